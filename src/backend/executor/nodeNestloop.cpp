/*
 * nodeNestloop.cpp
 *	  The nested-loop join.
 *
 * For every outer row the inner input is restarted; the outer values the
 * inner side reads (nestParams) are set as internal parameters first and
 * marked changed in the inner child, so that it and the nodes below it
 * that depend on them restart with the new values.
 */
#include "vortaq.h"

#include "executor/execExpr.h"
#include "executor/execProcnode.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/nodeJoin.h"
#include "executor/nodeNestloop.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "nodes/bitmapset.h"
#include "nodes/nodetags.h"
#include "utils/memutils.h"

NestLoopExec *
ExecInitNestLoop(NestLoop *node, ExecutorState *estate, int32 eflags)
{
	NestLoopExec *nlstate = palloc0_object<NestLoopExec>();

	nlstate->type = T_NestLoopState;
	vq_join_init_head(nlstate, node, estate);

	nlstate->outer_child = ExecInitNode(node->lefttree, estate, eflags);
	/* An inner side with parameters is restarted for new values, never rewound. */
	if (node->nestParams != NIL)
		eflags &= ~XFLAG_REWIND;
	else
		eflags |= XFLAG_REWIND;
	nlstate->inner_child = ExecInitNode(node->righttree, estate, eflags);

	ExecInitResultTupleSlot(estate, nlstate);
	switch (node->jointype)
	{
		case JOIN_INNER:
		case JOIN_SEMI:
			break;
		case JOIN_LEFT:
		case JOIN_ANTI:
			nlstate->null_inner_slot = ExecInitNullTupleSlot(estate, ExecGetResultType(nlstate->inner_child));
			break;
		default:
			elog(ERROR, "unrecognized join type: %d", static_cast<int>(node->jointype));
	}
	ExecAssignResultTypeFromTL(nlstate);
	ExecAssignProjectionInfo(nlstate, nullptr);

	nlstate->need_new_outer = true;
	nlstate->outer_matched = false;
	return nlstate;
}

/* Sets the inner side's parameters from the new outer row and restarts it. */
static void
nestloop_pass_params(NestLoopExec *node, TupleTableSlot *outer_slot)
{
	NestLoop   *plan = static_cast<NestLoop *>(node->plan);
	PlanState  *inner = node->inner_child;
	ListElement *lc;

	foreach(lc, plan->nestParams)
	{
		NestLoopParam *nlp = static_cast<NestLoopParam *>(lfirst(lc));
		ParamExecValue *prm = &node->state->internal_params[nlp->paramno];

		prm->value = slot_getattr(outer_slot, nlp->paramval->varattno, &prm->is_null);
		inner->changed_params = bms_add_member(inner->changed_params, nlp->paramno);
	}
	ExecReScan(inner);
}

TupleTableSlot *
ExecNestLoop(NestLoopExec *node)
{
	ExprContext *econtext = node->expr_context;
	TupleTableSlot *pending = vq_join_begin_fetch(node);

	if (pending != nullptr)
		return pending;

	for (;;)
	{
		if (node->need_new_outer)
		{
			TupleTableSlot *outer_slot = ExecProcNode(node->outer_child);

			if (outer_slot == nullptr || outer_slot->is_empty)
				return nullptr;
			econtext->outer_tuple = outer_slot;
			node->need_new_outer = false;
			node->outer_matched = false;
			nestloop_pass_params(node, outer_slot);
		}

		TupleTableSlot *inner_slot = ExecProcNode(node->inner_child);

		econtext->inner_tuple = inner_slot;

		if (inner_slot == nullptr || inner_slot->is_empty)
		{
			node->need_new_outer = true;
			if (!node->outer_matched && (node->jointype == JOIN_LEFT || node->jointype == JOIN_ANTI))
			{
				econtext->inner_tuple = node->null_inner_slot;

				TupleTableSlot *result = vq_join_emit(node);

				if (result != nullptr)
					return result;
			}
			continue;
		}

		bool		matched;
		bool		outer_done;
		TupleTableSlot *result = vq_join_test_pair(node, &matched, &outer_done);

		if (matched)
			node->outer_matched = true;
		if (outer_done)
			node->need_new_outer = true;
		if (result != nullptr)
			return result;

		vq_reset_per_tuple_memory(econtext);
	}
}

void
ExecEndNestLoop(NestLoopExec *node)
{
	ExecFreeExprContext(node);
	ExecClearTuple(node->result_slot);
	ExecEndNode(node->outer_child);
	ExecEndNode(node->inner_child);
}

void
ExecReScanNestLoop(NestLoopExec *node)
{
	/* A child with changed parameters restarts on its next fetch; the inner one restarts per outer row. */
	if (node->outer_child->changed_params == nullptr)
		ExecReScan(node->outer_child);
	node->more_from_tlist = false;
	node->need_new_outer = true;
	node->outer_matched = false;
}
