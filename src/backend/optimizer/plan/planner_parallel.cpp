/*
 * planner_parallel.cpp
 *	  Routines the planner entry calls that are being written at the same
 *	  time elsewhere.
 */
#include "vortaq.h"

#include "optimizer/plan_references.h"
#include "optimizer/planmain.h"
#include "optimizer/planner.h"
#include "optimizer/prep.h"
#include "optimizer/subselect.h"
#include "utils/elog.h"

/* weak: written in parallel (grouping planner), deleted at merge */
__attribute__((weak)) Plan *
grouping_planner(PlannerInfo *, double)
{
	elog(ERROR, "grouping_planner is written in parallel");
	return nullptr;
}

/* weak: written in parallel (plan-node constructors), deleted at merge */
__attribute__((weak)) Result *
make_result(PlannerInfo *, List *tlist, Node *resconstantqual, Plan *subplan)
{
	Result	   *node = makeNode(Result);

	node->targetlist = tlist;
	node->resconstantqual = resconstantqual;
	node->lefttree = subplan;
	return node;
}

/* weak: written in parallel (plan-node constructors), deleted at merge */
__attribute__((weak)) Plan *
materialize_finished_plan(Plan *subplan)
{
	return subplan;
}

/* weak: written in parallel (plan-node constructors), deleted at merge */
__attribute__((weak)) ModifyTable *
make_modifytable(PlannerInfo *, CmdType operation, bool canSetTag, List *resultRelations,
				 List *subplans, List *returningLists, List *rowMarks, int epqParam)
{
	ModifyTable *node = makeNode(ModifyTable);

	node->operation = operation;
	node->canSetTag = canSetTag;
	node->resultRelations = resultRelations;
	node->resultRelIndex = -1;
	node->plans = subplans;
	node->returningLists = returningLists;
	node->rowMarks = rowMarks;
	node->epqParam = epqParam;
	return node;
}

/* weak: written in parallel (final plan fix-up), deleted at merge */
__attribute__((weak)) Plan *
set_plan_references(PlannerInfo *, Plan *plan)
{
	return plan;
}

/* weak: written in parallel (execution parameters), deleted at merge */
__attribute__((weak)) Node *
SS_replace_correlation_vars(PlannerInfo *, Node *expr)
{
	return expr;
}

/* weak: written in parallel (execution parameters), deleted at merge */
__attribute__((weak)) int
SS_assign_special_param(PlannerInfo *root)
{
	return root->glob->nParamExec++;
}

/* weak: written in parallel (execution parameters), deleted at merge */
__attribute__((weak)) void
SS_finalize_plan(PlannerInfo *, Plan *, bool)
{
}

/* weak: written in parallel (modification target lists), deleted at merge */
__attribute__((weak)) List *
preprocess_targetlist(PlannerInfo *, List *tlist)
{
	return tlist;
}
