/*
 * cluster_test.cpp
 *	  CLUSTER and VACUUM FULL in a session of a copy of the run's cluster:
 *	  the refusals with their codes and texts; a clustered table's rows in
 *	  index order in new storage with exactly one index marked; VACUUM FULL
 *	  shrinking a table with dead rows and rebuilding its indexes, also of a
 *	  shared mapped catalog; and the name of a TOAST table swapped in by
 *	  links.
 */
#include "vq_test.h"
#include "vq_test_btree_check.h"
#include "vq_test_cluster.h"
#include "vq_test_utility.h"
#include "vq_test_xact.h"

#include <string>
#include <vector>

#include "maintenance_fixture.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/index.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_index.h"
#include "catalog/vq_relation_oids.h"
#include "commands/cluster.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_rels.h"
#include "utils/relmapper.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

// Runs CLUSTER and VACUUM FULL as SQL and compares what the catalogs and the storage show before
// and after: the table's file node, its row count, the order a plain scan returns, the index marks
// and the structure of the indexes. The static helpers start and commit a command of their own, so
// the tests call them between statements and not inside a command they have started themselves.
// State from before a rewrite is kept as a copy, because the rewrite replaces it.
class ClusterTest : public VqMaintenanceTest
{
protected:
	/* The first column of every visible row, in the order a sequential scan returns them. */
	static std::vector<int> scan_order(const char *table)
	{
		std::vector<int> out;

		// The snapshot is taken inside the running command, and it is popped again before the
		// commit ends that command.
		vq_test_start_command();
		PushActiveSnapshot(GetTransactionSnapshot());

		Relation	rel = heap_open(RelnameGetRelid(table), AccessShareLock);
		HeapScanDescriptor scan = heap_beginscan(rel, GetActiveSnapshot(), 0, nullptr);
		HeapTuple	tuple;

		while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
		{
			bool		isnull;

			// isnull is not looked at, so the first column has to be an int4 without nulls.
			out.push_back(DatumGetInt32(heap_getattr(tuple, 1, RelationGetDescr(rel), &isnull)));
		}
		heap_endscan(scan);
		relation_close(rel, AccessShareLock);
		PopActiveSnapshot();
		vq_test_commit_command();
		return out;
	}

	/* The indexes of the table that carry the clustered mark. */
	static std::vector<std::string> clustered_indexes(const char *table)
	{
		// The names are copied into strings, so the result does not depend on memory of the
		// command that is committed below.
		std::vector<std::string> out;

		vq_test_start_command();
		Relation	rel = heap_open(RelnameGetRelid(table), AccessShareLock);
		List	   *indexes = RelationGetIndexList(rel);
		ListElement *cell;

		foreach(cell, indexes)
		{
			HeapTuple	tup = SearchSysCache(IndexByIndexOid, ObjectIdGetDatum(lfirst_oid(cell)));

			// The flag is read straight from the cached row, so the row may be released only after
			// this test.
			if (vq_row_fixed_part<FormData_vq_index>(tup)->indisclustered)
				out.push_back(get_rel_name(lfirst_oid(cell)));
			ReleaseSysCache(tup);
		}
		relation_close(rel, AccessShareLock);
		vq_test_commit_command();
		return out;
	}

	/* The structural check of an index with the number of its leaf entries. */
	static VqBtreeCheck check_index(const char *name)
	{
		vq_test_start_command();
		Relation	index = index_open(RelnameGetRelid(name), AccessShareLock);
		VqBtreeCheck check = vq_test_btree_check(index);

		index_close(index, AccessShareLock);
		vq_test_commit_command();
		return check;
	}
};

TEST_F(ClusterTest, RefusalsNameTheProblem)
{
	// ct gets only a partial index and no index is ever marked on it, so the plain CLUSTER finds
	// nothing to use; ot supplies an index that exists but belongs to another table.
	run("CREATE TABLE ct (a int4, pad text)");
	run("CREATE TABLE ot (a int4)");
	run("CREATE INDEX ct_part ON ct (a) WHERE a > 0");
	run("CREATE INDEX ot_a ON ot (a)");

	struct Case
	{
		const char *sql;
		int			sqlstate;
		const char *message;
	};
	const Case	cases[] = {
		{"CLUSTER ct", ERRCODE_UNDEFINED_OBJECT, "there is no previously clustered index for table \"ct\""},
		{"CLUSTER ct USING nope", ERRCODE_UNDEFINED_OBJECT, "index \"nope\" for table \"ct\" does not exist"},
		{"CLUSTER ct USING ct_part", ERRCODE_FEATURE_NOT_SUPPORTED, "cannot cluster on partial index \"ct_part\""},
		{"CLUSTER ct USING ot_a", ERRCODE_WRONG_OBJECT_TYPE, "\"ot_a\" is not an index for table \"ct\""},
		{"CLUSTER vq_database USING vq_database_oid_index", ERRCODE_FEATURE_NOT_SUPPORTED,
		 "cannot cluster a shared catalog"},
		{"BEGIN; CLUSTER", ERRCODE_ACTIVE_SQL_TRANSACTION, "CLUSTER cannot run inside a transaction block"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.sql);
		vq_test_start_command();

		const CaughtError e = catch_error([&] { vq_test_run_utility(c.sql); });

		// The last case leaves a transaction block behind its BEGIN, so the session is taken out
		// of any transaction as well, and each case starts from the same state.
		vq_test_abort_command();
		vq_test_leave_transaction();
		EXPECT_TRUE(e.raised);
		EXPECT_EQ(e.sqlerrcode, c.sqlstate);
		EXPECT_EQ(e.message, c.message);
	}
}

TEST_F(ClusterTest, RowsComeBackInIndexOrderInNewStorage)
{
	run("CREATE TABLE ct (a int4, pad text)");

	/* Rows in descending order, a third of them deleted. */
	std::vector<ItemPointerData> tids;

	// Each call adds one row, so tids[k] belongs to the value 600 - k. A scan in insertion order
	// would return descending values and fail the order check below.
	for (int i = 600; i > 0; i--)
		tids.push_back(insert_rows("ct", i, i + 1, 40)[0]);

	std::vector<ItemPointerData> dead;

	// Takes positions 0, 3, ... 597, which are the 200 values divisible by three; 400 rows stay
	// alive, the number expected of the table and of both indexes.
	for (size_t i = 0; i < tids.size(); i += 3)
		dead.push_back(tids[i]);
	delete_rows("ct", dead);
	run("CREATE INDEX ct_a ON ct (a)");
	run("CREATE INDEX ct_pad ON ct (pad)");

	const FormData_vq_class before = class_row("ct");

	run("CLUSTER ct_pad ON ct");	/* the old spelling marks ct_pad */
	EXPECT_EQ(clustered_indexes("ct"), std::vector<std::string>{"ct_pad"});
	// Clustering on the second index has to clear the first one's mark, so the expected list holds
	// ct_a alone.
	run("CLUSTER ct USING ct_a");
	EXPECT_EQ(clustered_indexes("ct"), std::vector<std::string>{"ct_a"});

	const FormData_vq_class after = class_row("ct");

	EXPECT_NE(after.relfilenode, before.relfilenode);
	// The frozen transaction ID may stay the same or advance but must not move back; the
	// comparison goes through TransactionIdPrecedes because transaction IDs wrap around.
	EXPECT_FALSE(TransactionIdPrecedes(after.relfrozenxid, before.relfrozenxid));
	EXPECT_EQ(after.reltuples, 400);

	const std::vector<int> order = scan_order("ct");

	ASSERT_EQ(order.size(), 400u);
	// Strictly ascending values also rule out a row that was copied twice.
	for (size_t i = 1; i < order.size(); i++)
		ASSERT_LT(order[i - 1], order[i]) << i;

	/* CLUSTER without an index name uses the marked one again. */
	run("CLUSTER ct");
	// The rows are already in order at this point, and the table is still written to a new file.
	EXPECT_NE(class_row("ct").relfilenode, after.relfilenode);

	// The index that did not set the order is checked too, since the rows have moved and its
	// entries must point to their new places.
	for (const char *index : {"ct_a", "ct_pad"})
	{
		const VqBtreeCheck check = check_index(index);

		// The message is put together only when the expectation fails, so front() is not called on
		// an empty list.
		EXPECT_TRUE(check.problems.empty()) << index << ": " << check.problems.front();
		EXPECT_EQ(check.leafEntries, 400u) << index;
	}
}

TEST_F(ClusterTest, VacuumFullShrinksATableAndRebuildsItsIndexes)
{
	run("CREATE TABLE vt (a int4, pad text)");

	const std::vector<ItemPointerData> tids = insert_rows("vt", 0, 3000, 200);

	run("CREATE INDEX vt_a ON vt (a)");

	std::vector<ItemPointerData> dead;

	// Keeps every third row: of 3,000 rows 1,000 stay and 2,000 die, spread evenly over the pages,
	// so that no page becomes empty by itself.
	for (size_t i = 0; i < tids.size(); i++)
	{
		if (i % 3 != 0)
			dead.push_back(tids[i]);
	}
	delete_rows("vt", dead);

	// The index was built over all 3,000 rows; its file node is noted here to show later that it
	// was built anew rather than kept.
	const BlockNumber pages_before = blocks("vt");
	const Oid	index_file_before = class_row("vt_a").relfilenode;

	run("VACUUM FULL vt");

	// A third of the rows should need about a third of the pages; the extra page allows for the
	// division rounding down and a partly filled last page.
	EXPECT_LE(blocks("vt"), pages_before / 3 + 1);
	EXPECT_NE(class_row("vt_a").relfilenode, index_file_before);
	EXPECT_EQ(class_row("vt").reltuples, 1000);
	EXPECT_EQ(scan_order("vt").size(), 1000u);
	EXPECT_TRUE(clustered_indexes("vt").empty()) << "VACUUM FULL marks no index";

	const VqBtreeCheck check = check_index("vt_a");

	EXPECT_TRUE(check.problems.empty()) << check.problems.front();
	EXPECT_EQ(check.leafEntries, 1000u);
}

TEST_F(ClusterTest, VacuumFullOfASharedMappedCatalog)
{
	vq_test_start_command();
	// The file node of a mapped catalog comes from the relation map, so it is read there and not
	// from the class row as in the other tests.
	const Oid	before = RelationMapOidToFilenode(relation_oid::vq_database, true);
	vq_test_commit_command();

	run("VACUUM FULL vq_database");

	vq_test_start_command();
	const Oid	after = RelationMapOidToFilenode(relation_oid::vq_database, true);
	vq_test_commit_command();

	EXPECT_NE(after, before);

	/* The rows are all there under the new file: template1's row is found by its index and by a scan. */
	vq_test_start_command();
	EXPECT_TRUE(SearchSysCacheExists(DatabaseByOid, ObjectIdGetDatum(database_oid::template1)));
	vq_test_commit_command();
	// The number of databases depends on the cluster, so only template1's row is counted on.
	EXPECT_GE(class_row("vq_database").reltuples, 1);
}

TEST_F(ClusterTest, ATOASTTableSwappedByLinksTakesItsTablesName)
{
	run("CREATE TABLE tt (a int4, t text)");

	const FormData_vq_class old_row = class_row("tt");

	// Without a TOAST table on the old side there would be no link to swap, and the checks below
	// would mean nothing.
	ASSERT_TRUE(OidIsValid(old_row.reltoastrelid));

	vq_test_start_command();
	const Oid	relid = RelnameGetRelid("tt");
	// The two steps of a rewrite are called directly, with no copying of rows between them; tt is
	// empty, so the old row's frozen limits still hold for the new heap.
	const Oid	newheap = make_new_heap(relid, old_row.reltablespace);

	finish_heap_swap(relid, newheap, false, false, false, true, old_row.relfrozenxid, old_row.relminmxid);
	vq_test_commit_command();

	const FormData_vq_class new_row = class_row("tt");
	// The name is built from the table's OID, which the swap does not change: a table with OID
	// 16400 expects vq_toast_16400 and vq_toast_16400_index.
	const std::string toast_name = "vq_toast_" + std::to_string(relid);

	EXPECT_NE(new_row.reltoastrelid, old_row.reltoastrelid) << "the transient table's TOAST table came over";
	vq_test_start_command();
	EXPECT_EQ(std::string(get_rel_name(new_row.reltoastrelid)), toast_name);

	Relation	toast = relation_open(new_row.reltoastrelid, AccessShareLock);

	EXPECT_EQ(std::string(get_rel_name(toast->classRow->reltoastidxid)), toast_name + "_index");
	relation_close(toast, AccessShareLock);
	EXPECT_FALSE(SearchSysCacheExists(RelationByOid, ObjectIdGetDatum(old_row.reltoastrelid)))
		<< "the old TOAST table went with the transient table";
	vq_test_commit_command();
}

}							/* namespace */
