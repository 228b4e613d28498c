/*
 * standby.h
 *	  Hot standby: the conflicts between replay and the sessions of a
 *	  standby (the buffer manager's cleanup-lock wait), telling standbys
 *	  about AccessExclusiveLocks, the running-transactions snapshot that
 *	  replay applies to the process array, and the values of standbyState.
 */
#ifndef VQ_STORAGE_STANDBY_H
#define VQ_STORAGE_STANDBY_H

#include "c.h"

#include "access/xlog.h"

/* standbyState (access/xlog.h). */
#define STANDBY_DISABLED 0
#define STANDBY_INITIALIZED 1
#define STANDBY_SNAPSHOT_PENDING 2
#define STANDBY_SNAPSHOT_READY 3

/* Hot standby is active: the standby state is snapshot pending or ready. */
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

/*
 * In the startup process: cancels the standby queries whose snapshots could
 * still see rows removed up to latestRemovedXid in the relation file.
 */
/* stand-in [recovery-conflict-snapshot] until hot standby */
extern void ResolveRecoveryConflictWithSnapshot(TransactionId latestRemovedXid, RelFileNode node);

/*
 * In the startup process: ends the standby sessions connected to the
 * database and waits for them to go (a drop of the database is replayed).
 */
/* stand-in [recovery-conflict-database] until hot standby */
extern void ResolveRecoveryConflictWithDatabase(Oid dbid);

/*
 * In the startup process: cancels the standby queries that may hold
 * temporary files in the tablespace (a drop of it is replayed).
 */
/* stand-in [recovery-conflict-tablespace] until hot standby */
extern void ResolveRecoveryConflictWithTablespace(Oid tsid);

/* Prepares (before the lock is taken) and writes the WAL record of an AccessExclusiveLock. */
extern void LogAccessExclusiveLockPrepare(void);
extern void LogAccessExclusiveLock(Oid dbOid, Oid relOid);

/*
 * At a checkpoint (wal_level hot_standby): writes the locks and the
 * running transactions a standby needs to start its snapshots.
 */
extern void LogStandbySnapshot(void);

/* On a standby: takes the primary's AccessExclusiveLock of transaction xid. */
extern void StandbyAcquireAccessExclusiveLock(TransactionId xid, Oid dbOid, Oid relOid);
/* Replay of a commit or abort: releases the startup process's locks of the tree. */
extern void StandbyReleaseLockTree(TransactionId xid, int count, TransactionId *subxids);

/*
 * Records of the "Standby" resource manager: the held AccessExclusiveLocks
 * (int32 count, then that many xl_standby_lock), and the running
 * transactions (int32 top-level count, int32 subtransaction count, the
 * overflow flag padded to 4 bytes, next id, oldest running id, latest
 * completed id: 24 bytes, then the ids).
 */
#define XLOG_STANDBY_LOCK 0x00
#define XLOG_RUNNING_XACTS 0x10

/* The transactions running on the primary at one point of the log. */
struct RunningTransactionsData
{
	int			xcnt;			/* top-level ids in xids */
	int			subxcnt;		/* subtransaction ids after them */
	bool		subxid_overflow;	/* not all subtransaction ids are known */
	TransactionId nextXid;
	TransactionId oldestRunningXid;
	TransactionId latestCompletedXid;
	TransactionId *xids;
};
typedef RunningTransactionsData *RunningTransactions;

#endif /* VQ_STORAGE_STANDBY_H */
