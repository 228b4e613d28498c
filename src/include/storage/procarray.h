/*
 * procarray.h
 *	  The process array: the shared list of the records of every process
 *	  that can run a transaction (sessions, transaction-running auxiliary
 *	  processes, prepared transactions' placeholders), and what is asked of
 *	  it: snapshots, the in-progress test, the horizons of row removal, the
 *	  running-transactions summary, the lists of virtual transactions and
 *	  the counting and signalling of backends.
 */
#ifndef VQ_STORAGE_PROCARRAY_H
#define VQ_STORAGE_PROCARRAY_H

#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "storage/standby.h"
#include "utils/snapshot.h"

/*
 * Results of this process's latest snapshot: its xmin (RecentXmin) and the
 * oldest xmin of every process as of then (RecentGlobalXmin, never below 3,
 * less vacuum_defer_cleanup_age).  TransactionXmin (utils/snapmgr.h) is the
 * xmin of the transaction's first snapshot.
 */
extern TransactionId RecentXmin;
extern TransactionId RecentGlobalXmin;

/* "Proc Array" (and the standby's known-assigned ids when hot_standby is on). */
extern Size ProcArrayShmemSize(void);
extern void CreateSharedProcArray(void);

/* Entering and leaving the array; FATAL 53300 when it is full. */
extern void ProcArrayAdd(VQPROC *proc);
extern void ProcArrayRemove(VQPROC *proc, TransactionId latest_xid);

/* Clears the published transaction at commit or abort (latest_xid 0: it had no id). */
extern void ProcArrayEndTransaction(VQPROC *proc, TransactionId latest_xid);
/* Clears it without advancing the latest completed id (handed to a prepared record). */
extern void ProcArrayClearTransaction(VQPROC *proc);

/* Fills the transaction fields of the snapshot; allocates its arrays on first use. */
extern Snapshot GetSnapshotData(Snapshot snapshot);
/* Capacities of a snapshot's xip and sxp arrays. */
extern int	GetMaxSnapshotXidCount(void);
extern int	GetMaxSnapshotSubxidCount(void);

/* The oldest xid or xmin still running (of this database unless all_databases). */
extern TransactionId GetOldestXmin(bool all_databases, bool ignore_vacuum);

/* Fills snapshot with the running transactions (allocating its arrays on first use); returns it. */
extern Snapshot GetSnapshotData(Snapshot snapshot);
/* Capacities of a snapshot's arrays of running ids and of running subtransaction ids. */
extern int	GetMaxSnapshotXidCount(void);
extern int	GetMaxSnapshotSubxidCount(void);
/*
 * Makes xmin this process's xmin when the transaction source_xid still runs
 * in this database with an xmin no later; says whether it did.
 */
extern bool ProcArrayInstallImportedXmin(TransactionId xmin, TransactionId source_xid);

/* True while a running (or prepared) transaction or subtransaction has this id. */
extern bool TransactionIdIsInProgress(TransactionId xid);
/* True while a live process runs this top-level id. */
extern bool TransactionIdIsActive(TransactionId xid);
/* The oldest top-level id still running, or the next id when none runs. */
extern TransactionId GetOldestActiveTransactionId(void);

/*
 * The running-transactions summary, in a process-static record.  Returns
 * holding XidCounterLWLock shared: the caller writes its WAL record, then
 * releases the lock.
 */
extern RunningTransactions GetRunningTransactionData(void);

/* Adopts an imported snapshot's xmin while its source transaction still holds one as old. */
extern bool ProcArrayInstallImportedXmin(TransactionId xmin, TransactionId source_xid);

/* Drops aborted subtransaction ids (xids, then xid) from this process's cache. */
extern void XidCacheRemoveRunningXids(TransactionId xid, int count, const TransactionId *xids,
									  TransactionId latest_xid);

/*
 * Virtual transactions.  The lists hold only valid ids; those of
 * GetVirtualXIDsDelayingChkpt and GetCurrentVirtualXIDs are palloc'd,
 * GetConflictingVirtualXIDs's is process-static and ends with an invalid id.
 */
extern VirtualTransactionId *GetVirtualXIDsDelayingChkpt(int *count);
extern bool HaveVirtualXIDsDelayingChkpt(const VirtualTransactionId *vxids, int count);
extern VirtualTransactionId *GetCurrentVirtualXIDs(TransactionId limit_xmin, bool exclude_xmin0,
												   bool all_databases, int exclude_vacuum_flags,
												   int *count);
extern VirtualTransactionId *GetConflictingVirtualXIDs(TransactionId limit_xmin, Oid database);
/* Marks the conflict and signals the process; its pid, or 0 when it has ended. */
extern int	CancelVirtualTransaction(VirtualTransactionId vxid, BackendSignalReason reason);

/* Processes by id. */
extern VQPROC *BackendPidGetProc(int pid);
extern int	BackendXidGetPid(TransactionId xid);
extern bool IsBackendPid(int pid);

/* Whether at least min other processes run a transaction and do not wait (commit_siblings). */
extern bool MinimumActiveBackends(int min);

/* Processes of a database (0: all) or a role, this one included. */
extern int	CountDBBackends(Oid database);
extern int	CountUserBackends(Oid role);
/*
 * Whether other processes still use the database, after up to 50 attempts
 * 100 ms apart that terminate its autovacuum workers; the counts are those
 * of the last attempt (prepared: prepared transactions).
 */
extern bool CountOtherDBBackends(Oid database, int *backends, int *prepared);
/* Sets the conflict flag of each process of the database (0: all) and signals it. */
extern void CancelDBBackends(Oid database, BackendSignalReason reason, bool conflict_pending);

/*
 * The known-assigned transaction ids of a hot standby, which snapshots,
 * the in-progress test and the horizons read during recovery.
 */
/* Copies the valid ids below xmax (all when xmax is 0) into xids; the first lowers *xmin. */
extern int	KnownAssignedXidsCollect(TransactionId *xids, TransactionId *xmin, TransactionId xmax);
/* The oldest valid known-assigned id, 0 when there is none. */
extern TransactionId KnownAssignedXidsOldest(void);
/* Whether xid is a valid known-assigned id. */
extern bool KnownAssignedXidIsListed(TransactionId xid);

/* Clears the published transaction at commit or abort, advancing the latest completed id. */
extern void ProcArrayEndTransaction(VQPROC *proc, TransactionId latest_xid);
/* Clears it without advancing the latest completed id (the transaction was prepared). */
extern void ProcArrayClearTransaction(VQPROC *proc);
/* Removes aborted subtransaction ids from this process's cache. */
extern void XidCacheRemoveRunningXids(TransactionId xid, int count, const TransactionId *xids,
									  TransactionId latest_xid);

/* Replay on a standby: the known-assigned transactions. */
/* The newest id seen becomes the one before initialized_upto (skipping the special ids). */
extern void ProcArrayInitRecovery(TransactionId initialized_upto);
extern void RecordKnownAssignedTransactionIds(TransactionId xid);
extern void ProcArrayApplyXidAssignment(TransactionId top, int count, TransactionId *subxids);
extern void ExpireTreeKnownAssignedTransactionIds(TransactionId xid, int count,
												  TransactionId *subxids, TransactionId max_xid);
extern void ExpireAllKnownAssignedTransactionIds(void);
extern void ExpireOldKnownAssignedTransactionIds(TransactionId xid);

/* Replay: starts or updates the standby's known running transactions from a snapshot. */
extern void ProcArrayApplyRecoveryInfo(RunningTransactions running);

#endif /* VQ_STORAGE_PROCARRAY_H */
