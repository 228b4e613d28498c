/*
 * hashsearch.cpp
 *	  Equality scans of the hash index: locking the key's bucket, finding
 *	  the first match by binary search and stepping along the bucket chain
 *	  in either direction.
 */
#include "vortaq.h"

#include "access/hash.h"
#include "miscadmin.h"

namespace
{

inline HashScanState *
scan_state(IndexScanDescriptor scan)
{
	return static_cast<HashScanState *>(scan->methodState);
}

/*
 * Releases *bufP and read-locks the next (forward) or previous page of the
 * chain; InvalidBuffer past either end.  The previous page may be the
 * primary page.
 */
void
hash_read_page(Relation rel, Buffer *bufP, Page *pageP, bool forward)
{
	// special points into the page, so the neighbour's block number is copied out before the
	// buffer is released.
	const HashPageSpecial *special = vq_hash_special(*pageP);
	BlockNumber blkno = forward ? special->nextBlock : special->prevBlock;

	_hash_relbuf(rel, *bufP);
	*bufP = InvalidBuffer;
	// Interrupts are taken at a point where this walk holds neither the old page nor the new one.
	InterruptCheck();
	// Past the end of the chain *pageP keeps its old pointer, so a caller must test the buffer
	// before reading the page.
	if (blkno != InvalidBlockNumber)
	{
		*bufP = _hash_getbuf(rel, blkno, VQ_HASH_READ,
							 forward ? VQ_HASH_OVERFLOW_PAGE : VQ_HASH_BUCKET_PAGE | VQ_HASH_OVERFLOW_PAGE);
		*pageP = BufferGetPage(*bufP);
	}
}

inline void
hash_read_next_page(Relation rel, Buffer *bufP, Page *pageP)
{
	hash_read_page(rel, bufP, pageP, true);
}

inline void
hash_read_prev_page(Relation rel, Buffer *bufP, Page *pageP)
{
	hash_read_page(rel, bufP, pageP, false);
}

// Copies the heap locator of the index tuple at currentPos into the scan. Call it only after
// _hash_step returned true: a failed step leaves currentBuffer invalid.
void
set_heap_position(IndexScanDescriptor scan)
{
	HashScanState *so = scan_state(scan);
	Page		page = BufferGetPage(so->currentBuffer);
	OffsetNumber off = ItemPointerGetOffsetNumber(&so->currentPos);
	IndexTuple	itup = vq_hash_page_tuple(page, off);

	so->heapPos = itup->t_tid;
	scan->heapTuple.t_self = itup->t_tid;
}

}							/* namespace */

// Continues from the buffer and position that the last successful call left in the scan state;
// when no match is left, _hash_step has already cleared both.
bool
_hash_next(IndexScanDescriptor scan, ScanOrder dir)
{
	HashScanState *so = scan_state(scan);
	Buffer		buf = so->currentBuffer;

	if (!_hash_step(scan, &buf, dir))
		return false;
	set_heap_position(scan);
	return true;
}

bool
_hash_first(IndexScanDescriptor scan, ScanOrder dir)
{
	Relation	rel = scan->indexRelation;
	HashScanState *so = scan_state(scan);

	// An invalid position makes _hash_step begin with a binary search instead of moving on by one
	// offset.
	ItemPointerSetInvalid(&so->currentPos);

	if (scan->keyCount < 1)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("hash indexes do not support whole-index scans")));

	ScanKey		key = &scan->keys[0];

	/* A null never matches under =. */
	if ((key->sk_flags & SK_ISNULL) != 0)
		return false;

	/* Hashed before any lock is taken. */
	if (key->sk_subtype == InvalidOid || key->sk_subtype == rel->opcInputTypes[0])
		so->hashKey = _hash_datum2hashkey(rel, key->sk_argument);
	else
		so->hashKey = _hash_datum2hashkey_type(rel, key->sk_argument, key->sk_subtype);

	Buffer		metabuf = _hash_getbuf(rel, VQ_HASH_METAPAGE, VQ_HASH_READ, VQ_HASH_META_PAGE);
	HashMetaPage metap = vq_hash_metapage(BufferGetPage(metabuf));

	vq_hash_check_usable(rel, metap);

	Bucket		bucket;
	BlockNumber blkno = vq_hash_lock_bucket(rel, metabuf, so->hashKey, &bucket);

	_hash_relbuf(rel, metabuf);

	// _hash_has_active_scan compares these fields for registered scans, so the bucket counts as in
	// use even if no match turns up.
	so->bucket = bucket;
	so->bucketValid = true;
	so->lockedBlock = blkno;

	Buffer		buf = _hash_getbuf(rel, blkno, VQ_HASH_READ, VQ_HASH_BUCKET_PAGE);
	Page		page = BufferGetPage(buf);

	if (dir == BackwardScanDirection)
	{
		// A backward scan starts on the last page of the chain, because its steps follow prevBlock
		// towards the primary page.
		while (vq_hash_special(page)->nextBlock != InvalidBlockNumber)
			hash_read_next_page(rel, &buf, &page);
	}

	so->currentBuffer = buf;
	if (!_hash_step(scan, &buf, dir))
		return false;
	set_heap_position(scan);
	return true;
}

// Finds the next match after currentPos, or the first one in this direction when it is invalid.
// Each page is searched on its own, so a different hash code ends the page, not the scan. With
// codes 10, 20, 20, 30 and hashKey 20, a forward scan returns offsets 2 and 3, meets 30 at offset
// 4 and goes on to the next page.
bool
_hash_step(IndexScanDescriptor scan, Buffer *bufP, ScanOrder dir)
{
	Relation	rel = scan->indexRelation;
	HashScanState *so = scan_state(scan);
	Buffer		buf = *bufP;
	Page		page = BufferGetPage(buf);
	bool		havePos = ItemPointerGetOffsetNumber(&so->currentPos) != InvalidOffsetNumber;
	OffsetNumber offnum = havePos ? ItemPointerGetOffsetNumber(&so->currentPos) : InvalidOffsetNumber;
	bool		found = false;

	if (dir == ForwardScanDirection)
	{
		offnum = havePos ? static_cast<OffsetNumber>(offnum + 1) : _hash_binsearch(page, so->hashKey);
		for (;;)
		{
			if (offnum <= PageGetMaxOffsetNumber(page))
			{
				IndexTuple	itup = vq_hash_page_tuple(page, offnum);

				if (_hash_get_indextuple_hashkey(itup) == so->hashKey)
				{
					if (_hash_checkqual(scan, itup))
					{
						found = true;
						break;
					}
					offnum++;
					continue;
				}
			}
			hash_read_next_page(rel, &buf, &page);
			if (buf == InvalidBuffer)
				break;
			offnum = _hash_binsearch(page, so->hashKey);
		}
	}
	else if (dir == BackwardScanDirection)
	{
		// From offset 1 this gives 0, which fails the range test below and leads to the previous
		// page.
		offnum = havePos ? static_cast<OffsetNumber>(offnum - 1) : _hash_binsearch_last(page, so->hashKey);
		for (;;)
		{
			if (offnum >= FirstOffsetNumber && offnum <= PageGetMaxOffsetNumber(page))
			{
				IndexTuple	itup = vq_hash_page_tuple(page, offnum);

				if (_hash_get_indextuple_hashkey(itup) == so->hashKey)
				{
					if (_hash_checkqual(scan, itup))
					{
						found = true;
						break;
					}
					offnum--;
					continue;
				}
			}
			hash_read_prev_page(rel, &buf, &page);
			if (buf == InvalidBuffer)
				break;
			offnum = _hash_binsearch_last(page, so->hashKey);
		}
	}
	else
	{
		_hash_relbuf(rel, buf);
		buf = InvalidBuffer;
	}

	*bufP = buf;
	// Every path without a match has already released the buffer, so only the state needs
	// clearing.
	if (!found)
	{
		so->currentBuffer = InvalidBuffer;
		ItemPointerSetInvalid(&so->currentPos);
		return false;
	}
	so->currentBuffer = buf;
	ItemPointerSet(&so->currentPos, BufferGetBlockNumber(buf), offnum);
	return true;
}
