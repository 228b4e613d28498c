/*
 * checkpointer.cpp
 *	  The checkpointer's shared request queue, and checkpoint requests.
 *
 * The queue holds NBuffers requests (a process may dirty every buffer
 * before the checkpointer absorbs).  When it is full, duplicates are
 * removed first: requests for the same segment are the same request, and
 * the pending table does the same work for one as for many.  Absorbing
 * copies the queue out under the lock and remembers the requests after
 * releasing it, inside a critical section: losing a request would lose an
 * fsync.
 *
 * The checkpointer process makes every checkpoint of a running server:
 * when checkpoint_timeout has passed, when another process asks for one
 * (RequestCheckpoint signals it with SIGINT) and, on SIGUSR2, the shutdown
 * checkpoint.  Requesters that wait watch the started, done and failed
 * counters of the shared area.
 */
#include "vortaq.h"

#include "storage/ipc.h"

#include <cstring>

#include "access/xlog.h"
#include "bootstrap/bootstrap.h"
#include "miscadmin.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/md.h"
#include "storage/proc.h"
#include "storage/shmem.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "access/xlog_redo.h"
#include "port/vq_signal.h"
#include "replication/syncrep.h"
#include "storage/vqmaster_deathwatch.h"
#include "storage/smgr.h"
#include "storage/spin.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"
#include "vqmaster/aux_common.h"
#include "vqmaster/vqstat.h"
#include "vqmaster/checkpointer.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <ctime>
#include <sys/time.h>

namespace
{

struct CheckpointerRequest
{
	RelFileNode rnode;
	ForkId		forknum;
	BlockNumber segno;
};

/*
 * The shared area.  ckpt_lck guards the counters and the pending flags;
 * CheckpointerRequestLWLock guards everything from num_backend_writes on.
 * A checkpoint is complete for a requester when ckpt_done has caught up
 * with the ckpt_started it saw change; ckpt_failed tells whether one of
 * those failed.
 */
struct CheckpointerShmemStruct
{
	pid_t		checkpointer_pid;
	slock_t		ckpt_lck;
	int			ckpt_started;
	int			ckpt_done;
	int			ckpt_failed;
	int			ckpt_flags;		/* flags ORed by requesters since the last start */
	uint32		num_backend_writes;
	uint32		num_backend_fsync;
	int			num_requests;
	int			max_requests;
	CheckpointerRequest requests[1];	/* max_requests of them */
};

static_assert(sizeof(CheckpointerRequest) == 20);
static_assert(offsetof(CheckpointerShmemStruct, requests) == 40);

CheckpointerShmemStruct *CheckpointerShmem = nullptr;

/* Removes duplicate requests, keeping the last of each; true if room was made. */
bool
compact_request_queue(void)
{
	int			n = CheckpointerShmem->num_requests;
	DynaHashControl ctl;

	memset(&ctl, 0, sizeof ctl);
	ctl.key_size = sizeof(CheckpointerRequest);
	ctl.entry_size = sizeof(CheckpointerRequest) + sizeof(int);
	ctl.hash = tag_hash;

	DynaHashTable *htab = hash_create("CompactCheckpointerRequestQueue", n, &ctl,
									  DHC_ENTRY_SIZES | DHC_HASH_FUNCTION);
	bool	   *skip = palloc0_array<bool>(n);
	int			preserve_count = 0;

	for (int i = 0; i < n; i++)
	{
		CheckpointerRequest key;
		bool		found;

		memset(&key, 0, sizeof key);
		key = CheckpointerShmem->requests[i];

		char	   *entry = static_cast<char *>(hash_search(htab, &key, HASH_ACTION_ENTER, &found));
		int		   *slot = reinterpret_cast<int *>(entry + sizeof(CheckpointerRequest));

		if (found)
			skip[*slot] = true;
		*slot = i;
	}
	hash_destroy(htab);

	int			num_skipped = 0;

	for (int i = 0; i < n; i++)
		if (skip[i])
			num_skipped++;
	if (num_skipped == 0)
	{
		pfree(skip);
		return false;
	}
	for (int i = 0; i < n; i++)
	{
		if (skip[i])
			continue;
		CheckpointerShmem->requests[preserve_count++] = CheckpointerShmem->requests[i];
	}
	CheckpointerShmem->num_requests = preserve_count;
	pfree(skip);
	elog(DEBUG1, "compacted fsync request queue from %d entries to %d entries",
		 n, preserve_count);
	return true;
}

}							/* namespace */

Size
CheckpointerShmemSize(void)
{
	Size		size = offsetof(CheckpointerShmemStruct, requests);

	return add_size(size, mul_size(NBuffers, sizeof(CheckpointerRequest)));
}

void
CheckpointerShmemInit(void)
{
	Size		size = CheckpointerShmemSize();
	bool		found;

	CheckpointerShmem = static_cast<CheckpointerShmemStruct *>(
		ShmemInitStruct("Checkpointer Data", size, &found));
	if (!found)
	{
		memset(CheckpointerShmem, 0, size);
		SpinLockInit(&CheckpointerShmem->ckpt_lck);
		CheckpointerShmem->max_requests = NBuffers;
	}
}

void
CheckpointerSetRunning(pid_t pid)
{
	CheckpointerShmem->checkpointer_pid = pid;
}

bool
ForwardFsyncRequest(RelFileNode rnode, ForkId forknum, BlockNumber segno)
{
	if (!IsUnderVqmaster || CheckpointerShmem == nullptr)
		return false;
	if (AmCheckpointerProcess())
		elog(ERROR, "ForwardFsyncRequest must not be called in checkpointer");

	/* The background writer's writes are counted by its own statistics. */
	const bool	count_backend = MyAuxProcType != BgWriterProcess;

	LWLockAcquire(CheckpointerRequestLWLock, LW_EXCLUSIVE);
	if (count_backend)
		CheckpointerShmem->num_backend_writes++;
	if (CheckpointerShmem->checkpointer_pid == 0 ||
		(CheckpointerShmem->num_requests >= CheckpointerShmem->max_requests &&
		 !compact_request_queue()))
	{
		if (count_backend)
			CheckpointerShmem->num_backend_fsync++;
		LWLockRelease(CheckpointerRequestLWLock);
		return false;
	}

	CheckpointerRequest *request = &CheckpointerShmem->requests[CheckpointerShmem->num_requests++];

	memset(request, 0, sizeof *request);
	request->rnode = rnode;
	request->forknum = forknum;
	request->segno = segno;

	bool		too_full = CheckpointerShmem->num_requests >= CheckpointerShmem->max_requests / 2;

	LWLockRelease(CheckpointerRequestLWLock);
	if (too_full && ProcGlobal != nullptr && ProcGlobal->checkpointerLatch != nullptr)
		SetLatch(ProcGlobal->checkpointerLatch);
	return true;
}

bool
vq_checkpointer_running(void)
{
	if (!IsUnderVqmaster || CheckpointerShmem == nullptr)
		return false;
	LWLockAcquire(CheckpointerRequestLWLock, LW_SHARED);

	const bool	running = CheckpointerShmem->checkpointer_pid != 0;

	LWLockRelease(CheckpointerRequestLWLock);
	return running;
}

void
AbsorbFsyncRequests(void)
{
	if (!AmCheckpointerProcess() || CheckpointerShmem == nullptr)
		return;

	LWLockAcquire(CheckpointerRequestLWLock, LW_EXCLUSIVE);

	PendingBgWriterStats.m_buf_written_backend += CheckpointerShmem->num_backend_writes;
	PendingBgWriterStats.m_buf_fsync_backend += CheckpointerShmem->num_backend_fsync;
	CheckpointerShmem->num_backend_writes = 0;
	CheckpointerShmem->num_backend_fsync = 0;

	int			n = CheckpointerShmem->num_requests;
	CheckpointerRequest *requests = nullptr;

	if (n > 0)
	{
		requests = palloc_array<CheckpointerRequest>(n);
		memcpy(requests, CheckpointerShmem->requests, n * sizeof(CheckpointerRequest));
	}
	CheckpointerShmem->num_requests = 0;
	LWLockRelease(CheckpointerRequestLWLock);

	START_CRIT_SECTION();
	for (int i = 0; i < n; i++)
		RememberFsyncRequest(requests[i].rnode, requests[i].forknum, requests[i].segno);
	END_CRIT_SECTION();

	if (requests)
		pfree(requests);
}

bool
FirstCallSinceLastCheckpoint(void)
{
	static int	ckpt_done_seen = 0;

	SpinLockAcquire(&CheckpointerShmem->ckpt_lck);
	const int	done = CheckpointerShmem->ckpt_done;

	SpinLockRelease(&CheckpointerShmem->ckpt_lck);

	const bool	first = done != ckpt_done_seen;

	ckpt_done_seen = done;
	return first;
}

/* ---------------------------------------------------------------- */
/* The checkpointer process                                          */
/* ---------------------------------------------------------------- */

namespace
{
std::atomic<bool> got_reload{false};
std::atomic<bool> checkpoint_requested{false};
std::atomic<bool> shutdown_requested{false};

/* Times in seconds. */
int64		last_checkpoint_time = 0;
int64		last_xlog_switch_time = 0;

bool		ckpt_active = false;
WalPosition ckpt_start_recptr = 0;
int64		ckpt_start_time = 0;
double		ckpt_cached_elapsed = 0.0;

constexpr int kWritesPerAbsorb = 1000;
int			absorb_counter = kWritesPerAbsorb;

void
ChkptSigHupHandler(int)
{
	vq_aux_raise(got_reload);
}

void
ReqCheckpointHandler(int)
{
	vq_aux_raise(checkpoint_requested);
}

void
ReqShutdownHandler(int)
{
	vq_aux_raise(shutdown_requested);
}

int64
now_seconds(void)
{
	return static_cast<int64>(time(nullptr));
}

void
UpdateSharedMemoryConfig(void)
{
	UpdateFullPageWrites();
	SyncRepUpdateSyncStandbysDefined();
	elog(DEBUG2, "checkpointer updated shared memory configuration values");
}

void
reload_if_asked(void)
{
	if (got_reload.exchange(false))
	{
		ProcessConfigFile(VQC_SIGHUP);
		UpdateSharedMemoryConfig();
	}
}

/* Forces a segment switch when archive_timeout has passed since the last one. */
void
CheckArchiveTimeout(void)
{
	if (XLogArchiveTimeout <= 0 || RecoveryInProgress())
		return;

	const int64 now = now_seconds();

	if (now - last_xlog_switch_time < XLogArchiveTimeout)
		return;

	const int64 last_time = std::max(last_xlog_switch_time, GetLastSegSwitchTime());

	if (now - last_time >= XLogArchiveTimeout)
	{
		const WalPosition switchpoint = RequestXLogSwitch();

		/* On a boundary nothing was written since the last switch, so nothing was switched out. */
		if (switchpoint % XLOG_SEG_SIZE != 0)
			ereport(DEBUG1,
					(errmsg("transaction log switch forced (archive_timeout=%d)",
							XLogArchiveTimeout)));
		last_xlog_switch_time = now;
	}
}

/* Whether the checkpoint's writes are ahead of the schedule set by checkpoint_completion_target. */
bool
checkpoint_progress_on_time(double progress)
{
	progress *= CheckPointCompletionTarget;
	if (progress < ckpt_cached_elapsed)
		return false;

	if (!RecoveryInProgress())
	{
		const WalPosition recptr = GetInsertRecPtr();
		const double elapsed_xlogs = static_cast<double>(recptr - ckpt_start_recptr) /
			static_cast<double>(XLOG_SEG_SIZE) / CheckPointSegments;

		if (progress < elapsed_xlogs)
		{
			ckpt_cached_elapsed = elapsed_xlogs;
			return false;
		}
	}

	struct timeval now;

	gettimeofday(&now, nullptr);

	const double elapsed_time = (static_cast<double>(now.tv_sec - ckpt_start_time) +
								 now.tv_usec / 1000000.0) / CheckPointTimeout;

	if (progress < elapsed_time)
	{
		ckpt_cached_elapsed = elapsed_time;
		return false;
	}
	return true;
}

bool
immediate_checkpoint_requested(void)
{
	if (!checkpoint_requested.load())
		return false;
	SpinLockAcquire(&CheckpointerShmem->ckpt_lck);
	const bool	immediate = (CheckpointerShmem->ckpt_flags & CHECKPOINT_IMMEDIATE) != 0;

	SpinLockRelease(&CheckpointerShmem->ckpt_lck);
	return immediate;
}

/* A checkpoint that failed still ends: waiters see the failed counter move. */
void
checkpointer_after_error(void)
{
	if (ckpt_active)
	{
		SpinLockAcquire(&CheckpointerShmem->ckpt_lck);
		CheckpointerShmem->ckpt_failed++;
		CheckpointerShmem->ckpt_done = CheckpointerShmem->ckpt_started;
		SpinLockRelease(&CheckpointerShmem->ckpt_lck);
		ckpt_active = false;
	}
}

void
run_checkpoint(int flags, int64 now)
{
	const bool	restartpoint = RecoveryInProgress();

	SpinLockAcquire(&CheckpointerShmem->ckpt_lck);
	flags |= CheckpointerShmem->ckpt_flags;
	CheckpointerShmem->ckpt_flags = 0;
	CheckpointerShmem->ckpt_started++;
	SpinLockRelease(&CheckpointerShmem->ckpt_lck);

	/* The end-of-recovery checkpoint is a real one although recovery is not over yet. */
	const bool	do_restartpoint = restartpoint && (flags & CHECKPOINT_END_OF_RECOVERY) == 0;
	const int	elapsed_secs = static_cast<int>(now - last_checkpoint_time);

	if (!do_restartpoint && (flags & CHECKPOINT_CAUSE_XLOG) != 0 && elapsed_secs < CheckPointWarning)
		ereport(LOG,
				(errmsg_plural("checkpoints are occurring too frequently (%d second apart)",
							   "checkpoints are occurring too frequently (%d seconds apart)",
							   elapsed_secs, elapsed_secs),
				 errhint("Consider increasing the configuration parameter \"checkpoint_segments\".")));

	ckpt_active = true;
	if (!do_restartpoint)
		ckpt_start_recptr = GetInsertRecPtr();
	ckpt_start_time = now;
	ckpt_cached_elapsed = 0.0;

	bool		performed = true;

	if (do_restartpoint)
		performed = CreateRestartPoint(flags);
	else
		CreateCheckPoint(flags);

	smgrcloseall();

	SpinLockAcquire(&CheckpointerShmem->ckpt_lck);
	CheckpointerShmem->ckpt_done = CheckpointerShmem->ckpt_started;
	SpinLockRelease(&CheckpointerShmem->ckpt_lck);

	/* A restart point with nothing new to restart from is tried again in 15 s. */
	if (performed)
		last_checkpoint_time = now;
	else
		last_checkpoint_time = now - CheckPointTimeout + 15;
	ckpt_active = false;
}

void
checkpointer_pass(void)
{
	ResetLatch(&MyProc->procLatch);
	AbsorbFsyncRequests();

	reload_if_asked();

	bool		do_checkpoint = false;
	int			flags = 0;

	if (checkpoint_requested.exchange(false))
	{
		do_checkpoint = true;
		PendingBgWriterStats.m_requested_checkpoints++;
	}
	if (shutdown_requested.load())
	{
		ExitOnAnyError = true;
		ShutdownXLOG(0, 0);
		proc_exit(0);
	}

	int64		now = now_seconds();

	if (now - last_checkpoint_time >= CheckPointTimeout)
	{
		if (!do_checkpoint)
			PendingBgWriterStats.m_timed_checkpoints++;
		do_checkpoint = true;
		flags |= CHECKPOINT_CAUSE_TIME;
	}

	if (do_checkpoint)
		run_checkpoint(flags, now);

	CheckArchiveTimeout();
	vqstat_send_bgwriter();

	now = now_seconds();

	const int64 since_checkpoint = now - last_checkpoint_time;

	if (since_checkpoint >= CheckPointTimeout)
		return;

	int64		cur_timeout = CheckPointTimeout - since_checkpoint;

	if (XLogArchiveTimeout > 0 && !RecoveryInProgress())
	{
		const int64 since_switch = now - last_xlog_switch_time;

		if (since_switch >= XLogArchiveTimeout)
			return;
		cur_timeout = std::min(cur_timeout, XLogArchiveTimeout - since_switch);
	}

	const int	rc = WaitLatch(&MyProc->procLatch,
							   WAKE_LATCH_SET | WAKE_TIMEOUT | WAKE_SUPERVISOR_DEATH,
							   cur_timeout * 1000L);

	if (rc & WAKE_SUPERVISOR_DEATH)
		proc_exit(1);
}

/*
 * A stand-alone process has no checkpointer: it makes the checkpoint
 * itself, at once, and a restart point while it is still recovering (a
 * stand-alone standby asks for those as the checkpointer's timer would).
 * A request from inside a critical section or under lightweight locks
 * cannot be served in place, where the checkpoint would wait for locks its
 * caller holds; only causes that need no waiting come from there, and the
 * request is dropped.  A failure is logged as it happened and the caller
 * gets the request's own error, as a waiting requester of the checkpointer
 * would.
 */
void
make_checkpoint_here(int flags)
{
	if (CritSectionCount > 0 || LWLocksHeldCount() > 0)
	{
		Assert((flags & CHECKPOINT_WAIT) == 0);
		return;
	}

	MemoryContext saved = CurrentMemoryContext;

	VQ_TRY();
	{
		if (RecoveryInProgress())
			(void) CreateRestartPoint(flags | CHECKPOINT_IMMEDIATE);
		else
			CreateCheckPoint(flags | CHECKPOINT_IMMEDIATE);
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(saved);
		EmitErrorReport();
		FlushErrorState();
		ereport(ERROR,
				(errmsg("checkpoint request failed"),
				 errhint("Consult recent messages in the server log for details.")));
	}
	VQ_END_TRY();
	smgrcloseall();
}

}							/* namespace */

int			CheckpointWriteDelayCalls = 0;

void
CheckpointWriteDelay(int flags, double progress)
{
	CheckpointWriteDelayCalls++;
	if (!AmCheckpointerProcess())
		return;

	if ((flags & CHECKPOINT_IMMEDIATE) == 0 && !shutdown_requested.load() &&
		!immediate_checkpoint_requested() && checkpoint_progress_on_time(progress))
	{
		reload_if_asked();
		AbsorbFsyncRequests();
		absorb_counter = kWritesPerAbsorb;
		CheckArchiveTimeout();
		vqstat_send_bgwriter();
		vq_usleep(100000L);
	}
	else if (--absorb_counter <= 0)
	{
		/* Behind schedule or hurried: no sleep, but the queue must not fill up meanwhile. */
		AbsorbFsyncRequests();
		absorb_counter = kWritesPerAbsorb;
	}
}

void
RequestCheckpoint(int flags)
{
	if (!IsUnderVqmaster)
	{
		make_checkpoint_here(flags);
		return;
	}

	SpinLockAcquire(&CheckpointerShmem->ckpt_lck);
	const int	old_failed = CheckpointerShmem->ckpt_failed;
	const int	old_started = CheckpointerShmem->ckpt_started;

	CheckpointerShmem->ckpt_flags |= flags;
	SpinLockRelease(&CheckpointerShmem->ckpt_lck);

	/*
	 * The checkpointer may be starting or restarting: give it about 2 s.  A
	 * request made inside a critical section or under lightweight locks
	 * (the WAL writing that filled a segment) never waits, and must not
	 * stall everyone who needs those locks meanwhile: it tries once, and
	 * its flags stay pending for the checkpointer to find when it starts.
	 */
	const bool	may_sleep = CritSectionCount == 0 && LWLocksHeldCount() == 0;
	const int	max_signal_tries = may_sleep ? 20 : 0;

	for (int ntries = 0;; ntries++)
	{
		const pid_t pid = CheckpointerShmem->checkpointer_pid;
		const bool	no_pid = pid == 0;

		if (!no_pid && kill(pid, SIGINT) == 0)
			break;
		if (ntries >= max_signal_tries)
		{
			if (!may_sleep)
			{
				Assert((flags & CHECKPOINT_WAIT) == 0);
				return;
			}
			const int	elevel = (flags & CHECKPOINT_WAIT) ? ERROR : LOG;

			if (no_pid)
				elog(elevel, "could not request checkpoint because checkpointer not running");
			else
				elog(elevel, "could not signal for checkpoint: %m");
			return;
		}
		InterruptCheck();
		vq_usleep(100000L);
	}

	if ((flags & CHECKPOINT_WAIT) == 0)
		return;

	int			new_started;

	for (;;)
	{
		SpinLockAcquire(&CheckpointerShmem->ckpt_lck);
		new_started = CheckpointerShmem->ckpt_started;
		SpinLockRelease(&CheckpointerShmem->ckpt_lck);
		if (new_started != old_started)
			break;
		InterruptCheck();
		vq_usleep(100000L);
	}

	int			new_failed;

	for (;;)
	{
		SpinLockAcquire(&CheckpointerShmem->ckpt_lck);
		const int	new_done = CheckpointerShmem->ckpt_done;

		new_failed = CheckpointerShmem->ckpt_failed;
		SpinLockRelease(&CheckpointerShmem->ckpt_lck);
		/* Counters wrap: compare by their difference. */
		if (static_cast<int32>(static_cast<uint32>(new_done) - static_cast<uint32>(new_started)) >= 0)
			break;
		InterruptCheck();
		vq_usleep(100000L);
	}

	if (new_failed != old_failed)
		ereport(ERROR,
				(errmsg("checkpoint request failed"),
				 errhint("Consult recent messages in the server log for details.")));
}

void
CheckpointerMain(void)
{
	if (!IsUnderVqmaster || MyProc == nullptr)
		ereport(FATAL, (errmsg_internal("checkpointer process can only run under the supervisor")));

	CheckpointerSetRunning(MyProcPid);

	vq_aux_common_signals();
	wqsignal(SIGHUP, ChkptSigHupHandler);
	wqsignal(SIGINT, ReqCheckpointHandler);
	wqsignal(SIGTERM, SIG_IGN);
	wqsignal(SIGUSR2, ReqShutdownHandler);

	last_checkpoint_time = last_xlog_switch_time = now_seconds();

	MemoryContext context = vq_aux_process_context("Checkpointer");

	wqsigsetmask(SignalMaskUnblocked);
	UpdateSharedMemoryConfig();
	ProcGlobal->checkpointerLatch = &MyProc->procLatch;

	/* Requests made while no checkpointer ran are served first. */
	SpinLockAcquire(&CheckpointerShmem->ckpt_lck);
	if (CheckpointerShmem->ckpt_flags != 0)
		checkpoint_requested.store(true);
	SpinLockRelease(&CheckpointerShmem->ckpt_lck);

	vq_aux_run_passes(context, checkpointer_pass, checkpointer_after_error);
}
