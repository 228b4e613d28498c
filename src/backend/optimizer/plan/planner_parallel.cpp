/*
 * planner_parallel.cpp
 *	  Routines the planner entry calls that are being written at the same
 *	  time elsewhere.
 */
#include "vortaq.h"

#include "optimizer/plan_references.h"
#include "optimizer/prep.h"
#include "optimizer/subselect.h"
#include "utils/elog.h"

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
