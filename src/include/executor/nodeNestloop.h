/*
 * nodeNestloop.h
 *	  The nested-loop join: the inner input is read again for every outer
 *	  row, with the outer values it needs passed as parameters.
 */
#ifndef VQ_EXECUTOR_NODENESTLOOP_H
#define VQ_EXECUTOR_NODENESTLOOP_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct NestLoopExec : JoinExec
{
	bool		need_new_outer; /* the next step fetches an outer row */
	bool		outer_matched;	/* the current outer row has passed the join condition */
	TupleTableSlot *null_inner_slot;	/* all nulls, for left and anti joins */
};

extern NestLoopExec *ExecInitNestLoop(NestLoop *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecNestLoop(NestLoopExec *node);
extern void ExecEndNestLoop(NestLoopExec *node);
extern void ExecReScanNestLoop(NestLoopExec *node);

#endif							/* VQ_EXECUTOR_NODENESTLOOP_H */
