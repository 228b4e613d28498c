/*
 * nbtxlog.cpp
 *	  Replay of the B-tree's WAL records.  Replay keeps nothing between
 *	  records: a split's record marks its left half incomplete and the record
 *	  that inserts the downlink clears the mark, so a split left without its
 *	  downlink (by a failed parent step or a crash) is on the pages as the
 *	  writer left it, and the next writer that meets it after recovery
 *	  finishes it; a parent left half-dead is deleted by the next vacuum.
 *
 * A referenced page whose image the record carries is restored from it and
 * nothing else is done to it; otherwise the change is applied only when the
 * page is older than the record.  Pages a record rebuilds from scratch
 * (the right half of a split, a deleted page, a new root, the metapage) are
 * always written.
 */
#include "vortaq.h"

#include <cstring>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_redo.h"
#include "access/xlogrecord.h"
#include "access/xlogutils.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/procarray.h"
#include "storage/standby.h"

/* ---------------------------------------------------------------------
 * Reading record data: the pieces follow each other without alignment.
 * ---------------------------------------------------------------------
 */

static BlockNumber
read_child(const char *p)
{
	BlockIdData id;

	memcpy(&id, p, sizeof id);
	return (static_cast<BlockNumber>(id.bi_hi) << 16) | id.bi_lo;
}

/* An item's stored length: the size field of its header rounded up to 8. */
static Size
stored_item_size(const char *p)
{
	IndexTupleData header;

	memcpy(&header, p, sizeof header);
	return MAXALIGN(IndexTupleSize(&header));
}

/* The block of the downlink of the item at off. */
static BlockNumber
item_downlink(Page page, OffsetNumber off)
{
	const IndexTupleData *item = reinterpret_cast<const IndexTupleData *>(PageGetItem(page, PageGetItemId(page, off)));

	return ItemPointerGetBlockNumber(&item->t_tid);
}

static void
set_special(Page page, BlockNumber prev, BlockNumber next, uint32 level, uint16 flags)
{
	BTreePageSpecial *special = vq_bt_special(page);

	special->prevBlock = prev;
	special->nextBlock = next;
	special->level = level;
	special->flags = flags;
	special->cycleId = 0;
}

/* The page of buf when it exists and is older than the record, else null (buf released when missing). */
static Page
page_to_change(Buffer buf, WalPosition lsn)
{
	if (!BufferIsValid(buf))
		return nullptr;
	Page		page = BufferGetPage(buf);

	return lsn > PageGetLSN(page) ? page : nullptr;
}

static void
finish_page(Buffer buf, WalPosition lsn)
{
	PageSetLSN(BufferGetPage(buf), lsn);
	MarkBufferDirty(buf);
}

static void
release_if_valid(Buffer buf)
{
	if (BufferIsValid(buf))
		UnlockReleaseBuffer(buf);
}

/* Sets the left (or right) link of block to value when the page exists and is older than the record. */
static void
redo_sibling_link(RelFileNode node, BlockNumber block, bool leftLink, BlockNumber value, WalPosition lsn)
{
	Buffer		buf = XLogReadBuffer(node, block, false);
	Page		page = page_to_change(buf, lsn);

	if (page != nullptr)
	{
		if (leftLink)
			vq_bt_special(page)->prevBlock = value;
		else
			vq_bt_special(page)->nextBlock = value;
		finish_page(buf, lsn);
	}
	release_if_valid(buf);
}

/* The metapage rebuilt with the record's values, whatever it held. */
static void
rewrite_metapage(RelFileNode node, const BTreeRecordMetadata &md, WalPosition lsn)
{
	Buffer		buf = XLogReadBuffer(node, BTREE_METAPAGE, true);
	Page		page = BufferGetPage(buf);

	_bt_initmetapage(page, md.root, md.level);
	vq_bt_meta(page)->fastRoot = md.fastRoot;
	vq_bt_meta(page)->fastLevel = md.fastLevel;
	finish_page(buf, lsn);
	UnlockReleaseBuffer(buf);
}

/*
 * Puts an item area onto an empty page: each item goes to offset 1, pushing
 * the ones placed before it up; the area lists them in reverse offset order.
 */
static void
restore_item_area(Page page, const char *from, Size len)
{
	const char *end = from + len;

	while (from < end)
	{
		Size		itemsz = stored_item_size(from);

		if (PageAddItem(page, from, itemsz, FirstOffsetNumber, false, false) == InvalidOffsetNumber)
			elog(PANIC, "_bt_restore_page: cannot add item to page");
		from += itemsz;
	}
}

static bool
has_image(const WalRecordHeader *record, int index)
{
	return (record->xl_info & XLR_BKP_BLOCK(index)) != 0;
}

/* The child (page reference index) of a parent insertion: its right half has its downlink now. */
static void
clear_incomplete_split(RelFileNode node, BlockNumber child, WalRecordHeader *record, int index, WalPosition lsn)
{
	if (has_image(record, index))
	{
		(void) RestoreBackupBlock(lsn, record, index, false, false);
		return;
	}

	Buffer		buf = XLogReadBuffer(node, child, false);
	Page		page = page_to_change(buf, lsn);

	if (page != nullptr)
	{
		vq_bt_clear_incomplete_split(vq_bt_special(page));
		finish_page(buf, lsn);
	}
	release_if_valid(buf);
}

/* ---------------------------------------------------------------------
 * The record kinds
 * ---------------------------------------------------------------------
 */

static void
btree_xlog_insert(bool isLeaf, bool isMeta, WalPosition lsn, WalRecordHeader *record)
{
	const char *data = XLogRecGetData(record);
	const char *end = data + record->xl_len;
	BTreeRecordTarget target;
	BlockNumber child = 0;
	BTreeRecordMetadata md;

	memcpy(&target, data, SizeOfBTreeRecordTarget);
	data += SizeOfBTreeRecordTarget;
	if (!isLeaf)
	{
		child = read_child(data);
		data += SizeOfBTreeRecordChild;
	}

	/* The insertion into a parent completes the split of the child it names. */
	if (!isLeaf)
		clear_incomplete_split(target.node, child, record, 1, lsn);
	if (isMeta)
	{
		memcpy(&md, data, sizeof md);
		data += SizeOfBTreeRecordMetadata;
	}

	if (has_image(record, 0))
		(void) RestoreBackupBlock(lsn, record, 0, false, false);
	else
	{
		Buffer		buf = XLogReadBuffer(target.node, ItemPointerGetBlockNumber(&target.tid), false);
		Page		page = page_to_change(buf, lsn);

		if (page != nullptr)
		{
			if (PageAddItem(page, data, static_cast<Size>(end - data), ItemPointerGetOffsetNumber(&target.tid),
							false, false) == InvalidOffsetNumber)
				elog(PANIC, "btree_insert_redo: failed to add item");
			finish_page(buf, lsn);
		}
		release_if_valid(buf);
	}

	if (isMeta)
		rewrite_metapage(target.node, md, lsn);
}

static void
btree_xlog_split(bool onLeft, WalPosition lsn, WalRecordHeader *record)
{
	const char *data = XLogRecGetData(record);
	const char *end = data + record->xl_len;
	BTreeSplitRecord xlrec;

	memcpy(&xlrec, data, SizeOfBTreeSplit);
	data += SizeOfBTreeSplit;

	bool		isLeaf = xlrec.level == 0;
	bool		leftImage = has_image(record, 0);
	const char *leftHighKey = nullptr;
	Size		leftHighKeySize = 0;
	OffsetNumber newItemOff = InvalidOffsetNumber;
	const char *newItem = nullptr;
	Size		newItemSize = 0;
	BlockNumber child = 0;

	if (!isLeaf)
	{
		child = read_child(data);
		data += SizeOfBTreeRecordChild;
		if (!leftImage)
		{
			leftHighKey = data;
			leftHighKeySize = stored_item_size(data);
			data += leftHighKeySize;
		}
	}
	if (onLeft)
	{
		memcpy(&newItemOff, data, sizeof newItemOff);
		data += sizeof newItemOff;
		if (!leftImage)
		{
			newItem = data;
			newItemSize = stored_item_size(data);
			data += newItemSize;
		}
	}

	/* The right half is rebuilt from its item area. */
	Buffer		rbuf = XLogReadBuffer(xlrec.node, xlrec.rightBlock, true);
	Page		rpage = BufferGetPage(rbuf);

	_bt_pageinit(rpage, BLCKSZ);
	set_special(rpage, xlrec.leftBlock, xlrec.rightNext, xlrec.level, isLeaf ? BTREE_PAGE_LEAF : 0);
	restore_item_area(rpage, data, static_cast<Size>(end - data));
	if (isLeaf && !leftImage)
	{
		/* A leaf's new high key is the right half's first data item. */
		ItemId		id = PageGetItemId(rpage, vq_bt_first_data_offset(vq_bt_special(rpage)));

		leftHighKey = PageGetItem(rpage, id);
		leftHighKeySize = MAXALIGN(IndexTupleSize(reinterpret_cast<const IndexTupleData *>(leftHighKey)));
	}
	finish_page(rbuf, lsn);

	/* The left half keeps the items before the first right one, the new item and the new high key. */
	if (leftImage)
		(void) RestoreBackupBlock(lsn, record, 0, false, false);
	else
	{
		Buffer		lbuf = XLogReadBuffer(xlrec.node, xlrec.leftBlock, false);
		Page		lpage = page_to_change(lbuf, lsn);

		if (lpage != nullptr)
		{
			BTreePageSpecial *lspecial = vq_bt_special(lpage);
			OffsetNumber doomed[MaxOffsetNumber];
			int			ndoomed = 0;

			if (!vq_bt_is_rightmost(lspecial))
			{
				doomed[ndoomed++] = BTREE_HIGH_KEY;
				if (onLeft)
					newItemOff--;
			}
			for (OffsetNumber off = xlrec.firstRight; off <= PageGetMaxOffsetNumber(lpage); off++)
				doomed[ndoomed++] = off;
			PageIndexMultiDelete(lpage, doomed, ndoomed);
			if (onLeft && PageAddItem(lpage, newItem, newItemSize, newItemOff, false, false) == InvalidOffsetNumber)
				elog(PANIC, "failed to add new item to left page after split");
			if (PageAddItem(lpage, leftHighKey, leftHighKeySize, BTREE_HIGH_KEY, false, false) == InvalidOffsetNumber)
				elog(PANIC, "failed to add high key to left page after split");
			/* The right half has no downlink until a later record brings it. */
			lspecial->flags = static_cast<uint16>((isLeaf ? BTREE_PAGE_LEAF : 0) | BTREE_PAGE_INCOMPLETE_SPLIT);
			lspecial->nextBlock = xlrec.rightBlock;
			lspecial->cycleId = 0;
			finish_page(lbuf, lsn);
		}
		release_if_valid(lbuf);
	}
	UnlockReleaseBuffer(rbuf);

	/* The old right sibling's left link now names the new page. */
	if (has_image(record, 1))
		(void) RestoreBackupBlock(lsn, record, 1, false, false);
	else if (xlrec.rightNext != 0)
		redo_sibling_link(xlrec.node, xlrec.rightNext, true, xlrec.rightBlock, lsn);

	/* An inner split is also the parent step of the child split it completes. */
	if (!isLeaf)
		clear_incomplete_split(xlrec.node, child, record, xlrec.rightNext != 0 ? 2 : 1, lsn);
}

/*
 * The newest transaction id among the heap rows behind the removed entries,
 * read from the heap pages as replay has them; 0 when nobody on the standby
 * can be in conflict or the pages are gone.
 */
static TransactionId
btree_xlog_delete_get_latestRemovedXid(const BTreeDeleteRecord &xlrec, const OffsetNumber *offsets)
{
	if (CountDBBackends(InvalidOid) == 0)
		return InvalidTransactionId;
	if (!reachedConsistency)
		elog(PANIC, "btree_xlog_delete_get_latestRemovedXid: cannot operate with inconsistent data");

	Buffer		ibuf = XLogReadBuffer(xlrec.node, xlrec.block, false);

	if (!BufferIsValid(ibuf))
		return InvalidTransactionId;

	Page		ipage = BufferGetPage(ibuf);
	TransactionId latestRemovedXid = InvalidTransactionId;

	for (int i = 0; i < xlrec.itemCount; i++)
	{
		const IndexTupleData *itup =
			reinterpret_cast<const IndexTupleData *>(PageGetItem(ipage, PageGetItemId(ipage, offsets[i])));
		Buffer		hbuf = XLogReadBuffer(xlrec.heapNode, ItemPointerGetBlockNumber(&itup->t_tid), false);

		if (!BufferIsValid(hbuf))
		{
			UnlockReleaseBuffer(ibuf);
			return InvalidTransactionId;
		}

		Page		hpage = BufferGetPage(hbuf);
		ItemId		hid = PageGetItemId(hpage, ItemPointerGetOffsetNumber(&itup->t_tid));

		while (ItemIdIsRedirected(hid))
		{
			hid = PageGetItemId(hpage, ItemIdGetRedirect(hid));
			InterruptCheck();
		}
		/* A dead pointer without storage has nothing left to conflict with. */
		if (ItemIdHasStorage(hid))
			HeapTupleHeaderAdvanceLatestRemovedXid(reinterpret_cast<HeapTupleHeader>(PageGetItem(hpage, hid)),
												   &latestRemovedXid);
		UnlockReleaseBuffer(hbuf);
	}
	UnlockReleaseBuffer(ibuf);
	return latestRemovedXid;
}

static void
btree_xlog_delete(WalPosition lsn, WalRecordHeader *record)
{
	const char *data = XLogRecGetData(record);
	BTreeDeleteRecord xlrec;

	memcpy(&xlrec, data, SizeOfBTreeDelete);
	const OffsetNumber *offsets = reinterpret_cast<const OffsetNumber *>(data + SizeOfBTreeDelete);

	/* Standby queries that could still see the rows go first. */
	if (InHotStandby())
		ResolveRecoveryConflictWithSnapshot(btree_xlog_delete_get_latestRemovedXid(xlrec, offsets), xlrec.node);

	if (has_image(record, 0))
	{
		(void) RestoreBackupBlock(lsn, record, 0, false, false);
		return;
	}

	Buffer		buf = XLogReadBuffer(xlrec.node, xlrec.block, false);
	Page		page = page_to_change(buf, lsn);

	if (page != nullptr)
	{
		if (record->xl_len > SizeOfBTreeDelete)
			PageIndexMultiDelete(page, offsets, xlrec.itemCount);
		vq_bt_special(page)->flags &= static_cast<uint16>(~BTREE_PAGE_HAS_GARBAGE);
		finish_page(buf, lsn);
	}
	release_if_valid(buf);
}

static void
btree_xlog_delete_page(uint8 kind, WalPosition lsn, WalRecordHeader *record)
{
	const char *data = XLogRecGetData(record);
	BTreeDeletePageRecord xlrec;

	memcpy(&xlrec, data, SizeOfBTreeDeletePage);

	RelFileNode node = xlrec.target.node;
	BlockNumber parent = ItemPointerGetBlockNumber(&xlrec.target.tid);
	OffsetNumber poffset = ItemPointerGetOffsetNumber(&xlrec.target.tid);

	/* Parent: the downlink now names the right sibling, or the parent lost its last one. */
	if (has_image(record, 0))
		(void) RestoreBackupBlock(lsn, record, 0, false, false);
	else
	{
		Buffer		buf = XLogReadBuffer(node, parent, false);
		Page		page = page_to_change(buf, lsn);

		if (page != nullptr)
		{
			if (poffset < PageGetMaxOffsetNumber(page))
			{
				IndexTupleData *item = reinterpret_cast<IndexTupleData *>(PageGetItem(page, PageGetItemId(page, poffset)));

				ItemPointerSet(&item->t_tid, xlrec.rightBlock, BTREE_HIGH_KEY);
				PageIndexTupleDelete(page, static_cast<OffsetNumber>(poffset + 1));
			}
			else
			{
				PageIndexTupleDelete(page, poffset);
				vq_bt_special(page)->flags |= BTREE_PAGE_HALF_DEAD;
			}
			finish_page(buf, lsn);
		}
		release_if_valid(buf);
	}

	/* Right sibling. */
	if (has_image(record, 1))
		(void) RestoreBackupBlock(lsn, record, 1, false, false);
	else
		redo_sibling_link(node, xlrec.rightBlock, true, xlrec.leftBlock, lsn);

	/* Left sibling. */
	if (has_image(record, 2))
		(void) RestoreBackupBlock(lsn, record, 2, false, false);
	else if (xlrec.leftBlock != 0)
		redo_sibling_link(node, xlrec.leftBlock, false, xlrec.rightBlock, lsn);

	/* The dead page is rebuilt. */
	Buffer		dbuf = XLogReadBuffer(node, xlrec.deadBlock, true);
	Page		dpage = BufferGetPage(dbuf);

	_bt_pageinit(dpage, BLCKSZ);
	set_special(dpage, xlrec.leftBlock, xlrec.rightBlock, xlrec.deleteXid, BTREE_PAGE_DELETED);
	finish_page(dbuf, lsn);
	UnlockReleaseBuffer(dbuf);

	if (kind == VQ_BTREE_DELETE_PAGE_META)
	{
		BTreeRecordMetadata md;

		memcpy(&md, data + SizeOfBTreeDeletePage, sizeof md);
		rewrite_metapage(node, md, lsn);
	}

}

static void
btree_xlog_newroot(WalPosition lsn, WalRecordHeader *record)
{
	const char *data = XLogRecGetData(record);
	BTreeNewRootRecord xlrec;

	memcpy(&xlrec, data, SizeOfBTreeNewRoot);

	Buffer		buf = XLogReadBuffer(xlrec.node, xlrec.rootBlock, true);
	Page		page = BufferGetPage(buf);
	bool		split = record->xl_len > SizeOfBTreeNewRoot;
	BlockNumber left = 0;

	_bt_pageinit(page, BLCKSZ);
	set_special(page, 0, 0, xlrec.level,
				static_cast<uint16>(BTREE_PAGE_ROOT | (xlrec.level == 0 ? BTREE_PAGE_LEAF : 0)));
	if (split)
	{
		restore_item_area(page, data + SizeOfBTreeNewRoot, record->xl_len - SizeOfBTreeNewRoot);
		left = item_downlink(page, 1);
	}
	finish_page(buf, lsn);
	UnlockReleaseBuffer(buf);

	rewrite_metapage(xlrec.node, BTreeRecordMetadata{xlrec.rootBlock, xlrec.level, xlrec.rootBlock, xlrec.level},
					 lsn);

	/* The new root completes the split of the old one. */
	if (split)
		clear_incomplete_split(xlrec.node, left, record, 0, lsn);
}

static void
btree_xlog_vacuum(WalPosition lsn, WalRecordHeader *record)
{
	const char *data = XLogRecGetData(record);
	BTreeVacuumRecord xlrec;

	memcpy(&xlrec, data, SizeOfBTreeVacuum);

	/*
	 * The primary cleanup-locked every leaf of its pass in block order; a
	 * standby scan must not be left on a page in between either.
	 */
	if (HotStandbyActiveInReplay())
	{
		for (BlockNumber blk = xlrec.lastBlockVacuumed + 1; blk < xlrec.block; blk++)
		{
			Buffer		buf = XLogReadBufferExtended(xlrec.node, MAIN_FORKNUM, blk, RBM_NORMAL_NO_LOG);

			if (BufferIsValid(buf))
			{
				LockBufferForCleanup(buf);
				UnlockReleaseBuffer(buf);
			}
		}
	}

	if (has_image(record, 0))
	{
		(void) RestoreBackupBlock(lsn, record, 0, true, false);
		return;
	}

	Buffer		buf = XLogReadBufferExtended(xlrec.node, MAIN_FORKNUM, xlrec.block, RBM_NORMAL);

	if (!BufferIsValid(buf))
		return;
	LockBufferForCleanup(buf);

	Page		page = page_to_change(buf, lsn);

	if (page != nullptr)
	{
		if (record->xl_len > SizeOfBTreeVacuum)
			PageIndexMultiDelete(page, reinterpret_cast<const OffsetNumber *>(data + SizeOfBTreeVacuum),
								 static_cast<int>((record->xl_len - SizeOfBTreeVacuum) / sizeof(OffsetNumber)));
		vq_bt_special(page)->flags &= static_cast<uint16>(~BTREE_PAGE_HAS_GARBAGE);
		finish_page(buf, lsn);
	}
	UnlockReleaseBuffer(buf);
}

static void
btree_xlog_reuse_page(WalRecordHeader *record)
{
	BTreeReusePageRecord xlrec;

	memcpy(&xlrec, XLogRecGetData(record), SizeOfBTreeReusePage);
	if (InHotStandby())
		ResolveRecoveryConflictWithSnapshot(xlrec.latestRemovedXid, xlrec.node);
}

void
btree_redo(WalPosition lsn, WalRecordHeader *record)
{
	uint8		kind = record->xl_info & VQ_BTREE_KIND_MASK;

	switch (kind)
	{
		case VQ_BTREE_INSERT:
		case VQ_BTREE_INSERT_UPPER:
		case VQ_BTREE_INSERT_META:
			btree_xlog_insert(kind == VQ_BTREE_INSERT, kind == VQ_BTREE_INSERT_META, lsn, record);
			break;
		case VQ_BTREE_SPLIT_L:
		case VQ_BTREE_SPLIT_R:
		case VQ_BTREE_SPLIT_L_ROOT:
		case VQ_BTREE_SPLIT_R_ROOT:
			/* A root split's halves are rebuilt like any other's (the new root has a record of its own). */
			btree_xlog_split(kind == VQ_BTREE_SPLIT_L || kind == VQ_BTREE_SPLIT_L_ROOT, lsn, record);
			break;
		case VQ_BTREE_DELETE:
			btree_xlog_delete(lsn, record);
			break;
		case VQ_BTREE_NEWROOT:
			btree_xlog_newroot(lsn, record);
			break;
		case VQ_BTREE_VACUUM:
			btree_xlog_vacuum(lsn, record);
			break;
		case VQ_BTREE_REUSE_PAGE:
			btree_xlog_reuse_page(record);
			break;
		default:
			if (kind >= 0xE0)
				RedoUnknownOpCode("btree_redo", static_cast<unsigned>(kind));
			btree_xlog_delete_page(kind, lsn, record);
			break;
	}
}
