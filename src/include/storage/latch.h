/*
 * latch.h
 *	  Latches, and the wait of a process for its latch, a socket, a time-out
 *	  or the supervisor's death: what they guarantee.
 *
 * A latch is a flag that one process (its owner) waits on and anyone sets:
 * another process, or the owner itself from a signal handler.  Its wake-up
 * is an eventfd.  A process-local latch's eventfd is private; a shared
 * latch lives in shared memory and its eventfd is created by the supervisor
 * before it starts any child, without close-on-exec, so that every child
 * has it at the same descriptor number.
 *
 * Guarantees:
 *	- No lost wake-up: SetLatch sets the flag before it writes the eventfd,
 *	  and the wait drains the eventfd before it tests the flag, so a
 *	  SetLatch that comes after the test ends the wait at once.  The usual
 *	  loop is: ResetLatch; look for work; WaitLatch.
 *	- The wait polls, besides the latch, the signal event: queued signals
 *	  run their handlers inside the wait (once before the first sleep, even
 *	  when the latch is already set), and the wait then continues with the
 *	  time that is left.
 *	- With WAKE_SUPERVISOR_DEATH the wait also polls the supervisor's pidfd
 *	  (storage/vqmaster_deathwatch.h) and reports the supervisor's death.
 *	- When the latch is set the result is WAKE_LATCH_SET alone; otherwise
 *	  it may hold several of the socket, time-out and death bits.
 *	- Only the owner may wait on a latch; SetLatch is safe from any process.
 */
#ifndef VQ_STORAGE_LATCH_H
#define VQ_STORAGE_LATCH_H

#include "c.h"

#include <atomic>

struct Latch
{
	std::atomic<int32> set_flag;	/* 1 while the latch is set */
	bool		in_shared_memory;
	int32		owner_process;	/* only process that may wait; 0 unowned */
	int32		event;			/* eventfd of the wake-up, -1 none */
};

static_assert(std::atomic<int32>::is_always_lock_free,
			  "latches in shared memory need an address-free flag");

/* Wake events, given to and returned by the wait (LatchWaitEvents). */
#define WAKE_LATCH_SET (1 << 0)
#define WAKE_SOCKET_READABLE (1 << 1)
#define WAKE_SOCKET_WRITABLE (1 << 2)
#define WAKE_TIMEOUT (1 << 3)
#define WAKE_SUPERVISOR_DEATH (1 << 4)

/* The socket of WaitLatchOrSocket: a descriptor, or this for none. */
#define VQINVALID_SOCKET (-1)

/* Nothing to prepare on this platform. */
extern void InitializeLatchSupport(void);

/* A process-local latch owned by this process; ERROR when no eventfd can be had. */
extern void InitLatch(Latch *latch);

/*
 * A latch in shared memory, unowned, made by the supervisor before it starts
 * children; its eventfd is inherited by every child.
 */
extern void InitSharedLatch(Latch *latch);

/*
 * Closes the eventfds of every shared latch this process made; called when
 * it detaches from the segment that holds them (the latches are gone).
 */
extern void latch_close_shared_events(void);

/* Claims a shared latch for this process: ERROR "latch already owned". */
extern void OwnLatch(Latch *latch);
extern void DisownLatch(Latch *latch);

/* Sets the latch and wakes its owner; never reports anything. */
extern void SetLatch(Latch *latch);

/* Clears the flag; the wait itself empties the eventfd. */
extern void ResetLatch(Latch *latch);

extern int	WaitLatch(Latch *latch, int wake_events, long timeout_ms);
extern int	WaitLatchOrSocket(Latch *latch, int wake_events, int sock, long timeout_ms);

#endif /* VQ_STORAGE_LATCH_H */
