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

#endif /* VQ_UTILS_INVAL_H */
