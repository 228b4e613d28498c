/*
 * procarray.cpp
 *	  Looking up running processes.
 *
 * The process array proper (the dense list of running records that
 * snapshots read) comes with snapshots; until then a lookup by process id
 * scans every record that can belong to a running process, and a
 * transaction is in progress while some record publishes it (as its own
 * id or among its cached subtransaction ids); the commit log is not asked.
 */
#include "vortaq.h"

#include "storage/backendid.h"
#include "storage/lwlock.h"
#include "storage/procarray.h"

/* stand-in [procarray-scan] until the process array */
VQPROC *
BackendPidGetProc(int pid)
{
	VQPROC	   *result = nullptr;

	if (pid == 0 || ProcGlobal == nullptr)
		return nullptr;

	LWLockAcquire(ProcArrayLWLock, LW_SHARED);
	for (int i = 0; i < MaxBackends + NUM_AUXILIARY_PROCS; i++)
	{
		VQPROC	   *proc = &ProcGlobal->allProcs[i];

		if (proc->pid.load(std::memory_order_relaxed) == pid)
		{
			result = proc;
			break;
		}
	}
	LWLockRelease(ProcArrayLWLock);
	return result;
}

/* stand-in [xid-in-progress] until the process array */
bool
TransactionIdIsInProgress(TransactionId xid)
{
	bool		result = false;

	if (xid == 0 || ProcGlobal == nullptr)
		return false;

	LWLockAcquire(ProcArrayLWLock, LW_SHARED);
	for (uint32 i = 0; i < ProcGlobal->allProcCount && !result; i++)
	{
		const VqXact *pgxact = &ProcGlobal->allPgXact[i];

		result = pgxact->xid == xid;
		for (int j = 0; j < pgxact->nxids && !result; j++)
			result = ProcGlobal->allProcs[i].subxids.xids[j] == xid;
	}
	LWLockRelease(ProcArrayLWLock);
	return result;
}

bool
MinimumActiveBackends(int min)
{
	int			count = 0;

	if (min == 0)
		return true;
	if (ProcGlobal == nullptr)
		return false;

	/* Read without the lock: a stale answer only changes whether a committer sleeps. */
	for (int i = 0; i < MaxBackends; i++)
	{
		VQPROC	   *proc = &ProcGlobal->allProcs[i];
		VqXact	   *xact = &ProcGlobal->allPgXact[i];

		if (proc == MyProc || proc->pid.load(std::memory_order_relaxed) == 0)
			continue;
		if (xact->xid == 0 || proc->waitLock != nullptr)
			continue;
		if (++count >= min)
			break;
	}
	return count >= min;
}

/* The known-assigned transactions of a standby are missing: nothing to track. */
/* stand-in [apply-recovery-info] until hot standby */
void
ProcArrayApplyRecoveryInfo(RunningTransactions running)
{
	(void) running;
}
