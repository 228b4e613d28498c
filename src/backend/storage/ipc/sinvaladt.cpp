/*
 * sinvaladt.cpp
 *	  The shared invalidation queue: the ring, the reader slots, and the
 *	  clean-up that moves the queue's tail, signals slow readers and resets
 *	  readers that fell too far behind.
 *
 * Writers take SInvalWriteLWLock exclusively; a reader takes
 * SInvalReadLWLock in share mode to read its own slot, so readers do not
 * block each other; the clean-up takes both exclusively (write first).
 * maxMsgNum is written under the write lock and msgnumLock, and readers read
 * it under msgnumLock alone.  A reader that has nothing to read pays only
 * one test of its hasMessages flag: writers set the flag after the new
 * maximum is visible, and the reader clears it before it reads the
 * maximum, so a message added during a read is found by the next call.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "storage/backendid.h"
#include "storage/ipc.h"
#include "storage/lwlock.h"
#include "storage/procsignal.h"
#include "storage/shmem.h"
#include "storage/sinvaladt.h"
#include "storage/spin.h"

#include <new>

InvalidationQueue	   *shmInvalBuffer = nullptr;

BackendId	MyBackendId = InvalidBackendId;

static LocalTransactionId nextLocalXid = 0;

static void InvalidationQueueDetach(int status, Datum arg);

Size
SInvalShmemSize(void)
{
	return add_size(offsetof(InvalidationQueue, procState), mul_size(sizeof(QueueReaderSlot), MaxBackends));
}

void
CreateSharedInvalidationState(void)
{
	bool		found;

	shmInvalBuffer = static_cast<InvalidationQueue *>(
		ShmemInitStruct("shmInvalBuffer", SInvalShmemSize(), &found));
	if (found)
		return;

	shmInvalBuffer->minMsgNum = 0;
	shmInvalBuffer->maxMsgNum = 0;
	shmInvalBuffer->nextThreshold = CLEANUP_MIN;
	shmInvalBuffer->lastBackend = 0;
	shmInvalBuffer->maxBackends = MaxBackends;
	SpinLockInit(&shmInvalBuffer->msgnumLock);

	for (int i = 0; i < shmInvalBuffer->maxBackends; i++)
	{
		QueueReaderSlot  *slot = new (&shmInvalBuffer->procState[i]) QueueReaderSlot;

		slot->procPid = 0;
		slot->proc = nullptr;
		slot->nextMsgNum = 0;
		slot->resetState = false;
		slot->signaled = false;
		slot->hasMessages.store(false, std::memory_order_relaxed);
		slot->sendOnly = false;
		slot->nextLXID = 0;
	}
}

void
SharedInvalBackendInit(bool sendOnly)
{
	InvalidationQueue	   *segP = shmInvalBuffer;
	QueueReaderSlot  *stateP = nullptr;
	int			index;

	LWLockAcquire(SInvalWriteLWLock, LW_EXCLUSIVE);

	for (index = 0; index < segP->lastBackend; index++)
	{
		if (segP->procState[index].procPid == 0)
		{
			stateP = &segP->procState[index];
			break;
		}
	}
	if (stateP == nullptr)
	{
		if (segP->lastBackend < segP->maxBackends)
		{
			stateP = &segP->procState[segP->lastBackend];
			Assert(stateP->procPid == 0);
			segP->lastBackend++;
		}
		else
		{
			MyBackendId = InvalidBackendId;
			LWLockRelease(SInvalWriteLWLock);
			ereport(FATAL,
					(errcode(ERRCODE_TOO_MANY_CONNECTIONS),
					 errmsg("sorry, too many clients already")));
		}
	}

	MyBackendId = static_cast<BackendId>(stateP - &segP->procState[0]) + 1;
	if (MyProc != nullptr)
		MyProc->backendId = MyBackendId;
	nextLocalXid = stateP->nextLXID;

	stateP->procPid = MyProcPid;
	stateP->proc = MyProc;
	stateP->nextMsgNum = segP->maxMsgNum;
	stateP->resetState = false;
	stateP->signaled = false;
	stateP->hasMessages.store(false, std::memory_order_relaxed);
	stateP->sendOnly = sendOnly;

	LWLockRelease(SInvalWriteLWLock);

	on_shmem_exit(InvalidationQueueDetach, reinterpret_cast<Datum>(segP));

	elog(DEBUG4, "my backend ID is %d", MyBackendId);
}

static void
InvalidationQueueDetach(int status, Datum arg)
{
	InvalidationQueue	   *segP = reinterpret_cast<InvalidationQueue *>(arg);

	Assert(ShmemAddrIsValid(segP));

	LWLockAcquire(SInvalWriteLWLock, LW_EXCLUSIVE);

	QueueReaderSlot  *stateP = &segP->procState[MyBackendId - 1];

	stateP->nextLXID = nextLocalXid;
	stateP->procPid = 0;
	stateP->proc = nullptr;
	stateP->nextMsgNum = 0;
	stateP->resetState = false;
	stateP->signaled = false;
	stateP->hasMessages.store(false, std::memory_order_relaxed);

	for (int i = segP->lastBackend; i > 0; i--)
	{
		if (segP->procState[i - 1].procPid != 0)
			break;
		segP->lastBackend = i - 1;
	}

	LWLockRelease(SInvalWriteLWLock);
}

VQPROC *
BackendIdGetProc(int backendID)
{
	VQPROC	   *result = nullptr;
	InvalidationQueue	   *segP = shmInvalBuffer;

	LWLockAcquire(SInvalWriteLWLock, LW_SHARED);
	if (backendID > 0 && backendID <= segP->lastBackend)
		result = segP->procState[backendID - 1].proc;
	LWLockRelease(SInvalWriteLWLock);
	return result;
}

void
SIInsertDataEntries(const SharedInvalidMessage *data, int n)
{
	InvalidationQueue	   *segP = shmInvalBuffer;

	while (n > 0)
	{
		int			nthistime = Min(n, WRITE_QUANTUM);
		int			numMsgs;
		int			max;

		n -= nthistime;

		LWLockAcquire(SInvalWriteLWLock, LW_EXCLUSIVE);

		/* Make room: the clean-up resets readers that hold it back. */
		for (;;)
		{
			numMsgs = segP->maxMsgNum - segP->minMsgNum;
			if (numMsgs + nthistime > MAXNUMMESSAGES || numMsgs >= segP->nextThreshold)
				SICleanupQueue(true, nthistime);
			else
				break;
		}

		max = segP->maxMsgNum;
		while (nthistime-- > 0)
		{
			segP->buffer[max % MAXNUMMESSAGES] = *data++;
			max++;
		}

		SpinLockAcquire(&segP->msgnumLock);
		segP->maxMsgNum = max;
		SpinLockRelease(&segP->msgnumLock);

		/* After the new maximum is visible: a reader that sees the flag sees the messages. */
		for (int i = 0; i < segP->lastBackend; i++)
			segP->procState[i].hasMessages.store(true, std::memory_order_release);

		LWLockRelease(SInvalWriteLWLock);
	}
}

int
SIGetDataEntries(SharedInvalidMessage *data, int datasize)
{
	/* A process that never registered with the queue (a test program's) has nothing to read. */
	if (MyBackendId == InvalidBackendId)
		return 0;

	InvalidationQueue	   *segP = shmInvalBuffer;
	QueueReaderSlot  *stateP = &segP->procState[MyBackendId - 1];
	int			max;
	int			n;

	if (!stateP->hasMessages.load(std::memory_order_acquire))
		return 0;

	LWLockAcquire(SInvalReadLWLock, LW_SHARED);

	stateP->hasMessages.store(false, std::memory_order_seq_cst);

	SpinLockAcquire(&segP->msgnumLock);
	max = segP->maxMsgNum;
	SpinLockRelease(&segP->msgnumLock);

	if (stateP->resetState)
	{
		stateP->nextMsgNum = max;
		stateP->resetState = false;
		stateP->signaled = false;
		LWLockRelease(SInvalReadLWLock);
		return -1;
	}

	n = 0;
	while (n < datasize && stateP->nextMsgNum < max)
	{
		data[n++] = segP->buffer[stateP->nextMsgNum % MAXNUMMESSAGES];
		stateP->nextMsgNum++;
	}

	if (stateP->nextMsgNum >= max)
		stateP->signaled = false;
	else
		stateP->hasMessages.store(true, std::memory_order_relaxed);

	LWLockRelease(SInvalReadLWLock);
	return n;
}

void
SICleanupQueue(bool callerHasWriteLock, int minFree)
{
	InvalidationQueue	   *segP = shmInvalBuffer;
	int			min;
	int			minsig;
	int			lowbound;
	int			numMsgs;
	QueueReaderSlot  *needSig = nullptr;

	if (!callerHasWriteLock)
		LWLockAcquire(SInvalWriteLWLock, LW_EXCLUSIVE);
	LWLockAcquire(SInvalReadLWLock, LW_EXCLUSIVE);

	min = segP->maxMsgNum;
	minsig = min - SIG_THRESHOLD;
	lowbound = min - MAXNUMMESSAGES + minFree;

	for (int i = 0; i < segP->lastBackend; i++)
	{
		QueueReaderSlot  *stateP = &segP->procState[i];
		int			n = stateP->nextMsgNum;

		if (stateP->procPid == 0 || stateP->resetState || stateP->sendOnly)
			continue;

		if (n < lowbound)
		{
			stateP->resetState = true;
			continue;
		}
		if (n < min)
			min = n;
		if (n < minsig && !stateP->signaled)
		{
			minsig = n;
			needSig = stateP;
		}
	}
	segP->minMsgNum = min;

	/* Keep the numbers far from overflow: lower them all together. */
	if (min >= MSGNUMWRAPAROUND)
	{
		segP->minMsgNum -= MSGNUMWRAPAROUND;
		segP->maxMsgNum -= MSGNUMWRAPAROUND;
		for (int i = 0; i < segP->lastBackend; i++)
			segP->procState[i].nextMsgNum -= MSGNUMWRAPAROUND;
	}

	numMsgs = segP->maxMsgNum - segP->minMsgNum;
	if (numMsgs < CLEANUP_MIN)
		segP->nextThreshold = CLEANUP_MIN;
	else
		segP->nextThreshold = (numMsgs / CLEANUP_QUANTUM + 1) * CLEANUP_QUANTUM;

	if (needSig != nullptr)
	{
		pid_t		his_pid = needSig->procPid;
		BackendId	his_backendId = static_cast<BackendId>(needSig - &segP->procState[0]) + 1;

		needSig->signaled = true;
		LWLockRelease(SInvalReadLWLock);
		LWLockRelease(SInvalWriteLWLock);
		elog(DEBUG4, "sending sinval catchup signal to PID %d", (int) his_pid);
		SendProcSignal(his_pid, PROCSIG_CATCHUP_INTERRUPT, his_backendId);
		if (callerHasWriteLock)
			LWLockAcquire(SInvalWriteLWLock, LW_EXCLUSIVE);
	}
	else
	{
		LWLockRelease(SInvalReadLWLock);
		if (!callerHasWriteLock)
			LWLockRelease(SInvalWriteLWLock);
	}
}

LocalTransactionId
GetNextLocalTransactionId(void)
{
	LocalTransactionId result;

	/* 0 means "none": skip it when the counter wraps. */
	do
	{
		result = nextLocalXid++;
	} while (result == 0);
	return result;
}
