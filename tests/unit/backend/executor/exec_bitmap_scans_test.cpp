/*
 * exec_bitmap_scans_test.cpp
 *	  The bitmap scans on plans built here, over a table of the test with
 *	  two B-tree indexes: array conditions stepped by the executor (an
 *	  empty or null array entering no index, three elements three passes
 *	  into one bitmap), pages turned lossy past work_mem and the rows their
 *	  recheck removes, deleted and HOT-updated rows on exact and lossy
 *	  pages, BitmapAnd stopping at an empty child, BitmapOr uniting its
 *	  children, bitmap entries past the table's length at scan start,
 *	  rescans with and without changed parameters, and the lock on the
 *	  index.
 *
 * Index passes are counted by the index's own statistics (each descent of
 * the B-tree counts one scan of it).
 */
#include "vq_test.h"
#include "exec_state_fixture.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/xact.h"
#include "catalog/vq_am.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/instrument.h"
#include "executor/nodeBitmapAnd.h"
#include "executor/nodeBitmapHeapscan.h"
#include "executor/nodeBitmapIndexscan.h"
#include "executor/nodeBitmapOr.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "nodes/primnodes.h"
#include "nodes/tidbitmap.h"
#include "optimizer/plan_references.h"
#include "storage/lock.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "vqmaster/vqstat.h"

namespace
{

constexpr Oid kTable = 70301;
constexpr Oid kIdIndex = 70302;		/* t (id) */
constexpr Oid kParityIndex = 70303; /* t (a), a = id % 2 */

/*
 * Rows are about 2 kB and the table keeps a quarter of each page free, so
 * three rows share a page and a HOT update of one still fits beside them.
 */
constexpr int kPadLength = 1960;

Const *
int4_const(int32 v)
{
	return makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(v), false, true);
}

/* An int4 array constant; a null element where nulls[i]; a null array for null_array. */
Const *
int4_array(const std::vector<int32> &values, const std::vector<bool> &nulls = {}, bool null_array = false)
{
	if (null_array)
		return makeNullConst(type_oid::_int4, -1, InvalidOid);
	if (values.empty())
		return makeConst(type_oid::_int4, -1, InvalidOid, -1, PointerGetDatum(construct_empty_array(type_oid::int4)),
						 false, false);

	std::vector<Datum> datums;
	std::unique_ptr<bool[]> flags(new bool[values.size()]);

	for (size_t i = 0; i < values.size(); i++)
	{
		datums.push_back(Int32GetDatum(values[i]));
		flags[i] = i < nulls.size() && nulls[i];
	}

	int			dims[1] = {static_cast<int>(values.size())};
	int			lbs[1] = {1};
	ArrayHeader *array = construct_md_array(datums.data(), flags.get(), 1, dims, lbs, type_oid::int4, 4, true, 'i');

	return makeConst(type_oid::_int4, -1, InvalidOid, -1, PointerGetDatum(array), false, false);
}

Param *
int4_param(int id)
{
	Param	   *param = makeNode(Param);

	param->paramkind = PARAM_EXEC;
	param->paramid = id;
	param->paramtype = type_oid::int4;
	param->paramtypmod = -1;
	return param;
}

/* Column attno of the table (range-table entry 1), or of the index with on_index. */
Expr *
column(int16 attno, bool on_index)
{
	return reinterpret_cast<Expr *>(makeVar(on_index ? INDEX_COLUMN_VARNO : 1, attno, type_oid::int4, -1,
											InvalidOid, 0));
}

/*
 * One condition "column op value" or "column op ANY (value)", in the form
 * an index plan takes (the index's column) and the form a recheck takes
 * (the table's column).
 */
struct Condition
{
	Expr	   *on_index;
	Expr	   *on_table;
};

/* The int4 operator of strategy in the B-tree family of int4. */
Oid
int4_operator(Relation index, StrategyNumber strategy)
{
	return get_opfamily_member(index->opFamilies[0], type_oid::int4, type_oid::int4, static_cast<int16>(strategy));
}

Condition
compare(Relation index, int16 table_column, StrategyNumber strategy, Expr *value)
{
	const Oid	opno = int4_operator(index, strategy);
	Condition	c;

	for (bool on_index : {true, false})
	{
		OpExpr	   *op = makeNode(OpExpr);

		op->opno = opno;
		op->opresulttype = type_oid::bool_;
		op->args = lappend(lappend(NIL, column(on_index ? 1 : table_column, on_index)), copyObject(value));
		set_opfuncid(op);
		(on_index ? c.on_index : c.on_table) = reinterpret_cast<Expr *>(op);
	}
	return c;
}

Condition
equals_any(Relation index, int16 table_column, Const *array)
{
	const Oid	opno = int4_operator(index, BTREE_EQUAL);
	Condition	c;

	for (bool on_index : {true, false})
	{
		ScalarArrayOpExpr *op = makeNode(ScalarArrayOpExpr);

		op->opno = opno;
		op->useOr = true;
		op->args = lappend(lappend(NIL, column(on_index ? 1 : table_column, on_index)), copyObject(array));
		set_sa_opfuncid(op);
		(on_index ? c.on_index : c.on_table) = reinterpret_cast<Expr *>(op);
	}
	return c;
}

class ExecBitmapScanTest : public ExecStateTest
{
protected:
	/* The lossy case fills a thousand pages: the pool holds them all. */
	ExecBitmapScanTest() { settings_.shared_buffers = 1536; }

	void SetUp() override
	{
		ExecStateTest::SetUp();
		if (HasFatalFailure())
			return;
		saved_work_mem_ = work_mem;

		VqTestTable table{.relid = kTable, .name = "t"};

		table.columns = {{"id", type_oid::int4}, {"a", type_oid::int4}, {"pad", type_oid::text}};
		table.options = {"fillfactor=75"};
		vq_test_catalog_add_table(table);
		vq_test_catalog_add_index({.relid = kIdIndex, .name = "t_id", .table = kTable, .keys = {1}});
		vq_test_catalog_add_index({.relid = kParityIndex, .name = "t_a", .table = kTable, .keys = {2}});

		RangeTblEntry *rte = makeNode(RangeTblEntry);

		rte->rtekind = RTE_RELATION;
		rte->relid = kTable;
		estate_->range_table = lappend(NIL, rte);
		estate_->internal_params = palloc0_array<ParamExecValue>(2);
		econtext_->internal_params = estate_->internal_params;

		heap_ = heap_open(kTable, RowExclusiveLock);
		id_index_ = index_open(kIdIndex, RowExclusiveLock);
		parity_index_ = index_open(kParityIndex, RowExclusiveLock);
	}
	void TearDown() override
	{
		work_mem = saved_work_mem_;
		if (parity_index_ != nullptr)
			index_close(parity_index_, NoLock);
		if (id_index_ != nullptr)
			index_close(id_index_, NoLock);
		if (heap_ != nullptr)
			relation_close(heap_, NoLock);
		ExecStateTest::TearDown();
	}

	/* Inserts rows first .. last (a = id % 2, pad of 'p') with their index entries. */
	void load(int32 first, int32 last)
	{
		const std::string pad(kPadLength, 'p');

		for (int32 id = first; id <= last; id++)
		{
			Datum		values[3] = {Int32GetDatum(id), Int32GetDatum(id % 2), PointerGetDatum(cstring_to_text(pad.c_str()))};
			bool		nulls[3] = {false, false, false};
			HeapTuple	tuple = heap_form_tuple(RelationGetDescr(heap_), values, nulls);

			heap_insert(heap_, tuple, GetCurrentCommandId(true), 0, nullptr);
			tids_[id] = tuple->t_self;
			(void) index_insert(id_index_, &values[0], &nulls[0], &tuple->t_self, heap_, UNIQUE_CHECK_NONE);
			(void) index_insert(parity_index_, &values[1], &nulls[1], &tuple->t_self, heap_, UNIQUE_CHECK_NONE);
			heap_freetuple(tuple);
		}
		CommandCounterIncrement();
	}

	void delete_row(int32 id)
	{
		simple_heap_delete(heap_, &tids_[id]);
		CommandCounterIncrement();
	}

	/* Gives the row a pad of 'q': a HOT update, the new version on the same page without index entries. */
	void hot_update(int32 id)
	{
		const std::string pad(kPadLength, 'q');
		Datum		values[3] = {Int32GetDatum(id), Int32GetDatum(id % 2), PointerGetDatum(cstring_to_text(pad.c_str()))};
		bool		nulls[3] = {false, false, false};
		HeapTuple	tuple = heap_form_tuple(RelationGetDescr(heap_), values, nulls);
		const ItemPointerData old_tid = tids_[id];

		simple_heap_update(heap_, &tids_[id], tuple);
		ASSERT_EQ(ItemPointerGetBlockNumber(&tuple->t_self), ItemPointerGetBlockNumber(&old_tid));
		ASSERT_TRUE(heap_is_heap_only(tuple->t_data));
		tids_[id] = tuple->t_self;
		heap_freetuple(tuple);
		CommandCounterIncrement();
	}

	/* The plans read with a snapshot taken now. */
	void take_snapshot() { estate_->snapshot = GetTransactionSnapshot(); }

	static BitmapIndexScan *index_scan(Oid index, const std::vector<Condition> &conditions)
	{
		BitmapIndexScan *plan = makeNode(BitmapIndexScan);

		plan->scanrelid = 1;
		plan->indexid = index;
		for (const Condition &c : conditions)
		{
			plan->indexqual = lappend(plan->indexqual, c.on_index);
			plan->indexqualorig = lappend(plan->indexqualorig, c.on_table);
		}
		return plan;
	}

	/* The rows of the child's bitmap, rechecked against the table forms of conditions. */
	static BitmapHeapScan *heap_scan(Plan *child, const std::vector<Condition> &conditions)
	{
		BitmapHeapScan *plan = makeNode(BitmapHeapScan);

		plan->scanrelid = 1;
		plan->lefttree = child;
		for (const Condition &c : conditions)
			plan->bitmapqualorig = lappend(plan->bitmapqualorig, c.on_table);
		for (int16 attno = 1; attno <= 3; attno++)
			plan->targetlist = lappend(plan->targetlist,
									   makeTargetEntry(reinterpret_cast<Expr *>(
														   makeVar(1, attno, attno == 3 ? type_oid::text : type_oid::int4,
																   -1, attno == 3 ? collation_oid::default_ : InvalidOid, 0)),
													   attno, pstrdup(attno == 1 ? "id" : attno == 2 ? "a" : "pad"), false));
		return plan;
	}

	template<typename Kind>
	static Kind *bitmap_set(const std::vector<Plan *> &children)
	{
		Kind	   *plan = std::is_same_v<Kind, BitmapAnd> ? reinterpret_cast<Kind *>(makeNode(BitmapAnd))
			: reinterpret_cast<Kind *>(makeNode(BitmapOr));

		for (Plan *child : children)
			plan->bitmapplans = lappend(plan->bitmapplans, child);
		return plan;
	}

	/*
	 * The ids of the remaining rows, "<id>u" for a HOT-updated row; the
	 * rows are checked to come in block order.
	 */
	static std::vector<std::string> fetch(PlanState *node)
	{
		std::vector<std::string> rows;
		BlockNumber previous = 0;

		for (;;)
		{
			TupleTableSlot *slot = ExecProcNode(node);

			if (slot == nullptr || slot->is_empty)
				break;

			bool		isnull;
			const int32 id = DatumGetInt32(slot_getattr(slot, 1, &isnull));
			const std::string pad = text_to_cstring(
				reinterpret_cast<const text *>(DatumGetPointer(slot_getattr(slot, 3, &isnull))));
			const BlockNumber block =
				ItemPointerGetBlockNumber(&reinterpret_cast<BitmapHeapScanExec *>(node)->scan_desc->rs_ctup.t_self);

			EXPECT_LE(previous, block) << id;
			previous = block;
			rows.push_back(std::to_string(id) + (pad[0] == 'q' ? "u" : ""));
		}
		return rows;
	}

	std::vector<std::string> run(Plan *plan)
	{
		PlanState  *node = ExecInitNode(plan, estate_, 0);
		std::vector<std::string> rows = fetch(node);

		ExecEndNode(node);
		return rows;
	}

	static std::vector<std::string> sorted(std::vector<std::string> rows)
	{
		std::sort(rows.begin(), rows.end());
		return rows;
	}

	static std::vector<std::string> ids(std::initializer_list<int32> values)
	{
		std::vector<std::string> out;

		for (int32 v : values)
			out.push_back(std::to_string(v));
		return out;
	}

	/* Descents into an index so far, by its statistics. */
	static int64 index_passes(Oid index)
	{
		const TableStatus *stats = find_tabstat_entry(index);

		return stats == nullptr ? 0 : stats->t_numscans;
	}

	/* Rows fetched from the table so far, by its statistics. */
	static int64 heap_rows_fetched()
	{
		const TableStatus *stats = find_tabstat_entry(kTable);

		return stats == nullptr ? 0 : stats->t_tuples_fetched;
	}

	int			saved_work_mem_ = 0;
	Relation	heap_ = nullptr;
	Relation	id_index_ = nullptr;
	Relation	parity_index_ = nullptr;
	std::map<int32, ItemPointerData> tids_;
};

}								/* namespace */

TEST_F(ExecBitmapScanTest, ArrayConditionMakesOnePassPerElementIntoOneBitmap)
{
	load(1, 30);
	take_snapshot();
	ASSERT_NE(id_index_->statsInfo, nullptr);

	const struct
	{
		const char *name;
		Const	   *array;
		int64		passes;
		int64		native_passes;	/* the B-tree's own descents: one per distinct non-null element */
		std::vector<std::string> rows;
	}			cases[] = {
		{"three elements", int4_array({25, 3, 14}), 3, 3, ids({3, 14, 25})},
		{"the same element three times", int4_array({7, 7, 7}), 3, 1, ids({7})},
		{"a null element finds nothing", int4_array({1, 0, 4}, {false, true, false}), 3, 2, ids({1, 4})},
		{"no element matches", int4_array({99}), 1, 1, {}},
		/* an empty or null array: an empty bitmap, the index never entered */
		{"empty array", int4_array({}), 0, 0, {}},
		{"null array", int4_array({}, {}, true), 0, 0, {}},
	};

	/* a method that cannot search arrays gets one element at a time; the B-tree takes the array whole */
	const bool	searches_arrays = id_index_->accessMethod->searchArray;

	for (const bool native : {false, true})
	{
		id_index_->accessMethod->searchArray = native;
		for (const auto &c : cases)
		{
			const std::string name = std::string(c.name) + (native ? " (array searched by the index)" : "");
			const Condition condition = equals_any(id_index_, 1, c.array);
			BitmapIndexScanExec *node = reinterpret_cast<BitmapIndexScanExec *>(
				ExecInitNode(index_scan(kIdIndex, {condition}), estate_, 0));

			ASSERT_EQ(nodeTag(node), T_BitmapIndexScanState) << name;
			EXPECT_EQ(node->array_key_count, native ? 0 : 1) << name;
			EXPECT_EQ(node->scan_keys[0].sk_flags & VQ_SK_SEARCH_ARRAY, native ? VQ_SK_SEARCH_ARRAY : 0) << name;

			const int64 before = index_passes(kIdIndex);
			TIDBitmap  *bitmap = reinterpret_cast<TIDBitmap *>(MultiExecProcNode(node));

			ASSERT_TRUE(IsA(bitmap, TIDBitmap)) << name;
			/* natively the executor makes one index call, in which the method visits the elements */
			EXPECT_EQ(index_passes(kIdIndex) - before, native ? c.native_passes : c.passes) << name;
			EXPECT_EQ(tbm_is_empty(bitmap), c.rows.empty()) << name;
			tbm_free(bitmap);
			ExecEndNode(node);

			/* the same under a heap scan: the rows, each once */
			EXPECT_EQ(run(heap_scan(index_scan(kIdIndex, {condition}), {condition})), c.rows) << name;
		}
	}
	id_index_->accessMethod->searchArray = searches_arrays;
}

TEST_F(ExecBitmapScanTest, EmptyArrayCalledAgainWithoutRescanUnderInstrumentation)
{
	load(1, 6);
	take_snapshot();
	estate_->instrument_options = VQ_INSTRUMENT_TIME;
	/* the element-by-element path: the keys are computed at the first call */
	const bool	searches_arrays = id_index_->accessMethod->searchArray;

	id_index_->accessMethod->searchArray = false;

	const Condition condition = equals_any(id_index_, 1, int4_array({}));
	PlanState  *node = ExecInitNode(index_scan(kIdIndex, {condition}), estate_, 0);

	ASSERT_NE(node->instrument, nullptr);

	const int64 before = index_passes(kIdIndex);

	/* each call finds the keys not ready and computes them again, in a loop of its own */
	for (int call = 0; call < 2; call++)
	{
		const CaughtError error = catch_error([&] {
			TIDBitmap  *bitmap = reinterpret_cast<TIDBitmap *>(MultiExecProcNode(node));

			EXPECT_TRUE(tbm_is_empty(bitmap));
			tbm_free(bitmap);
		});

		EXPECT_FALSE(error.raised) << call << ": " << error.message;
	}
	EXPECT_EQ(index_passes(kIdIndex), before);
	ExecEndNode(node);
	id_index_->accessMethod->searchArray = searches_arrays;
	estate_->instrument_options = 0;
}

TEST_F(ExecBitmapScanTest, PagesPastWorkMemTurnLossyAndTheRecheckRemovesRows)
{
	constexpr int32 kRows = 3000;	/* a thousand pages */

	load(1, kRows);
	ASSERT_EQ(ItemPointerGetBlockNumber(&tids_[kRows]), static_cast<BlockNumber>(kRows / 3 - 1));
	/*
	 * Spread over the table, so that pages of both kinds hold some: odd
	 * rows deleted (unseen) and odd rows HOT-updated (seen as their new
	 * version).
	 */
	std::set<int32> deleted;
	std::set<int32> updated;

	for (int32 id = 1; id <= kRows; id += 30)
	{
		deleted.insert(id);
		delete_row(id);
		updated.insert(id + 14);
		hot_update(id + 14);
	}
	take_snapshot();
	estate_->instrument_options = VQ_INSTRUMENT_TIME;

	std::vector<std::string> expected;

	for (int32 id = 1; id <= kRows; id += 2)
	{
		if (deleted.count(id) == 0)
			expected.push_back(std::to_string(id) + (updated.count(id) != 0 ? "u" : ""));
	}

	const struct
	{
		const char *name;
		int			work_mem_kb;
		bool		lossy;
	}			cases[] = {
		{"every page exact", 4096, false},
		{"past the budget", 64, true},
	};

	for (const auto &c : cases)
	{
		work_mem = c.work_mem_kb;

		const Condition odd = compare(parity_index_, 2, BTREE_EQUAL, reinterpret_cast<Expr *>(int4_const(1)));
		BitmapHeapScanExec *node = reinterpret_cast<BitmapHeapScanExec *>(
			ExecInitNode(heap_scan(index_scan(kParityIndex, {odd}), {odd}), estate_, 0));
		const int64 fetched_before = heap_rows_fetched();

		/* within a page a HOT chain's member comes where the chain's entry came: compare as sets */
		EXPECT_EQ(sorted(fetch(node)), sorted(expected)) << c.name;
		ASSERT_NE(node->bitmap, nullptr) << c.name;
		EXPECT_EQ(node->bitmap->lossy_chunk_count > 0, c.lossy) << c.name;

		std::set<BlockNumber> lossy_blocks;
		TIDBitmapCursor *cursor = tbm_begin_iterate(node->bitmap);

		for (TIDBitmapResult *page = tbm_iterate(cursor); page != nullptr; page = tbm_iterate(cursor))
		{
			if (page->tuple_count < 0)
				lossy_blocks.insert(page->block_number);
		}
		tbm_end_iterate(cursor);

		/* the rows the recheck removed: the even ones of every lossy page */
		int64		even_on_lossy_pages = 0;

		for (const auto &[id, tid] : tids_)
		{
			if (id % 2 == 0 && lossy_blocks.count(ItemPointerGetBlockNumber(&tid)) != 0)
				even_on_lossy_pages++;
		}
		EXPECT_EQ(even_on_lossy_pages > 0, c.lossy) << c.name;
		EXPECT_EQ(node->instrument->removed_second, static_cast<double>(even_on_lossy_pages)) << c.name;
		/* every row taken from a page counts as fetched from the table, the rechecked-away ones too */
		EXPECT_EQ(heap_rows_fetched() - fetched_before,
				  static_cast<int64>(expected.size()) + even_on_lossy_pages) << c.name;
		/* in the second case deleted and updated rows lie on pages of both kinds */
		for (const std::set<int32> *rows : {&deleted, &updated})
		{
			int			on_lossy = 0;

			for (int32 id : *rows)
				on_lossy += lossy_blocks.count(ItemPointerGetBlockNumber(&tids_[id])) != 0 ? 1 : 0;
			EXPECT_EQ(on_lossy > 0, c.lossy) << c.name;
			EXPECT_LT(on_lossy, static_cast<int>(rows->size())) << c.name;
		}
		ExecEndNode(node);
	}
	estate_->instrument_options = 0;
}

TEST_F(ExecBitmapScanTest, BitmapAndRunsNoChildAfterAnEmptyIntersection)
{
	load(1, 30);
	delete_row(3);
	take_snapshot();

	const struct
	{
		const char *name;
		Condition	first;
		bool		second_runs;
		std::vector<std::string> rows;
	}			cases[] = {
		{"rows below 10 and odd", compare(id_index_, 1, BTREE_LESS, reinterpret_cast<Expr *>(int4_const(10))), true,
		 ids({1, 5, 7, 9})},
		{"first child finds nothing", compare(id_index_, 1, BTREE_GREATER, reinterpret_cast<Expr *>(int4_const(99))),
		 false, {}},
		{"first child's array is empty", equals_any(id_index_, 1, int4_array({})), false, {}},
	};

	for (const auto &c : cases)
	{
		const Condition odd = compare(parity_index_, 2, BTREE_EQUAL, reinterpret_cast<Expr *>(int4_const(1)));
		BitmapAnd  *both = bitmap_set<BitmapAnd>({index_scan(kIdIndex, {c.first}), index_scan(kParityIndex, {odd})});
		const int64 before = index_passes(kParityIndex);

		EXPECT_EQ(run(heap_scan(both, {c.first, odd})), c.rows) << c.name;
		EXPECT_EQ(index_passes(kParityIndex) - before, c.second_runs ? 1 : 0) << c.name;
	}
}

TEST_F(ExecBitmapScanTest, BitmapOrUnitesItsChildrenIntoOneBitmap)
{
	load(1, 30);
	take_snapshot();

	const Condition low = compare(id_index_, 1, BTREE_LESS_EQUAL, reinterpret_cast<Expr *>(int4_const(4)));
	const Condition some = equals_any(id_index_, 1, int4_array({3, 4, 20, 28}));
	const Condition odd = compare(parity_index_, 2, BTREE_EQUAL, reinterpret_cast<Expr *>(int4_const(1)));
	const Condition high = compare(id_index_, 1, BTREE_GREATER, reinterpret_cast<Expr *>(int4_const(24)));

	/* the recheck of a lossy page would need the OR of the children: the pages stay exact here */
	const struct
	{
		const char *name;
		std::vector<Plan *> children;
		std::vector<std::string> rows;
	}			cases[] = {
		{"overlapping index children", {index_scan(kIdIndex, {low}), index_scan(kIdIndex, {some})},
		 ids({1, 2, 3, 4, 20, 28})},
		{"an index child and a BitmapAnd",
		 {index_scan(kIdIndex, {some}),
		  bitmap_set<BitmapAnd>({index_scan(kIdIndex, {high}), index_scan(kParityIndex, {odd})})},
		 ids({3, 4, 20, 25, 27, 28, 29})},
		{"a BitmapAnd first", {bitmap_set<BitmapAnd>({index_scan(kIdIndex, {high}), index_scan(kParityIndex, {odd})}),
							   index_scan(kIdIndex, {low})},
		 ids({1, 2, 3, 4, 25, 27, 29})},
		{"one child", {index_scan(kIdIndex, {low})}, ids({1, 2, 3, 4})},
	};

	for (const auto &c : cases)
		EXPECT_EQ(run(heap_scan(bitmap_set<BitmapOr>(c.children), {})), c.rows) << c.name;
}

TEST_F(ExecBitmapScanTest, BitmapSetsRefuseZeroInputs)
{
	load(1, 3);
	take_snapshot();

	const struct
	{
		const char *name;
		Plan	   *plan;
		const char *message;
	}			cases[] = {
		{"BitmapAnd", bitmap_set<BitmapAnd>({}), "BitmapAnd doesn't support zero inputs"},
		{"BitmapOr", bitmap_set<BitmapOr>({}), "BitmapOr doesn't support zero inputs"},
	};

	for (const auto &c : cases)
	{
		PlanState  *node = ExecInitNode(c.plan, estate_, 0);
		const CaughtError error = catch_error([&] { (void) MultiExecProcNode(node); });

		EXPECT_EQ(error.message, c.message) << c.name;
		EXPECT_EQ(error.sqlerrcode, ERRCODE_INTERNAL_ERROR) << c.name;
		ExecEndNode(node);
	}
}

TEST_F(ExecBitmapScanTest, EntriesPastTheTableLengthAtScanStartAreIgnored)
{
	load(1, 6);
	take_snapshot();

	const Condition all = compare(id_index_, 1, BTREE_GREATER, reinterpret_cast<Expr *>(int4_const(0)));
	PlanState  *node = ExecInitNode(heap_scan(index_scan(kIdIndex, {all}), {all}), estate_, 0);

	/* rows on a new page after the scan began, which the snapshot now sees */
	load(7, 9);
	ASSERT_EQ(ItemPointerGetBlockNumber(&tids_[7]), 2u);
	take_snapshot();
	EXPECT_EQ(fetch(node), ids({1, 2, 3, 4, 5, 6}));

	/* a rescan takes the table's length anew */
	ExecReScan(node);
	EXPECT_EQ(fetch(node), ids({1, 2, 3, 4, 5, 6, 7, 8, 9}));
	ExecEndNode(node);
}

TEST_F(ExecBitmapScanTest, RescanRebuildsTheBitmap)
{
	load(1, 30);
	take_snapshot();

	/* id <= $0 or id = 20: the parameter reaches the first child through BitmapOr */
	const Condition upto = compare(id_index_, 1, BTREE_LESS_EQUAL, reinterpret_cast<Expr *>(int4_param(0)));
	const Condition some = equals_any(id_index_, 1, int4_array({20}));
	BitmapIndexScan *param_child = index_scan(kIdIndex, {upto});
	BitmapIndexScan *fixed_child = index_scan(kIdIndex, {some});
	BitmapOr   *either = bitmap_set<BitmapOr>({param_child, fixed_child});
	BitmapHeapScan *plan = heap_scan(either, {});

	param_child->allParam = bms_make_singleton(0);
	either->allParam = bms_make_singleton(0);
	plan->allParam = bms_make_singleton(0);

	PlanState  *node = ExecInitNode(plan, estate_, 0);
	VqBitmapSetHead *or_state = reinterpret_cast<VqBitmapSetHead *>(node->outer_child);

	/* the value at each run and whether the node is told that it changed */
	const struct
	{
		const char *name;
		int32		value;
		bool		changed;
		std::vector<std::string> rows;
	}			cases[] = {
		{"first run", 2, false, ids({1, 2, 20})},
		{"changed value", 4, true, ids({1, 2, 3, 4, 20})},
		{"rescan without a change", 4, false, ids({1, 2, 3, 4, 20})},
		{"changed to nothing", 0, true, ids({20})},
	};
	bool		first = true;

	for (const auto &c : cases)
	{
		estate_->internal_params[0].value = Int32GetDatum(c.value);
		estate_->internal_params[0].is_null = false;
		if (!first)
		{
			if (c.changed)
				UpdateChangedParamSet(node, bms_make_singleton(0));
			ExecReScan(node);
			/* a changed BitmapOr waits for its next call; an unchanged one was rescanned at once */
			EXPECT_EQ(or_state->changed_params != nullptr, c.changed) << c.name;
			EXPECT_EQ(reinterpret_cast<BitmapHeapScanExec *>(node)->bitmap, nullptr) << c.name;
		}
		first = false;

		const int64 before = index_passes(kIdIndex);

		EXPECT_EQ(fetch(node), c.rows) << c.name;
		/* the bitmap is built anew: both children enter the index again */
		EXPECT_EQ(index_passes(kIdIndex) - before, 2) << c.name;
		EXPECT_EQ(or_state->changed_params, nullptr) << c.name;
		EXPECT_EQ(or_state->bitmapplans[0]->changed_params, nullptr) << c.name;
	}
	ExecEndNode(node);
}

namespace
{

/* Whether this process holds an access-share lock on relid. */
bool
holds_access_share(Oid relid)
{
	LockData   *data = GetLockStatusData();

	for (int i = 0; i < data->nelements; i++)
	{
		const LockHolderInfo &h = data->locks[i];

		if (h.locktag.kind == LOCKTAG_RELATION && h.locktag.field2 == relid && h.pid == MyProcPid &&
			(h.holdMask & LOCKBIT_ON(AccessShareLock)) != 0)
			return true;
	}
	return false;
}

}								/* namespace */

TEST_F(ExecBitmapScanTest, IndexIsLockedUnlessTheTableIsAResultRelation)
{
	load(1, 3);
	take_snapshot();

	/* in this order: a lock once taken is held to the end of the transaction */
	const struct
	{
		const char *name;
		int32		eflags;
		bool		result_relation;
		bool		opened;
		bool		locks;
	}			cases[] = {
		{"only explaining: the index is not opened", XFLAG_EXPLAIN_ONLY, false, false, false},
		{"the table is a result relation", 0, true, true, false},
		{"plain scan", 0, false, true, true},
	};
	ResultRelInfo rinfo{};

	rinfo.type = T_ResultRelInfo;
	rinfo.range_table_index = 1;
	for (const auto &c : cases)
	{
		const Condition all = compare(id_index_, 1, BTREE_GREATER, reinterpret_cast<Expr *>(int4_const(0)));

		estate_->result_relations = c.result_relation ? &rinfo : nullptr;
		estate_->result_relation_count = c.result_relation ? 1 : 0;

		BitmapIndexScanExec *node = reinterpret_cast<BitmapIndexScanExec *>(
			ExecInitNode(index_scan(kIdIndex, {all}), estate_, c.eflags));

		EXPECT_EQ(node->index_relation != nullptr, c.opened) << c.name;
		EXPECT_EQ(node->index_scan != nullptr, c.opened) << c.name;
		EXPECT_EQ(holds_access_share(kIdIndex), c.locks) << c.name;
		ExecEndNode(node);
	}
	estate_->result_relations = nullptr;
	estate_->result_relation_count = 0;
}
