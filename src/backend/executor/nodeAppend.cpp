/*
 * nodeAppend.cpp
 *	  The Append node.
 *
 * The children run one after another in the executor's direction; running
 * backward after the end returns the last child's rows in reverse first.
 * The planner never makes an Append without children (an input that
 * cannot produce rows is a Result with a false condition).
 */
#include "vortaq.h"

#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/nodeAppend.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"

AppendExec *
ExecInitAppend(Append *node, ExecutorState *estate, int32 eflags)
{
	AppendExec *appendstate = palloc0_object<AppendExec>();

	appendstate->type = T_AppendState;
	appendstate->plan = node;
	appendstate->state = estate;
	appendstate->child_count = list_length(node->appendplans);
	Assert(appendstate->child_count > 0);
	appendstate->children = palloc0_array<PlanState *>(static_cast<size_t>(appendstate->child_count));

	ExecInitResultTupleSlot(estate, appendstate);

	int32		i = 0;
	ListElement *lc;

	foreach(lc, node->appendplans)
		appendstate->children[i++] = ExecInitNode(static_cast<Plan *>(lfirst(lc)), estate, eflags);

	ExecAssignResultTypeFromTL(appendstate);
	appendstate->projection = nullptr;
	appendstate->current_child = 0;
	return appendstate;
}

TupleTableSlot *
ExecAppend(AppendExec *node)
{
	for (;;)
	{
		TupleTableSlot *slot = ExecProcNode(node->children[node->current_child]);

		if (slot != nullptr && !slot->is_empty)
			return slot;

		if (node->state->direction == ForwardScanDirection)
			node->current_child++;
		else
			node->current_child--;

		if (node->current_child < 0 || node->current_child >= node->child_count)
		{
			/* Stay at the nearest end, so that turning round finds that child's rows. */
			node->current_child = node->current_child < 0 ? 0 : node->child_count - 1;
			return ExecClearTuple(node->result_slot);
		}
	}
}

void
ExecEndAppend(AppendExec *node)
{
	for (int32 i = 0; i < node->child_count; i++)
		ExecEndNode(node->children[i]);
}

void
vq_rescan_child_list(PlanState *node, PlanState **children, int32 count)
{
	for (int32 i = 0; i < count; i++)
	{
		PlanState  *child = children[i];

		if (node->changed_params != nullptr)
			UpdateChangedParamSet(child, node->changed_params);
		if (child->changed_params == nullptr)
			ExecReScan(child);
	}
}

void
ExecReScanAppend(AppendExec *node)
{
	vq_rescan_child_list(node, node->children, node->child_count);
	node->current_child = 0;
}
