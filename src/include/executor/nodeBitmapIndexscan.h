/*
 * nodeBitmapIndexscan.h
 *	  The bitmap index scan: the locators of every index entry matching the
 *	  scan's conditions, handed over at once as a TIDBitmap instead of row
 *	  by row.  It reads no table; the bitmap heap scan above it does.  Also
 *	  the check every consumer of a bitmap-producing child makes on what
 *	  the child hands over.
 */
#ifndef VQ_EXECUTOR_NODEBITMAPINDEXSCAN_H
#define VQ_EXECUTOR_NODEBITMAPINDEXSCAN_H

#include "access/relscan.h"
#include "access/skey.h"
#include "executor/nodeIndexscan.h"
#include "nodes/execnodes.h"
#include "nodes/plannodes.h"
#include "nodes/tidbitmap.h"

/*
 * No scan relation, no slots and no expression context of its own: the
 * keys (the run-time ones computed in a context kept for them, reset only
 * at rescans), the index and its bitmap scan.
 */
struct BitmapIndexScanExec : PlanState
{
	TIDBitmap  *target_bitmap;	/* set by a parent BitmapOr for one call: add into it */
	ScanKey		scan_keys;
	int32		scan_key_count;
	RuntimeScanKey *runtime_keys;
	int32		runtime_key_count;
	ArrayScanKey *array_keys;	/* arrays the index method cannot search, stepped here */
	int32		array_key_count;
	bool		runtime_keys_ready; /* the keys hold current values; false also after an empty array */
	ExprContext *runtime_context;	/* null without run-time and array keys */
	RelationData *index_relation;	/* null when only explaining */
	IndexScanDescriptor index_scan; /* null when only explaining */
};

extern BitmapIndexScanExec *ExecInitBitmapIndexScan(BitmapIndexScan *node, ExecutorState *estate, int32 eflags);
extern Node *MultiExecBitmapIndexScan(BitmapIndexScanExec *node);
extern void ExecReScanBitmapIndexScan(BitmapIndexScanExec *node);
extern void ExecEndBitmapIndexScan(BitmapIndexScanExec *node);

/*
 * The whole output of a bitmap-producing child (MultiExecProcNode), which
 * must be a TIDBitmap: anything else is "unrecognized result from subplan".
 */
extern TIDBitmap *vq_bitmap_of_child(PlanState *child);

#endif							/* VQ_EXECUTOR_NODEBITMAPINDEXSCAN_H */
