/*
 * execRecheck.h
 *	  Re-checking rows that a concurrent transaction changed after the
 *	  statement's snapshot was taken (read committed): following a row's
 *	  update chain to its newest version, locking it, and running the
 *	  statement's plan once more for that one row to see whether it still
 *	  qualifies.
 *
 * Each node that can meet such rows (table modification, row locking)
 * keeps one RecheckState.  It stays idle until the first recheck; from
 * then on it holds an executor state and a plan state tree of its own,
 * reused for every further row of the statement, until the node ends.
 * Inside that executor state every scan of a relation whose substitute
 * is set returns exactly that row (executor/execGrouping.h, ExecScan).
 */
#ifndef VQ_EXECUTOR_EXECRECHECK_H
#define VQ_EXECUTOR_EXECRECHECK_H

#include "access/heapam.h"
#include "access/htup.h"
#include "nodes/vq_list.h"
#include "utils/rel.h"

struct ExecutorState;
struct Plan;
struct PlanState;
struct TupleTableSlot;

/* The recheck machinery of one node. */
struct RecheckState
{
	ExecutorState *executor_state;	/* the recheck's own state; null while idle */
	PlanState  *plan_state;		/* its plan state tree; null while idle */
	TupleTableSlot *source_slot;	/* the plan row that led to the recheck */
	Plan	   *plan;			/* the subtree a recheck runs */
	List	   *aux_row_marks;	/* of RowMarkColumns: the relations not locked */
	int32		param_id;		/* the internal parameter every scan of the subtree depends on */
};

/* Sets the plan, the row marks and the parameter; the recheck starts idle. */
extern void EvalPlanQualInit(RecheckState *recheck, ExecutorState *parent, Plan *subplan,
							 List *aux_row_marks, int32 param_id);
/* Ends a live recheck and sets another plan and its row marks. */
extern void EvalPlanQualSetPlan(RecheckState *recheck, Plan *subplan, List *aux_row_marks);

/*
 * Follows the update chain from tid, locks the newest live version and
 * returns a copy of it; null when the row was deleted or exists in no
 * version the statement may change.  40001 when a newer version is found
 * under a transaction snapshot.  A wait for a version's writer queues on
 * the row's tuple lock; queue_place (when given) is the place the caller
 * kept from an earlier wait for the row (see TupleLockHold), released
 * before the return.
 */
extern HeapTuple EvalPlanQualFetch(ExecutorState *estate, Relation relation, RowLockMode mode,
								   ItemPointer tid, TransactionId prior_xmax,
								   TupleLockHold *queue_place = nullptr);

/*
 * The whole recheck of one row of range-table entry rti: on success *tid
 * becomes the newest version's locator and the result holds the plan's
 * output for it, materialised; null or an empty slot when the newest
 * version no longer qualifies.
 */
extern TupleTableSlot *EvalPlanQual(ExecutorState *estate, RecheckState *recheck, Relation relation,
									uint32 rti, RowLockMode mode, ItemPointer tid,
									TransactionId prior_xmax, TupleLockHold *queue_place = nullptr);

/* Makes the recheck ready for a new row (building its executor state the first time). */
extern void EvalPlanQualBegin(RecheckState *recheck, ExecutorState *parent);
/* Stores the substitute of entry rti (owned from now on), freeing the previous one; null gives no row. */
extern void EvalPlanQualSetTuple(RecheckState *recheck, uint32 rti, HeapTuple tuple);
extern HeapTuple EvalPlanQualGetTuple(RecheckState *recheck, uint32 rti);
/* Fetches the substitutes of the relations that are not locked, from the source row's junk columns. */
extern void EvalPlanQualFetchRowMarks(RecheckState *recheck);
/* One row of the recheck plan. */
extern TupleTableSlot *EvalPlanQualNext(RecheckState *recheck);
/* Ends the recheck's plan, closes what it opened, frees its state and makes it idle. */
extern void EvalPlanQualEnd(RecheckState *recheck);

#endif							/* VQ_EXECUTOR_EXECRECHECK_H */
