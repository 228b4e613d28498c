/*
 * nodeUnique.h
 *	  The Unique node: of each run of rows equal on the key columns
 *	  (sorted input), the first.
 */
#ifndef VQ_EXECUTOR_NODEUNIQUE_H
#define VQ_EXECUTOR_NODEUNIQUE_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct UniqueExec : PlanState
{
	FunctionLookupInfo *eq_functions;	/* per key column */
	MemoryContext temp_context; /* "Unique": the comparisons */
};

extern UniqueExec *ExecInitUnique(Unique *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecUnique(UniqueExec *node);
extern void ExecEndUnique(UniqueExec *node);
extern void ExecReScanUnique(UniqueExec *node);

#endif							/* VQ_EXECUTOR_NODEUNIQUE_H */
