/*
 * executor.h
 *	  The executor's per-query state and expression contexts, the tuple
 *	  table slots rows travel in, the tuple output of utility commands, the
 *	  result information of a set-returning call, and the routines reached
 *	  through the built-in function table.
 *
 * The plan nodes and the expression evaluator build on these records.
 */
#ifndef VQ_EXECUTOR_EXECUTOR_H
#define VQ_EXECUTOR_EXECUTOR_H

#include "fmgr.h"

#include "access/htup.h"
#include "nodes/nodes.h"
#include "nodes/vq_list.h"
#include "storage/bufmgr.h"
#include "utils/snapshot.h"

typedef void (*ExprContextCallbackFunction) (Datum arg);

/* One shut-down callback of an expression context. */
struct ExprContextCallback
{
	ExprContextCallback *next;
	ExprContextCallbackFunction function;
	Datum		arg;
};

struct Plan;
struct ExecutorState;
struct TupleTableSlot;
struct PlanState;
struct SubPlanExec;
struct JunkFilter;
struct ParamList;
struct PlannedStmt;
struct ResultRelInfo;
struct RelationData;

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
	MemoryContext per_tuple_memory; /* reset between rows; null for a bare context */
	ParamExecValue *internal_params;
	ParamList  *external_params;
	Datum	   *agg_values;		/* results of aggregates for the current group */
	bool	   *agg_nulls;
	Datum		case_value;		/* the value the innermost CASE tests */
	bool		case_is_null;
	Datum		domain_value;	/* the value under test by a domain constraint */
	bool		domain_is_null;
	ExecutorState *executor_state;	/* the owning state, null when stand-alone */
	ExprContextCallback *callbacks; /* newest first */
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
	List	   *tuple_table;	/* of TupleTableSlot */
	List	   *row_marks;
	uint32		processed_count;	/* rows returned or changed by the current run */
	Oid			last_oid;		/* of the last row inserted */
	int32		top_flags;		/* the XFLAG_ flags of the run */
	int32		instrument_options; /* 0: none */
	bool		finished;		/* the finish step has run */
	List	   *expression_contexts;	/* every context made for the state, newest first */
	List	   *subplan_states; /* of PlanState, in subplan-number order */
	List	   *aux_modify_tables;	/* secondary table modifications run at finish */
	ExprContext *per_tuple_context; /* per-row work (checks, index entries), made on first use */
	HeapTuple  *recheck_tuples; /* substitute rows of a recheck, by range-table index - 1 */
	bool	   *recheck_tuple_set;
	bool	   *recheck_scan_done;
};

/* Executor state and expression contexts (execUtils.cpp). */
extern ExecutorState *CreateExecutorState(void);
extern void FreeExecutorState(ExecutorState *estate);
extern ExprContext *CreateExprContext(ExecutorState *estate);
extern ExprContext *CreateStandaloneExprContext(void);
extern void FreeExprContext(ExprContext *econtext, bool run_callbacks);
extern void ReScanExprContext(ExprContext *econtext);
/* The state's per-row expression context, made on first use. */
extern ExprContext *MakePerTupleExprContext(ExecutorState *estate);
extern bool ExecRelationIsTargetRelation(ExecutorState *estate, uint32 rti);

/*
 * The executor's row holder.  It is empty, holds a physical tuple (tuple set
 * and not min_header; in a buffer it pins, or in memory it owns when
 * should_free), a minimal tuple (tuple is min_header, which reads the
 * minimal tuple as a heap tuple), or a virtual row made only of values and
 * nulls.  valid_count leading columns are already extracted into the
 * arrays; offset and slow are where the incremental deformer stopped.
 */
struct TupleTableSlot
{
	NodeTag		type;
	bool		is_empty;
	bool		should_free;	/* the slot owns tuple */
	bool		should_free_min;	/* the slot owns min_tuple */
	bool		slow;			/* deformer state: past a null or variable-width column */
	HeapTuple	tuple;
	TupleDesc	descriptor;
	MemoryContext memory;		/* where the slot, its arrays and its copies live */
	Buffer		buffer;			/* the slot's own pin on the tuple's page, 0 when none */
	int32		valid_count;
	Datum	   *values;
	bool	   *nulls;
	MinimalTuple min_tuple;
	HeapTupleData min_header;
	long		offset;			/* deformer state: data offset of column valid_count */
};

/*
 * What an evaluator reports through its optional progress pointer, and what
 * a value-per-call set-returning function sets in its SetResultInfo.
 */
enum SetProgress : int32
{
	SET_SINGLE = 0,				/* an ordinary single value */
	SET_MORE = 1,				/* one value of a set; more may follow */
	SET_END = 2,				/* the set is exhausted; no value */
};

/* SetReturnMode: the bits of SetResultInfo.allowed_modes and return_mode. */
constexpr int32 SETRET_VALUE_PER_CALL = 0x01;	/* one row per call */
constexpr int32 SETRET_MATERIALIZE = 0x02;	/* a tuple store of all rows at once */
constexpr int32 SETRET_MATERIALIZE_RANDOM = 0x04;	/* ... that allows random access */
constexpr int32 SETRET_MATERIALIZE_PREFERRED = 0x08;	/* the caller prefers a store */

struct TupleStoreHandle;

/* The result information of a set-returning call (fcinfo->resultinfo). */
struct SetResultInfo
{
	NodeTag		type;
	ExprContext *context;		/* the caller's context (for shut-down callbacks) */
	TupleDesc	expected_desc;	/* row type the caller expects, or null */
	int32		allowed_modes;	/* SETRET_ bits the caller accepts */
	int32		return_mode;	/* the mode the function chose; preset to value per call */
	SetProgress done;			/* set by a value-per-call function */
	TupleStoreHandle *result_store; /* set by a materialising function */
	TupleDesc	result_desc;	/* the row type of result_store */
};

static inline bool
IsSetResultInfo(const Node *node)
{
	return node != nullptr && IsA(node, SetResultInfo);
}

extern void RegisterExprContextCallback(ExprContext *econtext,
										ExprContextCallbackFunction function, Datum arg);
extern void UnregisterExprContextCallback(ExprContext *econtext,
										  ExprContextCallbackFunction function, Datum arg);
/*
 * Removes every callback, newest first, calling each when run_callbacks
 * (the context is shut down or rescanned; without, an error is cleaned up).
 */
extern void ShutdownExprContext(ExprContext *econtext, bool run_callbacks);

/* Tuple table slots (execTuples.cpp). */
extern TupleTableSlot *MakeTupleTableSlot(void);
extern TupleTableSlot *ExecAllocTableSlot(List **tuple_table);
extern TupleTableSlot *ExecInitExtraTupleSlot(ExecutorState *estate);
extern TupleTableSlot *ExecInitNullTupleSlot(ExecutorState *estate, TupleDesc tupdesc);
extern TupleTableSlot *MakeSingleTupleTableSlot(TupleDesc tupdesc);
extern TupleTableSlot *TupleDescGetSlot(TupleDesc tupdesc);
extern void ExecDropSingleTupleTableSlot(TupleTableSlot *slot);
extern void ExecResetTupleTable(List *tuple_table, bool free);
extern void ExecSetSlotDescriptor(TupleTableSlot *slot, TupleDesc tupdesc);
extern TupleTableSlot *ExecStoreTuple(HeapTuple tuple, TupleTableSlot *slot, Buffer buffer,
									  bool shouldFree);
extern TupleTableSlot *ExecStoreMinimalTuple(MinimalTuple mtup, TupleTableSlot *slot, bool shouldFree);
extern TupleTableSlot *ExecStoreVirtualTuple(TupleTableSlot *slot);
extern TupleTableSlot *ExecStoreAllNullTuple(TupleTableSlot *slot);
extern TupleTableSlot *ExecClearTuple(TupleTableSlot *slot);
extern HeapTuple ExecCopySlotTuple(TupleTableSlot *slot);
extern MinimalTuple ExecCopySlotMinimalTuple(TupleTableSlot *slot);
extern HeapTuple ExecFetchSlotTuple(TupleTableSlot *slot);
extern MinimalTuple ExecFetchSlotMinimalTuple(TupleTableSlot *slot);
extern Datum ExecFetchSlotTupleDatum(TupleTableSlot *slot);
extern HeapTuple ExecMaterializeSlot(TupleTableSlot *slot);
extern TupleTableSlot *ExecCopySlot(TupleTableSlot *destination, TupleTableSlot *source);

/* Row types from target lists and expression lists. */
extern TupleDesc ExecTypeFromTL(List *target_list, bool hasoid);
extern TupleDesc ExecCleanTypeFromTL(List *target_list, bool hasoid);
extern TupleDesc ExecTypeFromExprList(List *expressions, List *names);
extern void ExecTypeSetColNames(TupleDesc desc, List *names);

/*
 * Tuple output of utility commands (SHOW, EXPLAIN): a stand-alone slot for
 * the row type and the receiver the rows go to.
 */
struct DestReceiver;
struct RowOutputState
{
	TupleTableSlot *slot;
	DestReceiver *receiver;
};
extern RowOutputState *begin_tup_output_tupdesc(DestReceiver *dest, TupleDesc tupdesc);
extern void do_tup_output(RowOutputState *tstate, const Datum *values, const bool *isnull);
extern void do_text_output_multiline(RowOutputState *tstate, const char *txt);
extern void end_tup_output(RowOutputState *tstate);

/*
 * Column access: extracts columns of the stored tuple into the slot's
 * arrays lazily, only as far as the highest column asked for, resuming
 * where the previous extraction stopped (heaptuple.cpp).
 */
extern Datum slot_getattr(TupleTableSlot *slot, int attnum, bool *isnull);
extern void slot_getallattrs(TupleTableSlot *slot);
extern void slot_getsomeattrs(TupleTableSlot *slot, int attnum);
extern bool slot_attisnull(TupleTableSlot *slot, int attnum);
extern void slot_deform_incremental(TupleTableSlot *slot, int natts);

/*
 * Whether the routine runs as an aggregate's transition or final function:
 * 0 not, 1 an ordinary aggregate, 2 a window aggregate.  When it does, the
 * aggregate's memory context goes to *aggcontext (when asked for), and a
 * transition routine may change its by-reference state in place.
 */
constexpr int AGG_CONTEXT_AGGREGATE = 1;
constexpr int AGG_CONTEXT_WINDOW = 2;
extern int	AggCheckCallContext(FunctionCallFrame *fcinfo, MemoryContext *aggcontext);

/*
 * What the executor can do with a plan kind, for the planner: keep a
 * position and return to it, materialise its whole output anyway, run a
 * whole plan tree backward (scrollable cursors).
 */
extern bool ExecSupportsMarkRestore(NodeTag plantype);
extern bool ExecMaterializesOutput(NodeTag plantype);
extern bool ExecSupportsBackwardScan(Plan *node);
/* The index's access method can scan backward. */
extern bool IndexSupportsBackwardScan(Oid indexid);

/*
 * Opens the result relation's indexes (row-exclusive) with their
 * descriptions; closes them again.
 */
extern void ExecOpenIndices(ResultRelInfo *resultRelInfo);
extern void ExecCloseIndices(ResultRelInfo *resultRelInfo);

/* The in-process query interface: a new level for a called I/O routine. */
extern bool SPI_push_conditional(void);
extern void SPI_pop_conditional(bool pushed);

/* Routines the function manager puts into lookup records. */
extern Datum fmgr_sql(FunctionCallFrame *fcinfo);

/*
 * Plan-state helpers (execTuples.cpp, execUtils.cpp): the slots, row types
 * and expression context of a plan state, its changed parameters, and the
 * relation a scan node reads.
 */
struct ScanState;
struct Bitmapset;

extern void ExecInitResultTupleSlot(ExecutorState *estate, PlanState *planstate);
extern void ExecInitScanTupleSlot(ExecutorState *estate, ScanState *scanstate);
extern void ExecAssignResultType(PlanState *planstate, TupleDesc tupdesc);
/* The result type from the plan's target list; OIDs as the query forces them. */
extern void ExecAssignResultTypeFromTL(PlanState *planstate);
extern TupleDesc ExecGetResultType(PlanState *planstate);
extern TupleDesc ExecGetScanType(ScanState *scanstate);
extern void ExecAssignScanType(ScanState *scanstate, TupleDesc tupdesc);
extern void ExecAssignScanTypeFromOuterPlan(ScanState *scanstate);
extern void ExecAssignExprContext(ExecutorState *estate, PlanState *planstate);
/* Only unlinks the context: it stays with the executor state until that is freed. */
extern void ExecFreeExprContext(PlanState *planstate);
/* Adds the members of changed that the state's plan depends on (allParam). */
extern void UpdateChangedParamSet(PlanState *planstate, const Bitmapset *changed);
extern RelationData *ExecOpenScanRelation(ExecutorState *estate, uint32 rti, int32 eflags);
/* Closes a scan relation, keeping its lock until the transaction ends. */
extern void ExecCloseScanRelation(RelationData *relation);

#endif							/* VQ_EXECUTOR_EXECUTOR_H */
