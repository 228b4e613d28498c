/*
 * nodeIndexonlyscan.cpp
 *	  The index-only scan.
 *
 * The row returned is made of the index entry's values; its type is the
 * one of the plan's index target list.  The table is read only to learn
 * whether an entry's row is visible, and only for pages the visibility map
 * does not mark all-visible; the map page stays pinned between rows.
 * Conditions rechecked here refer to index columns, so they are tested on
 * the index values, never on a table row.
 */
#include "vortaq.h"

#include "access/genam.h"
#include "access/itup.h"
#include "access/visibilitymap.h"
#include "executor/execExpr.h"
#include "executor/execGrouping.h"
#include "executor/execProcnode.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/instrument.h"
#include "executor/nodeIndexonlyscan.h"
#include "executor/planstate_setup.h"
#include "executor/rowtype.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"
#include "storage/itemptr.h"
#include "storage/predicate.h"

namespace
{

/* The index entry's values as a virtual row of the scan slot. */
void
IndexOnlyFillSlot(TupleTableSlot *slot, IndexTuple entry, TupleDesc entry_desc)
{
	const int	columns = entry_desc->natts;

	Assert(columns == slot->descriptor->natts);
	ExecClearTuple(slot);
	for (int i = 0; i < columns; i++)
		slot->values[i] = index_getattr(entry, i + 1, entry_desc, &slot->nulls[i]);
	ExecStoreVirtualTuple(slot);
}

TupleTableSlot *
IndexOnlyNext(ScanState *scan)
{
	IndexOnlyScanExec *node = static_cast<IndexOnlyScanExec *>(scan);
	const IndexOnlyScan *plan = reinterpret_cast<const IndexOnlyScan *>(node->plan);
	const ScanDirection direction = vq_index_scan_direction(node->state->direction, plan->indexorderdir);
	IndexScanDescriptor index_scan = node->index_scan;
	TupleTableSlot *slot = node->scan_slot;
	ItemPointer tid;

	while ((tid = index_getnext_tid(index_scan, direction)) != nullptr)
	{
		const BlockNumber block = ItemPointerGetBlockNumber(tid);
		bool		fetched = false;

		if (!visibilitymap_test(node->scan_relation, block, &node->visibility_buffer))
		{
			node->heap_fetches++;
			fetched = true;
			if (index_fetch_heap(index_scan) == nullptr)
				continue;		/* no version of the row is visible */
			/* Only a snapshot that sees several versions of a chain leaves more to fetch. */
			if (index_scan->continueHot)
				elog(ERROR, "non-MVCC snapshots are not supported in index-only scans");
		}

		IndexOnlyFillSlot(slot, index_scan->indexTuple, index_scan->indexTupleDesc);

		if (index_scan->recheck && !vq_index_recheck_row(node, node->indexqual_states, slot))
		{
			if (node->instrument != nullptr)
				node->instrument->removed_second += 1;
			continue;
		}

		/* Without the table row no row lock was taken: the page is locked instead. */
		if (!fetched)
			PredicateLockPage(node->scan_relation, block, node->state->snapshot);
		return slot;
	}
	return ExecClearTuple(slot);
}

bool
IndexOnlyRecheck(ScanState *scan, TupleTableSlot *slot)
{
	(void) scan;
	(void) slot;
	elog(ERROR, "EvalPlanQual recheck is not supported in index-only scans");
	__builtin_unreachable();
}

}								/* namespace */

IndexOnlyScanExec *
ExecInitIndexOnlyScan(IndexOnlyScan *node, ExecutorState *estate, int32 eflags)
{
	IndexOnlyScanExec *indexstate = palloc0_object<IndexOnlyScanExec>();

	indexstate->type = T_IndexOnlyScanState;
	indexstate->plan = node;
	indexstate->state = estate;
	indexstate->visibility_buffer = InvalidBuffer;

	ExecAssignExprContext(estate, indexstate);
	/* Columns the projection copies get no state (ExecAssignScanProjectionInfo). */
	indexstate->target_states = ExecInitTargetList(node->targetlist, indexstate);
	indexstate->qual_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->qual), indexstate));
	indexstate->indexqual_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->indexqual), indexstate));

	ExecInitResultTupleSlot(estate, indexstate);
	ExecInitScanTupleSlot(estate, indexstate);

	indexstate->scan_relation = ExecOpenScanRelation(estate, node->scanrelid, eflags);
	/* The scan row has the columns the index returns. */
	ExecAssignScanType(indexstate, ExecTypeFromTL(node->indextlist, false));
	ExecAssignResultTypeFromTL(indexstate);
	ExecAssignScanProjectionInfo(indexstate);

	if ((eflags & XFLAG_EXPLAIN_ONLY) != 0)
		return indexstate;

	vq_begin_index_scan(indexstate, node->indexid, node->indexqual, node->indexorderby, true);
	return indexstate;
}

TupleTableSlot *
ExecIndexOnlyScan(IndexOnlyScanExec *node)
{
	if (node->runtime_key_count != 0 && !node->runtime_keys_ready)
		ExecReScan(node);
	return ExecScan(node, IndexOnlyNext, IndexOnlyRecheck);
}

void
ExecEndIndexOnlyScan(IndexOnlyScanExec *node)
{
	if (node->visibility_buffer != InvalidBuffer)
	{
		ReleaseBuffer(node->visibility_buffer);
		node->visibility_buffer = InvalidBuffer;
	}
	vq_end_index_scan(node);
}

void
ExecReScanIndexOnlyScan(IndexOnlyScanExec *node)
{
	vq_rescan_index_scan(node);
}

void
ExecIndexOnlyMarkPos(IndexOnlyScanExec *node)
{
	index_markpos(node->index_scan);
}

void
ExecIndexOnlyRestrPos(IndexOnlyScanExec *node)
{
	index_restrpos(node->index_scan);
}
