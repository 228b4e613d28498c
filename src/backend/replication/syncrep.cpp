/*
 * syncrep.cpp
 *	  Synchronous replication.  For now only the hooks of its settings: the
 *	  syntax check of the standby list and the wait mode that
 *	  synchronous_commit selects, and leaving the wait queue at exit.
 */
#include "vortaq.h"

#include "replication/syncrep.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "utils/builtins.h"

int			SyncRepWaitMode = SYNC_REP_NO_WAIT;

/* stand-in [syncrep-hooks] until synchronous replication */
bool
check_synchronous_standby_names(char **newval, void **extra, GucSource source)
{
	if (!IdentifierListIsValid(*newval, ','))
	{
		GUC_check_errdetail("List syntax is invalid.");
		return false;
	}
	return true;
}

/* Option values of synchronous_commit: off 0, local 1, remote_write 2, on 3. */
void
assign_synchronous_commit(int newval, void *extra)
{
	switch (newval)
	{
		case 2:
			SyncRepWaitMode = SYNC_REP_WAIT_WRITE;
			break;
		case 3:
			SyncRepWaitMode = SYNC_REP_WAIT_FLUSH;
			break;
		default:
			SyncRepWaitMode = SYNC_REP_NO_WAIT;
			break;
	}
}

void
SyncRepCleanupAtProcExit(void)
{
	if (!SHMQueueIsDetached(&MyProc->syncRepLinks))
	{
		LWLockAcquire(SyncRepLWLock, LW_EXCLUSIVE);
		SHMQueueDelete(&MyProc->syncRepLinks);
		LWLockRelease(SyncRepLWLock);
	}
}
