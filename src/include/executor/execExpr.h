/*
 * execExpr.h
 *	  Expression state trees: building them from expression trees and
 *	  evaluating them.
 */
#ifndef VQ_EXECUTOR_EXECEXPR_H
#define VQ_EXECUTOR_EXECEXPR_H

#include "nodes/execnodes.h"

/*
 * An expression evaluated outside any plan (constraints, index
 * predicates, defaults): planned and built in the state's query memory.
 */
extern ExpressionState *ExecPrepareExpr(Expr *node, ExecutorState *estate);

#endif /* VQ_EXECUTOR_EXECEXPR_H */
