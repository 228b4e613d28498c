/*
 * standby.cpp
 *	  Hot standby: the startup process's side of the sessions that run
 *	  beside replay, and the "Standby" resource manager.
 *
 * Replay sometimes needs what standby queries hold: row versions their
 * snapshots can still see, a database or tablespace being dropped, a
 * relation the primary locks exclusively, a page to clean that a query has
 * pinned.  The startup process waits for such queries up to the standby
 * delay (max_standby_streaming_delay while WAL streams, else
 * max_standby_archive_delay, counted from the time the WAL was received;
 * negative: forever) and then cancels them through a recovery-conflict
 * signal.
 *
 * The primary's AccessExclusiveLocks reach the standby as WAL records; the
 * startup process takes each as a session lock and keeps a list of them,
 * releasing a transaction's locks when its end is replayed, when a
 * running-transactions record no longer lists it, and all at the end of
 * recovery.
 */
#include "vortaq.h"

#include <cstring>
#include <vector>

#include "access/rmgr.h"
#include "access/rmgrdesc.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "access/xloginsert.h"
#include "access/xlogrecord.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/bufmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/sinvaladt.h"
#include "storage/standby.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/ps_status.h"
#include "utils/timeout.h"
#include "utils/timestamp.h"

void		(*StandbyWaitSleep)(long microseconds) = vq_usleep;

namespace
{

constexpr long kFirstWaitStepUs = 1000;
constexpr long kMaxWaitStepUs = 1000000;
constexpr long kAfterCancelUs = 5000;
constexpr long kDatabaseWaitUs = 10000;
constexpr int kWaitingTitleMs = 500;

/* The startup process's recovery locks, in the order they were taken. */
std::vector<xl_standby_lock> RecoveryLockList;

/* The current sleep between two checks of a conflicting transaction. */
long		standbyWait_us = kFirstWaitStepUs;

/* The time replay may wait until for the current WAL; 0: forever. */
TimestampTz
standby_limit_time(void)
{
	TimestampTz rtime;
	bool		fromStream;

	GetXLogReceiptTime(&rtime, &fromStream);
	const int	delay = fromStream ? max_standby_streaming_delay : max_standby_archive_delay;

	if (delay < 0)
		return 0;
	return rtime + static_cast<TimestampTz>(delay) * 1000;
}

/* True once the limit has passed; otherwise sleeps the wait step and doubles it. */
bool
wait_exceeds_max_standby_delay(void)
{
	const TimestampTz ltime = standby_limit_time();

	if (ltime != 0 && GetCurrentTimestamp() >= ltime)
		return true;

	StandbyWaitSleep(standbyWait_us);
	standbyWait_us *= 2;
	if (standbyWait_us > kMaxWaitStepUs)
		standbyWait_us = kMaxWaitStepUs;
	return false;
}

/*
 * Waits for each virtual transaction of the list (ended by an invalid
 * one) to end, cancelling it with `reason` once the standby delay passes.
 */
void
resolve_conflict_with_vxids(VirtualTransactionId *waitlist, BackendSignalReason reason)
{
	if (waitlist == nullptr || !VirtualTransactionIdIsValid(*waitlist))
		return;

	const TimestampTz waitStart = GetCurrentTimestamp();
	char	   *old_title = nullptr;

	for (; VirtualTransactionIdIsValid(*waitlist); waitlist++)
	{
		standbyWait_us = kFirstWaitStepUs;

		while (!VirtualXactLock(*waitlist, false))
		{
			if (update_process_title && old_title == nullptr &&
				TimestampDifferenceExceeds(waitStart, GetCurrentTimestamp(), kWaitingTitleMs))
			{
				int			len;
				const char *title = get_ps_display(&len);

				old_title = static_cast<char *>(palloc(len + 1));
				memcpy(old_title, title, len);
				old_title[len] = '\0';

				char	   *waiting = static_cast<char *>(palloc(len + 9));

				memcpy(waiting, title, len);
				strcpy(waiting + len, " waiting");
				set_ps_display(waiting, false);
				pfree(waiting);
			}

			if (wait_exceeds_max_standby_delay())
			{
				/* The process may need a moment to see the signal and end the transaction. */
				if (CancelVirtualTransaction(*waitlist, reason) != 0)
					StandbyWaitSleep(kAfterCancelUs);
			}
		}
	}

	if (old_title != nullptr)
	{
		set_ps_display(old_title, false);
		pfree(old_title);
	}
}

/*
 * The recovery lock is held by standby sessions: wait for them (after two
 * attempts, for every session), then try again, until the lock is had.
 */
void
resolve_conflict_with_lock(Oid dbOid, Oid relOid)
{
	LockTag		locktag;
	int			attempts = 0;

	SET_LOCKTAG_RELATION(locktag, dbOid, relOid);
	for (;;)
	{
		VirtualTransactionId *backends;

		attempts++;
		if (attempts < 3)
			backends = GetLockConflicts(&locktag, AccessExclusiveLock);
		else
			backends = GetConflictingVirtualXIDs(InvalidTransactionId, InvalidOid);
		resolve_conflict_with_vxids(backends, PROCSIG_RECOVERY_CONFLICT_LOCK);

		if (LockAcquireExtended(&locktag, AccessExclusiveLock, true, true, false) !=
			LOCKACQUIRE_NOT_AVAIL)
			return;
	}
}

/* Releases every recovery lock that `doomed` accepts. */
template<typename F>
void
release_locks_where(F doomed)
{
	auto		it = RecoveryLockList.begin();

	while (it != RecoveryLockList.end())
	{
		if (!doomed(*it))
		{
			++it;
			continue;
		}

		LockTag		locktag;

		elog(trace_recovery(DEBUG4), "releasing recovery lock: xid %u db %u rel %u", it->xid,
			 it->dbOid, it->relOid);
		SET_LOCKTAG_RELATION(locktag, it->dbOid, it->relOid);
		if (!LockRelease(&locktag, AccessExclusiveLock, true))
			elog(LOG,
				 "RecoveryLockList contains entry for lock no longer recorded by lock manager: xid %u database %u relation %u",
				 it->xid, it->dbOid, it->relOid);
		it = RecoveryLockList.erase(it);
	}
}

/* Releases the recovery locks of xid (the invalid id: every one). */
void
release_locks(TransactionId xid)
{
	release_locks_where([xid](const xl_standby_lock &lock) {
		return !TransactionIdIsValid(xid) || lock.xid == xid;
	});
}

/* One held-locks record with the locks given. */
void
log_access_exclusive_locks(int nlocks, xl_standby_lock *locks)
{
	int32		count = nlocks;
	WalRecordPiece rdata[2] = {};

	rdata[0].data = reinterpret_cast<char *>(&count);
	rdata[0].len = sizeof count;
	rdata[0].next = &rdata[1];
	rdata[1].data = reinterpret_cast<char *>(locks);
	rdata[1].len = static_cast<uint32>(nlocks * sizeof(xl_standby_lock));
	(void) XLogInsert(RM_STANDBY_ID, XLOG_STANDBY_LOCK, rdata);
}

/* The running-transactions record of the summary; its end position. */
WalPosition
log_current_running_xacts(RunningTransactions running)
{
	xl_running_xacts xlrec;
	WalRecordPiece rdata[2] = {};

	/* The padding after the overflow flag is written too: zero it. */
	memset(&xlrec, 0, sizeof xlrec);

	xlrec.xcnt = running->xcnt;
	xlrec.subxcnt = running->subxcnt;
	xlrec.subxid_overflow = running->subxid_overflow;
	xlrec.nextXid = running->nextXid;
	xlrec.oldestRunningXid = running->oldestRunningXid;
	xlrec.latestCompletedXid = running->latestCompletedXid;

	rdata[0].data = reinterpret_cast<char *>(&xlrec);
	rdata[0].len = sizeof xlrec;
	/* Without top-level ids there are no subtransaction ids either: no array. */
	if (xlrec.xcnt > 0)
	{
		rdata[0].next = &rdata[1];
		rdata[1].data = reinterpret_cast<char *>(running->xids);
		rdata[1].len = static_cast<uint32>((xlrec.xcnt + xlrec.subxcnt) * sizeof(TransactionId));
	}

	const WalPosition recptr = XLogInsert(RM_STANDBY_ID, XLOG_RUNNING_XACTS, rdata);

	if (running->subxid_overflow)
		elog(trace_recovery(DEBUG2),
			 "snapshot of %u running transactions overflowed (lsn %X/%X oldest xid %u latest complete %u next xid %u)",
			 running->xcnt, static_cast<uint32>(recptr >> 32), static_cast<uint32>(recptr),
			 running->oldestRunningXid, running->latestCompletedXid, running->nextXid);
	else
		elog(trace_recovery(DEBUG2),
			 "snapshot of %u+%u running transaction ids (lsn %X/%X oldest xid %u latest complete %u next xid %u)",
			 running->xcnt, running->subxcnt, static_cast<uint32>(recptr >> 32),
			 static_cast<uint32>(recptr), running->oldestRunningXid, running->latestCompletedXid,
			 running->nextXid);
	return recptr;
}

}								/* namespace */

/* ---- Start and end ---- */

void
InitRecoveryTransactionEnvironment(void)
{
	/* Send-only: the startup process never reads the queue and never holds it back. */
	SharedInvalBackendInit(true);

	VirtualTransactionId vxid;

	vxid.backendId = MyBackendId;
	vxid.localTransactionId = GetNextLocalTransactionId();
	VirtualXactLockTableInsert(vxid);

	standbyState = STANDBY_INITIALIZED;
}

void
ShutdownRecoveryTransactionEnvironment(void)
{
	ExpireAllKnownAssignedTransactionIds();
	StandbyReleaseAllLocks();
	VirtualXactLockTableCleanup();
}

/* ---- Conflicts ---- */

void
ResolveRecoveryConflictWithSnapshot(TransactionId latestRemovedXid, RelFileNode node)
{
	/* Nothing removed had a visible creator: no snapshot can miss it. */
	if (!TransactionIdIsValid(latestRemovedXid))
		return;
	resolve_conflict_with_vxids(GetConflictingVirtualXIDs(latestRemovedXid, node.dbNode),
								PROCSIG_RECOVERY_CONFLICT_SNAPSHOT);
}

void
ResolveRecoveryConflictWithTablespace(Oid tsid)
{
	(void) tsid;
	/* Which query keeps temporary files there is not known: every one conflicts. */
	resolve_conflict_with_vxids(GetConflictingVirtualXIDs(InvalidTransactionId, InvalidOid),
								PROCSIG_RECOVERY_CONFLICT_TABLESPACE);
}

void
ResolveRecoveryConflictWithDatabase(Oid dbid)
{
	/* Sessions are ended, not only their queries: wait until none is left. */
	while (CountDBBackends(dbid) > 0)
	{
		CancelDBBackends(dbid, PROCSIG_RECOVERY_CONFLICT_DATABASE, true);
		StandbyWaitSleep(kDatabaseWaitUs);
	}
}

void
ResolveRecoveryConflictWithBufferPin(void)
{
	const TimestampTz ltime = standby_limit_time();

	if (ltime == 0)
		enable_timeout_after(TIMEOUT_STANDBY_DEADLOCK, DeadlockTimeout);
	else if (GetCurrentTimestamp() >= ltime)
		CancelDBBackends(InvalidOid, PROCSIG_RECOVERY_CONFLICT_BUFFERPIN, false);
	else
	{
		EnableTimeoutRequest timeouts[2];

		timeouts[0] = {TIMEOUT_STANDBY, TMPARAM_AT, 0, ltime};
		timeouts[1] = {TIMEOUT_STANDBY_DEADLOCK, TMPARAM_AFTER, DeadlockTimeout, 0};
		enable_timeouts(timeouts, 2);
	}

	/* The handlers run from the signal dispatch inside this wait; the unpinning process wakes it. */
	ProcWaitForSignal();
	disable_all_timeouts(false);
}

void
StandbyTimeoutHandler(void)
{
	disable_timeout(TIMEOUT_STANDBY_DEADLOCK, false);
	CancelDBBackends(InvalidOid, PROCSIG_RECOVERY_CONFLICT_BUFFERPIN, false);
}

void
StandbyDeadLockHandler(void)
{
	CancelDBBackends(InvalidOid, PROCSIG_RECOVERY_CONFLICT_STARTUP_DEADLOCK, false);
}

void
CheckRecoveryConflictDeadlock(void)
{
	if (!HoldingBufferPinThatDelaysRecovery())
		return;
	ereport(ERROR,
			(errcode(ERRCODE_T_R_DEADLOCK_DETECTED),
			 errmsg("canceling statement due to conflict with recovery"),
			 errdetail("User transaction caused buffer deadlock with recovery.")));
}

/* ---- Recovery locks ---- */

void
StandbyAcquireAccessExclusiveLock(TransactionId xid, Oid dbOid, Oid relOid)
{
	/* A lock of a transaction that has already ended is not held any more. */
	if (!TransactionIdIsValid(xid) || TransactionIdDidCommit(xid) || TransactionIdDidAbort(xid))
		return;

	elog(trace_recovery(DEBUG4), "adding recovery lock: db %u rel %u", dbOid, relOid);
	RecoveryLockList.push_back({xid, dbOid, relOid});

	LockTag		locktag;

	SET_LOCKTAG_RELATION(locktag, dbOid, relOid);
	if (LockAcquireExtended(&locktag, AccessExclusiveLock, true, true, false) == LOCKACQUIRE_NOT_AVAIL)
		resolve_conflict_with_lock(dbOid, relOid);
}

void
StandbyReleaseLockTree(TransactionId xid, int count, TransactionId *subxids)
{
	release_locks(xid);
	for (int i = 0; i < count; i++)
		release_locks(subxids[i]);
}

void
StandbyReleaseAllLocks(void)
{
	elog(trace_recovery(DEBUG2), "release all standby locks");
	release_locks(InvalidTransactionId);
}

void
StandbyReleaseOldLocks(int count, TransactionId *xids)
{
	release_locks_where([count, xids](const xl_standby_lock &lock) {
		for (int i = 0; i < count; i++)
			if (xids[i] == lock.xid)
				return false;
		return !StandbyTransactionIdIsPrepared(lock.xid);
	});
}

int
StandbyRecoveryLockCount(void)
{
	return static_cast<int>(RecoveryLockList.size());
}

/* ---- Records ---- */

void
standby_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;

	/* Without hot standby nobody reads what these records describe. */
	if (standbyState == STANDBY_DISABLED)
		return;

	const uint8 info = record->xl_info & ~XLR_INFO_MASK;
	const char *data = XLogRecGetData(record);
	const uint32 len = record->xl_len;

	if (info == XLOG_STANDBY_LOCK)
	{
		int32		nlocks;

		if (len < sizeof nlocks)
			elog(PANIC, "standby_redo: lock record too short");
		memcpy(&nlocks, data, sizeof nlocks);
		if (nlocks < 0 || sizeof nlocks + static_cast<uint64>(nlocks) * sizeof(xl_standby_lock) > len)
			elog(PANIC, "standby_redo: lock record too short");
		for (int i = 0; i < nlocks; i++)
		{
			xl_standby_lock lock;

			memcpy(&lock, data + sizeof nlocks + i * sizeof(xl_standby_lock), sizeof lock);
			StandbyAcquireAccessExclusiveLock(lock.xid, lock.dbOid, lock.relOid);
		}
	}
	else if (info == XLOG_RUNNING_XACTS)
	{
		xl_running_xacts xlrec;

		if (len < sizeof xlrec)
			elog(PANIC, "standby_redo: running transactions record too short");
		memcpy(&xlrec, data, sizeof xlrec);

		const uint64 nids = xlrec.xcnt > 0 ? static_cast<uint64>(xlrec.xcnt) + xlrec.subxcnt : 0;

		if (xlrec.xcnt < 0 || xlrec.subxcnt < 0 || sizeof xlrec + nids * sizeof(TransactionId) > len)
			elog(PANIC, "standby_redo: running transactions record too short");

		RunningTransactionsData running;
		TransactionId *xids = nullptr;

		if (nids > 0)
		{
			xids = palloc_array<TransactionId>(nids);
			memcpy(xids, data + sizeof xlrec, nids * sizeof(TransactionId));
		}
		running.xcnt = xlrec.xcnt;
		running.subxcnt = xlrec.xcnt > 0 ? xlrec.subxcnt : 0;
		running.subxid_overflow = xlrec.subxid_overflow;
		running.nextXid = xlrec.nextXid;
		running.oldestRunningXid = xlrec.oldestRunningXid;
		running.latestCompletedXid = xlrec.latestCompletedXid;
		running.xids = xids;
		ProcArrayApplyRecoveryInfo(&running);
		if (xids != nullptr)
			pfree(xids);
	}
	else
		RedoUnknownOpCode("standby_redo", info);
}

void
LogStandbySnapshot(void)
{
	int			nlocks;
	xl_standby_lock *locks = GetRunningTransactionLocks(&nlocks);

	if (nlocks > 0)
		log_access_exclusive_locks(nlocks, locks);
	pfree(locks);

	/* Returns holding XidCounterLWLock: no new id is handed out before the record is in. */
	RunningTransactions running = GetRunningTransactionData();

	(void) log_current_running_xacts(running);
	LWLockRelease(XidCounterLWLock);
}

void
LogAccessExclusiveLock(Oid dbOid, Oid relOid)
{
	xl_standby_lock lock = {GetTopTransactionId(), dbOid, relOid};

	log_access_exclusive_locks(1, &lock);
}

void
LogAccessExclusiveLockPrepare(void)
{
	/* The id is assigned before the lock is taken, so the record can name it. */
	(void) GetTopTransactionId();
}

void
standby_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	const uint8 info = xl_info & ~XLR_INFO_MASK;

	if (info == XLOG_STANDBY_LOCK)
	{
		int32		nlocks;

		memcpy(&nlocks, rec, sizeof nlocks);
		appendStringInfoString(buf, "AccessExclusive locks:");
		for (int i = 0; i < nlocks; i++)
		{
			xl_standby_lock lock;

			memcpy(&lock, rec + 4 + i * sizeof(xl_standby_lock), sizeof lock);
			appendStringInfo(buf, " xid %u db %u rel %u", lock.xid, lock.dbOid, lock.relOid);
		}
	}
	else if (info == XLOG_RUNNING_XACTS)
	{
		int32		xcnt;
		uint32		overflow;
		TransactionId ids[3];

		memcpy(&xcnt, rec, 4);
		memcpy(&overflow, rec + 8, 4);
		memcpy(ids, rec + 12, sizeof ids);
		appendStringInfo(buf, "running xacts: nextXid %u latestCompletedXid %u oldestRunningXid %u", ids[0],
						 ids[2], ids[1]);
		if (xcnt > 0)
		{
			appendStringInfo(buf, "; %d xacts:", xcnt);
			for (int i = 0; i < xcnt; i++)
			{
				TransactionId xid;

				memcpy(&xid, rec + 24 + i * sizeof(TransactionId), sizeof xid);
				appendStringInfo(buf, " %u", xid);
			}
		}
		if ((overflow & 0xFF) != 0)
			appendStringInfoString(buf, "; subxid ovf");
	}
	else
		appendStringInfoString(buf, "UNKNOWN");
}
