/*
 * gist.cpp
 *	  GiST insertion: the insert and empty-build entry points, the descent
 *	  to a leaf, placement on a page (splitting it when the tuples do not
 *	  fit, the root included), and the completion of splits by inserting
 *	  the new pages' downlinks into the parent.
 *
 * Concurrent splits are detected without lock coupling: a page split after
 * its parent was read has an NSN above the LSN the reader saw on the
 * parent, and a page whose right sibling has no downlink yet carries the
 * follow-right flag.  The next inserter that meets such a page completes
 * the split.
 */
#include "vortaq.h"

#include <cstring>

#include "access/genam.h"
#include "access/gist_private.h"
#include "access/heapam_xlog.h"
#include "access/xloginsert.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/smgr.h"
#include "utils/memutils.h"
#include "utils/vq_test_fault.h"

namespace
{

// The list must hold at least one cell, and lsecond below needs two. gistfinishsplit meets both,
// because a split that reports splitinfo has two or more pages.
void	   *
linitial(List *l)
{
	return lfirst(list_head(l));
}

void	   *
lsecond(List *l)
{
	return lfirst(lnext(list_head(l)));
}

bool		gistinserttuples(GistInsertContext *state, GistDescentStep *stack, GISTstate *giststate,
							 IndexTuple *tuples, int ntup, OffsetNumber oldoffnum, Buffer leftchild,
							 Buffer rightchild, bool unlockbuf, bool unlockleftchild);
void		gistfinishsplit(GistInsertContext *state, GistDescentStep *stack, GISTstate *giststate,
							List *splitinfo, bool unlockbuf);

// Makes a step that is neither read nor pinned. The zeroed lsn matters: gistdoinsert takes lsn 0
// to mean that the page's buffer has not been read yet.
GistDescentStep *
new_step(BlockNumber blkno, GistDescentStep *parent, OffsetNumber downlinkoffnum)
{
	GistDescentStep *s = static_cast<GistDescentStep *>(palloc0(sizeof(GistDescentStep)));

	s->blkno = blkno;
	s->buffer = InvalidBuffer;
	s->parent = parent;
	s->downlinkoffnum = downlinkoffnum;
	return s;
}

/* The pins of the path from the leaf up. */
void
freeGISTstack(GistDescentStep *s)
{
	// Drops pins only, so the caller must already have released its content locks. Steps whose
	// buffer was given up earlier hold InvalidBuffer and are passed over.
	while (s != nullptr)
	{
		if (BufferIsValid(s->buffer))
			ReleaseBuffer(s->buffer);
		s->buffer = InvalidBuffer;
		s = s->parent;
	}
}

/* Finds the downlink to child in its parent (exclusively locked), moving right or searching the tree. */
void		gistFindCorrectParent(Relation r, GistDescentStep *child);

/*
 * Breadth-first search for the parent of child; returns the step of the
 * parent (its parent chain is the path), with *downlinkoffnum set.
 */
GistDescentStep *
gistFindPath(Relation r, BlockNumber child, OffsetNumber *downlinkoffnum)
{
	List	   *fifo = NIL;
	GistDescentStep *top = new_step(GIST_ROOT_BLKNO, nullptr, 0);

	fifo = lappend(fifo, top);
	while (fifo != NIL)
	{
		top = static_cast<GistDescentStep *>(linitial(fifo));
		fifo = list_delete_first(fifo);

		Buffer		buffer = ReadBuffer(r, top->blkno);

		LockBuffer(buffer, BUFFER_LOCK_SHARE);
		gistcheckpage(r, buffer);

		Page		page = BufferGetPage(buffer);

		// The queue is breadth-first, so once a leaf comes up the steps behind it are leaves too,
		// and no downlink can be left to find.
		if (GistPageIsLeaf(page))
		{
			UnlockReleaseBuffer(buffer);
			break;
		}
		// Recorded under the share lock, before the downlinks are queued, so that the NSN test on
		// each child can tell whether the child was split after this page was read.
		top->lsn = PageGetLSN(page);
		if (GistFollowRight(page))
			elog(ERROR, "concurrent GiST page split was incomplete");

		// The page was split after its parent was scanned, so the parent's queued downlinks may
		// lack the right half. The sibling is put at the head of the queue under the same parent
		// step and is visited next.
		if (top->parent != nullptr && top->parent->lsn < GistPageGetNSN(page) &&
			GistPageGetOpaque(page)->rightlink != InvalidBlockNumber)
		{
			GistDescentStep *ptr = new_step(GistPageGetOpaque(page)->rightlink, top->parent, 0);

			fifo = lcons(ptr, fifo);
		}

		OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

		for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
		{
			IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, i)));
			BlockNumber blkno = ItemPointerGetBlockNumber(&itup->t_tid);

			if (blkno == child)
			{
				UnlockReleaseBuffer(buffer);
				*downlinkoffnum = i;
				return top;
			}
			// Each downlink becomes a step pointing back to this page. When the child is found,
			// the chain from top to the root is therefore already the complete path.
			fifo = lappend(fifo, new_step(blkno, top, i));
		}
		UnlockReleaseBuffer(buffer);
	}

	elog(ERROR, "failed to re-find parent of a page in index \"%s\", block %u", RelationGetRelationName(r), child);
	return nullptr;
}

// On entry the parent's buffer must be pinned and exclusively locked. On return child->parent is
// locked the same way and child->downlinkoffnum is valid, but child->parent may be a different
// step holding a different buffer, so callers must read it again afterwards.
void
gistFindCorrectParent(Relation r, GistDescentStep *child)
{
	GistDescentStep *parent = child->parent;

	gistcheckpage(r, parent->buffer);
	parent->page = BufferGetPage(parent->buffer);

	// An unchanged LSN means the page was not modified since the step recorded it, so the
	// remembered offset still holds. An invalid offset forces the scan even then.
	if (child->downlinkoffnum != InvalidOffsetNumber && parent->lsn == PageGetLSN(parent->page))
		return;

	for (;;)
	{
		OffsetNumber maxoff = PageGetMaxOffsetNumber(parent->page);

		for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
		{
			IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(parent->page, PageGetItemId(parent->page, i)));

			if (ItemPointerGetBlockNumber(&itup->t_tid) == child->blkno)
			{
				child->downlinkoffnum = i;
				// The offset and the LSN are stored together, so that a later call can take the
				// shortcut above as long as the page stays unchanged.
				parent->lsn = PageGetLSN(parent->page);
				return;
			}
		}

		// The parent itself may have been split, which moves downlinks only to the right. Its lock
		// is dropped before the sibling's is taken, and the step is rewritten to name the sibling.
		parent->blkno = GistPageGetOpaque(parent->page)->rightlink;
		UnlockReleaseBuffer(parent->buffer);
		if (parent->blkno == InvalidBlockNumber)
			break;
		parent->buffer = ReadBuffer(r, parent->blkno);
		LockBuffer(parent->buffer, BUFFER_LOCK_EXCLUSIVE);
		gistcheckpage(r, parent->buffer);
		parent->page = BufferGetPage(parent->buffer);
	}

	/* Not on the parent's level to the right: search the whole tree. */
	parent->buffer = InvalidBuffer;
	// The remembered path is about to be replaced, so its pins must go now or they would leak. The
	// direct parent's buffer was already released in the loop above.
	for (GistDescentStep *ptr = parent->parent; ptr != nullptr; ptr = ptr->parent)
	{
		if (BufferIsValid(ptr->buffer))
			ReleaseBuffer(ptr->buffer);
		ptr->buffer = InvalidBuffer;
	}

	OffsetNumber downlinkoffnum = InvalidOffsetNumber;
	GistDescentStep *newparent = gistFindPath(r, child->blkno, &downlinkoffnum);

	// The new path gets pins on all its levels but no locks, which is the state in which
	// gistdoinsert keeps the ancestors of the page it works on.
	for (GistDescentStep *ptr = newparent; ptr != nullptr; ptr = ptr->parent)
	{
		ptr->buffer = ReadBuffer(r, ptr->blkno);
		ptr->page = BufferGetPage(ptr->buffer);
	}
	child->parent = newparent;
	// The offset found by gistFindPath was read under a share lock that is now gone, so it is
	// discarded. The recursive call scans again under the exclusive lock, and moves right or
	// searches once more if the downlink has moved meanwhile.
	child->downlinkoffnum = InvalidOffsetNumber;
	LockBuffer(child->parent->buffer, BUFFER_LOCK_EXCLUSIVE);
	gistFindCorrectParent(r, child);
}

/* The downlink of one page of an interrupted split: the union of its tuples. */
IndexTuple
gistformdownlink(Relation rel, Buffer buf, GISTstate *giststate, GistDescentStep *stack)
{
	Page		page = BufferGetPage(buf);
	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
	IndexTuple	downlink = nullptr;

	for (OffsetNumber offset = FirstOffsetNumber; offset <= maxoff; offset++)
	{
		IndexTuple	ituple = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, offset)));

		if (downlink == nullptr)
			downlink = CopyIndexTuple(ituple);
		else
		{
			// A null result means the union so far already covers this tuple, so downlink is kept
			// as it is.
			IndexTuple	newdownlink = gistgetadjusted(rel, downlink, ituple, giststate);

			if (newdownlink != nullptr)
				downlink = newdownlink;
		}
	}

	/* An empty page takes the parent's current downlink to the page that was split. */
	if (downlink == nullptr)
	{
		// The parent is locked while the child's lock is held, the same bottom-up order as in
		// gistfinishsplit. The lock is given up again below, which is why gistfinishsplit has to
		// find the downlink afresh.
		LockBuffer(stack->parent->buffer, BUFFER_LOCK_EXCLUSIVE);
		gistFindCorrectParent(rel, stack);

		IndexTuple	downlinkold = reinterpret_cast<IndexTuple>(
			PageGetItem(stack->parent->page, PageGetItemId(stack->parent->page, stack->downlinkoffnum)));

		downlink = CopyIndexTuple(downlinkold);
		LockBuffer(stack->parent->buffer, BUFFER_LOCK_UNLOCK);
	}

	// The copied tuple still carries the TID of the entry it came from. It must name buf's own
	// block before it can serve as a downlink.
	ItemPointerSet(&downlink->t_tid, BufferGetBlockNumber(buf), TUPLE_IS_VALID);
	return downlink;
}

/* Completes a split that an earlier inserter left without its downlinks. */
void
gistfixsplit(GistInsertContext *state, GISTstate *giststate)
{
	// The page at the top of the stack must be exclusively locked and carry the follow-right flag;
	// its lock and pin are still held on return.
	GistDescentStep *stack = state->stack;
	List	   *splitinfo = NIL;

	ereport(LOG, (errmsg("fixing incomplete split in index \"%s\", block %u", RelationGetRelationName(state->r),
						 stack->blkno)));

	Buffer		buf = stack->buffer;

	for (;;)
	{
		GistSplitDownlink *si = static_cast<GistSplitDownlink *>(palloc(sizeof(GistSplitDownlink)));
		Page		page = BufferGetPage(buf);

		si->buf = buf;
		si->downlink = gistformdownlink(state->r, buf, giststate, stack);
		splitinfo = lappend(splitinfo, si);

		// A split may have left more than two pages. With A and B flagged and C not, the loop
		// collects A, B and C: the flag says that the right sibling lacks a downlink, so the first
		// page without it ends the chain. Every page collected stays exclusively locked.
		if (GistFollowRight(page))
		{
			buf = ReadBuffer(state->r, GistPageGetOpaque(page)->rightlink);
			LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		}
		else
			break;
	}
	gistfinishsplit(state, stack, giststate, splitinfo, false);
}

// Puts tuples on the page of stack, replacing the one at oldoffnum if that is valid, and carries a
// split up the tree by mutual recursion with gistfinishsplit. The page must be exclusively locked
// and stays so unless unlockbuf is set. When the tuples are downlinks, leftchild and rightchild
// are the split halves below. Returns whether this page was split, in which case offsets the
// caller remembers on it are stale.
bool
gistinserttuples(GistInsertContext *state, GistDescentStep *stack, GISTstate *giststate, IndexTuple *tuples,
				 int ntup, OffsetNumber oldoffnum, Buffer leftchild, Buffer rightchild, bool unlockbuf,
				 bool unlockleftchild)
{
	List	   *splitinfo;
	bool		is_split = gistplacetopage(state->r, state->freespace, giststate, stack->buffer, tuples, ntup,
										   oldoffnum, nullptr, leftchild, &splitinfo, true);

	// The children's downlinks are in place by now, so their locks go before a split of this page
	// is carried further up. This keeps the number of levels locked at once small.
	if (BufferIsValid(rightchild))
		UnlockReleaseBuffer(rightchild);
	if (BufferIsValid(leftchild) && unlockleftchild)
		LockBuffer(leftchild, BUFFER_LOCK_UNLOCK);

	// A root split leaves splitinfo empty although is_split is true, because the new root already
	// holds the downlinks. So the recursion ends at the root at the latest.
	if (splitinfo != NIL)
	{
		/* Tests stop here to leave a split without its downlinks. */
		vq_test_fault_point("gist-split-downlinks");
		gistfinishsplit(state, stack, giststate, splitinfo, unlockbuf);
	}
	else if (unlockbuf)
		LockBuffer(stack->buffer, BUFFER_LOCK_UNLOCK);
	return is_split;
}

// Expects every buffer in splitinfo to be exclusively locked, in left-to-right order, with the
// first being the page of stack. The right-hand pages are unlocked and unpinned on the way. The
// first keeps its pin, and also its lock unless unlockbuf is set. The parent ends up unlocked but
// pinned.
void
gistfinishsplit(GistInsertContext *state, GistDescentStep *stack, GISTstate *giststate, List *splitinfo,
				bool unlockbuf)
{
	LockBuffer(stack->parent->buffer, BUFFER_LOCK_EXCLUSIVE);
	gistFindCorrectParent(state->r, stack);

	/* The rightmost pages first, one downlink at a time, while more than two are left. */
	while (list_length(splitinfo) > 2)
	{
		GistSplitDownlink *right = static_cast<GistSplitDownlink *>(lfirst(list_tail(splitinfo)));
		GistSplitDownlink *left = static_cast<GistSplitDownlink *>(list_nth(splitinfo, list_length(splitinfo) - 2));

		// If the parent was split by this insertion, the downlink of the original page may have
		// moved to another page, so it is located again before the next round.
		if (gistinserttuples(state, stack->parent, giststate, &right->downlink, 1, InvalidOffsetNumber, left->buf,
							 right->buf, false, false))
			gistFindCorrectParent(state->r, stack);
		splitinfo = list_truncate(splitinfo, list_length(splitinfo) - 1);
	}

	GistSplitDownlink *left = static_cast<GistSplitDownlink *>(linitial(splitinfo));
	GistSplitDownlink *right = static_cast<GistSplitDownlink *>(lsecond(splitinfo));
	IndexTuple	tuples[2] = {left->downlink, right->downlink};

	// The last two go in together in place of the old downlink, which described the page before it
	// was split. The single WAL record covers both the removal and the two additions.
	gistinserttuples(state, stack->parent, giststate, tuples, 2, stack->downlinkoffnum, left->buf, right->buf,
					 true, unlockbuf);
}

}							/* namespace */

// The buffer must be exclusively locked and remains locked on return. For a split below the root,
// *splitinfo lists the resulting pages, still locked, for the caller to give downlinks. A valid
// leftchildbuf is the child whose right sibling gets its downlink from this very insertion.
bool
gistplacetopage(Relation rel, Size freespace, GISTstate *giststate, Buffer buffer, IndexTuple *itup, int ntup,
				OffsetNumber oldoffnum, BlockNumber *newblkno, Buffer leftchildbuf, List **splitinfo,
				bool markfollowright)
{
	BlockNumber blkno = BufferGetBlockNumber(buffer);
	Page		page = BufferGetPage(buffer);
	bool		is_leaf = GistPageIsLeaf(page);
	bool		is_split;
	WalPosition recptr;

	*splitinfo = NIL;

	// A page whose own split is unfinished must be completed first. Splitting it again would mix
	// two generations of pages lacking downlinks in one chain.
	if (GistFollowRight(page))
		elog(ERROR, "concurrent GiST page split was incomplete");

	is_split = gistnospace(page, itup, ntup, oldoffnum, freespace);
	if (is_split)
	{
		int			tlen;
		IndexTuple *itvec = gistextractpage(page, &tlen);
		BlockNumber oldrlink = InvalidBlockNumber;
		WalPosition oldnsn = 0;
		GistSplitPage rootpg;
		bool		is_rootsplit = (blkno == GIST_ROOT_BLKNO);
		int			npage;

		// Takes the replaced tuple out of the vector. With 5 tuples and oldoffnum 2, pos is 1 and
		// tlen drops to 4, so three pointers move down by one; with oldoffnum 5, pos equals tlen
		// and nothing needs moving.
		if (OffsetNumberIsValid(oldoffnum))
		{
			int			pos = oldoffnum - FirstOffsetNumber;

			tlen--;
			if (pos != tlen)
				memmove(itvec + pos, itvec + pos + 1, sizeof(IndexTuple) * (tlen - pos));
		}
		itvec = gistjoinvector(itvec, &tlen, itup, ntup);

		GistSplitPage *dist = gistSplit(rel, page, itvec, tlen, giststate);

		npage = 0;
		for (GistSplitPage *ptr = dist; ptr != nullptr; ptr = ptr->next)
			npage++;
		// The root stays at its block and its contents move to new pages, so the rebuilt root is
		// one page more than gistSplit returned.
		if (is_rootsplit)
			npage++;
		if (npage > GIST_MAX_SPLIT_PAGES)
			elog(ERROR, "GiST page split into too many halves (%d, maximum %d)", npage, GIST_MAX_SPLIT_PAGES);

		/* Buffers of the new pages; the first reuses this one unless it is the root. */
		GistSplitPage *ptr = dist;

		// The right link and NSN are saved for the rebuilt pages. The contents are assembled in a
		// temporary copy, so the shared page stays intact until the copy is restored over it in
		// the critical section.
		if (!is_rootsplit)
		{
			oldrlink = GistPageGetOpaque(page)->rightlink;
			oldnsn = GistPageGetNSN(page);
			dist->buffer = buffer;
			dist->block.blkno = BufferGetBlockNumber(buffer);
			dist->page = PageGetTempPageCopySpecial(BufferGetPage(buffer));
			GistPageGetOpaque(dist->page)->flags = is_leaf ? F_LEAF : 0;
			ptr = ptr->next;
		}
		for (; ptr != nullptr; ptr = ptr->next)
		{
			ptr->buffer = gistNewBuffer(rel);
			GISTInitBuffer(ptr->buffer, is_leaf ? F_LEAF : 0);
			ptr->page = BufferGetPage(ptr->buffer);
			ptr->block.blkno = BufferGetBlockNumber(ptr->buffer);
		}

		/* Downlinks name their pages. */
		for (ptr = dist; ptr != nullptr; ptr = ptr->next)
			ItemPointerSet(&ptr->itup->t_tid, ptr->block.blkno, TUPLE_IS_VALID);

		// The root has no parent to take downlinks, so a new root holding them is built here and
		// put at the head of the list. It is logged with its children in one record, which leaves
		// no intermediate state to complete.
		if (is_rootsplit)
		{
			IndexTuple *downlinks = static_cast<IndexTuple *>(palloc(sizeof(IndexTuple) * npage));
			int			ndownlinks = 0;

			for (ptr = dist; ptr != nullptr; ptr = ptr->next)
				downlinks[ndownlinks++] = ptr->itup;

			rootpg.buffer = buffer;
			rootpg.page = PageGetTempPageCopySpecial(BufferGetPage(rootpg.buffer));
			GistPageGetOpaque(rootpg.page)->flags = 0;
			rootpg.block.blkno = GIST_ROOT_BLKNO;
			rootpg.block.num = ndownlinks;
			rootpg.list = gistfillitupvec(downlinks, ndownlinks, &rootpg.lenlist);
			rootpg.itup = nullptr;
			rootpg.next = dist;
			dist = &rootpg;
		}
		else
		{
			for (ptr = dist; ptr != nullptr; ptr = ptr->next)
			{
				GistSplitDownlink *si = static_cast<GistSplitDownlink *>(palloc(sizeof(GistSplitDownlink)));

				si->buf = ptr->buffer;
				si->downlink = ptr->itup;
				*splitinfo = lappend(*splitinfo, si);
			}
		}

		/* Fill the pages and link them. */
		for (ptr = dist; ptr != nullptr; ptr = ptr->next)
		{
			char	   *data = reinterpret_cast<char *>(ptr->list);

			for (int i = 0; i < ptr->block.num; i++)
			{
				IndexTuple	thistup = reinterpret_cast<IndexTuple>(data);

				if (PageAddItem(ptr->page, data, IndexTupleSize(thistup), static_cast<OffsetNumber>(i + FirstOffsetNumber),
								false, false) == InvalidOffsetNumber)
					elog(ERROR, "failed to add item to index page in \"%s\"", RelationGetRelationName(rel));

				// The first new tuple is recognised by its TID, which tells the caller on which
				// page of the split it landed.
				if (newblkno != nullptr && ItemPointerEquals(&thistup->t_tid, &(*itup)->t_tid))
					*newblkno = ptr->block.blkno;
				data += IndexTupleSize(thistup);
			}

			// The new pages are chained in between the old page and its former right sibling,
			// which the last one inherits. After a root split oldrlink is invalid, so neither the
			// root nor its children get a right link.
			if (ptr->next != nullptr && !is_rootsplit)
				GistPageGetOpaque(ptr->page)->rightlink = ptr->next->block.blkno;
			else
				GistPageGetOpaque(ptr->page)->rightlink = oldrlink;

			if (ptr->next != nullptr && !is_rootsplit && markfollowright)
				GistMarkFollowRight(ptr->page);
			else
				GistClearFollowRight(ptr->page);

			// The pages keep the NSN from before the split. Until the downlink exists it is the
			// follow-right flag that sends readers to the right; the new NSN is set when the
			// parent is updated.
			GistPageSetNSN(ptr->page, oldnsn);
		}

		START_CRIT_SECTION();

		for (ptr = dist; ptr != nullptr; ptr = ptr->next)
			MarkBufferDirty(ptr->buffer);
		if (BufferIsValid(leftchildbuf))
			MarkBufferDirty(leftchildbuf);

		// Only the head of the list was built in a temporary copy; the others were filled in their
		// own buffers. The pointer must be reset to the shared page, because the LSN is set
		// through it below.
		PageRestoreTempPage(dist->page, BufferGetPage(dist->buffer));
		dist->page = BufferGetPage(dist->buffer);

		// Relations without WAL still need increasing LSNs, since split detection compares them
		// with NSNs.
		if (RelationNeedsWAL(rel))
			recptr = gistXLogSplit(rel->fileLocator, blkno, is_leaf, dist, oldrlink, oldnsn, leftchildbuf,
								   markfollowright);
		else
			recptr = gistGetFakeLSN(rel);

		for (ptr = dist; ptr != nullptr; ptr = ptr->next)
			PageSetLSN(ptr->page, recptr);

		// The children of a new root already have their downlinks, so only the root stays locked.
		// In other splits the locks pass to the caller through splitinfo.
		if (is_rootsplit)
			for (ptr = dist->next; ptr != nullptr; ptr = ptr->next)
				UnlockReleaseBuffer(ptr->buffer);
	}
	else
	{
		START_CRIT_SECTION();

		// The old tuple is deleted first and the new ones are appended, so offsets after it shift
		// down: replacing offset 2 of A, B, C gives A, C, new.
		if (OffsetNumberIsValid(oldoffnum))
			PageIndexTupleDelete(page, oldoffnum);
		gistfillbuffer(page, itup, ntup, InvalidOffsetNumber);

		MarkBufferDirty(buffer);
		if (BufferIsValid(leftchildbuf))
			MarkBufferDirty(leftchildbuf);

		if (RelationNeedsWAL(rel))
		{
			OffsetNumber ndeloffs = 0;
			OffsetNumber deloffs[1];

			if (OffsetNumberIsValid(oldoffnum))
				deloffs[ndeloffs++] = oldoffnum;
			recptr = gistXLogUpdate(rel->fileLocator, buffer, deloffs, ndeloffs, itup, ntup, leftchildbuf);
		}
		else
			recptr = gistGetFakeLSN(rel);
		PageSetLSN(page, recptr);

		if (newblkno != nullptr)
			*newblkno = blkno;
	}

	/* The child's split is complete now that its right sibling has a downlink. */
	if (BufferIsValid(leftchildbuf))
	{
		Page		leftpg = BufferGetPage(leftchildbuf);

		// The NSN becomes the LSN of the parent's change. A reader that saw the parent at LSN 100,
		// before a downlink went in at 140, finds NSN 140 and goes right; one that read the parent
		// afterwards sees the downlink itself and does not.
		GistPageSetNSN(leftpg, recptr);
		GistClearFollowRight(leftpg);
		PageSetLSN(leftpg, recptr);
	}

	END_CRIT_SECTION();
	return is_split;
}

// Descends from the root, widening each downlink that does not cover itup, so that the keys above
// the leaf are right before the tuple is added. Share locks are tried first. The parent is
// unlocked but kept pinned before the child is locked, and whenever a page turns out to have been
// split the loop steps back to the parent and chooses again.
void
gistdoinsert(Relation r, IndexTuple itup, Size freespace, GISTstate *giststate)
{
	GistInsertContext state;
	bool		xlocked = false;

	memset(&state, 0, sizeof state);
	state.freespace = freespace;
	state.r = r;
	state.stack = new_step(GIST_ROOT_BLKNO, nullptr, InvalidOffsetNumber);

	GistDescentStep *firststack = state.stack;

	for (;;)
	{
		GistDescentStep *stack = state.stack;

		// A step returned to from below still has its pin and a nonzero lsn, so it is only locked
		// again, not read again.
		if (stack->lsn == 0)
			stack->buffer = ReadBuffer(state.r, stack->blkno);
		if (!xlocked)
		{
			LockBuffer(stack->buffer, BUFFER_LOCK_SHARE);
			gistcheckpage(state.r, stack->buffer);
		}
		stack->page = BufferGetPage(stack->buffer);
		stack->lsn = PageGetLSN(stack->page);

		if (GistFollowRight(stack->page))
		{
			if (!xlocked)
			{
				LockBuffer(stack->buffer, BUFFER_LOCK_UNLOCK);
				LockBuffer(stack->buffer, BUFFER_LOCK_EXCLUSIVE);
				xlocked = true;
				// Another backend may have completed the split between the two locks. The loop
				// then restarts on this page, keeping the exclusive lock because xlocked is set.
				if (!GistFollowRight(stack->page))
					continue;
			}
			gistfixsplit(&state, giststate);

			// After the repair the parent has new downlinks, and the sibling may suit the tuple
			// better, so the choice is repeated there.
			UnlockReleaseBuffer(stack->buffer);
			stack->buffer = InvalidBuffer;
			xlocked = false;
			state.stack = stack->parent;
			continue;
		}

		// For example, a parent read at LSN 100 and a child with NSN 140 mean that the child was
		// split after its downlink was chosen. Part of its contents is now on a sibling that was
		// not considered.
		if (stack->blkno != GIST_ROOT_BLKNO && stack->parent->lsn < GistPageGetNSN(stack->page))
		{
			/* Split after we read the parent: choose again there. */
			UnlockReleaseBuffer(stack->buffer);
			stack->buffer = InvalidBuffer;
			xlocked = false;
			state.stack = stack->parent;
			continue;
		}

		if (!GistPageIsLeaf(stack->page))
		{
			OffsetNumber downlinkoffnum = gistchoose(state.r, stack->page, itup, giststate);
			IndexTuple	idxtuple = reinterpret_cast<IndexTuple>(
				PageGetItem(stack->page, PageGetItemId(stack->page, downlinkoffnum)));
			BlockNumber childblkno = ItemPointerGetBlockNumber(&idxtuple->t_tid);

			if (GistTupleIsInvalid(idxtuple))
				ereport(ERROR,
						(errmsg("index \"%s\" contains an inner tuple marked as invalid", RelationGetRelationName(r)),
						 errdetail("This is caused by an incomplete page split at crash recovery before upgrading "
								   "to Vortaq 9.1."),
						 errhint("Please REINDEX it.")));

			// Null means the downlink already covers the new key. The parent then needs no change
			// and no exclusive lock.
			IndexTuple	newtup = gistgetadjusted(state.r, idxtuple, itup, giststate);

			if (newtup != nullptr)
			{
				if (!xlocked)
				{
					LockBuffer(stack->buffer, BUFFER_LOCK_UNLOCK);
					LockBuffer(stack->buffer, BUFFER_LOCK_EXCLUSIVE);
					xlocked = true;
					stack->page = BufferGetPage(stack->buffer);
					if (PageGetLSN(stack->page) != stack->lsn)
						continue;	/* changed meanwhile: choose again */
				}

				// The exclusive lock is kept across the call, but a split may have moved the
				// widened downlink to another page. Below the root the descent resumes from the
				// parent. The root keeps its block number and now holds fresh downlinks, so it is
				// simply examined again, still locked.
				if (gistinserttuples(&state, stack, giststate, &newtup, 1, downlinkoffnum, InvalidBuffer,
									 InvalidBuffer, false, false))
				{
					if (stack->blkno != GIST_ROOT_BLKNO)
					{
						UnlockReleaseBuffer(stack->buffer);
						stack->buffer = InvalidBuffer;
						xlocked = false;
						state.stack = stack->parent;
					}
					continue;
				}
			}
			// The pin stays in the stack, because a split of the child will need this page again
			// to insert downlinks.
			LockBuffer(stack->buffer, BUFFER_LOCK_UNLOCK);
			xlocked = false;

			state.stack = new_step(childblkno, stack, downlinkoffnum);
			continue;
		}

		/* A leaf. */
		if (!xlocked)
		{
			LockBuffer(stack->buffer, BUFFER_LOCK_UNLOCK);
			LockBuffer(stack->buffer, BUFFER_LOCK_EXCLUSIVE);
			xlocked = true;
			stack->page = BufferGetPage(stack->buffer);
			stack->lsn = PageGetLSN(stack->page);

			// The lock was released for a moment, so the page may have changed. Only the root can
			// turn from leaf to inner page, since other pages keep their leaf flag when split; a
			// split of any other leaf shows in its flag or NSN.
			if (stack->blkno == GIST_ROOT_BLKNO)
			{
				if (!GistPageIsLeaf(stack->page))
				{
					LockBuffer(stack->buffer, BUFFER_LOCK_UNLOCK);
					xlocked = false;
					continue;
				}
			}
			else if (GistFollowRight(stack->page) || stack->parent->lsn < GistPageGetNSN(stack->page))
			{
				UnlockReleaseBuffer(stack->buffer);
				stack->buffer = InvalidBuffer;
				xlocked = false;
				state.stack = stack->parent;
				continue;
			}
		}

		// Whether the leaf was split does not matter here: the tuple is placed either way, and the
		// leaf's buffer is still locked on return.
		gistinserttuples(&state, stack, giststate, &itup, 1, InvalidOffsetNumber, InvalidBuffer, InvalidBuffer,
						 false, false);
		LockBuffer(stack->buffer, BUFFER_LOCK_UNLOCK);
		freeGISTstack(state.stack);
		break;
	}
	(void) firststack;
}

// Builds the index tuple and runs the whole insertion in the GiST state's temporary context. The
// free space argument is 0, so no room is held back on pages. The result is false because no
// uniqueness check is made.
Datum
gistinsert(VQ_FUNCTION_ARGS)
{
	Relation	r = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
	Datum	   *values = reinterpret_cast<Datum *>(VQ_GETARG_POINTER(1));
	bool	   *isnull = reinterpret_cast<bool *>(VQ_GETARG_POINTER(2));
	ItemPointer ht_ctid = reinterpret_cast<ItemPointer>(VQ_GETARG_POINTER(3));
	GISTstate  *giststate = initGISTstate(r);
	MemoryContext oldCxt = SwitchToMemoryContext(giststate->tempCxt);

	IndexTuple	itup = gistFormTuple(giststate, r, values, isnull, true);

	itup->t_tid = *ht_ctid;
	gistdoinsert(r, itup, 0, giststate);

	SwitchToMemoryContext(oldCxt);
	freeGISTstate(giststate);
	VQ_RETURN_BOOL(false);
}

// Writes an empty index, a single leaf page as root, into the init fork. The invalid block number
// asks for a new page, which becomes the root block as long as the fork is still empty.
Datum
gistbuildempty(VQ_FUNCTION_ARGS)
{
	Relation	index = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
	Buffer		buffer = ReadBufferExtended(index, INIT_FORKNUM, InvalidBlockNumber, RBM_NORMAL, nullptr);

	LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
	START_CRIT_SECTION();
	GISTInitBuffer(buffer, F_LEAF);
	MarkBufferDirty(buffer);
	(void) log_newpage_buffer(buffer);
	END_CRIT_SECTION();

	/* Nothing else writes the init fork: it must be on disk before a crash can need it. */
	LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
	// Flushing hands the page to the operating system, and smgrimmedsync then forces the fork to
	// disk. The sync has to come second, or it would not cover this page.
	FlushOneBuffer(buffer);
	ReleaseBuffer(buffer);
	RelationOpenSmgr(index);
	smgrimmedsync(index->storage, INIT_FORKNUM);
	VQ_RETURN_VOID();
}
