/*
 * proc.h
 *	  The shared-memory record of a server process (VQPROC), its dense
 *	  companion (VqXact), and the array that holds them.
 *
 * Every process that can take locks owns one record, through which it
 * publishes its identity and transaction, sleeps on its semaphore and is
 * woken, waits in lock queues and holds its fast-path locks.  The supervisor
 * creates all records at start-up: free lists for ordinary sessions,
 * autovacuum processes and background workers, four records for auxiliary
 * processes, and placeholders for prepared transactions.
 */
#ifndef VQ_STORAGE_PROC_H
#define VQ_STORAGE_PROC_H

#include "c.h"

#include "access/xlogdefs.h"
#include "storage/backendid.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/shmem.h"
#include "storage/vq_sema.h"

#include <atomic>

typedef int32 LOCKMASK;
typedef int32 LOCKMODE;
struct LOCK;
struct PROCLOCK;
struct LOCALLOCK;
struct PROC_QUEUE;
struct LockMethodDescriptor;

/* Subtransaction ids a record caches before it says "overflowed". */
#define VQPROC_MAX_CACHED_SUBXIDS 64
/* Relations one process can lock through the fast path. */
#define FP_LOCK_SLOTS_PER_BACKEND 16
/* Auxiliary process records. */
#define NUM_AUXILIARY_PROCS 4

/* Wait status of a record. */
#define STATUS_OK 0
#define STATUS_WAITING 2
#define STATUS_ERROR (-1)

/* Vacuum flags of VqXact. */
#define PROC_IS_AUTOVACUUM 0x01
#define PROC_IN_VACUUM 0x02
#define PROC_IN_ANALYZE 0x04
#define PROC_VACUUM_FOR_WRAPAROUND 0x08
/* The flags of a running vacuum or analyze, cleared at every transaction end. */
#define PROC_VACUUM_STATE_MASK (PROC_IN_VACUUM | PROC_IN_ANALYZE | PROC_VACUUM_FOR_WRAPAROUND)

/*
 * Written by the record's process, read by others without a lock: an id is
 * stored before the count that covers it is raised (vq_cache_subxid), and
 * readers read only below the count they loaded, so no slot is read while
 * it is written.  Removal rewrites slots under an exclusive ProcArrayLWLock.
 */
struct XidCache
{
	TransactionId xids[VQPROC_MAX_CACHED_SUBXIDS];
};

/*
 * The fields read by other processes without a lock are atomic: the
 * lightweight-wait flag, which the waker clears after a barrier and the
 * sleeper tests after waking, the heavyweight wait status, which wakers
 * set under the lock's partition lock and the sleeper reads after waking,
 * the process id, which signal senders and the auxiliary-record scan
 * read, and the recovery-conflict flag, which conflict resolution sets in
 * other processes' records while the owner clears it at transaction end.
 */
struct VQPROC
{
	SHMQueue	links;			/* wait-queue link; also the free-list link */
	VQSemaphoreData sem;		/* the process sleeps on this */
	std::atomic<int32> waitStatus;	/* STATUS_OK, STATUS_WAITING or STATUS_ERROR */
	Latch		procLatch;
	LocalTransactionId lxid;	/* local id of the current transaction, 0 none */
	std::atomic<int32> pid;		/* 0 in a free auxiliary record */
	int32		procIndex;		/* index in the array and of its VqXact */
	BackendId	backendId;		/* InvalidBackendId until the process has one */
	Oid			databaseId;
	Oid			roleId;
	std::atomic<bool> recoveryConflictPending;	/* set by others under ProcArrayLWLock */
	std::atomic<bool> lwWaiting;	/* queued on a lightweight lock */
	uint8		lwWaitMode;		/* LWLockMode of the queued request */
	VQPROC	   *lwWaitLink;		/* next waiter on the same lightweight lock */
	LOCK	   *waitLock;		/* heavyweight lock awaited, null none */
	PROCLOCK   *waitProcLock;
	LOCKMODE	waitLockMode;
	LOCKMASK	heldLocks;		/* modes already held on waitLock */
	WalPosition sync_wait_position;	/* synchronous replication: the awaited position */
	std::atomic<int32> sync_wait_state;	/* 0 not waiting, 1 waiting, 2 complete */
	SHMQueue	sync_wait_link;	/* in one of the wait queues */
	SHMQueue	myProcLocks[NUM_LOCK_PARTITIONS];
	XidCache	subxids;
	LWLockId	backendLock;	/* guards the fast-path fields */
	uint64		fpLockBits;
	Oid			fpRelId[FP_LOCK_SLOTS_PER_BACKEND];
	bool		fpVXIDLock;
	LocalTransactionId fpLocalTransactionId;
};

/* A sem_t and our Latch make the record 760 bytes on Linux (docs/platform.md). */
static_assert(sizeof(VQPROC) == 760);
static_assert(std::atomic<int32>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
			  "flags in shared memory need address-free atomics");

/*
 * The dense companion of a record: what snapshots and horizons read of
 * every process.  Other processes read these fields without the owner's
 * lock (the process-array lock orders only the clearing at transaction
 * end), so each is an address-free atomic.  The owner appends to the
 * subtransaction cache before it raises nxids, so a reader that loads
 * nxids finds that many ids written.
 */
struct VqXact
{
	std::atomic<TransactionId> xid;		/* 0 when none is assigned */
	std::atomic<TransactionId> xmin;	/* 0 when none */
	std::atomic<uint8> vacuumFlags;
	std::atomic<bool> overflowed;	/* the subtransaction cache missed an id */
	std::atomic<bool> delayChkpt;
	std::atomic<uint8> nxids;	/* ids in the record's subtransaction cache */
};
static_assert(sizeof(VqXact) == 12);
static_assert(std::atomic<TransactionId>::is_always_lock_free && std::atomic<uint8>::is_always_lock_free,
			  "the dense records are read without locks");

/* "Proc Header": the array and its free lists. */
struct PROC_HDR
{
	VQPROC	   *allProcs;
	VqXact	   *allVqXact;
	uint32		allProcCount;
	VQPROC	   *freeProcs;
	VQPROC	   *autovacFreeProcs;
	VQPROC	   *bgworkerFreeProcs;
	Latch	   *walwriterLatch;
	Latch	   *checkpointerLatch;
	int32		spins_per_delay;
	VQPROC	   *startupProc;
	int32		startupProcPid;
	std::atomic<int32> startupBufferPinWaitBufId;
};
static_assert(sizeof(PROC_HDR) == 88);

/*
 * Caches a subtransaction id in the record of its own process.  The id is
 * stored before the count that covers it, with release order, so a reader
 * that loads the count first (vq_cached_subxid_count) never sees a count
 * that covers an id not yet written.  With the cache full, the overflow
 * flag is set instead.
 */
inline void
vq_cache_subxid(VQPROC *proc, VqXact *xact, TransactionId xid)
{
	const uint8 n = xact->nxids.load(std::memory_order_relaxed);

	if (n < VQPROC_MAX_CACHED_SUBXIDS)
	{
		proc->subxids.xids[n] = xid;
		xact->nxids.store(static_cast<uint8>(n + 1), std::memory_order_release);
	}
	else
		xact->overflowed.store(true, std::memory_order_release);
}

/* How many of a record's cached ids may be read, loaded before the ids themselves. */
inline int
vq_cached_subxid_count(const VqXact *xact)
{
	return xact->nxids.load(std::memory_order_acquire);
}

/* This process's record and its companion; none until the process has one. */
extern VQPROC *MyProc;
extern VqXact *MyVqXact;

extern PROC_HDR *ProcGlobal;
extern VQPROC *AuxiliaryProcs;
extern VQPROC *PreparedXactProcs;
extern slock_t *ProcStructLock;

extern Size ProcGlobalShmemSize(void);
extern int	ProcGlobalSemas(void);
extern void InitProcGlobal(void);
extern void InitProcess(void);
extern void InitProcessPhase2(void);
extern void InitAuxiliaryProcess(void);
extern void PublishStartupProcessInformation(void);
extern bool HaveNFreeProcs(int n);
extern void ProcWaitForSignal(void);
extern void ProcSendSignal(int pid);
extern void SetStartupBufferPinWaitBufId(int bufid);
extern int	GetStartupBufferPinWaitBufId(void);

/* Heavyweight lock waits: sleeping, waking, the deadlock timeout and clean-up. */
extern void ProcQueueInit(PROC_QUEUE *queue);
extern int	ProcSleep(LOCALLOCK *locallock, const LockMethodDescriptor *lockMethodTable);
extern VQPROC *ProcWakeup(VQPROC *proc, int waitStatus);
/*
 * A test seam, null in the server: called by ProcWakeup for each waiter it
 * takes out of a lock's queue and wakes, with the status it gives it.  It
 * runs under the lock's partition lock: it may only note the wake-up.
 */
extern void (*vq_lock_wakeup_hook) (const VQPROC *proc, int waitStatus);
extern void ProcLockWakeup(const LockMethodDescriptor *lockMethodTable, LOCK *lock);
extern void CheckDeadLock(void);
extern bool IsWaitingForLock(void);
extern void LockErrorCleanup(void);
extern void ProcReleaseLocks(bool isCommit);

#endif /* VQ_STORAGE_PROC_H */
