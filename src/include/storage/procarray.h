/*
 * procarray.h
 *	  The process array: the records of running processes that snapshots
 *	  and process lookups read.
 */
#ifndef VQ_STORAGE_PROCARRAY_H
#define VQ_STORAGE_PROCARRAY_H

#include "storage/proc.h"
#include "storage/standby.h"
#include "utils/snapshot.h"

/* The record of the running process with this id, or none. */
extern VQPROC *BackendPidGetProc(int pid);
/* Whether at least min other processes run a transaction (commit_siblings). */
extern bool MinimumActiveBackends(int min);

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

/* Replay: starts or updates the standby's known running transactions from a snapshot. */
extern void ProcArrayApplyRecoveryInfo(RunningTransactions running);

#endif /* VQ_STORAGE_PROCARRAY_H */
