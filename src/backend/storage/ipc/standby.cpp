/*
 * standby.cpp
 *	  Hot-standby support, while the WAL and recovery are not built: no
 *	  server is a standby yet, so nothing is written or taken here.
 */
#include "vortaq.h"

#include "storage/standby.h"

bool		InHotStandby = false;

void
LogAccessExclusiveLockPrepare(void)
{
}

void
LogAccessExclusiveLock(Oid dbOid, Oid relOid)
{
	(void) dbOid;
	(void) relOid;
}

void
StandbyAcquireAccessExclusiveLock(TransactionId xid, Oid dbOid, Oid relOid)
{
	(void) xid;
	(void) dbOid;
	(void) relOid;
}
