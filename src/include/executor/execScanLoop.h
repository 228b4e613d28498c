/*
 * execScanLoop.h
 *	  The body of the scan loop (ExecScan, executor/execGrouping.h) as a
 *	  template over the fetch step, so that a scan node whose fetch step is
 *	  short (the sequential scan's) can have it compiled into the loop
 *	  instead of calling it through a pointer for every row.  ExecScan is
 *	  this loop over a fetch function pointer; a node that passes a lambda
 *	  gets the same loop with its fetch step inline.  Either way the loop
 *	  does the same things in the same order for every row.
 */
#ifndef VQ_EXECUTOR_EXECSCANLOOP_H
#define VQ_EXECUTOR_EXECSCANLOOP_H

#include "executor/execGrouping.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/instrument.h"
#include "executor/setresult.h"
#include "executor/tupleslot.h"
#include "miscadmin.h"
#include "nodes/memnodes.h"
#include "utils/memutils.h"

/*
 * Inside a recheck, the row of a node whose range-table entry has a
 * substitute: that row once (when the recheck function accepts it) and
 * then the end of the scan; null when the entry has none (execScan.cpp).
 */
extern TupleTableSlot *vq_scan_substituted_row(ScanState *node, ScanRecheckFunction recheck);

/* The node's next row: its substitute inside a recheck, otherwise the next row fetched. */
template <typename Fetch>
inline TupleTableSlot *
vq_scan_fetch_next(ScanState *node, Fetch &fetch, ScanRecheckFunction recheck)
{
	if (node->state->recheck_tuples != nullptr)
	{
		TupleTableSlot *substitute = vq_scan_substituted_row(node, recheck);

		if (substitute != nullptr)
			return substitute;
	}
	return fetch(node);
}

/*
 * ExecQual of a qualification of one condition (a null condition fails):
 * the condition's evaluator called in place, without the list walk, in
 * memory, the context's per-row memory.
 */
static inline bool
vq_scan_single_condition_holds(ExpressionState *condition, ExprContext *econtext, MemoryContext memory)
{
	MemoryContext oldcontext = SwitchToMemoryContext(memory);
	bool		is_null;
	const Datum value = condition->evaluate(condition, econtext, &is_null, nullptr);

	SwitchToMemoryContext(oldcontext);
	return !is_null && DatumGetBool(value);
}

/*
 * The scan loop: the next row that passes the qualification, projected;
 * the empty result slot (or scan slot, without a projection) at the end.
 * fetch(node) returns the node's next raw row in its scan slot.
 */
template <typename Fetch>
inline TupleTableSlot *
ExecScanWith(ScanState *node, Fetch fetch, ScanRecheckFunction recheck)
{
	ExprContext *econtext = node->expr_context;
	List	   *qual = node->qual_states;
	ProjectionInfo *projection = node->projection;

	if (qual == NIL && projection == nullptr)
	{
		vq_reset_per_tuple_memory(econtext);
		return vq_scan_fetch_next(node, fetch, recheck);
	}

	/* Each further row of a target-list set gets fresh per-row memory, as in the Result node. */
	if (node->more_from_tlist)
	{
		vq_reset_per_tuple_memory(econtext);

		SetProgress progress;
		TupleTableSlot *result = ExecProject(projection, &progress);

		if (progress == SET_MORE)
			return result;
		node->more_from_tlist = false;
	}

	/* A qualification of one condition is the usual form. */
	ExpressionState *single_condition =
		list_length(qual) == 1 ? static_cast<ExpressionState *>(lfirst(list_head(qual))) : nullptr;

	/*
	 * Every row below gets fresh per-row memory, and a qualification is
	 * evaluated in it: it is made here, once for all the rows.
	 */
	MemoryContext per_row_memory = vq_per_tuple_memory(econtext);

	for (;;)
	{
		/* Saved for the rows a qualification reads without allocating. */
		vq_reset_used_memory(per_row_memory);
		InterruptCheck();

		TupleTableSlot *slot = vq_scan_fetch_next(node, fetch, recheck);

		if (slot == nullptr || slot->is_empty)
			return projection != nullptr ? ExecClearTuple(projection->slot) : slot;

		econtext->scan_tuple = slot;
		if (single_condition != nullptr ? vq_scan_single_condition_holds(single_condition, econtext, per_row_memory)
			: (qual == NIL || ExecQual(qual, econtext, false)))
		{
			if (projection == nullptr)
				return slot;

			SetProgress progress;
			TupleTableSlot *result = ExecProject(projection, &progress);

			if (progress != SET_END)
			{
				node->more_from_tlist = (progress == SET_MORE);
				return result;
			}
		}
		else if (node->instrument != nullptr)
			node->instrument->removed_first += 1;
	}
}

#endif							/* VQ_EXECUTOR_EXECSCANLOOP_H */
