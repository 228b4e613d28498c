/*
 * execVarSlot.h
 *	  The slot a column reference reads: the inner or the outer row of a
 *	  join for the planner's inner and outer variable numbers, else the
 *	  node's own scan row.
 */
#ifndef VQ_EXECUTOR_EXECVARSLOT_H
#define VQ_EXECUTOR_EXECVARSLOT_H

#include "executor/execstate.h"
#include "nodes/primnodes.h"
#include "optimizer/plan_references.h"

inline TupleTableSlot *
ExecVarSlot(const Var *var, ExprContext *econtext)
{
	switch (var->varno)
	{
		case INNER_SIDE_VARNO:
			return econtext->inner_tuple;
		case OUTER_SIDE_VARNO:
			return econtext->outer_tuple;
		default:
			return econtext->scan_tuple;
	}
}

#endif /* VQ_EXECUTOR_EXECVARSLOT_H */
