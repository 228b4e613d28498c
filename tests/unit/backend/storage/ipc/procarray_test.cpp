/*
 * procarray_test.cpp
 *	  The process array over a cluster made in the test: snapshots, the
 *	  in-progress test and the horizons from records published as other
 *	  processes publish them, the running-transactions summary, ending and
 *	  clearing a transaction, the subtransaction cache, and with real
 *	  processes the publication of ids, a full array, the cancelling of
 *	  virtual transactions and waiting for a database's users to go.
 */
#include "guc_test_support.h"
#include "vq_test_wal.h"

#include "access/subtrans.h"
#include "access/transam.h"
#include "catalog/vq_builtin_oids.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "port/vq_strings.h"
#include "storage/ipc.h"
#include "storage/procarray.h"
#include "storage/procsignal.h"
#include "tcop/tcopprot.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/snapmgr.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <vector>

namespace
{

// Start() puts this process in kDb and Fake takes it by default, so a record with kOtherDb is what
// a lookup limited to one database has to pass over.
constexpr Oid kDb = 16384;
constexpr Oid kOtherDb = 16385;
constexpr Oid kRole = role_oid::bootstrap_superuser;
// The greatest 32-bit id. Advancing it skips the special ids 0, 1 and 2 and gives 3, the xmax that
// the wraparound case expects.
constexpr TransactionId kLastXid = 0xFFFFFFFFu;

/* Another process's record as it publishes itself; pid 0 is a prepared transaction's. */
struct Fake
{
	// The tests fill this struct by position, so the order of the fields matters: {1, 100, 0, 0,
	// kDb, 1, 3} is record 1 with xid 100, no xmin, no flags, database kDb, a made-up pid and
	// three cached subtransaction ids. Records in the array at the same time need different
	// indexes.
	int			index;			/* its record in ProcGlobal's array */
	TransactionId xid;
	TransactionId xmin = 0;
	uint8		flags = 0;
	Oid			db = kDb;
	int32		pid = 1;		/* 1: a made-up pid, never signalled; replaced by 700000 + index */
	int			nsub = 0;		/* cached subtransaction ids xid + 1 ... xid + nsub */
	// Set separately from nsub, so a record can hold some cached ids and still be marked as having
	// run out of room.
	bool		overflowed = false;
	Oid			role = kRole;
	// With 0 here the record has no valid virtual transaction id, and the lists of virtual
	// transactions leave it out.
	LocalTransactionId lxid = 1;
};

/* What the roles and the test share. */
struct Board
{
	// A role raises this after storing the other fields it publishes, so a test that has waited
	// for it can read pid and top.
	std::atomic<int32> ready;
	// A stage number rather than a flag: run_transaction ends its transaction at 1 and exits at 2,
	// while connect_to leaves at any value but 0.
	std::atomic<int32> release;
	std::atomic<int32> ended;
	std::atomic<int32> pid[4];
	std::atomic<TransactionId> top;
	std::atomic<int32> added;
	std::atomic<int32> fatal_code;
	std::atomic<int32> conflict_reason[4];
	std::atomic<int32> conflict_flag[4];
	// Plain bytes, unlike the other fields. The test reads them after WaitAll() has returned, when
	// the writer has gone.
	char		fatal_message[128];
};

// The shared area is cast, not constructed, so nothing here resets the counters. A test that
// starts roles in several rounds has to clear the area between them.
Board *
board()
{
	return static_cast<Board *>(multiproc_shared_area());
}

// Compares with >= so that a waiter which looks late still succeeds: a wait for stage 1 also
// passes once the counter holds 2. The result is false when the limit runs out, so callers have to
// check it.
bool
wait_for(std::atomic<int32> &counter, int n)
{
	return poll_until([&] { return counter.load() >= n; }, 5000);
}

// Fixture for tests that write other processes' records by hand. Start() makes the cluster and
// enters this process, Add() publishes fake records, and Clear() takes them out so that the same
// indexes can serve again within one test.
class ProcArrayTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		saved_defer_ = vacuum_defer_cleanup_age;
		// These are globals of the test process that taking a snapshot changes, so each test
		// starts them afresh instead of seeing the horizons of the test before it.
		RecentXmin = RecentGlobalXmin = FirstNormalTransactionId;
		TransactionXmin = InvalidTransactionId;
	}
	void TearDown() override
	{
		vacuum_defer_cleanup_age = saved_defer_;
		MyDatabaseId = InvalidOid;
		WalTest::TearDown();
	}

	/* The cluster, with this process in the array as a session of kDb. */
	void Start()
	{
		// The order matters: the shared structures must exist before InitProcess() can claim a
		// record, and MyProc must be set before its fields are filled in. The database goes both
		// into this process's global and into its shared record, which is where other processes
		// look.
		StartWal();
		InitProcess();
		InitProcessPhase2();
		MyDatabaseId = kDb;
		MyProc->databaseId = kDb;
		MyProc->roleId = kRole;
	}

	// Fills the record first and enters it in the array last, so it is complete once array scans
	// can reach it. One index selects both the VQPROC and its VqXact. The record is returned for
	// tests that end its transaction or change it further.
	VQPROC	   *Add(const Fake &f)
	{
		VQPROC	   *proc = &ProcGlobal->allProcs[f.index];
		VqXact	   *vqxact = &ProcGlobal->allVqXact[f.index];

		// Index 2 with the default pid becomes 700002. A pid of 0 is stored unchanged and marks a
		// prepared transaction.
		proc->pid.store(f.pid == 1 ? 700000 + f.index : f.pid);
		// The expected lists of backend ids rest on this: record 3 appears in them as 4.
		proc->backendId = f.index + 1;
		proc->lxid = f.lxid;
		proc->databaseId = f.db;
		proc->roleId = f.role;
		// Fake has no field for the lock wait, the pending conflict or the checkpoint delay. They
		// are reset here because an earlier use of the same record may have set them.
		proc->waitLock = nullptr;
		proc->recoveryConflictPending = false;
		vqxact->xid = f.xid;
		vqxact->xmin = f.xmin;
		vqxact->vacuumFlags = f.flags;
		vqxact->delayChkpt = false;
		// With xid 100 and nsub 3 this stores 101, 102 and 103. nsub must not exceed
		// VQPROC_MAX_CACHED_SUBXIDS, the size of the cache.
		for (int i = 0; i < f.nsub; i++)
			proc->subxids.xids[i] = f.xid + 1 + i;
		vqxact->nxids = static_cast<uint8>(f.nsub);
		vqxact->overflowed = f.overflowed;
		ProcArrayAdd(proc);
		fakes_.push_back(proc);
		return proc;
	}
	void		Add(const std::vector<Fake> &fakes)
	{
		for (const Fake &f : fakes)
			Add(f);
	}
	/* Takes the fake records out again, and ends this process's transaction. */
	void		Clear()
	{
		for (VQPROC *proc : fakes_)
			ProcArrayRemove(proc, InvalidTransactionId);
		fakes_.clear();
		// This process stays in the array and just its transaction fields are reset. Without that,
		// the xmin published by one snapshot would still stand at the next, which would then not
		// count as the transaction's first.
		MyVqXact->xid = InvalidTransactionId;
		MyVqXact->xmin = InvalidTransactionId;
		MyVqXact->nxids = 0;
		MyVqXact->overflowed = false;
	}
	/* Every id up to xid has been handed out and the last of them has ended. */
	static void SetLatestCompleted(TransactionId xid)
	{
		// Keeps the next id one step after the latest completed one, stepping over the special
		// ids: 120 gives 121, and 0xFFFFFFFF gives 3.
		ShmemVariableCache->latestCompletedXid = xid;
		ShmemVariableCache->nextXid = xid;
		TransactionIdAdvance(ShmemVariableCache->nextXid);
	}
	static std::vector<TransactionId> Ids(const TransactionId *ids, int n)
	{
		return std::vector<TransactionId>(ids, ids + n);
	}

	// GetSnapshotData() fills this one object and returns its address, so a Snapshot pointer kept
	// from an earlier call shows the contents of the latest one.
	SnapshotData snap_ = {};
	std::vector<VQPROC *> fakes_;
	int			saved_defer_ = 0;
};

/* ---- Snapshots ---- */

struct SnapshotCase
{
	const char *desc;
	TransactionId latest_completed;
	// 0 means that this process has no transaction id.
	TransactionId own_xid;
	std::vector<Fake> others;
	TransactionId xmin;
	TransactionId xmax;
	std::vector<TransactionId> xip;		/* in array order */
	std::vector<TransactionId> sxp;
	bool		overflowed;
	// The horizon also counts the xmins that other records publish, so it can be older than the
	// snapshot's own xmin.
	TransactionId global_xmin;
};

TEST_F(ProcArrayTest, SnapshotsOfPublishedTransactions)
{
	Start();

	// In the third case the latest completed id 120 gives xmax 121. Of the running ids 100, 105
	// and 110 the smallest, 100, is xmin, and this process's own 105 is not listed. Record 1
	// publishes xmin 95, which lowers the horizon to 95 and leaves the snapshot's xmin at 100.
	const SnapshotCase cases[] = {
		{"sole transaction with an id: its id is xmin, not listed", 120, 100, {},
		 100, 121, {}, {}, false, 100},
		{"no transaction has an id: xmin is xmax", 120, 0, {}, 121, 121, {}, {}, false, 121},
		{"others listed, whatever their database; an older xmin lowers only the horizon", 120, 105,
		 {{1, 100, 95}, {2, 110, 0, 0, kOtherDb}},
		 100, 121, {100, 110}, {}, false, 95},
		{"lazy vacuum neither listed nor holding anything back", 120, 0,
		 {{1, 90, 80, PROC_IN_VACUUM}, {2, 100, 0}},
		 100, 121, {100}, {}, false, 100},
		{"autovacuum and analyze are listed", 120, 0,
		 {{1, 90, 0, PROC_IS_AUTOVACUUM | PROC_IN_ANALYZE}}, 90, 121, {90}, {}, false, 90},
		{"ids from xmax on count as running without being listed", 120, 0, {{1, 130, 0}},
		 121, 121, {}, {}, false, 121},
		{"xmax after the id counter wraps is 3", kLastXid, 0, {{1, kLastXid - 15, 0}},
		 kLastXid - 15, 3, {kLastXid - 15}, {}, false, kLastXid - 15},
		{"cached subtransaction ids are copied in cache order", 120, 0, {{1, 100, 0, 0, kDb, 1, 3}},
		 100, 121, {100}, {101, 102, 103}, false, 100},
		{"over 64 subtransactions: overflowed, none copied", 200, 0,
		 {{1, 100, 0, 0, kDb, 1, 64, true}, {2, 170, 0, 0, kDb, 1, 2}},
		 100, 201, {100, 170}, {}, true, 100},
	};

	for (const SnapshotCase &c : cases)
	{
		SCOPED_TRACE(c.desc);
		SetLatestCompleted(c.latest_completed);
		MyVqXact->xid = c.own_xid;
		Add(c.others);

		Snapshot s = GetSnapshotData(&snap_);

		EXPECT_EQ(s, &snap_);
		EXPECT_EQ(s->xmin, c.xmin);
		EXPECT_EQ(s->xmax, c.xmax);
		EXPECT_EQ(Ids(s->xip, static_cast<int>(s->xcnt)), c.xip);
		EXPECT_EQ(Ids(s->sxp, s->sxcnt), c.sxp);
		EXPECT_EQ(s->subxids_overflowed, c.overflowed);
		EXPECT_EQ(RecentGlobalXmin, c.global_xmin);
		EXPECT_EQ(RecentXmin, c.xmin);
		/* The transaction's first snapshot: its xmin is published. */
		EXPECT_EQ(MyVqXact->xmin.load(), c.xmin);
		EXPECT_EQ(TransactionXmin, c.xmin);
		EXPECT_FALSE(s->taken_in_recovery);
		EXPECT_FALSE(s->is_copy);
		EXPECT_EQ(s->active_refs, 0u);
		EXPECT_EQ(s->registered_refs, 0u);
		// The cases reuse record indexes, and the next one must again be a first snapshot, so both
		// the fakes and the published xmin have to go.
		Clear();
	}
}

// Separates the xmin of a snapshot, which moves on as others finish, from the xmin published for
// the transaction, which stays at the first snapshot's value until the transaction ends.
TEST_F(ProcArrayTest, TheFirstSnapshotFixesThePublishedXminAndOthersSeeIt)
{
	Start();
	SetLatestCompleted(120);
	VQPROC	   *other = Add({1, 100, 0});

	EXPECT_EQ(GetSnapshotData(&snap_)->xmin, 100u);
	// 100 is older than the latest completed id 120, so ending it must not pull that counter back.
	ProcArrayEndTransaction(other, 100);
	EXPECT_EQ(ShmemVariableCache->latestCompletedXid, 120u) << "never moved back";

	/* A later snapshot no longer waits for 100, but the transaction still holds its first xmin. */
	Snapshot s = GetSnapshotData(&snap_);

	// With no id running, xmin equals xmax, 121. The horizon is the smaller of that and this
	// process's published 100.
	EXPECT_EQ(s->xmin, 121u);
	EXPECT_EQ(s->xcnt, 0u);
	EXPECT_EQ(RecentXmin, 121u);
	EXPECT_EQ(TransactionXmin, 100u);
	EXPECT_EQ(MyVqXact->xmin.load(), 100u);
	EXPECT_EQ(RecentGlobalXmin, 100u) << "our own published xmin holds the horizon";
	EXPECT_EQ(GetOldestXmin(false, true), 100u);

	/* Ending a transaction with an id moves the latest completed id forward. */
	VQPROC	   *later = Add({2, 130, 0});

	ProcArrayEndTransaction(later, 130);
	EXPECT_EQ(ShmemVariableCache->latestCompletedXid, 130u);
	EXPECT_EQ(GetSnapshotData(&snap_)->xmax, 131u);
}

/* ---- Horizons ---- */

TEST_F(ProcArrayTest, OldestXminByDatabaseAndVacuum)
{
	// The horizon starts one past the latest completed id, here 121, and drops to the smallest id
	// or xmin among the records that count. Record 4 holds it at 60 unless vacuums are ignored.
	// After that the xmin 70 of record 3 decides, even when a single database is asked for,
	// because that record belongs to none.
	Start();
	SetLatestCompleted(120);
	Add({{1, 0, 90},
		 {2, 80, 0, 0, kOtherDb},
		 {3, 0, 70, 0, InvalidOid},
		 {4, 60, 0, PROC_IN_VACUUM}});

	const struct
	{
		bool		all_databases;
		bool		ignore_vacuum;
		TransactionId expected;
	}			cases[] = {
		{true, false, 60},
		{true, true, 70},
		/* A process attached to no database counts for every database. */
		{false, true, 70},
		{false, false, 60},
	};

	for (const auto &c : cases)
		EXPECT_EQ(GetOldestXmin(c.all_databases, c.ignore_vacuum), c.expected)
			<< "all_databases " << c.all_databases << " ignore_vacuum " << c.ignore_vacuum;

	Clear();
	EXPECT_EQ(GetOldestXmin(true, false), 121u) << "nothing running: one past the latest completed";
}

TEST_F(ProcArrayTest, DeferredCleanupNeverLandsOnASpecialId)
{
	Start();
	SetLatestCompleted(120);
	Add({1, 0, 100});

	/*
	 * The horizon steps back modulo 2^32; only a result on 0, 1 or 2 is
	 * raised to 3.  An age beyond the horizon's distance from 3 wraps to an
	 * old id, which precedes the horizon as every older id does.
	 */
	const struct
	{
		int			age;
		// The horizon is 100 before the age is taken off. 100 - 97 is 3 already, while 100 - 98 =
		// 2 and 100 - 100 = 0 are raised to 3. 100 - 200 wraps to 2^32 - 100 = 4294967196.
		TransactionId expected;
	}			cases[] = {
		{0, 100}, {20, 80}, {97, 3}, {98, 3}, {100, 3}, {200, 4294967196u},
	};

	for (const auto &c : cases)
	{
		vacuum_defer_cleanup_age = c.age;
		EXPECT_EQ(GetOldestXmin(false, true), c.expected) << "age " << c.age;
		(void) GetSnapshotData(&snap_);
		EXPECT_EQ(RecentGlobalXmin, c.expected) << "age " << c.age;
		// The snapshot has just published an xmin for this process. Dropping it gives each age the
		// same start.
		MyVqXact->xmin = InvalidTransactionId;
	}
	// Ids are compared by signed 32-bit distance. 4294967196 lies 200 steps before 100, so it is
	// the older one although its number is larger.
	EXPECT_TRUE(TransactionIdPrecedes(4294967196u, 100));
}

/* ---- The in-progress test ---- */

TEST_F(ProcArrayTest, InProgressAsksTheArrayThenTheLogs)
{
	// Record 2 caches 101 and 102. Record 3 caches 111 and is marked overflowed, so for its other
	// subtransactions the answer depends on the parent map and the transaction log.
	Start();
	SetLatestCompleted(200);
	Add({{1, 40, 0},
		 {2, 100, 0, 0, kDb, 1, 2},
		 {3, 110, 0, 0, kDb, 1, 1, true}});
	/* 110 ran out of cache: 112 and 113 are only in the subtransaction map; 113 aborted. */
	for (TransactionId sub : {112u, 113u})
		SubTransSetParent(sub, 110, false);
	TransactionId aborted = 113;

	TransactionIdAbortTree(aborted, 0, nullptr);
	// Record 1 does hold 40 in the array, yet 40 precedes this value, so the test can answer false
	// without looking there. The ids from 95 on are past it and need the full search.
	RecentXmin = 50;
	TransactionXmin = 50;

	// Three ids show the overflow path. 112 is in no cache, but its parent 110 is running, so it
	// runs too. 113 has the same parent but is logged as aborted. 114 has no parent recorded and
	// so cannot be tied to 110.
	const struct
	{
		TransactionId xid;
		bool		expected;
		const char *why;
	}			cases[] = {
		{40, false, "older than this process's latest snapshot: finished for it"},
		{95, false, "neither running nor in any cache (a crashed transaction)"},
		{100, true, "a running top-level id"},
		{102, true, "a cached subtransaction id"},
		{111, true, "cached before the cache overflowed"},
		{112, true, "not cached, but its top-level transaction runs and overflowed"},
		{113, false, "an aborted subtransaction of a running transaction"},
		{114, false, "no parent: it is not a subtransaction of the overflowed one"},
		{150, false, "below the latest completed id and in no record"},
		{201, true, "after the latest completed id"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(TransactionIdIsInProgress(c.xid), c.expected) << c.xid << ": " << c.why;

	/* Active means a live process runs it as its top-level id. */
	EXPECT_TRUE(TransactionIdIsActive(100));
	EXPECT_FALSE(TransactionIdIsActive(102)) << "a subtransaction id";
	Add({5, 120, 0, 0, kDb, 0});
	EXPECT_TRUE(TransactionIdIsInProgress(120)) << "a prepared transaction runs";
	EXPECT_FALSE(TransactionIdIsActive(120)) << "but has no process";
	// This is the smallest top-level id in the array. The cutoff in RecentXmin plays no part, so
	// 40 counts here although the in-progress test called it finished.
	EXPECT_EQ(GetOldestActiveTransactionId(), 40u);
	Clear();
	EXPECT_EQ(GetOldestActiveTransactionId(), ShmemVariableCache->nextXid) << "none runs";
}

/* ---- Ending transactions and the subtransaction cache ---- */

TEST_F(ProcArrayTest, EndingAndClearingATransaction)
{
	Start();
	SetLatestCompleted(100);

	// The first flag describes the process and outlives its transactions. The other three describe
	// one transaction's work and must go when it ends.
	const uint8 flags = PROC_IS_AUTOVACUUM | PROC_IN_VACUUM | PROC_IN_ANALYZE | PROC_VACUUM_FOR_WRAPAROUND;

	/* With an id: everything published goes, the latest completed id advances. */
	VQPROC	   *proc = Add({1, 110, 105, flags, kDb, 1, 3, true, kRole, 7});
	VqXact	   *vqxact = &ProcGlobal->allVqXact[proc->procIndex];

	// Add() turns both of these off, so they are set by hand to show that ending the transaction
	// clears them.
	vqxact->delayChkpt = true;
	proc->recoveryConflictPending = true;
	// 113 is the last of the transaction's ids, 110 with the subtransactions 111 to 113. Passing
	// it makes the whole family count as completed, not just the top-level id.
	ProcArrayEndTransaction(proc, 113);
	EXPECT_EQ(vqxact->xid.load(), 0u);
	EXPECT_EQ(vqxact->xmin.load(), 0u);
	EXPECT_EQ(proc->lxid, 0u);
	EXPECT_EQ(vqxact->vacuumFlags.load(), PROC_IS_AUTOVACUUM) << "only the vacuum state is cleared";
	EXPECT_FALSE(vqxact->delayChkpt.load());
	EXPECT_FALSE(proc->recoveryConflictPending.load());
	EXPECT_EQ(vqxact->nxids.load(), 0);
	EXPECT_FALSE(vqxact->overflowed.load());
	EXPECT_EQ(ShmemVariableCache->latestCompletedXid, 113u);

	/* Without an id: the latest completed id stays. */
	vqxact->xmin = 112;
	vqxact->vacuumFlags = flags;
	proc->lxid = 8;
	ProcArrayEndTransaction(proc, InvalidTransactionId);
	EXPECT_EQ(vqxact->xmin.load(), 0u);
	EXPECT_EQ(proc->lxid, 0u);
	EXPECT_EQ(vqxact->vacuumFlags.load(), PROC_IS_AUTOVACUUM);
	EXPECT_EQ(ShmemVariableCache->latestCompletedXid, 113u);

	/* Handed to a prepared transaction's record: cleared, the latest completed id stays. */
	vqxact->xid = 120;
	vqxact->nxids = 2;
	vqxact->overflowed = true;
	// The transaction lives on under another record, so 120 must not count as completed: the
	// latest completed id stays at 113 although 120 is newer.
	ProcArrayClearTransaction(proc);
	EXPECT_EQ(vqxact->xid.load(), 0u);
	EXPECT_EQ(vqxact->nxids.load(), 0);
	EXPECT_FALSE(vqxact->overflowed.load());
	EXPECT_EQ(ShmemVariableCache->latestCompletedXid, 113u);
}

// Works on this process's own record, since XidCacheRemoveRunningXids() edits the cache in MyProc.
// The last argument is the newest id of the aborted family and moves the latest completed id
// forward.
TEST_F(ProcArrayTest, AbortedSubtransactionsLeaveTheCache)
{
	Start();
	SetLatestCompleted(100);
	MyVqXact->xid = 110;
	for (TransactionId sub : {111u, 112u, 113u, 114u})
		MyProc->subxids.xids[sub - 111] = sub;
	MyVqXact->nxids = 4;

	ReportRecorder log;
	const TransactionId children[] = {113, 114};

	/* 112 aborts with its children 113 and 114. */
	XidCacheRemoveRunningXids(112, 2, children, 114);
	// 112, 113 and 114 leave the four cached ids, and the count drops with them, so 111 is all
	// that a scan can still read.
	EXPECT_EQ(Ids(MyProc->subxids.xids, MyVqXact->nxids), (std::vector<TransactionId>{111}));
	EXPECT_EQ(ShmemVariableCache->latestCompletedXid, 114u);
	EXPECT_TRUE(log.messages_at(WARNING).empty());

	/* An id the cache never had: warned about unless the cache overflowed. */
	XidCacheRemoveRunningXids(115, 0, nullptr, 115);
	EXPECT_EQ(log.messages_at(WARNING), (std::vector<std::string>{"did not find subXID 115 in MyProc"}));
	// Once the cache has overflowed, an id missing from it is to be expected, so 116 adds no
	// warning. The latest completed id still moves, to 116.
	MyVqXact->overflowed = true;
	XidCacheRemoveRunningXids(116, 0, nullptr, 116);
	EXPECT_EQ(log.messages_at(WARNING).size(), 1u);
	EXPECT_EQ(Ids(MyProc->subxids.xids, MyVqXact->nxids), (std::vector<TransactionId>{111}));
	EXPECT_EQ(ShmemVariableCache->latestCompletedXid, 116u);
	Clear();
}

// Removing a record that was not entered must leave the array as it was and report the fact at LOG
// level instead of raising an error.
TEST_F(ProcArrayTest, RemovingARecordThatIsNotThere)
{
	Start();

	ReportRecorder log;
	VQPROC	   *stray = &ProcGlobal->allProcs[2];

	ProcArrayRemove(stray, InvalidTransactionId);
	std::vector<std::string> lines = log.messages_at(LOG);

	// The checks below read lines[0], so the test has to stop here if nothing was logged.
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].rfind("failed to find proc ", 0), 0u) << lines[0];
	EXPECT_NE(lines[0].find(" in ProcArray"), std::string::npos) << lines[0];
	EXPECT_EQ(CountDBBackends(kDb), 1) << "this process is still in the array";
}

/* ---- The running-transactions summary and imported snapshots ---- */

TEST_F(ProcArrayTest, RunningTransactionsInArrayOrder)
{
	Start();
	SetLatestCompleted(130);
	/* Added out of order; the array keeps record order, so the summary lists 2, 4, 5. */
	Add({{5, 120, 0, 0, kDb, 1, 1}, {2, 100, 0, 0, kDb, 1, 2}, {4, 110, 0}});

	// The call returns with XidCounterLWLock still held, and the caller has to release it. Each
	// call in this test is therefore followed by a release before the next one.
	RunningTransactions running = GetRunningTransactionData();

	EXPECT_TRUE(LWLockHeldByMe(XidCounterLWLock)) << "held until the caller has logged it";
	EXPECT_FALSE(LWLockHeldByMe(ProcArrayLWLock));
	LWLockRelease(XidCounterLWLock);
	EXPECT_EQ(running->xcnt, 3);
	EXPECT_EQ(running->subxcnt, 3);
	EXPECT_FALSE(running->subxid_overflow);
	// One array holds both kinds of id, with all top-level ids before any subtransaction id. The
	// subtransactions of 100 follow 120 instead of standing next to their parent.
	EXPECT_EQ(Ids(running->xids, running->xcnt + running->subxcnt),
			  (std::vector<TransactionId>{100, 110, 120, 101, 102, 121}));
	EXPECT_EQ(running->oldestRunningXid, 100u);
	EXPECT_EQ(running->latestCompletedXid, 130u);
	EXPECT_EQ(running->nextXid, ShmemVariableCache->nextXid);

	/* One overflowed cache: top-level ids only. */
	ProcGlobal->allVqXact[4].overflowed = true;
	running = GetRunningTransactionData();
	LWLockRelease(XidCounterLWLock);
	// Record 4 had no cached ids of its own, yet its mark drops the subtransaction ids of every
	// record, since a partial list could not be told from a complete one.
	EXPECT_TRUE(running->subxid_overflow);
	EXPECT_EQ(running->subxcnt, 0);
	EXPECT_EQ(Ids(running->xids, running->xcnt), (std::vector<TransactionId>{100, 110, 120}));
	Clear();

	running = GetRunningTransactionData();
	LWLockRelease(XidCounterLWLock);
	EXPECT_EQ(running->xcnt, 0);
	EXPECT_EQ(running->oldestRunningXid, ShmemVariableCache->nextXid) << "none runs";
}

// An imported xmin may be installed when a running transaction in this database already holds back
// cleanup at least that far. Otherwise row versions that the snapshot needs might be gone.
TEST_F(ProcArrayTest, AnImportedXminNeedsItsSourceStillRunning)
{
	Start();
	SetLatestCompleted(200);
	Add({{1, 100, 90}, {2, 110, 95, 0, kOtherDb}, {3, 120, 0}, {4, 130, 99, PROC_IN_VACUUM}});

	// The refused rows are chosen so that one condition decides. 110 publishes 95, which would do
	// for 95, but is in another database; 130 publishes 99, old enough for 105, but is a vacuum.
	// For source 100 the published 90 is newer than 85, which fails, and older than 92, which
	// passes.
	const struct
	{
		TransactionId xmin;
		TransactionId source;
		bool		expected;
		const char *why;
	}			cases[] = {
		{2, 1, false, "the source must be a normal id"},
		{95, 105, false, "no such transaction runs"},
		{95, 110, false, "the source is in another database"},
		{95, 120, false, "the source publishes no xmin"},
		{105, 130, false, "the source runs a lazy vacuum"},
		{85, 100, false, "the source's xmin is newer than the imported one"},
		{92, 100, true, "the source holds row versions back to 90"},
	};

	for (const auto &c : cases)
	{
		// A successful install leaves both values set, and a refusal is recognised by both staying
		// 0, so each row has to start from 0.
		MyVqXact->xmin = InvalidTransactionId;
		TransactionXmin = InvalidTransactionId;
		EXPECT_EQ(ProcArrayInstallImportedXmin(c.xmin, c.source), c.expected) << c.why;
		EXPECT_EQ(MyVqXact->xmin.load(), c.expected ? c.xmin : 0u) << c.why;
		EXPECT_EQ(TransactionXmin, c.expected ? c.xmin : 0u) << c.why;
	}
	Clear();
}

/* ---- Virtual transactions and backends ---- */

TEST_F(ProcArrayTest, VirtualTransactionLists)
{
	Start();
	// Gives this process a valid virtual id and an xmin, so its absence from
	// GetCurrentVirtualXIDs() and its presence as 9 among the conflicts come from the functions'
	// own rules.
	MyProc->backendId = 9;
	MyProc->lxid = 90;
	MyVqXact->xmin = 100;
	Add({{1, 0, 95},
		 {2, 0, 105, 0, kOtherDb},
		 {3, 0, 0},
		 {4, 0, 90, PROC_IN_VACUUM},
		 {5, 0, 80, 0, kDb, 0},			/* a prepared transaction */
		 {6, 0, 85, 0, kDb, 1, 0, false, kRole, 0}});	/* no local id: no valid virtual id */

	auto ids = [](const VirtualTransactionId *vxids, int n) {
		std::vector<BackendId> out;

		for (int i = 0; i < n; i++)
		{
			EXPECT_TRUE(VirtualTransactionIdIsValid(vxids[i]));
			out.push_back(vxids[i].backendId);
		}
		return out;
	};
	// This list carries no count: it ends with an entry that has an invalid backend id and local
	// id 0, so the entries are counted up to there.
	auto conflicting = [&](TransactionId limit, Oid db) {
		const VirtualTransactionId *vxids = GetConflictingVirtualXIDs(limit, db);
		int			n = 0;

		while (VirtualTransactionIdIsValid(vxids[n]))
			n++;
		EXPECT_EQ(vxids[n].backendId, InvalidBackendId);
		EXPECT_EQ(vxids[n].localTransactionId, 0u);
		return ids(vxids, n);
	};

	/* Processes of this database other than this one, by the filters; backend id = index + 1. */
	const struct
	{
		// A limit of 0 sets no bound. In the last row, limit 95 keeps the xmins 95, 90 and 80 of
		// records 1, 4 and 5, seen as backends 2, 5 and 6, and drops record 2 with 105. Record 6
		// has xmin 85 but no local id, so it is left out as well.
		TransactionId limit;
		bool		exclude_xmin0;
		bool		all_databases;
		int			exclude_flags;
		std::vector<BackendId> expected;
	}			current[] = {
		{0, false, false, 0, {2, 4, 5, 6}},
		{0, true, false, 0, {2, 5, 6}},
		{0, false, true, 0, {2, 3, 4, 5, 6}},
		{0, false, false, PROC_IN_VACUUM, {2, 4, 6}},
		{95, true, true, 0, {2, 5, 6}},
	};

	for (const auto &c : current)
	{
		int			n = 0;
		VirtualTransactionId *vxids = GetCurrentVirtualXIDs(c.limit, c.exclude_xmin0, c.all_databases,
															c.exclude_flags, &n);

		EXPECT_EQ(ids(vxids, n), c.expected) << "limit " << c.limit << " exclude_xmin0 "
			<< c.exclude_xmin0 << " all_databases " << c.all_databases;
		pfree(vxids);
	}

	/* Recovery conflicts: live processes only, this one included. */
	EXPECT_EQ(conflicting(InvalidTransactionId, kDb), (std::vector<BackendId>{2, 4, 5, 9}));
	EXPECT_EQ(conflicting(InvalidTransactionId, InvalidOid), (std::vector<BackendId>{2, 3, 4, 5, 9}));
	// Record 1 with 95 and record 4 with 90 remain. This process has xmin 100, past the limit, and
	// record 3 publishes none, so it conflicts when there is no limit but not under this one.
	EXPECT_EQ(conflicting(95, kDb), (std::vector<BackendId>{2, 5})) << "an xmin up to the limit";
	EXPECT_EQ(conflicting(95, InvalidOid), (std::vector<BackendId>{2, 5}));

	/* Checkpoint delays. */
	int			n = 0;
	VirtualTransactionId *delaying = GetVirtualXIDsDelayingChkpt(&n);

	EXPECT_EQ(n, 0);
	pfree(delaying);
	ProcGlobal->allVqXact[3].delayChkpt = true;
	ProcGlobal->allVqXact[6].delayChkpt = true;	/* no valid virtual id: not listed */
	delaying = GetVirtualXIDsDelayingChkpt(&n);
	EXPECT_EQ(ids(delaying, n), (std::vector<BackendId>{4}));
	// Takes the list gathered earlier and asks whether one of those same transactions still delays
	// a checkpoint. Record 6 is not in the list, so its flag does not keep the later answer true.
	EXPECT_TRUE(HaveVirtualXIDsDelayingChkpt(delaying, n));
	ProcGlobal->allVqXact[3].delayChkpt = false;
	EXPECT_FALSE(HaveVirtualXIDsDelayingChkpt(delaying, n)) << "its delay is over";
	pfree(delaying);

	/* An ended virtual transaction: nobody is marked or signalled. */
	VQPROC	   *target = &ProcGlobal->allProcs[3];

	// Backend 4 is record 3, whose local id is 1. Asking for local id 2 matches nothing, so the
	// call returns 0 in place of a pid.
	EXPECT_EQ(CancelVirtualTransaction({4, 2}, PROCSIG_RECOVERY_CONFLICT_SNAPSHOT), 0);
	EXPECT_FALSE(target->recoveryConflictPending.load());
	Clear();
}

// Checks lookups and counts over a mix of live sessions, another database, a second role and a
// prepared transaction, whose pid of 0 keeps it out of all the counts of processes.
TEST_F(ProcArrayTest, BackendsByPidXidDatabaseAndRole)
{
	Start();
	EXPECT_TRUE(MinimumActiveBackends(0)) << "even with no other process";
	EXPECT_FALSE(MinimumActiveBackends(1));
	Add({{1, 100, 0},
		 {2, 110, 0, 0, kOtherDb, 1, 0, false, 20},
		 {3, 0, 0, 0, kDb, 1, 0, false, 20},
		 {4, 120, 0, 0, kDb, 0}});		/* a prepared transaction */
	const int32 pid1 = 700001;

	EXPECT_EQ(BackendPidGetProc(pid1), &ProcGlobal->allProcs[1]);
	EXPECT_EQ(BackendPidGetProc(MyProcPid), MyProc);
	EXPECT_EQ(BackendPidGetProc(0), nullptr) << "a prepared transaction's record is no process";
	EXPECT_TRUE(IsBackendPid(pid1));
	EXPECT_FALSE(IsBackendPid(123456));
	EXPECT_EQ(BackendXidGetPid(110), 700002);
	EXPECT_EQ(BackendXidGetPid(120), 0) << "prepared";
	EXPECT_EQ(BackendXidGetPid(InvalidTransactionId), 0);
	EXPECT_EQ(BackendXidGetPid(130), 0);

	EXPECT_EQ(CountDBBackends(kDb), 3) << "this process, 1 and 3; not the prepared one";
	EXPECT_EQ(CountDBBackends(kOtherDb), 1);
	EXPECT_EQ(CountDBBackends(InvalidOid), 4);
	EXPECT_EQ(CountUserBackends(kRole), 2);
	EXPECT_EQ(CountUserBackends(20), 2);

	/* Processes other than this one with an id, a pid and no lock wait. */
	EXPECT_TRUE(MinimumActiveBackends(0));
	// Records 1 and 2 make two. Record 3 has no transaction id and record 4 has no process.
	EXPECT_TRUE(MinimumActiveBackends(2));
	EXPECT_FALSE(MinimumActiveBackends(3));
	MyVqXact->xid = 140;
	EXPECT_FALSE(MinimumActiveBackends(3)) << "this process does not count";
	// Any non-null pointer marks the record as waiting. This address is no real LOCK and must not
	// be followed, so it is taken out again straight after the check.
	ProcGlobal->allProcs[1].waitLock = reinterpret_cast<LOCK *>(&ProcGlobal->allProcs[1]);
	EXPECT_FALSE(MinimumActiveBackends(2)) << "a waiting process does not count";
	ProcGlobal->allProcs[1].waitLock = nullptr;

	/* A database's processes are marked; prepared records have nobody to signal. */
	VQPROC	   *prepared = &ProcGlobal->allProcs[4];

	Clear();
	Add({{4, 120, 0, 0, kOtherDb, 0}, {5, 125, 0, 0, kDb, 0}});
	CancelDBBackends(kOtherDb, PROCSIG_RECOVERY_CONFLICT_DATABASE, true);
	EXPECT_TRUE(prepared->recoveryConflictPending.load());
	EXPECT_FALSE(ProcGlobal->allProcs[5].recoveryConflictPending.load()) << "another database";
	EXPECT_FALSE(MyProc->recoveryConflictPending.load());
	// The third argument is the value the mark is set to, so the same call with false takes the
	// mark off again.
	CancelDBBackends(kOtherDb, PROCSIG_RECOVERY_CONFLICT_DATABASE, false);
	EXPECT_FALSE(prepared->recoveryConflictPending.load());
	Clear();
}

/* ---- Real processes ---- */

/*
 * argv: number of subtransactions.  Runs a transaction with that many
 * subtransactions, then ends it when released.
 */
VQ_MULTIPROC_ROLE(run_transaction)
{
	// The subtransactions get consecutive ids as long as no other process draws one in the
	// meantime. The test relies on that when it takes top plus nsub as the last id.
	const int	nsub = atoi(argv[1]);
	TransactionId top = GetNewTransactionId(false);
	TransactionId latest = top;

	for (int i = 0; i < nsub; i++)
	{
		latest = GetNewTransactionId(true);
		SubTransSetParent(latest, top, false);
	}
	board()->top = top;
	board()->pid[0] = MyProcPid;
	// Raised after top and pid are stored, so the test cannot read them too early.
	board()->ready++;
	CHILD_CHECK(wait_for(board()->release, 1));
	ProcArrayEndTransaction(MyProc, latest);
	board()->ended++;
	// Stays alive after its transaction has ended, so the test looks at a record that is still in
	// the array but runs nothing, not at one that was removed.
	CHILD_CHECK(wait_for(board()->release, 2));
	return 0;
}

// Repeats the snapshot checks against ids that a real process published, once with the
// subtransactions fitting in its cache and once with one more than fits.
TEST_F(ProcArrayTest, AnotherProcessesTransactionInSnapshots)
{
	Start();

	const struct
	{
		int			nsub;
		int			sxcnt;
		bool		overflowed;
	}			cases[] = {
		{3, 3, false},
		{VQPROC_MAX_CACHED_SUBXIDS + 1, 0, true},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.nsub);
		// Without this the second round would find ready at 1 and release at 2 from the first, and
		// neither process would wait for the other.
		memset(static_cast<void *>(board()), 0, sizeof(Board));
		StartRole("run_transaction", {std::to_string(c.nsub)});
		ASSERT_TRUE(wait_for(board()->ready, 1));

		const TransactionId top = board()->top;
		const TransactionId last = top + c.nsub;

		/* A later transaction completes: the child's ids fall below xmax. */
		ProcArrayEndTransaction(MyProc, GetNewTransactionId(false));

		Snapshot s = GetSnapshotData(&snap_);

		EXPECT_EQ(Ids(s->xip, static_cast<int>(s->xcnt)), (std::vector<TransactionId>{top}));
		EXPECT_EQ(s->sxcnt, c.sxcnt);
		EXPECT_EQ(s->subxids_overflowed, c.overflowed);
		if (c.sxcnt > 0)
		{
			// The cache keeps the order of assignment, so the last copied id is the newest
			// subtransaction.
			EXPECT_EQ(s->sxp[c.sxcnt - 1], last);
		}
		EXPECT_TRUE(TransactionIdIsInProgress(last)) << "cached, or found through the map";
		EXPECT_TRUE(TransactionIdIsActive(top));
		EXPECT_EQ(BackendXidGetPid(top), board()->pid[0].load());

		board()->release = 1;
		ASSERT_TRUE(wait_for(board()->ended, 1));
		MyVqXact->xmin = InvalidTransactionId;
		s = GetSnapshotData(&snap_);
		EXPECT_EQ(s->xcnt, 0u);
		EXPECT_EQ(s->sxcnt, 0);
		EXPECT_FALSE(s->subxids_overflowed);
		EXPECT_FALSE(TransactionIdIsActive(top));
		RecentXmin = top;	/* as if an older snapshot: the array must answer */
		EXPECT_FALSE(TransactionIdIsInProgress(last)) << "ended without a commit: not running";

		board()->release = 2;
		for (const RoleResult &r : WaitAll())
			EXPECT_EQ(r.exit_code, 0);
		MyVqXact->xmin = InvalidTransactionId;
	}
}

/* Adds records to the array until it is full; the FATAL goes to the board. */
VQ_MULTIPROC_ROLE(fill_array)
{
	// FATAL ends this process, so the error has to be copied to shared memory while it is being
	// reported. Other levels are ignored.
	emit_log_hook = [](ErrorData *edata) {
		if (edata->elevel != FATAL)
			return;
		board()->fatal_code = edata->sqlerrcode;
		strlcpy(board()->fatal_message, edata->message, sizeof board()->fatal_message);
	};
	const int	total = static_cast<int>(ProcGlobal->allProcCount);

	for (int i = 0; i < total; i++)
	{
		// This process entered its own record when it started, so that one must not be added a
		// second time.
		if (i == MyProc->procIndex)
			continue;
		ProcArrayAdd(&ProcGlobal->allProcs[i]);
		// Comes after the add, so the refused record is not counted.
		board()->added++;
	}
	return 0;
}

// Uses StartSharedMemory() instead of Start(), so the test process takes no place in the array and
// the child's own entry is the one to subtract from the capacity.
TEST_F(ProcArrayTest, AFullArrayRefusesTheNextProcess)
{
	StartSharedMemory();
	StartRole("fill_array");

	std::vector<RoleResult> results = WaitAll();

	EXPECT_EQ(results[0].exit_code, 1) << "FATAL";
	EXPECT_EQ(board()->fatal_code.load(), ERRCODE_TOO_MANY_CONNECTIONS);
	EXPECT_STREQ(board()->fatal_message, "sorry, too many clients already");
	/* MaxBackends + max_prepared_transactions entries; the child held one. */
	EXPECT_EQ(board()->added.load(), MaxBackends + max_prepared_xacts - 1);
}

/* argv: board index, backend id, database.  Waits for a recovery-conflict signal. */
VQ_MULTIPROC_ROLE(await_conflict)
{
	const int	me = atoi(argv[1]);
	const BackendId backend = atoi(argv[2]);

	// The backend id, signal slot, local id and database must all be in place before ready is
	// raised, because the test looks this process up by them and signals it at once.
	MyProc->backendId = backend;
	ProcSignalInit(backend);
	MyProc->lxid = 7;
	MyProc->databaseId = static_cast<Oid>(atol(argv[3]));
	board()->pid[me] = MyProcPid;
	board()->ready++;
	CHILD_CHECK(poll_until([] { return ConflictReasonInForce != 0; }, 5000));
	board()->conflict_reason[me] = ConflictReasonInForce;
	board()->conflict_flag[me] = MyProc->recoveryConflictPending.load();
	return 0;
}

// One role waits in each database, so each of the two calls should reach exactly one of them. The
// reason each role stores shows which call reached it.
TEST_F(ProcArrayTest, CancellingAVirtualTransactionOrADatabase)
{
	Start();
	StartRole("await_conflict", {"0", "1", std::to_string(kDb)});
	StartRole("await_conflict", {"1", "2", std::to_string(kOtherDb)});
	ASSERT_TRUE(wait_for(board()->ready, 2));

	const VirtualTransactionId *vxids = GetConflictingVirtualXIDs(InvalidTransactionId, kDb);

	ASSERT_TRUE(VirtualTransactionIdIsValid(vxids[0]));
	EXPECT_EQ(vxids[0].backendId, 1);
	EXPECT_EQ(vxids[0].localTransactionId, 7u);
	EXPECT_FALSE(VirtualTransactionIdIsValid(vxids[1])) << "this process has no virtual id";

	// The local id is compared as well as the backend id. Otherwise a late request could cancel
	// the backend's next transaction, which has nothing to do with the conflict.
	EXPECT_EQ(CancelVirtualTransaction({1, 8}, PROCSIG_RECOVERY_CONFLICT_SNAPSHOT), 0)
		<< "a later virtual transaction of the same backend";
	EXPECT_EQ(CancelVirtualTransaction({1, 7}, PROCSIG_RECOVERY_CONFLICT_SNAPSHOT),
			  board()->pid[0].load());
	CancelDBBackends(kOtherDb, PROCSIG_RECOVERY_CONFLICT_DATABASE, true);

	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0);
	EXPECT_EQ(board()->conflict_reason[0].load(), PROCSIG_RECOVERY_CONFLICT_SNAPSHOT);
	EXPECT_EQ(board()->conflict_reason[1].load(), PROCSIG_RECOVERY_CONFLICT_DATABASE);
	EXPECT_EQ(board()->conflict_flag[0].load(), 1);
	EXPECT_EQ(board()->conflict_flag[1].load(), 1);
	EXPECT_FALSE(MyProc->recoveryConflictPending.load());
}

/* argv: database.  Stays connected to it until released. */
VQ_MULTIPROC_ROLE(connect_to)
{
	MyProc->databaseId = static_cast<Oid>(atol(argv[1]));
	board()->ready++;
	// This limit is longer than the five seconds for which CountOtherDBBackends() keeps trying, so
	// the session does not leave while it is being counted.
	CHILD_CHECK(poll_until([] { return board()->release.load() != 0; }, 8000));
	return 0;
}

/* argv: database.  Works in it until terminated. */
VQ_MULTIPROC_AUTOVACUUM_ROLE(autovacuum_in)
{
	// The handler is installed before ready is raised, since the test may have this process
	// terminated right after that.
	wqsignal(SIGTERM, die);
	MyProc->databaseId = static_cast<Oid>(atol(argv[1]));
	board()->ready++;
	(void) poll_until([] {
		// The signal is acted on here, so the loop has to keep calling this. The condition stays
		// false, and a worker that is not terminated returns 0, which the test tells from the
		// expected exit code 1.
		InterruptCheck();
		return false;
	}, 5000);
	return 0;					/* never terminated */
}

long
elapsed_ms(std::chrono::steady_clock::time_point since)
{
	return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
		std::chrono::steady_clock::now() - since).count());
}

TEST_F(ProcArrayTest, OtherUsersOfADatabaseAreWaitedForAndAutovacuumGivesWay)
{
	Start();
	// Starting at -1 shows that the call stores both counts even when it finds nobody.
	int			backends = -1;
	int			prepared = -1;

	/* Nobody else: false at once. */
	EXPECT_FALSE(CountOtherDBBackends(kDb, &backends, &prepared));
	EXPECT_EQ(backends, 0);
	EXPECT_EQ(prepared, 0);

	/* An autovacuum worker is terminated, and then the database is free. */
	int			worker = StartRole("autovacuum_in", {std::to_string(kDb)});

	ASSERT_TRUE(wait_for(board()->ready, 1));
	// False means that nobody else is left: the call has the worker terminated and looks again
	// until it is gone.
	EXPECT_FALSE(CountOtherDBBackends(kDb, &backends, &prepared));
	EXPECT_EQ(WaitOne(worker).exit_code, 1) << "FATAL: terminated";
}

// An ordinary session is not terminated, so the call uses up all its attempts and then reports who
// is still there, counting sessions and prepared transactions separately.
TEST_F(ProcArrayTest, AConnectedSessionKeepsTheDatabaseBusyForFiveSeconds)
{
	Start();
	int			backends = -1;
	int			prepared = -1;

	StartRole("connect_to", {std::to_string(kDb)});
	Add({5, 120, 0, 0, kDb, 0});	/* a prepared transaction of the database */
	ASSERT_TRUE(wait_for(board()->ready, 1));

	const auto	start = std::chrono::steady_clock::now();

	EXPECT_TRUE(CountOtherDBBackends(kDb, &backends, &prepared));

	const long	ms = elapsed_ms(start);

	// 50 attempts at 100 ms come to about 5000 ms. The lower bound allows for a somewhat shorter
	// wait, and the upper one is scaled for slow machines.
	EXPECT_GE(ms, 4500) << "50 attempts 100 ms apart";
	EXPECT_LE(ms, vq_test_scaled_ms(6000));
	EXPECT_EQ(backends, 1);
	EXPECT_EQ(prepared, 1);
	// The session is let go after the call has returned, so it was connected during every attempt.
	board()->release = 1;
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0);
	Clear();
}

}								/* namespace */
