/*
 * nodeBitmapHeapscan.cpp
 *	  The bitmap heap scan.
 *
 * The first fetch runs the bitmap subtree once and iterates over its
 * bitmap in block order.  Each page is read, given a chance to be pruned
 * and judged for visibility once, under a share lock; its visible line
 * numbers are kept in the heap scan descriptor and the rows are returned
 * from the pinned page without copying.  An exact page lists the entries
 * an index found, each the start of a heap-only chain that is followed to
 * its visible member; a lossy page only says that some rows may qualify,
 * so every row on it is judged, and those the index conditions reject on
 * the recheck are counted as removed by it.  Blocks at or past the
 * table's length when the scan started are ignored: their rows were
 * written after the scan began.
 */
#include "vortaq.h"

#include "access/heapam.h"
#include "executor/execExpr.h"
#include "executor/execGrouping.h"
#include "executor/execProcnode.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/instrument.h"
#include "executor/nodeBitmapHeapscan.h"
#include "executor/nodeBitmapIndexscan.h"
#include "executor/nodeIndexscan.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/predicate.h"
#include "storage/procarray.h"
#include "utils/rel.h"
#include "utils/snapshot.h"
#include "vqmaster/vqstat.h"

/* The next page entry of the bitmap that lies within the table, loaded; null at the end. */
static TIDBitmapResult *
next_page(BitmapHeapScanExec *node)
{
	HeapScanDescriptor scan = node->scan_desc;
	TIDBitmapResult *entry = heap_bitmap_next_page(scan, node->iterator);

	if (entry != nullptr)
		scan->rs_cindex = 0;
	return entry;
}

static TupleTableSlot *
BitmapHeapNext(ScanState *scan_state)
{
	BitmapHeapScanExec *node = static_cast<BitmapHeapScanExec *>(scan_state);
	HeapScanDescriptor scan = node->scan_desc;
	TupleTableSlot *slot = node->scan_slot;

	if (node->bitmap == nullptr)
	{
		node->bitmap = vq_bitmap_of_child(node->outer_child);
		node->iterator = tbm_begin_iterate(node->bitmap);
		heap_bitmap_begin(scan, node->iterator);
		node->current_page = nullptr;
	}

	for (;;)
	{
		if (node->current_page == nullptr)
		{
			node->current_page = next_page(node);
			if (node->current_page == nullptr)
				return ExecClearTuple(slot);
		}
		else
			scan->rs_cindex++;

		if (scan->rs_cindex < 0 || scan->rs_cindex >= scan->rs_ntuples)
		{
			node->current_page = nullptr;
			continue;
		}

		vq_heap_point_at_item(&scan->rs_ctup, BufferGetPage(scan->rs_cbuf), scan->rs_cblock,
					  scan->rs_vistuples[scan->rs_cindex]);
		vqstat_count_heap_fetch(scan->rs_rd->statsInfo);
		ExecStoreTuple(&scan->rs_ctup, slot, scan->rs_cbuf, false);

		if (node->current_page->recheck &&
			!vq_index_recheck_row(node, node->bitmapqualorig_states, slot))
		{
			if (node->instrument != nullptr)
				node->instrument->removed_second += 1;
			ExecClearTuple(slot);
			continue;
		}
		return slot;
	}
}

/* A row substituted by a recheck of a concurrent update passes when the index conditions hold. */
static bool
BitmapHeapScanRecheck(ScanState *scan_state, TupleTableSlot *slot)
{
	return vq_index_recheck_row(scan_state, static_cast<BitmapHeapScanExec *>(scan_state)->bitmapqualorig_states,
								slot);
}

/* Gives back the bitmap and its cursor; the next fetch builds a new one. */
static void
forget_bitmap(BitmapHeapScanExec *node)
{
	if (node->iterator != nullptr)
		tbm_end_iterate(node->iterator);
	if (node->bitmap != nullptr)
		tbm_free(node->bitmap);
	node->iterator = nullptr;
	node->bitmap = nullptr;
	node->current_page = nullptr;
}

BitmapHeapScanExec *
ExecInitBitmapHeapScan(BitmapHeapScan *node, ExecutorState *estate, int32 eflags)
{
	Assert(node->righttree == nullptr);

	BitmapHeapScanExec *scanstate = palloc0_object<BitmapHeapScanExec>();

	scanstate->type = T_BitmapHeapScanState;
	scanstate->plan = node;
	scanstate->state = estate;

	ExecAssignExprContext(estate, scanstate);
	/* Columns the projection copies get no state (ExecAssignScanProjectionInfo). */
	scanstate->target_states = ExecInitTargetList(node->targetlist, scanstate);
	scanstate->qual_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->qual), scanstate));
	scanstate->bitmapqualorig_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->bitmapqualorig), scanstate));

	ExecInitResultTupleSlot(estate, scanstate);
	ExecInitScanTupleSlot(estate, scanstate);

	Relation	relation = ExecOpenScanRelation(estate, node->scanrelid, eflags);

	scanstate->scan_relation = relation;
	scanstate->scan_desc = heap_beginscan_bm(relation, estate->snapshot, 0, nullptr);
	ExecAssignScanType(scanstate, RelationGetDescr(relation));
	ExecAssignResultTypeFromTL(scanstate);
	ExecAssignScanProjectionInfo(scanstate);

	scanstate->outer_child = ExecInitNode(node->lefttree, estate, eflags);
	return scanstate;
}

TupleTableSlot *
ExecBitmapHeapScan(BitmapHeapScanExec *node)
{
	return ExecScan(node, BitmapHeapNext, BitmapHeapScanRecheck);
}

void
ExecReScanBitmapHeapScan(BitmapHeapScanExec *node)
{
	/* Gives up the page pin and takes the table's length anew. */
	heap_rescan(node->scan_desc, nullptr);
	forget_bitmap(node);
	ExecScanReScan(node);

	/* A child with changed parameters restarts when the next fetch asks it for its bitmap. */
	if (node->outer_child->changed_params == nullptr)
		ExecReScan(node->outer_child);
}

void
ExecEndBitmapHeapScan(BitmapHeapScanExec *node)
{
	ExecFreeExprContext(node);
	ExecClearTuple(node->result_slot);
	ExecClearTuple(node->scan_slot);
	ExecEndNode(node->outer_child);
	forget_bitmap(node);
	heap_endscan(node->scan_desc);
	node->scan_desc = nullptr;
	ExecCloseScanRelation(node->scan_relation);
}
