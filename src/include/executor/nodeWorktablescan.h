/*
 * nodeWorktablescan.h
 *	  The work-table scan: the rows of the working table of the recursive
 *	  union above it, read once per iteration of the union.
 */
#ifndef VQ_EXECUTOR_NODEWORKTABLESCAN_H
#define VQ_EXECUTOR_NODEWORKTABLESCAN_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct RecursiveUnionExec;

struct WorkTableScanExec : ScanState
{
	RecursiveUnionExec *rustate;	/* the owning recursive union; null until the first fetch */
};

extern WorkTableScanExec *ExecInitWorkTableScan(WorkTableScan *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecWorkTableScan(WorkTableScanExec *node);
extern void ExecEndWorkTableScan(WorkTableScanExec *node);
extern void ExecReScanWorkTableScan(WorkTableScanExec *node);

#endif							/* VQ_EXECUTOR_NODEWORKTABLESCAN_H */
