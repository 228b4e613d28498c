/*
 * nodeSubqueryscan.cpp
 *	  The subquery scan.
 *
 * The sub-select runs as a plan of its own below the node; its rows are
 * the node's scan rows.  They are handed on in the sub-plan's own result
 * slot, not copied: the node's scan slot only receives a row substituted
 * in a recheck of concurrently updated rows.
 */
#include "vortaq.h"

#include "executor/nodeSubqueryscan.h"

#include "executor/execGrouping.h"
#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"

/* The sub-plan's next row, in its own slot. */
static TupleTableSlot *
subquery_next(ScanState *scan)
{
	return ExecProcNode(static_cast<SubqueryScanExec *>(scan)->subplan);
}

SubqueryScanExec *
ExecInitSubqueryScan(SubqueryScan *node, ExecutorState *estate, int32 eflags)
{
	Assert(node->lefttree == nullptr && node->righttree == nullptr);

	SubqueryScanExec *subquerystate = palloc0_object<SubqueryScanExec>();

	vq_scan_init_head(subquerystate, T_SubqueryScanState, node, estate);

	subquerystate->subplan = ExecInitNode(node->subplan, estate, eflags);
	ExecAssignScanType(subquerystate, ExecGetResultType(subquerystate->subplan));

	ExecAssignResultTypeFromTL(subquerystate);
	ExecAssignScanProjectionInfo(subquerystate);
	return subquerystate;
}

TupleTableSlot *
ExecSubqueryScan(SubqueryScanExec *node)
{
	return ExecScan(node, subquery_next, vq_scan_recheck_accepts);
}

void
ExecEndSubqueryScan(SubqueryScanExec *node)
{
	vq_scan_end_head(node);
	ExecEndNode(node->subplan);
}

void
ExecReScanSubqueryScan(SubqueryScanExec *node)
{
	ExecScanReScan(node);

	/* The sub-plan is not a child the generic rescan knows: its parameters are passed here. */
	if (node->changed_params != nullptr)
		UpdateChangedParamSet(node->subplan, node->changed_params);
	if (node->subplan->changed_params == nullptr)
		ExecReScan(node->subplan);
}
