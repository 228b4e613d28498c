/*
 * nodeResult.h
 *	  The Result plan node: constant rows (SELECT without FROM), a one-time
 *	  condition tested before anything is read, and a projection over the
 *	  rows of an optional outer child.
 */
#ifndef VQ_EXECUTOR_NODERESULT_H
#define VQ_EXECUTOR_NODERESULT_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct ResultExec : PlanState
{
	List	   *constant_qual;	/* states of resconstantqual, an implicit AND */
	bool		done;			/* no more rows */
	bool		check_constant_qual;	/* resconstantqual not yet tested in this scan */
};

extern ResultExec *ExecInitResult(Result *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecResult(ResultExec *node);
extern void ExecEndResult(ResultExec *node);
extern void ExecReScanResult(ResultExec *node);
/* Passed to the outer child; without one a mark does nothing and a restore fails. */
extern void ExecResultMarkPos(ResultExec *node);
extern void ExecResultRestrPos(ResultExec *node);

#endif							/* VQ_EXECUTOR_NODERESULT_H */
