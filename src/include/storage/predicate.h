/*
 * predicate.h
 *	  Predicate locks of serializable transactions.
 */
#ifndef VQ_STORAGE_PREDICATE_H
#define VQ_STORAGE_PREDICATE_H

#include "c.h"

#include "storage/lock.h"
#include "utils/snapshot.h"

struct HeapTupleData;
struct RelationData;

/*
 * Predicate locks and the read and write conflict checks of serializable
 * transactions, as the heap takes and makes them.
 */
/* stand-in [predicate-lock-calls] until serializable conflict tracking */
extern void PredicateLockRelation(RelationData *relation, Snapshot snapshot);
extern void PredicateLockTuple(RelationData *relation, HeapTupleData *tuple, Snapshot snapshot);
/* A read of a whole page, where no row was read to lock (an index-only scan). */
extern void PredicateLockPage(RelationData *relation, BlockNumber blkno, Snapshot snapshot);

/*
 * The read-conflict check of one row version a scan judged (visible or
 * not).  Scans call it for every row version of every page they read, so
 * its body sits here, where the callers' loops see it.
 */
/* stand-in [predicate-lock-calls] until serializable conflict tracking */
static inline void
CheckForSerializableConflictOut(bool visible, RelationData *relation, HeapTupleData *tuple, Buffer buffer,
								Snapshot snapshot)
{
	(void) visible;
	(void) relation;
	(void) tuple;
	(void) buffer;
	(void) snapshot;
}

extern void CheckForSerializableConflictIn(RelationData *relation, HeapTupleData *tuple, Buffer buffer);
/* A page's locks move to another page (the first is being deleted). */
extern void PredicateLockPageCombine(RelationData *relation, BlockNumber oldblkno, BlockNumber newblkno);

/* Releases the predicate locks of the serializable transaction ending now. */
extern void ReleasePredicateLocks(bool isCommit);

/* At a checkpoint: truncates and flushes the log of old serializable transactions. */
extern void CheckPointPredicate(void);

/* The first snapshot of a serializable transaction, taken into snapshot. */
extern Snapshot GetSerializableTransactionSnapshot(Snapshot snapshot);
/* Registers an imported snapshot of a serializable transaction for conflict tracking. */
extern void SetSerializableTransactionSnapshot(Snapshot snapshot, TransactionId source_xid);

/*
 * What a predicate lock covers: line number not 0 is one row version, else
 * a block number other than InvalidBlockNumber is a page, else the whole
 * relation.
 */
struct PredicateTargetTag
{
	uint32		database;
	uint32		relation;
	uint32		block;
	uint32		offset;
};
static_assert(sizeof(PredicateTargetTag) == 16);

/* The serializable transaction holding one predicate lock, as the status shows it. */
struct PredicateLockHolder
{
	VirtualTransactionId vxid;
	int32		pid;			/* 0 for a prepared transaction */
};

/* A copy of every predicate lock: element i is targets[i] held by holders[i]. */
struct PredicateLockData
{
	int32		nelements;
	PredicateTargetTag *targets;
	PredicateLockHolder *holders;
};

/* Copies all predicate locks into palloc'd arrays. */
extern PredicateLockData *GetPredicateLockStatusData(void);

#endif /* VQ_STORAGE_PREDICATE_H */
