/*
 * hio.cpp
 *	  Choosing the page that receives a new row version, placing the
 *	  version on it, and the state of a bulk load (a write ring and the
 *	  pinned current page).
 *
 * A page is chosen in this order: the bulk load's current page or the
 * relation's cached target block, then a page the free-space map knows,
 * then (when the map knows none) the last block, and finally a new block
 * at the end of the relation.  Two pages are always locked in ascending
 * block order, and visibility-map pages are pinned before a heap page's
 * content lock is taken so that no read happens under it.
 */
#include "vortaq.h"

#include "access/heapam.h"
#include "access/visibilitymap.h"
#include "access/xact.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/freespace.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "utils/palloc.h"
#include "utils/rel.h"

void
RelationPutHeapTuple(Relation relation, Buffer buffer, HeapTuple tuple)
{
	(void) relation;
	Page		page = BufferGetPage(buffer);
	OffsetNumber offnum = PageAddItem(page, tuple->t_data, tuple->t_len, InvalidOffsetNumber, false, true);

	/* The caller is in a critical section and has made sure of the room. */
	if (offnum == InvalidOffsetNumber)
		elog(PANIC, "failed to add tuple to page");

	ItemPointerSet(&tuple->t_self, BufferGetBlockNumber(buffer), offnum);

	HeapTupleHeader stored = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, PageGetItemId(page, offnum)));

	stored->t_ctid = tuple->t_self;
}

BulkInsertState
GetBulkInsertState(void)
{
	BulkInsertState bistate = palloc_object<BulkInsertStateData>();

	bistate->strategy = GetAccessStrategy(BAS_BULKWRITE);
	bistate->current_buf = InvalidBuffer;
	return bistate;
}

void
FreeBulkInsertState(BulkInsertState bistate)
{
	if (bistate->current_buf != InvalidBuffer)
		ReleaseBuffer(bistate->current_buf);
	FreeAccessStrategy(bistate->strategy);
	pfree(bistate);
}

/*
 * Reads a block (InvalidBlockNumber: a new one) through the bulk load's
 * ring.  The state keeps a pin of its own on the block it read last, so
 * that consecutive inserts into one page find it without a lookup; the
 * caller gets a separate pin.
 */
static Buffer
read_buffer_bulk(Relation relation, BlockNumber block, BulkInsertState bistate)
{
	if (bistate == nullptr)
		return ReadBuffer(relation, block);

	if (bistate->current_buf != InvalidBuffer)
	{
		if (block != InvalidBlockNumber && BufferGetBlockNumber(bistate->current_buf) == block)
		{
			IncrBufferRefCount(bistate->current_buf);
			return bistate->current_buf;
		}
		ReleaseBuffer(bistate->current_buf);
		bistate->current_buf = InvalidBuffer;
	}

	Buffer		buffer = ReadBufferExtended(relation, MAIN_FORKNUM, block, RBM_NORMAL, bistate->strategy);

	IncrBufferRefCount(buffer);
	bistate->current_buf = buffer;
	return buffer;
}

static bool
page_is_all_visible(Buffer buffer)
{
	return PageHeaderOf(BufferGetPage(buffer))->pd_flags & PD_ALL_VISIBLE;
}

/*
 * With buffer1 (the lower block) and buffer2 (a higher one, or
 * InvalidBuffer) exclusively locked: makes sure each all-visible page has
 * its visibility-map page pinned.  A missing pin means letting go of the
 * locks, pinning, and locking again in the same order; a page may have
 * become all-visible meanwhile, so that repeats while two pages are
 * involved and only one of them was pinned in the last pass.
 */
static void
pin_visibility_map_pages(Relation relation, Buffer buffer1, Buffer buffer2, Buffer *vmbuffer1, Buffer *vmbuffer2)
{
	BlockNumber block1 = BufferGetBlockNumber(buffer1);
	BlockNumber block2 = buffer2 != InvalidBuffer ? BufferGetBlockNumber(buffer2) : InvalidBlockNumber;

	for (;;)
	{
		bool		need1 = page_is_all_visible(buffer1) && !visibilitymap_pin_ok(block1, *vmbuffer1);
		bool		need2 = buffer2 != InvalidBuffer && page_is_all_visible(buffer2) &&
			!visibilitymap_pin_ok(block2, *vmbuffer2);

		if (!need1 && !need2)
			return;

		LockBuffer(buffer1, BUFFER_LOCK_UNLOCK);
		if (buffer2 != InvalidBuffer)
			LockBuffer(buffer2, BUFFER_LOCK_UNLOCK);
		if (need1)
			visibilitymap_pin(relation, block1, vmbuffer1);
		if (need2)
			visibilitymap_pin(relation, block2, vmbuffer2);
		LockBuffer(buffer1, BUFFER_LOCK_EXCLUSIVE);
		if (buffer2 != InvalidBuffer)
			LockBuffer(buffer2, BUFFER_LOCK_EXCLUSIVE);

		if (buffer2 == InvalidBuffer || (need1 && need2))
			return;
	}
}

/* Extensions of a relation no other process can see need no extension lock. */
static bool
relation_is_local(const RelationData *relation)
{
	return relation->isLocalTemp || relation->createSubid != InvalidSubTransactionId;
}

Buffer
RelationGetBufferForTuple(Relation relation, Size len, Buffer otherBuffer, int options, BulkInsertState bistate,
						  Buffer *vmbuffer, Buffer *vmbuffer_other)
{
	len = MAXALIGN(len);
	if (len > MaxHeapTupleSize)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("row is too big: size %lu, maximum size %lu", static_cast<unsigned long>(len),
						static_cast<unsigned long>(MaxHeapTupleSize))));

	Size		saveFreeSpace = RelationGetTargetPageFreeSpace(relation, 100);
	Size		needed = len + saveFreeSpace;
	bool		use_fsm = !(options & HEAP_INSERT_SKIP_FSM);
	BlockNumber otherBlock = otherBuffer != InvalidBuffer ? BufferGetBlockNumber(otherBuffer) : InvalidBlockNumber;
	BlockNumber targetBlock = InvalidBlockNumber;

	/* Bulk loads never use the other buffer (that is the update's old page). */
	Assert(otherBuffer == InvalidBuffer || bistate == nullptr);

	if (needed > MaxHeapTupleSize)
		use_fsm = false;		/* no existing page can be asked for that much */
	else
	{
		if (bistate != nullptr && bistate->current_buf != InvalidBuffer)
			targetBlock = BufferGetBlockNumber(bistate->current_buf);
		else
			targetBlock = RelationGetTargetBlock(relation);

		if (targetBlock == InvalidBlockNumber && use_fsm)
		{
			targetBlock = GetPageWithFreeSpace(relation, needed);
			if (targetBlock == InvalidBlockNumber)
			{
				BlockNumber nblocks = RelationGetNumberOfBlocksInFork(relation, MAIN_FORKNUM);

				if (nblocks > 0)
					targetBlock = nblocks - 1;
			}
		}
	}

	while (targetBlock != InvalidBlockNumber)
	{
		Buffer		buffer;

		if (otherBuffer == InvalidBuffer)
		{
			buffer = read_buffer_bulk(relation, targetBlock, bistate);
			if (page_is_all_visible(buffer))
				visibilitymap_pin(relation, targetBlock, vmbuffer);
			LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
		}
		else if (otherBlock == targetBlock)
		{
			buffer = otherBuffer;
			if (page_is_all_visible(buffer))
				visibilitymap_pin(relation, targetBlock, vmbuffer);
			LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
		}
		else if (otherBlock < targetBlock)
		{
			buffer = ReadBuffer(relation, targetBlock);
			if (page_is_all_visible(buffer))
				visibilitymap_pin(relation, targetBlock, vmbuffer);
			LockBuffer(otherBuffer, BUFFER_LOCK_EXCLUSIVE);
			LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
		}
		else
		{
			buffer = ReadBuffer(relation, targetBlock);
			if (page_is_all_visible(buffer))
				visibilitymap_pin(relation, targetBlock, vmbuffer);
			LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
			LockBuffer(otherBuffer, BUFFER_LOCK_EXCLUSIVE);
		}

		if (otherBuffer == InvalidBuffer || buffer == otherBuffer)
			pin_visibility_map_pages(relation, buffer, InvalidBuffer, vmbuffer, nullptr);
		else if (targetBlock < otherBlock)
			pin_visibility_map_pages(relation, buffer, otherBuffer, vmbuffer, vmbuffer_other);
		else
			pin_visibility_map_pages(relation, otherBuffer, buffer, vmbuffer_other, vmbuffer);

		Size		pageFreeSpace = PageGetHeapFreeSpace(BufferGetPage(buffer));

		if (needed <= pageFreeSpace)
		{
			RelationSetTargetBlock(relation, targetBlock);
			return buffer;
		}

		LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
		if (otherBuffer == InvalidBuffer)
			ReleaseBuffer(buffer);
		else if (otherBlock != targetBlock)
		{
			LockBuffer(otherBuffer, BUFFER_LOCK_UNLOCK);
			ReleaseBuffer(buffer);
		}

		if (!use_fsm)
			break;
		/* Records what the page really has; the map then cannot offer it again. */
		targetBlock = RecordAndGetPageWithFreeSpace(relation, targetBlock, pageFreeSpace, needed);
	}

	/*
	 * No existing page will do: add one.  The extension lock is held until
	 * the new page's content lock is, so that no other process can put a
	 * version on it first.
	 */
	bool		needLock = !relation_is_local(relation);

	if (needLock)
		LockRelationForExtension(relation, ExclusiveLock);

	Buffer		buffer = read_buffer_bulk(relation, InvalidBlockNumber, bistate);

	/* The other buffer's block is necessarily lower than the new one. */
	if (otherBuffer != InvalidBuffer)
		LockBuffer(otherBuffer, BUFFER_LOCK_EXCLUSIVE);
	LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);

	if (needLock)
		UnlockRelationForExtension(relation, ExclusiveLock);

	Page		page = BufferGetPage(buffer);

	if (!PageIsNew(page))
		ereport(ERROR,
				(errmsg("page %u of relation \"%s\" should be empty but is not", BufferGetBlockNumber(buffer),
						RelationGetRelationName(relation))));

	PageInit(page, BLCKSZ, 0);
	if (len > PageGetHeapFreeSpace(page))
		elog(PANIC, "tuple is too big: size %lu", static_cast<unsigned long>(len));

	/* The new page is not entered in the free-space map: it is this process's target. */
	RelationSetTargetBlock(relation, BufferGetBlockNumber(buffer));
	return buffer;
}
