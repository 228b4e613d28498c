/*
 * gistbuildbuffers.cpp
 *	  The buffers of a buffering GiST build: per inner page a stack of
 *	  8192-byte pages of parked tuples, of which only the last is kept in
 *	  memory (and only while the buffer is filled or emptied); the others
 *	  live in one temporary file whose blocks are reused through a free
 *	  list.  Also the redistribution of a buffer when its page splits.
 */
#include "vortaq.h"

#include <cstring>

#include "access/gist_private.h"
#include "miscadmin.h"
#include "storage/buffile.h"
#include "utils/memutils.h"

namespace
{

// The page is allocated in gfbb->context, because tempCxt is reset while tuples are still parked.
GistBufferPage *
gistAllocateNewPageBuffer(GistBuildBufferSet *gfbb)
{
	GistBufferPage *pageBuffer = static_cast<GistBufferPage *>(MemoryContextAllocZero(gfbb->context, BLCKSZ));

	// Marks the bottom page of the stack; popping stops following the chain here.
	pageBuffer->prev = InvalidBlockNumber;
	pageBuffer->freespace = BUFFER_PAGE_FREE;
	return pageBuffer;
}

// Remembers which buffers hold a page in memory so that gistUnloadNodeBuffers can find them.
// Temporary buffers are left out: the one made during a split is a local variable, and a pointer
// to it would dangle.
void
gistAddLoadedBuffer(GistBuildBufferSet *gfbb, GistSubtreeBuffer *nodeBuffer)
{
	if (nodeBuffer->isTemp)
		return;
	if (gfbb->loadedBuffersCount >= gfbb->loadedBuffersLen)
	{
		gfbb->loadedBuffersLen *= 2;
		gfbb->loadedBuffers = static_cast<GistSubtreeBuffer **>(
			repalloc(gfbb->loadedBuffers, gfbb->loadedBuffersLen * sizeof(GistSubtreeBuffer *)));
	}
	gfbb->loadedBuffers[gfbb->loadedBuffersCount++] = nodeBuffer;
}

// Hands out the block released last, or else the next block past the end of the file.
long
gistBuffersGetFreeBlock(GistBuildBufferSet *gfbb)
{
	if (gfbb->nFreeBlocks > 0)
		return gfbb->freeBlocks[--gfbb->nFreeBlocks];
	return gfbb->nFileBlocks++;
}

// The caller must have read the block already, because the next request may get it and overwrite
// it.
void
gistBuffersReleaseBlock(GistBuildBufferSet *gfbb, long blocknum)
{
	if (gfbb->nFreeBlocks >= gfbb->freeBlocksLen)
	{
		gfbb->freeBlocksLen *= 2;
		gfbb->freeBlocks = static_cast<BlockNumber *>(repalloc(gfbb->freeBlocks,
															   gfbb->freeBlocksLen * sizeof(BlockNumber)));
	}
	gfbb->freeBlocks[gfbb->nFreeBlocks++] = static_cast<BlockNumber>(blocknum);
}

void
ReadTempFileBlock(BufFile *file, long blknum, void *ptr)
{
	if (BufFileSeekBlock(file, blknum) != 0)
		elog(ERROR, "could not seek temporary file: %m");
	if (BufFileRead(file, ptr, BLCKSZ) != BLCKSZ)
		elog(ERROR, "could not read temporary file: %m");
}

void
WriteTempFileBlock(BufFile *file, long blknum, const void *ptr)
{
	if (BufFileSeekBlock(file, blknum) != 0)
		elog(ERROR, "could not seek temporary file: %m");
	if (BufFileWrite(file, ptr, BLCKSZ) != BLCKSZ)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not write block %ld of temporary file: %m", blknum)));
}

// Brings the top page back into memory. Does nothing if it is there already or the buffer is
// empty.
void
gistLoadNodeBuffer(GistBuildBufferSet *gfbb, GistSubtreeBuffer *nodeBuffer)
{
	if (nodeBuffer->pageBuffer == nullptr && nodeBuffer->blocksCount > 0)
	{
		nodeBuffer->pageBuffer = gistAllocateNewPageBuffer(gfbb);
		ReadTempFileBlock(gfbb->pfile, nodeBuffer->pageBlocknum, nodeBuffer->pageBuffer);
		// From here on the page exists only in memory, so its block can serve another buffer.
		gistBuffersReleaseBlock(gfbb, nodeBuffer->pageBlocknum);
		gistAddLoadedBuffer(gfbb, nodeBuffer);
		nodeBuffer->pageBlocknum = InvalidBlockNumber;
	}
}

// Writes the top page to a free block, not necessarily the one it came from, and drops the copy in
// memory. A buffer without a page in memory is skipped.
void
gistUnloadNodeBuffer(GistBuildBufferSet *gfbb, GistSubtreeBuffer *nodeBuffer)
{
	if (nodeBuffer->pageBuffer != nullptr)
	{
		long		blkno = gistBuffersGetFreeBlock(gfbb);

		WriteTempFileBlock(gfbb->pfile, blkno, nodeBuffer->pageBuffer);
		pfree(nodeBuffer->pageBuffer);
		nodeBuffer->pageBuffer = nullptr;
		nodeBuffer->pageBlocknum = static_cast<BlockNumber>(blkno);
	}
}

// Tuples fill the page from its end towards its start, so freespace is both the room left and the
// offset of the newest tuple. With 8000 bytes free, a 40-byte tuple leaves 7960 and is stored at
// data offset 7960. The caller has to check the room first.
void
gistPlaceItupToPage(GistBufferPage *pageBuffer, IndexTuple itup)
{
	Size		itupsz = MAXALIGN(IndexTupleSize(itup));

	pageBuffer->freespace -= static_cast<uint32>(itupsz);
	memcpy(reinterpret_cast<char *>(pageBuffer) + BUFFER_PAGE_DATA_OFFSET + pageBuffer->freespace, itup,
		   IndexTupleSize(itup));
}

// Takes the newest tuple, the one at offset freespace, and copies it into the current context,
// since the page may be reused or freed right after.
void
gistGetItupFromPage(GistBufferPage *pageBuffer, IndexTuple *itup)
{
	IndexTuple	ptr = reinterpret_cast<IndexTuple>(reinterpret_cast<char *>(pageBuffer) + BUFFER_PAGE_DATA_OFFSET +
												   pageBuffer->freespace);
	Size		itupsz = IndexTupleSize(ptr);

	*itup = static_cast<IndexTuple>(palloc(itupsz));
	memcpy(*itup, ptr, itupsz);
	// Adds back the aligned size, exactly what gistPlaceItupToPage subtracted.
	pageBuffer->freespace += static_cast<uint32>(MAXALIGN(itupsz));
}

}							/* namespace */

// Everything is allocated in the caller's current context, which is remembered in gfbb->context
// and has to last for the whole build.
GistBuildBufferSet *
gistInitBuildBuffers(int pagesPerBuffer, int levelStep, int maxLevel)
{
	GistBuildBufferSet *gfbb = static_cast<GistBuildBufferSet *>(palloc0(sizeof(GistBuildBufferSet)));

	gfbb->pagesPerBuffer = pagesPerBuffer;
	gfbb->levelStep = levelStep;
	gfbb->pfile = BufFileCreateTemp(false);
	gfbb->nFileBlocks = 0;
	gfbb->nFreeBlocks = 0;
	gfbb->freeBlocksLen = 32;
	gfbb->freeBlocks = static_cast<BlockNumber *>(palloc(gfbb->freeBlocksLen * sizeof(BlockNumber)));

	DynaHashControl hashCtl;

	memset(&hashCtl, 0, sizeof hashCtl);
	hashCtl.key_size = sizeof(BlockNumber);
	hashCtl.entry_size = sizeof(GistSubtreeBuffer);
	hashCtl.hash = tag_hash;
	hashCtl.context = CurrentMemoryContext;
	gfbb->nodeBuffersTab = hash_create("gistbuildbuffers", 1024, &hashCtl,
									   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
	gfbb->bufferEmptyingQueue = NIL;
	// Starts with a single level; gistGetNodeBuffer extends the array when a higher level gets its
	// first buffer.
	gfbb->buffersOnLevelsLen = 1;
	gfbb->buffersOnLevels = static_cast<List **>(palloc(sizeof(List *) * gfbb->buffersOnLevelsLen));
	gfbb->buffersOnLevels[0] = NIL;
	gfbb->loadedBuffersLen = 32;
	gfbb->loadedBuffers = static_cast<GistSubtreeBuffer **>(palloc(gfbb->loadedBuffersLen * sizeof(GistSubtreeBuffer *)));
	gfbb->loadedBuffersCount = 0;
	gfbb->rootlevel = maxLevel;
	gfbb->context = CurrentMemoryContext;
	return gfbb;
}

// Finds the buffer of a page or creates an empty one. level is used only on creation; an existing
// buffer keeps the level it was given.
GistSubtreeBuffer *
gistGetNodeBuffer(GistBuildBufferSet *gfbb, GISTstate *giststate, BlockNumber nodeBlocknum, int level)
{
	(void) giststate;
	bool		found;
	GistSubtreeBuffer *nodeBuffer = static_cast<GistSubtreeBuffer *>(
		hash_search(gfbb->nodeBuffersTab, &nodeBlocknum, HASH_ACTION_ENTER, &found));

	if (!found)
	{
		MemoryContext oldcxt = SwitchToMemoryContext(gfbb->context);

		nodeBuffer->nodeBlocknum = nodeBlocknum;
		nodeBuffer->blocksCount = 0;
		nodeBuffer->pageBlocknum = InvalidBlockNumber;
		nodeBuffer->pageBuffer = nullptr;
		nodeBuffer->queuedForEmptying = false;
		nodeBuffer->isTemp = false;
		nodeBuffer->level = level;

		// If level 2 comes first, the array grows from 1 to 3 entries, and the new ones are set to
		// NIL because repalloc leaves them undefined.
		if (level >= gfbb->buffersOnLevelsLen)
		{
			int			oldLen = gfbb->buffersOnLevelsLen;

			gfbb->buffersOnLevelsLen = level + 1;
			gfbb->buffersOnLevels = static_cast<List **>(repalloc(gfbb->buffersOnLevels,
																  sizeof(List *) * gfbb->buffersOnLevelsLen));
			for (int i = oldLen; i < gfbb->buffersOnLevelsLen; i++)
				gfbb->buffersOnLevels[i] = NIL;
		}
		// Entered once, at creation, so that gistEmptyAllBuffers can reach the buffer even if it
		// is never queued.
		gfbb->buffersOnLevels[level] = lcons(nodeBuffer, gfbb->buffersOnLevels[level]);
		SwitchToMemoryContext(oldcxt);
	}
	return nodeBuffer;
}

// Puts a tuple on top of the buffer's stack and queues the buffer once it is half filled. Works in
// gfbb->context, since the list cells and pages must outlive the current tuple.
void
gistPushItupToNodeBuffer(GistBuildBufferSet *gfbb, GistSubtreeBuffer *nodeBuffer, IndexTuple itup)
{
	MemoryContext oldcxt = SwitchToMemoryContext(gfbb->context);

	if (nodeBuffer->blocksCount == 0)
	{
		nodeBuffer->pageBuffer = gistAllocateNewPageBuffer(gfbb);
		nodeBuffer->blocksCount = 1;
		gistAddLoadedBuffer(gfbb, nodeBuffer);
	}
	// The buffer has pages, but the top one was written out, so it has to be read back before a
	// tuple can be added.
	if (nodeBuffer->pageBuffer == nullptr)
		gistLoadNodeBuffer(gfbb, nodeBuffer);

	// The full page goes to the file, and the same memory becomes the new top page, linked through
	// prev to the block just written.
	if (nodeBuffer->pageBuffer->freespace < MAXALIGN(IndexTupleSize(itup)))
	{
		long		blkno = gistBuffersGetFreeBlock(gfbb);

		WriteTempFileBlock(gfbb->pfile, blkno, nodeBuffer->pageBuffer);
		nodeBuffer->pageBuffer->prev = static_cast<BlockNumber>(blkno);
		nodeBuffer->pageBuffer->freespace = BUFFER_PAGE_FREE;
		nodeBuffer->blocksCount++;
	}

	gistPlaceItupToPage(nodeBuffer->pageBuffer, itup);

	// The flag keeps a buffer from being queued twice.
	if (BUFFER_HALF_FILLED(nodeBuffer, gfbb) && !nodeBuffer->queuedForEmptying)
	{
		gfbb->bufferEmptyingQueue = lcons(nodeBuffer, gfbb->bufferEmptyingQueue);
		nodeBuffer->queuedForEmptying = true;
	}
	SwitchToMemoryContext(oldcxt);
}

// Takes the tuple pushed last and returns false when the buffer is empty. The tuple is a copy in
// the current context and belongs to the caller.
bool
gistPopItupFromNodeBuffer(GistBuildBufferSet *gfbb, GistSubtreeBuffer *nodeBuffer, IndexTuple *itup)
{
	if (nodeBuffer->blocksCount <= 0)
		return false;
	if (nodeBuffer->pageBuffer == nullptr)
		gistLoadNodeBuffer(gfbb, nodeBuffer);

	gistGetItupFromPage(nodeBuffer->pageBuffer, itup);

	// An emptied top page is replaced at once by the page below it, so a buffer with blocksCount
	// above zero has at least one tuple on its top page.
	if (nodeBuffer->pageBuffer->freespace == BUFFER_PAGE_FREE)
	{
		nodeBuffer->blocksCount--;
		BlockNumber prevblkno = nodeBuffer->pageBuffer->prev;

		if (prevblkno != InvalidBlockNumber)
		{
			ReadTempFileBlock(gfbb->pfile, prevblkno, nodeBuffer->pageBuffer);
			gistBuffersReleaseBlock(gfbb, prevblkno);
		}
		else
		{
			// That was the bottom page, so blocksCount is now 0 and the next push starts a new
			// page.
			pfree(nodeBuffer->pageBuffer);
			nodeBuffer->pageBuffer = nullptr;
		}
	}
	return true;
}

// Only the temporary file needs closing; the memory goes with the context it was allocated in.
void
gistFreeBuildBuffers(GistBuildBufferSet *gfbb)
{
	BufFileClose(gfbb->pfile);
}

// A listed buffer may have been emptied since, or be listed twice after refilling. Both are
// harmless, because gistUnloadNodeBuffer skips buffers that have no page in memory.
void
gistUnloadNodeBuffers(GistBuildBufferSet *gfbb)
{
	for (int i = 0; i < gfbb->loadedBuffersCount; i++)
		gistUnloadNodeBuffer(gfbb, gfbb->loadedBuffers[i]);
	gfbb->loadedBuffersCount = 0;
}

namespace
{

/* A split page's keys, to choose among the new pages. */
struct RelocationBufferInfo
{
	// The downlink's key in decompressed form, refreshed whenever the downlink is widened.
	GistKeyEntry entry[INDEX_MAX_KEYS];
	bool		isnull[INDEX_MAX_KEYS];
	GistSubtreeBuffer *nodeBuffer;
	GistSplitDownlink *splitinfo;
};

}							/* namespace */

// Distributes the tuples parked at a split page among the buffers of the resulting pages, by
// lowest penalty, and widens the downlinks in splitinfo to match. The caller must therefore read
// the downlinks only afterwards. Nothing happens if the level has no buffers or the page never got
// one.
void
gistRelocateBuildBuffersOnSplit(GistBuildBufferSet *gfbb, GISTstate *giststate, Relation r, int level,
								Buffer buffer, List *splitinfo)
{
	BlockNumber blocknum = BufferGetBlockNumber(buffer);

	if (!LEVEL_HAS_BUFFERS(level, gfbb))
		return;

	bool		found;
	GistSubtreeBuffer *nodeBuffer = static_cast<GistSubtreeBuffer *>(
		hash_search(gfbb->nodeBuffersTab, &blocknum, HASH_ACTION_FIND, &found));

	if (!found)
		return;

	/* The pages move to a copy; the table's entry becomes the left page's, empty. */
	GistSubtreeBuffer oldBuf = *nodeBuffer;

	// Keeps the local copy out of loadedBuffers when popping from it loads a page.
	oldBuf.isTemp = true;
	// Now tuples can be popped from the copy and pushed into the original without the two sharing
	// pages.
	nodeBuffer->blocksCount = 0;
	nodeBuffer->pageBuffer = nullptr;
	nodeBuffer->pageBlocknum = InvalidBlockNumber;

	int			splitPagesCount = list_length(splitinfo);
	RelocationBufferInfo *relocationBuffersInfos = static_cast<RelocationBufferInfo *>(
		palloc(sizeof(RelocationBufferInfo) * splitPagesCount));
	int			i = 0;

	ListElement *lc;

	foreach(lc, splitinfo)
	{
		GistSplitDownlink *si = static_cast<GistSplitDownlink *>(lfirst(lc));

		gistDeCompressAtt(giststate, r, si->downlink, nullptr, InvalidOffsetNumber, relocationBuffersInfos[i].entry,
						  relocationBuffersInfos[i].isnull);
		// For the page that kept the old block number this finds the entry just emptied; for the
		// others it creates a new one.
		relocationBuffersInfos[i].nodeBuffer = gistGetNodeBuffer(gfbb, giststate, BufferGetBlockNumber(si->buf),
																 level);
		relocationBuffersInfos[i].splitinfo = si;
		i++;
	}

	int			natts = r->tupleDesc->natts;
	IndexTuple	itup;

	while (gistPopItupFromNodeBuffer(gfbb, &oldBuf, &itup))
	{
		GistKeyEntry entry[INDEX_MAX_KEYS];
		bool		isnull[INDEX_MAX_KEYS];
		float		best_penalty[INDEX_MAX_KEYS + 1];
		int			which = 0;

		gistDeCompressAtt(giststate, r, itup, nullptr, InvalidOffsetNumber, entry, isnull);
		// A negative value means that no penalty has been noted for this column yet.
		best_penalty[0] = -1;

		for (i = 0; i < splitPagesCount; i++)
		{
			RelocationBufferInfo *splitPageInfo = &relocationBuffersInfos[i];
			bool		zero_penalty = true;
			int			j;

			for (j = 0; j < natts; j++)
			{
				float		usize = gistpenalty(giststate, j, &splitPageInfo->entry[j], splitPageInfo->isnull[j],
												&entry[j], isnull[j]);

				if (usize > 0)
					zero_penalty = false;
				// Columns are compared in order, and a better earlier column outweighs later ones.
				// With penalties (3, 1) for the first page and (2, 5) for the second, 2 beats 3,
				// the second column's best is reset to -1 and then becomes 5, and the second page
				// wins.
				if (best_penalty[j] < 0 || usize < best_penalty[j])
				{
					which = i;
					best_penalty[j] = usize;
					if (j < natts - 1)
						best_penalty[j + 1] = -1;
				}
				else if (best_penalty[j] == usize)
				{
					/* tie: the next column decides */
				}
				else
				{
					zero_penalty = false;
					break;
				}
			}
			// This page takes the tuple without growing in any column, so no other page can do
			// better.
			if (zero_penalty)
				break;
		}

		RelocationBufferInfo *targetBufferInfo = &relocationBuffersInfos[which];

		gistPushItupToNodeBuffer(gfbb, targetBufferInfo->nodeBuffer, itup);

		/* The downlink must cover what waits in the buffer below it. */
		IndexTuple	newtup = gistgetadjusted(r, targetBufferInfo->splitinfo->downlink, itup, giststate);

		if (newtup != nullptr)
		{
			// Later tuples must be weighed against the widened key, not the one from before.
			gistDeCompressAtt(giststate, r, newtup, nullptr, InvalidOffsetNumber, targetBufferInfo->entry,
							  targetBufferInfo->isnull);
			targetBufferInfo->splitinfo->downlink = newtup;
		}
		// The push stored its own copy. Freeing here keeps memory use flat however many tuples the
		// buffer held.
		pfree(itup);
	}
	pfree(relocationBuffersInfos);
}
