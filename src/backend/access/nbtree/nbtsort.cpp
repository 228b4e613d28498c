/*
 * nbtsort.cpp
 *	  Building a B-tree from a table: one index tuple per row is sorted, and
 *	  the tree is written bottom-up straight to the index's file, past the
 *	  buffer pool.  Leaves go left to right, each level's pages linked to
 *	  their siblings; a page's first key becomes its downlink in the level
 *	  above, built on the fly; the metapage comes last.  Each page is logged
 *	  whole when the log must carry it, and the file is synced at the end.
 */
#include "vortaq.h"

#include <cstring>

#include "access/heapam_xlog.h"
#include "access/nbtree.h"
#include "access/xlog.h"
#include "catalog/index.h"
#include "catalog/storage.h"
#include "miscadmin.h"
#include "storage/bufpage.h"
#include "storage/smgr.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/relcache.h"
#include "utils/tuplesort.h"

/* One sorted stream of index tuples. */
struct BTreeBuildSpool
{
	TupleSorter *sort;
	Relation	heapRel;
	Relation	index;
	bool		isUnique;
};

namespace
{

/* Where the pages go. */
struct BTreeBuildWriter
{
	Relation	heapRel;
	Relation	index;
	bool		useWal;			/* logged as full images */
	BlockNumber pagesAllocated; /* block 0 is kept for the metapage */
	BlockNumber pagesWritten;
	Page		zeroPage;		/* fills holes; made on first need */
};

/* The page being filled on one level. */
struct BTreeBuildLevel
{
	Page		page;
	BlockNumber block;
	IndexTuple	minKey;			/* first key of the page: its downlink above */
	OffsetNumber lastOffset;	/* 1: only the reserved high-key slot */
	uint32		level;
	Size		fullThreshold;	/* free bytes below which the page counts as full */
	BTreeBuildLevel *parent;
};

/* Free space left on inner pages: 30%. */
constexpr Size kInnerFullThreshold = static_cast<Size>(BLCKSZ) * (100 - BTREE_NONLEAF_FILLFACTOR) / 100;

/* What the row callback keeps. */
struct BTreeBuildState
{
	BTreeBuildSpool *spool;
	BTreeBuildSpool *deadSpool; /* null for a non-unique index */
	bool		haveDead;
	double		indexTuples;
};

Page
new_page(BTreeBuildWriter *writer, uint32 level, BlockNumber *block)
{
	Page		page = static_cast<Page>(palloc(BLCKSZ));
	BTreePageSpecial *special;

	_bt_pageinit(page, BLCKSZ);
	special = vq_bt_special(page);
	special->prevBlock = 0;
	special->nextBlock = 0;
	special->level = level;
	special->flags = level == 0 ? BTREE_PAGE_LEAF : 0;
	special->cycleId = 0;
	/* Slot 1 is kept for the high key, set when the page is finished. */
	reinterpret_cast<PageHeader>(page)->pd_lower += sizeof(ItemIdData);
	*block = writer->pagesAllocated++;
	return page;
}

BTreeBuildLevel *
new_level(BTreeBuildWriter *writer, uint32 level)
{
	BTreeBuildLevel *state = palloc0_object<BTreeBuildLevel>();

	state->page = new_page(writer, level, &state->block);
	state->lastOffset = BTREE_HIGH_KEY;
	state->level = level;
	state->fullThreshold = level == 0
		? RelationGetTargetPageFreeSpace(writer->index, BTREE_DEFAULT_FILLFACTOR)
		: kInnerFullThreshold;
	return state;
}

/* Writes the finished page as block and frees its image. */
void
write_page(BTreeBuildWriter *writer, Page page, BlockNumber block)
{
	Relation	index = writer->index;

	RelationOpenSmgr(index);
	if (writer->useWal)
		(void) log_newpage(&index->storage->smgr_rnode.node, MAIN_FORKNUM, block, page);

	/* Pages are finished out of their block order: fill the gap with zeros (not logged). */
	while (writer->pagesWritten < block)
	{
		if (writer->zeroPage == nullptr)
			writer->zeroPage = static_cast<Page>(palloc0(BLCKSZ));
		smgrextend(index->storage, MAIN_FORKNUM, writer->pagesWritten++, writer->zeroPage, true);
	}

	PageSetChecksumInplace(page, block);
	if (block == writer->pagesWritten)
	{
		smgrextend(index->storage, MAIN_FORKNUM, block, page, true);
		writer->pagesWritten++;
	}
	else
		smgrwrite(index->storage, MAIN_FORKNUM, block, page, true);
	pfree(page);
}

/* Places itup at off; the first data slot of an inner page gets its header only. */
void
place_item(Page page, IndexTuple itup, Size size, OffsetNumber off)
{
	IndexTupleData bare;

	if (!vq_bt_is_leaf(vq_bt_special(page)) && off == BTREE_HIGH_KEY + 1)
	{
		bare = *itup;
		bare.t_info = sizeof(IndexTupleData);
		itup = &bare;
		size = sizeof(IndexTupleData);
	}
	if (PageAddItem(page, itup, size, off, false, false) == InvalidOffsetNumber)
		elog(ERROR, "failed to add item to the index page");
}

void
add_to_level(BTreeBuildWriter *writer, BTreeBuildLevel *state, IndexTuple itup)
{
	InterruptCheck();

	Size		size = MAXALIGN(IndexTupleSize(itup));
	Page		page = state->page;

	if (size > BTREE_MAX_ITEM_SIZE)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("index row size %lu exceeds maximum %lu for index \"%s\"", static_cast<unsigned long>(size),
						static_cast<unsigned long>(BTREE_MAX_ITEM_SIZE), RelationGetRelationName(writer->index)),
				 errhint("Values larger than 1/3 of a buffer page cannot be indexed.\n"
						 "Consider a function index of an MD5 hash of the value, or use full text indexing."),
				 errtableconstraint(writer->heapRel, RelationGetRelationName(writer->index))));

	Size		free = PageGetFreeSpace(page);

	if (free < size || (free < state->fullThreshold && state->lastOffset > BTREE_HIGH_KEY + 1))
	{
		BlockNumber oldBlock = state->block;
		BlockNumber newBlock;
		Page		newPage = new_page(writer, state->level, &newBlock);
		ItemIdData *lastId = PageGetItemId(page, state->lastOffset);
		IndexTuple	last = reinterpret_cast<IndexTuple>(PageGetItem(page, lastId));

		/* The last item opens the new page and becomes the old page's high key. */
		place_item(newPage, last, ItemIdGetLength(lastId), BTREE_HIGH_KEY + 1);
		*PageGetItemId(page, BTREE_HIGH_KEY) = *lastId;
		ItemIdSetUnused(lastId);
		reinterpret_cast<PageHeader>(page)->pd_lower -= sizeof(ItemIdData);

		/* The old page's downlink goes up; the moved item is the new page's first key. */
		if (state->parent == nullptr)
			state->parent = new_level(writer, state->level + 1);
		ItemPointerSet(&state->minKey->t_tid, oldBlock, BTREE_HIGH_KEY);
		add_to_level(writer, state->parent, state->minKey);
		pfree(state->minKey);
		state->minKey = CopyIndexTuple(reinterpret_cast<IndexTuple>(
			PageGetItem(page, PageGetItemId(page, BTREE_HIGH_KEY))));

		vq_bt_special(page)->nextBlock = newBlock;
		vq_bt_special(newPage)->prevBlock = oldBlock;
		vq_bt_special(newPage)->nextBlock = 0;

		write_page(writer, page, oldBlock);
		state->page = page = newPage;
		state->block = newBlock;
		state->lastOffset = BTREE_HIGH_KEY + 1;
	}

	if (state->lastOffset == BTREE_HIGH_KEY)
		state->minKey = CopyIndexTuple(itup);	/* only the first page of each level */

	state->lastOffset++;
	place_item(page, itup, size, state->lastOffset);
}

/* Finishes every level's last page, names the root and writes the metapage. */
void
close_levels(BTreeBuildWriter *writer, BTreeBuildLevel *leaves)
{
	BlockNumber root = 0;
	uint32		rootLevel = 0;

	for (BTreeBuildLevel *state = leaves; state != nullptr; state = state->parent)
	{
		Page		page = state->page;
		PageHeader	header = reinterpret_cast<PageHeader>(page);

		if (state->parent == nullptr)
		{
			vq_bt_special(page)->flags |= BTREE_PAGE_ROOT;
			root = state->block;
			rootLevel = state->level;
		}
		else
		{
			ItemPointerSet(&state->minKey->t_tid, state->block, BTREE_HIGH_KEY);
			add_to_level(writer, state->parent, state->minKey);
			pfree(state->minKey);
			state->minKey = nullptr;
		}

		/* The rightmost page of its level has no high key: close the reserved slot. */
		OffsetNumber last = PageGetMaxOffsetNumber(page);

		for (OffsetNumber off = BTREE_HIGH_KEY; off < last; off++)
			*PageGetItemId(page, off) = *PageGetItemId(page, static_cast<OffsetNumber>(off + 1));
		header->pd_lower -= sizeof(ItemIdData);
		write_page(writer, page, state->block);
	}

	Page		meta = static_cast<Page>(palloc(BLCKSZ));

	_bt_initmetapage(meta, root, rootLevel);
	write_page(writer, meta, BTREE_METAPAGE);
}

void
build_callback(Relation index, HeapTuple htup, Datum *values, bool *isnull, bool tupleIsAlive, void *state)
{
	BTreeBuildState *build = static_cast<BTreeBuildState *>(state);
	IndexTuple	itup = index_form_tuple(RelationGetDescr(index), values, isnull);

	itup->t_tid = htup->t_self;
	if (tupleIsAlive || build->deadSpool == nullptr)
		_bt_spool(itup, build->spool);
	else
	{
		_bt_spool(itup, build->deadSpool);
		build->haveDead = true;
	}
	build->indexTuples += 1;
	pfree(itup);
}

}							/* namespace */

int32
vq_bt_compare_tuples(Relation index, ScanKey keys, SortSupportData *fast, IndexTuple a, IndexTuple b, bool *sawNull)
{
	TupleDesc	desc = RelationGetDescr(index);

	*sawNull = false;
	for (int i = 0; i < desc->natts; i++)
	{
		ScanKey		key = &keys[i];
		bool		aNull;
		bool		bNull;
		Datum		aValue = index_getattr(a, key->sk_attno, desc, &aNull);
		Datum		bValue = index_getattr(b, key->sk_attno, desc, &bNull);

		if (aNull || bNull)
		{
			*sawNull = true;
			if (aNull && bNull)
				continue;
			return aNull == ((key->sk_flags & VQ_SK_BT_NULLS_FIRST) != 0) ? -1 : 1;
		}

		int32		r = fast != nullptr && fast[i].comparator != nullptr
			? fast[i].comparator(aValue, bValue, &fast[i])
			: DatumGetInt32(FunctionCall2Coll(&key->sk_func, key->sk_collation, aValue, bValue));

		if (r != 0)
			return (key->sk_flags & VQ_SK_BT_DESC) ? (r > 0 ? -1 : 1) : r;
	}
	return 0;
}

BTreeBuildSpool *
_bt_spoolinit(Relation heapRel, Relation index, bool isUnique, bool isDead)
{
	BTreeBuildSpool *spool = palloc0_object<BTreeBuildSpool>();

	spool->heapRel = heapRel;
	spool->index = index;
	spool->isUnique = isUnique;
	/* Dead rows are few and never checked: the smaller budget does. */
	spool->sort = tuplesort_begin_index_btree(heapRel, index, isUnique, isDead ? work_mem : maintenance_work_mem,
											  false);
	return spool;
}

void
_bt_spool(IndexTuple itup, BTreeBuildSpool *spool)
{
	tuplesort_putindextuple(spool->sort, itup);
}

void
_bt_spooldestroy(BTreeBuildSpool *spool)
{
	tuplesort_end(spool->sort);
	pfree(spool);
}

void
_bt_leafbuild(BTreeBuildSpool *spool, BTreeBuildSpool *deadSpool)
{
	tuplesort_performsort(spool->sort);
	if (deadSpool != nullptr)
		tuplesort_performsort(deadSpool->sort);

	Relation	index = spool->index;
	/*
	 * A new index file is written past the WAL at wal_level minimal and
	 * synced at the end, unless this transaction has already logged a change
	 * to it (an in-place truncation): replay would undo the unlogged pages.
	 */
	const bool	skip_wal = !XLogIsNeeded() && !vq_file_logged_in_xact(index);
	BTreeBuildWriter writer{spool->heapRel, index, !skip_wal && RelationNeedsWAL(index), BTREE_METAPAGE + 1, 0,
							nullptr};
	BTreeBuildLevel *leaves = nullptr;
	bool		shouldFree;
	IndexTuple	itup = tuplesort_getindextuple(spool->sort, true, &shouldFree);
	bool		deadShouldFree = false;
	IndexTuple	dead = deadSpool != nullptr ? tuplesort_getindextuple(deadSpool->sort, true, &deadShouldFree) : nullptr;
	ScanKey		keys = dead != nullptr ? _bt_mkscankey_nodata(index) : nullptr;

	/* Both streams merged into one in key order; the main one first among equals. */
	while (itup != nullptr || dead != nullptr)
	{
		bool		takeMain = dead == nullptr;

		if (!takeMain && itup != nullptr)
		{
			bool		sawNull;

			takeMain = vq_bt_compare_tuples(index, keys, nullptr, itup, dead, &sawNull) <= 0;
		}
		IndexTuple	next = takeMain ? itup : dead;

		if (leaves == nullptr)
			leaves = new_level(&writer, 0);
		add_to_level(&writer, leaves, next);
		if (takeMain)
		{
			if (shouldFree)
				pfree(itup);
			itup = tuplesort_getindextuple(spool->sort, true, &shouldFree);
		}
		else
		{
			if (deadShouldFree)
				pfree(dead);
			dead = tuplesort_getindextuple(deadSpool->sort, true, &deadShouldFree);
		}
	}
	if (keys != nullptr)
		_bt_freeskey(keys);

	close_levels(&writer, leaves);

	/* The pages skipped the checkpoint's sync requests. */
	if (index->classRow->relpersistence == 'p')
	{
		RelationOpenSmgr(index);
		smgrimmedsync(index->storage, MAIN_FORKNUM);
	}
	if (writer.zeroPage != nullptr)
		pfree(writer.zeroPage);
}

Datum
btbuild(VQ_FUNCTION_ARGS)
{
	Relation	heap = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
	Relation	index = reinterpret_cast<Relation>(VQ_GETARG_POINTER(1));
	IndexInfo  *indexInfo = reinterpret_cast<IndexInfo *>(VQ_GETARG_POINTER(2));

	if (RelationGetNumberOfBlocks(index) != 0)
		elog(ERROR, "index \"%s\" already contains data", RelationGetRelationName(index));

	BTreeBuildState build{};

	build.spool = _bt_spoolinit(heap, index, indexInfo->unique, false);
	/* Rows dead to everyone are indexed too but never take part in the uniqueness check. */
	if (indexInfo->unique)
		build.deadSpool = _bt_spoolinit(heap, index, false, true);

	double		heapTuples = IndexBuildHeapScan(heap, index, indexInfo, true, build_callback, &build);

	if (build.deadSpool != nullptr && !build.haveDead)
	{
		_bt_spooldestroy(build.deadSpool);
		build.deadSpool = nullptr;
	}
	_bt_leafbuild(build.spool, build.deadSpool);
	_bt_spooldestroy(build.spool);
	if (build.deadSpool != nullptr)
		_bt_spooldestroy(build.deadSpool);

	IndexBuildCounts *result = palloc_object<IndexBuildCounts>();

	result->heap_tuples = heapTuples;
	result->index_tuples = build.indexTuples;
	VQ_RETURN_POINTER(result);
}
