/*
 * execAmi.cpp
 *	  Rescan, mark and restore of plan states, and what the executor can do
 *	  with each kind of plan node, as the planner asks it: run it backward
 *	  (scrollable cursors), mark and restore a position in it (the inner
 *	  side of a merge join), and whether it keeps its whole output anyway
 *	  (so a rescan reads it again cheaply).
 *
 * A rescan first hands the node's changed parameters down to the subplans
 * and children that depend on them; those restart on their next fetch
 * rather than being rescanned here.
 */
#include "vortaq.h"

#include "access/htup.h"
#include "catalog/vq_am.h"
#include "catalog/vq_class.h"
#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/instrument.h"
#include "executor/nodeAppend.h"
#include "executor/nodeBitmapAnd.h"
#include "executor/nodeBitmapHeapscan.h"
#include "executor/nodeBitmapIndexscan.h"
#include "executor/nodeBitmapOr.h"
#include "executor/nodeCtescan.h"
#include "executor/nodeForeignscan.h"
#include "executor/nodeFunctionscan.h"
#include "executor/nodeAgg.h"
#include "executor/nodeGroup.h"
#include "executor/nodeHash.h"
#include "executor/nodeHashjoin.h"
#include "executor/nodeIndexonlyscan.h"
#include "executor/nodeIndexscan.h"
#include "executor/nodeLimit.h"
#include "executor/nodeLockRows.h"
#include "executor/nodeMaterial.h"
#include "executor/nodeMergeAppend.h"
#include "executor/nodeMergejoin.h"
#include "executor/nodeModifyTable.h"
#include "executor/nodeNestloop.h"
#include "executor/nodeRecursiveunion.h"
#include "executor/nodeResult.h"
#include "executor/nodeSeqscan.h"
#include "executor/nodeSetOp.h"
#include "executor/nodeSort.h"
#include "executor/nodeSubplan.h"
#include "executor/nodeSubqueryscan.h"
#include "executor/nodeTidscan.h"
#include "executor/nodeUnique.h"
#include "executor/nodeValuesscan.h"
#include "executor/nodeWindowAgg.h"
#include "executor/nodeWorktablescan.h"
#include "executor/plancaps.h"
#include "executor/planstate_setup.h"
#include "nodes/bitmapset.h"
#include "nodes/execnodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/plankinds.h"
#include "nodes/plannodes.h"
#include "utils/syscache.h"

/* ---- rescan, mark and restore ---- */

/*
 * Hands the changed parameters of node on to the subplan states of list
 * whose plans read parameters from outside (a sub-select's own internal
 * parameters are no concern of the node); an initialisation plan that then
 * has changed parameters is marked for recomputation.
 */
static void
pass_changed_params_to_subplans(PlanState *node, List *subplans, bool init_plans)
{
	ListElement *l;

	foreach(l, subplans)
	{
		SubPlanExec *sstate = static_cast<SubPlanExec *>(lfirst(l));
		PlanState  *splan = sstate->planstate;

		if (splan->plan->extParam != nullptr)
			UpdateChangedParamSet(splan, node->changed_params);
		if (init_plans && splan->changed_params != nullptr)
			ExecReScanSetParamPlan(sstate, node);
	}
}

static void
rescan_node_of_kind(PlanState *node)
{
	switch (nodeTag(node))
	{
#define VQ_RESCAN_CASE(Kind, ...) \
		case T_##Kind##State: \
			ExecReScan##Kind(reinterpret_cast<Kind##Exec *>(node)); \
			break;
		VQ_PLAN_KINDS(VQ_RESCAN_CASE)
#undef VQ_RESCAN_CASE
		default:
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(node)));
	}
}

void
ExecReScan(PlanState *node)
{
	/* The statistics of the loop that ends here. */
	if (node->instrument != nullptr)
		InstrEndLoop(node->instrument);

	if (node->changed_params != nullptr)
	{
		pass_changed_params_to_subplans(node, node->init_plans, true);
		/* A subplan in an expression is rerun when it is next evaluated. */
		pass_changed_params_to_subplans(node, node->sub_plans, false);
		if (node->outer_child != nullptr)
			UpdateChangedParamSet(node->outer_child, node->changed_params);
		if (node->inner_child != nullptr)
			UpdateChangedParamSet(node->inner_child, node->changed_params);
	}

	/* Ends set-returning functions left in the middle of a set. */
	if (node->expr_context != nullptr)
		ReScanExprContext(node->expr_context);

	rescan_node_of_kind(node);

	bms_free(node->changed_params);
	node->changed_params = nullptr;
}

/*
 * Calls the mark (restore) routine of node's kind; false when the kind
 * keeps no position.
 */
static bool
mark_or_restore_of_kind(PlanState *node, bool restore)
{
	switch (nodeTag(node))
	{
#define VQ_MARK_CASE(Kind, Infix, Planner) \
		case T_##Kind##State: \
			if (restore) \
				Exec##Infix##RestrPos(reinterpret_cast<Kind##Exec *>(node)); \
			else \
				Exec##Infix##MarkPos(reinterpret_cast<Kind##Exec *>(node)); \
			return true;
		VQ_MARK_PLAN_KINDS(VQ_MARK_CASE)
#undef VQ_MARK_CASE
		default:
			return false;
	}
}

void
ExecMarkPos(PlanState *node)
{
	/* A kind without positions is told nothing: marking costs it nothing to ignore. */
	if (!mark_or_restore_of_kind(node, false))
		elog(DEBUG2, "unrecognized node type: %d", static_cast<int>(nodeTag(node)));
}

void
ExecRestrPos(PlanState *node)
{
	if (!mark_or_restore_of_kind(node, true))
		elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(node)));
}

/* ---- what the planner asks ---- */

bool
ExecSupportsMarkRestore(NodeTag plantype)
{
	/* A Result state accepts mark and restore, but the planner never relies on it. */
	switch (plantype)
	{
#define VQ_PLANNER_MARK_CASE(Kind, Infix, Planner) VQ_PLAN_IF(Planner, case T_##Kind:)
		VQ_MARK_PLAN_KINDS(VQ_PLANNER_MARK_CASE)
#undef VQ_PLANNER_MARK_CASE
			return true;
		default:
			return false;
	}
}

bool
ExecMaterializesOutput(NodeTag plantype)
{
	switch (plantype)
	{
#define VQ_MATERIALIZES_CASE(Kind, Fetch, Projects, Materializes, ...) VQ_PLAN_IF(Materializes, case T_##Kind:)
		VQ_PLAN_KINDS(VQ_MATERIALIZES_CASE)
#undef VQ_MATERIALIZES_CASE
			return true;
		default:
			return false;
	}
}

/* A node that projects a set cannot return its rows in reverse. */
static bool
target_list_returns_no_set(const Plan *node)
{
	return !expression_returns_set(reinterpret_cast<Node *>(node->targetlist));
}

bool
ExecSupportsBackwardScan(Plan *node)
{
	if (node == nullptr)
		return false;

	switch (nodeTag(node))
	{
		case T_Result:
			if (node->lefttree == nullptr)
				return false;
			return ExecSupportsBackwardScan(node->lefttree) && target_list_returns_no_set(node);
		case T_Append:
			{
				ListElement *lc;

				foreach(lc, reinterpret_cast<Append *>(node)->appendplans)
				{
					if (!ExecSupportsBackwardScan(static_cast<Plan *>(lfirst(lc))))
						return false;
				}
				return true;
			}
		case T_SeqScan:
		case T_TidScan:
		case T_FunctionScan:
		case T_ValuesScan:
		case T_CteScan:
			return target_list_returns_no_set(node);
		case T_IndexScan:
			return IndexSupportsBackwardScan(reinterpret_cast<IndexScan *>(node)->indexid) &&
				target_list_returns_no_set(node);
		case T_IndexOnlyScan:
			return IndexSupportsBackwardScan(reinterpret_cast<IndexOnlyScan *>(node)->indexid) &&
				target_list_returns_no_set(node);
		case T_SubqueryScan:
			return ExecSupportsBackwardScan(reinterpret_cast<SubqueryScan *>(node)->subplan) &&
				target_list_returns_no_set(node);
		case T_Material:
		case T_Sort:
			return true;
		case T_LockRows:
		case T_Limit:
			return ExecSupportsBackwardScan(node->lefttree);
		default:
			return false;
	}
}

bool
IndexSupportsBackwardScan(Oid indexid)
{
	HeapTuple	reltuple = SearchSysCache(RelationByOid, ObjectIdGetDatum(indexid));

	if (reltuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for relation %u", indexid);
		__builtin_unreachable();
	}
	Oid			relam = vq_row_fixed_part<FormData_vq_class>(reltuple)->relam;

	ReleaseSysCache(reltuple);

	HeapTuple	amtuple = SearchSysCache(AccessMethodByOid, ObjectIdGetDatum(relam));

	if (amtuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for access method %u", relam);
		__builtin_unreachable();
	}
	bool		result = vq_row_fixed_part<FormData_vq_am>(amtuple)->canBackward;

	ReleaseSysCache(amtuple);
	return result;
}
