/*
 * exec_limit_scans_test.cpp
 *	  The Limit node and the TID, subquery, CTE and foreign scans on plans
 *	  built here: the window of OFFSET and LIMIT read both ways, with the
 *	  child never moved past the window's end; item pointers that cannot
 *	  name a row, duplicates, WHERE CURRENT OF over a row updated since and
 *	  a recheck's substitute passing only where the conditions name it;
 *	  a sub-select's rows filtered, projected and restarted; two readers of
 *	  one WITH query at different speeds; a foreign scan through a routine
 *	  table that records its calls; and LockRows locking the rows of the
 *	  child table that produced each row, skipping the statement's own
 *	  changes.
 */
#include "vq_test.h"
#include "exec_state_fixture.h"

#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/namespace.h"
#include "catalog/vq_type_oids.h"
#include "executor/execGrouping.h"
#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/nodeCtescan.h"
#include "executor/nodeForeignscan.h"
#include "executor/nodeLimit.h"
#include "executor/nodeLockRows.h"
#include "executor/nodeSubqueryscan.h"
#include "executor/nodeTidscan.h"
#include "executor/nodeValuesscan.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "foreign/fdwapi.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "optimizer/plan_references.h"
#include "storage/bufmgr.h"
#include "tcop/querydesc.h"
#include "utils/array.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/portal.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "vq_test_catalog.h"

namespace
{

constexpr Oid kRowsTable = 47910;	/* tids (n int4) */
constexpr Oid kForeignTable = 47911;	/* remote (n int4), a foreign table */

// The final argument marks int8 as passed by reference, unlike the int4 constants in values_of,
// which are passed by value.
Const *
int8_const(int64 v)
{
	return makeConst(type_oid::int8, -1, InvalidOid, 8, Int64GetDatum(v), false, false);
}

Var *
int4_column(uint32 rti, int16 attno)
{
	return makeVar(rti, attno, type_oid::int4, -1, InvalidOid, 0);
}

// Columns are numbered from 1 and named after their number, so two expressions become c1 and c2.
// None is marked as junk; tests that need junk columns append those entries themselves.
List *
target_list(const std::vector<Expr *> &columns)
{
	List	   *list = NIL;
	int16		resno = 1;

	for (Expr *column : columns)
	{
		// The name is copied because the std::string is a temporary that dies at the end of this
		// statement, while the target entry keeps the pointer.
		list = lappend(list, makeTargetEntry(column, resno, pstrdup(("c" + std::to_string(resno)).c_str()), false));
		resno++;
	}
	return list;
}

/* VALUES (1), ..., (n) as range-table entry 1. */
ValuesScan *
values_of(int n)
{
	ValuesScan *scan = makeNode(ValuesScan);

	// Relies on SetUp having placed the VALUES entry first in the range table. A test that
	// reorders the range table breaks this and the column reference below.
	scan->scanrelid = 1;
	// Every row is a list of its own holding one constant, so values_of(3) builds ((1), (2), (3)).
	// With n = 0 the list stays NIL.
	for (int i = 1; i <= n; i++)
		scan->values_lists = lappend(scan->values_lists,
									 lappend(NIL, makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(i),
															false, true)));
	scan->targetlist = target_list({reinterpret_cast<Expr *>(int4_column(1, 1))});
	return scan;
}

/* The row as "1" or "1|2" (int4 and oid columns), or "end" for no row. */
std::string
row_text(TupleTableSlot *slot)
{
	// A node may signal the end with a null pointer or with an empty slot; both read as "end", so
	// the tests do not depend on which one a node chooses.
	if (slot == nullptr || slot->is_empty)
		return "end";

	std::string out;

	// The loop below reads the value and null arrays directly, so the columns have to be extracted
	// from the stored row first.
	slot_getallattrs(slot);
	for (int i = 0; i < slot->descriptor->natts; i++)
	{
		// The type decides how the Datum is read. Anything other than oid is taken as int4, so a
		// column of another type needs a branch here before a test may print it.
		const Oid	type = slot->descriptor->attrs[i]->atttypid;

		out += i > 0 ? "|" : "";
		out += slot->nulls[i] ? "null"
			: type == type_oid::oid ? std::to_string(DatumGetObjectId(slot->values[i]))
			: std::to_string(DatumGetInt32(slot->values[i]));
	}
	return out;
}

/* One row per fetch step: 'f' forward, 'b' backward; 'm' mark, 'r' restore, 's' rescan fetch nothing. */
std::vector<std::string>
run_steps(ExecutorState *estate, PlanState *node, const std::string &steps)
{
	// The string is played letter by letter on one node, so position carries over from step to
	// step and also from one call to the next. "fmffrf" over rows 1, 2, 3 gives 1, marks there,
	// gives 2 and 3, goes back to the mark and gives 2: four fetches, four entries. A letter
	// without a case is ignored.
	std::vector<std::string> rows;

	for (char step : steps)
	{
		switch (step)
		{
			case 'f':
			case 'b':
				// Direction belongs to the executor state that the whole tree shares, not to the
				// node, so it must be set before each fetch.
				estate->direction = step == 'f' ? ForwardScanDirection : BackwardScanDirection;
				rows.push_back(row_text(ExecProcNode(node)));
				break;
			case 'm':
				ExecMarkPos(node);
				break;
			case 'r':
				ExecRestrPos(node);
				break;
			case 's':
				ExecReScan(node);
				break;
		}
	}
	// A trailing 'b' would otherwise leave the shared state running backward for whatever the test
	// does next.
	estate->direction = ForwardScanDirection;
	return rows;
}

class ExecLimitScanTest : public ExecStateTest
{
protected:
	void SetUp() override
	{
		ExecStateTest::SetUp();
		// A fatal assertion in the base SetUp only returns from that function, so without this
		// check the lines below would use a state that may not have been built.
		if (HasFatalFailure())
			return;

		RangeTblEntry *values = makeNode(RangeTblEntry);

		values->rtekind = RTE_VALUES;
		values->eref = makeAlias("*VALUES*", lappend(NIL, makeString(pstrdup("column1"))));
		estate_->range_table = lappend(NIL, values);
		// Parameter numbers index this array, so they must stay below 4. The tests use 0 for the
		// WITH query's leader, 2 for the LIMIT value, and 3 for the rescan and recheck parameters.
		estate_->internal_params = palloc0_array<ParamExecValue>(4);
		// The expression context shares the array, so a value a test writes through estate_ is the
		// one expressions evaluated in this context read.
		econtext_->internal_params = estate_->internal_params;
	}

	/* A further range-table entry; its index. */
	uint32		add_entry(RTEKind kind, Oid relid = InvalidOid)
	{
		RangeTblEntry *rte = makeNode(RangeTblEntry);

		rte->rtekind = kind;
		rte->relid = relid;
		rte->eref = makeAlias("e", lappend(NIL, makeString(pstrdup("n"))));
		estate_->range_table = lappend(estate_->range_table, rte);
		// Range-table indexes count from 1, so the length after appending is the new entry's
		// index. The first call in a test returns 2, since SetUp has already added entry 1.
		return static_cast<uint32>(list_length(estate_->range_table));
	}
};

Limit *
limit_over(Plan *child, Node *offset, Node *count)
{
	// A null pointer for offset or count means that the clause is absent, which is different from
	// a constant whose value is null.
	Limit	   *limit = makeNode(Limit);

	limit->lefttree = child;
	limit->limitOffset = offset;
	limit->limitCount = count;
	// The output column refers to column 1 of the child's row, not to a range-table entry, because
	// Limit has a child plan and scans nothing itself.
	limit->targetlist = target_list({reinterpret_cast<Expr *>(makeVar(OUTER_SIDE_VARNO, 1, type_oid::int4, -1,
																	  InvalidOid, 0))});
	return limit;
}

}								/* namespace */

// Each case checks both the rows and where the child stopped. For OFFSET 1 LIMIT 2 the window is
// rows 2 and 3: four forward fetches give 2, 3, end, end, and the child must still stand on row 3,
// which shows that the end was reported without fetching row 4.
TEST_F(ExecLimitScanTest, LimitWindowBothWaysNeverMovesTheChildPastItsEnd)
{
	// Both ways of having no limit are covered: no expression at all, and an expression that
	// yields null.
	Node	   *absent = nullptr;
	Node	   *null = reinterpret_cast<Node *>(makeNullConst(type_oid::int8, -1, InvalidOid));
	auto		n = [](int64 v) { return reinterpret_cast<Node *>(int8_const(v)); };
	const struct
	{
		const char *what;
		Node	   *offset;
		Node	   *count;
		std::string steps;
		std::vector<std::string> rows;
		// Counted from 0, with -1 before the first row and 5 after the last of the five. So 2
		// means the child stands on row 3, and the LIMIT 0 case expects -1 because the child was
		// never fetched from.
		int			child_index;	/* where the VALUES child stands afterwards */
	}			cases[] = {
		{"window 2..3", n(1), n(2), "ffff", {"2", "3", "end", "end"}, 2},
		{"past the end and back: the last row", n(1), n(2), "fffb", {"2", "3", "end", "3"}, 2},
		{"back over the start", n(1), n(2), "fffbbb", {"2", "3", "end", "3", "2", "end"}, 1},
		{"before the start and forward: the first row", n(1), n(2), "fbf", {"2", "end", "2"}, 1},
		{"before the start stays there", n(1), n(2), "fbbf", {"2", "end", "end", "2"}, 1},
		{"backward before anything", n(1), n(2), "bf", {"end", "2"}, 1},
		{"no count: the child runs out and back", n(3), absent, "ffffbbb",
		 {"4", "5", "end", "end", "5", "4", "end"}, 3},
		{"LIMIT 0 reads nothing", absent, n(0), "ff", {"end", "end"}, -1},
		{"LIMIT NULL and OFFSET NULL: everything", null, null, "ffffff", {"1", "2", "3", "4", "5", "end"}, 5},
		{"offset past the rows", n(7), n(2), "fb", {"end", "end"}, 5},
		{"a count beyond the rows", absent, n(9), "ffffff", {"1", "2", "3", "4", "5", "end"}, 5},
		{"rescan starts over", n(1), n(2), "ffsf", {"2", "3", "2"}, 1},
	};

	for (const auto &c : cases)
	{
		// Every case gets a fresh plan and state, so no position leaks between cases. The flag
		// announces at start that the node will be fetched from backward.
		PlanState  *limit = ExecInitNode(limit_over(values_of(5), c.offset, c.count), estate_, XFLAG_BACKWARD);

		EXPECT_EQ(run_steps(estate_, limit, c.steps), c.rows) << c.what;
		// Must be read before ExecEndNode, while the child's state still exists.
		EXPECT_EQ(reinterpret_cast<ValuesScanExec *>(limit->outer_child)->current_index, c.child_index) << c.what;
		ExecEndNode(limit);
	}
}

// One node is kept through all the cases and only the parameter changes. The counts go up, to
// null, to an error and back down, so a limit remembered from an earlier round would show up as
// the wrong number of rows.
TEST_F(ExecLimitScanTest, LimitComputesItsLimitsAgainAtEveryRescan)
{
	Param	   *param = makeNode(Param);

	// An internal parameter is read from the executor state's array at run time, here from slot 2,
	// which lets the loop change the limit without building a new plan.
	param->paramkind = PARAM_EXEC;
	param->paramid = 2;
	param->paramtype = type_oid::int8;
	param->paramtypmod = -1;

	Limit	   *plan = limit_over(values_of(5), nullptr, reinterpret_cast<Node *>(param));
	PlanState  *limit = ExecInitNode(plan, estate_, 0);
	const struct
	{
		int64		count;
		bool		is_null;
		// The order matters: the valid count of 2 follows the negative one, so it also checks that
		// the node still works after a rescan that ended in an error.
		std::string rows;		/* or the error */
	}			cases[] = {
		{1, false, "1"},
		{3, false, "1 2 3"},
		{0, true, "1 2 3 4 5"},
		{-1, false, "2201W LIMIT must not be negative"},
		{2, false, "1 2"},
	};

	for (const auto &c : cases)
	{
		estate_->internal_params[2].value = Int64GetDatum(c.count);
		estate_->internal_params[2].is_null = c.is_null;

		std::string rows;
		// The rescan and the fetches share one guarded block, so the test accepts the error from
		// either and does not fix which of them evaluates the limit.
		CaughtError err = catch_error([&] {
			ExecReScan(limit);
			for (;;)
			{
				TupleTableSlot *slot = ExecProcNode(limit);

				if (slot == nullptr || slot->is_empty)
					break;
				// The text is taken before the next fetch, because the node may reuse its slot for
				// the following row.
				rows += (rows.empty() ? "" : " ") + row_text(slot);
			}
		});

		// An error replaces any rows collected so far, so the negative count compares as "2201W"
		// plus the message.
		if (err.raised)
			rows = std::string(unpack_sql_state(err.sqlerrcode)) + " " + err.message;
		EXPECT_EQ(rows, c.rows) << "count " << c.count;
	}
	ExecEndNode(limit);
}

namespace
{

/* A table of rows n = 1..count in this transaction, its item pointers in order. */
std::vector<ItemPointerData>
fill_rows_table(int count)
{
	// Adds the table itself, so a test calls this once and before add_entry refers to the table.
	// Row n ends up at index n - 1 of the result: t[1] points to the row holding 2.
	vq_test_catalog_add_table({.relid = kRowsTable, .name = "tids", .columns = {{"n", type_oid::int4}}});

	Relation	rel = heap_open(kRowsTable, RowExclusiveLock);
	std::vector<ItemPointerData> tids;

	for (int i = 1; i <= count; i++)
	{
		Datum		value = Int32GetDatum(i);
		bool		null = false;
		HeapTuple	tuple = heap_form_tuple(RelationGetDescr(rel), &value, &null);

		simple_heap_insert(rel, tuple);
		// The insert stores the row's place in the tuple, so the pointer can be read only after
		// simple_heap_insert.
		tids.push_back(tuple->t_self);
	}
	// Closing with NoLock keeps the table lock until the transaction ends.
	relation_close(rel, NoLock);
	// Rows written by the current command are invisible to its own snapshots. Advancing the
	// command counter lets a snapshot taken afterwards see them.
	CommandCounterIncrement();
	return tids;
}

Const *
tid_const(const ItemPointerData &tid)
{
	// An item pointer is passed by reference and the constant keeps the address, so it needs an
	// allocated copy that outlives the caller's variable.
	ItemPointerData *copy = palloc_object<ItemPointerData>();

	*copy = tid;
	return makeConst(type_oid::tid, -1, InvalidOid, sizeof(ItemPointerData), PointerGetDatum(copy), false, false);
}

Const *
tid_array(const std::vector<ItemPointerData> &tids, const std::vector<bool> &nulls = {})
{
	std::vector<Datum> datums;
	// Sets the limit of this helper: at most 16 pointers per array.
	bool		null_flags[16] = {};

	for (size_t i = 0; i < tids.size(); i++)
	{
		datums.push_back(tid_const(tids[i])->constvalue);
		// The null list may be shorter than the pointer list; elements beyond its end count as not
		// null. A null element still carries a pointer value, so a scan that ignored the flag
		// would return that row.
		null_flags[i] = i < nulls.size() && nulls[i];
	}

	int			dims[1] = {static_cast<int>(tids.size())};
	int			lbs[1] = {1};
	// Builds a one-dimensional array with lower bound 1. Elements are fixed-size, passed by
	// reference and aligned to two bytes, which has to agree with the tid type for the array to be
	// read back correctly.
	ArrayHeader *array = construct_md_array(datums.data(), null_flags, 1, dims, lbs, type_oid::tid,
											sizeof(ItemPointerData), false, 's');

	return makeConst(type_oid::_tid, -1, InvalidOid, -1, PointerGetDatum(array), false, false);
}

Oid
tid_equality()
{
	// The operator is looked up by name and operand types, while the function behind it is given
	// directly by the callers.
	return OpernameGetOprid(lappend(NIL, makeString(pstrdup("="))), type_oid::tid, type_oid::tid);
}

Var *
ctid_of(uint32 rti)
{
	// The item pointer is a system column, so it is addressed by a negative attribute number and
	// does not appear among the table's own columns.
	return makeVar(rti, SelfItemPointerAttributeNumber, type_oid::tid, -1, InvalidOid, 0);
}

/* ctid = value, the column on the side asked for. */
Expr *
ctid_equals(uint32 rti, Expr *value, bool ctid_on_left = true)
{
	OpExpr	   *op = makeNode(OpExpr);

	op->opno = tid_equality();
	op->opfuncid = fn_oid::tideq;
	op->opresulttype = type_oid::bool_;
	// Both operand orders are built because the scan has to find the ctid column on either side of
	// the equals sign.
	op->args = ctid_on_left ? lappend(lappend(NIL, ctid_of(rti)), value) : lappend(lappend(NIL, value), ctid_of(rti));
	return reinterpret_cast<Expr *>(op);
}

Expr *
ctid_any(uint32 rti, Const *array)
{
	ScalarArrayOpExpr *op = makeNode(ScalarArrayOpExpr);

	op->opno = tid_equality();
	op->opfuncid = fn_oid::tideq;
	// With useOr set this means ctid = ANY (array); false would mean ALL.
	op->useOr = true;
	op->args = lappend(lappend(NIL, ctid_of(rti)), array);
	return reinterpret_cast<Expr *>(op);
}

TidScan *
tid_scan(uint32 rti, const std::vector<Expr *> &quals)
{
	// The conditions are alternatives, not joined by AND: t[4] together with the array {t[4],
	// t[1]} gives rows 2 and 5, not 5 alone.
	TidScan    *scan = makeNode(TidScan);

	scan->scanrelid = rti;
	for (Expr *qual : quals)
		scan->tidquals = lappend(scan->tidquals, qual);
	scan->targetlist = target_list({reinterpret_cast<Expr *>(int4_column(rti, 1))});
	return scan;
}

}								/* namespace */

// The cases vary how rows are named while the table stays the same. The array {t[2], t[0], t[2],
// t[0]} must give 1, 3, end: sorted by place in the table and without repeats, whatever the order
// in the condition.
TEST_F(ExecLimitScanTest, TidScanFindsEachNamedRowOnceInPhysicalOrder)
{
	const std::vector<ItemPointerData> t = fill_rows_table(5);
	const uint32 rti = add_entry(RTE_RELATION, kRowsTable);

	/* The fourth row is deleted: its pointer names no visible row. */
	{
		Relation	rel = heap_open(kRowsTable, RowExclusiveLock);
		// A local copy is needed because t is const and the delete takes a pointer that is not.
		ItemPointerData deleted = t[3];

		simple_heap_delete(rel, &deleted);
		relation_close(rel, NoLock);
		CommandCounterIncrement();
	}
	// Taken after the command counter moved on; a snapshot from before that would still see the
	// fourth row and the deleted-row cases would fail.
	estate_->snapshot = GetTransactionSnapshot();

	Relation	rel = heap_open(kRowsTable, AccessShareLock);
	const BlockNumber blocks = RelationGetNumberOfBlocks(rel);

	relation_close(rel, NoLock);
	// Keeps the fixture as the cases expect it, with all five rows in block 0. Blocks count from
	// 0, so the block count, 1, is also the number of the first block that does not exist.
	ASSERT_EQ(blocks, 1u);

	ItemPointerData past_last_block;
	ItemPointerData line_zero;

	ItemPointerSet(&past_last_block, blocks, 1);
	// Line numbers start at 1, so 0 is never a row's place even though block 0 exists.
	ItemPointerSet(&line_zero, 0, 0);

	auto		one = [&](const ItemPointerData &tid) { return ctid_equals(rti, reinterpret_cast<Expr *>(tid_const(tid))); };
	const struct
	{
		const char *what;
		std::vector<Expr *> quals;
		std::string steps;
		// In the case with null elements the third flag drops t[1], line zero and the missing
		// block name nothing, and t[3] is deleted, which leaves just row 5.
		std::vector<std::string> rows;
	}			cases[] = {
		{"one row", {one(t[1])}, "ff", {"2", "end"}},
		{"the column on the right", {ctid_equals(rti, reinterpret_cast<Expr *>(tid_const(t[2])), false)}, "ff",
		 {"3", "end"}},
		{"beyond the last block", {one(past_last_block)}, "f", {"end"}},
		{"line number 0", {one(line_zero)}, "f", {"end"}},
		{"a null value", {ctid_equals(rti, reinterpret_cast<Expr *>(makeNullConst(type_oid::tid, -1, InvalidOid)))},
		 "f", {"end"}},
		{"a deleted row", {one(t[3])}, "f", {"end"}},
		{"duplicates in an array, out of order", {ctid_any(rti, tid_array({t[2], t[0], t[2], t[0]}))}, "fff",
		 {"1", "3", "end"}},
		{"null, impossible and deleted elements", {ctid_any(rti, tid_array({t[4], line_zero, t[1], past_last_block, t[3]},
																		 {false, false, true, false, false}))},
		 "ff", {"5", "end"}},
		{"the same row from two conditions", {one(t[4]), ctid_any(rti, tid_array({t[4], t[1]}))}, "fff",
		 {"2", "5", "end"}},
		{"backward after the end, past the deleted row", {ctid_any(rti, tid_array({t[0], t[3], t[4]}))}, "fffbbb",
		 {"1", "5", "end", "5", "1", "end"}},
		{"restore goes back to the mark", {ctid_any(rti, tid_array({t[0], t[1], t[2]}))}, "fmffrf",
		 {"1", "2", "3", "2"}},
		{"rescan builds the list again", {ctid_any(rti, tid_array({t[0], t[1]}))}, "fsff", {"1", "1", "2"}},
	};

	for (const auto &c : cases)
	{
		PlanState  *scan = ExecInitNode(tid_scan(rti, c.quals), estate_, 0);

		ASSERT_EQ(nodeTag(scan), T_TidScanState) << c.what;
		EXPECT_EQ(run_steps(estate_, scan, c.steps), c.rows) << c.what;
		ExecEndNode(scan);
	}

	/* A condition without the item-pointer column is not a TID condition. */
	OpExpr	   *neither = reinterpret_cast<OpExpr *>(one(t[0]));

	// Replaces both operands with constants, leaving a well-formed equality that never mentions
	// ctid.
	neither->args = lappend(lappend(NIL, tid_const(t[0])), tid_const(t[1]));

	PlanState  *scan = ExecInitNode(tid_scan(rti, {reinterpret_cast<Expr *>(neither)}), estate_, 0);
	// Only the fetch is guarded, so the test also fixes when the condition is refused:
	// initialising the node succeeds and the first fetch raises the error.
	CaughtError err = catch_error([&] { ExecProcNode(scan); });

	EXPECT_EQ(err.message, "could not identify CTID variable");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INTERNAL_ERROR);
}

// A cursor is assembled by hand from a scan state, a query descriptor and a portal. It stands on
// the row as first fetched, holding 2; after two updates the scan must follow the chain of
// versions and return 200 once, neither 2 nor 20.
TEST_F(ExecLimitScanTest, CurrentOfARowUpdatedSinceGivesItsCurrentVersion)
{
	const std::vector<ItemPointerData> t = fill_rows_table(3);
	const uint32 rti = add_entry(RTE_RELATION, kRowsTable);
	Relation	rel = heap_open(kRowsTable, RowExclusiveLock);

	/* The cursor stands on the second row as it was fetched. */
	HeapTupleData fetched;
	Buffer		buffer;

	// heap_fetch takes the wanted place from t_self and fills in the rest of the tuple.
	fetched.t_self = t[1];
	ASSERT_TRUE(heap_fetch(rel, GetTransactionSnapshot(), &fetched, &buffer, false, nullptr));

	auto	   *cursor_scan = reinterpret_cast<ScanState *>(newNode(sizeof(ScanState), T_SeqScanState));

	cursor_scan->scan_relation = rel;
	cursor_scan->scan_slot = MakeSingleTupleTableSlot(RelationGetDescr(rel));
	// The fetched tuple points into the shared buffer, which is released on the next line, so the
	// slot gets a copy. The last argument hands that copy to the slot to free.
	ExecStoreTuple(heap_copytuple(&fetched), cursor_scan->scan_slot, InvalidBuffer, true);
	ReleaseBuffer(buffer);

	// The name is the link between the two sides: the CURRENT OF expression below carries "c" and
	// finds this portal by it.
	Portal		portal = CreatePortal("c", false, false);
	auto	   *query = static_cast<QueryDesc *>(palloc0(sizeof(QueryDesc)));

	query->executor_state = CreateExecutorState();
	query->plan_state_tree = cursor_scan;
	portal->query_desc = query;
	// Without a cleanup routine, dropping the portal does not shut down the hand-made query, so
	// the test frees that executor state itself at the end.
	portal->cleanup = nullptr;
	portal->strategy = STRATEGY_SINGLE_SELECT;
	// Neither before the first row nor after the last: the cursor counts as standing on a row,
	// which CURRENT OF requires.
	portal->at_start = false;
	portal->at_end = false;

	/* Then the row is updated twice: n = 20, then n = 200. */
	for (int32 n : {20, 200})
	{
		Datum		value = Int32GetDatum(n);
		bool		null = false;
		HeapTuple	newer = heap_form_tuple(RelationGetDescr(rel), &value, &null);
		// Each round starts from the original place and follows the updates to the newest version.
		// In the second round that is the row holding 20; updating the original version again
		// would fail, as it has already been replaced.
		ItemPointerData current = t[1];

		heap_get_latest_tid(rel, GetTransactionSnapshot(), &current);
		simple_heap_update(rel, &current, newer);
		CommandCounterIncrement();
	}
	// Has to come after the last counter increment, or the version holding 200 would not be
	// visible to the scan.
	estate_->snapshot = GetTransactionSnapshot();

	CurrentOfExpr *current_of = makeNode(CurrentOfExpr);

	current_of->cvarno = rti;
	current_of->cursor_name = pstrdup("c");

	PlanState  *scan = ExecInitNode(tid_scan(rti, {reinterpret_cast<Expr *>(current_of)}), estate_, 0);

	EXPECT_EQ(run_steps(estate_, scan, "ff"), (std::vector<std::string>{"200", "end"}));
	EXPECT_TRUE(reinterpret_cast<TidScanExec *>(scan)->is_current_of);
	ExecEndNode(scan);

	// The slot is emptied while the relation it describes is still open, and the relation is
	// closed last because the scan state refers to it.
	ExecClearTuple(cursor_scan->scan_slot);
	PortalDrop(portal, false);
	FreeExecutorState(query->executor_state);
	relation_close(rel, NoLock);
}

// Both cases return the same rows; they differ in who restarts the sub-plan. If it depends on the
// changed parameter, it is only marked and restarts when next fetched from; otherwise the node
// must rescan it at once, or the sub-plan would go on from its old position.
TEST_F(ExecLimitScanTest, SubqueryScanFiltersProjectsAndHandsOnChangedParameters)
{
	const uint32 rti = add_entry(RTE_SUBQUERY);
	OpExpr	   *above_two = makeNode(OpExpr);

	above_two->opfuncid = fn_oid::int4gt;
	above_two->opresulttype = type_oid::bool_;
	above_two->args = lappend(lappend(NIL, int4_column(rti, 1)),
							  makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(2), false, true));

	const struct
	{
		const char *what;
		bool		subplan_reads_param;
		// Before the rescan the sub-plan stands on row 5, which is index 4. Finding 4 afterwards
		// means that the restart was put off, and -1 that it has already happened.
		int			index_after_rescan; /* -1: rescanned at once; else where it stood */
	}			cases[] = {
		{"the sub-plan reads the parameter: it restarts on its next fetch", true, 4},
		{"it does not: the node rescans it", false, -1},
	};

	for (const auto &c : cases)
	{
		SubqueryScan *plan = makeNode(SubqueryScan);
		ValuesScan *values = values_of(5);

		plan->scanrelid = rti;
		plan->subplan = values;
		plan->qual = lappend(NIL, above_two);
		// The same column is projected twice, so "3|3" shows that the node built its own row
		// instead of passing on the sub-plan's single column.
		plan->targetlist = target_list({reinterpret_cast<Expr *>(int4_column(rti, 1)),
										reinterpret_cast<Expr *>(int4_column(rti, 1))});
		plan->allParam = bms_make_singleton(3);
		if (c.subplan_reads_param)
			values->allParam = bms_make_singleton(3);

		PlanState  *scan = ExecInitNode(plan, estate_, XFLAG_BACKWARD);
		auto	   *subplan = reinterpret_cast<ValuesScanExec *>(reinterpret_cast<SubqueryScanExec *>(scan)->subplan);

		EXPECT_EQ(run_steps(estate_, scan, "ffffbb"), (std::vector<std::string>{"3|3", "4|4", "5|5", "end", "5|5",
																			   "4|4"})) << c.what;
		// After stepping back to 4, one forward fetch gives 5 and leaves the sub-plan at index 4,
		// the position the first case expects to find unchanged.
		EXPECT_EQ(run_steps(estate_, scan, "f"), std::vector<std::string>{"5|5"}) << c.what;

		// Reports parameter 3 as changed to the scan node only. Whether the mark reaches the
		// sub-plan is the scan node's work, and it is checked after the rescan.
		UpdateChangedParamSet(scan, bms_make_singleton(3));
		ExecReScan(scan);
		EXPECT_EQ(subplan->changed_params != nullptr, c.subplan_reads_param) << c.what;
		EXPECT_EQ(subplan->current_index, c.index_after_rescan) << c.what;
		EXPECT_EQ(run_steps(estate_, scan, "f"), std::vector<std::string>{"3|3"}) << c.what;
		ExecEndNode(scan);
	}
}

namespace
{

/* A reference to WITH query 1, whose leader is announced in parameter 0. */
CteScan *
cte_reference(uint32 rti)
{
	CteScan    *scan = makeNode(CteScan);

	scan->scanrelid = rti;
	// Plan numbers count from 1, so this names the first entry of the executor state's subplan
	// list, while cteParam is a plain index into the parameter array.
	scan->ctePlanId = 1;
	scan->cteParam = 0;
	scan->targetlist = target_list({reinterpret_cast<Expr *>(int4_column(rti, 1))});
	return scan;
}

}								/* namespace */

// Follows two readers, a and b, that share one store of the query's rows. The position of the
// VALUES node shows whether a row came from the store or made the query run further.
TEST_F(ExecLimitScanTest, TwoReadersOfOneWithQueryEachSeeEveryRowOnce)
{
	const uint32 rti = add_entry(RTE_CTE);
	PlanState  *query = ExecInitNode(values_of(5), estate_, XFLAG_REWIND);
	auto	   *values = reinterpret_cast<ValuesScanExec *>(query);

	// Must happen before the readers are initialised, because they find the query through this
	// list.
	estate_->subplan_states = lappend(NIL, query);

	// The order decides the roles: the first reader initialised becomes the leader and the second
	// finds it through parameter 0.
	PlanState  *a = ExecInitNode(cte_reference(rti), estate_, XFLAG_BACKWARD);
	PlanState  *b = ExecInitNode(cte_reference(rti), estate_, 0);
	auto	   *leader = reinterpret_cast<CteScanExec *>(a);

	ASSERT_EQ(leader->leader, leader);
	ASSERT_EQ(reinterpret_cast<CteScanExec *>(b)->leader, leader);

	/* The WITH query runs only as far as the reader ahead needs. */
	EXPECT_EQ(run_steps(estate_, a, "ff"), (std::vector<std::string>{"1", "2"}));
	EXPECT_EQ(run_steps(estate_, b, "f"), std::vector<std::string>{"1"});
	// Index 1 is the second row: reader a caused two fetches, and b's first row came from the
	// store.
	EXPECT_EQ(values->current_index, 1);

	/* A reader one row behind the end steps back over the row it has, then on again. */
	EXPECT_EQ(run_steps(estate_, a, "bff"), (std::vector<std::string>{"1", "2", "3"}));
	EXPECT_EQ(values->current_index, 2);

	// Now b overtakes: 2 and 3 come from the store, 4 and 5 from the query. Reader a then gets 4
	// and 5 from the store, and its next fetch finds the query finished.
	EXPECT_EQ(run_steps(estate_, b, "ffff"), (std::vector<std::string>{"2", "3", "4", "5"}));
	EXPECT_EQ(run_steps(estate_, a, "fff"), (std::vector<std::string>{"4", "5", "end"}));
	EXPECT_TRUE(leader->eof_cte);
	EXPECT_EQ(run_steps(estate_, b, "f"), std::vector<std::string>{"end"});
	/* After the end the last row comes back first. */
	EXPECT_EQ(run_steps(estate_, a, "bb"), (std::vector<std::string>{"5", "4"}));

	/* A rescan without changed parameters starts this reader alone again, from the store. */
	ExecReScan(b);
	EXPECT_EQ(run_steps(estate_, b, "ff"), (std::vector<std::string>{"1", "2"}));
	// Reader a stood on 4 and goes on to 5, so restarting b did not move it.
	EXPECT_EQ(run_steps(estate_, a, "f"), std::vector<std::string>{"5"});
	// Still past the last row, which proves that b's second pass did not run the query again.
	EXPECT_EQ(values->current_index, 5);

	/* Changed parameters of the WITH query empty the store for every reader: it runs again. */
	query->changed_params = bms_make_singleton(1);
	ExecReScan(b);
	EXPECT_FALSE(leader->eof_cte);
	EXPECT_EQ(run_steps(estate_, b, "f"), std::vector<std::string>{"1"});
	EXPECT_EQ(values->current_index, 0);
	// Reader a is moved back to the start too, although only b was rescanned, because the rows it
	// had been reading are gone.
	EXPECT_EQ(run_steps(estate_, a, "ff"), (std::vector<std::string>{"1", "2"}));

	// The follower goes first because it holds a pointer to the leader, and the query they both
	// read goes last.
	ExecEndNode(b);
	ExecEndNode(a);
	ExecEndNode(query);
}

namespace
{

/* What the recording wrapper was asked, in order. */
std::vector<std::string> *wrapper_calls = nullptr;

void
record_begin(ForeignScanExec *node, int32 eflags)
{
	wrapper_calls->push_back("begin" + std::string((eflags & XFLAG_EXPLAIN_ONLY) != 0 ? " explain" : ""));
	// A zeroed counter holding the number of rows already given. It is allocated for an EXPLAIN
	// start as well.
	node->fdw_state = palloc0_object<int32>();
}

/* Rows n = 1, 2, 3 as virtual rows of the scan slot. */
TupleTableSlot *
record_iterate(ForeignScanExec *node)
{
	int32	   *next = static_cast<int32 *>(node->fdw_state);
	TupleTableSlot *slot = node->scan_slot;

	// Records which memory context was current, so a call made outside the per-row memory shows up
	// as a different entry in the expected call list.
	wrapper_calls->push_back(CurrentMemoryContext == vq_per_tuple_memory(node->expr_context) ? "iterate"
							 : "iterate outside the per-row memory");
	// Clearing first means that returning the slot unfilled after the third row reports the end of
	// the scan.
	ExecClearTuple(slot);
	if (*next >= 3)
		return slot;
	// The counter is raised before it is used, so the first call gives 1, and a rescan that sets
	// it to 0 gives 1 again.
	slot->values[0] = Int32GetDatum(++*next);
	slot->nulls[0] = false;
	return ExecStoreVirtualTuple(slot);
}

void
record_rescan(ForeignScanExec *node)
{
	wrapper_calls->push_back("rescan");
	*static_cast<int32 *>(node->fdw_state) = 0;
}

void
record_end(ForeignScanExec *node)
{
	(void) node;
	wrapper_calls->push_back("end");
}

}								/* namespace */

// Checks the order of the calls as well as the rows. The wrapper fills in n alone, so the table
// OID in the output has to come from the scan node.
TEST_F(ExecLimitScanTest, ForeignScanCallsTheWrapperAndGivesItsRowsTheTablesOid)
{
	vq_test_catalog_add_table({.relid = kForeignTable, .name = "remote", .columns = {{"n", type_oid::int4}},
							   .kind = 'f', .create_storage = false});

	// Value-initialised, so callbacks that are not assigned below are null.
	FdwRoutine	routine{};
	std::vector<std::string> calls;

	routine.type = T_FdwRoutine;
	routine.begin_scan = record_begin;
	routine.iterate_scan = record_iterate;
	routine.rescan = record_rescan;
	routine.end_scan = record_end;
	wrapper_calls = &calls;

	/* The wrapper's table as the relation cache keeps it after the first lookup. */
	Relation	rel = relation_open(kForeignTable, AccessShareLock);

	// With this set, the scan uses the recording callbacks and no handler function has to exist
	// for the table.
	rel->cached_fdw_routine = &routine;

	const uint32 rti = add_entry(RTE_RELATION, kForeignTable);
	ForeignScan *plan = makeNode(ForeignScan);

	plan->scanrelid = rti;
	// Tells the node that a system column is wanted; the second output column is the table's OID.
	plan->fsSystemCol = true;
	plan->targetlist = target_list({reinterpret_cast<Expr *>(int4_column(rti, 1)),
									reinterpret_cast<Expr *>(makeVar(rti, TableOidAttributeNumber, type_oid::oid, -1,
																	 InvalidOid, 0))});

	const std::string oid = std::to_string(kForeignTable);
	PlanState  *scan = ExecInitNode(plan, estate_, 0);

	EXPECT_EQ(run_steps(estate_, scan, "ffsff"),
			  (std::vector<std::string>{"1|" + oid, "2|" + oid, "1|" + oid, "2|" + oid}));
	ExecEndNode(scan);
	EXPECT_EQ(calls, (std::vector<std::string>{"begin", "iterate", "iterate", "rescan", "iterate", "iterate",
											   "end"}));

	/* Only explaining: begun (told so) and ended, never read. */
	calls.clear();
	ExecEndNode(ExecInitNode(plan, estate_, XFLAG_EXPLAIN_ONLY));
	EXPECT_EQ(calls, (std::vector<std::string>{"begin explain", "end"}));

	// The cache entry outlives this function, while the routine table and the call list are local
	// variables, so both pointers must be cleared before returning.
	rel->cached_fdw_routine = nullptr;
	relation_close(rel, NoLock);
	wrapper_calls = nullptr;
}

namespace
{

constexpr Oid kOtherTable = 47912;	/* other (n int4): a second child of the same parent */

/* A lock mark of range-table entry rti, a child of entry 1, whose junk columns are ctid1 and tableoid1. */
PlanRowMark *
child_mark(uint32 rti, RowMarkKind kind)
{
	PlanRowMark *mark = makeNode(PlanRowMark);

	// An rti that differs from prti is what makes this a child mark. Both children share rowmarkId
	// 1, so they read the same junk columns, and the table OID in the row tells which child it
	// came from.
	mark->rti = rti;
	mark->prti = 1;
	mark->rowmarkId = 1;
	mark->markType = kind;
	return mark;
}

ExecRowMark *
exec_mark(const PlanRowMark *plan_mark, Relation relation)
{
	ExecRowMark *mark = palloc0_object<ExecRowMark>();

	mark->relation = relation;
	mark->rti = plan_mark->rti;
	mark->prti = plan_mark->prti;
	mark->rowmarkId = plan_mark->rowmarkId;
	mark->markType = plan_mark->markType;
	// Marks that no row is current yet. Zeroed memory alone is not relied on for this; the test
	// prints an invalid pointer as "-".
	ItemPointerSetInvalid(&mark->current_tid);
	return mark;
}

}								/* namespace */

// The scan reads just the first child, so the second child's mark must stay without a current row
// throughout. A second run then meets a row that this command has already updated and must leave
// it out.
TEST_F(ExecLimitScanTest, LockRowsLocksOnlyTheProducingTablesRowsAndSkipsItsOwnChanges)
{
	const std::vector<ItemPointerData> t = fill_rows_table(3);

	vq_test_catalog_add_table({.relid = kOtherTable, .name = "other", .columns = {{"n", type_oid::int4}}});

	const uint32 rows_rti = add_entry(RTE_RELATION, kRowsTable);
	const uint32 other_rti = add_entry(RTE_RELATION, kOtherTable);
	Relation	rows_rel = relation_open(kRowsTable, RowShareLock);
	Relation	other_rel = relation_open(kOtherTable, RowShareLock);
	PlanRowMark *rows_mark = child_mark(rows_rti, ROW_MARK_EXCLUSIVE);
	PlanRowMark *other_mark = child_mark(other_rti, ROW_MARK_SHARE);
	ExecRowMark *rows_erm = exec_mark(rows_mark, rows_rel);
	ExecRowMark *other_erm = exec_mark(other_mark, other_rel);

	// The run-time marks have to be in place before the plan is initialised, since the node looks
	// them up there by range-table index.
	estate_->row_marks = lappend(lappend(NIL, rows_erm), other_erm);

	// A function, because the test initialises the plan twice and uses a new tree each time.
	auto		make_plan = [&] {
		SeqScan    *scan = makeNode(SeqScan);

		scan->scanrelid = rows_rti;
		scan->targetlist = target_list({reinterpret_cast<Expr *>(int4_column(rows_rti, 1))});
		// The junk columns' names are built from the mark's rowmarkId, so changing that number in
		// child_mark means renaming ctid1 and tableoid1 here.
		scan->targetlist = lappend(scan->targetlist,
								   makeTargetEntry(reinterpret_cast<Expr *>(ctid_of(rows_rti)), 2, pstrdup("ctid1"), true));
		scan->targetlist = lappend(scan->targetlist,
								   makeTargetEntry(reinterpret_cast<Expr *>(makeVar(rows_rti, TableOidAttributeNumber,
																					type_oid::oid, -1, InvalidOid, 0)),
												   3, pstrdup("tableoid1"), true));

		LockRows   *lock = makeNode(LockRows);

		lock->lefttree = scan;
		lock->rowMarks = lappend(lappend(NIL, rows_mark), other_mark);
		lock->epqParam = 3;
		lock->targetlist = target_list({reinterpret_cast<Expr *>(makeVar(OUTER_SIDE_VARNO, 1, type_oid::int4, -1,
																		 InvalidOid, 0))});
		return lock;
	};
	/* The rows each fetch gives, and after each the current row of both marks ("-" for none). */
	auto		run = [&](PlanState *node) {
		std::vector<std::string> out;

		for (;;)
		{
			TupleTableSlot *slot = ExecProcNode(node);

			if (slot == nullptr || slot->is_empty)
				break;

			auto		tid_text = [](const ItemPointerData &tid) {
				return ItemPointerGetOffsetNumber(&tid) == InvalidOffsetNumber ? std::string("-")
					: "(" + std::to_string(ItemPointerGetBlockNumber(&tid)) + "," +
					std::to_string(ItemPointerGetOffsetNumber(&tid)) + ")";
			};

			bool		is_null;

			/* The child's row comes as it is, junk columns and all. */
			out.push_back(std::to_string(DatumGetInt32(slot_getattr(slot, 1, &is_null))) + " " +
						  tid_text(rows_erm->current_tid) + " " +
						  tid_text(other_erm->current_tid));
		}
		return out;
	};
	auto		at = [&](int i) {
		return "(" + std::to_string(ItemPointerGetBlockNumber(&t[i])) + "," +
			std::to_string(ItemPointerGetOffsetNumber(&t[i])) + ")";
	};

	estate_->snapshot = GetTransactionSnapshot();
	// Passing true records the command number as used; without that, the later
	// CommandCounterIncrement would have nothing to advance past.
	estate_->output_command_id = GetCurrentCommandId(true);

	PlanState  *lock = ExecInitNode(make_plan(), estate_, 0);

	ASSERT_EQ(nodeTag(lock), T_LockRowsState);
	/* Every row is the first table's: the second child's mark locks nothing. */
	EXPECT_EQ(run(lock), (std::vector<std::string>{"1 " + at(0) + " -", "2 " + at(1) + " -", "3 " + at(2) + " -"}));
	ExecEndNode(lock);

	/* Each row now carries this transaction's exclusive lock, and only a lock. */
	for (const ItemPointerData &tid : t)
	{
		HeapTupleData tuple;
		Buffer		buffer;

		tuple.t_self = tid;
		// SnapshotAny returns the row whatever its visibility, so the header can be examined even
		// though its xmax is now set.
		ASSERT_TRUE(heap_fetch(rows_rel, SnapshotAny, &tuple, &buffer, false, nullptr));
		// A lock is recorded in the same field as a delete, so the transaction number alone proves
		// nothing; the flag checks that follow tell a lock from a deletion.
		EXPECT_EQ(heap_raw_xmax(tuple.t_data), GetCurrentTransactionId());
		EXPECT_TRUE(heap_xmax_is_lock_only(tuple.t_data->t_infomask));
		EXPECT_TRUE(heap_xmax_is_excl_locked(tuple.t_data->t_infomask));
		ReleaseBuffer(buffer);
	}

	/*
	 * A row the statement changed itself (here the same command updates the
	 * second row after the snapshot was taken) is skipped as if deleted.
	 */
	CommandCounterIncrement();
	estate_->snapshot = GetTransactionSnapshot();
	// Taken before the update, which therefore runs under the same command number. The snapshot
	// still sees the old second row and not the new one holding 20, so the scan hands on 1, 2, 3
	// and the lock step drops 2.
	estate_->output_command_id = GetCurrentCommandId(true);
	{
		Datum		value = Int32GetDatum(20);
		bool		null = false;
		ItemPointerData second = t[1];

		simple_heap_update(rows_rel, &second, heap_form_tuple(RelationGetDescr(rows_rel), &value, &null));
	}
	lock = ExecInitNode(make_plan(), estate_, 0);
	EXPECT_EQ(run(lock), (std::vector<std::string>{"1 " + at(0) + " -", "3 " + at(2) + " -"}));
	ExecEndNode(lock);

	// The state outlives this test body, so it must not keep marks that refer to the relations
	// closed next.
	estate_->row_marks = NIL;
	relation_close(other_rel, NoLock);
	relation_close(rows_rel, NoLock);
}

// During a recheck the scan returns a prepared row instead of reading the table. The value 7 does
// not occur in the table, which holds 1 to 3, so seeing it proves that the substitute was used.
TEST_F(ExecLimitScanTest, TidScanInARecheckPassesOnlyARowItsConditionsName)
{
	const std::vector<ItemPointerData> t = fill_rows_table(3);
	const uint32 rti = add_entry(RTE_RELATION, kRowsTable);
	// The recheck arrays have one element per range-table entry, so they are sized after
	// add_entry, and entry rti is found at rti - 1.
	const Size entries = static_cast<Size>(list_length(estate_->range_table));

	estate_->snapshot = GetTransactionSnapshot();
	estate_->recheck_tuples = palloc0_array<HeapTuple>(entries);
	estate_->recheck_tuple_set = palloc0_array<bool>(entries);
	estate_->recheck_scan_done = palloc0_array<bool>(entries);

	Relation	rel = relation_open(kRowsTable, AccessShareLock);

	/* The substitute is a version at the given place: one the condition names, or a newer one elsewhere. */
	const struct
	{
		const char *what;
		int			substitute_at;
		std::vector<std::string> rows;
	}			cases[] = {
		{"the named row", 1, {"7", "end"}},
		{"a version the condition does not name", 2, {"end", "end"}},
	};

	for (const auto &c : cases)
	{
		Datum		value = Int32GetDatum(7);
		bool		null = false;
		HeapTuple	substitute = heap_form_tuple(RelationGetDescr(rel), &value, &null);

		// A newly formed tuple has no place of its own. The condition names t[0] and t[1], so a
		// substitute placed at t[1] passes and one at t[2] does not, although both hold 7.
		substitute->t_self = t[static_cast<size_t>(c.substitute_at)];
		substitute->t_tableOid = kRowsTable;
		estate_->recheck_tuples[rti - 1] = substitute;
		estate_->recheck_tuple_set[rti - 1] = true;
		// Reset for every case, so that the substitute is due once more; the "end" after "7" shows
		// that it is given a single time.
		estate_->recheck_scan_done[rti - 1] = false;

		PlanState  *scan = ExecInitNode(tid_scan(rti, {ctid_any(rti, tid_array({t[0], t[1]}))}), estate_, 0);

		EXPECT_EQ(run_steps(estate_, scan, "ff"), c.rows) << c.what;
		ExecEndNode(scan);
	}
	relation_close(rel, NoLock);
}
