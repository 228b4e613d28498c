/*
 * trigger_queue.cpp
 *	  The after-trigger event queue.  AFTER triggers do not run when their
 *	  row or statement event happens: the event is recorded (row ids only)
 *	  in the list of the current query level and fired when the query ends,
 *	  or, when deferred, moved to the transaction's list and fired at
 *	  commit or when SET CONSTRAINTS makes it immediate.  Subtransactions
 *	  save the state, so that a rolled-back savepoint forgets its events and
 *	  its SET CONSTRAINTS.
 *
 * Events are packed into chunks: event records grow upward from the start
 * of a chunk's data area and the records shared by the events of one
 * trigger, relation and event word grow downward from its end, so a large
 * statement costs 12 or 16 bytes per row and trigger.
 */
#include "vortaq.h"

#include "commands/trigger.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/xact.h"
#include "access/xact_pending_services.h"
#include "catalog/namespace.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_constraint_writer.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_trigger.h"
#include "commands/dbcommands.h"
#include "executor/execIndexing.h"
#include "executor/execMain.h"
#include "executor/execstate.h"
#include "executor/instrument.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/nodetags.h"
#include "storage/bufmgr.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

#include <cstring>

namespace
{

/* ---------------- records ---------------- */

constexpr uint32 AFTER_TRIGGER_OFFSET = 0x0FFFFFFF;	/* distance to the shared record */
// Also decides how far a walk over the records steps, so it must be set before the event is
// appended and must not change afterwards.
constexpr uint32 AFTER_TRIGGER_2CTIDS = 0x10000000;
// Set once the event has fired, or once it has been copied to another list. With neither this bit
// nor the in-progress bit set, the event is still waiting to be claimed.
constexpr uint32 AFTER_TRIGGER_DONE = 0x20000000;
constexpr uint32 AFTER_TRIGGER_IN_PROGRESS = 0x40000000;

/* The shared-record bits that the called function sees: operation and row level. */
constexpr uint32 AFTER_TRIGGER_CALL_EVENT_MASK = TRIGGER_EVENT_OPMASK | TRIGGER_EVENT_ROW;

// Events are stored one after another without gaps. Flags and ctid1 sit at the same offsets in the
// short form, so a pointer to this type can read either form, as long as ctid2 is left alone when
// the two-id flag is clear.
struct AfterTriggerEventRecord
{
	uint32		flags;
	ItemPointerData ctid1;
	ItemPointerData ctid2;		/* only in records with AFTER_TRIGGER_2CTIDS */
};

/* A record without its second row id. */
struct AfterTriggerEventRecordOneCtid
{
	uint32		flags;
	ItemPointerData ctid1;
};

struct AfterTriggerSharedInfo
{
	uint32		event;			/* operation, row bit, deferrable and initially-deferred bits */
	Oid			trigger;
	Oid			relation;
	// Events are claimed through this field, so a claimed record must not take on new events. The
	// append looks for a record with 0 here and otherwise makes another one.
	uint32		firing_id;		/* 0 until the events using it are claimed */
};

// The free space lies between freeptr and endfree, and freeptr must never pass endfree. A chunk
// without events has freeptr at its data start.
struct AfterTriggerChunk
{
	AfterTriggerChunk *next;
	char	   *freeptr;		/* end of the event records */
	char	   *endfree;		/* start of the shared records */
	char	   *endptr;			/* end of the chunk */
};

static_assert(sizeof(AfterTriggerEventRecord) == 16, "an event record with two row ids is 16 bytes");
// The flags and one row id take 4 + 6 = 10 bytes, padded to 12 so that the next record's flags
// stay aligned to 4 bytes.
static_assert(sizeof(AfterTriggerEventRecordOneCtid) == 12, "an event record with one row id is 12 bytes");
static_assert(sizeof(AfterTriggerSharedInfo) == 16, "a shared record is 16 bytes");
static_assert(sizeof(AfterTriggerChunk) == 32, "a chunk header is 32 bytes");

constexpr size_t kMinChunkSize = 1024;
constexpr size_t kMaxChunkSize = 1024 * 1024;
// 1600 bytes, that is 100 shared records. Beyond this the next chunk is made smaller, since each
// append searches the shared records of the tail chunk one by one.
constexpr size_t kShrinkSharedBytes = 100 * sizeof(AfterTriggerSharedInfo);

struct AfterTriggerEventQueue
{
	AfterTriggerChunk *head;
	AfterTriggerChunk *tail;
	// Repeats the tail chunk's freeptr. Because of it, a plain copy of these three pointers is a
	// complete saved position, even though the chunk's own freeptr moves on later.
	char	   *tailfree;
};

struct ConstraintModeEntry
{
	Oid			trigger;
	bool		deferred;
};

static_assert(sizeof(ConstraintModeEntry) == 8, "a constraint mode entry is 8 bytes");

// Current SET CONSTRAINTS settings. An entry for a trigger wins over the all_* pair, and that pair
// wins over the trigger's own initially-deferred bit.
struct ConstraintModeSet
{
	bool		all_set;
	bool		all_deferred;
	int32		count;
	int32		allocated;
	ConstraintModeEntry entries[1];	/* allocated entries */
};

struct AfterTriggerXactState
{
	// Id for the next firing. It starts at 1 because 0 marks an unclaimed shared record, and it is
	// not set back when a subtransaction rolls back, so ids are not reused within the transaction.
	uint32		firing_counter;
	ConstraintModeSet *modes;
	AfterTriggerEventQueue events;	/* deferred events of the transaction */
	int32		query_depth;	/* -1 outside every query */
	AfterTriggerEventQueue *query_stack;
	int32		maxquerydepth;
	// Holds the chunks of both the query lists and the transaction's list. Null until the first
	// event is queued.
	MemoryContext event_cxt;
	/* per subtransaction nesting level */
	ConstraintModeSet **saved_modes;
	// Copies of the transaction list's three pointers, not of its events. Rolling back to them
	// needs the saved chunks to be still allocated and their older records untouched.
	AfterTriggerEventQueue *saved_events;
	int32	   *saved_depth;
	uint32	   *saved_firing;
	// Length of the four saved_* arrays, which are indexed directly by nesting level. It is 0, and
	// the arrays null, until a subtransaction starts.
	int32		maxtransdepth;
};

// Null outside a transaction. Most entry points then return quietly, while queuing an event is an
// error.
AfterTriggerXactState *afterTriggers = nullptr;

/* Statement events carry no row: their ids have offset 0. */
inline bool
row_id_is_valid(const ItemPointerData *tid)
{
	return ItemPointerGetOffsetNumber(tid) != InvalidOffsetNumber;
}

inline bool
has_two_ctids(const AfterTriggerEventRecord *event)
{
	return (event->flags & AFTER_TRIGGER_2CTIDS) != 0;
}

inline size_t
event_size(const AfterTriggerEventRecord *event)
{
	return has_two_ctids(event) ? sizeof(AfterTriggerEventRecord) : sizeof(AfterTriggerEventRecordOneCtid);
}

// The offset is counted from the event record itself to a shared record in the same chunk. Chunks
// are at most 1 MB, so it fits well within the 28 bits. An event copied elsewhere needs a new
// offset.
inline AfterTriggerSharedInfo *
shared_of(AfterTriggerEventRecord *event)
{
	return reinterpret_cast<AfterTriggerSharedInfo *>(reinterpret_cast<char *>(event) +
													  (event->flags & AFTER_TRIGGER_OFFSET));
}

inline char *
chunk_data(AfterTriggerChunk *chunk)
{
	return reinterpret_cast<char *>(chunk) + sizeof(AfterTriggerChunk);
}

/* Calls fn(chunk, event) for every event of the list, also those appended meanwhile. */
template <typename Fn>
void
for_each_event(AfterTriggerEventQueue *list, Fn &&fn)
{
	// The end of the chunk and the next pointer are read anew on each step, which is how events
	// appended by fn are reached. fn must not free the chunk being walked.
	for (AfterTriggerChunk *chunk = list->head; chunk != nullptr; chunk = chunk->next)
	{
		for (char *p = chunk_data(chunk); p < chunk->freeptr;)
		{
			auto	   *event = reinterpret_cast<AfterTriggerEventRecord *>(p);

			p += event_size(event);
			fn(chunk, event);
		}
	}
}

ConstraintModeSet *
make_mode_set(int entries)
{
	// Copying an empty set asks for 0 entries, and one slot is allocated even then.
	entries = std::max(entries, 1);

	auto	   *set = static_cast<ConstraintModeSet *>(
		MemoryContextAllocZero(TopTransactionContext,
							   offsetof(ConstraintModeSet, entries) + sizeof(ConstraintModeEntry) * entries));

	set->allocated = entries;
	return set;
}

ConstraintModeSet *
copy_mode_set(const ConstraintModeSet *from)
{
	ConstraintModeSet *set = make_mode_set(from->count);

	set->all_set = from->all_set;
	set->all_deferred = from->all_deferred;
	set->count = from->count;
	memcpy(set->entries, from->entries, sizeof(ConstraintModeEntry) * from->count);
	return set;
}

// The set may move when it grows, so the caller must store the returned pointer. Growth goes to at
// least 8 entries: a copy made with 1 slot grows to 8, one with 5 slots to 10. It does not look
// for an existing entry of the same trigger.
ConstraintModeSet *
mode_set_add(ConstraintModeSet *set, Oid trigger, bool deferred)
{
	if (set->count >= set->allocated)
	{
		const int	newsize = std::max(8, 2 * set->allocated);

		set = static_cast<ConstraintModeSet *>(
			repalloc(set, offsetof(ConstraintModeSet, entries) + sizeof(ConstraintModeEntry) * newsize));
		set->allocated = newsize;
	}
	set->entries[set->count].trigger = trigger;
	set->entries[set->count].deferred = deferred;
	set->count++;
	return set;
}

/* Whether the deferrable event is deferred now. */
bool
afterTriggerIsDeferred(uint32 event, Oid trigger)
{
	// A trigger that is not deferrable ignores every SET CONSTRAINTS setting, including ALL.
	if ((event & AFTER_TRIGGER_DEFERRABLE) == 0)
		return false;

	const ConstraintModeSet *modes = afterTriggers->modes;

	// Entries can be trusted over the ALL setting because SET CONSTRAINTS ALL empties them. Those
	// present were therefore made after it.
	for (int i = 0; i < modes->count; i++)
	{
		if (modes->entries[i].trigger == trigger)
			return modes->entries[i].deferred;
	}
	if (modes->all_set)
		return modes->all_deferred;
	return (event & AFTER_TRIGGER_INITDEFERRED) != 0;
}

/* ---------------- lists ---------------- */

void
afterTriggerAppendEvent(AfterTriggerEventQueue *list, const AfterTriggerEventRecord *event,
						const AfterTriggerSharedInfo *shared)
{
	const size_t eventsize = event_size(event);
	// Room for a new shared record is demanded even if an existing one will serve, so the search
	// can follow without a second space check. A 1024-byte first chunk has 992 data bytes and
	// takes 80 one-id events of one trigger: before the 80th, 992 - 16 - 79 * 12 = 28 bytes are
	// free, exactly 12 + 16.
	const size_t needed = eventsize + sizeof(AfterTriggerSharedInfo);
	AfterTriggerChunk *chunk = list->tail;

	if (chunk == nullptr || static_cast<size_t>(chunk->endfree - chunk->freeptr) < needed)
	{
		if (afterTriggers->event_cxt == nullptr)
			afterTriggers->event_cxt = AllocSetContextCreate(TopTransactionContext, "AfterTriggerEvents",
															 ALLOCSET_DEFAULT_SIZES);

		size_t		size = kMinChunkSize;

		if (chunk != nullptr)
		{
			const size_t tailsize = chunk->endptr - reinterpret_cast<char *>(chunk);
			const size_t sharedbytes = chunk->endptr - chunk->endfree;

			// Sizes normally double, 1024, 2048 and so on up to 1 MB. A tail with more than 100
			// shared records halves the size instead, which limits how many records later appends
			// have to search.
			size = sharedbytes > kShrinkSharedBytes ? tailsize / 2 : tailsize * 2;
			size = std::clamp(size, kMinChunkSize, kMaxChunkSize);
		}

		auto	   *newchunk = static_cast<AfterTriggerChunk *>(MemoryContextAlloc(afterTriggers->event_cxt, size));

		newchunk->next = nullptr;
		newchunk->freeptr = chunk_data(newchunk);
		newchunk->endptr = reinterpret_cast<char *>(newchunk) + size;
		newchunk->endfree = newchunk->endptr;
		if (chunk == nullptr)
			list->head = newchunk;
		else
			chunk->next = newchunk;
		list->tail = newchunk;
		chunk = newchunk;
	}

	AfterTriggerSharedInfo *found = nullptr;

	// The shared records are walked from the chunk's end downward, oldest first. Only those of
	// this chunk are considered, since an offset cannot reach into another chunk.
	for (auto *s = reinterpret_cast<AfterTriggerSharedInfo *>(chunk->endptr) - 1;
		 reinterpret_cast<char *>(s) >= chunk->endfree; s--)
	{
		if (s->event == shared->event && s->trigger == shared->trigger && s->relation == shared->relation &&
			s->firing_id == 0)
		{
			found = s;
			break;
		}
	}
	if (found == nullptr)
	{
		chunk->endfree -= sizeof(AfterTriggerSharedInfo);
		found = reinterpret_cast<AfterTriggerSharedInfo *>(chunk->endfree);
		*found = *shared;
	}

	auto	   *copy = reinterpret_cast<AfterTriggerEventRecord *>(chunk->freeptr);

	memcpy(copy, event, eventsize);
	// The event passed in may come from another list, where its offset was relative to a different
	// place. Only the offset bits are replaced, so the two-id flag survives.
	copy->flags = (copy->flags & ~AFTER_TRIGGER_OFFSET) |
		static_cast<uint32>(reinterpret_cast<char *>(found) - reinterpret_cast<char *>(copy));
	chunk->freeptr += eventsize;
	list->tailfree = chunk->freeptr;
}

// Leaves an empty list that can be appended to again. Saved copies of its pointers are invalid
// afterwards.
void
afterTriggerFreeEventList(AfterTriggerEventQueue *list)
{
	AfterTriggerChunk *chunk = list->head;

	while (chunk != nullptr)
	{
		AfterTriggerChunk *next = chunk->next;

		pfree(chunk);
		chunk = next;
	}
	list->head = nullptr;
	list->tail = nullptr;
	list->tailfree = nullptr;
}

/* Back to a saved head, tail and tail free pointer. */
void
afterTriggerRewindEventList(AfterTriggerEventQueue *list, const AfterTriggerEventQueue *saved)
{
	// The list was empty when it was saved, so everything in it now is newer and goes.
	if (saved->tail == nullptr)
	{
		afterTriggerFreeEventList(list);
		return;
	}

	AfterTriggerChunk *chunk = saved->tail->next;

	while (chunk != nullptr)
	{
		AfterTriggerChunk *next = chunk->next;

		pfree(chunk);
		chunk = next;
	}
	list->head = saved->head;
	list->tail = saved->tail;
	list->tail->next = nullptr;
	// Moving freeptr back drops the later events in this chunk. endfree is left as it is: shared
	// records added since then stay behind, point to no event, and may be matched by a later
	// append.
	list->tail->freeptr = saved->tailfree;
	list->tailfree = saved->tailfree;
}

/*
 * Claims the undone events of the list for the next firing; with
 * immediate_only the deferred ones are left (and moved to move_list when
 * given).  Whether anything was claimed.
 */
bool
afterTriggerClaimEvents(AfterTriggerEventQueue *list, AfterTriggerEventQueue *move_list, bool immediate_only)
{
	bool		found = false;

	for_each_event(list, [&](AfterTriggerChunk *, AfterTriggerEventRecord *event) {
		// An event in progress belongs to a firing that is still running further up the call
		// stack. Skipping it keeps a nested firing from running it twice.
		if ((event->flags & (AFTER_TRIGGER_DONE | AFTER_TRIGGER_IN_PROGRESS)) != 0)
			return;

		AfterTriggerSharedInfo *shared = shared_of(event);

		// Without immediate_only the modes are not consulted at all, which is how commit gets to
		// fire the deferred events.
		if (immediate_only && afterTriggerIsDeferred(shared->event, shared->trigger))
		{
			if (move_list != nullptr)
			{
				AfterTriggerSharedInfo moved = *shared;

				// The copy starts unclaimed in its new list and can share a record with other
				// waiting events there.
				moved.firing_id = 0;
				// The append copies the event's flags, so it must come before the done bit is set.
				// In the other order the copy would arrive already done and would not fire.
				afterTriggerAppendEvent(move_list, event, &moved);
				event->flags |= AFTER_TRIGGER_DONE;
			}
			return;
		}
		// This claims the record for all events that use it. They have the same trigger and event
		// word, so the deferral test gives the same answer for each of them in this pass.
		shared->firing_id = afterTriggers->firing_counter;
		event->flags |= AFTER_TRIGGER_IN_PROGRESS;
		found = true;
	});
	return found;
}

/* Fires one claimed event. */
void
AfterTriggerExecute(AfterTriggerEventRecord *event, Relation rel, TriggerDesc *desc, FunctionLookupInfo *finfo,
					NodeInstrumentation *instr, MemoryContext per_tuple_context)
{
	const AfterTriggerSharedInfo *shared = shared_of(event);
	int			tgindx = -1;

	// The event holds the trigger's OID and not its position, so the position is looked up at
	// firing time. It then also selects the matching finfo and instrumentation slots.
	for (int i = 0; i < desc->numtriggers; i++)
	{
		if (desc->triggers[i].oid == shared->trigger)
		{
			tgindx = i;
			break;
		}
	}
	if (tgindx < 0)
	{
		elog(ERROR, "could not find trigger %u", shared->trigger);
		__builtin_unreachable();
	}
	if (instr != nullptr)
		InstrStartNode(&instr[tgindx]);

	HeapTupleData tuple1;
	HeapTupleData tuple2;
	Buffer		buffer1 = InvalidBuffer;
	Buffer		buffer2 = InvalidBuffer;
	HeapTuple	row1 = nullptr;
	HeapTuple	row2 = nullptr;

	if (row_id_is_valid(&event->ctid1))
	{
		tuple1.t_self = event->ctid1;
		// SnapshotAny is needed because the row may be one that the event itself deleted or
		// replaced, which an ordinary snapshot could hide. The buffer stays pinned until after the
		// call, as the tuple points into it.
		if (!heap_fetch(rel, SnapshotAny, &tuple1, &buffer1, false, nullptr))
			elog(ERROR, "failed to fetch tuple1 for AFTER trigger");
		row1 = &tuple1;
	}
	// The flag must be tested first. In a 12-byte record the place of ctid2 already belongs to the
	// next record or to other chunk space.
	if (has_two_ctids(event) && row_id_is_valid(&event->ctid2))
	{
		tuple2.t_self = event->ctid2;
		if (!heap_fetch(rel, SnapshotAny, &tuple2, &buffer2, false, nullptr))
			elog(ERROR, "failed to fetch tuple2 for AFTER trigger");
		row2 = &tuple2;
	}

	TriggerCallData data {};

	data.type = T_TriggerCallData;
	// The deferrable and initially-deferred bits are for the queue alone and are stripped here.
	data.event = shared->event & AFTER_TRIGGER_CALL_EVENT_MASK;
	data.relation = rel;
	data.trigger_tuple = row1;
	data.new_tuple = row2;
	data.trigger = &desc->triggers[tgindx];
	data.trigger_buffer = buffer1;
	data.new_buffer = buffer2;

	// Clears what the previous event's call left behind, so memory does not pile up over a long
	// list.
	MemoryContextReset(per_tuple_context);

	HeapTuple	result = ExecCallTriggerFunc(&data, tgindx, finfo, nullptr, per_tuple_context);

	// The function may hand back one of the rows it was given. Those are local variables here and
	// must not be freed.
	if (result != nullptr && result != row1 && result != row2)
		heap_freetuple(result);
	if (BufferIsValid(buffer1))
		ReleaseBuffer(buffer1);
	if (BufferIsValid(buffer2))
		ReleaseBuffer(buffer2);
	if (instr != nullptr)
		InstrStopNode(&instr[tgindx], 1);
}

/* Which list an invocation walks: a query level, or the transaction's list (-1). */
AfterTriggerEventQueue *
queue_of(int level)
{
	// The result for a query level becomes stale when a nested query enlarges the stack. Fetch it
	// again after anything that can run a trigger. Chunk pointers stay good, since chunks do not
	// move.
	return level < 0 ? &afterTriggers->events : &afterTriggers->query_stack[level];
}

/*
 * Fires the events of the list claimed with firing_id.  Whether every
 * event of the list is now done.  The list is found again by its level
 * after each firing: a trigger's own queries may move the level array.
 */
bool
afterTriggerInvokeEvents(int level, uint32 firing_id, ExecutorState *estate, bool reuse_chunks)
{
	bool		all_done = true;
	const bool	local_estate = estate == nullptr;

	// Without a caller's executor state a private one is made, and the relations opened through it
	// are closed at the end. With a caller's state they are left to the caller.
	if (local_estate)
		estate = CreateExecutorState();

	MemoryContext per_tuple_context = AllocSetContextCreate(CurrentMemoryContext, "AfterTriggerTupleContext",
															ALLOCSET_DEFAULT_SIZES);
	Oid			last_relid = InvalidOid;
	Relation	rel = nullptr;
	TriggerDesc *desc = nullptr;
	FunctionLookupInfo *finfo = nullptr;
	NodeInstrumentation *instr = nullptr;

	for (AfterTriggerChunk *chunk = queue_of(level)->head; chunk != nullptr; chunk = chunk->next)
	{
		bool		chunk_done = true;

		for (char *p = chunk_data(chunk); p < chunk->freeptr;)
		{
			auto	   *event = reinterpret_cast<AfterTriggerEventRecord *>(p);

			p += event_size(event);

			AfterTriggerSharedInfo *shared = shared_of(event);

			// Events in progress under another id belong to an outer firing. They fall through to
			// the branch below and count as not done.
			if ((event->flags & AFTER_TRIGGER_IN_PROGRESS) != 0 && shared->firing_id == firing_id)
			{
				// Consecutive events on one relation reuse the lookup.
				if (shared->relation != last_relid)
				{
					ResultRelInfo *rinfo = ExecGetTriggerResultRel(estate, shared->relation);

					rel = rinfo->relation;
					desc = rinfo->trigger_desc;
					finfo = rinfo->trigger_functions;
					instr = rinfo->trigger_instrumentation;
					if (desc == nullptr)
						elog(ERROR, "relation %u has no triggers", shared->relation);
					last_relid = shared->relation;
				}
				AfterTriggerExecute(event, rel, desc, finfo, instr, per_tuple_context);
				// The flags change only after the call returns. While the trigger runs, its event
				// still counts as in progress, so a nested firing of the same list does not empty
				// the chunk this loop is standing in.
				event->flags &= ~AFTER_TRIGGER_IN_PROGRESS;
				event->flags |= AFTER_TRIGGER_DONE;
			}
			else if ((event->flags & AFTER_TRIGGER_DONE) == 0)
			{
				chunk_done = false;
				all_done = false;
			}
		}
		// The chunk is emptied but stays in the list. This must not be asked for while a
		// subtransaction may still roll the list back, because its saved position relies on these
		// records.
		if (chunk_done && reuse_chunks)
		{
			chunk->freeptr = chunk_data(chunk);
			chunk->endfree = chunk->endptr;
			AfterTriggerEventQueue *list = queue_of(level);

			if (chunk == list->tail)
				list->tailfree = chunk->freeptr;
		}
	}

	MemoryContextDelete(per_tuple_context);
	if (local_estate)
	{
		ListElement *cell;

		foreach(cell, estate->trigger_target_relations)
		{
			auto	   *rinfo = static_cast<ResultRelInfo *>(lfirst(cell));

			ExecCloseIndices(rinfo);
			// NoLock closes the relation without giving up its lock, which then lasts until the
			// transaction ends.
			relation_close(rinfo->relation, NoLock);
		}
		FreeExecutorState(estate);
	}
	return all_done;
}

/* Fires the transaction list's claimable events until none is left; deferred ones stay when immediate_only. */
void
fire_transaction_list(bool immediate_only, bool reuse_chunks)
{
	bool		snapshot_pushed = false;

	for (;;)
	{
		if (!afterTriggerClaimEvents(&afterTriggers->events, nullptr, immediate_only))
			break;

		// The counter moves on before any trigger runs, so a nested firing claims its events under
		// a different id.
		const uint32 firing_id = afterTriggers->firing_counter++;

		if (!snapshot_pushed)
		{
			// Pushed once, after the first successful claim, and kept for all rounds. A call with
			// nothing to fire takes no snapshot.
			PushCopiedSnapshot(GetTransactionSnapshot());
			snapshot_pushed = true;
		}
		// False means that something is still waiting, such as events queued by the triggers just
		// fired. The next claim then either picks them up or ends the loop.
		if (afterTriggerInvokeEvents(-1, firing_id, nullptr, reuse_chunks))
			break;
	}
	if (snapshot_pushed)
		PopActiveSnapshot();
}

}								/* namespace */

/* ---------------- transaction and query hooks ---------------- */

void
AfterTriggerBeginXact(void)
{
	xact_stand_ins_trace("AfterTriggerBeginXact");

	auto	   *state = static_cast<AfterTriggerXactState *>(
		MemoryContextAllocZero(TopTransactionContext, sizeof(AfterTriggerXactState)));

	afterTriggers = state;
	state->firing_counter = 1;
	state->modes = make_mode_set(8);
	state->query_depth = -1;
	state->maxquerydepth = 8;
	// The 8 slots must match maxquerydepth above.
	state->query_stack = static_cast<AfterTriggerEventQueue *>(
		MemoryContextAllocZero(TopTransactionContext, sizeof(AfterTriggerEventQueue) * 8));
}

void
AfterTriggerBeginQuery(void)
{
	if (afterTriggers == nullptr)
		return;

	AfterTriggerXactState *state = afterTriggers;

	state->query_depth++;
	// With 8 slots, the ninth nested query arrives here with depth 8 and the stack grows to 16.
	if (state->query_depth >= state->maxquerydepth)
	{
		const int	newsize = state->maxquerydepth * 2;

		state->query_stack = static_cast<AfterTriggerEventQueue *>(
			repalloc(state->query_stack, sizeof(AfterTriggerEventQueue) * newsize));
		state->maxquerydepth = newsize;
	}
	// Clears what an earlier query left in the slot, or the uninitialized memory that repalloc
	// added. Nothing is freed here, so the earlier list must have been freed already.
	state->query_stack[state->query_depth] = AfterTriggerEventQueue {};
}

void
AfterTriggerEndQuery(ExecutorState *estate)
{
	if (afterTriggers == nullptr)
		return;

	// Stays valid through the loop: queries run by the triggers use deeper levels and return to
	// this one when they end.
	const int	level = afterTriggers->query_depth;

	Assert(level >= 0);
	for (;;)
	{
		// Deferred events move to the transaction's list during the claim and are marked done
		// here, so they do not hold up the end of the loop.
		if (!afterTriggerClaimEvents(queue_of(level), &afterTriggers->events, true))
			break;

		const uint32 firing_id = afterTriggers->firing_counter++;

		if (afterTriggerInvokeEvents(level, firing_id, estate, true))
			break;
	}
	afterTriggerFreeEventList(queue_of(level));
	// Lowered only after the firing, so that queries run by the triggers get a level of their own
	// and do not overwrite this one.
	afterTriggers->query_depth--;
}

void
AfterTriggerFireDeferred(void)
{
	xact_stand_ins_trace("AfterTriggerFireDeferred");
	if (afterTriggers == nullptr || afterTriggers->events.head == nullptr)
		return;
	// Events queued as deferred by these triggers land in the same list and are fired in a later
	// round. Chunks may be reused, as no rollback to a savepoint is expected at this point.
	fire_transaction_list(false, true);
}

void
AfterTriggerEndXact(bool isCommit)
{
	(void) isCommit;
	xact_stand_ins_trace("AfterTriggerEndXact");
	if (afterTriggers != nullptr && afterTriggers->event_cxt != nullptr)
		MemoryContextDelete(afterTriggers->event_cxt);
	// The rest of the state lives in TopTransactionContext and goes away with it, so the pointer
	// has to be cleared here.
	afterTriggers = nullptr;
}

void
AfterTriggerBeginSubXact(void)
{
	xact_stand_ins_trace("AfterTriggerBeginSubXact");
	if (afterTriggers == nullptr)
		return;

	AfterTriggerXactState *state = afterTriggers;
	const int	my_level = GetCurrentTransactionNestLevel();

	if (my_level >= state->maxtransdepth)
	{
		// The first growth gives 8 slots. Reaching level 8 makes it 16, and the loop below covers
		// a level that is further ahead.
		int			newsize = state->maxtransdepth == 0 ? 8 : state->maxtransdepth * 2;

		while (newsize <= my_level)
			newsize *= 2;

		// Allocates and copies instead of using repalloc, since the arrays start out null and the
		// new slots must be zero.
		auto grow = [&](auto *&array) {
			using T = std::remove_reference_t<decltype(*array)>;
			T		   *bigger = static_cast<T *>(MemoryContextAllocZero(TopTransactionContext, sizeof(T) * newsize));

			if (array != nullptr)
			{
				memcpy(bigger, array, sizeof(T) * state->maxtransdepth);
				pfree(array);
			}
			array = bigger;
		};
		grow(state->saved_modes);
		grow(state->saved_events);
		grow(state->saved_depth);
		grow(state->saved_firing);
		// Must follow all four grow calls, each of which uses the old length to know how much to
		// copy.
		state->maxtransdepth = newsize;
	}
	// Null means that the settings have not been changed at this level. The copy is made when the
	// first SET CONSTRAINTS runs in it.
	state->saved_modes[my_level] = nullptr;
	state->saved_events[my_level] = state->events;
	state->saved_depth[my_level] = state->query_depth;
	state->saved_firing[my_level] = state->firing_counter;
}

void
AfterTriggerEndSubXact(bool isCommit)
{
	xact_stand_ins_trace("AfterTriggerEndSubXact");
	if (afterTriggers == nullptr)
		return;

	AfterTriggerXactState *state = afterTriggers;
	const int	my_level = GetCurrentTransactionNestLevel();

	if (isCommit)
	{
		// On commit the current settings stay in force and the queued events stay in their lists.
		// Just the saved copy is dropped.
		if (my_level < state->maxtransdepth && state->saved_modes[my_level] != nullptr)
		{
			pfree(state->saved_modes[my_level]);
			state->saved_modes[my_level] = nullptr;
		}
		return;
	}
	if (my_level >= state->maxtransdepth)
		return;

	// Queries that were started inside the subtransaction and cut off by an error did not reach
	// their normal end, so their lists are freed here.
	while (state->query_depth > state->saved_depth[my_level])
	{
		afterTriggerFreeEventList(&state->query_stack[state->query_depth]);
		state->query_depth--;
	}
	afterTriggerRewindEventList(&state->events, &state->saved_events[my_level]);

	if (state->saved_modes[my_level] != nullptr)
	{
		pfree(state->modes);
		state->modes = state->saved_modes[my_level];
		state->saved_modes[my_level] = nullptr;
	}

	const uint32 subxact_firing = state->saved_firing[my_level];

	// Events queued before the savepoint may have been fired inside it, and that work is now
	// rolled back. If the counter was 5 at the start, events fired under id 5 or later become
	// waiting again, while those fired under id 4 stay done.
	for_each_event(&state->events, [&](AfterTriggerChunk *, AfterTriggerEventRecord *event) {
		if ((event->flags & (AFTER_TRIGGER_DONE | AFTER_TRIGGER_IN_PROGRESS)) != 0 &&
			shared_of(event)->firing_id >= subxact_firing)
			event->flags &= ~(AFTER_TRIGGER_DONE | AFTER_TRIGGER_IN_PROGRESS);
	});
}

/* ---------------- queuing ---------------- */

void
AfterTriggerSaveEvent(ExecutorState *estate, ResultRelInfo *relinfo, uint32 event, bool row_trigger,
					  HeapTuple oldtup, HeapTuple newtup, List *recheck_indexes, const Bitmapset *modified)
{
	if (afterTriggers == nullptr)
		elog(ERROR, "AfterTriggerSaveEvent() called outside of transaction");
	if (afterTriggers->query_depth < 0)
		elog(ERROR, "AfterTriggerSaveEvent() called outside of query");

	// Built once and appended once for each trigger that qualifies. Row ids left invalid mark a
	// statement event.
	AfterTriggerEventRecord record {};
	int16		tgtype_event = 0;

	ItemPointerSetInvalid(&record.ctid1);
	ItemPointerSetInvalid(&record.ctid2);
	switch (event)
	{
		case TRIGGER_EVENT_INSERT:
			tgtype_event = TRIGGER_TYPE_INSERT;
			if (row_trigger)
				record.ctid1 = newtup->t_self;
			break;
		case TRIGGER_EVENT_DELETE:
			tgtype_event = TRIGGER_TYPE_DELETE;
			if (row_trigger)
				record.ctid1 = oldtup->t_self;
			break;
		case TRIGGER_EVENT_UPDATE:
			tgtype_event = TRIGGER_TYPE_UPDATE;
			if (row_trigger)
			{
				// The old row goes first and the new row second, matching trigger_tuple and
				// new_tuple at firing time. A statement-level update keeps the short form.
				record.ctid1 = oldtup->t_self;
				record.ctid2 = newtup->t_self;
				record.flags |= AFTER_TRIGGER_2CTIDS;
			}
			break;
		case TRIGGER_EVENT_TRUNCATE:
			tgtype_event = TRIGGER_TYPE_TRUNCATE;
			break;
		default:
			elog(ERROR, "invalid after-trigger event code: %d", static_cast<int>(event));
	}

	TriggerDesc *desc = relinfo->trigger_desc;
	const int16 level = row_trigger ? TRIGGER_TYPE_ROW : 0;

	for (int i = 0; i < desc->numtriggers; i++)
	{
		TriggerEntry *t = &desc->triggers[i];

		if (!trigger_type_matches(t->type, level, tgtype_event))
			continue;
		// Decided now, while both rows are at hand. The queue keeps only their ids.
		if (!TriggerShouldFire(estate, relinfo, i, event, modified, oldtup, newtup))
			continue;
		if (event == TRIGGER_EVENT_UPDATE)
		{
			// An update that gives a foreign-key trigger nothing to check is not queued. The
			// continue statements inside this switch go on to the next trigger of the loop.
			switch (RI_FKey_trigger_type(t->function))
			{
				case RI_TRIGGER_PK:
					if (!RI_FKey_pk_upd_check_required(t, relinfo->relation, oldtup, newtup))
						continue;
					break;
				case RI_TRIGGER_FK:
					if (!RI_FKey_fk_upd_check_required(t, relinfo->relation, oldtup, newtup))
						continue;
					break;
				default:
					break;
			}
		}
		// The uniqueness recheck is queued just for the indexes that the caller lists, on inserts
		// as well as updates.
		if (t->function == fn_oid::unique_key_recheck && !list_member_oid(recheck_indexes, t->constraint_index))
			continue;

		AfterTriggerSharedInfo shared {};

		// These bits are the same for every row a trigger gets from one kind of event, which lets
		// the append find the same shared record again.
		shared.event = event | (row_trigger ? TRIGGER_EVENT_ROW : 0) |
			(t->deferrable ? AFTER_TRIGGER_DEFERRABLE : 0) | (t->initially_deferred ? AFTER_TRIGGER_INITDEFERRED : 0);
		shared.trigger = t->oid;
		shared.relation = RelationGetRelid(relinfo->relation);
		// Deferred events go to the query's list too. They are separated at the end of the query,
		// under the settings in force by then.
		afterTriggerAppendEvent(&afterTriggers->query_stack[afterTriggers->query_depth], &record, &shared);
	}
}

bool
AfterTriggerPendingOnRel(Oid relid)
{
	if (afterTriggers == nullptr)
		return false;

	bool		pending = false;
	auto		look = [&](AfterTriggerChunk *, AfterTriggerEventRecord *event) {
		// An event in progress counts as pending. One moved to the transaction's list is done in
		// its old place, but its copy is found there.
		if ((event->flags & AFTER_TRIGGER_DONE) == 0 && shared_of(event)->relation == relid)
			pending = true;
	};

	for_each_event(&afterTriggers->events, look);
	for (int depth = 0; depth <= afterTriggers->query_depth && !pending; depth++)
		for_each_event(&afterTriggers->query_stack[depth], look);
	return pending;
}

/* ---------------- SET CONSTRAINTS ---------------- */

void
AfterTriggerSetState(SetConstraintsModeStmt *stmt)
{
	if (afterTriggers == nullptr)
		return;

	AfterTriggerXactState *state = afterTriggers;
	const int	my_level = GetCurrentTransactionNestLevel();

	// Must come before any change below. Only the first SET CONSTRAINTS at a level makes the copy,
	// so a rollback returns to the settings from before it.
	if (my_level > 1 && my_level < state->maxtransdepth && state->saved_modes[my_level] == nullptr)
		state->saved_modes[my_level] = copy_mode_set(state->modes);

	if (stmt->constraints == NIL)
	{
		// Emptying the entries makes ALL override earlier settings for single constraints. Entries
		// added later override ALL in turn.
		state->modes->count = 0;
		state->modes->all_set = true;
		state->modes->all_deferred = stmt->deferred;
	}
	else
	{
		List	   *conoids = NIL;
		Relation	conrel = heap_open(relation_oid::vq_constraint, AccessShareLock);
		ListElement *cell;

		foreach(cell, stmt->constraints)
		{
			const auto *constraint = static_cast<const RangeVar *>(lfirst(cell));

			if (constraint->dbname != nullptr && strcmp(constraint->dbname, get_database_name(MyDatabaseId)) != 0)
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("cross-database references are not implemented: \"%s.%s.%s\"",
									   constraint->dbname, constraint->schemaname, constraint->relname)));

			List	   *namespaces = constraint->schemaname != nullptr
				? lappend_oid(NIL, LookupExplicitNamespace(constraint->schemaname, false))
				: fetch_search_path(true);
			bool		found = false;
			ListElement *ns;

			foreach(ns, namespaces)
			{
				ScanKeyData keys[2];
				SysScanDescriptor scan = vq_constraint_name_scan(conrel, constraint->relname, lfirst_oid(ns), keys);
				HeapTuple	tuple;

				while ((tuple = systable_getnext(scan)) != nullptr)
				{
					const auto *con = vq_row_fixed_part<FormData_vq_constraint>(tuple);

					// The scan goes on after a match, because one schema can hold several
					// constraints of the same name on different tables, and all of them are meant.
					found = true;
					// Asking for IMMEDIATE on a constraint that is not deferrable is accepted and
					// changes nothing. Only DEFERRED is an error.
					if (con->condeferrable)
						conoids = lappend_oid(conoids, HeapTupleGetOid(tuple));
					else if (stmt->deferred)
						ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
										errmsg("constraint \"%s\" is not deferrable", constraint->relname)));
				}
				systable_endscan(scan);
				// The first schema on the path that has the name wins, and later ones are not
				// searched.
				if (found)
					break;
			}
			list_free(namespaces);
			if (!found)
				ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
								errmsg("constraint \"%s\" does not exist", constraint->relname)));
		}
		relation_close(conrel, AccessShareLock);

		List	   *tgoids = NIL;
		Relation	tgrel = heap_open(relation_oid::vq_trigger, AccessShareLock);

		foreach(cell, conoids)
		{
			const Oid	conoid = lfirst_oid(cell);
			ScanKeyData key;

			ScanKeyInit(&key, Anum_vq_trigger_tgconstraint, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(conoid));

			// No index is given, so this reads through the whole trigger catalog once per
			// constraint.
			SysScanDescriptor scan = systable_beginscan(tgrel, InvalidOid, false, SnapshotNow, 1, &key);
			HeapTuple	tuple;
			bool		any = false;

			while ((tuple = systable_getnext(scan)) != nullptr)
			{
				// Noted before the deferrable test, so the error below is for constraints with no
				// trigger at all and not for those whose triggers cannot be deferred.
				any = true;
				if (vq_row_fixed_part<FormData_vq_trigger>(tuple)->tgdeferrable)
					tgoids = lappend_oid(tgoids, HeapTupleGetOid(tuple));
			}
			systable_endscan(scan);
			if (!any)
				elog(ERROR, "no triggers found for constraint with OID %u", conoid);
		}
		relation_close(tgrel, AccessShareLock);

		foreach(cell, tgoids)
		{
			const Oid	tgoid = lfirst_oid(cell);
			bool		present = false;

			// An existing entry is changed in place, which keeps one entry per trigger. The lookup
			// stops at the first match and would miss a later duplicate.
			for (int i = 0; i < state->modes->count; i++)
			{
				if (state->modes->entries[i].trigger == tgoid)
				{
					state->modes->entries[i].deferred = stmt->deferred;
					present = true;
					break;
				}
			}
			if (!present)
				state->modes = mode_set_add(state->modes, tgoid, stmt->deferred);
		}
	}

	// Runs after the new settings are in place, so the claim sees the named constraints as
	// immediate and leaves others that are still deferred. Inside a subtransaction the chunks are
	// not emptied, because a rollback must be able to make these events wait again.
	if (!stmt->deferred)
		fire_transaction_list(true, !IsSubTransaction());
}
