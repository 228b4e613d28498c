/*
 * standby.h
 *	  Hot-standby support: telling standbys about AccessExclusiveLocks, and
 *	  the standby's copies of the primary's locks.
 */
#ifndef VQ_STORAGE_STANDBY_H
#define VQ_STORAGE_STANDBY_H

#include "c.h"

/* True in a hot standby whose snapshot is pending or ready. */
extern bool InHotStandby;

/* Prepares (before the lock is taken) and writes the WAL record of an AccessExclusiveLock. */
extern void LogAccessExclusiveLockPrepare(void);
extern void LogAccessExclusiveLock(Oid dbOid, Oid relOid);

/* On a standby: takes the primary's AccessExclusiveLock of transaction xid. */
extern void StandbyAcquireAccessExclusiveLock(TransactionId xid, Oid dbOid, Oid relOid);

#endif /* VQ_STORAGE_STANDBY_H */
