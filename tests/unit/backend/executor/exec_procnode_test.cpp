/*
 * exec_procnode_test.cpp
 *	  Plan-node dispatch: what building, fetching, ending, rescanning,
 *	  marking and restoring do for every plan and state tag; a node whose
 *	  parameters changed rescans before its next row; mark and restore of
 *	  the Result node with and without a child; what the planner is told
 *	  of every plan kind.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"

#include <functional>
#include <string>

#include "catalog/vq_core_catalogs.h"
#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/nodeResult.h"
#include "executor/nodeValuesscan.h"
#include "executor/plancaps.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "nodes/bitmapset.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "utils/errcodes.h"

namespace
{

/* A plan node of any kind, large enough for the fields of every kind. */
Plan *
plan_of(NodeTag tag)
{
	return reinterpret_cast<Plan *>(newNode(sizeof(ModifyTable) + sizeof(IndexScan) + sizeof(ValuesScan), tag));
}

/* A state record of any kind, zeroed, large enough for every kind. */
PlanState *
state_of(NodeTag tag)
{
	PlanState  *state = static_cast<PlanState *>(palloc0(sizeof(ValuesScanExec) + 256));

	state->type = tag;
	return state;
}

std::string
unrecognized(NodeTag tag)
{
	return "unrecognized node type: " + std::to_string(static_cast<int>(tag));
}

/* The error an operation raises: its message and SQLSTATE, or "" when it raises none. */
struct Outcome
{
	std::string message;
	int			sqlerrcode = 0;
};

Outcome
outcome_of(const std::function<void()> &operation)
{
	CaughtError e = catch_error(operation);

	return e.raised ? Outcome{e.message, e.sqlerrcode} : Outcome{};
}

void
expect_outcome(const Outcome &got, const std::string &message, int sqlerrcode, const std::string &what)
{
	EXPECT_EQ(got.message, message) << what;
	if (!message.empty())
	{
		EXPECT_EQ(got.sqlerrcode, sqlerrcode) << what;
	}
}

/* A range table of one VALUES entry without column names. */
List *
values_range_table()
{
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_VALUES;
	rte->eref = makeAlias("*VALUES*", NIL);
	return lappend(NIL, rte);
}

/* A VALUES scan of rows rows without columns, scanning range-table entry 1. */
ValuesScan *
empty_rows(int rows)
{
	ValuesScan *scan = makeNode(ValuesScan);

	scan->scanrelid = 1;
	for (int i = 0; i < rows; i++)
		scan->values_lists = lappend(scan->values_lists, NIL);
	return scan;
}

class ExecProcNodeTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		estate_ = CreateExecutorState();
		estate_->range_table = values_range_table();
	}
	void TearDown() override { FreeExecutorState(estate_); }

	ExecutorState *estate_ = nullptr;
};

}								/* namespace */

TEST_F(ExecProcNodeTest, NullPlansAndStates)
{
	EXPECT_EQ(ExecInitNode(nullptr, estate_, 0), nullptr);
	EXPECT_FALSE(catch_error([] { ExecEndNode(nullptr); }).raised);
}

TEST_F(ExecProcNodeTest, BuildingEveryPlanTag)
{
	/* the abstract heads and the plan-time records are no plan nodes */
	for (NodeTag tag : {T_Plan, T_Scan, T_Join, static_cast<NodeTag>(135)})
		expect_outcome(outcome_of([&] { ExecInitNode(plan_of(tag), estate_, 0); }), unrecognized(tag),
					   ERRCODE_INTERNAL_ERROR, unrecognized(tag));

	PlanState  *values = ExecInitNode(empty_rows(1), estate_, 0);

	ASSERT_NE(values, nullptr);
	EXPECT_EQ(nodeTag(values), T_ValuesScanState);

	PlanState  *result = ExecInitNode(plan_of(T_Result), estate_, 0);

	ASSERT_NE(result, nullptr);
	EXPECT_EQ(nodeTag(result), T_ResultState);
	EXPECT_EQ(result->outer_child, nullptr);
	EXPECT_EQ(result->instrument, nullptr);
}

TEST_F(ExecProcNodeTest, HeadStatesAreNoKind)
{
	/* the heads of the scan and join states are no state of a kind */
	for (NodeTag tag : {T_PlanState, T_ScanState, T_JoinState})
	{
		expect_outcome(outcome_of([&] { ExecProcNode(state_of(tag)); }), unrecognized(tag), ERRCODE_INTERNAL_ERROR,
					   unrecognized(tag));
		expect_outcome(outcome_of([&] { ExecEndNode(state_of(tag)); }), unrecognized(tag), ERRCODE_INTERNAL_ERROR,
					   unrecognized(tag));
		expect_outcome(outcome_of([&] { ExecReScan(state_of(tag)); }), unrecognized(tag), ERRCODE_INTERNAL_ERROR,
					   unrecognized(tag));
	}
}

TEST_F(ExecProcNodeTest, ChangedParametersRescanBeforeTheNextRow)
{
	ValuesScan *plan = empty_rows(3);

	plan->allParam = bms_make_singleton(2);

	ValuesScanExec *scan = reinterpret_cast<ValuesScanExec *>(ExecInitNode(plan, estate_, 0));

	for (int i = 0; i < 2; i++)
	{
		TupleTableSlot *slot = ExecProcNode(scan);

		ASSERT_TRUE(slot != nullptr && !slot->is_empty);
	}
	EXPECT_EQ(scan->current_index, 1);

	/* a parameter the plan does not read changes nothing */
	Bitmapset  *other = bms_make_singleton(5);

	UpdateChangedParamSet(scan, other);
	EXPECT_EQ(scan->changed_params, nullptr);

	Bitmapset  *changed = bms_add_member(bms_make_singleton(2), 5);

	UpdateChangedParamSet(scan, changed);
	ASSERT_TRUE(bms_equal(scan->changed_params, bms_make_singleton(2)));

	TupleTableSlot *slot = ExecProcNode(scan);

	/* the first row again, and nothing left to rescan */
	ASSERT_TRUE(slot != nullptr && !slot->is_empty);
	EXPECT_EQ(scan->current_index, 0);
	EXPECT_EQ(scan->changed_params, nullptr);
	ExecEndNode(scan);
}

TEST_F(ExecProcNodeTest, ResultMarksThroughItsChild)
{
	ResultExec *alone = reinterpret_cast<ResultExec *>(ExecInitNode(plan_of(T_Result), estate_, 0));

	/* without a child a mark is ignored and a restore refused */
	EXPECT_FALSE(catch_error([&] { ExecMarkPos(alone); }).raised);
	expect_outcome(outcome_of([&] { ExecRestrPos(alone); }), "Result nodes do not support mark/restore",
				   ERRCODE_INTERNAL_ERROR, "result without child");

	Result	   *plan = reinterpret_cast<Result *>(plan_of(T_Result));

	plan->lefttree = empty_rows(4);

	ResultExec *over = reinterpret_cast<ResultExec *>(ExecInitNode(plan, estate_, 0));
	ValuesScanExec *child = reinterpret_cast<ValuesScanExec *>(over->outer_child);

	ASSERT_NE(child, nullptr);
	ExecProcNode(child);
	ExecProcNode(child);
	ExecMarkPos(over);
	EXPECT_EQ(child->marked_index, 1);
	ExecProcNode(child);
	ExecRestrPos(over);
	EXPECT_EQ(child->current_index, 1);
}

namespace
{

class ExecPlanCapabilitiesTest : public VqClusterSessionTest
{
};

}								/* namespace */

TEST_F(ExecPlanCapabilitiesTest, AnswersForEveryPlanTag)
{
	begin();

	/* B: backward scan of the kind over an input that supports it and a target list without sets */
	const struct
	{
		NodeTag		tag;
		bool		backward;
		bool		mark_restore;
		bool		materializes;
	}			cases[] = {
		{T_Result, true, false, false},
		{T_ModifyTable, false, false, false},
		{T_Append, true, false, false},
		{T_MergeAppend, false, false, false},
		{T_RecursiveUnion, false, false, false},
		{T_BitmapAnd, false, false, false},
		{T_BitmapOr, false, false, false},
		{T_SeqScan, true, true, false},
		{T_IndexScan, true, true, false},
		{T_IndexOnlyScan, true, true, false},
		{T_BitmapIndexScan, false, false, false},
		{T_BitmapHeapScan, false, false, false},
		{T_TidScan, true, true, false},
		{T_SubqueryScan, true, false, false},
		{T_FunctionScan, true, false, true},
		{T_ValuesScan, true, true, false},
		{T_CteScan, true, false, true},
		{T_WorkTableScan, false, false, true},
		{T_ForeignScan, false, false, false},
		{T_NestLoop, false, false, false},
		{T_MergeJoin, false, false, false},
		{T_HashJoin, false, false, false},
		{T_Material, true, true, true},
		{T_Sort, true, true, true},
		{T_Group, false, false, false},
		{T_Agg, false, false, false},
		{T_WindowAgg, false, false, false},
		{T_Unique, false, false, false},
		{T_Hash, false, false, false},
		{T_SetOp, false, false, false},
		{T_LockRows, true, false, false},
		{T_Limit, true, false, false},
	};

	for (const auto &c : cases)
	{
		Plan	   *plan = plan_of(c.tag);

		/* every input the kinds look at is a Material, which runs backward */
		plan->lefttree = plan_of(T_Material);
		if (c.tag == T_Append)
			reinterpret_cast<Append *>(plan)->appendplans = lappend(NIL, plan_of(T_Material));
		if (c.tag == T_SubqueryScan)
			reinterpret_cast<SubqueryScan *>(plan)->subplan = plan_of(T_Material);
		if (c.tag == T_IndexScan)
			reinterpret_cast<IndexScan *>(plan)->indexid = vq_catalog_indexes[0].indexrelid;
		if (c.tag == T_IndexOnlyScan)
			reinterpret_cast<IndexOnlyScan *>(plan)->indexid = vq_catalog_indexes[0].indexrelid;

		EXPECT_EQ(ExecSupportsBackwardScan(plan), c.backward) << c.tag;
		EXPECT_EQ(ExecSupportsMarkRestore(c.tag), c.mark_restore) << c.tag;
		EXPECT_EQ(ExecMaterializesOutput(c.tag), c.materializes) << c.tag;
	}
	commit();
}
