/*
 * vq_agg_call_context.h
 *	  The call context that an aggregation node gives its transition and
 *	  final functions, for tests that call those functions directly: a
 *	  state tagged AggState whose aggregate memory ("AggContext") is the
 *	  memory current when the context is first handed out.
 */
#ifndef VQ_TEST_AGG_CALL_CONTEXT_H
#define VQ_TEST_AGG_CALL_CONTEXT_H

#include "executor/nodeAgg.h"
#include "nodes/nodetags.h"
#include "utils/palloc.h"

class VqAggCallContext
{
public:
	VqAggCallContext() { state_.type = T_AggState; }

	Node	   *node()
	{
		if (state_.aggcontext == nullptr)
			state_.aggcontext = CurrentMemoryContext;
		return reinterpret_cast<Node *>(&state_);
	}

private:
	AggExec		state_{};
};

#endif							/* VQ_TEST_AGG_CALL_CONTEXT_H */
