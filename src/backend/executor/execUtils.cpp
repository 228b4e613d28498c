/*
 * execUtils.cpp
 *	  Expression-context callbacks: the part of the executor's utilities
 *	  that set-returning functions rely on.
 *
 * A set-returning function registers a callback with the expression
 * context of its call; the executor runs the callbacks when it shuts the
 * context down or rescans, so a set abandoned after some rows still frees
 * the function's state.
 */
#include "vortaq.h"

#include "executor/executor.h"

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
