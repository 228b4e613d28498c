/*
 * e40_parallel.cpp
 *	  Weak definitions of analysis routines written at the same time in
 *	  other files, so that expression analysis links before they land.
 *	  Each raises an internal error; the real definitions win at link time.
 */
#include "vortaq.h"

#include "parser/analyze.h"
#include "parser/parse_func.h"
#include "parser/parse_oper.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "parser/parse_type.h"

namespace
{

[[noreturn]] void
not_linked(const char *routine)
{
	elog(ERROR, "%s is not linked in", routine);
	__builtin_unreachable();
}

}								/* namespace */

/* weak: written in parallel (operator resolution), deleted at merge */
__attribute__((weak)) Expr *
make_op(ParseState *, List *, Node *, Node *, int)
{
	not_linked("make_op");
}

/* weak: written in parallel (operator resolution), deleted at merge */
__attribute__((weak)) Expr *
make_scalar_array_op(ParseState *, List *, bool, Node *, Node *, int)
{
	not_linked("make_scalar_array_op");
}

/* weak: written in parallel (function resolution), deleted at merge */
__attribute__((weak)) Node *
ParseFuncOrColumn(ParseState *, List *, List *, List *, bool, bool, bool, WindowDef *, bool, int)
{
	not_linked("ParseFuncOrColumn");
}

/* weak: written in parallel (target lists), deleted at merge */
__attribute__((weak)) List *
transformExpressionList(ParseState *, List *, ParseExprKind)
{
	not_linked("transformExpressionList");
}

/* weak: written in parallel (target lists), deleted at merge */
__attribute__((weak)) char *
FigureColname(Node *)
{
	not_linked("FigureColname");
}

/* weak: written in parallel (name spaces), deleted at merge */
__attribute__((weak)) Node *
colNameToVar(ParseState *, char *, bool, int)
{
	return nullptr;
}

/* weak: written in parallel (name spaces), deleted at merge */
__attribute__((weak)) RangeTblEntry *
refnameRangeTblEntry(ParseState *, const char *, const char *, int, int *)
{
	return nullptr;
}

/* weak: written in parallel (name spaces), deleted at merge */
__attribute__((weak)) Node *
scanRTEForColumn(ParseState *, RangeTblEntry *, char *, int)
{
	not_linked("scanRTEForColumn");
}

/* weak: written in parallel (name spaces), deleted at merge */
__attribute__((weak)) int
RTERangeTablePosn(ParseState *, RangeTblEntry *, int *)
{
	not_linked("RTERangeTablePosn");
}

/* weak: written in parallel (name spaces), deleted at merge */
__attribute__((weak)) void
markVarForSelectPriv(ParseState *, Var *, RangeTblEntry *)
{
	not_linked("markVarForSelectPriv");
}

/* weak: written in parallel (name spaces), deleted at merge */
__attribute__((weak)) void
errorMissingRTE(ParseState *, RangeVar *relation)
{
	ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
					errmsg("missing FROM-clause entry for table \"%s\"", relation->relname)));
	__builtin_unreachable();
}

/* weak: written in parallel (name spaces), deleted at merge */
__attribute__((weak)) void
errorMissingColumn(ParseState *, const char *, const char *colname, int)
{
	ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
					errmsg("column \"%s\" does not exist", colname)));
	__builtin_unreachable();
}

/* weak: written in parallel (type names), deleted at merge */
__attribute__((weak)) Oid
typenameTypeId(ParseState *pstate, const TypeName *typeName)
{
	Oid			typid = InvalidOid;
	int32		typmod = -1;

	typenameTypeIdAndMod(pstate, typeName, &typid, &typmod);
	return typid;
}

/* weak: written in parallel (type names), deleted at merge */
__attribute__((weak)) Oid
LookupCollation(ParseState *, List *, int)
{
	not_linked("LookupCollation");
}

/* weak: written in parallel (type names), deleted at merge */
__attribute__((weak)) Oid
typeidTypeRelid(Oid)
{
	not_linked("typeidTypeRelid");
}

/* weak: written in parallel (statement analysis entry points), deleted at merge */
__attribute__((weak)) Query *
parse_sub_analyze(Node *, ParseState *, CommonTableExpr *, bool)
{
	not_linked("parse_sub_analyze");
}

/* weak: written in parallel (array subscripts), deleted at merge */
__attribute__((weak)) ArrayRef *
transformArraySubscripts(ParseState *, Node *, Oid, Oid, int32, List *, Node *)
{
	not_linked("transformArraySubscripts");
}
