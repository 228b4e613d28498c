/*
 * xlog_checkpoint.cpp
 *	  Checkpoints and restart points: fixing a redo position, forcing every
 *	  change made before it to disk, writing the checkpoint record and
 *	  pointing the control file at it; the restart points of recovery, which
 *	  reuse the checkpoints found in the replayed log instead of writing new
 *	  ones; the final checkpoint at shutdown; and the log lines and
 *	  statistics of both.
 *
 * At most one checkpoint or restart point runs at a time (CheckpointLWLock).
 * The redo position only moves forward, under WalInsertLWLock, so every
 * insertion either completes before it moves or decides its full-page
 * images against the new position.  The state flushing runs outside the
 * critical sections: an error there leaves the control file naming the
 * previous checkpoint, which recovery can still start from.  Everything
 * after the checkpoint record is inserted, up to the control file update,
 * is one critical section: a failure there is a PANIC.
 */
#include "vortaq.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "access/clog.h"
#include "access/multixact.h"
#include "access/rmgr.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlog_recovery.h"
#include "access/xlog_redo.h"
#include "access/xlog_shared.h"
#include "access/xlogarchive.h"
#include "access/xloginsert.h"
#include "access/xlogutils.h"
#include "catalog/storage.h"
#include "catalog/vq_control.h"
#include "commands/dbcommands.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "replication/walreceiver.h"
#include "storage/bufmgr.h"
#include "storage/lwlock.h"
#include "storage/predicate.h"
#include "storage/procarray.h"
#include "storage/smgr.h"
#include "storage/spin.h"
#include "storage/standby.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/palloc.h"
#include "utils/relmapper.h"
#include "utils/timestamp.h"
#include "vqmaster/checkpointer.h"
#include "vqmaster/vqstat.h"

CheckpointStatistics CheckpointStats;

void		(*checkpoint_redo_fixed_hook) (void) = nullptr;

namespace
{

/* A checkpoint record as stored: header and body, no backup blocks. */
constexpr uint32 kCheckpointRecordSize = MAXALIGN(SizeOfWalRecordHeader + sizeof(CheckPoint));
static_assert(kCheckpointRecordSize == 104);

/* Starts the statistics of a new checkpoint or restart point. */
void
reset_checkpoint_stats(void)
{
	CheckpointStats = CheckpointStatistics{};
	CheckpointSegmentCounts = WalSegmentCounts{};
	CheckpointStats.ckpt_start_t = GetCurrentTimestamp();
}

/* The segment counts of the log's segment code go into the statistics. */
void
collect_segment_counts(void)
{
	CheckpointStats.ckpt_segs_added = CheckpointSegmentCounts.added;
	CheckpointStats.ckpt_segs_removed = CheckpointSegmentCounts.removed;
	CheckpointStats.ckpt_segs_recycled = CheckpointSegmentCounts.recycled;
}

/*
 * Where a record of len bytes (a multiple of 8) that ends at end started:
 * the walk back over its bytes, skipping the page headers it crossed.  A
 * record never starts at a page boundary, always after the page header.
 */
WalPosition
record_start_before(WalPosition end, uint32 len)
{
	WalPosition pos = end;
	uint32		left = len;

	while (left > 0)
	{
		WalPosition pagebegin = pos % XLOG_BLCKSZ == 0 ? pos - XLOG_BLCKSZ : pos - pos % XLOG_BLCKSZ;
		uint32		avail = (uint32) (pos - pagebegin) - XLogPageHeaderSizeAt(pagebegin);
		uint32		take = std::min(avail, left);

		pos -= take;
		left -= take;
		if (left > 0)
			pos = pagebegin;
	}
	return pos;
}

/* The current insert position; the insert lock is held. */
WalPosition
insert_position_locked(const WalInsertState *Insert)
{
	return XLogCtl->xlblocks[Insert->curridx] - InsertFreeSpace(Insert);
}

/* Records the control file's state (and the time) under its lock. */
void
set_control_file_state(ClusterState state)
{
	LWLockAcquire(ControlFileLWLock, LW_EXCLUSIVE);
	ControlFile->state = state;
	ControlFile->time = (int64) time(nullptr);
	UpdateControlFile();
	LWLockRelease(ControlFileLWLock);
}

/* Waits while any of the transactions between their commit record and its commit-log update runs. */
void
wait_for_delaying_transactions(void)
{
	int			nvxids = 0;
	VirtualTransactionId *vxids = GetVirtualXIDsDelayingChkpt(&nvxids);

	if (nvxids > 0)
	{
		do
		{
			vq_usleep(10000L);
		} while (HaveVirtualXIDsDelayingChkpt(vxids, nvxids));
	}
	pfree(vxids);
}

/* The counters of the checkpoint body, read under their locks. */
void
fill_checkpoint_counters(CheckPoint *checkPoint, bool shutdown)
{
	LWLockAcquire(XidCounterLWLock, LW_SHARED);
	checkPoint->nextXid = ShmemVariableCache->nextXid;
	checkPoint->oldestXid = ShmemVariableCache->oldestXid;
	checkPoint->oldestXidDB = ShmemVariableCache->oldestXidDB;
	LWLockRelease(XidCounterLWLock);

	/* The epoch goes up when the id counter wrapped since the last checkpoint. */
	checkPoint->nextXidEpoch = ControlFile->checkPointCopy.nextXidEpoch;
	if (checkPoint->nextXid < ControlFile->checkPointCopy.nextXid)
		checkPoint->nextXidEpoch++;

	/*
	 * An online checkpoint records the end of the OID block that the last
	 * next-OID record reserved: that record may lie before the redo
	 * position, and replay from here must not hand those OIDs out again.  At
	 * shutdown the next start goes on from the counter itself.
	 */
	LWLockAcquire(OidCounterLWLock, LW_SHARED);
	checkPoint->nextOid = ShmemVariableCache->nextOid;
	if (!shutdown)
		checkPoint->nextOid += ShmemVariableCache->oidCount;
	LWLockRelease(OidCounterLWLock);

	MultiXactGetCheckptMulti(shutdown, &checkPoint->nextMulti, &checkPoint->nextMultiOffset,
							 &checkPoint->oldestMulti, &checkPoint->oldestMultiDB);
}

}							/* namespace */

/* ---------------------------------------------------------------- */
/* Routines of other parts written at the same time                  */
/* ---------------------------------------------------------------- */

/* ---------------------------------------------------------------- */
/* Flushing and logging                                              */
/* ---------------------------------------------------------------- */

void
FlushStateForCheckpoint(WalPosition checkPointRedo, int flags)
{
	CheckPointCLOG();
	CheckPointSUBTRANS();
	CheckPointMultiXact();
	CheckPointPredicate();
	CheckPointRelationMap();
	CheckPointBuffers(flags);
	/* Last: a prepare record before the redo position has its state file written by now. */
	CheckPointTwoPhase(checkPointRedo);
	/* What a removal of a database directory left is unused: it goes now. */
	remove_set_aside_directories();
}

void
LogCheckpointStart(int flags, bool restartpoint)
{
	const char *shutdown = (flags & CHECKPOINT_IS_SHUTDOWN) ? " shutdown" : "";
	const char *eor = (flags & CHECKPOINT_END_OF_RECOVERY) ? " end-of-recovery" : "";
	const char *immediate = (flags & CHECKPOINT_IMMEDIATE) ? " immediate" : "";
	const char *force = (flags & CHECKPOINT_FORCE) ? " force" : "";
	const char *wait = (flags & CHECKPOINT_WAIT) ? " wait" : "";
	const char *xlog = (flags & CHECKPOINT_CAUSE_XLOG) ? " xlog" : "";
	const char *timed = (flags & CHECKPOINT_CAUSE_TIME) ? " time" : "";
	const char *flush_all = (flags & CHECKPOINT_FLUSH_ALL) ? " flush-all" : "";

	ereport(LOG,
			(errmsg(restartpoint ? "restartpoint starting:%s%s%s%s%s%s%s%s" : "checkpoint starting:%s%s%s%s%s%s%s%s",
					shutdown, eor, immediate, force, wait, xlog, timed, flush_all)));
}

void
LogCheckpointEnd(bool restartpoint)
{
	long		write_secs;
	long		sync_secs;
	int			write_usecs;
	int			sync_usecs;

	CheckpointStats.ckpt_end_t = GetCurrentTimestamp();

	TimestampDifference(CheckpointStats.ckpt_write_t, CheckpointStats.ckpt_sync_t, &write_secs, &write_usecs);
	TimestampDifference(CheckpointStats.ckpt_sync_t, CheckpointStats.ckpt_sync_end_t, &sync_secs, &sync_usecs);

	/* The checkpoint-time counters of the statistics, whether or not the checkpoint is logged. */
	PendingBgWriterStats.m_checkpoint_write_time += (int64) write_secs * 1000 + write_usecs / 1000;
	PendingBgWriterStats.m_checkpoint_sync_time += (int64) sync_secs * 1000 + sync_usecs / 1000;

	if (!log_checkpoints)
		return;

	long		total_secs;
	int			total_usecs;

	TimestampDifference(CheckpointStats.ckpt_start_t, CheckpointStats.ckpt_end_t, &total_secs, &total_usecs);

	long		longest_secs = (long) (CheckpointStats.ckpt_longest_sync / 1000000);
	int			longest_usecs = (int) (CheckpointStats.ckpt_longest_sync - (uint64) longest_secs * 1000000);
	uint64		average_sync_time = CheckpointStats.ckpt_sync_rels > 0
		? CheckpointStats.ckpt_agg_sync_time / (uint64) CheckpointStats.ckpt_sync_rels
		: 0;
	long		average_secs = (long) (average_sync_time / 1000000);
	int			average_usecs = (int) (average_sync_time - (uint64) average_secs * 1000000);
	double		percent = (double) CheckpointStats.ckpt_bufs_written * 100.0 / NBuffers;

	ereport(LOG,
			(errmsg(restartpoint
					? "restartpoint complete: wrote %d buffers (%.1f%%); "
					"%d transaction log file(s) added, %d removed, %d recycled; "
					"write=%ld.%03d s, sync=%ld.%03d s, total=%ld.%03d s; "
					"sync files=%d, longest=%ld.%03d s, average=%ld.%03d s"
					: "checkpoint complete: wrote %d buffers (%.1f%%); "
					"%d transaction log file(s) added, %d removed, %d recycled; "
					"write=%ld.%03d s, sync=%ld.%03d s, total=%ld.%03d s; "
					"sync files=%d, longest=%ld.%03d s, average=%ld.%03d s",
					CheckpointStats.ckpt_bufs_written, percent,
					CheckpointStats.ckpt_segs_added, CheckpointStats.ckpt_segs_removed,
					CheckpointStats.ckpt_segs_recycled,
					write_secs, write_usecs / 1000, sync_secs, sync_usecs / 1000,
					total_secs, total_usecs / 1000, CheckpointStats.ckpt_sync_rels,
					longest_secs, longest_usecs / 1000, average_secs, average_usecs / 1000)));
}

/* ---------------------------------------------------------------- */
/* Checkpoints                                                       */
/* ---------------------------------------------------------------- */

void
CreateCheckPoint(int flags)
{
	WalInsertState *Insert = &XLogCtl->Insert;
	const bool	shutdown = (flags & (CHECKPOINT_IS_SHUTDOWN | CHECKPOINT_END_OF_RECOVERY)) != 0;

	if (RecoveryInProgress() && (flags & CHECKPOINT_END_OF_RECOVERY) == 0)
	{
		ereport(ERROR,
				(errmsg("can't create a checkpoint during recovery")));
		return;
	}

	LWLockAcquire(CheckpointLWLock, LW_EXCLUSIVE);
	reset_checkpoint_stats();

	START_CRIT_SECTION();

	if (shutdown)
		set_control_file_state(DB_SHUTDOWNING);

	smgrpreckpt();

	CheckPoint	checkPoint;

	memset(&checkPoint, 0, sizeof checkPoint);
	checkPoint.time = (int64) time(nullptr);
	if (!shutdown && XLogStandbyInfoActive())
		checkPoint.oldestActiveXid = GetOldestActiveTransactionId();

	LWLockAcquire(WalInsertLWLock, LW_EXCLUSIVE);

	/*
	 * Nothing was inserted since the last checkpoint, which began at its own
	 * redo position: another one would only repeat it.
	 */
	if ((flags & (CHECKPOINT_IS_SHUTDOWN | CHECKPOINT_END_OF_RECOVERY | CHECKPOINT_FORCE)) == 0 &&
		insert_position_locked(Insert) == ControlFile->checkPoint + kCheckpointRecordSize &&
		ControlFile->checkPoint == ControlFile->checkPointCopy.redo)
	{
		LWLockRelease(WalInsertLWLock);
		LWLockRelease(CheckpointLWLock);
		END_CRIT_SECTION();
		return;
	}

	if (flags & CHECKPOINT_END_OF_RECOVERY)
		AllowLocalWalInsert();

	checkPoint.ThisTimeLineID = ThisTimeLineID;
	checkPoint.PrevTimeLineID = (flags & CHECKPOINT_END_OF_RECOVERY) ? XLogCtl->PrevTimeLineID
		: ThisTimeLineID;
	checkPoint.fullPageWrites = Insert->fullPageWrites;

	/* A full page: the redo position is after the next page's header, where the next record goes. */
	if (InsertFreeSpace(Insert) == 0)
		(void) AdvanceInsertPage(false);
	checkPoint.redo = insert_position_locked(Insert);

	SpinLockAcquire(&XLogCtl->info_lck);
	Insert->RedoRecPtr = checkPoint.redo;
	SpinLockRelease(&XLogCtl->info_lck);
	RedoRecPtr = checkPoint.redo;

	LWLockRelease(WalInsertLWLock);

	if (checkpoint_redo_fixed_hook != nullptr)
		checkpoint_redo_fixed_hook();

	if (log_checkpoints)
		LogCheckpointStart(flags, false);

	wait_for_delaying_transactions();
	fill_checkpoint_counters(&checkPoint, shutdown);

	END_CRIT_SECTION();

	/* Replay from the redo position must still learn of the files running transactions made before it. */
	if (!shutdown)
		log_running_new_files();

	FlushStateForCheckpoint(checkPoint.redo, flags);

	if (!shutdown && XLogStandbyInfoActive())
		LogStandbySnapshot();

	START_CRIT_SECTION();

	WalRecordPiece rdata;

	rdata.data = reinterpret_cast<char *>(&checkPoint);
	rdata.len = sizeof(checkPoint);
	rdata.buffer = InvalidBuffer;
	rdata.buffer_std = false;
	rdata.next = nullptr;

	WalPosition recptr = XLogInsert(RM_XLOG_ID, shutdown ? XLOG_CHECKPOINT_SHUTDOWN : XLOG_CHECKPOINT_ONLINE,
									&rdata);

	XLogFlush(recptr);

	WalPosition recstart = record_start_before(recptr, kCheckpointRecordSize);

	if (shutdown)
	{
		if (flags & CHECKPOINT_END_OF_RECOVERY)
			ResetLocalWalInsert();	/* asks RecoveryInProgress again from now on */
		else
			ForbidLocalWalInsert(); /* this process writes no more WAL */
		/* At shutdown nothing else may write: any record between redo and the checkpoint is a fault. */
		if (recstart != checkPoint.redo)
			ereport(PANIC,
					(errmsg("concurrent transaction log activity while database system is shutting down")));
	}

	/* Segments before the previous checkpoint's redo position can go once this one is recorded. */
	WalSegmentNumber logSegNo = XLByteToSeg(ControlFile->checkPointCopy.redo);

	LWLockAcquire(ControlFileLWLock, LW_EXCLUSIVE);
	if (shutdown)
		ControlFile->state = DB_SHUTDOWNED;
	ControlFile->prevCheckPoint = ControlFile->checkPoint;
	ControlFile->checkPoint = recstart;
	ControlFile->checkPointCopy = checkPoint;
	ControlFile->time = (int64) time(nullptr);
	/* Crash recovery always replays to the end of the log. */
	ControlFile->minRecoveryPoint = 0;
	ControlFile->minRecoveryPointTLI = 0;
	SpinLockAcquire(&XLogCtl->ulsn_lck);
	ControlFile->unloggedLSN = XLogCtl->unloggedLSN;
	SpinLockRelease(&XLogCtl->ulsn_lck);
	UpdateControlFile();
	LWLockRelease(ControlFileLWLock);

	SpinLockAcquire(&XLogCtl->info_lck);
	XLogCtl->ckptXidEpoch = checkPoint.nextXidEpoch;
	XLogCtl->ckptXid = checkPoint.nextXid;
	SpinLockRelease(&XLogCtl->info_lck);

	END_CRIT_SECTION();

	MultiXactSetSafeTruncate(checkPoint.oldestMulti);
	smgrpostckpt();

	if (logSegNo != 0)
	{
		RetainSegmentsForStandbys(recptr, &logSegNo);
		RemoveOldXlogFiles(logSegNo - 1, recptr);
	}

	if (!shutdown)
		PreallocateNextSegment(recptr);

	if (!RecoveryInProgress())
		TruncateSUBTRANS(GetOldestXmin(true, false));
	TruncateMultiXact();

	collect_segment_counts();
	LogCheckpointEnd(false);

	LWLockRelease(CheckpointLWLock);
}

/* ---------------------------------------------------------------- */
/* Restart points                                                    */
/* ---------------------------------------------------------------- */

void
RecoveryRestartPoint(const CheckPoint *checkPoint)
{
	for (int rmid = 0; rmid <= RM_MAX_ID; rmid++)
	{
		if (RmgrTable[rmid].rm_safe_restartpoint != nullptr && !RmgrTable[rmid].rm_safe_restartpoint())
		{
			elog(trace_recovery(DEBUG2), "RM %d not safe to record restart point at %X/%X",
				 rmid, WAL_POS_FORMAT_ARGS(checkPoint->redo));
			return;
		}
	}

	if (XLogHaveInvalidPages())
	{
		elog(trace_recovery(DEBUG2),
			 "could not record restart point at %X/%X because there are unresolved references to invalid pages",
			 WAL_POS_FORMAT_ARGS(checkPoint->redo));
		return;
	}

	SpinLockAcquire(&XLogCtl->info_lck);
	XLogCtl->lastCheckPointRecPtr = ReadRecPtr;
	XLogCtl->lastCheckPoint = *checkPoint;
	SpinLockRelease(&XLogCtl->info_lck);
}

bool
CreateRestartPoint(int flags)
{
	LWLockAcquire(CheckpointLWLock, LW_EXCLUSIVE);

	SpinLockAcquire(&XLogCtl->info_lck);
	WalPosition lastCheckPointRecPtr = XLogCtl->lastCheckPointRecPtr;
	CheckPoint	lastCheckPoint = XLogCtl->lastCheckPoint;

	SpinLockRelease(&XLogCtl->info_lck);

	if (!RecoveryInProgress())
	{
		ereport(DEBUG2,
				(errmsg("skipping restartpoint, recovery has already ended")));
		LWLockRelease(CheckpointLWLock);
		return false;
	}

	if (lastCheckPointRecPtr == 0 || lastCheckPoint.redo <= ControlFile->checkPointCopy.redo)
	{
		ereport(DEBUG2,
				(errmsg("skipping restartpoint, already performed at %X/%X",
						WAL_POS_FORMAT_ARGS(lastCheckPoint.redo))));
		/* Whatever was replayed is safe to start from: the minimum recovery point follows it. */
		UpdateMinRecoveryPoint(0, true);
		if (flags & CHECKPOINT_IS_SHUTDOWN)
			set_control_file_state(DB_SHUTDOWNED_IN_RECOVERY);
		LWLockRelease(CheckpointLWLock);
		return false;
	}

	/* The startup process counts replayed segments from this position. */
	LWLockAcquire(WalInsertLWLock, LW_EXCLUSIVE);
	SpinLockAcquire(&XLogCtl->info_lck);
	XLogCtl->Insert.RedoRecPtr = lastCheckPoint.redo;
	SpinLockRelease(&XLogCtl->info_lck);
	LWLockRelease(WalInsertLWLock);

	reset_checkpoint_stats();
	if (log_checkpoints)
		LogCheckpointStart(flags, true);

	FlushStateForCheckpoint(lastCheckPoint.redo, flags);

	WalSegmentNumber logSegNo = XLByteToSeg(ControlFile->checkPointCopy.redo);

	/* Only while archive recovery goes on, and never backwards. */
	LWLockAcquire(ControlFileLWLock, LW_EXCLUSIVE);
	if (ControlFile->state == DB_IN_ARCHIVE_RECOVERY && ControlFile->checkPointCopy.redo < lastCheckPoint.redo)
	{
		ControlFile->prevCheckPoint = ControlFile->checkPoint;
		ControlFile->checkPoint = lastCheckPointRecPtr;
		ControlFile->checkPointCopy = lastCheckPoint;
		ControlFile->time = (int64) time(nullptr);
		if (flags & CHECKPOINT_IS_SHUTDOWN)
			ControlFile->state = DB_SHUTDOWNED_IN_RECOVERY;
		UpdateControlFile();
	}
	LWLockRelease(ControlFileLWLock);

	if (logSegNo != 0)
	{
		TimeLineID	replayTLI = 0;
		WalPosition receivePtr = GetWalRcvWriteRecPtr(nullptr, nullptr);
		WalPosition replayPtr = GetXLogReplayRecPtr(&replayTLI);
		WalPosition endptr = std::max(receivePtr, replayPtr);

		/*
		 * Segments are recycled and made ahead on the timeline being
		 * replayed.  The caller's own timeline comes back afterwards (none in
		 * a checkpointer during recovery): without a checkpointer the
		 * startup process makes restart points itself, and replays on.
		 */
		const TimeLineID callerTLI = ThisTimeLineID;

		RetainSegmentsForStandbys(endptr, &logSegNo);
		if (RecoveryInProgress())
			ThisTimeLineID = replayTLI;
		RemoveOldXlogFiles(logSegNo - 1, endptr);
		PreallocateNextSegment(endptr);
		if (RecoveryInProgress())
			ThisTimeLineID = callerTLI;
	}

	TruncateMultiXact();
	if (EnableHotStandby)
		TruncateSUBTRANS(GetOldestXmin(true, false));

	collect_segment_counts();
	LogCheckpointEnd(true);

	int64		xtime = GetLatestXTime();

	ereport(log_checkpoints ? LOG : DEBUG2,
			(errmsg("recovery restart point at %X/%X", WAL_POS_FORMAT_ARGS(lastCheckPoint.redo)),
			 xtime != 0 ? errdetail("last completed transaction was at log time %s",
									timestamptz_to_str(xtime)) : 0));

	LWLockRelease(CheckpointLWLock);

	if (XLogCtl->archiveCleanupCommand[0] != '\0')
		ExecuteRecoveryCommand(XLogCtl->archiveCleanupCommand, "archive_cleanup_command", false);

	return true;
}

/* ---------------------------------------------------------------- */
/* Shutdown and the shared counters                                  */
/* ---------------------------------------------------------------- */

void
ShutdownXLOG(int code, Datum arg)
{
	(void) code;
	(void) arg;

	ereport(IsUnderVqmaster ? LOG : NOTICE,
			(errmsg("shutting down")));

	if (RecoveryInProgress())
		(void) CreateRestartPoint(CHECKPOINT_IS_SHUTDOWN | CHECKPOINT_IMMEDIATE);
	else
	{
		/* The last records go to the archive: the shutdown checkpoint starts the next segment. */
		if (XLogArchivingActive() && XLogArchiveCommand != nullptr && XLogArchiveCommand[0] != '\0')
			(void) RequestXLogSwitch();
		CreateCheckPoint(CHECKPOINT_IS_SHUTDOWN | CHECKPOINT_IMMEDIATE);
	}
	ShutdownCLOG();
	ShutdownSUBTRANS();
	ShutdownMultiXact();

	ereport(IsUnderVqmaster ? LOG : NOTICE,
			(errmsg("database system is shut down")));
}

void
GetNextXidAndEpoch(TransactionId *xid, uint32 *epoch)
{
	SpinLockAcquire(&XLogCtl->info_lck);
	uint32		ckptXidEpoch = XLogCtl->ckptXidEpoch;
	TransactionId ckptXid = XLogCtl->ckptXid;

	SpinLockRelease(&XLogCtl->info_lck);

	TransactionId nextXid = ReadNewTransactionId();

	/* The id counter wrapped since the last checkpoint. */
	if (nextXid < ckptXid)
		ckptXidEpoch++;

	*xid = nextXid;
	*epoch = ckptXidEpoch;
}

int64
GetLastSegSwitchTime(void)
{
	LWLockAcquire(WalWriteLWLock, LW_SHARED);
	int64		result = XLogCtl->lastSegSwitchTime;

	LWLockRelease(WalWriteLWLock);
	return result;
}
