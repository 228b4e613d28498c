/*
 * nodeValuesscan.h
 *	  The VALUES scan: the rows of a VALUES list, each evaluated when it is
 *	  fetched, forward or backward, with mark and restore.
 */
#ifndef VQ_EXECUTOR_NODEVALUESSCAN_H
#define VQ_EXECUTOR_NODEVALUESSCAN_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct ValuesScanExec : ScanState
{
	ExprContext *row_context;	/* evaluates one VALUES row; reset for each; made on first need */
	List	  **expression_lists;	/* the rows, list_count of them */
	int32		list_count;
	int32		current_index;	/* -1 before the first row, list_count after the last */
	int32		marked_index;
};

extern ValuesScanExec *ExecInitValuesScan(ValuesScan *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecValuesScan(ValuesScanExec *node);
extern void ExecEndValuesScan(ValuesScanExec *node);
extern void ExecReScanValuesScan(ValuesScanExec *node);
extern void ExecValuesMarkPos(ValuesScanExec *node);
extern void ExecValuesRestrPos(ValuesScanExec *node);

#endif							/* VQ_EXECUTOR_NODEVALUESSCAN_H */
