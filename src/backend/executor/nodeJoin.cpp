/*
 * nodeJoin.cpp
 *	  The parts of nested-loop, merge and hash joins that do not depend on
 *	  how the rows are paired.
 */
#include "vortaq.h"

#include "executor/execExpr.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/instrument.h"
#include "executor/nodeJoin.h"
#include "executor/planstate_setup.h"
#include "executor/setresult.h"
#include "utils/memutils.h"

// Prepares what the join kinds share and turns a pair of rows into an output row or null. A fetch
// opens with vq_join_begin_fetch, which first drains a set left over from the last projection. The
// join then puts a pair into expr_context and calls vq_join_test_pair, whose survivors are
// filtered and projected by vq_emit_if_qual. The two ends meet in more_from_tlist.
void
vq_join_init_head(JoinExec *state, Join *plan, ExecutorState *estate)
{
	state->plan = plan;
	state->state = estate;
	state->jointype = plan->jointype;
	ExecAssignExprContext(estate, state);
	state->target_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(plan->targetlist), state));
	state->qual_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(plan->qual), state));
	state->joinqual_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(plan->joinqual), state));
}

void
vq_join_count_removed(PlanState *node, bool by_join_condition)
{
	if (node->instrument == nullptr)
		return;
	if (by_join_condition)
		node->instrument->removed_first += 1;
	else
		node->instrument->removed_second += 1;
}

// Null means only that this row gave nothing, because the condition failed or its set was empty,
// so a join goes on to its next pair.
TupleTableSlot *
vq_emit_if_qual(PlanState *node, bool count_first)
{
	if (!ExecQual(node->qual_states, node->expr_context, false))
	{
		vq_join_count_removed(node, count_first);
		return nullptr;
	}

	SetProgress progress;
	TupleTableSlot *result = ExecProject(node->projection, &progress);

	if (progress == SET_END)
		return nullptr;
	node->more_from_tlist = progress == SET_MORE;
	return result;
}

TupleTableSlot *
vq_join_emit(JoinExec *node)
{
	return vq_emit_if_qual(node, false);
}

TupleTableSlot *
vq_resume_tlist_set(PlanState *node)
{
	if (!node->more_from_tlist)
		return nullptr;

	SetProgress progress;
	TupleTableSlot *result = ExecProject(node->projection, &progress);

	if (progress == SET_MORE)
		return result;
	node->more_from_tlist = false;
	return nullptr;
}

TupleTableSlot *
vq_join_begin_fetch(JoinExec *node)
{
	if (TupleTableSlot *pending = vq_resume_tlist_set(node))
		return pending;
	// Only once the pending set is drained, since its evaluation may still use this memory.
	vq_reset_per_tuple_memory(node->expr_context);
	return nullptr;
}

TupleTableSlot *
vq_join_test_pair(JoinExec *node, bool *matched, bool *outer_done)
{
	*matched = ExecQual(node->joinqual_states, node->expr_context, false);
	*outer_done = false;
	if (!*matched)
	{
		vq_join_count_removed(node, true);
		return nullptr;
	}
	// A match rules the outer row out, so it needs no further inner rows.
	if (node->jointype == JOIN_ANTI)
	{
		*outer_done = true;
		return nullptr;
	}
	*outer_done = node->jointype == JOIN_SEMI;
	// *matched stays true even if the other condition rejects the pair, so an outer join does not
	// null-fill that row.
	return vq_join_emit(node);
}
