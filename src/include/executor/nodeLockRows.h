/*
 * nodeLockRows.h
 *	  The LockRows node: locks the table rows behind each row of its child
 *	  for SELECT ... FOR UPDATE / FOR NO KEY UPDATE / FOR SHARE / FOR KEY
 *	  SHARE, and re-checks the rows concurrent transactions changed.
 */
#ifndef VQ_EXECUTOR_NODELOCKROWS_H
#define VQ_EXECUTOR_NODELOCKROWS_H

#include "executor/execRecheck.h"
#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct LockRowsExec : PlanState
{
	List	   *lock_marks;		/* RowMarkColumns of the marks that take locks, in plan order */
	RecheckState recheck;		/* one for every row of the statement */
};

extern LockRowsExec *ExecInitLockRows(LockRows *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecLockRows(LockRowsExec *node);
extern void ExecEndLockRows(LockRowsExec *node);
extern void ExecReScanLockRows(LockRowsExec *node);

#endif							/* VQ_EXECUTOR_NODELOCKROWS_H */
