/*
 * ginvacuum.cpp
 *	  GIN vacuum: the pending list is moved into the main structure, the
 *	  entry leaves' inline lists and the posting trees are filtered, empty
 *	  posting pages are deleted (never a level's leftmost or rightmost),
 *	  and the clean-up recounts the statistics and records free pages.
 */
#include "vortaq.h"

#include <cstring>

#include "access/gin_private.h"
#include "access/xloginsert.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "storage/freespace.h"
#include "storage/lmgr.h"
#include "utils/rel.h"
#include "vqmaster/autovacuum.h"

namespace
{

struct GinVacuumContext
{
	Relation	index;
	IndexVacuumStats *result;
	IndexBulkDeleteCallback callback;
	void	   *callback_state;
	GinState	ginstate;
	BufferRing *strategy;
};

/* Filters items; returns the live count, with *cleaned set to a new array when some were dead. */
uint32
ginVacuumPostingList(GinVacuumContext *gvs, ItemPointerData *items, uint32 nitem, ItemPointerData **cleaned)
{
	// j counts the survivors and is also the next free slot in the new array. With items a b c d
	// and b dead, a is copied when b is met, c lands in slot 1, d in slot 2, and 3 is returned.
	uint32		j = 0;

	*cleaned = nullptr;
	for (uint32 i = 0; i < nitem; i++)
	{
		if (gvs->callback(items + i, gvs->callback_state))
		{
			gvs->result->tuplesRemoved += 1;
			// Allocated at the first dead item, for the full input size. The array exists even
			// when every item is dead, so callers test the pointer for a change and the count for
			// emptiness.
			if (*cleaned == nullptr)
			{
				*cleaned = static_cast<ItemPointerData *>(palloc(sizeof(ItemPointerData) * nitem));
				if (i != 0)
					memcpy(*cleaned, items, sizeof(ItemPointerData) * i);
			}
		}
		else
		{
			gvs->result->tupleCount += 1;
			if (*cleaned != nullptr)
				(*cleaned)[j] = items[i];
			j++;
		}
	}
	return j;
}

// Logs a page that vacuum has already changed; the caller holds the exclusive lock and is inside a
// critical section. The record carries the complete surviving contents rather than a list of
// removals, so replay can refill the page from the record alone.
void
xlogVacuumPage(Relation index, Buffer buffer)
{
	Page		page = BufferGetPage(buffer);

	if (!RelationNeedsWAL(index))
		return;

	GinWalVacuumPage data;
	WalRecordPiece rdata[3];
	char	   *backup = nullptr;
	alignas(8) static char itups[BLCKSZ];
	uint32		len = 0;

	memset(&data, 0, sizeof data);
	data.node = index->fileLocator;
	data.blkno = BufferGetBlockNumber(buffer);

	if (GinPageIsData(page))
	{
		backup = GinDataPageGetData(page);
		data.nitem = GinPageGetOpaque(page)->maxoff;
		if (data.nitem)
			len = static_cast<uint32>(MAXALIGN(sizeof(ItemPointerData) * data.nitem));
	}
	else
	{
		// Zeroing keeps the alignment gaps between tuples from carrying bytes of an earlier call
		// into the log.
		memset(itups, 0, sizeof itups);
		char	   *ptr = itups;

		data.nitem = PageGetMaxOffsetNumber(page);
		for (OffsetNumber i = FirstOffsetNumber; i <= data.nitem; i++)
		{
			IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, i)));

			memcpy(ptr, itup, IndexTupleSize(itup));
			// Replay has to advance by the same rounded size to find the next tuple: with 8-byte
			// alignment, a 20-byte tuple moves ptr by 24.
			ptr += MAXALIGN(IndexTupleSize(itup));
		}
		len = static_cast<uint32>(ptr - itups);
		backup = itups;
	}

	// This piece has no bytes of its own; it names the buffer so that XLogInsert can attach a
	// full-page image. The flag tells whether the page has the standard layout, whose unused
	// middle may be left out of the image. A data page keeps its items without line pointers, so
	// it must be false there.
	rdata[0] = {nullptr, 0, buffer, !GinPageIsData(page), &rdata[1]};
	rdata[1] = {reinterpret_cast<char *>(&data), sizeof data, InvalidBuffer, false, nullptr};
	if (len > 0)
	{
		rdata[1].next = &rdata[2];
		rdata[2] = {backup, len, InvalidBuffer, false, nullptr};
	}
	PageSetLSN(page, XLogInsert(RM_GIN_ID, XLOG_GIN_VACUUM_PAGE, rdata));
}

/* Filters the leaves under blkno; true when a page other than the root became empty. */
bool
ginVacuumPostingTreeLeaves(GinVacuumContext *gvs, BlockNumber blkno, bool isRoot, Buffer *rootBuffer)
{
	Buffer		buffer = ReadBufferExtended(gvs->index, MAIN_FORKNUM, blkno, RBM_NORMAL, gvs->strategy);
	Page		page = BufferGetPage(buffer);
	bool		hasVoidPage = false;

	// The cleanup lock waits until nobody else has the root pinned, and holding it afterwards
	// stops new descents into the tree. The pages below need only the ordinary exclusive lock.
	if (isRoot)
		LockBufferForCleanup(buffer);
	else
		LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);

	if (GinPageIsLeaf(page))
	{
		ItemPointerData *cleaned;
		uint32		oldMaxOff = GinPageGetOpaque(page)->maxoff;
		uint32		newMaxOff = ginVacuumPostingList(gvs, reinterpret_cast<ItemPointer>(GinDataPageGetData(page)),
													 oldMaxOff, &cleaned);

		if (cleaned != nullptr)
		{
			// The filtering, with its callback and allocation, is finished before this point,
			// because an error raised inside a critical section becomes a panic.
			START_CRIT_SECTION();
			if (newMaxOff > 0)
				memcpy(GinDataPageGetData(page), cleaned, sizeof(ItemPointerData) * newMaxOff);
			pfree(cleaned);
			GinPageGetOpaque(page)->maxoff = static_cast<uint16>(newMaxOff);
			MarkBufferDirty(buffer);
			xlogVacuumPage(gvs->index, buffer);
			END_CRIT_SECTION();

			// An emptied leaf that is also the root is not reported: the entry tuple still points
			// at it and there is no other page to delete.
			if (GinPageGetOpaque(page)->maxoff < FirstOffsetNumber && !isRoot)
				hasVoidPage = true;
		}
	}
	else
	{
		bool		isChildHasVoid = false;

		for (OffsetNumber i = FirstOffsetNumber; i <= GinPageGetOpaque(page)->maxoff; i++)
		{
			GinPostingItem *pitem = reinterpret_cast<GinPostingItem *>(GinDataPageGetItem(page, i));

			if (ginVacuumPostingTreeLeaves(gvs, PostingItemGetBlockNumber(pitem), false, nullptr))
				isChildHasVoid = true;
		}
		if (isChildHasVoid)
			hasVoidPage = true;
	}

	// Only the root of a tree with something to delete stays locked and pinned;
	// ginVacuumPostingTree then has to release it.
	if (!isRoot || rootBuffer == nullptr || !hasVoidPage)
		UnlockReleaseBuffer(buffer);
	else
		*rootBuffer = buffer;
	return hasVoidPage;
}

// Unlinks one empty posting page as a single logged change to three pages. It relies on the
// cleanup lock on the tree's root being held throughout, and leftBlkno must be the present left
// neighbour, never a page that was itself deleted.
void
ginDeletePage(GinVacuumContext *gvs, BlockNumber deleteBlkno, BlockNumber leftBlkno, BlockNumber parentBlkno,
			  OffsetNumber myoff, bool isParentRoot)
{
	Buffer		lBuffer = ReadBufferExtended(gvs->index, MAIN_FORKNUM, leftBlkno, RBM_NORMAL, gvs->strategy);
	Buffer		dBuffer = ReadBufferExtended(gvs->index, MAIN_FORKNUM, deleteBlkno, RBM_NORMAL, gvs->strategy);
	Buffer		pBuffer = ReadBufferExtended(gvs->index, MAIN_FORKNUM, parentBlkno, RBM_NORMAL, gvs->strategy);

	LockBuffer(lBuffer, BUFFER_LOCK_EXCLUSIVE);
	LockBuffer(dBuffer, BUFFER_LOCK_EXCLUSIVE);
	// When the parent is the root, this backend already holds its lock, and asking for it again
	// would wait on itself.
	if (!isParentRoot)
		LockBuffer(pBuffer, BUFFER_LOCK_EXCLUSIVE);

	START_CRIT_SECTION();
	Page		page = BufferGetPage(dBuffer);
	BlockNumber rightlink = GinPageGetOpaque(page)->rightlink;

	Page		lpage = BufferGetPage(lBuffer);

	GinPageGetOpaque(lpage)->rightlink = rightlink;

	Page		parentPage = BufferGetPage(pBuffer);

	GinPageDeletePostingItem(parentPage, myoff);

	// The page keeps its own rightlink, so a scan that has already reached it can still move on.
	// The plain assignment also drops the data and leaf bits.
	GinPageGetOpaque(page)->flags = GIN_DELETED;

	MarkBufferDirty(pBuffer);
	MarkBufferDirty(lBuffer);
	MarkBufferDirty(dBuffer);

	if (RelationNeedsWAL(gvs->index))
	{
		GinWalDeletePage data;
		WalRecordPiece rdata[4];

		memset(&data, 0, sizeof data);
		data.node = gvs->index->fileLocator;
		data.blkno = deleteBlkno;
		data.parentBlkno = parentBlkno;
		data.parentOffset = myoff;
		data.leftBlkno = leftBlkno;
		data.rightLink = rightlink;
		// The order of these pieces fixes the image numbers that replay uses: 0 for the deleted
		// page, 1 for the parent, 2 for the left page.
		rdata[0] = {nullptr, 0, dBuffer, false, &rdata[1]};
		rdata[1] = {nullptr, 0, pBuffer, false, &rdata[2]};
		rdata[2] = {nullptr, 0, lBuffer, false, &rdata[3]};
		rdata[3] = {reinterpret_cast<char *>(&data), sizeof data, InvalidBuffer, false, nullptr};

		WalPosition recptr = XLogInsert(RM_GIN_ID, XLOG_GIN_DELETE_PAGE, rdata);

		PageSetLSN(page, recptr);
		PageSetLSN(parentPage, recptr);
		PageSetLSN(lpage, recptr);
	}

	if (!isParentRoot)
		LockBuffer(pBuffer, BUFFER_LOCK_UNLOCK);
	ReleaseBuffer(pBuffer);
	UnlockReleaseBuffer(lBuffer);
	UnlockReleaseBuffer(dBuffer);
	END_CRIT_SECTION();

	gvs->result->pagesDeleted++;
}

// One node per tree level, reused for every page on that level, so the left neighbour is
// remembered even when it hangs under a different parent.
struct GinDeleteLevel
{
	GinDeleteLevel *child;
	GinDeleteLevel *parent;
	BlockNumber blkno;
	BlockNumber leftBlkno;
	bool		isRoot;
};

/* True when the page at blkno was deleted. */
bool
ginScanToDelete(GinVacuumContext *gvs, BlockNumber blkno, bool isRoot, GinDeleteLevel *parent, OffsetNumber myoff)
{
	GinDeleteLevel *me;
	bool		meDelete = false;

	if (isRoot)
		me = parent;
	else
	{
		if (parent->child == nullptr)
		{
			me = static_cast<GinDeleteLevel *>(palloc0(sizeof(GinDeleteLevel)));
			me->parent = parent;
			parent->child = me;
			me->leftBlkno = InvalidBlockNumber;
		}
		else
			me = parent->child;
	}

	// The page is pinned but not locked, since ginDeletePage takes the exclusive lock on this same
	// page.
	Buffer		buffer = ReadBufferExtended(gvs->index, MAIN_FORKNUM, blkno, RBM_NORMAL, gvs->strategy);
	Page		page = BufferGetPage(buffer);

	if (!GinPageIsLeaf(page))
	{
		me->blkno = blkno;
		for (OffsetNumber i = FirstOffsetNumber; i <= GinPageGetOpaque(page)->maxoff; i++)
		{
			GinPostingItem *pitem = reinterpret_cast<GinPostingItem *>(GinDataPageGetItem(page, i));

			// The deletion removed item i, so the next item has moved into its place and the same
			// offset is visited again: with children 5, 6, 7 and block 6 deleted at i = 2, block 7
			// is now item 2. The loop bound is read from the page each time and shrinks along.
			if (ginScanToDelete(gvs, PostingItemGetBlockNumber(pitem), false, me, i))
				i--;
		}
	}

	// The children were handled above, so an inner page that has just lost its last one can go in
	// the same pass. An invalid leftBlkno means the page is the first on its level and has no
	// neighbour to redirect.
	if (GinPageGetOpaque(page)->maxoff < FirstOffsetNumber && !isRoot && me->leftBlkno != InvalidBlockNumber &&
		!GinPageRightMost(page))
	{
		ginDeletePage(gvs, blkno, me->leftBlkno, me->parent->blkno, myoff, me->parent->isRoot);
		meDelete = true;
	}

	ReleaseBuffer(buffer);
	// Only a kept page becomes the left neighbour. If 8 and 9 are both deleted after page 4, each
	// deletion rewrites the rightlink of 4.
	if (!meDelete)
		me->leftBlkno = blkno;
	return meDelete;
}

// The first pass filters the leaves, the second removes the empty pages. The root stays under its
// cleanup lock in between; otherwise an insertion could put items on a page that is about to be
// unlinked.
void
ginVacuumPostingTree(GinVacuumContext *gvs, BlockNumber rootBlkno)
{
	Buffer		rootBuffer = InvalidBuffer;

	if (!ginVacuumPostingTreeLeaves(gvs, rootBlkno, true, &rootBuffer))
		return;

	GinDeleteLevel root;

	memset(&root, 0, sizeof root);
	root.leftBlkno = InvalidBlockNumber;
	root.isRoot = true;

	vacuum_delay_point();
	ginScanToDelete(gvs, rootBlkno, true, &root, InvalidOffsetNumber);

	GinDeleteLevel *ptr = root.child;

	while (ptr != nullptr)
	{
		GinDeleteLevel *tmp = ptr->child;

		pfree(ptr);
		ptr = tmp;
	}
	UnlockReleaseBuffer(rootBuffer);
}

/* A work copy of the leaf with filtered lists, or null when nothing changed. */
Page
ginVacuumEntryPage(GinVacuumContext *gvs, Buffer buffer, BlockNumber *roots, uint32 *nroot)
{
	Page		origpage = BufferGetPage(buffer);
	Page		tmppage = origpage;
	OffsetNumber maxoff = PageGetMaxOffsetNumber(origpage);

	*nroot = 0;
	for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
	{
		IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(tmppage, PageGetItemId(tmppage, i)));

		if (GinIsPostingTree(itup))
		{
			roots[*nroot] = GinGetDownlink(itup);
			(*nroot)++;
		}
		else if (GinGetNPosting(itup) > 0)
		{
			ItemPointerData *cleaned;
			uint32		newN = ginVacuumPostingList(gvs, GinGetPosting(itup), GinGetNPosting(itup), &cleaned);

			if (cleaned == nullptr)
				continue;

			// The first change creates the copy, and all later reads and changes go to it; the
			// shared page stays as it was until the caller restores the copy. itup must be looked
			// up again to point into the copy.
			if (tmppage == origpage)
			{
				tmppage = PageGetTempPageCopy(origpage);
				itup = reinterpret_cast<IndexTuple>(PageGetItem(tmppage, PageGetItemId(tmppage, i)));
			}
			if (newN > 0)
				memcpy(GinGetPosting(itup), cleaned, sizeof(ItemPointerData) * newN);
			pfree(cleaned);

			GinNullCategory category;
			OffsetNumber attnum = gintuple_get_attrnum(&gvs->ginstate, itup);
			Datum		key = gintuple_get_key(&gvs->ginstate, itup, &category);
			// Built before the old tuple is deleted, because the key and the list can still point
			// into tmppage. With newN = 0 the key stays in the index with an empty list.
			IndexTuple	newtup = GinFormTuple(&gvs->ginstate, attnum, key, category, GinGetPosting(itup), newN, true);

			PageIndexTupleDelete(tmppage, i);
			if (PageAddItem(tmppage, newtup, IndexTupleSize(newtup), i, false, false) != i)
				elog(ERROR, "failed to add item to index page in \"%s\"", RelationGetRelationName(gvs->index));
			pfree(newtup);
		}
	}
	return tmppage == origpage ? nullptr : tmppage;
}

}							/* namespace */

Datum
ginbulkdelete(VQ_FUNCTION_ARGS)
{
	IndexVacuumRequest *info = reinterpret_cast<IndexVacuumRequest *>(VQ_GETARG_POINTER(0));
	IndexVacuumStats *stats = reinterpret_cast<IndexVacuumStats *>(VQ_GETARG_POINTER(1));
	IndexBulkDeleteCallback callback = reinterpret_cast<IndexBulkDeleteCallback>(VQ_GETARG_POINTER(2));
	void	   *callback_state = VQ_GETARG_POINTER(3);
	Relation	index = info->index;
	BlockNumber blkno = GIN_ROOT_BLKNO;
	GinVacuumContext gvs;
	// Sized for a page full of bare tuple headers with their line pointers, so one leaf cannot
	// hold more posting tree roots than fit here.
	BlockNumber rootOfPostingTree[BLCKSZ / (sizeof(IndexTupleData) + sizeof(ItemIdData))];
	uint32		nRoot;

	gvs.index = index;
	gvs.callback = callback;
	gvs.callback_state = callback_state;
	gvs.strategy = info->strategy;
	initGinState(&gvs.ginstate, index);

	// Null stats mark the first pass. The scan below reads only entry leaves and posting trees, so
	// dead items still in the pending list would be missed unless they are moved first.
	if (stats == nullptr)
	{
		stats = static_cast<IndexVacuumStats *>(palloc0(sizeof(IndexVacuumStats)));
		gvs.result = stats;
		ginInsertCleanup(&gvs.ginstate, true, stats);
	}
	gvs.result = stats;
	// Each pass counts the surviving items afresh, while tuplesRemoved keeps adding up over the
	// passes.
	stats->tupleCount = 0;

	Buffer		buffer = ReadBufferExtended(index, MAIN_FORKNUM, blkno, RBM_NORMAL, info->strategy);

	/* Down the left edge to the leftmost leaf. */
	for (;;)
	{
		Page		page = BufferGetPage(buffer);

		LockBuffer(buffer, BUFFER_LOCK_SHARE);
		if (GinPageIsLeaf(page))
		{
			// The share lock is given up before the exclusive one is taken, and in that gap a root
			// leaf can split. The root keeps its block number and becomes an inner page, so it is
			// tested again and the descent restarts from it.
			LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
			LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
			if (blkno == GIN_ROOT_BLKNO && !GinPageIsLeaf(page))
			{
				LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
				continue;
			}
			break;
		}

		IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, FirstOffsetNumber)));

		blkno = GinGetDownlink(itup);
		UnlockReleaseBuffer(buffer);
		buffer = ReadBufferExtended(index, MAIN_FORKNUM, blkno, RBM_NORMAL, info->strategy);
	}

	for (;;)
	{
		Page		page = BufferGetPage(buffer);
		Page		resPage = ginVacuumEntryPage(&gvs, buffer, rootOfPostingTree, &nRoot);

		// Read while the page is still locked, since a split after the release could change it.
		blkno = GinPageGetOpaque(page)->rightlink;

		if (resPage != nullptr)
		{
			START_CRIT_SECTION();
			PageRestoreTempPage(resPage, page);
			MarkBufferDirty(buffer);
			xlogVacuumPage(gvs.index, buffer);
			UnlockReleaseBuffer(buffer);
			END_CRIT_SECTION();
		}
		else
			UnlockReleaseBuffer(buffer);

		vacuum_delay_point();

		for (uint32 i = 0; i < nRoot; i++)
		{
			ginVacuumPostingTree(&gvs, rootOfPostingTree[i]);
			vacuum_delay_point();
		}

		if (blkno == InvalidBlockNumber)
			break;

		buffer = ReadBufferExtended(index, MAIN_FORKNUM, blkno, RBM_NORMAL, info->strategy);
		LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
	}
	VQ_RETURN_POINTER(gvs.result);
}

Datum
ginvacuumcleanup(VQ_FUNCTION_ARGS)
{
	IndexVacuumRequest *info = reinterpret_cast<IndexVacuumRequest *>(VQ_GETARG_POINTER(0));
	IndexVacuumStats *stats = reinterpret_cast<IndexVacuumStats *>(VQ_GETARG_POINTER(1));
	Relation	index = info->index;
	GinState	ginstate;

	// A plain ANALYZE returns here without a page scan, and stats may be null. Only an autovacuum
	// worker uses the occasion to empty the pending list.
	if (info->analyzeOnly)
	{
		if (IsAutoVacuumWorkerProcess())
		{
			initGinState(&ginstate, index);
			ginInsertCleanup(&ginstate, true, stats);
		}
		VQ_RETURN_POINTER(stats);
	}

	if (stats == nullptr)
	{
		stats = static_cast<IndexVacuumStats *>(palloc0(sizeof(IndexVacuumStats)));
		initGinState(&ginstate, index);
		ginInsertCleanup(&ginstate, true, stats);
	}

	GinStats	idxStat;

	memset(&idxStat, 0, sizeof idxStat);
	stats->tupleCount = info->heapRowCount;
	stats->estimatedCount = info->estimatedCount;

	BlockNumber npages = gin_block_count(index);
	BlockNumber totFreePages = 0;

	for (BlockNumber blkno = GIN_ROOT_BLKNO; blkno < npages; blkno++)
	{
		vacuum_delay_point();

		Buffer		buffer = ReadBufferExtended(index, MAIN_FORKNUM, blkno, RBM_NORMAL, info->strategy);

		LockBuffer(buffer, BUFFER_LOCK_SHARE);
		Page		page = BufferGetPage(buffer);

		// PageIsNew comes first because an all-zero page has no special area from which the flags
		// could be read.
		if (PageIsNew(page) || GinPageIsDeleted(page))
		{
			RecordFreeIndexPage(index, blkno);
			totFreePages++;
		}
		else if (GinPageIsData(page))
			idxStat.nDataPages++;
		else if (!GinPageIsList(page))
		{
			// Pending list pages count as neither kind. Keys are counted on leaves only, since
			// inner tuples are downlinks.
			idxStat.nEntryPages++;
			if (GinPageIsLeaf(page))
				idxStat.nEntries += PageGetMaxOffsetNumber(page);
		}
		UnlockReleaseBuffer(buffer);
	}

	idxStat.nTotalPages = npages;
	ginUpdateStats(info->index, &idxStat);
	IndexFreeSpaceMapVacuum(info->index);

	stats->pagesFree = totFreePages;
	stats->pageCount = gin_block_count(index);
	VQ_RETURN_POINTER(stats);
}
