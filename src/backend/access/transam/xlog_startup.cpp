/*
 * xlog_startup.cpp
 *	  Start-up of the write-ahead log and the end of recovery.
 *
 * StartupXLOG runs once per server start, in the startup process or in a
 * stand-alone server, before any session may change data: it reads the
 * control file, decides between no recovery, crash recovery, archive
 * recovery and standby mode, picks the checkpoint to start from, has the
 * redo loop replay the WAL after it, and then ends recovery: it fixes the
 * end of valid WAL, chooses a new timeline after archive recovery, prepares
 * insertion at the end of WAL, writes the end-of-recovery checkpoint (or
 * record), starts the transaction-status logs and puts the cluster in
 * production.  The file also keeps each process's view of whether recovery
 * is still running.
 */
#include "vortaq.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "access/clog.h"
#include "access/multixact.h"
#include "access/rmgr.h"
#include "access/subtrans.h"
#include "access/timeline.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlog_recovery.h"
#include "access/xlog_redo.h"
#include "access/xlog_shared.h"
#include "access/xloginsert.h"
#include "access/xlogarchive.h"
#include "access/xlogreader.h"
#include "catalog/vq_control.h"
#include "miscadmin.h"
#include "port/vq_strings.h"
#include "replication/walsender.h"
#include "storage/fd.h"
#include "replication/walreceiver.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/md.h"
#include "storage/proc.h"
#include "storage/reinit.h"
#include "storage/spin.h"
#include "storage/vqmsignal.h"
#include "utils/elog.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/timestamp.h"
#include "vqmaster/checkpointer.h"
#include "vqstat.h"
#include "vqtime.h"

/* This process's view of recovery: true until it sees the shared flag cleared. */
static bool LocalRecoveryInProgress = true;

/* This process's view of hot standby: false until it sees the shared flag set. */
bool		LocalHotStandbyActive = false;

/* The checkpointer has been told to start: restart points can be made. */
static bool bgwriterLaunched = false;

/* The high and low halves of a position, for "%X/%X". */
#define LSN_PARTS(ptr) (uint32) ((ptr) >> 32), (uint32) (ptr)

bool
RecoveryInProgress(void)
{
	if (!LocalRecoveryInProgress)
		return false;
	/* A process that never attached to a cluster's shared memory has no recovery to wait for. */
	if (XLogCtl == nullptr)
		return false;

	SpinLockAcquire(&XLogCtl->info_lck);
	LocalRecoveryInProgress = XLogCtl->SharedRecoveryInProgress;
	SpinLockRelease(&XLogCtl->info_lck);

	/* Once over, recovery stays over: WAL access is prepared the first time that is seen. */
	if (!LocalRecoveryInProgress)
		InitXLOGAccess();
	return LocalRecoveryInProgress;
}

bool
HotStandbyActive(void)
{
	if (LocalHotStandbyActive)
		return true;

	SpinLockAcquire(&XLogCtl->info_lck);
	LocalHotStandbyActive = XLogCtl->SharedHotStandbyActive;
	SpinLockRelease(&XLogCtl->info_lck);
	return LocalHotStandbyActive;
}

bool
HotStandbyActiveInReplay(void)
{
	return LocalHotStandbyActive;
}

WalPosition
GetXLogReplayRecPtr(TimeLineID *replayTLI)
{
	SpinLockAcquire(&XLogCtl->info_lck);
	WalPosition recptr = XLogCtl->lastReplayedEndRecPtr;
	TimeLineID	tli = XLogCtl->lastReplayedTLI;

	SpinLockRelease(&XLogCtl->info_lck);
	if (replayTLI != nullptr)
		*replayTLI = tli;
	return recptr;
}

const char *
FormatLogTime(int64 tnow)
{
	static char buf[128];

	vq_strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S %Z", vq_localtime(tnow, log_timezone));
	return buf;
}

void
CreateEndOfRecoveryRecord(void)
{
	xl_end_of_recovery xlrec;

	if (!RecoveryInProgress())
		elog(ERROR, "can only be used to end recovery");

	xlrec.end_time = GetCurrentTimestamp();
	xlrec.ThisTimeLineID = ThisTimeLineID;
	LWLockAcquire(WalInsertLWLock, LW_SHARED);
	xlrec.PrevTimeLineID = XLogCtl->PrevTimeLineID;
	LWLockRelease(WalInsertLWLock);

	AllowLocalWalInsert();

	START_CRIT_SECTION();

	WalRecordPiece rdata;

	rdata.data = reinterpret_cast<char *>(&xlrec);
	rdata.len = sizeof(xlrec);
	rdata.buffer = InvalidBuffer;
	rdata.buffer_std = false;
	rdata.next = nullptr;

	WalPosition recptr = XLogInsert(RM_XLOG_ID, XLOG_END_OF_RECOVERY, &rdata);

	XLogFlush(recptr);

	/* Replay must get past this record before the cluster is consistent again. */
	LWLockAcquire(ControlFileLWLock, LW_EXCLUSIVE);
	ControlFile->time = (int64) time(nullptr);
	ControlFile->minRecoveryPoint = recptr;
	ControlFile->minRecoveryPointTLI = ThisTimeLineID;
	UpdateControlFile();
	LWLockRelease(ControlFileLWLock);

	END_CRIT_SECTION();

	LocalXLogInsertAllowed = -1;
}

void
exitArchiveRecovery(TimeLineID endTLI, WalSegmentNumber endLogSegNo)
{
	char		xlogpath[MAXVQPATH];

	InArchiveRecovery = false;

	/* The replay position is where the minimum recovery point ends up. */
	UpdateMinRecoveryPoint(0, true);

	if (readFile >= 0)
	{
		close(readFile);
		readFile = -1;
	}

	/*
	 * The new timeline starts in the segment where the old one ended: copy
	 * that segment over, so that the new timeline's file has the old WAL
	 * before the switch.
	 */
	if (endTLI != ThisTimeLineID)
	{
		XLogFileCopy(endLogSegNo, endTLI, endLogSegNo);
		if (XLogArchivingActive())
		{
			XLogFileName(xlogpath, endTLI, endLogSegNo);
			(void) XLogArchiveCheckDone(xlogpath);
		}
	}

	/* The new timeline's segment is written from now on: no archive status yet. */
	XLogFileName(xlogpath, ThisTimeLineID, endLogSegNo);
	XLogArchiveCleanup(xlogpath);

	(void) unlink(XLOGDIR "/RECOVERYXLOG");
	(void) unlink(XLOGDIR "/RECOVERYHISTORY");

	/* So that a later crash does not enter archive recovery again. */
	(void) unlink(RECOVERY_COMMAND_DONE);
	(void) durable_rename(RECOVERY_COMMAND_FILE, RECOVERY_COMMAND_DONE, FATAL);

	ereport(LOG, (errmsg("archive recovery complete")));
}

/* Reports the state the control file was left in. */
static void
report_control_file_state(void)
{
	switch (ControlFile->state)
	{
		case DB_SHUTDOWNED:
			/* A stand-alone server says this to its user, a server only to the log. */
			ereport(IsUnderVqmaster ? LOG : NOTICE,
					(errmsg("database system was shut down at %s",
							FormatLogTime(ControlFile->time))));
			break;
		case DB_SHUTDOWNED_IN_RECOVERY:
			ereport(LOG,
					(errmsg("database system was shut down in recovery at %s",
							FormatLogTime(ControlFile->time))));
			break;
		case DB_SHUTDOWNING:
			ereport(LOG,
					(errmsg("database system shutdown was interrupted; last known up at %s",
							FormatLogTime(ControlFile->time))));
			break;
		case DB_IN_CRASH_RECOVERY:
			ereport(LOG,
					(errmsg("database system was interrupted while in recovery at %s",
							FormatLogTime(ControlFile->time)),
					 errhint("This probably means that some data is corrupted and you will have to use the last backup for recovery.")));
			break;
		case DB_IN_ARCHIVE_RECOVERY:
			ereport(LOG,
					(errmsg("database system was interrupted while in recovery at log time %s",
							FormatLogTime(ControlFile->checkPointCopy.time)),
					 errhint("If this has occurred more than once some data might be corrupted and you might need to choose an earlier recovery target.")));
			break;
		case DB_IN_PRODUCTION:
			ereport(LOG,
					(errmsg("database system was interrupted; last known up at %s",
							FormatLogTime(ControlFile->time))));
			break;
		default:
			/* Refused before the report. */
			break;
	}
}

/* Enters archive recovery: WAL comes from the archive (and in standby mode the stream) too. */
static void
enter_archive_recovery(void)
{
	InArchiveRecovery = true;
	if (StandbyModeRequested)
		StandbyMode = true;
}

/*
 * The reason of the new timeline's history file: how archive recovery
 * stopped.
 */
static void
new_timeline_reason(char *reason, size_t size)
{
	switch (recoveryTarget)
	{
		case RECOVERY_TARGET_XID:
			snprintf(reason, size, "%s transaction %u",
					 recoveryStopAfter ? "after" : "before", recoveryStopXid);
			break;
		case RECOVERY_TARGET_TIME:
			snprintf(reason, size, "%s %s\n",
					 recoveryStopAfter ? "after" : "before", timestamptz_to_str(recoveryStopTime));
			break;
		case RECOVERY_TARGET_NAME:
			snprintf(reason, size, "at restore point \"%s\"", recoveryStopName);
			break;
		default:
			snprintf(reason, size, "no recovery target specified");
			break;
	}
}

void
StartupXLOG(void)
{
	CheckPoint	checkPoint;
	bool		wasShutdown;
	bool		reachedStopPoint = false;
	bool		haveBackupLabel = false;
	bool		fast_promoted = false;
	WalPosition checkPointLoc;
	WalPosition checkPointEnd;	/* where valid WAL must reach at least */
	WalRecordHeader *record;
	TransactionId oldestActiveXID;

	/* The control file, and whether it can be trusted at all. */
	ReadControlFile();
	if (ControlFile->state < DB_SHUTDOWNED || ControlFile->state > DB_IN_PRODUCTION ||
		ControlFile->checkPoint % XLOG_BLCKSZ < SizeOfWalShortPHD)
		ereport(FATAL, (errmsg("control file contains invalid data")));

	/* How the cluster was left. */
	report_control_file_state();

	/* The WAL directory, and the relation-cache init files that recovery would make stale. */
	ValidateXLOGDirectoryStructure();
	RelationCacheInitFileRemove();

	/* After a crash, what was written before it may be in the kernel's cache only. */
	if (ControlFile->state != DB_SHUTDOWNED && ControlFile->state != DB_SHUTDOWNED_IN_RECOVERY)
		SyncDataDirectory();

	/* The target timeline, and the recovery settings, which may change it. */
	recoveryTargetTLI = Max(ControlFile->minRecoveryPointTLI,
							ControlFile->checkPointCopy.ThisTimeLineID);
	readRecoveryCommandFile();
	strlcpy(XLogCtl->archiveCleanupCommand,
			archiveCleanupCommand != nullptr ? archiveCleanupCommand : "",
			sizeof(XLogCtl->archiveCleanupCommand));

	/* What archive recovery is asked to do. */
	if (ArchiveRecoveryRequested)
	{
		if (StandbyModeRequested)
			ereport(LOG, (errmsg("entering standby mode")));
		else if (recoveryTarget == RECOVERY_TARGET_XID)
			ereport(LOG, (errmsg("starting point-in-time recovery to XID %u", recoveryTargetXid)));
		else if (recoveryTarget == RECOVERY_TARGET_TIME)
			ereport(LOG, (errmsg("starting point-in-time recovery to %s",
								 timestamptz_to_str(recoveryTargetTime))));
		else if (recoveryTarget == RECOVERY_TARGET_NAME)
			ereport(LOG, (errmsg("starting point-in-time recovery to \"%s\"", recoveryTargetName)));
		else
			ereport(LOG, (errmsg("starting archive recovery")));
	}
	if (StandbyModeRequested)
		OwnLatch(&XLogCtl->recoveryWakeupLatch);

	/* The reader, checking the cluster's system identifier in every long page header. */
	WalPageReadContext private_ctx = {};
	WalReaderState *xlogreader = XLogReaderAllocate(&XLogPageRead, &private_ctx);

	if (xlogreader == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("out of memory"),
				 errdetail("Failed while allocating an XLog reading processor.")));
	xlogreader->system_identifier = ControlFile->system_identifier;

	/* The checkpoint to start from. */
	if (read_backup_label(&checkPointLoc, &backupEndRequired, &backupFromStandby))
	{
		/* A base backup: its WAL can only come from the archive. */
		enter_archive_recovery();
		record = ReadCheckpointRecord(xlogreader, checkPointLoc, CHECKPOINT_FROM_BACKUP_LABEL, true);
		if (record == nullptr)
			ereport(FATAL,
					(errmsg("could not locate required checkpoint record"),
					 errhint("If you are not restoring from a backup, try removing the file \"%s/backup_label\".",
							 DataDir)));
		memcpy(&checkPoint, XLogRecGetData(record), sizeof(CheckPoint));
		wasShutdown = (record->xl_info == XLOG_CHECKPOINT_SHUTDOWN);
		checkPointEnd = xlogreader->EndRecPtr;
		ereport(DEBUG1, (errmsg("checkpoint record is at %X/%X", LSN_PARTS(checkPointLoc))));
		InRecovery = true;

		/* The redo record before the checkpoint must be there as well. */
		if (checkPoint.redo < checkPointLoc &&
			ReadRecord(xlogreader, checkPoint.redo, LOG, false) == nullptr)
			ereport(FATAL,
					(errmsg("could not find redo location referenced by checkpoint record"),
					 errhint("If you are not restoring from a backup, try removing the file \"%s/backup_label\".",
							 DataDir)));
		haveBackupLabel = true;
	}
	else
	{
		/*
		 * A standby's directory, or one restored up to some point, goes into
		 * archive recovery at once; otherwise the WAL directory is replayed
		 * first and the archive is entered at its end.
		 */
		if (ArchiveRecoveryRequested &&
			(ControlFile->minRecoveryPoint != 0 || ControlFile->backupEndRequired ||
			 ControlFile->backupEndPoint != 0 || ControlFile->state == DB_SHUTDOWNED))
			enter_archive_recovery();

		RedoStartLSN = ControlFile->checkPointCopy.redo;
		checkPointLoc = ControlFile->checkPoint;
		record = ReadCheckpointRecord(xlogreader, checkPointLoc, CHECKPOINT_PRIMARY, true);
		if (record == nullptr && StandbyMode)
			ereport(PANIC, (errmsg("could not locate a valid checkpoint record")));
		if (record == nullptr)
		{
			checkPointLoc = ControlFile->prevCheckPoint;
			record = ReadCheckpointRecord(xlogreader, checkPointLoc, CHECKPOINT_SECONDARY, true);
			if (record == nullptr)
				ereport(PANIC, (errmsg("could not locate a valid checkpoint record")));
			ereport(LOG, (errmsg("using previous checkpoint record at %X/%X",
								 LSN_PARTS(checkPointLoc))));
			InRecovery = true;
		}
		memcpy(&checkPoint, XLogRecGetData(record), sizeof(CheckPoint));
		wasShutdown = (record->xl_info == XLOG_CHECKPOINT_SHUTDOWN);
		checkPointEnd = xlogreader->EndRecPtr;
	}

	LastRec = checkPointLoc;

	/* The checkpoint must lie on the requested timeline's history. */
	if (tliOfPointInHistory(checkPointLoc, expectedTLEs) != checkPoint.ThisTimeLineID)
	{
		WalPosition switchpoint = tliSwitchPoint(ControlFile->checkPointCopy.ThisTimeLineID,
												 expectedTLEs, nullptr);

		ereport(FATAL,
				(errmsg("requested timeline %u is not a child of this server's history",
						recoveryTargetTLI),
				 errdetail("Latest checkpoint is at %X/%X on timeline %u, but in the history of the requested timeline, the server forked off from that timeline at %X/%X.",
						   LSN_PARTS(ControlFile->checkPoint),
						   ControlFile->checkPointCopy.ThisTimeLineID,
						   LSN_PARTS(switchpoint))));
	}
	if (ControlFile->minRecoveryPoint != 0 &&
		tliOfPointInHistory(ControlFile->minRecoveryPoint - 1, expectedTLEs) !=
		ControlFile->minRecoveryPointTLI)
		ereport(FATAL,
				(errmsg("requested timeline %u does not contain minimum recovery point %X/%X on timeline %u",
						recoveryTargetTLI, LSN_PARTS(ControlFile->minRecoveryPoint),
						ControlFile->minRecoveryPointTLI)));

	/* Where the checkpoint leaves the counters. */
	ereport(DEBUG1, (errmsg_internal("redo record is at %X/%X; shutdown %s",
									 LSN_PARTS(checkPoint.redo), wasShutdown ? "TRUE" : "FALSE")));
	ereport(DEBUG1, (errmsg_internal("next transaction ID: %u/%u; next OID: %u",
									 checkPoint.nextXidEpoch, checkPoint.nextXid, checkPoint.nextOid)));
	ereport(DEBUG1, (errmsg_internal("next MultiXactId: %u; next MultiXactOffset: %u",
									 checkPoint.nextMulti, checkPoint.nextMultiOffset)));
	ereport(DEBUG1, (errmsg_internal("oldest unfrozen transaction ID: %u, in database %u",
									 checkPoint.oldestXid, checkPoint.oldestXidDB)));
	ereport(DEBUG1, (errmsg_internal("oldest MultiXactId: %u, in database %u",
									 checkPoint.oldestMulti, checkPoint.oldestMultiDB)));
	if (!TransactionIdIsNormal(checkPoint.nextXid))
		ereport(PANIC, (errmsg("invalid next transaction ID")));

	/* The counters as the checkpoint left them; replay moves them on. */
	XLogSetCountersFromCheckpoint(&checkPoint);
	MultiXactSetSafeTruncate(checkPoint.oldestMulti);
	XLogCtl->ckptXidEpoch = checkPoint.nextXidEpoch;
	XLogCtl->ckptXid = checkPoint.nextXid;
	StartupMultiXact();
	/* Unlogged relations are reset by recovery: their fake positions can start over. */
	XLogCtl->unloggedLSN = ControlFile->state == DB_SHUTDOWNED ? ControlFile->unloggedLSN : 1;

	/* Records are replayed under the timeline they were written on. */
	ThisTimeLineID = checkPoint.ThisTimeLineID;
	restoreTimeLineHistoryFiles(ThisTimeLineID, recoveryTargetTLI);

	const bool	lastFullPageWrites = checkPoint.fullPageWrites;

	RedoRecPtr = XLogCtl->Insert.RedoRecPtr = checkPoint.redo;

	/* Whether replay is needed at all. */
	if (checkPoint.redo > checkPointLoc)
		ereport(PANIC, (errmsg("invalid redo in checkpoint record")));
	if (checkPoint.redo < checkPointLoc)
	{
		if (wasShutdown)
			ereport(PANIC, (errmsg("invalid redo record in shutdown checkpoint")));
		InRecovery = true;
	}
	else if (ControlFile->state != DB_SHUTDOWNED || ArchiveRecoveryRequested)
		InRecovery = true;

	/* Recovery. */
	if (InRecovery)
	{
		/* The state the cluster is in from now on until recovery ends. */
		const ClusterState dbstate_at_startup = ControlFile->state;

		if (InArchiveRecovery)
			ControlFile->state = DB_IN_ARCHIVE_RECOVERY;
		else
		{
			ereport(LOG,
					(errmsg("database system was not properly shut down; automatic recovery in progress")));
			if (recoveryTargetTLI > ControlFile->checkPointCopy.ThisTimeLineID)
				ereport(LOG,
						(errmsg("crash recovery starts in timeline %u and has target timeline %u",
								ControlFile->checkPointCopy.ThisTimeLineID, recoveryTargetTLI)));
			ControlFile->state = DB_IN_CRASH_RECOVERY;
		}

		/* The control file names the checkpoint replay starts from. */
		ControlFile->prevCheckPoint = ControlFile->checkPoint;
		ControlFile->checkPoint = checkPointLoc;
		ControlFile->checkPointCopy = checkPoint;
		if (InArchiveRecovery && ControlFile->minRecoveryPoint < checkPoint.redo)
		{
			ControlFile->minRecoveryPoint = checkPoint.redo;
			ControlFile->minRecoveryPointTLI = checkPoint.ThisTimeLineID;
		}
		if (haveBackupLabel)
		{
			ControlFile->backupStartPoint = checkPoint.redo;
			ControlFile->backupEndRequired = backupEndRequired;
			if (backupFromStandby)
			{
				if (dbstate_at_startup != DB_IN_ARCHIVE_RECOVERY &&
					dbstate_at_startup != DB_SHUTDOWNED_IN_RECOVERY)
					ereport(FATAL,
							(errmsg("backup_label contains data inconsistent with control file"),
							 errhint("This means that the backup is corrupted and you will have to use another backup for recovery.")));
				ControlFile->backupEndPoint = ControlFile->minRecoveryPoint;
			}
		}
		ControlFile->time = (int64) time(nullptr);
		UpdateControlFile();
		minRecoveryPoint = ControlFile->minRecoveryPoint;
		minRecoveryPointTLI = ControlFile->minRecoveryPointTLI;

		/* Statistics are stale after replay; a used backup label must not be used again. */
		vqstat_reset_all();
		if (haveBackupLabel)
		{
			(void) unlink(BACKUP_LABEL_OLD);
			(void) durable_rename(BACKUP_LABEL_FILE, BACKUP_LABEL_OLD, FATAL);
		}

		/* Unlogged relations lose their contents; exported snapshots are gone with their sessions. */
		CheckRequiredParameterValues();
		ResetUnloggedRelations(UNLOGGED_RELATION_CLEANUP);
		DeleteAllExportedSnapshotFiles();

		/*
		 * e. Hot standby would start tracking running transactions here.
		 * stand-in [hot-standby-startup] until hot standby
		 */

		/* The resource managers prepare for replay. */
		for (int rmid = 0; rmid <= RM_MAX_ID; rmid++)
			if (RmgrTable[rmid].rm_startup != nullptr)
				RmgrTable[rmid].rm_startup();

		/* Replay starts from the redo position, or after the checkpoint record. */
		SpinLockAcquire(&XLogCtl->info_lck);
		XLogCtl->replayEndRecPtr = checkPoint.redo < checkPointLoc ? checkPoint.redo : checkPointEnd;
		XLogCtl->replayEndTLI = ThisTimeLineID;
		XLogCtl->lastReplayedEndRecPtr = XLogCtl->replayEndRecPtr;
		XLogCtl->lastReplayedTLI = XLogCtl->replayEndTLI;
		XLogCtl->recoveryLastXTime = 0;
		XLogCtl->currentChunkStartTime = 0;
		XLogCtl->recoveryPause = false;
		SpinLockRelease(&XLogCtl->info_lck);
		XLogReceiptTime = GetCurrentTimestamp();

		/* With a supervisor, restart points and read-only sessions may begin. */
		if (ArchiveRecoveryRequested && IsUnderVqmaster)
		{
			PublishStartupProcessInformation();
			SetForwardFsyncRequests();
			SendVqmasterSignal(VQMSIGNAL_RECOVERY_STARTED);
			bgwriterLaunched = true;
		}

		/* The redo loop, from the first record to replay. */
		CheckRecoveryConsistency();
		if (checkPoint.redo < checkPointLoc)
			record = ReadRecord(xlogreader, checkPoint.redo, PANIC, false);
		else
			record = ReadRecord(xlogreader, 0, LOG, false);
		if (record != nullptr)
		{
			reachedStopPoint = RunRedoLoop(xlogreader, record);
			ereport(LOG, (errmsg("redo done at %X/%X", LSN_PARTS(ReadRecPtr))));

			const TimestampTz xtime = GetLatestXTime();

			if (xtime != 0)
				ereport(LOG, (errmsg("last completed transaction was at log time %s",
									 timestamptz_to_str(xtime))));
		}
		else
			ereport(LOG, (errmsg("redo is not required")));
	}

	/* No more WAL from a stream; unlogged relations get their initial contents. */
	ShutdownWalRcv();
	if (InRecovery)
		ResetUnloggedRelations(UNLOGGED_RELATION_INIT);
	if (StandbyModeRequested)
		DisownLatch(&XLogCtl->recoveryWakeupLatch);
	StandbyMode = false;

	/* The end of valid WAL is the end of the last record applied. */
	record = ReadRecord(xlogreader, LastRec, PANIC, false);

	const WalPosition EndOfLog = EndRecPtr;
	const WalSegmentNumber endLogSegNo = XLByteToPrevSeg(EndOfLog);

	/*
	 * In crash recovery the WAL up to the end of the checkpoint record was
	 * flushed before the control file named that checkpoint, so valid WAL
	 * ending before that end means the WAL is damaged: inserting there would
	 * overwrite the checkpoint the control file names.
	 */
	if (!ArchiveRecoveryRequested && !haveBackupLabel && EndOfLog < checkPointEnd)
		ereport(PANIC,
				(errmsg("WAL ends before the end of the checkpoint record at %X/%X",
						LSN_PARTS(checkPointLoc))));

	/*
	 * Crash recovery ends at the first record that fails its checks: after a
	 * crash, the torn end of the log.  Valid records beyond it mean damage in
	 * the middle of the log, and opening here would lose what they committed.
	 */
	if (InRecovery && !ArchiveRecoveryRequested && !haveBackupLabel)
		xlog_panic_if_valid_records_follow(EndOfLog);

	/* Replay must have reached a consistent state. */
	if (InRecovery && (EndOfLog < minRecoveryPoint || ControlFile->backupStartPoint != 0))
	{
		if (reachedStopPoint)
			ereport(FATAL,
					(errmsg("requested recovery stop point is before consistent recovery point")));
		if (ArchiveRecoveryRequested || ControlFile->backupEndRequired)
		{
			if (ControlFile->backupEndRequired)
				ereport(FATAL,
						(errmsg("WAL ends before end of online backup"),
						 errhint("All WAL generated while online backup was taken must be available at recovery.")));
			else if (ControlFile->backupStartPoint != 0)
				ereport(FATAL,
						(errmsg("WAL ends before end of online backup"),
						 errhint("Online backup started with vq_start_backup() must be ended with vq_stop_backup(), and all WAL up to that point must be available at recovery.")));
			else
				ereport(FATAL, (errmsg("WAL ends before consistent recovery point")));
		}
	}

	/* After archive recovery the cluster goes on on a new timeline. */
	const TimeLineID PrevTimeLineID = ThisTimeLineID;

	if (ArchiveRecoveryRequested)
	{
		char		reason[200];

		ThisTimeLineID = findNewestTimeLine(recoveryTargetTLI) + 1;
		ereport(LOG, (errmsg("selected new timeline ID: %u", ThisTimeLineID)));
		new_timeline_reason(reason, sizeof(reason));
		writeTimeLineHistory(ThisTimeLineID, recoveryTargetTLI, EndRecPtr, reason);
	}
	XLogCtl->ThisTimeLineID = ThisTimeLineID;
	XLogCtl->PrevTimeLineID = PrevTimeLineID;

	/* Archive recovery ends in the segment where the log ends. */
	if (ArchiveRecoveryRequested)
		exitArchiveRecovery(xlogreader->readPageTLI, endLogSegNo);

	/* Insertion goes on at the end of the log, on the page the reader holds. */
	XLogPrepareInsertionAtEnd(EndOfLog, LastRec,
							  EndOfLog % XLOG_BLCKSZ != 0 ? xlogreader->readBuf : nullptr);

	/* Before anything is changed on disk: the transactions still prepared. */
	TransactionId *prepared_xids = nullptr;
	int			nprepared = 0;

	oldestActiveXID = PrescanPreparedTransactions(&prepared_xids, &nprepared);
	XLogCtl->Insert.fullPageWrites = lastFullPageWrites;
	LocalXLogInsertAllowed = 1;
	UpdateFullPageWrites();
	LocalXLogInsertAllowed = -1;

	/* The end-of-recovery checkpoint (or record). */
	if (InRecovery)
	{
		/* The resource managers finish what replay left incomplete; they may write WAL. */
		LocalXLogInsertAllowed = 1;
		for (int rmid = 0; rmid <= RM_MAX_ID; rmid++)
			if (RmgrTable[rmid].rm_cleanup != nullptr)
				RmgrTable[rmid].rm_cleanup();
		LocalXLogInsertAllowed = -1;

		if (bgwriterLaunched)
		{
			if (fast_promote)
			{
				/* A promotion may skip the checkpoint while the previous one is there to restart from. */
				record = ReadCheckpointRecord(xlogreader, ControlFile->prevCheckPoint,
											  CHECKPOINT_PRIMARY, false);
				if (record != nullptr)
				{
					fast_promoted = true;
					CreateEndOfRecoveryRecord();
				}
			}
			if (!fast_promoted)
				RequestCheckpoint(CHECKPOINT_END_OF_RECOVERY | CHECKPOINT_IMMEDIATE |
								  CHECKPOINT_WAIT);
		}
		else
			CreateCheckPoint(CHECKPOINT_END_OF_RECOVERY | CHECKPOINT_IMMEDIATE);

		if (recoveryEndCommand != nullptr && recoveryEndCommand[0] != '\0')
			ExecuteRecoveryCommand(recoveryEndCommand, "recovery_end_command", true);
	}

	/* Old timelines' segments past the end go; the next segment may be made ahead of need. */
	if (ArchiveRecoveryRequested)
		RemoveNonParentXlogFiles(EndOfLog, ThisTimeLineID);
	PreallocateNextSegment(EndOfLog);
	InRecovery = false;

	/* The cluster is in production. */
	LWLockAcquire(ControlFileLWLock, LW_EXCLUSIVE);
	ControlFile->state = DB_IN_PRODUCTION;
	ControlFile->time = (int64) time(nullptr);
	UpdateControlFile();
	LWLockRelease(ControlFileLWLock);
	XLogCtl->lastSegSwitchTime = (int64) time(nullptr);

	/* Every id before the next one has ended, by commit, abort or the crash. */
	LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);
	ShmemVariableCache->latestCompletedXid = ShmemVariableCache->nextXid;
	TransactionIdRetreat(ShmemVariableCache->latestCompletedXid);
	LWLockRelease(ProcArrayLWLock);

	/* Hot standby, which would have started them already, is not built: start them here. */
	StartupCLOG();
	StartupSUBTRANS(oldestActiveXID);
	TrimCLOG();
	TrimMultiXact();
	RecoverPreparedTransactions();

	/* Reading is over. */
	if (readFile >= 0)
	{
		close(readFile);
		readFile = -1;
	}
	XLogReaderFree(xlogreader);
	LocalXLogInsertAllowed = 1;
	LogServerParameters();
	LocalXLogInsertAllowed = -1;

	/* From here on every process may insert WAL. */
	SpinLockAcquire(&XLogCtl->info_lck);
	XLogCtl->SharedRecoveryInProgress = false;
	SpinLockRelease(&XLogCtl->info_lck);
	WalSndWakeup();
	if (fast_promoted)
		RequestCheckpoint(CHECKPOINT_FORCE);
}
