/*
 * nodeBitmapAnd.h
 *	  BitmapAnd: the intersection of the bitmaps of its children, and the
 *	  child array it shares with BitmapOr.
 */
#ifndef VQ_EXECUTOR_NODEBITMAPAND_H
#define VQ_EXECUTOR_NODEBITMAPAND_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

/*
 * What BitmapAnd and BitmapOr share: the states of their children (the
 * plans of bitmapplans, in order).  Neither has an expression context, a
 * result slot or a projection.
 */
struct VqBitmapSetHead : PlanState
{
	PlanState **bitmapplans;
	int32		bitmapplan_count;
};

struct BitmapAndExec : VqBitmapSetHead
{
};

extern BitmapAndExec *ExecInitBitmapAnd(BitmapAnd *node, ExecutorState *estate, int32 eflags);
extern Node *MultiExecBitmapAnd(BitmapAndExec *node);
extern void ExecReScanBitmapAnd(BitmapAndExec *node);
extern void ExecEndBitmapAnd(BitmapAndExec *node);

/* Builds the state of each plan of plans into head's child array, with the start flags. */
extern void vq_bitmap_set_init_children(VqBitmapSetHead *head, List *plans, int32 eflags);
/*
 * Hands the node's changed parameters to each child, rescanning at once
 * the children left without any (the others restart on their next call).
 */
extern void vq_bitmap_set_rescan_children(VqBitmapSetHead *head);
extern void vq_bitmap_set_end_children(VqBitmapSetHead *head);

#endif							/* VQ_EXECUTOR_NODEBITMAPAND_H */
