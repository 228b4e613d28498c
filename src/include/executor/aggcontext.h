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

constexpr int AGG_CONTEXT_AGGREGATE = 1;
constexpr int AGG_CONTEXT_WINDOW = 2;
extern int	AggCheckCallContext(FunctionCallFrame *fcinfo, MemoryContext *aggcontext);

#endif							/* VQ_EXECUTOR_AGGCONTEXT_H */
