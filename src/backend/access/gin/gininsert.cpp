/*
 * gininsert.cpp
 *	  Putting keys into a GIN index: key insertion into inline posting
 *	  lists or posting trees, the index build through the bulk
 *	  accumulator, the empty index of an unlogged table, and single-row
 *	  inserts directly or through the pending list.
 */
#include "vortaq.h"

#include <cstring>

#include "access/gin_private.h"
#include "access/heapam_xlog.h"
#include "access/xloginsert.h"
#include "catalog/index.h"
#include "miscadmin.h"
#include "storage/smgr.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/rel.h"

// Creates a posting tree that consists of one root leaf holding the given locators, and returns
// its block number. The copy is not bounded here, so the caller must pass no more than one data
// leaf can hold: buildFreshLeafTuple caps its first batch at GinMaxLeafDataItems, and
// addItemPointersToLeafTuple passes a list that was already stored inside an index tuple.
BlockNumber
ginNewPostingTree(Relation index, const ItemPointerData *items, uint32 nitems)
{
	Buffer		buffer = GinNewBuffer(index);
	Page		page = BufferGetPage(buffer);
	BlockNumber blkno = BufferGetBlockNumber(buffer);

	// From here until the change is logged no ordinary error may escape, because the page in
	// memory and the log would then disagree. The buffer is obtained beforehand since that step
	// can fail.
	START_CRIT_SECTION();
	GinInitBuffer(buffer, GIN_DATA | GIN_LEAF);
	memcpy(GinDataPageGetData(page), items, sizeof(ItemPointerData) * nitems);
	GinPageGetOpaque(page)->maxoff = static_cast<uint16>(nitems);
	MarkBufferDirty(buffer);

	if (RelationNeedsWAL(index))
	{
		GinWalCreatePostingTree data;
		WalRecordPiece rdata[2];

		memset(&data, 0, sizeof data);
		data.node = index->fileLocator;
		data.blkno = blkno;
		data.nitem = nitems;
		// The record is two chained pieces, the fixed header and then the raw locator array that
		// nitem counts. Neither names a buffer, so the record itself carries the page's contents.
		rdata[0] = {reinterpret_cast<char *>(&data), sizeof data, InvalidBuffer, false, &rdata[1]};
		rdata[1] = {const_cast<char *>(reinterpret_cast<const char *>(items)),
					static_cast<uint32>(sizeof(ItemPointerData) * nitems), InvalidBuffer, false, nullptr};
		// The page takes the record's log position, which keeps it from being written out before
		// the log has been flushed that far.
		PageSetLSN(page, XLogInsert(RM_GIN_ID, XLOG_GIN_CREATE_PTREE, rdata));
	}
	UnlockReleaseBuffer(buffer);
	END_CRIT_SECTION();
	return blkno;
}

namespace
{

/* Inserts locators into an existing posting tree. */
void
insert_into_tree(GinState *ginstate, BlockNumber root, const ItemPointerData *items, uint32 nitem,
				 GinStats *buildStats)
{
	GinPostingTreeHandle *gdi = ginPrepareScanPostingTree(ginstate->index, root, false);

	// A non-null buildStats is what tells these routines that they run inside an index build;
	// gininsert passes null.
	gdi->btree.isBuild = buildStats != nullptr;
	ginInsertItemPointers(gdi, items, nitem, buildStats);
	pfree(gdi);
}

// Builds the replacement for an existing entry tuple with an inline posting list, adding the new
// locators. The result is a separate allocation that ginEntryInsert puts in place of the old tuple
// and then frees. A null from GinFormTuple, which is asked not to raise an error here, selects the
// switch to a posting tree.
IndexTuple
addItemPointersToLeafTuple(GinState *ginstate, IndexTuple old, const ItemPointerData *items, uint32 nitem,
						   GinStats *buildStats)
{
	GinNullCategory category;
	OffsetNumber attnum = gintuple_get_attrnum(ginstate, old);
	Datum		key = gintuple_get_key(ginstate, old, &category);
	// Room is reserved for the sum of both lists, the worst case in which they share no locator.
	IndexTuple	res = GinFormTuple(ginstate, attnum, key, category, nullptr, nitem + GinGetNPosting(old), false);

	if (res != nullptr)
	{
		uint32		newnitem = ginMergeItemPointers(GinGetPosting(res), GinGetPosting(old), GinGetNPosting(old),
													items, nitem);

		// The merge drops locators present in both lists. With three old and two new ones, of
		// which one is shared, the tuple was sized for five but holds four, so it is cut down to
		// the real count.
		GinShortenTuple(res, newnitem);
		return res;
	}

	/* Too long for an inline list: move it to a posting tree. */
	BlockNumber postingRoot = ginNewPostingTree(ginstate->index, GinGetPosting(old), GinGetNPosting(old));

	if (buildStats != nullptr)
		buildStats->nDataPages++;
	// The tree starts with the old locators only. The new ones go through the regular tree
	// insertion, which can spread over further pages when the root leaf is full.
	insert_into_tree(ginstate, postingRoot, items, nitem, buildStats);

	res = GinFormTuple(ginstate, attnum, key, category, nullptr, 0, true);
	GinSetPostingTree(res, postingRoot);
	return res;
}

// Builds the tuple for a key that the index does not hold yet: with an inline list if that fits,
// otherwise pointing to a new posting tree.
IndexTuple
buildFreshLeafTuple(GinState *ginstate, OffsetNumber attnum, Datum key, GinNullCategory category,
					const ItemPointerData *items, uint32 nitem, GinStats *buildStats)
{
	IndexTuple	res = GinFormTuple(ginstate, attnum, key, category, items, nitem, false);

	if (res != nullptr)
		return res;

	/* The key alone must fit before anything is written. */
	res = GinFormTuple(ginstate, attnum, key, category, nullptr, 0, true);

	// The root leaf takes as many locators as it can hold and the rest are inserted afterwards. If
	// the limit were 1000, a list of 2500 would put 1000 in the root and pass the remaining 1500,
	// starting at items + 1000, to insert_into_tree.
	uint32		nrootitems = Min(nitem, static_cast<uint32>(GinMaxLeafDataItems));
	BlockNumber postingRoot = ginNewPostingTree(ginstate->index, items, nrootitems);

	if (buildStats != nullptr)
		buildStats->nDataPages++;
	if (nitem > nrootitems)
		insert_into_tree(ginstate, postingRoot, items + nrootitems, nitem - nrootitems, buildStats);
	GinSetPostingTree(res, postingRoot);
	return res;
}

}							/* namespace */

// Adds locators for one key to the entry tree. Three cases arise: the key already has a posting
// tree, it has an inline list, or it is new. In the last two the entry leaf stays locked from the
// search until ginInsertValue, so no other backend can add the same key or start a second posting
// tree for it in between.
void
ginEntryInsert(GinState *ginstate, OffsetNumber attnum, Datum key, GinNullCategory category,
			   const ItemPointerData *items, uint32 nitem, GinStats *buildStats)
{
	GinTreeOps	btree;

	if (buildStats != nullptr)
		buildStats->nEntries++;

	ginPrepareEntryScan(&btree, attnum, key, category, ginstate);

	GinBtreeStack *stack = ginFindLeafPage(&btree, nullptr);
	Page		page = BufferGetPage(stack->buffer);
	IndexTuple	itup;

	if (btree.findItem(&btree, stack))
	{
		itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, stack->off)));

		if (GinIsPostingTree(itup))
		{
			// The tuple lies in the shared page, so the root's block number has to be read before
			// the lock goes. The entry tuple itself does not change in this case, and the leaf
			// need not stay locked during the work in the posting tree.
			BlockNumber rootPostingTree = GinGetPostingTree(itup);

			LockBuffer(stack->buffer, BUFFER_LOCK_UNLOCK);
			freeGinBtreeStack(stack);
			insert_into_tree(ginstate, rootPostingTree, items, nitem, buildStats);
			return;
		}
		itup = addItemPointersToLeafTuple(ginstate, itup, items, nitem, buildStats);
		// The key is already on the leaf, so the insertion must remove the old tuple at this
		// position; otherwise the key would appear twice.
		btree.isDelete = true;
	}
	else
		itup = buildFreshLeafTuple(ginstate, attnum, key, category, items, nitem, buildStats);

	// By now itup is a private tuple in both remaining cases, no longer a pointer into the page,
	// which is why it can be freed below.
	btree.entry = itup;
	ginInsertValue(&btree, stack, buildStats);
	pfree(itup);
}

namespace
{

// State of one index build, living on ginbuild's stack and handed to the heap scan as the
// callback's opaque argument.
struct GinBuildState
{
	GinState	ginstate;
	// Counts extracted entries, not rows: a row whose array yields three distinct keys adds three,
	// and a null value adds one for its placeholder.
	double		indtuples;
	GinStats	buildStats;
	// Holds what the accumulator gathers between two flushes.
	MemoryContext tmpCtx;
	// A child of tmpCtx for the operator class's extraction results, emptied after each column
	// value.
	MemoryContext funcCtx;
	GinBulkAccumulator accum;
};

// Extracts the keys of one column value and hands them to the accumulator. Only the extraction
// runs in funcCtx; the accumulator is called in the caller's context, tmpCtx, because its data
// must outlive the reset at the end.
void
ginHeapTupleBulkInsert(GinBuildState *buildstate, OffsetNumber attnum, Datum value, bool isNull,
					   const ItemPointerData *heapptr)
{
	MemoryContext oldCtx = SwitchToMemoryContext(buildstate->funcCtx);
	int32		nentries;
	GinNullCategory *categories;
	Datum	   *entries = ginExtractEntries(&buildstate->ginstate, attnum, value, isNull, &nentries, &categories);

	SwitchToMemoryContext(oldCtx);
	ginInsertBAEntries(&buildstate->accum, heapptr, attnum, entries, categories, nentries);
	buildstate->indtuples += nentries;
	MemoryContextReset(buildstate->funcCtx);
}

// Writes all accumulated keys to the index, each with its whole locator list in one ginEntryInsert
// call. This saves one descent of the entry tree per locator. It does not empty the accumulator;
// the caller does that by resetting or deleting tmpCtx.
void
flush_accumulator(GinBuildState *buildstate, GinStats *stats)
{
	ItemPointerData *list;
	Datum		key;
	GinNullCategory category;
	uint32		nlist;
	OffsetNumber attnum;

	ginBeginBAScan(&buildstate->accum);
	while ((list = ginGetBAEntry(&buildstate->accum, &attnum, &key, &category, &nlist)) != nullptr)
	{
		InterruptCheck();
		ginEntryInsert(&buildstate->ginstate, attnum, key, category, list, nlist, stats);
	}
}

// Called by the heap scan for each row. Rows are accumulated whether or not tupleIsAlive is set.
void
ginBuildCallback(Relation index, HeapTuple htup, Datum *values, bool *isnull, bool tupleIsAlive, void *state)
{
	(void) tupleIsAlive;
	GinBuildState *buildstate = static_cast<GinBuildState *>(state);
	MemoryContext oldCtx = SwitchToMemoryContext(buildstate->tmpCtx);

	for (int i = 0; i < buildstate->ginstate.origTupdesc->natts; i++)
		ginHeapTupleBulkInsert(buildstate, static_cast<OffsetNumber>(i + 1), values[i], isnull[i], &htup->t_self);

	// maintenance_work_mem is in kilobytes, hence the factor; a setting of 65536 flushes at 64 MB.
	// The check comes after a whole row, so one row can overshoot the limit.
	if (buildstate->accum.allocatedMemory >= maintenance_work_mem * 1024L)
	{
		flush_accumulator(buildstate, &buildstate->buildStats);
		MemoryContextReset(buildstate->tmpCtx);
		// The reset has just released the accumulator's memory, so its structure must be set up
		// again before the next row.
		ginInitBA(&buildstate->accum);
	}
	SwitchToMemoryContext(oldCtx);
	(void) index;
}

}							/* namespace */

Datum
ginbuild(VQ_FUNCTION_ARGS)
{
	Relation	heap = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
	Relation	index = reinterpret_cast<Relation>(VQ_GETARG_POINTER(1));
	IndexInfo  *indexInfo = reinterpret_cast<IndexInfo *>(VQ_GETARG_POINTER(2));
	GinBuildState buildstate;

	if (RelationGetNumberOfBlocks(index) != 0)
		elog(ERROR, "index \"%s\" already contains data", RelationGetRelationName(index));

	initGinState(&buildstate.ginstate, index);
	buildstate.indtuples = 0;
	memset(&buildstate.buildStats, 0, sizeof(GinStats));

	// The index is empty, so the order of these two calls fixes the layout: the metapage comes
	// first and the entry tree's root second.
	Buffer		MetaBuffer = GinNewBuffer(index);
	Buffer		RootBuffer = GinNewBuffer(index);

	START_CRIT_SECTION();
	GinInitMetabuffer(MetaBuffer);
	MarkBufferDirty(MetaBuffer);
	GinInitBuffer(RootBuffer, GIN_LEAF);
	MarkBufferDirty(RootBuffer);
	if (RelationNeedsWAL(index))
	{
		RelFileNode node = index->fileLocator;
		WalRecordPiece rdata = {reinterpret_cast<char *>(&node), sizeof(RelFileNode), InvalidBuffer, false, nullptr};
		WalPosition recptr = XLogInsert(RM_GIN_ID, XLOG_GIN_CREATE_INDEX, &rdata);

		PageSetLSN(BufferGetPage(RootBuffer), recptr);
		PageSetLSN(BufferGetPage(MetaBuffer), recptr);
	}
	UnlockReleaseBuffer(MetaBuffer);
	UnlockReleaseBuffer(RootBuffer);
	END_CRIT_SECTION();

	// Counts the root leaf just created; the metapage is not an entry page.
	buildstate.buildStats.nEntryPages++;

	buildstate.tmpCtx = AllocSetContextCreate(CurrentMemoryContext, "Gin build temporary context", 0, 8192,
											  8 * 1024 * 1024);
	buildstate.funcCtx = AllocSetContextCreate(buildstate.tmpCtx, "Gin build temporary context for user-defined function",
											   0, 8192, 8 * 1024 * 1024);
	buildstate.accum.ginstate = &buildstate.ginstate;
	ginInitBA(&buildstate.accum);

	double		reltuples = IndexBuildHeapScan(heap, index, indexInfo, false, ginBuildCallback, &buildstate);

	MemoryContext oldCtx = SwitchToMemoryContext(buildstate.tmpCtx);

	// The scan ends with keys that never reached the memory limit, and for a small table this is
	// the only flush.
	flush_accumulator(&buildstate, &buildstate.buildStats);
	SwitchToMemoryContext(oldCtx);
	MemoryContextDelete(buildstate.tmpCtx);

	buildstate.buildStats.nTotalPages = RelationGetNumberOfBlocks(index);
	ginUpdateStats(index, &buildstate.buildStats);

	IndexBuildCounts *result = palloc_object<IndexBuildCounts>();

	result->heap_tuples = reltuples;
	result->index_tuples = buildstate.indtuples;
	VQ_RETURN_POINTER(result);
}

// Writes the empty index, a metapage and an empty root leaf, into the init fork, from which an
// unlogged index is reset after a crash. InvalidBlockNumber asks for a new page at the end of the
// fork, so the metapage must be requested before the root.
Datum
ginbuildempty(VQ_FUNCTION_ARGS)
{
	Relation	index = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
	Buffer		MetaBuffer = ReadBufferExtended(index, INIT_FORKNUM, InvalidBlockNumber, RBM_NORMAL, nullptr);

	LockBuffer(MetaBuffer, BUFFER_LOCK_EXCLUSIVE);

	Buffer		RootBuffer = ReadBufferExtended(index, INIT_FORKNUM, InvalidBlockNumber, RBM_NORMAL, nullptr);

	LockBuffer(RootBuffer, BUFFER_LOCK_EXCLUSIVE);

	START_CRIT_SECTION();
	GinInitMetabuffer(MetaBuffer);
	MarkBufferDirty(MetaBuffer);
	(void) log_newpage_buffer(MetaBuffer);
	GinInitBuffer(RootBuffer, GIN_LEAF);
	MarkBufferDirty(RootBuffer);
	(void) log_newpage_buffer(RootBuffer);
	END_CRIT_SECTION();

	/* Nothing else writes the init fork: it must be on disk before a crash can need it. */
	LockBuffer(MetaBuffer, BUFFER_LOCK_UNLOCK);
	LockBuffer(RootBuffer, BUFFER_LOCK_UNLOCK);
	FlushOneBuffer(MetaBuffer);
	FlushOneBuffer(RootBuffer);
	ReleaseBuffer(MetaBuffer);
	ReleaseBuffer(RootBuffer);
	RelationOpenSmgr(index);
	smgrimmedsync(index->storage, INIT_FORKNUM);
	VQ_RETURN_VOID();
}

// Without stored options the pending list is used; only an explicit setting can turn it off.
static bool
gin_use_fastupdate(Relation index)
{
	const GinRelOptions *options = reinterpret_cast<const GinRelOptions *>(index->options);

	return options == nullptr || options->useFastUpdate;
}

Datum
gininsert(VQ_FUNCTION_ARGS)
{
	Relation	index = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
	Datum	   *values = reinterpret_cast<Datum *>(VQ_GETARG_POINTER(1));
	bool	   *isnull = reinterpret_cast<bool *>(VQ_GETARG_POINTER(2));
	ItemPointer ht_ctid = reinterpret_cast<ItemPointer>(VQ_GETARG_POINTER(3));
	// Everything allocated for this row, including the GIN state, goes into one context that is
	// dropped at the end, so nothing is freed singly.
	MemoryContext insertCtx = AllocSetContextCreate(CurrentMemoryContext, "Gin insert temporary context", 0, 8192,
													8 * 1024 * 1024);
	MemoryContext oldCtx = SwitchToMemoryContext(insertCtx);
	GinState	ginstate;

	initGinState(&ginstate, index);

	if (gin_use_fastupdate(index))
	{
		GinPendingCollector collector;

		memset(&collector, 0, sizeof collector);
		for (int i = 0; i < ginstate.origTupdesc->natts; i++)
			ginHeapTupleFastCollect(&ginstate, &collector, static_cast<OffsetNumber>(i + 1), values[i], isnull[i],
									ht_ctid);
		// The keys of all columns are collected first, so that the row goes to the pending list in
		// a single call.
		ginHeapTupleFastInsert(&ginstate, &collector);
	}
	else
	{
		for (int i = 0; i < ginstate.origTupdesc->natts; i++)
		{
			int32		nentries;
			GinNullCategory *categories;
			OffsetNumber attnum = static_cast<OffsetNumber>(i + 1);
			Datum	   *entries = ginExtractEntries(&ginstate, attnum, values[i], isnull[i], &nentries, &categories);

			for (int32 j = 0; j < nentries; j++)
				ginEntryInsert(&ginstate, attnum, entries[j], categories[j], ht_ctid, 1, nullptr);
		}
	}

	SwitchToMemoryContext(oldCtx);
	MemoryContextDelete(insertCtx);
	// The result would report uniqueness, which this index method does not check.
	VQ_RETURN_BOOL(false);
}
