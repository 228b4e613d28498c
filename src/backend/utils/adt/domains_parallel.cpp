/*
 * domains_parallel.cpp
 *	  Weak definitions of the executor routines the domain checks call,
 *	  until the executor's own are linked.
 */
#include "vortaq.h"

#include "commands/typecmds.h"
#include "executor/execExpr.h"

/* weak: written in parallel (the domain constraint list of the type commands), deleted at merge */
__attribute__((weak)) List *
GetDomainConstraints(Oid type_id)
{
	(void) type_id;
	return NIL;
}

/* weak: written in parallel (expression evaluation of the executor), deleted at merge */
__attribute__((weak)) Datum
ExecEvalExprSwitchContext(ExpressionState *expression, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	MemoryContext old = SwitchToMemoryContext(econtext->per_tuple_memory);
	Datum		result = expression->evaluate(expression, econtext, is_null, progress);

	SwitchToMemoryContext(old);
	return result;
}
