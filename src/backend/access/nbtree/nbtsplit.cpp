/*
 * nbtsplit.cpp
 *	  Splitting a full B-tree page: the choice of the split point, the
 *	  distribution of the items between the page (left half) and a new right
 *	  page with one record for it all, the downlink for the right half in
 *	  the parent, and a new root above the two halves when the root split.
 *
 * A split keeps both halves write-locked until the parent is locked
 * (children before parent, left before right), and the left half until its
 * downlink is in; the old right sibling is locked after the two halves and
 * the metapage last.  Until the parent has its downlink the right half is
 * reachable through the left's right link, and the left half carries the
 * incomplete-split mark: the split's record sets it and the record that
 * inserts the downlink clears it, so a parent step that fails (or a crash,
 * whenever the last checkpoint was) leaves a mark the next writer to meet
 * the page acts on, by finishing the split before anything else.
 */
#include "vortaq.h"

#include "access/nbtree.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "miscadmin.h"
#include "utils/inval.h"

int			vq_bt_lock_base = 0;

/* Size an item costs on a page: rounded to 8, plus its line pointer. */
static inline int
item_cost(Page page, OffsetNumber off)
{
	return static_cast<int>(MAXALIGN(ItemIdGetLength(PageGetItemId(page, off))) + sizeof(ItemIdData));
}

/* Weighs the split before firstoldonright with the new item on the given side. */
static void
check_split_point(SplitPointSearch *state, OffsetNumber firstoldonright, bool newitemonleft, int olddataitemstoleft,
				  int firstoldonrightsz)
{
	int			firstrightitemsz = (firstoldonright == state->newItemOffset && !newitemonleft)
		? static_cast<int>(state->newItemSize) : firstoldonrightsz;
	int			leftfree = state->leftSpace - olddataitemstoleft;
	int			rightfree = state->rightSpace - (state->oldItemsTotal - olddataitemstoleft);

	/* The first right item becomes the left page's high key. */
	leftfree -= firstrightitemsz;
	if (newitemonleft)
		leftfree -= static_cast<int>(state->newItemSize);
	else
		rightfree -= static_cast<int>(state->newItemSize);

	/* On an inner page the right half keeps only the header of its first item. */
	if (!state->isLeaf)
		rightfree += firstrightitemsz - static_cast<int>(sizeof(IndexTupleData) + sizeof(ItemIdData));

	if (leftfree < 0 || rightfree < 0)
		return;

	int			delta;

	if (state->isRightmost)
		delta = state->fillFactor * leftfree - (100 - state->fillFactor) * rightfree;
	else
		delta = leftfree - rightfree;
	if (delta < 0)
		delta = -delta;
	if (!state->found || delta < state->bestPenalty)
	{
		state->found = true;
		state->bestNewItemOnLeft = newitemonleft;
		state->bestFirstRight = firstoldonright;
		state->bestPenalty = delta;
	}
}

OffsetNumber
_bt_findsplitloc(Relation rel, Page page, OffsetNumber newitemoff, Size newitemsz, bool *newitemonleft)
{
	const BTreePageSpecial *special = vq_bt_special(page);
	SplitPointSearch state{};

	state.newItemSize = newitemsz + sizeof(ItemIdData);
	state.isLeaf = vq_bt_is_leaf(special);
	state.isRightmost = vq_bt_is_rightmost(special);
	state.newItemOffset = newitemoff;
	state.leftSpace = static_cast<int>(PageGetPageSize(page) - SizeOfPageHeaderData - MAXALIGN(BTREE_SPECIAL_SIZE));
	state.rightSpace = state.leftSpace;
	if (!state.isRightmost)
		state.rightSpace -= item_cost(page, BTREE_HIGH_KEY);	/* the right half inherits the high key */
	state.oldItemsTotal = state.rightSpace - static_cast<int>(PageGetExactFreeSpace(page));
	state.fillFactor = state.isLeaf ? RelationGetFillFactor(rel, BTREE_DEFAULT_FILLFACTOR) : BTREE_NONLEAF_FILLFACTOR;

	int			goodEnough = state.leftSpace / 16;
	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
	int			olddataitemstoleft = 0;

	for (OffsetNumber off = vq_bt_first_data_offset(special); off <= maxoff; off++)
	{
		int			itemsz = item_cost(page, off);

		if (off > newitemoff)
			check_split_point(&state, off, true, olddataitemstoleft, itemsz);
		else if (off < newitemoff)
			check_split_point(&state, off, false, olddataitemstoleft, itemsz);
		else
		{
			check_split_point(&state, off, true, olddataitemstoleft, itemsz);
			check_split_point(&state, off, false, olddataitemstoleft, itemsz);
		}
		if (state.found && state.bestPenalty <= goodEnough)
			break;
		olddataitemstoleft += itemsz;
	}

	/* The new item past the last one may go right alone. */
	if (newitemoff > maxoff && !(state.found && state.bestPenalty <= goodEnough))
		check_split_point(&state, newitemoff, false, state.oldItemsTotal, 0);

	if (!state.found)
		elog(ERROR, "could not find a feasible split point for index \"%s\"", RelationGetRelationName(rel));
	*newitemonleft = state.bestNewItemOnLeft;
	return state.bestFirstRight;
}

/* Zeroes the unused right page and reports a failed placement. */
static void
split_failure(Relation rel, Page rightpage, const char *what, BlockNumber origblk)
{
	memset(rightpage, 0, BLCKSZ);
	elog(ERROR, "failed to add %s while splitting block %u of index \"%s\"", what, origblk,
		 RelationGetRelationName(rel));
}

Buffer
_bt_split(Relation rel, Buffer buf, Buffer cbuf, OffsetNumber firstright, OffsetNumber newitemoff, Size newitemsz,
		  IndexTuple newitem, bool newitemonleft)
{
	Buffer		rbuf = _bt_getbuf(rel, BTREE_NEW_PAGE, BTREE_WRITE);
	Page		origpage = BufferGetPage(buf);
	Page		rightpage = BufferGetPage(rbuf);
	Page		leftpage = PageGetTempPage(origpage);
	BlockNumber origblk = BufferGetBlockNumber(buf);
	BlockNumber rightblk = BufferGetBlockNumber(rbuf);
	BTreePageSpecial *oopaque = vq_bt_special(origpage);

	_bt_pageinit(leftpage, BLCKSZ);
	PageSetLSN(leftpage, PageGetLSN(origpage));

	BTreePageSpecial *lopaque = vq_bt_special(leftpage);
	BTreePageSpecial *ropaque = vq_bt_special(rightpage);
	bool		isroot = vq_bt_is_root(oopaque);
	uint16		cycleId = _bt_vacuum_cycleid(rel);

	/* Writers finish a split before they split its left half again. */
	Assert(!vq_bt_is_incomplete_split(oopaque));
	lopaque->flags = ropaque->flags =
		static_cast<uint16>(oopaque->flags & ~(BTREE_PAGE_ROOT | BTREE_PAGE_SPLIT_END | BTREE_PAGE_HAS_GARBAGE));
	/* Until the parent has the right half's downlink. */
	lopaque->flags |= BTREE_PAGE_INCOMPLETE_SPLIT;
	lopaque->prevBlock = oopaque->prevBlock;
	lopaque->nextBlock = rightblk;
	ropaque->prevBlock = origblk;
	ropaque->nextBlock = oopaque->nextBlock;
	lopaque->level = ropaque->level = oopaque->level;
	lopaque->cycleId = ropaque->cycleId = cycleId;

	OffsetNumber rightoff = BTREE_HIGH_KEY;

	if (!vq_bt_is_rightmost(oopaque))
	{
		ItemId		hikey = PageGetItemId(origpage, BTREE_HIGH_KEY);

		if (PageAddItem(rightpage, PageGetItem(origpage, hikey), MAXALIGN(ItemIdGetLength(hikey)), rightoff, false,
						false) == InvalidOffsetNumber)
			split_failure(rel, rightpage, "hikey to the right sibling", origblk);
		rightoff++;
	}

	/* The left page's new high key: the first item of the right half. */
	{
		const void *item;
		Size		itemsz;

		if (!newitemonleft && newitemoff == firstright)
		{
			item = newitem;
			itemsz = newitemsz;
		}
		else
		{
			ItemId		itemid = PageGetItemId(origpage, firstright);

			item = PageGetItem(origpage, itemid);
			itemsz = MAXALIGN(ItemIdGetLength(itemid));
		}
		if (PageAddItem(leftpage, item, itemsz, BTREE_HIGH_KEY, false, false) == InvalidOffsetNumber)
			split_failure(rel, rightpage, "hikey to the left sibling", origblk);
	}
	OffsetNumber leftoff = BTREE_HIGH_KEY + 1;
	OffsetNumber maxoff = PageGetMaxOffsetNumber(origpage);

	for (OffsetNumber i = vq_bt_first_data_offset(oopaque); i <= maxoff; i++)
	{
		ItemId		itemid = PageGetItemId(origpage, i);
		IndexTuple	item = reinterpret_cast<IndexTuple>(PageGetItem(origpage, itemid));
		Size		itemsz = MAXALIGN(ItemIdGetLength(itemid));

		if (i == newitemoff)
		{
			if (newitemonleft)
			{
				if (!vq_bt_add_item(leftpage, newitem, newitemsz, leftoff))
					split_failure(rel, rightpage, "new item to the left sibling", origblk);
				leftoff++;
			}
			else
			{
				if (!vq_bt_add_item(rightpage, newitem, newitemsz, rightoff))
					split_failure(rel, rightpage, "new item to the right sibling", origblk);
				rightoff++;
			}
		}
		if (i < firstright)
		{
			if (!vq_bt_add_item(leftpage, item, itemsz, leftoff))
				split_failure(rel, rightpage, "old item to the left sibling", origblk);
			leftoff++;
		}
		else
		{
			if (!vq_bt_add_item(rightpage, item, itemsz, rightoff))
				split_failure(rel, rightpage, "old item to the right sibling", origblk);
			rightoff++;
		}
	}
	if (newitemoff > maxoff)
	{
		if (!vq_bt_add_item(rightpage, newitem, newitemsz, rightoff))
			split_failure(rel, rightpage, "new item to the right sibling", origblk);
	}

	Buffer		sbuf = InvalidBuffer;
	Page		spage = nullptr;

	if (!vq_bt_is_rightmost(oopaque))
	{
		sbuf = _bt_getbuf(rel, oopaque->nextBlock, BTREE_WRITE);
		vq_bt_check_locks(kBtreeLocksSplit);
		spage = BufferGetPage(sbuf);

		BTreePageSpecial *sopaque = vq_bt_special(spage);

		if (sopaque->prevBlock != origblk)
		{
			memset(rightpage, 0, BLCKSZ);
			elog(ERROR, "right sibling's left-link doesn't match: block %u links to %u instead of expected %u in index \"%s\"",
				 oopaque->nextBlock, sopaque->prevBlock, origblk, RelationGetRelationName(rel));
		}
		/* A vacuum that already passed the old right sibling must still visit the new page. */
		if (sopaque->cycleId != ropaque->cycleId)
			ropaque->flags |= BTREE_PAGE_SPLIT_END;
	}

	START_CRIT_SECTION();
	PageRestoreTempPage(leftpage, origpage);
	/* origpage now holds the left half */
	MarkBufferDirty(buf);
	MarkBufferDirty(rbuf);
	if (spage != nullptr)
	{
		vq_bt_special(spage)->prevBlock = rightblk;
		MarkBufferDirty(sbuf);
	}
	if (BufferIsValid(cbuf))
	{
		/* The child's right half gets its downlink in this split's record. */
		vq_bt_clear_incomplete_split(vq_bt_special(BufferGetPage(cbuf)));
		MarkBufferDirty(cbuf);
	}

	if (RelationNeedsWAL(rel))
	{
		const BTreePageSpecial *lspecial = vq_bt_special(origpage);
		BTreeSplitRecord xlrec;
		BlockIdData child;
		WalRecordPiece rdata[8];
		int			n = 0;
		uint8		info;

		xlrec.node = rel->fileLocator;
		xlrec.leftBlock = origblk;
		xlrec.rightBlock = rightblk;
		xlrec.rightNext = ropaque->nextBlock;
		xlrec.level = ropaque->level;
		xlrec.firstRight = firstright;
		rdata[n++] = {reinterpret_cast<char *>(&xlrec), SizeOfBTreeSplit, InvalidBuffer, false, nullptr};

		if (lspecial->level > 0)
		{
			ItemId		hikey = PageGetItemId(origpage, BTREE_HIGH_KEY);

			child = vq_bt_record_child(BufferGetBlockNumber(cbuf));
			rdata[n++] = {reinterpret_cast<char *>(&child), SizeOfBTreeRecordChild, InvalidBuffer, false, nullptr};
			rdata[n++] = {PageGetItem(origpage, hikey), static_cast<uint32>(MAXALIGN(ItemIdGetLength(hikey))), buf, true,
						  nullptr};
		}
		if (newitemonleft)
		{
			rdata[n++] = {reinterpret_cast<char *>(&newitemoff), sizeof(OffsetNumber), InvalidBuffer, false, nullptr};
			rdata[n++] = {reinterpret_cast<char *>(newitem), static_cast<uint32>(MAXALIGN(newitemsz)), buf, true, nullptr};
		}
		else if (lspecial->level == 0)
			rdata[n++] = {nullptr, 0, buf, true, nullptr};	/* the left page's reference */

		const PageHeaderData *rph = PageHeaderOf(rightpage);

		rdata[n++] = {rightpage + rph->pd_upper, static_cast<uint32>(rph->pd_special - rph->pd_upper), InvalidBuffer,
					  false, nullptr};
		if (BufferIsValid(sbuf))
			rdata[n++] = {nullptr, 0, sbuf, true, nullptr};
		if (BufferIsValid(cbuf))
			rdata[n++] = {nullptr, 0, cbuf, true, nullptr};
		for (int i = 0; i + 1 < n; i++)
			rdata[i].next = &rdata[i + 1];

		if (isroot)
			info = newitemonleft ? VQ_BTREE_SPLIT_L_ROOT : VQ_BTREE_SPLIT_R_ROOT;
		else
			info = newitemonleft ? VQ_BTREE_SPLIT_L : VQ_BTREE_SPLIT_R;

		WalPosition recptr = XLogInsert(RM_BTREE_ID, info, rdata);

		PageSetLSN(origpage, recptr);
		PageSetLSN(rightpage, recptr);
		if (spage != nullptr)
			PageSetLSN(spage, recptr);
		if (BufferIsValid(cbuf))
			PageSetLSN(BufferGetPage(cbuf), recptr);
	}
	END_CRIT_SECTION();

	if (BufferIsValid(sbuf))
		_bt_relbuf(rel, sbuf);
	return rbuf;
}

Buffer
_bt_newroot(Relation rel, Buffer lbuf, Buffer rbuf)
{
	BlockNumber lbkno = BufferGetBlockNumber(lbuf);
	BlockNumber rbkno = BufferGetBlockNumber(rbuf);
	Page		lpage = BufferGetPage(lbuf);
	uint32		level = vq_bt_special(lpage)->level + 1;
	Buffer		rootbuf = _bt_getbuf(rel, BTREE_NEW_PAGE, BTREE_WRITE);
	Page		rootpage = BufferGetPage(rootbuf);
	BlockNumber rootblk = BufferGetBlockNumber(rootbuf);
	Buffer		metabuf = _bt_getbuf(rel, BTREE_METAPAGE, BTREE_WRITE);
	BTreeMetaPage *meta = vq_bt_meta(BufferGetPage(metabuf));

	vq_bt_check_locks(kBtreeLocksNewRoot);

	/* Left downlink: minus infinity, a bare header; right downlink: the left's high key. */
	IndexTupleData left_item{};

	ItemPointerSet(&left_item.t_tid, lbkno, FirstOffsetNumber);
	left_item.t_info = sizeof(IndexTupleData);

	ItemId		hikey = PageGetItemId(lpage, BTREE_HIGH_KEY);
	Size		right_size = ItemIdGetLength(hikey);
	IndexTuple	right_item = CopyIndexTuple(reinterpret_cast<IndexTuple>(PageGetItem(lpage, hikey)));

	ItemPointerSet(&right_item->t_tid, rbkno, FirstOffsetNumber);

	START_CRIT_SECTION();
	BTreePageSpecial *special = vq_bt_special(rootpage);

	special->prevBlock = 0;
	special->nextBlock = 0;
	special->flags = BTREE_PAGE_ROOT;
	special->level = level;
	special->cycleId = 0;

	meta->root = rootblk;
	meta->level = level;
	meta->fastRoot = rootblk;
	meta->fastLevel = level;

	if (PageAddItem(rootpage, &left_item, sizeof(IndexTupleData), BTREE_HIGH_KEY, false, false) == InvalidOffsetNumber)
		elog(PANIC, "failed to add leftkey to new root page while splitting block %u of index \"%s\"", lbkno,
			 RelationGetRelationName(rel));
	if (PageAddItem(rootpage, right_item, MAXALIGN(right_size), BTREE_HIGH_KEY + 1, false, false) == InvalidOffsetNumber)
		elog(PANIC, "failed to add rightkey to new root page while splitting block %u of index \"%s\"", lbkno,
			 RelationGetRelationName(rel));
	MarkBufferDirty(rootbuf);
	MarkBufferDirty(metabuf);
	/* The right half has its downlink now. */
	vq_bt_clear_incomplete_split(vq_bt_special(lpage));
	MarkBufferDirty(lbuf);

	if (RelationNeedsWAL(rel))
	{
		BTreeNewRootRecord xlrec;
		WalRecordPiece rdata[3];
		const PageHeaderData *ph = PageHeaderOf(rootpage);

		xlrec.node = rel->fileLocator;
		xlrec.rootBlock = rootblk;
		xlrec.level = level;
		rdata[0] = {reinterpret_cast<char *>(&xlrec), SizeOfBTreeNewRoot, InvalidBuffer, false, &rdata[1]};
		rdata[1] = {rootpage + ph->pd_upper, static_cast<uint32>(ph->pd_special - ph->pd_upper), InvalidBuffer, false,
					&rdata[2]};
		rdata[2] = {nullptr, 0, lbuf, true, nullptr};

		WalPosition recptr = XLogInsert(RM_BTREE_ID, VQ_BTREE_NEWROOT, rdata);

		PageSetLSN(rootpage, recptr);
		PageSetLSN(BufferGetPage(metabuf), recptr);
		PageSetLSN(lpage, recptr);
	}
	END_CRIT_SECTION();

	if (!RecoveryInProgress())
		CacheInvalidateRelcache(rel);
	_bt_relbuf(rel, metabuf);
	pfree(right_item);
	return rootbuf;
}

void
_bt_insert_parent(Relation rel, Buffer buf, Buffer rbuf, BTreeParentStack stack, bool is_root, bool is_only)
{
	if (is_root)
	{
		Buffer		rootbuf = _bt_newroot(rel, buf, rbuf);

		_bt_relbuf(rel, rootbuf);
		_bt_relbuf(rel, rbuf);
		_bt_relbuf(rel, buf);
		return;
	}

	BlockNumber bknum = BufferGetBlockNumber(buf);
	BlockNumber rbknum = BufferGetBlockNumber(rbuf);
	Page		page = BufferGetPage(buf);
	BTreeParentStackEntry fakestack;

	if (stack == nullptr)
	{
		/* The descent began when this level was the root's: start at the next level's left end. */
		if (!InRecovery)
			elog(DEBUG2, "concurrent ROOT page split");

		Buffer		pbuf = _bt_get_endpoint(rel, vq_bt_special(page)->level + 1, false);

		fakestack = {};
		fakestack.block = BufferGetBlockNumber(pbuf);
		fakestack.offset = InvalidOffsetNumber;
		fakestack.parent = nullptr;
		_bt_relbuf(rel, pbuf);
		stack = &fakestack;
	}

	IndexTuple	new_item = CopyIndexTuple(
		reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, BTREE_HIGH_KEY))));

	ItemPointerSet(&new_item->t_tid, rbknum, FirstOffsetNumber);
	ItemPointerSet(&stack->downlink.t_tid, bknum, FirstOffsetNumber);

	Buffer		pbuf = _bt_getstackbuf(rel, stack, BTREE_WRITE);

	vq_bt_check_locks(kBtreeLocksParent);

	/*
	 * Only now, with the parent locked, let go of the right half; the left
	 * one stays locked until the record that clears its mark is written.
	 */
	_bt_relbuf(rel, rbuf);

	if (!BufferIsValid(pbuf))
	{
		_bt_relbuf(rel, buf);
		elog(ERROR, "failed to re-find parent key in index \"%s\" for split pages %u/%u",
			 RelationGetRelationName(rel), bknum, rbknum);
	}

	_bt_insertonpg(rel, pbuf, buf, stack->parent, new_item, static_cast<OffsetNumber>(stack->offset + 1), is_only);
	pfree(new_item);
}

void
vq_bt_finish_split(Relation rel, Buffer lbuf, BTreeParentStack stack)
{
	/* The page the caller was stepping from counts into every step below. */
	VqBtLockBaseScope scope(1);
	const BTreePageSpecial *lspecial = vq_bt_special(BufferGetPage(lbuf));

	Assert(vq_bt_is_incomplete_split(lspecial) && !vq_bt_is_rightmost(lspecial));

	/* The right half, which has no downlink yet. */
	Buffer		rbuf = _bt_getbuf(rel, lspecial->nextBlock, BTREE_WRITE);
	bool		was_root = false;

	/*
	 * At the top of a descent the split may have been of the root, whose new
	 * root was never made: the metapage still names the left half (which
	 * cannot change while it is locked).
	 */
	if (stack == nullptr)
	{
		Buffer		metabuf = _bt_getbuf(rel, BTREE_METAPAGE, BTREE_READ);

		vq_bt_check_locks(kBtreeLocksParent);
		was_root = vq_bt_meta(BufferGetPage(metabuf))->root == BufferGetBlockNumber(lbuf);
		_bt_relbuf(rel, metabuf);
	}

	bool		was_only = vq_bt_is_leftmost(lspecial) && vq_bt_is_rightmost(vq_bt_special(BufferGetPage(rbuf)));

	_bt_insert_parent(rel, lbuf, rbuf, stack, was_root, was_only);
}
