/*
 * bufmgr_test.cpp
 *	  The buffer manager in one process: the read modes and extension, page
 *	  verification with and without checksums, pins and their counts, the
 *	  argument errors, cleanup locks held alone, dirtying and its counters,
 *	  the write-ahead rule as seen by the write path, and the leak warning.
 */
#include "buffer_test_support.h"

#include "access/rmgr.h"
#include "access/xloginsert.h"
#include "executor/instrument.h"
#include "storage/checksum.h"
#include "utils/errcodes.h"
#include "vqmaster/vqstat.h"

namespace
{

// Drives the buffer manager from one process, giving each test its own pool of 16 shared buffers.
// Most tests lay pages down through the storage manager with make_rel_file, which bypasses the
// pool, so the first read of a block is a miss and a later one a hit. They then compare the shared
// descriptors, this process's PrivateRefCount, the usage counters, the counted file calls and the
// captured reports. Expected errors go through catch_buffer_error, which also drops lightweight
// locks and unfinished I/O, so after an error at most pins are left, and TearDown gives those back
// through owner_.
class BufmgrTest : public BufferTest
{
protected:
	void SetUp() override
	{
		BufferTest::SetUp();
		StartPool(16);
	}
};

TEST_F(BufmgrTest, PoolStartsEmptyWithEveryBufferOnTheFreeList)
{
	for (int i = 0; i < NBuffers; i++)
	{
		BufferDesc *buf = &BufferDescriptors[i];

		SCOPED_TRACE(i);
		EXPECT_EQ(buf->buf_id, i);
		// The list links the buffers in index order: with 16 buffers, 0 points to 1, 14 points to
		// 15, and 15 carries the end mark. Tests that look at BufferDescriptors[0] after one read
		// rely on this order.
		EXPECT_EQ(buf->freeNext, i == NBuffers - 1 ? FREENEXT_END_OF_LIST : i + 1);
		EXPECT_TRUE(buffer_identities_equal(buf->tag, empty_buffer_identity()));
		EXPECT_EQ(buffer_flags(buf), 0);
		EXPECT_EQ(buf->usage_count, 0);
		EXPECT_EQ(buf->refcount, 0u);
		/* The I/O lock and the content lock are consecutive ids, I/O first. */
		EXPECT_EQ(buf->content_lock, buf->io_in_progress_lock + 1);
		// The per-buffer locks are numbered after the fixed ones, so no buffer can share a lock
		// with another subsystem.
		EXPECT_GE(buf->io_in_progress_lock, NumFixedLWLocks);
	}
	/* Every page of the pool is its own 8192 bytes. */
	EXPECT_EQ(BufHdrGetBlock(&BufferDescriptors[1]) - BufHdrGetBlock(&BufferDescriptors[0]), BLCKSZ);
}

TEST_F(BufmgrTest, ReadModesOfAnExistingBlock)
{
	struct Case
	{
		BufferReadMode mode;
		// Whether the first read, a miss in the pool, has to fetch the block from the file.
		bool		reads_file;
		// Whether the buffer comes back with its content lock held by the caller.
		bool		locked;
	};
	const Case cases[] = {
		{RBM_NORMAL, true, false},
		{RBM_ZERO, false, false},
		{RBM_ZERO_ON_ERROR, true, false},
		{RBM_NORMAL_NO_LOG, true, false},
		{RBM_ZERO_AND_LOCK, false, true},
		{RBM_ZERO_AND_CLEANUP_LOCK, false, true},
	};
	// Each mode gets a relation of its own, otherwise the second mode would find the block already
	// in the pool and its file reads could not be counted.
	Oid			relNode = 100;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(static_cast<int>(c.mode));
		TestRel rel(relNode++);

		make_rel_file(rel.rel.fileLocator, 2);
		// Resets the call counters, so that only the read below is counted.
		fd_fault_clear();
		// Block 1 and not block 0: a zeroed page would also show block number 0 in its last bytes,
		// so only a nonzero number proves that the contents came from the file.
		Buffer		b = ReadBufferExtended(&rel, MAIN_FORKNUM, 1, c.mode, nullptr);

		EXPECT_EQ(fd_fault_calls(FdFaultOp::Read), c.reads_file ? 1 : 0);
		EXPECT_EQ(BufferGetBlockNumber(b), 1u);
		EXPECT_TRUE(flags_of(b) & BUFFER_VALID);
		// The modes that skip the file hand out a zeroed page even though block 1 exists on disk
		// with contents.
		if (c.reads_file)
			EXPECT_EQ(test_page_block(BufferGetPage(b)), 1u);
		else
			EXPECT_TRUE(PageIsNew(BufferGetPage(b)));
		EXPECT_EQ(LWLockHeldByMe(desc_of(b)->content_lock), c.locked);
		// The lock goes before the pin, and it must be free again because the second read in a
		// locking mode takes it anew.
		if (c.locked)
			LockBuffer(b, BUFFER_LOCK_UNLOCK);
		ReleaseBuffer(b);

		/* Read again: a hit, with the lock of the mode taken again. */
		fd_fault_clear();
		Buffer		again = ReadBufferExtended(&rel, MAIN_FORKNUM, 1, c.mode, nullptr);

		EXPECT_EQ(again, b);
		EXPECT_EQ(fd_fault_calls(FdFaultOp::Read), 0);
		EXPECT_EQ(LWLockHeldByMe(desc_of(b)->content_lock), c.locked);
		if (c.locked)
			LockBuffer(b, BUFFER_LOCK_UNLOCK);
		ReleaseBuffer(again);
	}
}

TEST_F(BufmgrTest, ExtensionAddsZeroedBlocksAtTheEnd)
{
	TestRel		rel(200);
	// The extension needs an existing main fork, so an empty one is created first; no block is
	// written by hand.
	SMgrRelation smgr = smgropen(rel.rel.fileLocator, InvalidBackendId);

	smgrcreate(smgr, MAIN_FORKNUM, false);
	// InvalidBlockNumber asks for a new block at the end: the first pass returns block 0 and
	// leaves a file of one block, the third returns block 2 and leaves three.
	for (BlockNumber expected = 0; expected < 3; expected++)
	{
		Buffer		b = ReadBuffer(&rel, InvalidBlockNumber);

		EXPECT_EQ(BufferGetBlockNumber(b), expected);
		EXPECT_TRUE(PageIsNew(BufferGetPage(b)));
		EXPECT_TRUE(flags_of(b) & BUFFER_VALID);
		EXPECT_EQ(RelationGetNumberOfBlocks(&rel), expected + 1);
		ReleaseBuffer(b);
	}
}

TEST_F(BufmgrTest, ExtensionRefusesDataBeyondTheEnd)
{
	TestRel		rel(201);

	make_rel_file(rel.rel.fileLocator, 1);
	/* A buffer that holds block 1, which the file does not have yet. */
	Buffer		b = ReadBufferExtended(&rel, MAIN_FORKNUM, 1, RBM_ZERO_AND_LOCK, nullptr);

	// Filling the page makes it no longer new. The file still ends after block 0, so the extension
	// below chooses block 1 and meets this buffer, whose data it must not overwrite with zeroes.
	fill_test_page(BufferGetPage(b), 1);
	MarkBufferDirty(b);
	UnlockReleaseBuffer(b);

	CaughtError e = catch_buffer_error([&] { ReadBuffer(&rel, InvalidBlockNumber); });

	EXPECT_EQ(e.message, "unexpected data beyond EOF in block 1 of relation base/5/201");
	EXPECT_EQ(e.hint, "This has been seen to occur with buggy kernels; consider updating your system.");
}

/* Writes one page straight to the file, bypassing the pool. */
void
write_raw_page(RelFileNode rnode, BlockNumber blkno, const char *page)
{
	// A copy already in the pool would hide the new contents, so callers write before the block is
	// first read through the pool.
	SMgrRelation smgr = smgropen(rnode, InvalidBackendId);

	smgrwrite(smgr, MAIN_FORKNUM, blkno, const_cast<char *>(page), true);
}

TEST_F(BufmgrTest, DamagedPageIsAnErrorOrZeroedOnRequest)
{
	struct Case
	{
		const char *name;
		BufferReadMode mode;
		// The value of the zero_damaged_pages setting during the read.
		bool		zero_damaged;
		// Whether the read succeeds with an empty page and a report, instead of raising an error.
		bool		zeroed;
	};
	const Case cases[] = {
		{"normal", RBM_NORMAL, false, false},
		{"zero on error", RBM_ZERO_ON_ERROR, false, true},
		{"zero_damaged_pages", RBM_NORMAL, true, true},
	};
	Oid			relNode = 300;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		TestRel		rel(relNode);
		alignas(8) char page[BLCKSZ];

		make_rel_file(rel.rel.fileLocator, 1);
		fill_test_page(page, 0);
		// The free space would end at 8193 in a page of 8192 bytes, so the header check must
		// reject the page.
		PageHeaderOf(page)->pd_upper = BLCKSZ + 1;	/* a header no page can have */
		write_raw_page(rel.rel.fileLocator, 0, page);
		zero_damaged_pages = c.zero_damaged;
		// Drops the reports of earlier cases, as exactly one is expected from this read.
		reports.clear();

		std::string path = "base/5/" + std::to_string(relNode);
		Buffer		b = InvalidBuffer;
		// The buffer is assigned inside the lambda, so it stays InvalidBuffer when the read raises
		// an error; the error branch therefore has nothing to release by hand.
		CaughtError e = catch_buffer_error([&] {
			b = ReadBufferExtended(&rel, MAIN_FORKNUM, 0, c.mode, nullptr);
		});

		if (c.zeroed)
		{
			ASSERT_FALSE(e.raised) << e.message;
			EXPECT_TRUE(PageIsNew(BufferGetPage(b)));
			ASSERT_EQ(reports.size(), 1u);
			EXPECT_EQ(reports[0].message, "invalid page in block 0 of relation " + path + "; zeroing out page");
			EXPECT_EQ(reports[0].sqlerrcode, ERRCODE_DATA_CORRUPTED);
			ReleaseBuffer(b);
		}
		else
		{
			EXPECT_EQ(e.message, "invalid page in block 0 of relation " + path);
			EXPECT_EQ(e.sqlerrcode, ERRCODE_DATA_CORRUPTED);
			/* The failed read leaves the page tagged but not valid; the next reader tries again. */
			fd_fault_clear();
			EXPECT_TRUE(catch_buffer_error([&] { ReadBuffer(&rel, 0); }).raised);
			// One file read shows that the second attempt went back to disk and did not take the
			// damaged page for a hit.
			EXPECT_EQ(fd_fault_calls(FdFaultOp::Read), 1);
		}
		zero_damaged_pages = false;
		relNode++;
	}
}

TEST_F(BufmgrTest, ChecksumFailureWarnsThenFails)
{
	// Has to come before make_rel_file, which stamps a checksum into the pages only while
	// checksums are on.
	set_checksums(true);
	TestRel		rel(400);

	make_rel_file(rel.rel.fileLocator, 1);

	/* One changed byte in the stored page. */
	alignas(8) char page[BLCKSZ];
	SMgrRelation smgr = smgropen(rel.rel.fileLocator, InvalidBackendId);

	smgrread(smgr, MAIN_FORKNUM, 0, page);
	uint16		expected = PageHeaderOf(page)->pd_checksum;

	// Byte 5000 lies in the zeroed body, so it turns from 0 to 1 while the header stays plausible.
	// Only the checksum can reveal the change.
	page[5000] ^= 0x01;
	write_raw_page(rel.rel.fileLocator, 0, page);
	// Computed over the changed page with its block number, this is the value the warning must
	// quote; the expected one is what was stored before the change.
	uint16		calculated = vq_checksum_page(page, 0);

	CaughtError e = catch_buffer_error([&] { ReadBuffer(&rel, 0); });

	// The hook in SetUp records only reports below ERROR, so the warning is found here and the
	// error that follows it in e.
	ASSERT_EQ(reports.size(), 1u);
	EXPECT_EQ(reports[0].elevel, WARNING);
	EXPECT_EQ(reports[0].message, "page verification failed, calculated checksum " +
			  std::to_string(calculated) + " but expected " + std::to_string(expected));
	EXPECT_EQ(reports[0].sqlerrcode, ERRCODE_DATA_CORRUPTED);
	EXPECT_EQ(e.message, "invalid page in block 0 of relation base/5/400");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_DATA_CORRUPTED);
}

TEST_F(BufmgrTest, WrittenPagesCarryTheirChecksumOnlyOnDisk)
{
	set_checksums(true);
	TestRel		rel(401);

	make_rel_file(rel.rel.fileLocator, 1);
	Buffer		b = ReadBuffer(&rel, 0);

	LockBuffer(b, BUFFER_LOCK_EXCLUSIVE);
	BufferGetPage(b)[6000] = 42;
	MarkBufferDirty(b);
	// The page came from disk with a checksum already in its header. Clearing it lets the test
	// tell whether the flush stamps the shared page or only what it writes out.
	PageHeaderOf(BufferGetPage(b))->pd_checksum = 0;
	FlushOneBuffer(b);
	EXPECT_EQ(PageHeaderOf(BufferGetPage(b))->pd_checksum, 0) << "the shared page stays unchanged";
	UnlockReleaseBuffer(b);

	alignas(8) char page[BLCKSZ];

	// Reads through the storage manager, because ReadBuffer would return the copy in the pool and
	// not what reached the file.
	smgrread(smgropen(rel.rel.fileLocator, InvalidBackendId), MAIN_FORKNUM, 0, page);
	EXPECT_EQ(page[6000], 42);
	EXPECT_EQ(PageHeaderOf(page)->pd_checksum, vq_checksum_page(page, 0));
}

TEST_F(BufmgrTest, RepeatedPinsRaiseTheSharedCountOnce)
{
	TestRel		rel(500);

	make_rel_file(rel.rel.fileLocator, 1);
	Buffer		b1 = ReadBuffer(&rel, 0);
	Buffer		b2 = ReadBuffer(&rel, 0);

	ASSERT_EQ(b1, b2);
	IncrBufferRefCount(b1);
	EXPECT_EQ(desc_of(b1)->refcount, 1u);
	// The shared count tells how many processes hold the buffer, the private one how often this
	// process does. Buffer numbers start at 1, hence the index b1 - 1.
	EXPECT_EQ(PrivateRefCount[b1 - 1], 3);
	// The private count falls 2, 1, 0, while the shared count stays 1 until the last release takes
	// it to 0.
	for (int expected = 2; expected >= 0; expected--)
	{
		ReleaseBuffer(b1);
		EXPECT_EQ(PrivateRefCount[b1 - 1], expected);
		EXPECT_EQ(desc_of(b1)->refcount, expected > 0 ? 1u : 0u);
	}
}

TEST_F(BufmgrTest, ReleaseAndReadKeepsTheSameBlock)
{
	TestRel		rel(501);

	make_rel_file(rel.rel.fileLocator, 2);
	Buffer		b = ReadBuffer(&rel, 0);

	// The pinned buffer already holds the wanted page, so the old pin is kept: the private count
	// is 1 and not 2.
	EXPECT_EQ(ReleaseAndReadBuffer(b, &rel, 0), b);
	EXPECT_EQ(PrivateRefCount[b - 1], 1);

	// For another block the old pin is given up as part of the call, so b must not be released
	// again afterwards.
	Buffer		other = ReleaseAndReadBuffer(b, &rel, 1);

	EXPECT_NE(other, b);
	EXPECT_EQ(PrivateRefCount[b - 1], 0);
	EXPECT_EQ(desc_of(b)->refcount, 0u);
	EXPECT_EQ(BufferGetBlockNumber(other), 1u);
	ReleaseBuffer(other);
}

/*
 * A page looked up ahead gives its buffer as a hint, a page not in the pool
 * none; reading by the hint pins that buffer with the counts of a hit, and
 * a hint that names another page's buffer still reads the page asked for.
 */
TEST_F(BufmgrTest, LookAheadHintsPinTheirPageOrAreRefused)
{
	TestRel		rel(509);
	TableStatus stats = {};

	// Fetches and hits are counted per relation only through this pointer.
	rel.rel.statsInfo = &stats;
	make_rel_file(rel.rel.fileLocator, 3);
	const Buffer b0 = ReadBuffer(&rel, 0);
	const Buffer b1 = ReadBuffer(&rel, 1);

	ReleaseBuffer(b0);
	ReleaseBuffer(b1);
	// Forgets the two reads that loaded blocks 0 and 1, so the counts below start from zero.
	stats = {};

	const uint32 hash0 = vq_buffer_ahead_hash(&rel.rel, 0);

	vq_buffer_ahead_chain(hash0);

	const Buffer hint0 = vq_buffer_ahead_lookup(&rel.rel, 0, hash0, 1);

	EXPECT_EQ(hint0, b0);
	// Block 2 exists in the file but was never read, so the lookup has no buffer to offer.
	EXPECT_EQ(vq_buffer_ahead_lookup(&rel.rel, 2, vq_buffer_ahead_hash(&rel.rel, 2), 0), InvalidBuffer);
	vq_buffer_ahead_rows(hint0, 1);
	vq_buffer_ahead_rows(InvalidBuffer, 0);

	// InvalidBuffer as the first argument means there is no earlier pin to give up.
	const Buffer got0 = vq_release_and_read_buffer_hinted(InvalidBuffer, &rel, 0, hint0);

	EXPECT_EQ(got0, b0);
	EXPECT_EQ(PrivateRefCount[b0 - 1], 1);
	EXPECT_EQ(stats.t_blocks_fetched, 1);
	EXPECT_EQ(stats.t_blocks_hit, 1);

	/* The hint of block 0 for block 1: refused, block 1 read as before. */
	const Buffer got1 = vq_release_and_read_buffer_hinted(got0, &rel, 1, hint0);

	EXPECT_EQ(got1, b1);
	EXPECT_EQ(BufferGetBlockNumber(got1), 1u);
	EXPECT_EQ(PrivateRefCount[b0 - 1], 0);
	EXPECT_EQ(desc_of(b0)->refcount, 0u);
	EXPECT_EQ(stats.t_blocks_fetched, 2);
	EXPECT_EQ(stats.t_blocks_hit, 2);

	/* A page not in the pool: no hint, read from the file. */
	const Buffer got2 = vq_release_and_read_buffer_hinted(got1, &rel, 2, InvalidBuffer);

	// Fetched rises to 3 while hit stays at 2; the difference is this one miss.
	EXPECT_EQ(BufferGetBlockNumber(got2), 2u);
	EXPECT_EQ(stats.t_blocks_fetched, 3);
	EXPECT_EQ(stats.t_blocks_hit, 2);
	ReleaseBuffer(got2);
}

TEST_F(BufmgrTest, ArgumentErrors)
{
	TestRel		rel(502);

	make_rel_file(rel.rel.fileLocator, 1);
	Buffer		b = ReadBuffer(&rel, 0);

	struct Case
	{
		const char *message;
		std::function<void()> call;
	};
	// Buffer 17 is one past the pool of 16, and 3 is none of the buffer lock modes. The last case
	// adds a second pin of our own, which a blocking cleanup lock refuses.
	const Case cases[] = {
		{"bad buffer ID: 0", [] { ReleaseBuffer(InvalidBuffer); }},
		{"bad buffer ID: 0", [] { MarkBufferDirty(InvalidBuffer); }},
		{"bad buffer ID: 17", [] { MarkBufferDirtyHint(17, true); }},
		{"unrecognized buffer lock mode: 3", [b] { LockBuffer(b, 3); }},
		{"incorrect local pin count: 2", [b] {
			 IncrBufferRefCount(b);
			 LockBufferForCleanup(b);
		 }},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.message);
		EXPECT_EQ(catch_buffer_error(c.call).message, c.message);
	}
	// Two releases: one for the pin taken above and one for the pin the last case added, which its
	// error did not take back.
	ReleaseBuffer(b);
	ReleaseBuffer(b);
}

TEST_F(BufmgrTest, CleanupLockOfTheOnlyPin)
{
	TestRel		rel(503);

	make_rel_file(rel.rel.fileLocator, 1);
	Buffer		b = ReadBuffer(&rel, 0);

	EXPECT_TRUE(ConditionalLockBufferForCleanup(b));
	EXPECT_TRUE(LWLockHeldByMe(desc_of(b)->content_lock));
	LockBuffer(b, BUFFER_LOCK_UNLOCK);

	// Returns at once, since no other pin exists that it would have to wait for.
	LockBufferForCleanup(b);
	EXPECT_TRUE(LWLockHeldByMe(desc_of(b)->content_lock));
	LockBuffer(b, BUFFER_LOCK_UNLOCK);

	IncrBufferRefCount(b);
	// The conditional form answers false and leaves the content lock free, where
	// LockBufferForCleanup raises an error for the same two pins.
	EXPECT_FALSE(ConditionalLockBufferForCleanup(b)) << "two pins of our own";
	EXPECT_FALSE(LWLockHeldByMe(desc_of(b)->content_lock));
	ReleaseBuffer(b);

	/* Another process's pin: the header's count says 2. */
	LockBufHdr(desc_of(b));
	// Raised by hand under the header lock, which guards the shared count. PrivateRefCount stays
	// 1, so the refusal can come only from the shared count.
	desc_of(b)->refcount++;
	UnlockBufHdr(desc_of(b));
	EXPECT_FALSE(ConditionalLockBufferForCleanup(b));
	EXPECT_FALSE(LWLockHeldByMe(desc_of(b)->content_lock));
	LockBufHdr(desc_of(b));
	// Undone before the release; otherwise the count would never return to 0 and the buffer would
	// stay pinned.
	desc_of(b)->refcount--;
	UnlockBufHdr(desc_of(b));
	ReleaseBuffer(b);
}

TEST_F(BufmgrTest, TemporaryRelationOfAnotherSession)
{
	// A temporary relation of backend 7 that is not local to this session. No file is created for
	// it, so the refusal has to come before storage is touched.
	TestRel		rel(504, 't', 7, false);
	CaughtError e = catch_buffer_error([&] { ReadBuffer(&rel, 0); });

	EXPECT_EQ(e.message, "cannot access temporary tables of other sessions");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
}

TEST_F(BufmgrTest, DirtyingCountsOncePerCleanToDirty)
{
	TestRel		rel(505);

	make_rel_file(rel.rel.fileLocator, 1);
	// The counters run on across the process's life, so the test compares differences and not
	// absolute values.
	BufferUsage before = vqBufferUsage;
	int			dirty_before = VacuumPageDirty;
	Buffer		b = ReadBuffer(&rel, 0);

	EXPECT_EQ(vqBufferUsage.shared_blks_read, before.shared_blks_read + 1);
	LockBuffer(b, BUFFER_LOCK_EXCLUSIVE);
	MarkBufferDirty(b);
	MarkBufferDirty(b);
	// A hint on a buffer that is already dirty adds nothing: three calls count as one change from
	// clean to dirty.
	MarkBufferDirtyHint(b, true);
	EXPECT_EQ(flags_of(b) & (BUFFER_DIRTY | BUFFER_JUST_DIRTIED), BUFFER_DIRTY | BUFFER_JUST_DIRTIED);
	EXPECT_EQ(vqBufferUsage.shared_blks_dirtied, before.shared_blks_dirtied + 1);
	EXPECT_EQ(VacuumPageDirty, dirty_before + 1);

	FlushOneBuffer(b);
	EXPECT_FALSE(flags_of(b) & BUFFER_DIRTY);
	EXPECT_EQ(vqBufferUsage.shared_blks_written, before.shared_blks_written + 1);
	// The flush made the buffer clean, so this hint is a new change to dirty, and the total goes
	// from 1 to 2.
	MarkBufferDirtyHint(b, true);
	EXPECT_TRUE(flags_of(b) & BUFFER_DIRTY);
	EXPECT_EQ(vqBufferUsage.shared_blks_dirtied, before.shared_blks_dirtied + 2);
	UnlockReleaseBuffer(b);

	Buffer		hit = ReadBuffer(&rel, 0);

	EXPECT_EQ(vqBufferUsage.shared_blks_hit, before.shared_blks_hit + 1);
	ReleaseBuffer(hit);
}

TEST_F(BufmgrTest, IoTimingIsAddedWhenTracked)
{
	TestRel		rel(510);

	make_rel_file(rel.rel.fileLocator, 2);
	for (bool tracked : {false, true})
	{
		SCOPED_TRACE(tracked);
		track_io_timing = tracked;
		BufferUsage before = vqBufferUsage;
		int64		read_before = vqStatBlockReadTime;
		int64		write_before = vqStatBlockWriteTime;
		// Block 0 is read untracked and block 1 tracked; a shared block would be a hit in the
		// second pass, with no read to time.
		Buffer		b = ReadBuffer(&rel, tracked ? 1 : 0);

		LockBuffer(b, BUFFER_LOCK_EXCLUSIVE);
		MarkBufferDirty(b);
		FlushOneBuffer(b);
		UnlockReleaseBuffer(b);
		EXPECT_EQ(vqBufferUsage.blk_read_time > before.blk_read_time, tracked);
		EXPECT_EQ(vqBufferUsage.blk_write_time > before.blk_write_time, tracked);
		// The statistics keep microseconds and must equal the converted interval. When tracking is
		// off, both sides are 0.
		EXPECT_EQ(vqStatBlockReadTime - read_before,
				  instr_time_get_microsec(vqBufferUsage.blk_read_time - before.blk_read_time));
		EXPECT_EQ(vqStatBlockWriteTime - write_before,
				  instr_time_get_microsec(vqBufferUsage.blk_write_time - before.blk_write_time));
	}
	track_io_timing = false;
}

TEST_F(BufmgrTest, ReadingWithoutARelationEntryIsPermanent)
{
	make_rel_file(test_node(511), 1);
	// Without a relation entry there is no persistence to look up, so the buffer counts as
	// permanent.
	Buffer		b = ReadBufferWithoutRelcache(test_node(511), MAIN_FORKNUM, 0, RBM_NORMAL, nullptr);

	EXPECT_TRUE(BufferIsPermanent(b));
	EXPECT_EQ(test_page_block(BufferGetPage(b)), 0u);

	RelFileNode rnode;
	ForkId		fork;
	BlockNumber blk;

	BufferGetTag(b, &rnode, &fork, &blk);
	EXPECT_TRUE(rel_file_nodes_equal(rnode, test_node(511)));
	EXPECT_EQ(fork, MAIN_FORKNUM);
	EXPECT_EQ(blk, 0u);
	ReleaseBuffer(b);
}

TEST_F(BufmgrTest, RelationStatisticsCountFetchesAndHits)
{
	TestRel		rel(506);
	TableStatus stats = {};

	rel.rel.statsInfo = &stats;
	make_rel_file(rel.rel.fileLocator, 1);
	// The first read misses and the second hits, which gives two fetches and one hit.
	ReleaseBuffer(ReadBuffer(&rel, 0));
	ReleaseBuffer(ReadBuffer(&rel, 0));
	EXPECT_EQ(stats.t_blocks_fetched, 2);
	EXPECT_EQ(stats.t_blocks_hit, 1);
}

TEST_F(BufmgrTest, UsageCountRisesPerFirstPinUpToFive)
{
	TestRel		rel(507);

	make_rel_file(rel.rel.fileLocator, 1);
	Buffer		b = ReadBuffer(&rel, 0);

	EXPECT_EQ(desc_of(b)->usage_count, 1) << "a newly loaded page";
	IncrBufferRefCount(b);
	EXPECT_EQ(desc_of(b)->usage_count, 1) << "a pin this process already holds counts nothing";
	ReleaseBuffer(b);
	ReleaseBuffer(b);
	// Every pass starts with no pin held, so each read is a first pin again: the count climbs from
	// 1 to 5 and then stays there.
	for (int expected : {2, 3, 4, 5, 5, 5})
	{
		ReleaseBuffer(ReadBuffer(&rel, 0));
		EXPECT_EQ(desc_of(b)->usage_count, expected);
	}

	/* With a ring: 0 becomes 1, and a higher count is kept. */
	BufferRing *ring = GetAccessStrategy(BAS_BULKREAD);

	for (uint16 start : {0, 1, 3, 5})
	{
		SCOPED_TRACE(start);
		// Set directly to choose the starting point: 0 must become 1, while 3 must stay 3 and not
		// rise to 4 as it would without a ring.
		desc_of(b)->usage_count = start;
		ReleaseBuffer(ReadBufferExtended(&rel, MAIN_FORKNUM, 0, RBM_NORMAL, ring));
		EXPECT_EQ(desc_of(b)->usage_count, start == 0 ? 1 : start);
	}
	FreeAccessStrategy(ring);
}

TEST_F(BufmgrTest, LeakedPinIsReportedAtCommit)
{
	TestRel		rel(508);

	make_rel_file(rel.rel.fileLocator, 1);
	// A separate owner holds the pin to be leaked, so it can be released as at commit while owner_
	// lives on for TearDown.
	ResourceOwner child = ResourceOwnerCreate(owner_, "leaky");

	CurrentResourceOwner = child;
	Buffer		b = ReadBuffer(&rel, 0);

	// The child is about to be deleted and must not stay the current owner.
	CurrentResourceOwner = owner_;
	// The first flag says commit: pins still held at that point are leaks and are reported.
	// TearDown passes false, as after an abort.
	ResourceOwnerRelease(child, RESOURCE_RELEASE_BEFORE_LOCKS, true, false);
	ResourceOwnerDelete(child);

	char		expected[200];

	// The buffer number is padded to three digits, so buffer 1 prints as [001]. The two numbers at
	// the end are the shared and the private count, both still 1 when the warning is made.
	snprintf(expected, sizeof expected,
			 "buffer refcount leak: [%03d] (rel=base/5/508, blockNum=0, flags=0x%x, refcount=1 1)",
			 b, BUFFER_VALID | BUFFER_TAG_VALID | BUFFER_PERMANENT);
	EXPECT_TRUE(reported(expected)) << (reports.empty() ? "" : reports[0].message);
	EXPECT_EQ(desc_of(b)->refcount, 0u) << "the owner dropped the pin";
}

/* The write path of a page: flush requests, and how far the WAL was flushed at each write. */
struct WriteLog
{
	std::vector<std::string> events;
};
// The observer's callbacks receive no context argument, so they reach the running test's log
// through this pointer. It is valid only while that test's local log exists.
WriteLog *write_log = nullptr;

void
record_flush(WalPosition lsn)
{
	write_log->events.push_back("flush " + std::to_string(lsn));
}

void
record_write(const BufferDesc *buf)
{
	WalPosition page_lsn = PageGetLSN(BufHdrGetBlock(buf));

	// Compares the flushed position with the page's own LSN at the moment of the write, which is
	// what the write-ahead rule is about; checking after the flush could not show the order.
	write_log->events.push_back(std::string("write, WAL ") +
								(GetFlushRecPtr() >= page_lsn ? "flushed" : "not flushed"));
}

/* Inserts a record and returns its end: a page changed by it carries this LSN. */
WalPosition
insert_noop_record(void)
{
	char		payload[100] = {};
	WalRecordPiece piece = {payload, sizeof payload, InvalidBuffer, false, nullptr};

	return XLogInsert(RM_XLOG_ID, XLOG_NOOP, &piece);
}

TEST_F(BufmgrTest, PagesOfPermanentRelationsWaitForTheirWal)
{
	WriteLog	log;
	BufferWriteObserver observer = {record_flush, record_write};

	// Set before the observer is installed, because the callbacks use it without a check.
	write_log = &log;
	buffer_write_observer = &observer;

	struct Case
	{
		Oid			relNode;
		char		persistence;
		// Whether writing the page must first flush the WAL up to its LSN.
		bool		flushes;
	};
	const Case cases[] = {
		{600, 'p', true},
		{601, 'u', false},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.persistence);
		TestRel		rel(c.relNode, c.persistence);

		make_rel_file(rel.rel.fileLocator, 1);
		Buffer		b = ReadBuffer(&rel, 0);

		EXPECT_EQ(BufferIsPermanent(b), c.persistence == 'p');
		LockBuffer(b, BUFFER_LOCK_EXCLUSIVE);
		WalPosition lsn = insert_noop_record();

		// Ties the page to a record not yet flushed; with an older LSN the flush would have
		// nothing to wait for.
		PageSetLSN(BufferGetPage(b), lsn);
		MarkBufferDirty(b);
		ASSERT_LT(GetFlushRecPtr(), lsn) << "inserting does not flush";
		log.events.clear();
		FlushOneBuffer(b);
		if (c.flushes)
			EXPECT_EQ(log.events, (std::vector<std::string>{"flush " + std::to_string(lsn),
															 "write, WAL flushed"}));
		else
		{
			// The unlogged page carries the same kind of LSN, yet it is written without a flush
			// request and the WAL stays behind.
			EXPECT_EQ(log.events, std::vector<std::string>{"write, WAL not flushed"});
			EXPECT_LT(GetFlushRecPtr(), lsn);
		}
		UnlockReleaseBuffer(b);
	}
	// The observer and the log are locals of this test, so the global pointer must not outlive
	// them.
	buffer_write_observer = nullptr;
}

TEST_F(BufmgrTest, PagesOfTemporaryRelationsFlushNoWal)
{
	// The relation below is created with this id, which makes it this session's own and sends its
	// pages to local buffers.
	MyBackendId = 2;
	TestRel		rel(602, 't', MyBackendId, true);

	make_rel_file(rel.rel.fileLocator, 1, MyBackendId);
	Buffer		b = ReadBuffer(&rel, 0);

	ASSERT_TRUE(BufferIsLocal(b));
	WalPosition lsn = insert_noop_record();

	PageSetLSN(BufferGetPage(b), lsn);
	MarkBufferDirty(b);
	ReleaseBuffer(b);
	FlushRelationBuffers(&rel);
	EXPECT_LT(GetFlushRecPtr(), lsn);
	EXPECT_FALSE(flags_of(b) & BUFFER_DIRTY);
	// Discards the local buffers while the backend id still matches the relation's; the id is
	// reset only afterwards.
	DropRelFileNodeAllLocalBuffers(rel.rel.fileLocator);
	MyBackendId = InvalidBackendId;
}

TEST_F(BufmgrTest, FailedFlushNamesTheBlockBeingWritten)
{
	struct Case
	{
		char		persistence;
		// A temporary relation's file name carries its backend, so relation 606 of backend 2 is
		// base/5/t2_606.
		const char *file_prefix;	/* of the path below base/5/ */
	};
	const Case cases[] = {
		{'p', ""},
		{'t', "t2_"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.persistence);
		bool		temp = c.persistence == 't';

		MyBackendId = temp ? 2 : InvalidBackendId;
		TestRel		rel(temp ? 606 : 605, c.persistence, MyBackendId, temp);

		make_rel_file(rel.rel.fileLocator, 2, MyBackendId);
		// Only block 1 is loaded and dirtied, so an error context that names block 1 must come
		// from the buffer being written and not from a default of 0.
		Buffer		b = ReadBuffer(&rel, 1);

		LockBuffer(b, BUFFER_LOCK_EXCLUSIVE);
		MarkBufferDirty(b);
		UnlockReleaseBuffer(b);
		// Makes the next write fail with EIO; armed only now, because make_rel_file has to write
		// its pages first.
		fd_fault_arm(FdFaultOp::Write, 1, EIO);
		CaughtError e = catch_buffer_error([&] { FlushRelationBuffers(&rel); });

		fd_fault_clear();
		ASSERT_TRUE(e.raised);
		EXPECT_EQ(e.context, std::string("writing block 1 of relation base/5/") + c.file_prefix +
				  std::to_string(rel.rel.fileLocator.relNode));
		// The failed write must not lose the change: the page stays dirty for a later attempt.
		EXPECT_TRUE(flags_of(b) & BUFFER_DIRTY);
		if (temp)
			DropRelFileNodeAllLocalBuffers(rel.rel.fileLocator);
	}
	MyBackendId = InvalidBackendId;
}

TEST_F(BufmgrTest, HintWithChecksumsLogsThePageFirst)
{
	set_checksums(true);
	TestRel		rel(603);

	make_rel_file(rel.rel.fileLocator, 1);
	Buffer		b = ReadBuffer(&rel, 0);
	WalPosition before = GetXLogInsertRecPtr();

	// A share lock is enough for a hint, unlike MarkBufferDirty, for which these tests take the
	// exclusive lock.
	LockBuffer(b, BUFFER_LOCK_SHARE);
	MarkBufferDirtyHint(b, true);
	WalPosition lsn = BufferGetLSNAtomic(b);

	// The LSN is the end of the new record, so it lies past the insert position taken before the
	// hint.
	EXPECT_GT(lsn, before) << "the page image was logged and its position stamped";
	EXPECT_TRUE(flags_of(b) & BUFFER_DIRTY);

	/* Dirty already: no second image. */
	WalPosition after = GetXLogInsertRecPtr();

	MarkBufferDirtyHint(b, true);
	// An unchanged insert position proves that no record at all was written.
	EXPECT_EQ(GetXLogInsertRecPtr(), after);
	UnlockReleaseBuffer(b);

	/* Without checksums a hint logs nothing. */
	set_checksums(false);
	// A fresh relation gives a clean buffer; on the old one, dirty already, the hint would log
	// nothing in either setting.
	TestRel		other(604);

	make_rel_file(other.rel.fileLocator, 1);
	b = ReadBuffer(&other, 0);
	LockBuffer(b, BUFFER_LOCK_SHARE);
	after = GetXLogInsertRecPtr();
	MarkBufferDirtyHint(b, true);
	EXPECT_EQ(GetXLogInsertRecPtr(), after);
	// The page was built from zeroes and never stamped, so its LSN is still 0.
	EXPECT_EQ(BufferGetLSNAtomic(b), 0u);
	UnlockReleaseBuffer(b);
}

TEST_F(BufmgrTest, LsnReadUnderTheHeaderLockWithChecksums)
{
	TestRel		rel(700);

	make_rel_file(rel.rel.fileLocator, 1);
	Buffer		b = ReadBuffer(&rel, 0);

	// The value needs more than 32 bits, 0x1 above and 0x23456789 below, so a read that lost or
	// swapped a half would show.
	PageSetLSN(BufferGetPage(b), 0x123456789ull);
	for (bool checksums : {false, true})
	{
		set_checksums(checksums);
		EXPECT_EQ(BufferGetLSNAtomic(b), 0x123456789ull);
	}
	ReleaseBuffer(b);
}

}								/* namespace */
