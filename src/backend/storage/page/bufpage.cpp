/*
 * bufpage.cpp
 *	  Operations on slotted pages: initialisation, verification of a page
 *	  read from disk, adding items, compaction of heap pages, deletion of
 *	  index items, free-space arithmetic, temporary copies and checksums.
 *
 * Every check of the page pointers reports data corruption (XX001) before
 * any item data is moved.  Adding an item to a page with broken pointers is
 * a PANIC: the caller is inside a critical section that is about to log it.
 */
#include "vortaq.h"

#include <algorithm>
#include <cstring>

#include "access/xlog.h"
#include "storage/bufpage.h"
#include "storage/checksum.h"
#include "utils/guc.h"
#include "utils/memutils.h"

namespace
{

/* One item that compaction or multi-deletion moves. */
struct ItemMove
{
	// Repair stores the pointer's unchanged position here; multi-delete stores the position it
	// will have once the deleted pointers are squeezed out.
	uint16		index;			/* line pointer index (0-based) */
	uint16		offset;			/* current offset of the item */
	uint16		aligned_length; /* its length rounded up to 8 */
	ItemIdData	old_id;			/* the whole old line pointer (multi-delete) */
};

// Equal neighbours pass: lower == upper is a full page, and upper == special is one without item
// data. Callers that skip the alignment test still get the ordering and BLCKSZ bounds that keep
// later copies inside the page.
bool
pointers_sane(const PageHeaderData *ph, bool check_special_alignment)
{
	return ph->pd_lower >= SizeOfPageHeaderData && ph->pd_lower <= ph->pd_upper &&
		ph->pd_upper <= ph->pd_special && ph->pd_special <= BLCKSZ &&
		(!check_special_alignment || ph->pd_special == MAXALIGN(ph->pd_special));
}

// Callers go on without a return after this, so they depend on passing ERROR or PANIC, which do
// not come back.
void
report_corrupt_pointers(int elevel, const PageHeaderData *ph)
{
	ereport(elevel,
			(errcode(ERRCODE_DATA_CORRUPTED),
			 errmsg("corrupted page pointers: lower = %u, upper = %u, special = %u",
					ph->pd_lower, ph->pd_upper, ph->pd_special)));
}

/*
 * Moves the items down against the special space, highest offset first,
 * and returns the new upper.  The entries are sorted here.
 */
unsigned
compact_items(Page page, ItemMove *moves, int count)
{
	// Going from the highest offset down, a move lands only on space already vacated, provided the
	// items do not overlap. With special 8192, a 40-byte item at 8104 goes to 8152, then a 48-byte
	// item at 8000 goes to 8104. The sort loses the line pointer order, so callers find each
	// pointer again through `index`.
	std::sort(moves, moves + count,
			  [](const ItemMove &a, const ItemMove &b) { return a.offset > b.offset; });
	unsigned	upper = PageHeaderOf(page)->pd_special;

	for (int i = 0; i < count; i++)
	{
		upper -= moves[i].aligned_length;
		// memmove, because an item that shifts by less than its own length overlaps its old place.
		memmove(page + upper, page + moves[i].offset, moves[i].aligned_length);
		moves[i].offset = static_cast<uint16>(upper);
	}
	return upper;
}

}							/* namespace */

void
PageInit(Page page, Size pageSize, Size specialSize)
{
	PageHeader	ph = PageHeaderOf(page);

	// Rounding up keeps pd_special aligned, which pointers_sane can demand later: a request for 13
	// bytes reserves 16.
	specialSize = MAXALIGN(specialSize);
	Assert(pageSize == BLCKSZ);
	Assert(pageSize > specialSize + SizeOfPageHeaderData);
	memset(page, 0, pageSize);
	ph->pd_flags = 0;
	ph->pd_lower = SizeOfPageHeaderData;
	ph->pd_upper = static_cast<LocationIndex>(pageSize - specialSize);
	ph->pd_special = static_cast<LocationIndex>(pageSize - specialSize);
	// Size and layout version share one field, so the version has to fit in the bits that are zero
	// in the page size.
	ph->pd_pagesize_version = static_cast<uint16>(pageSize | VQ_PAGE_LAYOUT_VERSION);
}

/*
 * A sane header also needs lower at or above the header's end: a page with
 * a smaller lower would pass here and then stop the next PageAddItem with a
 * PANIC, so it is refused when read instead.
 */
bool
PageIsVerified(Page page, BlockNumber blockNumber)
{
	PageHeader	ph = PageHeaderOf(page);
	bool		checksum_failure = false;
	bool		header_sane = false;
	uint16		checksum = 0;

	// A page that counts as new skips the checksum and header tests and can pass only by being
	// zero in every byte.
	if (!PageIsNew(page))
	{
		if (DataChecksumsEnabled())
		{
			// The block number is mixed into the checksum, so an intact page read from the wrong
			// block normally fails too. The call zeroes pd_checksum while it computes and then
			// restores it, so the page must be writable.
			checksum = vq_checksum_page(page, blockNumber);
			checksum_failure = checksum != ph->pd_checksum;
		}
		header_sane = (ph->pd_flags & ~PD_VALID_FLAG_BITS) == 0 &&
			pointers_sane(ph, true);
		if (header_sane && !checksum_failure)
			return true;
	}

	/* An all-zero page is a page that was never written. */
	bool		all_zeroes = true;

	for (Size i = 0; i < BLCKSZ; i++)
		if (page[i] != 0)
		{
			all_zeroes = false;
			break;
		}
	if (all_zeroes)
		return true;

	if (checksum_failure)
	{
		ereport(WARNING,
				(errcode(ERRCODE_DATA_CORRUPTED),
				 errmsg("page verification failed, calculated checksum %u but expected %u",
						checksum, ph->pd_checksum)));
		// The setting excuses a bad checksum only; a page with a broken header is still refused.
		if (header_sane && ignore_checksum_failure)
			return true;
	}
	return false;
}

OffsetNumber
PageAddItem(Page page, const void *item, Size size, OffsetNumber offsetNumber,
			bool overwrite, bool isHeap)
{
	PageHeader	ph = PageHeaderOf(page);
	bool		needshuffle = false;

	if (!pointers_sane(ph, false))
		report_corrupt_pointers(PANIC, ph);

	// The first number past the existing line pointers; using it means appending.
	OffsetNumber limit = static_cast<OffsetNumber>(PageGetMaxOffsetNumber(page) + 1);

	if (OffsetNumberIsValid(offsetNumber))
	{
		if (overwrite)
		{
			if (offsetNumber < limit)
			{
				ItemId		id = PageGetItemId(page, offsetNumber);

				// Overwriting needs a pointer that is both unused and without storage; otherwise
				// the item data it refers to would be lost.
				if (ItemIdIsUsed(id) || ItemIdHasStorage(id))
				{
					elog(WARNING, "will not overwrite a used ItemId");
					return InvalidOffsetNumber;
				}
			}
		}
		else if (offsetNumber < limit)
			needshuffle = true;
	}
	else if (PageHasFreeLinePointers(page))
	{
		// The flag is only a hint. The lowest free pointer wins, and if none is found the loop
		// ends at `limit`, so the item is appended and the stale hint cleared to spare later calls
		// the search.
		for (offsetNumber = 1; offsetNumber < limit; offsetNumber++)
		{
			ItemId		id = PageGetItemId(page, offsetNumber);

			if (!ItemIdIsUsed(id) && !ItemIdHasStorage(id))
				break;
		}
		if (offsetNumber >= limit)
			ph->pd_flags &= ~PD_HAS_FREE_LINES;
	}
	else
		offsetNumber = limit;

	// Line pointers may not have gaps: with 3 items the limit is 4, and a request for 5 is
	// refused.
	if (offsetNumber > limit)
	{
		elog(WARNING, "specified item offset is too large");
		return InvalidOffsetNumber;
	}
	if (isHeap && offsetNumber > MaxHeapTuplesPerPage)
	{
		elog(WARNING, "can't put more than MaxHeapTuplesPerPage items in a heap page");
		return InvalidOffsetNumber;
	}

	Size		lower = ph->pd_lower;

	// Reusing a free pointer costs no array space; appending or inserting in the middle costs one
	// entry.
	if (offsetNumber == limit || needshuffle)
		lower += sizeof(ItemIdData);
	Size		aligned = MAXALIGN(size);

	// Size is unsigned, so the first test must come before the subtraction, which would otherwise
	// wrap to a huge value and let an oversized item through.
	if (aligned > ph->pd_upper || lower > ph->pd_upper - aligned)
		return InvalidOffsetNumber;
	Size		upper = ph->pd_upper - aligned;

	ItemId		id = PageGetItemId(page, offsetNumber);

	// Opens a slot by shifting the later pointers up, which renumbers their items. With 5 items
	// and an insert at 3, the pointers 3 to 5 move, which is 6 - 3 = 3 entries.
	if (needshuffle)
		memmove(id + 1, id, (limit - offsetNumber) * sizeof(ItemIdData));
	// The pointer records the true length, while pd_upper drops by the rounded one; readers see no
	// padding.
	ItemIdSetNormal(id, static_cast<unsigned>(upper), static_cast<unsigned>(size));
	memcpy(page + upper, item, size);
	ph->pd_lower = static_cast<LocationIndex>(lower);
	ph->pd_upper = static_cast<LocationIndex>(upper);
	return offsetNumber;
}

Page
PageGetTempPage(Page page)
{
	return static_cast<Page>(palloc(PageGetPageSize(page)));
}

Page
PageGetTempPageCopy(Page page)
{
	Size		size = PageGetPageSize(page);
	Page		temp = static_cast<Page>(palloc(size));

	memcpy(temp, page, size);
	return temp;
}

// The result has the page's special space but no items, and its flags are reset by PageInit.
Page
PageGetTempPageCopySpecial(Page page)
{
	Size		size = PageGetPageSize(page);
	Page		temp = static_cast<Page>(palloc(size));

	PageInit(temp, size, PageGetSpecialSize(page));
	memcpy(PageGetSpecialPointer(temp), PageGetSpecialPointer(page), PageGetSpecialSize(page));
	return temp;
}

// Frees the temporary page, so the caller must not use that pointer afterwards.
void
PageRestoreTempPage(Page tempPage, Page oldPage)
{
	memcpy(oldPage, tempPage, PageGetPageSize(tempPage));
	pfree(tempPage);
}

// Squeezes the holes out of the item area without renumbering: the line pointer array keeps its
// length and order, so offset numbers held elsewhere stay valid. All checks come before the first
// item moves.
void
PageRepairFragmentation(Page page)
{
	PageHeader	ph = PageHeaderOf(page);

	if (!pointers_sane(ph, true))
		report_corrupt_pointers(ERROR, ph);

	int			nline = PageGetMaxOffsetNumber(page);
	int			nunused = 0;
	int			nstorage = 0;

	for (int i = 1; i <= nline; i++)
	{
		ItemId		id = PageGetItemId(page, static_cast<OffsetNumber>(i));

		if (!ItemIdIsUsed(id))
		{
			// Clears whatever an unused pointer still holds, since PageAddItem reuses only
			// pointers that have no storage either.
			ItemIdSetUnused(id);
			nunused++;
		}
		else if (ItemIdHasStorage(id))
			nstorage++;
	}

	if (nstorage == 0)
		ph->pd_upper = ph->pd_special;
	else
	{
		ItemMove	moves[MaxHeapTuplesPerPage];
		int			count = 0;
		Size		total = 0;

		// `moves` has a fixed size, so the count must be checked before the array is filled.
		if (nstorage > MaxHeapTuplesPerPage)
			ereport(ERROR,
					(errcode(ERRCODE_DATA_CORRUPTED),
					 errmsg("corrupted item lengths: total %u, available space %u",
							static_cast<unsigned>(nstorage), static_cast<unsigned>(ph->pd_special - ph->pd_lower))));
		for (int i = 1; i <= nline; i++)
		{
			ItemId		id = PageGetItemId(page, static_cast<OffsetNumber>(i));

			if (!ItemIdIsUsed(id) || !ItemIdHasStorage(id))
				continue;
			unsigned	offset = ItemIdGetOffset(id);

			if (offset < ph->pd_upper || offset >= ph->pd_special)
				ereport(ERROR,
						(errcode(ERRCODE_DATA_CORRUPTED),
						 errmsg("corrupted item pointer: %u", offset)));
			moves[count].index = static_cast<uint16>(i - 1);
			moves[count].offset = static_cast<uint16>(offset);
			moves[count].aligned_length = static_cast<uint16>(MAXALIGN(ItemIdGetLength(id)));
			total += moves[count].aligned_length;
			count++;
		}
		// Guarantees that the compacted items, packed below pd_special, end at or above pd_lower
		// and do not run into the line pointers.
		if (total > static_cast<Size>(ph->pd_special - ph->pd_lower))
			ereport(ERROR,
					(errcode(ERRCODE_DATA_CORRUPTED),
					 errmsg("corrupted item lengths: total %u, available space %u",
							static_cast<unsigned>(total), static_cast<unsigned>(ph->pd_special - ph->pd_lower))));
		ph->pd_upper = static_cast<LocationIndex>(compact_items(page, moves, count));
		for (int i = 0; i < count; i++)
		{
			ItemId		id = PageGetItemId(page, static_cast<OffsetNumber>(moves[i].index + 1));

			// Only the offset changes; the flags and the unrounded length are carried over.
			ItemIdSet(id, ItemIdGetFlags(id), moves[i].offset, ItemIdGetLength(id));
		}
	}

	if (nunused > 0)
		ph->pd_flags |= PD_HAS_FREE_LINES;
	else
		ph->pd_flags &= ~PD_HAS_FREE_LINES;
}

// Room for one item together with a new line pointer. The subtraction and comparison are signed,
// so crossed pointers give 0 and not a huge size.
Size
PageGetFreeSpace(Page page)
{
	PageHeader	ph = PageHeaderOf(page);
	int			space = static_cast<int>(ph->pd_upper) - static_cast<int>(ph->pd_lower);

	if (space < static_cast<int>(sizeof(ItemIdData)))
		return 0;
	return static_cast<Size>(space) - sizeof(ItemIdData);
}

// The whole gap, with nothing set aside for a line pointer.
Size
PageGetExactFreeSpace(Page page)
{
	PageHeader	ph = PageHeaderOf(page);
	int			space = static_cast<int>(ph->pd_upper) - static_cast<int>(ph->pd_lower);

	return space < 0 ? 0 : static_cast<Size>(space);
}

Size
PageGetHeapFreeSpace(Page page)
{
	Size		space = PageGetFreeSpace(page);

	if (space > 0)
	{
		OffsetNumber nline = PageGetMaxOffsetNumber(page);

		// At the maximum number of line pointers PageAddItem can only reuse one. The hint may be
		// stale, so it is confirmed by a scan; without a free pointer the page reports 0 however
		// large its gap is.
		if (nline >= MaxHeapTuplesPerPage)
		{
			if (PageHasFreeLinePointers(page))
			{
				OffsetNumber offnum;

				for (offnum = FirstOffsetNumber; offnum <= nline; offnum++)
					if (!ItemIdIsUsed(PageGetItemId(page, offnum)))
						break;
				if (offnum > nline)
					space = 0;
			}
			else
				space = 0;
		}
	}
	return space;
}

// Removes the pointer as well as the data, so every later item's number drops by one.
void
PageIndexTupleDelete(Page page, OffsetNumber offnum)
{
	PageHeader	ph = PageHeaderOf(page);

	if (!pointers_sane(ph, false))
		report_corrupt_pointers(ERROR, ph);

	int			nline = PageGetMaxOffsetNumber(page);

	if (offnum == 0 || offnum > nline)
		elog(ERROR, "invalid index offnum: %u", offnum);

	// Offset and size are read now because closing the pointer array overwrites this entry.
	ItemId		tup = PageGetItemId(page, offnum);
	unsigned	offset = ItemIdGetOffset(tup);
	unsigned	size = ItemIdGetLength(tup);

	// Neighbours shift by exactly `size`, so an unaligned size would leave them misaligned.
	if (offset < ph->pd_upper || offset + size > ph->pd_special ||
		offset != MAXALIGN(offset) || size != MAXALIGN(size))
		ereport(ERROR,
				(errcode(ERRCODE_DATA_CORRUPTED),
				 errmsg("corrupted item pointer: offset = %u, size = %u", offset, size)));

	memmove(tup, tup + 1, (nline - offnum) * sizeof(ItemIdData));
	// Slides the data stored below the item up over it. With upper 8000 and a 40-byte item at
	// 8080, bytes 8000 to 8079 move to 8040 and upper becomes 8040.
	memmove(page + ph->pd_upper + size, page + ph->pd_upper, offset - ph->pd_upper);
	ph->pd_upper = static_cast<LocationIndex>(ph->pd_upper + size);
	ph->pd_lower = static_cast<LocationIndex>(ph->pd_lower - sizeof(ItemIdData));

	nline--;
	for (int i = 1; i <= nline; i++)
	{
		ItemId		id = PageGetItemId(page, static_cast<OffsetNumber>(i));

		// Only data at lower offsets moved, whatever its line pointer number, so all pointers are
		// examined.
		if (ItemIdHasStorage(id) && ItemIdGetOffset(id) <= offset)
			ItemIdSet(id, ItemIdGetFlags(id), ItemIdGetOffset(id) + size, ItemIdGetLength(id));
	}
}

// `itemnos` must be ascending and free of duplicates; the one-pass match below relies on it.
void
PageIndexMultiDelete(Page page, const OffsetNumber *itemnos, int nitems)
{
	PageHeader	ph = PageHeaderOf(page);

	if (nitems <= 2)
	{
		// Back to front, since a deletion renumbers what follows: for 3 and 5, removing 5 first
		// leaves 3 correct.
		for (int i = nitems - 1; i >= 0; i--)
			PageIndexTupleDelete(page, itemnos[i]);
		return;
	}

	if (!pointers_sane(ph, true))
		report_corrupt_pointers(ERROR, ph);

	int			nline = PageGetMaxOffsetNumber(page);
	ItemMove	moves[MaxIndexTuplesPerPage];
	int			kept = 0;
	int			next = 0;
	Size		total = 0;

	if (nline > MaxIndexTuplesPerPage)
		ereport(ERROR,
				(errcode(ERRCODE_DATA_CORRUPTED),
				 errmsg("corrupted page pointers: lower = %u, upper = %u, special = %u",
						ph->pd_lower, ph->pd_upper, ph->pd_special)));
	for (int offnum = 1; offnum <= nline; offnum++)
	{
		ItemId		id = PageGetItemId(page, static_cast<OffsetNumber>(offnum));
		unsigned	offset = ItemIdGetOffset(id);
		unsigned	size = ItemIdGetLength(id);

		if (offset < ph->pd_upper || offset + size > ph->pd_special || offset != MAXALIGN(offset))
			ereport(ERROR,
					(errcode(ERRCODE_DATA_CORRUPTED),
					 errmsg("corrupted item pointer: offset = %u, size = %u", offset, size)));
		if (next < nitems && offnum == itemnos[next])
		{
			next++;
			continue;
		}
		// Deleting 2, 3 and 5 out of 6 keeps 1, 4 and 6, which get indexes 0, 1 and 2.
		moves[kept].index = static_cast<uint16>(kept);
		moves[kept].offset = static_cast<uint16>(offset);
		moves[kept].aligned_length = static_cast<uint16>(MAXALIGN(size));
		// A copy is needed because the new array is written over the old one, in offset order, and
		// could destroy pointers still to be read.
		moves[kept].old_id = *id;
		total += moves[kept].aligned_length;
		kept++;
	}
	// An unsorted, repeated or nonexistent number stalls `next`. For 5, 3, 7 it stops at 1 of 3,
	// and the error comes before the page has changed.
	if (next != nitems)
		elog(ERROR, "incorrect index offsets supplied");
	if (total > static_cast<Size>(ph->pd_special - ph->pd_lower))
		ereport(ERROR,
				(errcode(ERRCODE_DATA_CORRUPTED),
				 errmsg("corrupted item lengths: total %u, available space %u",
						static_cast<unsigned>(total), static_cast<unsigned>(ph->pd_special - ph->pd_lower))));

	ph->pd_upper = static_cast<LocationIndex>(compact_items(page, moves, kept));
	for (int i = 0; i < kept; i++)
	{
		ItemIdData	id = moves[i].old_id;

		ItemIdSet(&id, ItemIdGetFlags(&id), moves[i].offset, ItemIdGetLength(&id));
		*PageGetItemId(page, static_cast<OffsetNumber>(moves[i].index + 1)) = id;
	}
	ph->pd_lower = static_cast<LocationIndex>(SizeOfPageHeaderData + kept * sizeof(ItemIdData));
}

// The result is either the page itself or one static buffer that the next call overwrites, so the
// caller must use it before then and never free it. Changes made to the page after the copy cannot
// invalidate the checksum.
char *
PageSetChecksumCopy(Page page, BlockNumber blockNumber)
{
	static char *copy = nullptr;

	if (PageIsNew(page) || !DataChecksumsEnabled())
		return page;
	if (copy == nullptr)
		copy = static_cast<char *>(MemoryContextAlloc(TopMemoryContext, BLCKSZ));
	memcpy(copy, page, BLCKSZ);
	PageHeaderOf(copy)->pd_checksum = vq_checksum_page(copy, blockNumber);
	return copy;
}

// Computes over the live page, so the page must not change between this call and its write.
void
PageSetChecksumInplace(Page page, BlockNumber blockNumber)
{
	if (PageIsNew(page) || !DataChecksumsEnabled())
		return;
	PageHeaderOf(page)->pd_checksum = vq_checksum_page(page, blockNumber);
}
