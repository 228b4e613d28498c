/*
 * exec_nodes_test.cpp
 *	  The Result node and the VALUES scan on plans built here: VALUES rows
 *	  forward, backward, after a mark and a restore and after a rescan; a
 *	  Result without child computing its row once, one with a false
 *	  one-time condition returning nothing and never reading its child, and
 *	  one projecting the rows of its child; the row counts of an
 *	  instrumented node per loop; changed parameters handed to the child
 *	  at a rescan; a VALUES scan making no states for the columns its
 *	  projection copies, and its own expression context and row type
 *	  only where its plan needs them.
 */
#include "vq_test_cluster.h"
#include "vq_test.h"

#include <string>
#include <vector>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/instrument.h"
#include "executor/nodeResult.h"
#include "executor/nodeValuesscan.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "nodes/bitmapset.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "optimizer/plan_references.h"
#include "utils/builtins.h"

namespace
{

Const *
int_const(int32 v)
{
	return makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(v), false, true);
}

Const *
text_const(const char *s)
{
	return makeConst(type_oid::text, -1, collation_oid::default_, -1, PointerGetDatum(cstring_to_text(s)), false,
					 false);
}

/* VALUES (1, 'a'), (2, 'b'), (3, 'c') read by range-table entry 1, its target list the two columns. */
ValuesScan *
three_rows()
{
	ValuesScan *scan = makeNode(ValuesScan);
	const char *texts[] = {"a", "b", "c"};

	scan->scanrelid = 1;
	for (int i = 0; i < 3; i++)
		scan->values_lists = lappend(scan->values_lists,
									 lappend(lappend(NIL, int_const(i + 1)), text_const(texts[i])));
	scan->targetlist = lappend(lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(makeVar(1, 1, type_oid::int4, -1,
																							   InvalidOid, 0)),
														   1, pstrdup("column1"), false)),
							   makeTargetEntry(reinterpret_cast<Expr *>(makeVar(1, 2, type_oid::text, -1,
																				collation_oid::default_, 0)),
											   2, pstrdup("column2"), false));
	return scan;
}

/* The row of the slot as "1|a", or "end" for no row. */
std::string
row_text(TupleTableSlot *slot)
{
	if (slot == nullptr || slot->is_empty)
		return "end";

	std::string out;

	for (int i = 1; i <= slot->descriptor->natts; i++)
	{
		bool		isnull;
		Datum		d = slot_getattr(slot, i, &isnull);

		if (i > 1)
			out += "|";
		if (isnull)
			out += "NULL";
		else if (slot->descriptor->attrs[i - 1]->atttypid == type_oid::int4)
			out += std::to_string(DatumGetInt32(d));
		else
			out += text_to_cstring(reinterpret_cast<const text *>(DatumGetPointer(d)));
	}
	return out;
}

class ExecNodesTest : public VqCatalogContextTest
{
protected:
	void SetUp() override
	{
		VqCatalogContextTest::SetUp();
		estate_ = CreateExecutorState();

		RangeTblEntry *rte = makeNode(RangeTblEntry);

		rte->rtekind = RTE_VALUES;
		rte->eref = makeAlias("*VALUES*", lappend(lappend(NIL, makeString(pstrdup("column1"))),
												  makeString(pstrdup("column2"))));
		estate_->range_table = lappend(NIL, rte);
	}
	void TearDown() override
	{
		FreeExecutorState(estate_);
		VqCatalogContextTest::TearDown();
	}

	ExecutorState *estate_ = nullptr;
};

}								/* namespace */

TEST_F(ExecNodesTest, ValuesForwardBackwardMarkAndRestore)
{
	PlanState  *scan = ExecInitNode(three_rows(), estate_, XFLAG_BACKWARD | XFLAG_MARK);

	ASSERT_NE(scan, nullptr);
	EXPECT_STREQ(ExecGetResultType(scan)->attrs[1]->attname, "column2");

	/* one step of the case: 'f' fetch forward, 'b' fetch backward, 'm' mark, 'r' restore, 's' rescan */
	const struct
	{
		const char *name;
		std::string steps;
		std::vector<std::string> rows;	/* one per fetch */
	}			cases[] = {
		{"forward to the end", "ffff", {"1|a", "2|b", "3|c", "end"}},
		{"past the end stays there", "fffff", {"1|a", "2|b", "3|c", "end", "end"}},
		{"backward after the end", "ffffbbbb", {"1|a", "2|b", "3|c", "end", "3|c", "2|b", "1|a", "end"}},
		{"forward again after the start", "ffbbbf", {"1|a", "2|b", "1|a", "end", "end", "1|a"}},
		{"restore goes back to the mark", "ffmffrf", {"1|a", "2|b", "3|c", "end", "3|c"}},
		{"mark before the first row", "mffrf", {"1|a", "2|b", "1|a"}},
		{"rescan starts again", "ffsf", {"1|a", "2|b", "1|a"}},
	};

	for (const auto &c : cases)
	{
		std::vector<std::string> rows;

		ExecReScan(scan);
		for (char step : c.steps)
		{
			switch (step)
			{
				case 'f':
				case 'b':
					estate_->direction = step == 'f' ? ForwardScanDirection : BackwardScanDirection;
					rows.push_back(row_text(ExecProcNode(scan)));
					break;
				case 'm':
					ExecMarkPos(scan);
					break;
				case 'r':
					ExecRestrPos(scan);
					break;
				case 's':
					ExecReScan(scan);
					break;
			}
		}
		EXPECT_EQ(rows, c.rows) << c.name;
	}
	estate_->direction = ForwardScanDirection;
	ExecEndNode(scan);
}
namespace
{

Const *
bool_const(bool b)
{
	return makeConst(type_oid::bool_, -1, InvalidOid, 1, BoolGetDatum(b), false, true);
}

}								/* namespace */

/* The scan makes states only for the target-list entries a projection evaluates; column copies and constants get none. */
TEST_F(ExecNodesTest, ValuesScanMakesNoStatesForCopiedColumns)
{
	const struct
	{
		const char *name;
		std::vector<int> columns;	/* per entry: the column it reads, or 0 for the constant 7 */
		int			states;			/* target-list states made */
		bool		projects;
		std::string first_row;
	}			cases[] = {
		{"the row as it is", {1, 2}, 0, false, "1|a"},
		{"columns swapped", {2, 1}, 0, true, "a|1"},
		{"a constant besides a column", {0, 2}, 0, true, "7|a"},
	};

	for (const auto &c : cases)
	{
		ValuesScan *plan = three_rows();

		plan->targetlist = NIL;
		for (size_t i = 0; i < c.columns.size(); i++)
		{
			const int	column = c.columns[i];
			Expr	   *expr = column == 0 ? reinterpret_cast<Expr *>(int_const(7))
				: reinterpret_cast<Expr *>(makeVar(1, static_cast<int16>(column),
												   column == 1 ? type_oid::int4 : type_oid::text, -1,
												   column == 1 ? InvalidOid : collation_oid::default_, 0));

			plan->targetlist = lappend(plan->targetlist,
									   makeTargetEntry(expr, static_cast<int16>(i + 1), pstrdup("x"), false));
		}

		PlanState  *scan = ExecInitNode(plan, estate_, 0);

		EXPECT_EQ(list_length(scan->target_states), c.states) << c.name;
		EXPECT_EQ(scan->projection != nullptr, c.projects) << c.name;
		EXPECT_EQ(row_text(ExecProcNode(scan)), c.first_row) << c.name;
		ExecReScan(scan);
		EXPECT_EQ(row_text(ExecProcNode(scan)), c.first_row) << c.name;
		ExecEndNode(scan);
	}
}

/*
 * The scan makes its own expression context only for a condition or a
 * projection, and its scan slot shares the result type's descriptor only
 * when the row type would equal it (otherwise a row type of its own).
 */
TEST_F(ExecNodesTest, ValuesScanContextAndRowTypeOnlyWhenNeeded)
{
	const struct
	{
		const char *name;
		std::vector<int> columns;	/* the column each target entry reads */
		bool		false_condition;
		bool		entry_collation_c;	/* the entry resolves column 2 to collation C */
		bool		context;		/* the node makes its own expression context */
		bool		shares_result_type;
		std::string first_row;
	}			cases[] = {
		{"the row as it is", {1, 2}, false, false, false, true, "1|a"},
		{"a condition", {1, 2}, true, false, true, true, "end"},
		{"columns swapped", {2, 1}, false, false, true, false, "a|1"},
		{"the entry's collation differs from the column's", {1, 2}, false, true, false, false, "1|a"},
	};
	RangeTblEntry *rte = static_cast<RangeTblEntry *>(lfirst(list_head(estate_->range_table)));

	for (const auto &c : cases)
	{
		ValuesScan *plan = three_rows();

		plan->targetlist = NIL;
		for (size_t i = 0; i < c.columns.size(); i++)
		{
			const int	column = c.columns[i];
			Expr	   *expr = reinterpret_cast<Expr *>(makeVar(1, static_cast<int16>(column),
																column == 1 ? type_oid::int4 : type_oid::text, -1,
																column == 1 ? InvalidOid : collation_oid::default_,
																0));

			plan->targetlist = lappend(plan->targetlist,
									   makeTargetEntry(expr, static_cast<int16>(i + 1),
													   pstrdup(column == 1 ? "column1" : "column2"), false));
		}
		if (c.false_condition)
			plan->qual = lappend(NIL, bool_const(false));
		rte->values_collations = c.entry_collation_c
			? lappend_oid(lappend_oid(NIL, InvalidOid), collation_oid::C) : NIL;

		PlanState  *scan = ExecInitNode(plan, estate_, 0);
		TupleDesc	scan_type = ExecGetScanType(static_cast<ScanState *>(scan));

		EXPECT_EQ(scan->expr_context != nullptr, c.context) << c.name;
		EXPECT_EQ(scan_type == ExecGetResultType(scan), c.shares_result_type) << c.name;
		EXPECT_EQ(scan_type->attrs[0]->atttypid, type_oid::int4) << c.name;
		EXPECT_EQ(scan_type->attrs[1]->attcollation,
				  c.entry_collation_c ? collation_oid::C : collation_oid::default_) << c.name;
		EXPECT_EQ(row_text(ExecProcNode(scan)), c.first_row) << c.name;
		ExecReScan(scan);
		EXPECT_EQ(row_text(ExecProcNode(scan)), c.first_row) << c.name;
		ExecEndNode(scan);
	}
	rte->values_collations = NIL;
}

TEST_F(ExecNodesTest, ResultRowsAndOneTimeCondition)
{
	Var		   *outer_column = makeVar(OUTER_SIDE_VARNO, 1, type_oid::int4, -1, InvalidOid, 0);
	const struct
	{
		const char *name;
		bool		child;
		Const	   *condition;	/* resconstantqual, or null */
		bool		from_child; /* the target list reads the child's first column */
		std::vector<std::string> rows;
		int			child_position; /* the child's index afterwards */
	}			cases[] = {
		{"constant row once", false, nullptr, false, {"7", "end", "end"}, -1},
		{"true condition", false, bool_const(true), false, {"7", "end"}, -1},
		{"false condition", false, bool_const(false), false, {"end", "end"}, -1},
		/* a false condition never reads the child */
		{"false condition over a child", true, bool_const(false), true, {"end"}, -1},
		{"null condition counts as false", true,
		 makeConst(type_oid::bool_, -1, InvalidOid, 1, 0, true, true), true, {"end"}, -1},
		{"projection of the child", true, bool_const(true), true, {"1", "2", "3", "end"}, 3},
	};

	for (const auto &c : cases)
	{
		Result	   *plan = makeNode(Result);
		Expr	   *column = c.from_child ? reinterpret_cast<Expr *>(outer_column)
			: reinterpret_cast<Expr *>(int_const(7));

		plan->targetlist = lappend(NIL, makeTargetEntry(column, 1, pstrdup("x"), false));
		if (c.condition != nullptr)
			plan->resconstantqual = reinterpret_cast<Node *>(lappend(NIL, c.condition));
		if (c.child)
			plan->lefttree = three_rows();

		PlanState  *result = ExecInitNode(plan, estate_, 0);
		std::vector<std::string> rows;

		for (size_t i = 0; i < c.rows.size(); i++)
			rows.push_back(row_text(ExecProcNode(result)));
		EXPECT_EQ(rows, c.rows) << c.name;
		if (c.child)
		{
			EXPECT_EQ(reinterpret_cast<ValuesScanExec *>(result->outer_child)->current_index, c.child_position)
				<< c.name;
		}

		/* a rescan tests the condition and computes the rows again */
		ExecReScan(result);
		EXPECT_EQ(row_text(ExecProcNode(result)), c.rows[0]) << c.name;
		/* a row stored without evaluation makes no per-row memory; testing a condition does */
		EXPECT_EQ(result->expr_context->per_tuple_memory_made != nullptr, c.condition != nullptr) << c.name;
		ExecEndNode(result);
	}
}

TEST_F(ExecNodesTest, InstrumentedNodeCountsRowsPerLoop)
{
	estate_->instrument_options = VQ_INSTRUMENT_TIME;

	PlanState  *scan = ExecInitNode(three_rows(), estate_, 0);

	ASSERT_NE(scan->instrument, nullptr);

	/* a loop of three rows and the end, a rescan closing it, then a loop stopped after one row */
	for (int i = 0; i < 4; i++)
		ExecProcNode(scan);
	ExecReScan(scan);
	EXPECT_EQ(scan->instrument->loops, 1);
	EXPECT_EQ(scan->instrument->rows_total, 3);
	ExecProcNode(scan);
	ExecReScan(scan);
	EXPECT_EQ(scan->instrument->loops, 2);
	EXPECT_EQ(scan->instrument->rows_total, 4);
	ExecEndNode(scan);
	estate_->instrument_options = 0;
}

TEST_F(ExecNodesTest, RescanHandsChangedParametersToTheChild)
{
	Var		   *outer_column = makeVar(OUTER_SIDE_VARNO, 1, type_oid::int4, -1, InvalidOid, 0);
	const struct
	{
		const char *name;
		bool		child_reads_param;
		int			child_position_after_rescan;	/* -1: rescanned at once; else where it stood */
	}			cases[] = {
		{"child reads the parameter: restarts on its next fetch", true, 1},
		{"child does not: rescanned by the node", false, -1},
	};

	for (const auto &c : cases)
	{
		Result	   *plan = makeNode(Result);
		ValuesScan *child_plan = three_rows();

		plan->targetlist = lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(outer_column), 1, pstrdup("x"), false));
		plan->lefttree = child_plan;
		plan->allParam = bms_make_singleton(4);
		if (c.child_reads_param)
			child_plan->allParam = bms_make_singleton(4);

		PlanState  *result = ExecInitNode(plan, estate_, 0);
		ValuesScanExec *child = reinterpret_cast<ValuesScanExec *>(result->outer_child);

		EXPECT_EQ(row_text(ExecProcNode(result)), "1") << c.name;
		EXPECT_EQ(row_text(ExecProcNode(result)), "2") << c.name;

		UpdateChangedParamSet(result, bms_make_singleton(4));
		ExecReScan(result);
		EXPECT_EQ(result->changed_params, nullptr) << c.name;
		EXPECT_EQ(child->changed_params != nullptr, c.child_reads_param) << c.name;
		EXPECT_EQ(child->current_index, c.child_position_after_rescan) << c.name;

		/* either way the next row is the first one again */
		EXPECT_EQ(row_text(ExecProcNode(result)), "1") << c.name;
		EXPECT_EQ(child->changed_params, nullptr) << c.name;
		ExecEndNode(result);
	}
}
