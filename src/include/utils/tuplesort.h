/*
 * tuplesort.h
 *	  The general sort: rows (as minimal tuples), heap tuples in the order
 *	  of a B-tree index (clustering), index tuples for B-tree
 *	  and hash index builds, or single values, sorted within a memory
 *	  budget in kB; in memory while the items fit, through a heap of the
 *	  best N under a bound, and on logical tapes (runs and a polyphase
 *	  merge) beyond the budget.
 *
 * Calling order: begin, optionally tuplesort_set_bound, puts,
 * tuplesort_performsort, gets, tuplesort_end.  Backward gets, rescan, mark
 * and restore need a sort begun with random access.
 */
#ifndef VQ_UTILS_TUPLESORT_H
#define VQ_UTILS_TUPLESORT_H

#include "access/itup.h"
#include "access/skey.h"
#include "utils/rel.h"

struct TupleTableSlot;

/* One sort, from its begin routine to tuplesort_end. */
struct TupleSorter;

/*
 * Rows of tupDesc by nkeys columns: per key its column, ordering
 * operator, collation and nulls placement.
 */
extern TupleSorter *tuplesort_begin_heap(TupleDesc tupDesc, int nkeys, const AttrNumber *attNums,
										 const Oid *sortOperators, const Oid *sortCollations,
										 const bool *nullsFirstFlags, int workMem, bool randomAccess);
/* Heap tuples of tupDesc in the key order of the B-tree index indexRel (plain or expression columns). */
extern TupleSorter *tuplesort_begin_cluster(TupleDesc tupDesc, Relation indexRel, int workMem, bool randomAccess);
/*
 * Index tuples of indexRel in its key order (column options and
 * collations honoured), equal keys by heap locator.  With enforceUnique two
 * tuples with equal keys and no null key column end the sort with
 * ERROR 23505 "could not create unique index ...".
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

/* Keeps only the first bound items (ignored above 1,073,741,823); before the first put. */
extern void tuplesort_set_bound(TupleSorter *state, int64 bound);

/* Adds a copy of the slot's row. */
extern void tuplesort_puttupleslot(TupleSorter *state, TupleTableSlot *slot);
/* Adds a copy of tuple. */
extern void tuplesort_putheaptuple(TupleSorter *state, HeapTuple tuple);
extern void tuplesort_putindextuple(TupleSorter *state, IndexTuple tuple);
/* Adds a value (a copy of a by-reference one). */
extern void tuplesort_putdatum(TupleSorter *state, Datum val, bool isNull);

/* Ends the input phase and sorts; the uniqueness check of a B-tree build happens while sorting. */
extern void tuplesort_performsort(TupleSorter *state);

/*
 * The next item in the direction asked (backward only for random access).
 * The row goes into slot (empty at the end, and false); the slot frees it
 * when the sort handed it over.
 */
extern bool tuplesort_gettupleslot(TupleSorter *state, bool forward, TupleTableSlot *slot);
/* Null past the end; *shouldFree tells whether the caller must free the tuple. */
extern HeapTuple tuplesort_getheaptuple(TupleSorter *state, bool forward, bool *shouldFree);
extern IndexTuple tuplesort_getindextuple(TupleSorter *state, bool forward, bool *shouldFree);
/* False past the end.  A by-reference value is the caller's to free. */
extern bool tuplesort_getdatum(TupleSorter *state, bool forward, Datum *val, bool *isNull);

/* Random-access sorts: back to the start, remember the position, return to it. */
extern void tuplesort_rescan(TupleSorter *state);
extern void tuplesort_markpos(TupleSorter *state);
extern void tuplesort_restorepos(TupleSorter *state);

/*
 * After performsort: "quicksort", "top-N heapsort", "external sort",
 * "external merge" (or "still in progress"), the space type "Memory" or
 * "Disk", and the space used in kB.
 */
extern void tuplesort_get_stats(TupleSorter *state, const char **sortMethod, const char **spaceType,
								long *spaceUsed);

/* Frees the sort, its tapes and everything it holds. */
extern void tuplesort_end(TupleSorter *state);

/* Number of sorted runs a merge reads at once within allowedMem bytes (at least 6). */
extern int	tuplesort_merge_order(int64 allowedMem);

#endif							/* VQ_UTILS_TUPLESORT_H */
