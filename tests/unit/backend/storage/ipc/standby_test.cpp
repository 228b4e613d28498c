/*
 * standby_test.cpp
 *	  Hot standby over a cluster made in the test, with hot_standby on: the
 *	  known-assigned id set and its packing, the standby state machine fed
 *	  running-transactions summaries, the held-locks and running-transactions
 *	  records byte for byte and their replay, the startup process's
 *	  recovery locks, and with real processes the conflict waits (the
 *	  doubling wait step, a limit already passed, the third attempt at a
 *	  recovery lock).
 */
#include "guc_test_support.h"
#include "vq_test_wal.h"

#include "access/clog.h"
#include "access/transam.h"
#include "access/xlog_recovery.h"
#include "storage/known_assigned.h"
#include "storage/lmgr.h"
#include "storage/procarray.h"
#include "storage/procsignal.h"
#include "storage/sinvaladt.h"
#include "storage/standby.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/timeout.h"
#include "utils/timestamp.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Both numbers are spelled out in decimal in the lost-lock message that the held-locks test
// expects, so a change here needs a change there.
constexpr Oid kDb = 16384;
constexpr Oid kRel = 40000;
// The highest 32-bit id. Ids 0, 1 and 2 are special, so the id that follows this one is 3.
constexpr TransactionId kLastXid = 0xFFFFFFFFu;

// Lives in memory shared by the test process and the role processes it starts. The roles report
// here because their own globals, such as ConflictReasonInForce, cannot be seen from the test.
struct Board
{
	// Raised by each role once its virtual transaction is in place. A test waits for it before it
	// starts a conflict, or there might be nobody to conflict with.
	std::atomic<int32> ready;
	std::atomic<int32> release;
	// Indexed by the slot given to the role; zero means not cancelled. Slot 1 is also what the
	// lock holder in slot 0 watches before it lets go.
	std::atomic<int32> conflict_reason[3];
	// Counts every call of record_step, also those past the 32 whose length is stored.
	std::atomic<int32> steps;
	std::atomic<int64> step_us[32];
	std::atomic<int32> waiter_pid;
};

Board *
board()
{
	// No constructor runs on the area, so the counters start at what it holds, and the tests count
	// on that being zero.
	return static_cast<Board *>(multiproc_shared_area());
}

// Saves the standby globals before a test changes them and restores them afterwards, so that one
// test's limits or sleep hook do not reach the next. SetUp does not make the cluster: each test
// calls Start() itself.
class HotStandbyTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		saved_hot_standby_ = EnableHotStandby;
		saved_archive_delay_ = max_standby_archive_delay;
		saved_receipt_ = XLogReceiptTime;
		saved_sleep_ = StandbyWaitSleep;
		// Switched on here so that it is already in force when Start() brings the cluster up.
		EnableHotStandby = true;
	}
	void TearDown() override
	{
		// Comes first, while the process entry and the lock manager are still there. A test that
		// stopped half way may have left recovery locks behind.
		StandbyReleaseAllLocks();
		standbyState = STANDBY_DISABLED;
		StandbyWaitSleep = saved_sleep_;
		XLogReceiptTime = saved_receipt_;
		max_standby_archive_delay = saved_archive_delay_;
		EnableHotStandby = saved_hot_standby_;
		MyDatabaseId = InvalidOid;
		WalTest::TearDown();
	}

	// The order matters: InitProcess provides the MyProc whose database is set below, and nextXid
	// can be read only after StartWal.
	void Start()
	{
		StartWal();
		InitProcess();
		InitProcessPhase2();
		MyDatabaseId = kDb;
		MyProc->databaseId = kDb;
		base_ = ShmemVariableCache->nextXid;
	}

	/* The set as its LOG display shows it. */
	static std::string Shown()
	{
		// Catches the report instead of letting it through. The last message is the display; an
		// empty string means that nothing was reported.
		ReportRecorder rec;

		KnownAssignedXidsDisplay(LOG);
		return rec.reports.empty() ? "" : rec.reports.back().message;
	}
	static void Remove(std::vector<TransactionId> ids)
	{
		// Removal may pack the set and so move entries, hence the exclusive lock. The ids are
		// passed as the group's members with no top-level id.
		LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);
		KnownAssignedXidsRemoveGroup(InvalidTransactionId, static_cast<int>(ids.size()), ids.data());
		LWLockRelease(ProcArrayLWLock);
	}
	static void Empty()
	{
		ExpireAllKnownAssignedTransactionIds();
	}
	/* Capacity of the set and the process count its packing is measured against. */
	static int Procs()
	{
		return MaxBackends + max_prepared_xacts;
	}

	TransactionId base_ = 0;

private:
	bool		saved_hot_standby_ = false;
	int			saved_archive_delay_ = 0;
	TimestampTz saved_receipt_ = 0;
	void		(*saved_sleep_)(long) = nullptr;
};

// Plain addition that does not step over 0, 1 and 2 as the set's own range addition does, so it
// suits only ranges that stay clear of the wrap.
std::vector<TransactionId>
range(TransactionId from, int n)
{
	std::vector<TransactionId> out;

	for (int i = 0; i < n; i++)
		out.push_back(from + i);
	return out;
}

/* ---- The set ---- */

TEST_F(HotStandbyTest, KnownAssignedSetAddsRemovesAndPacks)
{
	Start();
	const int	n = 4 * Procs();	/* the used range from which packing may happen */
	const std::string big = std::to_string(1000 + n - 1);

	/* Removing all but the first and last of `count` ids from 1000. */
	auto		ends_only = [](int count) {
		const std::vector<TransactionId> ids = range(1000, count);

		// Fills slots 0 to count - 1. Taking out the middle leaves two valid entries in a used
		// range of count slots, so count alone decides whether the removal packs.
		KnownAssignedXidsAdd(ids.front(), ids.back(), false);
		Remove(std::vector<TransactionId>(ids.begin() + 1, ids.end() - 1));
	};

	struct Case
	{
		const char *desc;
		std::function<void()> ops;
		std::string shown;		/* the whole display, or its start up to the entries */
	};
	const Case	cases[] = {
		{"a range across the wrap adds three ids, skipping 0, 1 and 2",
		 [] { KnownAssignedXidsAdd(kLastXid - 1, 3, false); },
		 "3 KnownAssignedXids (num=3 tail=0 head=3) [0]=4294967294 [1]=4294967295 [2]=3 "},
		{"removing the tail moves it to the next valid entry",
		 [] {
			 // 100 was in slot 0, so the tail goes to slot 1. 102 leaves a hole in slot 2, and
			 // head stays at 4 because nothing is packed.
			 KnownAssignedXidsAdd(100, 103, false);
			 Remove({100, 102});
		 },
		 "2 KnownAssignedXids (num=2 tail=1 head=4) [1]=101 [3]=103 "},
		{"removing the tail while every other entry is invalid resets tail and head",
		 [] {
			 // 100 is listed last so that no valid entry is left after it when the tail itself
			 // goes.
			 KnownAssignedXidsAdd(100, 102, false);
			 Remove({101, 102, 100});
		 },
		 "0 KnownAssignedXids (num=0 tail=0 head=0) "},
		{"an id that is not there is ignored",
		 [] {
			 KnownAssignedXidsAdd(100, 100, false);
			 Remove({99, 101});
		 },
		 "1 KnownAssignedXids (num=1 tail=0 head=1) [0]=100 "},
		{"a used range one short of four times the processes is not packed",
		 [&] { ends_only(n - 1); },
		 "2 KnownAssignedXids (num=2 tail=0 head=" + std::to_string(n - 1) + ") [0]=1000 [" +
			 std::to_string(n - 2) + "]=" + std::to_string(1000 + n - 2) + " "},
		{"at four times the processes and twice the valid entries it is packed",
		 [&] { ends_only(n); },
		 "2 KnownAssignedXids (num=2 tail=0 head=2) [0]=1000 [1]=" + big + " "},
		{"with more than half the entries valid it is not packed",
		 [&] {
			 // n - 1 of n slots stay valid. Twice that is more than n, so the hole in slot 1
			 // remains although the used range has reached the threshold.
			 KnownAssignedXidsAdd(1000, 1000 + n - 1, false);
			 Remove({1001});
		 },
		 std::to_string(n - 1) + " KnownAssignedXids (num=" + std::to_string(n - 1) + " tail=0 head=" +
			 std::to_string(n) + ") [0]=1000 [2]=1002 "},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		// The expected slot numbers count from 0, which holds only if each case starts with an
		// empty set.
		Empty();
		c.ops();

		const std::string shown = Shown();

		// Compares just as many characters as the case gives, since the last case would otherwise
		// have to list n - 1 entries.
		EXPECT_EQ(shown.substr(0, c.shown.size()), c.shown);
	}
	Empty();
}

TEST_F(HotStandbyTest, OutOfOrderAndOverfullAdditionsAreErrors)
{
	Start();
	// Exactly what the set holds: the range 1000 to 1000 + capacity - 1 fills it, and one id more
	// is refused.
	const int	capacity = 65 * Procs();

	KnownAssignedXidsAdd(100, 101, false);
	{
		ReportRecorder rec;
		// 101 is already the newest entry, so an equal id counts as out of order, not just a
		// smaller one.
		CaughtError e = catch_error([] { KnownAssignedXidsAdd(101, 101, false); });

		EXPECT_EQ(e.message, "out-of-order XID insertion in KnownAssignedXids");
		EXPECT_EQ(rec.messages_at(LOG),
				  std::vector<std::string>{"2 KnownAssignedXids (num=2 tail=0 head=2) [0]=100 [1]=101 "})
			<< "the set is shown before the error";
	}

	/* Full: a forced pack makes room only when something was removed. */
	Empty();
	KnownAssignedXidsAdd(1000, 1000 + capacity - 1, false);
	CaughtError full = catch_error([&] {
		KnownAssignedXidsAdd(1000 + capacity, 1000 + capacity, false);
	});

	EXPECT_EQ(full.message, "too many KnownAssignedXids");
	Remove({1000 + 5});
	// The same id goes in now that the slot of 1005 can be reclaimed. This also shows that the
	// refused attempt left nothing behind, as a second insertion would be out of order.
	EXPECT_FALSE(catch_error([&] { KnownAssignedXidsAdd(1000 + capacity, 1000 + capacity, false); }).raised);
	EXPECT_TRUE(KnownAssignedXidIsListed(1000 + capacity));
	EXPECT_FALSE(KnownAssignedXidIsListed(1000 + 5));
	EXPECT_EQ(KnownAssignedXidsOldest(), 1000u);
	Empty();
	EXPECT_EQ(KnownAssignedXidsOldest(), InvalidTransactionId);
}

TEST_F(HotStandbyTest, CollectStopsAtXmaxAndLowersXminByTheFirstId)
{
	Start();
	KnownAssignedXidsAdd(100, 105, false);
	Remove({100, 102});

	// The collecting function is not told the size of the array, so there must be room for every
	// id in the set.
	TransactionId ids[8];
	TransactionId xmin = 200;
	// 101, 103, 104 and 105 are left. The bound 104 is itself excluded, which leaves two ids, and
	// xmin drops from 200 to the first of them.
	const int	n = KnownAssignedXidsCollect(ids, &xmin, 104);

	EXPECT_EQ(std::vector<TransactionId>(ids, ids + n), (std::vector<TransactionId>{101, 103}));
	EXPECT_EQ(xmin, 101u);
	xmin = 50;
	// An invalid xmax means no upper bound, so all four remaining ids are returned.
	EXPECT_EQ(KnownAssignedXidsCollect(ids, &xmin, InvalidTransactionId), 4);
	EXPECT_EQ(xmin, 50u) << "an older xmin stays";

	/* Pruning removes what precedes the oldest running id. */
	ExpireOldKnownAssignedTransactionIds(104);
	// 104 keeps its slot 4: pruning moved the tail there, and a used range this short is not
	// packed.
	EXPECT_EQ(Shown(), "2 KnownAssignedXids (num=2 tail=4 head=6) [4]=104 [5]=105 ");
	Empty();
}

TEST_F(HotStandbyTest, InitRecoverySkipsTheSpecialIdsBackwards)
{
	Start();
	// One before 3 is 2, a special id, so the step back goes on over 1 and 0 to 4294967295. From
	// 1000 a single step to 999 is enough.
	ProcArrayInitRecovery(3);
	EXPECT_EQ(KnownAssignedLatestObservedXid(), kLastXid);
	ProcArrayInitRecovery(1000);
	EXPECT_EQ(KnownAssignedLatestObservedXid(), 999u);
}

/* ---- The state machine ---- */

struct Summary
{
	std::vector<TransactionId> xids;	/* top-level ids */
	bool		overflowed;
	TransactionId oldest;		/* offsets from the cluster's next id */
	TransactionId next;
};

RunningTransactionsData
summary_of(const Summary &s, TransactionId base, std::vector<TransactionId> &storage)
{
	// The result points into the caller's storage, which must outlive it. A second call with the
	// same vector overwrites the ids of the first, so each summary has to be applied before the
	// next is built.
	storage.clear();
	for (TransactionId x : s.xids)
		storage.push_back(base + x);

	RunningTransactionsData r;

	r.xcnt = static_cast<int>(storage.size());
	r.subxcnt = 0;
	r.subxid_overflow = s.overflowed;
	r.nextXid = base + s.next;
	r.oldestRunningXid = base + s.oldest;
	// With next at 20 this is base + 19, the same id that an overflowed summary makes the standby
	// wait for.
	r.latestCompletedXid = base + s.next - 1;
	r.xids = storage.data();
	return r;
}

TEST_F(HotStandbyTest, RunningTransactionSummariesDriveTheStandbyState)
{
	Start();
	const std::string enabled = "recovery snapshots are now enabled";

	// Builds the text for a pending state: the id that the oldest running one must pass, then the
	// oldest one reported. Both arguments are offsets.
	auto waiting = [&](TransactionId pending, TransactionId oldest) {
		return "recovery snapshot waiting for non-overflowed snapshot or until oldest active xid on standby is at least " +
			std::to_string(base_ + pending) + " (now " + std::to_string(base_ + oldest) + ")";
	};

	struct Case
	{
		const char *desc;
		std::vector<Summary> summaries;
		int			state;
		std::string last_debug1;
		std::vector<TransactionId> known;	/* offsets */
	};
	// An overflowed first summary with next 20 sets the bound to 19. A later oldest of 19 has not
	// passed it, while 21 has. The ids of those later summaries are not loaded and 10 is pruned,
	// so the set ends empty. A complete summary starts the load afresh, which is why 22 is in the
	// set.
	const Case	cases[] = {
		{"complete with ids: ready", {{{10, 12}, false, 10, 20}}, STANDBY_SNAPSHOT_READY, enabled, {10, 12}},
		{"complete without ids: ready", {{{}, false, 20, 20}}, STANDBY_SNAPSHOT_READY, enabled, {}},
		{"overflowed: pending until the oldest passes next - 1", {{{10}, true, 10, 20}},
		 STANDBY_SNAPSHOT_PENDING, waiting(19, 10), {10}},
		{"overflowed, then the oldest still at the pending xmin: pending",
		 {{{10}, true, 10, 20}, {{19}, true, 19, 25}}, STANDBY_SNAPSHOT_PENDING, waiting(19, 19), {}},
		{"overflowed, then an oldest past the pending xmin: ready",
		 {{{10}, true, 10, 20}, {{21}, true, 21, 25}}, STANDBY_SNAPSHOT_READY, enabled, {}},
		{"overflowed, then a complete summary: back to initialised, then ready",
		 {{{10}, true, 10, 20}, {{22}, false, 22, 25}}, STANDBY_SNAPSHOT_READY, enabled, {22}},
		{"overflowed, then an overflowed one without ids: pending again from it",
		 {{{10}, true, 10, 20}, {{}, true, 24, 24}}, STANDBY_SNAPSHOT_PENDING, waiting(23, 24), {}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		Empty();
		// Together with the emptied set this makes every row a standby that has just begun. Ids
		// left from the row before would make the initial load fail.
		standbyState = STANDBY_INITIALIZED;
		ProcArrayInitRecovery(base_);

		ReportRecorder rec;
		std::vector<TransactionId> storage;

		for (const Summary &s : c.summaries)
		{
			RunningTransactionsData r = summary_of(s, base_, storage);

			ProcArrayApplyRecoveryInfo(&r);
		}
		EXPECT_EQ(standbyState, c.state);

		const std::vector<std::string> debug1 = rec.messages_at(DEBUG1);

		ASSERT_FALSE(debug1.empty());
		EXPECT_EQ(debug1.back(), c.last_debug1);

		TransactionId ids[16];
		// Needed only for the call; the value that comes back is not looked at.
		TransactionId xmin = kLastXid;
		const int	n = KnownAssignedXidsCollect(ids, &xmin, InvalidTransactionId);
		std::vector<TransactionId> want;

		for (TransactionId k : c.known)
			want.push_back(base_ + k);
		EXPECT_EQ(std::vector<TransactionId>(ids, ids + n), want);
	}
	Empty();
}

TEST_F(HotStandbyTest, RunningIdsOnBothSidesOfTheWrapLoadInCircularOrder)
{
	Start();
	/* The commit log page of the last ids before the wrap. */
	ExtendCLOG(kLastXid & ~static_cast<TransactionId>(BLCKSZ * 4 - 1));
	standbyState = STANDBY_INITIALIZED;
	ProcArrayInitRecovery(kLastXid - 5);

	// Numeric order puts 3 first although kLastXid is the older id. Loaded in this order, or
	// sorted as plain numbers, the second id would be an out-of-order insertion.
	TransactionId xids[] = {3, kLastXid};
	// In order: two top-level ids, no subtransaction ids, not overflowed, next id 4, oldest
	// running kLastXid, latest completed 3.
	RunningTransactionsData r = {2, 0, false, 4, kLastXid, 3, xids};
	CaughtError e = catch_error([&] { ProcArrayApplyRecoveryInfo(&r); });

	EXPECT_FALSE(e.raised) << e.message;
	EXPECT_EQ(standbyState, STANDBY_SNAPSHOT_READY);
	EXPECT_EQ(Shown(), "2 KnownAssignedXids (num=2 tail=0 head=2) [0]=4294967295 [1]=3 ");
	EXPECT_EQ(KnownAssignedLatestObservedXid(), 3u);
	Empty();
}

TEST_F(HotStandbyTest, AnInitialLoadIntoANonEmptySetIsAnError)
{
	Start();
	standbyState = STANDBY_INITIALIZED;
	ProcArrayInitRecovery(base_);
	// The state is still initialised, so the summary below takes the path of a first load and
	// finds this id in its way.
	KnownAssignedXidsAdd(base_ + 30, base_ + 30, false);

	std::vector<TransactionId> storage;
	RunningTransactionsData r = summary_of({{10}, false, 10, 20}, base_, storage);

	EXPECT_EQ(catch_error([&] { ProcArrayApplyRecoveryInfo(&r); }).message, "KnownAssignedXids is not empty");
	EXPECT_FALSE(LWLockHeldByMe(ProcArrayLWLock));
	Empty();
}

/* ---- Records ---- */

std::string
bytes_of(const void *p, size_t n)
{
	return std::string(static_cast<const char *>(p), n);
}

std::string
u32(uint32 v)
{
	return bytes_of(&v, 4);
}

/* Replays a record made of the stored one's header and body. */
void
replay_stored(const StoredRecord &stored)
{
	std::string rec(reinterpret_cast<const char *>(&stored.header), SizeOfWalRecordHeader);

	// xl_len counts the bytes after the header. The stored body may be longer, and the excess must
	// not reach the replay.
	rec.append(stored.body.substr(0, stored.header.xl_len));
	// A vector's heap storage is aligned for the header struct that the bytes are read as; a
	// string's buffer need not be.
	std::vector<char> aligned(rec.begin(), rec.end());

	standby_redo(stored.end, reinterpret_cast<WalRecordHeader *>(aligned.data()));
}

TEST_F(HotStandbyTest, TheRunningTransactionsRecordByteForByteAndBack)
{
	Start();
	struct Case
	{
		const char *desc;
		TransactionId own;		/* offset; 0: this process runs no transaction */
	};
	const Case	cases[] = {{"no transaction: the 24-byte header alone", 0},
						   {"one running id after the header", 7}};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		const TransactionId next = base_ + 10;

		// Set by hand so that the record's next and latest completed ids are known: base + 10 and
		// base + 9.
		ShmemVariableCache->nextXid = next;
		ShmemVariableCache->latestCompletedXid = next - 1;
		// An id published here makes this process count as a running transaction in the snapshot.
		MyVqXact->xid = c.own ? base_ + c.own : InvalidTransactionId;

		// Taken before logging, as this is where the record will begin. A position at the start of
		// a page is moved past the page header.
		const WalPosition start = wal_skip_page_header(GetXLogInsertRecPtr());

		LogStandbySnapshot();
		EXPECT_FALSE(LWLockHeldByMe(XidCounterLWLock));
		// The record is read back from what has been written out, so it must be flushed first.
		XLogFlush(GetXLogInsertRecPtr());

		StoredRecord stored = wal_record_at(start);
		// Count, subtransaction count, the overflow flag with its padding as four zero bytes,
		// next, oldest running, latest completed. With own at 7 the oldest is base + 7 and the
		// body 28 bytes; with nothing running the oldest equals next.
		std::string want = u32(c.own ? 1 : 0) + u32(0) + std::string(4, '\0') + u32(next) +
			u32(c.own ? base_ + c.own : next) + u32(next - 1);

		if (c.own)
			want += u32(base_ + c.own);
		EXPECT_EQ(stored.header.xl_rmid, RM_STANDBY_ID);
		EXPECT_EQ(stored.header.xl_info & ~XLR_INFO_MASK, XLOG_RUNNING_XACTS);
		EXPECT_EQ(stored.body.substr(0, stored.header.xl_len), want);

		/* Decoded back on a standby that just started tracking. */
		MyVqXact->xid = InvalidTransactionId;
		Empty();
		standbyState = STANDBY_INITIALIZED;
		ProcArrayInitRecovery(base_);
		replay_stored(stored);
		EXPECT_EQ(standbyState, STANDBY_SNAPSHOT_READY);
		EXPECT_EQ(KnownAssignedXidsOldest(), c.own ? base_ + c.own : InvalidTransactionId);
		EXPECT_EQ(KnownAssignedLatestObservedXid(), next - 1);
		standbyState = STANDBY_DISABLED;
	}
	Empty();
}

TEST_F(HotStandbyTest, HeldLocksRecordsAreReplayedUnlessTheirTransactionEnded)
{
	Start();
	const TransactionId running = base_ + 3;
	const TransactionId committed = base_ + 4;

	// Marked committed before the replay, so its entry in the record is the one to be passed over.
	TransactionIdCommitTree(committed, 0, nullptr);

	/* 4 + 12n bytes: the count, then xid, database, relation. */
	std::string body = u32(2) + u32(running) + u32(kDb) + u32(kRel) + u32(committed) + u32(kDb) +
		u32(kRel + 1);
	std::string rec(SizeOfWalRecordHeader, '\0');
	WalRecordHeader header = {};

	// The body alone: 4 + 2 * 12 = 28 bytes, without the header.
	header.xl_len = static_cast<uint32>(body.size());
	header.xl_rmid = RM_STANDBY_ID;
	header.xl_info = XLOG_STANDBY_LOCK;
	memcpy(rec.data(), &header, sizeof header);
	rec += body;

	// The same record is replayed twice, and only the standby state differs between the two.
	standbyState = STANDBY_DISABLED;
	standby_redo(0, reinterpret_cast<WalRecordHeader *>(rec.data()));
	EXPECT_EQ(StandbyRecoveryLockCount(), 0) << "nothing is taken without hot standby";

	standbyState = STANDBY_SNAPSHOT_READY;
	standby_redo(0, reinterpret_cast<WalRecordHeader *>(rec.data()));
	EXPECT_EQ(StandbyRecoveryLockCount(), 1) << "the committed transaction's lock is ignored";

	LockTag		tag;

	SET_LOCKTAG_RELATION(tag, kDb, kRel);
	// This probe adds a hold of its own to the lock, so the release below undoes the probe and
	// leaves the recovery lock in place.
	EXPECT_EQ(LockAcquire(&tag, AccessExclusiveLock, true, true), LOCKACQUIRE_ALREADY_HELD)
		<< "held as a session lock";
	EXPECT_TRUE(LockRelease(&tag, AccessExclusiveLock, true));

	/* A summary that no longer lists the transaction releases its lock. */
	TransactionId others[] = {base_ + 5};

	StandbyReleaseOldLocks(1, others);
	EXPECT_EQ(StandbyRecoveryLockCount(), 0);
	// A plain OK, not ALREADY_HELD, shows that this process really gave the lock up and did not
	// just drop it from its list.
	EXPECT_EQ(LockAcquire(&tag, AccessExclusiveLock, true, true), LOCKACQUIRE_OK);
	EXPECT_TRUE(LockRelease(&tag, AccessExclusiveLock, true));

	/* A lock the lock manager lost is logged and dropped. */
	StandbyAcquireAccessExclusiveLock(running, kDb, kRel);
	// Taken away behind the recovery lock list, which still has the entry while the lock manager
	// no longer does.
	EXPECT_TRUE(LockRelease(&tag, AccessExclusiveLock, true));
	{
		ReportRecorder rec2;

		StandbyReleaseLockTree(running, 0, nullptr);
		EXPECT_TRUE(rec2.has("RecoveryLockList contains entry for lock no longer recorded by lock manager: xid " +
							 std::to_string(running) + " database 16384 relation 40000"));
	}
	EXPECT_EQ(StandbyRecoveryLockCount(), 0);
}

/* ---- Conflict waits ---- */

/* A standby session's record with a virtual transaction that has a snapshot. */
void
begin_standby_query(void)
{
	// Must come first, because it provides the MyBackendId used in the lines below.
	SharedInvalBackendInit(false);
	MyProc->backendId = MyBackendId;
	ProcSignalInit(MyBackendId);
	// Has to be the number that the virtual transaction lock below is entered under.
	MyProc->lxid = 7;
	MyProc->databaseId = kDb;
	// Older than the FirstNormalTransactionId + 100 that the tests pass as the conflict's limit,
	// so this snapshot is in the way.
	MyVqXact->xmin = FirstNormalTransactionId;
	VirtualXactLockTableInsert({MyBackendId, 7});
}

/* argv: slot, whether to hold a share lock on kRel.  Runs a virtual transaction until cancelled. */
VQ_MULTIPROC_ROLE(standby_query)
{
	const int	me = atoi(argv[1]);
	const bool	locker = atoi(argv[2]) != 0;
	LockTag		tag;

	SET_LOCKTAG_RELATION(tag, kDb, kRel);
	begin_standby_query();
	// Taken before ready is raised, so the recovery lock is certain to meet it.
	if (locker)
		CHILD_CHECK(LockAcquire(&tag, AccessShareLock, true, false) == LOCKACQUIRE_OK);
	board()->ready++;
	CHILD_CHECK(poll_until([] { return ConflictReasonInForce != 0; }, 8000));
	board()->conflict_reason[me] = ConflictReasonInForce;
	/* The statement ends; a locker keeps its lock until everybody has been asked to go. */
	VirtualXactLockTableCleanup();
	MyVqXact->xmin = InvalidTransactionId;
	if (locker)
	{
		// Letting go earlier could give the startup process its lock before the third attempt.
		// Slot 1 would then not be cancelled and would time out. A locker therefore needs a second
		// query beside it.
		CHILD_CHECK(poll_until([] { return board()->conflict_reason[1].load() != 0; }, 8000));
		CHILD_CHECK(LockRelease(&tag, AccessShareLock, true));
	}
	return 0;
}

// Stands in for the real sleep: it notes the wait that was asked for and sleeps one millisecond.
// The twelve steps checked would otherwise take about three seconds.
void
record_step(long us)
{
	Board	   *b = board();
	const int	i = b->steps++;

	if (i < 32)
		b->step_us[i] = us;
	/* Twelve steps show the doubling and the cap: then the query goes. */
	if (i == 11)
		b->release = 1;
	vq_usleep(1000);
}

class StandbyConflictTest : public HotStandbyTest
{
protected:
	/* The cluster, the wait steps recorded, and WAL received a second ago with a zero delay. */
	void StartPastTheLimit()
	{
		Start();
		StandbyWaitSleep = record_step;
		// The limit is the receipt time plus this delay. With zero delay and a receipt one second
		// back it lies in the past before any wait begins.
		max_standby_archive_delay = 0;
		XLogReceiptTime = GetCurrentTimestamp() - 1000000;
	}
	void StartQueries(int n, bool first_locks)
	{
		for (int i = 0; i < n; i++)
			StartRole("standby_query", {std::to_string(i), (i == 0 && first_locks) ? "1" : "0"});
		// A failed ASSERT here returns from this helper only; the calling test goes on with the
		// failure recorded.
		ASSERT_TRUE(poll_until([&] { return board()->ready.load() >= n; }, 5000));
	}
};

/* argv: none.  Like standby_query, but ends on the board's release instead of a conflict. */
VQ_MULTIPROC_ROLE(patient_query)
{
	begin_standby_query();
	board()->ready++;
	CHILD_CHECK(poll_until([] { return board()->release.load() != 0; }, 8000));
	// Written before the transaction ends, so that the test can see whether a cancel arrived while
	// it waited. Zero is expected.
	board()->conflict_reason[0] = ConflictReasonInForce;
	VirtualXactLockTableCleanup();
	return 0;
}

TEST_F(StandbyConflictTest, TheWaitStepDoublesFromAMillisecondToASecond)
{
	Start();
	StandbyWaitSleep = record_step;
	// -1 means no limit, so the wait can end only when the query goes by itself.
	max_standby_archive_delay = -1;
	StartRole("patient_query");
	ASSERT_TRUE(poll_until([] { return board()->ready.load() >= 1; }, 5000));

	ResolveRecoveryConflictWithSnapshot(FirstNormalTransactionId + 100, {0, kDb, 1});

	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0) << r.role;
	const int	steps = board()->steps.load();

	// At least, not exactly: the query needs a moment to notice the release, and further steps may
	// be taken meanwhile.
	ASSERT_GE(steps, 12);
	std::vector<long> got;

	for (int i = 0; i < 12; i++)
		got.push_back(static_cast<long>(board()->step_us[i].load()));
	// Doubling gives 1000 to 512000 microseconds in ten steps. The next would be 1024000 and is
	// cut to 1000000, where it stays.
	EXPECT_EQ(got, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 512000,
									  1000000, 1000000}));
	EXPECT_EQ(board()->conflict_reason[0].load(), 0) << "waiting forever cancels nobody";
}

TEST_F(StandbyConflictTest, ALimitAlreadyPassedCancelsAtTheFirstCheck)
{
	StartPastTheLimit();
	StartQueries(1, false);

	ResolveRecoveryConflictWithSnapshot(FirstNormalTransactionId + 100, {0, kDb, 1});

	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0) << r.role;
	EXPECT_EQ(board()->conflict_reason[0].load(), PROCSIG_RECOVERY_CONFLICT_SNAPSHOT);
	ASSERT_GE(board()->steps.load(), 1);
	// A wait before the cancel would have been recorded first, as 1000.
	EXPECT_EQ(board()->step_us[0].load(), 5000) << "no wait step before the cancel, only the pause after it";
}

TEST_F(StandbyConflictTest, TheThirdRecoveryLockAttemptCancelsEveryQuery)
{
	StartPastTheLimit();
	StartQueries(2, true);

	standbyState = STANDBY_SNAPSHOT_READY;
	// The early attempts reach the lock holder in slot 0, which takes the cancel but keeps its
	// lock. The third cancels every query, slot 1 included, and that is what makes slot 0 release.
	StandbyAcquireAccessExclusiveLock(base_ + 3, kDb, kRel);

	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0) << r.role;
	EXPECT_EQ(board()->conflict_reason[0].load(), PROCSIG_RECOVERY_CONFLICT_LOCK);
	EXPECT_EQ(board()->conflict_reason[1].load(), PROCSIG_RECOVERY_CONFLICT_LOCK)
		<< "the query without a lock is cancelled too";
	EXPECT_EQ(StandbyRecoveryLockCount(), 1);
	StandbyReleaseLockTree(base_ + 3, 0, nullptr);
	EXPECT_EQ(StandbyRecoveryLockCount(), 0);
}

/* argv: none.  A query holding the pin the startup process waits for: it lets go once told to. */
VQ_MULTIPROC_ROLE(pinning_query)
{
	begin_standby_query();
	board()->ready++;
	CHILD_CHECK(poll_until([] { return ConflictReasonInForce != 0; }, 8000));
	board()->conflict_reason[0] = ConflictReasonInForce;
	VirtualXactLockTableCleanup();
	/* Unpinning wakes the waiter. */
	ProcSendSignal(board()->waiter_pid.load());
	return 0;
}

TEST_F(StandbyConflictTest, PinWaitTimeoutsCancelFromInsideTheSemaphoreWait)
{
	struct Case
	{
		const char *desc;
		int			delay_ms;
		int			reason;
	};
	const Case	cases[] = {
		{"a limit ahead: the standby timeout cancels the pin holders", 50, PROCSIG_RECOVERY_CONFLICT_BUFFERPIN},
		{"no limit: the deadlock check asks them to check for a deadlock", -1,
		 PROCSIG_RECOVERY_CONFLICT_STARTUP_DEADLOCK},
	};

	Start();
	// Has to precede the registrations below, which enter the handlers that the wait depends on.
	InitializeTimeouts();
	RegisterTimeout(TIMEOUT_STANDBY_DEADLOCK, StandbyDeadLockHandler);
	RegisterTimeout(TIMEOUT_STANDBY, StandbyTimeoutHandler);
	// Set before any role starts, as the role needs it to wake this process.
	board()->waiter_pid = MyProcPid;

	const int	saved_deadlock_timeout = DeadlockTimeout;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		// Both rows use the same board, and a count or reason left from the first would satisfy
		// the checks of the second.
		board()->ready = 0;
		board()->conflict_reason[0] = 0;
		max_standby_archive_delay = c.delay_ms;
		// Leaves one timer that can fire in time: with a 50 ms limit the deadlock check is a
		// minute away, and without a limit it comes after 50 ms.
		DeadlockTimeout = c.delay_ms < 0 ? 50 : 60000;
		// A fresh receipt time puts the limit 50 ms ahead, so the cancel has to come from the
		// timeout during the wait and not from a check before it.
		XLogReceiptTime = GetCurrentTimestamp();
		StartRole("pinning_query");
		ASSERT_TRUE(poll_until([] { return board()->ready.load() >= 1; }, 5000));

		const TimestampTz before = GetCurrentTimestamp();

		ResolveRecoveryConflictWithBufferPin();
		/* The limit counts from the WAL's receipt, the deadlock check from the start of the wait. */
		const TimestampTz since = c.delay_ms < 0 ? before : XLogReceiptTime;

		// Timestamps are in microseconds, so this is 50 ms.
		EXPECT_GE(GetCurrentTimestamp() - since, 50 * 1000) << "cancelled before its time";
		for (const RoleResult &r : WaitAll())
			EXPECT_EQ(r.exit_code, 0) << r.role;
		EXPECT_EQ(board()->conflict_reason[0].load(), c.reason);
		EXPECT_FALSE(get_timeout_indicator(TIMEOUT_STANDBY, false)) << "every timeout is disarmed";
	}
	DeadlockTimeout = saved_deadlock_timeout;
}

}								/* namespace */
