/*
 * execScan.cpp
 *	  The scan loop every scan node runs (executor/execGrouping.h): fetch
 *	  the next raw row, test the qualification, project; with the
 *	  substitution of rows inside a recheck of concurrently updated rows.
 *
 * A scan without qualification and projection returns its rows without
 * any per-row evaluation, and a scan whose target list is exactly its
 * scan row gets no projection at all.
 */
#include "vortaq.h"

#include "executor/execGrouping.h"

#include "access/tupdesc.h"
#include "executor/execExpr.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/instrument.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "storage/bufmgr.h"
#include "utils/memutils.h"

/* Executor control decides the has-OID flag of the query's rows where it can. */
extern bool ExecContextForcesOids(PlanState *planstate, bool *has_oids);

namespace
{

/*
 * Inside a recheck, the row of a node whose range-table entry has a
 * substitute: that row once (when the recheck function accepts it) and
 * then the end of the scan; null when the entry has none.
 */
TupleTableSlot *
substituted_row(ScanState *node, ScanRecheckFunction recheck)
{
	ExecutorState *estate = node->state;
	const uint32 index = reinterpret_cast<Scan *>(node->plan)->scanrelid - 1;

	if (!estate->recheck_tuple_set[index])
		return nullptr;

	TupleTableSlot *slot = node->scan_slot;

	if (estate->recheck_scan_done[index])
		return ExecClearTuple(slot);
	estate->recheck_scan_done[index] = true;
	if (estate->recheck_tuples[index] == nullptr)
		return ExecClearTuple(slot);
	ExecStoreTuple(estate->recheck_tuples[index], slot, InvalidBuffer, false);
	if (!recheck(node, slot))
		ExecClearTuple(slot);
	return slot;
}

/* The node's next row: its substitute inside a recheck, otherwise the next row fetched. */
inline TupleTableSlot *
fetch_next(ScanState *node, ScanFetchFunction fetch, ScanRecheckFunction recheck)
{
	if (node->state->recheck_tuples != nullptr)
	{
		TupleTableSlot *substitute = substituted_row(node, recheck);

		if (substitute != nullptr)
			return substitute;
	}
	return fetch(node);
}

/*
 * Resets the per-row memory; memory that nothing was allocated in since
 * its last reset, and that has no child, would be left as it is by the
 * reset anyway, so the call is saved for the rows a qualification reads
 * without allocating.
 */
inline void
reset_per_row_memory(ExprContext *econtext)
{
	MemoryContext memory = econtext->per_tuple_memory;

	if (!memory->isReset || memory->firstchild != nullptr)
		MemoryContextReset(memory);
}

/*
 * ExecQual of a qualification of one condition (a null condition fails):
 * the condition's evaluator called in place, without the list walk.
 */
inline bool
single_condition_holds(ExpressionState *condition, ExprContext *econtext)
{
	MemoryContext oldcontext = SwitchToMemoryContext(econtext->per_tuple_memory);
	bool		is_null;
	const Datum value = condition->evaluate(condition, econtext, &is_null, nullptr);

	SwitchToMemoryContext(oldcontext);
	return !is_null && DatumGetBool(value);
}

bool
slot_is_empty(const TupleTableSlot *slot)
{
	return slot == nullptr || slot->is_empty;
}

}								/* namespace */

TupleTableSlot *
ExecScan(ScanState *node, ScanFetchFunction fetch, ScanRecheckFunction recheck)
{
	ExprContext *econtext = node->expr_context;
	List	   *qual = node->qual_states;
	ProjectionInfo *projection = node->projection;

	if (qual == NIL && projection == nullptr)
	{
		MemoryContextReset(econtext->per_tuple_memory);
		return fetch_next(node, fetch, recheck);
	}

	/* Each further row of a target-list set gets fresh per-row memory, as in the Result node. */
	if (node->more_from_tlist)
	{
		MemoryContextReset(econtext->per_tuple_memory);

		SetProgress progress;
		TupleTableSlot *result = ExecProject(projection, &progress);

		if (progress == SET_MORE)
			return result;
		node->more_from_tlist = false;
	}

	/* A qualification of one condition is the usual form. */
	ExpressionState *single_condition =
		list_length(qual) == 1 ? static_cast<ExpressionState *>(lfirst(list_head(qual))) : nullptr;

	for (;;)
	{
		reset_per_row_memory(econtext);
		InterruptCheck();

		TupleTableSlot *slot = fetch_next(node, fetch, recheck);

		if (slot_is_empty(slot))
			return projection != nullptr ? ExecClearTuple(projection->slot) : slot;

		econtext->scan_tuple = slot;
		if (single_condition != nullptr ? single_condition_holds(single_condition, econtext)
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

void
vq_scan_init_head(ScanState *scanstate, NodeTag tag, Scan *plan, ExecutorState *estate)
{
	scanstate->type = tag;
	scanstate->plan = plan;
	scanstate->state = estate;

	ExecAssignExprContext(estate, scanstate);
	scanstate->target_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(plan->targetlist), scanstate));
	scanstate->qual_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(plan->qual), scanstate));

	ExecInitResultTupleSlot(estate, scanstate);
	ExecInitScanTupleSlot(estate, scanstate);
}

void
vq_scan_end_head(ScanState *scanstate)
{
	ExecFreeExprContext(scanstate);
	ExecClearTuple(scanstate->result_slot);
	ExecClearTuple(scanstate->scan_slot);
}

bool
vq_scan_recheck_accepts(ScanState *node, TupleTableSlot *slot)
{
	(void) node;
	(void) slot;
	return true;
}

void
ExecScanReScan(ScanState *node)
{
	ExecutorState *estate = node->state;

	node->more_from_tlist = false;
	if (estate->recheck_scan_done != nullptr)
	{
		const uint32 index = reinterpret_cast<Scan *>(node->plan)->scanrelid - 1;

		estate->recheck_scan_done[index] = false;
	}
}

namespace
{

/* Whether the target list returns the scan row unchanged. */
bool
target_list_is_scan_row(ScanState *node, List *target_list, TupleDesc desc)
{
	if (list_length(target_list) != desc->natts)
		return false;

	int			column = 0;
	ListElement *l;

	foreach(l, target_list)
	{
		const Expr *expr = static_cast<const TargetEntry *>(lfirst(l))->expr;
		const AttributeRecord *attr = desc->attrs[column++];

		if (expr == nullptr || !IsA(expr, Var))
			return false;

		const auto *var = reinterpret_cast<const Var *>(expr);

		if (attr->attisdropped || var->varattno != column || var->vartype != attr->atttypid ||
			(var->vartypmod != attr->atttypmod && var->vartypmod != -1))
			return false;
	}

	bool		has_oids;

	if (ExecContextForcesOids(node, &has_oids) && has_oids != desc->tdhasoid)
		return false;
	return true;
}

}								/* namespace */

void
ExecAssignScanProjectionInfo(ScanState *node)
{
	TupleDesc	desc = node->scan_slot->descriptor;

	if (target_list_is_scan_row(node, node->plan->targetlist, desc))
		node->projection = nullptr;
	else
		ExecAssignProjectionInfo(node, desc);
}
