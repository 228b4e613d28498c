/*
 * gistvacuum.cpp
 *	  GiST vacuum: removal of the entries of dead rows from the leaves in a
 *	  depth-first walk that follows the right links of pages split during
 *	  the walk, and the clean-up that records reusable pages.  Pages are
 *	  never deleted or merged, downlinks never shrunk.
 */
#include "vortaq.h"

#include "access/genam.h"
#include "access/gist_private.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "storage/freespace.h"
#include "storage/lmgr.h"

namespace
{

struct GistWalkItem
{
	WalPosition parentlsn;
	BlockNumber blkno;
	GistWalkItem *next;
};

/* Inserts a walk item right after after. */
void
push_after(GistWalkItem *after, BlockNumber blkno, WalPosition parentlsn)
{
	GistWalkItem *ptr = static_cast<GistWalkItem *>(palloc(sizeof(GistWalkItem)));

	ptr->blkno = blkno;
	ptr->parentlsn = parentlsn;
	ptr->next = after->next;
	after->next = ptr;
}

/* A page split after its parent was read: its right sibling is visited too. */
void
split_check(GistWalkItem *item, Page page)
{
	if (item->parentlsn != 0 && (GistFollowRight(page) || item->parentlsn < GistPageGetNSN(page)) &&
		GistPageGetOpaque(page)->rightlink != InvalidBlockNumber)
		push_after(item, GistPageGetOpaque(page)->rightlink, item->parentlsn);
}

BlockNumber
block_count(Relation rel)
{
	bool		needLock = !gist_index_is_local(rel);

	if (needLock)
		LockRelationForExtension(rel, ExclusiveLock);
	BlockNumber npages = RelationGetNumberOfBlocks(rel);

	if (needLock)
		UnlockRelationForExtension(rel, ExclusiveLock);
	return npages;
}

}							/* namespace */

Datum
gistbulkdelete(VQ_FUNCTION_ARGS)
{
	IndexVacuumRequest *info = reinterpret_cast<IndexVacuumRequest *>(VQ_GETARG_POINTER(0));
	IndexVacuumStats *stats = reinterpret_cast<IndexVacuumStats *>(VQ_GETARG_POINTER(1));
	IndexBulkDeleteCallback callback = reinterpret_cast<IndexBulkDeleteCallback>(VQ_GETARG_POINTER(2));
	void	   *callback_state = VQ_GETARG_POINTER(3);
	Relation	rel = info->index;

	if (stats == nullptr)
		stats = static_cast<IndexVacuumStats *>(palloc0(sizeof(IndexVacuumStats)));
	stats->estimatedCount = false;
	stats->tupleCount = 0;

	GistWalkItem *stack = static_cast<GistWalkItem *>(palloc0(sizeof(GistWalkItem)));

	stack->blkno = GIST_ROOT_BLKNO;

	while (stack != nullptr)
	{
		Buffer		buffer = ReadBufferExtended(rel, MAIN_FORKNUM, stack->blkno, RBM_NORMAL, info->strategy);

		LockBuffer(buffer, BUFFER_LOCK_SHARE);
		gistcheckpage(rel, buffer);

		Page		page = BufferGetPage(buffer);

		if (GistPageIsLeaf(page))
		{
			LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
			LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
			page = BufferGetPage(buffer);
			if (stack->blkno == GIST_ROOT_BLKNO && !GistPageIsLeaf(page))
			{
				/* The root was split meanwhile: walk it again as an inner page. */
				UnlockReleaseBuffer(buffer);
				continue;
			}

			split_check(stack, page);

			OffsetNumber todelete[BLCKSZ / sizeof(ItemIdData)];
			int			ntodelete = 0;
			OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

			for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
			{
				IndexTuple	idxtuple = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, i)));

				if (callback(&idxtuple->t_tid, callback_state))
				{
					/* Each deletion closes the gap: later offsets move down by one. */
					todelete[ntodelete] = static_cast<OffsetNumber>(i - ntodelete);
					ntodelete++;
					stats->tuplesRemoved += 1;
				}
				else
					stats->tupleCount += 1;
			}

			if (ntodelete > 0)
			{
				START_CRIT_SECTION();
				MarkBufferDirty(buffer);
				for (int i = 0; i < ntodelete; i++)
					PageIndexTupleDelete(page, todelete[i]);
				GistMarkTuplesDeleted(page);

				WalPosition recptr;

				if (RelationNeedsWAL(rel))
					recptr = gistXLogUpdate(rel->fileLocator, buffer, todelete, ntodelete, nullptr, 0,
											InvalidBuffer);
				else
					recptr = gistGetFakeLSN(rel);
				PageSetLSN(page, recptr);
				END_CRIT_SECTION();
			}
		}
		else
		{
			split_check(stack, page);

			OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

			for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
			{
				IndexTuple	idxtuple = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, i)));

				push_after(stack, ItemPointerGetBlockNumber(&idxtuple->t_tid), PageGetLSN(page));
				if (GistTupleIsInvalid(idxtuple))
					ereport(LOG,
							(errmsg("index \"%s\" contains an inner tuple marked as invalid",
									RelationGetRelationName(rel)),
							 errdetail("This is caused by an incomplete page split at crash recovery before "
									   "upgrading to Vortaq 9.1."),
							 errhint("Please REINDEX it.")));
			}
		}

		UnlockReleaseBuffer(buffer);

		GistWalkItem *ptr = stack->next;

		pfree(stack);
		stack = ptr;
		vacuum_delay_point();
	}
	VQ_RETURN_POINTER(stats);
}

Datum
gistvacuumcleanup(VQ_FUNCTION_ARGS)
{
	IndexVacuumRequest *info = reinterpret_cast<IndexVacuumRequest *>(VQ_GETARG_POINTER(0));
	IndexVacuumStats *stats = reinterpret_cast<IndexVacuumStats *>(VQ_GETARG_POINTER(1));
	Relation	rel = info->index;

	if (info->analyzeOnly)
		VQ_RETURN_POINTER(stats);

	if (stats == nullptr)
	{
		stats = static_cast<IndexVacuumStats *>(palloc0(sizeof(IndexVacuumStats)));
		stats->tupleCount = info->heapRowCount;
		stats->estimatedCount = info->estimatedCount;
	}

	BlockNumber npages = block_count(rel);
	BlockNumber totFreePages = 0;

	for (BlockNumber blkno = GIST_ROOT_BLKNO + 1; blkno < npages; blkno++)
	{
		vacuum_delay_point();

		Buffer		buffer = ReadBufferExtended(rel, MAIN_FORKNUM, blkno, RBM_NORMAL, info->strategy);

		LockBuffer(buffer, BUFFER_LOCK_SHARE);

		Page		page = BufferGetPage(buffer);

		if (PageIsNew(page) || GistPageIsDeleted(page))
		{
			totFreePages++;
			RecordFreeIndexPage(rel, blkno);
		}
		UnlockReleaseBuffer(buffer);
	}
	IndexFreeSpaceMapVacuum(rel);

	stats->pagesFree = totFreePages;
	stats->pageCount = block_count(rel);
	VQ_RETURN_POINTER(stats);
}
