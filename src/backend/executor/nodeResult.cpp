/*
 * nodeResult.cpp
 *	  The Result plan node.
 *
 * Without an outer child the node computes its target list exactly once
 * (SELECT 1, or the constant row of an INSERT ... VALUES); with one it
 * projects each row of the child.  A one-time condition (resconstantqual,
 * which reads no column) is tested before the first row: when it is false
 * the node returns nothing and never asks its child for a row, which is how
 * the planner makes an input that cannot produce rows.
 */
#include "vortaq.h"

#include "executor/execExpr.h"
#include "executor/execProcnode.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/nodeResult.h"
#include "executor/planstate_setup.h"
#include "executor/setresult.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"
#include "utils/memutils.h"

ResultExec *
ExecInitResult(Result *node, ExecutorState *estate, int32 eflags)
{
	ResultExec *resstate = palloc0_object<ResultExec>();

	resstate->type = T_ResultState;
	resstate->plan = node;
	resstate->state = estate;
	resstate->done = false;
	resstate->check_constant_qual = node->resconstantqual != nullptr;

	ExecAssignExprContext(estate, resstate);
	ExecInitResultTupleSlot(estate, resstate);

	/* Columns of the child's row and constants are stored by the projection: they get no state. */
	resstate->target_states = ExecInitTargetList(node->targetlist, resstate);
	resstate->qual_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->qual), resstate));
	resstate->constant_qual = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->resconstantqual), resstate));

	resstate->outer_child = ExecInitNode(node->lefttree, estate, eflags);

	ExecAssignResultTypeFromTL(resstate);
	ExecAssignTargetListProjection(resstate, nullptr);
	return resstate;
}

TupleTableSlot *
ExecResult(ResultExec *node)
{
	ExprContext *econtext = node->expr_context;

	if (node->check_constant_qual)
	{
		node->check_constant_qual = false;
		if (!ExecQual(node->constant_qual, econtext, false))
		{
			node->done = true;
			return nullptr;
		}
	}

	/*
	 * The rest of a set that the target list is still returning for the last
	 * input row.  The previous row's values are consumed: each row of the set
	 * gets fresh per-row memory (set calls keep their arguments in their own).
	 */
	if (node->more_from_tlist)
	{
		vq_reset_per_tuple_memory(econtext);

		SetProgress progress;
		TupleTableSlot *slot = ExecProject(node->projection, &progress);

		if (progress == SET_MORE)
			return slot;
		node->more_from_tlist = false;
	}

	vq_reset_per_tuple_memory(econtext);

	while (!node->done)
	{
		if (node->outer_child != nullptr)
		{
			TupleTableSlot *outer_slot = ExecProcNode(node->outer_child);

			if (outer_slot == nullptr || outer_slot->is_empty)
				return nullptr;
			econtext->outer_tuple = outer_slot;
		}
		else
			node->done = true;

		SetProgress progress;
		TupleTableSlot *result = ExecProject(node->projection, &progress);

		/* A set that produced no row for this input: go on to the next. */
		if (progress != SET_END)
		{
			node->more_from_tlist = progress == SET_MORE;
			return result;
		}
	}
	return nullptr;
}

void
ExecEndResult(ResultExec *node)
{
	ExecFreeExprContext(node);
	ExecClearTuple(node->result_slot);
	ExecEndNode(node->outer_child);
}

void
ExecReScanResult(ResultExec *node)
{
	node->done = false;
	node->more_from_tlist = false;
	node->check_constant_qual = static_cast<Result *>(node->plan)->resconstantqual != nullptr;

	/* A child with changed parameters restarts on its next fetch. */
	if (node->outer_child != nullptr && node->outer_child->changed_params == nullptr)
		ExecReScan(node->outer_child);
}

void
ExecResultMarkPos(ResultExec *node)
{
	if (node->outer_child != nullptr)
		ExecMarkPos(node->outer_child);
	else
		elog(DEBUG2, "Result nodes do not support mark/restore");
}

void
ExecResultRestrPos(ResultExec *node)
{
	if (node->outer_child != nullptr)
		ExecRestrPos(node->outer_child);
	else
		elog(ERROR, "Result nodes do not support mark/restore");
}
