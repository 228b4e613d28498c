/*
 * syncrep.h
 *	  Synchronous replication: the hooks of synchronous_standby_names and
 *	  synchronous_commit.
 */
#ifndef VQ_REPLICATION_SYNCREP_H
#define VQ_REPLICATION_SYNCREP_H

#include "utils/guc.h"

/* What a committing transaction waits for. */
enum SyncRepWaitMode : int32
{
	SYNC_REP_NO_WAIT = -1,
	SYNC_REP_WAIT_WRITE = 0,
	SYNC_REP_WAIT_FLUSH = 1,
};

extern int	SyncRepWaitMode;

extern bool check_synchronous_standby_names(char **newval, void **extra, GucSource source);
extern void assign_synchronous_commit(int newval, void *extra);

/* At process exit: leaves the queue of processes waiting for the standbys. */
extern void SyncRepCleanupAtProcExit(void);

#endif /* VQ_REPLICATION_SYNCREP_H */
