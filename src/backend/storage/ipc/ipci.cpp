/*
 * ipci.cpp
 *	  Creating shared memory: sizing every shared structure, creating the
 *	  segment and the semaphores, and building (or, in a child, finding)
 *	  every structure in one fixed order.
 *
 * Every process runs the same sequence of create-or-attach calls; in a
 * child of the supervisor each finds its structure in the shared index and
 * only sets its own pointers.  The few structures that have no name (the
 * allocation spinlock, the lightweight locks, the process records) reach a
 * child through the hand-over block below.
 *
 * Creating the WAL's shared state reads the control file of the data
 * directory (the working directory), except in bootstrap processing mode,
 * which is about to write it.
 */
#include "vortaq.h"

#include "access/clog.h"
#include "access/multixact.h"
#include "access/nbtree.h"
#include "access/subtrans.h"
#include "access/syncscan.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xlog.h"
#include "catalog/storage.h"
#include "commands/async.h"
#include "miscadmin.h"
#include "replication/walreceiver.h"
#include "replication/walsender.h"
#include "storage/backendid.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/lock.h"
#include "storage/lwlock.h"
#include "storage/predicate.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/procsignal.h"
#include "storage/shmem.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "storage/vq_sema.h"
#include "storage/vq_shmem.h"
#include "storage/vqmsignal.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/checkpointer.h"
#include "vqmaster/vqmaster.h"
#include "vqmaster/vqstat_bestatus.h"

/* The number of backend slots; InitializeMaxBackends computes it from the settings. */
int			MaxBackends = 0;

shmem_startup_hook_type shmem_startup_hook = nullptr;

static Size total_addin_request = 0;
static bool addin_request_allowed = true;

/* Slack beyond the estimates, for the shared hash tables that grow. */
static constexpr Size kShmemSlack = 100000;
static constexpr Size kSegmentUnit = 8192;

void
RequestAddinShmemSpace(Size size)
{
	if (IsUnderVqmaster || !addin_request_allowed)
		return;
	total_addin_request = add_size(total_addin_request, size);
}

void
CreateSharedMemoryAndSemaphores(bool makePrivate, int port)
{
	if (!IsUnderVqmaster)
	{
		Size		size = kShmemSlack;

		size = add_size(size, hash_estimate_size(SHMEM_INDEX_SIZE, sizeof(ShmemDirectoryEntry)));
		size = add_size(size, XLOGShmemSize());
		size = add_size(size, CLOGShmemSize());
		size = add_size(size, SUBTRANSShmemSize());
		size = add_size(size, TwoPhaseShmemSize());
		size = add_size(size, MultiXactShmemSize());
		size = add_size(size, BufferShmemSize());
		size = add_size(size, LockShmemSize());
		size = add_size(size, PredicateLockShmemSize());
		size = add_size(size, ProcGlobalShmemSize());
		size = add_size(size, ProcArrayShmemSize());
		size = add_size(size, LWLockShmemSize());
		size = add_size(size, SInvalShmemSize());
		size = add_size(size, VQMSignalShmemSize());
		size = add_size(size, ProcSignalShmemSize());
		size = add_size(size, CheckpointerShmemSize());
		size = add_size(size, AutoVacuumShmemSize());
		size = add_size(size, WalSndShmemSize());
		size = add_size(size, WalRcvShmemSize());
		size = add_size(size, BTreeShmemSize());
		size = add_size(size, SyncScanShmemSize());
		size = add_size(size, SmgrShmemSize());
		size = add_size(size, NewFileListShmemSize());
		size = add_size(size, AsyncShmemSize());
		size = add_size(size, ShmemBackendArraySize());
		size = add_size(size, BackendStatusShmemSize());

		addin_request_allowed = false;
		size = add_size(size, total_addin_request);

		/* A whole number of units; a size that already is one gains a unit. */
		size = add_size(size, kSegmentUnit - (size % kSegmentUnit));

		elog(DEBUG3, "invoking IpcMemoryCreate(size=%lu)", (unsigned long) size);

		SharedMemoryHeader *seghdr = VQSharedMemoryCreate(size, makePrivate, port);

		InitShmemAccess(seghdr);

		VQReserveSemaphores(ProcGlobalSemas() + SpinlockSemas(), port);

		InitShmemAllocation();
		CreateLWLocks();
	}

	InitShmemIndex();
	XLOGShmemInit();
	CLOGShmemInit();
	SUBTRANSShmemInit();
	TwoPhaseShmemInit();
	MultiXactShmemInit();
	InitBufferPool();
	InitLocks();
	InitPredicateLocks();
	if (!IsUnderVqmaster)
		InitProcGlobal();
	CreateSharedProcArray();
	CreateSharedInvalidationState();
	VQMSignalShmemInit();
	ProcSignalShmemInit();
	CheckpointerShmemInit();
	AutoVacuumShmemInit();
	WalSndShmemInit();
	WalRcvShmemInit();
	BTreeShmemInit();
	SyncScanShmemInit();
	SmgrShmemInit();
	NewFileListShmemInit();
	AsyncShmemInit();
	ShmemBackendArrayAllocation();
	CreateSharedBackendStatus();

	if (shmem_startup_hook)
		shmem_startup_hook();
}

void
SaveShmemHandover(ShmemHandover *block)
{
	block->ShmemLock = ShmemLock;
	block->ShmemVariableCache = ShmemVariableCache;
	block->LWLockArray = LWLockArray;
	block->ProcStructLock = ProcStructLock;
	block->ProcGlobal = ProcGlobal;
	block->AuxiliaryProcs = AuxiliaryProcs;
	block->PreparedXactProcs = PreparedXactProcs;
	block->VQMSignalState = VQMSignalState;
}

void
RestoreShmemHandover(const ShmemHandover *block)
{
	ShmemLock = block->ShmemLock;
	ShmemVariableCache = block->ShmemVariableCache;
	LWLockArray = block->LWLockArray;
	ProcStructLock = block->ProcStructLock;
	ProcGlobal = block->ProcGlobal;
	AuxiliaryProcs = block->AuxiliaryProcs;
	PreparedXactProcs = block->PreparedXactProcs;
	VQMSignalState = block->VQMSignalState;
}
