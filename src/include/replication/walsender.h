/*
 * walsender.h
 *	  What the WAL writer needs of the WAL senders: the flag it sets after a
 *	  flush and the wake-up it calls when the flag is set and senders are
 *	  configured.
 */
#ifndef VQ_REPLICATION_WALSENDER_H
#define VQ_REPLICATION_WALSENDER_H

#include "c.h"

/* Set after WAL was written and flushed: WAL senders have something new. */
extern bool wake_wal_senders;

/* Wakes every WAL sender. */
extern void WalSndWakeup(void);

#endif /* VQ_REPLICATION_WALSENDER_H */
