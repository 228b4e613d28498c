/*
 * tuplestore.cpp
 *	  Tuple stores: rows kept in the order they were added, in memory while
 *	  the budget lasts, then in a temporary file.
 *
 * In memory the store is an array of minimal tuples.  Each row and the
 * array are charged by the space the allocator really gives them; when the
 * budget is spent (or the array cannot grow) every row still held goes to a
 * temporary file in order, and later rows are appended there.  A store
 * never goes back to memory except by being cleared.
 *
 * File format: per row a native 32-bit length word L counting itself and
 * the body, the body (the minimal tuple from its infomask2 field on, so
 * L = tuple length - 6), and, when some pointer could read backward at the
 * time of the spill, a trailing copy of L.  The end of the file is the end
 * of the data.
 *
 * Read pointers: each has its capabilities, an end-reached flag and its
 * place, the index of its next row in memory or the (segment, offset) of
 * its next row in the file.  While the store reads the file the active
 * pointer's place is the file's own position and its record is stale; the
 * write position is remembered instead, and put back when rows are
 * appended.  A pointer that reached the end while another pointer was
 * active is reopened at each new row, so a waiting reader sees the rows
 * appended meanwhile.
 *
 * Trimming keeps the row just before the oldest one any pointer still
 * needs: the row a reader got last may still be referenced, uncopied, from
 * a slot.
 */
#include "vortaq.h"

#include <climits>

#include "commands/tablespace.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "storage/buffile.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/tuplestore.h"

namespace
{

enum class StoreStatus
{
	in_memory,					/* rows in the array */
	writing_file,				/* the file is positioned at its end */
	reading_file,				/* the file is positioned at the active pointer's place */
};

struct StoreReadPointer
{
	int			flags;			/* XFLAG_REWIND, XFLAG_BACKWARD, XFLAG_MARK */
	bool		at_end;
	int			next_row;		/* in memory: index of the next row */
	int			segment;		/* on file: the next row's segment ... */
	off_t		offset;			/* ... and offset */
};

/* The offset of the body a row's file form starts with (its infomask2 field). */
constexpr uint32 kBodyOffset = offsetof(MinimalTupleData, t_infomask2);
/* L = tuple length - 6: the length word counts itself but not the 10 bytes before the body. */
constexpr uint32 kLengthWordSize = sizeof(uint32);

constexpr int kInitialRowArraySize = 2048;
constexpr int kInitialReadPointers = 8;

}								/* namespace */

struct TupleStoreHandle
{
	StoreStatus status;
	int			eflags;			/* union of the read pointers' capabilities */
	bool		backward;		/* the file carries trailing length words */
	bool		inter_xact;		/* keep the file open across transactions */
	bool		truncated;		/* rows have been trimmed */
	int64		available;		/* bytes left of the budget; over budget below 0 */
	int64		allowed;
	BufFile    *file;			/* null while in memory */
	MemoryContext context;		/* the rows live here */
	ResourceOwner owner;		/* the temporary file is created under it */

	/* The three row operations: copy a caller's row in, write one out, read one back. */
	void	   *(*copy_row) (TupleStoreHandle *state, void *row);
	void		(*write_row) (TupleStoreHandle *state, void *row);
	void	   *(*read_row) (TupleStoreHandle *state, uint32 len);

	void	  **rows;			/* minimal tuples; trimmed leading entries are null */
	int			rows_deleted;	/* leading entries trimmed */
	int			row_count;		/* entries, trimmed ones included */
	int			row_array_size;
	bool		grow_rows;

	StoreReadPointer *read_pointers;
	int			active_pointer;
	int			pointer_count;
	int			pointer_array_size;

	int			write_segment;		/* the write position while reading the file */
	off_t		write_offset;
};

static void
use_memory(TupleStoreHandle *state, Size amount)
{
	state->available -= static_cast<int64>(amount);
}

static void
free_memory(TupleStoreHandle *state, Size amount)
{
	state->available += static_cast<int64>(amount);
}

static bool
lacks_memory(const TupleStoreHandle *state)
{
	return state->available < 0;
}

/* ---- the row operations of minimal tuples ---- */

/* The caller's row, already a minimal tuple in the store's context, is charged. */
static void *
copy_minimal_row(TupleStoreHandle *state, void *row)
{
	use_memory(state, GetMemoryChunkSpace(row));
	return row;
}

static void
write_minimal_row(TupleStoreHandle *state, void *row)
{
	MinimalTuple tuple = static_cast<MinimalTuple>(row);
	const uint32 body_len = tuple->t_len - kBodyOffset;
	uint32		len = body_len + kLengthWordSize;

	if (BufFileWrite(state->file, &len, sizeof(len)) != sizeof(len) ||
		BufFileWrite(state->file, reinterpret_cast<char *>(tuple) + kBodyOffset, body_len) != body_len)
		elog(ERROR, "write failed");
	if (state->backward && BufFileWrite(state->file, &len, sizeof(len)) != sizeof(len))
		elog(ERROR, "write failed");

	free_memory(state, GetMemoryChunkSpace(tuple));
	heap_free_minimal_tuple(tuple);
}

static void *
read_minimal_row(TupleStoreHandle *state, uint32 len)
{
	const uint32 body_len = len - kLengthWordSize;
	const uint32 tuple_len = body_len + kBodyOffset;
	MinimalTuple tuple = static_cast<MinimalTuple>(palloc(tuple_len));

	use_memory(state, GetMemoryChunkSpace(tuple));
	tuple->t_len = tuple_len;
	if (BufFileRead(state->file, reinterpret_cast<char *>(tuple) + kBodyOffset, body_len) != body_len)
		elog(ERROR, "unexpected end of data");
	if (state->backward)
	{
		uint32		trailing;

		if (BufFileRead(state->file, &trailing, sizeof(trailing)) != sizeof(trailing))
			elog(ERROR, "unexpected end of data");
	}
	return tuple;
}

/* ---- creation and capabilities ---- */

TupleStoreHandle *
tuplestore_begin_heap(bool randomAccess, bool interXact, int maxKBytes)
{
	TupleStoreHandle *state = palloc0_object<TupleStoreHandle>();
	const int	eflags = randomAccess ? (XFLAG_REWIND | XFLAG_BACKWARD) : XFLAG_REWIND;

	state->status = StoreStatus::in_memory;
	state->eflags = eflags;
	state->inter_xact = interXact;
	state->allowed = static_cast<int64>(maxKBytes) * 1024;
	state->available = state->allowed;
	state->context = CurrentMemoryContext;
	state->owner = CurrentResourceOwner;
	state->copy_row = copy_minimal_row;
	state->write_row = write_minimal_row;
	state->read_row = read_minimal_row;

	state->row_array_size = kInitialRowArraySize;
	state->grow_rows = true;
	state->rows = palloc_array<void *>(kInitialRowArraySize);
	use_memory(state, GetMemoryChunkSpace(state->rows));

	state->pointer_array_size = kInitialReadPointers;
	state->read_pointers = palloc0_array<StoreReadPointer>(kInitialReadPointers);
	state->pointer_count = 1;
	state->read_pointers[0].flags = eflags;
	return state;
}

static void
recompute_eflags(TupleStoreHandle *state)
{
	int			eflags = 0;

	for (int i = 0; i < state->pointer_count; i++)
		eflags |= state->read_pointers[i].flags;
	state->eflags = eflags;
}

void
tuplestore_set_eflags(TupleStoreHandle *state, int eflags)
{
	if (state->status != StoreStatus::in_memory || state->row_count != 0)
		elog(ERROR, "too late to call tuplestore_set_eflags");
	state->read_pointers[0].flags = eflags;
	recompute_eflags(state);
}

/* The active pointer's place in the file, which only the file knows while reading. */
static void
save_active_position(TupleStoreHandle *state)
{
	StoreReadPointer *pointer = &state->read_pointers[state->active_pointer];

	if (!pointer->at_end)
		BufFileTell(state->file, &pointer->segment, &pointer->offset);
}

int
tuplestore_alloc_read_pointer(TupleStoreHandle *state, int eflags)
{
	/* Rows already kept were kept for the capabilities asked for so far. */
	if ((state->row_count > 0 || state->status != StoreStatus::in_memory) &&
		(eflags & ~state->eflags) != 0)
		elog(ERROR, "too late to require new tuplestore eflags");

	if (state->pointer_count >= state->pointer_array_size)
	{
		const int	newsize = state->pointer_array_size * 2;

		state->read_pointers = static_cast<StoreReadPointer *>(
			repalloc(state->read_pointers, sizeof(StoreReadPointer) * static_cast<size_t>(newsize)));
		state->pointer_array_size = newsize;
	}

	/* Pointer 0's record is stale while it reads the file. */
	if (state->status == StoreStatus::reading_file && state->active_pointer == 0)
		save_active_position(state);

	StoreReadPointer *pointer = &state->read_pointers[state->pointer_count];

	*pointer = state->read_pointers[0];
	pointer->flags = eflags;
	state->eflags |= eflags;
	return state->pointer_count++;
}

void
tuplestore_select_read_pointer(TupleStoreHandle *state, int ptr)
{
	Assert(ptr >= 0 && ptr < state->pointer_count);
	if (ptr == state->active_pointer)
		return;

	switch (state->status)
	{
		case StoreStatus::in_memory:
		case StoreStatus::writing_file:
			break;
		case StoreStatus::reading_file:
		{
			save_active_position(state);

			const StoreReadPointer *pointer = &state->read_pointers[ptr];
			const int	rc = pointer->at_end
				? BufFileSeek(state->file, state->write_segment, state->write_offset, SEEK_SET)
				: BufFileSeek(state->file, pointer->segment, pointer->offset, SEEK_SET);

			if (rc != 0)
				elog(ERROR, "tuplestore seek failed");
			break;
		}
		default:
			elog(ERROR, "invalid tuplestore state");
	}
	state->active_pointer = ptr;
}

void
tuplestore_copy_read_pointer(TupleStoreHandle *state, int srcptr, int destptr)
{
	Assert(srcptr >= 0 && srcptr < state->pointer_count);
	Assert(destptr >= 0 && destptr < state->pointer_count);
	if (srcptr == destptr)
		return;

	StoreReadPointer *source = &state->read_pointers[srcptr];
	StoreReadPointer *dest = &state->read_pointers[destptr];

	if (dest->flags != source->flags)
	{
		*dest = *source;
		recompute_eflags(state);
	}
	else
		*dest = *source;

	if (state->status != StoreStatus::reading_file)
		return;
	if (destptr == state->active_pointer)
	{
		const int	rc = dest->at_end
			? BufFileSeek(state->file, state->write_segment, state->write_offset, SEEK_SET)
			: BufFileSeek(state->file, dest->segment, dest->offset, SEEK_SET);

		if (rc != 0)
			elog(ERROR, "tuplestore seek failed");
	}
	else if (srcptr == state->active_pointer && !dest->at_end)
	{
		/* The source's record may be stale: its place is the file's. */
		BufFileTell(state->file, &dest->segment, &dest->offset);
	}
}

bool
tuplestore_in_memory(TupleStoreHandle *state)
{
	return state->status == StoreStatus::in_memory;
}

/* ---- appending ---- */

/*
 * Makes room in the row array when at most one entry is free: doubling
 * while less than half the budget is spent, then one last growth by the
 * ratio of the budget to what is used; never beyond one allocation.
 */
static bool
grow_row_array(TupleStoreHandle *state)
{
	if (!state->grow_rows)
		return false;

	const int	oldsize = state->row_array_size;
	const int64 used = state->allowed - state->available;
	int64		newsize;

	if (state->available < used)
	{
		const double grow_ratio = static_cast<double>(state->allowed) / static_cast<double>(used);
		const double wanted = static_cast<double>(oldsize) * grow_ratio;

		newsize = wanted < static_cast<double>(INT_MAX) ? static_cast<int64>(wanted) : INT_MAX;
		state->grow_rows = false;
	}
	else
		newsize = static_cast<int64>(oldsize) * 2;

	const int64 maxsize = static_cast<int64>(MaxAllocRequest / sizeof(void *));

	if (newsize >= maxsize)
	{
		newsize = maxsize;
		state->grow_rows = false;
	}
	if (newsize <= oldsize)
	{
		state->grow_rows = false;
		return false;
	}
	if (state->available < (newsize - oldsize) * static_cast<int64>(sizeof(void *)))
	{
		state->grow_rows = false;
		return false;
	}

	free_memory(state, GetMemoryChunkSpace(state->rows));
	state->rows = static_cast<void **>(repalloc(state->rows, static_cast<size_t>(newsize) * sizeof(void *)));
	state->row_array_size = static_cast<int>(newsize);
	use_memory(state, GetMemoryChunkSpace(state->rows));
	if (lacks_memory(state))
		elog(ERROR, "unexpected out-of-memory situation in tuplestore");
	return true;
}

/* Every pointer but the active one that waits at the end is reopened at the new row. */
static void
reopen_waiting_pointers_in_memory(TupleStoreHandle *state)
{
	for (int i = 0; i < state->pointer_count; i++)
	{
		StoreReadPointer *pointer = &state->read_pointers[i];

		if (i != state->active_pointer && pointer->at_end)
		{
			pointer->at_end = false;
			pointer->next_row = state->row_count;
		}
	}
}

static void
reopen_waiting_pointers_in_file(TupleStoreHandle *state, int file, off_t offset)
{
	for (int i = 0; i < state->pointer_count; i++)
	{
		StoreReadPointer *pointer = &state->read_pointers[i];

		if (i != state->active_pointer && pointer->at_end)
		{
			pointer->at_end = false;
			pointer->segment = file;
			pointer->offset = offset;
		}
	}
}

/* Every pointer not at the end whose next row is index takes the file's current position. */
static void
record_positions_of_row(TupleStoreHandle *state, int index)
{
	for (int j = 0; j < state->pointer_count; j++)
	{
		StoreReadPointer *pointer = &state->read_pointers[j];

		if (!pointer->at_end && pointer->next_row == index)
			BufFileTell(state->file, &pointer->segment, &pointer->offset);
	}
}

/* Moves every row still in the array to a new temporary file, in order. */
static void
spill_to_file(TupleStoreHandle *state)
{
	PrepareTempTablespaces();

	ResourceOwner saved_owner = CurrentResourceOwner;

	CurrentResourceOwner = state->owner;
	state->file = BufFileCreateTemp(state->inter_xact);
	CurrentResourceOwner = saved_owner;

	state->backward = (state->eflags & XFLAG_BACKWARD) != 0;
	state->status = StoreStatus::writing_file;

	for (int i = state->rows_deleted; i < state->row_count; i++)
	{
		record_positions_of_row(state, i);
		state->write_row(state, state->rows[i]);
	}
	record_positions_of_row(state, state->row_count);
	state->rows_deleted = 0;
	state->row_count = 0;
}

static void
puttuple_common(TupleStoreHandle *state, void *row)
{
	switch (state->status)
	{
		case StoreStatus::in_memory:
			reopen_waiting_pointers_in_memory(state);
			if (state->row_count >= state->row_array_size - 1)
				(void) grow_row_array(state);
			state->rows[state->row_count++] = row;
			if (state->row_count < state->row_array_size && !lacks_memory(state))
				return;
			spill_to_file(state);
			break;

		case StoreStatus::writing_file:
		{
			int			file;
			off_t		offset;

			BufFileTell(state->file, &file, &offset);
			reopen_waiting_pointers_in_file(state, file, offset);
			state->write_row(state, row);
			break;
		}

		case StoreStatus::reading_file:
			save_active_position(state);
			if (BufFileSeek(state->file, state->write_segment, state->write_offset, SEEK_SET) != 0)
				elog(ERROR, "tuplestore seek to EOF failed");
			state->status = StoreStatus::writing_file;
			reopen_waiting_pointers_in_file(state, state->write_segment, state->write_offset);
			state->write_row(state, row);
			break;

		default:
			elog(ERROR, "invalid tuplestore state");
	}
}

/* The store's context holds the copy; the caller's context is put back. */
static void
put_minimal_tuple(TupleStoreHandle *state, MinimalTuple (*make) (void *), void *arg)
{
	MemoryContext oldcontext = SwitchToMemoryContext(state->context);
	void	   *row = state->copy_row(state, make(arg));

	puttuple_common(state, row);
	SwitchToMemoryContext(oldcontext);
}

void
tuplestore_puttupleslot(TupleStoreHandle *state, TupleTableSlot *slot)
{
	put_minimal_tuple(state, [](void *arg) {
		return ExecCopySlotMinimalTuple(static_cast<TupleTableSlot *>(arg));
	}, slot);
}

void
tuplestore_puttuple(TupleStoreHandle *state, HeapTuple tuple)
{
	put_minimal_tuple(state, [](void *arg) {
		return minimal_tuple_from_heap_tuple(static_cast<HeapTuple>(arg));
	}, tuple);
}

void
tuplestore_putvalues(TupleStoreHandle *state, TupleDesc tdesc, const Datum *values,
					 const bool *isnull)
{
	struct Row
	{
		TupleDesc	tdesc;
		const Datum *values;
		const bool *isnull;
	}			row = {tdesc, values, isnull};

	put_minimal_tuple(state, [](void *arg) {
		const Row  *r = static_cast<const Row *>(arg);

		return heap_form_minimal_tuple(r->tdesc, r->values, r->isnull);
	}, &row);
}

/* ---- reading ---- */

static MinimalTuple
gettuple_in_memory(TupleStoreHandle *state, StoreReadPointer *pointer, bool forward)
{
	if (forward)
	{
		if (pointer->at_end)
			return nullptr;
		if (pointer->next_row < state->row_count)
			return static_cast<MinimalTuple>(state->rows[pointer->next_row++]);
		pointer->at_end = true;
		return nullptr;
	}

	Assert(pointer->flags & XFLAG_BACKWARD);
	if (pointer->at_end)
	{
		/* From the end the last row comes first. */
		pointer->at_end = false;
		pointer->next_row = state->row_count;
	}
	else
	{
		if (pointer->next_row <= state->rows_deleted)
			return nullptr;
		/* Step back over the row returned last. */
		pointer->next_row--;
	}
	if (pointer->next_row <= state->rows_deleted)
		return nullptr;
	return static_cast<MinimalTuple>(state->rows[pointer->next_row - 1]);
}

/*
 * The length word of the next row forward: 0 at the end of the file (or a
 * zero word); a partial word is a damaged file.
 */
static uint32
read_length_word(TupleStoreHandle *state)
{
	uint32		len = 0;
	const size_t nbytes = BufFileRead(state->file, &len, sizeof(len));

	if (nbytes == 0)
		return 0;
	if (nbytes != sizeof(len))
		elog(ERROR, "unexpected end of tape");
	return len;
}

static uint32
read_length_word_backward(TupleStoreHandle *state)
{
	uint32		len;

	if (BufFileRead(state->file, &len, sizeof(len)) != sizeof(len))
		elog(ERROR, "unexpected end of data");
	return len;
}

static MinimalTuple
gettuple_from_file(TupleStoreHandle *state, StoreReadPointer *pointer, bool forward)
{
	if (forward)
	{
		if (pointer->at_end)
			return nullptr;

		const uint32 len = read_length_word(state);

		if (len == 0)
		{
			pointer->at_end = true;
			return nullptr;
		}
		return static_cast<MinimalTuple>(state->read_row(state, len));
	}

	/*
	 * Backward the file is just past the row returned last (at the end: past
	 * the last row, which comes first).  Each row ends in its length word.
	 */
	Assert(state->backward);
	if (BufFileSeek(state->file, 0, -static_cast<off_t>(sizeof(uint32)), SEEK_CUR) != 0)
	{
		/* At the start of the file: nothing before. */
		pointer->at_end = false;
		return nullptr;
	}

	uint32		len = read_length_word_backward(state);

	if (pointer->at_end)
		pointer->at_end = false;
	else
	{
		/* Back over the row returned last to the trailing word of the one before. */
		if (BufFileSeek(state->file, 0, -static_cast<off_t>(len + 2 * sizeof(uint32)), SEEK_CUR) != 0)
		{
			/*
			 * The row returned last is the first one: stand before it, so that
			 * it is read next going forward.
			 */
			if (BufFileSeek(state->file, 0, -static_cast<off_t>(len + sizeof(uint32)), SEEK_CUR) != 0)
				elog(ERROR, "bogus tuple length in backward scan");
			return nullptr;
		}
		len = read_length_word_backward(state);
	}

	/* Back to the body of the row, which is read forward as usual. */
	if (BufFileSeek(state->file, 0, -static_cast<off_t>(len), SEEK_CUR) != 0)
		elog(ERROR, "bogus tuple length in backward scan");
	return static_cast<MinimalTuple>(state->read_row(state, len));
}

/*
 * The next row of the active pointer, or null.  should_free tells whether
 * the row belongs to the caller (it came from the file).
 */
static MinimalTuple
tuplestore_gettuple(TupleStoreHandle *state, bool forward, bool *should_free)
{
	StoreReadPointer *pointer = &state->read_pointers[state->active_pointer];

	Assert(forward || (pointer->flags & XFLAG_BACKWARD));
	switch (state->status)
	{
		case StoreStatus::in_memory:
			*should_free = false;
			return gettuple_in_memory(state, pointer, forward);

		case StoreStatus::writing_file:
			/* A forward reader at the end waits where it is. */
			if (pointer->at_end && forward)
				return nullptr;
			BufFileTell(state->file, &state->write_segment, &state->write_offset);
			if (!pointer->at_end &&
				BufFileSeek(state->file, pointer->segment, pointer->offset, SEEK_SET) != 0)
				elog(ERROR, "tuplestore seek failed");
			state->status = StoreStatus::reading_file;
			*should_free = true;
			return gettuple_from_file(state, pointer, forward);

		case StoreStatus::reading_file:
			*should_free = true;
			return gettuple_from_file(state, pointer, forward);

		default:
			elog(ERROR, "invalid tuplestore state");
			__builtin_unreachable();
	}
}

bool
tuplestore_gettupleslot(TupleStoreHandle *state, bool forward, bool copy, TupleTableSlot *slot)
{
	bool		should_free = false;
	MinimalTuple tuple = tuplestore_gettuple(state, forward, &should_free);

	if (tuple == nullptr)
	{
		ExecClearTuple(slot);
		return false;
	}
	if (copy && !should_free)
	{
		tuple = heap_copy_minimal_tuple(tuple);
		should_free = true;
	}
	ExecStoreMinimalTuple(tuple, slot, should_free);
	return true;
}

bool
tuplestore_advance(TupleStoreHandle *state, bool forward)
{
	bool		should_free = false;
	MinimalTuple tuple = tuplestore_gettuple(state, forward, &should_free);

	if (tuple == nullptr)
		return false;
	if (should_free)
		heap_free_minimal_tuple(tuple);
	return true;
}

bool
tuplestore_ateof(TupleStoreHandle *state)
{
	return state->read_pointers[state->active_pointer].at_end;
}

void
tuplestore_rescan(TupleStoreHandle *state)
{
	StoreReadPointer *pointer = &state->read_pointers[state->active_pointer];

	Assert(pointer->flags & XFLAG_REWIND);
	pointer->at_end = false;
	switch (state->status)
	{
		case StoreStatus::in_memory:
			pointer->next_row = 0;
			break;
		case StoreStatus::writing_file:
			pointer->segment = 0;
			pointer->offset = 0;
			break;
		case StoreStatus::reading_file:
			if (BufFileSeek(state->file, 0, 0, SEEK_SET) != 0)
				elog(ERROR, "tuplestore seek to start failed");
			break;
		default:
			elog(ERROR, "invalid tuplestore state");
	}
}

/* ---- trimming, clearing, ending ---- */

void
tuplestore_trim(TupleStoreHandle *state)
{
	/* A pointer that may rewind needs every row; a file is never trimmed. */
	if ((state->eflags & XFLAG_REWIND) || state->status != StoreStatus::in_memory)
		return;

	int			oldest = state->row_count;

	for (int i = 0; i < state->pointer_count; i++)
	{
		const StoreReadPointer *pointer = &state->read_pointers[i];

		if (!pointer->at_end && pointer->next_row < oldest)
			oldest = pointer->next_row;
	}

	/* The row just before the oldest needed one stays: a reader may still hold it. */
	const int	nremove = oldest - 1;

	if (nremove <= 0)
		return;

	for (int i = state->rows_deleted; i < nremove; i++)
	{
		free_memory(state, GetMemoryChunkSpace(state->rows[i]));
		heap_free_minimal_tuple(static_cast<MinimalTuple>(state->rows[i]));
		state->rows[i] = nullptr;
	}
	state->rows_deleted = nremove;
	state->truncated = true;

	/* Compact only when at least an eighth of the array is dead. */
	if (nremove < state->row_count / 8)
		return;

	const int	remaining = state->row_count - nremove;

	if (remaining == 1)
		state->rows[0] = state->rows[nremove];
	else
		memmove(state->rows, state->rows + nremove, static_cast<size_t>(remaining) * sizeof(void *));
	state->rows_deleted = 0;
	state->row_count = remaining;

	for (int i = 0; i < state->pointer_count; i++)
	{
		StoreReadPointer *pointer = &state->read_pointers[i];

		if (!pointer->at_end)
			pointer->next_row -= nremove;
	}
}

static void
free_rows(TupleStoreHandle *state)
{
	for (int i = state->rows_deleted; i < state->row_count; i++)
	{
		free_memory(state, GetMemoryChunkSpace(state->rows[i]));
		heap_free_minimal_tuple(static_cast<MinimalTuple>(state->rows[i]));
	}
}

void
tuplestore_clear(TupleStoreHandle *state)
{
	if (state->file != nullptr)
		BufFileClose(state->file);
	state->file = nullptr;
	free_rows(state);
	state->status = StoreStatus::in_memory;
	state->truncated = false;
	state->rows_deleted = 0;
	state->row_count = 0;
	for (int i = 0; i < state->pointer_count; i++)
	{
		state->read_pointers[i].at_end = false;
		state->read_pointers[i].next_row = 0;
	}
}

void
tuplestore_end(TupleStoreHandle *state)
{
	if (state->file != nullptr)
		BufFileClose(state->file);
	free_rows(state);
	pfree(state->rows);
	pfree(state->read_pointers);
	pfree(state);
}
