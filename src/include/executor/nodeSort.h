/*
 * nodeSort.h
 *	  The Sort plan node: reads its whole input on the first fetch, sorts
 *	  it within work_mem (keeping only the first rows a bound above asks
 *	  for) and returns it in order, backward, after a mark and again after
 *	  a rescan when it was started with those capabilities.
 */
#ifndef VQ_EXECUTOR_NODESORT_H
#define VQ_EXECUTOR_NODESORT_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct TupleSorter;

struct SortExec : ScanState
{
	bool		random_access;	/* the sort keeps rescan, backward and mark */
	bool		bounded;		/* a Limit above wants only the first bound rows */
	int64		bound;
	bool		sorted;			/* the input has been read and sorted */
	bool		sorted_bounded; /* the bound the sort was made with */
	int64		sorted_bound;
	TupleSorter *sort;			/* null until the first fetch */
};

extern SortExec *ExecInitSort(Sort *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecSort(SortExec *node);
extern void ExecEndSort(SortExec *node);
extern void ExecReScanSort(SortExec *node);
extern void ExecSortMarkPos(SortExec *node);
extern void ExecSortRestrPos(SortExec *node);

#endif							/* VQ_EXECUTOR_NODESORT_H */
