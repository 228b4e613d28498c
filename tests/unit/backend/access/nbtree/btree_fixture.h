/*
 * btree_fixture.h
 *	  A process with WAL, buffers and real transactions, and B-tree index
 *	  entries made by hand: int4 (or bytea) key columns with the column's
 *	  comparison procedure, a metapage without root, registered so that the
 *	  key-value description finds the column names.
 */
#ifndef VQ_TEST_BTREE_FIXTURE_H
#define VQ_TEST_BTREE_FIXTURE_H

#include "vq_test_btree_check.h"
#include "vq_test_heap.h"
#include "vq_test_index.h"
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

constexpr Oid kBtreeDb = 5;
constexpr Oid kInt4CmpProc = 351;
constexpr Oid kByteaCmpProc = 1954;

/* What an index entry is made of. */
struct VqTestIndexSpec
{
	Oid			relid = 17001;
	const char *name = "i";
	std::vector<const char *> columns{"id"};
	std::vector<Oid> types{};	/* default: int4 for every column */
	std::vector<int16> options{}; /* VQ_INDOPTION_* per column, default 0 */
	int			fillfactor = 100; /* 100: no options (leaves split at the default 90) */
	char		persistence = RELPERSISTENCE_PERMANENT;
	Oid			table = 0;		/* the indexed table, whose columns 1, 2, ... are the keys */
};

class BTreeTest : public WalTest, protected VqTestTransactions
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		StartWal();
		InitProcess();
		SharedInvalBackendInit(false);
		MyDatabaseId = kBtreeDb;
		MyProc->databaseId = kBtreeDb;
		wal_test_buffer_setup();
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
		std::vector<Oid> types = spec.types;

		types.resize(spec.columns.size(), type_oid::int4);

		Relation	rel = vq_test_make_table({.relid = spec.relid, .name = spec.name, .columns = types,
											  .persistence = spec.persistence, .kind = RELKIND_INDEX,
											  .fillfactor = spec.fillfactor});
		size_t		n = spec.columns.size();
		MemoryContext old = SwitchToMemoryContext(TopMemoryContext);

		rel->indexContext = AllocSetContextCreate(TopMemoryContext, "index", ALLOCSET_SMALL_MINSIZE,
												  ALLOCSET_SMALL_INITSIZE, ALLOCSET_SMALL_MAXSIZE);
		rel->amSupportCount = 1;
		rel->opcInputTypes = static_cast<Oid *>(palloc0(n * sizeof(Oid)));
		rel->supportProcs = static_cast<Oid *>(palloc0(n * sizeof(Oid)));
		rel->supportInfo = static_cast<FunctionLookupInfo *>(palloc0(n * sizeof(FunctionLookupInfo)));
		rel->indexCollations = static_cast<Oid *>(palloc0(n * sizeof(Oid)));
		rel->indexOptions = static_cast<int16 *>(palloc0(n * sizeof(int16)));
		for (size_t i = 0; i < n; i++)
		{
			strncpy(rel->tupleDesc->attrs[i]->attname, spec.columns[i], NAMEDATALEN - 1);
			rel->tupleDesc->attrs[i]->attstorage = 'p';
			rel->opcInputTypes[i] = types[i];
			rel->supportProcs[i] = types[i] == type_oid::bytea ? kByteaCmpProc : kInt4CmpProc;
			if (i < spec.options.size())
				rel->indexOptions[i] = spec.options[i];
		}
		SwitchToMemoryContext(old);

		std::vector<int16> keys;

		for (size_t i = 0; i < n; i++)
			keys.push_back(static_cast<int16>(i + 1));
		vq_test_set_index_row(rel, spec.table, keys);
		relations_.push_back(rel);

		Buffer		meta = _bt_getbuf(rel, BTREE_NEW_PAGE, BTREE_WRITE);

		EXPECT_EQ(BufferGetBlockNumber(meta), BTREE_METAPAGE);
		_bt_initmetapage(BufferGetPage(meta), 0, 0);
		MarkBufferDirty(meta);
		_bt_relbuf(rel, meta);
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
	static ItemPointerData nth_tid(uint32 n) { return tid(1 + n / 200, static_cast<OffsetNumber>(1 + n % 200)); }

	/* Inserts an int4 key without a uniqueness check. */
	static void insert_key(Relation index, int32 key, ItemPointerData t)
	{
		IndexTuple	itup = int4_entry(index, {key}, t);

		_bt_doinsert(index, itup, UNIQUE_CHECK_NONE, nullptr);
		pfree(itup);
	}

	/* Releases the content locks an error left behind. */
	static void after_error()
	{
		UnlockBuffers();
		LWLockReleaseAll();
	}

	static void expect_sound(Relation index, const std::vector<ItemPointerData> *expected, const std::string &what)
	{
		VqBtreeCheck check = vq_test_btree_check(index, expected);

		EXPECT_TRUE(check.problems.empty()) << what << ": " << (check.problems.empty() ? "" : check.problems[0])
											<< " (" << check.problems.size() << " problems)";
	}

	std::vector<Relation> relations_;
};

#endif							/* VQ_TEST_BTREE_FIXTURE_H */
