/*
 * nodeSubplan.h
 *	  Subplans and initialisation plans.
 */
#ifndef VQ_EXECUTOR_NODESUBPLAN_H
#define VQ_EXECUTOR_NODESUBPLAN_H

#include "nodes/execnodes.h"
#include "nodes/primnodes.h"

extern SubPlanExec *ExecInitSubPlan(SubPlan *subplan, PlanState *parent);

#endif							/* VQ_EXECUTOR_NODESUBPLAN_H */
