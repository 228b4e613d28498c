/*
 * nodeLimit.cpp
 *	  The Limit node.
 *
 * The node passes its child's rows through unchanged, only those inside
 * the window of OFFSET and LIMIT.  Both limits are expressions (they may
 * read parameters), computed on the first fetch after start or rescan.
 * The node moves both ways: it remembers where it stands relative to the
 * window, so that stepping off either end and back returns the window's
 * last or first row again without asking the child to move more than
 * once past the window.  A sort below the node is told how many rows will
 * be wanted, so that it can keep only those.
 */
#include "vortaq.h"

#include "executor/nodeLimit.h"

#include "executor/execExpr.h"
#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "utils/errcodes.h"

namespace
{

/*
 * The bound of a sort kind below the node: the sort itself, or each input
 * of a merge append.  Neither kind can be built yet, so no such child
 * exists to be told.
 * stand-in [limit-bound-to-sort] until the sort and merge append nodes
 */
void
push_bound_to_sort_kind(PlanState *child, bool bounded, int64 bound)
{
	(void) child;
	(void) bounded;
	(void) bound;
}

/* The bound of the child: offset + count rows, or none with no count or when the sum overflows. */
void
LimitPushBoundToChild(LimitExec *node, PlanState *child)
{
	int64		bound = 0;
	const bool	bounded = !node->no_count && !__builtin_add_overflow(node->offset, node->count, &bound);

	switch (nodeTag(child))
	{
		case T_SortState:
		case T_MergeAppendState:
			push_bound_to_sort_kind(child, bounded, bound);
			break;
		case T_ResultState:
			/* A set in the target list makes more rows than it reads: no bound passes it. */
			if (child->outer_child != nullptr &&
				!expression_returns_set(reinterpret_cast<Node *>(child->plan->targetlist)))
				LimitPushBoundToChild(node, child->outer_child);
			break;
		default:
			break;
	}
}

/* The value of a limit expression as int64; *is_null when it is null. */
int64
limit_value(ExpressionState *state, ExprContext *econtext, bool *is_null)
{
	const Datum value = ExecEvalExprSwitchContext(state, econtext, is_null, nullptr);

	return *is_null ? 0 : DatumGetInt64(value);
}

void
recompute_limits(LimitExec *node)
{
	ExprContext *econtext = node->expr_context;
	bool		is_null;

	node->offset = 0;
	if (node->limit_offset != nullptr)
	{
		node->offset = limit_value(node->limit_offset, econtext, &is_null);
		if (is_null)
			node->offset = 0;
		else if (node->offset < 0)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_ROW_COUNT_IN_RESULT_OFFSET_CLAUSE),
					 errmsg("OFFSET must not be negative")));
	}

	node->count = 0;
	node->no_count = true;
	if (node->limit_count != nullptr)
	{
		node->count = limit_value(node->limit_count, econtext, &is_null);
		if (is_null)
			node->count = 0;
		else if (node->count < 0)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_ROW_COUNT_IN_LIMIT_CLAUSE),
					 errmsg("LIMIT must not be negative")));
		else
			node->no_count = false;
	}

	node->position = 0;
	node->subslot = nullptr;
	node->lstate = LIMIT_READY;

	LimitPushBoundToChild(node, node->outer_child);
}

bool
is_no_row(const TupleTableSlot *slot)
{
	return slot == nullptr || slot->is_empty;
}

/* A backward step the child must be able to take. */
TupleTableSlot *
fetch_backward(PlanState *child)
{
	TupleTableSlot *slot = ExecProcNode(child);

	if (is_no_row(slot))
	{
		elog(ERROR, "LIMIT subplan failed to run backwards");
		__builtin_unreachable();
	}
	return slot;
}

/* LIMIT_READY going forward: skip the offset's rows and return the window's first. */
TupleTableSlot *
enter_window(LimitExec *node, PlanState *child)
{
	if (node->count <= 0 && !node->no_count)
	{
		node->lstate = LIMIT_NOTHING;
		return nullptr;
	}
	for (;;)
	{
		TupleTableSlot *slot = ExecProcNode(child);

		if (is_no_row(slot))
		{
			node->lstate = LIMIT_NOTHING;
			return nullptr;
		}
		node->subslot = slot;
		if (++node->position > node->offset)
			break;
	}
	node->lstate = LIMIT_WITHIN;
	return node->subslot;
}

TupleTableSlot *
step_within(LimitExec *node, PlanState *child, bool forward)
{
	if (forward)
	{
		/* At the window's end the child is not advanced, so a step back finds its row where it was. */
		if (!node->no_count && node->position - node->offset >= node->count)
		{
			node->lstate = LIMIT_PAST_END;
			return nullptr;
		}

		TupleTableSlot *slot = ExecProcNode(child);

		if (is_no_row(slot))
		{
			node->lstate = LIMIT_CHILD_DONE;
			return nullptr;
		}
		node->subslot = slot;
		node->position++;
		return slot;
	}

	if (node->position <= node->offset + 1)
	{
		node->lstate = LIMIT_BEFORE_START;
		return nullptr;
	}
	node->subslot = fetch_backward(child);
	node->position--;
	return node->subslot;
}

}								/* namespace */

LimitExec *
ExecInitLimit(Limit *node, ExecutorState *estate, int32 eflags)
{
	LimitExec  *limitstate = palloc0_object<LimitExec>();

	limitstate->type = T_LimitState;
	limitstate->plan = node;
	limitstate->state = estate;
	limitstate->lstate = LIMIT_START;

	/* The context serves the two limit expressions only: the node neither filters nor projects. */
	ExecAssignExprContext(estate, limitstate);
	limitstate->limit_offset = ExecInitExpr(reinterpret_cast<Expr *>(node->limitOffset), limitstate);
	limitstate->limit_count = ExecInitExpr(reinterpret_cast<Expr *>(node->limitCount), limitstate);

	ExecInitResultTupleSlot(estate, limitstate);
	limitstate->outer_child = ExecInitNode(node->lefttree, estate, eflags);

	ExecAssignResultTypeFromTL(limitstate);
	limitstate->projection = nullptr;
	return limitstate;
}

TupleTableSlot *
ExecLimit(LimitExec *node)
{
	const bool	forward = node->state->direction == ForwardScanDirection;
	PlanState  *child = node->outer_child;

	switch (node->lstate)
	{
		case LIMIT_START:
			recompute_limits(node);
			return forward ? enter_window(node, child) : nullptr;
		case LIMIT_READY:
			return forward ? enter_window(node, child) : nullptr;
		case LIMIT_NOTHING:
			return nullptr;
		case LIMIT_WITHIN:
			return step_within(node, child, forward);
		case LIMIT_CHILD_DONE:
			if (forward)
				return nullptr;
			/* The position was not advanced when the child ran out. */
			node->subslot = fetch_backward(child);
			node->lstate = LIMIT_WITHIN;
			return node->subslot;
		case LIMIT_PAST_END:
			if (forward)
				return nullptr;
			node->lstate = LIMIT_WITHIN;
			return node->subslot;
		case LIMIT_BEFORE_START:
			if (!forward)
				return nullptr;
			node->lstate = LIMIT_WITHIN;
			return node->subslot;
	}
	elog(ERROR, "impossible LIMIT state: %d", static_cast<int>(node->lstate));
	__builtin_unreachable();
}

void
ExecEndLimit(LimitExec *node)
{
	ExecFreeExprContext(node);
	ExecEndNode(node->outer_child);
}

void
ExecReScanLimit(LimitExec *node)
{
	/* First, so that a sort below is rescanned with its new bound. */
	recompute_limits(node);

	if (node->outer_child->changed_params == nullptr)
		ExecReScan(node->outer_child);
}
