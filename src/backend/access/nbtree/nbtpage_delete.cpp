/*
 * nbtpage_delete.cpp
 *	  Deleting an emptied B-tree page: unlinking it from its siblings and
 *	  its parent, handing its key range to its right sibling, and marking it
 *	  deleted with the next transaction id, after which it waits to be
 *	  recycled.  A parent that loses its only child becomes half-dead and is
 *	  deleted in turn.
 *
 * Pages are locked in the writers' order: left sibling, target, right
 * sibling, parent, metapage.  The target is released while its parent is
 * searched for, so everything is checked again once the pages are locked;
 * a structural inconsistency is an error raised before any page changes.
 */
#include "vortaq.h"

#include "access/nbtree.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "miscadmin.h"
#include "storage/predicate.h"
#include "utils/inval.h"

/* The item at off of page. */
static IndexTuple
page_item(Page page, OffsetNumber off)
{
	return reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
}

/*
 * A target may go when it is neither rightmost, the root nor deleted, holds
 * no data item, and its right sibling has a downlink to take over its own
 * (no unfinished split of its).
 */
static bool
page_is_deletable(Page page)
{
	const BTreePageSpecial *special = vq_bt_special(page);

	return !vq_bt_is_rightmost(special) && !vq_bt_is_root(special) && !vq_bt_is_deleted(special) &&
		!vq_bt_is_incomplete_split(special) && PageGetMaxOffsetNumber(page) < vq_bt_first_data_offset(special);
}

/*
 * Whether the target is the right half of an unfinished split, found from
 * its left link: it has no downlink to remove yet.  Once a left sibling is
 * seen unmarked the target has its downlink for good (a split of that
 * sibling puts its new page, not the target, behind the mark).
 */
static bool
lacks_downlink(Relation rel, BlockNumber target, BlockNumber leftsib)
{
	while (leftsib != 0)
	{
		Buffer		lbuf = _bt_getbuf(rel, leftsib, BTREE_READ);
		const BTreePageSpecial *lspecial = vq_bt_special(BufferGetPage(lbuf));
		bool		found = !vq_bt_is_deleted(lspecial) && lspecial->nextBlock == target;
		bool		marked = found && vq_bt_is_incomplete_split(lspecial);

		leftsib = lspecial->nextBlock;
		_bt_relbuf(rel, lbuf);
		if (found)
			return marked;
	}
	return false;
}

/* Re-finds the downlink to target in the stack entry's parent, locked in access mode. */
static Buffer
lock_parent(Relation rel, BlockNumber target, BTreeParentStack stack, int access)
{
	ItemPointerSet(&stack->downlink.t_tid, target, BTREE_HIGH_KEY);

	Buffer		pbuf = _bt_getstackbuf(rel, stack, access);

	if (pbuf == InvalidBuffer)
		elog(ERROR, "failed to re-find parent key in index \"%s\" for deletion target page %u",
			 RelationGetRelationName(rel), target);
	return pbuf;
}

bool
_bt_parent_deletion_safe(Relation rel, BlockNumber target, BTreeParentStack stack)
{
	Buffer		pbuf = lock_parent(rel, target, stack, BTREE_READ);
	Page		page = BufferGetPage(pbuf);
	const BTreePageSpecial *special = vq_bt_special(page);
	OffsetNumber poffset = stack->offset;
	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
	BlockNumber parent = stack->block;

	if (poffset < maxoff)
	{
		_bt_relbuf(rel, pbuf);
		return true;
	}

	/*
	 * The last downlink may go only when it is the only one: the parent then
	 * becomes half-dead, which is allowed unless it is the rightmost page of
	 * its level or the root, and its own parent allows its deletion.
	 */
	bool		onlyChild = poffset == vq_bt_first_data_offset(special);
	bool		parentMayGo = onlyChild && !vq_bt_is_rightmost(special) && !vq_bt_is_root(special) &&
		stack->parent != nullptr;
	BlockNumber parentLeft = special->prevBlock;

	_bt_relbuf(rel, pbuf);
	if (!parentMayGo || lacks_downlink(rel, parent, parentLeft))
		return false;
	return _bt_parent_deletion_safe(rel, parent, stack->parent);
}

/* The stack entry naming the target's parent, found by a search for the target's high key. */
static BTreeParentStack
find_parent_entry(Relation rel, IndexTuple highKey, uint32 targetLevel)
{
	ScanKey		scankey = _bt_mkscankey(rel, highKey);
	Buffer		lbuf;
	BTreeParentStack stack =
		_bt_search(rel, RelationGetDescr(rel)->natts, scankey, false, &lbuf, BTREE_READ);

	_bt_relbuf(rel, lbuf);
	_bt_freeskey(scankey);
	for (uint32 level = 0; level < targetLevel; level++)
	{
		if (stack == nullptr)
			break;
		stack = stack->parent;
	}
	if (stack == nullptr)
		elog(ERROR, "not enough stack items");
	return stack;
}

/* Fills in and writes the delete_page record; returns its end position. */
static WalPosition
log_page_deletion(Relation rel, uint8 kind, BlockNumber parent, OffsetNumber poffset, BlockNumber target,
				  BlockNumber leftsib, BlockNumber rightsib, TransactionId deleteXid, const BTreeMetaPage *meta,
				  Buffer pbuf, Buffer rbuf, Buffer lbuf)
{
	BTreeDeletePageRecord xlrec;
	BTreeRecordMetadata xlmeta;
	WalRecordPiece rdata[5];
	int			n = 0;

	memset(&xlrec, 0, sizeof xlrec);	/* the padding after the target too */
	xlrec.target.node = rel->fileLocator;
	ItemPointerSet(&xlrec.target.tid, parent, poffset);
	xlrec.deadBlock = target;
	xlrec.leftBlock = leftsib;
	xlrec.rightBlock = rightsib;
	xlrec.deleteXid = deleteXid;
	rdata[n++] = {reinterpret_cast<char *>(&xlrec), SizeOfBTreeDeletePage, InvalidBuffer, false, nullptr};
	if (meta != nullptr)
	{
		xlmeta = {meta->root, meta->level, meta->fastRoot, meta->fastLevel};
		rdata[n++] = {reinterpret_cast<char *>(&xlmeta), SizeOfBTreeRecordMetadata, InvalidBuffer, false, nullptr};
	}
	/* Parent, right sibling and left sibling by empty pieces, so their images may be taken. */
	rdata[n++] = {nullptr, 0, pbuf, true, nullptr};
	rdata[n++] = {nullptr, 0, rbuf, true, nullptr};
	if (BufferIsValid(lbuf))
		rdata[n++] = {nullptr, 0, lbuf, true, nullptr};
	for (int i = 0; i + 1 < n; i++)
		rdata[i].next = &rdata[i + 1];
	return XLogInsert(RM_BTREE_ID, kind, rdata);
}

int
_bt_pagedel(Relation rel, Buffer buf, BTreeParentStack stack)
{
	Page		page = BufferGetPage(buf);

	if (!page_is_deletable(page))
	{
		_bt_relbuf(rel, buf);
		return 0;
	}

	BlockNumber target = BufferGetBlockNumber(buf);
	uint32		targetLevel = vq_bt_special(page)->level;
	BlockNumber leftsib = vq_bt_special(page)->prevBlock;
	IndexTuple	highKey = CopyIndexTuple(page_item(page, BTREE_HIGH_KEY));

	_bt_relbuf(rel, buf);

	if (lacks_downlink(rel, target, leftsib))
		return 0;
	if (stack == nullptr)
		stack = find_parent_entry(rel, highKey, targetLevel);
	if (targetLevel == 0 && !_bt_parent_deletion_safe(rel, target, stack))
		return 0;

	/* The left sibling first; it may have split or been deleted meanwhile, so step right to ours. */
	Buffer		lbuf = InvalidBuffer;

	if (leftsib != 0)
	{
		lbuf = _bt_getbuf(rel, leftsib, BTREE_WRITE);
		for (;;)
		{
			const BTreePageSpecial *lspecial = vq_bt_special(BufferGetPage(lbuf));

			if (!vq_bt_is_deleted(lspecial) && lspecial->nextBlock == target)
				break;
			leftsib = lspecial->nextBlock;
			if (leftsib == 0)
			{
				elog(LOG, "no left sibling (concurrent deletion?) in \"%s\"", RelationGetRelationName(rel));
				_bt_relbuf(rel, lbuf);
				return 0;
			}
			lbuf = _bt_relandgetbuf(rel, lbuf, leftsib, BTREE_WRITE);
		}
	}

	/* The target again: it may have received an entry or become rightmost. */
	buf = _bt_getbuf(rel, target, BTREE_WRITE);
	page = BufferGetPage(buf);

	BTreePageSpecial *special = vq_bt_special(page);

	if (!page_is_deletable(page))
	{
		_bt_relbuf(rel, buf);
		if (BufferIsValid(lbuf))
			_bt_relbuf(rel, lbuf);
		return 0;
	}
	if (special->prevBlock != leftsib)
		elog(ERROR, "left link changed unexpectedly in block %u of index \"%s\"", target,
			 RelationGetRelationName(rel));

	BlockNumber rightsib = special->nextBlock;
	Buffer		rbuf = _bt_getbuf(rel, rightsib, BTREE_WRITE);
	Page		rpage = BufferGetPage(rbuf);
	BTreePageSpecial *rspecial = vq_bt_special(rpage);

	if (rspecial->prevBlock != target)
		elog(ERROR, "right sibling's left-link doesn't match: block %u links to %u instead of expected %u in index \"%s\"",
			 rightsib, rspecial->prevBlock, target, RelationGetRelationName(rel));
	PredicateLockPageCombine(rel, target, rightsib);

	/* The parent: the target's downlink goes, and the following one takes over its key range. */
	Buffer		pbuf = lock_parent(rel, target, stack, BTREE_WRITE);
	Page		ppage = BufferGetPage(pbuf);
	BTreePageSpecial *pspecial = vq_bt_special(ppage);
	BlockNumber parent = stack->block;
	OffsetNumber poffset = stack->offset;
	OffsetNumber pmaxoff = PageGetMaxOffsetNumber(ppage);
	OffsetNumber pfirst = vq_bt_first_data_offset(pspecial);
	bool		parentHalfDead = false;
	bool		parentOneChild = false;

	if (poffset >= pmaxoff)
	{
		if (poffset != pfirst)
			elog(ERROR, "failed to delete rightmost child %u of block %u in index \"%s\"", target, parent,
				 RelationGetRelationName(rel));
		parentHalfDead = true;
	}
	else
		parentOneChild = pfirst + 1 == pmaxoff;

	/* Leftmost target whose right sibling is left alone on the level: the fast root may move down. */
	Buffer		metabuf = InvalidBuffer;
	BTreeMetaPage *meta = nullptr;

	if (leftsib == 0 && !parentHalfDead && vq_bt_is_rightmost(rspecial))
	{
		metabuf = _bt_getbuf(rel, BTREE_METAPAGE, BTREE_WRITE);
		meta = vq_bt_meta(BufferGetPage(metabuf));
		if (meta->fastLevel > targetLevel + 1)
		{
			_bt_relbuf(rel, metabuf);
			metabuf = InvalidBuffer;
			meta = nullptr;
		}
	}

	if (!parentHalfDead)
	{
		BlockNumber next = ItemPointerGetBlockNumber(&page_item(ppage, static_cast<OffsetNumber>(poffset + 1))->t_tid);

		if (next != rightsib)
			elog(ERROR, "right sibling %u of block %u is not next child %u of block %u in index \"%s\"", rightsib,
				 target, next, parent, RelationGetRelationName(rel));
	}

	START_CRIT_SECTION();

	if (parentHalfDead)
	{
		PageIndexTupleDelete(ppage, poffset);
		pspecial->flags |= BTREE_PAGE_HALF_DEAD;
	}
	else
	{
		ItemPointerSet(&page_item(ppage, poffset)->t_tid, rightsib, BTREE_HIGH_KEY);
		PageIndexTupleDelete(ppage, static_cast<OffsetNumber>(poffset + 1));
	}

	Page		lpage = BufferIsValid(lbuf) ? BufferGetPage(lbuf) : nullptr;

	if (lpage != nullptr)
		vq_bt_special(lpage)->nextBlock = rightsib;
	rspecial->prevBlock = leftsib;

	bool		rightsibEmpty = PageGetMaxOffsetNumber(rpage) < vq_bt_first_data_offset(rspecial);

	/* The target keeps its links so that scans standing on it can move on. */
	special->flags &= static_cast<uint16>(~BTREE_PAGE_HALF_DEAD);
	special->flags |= BTREE_PAGE_DELETED;
	special->deleteXid = ReadNewTransactionId();

	if (meta != nullptr)
	{
		meta->fastRoot = rightsib;
		meta->fastLevel = targetLevel;
		MarkBufferDirty(metabuf);
	}
	MarkBufferDirty(pbuf);
	MarkBufferDirty(rbuf);
	MarkBufferDirty(buf);
	if (lpage != nullptr)
		MarkBufferDirty(lbuf);

	if (RelationNeedsWAL(rel))
	{
		uint8		kind = meta != nullptr ? VQ_BTREE_DELETE_PAGE_META
			: parentHalfDead ? VQ_BTREE_DELETE_PAGE_HALF
			: VQ_BTREE_DELETE_PAGE;
		WalPosition recptr = log_page_deletion(rel, kind, parent, poffset, target, leftsib, rightsib,
											   special->deleteXid, meta, pbuf, rbuf, lbuf);

		if (meta != nullptr)
			PageSetLSN(BufferGetPage(metabuf), recptr);
		PageSetLSN(ppage, recptr);
		PageSetLSN(rpage, recptr);
		PageSetLSN(page, recptr);
		if (lpage != nullptr)
			PageSetLSN(lpage, recptr);
	}

	END_CRIT_SECTION();

	if (meta != nullptr)
	{
		CacheInvalidateRelcache(rel);
		_bt_relbuf(rel, metabuf);
	}
	if (BufferIsValid(lbuf))
		_bt_relbuf(rel, lbuf);

	int			result;

	if (parentHalfDead)
	{
		/* The half-dead parent goes too; the target stays locked meanwhile. */
		_bt_relbuf(rel, rbuf);
		result = _bt_pagedel(rel, pbuf, stack->parent) + 1;
		_bt_relbuf(rel, buf);
	}
	else if (parentOneChild && rightsibEmpty)
	{
		/* The right sibling, now empty, is its parent's only child: delete it while we are here. */
		_bt_relbuf(rel, pbuf);
		_bt_relbuf(rel, buf);
		result = _bt_pagedel(rel, rbuf, stack) + 1;
	}
	else
	{
		_bt_relbuf(rel, pbuf);
		_bt_relbuf(rel, buf);
		_bt_relbuf(rel, rbuf);
		result = 1;
	}
	return result;
}
