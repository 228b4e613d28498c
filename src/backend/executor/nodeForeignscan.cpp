/*
 * nodeForeignscan.cpp
 *	  The foreign scan.
 *
 * The wrapper does the work; the node calls its scan routines at the
 * points of the scan's life: begin (also when only explaining, which the
 * start flags tell it), iterate once per row in the node's per-row memory,
 * rescan and end.  The wrapper's rows are filtered and projected by the
 * node like those of any scan; when the plan reads system columns the row
 * is made physical and given the foreign table's OID.
 */
#include "vortaq.h"

#include "executor/nodeForeignscan.h"

#include "access/htup.h"
#include "executor/execGrouping.h"
#include "executor/execstate.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "foreign/fdwapi.h"
#include "foreign/foreign.h"
#include "nodes/nodetags.h"
#include "utils/memutils.h"
#include "utils/rel.h"

/* The wrapper's next row, or an empty slot. */
static TupleTableSlot *
foreign_next(ScanState *scan)
{
	ForeignScanExec *node = static_cast<ForeignScanExec *>(scan);
	const ForeignScan *plan = static_cast<const ForeignScan *>(node->plan);

	MemoryContext oldcontext = SwitchToMemoryContext(vq_per_tuple_memory(node->expr_context));
	TupleTableSlot *slot = node->fdwroutine->iterate_scan(node);

	SwitchToMemoryContext(oldcontext);

	if (plan->fsSystemCol && slot != nullptr && !slot->is_empty)
	{
		HeapTuple	tuple = ExecMaterializeSlot(slot);

		tuple->t_tableOid = RelationGetRelid(node->scan_relation);
	}
	return slot;
}

ForeignScanExec *
ExecInitForeignScan(ForeignScan *node, ExecutorState *estate, int32 eflags)
{
	Assert(node->lefttree == nullptr && node->righttree == nullptr);

	ForeignScanExec *scanstate = palloc0_object<ForeignScanExec>();

	vq_scan_init_head(scanstate, T_ForeignScanState, node, estate);

	Relation	relation = ExecOpenScanRelation(estate, node->scanrelid, eflags);

	scanstate->scan_relation = relation;
	ExecAssignScanType(scanstate, RelationGetDescr(relation));

	ExecAssignResultTypeFromTL(scanstate);
	ExecAssignScanProjectionInfo(scanstate);

	scanstate->fdwroutine = GetFdwRoutineForRelation(relation, true);
	scanstate->fdw_state = nullptr;
	scanstate->fdwroutine->begin_scan(scanstate, eflags);
	return scanstate;
}

TupleTableSlot *
ExecForeignScan(ForeignScanExec *node)
{
	return ExecScan(node, foreign_next, vq_scan_recheck_accepts);
}

void
ExecEndForeignScan(ForeignScanExec *node)
{
	node->fdwroutine->end_scan(node);
	vq_scan_end_head(node);
	ExecCloseScanRelation(node->scan_relation);
}

void
ExecReScanForeignScan(ForeignScanExec *node)
{
	node->fdwroutine->rescan(node);
	ExecScanReScan(node);
}
