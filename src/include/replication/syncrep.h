/*
 * syncrep.h
 *	  Synchronous replication: a committing process waits until the
 *	  synchronous standby has written or flushed its commit's WAL.
 *
 * The waiters sit in two queues of WalSndCtl (one per wait mode), ordered
 * by the awaited position; the WAL sender of the synchronous standby
 * releases them as its standby's reports advance.  SyncRepLWLock guards
 * both queues, the released positions, the published "standbys listed"
 * flag, every slot's priority and every change of a waiter's state.
 */
#ifndef VQ_REPLICATION_SYNCREP_H
#define VQ_REPLICATION_SYNCREP_H

#include "access/xlogdefs.h"
#include "utils/guc.h"

/* What a committing transaction waits for. */
enum SyncRepWaitMode : int32
{
	SYNC_REP_NO_WAIT = -1,
	SYNC_REP_WAIT_WRITE = 0,
	SYNC_REP_WAIT_FLUSH = 1,
};

/* sync_wait_state of a process */
enum SyncWaitState : int32
{
	SYNC_REP_NOT_WAITING = 0,
	SYNC_REP_WAITING = 1,
	SYNC_REP_WAIT_COMPLETE = 2,
};

extern int	SyncRepWaitMode;
/* synchronous_standby_names */
extern char *SyncRepStandbyNames;

/* After the commit record at XactCommitLSN was flushed: waits for the synchronous standby. */
extern void SyncRepWaitForLSN(WalPosition XactCommitLSN);
/* WAL sender, after a standby's status reply: releases what its standby covered. */
extern void SyncRepReleaseWaiters(void);
/* WAL sender: recomputes its own priority from synchronous_standby_names. */
extern void SyncRepInitConfig(void);
/* Checkpointer: publishes whether standbys are listed; releases everyone when none is. */
extern void SyncRepUpdateSyncStandbysDefined(void);
/*
 * The slot of the synchronous standby, or null: among streaming slots with a
 * flush position reported, the lowest priority above 0, the lowest slot on
 * ties.  The caller holds SyncRepLWLock.
 */
struct WalSnd;
extern WalSnd *synchronous_standby(void);
/* At process exit: leaves the queue of processes waiting for the standbys. */
extern void SyncRepCleanupAtProcExit(void);

extern bool check_synchronous_standby_names(char **newval, void **extra, GucSource source);
extern void assign_synchronous_commit(int newval, void *extra);

#endif /* VQ_REPLICATION_SYNCREP_H */
