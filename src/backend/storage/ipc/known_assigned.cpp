/*
 * known_assigned.cpp
 *	  The known-assigned transaction ids of a hot standby: every id replay
 *	  has seen in WAL (or in a running-transactions record) and not yet seen
 *	  end, which snapshots, the in-progress test and the horizons read during
 *	  recovery; and the standby state machine that decides when sessions may
 *	  take snapshots.
 *
 * The set is a sorted array with a valid flag per entry.  New ids arrive in
 * ascending order and are only appended at head; a removal finds its entry
 * by binary search and clears the flag, so the removed id stays in place
 * for later searches.  Packing the valid entries down to the start is put
 * off until the used range is both large and mostly invalid.
 *
 * Only the startup process changes the set.  Removals and packing run
 * under ProcArrayLWLock exclusive; appends run without it, writing the ids
 * and flags past head before the new head is published under the
 * spinlock, so a reader (holding the lock shared) that reads tail and head
 * once under the spinlock sees only complete entries.
 */
#include "vortaq.h"

#include <algorithm>

#include "access/subtrans.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xlog.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "storage/known_assigned.h"
#include "storage/lwlock.h"
#include "storage/procarray.h"
#include "storage/standby.h"
#include "utils/elog.h"
#include "utils/memutils.h"

namespace
{

KnownAssignedState *known = nullptr;
TransactionId *KnownAssignedXids = nullptr;
bool	   *KnownAssignedXidsValid = nullptr;

/* The newest id seen in WAL, and in the snapshot-pending state the id the oldest running one must pass. */
TransactionId latestObservedXid = InvalidTransactionId;
TransactionId standbySnapshotPendingXmin = InvalidTransactionId;

/* Tail and head as a reader takes them: once, under the spinlock. */
void
read_bounds(int *tail, int *head)
{
	SpinLockAcquire(&known->known_assigned_xids_lck);
	*tail = known->tailKnownAssignedXids;
	*head = known->headKnownAssignedXids;
	SpinLockRelease(&known->known_assigned_xids_lck);
}

/* The first valid entry from `from` to head, or -1. */
int
first_valid(int from, int head)
{
	for (int i = from; i < head; i++)
		if (KnownAssignedXidsValid[i])
			return i;
	return -1;
}

/* The tail moves to the first valid entry; with none left the set starts over at 0. */
void
advance_tail(int from)
{
	const int	next = first_valid(from, known->headKnownAssignedXids);

	SpinLockAcquire(&known->known_assigned_xids_lck);
	if (next < 0)
		known->tailKnownAssignedXids = known->headKnownAssignedXids = 0;
	else
		known->tailKnownAssignedXids = next;
	SpinLockRelease(&known->known_assigned_xids_lck);
}

void
report_recovery_snapshot_state(TransactionId oldest_running)
{
	if (standbyState == STANDBY_SNAPSHOT_READY)
		elog(trace_recovery(DEBUG1), "recovery snapshots are now enabled");
	else
		elog(trace_recovery(DEBUG1),
			 "recovery snapshot waiting for non-overflowed snapshot or until oldest active xid on standby is at least %u (now %u)",
			 standbySnapshotPendingXmin, oldest_running);
}

/* Caller holds ProcArrayLWLock exclusively. */
void
advance_latest_completed(TransactionId xid)
{
	if (TransactionIdPrecedes(ShmemVariableCache->latestCompletedXid, xid))
		ShmemVariableCache->latestCompletedXid = xid;
}

}								/* namespace */

void
KnownAssignedXidsAttach(KnownAssignedState *state, TransactionId *xids, bool *valid)
{
	known = state;
	KnownAssignedXids = xids;
	KnownAssignedXidsValid = valid;
}

TransactionId
KnownAssignedLatestObservedXid(void)
{
	return latestObservedXid;
}

TransactionId
KnownAssignedPendingXmin(void)
{
	return standbySnapshotPendingXmin;
}

void
KnownAssignedXidsAdd(TransactionId from_xid, TransactionId to_xid, bool lock_held)
{
	int			nxids;

	if (to_xid >= from_xid)
		nxids = static_cast<int>(to_xid - from_xid + 1);
	else
	{
		/* Across the wrap: count the ids, skipping the special ones. */
		TransactionId next = from_xid;

		nxids = 1;
		while (TransactionIdPrecedes(next, to_xid))
		{
			nxids++;
			TransactionIdAdvance(next);
		}
	}

	int			head = known->headKnownAssignedXids;
	const int	tail = known->tailKnownAssignedXids;

	if (head > tail && TransactionIdFollowsOrEquals(KnownAssignedXids[head - 1], from_xid))
	{
		KnownAssignedXidsDisplay(LOG);
		elog(ERROR, "out-of-order XID insertion in KnownAssignedXids");
	}

	if (head + nxids > known->maxKnownAssignedXids)
	{
		if (!lock_held)
			LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);
		KnownAssignedXidsPack(true);
		if (!lock_held)
			LWLockRelease(ProcArrayLWLock);
		head = known->headKnownAssignedXids;
		if (head + nxids > known->maxKnownAssignedXids)
			elog(ERROR, "too many KnownAssignedXids");
	}

	TransactionId next = from_xid;

	for (int i = 0; i < nxids; i++)
	{
		KnownAssignedXids[head + i] = next;
		KnownAssignedXidsValid[head + i] = true;
		TransactionIdAdvance(next);
	}
	known->numKnownAssignedXids += nxids;

	/* The entries are complete before a reader can see the new head. */
	if (lock_held)
		known->headKnownAssignedXids = head + nxids;
	else
	{
		SpinLockAcquire(&known->known_assigned_xids_lck);
		known->headKnownAssignedXids = head + nxids;
		SpinLockRelease(&known->known_assigned_xids_lck);
	}
}

void
KnownAssignedXidsPack(bool force)
{
	const int	tail = known->tailKnownAssignedXids;
	const int	head = known->headKnownAssignedXids;

	if (!force)
	{
		const int	procs = MaxBackends + max_prepared_xacts;

		if (head - tail < 4 * procs || head - tail < 2 * known->numKnownAssignedXids)
			return;
	}

	int			packed = 0;

	for (int i = tail; i < head; i++)
	{
		if (!KnownAssignedXidsValid[i])
			continue;
		KnownAssignedXids[packed] = KnownAssignedXids[i];
		KnownAssignedXidsValid[packed] = true;
		packed++;
	}

	SpinLockAcquire(&known->known_assigned_xids_lck);
	known->tailKnownAssignedXids = 0;
	known->headKnownAssignedXids = packed;
	SpinLockRelease(&known->known_assigned_xids_lck);
}

bool
KnownAssignedXidsFind(TransactionId xid, bool remove)
{
	int			tail;
	int			head;

	if (remove)
	{
		tail = known->tailKnownAssignedXids;
		head = known->headKnownAssignedXids;
	}
	else
		read_bounds(&tail, &head);

	int			first = tail;
	int			last = head - 1;
	int			found = -1;

	while (first <= last)
	{
		const int	mid = first + (last - first) / 2;
		const TransactionId probe = KnownAssignedXids[mid];

		if (probe == xid)
		{
			found = mid;
			break;
		}
		if (TransactionIdPrecedes(xid, probe))
			last = mid - 1;
		else
			first = mid + 1;
	}

	if (found < 0 || !KnownAssignedXidsValid[found])
		return false;
	if (remove)
	{
		KnownAssignedXidsValid[found] = false;
		known->numKnownAssignedXids--;
		if (found == tail)
			advance_tail(tail + 1);
	}
	return true;
}

void
KnownAssignedXidsRemove(TransactionId xid)
{
	elog(trace_recovery(DEBUG4), "remove KnownAssignedXid %u", xid);
	/* An id that is not there (it never had a record of its own) is ignored. */
	(void) KnownAssignedXidsFind(xid, true);
}

void
KnownAssignedXidsRemoveGroup(TransactionId xid, int count, const TransactionId *subxids)
{
	if (TransactionIdIsValid(xid))
		KnownAssignedXidsRemove(xid);
	for (int i = 0; i < count; i++)
		KnownAssignedXidsRemove(subxids[i]);
	KnownAssignedXidsPack(false);
}

void
KnownAssignedXidsRemovePreceding(TransactionId xid)
{
	if (!TransactionIdIsValid(xid))
	{
		elog(trace_recovery(DEBUG4), "removing all KnownAssignedXids");
		known->numKnownAssignedXids = 0;
		SpinLockAcquire(&known->known_assigned_xids_lck);
		known->tailKnownAssignedXids = known->headKnownAssignedXids = 0;
		SpinLockRelease(&known->known_assigned_xids_lck);
		return;
	}

	elog(trace_recovery(DEBUG4), "prune KnownAssignedXids to %u", xid);

	const int	tail = known->tailKnownAssignedXids;
	const int	head = known->headKnownAssignedXids;
	int			removed = 0;

	for (int i = tail; i < head; i++)
	{
		if (!KnownAssignedXidsValid[i])
			continue;

		const TransactionId listed = KnownAssignedXids[i];

		if (TransactionIdFollowsOrEquals(listed, xid))
			break;
		/* A prepared transaction outlives the primary's running ones: it stays. */
		if (!StandbyTransactionIdIsPrepared(listed))
		{
			KnownAssignedXidsValid[i] = false;
			removed++;
		}
	}
	known->numKnownAssignedXids -= removed;
	advance_tail(tail);
	KnownAssignedXidsPack(false);
}

int
KnownAssignedXidsCollect(TransactionId *xids, TransactionId *xmin, TransactionId xmax)
{
	int			tail;
	int			head;
	int			count = 0;

	read_bounds(&tail, &head);

	const int	first = first_valid(tail, head);

	if (first < 0)
		return 0;
	if (TransactionIdPrecedes(KnownAssignedXids[first], *xmin))
		*xmin = KnownAssignedXids[first];

	/*
	 * Every listed id is a normal one, and so is a valid xmax: their
	 * circular order is the sign of the difference, kept inline because
	 * snapshots on a standby walk the whole set.
	 */
	const bool	bounded = TransactionIdIsValid(xmax);
	const TransactionId *const ids = KnownAssignedXids;
	const bool *const valid = KnownAssignedXidsValid;

	for (int i = first; i < head; i++)
	{
		if (!valid[i])
			continue;

		const TransactionId xid = ids[i];

		if (bounded && static_cast<int32>(xid - xmax) >= 0)
			break;
		xids[count++] = xid;
	}
	return count;
}

TransactionId
KnownAssignedXidsOldest(void)
{
	int			tail;
	int			head;

	read_bounds(&tail, &head);

	const int	i = first_valid(tail, head);

	return i < 0 ? InvalidTransactionId : KnownAssignedXids[i];
}

bool
KnownAssignedXidIsListed(TransactionId xid)
{
	return KnownAssignedXidsFind(xid, false);
}

void
KnownAssignedXidsClear(void)
{
	LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);
	known->numKnownAssignedXids = 0;
	SpinLockAcquire(&known->known_assigned_xids_lck);
	known->tailKnownAssignedXids = known->headKnownAssignedXids = 0;
	SpinLockRelease(&known->known_assigned_xids_lck);
	LWLockRelease(ProcArrayLWLock);
}

void
KnownAssignedXidsDisplay(int trace_level)
{
	StringInfoData buf;
	const int	tail = known->tailKnownAssignedXids;
	const int	head = known->headKnownAssignedXids;
	int			shown = 0;

	initStringInfo(&buf);
	for (int i = tail; i < head; i++)
	{
		if (!KnownAssignedXidsValid[i])
			continue;
		shown++;
		appendStringInfo(&buf, "[%d]=%u ", i, KnownAssignedXids[i]);
	}
	elog(trace_level, "%d KnownAssignedXids (num=%d tail=%d head=%d) %s", shown,
		 known->numKnownAssignedXids, tail, head, buf.data);
	pfree(buf.data);
}

/* ---- The startup process's side ---- */

void
ProcArrayInitRecovery(TransactionId initialized_upto)
{
	latestObservedXid = initialized_upto;
	TransactionIdRetreat(latestObservedXid);
}

void
RecordKnownAssignedTransactionIds(TransactionId xid)
{
	elog(trace_recovery(DEBUG4), "record known xact %u latestObservedXid %u", xid, latestObservedXid);

	if (!TransactionIdFollows(xid, latestObservedXid))
		return;

	/* Every id in between gets its subtransaction-map page before anybody asks about it. */
	TransactionId next = latestObservedXid;

	while (TransactionIdPrecedes(next, xid))
	{
		TransactionIdAdvance(next);
		ExtendSUBTRANS(next);
	}

	if (standbyState <= STANDBY_INITIALIZED)
	{
		latestObservedXid = xid;
		return;
	}

	next = latestObservedXid;
	TransactionIdAdvance(next);
	KnownAssignedXidsAdd(next, xid, false);
	latestObservedXid = xid;

	LWLockAcquire(XidCounterLWLock, LW_EXCLUSIVE);
	ShmemVariableCache->nextXid = xid;
	TransactionIdAdvance(ShmemVariableCache->nextXid);
	LWLockRelease(XidCounterLWLock);
}

void
ProcArrayApplyXidAssignment(TransactionId top, int count, TransactionId *subxids)
{
	const TransactionId max_xid = TransactionIdLatest(top, count, subxids);

	RecordKnownAssignedTransactionIds(max_xid);
	for (int i = 0; i < count; i++)
		SubTransSetParent(subxids[i], top, false);

	if (standbyState == STANDBY_INITIALIZED)
		return;

	/* The subtransactions are found through the map from now on; the top-level id stays. */
	LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);
	KnownAssignedXidsRemoveGroup(InvalidTransactionId, count, subxids);
	if (TransactionIdPrecedes(known->lastOverflowedXid, max_xid))
		known->lastOverflowedXid = max_xid;
	LWLockRelease(ProcArrayLWLock);
}

void
ProcArrayApplyRecoveryInfo(RunningTransactions running)
{
	/* Whatever ran before the oldest running id has ended, and its locks with it. */
	LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);
	KnownAssignedXidsRemovePreceding(running->oldestRunningXid);
	LWLockRelease(ProcArrayLWLock);
	StandbyReleaseOldLocks(running->xcnt, running->xids);

	if (standbyState == STANDBY_SNAPSHOT_READY)
		return;

	if (standbyState == STANDBY_SNAPSHOT_PENDING)
	{
		if (running->subxid_overflow && running->xcnt > 0)
		{
			if (TransactionIdPrecedes(standbySnapshotPendingXmin, running->oldestRunningXid))
				standbyState = STANDBY_SNAPSHOT_READY;
			report_recovery_snapshot_state(running->oldestRunningXid);
			return;
		}
		/* A complete summary: start over from it. */
		KnownAssignedXidsClear();
		standbyState = STANDBY_INITIALIZED;
	}

	LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);

	const int	total = running->xcnt + running->subxcnt;

	if (total > 0)
	{
		TransactionId *xids = palloc_array<TransactionId>(total);
		int			nxids = 0;

		/* Ids the summary still listed but whose end was logged before it are not running. */
		for (int i = 0; i < total; i++)
		{
			const TransactionId xid = running->xids[i];

			if (TransactionIdDidCommit(xid) || TransactionIdDidAbort(xid))
				continue;
			xids[nxids++] = xid;
		}

		if (nxids > 0)
		{
			if (known->numKnownAssignedXids != 0)
			{
				LWLockRelease(ProcArrayLWLock);
				elog(ERROR, "KnownAssignedXids is not empty");
			}

			/*
			 * Running ids lie within 2^31 of each other, so their circular
			 * order is a total order over them; plain unsigned order would
			 * misplace ids on both sides of the wrap.
			 */
			std::sort(xids, xids + nxids,
					  [](TransactionId a, TransactionId b) { return TransactionIdPrecedes(a, b); });
			for (int i = 0; i < nxids; i++)
				KnownAssignedXidsAdd(xids[i], xids[i], true);
			KnownAssignedXidsDisplay(trace_recovery(DEBUG3));
		}
		pfree(xids);
	}

	/* The map pages of the ids after the newest one seen, up to the summary's next id. */
	TransactionId next = latestObservedXid;

	TransactionIdAdvance(next);
	while (TransactionIdPrecedes(next, running->nextXid))
	{
		ExtendSUBTRANS(next);
		TransactionIdAdvance(next);
	}
	latestObservedXid = running->nextXid;
	TransactionIdRetreat(latestObservedXid);

	if (running->subxid_overflow)
	{
		standbyState = STANDBY_SNAPSHOT_PENDING;
		standbySnapshotPendingXmin = latestObservedXid;
		known->lastOverflowedXid = latestObservedXid;
	}
	else
	{
		standbyState = STANDBY_SNAPSHOT_READY;
		standbySnapshotPendingXmin = InvalidTransactionId;
	}

	advance_latest_completed(running->latestCompletedXid);
	LWLockRelease(ProcArrayLWLock);

	TransactionId after_observed = latestObservedXid;

	TransactionIdAdvance(after_observed);
	if (TransactionIdFollows(after_observed, ShmemVariableCache->nextXid))
	{
		LWLockAcquire(XidCounterLWLock, LW_EXCLUSIVE);
		ShmemVariableCache->nextXid = after_observed;
		LWLockRelease(XidCounterLWLock);
	}

	LWLockAcquire(ProcArrayLWLock, LW_SHARED);
	KnownAssignedXidsDisplay(trace_recovery(DEBUG3));
	LWLockRelease(ProcArrayLWLock);
	report_recovery_snapshot_state(running->oldestRunningXid);
}

void
ExpireTreeKnownAssignedTransactionIds(TransactionId xid, int count, TransactionId *subxids,
									  TransactionId max_xid)
{
	LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);
	KnownAssignedXidsRemoveGroup(xid, count, subxids);
	advance_latest_completed(max_xid);
	LWLockRelease(ProcArrayLWLock);
}

void
ExpireAllKnownAssignedTransactionIds(void)
{
	LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);
	KnownAssignedXidsRemovePreceding(InvalidTransactionId);
	LWLockRelease(ProcArrayLWLock);
}

void
ExpireOldKnownAssignedTransactionIds(TransactionId xid)
{
	LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);
	KnownAssignedXidsRemovePreceding(xid);
	LWLockRelease(ProcArrayLWLock);
}
