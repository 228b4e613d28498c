/*
 * nodeAgg.h
 *	  The aggregation node: aggregate functions over all rows of its child
 *	  (plain), over runs of equal grouping columns in sorted input
 *	  (sorted), or over groups collected in a hash table (hashed); and what
 *	  it tells the planner about hashed aggregation.
 */
#ifndef VQ_EXECUTOR_NODEAGG_H
#define VQ_EXECUTOR_NODEAGG_H

#include "c.h"

#include "fmgr.h"
#include "nodes/execnodes.h"
#include "nodes/plannodes.h"
#include "utils/hsearch.h"

struct TupleSorter;

/* What one distinct aggregate call needs to run, fixed at the node's start. */
struct AggregateCallState
{
	AggrefExprState *aggrefstate;
	Aggref	   *aggref;
	int			numInputs;		/* argument entries, sort-only ones included */
	int			numArguments;	/* entries that are not junk */
	Oid			transfn_oid;
	Oid			finalfn_oid;	/* 0 without a final function */
	FunctionLookupInfo transfn;
	FunctionLookupInfo finalfn;
	Oid			aggCollation;	/* the call's input collation */
	int			numSortCols;
	int			numDistinctCols;
	int16	   *sortColIdx;		/* in the inputs, one per sort column */
	Oid		   *sortOperators;
	Oid		   *sortCollations;
	bool	   *sortNullsFirst;
	FunctionLookupInfo *equalfns;	/* one per DISTINCT column */
	Datum		initValue;
	bool		initValueIsNull;
	int16		inputtypeLen;	/* of the single input, when there is one */
	int16		resulttypeLen;
	int16		transtypeLen;
	bool		inputtypeByVal;
	bool		resulttypeByVal;
	bool		transtypeByVal;
	TupleDesc	evaldesc;		/* of the inputs */
	ProjectionInfo *evalproj;	/* computes the inputs in the per-input-row context */
	const int32 *input_columns; /* the input row's column (1..n) of each input when all are plain
								 * columns of it and the call sorts nothing; else null */
	TupleTableSlot *evalslot;
	TupleTableSlot *uniqslot;	/* DISTINCT over several inputs: the previous distinct row */
	TupleSorter *sortstate;		/* of the current group, or null */
};

/* One aggregate's running state within one group. */
struct AggregateGroupValue
{
	Datum		transValue;
	bool		transValueIsNull;
	bool		noTransValue;	/* a strict transition function has seen no non-null input yet */
};

/* A group of the hashed strategy: the table's head, then one value per aggregate. */
struct AggGroupEntry
{
	TupleHashEntry shared;		/* its first_row is the group's representative row */
	AggregateGroupValue pergroup[1];	/* as many as the node has aggregates */
};

struct AggExec : ScanState
{
	List	   *aggs;			/* the AggrefExprState of every call met, in order */
	int			numaggs;		/* distinct calls: entries of peragg */
	FunctionLookupInfo *eqfunctions;	/* per grouping column */
	FunctionLookupInfo *hashfunctions;	/* per grouping column, hashed strategy only */
	AggregateCallState *peragg;
	int32		last_input_column;	/* the highest of the calls' input_columns, 0 none */
	MemoryContext aggcontext;	/* "AggContext": transition values and the hash table */
	ExprContext *tmpcontext;	/* the per-input-row context */
	bool		agg_done;
	AggregateGroupValue *pergroup;	/* plain and sorted strategies */
	HeapTuple	grp_firstTuple; /* sorted strategy: first row of the next group, or null */
	/* hashed strategy */
	TupleHashTable *hashtable;
	TupleTableSlot *hashslot;	/* the needed columns of the current input row */
	List	   *hash_needed;	/* the needed input columns, in descending order */
	bool		table_filled;
	bool		iterating;		/* hashiter is open */
	DynaHashScan hashiter;
	Size		table_space;	/* bytes the groups hold, against the ceiling */
};

extern AggExec *ExecInitAgg(Agg *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecAgg(AggExec *node);
extern void ExecEndAgg(AggExec *node);
extern void ExecReScanAgg(AggExec *node);

/*
 * Bytes of hash-table overhead per group of hashed aggregation with
 * numAggs aggregates, besides the representative row and by-reference
 * transition values.
 */
extern Size hash_agg_entry_size(int numAggs);

#endif							/* VQ_EXECUTOR_NODEAGG_H */
