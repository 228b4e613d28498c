/*
 * index_fixture.h
 *	  A session of the test cluster with WAL, buffers and real transactions,
 *	  a two-column int4 table, and indexes of the tests' own index method,
 *	  all written as catalog rows and opened through the relation cache.
 *	  The method keeps a list of entries (heap locator, key of the first
 *	  index column, killed flag) in insertion order, which scans hand out
 *	  forward or backward, filtered by an equality key on the first index
 *	  column.  The method's routines are reached through the function
 *	  manager like any method's (plug-in fixtures/test_am.cpp); they land in
 *	  vq_test_am_call.
 */
#ifndef VQ_TEST_INDEX_FIXTURE_H
#define VQ_TEST_INDEX_FIXTURE_H

#include "vq_test_catalog.h"
#include "vq_test_cluster.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"
#include "../transam/wal_buffer_support.h"
#include "../../utils/fmgr/fmgr_test_support.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "access/genam.h"
#include "nodes/makefuncs.h"
#include "access/heapam.h"
#include "access/relscan.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/vq_am.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "nodes/tidbitmap.h"
#include "storage/bufmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/sinvaladt.h"
#include "utils/acl.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "vqmaster/vqstat.h"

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

/* The method's vq_am row and its int4 operator class (a family of its own, no support procedure). */
constexpr Oid kTestAm = 9950;
constexpr Oid kTestOpclass = 9951;
constexpr Oid kTestFamily = 9952;

class IndexLayerTest : public VqClusterSessionTest
{
protected:
	/* The session starts with transaction ids far above a fresh cluster's: see the heap update tests. */
	IndexLayerTest() : VqClusterSessionTest(kIndexDb) {}

	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		CurrentResourceOwner = owner_;
		vq_test_am = &am_;
		begin();
		write_routines();
		vq_test_catalog_add_access_method(kTestAm, method_row("test"));
		vq_test_catalog_add_opclass({.oid = kTestOpclass, .name = "int4_ops", .method = kTestAm,
									 .family = kTestFamily, .type = type_oid::int4});
		commit();
		classOf_[kTestAm] = kTestOpclass;
	}
	void TearDown() override
	{
		vq_test_am = nullptr;
		VqClusterSessionTest::TearDown();
	}

	/* The plug-in's routines: function rows of the cluster. */
	static void write_routines()
	{
		static const char *const names[TestAmRoutineCount] = {
			"test_am_insert", "test_am_beginscan", "test_am_gettuple", "test_am_getbitmap",
			"test_am_rescan", "test_am_endscan", "test_am_markpos", "test_am_restrpos",
			"test_am_bulkdelete", "test_am_vacuumcleanup", "test_am_canreturn"};

		for (int i = 0; i < TestAmRoutineCount; i++)
			ProcRow(kFirstProc + i, language_oid::c, names[i], {}, type_oid::int4)
				.library(fixture_path("test_am.so"))
				.write();
	}

	/* The method's row: two support procedures, every routine the plug-in's. */
	static FormData_vq_am method_row(const char *name)
	{
		FormData_vq_am am{};
		Oid		   *procs = &am.aminsert;

		strncpy(am.amname.data, name, NAMEDATALEN - 1);
		am.amsupport = 2;
		/* aminsert ... amrestrpos, then the uncached and the can-return routines. */
		for (int i = 0; i <= TestAmRestrpos; i++)
			procs[i] = kFirstProc + i;
		am.ambulkdelete = kFirstProc + TestAmBulkdelete;
		am.amvacuumcleanup = kFirstProc + TestAmVacuumcleanup;
		am.amcanreturn = kFirstProc + TestAmCanreturn;
		return am;
	}

	/*
	 * Another method of the plug-in whose row names no routine in the
	 * given column, with an int4 class of its own; returns its OID.
	 */
	Oid method_without(Oid FormData_vq_am::*field, const char *name)
	{
		Oid			am = kTestAm + 10 * (static_cast<Oid>(classOf_.size()) + 1);
		FormData_vq_am row = method_row(name);

		row.*field = InvalidOid;
		begin();
		vq_test_catalog_add_access_method(am, row);
		vq_test_catalog_add_opclass({.oid = am + 1, .name = "int4_ops", .method = am, .family = am + 2,
									 .type = type_oid::int4});
		commit();
		classOf_[am] = am + 1;
		return am;
	}

	/* An int4 class of the test method with the given support procedures, in a family of its own. */
	Oid opclass_with(Oid oid, const std::vector<Oid> &procs)
	{
		begin();
		vq_test_catalog_add_opclass({.oid = oid, .name = "int4_ops_" + std::to_string(oid), .method = kTestAm,
									 .family = oid + 1, .type = type_oid::int4, .procs = procs});
		commit();
		return oid;
	}

	/* The table "t" of int4 columns, (c1, c2) unless named otherwise. */
	Relation table(const std::vector<std::string> &columns = {"c1", "c2"})
	{
		VqTestTable t{.relid = kTable, .name = "t"};

		for (const std::string &c : columns)
			t.columns.push_back({c, type_oid::int4});
		begin();
		vq_test_catalog_add_table(t);
		commit();
		table_ = held_relation(kTable);
		return table_;
	}

	/*
	 * An index "ti" of the method on the table's columns keys (0 for an
	 * int4 expression), whose columns names are (the table's, "expr" for
	 * the expression); the table (c1, c2) is made first when there is none.
	 */
	Relation index(const std::vector<int16> &keys, const std::vector<const char *> &names, Oid relid = kIndex,
				   Oid method = kTestAm, const std::vector<Oid> &opclasses = {})
	{
		if (table_ == nullptr)
			(void) table();

		VqTestIndex x{.relid = relid, .name = relid == kIndex ? "ti" : "ti" + std::to_string(relid),
					  .table = kTable, .keys = keys};

		x.opclasses = opclasses;
		x.opclasses.resize(keys.size(), classOf_.at(method));
		if (std::count(keys.begin(), keys.end(), 0) > 0)
		{
			/* the expression: the int4 constant 7, in its stored text form */
			x.exprs = nodeToString(lappend(NIL, makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(7), false,
														true)));
			x.expr_types = {type_oid::int4};
		}
		x.am = method;
		x.create_storage = false;
		begin();
		vq_test_catalog_add_index(x);
		commit();

		Relation	rel = held_relation(relid);

		for (size_t i = 0; rel != nullptr && i < names.size(); i++)
			EXPECT_STREQ(RelationGetDescr(rel)->attrs[i]->attname, names[i]) << "column " << i + 1;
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
	Relation	table_ = nullptr;
	std::map<Oid, Oid> classOf_;	/* method -> its int4 class */
};

#endif							/* VQ_TEST_INDEX_FIXTURE_H */
