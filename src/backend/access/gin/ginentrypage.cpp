/*
 * ginentrypage.cpp
 *	  Entry-tree pages of a GIN index: forming and shortening entry tuples,
 *	  downlink tuples, and the entry tree's search, placement, split and
 *	  root-fill operations for the generic tree code.
 */
#include "vortaq.h"

#include <cstring>

#include "access/gin_private.h"
#include "miscadmin.h"
#include "utils/rel.h"

// Builds an entry tuple: the key, a category byte if the key is null, then room for nipd row
// pointers. For example, a formed tuple of 24 bytes with three 6-byte pointers has its posting
// list at 24, ends at 42 and is padded to 48 under 8-byte alignment. The caller owns the result.
// With errorTooBig false an oversized tuple yields nullptr, which the caller must test for.
IndexTuple
GinFormTuple(GinState *ginstate, OffsetNumber attnum, Datum key, GinNullCategory category,
			 const ItemPointerData *ipd, uint32 nipd, bool errorTooBig)
{
	Datum		datums[2];
	bool		isnull[2];
	IndexTuple	itup;

	if (ginstate->oneCol)
	{
		datums[0] = key;
		isnull[0] = category != GIN_CAT_NORM_KEY;
	}
	else
	{
		// A multicolumn index stores the column number ahead of the key, so that one tree can hold
		// the entries of all columns.
		datums[0] = Int16GetDatum(static_cast<int16>(attnum));
		isnull[0] = false;
		datums[1] = key;
		isnull[1] = category != GIN_CAT_NORM_KEY;
	}

	itup = index_form_tuple(ginstate->tupdesc[attnum - 1], datums, isnull);

	uint32		newsize = static_cast<uint32>(IndexTupleSize(itup));

	if (IndexTupleHasNulls(itup))
	{
		// A null key takes no data space, so the formed tuple may be too short for its category.
		// If data starts at byte 16 and the category takes one byte, a single-column tuple needs
		// 17 bytes, and the posting list starts at 18 after alignment.
		uint32		minsize = static_cast<uint32>(IndexInfoFindDataOffset(itup->t_info) +
											   (ginstate->oneCol ? 0 : sizeof(int16)) + sizeof(GinNullCategory));

		newsize = Max(newsize, minsize);
	}
	newsize = SHORTALIGN(newsize);
	GinSetPostingOffset(itup, newsize);
	GinSetNPosting(itup, nipd);

	newsize += static_cast<uint32>(sizeof(ItemPointerData) * nipd);
	newsize = static_cast<uint32>(MAXALIGN(newsize));

	if (newsize > GinMaxItemSize)
	{
		if (errorTooBig)
			ereport(ERROR,
					(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
					 errmsg("index row size %lu exceeds maximum %lu for index \"%s\"",
							static_cast<unsigned long>(newsize), static_cast<unsigned long>(GinMaxItemSize),
							RelationGetRelationName(ginstate->index))));
		pfree(itup);
		return nullptr;
	}

	if (newsize != IndexTupleSize(itup))
	{
		Size		oldsize = IndexTupleSize(itup);

		itup = static_cast<IndexTuple>(repalloc(itup, newsize));
		/* The bytes beyond the formed tuple go to disk and WAL: no stale memory in them. */
		memset(reinterpret_cast<char *>(itup) + oldsize, 0, newsize - oldsize);
		// The length lives in the low bits of t_info beside the flag bits, so only those bits are
		// replaced.
		itup->t_info &= ~INDEX_SIZE_MASK;
		itup->t_info |= static_cast<uint16>(newsize);
	}

	// Must follow the enlargement, because the category may lie beyond the end of the tuple as
	// first formed.
	if (category != GIN_CAT_NORM_KEY)
		GinSetNullCategory(ginstate, itup, category);
	// With nipd set but ipd null, the count and the space are still there, but no pointers are
	// copied.
	if (ipd != nullptr && nipd > 0)
		memcpy(GinGetPosting(itup), ipd, sizeof(ItemPointerData) * nipd);
	return itup;
}

// Cuts the posting list in place to its first nipd pointers. With the list at 24, keeping one
// 6-byte pointer gives 30, padded to 32. The memory is not reallocated, and nipd must not exceed
// the current count.
void
GinShortenTuple(IndexTuple itup, uint32 nipd)
{
	uint32		newsize = static_cast<uint32>(MAXALIGN(SHORTALIGN(GinGetPostingOffset(itup)) +
														sizeof(ItemPointerData) * nipd));

	GinSetNPosting(itup, nipd);
	itup->t_info &= ~INDEX_SIZE_MASK;
	itup->t_info |= static_cast<uint16>(newsize);
}

/* The key part of a tuple as a downlink to blkno. */
static IndexTuple
GinFormInteriorTuple(IndexTuple itup, Page page, BlockNumber childblk)
{
	IndexTuple	nitup;

	// A leaf tuple with an inline posting list is copied only up to that list, as a downlink needs
	// just the key. Other tuples carry no list and are copied whole.
	if (GinPageIsLeaf(page) && !GinIsPostingTree(itup))
	{
		uint32		origsize = static_cast<uint32>(MAXALIGN(GinGetPostingOffset(itup)));

		// Zeroed memory keeps the padding defined: for a list at offset 18, 18 bytes are copied
		// and the other 6 up to 24 stay zero.
		nitup = static_cast<IndexTuple>(palloc0(origsize));
		memcpy(nitup, itup, Min(origsize, static_cast<uint32>(GinGetPostingOffset(itup))));
		nitup->t_info &= ~INDEX_SIZE_MASK;
		nitup->t_info |= static_cast<uint16>(origsize);
	}
	else
	{
		nitup = static_cast<IndexTuple>(palloc(IndexTupleSize(itup)));
		memcpy(nitup, itup, IndexTupleSize(itup));
	}
	GinSetDownlink(nitup, childblk);
	return nitup;
}

// The last tuple holds the greatest key on the page and so serves as its upper bound. The page
// must not be empty.
static IndexTuple
getRightMostTuple(Page page)
{
	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

	return reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, maxoff)));
}

// Makes a downlink to the page in buf, keyed by its greatest entry. The result is a fresh copy,
// which the caller frees.
IndexTuple
ginPageGetLinkItup(Buffer buf)
{
	Page		page = BufferGetPage(buf);

	return GinFormInteriorTuple(getRightMostTuple(page), page, BufferGetBlockNumber(buf));
}

namespace
{

// Compares the search key with the tuple, in that order: a positive result means the search key
// sorts after it. Column number and null category take part, so entries of different columns never
// compare equal.
int
compare_with_tuple(GinBtree btree, IndexTuple itup)
{
	GinNullCategory category;
	OffsetNumber attnum = gintuple_get_attrnum(btree->ginstate, itup);
	Datum		key = gintuple_get_key(btree->ginstate, itup, &category);

	return ginCompareAttEntries(btree->ginstate, btree->entryAttnum, btree->entryKey, btree->entryCategory, attnum,
								key, category);
}

bool
entryIsMoveRight(GinBtree btree, Page page)
{
	if (GinPageRightMost(page))
		return false;
	// A key equal to the last tuple stays on this page, in line with the downlink key being an
	// inclusive upper bound.
	return compare_with_tuple(btree, getRightMostTuple(page)) > 0;
}

BlockNumber
entryLocateEntry(GinBtree btree, GinBtreeStack *stack)
{
	Page		page = BufferGetPage(stack->buffer);
	IndexTuple	itup;

	if (btree->fullScan)
	{
		stack->off = FirstOffsetNumber;
		stack->predictNumber *= PageGetMaxOffsetNumber(page);
		return btree->getLeftMostPage(btree, page);
	}

	OffsetNumber low = FirstOffsetNumber;
	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
	OffsetNumber high = static_cast<OffsetNumber>(maxoff + 1);

	while (high > low)
	{
		OffsetNumber mid = static_cast<OffsetNumber>(low + ((high - low) / 2));
		int			result;

		// Only on the rightmost page is the last tuple plus infinity. Elsewhere its key is a real
		// bound, and the search relies on entryIsMoveRight having ruled out greater keys;
		// otherwise high could end at maxoff + 1.
		if (mid == maxoff && GinPageRightMost(page))
			result = -1;
		else
		{
			itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, mid)));
			result = compare_with_tuple(btree, itup);
		}
		if (result == 0)
		{
			stack->off = mid;
			return GinGetDownlink(itup);
		}
		if (result > 0)
			low = static_cast<OffsetNumber>(mid + 1);
		else
			high = mid;
	}

	// No exact match: high is the first downlink with a greater key, whose child covers the search
	// key.
	stack->off = high;
	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, high)));
	return GinGetDownlink(itup);
}

// True means that the leaf already has this key. If not, the offset in the stack is where the key
// would go.
bool
entryLocateLeafEntry(GinBtree btree, GinBtreeStack *stack)
{
	Page		page = BufferGetPage(stack->buffer);

	return gin_locate_leaf_item(btree, stack, PageGetMaxOffsetNumber(page), [&](OffsetNumber off) {
		return compare_with_tuple(btree, reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off))));
	});
}

BlockNumber
entry_child(Page page, OffsetNumber i)
{
	return GinGetDownlink(reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, i))));
}

OffsetNumber
entryFindChildPtr(GinBtree btree, Page page, BlockNumber blkno, OffsetNumber storedOff)
{
	(void) btree;
	return gin_find_downlink(page, PageGetMaxOffsetNumber(page), storedOff, blkno, entry_child);
}

BlockNumber
entryGetLeftMostPage(GinBtree btree, Page page)
{
	(void) btree;
	IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, FirstOffsetNumber)));

	return GinGetDownlink(itup);
}

bool
entryIsEnoughSpace(GinBtree btree, Buffer buf, OffsetNumber off)
{
	Page		page = BufferGetPage(buf);
	Size		releasedsz = 0;

	// A replacement first frees the old tuple and its line pointer, so that space counts as
	// available. Replacing 40 bytes with 56 needs only 16 more.
	if (btree->isDelete)
	{
		IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));

		releasedsz = MAXALIGN(IndexTupleSize(itup)) + sizeof(ItemIdData);
	}
	Size		addedsz = MAXALIGN(IndexTupleSize(btree->entry)) + sizeof(ItemIdData);

	return PageGetFreeSpace(page) + releasedsz >= addedsz;
}

/* Replace flag and a pending right half below: shared by placement and split. */
BlockNumber
entryPreparePage(GinBtree btree, Page page, OffsetNumber off)
{
	BlockNumber ret = InvalidBlockNumber;

	// Delete first, so that the new tuple takes over the same offset instead of standing beside
	// the old one.
	if (btree->isDelete)
		PageIndexTupleDelete(page, off);

	if (!GinPageIsLeaf(page) && btree->rightblkno != InvalidBlockNumber)
	{
		IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));

		GinSetDownlink(itup, btree->rightblkno);
		ret = btree->rightblkno;
	}
	// Cleared on leaf pages too, so that no later call links an outdated block.
	btree->rightblkno = InvalidBlockNumber;
	return ret;
}

GinWalInsert entryInsertRecord;
WalRecordPiece entryInsertPieces[3];

// Adds btree->entry at off, or puts it in place of the old tuple when isDelete is set, and
// prepares the WAL pieces. The caller must have checked the space with entryIsEnoughSpace. The
// pieces are static and hold until the next placement.
void
entryPlaceToPage(GinBtree btree, Buffer buf, OffsetNumber off, WalRecordPiece **prdata)
{
	Page		page = BufferGetPage(buf);

	memset(&entryInsertRecord, 0, sizeof entryInsertRecord);
	entryInsertRecord.updateBlkno = entryPreparePage(btree, page, off);

	OffsetNumber placed = PageAddItem(page, btree->entry, IndexTupleSize(btree->entry), off, false, false);

	// Without the overwrite flag PageAddItem shifts later tuples, so any other result means that
	// the tuple was not placed where the WAL record says.
	if (placed != off)
		elog(ERROR, "failed to add item to index page in \"%s\"", RelationGetRelationName(btree->index));

	entryInsertRecord.node = btree->index->fileLocator;
	entryInsertRecord.blkno = BufferGetBlockNumber(buf);
	entryInsertRecord.offset = off;
	entryInsertRecord.nitem = 1;
	entryInsertRecord.isDelete = btree->isDelete ? 1 : 0;
	entryInsertRecord.isData = 0;
	entryInsertRecord.isLeaf = GinPageIsLeaf(page) ? 1 : 0;

	gin_insert_pieces(entryInsertPieces, &entryInsertRecord, buf, true, reinterpret_cast<char *>(btree->entry),
					  static_cast<uint32>(IndexTupleSize(btree->entry)));
	*prdata = entryInsertPieces;
	// The entry is used up; the next insertion has to supply its own.
	btree->entry = nullptr;
}

GinWalSplit entrySplitRecord;
WalRecordPiece entrySplitPieces[2];
/* Both halves' tuples at 8-byte steps; zeroed before each split so no old bytes reach WAL. */
alignas(8) char entrySplitTuples[2 * BLCKSZ];

// Splits a page while adding btree->entry. All tuples are laid out in order in entrySplitTuples,
// then dealt out to the halves by size. The left half is a temporary copy and is returned, leaving
// the page in lbuf as it was; the right half goes directly into rbuf. Afterwards btree->entry is
// the downlink for the left half and rightblkno names the right one, ready for the parent.
Page
entrySplitPage(GinBtree btree, Buffer lbuf, Buffer rbuf, OffsetNumber off, WalRecordPiece **prdata)
{
	OffsetNumber separator = InvalidOffsetNumber;
	Page		lpage = PageGetTempPageCopy(BufferGetPage(lbuf));
	Page		rpage = BufferGetPage(rbuf);
	Size		pageSize = PageGetPageSize(lpage);

	memset(&entrySplitRecord, 0, sizeof entrySplitRecord);
	memset(entrySplitTuples, 0, sizeof entrySplitTuples);

	// Read the child's block before btree->entry is replaced at the end.
	entrySplitRecord.leftChildBlkno = GinPageIsLeaf(lpage) ? InvalidOffsetNumber : GinGetDownlink(btree->entry);
	entrySplitRecord.updateBlkno = entryPreparePage(btree, lpage, off);

	// Count only after entryPreparePage, which may have deleted a tuple.
	OffsetNumber maxoff = PageGetMaxOffsetNumber(lpage);
	char	   *ptr = entrySplitTuples;
	Size		totalsize = 0;

	for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
	{
		if (i == off)
		{
			Size		size = MAXALIGN(IndexTupleSize(btree->entry));

			memcpy(ptr, btree->entry, IndexTupleSize(btree->entry));
			ptr += size;
			totalsize += size + sizeof(ItemIdData);
		}
		IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(lpage, PageGetItemId(lpage, i)));
		Size		size = MAXALIGN(IndexTupleSize(itup));

		memcpy(ptr, itup, IndexTupleSize(itup));
		ptr += size;
		totalsize += size + sizeof(ItemIdData);
	}
	// The loop stops at maxoff, so a new tuple that belongs after the last one is added here.
	if (off == maxoff + 1)
	{
		Size		size = MAXALIGN(IndexTupleSize(btree->entry));

		memcpy(ptr, btree->entry, IndexTupleSize(btree->entry));
		ptr += size;
		totalsize += size + sizeof(ItemIdData);
	}
	maxoff++;

	GinInitPage(rpage, GinPageGetOpaque(lpage)->flags, pageSize);
	// Both pages are wiped, so rpage hands back the flags it was just given.
	GinInitPage(lpage, GinPageGetOpaque(rpage)->flags, pageSize);

	ptr = entrySplitTuples;
	Size		lsize = 0;
	Page		page = lpage;

	for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
	{
		IndexTuple	itup = reinterpret_cast<IndexTuple>(ptr);

		// Halves are balanced by bytes, not by number of tuples. The tuple that crosses the middle
		// still goes left: with five tuples counting 100 bytes each, lsize reaches 300 after the
		// third, which exceeds 250, so the fourth starts the right page and separator is 3.
		if (lsize > totalsize / 2)
		{
			if (separator == InvalidOffsetNumber)
				separator = static_cast<OffsetNumber>(i - 1);
			page = rpage;
		}
		else
			lsize += MAXALIGN(IndexTupleSize(itup)) + sizeof(ItemIdData);

		if (PageAddItem(page, itup, IndexTupleSize(itup), InvalidOffsetNumber, false, false) == InvalidOffsetNumber)
			elog(ERROR, "failed to add item to index page in \"%s\"", RelationGetRelationName(btree->index));
		ptr += MAXALIGN(IndexTupleSize(itup));
	}

	// Built from the finished left page, whose last tuple is now its upper bound. A leaf's posting
	// list is dropped on the way.
	btree->entry = GinFormInteriorTuple(getRightMostTuple(lpage), lpage, BufferGetBlockNumber(lbuf));
	btree->rightblkno = BufferGetBlockNumber(rbuf);

	entrySplitRecord.node = btree->index->fileLocator;
	entrySplitRecord.rootBlkno = InvalidBlockNumber;
	entrySplitRecord.lblkno = BufferGetBlockNumber(lbuf);
	entrySplitRecord.rblkno = BufferGetBlockNumber(rbuf);
	entrySplitRecord.separator = separator;
	entrySplitRecord.nitem = maxoff;
	entrySplitRecord.isData = 0;
	entrySplitRecord.isLeaf = GinPageIsLeaf(lpage) ? 1 : 0;
	entrySplitRecord.isRootSplit = 0;

	gin_split_pieces(entrySplitPieces, &entrySplitRecord, entrySplitTuples,
					 static_cast<uint32>(MAXALIGN(totalsize)));
	*prdata = entrySplitPieces;
	return lpage;
}

}							/* namespace */

// Fills a new root with one downlink per half. Tuples are appended, so left must come before right
// to keep key order. Each link tuple is copied onto the page by PageAddItem and can then be freed.
void
ginEntryFillRoot(GinBtree btree, Buffer root, Buffer lbuf, Buffer rbuf)
{
	(void) btree;
	Page		page = BufferGetPage(root);
	IndexTuple	itup = ginPageGetLinkItup(lbuf);

	if (PageAddItem(page, itup, IndexTupleSize(itup), InvalidOffsetNumber, false, false) == InvalidOffsetNumber)
		elog(ERROR, "failed to add item to index root page");
	pfree(itup);
	itup = ginPageGetLinkItup(rbuf);
	if (PageAddItem(page, itup, IndexTupleSize(itup), InvalidOffsetNumber, false, false) == InvalidOffsetNumber)
		elog(ERROR, "failed to add item to index root page");
	pfree(itup);
}

// Sets up btree to search for one key in one column. The entry to insert is left null by the
// memset, so an inserting caller must set btree->entry itself, and isDelete as well if it replaces
// a tuple.
void
ginPrepareEntryScan(GinBtree btree, OffsetNumber attnum, Datum key, GinNullCategory category, GinState *ginstate)
{
	memset(btree, 0, sizeof(GinTreeOps));
	btree->index = ginstate->index;
	btree->ginstate = ginstate;
	btree->findChildPage = entryLocateEntry;
	btree->isMoveRight = entryIsMoveRight;
	btree->findItem = entryLocateLeafEntry;
	btree->findChildPtr = entryFindChildPtr;
	btree->getLeftMostPage = entryGetLeftMostPage;
	btree->isEnoughSpace = entryIsEnoughSpace;
	btree->placeToPage = entryPlaceToPage;
	btree->splitPage = entrySplitPage;
	btree->fillRoot = ginEntryFillRoot;
	btree->isData = false;
	btree->searchMode = false;
	btree->fullScan = false;
	btree->isBuild = false;
	btree->rightblkno = InvalidBlockNumber;
	btree->entryAttnum = attnum;
	btree->entryKey = key;
	btree->entryCategory = category;
	btree->isDelete = false;
}
