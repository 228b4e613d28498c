/*
 * execFunc.h
 *	  Function and operator calls in expressions, and set-returning
 *	  functions.
 */
#ifndef VQ_EXECUTOR_EXECFUNC_H
#define VQ_EXECUTOR_EXECFUNC_H

#include "executor/executor.h"
#include "nodes/execnodes.h"

/* First-call evaluators of FuncExpr and OpExpr; they install the real one. */
extern Datum ExecEvalFunc(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress);
extern Datum ExecEvalOper(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress);
/* IS DISTINCT FROM, NULLIF, scalar op ANY/ALL (array). */
extern Datum ExecEvalDistinct(ExpressionState *state, ExprContext *econtext, bool *is_null,
							  SetProgress *progress);
extern Datum ExecEvalNullIf(ExpressionState *state, ExprContext *econtext, bool *is_null,
							SetProgress *progress);
extern Datum ExecEvalScalarArrayOp(ExpressionState *state, ExprContext *econtext, bool *is_null,
								   SetProgress *progress);

#endif							/* VQ_EXECUTOR_EXECFUNC_H */
