/*
 * Tests of transactions with ids, in harness children that write WAL: the
 * commit and abort records byte for byte, lazy id assignment (parents
 * first), the replay of commit and abort records, the refusal of PREPARE
 * TRANSACTION, the writes and flushes of one synchronous commit, and a
 * crash: a child commits one transaction, leaves another
 * open with subtransactions and is killed; the WAL replayed over a copy of
 * its files in a fresh process shows the first committed and the second
 * neither committed nor running.
 */
#include "multiproc.h"
#include "vq_test_dirs.h"
#include "vq_test_replay.h"
#include "vq_test_storage.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"

#include <climits>
#include <csignal>
#include <filesystem>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "access/rmgr.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlogutils.h"
#include "catalog/storage.h"
#include "access/xlog.h"
#include "access/xlogrecord.h"
#include "catalog/vq_builtin_oids.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "storage/fd_fault.h"
#include "storage/procarray.h"
#include "storage/lmgr.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/guc.h"
#include "utils/rel.h"

namespace
{

constexpr Oid kDatabase = 16384;
constexpr Oid kTablespace = tablespace_oid::vq_default;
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
	/* The observed commit: phases 1 pre-commit, 2 commit callback, 3 after the commit. */
	TransactionId observed_xid;
	std::atomic<int> phase;
	std::atomic<int> ack;
	bool		seen_committed[4];
	bool		seen_running[4];
	bool		seen_locked[4];
	/* PREPARE and assignment records. */
	int			prepare_errcode[2];
	TransactionId prepare_xid[2];
	WalPosition assignment_start;
	WalPosition minimal_before;
	WalPosition minimal_after;
	TransactionId assignment_top;
	TransactionId assignment_ids[64];
	/* The counted commit: WAL segment writes and flushes, and whether it was durable on return. */
	int			commit_writes;
	int			commit_fsyncs;
	bool		commit_flushed;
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
	/*
	 * No checkpointer runs: the process keeps its own file-sync requests,
	 * as a process without one does, so that removing a file at commit
	 * does not wait for a checkpointer to take the request.
	 */
	IsUnderVqmaster = false;
	ensure_storage_manager();
	IsUnderVqmaster = true;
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
			/* The file is dropped: its removal is due at commit. */
			Relation	dropped = CreateFakeRelcacheEntry(kDroppedRel);

			RelationDropStorage(dropped);
			FreeFakeRelcacheEntry(dropped);
		}
		if (c == kAbortWithChild)
		{
			/* The file is created: its removal is due at abort. */
			(void) mkdir("base", 0700);
			(void) mkdir(("base/" + std::to_string(kDatabase)).c_str(), 0700);
			RelationCreateStorage(kDroppedRel, RELPERSISTENCE_PERMANENT);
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
		if (c == kAbortWithChild)
		{
			char	   *path = relpathbackend(kDroppedRel, InvalidBackendId, MAIN_FORKNUM);

			/* Emptied at once, unlinked once the next checkpoint is done. */
			smgrpreckpt();
			smgrpostckpt();
			CHILD_CHECK(access(path, F_OK) != 0);
		}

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
protected:
	void		RunCountedCommit(int method, int expected_fsyncs);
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

/* ---- what another process sees of a commit ---- */

/* Publishes a phase and waits (bounded) until the observer has looked. */
void
stop_at_phase(int phase)
{
	board()->phase = phase;
	(void) poll_until([&] { return board()->ack.load() == phase; }, 5000);
}

void
stop_at_commit_events(XactEvent event, void *arg)
{
	(void) arg;
	if (event == XACT_EVENT_PRE_COMMIT)
		stop_at_phase(1);
	else if (event == XACT_EVENT_COMMIT)
		stop_at_phase(2);
}

VQ_MULTIPROC_ROLE(observed_committer)
{
	become_session();
	vq_test_start_command();
	board()->observed_xid = GetTopTransactionId();
	(void) wal_insert_bytes("noop");
	RegisterXactCallback(stop_at_commit_events, nullptr);
	vq_test_commit_command();
	UnregisterXactCallback(stop_at_commit_events, nullptr);
	stop_at_phase(3);
	return 0;
}

VQ_MULTIPROC_ROLE(commit_observer)
{
	become_session();
	RecordBoard *b = board();

	for (int phase = 1; phase <= 3; phase++)
	{
		CHILD_CHECK(poll_until([&] { return b->phase.load() == phase; }, 5000));
		vq_test_start_command();
		b->seen_committed[phase] = TransactionIdDidCommit(b->observed_xid);
		b->seen_running[phase] = TransactionIdIsInProgress(b->observed_xid);
		b->seen_locked[phase] = !ConditionalXactLockTableWait(b->observed_xid);
		vq_test_commit_command();
		b->ack = phase;
	}
	return 0;
}

TEST_F(XactRecordTest, AnotherProcessSeesCommitLogThenProcessArrayThenLocks)
{
	StartWal();
	StartRole("observed_committer");
	StartRole("commit_observer");
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0) << r.role;

	RecordBoard *b = board();
	struct
	{
		const char *when;
		bool		committed;
		bool		running;
		bool		locked;
	} phases[] = {
		{nullptr, false, false, false},
		{"before the commit record", false, true, true},
		{"after the process array, before the locks", true, false, true},
		{"after the commit", true, false, false},
	};

	for (int phase = 1; phase <= 3; phase++)
	{
		SCOPED_TRACE(phases[phase].when);
		EXPECT_EQ(b->seen_committed[phase], phases[phase].committed);
		EXPECT_EQ(b->seen_running[phase], phases[phase].running);
		EXPECT_EQ(b->seen_locked[phase], phases[phase].locked);
	}
}

/* ---- PREPARE TRANSACTION and subtransaction assignment ---- */

VQ_MULTIPROC_ROLE(preparer)
{
	become_session();
	RecordBoard *b = board();

	for (int i = 0; i < 2; i++)
	{
		vq_test_start_command();
		BeginTransactionBlock();
		vq_test_commit_command();
		vq_test_start_command();
		MyXactAccessedTempRel = (i == 1);
		CHILD_CHECK(PrepareTransactionBlock("g1"));

		CaughtError e = catch_error([] { vq_test_commit_command(); });

		b->prepare_errcode[i] = e.sqlerrcode;
		b->prepare_xid[i] = GetTopTransactionIdIfAny();
		vq_test_abort_command();
		CHILD_CHECK(!IsTransactionOrTransactionBlock());
		CHILD_CHECK(TransactionIdDidAbort(b->prepare_xid[i]));
	}
	return 0;
}

TEST_F(XactRecordTest, PrepareIsRefusedAndTheTransactionRollsBack)
{
	/* Without prepared-transaction slots PREPARE TRANSACTION is refused. */
	settings_.max_prepared_transactions = 0;
	StartWal();
	StartRole("preparer");
	for (const RoleResult &r : WaitAll())
		ASSERT_EQ(r.exit_code, 0);
	/* A prepared transaction always has an id: it was assigned before the refusal. */
	EXPECT_EQ(board()->prepare_errcode[0], ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);
	EXPECT_TRUE(TransactionIdIsNormal(board()->prepare_xid[0]));
	EXPECT_EQ(board()->prepare_errcode[1], ERRCODE_FEATURE_NOT_SUPPORTED);
}

/* 64 subtransactions with ids below one another, each assigned as it starts. */
void
nest_64_subtransactions(TransactionId *ids)
{
	for (int i = 0; i < 64; i++)
	{
		vq_test_begin_subtransaction();
		ids[i] = GetCurrentTransactionId();
	}
}

VQ_MULTIPROC_ROLE(assigner)
{
	become_session();
	RecordBoard *b = board();
	TransactionId ids[64];

	/* Below hot_standby: no assignment record. */
	wal_level = WAL_LEVEL_ARCHIVE;
	vq_test_start_command();
	(void) GetTopTransactionId();
	b->minimal_before = GetXLogInsertRecPtr();
	nest_64_subtransactions(ids);
	b->minimal_after = GetXLogInsertRecPtr();
	vq_test_leave_transaction();

	wal_level = WAL_LEVEL_HOT_STANDBY;
	vq_test_start_command();
	b->assignment_top = GetTopTransactionId();
	b->assignment_start = GetXLogInsertRecPtr();
	nest_64_subtransactions(b->assignment_ids);
	vq_test_leave_transaction();
	XLogFlush(GetXLogInsertRecPtr());
	return 0;
}

TEST_F(XactRecordTest, SixtyFourthSubtransactionIdIsReportedAtHotStandby)
{
	StartWal();
	StartRole("assigner");
	for (const RoleResult &r : WaitAll())
		ASSERT_EQ(r.exit_code, 0);

	RecordBoard *b = board();

	EXPECT_EQ(b->minimal_after, b->minimal_before) << "no record below hot_standby";

	StoredRecord rec = wal_record_at(wal_skip_page_header(b->assignment_start));
	std::string expected = u32(b->assignment_top) + u32(64);

	for (TransactionId id : b->assignment_ids)
		expected += u32(id);
	ASSERT_TRUE(rec.crc_ok);
	EXPECT_EQ(rec.header.xl_rmid, RM_XACT_ID);
	EXPECT_EQ(rec.header.xl_info & ~XLR_INFO_MASK, XLOG_XACT_ASSIGNMENT);
	EXPECT_EQ(rec.body, expected);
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

/*
 * A transaction with an id that wrote WAL commits: the WAL reaches its
 * segment file in one write, with one flush where the sync method needs
 * one, and is durable when the commit returns.  Only calls on WAL segments
 * count (an armed fault counts the calls on its paths alone).
 */
VQ_MULTIPROC_ROLE(counted_commit)
{
	become_session();
	RecordBoard *b = board();

	synchronous_commit = 3;		/* "on", the setting's default (the harness registers no settings) */
	vq_test_start_command();
	BeginTransactionBlock();
	vq_test_commit_command();
	vq_test_start_command();
	(void) GetTopTransactionId();
	(void) wal_insert_bytes(std::string(200, 'c'));
	(void) EndTransactionBlock();

	fd_fault_clear();
	fd_fault_arm(FdFaultOp::Write, INT_MAX, 0, XLOGDIR "/0");
	fd_fault_arm(FdFaultOp::Fsync, INT_MAX, 0, XLOGDIR "/0");
	vq_test_commit_command();
	b->commit_writes = fd_fault_calls(FdFaultOp::Write);
	b->commit_fsyncs = fd_fault_calls(FdFaultOp::Fsync);
	fd_fault_clear();
	/* The commit record was the last one inserted. */
	b->commit_flushed = GetFlushRecPtr() == GetXLogInsertRecPtr();
	return 0;
}

void
XactRecordTest::RunCountedCommit(int method, int expected_fsyncs)
{
	enableFsync = true;
	sync_method = method;
	StartWal();
	StartRole("counted_commit");
	for (const RoleResult &r : WaitAll())
		ASSERT_EQ(r.exit_code, 0) << r.role;
	EXPECT_EQ(board()->commit_writes, 1);
	EXPECT_EQ(board()->commit_fsyncs, expected_fsyncs);
	EXPECT_TRUE(board()->commit_flushed);
}

TEST_F(XactRecordTest, ASynchronousCommitIsOneWriteAndOneFsync)
{
	RunCountedCommit(SYNC_METHOD_FSYNC, 1);
}

/* With synchronous writes the one write is the flush. */
TEST_F(XactRecordTest, ASynchronousCommitIsOneSynchronousWrite)
{
	RunCountedCommit(SYNC_METHOD_OPEN_DSYNC, 0);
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
