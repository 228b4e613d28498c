/*
 * standby.h
 *	  Hot standby: the standby state machine that decides when sessions may
 *	  take snapshots during recovery, and the conflicts between replay and
 *	  those sessions.  So far only what the buffer manager's cleanup-lock
 *	  wait needs.
 */
#ifndef VQ_STORAGE_STANDBY_H
#define VQ_STORAGE_STANDBY_H

#include "c.h"

/* Values of standbyState. */
constexpr int STANDBY_DISABLED = 0;
constexpr int STANDBY_INITIALIZED = 1;
constexpr int STANDBY_SNAPSHOT_PENDING = 2;
constexpr int STANDBY_SNAPSHOT_READY = 3;

extern int	standbyState;

/* Hot standby is active: a snapshot is pending or ready. */
static inline bool
InHotStandby(void)
{
	return standbyState >= STANDBY_SNAPSHOT_PENDING;
}

/*
 * In the startup process: waits for the pin that keeps it from a cleanup
 * lock to go away (the unpinning process signals it).
 */
extern void ResolveRecoveryConflictWithBufferPin(void);

#endif /* VQ_STORAGE_STANDBY_H */
