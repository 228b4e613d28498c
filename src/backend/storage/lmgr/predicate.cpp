/*
 * predicate.cpp
 *	  Predicate locks of serializable transactions.
 */
#include "vortaq.h"

#include "storage/predicate.h"
#include "storage/procarray.h"

/* No serializable transaction takes predicate locks yet. */
void
ReleasePredicateLocks(bool isCommit)
{
	(void) isCommit;
}

/* Serializable transactions take a plain snapshot until conflicts are tracked. */
Snapshot
GetSerializableTransactionSnapshot(Snapshot snapshot)
{
	return GetSnapshotData(snapshot);
}

/* Nothing tracks an imported snapshot's conflicts yet. */
void
SetSerializableTransactionSnapshot(Snapshot snapshot, TransactionId source_xid)
{
	(void) snapshot;
	(void) source_xid;
}
