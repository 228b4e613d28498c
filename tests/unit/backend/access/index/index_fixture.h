/*
 * index_fixture.h
 *	  A process with WAL, buffers and real transactions, a two-column int4
 *	  table, and index entries of the tests' own index method: a list of
 *	  entries (heap locator, key of the first index column, killed flag) in
 *	  insertion order, which scans hand out forward or backward, filtered by
 *	  an equality key on the first index column.  The method's routines are
 *	  reached through the function manager like any method's (plug-in
 *	  fixtures/test_am.cpp); they land in vq_test_am_call.
 */
#ifndef VQ_TEST_INDEX_FIXTURE_H
#define VQ_TEST_INDEX_FIXTURE_H

#include "vq_test_heap.h"
#include "vq_test_index.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"
#include "../transam/wal_buffer_support.h"
#include "../../utils/fmgr/fmgr_test_support.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/relscan.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/vq_am.h"
#include "catalog/vq_builtin_oids.h"
#include "nodes/tidbitmap.h"
#include "storage/bufmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/sinvaladt.h"
#include "utils/acl.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"
#include "vqstat.h"

/* The method's routines, in the order of the plug-in's numbers. */
enum TestAmRoutine : int
{
	TestAmInsert,
	TestAmBeginscan,
	TestAmGettuple,
	TestAmGetbitmap,
	TestAmRescan,
	TestAmEndscan,
	TestAmMarkpos,
	TestAmRestrpos,
	TestAmBulkdelete,
	TestAmVacuumcleanup,
	TestAmCanreturn,
	TestAmRoutineCount
};

struct TestAmEntry
{
	ItemPointerData tid;
	int32		key;
	bool		killed = false;
	bool		lossy = false;	/* handed out with the recheck flag */
};

/* What the method keeps: one index's entries, and what it was asked. */
struct TestAm
{
	std::vector<TestAmEntry> entries;
	std::array<int, TestAmRoutineCount> calls{};
	std::vector<size_t> handedOut;	/* positions gettuple returned, in order */
	AttrNumber	rescanAttno = 0;	/* column number of the last rescan's key */
	UniqueCheckMode lastMode = UNIQUE_CHECK_NONE;
};

extern TestAm *vq_test_am;

constexpr Oid kIndexDb = 5;
constexpr Oid kTable = 16600;
constexpr Oid kIndex = 16601;
constexpr Oid kFirstProc = 90101;	/* the method's routines are kFirstProc + TestAmRoutine */
constexpr TransactionId kIndexFirstXid = 5 * 32768;

class IndexLayerTest : public WalTest, protected VqTestTransactions
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		StartWal();
		/* Far above a fresh cluster's ids: see the heap update tests. */
		ShmemVariableCache->nextXid = kIndexFirstXid;
		ShmemVariableCache->latestCompletedXid = kIndexFirstXid - 1;
		InitProcess();
		InitProcessPhase2();
		vq_test_become_session(kIndexDb, false);
		owner_ = CurrentResourceOwner;
		vq_acl_select_granted = true;
		vq_acl_column_select_granted = false;
		store_routines();
		vq_test_am = &am_;
	}
	void TearDown() override
	{
		vq_acl_select_granted = true;
		vq_acl_column_select_granted = false;
		vq_test_leave_transaction();
		CurrentResourceOwner = owner_;
		for (Relation rel : relations_)
		{
			if (rel->indexContext != nullptr)
				MemoryContextDelete(rel->indexContext);
			vq_test_drop_table(rel);
		}
		vq_test_am = nullptr;
		LockReleaseAll(DEFAULT_LOCKMETHOD, true);
		wal_test_buffer_teardown();
		WalTest::TearDown();
	}

	static void store_routines()
	{
		static const char *const names[TestAmRoutineCount] = {
			"test_am_insert", "test_am_beginscan", "test_am_gettuple", "test_am_getbitmap",
			"test_am_rescan", "test_am_endscan", "test_am_markpos", "test_am_restrpos",
			"test_am_bulkdelete", "test_am_vacuumcleanup", "test_am_canreturn"};

		for (int i = 0; i < TestAmRoutineCount; i++)
			ProcRow(kFirstProc + i, language_oid::c, names[i], {}, type_oid::int4)
				.library(fixture_path("test_am.so"))
				.store();
	}

	/* The table (c1 int4, c2 int4). */
	Relation table()
	{
		Relation	rel = vq_test_make_table({.relid = kTable, .name = "t", .columns = {type_oid::int4, type_oid::int4}});

		relations_.push_back(rel);
		return rel;
	}

	/*
	 * An index entry of the test method on the table's columns keys (0 for
	 * an expression), its columns named names.
	 */
	Relation index(const std::vector<int16> &keys, const std::vector<const char *> &names, Oid relid = kIndex)
	{
		size_t		n = keys.size();
		Relation	rel = vq_test_make_table({.relid = relid, .name = "ti",
											  .columns = std::vector<Oid>(n, type_oid::int4),
											  .kind = RELKIND_INDEX, .create_storage = false});
		MemoryContext old = SwitchToMemoryContext(TopMemoryContext);

		rel->indexContext = AllocSetContextCreate(TopMemoryContext, "ti", ALLOCSET_SMALL_SIZES);
		SwitchToMemoryContext(rel->indexContext);

		auto	   *am = static_cast<FormData_vq_am *>(palloc0(sizeof(FormData_vq_am)));
		Oid		   *procs = &am->aminsert;

		strncpy(am->amname.data, "test", NAMEDATALEN - 1);
		am->amsupport = 2;
		/* aminsert ... amrestrpos, then the uncached and the can-return routines. */
		for (int i = 0; i <= TestAmRestrpos; i++)
			procs[i] = kFirstProc + i;
		am->ambulkdelete = kFirstProc + TestAmBulkdelete;
		am->amvacuumcleanup = kFirstProc + TestAmVacuumcleanup;
		am->amcanreturn = kFirstProc + TestAmCanreturn;
		rel->accessMethod = am;
		rel->supportProcs = static_cast<Oid *>(palloc0(n * 2 * sizeof(Oid)));
		rel->supportInfo = static_cast<FunctionLookupInfo *>(palloc0(n * 2 * sizeof(FunctionLookupInfo)));
		rel->opcInputTypes = static_cast<Oid *>(palloc0(n * sizeof(Oid)));
		for (size_t i = 0; i < n; i++)
		{
			rel->opcInputTypes[i] = type_oid::int4;
			strncpy(rel->tupleDesc->attrs[i]->attname, names[i], NAMEDATALEN - 1);
		}
		SwitchToMemoryContext(old);
		vq_test_set_index_row(rel, kTable, keys);
		relations_.push_back(rel);
		return rel;
	}

	/* Inserts (c1, c2) in a transaction of its own, with its entry (key: column keycol) through the layer. */
	ItemPointerData insert_row(Relation heap, Relation idx, int32 c1, int32 c2, int keycol = 1)
	{
		begin();
		Datum		values[2] = {Int32GetDatum(c1), Int32GetDatum(c2)};
		bool		nulls[2] = {false, false};
		HeapTuple	tup = heap_form_tuple(RelationGetDescr(heap), values, nulls);

		(void) heap_insert(heap, tup, GetCurrentCommandId(true), 0, nullptr);
		(void) index_insert(idx, &values[keycol - 1], nulls, &tup->t_self, heap, UNIQUE_CHECK_NONE);
		commit();
		return tup->t_self;
	}

	/* Replaces the row at tid by (c1, c2) in a transaction of its own (heap-only: no indexed column). */
	ItemPointerData update_row(Relation heap, ItemPointerData tid, int32 c1, int32 c2)
	{
		begin();
		Datum		values[2] = {Int32GetDatum(c1), Int32GetDatum(c2)};
		bool		nulls[2] = {false, false};
		HeapTuple	tup = heap_form_tuple(RelationGetDescr(heap), values, nulls);

		simple_heap_update(heap, &tid, tup);
		commit();
		return tup->t_self;
	}

	/* Deletes the row at tid in a transaction of its own; that transaction's id. */
	TransactionId delete_row(Relation heap, ItemPointerData tid)
	{
		begin();
		TransactionId xid = GetCurrentTransactionId();

		simple_heap_delete(heap, &tid);
		commit();
		return xid;
	}

public:
	static int32 column(HeapTuple tup, Relation heap, int attno)
	{
		bool		isnull;

		return DatumGetInt32(heap_getattr(tup, attno, RelationGetDescr(heap), &isnull));
	}

	/* Column attno of every row next() returns until it returns null (a scan that does not end fails). */
	static std::vector<int32> collect(const std::function<HeapTuple()> &next, Relation heap, int attno)
	{
		std::vector<int32> out;

		while (HeapTuple tup = next())
		{
			out.push_back(column(tup, heap, attno));
			if (out.size() == 64)
			{
				ADD_FAILURE() << "the scan does not end";
				break;
			}
		}
		return out;
	}

protected:
	TestAm		am_;
	std::vector<Relation> relations_;
};

#endif							/* VQ_TEST_INDEX_FIXTURE_H */
