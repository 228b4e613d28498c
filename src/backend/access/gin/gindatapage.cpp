/*
 * gindatapage.cpp
 *	  Posting lists and posting-tree pages of a GIN index: row-locator
 *	  order and merge, item operations on posting pages, the posting
 *	  tree's operations for the generic tree code, and the handle through
 *	  which callers insert into or scan a posting tree.
 */
#include "vortaq.h"

#include <cstring>

#include "access/gin_private.h"
#include "miscadmin.h"
#include "utils/rel.h"

// Merges two ascending lists into dst and returns how many pointers were written. A pointer found
// in both lists is written once, so {1,3,5} and {3,4} give {1,3,4,5} and the result is 4. dst
// needs room for na + nb entries, since the lists may share nothing. Repeats within one input are
// not removed, and either list may be empty.
uint32
ginMergeItemPointers(ItemPointerData *dst, const ItemPointerData *a, uint32 na, const ItemPointerData *b, uint32 nb)
{
	ItemPointerData *dptr = dst;
	const ItemPointerData *aptr = a;
	const ItemPointerData *bptr = b;

	while (aptr - a < na && bptr - b < nb)
	{
		int			cmp = ginCompareItemPointers(aptr, bptr);

		if (cmp > 0)
			*dptr++ = *bptr++;
		else if (cmp == 0)
		{
			*dptr++ = *bptr++;
			// Stepping past the equal entry in a as well is what drops the duplicate.
			aptr++;
		}
		else
			*dptr++ = *aptr++;
	}
	while (aptr - a < na)
		*dptr++ = *aptr++;
	while (bptr - b < nb)
		*dptr++ = *bptr++;
	return static_cast<uint32>(dptr - dst);
}

// Places one item on a posting page, leaf or interior; the page type decides the item size.
// InvalidOffsetNumber means append. Free space is not checked here, so callers must make sure the
// item fits, as dataIsEnoughSpace does.
void
GinDataPageAddItem(Page page, const void *data, OffsetNumber offset)
{
	OffsetNumber maxoff = GinPageGetOpaque(page)->maxoff;
	Size		sz = GinSizeOfDataPageItem(page);
	char	   *ptr;

	if (offset == InvalidOffsetNumber)
		ptr = GinDataPageGetItem(page, static_cast<OffsetNumber>(maxoff + 1));
	else
	{
		ptr = GinDataPageGetItem(page, offset);
		// Open a gap by moving the tail up one slot: with maxoff 5 and offset 3, items 3 to 5
		// become 4 to 6. An offset of maxoff + 1 has no tail and acts as an append.
		if (maxoff + 1 - offset != 0)
			memmove(ptr + sz, ptr, (maxoff - offset + 1) * sz);
	}
	memcpy(ptr, data, sz);
	GinPageGetOpaque(page)->maxoff++;
}

// Closes the gap left by a downlink. The step is sizeof(GinPostingItem), so this is for interior
// pages only; offset must lie between 1 and maxoff. Deleting the last item just lowers the count.
void
GinPageDeletePostingItem(Page page, OffsetNumber offset)
{
	OffsetNumber maxoff = GinPageGetOpaque(page)->maxoff;

	if (offset != maxoff)
		memmove(GinDataPageGetItem(page, offset), GinDataPageGetItem(page, static_cast<OffsetNumber>(offset + 1)),
				sizeof(GinPostingItem) * (maxoff - offset));
	GinPageGetOpaque(page)->maxoff--;
}

namespace
{

GinPostingItem *
posting_item(Page page, OffsetNumber i)
{
	return reinterpret_cast<GinPostingItem *>(GinDataPageGetItem(page, i));
}

ItemPointer
leaf_item(Page page, OffsetNumber i)
{
	return reinterpret_cast<ItemPointer>(GinDataPageGetItem(page, i));
}

bool
dataIsMoveRight(GinBtree btree, Page page)
{
	if (GinPageRightMost(page))
		return false;
	// The right bound is inclusive: a pointer equal to it still belongs on this page, so only a
	// greater one moves right.
	return ginCompareItemPointers(btree->items + btree->curitem, GinDataPageGetRightBound(page)) > 0;
}

// Picks the child to descend into: the first downlink whose key is not below the search pointer.
// The chosen offset is kept in the stack for the way back up.
BlockNumber
dataLocateItem(GinBtree btree, GinBtreeStack *stack)
{
	Page		page = BufferGetPage(stack->buffer);
	GinPostingItem *pitem;

	if (btree->fullScan)
	{
		stack->off = FirstOffsetNumber;
		// Multiplying the fan-out of each visited level turns predictNumber into a running
		// estimate of the pages below.
		stack->predictNumber *= GinPageGetOpaque(page)->maxoff;
		return btree->getLeftMostPage(btree, page);
	}

	OffsetNumber low = FirstOffsetNumber;
	OffsetNumber maxoff = GinPageGetOpaque(page)->maxoff;
	OffsetNumber high = static_cast<OffsetNumber>(maxoff + 1);

	while (high > low)
	{
		OffsetNumber mid = static_cast<OffsetNumber>(low + ((high - low) / 2));
		int			result;

		pitem = posting_item(page, mid);
		// The last downlink is taken as plus infinity whatever its key says, so high never ends
		// beyond maxoff. With keys 10, 20, 30 and a last one, searching 25 tries offset 3 (lower),
		// then offset 2 (higher), and ends with high = 3.
		if (mid == maxoff)
			result = -1;
		else
			result = ginCompareItemPointers(btree->items + btree->curitem, &pitem->key);

		if (result == 0)
		{
			stack->off = mid;
			return PostingItemGetBlockNumber(pitem);
		}
		if (result > 0)
			low = static_cast<OffsetNumber>(mid + 1);
		else
			high = mid;
	}
	stack->off = high;
	return PostingItemGetBlockNumber(posting_item(page, high));
}

// True means that the pointer is already on the leaf; ginInsertItemPointers then skips it. The
// callback compares the search pointer with the item, in that order, so a positive result means
// the target lies further right.
bool
dataLocateLeafItem(GinBtree btree, GinBtreeStack *stack)
{
	Page		page = BufferGetPage(stack->buffer);

	return gin_locate_leaf_item(btree, stack, GinPageGetOpaque(page)->maxoff, [&](OffsetNumber off) {
		return ginCompareItemPointers(btree->items + btree->curitem, leaf_item(page, off));
	});
}

BlockNumber
posting_child(Page page, OffsetNumber i)
{
	return PostingItemGetBlockNumber(posting_item(page, i));
}

OffsetNumber
dataFindChildPtr(GinBtree btree, Page page, BlockNumber blkno, OffsetNumber storedOff)
{
	(void) btree;
	return gin_find_downlink(page, GinPageGetOpaque(page)->maxoff, storedOff, blkno, posting_child);
}

BlockNumber
dataGetLeftMostPage(GinBtree btree, Page page)
{
	(void) btree;
	return PostingItemGetBlockNumber(posting_item(page, FirstOffsetNumber));
}

// True only past the end of the rightmost page. No greater pointer exists in the tree then, so a
// whole run of ascending pointers can be added without a search for each one.
bool
appending(Page page, OffsetNumber off)
{
	return GinPageRightMost(page) && off > GinPageGetOpaque(page)->maxoff;
}

bool
dataIsEnoughSpace(GinBtree btree, Buffer buf, OffsetNumber off)
{
	Page		page = BufferGetPage(buf);

	if (GinPageIsLeaf(page))
	{
		// All remaining pointers must fit, because dataPlaceToPage writes the whole run in this
		// case. In any other position it writes just one.
		if (appending(page, off))
			return (btree->nitem - btree->curitem) * sizeof(ItemPointerData) <= GinDataPageGetFreeSpace(page);
		return sizeof(ItemPointerData) <= GinDataPageGetFreeSpace(page);
	}
	return sizeof(GinPostingItem) <= GinDataPageGetFreeSpace(page);
}

// Finishes a child split in the parent, and must run before the new downlink is inserted at off.
// If child 10 split into 10 and 17, the item at off still points to 10; it is changed to 17, and
// inserting the item for 10 at off then pushes it one slot right. Its key stays correct, since the
// right half keeps the old upper bound. Returns the block written, or InvalidBlockNumber if there
// was none.
BlockNumber
dataPreparePage(GinBtree btree, Page page, OffsetNumber off)
{
	BlockNumber ret = InvalidBlockNumber;

	if (!GinPageIsLeaf(page) && btree->rightblkno != InvalidBlockNumber)
	{
		PostingItemSetBlockNumber(posting_item(page, off), btree->rightblkno);
		ret = btree->rightblkno;
	}
	// Clear it even when unused, so that a right half is linked only once.
	btree->rightblkno = InvalidBlockNumber;
	return ret;
}

// The record and its pieces are static, and *prdata points into them: they must be used before the
// next placement overwrites them.
GinWalInsert dataInsertRecord;
WalRecordPiece dataInsertPieces[3];

void
dataPlaceToPage(GinBtree btree, Buffer buf, OffsetNumber off, WalRecordPiece **prdata)
{
	Page		page = BufferGetPage(buf);
	Size		sizeofitem = GinSizeOfDataPageItem(page);
	char	   *itemstart;
	uint32		nitems = 1;

	memset(&dataInsertRecord, 0, sizeof dataInsertRecord);
	dataInsertRecord.updateBlkno = dataPreparePage(btree, page, off);
	dataInsertRecord.node = btree->index->fileLocator;
	dataInsertRecord.blkno = BufferGetBlockNumber(buf);
	dataInsertRecord.offset = off;
	dataInsertRecord.isDelete = 0;
	dataInsertRecord.isData = 1;
	dataInsertRecord.isLeaf = GinPageIsLeaf(page) ? 1 : 0;

	if (GinPageIsLeaf(page))
	{
		if (appending(page, off))
		{
			// Remember the start of the run before curitem moves on; the WAL data has to begin at
			// the first pointer added.
			itemstart = reinterpret_cast<char *>(btree->items + btree->curitem);
			uint32		savedPos = btree->curitem;

			while (btree->curitem < btree->nitem)
			{
				GinDataPageAddItem(page, btree->items + btree->curitem, off);
				off++;
				btree->curitem++;
			}
			nitems = btree->curitem - savedPos;
		}
		else
		{
			itemstart = reinterpret_cast<char *>(btree->items + btree->curitem);
			GinDataPageAddItem(page, btree->items + btree->curitem, off);
			btree->curitem++;
		}
	}
	else
	{
		itemstart = reinterpret_cast<char *>(&btree->pitem);
		GinDataPageAddItem(page, &btree->pitem, off);
	}
	dataInsertRecord.nitem = static_cast<OffsetNumber>(nitems);

	gin_insert_pieces(dataInsertPieces, &dataInsertRecord, buf, false, itemstart,
					  static_cast<uint32>(sizeofitem * nitems));
	*prdata = dataInsertPieces;
}

GinWalSplit dataSplitRecord;
WalRecordPiece dataSplitPieces[2];
alignas(8) char dataSplitItems[2 * BLCKSZ];

// Splits a full page while adding the new item or items. The left half is built in a temporary
// copy, which is returned, so the page in lbuf is unchanged here; the right half is written
// straight into rbuf. On return btree->pitem and btree->rightblkno describe the two halves for the
// insertion into the parent.
Page
dataSplitPage(GinBtree btree, Buffer lbuf, Buffer rbuf, OffsetNumber off, WalRecordPiece **prdata)
{
	Page		oldpage = BufferGetPage(lbuf);
	Page		lpage = PageGetTempPageCopy(oldpage);
	Page		rpage = BufferGetPage(rbuf);
	Size		pageSize = PageGetPageSize(lpage);
	Size		sizeofitem = GinSizeOfDataPageItem(lpage);
	OffsetNumber maxoff = GinPageGetOpaque(lpage)->maxoff;
	ItemPointerData oldbound = *GinDataPageGetRightBound(lpage);

	memset(&dataSplitRecord, 0, sizeof dataSplitRecord);
	memset(dataSplitItems, 0, sizeof dataSplitItems);

	// This first initialization serves to measure the room on an empty page.
	GinInitPage(rpage, GinPageGetOpaque(lpage)->flags, pageSize);
	Size		freeSpace = GinDataPageGetFreeSpace(rpage);

	// Take the child's block number now, since pitem is overwritten below with the downlink for
	// this page.
	dataSplitRecord.leftChildBlkno = GinPageIsLeaf(lpage) ? 0 : PostingItemGetBlockNumber(&btree->pitem);
	dataSplitRecord.updateBlkno = dataPreparePage(btree, lpage, off);

	memcpy(dataSplitItems, GinDataPageGetItem(lpage, FirstOffsetNumber), maxoff * sizeofitem);

	if (GinPageIsLeaf(lpage) && appending(lpage, off))
	{
		// Take as many pointers as two pages can hold with a little slack; the rest wait in
		// btree->items for the next round. With 60 bytes free and 6-byte pointers the limit is 108
		// bytes, so filling stops at 18 of the 20 possible.
		while (btree->curitem < btree->nitem && maxoff * sizeof(ItemPointerData) < 2 * (freeSpace - sizeof(ItemPointerData)))
		{
			memcpy(dataSplitItems + maxoff * sizeof(ItemPointerData), btree->items + btree->curitem,
				   sizeof(ItemPointerData));
			maxoff++;
			btree->curitem++;
		}
	}
	else
	{
		char	   *ptr = dataSplitItems + (off - 1) * sizeofitem;

		if (maxoff + 1 - off != 0)
			memmove(ptr + sizeofitem, ptr, (maxoff - off + 1) * sizeofitem);
		if (GinPageIsLeaf(lpage))
		{
			memcpy(ptr, btree->items + btree->curitem, sizeofitem);
			btree->curitem++;
		}
		else
			memcpy(ptr, &btree->pitem, sizeofitem);
		maxoff++;
	}

	OffsetNumber separator;

	// During a build, the rightmost page is packed full, as later pointers tend to go to its
	// right. In the example above the left page gets 10 and the right 8, where an even split gives
	// 9 and 9. This test must come before the pages are initialized again, which resets the right
	// link it reads.
	if (btree->isBuild && GinPageRightMost(lpage))
		separator = static_cast<OffsetNumber>(freeSpace / sizeofitem);
	else
		separator = static_cast<OffsetNumber>(maxoff / 2);

	GinInitPage(rpage, GinPageGetOpaque(lpage)->flags, pageSize);
	// The flags come back from rpage, which received them one line earlier, as lpage is being
	// wiped.
	GinInitPage(lpage, GinPageGetOpaque(rpage)->flags, pageSize);

	memcpy(GinDataPageGetItem(lpage, FirstOffsetNumber), dataSplitItems, separator * sizeofitem);
	GinPageGetOpaque(lpage)->maxoff = separator;
	memcpy(GinDataPageGetItem(rpage, FirstOffsetNumber), dataSplitItems + separator * sizeofitem,
		   (maxoff - separator) * sizeofitem);
	GinPageGetOpaque(rpage)->maxoff = static_cast<uint16>(maxoff - separator);

	// The left half keeps its block number, and its greatest key becomes both its downlink key and
	// its right bound. The right half inherits the old bound.
	PostingItemSetBlockNumber(&btree->pitem, BufferGetBlockNumber(lbuf));
	if (GinPageIsLeaf(lpage))
		btree->pitem.key = *leaf_item(lpage, GinPageGetOpaque(lpage)->maxoff);
	else
		btree->pitem.key = posting_item(lpage, GinPageGetOpaque(lpage)->maxoff)->key;
	// Set only now: dataPreparePage has already used up and cleared the value left by the level
	// below.
	btree->rightblkno = BufferGetBlockNumber(rbuf);

	*GinDataPageGetRightBound(lpage) = btree->pitem.key;
	*GinDataPageGetRightBound(rpage) = oldbound;

	dataSplitRecord.node = btree->index->fileLocator;
	dataSplitRecord.rootBlkno = InvalidBlockNumber;
	dataSplitRecord.lblkno = BufferGetBlockNumber(lbuf);
	dataSplitRecord.rblkno = BufferGetBlockNumber(rbuf);
	dataSplitRecord.separator = separator;
	// The total over both halves; separator tells how many of them go left.
	dataSplitRecord.nitem = maxoff;
	dataSplitRecord.isData = 1;
	dataSplitRecord.isLeaf = GinPageIsLeaf(lpage) ? 1 : 0;
	dataSplitRecord.isRootSplit = 0;
	dataSplitRecord.rightbound = oldbound;

	gin_split_pieces(dataSplitPieces, &dataSplitRecord, dataSplitItems,
					 static_cast<uint32>(MAXALIGN(maxoff * sizeofitem)));
	*prdata = dataSplitPieces;
	return lpage;
}

}							/* namespace */

// Fills a new root with two downlinks, left before right, keyed by the right bounds of the halves.
// Both are appended, so the root must start out empty and the bounds must already be set.
void
ginDataFillRoot(GinBtree btree, Buffer root, Buffer lbuf, Buffer rbuf)
{
	(void) btree;
	Page		page = BufferGetPage(root);
	Page		lpage = BufferGetPage(lbuf);
	Page		rpage = BufferGetPage(rbuf);
	GinPostingItem li;
	GinPostingItem ri;

	li.key = *GinDataPageGetRightBound(lpage);
	PostingItemSetBlockNumber(&li, BufferGetBlockNumber(lbuf));
	GinDataPageAddItem(page, &li, InvalidOffsetNumber);

	ri.key = *GinDataPageGetRightBound(rpage);
	PostingItemSetBlockNumber(&ri, BufferGetBlockNumber(rbuf));
	GinDataPageAddItem(page, &ri, InvalidOffsetNumber);
}

void
ginPrepareDataScan(GinBtree btree, Relation index)
{
	memset(btree, 0, sizeof(GinTreeOps));
	btree->index = index;
	btree->findChildPage = dataLocateItem;
	btree->isMoveRight = dataIsMoveRight;
	btree->findItem = dataLocateLeafItem;
	btree->findChildPtr = dataFindChildPtr;
	btree->getLeftMostPage = dataGetLeftMostPage;
	btree->isEnoughSpace = dataIsEnoughSpace;
	btree->placeToPage = dataPlaceToPage;
	btree->splitPage = dataSplitPage;
	btree->fillRoot = ginDataFillRoot;
	btree->isData = true;
	btree->searchMode = false;
	btree->isDelete = false;
	btree->fullScan = false;
	btree->isBuild = false;
	btree->rightblkno = InvalidBlockNumber;
}

// Returns a palloc'd handle. With searchMode set, fullScan is set too, so the descent takes the
// leftmost child at each level and needs no pointer to compare with; without it the handle is
// meant for ginInsertItemPointers.
GinPostingTreeHandle *
ginPrepareScanPostingTree(Relation index, BlockNumber rootBlkno, bool searchMode)
{
	GinPostingTreeHandle *gdi = static_cast<GinPostingTreeHandle *>(palloc0(sizeof(GinPostingTreeHandle)));

	ginPrepareDataScan(&gdi->btree, index);
	gdi->btree.searchMode = gdi->btree.fullScan = searchMode;
	gdi->stack = ginPrepareFindLeafPage(&gdi->btree, rootBlkno);
	return gdi;
}

// Inserts pointers, which must be in ascending order because a run may be appended without
// comparing its members. The root block is read from the handle's stack, so the stack must not be
// null on entry. As it is null after any insertion, a handle serves one such call.
void
ginInsertItemPointers(GinPostingTreeHandle *gdi, const ItemPointerData *items, uint32 nitem, GinStats *buildStats)
{
	BlockNumber rootBlkno = gdi->stack->blkno;

	gdi->btree.items = const_cast<ItemPointerData *>(items);
	gdi->btree.nitem = nitem;
	gdi->btree.curitem = 0;

	while (gdi->btree.curitem < gdi->btree.nitem)
	{
		// The first round uses the stack made with the handle; later rounds start again from the
		// root, since the tree may have split in between.
		if (gdi->stack == nullptr)
			gdi->stack = ginPrepareFindLeafPage(&gdi->btree, rootBlkno);
		gdi->stack = ginFindLeafPage(&gdi->btree, gdi->stack);

		if (gdi->btree.findItem(&gdi->btree, gdi->stack))
		{
			/* Already there: nothing to write. */
			gdi->btree.curitem++;
			LockBuffer(gdi->stack->buffer, BUFFER_LOCK_UNLOCK);
			freeGinBtreeStack(gdi->stack);
		}
		else
			ginInsertValue(&gdi->btree, gdi->stack, buildStats);
		// Both branches have given up the stack, so it must not be touched again. curitem may have
		// moved by many pointers in one round.
		gdi->stack = nullptr;
	}
}

// Descends to the leftmost leaf for a handle prepared with searchMode. The buffer returned is also
// the one held in gdi->stack.
Buffer
ginScanBeginPostingTree(GinPostingTreeHandle *gdi)
{
	gdi->stack = ginFindLeafPage(&gdi->btree, gdi->stack);
	return gdi->stack->buffer;
}
