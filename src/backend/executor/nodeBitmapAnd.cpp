/*
 * nodeBitmapAnd.cpp
 *	  BitmapAnd, and the child array it shares with BitmapOr.
 *
 * The children run in plan order; the first bitmap becomes the result and
 * every later one is intersected into it and freed.  Once the result is
 * empty no later child can add anything, so the rest are not run at all.
 */
#include "vortaq.h"

#include "executor/execProcnode.h"
#include "executor/instrument.h"
#include "executor/nodeBitmapAnd.h"
#include "executor/nodeBitmapIndexscan.h"
#include "executor/planstate_setup.h"
#include "nodes/nodetags.h"
#include "nodes/tidbitmap.h"

void
vq_bitmap_set_init_children(VqBitmapSetHead *head, List *plans, int32 eflags)
{
	const int	count = list_length(plans);
	int			position = 0;
	ListElement *l;

	head->bitmapplans = palloc0_array<PlanState *>(static_cast<Size>(Max(count, 1)));
	head->bitmapplan_count = count;
	foreach(l, plans)
		head->bitmapplans[position++] = ExecInitNode(static_cast<Plan *>(lfirst(l)), head->state, eflags);
}

void
vq_bitmap_set_rescan_children(VqBitmapSetHead *head)
{
	for (int i = 0; i < head->bitmapplan_count; i++)
	{
		PlanState  *child = head->bitmapplans[i];

		/* The children are not the node's outer or inner child, so the generic rescan does not reach them. */
		if (head->changed_params != nullptr)
			UpdateChangedParamSet(child, head->changed_params);
		if (child->changed_params == nullptr)
			ExecReScan(child);
	}
}

void
vq_bitmap_set_end_children(VqBitmapSetHead *head)
{
	for (int i = 0; i < head->bitmapplan_count; i++)
	{
		if (head->bitmapplans[i] != nullptr)
			ExecEndNode(head->bitmapplans[i]);
	}
}

BitmapAndExec *
ExecInitBitmapAnd(BitmapAnd *node, ExecutorState *estate, int32 eflags)
{
	BitmapAndExec *andstate = palloc0_object<BitmapAndExec>();

	andstate->type = T_BitmapAndState;
	andstate->plan = node;
	andstate->state = estate;
	vq_bitmap_set_init_children(andstate, node->bitmapplans, eflags);
	return andstate;
}

Node *
MultiExecBitmapAnd(BitmapAndExec *node)
{
	if (node->instrument != nullptr)
		InstrStartNode(node->instrument);

	TIDBitmap  *result = nullptr;

	for (int i = 0; i < node->bitmapplan_count; i++)
	{
		TIDBitmap  *bitmap = vq_bitmap_of_child(node->bitmapplans[i]);

		if (result == nullptr)
			result = bitmap;
		else
		{
			tbm_intersect(result, bitmap);
			tbm_free(bitmap);
		}
		if (tbm_is_empty(result))
			break;
	}
	if (result == nullptr)
		elog(ERROR, "BitmapAnd doesn't support zero inputs");

	if (node->instrument != nullptr)
		InstrStopNode(node->instrument, 0);
	return reinterpret_cast<Node *>(result);
}

void
ExecReScanBitmapAnd(BitmapAndExec *node)
{
	vq_bitmap_set_rescan_children(node);
}

void
ExecEndBitmapAnd(BitmapAndExec *node)
{
	vq_bitmap_set_end_children(node);
}
