/*
 * standby.cpp
 *	  Hot-standby support, while recovery is not built: no server is a
 *	  standby yet, so nothing is written or taken for AccessExclusiveLocks.
 *	  The buffer-pin conflict of the startup process only waits for the
 *	  unpinning process's signal; the time limits and the cancelling of
 *	  sessions that hold pins too long come with the rest of hot standby.
 */
#include "vortaq.h"

#include <cstring>

#include "access/rmgrdesc.h"
#include "access/xlogrecord.h"
#include "storage/lock.h"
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

void
standby_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	const uint8 info = xl_info & ~XLR_INFO_MASK;

	if (info == XLOG_STANDBY_LOCK)
	{
		int32		nlocks;

		memcpy(&nlocks, rec, sizeof nlocks);
		appendStringInfoString(buf, "AccessExclusive locks:");
		for (int i = 0; i < nlocks; i++)
		{
			xl_standby_lock lock;

			memcpy(&lock, rec + 4 + i * sizeof(xl_standby_lock), sizeof lock);
			appendStringInfo(buf, " xid %u db %u rel %u", lock.xid, lock.dbOid, lock.relOid);
		}
	}
	else if (info == XLOG_RUNNING_XACTS)
	{
		int32		xcnt;
		uint32		overflow;
		TransactionId ids[3];

		memcpy(&xcnt, rec, 4);
		memcpy(&overflow, rec + 8, 4);
		memcpy(ids, rec + 12, sizeof ids);
		appendStringInfo(buf, "running xacts: nextXid %u latestCompletedXid %u oldestRunningXid %u", ids[0],
						 ids[2], ids[1]);
		if (xcnt > 0)
		{
			appendStringInfo(buf, "; %d xacts:", xcnt);
			for (int i = 0; i < xcnt; i++)
			{
				TransactionId xid;

				memcpy(&xid, rec + 24 + i * sizeof(TransactionId), sizeof xid);
				appendStringInfo(buf, " %u", xid);
			}
		}
		if ((overflow & 0xFF) != 0)
			appendStringInfoString(buf, "; subxid ovf");
	}
	else
		appendStringInfoString(buf, "UNKNOWN");
}
