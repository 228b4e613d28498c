/*
 * predicate.h
 *	  Predicate locks of serializable transactions.
 */
#ifndef VQ_STORAGE_PREDICATE_H
#define VQ_STORAGE_PREDICATE_H

#include "c.h"

#include "utils/snapshot.h"

/* Releases the predicate locks of the serializable transaction ending now. */
extern void ReleasePredicateLocks(bool isCommit);

/* The first snapshot of a serializable transaction, taken into snapshot. */
extern Snapshot GetSerializableTransactionSnapshot(Snapshot snapshot);
/* Registers an imported snapshot of a serializable transaction for conflict tracking. */
extern void SetSerializableTransactionSnapshot(Snapshot snapshot, TransactionId source_xid);

#endif /* VQ_STORAGE_PREDICATE_H */
