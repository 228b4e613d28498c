/*
 * execProject.h
 *	  Qualifications and projections over lists of expression states: the
 *	  test of an implicit-AND condition list, the projection record that
 *	  splits a target list into plain column copies and evaluated entries,
 *	  and the computation of one output row, with set-returning functions
 *	  in the target list running in step.
 *
 * Everything is evaluated in the per-tuple memory of the expression
 * context; the caller resets it between rows.
 */
#ifndef VQ_EXECUTOR_EXECPROJECT_H
#define VQ_EXECUTOR_EXECPROJECT_H

#include "executor/setresult.h"
#include "nodes/execnodes.h"

/* True when every condition is true; a null condition counts as null_result. */
extern bool ExecQual(List *states, ExprContext *econtext, bool null_result);

/* Entries of a target list, and those that are not junk. */
extern int32 ExecTargetListLength(List *target_list);
extern int32 ExecCleanTargetListLength(List *target_list);

/*
 * The projection of target_states (states of TargetEntry) into slot;
 * input_desc, when given, is the row type of the scan slot, which decides
 * whether a column can be copied without evaluation.
 */
extern ProjectionInfo *ExecBuildProjectionInfo(List *target_states, ExprContext *econtext,
											   TupleTableSlot *slot, TupleDesc input_desc);
extern void ExecAssignProjectionInfo(PlanState *planstate, TupleDesc input_desc);

/*
 * The states of a plan's target list without those of its column
 * references (Vars of a column of the input) and its constants: a
 * projection copies a column as it is and stores a constant's value, so
 * neither needs a state.  Used with ExecAssignTargetListProjection, which
 * makes the state of a column reference that cannot be copied (a dropped
 * column, another type), and only then.
 */
extern List *ExecInitTargetList(List *target_list, PlanState *parent);

/*
 * The projection of planstate->plan->targetlist into the result slot;
 * planstate->target_states holds the states of every entry, or those that
 * ExecInitTargetList made.
 */
extern void ExecAssignTargetListProjection(PlanState *planstate, TupleDesc input_desc);

/*
 * One output row in the projection's slot.  progress, when given, is
 * SET_MORE while a set in the target list has more rows for the same input
 * row, and SET_END (with the slot empty) when no row could be made.
 */
extern TupleTableSlot *ExecProject(ProjectionInfo *projection, SetProgress *progress);

/*
 * The row of a projection that evaluates nothing (only plain column copies
 * and constants) straight into values/nulls, indexed by output column,
 * without its slot; false, with nothing written, when the projection
 * evaluates an entry.
 */
extern bool ExecProjectWithoutEvaluation(const ProjectionInfo *projection, Datum *values, bool *nulls);

/*
 * Evaluates the entries of target_states into values/nulls (indexed by
 * resno - 1), keeping each entry's set progress in item_progress; false
 * when no row can be made.
 */
extern bool ExecTargetList(List *target_states, ExprContext *econtext, Datum *values, bool *nulls,
						   SetProgress *item_progress, SetProgress *progress);

#endif /* VQ_EXECUTOR_EXECPROJECT_H */
