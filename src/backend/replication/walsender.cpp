/*
 * walsender.cpp
 *	  WAL senders.  None runs yet, so a request reaches nobody; this process
 *	  counts what it asked.
 */
#include "vortaq.h"

#include "replication/walsender.h"

bool		wake_wal_senders = false;
int			walsnd_reload_requests = 0;
int			walsnd_wakeups = 0;

void
WalSndRqstFileReload(void)
{
	walsnd_reload_requests++;
}

/* stand-in [wal-sender-wakeup] until WAL senders */
void
WalSndWakeup(void)
{
	walsnd_wakeups++;
}
