/*
 * execstate.h
 *	  The executor's per-query state and its expression contexts: the
 *	  records every plan state and expression evaluator reads, their
 *	  creation and release, and the shut-down callbacks of a context.
 *
 * Plan states and expression states point to these records
 * (nodes/execnodes.h); the rows they hold travel in tuple table slots
 * (executor/tupleslot.h).
 */
#ifndef VQ_EXECUTOR_EXECSTATE_H
#define VQ_EXECUTOR_EXECSTATE_H

#include "access/htup.h"
#include "nodes/nodes.h"
#include "nodes/vq_list.h"
#include "utils/memutils.h"
#include "utils/snapshot.h"

typedef void (*ExprContextCallbackFunction) (Datum arg);

/* One shut-down callback of an expression context. */
struct ExprContextCallback
{
	ExprContextCallback *next;
	ExprContextCallbackFunction function;
	Datum		arg;
};

struct ExecutorState;
struct TupleTableSlot;
struct SubPlanExec;
struct JunkFilter;
struct ParamList;
struct PlannedStmt;
struct ResultRelInfo;

/*
 * Start flags of a query run.  A plan state absorbs the ones it serves
 * itself; the tuple store's read pointers carry the rewind, backward and
 * mark capabilities.
 */
constexpr int32 XFLAG_EXPLAIN_ONLY = 0x01;	/* plan states only; nothing runs */
constexpr int32 XFLAG_REWIND = 0x02;	/* the output may be read again from the start */
constexpr int32 XFLAG_BACKWARD = 0x04;	/* ... read backward */
constexpr int32 XFLAG_MARK = 0x08;	/* ... with mark and restore */
constexpr int32 XFLAG_SKIP_TRIGGERS = 0x10;
constexpr int32 XFLAG_WITH_OIDS = 0x20;
constexpr int32 XFLAG_WITHOUT_OIDS = 0x40;
constexpr int32 XFLAG_WITH_NO_DATA = 0x80;

/* The value of one internal parameter of a plan. */
struct ParamExecValue
{
	SubPlanExec *pending_plan;	/* the subplan that must run first, or null when current */
	Datum		value;
	bool		is_null;
};

/*
 * An expression context: the rows an expression reads, the parameters,
 * aggregate results, the memory reset once per row and the shut-down
 * callbacks of long-lived evaluations (newest first).
 */
struct ExprContext
{
	NodeTag		type;			/* T_ExprContext */
	TupleTableSlot *scan_tuple; /* the current row of the node's own scan */
	TupleTableSlot *inner_tuple;	/* the current inner row of a join */
	TupleTableSlot *outer_tuple;	/* the current outer row */
	MemoryContext per_query_memory; /* lasts for the whole query */
	/*
	 * The memory reset between rows, once made: read it only through
	 * vq_per_tuple_memory() and reset it through vq_reset_per_tuple_memory().
	 * A context made by CreateExprContext or CreateStandaloneExprContext
	 * makes it on first use ("ExprContext", a child of per_query_memory); a
	 * bare context (per_tuple_memory_on_demand false) has none.
	 */
	MemoryContext per_tuple_memory_made;
	ParamExecValue *internal_params;
	ParamList  *external_params;
	Datum	   *agg_values;		/* results of aggregates for the current group */
	bool	   *agg_nulls;
	Datum		case_value;		/* the value the innermost CASE tests */
	bool		case_is_null;
	Datum		domain_value;	/* the value under test by a domain constraint */
	bool		domain_is_null;
	ExecutorState *executor_state;	/* the owning state, null when stand-alone */
	ExprContext *next_in_state; /* the next older context of executor_state */
	ExprContextCallback *callbacks; /* newest first */
	bool		per_tuple_memory_on_demand;	/* per_tuple_memory_made is made on first use */
};

/*
 * The per-query record of the executor, which every plan state points to.
 * It lives in its own memory context (query_memory), so that freeing the
 * state frees everything of the query at once.
 */
struct ExecutorState
{
	NodeTag		type;			/* T_ExecutorState */
	ScanDirection direction;	/* of the current run; forward at creation */
	Snapshot	snapshot;		/* the snapshot the query reads with */
	Snapshot	crosscheck_snapshot;	/* the second one of referential checks, or null */
	List	   *range_table;	/* of RangeTblEntry */
	PlannedStmt *planned_stmt;
	JunkFilter *junk_filter;	/* the top-level junk filter of a SELECT, or null */
	CommandId	output_command_id;	/* stamped on the rows the query writes */
	ResultRelInfo *result_relations;	/* array of result_relation_count */
	int32		result_relation_count;
	ResultRelInfo *active_result_relation;	/* the one being modified, or null */
	List	   *trigger_target_relations;	/* of ResultRelInfo opened for triggers only */
	TupleTableSlot *trigger_tuple_slot;
	TupleTableSlot *trigger_old_slot;
	TupleTableSlot *trigger_new_slot;
	ParamList  *external_params;	/* the caller's parameter values */
	ParamExecValue *internal_params;	/* one per internal parameter, zero-filled */
	MemoryContext query_memory; /* holds the state and everything of the query */
	TupleTableSlot *tuple_table;	/* the slots of the query, newest first (next_in_table) */
	List	   *row_marks;
	uint32		processed_count;	/* rows returned or changed by the current run */
	Oid			last_oid;		/* of the last row inserted */
	int32		top_flags;		/* the XFLAG_ flags of the run */
	int32		instrument_options; /* 0: none */
	bool		finished;		/* the finish step has run */
	ExprContext *expression_contexts;	/* every context made for the state, newest first (next_in_state) */
	List	   *subplan_states; /* of PlanState, in subplan-number order */
	List	   *aux_modify_tables;	/* secondary table modifications run at finish */
	ExprContext *per_tuple_context; /* per-row work (checks, index entries), made on first use */
	HeapTuple  *recheck_tuples; /* substitute rows of a recheck, by range-table index - 1 */
	bool	   *recheck_tuple_set;
	bool	   *recheck_scan_done;
};

/* Executor state and expression contexts (execUtils.cpp). */

/* Makes the per-row memory of a context that makes it on demand (execUtils.cpp). */
extern MemoryContext vq_make_per_tuple_memory(ExprContext *econtext);

/*
 * The context's per-row memory, made on first use: a statement whose
 * expressions never evaluate anything in it (a row of constants) makes
 * no context for it.  Null only for a bare context.
 */
static inline MemoryContext
vq_per_tuple_memory(ExprContext *econtext)
{
	if (econtext->per_tuple_memory_made != nullptr || !econtext->per_tuple_memory_on_demand)
		return econtext->per_tuple_memory_made;
	return vq_make_per_tuple_memory(econtext);
}

/*
 * Resets memory that was used since its last reset.  Memory that nothing
 * was allocated in since then, and that has no child, would be left as it
 * is by the reset anyway, so the call is saved for the rows that allocate
 * nothing.
 */
static inline void
vq_reset_used_memory(MemoryContext memory)
{
	if (!memory->isReset || memory->firstchild != nullptr)
		MemoryContextReset(memory);
}

/*
 * Resets the per-row memory between rows.  Memory not made yet holds
 * nothing, so it is left unmade.
 */
static inline void
vq_reset_per_tuple_memory(ExprContext *econtext)
{
	if (econtext->per_tuple_memory_made != nullptr)
		vq_reset_used_memory(econtext->per_tuple_memory_made);
}
extern ExecutorState *CreateExecutorState(void);
extern void FreeExecutorState(ExecutorState *estate);
extern ExprContext *CreateExprContext(ExecutorState *estate);
extern ExprContext *CreateStandaloneExprContext(void);
extern void FreeExprContext(ExprContext *econtext, bool run_callbacks);
extern void ReScanExprContext(ExprContext *econtext);
/* The state's per-row expression context, made on first use. */
extern ExprContext *MakePerTupleExprContext(ExecutorState *estate);
extern bool ExecRelationIsTargetRelation(ExecutorState *estate, uint32 rti);

extern void RegisterExprContextCallback(ExprContext *econtext,
										ExprContextCallbackFunction function, Datum arg);
extern void UnregisterExprContextCallback(ExprContext *econtext,
										  ExprContextCallbackFunction function, Datum arg);
/*
 * Removes every callback, newest first, calling each when run_callbacks
 * (the context is shut down or rescanned; without, an error is cleaned up).
 */
extern void ShutdownExprContext(ExprContext *econtext, bool run_callbacks);

#endif							/* VQ_EXECUTOR_EXECSTATE_H */
