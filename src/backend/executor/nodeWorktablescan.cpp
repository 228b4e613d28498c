/*
 * nodeWorktablescan.cpp
 *	  The work-table scan.
 *
 * The recursive term of WITH RECURSIVE reads the rows the previous
 * iteration produced: the working table of the recursive union above it.
 * The union is found through its executor parameter only on the first
 * fetch (it is initialised after the scan, which is inside its recursive
 * term), and so is the scan's row type.  The scan is the working table's
 * only reader and reads it forward, without a read pointer of its own.
 */
#include "vortaq.h"

#include "executor/nodeWorktablescan.h"

#include "executor/nodeRecursiveunion.h"

#include "executor/execGrouping.h"
#include "executor/execstate.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"
#include "utils/tuplestore.h"

/* The current working table of the recursive union. */
static TupleStoreHandle *
working_table_of(RecursiveUnionExec *rustate)
{
	return rustate->working_table;
}

/* The next row of the working table, or the empty scan slot. */
static TupleTableSlot *
worktable_next(ScanState *scan)
{
	WorkTableScanExec *node = static_cast<WorkTableScanExec *>(scan);

	(void) tuplestore_gettupleslot(working_table_of(node->rustate), true, false, node->scan_slot);
	return node->scan_slot;
}

WorkTableScanExec *
ExecInitWorkTableScan(WorkTableScan *node, ExecutorState *estate, int32 eflags)
{
	(void) eflags;
	Assert(node->lefttree == nullptr && node->righttree == nullptr);

	WorkTableScanExec *scanstate = palloc0_object<WorkTableScanExec>();

	scanstate->rustate = nullptr;

	vq_scan_init_head(scanstate, T_WorkTableScanState, node, estate);
	ExecAssignResultTypeFromTL(scanstate);
	/* The scan type and the projection wait for the union (first fetch). */
	return scanstate;
}

TupleTableSlot *
ExecWorkTableScan(WorkTableScanExec *node)
{
	if (node->rustate == nullptr)
	{
		const WorkTableScan *plan = static_cast<const WorkTableScan *>(node->plan);
		const ParamExecValue *param = &node->state->internal_params[plan->wtParam];

		Assert(param->pending_plan == nullptr && !param->is_null);
		node->rustate = reinterpret_cast<RecursiveUnionExec *>(DatumGetPointer(param->value));
		ExecAssignScanType(node, ExecGetResultType(reinterpret_cast<PlanState *>(node->rustate)));
		ExecAssignScanProjectionInfo(node);
	}
	return ExecScan(node, worktable_next, vq_scan_recheck_accepts);
}

void
ExecEndWorkTableScan(WorkTableScanExec *node)
{
	vq_scan_end_head(node);
}

void
ExecReScanWorkTableScan(WorkTableScanExec *node)
{
	ExecClearTuple(node->result_slot);
	ExecScanReScan(node);
	if (node->rustate != nullptr)
		tuplestore_rescan(working_table_of(node->rustate));
}
