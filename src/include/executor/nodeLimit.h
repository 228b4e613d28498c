/*
 * nodeLimit.h
 *	  The Limit node: the rows of its child inside the window that OFFSET
 *	  and LIMIT give, forward and backward, and the bound it hands to a
 *	  sort below it.
 */
#ifndef VQ_EXECUTOR_NODELIMIT_H
#define VQ_EXECUTOR_NODELIMIT_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

/* Where the node stands in its window. */
enum LimitStateCond : int32
{
	LIMIT_START = 0,			/* limits not computed yet */
	LIMIT_READY = 1,			/* limits computed, nothing fetched */
	LIMIT_NOTHING = 2,			/* the child gives nothing inside the window */
	LIMIT_WITHIN = 3,			/* on a row inside the window */
	LIMIT_CHILD_DONE = 4,		/* a forward fetch ran off the child's end inside the window */
	LIMIT_PAST_END = 5,			/* stepped past the window's end without fetching */
	LIMIT_BEFORE_START = 6,		/* stepped before the window's start without fetching */
};

struct LimitExec : PlanState
{
	ExpressionState *limit_offset;	/* state of limitOffset, or null */
	ExpressionState *limit_count;	/* state of limitCount, or null */
	int64		offset;			/* rows skipped before the window */
	int64		count;			/* rows in the window, unless no_count */
	bool		no_count;		/* LIMIT ALL, LIMIT NULL or no LIMIT */
	LimitStateCond lstate;
	int64		position;		/* child rows fetched so far: the current row's 1-based number */
	TupleTableSlot *subslot;	/* the child row returned last */
};

extern LimitExec *ExecInitLimit(Limit *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecLimit(LimitExec *node);
extern void ExecEndLimit(LimitExec *node);
extern void ExecReScanLimit(LimitExec *node);

#endif							/* VQ_EXECUTOR_NODELIMIT_H */
