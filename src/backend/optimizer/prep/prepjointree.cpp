/*
 * prepjointree.cpp
 *	  Reshaping of a level's join tree before planning: pull-up of
 *	  sub-links and subqueries, inlining of set-returning functions,
 *	  flattening of a simple UNION ALL, reduction of outer joins.
 */
#include "vortaq.h"

#include "optimizer/prep.h"

/* stand-in [pull-up-and-outer-joins] until sub-select pull-up and outer-join reduction */
void
pull_up_sublinks(PlannerInfo *root)
{
	(void) root;
}

/* stand-in [pull-up-and-outer-joins] until sub-select pull-up and outer-join reduction */
void
inline_set_returning_functions(PlannerInfo *root)
{
	(void) root;
}

/* stand-in [pull-up-and-outer-joins] until sub-select pull-up and outer-join reduction */
Node *
pull_up_subqueries(PlannerInfo *root, Node *jointree)
{
	(void) root;
	return jointree;
}

/* stand-in [pull-up-and-outer-joins] until sub-select pull-up and outer-join reduction */
void
flatten_simple_union_all(PlannerInfo *root)
{
	(void) root;
}

/* stand-in [pull-up-and-outer-joins] until sub-select pull-up and outer-join reduction */
void
reduce_outer_joins(PlannerInfo *root)
{
	(void) root;
}
