/*
 * execExpr.h
 *	  Building expression state trees and evaluating them.
 *
 * ExecInitExpr turns an expression tree into a parallel tree of expression
 * states (nodes/execnodes.h), each carrying the evaluator of its kind.
 * Evaluating a state is one call of its evaluator with the expression
 * context that supplies the current rows and parameters.
 */
#ifndef VQ_EXECUTOR_EXECEXPR_H
#define VQ_EXECUTOR_EXECEXPR_H

#include "executor/setresult.h"
#include "nodes/execnodes.h"
#include "nodes/primnodes.h"

/*
 * Builds the state tree of an expression in the current memory context.  A
 * null expression gives null; a List (passed as Expr *) gives a List of
 * states in the same order (returned as ExpressionState *).  parent is the
 * plan state whose expressions these are, or null.
 */
extern ExpressionState *ExecInitExpr(Expr *node, PlanState *parent);

/* ExecInitExpr of each element of a list of expressions: a list of states. */
extern List *ExecInitExprList(List *nodes, PlanState *parent);

/*
 * For an expression evaluated outside any plan (constraints, index
 * predicates and expressions, defaults): in the executor state's query
 * memory, the planner's expression preprocessing and then ExecInitExpr.
 */
extern ExpressionState *ExecPrepareExpr(Expr *node, ExecutorState *estate);

/* Evaluates a state: its value, *is_null, and the set progress when asked. */
static inline Datum
ExecEvalExpr(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	return state->evaluate(state, econtext, is_null, progress);
}

/* ExecEvalExpr in the context's per-tuple memory. */
extern Datum ExecEvalExprSwitchContext(ExpressionState *state, ExprContext *econtext, bool *is_null,
									   SetProgress *progress);

/*
 * The evaluators of the scalar kinds (execExprEval.cpp), installed by
 * ExecInitExpr.
 */
extern Datum ExecEvalScalarVar(ExpressionState *state, ExprContext *econtext, bool *is_null,
							   SetProgress *progress);
extern Datum ExecEvalConst(ExpressionState *state, ExprContext *econtext, bool *is_null,
						   SetProgress *progress);
extern Datum ExecEvalParamExtern(ExpressionState *state, ExprContext *econtext, bool *is_null,
								 SetProgress *progress);
extern Datum ExecEvalParamInternal(ExpressionState *state, ExprContext *econtext, bool *is_null,
								   SetProgress *progress);
extern Datum ExecEvalAggref(ExpressionState *state, ExprContext *econtext, bool *is_null,
							SetProgress *progress);
extern Datum ExecEvalWindowFunc(ExpressionState *state, ExprContext *econtext, bool *is_null,
								SetProgress *progress);
extern Datum ExecEvalNot(ExpressionState *state, ExprContext *econtext, bool *is_null,
						 SetProgress *progress);
extern Datum ExecEvalOr(ExpressionState *state, ExprContext *econtext, bool *is_null,
						SetProgress *progress);
extern Datum ExecEvalAnd(ExpressionState *state, ExprContext *econtext, bool *is_null,
						 SetProgress *progress);
extern Datum ExecEvalCase(ExpressionState *state, ExprContext *econtext, bool *is_null,
						  SetProgress *progress);
extern Datum ExecEvalCaseTestExpr(ExpressionState *state, ExprContext *econtext, bool *is_null,
								  SetProgress *progress);
extern Datum ExecEvalCoalesce(ExpressionState *state, ExprContext *econtext, bool *is_null,
							  SetProgress *progress);
extern Datum ExecEvalGreatestLeast(ExpressionState *state, ExprContext *econtext, bool *is_null,
								   SetProgress *progress);
extern Datum ExecEvalBooleanTest(ExpressionState *state, ExprContext *econtext, bool *is_null,
								 SetProgress *progress);
extern Datum ExecEvalCoerceToDomain(ExpressionState *state, ExprContext *econtext, bool *is_null,
									SetProgress *progress);
extern Datum ExecEvalCoerceToDomainValue(ExpressionState *state, ExprContext *econtext, bool *is_null,
										 SetProgress *progress);
extern Datum ExecEvalRelabelType(ExpressionState *state, ExprContext *econtext, bool *is_null,
								 SetProgress *progress);
extern Datum ExecEvalCoerceViaIO(ExpressionState *state, ExprContext *econtext, bool *is_null,
								 SetProgress *progress);
extern Datum ExecEvalCurrentOfExpr(ExpressionState *state, ExprContext *econtext, bool *is_null,
								   SetProgress *progress);

#endif							/* VQ_EXECUTOR_EXECEXPR_H */
