/*
 * lwlock.cpp
 *	  Lightweight locks.
 *
 * Each lock is a 32-byte entry of the shared array LWLockArray, guarded by
 * its own spinlock: counts of exclusive and shared holders, a release-ok
 * flag and a queue of waiting process records linked through their
 * lwWaitLink.  A waiter sleeps on its own process semaphore.  A woken waiter
 * is not handed the lock: it competes again, and release-ok stops further
 * wake-ups until one woken waiter has run, so that a stream of releases does
 * not wake the whole queue for nothing.
 *
 * The semaphore is shared with the heavyweight-lock waits and plain
 * wake-ups, so a wake-up that finds our wait flag still set was meant for
 * something else: it is counted and given back when we leave.
 */
#include "vortaq.h"

#include "access/clog.h"
#include "miscadmin.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "utils/guc.h"

#include <atomic>

LWLockPadded *LWLockArray = nullptr;

/* The locks this process holds, oldest first. */
static int	num_held_lwlocks = 0;
static LWLockId held_lwlocks[MAX_SIMUL_LWLOCKS];

/* Locks asked for by plug-ins, and whether requests are still taken. */
static int	lock_addin_request = 0;
static bool lock_addin_request_allowed = true;

/* The fixed ids, the four auxiliary records and the fixed simple-LRU caches' buffers. */
static constexpr int kFixedLockCount = NumFixedLWLocks + NUM_AUXILIARY_PROCS +
	32 /* subtransactions */ + 8 /* multixact offsets */ + 16 /* multixact members */ +
	8 /* notifications */ + 16 /* old serializable transactions */ ;
static_assert(kFixedLockCount == 165);

int
NumLWLocks(void)
{
	int			numLocks = kFixedLockCount;

	numLocks += 2 * NBuffers;
	numLocks += MaxBackends;
	numLocks += CLOGShmemBuffers();
	lock_addin_request_allowed = false;
	numLocks += Max(lock_addin_request, 4);
	return numLocks;
}

void
RequestAddinLWLocks(int n)
{
	if (IsUnderVqmaster || !lock_addin_request_allowed)
		return;
	lock_addin_request += n;
}

Size
LWLockShmemSize(void)
{
	return add_size(mul_size(NumLWLocks(), sizeof(LWLockPadded)), 2 * sizeof(int32) + 32);
}

void
CreateLWLocks(void)
{
	int			numLocks = NumLWLocks();
	char	   *ptr = static_cast<char *>(ShmemAlloc(LWLockShmemSize()));

	if (ptr == nullptr)
		ereport(FATAL,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("out of shared memory")));

	/* The two counters sit right before the array, which starts on a 32-byte boundary. */
	ptr += 2 * sizeof(int32);
	uintptr_t	start = reinterpret_cast<uintptr_t>(ptr);

	start = (start | 31) + 1;
	ptr = reinterpret_cast<char *>(start);
	LWLockArray = reinterpret_cast<LWLockPadded *>(ptr);

	for (int id = 0; id < numLocks; id++)
	{
		LWLock	   *lock = &LWLockArray[id].lock;

		memset(&LWLockArray[id], 0, sizeof(LWLockPadded));
		SpinLockInit(&lock->mutex);
		lock->releaseOK = true;
		lock->exclusive = 0;
		lock->shared = 0;
		lock->head = nullptr;
		lock->tail = nullptr;
	}

	int32	   *counters = reinterpret_cast<int32 *>(LWLockArray) - 2;

	counters[0] = NumFixedLWLocks;
	counters[1] = numLocks;
}

LWLockId
LWLockAssign(void)
{
	int32	   *counters = reinterpret_cast<int32 *>(LWLockArray) - 2;
	LWLockId	result;

	SpinLockAcquire(ShmemLock);
	if (counters[0] >= counters[1])
	{
		SpinLockRelease(ShmemLock);
		elog(ERROR, "no more LWLockIds available");
	}
	result = counters[0]++;
	SpinLockRelease(ShmemLock);
	return result;
}

/* Grants the request when it can be granted now; called with the entry's spinlock held. */
static inline bool
try_grant(LWLock *lock, LWLockMode mode)
{
	if (mode == LW_EXCLUSIVE)
	{
		if (lock->exclusive == 0 && lock->shared == 0)
		{
			lock->exclusive++;
			return true;
		}
		return false;
	}
	if (lock->exclusive == 0)
	{
		lock->shared++;
		return true;
	}
	return false;
}

/* Queues this process at the tail; called with the entry's spinlock held. */
static void
queue_self(LWLock *lock, LWLockMode mode)
{
	if (MyProc == nullptr)
	{
		SpinLockRelease(&lock->mutex);
		elog(PANIC, "cannot wait without a VQPROC structure");
	}
	MyProc->lwWaiting.store(true, std::memory_order_relaxed);
	MyProc->lwWaitMode = mode;
	MyProc->lwWaitLink = nullptr;
	if (lock->head == nullptr)
		lock->head = MyProc;
	else
		lock->tail->lwWaitLink = MyProc;
	lock->tail = MyProc;
}

/*
 * Sleeps until a waker cleared our wait flag; wake-ups meant for something
 * else are counted in *extraWaits.
 */
static void
sleep_until_woken(int *extraWaits)
{
	for (;;)
	{
		VQSemaphoreLock(&MyProc->sem, false);
		if (!MyProc->lwWaiting.load(std::memory_order_acquire))
			break;
		(*extraWaits)++;
	}
}

static void
give_back_wakeups(int extraWaits)
{
	while (extraWaits-- > 0)
		VQSemaphoreUnlock(&MyProc->sem);
}

static void
check_held_room(void)
{
	if (num_held_lwlocks >= MAX_SIMUL_LWLOCKS)
		elog(ERROR, "too many LWLocks taken");
}

void
LWLockAcquire(LWLockId lockid, LWLockMode mode)
{
	LWLock	   *lock = &LWLockArray[lockid].lock;
	int			extraWaits = 0;
	bool		retry = false;

	Assert(mode == LW_SHARED || mode == LW_EXCLUSIVE);
	check_held_room();

	HOLD_INTERRUPTS();

	for (;;)
	{
		SpinLockAcquire(&lock->mutex);
		if (retry)
			lock->releaseOK = true;
		if (try_grant(lock, mode))
			break;
		queue_self(lock, mode);
		SpinLockRelease(&lock->mutex);

		sleep_until_woken(&extraWaits);
		retry = true;
	}
	SpinLockRelease(&lock->mutex);

	held_lwlocks[num_held_lwlocks++] = lockid;
	give_back_wakeups(extraWaits);
}

bool
LWLockConditionalAcquire(LWLockId lockid, LWLockMode mode)
{
	LWLock	   *lock = &LWLockArray[lockid].lock;
	bool		granted;

	Assert(mode == LW_SHARED || mode == LW_EXCLUSIVE);
	check_held_room();

	HOLD_INTERRUPTS();
	SpinLockAcquire(&lock->mutex);
	granted = try_grant(lock, mode);
	SpinLockRelease(&lock->mutex);

	if (!granted)
	{
		RESUME_INTERRUPTS();
		return false;
	}
	held_lwlocks[num_held_lwlocks++] = lockid;
	return true;
}

bool
LWLockAcquireOrWait(LWLockId lockid, LWLockMode mode)
{
	LWLock	   *lock = &LWLockArray[lockid].lock;
	int			extraWaits = 0;
	bool		granted;

	Assert(mode == LW_SHARED || mode == LW_EXCLUSIVE);
	check_held_room();

	HOLD_INTERRUPTS();
	SpinLockAcquire(&lock->mutex);
	granted = try_grant(lock, mode);
	if (!granted)
	{
		queue_self(lock, LW_WAIT_UNTIL_FREE);
		SpinLockRelease(&lock->mutex);
		sleep_until_woken(&extraWaits);
		give_back_wakeups(extraWaits);
		RESUME_INTERRUPTS();
		return false;
	}
	SpinLockRelease(&lock->mutex);
	held_lwlocks[num_held_lwlocks++] = lockid;
	return true;
}

void
LWLockRelease(LWLockId lockid)
{
	LWLock	   *lock = &LWLockArray[lockid].lock;
	VQPROC	   *head = nullptr;
	int			i;

	for (i = num_held_lwlocks; --i >= 0;)
		if (lockid == held_lwlocks[i])
			break;
	if (i < 0)
		elog(ERROR, "lock %d is not held", (int) lockid);
	num_held_lwlocks--;
	for (; i < num_held_lwlocks; i++)
		held_lwlocks[i] = held_lwlocks[i + 1];

	SpinLockAcquire(&lock->mutex);
	if (lock->exclusive > 0)
		lock->exclusive = 0;
	else
	{
		Assert(lock->shared > 0);
		lock->shared--;
	}

	/* Wake someone only when the lock is now free and no woken waiter is still to run. */
	head = lock->head;
	if (head != nullptr)
	{
		if (lock->exclusive == 0 && lock->shared == 0 && lock->releaseOK)
		{
			VQPROC	   *proc = head;
			bool		releaseOK = true;

			/* Leading wait-until-free waiters, then one exclusive or a run of non-exclusive ones. */
			while (proc->lwWaitMode == LW_WAIT_UNTIL_FREE && proc->lwWaitLink != nullptr)
				proc = proc->lwWaitLink;
			if (proc->lwWaitMode != LW_EXCLUSIVE)
			{
				while (proc->lwWaitLink != nullptr &&
					   proc->lwWaitLink->lwWaitMode != LW_EXCLUSIVE)
				{
					if (proc->lwWaitMode != LW_WAIT_UNTIL_FREE)
						releaseOK = false;
					proc = proc->lwWaitLink;
				}
			}
			lock->head = proc->lwWaitLink;
			proc->lwWaitLink = nullptr;
			lock->releaseOK = (proc->lwWaitMode == LW_WAIT_UNTIL_FREE) ? releaseOK : false;
		}
		else
			head = nullptr;
	}
	SpinLockRelease(&lock->mutex);

	while (head != nullptr)
	{
		VQPROC	   *proc = head;

		head = proc->lwWaitLink;
		proc->lwWaitLink = nullptr;
		std::atomic_thread_fence(std::memory_order_seq_cst);
		proc->lwWaiting.store(false, std::memory_order_release);
		VQSemaphoreUnlock(&proc->sem);
	}

	RESUME_INTERRUPTS();
}

void
LWLockReleaseAll(void)
{
	while (num_held_lwlocks > 0)
	{
		HOLD_INTERRUPTS();		/* balances the resume inside the release */
		LWLockRelease(held_lwlocks[num_held_lwlocks - 1]);
	}
}

bool
LWLockHeldByMe(LWLockId lockid)
{
	for (int i = 0; i < num_held_lwlocks; i++)
		if (held_lwlocks[i] == lockid)
			return true;
	return false;
}

int
LWLocksHeldCount(void)
{
	return num_held_lwlocks;
}
