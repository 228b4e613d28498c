/*
 * walsender.cpp
 *	  The WAL senders, as far as the WAL writer reaches them: the wake-up
 *	  flag and the wake-up call.  No sender process exists yet, so there is
 *	  nobody to wake.
 */
#include "vortaq.h"

#include "replication/walsender.h"

bool		wake_wal_senders = false;

void
WalSndWakeup(void)
{
}
