/*
 * nodeForeignscan.h
 *	  The foreign scan: the rows a foreign-data wrapper produces for a
 *	  foreign table, through the scan routines of the wrapper's routine
 *	  table.
 */
#ifndef VQ_EXECUTOR_NODEFOREIGNSCAN_H
#define VQ_EXECUTOR_NODEFOREIGNSCAN_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct ForeignScanExec : ScanState
{
	FdwRoutine *fdwroutine;		/* the wrapper's routine table, the node's own copy */
	void	   *fdw_state;		/* the wrapper's, null at start */
};

extern ForeignScanExec *ExecInitForeignScan(ForeignScan *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecForeignScan(ForeignScanExec *node);
extern void ExecEndForeignScan(ForeignScanExec *node);
extern void ExecReScanForeignScan(ForeignScanExec *node);

#endif							/* VQ_EXECUTOR_NODEFOREIGNSCAN_H */
