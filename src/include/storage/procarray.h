/*
 * procarray.h
 *	  The process array: the records of running processes that snapshots
 *	  and process lookups read.
 */
#ifndef VQ_STORAGE_PROCARRAY_H
#define VQ_STORAGE_PROCARRAY_H

#include "storage/proc.h"
#include "storage/standby.h"

/* The record of the running process with this id, or none. */
extern VQPROC *BackendPidGetProc(int pid);
/* Whether at least min other processes run a transaction (commit_siblings). */
extern bool MinimumActiveBackends(int min);

/* True while a running (or prepared) transaction or subtransaction has this id. */
extern bool TransactionIdIsInProgress(TransactionId xid);

/* Clears the published transaction at commit or abort, advancing the latest completed id. */
extern void ProcArrayEndTransaction(VQPROC *proc, TransactionId latest_xid);
/* Clears it without advancing the latest completed id (the transaction was prepared). */
extern void ProcArrayClearTransaction(VQPROC *proc);
/* Removes aborted subtransaction ids from this process's cache. */
extern void XidCacheRemoveRunningXids(TransactionId xid, int count, const TransactionId *xids,
									  TransactionId latest_xid);

/* Replay on a standby: the known-assigned transactions. */
extern void RecordKnownAssignedTransactionIds(TransactionId xid);
extern void ProcArrayApplyXidAssignment(TransactionId top, int count, TransactionId *subxids);
extern void ExpireTreeKnownAssignedTransactionIds(TransactionId xid, int count,
												  TransactionId *subxids, TransactionId max_xid);

/* Replay: starts or updates the standby's known running transactions from a snapshot. */
extern void ProcArrayApplyRecoveryInfo(RunningTransactions running);

#endif /* VQ_STORAGE_PROCARRAY_H */
