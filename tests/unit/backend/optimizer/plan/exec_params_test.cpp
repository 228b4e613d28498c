/*
 * exec_params_test.cpp
 *	  Execution parameters: sharing of numbers between equal outer
 *	  references, and the extParam/allParam sets of hand-built plans with
 *	  nested loops and initplans.
 */
#include "vq_test.h"
#include "../../utils/cache/fixture_session.h"

#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "nodes/vq_list.h"
#include "optimizer/subselect.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"

namespace
{

// Checks how parameter numbers are handed out and how SS_finalize_plan works out which parameters
// a plan node depends on. SetUp makes two query levels, top and its child sub, that share one
// PlannerGlobal, so numbers are unique across levels. The tests either replace outer references in
// expressions of sub, or build small plan trees around parameters and finalise them, inner plans
// before the plan that uses their output. Finalising writes the sets into the nodes and can also
// move a level's initplans to the top node.
class ExecParamsTest : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		ASSERT_FALSE(HasFatalFailure());
		begin();
		glob = makeNode(PlannerGlobal);
		// The parent has to exist before the child, and glob before both, because new_level copies
		// the pointers it finds.
		top = new_level(nullptr);
		sub = new_level(top);
	}

	PlannerInfo *new_level(PlannerInfo *parent)
	{
		PlannerInfo *root = makeNode(PlannerInfo);

		root->glob = glob;
		root->parent_info = parent;
		root->query_level = parent ? parent->query_level + 1 : 1;
		// Zero, as makeNode leaves it, would be a real parameter number here, since numbering
		// starts at 0.
		root->wt_param_id = -1;
		return root;
	}

	// A varchar column is used so that the type modifier can make two references to the same
	// column differ.
	static Var *outer_var(int16 attno, int32 typmod, uint32 levelsup)
	{
		return makeVar(1, attno, type_oid::varchar, typmod, InvalidOid, levelsup);
	}

	static Param *exec_param(int id)
	{
		Param	   *p = makeNode(Param);

		p->paramkind = PARAM_EXEC;
		p->paramid = id;
		p->paramtype = type_oid::int4;
		p->paramtypmod = -1;
		return p;
	}

	// A null qualifier gives an empty list, and with it a scan that reads no parameter.
	static SeqScan *scan_with_qual(Node *qual)
	{
		SeqScan    *scan = makeNode(SeqScan);

		scan->scanrelid = 1;
		scan->qual = qual ? lappend(NIL, qual) : NIL;
		return scan;
	}

	PlannerGlobal *glob = nullptr;
	PlannerInfo *top = nullptr;
	PlannerInfo *sub = nullptr;
};

// Six expressions go in and four numbers come out: the equal columns at 0 and 1 share number 0,
// the one with typmod 24 gets 1, the local column stays a Var, and the aggregates get 2 and 3.
TEST_F(ExecParamsTest, EqualOuterReferencesShareANumber)
{
	List	   *exprs = NIL;

	exprs = lappend(exprs, outer_var(2, 14, 1));
	exprs = lappend(exprs, outer_var(2, 14, 1));	/* the same column: shares */
	exprs = lappend(exprs, outer_var(2, 24, 1));	/* another typmod: its own */
	exprs = lappend(exprs, makeVar(1, 1, type_oid::int4, -1, InvalidOid, 0));	/* this level: kept */

	Aggref	   *agg = makeNode(Aggref);

	agg->aggfnoid = fn_oid::aggregate_dummy_2108;
	agg->aggtype = type_oid::int8;
	agg->agglevelsup = 1;
	exprs = lappend(exprs, agg);
	exprs = lappend(exprs, copyObject(agg));	/* aggregates never share */

	// The references have level 1 and are seen from sub, so they belong to top, and top's
	// plan_params collects them.
	List	   *out = reinterpret_cast<List *>(SS_replace_correlation_vars(sub, reinterpret_cast<Node *>(exprs)));

	struct Case
	{
		int			n;
		int			paramid;			/* -1: not a Param */
	};
	const Case	cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, -1}, {4, 2}, {5, 3}};

	for (const Case &c : cases)
	{
		Node	   *node = static_cast<Node *>(list_nth(out, c.n));

		if (c.paramid < 0)
		{
			EXPECT_TRUE(IsA(node, Var)) << c.n;
			continue;
		}
		ASSERT_TRUE(IsA(node, Param)) << c.n;
		EXPECT_EQ(reinterpret_cast<Param *>(node)->paramkind, PARAM_EXEC) << c.n;
		EXPECT_EQ(reinterpret_cast<Param *>(node)->paramid, c.paramid) << c.n;
	}
	EXPECT_EQ(glob->nParamExec, 4);
	/* the items live at the owning level, lowered to level 0 */
	ASSERT_EQ(list_length(top->plan_params), 4);
	EXPECT_EQ(list_length(sub->plan_params), 0);

	PlannerParamItem *first = static_cast<PlannerParamItem *>(list_nth(top->plan_params, 0));

	ASSERT_TRUE(IsA(first->item, Var));
	// The reference was one level up as seen from sub; as seen from top, which has to evaluate it,
	// it is local.
	EXPECT_EQ(reinterpret_cast<Var *>(first->item)->varlevelsup, 0u);
	EXPECT_EQ(reinterpret_cast<Aggref *>(static_cast<PlannerParamItem *>(list_nth(top->plan_params, 3))->item)
				  ->agglevelsup,
			  0u);
}

// Without parameters the sets must be null pointers, not allocated empty sets, in the top node and
// in its input alike.
TEST_F(ExecParamsTest, PlanWithoutParametersHasNoSets)
{
	Sort	   *sort = makeNode(Sort);

	sort->lefttree = scan_with_qual(nullptr);
	SS_finalize_plan(top, sort, true);
	EXPECT_EQ(sort->extParam, nullptr);
	EXPECT_EQ(sort->allParam, nullptr);
	EXPECT_EQ(sort->lefttree->extParam, nullptr);
	EXPECT_EQ(sort->lefttree->allParam, nullptr);
}

TEST_F(ExecParamsTest, NestLoopParameterIsValidOnlyInItsInnerSide)
{
	int			nlparam = SS_assign_special_param(top);
	NestLoop   *nl = makeNode(NestLoop);
	NestLoopParam *nlp = makeNode(NestLoopParam);

	nlp->paramno = nlparam;
	nlp->paramval = makeVar(1, 1, type_oid::int4, -1, InvalidOid, 0);
	nl->nestParams = lappend(NIL, nlp);
	nl->lefttree = scan_with_qual(nullptr);
	// The inner scan reads the number that the loop's nestParams list sets from the outer row.
	nl->righttree = scan_with_qual(reinterpret_cast<Node *>(exec_param(nlparam)));

	SS_finalize_plan(top, nl, true);
	ASSERT_TRUE(bms_is_member(nlparam, nl->righttree->extParam));
	EXPECT_TRUE(bms_equal(nl->righttree->extParam, nl->righttree->allParam));
	// The loop supplies the parameter itself, so the need seen in its inner side does not pass
	// upwards.
	EXPECT_EQ(nl->extParam, nullptr);

	/* the same parameter read above the loop has no supplier */
	nl->qual = lappend(NIL, exec_param(nlparam));
	CaughtError err = catch_error([&] { SS_finalize_plan(top, nl, true); });

	EXPECT_TRUE(err.raised);
	EXPECT_EQ(err.message, "plan should not reference subplan's variable");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INTERNAL_ERROR);
}

TEST_F(ExecParamsTest, InitPlansAttachToTheTopNode)
{
	/* two initplans: the second reads the first's output */
	int			first_out = SS_assign_special_param(top);
	int			second_out = SS_assign_special_param(top);
	Result	   *first_plan = makeNode(Result);
	SeqScan    *second_plan = scan_with_qual(reinterpret_cast<Node *>(exec_param(first_out)));

	SS_finalize_plan(top, first_plan, false);
	// Plan ids count from 1 in this list: first_plan is subplan 1 and second_plan subplan 2.
	glob->subplans = lappend(lappend(NIL, first_plan), second_plan);

	SubPlan    *first = makeNode(SubPlan);
	SubPlan    *second = makeNode(SubPlan);

	first->plan_id = 1;
	first->setParam = lappend_int(NIL, first_out);
	first->startup_cost = 1.5;
	first->per_call_cost = 0.25;
	second->plan_id = 2;
	second->setParam = lappend_int(NIL, second_out);
	second->startup_cost = 2.0;
	second->per_call_cost = 0.5;

	/* the second initplan's level sees the first's output as valid */
	PlannerInfo *init_level = new_level(top);

	// Only the first initplan is registered while second_plan is finalised, so its read of
	// first_out finds a supplier in the parent level.
	top->init_plans = lappend(NIL, first);
	SS_finalize_plan(init_level, second_plan, false);
	ASSERT_TRUE(bms_is_member(first_out, second_plan->extParam));
	top->init_plans = lappend(top->init_plans, second);

	Result	   *plan = makeNode(Result);

	plan->startup_cost = 10;
	plan->total_cost = 20;
	// Reading both outputs in the top plan's qualifier makes it depend on both initplans.
	plan->qual = lappend(lappend(NIL, exec_param(first_out)), exec_param(second_out));
	SS_finalize_plan(top, plan, true);

	// The two parameters are set by initplans attached to this very node, so they count in
	// allParam but are not asked of anything outside.
	EXPECT_EQ(plan->extParam, nullptr);
	EXPECT_TRUE(bms_is_member(first_out, plan->allParam));
	EXPECT_TRUE(bms_is_member(second_out, plan->allParam));
	EXPECT_EQ(list_length(plan->initPlan), 2);
	// The initplans are moved, not copied; leaving them on the level would let a later call attach
	// them twice.
	EXPECT_EQ(top->init_plans, NIL);
	/* initplan costs are charged up front, whether they run or not */
	EXPECT_DOUBLE_EQ(plan->startup_cost, 14.25);
	// The initplans cost 1.5 + 0.25 = 1.75 and 2.0 + 0.5 = 2.5, so 4.25 is added to both figures:
	// 10 becomes 14.25 and 20 becomes 24.25.
	EXPECT_DOUBLE_EQ(plan->total_cost, 24.25);
}

}								/* namespace */
