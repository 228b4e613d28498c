/*
 * execUtils.cpp
 *	  The executor's per-query state and its expression contexts.
 *
 * Every query has one ExecutorState, made in a memory context of its own
 * ("ExecutorState") so that freeing the state frees everything of the
 * query at once.  Expressions are evaluated in ExprContexts made for the
 * state (or stand-alone, outside any query); each has a per-row memory
 * context ("ExprContext", made the first time something asks for it: a
 * row of constants never does) and a list of shut-down callbacks through which
 * set-returning functions and other long-lived evaluations learn that they
 * will not be asked for more.  Callbacks run newest first and at most once:
 * each record is unlinked before its function is called.
 *
 * Plan states take their expression context from here, record which
 * parameters changed under them, and open the relations their scans read.
 */
#include "vortaq.h"

#include "access/heapam.h"
#include "executor/execstate.h"
#include "executor/planstate_setup.h"
#include "nodes/bitmapset.h"
#include "nodes/execnodes.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "storage/lock.h"
#include "utils/rel.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

/* The sizes of the query context and of every per-row context. */
constexpr Size kExecutorMinContextSize = 0;
constexpr Size kExecutorInitBlockSize = 8 * 1024;
constexpr Size kExecutorMaxBlockSize = 8 * 1024 * 1024;

static MemoryContext
create_executor_context(MemoryContext parent, const char *name)
{
	return AllocSetContextCreate(parent, name, kExecutorMinContextSize, kExecutorInitBlockSize,
								 kExecutorMaxBlockSize);
}

/* ---- the executor state ---- */

ExecutorState *
CreateExecutorState(void)
{
	MemoryContext query_context = create_executor_context(CurrentMemoryContext, "ExecutorState");
	MemoryContext oldcontext = SwitchToMemoryContext(query_context);
	ExecutorState *estate = makeNode(ExecutorState);

	estate->direction = ForwardScanDirection;
	estate->snapshot = SnapshotNow;
	estate->query_memory = query_context;
	SwitchToMemoryContext(oldcontext);
	return estate;
}

void
FreeExecutorState(ExecutorState *estate)
{
	/*
	 * The shut-down callbacks run newest context first.  Each context and
	 * its per-row memory live in the query memory, whose deletion frees them
	 * all at once; a callback that makes another context puts it on a new
	 * chain, which is shut down in turn.
	 */
	while (estate->expression_contexts != nullptr)
	{
		ExprContext *econtext = estate->expression_contexts;

		estate->expression_contexts = nullptr;
		for (; econtext != nullptr; econtext = econtext->next_in_state)
			ShutdownExprContext(econtext, true);
	}
	estate->per_tuple_context = nullptr;
	/* Frees the state itself too. */
	MemoryContextDelete(estate->query_memory);
}

bool
ExecRelationIsTargetRelation(ExecutorState *estate, uint32 rti)
{
	for (int i = 0; i < estate->result_relation_count; i++)
	{
		if (estate->result_relations[i].range_table_index == rti)
			return true;
	}
	return false;
}

/* ---- expression contexts ---- */

/* A context whose query memory is per_query_memory; the case and domain values start null. */
static ExprContext *
make_expr_context(MemoryContext per_query_memory)
{
	ExprContext *econtext = makeNode(ExprContext);

	econtext->per_query_memory = per_query_memory;
	econtext->per_tuple_memory_on_demand = true;
	econtext->case_is_null = true;
	econtext->domain_is_null = true;
	return econtext;
}

MemoryContext
vq_make_per_tuple_memory(ExprContext *econtext)
{
	Assert(econtext->per_tuple_memory_made == nullptr && econtext->per_tuple_memory_on_demand);
	econtext->per_tuple_memory_made = create_executor_context(econtext->per_query_memory, "ExprContext");
	return econtext->per_tuple_memory_made;
}

ExprContext *
CreateExprContext(ExecutorState *estate)
{
	MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);
	ExprContext *econtext = make_expr_context(estate->query_memory);

	econtext->internal_params = estate->internal_params;
	econtext->external_params = estate->external_params;
	econtext->executor_state = estate;
	econtext->next_in_state = estate->expression_contexts;
	estate->expression_contexts = econtext;
	SwitchToMemoryContext(oldcontext);
	return econtext;
}

ExprContext *
CreateStandaloneExprContext(void)
{
	return make_expr_context(CurrentMemoryContext);
}

void
ShutdownExprContext(ExprContext *econtext, bool run_callbacks)
{
	if (econtext->callbacks == nullptr)
		return;

	/*
	 * Callbacks run in the per-row memory (a bare context has none: they
	 * run where they are).  Records that are only dropped need none made.
	 */
	MemoryContext per_tuple_memory = run_callbacks ? vq_per_tuple_memory(econtext)
		: econtext->per_tuple_memory_made;
	MemoryContext oldcontext = per_tuple_memory != nullptr
		? SwitchToMemoryContext(per_tuple_memory)
		: CurrentMemoryContext;
	ExprContextCallback *callback;

	/* Unlink each callback before it runs, so a callback that raises is not run twice. */
	while ((callback = econtext->callbacks) != nullptr)
	{
		econtext->callbacks = callback->next;
		if (run_callbacks)
			callback->function(callback->arg);
		pfree(callback);
	}
	SwitchToMemoryContext(oldcontext);
}

void
FreeExprContext(ExprContext *econtext, bool run_callbacks)
{
	ShutdownExprContext(econtext, run_callbacks);
	if (econtext->per_tuple_memory_made != nullptr)
		MemoryContextDelete(econtext->per_tuple_memory_made);

	ExecutorState *estate = econtext->executor_state;

	if (estate != nullptr)
	{
		/* Unlinked from the state's chain (it may be on one being shut down instead). */
		for (ExprContext **link = &estate->expression_contexts; *link != nullptr;
			 link = &(*link)->next_in_state)
		{
			if (*link == econtext)
			{
				*link = econtext->next_in_state;
				break;
			}
		}
		if (estate->per_tuple_context == econtext)
			estate->per_tuple_context = nullptr;
	}
	pfree(econtext);
}

void
ReScanExprContext(ExprContext *econtext)
{
	ShutdownExprContext(econtext, true);
	vq_reset_per_tuple_memory(econtext);
}

ExprContext *
MakePerTupleExprContext(ExecutorState *estate)
{
	if (estate->per_tuple_context == nullptr)
		estate->per_tuple_context = CreateExprContext(estate);
	return estate->per_tuple_context;
}

void
RegisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function,
							Datum arg)
{
	ExprContextCallback *callback = static_cast<ExprContextCallback *>(
		MemoryContextAlloc(econtext->per_query_memory, sizeof(ExprContextCallback)));

	callback->function = function;
	callback->arg = arg;
	callback->next = econtext->callbacks;
	econtext->callbacks = callback;
}

void
UnregisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function,
							  Datum arg)
{
	ExprContextCallback **link = &econtext->callbacks;
	ExprContextCallback *callback;

	while ((callback = *link) != nullptr)
	{
		if (callback->function == function && callback->arg == arg)
		{
			*link = callback->next;
			pfree(callback);
		}
		else
			link = &callback->next;
	}
}

/* ---- plan states ---- */

void
ExecAssignExprContext(ExecutorState *estate, PlanState *planstate)
{
	planstate->expr_context = CreateExprContext(estate);
}

void
ExecFreeExprContext(PlanState *planstate)
{
	planstate->expr_context = nullptr;
}

void
UpdateChangedParamSet(PlanState *planstate, const Bitmapset *changed)
{
	Bitmapset  *relevant = bms_intersect(planstate->plan->allParam, changed);

	if (bms_is_empty(relevant))
	{
		bms_free(relevant);
		return;
	}
	planstate->changed_params = bms_join(planstate->changed_params, relevant);
}

/* Whether a row mark of the query has already opened (and locked) relation rti. */
static bool
has_open_row_mark(ExecutorState *estate, uint32 rti)
{
	ListElement *l;

	foreach(l, estate->row_marks)
	{
		const ExecRowMark *mark = static_cast<const ExecRowMark *>(lfirst(l));

		if (mark->rti == rti && mark->relation != nullptr)
			return true;
	}
	return false;
}

Relation
ExecOpenScanRelation(ExecutorState *estate, uint32 rti, int32 eflags)
{
	/* Result relations and marked rows were locked more strongly when the query started. */
	int32		lockmode = AccessShareLock;

	if (ExecRelationIsTargetRelation(estate, rti) || has_open_row_mark(estate, rti))
		lockmode = NoLock;

	const RangeTblEntry *rte = static_cast<const RangeTblEntry *>(list_nth(estate->range_table, static_cast<int>(rti) - 1));
	Relation	relation = heap_open(rte->relid, lockmode);

	if ((eflags & (XFLAG_EXPLAIN_ONLY | XFLAG_WITH_NO_DATA)) == 0 && !relation->classRow->relispopulated)
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("materialized view \"%s\" has not been populated", RelationGetRelationName(relation)),
				 errhint("Use the REFRESH MATERIALIZED VIEW command.")));
	return relation;
}

void
ExecCloseScanRelation(Relation relation)
{
	relation_close(relation, NoLock);
}
