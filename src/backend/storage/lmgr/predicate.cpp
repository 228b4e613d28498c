/*
 * predicate.cpp
 *	  Predicate locks of serializable transactions.
 */
#include "vortaq.h"

#include "storage/predicate.h"
#include "storage/procarray.h"

/* No serializable transaction takes predicate locks yet: the copy is empty. */
/* stand-in [predicate-lock-status] until serializable conflict tracking */
PredicateLockData *
GetPredicateLockStatusData(void)
{
	PredicateLockData *data = palloc0_object<PredicateLockData>();

	data->nelements = 0;
	return data;
}

/* No serializable transaction takes predicate locks yet. */
/* stand-in [resource-release-stand-ins] until the resource kinds' own subsystems */
void
ReleasePredicateLocks(bool isCommit)
{
	(void) isCommit;
}

/* The log of old serializable transactions is not kept yet: nothing to flush. */
/* stand-in [checkpoint-predicate] until serializable conflict tracking */
void
CheckPointPredicate(void)
{
}

/* Serializable transactions take a plain snapshot until conflicts are tracked. */
/* stand-in [serializable-snapshot] until serializable conflict tracking */
Snapshot
GetSerializableTransactionSnapshot(Snapshot snapshot)
{
	return GetSnapshotData(snapshot);
}

/* Nothing tracks an imported snapshot's conflicts yet. */
/* stand-in [serializable-snapshot] until serializable conflict tracking */
void
SetSerializableTransactionSnapshot(Snapshot snapshot, TransactionId source_xid)
{
	(void) snapshot;
	(void) source_xid;
}

/*
 * No transaction takes predicate locks yet, so there is nothing to lock and
 * no conflict to find.
 */
/* stand-in [predicate-lock-calls] until serializable conflict tracking */
void
PredicateLockRelation(RelationData *relation, Snapshot snapshot)
{
	(void) relation;
	(void) snapshot;
}

/* stand-in [predicate-lock-calls] until serializable conflict tracking */
void
PredicateLockTuple(RelationData *relation, HeapTupleData *tuple, Snapshot snapshot)
{
	(void) relation;
	(void) tuple;
	(void) snapshot;
}

/* stand-in [predicate-lock-calls] until serializable conflict tracking */
void
CheckForSerializableConflictIn(RelationData *relation, HeapTupleData *tuple, Buffer buffer)
{
	(void) relation;
	(void) tuple;
	(void) buffer;
}

/* stand-in [predicate-lock-calls] until serializable conflict tracking */
void
PredicateLockPage(RelationData *relation, BlockNumber blkno, Snapshot snapshot)
{
	(void) relation;
	(void) blkno;
	(void) snapshot;
}

/* stand-in [predicate-lock-calls] until serializable conflict tracking */
void
PredicateLockPageCombine(RelationData *relation, BlockNumber oldblkno, BlockNumber newblkno)
{
	(void) relation;
	(void) oldblkno;
	(void) newblkno;
}
