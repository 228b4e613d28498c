/*
 * inval.h
 *	  Cache invalidation: reading the shared invalidation messages into this
 *	  process's caches.
 */
#ifndef VQ_UTILS_INVAL_H
#define VQ_UTILS_INVAL_H

#include "c.h"

#include "storage/itemptr.h"

/* Reads every pending shared invalidation message and applies it to the caches. */
extern void AcceptInvalidationMessages(void);

struct RelFileNodeWithBackend;
struct RelationData;
struct HeapTupleData;

/*
 * Queues the cache invalidations that inserting, updating (both versions in
 * one call) or deleting one catalog row implies; nothing for other relations.
 */
extern void CacheInvalidateHeapTuple(RelationData *relation, HeapTupleData *tuple, HeapTupleData *newtuple);
/* What CacheInvalidateHeapTuple was asked for, in order (the process's calls, for tests). */
/* stand-in [cache-invalidate-heap-tuple] until the catalog caches */
struct HeapTupleInvalidation
{
	Oid			relid;
	ItemPointerData tid;
	ItemPointerData newtid;		/* invalid when no new version was given */
};
extern int	heap_tuple_invalidation_count;
extern HeapTupleInvalidation heap_tuple_invalidations[64];	/* the first 64 */

/*
 * Tells every process to rebuild its relation-cache entry of the relation
 * (an index method sends it after changing what entries cache, such as the
 * B-tree's metapage copy).  The relation cache is not built yet, so the
 * calls are recorded (the relation ids, the latest 64 at their count
 * modulo 64).
 */
/* stand-in [cache-invalidate-relcache] until the catalog caches */
extern void CacheInvalidateRelcache(RelationData *relation);
extern int	relcache_invalidation_count;
extern Oid	relcache_invalidations[64];

/*
 * Tells every process to close its storage handles of one relation file
 * (before the file is truncated or removed); this process closes its own
 * when it next reads the queue.  Without shared memory nothing is sent.
 */
extern void CacheInvalidateSmgr(RelFileNodeWithBackend rnode);

#endif /* VQ_UTILS_INVAL_H */
