/*
 * execRowArray_parallel.h
 *	  What the row and array evaluators call of routines written at the
 *	  same time elsewhere: the evaluation call of the expression states.
 */
#ifndef VQ_EXECROWARRAY_PARALLEL_H
#define VQ_EXECROWARRAY_PARALLEL_H

#include "nodes/execnodes.h"

/* weak: written in parallel (the inline evaluation call of execExpr.h), deleted at merge */
static inline Datum
ExecEvalExpr(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	return state->evaluate(state, econtext, is_null, progress);
}

#endif							/* VQ_EXECROWARRAY_PARALLEL_H */
