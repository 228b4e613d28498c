/*
 * ginget.cpp
 *	  GIN scan execution: each query entry becomes a sorted stream of row
 *	  locators (inline list, posting-tree leaves or a bitmap of matches),
 *	  each query key combines its entries through consistent, and the
 *	  bitmap scan intersects the keys after reading the pending list.
 */
#include "vortaq.h"

#include <cstring>

#include "access/gin_private.h"
#include "miscadmin.h"
#include "port/vq_random.h"
#include "utils/datum.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/rel.h"

namespace
{

/* Adds every locator of a posting tree to the entry's bitmap. */
void
scanPostingTree(Relation index, GinQueryEntry scanEntry, BlockNumber rootPostingTree)
{
	GinPostingTreeHandle *gdi = ginPrepareScanPostingTree(index, rootPostingTree, true);
	Buffer		buffer = ginScanBeginPostingTree(gdi);

	// The extra pin keeps the buffer after freeGinBtreeStack has given up the stack's own pin.
	IncrBufferRefCount(buffer);
	freeGinBtreeStack(gdi->stack);
	pfree(gdi);

	for (;;)
	{
		Page		page = BufferGetPage(buffer);

		// Deleted and empty leaves add nothing, but their right link is still followed.
		if (!GinPageIsDeleted(page) && GinPageGetOpaque(page)->maxoff >= FirstOffsetNumber)
		{
			tbm_add_tuples(scanEntry->matchBitmap, reinterpret_cast<ItemPointer>(GinDataPageGetData(page)),
						   GinPageGetOpaque(page)->maxoff, false);
			scanEntry->predictNumberResult += GinPageGetOpaque(page)->maxoff;
		}
		if (GinPageRightMost(page))
			break;
		buffer = ginStepRight(buffer, index, BUFFER_LOCK_SHARE);
	}
	UnlockReleaseBuffer(buffer);
}

// Walks the entry leaves to the right from the stack's position and adds the rows of each matching
// key to a bitmap, since a partial or whole-column search can hit many keys. Returns false when
// the caller must start again from the root. On either return the stack's buffer is share-locked.
bool
collectMatchBitmap(GinBtree btree, GinBtreeStack *stack, GinQueryEntry scanEntry)
{
	OffsetNumber attnum = scanEntry->attnum;
	const AttributeRecord *attr = btree->ginstate->origTupdesc->attrs[attnum - 1];

	scanEntry->matchBitmap = tbm_create(work_mem * 1024L);

	// A null query key has no partial matches. The bitmap stays empty, and the caller leaves the
	// stream finished.
	if (scanEntry->isPartialMatch && scanEntry->queryCategory != GIN_CAT_NORM_KEY)
		return true;

	for (;;)
	{
		Page		page = BufferGetPage(stack->buffer);

		if (stack->off > PageGetMaxOffsetNumber(page))
		{
			if (GinPageRightMost(page))
				return true;
			stack->buffer = ginStepRight(stack->buffer, btree->index, BUFFER_LOCK_SHARE);
			stack->blkno = BufferGetBlockNumber(stack->buffer);
			stack->off = FirstOffsetNumber;
			continue;
		}

		IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, stack->off)));

		// Tuples are sorted by column first, so another column ends the search.
		if (gintuple_get_attrnum(btree->ginstate, itup) != attnum)
			return true;

		GinNullCategory icategory;
		Datum		idatum = gintuple_get_key(btree->ginstate, itup, &icategory);

		if (scanEntry->isPartialMatch)
		{
			if (icategory != GIN_CAT_NORM_KEY)
				return true;
			int32		cmp = DatumGetInt32(FunctionCall4Coll(
				&btree->ginstate->comparePartialFn[attnum - 1], btree->ginstate->supportCollation[attnum - 1],
				scanEntry->queryKey, idatum, Int16GetDatum(static_cast<int16>(scanEntry->strategy)),
				PointerGetDatum(scanEntry->extra_data)));

			// A positive result lies beyond the matching range and ends the walk. A negative one
			// is only skipped, as a later key can still match.
			if (cmp > 0)
				return true;
			if (cmp < 0)
			{
				stack->off++;
				continue;
			}
		}
		else if (scanEntry->searchMode == GIN_SEARCH_MODE_ALL)
		{
			// Null-item placeholders come last in a column and are left out in this mode. Null
			// keys and empty-item placeholders sort before them and are included.
			if (icategory == GIN_CAT_NULL_ITEM)
				return true;
		}

		if (GinIsPostingTree(itup))
		{
			BlockNumber rootPostingTree = GinGetPostingTree(itup);

			// The key lies in a page that is about to be unlocked, so a copy is needed to find the
			// tuple again. Null categories carry no value to copy.
			if (icategory == GIN_CAT_NORM_KEY)
				idatum = datumCopy(idatum, attr->attbyval, attr->attlen);

			// Reading a posting tree can take long, so the entry page is only pinned meanwhile.
			LockBuffer(stack->buffer, BUFFER_LOCK_UNLOCK);
			scanPostingTree(btree->index, scanEntry, rootPostingTree);
			LockBuffer(stack->buffer, BUFFER_LOCK_SHARE);
			page = BufferGetPage(stack->buffer);
			// If this page was a root leaf, a split may have moved its tuples down and made it an
			// inner page. The place cannot be found by walking right, so the whole search
			// restarts.
			if (!GinPageIsLeaf(page))
				return false;

			/* Find the tuple again: it may have moved right. */
			for (;;)
			{
				if (stack->off > PageGetMaxOffsetNumber(page))
				{
					if (GinPageRightMost(page))
						elog(ERROR, "lost saved point in index");
					stack->buffer = ginStepRight(stack->buffer, btree->index, BUFFER_LOCK_SHARE);
					stack->blkno = BufferGetBlockNumber(stack->buffer);
					stack->off = FirstOffsetNumber;
					page = BufferGetPage(stack->buffer);
					continue;
				}
				itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, stack->off)));
				if (gintuple_get_attrnum(btree->ginstate, itup) != attnum)
					elog(ERROR, "lost saved point in index");

				GinNullCategory newCategory;
				Datum		newDatum = gintuple_get_key(btree->ginstate, itup, &newCategory);

				if (ginCompareEntries(btree->ginstate, attnum, newDatum, newCategory, idatum, icategory) == 0)
					break;
				stack->off++;
			}
			if (icategory == GIN_CAT_NORM_KEY && !attr->attbyval)
				pfree(DatumGetPointer(idatum));
		}
		else
		{
			tbm_add_tuples(scanEntry->matchBitmap, GinGetPosting(itup), static_cast<int>(GinGetNPosting(itup)),
						   false);
			scanEntry->predictNumberResult += GinGetNPosting(itup);
		}
		stack->off++;
	}
}

// Opens the stream of one query entry in one of three forms: a bitmap with an iterator, a private
// copy of an inline posting list, or a copy of a posting-tree leaf with its buffer pinned.
// entryGetItem tells them apart by matchBitmap and then by buffer.
void
startScanEntry(GinState *ginstate, GinQueryEntry entry)
{
	GinTreeOps	btreeEntry;

restartScanEntry:
	entry->buffer = InvalidBuffer;
	ItemPointerSetMin(&entry->curItem);
	entry->offset = InvalidOffsetNumber;
	entry->list = nullptr;
	entry->nlist = 0;
	entry->matchBitmap = nullptr;
	entry->matchResult = nullptr;
	entry->reduceResult = false;
	entry->predictNumberResult = 0;

	ginPrepareEntryScan(&btreeEntry, entry->attnum, entry->queryKey, entry->queryCategory, ginstate);
	btreeEntry.searchMode = true;

	GinBtreeStack *stackEntry = ginFindLeafPage(&btreeEntry, nullptr);
	Page		page = BufferGetPage(stackEntry->buffer);
	bool		needUnlock = true;

	// A stream counts as finished until a branch below finds rows, so a key missing from the index
	// needs no special case.
	entry->isFinished = true;

	if (entry->isPartialMatch || entry->queryCategory == GIN_CAT_EMPTY_QUERY)
	{
		// The result is ignored: found or not, the stack now stands at the first item not below
		// the search key, where the walk has to begin.
		btreeEntry.findItem(&btreeEntry, stackEntry);
		if (!collectMatchBitmap(&btreeEntry, stackEntry, entry))
		{
			if (entry->matchBitmap != nullptr)
			{
				if (entry->matchIterator != nullptr)
					tbm_end_iterate(entry->matchIterator);
				entry->matchIterator = nullptr;
				tbm_free(entry->matchBitmap);
				entry->matchBitmap = nullptr;
			}
			LockBuffer(stackEntry->buffer, BUFFER_LOCK_UNLOCK);
			freeGinBtreeStack(stackEntry);
			goto restartScanEntry;
		}
		if (entry->matchBitmap != nullptr && !tbm_is_empty(entry->matchBitmap))
		{
			entry->matchIterator = tbm_begin_iterate(entry->matchBitmap);
			entry->isFinished = false;
		}
	}
	else if (btreeEntry.findItem(&btreeEntry, stackEntry))
	{
		IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, stackEntry->off)));

		if (GinIsPostingTree(itup))
		{
			BlockNumber rootPostingTree = GinGetPostingTree(itup);

			LockBuffer(stackEntry->buffer, BUFFER_LOCK_UNLOCK);
			// Keeps the common exit from unlocking the entry page a second time.
			needUnlock = false;

			GinPostingTreeHandle *gdi = ginPrepareScanPostingTree(ginstate->index, rootPostingTree, true);

			entry->buffer = ginScanBeginPostingTree(gdi);
			IncrBufferRefCount(entry->buffer);

			page = BufferGetPage(entry->buffer);
			// A rough estimate that takes the first leaf as typical: a predictNumber of 50 and 300
			// rows on that leaf give 15000.
			entry->predictNumberResult = gdi->stack->predictNumber * GinPageGetOpaque(page)->maxoff;
			// A whole block is enough for the items of any leaf, so entryGetNextItem can reuse the
			// array for later pages.
			entry->list = static_cast<ItemPointerData *>(palloc(BLCKSZ));
			entry->nlist = GinPageGetOpaque(page)->maxoff;
			memcpy(entry->list, GinDataPageGetData(page), entry->nlist * sizeof(ItemPointerData));
			// Rows are served from the copy, so the lock can go. The pin stays, because the stream
			// moves right from this buffer.
			LockBuffer(entry->buffer, BUFFER_LOCK_UNLOCK);
			freeGinBtreeStack(gdi->stack);
			pfree(gdi);
			entry->isFinished = false;
		}
		else if (GinGetNPosting(itup) > 0)
		{
			entry->nlist = GinGetNPosting(itup);
			entry->predictNumberResult = entry->nlist;
			entry->list = static_cast<ItemPointerData *>(palloc(sizeof(ItemPointerData) * entry->nlist));
			memcpy(entry->list, GinGetPosting(itup), sizeof(ItemPointerData) * entry->nlist);
			entry->isFinished = false;
		}
	}

	if (needUnlock)
		LockBuffer(stackEntry->buffer, BUFFER_LOCK_UNLOCK);
	freeGinBtreeStack(stackEntry);
}

void
startScan(IndexScanDescriptor scan)
{
	GinScanState *so = static_cast<GinScanState *>(scan->methodState);

	for (uint32 i = 0; i < so->totalentries; i++)
		startScanEntry(&so->ginstate, so->entries[i]);

	if (GinFuzzySearchLimit > 0)
	{
		bool		reduce = true;

		for (uint32 i = 0; i < so->totalentries; i++)
		{
			// With a limit of 1000 and 3 entries, each entry must promise more than 3000 rows; a
			// single rarer one switches the reduction off.
			if (so->entries[i]->predictNumberResult <= so->totalentries * static_cast<uint32>(GinFuzzySearchLimit))
			{
				reduce = false;
				break;
			}
		}
		if (reduce)
		{
			for (uint32 i = 0; i < so->totalentries; i++)
			{
				// For 3 entries, an estimate of 9000 becomes 3000. With a limit of 1000, dropItem
				// then keeps about a third of that stream.
				so->entries[i]->predictNumberResult /= so->totalentries;
				so->entries[i]->reduceResult = true;
			}
		}
	}

	for (uint32 i = 0; i < so->nkeys; i++)
	{
		GinQueryKey key = so->keys + i;

		// The minimum sorts before any real row, so keyGetItem does not take its first row for one
		// already tested.
		ItemPointerSetMin(&key->curItem);
		key->curItemMatches = false;
		key->recheckCurItem = false;
		key->isFinished = false;
	}
}

/* The next locator of a posting-tree stream. */
void
entryGetNextItem(GinState *ginstate, GinQueryEntry entry)
{
	for (;;)
	{
		if (entry->offset < entry->nlist)
		{
			entry->curItem = entry->list[entry->offset++];
			return;
		}

		// The copy is used up. The leaves may have changed since it was made, so the place is
		// found again by comparing locators, not by position.
		LockBuffer(entry->buffer, BUFFER_LOCK_SHARE);
		Page		page = BufferGetPage(entry->buffer);

		for (;;)
		{
			if (GinPageRightMost(page))
			{
				UnlockReleaseBuffer(entry->buffer);
				ItemPointerSetInvalid(&entry->curItem);
				entry->buffer = InvalidBuffer;
				entry->isFinished = true;
				return;
			}
			entry->buffer = ginStepRight(entry->buffer, ginstate->index, BUFFER_LOCK_SHARE);
			page = BufferGetPage(entry->buffer);
			entry->offset = InvalidOffsetNumber;

			if (!GinPageIsDeleted(page))
			{
				ItemPointer items = reinterpret_cast<ItemPointer>(GinDataPageGetData(page));
				uint32		n = GinPageGetOpaque(page)->maxoff;
				uint32		found;

				// Looks for the first item not below the last one returned: after 40, a page with
				// 30, 40, 50 gives found = 1.
				for (found = 0; found < n; found++)
					if (ginCompareItemPointers(&entry->curItem, items + found) <= 0)
						break;
				if (found < n)
				{
					entry->nlist = n;
					memcpy(entry->list, items, n * sizeof(ItemPointerData));
					LockBuffer(entry->buffer, BUFFER_LOCK_UNLOCK);
					// An equal item was already returned, so the outer loop goes on with its
					// successor. A greater one is itself the next result.
					if (ginCompareItemPointers(&entry->curItem, entry->list + found) == 0)
					{
						entry->offset = static_cast<OffsetNumber>(found + 1);
						break;
					}
					entry->curItem = entry->list[found];
					entry->offset = static_cast<OffsetNumber>(found + 1);
					return;
				}
			}
		}
	}
}

// Randomly thins a stream to about GinFuzzySearchLimit rows. A limit of 1000 and an estimate of
// 4000 keep roughly one row in four; an estimate below the limit drops nothing.
bool
dropItem(GinQueryEntry e)
{
	return static_cast<double>(vq_lrand48()) / 2147483647.0 >
		static_cast<double>(GinFuzzySearchLimit) / static_cast<double>(e->predictNumberResult);
}

// Moves the stream one step forward and leaves the row in curItem, or an invalid locator with
// isFinished set at the end.
void
entryGetItem(GinState *ginstate, GinQueryEntry entry)
{
	if (entry->matchBitmap != nullptr)
	{
		do
		{
			if (entry->matchResult == nullptr || entry->offset >= entry->matchResult->tuple_count)
			{
				entry->matchResult = tbm_iterate(entry->matchIterator);
				if (entry->matchResult == nullptr)
				{
					ItemPointerSetInvalid(&entry->curItem);
					tbm_end_iterate(entry->matchIterator);
					entry->matchIterator = nullptr;
					entry->isFinished = true;
					break;
				}
				entry->offset = 0;
			}
			if (entry->matchResult->tuple_count < 0)
			{
				/* A lossy page stands for all its rows. */
				ItemPointerSetLossyPage(&entry->curItem, entry->matchResult->block_number);
				// Cleared so that the next call fetches a new page. Leaving the loop here also
				// means that lossy pages are not thinned, as their number of rows is unknown.
				entry->matchResult = nullptr;
				break;
			}
			ItemPointerSet(&entry->curItem, entry->matchResult->block_number,
						   entry->matchResult->offsets[entry->offset]);
			entry->offset++;
		} while (entry->reduceResult && dropItem(entry));
	}
	else if (!BufferIsValid(entry->buffer))
	{
		// Incremented before use, so for inline lists offset counts from 1 and the row is at
		// offset - 1.
		entry->offset++;
		if (entry->offset <= entry->nlist)
			entry->curItem = entry->list[entry->offset - 1];
		else
		{
			ItemPointerSetInvalid(&entry->curItem);
			entry->isFinished = true;
		}
	}
	else
	{
		do
		{
			entryGetNextItem(ginstate, entry);
		} while (!entry->isFinished && entry->reduceResult && dropItem(entry));
	}
}

// Picks the smallest current row among the key's entries and asks the consistent function about
// it. It does not move the entries; scanGetItem does that beforehand.
void
keyGetItem(GinScanState *so, GinQueryKey key)
{
	ItemPointerData minItem;
	ItemPointerData curPageLossy;
	uint32		lossyEntry = 0;
	bool		haveLossyEntry;
	bool		res;

	if (key->isFinished)
		return;

	ItemPointerSetMax(&minItem);
	bool		allFinished = true;

	for (uint32 i = 0; i < key->nentries; i++)
	{
		GinQueryEntry entry = key->scanEntry[i];

		if (!entry->isFinished)
		{
			allFinished = false;
			if (ginCompareItemPointers(&entry->curItem, &minItem) < 0)
				minItem = entry->curItem;
		}
	}
	if (allFinished)
	{
		key->isFinished = true;
		return;
	}

	// This row has been tested already. The greater case arises when the key settled on a lossy
	// page, which sorts after the exact rows of that page.
	if (ginCompareItemPointers(&key->curItem, &minItem) >= 0)
		return;
	key->curItem = minItem;

	ItemPointerSetLossyPage(&curPageLossy, ItemPointerGetBlockNumber(&key->curItem));
	haveLossyEntry = false;
	for (uint32 i = 0; i < key->nentries; i++)
	{
		GinQueryEntry entry = key->scanEntry[i];

		if (!entry->isFinished && ginCompareItemPointers(&entry->curItem, &curPageLossy) == 0)
		{
			if (haveLossyEntry)
			{
				/* Two lossy streams on this page: match it whole. */
				key->curItem = curPageLossy;
				key->curItemMatches = true;
				key->recheckCurItem = true;
				return;
			}
			lossyEntry = i;
			haveLossyEntry = true;
		}
	}

	MemoryContext oldCtx = SwitchToMemoryContext(so->tempCtx);

	if (haveLossyEntry)
	{
		// Tests the lossy entry alone. If that satisfies the key, any row of the page may match,
		// so the whole page is reported for recheck.
		memset(key->entryRes, 0, key->nentries);
		key->entryRes[lossyEntry] = true;
		if (ginCallConsistent(so, key))
		{
			key->curItem = curPageLossy;
			key->curItemMatches = true;
			key->recheckCurItem = true;
			SwitchToMemoryContext(oldCtx);
			MemoryContextReset(so->tempCtx);
			return;
		}
	}

	for (uint32 i = 0; i < key->nentries; i++)
	{
		GinQueryEntry entry = key->scanEntry[i];

		key->entryRes[i] = !entry->isFinished && ginCompareItemPointers(&entry->curItem, &key->curItem) == 0;
	}
	if (haveLossyEntry)
		key->entryRes[lossyEntry] = true;

	res = ginCallConsistent(so, key);

	// Whether the lossy page really contains this row is unknown, so the entry is tried as true
	// and then as false. Entries from nuserentries on are not shown to the function, so a second
	// try could change nothing.
	if (!res && haveLossyEntry && lossyEntry < key->nuserentries)
	{
		key->entryRes[lossyEntry] = false;
		res = ginCallConsistent(so, key);
	}

	key->curItemMatches = res;
	if (haveLossyEntry)
		key->recheckCurItem = true;

	SwitchToMemoryContext(oldCtx);
	MemoryContextReset(so->tempCtx);
}

// Finds the next row beyond advancePast that the keys accept together. Each round advances the
// entries, lets the keys test their smallest row and takes the minimum; on a mismatch that minimum
// becomes the new advancePast.
bool
scanGetItem(IndexScanDescriptor scan, ItemPointer advancePast, ItemPointerData *item, bool *recheck)
{
	GinScanState *so = static_cast<GinScanState *>(scan->methodState);

	do
	{
		bool		allFinished = true;

		for (uint32 i = 0; i < so->totalentries; i++)
		{
			GinQueryEntry entry = so->entries[i];

			// curItem starts at the minimum, so the first call also loads the first row of each
			// stream.
			while (!entry->isFinished && ginCompareItemPointers(&entry->curItem, advancePast) <= 0)
				entryGetItem(&so->ginstate, entry);
			if (!entry->isFinished)
				allFinished = false;
		}
		if (allFinished)
			return false;

		ItemPointerSetMax(item);
		for (uint32 i = 0; i < so->nkeys; i++)
		{
			GinQueryKey key = so->keys + i;

			keyGetItem(so, key);
			// The keys are combined with AND, so one exhausted key ends the scan.
			if (key->isFinished)
				return false;
			if (ginCompareItemPointers(&key->curItem, item) < 0)
				*item = key->curItem;
		}

		bool		match = true;

		for (uint32 i = 0; i < so->nkeys; i++)
		{
			GinQueryKey key = so->keys + i;

			if (key->curItemMatches)
			{
				if (ginCompareItemPointers(item, &key->curItem) == 0)
					continue;
				// A lossy page covers the exact rows on it: with one key at (7,3) and another at
				// lossy page 7, row (7,3) is a hit.
				if (ItemPointerIsLossyPage(&key->curItem) &&
					ItemPointerGetBlockNumber(&key->curItem) == ItemPointerGetBlockNumber(item))
					continue;
			}
			match = false;
			break;
		}
		if (match)
			break;
		*advancePast = *item;
	} while (true);

	*recheck = false;
	for (uint32 i = 0; i < so->nkeys; i++)
		if (so->keys[i].recheckCurItem)
		{
			*recheck = true;
			break;
		}
	return true;
}

}							/* namespace */

// Runs the whole scan into the caller's bitmap and returns a count of hits. A row found both in
// the pending list and in the tree is counted twice, so the result is an estimate.
Datum
gingetbitmap(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	TIDBitmap  *tbm = reinterpret_cast<TIDBitmap *>(VQ_GETARG_POINTER(1));
	GinScanState *so = static_cast<GinScanState *>(scan->methodState);
	int64		ntids;
	ItemPointerData iptr;
	ItemPointerData advancePast;
	bool		recheck;

	if (so->keys == nullptr)
		ginNewScanKey(scan);
	if (so->isVoidRes)
		VQ_RETURN_INT64(0);

	// The list must be read before the tree. A clean-up moves rows from the list to the tree, so
	// in the opposite order a row could be missed in both.
	ginPendingScan(scan, tbm, &ntids);

	startScan(scan);

	ItemPointerSetMin(&advancePast);
	for (;;)
	{
		InterruptCheck();
		if (!scanGetItem(scan, &advancePast, &iptr, &recheck))
			break;
		if (ItemPointerIsLossyPage(&iptr))
			tbm_add_page(tbm, ItemPointerGetBlockNumber(&iptr));
		else
			tbm_add_tuples(tbm, &iptr, 1, recheck);
		ntids++;
		// A lossy locator sorts after the rows of its page, so the next round skips the rest of
		// that page.
		advancePast = iptr;
	}
	VQ_RETURN_INT64(ntids);
}
