/*
 * visibilitymap.cpp
 *	  The visibility map of a heap relation: one bit per heap page in the
 *	  relation's visibility-map fork, set when every tuple on the page is
 *	  visible to every transaction.
 *
 * A map page is an ordinary page without special space; the 8168 bytes
 * after its header are the map, so one map page covers 65344 heap pages.
 * The bit only summarises the heap page's own all-visible flag: whoever
 * makes a tuple on the page invisible to somebody clears the flag and the
 * bit together, vacuum sets them.  Setting a bit is WAL-logged with the
 * visible record; clearing is covered by the heap records that clear the
 * page's flag, whose redo clears the bit too.
 *
 * The bit changes only under the map page's exclusive content lock.
 * Readers of a single bit take no lock and accept a stale answer.  Callers
 * pin the map page before they lock the heap page, because reading or
 * extending the map may need I/O.
 */
#include "vortaq.h"

#include <cstring>

#include "access/visibilitymap.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "port/vq_bitcount.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/smgr.h"
#include "utils/elog.h"
#include "utils/inval.h"

/* The map bytes of a map page. */
static inline uint8 *
map_of(Page page)
{
	return reinterpret_cast<uint8 *>(page + SizeOfPageHeaderData);
}

/* The cached size of the map fork, found out when unknown. */
static BlockNumber
vm_cached_size(Relation rel)
{
	RelationOpenSmgr(rel);
	SMgrRelation reln = rel->storage;

	if (reln->smgr_vm_nblocks == InvalidBlockNumber)
		reln->smgr_vm_nblocks = smgrexists(reln, VISIBILITYMAP_FORKNUM) ?
			smgrnblocks(reln, VISIBILITYMAP_FORKNUM) : 0;
	return reln->smgr_vm_nblocks;
}

/*
 * Appends initialised pages to the map fork until it has vm_nblocks pages.
 * The pages go straight to the file, neither through the buffer pool nor
 * the WAL: an empty map page means no bit set, which is always safe.
 */
static void
vm_extend(Relation rel, BlockNumber vm_nblocks)
{
	alignas(8) char pg[BLCKSZ];

	memset(pg, 0, sizeof pg);
	PageInit(pg, BLCKSZ, 0);

	/* Heap extension takes the same lock, so no one extends the map meanwhile. */
	LockRelationForExtension(rel, ExclusiveLock);

	/* The lock may have processed an invalidation that closed the handle. */
	RelationOpenSmgr(rel);
	SMgrRelation reln = rel->storage;

	if ((reln->smgr_vm_nblocks == 0 || reln->smgr_vm_nblocks == InvalidBlockNumber) &&
		!smgrexists(reln, VISIBILITYMAP_FORKNUM))
		smgrcreate(reln, VISIBILITYMAP_FORKNUM, false);

	for (BlockNumber blk = smgrnblocks(reln, VISIBILITYMAP_FORKNUM); blk < vm_nblocks; blk++)
	{
		PageSetChecksumInplace(pg, blk);
		smgrextend(reln, VISIBILITYMAP_FORKNUM, blk, pg, false);
	}

	/* Other processes drop their cached sizes. */
	CacheInvalidateSmgr(reln->smgr_rnode);
	reln->smgr_vm_nblocks = vm_nblocks;

	UnlockRelationForExtension(rel, ExclusiveLock);
}

/*
 * Pins map page blkno.  Beyond the map's end: extends it when extend is
 * true, else returns InvalidBuffer.
 */
static Buffer
vm_readbuf(Relation rel, BlockNumber blkno, bool extend)
{
	if (blkno >= vm_cached_size(rel))
	{
		if (!extend)
			return InvalidBuffer;
		vm_extend(rel, blkno + 1);
	}

	/* A damaged map page reads as zeros, which only clears bits. */
	Buffer		buf = ReadBufferExtended(rel, VISIBILITYMAP_FORKNUM, blkno, RBM_ZERO_ON_ERROR, nullptr);

	/* Others may read or set bits on the page: initialise it under the lock. */
	if (PageIsNew(BufferGetPage(buf)))
	{
		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		if (PageIsNew(BufferGetPage(buf)))
			PageInit(BufferGetPage(buf), BLCKSZ, 0);
		LockBuffer(buf, BUFFER_LOCK_UNLOCK);
	}
	return buf;
}

/* The pin in *vmbuf becomes one on the map page of heapBlk (or none when that page is missing). */
static void
vm_repin(Relation rel, BlockNumber heapBlk, Buffer *vmbuf, bool extend)
{
	BlockNumber mapBlock = HEAPBLK_TO_MAPBLOCK(heapBlk);

	if (BufferIsValid(*vmbuf))
	{
		if (BufferGetBlockNumber(*vmbuf) == mapBlock)
			return;
		ReleaseBuffer(*vmbuf);
	}
	*vmbuf = vm_readbuf(rel, mapBlock, extend);
}

void
visibilitymap_pin(Relation rel, BlockNumber heapBlk, Buffer *vmbuf)
{
	vm_repin(rel, heapBlk, vmbuf, true);
}

bool
visibilitymap_pin_ok(BlockNumber heapBlk, Buffer vmbuf)
{
	return BufferIsValid(vmbuf) && BufferGetBlockNumber(vmbuf) == HEAPBLK_TO_MAPBLOCK(heapBlk);
}

void
visibilitymap_clear(Relation rel, BlockNumber heapBlk, Buffer vmbuf)
{
	(void) rel;
	if (!visibilitymap_pin_ok(heapBlk, vmbuf))
		elog(ERROR, "wrong buffer passed to visibilitymap_clear");

	uint32		mapByte = HEAPBLK_TO_MAPBYTE(heapBlk);
	uint8		mask = (uint8) (1 << HEAPBLK_TO_MAPBIT(heapBlk));

	LockBuffer(vmbuf, BUFFER_LOCK_EXCLUSIVE);
	uint8	   *map = map_of(BufferGetPage(vmbuf));

	if (map[mapByte] & mask)
	{
		map[mapByte] &= (uint8) ~mask;
		MarkBufferDirty(vmbuf);
	}
	LockBuffer(vmbuf, BUFFER_LOCK_UNLOCK);
}

/*
 * Sets heapBlk's bit.  heapBuf is the pinned heap page, whose all-visible
 * flag the caller has set (InvalidBuffer during redo).  recptr is the
 * position to stamp on the map page, or 0 to write a visible record now.
 */
void
visibilitymap_set(Relation rel, BlockNumber heapBlk, Buffer heapBuf, WalPosition recptr,
				  Buffer vmbuf, TransactionId cutoff_xid)
{
	if (BufferIsValid(heapBuf) && BufferGetBlockNumber(heapBuf) != heapBlk)
		elog(ERROR, "wrong heap buffer passed to visibilitymap_set");
	if (!visibilitymap_pin_ok(heapBlk, vmbuf))
		elog(ERROR, "wrong VM buffer passed to visibilitymap_set");

	uint32		mapByte = HEAPBLK_TO_MAPBYTE(heapBlk);
	uint8		mask = (uint8) (1 << HEAPBLK_TO_MAPBIT(heapBlk));

	LockBuffer(vmbuf, BUFFER_LOCK_EXCLUSIVE);
	Page		page = BufferGetPage(vmbuf);
	uint8	   *map = map_of(page);

	if (!(map[mapByte] & mask))
	{
		START_CRIT_SECTION();

		map[mapByte] |= mask;
		MarkBufferDirty(vmbuf);

		if (RelationNeedsWAL(rel))
		{
			if (recptr == 0)
			{
				recptr = log_heap_visible(rel->fileLocator, heapBuf, vmbuf, cutoff_xid);

				/*
				 * With checksums the record protects the heap page, whose
				 * only change may be its flag: it carries the record's LSN.
				 */
				if (DataChecksumsEnabled())
					PageSetLSN(BufferGetPage(heapBuf), recptr);
			}
			PageSetLSN(page, recptr);
		}

		END_CRIT_SECTION();
	}
	LockBuffer(vmbuf, BUFFER_LOCK_UNLOCK);
}

/*
 * Reads heapBlk's bit without a lock, leaving *vmbuf pinned on its map
 * page; false with no pin when the map does not reach that far.
 */
bool
visibilitymap_test(Relation rel, BlockNumber heapBlk, Buffer *vmbuf)
{
	vm_repin(rel, heapBlk, vmbuf, false);
	if (!BufferIsValid(*vmbuf))
		return false;

	uint8		mask = (uint8) (1 << HEAPBLK_TO_MAPBIT(heapBlk));

	return (map_of(BufferGetPage(*vmbuf))[HEAPBLK_TO_MAPBYTE(heapBlk)] & mask) != 0;
}

/* The number of set bits in the whole map. */
BlockNumber
visibilitymap_count(Relation rel)
{
	BlockNumber result = 0;

	for (BlockNumber mapBlock = 0;; mapBlock++)
	{
		Buffer		buf = vm_readbuf(rel, mapBlock, false);

		if (!BufferIsValid(buf))
			break;
		/* Bytes beyond the last heap block are zero, so the whole map may be counted. */
		const uint8 *map = map_of(BufferGetPage(buf));

		for (uint32 i = 0; i < MAPSIZE; i++)
			result += number_of_ones[map[i]];
		ReleaseBuffer(buf);
	}
	return result;
}

/*
 * Shrinks the map to cover nheapblocks heap blocks.  The caller WAL-logs
 * the truncation of the relation.
 */
void
visibilitymap_truncate(Relation rel, BlockNumber nheapblocks)
{
	RelationOpenSmgr(rel);
	if (!smgrexists(rel->storage, VISIBILITYMAP_FORKNUM))
		return;

	BlockNumber truncBlock = HEAPBLK_TO_MAPBLOCK(nheapblocks);
	uint32		truncByte = HEAPBLK_TO_MAPBYTE(nheapblocks);
	uint8		truncBit = HEAPBLK_TO_MAPBIT(nheapblocks);
	BlockNumber newnblocks;

	if (truncByte == 0 && truncBit == 0)
		newnblocks = truncBlock;
	else
	{
		/* Clear the bits of the removed heap blocks on the last map page kept. */
		Buffer		buf = vm_readbuf(rel, truncBlock, false);

		if (!BufferIsValid(buf))
			return;

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		uint8	   *map = map_of(BufferGetPage(buf));

		memset(map + truncByte + 1, 0, MAPSIZE - (truncByte + 1));
		map[truncByte] &= (uint8) ((1 << truncBit) - 1);
		MarkBufferDirty(buf);
		UnlockReleaseBuffer(buf);

		newnblocks = truncBlock + 1;
	}

	/* The read above may have closed the handle through an invalidation. */
	RelationOpenSmgr(rel);
	if (smgrnblocks(rel->storage, VISIBILITYMAP_FORKNUM) <= newnblocks)
		return;

	smgrtruncate(rel->storage, VISIBILITYMAP_FORKNUM, newnblocks);
	rel->storage->smgr_vm_nblocks = newnblocks;
}
