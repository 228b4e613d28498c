/*
 * execUtils.cpp
 *	  Expression-context callbacks: the part of the executor's utilities
 *	  that set-returning functions rely on.
 *
 * A set-returning function registers a callback with the expression
 * context of its call; the executor runs the callbacks when it shuts the
 * context down or rescans, so a set abandoned after some rows still frees
 * the function's state.
 *
 * The executor state here is the least that index building and catalog
 * index upkeep need: a memory context of its own, the expression contexts
 * made for it and its per-row context.
 */
#include "vortaq.h"

#include "executor/executor.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

/* stand-in [expr-context] until the executor */
void
RegisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function,
							Datum arg)
{
	ExprContext_CB *ecxt_callback = static_cast<ExprContext_CB *>(
		MemoryContextAlloc(econtext->ecxt_per_query_memory, sizeof(ExprContext_CB)));

	ecxt_callback->function = function;
	ecxt_callback->arg = arg;
	ecxt_callback->next = econtext->ecxt_callbacks;
	econtext->ecxt_callbacks = ecxt_callback;
}

void
UnregisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function,
							  Datum arg)
{
	ExprContext_CB **prev_callback = &econtext->ecxt_callbacks;
	ExprContext_CB *ecxt_callback;

	while ((ecxt_callback = *prev_callback) != nullptr)
	{
		if (ecxt_callback->function == function && ecxt_callback->arg == arg)
		{
			*prev_callback = ecxt_callback->next;
			pfree(ecxt_callback);
		}
		else
			prev_callback = &ecxt_callback->next;
	}
}

void
ShutdownExprContext(ExprContext *econtext)
{
	ExprContext_CB *ecxt_callback;

	/* Unlink each callback before it runs, so a callback that raises is not run twice. */
	while ((ecxt_callback = econtext->ecxt_callbacks) != nullptr)
	{
		econtext->ecxt_callbacks = ecxt_callback->next;
		ecxt_callback->function(ecxt_callback->arg);
		pfree(ecxt_callback);
	}
}

/* stand-in [executor-state] until the executor state */
ExecutorState *
CreateExecutorState(void)
{
	MemoryContext qcontext = AllocSetContextCreate(CurrentMemoryContext, "ExecutorState",
												   ALLOCSET_DEFAULT_SIZES);
	MemoryContext oldcontext = SwitchToMemoryContext(qcontext);
	ExecutorState *estate = makeNode(ExecutorState);

	estate->snapshot = SnapshotNow;
	estate->query_memory = qcontext;
	SwitchToMemoryContext(oldcontext);
	return estate;
}

void
FreeExecutorState(ExecutorState *estate)
{
	/* Newest first; each one unlinks itself from the list. */
	while (estate->expression_contexts != NIL)
		FreeExprContext(static_cast<ExprContext *>(lfirst(list_head(estate->expression_contexts))), true);
	/* Frees the state itself too. */
	MemoryContextDelete(estate->query_memory);
}

ExprContext *
CreateExprContext(ExecutorState *estate)
{
	MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);
	ExprContext *econtext = makeNode(ExprContext);

	econtext->ecxt_per_query_memory = estate->query_memory;
	econtext->per_tuple_memory = AllocSetContextCreate(estate->query_memory, "ExprContext",
													   ALLOCSET_DEFAULT_SIZES);
	econtext->executor_state = estate;
	estate->expression_contexts = lcons(econtext, estate->expression_contexts);
	SwitchToMemoryContext(oldcontext);
	return econtext;
}

void
FreeExprContext(ExprContext *econtext, bool run_callbacks)
{
	ExprContext_CB *ecxt_callback;

	/* Callbacks run (or are dropped) newest first, each at most once. */
	while ((ecxt_callback = econtext->ecxt_callbacks) != nullptr)
	{
		econtext->ecxt_callbacks = ecxt_callback->next;
		if (run_callbacks)
			ecxt_callback->function(ecxt_callback->arg);
		pfree(ecxt_callback);
	}
	if (econtext->per_tuple_memory != nullptr)
		MemoryContextDelete(econtext->per_tuple_memory);

	ExecutorState *estate = econtext->executor_state;

	if (estate != nullptr)
	{
		estate->expression_contexts = list_delete_ptr(estate->expression_contexts, econtext);
		if (estate->per_tuple_context == econtext)
			estate->per_tuple_context = nullptr;
	}
	pfree(econtext);
}

ExprContext *
MakePerTupleExprContext(ExecutorState *estate)
{
	if (estate->per_tuple_context == nullptr)
		estate->per_tuple_context = CreateExprContext(estate);
	return estate->per_tuple_context;
}
