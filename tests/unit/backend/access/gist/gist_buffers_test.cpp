/*
 * The buffers of a buffering GiST build: one in-memory page per buffer
 * until it is full, then pages chained through the temporary file;
 * tuples come back in reverse order of arrival; file blocks released by
 * pops are reused before the file grows; half-full buffers are queued.
 */
#include "../../storage/file/file_test_support.h"

#include <cstring>
#include <vector>

#include "access/gist_private.h"

namespace
{

using GistBuffersTest = DataDirTest;

/* An index tuple of the given total size whose first data byte holds tag. */
IndexTuple
tuple_of(Size size, uint8 tag)
{
	IndexTuple	t = static_cast<IndexTuple>(palloc0(size));

	ItemPointerSet(&t->t_tid, tag, 1);
	t->t_info = static_cast<uint16>(size);
	reinterpret_cast<uint8 *>(t)[sizeof(IndexTupleData)] = tag;
	return t;
}

uint8
tag_of(IndexTuple t)
{
	return reinterpret_cast<uint8 *>(t)[sizeof(IndexTupleData)];
}

TEST_F(GistBuffersTest, PagesFillSpillPopInReverseAndReuseBlocks)
{
	GistBuildBufferSet *gfbb = gistInitBuildBuffers(4, 1, 3);
	GistSubtreeBuffer *buf = gistGetNodeBuffer(gfbb, nullptr, 7, 1);

	/* 8-aligned sizes summing to 8184 exactly: 93 tuples of 88 bytes. */
	for (int i = 0; i < 93; i++)
		gistPushItupToNodeBuffer(gfbb, buf, tuple_of(88, static_cast<uint8>(i)));
	EXPECT_EQ(buf->blocksCount, 1);
	EXPECT_EQ(buf->pageBuffer->freespace, 0u);
	EXPECT_EQ(gfbb->nFileBlocks, 0) << "a full page stays in memory until the next tuple";

	gistPushItupToNodeBuffer(gfbb, buf, tuple_of(88, 93));
	EXPECT_EQ(buf->blocksCount, 2);
	EXPECT_EQ(gfbb->nFileBlocks, 1);
	EXPECT_EQ(buf->pageBuffer->prev, 0u) << "the new page links to the block the full one went to";

	/* A third page: half full at more than 4 / 2 pages, and queued for emptying once. */
	for (int i = 94; i < 200; i++)
		gistPushItupToNodeBuffer(gfbb, buf, tuple_of(88, static_cast<uint8>(i)));
	EXPECT_EQ(buf->blocksCount, 3);
	EXPECT_TRUE(buf->queuedForEmptying);
	EXPECT_EQ(list_length(gfbb->bufferEmptyingQueue), 1);

	/* Out in reverse order, across the page boundaries. */
	std::vector<int> popped;
	IndexTuple	t;

	for (int i = 0; i < 120; i++)
	{
		ASSERT_TRUE(gistPopItupFromNodeBuffer(gfbb, buf, &t));
		popped.push_back(tag_of(t));
	}
	for (int i = 0; i < 120; i++)
		ASSERT_EQ(popped[i], 199 - i) << i;
	EXPECT_EQ(buf->blocksCount, 1);
	ASSERT_EQ(gfbb->nFreeBlocks, 2) << "the blocks read back in are free again";
	BlockNumber released = gfbb->freeBlocks[1];

	/* The next page written goes to the released block rather than a new one. */
	int32		fileBlocks = gfbb->nFileBlocks;

	for (int i = 0; i < 100; i++)
		gistPushItupToNodeBuffer(gfbb, buf, tuple_of(88, static_cast<uint8>(i)));
	EXPECT_EQ(gfbb->nFileBlocks, fileBlocks);
	EXPECT_EQ(gfbb->nFreeBlocks, 1);
	EXPECT_EQ(buf->pageBuffer->prev, released) << "the last block released is the first reused";

	/* Everything out: 80 + 100 tuples, then the buffer is empty and its page memory gone. */
	int			n = 0;

	while (gistPopItupFromNodeBuffer(gfbb, buf, &t))
		n++;
	EXPECT_EQ(n, 180);
	EXPECT_EQ(buf->blocksCount, 0);
	EXPECT_EQ(buf->pageBuffer, nullptr);
	EXPECT_FALSE(gistPopItupFromNodeBuffer(gfbb, buf, &t));

	/* Unloading writes the in-memory page out; the next pop loads it back. */
	GistSubtreeBuffer *other = gistGetNodeBuffer(gfbb, nullptr, 9, 1);

	gistPushItupToNodeBuffer(gfbb, other, tuple_of(48, 42));
	gistUnloadNodeBuffers(gfbb);
	EXPECT_EQ(other->pageBuffer, nullptr);
	EXPECT_NE(other->pageBlocknum, InvalidBlockNumber);
	ASSERT_TRUE(gistPopItupFromNodeBuffer(gfbb, other, &t));
	EXPECT_EQ(tag_of(t), 42);
	gistFreeBuildBuffers(gfbb);
}

}							/* namespace */
