/*
 * execExpr.h
 *	  Expression state trees: building them and evaluating them.
 */
#ifndef VQ_EXECUTOR_EXECEXPR_H
#define VQ_EXECUTOR_EXECEXPR_H

#include "nodes/execnodes.h"
#include "nodes/primnodes.h"

extern ExpressionState *ExecInitExpr(Expr *node, PlanState *parent);

static inline Datum
ExecEvalExpr(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	return state->evaluate(state, econtext, is_null, progress);
}

#endif							/* VQ_EXECUTOR_EXECEXPR_H */
