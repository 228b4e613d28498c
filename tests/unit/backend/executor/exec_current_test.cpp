/*
 * exec_current_test.cpp
 *	  WHERE CURRENT OF: which row of a table a cursor stands on, through
 *	  the cursor's row marks or its scan of the table, for portals the test
 *	  sets up the way the portal layer leaves them; and every refusal with
 *	  its SQLSTATE.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"

#include <string>

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "executor/execGrouping.h"
#include "executor/execstate.h"
#include "executor/nodeSubqueryscan.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"
#include "nodes/params.h"
#include "tcop/querydesc.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/portal.h"
#include "utils/rel.h"

namespace
{

// Checks execCurrentOf against scan states, row marks and portals built by hand, with no query
// planned or run. A case makes a scan state with scan_of or a row mark with mark, wraps it in a
// portal with cursor, and compares the one string into which answer turns a row, an empty result
// or an error. The portals and the expression context share the executor state that SetUp creates
// after opening the transaction, and row marks are hung on that same state. Portal names repeat
// from case to case, so a loop drops its portal before it makes the next one.
class CurrentOfTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		// A fatal assertion in the base set-up returns from that function alone, so it has to be
		// asked for here. Leaving now keeps estate_ null, which TearDown allows for.
		if (HasFatalFailure())
			return;
		// answer() always asks about table_, hence vq_class in the expected messages; other_
		// supplies the marks and scans that must not match.
		table_ = held_relation(relation_oid::vq_class);
		other_ = held_relation(relation_oid::vq_attribute);
		begin();
		estate_ = CreateExecutorState();
		econtext_ = CreateExprContext(estate_);
	}
	void TearDown() override
	{
		if (estate_ != nullptr)
			FreeExecutorState(estate_);
		VqClusterSessionTest::TearDown();
	}

	/* A scan state of kind tag over rel, its slot holding a row at (block, offset) when block >= 0. */
	ScanState *scan_of(NodeTag tag, Relation rel, int block = -1, int offset = 0)
	{
		// The record has the size of a plain ScanState whatever the tag, so nothing past
		// ScanState's own fields may be read or written through it.
		auto	   *scan = reinterpret_cast<ScanState *>(newNode(sizeof(ScanState), tag));
		TupleDesc	desc = CreateTemplateTupleDesc(1, false);

		TupleDescInitEntry(desc, 1, "n", type_oid::int4, -1, 0);
		scan->scan_relation = rel;
		scan->scan_slot = MakeSingleTupleTableSlot(desc);
		// A negative block leaves the slot empty, which is the state behind the expected "no row".
		if (block >= 0)
		{
			Datum		value = Int32GetDatum(1);
			bool		null = false;
			HeapTuple	tuple = heap_form_tuple(desc, &value, &null);

			// The column's value plays no part in the answers; the position set here is what must
			// come back, so block 3 and offset 4 read "found (3,4)".
			ItemPointerSet(&tuple->t_self, static_cast<BlockNumber>(block), static_cast<OffsetNumber>(offset));
			tuple->t_tableOid = RelationGetRelid(rel);
			// The row is in palloc'd memory and not on a shared page, hence no buffer; the last
			// argument hands the tuple to the slot, which frees it.
			ExecStoreTuple(tuple, scan->scan_slot, InvalidBuffer, true);
		}
		return scan;
	}

	/* A started one-select portal over tree, standing on a row unless told otherwise. */
	Portal cursor(const char *name, PlanState *tree, bool positioned = true)
	{
		Portal		portal = CreatePortal(name, false, false);
		// Zeroed memory stands in for a started query: beyond these two pointers the description
		// holds nothing, so code that needs more of it cannot be tested this way.
		auto	   *query = static_cast<QueryDesc *>(palloc0(sizeof(QueryDesc)));

		query->executor_state = estate_;
		query->plan_state_tree = tree;
		portal->query_desc = query;
		/* The executor never started this description: dropping the portal must not end it. */
		portal->cleanup = nullptr;
		portal->strategy = STRATEGY_SINGLE_SELECT;
		portal->at_start = !positioned;
		portal->at_end = false;
		return portal;
	}

	ExecRowMark *mark(Relation rel, int32 kind, int block = -1)
	{
		auto	   *m = static_cast<ExecRowMark *>(palloc0(sizeof(ExecRowMark)));

		m->relation = rel;
		// Callers write the mark kinds as plain integers, and the cast follows whatever type the
		// field is declared with.
		m->markType = static_cast<decltype(m->markType)>(kind);
		// The offset is fixed at 2, so a mark on block 7 answers "found (7,2)". Without a block
		// the position is invalid, meaning the row was not locked.
		if (block >= 0)
			ItemPointerSet(&m->current_tid, static_cast<BlockNumber>(block), 2);
		else
			ItemPointerSetInvalid(&m->current_tid);
		return m;
	}

	static CurrentOfExpr *named(const char *name)
	{
		CurrentOfExpr *expr = makeNode(CurrentOfExpr);

		// The pointer is stored without a copy, so the name must outlive the expression; the tests
		// pass string literals.
		expr->cursor_name = const_cast<char *>(name);
		return expr;
	}

	/* "found (b,o)", "no row" or the error's SQLSTATE and message. */
	std::string answer(CurrentOfExpr *expr)
	{
		// Left unset on purpose: it is read below only after found has come back true.
		ItemPointerData tid;
		bool		found = false;
		CaughtError err = catch_error([&] {
			found = execCurrentOf(expr, econtext_, RelationGetRelid(table_), &tid);
		});

		if (err.raised)
			return std::string(unpack_sql_state(err.sqlerrcode)) + " " + err.message;
		if (!found)
			return "no row";
		return "found (" + std::to_string(ItemPointerGetBlockNumber(&tid)) + "," +
			std::to_string(ItemPointerGetOffsetNumber(&tid)) + ")";
	}

	Relation	table_ = nullptr;
	Relation	other_ = nullptr;
	ExecutorState *estate_ = nullptr;
	ExprContext *econtext_ = nullptr;
};

TEST_F(CurrentOfTest, ACursorWithoutRowMarksAnswersThroughItsScanOfTheTable)
{
	// The wrappers differ in where they keep their child: result and limit use outer_child, while
	// a subquery scan has its own subplan field and therefore needs its own record size.
	auto		result_over = [](PlanState *child) {
		PlanState  *result = reinterpret_cast<PlanState *>(newNode(sizeof(ScanState), T_ResultState));

		result->outer_child = child;
		return result;
	};
	auto		subquery_over = [](PlanState *child) {
		auto	   *subquery = reinterpret_cast<SubqueryScanExec *>(newNode(sizeof(SubqueryScanExec),
																		   T_SubqueryScanState));

		subquery->subplan = child;
		return reinterpret_cast<PlanState *>(subquery);
	};
	auto		limit_over = [](PlanState *child) {
		PlanState  *limit = reinterpret_cast<PlanState *>(newNode(sizeof(ScanState), T_LimitState));

		limit->outer_child = child;
		return limit;
	};

	struct Case
	{
		const char *what;
		PlanState  *tree;
		bool		positioned;
		std::string answer;
	};
	// The wrappers hold no row themselves, so the position comes from the scan at the bottom: a
	// limit over a result over a scan at (5,6) answers "found (5,6)". A scan of the wrong table or
	// of the wrong kind is refused even though its slot holds a row.
	const Case	cases[] = {
		{"sequential scan", scan_of(T_SeqScanState, table_, 3, 4), true, "found (3,4)"},
		{"index scan", scan_of(T_IndexScanState, table_, 0, 1), true, "found (0,1)"},
		{"TID scan", scan_of(T_TidScanState, table_, 9, 9), true, "found (9,9)"},
		{"through result and limit", limit_over(result_over(scan_of(T_BitmapHeapScanState, table_, 5, 6))),
		 true, "found (5,6)"},
		{"through a subquery scan", subquery_over(result_over(scan_of(T_IndexScanState, table_, 2, 7))), true,
		 "found (2,7)"},
		{"a subquery scan of another table", subquery_over(scan_of(T_SeqScanState, other_, 2, 7)), true,
		 "24000 cursor \"c\" is not a simply updatable scan of table \"vq_class\""},
		{"empty scan slot", scan_of(T_SeqScanState, table_), true, "no row"},
		{"not positioned", scan_of(T_SeqScanState, table_, 3, 4), false,
		 "24000 cursor \"c\" is not positioned on a row"},
		{"a scan of another table", scan_of(T_SeqScanState, other_, 3, 4), true,
		 "24000 cursor \"c\" is not a simply updatable scan of table \"vq_class\""},
		{"a values scan", scan_of(T_ValuesScanState, table_, 3, 4), true,
		 "24000 cursor \"c\" is not a simply updatable scan of table \"vq_class\""},
		{"no plan", nullptr, true, "24000 cursor \"c\" is not a simply updatable scan of table \"vq_class\""},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Portal		portal = cursor("c", c.tree, c.positioned);

		EXPECT_EQ(answer(named("c")), c.answer);
		// The same portal is now moved past its end. at_start is cleared first, so that at_end
		// alone must cause the refusal; cases that found no row are not asked again.
		portal->at_start = false;
		portal->at_end = true;
		if (c.answer.rfind("found", 0) == 0)
		{
			EXPECT_EQ(answer(named("c")), "24000 cursor \"c\" is not positioned on a row") << "fetched past its end";
		}
		PortalDrop(portal, false);
	}
}

TEST_F(CurrentOfTest, ACursorWithRowMarksAnswersThroughTheOneLockingMarkOnTheTable)
{
	struct Case
	{
		const char *what;
		std::vector<ExecRowMark *> marks;
		std::string answer;
	};
	// Kinds 0 to 3 lock and can answer, while 4 and 5 are passed over; the mark of kind 5 has no
	// relation at all. A lock on another table is skipped too, so the first case takes its row
	// from the second mark, on block 7.
	const Case	cases[] = {
		{"one locking mark", {mark(other_, 0, 1), mark(table_, 2, 7)}, "found (7,2)"},
		{"each locking kind", {mark(table_, 3, 8)}, "found (8,2)"},
		{"the row was not locked", {mark(table_, 0)}, "no row"},
		{"two marks", {mark(table_, 0, 1), mark(table_, 1, 2)},
		 "24000 cursor \"m\" has multiple FOR UPDATE/SHARE references to table \"vq_class\""},
		{"only another table", {mark(other_, 0, 1)},
		 "24000 cursor \"m\" does not have a FOR UPDATE/SHARE reference to table \"vq_class\""},
		{"a reference mark does not lock", {mark(table_, 4, 1), mark(nullptr, 5)},
		 "24000 cursor \"m\" does not have a FOR UPDATE/SHARE reference to table \"vq_class\""},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		// The marks hang on the executor state shared by the cases, so the list starts empty each
		// time; a leftover mark on the table would turn a single reference into several.
		estate_->row_marks = NIL;
		for (ExecRowMark *m : c.marks)
			estate_->row_marks = lappend(estate_->row_marks, m);

		/* The scan is not consulted when there are row marks. */
		Portal		portal = cursor("m", scan_of(T_SeqScanState, table_, 99, 99));

		EXPECT_EQ(answer(named("m")), c.answer);
		PortalDrop(portal, false);
	}
	estate_->row_marks = NIL;
}

TEST_F(CurrentOfTest, TheCursorMustExistAndRunOneSelectOfThisTransaction)
{
	EXPECT_EQ(answer(named("nope")), "34000 cursor \"nope\" does not exist");

	Portal		portal = cursor("p", scan_of(T_SeqScanState, table_, 1, 1));

	portal->strategy = STRATEGY_MULTIPLE;
	EXPECT_EQ(answer(named("p")), "24000 cursor \"p\" is not a SELECT query");
	// The strategy is put back before the next step, so that each refusal has one cause. A held
	// cursor is then tried in both forms: a description without an executor state, and no
	// description.
	portal->strategy = STRATEGY_SINGLE_SELECT;
	portal->query_desc->executor_state = nullptr;
	EXPECT_EQ(answer(named("p")), "24000 cursor \"p\" is held from a previous transaction");
	portal->query_desc = nullptr;
	EXPECT_EQ(answer(named("p")), "24000 cursor \"p\" is held from a previous transaction");
	PortalDrop(portal, false);

	/* The table must exist. */
	ItemPointerData tid;
	// Cursor "p" has been dropped by now, so the expected message also shows that the table is
	// looked up before the cursor.
	CaughtError err = catch_error([&] { execCurrentOf(named("p"), econtext_, 4000000000u, &tid); });

	EXPECT_EQ(err.message, "cache lookup failed for relation 4000000000");
}

/* Supplies parameter 1 as the cursor's name when asked. */
void
fetch_cursor_name(ParamList *params, int paramid)
{
	// Parameter ids count from one and the array from zero. is_null is not written here, so the
	// case must already have stored false.
	params->params[paramid - 1].type = type_oid::refcursor;
	params->params[paramid - 1].value = PointerGetDatum(cstring_to_text("q"));
}

TEST_F(CurrentOfTest, ACursorNamedByAParameterNeedsARefcursorValue)
{
	Portal		portal = cursor("q", scan_of(T_SeqScanState, table_, 2, 3));
	// The list ends in an array, sized here for two entries; parameter 3 is therefore past the
	// end.
	ParamList  *params = static_cast<ParamList *>(palloc0(offsetof(ParamList, params) + 2 * sizeof(ParamListEntry)));

	params->param_count = 2;

	struct Case
	{
		const char *what;
		int32		param;
		Oid			type;
		bool		is_null;
		bool		hook;
		std::string answer;
	};
	// A type of InvalidOid marks an entry as not supplied, which is what lets the hook fill it in.
	// A null name gets the same error as a missing one, and text is refused although the value is
	// built the same way.
	const Case	cases[] = {
		{"refcursor", 1, type_oid::refcursor, false, false, "found (2,3)"},
		{"fetched by the hook", 1, InvalidOid, false, true, "found (2,3)"},
		{"text", 1, type_oid::text, false, false,
		 "42804 type of parameter 1 (text) does not match that when preparing the plan (refcursor)"},
		{"null", 1, type_oid::refcursor, true, false, "42704 no value found for parameter 1"},
		{"not supplied", 1, InvalidOid, false, false, "42704 no value found for parameter 1"},
		{"past the list", 3, type_oid::refcursor, false, false, "42704 no value found for parameter 3"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		CurrentOfExpr *expr = makeNode(CurrentOfExpr);

		expr->cursor_param = c.param;
		params->params[0].type = c.type;
		params->params[0].is_null = c.is_null;
		params->params[0].value = PointerGetDatum(cstring_to_text("q"));
		params->fetch_hook = c.hook ? fetch_cursor_name : nullptr;
		econtext_->external_params = params;
		EXPECT_EQ(answer(expr), c.answer);
	}

	// With no list to search, the parameter must be reported like one that was not supplied.
	econtext_->external_params = nullptr;

	CurrentOfExpr *expr = makeNode(CurrentOfExpr);

	expr->cursor_param = 1;
	EXPECT_EQ(answer(expr), "42704 no value found for parameter 1") << "no parameter list at all";
	PortalDrop(portal, false);
}

}								/* namespace */
