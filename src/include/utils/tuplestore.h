/*
 * tuplestore.h
 *	  Tuple stores: rows kept in memory and spilled to a temporary file.
 */
#ifndef VQ_UTILS_TUPLESTORE_H
#define VQ_UTILS_TUPLESTORE_H

#include "c.h"

struct Tuplestorestate;

/*
 * A new store in the current memory context: random access when asked,
 * usable across transactions when interXact, in memory up to maxKBytes.
 */
extern Tuplestorestate *tuplestore_begin_heap(bool randomAccess, bool interXact, int maxKBytes);
/* Frees the store and removes its temporary file. */
extern void tuplestore_end(Tuplestorestate *state);

#endif /* VQ_UTILS_TUPLESTORE_H */
