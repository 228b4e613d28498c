/*
 * tuplesort.h
 *	  Sorts of index tuples for index builds: in B-tree key order (with an
 *	  optional uniqueness check) or by masked hash code; sorts of values of
 *	  one type; and the merge order of external sorts, which the planner
 *	  costs sorts with.
 */
#ifndef VQ_UTILS_TUPLESORT_H
#define VQ_UTILS_TUPLESORT_H

#include "access/itup.h"
#include "utils/rel.h"

/* One sort, from its begin routine to tuplesort_end. */
struct TupleSorter;

/*
 * Index tuples of indexRel in its key order (column options and
 * collations honoured), equal keys by heap locator.  With enforceUnique two
 * tuples with equal keys and no null key column end the sort with
 * ERROR 23505 "could not create unique index ...".  workMem is the budget
 * in kB.
 */
extern TupleSorter *tuplesort_begin_index_btree(Relation heapRel, Relation indexRel, bool enforceUnique,
												int workMem, bool randomAccess);
/* Index tuples by (hash code AND hashMask) ascending, ties by heap locator (block, then offset). */
extern TupleSorter *tuplesort_begin_index_hash(Relation heapRel, Relation indexRel, uint32 hashMask,
											   int workMem, bool randomAccess);
/*
 * Values of datumType in the order of sortOperator (a B-tree ordering
 * operator; a descending one sorts backwards) under sortCollation, nulls
 * first or last as asked.
 */
extern TupleSorter *tuplesort_begin_datum(Oid datumType, Oid sortOperator, Oid sortCollation, bool nullsFirstFlag,
										  int workMem, bool randomAccess);
/* Adds a value (a copy of a by-reference one). */
extern void tuplesort_putdatum(TupleSorter *state, Datum val, bool isNull);
/*
 * The next value in the direction asked; false past the end.  A
 * by-reference value is a copy the caller owns.
 */
extern bool tuplesort_getdatum(TupleSorter *state, bool forward, Datum *val, bool *isNull);
/* Adds a copy of tuple. */
extern void tuplesort_putindextuple(TupleSorter *state, IndexTuple tuple);
/* Ends the input phase; the uniqueness check runs here. */
extern void tuplesort_performsort(TupleSorter *state);
/*
 * The next tuple in the direction asked (backward only for random access),
 * null past the end; *shouldFree tells whether the caller must free it.
 */
extern IndexTuple tuplesort_getindextuple(TupleSorter *state, bool forward, bool *shouldFree);
/* Frees the sort and everything it holds. */
extern void tuplesort_end(TupleSorter *state);

/* Number of sorted runs a merge reads at once within allowedMem bytes (at least 6). */
extern int	tuplesort_merge_order(int64 allowedMem);

#endif							/* VQ_UTILS_TUPLESORT_H */
