/*
 * xlog_recovery.cpp
 *	  Reading WAL in recovery and replaying it: the page-read callback that
 *	  start-up hands to the WAL reader, the record-reading wrapper that turns
 *	  reader failures into reports (and moves from crash recovery to archive
 *	  recovery when the WAL directory runs out), the reading of the starting
 *	  checkpoint record, the redo loop itself, the checks of a timeline
 *	  switch met in the WAL and the tracking of the consistent point.
 *
 * Only the startup process (or a stand-alone server while it starts) runs
 * this code.  Replay progress is published in WalSharedState under the info
 * spinlock for the readers of the replay position and for the raising of
 * the minimum recovery point by buffer flushes during replay.
 */
#include "vortaq.h"

#include <unistd.h>

#include "access/rmgr.h"
#include "access/timeline.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlog_recovery.h"
#include "access/xlog_redo.h"
#include "access/xlog_shared.h"
#include "access/xlogreader.h"
#include "access/xlogrecord.h"
#include "access/xlogutils.h"
#include "catalog/vq_control.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "replication/walsender.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/lwlock.h"
#include "storage/procarray.h"
#include "storage/spin.h"
#include "storage/standby.h"
#include "storage/vqmsignal.h"
#include "utils/guc.h"
#include "vqmaster/checkpointer.h"
#include "vqmaster/startup.h"


/* ---- reading ---- */

void
close_read_file(void)
{
	if (readFile < 0)
		return;

	char		path[MAXVQPATH];

	XLogFilePath(path, curFileTLI, readSegNo);
	(void) fd_sys_close(readFile, path);
	readFile = -1;
}

int
ReadErrorLevel(int emode, WalPosition RecPtr)
{
	/* A standby retrying a damaged record in vq_xlog would log it on every attempt. */
	static WalPosition lastComplaint = 0;

	if (readSource == XLOG_FROM_VQ_XLOG && emode == LOG)
	{
		if (RecPtr == lastComplaint)
			emode = DEBUG1;
		else
			lastComplaint = RecPtr;
	}
	return emode;
}

/*
 * The level of a segment that is there but cannot be read (an error of the
 * system call, not the end of the file).  In crash recovery the WAL
 * directory is the only source: taking the failure for the end of the log
 * would open the cluster without every transaction committed after it, and
 * the end-of-recovery checkpoint would make that loss permanent.
 */
static int
io_error_level(int level)
{
	return (!InArchiveRecovery && !StandbyMode) ? PANIC : level;
}

WalRecordHeader *
ReadRecord(WalReaderState *xlogreader, WalPosition RecPtr, int emode, bool fetching_ckpt)
{
	WalPageReadContext *context = static_cast<WalPageReadContext *>(xlogreader->private_data);

	context->emode = emode;
	context->fetching_ckpt = fetching_ckpt;
	context->randAccess = RecPtr != 0;
	lastSourceFailed = false;

	for (;;)
	{
		char	   *errormsg = nullptr;
		WalRecordHeader *record = XLogReadRecord(xlogreader, RecPtr, &errormsg);

		ReadRecPtr = xlogreader->ReadRecPtr;
		EndRecPtr = xlogreader->EndRecPtr;
		if (record == nullptr)
		{
			close_read_file();
			/* The reader's message is already in the server's language. */
			if (errormsg != nullptr)
				ereport(ReadErrorLevel(emode, RecPtr != 0 ? RecPtr : EndRecPtr),
						(errmsg_internal("%s", errormsg)));
		}
		else if (!tliInHistory(xlogreader->latestPageTLI, expectedTLEs))
		{
			char		fname[MAXFNAMELEN];
			WalSegmentNumber segno = XLByteToSeg(xlogreader->latestPagePtr);
			uint32		offset = XLogSegmentOffset(xlogreader->latestPagePtr);

			XLogFileName(fname, xlogreader->readPageTLI, segno);
			ereport(ReadErrorLevel(emode, RecPtr != 0 ? RecPtr : EndRecPtr),
					(errmsg("unexpected timeline ID %u in log segment %s, offset %u",
							xlogreader->latestPageTLI, fname, offset)));
			record = nullptr;
		}
		if (record != nullptr)
			return record;

		lastSourceFailed = true;

		/*
		 * The WAL directory has no more: when archive recovery was asked for,
		 * go on from the archive.  From now on the cluster is not consistent
		 * before the point reached here.
		 */
		if (!InArchiveRecovery && ArchiveRecoveryRequested && !fetching_ckpt)
		{
			ereport(DEBUG1,
					(errmsg_internal("reached end of WAL in vq_xlog, entering archive recovery")));
			InArchiveRecovery = true;
			if (StandbyModeRequested)
				StandbyMode = true;

			LWLockAcquire(ControlFileLWLock, LW_EXCLUSIVE);
			ControlFile->state = DB_IN_ARCHIVE_RECOVERY;
			if (ControlFile->minRecoveryPoint < EndRecPtr)
			{
				ControlFile->minRecoveryPoint = EndRecPtr;
				ControlFile->minRecoveryPointTLI = ThisTimeLineID;
			}
			minRecoveryPoint = ControlFile->minRecoveryPoint;
			minRecoveryPointTLI = ControlFile->minRecoveryPointTLI;
			UpdateControlFile();
			LWLockRelease(ControlFileLWLock);
			ResumeMinRecoveryPointUpdates();

			CheckRecoveryConsistency();

			lastSourceFailed = false;
			currentSource = XLOG_FROM_ANY;
			continue;
		}

		/* A standby waits for more WAL until it is promoted. */
		if (StandbyMode && !CheckForStandbyTrigger())
			continue;
		return nullptr;
	}
}

/*
 * The path of a segment, made once per segment rather than for every page
 * read from it (the file layer's calls take it).
 */
static const char *
segment_path(TimeLineID tli, WalSegmentNumber segno)
{
	static char path[MAXVQPATH];
	static TimeLineID path_tli = 0;
	static WalSegmentNumber path_segno = 0;

	if (path[0] == '\0' || tli != path_tli || segno != path_segno)
	{
		XLogFilePath(path, tli, segno);
		path_tli = tli;
		path_segno = segno;
	}
	return path;
}

/* Whether a checkpointer process runs to take restart points (only under the supervisor). */
static bool
checkpointer_runs(void)
{
	return IsUnderVqmaster;
}

int
XLogPageRead(WalReaderState *xlogreader, WalPosition targetPagePtr, int reqLen,
			 WalPosition targetRecPtr, char *readBuf, TimeLineID *readTLI)
{
	WalPageReadContext *context = static_cast<WalPageReadContext *>(xlogreader->private_data);
	const uint32 targetPageOff = XLogSegmentOffset(targetPagePtr);

	if (readFile >= 0 && !XLByteInSeg(targetPagePtr, readSegNo))
	{
		/* A standby replaying a lot of WAL asks for a restart point as a primary would. */
		if (StandbyModeRequested && checkpointer_runs() && CheckpointDistanceReached(readSegNo))
		{
			(void) GetRedoRecPtr();
			if (CheckpointDistanceReached(readSegNo))
				RequestCheckpoint(CHECKPOINT_CAUSE_XLOG);
		}
		close_read_file();
		readSource = XLOG_FROM_ANY;
	}

	readSegNo = XLByteToSeg(targetPagePtr);

	for (;;)
	{
		if (readFile < 0 ||
			(readSource == XLOG_FROM_STREAM && receivedUpto < targetPagePtr + reqLen))
		{
			if (!WaitForWALToBecomeAvailable(targetPagePtr + reqLen, context->randAccess,
											 context->fetching_ckpt, targetRecPtr))
			{
				close_read_file();
				readLen = 0;
				readSource = XLOG_FROM_ANY;
				return -1;
			}
		}

		/* Streamed WAL is valid only as far as it has been received. */
		if (readSource == XLOG_FROM_STREAM)
		{
			if (targetPagePtr / XLOG_BLCKSZ != receivedUpto / XLOG_BLCKSZ)
				readLen = XLOG_BLCKSZ;
			else
				readLen = XLogSegmentOffset(receivedUpto) - targetPageOff;
		}
		else
			readLen = XLOG_BLCKSZ;

		readOff = targetPageOff;

		const char *path = segment_path(curFileTLI, readSegNo);
		char		fname_buf[MAXFNAMELEN];
		ssize_t		nread = -1;

		/* The name is made only for a message, keeping the failed call's errno for %m. */
		auto		fname = [&]() -> const char * {
			const int	save_errno = errno;

			XLogFileName(fname_buf, curFileTLI, readSegNo);
			errno = save_errno;
			return fname_buf;
		};

		if (fd_sys_lseek(readFile, (off_t) readOff, SEEK_SET, path) < 0)
		{
			ereport(io_error_level(ReadErrorLevel(context->emode, targetPagePtr + reqLen)),
					(errcode_for_file_access(),
					 errmsg("could not seek in log segment %s to offset %u: %m", fname(), readOff)));
		}
		else if ((nread = fd_sys_read(readFile, readBuf, XLOG_BLCKSZ, path)) != XLOG_BLCKSZ)
		{
			int			level = ReadErrorLevel(context->emode, targetPagePtr + reqLen);

			if (nread < 0)
				ereport(io_error_level(level),
						(errcode_for_file_access(),
						 errmsg("could not read from log segment %s, offset %u: %m", fname(), readOff)));
			else
				ereport(level,
						(errcode(ERRCODE_DATA_CORRUPTED),
						 errmsg("could not read from log segment %s, offset %u: read only %d of %d bytes", fname(),
								readOff, static_cast<int>(nread), XLOG_BLCKSZ)));
		}
		else
		{
			*readTLI = curFileTLI;
			return static_cast<int>(readLen);
		}

		lastSourceFailed = true;
		close_read_file();
		readLen = 0;
		readSource = XLOG_FROM_ANY;
		if (!StandbyMode)
			return -1;
	}
}

/* ---- the starting checkpoint ---- */

/* What can be wrong with the starting checkpoint's link or record. */
enum CheckpointFault
{
	CKPT_BAD_LINK,
	CKPT_NO_RECORD,
	CKPT_BAD_RMGR,
	CKPT_BAD_INFO,
	CKPT_BAD_LENGTH,
};

/* The messages of each fault, by CheckpointRecordKind (backup label, primary, secondary). */
static const char *const checkpoint_fault_messages[][3] = {
	{gettext_noop("invalid checkpoint link in backup_label file"),
	 gettext_noop("invalid primary checkpoint link in control file"),
	 gettext_noop("invalid secondary checkpoint link in control file")},
	{gettext_noop("invalid checkpoint record"),
	 gettext_noop("invalid primary checkpoint record"),
	 gettext_noop("invalid secondary checkpoint record")},
	{gettext_noop("invalid resource manager ID in checkpoint record"),
	 gettext_noop("invalid resource manager ID in primary checkpoint record"),
	 gettext_noop("invalid resource manager ID in secondary checkpoint record")},
	{gettext_noop("invalid xl_info in checkpoint record"),
	 gettext_noop("invalid xl_info in primary checkpoint record"),
	 gettext_noop("invalid xl_info in secondary checkpoint record")},
	{gettext_noop("invalid length of checkpoint record"),
	 gettext_noop("invalid length of primary checkpoint record"),
	 gettext_noop("invalid length of secondary checkpoint record")},
};

static void
report_checkpoint_fault(CheckpointFault fault, CheckpointRecordKind whichChkpt)
{
	ereport(LOG, (errmsg("%s", checkpoint_fault_messages[fault][whichChkpt])));
}

WalRecordHeader *
ReadCheckpointRecord(WalReaderState *xlogreader, WalPosition RecPtr,
					 CheckpointRecordKind whichChkpt, bool report)
{
	/* A link into a page header cannot be a record's start: refused before any read. */
	if (RecPtr % XLOG_BLCKSZ < SizeOfWalShortPHD)
	{
		if (report)
			report_checkpoint_fault(CKPT_BAD_LINK, whichChkpt);
		return nullptr;
	}

	WalRecordHeader *record = ReadRecord(xlogreader, RecPtr, LOG, true);

	if (record == nullptr)
	{
		if (report)
			report_checkpoint_fault(CKPT_NO_RECORD, whichChkpt);
		return nullptr;
	}

	/* A record that is there but is no checkpoint is always reported. */
	const uint8 info = record->xl_info & ~XLR_INFO_MASK;
	CheckpointFault fault;

	if (record->xl_rmid != RM_XLOG_ID)
		fault = CKPT_BAD_RMGR;
	else if (info != XLOG_CHECKPOINT_SHUTDOWN && info != XLOG_CHECKPOINT_ONLINE)
		fault = CKPT_BAD_INFO;
	else if (record->xl_len != sizeof(CheckPoint) ||
			 record->xl_tot_len != SizeOfWalRecordHeader + sizeof(CheckPoint))
		fault = CKPT_BAD_LENGTH;
	else
		return record;
	report_checkpoint_fault(fault, whichChkpt);
	return nullptr;
}

/* ---- timelines and consistency ---- */

void
checkTimeLineSwitch(WalPosition lsn, TimeLineID newTLI, TimeLineID prevTLI)
{
	if (prevTLI != ThisTimeLineID)
		ereport(PANIC,
				(errmsg("unexpected previous timeline ID %u (current timeline ID %u) in checkpoint record",
						prevTLI, ThisTimeLineID)));

	/* Only a later timeline of the target's history may follow. */
	if (newTLI < ThisTimeLineID || !tliInHistory(newTLI, expectedTLEs))
		ereport(PANIC,
				(errmsg("unexpected timeline ID %u (after %u) in checkpoint record",
						newTLI, ThisTimeLineID)));

	/*
	 * Before the minimum recovery point, the WAL replayed must be the WAL the
	 * point was reached on: a switch to a later timeline than the point's
	 * means the history does not lead there.
	 */
	if (minRecoveryPoint != 0 && lsn < minRecoveryPoint && newTLI > minRecoveryPointTLI)
		ereport(PANIC,
				(errmsg("unexpected timeline ID %u in checkpoint record, before reaching minimum recovery point %X/%X on timeline %u",
						newTLI, WAL_POS_FORMAT_ARGS(minRecoveryPoint), minRecoveryPointTLI)));
}

void
CheckRecoveryConsistency(void)
{
	/* Crash recovery is consistent only at the end of WAL. */
	if (minRecoveryPoint == 0)
		return;

	/* Only this process writes it, so it is read without the lock. */
	const WalPosition lastReplayedEndRecPtr = XLogCtl->lastReplayedEndRecPtr;

	if (ControlFile->backupEndPoint != 0 && ControlFile->backupEndPoint <= lastReplayedEndRecPtr)
	{
		elog(DEBUG1, "end of backup reached");

		LWLockAcquire(ControlFileLWLock, LW_EXCLUSIVE);
		if (ControlFile->minRecoveryPoint < lastReplayedEndRecPtr)
			ControlFile->minRecoveryPoint = lastReplayedEndRecPtr;
		ControlFile->backupStartPoint = 0;
		ControlFile->backupEndPoint = 0;
		ControlFile->backupEndRequired = false;
		UpdateControlFile();
		LWLockRelease(ControlFileLWLock);
	}

	if (!reachedConsistency && !ControlFile->backupEndRequired &&
		minRecoveryPoint <= lastReplayedEndRecPtr && ControlFile->backupStartPoint == 0)
	{
		/* References to pages that were never found are now errors. */
		XLogCheckInvalidPages();

		reachedConsistency = true;
		ereport(LOG,
				(errmsg("consistent recovery state reached at %X/%X",
						WAL_POS_FORMAT_ARGS(lastReplayedEndRecPtr))));
	}

	if (standbyState == STANDBY_SNAPSHOT_READY && !LocalHotStandbyActive && reachedConsistency &&
		IsUnderVqmaster)
	{
		SpinLockAcquire(&XLogCtl->info_lck);
		XLogCtl->SharedHotStandbyActive = true;
		SpinLockRelease(&XLogCtl->info_lck);

		LocalHotStandbyActive = true;
		SendVqmasterSignal(VQMSIGNAL_BEGIN_HOT_STANDBY);
	}
}

/* ---- the redo loop ---- */

/* Error-context callback: names the record being replayed. */
static void
RedoErrorContext(void *arg)
{
	WalRecordHeader *record = static_cast<WalRecordHeader *>(arg);
	const RmgrData &rmgr = RmgrTable[record->xl_rmid];

	if (rmgr.rm_desc == nullptr)
		return;

	StringInfoData buf;

	initStringInfo(&buf);
	rmgr.rm_desc(&buf, record->xl_info, XLogRecGetData(record));
	if (buf.content_length > 0)
		errcontext("xlog redo %s", buf.data);
	pfree(buf.data);
}

/*
 * The timeline a record moves replay to: a shutdown checkpoint or an
 * end-of-recovery record names it with the one it leaves.  False for every
 * other record.
 */
static bool
record_timeline_switch(WalRecordHeader *record, TimeLineID *newTLI, TimeLineID *prevTLI)
{
	if (record->xl_rmid != RM_XLOG_ID)
		return false;

	const uint8 info = record->xl_info & ~XLR_INFO_MASK;

	if (info == XLOG_CHECKPOINT_SHUTDOWN && record->xl_len >= sizeof(CheckPoint))
	{
		CheckPoint	checkPoint;

		memcpy(&checkPoint, XLogRecGetData(record), sizeof checkPoint);
		*newTLI = checkPoint.ThisTimeLineID;
		*prevTLI = checkPoint.PrevTimeLineID;
		return true;
	}
	if (info == XLOG_END_OF_RECOVERY && record->xl_len >= sizeof(xl_end_of_recovery))
	{
		xl_end_of_recovery xlrec;

		memcpy(&xlrec, XLogRecGetData(record), sizeof xlrec);
		*newTLI = xlrec.ThisTimeLineID;
		*prevTLI = xlrec.PrevTimeLineID;
		return true;
	}
	return false;
}

bool
RunRedoLoop(WalReaderState *xlogreader, WalRecordHeader *record)
{
	bool		reachedStopPoint = false;

	ereport(LOG, (errmsg("redo starts at %X/%X", WAL_POS_FORMAT_ARGS(ReadRecPtr))));
	InRedo = true;

	while (record != nullptr)
	{
		HandleStartupProcInterrupts();

		/* Read without the lock: a pause asked for is honoured at the next record at worst. */
		if (XLogCtl->recoveryPause)
			recoveryPausesHere();

		bool		includeThis = true;

		if (recoveryStopsHere(record, &includeThis))
		{
			reachedStopPoint = true;
			if (!includeThis)
				break;
		}

		ErrorContextEntry errcallback;

		errcallback.callback = RedoErrorContext;
		errcallback.arg = record;
		errcallback.previous = error_context_stack;
		error_context_stack = &errcallback;

		/* The next id passes every id the WAL carries (the counter is only raised here). */
		if (TransactionIdFollowsOrEquals(record->xl_xid, ShmemVariableCache->nextXid))
		{
			LWLockAcquire(XidCounterLWLock, LW_EXCLUSIVE);
			ShmemVariableCache->nextXid = record->xl_xid;
			TransactionIdAdvance(ShmemVariableCache->nextXid);
			LWLockRelease(XidCounterLWLock);
		}

		/* A timeline switch takes effect before the record's own redo. */
		TimeLineID	newTLI = ThisTimeLineID;
		TimeLineID	prevTLI = ThisTimeLineID;
		bool		switchedTLI = false;

		if (record_timeline_switch(record, &newTLI, &prevTLI) && newTLI != ThisTimeLineID)
		{
			checkTimeLineSwitch(EndRecPtr, newTLI, prevTLI);
			ThisTimeLineID = newTLI;
			switchedTLI = true;
		}

		/* What a data-page flush during this redo raises the minimum recovery point to. */
		SpinLockAcquire(&XLogCtl->info_lck);
		XLogCtl->replayEndRecPtr = EndRecPtr;
		XLogCtl->replayEndTLI = ThisTimeLineID;
		SpinLockRelease(&XLogCtl->info_lck);

		if (standbyState >= STANDBY_INITIALIZED && TransactionIdIsValid(record->xl_xid))
			RecordKnownAssignedTransactionIds(record->xl_xid);

		RmgrTable[record->xl_rmid].rm_redo(EndRecPtr, record);

		error_context_stack = errcallback.previous;

		SpinLockAcquire(&XLogCtl->info_lck);
		XLogCtl->lastReplayedEndRecPtr = EndRecPtr;
		XLogCtl->lastReplayedTLI = ThisTimeLineID;
		SpinLockRelease(&XLogCtl->info_lck);

		LastRec = ReadRecPtr;
		CheckRecoveryConsistency();

		if (switchedTLI)
		{
			/* Segments of the old timeline past the switch are not this history's. */
			RemoveNonParentXlogFiles(EndRecPtr, ThisTimeLineID);
			if (EnableHotStandby && max_wal_senders > 0)
				WalSndWakeup();
		}

		if (reachedStopPoint)
			break;
		record = ReadRecord(xlogreader, 0, LOG, false);
	}

	if (recoveryPauseAtTarget && reachedStopPoint)
	{
		SetRecoveryPause(true);
		recoveryPausesHere();
	}

	InRedo = false;
	return reachedStopPoint;
}
