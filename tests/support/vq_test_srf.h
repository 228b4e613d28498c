/*
 * vq_test_srf.h
 *	  The executor's side of the multi-call protocol of set-returning
 *	  routines, for tests: an expression context and a result record for
 *	  one series, and the loop that calls the routine until it says the set
 *	  ended.
 */
#ifndef VQ_TEST_SRF_H
#define VQ_TEST_SRF_H

#include "executor/execstate.h"
#include "executor/setresult.h"
#include "fmgr.h"
#include "nodes/nodetags.h"

class SetCall
{
public:
	SetCall()
	{
		econtext_.type = T_ExprContext;
		econtext_.per_query_memory = CurrentMemoryContext;
		rsinfo_.type = T_SetResultInfo;
		rsinfo_.context = &econtext_;
		rsinfo_.allowed_modes = SETRET_VALUE_PER_CALL;
	}

	/* What the call frame's result-info field must point to. */
	Node	   *resultinfo() { return reinterpret_cast<Node *>(&rsinfo_); }

	/*
	 * Calls the frame's routine until it ends the set, at most max_rows
	 * times; row(value, isnull) takes each row.  prepare(frame) runs before
	 * every call.  The series is shut down at the end.
	 */
	template <typename Prepare, typename Row>
	void run(FunctionCallFrame *frame, Prepare prepare, Row row, int max_rows = 1000)
	{
		for (int i = 0; i < max_rows; i++)
		{
			prepare(frame);
			frame->isnull = false;
			rsinfo_.done = SET_SINGLE;

			Datum		value = FunctionCallInvoke(frame);

			if (rsinfo_.done == SET_END)
				break;
			row(value, frame->isnull);
		}
		ShutdownExprContext(&econtext_, true);
	}

private:
	ExprContext econtext_{};
	SetResultInfo rsinfo_{};
};

#endif							/* VQ_TEST_SRF_H */
