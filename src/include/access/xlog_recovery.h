/*
 * xlog_recovery.h
 *	  What the start-up and recovery code shares among its files: the
 *	  recovery settings read from "recovery.conf", the stop point, the
 *	  reading state of the startup process (the segment open for reading and
 *	  its source), the record-reading wrapper and the redo loop, the standby
 *	  source loop, the backup label and the checkpoint internals.
 *
 * Internal to src/backend/access/transam (xlog.cpp, xlog_startup.cpp,
 * xlog_recovery.cpp, xlog_recovery_settings.cpp, xlog_backup.cpp,
 * xlog_checkpoint.cpp, xlog_lookahead.cpp) and their tests; everything else
 * uses access/xlog.h.
 *
 * Only the startup process (or a stand-alone server during its start-up)
 * writes the process-local state below; what other processes need is
 * published in WalSharedState (access/xlog_shared.h).
 */
#ifndef VQ_ACCESS_XLOG_RECOVERY_H
#define VQ_ACCESS_XLOG_RECOVERY_H

#include "access/xlog.h"
#include "access/xlogreader.h"
#include "access/xlogrecord.h"
#include "nodes/vq_list.h"
#include "utils/timestamp.h"

struct CheckPoint;

/* ---- recovery settings ("recovery.conf") ---- */

/* The file that asks for archive recovery, and what it is renamed to at its end. */
#define RECOVERY_COMMAND_FILE "recovery.conf"
#define RECOVERY_COMMAND_DONE "recovery.done"
/* Promotion signal files written by the server control program. */
#define PROMOTE_SIGNAL_FILE "promote"
#define FALLBACK_PROMOTE_SIGNAL_FILE "fallback_promote"

enum RecoveryTargetKind : int32
{
	RECOVERY_TARGET_UNSET = 0,
	RECOVERY_TARGET_XID = 1,
	RECOVERY_TARGET_TIME = 2,
	RECOVERY_TARGET_NAME = 3,
};

/* Longest recovery_target_name, and the size of a restore point's name field. */
constexpr int kRecoveryTargetNameMax = 63;

/* recoveryRestoreCommand is access/xlogarchive.h's. */
extern char *recoveryEndCommand;
extern char *archiveCleanupCommand;
extern bool recoveryPauseAtTarget;
extern RecoveryTargetKind recoveryTarget;
extern TransactionId recoveryTargetXid;
extern TimestampTz recoveryTargetTime;
extern char recoveryTargetName[kRecoveryTargetNameMax + 1];
extern bool recoveryTargetInclusive;
extern bool recoveryTargetIsLatest;
/* standby_mode of the settings (StandbyMode, access/xlog.h, is what is in force now). */
extern bool StandbyModeRequested;
extern char *PrimaryConnInfo;
extern char *TriggerFile;

/* Where replay stopped (set by recoveryStopsHere). */
extern TransactionId recoveryStopXid;
extern TimestampTz recoveryStopTime;
extern char recoveryStopName[kRecoveryTargetNameMax + 1];
extern bool recoveryStopAfter;

/* Parses "recovery.conf"; sets ArchiveRecoveryRequested when it exists and is valid. */
extern void readRecoveryCommandFile(void);
/* Whether replay stops at this record; *includeThis: whether it is applied first. */
extern bool recoveryStopsHere(WalRecordHeader *record, bool *includeThis);
/* Waits while replay is paused (only with hot standby active). */
extern void recoveryPausesHere(void);
extern void SetLastReplayedXactTime(TimestampTz xtime);
extern void SetChunkReplayStartTime(TimestampTz xtime);
/* The standby source loop behind the page-read callback; false: no WAL there (now). */
extern bool WaitForWALToBecomeAvailable(WalPosition RecPtr, bool randAccess, bool fetching_ckpt,
										WalPosition tliRecPtr);
extern bool rescanLatestTimeLine(void);
/* Whether a promotion was asked for (signal or trigger file); stays true once seen. */
extern bool CheckForStandbyTrigger(void);
/* Set by CheckForStandbyTrigger: the promotion asked for is a fast one. */
extern bool fast_promote;

/* ---- timelines and positions of the startup process ---- */

/* The history of the recovery target timeline (TimeLineHistoryEntry list, newest first). */
extern List *expectedTLEs;
/* The checkpoint's redo position, or the backup label's start (where streaming may begin). */
extern WalPosition RedoStartLSN;
/* End of the record read last (ReadRecPtr, its start, is access/xlog_redo.h's), and the last applied. */
extern WalPosition EndRecPtr;
extern WalPosition LastRec;
/* This process's copy of the control file's minimum recovery point (xlog.cpp). */
extern WalPosition minRecoveryPoint;
extern TimeLineID minRecoveryPointTLI;
/* The redo loop is running. */
extern bool InRedo;
/*
 * Crash recovery keeps no minimum recovery point, and a flush during it
 * stops the flushes of this process from raising one; archive recovery,
 * entered later, has one again: this turns the raising back on.
 */
extern void ResumeMinRecoveryPointUpdates(void);

/* ---- reading segments in recovery ---- */

/*
 * The segment open for reading: descriptor (-1 none), number, offset and
 * valid length of the page last read, and where it came from (a
 * WalReadSource; 0 none).  XLogFileRead (xlog.cpp) opens it.
 */
extern int	readFile;
extern WalSegmentNumber readSegNo;
extern uint32 readOff;
extern uint32 readLen;
extern int	readSource;
/* Closes the segment open for reading, if any (its source is kept for ReadErrorLevel). */
extern void close_read_file(void);
/* The source being tried by the standby loop, and whether its last attempt failed. */
extern int	currentSource;
extern bool lastSourceFailed;
/* Where and when the WAL being replayed arrived (hot-standby conflict delays). */
extern int	XLogReceiptSource;
extern TimestampTz XLogReceiptTime;
/* How far streamed WAL has been received, and on which timeline. */
extern WalPosition receivedUpto;
extern TimeLineID receiveTLI;

/* The reader's private data during start-up. */
struct WalPageReadContext
{
	int32		emode;			/* report level for failures */
	bool		fetching_ckpt;	/* the record sought is the starting checkpoint */
	bool		randAccess;		/* reading at a given position, not the next record */
};

/* Checkpoint kinds of ReadCheckpointRecord. */
enum CheckpointRecordKind : int32
{
	CHECKPOINT_FROM_BACKUP_LABEL = 0,
	CHECKPOINT_PRIMARY = 1,
	CHECKPOINT_SECONDARY = 2,
};

/* The page-read callback of start-up. */
extern int	XLogPageRead(WalReaderState *xlogreader, WalPosition targetPagePtr, int reqLen,
						 WalPosition targetRecPtr, char *readBuf, TimeLineID *readTLI);
/* The next record (RecPtr 0) or the one at RecPtr; none at the end of available WAL. */
extern WalRecordHeader *ReadRecord(WalReaderState *xlogreader, WalPosition RecPtr, int emode,
								   bool fetching_ckpt);
extern WalRecordHeader *ReadCheckpointRecord(WalReaderState *xlogreader, WalPosition RecPtr,
											 CheckpointRecordKind whichChkpt, bool report);
extern void CheckRecoveryConsistency(void);
extern void checkTimeLineSwitch(WalPosition lsn, TimeLineID newTLI, TimeLineID prevTLI);
extern int	ReadErrorLevel(int emode, WalPosition RecPtr);

/*
 * At the end of crash recovery, whose log ended at endOfLog: PANIC "WAL
 * contains valid records after the damaged record at %X/%X" when a whole,
 * valid record lies beyond the record that failed there (xlog_lookahead.cpp).
 */
extern void xlog_panic_if_valid_records_follow(WalPosition endOfLog);

/*
 * The redo loop: replays record and every record after it until the end
 * of available WAL or a recovery target; returns whether a target stopped
 * it.  StartupXLOG calls it with the first record to replay.
 */
extern bool RunRedoLoop(WalReaderState *xlogreader, WalRecordHeader *record);

/* ---- start-up ---- */

/* Whether a base backup's label was used, and what it said. */
extern bool backupEndRequired;
extern bool backupFromStandby;

/* This process's view of hot standby (the startup process sets it when it opens hot standby). */
extern bool LocalHotStandbyActive;

extern void exitArchiveRecovery(TimeLineID endTLI, WalSegmentNumber endLogSegNo);
/* Text "%Y-%m-%d %H:%M:%S %Z" of a time (seconds since 1970) in the log time zone. */
extern const char *FormatLogTime(int64 tnow);

/* ---- base backups ---- */

#define BACKUP_LABEL_FILE "backup_label"
#define BACKUP_LABEL_OLD "backup_label.old"

/*
 * Reads "backup_label": false when there is none; else the checkpoint
 * position (and RedoStartLSN) with the two flags.
 */
extern bool read_backup_label(WalPosition *checkPointLoc, bool *backupEndRequiredOut,
							  bool *backupFromStandbyOut);

/*
 * The one-second sleep of do_vq_stop_backup while it waits for the
 * archiver (vq_usleep; tests put their own clock here).
 */
extern void (*BackupArchiveWaitSleep)(long microseconds);

/* ---- checkpoints ---- */

/* Flushes the commit log, maps, buffers and the rest for a checkpoint at redo. */
extern void FlushStateForCheckpoint(WalPosition checkPointRedo, int flags);
extern void LogCheckpointStart(int flags, bool restartpoint);
extern void LogCheckpointEnd(bool restartpoint);

/*
 * Test seam: when set, a checkpoint calls it right after it has fixed its
 * redo position and released the insert lock (inside its critical section).
 */
extern void (*checkpoint_redo_fixed_hook) (void);

#endif							/* VQ_ACCESS_XLOG_RECOVERY_H */
