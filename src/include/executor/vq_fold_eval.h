/*
 * vq_fold_eval.h
 *	  Evaluation of a constant expression once, for the planner's constant
 *	  folding.
 */
#ifndef VQ_EXECUTOR_VQ_FOLD_EVAL_H
#define VQ_EXECUTOR_VQ_FOLD_EVAL_H

#include "nodes/primnodes.h"

/*
 * Evaluates expr (operator function identifiers filled in) once, without
 * any row.  Returns false, leaving the outputs alone, when the expression is
 * of a kind it cannot evaluate; errors of the called functions propagate.
 */
extern bool vq_fold_evaluate(Expr *expr, Datum *value, bool *isnull);

#endif /* VQ_EXECUTOR_VQ_FOLD_EVAL_H */
