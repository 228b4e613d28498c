/*
 * executor.h
 *	  What the function manager uses of the executor: the expression context
 *	  with its shutdown callbacks, the result information of a set-returning
 *	  call, and the routines reached through the built-in function table.
 *
 * Only these parts exist so far, and the tuple slots; the executor proper
 * (plan nodes, the expression evaluator) builds on them.
 */
#ifndef VQ_EXECUTOR_EXECUTOR_H
#define VQ_EXECUTOR_EXECUTOR_H

#include "fmgr.h"

#include "access/htup.h"
#include "nodes/vq_list.h"
#include "storage/bufmgr.h"
#include "utils/snapshot.h"

typedef void (*ExprContextCallbackFunction) (Datum arg);

struct ExprContext_CB
{
	ExprContext_CB *next;
	ExprContextCallbackFunction function;
	Datum		arg;
};

struct ExecutorState;
struct TupleTableSlot;

/*
 * An expression context: here its memory, shutdown callbacks, the row that
 * index predicates and expressions read, and its executor state.
 */
struct ExprContext
{
	NodeTag		type;
	MemoryContext ecxt_per_query_memory;
	ExprContext_CB *ecxt_callbacks;
	TupleTableSlot *scan_tuple; /* the current row of the scan */
	MemoryContext per_tuple_memory; /* reset between rows; null for a bare context */
	ExecutorState *executor_state;	/* the owning state, null when stand-alone */
};

/*
 * The per-query state of the executor: the least that index building and
 * catalog index upkeep use (its memory, snapshot, expression contexts and
 * the per-row context).
 */
struct ExecutorState
{
	NodeTag		type;			/* T_ExecutorState */
	Snapshot	snapshot;		/* the snapshot the query reads with */
	MemoryContext query_memory; /* holds the state and everything of the query */
	List	   *expression_contexts;	/* every context made for the state, newest first */
	ExprContext *per_tuple_context; /* per-row work (index entries), made on first use */
};

/* stand-in [executor-state] until the executor state */
extern ExecutorState *CreateExecutorState(void);
extern void FreeExecutorState(ExecutorState *estate);
extern ExprContext *CreateExprContext(ExecutorState *estate);
extern void FreeExprContext(ExprContext *econtext, bool run_callbacks);
/* The state's per-row expression context, made on first use. */
extern ExprContext *MakePerTupleExprContext(ExecutorState *estate);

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

/* How a set-returning call hands back its rows. */
enum ExprDoneCond : int32
{
	ExprSingleResult = 0,		/* one result, not a set */
	ExprMultipleResult = 1,		/* this result is one of a set; more follow */
	ExprEndResult = 2,			/* the set is done; no result this time */
};

/* The caller accepts rows one per call (value-per-call mode). */
#define SFRM_ValuePerCall 0x01
/* The caller accepts a tuple store of all rows (materialise mode), with random access. */
#define SETRET_MATERIALIZE 0x02
#define SETRET_MATERIALIZE_RANDOM 0x04

struct Tuplestorestate;

/* The result information of a set-returning call (fcinfo->resultinfo). */
struct SetResultInfo
{
	NodeTag		type;
	ExprContext *econtext;		/* context the call runs in */
	TupleDesc	expectedDesc;	/* row descriptor the caller expects, or null */
	int32		allowedModes;	/* SFRM_ bits the caller can handle */
	int32		returnMode;		/* the mode the function chose */
	ExprDoneCond isDone;		/* set by the function */
	Tuplestorestate *result_store;	/* set by a materialising function */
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
/* Runs and removes every callback (the context is shut down or rescanned). */
extern void ShutdownExprContext(ExprContext *econtext);

/* Stand-alone slots and storing rows in them. */
extern TupleTableSlot *MakeSingleTupleTableSlot(TupleDesc tupdesc);
extern void ExecDropSingleTupleTableSlot(TupleTableSlot *slot);
extern void ExecSetSlotDescriptor(TupleTableSlot *slot, TupleDesc tupdesc);
extern TupleTableSlot *ExecStoreTuple(HeapTuple tuple, TupleTableSlot *slot, Buffer buffer,
									  bool shouldFree);
extern TupleTableSlot *ExecStoreMinimalTuple(MinimalTuple mtup, TupleTableSlot *slot, bool shouldFree);
extern TupleTableSlot *ExecStoreVirtualTuple(TupleTableSlot *slot);
extern TupleTableSlot *ExecClearTuple(TupleTableSlot *slot);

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

struct ResultRelInfo;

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

#endif							/* VQ_EXECUTOR_EXECUTOR_H */
