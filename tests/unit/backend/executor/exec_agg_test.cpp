/*
 * exec_agg_test.cpp
 *	  The aggregation node on plans built here: sum(x) named in the target
 *	  list and in HAVING runs one transition per input row; a hashed node
 *	  rescanned with unchanged parameters returns its groups again without
 *	  reading its child, and rereads it when the parameters changed; the
 *	  plain node's one row over empty input; the call context that
 *	  transition functions see; the ceiling on the hash table.
 */
#include "exec_plan_fixture.h"

#include <string>
#include <vector>

#include "executor/aggcontext.h"
#include "executor/nodeAgg.h"
#include "executor/vq_hash_ceiling.h"
#include "nodes/bitmapset.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"

namespace
{

/* What the counting wrapper of a transition function saw. */
struct TransitionCalls
{
	VqFunction	real = nullptr;
	int			calls = 0;
	int			context_kind = -1;
	MemoryContext context_memory = nullptr;
};

TransitionCalls transition_calls;

/* Counts the call, records what the aggregate's call context tells, and runs the real transition. */
Datum
counting_transition(FunctionCallFrame *fcinfo)
{
	transition_calls.calls++;
	transition_calls.context_kind = AggCheckCallContext(fcinfo, &transition_calls.context_memory);
	return transition_calls.real(fcinfo);
}

class ExecAggTest : public ExecPlanTest
{
protected:
	void SetUp() override
	{
		ExecPlanTest::SetUp();
		transition_calls = TransitionCalls{};
	}

	/* sum(int4) over outer column 1. */
	static Aggref *sum_of_column1()
	{
		Aggref	   *agg = makeNode(Aggref);

		agg->aggfnoid = fn_oid::aggregate_dummy_2108;
		agg->aggtype = type_oid::int8;
		agg->args = lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(outer_column(1)), 1, nullptr, false));
		agg->location = -1;
		return agg;
	}

	/* sum(x) > 0 */
	static OpExpr *sum_positive()
	{
		OpExpr	   *op = makeNode(OpExpr);

		op->opfuncid = fn_oid::int84gt;
		op->opresulttype = type_oid::bool_;
		op->args = lappend(lappend(NIL, sum_of_column1()), int4_const(0));
		op->location = -1;
		return op;
	}

	/*
	 * SELECT [c2,] sum(c1) ... [GROUP BY c2] HAVING sum(c1) > 0 over the
	 * input; grouped plans group on column 2.
	 */
	static Agg *sum_plan(AggStrategy strategy, Plan *input)
	{
		Agg		   *plan = makeNode(Agg);
		std::vector<Expr *> tlist;

		plan->aggstrategy = strategy;
		if (strategy != AGG_PLAIN)
		{
			plan->numCols = 1;
			plan->grpColIdx = palloc_array<int16>(1);
			plan->grpColIdx[0] = 2;
			plan->grpOperators = palloc_array<Oid>(1);
			plan->grpOperators[0] = kInt4EqOp;
			plan->numGroups = 2;
			tlist.push_back(reinterpret_cast<Expr *>(outer_column(2)));
		}
		tlist.push_back(reinterpret_cast<Expr *>(sum_of_column1()));
		plan->targetlist = target_list(tlist);
		plan->qual = lappend(NIL, sum_positive());
		plan->lefttree = input;
		return plan;
	}

	/* The node with its one transition function counted. */
	AggExec *start(Agg *plan)
	{
		auto	   *state = reinterpret_cast<AggExec *>(ExecInitNode(plan, estate_, 0));

		EXPECT_EQ(state->numaggs, 1);
		transition_calls.real = state->peragg[0].transfn.fn_addr;
		state->peragg[0].transfn.fn_addr = counting_transition;
		return state;
	}

	/* "key:sum" of each row (the key only for grouped rows), sorted. */
	static std::vector<std::string> groups(PlanState *state)
	{
		std::vector<std::string> out;

		for (;;)
		{
			TupleTableSlot *slot = ExecProcNode(state);

			if (slot == nullptr || slot->is_empty)
				break;
			slot_getallattrs(slot);

			const int	last = slot->descriptor->natts - 1;
			std::string row = last > 0 ? std::to_string(DatumGetInt32(slot->values[0])) + ":" : "";

			row += slot->nulls[last] ? "null" : std::to_string(DatumGetInt64(slot->values[last]));
			out.push_back(row);
		}
		return sorted(out);
	}
};

}								/* namespace */

TEST_F(ExecAggTest, EqualCallsRunOneTransitionPerRow)
{
	const struct
	{
		AggStrategy strategy;
		std::vector<std::string> rows;
	}			cases[] = {
		{AGG_PLAIN, {"15"}},
		{AGG_SORTED, {"0:6", "1:9"}},
		{AGG_HASHED, {"0:6", "1:9"}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(static_cast<int>(c.strategy));
		transition_calls = TransitionCalls{};
		/* sorted on the grouping column: 1, 3, 5 in group 1; 2, 4 in group 0 */
		AggExec    *state = start(sum_plan(c.strategy, values_scan({{2, 0}, {4, 0}, {1, 1}, {3, 1}, {5, 1}}, 2)));

		EXPECT_EQ(groups(state), c.rows);
		EXPECT_EQ(transition_calls.calls, 5);
		EXPECT_EQ(transition_calls.context_kind, AGG_CONTEXT_AGGREGATE);
		EXPECT_EQ(transition_calls.context_memory, state->aggcontext);
		ExecEndNode(state);
	}
}

TEST_F(ExecAggTest, HashedRescanKeepsItsTableUnlessParametersChanged)
{
	AggExec    *state = start(sum_plan(AGG_HASHED, values_scan({{1, 1}, {2, 2}, {3, 1}, {4, 2}}, 2)));
	const std::vector<std::string> expected = {"1:4", "2:6"};

	EXPECT_EQ(groups(state), expected);
	EXPECT_EQ(transition_calls.calls, 4);

	/* unchanged parameters: the same groups, no row read again */
	ExecReScan(state);
	EXPECT_EQ(groups(state), expected);
	EXPECT_EQ(transition_calls.calls, 4);

	/* a rescan in the middle of the groups starts them over */
	ExecReScan(state);
	EXPECT_EQ(drain(state, 1).size(), 1u);
	ExecReScan(state);
	EXPECT_EQ(groups(state), expected);
	EXPECT_EQ(transition_calls.calls, 4);

	/* changed parameters below: the table is built anew from the child's rows */
	state->outer_child->changed_params = bms_make_singleton(0);
	ExecReScan(state);
	EXPECT_EQ(groups(state), expected);
	EXPECT_EQ(transition_calls.calls, 8);
	ExecEndNode(state);
}

TEST_F(ExecAggTest, EmptyInput)
{
	/* plain: one row from the initial state (sum of nothing is null, which fails HAVING) */
	Agg		   *plain = sum_plan(AGG_PLAIN, empty_scan());

	plain->qual = NIL;

	AggExec    *state = start(plain);

	EXPECT_EQ(groups(state), (std::vector<std::string>{"null"}));
	ExecReScan(state);
	EXPECT_EQ(groups(state), (std::vector<std::string>{"null"}));
	EXPECT_EQ(transition_calls.calls, 0);
	ExecEndNode(state);

	/* grouped: no group at all */
	for (AggStrategy strategy : {AGG_SORTED, AGG_HASHED})
	{
		Result	   *empty = empty_scan();

		empty->targetlist = target_list({reinterpret_cast<Expr *>(int4_const(0)),
										 reinterpret_cast<Expr *>(int4_const(0))});
		state = start(sum_plan(strategy, empty));
		EXPECT_EQ(groups(state), std::vector<std::string>{});
		ExecEndNode(state);
	}
}

TEST_F(ExecAggTest, CallContextOutsideAnAggregate)
{
	FunctionCallFrame fcinfo;
	MemoryContext memory = CurrentMemoryContext;

	InitFunctionCallFrame(&fcinfo, nullptr, 0, InvalidOid, nullptr, nullptr);
	EXPECT_EQ(AggCheckCallContext(&fcinfo, &memory), 0);
	EXPECT_EQ(memory, nullptr);
	EXPECT_EQ(AggCheckCallContext(&fcinfo, nullptr), 0);
}

TEST_F(ExecAggTest, HashTableCeiling)
{
	const Size	saved = vq_hash_table_ceiling_bytes;
	VqRows		input;

	vq_hash_table_ceiling_bytes = 1024 * 1024;

	for (int i = 0; i < 100000; i++)
		input.push_back({1, i});

	PlanState  *state = ExecInitNode(sum_plan(AGG_HASHED, values_scan(input, 2)), estate_, 0);
	CaughtError e = catch_error([&] { groups(state); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_OUT_OF_MEMORY);
	EXPECT_EQ(e.message, "out of memory");
	EXPECT_EQ(e.detail, "Hash table of the Agg node exceeded 1024 kB.");
	ExecEndNode(state);

	/* without the low ceiling the same groups are all made */
	vq_hash_table_ceiling_bytes = 0;
	state = ExecInitNode(sum_plan(AGG_HASHED, values_scan(input, 2)), estate_, 0);
	EXPECT_EQ(groups(state).size(), 100000u);
	ExecEndNode(state);
	vq_hash_table_ceiling_bytes = saved;
}
