/*
 * nodeSubplan.h
 *	  Sub-selects inside expressions and initialisation plans.
 */
#ifndef VQ_EXECUTOR_NODESUBPLAN_H
#define VQ_EXECUTOR_NODESUBPLAN_H

#include "nodes/execnodes.h"
#include "nodes/primnodes.h"

/* Builds the state of a sub-select in an expression or of an initialisation plan. */
extern SubPlanExec *ExecInitSubPlan(SubPlan *subplan, PlanState *parent);
/* Builds the choice between the hashed and the plain form of a sub-select. */
extern AlternativeSubPlanExec *ExecInitAlternativeSubPlan(AlternativeSubPlan *asplan, PlanState *parent);
/* Runs an initialisation plan whose output parameters are pending. */
extern void ExecSetParamPlan(SubPlanExec *node, ExprContext *econtext);
/* Marks the output parameters of an initialisation plan for recomputation. */
extern void ExecReScanSetParamPlan(SubPlanExec *node, PlanState *parent);

#endif							/* VQ_EXECUTOR_NODESUBPLAN_H */
