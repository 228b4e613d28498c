/*
 * procarray.h
 *	  The process array: the records of running processes that snapshots
 *	  and process lookups read.
 */
#ifndef VQ_STORAGE_PROCARRAY_H
#define VQ_STORAGE_PROCARRAY_H

#include "storage/proc.h"

/* The record of the running process with this id, or none. */
extern VQPROC *BackendPidGetProc(int pid);
/* Whether at least min other processes run a transaction (commit_siblings). */
extern bool MinimumActiveBackends(int min);

#endif /* VQ_STORAGE_PROCARRAY_H */
