/*
 * interim_t3.cpp
 *	  Snapshot taking over the process records, for the snapshot manager
 *	  until the process array takes snapshots.
 */
#include "vortaq.h"

#include "access/transam.h"
#include "access/xact.h"
#include "miscadmin.h"
#include "storage/backendid.h"
#include "storage/lwlock.h"
#include "storage/procarray.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

/* interim: replaced by src/backend/storage/ipc/procarray.cpp */
int
GetMaxSnapshotXidCount(void)
{
	return MaxBackends + max_prepared_xacts;
}

/* interim: replaced by src/backend/storage/ipc/procarray.cpp */
int
GetMaxSnapshotSubxidCount(void)
{
	return 65 * (MaxBackends + max_prepared_xacts);
}

/*
 * interim: replaced by src/backend/storage/ipc/procarray.cpp
 * Every live record's top-level id below xmax counts as running; the
 * subtransaction caches are not read.
 */
Snapshot
GetSnapshotData(Snapshot snapshot)
{
	if (snapshot->xip == nullptr)
	{
		snapshot->xip = static_cast<TransactionId *>(
			MemoryContextAlloc(TopMemoryContext, GetMaxSnapshotXidCount() * sizeof(TransactionId)));
		snapshot->sxp = static_cast<TransactionId *>(
			MemoryContextAlloc(TopMemoryContext, GetMaxSnapshotSubxidCount() * sizeof(TransactionId)));
	}

	LWLockAcquire(ProcArrayLWLock, LW_SHARED);

	TransactionId xmax = ShmemVariableCache->latestCompletedXid;

	TransactionIdAdvance(xmax);

	TransactionId xmin = xmax;
	uint32		count = 0;

	for (uint32 i = 0; i < ProcGlobal->allProcCount; i++)
	{
		const VqXact *xact = &ProcGlobal->allPgXact[i];
		TransactionId xid = xact->xid;

		if (ProcGlobal->allProcs[i].pid.load(std::memory_order_relaxed) == 0 || !TransactionIdIsNormal(xid) ||
			!TransactionIdPrecedes(xid, xmax))
			continue;
		if (TransactionIdPrecedes(xid, xmin))
			xmin = xid;
		if (xact != MyVqXact)
			snapshot->xip[count++] = xid;
	}
	if (MyVqXact != nullptr && MyVqXact->xmin == InvalidTransactionId)
		MyVqXact->xmin = TransactionXmin = xmin;
	LWLockRelease(ProcArrayLWLock);

	snapshot->xmin = xmin;
	snapshot->xmax = xmax;
	snapshot->xcnt = count;
	snapshot->sxcnt = 0;
	snapshot->subxids_overflowed = false;
	snapshot->taken_in_recovery = false;
	snapshot->command_id = GetCurrentCommandId(false);
	snapshot->active_refs = 0;
	snapshot->registered_refs = 0;
	snapshot->is_copy = false;
	return snapshot;
}

/* interim: replaced by src/backend/storage/ipc/procarray.cpp */
bool
ProcArrayInstallImportedXmin(TransactionId xmin, TransactionId source_xid)
{
	bool		installed = false;

	if (!TransactionIdIsNormal(source_xid))
		return false;

	LWLockAcquire(ProcArrayLWLock, LW_SHARED);
	for (uint32 i = 0; i < ProcGlobal->allProcCount && !installed; i++)
	{
		const VQPROC *proc = &ProcGlobal->allProcs[i];
		const VqXact *xact = &ProcGlobal->allPgXact[i];

		if (proc->pid.load(std::memory_order_relaxed) == 0 || (xact->vacuumFlags & PROC_IN_VACUUM) ||
			xact->xid != source_xid || proc->databaseId != MyDatabaseId ||
			!TransactionIdIsNormal(xact->xmin) || !TransactionIdPrecedesOrEquals(xact->xmin, xmin))
			continue;
		MyVqXact->xmin = TransactionXmin = xmin;
		installed = true;
	}
	LWLockRelease(ProcArrayLWLock);
	return installed;
}
