/*
 * relmapper_test.cpp
 *	  The relation mapper: the map file's bytes (checked against a CRC
 *	  computed here, bit by bit), the refusal of damaged files, the stages
 *	  of an update (pending, active, written at commit before the commit
 *	  record), the limits and refusals, the re-read under the lock that
 *	  keeps another process's change, the relation-map invalidation, the
 *	  WAL record and its replay, and a map write that fails after its
 *	  record was flushed.
 */
#include "vq_test.h"
#include "vq_test_database.h"
#include "vq_test_death.h"
#include "vq_test_dirs.h"
#include "vq_test_replay.h"
#include "vq_test_storage.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "access/rmgr.h"
#include "access/xact.h"
#include "catalog/storage.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "access/xlog.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "miscadmin.h"
#include "storage/fd_fault.h"
#include "storage/proc.h"
#include "storage/sinval.h"
#include "storage/sinvaladt.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/relmapper.h"

namespace
{

// The paths, the map file names and the fixture's database all have to agree on this number:
// kLocalPath and the directory made in SetUp spell it out as base/5.
constexpr Oid kDb = 5;
constexpr Oid kDefaultTablespace = tablespace_oid::vq_default;
constexpr Oid kGlobalTablespace = tablespace_oid::vq_global;
// Both paths are relative, so each process that uses them must have the data directory as its
// current directory.
const char *const kSharedPath = "global/vq_filenode.map";
const char *const kLocalPath = "base/5/vq_filenode.map";

/* Mapped relations the maps hold: two shared catalogs, two local ones and an index. */
constexpr Oid kDatabase = relation_oid::vq_database;
constexpr Oid kAuthid = relation_oid::vq_authid;
constexpr Oid kClass = relation_oid::vq_class;
constexpr Oid kAttribute = relation_oid::vq_attribute;
constexpr Oid kClassOidIndex = index_oid::vq_class_oid_index;

/*
 * The map's checksum computed here from its definition, independently of
 * the server's table: the reflected CRC-32 table (polynomial 0xEDB88320)
 * with the register stepped from its high byte, from all ones, complemented.
 */
uint32
independent_crc(const std::string &bytes)
{
	// Each entry is its index pushed through eight shift steps; entry 1, for example, ends as
	// 0x77073096.
	uint32		table[256];

	for (uint32 n = 0; n < 256; n++)
	{
		uint32		c = n;

		for (int k = 0; k < 8; k++)
			c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
		table[n] = c;
	}

	// The usual CRC-32 shifts this table's register to the right. Here it moves left and is
	// indexed from its top byte, so the result differs ("abc" gives 0x01DB4402, not 0x352441C2)
	// and a library CRC-32 cannot stand in for it.
	uint32		crc = 0xFFFFFFFFu;

	// The byte must be unsigned, or values from 0x80 up would be sign-extended. For a first byte
	// 'a' (0x61) the index is 0xFF ^ 0x61 = 0x9E.
	for (unsigned char b : bytes)
		crc = table[((crc >> 24) ^ b) & 0xFF] ^ (crc << 8);
	return ~crc;
}

// Reads four bytes, lowest first, so 17 27 59 00 gives 0x592717. The caller must make sure that at
// + 3 lies inside the string; there is no bounds check.
uint32
le32(const std::string &bytes, size_t at)
{
	// The step through unsigned char keeps a byte of 0x80 or more from spreading its sign bit over
	// the higher bytes.
	return static_cast<uint32>(static_cast<unsigned char>(bytes[at])) |
		static_cast<uint32>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
		static_cast<uint32>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
		static_cast<uint32>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// Overwrites four bytes in place and never grows the string, so the string must already reach at +
// 3.
void
put_le32(std::string &bytes, size_t at, uint32 v)
{
	for (int i = 0; i < 4; i++)
		bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A file that cannot be opened comes back as an empty string, not as an error. Callers that go on
// to pick out fields need the full 512 bytes to be there.
std::string
read_file(const char *path)
{
	std::ifstream in(path, std::ios::binary);

	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The old contents are cut off first, so a shorter image really leaves a shorter file. The stream
// is closed on return, and the server code called next finds the bytes in the file.
void
write_file(const char *path, const std::string &bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);

	out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/* A map file image built here: the given pairs, a correct checksum, the given padding. */
std::string
map_image(const std::vector<std::pair<Oid, Oid>> &pairs, uint32 pad = 0)
{
	// The layout is the magic at 0, the count at 4, room for 62 pairs of 8 bytes from 8, the
	// checksum at 504 (8 + 62 * 8) and the padding at 508. More than 62 pairs would run into the
	// checksum.
	std::string bytes(512, '\0');

	put_le32(bytes, 0, 0x592717);
	put_le32(bytes, 4, static_cast<uint32>(pairs.size()));
	for (size_t i = 0; i < pairs.size(); i++)
	{
		// Pair 2, for example, has its relation at byte 24 and its file number at byte 28.
		put_le32(bytes, 8 + 8 * i, pairs[i].first);
		put_le32(bytes, 12 + 8 * i, pairs[i].second);
	}
	// This must follow the pairs, since the sum covers the first 504 bytes, unused pairs included.
	// The padding lies outside it and can be set afterwards.
	put_le32(bytes, 504, independent_crc(bytes.substr(0, 504)));
	put_le32(bytes, 508, pad);
	return bytes;
}

/* The pairs of a stored map, in order. */
std::vector<std::pair<Oid, Oid>>
map_pairs(const std::string &bytes)
{
	std::vector<std::pair<Oid, Oid>> out;

	// The limit of 62 stops a bad count from leading the loop into the checksum and beyond the
	// end; a negative count reads as a huge unsigned one.
	for (uint32 i = 0; i < le32(bytes, 4) && i < 62; i++)
		out.emplace_back(le32(bytes, 8 + 8 * i), le32(bytes, 12 + 8 * i));
	return out;
}

using Pairs = std::vector<std::pair<Oid, Oid>>;

/*
 * A data directory as a session in database 5 (default tablespace) sees
 * it, without shared memory; the maps start as bootstrap writes them:
 * shared {kDatabase -> kDatabase, kAuthid -> kAuthid}, local {kClass -> kClass,
 * kAttribute -> kAttribute, kClassOidIndex -> kClassOidIndex}, each relation
 * in the file of its own number, and are loaded.
 */
class RelMapFileTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		saved_allow_ = allowSystemTableMods;
		// Both directories must exist before bootstrap() writes the local map below base/5.
		ASSERT_EQ(mkdir("base", 0700), 0);
		ASSERT_EQ(mkdir("base/5", 0700), 0);
		database_ = std::make_unique<VqTestDatabase>(kDb, kDefaultTablespace, "base/5");

		bootstrap({{kDatabase, kDatabase}, {kAuthid, kAuthid}}, {{kClass, kClass}, {kAttribute, kAttribute},
																 {kClassOidIndex, kClassOidIndex}});
		// Drops what bootstrap() left in memory, then reads the shared map (phase 2) and the local
		// map (phase 3) back, so that each test starts from what the files say.
		RelationMapInitialize();
		RelationMapInitializePhase2();
		RelationMapInitializePhase3();
	}
	void TearDown() override
	{
		// The maps live in process-wide state, so they are emptied here for the next test to run
		// in this process.
		RelationMapInitialize();
		allowSystemTableMods = saved_allow_;
		database_.reset();
		WalTest::TearDown();
	}

	/* Builds both maps as bootstrap mode does and writes them. */
	void bootstrap(const Pairs &shared, const Pairs &local)
	{
		const int32 saved = Mode;

		// In this mode an update goes straight into the map itself, without the pending and active
		// stages and without a transaction. The pairs therefore land in the file in the order
		// given.
		Mode = PROCESSING_BOOTSTRAP;
		RelationMapInitialize();
		for (const auto &p : shared)
			RelationMapUpdateMap(p.first, p.second, true, false);
		for (const auto &p : local)
			RelationMapUpdateMap(p.first, p.second, false, false);
		// Writes both files, even when one of the lists is empty; that map then has a count of
		// zero.
		RelationMapFinishBootstrap();
		Mode = saved;
	}

	std::unique_ptr<VqTestDatabase> database_;
	bool		saved_allow_ = false;
};

/* The same with WAL, shared memory and a process record, for transactions. */
class RelMapperTest : public RelMapFileTest
{
protected:
	void SetUp() override
	{
		RelMapFileTest::SetUp();
		// The order matters: InitProcess() provides MyProc, which the lines after it use.
		StartWal();
		InitProcess();
		SharedInvalBackendInit(false);
		MyProc->databaseId = kDb;
		// Kept because transactions change the current owner, and a test may end in the middle of
		// one.
		owner_ = CurrentResourceOwner;
	}
	void TearDown() override
	{
		// An armed fault has to go first, or leaving the transaction and the teardown below it
		// could run into it.
		fd_fault_clear();
		vq_test_leave_transaction();
		CurrentResourceOwner = owner_;
		RelMapFileTest::TearDown();
	}

	/* Ends the current command of the transaction (the command must have been used). */
	void next_command()
	{
		(void) GetCurrentCommandId(true);
		// The counter only moves on if the current command id was used, and it is this step that
		// turns pending map updates into active ones.
		CommandCounterIncrement();
	}

	// Collects the WAL records between the given position and the insert position at the time of
	// the call, walking from each record's end to the next one's start.
	std::vector<StoredRecord> records_since(WalPosition from)
	{
		std::vector<StoredRecord> out;
		// A position taken at a page boundary points at the page header, not at a record.
		WalPosition pos = wal_skip_page_header(from);
		WalPosition end = GetXLogInsertRecPtr();

		// The newest records may still be only in the WAL buffers; they are flushed before being
		// read back.
		XLogFlush(end);
		while (pos < end)
		{
			StoredRecord r = wal_record_at(pos);

			// A record that fails its checksum has no length to rely on, so the walk ends there.
			if (!r.crc_ok)
				break;
			out.push_back(r);
			// Records start at aligned positions, and the next one may be the first on a new page.
			pos = wal_skip_page_header(MAXALIGN(r.end));
		}
		return out;
	}

	ResourceOwner owner_ = nullptr;
};

// The fields are compared one by one so that a failure names the wrong part; the comparison with
// the complete image then covers the bytes no single check looks at.
TEST_F(RelMapFileTest, BootstrapWritesBothFilesByteForByte)
{
	/* The test's own CRC is the system's: the three bytes "abc". */
	ASSERT_EQ(independent_crc("abc"), 0x01DB4402u);

	struct
	{
		const char *path;
		Pairs		pairs;
	} cases[] = {
		{kSharedPath, {{kDatabase, kDatabase}, {kAuthid, kAuthid}}},
		{kLocalPath, {{kClass, kClass}, {kAttribute, kAttribute}, {kClassOidIndex, kClassOidIndex}}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.path);
		const std::string bytes = read_file(c.path);

		ASSERT_EQ(bytes.size(), 512u);
		// The explicit length is needed because the fourth byte is zero and would otherwise end
		// the string early.
		EXPECT_EQ(bytes.substr(0, 4), std::string("\x17\x27\x59\x00", 4));
		EXPECT_EQ(le32(bytes, 4), c.pairs.size());
		EXPECT_EQ(map_pairs(bytes), c.pairs);
		EXPECT_EQ(le32(bytes, 504), independent_crc(bytes.substr(0, 504)));
		EXPECT_EQ(bytes, map_image(c.pairs)) << "unused pairs and padding are zero";
		struct stat st;

		ASSERT_EQ(stat(c.path, &st), 0);
		EXPECT_EQ(st.st_mode & 0777, 0600u);
	}
	// Looking up a relation that the chosen map does not hold returns InvalidOid and raises no
	// error; the other map is not searched.
	EXPECT_EQ(RelationMapOidToFilenode(kAuthid, true), kAuthid);
	EXPECT_EQ(RelationMapOidToFilenode(kClassOidIndex, false), kClassOidIndex);
	EXPECT_EQ(RelationMapOidToFilenode(kClass, true), InvalidOid) << "a local relation is not in the shared map";
	EXPECT_EQ(RelationMapOidToFilenode(kDatabase, false), InvalidOid);
	EXPECT_EQ(RelationMapOidToFilenode(16384, false), InvalidOid);
}

// Each row damages one thing in an otherwise good shared map and loads it. A refusal must end the
// process with exit code 1, so those loads run in a child, while the accepted files are loaded in
// the test process itself.
TEST_F(RelMapFileTest, DamagedFilesAreFatalAndThePaddingIsNotChecked)
{
	ScopedDeathTestStyle death_style("fast");
	const std::string good = read_file(kSharedPath);
	auto		with = [&](size_t at, char byte) {
		std::string b = good;

		b[at] = byte;
		return b;
	};
	// Gives the changed image a matching checksum, so that the magic or the count is the only
	// thing wrong with it and the refusal must come from the check of that field.
	auto		recrc = [](std::string b) {
		put_le32(b, 504, independent_crc(b.substr(0, 504)));
		return b;
	};
	std::string count63 = good;

	// One more than the 62 pairs that fit.
	put_le32(count63, 4, 63);
	std::string negative = good;

	// As a signed 32-bit count this is -1, which a check against the upper limit alone would let
	// through.
	put_le32(negative, 4, 0xFFFFFFFFu);

	// Byte 200 lies among the unused pairs, since two pairs end at byte 23, so the first row also
	// shows that the checksum covers them. The row that changes byte 509 keeps its old checksum
	// and is still accepted.
	struct
	{
		const char *what;
		std::string bytes;
		const char *message;		/* null: accepted */
	} cases[] = {
		{"byte 200 flipped", with(200, static_cast<char>(good[200] ^ 0x01)),
		 "relation mapping file \"global/vq_filenode.map\" contains incorrect checksum"},
		{"CRC byte changed", with(505, static_cast<char>(good[505] ^ 0x80)),
		 "relation mapping file \"global/vq_filenode.map\" contains incorrect checksum"},
		{"wrong magic", recrc(with(2, 0x58)), "relation mapping file \"global/vq_filenode.map\" contains invalid data"},
		{"63 mappings", recrc(count63), "relation mapping file \"global/vq_filenode.map\" contains invalid data"},
		{"negative count", recrc(negative), "relation mapping file \"global/vq_filenode.map\" contains invalid data"},
		{"cut short", good.substr(0, 300), "could not read relation mapping file \"global/vq_filenode.map\""},
		{"padding changed", with(509, 0x5A), nullptr},
		{"all padding bytes", recrc(map_image({{kDatabase, kDatabase}, {kAuthid, kAuthid}}, 0xDEADBEEF)), nullptr},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		write_file(kSharedPath, c.bytes);
		RelationMapInitialize();
		// The message is matched as a regular expression against the child's error output; the
		// test process's own maps stay empty.
		if (c.message)
			EXPECT_EXIT(RelationMapInitializePhase2(), ::testing::ExitedWithCode(1), c.message);
		else
		{
			RelationMapInitializePhase2();
			EXPECT_EQ(RelationMapOidToFilenode(kAuthid, true), kAuthid);
		}
	}

	/* A missing file. */
	ASSERT_EQ(unlink(kLocalPath), 0);
	// The local map goes through phase 3, so this also covers the second loading path.
	RelationMapInitialize();
	EXPECT_EXIT(RelationMapInitializePhase3(), ::testing::ExitedWithCode(1),
				"could not open relation mapping file \"base/5/vq_filenode.map\": No such file or directory");
}

// The padding is neither checked nor covered by the checksum, yet it has to survive a read, a
// change and a write.
TEST_F(RelMapperTest, PaddingReadIsCarriedIntoTheNextWrite)
{
	write_file(kLocalPath, map_image({{kClass, kClass}, {kAttribute, kAttribute}, {kClassOidIndex,
																				   kClassOidIndex}}, 0x01020304));
	// SetUp loaded the map before this file was put in place, so it is read again here.
	RelationMapInvalidate(false);
	vq_test_start_command();
	RelationMapUpdateMap(kAttribute, 40000, false, true);
	vq_test_commit_command();

	const std::string bytes = read_file(kLocalPath);

	EXPECT_EQ(le32(bytes, 508), 0x01020304u);
	EXPECT_EQ(map_pairs(bytes), (Pairs{{kClass, kClass}, {kAttribute, 40000}, {kClassOidIndex, kClassOidIndex}}));
	EXPECT_EQ(le32(bytes, 504), independent_crc(bytes.substr(0, 504)));
}

TEST_F(RelMapperTest, AnUpdateIsSeenAfterTheCommandBoundaryAndWrittenAtCommit)
{
	// Taken before the transaction starts, so that the walk over the records below finds
	// everything it logs.
	WalPosition from = GetXLogInsertRecPtr();

	vq_test_start_command();
	(void) GetCurrentTransactionId();	/* so that the commit writes a record */
	// The fourth argument is false, so both updates are only pending: lookups ignore them until
	// the command ends.
	RelationMapUpdateMap(kClass, 50000, false, false);
	RelationMapUpdateMap(kAuthid, 50001, true, false);
	EXPECT_EQ(RelationMapOidToFilenode(kClass, false), kClass) << "not in the same command";
	EXPECT_EQ(RelationMapOidToFilenode(kAuthid, true), kAuthid);
	// Makes both updates active, the shared one and the local one.
	next_command();
	EXPECT_EQ(RelationMapOidToFilenode(kClass, false), 50000u);
	EXPECT_EQ(RelationMapOidToFilenode(kAuthid, true), 50001u);
	EXPECT_EQ(map_pairs(read_file(kLocalPath))[0].second, kClass) << "nothing written before commit";
	/* An immediate update needs no boundary and wins over the map. */
	RelationMapUpdateMap(kClassOidIndex, 50002, false, true);
	EXPECT_EQ(RelationMapOidToFilenode(kClassOidIndex, false), 50002u);
	vq_test_commit_command();

	EXPECT_EQ(map_pairs(read_file(kSharedPath)), (Pairs{{kDatabase, kDatabase}, {kAuthid, 50001}}));
	EXPECT_EQ(map_pairs(read_file(kLocalPath)), (Pairs{{kClass, 50000}, {kAttribute, kAttribute},
													   {kClassOidIndex, 50002}}));
	EXPECT_EQ(RelationMapOidToFilenode(kClass, false), 50000u) << "the process's map is the new file";

	/* The records: shared map, local map, then the commit. */
	std::vector<StoredRecord> recs = records_since(from);
	std::vector<std::string> kinds;

	// Only the order of map and transaction records matters here; records of other kinds are
	// dropped, so they cannot upset the comparison.
	std::erase_if(recs, [](const StoredRecord &r) { return r.header.xl_rmid != RM_RELMAP_ID && r.header.xl_rmid != RM_XACT_ID; });
	for (const StoredRecord &r : recs)
		kinds.push_back(r.header.xl_rmid == RM_RELMAP_ID ? "relmap" : "xact");
	// The maps must come before the commit: a replay that reaches the commit record has then
	// already written the files the transaction relies on.
	ASSERT_EQ(kinds, (std::vector<std::string>{"relmap", "relmap", "xact"}));

	struct
	{
		Oid			db;
		Oid			ts;
		const char *path;
	} expected[] = {{0, kGlobalTablespace, kSharedPath}, {kDb, kDefaultTablespace, kLocalPath}};

	// The first two records line up with expected[] because the shared map is logged before the
	// local one.
	for (int i = 0; i < 2; i++)
	{
		SCOPED_TRACE(expected[i].path);
		const std::string &body = recs[i].body;

		// The upper four bits hold the operation; zero is the map update, the one relmap_redo() is
		// given further down.
		EXPECT_EQ(recs[i].header.xl_info & 0xF0, 0);
		// Three 4-byte fields (database, tablespace, size) come before the 512 bytes of the map.
		ASSERT_EQ(body.size(), 12u + 512u);
		EXPECT_EQ(le32(body, 0), expected[i].db);
		EXPECT_EQ(le32(body, 4), expected[i].ts);
		EXPECT_EQ(le32(body, 8), 512u);
		EXPECT_EQ(body.substr(12), read_file(expected[i].path)) << "the record carries the file";
	}
}

// At the abort kClass and kDatabase are active, the second having got there through the command
// boundary, and kAttribute is still pending. Both stages and both maps therefore have something to
// forget.
TEST_F(RelMapperTest, AbortForgetsPendingAndActiveUpdates)
{
	vq_test_start_command();
	RelationMapUpdateMap(kClass, 50000, false, true);
	RelationMapUpdateMap(kDatabase, 50001, true, false);
	next_command();
	RelationMapUpdateMap(kAttribute, 50002, false, false);
	vq_test_abort_command();

	EXPECT_EQ(RelationMapOidToFilenode(kClass, false), kClass);
	EXPECT_EQ(RelationMapOidToFilenode(kDatabase, true), kDatabase);
	EXPECT_EQ(RelationMapOidToFilenode(kAttribute, false), kAttribute);

	/* Nothing of it comes back in the next transaction's commit. */
	vq_test_start_command();
	// An update left over from the aborted transaction would be written together with this one and
	// show up in the pairs compared below.
	RelationMapUpdateMap(kClassOidIndex, 50003, false, true);
	vq_test_commit_command();
	EXPECT_EQ(map_pairs(read_file(kLocalPath)), (Pairs{{kClass, kClass}, {kAttribute, kAttribute},
													   {kClassOidIndex, 50003}}));
	EXPECT_EQ(map_pairs(read_file(kSharedPath)), (Pairs{{kDatabase, kDatabase}, {kAuthid, kAuthid}}));
}

// The limit of 62 holds for the map itself and also for the sets of pending and active updates,
// one row for each.
TEST_F(RelMapperTest, SixtyTwoMappingsFitAndTheSixtyThirdDoesNot)
{
	struct
	{
		const char *what;
		bool		bootstrap;
		bool		immediate;
	} cases[] = {
		{"bootstrap", true, false},
		{"pending", false, false},
		{"active", false, true},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		const int32 saved = Mode;

		if (c.bootstrap)
		{
			Mode = PROCESSING_BOOTSTRAP;
			RelationMapInitialize();
		}
		else
			vq_test_start_command();
		// Fills the set with relations 20000 to 20061, so that 20062 below is the one too many.
		for (Oid i = 0; i < 62; i++)
			RelationMapUpdateMap(20000 + i, 30000 + i, false, c.immediate);
		/* A known relation takes no room. */
		RelationMapUpdateMap(20000, 31000, false, c.immediate);

		CaughtError err = catch_error([&] { RelationMapUpdateMap(20062, 30062, false, c.immediate); });

		EXPECT_TRUE(err.raised);
		EXPECT_EQ(err.message, "ran out of space in relation map");
		// Only in bootstrap mode did the updates reach the map, so only there are they looked up.
		// The full map stays loaded for the later rows, whose update sets still start empty and
		// take 62 of their own.
		if (c.bootstrap)
		{
			EXPECT_EQ(RelationMapOidToFilenode(20000, false), 31000u);
			EXPECT_EQ(RelationMapOidToFilenode(20061, false), 30061u);
			Mode = saved;
		}
		else
			vq_test_abort_command();
	}
}

// A single update fits the transaction's own set; it is the merge into the 62 pairs of the file
// that overflows, so the error comes only at commit.
TEST_F(RelMapperTest, FullFileRefusesANewMappingAtCommit)
{
	Pairs		full;

	for (Oid i = 0; i < 62; i++)
		full.emplace_back(20000 + i, 30000 + i);
	bootstrap({}, full);
	RelationMapInitializePhase3();
	// Without it the commit would refuse 20062 for being unmapped and never get as far as the full
	// map.
	allowSystemTableMods = true;

	vq_test_start_command();
	RelationMapUpdateMap(20062, 30062, false, true);
	CaughtError err = catch_error([&] { vq_test_commit_command(); });

	EXPECT_TRUE(err.raised);
	EXPECT_EQ(err.message, "ran out of space in relation map");
	// The failed commit leaves the transaction to be aborted. The file is unchanged because the
	// error comes before anything is written.
	vq_test_abort_command();
	EXPECT_EQ(map_pairs(read_file(kLocalPath)), full);
}

// An update of an unmapped relation is taken in without complaint and judged only at commit. The
// refused row leaves the file as it was, so the second row starts from the same map.
TEST_F(RelMapperTest, NewMappingsAtCommitNeedSystemTableModifications)
{
	struct
	{
		bool		allow;
		const char *error;
	} cases[] = {
		{false, "attempt to apply a mapping to unmapped relation 16400"},
		{true, nullptr},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.allow);
		allowSystemTableMods = c.allow;
		vq_test_start_command();
		RelationMapUpdateMap(16400, 16401, false, true);
		// An ordinary update goes along to show that a refusal holds back the whole set. When
		// allowed, it replaces its pair in place, while 16400 is appended at the end.
		RelationMapUpdateMap(kAttribute, 16402, false, true);

		CaughtError err = catch_error([&] { vq_test_commit_command(); });

		EXPECT_EQ(err.raised, c.error != nullptr);
		if (c.error)
		{
			EXPECT_EQ(err.message, c.error);
			vq_test_abort_command();
			EXPECT_EQ(map_pairs(read_file(kLocalPath)), (Pairs{{kClass, kClass}, {kAttribute, kAttribute},
															   {kClassOidIndex, kClassOidIndex}}))
				<< "nothing of the transaction is written";
		}
		else
			EXPECT_EQ(map_pairs(read_file(kLocalPath)),
					  (Pairs{{kClass, kClass}, {kAttribute, 16402}, {kClassOidIndex, kClassOidIndex}, {16400, 16401}}));
	}
}

TEST_F(RelMapperTest, RefusalsOfSubtransactionsPrepareAndUnknownRemovals)
{
	/* A subtransaction. */
	vq_test_start_command();
	vq_test_begin_subtransaction("s");
	// Refused at once, with no update recorded: after the abort the lookup still gives the old
	// number.
	CaughtError sub = catch_error([] { RelationMapUpdateMap(kClass, 50000, false, true); });

	EXPECT_EQ(sub.message, "cannot change relation mapping within subtransaction");
	vq_test_end_subtransaction(false);
	vq_test_abort_command();
	EXPECT_EQ(RelationMapOidToFilenode(kClass, false), kClass);

	/* Prepare: refused with any update set non-empty, quiet with none. */
	struct
	{
		const char *what;
		bool		shared;
		bool		immediate;
	} prepare_cases[] = {
		{"pending local", false, false},
		{"active local", false, true},
		{"pending shared", true, false},
		{"active shared", true, true},
	};

	for (const auto &c : prepare_cases)
	{
		SCOPED_TRACE(c.what);
		vq_test_start_command();
		// With no update yet, the prepare check must stay quiet; from the second row on this also
		// shows that the previous abort emptied the sets.
		EXPECT_FALSE(catch_error([] { AtPrepare_RelationMap(); }).raised);
		RelationMapUpdateMap(c.shared ? kDatabase : kClass, 50000, c.shared, c.immediate);

		CaughtError err = catch_error([] { AtPrepare_RelationMap(); });

		EXPECT_EQ(err.message, "cannot PREPARE a transaction that modified relation mapping");
		EXPECT_EQ(err.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
		vq_test_abort_command();
	}

	/* Removing a temporary mapping: the last takes its place; an unknown one is an error. */
	vq_test_start_command();
	RelationMapUpdateMap(kClass, 50000, false, true);
	RelationMapUpdateMap(kAttribute, 50001, false, true);
	RelationMapUpdateMap(kClassOidIndex, 50002, false, true);
	// Works on the transaction's active updates, not on the map. The update of kClassOidIndex
	// moves from the third place to the first and must still be found there.
	RelationMapRemoveMapping(kClass);
	EXPECT_EQ(RelationMapOidToFilenode(kClass, false), kClass) << "back to the map's number";
	EXPECT_EQ(RelationMapOidToFilenode(kClassOidIndex, false), 50002u);

	CaughtError gone = catch_error([] { RelationMapRemoveMapping(kClass); });

	EXPECT_EQ(gone.message, "could not find temporary mapping for relation " + std::to_string(kClass));
	vq_test_abort_command();
}

// The commit has to merge its updates into the file as it stands then, not into the map this
// process loaded earlier. Writing the loaded map would put kAttribute back from 60000 to its own
// number.
TEST_F(RelMapperTest, CommitKeepsAChangeCommittedMeanwhileByAnotherProcess)
{
	vq_test_start_command();
	RelationMapUpdateMap(kClass, 50000, false, true);
	/* Another process commits a new number for kAttribute and kClassOidIndex meanwhile. */
	write_file(kLocalPath, map_image({{kClass, kClass}, {kAttribute, 60000}, {kClassOidIndex, 60001}}));
	vq_test_commit_command();

	EXPECT_EQ(map_pairs(read_file(kLocalPath)), (Pairs{{kClass, 50000}, {kAttribute, 60000}, {kClassOidIndex, 60001}}));
	EXPECT_EQ(RelationMapOidToFilenode(kAttribute, false), 60000u);
}

// A message names a database: 0 stands for the shared map and the session's own database for the
// local one. Any other is received and counted but reloads nothing.
TEST_F(RelMapperTest, RelationMapMessagesReloadTheNamedMap)
{
	struct
	{
		Oid			db;
		bool		shared_reloaded;
		bool		local_reloaded;
	} cases[] = {
		{0, true, false},
		{kDb, false, true},
		{kDb + 1, false, false},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.db);
		// Each row may leave reloaded maps behind, so both files and both maps are put back first.
		bootstrap({{kDatabase, kDatabase}, {kAuthid, kAuthid}}, {{kClass, kClass}, {kAttribute, kAttribute},
																 {kClassOidIndex, kClassOidIndex}});
		RelationMapInitializePhase2();
		RelationMapInitializePhase3();
		// The files now differ from the loaded maps, so a lookup tells whether the map was read
		// again: 70000 or 70001 if it was, the old number if not.
		write_file(kSharedPath, map_image({{kDatabase, 70000}, {kAuthid, kAuthid}}));
		write_file(kLocalPath, map_image({{kClass, 70001}, {kAttribute, kAttribute}, {kClassOidIndex,
																					  kClassOidIndex}}));
		// Takes in what is already queued, so that the count below moves only for the message
		// under test.
		AcceptInvalidationMessages();

		const uint64 before = receivedInvalCount;

		CacheInvalidateRelmap(c.db);
		AcceptInvalidationMessages();
		EXPECT_EQ(receivedInvalCount, before + 1);
		EXPECT_EQ(RelationMapOidToFilenode(kDatabase, true), c.shared_reloaded ? 70000u : kDatabase);
		EXPECT_EQ(RelationMapOidToFilenode(kClass, false), c.local_reloaded ? 70001u : kClass);
	}

	/* A commit announces each map it wrote. */
	AcceptInvalidationMessages();
	const uint64 before = receivedInvalCount;

	vq_test_start_command();
	RelationMapUpdateMap(kAttribute, 50000, false, true);
	vq_test_commit_command();
	AcceptInvalidationMessages();
	// Only the local map was changed, hence one message and not two.
	EXPECT_EQ(receivedInvalCount, before + 1);
}

/* The files due for removal at abort, as the commit's callback (after the map is written) sees them. */
std::vector<RelFileNode> abort_deletes_at_commit;

// Runs inside the commit and acts on the commit event alone. The list is copied out because the
// test looks at it after the transaction has ended.
void
record_abort_deletes(XactEvent event, void *)
{
	if (event != XACT_EVENT_COMMIT)
		return;

	RelFileNode *rels;
	const int	n = smgrGetPendingDeletes(false, &rels);

	abort_deletes_at_commit.assign(rels, rels + n);
}

// Files created in a transaction are due for deletion if it aborts. Once the map names such a
// file, deleting it would lose the relation, so the commit takes it off the list, but only where
// both database and number match.
TEST_F(RelMapperTest, CommitKeepsTheMappedFilesFromTheAbortTimeDeletion)
{
	ensure_storage_manager();
	// Needed for the third file, which belongs to database 6.
	ASSERT_EQ(mkdir("base/6", 0700), 0);
	vq_test_start_command();
	RelationCreateStorage({kDefaultTablespace, kDb, 50000}, RELPERSISTENCE_PERMANENT);
	RelationCreateStorage({kDefaultTablespace, kDb, 50001}, RELPERSISTENCE_PERMANENT);	/* not mapped */
	RelationCreateStorage({kDefaultTablespace, kDb + 1, 50000}, RELPERSISTENCE_PERMANENT); /* another database */
	RelationMapUpdateMap(kClass, 50000, false, true);
	RegisterXactCallback(record_abort_deletes, nullptr);
	vq_test_commit_command();
	// The registration outlives the transaction and would otherwise fire in later tests of this
	// process.
	UnregisterXactCallback(record_abort_deletes, nullptr);

	// Of the three files created, the unmapped one and the one of the other database stay on the
	// list.
	ASSERT_EQ(abort_deletes_at_commit.size(), 2u);
	for (const RelFileNode &rnode : abort_deletes_at_commit)
		EXPECT_FALSE(rnode.relNode == 50000 && rnode.dbNode == kDb);
}

/* ---- two processes ---- */

struct MapperBoard
{
	// Both counters sit in memory shared by the two roles and must begin at zero, because each
	// role waits for them to reach 2.
	std::atomic<int> loaded;
	std::atomic<int> committed;
};

MapperBoard *
board()
{
	return static_cast<MapperBoard *>(multiproc_shared_area());
}

/*
 * A session of database 5 that read the maps, waits until the other has
 * read them too, commits a new number for its relation, and then, at its
 * next command after the other's commit, sees the other's number.
 */
VQ_MULTIPROC_ROLE(map_committer)
{
	// The two roles get the same pair of relations in opposite order.
	const Oid	mine = static_cast<Oid>(std::stoul(argv[1]));
	const Oid	theirs = static_cast<Oid>(std::stoul(argv[2]));

	SharedInvalBackendInit(false);
	// Sets by hand the session state for database 5, since the role runs in a process of its own;
	// the maps can be loaded only after it.
	MyDatabaseId = kDb;
	MyProc->databaseId = kDb;
	MyDatabaseTableSpace = kDefaultTablespace;
	SetDatabasePath("base/5");
	InitXLOGAccess();
	RelationMapInitialize();
	RelationMapInitializePhase2();
	RelationMapInitializePhase3();
	board()->loaded++;
	// Neither role may commit before both have loaded the old maps. Otherwise the second could
	// simply load the first one's change, and the merge at commit would not be tested.
	CHILD_CHECK(poll_until([] { return board()->loaded.load() == 2; }, 5000));

	vq_test_start_command();
	RelationMapUpdateMap(mine, mine + 50000, false, true);
	vq_test_commit_command();
	board()->committed++;
	// Once both have committed, the other's invalidation has been sent and can be picked up below.
	CHILD_CHECK(poll_until([] { return board()->committed.load() == 2; }, 5000));

	vq_test_start_command();
	// Rereads the local map because of the other role's commit; the lookups then show that its
	// number arrived and that this role's own one was not overwritten.
	AcceptInvalidationMessages();
	CHILD_CHECK(RelationMapOidToFilenode(theirs, false) == theirs + 50000);
	CHILD_CHECK(RelationMapOidToFilenode(mine, false) == mine + 50000);
	vq_test_commit_command();
	return 0;
}

TEST_F(RelMapFileTest, TwoProcessesChangingDifferentMappingsBothSurvive)
{
	StartWal();
	StartRole("map_committer", {std::to_string(kClass), std::to_string(kAttribute)});
	StartRole("map_committer", {std::to_string(kAttribute), std::to_string(kClass)});
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0) << r.role;
	// The result is the same whichever role commits first, because known relations are replaced in
	// place.
	EXPECT_EQ(map_pairs(read_file(kLocalPath)), (Pairs{{kClass, kClass + 50000}, {kAttribute, kAttribute + 50000},
															{kClassOidIndex, kClassOidIndex}}));
}

/* A record as replay hands it over: header then data. */
std::vector<char>
relmap_record(uint8 info, Oid db, Oid ts, int32 nbytes, const std::string &image)
{
	// nbytes is passed separately from the image, so that a record can claim a size it does not
	// have.
	std::vector<char> rec(sizeof(WalRecordHeader) + 12 + image.size());
	WalRecordHeader hdr{};

	hdr.xl_rmid = RM_RELMAP_ID;
	hdr.xl_info = info;
	// Counts only the data, 524 bytes for a full image, while xl_tot_len includes the header as
	// well.
	hdr.xl_len = static_cast<uint32>(12 + image.size());
	hdr.xl_tot_len = static_cast<uint32>(rec.size());
	memcpy(rec.data(), &hdr, sizeof hdr);
	memcpy(rec.data() + sizeof hdr, &db, 4);
	memcpy(rec.data() + sizeof hdr + 4, &ts, 4);
	memcpy(rec.data() + sizeof hdr + 8, &nbytes, 4);
	memcpy(rec.data() + sizeof hdr + 12, image.data(), image.size());
	return rec;
}

// Replay is called directly on records built here. The pairs it is given are the same for both
// maps; the database and tablespace in the record alone decide which file is written.
TEST_F(RelMapperTest, RedoWritesTheCarriedMapAndRefusesStrangeRecords)
{
	struct
	{
		Oid			db;
		Oid			ts;
		const char *path;
	} cases[] = {
		{0, kGlobalTablespace, kSharedPath},
		{kDb, kDefaultTablespace, kLocalPath},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.path);
		/* The carried image's checksum is recomputed: a stale one is not written. */
		std::string image = map_image({{kClass, 80000}, {kDatabase, 80001}}, 0x0A0B0C0D);

		// Damages the low byte of the checksum; the file expected below has the correct one.
		image[504] ^= 0x55;

		std::vector<char> rec = relmap_record(0x00, c.db, c.ts, 512, image);
		// The comma takes in the waiting messages first and only then reads the counter.
		const uint64 before = (AcceptInvalidationMessages(), receivedInvalCount);

		relmap_redo(0, reinterpret_cast<WalRecordHeader *>(rec.data()));
		EXPECT_EQ(read_file(c.path), map_image({{kClass, 80000}, {kDatabase, 80001}}, 0x0A0B0C0D));
		AcceptInvalidationMessages();
		EXPECT_EQ(receivedInvalCount, before + 1) << "replay announces the map";
	}

	ScopedDeathTestStyle death_style("fast");
	// Operation 0x10 is the 16 in the expected message.
	std::vector<char> bad_op = relmap_record(0x10, 0, kGlobalTablespace, 512, map_image({}));
	// The image has its full 512 bytes; only the size field says 500.
	std::vector<char> bad_size = relmap_record(0x00, 0, kGlobalTablespace, 500, map_image({}));

	EXPECT_DEATH(relmap_redo(0, reinterpret_cast<WalRecordHeader *>(bad_op.data())),
				 "relmap_redo: unknown op code 16");
	EXPECT_DEATH(relmap_redo(0, reinterpret_cast<WalRecordHeader *>(bad_size.data())),
				 "relmap_redo: wrong size 500 in relmap update record");
}

// Runs on the copied directory, where the failed commit left the old map file and the flushed
// record. Only replay can have put 55555 into the file.
VQ_TEST_CHILD(replay_relmap)
{
	vq_test_become_standalone(argv[1]);

	ReplayResult r = vq_test_replay_wal();

	CHILD_CHECK(r.records >= 2);
	CHILD_CHECK(read_file(kLocalPath) == map_image({{kClass, kClass}, {kAttribute, 55555}, {kClassOidIndex,
																							kClassOidIndex}}));
	return 0;
}

// Once the record is flushed, replay will apply it, commit record or not. A plain error would let
// the session go on with a file that disagrees with the WAL, so the failed write has to bring the
// process down.
TEST_F(RelMapperTest, FailedMapWriteAfterItsRecordIsAPanicAndReplayWritesTheMap)
{
	const std::string before = read_file(kLocalPath);

	{
		ScopedDeathTestStyle death_style("fast");

		vq_test_start_command();
		RelationMapUpdateMap(kAttribute, 55555, false, true);
		// Armed before the fork so that the child inherits it; the child's commit is the one that
		// hits the fault.
		fd_fault_arm(FdFaultOp::Write, 1, ENOSPC, "vq_filenode.map");
		EXPECT_DEATH(vq_test_commit_command(),
					 "PANIC:.*could not write to relation mapping file \"base/5/vq_filenode.map\": "
					 "No space left on device");
		// The test process is still inside its own transaction. The fault is removed before that
		// is aborted.
		fd_fault_clear();
		vq_test_abort_command();
	}
	// Parent and child share the data directory, so the child's flushed WAL and the untouched map
	// are what the test process finds there.
	EXPECT_EQ(read_file(kLocalPath), before) << "the file was not written";

	/* The files as the crash left them, replayed by a fresh process. */
	const std::string copy = make_scratch_dir("relmap_crash") + "/data";

	// Replay works on a copy, so the directory of the running test stays as it is.
	ASSERT_TRUE(vq_test_copy_tree(".", copy));

	VqTestChildGuard child(vq_test_start_child("replay_relmap", {copy}));

	EXPECT_EQ(vq_test_exit_code(child.wait()), 0);
	// The copy is the data directory inside the scratch directory, so its parent is what has to be
	// removed.
	std::filesystem::remove_all(std::filesystem::path(copy).parent_path());
}

}								/* namespace */
