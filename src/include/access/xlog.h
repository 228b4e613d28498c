/*
 * xlog.h
 *	  The write-ahead log: its shared state and buffers, writing and
 *	  flushing, segment files, the control file and the bootstrap of a new
 *	  cluster's log, and each process's view of recovery.
 *
 * Records are appended with XLogInsert (access/xloginsert.h) into a ring of
 * 8192-byte page buffers in shared memory; XLogWrite is the only writer of
 * those pages to the segment files in "vq_xlog", and XLogFlush the entry
 * that makes a position durable (commits, and the buffer manager before it
 * writes a data page).  Lock order: WalInsertLWLock before WalWriteLWLock
 * before ControlFileLWLock; short reads and writes of shared positions are
 * made under the info spinlock only.
 */
#ifndef VQ_ACCESS_XLOG_H
#define VQ_ACCESS_XLOG_H

#include "access/xlogdefs.h"
#include "utils/guc.h"

struct CheckPoint;
struct ControlFileData;

/* ---- settings hooks ---- */

extern bool check_wal_buffers(int *newval, void **extra, GucSource source);
extern void assign_xlog_sync_method(int new_sync_method, void *extra);

/* wal_level values. */
enum WalLevel : int32
{
	WAL_LEVEL_MINIMAL = 0,
	WAL_LEVEL_ARCHIVE = 1,
	WAL_LEVEL_HOT_STANDBY = 2,
};

/* Archiving is active: archive_mode on and wal_level at least archive. */
#define XLogArchivingActive() (XLogArchiveMode && wal_level >= WAL_LEVEL_ARCHIVE)
/* The log carries what a standby or an archive needs (wal_level above minimal). */
#define XLogIsNeeded() (wal_level >= WAL_LEVEL_ARCHIVE)

/* ---- process-local state ---- */

/* Timeline this process inserts on (copied from shared state by InitXLOGAccess). */
extern TimeLineID ThisTimeLineID;
/* End of the last record this process inserted (transaction commit reads it). */
extern WalPosition XactLastRecEnd;

/*
 * Recovery state of the startup process, read by the redo routines.
 * InRecovery: replay is needed or running.  reachedConsistency: replay has
 * passed the minimum recovery point.  standbyState: 0 disabled, 1
 * initialised, 2 pending snapshot, 3 snapshot ready.
 */
extern bool InRecovery;
extern bool ArchiveRecoveryRequested;
extern bool InArchiveRecovery;
extern bool StandbyMode;
extern bool reachedConsistency;
extern int	standbyState;
/* The timeline recovery aims at, and that of the segment file read last. */
extern TimeLineID recoveryTargetTLI;
extern TimeLineID curFileTLI;

/* Sources a segment is read from in recovery (XLogFileRead). */
enum WalReadSource : int32
{
	XLOG_FROM_ANY = 0,
	XLOG_FROM_ARCHIVE = 1,
	XLOG_FROM_VQ_XLOG = 2,
	XLOG_FROM_STREAM = 3,
};

/* ---- shared memory ---- */

extern Size XLOGShmemSize(void);
extern void XLOGShmemInit(void);

/* ---- recovery view ---- */

/* Whether this process may insert WAL now. */
extern bool XLogInsertAllowed(void);
/* Lets the startup process insert before recovery is declared over. */
extern void AllowLocalWalInsert(void);
/* After a shutdown checkpoint: this process inserts no more WAL. */
extern void ForbidLocalWalInsert(void);
/* After an end-of-recovery checkpoint: insertion is allowed once RecoveryInProgress says so. */
extern void ResetLocalWalInsert(void);
/* Copies the shared timeline and refreshes the cached redo position. */
extern void InitXLOGAccess(void);
/* The redo position of the latest checkpoint, refreshed from shared state. */
extern WalPosition GetRedoRecPtr(void);

/* ---- writing and flushing ---- */

/* Makes WAL durable at least up to the position (recovery: raises the minimum recovery point). */
extern void XLogFlush(WalPosition record);
/*
 * Output for the client that WAL must cover first: a sequence value handed
 * out is used outside the database and must never come again after a
 * crash, whatever synchronous_commit says and whether or not its
 * transaction ends.  XLogNoteReplyDependency raises the position that must
 * be flushed before the process's next output leaves for the client;
 * XLogFlushForReply, run by the connection's writer before it sends,
 * flushes up to it (nothing when it is already flushed, as it is after a
 * synchronous commit).
 */
extern void XLogNoteReplyDependency(WalPosition upto);
extern void XLogFlushForReply(void);
/* One round of the WAL writer; true if it wrote something. */
extern bool XLogBackgroundFlush(void);
extern bool XLogNeedsFlush(WalPosition record);
/* Records an asynchronous commit's end and wakes the WAL writer when useful. */
extern void XLogSetAsyncXactLSN(WalPosition record);
extern void SetWalWriterSleeping(bool sleeping);
/* Whether a batch of completed pages waits for the WAL writer (it then writes on without sleeping). */
extern bool XLogBackgroundBatchWaiting(void);
/* The shared flush and write results (refreshing this process's copy). */
extern WalPosition GetFlushRecPtr(void);
extern WalPosition GetXLogWriteRecPtr(void);
/* A recent insert position: the shared write request, costing only the spinlock. */
extern WalPosition GetInsertRecPtr(void);
/* The exact current insert position (under the insert lock, shared). */
extern WalPosition GetXLogInsertRecPtr(void);
/* The fake LSN of unlogged relations: returns the counter and increments it. */
extern uint64 GetFakeLSNForUnloggedRel(void);
/* Flushes a segment file by sync_method; PANIC on failure. */
extern void issue_xlog_fsync(int fd, WalSegmentNumber segno);
/* Open flags of segment files for a sync method. */
extern int	get_sync_bit(int method);
/* Whether the segment is far enough past the last redo position to ask for a checkpoint. */
extern bool CheckpointDistanceReached(WalSegmentNumber new_segno);
/* The flush of recovery: raises the control file's minimum recovery point. */
extern void UpdateMinRecoveryPoint(WalPosition lsn, bool force);

/* ---- segment files ---- */

extern int	XLogFileInit(WalSegmentNumber segno, bool *use_existent, bool use_lock);
extern int	XLogFileOpen(WalSegmentNumber segno);
extern void XLogFileClose(void);
extern void XLogFileCopy(WalSegmentNumber destsegno, TimeLineID srcTLI, WalSegmentNumber srcsegno);
extern bool InstallXLogFileSegment(WalSegmentNumber *segno, const char *tmppath, bool find_free,
								   int *max_advance, bool use_lock);
extern int	XLogFileRead(WalSegmentNumber segno, int emode, TimeLineID tli, int source,
						 bool notfoundOk);
extern int	XLogFileReadAnyTLI(WalSegmentNumber segno, int emode, int source);
/*
 * Refuses (PANIC, naming the file, its size and the remedy) a segment file
 * opened for reading that is shorter than a segment: segments are made
 * whole before use, so a short one was cut, and the WAL it lost may hold
 * committed transactions.
 */
extern void XLogCheckSegmentLength(int fd, const char *path);
extern void RemoveOldXlogFiles(WalSegmentNumber segno, WalPosition endptr);
extern void RemoveXlogFile(const char *segname, WalPosition endptr);
extern void RemoveNonParentXlogFiles(WalPosition switchpoint, TimeLineID newTLI);
extern void PreallocateNextSegment(WalPosition endptr);
extern void RetainSegmentsForStandbys(WalPosition recptr, WalSegmentNumber *logSegNo);
extern void NoteRemovedSegment(const char *segname);
extern void CheckXLogRemoved(WalSegmentNumber segno, TimeLineID tli);
/* The last segment number removed or recycled (0 before any). */
extern WalSegmentNumber XLogGetLastRemovedSegno(void);
extern void ValidateXLOGDirectoryStructure(void);
extern void CleanupBackupHistory(void);
/* A palloc'd 64-byte string with the segment's file name. */
extern char *XLogFileNameP(TimeLineID tli, WalSegmentNumber segno);

/*
 * Segments created, removed and recycled, for the checkpoint statistics
 * (the checkpointer reads and resets them).
 */
struct WalSegmentCounts
{
	int			added;
	int			removed;
	int			recycled;
};
extern WalSegmentCounts CheckpointSegmentCounts;

/*
 * The statistics of the running checkpoint or restart point, reset at its
 * start: phase times, what the buffer writes and the sync did, and the
 * segment counts (copied from CheckpointSegmentCounts at its end).
 */
struct CheckpointStatistics
{
	int64		ckpt_start_t;	/* start of the checkpoint (TimestampTz) */
	int64		ckpt_write_t;	/* start of the buffer writes */
	int64		ckpt_sync_t;	/* start of the sync phase */
	int64		ckpt_sync_end_t;	/* end of the sync phase */
	int64		ckpt_end_t;		/* end of the checkpoint */
	int32		ckpt_bufs_written;
	int32		ckpt_segs_added;
	int32		ckpt_segs_removed;
	int32		ckpt_segs_recycled;
	int32		ckpt_sync_rels; /* files synced */
	uint64		ckpt_longest_sync;	/* microseconds */
	uint64		ckpt_agg_sync_time; /* microseconds */
};
extern CheckpointStatistics CheckpointStats;

/* ---- the control file and bootstrap ---- */

/* The shared copy of the control file (valid once XLOGShmemInit ran). */
extern ControlFileData *ControlFile;

extern void BootStrapXLOG(void);
extern void WriteControlFile(void);
extern void ReadControlFile(void);
extern void UpdateControlFile(void);
extern uint64 GetSystemIdentifier(void);
/* Whether data pages carry checksums (the control file's checksum version is not 0). */
extern bool DataChecksumsEnabled(void);
extern void GetOldestRestartPoint(WalPosition *oldrecptr, TimeLineID *oldtli);

/* Checksum version written by BootStrapXLOG (1 when cluster creation asked for checksums). */
extern uint32 bootstrap_data_checksum_version;

/* ---- XLOG records written by the log itself ---- */

/* Writes a next-OID record (not flushed). */
extern void XLogPutNextOid(Oid nextOid);
/* Writes a segment-switch record and returns its end. */
extern WalPosition RequestXLogSwitch(void);

/* ---- start-up, recovery and checkpoints ---- */

/* The whole start-up: recovery if needed; returns with the cluster in production. */
extern void StartupXLOG(void);
/* Exit callback of the process that ends the server's WAL: the shutdown checkpoint. */
extern void ShutdownXLOG(int code, Datum arg);
/* True while the server is in recovery (start-up replay or standby). */
extern bool RecoveryInProgress(void);
/* Hot standby admits read-only sessions (true once seen true). */
extern bool HotStandbyActive(void);
/* End of the last replayed record, and its timeline when asked. */
extern WalPosition GetXLogReplayRecPtr(TimeLineID *replayTLI);
/* Writes the end-of-recovery record of a fast promotion. */
extern void CreateEndOfRecoveryRecord(void);

/* A checkpoint with CHECKPOINT_* flags (vqmaster/checkpointer.h). */
extern void CreateCheckPoint(int flags);
/* A restart point during recovery; false when none was made. */
extern bool CreateRestartPoint(int flags);
/* The next transaction id and its epoch. */
extern void GetNextXidAndEpoch(TransactionId *xid, uint32 *epoch);
/* Time of the last segment switch (seconds since 1970). */
extern int64 GetLastSegSwitchTime(void);

/* Replay pause, replayed transaction times and the receipt of WAL (recovery settings). */
extern bool RecoveryIsPaused(void);
extern void SetRecoveryPause(bool recoveryPause);
extern int64 GetLatestXTime(void);
extern int64 GetCurrentChunkReplayStartTime(void);
extern void GetXLogReceiptTime(int64 *rtime, bool *fromStream);
/* A promotion signal file exists; removes both signal files. */
extern bool CheckPromoteSignal(void);
extern void RemovePromoteSignalFiles(void);
/* Wakes the startup process waiting for WAL. */
extern void WakeupRecovery(void);

/* ---- base backups ---- */

/*
 * Starts a base backup (exclusive when labelfile is null: "backup_label"
 * is written) and returns its start position; *labelfile gets the label
 * text of a non-exclusive one.
 */
extern WalPosition do_vq_start_backup(const char *backupidstr, bool fast, TimeLineID *starttli_p,
									  char **labelfile);
/* Ends one; labelfile null for the exclusive backup. */
extern WalPosition do_vq_stop_backup(char *labelfile, bool waitforarchive, TimeLineID *stoptli_p);
/* A process that started a non-exclusive backup exits with it running. */
extern void do_vq_abort_backup(void);
/* "backup_label" exists. */
extern bool BackupInProgress(void);
/* Renames "backup_label" to "backup_label.old" (fast shutdown). */
extern void CancelBackup(void);

/* wal_level hot_standby: standbys are told about AccessExclusiveLocks. */
#define WAL_LEVEL_HOT_STANDBY 2
#define XLogStandbyInfoActive() (wal_level >= WAL_LEVEL_HOT_STANDBY)

#endif /* VQ_ACCESS_XLOG_H */
