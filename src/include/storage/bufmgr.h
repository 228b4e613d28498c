/*
 * bufmgr.h
 *	  The buffer manager: pages of relation forks in the shared buffer pool
 *	  (or, for temporary relations, in the process's local buffers), pinned,
 *	  locked, dirtied and written back on behalf of every caller.
 *
 * A caller reads (relation, fork, block) and gets a Buffer number that
 * stays valid while it holds a pin; it takes the content lock in share or
 * exclusive mode, looks at or changes the 8192-byte page, marks it dirty
 * and lets go of lock and pin.  Positive numbers are shared buffers
 * (index + 1), negative ones local buffers (-1 is local index 0); 0 is none.
 */
#ifndef VQ_STORAGE_BUFMGR_H
#define VQ_STORAGE_BUFMGR_H

#include "c.h"
#include "access/xlogdefs.h"
#include "common/relpath.h"
#include "storage/bufpage.h"
#include "storage/itemptr.h"
#include "utils/guc.h"

struct RelFileNodeWithBackend;
struct RelationData;
struct SMgrRelationData;
struct Latch;

/* A shared (positive) or local (negative) buffer number; 0 is none. */
typedef int Buffer;

#define InvalidBuffer 0

/* How ReadBufferExtended treats the block it is asked for. */
enum BufferReadMode : int32
{
	RBM_NORMAL = 0,				/* read and verify; a bad page is an error */
	RBM_ZERO = 1,				/* do not read: the page becomes zeros */
	RBM_ZERO_ON_ERROR = 2,		/* read; a bad page is zeroed with a warning */
	RBM_NORMAL_NO_LOG = 3,		/* as normal here (the redo routines tell them apart) */
	RBM_ZERO_AND_LOCK = 4,		/* as zero, returned holding the exclusive content lock */
	RBM_ZERO_AND_CLEANUP_LOCK = 5,	/* as zero, returned holding a cleanup lock */
};

/* Kinds of access strategy: the ring a bulk operation reuses. */
enum BufferRingKind : int32
{
	BAS_NORMAL = 0,				/* no ring */
	BAS_BULKREAD = 1,			/* large sequential scans: 32 buffers */
	BAS_BULKWRITE = 2,			/* bulk loads: 2048 buffers */
	BAS_VACUUM = 3,				/* vacuum: 32 buffers */
};

/* A bulk operation's ring of buffers; null for normal replacement. */
struct BufferRing;

/* Content lock modes of LockBuffer. */
#define BUFFER_LOCK_UNLOCK 0
#define BUFFER_LOCK_SHARE 1
#define BUFFER_LOCK_EXCLUSIVE 2

/* The pool and the process's local buffers (storage/buffer). */
extern int	NLocBuffer;
extern char *BufferBlocks;
extern char **LocalBufferBlockPointers;
extern int32 *PrivateRefCount;
extern int32 *LocalRefCount;

static inline bool
BufferIsLocal(Buffer buffer)
{
	return buffer < 0;
}

/* True for a buffer number inside the pool or the local buffers. */
static inline bool
BufferIsValid(Buffer buffer)
{
	return buffer != InvalidBuffer && buffer >= -NLocBuffer && buffer <= NBuffers;
}

/* The page of a pinned buffer. */
static inline char *
BufferGetBlock(Buffer buffer)
{
	if (BufferIsLocal(buffer))
		return LocalBufferBlockPointers[-buffer - 1];
	return BufferBlocks + static_cast<Size>(buffer - 1) * BLCKSZ;
}

static inline Page
BufferGetPage(Buffer buffer)
{
	return BufferGetBlock(buffer);
}

/* Set-up: shared memory (the supervisor) and each process's private part. */
extern Size BufferShmemSize(void);
extern void InitBufferPool(void);
extern void InitBufferPoolAccess(void);
extern void InitBufferPoolBackend(void);

/* Reading and releasing. */
extern Buffer ReadBuffer(RelationData *reln, BlockNumber blockNum);
extern Buffer ReadBufferExtended(RelationData *reln, ForkId forkNum, BlockNumber blockNum,
								 BufferReadMode mode, BufferRing *strategy);
extern Buffer ReadBufferWithoutRelcache(RelFileNode rnode, ForkId forkNum, BlockNumber blockNum,
										BufferReadMode mode, BufferRing *strategy);
extern Buffer ReleaseAndReadBuffer(Buffer buffer, RelationData *relation, BlockNumber blockNum);
/* Pins `recent` when it still holds that valid page (a hint kept by the caller). */
extern bool vq_pin_remembered_buffer(RelFileNode rnode, ForkId forkNum, BlockNumber blockNum, Buffer recent);
extern void ReleaseBuffer(Buffer buffer);

/*
 * Look-ahead for a reader that knows the shared-buffer pages it will pin
 * next (main fork, a relation in shared buffers).  Nothing is pinned:
 * the lookup gives a hint that vq_release_and_read_buffer_hinted checks as it pins.
 * In order, some pages apart: vq_buffer_ahead_hash hashes the page and
 * starts fetching its bucket, vq_buffer_ahead_chain the bucket's first
 * entry, vq_buffer_ahead_lookup looks the page up (InvalidBuffer when not
 * in the pool) and starts fetching its header, page header and the line
 * pointer of first_line (0: the first lines), vq_buffer_ahead_rows the
 * content lock and the row that line pointer names.
 */
extern uint32 vq_buffer_ahead_hash(RelationData *reln, BlockNumber blockNum);
extern void vq_buffer_ahead_chain(uint32 hash);
extern Buffer vq_buffer_ahead_lookup(RelationData *reln, BlockNumber blockNum, uint32 hash, OffsetNumber first_line);
extern void vq_buffer_ahead_rows(Buffer hint, OffsetNumber first_line);
/* ReleaseAndReadBuffer, pinning by the hint when it still holds the page: the same pin and counts. */
extern Buffer vq_release_and_read_buffer_hinted(Buffer buffer, RelationData *relation, BlockNumber blockNum,
												Buffer hint);
extern void UnlockReleaseBuffer(Buffer buffer);
extern void IncrBufferRefCount(Buffer buffer);
extern void PrefetchBuffer(RelationData *reln, ForkId forkNum, BlockNumber blockNum);

/* Dirtying. */
extern void MarkBufferDirty(Buffer buffer);
extern void MarkBufferDirtyHint(Buffer buffer, bool buffer_std);

/* Content locks and cleanup locks. */
extern void LockBuffer(Buffer buffer, int mode);
extern bool ConditionalLockBuffer(Buffer buffer);
extern void LockBufferForCleanup(Buffer buffer);
extern bool ConditionalLockBufferForCleanup(Buffer buffer);
extern bool HoldingBufferPinThatDelaysRecovery(void);

/* The identity and state of a pinned buffer. */
extern BlockNumber BufferGetBlockNumber(Buffer buffer);
extern void BufferGetTag(Buffer buffer, RelFileNode *rnode, ForkId *forknum, BlockNumber *blknum);
extern bool BufferIsPermanent(Buffer buffer);
extern WalPosition BufferGetLSNAtomic(Buffer buffer);
extern BlockNumber RelationGetNumberOfBlocksInFork(RelationData *relation, ForkId forkNum);

static inline BlockNumber
RelationGetNumberOfBlocks(RelationData *relation)
{
	return RelationGetNumberOfBlocksInFork(relation, MAIN_FORKNUM);
}

/* Error recovery, exit and transaction end. */
extern void AbortBufferIO(void);
extern void UnlockBuffers(void);
extern void PrintBufferLeakWarning(Buffer buffer);
extern void AtEOXact_Buffers(bool isCommit);
extern void BufmgrCommit(void);

/* Whole relations and databases. */
extern void DropRelFileNodeBuffers(RelFileNodeWithBackend rnode, ForkId forkNum,
								   BlockNumber firstDelBlock);
extern void DropRelFileNodesAllBuffers(RelFileNodeWithBackend *rnodes, int nnodes);
extern void DropDatabaseBuffers(Oid dbid);
/* The database's buffers in one tablespace only (its files elsewhere keep theirs). */
extern void DropDatabaseBuffersInTablespace(Oid dbid, Oid spcid);
extern void FlushRelationBuffers(RelationData *rel);
extern void FlushDatabaseBuffers(Oid dbid);
extern void FlushOneBuffer(Buffer buffer);

/* Background writing and checkpoints. */
extern bool BgBufferSync(void);
extern void CheckPointBuffers(int flags);

/* Access strategies (freelist.cpp). */
extern BufferRing *GetAccessStrategy(BufferRingKind btype);
extern void FreeAccessStrategy(BufferRing *strategy);
extern void StrategyNotifyBgWriter(Latch *bgwriterLatch);

/* Local buffers (localbuf.cpp). */
extern void LocalPrefetchBuffer(SMgrRelationData *smgr, ForkId forkNum, BlockNumber blockNum);
extern void AtEOXact_LocalBuffers(bool isCommit);
extern void AtProcExit_LocalBuffers(void);

#endif /* VQ_STORAGE_BUFMGR_H */
