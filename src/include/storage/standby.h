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
#include "common/relpath.h"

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

struct WalRecordHeader;

/* ---- The startup process of a hot standby ---- */

/*
 * Start and end of the tracking of the primary's transactions: the
 * startup process becomes a reader of the invalidation queue and publishes
 * a virtual transaction, the standby state becomes initialised; at the end
 * every known-assigned id expires and every recovery lock goes.
 */
extern void InitRecoveryTransactionEnvironment(void);
extern void ShutdownRecoveryTransactionEnvironment(void);

/*
 * Before a record that removes rows up to latestRemovedXid in the relation
 * file is replayed: waits for (then cancels) the standby queries whose
 * snapshots could still see them.
 */
extern void ResolveRecoveryConflictWithSnapshot(TransactionId latestRemovedXid, RelFileNode node);
/* Before a drop of the tablespace: every query (temporary files may lie there). */
extern void ResolveRecoveryConflictWithTablespace(Oid tsid);
/* Before a drop of the database: ends its sessions and waits for them to go. */
extern void ResolveRecoveryConflictWithDatabase(Oid dbid);
/*
 * The buffer manager's cleanup-lock wait: waits for the unpinning
 * process's signal, cancelling the pin holders once the standby delay has
 * passed, and checking for a deadlock after deadlock_timeout.
 */
extern void ResolveRecoveryConflictWithBufferPin(void);

/* Handlers of the startup process's standby deadlock timeout and standby timeout. */
extern void StandbyDeadLockHandler(void);
extern void StandbyTimeoutHandler(void);

/*
 * In a standby session about to wait for a lock: ERROR 40P01 when it pins
 * the buffer the startup process waits to clean up (that wait would never
 * end).
 */
extern void CheckRecoveryConflictDeadlock(void);

/*
 * The sleep of the conflict waits (vq_usleep; tests put their own clock
 * here).
 */
extern void (*StandbyWaitSleep)(long microseconds);

/* Prepares (before the lock is taken) and writes the WAL record of an AccessExclusiveLock. */
extern void LogAccessExclusiveLockPrepare(void);
extern void LogAccessExclusiveLock(Oid dbOid, Oid relOid);

/*
 * At a checkpoint (wal_level hot_standby): writes the locks and the
 * running transactions a standby needs to start its snapshots.
 */
extern void LogStandbySnapshot(void);

/*
 * The primary's AccessExclusiveLocks, taken by the startup process as
 * session locks: taking one for transaction xid (ignored for an invalid or
 * ended id), releasing those of a transaction tree (the invalid id: all),
 * all of them, and those of transactions neither listed in xids nor
 * prepared.
 */
extern void StandbyAcquireAccessExclusiveLock(TransactionId xid, Oid dbOid, Oid relOid);
extern void StandbyReleaseLockTree(TransactionId xid, int count, TransactionId *subxids);
extern void StandbyReleaseAllLocks(void);
extern void StandbyReleaseOldLocks(int count, TransactionId *xids);
/* How many recovery locks the startup process holds. */
extern int	StandbyRecoveryLockCount(void);

/* Replay of the "Standby" resource manager's records. */
extern void standby_redo(WalPosition lsn, WalRecordHeader *record);

/*
 * Records of the "Standby" resource manager: the held AccessExclusiveLocks
 * (int32 count, then that many xl_standby_lock), and the running
 * transactions (int32 top-level count, int32 subtransaction count, the
 * overflow flag padded to 4 bytes, next id, oldest running id, latest
 * completed id: 24 bytes, then the ids).
 */
#define XLOG_STANDBY_LOCK 0x00
#define XLOG_RUNNING_XACTS 0x10

/* The fixed part of a running-transactions record; the ids follow it. */
struct xl_running_xacts
{
	int32		xcnt;
	int32		subxcnt;
	bool		subxid_overflow;
	TransactionId nextXid;
	TransactionId oldestRunningXid;
	TransactionId latestCompletedXid;
};
static_assert(sizeof(xl_running_xacts) == 24);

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
