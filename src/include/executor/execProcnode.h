/*
 * execProcnode.h
 *	  Plan-node dispatch: build, fetch, end and rescan of plan states.
 */
#ifndef VQ_EXECUTOR_EXECPROCNODE_H
#define VQ_EXECUTOR_EXECPROCNODE_H

#include "nodes/execnodes.h"

extern PlanState *ExecInitNode(Plan *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecProcNode(PlanState *node);
extern void ExecEndNode(PlanState *node);
extern void ExecReScan(PlanState *node);

#endif /* VQ_EXECUTOR_EXECPROCNODE_H */
