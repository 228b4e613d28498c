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
#include "vqmaster/aux_idle.h"
#include "vqmaster/checkpointer.h"

#include <csignal>

namespace
{

struct CheckpointerRequest
{
	RelFileNode rnode;
	ForkId		forknum;
	BlockNumber segno;
};

struct CheckpointerShmemStruct
{
	pid_t		checkpointer_pid;
	int			num_requests;
	int			max_requests;
	CheckpointerRequest requests[1];	/* max_requests of them */
};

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
		CheckpointerShmem->max_requests = NBuffers;
	}
}

/* stand-in [checkpointer-running] until the checkpointer */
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

	LWLockAcquire(CheckpointerRequestLWLock, LW_EXCLUSIVE);
	if (CheckpointerShmem->checkpointer_pid == 0 ||
		(CheckpointerShmem->num_requests >= CheckpointerShmem->max_requests &&
		 !compact_request_queue()))
	{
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

int			CheckpointWriteDelayCalls = 0;

/* The checkpointer process does not exist yet, so there is no schedule to keep. */
/* stand-in [checkpoint-write-delay] until the checkpointer */
void
CheckpointWriteDelay(int flags, double progress)
{
	(void) flags;
	(void) progress;
	CheckpointWriteDelayCalls++;
}

/*
 * No checkpointer process exists yet: the caller makes the checkpoint (a
 * restart point during recovery) itself, as a stand-alone server does.  A
 * failure is logged as it happened and the caller gets the request's own
 * error.  A request from inside a critical section or under lightweight
 * locks (the WAL writer asking for one after a segment filled) cannot be
 * served in place, where the checkpoint would wait for locks its caller
 * holds; with no process to hand it to, it is dropped: only the causes
 * that need no waiting come from there.
 */
/* stand-in [request-checkpoint] until the checkpointer */
void
RequestCheckpoint(int flags)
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
			(void) CreateRestartPoint(flags);
		else
			CreateCheckPoint(flags);
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(saved);
		EmitErrorReport();
		FlushErrorState();
		ereport(ERROR,
				(errmsg("checkpoint request failed")));
	}
	VQ_END_TRY();
}

/* The shutdown checkpoint, written when the supervisor asks for it. */
static void
write_shutdown_checkpoint(void)
{
	InitXLOGAccess();
	ShutdownXLOG(0, 0);
}

/*
 * The checkpointer never marks itself running: every process then syncs
 * its own writes, and checkpoint requests are made by their callers.
 */
/* stand-in [aux-process-mains] until the auxiliary processes */
void
CheckpointerMain(void)
{
	aux_process_idle_main("checkpointer process", SIGUSR2, write_shutdown_checkpoint);
}
