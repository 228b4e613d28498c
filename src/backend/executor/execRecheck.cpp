/*
 * execRecheck.cpp
 *	  Re-checking concurrently updated rows (executor/execRecheck.h).
 *
 * A read-committed UPDATE, DELETE or row lock that finds its row changed
 * by a transaction that committed after the snapshot follows the row's
 * update chain to the newest version, locks it, and asks whether that
 * version still satisfies the statement: it runs the statement's plan in
 * a second executor state in which every scan of the changed relation
 * returns exactly the new version, and every other relation that fed the
 * row returns the row it gave the first time (fetched again by its
 * locator, or taken from the whole-row copy carried in the plan's
 * output).  The plan's output for that single combination is the
 * rechecked row; no output means the row no longer qualifies.
 *
 * The second executor state is built on the first recheck of a statement
 * and kept: later rechecks only reset it, and a change of the recheck's
 * own internal parameter makes every scan node start again.
 */
#include "vortaq.h"

#include "executor/execRecheck.h"

#include "access/heapam.h"
#include "access/transam.h"
#include "access/xact.h"
#include "executor/execIndexing.h"
#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/execGrouping.h"
#include "executor/tupleslot.h"
#include "fmgr.h"
#include "nodes/bitmapset.h"
#include "nodes/execnodes.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "utils/combocid.h"
#include "utils/elog.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"

namespace
{

/* The isolation levels above read committed keep one snapshot for the whole transaction. */
constexpr int kReadCommitted = 1;

[[noreturn]] void
report_serialization_failure()
{
	ereport(ERROR,
			(errcode(ERRCODE_T_R_SERIALIZATION_FAILURE),
			 errmsg("could not serialize access due to concurrent update")));
	__builtin_unreachable();
}

void
release_if_valid(Buffer buffer)
{
	if (BufferIsValid(buffer))
		ReleaseBuffer(buffer);
}

/* What one step along the update chain decided. */
enum class ChainStep
{
	kDone,						/* *result is the answer (a locked copy or null) */
	kFollow,					/* go on with *tid and *prior_xmax */
	kAgain,						/* waited for a writer: look at the same version again */
};

/*
 * A visible version (buffer pinned): waits for its writer, refuses the
 * versions this statement made, or locks it and hands back a copy.  A
 * wait queues on the row's tuple lock (place), so that of the processes
 * waiting for the row only the first waits for the writer.
 */
ChainStep
lock_visible_version(ExecutorState *estate, Relation relation, RowLockMode mode, HeapTupleData *tuple,
					 Buffer buffer, const SnapshotData &dirty, ItemPointerData *tid,
					 TransactionId *prior_xmax, HeapTuple *result, TupleLockHold *place)
{
	*result = nullptr;
	if (heap_xmin(tuple->t_data) != *prior_xmax)
	{
		ReleaseBuffer(buffer);
		return ChainStep::kDone;
	}
	if (TransactionIdIsValid(dirty.xmin))
		elog(ERROR, "t_xmin is uncommitted in tuple to be updated");
	if (TransactionIdIsValid(dirty.xmax))
	{
		const ItemPointerData lock_tid = heap_row_lock_tid(buffer, &tuple->t_self);

		/* The pin goes before the waits, so that the writer's page work is never held up by us. */
		ReleaseBuffer(buffer);
		heap_hold_tuplock(relation, lock_tid, mode, false, place);
		XactLockTableWait(dirty.xmax);
		return ChainStep::kAgain;
	}
	/* A version made by this statement or a later command is never processed again. */
	if (TransactionIdIsCurrentTransactionId(*prior_xmax) &&
		HeapTupleHeaderGetCmin(tuple->t_data) >= estate->output_command_id)
	{
		ReleaseBuffer(buffer);
		return ChainStep::kDone;
	}

	Buffer		lock_buffer = InvalidBuffer;
	UpdateFailureInfo failure{};
	const TupleUpdateResult outcome = heap_lock_tuple(relation, tuple, estate->output_command_id, mode,
													  false, false, &lock_buffer, &failure, place);

	ReleaseBuffer(buffer);
	switch (outcome)
	{
		case UpdateResultMayBeUpdated:
		{
			/* The copy lives as long as the query: a recheck state frees it when it is replaced. */
			MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);

			*result = heap_copytuple(tuple);
			SwitchToMemoryContext(oldcontext);
			ReleaseBuffer(lock_buffer);
			return ChainStep::kDone;
		}
		case UpdateResultSelfUpdated:
			ReleaseBuffer(lock_buffer);
			return ChainStep::kDone;
		case UpdateResultUpdated:
			ReleaseBuffer(lock_buffer);
			if (XactIsoLevel > kReadCommitted)
				report_serialization_failure();
			if (ItemPointerEquals(&failure.ctid, &tuple->t_self))
				return ChainStep::kDone;	/* deleted */
			*tid = failure.ctid;
			*prior_xmax = failure.xmax;
			return ChainStep::kFollow;
		default:
			ReleaseBuffer(lock_buffer);
			elog(ERROR, "unrecognized heap_lock_tuple status: %u", static_cast<unsigned>(outcome));
			__builtin_unreachable();
	}
}

/*
 * A version the dirty snapshot does not show (buffer pinned when any):
 * the next one along the chain, or the end of the chain.
 */
ChainStep
step_over_invisible_version(HeapTupleData *tuple, Buffer buffer, ItemPointerData *tid,
							TransactionId *prior_xmax)
{
	HeapTupleHeader header = tuple->t_data;

	if (header == nullptr || heap_xmin(header) != *prior_xmax ||
		ItemPointerEquals(&tuple->t_self, &header->t_ctid))
	{
		release_if_valid(buffer);
		return ChainStep::kDone;
	}
	*tid = header->t_ctid;
	*prior_xmax = heap_update_xid(header);
	ReleaseBuffer(buffer);
	return ChainStep::kFollow;
}

int
range_table_length(const ExecutorState *estate)
{
	return list_length(estate->range_table);
}

/* Copies the internal parameters' values and null flags; the pending-plan links stay behind. */
void
copy_param_values(ExecutorState *target, const ExecutorState *parent)
{
	const int	count = parent->planned_stmt->nParamExec;

	for (int i = 0; i < count; i++)
	{
		target->internal_params[i].value = parent->internal_params[i].value;
		target->internal_params[i].is_null = parent->internal_params[i].is_null;
	}
}

/* The recheck's own executor state and plan state tree, sharing what the parent may share. */
void
build_recheck_state(RecheckState *recheck, ExecutorState *parent)
{
	ExecutorState *estate = CreateExecutorState();
	MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);
	const int	rt_length = range_table_length(parent);

	recheck->executor_state = estate;

	estate->direction = ForwardScanDirection;
	estate->snapshot = parent->snapshot;
	estate->crosscheck_snapshot = parent->crosscheck_snapshot;
	estate->range_table = parent->range_table;
	estate->planned_stmt = parent->planned_stmt;
	estate->junk_filter = parent->junk_filter;
	estate->output_command_id = parent->output_command_id;
	estate->row_marks = parent->row_marks;
	estate->top_flags = parent->top_flags;
	estate->instrument_options = parent->instrument_options;
	estate->external_params = parent->external_params;

	if (parent->result_relation_count > 0)
	{
		estate->result_relations = palloc_array<ResultRelInfo>(parent->result_relation_count);
		for (int i = 0; i < parent->result_relation_count; i++)
			estate->result_relations[i] = parent->result_relations[i];
		estate->result_relation_count = parent->result_relation_count;
	}

	const int	param_count = parent->planned_stmt->nParamExec;

	if (param_count > 0)
	{
		estate->internal_params = palloc0_array<ParamExecValue>(param_count);
		copy_param_values(estate, parent);
	}

	estate->recheck_scan_done = palloc0_array<bool>(rt_length);
	if (parent->recheck_tuples != nullptr)
	{
		/* A recheck inside a recheck sees the outer one's substitutes. */
		estate->recheck_tuples = parent->recheck_tuples;
		estate->recheck_tuple_set = parent->recheck_tuple_set;
	}
	else
	{
		estate->recheck_tuples = palloc0_array<HeapTuple>(rt_length);
		estate->recheck_tuple_set = palloc0_array<bool>(rt_length);
	}
	estate->tuple_table = nullptr;

	ListElement *cell;

	foreach(cell, parent->planned_stmt->subplans)
		estate->subplan_states = lappend(estate->subplan_states,
										 ExecInitNode(static_cast<Plan *>(lfirst(cell)), estate, 0));

	recheck->plan_state = ExecInitNode(recheck->plan, estate, 0);
	SwitchToMemoryContext(oldcontext);
}

/* The substitute of a locked-elsewhere or referenced relation, fetched again by its locator. */
HeapTuple
fetch_reference_row(RecheckState *recheck, const RowMarkColumns *columns)
{
	ExecRowMark *erm = columns->rowmark;
	bool		is_null;

	if (erm->rti != erm->prti)
	{
		const Datum table = ExecGetJunkAttribute(recheck->source_slot, columns->tableoid_column, &is_null);

		/* Null: the relation was on the null side of an outer join. */
		if (is_null || DatumGetObjectId(table) != RelationGetRelid(erm->relation))
			return nullptr;
	}

	const Datum ctid = ExecGetJunkAttribute(recheck->source_slot, columns->ctid_column, &is_null);

	if (is_null)
		return nullptr;

	HeapTupleData tuple;
	Buffer		buffer;

	tuple.t_self = *reinterpret_cast<ItemPointer>(DatumGetPointer(ctid));
	if (!heap_fetch(erm->relation, SnapshotAny, &tuple, &buffer, false, nullptr))
		elog(ERROR, "failed to fetch tuple for EvalPlanQual recheck");

	HeapTuple	copy = heap_copytuple(&tuple);

	ReleaseBuffer(buffer);
	return copy;
}

/* The substitute of a relation carried along as a whole-row value. */
HeapTuple
copy_whole_row(RecheckState *recheck, const RowMarkColumns *columns)
{
	bool		is_null;
	const Datum value = ExecGetJunkAttribute(recheck->source_slot, columns->wholerow_column, &is_null);

	if (is_null)
		return nullptr;

	auto	   *header = reinterpret_cast<HeapTupleHeader>(vq_detoast_datum(
		reinterpret_cast<struct varlena *>(DatumGetPointer(value))));
	HeapTupleData tuple;
	const ExecutorState *estate = recheck->executor_state;
	const auto *rte = static_cast<const RangeTblEntry *>(
		list_nth(estate->range_table, static_cast<int>(columns->rowmark->rti) - 1));

	tuple.t_len = HeapTupleHeaderGetDatumLength(header);
	ItemPointerSetInvalid(&tuple.t_self);
	tuple.t_tableOid = rte->relid;
	tuple.t_data = header;
	return heap_copytuple(&tuple);
}

}								/* namespace */

void
EvalPlanQualInit(RecheckState *recheck, ExecutorState *parent, Plan *subplan, List *aux_row_marks,
				 int32 param_id)
{
	(void) parent;
	recheck->executor_state = nullptr;
	recheck->plan_state = nullptr;
	recheck->source_slot = nullptr;
	recheck->plan = subplan;
	recheck->aux_row_marks = aux_row_marks;
	recheck->param_id = param_id;
}

void
EvalPlanQualSetPlan(RecheckState *recheck, Plan *subplan, List *aux_row_marks)
{
	EvalPlanQualEnd(recheck);
	recheck->plan = subplan;
	recheck->aux_row_marks = aux_row_marks;
}

HeapTuple
EvalPlanQualFetch(ExecutorState *estate, Relation relation, RowLockMode mode, ItemPointer tid,
				  TransactionId prior_xmax, TupleLockHold *queue_place)
{
	ItemPointerData current = *tid;
	TupleLockHold own_place{};
	TupleLockHold *place = queue_place != nullptr ? queue_place : &own_place;

	for (;;)
	{
		/* Shows rows of running transactions too, and names their ids. */
		SnapshotData dirty = {HeapTupleSatisfiesDirty};
		HeapTupleData tuple;
		Buffer		buffer = InvalidBuffer;
		HeapTuple	result = nullptr;
		ChainStep	step;

		tuple.t_self = current;
		if (heap_fetch(relation, &dirty, &tuple, &buffer, true, nullptr))
			step = lock_visible_version(estate, relation, mode, &tuple, buffer, dirty, &current, &prior_xmax,
										&result, place);
		else
			step = step_over_invisible_version(&tuple, buffer, &current, &prior_xmax);
		if (step == ChainStep::kDone)
		{
			heap_release_tuplock(relation, place);
			return result;
		}
	}
}

TupleTableSlot *
EvalPlanQual(ExecutorState *estate, RecheckState *recheck, Relation relation, uint32 rti, RowLockMode mode,
			 ItemPointer tid, TransactionId prior_xmax, TupleLockHold *queue_place)
{
	HeapTuple	copy = EvalPlanQualFetch(estate, relation, mode, tid, prior_xmax, queue_place);

	if (copy == nullptr)
		return nullptr;

	*tid = copy->t_self;
	EvalPlanQualBegin(recheck, estate);
	EvalPlanQualSetTuple(recheck, rti, copy);
	EvalPlanQualFetchRowMarks(recheck);

	TupleTableSlot *slot = EvalPlanQualNext(recheck);

	/* The row must outlive its substitute, which goes now. */
	if (slot != nullptr && !slot->is_empty)
		ExecMaterializeSlot(slot);
	EvalPlanQualSetTuple(recheck, rti, nullptr);
	return slot;
}

void
EvalPlanQualBegin(RecheckState *recheck, ExecutorState *parent)
{
	ExecutorState *estate = recheck->executor_state;

	if (estate == nullptr)
	{
		build_recheck_state(recheck, parent);
		return;
	}

	const int	rt_length = range_table_length(parent);

	for (int i = 0; i < rt_length; i++)
		estate->recheck_scan_done[i] = false;
	if (parent->planned_stmt->nParamExec > 0)
		copy_param_values(estate, parent);

	MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);

	recheck->plan_state->changed_params = bms_add_member(recheck->plan_state->changed_params,
														 recheck->param_id);
	SwitchToMemoryContext(oldcontext);
}

void
EvalPlanQualSetTuple(RecheckState *recheck, uint32 rti, HeapTuple tuple)
{
	ExecutorState *estate = recheck->executor_state;
	const uint32 index = rti - 1;

	Assert(rti > 0 && estate != nullptr);
	if (estate->recheck_tuples[index] != nullptr)
		heap_freetuple(estate->recheck_tuples[index]);
	estate->recheck_tuples[index] = tuple;
	estate->recheck_tuple_set[index] = true;
}

HeapTuple
EvalPlanQualGetTuple(RecheckState *recheck, uint32 rti)
{
	ExecutorState *estate = recheck->executor_state;

	Assert(rti > 0 && estate != nullptr);
	return estate->recheck_tuples[rti - 1];
}

void
EvalPlanQualFetchRowMarks(RecheckState *recheck)
{
	ListElement *cell;

	foreach(cell, recheck->aux_row_marks)
	{
		const auto *columns = static_cast<const RowMarkColumns *>(lfirst(cell));
		const ExecRowMark *erm = columns->rowmark;

		Assert(recheck->source_slot != nullptr);

		if (erm->markType <= ROW_MARK_KEYSHARE)
			elog(ERROR, "EvalPlanQual doesn't support locking rowmarks");

		EvalPlanQualSetTuple(recheck, erm->rti, nullptr);

		MemoryContext oldcontext = SwitchToMemoryContext(recheck->executor_state->query_memory);
		HeapTuple	row = erm->relation != nullptr ? fetch_reference_row(recheck, columns)
			: copy_whole_row(recheck, columns);

		SwitchToMemoryContext(oldcontext);
		EvalPlanQualSetTuple(recheck, erm->rti, row);
	}
}

TupleTableSlot *
EvalPlanQualNext(RecheckState *recheck)
{
	MemoryContext oldcontext = SwitchToMemoryContext(recheck->executor_state->query_memory);
	TupleTableSlot *slot = ExecProcNode(recheck->plan_state);

	SwitchToMemoryContext(oldcontext);
	return slot;
}

void
EvalPlanQualEnd(RecheckState *recheck)
{
	ExecutorState *estate = recheck->executor_state;

	if (estate == nullptr)
		return;

	MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);

	ExecEndNode(recheck->plan_state);

	ListElement *cell;

	foreach(cell, estate->subplan_states)
		ExecEndNode(static_cast<PlanState *>(lfirst(cell)));
	ExecResetTupleTable(estate->tuple_table, false);

	/* Relations opened for triggers during the recheck close; their locks stay until the transaction ends. */
	foreach(cell, estate->trigger_target_relations)
	{
		auto	   *info = static_cast<ResultRelInfo *>(lfirst(cell));

		ExecCloseIndices(info);
		relation_close(info->relation, NoLock);
	}

	SwitchToMemoryContext(oldcontext);
	FreeExecutorState(estate);

	recheck->executor_state = nullptr;
	recheck->plan_state = nullptr;
	recheck->source_slot = nullptr;
}
