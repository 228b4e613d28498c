/*
 * lwlock.h
 *	  Lightweight locks: shared or exclusive locks on shared structures,
 *	  identified by a small integer, with a first-come-first-served queue of
 *	  sleeping waiters.
 *
 * Holding any lightweight lock holds off interrupts; error recovery
 * releases all of them (LWLockReleaseAll).  There is no deadlock detection:
 * the locks are taken in one fixed order (see the fixed ids below).
 */
#ifndef VQ_STORAGE_LWLOCK_H
#define VQ_STORAGE_LWLOCK_H

#include "c.h"

#include "storage/s_lock.h"

struct VQPROC;

typedef int32 LWLockId;

/* The fixed ids; the partition locks and the assigned ones follow. */
enum FixedLWLockId : LWLockId
{
	BufferStrategyLWLock = 0,
	ShmemIndexLWLock,
	OidCounterLWLock,
	XidCounterLWLock,
	ProcArrayLWLock,
	SInvalReadLWLock,
	SInvalWriteLWLock,
	WalInsertLWLock,
	WalWriteLWLock,
	ControlFileLWLock,
	CheckpointLWLock,
	ClogControlLWLock,
	SubtransControlLWLock,
	MultiXactStateLWLock,
	MultiXactOffsetControlLWLock,
	MultiXactMemberControlLWLock,
	RelCacheInitFileLWLock,
	CheckpointerRequestLWLock,
	TwoPhaseStateLWLock,
	TablespaceCreateLWLock,
	BTreeVacuumLWLock,
	AddinShmemInitLWLock,
	AutoVacuumLWLock,
	AutoVacuumScheduleLWLock,
	SyncScanLWLock,
	RelationMapLWLock,
	AsyncControlLWLock,
	AsyncQueueLWLock,
	SerializableXactHashLWLock,
	SerializableFinishedListLWLock,
	PredicateLockListLWLock,
	OldSerXidLWLock,
	SyncRepLWLock,
	FirstBufMappingLock,
	FirstLockMgrLock = FirstBufMappingLock + 16,
	FirstPredicateLockMgrLock = FirstLockMgrLock + 16,
	NumFixedLWLocks = FirstPredicateLockMgrLock + 16,
};
static_assert(SyncRepLWLock == 32 && FirstBufMappingLock == 33 && FirstLockMgrLock == 49 &&
			  FirstPredicateLockMgrLock == 65 && NumFixedLWLocks == 81);

#define NUM_BUFFER_PARTITIONS 16
#define NUM_LOCK_PARTITIONS 16
#define NUM_PREDICATELOCK_PARTITIONS 16

/* Modes of a request, and the third mode of a queued waiter. */
enum LWLockMode : uint8
{
	LW_EXCLUSIVE = 0,
	LW_SHARED = 1,
	LW_WAIT_UNTIL_FREE = 2,
};

/* Most lightweight locks one process may hold at once. */
#define MAX_SIMUL_LWLOCKS 100

/*
 * One lock, padded to 32 bytes.  Every field is read and written only under
 * the entry's spinlock, except the queue links after a waker cut them off.
 */
struct LWLock
{
	slock_t		mutex;
	bool		releaseOK;		/* a releaser may wake waiters */
	uint8		exclusive;		/* 0 or 1 */
	int32		shared;			/* number of shared holders */
	VQPROC	   *head;			/* first waiter, null when none */
	VQPROC	   *tail;			/* last waiter, valid when head is not null */
};

union LWLockPadded
{
	LWLock		lock;
	char		pad[32];
};
static_assert(sizeof(LWLockPadded) == 32);
static_assert(offsetof(LWLock, head) == 16 && offsetof(LWLock, tail) == 24);

extern LWLockPadded *LWLockArray;

extern void LWLockAcquire(LWLockId lockid, LWLockMode mode);
extern bool LWLockConditionalAcquire(LWLockId lockid, LWLockMode mode);
extern bool LWLockAcquireOrWait(LWLockId lockid, LWLockMode mode);
extern void LWLockRelease(LWLockId lockid);
extern void LWLockReleaseAll(void);
extern bool LWLockHeldByMe(LWLockId lockid);

extern int	NumLWLocks(void);
extern Size LWLockShmemSize(void);
extern void CreateLWLocks(void);
extern LWLockId LWLockAssign(void);
extern void RequestAddinLWLocks(int n);

/* Number of ids this process holds (error recovery, tests). */
extern int	LWLocksHeldCount(void);

#endif /* VQ_STORAGE_LWLOCK_H */
