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

/* In the checkpointer: moves every queued request into the pending table. */
extern void AbsorbFsyncRequests(void);

/*
 * Called by the checkpoint's buffer writes after each page, with the
 * fraction written so far, to pace them over the checkpoint interval.
 */
extern void CheckpointWriteDelay(int flags, double progress);
/* Calls of CheckpointWriteDelay in this process (for tests of the pacing). */
extern int	CheckpointWriteDelayCalls;

/* The checkpointer records its process id here when it starts (0 = none runs). */
extern void CheckpointerSetRunning(pid_t pid);

#endif /* VQ_VQMASTER_CHECKPOINTER_H */
