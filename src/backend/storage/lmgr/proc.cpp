/*
 * proc.cpp
 *	  The shared process records: the array the supervisor builds, taking
 *	  and giving back a record, and waking a process.
 *
 * Records live in one array: indexes below max_connections on the ordinary
 * free list, the next autovacuum_max_workers + 1 on the autovacuum list,
 * the rest below MaxBackends on the background-worker list, then the four
 * auxiliary records and the placeholders of prepared transactions.  Each
 * list is built by pushing records in index order and is used last in,
 * first out, so the record a session gives back is the next one taken.
 * Free lists are linked through the wait-queue link's next pointer and
 * guarded by ProcStructLock.
 *
 * A process that must wait for a heavyweight lock queues its record in the
 * lock's wait queue and sleeps on its semaphore; a releaser grants it the
 * lock and wakes it.  After deadlock_timeout the sleeper runs the deadlock
 * check itself: the timeout's handler runs from the queued-signal dispatch
 * inside the semaphore wait, never in a real signal handler, so it may take
 * the partition locks.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_process.h"
#include "replication/syncrep.h"
#include "storage/backendid.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "storage/ipc.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/spin.h"
#include "storage/standby.h"
#include "storage/vqmsignal.h"
#include "utils/guc.h"
#include "utils/timeout.h"
#include "utils/timestamp.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/bgworker.h"

#include <csignal>
#include <new>

VQPROC	   *MyProc = nullptr;
VqXact	   *MyVqXact = nullptr;
PROC_HDR   *ProcGlobal = nullptr;
VQPROC	   *AuxiliaryProcs = nullptr;
VQPROC	   *PreparedXactProcs = nullptr;
slock_t    *ProcStructLock = nullptr;
void		(*vq_lock_wakeup_hook) (const VQPROC *proc, int waitStatus) = nullptr;

static void ProcKill(int code, Datum arg);
static void AuxiliaryProcKill(int code, Datum arg);

static int
total_procs(void)
{
	return MaxBackends + NUM_AUXILIARY_PROCS + max_prepared_xacts;
}

Size
ProcGlobalShmemSize(void)
{
	Size		size = sizeof(PROC_HDR);

	size = add_size(size, mul_size(total_procs(), sizeof(VQPROC)));
	size = add_size(size, sizeof(slock_t));
	size = add_size(size, mul_size(total_procs(), sizeof(VqXact)));
	return size;
}

int
ProcGlobalSemas(void)
{
	return MaxBackends + NUM_AUXILIARY_PROCS;
}

/* The free lists hold records through their first field, the wait-queue link. */
static inline VQPROC *
next_free(VQPROC *proc)
{
	return reinterpret_cast<VQPROC *>(proc->links.next);
}

static inline void
push_free(VQPROC **list, VQPROC *proc)
{
	proc->links.next = reinterpret_cast<SHMQueue *>(*list);
	*list = proc;
}

static void
out_of_shared_memory(void)
{
	ereport(FATAL,
			(errcode(ERRCODE_OUT_OF_MEMORY),
			 errmsg("out of shared memory")));
}

void
InitProcGlobal(void)
{
	bool		found;
	int			TotalProcs = total_procs();

	ProcGlobal = static_cast<PROC_HDR *>(ShmemInitStruct("Proc Header", sizeof(PROC_HDR), &found));
	Assert(!found);

	new (ProcGlobal) PROC_HDR;
	ProcGlobal->allProcs = nullptr;
	ProcGlobal->allVqXact = nullptr;
	ProcGlobal->allProcCount = static_cast<uint32>(TotalProcs);
	ProcGlobal->freeProcs = nullptr;
	ProcGlobal->autovacFreeProcs = nullptr;
	ProcGlobal->bgworkerFreeProcs = nullptr;
	ProcGlobal->walwriterLatch = nullptr;
	ProcGlobal->checkpointerLatch = nullptr;
	ProcGlobal->spins_per_delay = 100;
	ProcGlobal->startupProc = nullptr;
	ProcGlobal->startupProcPid = 0;
	ProcGlobal->startupBufferPinWaitBufId.store(-1, std::memory_order_relaxed);

	VQPROC	   *procs = static_cast<VQPROC *>(ShmemAlloc(mul_size(TotalProcs, sizeof(VQPROC))));
	VqXact	   *vqxacts;

	if (procs == nullptr)
		out_of_shared_memory();
	vqxacts = static_cast<VqXact *>(ShmemAlloc(mul_size(TotalProcs, sizeof(VqXact))));
	if (vqxacts == nullptr)
		out_of_shared_memory();
	ProcGlobal->allProcs = procs;
	ProcGlobal->allVqXact = vqxacts;
	memset(static_cast<void *>(vqxacts), 0, TotalProcs * sizeof(VqXact));

	for (int i = 0; i < TotalProcs; i++)
	{
		VQPROC	   *proc = &procs[i];

		memset(static_cast<void *>(proc), 0, sizeof(VQPROC));
		new (proc) VQPROC;
		proc->pid.store(0, std::memory_order_relaxed);
		proc->lwWaiting.store(false, std::memory_order_relaxed);

		/* Only records that a running process can own sleep, latch and lock fast. */
		if (i < MaxBackends + NUM_AUXILIARY_PROCS)
		{
			VQSemaphoreCreate(&proc->sem);
			InitSharedLatch(&proc->procLatch);
			proc->backendLock = LWLockAssign();
		}
		proc->procIndex = i;

		if (i < MaxConnections)
			push_free(&ProcGlobal->freeProcs, proc);
		else if (i < MaxConnections + autovacuum_max_workers + 1)
			push_free(&ProcGlobal->autovacFreeProcs, proc);
		else if (i < MaxBackends)
			push_free(&ProcGlobal->bgworkerFreeProcs, proc);

		for (auto &list : proc->myProcLocks)
			SHMQueueInit(&list);
	}

	AuxiliaryProcs = &procs[MaxBackends];
	PreparedXactProcs = &procs[MaxBackends + NUM_AUXILIARY_PROCS];

	ProcStructLock = static_cast<slock_t *>(ShmemAlloc(sizeof(slock_t)));
	if (ProcStructLock == nullptr)
		out_of_shared_memory();
	SpinLockInit(ProcStructLock);
}

static bool
is_any_autovacuum_process(void)
{
	return IsAutoVacuumLauncherProcess() || IsAutoVacuumWorkerProcess();
}

/* The fields every new owner of a record starts from. */
static void
reset_record(VQPROC *proc, VqXact *vqxact)
{
	SHMQueueElemInit(&proc->links);
	proc->waitStatus = STATUS_OK;
	proc->lxid = 0;
	proc->fpVXIDLock = false;
	proc->fpLocalTransactionId = 0;
	vqxact->xid = 0;
	vqxact->xmin = 0;
	proc->pid.store(MyProcPid, std::memory_order_relaxed);
	proc->backendId = InvalidBackendId;
	proc->databaseId = 0;
	proc->roleId = 0;
	vqxact->delayChkpt = false;
	vqxact->vacuumFlags = 0;
	proc->lwWaiting.store(false, std::memory_order_relaxed);
	proc->lwWaitMode = 0;
	proc->lwWaitLink = nullptr;
	proc->waitLock = nullptr;
	proc->waitProcLock = nullptr;
}

void
InitProcess(void)
{
	VQPROC	   **procgloballist;

	if (ProcGlobal == nullptr)
		elog(PANIC, "proc header uninitialized");
	if (MyProc != nullptr)
		elog(ERROR, "you already exist");

	InitializeLatchSupport();

	if (is_any_autovacuum_process())
		procgloballist = &ProcGlobal->autovacFreeProcs;
	else if (IsBackgroundWorker)
		procgloballist = &ProcGlobal->bgworkerFreeProcs;
	else
		procgloballist = &ProcGlobal->freeProcs;

	SpinLockAcquire(ProcStructLock);
	set_spins_per_delay(ProcGlobal->spins_per_delay);
	MyProc = *procgloballist;
	if (MyProc != nullptr)
		*procgloballist = next_free(MyProc);
	SpinLockRelease(ProcStructLock);

	if (MyProc == nullptr)
		ereport(FATAL,
				(errcode(ERRCODE_TOO_MANY_CONNECTIONS),
				 errmsg("sorry, too many clients already")));
	MyVqXact = &ProcGlobal->allVqXact[MyProc->procIndex];

	if (IsUnderVqmaster && !IsAutoVacuumLauncherProcess())
		MarkVqmasterChildActive();

	reset_record(MyProc, MyVqXact);
	if (IsAutoVacuumWorkerProcess())
		MyVqXact->vacuumFlags |= PROC_IS_AUTOVACUUM;
	MyProc->recoveryConflictPending = false;
	MyProc->sync_wait_position = 0;
	MyProc->sync_wait_state.store(0, std::memory_order_relaxed);
	SHMQueueElemInit(&MyProc->sync_wait_link);

	OwnLatch(&MyProc->procLatch);

	/* A wake-up left by the previous owner must not end our first wait. */
	VQSemaphoreReset(&MyProc->sem);

	on_shmem_exit(ProcKill, 0);

	/* The deadlock checker's work space, sized now so that a check never allocates. */
	InitDeadLockChecking();
}

/* Takes the record out of the process array at exit, before the record itself goes back. */
static void
RemoveProcFromArray(int code, Datum arg)
{
	Assert(MyProc != nullptr);
	ProcArrayRemove(MyProc, InvalidTransactionId);
}

void
InitProcessPhase2(void)
{
	Assert(MyProc != nullptr);

	/* From here on snapshots and process lookups see this process. */
	ProcArrayAdd(MyProc);
	on_shmem_exit(RemoveProcFromArray, 0);
}

void
InitAuxiliaryProcess(void)
{
	VQPROC	   *auxproc = nullptr;
	int			proctype;

	if (ProcGlobal == nullptr || AuxiliaryProcs == nullptr)
		elog(PANIC, "proc header uninitialized");
	if (MyProc != nullptr)
		elog(ERROR, "you already exist");

	InitializeLatchSupport();

	SpinLockAcquire(ProcStructLock);
	set_spins_per_delay(ProcGlobal->spins_per_delay);
	for (proctype = 0; proctype < NUM_AUXILIARY_PROCS; proctype++)
	{
		auxproc = &AuxiliaryProcs[proctype];
		if (auxproc->pid.load(std::memory_order_relaxed) == 0)
			break;
	}
	if (proctype >= NUM_AUXILIARY_PROCS)
	{
		SpinLockRelease(ProcStructLock);
		elog(FATAL, "all AuxiliaryProcs are in use");
	}
	/* The process id marks the record taken. */
	auxproc->pid.store(MyProcPid, std::memory_order_relaxed);
	MyProc = auxproc;
	MyVqXact = &ProcGlobal->allVqXact[auxproc->procIndex];
	SpinLockRelease(ProcStructLock);

	reset_record(MyProc, MyVqXact);

	OwnLatch(&MyProc->procLatch);
	VQSemaphoreReset(&MyProc->sem);

	on_shmem_exit(AuxiliaryProcKill, static_cast<Datum>(proctype));
}

void
PublishStartupProcessInformation(void)
{
	SpinLockAcquire(ProcStructLock);
	ProcGlobal->startupProc = MyProc;
	ProcGlobal->startupProcPid = MyProcPid;
	SpinLockRelease(ProcStructLock);
}

bool
HaveNFreeProcs(int n)
{
	VQPROC	   *proc;

	SpinLockAcquire(ProcStructLock);
	proc = ProcGlobal->freeProcs;
	while (n > 0 && proc != nullptr)
	{
		proc = next_free(proc);
		n--;
	}
	SpinLockRelease(ProcStructLock);
	return n <= 0;
}

/* Gives the session record back to the list it came from. */
static void
ProcKill(int code, Datum arg)
{
	VQPROC	   *proc;

	Assert(MyProc != nullptr);

	SyncRepCleanupAtProcExit();
	LWLockReleaseAll();

	/*
	 * Nothing of this process may stay in the lock tables: a hold left
	 * there would block others forever, and the next owner of the record
	 * would find it in its lists and slots.
	 */
	LockErrorCleanup();
	LockReleaseAll(DEFAULT_LOCKMETHOD, true);
	LockReleaseAll(USER_LOCKMETHOD, true);

	proc = MyProc;
	MyProc = nullptr;
	MyVqXact = nullptr;
	DisownLatch(&proc->procLatch);

	SpinLockAcquire(ProcStructLock);
	/* A free record names no process: lookups by process id must not find it. */
	proc->pid.store(0, std::memory_order_relaxed);
	if (is_any_autovacuum_process())
		push_free(&ProcGlobal->autovacFreeProcs, proc);
	else if (IsBackgroundWorker)
		push_free(&ProcGlobal->bgworkerFreeProcs, proc);
	else
		push_free(&ProcGlobal->freeProcs, proc);
	ProcGlobal->spins_per_delay = update_spins_per_delay(ProcGlobal->spins_per_delay);
	SpinLockRelease(ProcStructLock);

	if (IsUnderVqmaster && !IsAutoVacuumLauncherProcess())
		MarkVqmasterChildInactive();

	if (AutovacuumLauncherPid != 0)
		vqkill(AutovacuumLauncherPid, SIGUSR2);
}

static void
AuxiliaryProcKill(int code, Datum arg)
{
	int			proctype = static_cast<int>(arg);
	VQPROC	   *auxproc = &AuxiliaryProcs[proctype];

	Assert(MyProc == auxproc);

	LWLockReleaseAll();

	MyProc = nullptr;
	MyVqXact = nullptr;
	DisownLatch(&auxproc->procLatch);

	SpinLockAcquire(ProcStructLock);
	auxproc->pid.store(0, std::memory_order_relaxed);
	ProcGlobal->spins_per_delay = update_spins_per_delay(ProcGlobal->spins_per_delay);
	SpinLockRelease(ProcStructLock);
}

void
ProcWaitForSignal(void)
{
	VQSemaphoreLock(&MyProc->sem, true);
}

void
ProcSendSignal(int pid)
{
	VQPROC	   *proc = nullptr;

	/* The startup process has no entry in the process array: during recovery it is found apart. */
	if (RecoveryInProgress())
	{
		SpinLockAcquire(ProcStructLock);
		if (ProcGlobal->startupProc != nullptr && pid == ProcGlobal->startupProcPid)
			proc = ProcGlobal->startupProc;
		SpinLockRelease(ProcStructLock);
	}

	if (proc == nullptr)
		proc = BackendPidGetProc(pid);
	if (proc != nullptr)
		VQSemaphoreUnlock(&proc->sem);
}

void
SetStartupBufferPinWaitBufId(int bufid)
{
	ProcGlobal->startupBufferPinWaitBufId.store(bufid, std::memory_order_relaxed);
}

int
GetStartupBufferPinWaitBufId(void)
{
	return ProcGlobal->startupBufferPinWaitBufId.load(std::memory_order_relaxed);
}

/* ---- Heavyweight lock waits ---- */

/* Result of the deadlock check of the current wait (DeadLockState). */
static volatile DeadLockState deadlock_state = DS_NOT_YET_CHECKED;

/* The local lock this process waits for (null when none). */
static LOCALLOCK *lockAwaited = nullptr;

void
ProcQueueInit(PROC_QUEUE *queue)
{
	SHMQueueInit(&queue->links);
	queue->size = 0;
}

bool
IsWaitingForLock(void)
{
	return lockAwaited != nullptr;
}

/* A queued record, viewed through its first field, the wait-queue link. */
static inline VQPROC *
queue_proc(SHMQueue *link)
{
	return reinterpret_cast<VQPROC *>(link);
}

/* "Process %d waits for %s on %s." or the log-line lock description, for this wait. */
static void
describe_wait(StringInfo buf, const LOCALLOCK *locallock)
{
	DescribeLockTag(buf, &locallock->tag.lock);
}

/* Cancels an autovacuum worker that blocks this wait, unless it runs against wraparound. */
static void
cancel_blocking_autovacuum(const LOCALLOCK *locallock, LOCKMODE lockmode)
{
	VQPROC	   *autovac = GetBlockingAutoVacuumVqproc();

	if (autovac == nullptr)
		return;

	LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);

	uint8		vacuumFlags = ProcGlobal->allVqXact[autovac->procIndex].vacuumFlags;

	if ((vacuumFlags & PROC_IS_AUTOVACUUM) && !(vacuumFlags & PROC_VACUUM_FOR_WRAPAROUND))
	{
		int			pid = autovac->pid.load(std::memory_order_relaxed);
		StringInfoData locktagbuf;
		StringInfoData logbuf;

		initStringInfo(&locktagbuf);
		initStringInfo(&logbuf);
		describe_wait(&locktagbuf, locallock);
		appendStringInfo(&logbuf, "Process %d waits for %s on %s.", MyProcPid,
						 GetLockmodeName(locallock->tag.lock.method_id, lockmode),
						 locktagbuf.data);
		LWLockRelease(ProcArrayLWLock);

		ereport(DEBUG1,
				(errmsg("sending cancel to blocking autovacuum PID %d", pid),
				 errdetail_log("%s", logbuf.data)));
		if (vqkill(pid, SIGINT) != 0 && errno != ESRCH)
			ereport(WARNING, (errmsg("could not send signal to process %d: %m", pid)));
		pfree(logbuf.data);
		pfree(locktagbuf.data);
	}
	else
		LWLockRelease(ProcArrayLWLock);
}

/* The log lines of a wait that passed deadlock_timeout (log_lock_waits). */
static void
log_lock_wait(const LOCALLOCK *locallock, LOCKMODE lockmode, int myWaitStatus)
{
	StringInfoData buf;
	const char *modename = GetLockmodeName(locallock->tag.lock.method_id, lockmode);
	long		secs;
	int			usecs;

	initStringInfo(&buf);
	describe_wait(&buf, locallock);
	TimestampDifference(get_timeout_start_time(TIMEOUT_DEADLOCK_CHECK), GetCurrentTimestamp(),
						&secs, &usecs);
	long		msecs = secs * 1000 + usecs / 1000;

	usecs = usecs % 1000;

	if (deadlock_state == DS_SOFT_DEADLOCK)
		ereport(LOG,
				(errmsg("process %d avoided deadlock for %s on %s by rearranging queue order after %ld.%03d ms",
						MyProcPid, modename, buf.data, msecs, usecs)));
	else if (deadlock_state == DS_HARD_DEADLOCK)
		ereport(LOG,
				(errmsg("process %d detected deadlock while waiting for %s on %s after %ld.%03d ms",
						MyProcPid, modename, buf.data, msecs, usecs)));

	if (myWaitStatus == STATUS_WAITING)
		ereport(LOG,
				(errmsg("process %d still waiting for %s on %s after %ld.%03d ms",
						MyProcPid, modename, buf.data, msecs, usecs)));
	else if (myWaitStatus == STATUS_OK)
		ereport(LOG,
				(errmsg("process %d acquired %s on %s after %ld.%03d ms",
						MyProcPid, modename, buf.data, msecs, usecs)));
	else if (deadlock_state != DS_HARD_DEADLOCK)
		ereport(LOG,
				(errmsg("process %d failed to acquire %s on %s after %ld.%03d ms",
						MyProcPid, modename, buf.data, msecs, usecs)));
	pfree(buf.data);
}

int
ProcSleep(LOCALLOCK *locallock, const LockMethodDescriptor *lockMethodTable)
{
	LOCKMODE	lockmode = locallock->tag.mode;
	LOCK	   *lock = locallock->lock;
	PROCLOCK   *proclock = locallock->proclock;
	uint32		hashcode = locallock->hashcode;
	LWLockId	partitionLock = LockHashPartitionLock(hashcode);
	PROC_QUEUE *waitQueue = &lock->waitProcs;
	LOCKMASK	myHeldLocks = MyProc->heldLocks;
	bool		early_deadlock = false;
	bool		allow_autovacuum_cancel = true;
	int			myWaitStatus;

	/*
	 * Where to queue: at the end, unless this process already holds modes
	 * on the lock; then in front of the first waiter that waits for a mode
	 * conflicting with them (that waiter would otherwise wait for us).
	 */
	VQPROC	   *proc = queue_proc(&waitQueue->links);

	if (myHeldLocks != 0)
	{
		LOCKMASK	aheadRequests = 0;

		proc = queue_proc(waitQueue->links.next);
		for (int i = 0; i < waitQueue->size; i++)
		{
			if (lockMethodTable->conflictTab[proc->waitLockMode] & myHeldLocks)
			{
				if (lockMethodTable->conflictTab[lockmode] & proc->heldLocks)
				{
					RememberSimpleDeadLock(MyProc, lockmode, lock, proc);
					early_deadlock = true;
					break;
				}
				if ((lockMethodTable->conflictTab[lockmode] & aheadRequests) == 0 &&
					LockCheckConflicts(lockMethodTable, lockmode, lock, proclock) == STATUS_OK)
				{
					GrantLock(lock, proclock, lockmode);
					GrantAwaitedLock();
					return STATUS_OK;
				}
				break;
			}
			aheadRequests |= LOCKBIT_ON(proc->waitLockMode);
			proc = queue_proc(proc->links.next);
		}
	}

	SHMQueueInsertBefore(&proc->links, &MyProc->links);
	waitQueue->size++;
	lock->waitMask |= LOCKBIT_ON(lockmode);
	MyProc->waitLock = lock;
	MyProc->waitProcLock = proclock;
	MyProc->waitLockMode = lockmode;
	MyProc->waitStatus = STATUS_WAITING;

	if (early_deadlock)
	{
		RemoveFromWaitQueue(MyProc, hashcode);
		return STATUS_ERROR;
	}

	lockAwaited = locallock;
	LWLockRelease(partitionLock);

	/* A standby session that pins the buffer replay waits for would wait forever. */
	if (RecoveryInProgress() && !InRecovery)
		CheckRecoveryConflictDeadlock();

	deadlock_state = DS_NOT_YET_CHECKED;
	if (LockTimeout > 0)
	{
		EnableTimeoutRequest timeouts[2];

		timeouts[0] = {TIMEOUT_DEADLOCK_CHECK, TMPARAM_AFTER, DeadlockTimeout, 0};
		timeouts[1] = {TIMEOUT_LOCK, TMPARAM_AFTER, LockTimeout, 0};
		enable_timeouts(timeouts, 2);
	}
	else
		enable_timeout_after(TIMEOUT_DEADLOCK_CHECK, DeadlockTimeout);

	/*
	 * The semaphore is shared with lightweight-lock waits and plain
	 * wake-ups: a wake-up for another reason finds the status still
	 * waiting and sleeps again.  The deadlock check runs inside the wait.
	 */
	do
	{
		VQSemaphoreLock(&MyProc->sem, true);
		myWaitStatus = MyProc->waitStatus.load(std::memory_order_acquire);

		if (deadlock_state == DS_BLOCKED_BY_AUTOVACUUM && allow_autovacuum_cancel)
		{
			cancel_blocking_autovacuum(locallock, lockmode);
			allow_autovacuum_cancel = false;
		}

		if (log_lock_waits && deadlock_state != DS_NOT_YET_CHECKED)
		{
			log_lock_wait(locallock, lockmode, myWaitStatus);
			deadlock_state = DS_NO_DEADLOCK;
		}
	} while (myWaitStatus == STATUS_WAITING);

	if (LockTimeout > 0)
	{
		DisableTimeoutRequest timeouts[2];

		timeouts[0] = {TIMEOUT_DEADLOCK_CHECK, false};
		timeouts[1] = {TIMEOUT_LOCK, true};
		disable_timeouts(timeouts, 2);
	}
	else
		disable_timeout(TIMEOUT_DEADLOCK_CHECK, false);

	LWLockAcquire(partitionLock, LW_EXCLUSIVE);
	lockAwaited = nullptr;
	if (MyProc->waitStatus.load(std::memory_order_relaxed) == STATUS_OK)
		GrantAwaitedLock();
	return MyProc->waitStatus.load(std::memory_order_relaxed);
}

VQPROC *
ProcWakeup(VQPROC *proc, int waitStatus)
{
	if (proc->links.prev == nullptr || proc->links.next == nullptr)
		return nullptr;
	Assert(proc->waitStatus == STATUS_WAITING);

	VQPROC	   *retProc = queue_proc(proc->links.next);

	SHMQueueDelete(&proc->links);
	proc->waitLock->waitProcs.size--;
	proc->waitLock = nullptr;
	proc->waitProcLock = nullptr;
	proc->waitStatus.store(waitStatus, std::memory_order_release);
	if (vq_lock_wakeup_hook != nullptr)
		vq_lock_wakeup_hook(proc, waitStatus);
	VQSemaphoreUnlock(&proc->sem);
	return retProc;
}

void
ProcLockWakeup(const LockMethodDescriptor *lockMethodTable, LOCK *lock)
{
	PROC_QUEUE *waitQueue = &lock->waitProcs;
	int			queue_size = waitQueue->size;
	LOCKMASK	aheadRequests = 0;

	if (queue_size == 0)
		return;

	VQPROC	   *proc = queue_proc(waitQueue->links.next);

	while (queue_size-- > 0)
	{
		LOCKMODE	lockmode = proc->waitLockMode;

		if ((lockMethodTable->conflictTab[lockmode] & aheadRequests) == 0 &&
			LockCheckConflicts(lockMethodTable, lockmode, lock, proc->waitProcLock) == STATUS_OK)
		{
			GrantLock(lock, proc->waitProcLock, lockmode);
			proc = ProcWakeup(proc, STATUS_OK);
		}
		else
		{
			/* It stays, and no one behind it may take a mode it conflicts with. */
			aheadRequests |= LOCKBIT_ON(lockmode);
			proc = queue_proc(proc->links.next);
		}
	}
}

void
CheckDeadLock(void)
{
	for (int i = 0; i < NUM_LOCK_PARTITIONS; i++)
		LWLockAcquire(FirstLockMgrLock + i, LW_EXCLUSIVE);

	/* Granted (or removed) since the timeout fired: nothing to check. */
	if (MyProc->links.prev != nullptr && MyProc->links.next != nullptr)
	{
		deadlock_state = DeadLockCheck(MyProc);
		if (deadlock_state == DS_HARD_DEADLOCK)
		{
			/* Leave the queue; ProcSleep then ends with failure and the error is raised. */
			RemoveFromWaitQueue(MyProc, LockTagHashCode(&MyProc->waitLock->tag));
			VQSemaphoreUnlock(&MyProc->sem);
		}
		else if (log_lock_waits || deadlock_state == DS_BLOCKED_BY_AUTOVACUUM)
			VQSemaphoreUnlock(&MyProc->sem);
	}

	for (int i = NUM_LOCK_PARTITIONS; --i >= 0;)
		LWLockRelease(FirstLockMgrLock + i);
}

void
LockErrorCleanup(void)
{
	HOLD_INTERRUPTS();

	AbortStrongLockAcquire();

	LOCALLOCK  *locallock = lockAwaited;

	if (locallock == nullptr)
	{
		RESUME_INTERRUPTS();
		return;
	}

	/* The lock timeout's indicator stays: the error it raised must still be recognised. */
	DisableTimeoutRequest timeouts[2];

	timeouts[0] = {TIMEOUT_DEADLOCK_CHECK, false};
	timeouts[1] = {TIMEOUT_LOCK, true};
	disable_timeouts(timeouts, 2);

	LWLockId	partitionLock = LockHashPartitionLock(locallock->hashcode);

	LWLockAcquire(partitionLock, LW_EXCLUSIVE);
	if (MyProc->links.next != nullptr)
		RemoveFromWaitQueue(MyProc, locallock->hashcode);
	else if (MyProc->waitStatus.load(std::memory_order_relaxed) == STATUS_OK)
	{
		/* Granted between the interrupt and now: keep it, abort releases it. */
		GrantAwaitedLock();
	}
	lockAwaited = nullptr;
	LWLockRelease(partitionLock);

	RESUME_INTERRUPTS();
}

void
ProcReleaseLocks(bool isCommit)
{
	if (MyProc == nullptr)
		return;
	LockErrorCleanup();
	LockReleaseAll(DEFAULT_LOCKMETHOD, !isCommit);
	LockReleaseAll(USER_LOCKMETHOD, false);
}
