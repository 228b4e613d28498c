/*
 * gistbuild.cpp
 *	  Building a GiST index from its table: one descent per row, or, once
 *	  the index outgrows the cache (or when "buffering" is on), the
 *	  buffering build, which parks tuples in buffers attached to inner
 *	  pages every few levels and pushes them down a whole buffer at a time.
 */
#include "vortaq.h"

#include <cmath>
#include <cstring>

#include "access/genam.h"
#include "access/gist_private.h"
#include "access/xloginsert.h"
#include "catalog/index.h"
#include "miscadmin.h"
#include "optimizer/cost.h"
#include "storage/bufmgr.h"
#include "utils/guc.h"
#include "utils/memutils.h"

namespace
{

// A build starts in AUTO, STATS or DISABLED. gistInitBuffering moves it from AUTO or STATS to
// ACTIVE, or to DISABLED when buffering cannot pay, and neither of those two states is left again.
enum GistBuildMode
{
	GIST_BUFFERING_DISABLED = 0,
	// Inserts row by row and watches the index size against effective_cache_size.
	GIST_BUFFERING_AUTO = 1,
	// Buffering was asked for, but rows first go in one by one so that their average size is known
	// when the buffers are sized.
	GIST_BUFFERING_STATS = 2,
	GIST_BUFFERING_ACTIVE = 3
};

// Rows between two size checks in AUTO mode, so that the block count isn't fetched for each row.
constexpr int BUFFERING_MODE_SWITCH_CHECK_STEP = 256;
// Rows that STATS mode gathers before switching, and also the interval at which ACTIVE mode
// recomputes pagesPerBuffer.
constexpr int BUFFERING_MODE_TUPLE_SIZE_STATS_TARGET = 4096;

// State handed through the heap scan to gistBuildCallback. gistbuild zeroes it; gfbb and parentMap
// stay null until gistInitBuffering succeeds, so only code that runs in ACTIVE mode may use them.
struct GistBuildContext
{
	Relation	indexrel;
	GISTstate  *giststate;
	int64		indtuples;
	// Sum of IndexTupleSize over the rows inserted so far; divided by indtuples it gives the
	// average tuple size behind the buffer sizing.
	int64		indtuplesSize;
	// Bytes per page to leave unused, derived from the fillfactor.
	Size		freespace;
	GistBuildBufferSet *gfbb;
	DynaHashTable *parentMap;
	GistBuildMode bufferingMode;
};

struct ParentMapEntry
{
	// The hash key, which must stay the first field because the table looks for it at the start of
	// the entry.
	BlockNumber childblkno;
	BlockNumber parentblkno;
};

// Creates the table in the current context, which must outlive single rows. gistBuildCallback
// therefore leaves tempCxt before it calls gistInitBuffering.
void
gistInitParentMap(GistBuildContext *buildstate)
{
	DynaHashControl hashCtl;

	memset(&hashCtl, 0, sizeof hashCtl);
	hashCtl.key_size = sizeof(BlockNumber);
	hashCtl.entry_size = sizeof(ParentMapEntry);
	hashCtl.hash = oid_hash;
	hashCtl.context = CurrentMemoryContext;
	buildstate->parentMap = hash_create("gistbuild parent map", 1024, &hashCtl,
										DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
}

// Enters or overwrites: a child that is already known simply gets the new parent, which is how
// entries follow downlinks moved by a split.
void
gistMemorizeParent(GistBuildContext *buildstate, BlockNumber child, BlockNumber parent)
{
	bool		found;
	ParentMapEntry *entry = static_cast<ParentMapEntry *>(
		hash_search(buildstate->parentMap, &child, HASH_ACTION_ENTER, &found));

	entry->parentblkno = parent;
}

// Points every child found on this inner page at the page itself. It is run on pages that came out
// of a split, whose children may still be mapped to the page they were on before. The caller holds
// the lock on parentbuf.
void
gistMemorizeAllDownlinks(GistBuildContext *buildstate, Buffer parentbuf)
{
	BlockNumber parentblkno = BufferGetBlockNumber(parentbuf);
	Page		page = BufferGetPage(parentbuf);
	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

	for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++)
	{
		IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));

		gistMemorizeParent(buildstate, ItemPointerGetBlockNumber(&itup->t_tid), parentblkno);
	}
}

BlockNumber
gistGetParent(GistBuildContext *buildstate, BlockNumber child)
{
	bool		found;
	ParentMapEntry *entry = static_cast<ParentMapEntry *>(
		hash_search(buildstate->parentMap, &child, HASH_ACTION_FIND, &found));

	// A miss means that a descent or split failed to record this child, so the build cannot go on.
	if (!found)
		elog(ERROR, "could not find parent of block %d in lookup table", static_cast<int>(child));
	return entry->parentblkno;
}

/* Room on a page for tuples after the free space to keep: 8192 - 24 - 16 - 4. */
Size
page_room(GistBuildContext *buildstate)
{
	// With a fillfactor of 90, freespace is 819 and the result is 8148 - 819 = 7329 bytes.
	return BLCKSZ - SizeOfPageHeaderData - sizeof(GistPageSpecial) - sizeof(ItemIdData) - buildstate->freespace;
}

// Sizes a buffer at twice the number of pages expected levelStep levels further down. With 7329
// bytes of room, 40-byte tuples and a levelStep of 1, that is rint(2 * 183.2) = 366 pages. At
// least one row must have been counted, since indtuples is a divisor.
int
calculatePagesPerBuffer(GistBuildContext *buildstate, int levelStep)
{
	double		pageFreeSpace = static_cast<double>(page_room(buildstate));
	double		avgIndexTuplesPerPage = pageFreeSpace /
		(static_cast<double>(buildstate->indtuplesSize) / static_cast<double>(buildstate->indtuples));

	return static_cast<int>(rint(2.0 * pow(avgIndexTuplesPerPage, levelStep)));
}

// Counts the steps from the root to a leaf: 0 if the root is itself a leaf, 1 if its children are
// leaves. Levels are numbered upwards from the leaves, so a page keeps its level when the root
// splits.
int
gistGetMaxLevel(Relation index)
{
	int			maxLevel = 0;
	BlockNumber blkno = GIST_ROOT_BLKNO;

	for (;;)
	{
		Buffer		buffer = ReadBuffer(index, blkno);

		LockBuffer(buffer, BUFFER_LOCK_SHARE);

		Page		page = BufferGetPage(buffer);

		if (GistPageIsLeaf(page))
		{
			UnlockReleaseBuffer(buffer);
			break;
		}

		// The first downlink serves as well as another, because all leaves of a GiST tree are at
		// the same depth.
		IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, FirstOffsetNumber)));

		blkno = ItemPointerGetBlockNumber(&itup->t_tid);
		UnlockReleaseBuffer(buffer);
		maxLevel++;
	}
	return maxLevel;
}

// Chooses levelStep, the distance between levels with buffers, as the largest value that passes
// both memory tests below, then sets up the buffers and the parent map. If not even 1 passes, the
// build goes on without buffering.
void
gistInitBuffering(GistBuildContext *buildstate)
{
	Relation	index = buildstate->indexrel;
	Size		pageFreeSpace = page_room(buildstate);
	Size		itupAvgSize = static_cast<Size>(static_cast<double>(buildstate->indtuplesSize) /
											  static_cast<double>(buildstate->indtuples));
	// A lower bound for the tuple size: the header plus each fixed column width, or 4 bytes for a
	// column of variable length. It yields the highest fan-out a page could have.
	Size		itupMinSize = MAXALIGN(sizeof(IndexTupleData));

	for (int i = 0; i < index->tupleDesc->natts; i++)
	{
		if (index->tupleDesc->attrs[i]->attlen < 0)
			itupMinSize += 4;
		else
			itupMinSize += index->tupleDesc->attrs[i]->attlen;
	}

	// Both divisions are done on integers, so a fraction of a tuple is dropped before the
	// conversion to double.
	double		avgIndexTuplesPerPage = static_cast<double>(pageFreeSpace / itupAvgSize);
	double		maxIndexTuplesPerPage = static_cast<double>(pageFreeSpace / itupMinSize);
	int			levelStep = 1;

	for (;;)
	{
		// Pages in a subtree of levelStep + 1 levels, as a geometric sum. With 100 tuples per
		// page, a levelStep of 1 gives 1 + 100 = 101 pages and 2 gives 10101. If
		// effective_cache_size is 16384 pages, the limit is 4096, so 1 passes and 2 stops the
		// loop.
		double		subtreesize = (1 - pow(avgIndexTuplesPerPage, static_cast<double>(levelStep + 1))) /
			(1 - avgIndexTuplesPerPage);

		if (subtreesize > static_cast<double>(effective_cache_size / 4))
			break;

		// Emptying one buffer may touch this many buffers below it, each holding its last page in
		// memory, so they have to fit in maintenance_work_mem, which is converted from kilobytes
		// to pages. If 610 minimal tuples fit on a page and 65536 kB are allowed, 610 stays below
		// 8192, but 610 squared does not.
		double		maxlowestlevelpages = pow(maxIndexTuplesPerPage, static_cast<double>(levelStep));

		if (maxlowestlevelpages > static_cast<double>(maintenance_work_mem) * 1024 / BLCKSZ)
			break;
		levelStep++;
	}
	// The loop ends on the first value that failed, so the one before it is the answer.
	levelStep--;

	if (levelStep <= 0)
	{
		elog(DEBUG1, "failed to switch to buffered GiST build");
		buildstate->bufferingMode = GIST_BUFFERING_DISABLED;
		return;
	}

	int			pagesPerBuffer = calculatePagesPerBuffer(buildstate, levelStep);

	// The tree already holds the rows inserted so far, so its present height becomes the starting
	// rootlevel.
	buildstate->gfbb = gistInitBuildBuffers(pagesPerBuffer, levelStep, gistGetMaxLevel(index));
	// The map can start empty: gistProcessItup records an inner child on its way down, before a
	// tuple is placed on that child and can split it.
	gistInitParentMap(buildstate);
	buildstate->bufferingMode = GIST_BUFFERING_ACTIVE;
	elog(DEBUG1, "switched to buffered GiST build; level step = %d, pagesPerBuffer = %d", levelStep,
		 pagesPerBuffer);
}

Buffer		gistBufferingFindCorrectParent(GistBuildContext *buildstate, BlockNumber childblkno, int level,
										   BlockNumber *parentblkno, OffsetNumber *downlinkoffnum);

// Places tuples on a page that the caller has pinned and locked, and carries splits upwards by
// calling itself for the parent. The pages are released here, not by the caller. parentblk and
// downlinkoffnum matter for a leaf; for higher levels the parent comes from the map. Returns the
// block on which the tuple landed, which after a split may differ from the one passed in.
BlockNumber
gistbufferinginserttuples(GistBuildContext *buildstate, Buffer buffer, int level, IndexTuple *itup, int ntup,
						  OffsetNumber oldoffnum, BlockNumber parentblk, OffsetNumber downlinkoffnum)
{
	GistBuildBufferSet *gfbb = buildstate->gfbb;
	List	   *splitinfo;
	BlockNumber placed_to_blk = InvalidBlockNumber;
	bool		is_split = gistplacetopage(buildstate->indexrel, buildstate->freespace, buildstate->giststate, buffer,
										   itup, ntup, oldoffnum, &placed_to_blk, InvalidBuffer, &splitinfo, false);

	// The root keeps its block number and now points at new pages that took over its contents. The
	// tree has grown by one level, while the level numbers of the existing pages stay as they
	// were.
	if (is_split && BufferGetBlockNumber(buffer) == GIST_ROOT_BLKNO)
	{
		Page		page = BufferGetPage(buffer);

		gfbb->rootlevel++;
		elog(DEBUG2, "splitting GiST root page, now %d levels deep", gfbb->rootlevel);

		// The former children of the root now hang below the new pages, so both layers are
		// recorded again. At rootlevel 1 the children are leaves, whose parent isn't looked up in
		// the map.
		if (gfbb->rootlevel > 1)
		{
			OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

			for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++)
			{
				IndexTuple	ituple = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
				BlockNumber childblkno = ItemPointerGetBlockNumber(&ituple->t_tid);
				Buffer		childbuf = ReadBuffer(buildstate->indexrel, childblkno);

				LockBuffer(childbuf, BUFFER_LOCK_SHARE);
				gistMemorizeAllDownlinks(buildstate, childbuf);
				UnlockReleaseBuffer(childbuf);
				gistMemorizeParent(buildstate, childblkno, GIST_ROOT_BLKNO);
			}
		}
	}

	if (splitinfo != NIL)
	{
		// The parent comes back locked and stays so until the recursive call below has inserted
		// the new downlinks into it.
		Buffer		parentBuffer = gistBufferingFindCorrectParent(buildstate, BufferGetBlockNumber(buffer), level,
																  &parentblk, &downlinkoffnum);

		// Has to run before the downlinks are collected, because moving parked tuples to the new
		// pages' buffers can replace a downlink by a wider one.
		gistRelocateBuildBuffersOnSplit(gfbb, buildstate->giststate, buildstate->indexrel, level, buffer,
										splitinfo);

		IndexTuple *downlinks = static_cast<IndexTuple *>(palloc(sizeof(IndexTuple) * list_length(splitinfo)));
		int			ndownlinks = 0;

		ListElement *lc;

	foreach(lc, splitinfo)
		{
			GistSplitDownlink *si = static_cast<GistSplitDownlink *>(lfirst(lc));

			// The new pages start out under this parent. If the parent splits in the recursive
			// call, its own pass through this loop corrects the entries.
			if (level > 0)
				gistMemorizeParent(buildstate, BufferGetBlockNumber(si->buf), BufferGetBlockNumber(parentBuffer));
			// Children that moved to a new page are still mapped to the old one. At level 1 the
			// children are leaves and need no entry.
			if (level > 1)
				gistMemorizeAllDownlinks(buildstate, si->buf);
			UnlockReleaseBuffer(si->buf);
			downlinks[ndownlinks++] = si->downlink;
		}

		// The first downlink replaces the old one at downlinkoffnum. No parent is passed on, since
		// levels above 0 find theirs in the map.
		gistbufferinginserttuples(buildstate, parentBuffer, level + 1, downlinks, ndownlinks, downlinkoffnum,
								  InvalidBlockNumber, InvalidOffsetNumber);
	}
	else
		UnlockReleaseBuffer(buffer);
	return placed_to_blk;
}

// Returns the parent pinned and exclusively locked, with *downlinkoffnum set to the position of
// the child's downlink. Inner pages find their parent in the map; a leaf depends on the block its
// caller remembered from the descent.
Buffer
gistBufferingFindCorrectParent(GistBuildContext *buildstate, BlockNumber childblkno, int level,
							   BlockNumber *parentblkno, OffsetNumber *downlinkoffnum)
{
	BlockNumber parent;

	if (level > 0)
		parent = gistGetParent(buildstate, childblkno);
	else
	{
		if (*parentblkno == InvalidBlockNumber)
			elog(ERROR, "no parent buffer provided of child %d", static_cast<int>(childblkno));
		parent = *parentblkno;
	}

	Buffer		buffer = ReadBuffer(buildstate->indexrel, parent);
	Page		page = BufferGetPage(buffer);

	LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
	gistcheckpage(buildstate->indexrel, buffer);

	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

	// Tries the remembered offset first. It is only a hint, because an insertion or split on the
	// parent may have shifted the downlink.
	if (parent == *parentblkno && *parentblkno != InvalidBlockNumber && *downlinkoffnum != InvalidOffsetNumber &&
		*downlinkoffnum <= maxoff)
	{
		IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, *downlinkoffnum)));

		if (ItemPointerGetBlockNumber(&itup->t_tid) == childblkno)
			return buffer;
	}

	// The map names the right page even after splits, so searching this one page is enough and no
	// right sibling is followed.
	for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++)
	{
		IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));

		if (ItemPointerGetBlockNumber(&itup->t_tid) == childblkno)
		{
			*downlinkoffnum = off;
			return buffer;
		}
	}
	elog(ERROR, "failed to re-find parent for block %u", childblkno);
	return InvalidBuffer;
}

// Carries one tuple down from startblkno until it reaches a level with buffers or a leaf. Returns
// true when the buffer that received it has overflowed, which tells the caller to stop pushing
// tuples down for now.
bool
gistProcessItup(GistBuildContext *buildstate, IndexTuple itup, BlockNumber startblkno, int startlevel)
{
	GISTstate  *giststate = buildstate->giststate;
	GistBuildBufferSet *gfbb = buildstate->gfbb;
	Relation	indexrel = buildstate->indexrel;
	BlockNumber blkno = startblkno;
	int			level = startlevel;
	BlockNumber parentblkno = InvalidBlockNumber;
	OffsetNumber downlinkoffnum = InvalidOffsetNumber;

	InterruptCheck();

	for (;;)
	{
		if (level == 0)
			break;
		// The starting level is exempt; otherwise a tuple just popped from a buffer would go
		// straight back into it.
		if (LEVEL_HAS_BUFFERS(level, gfbb) && level != startlevel)
			break;

		Buffer		buffer = ReadBuffer(indexrel, blkno);

		LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);

		Page		page = BufferGetPage(buffer);
		OffsetNumber childoffnum = gistchoose(indexrel, page, itup, giststate);
		IndexTuple	idxtuple = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, childoffnum)));
		BlockNumber childblkno = ItemPointerGetBlockNumber(&idxtuple->t_tid);

		// Must come before the downlink is adjusted: if that splits this page, the split code
		// updates the entry, and recording blkno afterwards would overwrite it with a stale
		// parent.
		if (level > 1)
			gistMemorizeParent(buildstate, childblkno, blkno);

		// Yields a tuple only if the downlink's key doesn't cover the new tuple yet. Widening it
		// on the way down keeps parent keys valid for tuples still waiting in buffers.
		IndexTuple	newtup = gistgetadjusted(indexrel, idxtuple, itup, giststate);

		// The insertion may split the page, so blkno becomes the page that now holds the downlink,
		// and thus the child's true parent.
		if (newtup != nullptr)
			blkno = gistbufferinginserttuples(buildstate, buffer, level, &newtup, 1, childoffnum,
											  InvalidBlockNumber, InvalidOffsetNumber);
		else
			UnlockReleaseBuffer(buffer);

		parentblkno = blkno;
		downlinkoffnum = childoffnum;
		blkno = childblkno;
		level--;
	}

	if (LEVEL_HAS_BUFFERS(level, gfbb))
	{
		GistSubtreeBuffer *childNodeBuffer = gistGetNodeBuffer(gfbb, giststate, blkno, level);

		gistPushItupToNodeBuffer(gfbb, childNodeBuffer, itup);
		return BUFFER_OVERFLOWED(childNodeBuffer, gfbb);
	}

	Buffer		buffer = ReadBuffer(indexrel, blkno);

	LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
	// Parent and offset from the last step are passed on because a leaf split has no map lookup to
	// fall back on.
	gistbufferinginserttuples(buildstate, buffer, level, &itup, 1, InvalidOffsetNumber, parentblkno,
							  downlinkoffnum);
	return false;
}

// Empties queued buffers until none is left. New entries go to the front, so a lower buffer that
// fills up meanwhile is handled before those that were already waiting.
void
gistProcessEmptyingQueue(GistBuildContext *buildstate)
{
	GistBuildBufferSet *gfbb = buildstate->gfbb;

	while (gfbb->bufferEmptyingQueue != NIL)
	{
		GistSubtreeBuffer *emptyingNodeBuffer = static_cast<GistSubtreeBuffer *>(
			lfirst(list_head(gfbb->bufferEmptyingQueue)));

		gfbb->bufferEmptyingQueue = list_delete_first(gfbb->bufferEmptyingQueue);
		// Cleared before the work starts, so that the buffer can be queued again if tuples are
		// pushed into it meanwhile.
		emptyingNodeBuffer->queuedForEmptying = false;
		// Writes out the last pages still in memory from the previous round, which makes room for
		// those of the buffers about to be filled.
		gistUnloadNodeBuffers(gfbb);

		for (;;)
		{
			IndexTuple	itup;

			if (!gistPopItupFromNodeBuffer(gfbb, emptyingNodeBuffer, &itup))
				break;
			// On true the rest of the tuples stay parked in this buffer. A later push queues it
			// again once it counts as half filled, or gistEmptyAllBuffers picks it up at the end.
			if (gistProcessItup(buildstate, itup, emptyingNodeBuffer->nodeBlocknum, emptyingNodeBuffer->level))
			{
				MemoryContextReset(buildstate->giststate->tempCxt);
				break;
			}
			// Frees the popped tuple and what its descent allocated.
			MemoryContextReset(buildstate->giststate->tempCxt);
		}
	}
}

// Flushes what is still parked after the scan. It goes from the top level down because tuples only
// move downwards, so a finished level receives no more of them.
void
gistEmptyAllBuffers(GistBuildContext *buildstate)
{
	GistBuildBufferSet *gfbb = buildstate->gfbb;
	MemoryContext oldCtx = SwitchToMemoryContext(buildstate->giststate->tempCxt);

	for (int i = gfbb->buffersOnLevelsLen - 1; i >= 0; i--)
	{
		while (gfbb->buffersOnLevels[i] != NIL)
		{
			GistSubtreeBuffer *nodeBuffer = static_cast<GistSubtreeBuffer *>(
				lfirst(list_head(gfbb->buffersOnLevels[i])));

			// A buffer leaves the list only once it is found empty, as a single pass may stop
			// early on an overflow below.
			if (nodeBuffer->blocksCount != 0)
			{
				if (!nodeBuffer->queuedForEmptying)
				{
					// The queue's cells must not be allocated in tempCxt, which is reset while the
					// queue is being worked off.
					SwitchToMemoryContext(gfbb->context);
					nodeBuffer->queuedForEmptying = true;
					gfbb->bufferEmptyingQueue = lcons(nodeBuffer, gfbb->bufferEmptyingQueue);
					SwitchToMemoryContext(buildstate->giststate->tempCxt);
				}
				gistProcessEmptyingQueue(buildstate);
			}
			else
				gfbb->buffersOnLevels[i] = list_delete_first(gfbb->buffersOnLevels[i]);
		}
		elog(DEBUG2, "emptied all buffers at level %d", i);
	}
	SwitchToMemoryContext(oldCtx);
}

// Called by the heap scan for each row to index. Forms the tuple in tempCxt, inserts it directly
// or through the buffers, updates the totals and then decides whether to switch to buffering.
void
gistBuildCallback(Relation index, HeapTuple htup, Datum *values, bool *isnull, bool tupleIsAlive, void *state)
{
	(void) tupleIsAlive;
	GistBuildContext *buildstate = static_cast<GistBuildContext *>(state);
	MemoryContext oldCtx = SwitchToMemoryContext(buildstate->giststate->tempCxt);
	IndexTuple	itup = gistFormTuple(buildstate->giststate, index, values, isnull, true);

	itup->t_tid = htup->t_self;

	/* Emptying buffers resets the temporary context, the tuple's with it. */
	int64		itupSize = static_cast<int64>(IndexTupleSize(itup));

	if (buildstate->bufferingMode == GIST_BUFFERING_ACTIVE)
	{
		// The return value can be ignored, since a buffer that filled up has been queued and is
		// emptied by the next call.
		gistProcessItup(buildstate, itup, GIST_ROOT_BLKNO, buildstate->gfbb->rootlevel);
		gistProcessEmptyingQueue(buildstate);
	}
	else
		gistdoinsert(index, itup, buildstate->freespace, buildstate->giststate);

	buildstate->indtuples += 1;
	buildstate->indtuplesSize += itupSize;

	SwitchToMemoryContext(oldCtx);
	MemoryContextReset(buildstate->giststate->tempCxt);

	// The average size may drift as the scan goes on, so the buffer capacity is refreshed every
	// 4096 rows.
	if (buildstate->bufferingMode == GIST_BUFFERING_ACTIVE &&
		buildstate->indtuples % BUFFERING_MODE_TUPLE_SIZE_STATS_TARGET == 0)
		buildstate->gfbb->pagesPerBuffer = calculatePagesPerBuffer(buildstate, buildstate->gfbb->levelStep);

	// gistInitBuffering leaves both of these modes whatever its outcome, so it runs at most once
	// per build.
	if ((buildstate->bufferingMode == GIST_BUFFERING_AUTO &&
		 buildstate->indtuples % BUFFERING_MODE_SWITCH_CHECK_STEP == 0 &&
		 effective_cache_size < static_cast<int>(RelationGetNumberOfBlocks(index))) ||
		(buildstate->bufferingMode == GIST_BUFFERING_STATS &&
		 buildstate->indtuples >= BUFFERING_MODE_TUPLE_SIZE_STATS_TARGET))
		gistInitBuffering(buildstate);
}

}							/* namespace */

// Accepts exactly the three lower-case words; a null pointer is rejected like a wrong word.
void
gistValidateBufferingOption(const char *value)
{
	if (value == nullptr || (strcmp(value, "on") != 0 && strcmp(value, "off") != 0 && strcmp(value, "auto") != 0))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("invalid value for \"buffering\" option"),
				 errdetail("Valid values are \"on\", \"off\", and \"auto\".")));
}

// Writes an empty leaf as the root, feeds the table's rows to gistBuildCallback, flushes remaining
// buffers and returns the row counts.
Datum
gistbuild(VQ_FUNCTION_ARGS)
{
	Relation	heap = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
	Relation	index = reinterpret_cast<Relation>(VQ_GETARG_POINTER(1));
	IndexInfo  *indexInfo = reinterpret_cast<IndexInfo *>(VQ_GETARG_POINTER(2));
	GistBuildContext buildstate;
	int			fillfactor = 90;

	memset(&buildstate, 0, sizeof buildstate);
	buildstate.indexrel = index;
	buildstate.bufferingMode = GIST_BUFFERING_AUTO;
	if (index->options != nullptr)
	{
		GistRelOptions *options = reinterpret_cast<GistRelOptions *>(index->options);
		// The option's string is stored inside the options block, at an offset from its start.
		const char *bufferingMode = reinterpret_cast<const char *>(options) + options->bufferingModeOffset;

		if (strcmp(bufferingMode, "on") == 0)
			buildstate.bufferingMode = GIST_BUFFERING_STATS;
		else if (strcmp(bufferingMode, "off") == 0)
			buildstate.bufferingMode = GIST_BUFFERING_DISABLED;
		fillfactor = options->fillfactor;
	}
	// A fillfactor of 90 gives 8192 * 10 / 100 = 819 bytes.
	buildstate.freespace = BLCKSZ * (100 - fillfactor) / 100;

	if (RelationGetNumberOfBlocks(index) != 0)
		elog(ERROR, "index \"%s\" already contains data", RelationGetRelationName(index));

	buildstate.giststate = initGISTstate(index);
	buildstate.giststate->tempCxt = createTempGistContext();

	// The index has no blocks yet, so this page becomes the root.
	Buffer		buffer = gistNewBuffer(index);

	// Initializing the root and logging it belong together; no error may come between them.
	START_CRIT_SECTION();
	GISTInitBuffer(buffer, F_LEAF);
	MarkBufferDirty(buffer);
	if (RelationNeedsWAL(index))
	{
		RelFileNode node = index->fileLocator;
		WalRecordPiece rdata = {reinterpret_cast<char *>(&node), sizeof(RelFileNode), InvalidBuffer, false,
								nullptr};

		PageSetLSN(BufferGetPage(buffer), XLogInsert(RM_GIST_ID, XLOG_GIST_CREATE_INDEX, &rdata));
	}
	else
		PageSetLSN(BufferGetPage(buffer), gistGetFakeLSN(index));
	UnlockReleaseBuffer(buffer);
	END_CRIT_SECTION();

	buildstate.indtuples = 0;
	buildstate.indtuplesSize = 0;

	double		reltuples = IndexBuildHeapScan(heap, index, indexInfo, true, gistBuildCallback, &buildstate);

	if (buildstate.bufferingMode == GIST_BUFFERING_ACTIVE)
	{
		elog(DEBUG1, "all tuples processed, emptying buffers");
		// Rows still parked in buffers are not in the index yet; skipping this would lose them.
		gistEmptyAllBuffers(&buildstate);
		gistFreeBuildBuffers(buildstate.gfbb);
	}

	MemoryContextDelete(buildstate.giststate->tempCxt);
	freeGISTstate(buildstate.giststate);

	IndexBuildCounts *result = palloc_object<IndexBuildCounts>();

	result->heap_tuples = reltuples;
	result->index_tuples = static_cast<double>(buildstate.indtuples);
	VQ_RETURN_POINTER(result);
}
