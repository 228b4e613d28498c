/*
 * lock_manager_test.cpp
 *	  The heavyweight lock manager within one process: the conflict table,
 *	  conflict checks, lock descriptions and validation; and, over a real
 *	  shared segment with this process's own record, holds and re-holds,
 *	  the fast path, the strong-lock counters, running out of shared
 *	  memory, release at transaction end, resource-owner hand-over and the
 *	  two-phase callbacks.
 */
#include "lock_support.h"
#include "guc_test_support.h"

#include "access/twophase.h"
#include "catalog/vq_relation_oids.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "storage/proc.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/resowner.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

std::string
describe(const LockTag &tag)
{
	StringInfoData buf;

	initStringInfo(&buf);
	DescribeLockTag(&buf, &tag);
	std::string out = buf.data;

	pfree(buf.data);
	return out;
}

}								/* namespace */

TEST(LockConflictTable, EightModesFromTheirMasks)
{
	/* Bit n of mode m's mask: m conflicts with n. */
	const LOCKMASK masks[] = {0x100, 0x180, 0x1e0, 0x1f0, 0x1d8, 0x1f8, 0x1fc, 0x1fe};
	const char *const names[] = {"AccessShareLock", "RowShareLock", "RowExclusiveLock",
		"ShareUpdateExclusiveLock", "ShareLock", "ShareRowExclusiveLock", "ExclusiveLock",
		"AccessExclusiveLock"};

	for (LOCKMODE m1 = 1; m1 <= 8; m1++)
	{
		EXPECT_STREQ(GetLockmodeName(DEFAULT_LOCKMETHOD, m1), names[m1 - 1]);
		EXPECT_STREQ(GetLockmodeName(USER_LOCKMETHOD, m1), names[m1 - 1]);
		for (LOCKMODE m2 = 1; m2 <= 8; m2++)
			EXPECT_EQ(DoLockModesConflict(m1, m2), (masks[m1 - 1] & (1 << m2)) != 0)
				<< m1 << " against " << m2;
	}
}

TEST(LockCheckConflicts, OnlyOtherProcessesHoldsCount)
{
	struct Case
	{
		const char *desc;
		std::vector<std::pair<LOCKMODE, int>> granted;	/* mode, count (all holders) */
		LOCKMASK	mine;
		LOCKMODE	request;
		int			expected;
	};
	const Case cases[] = {
		{"own ShareLock, others AccessShareLock: ShareRowExclusiveLock passes",
		 {{ShareLock, 1}, {AccessShareLock, 2}}, LOCKBIT_ON(ShareLock), ShareRowExclusiveLock,
		 STATUS_OK},
		{"another ShareLock beside the own one conflicts", {{ShareLock, 2}},
		 LOCKBIT_ON(ShareLock), ShareRowExclusiveLock, STATUS_FOUND},
		{"own AccessExclusiveLock never blocks the own request", {{AccessExclusiveLock, 1}},
		 LOCKBIT_ON(AccessExclusiveLock), AccessShareLock, STATUS_OK},
		{"another's AccessExclusiveLock blocks AccessShareLock", {{AccessExclusiveLock, 1}}, 0,
		 AccessShareLock, STATUS_FOUND},
		{"compatible grants only", {{RowExclusiveLock, 3}}, 0, RowShareLock, STATUS_OK},
		{"own and another's AccessShareLock block AccessExclusiveLock", {{AccessShareLock, 2}},
		 LOCKBIT_ON(AccessShareLock), AccessExclusiveLock, STATUS_FOUND},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		LOCK		lock;
		PROCLOCK	proclock;

		memset(static_cast<void *>(&lock), 0, sizeof(lock));
		memset(static_cast<void *>(&proclock), 0, sizeof(proclock));
		lock.tag.method_id = DEFAULT_LOCKMETHOD;
		for (auto [mode, n] : c.granted)
		{
			lock.granted[mode] = n;
			lock.grantMask |= LOCKBIT_ON(mode);
		}
		proclock.holdMask = c.mine;
		EXPECT_EQ(LockCheckConflicts(GetLocksMethodTable(&lock), c.request, &lock, &proclock),
				  c.expected);
	}
}

TEST(DescribeLockTag, EveryKind)
{
	struct Case
	{
		uint32		f1, f2, f3;
		uint16		f4;
		uint8		kind;
		const char *expected;
	};
	const Case cases[] = {
		{1, 16384, 0, 0, LOCKTAG_RELATION, "relation 16384 of database 1"},
		{1, 16384, 0, 0, LOCKTAG_RELATION_EXTEND, "extension of relation 16384 of database 1"},
		{1, 16384, 9, 0, LOCKTAG_PAGE, "page 9 of relation 16384 of database 1"},
		{1, 16384, 7, 3, LOCKTAG_TUPLE, "tuple (7,3) of relation 16384 of database 1"},
		{742, 0, 0, 0, LOCKTAG_TRANSACTION, "transaction 742"},
		{3, 11, 0, 0, LOCKTAG_VIRTUALTRANSACTION, "virtual transaction 3/11"},
		{1, 1259, 16390, 0, LOCKTAG_OBJECT, "object 16390 of class 1259 of database 1"},
		{5, 6, 7, 0, LOCKTAG_USERLOCK, "user lock [5,6,7]"},
		{1, 2, 3, 4, LOCKTAG_ADVISORY, "advisory lock [1,2,3,4]"},
		{0, 0, 0, 0, 9, "unrecognized locktag type 9"},
	};

	for (const Case &c : cases)
	{
		LockTag		tag;

		SetLockTag(&tag, c.f1, c.f2, c.f3, c.f4, static_cast<LockTargetKind>(c.kind),
				   DEFAULT_LOCKMETHOD);
		EXPECT_EQ(describe(tag), c.expected);
	}
}

class LockValidationTest : public ContextTest
{
};

TEST_F(LockValidationTest, MethodAndModeAreCheckedFirst)
{
	struct Case
	{
		uint8		method;
		LOCKMODE	mode;
		const char *expected;
	};
	const Case cases[] = {
		{0, 1, "unrecognized lock method: 0"},
		{3, 1, "unrecognized lock method: 3"},
		{1, 0, "unrecognized lock mode: 0"},
		{2, 9, "unrecognized lock mode: 9"},
	};

	for (const Case &c : cases)
	{
		LockTag		tag;

		SetLockTag(&tag, 1, 2, 0, 0, LOCKTAG_ADVISORY, c.method);
		EXPECT_EQ(catch_error([&] { (void) LockAcquire(&tag, c.mode, false, false); }).message,
				  c.expected);
		EXPECT_EQ(catch_error([&] { (void) LockRelease(&tag, c.mode, false); }).message,
				  c.expected);
		EXPECT_EQ(catch_error([&] { (void) LockHasWaiters(&tag, c.mode, false); }).message,
				  c.expected);
		EXPECT_EQ(catch_error([&] { (void) GetLockConflicts(&tag, c.mode); }).message,
				  c.expected);
	}
	EXPECT_EQ(catch_error([] { LockReleaseAll(3, false); }).message,
			  "unrecognized lock method: 3");
}

/* A segment, this process's record in it, and a resource owner of the transaction. */
class LockManagerTest : public MultiProcTest
{
protected:
	void Start()
	{
		StartSharedMemory();
		InitProcess();
		become_lock_taker();
		DeadlockTimeout = 1000;
		LockTimeout = 0;
		top_ = ResourceOwnerCreate(nullptr, "TopTransaction");
		CurrentResourceOwner = top_;
	}
	void TearDown() override
	{
		if (MyProc != nullptr)
		{
			LockReleaseAll(DEFAULT_LOCKMETHOD, true);
			LockReleaseAll(USER_LOCKMETHOD, true);
		}
		CurrentResourceOwner = nullptr;
		if (top_ != nullptr)
			ResourceOwnerDelete(top_);
		twophase_record_store = nullptr;
		MultiProcTest::TearDown();
		MyDatabaseId = InvalidOid;
	}

	/* This process's rows of the lock status: (fast path, shared tables). */
	std::pair<int, int> my_rows()
	{
		int			fast = 0,
					shared = 0;

		for (const LockHolderInfo &row : status_rows())
			if (row.pid == MyProcPid)
				(row.fastpath ? fast : shared)++;
		return {fast, shared};
	}

	/* The hold mask and fast-path flag of this process on tag, or none. */
	std::vector<std::pair<LOCKMASK, bool>> holds(const std::string &name, int pid = -1)
	{
		LockTag		tag = tag_of(name);
		std::vector<std::pair<LOCKMASK, bool>> out;

		for (const LockHolderInfo &row : status_rows(&tag))
			if (row.pid == (pid < 0 ? MyProcPid : pid))
				out.push_back({row.holdMask, row.fastpath});
		return out;
	}

	LockAcquireResult lock(const std::string &name, LOCKMODE mode, bool session = false,
						   bool dontWait = false)
	{
		LockTag		tag = tag_of(name);

		return LockAcquire(&tag, mode, session, dontWait);
	}

	bool unlock(const std::string &name, LOCKMODE mode, bool session = false)
	{
		LockTag		tag = tag_of(name);

		return LockRelease(&tag, mode, session);
	}

	ResourceOwner top_ = nullptr;
};

using HoldList = std::vector<std::pair<LOCKMASK, bool>>;

TEST_F(LockManagerTest, HeldLockIsCountedAgainAndReleasedAsOften)
{
	Start();
	ReportRecorder rec;

	EXPECT_EQ(lock("o1", AccessExclusiveLock), LOCKACQUIRE_OK);
	EXPECT_EQ(lock("o1", AccessExclusiveLock), LOCKACQUIRE_ALREADY_HELD);
	EXPECT_EQ(holds("o1"), (HoldList{{LOCKBIT_ON(AccessExclusiveLock), false}}));
	EXPECT_TRUE(unlock("o1", AccessExclusiveLock));
	EXPECT_EQ(holds("o1").size(), 1u);
	EXPECT_TRUE(unlock("o1", AccessExclusiveLock));
	EXPECT_TRUE(holds("o1").empty());
	EXPECT_FALSE(unlock("o1", AccessExclusiveLock));
	/* A session release of a transaction hold finds no entry of the session. */
	EXPECT_EQ(lock("o2", ShareLock), LOCKACQUIRE_OK);
	EXPECT_FALSE(unlock("o2", ShareLock, true));
	EXPECT_EQ(rec.messages_at(WARNING),
			  (std::vector<std::string>{"you don't own a lock of type AccessExclusiveLock",
										"you don't own a lock of type ShareLock"}));
	/* Own holds never conflict: a stronger mode on top of a weaker one is granted at once. */
	EXPECT_EQ(lock("o2", ShareRowExclusiveLock, false, true), LOCKACQUIRE_OK);
	EXPECT_EQ(holds("o2"),
			  (HoldList{{LOCKBIT_ON(ShareLock) | LOCKBIT_ON(ShareRowExclusiveLock), false}}));
}

TEST_F(LockManagerTest, SixteenRelationsFitTheFastPath)
{
	Start();
	VirtualXactLockTableInsert({MyBackendId, 7});
	/* Two modes of one relation share its slot. */
	EXPECT_EQ(lock("r1000", AccessShareLock), LOCKACQUIRE_OK);
	EXPECT_EQ(lock("r1000", RowExclusiveLock), LOCKACQUIRE_OK);
	EXPECT_EQ(holds("r1000"),
			  (HoldList{{LOCKBIT_ON(AccessShareLock) | LOCKBIT_ON(RowExclusiveLock), true}}));
	for (int i = 1; i < 17; i++)
		EXPECT_EQ(lock("r" + std::to_string(1000 + i), AccessShareLock), LOCKACQUIRE_OK);
	/* 16 relations and the virtual-transaction lock in the record, the 17th in the tables. */
	EXPECT_EQ(my_rows(), std::make_pair(17, 1));
	EXPECT_EQ(holds("r1016"), (HoldList{{LOCKBIT_ON(AccessShareLock), false}}));

	/* A freed slot takes the next relation again; with all slots in use, even its second mode goes to the tables. */
	EXPECT_TRUE(unlock("r1003", AccessShareLock));
	EXPECT_EQ(lock("r2000", RowShareLock), LOCKACQUIRE_OK);
	EXPECT_EQ(lock("r2000", RowExclusiveLock), LOCKACQUIRE_OK);
	EXPECT_EQ(holds("r2000"), (HoldList{{LOCKBIT_ON(RowShareLock), true},
										{LOCKBIT_ON(RowExclusiveLock), false}}));
	EXPECT_EQ(my_rows(), std::make_pair(17, 2));

	/* The virtual-transaction row: mode 7, in the record. */
	LockTag		vxtag;

	SET_LOCKTAG_VIRTUALTRANSACTION(vxtag, (VirtualTransactionId{MyBackendId, 7}));
	std::vector<LockHolderInfo> vxrows = status_rows(&vxtag);

	ASSERT_EQ(vxrows.size(), 1u);
	EXPECT_EQ(vxrows[0].holdMask, LOCKBIT_ON(ExclusiveLock));
	EXPECT_TRUE(vxrows[0].fastpath);

	/* Release at transaction end empties slots, tables and the virtual-transaction lock. */
	LockReleaseAll(DEFAULT_LOCKMETHOD, false);
	EXPECT_EQ(my_rows(), std::make_pair(0, 0));
}

/*
 * Release at transaction end recounts the slots in use once: every freed
 * slot takes a relation again, and a slot kept by a session hold does not.
 */
TEST_F(LockManagerTest, ReleaseAllFreesEveryTransactionSlotForTheNextTransaction)
{
	Start();
	EXPECT_EQ(lock("r3000", AccessShareLock, true), LOCKACQUIRE_OK);
	for (int i = 1; i < 16; i++)
		EXPECT_EQ(lock("r" + std::to_string(3000 + i), AccessShareLock), LOCKACQUIRE_OK);
	EXPECT_EQ(my_rows(), std::make_pair(16, 0));

	LockReleaseAll(DEFAULT_LOCKMETHOD, false);
	EXPECT_EQ(my_rows(), std::make_pair(1, 0)) << "the session hold keeps its slot";

	for (int i = 1; i < 16; i++)
		EXPECT_EQ(lock("r" + std::to_string(4000 + i), AccessShareLock), LOCKACQUIRE_OK);
	EXPECT_EQ(my_rows(), std::make_pair(16, 0)) << "the 15 freed slots are used again";
	EXPECT_EQ(lock("r4100", AccessShareLock), LOCKACQUIRE_OK);
	EXPECT_EQ(holds("r4100"), (HoldList{{LOCKBIT_ON(AccessShareLock), false}}))
		<< "with every slot in use the next relation goes to the tables";

	LockReleaseAll(DEFAULT_LOCKMETHOD, true);
	EXPECT_EQ(my_rows(), std::make_pair(0, 0));
}

/*
 * A relation's modes share its slot; a new relation takes the highest free
 * slot, so the slots (and the lock status rows read from them) fill from
 * the last one down, and a freed slot is the next one taken.
 */
TEST_F(LockManagerTest, FastPathSlotsFillFromTheHighestFreeOne)
{
	Start();
	const int	last = FP_LOCK_SLOTS_PER_BACKEND - 1;

	EXPECT_EQ(lock("r5001", AccessShareLock), LOCKACQUIRE_OK);
	EXPECT_EQ(lock("r5002", AccessShareLock), LOCKACQUIRE_OK);
	EXPECT_EQ(lock("r5001", RowExclusiveLock), LOCKACQUIRE_OK);
	EXPECT_EQ(lock("r5003", RowShareLock), LOCKACQUIRE_OK);
	EXPECT_EQ(MyProc->fpRelId[last], 5001u);
	EXPECT_EQ(MyProc->fpRelId[last - 1], 5002u);
	EXPECT_EQ(MyProc->fpRelId[last - 2], 5003u);
	EXPECT_EQ(holds("r5001"),
			  (HoldList{{LOCKBIT_ON(AccessShareLock) | LOCKBIT_ON(RowExclusiveLock), true}}));

	EXPECT_TRUE(unlock("r5002", AccessShareLock));
	EXPECT_EQ(lock("r5004", AccessShareLock), LOCKACQUIRE_OK);
	EXPECT_EQ(MyProc->fpRelId[last - 1], 5004u) << "the freed slot is the highest free one";
	EXPECT_EQ(lock("r5005", AccessShareLock), LOCKACQUIRE_OK);
	EXPECT_EQ(MyProc->fpRelId[last - 3], 5005u);
	EXPECT_EQ(my_rows(), std::make_pair(4, 0));
}

/* A lock shared by more owners than a local lock holds in itself keeps every owner's count. */
TEST_F(LockManagerTest, ManyOwnersOfOneLockEachGiveBackTheirOwnShare)
{
	Start();
	constexpr int kOwners = 12;
	std::vector<ResourceOwner> owners;

	EXPECT_EQ(lock("o20", ShareLock), LOCKACQUIRE_OK);	/* the top owner's share */
	for (int i = 0; i < kOwners; i++)
	{
		owners.push_back(ResourceOwnerCreate(top_, "SubTransaction"));
		CurrentResourceOwner = owners.back();
		/* Owner i holds the lock i + 1 times. */
		for (int n = 0; n <= i; n++)
			EXPECT_EQ(lock("o20", ShareLock), LOCKACQUIRE_ALREADY_HELD);
	}

	/* Each aborted owner gives back exactly its own holds; the lock stays until the last. */
	for (int i = kOwners - 1; i >= 0; i--)
	{
		ResourceOwnerRelease(owners[static_cast<size_t>(i)], RESOURCE_RELEASE_LOCKS, false, false);
		EXPECT_EQ(holds("o20"), (HoldList{{LOCKBIT_ON(ShareLock), false}})) << "after owner " << i;
	}
	CurrentResourceOwner = top_;
	EXPECT_TRUE(unlock("o20", ShareLock));
	EXPECT_TRUE(holds("o20").empty());
	ReportRecorder rec;

	EXPECT_FALSE(unlock("o20", ShareLock)) << "no hold is left over";
	EXPECT_EQ(rec.messages_at(WARNING).size(), 1u);
	for (ResourceOwner owner : owners)
		ResourceOwnerDelete(owner);
}

TEST_F(LockManagerTest, StrongLockSendsWeakLocksOfItsCounterToTheTables)
{
	Start();
	LockTag		strong = tag_of("r5000");
	uint32		counter = LockTagHashCode(&strong) % 1024;
	std::string twin;

	/* Another relation whose tag falls on the same strong-lock counter. */
	for (uint32 oid = 5001; twin.empty(); oid++)
	{
		LockTag		t = tag_of("r" + std::to_string(oid));

		if (LockTagHashCode(&t) % 1024 == counter)
			twin = "r" + std::to_string(oid);
	}

	EXPECT_EQ(lock("r5000", AccessExclusiveLock), LOCKACQUIRE_OK);
	EXPECT_EQ(lock(twin, AccessShareLock), LOCKACQUIRE_OK);
	EXPECT_EQ(holds(twin), (HoldList{{LOCKBIT_ON(AccessShareLock), false}}));

	/* Once the strong lock is gone, the counter is free again. */
	EXPECT_TRUE(unlock("r5000", AccessExclusiveLock));
	EXPECT_EQ(lock(twin, RowShareLock), LOCKACQUIRE_OK);
	EXPECT_EQ(holds(twin), (HoldList{{LOCKBIT_ON(RowShareLock), true},
									 {LOCKBIT_ON(AccessShareLock), false}}));
}

TEST_F(LockManagerTest, OwnFastPathHoldMovedByOwnStrongLockIsStillReleased)
{
	Start();
	EXPECT_EQ(lock("r600", AccessShareLock), LOCKACQUIRE_OK);
	EXPECT_EQ(holds("r600"), (HoldList{{LOCKBIT_ON(AccessShareLock), true}}));
	/* The strong request moves every fast-path hold of the relation, ours included. */
	EXPECT_EQ(lock("r600", AccessExclusiveLock), LOCKACQUIRE_OK);
	EXPECT_EQ(holds("r600"),
			  (HoldList{{LOCKBIT_ON(AccessShareLock) | LOCKBIT_ON(AccessExclusiveLock), false}}));
	/* One release by tag, one through the release-all walk. */
	EXPECT_TRUE(unlock("r600", AccessShareLock));
	EXPECT_EQ(holds("r600"), (HoldList{{LOCKBIT_ON(AccessExclusiveLock), false}}));
	EXPECT_EQ(lock("r600", AccessShareLock), LOCKACQUIRE_OK);
	EXPECT_TRUE(unlock("r600", AccessExclusiveLock));
	LockReleaseAll(DEFAULT_LOCKMETHOD, false);
	EXPECT_EQ(my_rows(), std::make_pair(0, 0));
	/* The strong count went with the lock: weak locks take the fast path again. */
	EXPECT_EQ(lock("r600", AccessShareLock), LOCKACQUIRE_OK);
	EXPECT_EQ(holds("r600"), (HoldList{{LOCKBIT_ON(AccessShareLock), true}}));
}

TEST_F(LockManagerTest, RunningExclusiveLocksForStandbys)
{
	Start();
	MyVqXact->xid = 900;
	EXPECT_EQ(lock("r50", AccessExclusiveLock), LOCKACQUIRE_OK);
	EXPECT_EQ(lock("r51", ExclusiveLock), LOCKACQUIRE_OK);
	EXPECT_EQ(lock("o52", AccessExclusiveLock), LOCKACQUIRE_OK);

	int			n = 0;
	xl_standby_lock *locks = GetRunningTransactionLocks(&n);

	/* Only AccessExclusiveLocks on relations, of a transaction with an id. */
	ASSERT_EQ(n, 1);
	EXPECT_EQ(locks[0].xid, 900u);
	EXPECT_EQ(locks[0].dbOid, kTestDatabase);
	EXPECT_EQ(locks[0].relOid, 50u);
	pfree(locks);
	MyVqXact->xid = 0;
	locks = GetRunningTransactionLocks(&n);
	EXPECT_EQ(n, 0);
	pfree(locks);
}

TEST_F(LockManagerTest, VirtualXactLockWithoutWaitOnARunningTransaction)
{
	Start();
	VirtualTransactionId vxid = {MyBackendId, 42};

	VirtualXactLockTableInsert(vxid);
	EXPECT_FALSE(VirtualXactLock(vxid, false));
	/* Still in the record, not moved to the tables. */
	EXPECT_EQ(my_rows(), std::make_pair(1, 0));
	VirtualXactLockTableCleanup();
	EXPECT_TRUE(VirtualXactLock(vxid, false));
	EXPECT_TRUE(VirtualXactLock({MaxBackends, 1}, true));	/* no such backend */
}

TEST_F(LockManagerTest, FullTablesGiveOutOfSharedMemoryAndRecover)
{
	settings_.max_locks_per_transaction = 10;
	Start();

	auto		fill = [&]() {
		int			n = 0;
		CaughtError err;

		while (!(err = catch_error([&] { (void) lock("o" + std::to_string(n + 1), ShareLock); }))
			   .raised)
			n++;
		EXPECT_EQ(err.message, "out of shared memory");
		EXPECT_EQ(err.hint, "You might need to increase max_locks_per_transaction.");
		EXPECT_EQ(err.sqlerrcode, ERRCODE_OUT_OF_MEMORY);
		return n;
	};
	int			first = fill();

	/* At least the tables' sizes (10 per record); the shared slack holds more. */
	EXPECT_GE(first, 10 * (MaxBackends + settings_.max_prepared_transactions));
	/* Asked not to be told: not available instead of the error. */
	LockTag		more = tag_of("o999999");

	EXPECT_EQ(LockAcquireExtended(&more, ShareLock, false, false, false), LOCKACQUIRE_NOT_AVAIL);

	LockReleaseAll(DEFAULT_LOCKMETHOD, false);
	EXPECT_EQ(my_rows(), std::make_pair(0, 0));
	EXPECT_EQ(fill(), first);
}

TEST_F(LockManagerTest, ReleaseAllKeepsSessionLocksUnlessAllAreAsked)
{
	Start();
	EXPECT_EQ(lock("o1", RowExclusiveLock), LOCKACQUIRE_OK);
	EXPECT_EQ(lock("o2", ShareLock, true), LOCKACQUIRE_OK);
	EXPECT_EQ(lock("o3", ExclusiveLock), LOCKACQUIRE_OK);
	EXPECT_EQ(lock("o3", ExclusiveLock, true), LOCKACQUIRE_ALREADY_HELD);
	EXPECT_EQ(lock("r10", AccessShareLock, true), LOCKACQUIRE_OK);
	EXPECT_EQ(lock("r11", AccessShareLock), LOCKACQUIRE_OK);

	LockReleaseAll(DEFAULT_LOCKMETHOD, false);
	EXPECT_TRUE(holds("o1").empty());
	EXPECT_EQ(holds("o2"), (HoldList{{LOCKBIT_ON(ShareLock), false}}));
	EXPECT_EQ(holds("o3"), (HoldList{{LOCKBIT_ON(ExclusiveLock), false}}));
	EXPECT_EQ(holds("r10"), (HoldList{{LOCKBIT_ON(AccessShareLock), true}}));
	EXPECT_TRUE(holds("r11").empty());

	/* The kept hold of o3 is the session's one hold: one release ends it. */
	ReportRecorder rec;

	EXPECT_FALSE(unlock("o3", ExclusiveLock));
	EXPECT_TRUE(unlock("o3", ExclusiveLock, true));
	EXPECT_TRUE(holds("o3").empty());
	EXPECT_EQ(rec.messages_at(WARNING).size(), 1u);

	LockReleaseAll(DEFAULT_LOCKMETHOD, true);
	EXPECT_EQ(my_rows(), std::make_pair(0, 0));
}

TEST_F(LockManagerTest, SessionReleaseOfOneMethod)
{
	Start();
	LockTag		advisory;

	SET_LOCKTAG_ADVISORY(advisory, kTestDatabase, 1, 2, 1);
	EXPECT_EQ(LockAcquire(&advisory, ExclusiveLock, true, false), LOCKACQUIRE_OK);
	EXPECT_EQ(LockAcquire(&advisory, ExclusiveLock, true, false), LOCKACQUIRE_ALREADY_HELD);
	EXPECT_EQ(LockAcquire(&advisory, ShareLock, false, false), LOCKACQUIRE_OK);
	EXPECT_EQ(lock("o5", ShareLock, true), LOCKACQUIRE_OK);

	LockReleaseSession(USER_LOCKMETHOD);
	std::vector<LockHolderInfo> rows = status_rows(&advisory);

	/* Both session holds went; the transaction hold and the other method stay. */
	ASSERT_EQ(rows.size(), 1u);
	EXPECT_EQ(rows[0].holdMask, LOCKBIT_ON(ShareLock));
	EXPECT_EQ(holds("o5"), (HoldList{{LOCKBIT_ON(ShareLock), false}}));
}

TEST_F(LockManagerTest, HandOverToTheParentMergesCountsAndAbortReleases)
{
	Start();
	ResourceOwner sub = ResourceOwnerCreate(top_, "SubTransaction");

	EXPECT_EQ(lock("o7", ShareLock), LOCKACQUIRE_OK);	/* held by the top owner */
	CurrentResourceOwner = sub;
	EXPECT_EQ(lock("o7", ShareLock), LOCKACQUIRE_ALREADY_HELD);
	EXPECT_EQ(lock("o8", ShareLock), LOCKACQUIRE_OK);
	EXPECT_EQ(lock("r20", AccessShareLock), LOCKACQUIRE_OK);

	/* Subtransaction commit: the parent holds everything, o7 twice. */
	ResourceOwnerRelease(sub, RESOURCE_RELEASE_LOCKS, true, false);
	CurrentResourceOwner = top_;
	EXPECT_TRUE(unlock("o7", ShareLock));
	EXPECT_EQ(holds("o7").size(), 1u);
	EXPECT_TRUE(unlock("o7", ShareLock));
	EXPECT_TRUE(holds("o7").empty());
	EXPECT_TRUE(unlock("r20", AccessShareLock));

	/* Subtransaction abort: only the subtransaction's share of a lock goes. */
	ResourceOwner sub2 = ResourceOwnerCreate(top_, "SubTransaction");

	CurrentResourceOwner = sub2;
	EXPECT_EQ(lock("o8", ShareLock), LOCKACQUIRE_ALREADY_HELD);
	EXPECT_EQ(lock("o9", ShareLock), LOCKACQUIRE_OK);
	ResourceOwnerRelease(sub2, RESOURCE_RELEASE_LOCKS, false, false);
	CurrentResourceOwner = top_;
	EXPECT_EQ(holds("o8"), (HoldList{{LOCKBIT_ON(ShareLock), false}}));
	EXPECT_TRUE(holds("o9").empty());
	EXPECT_TRUE(unlock("o8", ShareLock));
	EXPECT_TRUE(holds("o8").empty());
	ResourceOwnerDelete(sub);
	ResourceOwnerDelete(sub2);
}

TEST_F(LockManagerTest, AnOwnerHoldingOnlyLocksIsReleasedInOneCall)
{
	/*
	 * A portal's owner that holds nothing but locks, released with all its
	 * phases at once: at commit its holds pass to the parent, at abort only
	 * its share goes, whether it lists its locks or has overflowed the list;
	 * the caller's current owner comes back.
	 */
	Start();
	for (bool isCommit : {true, false})
	for (int relations : {1, MAX_RESOWNER_LOCKS})
	{
		SCOPED_TRACE(std::string(isCommit ? "commit" : "abort") + ", " + std::to_string(relations) +
					 " relations");
		ResourceOwner portal = ResourceOwnerCreate(top_, "Portal");

		EXPECT_EQ(lock("o30", ShareLock), LOCKACQUIRE_OK);	/* the top owner's share */
		CurrentResourceOwner = portal;
		EXPECT_EQ(lock("o30", ShareLock), LOCKACQUIRE_ALREADY_HELD);
		for (int i = 0; i < relations; i++)
			EXPECT_EQ(lock("r" + std::to_string(100 + i), AccessShareLock), LOCKACQUIRE_OK);
		CurrentResourceOwner = top_;

		ResourceOwnerReleaseAllPhases(portal, isCommit, false);
		EXPECT_EQ(CurrentResourceOwner, top_);

		/* The top owner's share stays; at commit the portal's is the top owner's too. */
		for (int shares = isCommit ? 2 : 1; shares > 0; shares--)
		{
			EXPECT_EQ(holds("o30"), (HoldList{{LOCKBIT_ON(ShareLock), false}}));
			EXPECT_TRUE(unlock("o30", ShareLock));
		}
		EXPECT_TRUE(holds("o30").empty());
		for (int i = 0; i < relations; i++)
		{
			const std::string name = "r" + std::to_string(100 + i);

			EXPECT_EQ(holds(name).size(), isCommit ? 1u : 0u) << name;
			if (isCommit)
			{
				EXPECT_TRUE(unlock(name, AccessShareLock)) << name;
			}
			EXPECT_TRUE(holds(name).empty()) << name;
		}
		ResourceOwnerDelete(portal);
	}

	/*
	 * The transaction's owner holding only locks, its portal's passed on to
	 * it: the top-level release lets go of all of them.
	 */
	ResourceOwner portal = ResourceOwnerCreate(top_, "Portal");

	EXPECT_EQ(lock("r200", AccessShareLock), LOCKACQUIRE_OK);
	CurrentResourceOwner = portal;
	EXPECT_EQ(lock("o31", ShareLock), LOCKACQUIRE_OK);
	CurrentResourceOwner = top_;
	ResourceOwnerReleaseAllPhases(portal, true, false);
	ResourceOwnerDelete(portal);
	EXPECT_EQ(holds("o31"), (HoldList{{LOCKBIT_ON(ShareLock), false}}));
	TopTransactionResourceOwner = top_;
	ResourceOwnerReleaseAllPhases(top_, true, true);
	TopTransactionResourceOwner = nullptr;
	EXPECT_EQ(CurrentResourceOwner, top_);
	EXPECT_EQ(my_rows(), std::make_pair(0, 0));
}

TEST_F(LockManagerTest, TwoPhaseRecordsRoundTripThroughTheStore)
{
	settings_.max_prepared_transactions = 2;
	Start();
	struct Record
	{
		TwoPhaseRmgrId rmid;
		TwoPhaseLockRecord rec;
	};
	std::vector<Record> store;

	twophase_record_store = [&](TwoPhaseRmgrId rmid, uint16, const void *data, uint32 len) {
		ASSERT_EQ(len, sizeof(TwoPhaseLockRecord));
		store.push_back({rmid, *static_cast<const TwoPhaseLockRecord *>(data)});
	};

	EXPECT_EQ(lock("r30", RowExclusiveLock), LOCKACQUIRE_OK);	/* fast path */
	EXPECT_EQ(lock("r31", AccessExclusiveLock), LOCKACQUIRE_OK);	/* strong */
	EXPECT_EQ(lock("o32", ShareLock, true), LOCKACQUIRE_OK);	/* session: stays here */
	AtPrepare_Locks();
	ASSERT_EQ(store.size(), 2u);
	for (const Record &r : store)
		EXPECT_EQ(r.rmid, TWOPHASE_RM_LOCK_ID);

	const TransactionId xid = 1001;

	(void) MarkAsPreparing(xid, "lock-test", 0, 10, MyDatabaseId);

	const int	dummy_pid = TwoPhaseGetDummyProc(xid)->pid.load();

	PostPrepare_Locks(xid);
	EXPECT_TRUE(holds("r30").empty());
	EXPECT_EQ(holds("r30", dummy_pid), (HoldList{{LOCKBIT_ON(RowExclusiveLock), false}}));
	EXPECT_EQ(holds("r31", dummy_pid), (HoldList{{LOCKBIT_ON(AccessExclusiveLock), false}}));
	EXPECT_EQ(holds("o32"), (HoldList{{LOCKBIT_ON(ShareLock), false}}));

	/* The prepared transaction's strong lock keeps weak lockers of r31 out of the slots. */
	EXPECT_EQ(lock("r31", AccessShareLock, false, true), LOCKACQUIRE_NOT_AVAIL);

	for (Record &r : store)
		lock_twophase_postcommit(xid, 0, &r.rec, sizeof(r.rec));
	EXPECT_TRUE(holds("r30", dummy_pid).empty());
	EXPECT_TRUE(holds("r31", dummy_pid).empty());

	/* Recovery puts them back with the dummy record; abort releases them again. */
	for (Record &r : store)
		lock_twophase_recover(xid, 0, &r.rec, sizeof(r.rec));
	EXPECT_EQ(holds("r31", dummy_pid), (HoldList{{LOCKBIT_ON(AccessExclusiveLock), false}}));
	for (Record &r : store)
		lock_twophase_postabort(xid, 0, &r.rec, sizeof(r.rec));
	EXPECT_TRUE(holds("r31", dummy_pid).empty());
	EXPECT_EQ(lock("r31", AccessShareLock), LOCKACQUIRE_OK);
	EXPECT_EQ(holds("r31"), (HoldList{{LOCKBIT_ON(AccessShareLock), true}}));
	AtAbort_Twophase();
}

/* The shared LOCK of tag as proc's lists reach it; null when proc has no proclock on it. */
static const LOCK *
shared_lock_of(VQPROC *proc, const LockTag &tag)
{
	SHMQueue   *procLocks = &proc->myProcLocks[LockHashPartition(LockTagHashCode(&tag))];

	for (auto *proclock = static_cast<PROCLOCK *>(
			 SHMQueueNext(procLocks, procLocks, offsetof(PROCLOCK, procLink)));
		 proclock != nullptr;
		 proclock = static_cast<PROCLOCK *>(
			 SHMQueueNext(procLocks, &proclock->procLink, offsetof(PROCLOCK, procLink))))
		if (memcmp(&proclock->tag.myLock->tag, &tag, sizeof tag) == 0)
			return proclock->tag.myLock;
	return nullptr;
}

/*
 * Recovering a prepared transaction's lock record twice finds the mode
 * already held: the error leaves the lock's counts as they were, so the
 * commit's release takes the lock out of the table.
 */
TEST_F(LockManagerTest, AlreadyHeldErrorLeavesTheCountsAlone)
{
	settings_.max_prepared_transactions = 2;
	Start();
	const TransactionId xid = 1002;

	(void) MarkAsPreparing(xid, "lock-test", 0, 10, MyDatabaseId);

	VQPROC	   *dummy = TwoPhaseGetDummyProc(xid);
	TwoPhaseLockRecord rec = {tag_of("o70"), ShareLock};

	lock_twophase_recover(xid, 0, &rec, sizeof rec);
	const LOCK *lk = shared_lock_of(dummy, rec.locktag);

	ASSERT_NE(lk, nullptr);
	EXPECT_EQ(lk->nRequested, 1);
	EXPECT_EQ(lk->requested[ShareLock], 1);

	CaughtError err = catch_error([&] { lock_twophase_recover(xid, 0, &rec, sizeof rec); });

	LWLockReleaseAll();
	EXPECT_EQ(err.message, "lock ShareLock on object 1/2615/70 is already held");
	EXPECT_EQ(lk->nRequested, 1);
	EXPECT_EQ(lk->requested[ShareLock], 1);
	EXPECT_EQ(lk->nGranted, 1);

	lock_twophase_postcommit(xid, 0, &rec, sizeof rec);
	EXPECT_EQ(shared_lock_of(dummy, rec.locktag), nullptr);
	EXPECT_TRUE(status_rows(&rec.locktag).empty());
	/* No request is left behind on the tag: a fresh lock starts from zero. */
	EXPECT_EQ(lock("o70", ShareLock), LOCKACQUIRE_OK);
	lk = shared_lock_of(MyProc, rec.locktag);
	ASSERT_NE(lk, nullptr);
	EXPECT_EQ(lk->nRequested, 1);
	EXPECT_EQ(lk->requested[ShareLock], 1);
	AtAbort_Twophase();
}

TEST_F(LockManagerTest, PrepareRefusesSessionAndTransactionHoldsOnOneObject)
{
	Start();
	int			registered = 0;

	twophase_record_store = [&](TwoPhaseRmgrId, uint16, const void *, uint32) { registered++; };
	EXPECT_EQ(lock("r40", ShareLock), LOCKACQUIRE_OK);
	EXPECT_EQ(lock("r40", ShareLock, true), LOCKACQUIRE_ALREADY_HELD);
	CaughtError err = catch_error([] { AtPrepare_Locks(); });

	EXPECT_EQ(err.message, "cannot PREPARE while holding both session-level and transaction-level locks on the same object");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(registered, 0);
}

TEST_F(LockManagerTest, ObjectCallsBuildTheirTags)
{
	Start();
	RelationData shared = {};
	RelationData local = {};

	shared.relId = relation_oid::vq_database;
	local.relId = 16384;
	RelationInitLockInfo(&shared);
	RelationInitLockInfo(&local);
	EXPECT_EQ(shared.lockInfo.lockRelId.dbId, InvalidOid);
	EXPECT_EQ(local.lockInfo.lockRelId.dbId, kTestDatabase);

	ItemPointerData tid;

	ItemPointerSet(&tid, 7, 3);
	LockRelation(&local, RowExclusiveLock);
	LockRelationOid(relation_oid::vq_database, ShareLock);
	LockPage(&local, 9, ExclusiveLock);
	LockTuple(&local, &tid, ExclusiveLock);
	LockRelationForExtension(&local, ExclusiveLock);
	XactLockTableInsert(742);
	LockDatabaseObject(2615, 99, 0, AccessShareLock);
	LockSharedObject(1262, 1, 0, RowExclusiveLock);

	std::vector<std::string> described;

	for (const LockHolderInfo &row : status_rows())
		if (row.pid == MyProcPid)
			described.push_back(describe(row.locktag) + " " +
								GetLockmodeName(row.locktag.method_id, __builtin_ctz(row.holdMask)));
	std::sort(described.begin(), described.end());
	EXPECT_EQ(described, (std::vector<std::string>{
		"extension of relation 16384 of database 1 ExclusiveLock",
		"object 1 of class 1262 of database 0 RowExclusiveLock",
		"object 99 of class 2615 of database 1 AccessShareLock",
		"page 9 of relation 16384 of database 1 ExclusiveLock",
		"relation 1262 of database 0 ShareLock",
		"relation 16384 of database 1 RowExclusiveLock",
		"transaction 742 ExclusiveLock",
		"tuple (7,3) of relation 16384 of database 1 ExclusiveLock",
	}));

	/* Conditional calls on what this process holds itself never wait. */
	EXPECT_TRUE(ConditionalLockPage(&local, 9, ShareLock));
	EXPECT_TRUE(ConditionalLockRelationOid(16384, AccessExclusiveLock));
	UnlockRelationOid(16384, AccessExclusiveLock);
	UnlockPage(&local, 9, ShareLock);
	UnlockPage(&local, 9, ExclusiveLock);
	UnlockTuple(&local, &tid, ExclusiveLock);
	UnlockRelationForExtension(&local, ExclusiveLock);
	XactLockTableDelete(742);
	UnlockDatabaseObject(2615, 99, 0, AccessShareLock);
	UnlockSharedObject(1262, 1, 0, RowExclusiveLock);
	UnlockRelation(&local, RowExclusiveLock);
	UnlockRelationOid(relation_oid::vq_database, ShareLock);
	EXPECT_EQ(my_rows(), std::make_pair(0, 0));

	LockRelationIdForSession(&local.lockInfo.lockRelId, ShareUpdateExclusiveLock);
	LockReleaseAll(DEFAULT_LOCKMETHOD, false);
	EXPECT_EQ(my_rows(), std::make_pair(0, 1));
	UnlockRelationIdForSession(&local.lockInfo.lockRelId, ShareUpdateExclusiveLock);
	EXPECT_EQ(my_rows(), std::make_pair(0, 0));
}
