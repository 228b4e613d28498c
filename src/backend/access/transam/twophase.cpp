/*
 * twophase.cpp
 *	  Two-phase commit: the services other components use while the
 *	  prepared-transaction machinery is not built.
 *
 * A registered record goes to the store a caller installed (nothing keeps
 * it otherwise), and prepared transaction xid is held by placeholder record
 * xid mod max_prepared_transactions, the same in every process.  There are
 * no prepared transactions yet, so the scan of replay finds none.
 */
#include "vortaq.h"

#include "access/transam.h"
#include "access/twophase.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "utils/guc.h"

std::function<void(TwoPhaseRmgrId, uint16, const void *, uint32)> twophase_record_store;

/* stand-in [two-phase-records] until two-phase commit */
void
RegisterTwoPhaseRecord(TwoPhaseRmgrId rmid, uint16 info, const void *data, uint32 len)
{
	if (twophase_record_store)
		twophase_record_store(rmid, info, data, len);
}

VQPROC *
TwoPhaseGetDummyProc(TransactionId xid)
{
	if (max_prepared_xacts <= 0)
		elog(ERROR, "no placeholder record for prepared transaction %u", xid);
	return &PreparedXactProcs[xid % static_cast<uint32>(max_prepared_xacts)];
}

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
