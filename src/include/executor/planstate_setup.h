/*
 * planstate_setup.h
 *	  Helpers of the plan-state kinds (execTuples.cpp, execUtils.cpp): the
 *	  slots, row types and expression context of a plan state, its changed
 *	  parameters, and the relation a scan node reads.
 */
#ifndef VQ_EXECUTOR_PLANSTATE_SETUP_H
#define VQ_EXECUTOR_PLANSTATE_SETUP_H

#include "access/tupdesc.h"

struct Bitmapset;
struct ExecutorState;
struct PlanState;
struct RelationData;
struct ScanState;

extern void ExecInitResultTupleSlot(ExecutorState *estate, PlanState *planstate);
extern void ExecInitScanTupleSlot(ExecutorState *estate, ScanState *scanstate);
extern void ExecAssignResultType(PlanState *planstate, TupleDesc tupdesc);
/* The result type from the plan's target list; OIDs as the query forces them. */
extern void ExecAssignResultTypeFromTL(PlanState *planstate);
extern TupleDesc ExecGetResultType(PlanState *planstate);
extern TupleDesc ExecGetScanType(ScanState *scanstate);
extern void ExecAssignScanType(ScanState *scanstate, TupleDesc tupdesc);
extern void ExecAssignScanTypeFromOuterPlan(ScanState *scanstate);
extern void ExecAssignExprContext(ExecutorState *estate, PlanState *planstate);
/* Only unlinks the context: it stays with the executor state until that is freed. */
extern void ExecFreeExprContext(PlanState *planstate);
/* Adds the members of changed that the state's plan depends on (allParam). */
extern void UpdateChangedParamSet(PlanState *planstate, const Bitmapset *changed);
extern RelationData *ExecOpenScanRelation(ExecutorState *estate, uint32 rti, int32 eflags);
/* Closes a scan relation, keeping its lock until the transaction ends. */
extern void ExecCloseScanRelation(RelationData *relation);

#endif							/* VQ_EXECUTOR_PLANSTATE_SETUP_H */
