/*
 * nodeSubplan.cpp
 *	  Sub-selects inside expressions and initialisation plans.
 *
 * The planner does not make subplans yet; these entry points exist so that
 * expression building and plan dispatch reach their final names.
 */
#include "vortaq.h"

#include "executor/execstate.h"
#include "executor/nodeSubplan.h"

#include "utils/elog.h"

/* stand-in [exec-subplans] until the subplan executor */
SubPlanExec *
ExecInitSubPlan(SubPlan *, PlanState *)
{
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not available yet", "ExecInitSubPlan")));
	__builtin_unreachable();
}

/* stand-in [exec-subplans] until the subplan executor */
AlternativeSubPlanExec *
ExecInitAlternativeSubPlan(AlternativeSubPlan *, PlanState *)
{
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					errmsg("%s is not available yet", "ExecInitAlternativeSubPlan")));
	__builtin_unreachable();
}

/* stand-in [exec-subplans] until the subplan executor */
void
ExecSetParamPlan(SubPlanExec *, ExprContext *)
{
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not available yet", "ExecSetParamPlan")));
}

/* stand-in [exec-subplans] until the subplan executor */
void
ExecReScanSetParamPlan(SubPlanExec *, PlanState *)
{
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					errmsg("%s is not available yet", "ExecReScanSetParamPlan")));
}
