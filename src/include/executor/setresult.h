/*
 * setresult.h
 *	  Sets of values: what an expression evaluator reports about a value
 *	  that is one of a set, and the result information through which a
 *	  set-returning function and its caller agree on how the rows come back
 *	  (fcinfo->resultinfo).
 */
#ifndef VQ_EXECUTOR_SETRESULT_H
#define VQ_EXECUTOR_SETRESULT_H

#include "access/tupdesc.h"
#include "nodes/nodes.h"

struct ExprContext;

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

/* Whether a call's resultinfo is a SetResultInfo (funcapi.cpp). */
extern bool IsSetResultInfo(const Node *node);

#endif							/* VQ_EXECUTOR_SETRESULT_H */
