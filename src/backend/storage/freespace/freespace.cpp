/*
 * freespace.cpp
 *	  The free-space map of a relation: fork 1, a three-level tree of map
 *	  pages whose bottom leaves hold one category per block of the main
 *	  fork and whose upper leaves hold the largest category of a child page.
 *
 * The map is a hint.  It writes no WAL; its pages are dirtied as hints.
 * Recording touches only the bottom page; the upper levels catch up in
 * FreeSpaceMapVacuum and when a search from the root meets a value that
 * a child page no longer backs, which it corrects and starts over.
 */
#include "vortaq.h"

#include <algorithm>

#include "access/xlogutils.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/freespace.h"
#include "storage/fsm_internals.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/smgr.h"
#include "utils/elog.h"

/* The bottom page and slot of a heap block. */
FsmPageAddress
fsm_get_location(BlockNumber heapblk, int *slot)
{
	*slot = static_cast<int>(heapblk % kFsmSlotsPerPage);
	return FsmPageAddress{kFsmBottomLevel, heapblk / kFsmSlotsPerPage};
}

/*
 * The block of a map page in the fork.  Pages are stored depth-first, each
 * parent before its subtree: a page is preceded by every page of the three
 * levels that covers a bottom page before the first one below it.
 */
BlockNumber
fsm_physical_block_of(FsmPageAddress addr)
{
	uint64		first = addr.logpageno;

	for (int l = 0; l < addr.level; l++)
		first *= kFsmSlotsPerPage;
	return static_cast<BlockNumber>(first + first / kFsmSlotsPerPage +
									first / (static_cast<uint64>(kFsmSlotsPerPage) * kFsmSlotsPerPage) +
									2 - static_cast<uint64>(addr.level));
}

namespace
{

/* The largest request: the largest heap tuple, which has category 255. */
constexpr Size kFsmMaxRequest = 8160;
/* Bytes per category step. */
constexpr Size kFsmCatStep = 32;
constexpr uint8 kFsmMaxCategory = 255;
/* A search that meets this many stale upper values in a row gives up. */
constexpr int kFsmMaxStaleRestarts = 10002;

constexpr FsmPageAddress kFsmRootAddress = {kFsmRootLevel, 0};

uint8
fsm_space_avail_to_cat(Size avail)
{
	if (avail >= kFsmMaxRequest)
		return kFsmMaxCategory;
	return static_cast<uint8>(std::min<Size>(avail / kFsmCatStep, kFsmMaxCategory - 1));
}

Size
fsm_space_cat_to_avail(uint8 cat)
{
	if (cat == kFsmMaxCategory)
		return kFsmMaxRequest;
	return cat * kFsmCatStep;
}

/* The category a request of needed bytes searches for: 0 bytes still asks for 1. */
uint8
fsm_space_needed_to_cat(Size needed)
{
	if (needed > kFsmMaxRequest)
		elog(ERROR, "invalid FSM request size %lu", static_cast<unsigned long>(needed));
	if (needed == 0)
		return 1;
	return static_cast<uint8>(std::min<Size>((needed + kFsmCatStep - 1) / kFsmCatStep, kFsmMaxCategory));
}

BlockNumber
fsm_get_heap_blk(FsmPageAddress addr, int slot)
{
	Assert(addr.level == kFsmBottomLevel);
	return addr.logpageno * kFsmSlotsPerPage + static_cast<BlockNumber>(slot);
}

FsmPageAddress
fsm_get_parent(FsmPageAddress child, int *slot)
{
	Assert(child.level < kFsmRootLevel);
	*slot = static_cast<int>(child.logpageno % kFsmSlotsPerPage);
	return FsmPageAddress{child.level + 1, child.logpageno / kFsmSlotsPerPage};
}

FsmPageAddress
fsm_get_child(FsmPageAddress parent, int slot)
{
	Assert(parent.level > kFsmBottomLevel);
	return FsmPageAddress{parent.level - 1, parent.logpageno * kFsmSlotsPerPage + static_cast<BlockNumber>(slot)};
}

/* Appends initialised empty pages to the map fork until it has nblocks blocks. */
void
fsm_extend_fork(Relation rel, BlockNumber nblocks)
{
	alignas(8) char page[BLCKSZ];

	PageInit(page, BLCKSZ, 0);

	LockRelationForExtension(rel, ExclusiveLock);
	RelationOpenSmgr(rel);

	SMgrRelation smgr = rel->storage;

	if ((smgr->smgr_fsm_nblocks == 0 || smgr->smgr_fsm_nblocks == InvalidBlockNumber) &&
		!smgrexists(smgr, FSM_FORKNUM))
		smgrcreate(smgr, FSM_FORKNUM, false);

	BlockNumber nblocks_now = smgrnblocks(smgr, FSM_FORKNUM);

	while (nblocks_now < nblocks)
	{
		PageSetChecksumInplace(page, nblocks_now);
		smgrextend(smgr, FSM_FORKNUM, nblocks_now, page, false);
		nblocks_now++;
	}
	smgr->smgr_fsm_nblocks = nblocks_now;

	UnlockRelationForExtension(rel, ExclusiveLock);
}

/*
 * A pinned buffer of the map page; InvalidBuffer when the page does not
 * exist and extend is false.  A damaged page reads as zeros and a new page
 * is initialised at once, without the content lock (two processes doing it
 * together write the same bytes).
 */
Buffer
fsm_read_page(Relation rel, FsmPageAddress addr, bool extend)
{
	BlockNumber blkno = fsm_physical_block_of(addr);

	RelationOpenSmgr(rel);

	SMgrRelation smgr = rel->storage;

	if (smgr->smgr_fsm_nblocks == InvalidBlockNumber || blkno >= smgr->smgr_fsm_nblocks)
		smgr->smgr_fsm_nblocks = smgrexists(smgr, FSM_FORKNUM) ? smgrnblocks(smgr, FSM_FORKNUM) : 0;

	if (blkno >= rel->storage->smgr_fsm_nblocks)
	{
		if (!extend)
			return InvalidBuffer;
		fsm_extend_fork(rel, blkno + 1);
	}

	Buffer		buf = ReadBufferExtended(rel, FSM_FORKNUM, blkno, RBM_ZERO_ON_ERROR, nullptr);

	if (PageIsNew(BufferGetPage(buf)))
		PageInit(BufferGetPage(buf), BLCKSZ, 0);
	return buf;
}

/*
 * Sets a slot of a map page (created when needed) and, when minValue is not
 * 0, searches the same page while it is still locked: a slot or -1.
 */
int
fsm_set_then_search(Relation rel, FsmPageAddress addr, int slot, uint8 newValue, uint8 minValue)
{
	Buffer		buf = fsm_read_page(rel, addr, true);
	int			newslot = -1;

	LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
	if (fsm_set_avail(BufferGetPage(buf), slot, newValue))
		MarkBufferDirtyHint(buf, false);
	if (minValue != 0)
		newslot = fsm_search_avail(buf, minValue, addr.level == kFsmBottomLevel, true);
	UnlockReleaseBuffer(buf);
	return newslot;
}

/*
 * Searches from the root for a heap block of at least minCategory.  A page
 * that does not back its parent's value (missing, or with less room) makes
 * the parent's slot take the page's real value, and the search starts over.
 */
BlockNumber
fsm_descend_search(Relation rel, uint8 minCategory)
{
	FsmPageAddress addr = kFsmRootAddress;
	int			restarts = 0;

	for (;;)
	{
		Buffer		buf = fsm_read_page(rel, addr, false);
		int			slot = -1;
		uint8		max_avail = 0;

		if (BufferIsValid(buf))
		{
			LockBuffer(buf, BUFFER_LOCK_SHARE);
			slot = fsm_search_avail(buf, minCategory, addr.level == kFsmBottomLevel, false);
			if (slot == -1)
				max_avail = fsm_get_max_avail(BufferGetPage(buf));
			UnlockReleaseBuffer(buf);
		}

		if (slot != -1)
		{
			if (addr.level == kFsmBottomLevel)
				return fsm_get_heap_blk(addr, slot);
			addr = fsm_get_child(addr, slot);
		}
		else if (addr.level == kFsmRootLevel)
			return InvalidBlockNumber;
		else
		{
			int			parentslot;
			FsmPageAddress parent = fsm_get_parent(addr, &parentslot);

			fsm_set_then_search(rel, parent, parentslot, max_avail, 0);
			if (++restarts >= kFsmMaxStaleRestarts)
				return InvalidBlockNumber;
			addr = kFsmRootAddress;
		}
	}
}

/*
 * Brings the upper levels below addr up to date from the bottom level and
 * returns the page's largest category; *eof is set when the page is missing.
 */
uint8
fsm_vacuum_subtree(Relation rel, FsmPageAddress addr, bool *eof)
{
	Buffer		buf = fsm_read_page(rel, addr, false);

	if (!BufferIsValid(buf))
	{
		*eof = true;
		return 0;
	}
	*eof = false;

	Page		page = BufferGetPage(buf);

	if (addr.level > kFsmBottomLevel)
	{
		bool		eof_child = false;

		for (int slot = 0; slot < kFsmSlotsPerPage; slot++)
		{
			uint8		child_avail = 0;

			InterruptCheck();
			if (!eof_child)
				child_avail = fsm_vacuum_subtree(rel, fsm_get_child(addr, slot), &eof_child);

			if (fsm_get_avail(page, slot) != child_avail)
			{
				LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
				fsm_set_avail(page, slot, child_avail);
				MarkBufferDirtyHint(buf, false);
				LockBuffer(buf, BUFFER_LOCK_UNLOCK);
			}
		}
	}

	uint8		max_avail = fsm_get_max_avail(page);

	/* The next search of this page starts at its beginning (a hint, written without the lock). */
	FsmPageContents(page)->fp_next_slot = 0;
	ReleaseBuffer(buf);
	return max_avail;
}

}							/* namespace */

BlockNumber
GetPageWithFreeSpace(Relation rel, Size spaceNeeded)
{
	return fsm_descend_search(rel, fsm_space_needed_to_cat(spaceNeeded));
}

BlockNumber
RecordAndGetPageWithFreeSpace(Relation rel, BlockNumber oldPage, Size oldSpaceAvail, Size spaceNeeded)
{
	uint8		search_cat = fsm_space_needed_to_cat(spaceNeeded);
	int			oldslot;
	FsmPageAddress addr = fsm_get_location(oldPage, &oldslot);
	int			slot = fsm_set_then_search(rel, addr, oldslot, fsm_space_avail_to_cat(oldSpaceAvail),
										   search_cat);

	if (slot != -1)
		return fsm_get_heap_blk(addr, slot);
	return fsm_descend_search(rel, search_cat);
}

void
RecordPageWithFreeSpace(Relation rel, BlockNumber heapBlk, Size spaceAvail)
{
	int			slot;
	FsmPageAddress addr = fsm_get_location(heapBlk, &slot);

	fsm_set_then_search(rel, addr, slot, fsm_space_avail_to_cat(spaceAvail), 0);
}

void
XLogRecordPageWithFreeSpace(RelFileNode rnode, BlockNumber heapBlk, Size spaceAvail)
{
	int			slot;
	FsmPageAddress addr = fsm_get_location(heapBlk, &slot);
	Buffer		buf = XLogReadBufferExtended(rnode, FSM_FORKNUM, fsm_physical_block_of(addr),
											 RBM_ZERO_ON_ERROR);

	LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);

	Page		page = BufferGetPage(buf);

	if (PageIsNew(page))
		PageInit(page, BLCKSZ, 0);
	if (fsm_set_avail(page, slot, fsm_space_avail_to_cat(spaceAvail)))
		MarkBufferDirtyHint(buf, false);
	UnlockReleaseBuffer(buf);
}

Size
GetRecordedFreeSpace(Relation rel, BlockNumber heapBlk)
{
	int			slot;
	FsmPageAddress addr = fsm_get_location(heapBlk, &slot);
	Buffer		buf = fsm_read_page(rel, addr, false);

	if (!BufferIsValid(buf))
		return 0;

	uint8		cat = fsm_get_avail(BufferGetPage(buf), slot);

	ReleaseBuffer(buf);
	return fsm_space_cat_to_avail(cat);
}

void
FreeSpaceMapTruncateRel(Relation rel, BlockNumber nblocks)
{
	RelationOpenSmgr(rel);
	if (!smgrexists(rel->storage, FSM_FORKNUM))
		return;

	int			first_removed_slot;
	FsmPageAddress first_removed = fsm_get_location(nblocks, &first_removed_slot);
	BlockNumber new_nfsmblocks;

	if (first_removed_slot > 0)
	{
		/* The page keeps its leading slots: clear the rest and keep the page. */
		Buffer		buf = fsm_read_page(rel, first_removed, false);

		if (!BufferIsValid(buf))
			return;
		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		if (fsm_truncate_avail(BufferGetPage(buf), first_removed_slot))
			MarkBufferDirtyHint(buf, false);
		UnlockReleaseBuffer(buf);
		new_nfsmblocks = fsm_physical_block_of(first_removed) + 1;
	}
	else
	{
		new_nfsmblocks = fsm_physical_block_of(first_removed);
		if (smgrnblocks(rel->storage, FSM_FORKNUM) <= new_nfsmblocks)
			return;
	}

	smgrtruncate(rel->storage, FSM_FORKNUM, new_nfsmblocks);
	RelationOpenSmgr(rel);
	rel->storage->smgr_fsm_nblocks = new_nfsmblocks;
}

void
FreeSpaceMapVacuum(Relation rel)
{
	bool		dummy;

	(void) fsm_vacuum_subtree(rel, kFsmRootAddress, &dummy);
}

void
RecordFreeIndexPage(Relation rel, BlockNumber freeBlock)
{
	RecordPageWithFreeSpace(rel, freeBlock, BLCKSZ - 1);
}

void
RecordUsedIndexPage(Relation rel, BlockNumber usedBlock)
{
	RecordPageWithFreeSpace(rel, usedBlock, 0);
}

BlockNumber
GetFreeIndexPage(Relation rel)
{
	BlockNumber blkno = GetPageWithFreeSpace(rel, BLCKSZ / 2);

	if (blkno != InvalidBlockNumber)
		RecordUsedIndexPage(rel, blkno);
	return blkno;
}

void
IndexFreeSpaceMapVacuum(Relation rel)
{
	FreeSpaceMapVacuum(rel);
}
