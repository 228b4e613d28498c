/*
 * analyze_parallel.cpp
 *	  Routines the statement analysis calls that are being written at the
 *	  same time elsewhere.
 */
#include "vortaq.h"

#include "optimizer/var.h"
#include "parser/parse_agg.h"
#include "parser/parse_clause.h"
#include "parser/parse_cte.h"

/* weak: written in parallel (FROM clause analysis), deleted at merge */
__attribute__((weak)) void
transformFromClause(ParseState *, List *)
{
}

/* weak: written in parallel (WHERE clause analysis), deleted at merge */
__attribute__((weak)) Node *
transformWhereClause(ParseState *, Node *clause, ParseExprKind, const char *)
{
	return clause;
}

/* weak: written in parallel (LIMIT clause analysis), deleted at merge */
__attribute__((weak)) Node *
transformLimitClause(ParseState *, Node *clause, ParseExprKind, const char *)
{
	return clause;
}

/* weak: written in parallel (ORDER BY analysis), deleted at merge */
__attribute__((weak)) List *
transformSortClause(ParseState *, List *, List **, ParseExprKind, bool, bool)
{
	return NIL;
}

/* weak: written in parallel (GROUP BY analysis), deleted at merge */
__attribute__((weak)) List *
transformGroupClause(ParseState *, List *, List **, List *, ParseExprKind, bool)
{
	return NIL;
}

/* weak: written in parallel (DISTINCT analysis), deleted at merge */
__attribute__((weak)) List *
transformDistinctClause(ParseState *, List **, List *, bool)
{
	return NIL;
}

/* weak: written in parallel (DISTINCT ON analysis), deleted at merge */
__attribute__((weak)) List *
transformDistinctOnClause(ParseState *, List *, List **, List *)
{
	return NIL;
}

/* weak: written in parallel (window definitions), deleted at merge */
__attribute__((weak)) List *
transformWindowDefinitions(ParseState *, List *, List **)
{
	return NIL;
}

/* weak: written in parallel (WITH clause analysis), deleted at merge */
__attribute__((weak)) List *
transformWithClause(ParseState *, WithClause *)
{
	return NIL;
}

/* weak: written in parallel (WITH item columns), deleted at merge */
__attribute__((weak)) void
analyzeCTETargetList(ParseState *, CommonTableExpr *, List *)
{
}

/* weak: written in parallel (grouping rule), deleted at merge */
__attribute__((weak)) void
parseCheckAggregates(ParseState *, Query *)
{
}

/* weak: written in parallel (variable searches), deleted at merge */
__attribute__((weak)) int
locate_var_of_level(Node *, int)
{
	return -1;
}
