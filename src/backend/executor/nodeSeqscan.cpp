/*
 * nodeSeqscan.cpp
 *	  The sequential scan.
 *
 * The heap scan runs without keys: the node's qualification is tested by
 * the scan loop, so a row substituted in a recheck has nothing of the
 * scan's own to pass again.  A fetched row stays in its page: the scan
 * slot holds a pin on the buffer instead of a copy.
 */
#include "vortaq.h"

#include "access/heapam.h"
#include "executor/execExpr.h"
#include "executor/execGrouping.h"
#include "executor/execProject.h"
#include "executor/execScanLoop.h"
#include "executor/execstate.h"
#include "executor/nodeSeqscan.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"

/* The next visible row in the executor's direction, or the empty scan slot. */
static inline TupleTableSlot *
SeqScanFetch(ScanState *scan)
{
	HeapScanDescriptor heap_scan = scan->scan_desc;
	TupleTableSlot *slot = scan->scan_slot;
	HeapTuple	tuple = heap_getnext(heap_scan, scan->state->direction);

	if (tuple == nullptr)
		return ExecClearTuple(slot);
	return ExecStoreTuple(tuple, slot, heap_scan->rs_cbuf, false);
}

/* No key was passed to the heap scan, so a substituted row passes as it is. */
static bool
SeqScanRecheck(ScanState *scan, TupleTableSlot *slot)
{
	(void) scan;
	(void) slot;
	return true;
}

SeqScanExec *
ExecInitSeqScan(SeqScan *node, ExecutorState *estate, int32 eflags)
{
	Assert(node->lefttree == nullptr && node->righttree == nullptr);

	SeqScanExec *scanstate = palloc0_object<SeqScanExec>();

	scanstate->type = T_SeqScanState;
	scanstate->plan = node;
	scanstate->state = estate;

	ExecAssignExprContext(estate, scanstate);
	/* Columns the projection copies get no state (ExecAssignScanProjectionInfo below). */
	scanstate->target_states = ExecInitTargetList(node->targetlist, scanstate);
	scanstate->qual_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->qual), scanstate));

	ExecInitResultTupleSlot(estate, scanstate);
	ExecInitScanTupleSlot(estate, scanstate);

	/* Opened and begun also when only explaining: the scan reads nothing until fetched. */
	Relation	relation = ExecOpenScanRelation(estate, node->scanrelid, eflags);

	scanstate->scan_relation = relation;
	scanstate->scan_desc = heap_beginscan(relation, estate->snapshot, 0, nullptr);
	ExecAssignScanType(scanstate, RelationGetDescr(relation));

	ExecAssignResultTypeFromTL(scanstate);
	ExecAssignScanProjectionInfo(scanstate);
	return scanstate;
}

/* The scan loop with the fetch step compiled into it, not called through a pointer for every row. */
TupleTableSlot *
ExecSeqScan(SeqScanExec *node)
{
	return ExecScanWith(node, [](ScanState *scan) { return SeqScanFetch(scan); }, SeqScanRecheck);
}

void
ExecEndSeqScan(SeqScanExec *node)
{
	ExecFreeExprContext(node);
	ExecClearTuple(node->result_slot);
	ExecClearTuple(node->scan_slot);
	heap_endscan(node->scan_desc);
	node->scan_desc = nullptr;
	ExecCloseScanRelation(node->scan_relation);
}

void
ExecReScanSeqScan(SeqScanExec *node)
{
	heap_rescan(node->scan_desc, nullptr);
	ExecScanReScan(node);
}

void
ExecSeqMarkPos(SeqScanExec *node)
{
	heap_markpos(node->scan_desc);
}

void
ExecSeqRestrPos(SeqScanExec *node)
{
	/* The slot points into the page the restore may give up. */
	ExecClearTuple(node->scan_slot);
	heap_restrpos(node->scan_desc);
}
