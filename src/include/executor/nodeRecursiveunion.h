/*
 * nodeRecursiveunion.h
 *	  The RecursiveUnion node of WITH RECURSIVE: the rows of the
 *	  non-recursive term, then of the recursive term run again over the
 *	  rows of its previous run (the working table) until a run adds none.
 */
#ifndef VQ_EXECUTOR_NODERECURSIVEUNION_H
#define VQ_EXECUTOR_NODERECURSIVEUNION_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct TupleStoreHandle;

struct RecursiveUnionExec : PlanState
{
	bool		recursing;		/* the non-recursive term is done */
	bool		intermediate_empty; /* the current run has added no row */
	TupleStoreHandle *working_table;	/* the rows of the previous run, read by the work-table scans */
	TupleStoreHandle *intermediate_table;	/* the rows of the current run */
	/* UNION without ALL (numCols > 0): the rows seen so far */
	FunctionLookupInfo *eq_functions;
	FunctionLookupInfo *hash_functions;
	TupleHashTable *hash_table;
	MemoryContext table_context;	/* "RecursiveUnion hash table" */
	MemoryContext temp_context; /* "RecursiveUnion" */
	Size		table_space;	/* bytes the seen rows hold */
};

extern RecursiveUnionExec *ExecInitRecursiveUnion(RecursiveUnion *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecRecursiveUnion(RecursiveUnionExec *node);
extern void ExecEndRecursiveUnion(RecursiveUnionExec *node);
extern void ExecReScanRecursiveUnion(RecursiveUnionExec *node);

#endif							/* VQ_EXECUTOR_NODERECURSIVEUNION_H */
