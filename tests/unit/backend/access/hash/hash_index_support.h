/*
 * hash_index_support.h
 *	  What the hash-index tests share: entries of int4 keys, and a walk of
 *	  a whole index that checks every page of every bucket chain (kinds,
 *	  bucket numbers, links, hash order, every tuple in the bucket its hash
 *	  maps to, overflow pages marked in use in the bitmap) and collects the
 *	  entries it finds.
 */
#ifndef VQ_TEST_HASH_INDEX_SUPPORT_H
#define VQ_TEST_HASH_INDEX_SUPPORT_H

#include "vq_test.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hash_catalog_rows.h"
#include "vq_test_btree.h"

#include "access/hash.h"
#include "storage/bufmgr.h"

/* The n-th synthetic heap locator (no heap row behind it). */
inline ItemPointerData
hash_test_tid(uint32 n)
{
	return vq_test_nth_locator(n);
}

/* Inserts an int4 key pointing at tid. */
inline void
hash_test_insert(Relation index, int32 key, ItemPointerData tid)
{
	Datum		value = Int32GetDatum(key);
	bool		isnull = false;
	IndexTuple	itup = _hash_form_tuple(index, &value, &isnull);

	itup->t_tid = tid;
	_hash_doinsert(index, itup);
	pfree(itup);
}

struct HashIndexPicture
{
	HashMetaPageData meta;
	std::vector<std::string> problems;
	std::vector<std::pair<uint32, ItemPointerData>> entries;	/* (hash code, locator) */
	std::vector<std::vector<BlockNumber>> chains;	/* the blocks of each bucket's chain */
	uint32		overflowPages = 0;
	uint32		freeBits = 0;	/* clear bits below the last allocated one */

	/* The locators stored under a hash code, in any order. */
	std::multiset<std::pair<BlockNumber, OffsetNumber>> locators() const
	{
		std::multiset<std::pair<BlockNumber, OffsetNumber>> out;

		for (const auto &e : entries)
			out.insert({ItemPointerGetBlockNumber(&e.second), ItemPointerGetOffsetNumber(&e.second)});
		return out;
	}
};

inline HashIndexPicture
hash_test_walk(Relation index)
{
	HashIndexPicture pic;
	Buffer		metabuf = _hash_getbuf(index, VQ_HASH_METAPAGE, VQ_HASH_READ, VQ_HASH_META_PAGE);

	pic.meta = *vq_hash_metapage(BufferGetPage(metabuf));
	_hash_relbuf(index, metabuf);

	const HashMetaPageData &m = pic.meta;
	std::set<BlockNumber> overflow;
	auto		problem = [&](const std::string &p) { pic.problems.push_back(p); };

	for (Bucket b = 0; b <= m.maxBucket; b++)
	{
		BlockNumber blk = vq_hash_bucket_block(&m, b);
		BlockNumber prev = InvalidBlockNumber;
		std::vector<BlockNumber> chain;

		while (blk != InvalidBlockNumber)
		{
			Buffer		buf = ReadBuffer(index, blk);

			LockBuffer(buf, BUFFER_LOCK_SHARE);

			Page		page = BufferGetPage(buf);
			const HashPageSpecial *s = vq_hash_special(page);
			uint16		want = prev == InvalidBlockNumber ? VQ_HASH_BUCKET_PAGE : VQ_HASH_OVERFLOW_PAGE;
			std::string where = "bucket " + std::to_string(b) + " block " + std::to_string(blk);

			if (s->kind != want || s->pageId != VQ_HASH_PAGE_ID)
				problem(where + ": kind " + std::to_string(s->kind));
			if (s->bucket != b)
				problem(where + ": page of bucket " + std::to_string(s->bucket));
			if (s->prevBlock != prev)
				problem(where + ": previous link " + std::to_string(s->prevBlock));
			if (prev != InvalidBlockNumber)
				overflow.insert(blk);

			uint32		last = 0;

			for (OffsetNumber off = FirstOffsetNumber; off <= PageGetMaxOffsetNumber(page); off++)
			{
				IndexTuple	itup = vq_hash_page_tuple(page, off);
				uint32		h = _hash_get_indextuple_hashkey(itup);

				if (off > FirstOffsetNumber && h < last)
					problem(where + ": out of hash order at " + std::to_string(off));
				if (_hash_hashkey2bucket(h, m.maxBucket, m.highMask, m.lowMask) != b)
					problem(where + ": hash " + std::to_string(h) + " belongs elsewhere");
				last = h;
				pic.entries.push_back({h, itup->t_tid});
			}
			chain.push_back(blk);
			prev = blk;
			blk = s->nextBlock;
			UnlockReleaseBuffer(buf);
			if (chain.size() > 100000)
			{
				problem("bucket " + std::to_string(b) + ": endless chain");
				break;
			}
		}
		pic.chains.push_back(chain);
	}
	pic.overflowPages = static_cast<uint32>(overflow.size());

	/* Every chained overflow page is in use in the bitmap; count the free bits. */
	uint32		usedBits = m.spares[m.splitPoint];
	std::set<uint32> chainedBits;

	for (BlockNumber blk : overflow)
		chainedBits.insert(blkno_to_bitno(&m, blk));
	for (uint32 bit = 0; bit < usedBits; bit++)
	{
		uint32		map = bit >> VQ_HASH_BITMAP_SHIFT;

		if (map >= m.bitmapCount)
		{
			problem("bit " + std::to_string(bit) + " has no bitmap page");
			break;
		}

		Buffer		buf = _hash_getbuf(index, m.bitmapBlocks[map], VQ_HASH_READ, VQ_HASH_BITMAP_PAGE);
		uint32		inpage = bit & (VQ_HASH_BITS_PER_MAP - 1);
		bool		set = (vq_hash_bitmap_words(BufferGetPage(buf))[inpage / 32] >> (inpage % 32)) & 1;

		_hash_relbuf(index, buf);
		if (!set)
		{
			pic.freeBits++;
			if (chainedBits.count(bit) != 0)
				problem("overflow bit " + std::to_string(bit) + " is chained but free");
		}
	}
	return pic;
}

#endif							/* VQ_TEST_HASH_INDEX_SUPPORT_H */
