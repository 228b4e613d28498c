/*
 * spgvacuum.cpp
 *	  SP-GiST vacuum: one pass over every block in physical order removes
 *	  the entries of dead rows without moving a chain head that a parent
 *	  points to, turns old redirects into placeholders, drops trailing
 *	  placeholders and records empty pages as free.  Redirects made during
 *	  the pass send it to their targets through a pending list.
 */
#include "vortaq.h"

#include <cstring>

#include "access/spgist_private.h"
#include "access/transam.h"
#include "access/xloginsert.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "storage/freespace.h"
#include "storage/lmgr.h"
#include "storage/procarray.h"
#include "utils/snapmgr.h"

namespace
{

// Items stay linked after they have been handled; only clearPendingList frees them. That lets
// addPendingItem recognise a target that was already visited, so links that lead back to an old
// target cannot keep spgprocesspending running forever.
struct SpgPendingItem
{
	ItemPointerData tid;
	bool		done;
	SpgPendingItem *next;
};

// Working state of one pass. The entry points fill in info, stats, callback and callback_state;
// spgvacuumscan sets the remaining fields before it reads the first page.
struct SpgBulkDeleteState
{
	IndexVacuumRequest *info;
	IndexVacuumStats *stats;
	IndexBulkDeleteCallback callback;
	void	   *callback_state;
	SpGistState spgstate;
	// Empty between blocks: spgvacuumscan drains it as soon as a page has left something in it.
	SpgPendingItem *pendingList;
	// Inclusive lower bound for the xid of a redirect that has to be followed. With myXmin 1000,
	// redirects of 1000 and 1005 are queued and one of 999 is not: tuples moved that early were in
	// their new place before the pass began, so the pass meets them there.
	TransactionId myXmin;
	BlockNumber lastFilledBlock;
};

// The walk to the last link drops duplicates and puts a new item at the tail. The tail matters
// because spgprocesspending iterates over this same list while it grows; an item added at the
// front would lie behind its cursor and be missed.
void
addPendingItem(SpgBulkDeleteState *bds, ItemPointer tid)
{
	SpgPendingItem **listLink = &bds->pendingList;

	while (*listLink != nullptr)
	{
		if (ItemPointerEquals(tid, &(*listLink)->tid))
			return;
		listLink = &(*listLink)->next;
	}

	SpgPendingItem *pitem = static_cast<SpgPendingItem *>(palloc(sizeof(SpgPendingItem)));

	pitem->tid = *tid;
	pitem->done = false;
	pitem->next = nullptr;
	*listLink = pitem;
}

void
clearPendingList(SpgBulkDeleteState *bds)
{
	SpgPendingItem *pitem = bds->pendingList;

	while (pitem != nullptr)
	{
		// Read the successor before pfree, since pitem must not be touched afterwards.
		SpgPendingItem *nitem = pitem->next;

		pfree(pitem);
		pitem = nitem;
	}
	bds->pendingList = nullptr;
}

// Callers depend on elog(ERROR) not returning: the code below each call treats the tuple as having
// the expected state.
void
unexpected_state(unsigned tupstate)
{
	elog(ERROR, "unexpected SPGiST tuple state: %d", static_cast<int>(tupstate));
}

// Works in two phases. The loop only gathers facts (which tuples are dead, who links to whom,
// which redirects to follow); spgVacuumLeafPlan then turns them into a list of changes that is
// applied and logged as one unit. forPending marks a revisit from spgprocesspending, where
// survivors are not added to tupleCount because the regular pass counts them. The caller holds the
// exclusive lock.
void
vacuumLeafPage(SpgBulkDeleteState *bds, Relation index, Buffer buffer, bool forPending)
{
	Page		page = BufferGetPage(buffer);
	OffsetNumber max = PageGetMaxOffsetNumber(page);
	// Both arrays are indexed by offset number, which starts at 1, hence the extra slot. A zero in
	// predecessor therefore means that no tuple links here, which makes a live tuple the head of
	// its chain.
	OffsetNumber predecessor[SPGIST_MAX_PAGE_TUPLES + 1];
	bool		deletable[SPGIST_MAX_PAGE_TUPLES + 1];
	int			nDeletable = 0;

	memset(predecessor, 0, sizeof predecessor);
	memset(deletable, 0, sizeof deletable);

	for (OffsetNumber i = FirstOffsetNumber; i <= max; i++)
	{
		SpgLeafTuple lt = reinterpret_cast<SpgLeafTuple>(PageGetItem(page, PageGetItemId(page, i)));

		if (SGLT_STATE(lt) == SPGIST_LIVE)
		{
			if (bds->callback(&lt->heapPtr, bds->callback_state))
			{
				bds->stats->tuplesRemoved += 1;
				deletable[i] = true;
				nDeletable++;
			}
			else if (!forPending)
				bds->stats->tupleCount += 1;

			if (lt->chainNext != InvalidOffsetNumber)
			{
				// A tuple may have one predecessor at most. With two, the plan would reach it
				// along two paths and list it twice.
				if (lt->chainNext < FirstOffsetNumber || lt->chainNext > max || predecessor[lt->chainNext] != 0)
					elog(ERROR, "inconsistent tuple chain links in page %u of index \"%s\"",
						 BufferGetBlockNumber(buffer), RelationGetRelationName(index));
				predecessor[lt->chainNext] = i;
			}
		}
		else if (SGLT_STATE(lt) == SPGIST_REDIRECT)
		{
			SpgDeadTuple dt = reinterpret_cast<SpgDeadTuple>(lt);

			if (TransactionIdFollowsOrEquals(dt->xid, bds->myXmin))
				addPendingItem(bds, &dt->pointer);
		}
	}

	if (nDeletable == 0)
		return;

	SpgVacuumPlan plan;

	spgVacuumLeafPlan(page, deletable, predecessor, &plan);
	// Each deletable tuple must fall into one group: a head without survivors in nDead, a head
	// whose place a survivor takes in nMove, any other in nPlaceholder. A mismatch means the walk
	// from the heads missed some, for example because links form a ring, and is raised while the
	// page is still unchanged.
	if (nDeletable != plan.nDead + plan.nPlaceholder + plan.nMove)
		elog(ERROR, "inconsistent counts of deletable tuples");

	SpgWalVacuumLeaf xlrec;

	memset(&xlrec, 0, sizeof xlrec);
	xlrec.node = index->fileLocator;
	xlrec.blkno = BufferGetBlockNumber(buffer);
	xlrec.nDead = static_cast<uint16>(plan.nDead);
	xlrec.nPlaceholder = static_cast<uint16>(plan.nPlaceholder);
	xlrec.nMove = static_cast<uint16>(plan.nMove);
	xlrec.nChain = static_cast<uint16>(plan.nChain);
	spgStateToWal(&bds->spgstate, &xlrec.stateSrc);

	// An ERROR inside a critical section becomes a PANIC, so the checks of links and counts come
	// before it. Page change, dirty mark and WAL record must not be separated.
	START_CRIT_SECTION();
	spgVacuumLeafApply(&bds->spgstate, page, &plan);
	MarkBufferDirty(buffer);

	if (RelationNeedsWAL(index))
	{
		SpgWalBody body;

		spgWalBodyInit(&body, &xlrec, sizeof xlrec);
		// spgRedoVacuumLeaf reads these six arrays back in this order, without padding, by the
		// counts in the header. Both sides have to change together.
		spgWalBodyAppend(&body, plan.toDead, sizeof(OffsetNumber) * plan.nDead, false);
		spgWalBodyAppend(&body, plan.toPlaceholder, sizeof(OffsetNumber) * plan.nPlaceholder, false);
		spgWalBodyAppend(&body, plan.moveSrc, sizeof(OffsetNumber) * plan.nMove, false);
		spgWalBodyAppend(&body, plan.moveDest, sizeof(OffsetNumber) * plan.nMove, false);
		spgWalBodyAppend(&body, plan.chainSrc, sizeof(OffsetNumber) * plan.nChain, false);
		spgWalBodyAppend(&body, plan.chainDest, sizeof(OffsetNumber) * plan.nChain, false);
		spgWalBodyBuffer(&body, buffer);
		PageSetLSN(page, spgWalBodyInsert(&body, XLOG_SPGIST_VACUUM_LEAF));
	}

	END_CRIT_SECTION();
}

// Removes entries outright instead of leaving dead tuples or placeholders. Offsets of the
// remaining items may shift here because no downlink or redirect names a tuple on a root leaf
// page. Such a page holds nothing but live tuples, so any other state is an error.
void
vacuumLeafRoot(SpgBulkDeleteState *bds, Relation index, Buffer buffer)
{
	Page		page = BufferGetPage(buffer);
	OffsetNumber max = PageGetMaxOffsetNumber(page);
	OffsetNumber toDelete[SPGIST_MAX_PAGE_TUPLES];
	int			nDelete = 0;

	for (OffsetNumber i = FirstOffsetNumber; i <= max; i++)
	{
		SpgLeafTuple lt = reinterpret_cast<SpgLeafTuple>(PageGetItem(page, PageGetItemId(page, i)));

		if (SGLT_STATE(lt) != SPGIST_LIVE)
			unexpected_state(SGLT_STATE(lt));
		if (bds->callback(&lt->heapPtr, bds->callback_state))
		{
			bds->stats->tuplesRemoved += 1;
			// Offsets are collected in ascending order, as PageIndexMultiDelete expects them.
			toDelete[nDelete++] = i;
		}
		else
			bds->stats->tupleCount += 1;
	}

	if (nDelete == 0)
		return;

	SpgWalVacuumRoot xlrec;

	memset(&xlrec, 0, sizeof xlrec);
	xlrec.node = index->fileLocator;
	xlrec.blkno = BufferGetBlockNumber(buffer);
	xlrec.nDelete = static_cast<uint16>(nDelete);
	spgStateToWal(&bds->spgstate, &xlrec.stateSrc);

	START_CRIT_SECTION();
	PageIndexMultiDelete(page, toDelete, nDelete);
	MarkBufferDirty(buffer);
	if (RelationNeedsWAL(index))
	{
		SpgWalBody body;

		spgWalBodyInit(&body, &xlrec, sizeof xlrec);
		spgWalBodyAppend(&body, toDelete, sizeof(OffsetNumber) * nDelete, false);
		spgWalBodyBuffer(&body, buffer);
		PageSetLSN(page, spgWalBodyInsert(&body, XLOG_SPGIST_VACUUM_ROOT));
	}
	END_CRIT_SECTION();
}

// Scans backwards from the last item, so the run of placeholders at the end is found first.
// Example: items 1 and 3 are live, 2 and 5 expired redirects, 4 and 6 placeholders. Items 5 and 2
// are converted, which takes the counts from 2 redirects and 2 placeholders to 0 and 4; then items
// 4 to 6 are deleted, leaving one placeholder at offset 2.
void
cleanRedirects(Relation index, Buffer buffer)
{
	Page		page = BufferGetPage(buffer);
	SpgPageSpecial *opaque = SpGistPageGetOpaque(page);
	OffsetNumber max = PageGetMaxOffsetNumber(page);
	OffsetNumber firstPlaceholder = InvalidOffsetNumber;
	bool		hasNonPlaceholder = false;
	bool		hasUpdate = false;
	OffsetNumber itemToPlaceholder[SPGIST_MAX_PAGE_TUPLES];
	int			nToPlaceholder = 0;
	TransactionId newestRedirectXid = InvalidTransactionId;

	// The loop already modifies tuples and counters, so the critical section has to start before
	// it.
	START_CRIT_SECTION();

	// The scan may stop early once no redirect is left on the page and the trailing run has ended.
	for (OffsetNumber i = max; i >= FirstOffsetNumber && (opaque->redirectCount > 0 || !hasNonPlaceholder); i--)
	{
		SpgDeadTuple dt = reinterpret_cast<SpgDeadTuple>(PageGetItem(page, PageGetItemId(page, i)));

		// Only a redirect older than every running transaction may go; a scan that read the old
		// link earlier could still arrive at a younger one.
		if (SGDT_STATE(dt) == SPGIST_REDIRECT && TransactionIdPrecedes(dt->xid, RecentGlobalXmin))
		{
			SGDT_SET_STATE(dt, SPGIST_PLACEHOLDER);
			ItemPointerSetInvalid(&dt->pointer);
			opaque->redirectCount--;
			opaque->placeholderCount++;
			// Remember the xid before it is wiped below. Replay uses the newest one to settle
			// conflicts with queries on a standby.
			if (!TransactionIdIsValid(newestRedirectXid) || TransactionIdPrecedes(newestRedirectXid, dt->xid))
				newestRedirectXid = dt->xid;
			dt->xid = InvalidTransactionId;
			itemToPlaceholder[nToPlaceholder++] = i;
			hasUpdate = true;
		}

		if (SGDT_STATE(dt) == SPGIST_PLACEHOLDER)
		{
			if (!hasNonPlaceholder)
				firstPlaceholder = i;
		}
		else
			hasNonPlaceholder = true;
	}

	if (firstPlaceholder != InvalidOffsetNumber)
	{
		// Only the trailing run can be deleted, since removing an item from the middle would
		// renumber those after it and break the links that name them.
		int			n = max - firstPlaceholder + 1;
		OffsetNumber itemnos[SPGIST_MAX_PAGE_TUPLES];

		for (int k = 0; k < n; k++)
			itemnos[k] = static_cast<OffsetNumber>(firstPlaceholder + k);
		PageIndexMultiDelete(page, itemnos, n);
		opaque->placeholderCount = static_cast<uint16>(opaque->placeholderCount - n);
		hasUpdate = true;
	}

	if (hasUpdate)
	{
		MarkBufferDirty(buffer);
		if (RelationNeedsWAL(index))
		{
			SpgWalVacuumRedirect xlrec;

			memset(&xlrec, 0, sizeof xlrec);
			xlrec.node = index->fileLocator;
			xlrec.blkno = BufferGetBlockNumber(buffer);
			xlrec.nToPlaceholder = static_cast<uint16>(nToPlaceholder);
			xlrec.firstPlaceholder = firstPlaceholder;
			xlrec.newestRedirectXid = newestRedirectXid;

			SpgWalBody body;

			spgWalBodyInit(&body, &xlrec, sizeof xlrec);
			spgWalBodyAppend(&body, itemToPlaceholder, sizeof(OffsetNumber) * nToPlaceholder, false);
			spgWalBodyBuffer(&body, buffer);
			PageSetLSN(page, spgWalBodyInsert(&body, XLOG_SPGIST_VACUUM_REDIRECT));
		}
	}

	END_CRIT_SECTION();
}

// No line pointer exists while pd_lower has not moved past the page header.
bool
page_is_empty(Page page)
{
	return PageIsNew(page) || PageHeaderOf(page)->pd_lower <= SizeOfPageHeaderData;
}

void
vacuumOnePage(SpgBulkDeleteState *bds, BlockNumber blkno)
{
	Relation	index = bds->info->index;

	// This may sleep, so it comes before the buffer is locked.
	vacuum_delay_point();

	Buffer		buffer = ReadBufferExtended(index, MAIN_FORKNUM, blkno, RBM_NORMAL, bds->info->strategy);

	LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);

	Page		page = BufferGetPage(buffer);

	if (!page_is_empty(page))
	{
		if (!SpGistPageIsLeaf(page))
			cleanRedirects(index, buffer);
		else if (SpGistBlockIsRoot(blkno))
			vacuumLeafRoot(bds, index, buffer);
		else
		{
			// vacuumLeafPage goes first: placeholders it leaves at the end of the page are then
			// dropped by cleanRedirects in the same visit.
			vacuumLeafPage(bds, index, buffer, false);
			cleanRedirects(index, buffer);
		}
	}

	// Root blocks have fixed numbers and must not be handed out for reuse, so they are not
	// recorded as free even when empty.
	if (!SpGistBlockIsRoot(blkno))
	{
		// Tested again because the cleanup above may have removed the last item.
		if (page_is_empty(page))
		{
			RecordFreeIndexPage(index, blkno);
			bds->stats->pagesDeleted++;
		}
		else
		{
			SpGistSetLastUsedPage(index, buffer);
			bds->lastFilledBlock = blkno;
		}
	}
	UnlockReleaseBuffer(buffer);
}

// Follows each queued target until no new ones turn up. A leaf target has its whole page vacuumed;
// an inner target is replaced by its children. Items appended during the loop are reached by it
// too, and the list is freed only at the end.
void
spgprocesspending(SpgBulkDeleteState *bds)
{
	Relation	index = bds->info->index;

	for (SpgPendingItem *pitem = bds->pendingList; pitem != nullptr; pitem = pitem->next)
	{
		if (pitem->done)
			continue;

		vacuum_delay_point();

		BlockNumber blkno = ItemPointerGetBlockNumber(&pitem->tid);
		Buffer		buffer = ReadBufferExtended(index, MAIN_FORKNUM, blkno, RBM_NORMAL, bds->info->strategy);

		LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);

		Page		page = BufferGetPage(buffer);

		if (PageIsNew(page) || SpGistPageIsDeleted(page))
		{
			/* nothing to do */
		}
		else if (SpGistPageIsLeaf(page))
		{
			if (SpGistBlockIsRoot(blkno))
				elog(ERROR, "redirection leads to root page of index \"%s\"", RelationGetRelationName(index));
			vacuumLeafPage(bds, index, buffer, true);
			cleanRedirects(index, buffer);
			SpGistSetLastUsedPage(index, buffer);
			// The whole page was vacuumed, so every item for this block is finished, whatever its
			// offset, including those vacuumLeafPage has just appended.
			for (SpgPendingItem *nitem = pitem; nitem != nullptr; nitem = nitem->next)
				if (ItemPointerGetBlockNumber(&nitem->tid) == blkno)
					nitem->done = true;
		}
		else
		{
			// Handles all queued tuples of this inner page under one lock, which avoids reading it
			// again for each.
			for (SpgPendingItem *nitem = pitem; nitem != nullptr; nitem = nitem->next)
			{
				if (nitem->done || ItemPointerGetBlockNumber(&nitem->tid) != blkno)
					continue;

				OffsetNumber offset = ItemPointerGetOffsetNumber(&nitem->tid);
				SpgInnerTuple innerTuple = reinterpret_cast<SpgInnerTuple>(
					PageGetItem(page, PageGetItemId(page, offset)));

				if (SGIT_STATE(innerTuple) == SPGIST_LIVE)
				{
					SpgNodeTuple node = SGITNODEPTR(innerTuple);

					// A node whose link has an invalid offset has no child to visit.
					for (int i = 0; i < SGIT_NNODES(innerTuple); i++, node = SGIT_NEXT_NODE(node))
						if (ItemPointerGetOffsetNumber(&node->t_tid) != InvalidOffsetNumber)
							addPendingItem(bds, &node->t_tid);
				}
				else if (SGIT_STATE(innerTuple) == SPGIST_REDIRECT)
					addPendingItem(bds, &reinterpret_cast<SpgDeadTuple>(innerTuple)->pointer);
				else
					unexpected_state(SGIT_STATE(innerTuple));
				nitem->done = true;
			}
		}
		UnlockReleaseBuffer(buffer);
	}
	clearPendingList(bds);
}

// The extension lock waits for a backend that is just adding a page. It is released at once, so
// the result can be outdated by the time it is used; spgvacuumscan asks again for that reason.
BlockNumber
block_count(Relation index)
{
	bool		needLock = !spgIndexIsLocal(index);

	if (needLock)
		LockRelationForExtension(index, ExclusiveLock);

	BlockNumber n = RelationGetNumberOfBlocksInFork(index, MAIN_FORKNUM);

	if (needLock)
		UnlockRelationForExtension(index, ExclusiveLock);
	return n;
}

void
spgvacuumscan(SpgBulkDeleteState *bds)
{
	Relation	index = bds->info->index;

	initSpGistState(&bds->spgstate, index);
	bds->pendingList = nullptr;
	/* Redirects newer than this may lead to tuples the pass has not reached yet. */
	bds->myXmin = (ActiveSnapshotSet() ? GetActiveSnapshot() : GetTransactionSnapshot())->xmin;
	bds->lastFilledBlock = SPGIST_LAST_FIXED_BLKNO;
	bds->stats->estimatedCount = false;
	// Recounted from zero because one VACUUM may run several passes over the same stats.
	// tuplesRemoved is left alone and adds up across them.
	bds->stats->tupleCount = 0;
	bds->stats->pagesDeleted = 0;

	BlockNumber blkno = SPGIST_ROOT_BLKNO;
	BlockNumber num_pages;

	// Repeats until the length stops growing, since concurrent inserts may move entries to pages
	// added during the pass. If 100 blocks have become 103 by the next check, blocks 100 to 102
	// are visited as well.
	for (;;)
	{
		num_pages = block_count(index);
		if (blkno >= num_pages)
			break;
		for (; blkno < num_pages; blkno++)
		{
			vacuumOnePage(bds, blkno);
			if (bds->pendingList != nullptr)
				spgprocesspending(bds);
		}
	}

	SpGistUpdateMetaPage(index);
	bds->stats->pageCount = num_pages;
	bds->stats->pagesFree = bds->stats->pagesDeleted;
}

// Reports nothing as dead, so a pass made only for cleanup counts entries and tidies pages.
bool
dummy_callback(ItemPointer itemPtr, void *state)
{
	(void) itemPtr;
	(void) state;
	return false;
}

}							/* namespace */

// Fills the plan without touching the page. Example: in the chain 3, 5, 7, 9 the tuples 3 and 7
// are dead. Tuple 5 is to move to 3, 7 becomes a placeholder, and 3 is linked to 9. That gives one
// move and one placeholder for two deletable tuples.
void
spgVacuumLeafPlan(Page page, const bool *deletable, const OffsetNumber *predecessor, SpgVacuumPlan *plan)
{
	OffsetNumber max = PageGetMaxOffsetNumber(page);

	plan->nDead = plan->nPlaceholder = plan->nMove = plan->nChain = 0;
	for (OffsetNumber i = FirstOffsetNumber; i <= max; i++)
	{
		SpgLeafTuple head = reinterpret_cast<SpgLeafTuple>(PageGetItem(page, PageGetItemId(page, i)));

		// Start only at chain heads; the other members are reached through them.
		if (SGLT_STATE(head) != SPGIST_LIVE || predecessor[i] != 0)
			continue;

		bool		interveningDeletable = false;
		OffsetNumber prevLive = deletable[i] ? InvalidOffsetNumber : i;
		OffsetNumber j = head->chainNext;

		while (j != InvalidOffsetNumber)
		{
			SpgLeafTuple lt = reinterpret_cast<SpgLeafTuple>(PageGetItem(page, PageGetItemId(page, j)));

			if (SGLT_STATE(lt) != SPGIST_LIVE)
				unexpected_state(SGLT_STATE(lt));
			if (deletable[j])
			{
				plan->toPlaceholder[plan->nPlaceholder++] = j;
				interveningDeletable = true;
			}
			else if (prevLive == InvalidOffsetNumber)
			{
				/* The first survivor takes the head's place. */
				plan->moveSrc[plan->nMove] = j;
				plan->moveDest[plan->nMove] = i;
				plan->nMove++;
				prevLive = i;
				// The moved tuple brings its own chainNext along, so the link needs no repair
				// unless another dead tuple follows.
				interveningDeletable = false;
			}
			else
			{
				if (interveningDeletable)
				{
					plan->chainSrc[plan->nChain] = prevLive;
					plan->chainDest[plan->nChain] = j;
					plan->nChain++;
				}
				prevLive = j;
				interveningDeletable = false;
			}
			j = lt->chainNext;
		}

		// Without a survivor the head stays as a dead tuple, because the parent's downlink still
		// names its offset. Otherwise, dead tuples at the end mean the last survivor must end the
		// chain.
		if (prevLive == InvalidOffsetNumber)
			plan->toDead[plan->nDead++] = i;
		else if (interveningDeletable)
		{
			plan->chainSrc[plan->nChain] = prevLive;
			plan->chainDest[plan->nChain] = InvalidOffsetNumber;
			plan->nChain++;
		}
	}
}

// Shared by vacuum and replay, so both produce the same page. The order is binding: swapping line
// pointers puts the survivor at the head's offset and the dead head at moveSrc, which only then
// may become a placeholder. Links come last because chainSrc can name a head position that holds
// its survivor only after the swap.
void
spgVacuumLeafApply(SpGistState *state, Page page, const SpgVacuumPlan *plan)
{
	spgPageIndexMultiDelete(state, page, plan->toDead, plan->nDead, SPGIST_DEAD, SPGIST_DEAD, InvalidBlockNumber,
							InvalidOffsetNumber);
	spgPageIndexMultiDelete(state, page, plan->toPlaceholder, plan->nPlaceholder, SPGIST_PLACEHOLDER,
							SPGIST_PLACEHOLDER, InvalidBlockNumber, InvalidOffsetNumber);
	for (int i = 0; i < plan->nMove; i++)
	{
		ItemIdData *idSrc = PageGetItemId(page, plan->moveSrc[i]);
		ItemIdData *idDest = PageGetItemId(page, plan->moveDest[i]);
		ItemIdData	tmp = *idSrc;

		*idSrc = *idDest;
		*idDest = tmp;
	}
	spgPageIndexMultiDelete(state, page, plan->moveSrc, plan->nMove, SPGIST_PLACEHOLDER, SPGIST_PLACEHOLDER,
							InvalidBlockNumber, InvalidOffsetNumber);
	for (int i = 0; i < plan->nChain; i++)
	{
		SpgLeafTuple lt = reinterpret_cast<SpgLeafTuple>(PageGetItem(page, PageGetItemId(page, plan->chainSrc[i])));

		lt->chainNext = plan->chainDest[i];
	}
}

Datum
spgbulkdelete(VQ_FUNCTION_ARGS)
{
	IndexVacuumRequest *info = reinterpret_cast<IndexVacuumRequest *>(VQ_GETARG_POINTER(0));
	IndexVacuumStats *stats = reinterpret_cast<IndexVacuumStats *>(VQ_GETARG_POINTER(1));
	IndexBulkDeleteCallback callback = reinterpret_cast<IndexBulkDeleteCallback>(VQ_GETARG_POINTER(2));
	void	   *callback_state = VQ_GETARG_POINTER(3);
	SpgBulkDeleteState bds;

	// Null on the first call of a VACUUM; later calls pass the earlier result back in.
	if (stats == nullptr)
		stats = static_cast<IndexVacuumStats *>(palloc0(sizeof(IndexVacuumStats)));
	bds.info = info;
	bds.stats = stats;
	bds.callback = callback;
	bds.callback_state = callback_state;
	spgvacuumscan(&bds);
	VQ_RETURN_POINTER(stats);
}

Datum
spgvacuumcleanup(VQ_FUNCTION_ARGS)
{
	IndexVacuumRequest *info = reinterpret_cast<IndexVacuumRequest *>(VQ_GETARG_POINTER(0));
	IndexVacuumStats *stats = reinterpret_cast<IndexVacuumStats *>(VQ_GETARG_POINTER(1));
	Relation	index = info->index;

	// Leaves stats as they came, possibly null.
	if (info->analyzeOnly)
		VQ_RETURN_POINTER(stats);

	// No bulk delete has run, so make a pass here for the statistics and free pages.
	if (stats == nullptr)
	{
		SpgBulkDeleteState bds;

		stats = static_cast<IndexVacuumStats *>(palloc0(sizeof(IndexVacuumStats)));
		bds.info = info;
		bds.stats = stats;
		bds.callback = dummy_callback;
		bds.callback_state = nullptr;
		spgvacuumscan(&bds);
	}

	// Comes after the scan, so that the pages recorded there become visible in the upper levels of
	// the free space map.
	IndexFreeSpaceMapVacuum(index);

	// An entry moved by a concurrent insert can be counted at both places. An exact heap count is
	// therefore an upper limit: 1005 entries for 1000 rows are reported as 1000.
	if (!info->estimatedCount && stats->tupleCount > info->heapRowCount)
		stats->tupleCount = info->heapRowCount;
	VQ_RETURN_POINTER(stats);
}
