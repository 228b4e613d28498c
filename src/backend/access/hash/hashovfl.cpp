/*
 * hashovfl.cpp
 *	  Overflow pages of the hash index: the bitmap pages that number them,
 *	  finding or allocating one and chaining it to a bucket, freeing one,
 *	  and compacting a bucket chain after deletions or a split.
 */
#include "vortaq.h"

#include <cstring>
#include <vector>

#include "access/hash.h"
#include "miscadmin.h"

namespace
{

// Bit numbers count from the low end of each word, so bit 37 is bit 5 of word 1.
inline void
set_bit(uint32 *words, uint32 bit)
{
	words[bit / 32] |= 1u << (bit % 32);
}

inline void
clear_bit(uint32 *words, uint32 bit)
{
	words[bit / 32] &= ~(1u << (bit % 32));
}

/* A free overflow page, exclusively locked: a recycled one, or a new one at the end of its group. */
Buffer
hash_get_overflow_page(Relation rel, Buffer metabuf)
{
	// The metapage arrives pinned but unlocked and leaves the same way. The write lock is taken at
	// once because the free-page hint or the page counts may have to change.
	_hash_chgbufaccess(rel, metabuf, VQ_HASH_NOLOCK, VQ_HASH_WRITE);
	_hash_checkpage(rel, metabuf, VQ_HASH_META_PAGE);

	HashMetaPage metap = vq_hash_metapage(BufferGetPage(metabuf));
	uint32		orig_firstfree = metap->firstFree;
	uint32		first_page = orig_firstfree >> VQ_HASH_BITMAP_SHIFT;
	uint32		bit = orig_firstfree & (VQ_HASH_BITS_PER_MAP - 1);
	uint32		j = bit / 32;
	uint32		splitnum = metap->splitPoint;
	// The count in spares is cumulative over the groups and includes the bitmap pages. It is at
	// least 1 here, because creating the index counts the first bitmap page.
	uint32		max_ovflpg = metap->spares[splitnum] - 1;	/* the last bit in use */
	uint32		last_page = max_ovflpg >> VQ_HASH_BITMAP_SHIFT;
	uint32		last_bit = max_ovflpg & (VQ_HASH_BITS_PER_MAP - 1);

	for (uint32 i = first_page; i <= last_page; i++)
	{
		uint32		last_inpage = i == last_page ? last_bit : VQ_HASH_BITS_PER_MAP - 1;
		BlockNumber mapblock = metap->bitmapBlocks[i];

		// Passing READ drops the write lock without marking the metapage dirty, since nothing has
		// changed yet. The metapage is not kept locked while waiting for a bitmap page;
		// _hash_freeovflpage follows the same order.
		_hash_chgbufaccess(rel, metabuf, VQ_HASH_READ, VQ_HASH_NOLOCK);

		Buffer		mapbuf = _hash_getbuf(rel, mapblock, VQ_HASH_WRITE, VQ_HASH_BITMAP_PAGE);
		uint32	   *words = vq_hash_bitmap_words(BufferGetPage(mapbuf));

		for (; j <= last_inpage / 32; j++)
		{
			// Bits past the allocated pages stay set, so a clear bit can only belong to a page
			// that was freed.
			if (words[j] == ~0u)
				continue;

			uint32		inword = _hash_firstfreebit(words[j]);
			uint32		inpage = j * 32 + inword;

			set_bit(words, inpage);
			_hash_wrtbuf(rel, mapbuf);

			// Turns the position within this map back into an index-wide number, the reverse of
			// the shift and mask at the top.
			uint32		found = i * VQ_HASH_BITS_PER_MAP + inpage;

			_hash_chgbufaccess(rel, metabuf, VQ_HASH_NOLOCK, VQ_HASH_WRITE);
			// The metapage was unlocked during the search. If the hint has moved, another process
			// may have lowered it for a freed page, and overwriting it would hide that page from
			// later searches.
			if (metap->firstFree == orig_firstfree)
			{
				metap->firstFree = found + 1;
				_hash_chgbufaccess(rel, metabuf, VQ_HASH_WRITE, VQ_HASH_NOLOCK);
			}
			else
				_hash_chgbufaccess(rel, metabuf, VQ_HASH_READ, VQ_HASH_NOLOCK);
			// The block already exists in the file, so it is reinitialized in place rather than
			// obtained by extension.
			return _hash_getinitbuf(rel, hash_overflow_bit_to_block(metap, found));
		}

		_hash_relbuf(rel, mapbuf);
		// Only the first map is entered in the middle; later ones are searched from their first
		// word.
		j = 0;
		_hash_chgbufaccess(rel, metabuf, VQ_HASH_NOLOCK, VQ_HASH_WRITE);
	}

	/* None free: extend, first with a new bitmap page when the last one is full. */
	if (last_bit == VQ_HASH_BITS_PER_MAP - 1)
	{
		// The bitmap page takes the next overflow number for itself, the first one its own map
		// covers. Its bits all start as set, so it is already marked in use.
		_hash_initbitmap(rel, metap, hash_overflow_bit_to_block(metap, metap->spares[splitnum]), MAIN_FORKNUM);
		metap->spares[splitnum]++;
	}

	// No bitmap update is needed for the new page: its bit has been set since the map was
	// initialized. The metapage stays write-locked until the count is raised, so no one else can
	// claim the same number.
	uint32		newbit = metap->spares[splitnum];
	BlockNumber blkno = hash_overflow_bit_to_block(metap, newbit);
	Buffer		newbuf = _hash_getnewbuf(rel, blkno, MAIN_FORKNUM);

	metap->spares[splitnum]++;
	if (metap->firstFree == orig_firstfree)
		metap->firstFree = newbit + 1;
	_hash_chgbufaccess(rel, metabuf, VQ_HASH_WRITE, VQ_HASH_NOLOCK);
	return newbuf;
}

}							/* namespace */

// Returns the position of the lowest clear bit, e.g. 2 for binary 1011. A word with no clear bit
// raises an error, so callers skip full words first.
uint32
_hash_firstfreebit(uint32 map)
{
	for (uint32 i = 0; i < 32; i++)
	{
		if ((map & (1u << i)) == 0)
			return i;
	}
	elog(ERROR, "firstfreebit found no free bit");
	return 0;
}

// Overflow pages of group i follow the first 2^i buckets, and block 0 is the metapage, which gives
// block 2^i + n for the n-th overflow page. With splitPoint 3 and spares[1..3] = 1, 3, 5, bit 3
// gives n = 4, stops at i = 3 and lands on block 12.
BlockNumber
hash_overflow_bit_to_block(const HashMetaPageData *metap, uint32 ovflbitnum)
{
	uint32		n = ovflbitnum + 1;
	uint32		i = 1;

	while (i < metap->splitPoint && metap->spares[i] < n)
		i++;
	return (1u << i) + n;
}

// Inverse of hash_overflow_bit_to_block, for blocks that mapping produced. With the same spares of
// 1, 3, 5, block 12 leaves 10 at i = 1 and 8 at i = 2, both above the counts, then 4 at i = 3,
// which gives bit 3.
uint32
blkno_to_bitno(const HashMetaPageData *metap, BlockNumber ovflblkno)
{
	for (uint32 i = 1; i <= metap->splitPoint; i++)
	{
		if (ovflblkno <= (1u << i))
			break;

		uint32		n = ovflblkno - (1u << i);

		if (n <= metap->spares[i])
			return n - 1;
	}
	elog(ERROR, "invalid overflow block number %u", ovflblkno);
	return 0;
}

// The caller passes buf pinned but unlocked, and gets it back so with its pin kept. The returned
// page is pinned and write-locked. It is obtained before any chain page is locked, so the metapage
// and bitmap locks are not awaited while holding one.
Buffer
_hash_addovflpage(Relation rel, Buffer metabuf, Buffer buf)
{
	Buffer		ovflbuf = hash_get_overflow_page(rel, metabuf);

	/* Walk to the chain's tail, each page exclusively locked in turn. */
	_hash_chgbufaccess(rel, buf, VQ_HASH_NOLOCK, VQ_HASH_WRITE);
	_hash_checkpage(rel, buf, VQ_HASH_BUCKET_PAGE | VQ_HASH_OVERFLOW_PAGE);

	bool		own = false;	/* buf is the caller's pin until the walk leaves it */

	for (;;)
	{
		Page		page = BufferGetPage(buf);
		BlockNumber next = vq_hash_special(page)->nextBlock;

		if (next == InvalidBlockNumber)
			break;
		// The caller's own page loses only its lock; pages pinned by this walk are released
		// entirely.
		if (own)
			_hash_relbuf(rel, buf);
		else
			LockBuffer(buf, BUFFER_LOCK_UNLOCK);
		buf = _hash_getbuf(rel, next, VQ_HASH_WRITE, VQ_HASH_OVERFLOW_PAGE);
		own = true;
	}

	Page		ovflpage = BufferGetPage(ovflbuf);
	HashPageSpecial *tail = vq_hash_special(BufferGetPage(buf));
	HashPageSpecial *special = vq_hash_special(ovflpage);

	// The new page is filled in completely before the tail points to it, with both pages still
	// locked.
	special->prevBlock = BufferGetBlockNumber(buf);
	special->nextBlock = InvalidBlockNumber;
	special->bucket = tail->bucket;
	special->kind = VQ_HASH_OVERFLOW_PAGE;
	special->pageId = VQ_HASH_PAGE_ID;
	MarkBufferDirty(ovflbuf);

	tail->nextBlock = BufferGetBlockNumber(ovflbuf);
	if (own)
		_hash_wrtbuf(rel, buf);
	else
		_hash_chgbufaccess(rel, buf, VQ_HASH_WRITE, VQ_HASH_NOLOCK);
	return ovflbuf;
}

// Consumes the caller's pin and write lock on ovflbuf and returns the block that followed it in
// the chain. The neighbours are relinked before the bit is cleared, so the page cannot be handed
// out while the chain still refers to it. The caller must not hold a lock on either neighbour,
// since both are locked here.
BlockNumber
_hash_freeovflpage(Relation rel, Buffer ovflbuf, BufferRing *strategy)
{
	_hash_checkpage(rel, ovflbuf, VQ_HASH_OVERFLOW_PAGE);

	Page		ovflpage = BufferGetPage(ovflbuf);
	BlockNumber ovflblkno = BufferGetBlockNumber(ovflbuf);
	BlockNumber prevblkno = vq_hash_special(ovflpage)->prevBlock;
	BlockNumber nextblkno = vq_hash_special(ovflpage)->nextBlock;

	// This wipes the links in the special space too, which is why they were saved first.
	memset(ovflpage, 0, BLCKSZ);
	_hash_wrtbuf(rel, ovflbuf);

	if (prevblkno != InvalidBlockNumber)
	{
		Buffer		prevbuf = _hash_getbuf_with_strategy(rel, prevblkno, VQ_HASH_WRITE,
														 VQ_HASH_BUCKET_PAGE | VQ_HASH_OVERFLOW_PAGE, strategy);

		vq_hash_special(BufferGetPage(prevbuf))->nextBlock = nextblkno;
		_hash_wrtbuf(rel, prevbuf);
	}
	if (nextblkno != InvalidBlockNumber)
	{
		Buffer		nextbuf = _hash_getbuf_with_strategy(rel, nextblkno, VQ_HASH_WRITE, VQ_HASH_OVERFLOW_PAGE,
														 strategy);

		vq_hash_special(BufferGetPage(nextbuf))->prevBlock = prevblkno;
		_hash_wrtbuf(rel, nextbuf);
	}

	Buffer		metabuf = _hash_getbuf(rel, VQ_HASH_METAPAGE, VQ_HASH_READ, VQ_HASH_META_PAGE);
	HashMetaPage metap = vq_hash_metapage(BufferGetPage(metabuf));
	uint32		ovflbitno = blkno_to_bitno(metap, ovflblkno);
	uint32		bitmappage = ovflbitno >> VQ_HASH_BITMAP_SHIFT;
	uint32		bitmapbit = ovflbitno & (VQ_HASH_BITS_PER_MAP - 1);

	if (bitmappage >= metap->bitmapCount)
		elog(ERROR, "invalid overflow bit number %u", ovflbitno);

	BlockNumber blkno = metap->bitmapBlocks[bitmappage];

	_hash_chgbufaccess(rel, metabuf, VQ_HASH_READ, VQ_HASH_NOLOCK);

	Buffer		mapbuf = _hash_getbuf(rel, blkno, VQ_HASH_WRITE, VQ_HASH_BITMAP_PAGE);

	clear_bit(vq_hash_bitmap_words(BufferGetPage(mapbuf)), bitmapbit);
	_hash_wrtbuf(rel, mapbuf);

	_hash_chgbufaccess(rel, metabuf, VQ_HASH_NOLOCK, VQ_HASH_WRITE);
	// Searches start at firstFree, so it must drop to a lower freed number or the page would not
	// be found again. A higher number needs no change, and the metapage is then released without
	// being dirtied.
	if (ovflbitno < metap->firstFree)
	{
		metap->firstFree = ovflbitno;
		_hash_wrtbuf(rel, metabuf);
	}
	else
		_hash_relbuf(rel, metabuf);
	return nextblkno;
}

// Creates one bitmap page and records it in the metapage. The caller holds the metapage
// write-locked and marks it dirty afterwards.
void
_hash_initbitmap(Relation rel, HashMetaPage metap, BlockNumber blkno, ForkId forkNum)
{
	Buffer		buf = _hash_getnewbuf(rel, blkno, forkNum);
	Page		pg = BufferGetPage(buf);
	HashPageSpecial *special = vq_hash_special(pg);

	special->prevBlock = InvalidBlockNumber;
	special->nextBlock = InvalidBlockNumber;
	special->bucket = InvalidBlockNumber;
	special->kind = VQ_HASH_BITMAP_PAGE;
	special->pageId = VQ_HASH_PAGE_ID;
	/* Every bit in use: pages beyond the allocated ones do not exist yet. */
	memset(vq_hash_bitmap_words(pg), 0xFF, VQ_HASH_BITMAP_BYTES);
	// Counts the bitmap words as used space, so they do not fall in the page's free gap.
	reinterpret_cast<PageHeaderData *>(pg)->pd_lower =
		static_cast<LocationIndex>(SizeOfPageHeaderData + VQ_HASH_BITMAP_BYTES);
	_hash_wrtbuf(rel, buf);

	if (metap->bitmapCount >= static_cast<uint32>(VQ_HASH_MAX_BITMAPS))
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("out of overflow pages in hash index \"%s\"", RelationGetRelationName(rel))));
	metap->bitmapBlocks[metap->bitmapCount] = blkno;
	metap->bitmapCount++;
}

// Compacts from both ends: tuples from the last page move into gaps starting at the bucket page,
// and emptied tail pages are freed until the two positions meet. In a chain B, O1, O2, the tuples
// of O2 go to B first, then to O1. Tuple order is not kept. The split calls this while holding the
// bucket's exclusive page lock.
void
_hash_squeezebucket(Relation rel, Bucket bucket, BlockNumber bucketBlkno, BufferRing *strategy)
{
	(void) bucket;
	Buffer		wbuf = _hash_getbuf_with_strategy(rel, bucketBlkno, VQ_HASH_WRITE, VQ_HASH_BUCKET_PAGE, strategy);
	Page		wpage = BufferGetPage(wbuf);

	if (vq_hash_special(wpage)->nextBlock == InvalidBlockNumber)
	{
		_hash_relbuf(rel, wbuf);
		return;
	}

	/* The read page: the last of the chain. */
	Buffer		rbuf = InvalidBuffer;
	BlockNumber rblkno = vq_hash_special(wpage)->nextBlock;

	for (;;)
	{
		if (rbuf != InvalidBuffer)
			_hash_relbuf(rel, rbuf);
		rbuf = _hash_getbuf_with_strategy(rel, rblkno, VQ_HASH_WRITE, VQ_HASH_OVERFLOW_PAGE, strategy);
		BlockNumber next = vq_hash_special(BufferGetPage(rbuf))->nextBlock;

		if (next == InvalidBlockNumber)
			break;
		rblkno = next;
	}

	BlockNumber wblkno = bucketBlkno;
	bool		wchanged = false;

	for (;;)
	{
		Page		rpage = BufferGetPage(rbuf);
		OffsetNumber maxroff = PageGetMaxOffsetNumber(rpage);
		std::vector<OffsetNumber> moved;

		for (OffsetNumber roff = FirstOffsetNumber; roff <= maxroff; roff++)
		{
			IndexTuple	itup = vq_hash_page_tuple(rpage, roff);
			Size		itemsz = MAXALIGN(IndexTupleSize(itup));

			// A loop rather than a test, because the next page may be full as well.
			while (PageGetFreeSpace(wpage) < itemsz)
			{
				BlockNumber next = vq_hash_special(wpage)->nextBlock;

				if (wchanged)
					_hash_wrtbuf(rel, wbuf);
				else
					_hash_relbuf(rel, wbuf);

				// Tuples moved so far are deleted from the read page and the rest stay on it, as
				// no earlier page has room left.
				if (next == rblkno)
				{
					/* The write page caught up with the read page: done. */
					if (!moved.empty())
					{
						PageIndexMultiDelete(rpage, moved.data(), static_cast<int>(moved.size()));
						_hash_wrtbuf(rel, rbuf);
					}
					else
						_hash_relbuf(rel, rbuf);
					return;
				}
				wblkno = next;
				wbuf = _hash_getbuf_with_strategy(rel, wblkno, VQ_HASH_WRITE, VQ_HASH_OVERFLOW_PAGE, strategy);
				wpage = BufferGetPage(wbuf);
				wchanged = false;
			}
			(void) _hash_vqaddtup(rel, wbuf, itemsz, itup);
			wchanged = true;
			// These offsets matter only if the read page survives; a fully emptied page is freed
			// whole.
			moved.push_back(roff);
		}

		/* The read page is empty: free it and step back. */
		BlockNumber prev = vq_hash_special(rpage)->prevBlock;

		// The write page directly precedes the read page, and _hash_freeovflpage locks the
		// predecessor to relink it. It has to be released first, or this process would wait for
		// itself.
		if (prev == wblkno)
		{
			if (wchanged)
				_hash_wrtbuf(rel, wbuf);
			else
				_hash_relbuf(rel, wbuf);
			(void) _hash_freeovflpage(rel, rbuf, strategy);
			return;
		}
		(void) _hash_freeovflpage(rel, rbuf, strategy);
		rblkno = prev;
		// The previous page lies beyond the write page, so it is an overflow page and never the
		// bucket page.
		rbuf = _hash_getbuf_with_strategy(rel, rblkno, VQ_HASH_WRITE, VQ_HASH_OVERFLOW_PAGE, strategy);
	}
}
