/*
 * inval.h
 *	  Cache invalidation: reading the shared invalidation messages into this
 *	  process's caches.
 */
#ifndef VQ_UTILS_INVAL_H
#define VQ_UTILS_INVAL_H

#include "c.h"

/* Reads every pending shared invalidation message and applies it to the caches. */
extern void AcceptInvalidationMessages(void);

struct RelFileNodeWithBackend;

/*
 * Tells every process to close its storage handles of one relation file
 * (before the file is truncated or removed); this process closes its own
 * when it next reads the queue.  Without shared memory nothing is sent.
 */
extern void CacheInvalidateSmgr(RelFileNodeWithBackend rnode);

#endif /* VQ_UTILS_INVAL_H */
