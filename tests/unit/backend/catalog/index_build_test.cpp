/*
 * index_build_test.cpp
 *	  Index creation and building in a session of the test cluster: the
 *	  checks of index creation, the rows a build indexes (live, dead,
 *	  HOT-updated, inserted by a transaction still running) and where their
 *	  entries point, the statistics in the class rows, the description of
 *	  an index, the key values of a row, and the bootstrap form of index
 *	  definition with its deferred builds.
 */
#include "vq_test.h"
#include "guc_test_support.h"
#include "vq_test_cluster.h"
#include "catalog_session_test.h"
#include "vq_test_acl.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/relscan.h"
#include "access/xact.h"
#include "bootstrap/bootstrap.h"
#include "catalog/index.h"
#include "catalog/vq_class.h"
#include "catalog/vq_core_catalogs.h"
#include "catalog/vq_index.h"
#include "catalog/vq_namespace.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "commands/defrem.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "storage/smgr.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/tqual.h"

namespace
{

constexpr Oid kTable = 70001;
constexpr Oid kIndex = 70101;

/*
 * The visibility queries of the server, except that one transaction id
 * counts as still running (and not committed) whatever the commit log says.
 */
TransactionId pretend_running = InvalidTransactionId;

bool
fake_in_progress(TransactionId xid)
{
	return xid == pretend_running || transaction_status_queries.is_in_progress(xid);
}

bool
fake_did_commit(TransactionId xid)
{
	return xid != pretend_running && transaction_status_queries.did_commit(xid);
}

const VisibilityStatusSource *
pretending_source()
{
	static VisibilityStatusSource source = transaction_status_queries;

	source.is_in_progress = fake_in_progress;
	source.did_commit = fake_did_commit;
	return &source;
}

class IndexBuildTest : public CatalogSessionTest
{
protected:
	void TearDown() override
	{
		visibility_status = &transaction_status_queries;
		pretend_running = InvalidTransactionId;
		CatalogSessionTest::TearDown();
	}

	/* A table of int4 columns named a, b, ... in its own transaction. */
	void add_table(Oid relid, const std::string &name, int ncolumns = 1, Oid nsp = namespace_oid::public_)
	{
		VqTestTable t{.relid = relid, .name = name};

		for (int i = 0; i < ncolumns; i++)
			t.columns.push_back({std::string(1, static_cast<char>('a' + i)), type_oid::int4});
		t.relnamespace = nsp;
		begin();
		vq_test_catalog_add_table(t);
		commit();
	}

	/* Inserts one row of int4 values; returns its locator. */
	static ItemPointerData insert_row(Oid relid, std::vector<int32> values)
	{
		Relation	rel = heap_open(relid, RowExclusiveLock);
		std::vector<Datum> datums;
		bool		nulls[8] = {};

		for (int32 v : values)
			datums.push_back(Int32GetDatum(v));

		HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), datums.data(), nulls);

		simple_heap_insert(rel, tup);

		ItemPointerData tid = tup->t_self;

		heap_freetuple(tup);
		relation_close(rel, RowExclusiveLock);
		return tid;
	}

	/* Replaces the row's only value; returns the new version's locator. */
	static ItemPointerData update_row(Oid relid, ItemPointerData tid, int32 value)
	{
		Relation	rel = heap_open(relid, RowExclusiveLock);
		Datum		datum = Int32GetDatum(value);
		bool		isnull = false;
		HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), &datum, &isnull);

		simple_heap_update(rel, &tid, tup);

		ItemPointerData newtid = tup->t_self;

		heap_freetuple(tup);
		relation_close(rel, RowExclusiveLock);
		return newtid;
	}

	static IndexInfo *index_info(std::vector<int16> keys, bool unique = false)
	{
		IndexInfo  *ii = makeNode(IndexInfo);

		ii->numKeys = static_cast<int32>(keys.size());
		for (size_t i = 0; i < keys.size(); i++)
			ii->keyAttrs[i] = keys[i];
		ii->unique = unique;
		ii->readyForInserts = true;
		return ii;
	}

	/* Creates a B-tree index on int4 columns of the open table. */
	static Oid create_index(Relation heap, const char *name, IndexInfo *ii, Oid indexOid = kIndex,
							bool allow_system = false, bool concurrent = false, bool skip_build = false)
	{
		Oid			collations[INDEX_MAX_KEYS] = {};
		Oid			classes[INDEX_MAX_KEYS];
		int16		options[INDEX_MAX_KEYS] = {};
		List	   *colnames = NIL;

		for (int i = 0; i < std::max(ii->numKeys, 1); i++)
		{
			classes[i] = kVqInt4BtreeOpclass;
			colnames = lappend(colnames, pstrdup(("k" + std::to_string(i)).c_str()));
		}
		return index_create(heap, name, indexOid, InvalidOid, ii, colnames, kVqBtreeAm, InvalidOid,
							collations, classes, options, 0, false, false, false, false, allow_system,
							skip_build, concurrent, false);
	}

	/* The index's entries in key order, as locators. */
	static std::vector<std::pair<BlockNumber, OffsetNumber>> entries(Oid heapOid, Oid indexOid)
	{
		Relation	heap = heap_open(heapOid, AccessShareLock);
		Relation	index = index_open(indexOid, AccessShareLock);
		IndexScanDescriptor scan = index_beginscan(heap, index, SnapshotAny, 0, 0);
		std::vector<std::pair<BlockNumber, OffsetNumber>> result;
		ItemPointer tid;

		index_rescan(scan, nullptr, 0, nullptr, 0);
		while ((tid = index_getnext_tid(scan, ForwardScanDirection)) != nullptr)
			result.emplace_back(ItemPointerGetBlockNumber(tid), ItemPointerGetOffsetNumber(tid));
		index_endscan(scan);
		index_close(index, AccessShareLock);
		relation_close(heap, AccessShareLock);
		return result;
	}

	static std::pair<BlockNumber, OffsetNumber> locator(ItemPointerData tid)
	{
		return {ItemPointerGetBlockNumber(&tid), ItemPointerGetOffsetNumber(&tid)};
	}

	/* A copy of the relation's class row as the running command sees it. */
	static FormData_vq_class class_row(Oid relid)
	{
		HeapTuple	tup = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(relid));

		EXPECT_NE(tup, nullptr) << relid;

		FormData_vq_class row{};

		if (tup != nullptr)
		{
			row = *reinterpret_cast<FormData_vq_class *>(reinterpret_cast<char *>(tup->t_data) + tup->t_data->t_hoff);
			heap_freetuple(tup);
		}
		return row;
	}

	static FormData_vq_index index_row(Oid indexOid)
	{
		HeapTuple	tup = SearchSysCacheCopy(IndexByIndexOid, ObjectIdGetDatum(indexOid));

		EXPECT_NE(tup, nullptr) << indexOid;

		FormData_vq_index row{};

		if (tup != nullptr)
		{
			row = *reinterpret_cast<FormData_vq_index *>(reinterpret_cast<char *>(tup->t_data) + tup->t_data->t_hoff);
			heap_freetuple(tup);
		}
		return row;
	}
};

/*
 * Rows committed live are indexed under their own locators; a row inserted
 * and deleted by a finished transaction is not; a row this transaction has
 * HOT-updated is indexed once, by its new value, under the locator of the
 * chain's root, and the left-out old version marks the index so that older
 * snapshots do not use it.
 */
TEST_F(IndexBuildTest, BuildIndexesLiveRowsAndHotChainsUnderTheirRoot)
{
	add_table(kTable, "t");

	begin();
	ItemPointerData one = insert_row(kTable, {1});
	ItemPointerData two = insert_row(kTable, {2});
	ItemPointerData three = insert_row(kTable, {3});
	commit();

	begin();
	ItemPointerData gone = insert_row(kTable, {4});

	CommandCounterIncrement();
	{
		Relation	rel = heap_open(kTable, RowExclusiveLock);

		simple_heap_delete(rel, &gone);
		relation_close(rel, RowExclusiveLock);
	}
	commit();

	begin();
	ItemPointerData twoNew = update_row(kTable, two, 22);

	CommandCounterIncrement();
	{
		/* The table has no index yet, so the update stayed on the page as a heap-only tuple. */
		Relation	rel = heap_open(kTable, AccessShareLock);
		HeapTupleData tuple;
		Buffer		buf;

		tuple.t_self = twoNew;
		ASSERT_TRUE(heap_fetch(rel, SnapshotAny, &tuple, &buf, false, nullptr));
		EXPECT_TRUE(heap_is_heap_only(tuple.t_data));
		ReleaseBuffer(buf);
		relation_close(rel, AccessShareLock);
	}

	Relation	heap = heap_open(kTable, ShareLock);

	create_index(heap, "t_a_idx", index_info({1}));
	relation_close(heap, NoLock);
	CommandCounterIncrement();

	/* Keys 1, 3, 22 in order; 22 under the root's locator (the old version's). */
	std::vector<std::pair<BlockNumber, OffsetNumber>> expected{locator(one), locator(three), locator(two)};

	EXPECT_EQ(entries(kTable, kIndex), expected);
	EXPECT_TRUE(index_row(kIndex).indcheckxmin);
	EXPECT_TRUE(index_row(kIndex).indisvalid);
	/* The new catalog rows went into the catalogs' indexes too. */
	EXPECT_EQ(vq_test_check_catalog_indexes(), std::vector<std::string>{});
	EXPECT_TRUE(index_row(kIndex).indisready);

	FormData_vq_class tableRow = class_row(kTable);
	FormData_vq_class indexRow = class_row(kIndex);

	EXPECT_TRUE(tableRow.relhasindex);
	EXPECT_EQ(tableRow.reltuples, 3.0f);
	EXPECT_EQ(tableRow.relpages, 1);
	EXPECT_EQ(indexRow.reltuples, 3.0f);
	EXPECT_EQ(indexRow.relkind, RELKIND_INDEX);
	EXPECT_EQ(indexRow.relam, kVqBtreeAm);
	Relation	index = relation_open(kIndex, NoLock);

	EXPECT_EQ(indexRow.relpages, static_cast<int32>(RelationGetNumberOfBlocks(index)));
	relation_close(index, NoLock);
	commit();
}

/* A build that meets no HOT-updated row leaves indcheckxmin clear, and a unique build refuses duplicates. */
TEST_F(IndexBuildTest, PlainBuildLeavesCheckXminClearAndUniqueBuildRefusesDuplicates)
{
	struct Case
	{
		const char *name;
		std::vector<int32> rows;
		bool		unique;
		bool		fails;
	} cases[] = {
		{"distinct keys, not unique", {5, 6, 7}, false, false},
		{"distinct keys, unique", {5, 6, 7}, true, false},
		{"repeated key, not unique", {5, 5, 7}, false, false},
		{"repeated key, unique", {5, 5, 7}, true, true},
	};
	Oid			relid = kTable;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		relid++;
		add_table(relid, "u" + std::to_string(relid));
		begin();
		for (int32 v : c.rows)
			insert_row(relid, {v});
		commit();

		begin();
		Relation	heap = heap_open(relid, ShareLock);
		CaughtError err = catch_error([&] {
			create_index(heap, ("u_idx" + std::to_string(relid)).c_str(), index_info({1}, c.unique),
						 relid + 100);
		});

		EXPECT_EQ(err.raised, c.fails) << err.message;
		if (c.fails)
		{
			EXPECT_EQ(err.sqlerrcode, ERRCODE_UNIQUE_VIOLATION);
			abort();
			continue;
		}
		relation_close(heap, NoLock);
		CommandCounterIncrement();
		EXPECT_FALSE(index_row(relid + 100).indcheckxmin);
		EXPECT_EQ(index_row(relid + 100).indisunique, c.unique);
		EXPECT_EQ(entries(relid, relid + 100).size(), c.rows.size());
		commit();
	}
}

/*
 * A row whose inserter or deleter still runs is indexed (a non-unique build
 * does not wait for it); on a user table the build warns about it, on a
 * system relation it does not.
 */
TEST_F(IndexBuildTest, RowsOfRunningTransactionsWarnOnUserTablesOnly)
{
	struct Case
	{
		const char *name;
		Oid			relid;
		Oid			nsp;
		bool		deleted;		/* the running transaction deleted the row, else inserted it */
		const char *warning;		/* null: none */
	} cases[] = {
		{"insert, user table", kTable + 20, namespace_oid::public_, false, "concurrent insert in progress within table \"%s\""},
		{"insert, system relation", 9020, namespace_oid::vq_catalog, false, nullptr},
		{"delete, user table", kTable + 21, namespace_oid::public_, true, "concurrent delete in progress within table \"%s\""},
		{"delete, system relation", 9021, namespace_oid::vq_catalog, true, nullptr},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		std::string name = "w" + std::to_string(c.relid);

		add_table(c.relid, name, 1, c.nsp);
		begin();
		TransactionId running = GetCurrentTransactionId();
		ItemPointerData tid = insert_row(c.relid, {8});

		commit();
		if (c.deleted)
		{
			begin();
			running = GetCurrentTransactionId();

			Relation	rel = heap_open(c.relid, RowExclusiveLock);

			simple_heap_delete(rel, &tid);
			relation_close(rel, RowExclusiveLock);
			commit();
		}

		pretend_running = running;
		visibility_status = pretending_source();
		begin();
		{
			ReportRecorder reports;
			Relation	heap = heap_open(c.relid, ShareLock);

			create_index(heap, (name + "_idx").c_str(), index_info({1}), c.relid + 100, true);
			relation_close(heap, NoLock);

			std::vector<std::string> expected;

			if (c.warning != nullptr)
			{
				char		buf[128];

				snprintf(buf, sizeof(buf), c.warning, name.c_str());
				expected.push_back(buf);
			}
			EXPECT_EQ(reports.messages_at(WARNING), expected);
		}
		CommandCounterIncrement();
		EXPECT_EQ(entries(c.relid, c.relid + 100).size(), 1u);
		commit();
		visibility_status = &transaction_status_queries;
		pretend_running = InvalidTransactionId;
	}
}

/* An index of an unlogged table gets an init fork holding an empty tree. */
TEST_F(IndexBuildTest, UnloggedTableIndexGetsAnInitFork)
{
	begin();
	vq_test_catalog_add_table({.relid = kTable, .name = "ul", .columns = {{"a", type_oid::int4}}, .persistence = 'u'});
	commit();

	begin();
	insert_row(kTable, {1});

	Relation	heap = heap_open(kTable, ShareLock);

	create_index(heap, "ul_idx", index_info({1}));
	relation_close(heap, NoLock);
	CommandCounterIncrement();

	Relation	index = index_open(kIndex, AccessShareLock);

	RelationOpenSmgr(index);
	ASSERT_TRUE(smgrexists(index->storage, INIT_FORKNUM));
	EXPECT_EQ(smgrnblocks(index->storage, INIT_FORKNUM), 1u);
	EXPECT_EQ(entries(kTable, kIndex).size(), 1u);
	index_close(index, AccessShareLock);
	commit();
}

/* The checks of index creation, in their order, each before any row is written. */
TEST_F(IndexBuildTest, CreationChecksRefuseBeforeWritingRows)
{
	add_table(kTable, "t");
	add_table(9030, "vq_sys", 1, namespace_oid::vq_catalog);

	struct Case
	{
		const char *name;
		Oid			table;
		int			nkeys;
		bool		allow_system;
		bool		concurrent;
		bool		exclusion;
		const char *index_name;
		int			sqlstate;
		const char *message;
	} cases[] = {
		{"no key", kTable, 0, false, false, false, "i0", ERRCODE_INTERNAL_ERROR, "must index at least one column"},
		{"system relation", 9030, 1, false, false, false, "i1", ERRCODE_FEATURE_NOT_SUPPORTED,
		 "user-defined indexes on system catalog tables are not supported"},
		{"concurrent on a system relation", 9030, 1, true, true, false, "i2", ERRCODE_FEATURE_NOT_SUPPORTED,
		 "concurrent index creation on system catalog tables is not supported"},
		{"concurrent exclusion", kTable, 1, false, true, true, "i3", ERRCODE_FEATURE_NOT_SUPPORTED,
		 "concurrent index creation for exclusion constraints is not supported"},
		{"shared table after the cluster is made", relation_oid::vq_database, 1, true, false, false, "i4",
		 ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE, "shared indexes cannot be created after vq_mkcluster"},
		{"name taken", kTable, 1, false, false, false, "t", ERRCODE_DUPLICATE_TABLE, "relation \"t\" already exists"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		begin();
		Relation	heap = heap_open(c.table, ShareLock);
		IndexInfo  *ii = index_info(std::vector<int16>(c.nkeys, 1));
		Oid			exclusion[1] = {96};

		if (c.exclusion)
			ii->exclusionOps = exclusion;

		CaughtError err = catch_error([&] {
			create_index(heap, c.index_name, ii, kIndex, c.allow_system, c.concurrent);
		});

		EXPECT_TRUE(err.raised);
		EXPECT_EQ(err.sqlerrcode, c.sqlstate);
		EXPECT_EQ(err.message, c.message);
		/* Nothing of the index was written. */
		CommandCounterIncrement();
		EXPECT_EQ(SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(kIndex)), nullptr);
		EXPECT_EQ(SearchSysCacheCopy(IndexByIndexOid, ObjectIdGetDatum(kIndex)), nullptr);
		abort();
	}
}

/*
 * The statistics update: flags always, page and row counts only with a
 * new count; a skipped build sets the table's flag without counts.
 */
TEST_F(IndexBuildTest, UpdateStatsLeavesCountsWithoutANewCount)
{
	add_table(kTable, "t");
	begin();
	for (int32 v = 0; v < 7; v++)
		insert_row(kTable, {v});
	commit();

	struct Case
	{
		const char *name;
		bool		hasindex;
		bool		isprimary;
		double		count;
		float		reltuples;	/* expected afterwards */
		int32		relpages;
		bool		relhasindex;
		bool		relhaspkey;
	} cases[] = {
		{"first count", false, false, 7, 7.0f, 1, false, false},
		{"no new count, flags set", true, true, -1, 7.0f, 1, true, true},
		{"new count, primary stays", true, false, 3, 3.0f, 1, true, true},
		{"no new count, flag cleared", false, false, -1, 3.0f, 1, false, true},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		begin();
		Relation	rel = heap_open(kTable, ShareLock);

		index_update_stats(rel, c.hasindex, c.isprimary, InvalidOid, c.count);
		relation_close(rel, NoLock);
		CommandCounterIncrement();

		FormData_vq_class row = class_row(kTable);

		EXPECT_EQ(row.reltuples, c.reltuples);
		EXPECT_EQ(row.relpages, c.relpages);
		EXPECT_EQ(row.relhasindex, c.relhasindex);
		EXPECT_EQ(row.relhaspkey, c.relhaspkey);
		commit();
	}

	/* A build skipped by the caller marks the table as indexed and counts nothing. */
	begin();
	Relation	heap = heap_open(kTable, ShareLock);

	create_index(heap, "t_skip", index_info({1}), kIndex, false, false, true);
	relation_close(heap, NoLock);
	CommandCounterIncrement();
	EXPECT_TRUE(class_row(kTable).relhasindex);
	EXPECT_EQ(class_row(kTable).reltuples, 3.0f);
	EXPECT_EQ(class_row(kIndex).reltuples, 0.0f);
	Relation	index = relation_open(kIndex, NoLock);

	EXPECT_EQ(RelationGetNumberOfBlocks(index), 0u);
	relation_close(index, NoLock);
	commit();
}

/* The description of every catalog index the cluster holds agrees with the built-in index table. */
TEST_F(IndexBuildTest, BuildIndexInfoOfCatalogIndexes)
{
	begin();
	int			checked = 0;

	for (int i = 0; i < vq_ncatalog_indexes; i++)
	{
		const VqCatalogIndex &expected = vq_catalog_indexes[i];

		if (expected.name == nullptr || !SearchSysCacheExists(RelationByOid, ObjectIdGetDatum(expected.indexrelid)))
			continue;
		SCOPED_TRACE(expected.name);

		Relation	index = index_open(expected.indexrelid, AccessShareLock);
		IndexInfo  *ii = BuildIndexInfo(index);

		EXPECT_EQ(ii->numKeys, expected.nkeys);
		for (int k = 0; k < expected.nkeys; k++)
			EXPECT_EQ(ii->keyAttrs[k], expected.keys[k]) << "key " << k;
		EXPECT_EQ(ii->unique, expected.unique);
		EXPECT_TRUE(ii->readyForInserts);
		EXPECT_EQ(ii->expressions, NIL);
		EXPECT_EQ(ii->predicate, NIL);
		EXPECT_EQ(ii->exclusionOps, nullptr);
		EXPECT_FALSE(ii->concurrent);
		EXPECT_FALSE(ii->brokenHotChain);
		index_close(index, AccessShareLock);
		checked++;
	}
	EXPECT_GT(checked, 10);
	commit();
}

/* Key values of a row: plain columns in index order, nulls flagged; keys without expressions for them refused. */
TEST_F(IndexBuildTest, FormIndexDatumOnPlainColumns)
{
	add_table(kTable, "t", 3);
	begin();

	Relation	rel = heap_open(kTable, AccessShareLock);
	Datum		values[3] = {Int32GetDatum(7), 0, Int32GetDatum(9)};
	bool		nulls[3] = {false, true, false};
	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
	TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(rel));
	ExecutorState *estate = CreateExecutorState();

	ExecStoreTuple(tup, slot, InvalidBuffer, false);

	struct Case
	{
		std::vector<int16> keys;
		std::vector<int32> values;	/* -1: null */
	} cases[] = {
		{{1}, {7}},
		{{3, 1}, {9, 7}},
		{{2, 3, 1}, {-1, 9, 7}},
		{{1, 1}, {7, 7}},
	};

	for (const Case &c : cases)
	{
		Datum		out[INDEX_MAX_KEYS];
		bool		outnull[INDEX_MAX_KEYS];
		IndexInfo  *ii = index_info(c.keys);

		FormIndexDatum(ii, slot, estate, out, outnull);
		for (size_t k = 0; k < c.keys.size(); k++)
		{
			EXPECT_EQ(outnull[k], c.values[k] == -1) << "key " << k;
			if (c.values[k] != -1)
			{
				EXPECT_EQ(DatumGetInt32(out[k]), c.values[k]) << "key " << k;
			}
		}
	}

	/* An expression key with no expression in the list. */
	CaughtError err = catch_error([&] {
		Datum		out[INDEX_MAX_KEYS];
		bool		outnull[INDEX_MAX_KEYS];

		FormIndexDatum(index_info({1, 0}), slot, estate, out, outnull);
	});

	EXPECT_EQ(err.message, "wrong number of index expressions");

	ExecDropSingleTupleTableSlot(slot);
	FreeExecutorState(estate);
	relation_close(rel, AccessShareLock);
	commit();
}

/* a + b over the table's first two int4 columns, and b > limit, as an index stores them. */
Expr *
sum_of_a_and_b()
{
	return reinterpret_cast<Expr *>(makeFuncExpr(
		fn_oid::int4pl, type_oid::int4,
		lappend(lappend(NIL, makeVar(1, 1, type_oid::int4, -1, InvalidOid, 0)),
				makeVar(1, 2, type_oid::int4, -1, InvalidOid, 0)),
		InvalidOid, InvalidOid, COERCE_EXPLICIT_CALL));
}

Expr *
b_above(int32 limit)
{
	return reinterpret_cast<Expr *>(makeFuncExpr(
		fn_oid::int4gt, type_oid::bool_,
		lappend(lappend(NIL, makeVar(1, 2, type_oid::int4, -1, InvalidOid, 0)),
				makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(limit), false, true)),
		InvalidOid, InvalidOid, COERCE_EXPLICIT_CALL));
}

/* Expression keys are computed from the row in the executor state's per-row context, mixed with plain columns. */
TEST_F(IndexBuildTest, FormIndexDatumOnExpressions)
{
	add_table(kTable, "t", 3);
	begin();

	Relation	rel = heap_open(kTable, AccessShareLock);
	Datum		values[3] = {Int32GetDatum(7), Int32GetDatum(30), 0};
	bool		nulls[3] = {false, false, true};
	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
	TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(rel));
	ExecutorState *estate = CreateExecutorState();

	MakePerTupleExprContext(estate)->scan_tuple = slot;
	ExecStoreTuple(tup, slot, InvalidBuffer, false);

	IndexInfo  *ii = index_info({3, 0, 1});

	ii->expressions = lappend(NIL, sum_of_a_and_b());

	Datum		out[INDEX_MAX_KEYS];
	bool		outnull[INDEX_MAX_KEYS];

	FormIndexDatum(ii, slot, estate, out, outnull);
	EXPECT_TRUE(outnull[0]);
	EXPECT_FALSE(outnull[1]);
	EXPECT_EQ(DatumGetInt32(out[1]), 37);
	EXPECT_FALSE(outnull[2]);
	EXPECT_EQ(DatumGetInt32(out[2]), 7);

	ExecDropSingleTupleTableSlot(slot);
	FreeExecutorState(estate);
	relation_close(rel, AccessShareLock);
	commit();
}

/* A partial index on an expression: only the rows its predicate holds for, under the expression's value. */
TEST_F(IndexBuildTest, BuildOfAPartialExpressionIndex)
{
	add_table(kTable, "t", 2);
	begin();

	std::vector<ItemPointerData> rows;

	for (int32 i = 1; i <= 4; i++)
		rows.push_back(insert_row(kTable, {i, 10 * i}));
	CommandCounterIncrement();

	IndexInfo  *ii = index_info({0});

	ii->expressions = lappend(NIL, sum_of_a_and_b());
	ii->predicate = lappend(NIL, b_above(15));

	Relation	heap = heap_open(kTable, ShareLock);

	(void) create_index(heap, "t_sum", ii);
	relation_close(heap, NoLock);
	CommandCounterIncrement();

	/* In key order: 22, 33, 44 from rows 2, 3 and 4; row 1 (b = 10) is left out. */
	EXPECT_EQ(entries(kTable, kIndex),
			  (std::vector<std::pair<BlockNumber, OffsetNumber>>{locator(rows[1]), locator(rows[2]), locator(rows[3])}));
	commit();
}

/* An index statement of one column by name, with or without an operator class, as the bootstrap script makes it. */
IndexStmt *
bootstrap_index_stmt(const char *name, const char *table, const char *column, const char *opclass, bool unique)
{
	IndexStmt  *stmt = makeNode(IndexStmt);
	IndexElem  *elem = makeNode(IndexElem);

	elem->name = pstrdup(column);
	if (opclass != nullptr)
		elem->opclass = lappend(NIL, makeString(pstrdup(opclass)));
	stmt->idxname = pstrdup(name);
	stmt->accessMethod = pstrdup("btree");
	stmt->indexParams = lappend(NIL, elem);
	stmt->unique = unique;
	(void) table;
	return stmt;
}

/*
 * In bootstrap mode an index definition only registers the index (its
 * rows written, its file empty); the deferred builds run newest first and
 * fill every index.
 */
TEST_F(IndexBuildTest, BootstrapDefinitionRegistersAndBuildsNewestFirst)
{
	std::vector<std::string> built;

	vq_test_catalog_in_bootstrap([&] {
		vq_test_catalog_add_table({.relid = kTable, .name = "boot_t",
								   .columns = {{"a", type_oid::int4}, {"b", type_oid::int4}}});
		insert_row(kTable, {1, 20});
		insert_row(kTable, {2, 10});
		CommandCounterIncrement();

		EXPECT_EQ(DefineIndex(kTable, bootstrap_index_stmt("boot_a", "boot_t", "a", "int4_ops", true), kIndex, false,
							  false, true, false),
				  kIndex);
		EXPECT_EQ(DefineIndex(kTable, bootstrap_index_stmt("boot_b", "boot_t", "b", nullptr, false), kIndex + 1,
							  false, false, true, false),
				  kIndex + 1);
		CommandCounterIncrement();

		/* Registered only: both files are still empty. */
		for (Oid ind : {kIndex, kIndex + 1})
		{
			Relation	rel = index_open(ind, NoLock);

			EXPECT_EQ(RelationGetNumberOfBlocks(rel), 0u) << ind;
			index_close(rel, NoLock);
		}

		ReportRecorder reports;

		build_indices();
		for (const std::string &m : reports.messages_at(DEBUG1))
		{
			if (m.rfind("building index", 0) == 0)
				built.push_back(m);
		}
	});

	EXPECT_EQ(built, (std::vector<std::string>{"building index \"boot_b\" on table \"boot_t\"",
											   "building index \"boot_a\" on table \"boot_t\""}));

	begin();
	FormData_vq_index a = index_row(kIndex);

	EXPECT_TRUE(a.indisunique);
	EXPECT_EQ(a.indrelid, kTable);
	EXPECT_FALSE(index_row(kIndex + 1).indisunique);
	EXPECT_TRUE(class_row(kTable).relhasindex);
	EXPECT_EQ(class_row(kIndex).reltuples, 2.0f);
	/* b's entries in key order: the second row (10) first. */
	EXPECT_EQ(entries(kTable, kIndex + 1).size(), 2u);
	EXPECT_EQ(entries(kTable, kIndex + 1).front().second, 2);
	EXPECT_EQ(entries(kTable, kIndex).front().second, 1);
	commit();
}

/* The definition errors of the plain-column form. */
TEST_F(IndexBuildTest, DefineIndexRefusesBadDefinitions)
{
	add_table(kTable, "t", 2);

	auto		stmt_with = [](std::vector<const char *> columns) {
		IndexStmt  *stmt = makeNode(IndexStmt);

		for (const char *c : columns)
		{
			IndexElem  *elem = makeNode(IndexElem);

			elem->name = pstrdup(c);
			stmt->indexParams = lappend(stmt->indexParams, elem);
		}
		stmt->idxname = pstrdup("t_def");
		stmt->accessMethod = pstrdup("btree");
		return stmt;
	};

	struct Case
	{
		const char *name;
		std::function<IndexStmt *()> make;
		int			sqlstate;
		const char *message;
	} cases[] = {
		{"no column", [&] { return stmt_with({}); }, ERRCODE_INVALID_OBJECT_DEFINITION,
		 "must specify at least one column"},
		{"33 columns", [&] { return stmt_with(std::vector<const char *>(33, "a")); }, ERRCODE_TOO_MANY_COLUMNS,
		 "cannot use more than 32 columns in an index"},
		{"missing column", [&] { return stmt_with({"zz"}); }, ERRCODE_UNDEFINED_COLUMN,
		 "column \"zz\" does not exist"},
		{"missing column of a constraint", [&] {
			 IndexStmt *s = stmt_with({"zz"});
			 s->isconstraint = true;
			 s->unique = true;
			 return s;
		 }, ERRCODE_UNDEFINED_COLUMN, "column \"zz\" named in key does not exist"},
		{"missing method", [&] {
			 IndexStmt *s = stmt_with({"a"});
			 s->accessMethod = pstrdup("nosuch");
			 return s;
		 }, ERRCODE_UNDEFINED_OBJECT, "access method \"nosuch\" does not exist"},
		{"missing class", [&] {
			 IndexStmt *s = stmt_with({"a"});
			 static_cast<IndexElem *>(lfirst(list_head(s->indexParams)))->opclass = lappend(NIL, makeString(pstrdup("nosuch")));
			 return s;
		 }, ERRCODE_UNDEFINED_OBJECT, "operator class \"nosuch\" does not exist for access method \"btree\""},
		{"name taken", [&] {
			 IndexStmt *s = stmt_with({"a"});
			 s->idxname = pstrdup("t");
			 return s;
		 }, ERRCODE_DUPLICATE_TABLE, "relation \"t\" already exists"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		begin();
		CaughtError err = catch_error([&] { DefineIndex(kTable, c.make(), InvalidOid, false, false, false, true); });

		EXPECT_EQ(err.sqlerrcode, c.sqlstate);
		EXPECT_EQ(err.message, c.message);
		abort();
	}

	/* A plain definition outside bootstrap mode builds at once; its name is chosen when none is given. */
	begin();
	insert_row(kTable, {4, 5});
	CommandCounterIncrement();

	IndexStmt  *stmt = stmt_with({"b", "a"});

	stmt->idxname = nullptr;

	Oid			ind = DefineIndex(kTable, stmt, InvalidOid, false, false, false, true);

	CommandCounterIncrement();
	EXPECT_STREQ(get_rel_name(ind), "t_b_a_idx");
	EXPECT_EQ(entries(kTable, ind).size(), 1u);
	EXPECT_EQ(class_row(ind).relnatts, 2);
	commit();
}

/*
 * A role that is not a superuser needs CREATE on the table's schema: the
 * schema's built-in list grants nothing to others, a list granting CREATE
 * to the role lets it build the index.
 */
TEST_F(IndexBuildTest, DefineIndexNeedsCreateOnTheSchema)
{
	constexpr Oid kBuilder = 70201;

	add_table(kTable, "t", 1);
	begin();
	vq_test_catalog_add_role({.oid = kBuilder, .name = "builder"});
	commit();
	CallSyscacheCallbacks(RoleByOid, 0);

	const struct
	{
		const char *name;
		const Acl  *acl;		/* of public; null: the built-in list */
		const char *message;	/* null: the index is built */
	}			cases[] = {
		{"built-in list", nullptr, "permission denied for schema public"},
		{"USAGE only", vq_test_acl({{kBuilder, role_oid::bootstrap_superuser, ACL_USAGE}}),
		 "permission denied for schema public"},
		{"CREATE granted", vq_test_acl({{kBuilder, role_oid::bootstrap_superuser, ACL_CREATE}}), nullptr},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		begin();
		vq_test_set_acl(SchemaByOid, relation_oid::vq_namespace, Anum_vq_namespace_nspacl, c.acl,
						ObjectIdGetDatum(namespace_oid::public_));

		IndexStmt  *stmt = makeNode(IndexStmt);
		IndexElem  *elem = makeNode(IndexElem);

		elem->name = pstrdup("a");
		stmt->indexParams = lappend(NIL, elem);
		stmt->idxname = pstrdup("t_rights");
		stmt->accessMethod = pstrdup("btree");

		Oid			ind = InvalidOid;
		CaughtError err;
		{
			VqTestAsRole builder(kBuilder);

			err = catch_error([&] {
				ind = DefineIndex(kTable, stmt, InvalidOid, false, /* check_rights */ true, false, true);
			});
		}
		if (c.message != nullptr)
		{
			EXPECT_EQ(err.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
			EXPECT_EQ(err.message, c.message);
		}
		else
		{
			EXPECT_FALSE(err.raised) << err.message;
			EXPECT_TRUE(OidIsValid(ind));
		}
		abort();
	}
	CallSyscacheCallbacks(RoleByOid, 0);
}

/* Generated names: parts joined by "_", the longer part cut first, the label whole. */
TEST(IndexNamingTest, MakeObjectName)
{
	std::string long60(60, 'x');
	std::string long40(40, 'y');

	struct Case
	{
		std::string name1;
		const char *name2;
		const char *label;
		std::string expected;
	} cases[] = {
		{"t", "a_b", "idx", "t_a_b_idx"},
		{"t", nullptr, "pkey", "t_pkey"},
		{"t", nullptr, nullptr, "t"},
		{long60, nullptr, "pkey", std::string(58, 'x') + "_pkey"},
		{long60, long40.c_str(), "idx", std::string(29, 'x') + "_" + std::string(29, 'y') + "_idx"},
		{"abc", long60.c_str(), "key", "abc_" + std::string(55, 'x') + "_key"},
	};

	for (const Case &c : cases)
	{
		char	   *result = makeObjectName(c.name1.c_str(), c.name2, c.label);

		EXPECT_EQ(std::string(result), c.expected);
		EXPECT_LE(strlen(result), static_cast<size_t>(NAMEDATALEN - 1));
		pfree(result);
	}
}

}							/* namespace */
