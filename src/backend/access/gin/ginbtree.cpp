/*
 * ginbtree.cpp
 *	  The tree code shared by the entry tree and the posting trees of a GIN
 *	  index: descent with moving right, stepping right, insertion with page
 *	  splits that climb toward the root, and the search for a lost parent.
 *	  What a page holds is reached through the tree's operations table.
 */
#include "vortaq.h"

#include <cstring>

#include "access/gin_private.h"
#include "access/xloginsert.h"
#include "miscadmin.h"
#include "utils/rel.h"
#include "utils/vq_test_fault.h"

// A search descends from the root to a leaf, stepping right whenever a page has split since its
// downlink was read. For insertion the descent keeps a stack of pinned pages, and the insert loop
// consumes it from the leaf upward: it places the item, or splits the page and carries a downlink
// to the parent. If the remembered parent no longer leads to the child, the parent is searched for
// again from the root. Locks are held on few pages at a time, so each step must allow for changes
// made while a page was unlocked.
void		(*gin_split_hook)(void) = nullptr;

// Returns the lock mode actually held: share for internal pages and searches, exclusive for a leaf
// about to be modified.
int
ginLockForDescent(Buffer buffer, bool searchMode)
{
	int			access = BUFFER_LOCK_SHARE;

	LockBuffer(buffer, BUFFER_LOCK_SHARE);
	Page		page = BufferGetPage(buffer);

	if (GinPageIsLeaf(page) && !searchMode)
	{
		// A share lock is not upgraded in place, so it is dropped first. In that gap a root that
		// was a leaf can split, hence the second look at the page; the pin keeps the page pointer
		// valid.
		LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
		LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
		access = BUFFER_LOCK_EXCLUSIVE;
		if (!GinPageIsLeaf(page))
		{
			/* The root became internal meanwhile. */
			LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
			LockBuffer(buffer, BUFFER_LOCK_SHARE);
			access = BUFFER_LOCK_SHARE;
		}
	}
	return access;
}

// Starts a path at the given root, which is returned pinned and already locked in the mode
// ginFindLeafPage expects for its first round.
GinBtreeStack *
ginPrepareFindLeafPage(GinBtree btree, BlockNumber blkno)
{
	GinBtreeStack *stack = static_cast<GinBtreeStack *>(palloc(sizeof(GinBtreeStack)));

	stack->blkno = blkno;
	stack->buffer = ReadBuffer(btree->index, stack->blkno);
	stack->parent = nullptr;
	stack->predictNumber = 1;
	stack->off = InvalidOffsetNumber;
	ginLockForDescent(stack->buffer, btree->searchMode);
	return stack;
}

// Locks the sibling before letting go of the current page, so the link just read cannot go stale
// in between. The caller must hold a lock and make sure a right sibling exists; both lock and pin
// pass to the returned buffer.
Buffer
ginStepRight(Buffer buffer, Relation index, int lockmode)
{
	Page		page = BufferGetPage(buffer);
	bool		isLeaf = GinPageIsLeaf(page);
	bool		isData = GinPageIsData(page);
	BlockNumber blkno = GinPageGetOpaque(page)->rightlink;
	Buffer		nextbuffer = ReadBuffer(index, blkno);

	LockBuffer(nextbuffer, lockmode);
	UnlockReleaseBuffer(buffer);

	page = BufferGetPage(nextbuffer);
	if (isLeaf != GinPageIsLeaf(page) || isData != GinPageIsData(page))
		elog(ERROR, "right sibling of GIN page is of different type");
	if (GinPageIsDeleted(page))
		elog(ERROR, "right sibling of GIN page was deleted");
	return nextbuffer;
}

// Returns with the leaf locked, exclusively unless searching. The levels above it are pinned but
// unlocked, and are kept only for insertion; a search reuses one stack entry.
GinBtreeStack *
ginFindLeafPage(GinBtree btree, GinBtreeStack *stack)
{
	bool		isfirst = true;

	if (stack == nullptr)
		stack = ginPrepareFindLeafPage(btree, GIN_ROOT_BLKNO);
	BlockNumber rootBlkno = stack->blkno;

	for (;;)
	{
		stack->off = InvalidOffsetNumber;

		Page		page = BufferGetPage(stack->buffer);
		int			access;

		// The starting page is already locked by ginPrepareFindLeafPage, so the mode is worked out
		// from its type instead of locking it twice.
		if (isfirst)
		{
			access = (GinPageIsLeaf(page) && !btree->searchMode) ? BUFFER_LOCK_EXCLUSIVE : BUFFER_LOCK_SHARE;
			isfirst = false;
		}
		else
			access = ginLockForDescent(stack->buffer, btree->searchMode);
		page = BufferGetPage(stack->buffer);

		// The starting root has no right sibling, and a full scan wants the leftmost path, so
		// neither moves right.
		if (!btree->fullScan && stack->blkno != rootBlkno)
		{
			while (btree->isMoveRight(btree, page))
			{
				if (GinPageRightMost(page))
					break;
				stack->buffer = ginStepRight(stack->buffer, btree->index, access);
				stack->blkno = BufferGetBlockNumber(stack->buffer);
				page = BufferGetPage(stack->buffer);
			}
		}

		if (GinPageIsLeaf(page))
			return stack;

		BlockNumber child = btree->findChildPage(btree, stack);

		// The child is locked only after this lock is gone. Should the child split in the gap, the
		// move right on the next round catches up.
		LockBuffer(stack->buffer, BUFFER_LOCK_UNLOCK);

		if (btree->searchMode)
		{
			/* The path is not needed: reuse the level. */
			stack->buffer = ReleaseAndReadBuffer(stack->buffer, btree->index, child);
			stack->blkno = child;
		}
		else
		{
			GinBtreeStack *ptr = static_cast<GinBtreeStack *>(palloc(sizeof(GinBtreeStack)));

			ptr->parent = stack;
			stack = ptr;
			stack->blkno = child;
			stack->buffer = ReadBuffer(btree->index, stack->blkno);
			stack->predictNumber = 1;
		}
	}
}

void
freeGinBtreeStack(GinBtreeStack *stack)
{
	while (stack != nullptr)
	{
		GinBtreeStack *tmp = stack->parent;

		if (stack->buffer != InvalidBuffer)
			ReleaseBuffer(stack->buffer);
		pfree(stack);
		stack = tmp;
	}
}

// Called when the stored path fails. Leaves stack->parent pointing to an exclusively locked page
// with the child's downlink and its offset filled in.
void
ginFindParents(GinBtree btree, GinBtreeStack *stack, BlockNumber rootBlkno)
{
	GinBtreeStack *root = stack->parent;
	Buffer		buffer;
	Page		page;

	if (root == nullptr)
	{
		root = static_cast<GinBtreeStack *>(palloc(sizeof(GinBtreeStack)));
		root->blkno = rootBlkno;
		root->buffer = ReadBuffer(btree->index, rootBlkno);
		LockBuffer(root->buffer, BUFFER_LOCK_EXCLUSIVE);
		root->parent = nullptr;
	}
	else
	{
		/* Climb to the root, forgetting the levels in between. */
		while (root->parent != nullptr)
		{
			// The pins of the forgotten levels must be given back before their entries are freed.
			ReleaseBuffer(root->buffer);
			GinBtreeStack *up = root->parent;

			pfree(root);
			root = up;
		}
		LockBuffer(root->buffer, BUFFER_LOCK_EXCLUSIVE);
	}
	root->off = InvalidOffsetNumber;

	page = BufferGetPage(root->buffer);
	OffsetNumber offset = btree->findChildPtr(btree, page, stack->blkno, InvalidOffsetNumber);

	if (offset != InvalidOffsetNumber)
	{
		root->off = offset;
		stack->parent = root;
		return;
	}

	BlockNumber blkno = btree->getLeftMostPage(btree, page);

	LockBuffer(root->buffer, BUFFER_LOCK_UNLOCK);

	for (;;)
	{
		buffer = ReadBuffer(btree->index, blkno);
		LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
		page = BufferGetPage(buffer);
		if (GinPageIsLeaf(page))
			elog(ERROR, "Lost path");

		// Remembered before moving right, because the next level down has to be scanned from its
		// leftmost page.
		BlockNumber leftmostBlkno = btree->getLeftMostPage(btree, page);

		while ((offset = btree->findChildPtr(btree, page, stack->blkno, InvalidOffsetNumber)) ==
			   InvalidOffsetNumber)
		{
			blkno = GinPageGetOpaque(page)->rightlink;
			if (blkno == InvalidBlockNumber)
			{
				// blkno is now invalid, which tells the test below that this level had no match
				// and its buffer is gone.
				UnlockReleaseBuffer(buffer);
				break;
			}
			buffer = ginStepRight(buffer, btree->index, BUFFER_LOCK_EXCLUSIVE);
			page = BufferGetPage(buffer);
		}

		if (blkno != InvalidBlockNumber)
		{
			GinBtreeStack *ptr = static_cast<GinBtreeStack *>(palloc(sizeof(GinBtreeStack)));

			ptr->blkno = BufferGetBlockNumber(buffer);
			ptr->buffer = buffer;
			// Levels between this page and the root are left out of the path. If a later split
			// climbs past it, the root may lack its downlink, and this search is run again.
			ptr->parent = root;
			ptr->off = offset;
			ptr->predictNumber = 1;
			stack->parent = ptr;
			return;
		}
		blkno = leftmostBlkno;
	}
}

OffsetNumber
gin_find_downlink(Page page, OffsetNumber maxoff, OffsetNumber storedOff, BlockNumber blkno,
				  BlockNumber (*child)(Page, OffsetNumber))
{
	// Downlinks usually move right, so the search starts at the stored offset. With storedOff 4
	// and maxoff 6 it tries 4, 5, 6, then 1, 2, 3; an unusable offset gives a plain scan from the
	// first item.
	if (storedOff >= FirstOffsetNumber && storedOff <= maxoff)
	{
		for (OffsetNumber i = storedOff; i <= maxoff; i++)
			if (child(page, i) == blkno)
				return i;
		maxoff = static_cast<OffsetNumber>(storedOff - 1);
	}
	for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
		if (child(page, i) == blkno)
			return i;
	return InvalidOffsetNumber;
}

/* Chains the pieces of a record. */
static void
link_pieces(WalRecordPiece *pieces, int n)
{
	for (int i = 0; i < n - 1; i++)
		pieces[i].next = &pieces[i + 1];
	// Needs at least one piece. The last link is cleared because it marks the end of the chain.
	pieces[n - 1].next = nullptr;
}

// Expects stack to be the target page, locked exclusively, with its ancestors pinned. The stack is
// used up: every entry is unpinned and freed by the time this returns.
void
ginInsertValue(GinBtree btree, GinBtreeStack *stack, GinStats *buildStats)
{
	GinBtreeStack *parent;
	BlockNumber rootBlkno;
	WalRecordPiece *rdata;

	/* The root is the topmost level of the path. */
	parent = stack;
	while (parent->parent != nullptr)
		parent = parent->parent;
	rootBlkno = parent->blkno;

	for (;;)
	{
		Buffer		buffer = stack->buffer;
		Page		page = BufferGetPage(buffer);
		// Read before the split rewrites the page, since the new right half must take over this
		// link.
		BlockNumber savedRightLink = GinPageGetOpaque(page)->rightlink;

		if (btree->isEnoughSpace(btree, buffer, stack->off))
		{
			// An error inside a critical section brings the server down rather than leaving a
			// changed page without its log record, so nothing likely to fail belongs here.
			START_CRIT_SECTION();
			btree->placeToPage(btree, buffer, stack->off, &rdata);
			MarkBufferDirty(buffer);
			if (RelationNeedsWAL(btree->index))
				PageSetLSN(page, XLogInsert(RM_GIN_ID, XLOG_GIN_INSERT, rdata));
			LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
			END_CRIT_SECTION();
			freeGinBtreeStack(stack);
			return;
		}

		Buffer		rbuffer = GinNewBuffer(btree->index);
		// The left half is built in a temporary page, leaving the original untouched until the
		// critical section. The log record's first piece must hold the GinWalSplit body, which is
		// completed here.
		Page		newlpage = btree->splitPage(btree, buffer, rbuffer, stack->off, &rdata);
		GinWalSplit *data = reinterpret_cast<GinWalSplit *>(rdata->data);

		data->rootBlkno = rootBlkno;
		if (buildStats != nullptr)
		{
			if (btree->isData)
				buildStats->nDataPages++;
			else
				buildStats->nEntryPages++;
		}

		parent = stack->parent;
		if (parent == nullptr)
		{
			/* Root split: the root keeps its block and gets downlinks to two new pages. */
			Buffer		lbuffer = GinNewBuffer(btree->index);

			data->isRootSplit = 1;
			data->rrlink = InvalidBlockNumber;
			data->lblkno = BufferGetBlockNumber(lbuffer);

			Page		lpage = BufferGetPage(lbuffer);
			Page		rpage = BufferGetPage(rbuffer);

			GinPageGetOpaque(rpage)->rightlink = InvalidBlockNumber;
			GinPageGetOpaque(newlpage)->rightlink = BufferGetBlockNumber(rbuffer);

			START_CRIT_SECTION();
			// The old root is reinitialised without the leaf flag, as it now holds downlinks. Its
			// block number stays the same, so whoever refers to the tree by its root needs no
			// change.
			GinInitBuffer(stack->buffer, GinPageGetOpaque(newlpage)->flags & ~GIN_LEAF);
			PageRestoreTempPage(newlpage, lpage);
			btree->fillRoot(btree, stack->buffer, lbuffer, rbuffer);
			MarkBufferDirty(rbuffer);
			MarkBufferDirty(lbuffer);
			MarkBufferDirty(stack->buffer);
			if (RelationNeedsWAL(btree->index))
			{
				WalPosition recptr = XLogInsert(RM_GIN_ID, XLOG_GIN_SPLIT, rdata);

				PageSetLSN(page, recptr);
				PageSetLSN(lpage, recptr);
				PageSetLSN(rpage, recptr);
			}
			UnlockReleaseBuffer(rbuffer);
			UnlockReleaseBuffer(lbuffer);
			LockBuffer(stack->buffer, BUFFER_LOCK_UNLOCK);
			END_CRIT_SECTION();
			freeGinBtreeStack(stack);

			// A root split adds two pages; the right one was counted above and the left one is
			// counted here.
			if (buildStats != nullptr)
			{
				if (btree->isData)
					buildStats->nDataPages++;
				else
					buildStats->nEntryPages++;
			}
			return;
		}

		data->isRootSplit = 0;
		data->rrlink = savedRightLink;

		Page		rpage = BufferGetPage(rbuffer);

		GinPageGetOpaque(rpage)->rightlink = savedRightLink;
		GinPageGetOpaque(newlpage)->rightlink = BufferGetBlockNumber(rbuffer);

		START_CRIT_SECTION();
		// The left half goes back into the original block, so the parent's existing downlink still
		// leads to it, and the right half is reachable through the right link until it gets its
		// own.
		PageRestoreTempPage(newlpage, page);
		MarkBufferDirty(rbuffer);
		MarkBufferDirty(stack->buffer);
		if (RelationNeedsWAL(btree->index))
		{
			WalPosition recptr = XLogInsert(RM_GIN_ID, XLOG_GIN_SPLIT, rdata);

			PageSetLSN(page, recptr);
			PageSetLSN(rpage, recptr);
		}
		UnlockReleaseBuffer(rbuffer);
		END_CRIT_SECTION();

		if (gin_split_hook != nullptr)
			gin_split_hook();
		vq_test_pause_point("gin-split-parent");

		// The next round adds a downlink to the parent, which is an insertion whatever was done on
		// this level.
		btree->isDelete = false;

		/* Find the parent's downlink to this page, moving right or searching from the root. */
		LockBuffer(parent->buffer, BUFFER_LOCK_EXCLUSIVE);
		page = BufferGetPage(parent->buffer);
		while ((parent->off = btree->findChildPtr(btree, page, stack->blkno, parent->off)) == InvalidOffsetNumber)
		{
			BlockNumber rightlink = GinPageGetOpaque(page)->rightlink;

			if (rightlink == InvalidBlockNumber)
			{
				LockBuffer(parent->buffer, BUFFER_LOCK_UNLOCK);
				// The search may free the old parent entry, so both parent and page are reloaded.
				// The new parent comes back already locked.
				ginFindParents(btree, stack, rootBlkno);
				parent = stack->parent;
				page = BufferGetPage(parent->buffer);
				break;
			}
			parent->buffer = ginStepRight(parent->buffer, btree->index, BUFFER_LOCK_EXCLUSIVE);
			parent->blkno = rightlink;
			page = BufferGetPage(parent->buffer);
		}

		// The child stays locked until the parent is locked and its downlink found, so no other
		// insertion can split the child before this split is recorded above.
		UnlockReleaseBuffer(stack->buffer);
		pfree(stack);
		stack = parent;
	}
}

/* Shared by the page kinds: a record body piece, the page reference and a data piece. */
void
gin_insert_pieces(WalRecordPiece *pieces, GinWalInsert *body, Buffer buffer, bool buffer_std, char *data,
				  uint32 len)
{
	// The array needs room for three pieces. They point to body and data without copying, so both
	// must stay in place until the record is written.
	pieces[0] = {nullptr, 0, buffer, buffer_std, nullptr};
	pieces[1] = {reinterpret_cast<char *>(body), sizeof(GinWalInsert), InvalidBuffer, false, nullptr};
	pieces[2] = {data, len, InvalidBuffer, false, nullptr};
	link_pieces(pieces, 3);
}

void
gin_split_pieces(WalRecordPiece *pieces, GinWalSplit *body, char *data, uint32 len)
{
	// The body comes first because ginInsertValue reaches it through the first piece and fills in
	// its root and link fields later.
	pieces[0] = {reinterpret_cast<char *>(body), sizeof(GinWalSplit), InvalidBuffer, false, nullptr};
	pieces[1] = {data, len, InvalidBuffer, false, nullptr};
	link_pieces(pieces, 2);
}
