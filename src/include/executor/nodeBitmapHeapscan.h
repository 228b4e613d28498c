/*
 * nodeBitmapHeapscan.h
 *	  The bitmap heap scan: the table rows of the bitmap its child subtree
 *	  builds, read page by page in block order, with the index conditions
 *	  tested again on the rows of pages the bitmap could not keep exact.
 */
#ifndef VQ_EXECUTOR_NODEBITMAPHEAPSCAN_H
#define VQ_EXECUTOR_NODEBITMAPHEAPSCAN_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"
#include "nodes/tidbitmap.h"

/*
 * The scan head's heap scan serves as the page state: the block count at
 * scan start, the pinned current page, its visible line numbers and the
 * index of the current one.  The bitmap, its cursor and the page entry
 * being read are null until the first fetch and after a rescan.
 */
struct BitmapHeapScanExec : ScanState
{
	List	   *bitmapqualorig_states;	/* the index conditions on table columns */
	TIDBitmap  *bitmap;
	TIDBitmapCursor *iterator;
	TIDBitmapResult *current_page;	/* null: take the next page of the bitmap */
};

extern BitmapHeapScanExec *ExecInitBitmapHeapScan(BitmapHeapScan *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecBitmapHeapScan(BitmapHeapScanExec *node);
extern void ExecReScanBitmapHeapScan(BitmapHeapScanExec *node);
extern void ExecEndBitmapHeapScan(BitmapHeapScanExec *node);

#endif							/* VQ_EXECUTOR_NODEBITMAPHEAPSCAN_H */
