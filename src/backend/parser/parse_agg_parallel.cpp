/*
 * parse_agg_parallel.cpp
 *	  Weak bodies of routines other files of this change define.
 */
#include "vortaq.h"

#include "nodes/relation.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "parser/parse_clause.h"
#include "utils/elog.h"

/* weak: written in parallel (ORDER BY analysis), deleted at merge */
__attribute__((weak)) List *
transformSortClause(ParseState *pstate, List *orderlist, List **targetlist, ParseExprKind exprKind,
					bool resolveUnknown, bool useSQL99)
{
	if (orderlist != NIL)
		elog(ERROR, "ORDER BY analysis is not linked in");
	return NIL;
}

/* weak: written in parallel (DISTINCT analysis), deleted at merge */
__attribute__((weak)) List *
transformDistinctClause(ParseState *pstate, List **targetlist, List *sortClause, bool is_agg)
{
	elog(ERROR, "DISTINCT analysis is not linked in");
	return NIL;
}

/* weak: written in parallel (target-list routines), deleted at merge */
__attribute__((weak)) Node *
get_sortgroupclause_expr(SortGroupClause *sgClause, List *targetList)
{
	const ListElement *lc;

	foreach(lc, targetList)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));

		if (tle->ressortgroupref == sgClause->tleSortGroupRef)
			return reinterpret_cast<Node *>(tle->expr);
	}
	return nullptr;
}

/* weak: written in parallel (column-reference routines), deleted at merge */
__attribute__((weak)) Node *
flatten_join_alias_vars(PlannerInfo *root, Node *node)
{
	return node;
}
