/*
 * tuplestore.cpp
 *	  Tuple stores.
 *
 * Only the in-memory form exists yet: rows are kept as heap-row copies in
 * the store's memory context and read forward once; nothing spills.
 */
#include "vortaq.h"

#include "access/htup.h"
#include "executor/executor.h"
#include "utils/palloc.h"
#include "utils/tuplestore.h"

struct Tuplestorestate
{
	bool		random_access;
	bool		inter_xact;
	int64		max_bytes;
	MemoryContext context;		/* where the rows live */
	HeapTuple  *rows;
	int			count;
	int			capacity;
	int			read_pos;		/* next row of the one read pointer */
};

/* stand-in [tuplestore-record] until the tuple store */
Tuplestorestate *
tuplestore_begin_heap(bool randomAccess, bool interXact, int maxKBytes)
{
	Tuplestorestate *state = palloc0_object<Tuplestorestate>();

	state->random_access = randomAccess;
	state->inter_xact = interXact;
	state->max_bytes = int64(maxKBytes) * 1024;
	state->context = CurrentMemoryContext;
	return state;
}

void
tuplestore_puttuple(Tuplestorestate *state, HeapTupleData *tuple)
{
	MemoryContext old = SwitchToMemoryContext(state->context);

	if (state->count == state->capacity)
	{
		state->capacity = state->capacity == 0 ? 16 : state->capacity * 2;
		state->rows = state->rows == nullptr
			? static_cast<HeapTuple *>(palloc(sizeof(HeapTuple) * static_cast<size_t>(state->capacity)))
			: static_cast<HeapTuple *>(repalloc(state->rows, sizeof(HeapTuple) * static_cast<size_t>(state->capacity)));
	}
	state->rows[state->count++] = heap_copytuple(tuple);
	SwitchToMemoryContext(old);
}

bool
tuplestore_gettupleslot(Tuplestorestate *state, bool forward, bool copy, TupleTableSlot *slot)
{
	if (!forward || state->read_pos >= state->count)
	{
		ExecClearTuple(slot);
		return false;
	}

	HeapTuple	row = state->rows[state->read_pos++];

	if (copy)
		ExecStoreTuple(heap_copytuple(row), slot, InvalidBuffer, true);
	else
		ExecStoreTuple(row, slot, InvalidBuffer, false);
	return true;
}

void
tuplestore_end(Tuplestorestate *state)
{
	for (int i = 0; i < state->count; i++)
		heap_freetuple(state->rows[i]);
	if (state->rows != nullptr)
		pfree(state->rows);
	pfree(state);
}
