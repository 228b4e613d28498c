/*
 * bufmgr_standin.cpp
 *	  A process-local stand-in for the shared buffer pool, with the buffer
 *	  manager's own calls, so that WAL insertion and redo can pin, lock,
 *	  change and write pages before the pool exists.
 *
 * A fixed number of page slots lives in this process.  A slot is found by
 * its tag (relation file, fork, block); an unpinned slot is reused, and a
 * dirty page is written through the storage manager when its last pin
 * goes, so that what redo changes is on disk without a checkpoint.
 * Content locks are only recorded (one process, nothing to wait for).
 * A test may also name a page of its own under a buffer number
 * (BufferStandInRegister); such a page is never written.
 * The shared pool replaces this file as a whole.
 */
#include "vortaq.h"

#include <cstring>

#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/smgr.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

namespace
{

constexpr int kStandInBuffers = 64;

struct StandInBuffer
{
	RelFileNode rnode;
	ForkId		forknum;
	BlockNumber blocknum;
	bool		valid;			/* holds the page of its tag */
	bool		dirty;
	int			pins;
	int			lock_mode;		/* BUFFER_LOCK_* held by this process */
	bool		registered;		/* page is the caller's (BufferStandInRegister) */
	char	   *page;
};

StandInBuffer buffers[kStandInBuffers];

}								/* namespace */

static StandInBuffer &
buffer_slot(Buffer buffer)
{
	if (buffer <= 0 || buffer > kStandInBuffers)
		elog(ERROR, "bad buffer ID: %d", buffer);
	return buffers[buffer - 1];
}

static void
write_slot(StandInBuffer &slot)
{
	if (slot.registered)
	{
		slot.dirty = false;
		return;
	}
	SMgrRelation reln = smgropen(slot.rnode, InvalidBackendId);

	PageSetChecksumInplace(slot.page, slot.blocknum);
	smgrwrite(reln, slot.forknum, slot.blocknum, slot.page, false);
	slot.dirty = false;
}

static bool
same_tag(const StandInBuffer &slot, RelFileNode rnode, ForkId forknum, BlockNumber blocknum)
{
	return slot.valid && slot.forknum == forknum && slot.blocknum == blocknum &&
		slot.rnode.spcNode == rnode.spcNode && slot.rnode.dbNode == rnode.dbNode &&
		slot.rnode.relNode == rnode.relNode;
}

static void
lock_for_mode(Buffer buffer, BufferReadMode mode)
{
	if (mode == RBM_ZERO_AND_LOCK)
		LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
	else if (mode == RBM_ZERO_AND_CLEANUP_LOCK)
		LockBufferForCleanup(buffer);
}

Buffer
ReadBufferWithoutRelcache(RelFileNode rnode, ForkId forkNum, BlockNumber blockNum,
						  BufferReadMode mode, BufferRing strategy)
{
	(void) strategy;
	SMgrRelation reln = smgropen(rnode, InvalidBackendId);
	const bool	extend = blockNum == P_NEW;

	ResourceOwnerEnlargeBuffers(CurrentResourceOwner);
	if (extend)
		blockNum = smgrnblocks(reln, forkNum);

	int			victim = -1;

	for (int i = 0; i < kStandInBuffers; i++)
	{
		if (same_tag(buffers[i], rnode, forkNum, blockNum) && !extend)
		{
			buffers[i].pins++;
			ResourceOwnerRememberBuffer(CurrentResourceOwner, i + 1);
			lock_for_mode(i + 1, mode);
			return i + 1;
		}
		if (buffers[i].pins == 0 && !buffers[i].registered && (victim < 0 || buffers[victim].valid))
			victim = i;
	}
	if (victim < 0)
		elog(ERROR, "no unpinned buffers available");

	StandInBuffer &slot = buffers[victim];

	if (slot.valid && slot.dirty)
		write_slot(slot);
	if (slot.page == nullptr)
		slot.page = static_cast<char *>(MemoryContextAlloc(TopMemoryContext, BLCKSZ));
	slot.valid = false;
	if (extend)
	{
		memset(slot.page, 0, BLCKSZ);
		smgrextend(reln, forkNum, blockNum, slot.page, false);
	}
	else if (mode == RBM_ZERO || mode == RBM_ZERO_AND_LOCK || mode == RBM_ZERO_AND_CLEANUP_LOCK)
		memset(slot.page, 0, BLCKSZ);
	else
	{
		smgrread(reln, forkNum, blockNum, slot.page);
		if (!PageIsVerified(slot.page, blockNum))
		{
			char	   *path = relpathbackend(rnode, InvalidBackendId, forkNum);

			if (mode != RBM_ZERO_ON_ERROR && !zero_damaged_pages)
				ereport(ERROR,
						(errcode(ERRCODE_DATA_CORRUPTED),
						 errmsg("invalid page in block %u of relation %s", blockNum, path)));
			ereport(WARNING,
					(errcode(ERRCODE_DATA_CORRUPTED),
					 errmsg("invalid page in block %u of relation %s; zeroing out page",
							blockNum, path)));
			memset(slot.page, 0, BLCKSZ);
			pfree(path);
		}
	}
	slot.rnode = rnode;
	slot.forknum = forkNum;
	slot.blocknum = blockNum;
	slot.valid = true;
	slot.dirty = false;
	slot.pins = 1;
	slot.lock_mode = BUFFER_LOCK_UNLOCK;
	ResourceOwnerRememberBuffer(CurrentResourceOwner, victim + 1);
	lock_for_mode(victim + 1, mode);
	return victim + 1;
}

void
ReleaseBuffer(Buffer buffer)
{
	if (buffer == InvalidBuffer)
		elog(ERROR, "bad buffer ID: %d", buffer);
	ResourceOwnerForgetBuffer(CurrentResourceOwner, buffer);

	/* A number this pool did not hand out is only a resource owner's record. */
	if (buffer > kStandInBuffers || buffers[buffer - 1].pins <= 0)
		return;

	StandInBuffer &slot = buffers[buffer - 1];

	if (--slot.pins == 0)
	{
		slot.lock_mode = BUFFER_LOCK_UNLOCK;
		if (slot.dirty)
			write_slot(slot);
	}
}

void
UnlockReleaseBuffer(Buffer buffer)
{
	LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
	ReleaseBuffer(buffer);
}

void
MarkBufferDirty(Buffer buffer)
{
	StandInBuffer &slot = buffer_slot(buffer);

	Assert(slot.pins > 0 && slot.lock_mode == BUFFER_LOCK_EXCLUSIVE);
	slot.dirty = true;
}

void
LockBuffer(Buffer buffer, int mode)
{
	StandInBuffer &slot = buffer_slot(buffer);

	if (mode != BUFFER_LOCK_UNLOCK && mode != BUFFER_LOCK_SHARE && mode != BUFFER_LOCK_EXCLUSIVE)
		elog(ERROR, "unrecognized buffer lock mode: %d", mode);
	slot.lock_mode = mode;
}

void
LockBufferForCleanup(Buffer buffer)
{
	StandInBuffer &slot = buffer_slot(buffer);

	if (slot.pins != 1)
		elog(ERROR, "incorrect local pin count: %d", slot.pins);
	slot.lock_mode = BUFFER_LOCK_EXCLUSIVE;
}

BlockNumber
BufferGetBlockNumber(Buffer buffer)
{
	return buffer_slot(buffer).blocknum;
}

void
BufferGetTag(Buffer buffer, RelFileNode *rnode, ForkId *forknum, BlockNumber *blknum)
{
	const StandInBuffer &slot = buffer_slot(buffer);

	*rnode = slot.rnode;
	*forknum = slot.forknum;
	*blknum = slot.blocknum;
}

WalPosition
BufferGetLSNAtomic(Buffer buffer)
{
	return PageGetLSN(buffer_slot(buffer).page);
}

char *
BufferGetPage(Buffer buffer)
{
	return buffer_slot(buffer).page;
}

void
BufferStandInRegister(Buffer buffer, Page page, RelFileNode rnode, ForkId forknum, BlockNumber blknum)
{
	StandInBuffer &slot = buffer_slot(buffer);

	if (page == nullptr)
	{
		if (slot.registered)
			slot = StandInBuffer();
		return;
	}
	if (slot.pins > 0 && !slot.registered)
		elog(ERROR, "buffer %d is in use", buffer);
	slot = StandInBuffer();
	slot.rnode = rnode;
	slot.forknum = forknum;
	slot.blocknum = blknum;
	slot.valid = true;
	slot.pins = 1;
	slot.registered = true;
	slot.page = page;
}
