/*
 * nodeAppend.h
 *	  The Append node: the rows of its children one child after another.
 */
#ifndef VQ_EXECUTOR_NODEAPPEND_H
#define VQ_EXECUTOR_NODEAPPEND_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct AppendExec : PlanState
{
	PlanState **children;
	int32		child_count;	/* at least 1 */
	int32		current_child;
};

extern AppendExec *ExecInitAppend(Append *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecAppend(AppendExec *node);
extern void ExecEndAppend(AppendExec *node);
extern void ExecReScanAppend(AppendExec *node);

/*
 * For a node that keeps its children outside the generic child fields:
 * hands the node's changed parameters to each child and rescans those that
 * then have none (the others restart on their next fetch).
 */
extern void vq_rescan_child_list(PlanState *node, PlanState **children, int32 count);

#endif							/* VQ_EXECUTOR_NODEAPPEND_H */
