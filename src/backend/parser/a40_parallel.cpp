/*
 * a40_parallel.cpp
 *	  Weak definitions of analysis routines written at the same time in
 *	  other files, so that this tree links before they arrive.
 */
#include "vortaq.h"

#include "parser/parse_collate.h"
#include "parser/parse_expr.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"

/* weak: written in parallel (range-table position of an entry), deleted at merge */
__attribute__((weak)) int
RTERangeTablePosn(ParseState *, RangeTblEntry *, int *)
{
	elog(ERROR, "RTERangeTablePosn is not linked");
	__builtin_unreachable();
}

/* weak: written in parallel (column facts of an entry), deleted at merge */
__attribute__((weak)) void
get_rte_attribute_type(RangeTblEntry *, int16, Oid *, int32 *, Oid *)
{
	elog(ERROR, "get_rte_attribute_type is not linked");
}

/* weak: written in parallel (range-table entry of a relation), deleted at merge */
__attribute__((weak)) RangeTblEntry *
addRangeTableEntry(ParseState *, RangeVar *, Alias *, bool, bool)
{
	elog(ERROR, "addRangeTableEntry is not linked");
	__builtin_unreachable();
}

/* weak: written in parallel (name-space conflicts), deleted at merge */
__attribute__((weak)) void
checkNameSpaceConflicts(ParseState *, List *, List *)
{
	elog(ERROR, "checkNameSpaceConflicts is not linked");
}

/* weak: written in parallel (name-space items of an entry), deleted at merge */
__attribute__((weak)) void
addRTEtoQuery(ParseState *, RangeTblEntry *, bool, bool, bool)
{
	elog(ERROR, "addRTEtoQuery is not linked");
}

/* weak: written in parallel (target lists), deleted at merge */
__attribute__((weak)) List *
transformTargetList(ParseState *, List *, ParseExprKind)
{
	elog(ERROR, "transformTargetList is not linked");
	__builtin_unreachable();
}

/* weak: written in parallel (expression analysis), deleted at merge */
__attribute__((weak)) Node *
transformExpr(ParseState *, Node *, ParseExprKind)
{
	elog(ERROR, "transformExpr is not linked");
	__builtin_unreachable();
}

/* weak: written in parallel (collation assignment), deleted at merge */
__attribute__((weak)) void
assign_list_collations(ParseState *, List *)
{
	elog(ERROR, "assign_list_collations is not linked");
}

/* weak: written in parallel (collation assignment), deleted at merge */
__attribute__((weak)) void
assign_expr_collations(ParseState *, Node *)
{
	elog(ERROR, "assign_expr_collations is not linked");
}
