/*
 * executor.h
 *	  What the function manager uses of the executor: the expression context
 *	  with its shutdown callbacks, the result information of a set-returning
 *	  call, and the routines reached through the built-in function table.
 *
 * Only these parts exist so far; the executor proper (plan nodes, the
 * expression evaluator) builds on them.
 */
#ifndef VQ_EXECUTOR_EXECUTOR_H
#define VQ_EXECUTOR_EXECUTOR_H

#include "fmgr.h"

struct TupleDescData;
typedef TupleDescData *TupleDesc;

typedef void (*ExprContextCallbackFunction) (Datum arg);

struct ExprContext_CB
{
	ExprContext_CB *next;
	ExprContextCallbackFunction function;
	Datum		arg;
};

/* An expression context: here only its memory and shutdown callbacks. */
struct ExprContext
{
	NodeTag		type;
	MemoryContext ecxt_per_query_memory;
	ExprContext_CB *ecxt_callbacks;
};

/* A row holder of the executor: here only whether it holds a row. */
struct TupleTableSlot
{
	NodeTag		type;
	bool		tts_isempty;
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

/* The result information of a set-returning call (fcinfo->resultinfo). */
struct SetResultInfo
{
	NodeTag		type;
	ExprContext *econtext;		/* context the call runs in */
	TupleDesc	expectedDesc;	/* row descriptor the caller expects, or null */
	int32		allowedModes;	/* SFRM_ bits the caller can handle */
	int32		returnMode;		/* the mode the function chose */
	ExprDoneCond isDone;		/* set by the function */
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

extern void ExecClearTuple(TupleTableSlot *slot);

/*
 * Whether the routine runs as an aggregate's transition or final function:
 * 0 not, 1 an ordinary aggregate, 2 a window aggregate.  When it does, the
 * aggregate's memory context goes to *aggcontext (when asked for), and a
 * transition routine may change its by-reference state in place.
 */
constexpr int AGG_CONTEXT_AGGREGATE = 1;
constexpr int AGG_CONTEXT_WINDOW = 2;
extern int	AggCheckCallContext(FunctionCallFrame *fcinfo, MemoryContext *aggcontext);

/* The in-process query interface: a new level for a called I/O routine. */
extern bool SPI_push_conditional(void);
extern void SPI_pop_conditional(bool pushed);

/* Routines the function manager puts into lookup records. */
extern Datum fmgr_sql(FunctionCallFrame *fcinfo);

#endif							/* VQ_EXECUTOR_EXECUTOR_H */
