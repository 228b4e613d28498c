/*
 * parse_clause_parallel.cpp
 *	  Routines the clause analysis calls that are being written at the same
 *	  time elsewhere.
 */
#include "vortaq.h"

#include "optimizer/clauses.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "rewrite/rewriteManip.h"

/* weak: written in parallel (clause inspection), deleted at merge */
__attribute__((weak)) Node *
strip_implicit_coercions(Node *node)
{
	return node;
}

/* weak: written in parallel (column references of a level), deleted at merge */
__attribute__((weak)) int
locate_var_of_level(Node *, int)
{
	return -1;
}

/* weak: written in parallel (target-list operations), deleted at merge */
__attribute__((weak)) TargetEntry *
get_sortgroupref_tle(uint32 sortref, List *targetList)
{
	ListElement *l;

	foreach(l, targetList)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(l));

		if (tle->ressortgroupref == sortref)
			return tle;
	}
	elog(ERROR, "ORDER/GROUP BY expression not found in targetlist");
	return nullptr;
}

/* weak: written in parallel (target-list operations), deleted at merge */
__attribute__((weak)) TargetEntry *
get_sortgroupclause_tle(SortGroupClause *sgClause, List *targetList)
{
	return get_sortgroupref_tle(sgClause->tleSortGroupRef, targetList);
}

/* weak: written in parallel (tree walkers), deleted at merge */
__attribute__((weak)) bool
contain_aggs_of_level(Node *, int)
{
	return false;
}

/* weak: written in parallel (tree walkers), deleted at merge */
__attribute__((weak)) int
locate_agg_of_level(Node *, int)
{
	return -1;
}

/* weak: written in parallel (tree walkers), deleted at merge */
__attribute__((weak)) bool
contain_windowfuncs(Node *)
{
	return false;
}

/* weak: written in parallel (tree walkers), deleted at merge */
__attribute__((weak)) int
locate_windowfunc(Node *)
{
	return -1;
}
