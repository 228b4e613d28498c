/*
 * walsender.h
 *	  WAL senders: the requests other processes make of them.
 */
#ifndef VQ_REPLICATION_WALSENDER_H
#define VQ_REPLICATION_WALSENDER_H

#include "c.h"

/* Set after WAL was written and flushed: WAL senders have something new. */
extern bool wake_wal_senders;

/* Asks every active WAL sender to reopen its current WAL file. */
extern void WalSndRqstFileReload(void);
/* Wakes every WAL sender. */
extern void WalSndWakeup(void);

/* Requests made by this process (tests). */
extern int	walsnd_reload_requests;
extern int	walsnd_wakeups;

#endif /* VQ_REPLICATION_WALSENDER_H */
