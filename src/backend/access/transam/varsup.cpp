/*
 * varsup.cpp
 *	  Assignment of transaction ids and OIDs.  Only the limit setter that
 *	  the WAL's bootstrap and start-up call exists yet: it records the
 *	  oldest frozen id and its database, without computing the limits.
 */
#include "vortaq.h"

#include "access/transam.h"
#include "storage/lwlock.h"

void
SetTransactionIdLimit(TransactionId oldest_datfrozenxid, Oid oldest_datoid)
{
	if (ShmemVariableCache == nullptr)
		return;
	LWLockAcquire(XidCounterLWLock, LW_EXCLUSIVE);
	ShmemVariableCache->oldestXid = oldest_datfrozenxid;
	ShmemVariableCache->oldestXidDB = oldest_datoid;
	LWLockRelease(XidCounterLWLock);
}
