/*
 * bufmgr.h
 *	  The buffer manager, as far as it exists yet: the count of local
 *	  buffers that the check hook of temp_buffers reads, pin release for the
 *	  resource owners, and the buffer drops the storage manager calls.
 */
#ifndef VQ_STORAGE_BUFMGR_H
#define VQ_STORAGE_BUFMGR_H

#include "c.h"
#include "access/xlogdefs.h"
#include "common/relpath.h"
#include "storage/bufpage.h"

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

/* Drops one pin of the buffer and forgets it from CurrentResourceOwner. */
extern void ReleaseBuffer(Buffer buffer);
/* WARNING describing a pin still held at commit. */
extern void PrintBufferLeakWarning(Buffer buffer);

/* The page of a pinned buffer. */
extern Page BufferGetPage(Buffer buffer);
/* The identity of a pinned buffer's page, read without locking. */
extern void BufferGetTag(Buffer buffer, RelFileNode *rnode, ForkId *forknum, BlockNumber *blknum);
/* The page LSN of a pinned buffer, safe under a share lock. */
extern WalPosition BufferGetLSNAtomic(Buffer buffer);

/*
 * Until the pool exists, a buffer number names a page the caller registered
 * here (process-local, at most 16; tests of the WAL use it).  Registering
 * page null forgets the number.
 */
extern void BufferStandInRegister(Buffer buffer, Page page, RelFileNode rnode, ForkId forknum,
								  BlockNumber blknum);

#endif /* VQ_STORAGE_BUFMGR_H */
