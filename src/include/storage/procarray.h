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

/* Replay: starts or updates the standby's known running transactions from a snapshot. */
extern void ProcArrayApplyRecoveryInfo(RunningTransactions running);

#endif /* VQ_STORAGE_PROCARRAY_H */
