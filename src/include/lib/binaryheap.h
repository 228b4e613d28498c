/*
 * binaryheap.h
 *	  A fixed-capacity priority queue of Datums ordered by a caller-supplied
 *	  comparator.
 *
 * The heap is one palloc chunk holding the record and its entry array,
 * stored as an implicit binary tree (the children of entry i are 2i + 1 and
 * 2i + 2).  Entry 0 is always one that the comparator ranks highest; a caller
 * that wants the smallest first inverts its comparator.
 *
 * Typical use has two phases: fill the heap with binaryheap_add_unordered,
 * call binaryheap_build once, then work with binaryheap_first,
 * binaryheap_replace_first, binaryheap_remove_first and binaryheap_add while
 * it stays ordered.  Nothing is allocated after binaryheap_allocate.
 */
#ifndef VQ_BINARYHEAP_H
#define VQ_BINARYHEAP_H

#include "c.h"

/* Positive when a ranks above b, 0 when they rank equal, negative below. */
typedef int (*binaryheap_comparator) (Datum a, Datum b, void *arg);

struct binaryheap
{
	int32		count;			/* entries present */
	int32		capacity;		/* fixed at allocation */
	bool		is_heap;		/* the heap property holds over all entries */
	binaryheap_comparator compare;
	void	   *compare_arg;	/* passed to compare as its third argument */
	Datum		nodes[];		/* really capacity of them */
};

extern binaryheap *binaryheap_allocate(int capacity, binaryheap_comparator compare,
									   void *arg);
extern void binaryheap_reset(binaryheap *heap);
extern void binaryheap_free(binaryheap *heap);
extern void binaryheap_add_unordered(binaryheap *heap, Datum d);
extern void binaryheap_build(binaryheap *heap);
extern void binaryheap_add(binaryheap *heap, Datum d);
extern Datum binaryheap_first(binaryheap *heap);
extern Datum binaryheap_remove_first(binaryheap *heap);
extern void binaryheap_replace_first(binaryheap *heap, Datum d);

#define binaryheap_empty(h) ((h)->count == 0)

#endif /* VQ_BINARYHEAP_H */
