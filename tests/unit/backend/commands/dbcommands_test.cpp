/*
 * dbcommands_test.cpp
 *	  CREATE DATABASE and the "Database" resource manager over a copy of the
 *	  run's cluster: a copy that fails half-way leaves no directory of the
 *	  new OID behind; replaying a create record over what an earlier,
 *	  partial replay left ends with an exact copy of the template, and a
 *	  drop record removes the directory; a removal failing after DROP
 *	  DATABASE committed only warns, and the next checkpoint finishes it;
 *	  the records describe themselves.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "access/rmgr.h"
#include "access/xlogrecord.h"
#include "catalog/vq_builtin_oids.h"
#include "commands/dbcommands.h"
#include "lib/stringinfo.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "storage/fd_fault.h"
#include "utils/elog.h"
#include "vqmaster/checkpointer.h"

namespace
{

namespace fs = std::filesystem;

constexpr Oid kTemplateDb = database_oid::template1;			/* template1 */
constexpr Oid kDefaultSpace = tablespace_oid::vq_default;		/* vq_default */

/* Every file of a directory with its bytes. */
std::map<std::string, std::string>
contents_of(const fs::path &dir)
{
	std::map<std::string, std::string> out;

	for (const auto &entry : fs::directory_iterator(dir))
	{
		std::ifstream in(entry.path(), std::ios::binary);
		std::stringstream bytes;

		bytes << in.rdbuf();
		out[entry.path().filename().string()] = bytes.str();
	}
	return out;
}

std::set<std::string>
names_in(const fs::path &dir)
{
	std::set<std::string> out;

	for (const auto &entry : fs::directory_iterator(dir))
		out.insert(entry.path().filename().string());
	return out;
}

/* A record of the "Database" resource manager with its data, ready for redo. */
struct DbaseRecord
{
	std::vector<char> bytes;

	DbaseRecord(uint8 info, const std::vector<uint32> &fields)
		: bytes(SizeOfWalRecordHeader + fields.size() * sizeof(uint32))
	{
		auto	   *header = reinterpret_cast<WalRecordHeader *>(bytes.data());

		header->xl_info = info;
		header->xl_rmid = RM_DBASE_ID;
		header->xl_len = static_cast<uint32>(fields.size() * sizeof(uint32));
		header->xl_tot_len = static_cast<uint32>(bytes.size());
		memcpy(bytes.data() + SizeOfWalRecordHeader, fields.data(), header->xl_len);
	}

	WalRecordHeader *header() { return reinterpret_cast<WalRecordHeader *>(bytes.data()); }
	char	   *data() { return bytes.data() + SizeOfWalRecordHeader; }
};

class DbCommandsTest : public VqClusterSessionTest
{
protected:
	void TearDown() override
	{
		fd_fault_clear();
		VqClusterSessionTest::TearDown();
	}
};

}								/* namespace */

TEST_F(DbCommandsTest, ACopyFailingHalfWayLeavesNoDirectory)
{
	const std::set<std::string> before = names_in("base");
	auto	   *stmt = makeNode(CreateDatabaseDefStmt);

	stmt->database_name = pstrdup("half");

	/* The third write into a database directory fails: the copy has begun and is not done. */
	fd_fault_arm(FdFaultOp::Write, 3, ENOSPC, "base/");
	begin();
	CaughtError e = catch_error([&] { (void) createdb(stmt); });

	const int	writes = fd_fault_calls(FdFaultOp::Write);

	abort();
	fd_fault_clear();

	EXPECT_TRUE(e.raised);
	EXPECT_NE(e.message.find("No space left on device"), std::string::npos) << e.message;
	EXPECT_GE(writes, 3) << "the fault was not reached";
	EXPECT_EQ(names_in("base"), before) << "a directory of the new OID was left behind";

	/* Nothing else of the failed command stays: the name is free and the template usable. */
	begin();
	const Oid	dboid = createdb(stmt);

	commit();
	EXPECT_EQ(contents_of("base/" + std::to_string(dboid)).size(), contents_of("base/1").size());
}

/* The WARNINGs reported while it lives: message and detail. */
class CollectedWarnings
{
public:
	CollectedWarnings()
	{
		saved_ = emit_log_hook;
		current_ = this;
		emit_log_hook = [](ErrorData *edata) {
			if (edata->elevel == WARNING && current_ != nullptr)
				current_->seen.push_back({edata->message != nullptr ? edata->message : "",
										  edata->detail != nullptr ? edata->detail : ""});
		};
	}
	~CollectedWarnings()
	{
		emit_log_hook = saved_;
		current_ = nullptr;
	}

	std::vector<std::pair<std::string, std::string>> seen;

private:
	static inline CollectedWarnings *current_ = nullptr;
	emit_log_hook_type saved_;
};

/*
 * DROP DATABASE removes the directory after its commit, through the file
 * layer's seam: when that removal fails the committed statement raises no
 * error; a WARNING names the directory, whose remains are moved aside
 * under a name no database has, and the next checkpoint removes them.
 */
TEST_F(DbCommandsTest, ARemovalFailingAfterTheDropCommitsIsFinishedByTheNextCheckpoint)
{
	auto	   *stmt = makeNode(CreateDatabaseDefStmt);

	stmt->database_name = pstrdup("gone");
	begin();
	const Oid	dboid = createdb(stmt);

	commit();

	const std::string dir = "base/" + std::to_string(dboid);
	const std::string aside = "base/vq_dropped_" + std::to_string(dboid) + "_1";

	ASSERT_TRUE(fs::is_directory(dir));

	/* The first removal of a file of the directory fails. */
	CaughtError e;
	int			calls = 0;
	std::vector<std::pair<std::string, std::string>> warnings;

	{
		CollectedWarnings collected;

		fd_fault_arm(FdFaultOp::Unlink, 1, EACCES, (dir + "/").c_str());
		begin();
		dropdb("gone", false);
		e = catch_error([&] { commit(); });
		calls = fd_fault_calls(FdFaultOp::Unlink);
		fd_fault_clear();
		warnings = collected.seen;
	}
	EXPECT_FALSE(e.raised) << e.message;
	EXPECT_GE(calls, 1) << "the directory was removed past the seam";
	ASSERT_FALSE(warnings.empty());
	EXPECT_EQ(warnings.back(),
			  (std::pair<std::string, std::string>{
				  "some useless files may be left behind in old database directory \"" + dir + "\"",
				  "They were moved to \"" + aside + "\", which the next checkpoint removes."}));
	/* Before it, the removal's own reports of what it could not remove. */
	for (size_t i = 0; i + 1 < warnings.size(); i++)
		EXPECT_NE(warnings[i].first.find("\"" + dir), std::string::npos) << warnings[i].first;
	EXPECT_FALSE(fs::exists(dir)) << "the database's name for its directory is still taken";
	ASSERT_TRUE(fs::is_directory(aside));
	EXPECT_FALSE(fs::is_empty(aside)) << "the file whose removal failed is not there";
	begin();
	EXPECT_FALSE(OidIsValid(get_database_oid("gone", true)));
	commit();

	/* The next checkpoint finishes the removal. */
	RequestCheckpoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE | CHECKPOINT_WAIT);
	EXPECT_FALSE(fs::exists(aside));
	EXPECT_TRUE(fs::is_directory("base/1")) << "the checkpoint removed more than what was set aside";
}

TEST_F(DbCommandsTest, CreateRecordsReplayToAnExactCopy)
{
	const fs::path target = "base/99990";

	/* What an earlier replay left: a stray file, and one copied file cut short. */
	fs::create_directory(target);
	std::ofstream(target / "stray") << "left over";

	const auto	source = contents_of("base/1");

	ASSERT_FALSE(source.empty());
	std::ofstream(target / source.begin()->first) << "short";

	DbaseRecord create(0x00, {99990, kDefaultSpace, kTemplateDb, kDefaultSpace});

	begin();
	dbase_redo(0, create.header());
	commit();
	EXPECT_EQ(contents_of(target), source);

	/* Replaying it again gives the same copy. */
	begin();
	dbase_redo(0, create.header());
	commit();
	EXPECT_EQ(contents_of(target), source);

	DbaseRecord drop(0x10, {99990, kDefaultSpace});

	dbase_redo(0, drop.header());
	EXPECT_FALSE(fs::exists(target));
}

TEST_F(DbCommandsTest, RecordsDescribeThemselves)
{
	const struct
	{
		uint8		info;
		std::vector<uint32> fields;
		const char *text;
	}			cases[] = {
		{0x00, {16384, 1663, 1, 1664}, "create db: copy dir 1/1664 to 16384/1663"},
		{0x10, {16384, 1663}, "drop db: dir 16384/1663"},
		{0x20, {0, 0}, "UNKNOWN"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.text);
		DbaseRecord rec(c.info, c.fields);
		StringInfoData buf;

		initStringInfo(&buf);
		dbase_desc(&buf, c.info, rec.data());
		EXPECT_STREQ(buf.data, c.text);
	}
}
