/*
 * tuplestore.h
 *	  Tuple stores: rows kept in memory and spilled to a temporary file.
 */
#ifndef VQ_UTILS_TUPLESTORE_H
#define VQ_UTILS_TUPLESTORE_H

#include "c.h"

struct Tuplestorestate;
struct HeapTupleData;
struct TupleTableSlot;

/*
 * A new store in the current memory context: random access when asked,
 * usable across transactions when interXact, in memory up to maxKBytes.
 */
extern Tuplestorestate *tuplestore_begin_heap(bool randomAccess, bool interXact, int maxKBytes);
/* Appends a copy of the row, made in the store's memory context. */
extern void tuplestore_puttuple(Tuplestorestate *state, HeapTupleData *tuple);
/*
 * The next row (forward) into the slot: false and an empty slot at the end.
 * With copy the slot gets a copy of its own.
 */
extern bool tuplestore_gettupleslot(Tuplestorestate *state, bool forward, bool copy,
									TupleTableSlot *slot);
/* Frees the store and removes its temporary file. */
extern void tuplestore_end(Tuplestorestate *state);

#endif /* VQ_UTILS_TUPLESTORE_H */
