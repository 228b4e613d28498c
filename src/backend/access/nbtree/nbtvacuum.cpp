/*
 * nbtvacuum.cpp
 *	  Bulk deletion and post-vacuum cleanup of a B-tree: one pass over all
 *	  pages in physical order that removes the entries of dead heap rows,
 *	  deletes emptied pages, records recyclable ones in the free-space map
 *	  and goes back to leaves whose right half a split placed behind it.
 */
#include "vortaq.h"

#include <algorithm>

#include "access/nbtree.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/freespace.h"
#include "storage/ipc.h"
#include "storage/lmgr.h"
#include "utils/memutils.h"

namespace
{

bool
only_this_process(const RelationData *rel)
{
	return rel->isLocalTemp || rel->createSubid != InvalidSubTransactionId;
}

/* One block of the pass, reached from the block the pass was at (origin). */
void
vacuum_page(BTreeVacuumPass *pass, BlockNumber block, BlockNumber origin)
{
	Relation	rel = pass->request->index;
	IndexVacuumStats *stats = pass->stats;

	for (;;)
	{
		BlockNumber revisit = 0;

		vacuum_delay_point();

		/* Not through _bt_getbuf: an all-zero page is no error here. */
		Buffer		buf = ReadBufferExtended(rel, MAIN_FORKNUM, block, RBM_NORMAL, pass->request->strategy);

		LockBuffer(buf, BTREE_READ);
		Page		page = BufferGetPage(buf);

		if (!PageIsNew(page))
			_bt_checkpage(rel, buf);

		BTreePageSpecial *special = PageIsNew(page) ? nullptr : vq_bt_special(page);

		/* A revisit only cares for a live leaf that split during this pass. */
		if (block != origin &&
			(_bt_page_recyclable(page) || vq_bt_is_ignorable(special) || !vq_bt_is_leaf(special) ||
			 special->cycleId != pass->cycleId))
		{
			_bt_relbuf(rel, buf);
			return;
		}

		bool		deletePage = false;

		if (_bt_page_recyclable(page))
		{
			RecordFreeIndexPage(rel, block);
			pass->freePages++;
			stats->pagesDeleted++;
		}
		else if (vq_bt_is_deleted(special))
			stats->pagesDeleted++;
		else if (vq_bt_is_half_dead(special))
			deletePage = true;
		else if (vq_bt_is_leaf(special))
		{
			/* No scan may stand on the page while entries go (and the log says so). */
			LockBuffer(buf, BUFFER_LOCK_UNLOCK);
			LockBufferForCleanup(buf);
			pass->lastBlockLocked = std::max(pass->lastBlockLocked, block);

			/* Both halves of a split during the pass carry its id; a right half behind us is revisited. */
			if (pass->cycleId != 0 && special->cycleId == pass->cycleId &&
				!(special->flags & BTREE_PAGE_SPLIT_END) && !vq_bt_is_rightmost(special) &&
				special->nextBlock < origin)
				revisit = special->nextBlock;

			OffsetNumber dead[BTREE_MAX_PAGE_ITEMS];
			int			deadCount = 0;
			OffsetNumber first = vq_bt_first_data_offset(special);
			OffsetNumber last = PageGetMaxOffsetNumber(page);

			if (pass->callback != nullptr)
				for (OffsetNumber off = first; off <= last; off++)
				{
					IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));

					if (pass->callback(&itup->t_tid, pass->callbackState))
						dead[deadCount++] = off;
				}

			if (deadCount > 0)
			{
				_bt_delitems_vacuum(rel, buf, dead, deadCount, pass->lastBlockVacuumed);
				pass->lastBlockVacuumed = std::max(pass->lastBlockVacuumed, block);
				stats->tuplesRemoved += deadCount;
			}
			else if (pass->cycleId != 0 && special->cycleId == pass->cycleId)
			{
				/* The split is seen; a hint, not logged. */
				special->cycleId = 0;
				MarkBufferDirtyHint(buf, true);
			}

			last = PageGetMaxOffsetNumber(page);
			if (last < first)
				deletePage = block == origin;
			else
				stats->tupleCount += last - first + 1;
		}

		if (deletePage)
		{
			MemoryContextReset(pass->pageDeleteContext);
			MemoryContext old = SwitchToMemoryContext(pass->pageDeleteContext);

			/* Only this page is counted: a parent deleted with it is counted when the pass gets there. */
			if (_bt_pagedel(rel, buf, nullptr) > 0)
				stats->pagesDeleted++;
			SwitchToMemoryContext(old);
		}
		else
			_bt_relbuf(rel, buf);

		if (revisit == 0)
			return;
		block = revisit;
	}
}

void
vacuum_scan(IndexVacuumRequest *request, IndexVacuumStats *stats, IndexBulkDeleteCallback callback,
			void *callbackState, uint16 cycleId)
{
	Relation	rel = request->index;
	BTreeVacuumPass pass{request, stats, callback, callbackState, cycleId, 0, 0, 0, nullptr};
	bool		needLock = !only_this_process(rel);
	BlockNumber blocks;

	stats->estimatedCount = false;
	stats->tupleCount = 0;
	stats->pagesDeleted = 0;
	pass.pageDeleteContext = AllocSetContextCreate(CurrentMemoryContext, "_bt_pagedel", ALLOCSET_DEFAULT_SIZES);

	/* Pages that concurrent splits add at the end during the pass are done too. */
	for (BlockNumber block = BTREE_METAPAGE + 1;;)
	{
		if (needLock)
			LockRelationForExtension(rel, ExclusiveLock);
		blocks = RelationGetNumberOfBlocks(rel);
		if (needLock)
			UnlockRelationForExtension(rel, ExclusiveLock);
		if (block >= blocks)
			break;
		for (; block < blocks; block++)
			vacuum_page(&pass, block, block);
	}

	/* A standby replaying the pass must lock every leaf up to the last one locked here. */
	if (XLogStandbyInfoActive() && pass.lastBlockVacuumed < pass.lastBlockLocked)
	{
		Buffer		buf = ReadBufferExtended(rel, MAIN_FORKNUM, pass.lastBlockLocked, RBM_NORMAL, request->strategy);

		LockBufferForCleanup(buf);
		_bt_checkpage(rel, buf);
		_bt_delitems_vacuum(rel, buf, nullptr, 0, pass.lastBlockVacuumed);
		_bt_relbuf(rel, buf);
	}

	MemoryContextDelete(pass.pageDeleteContext);
	stats->pageCount = blocks;
	stats->pagesFree = pass.freePages;
}

}							/* namespace */

Datum
btbulkdelete(VQ_FUNCTION_ARGS)
{
	IndexVacuumRequest *request = reinterpret_cast<IndexVacuumRequest *>(VQ_GETARG_POINTER(0));
	IndexVacuumStats *stats = reinterpret_cast<IndexVacuumStats *>(VQ_GETARG_POINTER(1));
	IndexBulkDeleteCallback callback = reinterpret_cast<IndexBulkDeleteCallback>(VQ_GETARG_POINTER(2));
	void	   *callbackState = VQ_GETARG_POINTER(3);
	Relation	rel = request->index;
	Datum		arg = PointerGetDatum(rel);

	if (stats == nullptr)
		stats = palloc0_object<IndexVacuumStats>();

	/*
	 * The cycle starts before the clean-up is armed: a refused start
	 * ("multiple active vacuums") must not remove the entry of the vacuum
	 * that holds the index.  From then on the entry goes whether the pass
	 * ends, fails or the process dies.
	 */
	uint16		cycleId = _bt_start_vacuum(rel);

	on_shmem_exit(_bt_end_vacuum_callback, arg);
	VQ_TRY();
	{
		vacuum_scan(request, stats, callback, callbackState, cycleId);
	}
	VQ_CATCH();
	{
		cancel_shmem_exit(_bt_end_vacuum_callback, arg);
		_bt_end_vacuum_callback(0, arg);
		vq_re_throw();
	}
	VQ_END_TRY();
	cancel_shmem_exit(_bt_end_vacuum_callback, arg);
	_bt_end_vacuum(rel);
	VQ_RETURN_POINTER(stats);
}

Datum
btvacuumcleanup(VQ_FUNCTION_ARGS)
{
	IndexVacuumRequest *request = reinterpret_cast<IndexVacuumRequest *>(VQ_GETARG_POINTER(0));
	IndexVacuumStats *stats = reinterpret_cast<IndexVacuumStats *>(VQ_GETARG_POINTER(1));

	if (request->analyzeOnly)
		VQ_RETURN_POINTER(stats);

	/* No bulk delete ran: one pass still collects free pages and deletes empty ones. */
	if (stats == nullptr)
	{
		stats = palloc0_object<IndexVacuumStats>();
		vacuum_scan(request, stats, nullptr, nullptr, 0);
	}
	IndexFreeSpaceMapVacuum(request->index);

	if (!request->estimatedCount && request->heapRowCount < stats->tupleCount)
		stats->tupleCount = request->heapRowCount;
	VQ_RETURN_POINTER(stats);
}
