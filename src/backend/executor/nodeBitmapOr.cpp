/*
 * nodeBitmapOr.cpp
 *	  BitmapOr.
 *
 * A bitmap index scan child is handed the result bitmap and adds its
 * matches straight into it, so no union step is needed for it; any other
 * child (a BitmapAnd) returns a bitmap of its own, which becomes the
 * result when there is none yet or is united into it and freed.
 */
#include "vortaq.h"

#include "executor/execProcnode.h"
#include "executor/instrument.h"
#include "executor/nodeBitmapIndexscan.h"
#include "executor/nodeBitmapOr.h"
#include "nodes/nodetags.h"
#include "nodes/tidbitmap.h"
#include "utils/guc.h"

BitmapOrExec *
ExecInitBitmapOr(BitmapOr *node, ExecutorState *estate, int32 eflags)
{
	BitmapOrExec *orstate = palloc0_object<BitmapOrExec>();

	orstate->type = T_BitmapOrState;
	orstate->plan = node;
	orstate->state = estate;
	vq_bitmap_set_init_children(orstate, node->bitmapplans, eflags);
	return orstate;
}

Node *
MultiExecBitmapOr(BitmapOrExec *node)
{
	if (node->instrument != nullptr)
		InstrStartNode(node->instrument);

	TIDBitmap  *result = nullptr;

	for (int i = 0; i < node->bitmapplan_count; i++)
	{
		PlanState  *child = node->bitmapplans[i];

		if (IsA(child, BitmapIndexScanState))
		{
			if (result == nullptr)
				result = tbm_create(static_cast<int64>(work_mem) * 1024);
			reinterpret_cast<BitmapIndexScanExec *>(child)->target_bitmap = result;
			if (vq_bitmap_of_child(child) != result)
				elog(ERROR, "unrecognized result from subplan");
		}
		else
		{
			TIDBitmap  *bitmap = vq_bitmap_of_child(child);

			if (result == nullptr)
				result = bitmap;
			else
			{
				tbm_union(result, bitmap);
				tbm_free(bitmap);
			}
		}
	}
	if (result == nullptr)
		elog(ERROR, "BitmapOr doesn't support zero inputs");

	if (node->instrument != nullptr)
		InstrStopNode(node->instrument, 0);
	return reinterpret_cast<Node *>(result);
}

void
ExecReScanBitmapOr(BitmapOrExec *node)
{
	vq_bitmap_set_rescan_children(node);
}

void
ExecEndBitmapOr(BitmapOrExec *node)
{
	vq_bitmap_set_end_children(node);
}
