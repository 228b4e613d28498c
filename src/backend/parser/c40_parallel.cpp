/*
 * c40_parallel.cpp
 *	  Weak definitions of analysis routines written at the same time in
 *	  other files of the analyser, so that the target-list code links
 *	  before they land.
 */
#include "vortaq.h"

#include "parser/parse_expr.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"

/* weak: written in parallel (expression analysis), deleted at merge */
__attribute__((weak)) Node *
transformExpr(ParseState *, Node *, ParseExprKind)
{
	elog(ERROR, "transformExpr is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (column expansion), deleted at merge */
__attribute__((weak)) List *
expandRelAttrs(ParseState *, RangeTblEntry *, int, int, int)
{
	elog(ERROR, "expandRelAttrs is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (name spaces), deleted at merge */
__attribute__((weak)) RangeTblEntry *
refnameRangeTblEntry(ParseState *, const char *, const char *, int, int *)
{
	elog(ERROR, "refnameRangeTblEntry is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (missing names), deleted at merge */
__attribute__((weak)) void
errorMissingRTE(ParseState *, RangeVar *)
{
	elog(ERROR, "errorMissingRTE is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (range table), deleted at merge */
__attribute__((weak)) CommonTableExpr *
GetCTEForRTE(ParseState *, RangeTblEntry *, int)
{
	elog(ERROR, "GetCTEForRTE is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (range table), deleted at merge */
__attribute__((weak)) int
RTERangeTablePosn(ParseState *, RangeTblEntry *, int *)
{
	elog(ERROR, "RTERangeTablePosn is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (privileges of column references), deleted at merge */
__attribute__((weak)) void
markVarForSelectPriv(ParseState *, Var *, RangeTblEntry *)
{
	elog(ERROR, "markVarForSelectPriv is written in parallel");
}

/* weak: written in parallel (query-tree searches), deleted at merge */
__attribute__((weak)) TargetEntry *
get_tle_by_resno(List *, int16)
{
	elog(ERROR, "get_tle_by_resno is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (attribute facts), deleted at merge */
__attribute__((weak)) int
attnameAttNum(Relation, const char *, bool)
{
	elog(ERROR, "attnameAttNum is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (subscripts), deleted at merge */
__attribute__((weak)) Oid
transformArrayType(Oid *, int32 *)
{
	elog(ERROR, "transformArrayType is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (subscripts), deleted at merge */
__attribute__((weak)) ArrayRef *
transformArraySubscripts(ParseState *, Node *, Oid, Oid, int32, List *, Node *)
{
	elog(ERROR, "transformArraySubscripts is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (column Vars), deleted at merge */
__attribute__((weak)) Var *
make_var(ParseState *, RangeTblEntry *, int, int)
{
	elog(ERROR, "make_var is written in parallel");
	__builtin_unreachable();
}
