/*
 * exec_subplan_test.cpp
 *	  Sub-selects and initialisation plans on plans built here: EXISTS,
 *	  ANY and ALL with SQL's null answers, plain and hashed; row
 *	  comparisons; scalar and ARRAY sub-selects; correlated sub-selects
 *	  rerun with new values; initialisation plans run once, never when
 *	  their value is not read, and again after a parameter they depend on
 *	  changed; the choice between a hashed and a plain form; the ceiling
 *	  of a hashed sub-select's table.
 */
#include "exec_plan_fixture.h"

#include <optional>
#include <string>
#include <vector>

#include "executor/execExpr.h"
#include "executor/nodeSubplan.h"
#include "executor/nodeValuesscan.h"
#include "executor/planstate_setup.h"
#include "executor/vq_hash_ceiling.h"
#include "nodes/bitmapset.h"
#include "utils/array.h"
#include "utils/errcodes.h"

namespace
{

/* What one evaluation gives: a value, or nothing for null. */
using Answer = std::optional<int64>;

class ExecSubPlanTest : public ExecPlanTest
{
protected:
	void SetUp() override
	{
		ExecPlanTest::SetUp();
		if (HasFatalFailure())
			return;
		estate_->internal_params = palloc0_array<ParamExecValue>(8);
	}

	static Param *param(int32 id)
	{
		Param	   *p = makeNode(Param);

		p->paramkind = PARAM_EXEC;
		p->paramid = id;
		p->paramtype = type_oid::int4;
		p->paramtypmod = -1;
		p->location = -1;
		return p;
	}

	static Expr *expr(Node *n) { return reinterpret_cast<Expr *>(n); }

	/* A sub-select of the rows, its state added to the executor state's subplan states. */
	SubPlan *subplan(SubLinkType kind, const VqRows &rows, int ncols, Node *testexpr, bool hashed = false)
	{
		Plan	   *plan = rows.empty() ? static_cast<Plan *>(empty_scan()) : values_scan(rows, ncols);

		estate_->subplan_states = lappend(estate_->subplan_states, ExecInitNode(plan, estate_, 0));

		SubPlan    *sp = makeNode(SubPlan);

		sp->subLinkType = kind;
		sp->testexpr = testexpr;
		sp->plan_id = list_length(estate_->subplan_states);
		sp->firstColType = type_oid::int4;
		sp->firstColTypmod = -1;
		sp->useHashTable = hashed;
		if (kind == ANY_SUBLINK || kind == ALL_SUBLINK || kind == ROWCOMPARE_SUBLINK)
		{
			for (int i = 0; i < ncols; i++)
				sp->paramIds = lappend_int(sp->paramIds, i);
		}
		return sp;
	}

	/* The sub-select's state of a built subplan. */
	static ValuesScanExec *subselect_scan(SubPlanExec *state)
	{
		return reinterpret_cast<ValuesScanExec *>(state->planstate);
	}

	/* A parent plan node for the expressions under test. */
	PlanState *parent()
	{
		if (parent_ == nullptr)
		{
			Result	   *plan = makeNode(Result);

			plan->targetlist = target_list({expr(reinterpret_cast<Node *>(int4_const(0)))});
			plan->plan_rows = 10;
			parent_ = ExecInitNode(plan, estate_, 0);
		}
		return parent_;
	}

	Answer evaluate(ExpressionState *state)
	{
		bool		is_null;
		Datum		value = ExecEvalExprSwitchContext(state, parent()->expr_context, &is_null, nullptr);

		if (is_null)
			return std::nullopt;
		return static_cast<int64>(DatumGetInt32(value));
	}

	/* c op Param(0), Param(1), ... over the columns. */
	static Node *comparison(Oid opno, Oid funcid, const std::vector<int64> &constants)
	{
		List	   *clauses = NIL;

		for (size_t i = 0; i < constants.size(); i++)
			clauses = lappend(clauses, int4_op(opno, funcid, expr(reinterpret_cast<Node *>(int4_const(constants[i]))),
											   expr(reinterpret_cast<Node *>(param(static_cast<int32>(i))))));
		if (list_length(clauses) == 1)
			return static_cast<Node *>(list_nth(clauses, 0));
		return reinterpret_cast<Node *>(makeBoolExpr(AND_EXPR, clauses, -1));
	}

	PlanState  *parent_ = nullptr;
};

const Answer kNull = std::nullopt;

}								/* namespace */

TEST_F(ExecSubPlanTest, AnyAllAndExistsWithNulls)
{
	const VqRows one_two_null = {{1}, {2}, {kNullColumn}};
	const struct
	{
		const char *name;
		SubLinkType kind;
		Oid			op;
		Oid			func;
		int64		x;
		VqRows		rows;
		bool		unknown_eq_false;
		Answer		answer;
		bool		hashable;
	}			cases[] = {
		{"1 IN (1, 2, null)", ANY_SUBLINK, kInt4EqOp, fn_oid::int4eq, 1, one_two_null, false, 1, true},
		{"3 IN (1, 2, null)", ANY_SUBLINK, kInt4EqOp, fn_oid::int4eq, 3, one_two_null, false, kNull, true},
		{"null IN (1, 2, null)", ANY_SUBLINK, kInt4EqOp, fn_oid::int4eq, kNullColumn, one_two_null, false, kNull,
		 true},
		{"null IN (1, 2)", ANY_SUBLINK, kInt4EqOp, fn_oid::int4eq, kNullColumn, {{1}, {2}}, false, kNull, true},
		{"null IN (empty)", ANY_SUBLINK, kInt4EqOp, fn_oid::int4eq, kNullColumn, {}, false, 0, true},
		{"3 IN (empty)", ANY_SUBLINK, kInt4EqOp, fn_oid::int4eq, 3, {}, false, 0, true},
		/* IN directly in WHERE: a null answer counts as false, and rows with nulls are not kept */
		{"3 IN (1, 2, null), unknown as false", ANY_SUBLINK, kInt4EqOp, fn_oid::int4eq, 3, one_two_null, true, 0,
		 true},
		{"0 < ALL (1, 2, null)", ALL_SUBLINK, kInt4LtOp, fn_oid::int4lt, 0, one_two_null, false, kNull, false},
		{"5 < ALL (1, 2, null)", ALL_SUBLINK, kInt4LtOp, fn_oid::int4lt, 5, one_two_null, false, 0, false},
		{"0 < ALL (1, 2)", ALL_SUBLINK, kInt4LtOp, fn_oid::int4lt, 0, {{1}, {2}}, false, 1, false},
		{"5 < ALL (empty)", ALL_SUBLINK, kInt4LtOp, fn_oid::int4lt, 5, {}, false, 1, false},
	};

	for (const auto &c : cases)
	{
		for (bool hashed : {false, true})
		{
			if (hashed && !c.hashable)
				continue;

			SubPlan    *sp = subplan(c.kind, c.rows, 1, comparison(c.op, c.func, {c.x}), hashed);

			sp->unknownEqFalse = c.unknown_eq_false;

			ExpressionState *state = ExecInitExpr(expr(reinterpret_cast<Node *>(sp)), parent());
			/* a false answer reads as 0; with unknownEqFalse a plain subplan may still say null */
			Answer		expected = c.answer;

			if (!hashed && c.unknown_eq_false)
				expected = kNull;
			EXPECT_EQ(evaluate(state), expected) << c.name << (hashed ? " hashed" : " plain");
			/* a second evaluation gives the same answer (the hashed form reuses its tables) */
			EXPECT_EQ(evaluate(state), expected) << c.name << (hashed ? " hashed" : " plain") << " again";
			if (hashed)
			{
				SubPlanExec *s = reinterpret_cast<SubPlanExec *>(state);

				EXPECT_EQ(s->hash_nulls == nullptr, c.unknown_eq_false) << c.name;
			}
		}
	}

	/* EXISTS stops reading at the first row */
	SubPlan    *exists = subplan(EXISTS_SUBLINK, {{1}, {2}, {3}}, 1, nullptr);
	ExpressionState *state = ExecInitExpr(expr(reinterpret_cast<Node *>(exists)), parent());

	EXPECT_EQ(evaluate(state), 1);
	EXPECT_EQ(subselect_scan(reinterpret_cast<SubPlanExec *>(state))->current_index, 0);
	EXPECT_EQ(evaluate(ExecInitExpr(expr(reinterpret_cast<Node *>(subplan(EXISTS_SUBLINK, {}, 1, nullptr))),
									parent())), 0);
}

TEST_F(ExecSubPlanTest, RowComparisons)
{
	const struct
	{
		const char *name;
		SubLinkType kind;
		std::vector<int64> left;
		VqRows		rows;
		Answer		answer;
	}			cases[] = {
		/* (1, null) is not provably unequal to (1, 5) */
		{"(1, 5) = ANY ((1, null), (2, 3))", ANY_SUBLINK, {1, 5}, {{1, kNullColumn}, {2, 3}}, kNull},
		{"(2, 3) = ANY ((1, null), (2, 3))", ANY_SUBLINK, {2, 3}, {{1, kNullColumn}, {2, 3}}, 1},
		{"(4, 5) = ANY ((1, null), (2, 3))", ANY_SUBLINK, {4, 5}, {{1, kNullColumn}, {2, 3}}, 0},
		{"(1, null) = ANY ((1, 2))", ANY_SUBLINK, {1, kNullColumn}, {{1, 2}}, kNull},
		{"(3, null) = ANY ((1, 2))", ANY_SUBLINK, {3, kNullColumn}, {{1, 2}}, 0},
	};

	for (const auto &c : cases)
	{
		for (bool hashed : {false, true})
		{
			SubPlan    *sp = subplan(c.kind, c.rows, 2, comparison(kInt4EqOp, fn_oid::int4eq, c.left), hashed);
			ExpressionState *state = ExecInitExpr(expr(reinterpret_cast<Node *>(sp)), parent());

			EXPECT_EQ(evaluate(state), c.answer) << c.name << (hashed ? " hashed" : " plain");
		}
	}

	/* a row comparison with a sub-select of two rows */
	SubPlan    *sp = subplan(ROWCOMPARE_SUBLINK, {{1, 2}, {3, 4}}, 2, comparison(kInt4EqOp, fn_oid::int4eq, {1, 2}));
	ExpressionState *state = ExecInitExpr(expr(reinterpret_cast<Node *>(sp)), parent());
	CaughtError e = catch_error([&] { evaluate(state); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_CARDINALITY_VIOLATION);
}

TEST_F(ExecSubPlanTest, ScalarAndArraySubselects)
{
	const struct
	{
		const char *name;
		VqRows		rows;
		Answer		answer;
		bool		fails;
	}			cases[] = {
		{"one row", {{7}}, 7, false},
		{"no row", {}, kNull, false},
		{"a null row", {{kNullColumn}}, kNull, false},
		/* even though the first row would do */
		{"two rows", {{7}, {8}}, kNull, true},
	};

	for (const auto &c : cases)
	{
		ExpressionState *state = ExecInitExpr(expr(reinterpret_cast<Node *>(subplan(EXPR_SUBLINK, c.rows, 1, nullptr))),
											  parent());
		Answer		answer;
		CaughtError e = catch_error([&] { answer = evaluate(state); });

		EXPECT_EQ(e.raised, c.fails) << c.name;
		if (c.fails)
		{
			EXPECT_EQ(e.sqlerrcode, ERRCODE_CARDINALITY_VIOLATION) << c.name;
			EXPECT_EQ(e.message, "more than one row returned by a subquery used as an expression") << c.name;
		}
		else
			EXPECT_EQ(answer, c.answer) << c.name;
	}

	for (const VqRows &rows : {VqRows{}, VqRows{{1}, {kNullColumn}, {3}}})
	{
		ExpressionState *state = ExecInitExpr(expr(reinterpret_cast<Node *>(subplan(ARRAY_SUBLINK, rows, 1, nullptr))),
											  parent());
		bool		is_null;
		Datum		value = ExecEvalExprSwitchContext(state, parent()->expr_context, &is_null, nullptr);

		/* ARRAY of no row is the empty array, not null */
		ASSERT_FALSE(is_null);

		const ArrayHeader *array = reinterpret_cast<const ArrayHeader *>(DatumGetPointer(value));

		EXPECT_EQ(array->dim_count, rows.empty() ? 0 : 1);
		EXPECT_EQ(array->element_oid, type_oid::int4);
	}
}

TEST_F(ExecSubPlanTest, CorrelatedSubselectRerunsWithNewValues)
{
	/* (SELECT p1 + 0) with p1 the outer value */
	SubPlan    *sp = makeNode(SubPlan);
	ValuesScan *scan = values_scan({{0}}, 1, {{0, expr(reinterpret_cast<Node *>(param(1)))}});

	scan->allParam = bms_make_singleton(1);
	scan->extParam = bms_make_singleton(1);
	estate_->subplan_states = lappend(estate_->subplan_states, ExecInitNode(scan, estate_, 0));
	sp->subLinkType = EXPR_SUBLINK;
	sp->plan_id = list_length(estate_->subplan_states);
	sp->firstColType = type_oid::int4;
	sp->parParam = lappend_int(NIL, 1);

	/* the parent projects its child's rows through the sub-select */
	Result	   *plan = makeNode(Result);

	sp->args = lappend(NIL, outer_column(1));
	plan->lefttree = values_scan({{5}, {kNullColumn}, {7}});
	plan->targetlist = target_list({expr(reinterpret_cast<Node *>(sp))});

	PlanState  *state = ExecInitNode(plan, estate_, 0);

	EXPECT_EQ(drain(state), (std::vector<std::string>{"5", "null", "7"}));
	ExecEndNode(state);
}

TEST_F(ExecSubPlanTest, InitialisationPlans)
{
	const struct
	{
		const char *name;
		SubLinkType kind;
		VqRows		rows;
		bool		read;		/* the parent reads the parameter */
		std::vector<std::string> output;
	}			cases[] = {
		{"scalar, read by every row", EXPR_SUBLINK, {{42}}, true, {"42", "42", "42"}},
		{"scalar of no row", EXPR_SUBLINK, {}, true, {"null", "null", "null"}},
		{"EXISTS", EXISTS_SUBLINK, {{1}, {2}}, true, {"1", "1", "1"}},
		{"EXISTS of no row", EXISTS_SUBLINK, {}, true, {"0", "0", "0"}},
		/* an initialisation plan whose value is never read never runs */
		{"never read", EXPR_SUBLINK, {{42}}, false, {"1", "2", "3"}},
	};

	for (const auto &c : cases)
	{
		SubPlan    *sp = subplan(c.kind, c.rows, 1, nullptr);

		sp->setParam = lappend_int(NIL, 2);

		Result	   *plan = makeNode(Result);

		plan->lefttree = values_scan({{1}, {2}, {3}});
		plan->targetlist = target_list({c.read ? expr(reinterpret_cast<Node *>(param(2)))
										: reinterpret_cast<Expr *>(outer_column(1))});
		plan->initPlan = lappend(NIL, sp);

		PlanState  *state = ExecInitNode(plan, estate_, 0);
		SubPlanExec *init = static_cast<SubPlanExec *>(list_nth(state->init_plans, 0));
		PlanState  *subselect = init->planstate;
		std::vector<std::string> rows = drain(state, 1);

		/* a rerun of the sub-select would restart its scan */
		if (c.rows.size() > 0)
		{
			ValuesScanExec *scan = reinterpret_cast<ValuesScanExec *>(subselect);

			/* read to its end to find a second row; EXISTS stops at the first */
			int			read_to = c.kind == EXISTS_SUBLINK ? 0 : static_cast<int>(c.rows.size());

			EXPECT_EQ(scan->current_index, c.read ? read_to : -1) << c.name;
			scan->current_index = 100;
		}
		for (const std::string &r : drain(state))
			rows.push_back(r);
		EXPECT_EQ(rows, c.output) << c.name;
		if (c.rows.size() > 0)
		{
			EXPECT_EQ(reinterpret_cast<ValuesScanExec *>(subselect)->current_index, 100) << c.name;
		}
		EXPECT_EQ(estate_->internal_params[2].pending_plan != nullptr, !c.read) << c.name;
		ExecEndNode(state);
		estate_->internal_params[2] = {};
	}
}

TEST_F(ExecSubPlanTest, InitialisationPlanRerunsAfterParameterChange)
{
	/* (SELECT p3) as parameter 2, read by every row of the parent */
	ValuesScan *scan = values_scan({{0}}, 1, {{0, expr(reinterpret_cast<Node *>(param(3)))}});

	scan->allParam = bms_make_singleton(3);
	scan->extParam = bms_make_singleton(3);
	estate_->subplan_states = lappend(estate_->subplan_states, ExecInitNode(scan, estate_, 0));

	SubPlan    *sp = makeNode(SubPlan);

	sp->subLinkType = EXPR_SUBLINK;
	sp->plan_id = list_length(estate_->subplan_states);
	sp->firstColType = type_oid::int4;
	sp->setParam = lappend_int(NIL, 2);

	Result	   *plan = makeNode(Result);

	plan->lefttree = values_scan({{1}, {2}});
	plan->targetlist = target_list({expr(reinterpret_cast<Node *>(param(2)))});
	plan->initPlan = lappend(NIL, sp);
	plan->allParam = bms_add_member(bms_make_singleton(2), 3);
	plan->extParam = bms_make_singleton(3);
	estate_->internal_params[3].value = Int32GetDatum(10);

	PlanState  *state = ExecInitNode(plan, estate_, 0);

	EXPECT_EQ(drain(state), (std::vector<std::string>{"10", "10"}));

	/* unchanged parameters: the value stays computed */
	estate_->internal_params[3].value = Int32GetDatum(20);
	ExecReScan(state);
	EXPECT_EQ(drain(state), (std::vector<std::string>{"10", "10"}));

	/* parameter 3 changed: computed again on the next read */
	UpdateChangedParamSet(state, bms_make_singleton(3));
	ExecReScan(state);
	EXPECT_NE(estate_->internal_params[2].pending_plan, nullptr);
	EXPECT_EQ(drain(state), (std::vector<std::string>{"20", "20"}));
	ExecEndNode(state);
}

TEST_F(ExecSubPlanTest, AlternativeChoosesTheCheaperForm)
{
	const struct
	{
		double		first_startup, first_per_call, second_startup, second_per_call;
		int			active;
	}			cases[] = {
		/* over the parent's 10 rows: 110 against 200 */
		{100, 1, 0, 20, 0},
		{0, 20, 100, 1, 1},
		/* a tie goes to the second */
		{10, 1, 0, 2, 1},
	};

	for (const auto &c : cases)
	{
		SubPlan    *first = subplan(ANY_SUBLINK, {{1}}, 1, comparison(kInt4EqOp, fn_oid::int4eq, {1}), true);
		SubPlan    *second = subplan(ANY_SUBLINK, {{1}}, 1, comparison(kInt4EqOp, fn_oid::int4eq, {1}), false);

		first->startup_cost = c.first_startup;
		first->per_call_cost = c.first_per_call;
		second->startup_cost = c.second_startup;
		second->per_call_cost = c.second_per_call;

		AlternativeSubPlan *alt = makeNode(AlternativeSubPlan);

		alt->subplans = lappend(lappend(NIL, first), second);

		ExpressionState *state = ExecInitExpr(expr(reinterpret_cast<Node *>(alt)), parent());

		EXPECT_EQ(reinterpret_cast<AlternativeSubPlanExec *>(state)->active, c.active);
		EXPECT_EQ(evaluate(state), 1);
	}
}

TEST_F(ExecSubPlanTest, HashedSubselectCeiling)
{
	Size		saved = vq_hash_table_ceiling_bytes;
	VqRows		rows;

	for (int i = 0; i < 100000; i++)
		rows.push_back({i});
	vq_hash_table_ceiling_bytes = 1024 * 1024;

	ExpressionState *state = ExecInitExpr(
		expr(reinterpret_cast<Node *>(subplan(ANY_SUBLINK, rows, 1, comparison(kInt4EqOp, fn_oid::int4eq, {-1}), true))),
		parent());
	CaughtError e = catch_error([&] { evaluate(state); });

	vq_hash_table_ceiling_bytes = saved;
	EXPECT_EQ(e.sqlerrcode, ERRCODE_OUT_OF_MEMORY);
	EXPECT_EQ(e.detail, "Hash table of the SubPlan node exceeded 1024 kB.");
	EXPECT_EQ(evaluate(state), 0);
}
