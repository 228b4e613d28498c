/*
 * nodeGroup.cpp
 *	  The Group node.
 *
 * The scan slot holds a copy of the current group's first row; the
 * qualification (HAVING) and the target list are computed from it.
 */
#include "vortaq.h"

#include "executor/execExpr.h"
#include "executor/execGrouping.h"
#include "executor/execProcnode.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/nodeGroup.h"
#include "executor/nodeJoin.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"
#include "utils/memutils.h"

// Collapses each run of adjacent input rows with equal grouping columns into one group, so equal
// rows must arrive next to each other. ExecGroup reads the child until a row differs from the one
// in the scan slot, copies that row there and lets group_emit filter and project it. An empty scan
// slot means no group has been started since init or rescan; done means the input has ended.
GroupExec *
ExecInitGroup(Group *node, ExecutorState *estate, int32 eflags)
{
	GroupExec  *grpstate = palloc0_object<GroupExec>();

	grpstate->type = T_GroupState;
	grpstate->plan = node;
	grpstate->state = estate;
	grpstate->done = false;

	ExecAssignExprContext(estate, grpstate);
	ExecInitScanTupleSlot(estate, grpstate);
	ExecInitResultTupleSlot(estate, grpstate);
	grpstate->target_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->targetlist), grpstate));
	grpstate->qual_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->qual), grpstate));
	grpstate->outer_child = ExecInitNode(node->lefttree, estate, eflags);

	ExecAssignScanTypeFromOuterPlan(grpstate);
	ExecAssignResultTypeFromTL(grpstate);
	ExecAssignProjectionInfo(grpstate, nullptr);
	grpstate->eq_functions = execTuplesMatchPrepare(node->numCols, node->grpOperators);
	return grpstate;
}

/* The group's row when its first row (in the scan slot) passes the qualification; else null. */
static TupleTableSlot *
group_emit(GroupExec *node)
{
	node->expr_context->outer_tuple = node->scan_slot;
	return vq_emit_if_qual(node, true);
}

TupleTableSlot *
ExecGroup(GroupExec *node)
{
	Group	   *plan = static_cast<Group *>(node->plan);
	ExprContext *econtext = node->expr_context;

	if (node->done)
		return nullptr;

	// Rows still due from the current group's target list go out first, since reading on would
	// replace the scan slot.
	if (TupleTableSlot *pending = vq_resume_tlist_set(node))
		return pending;

	vq_reset_per_tuple_memory(econtext);

	if (node->scan_slot->is_empty)
	{
		TupleTableSlot *slot = ExecProcNode(node->outer_child);

		if (slot == nullptr || slot->is_empty)
		{
			node->done = true;
			return nullptr;
		}
		ExecCopySlot(node->scan_slot, slot);

		TupleTableSlot *result = group_emit(node);

		if (result != nullptr)
			return result;
	}

	for (;;)
	{
		TupleTableSlot *slot;

		/* Over the rest of the current group. */
		for (;;)
		{
			slot = ExecProcNode(node->outer_child);
			if (slot == nullptr || slot->is_empty)
			{
				// Nothing is owed here: the last group was emitted or rejected when its first row
				// came in.
				node->done = true;
				return nullptr;
			}
			// With keys 1, 1, 2 the second 1 matches the slot and is skipped; 2 leaves the loop as
			// the next group's first row.
			if (!execTuplesMatch(slot, node->scan_slot, plan->numCols, plan->grpColIdx, node->eq_functions,
								 vq_per_tuple_memory(econtext)))
				break;
		}

		ExecCopySlot(node->scan_slot, slot);

		TupleTableSlot *result = group_emit(node);

		// Null means the group failed the qualification, so the loop goes on to skip its remaining
		// rows.
		if (result != nullptr)
			return result;
	}
}

void
ExecEndGroup(GroupExec *node)
{
	ExecFreeExprContext(node);
	ExecClearTuple(node->scan_slot);
	ExecEndNode(node->outer_child);
}

void
ExecReScanGroup(GroupExec *node)
{
	node->done = false;
	node->more_from_tlist = false;
	// If the old row stayed, a rescan would skip leading rows equal to it as part of a group
	// already handled.
	ExecClearTuple(node->scan_slot);
	if (node->outer_child != nullptr && node->outer_child->changed_params == nullptr)
		ExecReScan(node->outer_child);
}
