/*
 * execTuples.cpp
 *	  Stand-alone tuple slots: making and dropping them, setting their row
 *	  type, and storing and clearing rows.
 *
 * A slot holds a physical tuple, a minimal tuple (read through min_header,
 * whose header pointer lies 8 bytes before it), a virtual row of values and
 * nulls, or nothing.  Clearing releases what the slot owns and keeps the
 * descriptor and the arrays; extracted columns (valid_count) are forgotten
 * whenever the row changes.  A physical tuple that lies in a shared or local
 * buffer is kept valid by a pin of the slot's own on that buffer, taken when
 * the tuple is stored and given back when the slot lets go of the page.
 */
#include "vortaq.h"

#include "executor/executor.h"
#include "storage/bufmgr.h"
#include "utils/memutils.h"

/* stand-in [tuple-slots] until the executor */
TupleTableSlot *
MakeSingleTupleTableSlot(TupleDesc tupdesc)
{
	TupleTableSlot *slot = palloc0_object<TupleTableSlot>();

	slot->type = T_TupleTableSlot;
	slot->is_empty = true;
	slot->memory = CurrentMemoryContext;
	if (tupdesc)
		ExecSetSlotDescriptor(slot, tupdesc);
	return slot;
}

static void
release_contents(TupleTableSlot *slot)
{
	if (slot->should_free)
		heap_freetuple(slot->tuple);
	if (slot->should_free_min)
		heap_free_minimal_tuple(slot->min_tuple);
	slot->should_free = false;
	slot->should_free_min = false;
}

/* Moves the slot's own pin to buffer (0: none); the caller's pins are untouched. */
static void
set_slot_buffer(TupleTableSlot *slot, Buffer buffer)
{
	if (slot->buffer == buffer)
		return;
	if (slot->buffer != InvalidBuffer)
		ReleaseBuffer(slot->buffer);
	slot->buffer = buffer;
	if (buffer != InvalidBuffer)
		IncrBufferRefCount(buffer);
}

static void
release_descriptor(TupleTableSlot *slot)
{
	if (slot->descriptor && slot->descriptor->tdrefcount >= 0)
		DecrTupleDescRefCount(slot->descriptor);
	slot->descriptor = nullptr;
	if (slot->values)
		pfree(slot->values);
	if (slot->nulls)
		pfree(slot->nulls);
	slot->values = nullptr;
	slot->nulls = nullptr;
}

void
ExecDropSingleTupleTableSlot(TupleTableSlot *slot)
{
	ExecClearTuple(slot);
	release_descriptor(slot);
	pfree(slot);
}

void
ExecSetSlotDescriptor(TupleTableSlot *slot, TupleDesc tupdesc)
{
	ExecClearTuple(slot);
	release_descriptor(slot);
	if (tupdesc->tdrefcount >= 0)
		IncrTupleDescRefCount(tupdesc);
	slot->descriptor = tupdesc;

	int			n = Max(tupdesc->natts, 1);

	slot->values = static_cast<Datum *>(MemoryContextAlloc(slot->memory, n * sizeof(Datum)));
	slot->nulls = static_cast<bool *>(MemoryContextAlloc(slot->memory, n * sizeof(bool)));
}

TupleTableSlot *
ExecStoreTuple(HeapTuple tuple, TupleTableSlot *slot, Buffer buffer, bool shouldFree)
{
	release_contents(slot);
	slot->is_empty = false;
	slot->should_free = shouldFree;
	slot->tuple = tuple;
	slot->min_tuple = nullptr;
	slot->valid_count = 0;
	set_slot_buffer(slot, buffer);
	return slot;
}

TupleTableSlot *
ExecStoreMinimalTuple(MinimalTuple mtup, TupleTableSlot *slot, bool shouldFree)
{
	release_contents(slot);
	set_slot_buffer(slot, InvalidBuffer);
	slot->is_empty = false;
	slot->should_free_min = shouldFree;
	slot->min_tuple = mtup;
	slot->min_header.t_len = mtup->t_len + MINIMAL_TUPLE_OFFSET;
	slot->min_header.t_data = reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(mtup) -
																  MINIMAL_TUPLE_OFFSET);
	slot->tuple = &slot->min_header;
	slot->valid_count = 0;
	return slot;
}

TupleTableSlot *
ExecStoreVirtualTuple(TupleTableSlot *slot)
{
	Assert(slot->is_empty);
	slot->is_empty = false;
	slot->valid_count = slot->descriptor->natts;
	return slot;
}

TupleTableSlot *
ExecClearTuple(TupleTableSlot *slot)
{
	release_contents(slot);
	slot->tuple = nullptr;
	slot->min_tuple = nullptr;
	set_slot_buffer(slot, InvalidBuffer);
	slot->is_empty = true;
	slot->valid_count = 0;
	return slot;
}
