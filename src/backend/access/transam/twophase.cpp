/*
 * twophase.cpp
 *	  Prepared transactions.  Until two-phase commit exists there are no
 *	  prepared transactions: the scan finds none.
 */
#include "vortaq.h"

#include "access/transam.h"
#include "access/twophase.h"
#include "storage/lwlock.h"

TransactionId
PrescanPreparedTransactions(TransactionId **xids_p, int *nxids_p)
{
	LWLockAcquire(XidCounterLWLock, LW_SHARED);
	TransactionId next = ShmemVariableCache->nextXid;

	LWLockRelease(XidCounterLWLock);
	*xids_p = nullptr;
	*nxids_p = 0;
	return next;
}

void
StandbyRecoverPreparedTransactions(bool overwriteOK)
{
	(void) overwriteOK;
}
