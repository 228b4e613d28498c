/*
 * checkpointer.h
 *	  The checkpointer's shared request queue: other processes forward the
 *	  fsync, forget and unlink requests of the storage manager to it, and the
 *	  checkpointer absorbs them into its pending-operations table.
 */
#ifndef VQ_VQMASTER_CHECKPOINTER_H
#define VQ_VQMASTER_CHECKPOINTER_H

#include "c.h"

#include "common/relpath.h"

extern Size CheckpointerShmemSize(void);
extern void CheckpointerShmemInit(void);

/*
 * Queues one request; false when not under the supervisor, when no
 * checkpointer runs, or when the queue is full even after removing
 * duplicates.  Never called in the checkpointer itself.
 */
extern bool ForwardFsyncRequest(RelFileNode rnode, ForkId forknum, BlockNumber segno);
/* Whether a checkpointer process runs to take forwarded requests. */
extern bool vq_checkpointer_running(void);

/* In the checkpointer: moves every queued request into the pending table. */
extern void AbsorbFsyncRequests(void);

/* Causes of a checkpoint request (RequestCheckpoint's flags). */
#define CHECKPOINT_IS_SHUTDOWN 0x0001
#define CHECKPOINT_END_OF_RECOVERY 0x0002
#define CHECKPOINT_IMMEDIATE 0x0004
#define CHECKPOINT_FORCE 0x0008
#define CHECKPOINT_WAIT 0x0010
#define CHECKPOINT_CAUSE_XLOG 0x0020
#define CHECKPOINT_CAUSE_TIME 0x0040
#define CHECKPOINT_FLUSH_ALL 0x0080

/*
 * Asks the checkpointer for a checkpoint or restart point.  With
 * CHECKPOINT_WAIT it returns when one started after the request has ended,
 * with ERROR when that one failed or when no checkpointer could be
 * signalled within about 2 s (without the flag that is only logged).
 * A stand-alone process makes the checkpoint itself.
 */
extern void RequestCheckpoint(int flags);

/*
 * Called by the checkpoint's buffer writes after each page, with the
 * fraction written so far, to pace them over the checkpoint interval.
 */
extern void CheckpointWriteDelay(int flags, double progress);
/* Calls of CheckpointWriteDelay in this process. */
extern int	CheckpointWriteDelayCalls;

/* The checkpointer records its process id here when it starts (0 = none runs). */
extern void CheckpointerSetRunning(pid_t pid);

/*
 * True at the first call after a checkpoint completed (and at the first
 * call in a process after any checkpoint): the background writer then
 * closes its storage files.
 */
extern bool FirstCallSinceLastCheckpoint(void);

/*
 * Main routine of the checkpointer (auxiliary process type 4): timed and
 * requested checkpoints (restart points during recovery), forced segment
 * switches for archive_timeout, and the shutdown checkpoint on SIGUSR2.
 * Never returns.
 */
vq_attribute_noreturn extern void CheckpointerMain(void);

#endif /* VQ_VQMASTER_CHECKPOINTER_H */
