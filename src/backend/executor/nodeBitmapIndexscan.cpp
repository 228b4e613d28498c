/*
 * nodeBitmapIndexscan.cpp
 *	  The bitmap index scan.
 *
 * The keys are made as for the index scan, except that an array condition
 * the index method cannot search itself becomes an array key that this
 * node steps through: one index pass per combination of elements, all
 * into the same bitmap.  Keys that are all constants go to the index when
 * the node is built; otherwise the keys are computed at every rescan (the
 * first one included, made by the first call), and an empty or null array
 * leaves them not ready, so the result is an empty bitmap and the index is
 * never entered.  The table is not opened here: the bitmap heap scan at
 * the top of the subtree opens and locks it.
 */
#include "vortaq.h"

#include "access/genam.h"
#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/instrument.h"
#include "executor/nodeBitmapIndexscan.h"
#include "executor/planstate_setup.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "storage/lock.h"
#include "utils/guc.h"
#include "utils/memutils.h"

TIDBitmap *
vq_bitmap_of_child(PlanState *child)
{
	Node	   *result = MultiExecProcNode(child);

	if (result == nullptr || !IsA(result, TIDBitmap))
		elog(ERROR, "unrecognized result from subplan");
	return reinterpret_cast<TIDBitmap *>(result);
}

static bool
has_computed_keys(const BitmapIndexScanExec *node)
{
	return node->runtime_key_count != 0 || node->array_key_count != 0;
}

static void
restart_index_scan(BitmapIndexScanExec *node)
{
	index_rescan(node->index_scan, node->scan_keys, node->scan_key_count, nullptr, 0);
}

BitmapIndexScanExec *
ExecInitBitmapIndexScan(BitmapIndexScan *node, ExecutorState *estate, int32 eflags)
{
	Assert(node->lefttree == nullptr && node->righttree == nullptr);

	BitmapIndexScanExec *indexstate = palloc0_object<BitmapIndexScanExec>();

	indexstate->type = T_BitmapIndexScanState;
	indexstate->plan = node;
	indexstate->state = estate;

	/* Only explaining: the index is neither opened nor looked at. */
	if ((eflags & XFLAG_EXPLAIN_ONLY) != 0)
		return indexstate;

	const LockMode lockmode = ExecRelationIsTargetRelation(estate, node->scanrelid) ? NoLock : AccessShareLock;

	indexstate->index_relation = index_open(node->indexid, lockmode);

	int			keys = 0;
	int			runtime = 0;
	int			arrays = 0;

	ExecIndexBuildScanKeys(indexstate, indexstate->index_relation, node->indexqual, false, &indexstate->scan_keys,
						   &keys, &indexstate->runtime_keys, &runtime, &indexstate->array_keys, &arrays);
	indexstate->scan_key_count = keys;
	indexstate->runtime_key_count = runtime;
	indexstate->array_key_count = arrays;

	if (has_computed_keys(indexstate))
	{
		/* The node has no context of its own: this one serves the keys alone. */
		ExecAssignExprContext(estate, indexstate);
		indexstate->runtime_context = indexstate->expr_context;
		indexstate->expr_context = nullptr;
	}

	indexstate->index_scan = index_beginscan_bitmap(indexstate->index_relation, estate->snapshot, keys);
	if (!has_computed_keys(indexstate))
		restart_index_scan(indexstate);
	return indexstate;
}

Node *
MultiExecBitmapIndexScan(BitmapIndexScanExec *node)
{
	bool		scanning = true;

	/*
	 * Computing the keys is a rescan, which closes the node's last loop of
	 * statistics: it comes before this call's loop is started.
	 */
	if (!node->runtime_keys_ready && has_computed_keys(node))
	{
		ExecReScan(node);
		scanning = node->runtime_keys_ready;
	}

	if (node->instrument != nullptr)
		InstrStartNode(node->instrument);

	/* A bitmap handed down by BitmapOr serves this call only. */
	TIDBitmap  *bitmap = node->target_bitmap;

	if (bitmap != nullptr)
		node->target_bitmap = nullptr;
	else
		bitmap = tbm_create(static_cast<int64>(work_mem) * 1024);

	double		rows = 0;

	while (scanning)
	{
		rows += static_cast<double>(index_getbitmap(node->index_scan, bitmap));
		InterruptCheck();
		/* One pass per combination of array elements; none but the one pass without arrays. */
		scanning = ExecIndexAdvanceArrayKeys(node->array_keys, node->array_key_count);
		if (scanning)
			restart_index_scan(node);
	}

	if (node->instrument != nullptr)
		InstrStopNode(node->instrument, rows);
	return reinterpret_cast<Node *>(bitmap);
}

void
ExecReScanBitmapIndexScan(BitmapIndexScanExec *node)
{
	ExprContext *econtext = node->runtime_context;

	if (econtext != nullptr)
		vq_reset_per_tuple_memory(econtext);
	if (node->runtime_key_count != 0)
		ExecIndexEvalRuntimeKeys(econtext, node->runtime_keys, node->runtime_key_count);
	if (node->array_key_count != 0)
		node->runtime_keys_ready = ExecIndexEvalArrayKeys(econtext, node->array_keys, node->array_key_count);
	else
		node->runtime_keys_ready = true;
	if (node->runtime_keys_ready)
		restart_index_scan(node);
}

void
ExecEndBitmapIndexScan(BitmapIndexScanExec *node)
{
	vq_close_index_scan(&node->index_scan, &node->index_relation);
}
