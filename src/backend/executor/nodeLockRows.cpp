/*
 * nodeLockRows.cpp
 *	  The LockRows node.
 *
 * Each row of the child carries, in junk columns, the item pointer (and
 * for an inheritance child the table) of every table row behind it that
 * the query locks.  The node locks those rows one by one, waiting for
 * concurrent updaters inside heap_lock_tuple.  A row that a committed
 * transaction changed meanwhile is followed, in read committed, to its
 * newest version, which is locked instead; the plan is then run once more
 * for the combination of newest versions (the recheck), and the row that
 * comes back, if any, is returned in place of the child's.  A row this
 * statement changed itself, or one deleted meanwhile, is skipped.
 */
#include "vortaq.h"

#include "executor/nodeLockRows.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "executor/execGrouping.h"
#include "executor/execMain.h"
#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"
#include "storage/bufmgr.h"
#include "utils/errcodes.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

namespace
{

constexpr int kReadCommitted = 1;

bool
is_no_row(const TupleTableSlot *slot)
{
	return slot == nullptr || slot->is_empty;
}

RowLockMode
lock_mode_of(RowMarkKind kind)
{
	switch (kind)
	{
		case ROW_MARK_EXCLUSIVE:
			return RowLockUpdate;
		case ROW_MARK_NOKEYEXCLUSIVE:
			return RowLockNoKeyUpdate;
		case ROW_MARK_SHARE:
			return RowLockShare;
		case ROW_MARK_KEYSHARE:
			return RowLockKeyShare;
		default:
			break;
	}
	elog(ERROR, "unsupported rowmark type");
	__builtin_unreachable();
}

/* What became of one mark's row. */
enum class MarkOutcome
{
	Locked,						/* locked as the child gave it, or the mark's table did not give the row */
	NewerVersion,				/* its newest version is locked and stored as the mark's substitute */
	Skip,						/* the row is gone for this statement: go on with the next child row */
};

/*
 * Locks the row of one mark.  recheck_started says whether an earlier
 * mark of this child row already began a recheck; the first newer
 * version begins it.
 */
MarkOutcome
lock_one_mark(LockRowsExec *node, const RowMarkColumns *columns, TupleTableSlot *slot, bool recheck_started,
			  const ListElement *first, const ListElement *self)
{
	ExecutorState *estate = node->state;
	ExecRowMark *erm = columns->rowmark;
	bool		is_null;

	/* A recheck state from an earlier row must not keep that row's substitute. */
	if (node->recheck.executor_state != nullptr)
		EvalPlanQualSetTuple(&node->recheck, erm->rti, nullptr);

	/* Of an inheritance tree, only the child table that produced the row locks it. */
	if (erm->rti != erm->prti)
	{
		const Datum table = ExecGetJunkAttribute(slot, columns->tableoid_column, &is_null);

		if (is_null)
		{
			elog(ERROR, "tableoid is NULL");
			__builtin_unreachable();
		}
		if (DatumGetObjectId(table) != RelationGetRelid(erm->relation))
		{
			ItemPointerSetInvalid(&erm->current_tid);
			return MarkOutcome::Locked;
		}
	}

	const Datum ctid = ExecGetJunkAttribute(slot, columns->ctid_column, &is_null);

	if (is_null)
	{
		elog(ERROR, "ctid is NULL");
		__builtin_unreachable();
	}

	HeapTupleData tuple;
	Buffer		buffer;
	UpdateFailureInfo failure;
	const RowLockMode mode = lock_mode_of(erm->markType);
	/* Kept by a wait that ended in an update by another transaction: the recheck goes on from it. */
	TupleLockHold place{};

	tuple.t_self = *reinterpret_cast<const ItemPointerData *>(DatumGetPointer(ctid));

	const TupleUpdateResult result = heap_lock_tuple(erm->relation, &tuple, estate->output_command_id, mode,
													 erm->noWait, true, &buffer, &failure, &place);

	ReleaseBuffer(buffer);

	MarkOutcome outcome = MarkOutcome::Locked;

	switch (result)
	{
		case UpdateResultSelfUpdated:
			/* Changed by this statement or a later command of the transaction: as if deleted. */
			return MarkOutcome::Skip;
		case UpdateResultMayBeUpdated:
			break;
		case UpdateResultUpdated:
			{
				if (XactIsoLevel > kReadCommitted)
					ereport(ERROR,
							(errcode(ERRCODE_T_R_SERIALIZATION_FAILURE),
							 errmsg("could not serialize access due to concurrent update")));
				/* No newer version: the row was deleted. */
				if (ItemPointerEquals(&failure.ctid, &tuple.t_self))
				{
					heap_release_tuplock(erm->relation, &place);
					return MarkOutcome::Skip;
				}

				HeapTuple	newest = EvalPlanQualFetch(estate, erm->relation, mode, &failure.ctid, failure.xmax,
													   &place);

				if (newest == nullptr)
					return MarkOutcome::Skip;
				tuple.t_self = newest->t_self;

				if (!recheck_started)
				{
					EvalPlanQualBegin(&node->recheck, estate);
					/* The marks before this one were locked as they are: their rows are filled in later. */
					for (const ListElement *l = first; l != self; l = lnext(l))
						EvalPlanQualSetTuple(&node->recheck,
											 static_cast<const RowMarkColumns *>(lfirst(l))->rowmark->rti, nullptr);
				}
				EvalPlanQualSetTuple(&node->recheck, erm->rti, newest);
				outcome = MarkOutcome::NewerVersion;
				break;
			}
		default:
			elog(ERROR, "unrecognized heap_lock_tuple status: %u", static_cast<unsigned>(result));
			__builtin_unreachable();
	}

	/* WHERE CURRENT OF finds the locked row here. */
	erm->current_tid = tuple.t_self;
	return outcome;
}

/*
 * The recheck of a child row of which some locked row had a newer
 * version: the other locked rows as they were locked, the rows of the
 * marks that lock nothing, then the plan once more.  Null or an empty
 * slot when the newest versions no longer qualify.
 */
TupleTableSlot *
recheck_row(LockRowsExec *node, TupleTableSlot *slot)
{
	ListElement *l;

	foreach(l, node->lock_marks)
	{
		ExecRowMark *erm = static_cast<RowMarkColumns *>(lfirst(l))->rowmark;

		if (ItemPointerGetOffsetNumber(&erm->current_tid) == InvalidOffsetNumber ||
			EvalPlanQualGetTuple(&node->recheck, erm->rti) != nullptr)
			continue;

		HeapTupleData tuple;
		Buffer		buffer;

		tuple.t_self = erm->current_tid;
		if (!heap_fetch(erm->relation, SnapshotAny, &tuple, &buffer, false, nullptr))
		{
			elog(ERROR, "failed to fetch tuple for EvalPlanQual recheck");
			__builtin_unreachable();
		}
		EvalPlanQualSetTuple(&node->recheck, erm->rti, heap_copytuple(&tuple));
		ReleaseBuffer(buffer);
	}

	node->recheck.source_slot = slot;
	EvalPlanQualFetchRowMarks(&node->recheck);
	return EvalPlanQualNext(&node->recheck);
}

}								/* namespace */

LockRowsExec *
ExecInitLockRows(LockRows *node, ExecutorState *estate, int32 eflags)
{
	LockRowsExec *lrstate = palloc0_object<LockRowsExec>();

	lrstate->type = T_LockRowsState;
	lrstate->plan = node;
	lrstate->state = estate;

	/* No expression context: the node neither filters nor projects. */
	ExecInitResultTupleSlot(estate, lrstate);
	lrstate->outer_child = ExecInitNode(node->lefttree, estate, eflags);
	ExecAssignResultTypeFromTL(lrstate);
	lrstate->projection = nullptr;

	/* The marks that lock rows are the node's; the others serve only a recheck. */
	List	   *other_marks = NIL;
	ListElement *l;

	lrstate->lock_marks = NIL;
	foreach(l, node->rowMarks)
	{
		const PlanRowMark *mark = static_cast<const PlanRowMark *>(lfirst(l));

		if (mark->isParent)
			continue;

		ExecRowMark *erm = ExecFindRowMark(estate, mark->rti);
		RowMarkColumns *columns = ExecBuildAuxRowMark(erm, lrstate->outer_child->plan->targetlist);

		if (erm->markType <= ROW_MARK_KEYSHARE)
			lrstate->lock_marks = lappend(lrstate->lock_marks, columns);
		else
			other_marks = lappend(other_marks, columns);
	}

	EvalPlanQualInit(&lrstate->recheck, estate, node->lefttree, other_marks, node->epqParam);
	return lrstate;
}

TupleTableSlot *
ExecLockRows(LockRowsExec *node)
{
	for (;;)
	{
		TupleTableSlot *slot = ExecProcNode(node->outer_child);

		if (is_no_row(slot))
			return nullptr;

		bool		recheck_started = false;
		bool		skip = false;
		const ListElement *first = list_head(node->lock_marks);

		for (const ListElement *l = first; l != nullptr && !skip; l = lnext(l))
		{
			const MarkOutcome outcome = lock_one_mark(node, static_cast<const RowMarkColumns *>(lfirst(l)), slot,
													  recheck_started, first, l);

			skip = outcome == MarkOutcome::Skip;
			recheck_started = recheck_started || outcome == MarkOutcome::NewerVersion;
		}
		if (skip)
			continue;

		if (!recheck_started)
			return slot;

		TupleTableSlot *rechecked = recheck_row(node, slot);

		if (!is_no_row(rechecked))
			return rechecked;
		/* The newest versions no longer qualify: on to the next row. */
	}
}

void
ExecEndLockRows(LockRowsExec *node)
{
	EvalPlanQualEnd(&node->recheck);
	ExecEndNode(node->outer_child);
}

void
ExecReScanLockRows(LockRowsExec *node)
{
	/* A child with changed parameters restarts on its next fetch. */
	if (node->outer_child->changed_params == nullptr)
		ExecReScan(node->outer_child);
}
