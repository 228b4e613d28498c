/*
 * subtrans.cpp
 *	  The subtransaction parent map.
 *
 * Until the map's log exists, the parent is found in the running
 * transactions' cached subtransaction ids: a subtransaction listed in a
 * process record belongs to that record's top-level transaction.
 *
 * Cluster creation calls the bootstrap, which has no map to create yet.
 */
#include "vortaq.h"

#include "access/subtrans.h"
#include "storage/proc.h"

TransactionId
SubTransGetParent(TransactionId xid)
{
	if (ProcGlobal == nullptr)
		return 0;
	LWLockAcquire(ProcArrayLWLock, LW_SHARED);

	TransactionId parent = 0;

	for (uint32 i = 0; i < ProcGlobal->allProcCount && parent == 0; i++)
	{
		const VqXact *pgxact = &ProcGlobal->allPgXact[i];

		for (int j = 0; j < pgxact->nxids && parent == 0; j++)
			if (ProcGlobal->allProcs[i].subxids.xids[j] == xid)
				parent = pgxact->xid;
	}
	LWLockRelease(ProcArrayLWLock);
	return parent;
}

void
BootStrapSUBTRANS(void)
{
}
