/*
 * standby.h
 *	  Hot standby: the conflicts between replay and the sessions of a
 *	  standby.  So far only what the buffer manager's cleanup-lock wait
 *	  needs.
 */
#ifndef VQ_STORAGE_STANDBY_H
#define VQ_STORAGE_STANDBY_H

#include "c.h"

#include "access/xlog.h"

/* Hot standby is active: the standby state (access/xlog.h) is snapshot pending (2) or ready (3). */
static inline bool
InHotStandby(void)
{
	return standbyState >= 2;
}

/*
 * In the startup process: waits for the pin that keeps it from a cleanup
 * lock to go away (the unpinning process signals it).
 */
extern void ResolveRecoveryConflictWithBufferPin(void);

#endif /* VQ_STORAGE_STANDBY_H */
