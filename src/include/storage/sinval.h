/*
 * sinval.h
 *	  The shared invalidation queue as its users see it: sending and
 *	  receiving cache invalidation messages, and the catch-up interrupt.
 *
 * A process that changes something others may have cached appends
 * messages; every process reads them before it next relies on its caches.
 * A reader that falls far behind is signalled to catch up; one that falls
 * so far behind that its messages were overwritten is told to discard all
 * its caches instead.
 */
#ifndef VQ_STORAGE_SINVAL_H
#define VQ_STORAGE_SINVAL_H

#include "c.h"

#include <csignal>

/* One message, copied whole; its contents belong to the cache invalidation code. */
struct SharedInvalidMessage
{
	unsigned char data[16];
};
static_assert(sizeof(SharedInvalidMessage) == 16);

/* Messages received so far: name lookups compare it before and after taking a lock. */
extern uint64 receivedInvalCount;

extern void SendSharedInvalidMessages(const SharedInvalidMessage *msgs, int n);
extern void ReceiveSharedInvalidMessages(void (*invalFunction) (SharedInvalidMessage *msg),
										 void (*resetFunction) (void));

/* The catch-up interrupt: the signal-time handler and the idle-loop switches. */
extern void HandleCatchupInterrupt(void);
extern void EnableCatchupInterrupt(void);
extern bool DisableCatchupInterrupt(void);

/* Set only from the main thread or the signal dispatch, which runs in it. */
extern volatile sig_atomic_t catchupPending;

#endif /* VQ_STORAGE_SINVAL_H */
