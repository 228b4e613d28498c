/*
 * standby.cpp
 *	  Hot-standby support, while recovery is not built: no server is a
 *	  standby yet, so nothing is written or taken for AccessExclusiveLocks.
 *	  The buffer-pin conflict of the startup process only waits for the
 *	  unpinning process's signal; the time limits and the cancelling of
 *	  sessions that hold pins too long come with the rest of hot standby.
 */
#include "vortaq.h"

#include "storage/proc.h"
#include "storage/standby.h"

/* stand-in [buffer-pin-conflict] until hot standby */
void
ResolveRecoveryConflictWithBufferPin(void)
{
	ProcWaitForSignal();
}

/* stand-in [recovery-conflict-database] until hot standby */
void
ResolveRecoveryConflictWithDatabase(Oid dbid)
{
	(void) dbid;
}

void
LogAccessExclusiveLockPrepare(void)
{
}

/* stand-in [standby-locks] until hot standby */
void
LogAccessExclusiveLock(Oid dbOid, Oid relOid)
{
	(void) dbOid;
	(void) relOid;
}

/* stand-in [standby-snapshot] until hot standby */
void
LogStandbySnapshot(void)
{
}

void
StandbyAcquireAccessExclusiveLock(TransactionId xid, Oid dbOid, Oid relOid)
{
	(void) xid;
	(void) dbOid;
	(void) relOid;
}

/* No process takes the primary's exclusive locks yet, so a finished transaction has none to give back. */
void
StandbyReleaseLockTree(TransactionId xid, int count, TransactionId *subxids)
{
	(void) xid;
	(void) count;
	(void) subxids;
}

/* No standby runs queries yet, so no temporary file of one is in the way. */
/* stand-in [recovery-conflict-tablespace] until hot standby */
void
ResolveRecoveryConflictWithTablespace(Oid tsid)
{
	(void) tsid;
}

/* No standby runs queries yet, so there is nobody to cancel. */
/* stand-in [recovery-conflict-snapshot] until hot standby */
void
ResolveRecoveryConflictWithSnapshot(TransactionId latestRemovedXid, RelFileNode node)
{
	(void) latestRemovedXid;
	(void) node;
}
