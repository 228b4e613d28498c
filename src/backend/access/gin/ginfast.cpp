/*
 * ginfast.cpp
 *	  The fast-update pending list of a GIN index: collecting a row's
 *	  entry tuples, appending them to the list under the metapage lock,
 *	  moving the list into the main structure in bulk, removing flushed
 *	  pages, and the scan of the list by bitmap scans.
 */
#include "vortaq.h"

#include <cstring>

#include "access/gin_private.h"
#include "access/xloginsert.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/rel.h"

namespace
{

/* Fills one new list page and logs it; returns its exact free space. */
int32
writeListPage(Relation index, Buffer buffer, IndexTuple *tuples, int32 ntuples, BlockNumber rightlink)
{
	// The caller hands over a pinned, exclusively locked buffer. It is unlocked and released here,
	// so the caller must not use it afterwards.
	Page		page = BufferGetPage(buffer);
	// Tuple images are packed here back to back for the log record. The area is static, so no
	// memory is requested inside the critical section. The tuples must fit in one block, which the
	// size test in makeSublist takes care of.
	alignas(8) static char workspace[BLCKSZ];
	char	   *ptr = workspace;
	int32		size = 0;

	memset(workspace, 0, sizeof workspace);

	START_CRIT_SECTION();
	GinInitBuffer(buffer, GIN_LIST);

	OffsetNumber off = FirstOffsetNumber;

	for (int32 i = 0; i < ntuples; i++)
	{
		Size		this_size = IndexTupleSize(tuples[i]);

		memcpy(ptr, tuples[i], this_size);
		ptr += this_size;
		size += static_cast<int32>(this_size);

		OffsetNumber l = PageAddItem(page, tuples[i], this_size, off, false, false);

		if (l == InvalidOffsetNumber)
			elog(ERROR, "failed to add item to index page in \"%s\"", RelationGetRelationName(index));
		off++;
	}

	GinPageGetOpaque(page)->rightlink = rightlink;
	// A page without a right neighbour is the one where the row ends, so it gets GIN_LIST_FULLROW
	// and counts one heap row in maxoff. Pages before it hold only part of the row and count none,
	// so adding up maxoff over the list counts the row once. shiftList depends on that.
	if (rightlink == InvalidBlockNumber)
	{
		GinPageGetOpaque(page)->flags |= GIN_LIST_FULLROW;
		GinPageGetOpaque(page)->maxoff = 1;
	}
	else
		GinPageGetOpaque(page)->maxoff = 0;

	MarkBufferDirty(buffer);

	if (RelationNeedsWAL(index))
	{
		GinWalListPage data;
		WalRecordPiece rdata[2];

		memset(&data, 0, sizeof data);
		data.node = index->fileLocator;
		data.blkno = BufferGetBlockNumber(buffer);
		data.rightlink = rightlink;
		data.ntuples = ntuples;
		// Neither piece names a buffer: the record carries the header and the raw tuples, from
		// which the page can be built anew.
		rdata[0] = {reinterpret_cast<char *>(&data), sizeof data, InvalidBuffer, false, &rdata[1]};
		rdata[1] = {workspace, static_cast<uint32>(size), InvalidBuffer, false, nullptr};
		PageSetLSN(page, XLogInsert(RM_GIN_ID, XLOG_GIN_INSERT_LISTPAGE, rdata));
	}

	// Measured before the buffer is released. makeSublist keeps the value of its last page as
	// tailFreeSize.
	int32		freesize = static_cast<int32>(PageGetExactFreeSpace(page));

	UnlockReleaseBuffer(buffer);
	END_CRIT_SECTION();
	return freesize;
}

// Spreads one row's tuples over a chain of new pages that is not yet linked into the list, and
// reports the chain in res. A page's rightlink must name its successor, so writing lags one page
// behind: a page is written when the next one has been allocated, and the last one after the loop.
// ntuples must be at least 1, or the final write would have no buffer.
void
makeSublist(Relation index, IndexTuple *tuples, int32 ntuples, GinMetaPage *res)
{
	Buffer		curBuffer = InvalidBuffer;
	Buffer		prevBuffer = InvalidBuffer;
	int32		startTuple = 0;
	uint32		size = 0;

	for (int32 i = 0; i < ntuples; i++)
	{
		if (curBuffer == InvalidBuffer)
		{
			curBuffer = GinNewBuffer(index);
			if (prevBuffer != InvalidBuffer)
			{
				res->nPendingPages++;
				writeListPage(index, prevBuffer, tuples + startTuple, i - startTuple, BufferGetBlockNumber(curBuffer));
			}
			else
				res->head = BufferGetBlockNumber(curBuffer);
			prevBuffer = curBuffer;
			startTuple = i;
			size = 0;
		}

		// A tuple costs its aligned size plus a line pointer. With 8-byte alignment and a 4-byte
		// line pointer, a 20-byte tuple takes 24 + 4 = 28 bytes.
		uint32		tupsize = static_cast<uint32>(MAXALIGN(IndexTupleSize(tuples[i])) + sizeof(ItemIdData));

		if (size + tupsize > GinListPageSize)
		{
			/* This tuple goes on the next page. */
			i--;
			// Stepping i back cancels the loop's increment, so the same tuple comes round again
			// and opens a new page. If tuple 5 does not fit, i drops to 4, returns to 5, and
			// startTuple becomes 5. This ends only if a single tuple fits on an empty page.
			curBuffer = InvalidBuffer;
		}
		else
			size += tupsize;
	}

	// Noted before the write, because writeListPage releases the buffer.
	res->tail = BufferGetBlockNumber(curBuffer);
	res->tailFreeSize = static_cast<uint32>(writeListPage(index, curBuffer, tuples + startTuple, ntuples - startTuple,
														  InvalidBlockNumber));
	res->nPendingPages++;
	// The tuples belong to one heap row, so the count is 1 however many pages they fill.
	res->nPendingHeapTuples = 1;
}

}							/* namespace */

// Appends one row's collected tuples to the pending list, either in place on the tail page or as a
// separate sublist linked behind the tail. Either way the row's tuples stay next to each other,
// which the readers of the list depend on. Both paths end in one log record that covers the
// metapage and the changed tail page.
void
ginHeapTupleFastInsert(GinState *ginstate, GinPendingCollector *collector)
{
	Relation	index = ginstate->index;
	GinWalUpdateMeta data;
	bool		separateList = false;
	bool		needCleanup = false;
	Buffer		buffer = InvalidBuffer;
	WalRecordPiece rdata[2];

	// makeSublist needs at least one tuple, so an empty collector has to stop here.
	if (collector->ntuples == 0)
		return;

	memset(&data, 0, sizeof data);
	data.node = index->fileLocator;
	data.ntuples = 0;
	// These stay invalid in the record unless a sublist is hung behind an existing tail.
	data.newRightlink = data.prevTail = InvalidBlockNumber;
	rdata[0] = {reinterpret_cast<char *>(&data), sizeof data, InvalidBuffer, false, nullptr};

	Buffer		metabuffer = ReadBuffer(index, GIN_METAPAGE_BLKNO);
	Page		metapage = BufferGetPage(metabuffer);
	GinMetaPage *metadata = GinPageGetMeta(metapage);

	// A row too big for one page needs a sublist whatever state the list is in, so this is settled
	// without the metapage lock.
	if (collector->sumsize + collector->ntuples * sizeof(ItemIdData) > GinListPageSize)
		separateList = true;
	else
	{
		// The lock must last from this test until the append, or another insert could use up
		// tailFreeSize in between. It is dropped only when a sublist is chosen, so that new pages
		// are filled without holding up other inserts.
		LockBuffer(metabuffer, BUFFER_LOCK_EXCLUSIVE);
		if (metadata->head == InvalidBlockNumber ||
			collector->sumsize + collector->ntuples * sizeof(ItemIdData) > metadata->tailFreeSize)
		{
			separateList = true;
			LockBuffer(metabuffer, BUFFER_LOCK_UNLOCK);
		}
	}

	if (separateList)
	{
		GinMetaPage sublist;

		memset(&sublist, 0, sizeof sublist);
		makeSublist(index, collector->tuples, static_cast<int32>(collector->ntuples), &sublist);

		LockBuffer(metabuffer, BUFFER_LOCK_EXCLUSIVE);
		// The metapage was unlocked while the sublist was built. The list may have been emptied or
		// started since then, so head is tested afresh.
		if (metadata->head == InvalidBlockNumber)
		{
			START_CRIT_SECTION();
			metadata->head = sublist.head;
			metadata->tail = sublist.tail;
			metadata->tailFreeSize = sublist.tailFreeSize;
			metadata->nPendingPages = sublist.nPendingPages;
			metadata->nPendingHeapTuples = sublist.nPendingHeapTuples;
		}
		else
		{
			// Saved before metadata->tail is overwritten, since prevTail must name the old tail,
			// whose rightlink changes.
			data.prevTail = metadata->tail;
			data.newRightlink = sublist.head;

			buffer = ReadBuffer(index, metadata->tail);
			LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
			Page		page = BufferGetPage(buffer);

			rdata[0].next = &rdata[1];
			// This piece has no data of its own. It ties the old tail page to the record, while
			// the new link travels in newRightlink.
			rdata[1] = {nullptr, 0, buffer, true, nullptr};

			// The tail page is read and locked before the critical section opens, because a
			// failure inside one cannot be handled like an ordinary error.
			START_CRIT_SECTION();
			GinPageGetOpaque(page)->rightlink = sublist.head;
			MarkBufferDirty(buffer);
			metadata->tail = sublist.tail;
			metadata->tailFreeSize = sublist.tailFreeSize;
			metadata->nPendingPages += sublist.nPendingPages;
			metadata->nPendingHeapTuples += sublist.nPendingHeapTuples;
		}
	}
	else
	{
		/* Append to the tail page; the metapage is still locked. */
		data.ntuples = static_cast<int32>(collector->ntuples);
		buffer = ReadBuffer(index, metadata->tail);
		LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
		Page		page = BufferGetPage(buffer);
		// New tuples follow the highest slot in use: after slot 7 the row starts at slot 8. An
		// empty page reports 0 and starts at FirstOffsetNumber.
		OffsetNumber off = (PageGetMaxOffsetNumber(page) == 0) ? FirstOffsetNumber
			: static_cast<OffsetNumber>(PageGetMaxOffsetNumber(page) + 1);

		// The tuple images are gathered before the critical section, since the allocation can
		// fail.
		char	   *workspace = static_cast<char *>(palloc0(collector->sumsize));
		char	   *ptr = workspace;

		for (uint32 i = 0; i < collector->ntuples; i++)
		{
			Size		sz = IndexTupleSize(collector->tuples[i]);

			memcpy(ptr, collector->tuples[i], sz);
			ptr += sz;
		}
		rdata[0].next = &rdata[1];
		rdata[1] = {workspace, collector->sumsize, buffer, true, nullptr};

		START_CRIT_SECTION();
		// A tail page ends a row, so its maxoff counts whole rows. nPendingHeapTuples has to grow
		// with it, because shiftList later subtracts the page's maxoff from that total.
		GinPageGetOpaque(page)->maxoff++;
		metadata->nPendingHeapTuples++;
		for (uint32 i = 0; i < collector->ntuples; i++)
		{
			Size		sz = IndexTupleSize(collector->tuples[i]);
			OffsetNumber l = PageAddItem(page, collector->tuples[i], sz, off, false, false);

			if (l == InvalidOffsetNumber)
				elog(ERROR, "failed to add item to index page in \"%s\"", RelationGetRelationName(index));
			off++;
		}
		metadata->tailFreeSize = static_cast<uint32>(PageGetExactFreeSpace(page));
		MarkBufferDirty(buffer);
	}

	MarkBufferDirty(metabuffer);
	if (RelationNeedsWAL(index))
	{
		// Copied only now that the metadata fields have their final values. rdata[0] points at
		// data, so XLogInsert picks up this copy.
		memcpy(&data.metadata, metadata, sizeof(GinMetaPage));
		WalPosition recptr = XLogInsert(RM_GIN_ID, XLOG_GIN_UPDATE_META_PAGE, rdata);

		// Both changed pages take the record's LSN, which keeps them from being written out before
		// the record.
		PageSetLSN(metapage, recptr);
		if (buffer != InvalidBuffer)
			PageSetLSN(BufferGetPage(buffer), recptr);
	}

	if (buffer != InvalidBuffer)
		UnlockReleaseBuffer(buffer);

	// Widened to 64 bits so that the product cannot overflow. With work_mem at 4096 the limit is
	// 4096 * 1024 = 4194304 bytes. The test runs under the metapage lock, but the clean-up waits
	// until the locks are gone, as it locks the metapage itself.
	if (static_cast<int64>(metadata->nPendingPages) * static_cast<int64>(GinListPageSize) > work_mem * 1024L)
		needCleanup = true;

	UnlockReleaseBuffer(metabuffer);
	END_CRIT_SECTION();

	if (needCleanup)
		ginInsertCleanup(ginstate, false, nullptr);
}

// Turns one column value into index tuples and adds them to the collector; ginHeapTupleFastInsert
// later takes the whole row at once. The binary search in collectMatchesForHeapRow needs a row's
// tuples ordered by column and then by key, so the columns must be collected in rising attnum
// order.
void
ginHeapTupleFastCollect(GinState *ginstate, GinPendingCollector *collector, OffsetNumber attnum, Datum value,
						bool isNull, const ItemPointerData *ht_ctid)
{
	int32		nentries;
	GinNullCategory *categories;
	Datum	   *entries = ginExtractEntries(ginstate, attnum, value, isNull, &nentries, &categories);

	if (collector->tuples == nullptr)
	{
		// The first guess is that each column yields as many entries as this one: 10 entries and 3
		// columns give room for 30.
		collector->lentuples = static_cast<uint32>(nentries) * ginstate->origTupdesc->natts;
		collector->tuples = static_cast<IndexTuple *>(palloc(sizeof(IndexTuple) * collector->lentuples));
	}
	// One doubling may not be enough. With room for 6, 5 in use and 20 to come, the room grows to
	// 12, 24 and then 48.
	while (collector->ntuples + nentries > collector->lentuples)
	{
		collector->lentuples *= 2;
		collector->tuples = static_cast<IndexTuple *>(repalloc(collector->tuples,
															   sizeof(IndexTuple) * collector->lentuples));
	}

	for (int32 i = 0; i < nentries; i++)
	{
		IndexTuple	itup = GinFormTuple(ginstate, attnum, entries[i], categories[i], nullptr, 0, true);

		// The tuple has no posting list, so t_tid is free to carry the heap row's locator. List
		// readers tell rows apart by it.
		itup->t_tid = *ht_ctid;
		collector->tuples[collector->ntuples++] = itup;
		collector->sumsize += static_cast<uint32>(IndexTupleSize(itup));
	}
}

namespace
{

/* Frees the list pages from the head up to newHead; true when another clean-up is at work. */
bool
shiftList(Relation index, Buffer metabuffer, BlockNumber newHead, IndexVacuumStats *stats)
{
	// The caller must hold the metapage exclusively locked. An invalid newHead empties the whole
	// list.
	Page		metapage = BufferGetPage(metabuffer);
	GinMetaPage *metadata = GinPageGetMeta(metapage);
	BlockNumber blknoToDelete = metadata->head;

	do
	{
		int32		i;
		int64		nDeletedHeapTuples = 0;
		GinWalDeleteListPages data;
		Buffer		buffers[GIN_NDELETE_AT_ONCE];

		memset(&data, 0, sizeof data);
		data.ndeleted = 0;
		// Working in batches bounds both the number of locked buffers and the size of a record. If
		// the batch were 16, a run of 40 pages would go in rounds of 16, 16 and 8.
		while (data.ndeleted < GIN_NDELETE_AT_ONCE && blknoToDelete != newHead)
		{
			data.toDelete[data.ndeleted] = blknoToDelete;
			buffers[data.ndeleted] = ReadBuffer(index, blknoToDelete);
			LockBuffer(buffers[data.ndeleted], BUFFER_LOCK_EXCLUSIVE);
			Page		page = BufferGetPage(buffers[data.ndeleted]);

			// Counted before the deleted test, so that the release loop below also covers the
			// buffer just locked.
			data.ndeleted++;
			if (GinPageIsDeleted(page))
			{
				for (i = 0; i < data.ndeleted; i++)
					UnlockReleaseBuffer(buffers[i]);
				return true;
			}
			nDeletedHeapTuples += GinPageGetOpaque(page)->maxoff;
			blknoToDelete = GinPageGetOpaque(page)->rightlink;
		}

		if (stats != nullptr)
			stats->pagesDeleted += static_cast<uint32>(data.ndeleted);

		START_CRIT_SECTION();
		// The head moves in the same critical section that marks the pages deleted, so a reader
		// that takes head under the metapage lock does not start on a removed page.
		metadata->head = blknoToDelete;
		metadata->nPendingPages -= static_cast<uint32>(data.ndeleted);
		metadata->nPendingHeapTuples -= nDeletedHeapTuples;
		// ginHeapTupleFastInsert recognises an empty list by its invalid head. The other fields
		// are reset to match, whatever the subtractions left in them.
		if (blknoToDelete == InvalidBlockNumber)
		{
			metadata->tail = InvalidBlockNumber;
			metadata->tailFreeSize = 0;
			metadata->nPendingPages = 0;
			metadata->nPendingHeapTuples = 0;
		}
		MarkBufferDirty(metabuffer);

		for (i = 0; i < data.ndeleted; i++)
		{
			Page		page = BufferGetPage(buffers[i]);

			// This drops the list flags but leaves rightlink alone. Another clean-up that arrives
			// here by an old link sees the mark and stops.
			GinPageGetOpaque(page)->flags = GIN_DELETED;
			MarkBufferDirty(buffers[i]);
		}

		if (RelationNeedsWAL(index))
		{
			data.node = index->fileLocator;
			memcpy(&data.metadata, metadata, sizeof(GinMetaPage));

			WalRecordPiece rdata = {reinterpret_cast<char *>(&data), sizeof data, InvalidBuffer, false, nullptr};
			WalPosition recptr = XLogInsert(RM_GIN_ID, XLOG_GIN_DELETE_LISTPAGE, &rdata);

			PageSetLSN(metapage, recptr);
			for (i = 0; i < data.ndeleted; i++)
				PageSetLSN(BufferGetPage(buffers[i]), recptr);
		}
		for (i = 0; i < data.ndeleted; i++)
			UnlockReleaseBuffer(buffers[i]);
		END_CRIT_SECTION();
	} while (blknoToDelete != newHead);

	return false;
}

// Growable parallel arrays in which slot i of keys and slot i of categories describe one key. They
// gather the keys of one column of one row for a single ginInsertBAEntries call.
struct KeyArray
{
	Datum	   *keys;
	GinNullCategory *categories;
	int32		nvalues;
	// Must be above zero, since addDatum makes room by doubling it.
	int32		maxvalues;
};

void
initKeyArray(KeyArray *keys, int32 maxvalues)
{
	keys->keys = static_cast<Datum *>(palloc(sizeof(Datum) * maxvalues));
	keys->categories = static_cast<GinNullCategory *>(palloc(sizeof(GinNullCategory) * maxvalues));
	keys->nvalues = 0;
	keys->maxvalues = maxvalues;
}

void
addDatum(KeyArray *keys, Datum datum, GinNullCategory category)
{
	if (keys->nvalues >= keys->maxvalues)
	{
		keys->maxvalues *= 2;
		keys->keys = static_cast<Datum *>(repalloc(keys->keys, sizeof(Datum) * keys->maxvalues));
		keys->categories = static_cast<GinNullCategory *>(
			repalloc(keys->categories, sizeof(GinNullCategory) * keys->maxvalues));
	}
	keys->keys[keys->nvalues] = datum;
	keys->categories[keys->nvalues] = category;
	keys->nvalues++;
}

// Groups neighbouring tuples of the same row and column and hands each group to the accumulator.
// The caller holds the page locked. At least one tuple must exist from startoff on, because the
// last group is handed over without a test.
void
processPendingPage(GinBulkAccumulator *accum, KeyArray *ka, Page page, OffsetNumber startoff)
{
	ItemPointerData heapptr;
	OffsetNumber attrnum = 0;

	ka->nvalues = 0;
	ItemPointerSetInvalid(&heapptr);

	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

	for (OffsetNumber i = startoff; i <= maxoff; i = static_cast<OffsetNumber>(i + 1))
	{
		IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, i)));
		OffsetNumber curattnum = gintuple_get_attrnum(accum->ginstate, itup);
		GinNullCategory curCategory;

		if (!GinItemPointerIsValid(&heapptr))
		{
			heapptr = itup->t_tid;
			attrnum = curattnum;
		}
		else if (!(ItemPointerEquals(&heapptr, &itup->t_tid) && curattnum == attrnum))
		{
			// A change of row or column closes a group. Tuples (A,1), (A,1), (A,2), (B,1) lead to
			// three calls, with 2, 1 and 1 keys.
			ginInsertBAEntries(accum, &heapptr, attrnum, ka->keys, ka->categories, ka->nvalues);
			ka->nvalues = 0;
			heapptr = itup->t_tid;
			attrnum = curattnum;
		}
		Datum		curkey = gintuple_get_key(accum->ginstate, itup, &curCategory);

		addDatum(ka, curkey, curCategory);
	}
	// The loop closes a group only on meeting the next one, so the last group is still waiting
	// here.
	ginInsertBAEntries(accum, &heapptr, attrnum, ka->keys, ka->categories, ka->nvalues);
}

// Writes the accumulated keys to the entry tree, each with its list of rows. The caller passes
// delay as false while it holds the metapage exclusively, so that inserts do not have to wait
// through a sleep.
void
insert_accumulated(GinState *ginstate, GinBulkAccumulator *accum, bool delay)
{
	ItemPointerData *list;
	uint32		nlist;
	Datum		key;
	GinNullCategory category;
	OffsetNumber attnum;

	ginBeginBAScan(accum);
	while ((list = ginGetBAEntry(accum, &attnum, &key, &category, &nlist)) != nullptr)
	{
		ginEntryInsert(ginstate, attnum, key, category, list, nlist, nullptr);
		if (delay)
			vacuum_delay_point();
	}
}

}							/* namespace */

// Walks the list from its head, gathers keys in memory, inserts them in bulk into the entry tree
// and then cuts off the moved pages with shiftList. Insertion must come before removal: a scan
// that reads first the list and then the tree can meet a row twice but does not miss it.
void
ginInsertCleanup(GinState *ginstate, bool vac_delay, IndexVacuumStats *stats)
{
	(void) vac_delay;
	Relation	index = ginstate->index;
	Buffer		metabuffer = ReadBuffer(index, GIN_METAPAGE_BLKNO);

	LockBuffer(metabuffer, BUFFER_LOCK_SHARE);

	Page		metapage = BufferGetPage(metabuffer);
	GinMetaPage *metadata = GinPageGetMeta(metapage);

	if (metadata->head == InvalidBlockNumber)
	{
		UnlockReleaseBuffer(metabuffer);
		return;
	}

	BlockNumber blkno = metadata->head;
	Buffer		buffer = ReadBuffer(index, blkno);

	LockBuffer(buffer, BUFFER_LOCK_SHARE);
	Page		page = BufferGetPage(buffer);

	// The head page is already locked, so it cannot be removed between the two locks.
	LockBuffer(metabuffer, BUFFER_LOCK_UNLOCK);

	// Gathered keys live in a context of their own, so that one reset frees them after a flush.
	MemoryContext opCtx = AllocSetContextCreate(CurrentMemoryContext, "GIN insert cleanup temporary context", 0,
												8192, 8 * 1024 * 1024);
	MemoryContext oldCtx = SwitchToMemoryContext(opCtx);
	KeyArray	datums;
	GinBulkAccumulator accum;

	initKeyArray(&datums, 128);
	accum.ginstate = ginstate;
	ginInitBA(&accum);

	for (;;)
	{
		if (GinPageIsDeleted(page))
		{
			/* Another clean-up is removing this page. */
			UnlockReleaseBuffer(buffer);
			break;
		}

		processPendingPage(&accum, &datums, page, FirstOffsetNumber);
		vacuum_delay_point();

		// The memory limit is honoured only on a page that ends a row. Cutting the list inside a
		// row would leave its remaining pages at the head, and scans would judge the row by part
		// of its keys.
		if (GinPageGetOpaque(page)->rightlink == InvalidBlockNumber ||
			(GinPageHasFullRow(page) && accum.allocatedMemory >= maintenance_work_mem * 1024L))
		{
			// Tuples up to this slot are in the accumulator. If it is 10 and the page later shows
			// 14, slots 11 to 14 are new.
			OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

			// The bulk insert can take long, so it runs with the page pinned but not locked, and
			// inserts and scans can go on.
			LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
			insert_accumulated(ginstate, &accum, true);

			// The metapage is locked before the list page, in the same order as inserts and scans
			// do it, to avoid deadlock. Appending needs this lock too, so the page cannot grow
			// again before shiftList is done.
			LockBuffer(metabuffer, BUFFER_LOCK_EXCLUSIVE);
			LockBuffer(buffer, BUFFER_LOCK_SHARE);
			if (GinPageIsDeleted(page))
			{
				UnlockReleaseBuffer(buffer);
				LockBuffer(metabuffer, BUFFER_LOCK_UNLOCK);
				break;
			}

			if (PageGetMaxOffsetNumber(page) != maxoff)
			{
				/* Rows were added to this page meanwhile: move them too. */
				ginInitBA(&accum);
				processPendingPage(&accum, &datums, page, static_cast<OffsetNumber>(maxoff + 1));
				insert_accumulated(ginstate, &accum, false);
			}

			// Read under the new lock, because a sublist may have been linked behind this page
			// during the bulk insert.
			blkno = GinPageGetOpaque(page)->rightlink;
			// Must be released first: shiftList takes an exclusive lock on this same page.
			UnlockReleaseBuffer(buffer);

			if (shiftList(index, metabuffer, blkno, stats))
			{
				LockBuffer(metabuffer, BUFFER_LOCK_UNLOCK);
				break;
			}
			LockBuffer(metabuffer, BUFFER_LOCK_UNLOCK);

			if (blkno == InvalidBlockNumber)
				break;

			// The reset also frees the key arrays and the accumulator's memory, so both are set up
			// again. maxvalues lies in the local struct and survives, which keeps the grown size.
			MemoryContextReset(opCtx);
			initKeyArray(&datums, datums.maxvalues);
			ginInitBA(&accum);
		}
		else
		{
			// The next page can vanish between this release and its lock below; the deleted test
			// at the top of the loop covers that.
			blkno = GinPageGetOpaque(page)->rightlink;
			UnlockReleaseBuffer(buffer);
		}

		vacuum_delay_point();
		buffer = ReadBuffer(index, blkno);
		LockBuffer(buffer, BUFFER_LOCK_SHARE);
		page = BufferGetPage(buffer);
	}

	ReleaseBuffer(metabuffer);
	SwitchToMemoryContext(oldCtx);
	MemoryContextDelete(opCtx);
}

/* ---------------------------------------------------------------------
 * Scanning the pending list
 * ---------------------------------------------------------------------
 */

bool
ginCallConsistent(GinScanState *so, GinQueryKey key)
{
	// Such a key accepts any row, so neither the support function nor a recheck is needed.
	if (key->searchMode == GIN_SEARCH_MODE_EVERYTHING)
	{
		key->recheckCurItem = false;
		return true;
	}
	// Set beforehand, so that a support function that leaves the flag alone gets a recheck.
	key->recheckCurItem = true;

	OffsetNumber a = key->attnum;

	return DatumGetBool(FunctionCall8Coll(
		&so->ginstate.consistentFn[a - 1], so->ginstate.supportCollation[a - 1], PointerGetDatum(key->entryRes),
		Int16GetDatum(static_cast<int16>(key->strategy)), key->query, UInt32GetDatum(key->nuserentries),
		PointerGetDatum(key->extra_data), PointerGetDatum(&key->recheckCurItem),
		PointerGetDatum(key->queryValues), PointerGetDatum(key->queryCategories)));
}

namespace
{

constexpr int MaxPendingTuples = BLCKSZ / 8;

// The current row's tuples on the page run from firstOffset up to, but not including, lastOffset.
// The page in pendingBuffer stays pinned and share-locked between calls.
struct GinPendingCursor
{
	Buffer		pendingBuffer;
	OffsetNumber firstOffset;
	OffsetNumber lastOffset;
	ItemPointerData item;
	bool	   *hasMatchKey;
};

// Decoded keys of the current page, indexed by slot number minus one, so that a tuple probed by
// several query entries is decoded once. A slot's key and category count only while its extracted
// flag is true.
struct PendingKeyCache
{
	Datum		keys[MaxPendingTuples];
	GinNullCategory categories[MaxPendingTuples];
	bool		extracted[MaxPendingTuples];
};

/* Moves the cursor to the next heap row; false at the end of the list. */
bool
scanGetCandidate(IndexScanDescriptor scan, GinPendingCursor *pos)
{
	ItemPointerSetInvalid(&pos->item);
	for (;;)
	{
		Page		page = BufferGetPage(pos->pendingBuffer);
		OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

		if (pos->firstOffset > maxoff)
		{
			BlockNumber blkno = GinPageGetOpaque(page)->rightlink;

			if (blkno == InvalidBlockNumber)
			{
				UnlockReleaseBuffer(pos->pendingBuffer);
				pos->pendingBuffer = InvalidBuffer;
				return false;
			}
			Buffer		tmpbuf = ReadBuffer(scan->indexRelation, blkno);

			// The next page is locked before the current one is let go, so a clean-up cannot
			// remove it in between.
			LockBuffer(tmpbuf, BUFFER_LOCK_SHARE);
			UnlockReleaseBuffer(pos->pendingBuffer);
			pos->pendingBuffer = tmpbuf;
			pos->firstOffset = FirstOffsetNumber;
			continue;
		}

		IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, pos->firstOffset)));

		pos->item = itup->t_tid;
		// A page with this flag can hold several rows, so the range stops at the first other
		// locator: tuples A, A, B from slot 1 give lastOffset 3. Without the flag, the rest of the
		// page belongs to one row.
		if (GinPageHasFullRow(page))
		{
			for (pos->lastOffset = static_cast<OffsetNumber>(pos->firstOffset + 1); pos->lastOffset <= maxoff;
				 pos->lastOffset++)
			{
				itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, pos->lastOffset)));
				if (!ItemPointerEquals(&pos->item, &itup->t_tid))
					break;
			}
		}
		else
			pos->lastOffset = static_cast<OffsetNumber>(maxoff + 1);
		return true;
	}
}

/* Partial match within a row, from off up to the row's end. */
bool
matchPartialInPendingList(GinState *ginstate, Page page, OffsetNumber off, OffsetNumber maxoff, GinQueryEntry entry,
						  PendingKeyCache *cache)
{
	if (entry->queryCategory != GIN_CAT_NORM_KEY)
		return false;

	while (off < maxoff)
	{
		IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));

		if (gintuple_get_attrnum(ginstate, itup) != entry->attnum)
			return false;
		if (!cache->extracted[off - 1])
		{
			cache->keys[off - 1] = gintuple_get_key(ginstate, itup, &cache->categories[off - 1]);
			cache->extracted[off - 1] = true;
		}
		// Nulls and placeholders sort after normal keys, so no match can follow.
		if (cache->categories[off - 1] != GIN_CAT_NORM_KEY)
			return false;

		int32		cmp = DatumGetInt32(FunctionCall4Coll(
			&ginstate->comparePartialFn[entry->attnum - 1], ginstate->supportCollation[entry->attnum - 1],
			entry->queryKey, cache->keys[off - 1], Int16GetDatum(static_cast<int16>(entry->strategy)),
			PointerGetDatum(entry->extra_data)));

		// Zero is a match. A positive result means that later keys cannot match either, a negative
		// one that the next key is worth trying.
		if (cmp == 0)
			return true;
		if (cmp > 0)
			return false;
		off++;
	}
	return false;
}

// Sets entryRes for the row under the cursor, following it across pages, and leaves the cursor
// behind the row. Returns false if some key has no matching entry, which spares the consistent
// calls.
bool
collectMatchesForHeapRow(IndexScanDescriptor scan, GinPendingCursor *pos, PendingKeyCache *cache)
{
	GinScanState *so = static_cast<GinScanState *>(scan->methodState);

	for (uint32 i = 0; i < so->nkeys; i++)
	{
		GinQueryKey key = so->keys + i;

		memset(key->entryRes, 0, key->nentries);
	}
	memset(pos->hasMatchKey, 0, so->nkeys);

	for (;;)
	{
		Page		page = BufferGetPage(pos->pendingBuffer);

		// These slots may still describe tuples of an earlier page.
		for (OffsetNumber o = pos->firstOffset; o < pos->lastOffset; o++)
			cache->extracted[o - 1] = false;

		for (uint32 i = 0; i < so->nkeys; i++)
		{
			GinQueryKey key = so->keys + i;

			for (uint32 j = 0; j < key->nentries; j++)
			{
				GinQueryEntry entry = key->scanEntry[j];
				OffsetNumber StopLow = pos->firstOffset;
				OffsetNumber StopHigh = pos->lastOffset;

				if (key->entryRes[j])
					continue;

				// With bounds 3 and 7 the middle is 5: a smaller query key moves StopHigh to 5, a
				// larger one moves StopLow to 6.
				while (StopLow < StopHigh)
				{
					OffsetNumber StopMiddle = static_cast<OffsetNumber>(StopLow + ((StopHigh - StopLow) >> 1));
					IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, StopMiddle)));
					OffsetNumber attrnum = gintuple_get_attrnum(&so->ginstate, itup);
					int			res;

					if (key->attnum < attrnum)
					{
						StopHigh = StopMiddle;
						continue;
					}
					if (key->attnum > attrnum)
					{
						StopLow = static_cast<OffsetNumber>(StopMiddle + 1);
						continue;
					}
					if (!cache->extracted[StopMiddle - 1])
					{
						cache->keys[StopMiddle - 1] = gintuple_get_key(&so->ginstate, itup,
																	   &cache->categories[StopMiddle - 1]);
						cache->extracted[StopMiddle - 1] = true;
					}

					if (entry->queryCategory == GIN_CAT_EMPTY_QUERY)
					{
						// Null-item placeholders sort last in their column, so -1 sends the search
						// left, towards tuples that this mode accepts.
						if (entry->searchMode == GIN_SEARCH_MODE_ALL &&
							cache->categories[StopMiddle - 1] == GIN_CAT_NULL_ITEM)
							res = -1;
						else
							res = 0;
					}
					else
						res = ginCompareEntries(&so->ginstate, entry->attnum, entry->queryKey, entry->queryCategory,
												cache->keys[StopMiddle - 1], cache->categories[StopMiddle - 1]);

					if (res == 0)
					{
						if (entry->isPartialMatch)
							key->entryRes[j] = matchPartialInPendingList(&so->ginstate, page, StopMiddle,
																		 pos->lastOffset, entry, cache);
						else
							key->entryRes[j] = true;
						break;
					}
					if (res < 0)
						StopHigh = StopMiddle;
					else
						StopLow = static_cast<OffsetNumber>(StopMiddle + 1);
				}

				// Without an exact hit, StopHigh is the first tuple above the query key, where
				// partial matches would begin.
				if (StopLow >= StopHigh && entry->isPartialMatch)
					key->entryRes[j] = matchPartialInPendingList(&so->ginstate, page, StopHigh, pos->lastOffset,
																 entry, cache);
				pos->hasMatchKey[i] |= key->entryRes[j];
			}
		}

		pos->firstOffset = pos->lastOffset;

		if (GinPageHasFullRow(page))
			break;

		/* The row continues on the next page. */
		ItemPointerData item = pos->item;

		// A page without the full-row flag must be followed by more of the same row; anything else
		// means a broken list.
		if (!scanGetCandidate(scan, pos) || !ItemPointerEquals(&pos->item, &item))
			elog(ERROR, "could not find additional pending pages for same heap tuple");
	}

	for (uint32 i = 0; i < so->nkeys; i++)
		if (!pos->hasMatchKey[i])
			return false;
	return true;
}

}							/* namespace */

// Adds the rows of the pending list that satisfy the scan keys to tbm and counts them in ntids.
// The list is read tuple by tuple, with no help from the entry tree.
void
ginPendingScan(IndexScanDescriptor scan, TIDBitmap *tbm, int64 *ntids)
{
	GinScanState *so = static_cast<GinScanState *>(scan->methodState);
	MemoryContext oldCtx;
	GinPendingCursor pos;

	*ntids = 0;

	Buffer		metabuffer = ReadBuffer(scan->indexRelation, GIN_METAPAGE_BLKNO);

	LockBuffer(metabuffer, BUFFER_LOCK_SHARE);
	BlockNumber blkno = GinPageGetMeta(BufferGetPage(metabuffer))->head;

	if (blkno == InvalidBlockNumber)
	{
		UnlockReleaseBuffer(metabuffer);
		return;
	}

	pos.pendingBuffer = ReadBuffer(scan->indexRelation, blkno);
	LockBuffer(pos.pendingBuffer, BUFFER_LOCK_SHARE);
	pos.firstOffset = FirstOffsetNumber;
	// Given up only after the first list page is locked, so that page cannot be removed
	// beforehand.
	UnlockReleaseBuffer(metabuffer);
	pos.hasMatchKey = static_cast<bool *>(palloc(sizeof(bool) * Max(so->nkeys, 1u)));

	PendingKeyCache *cache = static_cast<PendingKeyCache *>(palloc(sizeof(PendingKeyCache)));

	while (scanGetCandidate(scan, &pos))
	{
		if (!collectMatchesForHeapRow(scan, &pos, cache))
			continue;

		bool		match = true;
		bool		recheck = false;

		oldCtx = SwitchToMemoryContext(so->tempCtx);
		for (uint32 i = 0; i < so->nkeys; i++)
		{
			GinQueryKey key = so->keys + i;

			if (!ginCallConsistent(so, key))
			{
				match = false;
				break;
			}
			// One uncertain key is enough to have the row rechecked.
			recheck |= key->recheckCurItem;
		}
		SwitchToMemoryContext(oldCtx);
		MemoryContextReset(so->tempCtx);

		if (match)
		{
			tbm_add_tuples(tbm, &pos.item, 1, recheck);
			(*ntids)++;
		}
	}
	// No buffer is left to release: scanGetCandidate drops the last page before it returns false.
	pfree(cache);
	pfree(pos.hasMatchKey);
}
