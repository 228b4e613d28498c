/*
 * vq_sema.h
 *	  Counting semaphores shared between server processes: what they
 *	  guarantee.
 *
 * A semaphore is a process-shared POSIX semaphore (sem_t, pshared) that
 * lives inside the shared-memory segment, usually in the record of the
 * process that sleeps on it; every process attached to the segment may
 * release it.  Its count starts at 1 and is kept at most 32767.
 *
 * Guarantees:
 *	- VQSemaphoreLock sleeps until it can take one count; signals that
 *	  arrive meanwhile run their handlers in the sleeping process (and, with
 *	  interrupt_ok, a pending cancel or termination ends the wait with its
 *	  error), and the wait then goes on.  A signal that arrives just before
 *	  the sleep starts is not missed: the real signal handler posts the
 *	  semaphore once, and the wait takes that extra count back.  That relies
 *	  on one rule the server keeps: only one process at a time sleeps on a
 *	  given semaphore (each sleeps on its own).
 *	- VQSemaphoreTryLock never waits.
 *	- Failures of the system calls are FATAL (lock, unlock, try-lock) or
 *	  PANIC (creation: shared memory cannot be built without them).
 */
#ifndef VQ_STORAGE_VQ_SEMA_H
#define VQ_STORAGE_VQ_SEMA_H

#include "c.h"

#include <semaphore.h>

/* Place it in shared memory; VQSemaphoreCreate initialises it. */
struct VQSemaphoreData
{
	sem_t		sem;
};

typedef VQSemaphoreData *VQSemaphore;

/* Largest count a semaphore may reach; one more release is an error. */
#define VQ_SEMAPHORE_MAX 32767

/*
 * Reserves room to remember `count` semaphores of this process (PANIC "out
 * of memory" when it cannot) and registers their destruction when the
 * process detaches from shared memory.  `port` has no effect here.
 */
extern void VQReserveSemaphores(int count, int port);

/* Initialises one semaphore with count 1; PANIC beyond the reserved room. */
extern void VQSemaphoreCreate(VQSemaphore sema);

/* Takes one count, sleeping as long as needed (see above). */
extern void VQSemaphoreLock(VQSemaphore sema, bool interrupt_ok);

/* Adds one count; FATAL when the count is already at VQ_SEMAPHORE_MAX. */
extern void VQSemaphoreUnlock(VQSemaphore sema);

/* Takes one count without waiting: false with errno EAGAIN when none is left. */
extern bool VQSemaphoreTryLock(VQSemaphore sema);

/* Takes counts without waiting until none is left. */
extern void VQSemaphoreReset(VQSemaphore sema);

#endif /* VQ_STORAGE_VQ_SEMA_H */
