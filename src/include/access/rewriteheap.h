/*
 * rewriteheap.h
 *	  Writing a table anew into a fresh relation file: live and recently
 *	  dead row versions copied in any order, pages filled in local memory
 *	  and appended to the file, old ids frozen, update chains rebuilt.
 */
#ifndef VQ_ACCESS_REWRITEHEAP_H
#define VQ_ACCESS_REWRITEHEAP_H

#include "c.h"

#include "access/htup.h"
#include "access/multixact.h"
#include "utils/rel.h"

struct RewriteStateData;
typedef RewriteStateData *RewriteState;

/*
 * Starts a rewrite into newHeap (locked by the caller, possibly not empty:
 * pages go after its blocks).  Versions whose xmin precedes oldestXmin have
 * no predecessor anyone can still need; freezeXid and freezeMulti are the
 * freezing cut-offs; with useWal every written page is logged whole.
 */
extern RewriteState begin_heap_rewrite(Relation newHeap, TransactionId oldestXmin, TransactionId freezeXid,
									   MultiXactId freezeMulti, bool useWal);

/*
 * Copies one version: newTuple is what to store (the data of oldTuple,
 * perhaps reformed), oldTuple the version as found in the old heap.  Its
 * locator receives the new one once the version is written.
 */
extern void rewrite_heap_tuple(RewriteState state, HeapTuple oldTuple, HeapTuple newTuple);

/*
 * Tells the rewrite that a version of the old heap is dead; true when a
 * predecessor waiting for it was dropped.
 */
extern bool rewrite_heap_dead_tuple(RewriteState state, HeapTuple oldTuple);

/* Writes what is left and makes the new heap durable (permanent ones); frees the state. */
extern void end_heap_rewrite(RewriteState state);

/* For tests: the entries of the unresolved table and the old-to-new map. */
extern int32 rewrite_unresolved_count(RewriteState state);
extern int32 rewrite_mapped_count(RewriteState state);

#endif							/* VQ_ACCESS_REWRITEHEAP_H */
