/*
 * sinvaladt.h
 *	  The shared invalidation queue's ring and reader slots.
 *
 * A ring of 4096 messages; message n lives at n mod 4096.  Each process has
 * a reader slot with its next message number; the slot number is the
 * process's BackendId, and the slot carries the local transaction counter
 * over to the next process that takes it.
 */
#ifndef VQ_STORAGE_SINVALADT_H
#define VQ_STORAGE_SINVALADT_H

#include "c.h"

#include "storage/proc.h"
#include "storage/s_lock.h"

#include <atomic>
#include "storage/sinval.h"

/* Sizes of the ring and of the batches. */
#define MAXNUMMESSAGES 4096
#define MSGNUMWRAPAROUND (MAXNUMMESSAGES * 262144)
#define CLEANUP_MIN (MAXNUMMESSAGES / 2)
#define CLEANUP_QUANTUM (MAXNUMMESSAGES / 16)
#define SIG_THRESHOLD (MAXNUMMESSAGES / 2)
#define WRITE_QUANTUM 64
#define MAXINVALMSGS 32

static_assert(MSGNUMWRAPAROUND == 0x40000000 && CLEANUP_QUANTUM == 256);

extern Size SInvalShmemSize(void);
extern void CreateSharedInvalidationState(void);
extern void SharedInvalBackendInit(bool sendOnly);
extern VQPROC *BackendIdGetProc(int backendID);

extern void SIInsertDataEntries(const SharedInvalidMessage *data, int n);
extern int	SIGetDataEntries(SharedInvalidMessage *data, int datasize);
extern void SICleanupQueue(bool callerHasWriteLock, int minFree);

extern LocalTransactionId GetNextLocalTransactionId(void);

/*
 * One reader slot.  hasMessages is set by writers without the read lock,
 * after the new maximum is visible, and tested by its reader without any
 * lock: it is atomic.  Every other field is read and written under the
 * queue's locks.
 */
struct QueueReaderSlot
{
	int32		procPid;		/* 0 = slot free */
	VQPROC	   *proc;
	int32		nextMsgNum;
	bool		resetState;
	bool		signaled;
	std::atomic<bool> hasMessages;
	bool		sendOnly;
	LocalTransactionId nextLXID;
};

/* "shmInvalBuffer". */
struct InvalidationQueue
{
	int32		minMsgNum;		/* oldest message still needed */
	int32		maxMsgNum;		/* number of the next message */
	int32		nextThreshold;	/* queue length that triggers a clean-up */
	int32		lastBackend;	/* highest active slot + 1 */
	int32		maxBackends;
	slock_t		msgnumLock;		/* guards maxMsgNum with the write lock */
	SharedInvalidMessage buffer[MAXNUMMESSAGES];
	QueueReaderSlot	procState[1];	/* maxBackends entries */
};

static_assert(std::atomic<bool>::is_always_lock_free);

extern InvalidationQueue *shmInvalBuffer;

#endif /* VQ_STORAGE_SINVALADT_H */
