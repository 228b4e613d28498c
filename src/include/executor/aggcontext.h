/*
 * aggcontext.h
 *	  What a routine learns about the aggregate that calls it (nodeAgg.cpp).
 *
 * Whether the routine runs as an aggregate's transition or final function:
 * 0 not, 1 an ordinary aggregate, 2 a window aggregate.  When it does, the
 * aggregate's memory context goes to *aggcontext (when asked for), and a
 * transition routine may change its by-reference state in place.
 */
#ifndef VQ_EXECUTOR_AGGCONTEXT_H
#define VQ_EXECUTOR_AGGCONTEXT_H

#include "fmgr.h"
#include "nodes/nodetags.h"

constexpr int AGG_CONTEXT_AGGREGATE = 1;
constexpr int AGG_CONTEXT_WINDOW = 2;
extern int	AggCheckCallContext(FunctionCallFrame *fcinfo, MemoryContext *aggcontext);

/*
 * Whether the routine runs inside an ordinary or a window aggregate:
 * AggCheckCallContext(fcinfo, nullptr) != 0, read inline, as transition
 * routines ask it for every row.
 */
inline bool
vq_in_aggregate_call(const FunctionCallFrame *fcinfo)
{
	const Node *context = fcinfo->context;

	return context != nullptr && (IsA(context, AggState) || IsA(context, WindowAggState));
}

#endif							/* VQ_EXECUTOR_AGGCONTEXT_H */
