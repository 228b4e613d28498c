/*
 * nodeCtescan.cpp
 *	  The CTE scan.
 *
 * All references to one WITH query share its rows: the first reference
 * initialised becomes the leader, announces itself through the query's
 * executor parameter and keeps the tuple store; every reference reads it
 * with a read pointer of its own.  A reader that reaches the store's end
 * pulls the next row from the WITH query and appends it, so the readers
 * may go at different speeds and each still sees every row once, and the
 * WITH query never runs further than the most advanced reader needs.
 */
#include "vortaq.h"

#include "executor/nodeCtescan.h"

#include "executor/execGrouping.h"
#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"
#include "utils/guc.h"
#include "utils/tuplestore.h"

static bool
is_no_row(const TupleTableSlot *slot)
{
	return slot == nullptr || slot->is_empty;
}

/* The next row of the WITH query for this reader in the executor's direction, or the empty scan slot. */
static TupleTableSlot *
cte_next(ScanState *scan)
{
	CteScanExec *node = static_cast<CteScanExec *>(scan);
	CteScanExec *leader = node->leader;
	const bool	forward = node->state->direction != BackwardScanDirection;
	TupleStoreHandle *store = leader->cte_table;
	TupleTableSlot *slot = node->scan_slot;

	tuplestore_select_read_pointer(store, node->readptr);

	bool		at_store_end = tuplestore_ateof(store);

	/*
	 * Stepping back from the store's end: while the WITH query may still
	 * add rows the pointer stands past the last one read, so it moves back
	 * over that row first.
	 */
	if (!forward && at_store_end)
	{
		if (!leader->eof_cte && !tuplestore_advance(store, forward))
			return ExecClearTuple(slot);	/* the store is empty */
		at_store_end = false;
	}

	if (!at_store_end)
	{
		if (tuplestore_gettupleslot(store, forward, true, slot))
			return slot;
		if (!forward)
			return ExecClearTuple(slot);
		at_store_end = true;
	}

	if (!leader->eof_cte)
	{
		TupleTableSlot *row = ExecProcNode(node->cteplanstate);

		if (is_no_row(row))
		{
			leader->eof_cte = true;
			return ExecClearTuple(slot);
		}
		/* This reader's pointer, at the end, moves past the row; the others still see it. */
		tuplestore_puttupleslot(store, row);
		return ExecCopySlot(slot, row);
	}
	return ExecClearTuple(slot);
}

CteScanExec *
ExecInitCteScan(CteScan *node, ExecutorState *estate, int32 eflags)
{
	Assert(node->lefttree == nullptr && node->righttree == nullptr);

	CteScanExec *scanstate = palloc0_object<CteScanExec>();

	/* Other references may read from the start while this one reads on. */
	scanstate->eflags = eflags | XFLAG_REWIND;
	scanstate->cteplanstate = static_cast<PlanState *>(list_nth(estate->subplan_states, node->ctePlanId - 1));

	ParamExecValue *param = &estate->internal_params[node->cteParam];

	Assert(param->pending_plan == nullptr);
	if (param->value == 0)
	{
		scanstate->leader = scanstate;
		param->value = PointerGetDatum(scanstate);
		param->is_null = false;
		scanstate->cte_table = tuplestore_begin_heap(true, false, work_mem);
		tuplestore_set_eflags(scanstate->cte_table, scanstate->eflags);
		scanstate->readptr = 0;
	}
	else
	{
		scanstate->leader = reinterpret_cast<CteScanExec *>(DatumGetPointer(param->value));
		scanstate->readptr = tuplestore_alloc_read_pointer(scanstate->leader->cte_table, scanstate->eflags);
	}

	vq_scan_init_head(scanstate, T_CteScanState, node, estate);
	ExecAssignScanType(scanstate, ExecGetResultType(scanstate->cteplanstate));

	ExecAssignResultTypeFromTL(scanstate);
	ExecAssignScanProjectionInfo(scanstate);
	return scanstate;
}

TupleTableSlot *
ExecCteScan(CteScanExec *node)
{
	return ExecScan(node, cte_next, vq_scan_recheck_accepts);
}

void
ExecEndCteScan(CteScanExec *node)
{
	vq_scan_end_head(node);
	if (node->leader == node)
	{
		tuplestore_end(node->cte_table);
		node->cte_table = nullptr;
	}
}

void
ExecReScanCteScan(CteScanExec *node)
{
	TupleStoreHandle *store = node->leader->cte_table;

	ExecClearTuple(node->result_slot);
	ExecScanReScan(node);

	/* A WITH query whose parameters changed starts over for every reader; else only this reader does. */
	if (node->cteplanstate->changed_params != nullptr)
	{
		tuplestore_clear(store);
		node->leader->eof_cte = false;
	}
	else
	{
		tuplestore_select_read_pointer(store, node->readptr);
		tuplestore_rescan(store);
	}
}
