/*
 * predicate.h
 *	  Serializable transactions: predicate locks (the markers of what a
 *	  serializable transaction read), the read/write conflicts between
 *	  concurrent serializable transactions, the commit-time check for a
 *	  dangerous structure, the summary of old transactions ("vq_serial")
 *	  and the predicate-lock state of prepared transactions.
 */
#ifndef VQ_STORAGE_PREDICATE_H
#define VQ_STORAGE_PREDICATE_H

#include "c.h"

#include "storage/lock.h"
#include "utils/snapshot.h"

struct HeapTupleData;
struct RelationData;
struct SerializableXactRecord;

/* Setting: the predicate-lock tables hold this many locks per transaction on average. */
extern int	max_predicate_locks_per_xact;

/* The two-phase record kind of the predicate-lock manager. */
#define TWOPHASE_RM_PREDICATELOCK_ID 4

/* Shared memory: the size of every structure of serializable isolation, and their creation. */
extern Size PredicateLockShmemSize(void);
extern void InitPredicateLocks(void);

/*
 * Reads: the relation, page or row version a serializable scan read.  The
 * heap takes row locks, the B-tree page locks on the leaves it reads, the
 * index layer relation locks for the methods that take none of their own.
 */
extern void PredicateLockRelation(RelationData *relation, Snapshot snapshot);
extern void PredicateLockPage(RelationData *relation, BlockNumber blkno, Snapshot snapshot);
extern void PredicateLockTuple(RelationData *relation, HeapTupleData *tuple, Snapshot snapshot);

/* A B-tree page split or combine: the old page's locks are copied to the new page. */
extern void PredicateLockPageSplit(RelationData *relation, BlockNumber oldblkno, BlockNumber newblkno);
extern void PredicateLockPageCombine(RelationData *relation, BlockNumber oldblkno, BlockNumber newblkno);
/* A rewrite or drop of a table or index: its locks become relation locks on the table. */
extern void TransferPredicateLocksToHeapRelation(RelationData *relation);
/* Whether any predicate lock targets that page. */
extern bool PageIsPredicateLocked(RelationData *relation, BlockNumber blkno);

/* This process's serializable transaction record; null when conflicts are not tracked. */
extern SerializableXactRecord *MySerializableXact;

extern void CheckForSerializableConflictOutTracked(bool visible, RelationData *relation, HeapTupleData *tuple,
												   Buffer buffer, Snapshot snapshot);

/*
 * The read-conflict check of one row version a scan judged (visible or
 * not).  Scans call it for every row version of every page they read, so
 * the common case (no serializable transaction) is decided here inline.
 */
static inline void
CheckForSerializableConflictOut(bool visible, RelationData *relation, HeapTupleData *tuple, Buffer buffer,
								Snapshot snapshot)
{
	if (MySerializableXact != nullptr)
		CheckForSerializableConflictOutTracked(visible, relation, tuple, buffer, snapshot);
}

/* Before an insert, update or delete (tuple may be null, buffer invalid). */
extern void CheckForSerializableConflictIn(RelationData *relation, HeapTupleData *tuple, Buffer buffer);
/* Before truncating or dropping a table: every reader of it conflicts. */
extern void CheckTableForSerializableConflictIn(RelationData *relation);

/* Releases the predicate locks of the serializable transaction ending now. */
extern void ReleasePredicateLocks(bool isCommit);

/* At a checkpoint: truncates and flushes the summary of old serializable transactions. */
extern void CheckPointPredicate(void);

/* The first snapshot of a serializable transaction, taken into snapshot. */
extern Snapshot GetSerializableTransactionSnapshot(Snapshot snapshot);
/* Registers an imported snapshot of a serializable transaction for conflict tracking. */
extern void SetSerializableTransactionSnapshot(Snapshot snapshot, TransactionId source_xid);

/* End-of-transaction and two-phase hooks the transaction manager calls. */
extern void RegisterPredicateLockingXid(TransactionId xid);
extern void PreCommit_CheckForSerializationFailure(void);
extern void AtPrepare_PredicateLocks(void);
extern void PostPrepare_PredicateLocks(TransactionId xid);
extern void PredicateLockTwoPhaseFinish(TransactionId xid, bool isCommit);
extern void predicatelock_twophase_recover(TransactionId xid, uint16 info, void *recdata, uint32 len);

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

/*
 * The summary file of old serializable transactions: the page an id's
 * entry lies on, and the order of pages (which turns round at 0x200000).
 */
constexpr int kOldSerXidEntriesPerPage = 1024;
constexpr int kOldSerXidMaxPage = 0x1FFFFF;
extern int	OldSerXidPage(TransactionId xid);
extern bool OldSerXidPagePrecedesLogically(int p, int q);

/* Test seams: the summary file's entry of xid (0 when none) and adding one. */
extern uint64 OldSerXidGetMinConflictCommitSeqNo(TransactionId xid);
extern void OldSerXidAdd(TransactionId xid, uint64 minConflictCommitSeqNo);
extern void OldSerXidSetActiveSerXmin(TransactionId xid);
/* Whether xid fits without the page order turning round past the tail's page. */
extern bool OldSerXidHasRoomFor(TransactionId xid);

#endif /* VQ_STORAGE_PREDICATE_H */
