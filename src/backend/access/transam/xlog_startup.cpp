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
#include "storage/fd_fault.h"
#include "replication/walreceiver.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/md.h"
#include "storage/proc.h"
#include "storage/reinit.h"
#include "storage/procarray.h"
#include "storage/spin.h"
#include "storage/standby.h"
#include "storage/vqmsignal.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/timestamp.h"
#include "vqmaster/checkpointer.h"
#include "vqmaster/vqstat.h"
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

	close_read_file();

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

	(void) fd_sys_unlink(XLOGDIR "/RECOVERYXLOG");
	(void) fd_sys_unlink(XLOGDIR "/RECOVERYHISTORY");

	/* So that a later crash does not enter archive recovery again. */
	(void) fd_sys_unlink(RECOVERY_COMMAND_DONE);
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

namespace
{
/* What start-up learns on its way, for the steps after. */
struct StartupState
{
	WalReaderState *xlogreader;
	CheckPoint	checkPoint;
	WalPosition checkPointLoc;
	WalPosition checkPointEnd;	/* where valid WAL must reach at least */
	bool		wasShutdown;
	bool		haveBackupLabel;
	bool		reachedStopPoint;
	bool		fast_promoted;
	WalPosition EndOfLog;
	TransactionId oldestActiveXID;
};
}								/* namespace */

/*
 * The control file, and whether it can be trusted at all; how the cluster
 * was left; the WAL directory, the relation-cache init files that recovery
 * would make stale, and after a crash the data directory flushed.
 */
static void
check_control_file(void)
{
	ReadControlFile();
	if (ControlFile->state < DB_SHUTDOWNED || ControlFile->state > DB_IN_PRODUCTION ||
		ControlFile->checkPoint % XLOG_BLCKSZ < SizeOfWalShortPHD)
		ereport(FATAL, (errmsg("control file contains invalid data")));

	report_control_file_state();

	ValidateXLOGDirectoryStructure();
	RelationCacheInitFileRemove();

	/* After a crash, what was written before it may be in the kernel's cache only. */
	if (ControlFile->state != DB_SHUTDOWNED && ControlFile->state != DB_SHUTDOWNED_IN_RECOVERY)
		SyncDataDirectory();
}

/* The target timeline, the recovery settings (which may change it), and what archive recovery is asked to do. */
static void
read_recovery_settings(void)
{
	recoveryTargetTLI = Max(ControlFile->minRecoveryPointTLI,
							ControlFile->checkPointCopy.ThisTimeLineID);
	readRecoveryCommandFile();
	strlcpy(XLogCtl->archiveCleanupCommand,
			archiveCleanupCommand != nullptr ? archiveCleanupCommand : "",
			sizeof(XLogCtl->archiveCleanupCommand));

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
}

/* The reader, checking the cluster's system identifier in every long page header. */
static WalReaderState *
allocate_reader(WalPageReadContext *private_ctx)
{
	WalReaderState *xlogreader = XLogReaderAllocate(&XLogPageRead, private_ctx);

	if (xlogreader == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("out of memory"),
				 errdetail("Failed while allocating an XLog reading processor.")));
	xlogreader->system_identifier = ControlFile->system_identifier;
	return xlogreader;
}

/* The checkpoint the record holds, whether it was a shutdown checkpoint, and where the record ends. */
static void
take_checkpoint_record(StartupState *st, WalRecordHeader *record)
{
	memcpy(&st->checkPoint, XLogRecGetData(record), sizeof(CheckPoint));
	st->wasShutdown = (record->xl_info == XLOG_CHECKPOINT_SHUTDOWN);
	st->checkPointEnd = st->xlogreader->EndRecPtr;
}

/* A base backup's checkpoint, from its label: its WAL can only come from the archive. */
static void
checkpoint_from_backup_label(StartupState *st)
{
	enter_archive_recovery();

	WalRecordHeader *record = ReadCheckpointRecord(st->xlogreader, st->checkPointLoc,
												   CHECKPOINT_FROM_BACKUP_LABEL, true);

	if (record == nullptr)
		ereport(FATAL,
				(errmsg("could not locate required checkpoint record"),
				 errhint("If you are not restoring from a backup, try removing the file \"%s/backup_label\".",
						 DataDir)));
	take_checkpoint_record(st, record);
	ereport(DEBUG1, (errmsg("checkpoint record is at %X/%X", LSN_PARTS(st->checkPointLoc))));
	InRecovery = true;

	/* The redo record before the checkpoint must be there as well. */
	if (st->checkPoint.redo < st->checkPointLoc &&
		ReadRecord(st->xlogreader, st->checkPoint.redo, LOG, false) == nullptr)
		ereport(FATAL,
				(errmsg("could not find redo location referenced by checkpoint record"),
				 errhint("If you are not restoring from a backup, try removing the file \"%s/backup_label\".",
						 DataDir)));
	st->haveBackupLabel = true;
}

/* The control file's last checkpoint, or failing that its previous one. */
static void
checkpoint_from_control_file(StartupState *st)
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
	st->checkPointLoc = ControlFile->checkPoint;

	WalRecordHeader *record = ReadCheckpointRecord(st->xlogreader, st->checkPointLoc, CHECKPOINT_PRIMARY, true);

	if (record == nullptr && StandbyMode)
		ereport(PANIC, (errmsg("could not locate a valid checkpoint record")));
	if (record == nullptr)
	{
		st->checkPointLoc = ControlFile->prevCheckPoint;
		record = ReadCheckpointRecord(st->xlogreader, st->checkPointLoc, CHECKPOINT_SECONDARY, true);
		if (record == nullptr)
			ereport(PANIC, (errmsg("could not locate a valid checkpoint record")));
		ereport(LOG, (errmsg("using previous checkpoint record at %X/%X",
							 LSN_PARTS(st->checkPointLoc))));
		InRecovery = true;
	}
	take_checkpoint_record(st, record);
}

/* The checkpoint, and the minimum recovery point, must lie on the requested timeline's history. */
static void
check_timeline_history(const StartupState *st)
{
	if (tliOfPointInHistory(st->checkPointLoc, expectedTLEs) != st->checkPoint.ThisTimeLineID)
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
}

/*
 * The counters as the checkpoint left them (replay moves them on), the
 * timeline records are replayed under, and the redo position.
 */
static void
set_counters_from_checkpoint(const StartupState *st)
{
	const CheckPoint &checkPoint = st->checkPoint;

	ereport(DEBUG1, (errmsg_internal("redo record is at %X/%X; shutdown %s",
									 LSN_PARTS(checkPoint.redo), st->wasShutdown ? "TRUE" : "FALSE")));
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

	RedoRecPtr = XLogCtl->Insert.RedoRecPtr = checkPoint.redo;
}

/* Whether replay is needed at all: sets InRecovery when it is. */
static void
decide_recovery(const StartupState *st)
{
	if (st->checkPoint.redo > st->checkPointLoc)
		ereport(PANIC, (errmsg("invalid redo in checkpoint record")));
	if (st->checkPoint.redo < st->checkPointLoc)
	{
		if (st->wasShutdown)
			ereport(PANIC, (errmsg("invalid redo record in shutdown checkpoint")));
		InRecovery = true;
	}
	else if (ControlFile->state != DB_SHUTDOWNED || ArchiveRecoveryRequested)
		InRecovery = true;
}

/*
 * The control file says recovery is running, from the chosen checkpoint,
 * and what a backup label asks of its end.
 */
static void
mark_recovery_in_control_file(const StartupState *st)
{
	const CheckPoint &checkPoint = st->checkPoint;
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
	ControlFile->checkPoint = st->checkPointLoc;
	ControlFile->checkPointCopy = checkPoint;
	if (InArchiveRecovery && ControlFile->minRecoveryPoint < checkPoint.redo)
	{
		ControlFile->minRecoveryPoint = checkPoint.redo;
		ControlFile->minRecoveryPointTLI = checkPoint.ThisTimeLineID;
	}
	if (st->haveBackupLabel)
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
}

/*
 * What replay leaves stale goes: the statistics, a used backup label, the
 * contents of unlogged relations, exported snapshots.
 */
static void
clear_before_replay(const StartupState *st)
{
	vqstat_reset_all();
	if (st->haveBackupLabel)
	{
		(void) fd_sys_unlink(BACKUP_LABEL_OLD);
		(void) durable_rename(BACKUP_LABEL_FILE, BACKUP_LABEL_OLD, FATAL);
	}

	CheckRequiredParameterValues();
	ResetUnloggedRelations(UNLOGGED_RELATION_CLEANUP);
	DeleteAllExportedSnapshotFiles();
}

/*
 * A standby that may run read-only sessions starts tracking the primary's
 * transactions: the transaction-status logs start now, and after a
 * shutdown checkpoint the prepared transactions are all that runs.
 */
static void
start_hot_standby(StartupState *st)
{
	if (!ArchiveRecoveryRequested || !EnableHotStandby)
		return;

	ereport(DEBUG1, (errmsg("initializing for hot standby")));
	InitRecoveryTransactionEnvironment();

	TransactionId *xids = nullptr;
	int			nxids = 0;

	if (st->wasShutdown)
		st->oldestActiveXID = PrescanPreparedTransactions(&xids, &nxids);
	else
		st->oldestActiveXID = st->checkPoint.oldestActiveXid;

	ProcArrayInitRecovery(ShmemVariableCache->nextXid);
	StartupCLOG();
	StartupSUBTRANS(st->oldestActiveXID);

	if (st->wasShutdown)
	{
		RunningTransactionsData running;
		TransactionId latestCompletedXid = st->checkPoint.nextXid;

		TransactionIdRetreat(latestCompletedXid);
		running.xcnt = nxids;
		running.subxcnt = 0;
		running.subxid_overflow = false;
		running.nextXid = st->checkPoint.nextXid;
		running.oldestRunningXid = st->oldestActiveXID;
		running.latestCompletedXid = latestCompletedXid;
		running.xids = xids;
		ProcArrayApplyRecoveryInfo(&running);
		StandbyRecoverPreparedTransactions(false);
	}
}

/*
 * The resource managers prepare for replay; the shared replay positions
 * start at the first record to replay; with a supervisor, restart points
 * and read-only sessions may begin.
 */
static void
start_replay_state(const StartupState *st)
{
	for (int rmid = 0; rmid <= RM_MAX_ID; rmid++)
		if (RmgrTable[rmid].rm_startup != nullptr)
			RmgrTable[rmid].rm_startup();

	/* Replay starts from the redo position, or after the checkpoint record. */
	SpinLockAcquire(&XLogCtl->info_lck);
	XLogCtl->replayEndRecPtr = st->checkPoint.redo < st->checkPointLoc ? st->checkPoint.redo : st->checkPointEnd;
	XLogCtl->replayEndTLI = ThisTimeLineID;
	XLogCtl->lastReplayedEndRecPtr = XLogCtl->replayEndRecPtr;
	XLogCtl->lastReplayedTLI = XLogCtl->replayEndTLI;
	XLogCtl->recoveryLastXTime = 0;
	XLogCtl->currentChunkStartTime = 0;
	XLogCtl->recoveryPause = false;
	SpinLockRelease(&XLogCtl->info_lck);
	XLogReceiptTime = GetCurrentTimestamp();

	if (ArchiveRecoveryRequested && IsUnderVqmaster)
	{
		PublishStartupProcessInformation();
		SetForwardFsyncRequests();
		SendVqmasterSignal(VQMSIGNAL_RECOVERY_STARTED);
		bgwriterLaunched = true;
	}
}

/* The redo loop, from the first record to replay. */
static void
replay(StartupState *st)
{
	WalRecordHeader *record;

	CheckRecoveryConsistency();
	if (st->checkPoint.redo < st->checkPointLoc)
		record = ReadRecord(st->xlogreader, st->checkPoint.redo, PANIC, false);
	else
		record = ReadRecord(st->xlogreader, 0, LOG, false);
	if (record != nullptr)
	{
		st->reachedStopPoint = RunRedoLoop(st->xlogreader, record);
		ereport(LOG, (errmsg("redo done at %X/%X", LSN_PARTS(ReadRecPtr))));

		const TimestampTz xtime = GetLatestXTime();

		if (xtime != 0)
			ereport(LOG, (errmsg("last completed transaction was at log time %s",
								 timestamptz_to_str(xtime))));
	}
	else
		ereport(LOG, (errmsg("redo is not required")));
}

/* No more WAL from a stream; unlogged relations get their initial contents; standby mode ends. */
static void
stop_receiving(void)
{
	ShutdownWalRcv();
	if (InRecovery)
		ResetUnloggedRelations(UNLOGGED_RELATION_INIT);
	if (StandbyModeRequested)
		DisownLatch(&XLogCtl->recoveryWakeupLatch);
	StandbyMode = false;
}

/* The end of valid WAL is the end of the last record applied; it must be where a sound log ends. */
static void
find_end_of_log(StartupState *st)
{
	(void) ReadRecord(st->xlogreader, LastRec, PANIC, false);
	st->EndOfLog = EndRecPtr;

	/*
	 * In crash recovery the WAL up to the end of the checkpoint record was
	 * flushed before the control file named that checkpoint, so valid WAL
	 * ending before that end means the WAL is damaged: inserting there would
	 * overwrite the checkpoint the control file names.
	 */
	if (!ArchiveRecoveryRequested && !st->haveBackupLabel && st->EndOfLog < st->checkPointEnd)
		ereport(PANIC,
				(errmsg("WAL ends before the end of the checkpoint record at %X/%X",
						LSN_PARTS(st->checkPointLoc))));

	/*
	 * Crash recovery ends at the first record that fails its checks: after a
	 * crash, the torn end of the log.  Valid records beyond it mean damage in
	 * the middle of the log, and opening here would lose what they committed.
	 */
	if (InRecovery && !ArchiveRecoveryRequested && !st->haveBackupLabel)
		xlog_panic_if_valid_records_follow(st->EndOfLog);
}

/* Replay must have reached a consistent state. */
static void
check_consistent_end(const StartupState *st)
{
	if (!InRecovery || (st->EndOfLog >= minRecoveryPoint && ControlFile->backupStartPoint == 0))
		return;
	if (st->reachedStopPoint)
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

/* After archive recovery the cluster goes on on a new timeline, from the segment where the log ends. */
static void
choose_timeline(const StartupState *st)
{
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

	if (ArchiveRecoveryRequested)
		exitArchiveRecovery(st->xlogreader->readPageTLI, XLByteToPrevSeg(st->EndOfLog));
}

/*
 * Insertion goes on at the end of the log, on the page the reader holds;
 * before anything is changed on disk, the transactions still prepared are
 * found; the full-page-writes setting is logged if it changed.
 */
static void
prepare_insertion(StartupState *st)
{
	XLogPrepareInsertionAtEnd(st->EndOfLog, LastRec,
							  st->EndOfLog % XLOG_BLCKSZ != 0 ? st->xlogreader->readBuf : nullptr);

	TransactionId *prepared_xids = nullptr;
	int			nprepared = 0;

	st->oldestActiveXID = PrescanPreparedTransactions(&prepared_xids, &nprepared);
	XLogCtl->Insert.fullPageWrites = st->checkPoint.fullPageWrites;
	LocalXLogInsertAllowed = 1;
	UpdateFullPageWrites();
	LocalXLogInsertAllowed = -1;
}

/*
 * After replay: the resource managers finish what it left incomplete, then
 * the end-of-recovery checkpoint (or, on a fast promotion, the
 * end-of-recovery record), then the recovery end command.
 */
static void
end_recovery(StartupState *st)
{
	/* The resource managers may write WAL. */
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
			if (ReadCheckpointRecord(st->xlogreader, ControlFile->prevCheckPoint,
									 CHECKPOINT_PRIMARY, false) != nullptr)
			{
				st->fast_promoted = true;
				CreateEndOfRecoveryRecord();
			}
		}
		if (!st->fast_promoted)
			RequestCheckpoint(CHECKPOINT_END_OF_RECOVERY | CHECKPOINT_IMMEDIATE |
							  CHECKPOINT_WAIT);
	}
	else
		CreateCheckPoint(CHECKPOINT_END_OF_RECOVERY | CHECKPOINT_IMMEDIATE);

	if (recoveryEndCommand != nullptr && recoveryEndCommand[0] != '\0')
		ExecuteRecoveryCommand(recoveryEndCommand, "recovery_end_command", true);
}

/*
 * Old timelines' segments past the end go, the next segment may be made
 * ahead of need; the control file says the cluster is in production, and
 * every transaction id before the next one has ended.
 */
static void
mark_in_production(const StartupState *st)
{
	if (ArchiveRecoveryRequested)
		RemoveNonParentXlogFiles(st->EndOfLog, ThisTimeLineID);
	PreallocateNextSegment(st->EndOfLog);
	InRecovery = false;

	LWLockAcquire(ControlFileLWLock, LW_EXCLUSIVE);
	ControlFile->state = DB_IN_PRODUCTION;
	ControlFile->time = (int64) time(nullptr);
	UpdateControlFile();
	LWLockRelease(ControlFileLWLock);
	XLogCtl->lastSegSwitchTime = (int64) time(nullptr);

	/* By commit, abort or the crash. */
	LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);
	ShmemVariableCache->latestCompletedXid = ShmemVariableCache->nextXid;
	TransactionIdRetreat(ShmemVariableCache->latestCompletedXid);
	LWLockRelease(ProcArrayLWLock);
}

/*
 * The transaction-status logs start here unless hot standby started them;
 * prepared transactions take their locks again before the standby's
 * tracking lets go of the primary's.
 */
static void
start_transaction_logs(const StartupState *st)
{
	const bool	hot_standby_ran = standbyState != STANDBY_DISABLED;

	if (!hot_standby_ran)
	{
		StartupCLOG();
		StartupSUBTRANS(st->oldestActiveXID);
	}
	TrimCLOG();
	TrimMultiXact();
	RecoverPreparedTransactions();
	if (hot_standby_ran)
		ShutdownRecoveryTransactionEnvironment();
}

/* Reading is over; the changed parameters are logged. */
static void
finish_reading(WalReaderState *xlogreader)
{
	close_read_file();
	XLogReaderFree(xlogreader);
	LocalXLogInsertAllowed = 1;
	LogServerParameters();
	LocalXLogInsertAllowed = -1;
}

void
StartupXLOG(void)
{
	StartupState st = {};

	check_control_file();
	read_recovery_settings();

	WalPageReadContext private_ctx = {};

	st.xlogreader = allocate_reader(&private_ctx);

	/* The checkpoint to start from. */
	if (read_backup_label(&st.checkPointLoc, &backupEndRequired, &backupFromStandby))
		checkpoint_from_backup_label(&st);
	else
		checkpoint_from_control_file(&st);
	LastRec = st.checkPointLoc;
	check_timeline_history(&st);

	set_counters_from_checkpoint(&st);
	decide_recovery(&st);

	if (InRecovery)
	{
		mark_recovery_in_control_file(&st);
		clear_before_replay(&st);
		start_hot_standby(&st);
		start_replay_state(&st);
		replay(&st);
	}

	stop_receiving();
	find_end_of_log(&st);
	check_consistent_end(&st);
	choose_timeline(&st);
	prepare_insertion(&st);

	if (InRecovery)
		end_recovery(&st);

	mark_in_production(&st);
	start_transaction_logs(&st);
	finish_reading(st.xlogreader);

	/* From here on every process may insert WAL. */
	SpinLockAcquire(&XLogCtl->info_lck);
	XLogCtl->SharedRecoveryInProgress = false;
	SpinLockRelease(&XLogCtl->info_lck);
	WalSndWakeup();
	if (st.fast_promoted)
		RequestCheckpoint(CHECKPOINT_FORCE);
}
