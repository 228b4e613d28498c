/*
 * btree_fixture.h
 *	  A process with WAL, buffers and real transactions, and B-tree index
 *	  entries made by hand: int4 (or bytea) key columns with the column's
 *	  comparison procedure, a metapage without root, registered so that the
 *	  key-value description finds the column names.
 */
#ifndef VQ_TEST_BTREE_FIXTURE_H
#define VQ_TEST_BTREE_FIXTURE_H

#include "vq_test_btree.h"
#include "vq_test_btree_check.h"
#include "vq_test_heap.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"
#include "../transam/wal_buffer_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/itup.h"
#include "access/nbtree.h"
#include "access/xlog.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/sinvaladt.h"
#include "utils/acl.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/timeout.h"

constexpr Oid kBtreeDb = 5;

/* In a harness child: a session of the test database with WAL access, buffers and lock-wait time-outs. */
inline void
vq_test_become_btree_session(void)
{
	vq_test_become_session(kBtreeDb);
}

class BTreeTest : public WalTest, protected VqTestTransactions
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		StartWal();
		InitProcess();
		vq_test_join_database(kBtreeDb);
		owner_ = CurrentResourceOwner;
		vq_bt_seed_random(1);
		vq_acl_select_granted = true;
	}
	void TearDown() override
	{
		vq_acl_select_granted = true;
		vq_test_leave_transaction();
		CurrentResourceOwner = owner_;
		for (Relation rel : relations_)
			vq_test_drop_table(rel);
		LockReleaseAll(DEFAULT_LOCKMETHOD, true);
		wal_test_buffer_teardown();
		WalTest::TearDown();
	}

	Relation table(Oid relid, const char *name = "t")
	{
		Relation	rel = vq_test_make_table({.relid = relid, .name = name});

		relations_.push_back(rel);
		return rel;
	}

	/* An index entry with a metapage without root. */
	Relation index(const VqTestIndexSpec &spec)
	{
		Relation	rel = vq_test_make_btree_index(spec, true);

		relations_.push_back(rel);
		return rel;
	}

public:
	/* An entry of int4 keys pointing at tid. */
	static IndexTuple int4_entry(Relation index, std::initializer_list<int32> keys, ItemPointerData tid,
								 std::initializer_list<bool> nulls = {})
	{
		Datum		values[INDEX_MAX_KEYS];
		bool		isnull[INDEX_MAX_KEYS] = {};
		int			i = 0;

		for (int32 k : keys)
			values[i++] = Int32GetDatum(k);
		i = 0;
		for (bool n : nulls)
			isnull[i++] = n;

		IndexTuple	itup = index_form_tuple(RelationGetDescr(index), values, isnull);

		itup->t_tid = tid;
		return itup;
	}

	static ItemPointerData tid(BlockNumber block, OffsetNumber off)
	{
		ItemPointerData t;

		ItemPointerSet(&t, block, off);
		return t;
	}

protected:
	/* The n-th synthetic heap locator (no heap behind it). */
	static ItemPointerData nth_tid(uint32 n) { return vq_test_nth_locator(n); }

	/* Inserts an int4 key without a uniqueness check. */
	static void insert_key(Relation index, int32 key, ItemPointerData t)
	{
		IndexTuple	itup = int4_entry(index, {key}, t);

		_bt_doinsert(index, itup, UNIQUE_CHECK_NONE, nullptr);
		pfree(itup);
	}

public:
	/* Releases the content locks an error left behind. */
	static void after_error()
	{
		UnlockBuffers();
		LWLockReleaseAll();
	}

protected:
	static void expect_sound(Relation index, const std::vector<ItemPointerData> *expected, const std::string &what)
	{
		VqBtreeCheck check = vq_test_btree_check(index, expected);

		EXPECT_TRUE(check.problems.empty()) << what << ": " << (check.problems.empty() ? "" : check.problems[0])
											<< " (" << check.problems.size() << " problems)";
	}

	std::vector<Relation> relations_;
};

#endif							/* VQ_TEST_BTREE_FIXTURE_H */
