/*
 * tuplestore.h
 *	  Tuple stores: a sequence of rows kept in the order they were added,
 *	  read by one or more read pointers while rows may still be appended.
 *
 * Rows live in memory as minimal tuples until the memory budget is spent;
 * then all of them go to a temporary file and new rows are appended there.
 * Each read pointer has its own capabilities (XFLAG_REWIND, XFLAG_BACKWARD,
 * XFLAG_MARK of executor/execstate.h); pointer 0 always exists.  A store whose
 * pointers never rewind can be trimmed from the front.  Rows read from
 * memory are borrowed from the store; rows read from the file belong to
 * the reader (a slot frees them).
 */
#ifndef VQ_UTILS_TUPLESTORE_H
#define VQ_UTILS_TUPLESTORE_H

#include "c.h"

#include "access/htup.h"
#include "access/tupdesc.h"

struct TupleStoreHandle;
struct TupleTableSlot;

/*
 * A new store in the current memory context, under the current resource
 * owner: pointer 0 may rewind, and also read backward with randomAccess;
 * usable across transactions when interXact; in memory up to maxKBytes.
 */
extern TupleStoreHandle *tuplestore_begin_heap(bool randomAccess, bool interXact, int maxKBytes);
/* Replaces pointer 0's capabilities; only while the store is empty and in memory. */
extern void tuplestore_set_eflags(TupleStoreHandle *state, int eflags);

/* Append one row as a minimal tuple made in the store's memory context. */
extern void tuplestore_puttupleslot(TupleStoreHandle *state, TupleTableSlot *slot);
extern void tuplestore_puttuple(TupleStoreHandle *state, HeapTuple tuple);
extern void tuplestore_putvalues(TupleStoreHandle *state, TupleDesc tdesc, const Datum *values,
								 const bool *isnull);

/* A new read pointer where pointer 0 is; its number. */
extern int	tuplestore_alloc_read_pointer(TupleStoreHandle *state, int eflags);
extern void tuplestore_select_read_pointer(TupleStoreHandle *state, int ptr);
extern void tuplestore_copy_read_pointer(TupleStoreHandle *state, int srcptr, int destptr);
/* Frees the rows no read pointer can reach any more. */
extern void tuplestore_trim(TupleStoreHandle *state);
extern bool tuplestore_in_memory(TupleStoreHandle *state);

/*
 * The next row (forward or backward) of the active pointer into the slot:
 * false and an empty slot at the end.  With copy the slot gets a copy of
 * its own even of a row the store keeps in memory.
 */
extern bool tuplestore_gettupleslot(TupleStoreHandle *state, bool forward, bool copy,
									TupleTableSlot *slot);
/* Skips one row; false at the end. */
extern bool tuplestore_advance(TupleStoreHandle *state, bool forward);
extern bool tuplestore_ateof(TupleStoreHandle *state);
/* The active pointer back to the first row. */
extern void tuplestore_rescan(TupleStoreHandle *state);

/* Drops every row and the file; all pointers back to the start. */
extern void tuplestore_clear(TupleStoreHandle *state);
/* Frees the store and removes its temporary file. */
extern void tuplestore_end(TupleStoreHandle *state);

#endif /* VQ_UTILS_TUPLESTORE_H */
