/*
 * freelist.cpp
 *	  Choosing a victim buffer: the caller's ring for bulk operations, else
 *	  the free list of unused buffers, else the clock sweep that lowers the
 *	  usage count of each unpinned buffer it passes until it meets one at 0.
 *
 * The replacement state ("Buffer Strategy Status") and every buffer's
 * free-list link are guarded by BufferStrategyLWLock.  The state also
 * counts allocations and complete passes of the clock for the background
 * writer, and holds the latch to set at the next allocation when the
 * background writer went to sleep.  Rings are private to a process and
 * touch only header spinlocks.
 */
#include "vortaq.h"

#include <algorithm>

#include "storage/buf_internals.h"
#include "storage/latch.h"
#include "storage/shmem.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/palloc.h"

namespace
{

struct BufferReplacementState
{
	int32		nextVictimBuffer;
	int32		firstFreeBuffer;
	int32		lastFreeBuffer;
	uint32		completePasses;
	uint32		numBufferAllocs;
	Latch	   *bgwriterLatch;
};

}								/* namespace */

static BufferReplacementState *StrategyControl;

/* The lookup table holds at most NBuffers entries plus one re-tag in flight per partition. */
static int
lookup_table_size(void)
{
	return NBuffers + NUM_BUFFER_PARTITIONS;
}

Size
StrategyShmemSize(void)
{
	return add_size(BufTableShmemSize(lookup_table_size()), sizeof(BufferReplacementState));
}

void
StrategyInitialize(bool init)
{
	bool		found;

	InitBufTable(lookup_table_size());
	StrategyControl = static_cast<BufferReplacementState *>(
		ShmemInitStruct("Buffer Strategy Status", sizeof(BufferReplacementState), &found));
	if (!found)
	{
		Assert(init);
		StrategyControl->nextVictimBuffer = 0;
		StrategyControl->firstFreeBuffer = 0;
		StrategyControl->lastFreeBuffer = NBuffers - 1;
		StrategyControl->completePasses = 0;
		StrategyControl->numBufferAllocs = 0;
		StrategyControl->bgwriterLatch = nullptr;
	}
}

/* Next buffer of the ring, with its spinlock held, or null when the slot cannot be reused. */
static BufferDesc *
NextRingBuffer(BufferRing *strategy)
{
	if (++strategy->current >= strategy->ring_size)
		strategy->current = 0;

	Buffer		bufnum = strategy->buffers[strategy->current];

	if (bufnum == InvalidBuffer)
	{
		strategy->current_was_in_ring = false;
		return nullptr;
	}

	BufferDesc *buf = &BufferDescriptors[bufnum - 1];

	LockBufHdr(buf);
	if (buf->refcount == 0 && buf->usage_count <= 1)
	{
		strategy->current_was_in_ring = true;
		return buf;
	}
	UnlockBufHdr(buf);
	strategy->current_was_in_ring = false;
	return nullptr;
}

static void
RememberRingBuffer(BufferRing *strategy, BufferDesc *buf)
{
	strategy->buffers[strategy->current] = BufferDescriptorGetBuffer(buf);
}

BufferDesc *
StrategyGetBuffer(BufferRing *strategy, bool *lock_held)
{
	if (strategy != nullptr)
	{
		BufferDesc *buf = NextRingBuffer(strategy);

		if (buf != nullptr)
		{
			*lock_held = false;
			return buf;
		}
	}

	*lock_held = true;
	LWLockAcquire(BufferStrategyLWLock, LW_EXCLUSIVE);
	StrategyControl->numBufferAllocs++;

	/* The latch is set outside the lock: setting it may take a while. */
	if (Latch *latch = StrategyControl->bgwriterLatch)
	{
		StrategyControl->bgwriterLatch = nullptr;
		LWLockRelease(BufferStrategyLWLock);
		SetLatch(latch);
		LWLockAcquire(BufferStrategyLWLock, LW_EXCLUSIVE);
	}

	while (StrategyControl->firstFreeBuffer >= 0)
	{
		BufferDesc *buf = &BufferDescriptors[StrategyControl->firstFreeBuffer];

		StrategyControl->firstFreeBuffer = buf->freeNext;
		buf->freeNext = FREENEXT_NOT_IN_LIST;

		/* A buffer put on the list may have been pinned through the lookup table since. */
		LockBufHdr(buf);
		if (buf->refcount == 0 && buf->usage_count == 0)
		{
			if (strategy != nullptr)
				RememberRingBuffer(strategy, buf);
			return buf;
		}
		UnlockBufHdr(buf);
	}

	int			trycounter = NBuffers;

	for (;;)
	{
		BufferDesc *buf = &BufferDescriptors[StrategyControl->nextVictimBuffer];

		if (++StrategyControl->nextVictimBuffer >= NBuffers)
		{
			StrategyControl->nextVictimBuffer = 0;
			StrategyControl->completePasses++;
		}

		LockBufHdr(buf);
		if (buf->refcount == 0)
		{
			if (buf->usage_count > 0)
			{
				buf->usage_count--;
				trycounter = NBuffers;
			}
			else
			{
				if (strategy != nullptr)
					RememberRingBuffer(strategy, buf);
				return buf;
			}
		}
		else if (--trycounter == 0)
		{
			UnlockBufHdr(buf);
			elog(ERROR, "no unpinned buffers available");
		}
		UnlockBufHdr(buf);
	}
}

void
StrategyFreeBuffer(BufferDesc *buf)
{
	LWLockAcquire(BufferStrategyLWLock, LW_EXCLUSIVE);
	if (buf->freeNext == FREENEXT_NOT_IN_LIST)
	{
		buf->freeNext = StrategyControl->firstFreeBuffer;
		if (buf->freeNext < 0)
			StrategyControl->lastFreeBuffer = buf->buf_id;
		StrategyControl->firstFreeBuffer = buf->buf_id;
	}
	LWLockRelease(BufferStrategyLWLock);
}

int
StrategySyncStart(uint32 *complete_passes, uint32 *num_buf_alloc)
{
	LWLockAcquire(BufferStrategyLWLock, LW_EXCLUSIVE);
	int			result = StrategyControl->nextVictimBuffer;

	if (complete_passes)
		*complete_passes = StrategyControl->completePasses;
	if (num_buf_alloc)
	{
		*num_buf_alloc = StrategyControl->numBufferAllocs;
		StrategyControl->numBufferAllocs = 0;
	}
	LWLockRelease(BufferStrategyLWLock);
	return result;
}

void
StrategyNotifyBgWriter(Latch *bgwriterLatch)
{
	LWLockAcquire(BufferStrategyLWLock, LW_EXCLUSIVE);
	StrategyControl->bgwriterLatch = bgwriterLatch;
	LWLockRelease(BufferStrategyLWLock);
}

BufferRing *
GetAccessStrategy(BufferRingKind btype)
{
	int			ring_size;

	switch (btype)
	{
		case BAS_NORMAL:
			return nullptr;
		case BAS_BULKREAD:
			ring_size = 32;
			break;
		case BAS_BULKWRITE:
			ring_size = 2048;
			break;
		case BAS_VACUUM:
			ring_size = 32;
			break;
		default:
			elog(ERROR, "unrecognized buffer access strategy: %d", static_cast<int>(btype));
			return nullptr;
	}

	/* Never more than an eighth of the pool. */
	ring_size = std::min(ring_size, NBuffers / 8);

	auto	   *strategy = static_cast<BufferRing *>(
		palloc0(sizeof(BufferRing) + static_cast<Size>(ring_size) * sizeof(Buffer)));

	strategy->btype = btype;
	strategy->ring_size = ring_size;
	strategy->buffers = reinterpret_cast<Buffer *>(strategy + 1);
	return strategy;
}

void
FreeAccessStrategy(BufferRing *strategy)
{
	if (strategy != nullptr)
		pfree(strategy);
}

bool
StrategyRejectBuffer(BufferRing *strategy, BufferDesc *buf)
{
	if (strategy->btype != BAS_BULKREAD)
		return false;
	if (!strategy->current_was_in_ring ||
		strategy->buffers[strategy->current] != BufferDescriptorGetBuffer(buf))
		return false;

	/* Forget the slot: the caller takes another victim instead of flushing WAL for this one. */
	strategy->buffers[strategy->current] = InvalidBuffer;
	return true;
}
