/*
 * interim_t4.cpp
 *	  The least of the process array that the transaction manager calls,
 *	  until the process array itself is built.
 */
#include "vortaq.h"

#include "access/transam.h"
#include "storage/lwlock.h"
#include "storage/procarray.h"
#include "storage/standby.h"

/* The companion record of a process record. */
static VqXact *
xact_of(VQPROC *proc)
{
	return &ProcGlobal->allPgXact[proc->pgprocno];
}

/* Clears what the process publishes of its transaction. */
static void
clear_published(VQPROC *proc)
{
	VqXact	   *x = xact_of(proc);

	x->xid.store(InvalidTransactionId, std::memory_order_relaxed);
	proc->lxid = 0;
	x->xmin = InvalidTransactionId;
	x->delayChkpt = false;
	x->nxids.store(0, std::memory_order_relaxed);
	x->overflowed.store(false, std::memory_order_relaxed);
}

/* interim: replaced by src/backend/storage/ipc/procarray.cpp */
void
ProcArrayEndTransaction(VQPROC *proc, TransactionId latest_xid)
{
	if (proc == nullptr)
		return;
	if (!TransactionIdIsValid(latest_xid))
	{
		clear_published(proc);
		return;
	}
	LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);
	clear_published(proc);
	if (TransactionIdPrecedes(ShmemVariableCache->latestCompletedXid, latest_xid))
		ShmemVariableCache->latestCompletedXid = latest_xid;
	LWLockRelease(ProcArrayLWLock);
}

/* interim: replaced by src/backend/storage/ipc/procarray.cpp */
void
ProcArrayClearTransaction(VQPROC *proc)
{
	if (proc != nullptr)
		clear_published(proc);
}

/* interim: replaced by src/backend/storage/ipc/procarray.cpp */
void
XidCacheRemoveRunningXids(TransactionId xid, int count, const TransactionId *xids,
						  TransactionId latest_xid)
{
	if (MyProc == nullptr)
		return;

	VqXact	   *x = xact_of(MyProc);

	LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);
	for (int i = count; i >= 0; i--)
	{
		const TransactionId anxid = i == count ? xid : xids[i];
		int			n = x->nxids.load(std::memory_order_relaxed);

		for (int j = n - 1; j >= 0; j--)
		{
			if (MyProc->subxids.xids[j].load(std::memory_order_relaxed) == anxid)
			{
				MyProc->subxids.xids[j].store(MyProc->subxids.xids[n - 1].load(std::memory_order_relaxed),
											  std::memory_order_relaxed);
				x->nxids.store(static_cast<uint8>(n - 1), std::memory_order_release);
				break;
			}
		}
	}
	if (TransactionIdPrecedes(ShmemVariableCache->latestCompletedXid, latest_xid))
		ShmemVariableCache->latestCompletedXid = latest_xid;
	LWLockRelease(ProcArrayLWLock);
}

/* interim: replaced by src/backend/storage/ipc/procarray.cpp (no hot standby: standby state 0) */
void
RecordKnownAssignedTransactionIds(TransactionId xid)
{
	(void) xid;
}

/* interim: replaced by src/backend/storage/ipc/procarray.cpp */
void
ProcArrayApplyXidAssignment(TransactionId top, int count, TransactionId *subxids)
{
	(void) top;
	(void) count;
	(void) subxids;
}

/* interim: replaced by src/backend/storage/ipc/procarray.cpp */
void
ExpireTreeKnownAssignedTransactionIds(TransactionId xid, int count, TransactionId *subxids,
									  TransactionId max_xid)
{
	(void) xid;
	(void) count;
	(void) subxids;
	(void) max_xid;
}

/* interim: replaced by src/backend/storage/ipc/standby.cpp */
void
StandbyReleaseLockTree(TransactionId xid, int count, TransactionId *subxids)
{
	(void) xid;
	(void) count;
	(void) subxids;
}
