/*
 * nodeCtescan.h
 *	  The CTE scan: the rows of a WITH query, shared by every reference to
 *	  it through one tuple store that the first reference (the leader)
 *	  owns; each reference reads it with a read pointer of its own, and the
 *	  WITH query runs only as far as the most advanced reader needs.
 */
#ifndef VQ_EXECUTOR_NODECTESCAN_H
#define VQ_EXECUTOR_NODECTESCAN_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct CteScanExec : ScanState
{
	int32		eflags;			/* the start flags with XFLAG_REWIND */
	int32		readptr;		/* this reference's read pointer in the leader's store */
	PlanState  *cteplanstate;	/* the WITH query's plan state */
	CteScanExec *leader;		/* the first reference initialised; itself for the leader */
	/* in the leader only: */
	TupleStoreHandle *cte_table;	/* the rows read from the WITH query so far */
	bool		eof_cte;		/* the WITH query has no more rows */
};

extern CteScanExec *ExecInitCteScan(CteScan *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecCteScan(CteScanExec *node);
extern void ExecEndCteScan(CteScanExec *node);
extern void ExecReScanCteScan(CteScanExec *node);

#endif							/* VQ_EXECUTOR_NODECTESCAN_H */
