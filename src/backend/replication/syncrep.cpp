/*
 * syncrep.cpp
 *	  Synchronous replication.  A committing process whose commit record is
 *	  flushed locally queues itself by the awaited position in one of the
 *	  two queues of WalSndCtl (write or flush) and sleeps on its latch; the
 *	  WAL sender of the synchronous standby advances that mode's released
 *	  position from its standby's reports, sets the state of every covered
 *	  waiter to complete, unlinks it and sets its latch.
 *
 * The synchronous standby is the streaming slot with the lowest priority
 * above 0 and a flush position reported (lowest slot on ties); a standby's
 * priority is the 1-based place of the first entry of
 * synchronous_standby_names that is its application_name (ignoring case)
 * or "*".  A waiter reads its own state without the lock and confirms a
 * "waiting" reading under the lock, so a release in progress is never
 * missed; it resets its latch before reading, so a release after the read
 * wakes the next wait.  Cancellation and termination end the wait with a
 * WARNING: the transaction stays committed.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "replication/syncrep.h"
#include "replication/walsender.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/vqmaster_deathwatch.h"
#include "tcop/dest.h"
#include "port/vq_strings.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/ps_status.h"

#include <cstddef>

int			SyncRepWaitMode = SYNC_REP_NO_WAIT;
char	   *SyncRepStandbyNames = nullptr;

namespace
{

/* The WAL sender announces taking over as the synchronous standby once per takeover. */
bool		announce_next_takeover = true;

VQPROC *
queue_proc(const SHMQueue *head, const SHMQueue *link)
{
	return static_cast<VQPROC *>(SHMQueueNext(head, link, offsetof(VQPROC, sync_wait_link)));
}

/* Links MyProc after the last waiter with a lower position (at the head when none). */
void
sync_queue_add_waiter(int mode)
{
	SHMQueue   *queue = &WalSndCtl->sync_queue[mode];
	VQPROC	   *proc = static_cast<VQPROC *>(SHMQueuePrev(queue, queue, offsetof(VQPROC, sync_wait_link)));

	while (proc != nullptr)
	{
		if (proc->sync_wait_position < MyProc->sync_wait_position)
			break;
		proc = static_cast<VQPROC *>(SHMQueuePrev(queue, &proc->sync_wait_link,
												  offsetof(VQPROC, sync_wait_link)));
	}
	if (proc != nullptr)
		SHMQueueInsertAfter(&proc->sync_wait_link, &MyProc->sync_wait_link);
	else
		SHMQueueInsertAfter(queue, &MyProc->sync_wait_link);
}

/* Releases waiters of a mode up to its released position (every one when all); the lock is held. */
int
sync_release_waiters(bool all, int mode)
{
	SHMQueue   *queue = &WalSndCtl->sync_queue[mode];
	VQPROC	   *proc = queue_proc(queue, queue);
	int			released = 0;

	while (proc != nullptr)
	{
		if (!all && proc->sync_wait_position > WalSndCtl->released_position[mode])
			break;
		VQPROC	   *next = queue_proc(queue, &proc->sync_wait_link);

		proc->sync_wait_state.store(SYNC_REP_WAIT_COMPLETE, std::memory_order_release);
		SHMQueueDelete(&proc->sync_wait_link);
		SetLatch(&proc->procLatch);
		released++;
		proc = next;
	}
	return released;
}

void
sync_abandon_wait(void)
{
	LWLockAcquire(SyncRepLWLock, LW_EXCLUSIVE);
	if (!SHMQueueIsDetached(&MyProc->sync_wait_link))
		SHMQueueDelete(&MyProc->sync_wait_link);
	MyProc->sync_wait_state.store(SYNC_REP_NOT_WAITING, std::memory_order_release);
	LWLockRelease(SyncRepLWLock);
}

int
standby_priority_from_names(void)
{
	if (am_cascading_walsender)
		return 0;

	char	   *rawstring = pstrdup(SyncRepStandbyNames);
	List	   *elemlist = NIL;

	if (!SplitIdentifierString(rawstring, ',', &elemlist))
	{
		pfree(rawstring);
		list_free(elemlist);
		return 0;
	}
	int			priority = 1;
	bool		found = false;

	for (ListElement *l = list_head(elemlist); l != nullptr; l = lnext(l), priority++)
	{
		const char *standby_name = static_cast<const char *>(lfirst(l));

		if (vq_strcasecmp(standby_name, application_name) == 0 || strcmp(standby_name, "*") == 0)
		{
			found = true;
			break;
		}
	}
	pfree(rawstring);
	list_free(elemlist);
	return found ? priority : 0;
}

void
append_waiting_title(WalPosition lsn, char **old_title)
{
	int			len;
	const char *old = get_ps_display(&len);
	char	   *title = static_cast<char *>(palloc(len + 32 + 1));

	memcpy(title, old, len);
	snprintf(title + len, 32 + 1, " waiting for %X/%X", static_cast<uint32>(lsn >> 32), static_cast<uint32>(lsn));
	set_ps_display(title, false);
	pfree(title);
	*old_title = pnstrdup(old, len);
}

}							/* namespace */

WalSnd *
synchronous_standby(void)
{
	WalSnd	   *best = nullptr;

	for (int i = 0; i < max_wal_senders; i++)
	{
		WalSnd	   *walsnd = WalSndSlot(i);

		SpinLockAcquire(&walsnd->spin_lock);
		const bool	candidate = walsnd->pid.load(std::memory_order_relaxed) != 0 &&
			walsnd->state == WALSNDSTATE_STREAMING && walsnd->flush_position != 0;

		SpinLockRelease(&walsnd->spin_lock);
		if (!candidate || walsnd->sync_priority <= 0)
			continue;
		if (best == nullptr || walsnd->sync_priority < best->sync_priority)
			best = walsnd;
	}
	return best;
}

void
SyncRepWaitForLSN(WalPosition XactCommitLSN)
{
	if (max_wal_senders < 1 || SyncRepWaitMode == SYNC_REP_NO_WAIT || SyncRepStandbyNames == nullptr ||
		SyncRepStandbyNames[0] == '\0' || WalSndCtl == nullptr)
		return;
	const int	mode = SyncRepWaitMode;

	LWLockAcquire(SyncRepLWLock, LW_EXCLUSIVE);
	if (!WalSndCtl->sync_standbys_listed || XactCommitLSN <= WalSndCtl->released_position[mode])
	{
		LWLockRelease(SyncRepLWLock);
		return;
	}
	MyProc->sync_wait_position = XactCommitLSN;
	MyProc->sync_wait_state.store(SYNC_REP_WAITING, std::memory_order_release);
	sync_queue_add_waiter(mode);
	LWLockRelease(SyncRepLWLock);

	char	   *old_title = nullptr;

	if (update_process_title)
		append_waiting_title(XactCommitLSN, &old_title);

	for (;;)
	{
		ResetLatch(&MyProc->procLatch);
		int32		state = MyProc->sync_wait_state.load(std::memory_order_acquire);

		if (state == SYNC_REP_WAITING)
		{
			LWLockAcquire(SyncRepLWLock, LW_SHARED);
			state = MyProc->sync_wait_state.load(std::memory_order_acquire);
			LWLockRelease(SyncRepLWLock);
		}
		if (state == SYNC_REP_WAIT_COMPLETE)
			break;
		if (ProcDiePending)
		{
			ereport(WARNING,
					(errcode(ERRCODE_ADMIN_SHUTDOWN),
					 errmsg("canceling the wait for synchronous replication and terminating connection due to administrator command"),
					 errdetail("The transaction has already committed locally, but might not have been replicated to the standby.")));
			whereToSendOutput = DestNone;
			sync_abandon_wait();
			break;
		}
		if (QueryCancelPending)
		{
			QueryCancelPending = false;
			ereport(WARNING,
					(errmsg("canceling wait for synchronous replication due to user request"),
					 errdetail("The transaction has already committed locally, but might not have been replicated to the standby.")));
			sync_abandon_wait();
			break;
		}
		if (!VqmasterIsAlive())
		{
			ProcDiePending = true;
			whereToSendOutput = DestNone;
			sync_abandon_wait();
			break;
		}
		(void) WaitLatch(&MyProc->procLatch, WAKE_LATCH_SET | WAKE_SUPERVISOR_DEATH, -1);
	}

	MyProc->sync_wait_state.store(SYNC_REP_NOT_WAITING, std::memory_order_release);
	MyProc->sync_wait_position = 0;
	if (old_title != nullptr)
	{
		set_ps_display(old_title, false);
		pfree(old_title);
	}
}

void
SyncRepReleaseWaiters(void)
{
	if (MyWalSnd->sync_priority == 0 || MyWalSnd->state < WALSNDSTATE_STREAMING ||
		MyWalSnd->flush_position == 0)
		return;

	LWLockAcquire(SyncRepLWLock, LW_EXCLUSIVE);
	if (synchronous_standby() != MyWalSnd)
	{
		LWLockRelease(SyncRepLWLock);
		announce_next_takeover = true;
		return;
	}
	int			numwrite = 0;
	int			numflush = 0;

	if (WalSndCtl->released_position[SYNC_REP_WAIT_WRITE] < MyWalSnd->write_position)
	{
		WalSndCtl->released_position[SYNC_REP_WAIT_WRITE] = MyWalSnd->write_position;
		numwrite = sync_release_waiters(false, SYNC_REP_WAIT_WRITE);
	}
	if (WalSndCtl->released_position[SYNC_REP_WAIT_FLUSH] < MyWalSnd->flush_position)
	{
		WalSndCtl->released_position[SYNC_REP_WAIT_FLUSH] = MyWalSnd->flush_position;
		numflush = sync_release_waiters(false, SYNC_REP_WAIT_FLUSH);
	}
	LWLockRelease(SyncRepLWLock);

	elog(DEBUG3, "released %d procs up to write %X/%X, %d procs up to flush %X/%X",
		 numwrite, static_cast<uint32>(MyWalSnd->write_position >> 32),
		 static_cast<uint32>(MyWalSnd->write_position), numflush,
		 static_cast<uint32>(MyWalSnd->flush_position >> 32), static_cast<uint32>(MyWalSnd->flush_position));

	if (announce_next_takeover)
	{
		announce_next_takeover = false;
		ereport(LOG,
				(errmsg("standby \"%s\" is now the synchronous standby with priority %u",
						application_name, static_cast<uint32>(MyWalSnd->sync_priority))));
	}
}

void
SyncRepInitConfig(void)
{
	const int	priority = standby_priority_from_names();

	if (MyWalSnd->sync_priority == priority)
		return;
	LWLockAcquire(SyncRepLWLock, LW_EXCLUSIVE);
	MyWalSnd->sync_priority = priority;
	LWLockRelease(SyncRepLWLock);
	ereport(DEBUG1,
			(errmsg("standby \"%s\" now has synchronous standby priority %u", application_name,
					static_cast<uint32>(priority))));
}

void
SyncRepUpdateSyncStandbysDefined(void)
{
	if (WalSndCtl == nullptr)
		return;
	const bool	listed = SyncRepStandbyNames != nullptr && SyncRepStandbyNames[0] != '\0';

	if (listed == WalSndCtl->sync_standbys_listed)
		return;
	LWLockAcquire(SyncRepLWLock, LW_EXCLUSIVE);
	if (!listed)
	{
		for (int mode = 0; mode < NUM_SYNC_REP_WAIT_MODE; mode++)
			(void) sync_release_waiters(true, mode);
	}
	WalSndCtl->sync_standbys_listed = listed;
	LWLockRelease(SyncRepLWLock);
}

bool
check_synchronous_standby_names(char **newval, void **extra, GucSource source)
{
	(void) extra;
	(void) source;
	if (!IdentifierListIsValid(*newval, ','))
	{
		GUC_check_errdetail("List syntax is invalid.");
		return false;
	}
	return true;
}

/* Option values of synchronous_commit: off 0, local 1, remote_write 2, on 3. */
void
assign_synchronous_commit(int newval, void *extra)
{
	(void) extra;
	switch (newval)
	{
		case 2:
			SyncRepWaitMode = SYNC_REP_WAIT_WRITE;
			break;
		case 3:
			SyncRepWaitMode = SYNC_REP_WAIT_FLUSH;
			break;
		default:
			SyncRepWaitMode = SYNC_REP_NO_WAIT;
			break;
	}
}

void
SyncRepCleanupAtProcExit(void)
{
	if (!SHMQueueIsDetached(&MyProc->sync_wait_link))
	{
		LWLockAcquire(SyncRepLWLock, LW_EXCLUSIVE);
		SHMQueueDelete(&MyProc->sync_wait_link);
		LWLockRelease(SyncRepLWLock);
	}
}
