/*
 * standby.h
 *	  Hot standby: the conflicts between replay and the sessions of a
 *	  standby, and telling standbys about AccessExclusiveLocks.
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

/* Prepares (before the lock is taken) and writes the WAL record of an AccessExclusiveLock. */
extern void LogAccessExclusiveLockPrepare(void);
extern void LogAccessExclusiveLock(Oid dbOid, Oid relOid);

/* On a standby: takes the primary's AccessExclusiveLock of transaction xid. */
extern void StandbyAcquireAccessExclusiveLock(TransactionId xid, Oid dbOid, Oid relOid);

#endif /* VQ_STORAGE_STANDBY_H */
