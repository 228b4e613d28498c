/*
 * hash_parallel.h
 *	  Routines of other areas that the hash index calls and that are
 *	  written at the same time elsewhere: the sort of index tuples by
 *	  target bucket, the planner's size estimate of a table and the vacuum
 *	  delay point.  Replaced at merge by their own headers.
 */
#ifndef VQ_HASH_PARALLEL_H
#define VQ_HASH_PARALLEL_H

#include "access/hash.h"

extern TupleSorter *tuplesort_begin_index_hash(Relation heapRel, Relation indexRel, uint32 hash_mask,
											   int workMem, bool randomAccess);
extern void tuplesort_putindextuple(TupleSorter *state, IndexTuple tuple);
extern void tuplesort_performsort(TupleSorter *state);
extern IndexTuple tuplesort_getindextuple(TupleSorter *state, bool forward, bool *should_free);
extern void tuplesort_end(TupleSorter *state);
extern void estimate_rel_size(Relation rel, int32 *attr_widths, BlockNumber *pages, double *tuples,
							  double *allvisfrac);
extern void vacuum_delay_point(void);

#endif							/* VQ_HASH_PARALLEL_H */
