/*
 * bufmgr.h
 *	  The buffer manager, as far as it exists yet: the count of local
 *	  buffers that the check hook of temp_buffers reads, the buffer drops
 *	  the storage manager calls, and reading, pinning, locking and dirtying
 *	  pages by relation file identity (a process-local stand-in until the
 *	  shared pool exists).
 */
#ifndef VQ_STORAGE_BUFMGR_H
#define VQ_STORAGE_BUFMGR_H

#include "c.h"
#include "access/xlogdefs.h"
#include "common/relpath.h"
#include "storage/bufpage.h"
#include "storage/itemptr.h"

/* Local buffers this session has created (0 until a temporary table is touched). */
extern int	NLocBuffer;

struct RelFileNodeWithBackend;

/* Discard the buffered blocks of a fork from firstDelBlock on, without writing them. */
extern void DropRelFileNodeBuffers(RelFileNodeWithBackend rnode, ForkId forkNum,
								   BlockNumber firstDelBlock);
/* Discard every buffered block of the given relations. */
extern void DropRelFileNodesAllBuffers(RelFileNodeWithBackend *rnodes, int nnodes);

/* A shared (positive) or local (negative) buffer number; 0 is none. */
typedef int Buffer;

#define InvalidBuffer 0

/* How a read fills the buffer (the numbers are fixed). */
enum BufferReadMode : int
{
	RBM_NORMAL = 0,				/* read and verify; a bad page is an error */
	RBM_ZERO = 1,				/* do not read: an all-zero page */
	RBM_ZERO_ON_ERROR = 2,		/* read; a bad page is zeroed with a warning */
	RBM_NORMAL_NO_LOG = 3,		/* as normal (redo treats a missing page apart) */
	RBM_ZERO_AND_LOCK = 4,		/* as zero, returned exclusively locked */
	RBM_ZERO_AND_CLEANUP_LOCK = 5,	/* as zero, returned cleanup-locked */
};

/* A bulk operation's ring of buffers; null for normal replacement. */
typedef struct BufferRingData *BufferRing;

/* Block number asking a read to extend the fork by one new block. */
#define P_NEW InvalidBlockNumber

/* Content lock modes of LockBuffer. */
#define BUFFER_LOCK_UNLOCK 0
#define BUFFER_LOCK_SHARE 1
#define BUFFER_LOCK_EXCLUSIVE 2

/* Reads a block by relation file identity (no relation-cache entry), pinned. */
extern Buffer ReadBufferWithoutRelcache(RelFileNode rnode, ForkId forkNum, BlockNumber blockNum,
										BufferReadMode mode, BufferRing strategy);
/* Drops one pin of the buffer and forgets it from CurrentResourceOwner. */
extern void ReleaseBuffer(Buffer buffer);
extern void UnlockReleaseBuffer(Buffer buffer);
extern void MarkBufferDirty(Buffer buffer);
extern void LockBuffer(Buffer buffer, int mode);
extern void LockBufferForCleanup(Buffer buffer);
extern BlockNumber BufferGetBlockNumber(Buffer buffer);
/* WARNING describing a pin still held at commit. */
extern void PrintBufferLeakWarning(Buffer buffer);

/* The page of a pinned buffer. */
extern Page BufferGetPage(Buffer buffer);
/* The identity of a pinned buffer's page, read without locking. */
extern void BufferGetTag(Buffer buffer, RelFileNode *rnode, ForkId *forknum, BlockNumber *blknum);
/* The page LSN of a pinned buffer, safe under a share lock. */
extern WalPosition BufferGetLSNAtomic(Buffer buffer);

/*
 * Until the pool exists, a buffer number (1 to 64) can also name a page the
 * caller registered here (tests of the WAL use it); it is pinned once and
 * never written.  Registering page null forgets the number.
 */
extern void BufferStandInRegister(Buffer buffer, Page page, RelFileNode rnode, ForkId forknum,
								  BlockNumber blknum);

#endif /* VQ_STORAGE_BUFMGR_H */
