/*
 * vqmaster_deathwatch.h
 *	  The children's view of the supervisor: whether it still runs.
 *
 * The supervisor opens a pidfd of itself (VqmasterHandle) before it starts
 * any child, without close-on-exec, so every child inherits it at the same
 * number.  The pidfd becomes readable when the supervisor ends; the latch
 * wait polls it for WAKE_SUPERVISOR_DEATH.
 */
#ifndef VQ_STORAGE_VQMASTER_DEATHWATCH_H
#define VQ_STORAGE_VQMASTER_DEATHWATCH_H

#include "c.h"

/* The supervisor's pidfd; -1 in a process without a supervisor. */
extern int	VqmasterHandle;

/* In the supervisor: opens VqmasterHandle.  FATAL when it cannot. */
extern void InitVqmasterDeathWatchHandle(void);

/* True while the supervisor runs (always true without one); never waits. */
extern bool VqmasterIsAlive(void);

#endif /* VQ_STORAGE_VQMASTER_DEATHWATCH_H */
