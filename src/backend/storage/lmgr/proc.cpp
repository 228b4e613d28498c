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
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_process.h"
#include "replication/syncrep.h"
#include "storage/backendid.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/spin.h"
#include "storage/vqmsignal.h"
#include "utils/guc.h"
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
	ProcGlobal->allPgXact = nullptr;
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
	VqXact	   *pgxacts;

	if (procs == nullptr)
		out_of_shared_memory();
	pgxacts = static_cast<VqXact *>(ShmemAlloc(mul_size(TotalProcs, sizeof(VqXact))));
	if (pgxacts == nullptr)
		out_of_shared_memory();
	ProcGlobal->allProcs = procs;
	ProcGlobal->allPgXact = pgxacts;
	memset(static_cast<void *>(pgxacts), 0, TotalProcs * sizeof(VqXact));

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
		proc->pgprocno = i;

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
reset_record(VQPROC *proc, VqXact *pgxact)
{
	SHMQueueElemInit(&proc->links);
	proc->waitStatus = STATUS_OK;
	proc->lxid = 0;
	proc->fpVXIDLock = false;
	proc->fpLocalTransactionId = 0;
	pgxact->xid = 0;
	pgxact->xmin = 0;
	proc->pid.store(MyProcPid, std::memory_order_relaxed);
	proc->backendId = InvalidBackendId;
	proc->databaseId = 0;
	proc->roleId = 0;
	pgxact->delayChkpt = false;
	pgxact->vacuumFlags = 0;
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
	MyVqXact = &ProcGlobal->allPgXact[MyProc->pgprocno];

	if (IsUnderVqmaster && !IsAutoVacuumLauncherProcess())
		MarkVqmasterChildActive();

	reset_record(MyProc, MyVqXact);
	if (IsAutoVacuumWorkerProcess())
		MyVqXact->vacuumFlags |= PROC_IS_AUTOVACUUM;
	MyProc->recoveryConflictPending = false;
	MyProc->waitLSN = 0;
	MyProc->syncRepState = 0;
	SHMQueueElemInit(&MyProc->syncRepLinks);

	OwnLatch(&MyProc->procLatch);

	/* A wake-up left by the previous owner must not end our first wait. */
	VQSemaphoreReset(&MyProc->sem);

	on_shmem_exit(ProcKill, 0);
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
	MyVqXact = &ProcGlobal->allPgXact[auxproc->pgprocno];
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

	SpinLockAcquire(ProcStructLock);
	if (ProcGlobal->startupProc != nullptr && pid == ProcGlobal->startupProcPid)
		proc = ProcGlobal->startupProc;
	SpinLockRelease(ProcStructLock);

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
