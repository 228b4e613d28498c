/*
 * execExpr.h
 *	  Evaluation of prepared expression states.
 */
#ifndef VQ_EXECUTOR_EXECEXPR_H
#define VQ_EXECUTOR_EXECEXPR_H

#include "nodes/execnodes.h"

/* Evaluates the state in the context's per-tuple memory and switches back. */
extern Datum ExecEvalExprSwitchContext(ExpressionState *expression, ExprContext *econtext, bool *is_null,
									   SetProgress *progress);

#endif							/* VQ_EXECUTOR_EXECEXPR_H */
