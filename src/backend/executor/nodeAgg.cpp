/*
 * nodeAgg.cpp
 *	  The placeholder routine of the aggregate rows of the function catalog,
 *	  and the test by which transition routines learn that an aggregate
 *	  calls them.
 *
 * An aggregate is evaluated by the executor's aggregation node through its
 * transition and final functions; its own catalog row names this routine
 * only so that every function row has one.  Calling it is an error.
 */
#include "vortaq.h"

#include "executor/aggcontext.h"
#include "executor/nodeAgg.h"
#include "executor/nodeWindowAgg.h"
#include "nodes/nodetags.h"
#include "utils/fmgrprotos.h"

Datum
aggregate_dummy(FunctionCallFrame *fcinfo)
{
	elog(ERROR, "aggregate function %u called as normal function",
		 fcinfo->flinfo ? fcinfo->flinfo->fn_oid : InvalidOid);
	return 0;
}

/* stand-in [agg-call-context] until the aggregation nodes */
int
AggCheckCallContext(FunctionCallFrame *fcinfo, MemoryContext *aggcontext)
{
	/*
	 * The aggregation nodes pass their state node as the call context.  The
	 * window node keeps its aggregates' states in a memory of its own; until
	 * the aggregation node exists, its aggregate's memory is the caller's
	 * current context.
	 */
	int			kind = 0;

	if (fcinfo->context != nullptr && IsA(fcinfo->context, AggState))
		kind = AGG_CONTEXT_AGGREGATE;
	else if (fcinfo->context != nullptr && IsA(fcinfo->context, WindowAggState))
		kind = AGG_CONTEXT_WINDOW;
	if (aggcontext != nullptr)
	{
		if (kind == AGG_CONTEXT_WINDOW)
			*aggcontext = WindowAggAggregateMemory(reinterpret_cast<const WindowAggExec *>(fcinfo->context));
		else
			*aggcontext = kind != 0 ? CurrentMemoryContext : nullptr;
	}
	return kind;
}

/*
 * The table head plus one group value per aggregate, rounded up to a
 * multiple of 8, plus 24 bytes of allocation overhead.
 */
Size
hash_agg_entry_size(int numAggs)
{
	return static_cast<Size>((numAggs - 1) * 16 + 48);
}
