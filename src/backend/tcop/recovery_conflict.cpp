/*
 * recovery_conflict.cpp
 *	  Signal-time handling of a hot-standby conflict delivered through a
 *	  process-signal slot (reasons 2 to 7 of BackendSignalReason).
 *
 * The start-up process asks a session to give way when replaying WAL
 * would remove something the session may still need.  Here the request is
 * weighed: a conflict over a dropped database ends the session; one over a
 * tablespace, lock or snapshot cancels the running statement, unless the
 * session is inside a subtransaction (the cancel could be caught by the
 * subtransaction's handler, so the session ends instead) or its
 * transaction block has failed already (nothing is running); a buffer-pin
 * or start-up deadlock conflict only matters when this process really
 * holds the pin or waits for a lock.  What happens is decided at the
 * interrupt check (ProcessInterrupts).
 */
#include "vortaq.h"

#include "access/xact.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "tcop/tcopprot.h"

volatile bool ConflictCancelRequested = false;
volatile bool ConflictMayRetry = true;
volatile int32 ConflictReasonInForce = 0;

const char *
recovery_conflict_detail(int32 reason)
{
	switch (reason)
	{
		case PROCSIG_RECOVERY_CONFLICT_DATABASE:
			return gettext_noop("User was connected to a database that must be dropped.");
		case PROCSIG_RECOVERY_CONFLICT_TABLESPACE:
			return gettext_noop("User was or might have been using tablespace that must be dropped.");
		case PROCSIG_RECOVERY_CONFLICT_LOCK:
			return gettext_noop("User was holding a relation lock for too long.");
		case PROCSIG_RECOVERY_CONFLICT_SNAPSHOT:
			return gettext_noop("User query might have needed to see row versions that must be removed.");
		case PROCSIG_RECOVERY_CONFLICT_BUFFERPIN:
			return gettext_noop("User was holding shared buffer pin for too long.");
		case PROCSIG_RECOVERY_CONFLICT_STARTUP_DEADLOCK:
			return gettext_noop("User transaction caused buffer deadlock with recovery.");
		default:
			return nullptr;
	}
}

/* The session must end: the conflict cannot be settled by cancelling a statement. */
static void
request_termination(void)
{
	ConflictCancelRequested = true;
	ProcDiePending = true;
	InterruptPending = true;
}

/*
 * Whether the conflict touches this process at all, and if so records what
 * must happen; false when there is nothing to do (and no latch to set).
 */
static bool
weigh_conflict(BackendSignalReason reason)
{
	switch (reason)
	{
		case PROCSIG_RECOVERY_CONFLICT_STARTUP_DEADLOCK:
		case PROCSIG_RECOVERY_CONFLICT_BUFFERPIN:
			/* A deadlock with the start-up process needs a lock wait here. */
			if (reason == PROCSIG_RECOVERY_CONFLICT_STARTUP_DEADLOCK && !IsWaitingForLock())
				return false;
			if (!HoldingBufferPinThatDelaysRecovery())
				return false;
			if (MyProc != nullptr)
				MyProc->recoveryConflictPending.store(true, std::memory_order_relaxed);
			[[fallthrough]];
		case PROCSIG_RECOVERY_CONFLICT_TABLESPACE:
		case PROCSIG_RECOVERY_CONFLICT_LOCK:
		case PROCSIG_RECOVERY_CONFLICT_SNAPSHOT:
			if (!IsTransactionOrTransactionBlock())
				return false;
			if (!IsSubTransaction())
			{
				/* A failed block runs nothing that could conflict. */
				if (IsAbortedTransactionBlockState())
					return false;
				ConflictCancelRequested = true;
				QueryCancelPending = true;
				InterruptPending = true;
				return true;
			}
			request_termination();
			return true;
		case PROCSIG_RECOVERY_CONFLICT_DATABASE:
			request_termination();
			ConflictMayRetry = false;
			return true;
		default:
			elog(FATAL, "unrecognized conflict mode: %d", static_cast<int>(reason));
	}
}

void
RecoveryConflictInterrupt(BackendSignalReason reason)
{
	int			save_errno = errno;

	if (!proc_exit_inprogress)
	{
		ConflictReasonInForce = reason;
		if (!weigh_conflict(reason))
		{
			errno = save_errno;
			return;
		}
		if (ImmediateInterruptOK)
			ProcessInterrupts();
	}
	if (MyProc != nullptr)
		SetLatch(&MyProc->procLatch);
	errno = save_errno;
}
