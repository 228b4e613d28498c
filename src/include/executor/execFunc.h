/*
 * execFunc.h
 *	  Function and operator calls in expressions, and set-returning
 *	  functions read back one value at a time or collected into a tuple
 *	  store.
 *
 * A call site (FunctionCallState) looks its function up, checks the
 * execute right and classifies the result on its first use; the state's
 * first-call evaluator then replaces itself by the plain evaluator when no
 * set can occur, or by the set-capable one (ExecMakeFunctionResult).  The
 * operator-based kinds IS DISTINCT FROM, NULLIF and ANY/ALL over an array
 * have evaluators of their own.  A function in FROM is run to its end by
 * ExecMakeTableFunctionResult.
 */
#ifndef VQ_EXECUTOR_EXECFUNC_H
#define VQ_EXECUTOR_EXECFUNC_H

#include "access/tupdesc.h"
#include "fmgr.h"
#include "executor/setresult.h"
#include "nodes/execnodes.h"

/*
 * The evaluators that ExecInitExpr installs: the first-call evaluators of
 * FuncExpr and OpExpr, and those of DistinctExpr, NullIfExpr and
 * ScalarArrayOpExpr.
 */
extern Datum ExecEvalFunc(ExpressionState *state, ExprContext *econtext, bool *is_null,
						  SetProgress *progress);
extern Datum ExecEvalOper(ExpressionState *state, ExprContext *econtext, bool *is_null,
						  SetProgress *progress);
extern Datum ExecEvalDistinct(ExpressionState *state, ExprContext *econtext, bool *is_null,
							  SetProgress *progress);
extern Datum ExecEvalNullIf(ExpressionState *state, ExprContext *econtext, bool *is_null,
							SetProgress *progress);
extern Datum ExecEvalScalarArrayOp(ExpressionState *state, ExprContext *econtext, bool *is_null,
								   SetProgress *progress);

/*
 * The set-capable evaluator of a call site: reads a materialised set back
 * row by row, keeps a value-per-call set going across calls, and steps a
 * set-valued argument.  progress may be null only when no set arises.
 */
extern Datum ExecMakeFunctionResult(ExpressionState *state, ExprContext *econtext, bool *is_null,
									SetProgress *progress);

/*
 * The checks a call site makes before its function's first call: the
 * current user's execute right (42501 naming the function) and the
 * object-access hook's execute event.
 */
extern void ExecCheckFunctionExecute(Oid foid);

/*
 * Evaluates the argument states into the frame's arguments and null flags;
 * answers the progress of the one set-valued argument, or SET_SINGLE.  A
 * second set-valued argument is an error (0A000).
 */
extern SetProgress ExecEvalFuncArgs(FunctionCallFrame *frame, List *args, ExprContext *econtext);

/*
 * Checks a row type a function returned against the one the query expects
 * (42804 with a detail saying where they differ).
 */
extern void tupledesc_match(TupleDesc expected, TupleDesc returned);

/*
 * Runs a function (or any expression) in FROM to its end and returns all
 * its rows in a tuple store made in the context's per-query memory; the
 * arguments are evaluated in argument_memory, which is reset first.
 */
extern TupleStoreHandle *ExecMakeTableFunctionResult(ExpressionState *state, ExprContext *econtext,
													 MemoryContext argument_memory, TupleDesc expected,
													 bool random_access);

#endif							/* VQ_EXECUTOR_EXECFUNC_H */
