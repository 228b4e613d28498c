/*
 * Tests of the two-phase state files: the file a real PREPARE TRANSACTION
 * writes, byte for byte against its prepare record; the files the reader
 * refuses; the scan of start-up, which removes corrupt and future files
 * with a warning and leaves other names alone.
 */
#include "guc_test_support.h"
#include "multiproc.h"
#include "vq_test_wal.h"
#include "vq_test.h"
#include "vq_test_xact.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "access/rmgr.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "common/vq_crc.h"
#include "miscadmin.h"
#include "port/vq_snprintf.h"
#include "storage/fd_fault.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/lwlock.h"
#include "storage/sinvaladt.h"
#include "utils/elog.h"

namespace
{

constexpr Oid kDatabase = 16384;
constexpr Oid kTablespace = tablespace_oid::vq_default;
constexpr Oid kLockedRelation = 16390;
constexpr uint32 kMagic = 0x57F94532;

struct PrepareBoard
{
	TransactionId xid;
	Oid			owner;
	WalPosition before;
	/* A prepare failed by the seam: what it raised, and what it left. */
	bool		raised;
	char		message[256];
	bool		file_left;
	bool		gid_free;
};

PrepareBoard *
board()
{
	return static_cast<PrepareBoard *>(multiproc_shared_area());
}

uint32
u32_at(const std::string &s, size_t off)
{
	uint32		v;

	memcpy(&v, s.data() + off, 4);
	return v;
}

void
put32(std::string &s, size_t off, uint32 v)
{
	memcpy(&s[off], &v, 4);
}

std::string
read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;

	ss << in.rdbuf();
	return ss.str();
}

void
write_file(const std::string &path, const std::string &bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);

	out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string
state_path(TransactionId xid)
{
	char		buf[64];

	vq_snprintf(buf, sizeof buf, "vq_twophase/%08X", xid);
	return buf;
}

bool
exists(const std::string &path)
{
	struct stat st;

	return stat(path.c_str(), &st) == 0;
}

/* Puts the total length and the CRC on a body (everything before the CRC). */
std::string
seal(std::string body)
{
	put32(body, 4, static_cast<uint32>(body.size() + 4));

	const uint32 crc = vq_crc32(body.data(), body.size());

	body.append(reinterpret_cast<const char *>(&crc), 4);
	return body;
}

/* The smallest valid file: header with gid, subtransaction ids, the end record. */
std::string
state_image(TransactionId xid, const std::vector<TransactionId> &subxids = {})
{
	std::string body(248, '\0');

	put32(body, 0, kMagic);
	put32(body, 8, xid);
	put32(body, 12, kDatabase);
	put32(body, 24, 10);
	put32(body, 28, static_cast<uint32>(subxids.size()));
	memcpy(&body[45], "g", 1);
	for (TransactionId s : subxids)
		body.append(reinterpret_cast<const char *>(&s), 4);
	body.resize((body.size() + 7) & ~static_cast<size_t>(7), '\0');
	body.append(8, '\0');
	return seal(body);
}

/* A session-like child: registered with the invalidation queue, in its database, inserting WAL. */
void
become_session(void)
{
	SharedInvalBackendInit(false);
	MyDatabaseId = kDatabase;
	MyDatabaseTableSpace = kTablespace;
	InitXLOGAccess();
	vq_test_enable_portals();
}

}								/* namespace */

VQ_MULTIPROC_ROLE(twophase_preparer)
{
	become_session();
	PrepareBoard *b = board();

	vq_test_start_command();
	BeginTransactionBlock();
	vq_test_commit_command();
	vq_test_start_command();
	LockRelationOid(kLockedRelation, AccessExclusiveLock);
	b->xid = GetTopTransactionId();
	b->owner = GetUserId();
	b->before = GetXLogInsertRecPtr();
	CHILD_CHECK(PrepareTransactionBlock("g"));
	vq_test_commit_command();
	CHILD_CHECK(!IsTransactionOrTransactionBlock());
	return 0;
}

/*
 * Prepares 'argv[4]', holding a lock on relation argv[5], with the state
 * file's call of kind argv[1] (an FdFaultOp), number argv[2], failing with
 * errno argv[3]; then, after an error, whether the partial file is gone and
 * the gid can be prepared again.
 */
VQ_MULTIPROC_ROLE(twophase_failing_preparer)
{
	CHILD_CHECK(argc == 6);
	become_session();
	PrepareBoard *b = board();
	const char *gid = argv[4];

	vq_test_start_command();
	BeginTransactionBlock();
	vq_test_commit_command();
	vq_test_start_command();
	LockRelationOid(static_cast<Oid>(atoi(argv[5])), AccessExclusiveLock);
	b->xid = GetTopTransactionId();
	b->before = GetXLogInsertRecPtr();
	CHILD_CHECK(PrepareTransactionBlock(gid));
	fd_fault_arm(static_cast<FdFaultOp>(atoi(argv[1])), atoi(argv[2]), atoi(argv[3]), "vq_twophase");

	CaughtError e = catch_error([] { vq_test_commit_command(); });

	fd_fault_clear();
	b->raised = e.raised;
	vq_snprintf(b->message, sizeof b->message, "%s", e.message.c_str());
	if (!e.raised)
		return 0;
	vq_test_abort_command();
	b->file_left = exists(state_path(b->xid));

	/* The gid is free again: the same prepare now succeeds. */
	vq_test_start_command();
	BeginTransactionBlock();
	vq_test_commit_command();
	vq_test_start_command();
	(void) GetTopTransactionId();
	CHILD_CHECK(PrepareTransactionBlock(gid));
	vq_test_commit_command();
	b->gid_free = !IsTransactionOrTransactionBlock();
	return 0;
}

/* The prepare record of xid among the first records from `from`, if any. */
bool
prepare_record_of(WalPosition from, TransactionId xid)
{
	StoredRecord rec = wal_record_at(wal_skip_page_header(from));

	for (int i = 0; i < 16 && rec.end > rec.start; i++)
	{
		if (rec.header.xl_rmid == RM_XACT_ID && (rec.header.xl_info & ~XLR_INFO_MASK) == XLOG_XACT_PREPARE &&
			rec.header.xl_xid == xid)
			return rec.crc_ok;
		rec = wal_record_at(wal_skip_page_header(rec.end + ((8 - rec.end % 8) % 8)));
	}
	return false;
}

class TwoPhaseTest : public WalTest
{
protected:
	void StartPrepared()
	{
		settings_.max_prepared_transactions = 2;
		StartWal();
	}
};

/* The file of a prepare: its layout, and the prepare record holds the same bytes without the CRC. */
TEST_F(TwoPhaseTest, StateFileByteForByte)
{
	StartPrepared();
	StartRole("twophase_preparer");
	for (const RoleResult &r : WaitAll())
		ASSERT_EQ(r.exit_code, 0);

	const PrepareBoard *b = board();
	const std::string file = read_file(state_path(b->xid));

	ASSERT_GE(file.size(), 260u);
	EXPECT_EQ((file.size() - 4) % 8, 0u);
	EXPECT_EQ(u32_at(file, 0), kMagic);
	EXPECT_EQ(u32_at(file, 4), file.size());
	EXPECT_EQ(u32_at(file, 8), b->xid);
	EXPECT_EQ(u32_at(file, 12), kDatabase);
	EXPECT_EQ(u32_at(file, 24), b->owner);
	EXPECT_EQ(u32_at(file, 28), 0u);	/* no subtransactions, files or messages */
	EXPECT_EQ(u32_at(file, 32), 0u);
	EXPECT_EQ(u32_at(file, 36), 0u);
	EXPECT_EQ(file.substr(45, 2), std::string("g\0", 2));
	EXPECT_EQ(file.substr(245, 3), std::string(3, '\0'));

	/* The records: every lock record is 20 bytes padded to 24; ours is there; the end record closes. */
	bool		found_lock = false;
	size_t		off = 248;

	while (off + 8 <= file.size() - 4)
	{
		const uint32 len = u32_at(file, off);
		const uint8 rmid = static_cast<uint8>(file[off + 4]);

		if (rmid == 0)
		{
			EXPECT_EQ(len, 0u);
			break;
		}
		if (rmid == TWOPHASE_RM_LOCK_ID)
		{
			EXPECT_EQ(len, 20u);
			EXPECT_EQ(file.substr(off + 8 + 20, 4), std::string(4, '\0'));

			LockTag		tag;
			uint32		mode;

			memcpy(&tag, file.data() + off + 8, sizeof tag);
			memcpy(&mode, file.data() + off + 8 + 16, 4);
			if (tag.kind == LOCKTAG_RELATION && tag.field2 == kLockedRelation)
			{
				EXPECT_EQ(tag.field1, kDatabase);
				EXPECT_EQ(mode, static_cast<uint32>(AccessExclusiveLock));
				found_lock = true;
			}
		}
		off += 8 + ((len + 7) & ~7u);
	}
	EXPECT_TRUE(found_lock);
	EXPECT_EQ(off + 8 + 4, file.size()) << "the end record is right before the CRC";
	EXPECT_EQ(u32_at(file, file.size() - 4), vq_crc32(file.data(), file.size() - 4));

	/* The prepare record after the lock carries the same bytes. */
	StoredRecord rec = wal_record_at(wal_skip_page_header(b->before));

	for (int i = 0; i < 8 && !(rec.header.xl_rmid == RM_XACT_ID &&
							   (rec.header.xl_info & ~XLR_INFO_MASK) == XLOG_XACT_PREPARE); i++)
		rec = wal_record_at(wal_skip_page_header(rec.end + ((8 - rec.end % 8) % 8)));
	ASSERT_EQ(rec.header.xl_rmid, RM_XACT_ID);
	ASSERT_EQ(rec.header.xl_info & ~XLR_INFO_MASK, XLOG_XACT_PREPARE);
	EXPECT_TRUE(rec.crc_ok);
	EXPECT_EQ(rec.header.xl_xid, b->xid);
	EXPECT_EQ(rec.body, file.substr(0, file.size() - 4));

	/* Its replay writes the same file again. */
	const std::string path = state_path(b->xid);

	ASSERT_EQ(unlink(path.c_str()), 0);
	RecreateTwoPhaseFile(b->xid, rec.body.data(), static_cast<int>(rec.body.size()));
	EXPECT_EQ(read_file(path), file);

	struct stat st;

	ASSERT_EQ(stat(path.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
}

/* The reader refuses every damaged form and accepts the intact one. */
TEST_F(TwoPhaseTest, DamagedFilesAreRefused)
{
	StartPrepared();
	const TransactionId xid = 500;
	const std::string good = state_image(xid);

	ASSERT_EQ(good.size(), 260u);

	std::string long_body = good.substr(0, good.size() - 4);

	long_body.append(4, '\0');	/* sealed anew: only the size rule is broken */

	std::string bad_magic = good.substr(0, good.size() - 4);

	put32(bad_magic, 0, kMagic ^ 1);

	std::string bad_length = seal(good.substr(0, good.size() - 4));

	put32(bad_length, 4, 268);
	{
		const uint32 crc = vq_crc32(bad_length.data(), bad_length.size() - 4);

		memcpy(&bad_length[bad_length.size() - 4], &crc, 4);
	}

	std::string bad_crc = good;

	bad_crc[bad_crc.size() - 1] ^= 0x40;

	const struct
	{
		const char *what;
		std::string bytes;
		bool		accepted;
	} cases[] = {
		{"intact", good, true},
		{"size 259", good.substr(0, 259), false},
		{"size - 4 not a multiple of 8", seal(long_body), false},
		{"magic", seal(bad_magic), false},
		{"length", bad_length, false},
		{"CRC", bad_crc, false},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		write_file(state_path(xid), c.bytes);

		uint32		len = 0;
		char	   *buf = ReadTwoPhaseFile(xid, true, &len);

		EXPECT_EQ(buf != nullptr, c.accepted);
		if (buf != nullptr)
		{
			EXPECT_EQ(len, c.bytes.size());
			EXPECT_EQ(std::string(buf, len), c.bytes);
			pfree(buf);
		}
	}
	unlink(state_path(xid).c_str());
	EXPECT_EQ(ReadTwoPhaseFile(xid, false, nullptr), nullptr) << "a missing file";
}

/*
 * The start-up scan: future and corrupt files go with their warnings,
 * other names stay, and the valid file's subtransaction moves the next id.
 */
TEST_F(TwoPhaseTest, StartupScanRemovesCorruptAndFutureFiles)
{
	StartPrepared();
	LWLockAcquire(XidCounterLWLock, LW_EXCLUSIVE);
	ShmemVariableCache->nextXid = 1000;
	LWLockRelease(XidCounterLWLock);

	std::string bad_crc = state_image(998);

	bad_crc[bad_crc.size() - 2] ^= 1;
	write_file(state_path(999), state_image(999, {1005}));
	write_file(state_path(998), bad_crc);
	write_file(state_path(997), state_image(996));	/* the header names another transaction */
	write_file(state_path(1000), state_image(1000));
	for (const char *other : {"vq_twophase/000003e9", "vq_twophase/ABC", "vq_twophase/000003E70"})
		write_file(other, state_image(1001));

	ReportRecorder recorder;
	TransactionId *xids = nullptr;
	int			nxids = 0;
	const TransactionId oldest = PrescanPreparedTransactions(&xids, &nxids);

	EXPECT_EQ(oldest, 999u);
	ASSERT_EQ(nxids, 1);
	EXPECT_EQ(xids[0], 999u);
	EXPECT_EQ(ShmemVariableCache->nextXid, 1006u);

	std::vector<std::string> warnings = recorder.messages_at(WARNING);

	std::sort(warnings.begin(), warnings.end());
	EXPECT_EQ(warnings, (std::vector<std::string>{
							"removing corrupt two-phase state file \"000003E5\"",
							"removing corrupt two-phase state file \"000003E6\"",
							"removing future two-phase state file \"000003E8\"",
						}));
	EXPECT_TRUE(exists(state_path(999)));
	for (TransactionId gone : {998u, 997u, 1000u})
		EXPECT_FALSE(exists(state_path(gone))) << gone;
	for (const char *other : {"vq_twophase/000003e9", "vq_twophase/ABC", "vq_twophase/000003E70"})
		EXPECT_TRUE(exists(other)) << other;
	EXPECT_TRUE(StandbyTransactionIdIsPrepared(999));
	EXPECT_FALSE(StandbyTransactionIdIsPrepared(998));
	pfree(xids);
}

/*
 * A checkpoint that lets go of a prepare record, and the replay of one,
 * sync the state file and then the directory that names it, so the file
 * cannot lose its name on a power loss: a failure of either sync is
 * reported, the file's first.
 */
TEST_F(TwoPhaseTest, CheckpointAndReplaySyncTheFileThenTheDirectory)
{
	StartPrepared();
	StartRole("twophase_preparer");
	for (const RoleResult &r : WaitAll())
		ASSERT_EQ(r.exit_code, 0);

	const TransactionId xid = board()->xid;
	const std::string path = state_path(xid);
	const std::string file = read_file(path);
	std::string body = file.substr(0, file.size() - 4);

	enableFsync = true;

	const struct
	{
		const char *what;
		std::function<void()> action;
		std::string file_failure;
	} cases[] = {
		{"checkpoint", [] { CheckPointTwoPhase(GetXLogInsertRecPtr()); },
		 "could not fsync two-phase state file \"" + path + "\": Input/output error"},
		{"replay", [&] { RecreateTwoPhaseFile(xid, body.data(), static_cast<int>(body.size())); },
		 "could not fsync two-phase state file: Input/output error"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		for (int nth : {1, 2})
		{
			fd_fault_arm(FdFaultOp::Fsync, nth, EIO, "vq_twophase");

			CaughtError err = catch_error(c.action);

			fd_fault_clear();
			EXPECT_TRUE(err.raised) << nth;
			EXPECT_EQ(err.message, nth == 1 ? c.file_failure
										   : std::string("could not fsync file \"vq_twophase\": Input/output error"));
		}
		fd_fault_arm(FdFaultOp::Fsync, 3, EIO, "vq_twophase");
		EXPECT_FALSE(catch_error(c.action).raised) << "two syncs, no third";
		fd_fault_clear();
		EXPECT_EQ(read_file(path), file);
	}
}

/*
 * ENOSPC and EIO at each call on the state file of a PREPARE TRANSACTION.
 * Before the prepare record is written, the prepare fails with the call's
 * error, nothing is prepared (no record, no file left, the gid free); after
 * the record is flushed, the failure is a PANIC and the record stays in the
 * WAL, from which recovery makes the file again.
 */
TEST_F(TwoPhaseTest, PrepareFailsCleanlyAtEachCallOfTheStateFile)
{
	/* Each case that fails cleanly leaves its second prepare prepared. */
	settings_.max_prepared_transactions = 16;
	StartWal();

	const struct
	{
		FdFaultOp	op;
		int			nth;
		const char *message;	/* its start; null: a PANIC */
	} calls[] = {
		{FdFaultOp::Open, 1, "could not create two-phase state file \"vq_twophase/"},
		{FdFaultOp::Write, 1, "could not write two-phase state file: "},
		{FdFaultOp::Write, 2, "could not write two-phase state file: "},
		{FdFaultOp::Seek, 1, "could not seek in two-phase state file: "},
		{FdFaultOp::Write, 3, nullptr},
		{FdFaultOp::Close, 1, nullptr},
	};
	int			n = 0;

	/*
	 * The PANICs last: the process that dies leaves its prepared entry, and
	 * the entry its lock, behind; each case locks a relation of its own.
	 */
	for (bool panics : {false, true})
		for (const auto &c : calls)
			for (int err : {ENOSPC, EIO})
			{
				if ((c.message == nullptr) != panics)
					continue;
				SCOPED_TRACE(std::to_string(static_cast<int>(c.op)) + "/" + std::to_string(c.nth) + " " +
							 strerror(err));
				PrepareBoard *b = board();

				*b = PrepareBoard{};
				const std::string gid = "g" + std::to_string(++n);

				StartRole("twophase_failing_preparer", {std::to_string(static_cast<int>(c.op)),
						  std::to_string(c.nth), std::to_string(err), gid,
						  std::to_string(kLockedRelation + n)});
				const std::vector<RoleResult> results = WaitAll();

				ASSERT_EQ(results.size(), 1u);
				if (panics)
				{
					EXPECT_EQ(results[0].exit_code, -1) << "the failure after the record is a PANIC";
					EXPECT_TRUE(prepare_record_of(b->before, b->xid)) << "the flushed prepare record stays";
					continue;
				}
				EXPECT_EQ(results[0].exit_code, 0);
				EXPECT_TRUE(b->raised);
				EXPECT_EQ(std::string(b->message).rfind(c.message, 0), 0u) << b->message;
				EXPECT_NE(std::string(b->message).find(strerror(err)), std::string::npos) << b->message;
				EXPECT_FALSE(b->file_left) << "the partial state file is removed";
				EXPECT_TRUE(b->gid_free);
				EXPECT_FALSE(prepare_record_of(b->before, b->xid)) << "no prepare record of the failed one";
			}
}
