/*
 * nodeSubqueryscan.h
 *	  The subquery scan: the rows of a sub-select in FROM, passed on from
 *	  the sub-plan's own result slot, filtered and projected by the node.
 */
#ifndef VQ_EXECUTOR_NODESUBQUERYSCAN_H
#define VQ_EXECUTOR_NODESUBQUERYSCAN_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct SubqueryScanExec : ScanState
{
	PlanState  *subplan;		/* the sub-select's plan state */
};

extern SubqueryScanExec *ExecInitSubqueryScan(SubqueryScan *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecSubqueryScan(SubqueryScanExec *node);
extern void ExecEndSubqueryScan(SubqueryScanExec *node);
extern void ExecReScanSubqueryScan(SubqueryScanExec *node);

#endif							/* VQ_EXECUTOR_NODESUBQUERYSCAN_H */
