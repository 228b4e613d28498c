/*
 * execProcnode.cpp
 *	  Plan-node dispatch: the generic build, fetch, fetch-all and end
 *	  operations on a plan state, each turned into the routine of the
 *	  node's own kind by its tag.
 *
 * A plan tree is mirrored by a tree of plan states built once at query
 * start.  Execution is demand-driven: each ExecProcNode call returns one
 * row (or an empty slot at the end) and asks the node's children only for
 * what it needs.  A state whose parameters changed since it last produced
 * rows is rescanned first, so a parent never has to rescan such a child
 * itself.  ExecProcNode is called once per row per node: beyond the
 * interrupt check, the changed-parameter test and the optional
 * instrumentation it does nothing but switch on the tag.
 */
#include "vortaq.h"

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
#include "executor/tupleslot.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/execnodes.h"
#include "nodes/nodetags.h"
#include "nodes/plankinds.h"
#include "nodes/primnodes.h"

/* The state records of kinds still pending are incomplete types here; all begin with PlanState. */
template<typename KindExec>
static inline PlanState *
as_plan_state(KindExec *state)
{
	return reinterpret_cast<PlanState *>(state);
}

static PlanState *
init_node_of_kind(Plan *node, ExecutorState *estate, int32 eflags)
{
	switch (nodeTag(node))
	{
#define VQ_INIT_CASE(Kind, ...) \
		case T_##Kind: \
			return as_plan_state(ExecInit##Kind(reinterpret_cast<Kind *>(node), estate, eflags));
		VQ_PLAN_KINDS(VQ_INIT_CASE)
#undef VQ_INIT_CASE
		default:
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(node)));
			__builtin_unreachable();
	}
}

PlanState *
ExecInitNode(Plan *node, ExecutorState *estate, int32 eflags)
{
	if (node == nullptr)
		return nullptr;

	check_stack_depth();

	PlanState  *result = init_node_of_kind(node, estate, eflags);
	List	   *init_plans = NIL;
	ListElement *l;

	foreach(l, node->initPlan)
	{
		SubPlan    *subplan = static_cast<SubPlan *>(lfirst(l));

		init_plans = lappend(init_plans, ExecInitSubPlan(subplan, result));
	}
	result->init_plans = init_plans;

	if (estate->instrument_options != 0)
		result->instrument = InstrAlloc(1, estate->instrument_options);
	return result;
}

static TupleTableSlot *
fetch_of_kind(PlanState *node)
{
	switch (nodeTag(node))
	{
#define VQ_FETCH_CASE(Kind, Fetch, ...) \
		VQ_PLAN_IF_ROW(Fetch, case T_##Kind##State: return Exec##Kind(reinterpret_cast<Kind##Exec *>(node));)
		VQ_PLAN_KINDS(VQ_FETCH_CASE)
#undef VQ_FETCH_CASE
		default:
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(node)));
			__builtin_unreachable();
	}
}

TupleTableSlot *
ExecProcNode(PlanState *node)
{
	InterruptCheck();

	if (node->changed_params != nullptr)
		ExecReScan(node);

	if (node->instrument != nullptr)
		InstrStartNode(node->instrument);

	TupleTableSlot *result = fetch_of_kind(node);

	if (node->instrument != nullptr)
		InstrStopNode(node->instrument, (result == nullptr || result->is_empty) ? 0.0 : 1.0);
	return result;
}

Node *
MultiExecProcNode(PlanState *node)
{
	InterruptCheck();

	if (node->changed_params != nullptr)
		ExecReScan(node);

	/* These kinds keep their own statistics. */
	switch (nodeTag(node))
	{
#define VQ_MULTI_CASE(Kind, Fetch, ...) \
		VQ_PLAN_IF_MULTI(Fetch, case T_##Kind##State: return MultiExec##Kind(reinterpret_cast<Kind##Exec *>(node));)
		VQ_PLAN_KINDS(VQ_MULTI_CASE)
#undef VQ_MULTI_CASE
		default:
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(node)));
			__builtin_unreachable();
	}
}

void
ExecEndNode(PlanState *node)
{
	if (node == nullptr)
		return;

	check_stack_depth();

	bms_free(node->changed_params);
	node->changed_params = nullptr;

	switch (nodeTag(node))
	{
#define VQ_END_CASE(Kind, ...) \
		case T_##Kind##State: \
			ExecEnd##Kind(reinterpret_cast<Kind##Exec *>(node)); \
			break;
		VQ_PLAN_KINDS(VQ_END_CASE)
#undef VQ_END_CASE
		default:
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(node)));
	}
}
