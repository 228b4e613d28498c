/*
 * nodeSetOp.h
 *	  The SetOp node: INTERSECT and EXCEPT, with or without ALL, over the
 *	  rows of both inputs appended and flagged by their input (0 the left,
 *	  1 the right); grouped by sorting or by hashing.
 */
#ifndef VQ_EXECUTOR_NODESETOP_H
#define VQ_EXECUTOR_NODESETOP_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"
#include "utils/hsearch.h"

/* The rows of one group from each input. */
struct SetOpCounts
{
	int32		left_count;
	int32		right_count;
};

/* A group of the hashed strategy. */
struct SetOpHashEntry
{
	TupleHashEntry shared;
	SetOpCounts counts;
};

struct SetOpExec : PlanState
{
	FunctionLookupInfo *eq_functions;
	FunctionLookupInfo *hash_functions; /* hashed strategy only */
	bool		done;
	int32		copies_left;	/* copies of the last row still to return */
	MemoryContext temp_context; /* "SetOp" */
	/* sorted strategy */
	SetOpCounts counts;
	HeapTuple	next_group_row; /* first row of the next group, read ahead */
	/* hashed strategy */
	TupleHashTable *hash_table;
	MemoryContext table_context;	/* "SetOp hash table" */
	bool		table_filled;
	bool		iterating;		/* hash_iterator is open */
	DynaHashScan hash_iterator;
	Size		table_space;	/* bytes the groups hold */
};

extern SetOpExec *ExecInitSetOp(SetOp *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecSetOp(SetOpExec *node);
extern void ExecEndSetOp(SetOpExec *node);
extern void ExecReScanSetOp(SetOpExec *node);

/* How many copies of a group the command returns. */
extern int32 set_output_count(SetOpCmd cmd, const SetOpCounts *counts);

#endif							/* VQ_EXECUTOR_NODESETOP_H */
