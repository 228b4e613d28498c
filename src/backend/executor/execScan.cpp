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
#include "executor/execScanLoop.h"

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

/*
 * Inside a recheck, the row of a node whose range-table entry has a
 * substitute: that row once (when the recheck function accepts it) and
 * then the end of the scan; null when the entry has none.
 */
TupleTableSlot *
vq_scan_substituted_row(ScanState *node, ScanRecheckFunction recheck)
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

TupleTableSlot *
ExecScan(ScanState *node, ScanFetchFunction fetch, ScanRecheckFunction recheck)
{
	return ExecScanWith(node, fetch, recheck);
}

void
vq_scan_init_head(ScanState *scanstate, NodeTag tag, Scan *plan, ExecutorState *estate)
{
	scanstate->type = tag;
	scanstate->plan = plan;
	scanstate->state = estate;

	ExecAssignExprContext(estate, scanstate);
	/* Columns the projection copies get no state (ExecAssignScanProjectionInfo). */
	scanstate->target_states = ExecInitTargetList(plan->targetlist, scanstate);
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

bool
vq_scan_returns_scan_row(ScanState *node)
{
	return target_list_is_scan_row(node, node->plan->targetlist, node->scan_slot->descriptor);
}

void
ExecAssignScanProjectionInfo(ScanState *node)
{
	if (vq_scan_returns_scan_row(node))
		node->projection = nullptr;
	else
		ExecAssignTargetListProjection(node, node->scan_slot->descriptor);
}
