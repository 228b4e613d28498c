/*
 * tablespace_test.cpp
 *	  The directories of tablespaces over a copy of the run's cluster: their
 *	  removal never follows the link into the location and keeps a
 *	  database directory that holds files; replay of a create starts over
 *	  from what an earlier replay left; a database move whose copy fails
 *	  half-way leaves the database where it was, with no copy; a failed
 *	  change of the link (made through the file layer's seam) fails its
 *	  statement, naming the link; the records of the "Tablespace"
 *	  resource manager describe themselves.
 */
#include "catalog/catversion.h"
#include "vq_test.h"
#include "vq_test_cluster.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "access/rmgrdesc.h"
#include "access/xlog.h"
#include "catalog/vq_database.h"
#include "commands/dbcommands.h"
#include "commands/tablespace.h"
#include "common/relpath.h"
#include "lib/stringinfo.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "storage/fd_fault.h"
#include "utils/errcodes.h"
#include "utils/syscache.h"

namespace
{

namespace fs = std::filesystem;

constexpr Oid kSpace = 99991;			/* a tablespace OID no catalog row has */

/* A location outside the cluster, removed with the test. */
class TablespaceTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		if (HasFatalFailure())
			return;

		std::string templ = (fs::temp_directory_path() / "vq_spc_test.XXXXXX").string();

		ASSERT_NE(mkdtemp(templ.data()), nullptr);
		location_ = templ;
		link_ = "vq_tblspc/" + std::to_string(kSpace);
		version_ = location_ / TABLESPACE_VERSION_DIRECTORY;
	}

	void TearDown() override
	{
		InRecovery = false;
		fd_fault_clear();
		std::error_code ec;

		fs::remove(link_, ec);
		fs::remove_all(location_, ec);
		VqClusterSessionTest::TearDown();
	}

	/* The layout CREATE TABLESPACE makes, with database directories of the given names. */
	void make_layout(const std::vector<std::string> &databases)
	{
		fs::create_directory(version_);
		for (const auto &db : databases)
			fs::create_directory(version_ / db);
		fs::create_directory_symlink(location_, link_);
	}

	fs::path	location_;
	fs::path	link_;
	fs::path	version_;
};

}								/* namespace */

TEST_F(TablespaceTest, RemovalKeepsFilesAndFollowsNoLink)
{
	make_layout({"16400", "16401"});
	std::ofstream(version_ / "16401" / "16402") << "a relation file";
	std::ofstream(location_ / "beside") << "not the server's";

	/* A database directory with a file: nothing goes. */
	EXPECT_FALSE(destroy_tablespace_directories(kSpace, false));
	EXPECT_TRUE(fs::is_symlink(link_));
	EXPECT_TRUE(fs::exists(version_ / "16401" / "16402"));

	/* Once empty, the directories and the link go; the location and what else it holds stay. */
	fs::remove(version_ / "16401" / "16402");
	EXPECT_TRUE(destroy_tablespace_directories(kSpace, false));
	EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
	EXPECT_FALSE(fs::exists(version_));
	EXPECT_TRUE(fs::exists(location_ / "beside"));
}

TEST_F(TablespaceTest, ReplayedDropWithoutVersionDirectoryRemovesTheLink)
{
	/* The link alone, to a location holding files of its own. */
	fs::create_directory_symlink(location_, link_);
	std::ofstream(location_ / "beside") << "not the server's";

	EXPECT_TRUE(destroy_tablespace_directories(kSpace, true));
	EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
	EXPECT_TRUE(fs::exists(location_ / "beside"));

	/* A real directory at the link path goes as a directory. */
	fs::create_directory(link_);
	EXPECT_TRUE(destroy_tablespace_directories(kSpace, true));
	EXPECT_FALSE(fs::exists(link_));

	/* Replayed once more, with nothing left: still done. */
	EXPECT_TRUE(destroy_tablespace_directories(kSpace, true));
}

TEST_F(TablespaceTest, ReplayedDropOfFilesGivesUp)
{
	make_layout({"16400"});
	std::ofstream(version_ / "16400" / "16402") << "a relation file";

	EXPECT_FALSE(destroy_tablespace_directories(kSpace, true));
	EXPECT_TRUE(fs::exists(version_ / "16400" / "16402"));
}

TEST_F(TablespaceTest, ReplayedCreateStartsOver)
{
	/* What an earlier replay left: a version directory with files, a link elsewhere. */
	const fs::path elsewhere = location_ / "elsewhere";

	fs::create_directory(elsewhere);
	fs::create_directories(version_ / "16400");
	std::ofstream(version_ / "16400" / "16402") << "stale";
	fs::create_directory_symlink(elsewhere, link_);

	InRecovery = true;
	create_tablespace_directories(location_.c_str(), kSpace);

	EXPECT_TRUE(fs::is_directory(version_));
	EXPECT_TRUE(fs::is_empty(version_));
	ASSERT_TRUE(fs::is_symlink(link_));
	EXPECT_EQ(fs::read_symlink(link_), location_);
	EXPECT_TRUE(fs::exists(elsewhere)) << "the old link's target was removed";
	EXPECT_EQ(fs::status(location_).permissions() & fs::perms::all, fs::perms::owner_all);

	/* A location that is gone stops replay, with the hint to make it. */
	const std::string missing = (location_ / "missing").string();
	CaughtError e = catch_error([&] { create_tablespace_directories(missing.c_str(), kSpace + 1); });

	EXPECT_TRUE(e.raised);
	EXPECT_EQ(e.sqlerrcode, ERRCODE_UNDEFINED_FILE);
	EXPECT_EQ(e.message, "directory \"" + missing + "\" does not exist");
	EXPECT_EQ(e.hint, "Create this directory for the tablespace before restarting the server.");
}

TEST_F(TablespaceTest, AMoveFailingHalfWayStaysWhereItWas)
{
	auto	   *spc = makeNode(CreateTablespaceDefStmt);
	auto	   *db = makeNode(CreateDatabaseDefStmt);

	spc->tablespace_name = pstrdup("spc");
	spc->location = pstrdup(location_.c_str());
	db->database_name = pstrdup("moving");
	begin();
	const Oid	spcoid = CreateTableSpace(spc);

	commit();
	begin();
	const Oid	dboid = createdb(db);

	commit();

	const fs::path in_base = "base/" + std::to_string(dboid);
	const fs::path in_spc = version_ / std::to_string(dboid);
	const auto	files = std::distance(fs::directory_iterator(in_base), fs::directory_iterator());

	/* The third write into the tablespace fails: the copy has begun and is not done. */
	fd_fault_arm(FdFaultOp::Write, 3, ENOSPC, TABLESPACE_VERSION_DIRECTORY);
	begin();
	CaughtError e = catch_error([&] { movedb("moving", "spc"); });
	const int	writes = fd_fault_calls(FdFaultOp::Write);

	abort();
	fd_fault_clear();

	EXPECT_TRUE(e.raised);
	EXPECT_NE(e.message.find("No space left on device"), std::string::npos) << e.message;
	EXPECT_GE(writes, 3) << "the fault was not reached";
	EXPECT_FALSE(fs::exists(in_spc)) << "the copy was left behind";
	EXPECT_EQ(std::distance(fs::directory_iterator(in_base), fs::directory_iterator()), files);

	begin();
	HeapTuple	row = SearchSysCache(DatabaseByOid, ObjectIdGetDatum(dboid));

	ASSERT_NE(row, nullptr);
	EXPECT_EQ(vq_row_fixed_part<FormData_vq_database>(row)->dattablespace, 1663u);
	EXPECT_NE(vq_row_fixed_part<FormData_vq_database>(row)->dattablespace, spcoid);
	ReleaseSysCache(row);
	EXPECT_EQ(get_database_oid("moving", true), dboid);
	commit();
}

TEST_F(TablespaceTest, FailedLinkChangesFailTheirStatements)
{
	auto	   *create = makeNode(CreateTablespaceDefStmt);
	auto	   *drop = makeNode(DropTablespaceByNameStmt);

	create->tablespace_name = pstrdup("linked");
	create->location = pstrdup(location_.c_str());
	drop->tablespace_name = pstrdup("linked");

	/* The link cannot be made: CREATE TABLESPACE fails and no row stays. */
	fd_fault_arm(FdFaultOp::Link, 1, EACCES, "vq_tblspc/");
	begin();
	CaughtError e = catch_error([&] { (void) CreateTableSpace(create); });
	int			calls = fd_fault_calls(FdFaultOp::Link);

	abort();
	fd_fault_clear();
	EXPECT_TRUE(e.raised);
	EXPECT_EQ(calls, 1) << "the link was made past the seam";
	EXPECT_EQ(e.message.rfind("could not create symbolic link \"vq_tblspc/", 0), 0u) << e.message;
	EXPECT_NE(e.message.find("Permission denied"), std::string::npos) << e.message;
	begin();
	EXPECT_FALSE(OidIsValid(get_tablespace_oid("linked", true)));
	commit();

	/* What the failed statement made in the location goes by hand; then the link is made. */
	fs::remove_all(version_);
	begin();
	const Oid	spcoid = CreateTableSpace(create);

	commit();

	const std::string link = "vq_tblspc/" + std::to_string(spcoid);

	ASSERT_TRUE(fs::is_symlink(link));

	/* The first removal under the link is the version directory's, the second the link's own. */
	fd_fault_arm(FdFaultOp::Unlink, 2, EACCES, link.c_str());
	begin();
	e = catch_error([&] { DropTableSpace(drop); });
	calls = fd_fault_calls(FdFaultOp::Unlink);
	abort();
	fd_fault_clear();
	EXPECT_TRUE(e.raised);
	EXPECT_EQ(calls, 2) << "the link was removed past the seam";
	EXPECT_EQ(e.message, "could not remove symbolic link \"" + link + "\": Permission denied");
	EXPECT_TRUE(fs::is_symlink(link));
	begin();
	EXPECT_EQ(get_tablespace_oid("linked", true), spcoid) << "the failed drop took the row";
	commit();

	/* Without the fault the drop goes through, the link with it. */
	begin();
	DropTableSpace(drop);
	commit();
	EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(TablespaceTest, RecordsDescribeThemselves)
{
	const struct
	{
		uint8		info;
		std::vector<char> data;
		const char *text;
	}			cases[] = {
		{0x00, {0x10, 0x40, 0, 0, '/', 's', 'p', 'c', '\0'}, "create tablespace: 16400 \"/spc\""},
		{0x10, {0x10, 0x40, 0, 0}, "drop tablespace: 16400"},
		{0x20, {0, 0, 0, 0}, "UNKNOWN"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.text);
		StringInfoData buf;
		std::vector<char> data = c.data;

		initStringInfo(&buf);
		tblspc_desc(&buf, c.info, data.data());
		EXPECT_STREQ(buf.data, c.text);
	}
}
