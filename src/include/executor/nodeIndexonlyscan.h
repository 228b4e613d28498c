/*
 * nodeIndexonlyscan.h
 *	  The index-only scan: the values an index holds for the entries that
 *	  match the scan's conditions, reading the table only for pages not
 *	  known to be visible to everyone.
 */
#ifndef VQ_EXECUTOR_NODEINDEXONLYSCAN_H
#define VQ_EXECUTOR_NODEINDEXONLYSCAN_H

#include "executor/nodeIndexscan.h"
#include "storage/bufmgr.h"

struct IndexOnlyScanExec : VqIndexScanHead
{
	List	   *indexqual_states;	/* re-tests index values the index only possibly matched */
	Buffer		visibility_buffer;	/* the pinned visibility-map page, or InvalidBuffer */
	long		heap_fetches;	/* entries whose table row had to be read */
};

extern IndexOnlyScanExec *ExecInitIndexOnlyScan(IndexOnlyScan *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecIndexOnlyScan(IndexOnlyScanExec *node);
extern void ExecEndIndexOnlyScan(IndexOnlyScanExec *node);
extern void ExecReScanIndexOnlyScan(IndexOnlyScanExec *node);
extern void ExecIndexOnlyMarkPos(IndexOnlyScanExec *node);
extern void ExecIndexOnlyRestrPos(IndexOnlyScanExec *node);

#endif							/* VQ_EXECUTOR_NODEINDEXONLYSCAN_H */
