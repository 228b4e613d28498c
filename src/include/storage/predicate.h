/*
 * predicate.h
 *	  Predicate locks of serializable transactions.
 */
#ifndef VQ_STORAGE_PREDICATE_H
#define VQ_STORAGE_PREDICATE_H

#include "c.h"

/* Releases the predicate locks of the serializable transaction ending now. */
extern void ReleasePredicateLocks(bool isCommit);

#endif /* VQ_STORAGE_PREDICATE_H */
