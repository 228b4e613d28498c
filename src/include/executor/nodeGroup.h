/*
 * nodeGroup.h
 *	  The Group node: one row per group of rows equal on the grouping
 *	  columns (sorted input), computed from the group's first row.
 */
#ifndef VQ_EXECUTOR_NODEGROUP_H
#define VQ_EXECUTOR_NODEGROUP_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct GroupExec : ScanState
{
	FunctionLookupInfo *eq_functions;	/* per grouping column */
	bool		done;
};

extern GroupExec *ExecInitGroup(Group *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecGroup(GroupExec *node);
extern void ExecEndGroup(GroupExec *node);
extern void ExecReScanGroup(GroupExec *node);

#endif							/* VQ_EXECUTOR_NODEGROUP_H */
