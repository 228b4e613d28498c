/*
 * xlog_backup.cpp
 *	  Base backups: marking a backup's start and end, the backup label and
 *	  the backup history file, and reading the label back at start-up.
 *
 * A base backup is a file copy of a running cluster taken between
 * do_vq_start_backup and do_vq_stop_backup; the WAL written meanwhile
 * makes the copy consistent.  While any backup is registered in the shared
 * insertion state every first change of a page after a checkpoint carries
 * a full-page image (forcePageWrites), because the copy may hold a page
 * torn by a concurrent write.  The label says where replay of the copy
 * must start: an exclusive backup keeps it in "backup_label" (at most one
 * at a time), a non-exclusive one hands the text to its caller, which puts
 * it into the copy itself (several may run at once).  The end of a
 * backup is a backup-end record followed by a history file in "vq_xlog"
 * that names both ends, and optionally a wait until the archiver has the
 * WAL the backup needs.
 *
 * The backup flags change only under WalInsertLWLock held exclusively, so
 * XLogInsert's image decision, made under the same lock, sees them change
 * atomically.
 */
#include "vortaq.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "access/rmgr.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlog_recovery.h"
#include "access/xlog_shared.h"
#include "access/xloginsert.h"
#include "catalog/vq_control.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/ipc.h"
#include "storage/lwlock.h"
#include "storage/spin.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "vqmaster/checkpointer.h"
#include "vq_datum.h"

/* Longest label a caller may give a backup. */
constexpr int kMaxBackupLabelLength = 1024;

void		(*BackupArchiveWaitSleep)(long microseconds) = vq_usleep;

/* "%08X%08X%08X.%08X.backup": the history file of a backup that started at startpoint. */
static void
BackupHistoryFileName(char *fname, TimeLineID tli, WalPosition startpoint)
{
	WalSegmentNumber segno = XLByteToSeg(startpoint);

	snprintf(fname, MAXFNAMELEN, "%08X%08X%08X.%08X.backup", tli,
			 (uint32) (segno / XLogSegmentsPerXLogId), (uint32) (segno % XLogSegmentsPerXLogId),
			 XLogSegmentOffset(startpoint));
}

/*
 * The checks shared by start and stop: an exclusive backup cannot be
 * driven on a server in recovery, and outside recovery the WAL must carry
 * what replay of the copy needs.
 */
static void
check_backup_allowed(bool exclusive, bool in_recovery)
{
	if (in_recovery && exclusive)
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("recovery is in progress"),
				 errhint("WAL control functions cannot be executed during recovery.")));

	if (!in_recovery && !XLogIsNeeded())
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("WAL level not sufficient for making an online backup"),
				 errhint("wal_level must be set to \"archive\" or \"hot_standby\" at server start.")));
}

/* With WalInsertLWLock held exclusively: images stay forced while any backup is registered. */
static void
update_force_page_writes(WalInsertState *insert)
{
	if (!insert->exclusiveBackup && insert->nonExclusiveBackups == 0)
		insert->forcePageWrites = false;
}

/* Takes one backup off the shared registration (exclusive: the flag; else the count). */
static void
unregister_backup(bool exclusive)
{
	WalInsertState *insert = &XLogCtl->Insert;

	LWLockAcquire(WalInsertLWLock, LW_EXCLUSIVE);
	if (exclusive)
		insert->exclusiveBackup = false;
	else
	{
		Assert(insert->nonExclusiveBackups > 0);
		insert->nonExclusiveBackups--;
	}
	update_force_page_writes(insert);
	LWLockRelease(WalInsertLWLock);
}

/* Undoes the registration of a backup whose start failed (or whose process exits meanwhile). */
static void
vq_start_backup_callback(int code, Datum arg)
{
	(void) code;
	unregister_backup(DatumGetBool(arg));
}

/*
 * Closes a stream that failed (failed true) or whose close fails; true
 * when either happened, with errno telling the first failure.
 */
static bool
close_stream_failed(FILE *fp, bool failed)
{
	int			save_errno = errno;

	if (FreeFile(fp) != 0)
		return true;
	errno = save_errno;
	return failed;
}

/* Where the label text of an exclusive backup goes: "backup_label", synced. */
static void
write_backup_label_file(const StringInfoData &label)
{
	struct stat st;

	if (stat(BACKUP_LABEL_FILE, &st) == 0)
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("a backup is already in progress"),
				 errhint("If you're sure there is no backup in progress, remove file \"%s\" and try again.",
						 BACKUP_LABEL_FILE)));
	else if (errno != ENOENT)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not stat file \"%s\": %m", BACKUP_LABEL_FILE)));

	FILE	   *fp = AllocateFile(BACKUP_LABEL_FILE, "w");

	if (fp == nullptr)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not create file \"%s\": %m", BACKUP_LABEL_FILE)));

	bool		failed = fwrite(label.data, label.content_length, 1, fp) != 1 || fflush(fp) != 0 ||
		vq_fsync(fileno(fp), BACKUP_LABEL_FILE) != 0 || ferror(fp);

	if (close_stream_failed(fp, failed))
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not write file \"%s\": %m", BACKUP_LABEL_FILE)));
}

/*
 * The body of do_vq_start_backup after the backup is registered: a
 * checkpoint whose redo no other backup started from, the label, and
 * "backup_label" for an exclusive backup.
 */
static WalPosition
start_backup_registered(const char *backupidstr, bool fast, bool exclusive, bool in_recovery,
						TimeLineID *starttli_p, char **labelfile)
{
	WalPosition checkpointloc = InvalidWalPosition;
	WalPosition startpoint = InvalidWalPosition;
	TimeLineID	starttli = 0;

	/*
	 * Switching segments first lets the archiver take everything before the
	 * backup, so the WAL the backup needs begins in a fresh segment.
	 */
	if (!in_recovery)
		(void) RequestXLogSwitch();

	for (bool unique = false; !unique;)
	{
		bool		checkpointfpw;

		/*
		 * A checkpoint (a restart point on a standby) guarantees that every
		 * page changed after its redo position gets a full-page image, now
		 * that images are forced.
		 */
		RequestCheckpoint(CHECKPOINT_FORCE | CHECKPOINT_WAIT | (fast ? CHECKPOINT_IMMEDIATE : 0));

		LWLockAcquire(ControlFileLWLock, LW_SHARED);
		checkpointloc = ControlFile->checkPoint;
		startpoint = ControlFile->checkPointCopy.redo;
		starttli = ControlFile->checkPointCopy.ThisTimeLineID;
		checkpointfpw = ControlFile->checkPointCopy.fullPageWrites;
		LWLockRelease(ControlFileLWLock);

		if (in_recovery)
		{
			SpinLockAcquire(&XLogCtl->info_lck);
			WalPosition fpw_off_at = XLogCtl->lastFpwDisableRecPtr;

			SpinLockRelease(&XLogCtl->info_lck);

			if (!checkpointfpw || startpoint <= fpw_off_at)
				ereport(ERROR,
						(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						 errmsg("WAL generated with full_page_writes=off was replayed since last restartpoint"),
						 errhint("This means that the backup being taken on the standby is corrupt and should not be used. Enable full_page_writes and run CHECKPOINT on the master, and then try an online backup again.")));
			/* A standby makes no checkpoint of its own to move on to: its start need not be unique. */
			unique = true;
		}

		/*
		 * The history file is named after the start position, so two
		 * backups must not share one.  The check and the raise are one
		 * step: under a shared lock two starting backups could both find
		 * the old value below their common start and both claim it.
		 */
		LWLockAcquire(WalInsertLWLock, LW_EXCLUSIVE);
		if (XLogCtl->Insert.lastBackupStart < startpoint)
		{
			XLogCtl->Insert.lastBackupStart = startpoint;
			unique = true;
		}
		LWLockRelease(WalInsertLWLock);
	}

	char		xlogfilename[MAXFNAMELEN];
	StringInfoData label;

	XLogFileName(xlogfilename, ThisTimeLineID, XLByteToSeg(startpoint));
	initStringInfo(&label);
	appendStringInfo(&label, "START WAL LOCATION: %X/%X (file %s)\n", WAL_POS_FORMAT_ARGS(startpoint),
					 xlogfilename);
	appendStringInfo(&label, "CHECKPOINT LOCATION: %X/%X\n", WAL_POS_FORMAT_ARGS(checkpointloc));
	appendStringInfo(&label, "BACKUP METHOD: %s\n", exclusive ? "vq_start_backup" : "streamed");
	appendStringInfo(&label, "BACKUP FROM: %s\n", in_recovery ? "standby" : "master");
	appendStringInfo(&label, "START TIME: %s\n", FormatLogTime((int64) time(nullptr)));
	appendStringInfo(&label, "LABEL: %s\n", backupidstr);

	if (exclusive)
	{
		write_backup_label_file(label);
		pfree(label.data);
	}
	else
		*labelfile = label.data;

	if (starttli_p)
		*starttli_p = starttli;
	return startpoint;
}

WalPosition
do_vq_start_backup(const char *backupidstr, bool fast, TimeLineID *starttli_p, char **labelfile)
{
	bool		exclusive = (labelfile == nullptr);
	bool		in_recovery = RecoveryInProgress();

	check_backup_allowed(exclusive, in_recovery);

	if (strlen(backupidstr) > (size_t) kMaxBackupLabelLength)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("backup label too long (max %d bytes)", kMaxBackupLabelLength)));

	WalInsertState *insert = &XLogCtl->Insert;

	LWLockAcquire(WalInsertLWLock, LW_EXCLUSIVE);
	if (exclusive)
	{
		if (insert->exclusiveBackup)
		{
			LWLockRelease(WalInsertLWLock);
			ereport(ERROR,
					(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
					 errmsg("a backup is already in progress"),
					 errhint("Run vq_stop_backup() and try again.")));
		}
		insert->exclusiveBackup = true;
	}
	else
		insert->nonExclusiveBackups++;
	insert->forcePageWrites = true;
	LWLockRelease(WalInsertLWLock);

	/*
	 * From here an error, or the end of the process, must take the backup
	 * off the registration again, or images would stay forced for good.
	 */
	Datum		arg = BoolGetDatum(exclusive);
	WalPosition startpoint = InvalidWalPosition;

	on_shmem_exit(vq_start_backup_callback, arg);
	VQ_TRY();
	{
		startpoint = start_backup_registered(backupidstr, fast, exclusive, in_recovery, starttli_p,
											 labelfile);
	}
	VQ_CATCH();
	{
		cancel_shmem_exit(vq_start_backup_callback, arg);
		vq_start_backup_callback(0, arg);
		vq_re_throw();
	}
	VQ_END_TRY();
	cancel_shmem_exit(vq_start_backup_callback, arg);

	return startpoint;
}

/* Reads and removes "backup_label"; returns its text (palloc'd). */
static char *
take_backup_label_file(void)
{
	struct stat st;

	if (stat(BACKUP_LABEL_FILE, &st) != 0)
	{
		if (errno != ENOENT)
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not stat file \"%s\": %m", BACKUP_LABEL_FILE)));
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("a backup is not in progress")));
	}

	FILE	   *fp = AllocateFile(BACKUP_LABEL_FILE, "r");

	if (fp == nullptr)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not read file \"%s\": %m", BACKUP_LABEL_FILE)));

	Size		len = (Size) st.st_size;
	char	   *text = static_cast<char *>(palloc(len + 1));
	if (close_stream_failed(fp, fread(text, 1, len, fp) != len || ferror(fp)))
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not read file \"%s\": %m", BACKUP_LABEL_FILE)));
	text[len] = '\0';

	if (fd_sys_unlink(BACKUP_LABEL_FILE) != 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not remove file \"%s\": %m", BACKUP_LABEL_FILE)));
	return text;
}

static void
invalid_backup_label(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
			 errmsg("invalid data in file \"%s\"", BACKUP_LABEL_FILE)));
}

/* The history file of a finished backup: both ends, the rest of the label, the stop time. */
static void
write_backup_history_file(WalPosition startpoint, const char *startxlogfilename, WalPosition stoppoint,
						  const char *label_rest)
{
	char		histfilename[MAXFNAMELEN];
	char		histfilepath[MAXVQPATH];
	char		stopxlogfilename[MAXFNAMELEN];

	XLogFileName(stopxlogfilename, ThisTimeLineID, XLByteToPrevSeg(stoppoint));
	BackupHistoryFileName(histfilename, ThisTimeLineID, startpoint);
	snprintf(histfilepath, sizeof(histfilepath), XLOGDIR "/%s", histfilename);

	FILE	   *fp = AllocateFile(histfilepath, "w");

	if (fp == nullptr)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not create file \"%s\": %m", histfilepath)));
	fprintf(fp, "START WAL LOCATION: %X/%X (file %s)\n", WAL_POS_FORMAT_ARGS(startpoint),
			startxlogfilename);
	fprintf(fp, "STOP WAL LOCATION: %X/%X (file %s)\n", WAL_POS_FORMAT_ARGS(stoppoint),
			stopxlogfilename);
	fprintf(fp, "%s", label_rest);
	fprintf(fp, "STOP TIME: %s\n", FormatLogTime((int64) time(nullptr)));

	if (close_stream_failed(fp, fflush(fp) != 0 || ferror(fp)))
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not write file \"%s\": %m", histfilepath)));
}

/*
 * Waits until the archiver has the stop position's segment and the
 * history file: a backup is of no use without them.  Reports once after
 * more than five seconds, and warns at 60, 120, 240 ... seconds.
 */
static void
wait_for_backup_archived(WalPosition startpoint, WalPosition stoppoint)
{
	char		lastxlogfilename[MAXFNAMELEN];
	char		histfilename[MAXFNAMELEN];

	XLogFileName(lastxlogfilename, ThisTimeLineID, XLByteToPrevSeg(stoppoint));
	BackupHistoryFileName(histfilename, ThisTimeLineID, startpoint);

	int			seconds_before_warning = 60;
	int			waits = 0;
	bool		reported_waiting = false;

	while (XLogArchiveIsBusy(lastxlogfilename) || XLogArchiveIsBusy(histfilename))
	{
		InterruptCheck();

		if (!reported_waiting && waits > 5)
		{
			ereport(NOTICE,
					(errmsg("vq_stop_backup cleanup done, waiting for required WAL segments to be archived")));
			reported_waiting = true;
		}

		BackupArchiveWaitSleep(1000000L);

		if (++waits >= seconds_before_warning)
		{
			seconds_before_warning *= 2;
			ereport(WARNING,
					(errmsg("vq_stop_backup still waiting for all required WAL segments to be archived (%d seconds elapsed)",
							waits),
					 errhint("Check that your archive_command is executing properly.  vq_stop_backup can be canceled safely, but the database backup will not be usable without all the WAL segments.")));
		}
	}

	ereport(NOTICE,
			(errmsg("vq_stop_backup complete, all required WAL segments have been archived")));
}

WalPosition
do_vq_stop_backup(char *labelfile, bool waitforarchive, TimeLineID *stoptli_p)
{
	bool		exclusive = (labelfile == nullptr);
	bool		in_recovery = RecoveryInProgress();

	check_backup_allowed(exclusive, in_recovery);

	unregister_backup(exclusive);

	char	   *label = exclusive ? take_backup_label_file() : labelfile;

	/* The start position and its segment, then where the backup was taken. */
	uint32		hi;
	uint32		lo;
	char		startxlogfilename[MAXFNAMELEN];
	char		ch;

	if (sscanf(label, "START WAL LOCATION: %X/%X (file %24s)%c", &hi, &lo, startxlogfilename, &ch) != 4 ||
		ch != '\n')
		invalid_backup_label();

	WalPosition startpoint = ((WalPosition) hi << 32) | lo;
	const char *remaining = strchr(label, '\n') + 1;
	const char *from = strstr(remaining, "BACKUP FROM:");
	char		backupfrom[20];

	if (from == nullptr || sscanf(from, "BACKUP FROM: %19s\n", backupfrom) != 1)
		invalid_backup_label();

	if (strcmp(backupfrom, "standby") == 0 && !in_recovery)
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("the standby was promoted during online backup"),
				 errhint("This means that the backup being taken is corrupt and should not be used. Try taking another online backup.")));

	if (in_recovery)
	{
		/*
		 * A standby writes no WAL: the backup ends where replay had made the
		 * data consistent, the minimum recovery point.  Pages torn by writes
		 * without images would make the copy useless.
		 */
		SpinLockAcquire(&XLogCtl->info_lck);
		WalPosition fpw_off_at = XLogCtl->lastFpwDisableRecPtr;

		SpinLockRelease(&XLogCtl->info_lck);

		if (startpoint <= fpw_off_at)
			ereport(ERROR,
					(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
					 errmsg("WAL generated with full_page_writes=off was replayed during online backup"),
					 errhint("This means that the backup being taken on the standby is corrupt and should not be used. Enable full_page_writes and run CHECKPOINT on the master, and then try an online backup again.")));

		LWLockAcquire(ControlFileLWLock, LW_SHARED);
		WalPosition stoppoint = ControlFile->minRecoveryPoint;
		TimeLineID	stoptli = ControlFile->minRecoveryPointTLI;

		LWLockRelease(ControlFileLWLock);

		if (stoptli_p)
			*stoptli_p = stoptli;
		return stoppoint;
	}

	/* The backup-end record tells replay of the copy that it has reached consistency. */
	WalRecordPiece rdata = {reinterpret_cast<char *>(&startpoint), sizeof(startpoint), 0, false, nullptr};
	WalPosition stoppoint = XLogInsert(RM_XLOG_ID, XLOG_BACKUP_END, &rdata);
	TimeLineID	stoptli = ThisTimeLineID;

	/* The segment holding the end goes to the archiver at once. */
	(void) RequestXLogSwitch();

	write_backup_history_file(startpoint, startxlogfilename, stoppoint, remaining);

	/* Older history files the archiver is done with go; this one gets its archive marker. */
	CleanupBackupHistory();

	if (waitforarchive && XLogArchivingActive())
		wait_for_backup_archived(startpoint, stoppoint);
	else if (waitforarchive)
		ereport(NOTICE,
				(errmsg("WAL archiving is not enabled; you must ensure that all required WAL segments are copied through other means to complete the backup")));

	if (stoptli_p)
		*stoptli_p = stoptli;
	return stoppoint;
}

void
do_vq_abort_backup(void)
{
	unregister_backup(false);
}

bool
read_backup_label(WalPosition *checkPointLoc, bool *backupEndRequiredOut, bool *backupFromStandbyOut)
{
	*backupEndRequiredOut = false;
	*backupFromStandbyOut = false;

	FILE	   *lfp = AllocateFile(BACKUP_LABEL_FILE, "r");

	if (lfp == nullptr)
	{
		if (errno != ENOENT)
			ereport(FATAL,
					(errcode_for_file_access(),
					 errmsg("could not read file \"%s\": %m", BACKUP_LABEL_FILE)));
		return false;
	}

	uint32		hi;
	uint32		lo;
	TimeLineID	tli_from_file;
	char		startxlogfilename[MAXFNAMELEN];
	char		ch;

	if (fscanf(lfp, "START WAL LOCATION: %X/%X (file %08X%16s)%c", &hi, &lo, &tli_from_file,
			   startxlogfilename, &ch) != 5 || ch != '\n')
		ereport(FATAL,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("invalid data in file \"%s\"", BACKUP_LABEL_FILE)));
	RedoStartLSN = ((WalPosition) hi << 32) | lo;

	if (fscanf(lfp, "CHECKPOINT LOCATION: %X/%X%c", &hi, &lo, &ch) != 3 || ch != '\n')
		ereport(FATAL,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("invalid data in file \"%s\"", BACKUP_LABEL_FILE)));
	*checkPointLoc = ((WalPosition) hi << 32) | lo;

	/* Labels written before these lines existed lack them: exclusive, from a primary. */
	char		backuptype[20];
	char		backupfrom[20];

	if (fscanf(lfp, "BACKUP METHOD: %19s\n", backuptype) == 1 && strcmp(backuptype, "streamed") == 0)
		*backupEndRequiredOut = true;
	if (fscanf(lfp, "BACKUP FROM: %19s\n", backupfrom) == 1 && strcmp(backupfrom, "standby") == 0)
		*backupFromStandbyOut = true;

	if (ferror(lfp) || FreeFile(lfp) != 0)
		ereport(FATAL,
				(errcode_for_file_access(),
				 errmsg("could not read file \"%s\": %m", BACKUP_LABEL_FILE)));
	return true;
}

bool
BackupInProgress(void)
{
	struct stat st;

	return stat(BACKUP_LABEL_FILE, &st) == 0;
}

void
CancelBackup(void)
{
	struct stat st;

	if (stat(BACKUP_LABEL_FILE, &st) < 0)
		return;

	/* A label left from an earlier cancel or recovery makes room for this one. */
	(void) fd_sys_unlink(BACKUP_LABEL_OLD);

	int			rc = durable_rename(BACKUP_LABEL_FILE, BACKUP_LABEL_OLD, DEBUG1);

	if (rc == 0)
		ereport(LOG,
				(errmsg("online backup mode canceled"),
				 errdetail("\"%s\" was renamed to \"%s\".", BACKUP_LABEL_FILE, BACKUP_LABEL_OLD)));
	else
		ereport(WARNING,
				(errcode_for_file_access(),
				 errmsg("online backup mode was not canceled"),
				 errdetail("Could not rename \"%s\" to \"%s\": %m.", BACKUP_LABEL_FILE, BACKUP_LABEL_OLD)));
}
