/*
 * execExpr_parallel.cpp
 *	  Weak bodies of routines written at the same time elsewhere.
 */
#include "vortaq.h"

#include "executor/execFunc.h"
#include "executor/execRowArray.h"
#include "utils/builtins.h"
#include "utils/elog.h"

/* weak: written in parallel (function and operator evaluators), deleted at merge */
__attribute__((weak)) Datum
ExecEvalFunc(ExpressionState *, ExprContext *, bool *, SetProgress *)
{
	elog(ERROR, "ExecEvalFunc is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (function and operator evaluators), deleted at merge */
__attribute__((weak)) Datum
ExecEvalOper(ExpressionState *, ExprContext *, bool *, SetProgress *)
{
	elog(ERROR, "ExecEvalOper is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (function and operator evaluators), deleted at merge */
__attribute__((weak)) Datum
ExecEvalDistinct(ExpressionState *, ExprContext *, bool *, SetProgress *)
{
	elog(ERROR, "ExecEvalDistinct is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (function and operator evaluators), deleted at merge */
__attribute__((weak)) Datum
ExecEvalNullIf(ExpressionState *, ExprContext *, bool *, SetProgress *)
{
	elog(ERROR, "ExecEvalNullIf is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (function and operator evaluators), deleted at merge */
__attribute__((weak)) Datum
ExecEvalScalarArrayOp(ExpressionState *, ExprContext *, bool *, SetProgress *)
{
	elog(ERROR, "ExecEvalScalarArrayOp is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (row, array and XML evaluators), deleted at merge */
__attribute__((weak)) Datum
ExecEvalWholeRowVar(ExpressionState *, ExprContext *, bool *, SetProgress *)
{
	elog(ERROR, "ExecEvalWholeRowVar is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (row, array and XML evaluators), deleted at merge */
__attribute__((weak)) Datum
ExecEvalArrayRef(ExpressionState *, ExprContext *, bool *, SetProgress *)
{
	elog(ERROR, "ExecEvalArrayRef is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (row, array and XML evaluators), deleted at merge */
__attribute__((weak)) Datum
ExecEvalFieldSelect(ExpressionState *, ExprContext *, bool *, SetProgress *)
{
	elog(ERROR, "ExecEvalFieldSelect is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (row, array and XML evaluators), deleted at merge */
__attribute__((weak)) Datum
ExecEvalFieldStore(ExpressionState *, ExprContext *, bool *, SetProgress *)
{
	elog(ERROR, "ExecEvalFieldStore is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (row, array and XML evaluators), deleted at merge */
__attribute__((weak)) Datum
ExecEvalArrayCoerceExpr(ExpressionState *, ExprContext *, bool *, SetProgress *)
{
	elog(ERROR, "ExecEvalArrayCoerceExpr is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (row, array and XML evaluators), deleted at merge */
__attribute__((weak)) Datum
ExecEvalConvertRowtype(ExpressionState *, ExprContext *, bool *, SetProgress *)
{
	elog(ERROR, "ExecEvalConvertRowtype is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (row, array and XML evaluators), deleted at merge */
__attribute__((weak)) Datum
ExecEvalArray(ExpressionState *, ExprContext *, bool *, SetProgress *)
{
	elog(ERROR, "ExecEvalArray is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (row, array and XML evaluators), deleted at merge */
__attribute__((weak)) Datum
ExecEvalRow(ExpressionState *, ExprContext *, bool *, SetProgress *)
{
	elog(ERROR, "ExecEvalRow is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (row, array and XML evaluators), deleted at merge */
__attribute__((weak)) Datum
ExecEvalRowCompare(ExpressionState *, ExprContext *, bool *, SetProgress *)
{
	elog(ERROR, "ExecEvalRowCompare is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (row, array and XML evaluators), deleted at merge */
__attribute__((weak)) Datum
ExecEvalXml(ExpressionState *, ExprContext *, bool *, SetProgress *)
{
	elog(ERROR, "ExecEvalXml is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (row, array and XML evaluators), deleted at merge */
__attribute__((weak)) Datum
ExecEvalNullTest(ExpressionState *, ExprContext *, bool *, SetProgress *)
{
	elog(ERROR, "ExecEvalNullTest is written in parallel");
	__builtin_unreachable();
}

/* weak: written in parallel (domain error fields), deleted at merge */
__attribute__((weak)) int
errdatatype(Oid)
{
	return 0;
}

/* weak: written in parallel (domain error fields), deleted at merge */
__attribute__((weak)) int
errdomainconstraint(Oid, const char *)
{
	return 0;
}
