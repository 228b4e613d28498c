/*
 * trigger_fire.cpp
 *	  Firing triggers around the rows and statements of INSERT, UPDATE,
 *	  DELETE, COPY FROM and TRUNCATE.  BEFORE and INSTEAD OF triggers run
 *	  here, at once; AFTER triggers are handed to the after-trigger queue
 *	  (trigger_queue.cpp), which fires them when the statement ends or at
 *	  commit.  This is also the one place a trigger function is called.
 */
#include "vortaq.h"

#include "commands/trigger.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "executor/execGrouping.h"
#include "executor/execExpr.h"
#include "executor/execProject.h"
#include "executor/execRecheck.h"
#include "executor/execstate.h"
#include "executor/instrument.h"
#include "executor/tupleslot.h"
#include "nodes/bitmapset.h"
#include "nodes/execnodes.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/plan_references.h"
#include "rewrite/rewriteManip.h"
#include "storage/bufmgr.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "vqmaster/vqstat.h"

// Counts trigger function calls in progress. ExecCallTriggerFunc raises it around the call itself
// and vq_trigger_depth reports it, so code outside a trigger reads 0.
int			trigger_call_depth = 0;

namespace
{

constexpr int kReadCommitted = 1;

/* The memory every trigger call of a row runs in: the executor's per-row memory. */
MemoryContext
per_tuple_memory(ExecutorState *estate)
{
	// Trigger calls and WHEN evaluation share this one per-tuple context. Nothing here resets it,
	// so what a trigger leaves there stays until the executor clears the context.
	return vq_per_tuple_memory(MakePerTupleExprContext(estate));
}

/* A slot of the executor state, made on first use and given the relation's row descriptor. */
TupleTableSlot *
trigger_slot(ExecutorState *estate, TupleTableSlot *ExecutorState::*which, Relation rel)
{
	if (estate->*which == nullptr)
	{
		// The slot must outlive the current row, so it is made in the query's memory whatever
		// context the caller is in.
		MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);

		estate->*which = ExecInitExtraTupleSlot(estate);
		SwitchToMemoryContext(oldcontext);
	}
	TupleTableSlot *slot = estate->*which;

	// One slot serves different result relations in turn. When the relation changes, the
	// descriptor must change before a row is stored, or the row would be read with the wrong
	// column layout.
	if (slot->descriptor != RelationGetDescr(rel))
		ExecSetSlotDescriptor(slot, RelationGetDescr(rel));
	return slot;
}

/* The prepared WHEN condition of trigger i, built on first use in the query's memory. */
List *
prepared_when(ExecutorState *estate, ResultRelInfo *relinfo, int i)
{
	// The array is zeroed, so a null element means that this trigger's condition has not been
	// prepared yet. It is indexed like trigger_desc->triggers.
	if (relinfo->trigger_when_exprs == nullptr)
	{
		MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);

		relinfo->trigger_when_exprs = palloc0_array<List *>(relinfo->trigger_desc->numtriggers);
		SwitchToMemoryContext(oldcontext);
	}
	if (relinfo->trigger_when_exprs[i] == nullptr)
	{
		MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);
		// The condition is kept as text, and stringToNode builds a fresh tree from it. The
		// variable renumbering below therefore changes this private tree and not the shared
		// trigger descriptor.
		Node	   *when = static_cast<Node *>(stringToNode(relinfo->trigger_desc->triggers[i].when));

		/* "old" is read as the inner row and "new" as the outer row. */
		ChangeVarNodes(when, 1, INNER_SIDE_VARNO, 0);
		ChangeVarNodes(when, 2, OUTER_SIDE_VARNO, 0);

		// ExecQual works on a list of conditions joined by an implied AND, so "a AND b" becomes a
		// list of two members before it is prepared.
		List	   *conjuncts = make_ands_implicit(reinterpret_cast<Expr *>(when));

		relinfo->trigger_when_exprs[i] =
			reinterpret_cast<List *>(ExecPrepareExpr(reinterpret_cast<Expr *>(conjuncts), estate));
		SwitchToMemoryContext(oldcontext);
	}
	return relinfo->trigger_when_exprs[i];
}

/* The entries of one kind, for the firing loops. */
bool
entry_matches(const TriggerEntry &t, int16 level_timing, int16 event)
{
	// The caller puts the row or statement level and the timing into level_timing, and passes the
	// command separately as event.
	return trigger_type_matches(t.type, level_timing, event);
}

/* The function lookup array of the result relation, made on first use. */
FunctionLookupInfo *
function_lookups(ExecutorState *estate, ResultRelInfo *relinfo)
{
	if (relinfo->trigger_functions == nullptr)
	{
		MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);

		// The zero fill matters: a zero fn_oid equals InvalidOid, which ExecCallTriggerFunc takes
		// as "not looked up yet". The array lives in query memory, so each function is looked up
		// once per result relation and not once per row.
		relinfo->trigger_functions = palloc0_array<FunctionLookupInfo>(relinfo->trigger_desc->numtriggers);
		SwitchToMemoryContext(oldcontext);
	}
	return relinfo->trigger_functions;
}

/* The BEFORE STATEMENT triggers of the event. */
void
fire_before_statement(ExecutorState *estate, ResultRelInfo *relinfo, uint32 operation, int16 event,
					  const Bitmapset *modified)
{
	TriggerDesc *desc = relinfo->trigger_desc;

	if (desc == nullptr)
		return;

	// The tuple fields stay null from this initialization, since a statement trigger has no row to
	// look at.
	TriggerCallData data {};

	data.type = T_TriggerCallData;
	// Leaving out TRIGGER_EVENT_ROW is what tells the function that it is called for the
	// statement.
	data.event = operation | TRIGGER_EVENT_BEFORE;
	data.relation = relinfo->relation;
	for (int i = 0; i < desc->numtriggers; i++)
	{
		TriggerEntry *t = &desc->triggers[i];

		if (!entry_matches(*t, TRIGGER_TYPE_BEFORE, event))
			continue;
		if (!TriggerShouldFire(estate, relinfo, i, operation, modified, nullptr, nullptr))
			continue;
		data.trigger = t;

		HeapTuple	result = ExecCallTriggerFunc(&data, i, function_lookups(estate, relinfo),
												 relinfo->trigger_instrumentation, per_tuple_memory(estate));

		// A statement trigger has no row to replace or suppress, so its function must return a
		// null pointer. Anything else is reported as a protocol error.
		if (result != nullptr)
			ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
							errmsg("BEFORE STATEMENT trigger cannot return a value")));
	}
}

/*
 * The row loop of BEFORE and INSTEAD OF INSERT and UPDATE: each trigger
 * gets the current row and may replace it; null stops the loop.
 * *stopped tells a null apart from an unchanged row.
 */
HeapTuple
fire_row_chain(ExecutorState *estate, ResultRelInfo *relinfo, uint32 operation, int16 level_timing, int16 event,
			   const Bitmapset *modified, HeapTuple oldtuple, HeapTuple incoming)
{
	// The descriptor is used without a null test, so callers must come here only for a relation
	// that has triggers.
	TriggerDesc *desc = relinfo->trigger_desc;
	HeapTuple	current = incoming;
	TriggerCallData data {};

	data.type = T_TriggerCallData;
	// Two sets of flags are in play. level_timing and event select entries by their stored type,
	// while data.event tells the function how it was called. TriggerShouldFire gets the bare
	// operation, because it compares that for equality with TRIGGER_EVENT_UPDATE.
	data.event = operation | TRIGGER_EVENT_ROW |
		((level_timing & TRIGGER_TYPE_BEFORE) != 0 ? TRIGGER_EVENT_BEFORE : TRIGGER_EVENT_INSTEAD);
	data.relation = relinfo->relation;
	for (int i = 0; i < desc->numtriggers; i++)
	{
		TriggerEntry *t = &desc->triggers[i];

		if (!entry_matches(*t, level_timing, event))
			continue;
		// The test runs inside the loop, on current, so a WHEN condition sees the row as left by
		// the earlier triggers and not the row that first came in.
		if (!TriggerShouldFire(estate, relinfo, i, operation, modified, oldtuple, current))
			continue;
		// For UPDATE the old row goes in trigger_tuple and the proposed row in new_tuple. For
		// INSERT the proposed row itself goes in trigger_tuple and new_tuple stays null.
		if (operation == TRIGGER_EVENT_UPDATE)
		{
			data.trigger_tuple = oldtuple;
			data.new_tuple = current;
		}
		else
			data.trigger_tuple = current;
		data.trigger = t;

		HeapTuple	result = ExecCallTriggerFunc(&data, i, function_lookups(estate, relinfo),
												 relinfo->trigger_instrumentation, per_tuple_memory(estate));

		// The row held so far is freed once a trigger returns something else, null included. The
		// incoming row is exempt because it belongs to the caller's slot. Example: the first
		// trigger turns incoming into X and the second returns Y; incoming is kept, X is freed and
		// Y goes on.
		if (result != current && current != incoming)
			heap_freetuple(current);
		// Null means "skip this row": later triggers do not run, and the callers pass the null on
		// to the executor.
		if (result == nullptr)
			return nullptr;
		current = result;
	}
	return current;
}

/* The slot to go on with: the caller's when the row is unchanged, else the trigger result slot. */
TupleTableSlot *
result_slot(ExecutorState *estate, ResultRelInfo *relinfo, TupleTableSlot *slot, HeapTuple incoming,
			HeapTuple current)
{
	// The comparison is by address, not by content. A trigger that returns the very tuple it was
	// given leaves the caller's slot in use.
	if (current == incoming)
		return slot;

	TupleTableSlot *newslot = trigger_slot(estate, &ExecutorState::trigger_tuple_slot, relinfo->relation);

	// InvalidBuffer says that the tuple is in memory and not on a pinned page, and false says that
	// the slot does not own it and must not free it.
	return ExecStoreTuple(current, newslot, InvalidBuffer, false);
}

}								/* namespace */

// Returns the set of columns the UPDATE assigns, as recorded in the range table entry of the
// result relation. The set belongs to that entry, so callers must not change or free it.
const Bitmapset *
trigger_modified_columns(ExecutorState *estate, ResultRelInfo *relinfo)
{
	const uint32 rti = relinfo->range_table_index;

	// Range table indexes start at 1 while list_nth counts from 0, so index 3 reads element 2. An
	// index of 0, or one past the end of the list, has no entry and gives null.
	if (rti == 0 || static_cast<int>(rti) > list_length(estate->range_table))
		return nullptr;
	return static_cast<RangeTblEntry *>(list_nth(estate->range_table, static_cast<int>(rti) - 1))->modifiedCols;
}

// Decides whether one trigger fires, cheapest test first: the enabled state against the session's
// replication role, then the column list of an UPDATE trigger, then the WHEN condition. It does
// not check timing or event; the firing loops do that beforehand with entry_matches. Either tuple
// may be null when the event has no such row.
bool
TriggerShouldFire(ExecutorState *estate, ResultRelInfo *relinfo, int trigger_index, uint32 operation,
				  const Bitmapset *modified, HeapTuple oldtup, HeapTuple newtup)
{
	const TriggerEntry &t = relinfo->trigger_desc->triggers[trigger_index];

	// A replica session skips triggers marked for the origin, and other sessions skip those marked
	// for a replica. A disabled trigger is skipped in both, and an entry with none of these three
	// states passes in both.
	if (SessionReplicationRole == SESSION_REPLICATION_ROLE_REPLICA)
	{
		if (t.enabled == TRIGGER_FIRES_ON_ORIGIN || t.enabled == TRIGGER_DISABLED)
			return false;
	}
	else if (t.enabled == TRIGGER_FIRES_ON_REPLICA || t.enabled == TRIGGER_DISABLED)
		return false;

	// A trigger without a column list has ncolumns 0 and skips this test, so it reacts to an
	// UPDATE of whatever columns.
	if (operation == TRIGGER_EVENT_UPDATE && t.ncolumns > 0)
	{
		bool		hit = false;

		// Members of the set are column numbers shifted by FirstLowInvalidHeapAttributeNumber, so
		// that the negative numbers of system columns fit in a bitmap. Column 3 is looked up as 3
		// minus that constant. One match is enough and ends the loop.
		for (int i = 0; i < t.ncolumns && !hit; i++)
			hit = bms_is_member(t.columns[i] - FirstLowInvalidHeapAttributeNumber, modified);
		if (!hit)
			return false;
	}

	if (t.when != nullptr)
	{
		List	   *when = prepared_when(estate, relinfo, trigger_index);
		ExprContext *econtext = MakePerTupleExprContext(estate);
		Relation	rel = relinfo->relation;

		if (oldtup != nullptr)
			ExecStoreTuple(oldtup, trigger_slot(estate, &ExecutorState::trigger_old_slot, rel), InvalidBuffer,
						   false);
		if (newtup != nullptr)
			ExecStoreTuple(newtup, trigger_slot(estate, &ExecutorState::trigger_new_slot, rel), InvalidBuffer,
						   false);
		// The old row goes to the inner side and the new row to the outer side, matching the
		// renumbering in prepared_when. The two places must be changed together.
		econtext->inner_tuple = oldtup != nullptr ? estate->trigger_old_slot : nullptr;
		econtext->outer_tuple = newtup != nullptr ? estate->trigger_new_slot : nullptr;

		const bool	fires = ExecQual(when, econtext, false);

		// The expression context is the shared per-tuple one, so the row pointers are cleared
		// again before others use it, whether or not the condition held.
		econtext->inner_tuple = nullptr;
		econtext->outer_tuple = nullptr;
		if (!fires)
			return false;
	}
	return true;
}

// Calls one trigger function and returns the tuple pointer it gives back, which may be null. finfo
// and instr are arrays indexed by tgindx, the trigger's position in the descriptor. The caller
// fills trigdata first, including its trigger field.
HeapTuple
ExecCallTriggerFunc(TriggerCallData *trigdata, int tgindx, FunctionLookupInfo *finfo, NodeInstrumentation *instr,
					MemoryContext per_call_memory)
{
	FunctionLookupInfo *flinfo = &finfo[tgindx];

	// The lookup data is stored in the context that holds the array, not in per-call memory,
	// because later rows reuse it.
	if (flinfo->fn_oid == InvalidOid)
		fmgr_info_cxt(trigdata->trigger->function, flinfo, GetMemoryChunkContext(finfo));
	if (instr != nullptr)
		InstrStartNode(&instr[tgindx]);

	// The function runs in per-call memory, so its scratch allocations do not pile up in the
	// query's memory.
	MemoryContext oldcontext = SwitchToMemoryContext(per_call_memory);
	FunctionCallFrame fcinfo;
	FunctionUsageCounters usage;

	// A trigger function takes no SQL arguments. It finds its event through the call frame's
	// context node, which is why the callers set the type tag T_TriggerCallData.
	InitFunctionCallFrame(&fcinfo, flinfo, 0, InvalidOid, reinterpret_cast<Node *>(trigdata), nullptr);
	vqstat_init_function_usage(&fcinfo, &usage);

	/* The depth comes back to where it was on every way out. */
	struct DepthGuard
	{
		DepthGuard() { trigger_call_depth++; }
		~DepthGuard() { trigger_call_depth--; }
	};
	Datum		result;

	{
		// The guard covers the function call alone. WHEN conditions are tested before this point
		// and so see the depth of the surrounding code.
		DepthGuard	guard;

		result = FunctionCallInvoke(&fcinfo);
	}
	vqstat_end_function_usage(&usage, true);
	SwitchToMemoryContext(oldcontext);

	// The SQL null flag differs from a null pointer. A trigger answers "no row" with a null
	// pointer and the flag unset; setting the flag is an error.
	if (fcinfo.isnull)
		ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
						errmsg("trigger function %u returned null value", fcinfo.flinfo->fn_oid)));
	if (instr != nullptr)
		InstrStopNode(&instr[tgindx], 1);
	return reinterpret_cast<HeapTuple>(DatumGetPointer(result));
}

// Returns a copy of the row at tid, which the caller must free. With new_slot null it just fetches
// the row, and estate, recheck and lockmode go unused. Otherwise it locks the row first, following
// concurrent updates under read committed. It returns null when the row should be skipped, and may
// then leave *new_slot set from an earlier pass, so callers test the result first.
HeapTuple
GetTupleForTrigger(ExecutorState *estate, RecheckState *recheck, ResultRelInfo *relinfo, ItemPointer tid,
				   RowLockMode lockmode, TupleTableSlot **new_slot)
{
	Relation	relation = relinfo->relation;
	HeapTupleData tuple;
	Buffer		buffer = InvalidBuffer;

	if (new_slot == nullptr)
	{
		/* The row as it is on its page: no lock, no visibility test. */
		tuple.t_self = *tid;
		// SnapshotAny is needed because the AFTER ROW callers ask for a row version that their own
		// command has already updated or deleted.
		if (!heap_fetch(relation, SnapshotAny, &tuple, &buffer, false, nullptr))
			elog(ERROR, "failed to fetch tuple for trigger");
		// The fetched tuple points into the buffer page, so it must be copied before the pin is
		// released.
		HeapTuple	copy = heap_copytuple(&tuple);

		ReleaseBuffer(buffer);
		return copy;
	}

	*new_slot = nullptr;

	// Declared outside the loop so that the hold carries over from one locking attempt through
	// EvalPlanQual to the next. The exits below give it up with heap_release_tuplock before they
	// return or raise an error.
	TupleLockHold place{};

	for (;;)
	{
		UpdateFailureInfo failure{};

		// The position is set again on each pass, since *tid may have moved to a newer version of
		// the row.
		tuple.t_self = *tid;

		const TupleUpdateResult outcome = heap_lock_tuple(relation, &tuple, estate->output_command_id, lockmode,
														  false, false, &buffer, &failure, &place);

		switch (outcome)
		{
			case UpdateResultMayBeUpdated:
				{
					HeapTuple	copy = heap_copytuple(&tuple);

					ReleaseBuffer(buffer);
					heap_release_tuplock(relation, &place);
					return copy;
				}
			case UpdateResultSelfUpdated:
				ReleaseBuffer(buffer);
				heap_release_tuplock(relation, &place);
				// Tells two kinds of self-update apart. With output_command_id 5, a cmax of 5
				// means this same command already changed the row, as when a join yields it twice,
				// and the row is skipped. A cmax of 7 means a later command, such as one run by a
				// trigger, changed it; going on would lose that change, so it is an error.
				if (failure.cmax != estate->output_command_id)
					ereport(ERROR,
							(errcode(ERRCODE_TRIGGERED_DATA_CHANGE_VIOLATION),
							 errmsg("tuple to be updated was already modified by an operation triggered by the current command"),
							 errhint("Consider using an AFTER trigger instead of a BEFORE trigger to propagate changes to other rows.")));
				return nullptr;
			case UpdateResultUpdated:
				{
					ReleaseBuffer(buffer);
					// Above read committed the transaction keeps to one snapshot and may not move
					// on to a row version committed after it, so a concurrent change ends in a
					// serialization error.
					if (XactIsoLevel > kReadCommitted)
					{
						heap_release_tuplock(relation, &place);
						ereport(ERROR,
								(errcode(ERRCODE_T_R_SERIALIZATION_FAILURE),
								 errmsg("could not serialize access due to concurrent update")));
					}
					// A ctid that still points at the row itself means there is no newer version:
					// the row was deleted, and there is nothing left to fire for.
					if (ItemPointerEquals(&failure.ctid, tid))
					{
						heap_release_tuplock(relation, &place);
						return nullptr;
					}

					// EvalPlanQual gets a copy of the position, so the caller's tid stays as it
					// was if the newer version no longer satisfies the query.
					ItemPointerData newer = failure.ctid;
					TupleTableSlot *epqslot = EvalPlanQual(estate, recheck, relation, relinfo->range_table_index,
														   lockmode, &newer, failure.xmax, &place);

					if (epqslot == nullptr || epqslot->is_empty)
					{
						heap_release_tuplock(relation, &place);
						return nullptr;
					}
					*tid = newer;
					*new_slot = epqslot;
					// The newer version must be locked in turn, and it may have been changed again
					// meanwhile. The loop ends when a lock succeeds, the row drops out or an error
					// is raised.
					continue;
				}
			default:
				ReleaseBuffer(buffer);
				heap_release_tuplock(relation, &place);
				elog(ERROR, "unrecognized heap_lock_tuple status: %u", static_cast<unsigned>(outcome));
				__builtin_unreachable();
		}
	}
}

/* ---------------- statement triggers ---------------- */

void
ExecBSInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
	// The descriptor keeps one flag per kind of trigger, so a relation without this kind avoids
	// the loop over its triggers. The other statement functions test their own flags in the same
	// way.
	if (relinfo->trigger_desc == nullptr || !relinfo->trigger_desc->insert_before_statement)
		return;
	fire_before_statement(estate, relinfo, TRIGGER_EVENT_INSERT, TRIGGER_TYPE_INSERT, nullptr);
}

// Nothing is called here: the event is queued with the row flag false, no tuples and no indexes to
// recheck.
void
ExecASInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
	if (relinfo->trigger_desc != nullptr && relinfo->trigger_desc->insert_after_statement)
		AfterTriggerSaveEvent(estate, relinfo, TRIGGER_EVENT_INSERT, false, nullptr, nullptr, NIL, nullptr);
}

void
ExecBSDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
	if (relinfo->trigger_desc == nullptr || !relinfo->trigger_desc->delete_before_statement)
		return;
	fire_before_statement(estate, relinfo, TRIGGER_EVENT_DELETE, TRIGGER_TYPE_DELETE, nullptr);
}

void
ExecASDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
	if (relinfo->trigger_desc != nullptr && relinfo->trigger_desc->delete_after_statement)
		AfterTriggerSaveEvent(estate, relinfo, TRIGGER_EVENT_DELETE, false, nullptr, nullptr, NIL, nullptr);
}

void
ExecBSUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
	if (relinfo->trigger_desc == nullptr || !relinfo->trigger_desc->update_before_statement)
		return;
	// The assigned columns go along because an UPDATE trigger may be limited to a column list. The
	// INSERT, DELETE and TRUNCATE variants pass null, as the column test applies to UPDATE alone.
	fire_before_statement(estate, relinfo, TRIGGER_EVENT_UPDATE, TRIGGER_TYPE_UPDATE,
						  trigger_modified_columns(estate, relinfo));
}

void
ExecASUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
	if (relinfo->trigger_desc != nullptr && relinfo->trigger_desc->update_after_statement)
		AfterTriggerSaveEvent(estate, relinfo, TRIGGER_EVENT_UPDATE, false, nullptr, nullptr, NIL,
							  trigger_modified_columns(estate, relinfo));
}

void
ExecBSTruncateTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
	if (relinfo->trigger_desc == nullptr || !relinfo->trigger_desc->truncate_before_statement)
		return;
	fire_before_statement(estate, relinfo, TRIGGER_EVENT_TRUNCATE, TRIGGER_TYPE_TRUNCATE, nullptr);
}

void
ExecASTruncateTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
	if (relinfo->trigger_desc != nullptr && relinfo->trigger_desc->truncate_after_statement)
		AfterTriggerSaveEvent(estate, relinfo, TRIGGER_EVENT_TRUNCATE, false, nullptr, nullptr, NIL, nullptr);
}

/* ---------------- row triggers ---------------- */

TupleTableSlot *
ExecBRInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo, TupleTableSlot *slot)
{
	// Materializing gives the slot a tuple of its own. That tuple stays the slot's property, and
	// its address is what later tells an unchanged row from a replaced one.
	HeapTuple	incoming = ExecMaterializeSlot(slot);
	HeapTuple	current = fire_row_chain(estate, relinfo, TRIGGER_EVENT_INSERT,
										 TRIGGER_TYPE_ROW | TRIGGER_TYPE_BEFORE, TRIGGER_TYPE_INSERT, nullptr,
										 nullptr, incoming);

	if (current == nullptr)
		return nullptr;
	return result_slot(estate, relinfo, slot, incoming, current);
}

TupleTableSlot *
ExecIRInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo, TupleTableSlot *slot)
{
	HeapTuple	incoming = ExecMaterializeSlot(slot);
	HeapTuple	current = fire_row_chain(estate, relinfo, TRIGGER_EVENT_INSERT,
										 TRIGGER_TYPE_ROW | TRIGGER_TYPE_INSTEAD, TRIGGER_TYPE_INSERT, nullptr,
										 nullptr, incoming);

	if (current == nullptr)
		return nullptr;
	// The result is null when a trigger returned null, the caller's slot when the row is
	// unchanged, or the shared trigger result slot, which the next replaced row overwrites.
	return result_slot(estate, relinfo, slot, incoming, current);
}

// Locks and copies the old row, then runs the triggers on the proposed one. A null result means
// that the row is not to be updated. If a concurrent update was followed, tupleid is moved to the
// newer version, so the caller must use the changed value.
TupleTableSlot *
ExecBRUpdateTriggers(ExecutorState *estate, RecheckState *recheck, ResultRelInfo *relinfo, ItemPointer tupleid,
					 TupleTableSlot *slot)
{
	HeapTuple	incoming = ExecMaterializeSlot(slot);
	const Bitmapset *modified = trigger_modified_columns(estate, relinfo);
	Bitmapset  *keys = RelationGetIndexAttrBitmap(relinfo->relation, true);
	// An UPDATE that touches a column in keys takes the stronger row lock; otherwise the weaker
	// RowLockNoKeyUpdate is enough, which lets other transactions go on holding key-share locks on
	// the row.
	const RowLockMode lockmode = bms_overlap(modified, keys) ? RowLockUpdate : RowLockNoKeyUpdate;
	TupleTableSlot *epqslot = nullptr;
	HeapTuple	oldtuple = GetTupleForTrigger(estate, recheck, relinfo, tupleid, lockmode, &epqslot);

	// Null means that the row was deleted, already updated by this command, or no longer satisfies
	// the query, so no trigger is called.
	if (oldtuple == nullptr)
		return nullptr;
	if (epqslot != nullptr)
	{
		/* The re-check's row, cleaned of its junk columns, is the row to store. */
		slot = ExecFilterJunk(relinfo->junk_filter, epqslot);
		incoming = ExecMaterializeSlot(slot);
	}

	HeapTuple	current = fire_row_chain(estate, relinfo, TRIGGER_EVENT_UPDATE,
										 TRIGGER_TYPE_ROW | TRIGGER_TYPE_BEFORE, TRIGGER_TYPE_UPDATE, modified,
										 oldtuple, incoming);

	heap_freetuple(oldtuple);
	if (current == nullptr)
		return nullptr;
	return result_slot(estate, relinfo, slot, incoming, current);
}

// The caller supplies the old row and keeps ownership of it. Unlike the BEFORE variant, this one
// takes no row lock and fetches nothing.
TupleTableSlot *
ExecIRUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo, HeapTuple oldtuple, TupleTableSlot *slot)
{
	HeapTuple	incoming = ExecMaterializeSlot(slot);
	HeapTuple	current = fire_row_chain(estate, relinfo, TRIGGER_EVENT_UPDATE,
										 TRIGGER_TYPE_ROW | TRIGGER_TYPE_INSTEAD, TRIGGER_TYPE_UPDATE, nullptr,
										 oldtuple, incoming);

	if (current == nullptr)
		return nullptr;
	return result_slot(estate, relinfo, slot, incoming, current);
}

namespace
{

/* The row loop of BEFORE and INSTEAD OF DELETE: false as soon as a trigger returns null. */
bool
fire_delete_chain(ExecutorState *estate, ResultRelInfo *relinfo, int16 level_timing, HeapTuple oldtuple)
{
	TriggerDesc *desc = relinfo->trigger_desc;
	TriggerCallData data {};

	data.type = T_TriggerCallData;
	data.event = TRIGGER_EVENT_DELETE | TRIGGER_EVENT_ROW |
		((level_timing & TRIGGER_TYPE_BEFORE) != 0 ? TRIGGER_EVENT_BEFORE : TRIGGER_EVENT_INSTEAD);
	data.relation = relinfo->relation;
	// The old row is set once before the loop, since a DELETE trigger cannot replace it and every
	// trigger in the chain sees the same tuple.
	data.trigger_tuple = oldtuple;
	for (int i = 0; i < desc->numtriggers; i++)
	{
		TriggerEntry *t = &desc->triggers[i];

		if (!entry_matches(*t, level_timing, TRIGGER_TYPE_DELETE))
			continue;
		if (!TriggerShouldFire(estate, relinfo, i, TRIGGER_EVENT_DELETE, nullptr, oldtuple, nullptr))
			continue;
		data.trigger = t;

		HeapTuple	result = ExecCallTriggerFunc(&data, i, function_lookups(estate, relinfo),
												 relinfo->trigger_instrumentation, per_tuple_memory(estate));

		if (result == nullptr)
			return false;
		// For DELETE a non-null result means just "go on". A tuple other than the old row is of no
		// further use and is freed at once.
		if (result != oldtuple)
			heap_freetuple(result);
	}
	return true;
}

}								/* namespace */

// Returns false when the row must not be deleted, either because GetTupleForTrigger found nothing
// to delete or because a trigger returned null. As with UPDATE, tupleid may be moved to a newer
// version.
bool
ExecBRDeleteTriggers(ExecutorState *estate, RecheckState *recheck, ResultRelInfo *relinfo, ItemPointer tupleid)
{
	TupleTableSlot *epqslot = nullptr;
	// The re-checked slot is not used afterwards: a DELETE stores no new row, so the locked old
	// row is all the triggers need.
	HeapTuple	oldtuple = GetTupleForTrigger(estate, recheck, relinfo, tupleid, RowLockUpdate, &epqslot);

	if (oldtuple == nullptr)
		return false;

	const bool	go_on = fire_delete_chain(estate, relinfo, TRIGGER_TYPE_ROW | TRIGGER_TYPE_BEFORE, oldtuple);

	heap_freetuple(oldtuple);
	return go_on;
}

bool
ExecIRDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo, HeapTuple oldtuple)
{
	return fire_delete_chain(estate, relinfo, TRIGGER_TYPE_ROW | TRIGGER_TYPE_INSTEAD, oldtuple);
}

// The new row is queued along with recheck_indexes, the list handed in by the caller. There is no
// old row and no column set for an INSERT.
void
ExecARInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo, HeapTuple newtuple, List *recheck_indexes)
{
	if (relinfo->trigger_desc != nullptr && relinfo->trigger_desc->insert_after_row)
		AfterTriggerSaveEvent(estate, relinfo, TRIGGER_EVENT_INSERT, true, nullptr, newtuple, recheck_indexes,
							  nullptr);
}

void
ExecARUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo, ItemPointer tupleid, HeapTuple newtuple,
					 List *recheck_indexes)
{
	if (relinfo->trigger_desc == nullptr || !relinfo->trigger_desc->update_after_row)
		return;

	// The null new_slot selects the plain fetch, so the lock mode given here has no effect. The
	// flag is tested first because this costs a heap fetch and a copy for each updated row.
	HeapTuple	oldtuple = GetTupleForTrigger(estate, nullptr, relinfo, tupleid, RowLockUpdate, nullptr);

	AfterTriggerSaveEvent(estate, relinfo, TRIGGER_EVENT_UPDATE, true, oldtuple, newtuple, recheck_indexes,
						  trigger_modified_columns(estate, relinfo));
	heap_freetuple(oldtuple);
}

void
ExecARDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo, ItemPointer tupleid)
{
	if (relinfo->trigger_desc == nullptr || !relinfo->trigger_desc->delete_after_row)
		return;

	// The row is already deleted when this runs, but its version can still be fetched by position.
	// The copy made here is freed once the event is saved.
	HeapTuple	oldtuple = GetTupleForTrigger(estate, nullptr, relinfo, tupleid, RowLockUpdate, nullptr);

	AfterTriggerSaveEvent(estate, relinfo, TRIGGER_EVENT_DELETE, true, oldtuple, nullptr, NIL, nullptr);
	heap_freetuple(oldtuple);
}

/* vq_trigger_depth(): the number of trigger calls now active. */
Datum
vq_trigger_depth(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	// Nested calls add up: if a trigger on one table updates a second table whose BEFORE trigger
	// reads the depth, that inner function gets 2.
	VQ_RETURN_INT32(trigger_call_depth);
}
