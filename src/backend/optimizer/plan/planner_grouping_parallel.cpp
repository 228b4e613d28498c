/*
 * planner_grouping_parallel.cpp
 *	  Routines the grouping planner calls that are written at the same time.
 */
#include "vortaq.h"

#include "optimizer/paths.h"
#include "optimizer/planmain.h"
#include "optimizer/prep.h"
#include "optimizer/subselect.h"
#include "utils/elog.h"

/* weak: written in parallel (join-tree planning entry), deleted at merge */
__attribute__((weak)) void
query_planner(PlannerInfo *root, List *tlist, double tuple_fraction, double limit_tuples,
			  query_pathkeys_callback qp_callback, void *qp_extra, Path **cheapest_path, Path **sorted_path,
			  double *num_groups)
{
	(void) root;
	(void) tlist;
	(void) tuple_fraction;
	(void) limit_tuples;
	(void) qp_callback;
	(void) qp_extra;
	(void) cheapest_path;
	(void) sorted_path;
	(void) num_groups;
	elog(ERROR, "query_planner is not built yet");
}

/* weak: written in parallel (plan creation), deleted at merge */
__attribute__((weak)) Plan *
create_plan(PlannerInfo *root, Path *best_path)
{
	(void) root;
	(void) best_path;
	elog(ERROR, "create_plan is not built yet");
	return nullptr;
}

/* weak: written in parallel (modification target lists), deleted at merge */
__attribute__((weak)) List *
preprocess_targetlist(PlannerInfo *root, List *tlist)
{
	(void) root;
	return tlist;
}

/* weak: written in parallel (sort orders), deleted at merge */
__attribute__((weak)) List *
make_pathkeys_for_sortclauses(PlannerInfo *root, List *sortclauses, List *tlist)
{
	(void) root;
	(void) sortclauses;
	(void) tlist;
	return NIL;
}

/* weak: written in parallel (execution parameters), deleted at merge */
__attribute__((weak)) int
SS_assign_special_param(PlannerInfo *root)
{
	return root->glob->nParamExec++;
}
