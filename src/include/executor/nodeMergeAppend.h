/*
 * nodeMergeAppend.h
 *	  The MergeAppend node: the rows of children that are each sorted on
 *	  the same keys, merged into one sorted stream.
 */
#ifndef VQ_EXECUTOR_NODEMERGEAPPEND_H
#define VQ_EXECUTOR_NODEMERGEAPPEND_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct binaryheap;

/* How one sort key orders two values. */
struct MergeAppendKey
{
	int16		column;
	Oid			collation;
	bool		nulls_first;
	bool		reverse;		/* a descending key */
	FunctionLookupInfo compare; /* the B-tree comparison of the key's type */
};

struct MergeAppendExec : PlanState
{
	PlanState **children;
	int32		child_count;
	MergeAppendKey *keys;
	int32		key_count;
	TupleTableSlot **child_rows;	/* the current row of each child, null when it has none */
	binaryheap *heap;			/* numbers of the children with a row, the lowest row on top */
	bool		initialised;	/* every child has been asked for its first row */
};

extern MergeAppendExec *ExecInitMergeAppend(MergeAppend *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecMergeAppend(MergeAppendExec *node);
extern void ExecEndMergeAppend(MergeAppendExec *node);
extern void ExecReScanMergeAppend(MergeAppendExec *node);

#endif							/* VQ_EXECUTOR_NODEMERGEAPPEND_H */
