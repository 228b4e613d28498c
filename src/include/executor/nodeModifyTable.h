/*
 * nodeModifyTable.h
 *	  The table modification node: INSERT, UPDATE and DELETE.  It pulls
 *	  rows from one subplan per target relation, applies them to the
 *	  table (or a view through its INSTEAD OF triggers, or a foreign table
 *	  through its wrapper), maintains indexes, fires triggers, re-checks
 *	  rows that concurrent transactions changed, and returns the
 *	  RETURNING rows one per call.
 */
#ifndef VQ_EXECUTOR_NODEMODIFYTABLE_H
#define VQ_EXECUTOR_NODEMODIFYTABLE_H

#include "executor/execRecheck.h"
#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct ModifyTableExec : PlanState
{
	CmdType		operation;
	bool		can_set_tag;	/* this node's row count is the statement's */
	bool		done;			/* the last subplan ran out */
	PlanState **subplans;		/* one per result relation */
	int32		subplan_count;
	int32		current_subplan;
	ResultRelInfo *result_relations;	/* entry i belongs to subplan i */
	List	  **aux_row_marks;	/* per subplan, of RowMarkColumns */
	RecheckState recheck;
	bool		fire_before_statement;	/* the BEFORE STATEMENT triggers are still due */
};

extern ModifyTableExec *ExecInitModifyTable(ModifyTable *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecModifyTable(ModifyTableExec *node);
extern void ExecEndModifyTable(ModifyTableExec *node);
extern void ExecReScanModifyTable(ModifyTableExec *node);

#endif							/* VQ_EXECUTOR_NODEMODIFYTABLE_H */
