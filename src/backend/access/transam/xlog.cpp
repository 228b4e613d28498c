/*
 * xlog.cpp
 *	  The write-ahead log: its shared state and page buffers, the writer
 *	  that moves buffered pages into segment files, the flush that makes a
 *	  position durable, the segment files themselves, the control file, and
 *	  the bootstrap of a new cluster's log.
 *
 * Records are copied into the ring of page buffers by XLogInsert
 * (xloginsert.cpp).  XLogWrite, run only under WalWriteLWLock, is the one
 * place that writes WAL to disk; XLogFlush asks for it and lets concurrent
 * committers share a single write and flush (a waiter whose position was
 * covered by the holder's flush returns without taking the lock).  The
 * control file's shared copy is the authority after start-up; the file
 * follows it after every change.
 */
#include "vortaq.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "access/clog.h"
#include "access/multixact.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/timeline.h"
#include "access/xlog_recovery.h"
#include "access/xlog_shared.h"
#include "access/xlogrecord.h"
#include "bootstrap/bootstrap.h"
#include "catalog/catversion.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_control.h"
#include "common/vq_crc.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "port/vq_snprintf.h"
#include "replication/walsender.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/ipc.h"
#include "storage/lwlock.h"
#include "storage/md.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "utils/elog.h"
#include "utils/init_pending_services.h"
#include "utils/palloc.h"
#include "utils/ps_status.h"
#include "vq_datum.h"
#include "vqmaster/checkpointer.h"

/* The largest chunk of an out-of-line value (checked against the control file). */
#define TOAST_MAX_CHUNK_SIZE 1996

TimeLineID	ThisTimeLineID = 0;
WalPosition XactLastRecEnd = 0;
uint32		bootstrap_data_checksum_version = 0;
ControlFileData *ControlFile = nullptr;
WalSegmentCounts CheckpointSegmentCounts;

WalSharedState *XLogCtl = nullptr;
WalWritePositions LogwrtResult = {0, 0};
WalPosition RedoRecPtr = 0;

/* Insert-allowed tri-state: -1 ask RecoveryInProgress, 0 no, 1 yes. */
int			LocalXLogInsertAllowed = -1;

/* The segment file this process has open for writing. */
static int	openLogFile = -1;
static WalSegmentNumber openLogSegNo = 0;

/*
 * The flush of recovery: whether to raise the minimum recovery point
 * (minRecoveryPoint, xlog_recovery_state.cpp, is this process's copy).
 */
static bool updateMinRecoveryPoint = true;

/* The segment XLogFileRead opened last came from the archive. */
static bool restoredFromArchive = false;

/* ---------------------------------------------------------------- */
/* Settings hooks and sizes                                          */
/* ---------------------------------------------------------------- */

/* The automatic wal_buffers: 1/32 of shared_buffers, 8 to 2048 pages. */
static int
XLOGChooseNumBuffers(void)
{
	return std::clamp(NBuffers / 32, 8, 2048);
}

/*
 * -1 asks for a size derived from shared_buffers.  While the current value
 * is still -1 the request stays -1: shared memory sizing fixes it later
 * with source override, once shared_buffers is final.  Fewer than 4
 * buffers cannot work and are raised to 4.
 */
bool
check_wal_buffers(int *newval, void **extra, GucSource source)
{
	if (*newval == -1)
	{
		if (XLOGbuffers == -1)
			return true;
		*newval = XLOGChooseNumBuffers();
	}
	if (*newval < 4)
		*newval = 4;
	return true;
}

/*
 * The number of buffer pages.  A child of the supervisor attaches without
 * sizing, so it derives the automatic value the same way the creator did.
 */
static int
wal_buffer_count(void)
{
	return XLOGbuffers == -1 ? XLOGChooseNumBuffers() : XLOGbuffers;
}

static Size
XLogCtlShmemSize(void)
{
	int			nbuffers = wal_buffer_count();
	Size		size = sizeof(WalSharedState);

	size = add_size(size, mul_size(sizeof(WalPosition), nbuffers));
	size = add_size(size, XLOG_BLCKSZ);	/* alignment slack for the pages */
	size = add_size(size, mul_size(XLOG_BLCKSZ, nbuffers));
	return size;
}

Size
XLOGShmemSize(void)
{
	if (XLOGbuffers == -1)
	{
		char		buf[32];

		vq_snprintf(buf, sizeof(buf), "%d", XLOGChooseNumBuffers());
		SetConfigOption("wal_buffers", buf, VQC_VQMASTER, VQC_S_OVERRIDE);
	}
	return add_size(XLogCtlShmemSize(), sizeof(ControlFileData));
}

void
XLOGShmemInit(void)
{
	bool		foundCFile;
	bool		foundXLog;

	ControlFile = static_cast<ControlFileData *>(
		ShmemInitStruct("Control File", sizeof(ControlFileData), &foundCFile));
	XLogCtl = static_cast<WalSharedState *>(ShmemInitStruct("XLOG Ctl", XLogCtlShmemSize(), &foundXLog));

	if (foundCFile || foundXLog)
	{
		Assert(foundCFile && foundXLog);
		return;
	}

	int			nbuffers = wal_buffer_count();

	memset(static_cast<void *>(XLogCtl), 0, sizeof(WalSharedState));
	memset(static_cast<void *>(ControlFile), 0, sizeof(ControlFileData));

	char	   *allocptr = reinterpret_cast<char *>(XLogCtl) + sizeof(WalSharedState);

	XLogCtl->xlblocks = reinterpret_cast<WalPosition *>(allocptr);
	memset(XLogCtl->xlblocks, 0, sizeof(WalPosition) * nbuffers);
	allocptr += sizeof(WalPosition) * nbuffers;
	allocptr = reinterpret_cast<char *>(TYPEALIGN(XLOG_BLCKSZ, allocptr));
	XLogCtl->pages = allocptr;
	memset(XLogCtl->pages, 0, (Size) XLOG_BLCKSZ * nbuffers);

	XLogCtl->XLogCacheBlck = nbuffers - 1;
	XLogCtl->Insert.currpage = XLogCtl->pages;
	XLogCtl->Insert.currpos = XLogCtl->pages;
	XLogCtl->SharedRecoveryInProgress = true;
	XLogCtl->SharedHotStandbyActive = false;
	XLogCtl->WalWriterSleeping = false;
	SpinLockInit(&XLogCtl->info_lck);
	SpinLockInit(&XLogCtl->ulsn_lck);
	InitSharedLatch(&XLogCtl->recoveryWakeupLatch);

	if (!IsBootstrapProcessingMode())
		ReadControlFile();
}

/* ---------------------------------------------------------------- */
/* Each process's view of recovery                                   */
/* ---------------------------------------------------------------- */

bool
XLogInsertAllowed(void)
{
	if (LocalXLogInsertAllowed >= 0)
		return LocalXLogInsertAllowed == 1;
	if (RecoveryInProgress())
		return false;
	LocalXLogInsertAllowed = 1;
	return true;
}

void
AllowLocalWalInsert(void)
{
	LocalXLogInsertAllowed = 1;
	InitXLOGAccess();
}

void
ForbidLocalWalInsert(void)
{
	LocalXLogInsertAllowed = 0;
}

void
ResetLocalWalInsert(void)
{
	LocalXLogInsertAllowed = -1;
}

void
InitXLOGAccess(void)
{
	ThisTimeLineID = XLogCtl->ThisTimeLineID;
	Assert(ThisTimeLineID != 0 || IsBootstrapProcessingMode());
	(void) GetRedoRecPtr();
}

WalPosition
GetRedoRecPtr(void)
{
	SpinLockAcquire(&XLogCtl->info_lck);
	WalPosition ptr = XLogCtl->Insert.RedoRecPtr;

	SpinLockRelease(&XLogCtl->info_lck);
	if (RedoRecPtr < ptr)
		RedoRecPtr = ptr;
	return RedoRecPtr;
}

/* ---------------------------------------------------------------- */
/* Positions                                                         */
/* ---------------------------------------------------------------- */

/* Copies the shared results into this process's copy; info_lck held. */
static inline void
refresh_results_locked(void)
{
	LogwrtResult = XLogCtl->LogwrtResult;
}

/* The same, taking info_lck. */
static void
refresh_results(void)
{
	SpinLockAcquire(&XLogCtl->info_lck);
	refresh_results_locked();
	SpinLockRelease(&XLogCtl->info_lck);
}

WalPosition
GetFlushRecPtr(void)
{
	refresh_results();
	return LogwrtResult.Flush;
}

WalPosition
GetXLogWriteRecPtr(void)
{
	refresh_results();
	return LogwrtResult.Write;
}

WalPosition
GetInsertRecPtr(void)
{
	SpinLockAcquire(&XLogCtl->info_lck);
	WalPosition recptr = XLogCtl->LogwrtRqst.Write;

	SpinLockRelease(&XLogCtl->info_lck);
	return recptr;
}

WalPosition
GetXLogInsertRecPtr(void)
{
	WalInsertState *Insert = &XLogCtl->Insert;

	LWLockAcquire(WalInsertLWLock, LW_SHARED);
	WalPosition current = XLogCtl->xlblocks[Insert->curridx] - InsertFreeSpace(Insert);

	LWLockRelease(WalInsertLWLock);
	return current;
}

uint64
GetFakeLSNForUnloggedRel(void)
{
	SpinLockAcquire(&XLogCtl->ulsn_lck);
	uint64		nextUnloggedLSN = XLogCtl->unloggedLSN++;

	SpinLockRelease(&XLogCtl->ulsn_lck);
	return nextUnloggedLSN;
}

bool
CheckpointDistanceReached(WalSegmentNumber new_segno)
{
	WalSegmentNumber old_segno = XLByteToSeg(RedoRecPtr);

	return new_segno >= old_segno + (WalSegmentNumber) (CheckPointSegments - 1);
}

/* ---------------------------------------------------------------- */
/* Sync methods                                                      */
/* ---------------------------------------------------------------- */

/*
 * "open_datasync" opens segments with O_DSYNC, so each write is durable
 * when it returns; with wal_level minimal the log is read back only by
 * crash recovery, so the page cache is bypassed too (O_DIRECT, dropped
 * where the file system refuses it: see open_segment_file).
 */
int
get_sync_bit(int method)
{
	if (!enableFsync)
		return 0;

	switch (method)
	{
		case SYNC_METHOD_FSYNC:
		case SYNC_METHOD_FDATASYNC:
		case SYNC_METHOD_FSYNC_WRITETHROUGH:
			return 0;
		case SYNC_METHOD_OPEN_DSYNC:
			{
				int			flags = O_DSYNC;

				if (wal_level == WAL_LEVEL_MINIMAL && MyAuxProcType != WalReceiverProcess)
					flags |= O_DIRECT;
				return flags;
			}
		default:
			elog(ERROR, "unrecognized wal_sync_method: %d", method);
			return 0;
	}
}

void
assign_xlog_sync_method(int new_sync_method, void *extra)
{
	if (sync_method == new_sync_method)
		return;

	/* Make what the old method left unflushed durable, and reopen with the new flags when they differ. */
	if (openLogFile >= 0)
	{
		char		path[MAXVQPATH];

		XLogFilePath(path, ThisTimeLineID, openLogSegNo);
		if (vq_fsync(openLogFile, path) != 0)
			ereport(PANIC,
					(errcode_for_file_access(),
					 errmsg("could not fsync log segment %s: %m",
							XLogFileNameP(ThisTimeLineID, openLogSegNo))));
		if (get_sync_bit(sync_method) != get_sync_bit(new_sync_method))
			XLogFileClose();
	}
}

void
issue_xlog_fsync(int fd, WalSegmentNumber segno)
{
	char		path[MAXVQPATH];

	XLogFilePath(path, ThisTimeLineID, segno);
	switch (sync_method)
	{
		case SYNC_METHOD_FSYNC:
			if (vq_fsync_no_writethrough(fd, path) != 0)
				ereport(PANIC,
						(errcode_for_file_access(),
						 errmsg("could not fsync log file %s: %m",
								XLogFileNameP(ThisTimeLineID, segno))));
			break;
		case SYNC_METHOD_FSYNC_WRITETHROUGH:
			if (vq_fsync_writethrough(fd, path) != 0)
				ereport(PANIC,
						(errcode_for_file_access(),
						 errmsg("could not fsync write-through log file %s: %m",
								XLogFileNameP(ThisTimeLineID, segno))));
			break;
		case SYNC_METHOD_OPEN:
		case SYNC_METHOD_OPEN_DSYNC:
			/* the writes were synchronous */
			break;
		default:
			elog(PANIC, "unrecognized wal_sync_method: %d", sync_method);
			break;
	}
}

/* ---------------------------------------------------------------- */
/* Writing                                                           */
/* ---------------------------------------------------------------- */

/*
 * Opens a segment with the given flags.  A file system that refuses
 * O_DIRECT (tmpfs) gets buffered writes instead.
 */
static int
open_segment_file(const char *path, int flags)
{
	int			fd = BasicOpenFile(path, flags, S_IRUSR | S_IWUSR);

	if (fd < 0 && errno == EINVAL && (flags & O_DIRECT))
		fd = BasicOpenFile(path, flags & ~O_DIRECT, S_IRUSR | S_IWUSR);
	return fd;
}

/*
 * One write of whole pages at the offset given: a single call, so that a
 * commit's flush is one system call.  Some file systems accept O_DIRECT at
 * open and refuse it at the first write: the descriptor then falls back to
 * buffered writes and the write is retried.
 */
static ssize_t
write_segment_pages(int fd, const char *from, Size nbytes, uint32 offset, const char *path)
{
	ssize_t		written = fd_sys_pwrite(fd, from, nbytes, static_cast<off_t>(offset), path);

	if (written < 0 && errno == EINVAL)
	{
		int			fl = fcntl(fd, F_GETFL);

		if (fl >= 0 && (fl & O_DIRECT) && fcntl(fd, F_SETFL, fl & ~O_DIRECT) == 0)
			written = fd_sys_pwrite(fd, from, nbytes, static_cast<off_t>(offset), path);
		else
			errno = EINVAL;
	}
	return written;
}

void
XLogWrite(WalWritePositions WriteRqst, bool flexible, bool xlog_switch)
{
	bool		ispartialpage;
	bool		last_iteration;
	bool		finishing_seg;
	int32		curridx;
	int			npages;
	int32		startidx;
	uint32		startoffset;

	Assert(CritSectionCount > 0);

	LogwrtResult = XLogCtl->LogwrtResult;

	npages = 0;
	startidx = 0;
	startoffset = 0;
	curridx = XLogCtl->write_curridx;

	while (LogwrtResult.Write < WriteRqst.Write)
	{
		if (LogwrtResult.Write >= XLogCtl->xlblocks[curridx])
			elog(PANIC, "xlog write request %X/%X is past end of log %X/%X",
				 WAL_POS_FORMAT_ARGS(LogwrtResult.Write),
				 WAL_POS_FORMAT_ARGS(XLogCtl->xlblocks[curridx]));

		LogwrtResult.Write = XLogCtl->xlblocks[curridx];
		ispartialpage = WriteRqst.Write < LogwrtResult.Write;

		if (!XLByteInPrevSeg(LogwrtResult.Write, openLogSegNo))
		{
			if (openLogFile >= 0)
				XLogFileClose();
			openLogSegNo = XLByteToPrevSeg(LogwrtResult.Write);

			bool		use_existent = true;

			openLogFile = XLogFileInit(openLogSegNo, &use_existent, true);
		}
		if (openLogFile < 0)
		{
			openLogSegNo = XLByteToPrevSeg(LogwrtResult.Write);
			openLogFile = XLogFileOpen(openLogSegNo);
		}

		if (npages == 0)
		{
			startidx = curridx;
			startoffset = XLogSegmentOffset(LogwrtResult.Write - XLOG_BLCKSZ);
		}
		npages++;

		last_iteration = WriteRqst.Write <= LogwrtResult.Write;
		finishing_seg = !ispartialpage &&
			(uint64) startoffset + (uint64) npages * XLOG_BLCKSZ >= XLOG_SEG_SIZE;

		if (last_iteration || curridx == XLogCtl->XLogCacheBlck || finishing_seg)
		{
			char		path[MAXVQPATH];

			XLogFilePath(path, ThisTimeLineID, openLogSegNo);
			Size		nbytes = (Size) npages * XLOG_BLCKSZ;

			errno = 0;
			if (write_segment_pages(openLogFile, XLogSlotPage(startidx), nbytes, startoffset, path) !=
				(ssize_t) nbytes)
			{
				/* a short write without an error code means the disk is full */
				if (errno == 0)
					errno = ENOSPC;
				ereport(PANIC,
						(errcode_for_file_access(),
						 errmsg("could not write to log file %s at offset %u, length %lu: %m",
								XLogFileNameP(ThisTimeLineID, openLogSegNo), startoffset,
								(unsigned long) nbytes)));
			}
			XLogCtl->write_curridx = ispartialpage ? curridx : NextBufIdx(curridx);
			npages = 0;

			if (finishing_seg || (xlog_switch && last_iteration))
			{
				issue_xlog_fsync(openLogFile, openLogSegNo);
				LogwrtResult.Flush = LogwrtResult.Write;
				wake_wal_senders = true;
				if (XLogArchivingActive())
					XLogArchiveNotifySeg(openLogSegNo);
				XLogCtl->lastSegSwitchTime = (int64) time(nullptr);

				if (IsUnderVqmaster && CheckpointDistanceReached(openLogSegNo))
				{
					(void) GetRedoRecPtr();
					if (CheckpointDistanceReached(openLogSegNo))
						RequestCheckpoint(CHECKPOINT_CAUSE_XLOG);
				}
			}
		}

		if (ispartialpage)
		{
			LogwrtResult.Write = WriteRqst.Write;
			break;
		}
		curridx = NextBufIdx(curridx);

		/* A flexible write stops once something went out. */
		if (flexible && npages == 0)
			break;
	}

	Assert(npages == 0);

	if (LogwrtResult.Flush < WriteRqst.Flush && LogwrtResult.Flush < LogwrtResult.Write)
	{
		if (sync_method != SYNC_METHOD_OPEN && sync_method != SYNC_METHOD_OPEN_DSYNC)
		{
			if (openLogFile >= 0 && !XLByteInPrevSeg(LogwrtResult.Write, openLogSegNo))
				XLogFileClose();
			if (openLogFile < 0)
			{
				openLogSegNo = XLByteToPrevSeg(LogwrtResult.Write);
				openLogFile = XLogFileOpen(openLogSegNo);
			}
			issue_xlog_fsync(openLogFile, openLogSegNo);
		}
		wake_wal_senders = true;
		LogwrtResult.Flush = LogwrtResult.Write;
	}

	SpinLockAcquire(&XLogCtl->info_lck);
	XLogCtl->LogwrtResult = LogwrtResult;
	if (XLogCtl->LogwrtRqst.Write < LogwrtResult.Write)
		XLogCtl->LogwrtRqst.Write = LogwrtResult.Write;
	if (XLogCtl->LogwrtRqst.Flush < LogwrtResult.Flush)
		XLogCtl->LogwrtRqst.Flush = LogwrtResult.Flush;
	SpinLockRelease(&XLogCtl->info_lck);
}

bool
XLogWriteAndFlushTo(WalPosition upto, bool flexible)
{
	bool		wrote = false;

	LWLockAcquire(WalWriteLWLock, LW_EXCLUSIVE);
	LogwrtResult = XLogCtl->LogwrtResult;
	if (LogwrtResult.Flush < upto)
	{
		WalWritePositions WriteRqst;

		WriteRqst.Write = upto;
		WriteRqst.Flush = upto;
		XLogWrite(WriteRqst, flexible, false);
		wrote = true;
	}
	LWLockRelease(WalWriteLWLock);
	return wrote;
}

void
WakeWalSendersIfAsked(void)
{
	if (wake_wal_senders)
	{
		wake_wal_senders = false;
		if (max_wal_senders > 0)
			WalSndWakeup();
	}
}

/*
 * An inserter that completes pages only asks for them to be written; when
 * nobody writes them, the ring comes round and the inserter has to write
 * the slots it reuses itself, waiting for each write.  The WAL writer takes
 * them instead, a batch at a time: a quarter of the ring, so that
 * inserters have the rest to fill while it writes.
 */
static bool
completed_pages_fill_a_batch(WalPosition request, WalPosition written)
{
	const WalPosition batch = (WalPosition) std::max(1, (XLogCtl->XLogCacheBlck + 1) / 4) * XLOG_BLCKSZ;

	return request >= written + batch;
}

void
WakeWalWriterForCompletedPages(WalPosition request, WalPosition written)
{
	if (completed_pages_fill_a_batch(request, written) && ProcGlobal != nullptr &&
		ProcGlobal->walwriterLatch != nullptr)
		SetLatch(ProcGlobal->walwriterLatch);
}

bool
XLogBackgroundBatchWaiting(void)
{
	SpinLockAcquire(&XLogCtl->info_lck);
	WalPosition request = XLogCtl->LogwrtRqst.Write;

	refresh_results_locked();
	SpinLockRelease(&XLogCtl->info_lck);
	return !RecoveryInProgress() && completed_pages_fill_a_batch(request, LogwrtResult.Write);
}

void
XLogFlush(WalPosition record)
{
	WalPosition WriteRqstPtr;

	if (!XLogInsertAllowed())
	{
		UpdateMinRecoveryPoint(record, false);
		return;
	}

	if (record <= LogwrtResult.Flush)
		return;

	START_CRIT_SECTION();

	WriteRqstPtr = record;

	for (;;)
	{
		SpinLockAcquire(&XLogCtl->info_lck);
		if (WriteRqstPtr < XLogCtl->LogwrtRqst.Write)
			WriteRqstPtr = XLogCtl->LogwrtRqst.Write;
		refresh_results_locked();
		SpinLockRelease(&XLogCtl->info_lck);

		if (record <= LogwrtResult.Flush)
			break;

		/*
		 * Wait for the write lock; when the holder's flush covered this
		 * position we return without it and find the flush done above.
		 */
		if (!LWLockAcquireOrWait(WalWriteLWLock, LW_EXCLUSIVE))
			continue;

		LogwrtResult = XLogCtl->LogwrtResult;
		if (record <= LogwrtResult.Flush)
		{
			LWLockRelease(WalWriteLWLock);
			break;
		}

		if (CommitDelay > 0 && enableFsync && MinimumActiveBackends(CommitSiblings))
			vq_usleep(CommitDelay);

		WalWritePositions WriteRqst;

		if (LWLockConditionalAcquire(WalInsertLWLock, LW_EXCLUSIVE))
		{
			/* Everything inserted so far: the records of the committers waiting behind us. */
			WalInsertState *Insert = &XLogCtl->Insert;

			WriteRqst.Write = XLogCtl->xlblocks[Insert->curridx] - InsertFreeSpace(Insert);
			WriteRqst.Flush = WriteRqst.Write;
			LWLockRelease(WalInsertLWLock);
		}
		else
		{
			WriteRqst.Write = WriteRqstPtr;
			WriteRqst.Flush = record;
		}
		XLogWrite(WriteRqst, false, false);
		LWLockRelease(WalWriteLWLock);
		break;
	}

	END_CRIT_SECTION();

	WakeWalSendersIfAsked();

	if (LogwrtResult.Flush < record)
		elog(ERROR, "xlog flush request %X/%X is not satisfied --- flushed only to %X/%X",
			 WAL_POS_FORMAT_ARGS(record), WAL_POS_FORMAT_ARGS(LogwrtResult.Flush));
}

bool
XLogBackgroundFlush(void)
{
	WalPosition WriteRqstPtr;
	bool		flexible = true;

	if (RecoveryInProgress())
		return false;

	SpinLockAcquire(&XLogCtl->info_lck);
	refresh_results_locked();
	WriteRqstPtr = XLogCtl->LogwrtRqst.Write;
	SpinLockRelease(&XLogCtl->info_lck);

	/* Only completed pages in a flexible pass. */
	WriteRqstPtr -= WriteRqstPtr % XLOG_BLCKSZ;

	if (WriteRqstPtr <= LogwrtResult.Flush)
	{
		SpinLockAcquire(&XLogCtl->info_lck);
		WriteRqstPtr = XLogCtl->asyncXactLSN;
		SpinLockRelease(&XLogCtl->info_lck);
		flexible = false;		/* the partial last page too */
	}

	if (WriteRqstPtr <= LogwrtResult.Flush)
	{
		/* Nothing to do: let go of a segment no longer written, so it can be removed. */
		if (openLogFile >= 0 && !XLByteInPrevSeg(LogwrtResult.Write, openLogSegNo))
			XLogFileClose();
		return false;
	}

	START_CRIT_SECTION();
	bool		wrote_something = XLogWriteAndFlushTo(WriteRqstPtr, flexible);

	END_CRIT_SECTION();

	WakeWalSendersIfAsked();
	return wrote_something;
}

void
XLogSetAsyncXactLSN(WalPosition asyncXactLSN)
{
	WalPosition WriteRqstPtr = asyncXactLSN;

	SpinLockAcquire(&XLogCtl->info_lck);
	bool		sleeping = XLogCtl->WalWriterSleeping;

	refresh_results_locked();
	if (XLogCtl->asyncXactLSN < asyncXactLSN)
		XLogCtl->asyncXactLSN = asyncXactLSN;
	SpinLockRelease(&XLogCtl->info_lck);

	/* An awake writer will get to it; a full page already flushed needs nothing. */
	if (!sleeping)
	{
		WriteRqstPtr -= WriteRqstPtr % XLOG_BLCKSZ;
		if (WriteRqstPtr <= LogwrtResult.Flush)
			return;
	}

	if (ProcGlobal != nullptr && ProcGlobal->walwriterLatch != nullptr)
		SetLatch(ProcGlobal->walwriterLatch);
}

void
SetWalWriterSleeping(bool sleeping)
{
	SpinLockAcquire(&XLogCtl->info_lck);
	XLogCtl->WalWriterSleeping = sleeping;
	SpinLockRelease(&XLogCtl->info_lck);
}

namespace
{

/* The WAL the process's next output to the client depends on; 0 when none. */
WalPosition ReplyDependsOn = 0;
/* Set while XLogFlushForReply flushes: a report sent meanwhile does not wait for it. */
bool		flushing_for_reply = false;

}								/* namespace */

void
XLogNoteReplyDependency(WalPosition upto)
{
	if (upto > ReplyDependsOn)
		ReplyDependsOn = upto;
}

void
XLogFlushForReply(void)
{
	/*
	 * Output sent while the process exits (shared memory may be gone), while
	 * this flush runs, or from a report of the WAL writing code itself (which
	 * holds the locks a flush takes) goes out as it is; the dependency stays
	 * for the next output.
	 */
	if (ReplyDependsOn == 0 || flushing_for_reply || proc_exit_inprogress ||
		LWLockHeldByMe(WalInsertLWLock) || LWLockHeldByMe(WalWriteLWLock))
		return;

	struct FlushingGuard
	{
		FlushingGuard() { flushing_for_reply = true; }
		~FlushingGuard() { flushing_for_reply = false; }
	}			guard;
	const WalPosition upto = ReplyDependsOn;

	XLogFlush(upto);
	if (ReplyDependsOn == upto)
		ReplyDependsOn = 0;
}

bool
XLogNeedsFlush(WalPosition record)
{
	if (RecoveryInProgress())
	{
		if (record <= minRecoveryPoint || !updateMinRecoveryPoint)
			return false;
		if (!LWLockConditionalAcquire(ControlFileLWLock, LW_SHARED))
			return true;
		minRecoveryPoint = ControlFile->minRecoveryPoint;
		minRecoveryPointTLI = ControlFile->minRecoveryPointTLI;
		LWLockRelease(ControlFileLWLock);
		if (minRecoveryPoint == 0)
			updateMinRecoveryPoint = false;
		return updateMinRecoveryPoint && minRecoveryPoint < record;
	}

	if (record <= LogwrtResult.Flush)
		return false;

	refresh_results();
	return LogwrtResult.Flush < record;
}

void
ResumeMinRecoveryPointUpdates(void)
{
	updateMinRecoveryPoint = true;
}

void
UpdateMinRecoveryPoint(WalPosition lsn, bool force)
{
	if (!updateMinRecoveryPoint || (!force && lsn <= minRecoveryPoint))
		return;

	LWLockAcquire(ControlFileLWLock, LW_EXCLUSIVE);

	minRecoveryPoint = ControlFile->minRecoveryPoint;
	minRecoveryPointTLI = ControlFile->minRecoveryPointTLI;

	if (minRecoveryPoint == 0)
	{
		/* Crash recovery replays to the end of WAL and keeps no minimum point. */
		updateMinRecoveryPoint = false;
	}
	else if (force || minRecoveryPoint < lsn)
	{
		SpinLockAcquire(&XLogCtl->info_lck);
		WalPosition newMinRecoveryPoint = XLogCtl->replayEndRecPtr;
		TimeLineID	newMinRecoveryPointTLI = XLogCtl->replayEndTLI;

		SpinLockRelease(&XLogCtl->info_lck);

		/* The position may come from a damaged page LSN: never go beyond what was replayed. */
		if (!force && newMinRecoveryPoint < lsn)
			elog(WARNING, "xlog min recovery request %X/%X is past current point %X/%X",
				 WAL_POS_FORMAT_ARGS(lsn), WAL_POS_FORMAT_ARGS(newMinRecoveryPoint));

		if (ControlFile->minRecoveryPoint < newMinRecoveryPoint)
		{
			ControlFile->minRecoveryPoint = newMinRecoveryPoint;
			ControlFile->minRecoveryPointTLI = newMinRecoveryPointTLI;
			UpdateControlFile();
			minRecoveryPoint = newMinRecoveryPoint;
			minRecoveryPointTLI = newMinRecoveryPointTLI;
			ereport(DEBUG2,
					(errmsg("updated min recovery point to %X/%X on timeline %u",
							WAL_POS_FORMAT_ARGS(minRecoveryPoint), newMinRecoveryPointTLI)));
		}
	}
	LWLockRelease(ControlFileLWLock);
}

/* ---------------------------------------------------------------- */
/* Segment files                                                     */
/* ---------------------------------------------------------------- */

char *
XLogFileNameP(TimeLineID tli, WalSegmentNumber segno)
{
	char	   *result = static_cast<char *>(palloc(MAXFNAMELEN));

	XLogFileName(result, tli, segno);
	return result;
}

/* 8192 zero bytes, aligned for unbuffered writes. */
/* Zeros a new segment is filled from: a megabyte per write, not a page. */
constexpr Size kZeroFillChunk = std::min<Size>(Size(1) << 20, XLOG_SEG_SIZE);
alignas(XLOG_BLCKSZ) static const char zero_fill[kZeroFillChunk] = {};

static_assert(XLOG_SEG_SIZE % kZeroFillChunk == 0, "a segment is a whole number of zero-fill chunks");

int
XLogFileInit(WalSegmentNumber segno, bool *use_existent, bool use_lock)
{
	char		path[MAXVQPATH];
	char		tmppath[MAXVQPATH];
	int			fd;

	XLogFilePath(path, ThisTimeLineID, segno);

	if (*use_existent)
	{
		fd = open_segment_file(path, O_RDWR | get_sync_bit(sync_method));
		if (fd >= 0)
			return fd;
		if (errno != ENOENT)
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not open file \"%s\": %m", path)));
	}

	elog(DEBUG2, "creating and filling new WAL file");

	vq_snprintf(tmppath, sizeof(tmppath), XLOG_TEMP_FILE_FORMAT, MyProcPid);
	(void) fd_sys_unlink(tmppath);

	fd = BasicOpenFile(tmppath, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
	if (fd < 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not create file \"%s\": %m", tmppath)));

	/* Every page written now, so later writes never extend the file. */
	for (Size done = 0; done < XLOG_SEG_SIZE; done += kZeroFillChunk)
	{
		errno = 0;
		if (fd_sys_write(fd, zero_fill, kZeroFillChunk, tmppath) != (ssize_t) kZeroFillChunk)
		{
			int			save_errno = errno;

			(void) fd_sys_unlink(tmppath);
			(void) fd_sys_close(fd, tmppath);
			errno = save_errno ? save_errno : ENOSPC;
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not write to file \"%s\": %m", tmppath)));
		}
	}

	if (vq_fsync(fd, tmppath) != 0)
	{
		int			save_errno = errno;

		(void) fd_sys_close(fd, tmppath);
		errno = save_errno;
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not fsync file \"%s\": %m", tmppath)));
	}
	if (fd_sys_close(fd, tmppath) != 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not close file \"%s\": %m", tmppath)));

	/*
	 * Another process may have made the segment meanwhile: with use_existent
	 * the new file then becomes a future segment.
	 */
	WalSegmentNumber installed_segno = segno;
	int			max_advance = 2 * CheckPointSegments + 1;

	if (!InstallXLogFileSegment(&installed_segno, tmppath, *use_existent, &max_advance, use_lock))
		(void) fd_sys_unlink(tmppath);

	*use_existent = false;

	fd = open_segment_file(path, O_RDWR | get_sync_bit(sync_method));
	if (fd < 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not open file \"%s\": %m", path)));

	elog(DEBUG2, "done creating and filling new WAL file");
	return fd;
}

/*
 * Moves a filled file (new or recycled) to a segment name.  A failure
 * before the name exists leaves the segment uninstalled: logged, false.
 * Once the name exists any process may open the segment and commit into
 * it, so the name must survive a crash: a failure to flush the file under
 * its name or the directory is a PANIC rather than a segment whose commits
 * could vanish with its name.
 */
static bool
move_to_segment_name(const char *tmppath, const char *path)
{
	if (fsync_fname_ext(tmppath, false, false, LOG) != 0)
		return false;
	if (fd_sys_rename(tmppath, path) != 0)
	{
		ereport(LOG,
				(errcode_for_file_access(),
				 errmsg("could not rename file \"%s\" to \"%s\": %m", tmppath, path)));
		return false;
	}
	(void) fsync_fname_ext(path, false, false, PANIC);
	(void) FsyncParentDirectory(path, PANIC);
	return true;
}

bool
InstallXLogFileSegment(WalSegmentNumber *segno, const char *tmppath, bool find_free, int *max_advance,
					   bool use_lock)
{
	char		path[MAXVQPATH];
	struct stat stat_buf;

	XLogFilePath(path, ThisTimeLineID, *segno);

	if (use_lock)
		LWLockAcquire(ControlFileLWLock, LW_EXCLUSIVE);

	if (!find_free)
		(void) fd_sys_unlink(path);
	else
	{
		while (stat(path, &stat_buf) == 0)
		{
			if (*max_advance <= 0)
			{
				if (use_lock)
					LWLockRelease(ControlFileLWLock);
				return false;
			}
			(*segno)++;
			(*max_advance)--;
			XLogFilePath(path, ThisTimeLineID, *segno);
		}
	}

	if (!move_to_segment_name(tmppath, path))
	{
		if (use_lock)
			LWLockRelease(ControlFileLWLock);
		return false;
	}

	if (use_lock)
		LWLockRelease(ControlFileLWLock);
	return true;
}

void
XLogFileCopy(WalSegmentNumber destsegno, TimeLineID srcTLI, WalSegmentNumber srcsegno)
{
	char		path[MAXVQPATH];
	char		tmppath[MAXVQPATH];
	alignas(XLOG_BLCKSZ) char buffer[XLOG_BLCKSZ];

	XLogFilePath(path, srcTLI, srcsegno);
	int			srcfd = OpenTransientFile(path, O_RDONLY, 0);

	if (srcfd < 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not open file \"%s\": %m", path)));

	vq_snprintf(tmppath, sizeof(tmppath), XLOG_TEMP_FILE_FORMAT, MyProcPid);
	(void) fd_sys_unlink(tmppath);

	int			fd = OpenTransientFile(tmppath, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);

	if (fd < 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not create file \"%s\": %m", tmppath)));

	for (int page = 0; page < XLOG_PAGES_PER_SEGMENT; page++)
	{
		errno = 0;
		if (fd_sys_read(srcfd, buffer, sizeof(buffer), path) != (ssize_t) sizeof(buffer))
		{
			if (errno != 0)
				ereport(ERROR,
						(errcode_for_file_access(),
						 errmsg("could not read file \"%s\": %m", path)));
			else
				ereport(ERROR,
						(errmsg("not enough data in file \"%s\"", path)));
		}
		errno = 0;
		if (fd_sys_write(fd, buffer, sizeof(buffer), tmppath) != (ssize_t) sizeof(buffer))
		{
			int			save_errno = errno;

			(void) fd_sys_unlink(tmppath);
			errno = save_errno ? save_errno : ENOSPC;
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not write to file \"%s\": %m", tmppath)));
		}
	}

	if (vq_fsync(fd, tmppath) != 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not fsync file \"%s\": %m", tmppath)));
	if (CloseTransientFile(fd) != 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not close file \"%s\": %m", tmppath)));
	CloseTransientFile(srcfd);

	WalSegmentNumber segno = destsegno;
	int			max_advance = 0;

	if (!InstallXLogFileSegment(&segno, tmppath, false, &max_advance, false))
		elog(ERROR, "InstallXLogFileSegment should not have failed");
}

int
XLogFileOpen(WalSegmentNumber segno)
{
	char		path[MAXVQPATH];

	XLogFilePath(path, ThisTimeLineID, segno);

	int			fd = open_segment_file(path, O_RDWR | get_sync_bit(sync_method));

	if (fd < 0)
		ereport(PANIC,
				(errcode_for_file_access(),
				 errmsg("could not open transaction log file \"%s\": %m", path)));
	return fd;
}

void
XLogFileClose(void)
{
	Assert(openLogFile >= 0);

	char		path[MAXVQPATH];

	XLogFilePath(path, ThisTimeLineID, openLogSegNo);
	if (fd_sys_close(openLogFile, path) != 0)
		ereport(PANIC,
				(errcode_for_file_access(),
				 errmsg("could not close log file %s: %m",
						XLogFileNameP(ThisTimeLineID, openLogSegNo))));
	openLogFile = -1;
}

int
XLogFileRead(WalSegmentNumber segno, int emode, TimeLineID tli, int source, bool notfoundOk)
{
	char		xlogfname[MAXFNAMELEN];
	char		activitymsg[MAXFNAMELEN + 16];
	char		path[MAXVQPATH];

	XLogFileName(xlogfname, tli, segno);

	switch (source)
	{
		case XLOG_FROM_ARCHIVE:
			vq_snprintf(activitymsg, sizeof(activitymsg), "waiting for %s", xlogfname);
			set_ps_display(activitymsg, false);
			restoredFromArchive = RestoreArchivedFile(path, xlogfname, "RECOVERYXLOG", XLOG_SEG_SIZE,
													  InRedo);
			if (!restoredFromArchive)
				return -1;
			KeepFileRestoredFromArchive(path, xlogfname);
			vq_snprintf(path, sizeof(path), XLOGDIR "/%s", xlogfname);
			break;
		case XLOG_FROM_VQ_XLOG:
		case XLOG_FROM_STREAM:
			XLogFilePath(path, tli, segno);
			restoredFromArchive = false;
			break;
		default:
			elog(ERROR, "invalid XLogFileRead source %d", source);
	}

	int			fd = BasicOpenFile(path, O_RDONLY, 0);

	if (fd >= 0)
	{
		XLogCheckSegmentLength(fd, path);
		curFileTLI = tli;
		vq_snprintf(activitymsg, sizeof(activitymsg), "recovering %s", xlogfname);
		set_ps_display(activitymsg, false);
		readSource = source;
		XLogReceiptSource = source;
		if (source != XLOG_FROM_STREAM)
			XLogReceiptTime = (int64) time(nullptr);
		return fd;
	}
	if (errno != ENOENT || !notfoundOk)
		ereport(PANIC,
				(errcode_for_file_access(),
				 errmsg("could not open file \"%s\": %m", path)));
	(void) emode;
	return -1;
}

void
XLogCheckSegmentLength(int fd, const char *path)
{
	struct stat st;

	if (fstat(fd, &st) != 0)
		ereport(PANIC,
				(errcode_for_file_access(),
				 errmsg("could not stat file \"%s\": %m", path)));
	if (st.st_size < static_cast<off_t>(XLOG_SEG_SIZE))
		ereport(PANIC,
				(errcode(ERRCODE_DATA_CORRUPTED),
				 errmsg("WAL segment file \"%s\" is %lld bytes long, shorter than a segment (%d bytes)", path,
						static_cast<long long>(st.st_size), XLOG_SEG_SIZE),
				 errdetail("Segment files are made whole before they are used, so this one was cut short; "
						   "the WAL it lost may hold committed transactions."),
				 errhint("Put the whole segment file back (from a backup or the WAL archive) and start the "
						 "server again.")));
}

/*
 * The segment from the newest timeline of the recovery target's history
 * that has it.  The history read for the first segment found becomes the
 * expected timelines of recovery.
 */
int
XLogFileReadAnyTLI(WalSegmentNumber segno, int emode, int source)
{
	char		path[MAXVQPATH];
	List	   *tles = expectedTLEs != nullptr ? expectedTLEs : readTimeLineHistory(recoveryTargetTLI);
	ListElement *cell;

	foreach(cell, tles)
	{
		TimeLineID	tli = static_cast<TimeLineHistoryEntry *>(lfirst(cell))->tli;

		/* Timelines of consecutive files never go backwards. */
		if (tli < curFileTLI)
			break;

		int			fd = -1;

		if (source == XLOG_FROM_ANY || source == XLOG_FROM_ARCHIVE)
		{
			fd = XLogFileRead(segno, emode, tli, XLOG_FROM_ARCHIVE, true);
			if (fd != -1)
				elog(DEBUG1, "got WAL segment from archive");
		}
		if (fd == -1 && (source == XLOG_FROM_ANY || source == XLOG_FROM_VQ_XLOG))
			fd = XLogFileRead(segno, emode, tli, XLOG_FROM_VQ_XLOG, true);
		if (fd != -1)
		{
			if (expectedTLEs == nullptr)
				expectedTLEs = tles;
			return fd;
		}
	}

	XLogFilePath(path, recoveryTargetTLI, segno);
	errno = ENOENT;
	ereport(emode,
			(errcode_for_file_access(),
			 errmsg("could not open file \"%s\": %m", path)));
	return -1;
}

void
PreallocateNextSegment(WalPosition endptr)
{
	if (XLogSegmentOffset(endptr - 1) < (uint32) (XLOG_SEG_SIZE / 4 * 3))
		return;

	WalSegmentNumber segno = XLByteToPrevSeg(endptr) + 1;
	bool		use_existent = true;
	int			fd = XLogFileInit(segno, &use_existent, true);
	char		path[MAXVQPATH];

	XLogFilePath(path, ThisTimeLineID, segno);
	(void) fd_sys_close(fd, path);
	if (!use_existent)
		CheckpointSegmentCounts.added++;
}

void
RetainSegmentsForStandbys(WalPosition recptr, WalSegmentNumber *logSegNo)
{
	if (wal_keep_segments == 0)
		return;

	WalSegmentNumber segno = XLByteToSeg(recptr);

	/* Lower the limit by wal_keep_segments, but never below segment 1. */
	if (segno <= (WalSegmentNumber) wal_keep_segments)
		segno = 1;
	else
		segno -= wal_keep_segments;
	if (segno < *logSegNo)
		*logSegNo = segno;
}

void
NoteRemovedSegment(const char *segname)
{
	TimeLineID	tli;
	WalSegmentNumber segno;

	XLogFromFileName(segname, &tli, &segno);

	SpinLockAcquire(&XLogCtl->info_lck);
	if (segno > XLogCtl->lastRemovedSegNo)
		XLogCtl->lastRemovedSegNo = segno;
	SpinLockRelease(&XLogCtl->info_lck);
}

WalSegmentNumber
XLogGetLastRemovedSegno(void)
{
	SpinLockAcquire(&XLogCtl->info_lck);
	WalSegmentNumber segno = XLogCtl->lastRemovedSegNo;

	SpinLockRelease(&XLogCtl->info_lck);
	return segno;
}

void
CheckXLogRemoved(WalSegmentNumber segno, TimeLineID tli)
{
	WalSegmentNumber lastRemovedSegNo = XLogGetLastRemovedSegno();

	if (segno <= lastRemovedSegNo)
	{
		char		filename[MAXFNAMELEN];

		XLogFileName(filename, tli, segno);
		errno = ENOENT;			/* the file-access code of a missing file, whatever errno held */
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("requested WAL segment %s has already been removed", filename)));
	}
}

/* Opens the WAL directory for a scan; ERROR when it cannot. */
static DIR *
open_wal_directory(void)
{
	DIR		   *xldir = AllocateDir(XLOGDIR);

	if (xldir == nullptr)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not open transaction log directory \"%s\": %m", XLOGDIR)));
	return xldir;
}

void
RemoveOldXlogFiles(WalSegmentNumber segno, WalPosition endptr)
{
	char		lastoff[MAXFNAMELEN];
	DIR		   *xldir = open_wal_directory();
	struct dirent *xlde;

	/* Timeline 0: only the last 16 characters (the segment number) are compared. */
	XLogFileName(lastoff, 0, segno);
	elog(DEBUG2, "attempting to remove WAL segments older than log file %s", lastoff);

	while ((xlde = ReadDir(xldir, XLOGDIR)) != nullptr)
	{
		if (!IsXLogFileName(xlde->d_name))
			continue;
		if (strcmp(xlde->d_name + 8, lastoff + 8) > 0)
			continue;
		if (!XLogArchiveCheckDone(xlde->d_name))
			continue;
		NoteRemovedSegment(xlde->d_name);
		RemoveXlogFile(xlde->d_name, endptr);
	}
	FreeDir(xldir);
}

void
RemoveNonParentXlogFiles(WalPosition switchpoint, TimeLineID newTLI)
{
	char		switchseg[MAXFNAMELEN];
	DIR		   *xldir = open_wal_directory();
	struct dirent *xlde;

	XLogFileName(switchseg, newTLI, XLByteToPrevSeg(switchpoint));
	elog(DEBUG2, "attempting to remove WAL segments newer than log file %s", switchseg);

	while ((xlde = ReadDir(xldir, XLOGDIR)) != nullptr)
	{
		if (!IsXLogFileName(xlde->d_name))
			continue;
		/* Older timelines only, beyond the switch, and not waiting for the archiver. */
		if (strncmp(xlde->d_name, switchseg, 8) >= 0 || strcmp(xlde->d_name + 8, switchseg + 8) <= 0)
			continue;
		if (XLogArchiveIsReady(xlde->d_name))
			continue;
		RemoveXlogFile(xlde->d_name, switchpoint);
	}
	FreeDir(xldir);
}

void
RemoveXlogFile(const char *segname, WalPosition endptr)
{
	char		path[MAXVQPATH];
	struct stat statbuf;

	vq_snprintf(path, sizeof(path), XLOGDIR "/%s", segname);

	/* Recycle the file as a future segment: no zero-filling of a new one later. */
	if (lstat(path, &statbuf) == 0 && S_ISREG(statbuf.st_mode))
	{
		WalSegmentNumber endlogSegNo = XLByteToPrevSeg(endptr);
		int			max_advance = 2 * CheckPointSegments + 1;

		if (InstallXLogFileSegment(&endlogSegNo, path, true, &max_advance, true))
		{
			ereport(DEBUG2,
					(errmsg("recycled transaction log file \"%s\"", segname)));
			CheckpointSegmentCounts.recycled++;
			XLogArchiveCleanup(segname);
			return;
		}
	}

	/* Rename first, so that a half-done removal never leaves a segment under its name. */
	char		newpath[MAXVQPATH + 16];

	ereport(DEBUG2,
			(errmsg("removing transaction log file \"%s\"", segname)));
	vq_snprintf(newpath, sizeof(newpath), "%s.deleted", path);
	if (fd_sys_rename(path, newpath) != 0)
	{
		ereport(LOG,
				(errcode_for_file_access(),
				 errmsg("could not rename old transaction log file \"%s\": %m", path)));
		return;
	}
	if (fd_sys_unlink(newpath) != 0)
	{
		ereport(LOG,
				(errcode_for_file_access(),
				 errmsg("could not remove old transaction log file \"%s\": %m", path)));
		return;
	}
	CheckpointSegmentCounts.removed++;
	XLogArchiveCleanup(segname);
}

void
ValidateXLOGDirectoryStructure(void)
{
	char		path[MAXVQPATH];
	struct stat stat_buf;

	if (stat(XLOGDIR, &stat_buf) != 0 || !S_ISDIR(stat_buf.st_mode))
		ereport(FATAL,
				(errmsg("required WAL directory \"%s\" does not exist", XLOGDIR)));

	vq_snprintf(path, sizeof(path), "%s", XLOG_ARCHIVE_STATUS_DIR);
	if (stat(path, &stat_buf) == 0)
	{
		if (!S_ISDIR(stat_buf.st_mode))
			ereport(FATAL,
					(errmsg("required WAL directory \"%s\" does not exist", path)));
	}
	else
	{
		ereport(LOG,
				(errmsg("creating missing WAL directory \"%s\"", path)));
		if (fd_sys_mkdir(path, S_IRWXU) < 0)
			ereport(FATAL,
					(errmsg("could not create missing directory \"%s\": %m", path)));
	}
}

void
CleanupBackupHistory(void)
{
	DIR		   *xldir = open_wal_directory();
	struct dirent *xlde;
	char		path[MAXVQPATH];

	while ((xlde = ReadDir(xldir, XLOGDIR)) != nullptr)
	{
		size_t		len = strlen(xlde->d_name);

		if (len > XLOG_FNAME_LEN &&
			strspn(xlde->d_name, "0123456789ABCDEF") == XLOG_FNAME_LEN &&
			strcmp(xlde->d_name + len - strlen(".backup"), ".backup") == 0 &&
			XLogArchiveCheckDone(xlde->d_name))
		{
			ereport(DEBUG2,
					(errmsg("removing transaction log backup history file \"%s\"", xlde->d_name)));
			vq_snprintf(path, sizeof(path), XLOGDIR "/%s", xlde->d_name);
			(void) fd_sys_unlink(path);
			XLogArchiveCleanup(xlde->d_name);
		}
	}
	FreeDir(xldir);
}

/* ---------------------------------------------------------------- */
/* The control file                                                  */
/* ---------------------------------------------------------------- */

static void
control_file_crc(ControlFileData *cf)
{
	cf->crc = vq_crc32(cf, VQ_CONTROL_CRC_LENGTH);
}

/* Writes the first len bytes of buf at offset 0 and flushes; PANIC on failure. */
static void
write_control_bytes(int fd, const void *buf, Size len)
{
	errno = 0;
	if (fd_sys_write(fd, buf, len, XLOG_CONTROL_FILE) != (ssize_t) len)
	{
		if (errno == 0)
			errno = ENOSPC;
		ereport(PANIC,
				(errcode_for_file_access(),
				 errmsg("could not write to control file: %m")));
	}
	if (vq_fsync(fd, XLOG_CONTROL_FILE) != 0)
		ereport(PANIC,
				(errcode_for_file_access(),
				 errmsg("could not fsync control file: %m")));
	if (fd_sys_close(fd, XLOG_CONTROL_FILE) != 0)
		ereport(PANIC,
				(errcode_for_file_access(),
				 errmsg("could not close control file: %m")));
}

void
WriteControlFile(void)
{
	ControlFile->vq_control_version = VQ_CONTROL_VERSION;
	ControlFile->catalog_version_no = CATALOG_VERSION_NO;
	ControlFile->maxAlign = MAXIMUM_ALIGNOF;
	ControlFile->floatFormat = FLOATFORMAT_VALUE;
	ControlFile->blcksz = BLCKSZ;
	ControlFile->relseg_size = RELSEG_SIZE;
	ControlFile->xlog_blcksz = XLOG_BLCKSZ;
	ControlFile->xlog_seg_size = XLOG_SEG_SIZE;
	ControlFile->nameDataLen = NAMEDATALEN;
	ControlFile->indexMaxKeys = INDEX_MAX_KEYS;
	ControlFile->toast_max_chunk_size = TOAST_MAX_CHUNK_SIZE;
	ControlFile->enableIntTimes = true;
	ControlFile->float4ByVal = FLOAT4PASSBYVAL;
	ControlFile->float8ByVal = FLOAT8PASSBYVAL;
	control_file_crc(ControlFile);

	/* The whole 8192 bytes, so that the file never has to grow. */
	char		buffer[VQ_CONTROL_SIZE];

	memset(buffer, 0, sizeof(buffer));
	memcpy(buffer, ControlFile, sizeof(ControlFileData));

	int			fd = BasicOpenFile(XLOG_CONTROL_FILE, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);

	if (fd < 0)
		ereport(PANIC,
				(errcode_for_file_access(),
				 errmsg("could not create control file \"%s\": %m", XLOG_CONTROL_FILE)));
	write_control_bytes(fd, buffer, sizeof(buffer));
	/* The new name is durable only once its directory is. */
	(void) FsyncParentDirectory(XLOG_CONTROL_FILE, PANIC);
}

/* FATAL "database files are incompatible with server" with a detail and hint. */
#define INCOMPATIBLE(detail_args, hint) \
	ereport(FATAL, \
			(errmsg("database files are incompatible with server"), \
			 errdetail detail_args, \
			 errhint(hint)))

static const char *const kNeedMkcluster = "It looks like you need to vq_mkcluster.";
static const char *const kNeedRecompile = "It looks like you need to recompile or vq_mkcluster.";

void
ReadControlFile(void)
{
	int			fd = BasicOpenFile(XLOG_CONTROL_FILE, O_RDWR, 0);

	if (fd < 0)
		ereport(PANIC,
				(errcode_for_file_access(),
				 errmsg("could not open control file \"%s\": %m", XLOG_CONTROL_FILE)));

	const ssize_t nread = fd_sys_read(fd, ControlFile, sizeof(ControlFileData), XLOG_CONTROL_FILE);

	if (nread < 0)
		ereport(PANIC,
				(errcode_for_file_access(),
				 errmsg("could not read from control file: %m")));
	/* A file shorter than the structure sets no error code: say what was found. */
	if (nread != static_cast<ssize_t>(sizeof(ControlFileData)))
		ereport(PANIC,
				(errcode(ERRCODE_DATA_CORRUPTED),
				 errmsg("could not read from control file: read only %d of %d bytes", static_cast<int>(nread),
						static_cast<int>(sizeof(ControlFileData))),
				 errdetail("The control file \"%s\" is %d bytes long, shorter than its structure.",
						   XLOG_CONTROL_FILE, static_cast<int>(nread))));
	(void) fd_sys_close(fd, XLOG_CONTROL_FILE);

	uint32		version = ControlFile->vq_control_version;

	/* The version written on a machine of the other byte order reads as a multiple of 65536. */
	if (version != VQ_CONTROL_VERSION && version % 65536 == 0 && version / 65536 != 0)
		ereport(FATAL,
				(errmsg("database files are incompatible with server"),
				 errdetail("The database cluster was initialized with VQ_CONTROL_VERSION %d (0x%08x),"
						   " but the server was compiled with VQ_CONTROL_VERSION %d (0x%08x).",
						   (int) version, version, VQ_CONTROL_VERSION, VQ_CONTROL_VERSION),
				 errhint("This could be a problem of mismatched byte ordering.  "
						 "It looks like you need to vq_mkcluster.")));
	if (version != VQ_CONTROL_VERSION)
		INCOMPATIBLE(("The database cluster was initialized with VQ_CONTROL_VERSION %d,"
					  " but the server was compiled with VQ_CONTROL_VERSION %d.",
					  (int) version, VQ_CONTROL_VERSION),
					 kNeedMkcluster);

	if (vq_crc32(ControlFile, VQ_CONTROL_CRC_LENGTH) != ControlFile->crc)
		ereport(FATAL,
				(errmsg("incorrect checksum in control file")));

	if (ControlFile->catalog_version_no != CATALOG_VERSION_NO)
		INCOMPATIBLE(("The database cluster was initialized with CATALOG_VERSION_NO %d,"
					  " but the server was compiled with CATALOG_VERSION_NO %d.",
					  (int) ControlFile->catalog_version_no, CATALOG_VERSION_NO),
					 kNeedMkcluster);
	if (ControlFile->maxAlign != MAXIMUM_ALIGNOF)
		INCOMPATIBLE(("The database cluster was initialized with MAXALIGN %d,"
					  " but the server was compiled with MAXALIGN %d.",
					  (int) ControlFile->maxAlign, MAXIMUM_ALIGNOF),
					 kNeedMkcluster);
	/* Exact comparison on purpose; a NaN fails it too. */
	if (!(ControlFile->floatFormat == FLOATFORMAT_VALUE))
		INCOMPATIBLE(("The database cluster appears to use a different floating-point number "
					  "format than the server executable."),
					 kNeedMkcluster);

	/* The build constants, in the order they are checked. */
	static const struct
	{
		const char *name;
		uint32		ControlFileData::*field;
		uint32		value;
	}			constants[] = {
		{"BLCKSZ", &ControlFileData::blcksz, BLCKSZ},
		{"RELSEG_SIZE", &ControlFileData::relseg_size, RELSEG_SIZE},
		{"XLOG_BLCKSZ", &ControlFileData::xlog_blcksz, XLOG_BLCKSZ},
		{"XLOG_SEG_SIZE", &ControlFileData::xlog_seg_size, XLOG_SEG_SIZE},
		{"NAMEDATALEN", &ControlFileData::nameDataLen, NAMEDATALEN},
		{"INDEX_MAX_KEYS", &ControlFileData::indexMaxKeys, INDEX_MAX_KEYS},
		{"TOAST_MAX_CHUNK_SIZE", &ControlFileData::toast_max_chunk_size, TOAST_MAX_CHUNK_SIZE},
	};

	for (const auto &c : constants)
		if (ControlFile->*c.field != c.value)
			INCOMPATIBLE(("The database cluster was initialized with %s %d,"
						  " but the server was compiled with %s %d.",
						  c.name, (int) (ControlFile->*c.field), c.name, (int) c.value),
						 kNeedRecompile);

	if (ControlFile->enableIntTimes != true)
		INCOMPATIBLE(("The database cluster was initialized without HAVE_INT64_TIMESTAMP"
					  " but the server was compiled with HAVE_INT64_TIMESTAMP."),
					 kNeedRecompile);
	if (ControlFile->float4ByVal != FLOAT4PASSBYVAL)
		INCOMPATIBLE(("The database cluster was initialized without USE_FLOAT4_BYVAL"
					  " but the server was compiled with USE_FLOAT4_BYVAL."),
					 kNeedRecompile);
	if (ControlFile->float8ByVal != FLOAT8PASSBYVAL)
		INCOMPATIBLE(("The database cluster was initialized with USE_FLOAT8_BYVAL"
					  " but the server was compiled without USE_FLOAT8_BYVAL."),
					 kNeedRecompile);

	SetConfigOption("data_checksums", DataChecksumsEnabled() ? "yes" : "no", VQC_INTERNAL,
					VQC_S_OVERRIDE);
}

void
UpdateControlFile(void)
{
	control_file_crc(ControlFile);

	int			fd = BasicOpenFile(XLOG_CONTROL_FILE, O_RDWR, 0);

	if (fd < 0)
		ereport(PANIC,
				(errcode_for_file_access(),
				 errmsg("could not open control file \"%s\": %m", XLOG_CONTROL_FILE)));
	write_control_bytes(fd, ControlFile, sizeof(ControlFileData));
}

uint64
GetSystemIdentifier(void)
{
	Assert(ControlFile != nullptr);
	return ControlFile->system_identifier;
}

bool
DataChecksumsEnabled(void)
{
	Assert(ControlFile != nullptr);
	return ControlFile->data_checksum_version != 0;
}

void
GetOldestRestartPoint(WalPosition *oldrecptr, TimeLineID *oldtli)
{
	LWLockAcquire(ControlFileLWLock, LW_SHARED);
	*oldrecptr = ControlFile->checkPointCopy.redo;
	*oldtli = ControlFile->checkPointCopy.ThisTimeLineID;
	LWLockRelease(ControlFileLWLock);
}

/* ---------------------------------------------------------------- */
/* Bootstrap and the start of insertion                              */
/* ---------------------------------------------------------------- */

void
XLogSetCountersFromCheckpoint(const CheckPoint *checkPoint)
{
	ShmemVariableCache->nextXid = checkPoint->nextXid;
	ShmemVariableCache->nextOid = checkPoint->nextOid;
	ShmemVariableCache->oidCount = 0;
	MultiXactSetNextMXact(checkPoint->nextMulti, checkPoint->nextMultiOffset);
	SetTransactionIdLimit(checkPoint->oldestXid, checkPoint->oldestXidDB);
	SetMultiXactIdLimit(checkPoint->oldestMulti, checkPoint->oldestMultiDB);
}

void
BootStrapXLOG(void)
{
	CheckPoint	checkPoint;
	struct timeval tv;

	gettimeofday(&tv, nullptr);
	uint64		sysidentifier = (uint64) tv.tv_sec << 32;

	sysidentifier |= (uint32) (tv.tv_sec | tv.tv_usec);

	ThisTimeLineID = 1;

	/* One page, aligned for unbuffered writes. */
	char	   *buffer = static_cast<char *>(palloc(2 * XLOG_BLCKSZ));
	char	   *page = reinterpret_cast<char *>(TYPEALIGN(XLOG_BLCKSZ, buffer));

	memset(page, 0, XLOG_BLCKSZ);

	memset(&checkPoint, 0, sizeof(checkPoint));
	checkPoint.redo = XLOG_SEG_SIZE + SizeOfWalLongPHD;
	checkPoint.ThisTimeLineID = ThisTimeLineID;
	checkPoint.PrevTimeLineID = ThisTimeLineID;
	checkPoint.fullPageWrites = fullPageWrites;
	checkPoint.nextXidEpoch = 0;
	checkPoint.nextXid = FirstNormalTransactionId;
	checkPoint.nextOid = FirstBootstrapObjectId;
	checkPoint.nextMulti = 1;
	checkPoint.nextMultiOffset = 0;
	checkPoint.oldestXid = FirstNormalTransactionId;
	checkPoint.oldestXidDB = database_oid::template1;
	checkPoint.oldestMulti = 1;
	checkPoint.oldestMultiDB = database_oid::template1;
	checkPoint.time = (int64) time(nullptr);
	checkPoint.oldestActiveXid = 0;

	XLogSetCountersFromCheckpoint(&checkPoint);

	/* The first page of segment 1: its long header, then the shutdown checkpoint. */
	XLogFillCheckpointPage(page, XLOG_SEG_SIZE, sysidentifier, &checkPoint);

	bool		use_existent = false;

	openLogSegNo = 1;
	openLogFile = XLogFileInit(1, &use_existent, false);

	errno = 0;
	if (write_segment_pages(openLogFile, page, XLOG_BLCKSZ, 0, nullptr) != XLOG_BLCKSZ)
	{
		if (errno == 0)
			errno = ENOSPC;
		ereport(PANIC,
				(errcode_for_file_access(),
				 errmsg("could not write bootstrap transaction log file: %m")));
	}
	char		bootstrap_path[MAXVQPATH];

	XLogFilePath(bootstrap_path, ThisTimeLineID, openLogSegNo);
	if (vq_fsync(openLogFile, bootstrap_path) != 0)
		ereport(PANIC,
				(errcode_for_file_access(),
				 errmsg("could not fsync bootstrap transaction log file: %m")));
	if (fd_sys_close(openLogFile, bootstrap_path) != 0)
		ereport(PANIC,
				(errcode_for_file_access(),
				 errmsg("could not close bootstrap transaction log file: %m")));
	openLogFile = -1;

	memset(static_cast<void *>(ControlFile), 0, sizeof(ControlFileData));
	ControlFile->system_identifier = sysidentifier;
	ControlFile->state = DB_SHUTDOWNED;
	ControlFile->time = checkPoint.time;
	ControlFile->checkPoint = checkPoint.redo;
	ControlFile->checkPointCopy = checkPoint;
	ControlFile->unloggedLSN = 1;
	ControlFile->MaxConnections = MaxConnections;
	ControlFile->max_prepared_xacts = max_prepared_xacts;
	ControlFile->max_locks_per_xact = max_locks_per_xact;
	ControlFile->wal_level = wal_level;
	ControlFile->data_checksum_version = bootstrap_data_checksum_version;
	WriteControlFile();

	BootStrapCLOG();
	BootStrapSUBTRANS();
	BootStrapMultiXact();

	pfree(buffer);
}

void
XLogPrepareInsertionAtEnd(WalPosition EndOfLog, WalPosition prevRecord, const char *endPage)
{
	WalInsertState *Insert = &XLogCtl->Insert;
	char	   *page = XLogSlotPage(0);
	WalPosition pagebegin = EndOfLog % XLOG_BLCKSZ == 0 ? EndOfLog - XLOG_BLCKSZ
		: EndOfLog - EndOfLog % XLOG_BLCKSZ;

	if (openLogFile >= 0)
		XLogFileClose();
	openLogSegNo = XLByteToPrevSeg(EndOfLog);
	openLogFile = XLogFileOpen(openLogSegNo);

	/*
	 * Slot 0 holds the page the end falls in (zeroes when the end is at a
	 * page boundary), its bytes after the end zeroed: what a crash left
	 * there is no part of the log.  A full page leaves the next insert to
	 * advance.  Everything before the end is on disk.
	 */
	if (endPage != nullptr)
		memcpy(page, endPage, XLOG_BLCKSZ);
	else
		memset(page, 0, XLOG_BLCKSZ);
	if (EndOfLog % XLOG_BLCKSZ != 0)
		memset(page + EndOfLog % XLOG_BLCKSZ, 0, XLOG_BLCKSZ - EndOfLog % XLOG_BLCKSZ);

	XLogCtl->xlblocks[0] = pagebegin + XLOG_BLCKSZ;
	Insert->curridx = 0;
	Insert->currpage = page;
	Insert->currpos = page + (EndOfLog - pagebegin);
	Insert->PrevRecord = prevRecord;

	XLogCtl->LogwrtResult.Write = XLogCtl->LogwrtResult.Flush = EndOfLog;
	XLogCtl->LogwrtRqst = XLogCtl->LogwrtResult;
	LogwrtResult = XLogCtl->LogwrtResult;
	XLogCtl->write_curridx = EndOfLog % XLOG_BLCKSZ == 0 ? NextBufIdx(0) : 0;
}
