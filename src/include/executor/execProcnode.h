/*
 * execProcnode.h
 *	  The generic operations on a plan state: build it (and its subtree)
 *	  from a plan, fetch its next row or its whole output, end it, rescan
 *	  it, mark and restore its position.  Each turns into the operation of
 *	  the node's own kind, expanded from the rows of nodes/plankinds.h.
 */
#ifndef VQ_EXECUTOR_EXECPROCNODE_H
#define VQ_EXECUTOR_EXECPROCNODE_H

#include "nodes/execnodes.h"
#include "nodes/plankinds.h"

/* The state of plan and its subtree, or null for a null plan. */
extern PlanState *ExecInitNode(Plan *node, ExecutorState *estate, int32 eflags);
/* The next row of a row kind; null or an empty slot at the end. */
extern TupleTableSlot *ExecProcNode(PlanState *node);
/* The whole output of a bitmap or hash kind at once. */
extern Node *MultiExecProcNode(PlanState *node);
extern void ExecEndNode(PlanState *node);

/* Rescan, mark and restore (execAmi.cpp). */
extern void ExecReScan(PlanState *node);
extern void ExecMarkPos(PlanState *node);
extern void ExecRestrPos(PlanState *node);

#endif							/* VQ_EXECUTOR_EXECPROCNODE_H */
