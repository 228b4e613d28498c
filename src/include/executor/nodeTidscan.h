/*
 * nodeTidscan.h
 *	  The TID scan: the table rows named by item pointers that the scan's
 *	  conditions give (ctid = value, ctid = ANY (array), WHERE CURRENT OF),
 *	  each once and in physical order, forward or backward, with mark and
 *	  restore.
 */
#ifndef VQ_EXECUTOR_NODETIDSCAN_H
#define VQ_EXECUTOR_NODETIDSCAN_H

#include "access/htup.h"
#include "nodes/execnodes.h"
#include "nodes/plannodes.h"
#include "storage/itemptr.h"

struct TidScanExec : ScanState
{
	List	   *tidqual_states; /* states of tidquals */
	bool		is_current_of;	/* the list came from WHERE CURRENT OF */
	int32		tid_count;		/* item pointers in tid_list */
	int32		tid_position;	/* -1 before the first */
	int32		tid_marked;
	ItemPointerData *tid_list;	/* sorted, without duplicates; null until the first fetch */
	HeapTupleData scan_tuple;	/* the header of the row fetched last */
};

extern TidScanExec *ExecInitTidScan(TidScan *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecTidScan(TidScanExec *node);
extern void ExecEndTidScan(TidScanExec *node);
extern void ExecReScanTidScan(TidScanExec *node);
extern void ExecTidMarkPos(TidScanExec *node);
extern void ExecTidRestrPos(TidScanExec *node);

#endif							/* VQ_EXECUTOR_NODETIDSCAN_H */
