/*
 * xlog_redo.cpp
 *	  Replay of the WAL's own records, the restoring of full-page images,
 *	  and the XLOG records written for restore points, full-page-writes
 *	  changes and parameter changes.
 *
 * Checkpoint records carry the counters (next transaction id, next OID,
 * multixact state, the oldest frozen id) as they were when the checkpoint
 * was taken; a shutdown checkpoint sets them exactly, an online one only
 * moves them forward (its values were read while the server ran on), except
 * the next OID, which a checkpoint always sets.
 */
#include "vortaq.h"

#include <cstring>

#include "access/multixact.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xlog.h"
#include "access/xlog_redo.h"
#include "access/xlog_shared.h"
#include "access/xloginsert.h"
#include "access/xlogutils.h"
#include "catalog/vq_control.h"
#include "miscadmin.h"
#include "port/vq_strings.h"
#include "storage/bufpage.h"
#include "storage/lwlock.h"
#include "storage/procarray.h"
#include "storage/spin.h"
#include "storage/standby.h"
#include "utils/guc.h"
#include "utils/init_pending_services.h"
#include "utils/timestamp.h"

bool		lastFullPageWrites = false;
WalPosition ReadRecPtr = 0;

/* ---- the shared WAL state ---- */

/* The checkpoint's epoch and next id, as replay last set them. */
static void
set_shared_checkpoint_xid(uint32 epoch, TransactionId xid)
{
	SpinLockAcquire(&XLogCtl->info_lck);
	XLogCtl->ckptXidEpoch = epoch;
	XLogCtl->ckptXid = xid;
	SpinLockRelease(&XLogCtl->info_lck);
}

/* Insertion's full-page-writes flag, changed under the insert lock. */
static void
set_insert_full_page_writes(bool on)
{
	LWLockAcquire(WalInsertLWLock, LW_EXCLUSIVE);
	XLogCtl->Insert.fullPageWrites = on;
	LWLockRelease(WalInsertLWLock);
}

/* ---- restoring page images ---- */

/*
 * Reads the block of the image in zero-and-lock mode (the page is not read
 * from disk), copies the image in with zeros for its hole, stamps the
 * record's end as the page LSN and marks the buffer dirty.
 */
static Buffer
RestorePageImage(WalPosition lsn, const WalBackupBlock *bkpb, const char *blk, bool get_cleanup_lock,
				 bool keep_buffer)
{
	Buffer		buffer = XLogReadBufferExtended(bkpb->node, bkpb->fork, bkpb->block,
												get_cleanup_lock ? RBM_ZERO_AND_CLEANUP_LOCK
												: RBM_ZERO_AND_LOCK);
	Page		page = BufferGetPage(buffer);

	if (bkpb->hole_length == 0)
		memcpy(page, blk, BLCKSZ);
	else
	{
		memcpy(page, blk, bkpb->hole_offset);
		memset(page + bkpb->hole_offset, 0, bkpb->hole_length);
		memcpy(page + bkpb->hole_offset + bkpb->hole_length, blk + bkpb->hole_offset,
			   BLCKSZ - (bkpb->hole_offset + bkpb->hole_length));
	}

	/* The checksum is set when the page is written. */
	PageSetLSN(page, lsn);
	MarkBufferDirty(buffer);
	if (!keep_buffer)
		UnlockReleaseBuffer(buffer);
	return buffer;
}

Buffer
RestoreBackupBlock(WalPosition lsn, WalRecordHeader *record, int block_index, bool get_cleanup_lock,
				   bool keep_buffer)
{
	const char *blk = XLogRecGetData(record) + record->xl_len;

	for (int i = 0; i < XLR_MAX_BKP_BLOCKS; i++)
	{
		if (!(record->xl_info & XLR_BKP_BLOCK(i)))
			continue;

		WalBackupBlock bkpb;

		memcpy(&bkpb, blk, sizeof bkpb);
		blk += sizeof(WalBackupBlock);
		if (i == block_index)
			return RestorePageImage(lsn, &bkpb, blk, get_cleanup_lock, keep_buffer);
		blk += BLCKSZ - bkpb.hole_length;
	}
	elog(ERROR, "failed to restore block_index %d", block_index);
	return InvalidBuffer;
}

/* ---- replay ---- */

static void
set_next_oid(Oid nextOid)
{
	LWLockAcquire(OidCounterLWLock, LW_EXCLUSIVE);
	ShmemVariableCache->nextOid = nextOid;
	ShmemVariableCache->oidCount = 0;
	LWLockRelease(OidCounterLWLock);
}

/* The checkpoint's epoch and next id go to the control file's copy and the shared copy. */
static void
remember_checkpoint_xid(const CheckPoint &checkPoint)
{
	ControlFile->checkPointCopy.nextXidEpoch = checkPoint.nextXidEpoch;
	ControlFile->checkPointCopy.nextXid = checkPoint.nextXid;
	set_shared_checkpoint_xid(checkPoint.nextXidEpoch, checkPoint.nextXid);
}

static void
check_checkpoint_timeline(TimeLineID tli)
{
	/* The redo loop switches timelines before it hands the record over. */
	if (tli != ThisTimeLineID)
		ereport(PANIC,
				(errmsg("unexpected timeline ID %u (should be %u) in checkpoint record",
						tli, ThisTimeLineID)));
}

/*
 * A shutdown checkpoint means no transaction was running apart from the
 * prepared ones: a standby can take that as its first snapshot.
 */
static void
apply_shutdown_snapshot(const CheckPoint &checkPoint)
{
	TransactionId *xids;
	int			nxids;
	TransactionId oldestActiveXID = PrescanPreparedTransactions(&xids, &nxids);
	TransactionId latestCompletedXid = checkPoint.nextXid;
	RunningTransactionsData running;

	TransactionIdRetreat(latestCompletedXid);

	running.xcnt = nxids;
	running.subxcnt = 0;
	running.subxid_overflow = false;
	running.nextXid = checkPoint.nextXid;
	running.oldestRunningXid = oldestActiveXID;
	running.latestCompletedXid = latestCompletedXid;
	running.xids = xids;
	ProcArrayApplyRecoveryInfo(&running);
	StandbyRecoverPreparedTransactions(true);
}

static void
redo_shutdown_checkpoint(const CheckPoint &checkPoint)
{
	LWLockAcquire(XidCounterLWLock, LW_EXCLUSIVE);
	ShmemVariableCache->nextXid = checkPoint.nextXid;
	LWLockRelease(XidCounterLWLock);
	set_next_oid(checkPoint.nextOid);
	MultiXactSetNextMXact(checkPoint.nextMulti, checkPoint.nextMultiOffset);
	SetTransactionIdLimit(checkPoint.oldestXid, checkPoint.oldestXidDB);
	SetMultiXactIdLimit(checkPoint.oldestMulti, checkPoint.oldestMultiDB);
	MultiXactSetSafeTruncate(checkPoint.oldestMulti);

	/*
	 * A base backup that was being restored ended with a shutdown before its
	 * end was reached: what was restored is not consistent.
	 */
	if (ArchiveRecoveryRequested && ControlFile->backupStartPoint != 0 &&
		ControlFile->backupEndPoint == 0)
		ereport(PANIC, (errmsg("online backup was canceled, recovery cannot continue")));

	if (standbyState >= STANDBY_INITIALIZED)
		apply_shutdown_snapshot(checkPoint);

	remember_checkpoint_xid(checkPoint);
	check_checkpoint_timeline(checkPoint.ThisTimeLineID);
	RecoveryRestartPoint(&checkPoint);
}

static void
redo_online_checkpoint(const CheckPoint &checkPoint)
{
	LWLockAcquire(XidCounterLWLock, LW_EXCLUSIVE);
	if (TransactionIdPrecedes(ShmemVariableCache->nextXid, checkPoint.nextXid))
		ShmemVariableCache->nextXid = checkPoint.nextXid;
	LWLockRelease(XidCounterLWLock);
	set_next_oid(checkPoint.nextOid);
	MultiXactAdvanceNextMXact(checkPoint.nextMulti, checkPoint.nextMultiOffset);
	if (TransactionIdPrecedes(ShmemVariableCache->oldestXid, checkPoint.oldestXid))
		SetTransactionIdLimit(checkPoint.oldestXid, checkPoint.oldestXidDB);
	MultiXactAdvanceOldest(checkPoint.oldestMulti, checkPoint.oldestMultiDB);
	MultiXactSetSafeTruncate(checkPoint.oldestMulti);

	remember_checkpoint_xid(checkPoint);
	check_checkpoint_timeline(checkPoint.ThisTimeLineID);
	RecoveryRestartPoint(&checkPoint);
}

/* Raises the control file's minimum recovery point to lsn (caller holds ControlFileLWLock). */
static void
raise_min_recovery_point(WalPosition lsn)
{
	if (ControlFile->minRecoveryPoint < lsn)
	{
		ControlFile->minRecoveryPoint = lsn;
		ControlFile->minRecoveryPointTLI = ThisTimeLineID;
	}
}

void
xlog_redo(WalPosition lsn, WalRecordHeader *record)
{
	const uint8 info = record->xl_info & ~XLR_INFO_MASK;
	char	   *data = XLogRecGetData(record);

	switch (info)
	{
		case XLOG_NEXTOID:
			{
				Oid			nextOid;

				/* Exactly the body, not the larger of it and the counter. */
				memcpy(&nextOid, data, sizeof nextOid);
				set_next_oid(nextOid);
				break;
			}
		case XLOG_CHECKPOINT_SHUTDOWN:
		case XLOG_CHECKPOINT_ONLINE:
			{
				CheckPoint	checkPoint;

				memcpy(&checkPoint, data, sizeof checkPoint);
				if (info == XLOG_CHECKPOINT_SHUTDOWN)
					redo_shutdown_checkpoint(checkPoint);
				else
					redo_online_checkpoint(checkPoint);
				break;
			}
		case XLOG_END_OF_RECOVERY:
			{
				xl_end_of_recovery xlrec;

				memcpy(&xlrec, data, sizeof xlrec);
				check_checkpoint_timeline(xlrec.ThisTimeLineID);
				break;
			}
		case XLOG_NOOP:
		case XLOG_SWITCH:
		case XLOG_RESTORE_POINT:
			/* Restore points matter only to the recovery target. */
			break;
		case XLOG_FPI:
			{
				WalBackupBlock bkpb;

				memcpy(&bkpb, data, sizeof bkpb);
				(void) RestorePageImage(lsn, &bkpb, data + sizeof(WalBackupBlock), false, false);
				break;
			}
		case XLOG_BACKUP_END:
			{
				WalPosition startpoint;

				memcpy(&startpoint, data, sizeof startpoint);

				/* The end of another backup than the one being restored changes nothing. */
				if (ControlFile->backupStartPoint == startpoint)
				{
					elog(DEBUG1, "end of backup reached");
					LWLockAcquire(ControlFileLWLock, LW_EXCLUSIVE);
					raise_min_recovery_point(lsn);
					ControlFile->backupStartPoint = 0;
					ControlFile->backupEndRequired = false;
					UpdateControlFile();
					LWLockRelease(ControlFileLWLock);
				}
				break;
			}
		case XLOG_PARAMETER_CHANGE:
			{
				xl_parameter_change xlrec;

				memcpy(&xlrec, data, sizeof xlrec);
				LWLockAcquire(ControlFileLWLock, LW_EXCLUSIVE);
				ControlFile->MaxConnections = xlrec.MaxConnections;
				ControlFile->max_prepared_xacts = xlrec.max_prepared_xacts;
				ControlFile->max_locks_per_xact = xlrec.max_locks_per_xact;
				ControlFile->wal_level = xlrec.wal_level;

				/*
				 * Hot standby cannot start before the change: the settings
				 * in force before it may not suit this server.
				 */
				if (ControlFile->minRecoveryPoint != 0)
					raise_min_recovery_point(lsn);
				UpdateControlFile();
				LWLockRelease(ControlFileLWLock);
				CheckRequiredParameterValues();
				break;
			}
		case XLOG_FPW_CHANGE:
			{
				bool		fpw;

				memcpy(&fpw, data, sizeof fpw);

				/* Base backups taken before this point cannot rely on page images. */
				if (!fpw)
				{
					SpinLockAcquire(&XLogCtl->info_lck);
					if (XLogCtl->lastFpwDisableRecPtr < ReadRecPtr)
						XLogCtl->lastFpwDisableRecPtr = ReadRecPtr;
					SpinLockRelease(&XLogCtl->info_lck);
				}
				lastFullPageWrites = fpw;
				break;
			}
		default:
			RedoUnknownOpCode("xlog_redo", info);
	}
}

/* ---- XLOG records written outside checkpoints ---- */

WalPosition
XLogRestorePoint(const char *rpName)
{
	xl_restore_point xlrec;

	memset(&xlrec, 0, sizeof xlrec);
	xlrec.rp_time = GetCurrentTimestamp();
	strlcpy(xlrec.rp_name, rpName, kRestorePointNameSize);

	WalRecordPiece rdata = {reinterpret_cast<char *>(&xlrec), sizeof xlrec, InvalidBuffer, false, nullptr};
	WalPosition recptr = XLogInsert(RM_XLOG_ID, XLOG_RESTORE_POINT, &rdata);

	ereport(LOG,
			(errmsg("restore point \"%s\" created at %X/%X", xlrec.rp_name,
					WAL_POS_FORMAT_ARGS(recptr))));
	return recptr;
}

void
UpdateFullPageWrites(void)
{
	if (XLogCtl->Insert.fullPageWrites == fullPageWrites)
		return;

	START_CRIT_SECTION();

	/*
	 * Turning on: images are taken from now on, before the record says so;
	 * turning off: only after the record, so that every record before it
	 * still carries its images.
	 */
	if (fullPageWrites)
		set_insert_full_page_writes(true);
	if (wal_level >= WAL_LEVEL_HOT_STANDBY && !RecoveryInProgress())
	{
		bool		fpw = fullPageWrites;
		WalRecordPiece rdata = {reinterpret_cast<char *>(&fpw), sizeof fpw, InvalidBuffer, false, nullptr};

		XLogInsert(RM_XLOG_ID, XLOG_FPW_CHANGE, &rdata);
	}
	if (!fullPageWrites)
		set_insert_full_page_writes(false);
	END_CRIT_SECTION();
}

void
LogServerParameters(void)
{
	if (wal_level == ControlFile->wal_level && MaxConnections == ControlFile->MaxConnections &&
		max_prepared_xacts == ControlFile->max_prepared_xacts &&
		max_locks_per_xact == ControlFile->max_locks_per_xact)
		return;

	/* A standby needs the values to check its own against them. */
	if (wal_level != ControlFile->wal_level || XLogIsNeeded())
	{
		xl_parameter_change xlrec;

		xlrec.MaxConnections = MaxConnections;
		xlrec.max_prepared_xacts = max_prepared_xacts;
		xlrec.max_locks_per_xact = max_locks_per_xact;
		xlrec.wal_level = wal_level;

		WalRecordPiece rdata = {reinterpret_cast<char *>(&xlrec), sizeof xlrec, InvalidBuffer, false, nullptr};

		XLogFlush(XLogInsert(RM_XLOG_ID, XLOG_PARAMETER_CHANGE, &rdata));
	}
	ControlFile->MaxConnections = MaxConnections;
	ControlFile->max_prepared_xacts = max_prepared_xacts;
	ControlFile->max_locks_per_xact = max_locks_per_xact;
	ControlFile->wal_level = wal_level;
	UpdateControlFile();
}

