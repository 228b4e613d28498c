/*
 * nodeMergejoin.h
 *	  The merge join: two inputs sorted on the join keys are walked in
 *	  step; groups of equal inner keys are revisited through mark and
 *	  restore on the inner input.
 */
#ifndef VQ_EXECUTOR_NODEMERGEJOIN_H
#define VQ_EXECUTOR_NODEMERGEJOIN_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

/* One merge clause at run time. */
struct MergeJoinKey
{
	ExpressionState *left_state;	/* the outer expression */
	ExpressionState *right_state;	/* the inner expression */
	Datum		left_value;
	Datum		right_value;
	bool		left_is_null;
	bool		right_is_null;
	/* how the two sides' values are ordered */
	FunctionLookupInfo compare;		/* B-tree comparison of (left type, right type) */
	Oid			collation;
	bool		reverse;		/* the inputs are sorted descending */
	bool		nulls_first;
};

struct MergeJoinExec : JoinExec
{
	int32		key_count;
	MergeJoinKey *keys;
	int32		join_state;		/* one of the MERGE_ states; MERGE_START_OUTER at start */
	bool		extra_marks;	/* mark every inner row that will not be visited again */
	bool		constant_false_join;	/* the constant join condition is false or null */
	bool		fill_outer;
	bool		fill_inner;
	bool		outer_matched;
	bool		inner_matched;
	TupleTableSlot *outer_slot; /* current rows, null when none */
	TupleTableSlot *inner_slot;
	TupleTableSlot *marked_slot;	/* copy of the inner row at the mark */
	TupleTableSlot *null_outer_slot;	/* right and full joins */
	TupleTableSlot *null_inner_slot;	/* left, anti and full joins */
	ExprContext *outer_key_context;
	ExprContext *inner_key_context;
};

extern MergeJoinExec *ExecInitMergeJoin(MergeJoin *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecMergeJoin(MergeJoinExec *node);
extern void ExecEndMergeJoin(MergeJoinExec *node);
extern void ExecReScanMergeJoin(MergeJoinExec *node);

#endif							/* VQ_EXECUTOR_NODEMERGEJOIN_H */
