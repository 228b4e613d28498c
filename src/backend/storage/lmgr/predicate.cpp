/*
 * predicate.cpp
 *	  Serializable transactions: predicate locks and their promotion and
 *	  moves, the shared transaction records and their read/write conflicts,
 *	  the dangerous-structure checks, clean-up and summary of finished
 *	  transactions, and the predicate-lock state of prepared transactions.
 *
 * A serializable transaction records what it read as predicate locks:
 * non-blocking markers on a relation, a page or a row version.  A later
 * write by a concurrent transaction that hits one is a read/write conflict
 * (reader -> writer).  A transaction with both an incoming and an outgoing
 * conflict (a pivot), where the transaction on the outgoing side commits
 * first, may make the schedule non-serializable: one of them is cancelled
 * with a serialization failure.
 *
 * Lock order: SerializableFinishedListLWLock, PredicateLockListLWLock, the
 * predicate-lock partition locks (ascending), SerializableXactHashLWLock;
 * OldSerXidLWLock is taken last and alone.
 */
#include "vortaq.h"

#include "storage/predicate.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/slru.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "access/xact_pending_services.h"
#include "access/xlog.h"
#include "catalog/vq_class.h"
#include "catalog/vq_index.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/itemptr.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/shmem.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"

// Prepare and commit numbers both come from the single counter LastSxactCommitSeqNo, so they can
// be compared with each other. The counter starts at 1 and is raised before use: in a fresh system
// the first transaction prepares as 2 and, if nothing comes between, commits as 3.
typedef uint64 SerCommitSeqNo;

namespace
{

// The largest possible value, meaning not yet prepared or committed. Tests such as "commitSeqNo <=
// clearThrough" therefore fail for it, and it wins when two lock stamps are merged by keeping the
// greater. In the summary file it has another meaning: committed, with no conflict out recorded.
constexpr SerCommitSeqNo InvalidSerCommitSeqNo = ~static_cast<SerCommitSeqNo>(0);
// The prepare number given to transactions rebuilt from two-phase state. It lies below every
// number the counter hands out, so such a transaction compares as prepared before anything that
// prepares later.
constexpr SerCommitSeqNo RecoverySerCommitSeqNo = 1;
constexpr SerCommitSeqNo FirstNormalSerCommitSeqNo = 2;

constexpr uint32 SXACT_FLAG_COMMITTED = 0x1;
// Commit leaves this flag set and rollback clears it. A test for prepared therefore also accepts a
// transaction that prepared and has since committed, which the conflict checks rely on.
constexpr uint32 SXACT_FLAG_PREPARED = 0x2;
constexpr uint32 SXACT_FLAG_ROLLED_BACK = 0x4;
// A process cannot raise an error inside another one, so it sets this flag on the victim's record.
// The victim fails when it next reaches a conflict check on a read or write, or the pre-commit
// check. Rollback sets the flag too, which makes the conflict tests ignore the record.
constexpr uint32 SXACT_FLAG_DOOMED = 0x8;
// Set when a transaction that wrote commits while holding a conflict out to a committed
// transaction. It also tells which member of the SeqNo union is in use: earliestOutConflictCommit
// may be read only when this flag is set.
constexpr uint32 SXACT_FLAG_CONFLICT_OUT = 0x10;
// Set at the start for a transaction declared read-only, and at commit for one that wrote nothing.
// Code that must tell the two apart has to look at the flag before commit processing changes it.
constexpr uint32 SXACT_FLAG_READ_ONLY = 0x20;
constexpr uint32 SXACT_FLAG_DEFERRABLE_WAITING = 0x40;
constexpr uint32 SXACT_FLAG_RO_SAFE = 0x80;
constexpr uint32 SXACT_FLAG_RO_UNSAFE = 0x100;
// The two summary flags stand for conflicts whose other party no longer has a record of its own,
// so no RWConflictData exists for them. Who the other party was and when it committed is lost, and
// the checks have to assume the worst.
constexpr uint32 SXACT_FLAG_SUMMARY_CONFLICT_IN = 0x200;
constexpr uint32 SXACT_FLAG_SUMMARY_CONFLICT_OUT = 0x400;


}								/* namespace */

/* The shared record of one serializable transaction. */
struct SerializableXactRecord
{
	VirtualTransactionId vxid;
	SerCommitSeqNo prepareSeqNo;
	SerCommitSeqNo commitSeqNo;
	/*
	 * While running: the last commit number handed out when the snapshot was
	 * taken.  After commit with a conflict out: the earliest commit number
	 * among the committed transactions it has conflicts out to.
	 */
	union
	{
		// Commit of a writing transaction may overwrite this slot with the other member. Code
		// reading it must first know that the record is uncommitted or read-only; a read-only
		// record keeps the value for its whole life.
		SerCommitSeqNo lastCommitBeforeSnapshot;
		SerCommitSeqNo earliestOutConflictCommit;
	}			SeqNo;
	SHMQueue	outConflicts;	/* conflicts where this one is the reader */
	SHMQueue	inConflicts;	/* conflicts where this one is the writer */
	SHMQueue	predicateLocks;
	SHMQueue	finishedLink;
	// Pairs a read-only transaction with each read-write one that was running when it started. The
	// same list head serves both roles: a read-write record chains the elements through outLink
	// and a read-only record through inLink, so a walk must use the macro that fits the record's
	// role.
	SHMQueue	possibleUnsafeConflicts;
	// Zero until the transaction is given an id. Zero also means that there is nothing to remove
	// from SerializableXidHash when the record is freed.
	TransactionId topXid;
	// The next unassigned transaction id at the moment this one ended. A snapshot overlaps it when
	// its xmin precedes this value: with 120 stored here, a snapshot with xmin 118 overlaps and
	// one with xmin 120 does not.
	TransactionId finishedBefore;
	TransactionId xmin;
	uint32		flags;
	// Zero for a prepared transaction, which has no process behind it.
	int			pid;
};

namespace
{

struct PredXactListElementData
{
	SHMQueue	link;
	SerializableXactRecord sxact;
};

struct PredXactListData
{
	SHMQueue	availableList;
	SHMQueue	activeList;
	TransactionId SxactGlobalXmin;	/* 0: no serializable transaction active */
	// How many running transactions have exactly SxactGlobalXmin as their xmin. Those with a later
	// xmin are not counted; when the count falls to zero the minimum is worked out again from the
	// active list.
	int			SxactGlobalXminCount;
	// Running transactions not declared read-only, including prepared ones. At zero, a new
	// read-only transaction needs no tracking, and everything committed so far becomes eligible
	// for partial clean-up.
	int			WritableSxactCount;
	SerCommitSeqNo LastSxactCommitSeqNo;
	// Together with HavePartialClearedThrough this bounds the commits whose locks and incoming
	// conflicts may go early. With Have at 5 and Can at 9, a finished transaction with commit
	// number 7 is partially cleared and one with number 4 is not visited a second time.
	SerCommitSeqNo CanPartialClearThrough;
	SerCommitSeqNo HavePartialClearedThrough;
	// A permanent dummy record that takes over the predicate locks of summarised transactions. It
	// sits on the active list like any other, so walks of that list must skip it.
	SerializableXactRecord *OldCommittedSxact;
	PredXactListElementData *element;
};

/* An rw-conflict (out side the reader, in side the writer) or a possible-unsafe one. */
struct RWConflictData
{
	// While a conflict is in use it is on two lists at once, one for each party, and both links
	// must be removed before it is reused. In the free pool only outLink is linked.
	SHMQueue	outLink;
	SHMQueue	inLink;
	SerializableXactRecord *sxactOut;
	SerializableXactRecord *sxactIn;
};
static_assert(sizeof(RWConflictData) == 48);

struct RWConflictPoolHeaderData
{
	SHMQueue	availableList;
	RWConflictData *element;
};

struct SERIALIZABLEXIDTAG
{
	TransactionId xid;
};

struct SERIALIZABLEXID
{
	SERIALIZABLEXIDTAG tag;
	SerializableXactRecord *myXact;
};
static_assert(sizeof(SERIALIZABLEXID) == 16);

struct PREDICATELOCKTARGET
{
	PredicateTargetTag tag;
	SHMQueue	predicateLocks;
};

struct PREDICATELOCKTAG
{
	// The key holds the address of the target entry, not its tag. A target must therefore outlive
	// all its locks, and moving a lock to another target means removing the entry and entering a
	// new one.
	PREDICATELOCKTARGET *myTarget;
	SerializableXactRecord *myXact;
};

struct PREDICATELOCK
{
	PREDICATELOCKTAG tag;
	SHMQueue	targetLink;
	SHMQueue	xactLink;
	// InvalidSerCommitSeqNo for a lock held by a transaction's own record. For a lock of the
	// summary record it is the latest commit number among the transactions merged into it, which
	// decides when it can be dropped.
	SerCommitSeqNo commitSeqNo;
};

struct LOCALPREDICATELOCK
{
	PredicateTargetTag tag;
	bool		held;
	int32		childLocks;
};

/* The summary file's control: its head page and the active range of ids. */
struct OldSerXidControlData
{
	int			headPage;		/* -1: none */
	TransactionId headXid;
	// While this is valid, ids before it are neither stored nor looked up, which is what lets a
	// checkpoint truncate the pages before its page.
	TransactionId tailXid;		/* 0: no active range */
	bool		warningIssued;
};
static_assert(sizeof(OldSerXidControlData) == 16);

/* A prepared transaction's predicate-lock state, as its two-phase file keeps it. */
struct TwoPhasePredicateRecord
{
	uint32		type;			/* 0 the transaction, 1 one lock */
	union alignas(8)
	{
		struct
		{
			TransactionId xmin;
			uint32		flags;
		}			xactRecord;
		PredicateTargetTag lockRecord;
	}			data;
};
static_assert(sizeof(TwoPhasePredicateRecord) == 24);
constexpr uint32 TWOPHASEPREDICATERECORD_XACT = 0;
constexpr uint32 TWOPHASEPREDICATERECORD_LOCK = 1;

static_assert(kOldSerXidEntriesPerPage * sizeof(uint64) == SLRU_PAGE_SIZE);

PredXactListData *PredXact;
RWConflictPoolHeaderData *RWConflictPool;
DynaHashTable *SerializableXidHash;
DynaHashTable *PredicateLockTargetHash;
DynaHashTable *PredicateLockHash;
SHMQueue   *FinishedSerializableTransactions;
OldSerXidControlData *oldSerXidControl;
SlruControl OldSerXidSlruCtlData;
SlruCtl const OldSerXidSlruCtl = &OldSerXidSlruCtlData;

// Relation 0 can never clash with a real target, since relations with low ids take no part in
// predicate locking. The entry is a placeholder in a table of fixed size: taking it out guarantees
// room for one new target when a move must not fail.
const PredicateTargetTag ScratchTargetTag = {0, 0, 0, 0};
uint32		ScratchTargetTagHash;
LWLockId	ScratchPartitionLock;

/* This process: the local lock table of the running serializable transaction, and did it write. */
DynaHashTable *LocalPredicateLockHash;
// Set before the conflict checks of a write. At commit it decides whether the transaction counts
// as read-only after all, and whether it can have spoiled the snapshot of a concurrent read-only
// transaction.
bool		MyXactDidWrite = false;

/*
 * The place of a lock of this module in the lock order: the finished list,
 * the lock list, the partitions ascending, the record lock, the summary
 * file's lock.
 */
int
LockOrderRank(LWLockId id)
{
	if (id == SerializableFinishedListLWLock)
		return 0;
	if (id == PredicateLockListLWLock)
		return 1;
	if (id >= FirstPredicateLockMgrLock && id < FirstPredicateLockMgrLock + NUM_PREDICATELOCK_PARTITIONS)
		return 2 + (id - FirstPredicateLockMgrLock);
	if (id == SerializableXactHashLWLock)
		return 2 + NUM_PREDICATELOCK_PARTITIONS;
	return 3 + NUM_PREDICATELOCK_PARTITIONS;	/* OldSerXidLWLock */
}

/* Acquires a lock of this module; debug builds check that it comes after every one held. */
void
PredLWLockAcquire(LWLockId id, LWLockMode mode)
{
#ifdef USE_ASSERT_CHECKING
	const LWLockId ours[] = {SerializableFinishedListLWLock, PredicateLockListLWLock, SerializableXactHashLWLock,
							 OldSerXidLWLock};

	// Equality fails as well as a higher rank, so asking again for a lock already held is caught,
	// not just a wrong order.
	for (LWLockId held : ours)
		Assert(!LWLockHeldByMe(held) || LockOrderRank(held) < LockOrderRank(id));
	for (int i = 0; i < NUM_PREDICATELOCK_PARTITIONS; i++)
		Assert(!LWLockHeldByMe(FirstPredicateLockMgrLock + i) ||
			   LockOrderRank(FirstPredicateLockMgrLock + i) < LockOrderRank(id));
#endif
	LWLockAcquire(id, mode);
}

/* ---- small helpers ---- */

inline bool SxactIsCommitted(const SerializableXactRecord *x) { return (x->flags & SXACT_FLAG_COMMITTED) != 0; }
inline bool SxactIsPrepared(const SerializableXactRecord *x) { return (x->flags & SXACT_FLAG_PREPARED) != 0; }
inline bool SxactIsRolledBack(const SerializableXactRecord *x) { return (x->flags & SXACT_FLAG_ROLLED_BACK) != 0; }
inline bool SxactIsDoomed(const SerializableXactRecord *x) { return (x->flags & SXACT_FLAG_DOOMED) != 0; }
inline bool SxactIsReadOnly(const SerializableXactRecord *x) { return (x->flags & SXACT_FLAG_READ_ONLY) != 0; }
inline bool SxactHasConflictOut(const SerializableXactRecord *x) { return (x->flags & SXACT_FLAG_CONFLICT_OUT) != 0; }
inline bool SxactHasSummaryConflictIn(const SerializableXactRecord *x) { return (x->flags & SXACT_FLAG_SUMMARY_CONFLICT_IN) != 0; }
inline bool SxactHasSummaryConflictOut(const SerializableXactRecord *x) { return (x->flags & SXACT_FLAG_SUMMARY_CONFLICT_OUT) != 0; }
inline bool SxactIsROSafe(const SerializableXactRecord *x) { return (x->flags & SXACT_FLAG_RO_SAFE) != 0; }
inline bool SxactIsROUnsafe(const SerializableXactRecord *x) { return (x->flags & SXACT_FLAG_RO_UNSAFE) != 0; }
inline bool SxactIsDeferrableWaiting(const SerializableXactRecord *x) { return (x->flags & SXACT_FLAG_DEFERRABLE_WAITING) != 0; }

// The kind of target is encoded in the tag itself. A non-zero offset is a row, offset 0 with a
// valid block is a page, and offset 0 with InvalidBlockNumber is the whole relation. Offset 0 is
// free for this because item offsets start at 1.
inline bool TargetTagIsTuple(const PredicateTargetTag &t) { return t.offset != 0; }
inline bool TargetTagIsPage(const PredicateTargetTag &t) { return t.offset == 0 && t.block != InvalidBlockNumber; }

inline PredicateTargetTag
RelationTag(Oid db, Oid rel)
{
	return PredicateTargetTag{db, rel, InvalidBlockNumber, 0};
}

inline PredicateTargetTag
PageTag(Oid db, Oid rel, BlockNumber blk)
{
	return PredicateTargetTag{db, rel, blk, 0};
}

inline uint32
TargetTagHashCode(const PredicateTargetTag *tag)
{
	return get_hash_value(PredicateLockTargetHash, tag);
}

inline LWLockId
PartitionLock(uint32 hashcode)
{
	// The target's hash picks the one lock that guards both the target entry and all predicate
	// locks on it. Code that has the hash at hand passes it along, so that table lookups and
	// partition choice agree.
	return static_cast<LWLockId>(FirstPredicateLockMgrLock + hashcode % NUM_PREDICATELOCK_PARTITIONS);
}

inline uint32
LockHashCodeFromTargetHashCode(const PREDICATELOCKTAG *tag, uint32 targethash)
{
	// Shifting by four leaves the low four bits of the target's hash unchanged, so the holder
	// spreads the entries without moving them out of the partition those bits select. For example,
	// hash 0x1234 with a record address ending in 0x80 gives 0x1234 ^ 0x800 = 0x1A34, still ending
	// in 4.
	return targethash ^ (static_cast<uint32>(reinterpret_cast<uintptr_t>(tag->myXact)) << 4);
}

/* The lock table's hash: that of its target's tag, mixed with the holder, in the target's partition. */
uint32
predicatelock_hash(const void *key, Size keysize)
{
	const PREDICATELOCKTAG *tag = static_cast<const PREDICATELOCKTAG *>(key);

	(void) keysize;
	// This follows myTarget to read its tag, so the target must still exist whenever the table
	// hashes a key by itself. The result has to equal what LockHashCodeFromTargetHashCode gives
	// for a precomputed target hash, or entries would be looked for in the wrong bucket.
	return LockHashCodeFromTargetHashCode(tag, tag_hash(&tag->myTarget->tag, sizeof(PredicateTargetTag)));
}

template <typename T>
T *
queue_next(const SHMQueue *head, const SHMQueue *cur, Size offset)
{
	return static_cast<T *>(SHMQueueNext(head, cur, offset));
}

#define NEXT_LOCK_OF_XACT(head, cur) queue_next<PREDICATELOCK>((head), (cur), offsetof(PREDICATELOCK, xactLink))
#define NEXT_LOCK_OF_TARGET(head, cur) queue_next<PREDICATELOCK>((head), (cur), offsetof(PREDICATELOCK, targetLink))
#define NEXT_OUT_CONFLICT(head, cur) queue_next<RWConflictData>((head), (cur), offsetof(RWConflictData, outLink))
#define NEXT_IN_CONFLICT(head, cur) queue_next<RWConflictData>((head), (cur), offsetof(RWConflictData, inLink))

/* Whether the relation takes part in predicate locking at all. */
bool
PredicateLockingNeededForRelation(Relation relation)
{
	return !(RelationGetRelid(relation) < FirstBootstrapObjectId ||
			 relation->classRow->relpersistence == RELPERSISTENCE_TEMP ||
			 relation->classRow->relkind == RELKIND_MATVIEW);
}

bool
IsMVCCSnapshot(Snapshot snapshot)
{
	return snapshot != nullptr && snapshot->visibility_routine == HeapTupleSatisfiesMVCC;
}

bool
SerializationNeededForRead(Relation relation, Snapshot snapshot)
{
	if (MySerializableXact == nullptr)
		return false;
	if (!IsMVCCSnapshot(snapshot))
		return false;
	if (SxactIsROSafe(MySerializableXact))
	{
		// This test has a side effect: once a finishing writer has flagged our snapshot RO_SAFE,
		// the next read ends all tracking. MySerializableXact is null afterwards, so callers must
		// not keep using a pointer to the record they fetched before.
		ReleasePredicateLocks(false);
		return false;
	}
	return PredicateLockingNeededForRelation(relation);
}

bool
SerializationNeededForWrite(Relation relation)
{
	return MySerializableXact != nullptr && PredicateLockingNeededForRelation(relation);
}

Oid
RelationDatabase(Relation relation)
{
	return relation->fileLocator.dbNode;
}

/* ---- the record pool and the conflict pool ---- */

SerializableXactRecord *
CreatePredXact(void)
{
	// Caller holds SerializableXactHashLWLock exclusive. The record comes back with whatever its
	// last user left in it, so each field must be set before the lock is released. Null means that
	// every record is in use, and the caller decides whether to summarise or to fail.
	auto	   *elem = static_cast<PredXactListElementData *>(
		SHMQueueNext(&PredXact->availableList, &PredXact->availableList, offsetof(PredXactListElementData, link)));

	if (elem == nullptr)
		return nullptr;
	SHMQueueDelete(&elem->link);
	SHMQueueInsertBefore(&PredXact->activeList, &elem->link);
	return &elem->sxact;
}

void
ReleasePredXact(SerializableXactRecord *sxact)
{
	// The list link lives in the wrapper around the record, so step back from the member to the
	// element that contains it. This works only for records that came from the pool.
	auto	   *elem = reinterpret_cast<PredXactListElementData *>(
		reinterpret_cast<char *>(sxact) - offsetof(PredXactListElementData, sxact));

	SHMQueueDelete(&elem->link);
	SHMQueueInsertBefore(&PredXact->availableList, &elem->link);
}

bool
RWConflictExists(const SerializableXactRecord *reader, const SerializableXactRecord *writer)
{
	// A doomed party counts as having no conflict, since it is going to roll back. The two
	// empty-list tests are a cheap way out, because a conflict must be on both lists; after that,
	// walking the reader's side is enough.
	if (SxactIsDoomed(reader) || SxactIsDoomed(writer) || SHMQueueEmpty(&reader->outConflicts) ||
		SHMQueueEmpty(&writer->inConflicts))
		return false;
	for (RWConflictData *c = NEXT_OUT_CONFLICT(&reader->outConflicts, &reader->outConflicts); c != nullptr;
		 c = NEXT_OUT_CONFLICT(&reader->outConflicts, &c->outLink))
		if (c->sxactIn == writer)
			return true;
	return false;
}

RWConflictData *
TakeConflictElement(const char *what)
{
	auto	   *c = static_cast<RWConflictData *>(
		SHMQueueNext(&RWConflictPool->availableList, &RWConflictPool->availableList, offsetof(RWConflictData, outLink)));

	if (c == nullptr)
	{
		// The lock is dropped before the error is raised, so callers must hold it, and must not
		// have left anything half linked that only they could repair. Both callers take the
		// element before touching any list.
		LWLockRelease(SerializableXactHashLWLock);
		ereport(ERROR,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("not enough elements in RWConflictPool to record a %s", what),
				 errhint("You might need to run fewer transactions at a time or increase max_connections.")));
	}
	SHMQueueDelete(&c->outLink);
	return c;
}

void
SetRWConflict(SerializableXactRecord *reader, SerializableXactRecord *writer)
{
	RWConflictData *c = TakeConflictElement("read/write conflict");

	SHMQueueInsertBefore(&reader->outConflicts, &c->outLink);
	SHMQueueInsertBefore(&writer->inConflicts, &c->inLink);
	c->sxactOut = reader;
	c->sxactIn = writer;
}

void
SetPossibleUnsafeConflict(SerializableXactRecord *roWriter, SerializableXactRecord *roReader)
{
	RWConflictData *c = TakeConflictElement("potential read/write conflict");

	// The sides are reversed compared with a real conflict: here sxactOut is the writer and
	// sxactIn is the read-only transaction. The writer finds its read-only partners through
	// outLink when it ends.
	SHMQueueInsertBefore(&roWriter->possibleUnsafeConflicts, &c->outLink);
	SHMQueueInsertBefore(&roReader->possibleUnsafeConflicts, &c->inLink);
	c->sxactOut = roWriter;
	c->sxactIn = roReader;
}

void
ReleaseRWConflict(RWConflictData *c)
{
	SHMQueueDelete(&c->inLink);
	SHMQueueDelete(&c->outLink);
	// Relinking overwrites outLink, so a loop that frees conflicts must fetch the next element
	// before calling this.
	SHMQueueInsertBefore(&RWConflictPool->availableList, &c->outLink);
}

/* A read-only transaction is unsafe: it keeps tracking, and its possible-unsafe conflicts go. */
void
FlagSxactUnsafe(SerializableXactRecord *sxact)
{
	sxact->flags |= SXACT_FLAG_RO_UNSAFE;
	RWConflictData *c = NEXT_IN_CONFLICT(&sxact->possibleUnsafeConflicts, &sxact->possibleUnsafeConflicts);

	while (c != nullptr)
	{
		RWConflictData *next = NEXT_IN_CONFLICT(&sxact->possibleUnsafeConflicts, &c->inLink);

		ReleaseRWConflict(c);
		c = next;
	}
}

[[noreturn]] void
SerializationFailure(const char *detail)
{
	ereport(ERROR,
			(errcode(ERRCODE_T_R_SERIALIZATION_FAILURE),
			 errmsg("could not serialize access due to read/write dependencies among transactions"),
			 errdetail_internal("%s", detail),
			 errhint("The transaction might succeed if retried.")));
	__builtin_unreachable();
}

[[noreturn]] void
OutOfPredicateLockMemory(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_OUT_OF_MEMORY),
			 errmsg("out of shared memory"),
			 errhint("You might need to increase max_pred_locks_per_transaction.")));
	__builtin_unreachable();
}

/* ---- the summary file of old transactions ---- */

inline uint64 *
OldSerXidValue(int slotno, TransactionId xid)
{
	// The file is one array of 64-bit commit numbers indexed by transaction id. Each page holds
	// kOldSerXidEntriesPerPage of them, and the remainder gives the place in the page. The caller
	// holds OldSerXidLWLock, so the slot cannot be given to another page meanwhile.
	return reinterpret_cast<uint64 *>(OldSerXidSlruCtl->shared->page_buffer[slotno]) +
		xid % kOldSerXidEntriesPerPage;
}

/* xid + n, stepping over the special ids like the id counter does. */
TransactionId
XidPlus(TransactionId xid, uint32 n)
{
	// The sum may wrap past the top of the 32-bit range. A sum that wraps to 0, for instance,
	// becomes FirstNormalTransactionId itself.
	TransactionId r = xid + n;

	if (r < FirstNormalTransactionId)
		r += FirstNormalTransactionId;
	return r;
}

/* Pages from the tail id's page forward to that of xid, in the summary file's circular order. */
int
PagesPastTail(TransactionId xid)
{
	// Adding the page count before the remainder keeps the value from being negative. If there
	// were 10 pages, with the tail on page 8 and xid on page 1, the distance would be (1 - 8 + 10)
	// % 10 = 3.
	return (OldSerXidPage(xid) - OldSerXidPage(oldSerXidControl->tailXid) + (kOldSerXidMaxPage + 1)) %
		(kOldSerXidMaxPage + 1);
}

}								/* namespace */

SerializableXactRecord *MySerializableXact = nullptr;
int			max_predicate_locks_per_xact = 64;

/*
 * Whether the summary file can take xid without its page order turning round
 * past the tail.  An id before the tail always fits: it is not stored (see
 * OldSerXidAdd), and counting it "past the tail" would wrap the distance to
 * nearly the whole file.
 */
bool
OldSerXidHasRoomFor(TransactionId xid)
{
	PredLWLockAcquire(OldSerXidLWLock, LW_SHARED);
	// Half the page ring is the limit because page order is judged by the shorter way round. A
	// page half a ring or more past the tail would appear to lie before it and could be truncated
	// while still needed. With no valid tail there is nothing to run into.
	const TransactionId tail = oldSerXidControl->tailXid;
	bool		full = TransactionIdIsValid(tail) && !TransactionIdPrecedes(xid, tail) &&
		PagesPastTail(xid) >= (kOldSerXidMaxPage + 1) / 2;

	LWLockRelease(OldSerXidLWLock);
	return !full;
}

int
OldSerXidPage(TransactionId xid)
{
	return static_cast<int>((xid / kOldSerXidEntriesPerPage) % (kOldSerXidMaxPage + 1));
}

bool
OldSerXidPagePrecedesLogically(int p, int q)
{
	// Circular comparison: the difference is brought into the range from minus half to just under
	// half the ring, and its sign gives the order. If there were 10 pages, page 9 against page 0
	// gives 9, which becomes -1, so 9 precedes 0; page 0 against page 9 gives 1, so it does not.
	int			diff = (p - q) % (kOldSerXidMaxPage + 1);

	if (diff < 0)
		diff += kOldSerXidMaxPage + 1;
	if (diff >= (kOldSerXidMaxPage + 1) / 2)
		diff -= kOldSerXidMaxPage + 1;
	return diff < 0;
}

void
OldSerXidAdd(TransactionId xid, uint64 minConflictCommitSeqNo)
{
	int			targetPage = OldSerXidPage(xid);
	int			firstZeroPage;
	bool		isNewPage;

	PredLWLockAcquire(OldSerXidLWLock, LW_EXCLUSIVE);

	/*
	 * A transaction summarised while a later snapshot holds the global xmin
	 * may have an id before the tail.  No reader looks such an id up (every
	 * active snapshot's xmin follows it, and lookups before the tail answer
	 * 0), and its page may be truncated away or lie "behind" the head:
	 * storing it would zero pages round the whole file.  It is left out.
	 */
	if (TransactionIdIsValid(oldSerXidControl->tailXid) && TransactionIdPrecedes(xid, oldSerXidControl->tailXid))
	{
		LWLockRelease(OldSerXidLWLock);
		return;
	}
	// With no head page the file has no usable content, so zeroing starts at the tail's page. This
	// way every page between the tail and the new head exists before anyone looks up an id in the
	// range.
	if (oldSerXidControl->headPage < 0)
	{
		firstZeroPage = OldSerXidPage(oldSerXidControl->tailXid);
		isNewPage = true;
	}
	else
	{
		// Zeroing continues just after the present head. An id on or before the head page needs no
		// new page, since that page was created when the head passed it.
		firstZeroPage = (oldSerXidControl->headPage + 1) % (kOldSerXidMaxPage + 1);
		isNewPage = OldSerXidPagePrecedesLogically(oldSerXidControl->headPage, targetPage);
	}

	// Ids need not arrive in order, because transactions are summarised in the order they
	// finished. The head moves only forward, and a smaller id is stored on its page without
	// changing it.
	if (!TransactionIdIsValid(oldSerXidControl->headXid) || TransactionIdFollows(xid, oldSerXidControl->headXid))
		oldSerXidControl->headXid = xid;
	if (isNewPage)
		oldSerXidControl->headPage = targetPage;

	const TransactionId tail = oldSerXidControl->tailXid;

	if (oldSerXidControl->warningIssued)
	{
		// Two thresholds keep the warning from repeating: it is given once when the range exceeds
		// 1,000,000,000 ids, and can be given again only after the range has shrunk below
		// 800,000,000.
		if (TransactionIdPrecedes(xid, XidPlus(tail, 800000000)))
			oldSerXidControl->warningIssued = false;
	}
	else if (TransactionIdFollows(xid, XidPlus(tail, 1000000000)))
	{
		oldSerXidControl->warningIssued = true;
		ereport(WARNING,
				(errmsg("memory for serializable conflict tracking is nearly exhausted"),
				 errhint("There might be an idle transaction or a forgotten prepared transaction causing this.")));
	}

	int			slotno;

	if (isNewPage)
	{
		// Every page up to the target is zeroed, not just the target. With the head on page 4 and
		// the target on 7, pages 5, 6 and 7 are created. A lookup that lands in the gap then reads
		// 0, meaning no conflict information, and the slot of the last page is the one used below.
		for (;;)
		{
			slotno = SimpleLruZeroPage(OldSerXidSlruCtl, firstZeroPage);
			if (firstZeroPage == targetPage)
				break;
			firstZeroPage = (firstZeroPage + 1) % (kOldSerXidMaxPage + 1);
		}
	}
	else
		slotno = SimpleLruReadPage(OldSerXidSlruCtl, targetPage, true, xid);

	*OldSerXidValue(slotno, xid) = minConflictCommitSeqNo;
	OldSerXidSlruCtl->shared->page_dirty[slotno] = true;
	LWLockRelease(OldSerXidLWLock);
}

uint64
OldSerXidGetMinConflictCommitSeqNo(TransactionId xid)
{
	PredLWLockAcquire(OldSerXidLWLock, LW_SHARED);
	const TransactionId headXid = oldSerXidControl->headXid;
	const TransactionId tailXid = oldSerXidControl->tailXid;

	LWLockRelease(OldSerXidLWLock);

	// Zero means that xid was not a summarised serializable writer in the active range, so the
	// caller has nothing to check. Committed writers without a conflict out give
	// InvalidSerCommitSeqNo instead, which is not zero.
	if (!TransactionIdIsValid(headXid) || TransactionIdPrecedes(xid, tailXid) || TransactionIdFollows(xid, headXid))
		return 0;

	// The read-only lookup takes OldSerXidLWLock itself and returns with it held. That is why the
	// lock was released above and is released once more after the value has been copied out.
	int			slotno = SimpleLruReadPage_ReadOnly(OldSerXidSlruCtl, OldSerXidPage(xid), xid);
	uint64		val = *OldSerXidValue(slotno, xid);

	LWLockRelease(OldSerXidLWLock);
	return val;
}

void
OldSerXidSetActiveSerXmin(TransactionId xid)
{
	PredLWLockAcquire(OldSerXidLWLock, LW_EXCLUSIVE);
	if (!TransactionIdIsValid(xid))
	{
		// With both ends cleared no lookup finds anything. The head page is left as it is, so that
		// the next checkpoint knows there is something to truncate.
		oldSerXidControl->tailXid = InvalidTransactionId;
		oldSerXidControl->headXid = InvalidTransactionId;
	}
	else if (RecoveryInProgress())
	{
		// Prepared transactions are recovered in any order, so a later one may have an older xmin.
		// During recovery the tail is allowed to move back to it, but not forward.
		if (!TransactionIdIsValid(oldSerXidControl->tailXid) ||
			TransactionIdPrecedes(xid, oldSerXidControl->tailXid))
			oldSerXidControl->tailXid = xid;
	}
	else
		oldSerXidControl->tailXid = xid;
	LWLockRelease(OldSerXidLWLock);
}

void
CheckPointPredicate(void)
{
	int			cutoffPage;

	PredLWLockAcquire(OldSerXidLWLock, LW_EXCLUSIVE);
	if (oldSerXidControl->headPage < 0)
	{
		LWLockRelease(OldSerXidLWLock);
		return;
	}
	if (TransactionIdIsValid(oldSerXidControl->tailXid))
		cutoffPage = OldSerXidPage(oldSerXidControl->tailXid);
	else
	{
		// No serializable transaction needs the file, so truncate up to the head page and then
		// forget the head. The next summary will start again from the page of the tail it finds.
		cutoffPage = oldSerXidControl->headPage;
		oldSerXidControl->headPage = -1;
	}
	LWLockRelease(OldSerXidLWLock);

	// Done after releasing the lock, as both calls work on the buffers under the same control
	// lock. The cutoff was copied beforehand and stays usable, since the tail page does not move
	// back in normal running.
	SimpleLruTruncate(OldSerXidSlruCtl, cutoffPage);
	SimpleLruFlush(OldSerXidSlruCtl, true);
}

/* ---- shared memory ---- */

namespace
{

int64
TargetTableSize(void)
{
	// Widened to 64 bits before multiplying so that large settings do not overflow. With 64 locks
	// per transaction and 100 backends without prepared transactions this gives 6400 targets; the
	// lock table gets twice that, 12800 entries.
	return static_cast<int64>(max_predicate_locks_per_xact) * (MaxBackends + max_prepared_xacts);
}

int64
RecordCount(void)
{
	// Ten records for each possible transaction, because a committed one has to stay known while
	// others overlap it. With 100 backends that is 1000 records and, at five for each record, 5000
	// conflict elements.
	return 10 * static_cast<int64>(MaxBackends + max_prepared_xacts);
}

/* Takes the scratch target out, so that one target entry is surely free. */
void
RemoveScratchTarget(bool lockheld)
{
	if (!lockheld)
		PredLWLockAcquire(ScratchPartitionLock, LW_EXCLUSIVE);
	hash_search_with_hash_value(PredicateLockTargetHash, &ScratchTargetTag, ScratchTargetTagHash,
								HASH_ACTION_REMOVE, nullptr);
	if (!lockheld)
		LWLockRelease(ScratchPartitionLock);
}

void
RestoreScratchTarget(bool lockheld)
{
	bool		found;

	if (!lockheld)
		PredLWLockAcquire(ScratchPartitionLock, LW_EXCLUSIVE);
	/* Always fits once taken out; at creation only an empty table (no setting applied) has no room. */
	hash_search_with_hash_value(PredicateLockTargetHash, &ScratchTargetTag, ScratchTargetTagHash,
								HASH_ACTION_ENTER_OR_NULL, &found);
	if (!lockheld)
		LWLockRelease(ScratchPartitionLock);
}

bool
OldSerXidPagePrecedes(int p, int q)
{
	return OldSerXidPagePrecedesLogically(p, q);
}

}								/* namespace */

Size
PredicateLockShmemSize(void)
{
	// These terms must follow what InitPredicateLocks allocates: same counts, same entry sizes and
	// the same 16 buffers. A structure that is enlarged there and not here eats into the shared
	// memory of others.
	const int64 targets = TargetTableSize();
	const int64 records = RecordCount();
	Size		size = 0;

	size = add_size(size, hash_estimate_size(targets, sizeof(PREDICATELOCKTARGET)));
	size = add_size(size, hash_estimate_size(targets * 2, sizeof(PREDICATELOCK)));
	size = add_size(size, size / 10);
	size = add_size(size, MAXALIGN(sizeof(PredXactListData)));
	size = add_size(size, mul_size(records, sizeof(PredXactListElementData)));
	size = add_size(size, hash_estimate_size(records, sizeof(SERIALIZABLEXID)));
	size = add_size(size, MAXALIGN(sizeof(RWConflictPoolHeaderData)));
	size = add_size(size, mul_size(records * 5, sizeof(RWConflictData)));
	size = add_size(size, MAXALIGN(sizeof(SHMQueue)));
	size = add_size(size, MAXALIGN(sizeof(OldSerXidControlData)));
	size = add_size(size, SimpleLruShmemSize(16, 0));
	return size;
}

void
InitPredicateLocks(void)
{
	const int64 targets = TargetTableSize();
	const int64 records = RecordCount();
	DynaHashControl info;
	bool		found;

	memset(&info, 0, sizeof(info));
	info.key_size = sizeof(PredicateTargetTag);
	info.entry_size = sizeof(PREDICATELOCKTARGET);
	info.hash = tag_hash;
	info.partition_count = NUM_PREDICATELOCK_PARTITIONS;
	PredicateLockTargetHash = ShmemInitHash("PREDICATELOCKTARGET hash", targets, targets, &info,
											DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_PARTITIONS |
											DHC_FIXED_SIZE);
	// Computed in each process, since these are process-local variables. It needs the target table
	// to exist, because the hash is taken through that table.
	ScratchTargetTagHash = TargetTagHashCode(&ScratchTargetTag);
	ScratchPartitionLock = PartitionLock(ScratchTargetTagHash);
	// Only the process that creates shared memory enters the placeholder. It passes true for
	// lockheld because nobody else can be using the table at this point, so no partition lock is
	// needed.
	if (!IsUnderVqmaster)
		RestoreScratchTarget(true);

	memset(&info, 0, sizeof(info));
	info.key_size = sizeof(PREDICATELOCKTAG);
	info.entry_size = sizeof(PREDICATELOCK);
	info.hash = predicatelock_hash;
	info.partition_count = NUM_PREDICATELOCK_PARTITIONS;
	PredicateLockHash = ShmemInitHash("PREDICATELOCK hash", targets * 2, targets * 2, &info,
									  DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_PARTITIONS | DHC_FIXED_SIZE);

	PredXact = static_cast<PredXactListData *>(ShmemInitStruct("PredXactList", sizeof(PredXactListData), &found));
	if (!found)
	{
		SHMQueueInit(&PredXact->availableList);
		SHMQueueInit(&PredXact->activeList);
		PredXact->SxactGlobalXmin = InvalidTransactionId;
		PredXact->SxactGlobalXminCount = 0;
		PredXact->WritableSxactCount = 0;
		// One below the first normal number, as the counter is raised before its value is used.
		PredXact->LastSxactCommitSeqNo = FirstNormalSerCommitSeqNo - 1;
		PredXact->CanPartialClearThrough = 0;
		PredXact->HavePartialClearedThrough = 0;
		const Size bytes = mul_size(records, sizeof(PredXactListElementData));

		PredXact->element = static_cast<PredXactListElementData *>(ShmemAlloc(bytes));
		if (PredXact->element == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_OUT_OF_MEMORY),
					 errmsg("not enough shared memory for elements of data structure \"%s\" (%lu bytes requested)",
							"PredXactList", static_cast<unsigned long>(bytes))));
		memset(PredXact->element, 0, bytes);
		for (int64 i = 0; i < records; i++)
			SHMQueueInsertBefore(&PredXact->availableList, &PredXact->element[i].link);

		// The summary record is taken from the same pool, so it uses up one of the counted records
		// for good. Marked committed from the outset, it is passed over by code that looks for
		// running transactions.
		SerializableXactRecord *old = CreatePredXact();

		old->vxid.backendId = InvalidBackendId;
		old->vxid.localTransactionId = 0;
		old->prepareSeqNo = 0;
		old->commitSeqNo = 0;
		old->SeqNo.lastCommitBeforeSnapshot = 0;
		SHMQueueInit(&old->outConflicts);
		SHMQueueInit(&old->inConflicts);
		SHMQueueInit(&old->predicateLocks);
		SHMQueueElemInit(&old->finishedLink);
		SHMQueueInit(&old->possibleUnsafeConflicts);
		old->topXid = InvalidTransactionId;
		old->finishedBefore = InvalidTransactionId;
		old->xmin = InvalidTransactionId;
		old->flags = SXACT_FLAG_COMMITTED;
		old->pid = 0;
		PredXact->OldCommittedSxact = old;
	}

	memset(&info, 0, sizeof(info));
	info.key_size = sizeof(SERIALIZABLEXIDTAG);
	info.entry_size = sizeof(SERIALIZABLEXID);
	info.hash = tag_hash;
	SerializableXidHash = ShmemInitHash("SERIALIZABLEXID hash", records, records, &info,
										DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_FIXED_SIZE);

	RWConflictPool = static_cast<RWConflictPoolHeaderData *>(
		ShmemInitStruct("RWConflictPool", sizeof(RWConflictPoolHeaderData), &found));
	if (!found)
	{
		const Size bytes = mul_size(records * 5, sizeof(RWConflictData));

		SHMQueueInit(&RWConflictPool->availableList);
		RWConflictPool->element = static_cast<RWConflictData *>(ShmemAlloc(bytes));
		if (RWConflictPool->element == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_OUT_OF_MEMORY),
					 errmsg("not enough shared memory for elements of data structure \"%s\" (%lu bytes requested)",
							"RWConflictPool", static_cast<unsigned long>(bytes))));
		memset(RWConflictPool->element, 0, bytes);
		for (int64 i = 0; i < records * 5; i++)
			SHMQueueInsertBefore(&RWConflictPool->availableList, &RWConflictPool->element[i].outLink);
	}

	FinishedSerializableTransactions = static_cast<SHMQueue *>(
		ShmemInitStruct("FinishedSerializableTransactions", sizeof(SHMQueue), &found));
	if (!found)
		SHMQueueInit(FinishedSerializableTransactions);

	// Set before the file is initialised, because the page order is circular and the buffer code
	// needs this function to tell which pages are old.
	OldSerXidSlruCtl->PagePrecedes = OldSerXidPagePrecedes;
	SimpleLruInit(OldSerXidSlruCtl, "OldSerXid SLRU Ctl", 16, 0, OldSerXidLWLock, "vq_serial");
	oldSerXidControl = static_cast<OldSerXidControlData *>(
		ShmemInitStruct("OldSerXidControlData", sizeof(OldSerXidControlData), &found));
	if (!found)
	{
		oldSerXidControl->headPage = -1;
		oldSerXidControl->headXid = InvalidTransactionId;
		oldSerXidControl->tailXid = InvalidTransactionId;
		oldSerXidControl->warningIssued = false;
	}
}

/* ---- predicate locks: acquiring with promotion ---- */

namespace
{

bool
GetParentPredicateLockTag(const PredicateTargetTag &tag, PredicateTargetTag *parent)
{
	// Goes one level up: row {db, rel, 12, 3} becomes page {db, rel, 12, 0}, and that becomes the
	// relation tag with InvalidBlockNumber. A relation has no parent, which is what ends every
	// loop built on this function.
	if (TargetTagIsTuple(tag))
	{
		*parent = PageTag(tag.database, tag.relation, tag.block);
		return true;
	}
	if (TargetTagIsPage(tag))
	{
		*parent = RelationTag(tag.database, tag.relation);
		return true;
	}
	return false;
}

/* The child count at which a parent is locked instead of its children. */
int32
PredicateLockPromotionThreshold(const PredicateTargetTag &parent)
{
	// Three row locks on a page turn into one page lock. A relation is locked whole at half of
	// max_predicate_locks_per_xact, 32 with the default of 64. Coarser locks save shared memory at
	// the price of more false conflicts.
	if (TargetTagIsPage(parent))
		return 3;
	return max_predicate_locks_per_xact / 2;
}

bool
PredicateLockExists(const PredicateTargetTag &tag)
{
	auto	   *lock = static_cast<LOCALPREDICATELOCK *>(
		hash_search(LocalPredicateLockHash, &tag, HASH_ACTION_FIND, nullptr));

	// An entry that only counts children is not a lock, so finding it is not enough.
	return lock != nullptr && lock->held;
}

bool
CoarserLockCovers(const PredicateTargetTag &tag)
{
	PredicateTargetTag t = tag,
				parent;

	while (GetParentPredicateLockTag(t, &parent))
	{
		if (PredicateLockExists(parent))
			return true;
		t = parent;
	}
	return false;
}

/* Whether covering (a page or relation tag) covers tag. */
bool
TargetTagCovers(const PredicateTargetTag &covering, const PredicateTargetTag &tag)
{
	// A tag does not cover itself: a page covers the rows in it, and a relation covers its pages
	// and rows. This keeps DeleteChildTargetLocks from removing the very lock it was called for.
	if (covering.database != tag.database || covering.relation != tag.relation || TargetTagIsTuple(covering))
		return false;
	if (TargetTagIsPage(covering))
		return TargetTagIsTuple(tag) && tag.block == covering.block;
	return TargetTagIsPage(tag) || TargetTagIsTuple(tag);
}

/* The target goes once no lock is left on it; caller holds its partition lock. */
void
RemoveTargetIfNoLongerUsed(PREDICATELOCKTARGET *target, uint32 targettaghash)
{
	if (!SHMQueueEmpty(&target->predicateLocks))
		return;
	hash_search_with_hash_value(PredicateLockTargetHash, &target->tag, targettaghash, HASH_ACTION_REMOVE, nullptr);
}

void
DecrementParentLocks(const PredicateTargetTag &tag)
{
	PredicateTargetTag t = tag,
				parent;

	while (GetParentPredicateLockTag(t, &parent))
	{
		auto	   *lock = static_cast<LOCALPREDICATELOCK *>(
			hash_search(LocalPredicateLockHash, &parent, HASH_ACTION_FIND, nullptr));

		if (lock != nullptr)
		{
			// The guard keeps the count from going below zero. An entry is dropped when it counts
			// nothing and is not held, since it then carries no information; a held one must stay,
			// as it records a lock.
			if (lock->childLocks > 0)
				lock->childLocks--;
			if (lock->childLocks == 0 && !lock->held)
				hash_search(LocalPredicateLockHash, &parent, HASH_ACTION_REMOVE, nullptr);
		}
		t = parent;
	}
}

/* Counts the new lock in its ancestors; true with *promote set when one reached its threshold. */
bool
CheckAndPromotePredicateLockRequest(const PredicateTargetTag &tag, PredicateTargetTag *promote)
{
	PredicateTargetTag t = tag,
				parent;
	bool		found_one = false;

	while (GetParentPredicateLockTag(t, &parent))
	{
		bool		found;
		auto	   *lock = static_cast<LOCALPREDICATELOCK *>(
			hash_search(LocalPredicateLockHash, &parent, HASH_ACTION_ENTER, &found));

		if (!found)
		{
			lock->held = false;
			lock->childLocks = 1;
		}
		else
			lock->childLocks++;
		// The loop goes on after a hit and overwrites the result, so when both the page and the
		// relation reach their threshold the relation wins and one promotion does the work of two.
		if (lock->childLocks >= PredicateLockPromotionThreshold(parent))
		{
			*promote = parent;
			found_one = true;
		}
		t = parent;
	}
	return found_one;
}

/* Creates (target, sxact); caller holds PredicateLockListLWLock and the partition lock. */
PREDICATELOCK *
CreatePredicateLock(const PredicateTargetTag &tag, uint32 targettaghash, SerializableXactRecord *sxact,
					bool *failed)
{
	bool		found;
	auto	   *target = static_cast<PREDICATELOCKTARGET *>(
		hash_search_with_hash_value(PredicateLockTargetHash, &tag, targettaghash, HASH_ACTION_ENTER_OR_NULL, &found));

	*failed = false;
	if (target == nullptr)
	{
		*failed = true;
		return nullptr;
	}
	if (!found)
		SHMQueueInit(&target->predicateLocks);

	PREDICATELOCKTAG locktag = {target, sxact};
	auto	   *lock = static_cast<PREDICATELOCK *>(
		hash_search_with_hash_value(PredicateLockHash, &locktag, LockHashCodeFromTargetHashCode(&locktag, targettaghash),
									HASH_ACTION_ENTER_OR_NULL, &found));

	if (lock == nullptr)
	{
		// The target may have been created a moment ago for this lock. Removing it when empty
		// keeps the rule that a target entry exists only while it has locks, which
		// PageIsPredicateLocked depends on.
		RemoveTargetIfNoLongerUsed(target, targettaghash);
		*failed = true;
		return nullptr;
	}
	if (!found)
	{
		// An existing entry is already on both lists, and inserting it again would corrupt them.
		// This makes the call harmless when the same transaction asks twice, for example after its
		// lock was copied here by a page split.
		SHMQueueInsertBefore(&target->predicateLocks, &lock->targetLink);
		SHMQueueInsertBefore(&sxact->predicateLocks, &lock->xactLink);
		lock->commitSeqNo = InvalidSerCommitSeqNo;
	}
	return lock;
}

void
CreateSharedPredicateLock(const PredicateTargetTag &tag, uint32 targettaghash, SerializableXactRecord *sxact)
{
	const LWLockId partitionLock = PartitionLock(targettaghash);
	bool		failed;

	// Shared mode is enough because a running transaction adds to its own list only. Operations
	// that alter the lists of others, such as a page split, take this lock exclusive and so shut
	// out everyone here.
	PredLWLockAcquire(PredicateLockListLWLock, LW_SHARED);
	PredLWLockAcquire(partitionLock, LW_EXCLUSIVE);
	(void) CreatePredicateLock(tag, targettaghash, sxact, &failed);
	LWLockRelease(partitionLock);
	LWLockRelease(PredicateLockListLWLock);
	// Reported after both locks are released, so the error leaves no partition blocked.
	if (failed)
		OutOfPredicateLockMemory();
}

/* Deletes this transaction's locks that the new page or relation lock covers. */
void
DeleteChildTargetLocks(const PredicateTargetTag &newtag)
{
	SerializableXactRecord *sxact = MySerializableXact;

	PredLWLockAcquire(PredicateLockListLWLock, LW_SHARED);
	PREDICATELOCK *lock = NEXT_LOCK_OF_XACT(&sxact->predicateLocks, &sxact->predicateLocks);

	while (lock != nullptr)
	{
		// The next lock must be fetched first, as the current entry may be removed from the table
		// below. The tag is copied for the same reason: its target may disappear, and the parent
		// counts are corrected afterwards.
		PREDICATELOCK *next = NEXT_LOCK_OF_XACT(&sxact->predicateLocks, &lock->xactLink);
		PREDICATELOCKTARGET *target = lock->tag.myTarget;
		const PredicateTargetTag oldtag = target->tag;

		if (TargetTagCovers(newtag, oldtag))
		{
			const uint32 targettaghash = TargetTagHashCode(&oldtag);
			const LWLockId partitionLock = PartitionLock(targettaghash);
			PREDICATELOCKTAG locktag = lock->tag;

			PredLWLockAcquire(partitionLock, LW_EXCLUSIVE);
			SHMQueueDelete(&lock->xactLink);
			SHMQueueDelete(&lock->targetLink);
			hash_search_with_hash_value(PredicateLockHash, &locktag,
										LockHashCodeFromTargetHashCode(&locktag, targettaghash), HASH_ACTION_REMOVE,
										nullptr);
			RemoveTargetIfNoLongerUsed(target, targettaghash);
			LWLockRelease(partitionLock);
			DecrementParentLocks(oldtag);
		}
		lock = next;
	}
	LWLockRelease(PredicateLockListLWLock);
}

void
PredicateLockAcquire(const PredicateTargetTag &tag)
{
	if (PredicateLockExists(tag) || CoarserLockCovers(tag))
		return;

	const uint32 targettaghash = TargetTagHashCode(&tag);
	bool		found;
	// The local table uses the same tag hash as the shared one, so one hash value serves both. An
	// entry that already existed as a child counter keeps its count and just becomes held.
	auto	   *locallock = static_cast<LOCALPREDICATELOCK *>(
		hash_search_with_hash_value(LocalPredicateLockHash, &tag, targettaghash, HASH_ACTION_ENTER, &found));

	locallock->held = true;
	if (!found)
		locallock->childLocks = 0;

	CreateSharedPredicateLock(tag, targettaghash, MySerializableXact);

	PredicateTargetTag promote;

	// Example with rows on one page: the third row lock brings the page's count to 3, so the page
	// is locked by recursion. That adds one to the relation's count, making 4; then the three row
	// locks are deleted, leaving 0 on the page and 1 on the relation. The coarse lock exists
	// before the fine ones go, so there is no moment without cover.
	if (CheckAndPromotePredicateLockRequest(tag, &promote))
		PredicateLockAcquire(promote);
	else if (!TargetTagIsTuple(tag))
		DeleteChildTargetLocks(tag);
}

}								/* namespace */

void
PredicateLockRelation(Relation relation, Snapshot snapshot)
{
	if (!SerializationNeededForRead(relation, snapshot))
		return;
	PredicateLockAcquire(RelationTag(RelationDatabase(relation), RelationGetRelid(relation)));
}

void
PredicateLockPage(Relation relation, BlockNumber blkno, Snapshot snapshot)
{
	if (!SerializationNeededForRead(relation, snapshot))
		return;
	PredicateLockAcquire(PageTag(RelationDatabase(relation), RelationGetRelid(relation), blkno));
}

void
PredicateLockTuple(Relation relation, HeapTuple tuple, Snapshot snapshot)
{
	if (!SerializationNeededForRead(relation, snapshot))
		return;

	if (relation->classRow->relkind != RELKIND_INDEX)
	{
		// A row this transaction wrote itself needs no read marker. Without a transaction id it
		// has written nothing, so the test is skipped. The xmin is compared with TransactionXmin
		// first to avoid a subtransaction lookup for old ids, which cannot be ours.
		const TransactionId myxid = GetTopTransactionIdIfAny();

		if (TransactionIdIsValid(myxid))
		{
			const TransactionId xmin = heap_xmin(tuple->t_data);

			if (TransactionIdFollowsOrEquals(xmin, TransactionXmin) &&
				TransactionIdEquals(SubTransGetTopmostTransaction(xmin), myxid))
				return;
		}
	}

	const Oid	db = RelationDatabase(relation);
	const Oid	rel = RelationGetRelid(relation);

	// A cheap way out for a scan under a relation lock; it spares building the row tag and looking
	// up the page level for each row.
	if (PredicateLockExists(RelationTag(db, rel)))
		return;
	PredicateLockAcquire(PredicateTargetTag{db, rel, ItemPointerGetBlockNumber(&tuple->t_self),
											ItemPointerGetOffsetNumber(&tuple->t_self)});
}

/* ---- moving locks ---- */

namespace
{

/*
 * Copies (or, with removeOld, moves) the locks of oldtag to newtag; caller
 * holds PredicateLockListLWLock exclusive.  False when the new target or a
 * lock did not fit.
 */
bool
TransferPredicateLocksToNewTarget(const PredicateTargetTag &oldtag, const PredicateTargetTag &newtag, bool removeOld)
{
	const uint32 oldhash = TargetTagHashCode(&oldtag);
	const uint32 newhash = TargetTagHashCode(&newtag);
	const LWLockId oldLock = PartitionLock(oldhash);
	const LWLockId newLock = PartitionLock(newhash);
	bool		outOfShmem = false;

	// Needed for a move, which must succeed: removing the placeholder frees a target entry for the
	// new tag. It is done before the partition locks below, because it takes and releases a
	// partition lock of its own and could otherwise break the ascending order.
	if (removeOld)
		RemoveScratchTarget(false);

	const LWLockMode oldMode = removeOld ? LW_EXCLUSIVE : LW_SHARED;

	// Ascending order prevents a deadlock with others that take several partitions. When both tags
	// fall in the same partition it is locked once, and in exclusive mode, because the new target
	// is written there.
	if (oldLock < newLock)
	{
		PredLWLockAcquire(oldLock, oldMode);
		PredLWLockAcquire(newLock, LW_EXCLUSIVE);
	}
	else if (oldLock > newLock)
	{
		PredLWLockAcquire(newLock, LW_EXCLUSIVE);
		PredLWLockAcquire(oldLock, oldMode);
	}
	else
		PredLWLockAcquire(newLock, LW_EXCLUSIVE);

	auto	   *oldtarget = static_cast<PREDICATELOCKTARGET *>(
		hash_search_with_hash_value(PredicateLockTargetHash, &oldtag, oldhash, HASH_ACTION_FIND, nullptr));

	if (oldtarget != nullptr)
	{
		bool		found;
		auto	   *newtarget = static_cast<PREDICATELOCKTARGET *>(
			hash_search_with_hash_value(PredicateLockTargetHash, &newtag, newhash, HASH_ACTION_ENTER_OR_NULL, &found));

		if (newtarget == nullptr)
			outOfShmem = true;
		else
		{
			if (!found)
				SHMQueueInit(&newtarget->predicateLocks);

			PredLWLockAcquire(SerializableXactHashLWLock, LW_EXCLUSIVE);
			PREDICATELOCK *oldlock = NEXT_LOCK_OF_TARGET(&oldtarget->predicateLocks, &oldtarget->predicateLocks);

			while (oldlock != nullptr)
			{
				PREDICATELOCK *next = NEXT_LOCK_OF_TARGET(&oldtarget->predicateLocks, &oldlock->targetLink);
				SerializableXactRecord *holder = oldlock->tag.myXact;
				const SerCommitSeqNo seqno = oldlock->commitSeqNo;

				if (removeOld)
				{
					// The old entry is removed before the new one is entered. When moving, each
					// step therefore frees the room it is about to use, and a full lock table does
					// not stop it.
					PREDICATELOCKTAG oldlocktag = oldlock->tag;

					SHMQueueDelete(&oldlock->xactLink);
					SHMQueueDelete(&oldlock->targetLink);
					hash_search_with_hash_value(PredicateLockHash, &oldlocktag,
												LockHashCodeFromTargetHashCode(&oldlocktag, oldhash),
												HASH_ACTION_REMOVE, nullptr);
				}

				PREDICATELOCKTAG newlocktag = {newtarget, holder};
				auto	   *newlock = static_cast<PREDICATELOCK *>(
					hash_search_with_hash_value(PredicateLockHash, &newlocktag,
												LockHashCodeFromTargetHashCode(&newlocktag, newhash),
												HASH_ACTION_ENTER_OR_NULL, &found));

				if (newlock == nullptr)
				{
					outOfShmem = true;
					break;
				}
				// The holder may already have a lock on the new target. Then only the stamp is
				// merged, keeping the later one: for the summary record, 7 and 9 become 9, so the
				// lock is not cleared before the last transaction behind it is out of date.
				if (!found)
				{
					SHMQueueInsertBefore(&newtarget->predicateLocks, &newlock->targetLink);
					SHMQueueInsertBefore(&holder->predicateLocks, &newlock->xactLink);
					newlock->commitSeqNo = seqno;
				}
				else if (newlock->commitSeqNo < seqno)
					newlock->commitSeqNo = seqno;
				oldlock = next;
			}
			LWLockRelease(SerializableXactHashLWLock);

			// Happens after the record lock is released. Locks that were on the new target before
			// this call go as well, so a caller that gets false must cover the new page in another
			// way, as PredicateLockPageSplit does with a relation lock.
			if (outOfShmem)
			{
				/* The new target goes with every lock on it; the old page keeps its own. */
				PREDICATELOCK *l = NEXT_LOCK_OF_TARGET(&newtarget->predicateLocks, &newtarget->predicateLocks);

				while (l != nullptr)
				{
					PREDICATELOCK *n = NEXT_LOCK_OF_TARGET(&newtarget->predicateLocks, &l->targetLink);
					PREDICATELOCKTAG t = l->tag;

					SHMQueueDelete(&l->xactLink);
					SHMQueueDelete(&l->targetLink);
					hash_search_with_hash_value(PredicateLockHash, &t, LockHashCodeFromTargetHashCode(&t, newhash),
												HASH_ACTION_REMOVE, nullptr);
					l = n;
				}
				RemoveTargetIfNoLongerUsed(newtarget, newhash);
			}
			else if (removeOld)
				RemoveTargetIfNoLongerUsed(oldtarget, oldhash);
		}
	}

	if (oldLock < newLock)
	{
		LWLockRelease(newLock);
		LWLockRelease(oldLock);
	}
	else if (oldLock > newLock)
	{
		LWLockRelease(oldLock);
		LWLockRelease(newLock);
	}
	else
		LWLockRelease(newLock);

	if (removeOld)
		RestoreScratchTarget(false);
	return !outOfShmem;
}

/* Whether no serializable transaction is active (read without a lock, see the callers). */
bool
NoSerializableXactActive(void)
{
	return !TransactionIdIsValid(PredXact->SxactGlobalXmin);
}

}								/* namespace */

void
PredicateLockPageSplit(Relation relation, BlockNumber oldblkno, BlockNumber newblkno)
{
	if (NoSerializableXactActive() || !PredicateLockingNeededForRelation(relation))
		return;

	const Oid	db = RelationDatabase(relation);
	const Oid	rel = RelationGetRelid(relation);
	const PredicateTargetTag oldtag = PageTag(db, rel, oldblkno);

	// Exclusive, because the locks of other transactions are added and removed, while those
	// transactions walk or change their own lists under the shared mode.
	PredLWLockAcquire(PredicateLockListLWLock, LW_EXCLUSIVE);
	if (!TransferPredicateLocksToNewTarget(oldtag, PageTag(db, rel, newblkno), false))
	{
		/* No room for the new page's locks: the old page's become one relation lock. */
		bool		ok = TransferPredicateLocksToNewTarget(oldtag, RelationTag(db, rel), true);

		Assert(ok);
		(void) ok;
	}
	LWLockRelease(PredicateLockListLWLock);
}

void
PredicateLockPageCombine(Relation relation, BlockNumber oldblkno, BlockNumber newblkno)
{
	/* Copied, not moved: other processes' local tables cannot be corrected. */
	PredicateLockPageSplit(relation, oldblkno, newblkno);
}

namespace
{

/* Every lock on the relation (or, with transfer, moved to its table's relation lock). */
void
DropAllPredicateLocksFromTable(Relation relation, bool transfer)
{
	if (NoSerializableXactActive() || !PredicateLockingNeededForRelation(relation))
		return;

	const Oid	db = RelationDatabase(relation);
	const Oid	relId = RelationGetRelid(relation);
	const bool	isIndex = relation->classRow->relkind == RELKIND_INDEX;
	const Oid	heapId = isIndex ? relation->indexRow->indrelid : relId;
	const PredicateTargetTag heaptag = RelationTag(db, heapId);
	const uint32 heaphash = TargetTagHashCode(&heaptag);
	PREDICATELOCKTARGET *heaptarget = nullptr;

	PredLWLockAcquire(PredicateLockListLWLock, LW_EXCLUSIVE);
	// Targets of one relation are spread over all partitions, so the whole table is locked, in
	// ascending order. With every partition held exclusive the scratch target can be removed
	// without taking its lock again, hence the true passed below.
	for (int i = 0; i < NUM_PREDICATELOCK_PARTITIONS; i++)
		PredLWLockAcquire(FirstPredicateLockMgrLock + i, LW_EXCLUSIVE);
	PredLWLockAcquire(SerializableXactHashLWLock, LW_EXCLUSIVE);

	if (transfer)
		RemoveScratchTarget(true);

	DynaHashScan scan;

	hash_seq_init(&scan, PredicateLockTargetHash);
	while (auto *oldtarget = static_cast<PREDICATELOCKTARGET *>(hash_seq_search(&scan)))
	{
		if (oldtarget->tag.relation != relId || oldtarget->tag.database != db)
			continue;
		// Relation-level locks on a table are already where the transfer would put them. For an
		// index they are not skipped, since they must go to the table's tag.
		if (transfer && !isIndex && !TargetTagIsTuple(oldtarget->tag) && !TargetTagIsPage(oldtarget->tag))
			continue;

		if (transfer && heaptarget == nullptr)
		{
			bool		found;

			// Created when the first lock to move is found, so a relation without locks leaves no
			// empty target behind. The removed scratch entry provides the room.
			heaptarget = static_cast<PREDICATELOCKTARGET *>(
				hash_search_with_hash_value(PredicateLockTargetHash, &heaptag, heaphash, HASH_ACTION_ENTER, &found));
			if (!found)
				SHMQueueInit(&heaptarget->predicateLocks);
		}

		const uint32 oldhash = TargetTagHashCode(&oldtarget->tag);
		PREDICATELOCK *oldlock = NEXT_LOCK_OF_TARGET(&oldtarget->predicateLocks, &oldtarget->predicateLocks);

		while (oldlock != nullptr)
		{
			PREDICATELOCK *next = NEXT_LOCK_OF_TARGET(&oldtarget->predicateLocks, &oldlock->targetLink);
			// Copied because the entry is removed a few lines below and its holder is still needed
			// for the new lock.
			PREDICATELOCKTAG oldlocktag = oldlock->tag;
			const SerCommitSeqNo seqno = oldlock->commitSeqNo;

			SHMQueueDelete(&oldlock->xactLink);
			SHMQueueDelete(&oldlock->targetLink);
			hash_search_with_hash_value(PredicateLockHash, &oldlocktag,
										LockHashCodeFromTargetHashCode(&oldlocktag, oldhash), HASH_ACTION_REMOVE,
										nullptr);
			if (transfer)
			{
				bool		found;
				PREDICATELOCKTAG newlocktag = {heaptarget, oldlocktag.myXact};
				auto	   *newlock = static_cast<PREDICATELOCK *>(
					hash_search_with_hash_value(PredicateLockHash, &newlocktag,
												LockHashCodeFromTargetHashCode(&newlocktag, heaphash),
												HASH_ACTION_ENTER, &found));

				if (!found)
				{
					SHMQueueInsertBefore(&heaptarget->predicateLocks, &newlock->targetLink);
					SHMQueueInsertBefore(&oldlocktag.myXact->predicateLocks, &newlock->xactLink);
					newlock->commitSeqNo = seqno;
				}
				else if (newlock->commitSeqNo < seqno)
					newlock->commitSeqNo = seqno;
			}
			oldlock = next;
		}
		hash_search_with_hash_value(PredicateLockTargetHash, &oldtarget->tag, oldhash, HASH_ACTION_REMOVE, nullptr);
	}

	if (transfer)
		RestoreScratchTarget(true);

	LWLockRelease(SerializableXactHashLWLock);
	for (int i = NUM_PREDICATELOCK_PARTITIONS; --i >= 0;)
		LWLockRelease(FirstPredicateLockMgrLock + i);
	LWLockRelease(PredicateLockListLWLock);
}

}								/* namespace */

void
TransferPredicateLocksToHeapRelation(Relation relation)
{
	DropAllPredicateLocksFromTable(relation, true);
}

bool
PageIsPredicateLocked(Relation relation, BlockNumber blkno)
{
	// Looks at the page target alone; row and relation locks do not count. As an unused target is
	// removed at once, its existence means that a lock is on it. The answer may be out of date as
	// soon as the partition lock is released.
	const PredicateTargetTag tag = PageTag(RelationDatabase(relation), RelationGetRelid(relation), blkno);
	const uint32 hash = TargetTagHashCode(&tag);
	const LWLockId partitionLock = PartitionLock(hash);

	PredLWLockAcquire(partitionLock, LW_SHARED);
	void	   *target = hash_search_with_hash_value(PredicateLockTargetHash, &tag, hash, HASH_ACTION_FIND, nullptr);

	LWLockRelease(partitionLock);
	return target != nullptr;
}

PredicateLockData *
GetPredicateLockStatusData(void)
{
	PredicateLockData *data = palloc0_object<PredicateLockData>();

	for (int i = 0; i < NUM_PREDICATELOCK_PARTITIONS; i++)
		PredLWLockAcquire(FirstPredicateLockMgrLock + i, LW_SHARED);
	PredLWLockAcquire(SerializableXactHashLWLock, LW_SHARED);

	// Counted after all partitions are locked, so the number cannot change before the scan that
	// fills the arrays. At least one element is allocated to avoid a request for zero bytes.
	const int32 n = hash_get_num_entries(PredicateLockHash);

	data->nelements = n;
	data->targets = static_cast<PredicateTargetTag *>(palloc(sizeof(PredicateTargetTag) * (n > 0 ? n : 1)));
	data->holders = static_cast<PredicateLockHolder *>(palloc(sizeof(PredicateLockHolder) * (n > 0 ? n : 1)));

	DynaHashScan scan;
	int32		i = 0;

	hash_seq_init(&scan, PredicateLockHash);
	while (auto *lock = static_cast<PREDICATELOCK *>(hash_seq_search(&scan)))
	{
		data->targets[i] = lock->tag.myTarget->tag;
		data->holders[i].vxid = lock->tag.myXact->vxid;
		data->holders[i].pid = lock->tag.myXact->pid;
		i++;
	}
	Assert(i == n);

	LWLockRelease(SerializableXactHashLWLock);
	for (int p = NUM_PREDICATELOCK_PARTITIONS; --p >= 0;)
		LWLockRelease(FirstPredicateLockMgrLock + p);
	return data;
}

/* ---- clean-up and summary of finished transactions ---- */

namespace
{

/*
 * Frees what a finished transaction keeps: its locks (or, summarising, moves
 * them to the summary record), and unless partial its conflicts and record.
 * Caller holds SerializableFinishedListLWLock.
 */
void
ReleaseOneSerializableXact(SerializableXactRecord *sxact, bool partial, bool summarize)
{
	SerializableXactRecord *old = PredXact->OldCommittedSxact;

	PredLWLockAcquire(PredicateLockListLWLock, LW_SHARED);
	PREDICATELOCK *lock = NEXT_LOCK_OF_XACT(&sxact->predicateLocks, &sxact->predicateLocks);

	while (lock != nullptr)
	{
		PREDICATELOCK *next = NEXT_LOCK_OF_XACT(&sxact->predicateLocks, &lock->xactLink);
		PREDICATELOCKTAG tag = lock->tag;
		PREDICATELOCKTARGET *target = tag.myTarget;
		const uint32 targettaghash = TargetTagHashCode(&target->tag);
		const LWLockId partitionLock = PartitionLock(targettaghash);

		PredLWLockAcquire(partitionLock, LW_EXCLUSIVE);
		SHMQueueDelete(&lock->targetLink);
		SHMQueueDelete(&lock->xactLink);
		hash_search_with_hash_value(PredicateLockHash, &tag, LockHashCodeFromTargetHashCode(&tag, targettaghash),
									HASH_ACTION_REMOVE, nullptr);
		// When summarising, the summary record takes the lock over on the same target. The target
		// is not tested for being unused in between, since it may be empty for a moment and the
		// new entry needs its address. The old entry's removal has just freed room for the new
		// one.
		if (summarize)
		{
			bool		found;
			PREDICATELOCKTAG newtag = {target, old};
			auto	   *newlock = static_cast<PREDICATELOCK *>(
				hash_search_with_hash_value(PredicateLockHash, &newtag,
											LockHashCodeFromTargetHashCode(&newtag, targettaghash),
											HASH_ACTION_ENTER_OR_NULL, &found));

			if (newlock == nullptr)
			{
				RemoveTargetIfNoLongerUsed(target, targettaghash);
				LWLockRelease(partitionLock);
				LWLockRelease(PredicateLockListLWLock);
				OutOfPredicateLockMemory();
			}
			if (!found)
			{
				SHMQueueInsertBefore(&target->predicateLocks, &newlock->targetLink);
				SHMQueueInsertBefore(&old->predicateLocks, &newlock->xactLink);
				newlock->commitSeqNo = sxact->commitSeqNo;
			}
			else if (newlock->commitSeqNo < sxact->commitSeqNo)
				newlock->commitSeqNo = sxact->commitSeqNo;
		}
		else
			RemoveTargetIfNoLongerUsed(target, targettaghash);
		LWLockRelease(partitionLock);
		lock = next;
	}
	SHMQueueInit(&sxact->predicateLocks);
	LWLockRelease(PredicateLockListLWLock);

	PredLWLockAcquire(SerializableXactHashLWLock, LW_EXCLUSIVE);
	// A partial release keeps the record and its conflicts out. Running read-only transactions
	// that overlap this one may still need to know that it wrote and whom it conflicts with.
	if (!partial)
	{
		RWConflictData *c = NEXT_OUT_CONFLICT(&sxact->outConflicts, &sxact->outConflicts);

		while (c != nullptr)
		{
			RWConflictData *next = NEXT_OUT_CONFLICT(&sxact->outConflicts, &c->outLink);

			// With the conflict element gone, the flag on the other party is all that remains of
			// the dependency. The loop over incoming conflicts does the same in the other
			// direction.
			if (summarize)
				c->sxactIn->flags |= SXACT_FLAG_SUMMARY_CONFLICT_IN;
			ReleaseRWConflict(c);
			c = next;
		}
	}
	RWConflictData *c = NEXT_IN_CONFLICT(&sxact->inConflicts, &sxact->inConflicts);

	while (c != nullptr)
	{
		RWConflictData *next = NEXT_IN_CONFLICT(&sxact->inConflicts, &c->inLink);

		if (summarize)
			c->sxactOut->flags |= SXACT_FLAG_SUMMARY_CONFLICT_OUT;
		ReleaseRWConflict(c);
		c = next;
	}
	if (!partial)
	{
		if (TransactionIdIsValid(sxact->topXid))
		{
			SERIALIZABLEXIDTAG tag = {sxact->topXid};

			hash_search(SerializableXidHash, &tag, HASH_ACTION_REMOVE, nullptr);
		}
		ReleasePredXact(sxact);
	}
	LWLockRelease(SerializableXactHashLWLock);
}

/* Frees the finished transactions that no active one overlaps any more. */
void
ClearOldPredicateLocks(void)
{
	PredLWLockAcquire(SerializableFinishedListLWLock, LW_EXCLUSIVE);
	PredLWLockAcquire(SerializableXactHashLWLock, LW_SHARED);

	auto	   *finished = queue_next<SerializableXactRecord>(FinishedSerializableTransactions,
															 FinishedSerializableTransactions,
															 offsetof(SerializableXactRecord, finishedLink));

	while (finished != nullptr)
	{
		auto	   *next = queue_next<SerializableXactRecord>(FinishedSerializableTransactions, &finished->finishedLink,
															 offsetof(SerializableXactRecord, finishedLink));

		// A finished transaction can go when the oldest running snapshot began after it ended.
		// With a global xmin of 130, one with finishedBefore 125 or 130 is freed and one with 131
		// is kept.
		if (!TransactionIdIsValid(PredXact->SxactGlobalXmin) ||
			TransactionIdPrecedesOrEquals(finished->finishedBefore, PredXact->SxactGlobalXmin))
		{
			// The record lock must be given up first, because the release takes
			// PredicateLockListLWLock and partition locks, which come earlier in the lock order.
			// The finished list stays locked exclusive, so the next pointer fetched above remains
			// valid.
			LWLockRelease(SerializableXactHashLWLock);
			SHMQueueDelete(&finished->finishedLink);
			ReleaseOneSerializableXact(finished, false, false);
			PredLWLockAcquire(SerializableXactHashLWLock, LW_SHARED);
		}
		else if (finished->commitSeqNo > PredXact->HavePartialClearedThrough &&
				 finished->commitSeqNo <= PredXact->CanPartialClearThrough)
		{
			const SerCommitSeqNo seqno = finished->commitSeqNo;

			LWLockRelease(SerializableXactHashLWLock);
			// Here the transactions that still overlap are themselves read-only. A finished
			// read-only transaction cannot conflict with them and goes entirely; a writer gives up
			// just its locks and incoming conflicts.
			if (SxactIsReadOnly(finished))
			{
				SHMQueueDelete(&finished->finishedLink);
				ReleaseOneSerializableXact(finished, false, false);
			}
			else
				ReleaseOneSerializableXact(finished, true, false);
			PredLWLockAcquire(SerializableXactHashLWLock, LW_EXCLUSIVE);
			PredXact->HavePartialClearedThrough = seqno;
			LWLockRelease(SerializableXactHashLWLock);
			PredLWLockAcquire(SerializableXactHashLWLock, LW_SHARED);
		}
		else
			break;
		finished = next;
	}
	const SerCommitSeqNo clearThrough = PredXact->CanPartialClearThrough;

	LWLockRelease(SerializableXactHashLWLock);

	/* The summary record's locks from transactions nobody overlaps any more. */
	SerializableXactRecord *old = PredXact->OldCommittedSxact;

	PredLWLockAcquire(PredicateLockListLWLock, LW_SHARED);
	PREDICATELOCK *lock = NEXT_LOCK_OF_XACT(&old->predicateLocks, &old->predicateLocks);

	while (lock != nullptr)
	{
		PREDICATELOCK *next = NEXT_LOCK_OF_XACT(&old->predicateLocks, &lock->xactLink);

		// Summary locks carry no finishedBefore, so the commit stamp decides. Once all writers
		// that ran alongside those commits have ended, no write can conflict with these reads.
		if (lock->commitSeqNo <= clearThrough)
		{
			PREDICATELOCKTAG tag = lock->tag;
			PREDICATELOCKTARGET *target = tag.myTarget;
			const uint32 targettaghash = TargetTagHashCode(&target->tag);
			const LWLockId partitionLock = PartitionLock(targettaghash);

			PredLWLockAcquire(partitionLock, LW_EXCLUSIVE);
			SHMQueueDelete(&lock->targetLink);
			SHMQueueDelete(&lock->xactLink);
			hash_search_with_hash_value(PredicateLockHash, &tag, LockHashCodeFromTargetHashCode(&tag, targettaghash),
										HASH_ACTION_REMOVE, nullptr);
			RemoveTargetIfNoLongerUsed(target, targettaghash);
			LWLockRelease(partitionLock);
		}
		lock = next;
	}
	LWLockRelease(PredicateLockListLWLock);
	LWLockRelease(SerializableFinishedListLWLock);
}

/* No record is free: folds the oldest committed transaction into the summary. */
void
SummarizeOldestCommittedSxact(void)
{
	PredLWLockAcquire(SerializableFinishedListLWLock, LW_EXCLUSIVE);
	auto	   *sxact = queue_next<SerializableXactRecord>(FinishedSerializableTransactions,
														  FinishedSerializableTransactions,
														  offsetof(SerializableXactRecord, finishedLink));

	// Not an error: between the caller's failed attempt and this lock, another process may have
	// cleared the finished list. The caller loops and tries again for a record.
	if (sxact == nullptr)
	{
		LWLockRelease(SerializableFinishedListLWLock);
		return;
	}

	// A writer's id must stay answerable after its record is gone, because readers may still meet
	// row versions it made. A read-only or id-less transaction leaves no such versions and needs
	// no entry.
	const bool	toFile = TransactionIdIsValid(sxact->topXid) && !SxactIsReadOnly(sxact);

	/* Refused before anything moves: the record stays on the list. */
	if (toFile && !OldSerXidHasRoomFor(sxact->topXid))
	{
		LWLockRelease(SerializableFinishedListLWLock);
		ereport(ERROR,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("memory for serializable conflict tracking is exhausted"),
				 errhint("There might be an idle transaction or a forgotten prepared transaction causing this.")));
	}

	SHMQueueDelete(&sxact->finishedLink);
	if (toFile)
		OldSerXidAdd(sxact->topXid, SxactHasConflictOut(sxact) ? sxact->SeqNo.earliestOutConflictCommit
								  : InvalidSerCommitSeqNo);
	ReleaseOneSerializableXact(sxact, false, true);
	LWLockRelease(SerializableFinishedListLWLock);
}

/* The oldest xmin of the running serializable transactions, and how many have it. */
void
SetNewSxactGlobalXmin(void)
{
	// Recomputed from the active list when the last transaction with the old minimum ends. The
	// caller holds SerializableXactHashLWLock exclusive, and the result is passed on to the
	// summary file, whose tail follows it.
	PredXact->SxactGlobalXmin = InvalidTransactionId;
	PredXact->SxactGlobalXminCount = 0;

	for (auto *elem = static_cast<PredXactListElementData *>(
			 SHMQueueNext(&PredXact->activeList, &PredXact->activeList, offsetof(PredXactListElementData, link)));
		 elem != nullptr;
		 elem = static_cast<PredXactListElementData *>(
			 SHMQueueNext(&PredXact->activeList, &elem->link, offsetof(PredXactListElementData, link))))
	{
		SerializableXactRecord *sxact = &elem->sxact;

		if (SxactIsRolledBack(sxact) || SxactIsCommitted(sxact) || sxact == PredXact->OldCommittedSxact)
			continue;
		if (!TransactionIdIsValid(PredXact->SxactGlobalXmin) ||
			TransactionIdPrecedes(sxact->xmin, PredXact->SxactGlobalXmin))
		{
			PredXact->SxactGlobalXmin = sxact->xmin;
			PredXact->SxactGlobalXminCount = 1;
		}
		else if (TransactionIdEquals(sxact->xmin, PredXact->SxactGlobalXmin))
			PredXact->SxactGlobalXminCount++;
	}
	OldSerXidSetActiveSerXmin(PredXact->SxactGlobalXmin);
}

void
CreateLocalPredicateLockHash(void)
{
	DynaHashControl info;

	memset(&info, 0, sizeof(info));
	info.key_size = sizeof(PredicateTargetTag);
	info.entry_size = sizeof(LOCALPREDICATELOCK);
	info.hash = tag_hash;
	LocalPredicateLockHash = hash_create("Local predicate lock", max_predicate_locks_per_xact, &info,
										 DHC_ENTRY_SIZES | DHC_HASH_FUNCTION);
}

void
DropLocalPredicateLockHash(void)
{
	if (LocalPredicateLockHash != nullptr)
	{
		hash_destroy(LocalPredicateLockHash);
		LocalPredicateLockHash = nullptr;
	}
}

}								/* namespace */

void
ReleasePredicateLocks(bool isCommit)
{
	SerializableXactRecord *sxact = MySerializableXact;

	// Reached when tracking was never started or has ended early through
	// SerializationNeededForRead. Then just the local table, if any, is left to drop, so calling
	// this again at transaction end does no harm.
	if (sxact == nullptr)
	{
		DropLocalPredicateLockHash();
		return;
	}

	// Taken before commit processing can add the flag to a transaction that merely wrote nothing.
	// Such a one was counted in WritableSxactCount at its start and must be subtracted, or the
	// count would never get back to zero.
	const bool	topLevelIsDeclaredReadOnly = SxactIsReadOnly(sxact);
	bool		needToClear = false;

	PredLWLockAcquire(SerializableXactHashLWLock, LW_EXCLUSIVE);
	sxact->finishedBefore = ReadNewTransactionId();

	if (isCommit)
	{
		sxact->flags |= SXACT_FLAG_COMMITTED;
		sxact->commitSeqNo = ++(PredXact->LastSxactCommitSeqNo);
		if (!MyXactDidWrite)
			sxact->flags |= SXACT_FLAG_READ_ONLY;
	}
	else
	{
		sxact->flags |= SXACT_FLAG_DOOMED | SXACT_FLAG_ROLLED_BACK;
		sxact->flags &= ~SXACT_FLAG_PREPARED;
	}

	if (!topLevelIsDeclaredReadOnly)
	{
		// The last writable transaction has ended, so nobody who is running can write into what
		// the committed ones have read. Their locks up to the present number may be cleared.
		if (--(PredXact->WritableSxactCount) == 0)
			PredXact->CanPartialClearThrough = PredXact->LastSxactCommitSeqNo;
	}
	else
	{
		RWConflictData *c = NEXT_IN_CONFLICT(&sxact->possibleUnsafeConflicts, &sxact->possibleUnsafeConflicts);

		while (c != nullptr)
		{
			RWConflictData *next = NEXT_IN_CONFLICT(&sxact->possibleUnsafeConflicts, &c->inLink);

			ReleaseRWConflict(c);
			c = next;
		}
	}

	if (isCommit && !SxactIsReadOnly(sxact) && SxactHasSummaryConflictOut(sxact))
	{
		// The real commit number was lost in summarising, so the earliest normal one is assumed. A
		// read-only transaction with lastCommitBeforeSnapshot 9 then sees 2 <= 9 and is treated as
		// affected.
		sxact->SeqNo.earliestOutConflictCommit = FirstNormalSerCommitSeqNo;
		sxact->flags |= SXACT_FLAG_CONFLICT_OUT;
	}

	RWConflictData *c = NEXT_OUT_CONFLICT(&sxact->outConflicts, &sxact->outConflicts);

	while (c != nullptr)
	{
		RWConflictData *next = NEXT_OUT_CONFLICT(&sxact->outConflicts, &c->outLink);
		SerializableXactRecord *writer = c->sxactIn;

		if (isCommit && !SxactIsReadOnly(sxact) && SxactIsCommitted(writer))
		{
			// Keeps the earliest prepare number among the committed writers: conflicts out to
			// writers prepared as 8 and 5 leave 5. The flag is tested first because until it is
			// set the union still holds the snapshot's number.
			if (!SxactHasConflictOut(sxact) || writer->prepareSeqNo < sxact->SeqNo.earliestOutConflictCommit)
				sxact->SeqNo.earliestOutConflictCommit = writer->prepareSeqNo;
			sxact->flags |= SXACT_FLAG_CONFLICT_OUT;
		}
		// The order of these tests matters: for a committed writer the union may hold the other
		// member, and the second test stops before it is read. The last test drops a conflict with
		// a writer whose snapshot is at least as recent as our commit, so the two did not overlap.
		if (!isCommit || SxactIsCommitted(writer) ||
			writer->SeqNo.lastCommitBeforeSnapshot >= PredXact->LastSxactCommitSeqNo)
			ReleaseRWConflict(c);
		c = next;
	}

	c = NEXT_IN_CONFLICT(&sxact->inConflicts, &sxact->inConflicts);
	while (c != nullptr)
	{
		RWConflictData *next = NEXT_IN_CONFLICT(&sxact->inConflicts, &c->inLink);
		SerializableXactRecord *reader = c->sxactOut;

		if (!isCommit || SxactIsCommitted(reader) || SxactIsReadOnly(reader))
			ReleaseRWConflict(c);
		c = next;
	}

	if (!topLevelIsDeclaredReadOnly)
	{
		c = NEXT_OUT_CONFLICT(&sxact->possibleUnsafeConflicts, &sxact->possibleUnsafeConflicts);
		while (c != nullptr)
		{
			RWConflictData *next = NEXT_OUT_CONFLICT(&sxact->possibleUnsafeConflicts, &c->outLink);
			SerializableXactRecord *roXact = c->sxactIn;

			// A read-only transaction is affected when we wrote, have a conflict out, and the
			// other end of that conflict committed before its snapshot. If
			// earliestOutConflictCommit is 6, a snapshot with number 8 is spoiled and one with 5
			// is not.
			if (isCommit && MyXactDidWrite && SxactHasConflictOut(sxact) &&
				sxact->SeqNo.earliestOutConflictCommit <= roXact->SeqNo.lastCommitBeforeSnapshot)
				FlagSxactUnsafe(roXact);
			else
			{
				// When the last possible conflict disappears without spoiling the snapshot, the
				// reader can stop tracking. Its next tracked read notices the flag, or a waiting
				// deferrable transaction is signalled just below.
				ReleaseRWConflict(c);
				if (SHMQueueEmpty(&roXact->possibleUnsafeConflicts))
					roXact->flags |= SXACT_FLAG_RO_SAFE;
			}
			if (SxactIsDeferrableWaiting(roXact) && (SxactIsROUnsafe(roXact) || SxactIsROSafe(roXact)))
				ProcSendSignal(roXact->pid);
			c = next;
		}
	}

	if (TransactionIdEquals(sxact->xmin, PredXact->SxactGlobalXmin))
	{
		// Clean-up depends on the oldest running snapshot, so it is worth doing only when that has
		// moved. It is postponed to the end because it takes the finished-list lock, which comes
		// before the record lock held here.
		if (--(PredXact->SxactGlobalXminCount) == 0)
		{
			SetNewSxactGlobalXmin();
			needToClear = true;
		}
	}
	LWLockRelease(SerializableXactHashLWLock);

	PredLWLockAcquire(SerializableFinishedListLWLock, LW_EXCLUSIVE);
	// A committed transaction stays known for as long as others overlap it. A rolled-back one has
	// no effect on any schedule and is freed completely at once.
	if (isCommit)
		SHMQueueInsertBefore(FinishedSerializableTransactions, &sxact->finishedLink);
	else
		ReleaseOneSerializableXact(sxact, false, false);
	LWLockRelease(SerializableFinishedListLWLock);

	MySerializableXact = nullptr;
	MyXactDidWrite = false;
	DropLocalPredicateLockHash();

	if (needToClear)
		ClearOldPredicateLocks();
}

/* ---- starting a serializable transaction ---- */

namespace
{

Snapshot
GetSerializableTransactionSnapshotInt(Snapshot snapshot, TransactionId sourcexid)
{
	SerializableXactRecord *sxact;

	for (;;)
	{
		PredLWLockAcquire(SerializableXactHashLWLock, LW_EXCLUSIVE);
		// The record is taken before the snapshot. The lock must be released to summarise when
		// none is free, and a snapshot taken earlier would then no longer match the commit number
		// stored below.
		sxact = CreatePredXact();
		if (sxact != nullptr)
			break;
		LWLockRelease(SerializableXactHashLWLock);
		SummarizeOldestCommittedSxact();
	}

	if (!TransactionIdIsValid(sourcexid))
		snapshot = GetSnapshotData(snapshot);
	else if (!ProcArrayInstallImportedXmin(snapshot->xmin, sourcexid))
	{
		ReleasePredXact(sxact);
		LWLockRelease(SerializableXactHashLWLock);
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("could not import the requested snapshot"),
				 errdetail("The source transaction %u is not running anymore.", sourcexid)));
	}

	// With no writer running, nothing can make this read-only snapshot inconsistent. The record is
	// returned and MySerializableXact stays null, which turns off tracking for the whole
	// transaction.
	if (XactReadOnly && PredXact->WritableSxactCount == 0)
	{
		ReleasePredXact(sxact);
		LWLockRelease(SerializableXactHashLWLock);
		return snapshot;
	}

	// A snapshot with a later xmin than the global one changes nothing here; it is taken into
	// account when SetNewSxactGlobalXmin next walks the active list.
	if (!TransactionIdIsValid(PredXact->SxactGlobalXmin))
	{
		PredXact->SxactGlobalXmin = snapshot->xmin;
		PredXact->SxactGlobalXminCount = 1;
		OldSerXidSetActiveSerXmin(snapshot->xmin);
	}
	else if (TransactionIdEquals(snapshot->xmin, PredXact->SxactGlobalXmin))
		PredXact->SxactGlobalXminCount++;

	sxact->vxid.backendId = MyProc->backendId;
	sxact->vxid.localTransactionId = MyProc->lxid;
	// Stored under the same exclusive lock that covered taking the snapshot. No commit can slip
	// between the two, so every number up to this one belongs to a transaction that ended its
	// commit or prepare step before the snapshot.
	sxact->SeqNo.lastCommitBeforeSnapshot = PredXact->LastSxactCommitSeqNo;
	sxact->prepareSeqNo = InvalidSerCommitSeqNo;
	sxact->commitSeqNo = InvalidSerCommitSeqNo;
	SHMQueueInit(&sxact->outConflicts);
	SHMQueueInit(&sxact->inConflicts);
	SHMQueueInit(&sxact->possibleUnsafeConflicts);
	SHMQueueInit(&sxact->predicateLocks);
	SHMQueueElemInit(&sxact->finishedLink);
	sxact->topXid = GetTopTransactionIdIfAny();
	sxact->finishedBefore = InvalidTransactionId;
	sxact->xmin = snapshot->xmin;
	sxact->pid = MyProcPid;
	sxact->flags = 0;

	if (XactReadOnly)
	{
		sxact->flags |= SXACT_FLAG_READ_ONLY;
		/* Marked first, so that an error below leaves a record that ending can undo. */
		MySerializableXact = sxact;
		MyXactDidWrite = false;
		for (auto *elem = static_cast<PredXactListElementData *>(
				 SHMQueueNext(&PredXact->activeList, &PredXact->activeList, offsetof(PredXactListElementData, link)));
			 elem != nullptr;
			 elem = static_cast<PredXactListElementData *>(
				 SHMQueueNext(&PredXact->activeList, &elem->link, offsetof(PredXactListElementData, link))))
		{
			SerializableXactRecord *other = &elem->sxact;

			if (other == sxact || other == PredXact->OldCommittedSxact)
				continue;
			// Only running writers can spoil this snapshot, and which ones do is known when they
			// end. Read-only and doomed ones are left out, so the list can shrink to empty sooner.
			if (!SxactIsCommitted(other) && !SxactIsDoomed(other) && !SxactIsReadOnly(other))
				SetPossibleUnsafeConflict(other, sxact);
		}
	}
	else
		PredXact->WritableSxactCount++;

	MySerializableXact = sxact;
	MyXactDidWrite = false;
	LWLockRelease(SerializableXactHashLWLock);

	CreateLocalPredicateLockHash();
	return snapshot;
}

Snapshot
GetSafeSnapshot(Snapshot snapshot)
{
	for (;;)
	{
		snapshot = GetSerializableTransactionSnapshotInt(snapshot, InvalidTransactionId);
		if (MySerializableXact == nullptr)
			return snapshot;

		PredLWLockAcquire(SerializableXactHashLWLock, LW_EXCLUSIVE);
		MySerializableXact->flags |= SXACT_FLAG_DEFERRABLE_WAITING;
		// Two ways out: every concurrent writer ended without harm and the list is empty, or one
		// spoiled the snapshot. FlagSxactUnsafe also empties the list, so the flag has to be read
		// separately after the loop.
		while (!(SHMQueueEmpty(&MySerializableXact->possibleUnsafeConflicts) || SxactIsROUnsafe(MySerializableXact)))
		{
			// The lock is released for the sleep, since the writers need it to finish. The
			// condition is tested again after each wake-up, because a signal may have come for
			// another reason.
			LWLockRelease(SerializableXactHashLWLock);
			ProcWaitForSignal();
			InterruptCheck();
			PredLWLockAcquire(SerializableXactHashLWLock, LW_EXCLUSIVE);
		}
		MySerializableXact->flags &= ~SXACT_FLAG_DEFERRABLE_WAITING;
		const bool	unsafe = SxactIsROUnsafe(MySerializableXact);

		LWLockRelease(SerializableXactHashLWLock);

		if (!unsafe)
		{
			// The snapshot can be used without any tracking, so the record is given back now.
			// False is passed because this is not a commit; the transaction itself carries on.
			ReleasePredicateLocks(false);
			return snapshot;
		}
		ereport(DEBUG2,
				(errcode(ERRCODE_T_R_SERIALIZATION_FAILURE),
				 errmsg("deferrable snapshot was unsafe; trying a new one")));
		ReleasePredicateLocks(false);
	}
}

void
RefuseInRecovery(void)
{
	if (RecoveryInProgress())
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("cannot use serializable mode in a hot standby"),
				 errdetail("\"default_transaction_isolation\" is set to \"serializable\"."),
				 errhint("You can use \"SET default_transaction_isolation = 'repeatable read'\" to change the default.")));
}

}								/* namespace */

Snapshot
GetSerializableTransactionSnapshot(Snapshot snapshot)
{
	RefuseInRecovery();
	if (XactReadOnly && XactDeferrable)
		return GetSafeSnapshot(snapshot);
	return GetSerializableTransactionSnapshotInt(snapshot, InvalidTransactionId);
}

void
SetSerializableTransactionSnapshot(Snapshot snapshot, TransactionId source_xid)
{
	RefuseInRecovery();
	if (XactReadOnly && XactDeferrable)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("a snapshot-importing transaction must not be READ ONLY DEFERRABLE")));
	(void) GetSerializableTransactionSnapshotInt(snapshot, source_xid);
}

void
RegisterPredicateLockingXid(TransactionId xid)
{
	xact_stand_ins_trace("RegisterPredicateLockingXid");
	if (MySerializableXact == nullptr)
		return;

	PredLWLockAcquire(SerializableXactHashLWLock, LW_EXCLUSIVE);
	// An id is assigned later than the snapshot is taken, usually at the first write. The hash
	// entry is what lets a reader go from the id in a row version to this record, so it must exist
	// before others can see such a row.
	MySerializableXact->topXid = xid;

	SERIALIZABLEXIDTAG tag = {xid};
	bool		found;
	auto	   *entry = static_cast<SERIALIZABLEXID *>(hash_search(SerializableXidHash, &tag, HASH_ACTION_ENTER, &found));

	entry->myXact = MySerializableXact;
	LWLockRelease(SerializableXactHashLWLock);
}

/* ---- read/write conflicts ---- */

namespace
{

/*
 * Before recording reader -> writer: does it complete a dangerous
 * structure?  Then the writer is doomed, or (when it cannot be) this
 * transaction fails.  Caller holds SerializableXactHashLWLock exclusive.
 */
void
OnConflict_CheckForSerializationFailure(const SerializableXactRecord *reader, SerializableXactRecord *writer)
{
	bool		failure = false;

	// First case, reader -> writer -> someone, with the writer as pivot. A committed writer
	// carries its conflict out as a flag. A summary conflict out gives no commit number to
	// compare, so it counts as a failure in either state.
	if (SxactIsCommitted(writer) && (SxactHasConflictOut(writer) || SxactHasSummaryConflictOut(writer)))
		failure = true;
	else if (SxactHasSummaryConflictOut(writer))
		failure = true;
	else
	{
		for (RWConflictData *c = NEXT_OUT_CONFLICT(&writer->outConflicts, &writer->outConflicts);
			 c != nullptr && !failure; c = NEXT_OUT_CONFLICT(&writer->outConflicts, &c->outLink))
		{
			const SerializableXactRecord *t2 = c->sxactIn;

			// The structure is dangerous only if t2 prepared first of the three. With t2 prepared
			// as 7, a read-only reader whose snapshot has number 5 did not see t2's commit, and
			// there is no failure; with number 9 it did, and there is one.
			if (SxactIsPrepared(t2) &&
				(!SxactIsCommitted(reader) || t2->prepareSeqNo <= reader->commitSeqNo) &&
				(!SxactIsCommitted(writer) || t2->prepareSeqNo <= writer->commitSeqNo) &&
				(!SxactIsReadOnly(reader) || t2->prepareSeqNo <= reader->SeqNo.lastCommitBeforeSnapshot))
				failure = true;
		}
	}

	// Second case, t0 -> reader -> writer, with the reader as pivot and the writer already
	// prepared. It does not arise for a read-only reader, which has no incoming conflicts because
	// it writes nothing.
	if (!failure && SxactIsPrepared(writer) && !SxactIsReadOnly(reader))
	{
		if (SxactHasSummaryConflictIn(reader))
			failure = true;
		for (RWConflictData *c = NEXT_IN_CONFLICT(&reader->inConflicts, &reader->inConflicts);
			 c != nullptr && !failure; c = NEXT_IN_CONFLICT(&reader->inConflicts, &c->inLink))
		{
			const SerializableXactRecord *t0 = c->sxactOut;

			// A t0 that committed before the writer prepared is harmless. With the writer prepared
			// as 6, t0 committed as 4 passes, while one still running or committed as 8 completes
			// the structure.
			if (!SxactIsDoomed(t0) && (!SxactIsCommitted(t0) || t0->commitSeqNo >= writer->prepareSeqNo) &&
				(!SxactIsReadOnly(t0) || t0->SeqNo.lastCommitBeforeSnapshot >= writer->prepareSeqNo))
				failure = true;
		}
	}

	if (!failure)
		return;
	if (writer == MySerializableXact)
	{
		LWLockRelease(SerializableXactHashLWLock);
		SerializationFailure("Reason code: Canceled on identification as a pivot, during write.");
	}
	else if (SxactIsPrepared(writer))
	{
		// The writer has prepared and can no longer be cancelled, so this process, the reader, has
		// to give way. The id is copied while the lock is held, as the record may be reused after
		// that.
		const TransactionId pivot = writer->topXid;

		LWLockRelease(SerializableXactHashLWLock);
		ereport(ERROR,
				(errcode(ERRCODE_T_R_SERIALIZATION_FAILURE),
				 errmsg("could not serialize access due to read/write dependencies among transactions"),
				 errdetail_internal("Reason code: Canceled on conflict out to pivot %u, during read.", pivot),
				 errhint("The transaction might succeed if retried.")));
	}
	// Neither party fails now: the writer is another, still unprepared transaction and will find
	// the flag itself. The caller goes on and records the conflict.
	writer->flags |= SXACT_FLAG_DOOMED;
}

/* Records reader -> writer; caller holds SerializableXactHashLWLock exclusive. */
void
FlagRWConflict(SerializableXactRecord *reader, SerializableXactRecord *writer)
{
	// Runs before the conflict is recorded, because it judges the lists as they stood without it.
	// It may raise an error, in which case nothing has been linked.
	OnConflict_CheckForSerializationFailure(reader, writer);
	if (reader == PredXact->OldCommittedSxact)
		writer->flags |= SXACT_FLAG_SUMMARY_CONFLICT_IN;
	else if (writer == PredXact->OldCommittedSxact)
		reader->flags |= SXACT_FLAG_SUMMARY_CONFLICT_OUT;
	else
		SetRWConflict(reader, writer);
}

[[noreturn]] void
SerializationFailureXid(const char *fmt, TransactionId xid)
{
	LWLockRelease(SerializableXactHashLWLock);
	char		detail[160];

	snprintf(detail, sizeof(detail), fmt, xid);
	SerializationFailure(detail);
}

/* Whether xid is concurrent with the snapshot (still running when it was taken). */
bool
XidConcurrentWithSnapshot(TransactionId xid, Snapshot snapshot)
{
	// For a snapshot with xmin 100, xmax 110 and running ids 100 and 104: id 98 had ended, 104 and
	// 112 are concurrent, and 103 had ended before the snapshot. The xip array needs no look for
	// ids outside the range.
	if (TransactionIdPrecedes(xid, snapshot->xmin))
		return false;
	if (TransactionIdFollowsOrEquals(xid, snapshot->xmax))
		return true;
	for (uint32 i = 0; i < snapshot->xcnt; i++)
		if (TransactionIdEquals(xid, snapshot->xip[i]))
			return true;
	return false;
}

}								/* namespace */

void
CheckForSerializableConflictOutTracked(bool visible, Relation relation, HeapTuple tuple, Buffer buffer,
									   Snapshot snapshot)
{
	if (!SerializationNeededForRead(relation, snapshot))
		return;

	if (SxactIsDoomed(MySerializableXact))
		SerializationFailure("Reason code: Canceled on identification as a pivot, during conflict out checking.");

	TransactionId xid;
	const TupleVacuumState state = HeapTupleSatisfiesVacuum(tuple->t_data, TransactionXmin, buffer);

	switch (state)
	{
		case VacuumStateDead:
			return;
		case VacuumStateLive:
			// The row's state and its visibility together tell whose write we missed. A live row
			// we see gives no conflict; a live one we do not see was inserted by a transaction
			// concurrent with us, so its xmin is the writer.
			if (visible)
				return;
			xid = heap_xmin(tuple->t_data);
			break;
		case VacuumStateRecentlyDead:
			// Deleted, yet still visible to us: the deleting transaction is the writer we did not
			// see. If the row is not visible, we did not read a version that its deletion changed.
			if (!visible)
				return;
			xid = heap_update_xid(tuple->t_data);
			break;
		case VacuumStateInsertInProgress:
			xid = heap_xmin(tuple->t_data);
			break;
		case VacuumStateDeleteInProgress:
			xid = heap_update_xid(tuple->t_data);
			break;
		default:
			elog(ERROR, "unrecognized return value from HeapTupleSatisfiesVacuum: %u", static_cast<unsigned>(state));
			__builtin_unreachable();
	}

	const TransactionId myxid = GetTopTransactionIdIfAny();

	if (TransactionIdEquals(xid, myxid))
		return;
	// Records are registered under top-level ids, so a subtransaction id would not be found. Our
	// own id is tested again after the mapping, because one of our subtransactions may have made
	// the change.
	xid = SubTransGetTopmostTransaction(xid);
	if (TransactionIdPrecedes(xid, TransactionXmin) || TransactionIdEquals(xid, myxid))
		return;

	PredLWLockAcquire(SerializableXactHashLWLock, LW_EXCLUSIVE);
	SERIALIZABLEXIDTAG tag = {xid};
	auto	   *entry = static_cast<SERIALIZABLEXID *>(hash_search(SerializableXidHash, &tag, HASH_ACTION_FIND, nullptr));
	SerializableXactRecord *me = MySerializableXact;

	// No record: the writer was not serializable, has been cleaned up, or was summarised. The
	// summary file tells the last case apart by returning a value other than zero.
	if (entry == nullptr)
	{
		const SerCommitSeqNo conflictCommitSeqNo = OldSerXidGetMinConflictCommitSeqNo(xid);

		if (conflictCommitSeqNo != 0)
		{
			// The old writer had a conflict out itself, so it is a pivot that has committed, and
			// we are the only one left to cancel. A read-only transaction is spared when that
			// conflict's commit came after its snapshot: with a stored 8 and our number at 5, the
			// check passes.
			if (conflictCommitSeqNo != InvalidSerCommitSeqNo &&
				(!SxactIsReadOnly(me) || conflictCommitSeqNo <= me->SeqNo.lastCommitBeforeSnapshot))
				SerializationFailureXid("Reason code: Canceled on conflict out to old pivot %u.", xid);
			// The old writer has no known conflict out, but someone already has a conflict in to
			// us. That makes us the pivot with a committed transaction on the outgoing side.
			if (SxactHasSummaryConflictIn(me) || !SHMQueueEmpty(&me->inConflicts))
				SerializationFailureXid("Reason code: Canceled on identification as a pivot, with conflict out to old committed transaction %u.",
										xid);
			me->flags |= SXACT_FLAG_SUMMARY_CONFLICT_OUT;
		}
		LWLockRelease(SerializableXactHashLWLock);
		return;
	}

	SerializableXactRecord *writer = entry->myXact;

	if (writer == me || SxactIsDoomed(writer))
	{
		LWLockRelease(SerializableXactHashLWLock);
		return;
	}
	if (SxactHasSummaryConflictOut(writer))
	{
		// The writer is a pivot whose outgoing side was summarised. While it can still be
		// cancelled it is the one to go, and this read needs no conflict recorded; once prepared,
		// we must fail instead.
		if (!SxactIsPrepared(writer))
		{
			writer->flags |= SXACT_FLAG_DOOMED;
			LWLockRelease(SerializableXactHashLWLock);
			return;
		}
		LWLockRelease(SerializableXactHashLWLock);
		SerializationFailure("Reason code: Canceled on conflict out to old pivot.");
	}
	// A read-only transaction can be hurt by a committed writer only if the writer's conflict out
	// committed before our snapshot. With earliestOutConflictCommit 8 and our number at 5 no
	// conflict is needed, which avoids false failures.
	if (SxactIsReadOnly(me) && SxactIsCommitted(writer) && !SxactHasSummaryConflictOut(writer) &&
		(!SxactHasConflictOut(writer) ||
		 me->SeqNo.lastCommitBeforeSnapshot < writer->SeqNo.earliestOutConflictCommit))
	{
		LWLockRelease(SerializableXactHashLWLock);
		return;
	}
	// If the writer had ended before our snapshot there is no dependency that matters. An existing
	// conflict is not recorded twice, which saves pool elements when many rows by the same writer
	// are read.
	if (!XidConcurrentWithSnapshot(xid, snapshot) || RWConflictExists(me, writer))
	{
		LWLockRelease(SerializableXactHashLWLock);
		return;
	}
	FlagRWConflict(me, writer);
	LWLockRelease(SerializableXactHashLWLock);
}

namespace
{

void
CheckTargetForConflictsIn(const PredicateTargetTag &targettag)
{
	const uint32 targettaghash = TargetTagHashCode(&targettag);
	const LWLockId partitionLock = PartitionLock(targettaghash);
	SerializableXactRecord *me = MySerializableXact;
	PREDICATELOCK *mylock = nullptr;

	PredLWLockAcquire(partitionLock, LW_SHARED);
	auto	   *target = static_cast<PREDICATELOCKTARGET *>(
		hash_search_with_hash_value(PredicateLockTargetHash, &targettag, targettaghash, HASH_ACTION_FIND, nullptr));

	if (target == nullptr)
	{
		LWLockRelease(partitionLock);
		return;
	}

	PredLWLockAcquire(SerializableXactHashLWLock, LW_SHARED);
	for (PREDICATELOCK *lock = NEXT_LOCK_OF_TARGET(&target->predicateLocks, &target->predicateLocks);
		 lock != nullptr; lock = NEXT_LOCK_OF_TARGET(&target->predicateLocks, &lock->targetLink))
	{
		SerializableXactRecord *reader = lock->tag.myXact;

		if (reader == me)
		{
			// Our own row lock is remembered for removal, since the write itself protects the row
			// from now on. Inside a subtransaction it is kept: the write may be rolled back alone,
			// and then the read marker would still be needed.
			if (TargetTagIsTuple(targettag) && !IsSubTransaction())
				mylock = lock;
			continue;
		}
		// Nothing to record when the reader is doomed, when it committed before our snapshot
		// began, or when the conflict is known. It is a lambda because the same test has to run
		// twice, under the shared and under the exclusive lock.
		auto skip = [&] {
			return SxactIsDoomed(reader) ||
				(SxactIsCommitted(reader) &&
				 !TransactionIdPrecedes(me->xmin, reader->finishedBefore)) ||
				RWConflictExists(reader, me);
		};

		if (skip())
			continue;
		// A shared lock cannot be upgraded, so it is released and taken exclusive, and the test is
		// repeated because things may have changed in the gap. The partition lock stays held
		// throughout, which keeps this lock entry and the reader's record from being removed
		// meanwhile.
		LWLockRelease(SerializableXactHashLWLock);
		PredLWLockAcquire(SerializableXactHashLWLock, LW_EXCLUSIVE);
		if (!skip())
			FlagRWConflict(reader, me);
		LWLockRelease(SerializableXactHashLWLock);
		PredLWLockAcquire(SerializableXactHashLWLock, LW_SHARED);
	}
	LWLockRelease(SerializableXactHashLWLock);
	LWLockRelease(partitionLock);

	if (mylock == nullptr)
		return;

	/* A row this transaction writes needs no read marker of its own. */
	PredLWLockAcquire(PredicateLockListLWLock, LW_SHARED);
	PredLWLockAcquire(partitionLock, LW_EXCLUSIVE);
	PredLWLockAcquire(SerializableXactHashLWLock, LW_EXCLUSIVE);
	// Looked up afresh: all locks were released in between, and another process may have moved the
	// lock or removed the target. The pointer found earlier serves only as a sign that there was
	// something to do.
	target = static_cast<PREDICATELOCKTARGET *>(
		hash_search_with_hash_value(PredicateLockTargetHash, &targettag, targettaghash, HASH_ACTION_FIND, nullptr));
	if (target != nullptr)
	{
		PREDICATELOCKTAG locktag = {target, me};
		auto	   *lock = static_cast<PREDICATELOCK *>(
			hash_search_with_hash_value(PredicateLockHash, &locktag,
										LockHashCodeFromTargetHashCode(&locktag, targettaghash), HASH_ACTION_FIND,
										nullptr));

		if (lock != nullptr)
		{
			SHMQueueDelete(&lock->targetLink);
			SHMQueueDelete(&lock->xactLink);
			hash_search_with_hash_value(PredicateLockHash, &locktag,
										LockHashCodeFromTargetHashCode(&locktag, targettaghash), HASH_ACTION_REMOVE,
										nullptr);
			RemoveTargetIfNoLongerUsed(target, targettaghash);
		}
	}
	LWLockRelease(SerializableXactHashLWLock);
	LWLockRelease(partitionLock);
	LWLockRelease(PredicateLockListLWLock);

	// The ancestor counts are lowered only if a local entry was there, so they are not reduced
	// twice for one lock.
	if (hash_search(LocalPredicateLockHash, &targettag, HASH_ACTION_REMOVE, nullptr) != nullptr)
		DecrementParentLocks(targettag);
}

}								/* namespace */

void
CheckForSerializableConflictIn(Relation relation, HeapTuple tuple, Buffer buffer)
{
	if (!SerializationNeededForWrite(relation))
		return;
	if (SxactIsDoomed(MySerializableXact))
		SerializationFailure("Reason code: Canceled on identification as a pivot, during conflict in checking.");

	MyXactDidWrite = true;

	const Oid	db = RelationDatabase(relation);
	const Oid	rel = RelationGetRelid(relation);

	// Checked from the finest target to the coarsest, and the order matters. A reader that
	// promotes its locks takes the coarser one before deleting the finer ones, so a promotion
	// going on meanwhile is still met at the page or relation level. The other way round, both
	// could be missed.
	if (tuple != nullptr)
		CheckTargetForConflictsIn(PredicateTargetTag{db, rel, ItemPointerGetBlockNumber(&tuple->t_self),
													 ItemPointerGetOffsetNumber(&tuple->t_self)});
	if (BufferIsValid(buffer))
		CheckTargetForConflictsIn(PageTag(db, rel, BufferGetBlockNumber(buffer)));
	CheckTargetForConflictsIn(RelationTag(db, rel));
}

void
CheckTableForSerializableConflictIn(Relation relation)
{
	if (NoSerializableXactActive() || !SerializationNeededForWrite(relation))
		return;

	MyXactDidWrite = true;

	const Oid	db = RelationDatabase(relation);
	const Oid	rel = RelationGetRelid(relation);

	// Exclusive, so that no lock is added, moved or removed while the whole target table is
	// scanned. The partitions can then be shared; the record lock is exclusive because conflicts
	// are written.
	PredLWLockAcquire(PredicateLockListLWLock, LW_EXCLUSIVE);
	for (int i = 0; i < NUM_PREDICATELOCK_PARTITIONS; i++)
		PredLWLockAcquire(FirstPredicateLockMgrLock + i, LW_SHARED);
	PredLWLockAcquire(SerializableXactHashLWLock, LW_EXCLUSIVE);

	DynaHashScan scan;

	hash_seq_init(&scan, PredicateLockTargetHash);
	while (auto *target = static_cast<PREDICATELOCKTARGET *>(hash_seq_search(&scan)))
	{
		if (target->tag.relation != rel || target->tag.database != db)
			continue;
		for (PREDICATELOCK *lock = NEXT_LOCK_OF_TARGET(&target->predicateLocks, &target->predicateLocks);
			 lock != nullptr; lock = NEXT_LOCK_OF_TARGET(&target->predicateLocks, &lock->targetLink))
		{
			if (lock->tag.myXact != MySerializableXact && !RWConflictExists(lock->tag.myXact, MySerializableXact))
			{
				FlagRWConflict(lock->tag.myXact, MySerializableXact);
			}
		}
	}

	LWLockRelease(SerializableXactHashLWLock);
	for (int i = NUM_PREDICATELOCK_PARTITIONS; --i >= 0;)
		LWLockRelease(FirstPredicateLockMgrLock + i);
	LWLockRelease(PredicateLockListLWLock);
}

void
PreCommit_CheckForSerializationFailure(void)
{
	xact_stand_ins_trace("PreCommit_CheckForSerializationFailure");
	if (MySerializableXact == nullptr)
		return;

	SerializableXactRecord *me = MySerializableXact;

	PredLWLockAcquire(SerializableXactHashLWLock, LW_EXCLUSIVE);
	if (SxactIsDoomed(me))
	{
		LWLockRelease(SerializableXactHashLWLock);
		SerializationFailure("Reason code: Canceled on identification as a pivot, during commit attempt.");
	}

	// Looks for far -> pivot -> me, with me about to be the first to commit. The walk goes back
	// over incoming conflicts twice. A pivot that has committed or is doomed already makes no
	// danger.
	for (RWConflictData *c = NEXT_IN_CONFLICT(&me->inConflicts, &me->inConflicts); c != nullptr;
		 c = NEXT_IN_CONFLICT(&me->inConflicts, &c->inLink))
	{
		SerializableXactRecord *pivot = c->sxactOut;

		if (SxactIsCommitted(pivot) || SxactIsDoomed(pivot))
			continue;
		for (RWConflictData *n = NEXT_IN_CONFLICT(&pivot->inConflicts, &pivot->inConflicts); n != nullptr;
			 n = NEXT_IN_CONFLICT(&pivot->inConflicts, &n->inLink))
		{
			const SerializableXactRecord *r = n->sxactOut;

			// The far side may be this transaction itself, the case of two transactions that each
			// read what the other wrote. Otherwise it counts only while it is running and not
			// declared read-only.
			if (r == me || (!SxactIsCommitted(r) && !SxactIsReadOnly(r) && !SxactIsDoomed(r)))
			{
				if (SxactIsPrepared(pivot))
				{
					LWLockRelease(SerializableXactHashLWLock);
					SerializationFailure("Reason code: Canceled on commit attempt with conflict in from prepared pivot.");
				}
				// Dooming the pivot lets this transaction commit and ensures that some progress is
				// made, as the pivot can be retried. One dangerous predecessor is enough, so the
				// inner loop stops.
				pivot->flags |= SXACT_FLAG_DOOMED;
				break;
			}
		}
	}

	// Numbered under the same exclusive lock as the checks above, so no conflict can be added
	// between the decision and the number. From here on the other side of a conflict has to give
	// way.
	me->prepareSeqNo = ++(PredXact->LastSxactCommitSeqNo);
	me->flags |= SXACT_FLAG_PREPARED;
	LWLockRelease(SerializableXactHashLWLock);
}

/* ---- two-phase commit ---- */

void
AtPrepare_PredicateLocks(void)
{
	xact_stand_ins_trace("AtPrepare_PredicateLocks");
	SerializableXactRecord *sxact = MySerializableXact;

	if (sxact == nullptr)
		return;

	TwoPhasePredicateRecord record;

	// Cleared first so that the padding and the unused part of the union reach the state file as
	// zeros and not as stack contents.
	memset(&record, 0, sizeof(record));
	record.type = TWOPHASEPREDICATERECORD_XACT;
	record.data.xactRecord.xmin = sxact->xmin;
	record.data.xactRecord.flags = sxact->flags;
	// The transaction's own record is registered before its locks. Recovery depends on this order,
	// because each lock looks up the shared record by transaction id.
	RegisterTwoPhaseRecord(TWOPHASE_RM_PREDICATELOCK_ID, 0, &record, sizeof(record));

	PredLWLockAcquire(PredicateLockListLWLock, LW_SHARED);
	for (PREDICATELOCK *lock = NEXT_LOCK_OF_XACT(&sxact->predicateLocks, &sxact->predicateLocks); lock != nullptr;
		 lock = NEXT_LOCK_OF_XACT(&sxact->predicateLocks, &lock->xactLink))
	{
		memset(&record, 0, sizeof(record));
		record.type = TWOPHASEPREDICATERECORD_LOCK;
		record.data.lockRecord = lock->tag.myTarget->tag;
		RegisterTwoPhaseRecord(TWOPHASE_RM_PREDICATELOCK_ID, 0, &record, sizeof(record));
	}
	LWLockRelease(PredicateLockListLWLock);
}

void
PostPrepare_PredicateLocks(TransactionId xid)
{
	xact_stand_ins_trace("PostPrepare_PredicateLocks");
	(void) xid;
	if (MySerializableXact == nullptr)
		return;
	// The shared record stays on the active list with its locks and conflicts, now without a
	// process. Only this process's link to it is cut, so that the session can start another
	// transaction.
	MySerializableXact->pid = 0;
	DropLocalPredicateLockHash();
	MySerializableXact = nullptr;
	MyXactDidWrite = false;
}

void
PredicateLockTwoPhaseFinish(TransactionId xid, bool isCommit)
{
	xact_stand_ins_trace("PredicateLockTwoPhaseFinish");
	SERIALIZABLEXIDTAG tag = {xid};

	PredLWLockAcquire(SerializableXactHashLWLock, LW_SHARED);
	auto	   *entry = static_cast<SERIALIZABLEXID *>(hash_search(SerializableXidHash, &tag, HASH_ACTION_FIND, nullptr));

	LWLockRelease(SerializableXactHashLWLock);
	// No entry means that the prepared transaction was not serializable or had stopped tracking,
	// and there is nothing to release.
	if (entry == nullptr)
		return;

	/* The finishing session may run a serializable transaction of its own: it is put back. */
	SerializableXactRecord *const savedXact = MySerializableXact;
	const bool	savedDidWrite = MyXactDidWrite;
	DynaHashTable *const savedLocal = LocalPredicateLockHash;

	// Cleared, not destroyed: ReleasePredicateLocks drops the local table it finds, which would
	// otherwise be the one of the session's own transaction.
	LocalPredicateLockHash = nullptr;
	MySerializableXact = entry->myXact;
	// Whether the prepared transaction wrote was not kept, so a write is assumed. It is then not
	// turned into a read-only one at commit, and its conflicts keep their full weight.
	MyXactDidWrite = true;
	ReleasePredicateLocks(isCommit);
	MySerializableXact = savedXact;
	MyXactDidWrite = savedDidWrite;
	LocalPredicateLockHash = savedLocal;
}

void
predicatelock_twophase_recover(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
	xact_stand_ins_trace("predicatelock_twophase_recover");
	(void) info;
	if (len != sizeof(TwoPhasePredicateRecord))
		elog(ERROR, "invalid predicate-lock record length %u", len);

	TwoPhasePredicateRecord record;

	// Copied into a local variable, so the record data need not be aligned for the 8-byte union.
	memcpy(&record, recdata, sizeof(record));
	if (record.type == TWOPHASEPREDICATERECORD_XACT)
	{
		PredLWLockAcquire(SerializableXactHashLWLock, LW_EXCLUSIVE);
		SerializableXactRecord *sxact = CreatePredXact();

		if (sxact == nullptr)
		{
			LWLockRelease(SerializableXactHashLWLock);
			ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
		}
		sxact->vxid.backendId = InvalidBackendId;
		// There is no backend behind it, so the transaction id takes the place of the local id and
		// keeps the virtual id distinct among recovered transactions.
		sxact->vxid.localTransactionId = static_cast<LocalTransactionId>(xid);
		sxact->pid = 0;
		sxact->prepareSeqNo = RecoverySerCommitSeqNo;
		sxact->commitSeqNo = InvalidSerCommitSeqNo;
		sxact->finishedBefore = InvalidTransactionId;
		sxact->SeqNo.lastCommitBeforeSnapshot = RecoverySerCommitSeqNo;
		SHMQueueInit(&sxact->outConflicts);
		SHMQueueInit(&sxact->inConflicts);
		SHMQueueInit(&sxact->possibleUnsafeConflicts);
		SHMQueueInit(&sxact->predicateLocks);
		SHMQueueElemInit(&sxact->finishedLink);
		sxact->topXid = xid;
		sxact->xmin = record.data.xactRecord.xmin;
		sxact->flags = record.data.xactRecord.flags;
		if (!SxactIsReadOnly(sxact))
			PredXact->WritableSxactCount++;
		/* Its real conflicts are unknown: assume both directions. */
		sxact->flags |= SXACT_FLAG_SUMMARY_CONFLICT_IN | SXACT_FLAG_SUMMARY_CONFLICT_OUT;

		SERIALIZABLEXIDTAG tag = {xid};
		bool		found;
		auto	   *entry = static_cast<SERIALIZABLEXID *>(
			hash_search(SerializableXidHash, &tag, HASH_ACTION_ENTER, &found));

		entry->myXact = sxact;

		// The order of recovery is arbitrary, so the global minimum may have to go back. Records
		// at xmin 120 and then 110 leave 110 with a count of 1; another one at 110 raises the
		// count to 2.
		if (!TransactionIdIsValid(PredXact->SxactGlobalXmin) ||
			TransactionIdFollows(PredXact->SxactGlobalXmin, sxact->xmin))
		{
			PredXact->SxactGlobalXmin = sxact->xmin;
			PredXact->SxactGlobalXminCount = 1;
			OldSerXidSetActiveSerXmin(sxact->xmin);
		}
		else if (TransactionIdEquals(sxact->xmin, PredXact->SxactGlobalXmin))
			PredXact->SxactGlobalXminCount++;
		LWLockRelease(SerializableXactHashLWLock);
	}
	else if (record.type == TWOPHASEPREDICATERECORD_LOCK)
	{
		SERIALIZABLEXIDTAG tag = {xid};

		PredLWLockAcquire(SerializableXactHashLWLock, LW_SHARED);
		auto	   *entry = static_cast<SERIALIZABLEXID *>(
			hash_search(SerializableXidHash, &tag, HASH_ACTION_FIND, nullptr));

		LWLockRelease(SerializableXactHashLWLock);
		// A lock record whose transaction was not restored first has no holder to attach it to, so
		// recovery fails here instead of losing the lock.
		if (entry == nullptr)
			elog(ERROR, "no serializable record of prepared transaction %u", xid);
		const PredicateTargetTag target = record.data.lockRecord;

		// No local entry is made, since the lock belongs to the prepared transaction and not to
		// this process. For the same reason nothing is counted or promoted.
		CreateSharedPredicateLock(target, TargetTagHashCode(&target), entry->myXact);
	}
}
