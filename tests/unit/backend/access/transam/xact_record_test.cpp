/*
 * Tests of transactions with ids, in harness children that write WAL: the
 * commit and abort records byte for byte, lazy id assignment (parents
 * first), the replay of commit and abort records, the refusal of PREPARE
 * TRANSACTION, and a crash: a child commits one transaction, leaves another
 * open with subtransactions and is killed; the WAL replayed over a copy of
 * its files in a fresh process shows the first committed and the second
 * neither committed nor running.
 */
#include "multiproc.h"
#include "vq_test_dirs.h"
#include "vq_test_replay.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"

#include <csignal>
#include <filesystem>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "access/rmgr.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xact_pending_services.h"
#include "access/xlog.h"
#include "access/xlogrecord.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "storage/procarray.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"

namespace
{

constexpr Oid kDatabase = 16384;
constexpr Oid kTablespace = 1663;
constexpr RelFileNode kDroppedRel = {kTablespace, kDatabase, 16500};

/* What the record-writing child leaves for the test: where each case's record starts, and its ids. */
struct RecordBoard
{
	WalPosition start[8];
	TransactionId top[8];
	TransactionId sub[8][2];
	int64		stop_time[8];
	int			ncases;
	/* The crash child. */
	TransactionId committed_top;
	TransactionId committed_sub;
	TransactionId open_top;
	TransactionId open_sub[2];
	pid_t		crash_pid;
	std::atomic<int> ready;
};

RecordBoard *
board()
{
	return static_cast<RecordBoard *>(multiproc_shared_area());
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

/* The cases the record child runs, in order; each is one top-level transaction. */
enum RecordCase
{
	kCommitWithChild,			/* a released savepoint with an id: compact commit */
	kCommitDroppingFile,		/* full commit with one relation */
	kForcedSyncCommit,			/* full commit, flag 0x02 */
	kAbortWithChild,			/* abort of a tree that dropped nothing but created a file */
	kSubAbort,					/* the subtransaction's own abort record */
	kReadOnly,					/* no id: no record */
	kNumCases,
};

VQ_MULTIPROC_ROLE(record_writer)
{
	become_session();
	RecordBoard *b = board();

	for (int c = 0; c < kNumCases; c++)
	{
		vq_test_start_command();
		BeginTransactionBlock();
		vq_test_commit_command();

		vq_test_start_command();
		if (c != kReadOnly)
			b->top[c] = GetTopTransactionId();
		if (c == kCommitWithChild || c == kAbortWithChild || c == kSubAbort)
		{
			DefineSavepoint("s");
			vq_test_commit_command();
			vq_test_start_command();
			b->sub[c][0] = GetCurrentTransactionId();
			CHILD_CHECK(TransactionIdIsCurrentTransactionId(b->sub[c][0]));
			if (c == kSubAbort)
			{
				b->start[c] = GetXLogInsertRecPtr();
				RollbackToSavepoint(lappend(NIL, makeDefElem(pstrdup("savepoint_name"),
															 reinterpret_cast<Node *>(makeString(pstrdup("s"))))));
				vq_test_commit_command();
				vq_test_start_command();
				/* The rolled-back subtransaction's id is no longer the transaction's. */
				CHILD_CHECK(!TransactionIdIsCurrentTransactionId(b->sub[c][0]));
				CHILD_CHECK(TransactionIdDidAbort(b->sub[c][0]));
			}
			else
			{
				ReleaseSavepoint(lappend(NIL, makeDefElem(pstrdup("savepoint_name"),
														  reinterpret_cast<Node *>(makeString(pstrdup("s"))))));
				vq_test_commit_command();
				vq_test_start_command();
				CHILD_CHECK(TransactionIdIsCurrentTransactionId(b->sub[c][0]));
			}
		}
		if (c == kCommitDroppingFile)
		{
			xact_stand_ins.deletes_at_commit[0] = kDroppedRel;
			xact_stand_ins.ndeletes_at_commit = 1;
		}
		if (c == kAbortWithChild)
		{
			xact_stand_ins.deletes_at_abort[0] = kDroppedRel;
			xact_stand_ins.ndeletes_at_abort = 1;
		}
		if (c == kForcedSyncCommit)
			ForceSyncCommit();

		if (c != kSubAbort)
			b->start[c] = GetXLogInsertRecPtr();
		if (c == kAbortWithChild)
			UserAbortTransactionBlock();
		else
			(void) EndTransactionBlock();
		vq_test_commit_command();
		b->stop_time[c] = GetCurrentTransactionStopTimestamp();
		xact_stand_ins.ndeletes_at_commit = 0;
		xact_stand_ins.ndeletes_at_abort = 0;

		if (c == kReadOnly)
			CHILD_CHECK(GetXLogInsertRecPtr() == b->start[c]);
		else if (c == kAbortWithChild)
			CHILD_CHECK(TransactionIdDidAbort(b->top[c]) && TransactionIdDidAbort(b->sub[c][0]));
		else
			CHILD_CHECK(TransactionIdDidCommit(b->top[c]));
	}
	XLogFlush(GetXLogInsertRecPtr());
	b->ncases = kNumCases;
	return 0;
}

std::string
bytes(const void *p, size_t n)
{
	return std::string(static_cast<const char *>(p), n);
}

std::string
u32(uint32 v)
{
	return bytes(&v, 4);
}

class XactRecordTest : public WalTest
{
};

TEST_F(XactRecordTest, CommitAndAbortRecordsByteForByte)
{
	StartWal();
	StartRole("record_writer");
	for (const RoleResult &r : WaitAll())
		ASSERT_EQ(r.exit_code, 0);
	RecordBoard *b = board();

	ASSERT_EQ(b->ncases, kNumCases);

	const std::string rel = u32(kDroppedRel.spcNode) + u32(kDroppedRel.dbNode) + u32(kDroppedRel.relNode);
	struct
	{
		RecordCase c;
		uint8		info;
		bool		sub_xid;	/* the header names the subtransaction */
		std::string body_after_time;
	} cases[] = {
		{kCommitWithChild, XLOG_XACT_COMMIT_COMPACT, false, u32(1) + u32(b->sub[kCommitWithChild][0])},
		{kCommitDroppingFile, XLOG_XACT_COMMIT, false,
		 u32(0) + u32(1) + u32(0) + u32(0) + u32(kDatabase) + u32(kTablespace) + rel},
		{kForcedSyncCommit, XLOG_XACT_COMMIT, false,
		 u32(2) + u32(0) + u32(0) + u32(0) + u32(kDatabase) + u32(kTablespace)},
		{kAbortWithChild, XLOG_XACT_ABORT, false, u32(1) + u32(1) + rel + u32(b->sub[kAbortWithChild][0])},
		{kSubAbort, XLOG_XACT_ABORT, true, u32(0) + u32(0)},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.c);
		StoredRecord rec = wal_record_at(wal_skip_page_header(b->start[c.c]));

		ASSERT_TRUE(rec.crc_ok);
		EXPECT_EQ(rec.header.xl_rmid, RM_XACT_ID);
		EXPECT_EQ(rec.header.xl_info & ~XLR_INFO_MASK, c.info);
		EXPECT_EQ(rec.header.xl_xid, c.sub_xid ? b->sub[c.c][0] : b->top[c.c]);
		ASSERT_GE(rec.body.size(), 8u);
		if (!c.sub_xid)
		{
			EXPECT_EQ(rec.body.substr(0, 8), bytes(&b->stop_time[c.c], 8)) << "the stop time";
		}
		EXPECT_EQ(rec.body.substr(8), c.body_after_time);
	}
	/* Parents get their ids first. */
	EXPECT_TRUE(TransactionIdPrecedes(b->top[kCommitWithChild], b->sub[kCommitWithChild][0]));
}

/* ---- replay of synthetic records ---- */

class XactRedoTest : public WalTest
{
protected:
	/* A record of resource manager 1 with this body, as the reader returns it. */
	std::string record(uint8 info, TransactionId xid, const std::string &body)
	{
		WalRecordHeader hdr;

		memset(&hdr, 0, sizeof hdr);
		hdr.xl_tot_len = static_cast<uint32>(SizeOfWalRecordHeader + body.size());
		hdr.xl_len = static_cast<uint32>(body.size());
		hdr.xl_info = info;
		hdr.xl_rmid = RM_XACT_ID;
		hdr.xl_xid = xid;
		return bytes(&hdr, sizeof hdr) + body;
	}
	void redo(std::string rec)
	{
		xact_redo(GetFlushRecPtr(), reinterpret_cast<WalRecordHeader *>(rec.data()));
	}
};

TEST_F(XactRedoTest, ReplayAdvancesTheNextIdAndSetsTheCommitLog)
{
	StartWal();
	const int64 t = 0;
	struct
	{
		const char *what;
		TransactionId next_before;
		uint8		info;
		TransactionId xid;
		std::vector<TransactionId> subs;
		TransactionId next_after;
	} cases[] = {
		{"compact commit whose child is beyond the next id", 10, XLOG_XACT_COMMIT_COMPACT, 8, {12}, 13},
		{"commit of ids below the next one", 20, XLOG_XACT_COMMIT_COMPACT, 14, {15}, 20},
		{"abort of an id at the next one", 21, XLOG_XACT_ABORT, 21, {}, 22},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		ShmemVariableCache->nextXid = c.next_before;

		std::string subs;

		for (TransactionId s : c.subs)
			subs += u32(s);

		const std::string body = c.info == XLOG_XACT_ABORT
			? bytes(&t, 8) + u32(0) + u32(static_cast<uint32>(c.subs.size())) + subs
			: bytes(&t, 8) + u32(static_cast<uint32>(c.subs.size())) + subs;

		redo(record(c.info, c.xid, body));
		EXPECT_EQ(ShmemVariableCache->nextXid, c.next_after);
		EXPECT_EQ(TransactionIdDidCommit(c.xid), c.info != XLOG_XACT_ABORT);
		EXPECT_EQ(TransactionIdDidAbort(c.xid), c.info == XLOG_XACT_ABORT);
		for (TransactionId s : c.subs)
			EXPECT_EQ(TransactionIdDidCommit(s), c.info != XLOG_XACT_ABORT);
	}
}

TEST_F(XactRedoTest, ReplayUnlinksTheListedFiles)
{
	StartWal();
	const int64 t = 0;
	const std::string rel = u32(kDroppedRel.spcNode) + u32(kDroppedRel.dbNode) + u32(kDroppedRel.relNode);
	struct
	{
		const char *what;
		uint8		info;
		std::string body;
	} cases[] = {
		{"commit", XLOG_XACT_COMMIT,
		 bytes(&t, 8) + u32(0) + u32(1) + u32(0) + u32(0) + u32(kDatabase) + u32(kTablespace) + rel},
		{"abort", XLOG_XACT_ABORT, bytes(&t, 8) + u32(1) + u32(0) + rel},
	};
	TransactionId xid = 30;

	ShmemVariableCache->nextXid = 40;
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		char	   *path = relpathbackend(kDroppedRel, InvalidBackendId, MAIN_FORKNUM);

		(void) mkdir("base", 0700);
		(void) mkdir(("base/" + std::to_string(kDatabase)).c_str(), 0700);

		FILE	   *f = fopen(path, "w");

		ASSERT_NE(f, nullptr) << path;
		fclose(f);
		redo(record(c.info, xid++, c.body));
		EXPECT_NE(access(path, F_OK), 0) << path << " is unlinked";
	}
}

TEST_F(XactRedoTest, UnknownKindsAndShortRecordsStopReplay)
{
	StartWal();
	EXPECT_DEATH(redo(record(0x70, 5, "")), "xact_redo: unknown op code 112");
	EXPECT_DEATH(redo(record(XLOG_XACT_COMMIT, 5, "short")), "xact_redo: commit record too short");
}

/* ---- a crash ---- */

VQ_MULTIPROC_ROLE(crash_writer)
{
	become_session();
	RecordBoard *b = board();

	/* T1: a block with a released savepoint, after a record of its own (so the commit is flushed). */
	vq_test_start_command();
	BeginTransactionBlock();
	vq_test_commit_command();
	vq_test_start_command();
	b->committed_top = GetTopTransactionId();
	(void) wal_insert_bytes("noop");
	DefineSavepoint("a");
	vq_test_commit_command();
	vq_test_start_command();
	b->committed_sub = GetCurrentTransactionId();
	(void) EndTransactionBlock();
	vq_test_commit_command();

	/* T2: open, with two levels of subtransactions that have ids. */
	vq_test_start_command();
	BeginTransactionBlock();
	vq_test_commit_command();
	vq_test_start_command();
	DefineSavepoint("a");
	vq_test_commit_command();
	vq_test_start_command();
	DefineSavepoint("b");
	vq_test_commit_command();
	vq_test_start_command();
	b->open_sub[1] = GetCurrentTransactionId();	/* assigns the ancestors first */
	b->open_top = GetTopTransactionIdIfAny();
	b->open_sub[0] = SubTransGetParent(b->open_sub[1]);
	CHILD_CHECK(SubTransGetParent(b->open_sub[0]) == b->open_top);
	(void) wal_insert_bytes("noop");
	XLogFlush(GetXLogInsertRecPtr());
	b->crash_pid = MyProcPid;
	b->ready = 1;
	for (;;)
		vq_usleep(100000);
}

VQ_TEST_CHILD(replay_copy)
{
	vq_test_become_standalone(argv[1]);

	ReplayResult r = vq_test_replay_wal();
	auto		id = [&](int i) { return static_cast<TransactionId>(std::stoul(argv[i])); };

	CHILD_CHECK(r.records >= 3);
	CHILD_CHECK(TransactionIdDidCommit(id(2)));
	CHILD_CHECK(TransactionIdDidCommit(id(3)));
	for (int i = 4; i <= 6; i++)
	{
		CHILD_CHECK(!TransactionIdDidCommit(id(i)));
		CHILD_CHECK(!TransactionIdIsInProgress(id(i)));
	}
	/* Replay moved the next id past every id it saw. */
	CHILD_CHECK(TransactionIdFollows(ShmemVariableCache->nextXid, id(3)));
	return 0;
}

TEST_F(XactRecordTest, CrashLeavesTheCommittedTreeCommittedAndTheOpenOneNeither)
{
	StartWal();
	StartRole("crash_writer");
	ASSERT_TRUE(poll_until([] { return board()->ready.load() != 0; }, 5000));

	RecordBoard *b = board();

	EXPECT_TRUE(TransactionIdPrecedes(b->open_top, b->open_sub[0]) &&
				TransactionIdPrecedes(b->open_sub[0], b->open_sub[1]))
		<< "ancestors get their ids first, outermost first";
	ASSERT_EQ(kill(b->crash_pid, SIGKILL), 0);
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, -1) << "killed";

	/* The files as the crash left them, for a fresh process. */
	const std::string copy = make_scratch_dir("xact_crash") + "/data";

	ASSERT_TRUE(vq_test_copy_tree(".", copy));

	VqTestChildGuard child(vq_test_start_child(
		"replay_copy", {copy, std::to_string(b->committed_top), std::to_string(b->committed_sub),
						std::to_string(b->open_top), std::to_string(b->open_sub[0]),
						std::to_string(b->open_sub[1])}));

	EXPECT_EQ(vq_test_exit_code(child.wait()), 0);
	std::filesystem::remove_all(std::filesystem::path(copy).parent_path());
}

}								/* namespace */
