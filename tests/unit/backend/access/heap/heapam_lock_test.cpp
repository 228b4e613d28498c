/*
 * Tests of row locks: the lock strengths and their member modes, what xmax
 * becomes when a transaction locks, updates or deletes a version (over
 * described transactions and multixacts), the bits describing a multixact,
 * conflicting members, the hint bits set after a wait; heap_lock_tuple on
 * a real table with real transactions (its records byte for byte, relocks
 * that write nothing, committed and aborted updaters); and, in harness
 * children, which locks block each other.
 */
#include "time_test_support.h"
#include "multiproc.h"
#include "heap_cluster_support.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"
#include "../transam/wal_buffer_support.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/heapam_xlog.h"
#include "access/htup.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/rel.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "utils/timeout.h"

namespace
{

constexpr TransactionId kMe = 100;		/* the current transaction */
constexpr TransactionId kRunning = 200; /* another running transaction */
constexpr TransactionId kCommitted = 300;
constexpr TransactionId kAborted = 400; /* neither running nor committed */

/* Multixacts the tests describe. */
constexpr MultiXactId kMultiRunningShare = 10;	/* {running share} */
constexpr MultiXactId kMultiEndedLock = 11;		/* {ended share} */
constexpr MultiXactId kMultiAbortedUpdate = 12; /* {aborted no-key update} */
constexpr MultiXactId kMultiCommittedUpdate = 13;	/* {committed update} */
constexpr MultiXactId kMultiRunningLockAbortedUpdate = 14;	/* {running key share, aborted no-key update} */
constexpr MultiXactId kMultiUpgraded = 15;		/* written by an older version */

using Members = std::vector<MultiXactMember>;

/*
 * Described transactions and multixacts, with makers that record new
 * multixacts among them; expansion keeps running members and a committed
 * updater, as the real one does.
 */
class DescribedLocks : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		fake_ = new FakeTransactions();
		fake_->current = {kMe};
		fake_->running = {kRunning};
		fake_->committed = {kCommitted};
		fake_->multis[kMultiRunningShare] = {{kRunning, MXMODE_FOR_SHARE}};
		fake_->multis[kMultiEndedLock] = {{kAborted, MXMODE_FOR_SHARE}};
		fake_->multis[kMultiAbortedUpdate] = {{kAborted, MXMODE_NO_KEY_UPDATE}};
		fake_->multis[kMultiCommittedUpdate] = {{kCommitted, MXMODE_UPDATE}};
		fake_->multis[kMultiRunningLockAbortedUpdate] = {{kRunning, MXMODE_FOR_KEY_SHARE},
														 {kAborted, MXMODE_NO_KEY_UPDATE}};
		fake_->multis[kMultiUpgraded] = {{kAborted, MXMODE_FOR_SHARE}};
		saved_maker_ = vq_multixact_maker;
		vq_multixact_maker = &maker_;
		self_ = this;
	}
	void TearDown() override
	{
		vq_multixact_maker = saved_maker_;
		delete fake_;
		self_ = nullptr;
		ContextTest::TearDown();
	}

	static MultiXactId store(Members m)
	{
		std::sort(m.begin(), m.end(), [](const MultiXactMember &a, const MultiXactMember &b) {
			return a.xid < b.xid;
		});
		MultiXactId id = self_->next_multi_++;

		self_->fake_->multis[id] = m;
		return id;
	}
	static MultiXactId create(TransactionId x1, MultiXactMemberMode m1, TransactionId x2, MultiXactMemberMode m2)
	{
		return store({{x1, m1}, {x2, m2}});
	}
	static MultiXactId expand(MultiXactId multi, TransactionId xid, MultiXactMemberMode mode)
	{
		Members kept;
		FakeTransactions *f = self_->fake_;

		for (const MultiXactMember &m : f->multis[multi])
			if (f->current.count(m.xid) || f->running.count(m.xid) ||
				(multixact_mode_is_update(m.mode) && f->committed.count(m.xid)))
				kept.push_back(m);
		kept.push_back({xid, mode});
		return store(kept);
	}

	/* The members of a multixact the makers made, "xid:mode" joined by spaces. */
	std::string members_of(MultiXactId multi)
	{
		std::string s;

		for (const MultiXactMember &m : fake_->multis.at(multi))
			s += (s.empty() ? "" : " ") + std::to_string(m.xid) + ":" + std::to_string(m.mode);
		return s;
	}

	FakeTransactions *fake_ = nullptr;
	MultiXactId next_multi_ = 1000;
	const VqMultiXactMaker *saved_maker_ = nullptr;
	const VqMultiXactMaker maker_ = {create, expand};
	static DescribedLocks *self_;
};

DescribedLocks *DescribedLocks::self_ = nullptr;

constexpr uint16 kInvalid = HEAP_XMAX_INVALID;
constexpr uint16 kLockOnly = HEAP_XMAX_LOCK_ONLY;
constexpr uint16 kKeyShr = HEAP_XMAX_KEYSHR_LOCK;
constexpr uint16 kShr = HEAP_XMAX_SHARE_LOCK;
constexpr uint16 kExcl = HEAP_XMAX_EXCL_LOCK;
constexpr uint16 kMulti = HEAP_XMAX_IS_MULTI;
constexpr uint16 kKeys = HEAP_KEYS_UPDATED;

struct XmaxCase
{
	const char *name;
	TransactionId xmax;
	uint16		infomask;
	uint16		infomask2;
	RowLockMode mode;
	bool		is_update;
	const char *members;		/* of the new multixact; null: the new xmax is kMe alone */
	uint16		new_infomask;
	uint16		new_infomask2;
};

TEST_F(DescribedLocks, NewXmaxFromOldStateAndRequestedMode)
{
	const XmaxCase cases[] = {
		/* No xmax: the id alone, carrying the mode. */
		{"none/key share", 0, kInvalid, 0, RowLockKeyShare, false, nullptr, 0x0090, 0},
		{"none/share", 0, kInvalid, 0, RowLockShare, false, nullptr, 0x00D0, 0},
		{"none/no-key update lock", 0, kInvalid, 0, RowLockNoKeyUpdate, false, nullptr, 0x00C0, 0},
		{"none/update lock", 0, kInvalid, 0, RowLockUpdate, false, nullptr, 0x00C0, kKeys},
		{"none/no-key update", 0, kInvalid, 0, RowLockNoKeyUpdate, true, nullptr, 0, 0},
		{"none/update", 0, kInvalid, 0, RowLockUpdate, true, nullptr, 0, kKeys},
		/* Another running plain holder: a multixact of both. */
		{"running key share/share", kRunning, kLockOnly | kKeyShr, 0, RowLockShare, false, "100:1 200:0", 0x10D0, 0},
		{"running share/share", kRunning, kLockOnly | kShr, 0, RowLockShare, false, "100:1 200:1", 0x10D0, 0},
		{"running no-key lock/key share", kRunning, kLockOnly | kExcl, 0, RowLockKeyShare, false, "100:0 200:2",
		 0x10C0, 0},
		{"running for update/key share", kRunning, kLockOnly | kExcl, kKeys, RowLockKeyShare, false, "100:0 200:3",
		 0x10C0, kKeys},
		{"old-style exclusive lock/key share", kRunning, kExcl, 0, RowLockKeyShare, false, "100:0 200:2", 0x10C0,
		 0},
		{"running updater/key share", kRunning, 0, 0, RowLockKeyShare, false, "100:0 200:4", 0x1040, 0},
		{"running key updater/key share", kRunning, 0, kKeys, RowLockKeyShare, false, "100:0 200:5", 0x1040, kKeys},
		{"running key share/update", kRunning, kLockOnly | kKeyShr, 0, RowLockNoKeyUpdate, true, "100:4 200:0",
		 0x1040, 0},
		{"running lock-only without lock bits", kRunning, kLockOnly, 0, RowLockKeyShare, false, nullptr, 0x0090, 0},
		/* Our own plain lock: one id with the stronger mode. */
		{"own key share/update lock", kMe, kLockOnly | kKeyShr, 0, RowLockUpdate, false, nullptr, 0x00C0, kKeys},
		{"own for update/key share", kMe, kLockOnly | kExcl, kKeys, RowLockKeyShare, false, nullptr, 0x00C0, kKeys},
		{"own share/no-key lock", kMe, kLockOnly | kShr, 0, RowLockNoKeyUpdate, false, nullptr, 0x00C0, 0},
		{"own share/no-key update", kMe, kLockOnly | kShr, 0, RowLockNoKeyUpdate, true, nullptr, 0, 0},
		/* Ended plain ids: a committed update stays as a member, the rest drops out. */
		{"hinted committed updater/key share", kCommitted, HEAP_XMAX_COMMITTED, 0, RowLockKeyShare, false,
		 "100:0 300:4", 0x1040, 0},
		{"hinted committed key updater/share", kCommitted, HEAP_XMAX_COMMITTED, kKeys, RowLockShare, false,
		 "100:1 300:5", 0x1040, kKeys},
		{"committed updater/key share", kCommitted, 0, 0, RowLockKeyShare, false, "100:0 300:4", 0x1040, 0},
		{"committed locker/update lock", kCommitted, kLockOnly | kShr, 0, RowLockUpdate, false, nullptr, 0x00C0,
		 kKeys},
		{"aborted updater/share", kAborted, 0, kKeys, RowLockShare, false, nullptr, 0x00D0, 0},
		{"aborted locker/update", kAborted, kLockOnly | kShr, 0, RowLockUpdate, true, nullptr, 0, kKeys},
		/* Multixacts. */
		{"running multi/key share", kMultiRunningShare, kMulti | kLockOnly | kShr, 0, RowLockKeyShare, false,
		 "100:0 200:1", 0x10D0, 0},
		{"running multi/no-key update", kMultiRunningShare, kMulti | kLockOnly | kShr, 0, RowLockNoKeyUpdate, true,
		 "100:4 200:1", 0x1040, 0},
		{"running multi/update", kMultiRunningShare, kMulti | kLockOnly | kShr, 0, RowLockUpdate, true,
		 "100:5 200:1", 0x1040, kKeys},
		{"ended lock-only multi/share", kMultiEndedLock, kMulti | kLockOnly | kShr, 0, RowLockShare, false, nullptr,
		 0x00D0, 0},
		{"ended multi, updater aborted/key share", kMultiAbortedUpdate, kMulti | kExcl, 0, RowLockKeyShare, false,
		 nullptr, 0x0090, 0},
		{"ended multi, updater committed/key share", kMultiCommittedUpdate, kMulti | kExcl, kKeys, RowLockKeyShare,
		 false, "100:0 300:5", 0x1040, kKeys},
		/* A running locker keeps its lock although the multixact's updater aborted. */
		{"running multi, updater aborted/key share", kMultiRunningLockAbortedUpdate, kMulti | kExcl, 0,
		 RowLockKeyShare, false, "100:0 200:0", 0x1090, 0},
		{"upgraded multi/share", kMultiUpgraded, kMulti | kLockOnly, 0, RowLockShare, false, nullptr, 0x00D0, 0},
	};

	for (const XmaxCase &c : cases)
	{
		SCOPED_TRACE(c.name);
		TransactionId xmax = 0;
		uint16		im = 0xFFFF;
		uint16		im2 = 0xFFFF;
		CaughtError e = catch_error([&] {
			compute_new_xmax_infomask(c.xmax, c.infomask, c.infomask2, kMe, c.mode, c.is_update, &xmax, &im, &im2);
		});

		ASSERT_FALSE(e.raised) << e.message;
		if (c.members == nullptr)
			EXPECT_EQ(xmax, kMe);
		else
		{
			ASSERT_TRUE(fake_->multis.count(xmax)) << xmax;
			EXPECT_GE(xmax, 1000u);
			EXPECT_EQ(members_of(xmax), c.members);
		}
		EXPECT_EQ(im, c.new_infomask);
		EXPECT_EQ(im2, c.new_infomask2);
	}
}

TEST_F(DescribedLocks, ImpossibleCombinationsAreRefused)
{
	struct
	{
		const char *name;
		TransactionId xmax;
		uint16		infomask;
		RowLockMode mode;
		bool		is_update;
		const char *message;
	} cases[] = {
		{"key share as update over a holder", kRunning, kLockOnly | kShr, RowLockKeyShare, true,
		 "invalid lock tuple mode 0/true"},
		{"share as update over a multi", kMultiRunningShare, kMulti | kLockOnly | kShr, RowLockShare, true,
		 "invalid lock tuple mode 1/true"},
		{"unknown mode", 0, kInvalid, static_cast<RowLockMode>(7), false, "invalid lock mode"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		TransactionId xmax;
		uint16		im;
		uint16		im2;
		CaughtError e = catch_error([&] {
			compute_new_xmax_infomask(c.xmax, c.infomask, 0, kMe, c.mode, c.is_update, &xmax, &im, &im2);
		});

		EXPECT_TRUE(e.raised);
		EXPECT_EQ(e.message, c.message);
	}
}

TEST_F(DescribedLocks, ModesMapToTupleLocksAndMemberModes)
{
	struct
	{
		RowLockMode mode;
		int32		tuple_lock;
		int			locker;
		int			updater;	/* -1: none */
	} cases[] = {
		{RowLockKeyShare, AccessShareLock, MXMODE_FOR_KEY_SHARE, -1},
		{RowLockShare, RowShareLock, MXMODE_FOR_SHARE, -1},
		{RowLockNoKeyUpdate, ExclusiveLock, MXMODE_FOR_NO_KEY_UPDATE, MXMODE_NO_KEY_UPDATE},
		{RowLockUpdate, AccessExclusiveLock, MXMODE_FOR_UPDATE, MXMODE_UPDATE},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.mode);
		EXPECT_EQ(tuple_lock_mode(c.mode), c.tuple_lock);
		EXPECT_EQ(static_cast<int>(get_mxact_status_for_lock(c.mode, false)), c.locker);
		EXPECT_EQ(row_lock_mode_of_status(static_cast<MultiXactMemberMode>(c.locker)), c.mode);
		if (c.updater < 0)
		{
			CaughtError e = catch_error([&] { (void) get_mxact_status_for_lock(c.mode, true); });

			EXPECT_EQ(e.message, "invalid lock tuple mode " + std::to_string(c.mode) + "/true");
		}
		else
		{
			EXPECT_EQ(static_cast<int>(get_mxact_status_for_lock(c.mode, true)), c.updater);
			EXPECT_EQ(row_lock_mode_of_status(static_cast<MultiXactMemberMode>(c.updater)), c.mode);
		}
	}
}

TEST_F(DescribedLocks, MultixactBitsComeFromTheStrongestMember)
{
	struct
	{
		const char *name;
		Members		members;	/* empty: an unknown multixact */
		uint16		infomask;
		uint16		infomask2;
	} cases[] = {
		{"unknown", {}, 0x1090, 0},
		{"two key shares", {{kRunning, MXMODE_FOR_KEY_SHARE}, {kMe, MXMODE_FOR_KEY_SHARE}}, 0x1090, 0},
		{"key share and share", {{kRunning, MXMODE_FOR_SHARE}, {kMe, MXMODE_FOR_KEY_SHARE}}, 0x10D0, 0},
		{"no-key lock", {{kRunning, MXMODE_FOR_NO_KEY_UPDATE}, {kMe, MXMODE_FOR_KEY_SHARE}}, 0x10C0, 0},
		{"for update", {{kRunning, MXMODE_FOR_UPDATE}, {kMe, MXMODE_FOR_KEY_SHARE}}, 0x10C0, kKeys},
		{"share and no-key updater", {{kRunning, MXMODE_FOR_SHARE}, {kMe, MXMODE_NO_KEY_UPDATE}}, 0x1040, 0},
		{"key share and updater", {{kRunning, MXMODE_FOR_KEY_SHARE}, {kMe, MXMODE_UPDATE}}, 0x1040, kKeys},
	};
	MultiXactId id = 500;

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		id++;
		if (!c.members.empty())
			fake_->multis[id] = c.members;
		uint16		im;
		uint16		im2;

		multixact_infomask_bits(id, &im, &im2);
		EXPECT_EQ(im, c.infomask);
		EXPECT_EQ(im2, c.infomask2);
	}
}

TEST_F(DescribedLocks, ConflictingMembersAreRunningLockersAndLiveUpdaters)
{
	struct
	{
		const char *name;
		Members		members;
		RowLockMode mode;
		bool		conflict;
	} cases[] = {
		{"running key share/no-key update", {{kRunning, MXMODE_FOR_KEY_SHARE}}, RowLockNoKeyUpdate, false},
		{"running key share/update", {{kRunning, MXMODE_FOR_KEY_SHARE}}, RowLockUpdate, true},
		{"running share/key share", {{kRunning, MXMODE_FOR_SHARE}}, RowLockKeyShare, false},
		{"running share/share", {{kRunning, MXMODE_FOR_SHARE}}, RowLockShare, false},
		{"running share/no-key update", {{kRunning, MXMODE_FOR_SHARE}}, RowLockNoKeyUpdate, true},
		{"own for update/update", {{kMe, MXMODE_FOR_UPDATE}}, RowLockUpdate, false},
		{"ended share/update", {{kAborted, MXMODE_FOR_SHARE}}, RowLockUpdate, false},
		{"committed no-key updater/share", {{kCommitted, MXMODE_NO_KEY_UPDATE}}, RowLockShare, true},
		{"committed no-key updater/key share", {{kCommitted, MXMODE_NO_KEY_UPDATE}}, RowLockKeyShare, false},
		{"committed updater/key share", {{kCommitted, MXMODE_UPDATE}}, RowLockKeyShare, true},
		{"aborted updater/key share", {{kAborted, MXMODE_UPDATE}}, RowLockKeyShare, false},
		{"running updater/share", {{kRunning, MXMODE_NO_KEY_UPDATE}}, RowLockShare, true},
		{"own lock, then a running conflicting one",
		 {{kMe, MXMODE_FOR_KEY_SHARE}, {kRunning, MXMODE_FOR_SHARE}}, RowLockNoKeyUpdate, true},
	};
	MultiXactId id = 600;

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		fake_->multis[++id] = c.members;
		EXPECT_EQ(multixact_has_conflicting_member(id, kMulti | kLockOnly, c.mode), c.conflict);
	}
}

TEST_F(DescribedLocks, UpdatingTransactionOfAHeader)
{
	struct
	{
		const char *name;
		TransactionId xmax;
		uint16		infomask;
		TransactionId updater;
	} cases[] = {
		{"plain updater", kRunning, 0, kRunning},
		{"plain locker", kRunning, kLockOnly | kShr, kRunning},
		{"invalid", kAborted, kInvalid, kAborted},
		{"multi with updater", kMultiCommittedUpdate, kMulti | kExcl, kCommitted},
		{"lock-only multi", kMultiRunningShare, kMulti | kLockOnly | kShr, kMultiRunningShare},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		TestHeader h(2, c.xmax, 0, c.infomask);

		EXPECT_EQ(heap_update_xid(h.get()), c.updater);
	}
}

/* ---------------- real transactions, in harness children ---------------- */

constexpr Oid kDb = 5;
constexpr int kRows = 40;

/* What a requester reports. */
struct RequesterReport
{
	std::atomic<VQPROC *> proc;
	TransactionId xid;
	int			result;
	int			sqlerrcode;
	char		message[256];
	UpdateFailureInfo failure;
	uint16		infomask;		/* the requested row's, after the lock */
	TransactionId xmax;
	uint16		next_infomask;	/* its successor's, when the holder updated it */
	TransactionId next_xmax;
	OffsetNumber next_off;		/* the successor's offset, 0 none */
	bool		holders_had_ended;	/* seen right after the lock was granted */
	bool		holder_ended[2];
	int			again_result;
	bool		again_wrote;
	/* The first record the lock wrote (with follow updates: the successor's). */
	uint8		first_rmid;
	uint8		first_info;
	char		first_record[SizeOfHeapLock];
};

/* What the children report; each case uses rows of its own. */
struct LockBoard
{
	std::atomic<int> held;		/* holders that have their lock (or update) */
	std::atomic<int> release;	/* the holders may commit */
	TransactionId holder_xid[2];
	RequesterReport requester[2];	/* 0 the requester, 1 a waiter queued ahead */
	/* The one-transaction cases. */
	char		lock_record[8][SizeOfHeapLock];
	uint8		lock_record_info[8];
	uint8		lock_record_rmid[8];
	uint32		lock_record_len[8];
	bool		wrote[8];
	int			solo_result[8];
	uint16		solo_infomask[8];	/* also the hint cases' */
	uint16		solo_infomask2[8];
	TransactionId solo_xmax[8];
	TransactionId solo_xid;
	TransactionId committed_xid;
	UpdateFailureInfo failure;
	char		invisible_message[128];
};

LockBoard *
lock_board()
{
	return static_cast<LockBoard *>(multiproc_shared_area());
}

constexpr Oid kTableOid = 16384;

/*
 * A session in the test database with buffers, its relation cache started
 * from the catalogs on disk as a process's is, and a reference to the
 * entry of table "t" that the cache built from its catalog rows.  The
 * setup (write_cluster) first writes the catalogs with the table's rows
 * and its main fork, and flushes them for the processes that follow.
 */
Relation
become_row_locker(bool write_cluster)
{
	vq_test_cluster_database(kDb);
	vq_test_become_session(kDb);
	vq_test_start_relation_cache(write_cluster);
	if (write_cluster)
	{
		ResourceOwner session = CurrentResourceOwner;

		vq_test_start_command();
		vq_test_catalog_add_table({.relid = kTableOid, .name = "t", .columns = {{"c1", type_oid::int4}}});
		vq_test_commit_command();
		CurrentResourceOwner = session;
		vq_heap_flush_cluster(kDb);
	}

	return vq_heap_child_relation(kTableOid);
}

ItemPointerData
row(OffsetNumber off)
{
	ItemPointerData tid;

	ItemPointerSet(&tid, 0, off);
	return tid;
}

/* The header of row off, in the pinned, locked buffer. */
HeapTupleHeader
header_of(Buffer buf, OffsetNumber off)
{
	Page		page = BufferGetPage(buf);

	return reinterpret_cast<HeapTupleHeader>(PageGetItem(page, PageGetItemId(page, off)));
}

/* Adds a row with value v and the given xmin to the locked page; returns its offset. */
OffsetNumber
add_row(Relation rel, Buffer buf, int32 v, TransactionId xmin, uint16 infomask)
{
	Datum		value = Int32GetDatum(v);
	bool		isnull = false;
	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), &value, &isnull);
	OffsetNumber off = PageAddItem(BufferGetPage(buf), tup->t_data, tup->t_len, InvalidOffsetNumber, false, true);
	HeapTupleHeader h = header_of(buf, off);

	heap_set_xmin(h, xmin);
	heap_set_xmax(h, InvalidTransactionId);
	h->t_infomask |= infomask | HEAP_XMAX_INVALID;
	h->t_ctid = row(off);
	heap_freetuple(tup);
	return off;
}

/* argv: none.  The table's first page with kRows frozen rows. */
VQ_MULTIPROC_ROLE(row_lock_setup)
{
	Relation	rel = become_row_locker(true);
	alignas(8) char page[BLCKSZ] = {};

	PageInit(page, BLCKSZ, 0);
	PageSetChecksumInplace(page, 0);
	smgrextend(rel->storage, MAIN_FORKNUM, 0, page, false);

	Buffer		buf = ReadBuffer(rel, 0);

	LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
	for (int i = 1; i <= kRows; i++)
		CHILD_CHECK(add_row(rel, buf, i, FrozenTransactionId, HEAP_XMIN_COMMITTED) == i);
	MarkBufferDirty(buf);
	UnlockReleaseBuffer(buf);
	FlushRelationBuffers(rel);
	return 0;
}

TupleUpdateResult
lock_row(Relation rel, OffsetNumber off, RowLockMode mode, bool nowait, bool follow, UpdateFailureInfo *failure)
{
	HeapTupleData tuple;
	Buffer		buf;

	tuple.t_self = row(off);
	TupleUpdateResult r = heap_lock_tuple(rel, &tuple, GetCurrentCommandId(true), mode, nowait, follow, &buf,
										  failure);

	ReleaseBuffer(buf);
	return r;
}

/*
 * argv: slot, row, mode, kind.  kind "lock" locks the row in mode; "update"
 * updates it by hand without changing keys, placing its successor after
 * the last row; "update-into-key-updated" also makes the successor look
 * key-updated by a transaction that committed first; "lock-successor"
 * locks the successor of an updated row for update.  Reports, and commits
 * once released.
 */
VQ_MULTIPROC_ROLE(row_lock_holder)
{
	Relation	rel = become_row_locker(false);
	LockBoard  *b = lock_board();
	int			slot = atoi(argv[1]);
	OffsetNumber off = static_cast<OffsetNumber>(atoi(argv[2]));
	RowLockMode mode = static_cast<RowLockMode>(atoi(argv[3]));
	std::string kind = argv[4];
	TransactionId committed = InvalidTransactionId;
	UpdateFailureInfo failure;

	if (kind == "update-into-key-updated")
	{
		vq_test_start_command();
		committed = GetCurrentTransactionId();
		vq_test_commit_command();
	}
	vq_test_start_command();
	b->holder_xid[slot] = GetCurrentTransactionId();
	if (kind == "lock-successor")
	{
		/* Locks the successor of row off for update, as a running transaction would. */
		Buffer		buf = ReadBuffer(rel, 0);

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		HeapTupleHeader h = header_of(buf, ItemPointerGetOffsetNumber(&header_of(buf, off)->t_ctid));

		h->t_infomask = static_cast<uint16>((h->t_infomask & ~HEAP_XMAX_BITS) | HEAP_XMAX_LOCK_ONLY |
											HEAP_XMAX_EXCL_LOCK);
		h->t_infomask2 |= HEAP_KEYS_UPDATED;
		heap_set_xmax(h, b->holder_xid[slot]);
		MarkBufferDirty(buf);
		UnlockReleaseBuffer(buf);
	}
	else if (kind != "lock")
	{
		Buffer		buf = ReadBuffer(rel, 0);

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		OffsetNumber next = add_row(rel, buf, 1000, b->holder_xid[slot], 0);
		HeapTupleHeader h = header_of(buf, off);

		h->t_infomask &= static_cast<uint16>(~HEAP_XMAX_BITS);
		heap_set_xmax(h, b->holder_xid[slot]);
		h->t_ctid = row(next);
		if (TransactionIdIsValid(committed))
		{
			h = header_of(buf, next);
			h->t_infomask &= static_cast<uint16>(~HEAP_XMAX_BITS);
			h->t_infomask2 |= HEAP_KEYS_UPDATED;
			heap_set_xmax(h, committed);
		}
		MarkBufferDirty(buf);
		UnlockReleaseBuffer(buf);
	}
	else
		CHILD_CHECK(lock_row(rel, off, mode, false, false, &failure) == UpdateResultMayBeUpdated);
	b->held++;
	CHILD_CHECK(poll_until([&] { return b->release.load() == 1; }, 20000));
	vq_test_commit_command();
	return 0;
}

/*
 * argv: slot, row, mode, nowait (0/1), follow updates (0/1), again (0/1).
 * Locks, and with again locks once more in the same mode; reports.
 */
VQ_MULTIPROC_ROLE(row_lock_requester)
{
	Relation	rel = become_row_locker(false);
	LockBoard  *b = lock_board();
	RequesterReport *rep = &b->requester[atoi(argv[1])];
	OffsetNumber off = static_cast<OffsetNumber>(atoi(argv[2]));
	RowLockMode mode = static_cast<RowLockMode>(atoi(argv[3]));
	bool		nowait = atoi(argv[4]) != 0;
	bool		follow = atoi(argv[5]) != 0;

	rep->proc = MyProc;
	vq_test_start_command();
	rep->xid = GetCurrentTransactionId();

	WalPosition start = GetXLogInsertRecPtr();
	CaughtError e = catch_error([&] { rep->result = lock_row(rel, off, mode, nowait, follow, &rep->failure); });

	if (!e.raised && GetXLogInsertRecPtr() != start)
	{
		XLogFlush(GetXLogInsertRecPtr());
		StoredRecord rec = wal_record_at(wal_skip_page_header(start));

		rep->first_rmid = rec.header.xl_rmid;
		rep->first_info = rec.header.xl_info & 0xF0;
		memcpy(rep->first_record, rec.body.data(), std::min<size_t>(rec.body.size(), SizeOfHeapLock));
	}

	rep->holders_had_ended = true;
	for (int h = 0; h < 2; h++)
	{
		TransactionId xid = b->holder_xid[h];

		rep->holder_ended[h] = TransactionIdIsValid(xid) && !TransactionIdIsInProgress(xid) &&
			TransactionIdDidCommit(xid);
		if (TransactionIdIsValid(xid) && !rep->holder_ended[h])
			rep->holders_had_ended = false;
	}
	rep->sqlerrcode = e.sqlerrcode;
	strncpy(rep->message, e.message.c_str(), sizeof(rep->message) - 1);
	if (e.raised)
	{
		vq_test_abort_command();
		return 0;
	}
	if (atoi(argv[6]) != 0)
	{
		WalPosition before = GetXLogInsertRecPtr();

		rep->again_result = lock_row(rel, off, mode, nowait, follow, &rep->failure);
		rep->again_wrote = GetXLogInsertRecPtr() != before;
	}

	Buffer		buf = ReadBuffer(rel, 0);

	LockBuffer(buf, BUFFER_LOCK_SHARE);
	HeapTupleHeader h = header_of(buf, off);

	rep->infomask = h->t_infomask;
	rep->xmax = heap_raw_xmax(h);
	if (ItemPointerGetOffsetNumber(&h->t_ctid) != off)
	{
		HeapTupleHeader next = header_of(buf, ItemPointerGetOffsetNumber(&h->t_ctid));

		rep->next_off = ItemPointerGetOffsetNumber(&h->t_ctid);
		rep->next_infomask = next->t_infomask;
		rep->next_xmax = heap_raw_xmax(next);
	}
	UnlockReleaseBuffer(buf);
	vq_test_commit_command();
	return 0;
}

class RowLockTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		area_size_ = sizeof(LockBoard);
		ASSERT_TRUE(StartClusterWal(kDb));
		StartRole("row_lock_setup");
		ASSERT_EQ(WaitOne(0).exit_code, 0);
	}

	/* Waits until the process is queued for a heavyweight lock. */
	static bool seen_waiting(const RequesterReport &r)
	{
		return poll_until([&] {
			VQPROC	   *p = r.proc.load();

			return p != nullptr && p->waitLock != nullptr;
		}, 10000);
	}
};

/* The 25 bytes of a lock or lock-updated record of block 0. */
std::string
lock_record_bytes(const RelFileNode &node, OffsetNumber off, TransactionId xmax, uint8 infobits)
{
	std::string s(reinterpret_cast<const char *>(&node), sizeof(node));
	BlockIdData blk = {0, 0};

	s.append(reinterpret_cast<const char *>(&blk), sizeof(blk));
	s.append(reinterpret_cast<const char *>(&off), sizeof(off));
	s.append(2, '\0');
	s.append(reinterpret_cast<const char *>(&xmax), sizeof(xmax));
	s.push_back(static_cast<char>(infobits));
	return s;
}

constexpr RelFileNode kTable = {tablespace_oid::vq_default, kDb, kTableOid};

struct BlockingCase
{
	const char *name;
	RowLockMode held;
	int			holders;		/* transactions holding the row in mode held */
	const char *holder_kind;	/* see row_lock_holder */
	bool		queued_waiter;	/* a FOR UPDATE waiter queues ahead of the requester */
	RowLockMode requested;
	bool		nowait;
	bool		follow_updates;
	bool		again;			/* the requester relocks in the same mode */
	int			sqlerrcode;		/* 0: no error */
	int			result;
	uint16		xmax_bits;		/* the row's infomask & 0x1CD0 afterwards, when locked */
	const char *second_kind = nullptr;	/* a second holder of another kind, started after the first */
};

constexpr int kBusy = ERRCODE_LOCK_NOT_AVAILABLE;
constexpr int kMay = UpdateResultMayBeUpdated;
constexpr RowLockMode kKS = RowLockKeyShare, kS = RowLockShare, kNKU = RowLockNoKeyUpdate, kU = RowLockUpdate;

TEST_F(RowLockTest, WhichLocksBlockEachOther)
{
	const BlockingCase cases[] = {
		{"share, share (relocking writes nothing)", kS, 1, "lock", false, kS, true, false, true, 0, kMay, 0x10D0},
		{"no-key update, key share", kNKU, 1, "lock", false, kKS, true, false, false, 0, kMay, 0x10C0},
		{"key share, no-key update", kKS, 1, "lock", false, kNKU, true, false, false, 0, kMay, 0x10C0},
		{"key share, share", kKS, 1, "lock", false, kS, true, false, false, 0, kMay, 0x10D0},
		{"share, update", kS, 1, "lock", false, kU, true, false, false, kBusy, 0, 0},
		{"share, no-key update", kS, 1, "lock", false, kNKU, true, false, false, kBusy, 0, 0},
		{"key share, update", kKS, 1, "lock", false, kU, true, false, false, kBusy, 0, 0},
		{"update, key share", kU, 1, "lock", false, kKS, true, false, false, kBusy, 0, 0},
		{"no-key update, no-key update", kNKU, 1, "lock", false, kNKU, true, false, false, kBusy, 0, 0},
		/* Two holders make a multixact. */
		{"two shares, key share", kS, 2, "lock", false, kKS, true, false, false, 0, kMay, 0x10D0},
		{"two key shares, no-key update", kKS, 2, "lock", false, kNKU, true, false, false, 0, kMay, 0x10C0},
		{"two shares, no-key update", kS, 2, "lock", false, kNKU, true, false, false, kBusy, 0, 0},
		{"two shares, update", kS, 2, "lock", false, kU, true, false, false, kBusy, 0, 0},
		/* A waiter queued ahead holds the tuple lock. */
		{"share with a queued waiter, update", kS, 1, "lock", true, kU, true, false, false, kBusy, 0, 0},
		/* Waits until every holder committed, then holds the row alone. */
		{"share, update, waiting", kS, 1, "lock", false, kU, false, false, false, 0, kMay, 0x00C0},
		{"two shares, update, waiting", kS, 2, "lock", false, kU, false, false, false, 0, kMay, 0x00C0},
		/* A running no-key update does not block a key share; the successor is locked too. */
		{"no-key updated, key share", kNKU, 1, "update", false, kKS, true, true, false, 0, kMay, 0x1040},
		/* The chain walk waits for a running transaction holding the successor for update. */
		{"no-key updated, successor locked for update, key share", kNKU, 1, "update", false, kKS, true, true, false,
		 0, kMay, 0x1040, "lock-successor"},
		/* The successor's keys were changed by a committed transaction. */
		{"updated into a committed key update, key share", kNKU, 1, "update-into-key-updated", false, kKS, true,
		 true, false, 0, UpdateResultUpdated, 0},
	};
	OffsetNumber off = 0;

	for (const BlockingCase &c : cases)
	{
		SCOPED_TRACE(c.name);
		LockBoard  *b = lock_board();

		memset(static_cast<void *>(b), 0, sizeof(*b));
		off++;

		std::vector<int> children;

		for (int h = 0; h < c.holders; h++)
			children.push_back(StartRole("row_lock_holder", {std::to_string(h), std::to_string(off),
															  std::to_string(c.held), c.holder_kind}));
		ASSERT_TRUE(poll_until([&] { return b->held.load() == c.holders; }, 10000));
		if (c.second_kind != nullptr)
		{
			children.push_back(StartRole("row_lock_holder", {"1", std::to_string(off), std::to_string(c.held),
															  c.second_kind}));
			ASSERT_TRUE(poll_until([&] { return b->held.load() == c.holders + 1; }, 10000));
		}
		if (c.queued_waiter)
		{
			children.push_back(StartRole("row_lock_requester", {"1", std::to_string(off), std::to_string(kU),
																"0", "0", "0"}));
			ASSERT_TRUE(seen_waiting(b->requester[1]));
		}

		int			requester = StartRole("row_lock_requester",
										  {"0", std::to_string(off), std::to_string(c.requested), c.nowait ? "1" : "0",
										   c.follow_updates ? "1" : "0", c.again ? "1" : "0"});
		const RequesterReport &r = b->requester[0];

		if (!c.nowait || c.second_kind != nullptr)
		{
			/* Released only once the requester is seen waiting (the chain walk waits even with no-wait). */
			ASSERT_TRUE(seen_waiting(r));
			b->release = 1;
			ASSERT_EQ(WaitOne(requester).exit_code, 0);
			if (c.second_kind != nullptr)
				EXPECT_TRUE(r.holder_ended[1]);
			else
				EXPECT_TRUE(r.holders_had_ended);
		}
		else
		{
			ASSERT_EQ(WaitOne(requester).exit_code, 0);
			EXPECT_FALSE(r.holders_had_ended);
			b->release = 1;
		}
		for (int child : children)
			ASSERT_EQ(WaitOne(child).exit_code, 0);

		EXPECT_EQ(r.sqlerrcode, c.sqlerrcode) << r.message;
		if (c.sqlerrcode != 0)
		{
			EXPECT_STREQ(r.message, "could not obtain lock on row in relation \"t\"");
			continue;
		}
		EXPECT_EQ(r.result, c.result);
		if (c.result != UpdateResultMayBeUpdated)
		{
			/* Reported with the version's successor and its updater; the row is unchanged. */
			EXPECT_EQ(ItemPointerGetOffsetNumber(&r.failure.ctid), r.next_off);
			EXPECT_NE(r.next_off, off);
			EXPECT_EQ(r.failure.xmax, b->holder_xid[0]);
			EXPECT_EQ(r.xmax, b->holder_xid[0]);
			/* The walk stopped at the successor without locking it. */
			EXPECT_NE(r.next_xmax, r.xid);
			EXPECT_EQ(r.next_infomask & (HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_IS_MULTI), 0);
			continue;
		}
		EXPECT_EQ(r.infomask & HEAP_XMAX_BITS, c.xmax_bits);
		if (c.xmax_bits & HEAP_XMAX_IS_MULTI)
			EXPECT_NE(r.xmax, r.xid);
		else
			EXPECT_EQ(r.xmax, r.xid);
		if (c.again)
		{
			EXPECT_EQ(r.again_result, UpdateResultMayBeUpdated);
			EXPECT_FALSE(r.again_wrote);
		}
		if (strcmp(c.holder_kind, "update") == 0)
		{
			/* The successor the holder made is locked by the requester alone. */
			EXPECT_EQ(r.next_xmax, r.xid);
			EXPECT_EQ(r.next_infomask & HEAP_XMAX_BITS, HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_KEYSHR_LOCK);
			/* Its record comes first: lock updated, key share by a plain id. */
			if (c.second_kind != nullptr)
				continue;		/* the holders' commit records may come first */
			EXPECT_EQ(r.first_rmid, RM_HEAP2_ID);
			EXPECT_EQ(r.first_info, XLOG_HEAP2_LOCK_UPDATED);
			EXPECT_EQ(std::string(r.first_record, SizeOfHeapLock),
					  lock_record_bytes(kTable, r.next_off, r.xid, XLHL_XMAX_LOCK_ONLY | XLHL_XMAX_KEYSHR_LOCK));
		}
	}
}

/* argv: mode.  Takes row 40's tuple lock in mode and keeps it until released. */
VQ_MULTIPROC_ROLE(tuplock_holder)
{
	Relation	rel = become_row_locker(false);
	LockBoard  *b = lock_board();
	ItemPointerData tid = row(kRows);
	bool		held = false;

	vq_test_start_command();
	b->holder_xid[0] = GetCurrentTransactionId();
	heap_acquire_tuplock(rel, &tid, static_cast<RowLockMode>(atoi(argv[1])), false, &held);
	CHILD_CHECK(held);
	b->held++;
	CHILD_CHECK(poll_until([&] { return b->release.load() == 1; }, 20000));
	vq_test_commit_command();
	return 0;
}

/* argv: mode, already held (0/1).  Tries row 40's tuple lock without waiting. */
VQ_MULTIPROC_ROLE(tuplock_prober)
{
	Relation	rel = become_row_locker(false);
	RequesterReport *rep = &lock_board()->requester[0];
	ItemPointerData tid = row(kRows);
	bool		held = atoi(argv[2]) != 0;

	vq_test_start_command();
	CaughtError e = catch_error([&] {
		heap_acquire_tuplock(rel, &tid, static_cast<RowLockMode>(atoi(argv[1])), true, &held);
	});

	rep->sqlerrcode = e.sqlerrcode;
	strncpy(rep->message, e.message.c_str(), sizeof(rep->message) - 1);
	rep->result = held;
	vq_test_abort_command();
	return 0;
}

TEST_F(RowLockTest, TupleLockModesConflictAsTheirRowLocks)
{
	struct
	{
		RowLockMode held;
		RowLockMode wanted;
		bool		already_held;	/* the caller says it has the lock: nothing is taken */
		bool		busy;
	} cases[] = {
		{kU, kKS, false, true},
		{kKS, kS, false, false},
		{kNKU, kKS, false, false},
		{kS, kNKU, false, true},
		{kNKU, kNKU, false, true},
		{kKS, kU, false, true},
		{kU, kU, true, false},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.held) + " held, " + std::to_string(c.wanted) + " wanted");
		LockBoard  *b = lock_board();

		memset(static_cast<void *>(b), 0, sizeof(*b));
		int			holder = StartRole("tuplock_holder", {std::to_string(c.held)});

		ASSERT_TRUE(poll_until([&] { return b->held.load() == 1; }, 10000));
		ASSERT_EQ(WaitOne(StartRole("tuplock_prober", {std::to_string(c.wanted), c.already_held ? "1" : "0"}))
				  .exit_code, 0);
		b->release = 1;
		ASSERT_EQ(WaitOne(holder).exit_code, 0);

		const RequesterReport &r = b->requester[0];

		if (c.busy)
		{
			EXPECT_EQ(r.sqlerrcode, ERRCODE_LOCK_NOT_AVAILABLE);
			EXPECT_STREQ(r.message, "could not obtain lock on row in relation \"t\"");
		}
		else
		{
			EXPECT_EQ(r.sqlerrcode, 0) << r.message;
			EXPECT_EQ(r.result, 1);
		}
	}
}

/* argv: row, member mode, nowait (0/1).  Waits for the conflicting members of the row's multixact. */
VQ_MULTIPROC_ROLE(multixact_wait_probe)
{
	Relation	rel = become_row_locker(false);
	RequesterReport *rep = &lock_board()->requester[0];
	OffsetNumber off = static_cast<OffsetNumber>(atoi(argv[1]));
	Buffer		buf = ReadBuffer(rel, 0);

	LockBuffer(buf, BUFFER_LOCK_SHARE);
	HeapTupleHeader h = header_of(buf, off);
	MultiXactId multi = heap_raw_xmax(h);
	uint16		infomask = h->t_infomask;

	UnlockReleaseBuffer(buf);
	CHILD_CHECK(infomask & HEAP_XMAX_IS_MULTI);

	rep->proc = MyProc;
	vq_test_start_command();
	int			remaining = -1;

	rep->result = wait_for_multixact_members(multi, static_cast<MultiXactMemberMode>(atoi(argv[2])), &remaining,
											 infomask, atoi(argv[3]) != 0);
	rep->again_result = remaining;
	vq_test_commit_command();
	return 0;
}

TEST_F(RowLockTest, WaitingForTheConflictingMembersOfAMultixact)
{
	struct
	{
		const char *name;
		RowLockMode held;		/* by two transactions */
		MultiXactMemberMode status;
		bool		nowait;
		bool		ok;
		int			remaining;
	} cases[] = {
		{"shares, share", kS, MXMODE_FOR_SHARE, true, true, 2},
		{"key shares, no-key update", kKS, MXMODE_FOR_NO_KEY_UPDATE, true, true, 2},
		{"shares, update, no wait", kS, MXMODE_FOR_UPDATE, true, false, -1},
		{"shares, no-key update, waiting", kS, MXMODE_FOR_NO_KEY_UPDATE, false, true, 0},
	};
	OffsetNumber off = 20;

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		LockBoard  *b = lock_board();

		memset(static_cast<void *>(b), 0, sizeof(*b));
		off++;

		std::vector<int> holders;

		for (int h = 0; h < 2; h++)
			holders.push_back(StartRole("row_lock_holder", {std::to_string(h), std::to_string(off),
															 std::to_string(c.held), "lock"}));
		ASSERT_TRUE(poll_until([&] { return b->held.load() == 2; }, 10000));

		int			probe = StartRole("multixact_wait_probe", {std::to_string(off), std::to_string(c.status),
																c.nowait ? "1" : "0"});

		if (!c.nowait)
		{
			ASSERT_TRUE(seen_waiting(b->requester[0]));
			b->release = 1;
		}
		ASSERT_EQ(WaitOne(probe).exit_code, 0);
		b->release = 1;
		for (int h : holders)
			ASSERT_EQ(WaitOne(h).exit_code, 0);
		EXPECT_EQ(b->requester[0].result, c.ok);
		EXPECT_EQ(b->requester[0].again_result, c.remaining);
	}
}

/*
 * One transaction locking rows of its own: records byte for byte, relocks
 * that write nothing, committed and aborted updaters, an invisible row.
 * Rows: 1 plain; 2 updated by a committed transaction into 3; 4 with the
 * xmax of an aborted updater; 5 inserted by it; 6 plain.
 */
VQ_MULTIPROC_ROLE(row_lock_solo)
{
	Relation	rel = become_row_locker(false);
	LockBoard  *b = lock_board();
	TransactionId aborted;

	vq_test_start_command();
	b->committed_xid = GetCurrentTransactionId();
	vq_test_commit_command();
	vq_test_start_command();
	aborted = GetCurrentTransactionId();
	vq_test_abort_command();

	{
		Buffer		buf = ReadBuffer(rel, 0);

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		HeapTupleHeader h = header_of(buf, 2);

		h->t_infomask &= static_cast<uint16>(~HEAP_XMAX_BITS);
		heap_set_xmax(h, b->committed_xid);
		h->t_ctid = row(3);
		heap_set_xmin(header_of(buf, 3), b->committed_xid);
		header_of(buf, 3)->t_infomask &= static_cast<uint16>(~HEAP_XMIN_COMMITTED);
		h = header_of(buf, 4);
		h->t_infomask &= static_cast<uint16>(~HEAP_XMAX_BITS);
		heap_set_xmax(h, aborted);
		h = header_of(buf, 5);
		h->t_infomask &= static_cast<uint16>(~HEAP_XMIN_COMMITTED);
		heap_set_xmin(h, aborted);
		MarkBufferDirty(buf);
		UnlockReleaseBuffer(buf);
	}

	struct Step
	{
		OffsetNumber off;
		RowLockMode mode;
	} steps[] = {
		{1, RowLockKeyShare},	/* 0: a new key-share lock */
		{1, RowLockUpdate},		/* 1: strengthened */
		{1, RowLockShare},		/* 2: already held: nothing written */
		{1, RowLockNoKeyUpdate},	/* 3: already held */
		{6, RowLockNoKeyUpdate},	/* 4 */
		{6, RowLockUpdate},		/* 5: no-key update strengthened to update */
		{2, RowLockUpdate},		/* 6: updated by a committed transaction */
		{4, RowLockShare},		/* 7: the updater aborted */
	};

	vq_test_start_command();
	b->solo_xid = GetCurrentTransactionId();
	for (int i = 0; i < 8; i++)
	{
		UpdateFailureInfo failure = {};
		WalPosition before = GetXLogInsertRecPtr();

		b->solo_result[i] = lock_row(rel, steps[i].off, steps[i].mode, false, false, &failure);
		if (i == 6)
			b->failure = failure;
		b->wrote[i] = GetXLogInsertRecPtr() != before;
		if (b->wrote[i])
		{
			XLogFlush(GetXLogInsertRecPtr());
			StoredRecord r = wal_record_at(wal_skip_page_header(before));

			b->lock_record_rmid[i] = r.header.xl_rmid;
			b->lock_record_info[i] = r.header.xl_info & 0xF0;
			b->lock_record_len[i] = r.header.xl_len;
			memcpy(b->lock_record[i], r.body.data(), std::min<size_t>(r.body.size(), SizeOfHeapLock));
		}

		Buffer		buf = ReadBuffer(rel, 0);

		LockBuffer(buf, BUFFER_LOCK_SHARE);
		HeapTupleHeader h = header_of(buf, steps[i].off);

		b->solo_infomask[i] = h->t_infomask;
		b->solo_infomask2[i] = h->t_infomask2;
		b->solo_xmax[i] = heap_raw_xmax(h);
		UnlockReleaseBuffer(buf);
	}
	vq_test_commit_command();

	vq_test_start_command();
	CaughtError e = catch_error([&] {
		UpdateFailureInfo failure;

		(void) lock_row(rel, 5, RowLockShare, false, false, &failure);
	});

	strncpy(b->invisible_message, e.message.c_str(), sizeof(b->invisible_message) - 1);
	vq_test_abort_command();
	return 0;
}

TEST_F(RowLockTest, OneTransactionLockingItsRows)
{
	LockBoard  *b = lock_board();

	StartRole("row_lock_solo");
	for (const RoleResult &r : WaitAll())
		ASSERT_EQ(r.exit_code, 0) << r.role;

	const TransactionId me = b->solo_xid;
	struct
	{
		const char *name;
		bool		wrote;
		uint16		xmax_bits;
		uint16		keys;
		TransactionId xmax;
		uint8		infobits;
	} expect[] = {
		{"new key share", true, HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_KEYSHR_LOCK, 0, me, 0x0A},
		{"strengthened to update", true, HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_EXCL_LOCK, HEAP_KEYS_UPDATED, me, 0x16},
		{"share already held", false, HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_EXCL_LOCK, HEAP_KEYS_UPDATED, me, 0},
		{"no-key update already held", false, HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_EXCL_LOCK, HEAP_KEYS_UPDATED, me, 0},
		{"new no-key update", true, HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_EXCL_LOCK, 0, me, 0x06},
		{"no-key update to update", true, HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_EXCL_LOCK, HEAP_KEYS_UPDATED, me, 0x16},
		{"committed updater", false, 0, 0, b->committed_xid, 0},
		{"aborted updater", true, HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_SHARE_LOCK, 0, me, 0x0E},
	};
	const OffsetNumber offs[] = {1, 1, 1, 1, 6, 6, 2, 4};

	for (int i = 0; i < 8; i++)
	{
		SCOPED_TRACE(expect[i].name);
		EXPECT_EQ(b->solo_result[i], i == 6 ? UpdateResultUpdated : UpdateResultMayBeUpdated);
		EXPECT_EQ(b->wrote[i], expect[i].wrote);
		/* Hint bits aside, the xmax state. */
		EXPECT_EQ(b->solo_infomask[i] & HEAP_XMAX_BITS & ~(HEAP_XMAX_COMMITTED | HEAP_XMAX_INVALID),
				  expect[i].xmax_bits);
		EXPECT_EQ(b->solo_infomask2[i] & HEAP_KEYS_UPDATED, expect[i].keys);
		EXPECT_EQ(b->solo_xmax[i], expect[i].xmax);
		if (expect[i].wrote)
		{
			EXPECT_EQ(b->lock_record_rmid[i], RM_HEAP_ID);
			EXPECT_EQ(b->lock_record_info[i], XLOG_HEAP_LOCK);
			EXPECT_EQ(b->lock_record_len[i], SizeOfHeapLock);
			EXPECT_EQ(std::string(b->lock_record[i], SizeOfHeapLock),
					  lock_record_bytes(kTable, offs[i], me, expect[i].infobits));
		}
	}
	/* The committed update is reported with its successor. */
	EXPECT_EQ(ItemPointerGetOffsetNumber(&b->failure.ctid), 3);
	EXPECT_EQ(b->failure.xmax, b->committed_xid);
	EXPECT_EQ(b->failure.cmax, 0u);
	EXPECT_STREQ(b->invisible_message, "attempted to lock invisible tuple");
}

}								/* namespace */

namespace
{

struct HintCase
{
	const char *name;
	TransactionId xmax;
	uint16		infomask;
	uint16		hint;			/* the bit added, 0 none */
};

const HintCase hint_cases[] = {
	{"committed updater", kCommitted, 0, HEAP_XMAX_COMMITTED},
	{"committed locker", kCommitted, kLockOnly | kShr, HEAP_XMAX_INVALID},
	{"committed old-style lock", kCommitted, kExcl, HEAP_XMAX_INVALID},
	{"aborted updater", kAborted, 0, HEAP_XMAX_INVALID},
	{"already hinted committed", kCommitted, HEAP_XMAX_COMMITTED, 0},
	{"already hinted invalid", kCommitted, HEAP_XMAX_INVALID, 0},
};
constexpr int kHintCases = sizeof(hint_cases) / sizeof(hint_cases[0]);

/* Sets the hints of rows 11, 12, ... over described transactions; reports their flag words. */
VQ_MULTIPROC_ROLE(row_lock_hints)
{
	Relation	rel = become_row_locker(false);
	FakeTransactions fake;

	fake.committed = {kCommitted};

	Buffer		buf = ReadBuffer(rel, 0);

	LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
	for (int i = 0; i < kHintCases; i++)
	{
		HeapTupleHeader h = header_of(buf, static_cast<OffsetNumber>(11 + i));

		h->t_infomask = static_cast<uint16>((h->t_infomask & ~HEAP_XMAX_BITS) | hint_cases[i].infomask);
		heap_set_xmax(h, hint_cases[i].xmax);
		heap_set_xmax_hint_after_wait(h, buf, hint_cases[i].xmax);
		lock_board()->solo_infomask[i] = h->t_infomask & HEAP_XMAX_BITS;
	}
	UnlockReleaseBuffer(buf);
	return 0;
}

TEST_F(RowLockTest, HintBitsAfterWaitingForAPlainXmax)
{
	StartRole("row_lock_hints");
	for (const RoleResult &r : WaitAll())
		ASSERT_EQ(r.exit_code, 0) << r.role;
	for (int i = 0; i < kHintCases; i++)
	{
		SCOPED_TRACE(hint_cases[i].name);
		EXPECT_EQ(lock_board()->solo_infomask[i], hint_cases[i].infomask | hint_cases[i].hint);
	}
}

}								/* namespace */
