/*
 * ginxlog.cpp
 *	  Replay and description of the GIN index method's WAL records, and the
 *	  list of page splits whose parent downlink has not been replayed yet,
 *	  completed at the end of recovery.
 */
#include "vortaq.h"

#include <cstring>

#include "access/gin_private.h"
#include "access/rmgr.h"
#include "access/rmgrdesc.h"
#include "access/xlog_redo.h"
#include "access/xlogutils.h"
#include "nodes/vq_list.h"
#include "storage/smgr.h"
#include "utils/memutils.h"

namespace
{

// Scratch space for one record. gin_redo resets it after each replay, so nothing that must outlive
// a record may be allocated in it.
MemoryContext opCtx = nullptr;

// A split whose two halves have been replayed while the parent still has one downlink for both. It
// stays listed until the parent's change is replayed, its blocks are dropped, or gin_xlog_cleanup
// finishes it.
struct GinUnfinishedSplit
{
	RelFileNode node;
	BlockNumber leftBlkno;
	BlockNumber rightBlkno;
	// GIN_ROOT_BLKNO means the entry tree, any other block the root of a posting tree;
	// ginContinueSplit chooses the kind of tree by it.
	BlockNumber rootBlkno;
};

List	   *incomplete_splits = NIL;
MemoryContext listCtx = nullptr;	/* holds the list: current when replay began */

bool
same_node(const RelFileNode &a, const RelFileNode &b)
{
	return a.spcNode == b.spcNode && a.dbNode == b.dbNode && a.relNode == b.relNode;
}

// Called while opCtx is current, so it switches to the context that holds the list; the struct and
// its list cell would otherwise vanish at the reset after this record. TopMemoryContext serves
// while listCtx is not set.
void
pushIncompleteSplit(RelFileNode node, BlockNumber leftBlkno, BlockNumber rightBlkno, BlockNumber rootBlkno)
{
	MemoryContext oldCtx = SwitchToMemoryContext(listCtx != nullptr ? listCtx : TopMemoryContext);
	GinUnfinishedSplit *split = static_cast<GinUnfinishedSplit *>(palloc(sizeof(GinUnfinishedSplit)));

	split->node = node;
	split->leftBlkno = leftBlkno;
	split->rightBlkno = rightBlkno;
	split->rootBlkno = rootBlkno;
	incomplete_splits = lappend(incomplete_splits, split);
	SwitchToMemoryContext(oldCtx);
}

void
forgetIncompleteSplit(RelFileNode node, BlockNumber leftBlkno, BlockNumber updateBlkno)
{
	ListElement *l;

	foreach(l, incomplete_splits)
	{
		GinUnfinishedSplit *split = static_cast<GinUnfinishedSplit *>(lfirst(l));

		// Both halves must match, not just the left one, because the same left page can split
		// again and be listed with another right page. Without a match the list stays as it is.
		if (same_node(node, split->node) && leftBlkno == split->leftBlkno && updateBlkno == split->rightBlkno)
		{
			incomplete_splits = list_delete_ptr(incomplete_splits, split);
			pfree(split);
			// The current cell is gone after the removal, so the loop must not step on from it.
			break;
		}
	}
}

bool
has_image(const WalRecordHeader *record, int index)
{
	return (record->xl_info & XLR_BKP_BLOCK(index)) != 0;
}

/*
 * The change to one page: its full-page image n when the record carries
 * one, else apply on the page read in normal mode when the record is
 * newer than it (a page that no longer exists is skipped).
 */
template <typename Apply>
void
redo_page(WalPosition lsn, WalRecordHeader *record, int image, RelFileNode node, BlockNumber blkno, Apply apply)
{
	if (has_image(record, image))
	{
		(void) RestoreBackupBlock(lsn, record, image, false, false);
		return;
	}

	Buffer		buffer = XLogReadBuffer(node, blkno, false);

	if (!BufferIsValid(buffer))
		return;
	Page		page = BufferGetPage(buffer);

	// A page at or past lsn already has the change: with the page at 500, records at 400 and 500
	// are skipped and one at 600 is applied. Repeating an insertion would store the same item
	// twice.
	if (lsn > PageGetLSN(page))
	{
		apply(page);
		PageSetLSN(page, lsn);
		MarkBufferDirty(buffer);
	}
	UnlockReleaseBuffer(buffer);
}

/* Copies a tuple out of the record so that it is aligned. */
IndexTuple
record_tuple(const char *ptr)
{
	// ptr may be unaligned, so the header is copied out first and the tuple size read from that
	// copy. The result is allocated in the current context; during replay the reset of opCtx frees
	// those that callers leave behind.
	IndexTupleData header;

	memcpy(&header, ptr, sizeof header);
	IndexTuple	itup = static_cast<IndexTuple>(palloc(IndexTupleSize(&header)));

	memcpy(itup, ptr, IndexTupleSize(&header));
	return itup;
}

/* Adds n tuples stored back to back at their exact sizes, at offsets from off on. */
void
append_tuples(Page page, const char *ptr, int n, OffsetNumber off)
{
	for (int i = 0; i < n; i++)
	{
		IndexTuple	itup = record_tuple(ptr);
		Size		sz = IndexTupleSize(itup);

		if (PageAddItem(page, itup, sz, off, false, false) == InvalidOffsetNumber)
			elog(ERROR, "failed to add item to index page");
		// Advances by the exact size, without rounding. Split and vacuum records place their
		// tuples at MAXALIGN steps instead, so they cannot be read with this function.
		ptr += sz;
		off++;
		pfree(itup);
	}
}

void
ginRedoCreateIndex(WalPosition lsn, WalRecordHeader *record)
{
	RelFileNode node;

	memcpy(&node, XLogRecGetData(record), sizeof node);

	// Both pages are opened in create mode and built from nothing, so neither their old content
	// nor their old position matters.
	Buffer		MetaBuffer = XLogReadBuffer(node, GIN_METAPAGE_BLKNO, true);
	Page		page = BufferGetPage(MetaBuffer);

	GinInitMetabuffer(MetaBuffer);
	PageSetLSN(page, lsn);
	MarkBufferDirty(MetaBuffer);

	Buffer		RootBuffer = XLogReadBuffer(node, GIN_ROOT_BLKNO, true);

	page = BufferGetPage(RootBuffer);
	GinInitBuffer(RootBuffer, GIN_LEAF);
	PageSetLSN(page, lsn);
	MarkBufferDirty(RootBuffer);

	UnlockReleaseBuffer(RootBuffer);
	UnlockReleaseBuffer(MetaBuffer);
}

void
ginRedoCreatePTree(WalPosition lsn, WalRecordHeader *record)
{
	GinWalCreatePostingTree data;
	char	   *rec = XLogRecGetData(record);

	memcpy(&data, rec, sizeof data);

	Buffer		buffer = XLogReadBuffer(data.node, data.blkno, true);
	Page		page = BufferGetPage(buffer);

	GinInitBuffer(buffer, GIN_DATA | GIN_LEAF);
	// The record holds the whole new leaf: nitem items directly behind the fixed header.
	memcpy(GinDataPageGetData(page), rec + sizeof data, sizeof(ItemPointerData) * data.nitem);
	GinPageGetOpaque(page)->maxoff = static_cast<uint16>(data.nitem);
	PageSetLSN(page, lsn);
	MarkBufferDirty(buffer);
	UnlockReleaseBuffer(buffer);
}

void
ginRedoInsert(WalPosition lsn, WalRecordHeader *record)
{
	GinWalInsert data;
	char	   *rec = XLogRecGetData(record);
	char	   *payload = rec + sizeof(GinWalInsert);

	memcpy(&data, rec, sizeof data);

	// Done before the page is looked at and whatever its state. The list has to follow the log
	// even when the page is restored from an image or already has the change.
	if (!data.isLeaf && data.updateBlkno != InvalidBlockNumber)
	{
		BlockIdData child;

		// The payload is a posting item or an index tuple, and both begin with the child's block
		// number in two 16-bit halves: a high half of 1 and a low half of 5 give block 65541.
		memcpy(&child, payload, sizeof child);
		forgetIncompleteSplit(data.node, (static_cast<BlockNumber>(child.bi_hi) << 16) | child.bi_lo,
							  data.updateBlkno);
	}

	redo_page(lsn, record, 0, data.node, data.blkno, [&](Page page) {
		if (data.isData)
		{
			if (data.isLeaf)
			{
				OffsetNumber off = data.offset;

				for (int i = 0; i < data.nitem; i++)
				{
					ItemPointerData item;

					memcpy(&item, payload + i * sizeof(ItemPointerData), sizeof item);
					GinDataPageAddItem(page, &item, off);
					off++;
				}
			}
			else
			{
				GinPostingItem pitem;

				memcpy(&pitem, payload, sizeof pitem);
				// The item at this offset still leads to the left half of the split child. It is
				// redirected to the right half, and the new item for the left half goes in before
				// it: if item 3 led to block 7 and 7 split off 20, item 3 now leads to 20 and then
				// moves to 4 as the item for 7 takes its place.
				if (data.updateBlkno != InvalidBlockNumber)
					PostingItemSetBlockNumber(reinterpret_cast<GinPostingItem *>(GinDataPageGetItem(page, data.offset)),
											  data.updateBlkno);
				GinDataPageAddItem(page, &pitem, data.offset);
			}
		}
		else
		{
			IndexTuple	itup = record_tuple(payload);

			if (data.updateBlkno != InvalidBlockNumber)
			{
				IndexTuple	old = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, data.offset)));

				GinSetDownlink(old, data.updateBlkno);
			}
			// A replacement frees the offset first, so that the new tuple takes the old one's
			// place instead of shifting it.
			if (data.isDelete)
				PageIndexTupleDelete(page, data.offset);
			if (PageAddItem(page, itup, IndexTupleSize(itup), data.offset, false, false) == InvalidOffsetNumber)
				elog(ERROR, "failed to add item to index page in %u/%u/%u", data.node.spcNode, data.node.dbNode,
					 data.node.relNode);
		}
	});
}

void
ginRedoSplit(WalPosition lsn, WalRecordHeader *record)
{
	GinWalSplit data;
	char	   *rec = XLogRecGetData(record);
	char	   *payload = rec + sizeof(GinWalSplit);
	uint32		flags = 0;

	memcpy(&data, rec, sizeof data);
	if (data.isLeaf)
		flags |= GIN_LEAF;
	if (data.isData)
		flags |= GIN_DATA;

	// Both halves are rebuilt from the record alone, hence create mode and no position test.
	// Replaying the record again gives the same two pages.
	Buffer		lbuffer = XLogReadBuffer(data.node, data.lblkno, true);
	Page		lpage = BufferGetPage(lbuffer);

	GinInitBuffer(lbuffer, flags);

	Buffer		rbuffer = XLogReadBuffer(data.node, data.rblkno, true);
	Page		rpage = BufferGetPage(rbuffer);

	GinInitBuffer(rbuffer, flags);

	GinPageGetOpaque(lpage)->rightlink = BufferGetBlockNumber(rbuffer);
	GinPageGetOpaque(rpage)->rightlink = data.rrlink;

	if (data.isData)
	{
		// Leaf and inner items differ in size. The macro goes by the page flags, so it can be used
		// only after GinInitBuffer has set them.
		Size		sizeofitem = GinSizeOfDataPageItem(lpage);
		char	   *ptr = payload;

		// separator is the number of items that go left: with nitem 10 and separator 6, items 0 to
		// 5 land on the left page and 6 to 9 on the right.
		for (int i = 0; i < data.separator; i++)
		{
			GinDataPageAddItem(lpage, ptr, InvalidOffsetNumber);
			ptr += sizeofitem;
		}
		for (int i = data.separator; i < data.nitem; i++)
		{
			GinDataPageAddItem(rpage, ptr, InvalidOffsetNumber);
			ptr += sizeofitem;
		}

		// The record carries only the right page's bound. The left page's bound is derived from
		// its last item: the item itself on a leaf, its key on an inner page.
		OffsetNumber lmax = GinPageGetOpaque(lpage)->maxoff;

		if (data.isLeaf)
			memcpy(GinDataPageGetRightBound(lpage), GinDataPageGetItem(lpage, lmax), sizeof(ItemPointerData));
		else
			memcpy(GinDataPageGetRightBound(lpage),
				   &reinterpret_cast<GinPostingItem *>(GinDataPageGetItem(lpage, lmax))->key,
				   sizeof(ItemPointerData));
		*GinDataPageGetRightBound(rpage) = data.rightbound;
	}
	else
	{
		char	   *ptr = payload;

		for (int i = 0; i < data.nitem; i++)
		{
			IndexTuple	itup = record_tuple(ptr);

			if (PageAddItem(i < data.separator ? lpage : rpage, itup, IndexTupleSize(itup), InvalidOffsetNumber,
							false, false) == InvalidOffsetNumber)
				elog(ERROR, "failed to add item to index page in %u/%u/%u", data.node.spcNode, data.node.dbNode,
					 data.node.relNode);
			ptr += MAXALIGN(IndexTupleSize(itup));
			pfree(itup);
		}
	}

	PageSetLSN(rpage, lsn);
	MarkBufferDirty(rbuffer);
	PageSetLSN(lpage, lsn);
	MarkBufferDirty(lbuffer);

	// This inner page was split while taking in the downlink for a split one level below, so that
	// lower split is now complete.
	if (!data.isLeaf && data.updateBlkno != InvalidBlockNumber)
		forgetIncompleteSplit(data.node, data.leftChildBlkno, data.updateBlkno);

	// A root split writes the parent in the same record and leaves nothing open. After any other
	// split the parent's change comes in a later record, so the split is listed until then.
	if (data.isRootSplit)
	{
		Buffer		rootBuf = XLogReadBuffer(data.node, data.rootBlkno, true);
		Page		rootPage = BufferGetPage(rootBuf);

		// The root keeps its block number and becomes the parent of both halves, so it cannot have
		// the leaf bit. lbuffer and rbuffer stay locked until it is filled from them.
		GinInitBuffer(rootBuf, flags & ~GIN_LEAF);
		if (data.isData)
			ginDataFillRoot(nullptr, rootBuf, lbuffer, rbuffer);
		else
			ginEntryFillRoot(nullptr, rootBuf, lbuffer, rbuffer);
		PageSetLSN(rootPage, lsn);
		MarkBufferDirty(rootBuf);
		UnlockReleaseBuffer(rootBuf);
	}
	else
		pushIncompleteSplit(data.node, data.lblkno, data.rblkno, data.rootBlkno);

	UnlockReleaseBuffer(rbuffer);
	UnlockReleaseBuffer(lbuffer);
}

void
ginRedoVacuumPage(WalPosition lsn, WalRecordHeader *record)
{
	GinWalVacuumPage data;
	char	   *rec = XLogRecGetData(record);
	char	   *payload = rec + sizeof(GinWalVacuumPage);

	memcpy(&data, rec, sizeof data);
	redo_page(lsn, record, 0, data.node, data.blkno, [&](Page page) {
		if (GinPageIsData(page))
		{
			memcpy(GinDataPageGetData(page), payload, data.nitem * GinSizeOfDataPageItem(page));
			GinPageGetOpaque(page)->maxoff = data.nitem;
		}
		else
		{
			OffsetNumber tod[MaxIndexTuplesPerPage];
			OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
			int			n = 0;

			// All offsets are listed in ascending order, as the bulk delete expects. The page is
			// then refilled in logged order, which gives each tuple the offset it had when the
			// record was written.
			for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
				tod[n++] = i;
			PageIndexMultiDelete(page, tod, n);

			char	   *ptr = payload;

			for (int j = 0; j < data.nitem; j++)
			{
				IndexTuple	itup = record_tuple(ptr);

				if (PageAddItem(page, itup, IndexTupleSize(itup), InvalidOffsetNumber, false, false) ==
					InvalidOffsetNumber)
					elog(ERROR, "failed to add item to index page in %u/%u/%u", data.node.spcNode, data.node.dbNode,
						 data.node.relNode);
				ptr += MAXALIGN(IndexTupleSize(itup));
				pfree(itup);
			}
		}
	});
}

void
ginRedoDeletePage(WalPosition lsn, WalRecordHeader *record)
{
	GinWalDeletePage data;

	memcpy(&data, XLogRecGetData(record), sizeof data);

	/*
	 * The left page first: once it points past the deleted page, no reader
	 * steps onto that page, and readers already on it move right.
	 */
	if (has_image(record, 2) || data.leftBlkno != InvalidBlockNumber)
		redo_page(lsn, record, 2, data.node, data.leftBlkno,
				  [&](Page page) { GinPageGetOpaque(page)->rightlink = data.rightLink; });
	// The image numbers 2, 1 and 0 follow the order in which ginDeletePage registered the buffers,
	// not the order of these calls, so moving a call must not change its number.
	redo_page(lsn, record, 1, data.node, data.parentBlkno,
			  [&](Page page) { GinPageDeletePostingItem(page, data.parentOffset); });
	redo_page(lsn, record, 0, data.node, data.blkno, [](Page page) { GinPageGetOpaque(page)->flags = GIN_DELETED; });
}

void
ginRedoUpdateMetapage(WalPosition lsn, WalRecordHeader *record)
{
	GinWalUpdateMeta data;
	char	   *rec = XLogRecGetData(record);

	memcpy(&data, rec, sizeof data);

	Buffer		metabuffer = XLogReadBuffer(data.node, GIN_METAPAGE_BLKNO, false);

	if (!BufferIsValid(metabuffer))
		return;
	Page		metapage = BufferGetPage(metabuffer);

	/* The image replaces the whole content, whatever the page's position. */
	memcpy(GinPageGetMeta(metapage), &data.metadata, sizeof(GinMetaPage));
	PageSetLSN(metapage, lsn);
	MarkBufferDirty(metabuffer);

	// The record either adds tuples to the current tail page or links new pages behind the
	// previous tail. Only one page besides the metapage is involved, so both cases use image 0.
	if (data.ntuples > 0)
		redo_page(lsn, record, 0, data.node, data.metadata.tail, [&](Page page) {
			OffsetNumber off = PageGetMaxOffsetNumber(page) == 0 ? FirstOffsetNumber
				: static_cast<OffsetNumber>(PageGetMaxOffsetNumber(page) + 1);

			append_tuples(page, rec + sizeof data, data.ntuples, off);
			// On a list page maxoff counts heap rows, not tuples. The tuples of one such record
			// belong to a single row, so the count rises by one however many keys were added.
			GinPageGetOpaque(page)->maxoff++;
		});
	else if (data.prevTail != InvalidBlockNumber)
		redo_page(lsn, record, 0, data.node, data.prevTail,
				  [&](Page page) { GinPageGetOpaque(page)->rightlink = data.newRightlink; });
	UnlockReleaseBuffer(metabuffer);
}

void
ginRedoInsertListPage(WalPosition lsn, WalRecordHeader *record)
{
	GinWalListPage data;
	char	   *rec = XLogRecGetData(record);

	memcpy(&data, rec, sizeof data);
	if (has_image(record, 0))
	{
		(void) RestoreBackupBlock(lsn, record, 0, false, false);
		return;
	}

	Buffer		buffer = XLogReadBuffer(data.node, data.blkno, true);
	Page		page = BufferGetPage(buffer);

	GinInitBuffer(buffer, GIN_LIST);
	GinPageGetOpaque(page)->rightlink = data.rightlink;
	// A page without a right neighbour is the tail of the pages added together. It is marked as
	// holding full rows and starts with a row count of 1; the pages before it start at 0.
	if (data.rightlink == InvalidBlockNumber)
	{
		GinPageGetOpaque(page)->flags |= GIN_LIST_FULLROW;
		GinPageGetOpaque(page)->maxoff = 1;
	}
	else
		GinPageGetOpaque(page)->maxoff = 0;

	append_tuples(page, rec + sizeof data, data.ntuples, FirstOffsetNumber);
	PageSetLSN(page, lsn);
	MarkBufferDirty(buffer);
	UnlockReleaseBuffer(buffer);
}

void
ginRedoDeleteListPages(WalPosition lsn, WalRecordHeader *record)
{
	GinWalDeleteListPages data;

	memcpy(&data, XLogRecGetData(record), sizeof data);

	Buffer		metabuffer = XLogReadBuffer(data.node, GIN_METAPAGE_BLKNO, false);

	if (!BufferIsValid(metabuffer))
		return;
	Page		metapage = BufferGetPage(metabuffer);

	memcpy(GinPageGetMeta(metapage), &data.metadata, sizeof(GinMetaPage));
	PageSetLSN(metapage, lsn);
	MarkBufferDirty(metabuffer);

	/* One page at a time under the metapage lock, as readers of the list expect. */
	for (int i = 0; i < data.ndeleted && i < GIN_NDELETE_AT_ONCE; i++)
	{
		Buffer		buffer = XLogReadBuffer(data.node, data.toDelete[i], true);
		Page		page = BufferGetPage(buffer);

		// Whatever the page held is discarded; it becomes an empty page with only the deleted
		// flag, so no position test is needed.
		GinInitBuffer(buffer, GIN_DELETED);
		PageSetLSN(page, lsn);
		MarkBufferDirty(buffer);
		UnlockReleaseBuffer(buffer);
	}
	UnlockReleaseBuffer(metabuffer);
}

// Adds the parent downlink through the ordinary insertion code, knowing only block numbers.
// ginFindParents works out the path from rootBlkno, and the insertion then starts at the parent it
// found.
void
ginContinueSplit(GinUnfinishedSplit *split)
{
	GinTreeOps	btree;
	GinState	ginstate;
	Buffer		buffer = XLogReadBuffer(split->node, split->leftBlkno, false);

	// An earlier record wrote this page, and gin_xlog_forget drops the splits of blocks that are
	// cut off, so its absence means that the index is inconsistent and recovery cannot go on.
	if (!BufferIsValid(buffer))
		elog(PANIC, "ginContinueSplit: left block %u not found", split->leftBlkno);

	Relation	reln = CreateFakeRelcacheEntry(split->node);

	if (split->rootBlkno == GIN_ROOT_BLKNO)
	{
		// The null key is only a placeholder: the parent is found by block number, and the tuple
		// to insert is derived from the left page. Of ginstate only the index is filled in.
		memset(&ginstate, 0, sizeof ginstate);
		ginstate.index = reln;
		ginPrepareEntryScan(&btree, InvalidOffsetNumber, 0, GIN_CAT_NULL_KEY, &ginstate);
		btree.entry = ginPageGetLinkItup(buffer);
	}
	else
	{
		Page		page = BufferGetPage(buffer);

		ginPrepareDataScan(&btree, reln);
		// The new parent item pairs the left block with the highest key on that page, taken from
		// the last item of a leaf or from the last child's key on an inner page.
		PostingItemSetBlockNumber(&btree.pitem, split->leftBlkno);
		if (GinPageIsLeaf(page))
			btree.pitem.key = *reinterpret_cast<ItemPointer>(GinDataPageGetItem(page, GinPageGetOpaque(page)->maxoff));
		else
			btree.pitem.key = reinterpret_cast<GinPostingItem *>(
				GinDataPageGetItem(page, GinPageGetOpaque(page)->maxoff))->key;
	}

	// The insertion turns the existing downlink to this block and adds the new one for the left
	// half.
	btree.rightblkno = split->rightBlkno;

	GinBtreeStack stack;

	stack.blkno = split->leftBlkno;
	stack.buffer = buffer;
	stack.off = InvalidOffsetNumber;
	stack.parent = nullptr;
	stack.predictNumber = 1;

	ginFindParents(&btree, &stack, split->rootBlkno);
	ginInsertValue(&btree, stack.parent, nullptr);

	FreeFakeRelcacheEntry(reln);
	UnlockReleaseBuffer(buffer);
}

}							/* namespace */

void
gin_redo(WalPosition lsn, WalRecordHeader *record)
{
	// The low bits carry the image flags that has_image tests, so they are masked off before the
	// op code is compared.
	uint8		info = record->xl_info & ~XLR_INFO_MASK;

	if (opCtx == nullptr)
		opCtx = AllocSetContextCreate(CurrentMemoryContext, "GIN recovery temporary context", 0, 8192,
									  8 * 1024 * 1024);
	if (info > XLOG_GIN_DELETE_LISTPAGE + 0x0F)
		RedoUnknownOpCode("gin_redo", info & 0xF0);

	MemoryContext oldCtx = SwitchToMemoryContext(opCtx);

	switch (info)
	{
		case XLOG_GIN_CREATE_INDEX:
			ginRedoCreateIndex(lsn, record);
			break;
		case XLOG_GIN_CREATE_PTREE:
			ginRedoCreatePTree(lsn, record);
			break;
		case XLOG_GIN_INSERT:
			ginRedoInsert(lsn, record);
			break;
		case XLOG_GIN_SPLIT:
			ginRedoSplit(lsn, record);
			break;
		case XLOG_GIN_VACUUM_PAGE:
			ginRedoVacuumPage(lsn, record);
			break;
		case XLOG_GIN_DELETE_PAGE:
			ginRedoDeletePage(lsn, record);
			break;
		case XLOG_GIN_UPDATE_META_PAGE:
			ginRedoUpdateMetapage(lsn, record);
			break;
		case XLOG_GIN_INSERT_LISTPAGE:
			ginRedoInsertListPage(lsn, record);
			break;
		case XLOG_GIN_DELETE_LISTPAGE:
			ginRedoDeleteListPages(lsn, record);
			break;
		default:
			RedoUnknownOpCode("gin_redo", info & 0xF0);
	}
	SwitchToMemoryContext(oldCtx);
	MemoryContextReset(opCtx);
}

void
gin_xlog_startup(void)
{
	incomplete_splits = NIL;
	// The list is allocated in the caller's context, which therefore has to last until
	// gin_xlog_cleanup has run.
	listCtx = CurrentMemoryContext;
	if (opCtx == nullptr)
		opCtx = AllocSetContextCreate(CurrentMemoryContext, "GIN recovery temporary context", 0, 8192,
									  8 * 1024 * 1024);
}

// Called when replay is over, so no later record can supply the downlinks of the splits still
// listed. The entries stay in the list during the loop and are freed together at the end; they
// live outside opCtx, so resetting it between splits does not touch them.
void
gin_xlog_cleanup(void)
{
	ListElement *l;

	if (opCtx == nullptr)
		opCtx = AllocSetContextCreate(CurrentMemoryContext, "GIN recovery temporary context", 0, 8192,
									  8 * 1024 * 1024);

	MemoryContext topCtx = SwitchToMemoryContext(opCtx);

	foreach(l, incomplete_splits)
	{
		GinUnfinishedSplit *split = static_cast<GinUnfinishedSplit *>(lfirst(l));
		SMgrRelation srel = smgropen(split->node, InvalidBackendId);

		/*
		 * Removing a file forgets its splits (gin_xlog_forget); one whose
		 * file is gone all the same belongs to no relation any more, and
		 * reading it would only make an empty file again.
		 */
		if (!smgrexists(srel, MAIN_FORKNUM))
		{
			ereport(LOG, (errmsg("GIN index %u/%u/%u is gone: its incomplete split at block %u is forgotten",
								 split->node.spcNode, split->node.dbNode, split->node.relNode,
								 split->leftBlkno)));
			continue;
		}
		ginContinueSplit(split);
		MemoryContextReset(opCtx);
	}
	SwitchToMemoryContext(topCtx);
	MemoryContextDelete(opCtx);
	opCtx = nullptr;
	list_free_deep(incomplete_splits);
	incomplete_splits = NIL;
}

// Drops splits that cannot be completed once a file keeps only nblocks blocks. With nblocks 0
// every block is out of range, so all splits of the file go. With nblocks 20, a split into 10 and
// 25 goes too, because 25 is cut off.
void
gin_xlog_forget(RelFileNode rnode, BlockNumber nblocks)
{
	ListElement *l = list_head(incomplete_splits);

	while (l != nullptr)
	{
		GinUnfinishedSplit *split = static_cast<GinUnfinishedSplit *>(lfirst(l));

		// The next cell is fetched first, since the current one may be removed below.
		l = lnext(l);

		// An invalid relNode selects a whole database, in one tablespace or, if spcNode is invalid
		// too, in all of them. Otherwise the three parts must all match.
		const bool	same_relation = rnode.relNode == InvalidOid
			? rnode.dbNode == split->node.dbNode &&
			(rnode.spcNode == InvalidOid || rnode.spcNode == split->node.spcNode)
			: same_node(rnode, split->node);

		/* A split needs its left and right pages and the path down from its root. */
		if (same_relation &&
			(split->leftBlkno >= nblocks || split->rightBlkno >= nblocks || split->rootBlkno >= nblocks))
		{
			incomplete_splits = list_delete_ptr(incomplete_splits, split);
			pfree(split);
		}
	}
}

// The list exists only in memory. A restart from a point where it is not empty would replay only
// later records and never learn of the open splits.
bool
gin_safe_restartpoint(void)
{
	return incomplete_splits == NIL;
}

/* ---------------------------------------------------------------------
 * Description
 * ---------------------------------------------------------------------
 */

static void
desc_node(StringInfo buf, const char *rec)
{
	// The identifier is the first field of each record described here and takes 12 bytes, which is
	// why the next field is read at offset 12.
	RelFileNode node = desc_field<RelFileNode>(rec, 0);

	appendStringInfo(buf, "node: %u/%u/%u", node.spcNode, node.dbNode, node.relNode);
}

void
gin_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	uint8		info = xl_info & ~XLR_INFO_MASK;

	switch (info)
	{
		case XLOG_GIN_CREATE_INDEX:
			appendStringInfoString(buf, "Create index, ");
			desc_node(buf, rec);
			break;
		case XLOG_GIN_CREATE_PTREE:
			appendStringInfoString(buf, "Create posting tree, ");
			desc_node(buf, rec);
			appendStringInfo(buf, " blkno: %u", desc_field<uint32>(rec, 12));
			break;
		case XLOG_GIN_INSERT:
			appendStringInfoString(buf, "Insert item, ");
			desc_node(buf, rec);
			// These byte offsets mirror the logged struct and have to change with it: updateBlkno
			// at 16, offset at 20, the delete, data and leaf flags at 22, 23 and 24, and nitem at
			// 26.
			appendStringInfo(buf, " blkno: %u offset: %u nitem: %u isdata: %c isleaf: %c isdelete: %c updateBlkno: %u",
							 desc_field<uint32>(rec, 12), desc_field<uint16>(rec, 20), desc_field<uint16>(rec, 26),
							 desc_field<uint8>(rec, 23) ? 'T' : 'F', desc_field<uint8>(rec, 24) ? 'T' : 'F',
							 desc_field<uint8>(rec, 22) ? 'T' : 'F', desc_field<uint32>(rec, 16));
			break;
		case XLOG_GIN_SPLIT:
			appendStringInfoString(buf, "Page split, ");
			desc_node(buf, rec);
			appendStringInfo(buf, " blkno: %u rootBlkno: %u rblkno: %u isrootsplit: %c", desc_field<uint32>(rec, 12),
							 desc_field<uint32>(rec, 16), desc_field<uint32>(rec, 20),
							 desc_field<uint8>(rec, 34) ? 'T' : 'F');
			break;
		case XLOG_GIN_VACUUM_PAGE:
			appendStringInfoString(buf, "Vacuum page, ");
			desc_node(buf, rec);
			appendStringInfo(buf, " blkno: %u", desc_field<uint32>(rec, 12));
			break;
		case XLOG_GIN_DELETE_PAGE:
			appendStringInfoString(buf, "Delete page, ");
			desc_node(buf, rec);
			appendStringInfo(buf, " blkno: %u", desc_field<uint32>(rec, 12));
			break;
		case XLOG_GIN_UPDATE_META_PAGE:
			appendStringInfoString(buf, "Update metapage, ");
			desc_node(buf, rec);
			break;
		case XLOG_GIN_INSERT_LISTPAGE:
			appendStringInfoString(buf, "Insert new list page, ");
			desc_node(buf, rec);
			appendStringInfo(buf, " blkno: %u", desc_field<uint32>(rec, 12));
			break;
		case XLOG_GIN_DELETE_LISTPAGE:
			// The count lies behind the node and the metadata image, hence the large offset.
			appendStringInfo(buf, "Delete list pages (%d), ", desc_field<int32>(rec, 72));
			desc_node(buf, rec);
			break;
		default:
			appendStringInfo(buf, "unknown gin op code %u", info);
			break;
	}
}
