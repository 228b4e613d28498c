/*
 * hashpage.cpp
 *	  Pages and locks of the hash index: reading, creating and releasing
 *	  pages, the page locks on primary bucket blocks, creating the index
 *	  file and splitting one bucket as the index grows.
 */
#include "vortaq.h"

#include <cstring>
#include <vector>

#include "access/hash.h"
#include "access/reloptions.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "storage/smgr.h"

namespace
{

/* Nobody else can see an index of this process's own: a local temporary one or one made now. */
bool
index_is_local(Relation rel)
{
	return rel->isLocalTemp || rel->createSubid != 0 || rel->newFileSubid != 0;
}

void
set_special(Page page, BlockNumber prev, BlockNumber next, Bucket bucket, uint16 kind)
{
	HashPageSpecial *special = vq_hash_special(page);

	special->prevBlock = prev;
	special->nextBlock = next;
	special->bucket = bucket;
	special->kind = kind;
	special->pageId = VQ_HASH_PAGE_ID;
}

/*
 * Makes the file cover a new group of buckets at once: one page of zeros
 * at the group's last block, so the blocks between read as zeros.
 */
bool
hash_alloc_bucket_range(Relation rel, BlockNumber firstblock, uint32 nblocks)
{
	BlockNumber lastblock = firstblock + nblocks - 1;

	// Guards against block number wraparound: first block 0xFFFFFFF0 with 32 blocks would give
	// last block 0xF.
	if (lastblock < firstblock || lastblock == InvalidBlockNumber)
		return false;

	alignas(8) char zerobuf[BLCKSZ] = {};

	RelationOpenSmgr(rel);
	smgrextend(rel->storage, MAIN_FORKNUM, lastblock, zerobuf, false);
	return true;
}

/* Moves to the new bucket every tuple of the old one whose hash now maps there. */
void
hash_split_bucket(Relation rel, Buffer metabuf, Bucket obucket, Bucket nbucket, BlockNumber start_oblkno,
				  Buffer nbuf, uint32 maxbucket, uint32 highmask, uint32 lowmask)
{
	// The caller holds exclusive page locks on both buckets, and nbuf arrives pinned and
	// write-locked. This function releases nbuf itself.
	Buffer		obuf = _hash_getbuf(rel, start_oblkno, VQ_HASH_WRITE, VQ_HASH_BUCKET_PAGE);
	Page		npage = BufferGetPage(nbuf);

	// The page has been initialized but its special space not filled in. That must happen before
	// an overflow page is chained, which copies the bucket number from here.
	set_special(npage, InvalidBlockNumber, InvalidBlockNumber, nbucket, VQ_HASH_BUCKET_PAGE);

	for (;;)
	{
		Page		opage = BufferGetPage(obuf);
		OffsetNumber maxoff = PageGetMaxOffsetNumber(opage);
		std::vector<OffsetNumber> moved;

		for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++)
		{
			IndexTuple	itup = vq_hash_page_tuple(opage, off);
			uint32		hashkey = _hash_get_indextuple_hashkey(itup);

			// The mapping uses the values copied at the split, not the metapage, which is unlocked
			// by now and may already reflect another split.
			if (_hash_hashkey2bucket(hashkey, maxbucket, highmask, lowmask) != nbucket)
				continue;

			Size		itemsz = MAXALIGN(IndexTupleSize(itup));

			if (PageGetFreeSpace(npage) < itemsz)
			{
				/* The new page is full: chain an overflow page to it. */
				_hash_chgbufaccess(rel, nbuf, VQ_HASH_WRITE, VQ_HASH_NOLOCK);
				Buffer		ovfl = _hash_addovflpage(rel, metabuf, nbuf);

				// _hash_addovflpage leaves the caller's pin on the full page, so it is dropped
				// here before moving on to the new page.
				ReleaseBuffer(nbuf);
				nbuf = ovfl;
				npage = BufferGetPage(nbuf);
			}
			(void) _hash_vqaddtup(rel, nbuf, itemsz, itup);
			moved.push_back(off);
		}

		// Must be read before the old page is released below.
		BlockNumber next = vq_hash_special(opage)->nextBlock;

		if (!moved.empty())
		{
			// Deleting only after the scan keeps the offsets stable while the loop runs.
			PageIndexMultiDelete(opage, moved.data(), static_cast<int>(moved.size()));
			_hash_wrtbuf(rel, obuf);
		}
		else
			_hash_relbuf(rel, obuf);
		if (next == InvalidBlockNumber)
			break;
		obuf = _hash_getbuf(rel, next, VQ_HASH_WRITE, VQ_HASH_OVERFLOW_PAGE);
	}

	_hash_wrtbuf(rel, nbuf);
	// The moves left gaps in the old chain. Its pages are all released by now, as the compaction
	// locks them again itself.
	_hash_squeezebucket(rel, obucket, start_oblkno, nullptr);
}

}							/* namespace */

// Takes a page lock on a primary bucket block, which stands for the whole bucket chain and is
// separate from the buffer content lock. Local indexes skip it, as no other process can compete
// for them.
void
_hash_getlock(Relation rel, BlockNumber whichlock, LOCKMODE access)
{
	if (!index_is_local(rel))
		LockPage(rel, whichlock, access);
}

bool
_hash_try_getlock(Relation rel, BlockNumber whichlock, LOCKMODE access)
{
	if (!index_is_local(rel))
		return ConditionalLockPage(rel, whichlock, access);
	// With no one to conflict with, a local index always gets the lock.
	return true;
}

void
_hash_droplock(Relation rel, BlockNumber whichlock, LOCKMODE access)
{
	if (!index_is_local(rel))
		UnlockPage(rel, whichlock, access);
}

// Returns the page pinned, and locked as access asks; VQ_HASH_NOLOCK gives a pin alone. The flags
// name the page kinds the caller accepts.
Buffer
_hash_getbuf_with_strategy(Relation rel, BlockNumber blkno, int access, int flags, BufferRing *strategy)
{
	// ReadBufferExtended takes this block number as a request to extend the file, so a broken link
	// would otherwise add a page silently.
	if (blkno == InvalidBlockNumber)
		elog(ERROR, "hash AM does not use P_NEW");

	Buffer		buf = ReadBufferExtended(rel, MAIN_FORKNUM, blkno, RBM_NORMAL, strategy);

	if (access != VQ_HASH_NOLOCK)
		LockBuffer(buf, access);
	_hash_checkpage(rel, buf, flags);
	return buf;
}

Buffer
_hash_getbuf(Relation rel, BlockNumber blkno, int access, int flags)
{
	return _hash_getbuf_with_strategy(rel, blkno, access, flags, nullptr);
}

// For a page whose old contents no longer matter: it comes back zeroed, write-locked and with an
// empty page header, but the special fields are left to the caller.
Buffer
_hash_getinitbuf(Relation rel, BlockNumber blkno)
{
	if (blkno == InvalidBlockNumber)
		elog(ERROR, "hash AM does not use P_NEW");

	Buffer		buf = ReadBufferExtended(rel, MAIN_FORKNUM, blkno, RBM_ZERO_AND_LOCK, nullptr);

	_hash_pageinit(BufferGetPage(buf), BLCKSZ);
	return buf;
}

// Returns a write-locked, initialized page that is either already within the file or exactly one
// block past its end. Callers must therefore create blocks in order, or extend the file beforehand
// as hash_alloc_bucket_range does.
Buffer
_hash_getnewbuf(Relation rel, BlockNumber blkno, ForkId forkNum)
{
	BlockNumber nblocks = RelationGetNumberOfBlocksInFork(rel, forkNum);
	Buffer		buf;

	if (blkno == InvalidBlockNumber)
		elog(ERROR, "hash AM does not use P_NEW");
	if (blkno > nblocks)
		elog(ERROR, "access to noncontiguous page in hash index \"%s\"", RelationGetRelationName(rel));

	if (blkno == nblocks)
	{
		buf = ReadBufferExtended(rel, forkNum, InvalidBlockNumber, RBM_NORMAL, nullptr);
		// The extension picks its own block number, so this catches a file that grew after its
		// size was read.
		if (BufferGetBlockNumber(buf) != blkno)
			elog(ERROR, "unexpected hash relation size: %u, should be %u", BufferGetBlockNumber(buf), blkno);
		// A normal read returns only a pin, whereas the zeroing mode in the other branch locks the
		// page itself.
		LockBuffer(buf, VQ_HASH_WRITE);
	}
	else
		buf = ReadBufferExtended(rel, forkNum, blkno, RBM_ZERO_AND_LOCK, nullptr);

	_hash_pageinit(BufferGetPage(buf), BLCKSZ);
	return buf;
}

void
_hash_relbuf(Relation rel, Buffer buf)
{
	(void) rel;
	UnlockReleaseBuffer(buf);
}

void
_hash_dropbuf(Relation rel, Buffer buf)
{
	(void) rel;
	ReleaseBuffer(buf);
}

void
_hash_wrtbuf(Relation rel, Buffer buf)
{
	(void) rel;
	// The page is marked dirty while its lock is still held.
	MarkBufferDirty(buf);
	UnlockReleaseBuffer(buf);
}

// Changes the lock but keeps the pin. A from_access of WRITE also marks the page dirty, so a
// caller holding a write lock without having changed anything passes READ. Switching lock modes
// releases the old lock first, so others may change the page in between.
void
_hash_chgbufaccess(Relation rel, Buffer buf, int from_access, int to_access)
{
	(void) rel;
	if (from_access == VQ_HASH_WRITE)
		MarkBufferDirty(buf);
	if (from_access != VQ_HASH_NOLOCK)
		LockBuffer(buf, BUFFER_LOCK_UNLOCK);
	if (to_access != VQ_HASH_NOLOCK)
		LockBuffer(buf, to_access);
}

void
_hash_pageinit(Page page, Size size)
{
	PageInit(page, size, sizeof(HashPageSpecial));
}

// The bucket count must be a power of two for the masks to work. With 8 buckets, maxBucket and
// lowMask are 7, highMask is 15, and splitPoint is 3.
void
vq_hash_fill_metapage(Page page, Relation rel, uint32 num_buckets, uint16 fillFactor)
{
	uint32		log2_buckets = _hash_log2(num_buckets);

	_hash_pageinit(page, BLCKSZ);
	set_special(page, InvalidBlockNumber, InvalidBlockNumber, InvalidBlockNumber, VQ_HASH_META_PAGE);

	HashMetaPage metap = vq_hash_metapage(page);

	memset(metap, 0, sizeof(HashMetaPageData));
	metap->magic = VQ_HASH_MAGIC;
	metap->version = VQ_HASH_VERSION;
	metap->tupleCount = 0;
	metap->fillFactor = fillFactor;
	metap->pageBytes = static_cast<uint16>(VQ_HASH_PAGE_BYTES);
	metap->bitmapBytes = static_cast<uint16>(VQ_HASH_BITMAP_BYTES);
	metap->bitmapShift = static_cast<uint16>(VQ_HASH_BITMAP_SHIFT);
	metap->maxBucket = num_buckets - 1;
	metap->lowMask = num_buckets - 1;
	metap->highMask = (num_buckets << 1) - 1;
	metap->spares[log2_buckets] = 1;	/* room for the first bitmap page */
	metap->splitPoint = log2_buckets;
	metap->firstFree = 0;
	metap->bitmapCount = 0;
	metap->procId = rel->supportProcs != nullptr ? rel->supportProcs[0] : InvalidOid;
	/* The metapage ends where its last field ends. */
	reinterpret_cast<PageHeaderData *>(page)->pd_lower =
		static_cast<LocationIndex>(SizeOfPageHeaderData + sizeof(HashMetaPageData));
}

// Builds an empty index in the order the file must grow: metapage, buckets, then the first bitmap
// page. Returns the number of buckets.
uint32
_hash_metapinit(Relation rel, double num_tuples, ForkId forkNum)
{
	if (RelationGetNumberOfBlocksInFork(rel, forkNum) != 0)
		elog(ERROR, "cannot initialize non-empty hash index \"%s\"", RelationGetRelationName(rel));

	int			fillfactor = rel->options != nullptr && rel->options->fillfactor > 0
		? rel->options->fillfactor : VQ_HASH_DEFAULT_FILLFACTOR;
	// The fill factor becomes a target number of tuples per bucket, which _hash_expandtable later
	// compares with the real average.
	int			ffactor = (BLCKSZ * fillfactor / 100) / VQ_HASH_ENTRY_BYTES;

	if (ffactor < VQ_HASH_MIN_FILLFACTOR)
		ffactor = VQ_HASH_MIN_FILLFACTOR;

	double		dnumbuckets = num_tuples / ffactor;
	uint32		num_buckets;

	// The count is clamped between 2 and 2^30 and otherwise rounded up to a power of two: 1000
	// tuples at 150 per bucket give 6.67, cut to 6, then 8 buckets.
	if (dnumbuckets <= 2.0)
		num_buckets = 2;
	else if (dnumbuckets >= static_cast<double>(0x40000000))
		num_buckets = 0x40000000;
	else
		num_buckets = 1u << _hash_log2(static_cast<uint32>(dnumbuckets));

	Buffer		metabuf = _hash_getnewbuf(rel, VQ_HASH_METAPAGE, forkNum);
	Page		pg = BufferGetPage(metabuf);

	vq_hash_fill_metapage(pg, rel, num_buckets, static_cast<uint16>(ffactor));
	HashMetaPage metap = vq_hash_metapage(pg);

	// Only the lock is dropped while the buckets are written; the pin keeps metap valid.
	_hash_chgbufaccess(rel, metabuf, VQ_HASH_WRITE, VQ_HASH_NOLOCK);

	for (Bucket b = 0; b < num_buckets; b++)
	{
		Buffer		buf = _hash_getnewbuf(rel, vq_hash_bucket_block(metap, b), forkNum);

		set_special(BufferGetPage(buf), InvalidBlockNumber, InvalidBlockNumber, b, VQ_HASH_BUCKET_PAGE);
		_hash_wrtbuf(rel, buf);
		InterruptCheck();
	}

	_hash_chgbufaccess(rel, metabuf, VQ_HASH_NOLOCK, VQ_HASH_WRITE);
	// Overflow number 0 maps to the block just after the last bucket, so the bitmap page must go
	// exactly there.
	_hash_initbitmap(rel, metap, num_buckets + 1, forkNum);
	_hash_wrtbuf(rel, metabuf);
	return num_buckets;
}

// Returns the primary block of the key's bucket, share-locked, and sets *bucket. The metapage must
// be read-locked on entry and is again on return. A split may intervene while the page lock is
// awaited, so the mapping is recomputed until it matches the lock held. For hash 13 with masks 7
// and 3, the bucket is 1 while maxBucket is 4 and becomes 5 once bucket 5 exists.
BlockNumber
vq_hash_lock_bucket(Relation rel, Buffer metabuf, uint32 hashkey, Bucket *bucket)
{
	HashMetaPage metap = vq_hash_metapage(BufferGetPage(metabuf));
	BlockNumber locked = InvalidBlockNumber;

	for (;;)
	{
		*bucket = _hash_hashkey2bucket(hashkey, metap->maxBucket, metap->highMask, metap->lowMask);

		BlockNumber blkno = vq_hash_bucket_block(metap, *bucket);

		if (blkno == locked)
			return blkno;

		/* The page lock is never waited for while the metapage is locked. */
		_hash_chgbufaccess(rel, metabuf, VQ_HASH_READ, VQ_HASH_NOLOCK);
		if (locked != InvalidBlockNumber)
			_hash_droplock(rel, locked, VQ_HASH_SHARE);
		_hash_getlock(rel, blkno, VQ_HASH_SHARE);
		locked = blkno;
		_hash_chgbufaccess(rel, metabuf, VQ_HASH_NOLOCK, VQ_HASH_READ);
	}
}

// Adds one bucket and moves its share of tuples out of an existing one. The metapage is pinned but
// unlocked on entry and on return. A split is optional: the early returns leave the index correct,
// only fuller.
void
_hash_expandtable(Relation rel, Buffer metabuf)
{
	_hash_chgbufaccess(rel, metabuf, VQ_HASH_NOLOCK, VQ_HASH_WRITE);
	_hash_checkpage(rel, metabuf, VQ_HASH_META_PAGE);

	HashMetaPage metap = vq_hash_metapage(BufferGetPage(metabuf));

	/* Someone may have split meanwhile. */
	if (metap->tupleCount <= static_cast<double>(metap->fillFactor) * (metap->maxBucket + 1) ||
		metap->maxBucket >= VQ_HASH_MAX_BUCKET)
	{
		_hash_chgbufaccess(rel, metabuf, VQ_HASH_READ, VQ_HASH_NOLOCK);
		return;
	}

	Bucket		new_bucket = metap->maxBucket + 1;
	// The new bucket's tuples all sit in the bucket sharing its low bits: new bucket 5 with
	// lowMask 3 splits bucket 1.
	Bucket		old_bucket = new_bucket & metap->lowMask;
	BlockNumber start_oblkno = vq_hash_bucket_block(metap, old_bucket);

	// The lock is only tried, because the metapage is locked and vq_hash_lock_bucket may hold a
	// bucket lock while waiting for it. Scans of this process are checked separately, since its
	// own locks do not conflict with each other.
	if (_hash_has_active_scan(rel, old_bucket) || !_hash_try_getlock(rel, start_oblkno, VQ_HASH_EXCLUSIVE))
	{
		_hash_chgbufaccess(rel, metabuf, VQ_HASH_READ, VQ_HASH_NOLOCK);
		return;
	}

	BlockNumber start_nblkno = vq_hash_bucket_block(metap, new_bucket);

	// No key maps to this bucket until maxBucket is raised, so any use of it is an error rather
	// than a reason to retry.
	if (_hash_has_active_scan(rel, new_bucket))
		elog(ERROR, "scan in progress on supposedly new bucket");
	if (!_hash_try_getlock(rel, start_nblkno, VQ_HASH_EXCLUSIVE))
		elog(ERROR, "could not get lock on supposedly new bucket");

	// A new group starts when the bucket count passes a power of two: adding bucket 4 takes the
	// count to 5 and the group from 2 to 3. That group holds buckets 4 to 7, so new_bucket is also
	// its size.
	uint32		spare_ndx = _hash_log2(new_bucket + 1);
	bool		new_group = spare_ndx > metap->splitPoint;

	if (new_group && !hash_alloc_bucket_range(rel, start_nblkno, new_bucket))
	{
		_hash_droplock(rel, start_oblkno, VQ_HASH_EXCLUSIVE);
		_hash_droplock(rel, start_nblkno, VQ_HASH_EXCLUSIVE);
		_hash_chgbufaccess(rel, metabuf, VQ_HASH_READ, VQ_HASH_NOLOCK);
		return;
	}

	// Getting the page can fail, so it happens before the critical section, where an error would
	// bring down the server. Only plain assignments remain inside.
	Buffer		nbuf = _hash_getnewbuf(rel, start_nblkno, MAIN_FORKNUM);

	START_CRIT_SECTION();
	metap->maxBucket = new_bucket;
	// The masks grow when the new number needs another bit: bucket 8 with highMask 7 gives lowMask
	// 7 and highMask 15.
	if (new_bucket > metap->highMask)
	{
		metap->lowMask = metap->highMask;
		metap->highMask = new_bucket | metap->lowMask;
	}
	if (new_group)
	{
		// The count carries over to the new group, so existing overflow pages keep their block
		// numbers and new ones are placed after the new buckets.
		metap->spares[spare_ndx] = metap->spares[metap->splitPoint];
		metap->splitPoint = spare_ndx;
	}
	END_CRIT_SECTION();

	uint32		maxbucket = metap->maxBucket;
	uint32		highmask = metap->highMask;
	uint32		lowmask = metap->lowMask;

	// The metapage must be unlocked before tuples move, because adding an overflow page locks it
	// again.
	_hash_chgbufaccess(rel, metabuf, VQ_HASH_WRITE, VQ_HASH_NOLOCK);

	hash_split_bucket(rel, metabuf, old_bucket, new_bucket, start_oblkno, nbuf, maxbucket, highmask, lowmask);

	// Both bucket locks last until the move is complete, so no other process sees tuples missing
	// from the new bucket or half moved.
	_hash_droplock(rel, start_oblkno, VQ_HASH_EXCLUSIVE);
	_hash_droplock(rel, start_nblkno, VQ_HASH_EXCLUSIVE);
}
