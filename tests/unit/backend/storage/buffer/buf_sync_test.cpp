/*
 * buf_sync_test.cpp
 *	  Writes nobody asked for: the background writer's cleaning scan over a
 *	  table of cycles, checked against a model of its estimates (how far
 *	  its scan is ahead of the clock hand, the smoothed allocation rate and
 *	  density, the minimum scan), and the checkpoint's writes (which
 *	  buffers, their count, the pacing calls).
 */
#include "buffer_test_support.h"

#include <set>

#include "vqmaster/checkpointer.h"
#include "vqmaster/vqstat.h"

namespace
{

constexpr int kPool = 1200;

class BufSyncTest : public BufferTest
{
protected:
	void SetUp() override
	{
		BufferTest::SetUp();
		StartPool(kPool);
		saved_maxpages_ = bgwriter_lru_maxpages;
		saved_multiplier_ = bgwriter_lru_multiplier;
		saved_delay_ = BgWriterDelay;
		BgSyncState = BgWriterSyncState{false, 0, 0, 0, 0, 0.0f, 10.0f};
	}
	void TearDown() override
	{
		bgwriter_lru_maxpages = saved_maxpages_;
		bgwriter_lru_multiplier = saved_multiplier_;
		BgWriterDelay = saved_delay_;
		BufferTest::TearDown();
	}

	/* Fills the whole pool with pages of one relation, unpinned and with usage count 0. */
	void fill_pool(const std::set<int> &dirty)
	{
		if (!pool_file_made_)
			make_rel_file(test_node(30), kPool);
		pool_file_made_ = true;
		TestRel		rel(30);

		for (int b = 0; b < kPool; b++)
		{
			Buffer		buf = ReadBuffer(&rel, b);

			ASSERT_EQ(buf, b + 1);
			if (dirty.count(b))
			{
				LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
				MarkBufferDirty(buf);
				LockBuffer(buf, BUFFER_LOCK_UNLOCK);
			}
			ReleaseBuffer(buf);
			BufferDescriptors[b].usage_count = 0;
		}
		/* The loads were allocations too: start the cycles from zero. */
		uint32		allocs;

		StrategySyncStart(nullptr, &allocs);
	}

	/* n allocations of the clock sweep; each takes the buffer under the hand. */
	static void allocate(int n)
	{
		for (int i = 0; i < n; i++)
		{
			bool		lock_held;
			BufferDesc *buf = StrategyGetBuffer(nullptr, &lock_held);

			UnlockBufHdr(buf);
			if (lock_held)
				LWLockRelease(BufferStrategyLWLock);
		}
	}

	bool		pool_file_made_ = false;
	int			saved_maxpages_ = 0;
	double		saved_multiplier_ = 0;
	int			saved_delay_ = 0;
};

/*
 * The background writer's estimates, written out from their definition
 * over a pool whose buffers are all unpinned with usage count 0 (so every
 * buffer is reusable, and a dirty one is also written).
 */
struct BgWriterModel
{
	BgWriterSyncState st{false, 0, 0, 0, 0, 0.0f, 10.0f};
	std::vector<bool> dirty;

	struct Result
	{
		int			written;
		bool		hibernate;
	};

	Result cycle(int hand, uint32 passes, uint32 allocs)
	{
		if (bgwriter_lru_maxpages <= 0)
		{
			st.saved_info_valid = false;
			return {0, true};
		}
		long		delta = 0;
		int			lap;

		if (!st.saved_info_valid)
		{
			st.next_to_clean = hand;
			st.next_passes = passes;
			lap = kPool;
		}
		else
		{
			delta = hand - st.prev_strategy_buf_id +
				static_cast<long>(static_cast<int32>(passes - st.prev_strategy_passes)) * kPool;
			if (static_cast<int32>(st.next_passes - passes) > 0)
				lap = hand - st.next_to_clean;
			else if (st.next_passes == passes && st.next_to_clean >= hand)
				lap = kPool - (st.next_to_clean - hand);
			else
			{
				st.next_to_clean = hand;
				st.next_passes = passes;
				lap = kPool;
			}
		}
		st.prev_strategy_buf_id = hand;
		st.prev_strategy_passes = passes;
		st.saved_info_valid = true;
		if (delta > 0 && allocs > 0)
			st.smoothed_density += (static_cast<float>(delta) / static_cast<float>(allocs) - st.smoothed_density) / 16;
		int			estimate = static_cast<int>(static_cast<float>(kPool - lap) / st.smoothed_density);

		if (st.smoothed_alloc <= static_cast<float>(allocs))
			st.smoothed_alloc = static_cast<float>(allocs);
		else
			st.smoothed_alloc += (static_cast<float>(allocs) - st.smoothed_alloc) / 16;
		int			upcoming = static_cast<int>(st.smoothed_alloc * bgwriter_lru_multiplier);

		if (upcoming == 0)
			st.smoothed_alloc = 0;
		int			min_scan = static_cast<int>(static_cast<float>(kPool) / (120000.0f / static_cast<float>(BgWriterDelay)));

		upcoming = std::max(upcoming, min_scan + estimate);

		int			to_scan = lap;
		int			written = 0;
		int			reusable = estimate;

		while (to_scan > 0 && reusable < upcoming)
		{
			bool		was_dirty = dirty[st.next_to_clean];

			dirty[st.next_to_clean] = false;
			if (++st.next_to_clean >= kPool)
			{
				st.next_to_clean = 0;
				st.next_passes++;
			}
			to_scan--;
			reusable++;
			if (was_dirty && ++written >= bgwriter_lru_maxpages)
				break;
		}
		int			new_delta = lap - to_scan;
		int			new_allocs = reusable - estimate;

		if (new_delta > 0 && new_allocs > 0)
			st.smoothed_density += (static_cast<float>(new_delta) / static_cast<float>(new_allocs) - st.smoothed_density) / 16;
		return {written, lap == 0 && allocs == 0};
	}
};

TEST_F(BufSyncTest, CyclesFollowTheEstimates)
{
	struct Cycle
	{
		int			allocations;	/* clock-sweep allocations before the cycle */
		int			maxpages;
		double		multiplier;
		int			delay_ms;
		bool		hibernates;		/* what the model says, to show the case is reached */
	};
	const Cycle cycles[] = {
		{0, 100, 2.0, 200, false},	/* first call: starts at the hand, the minimum scan */
		{0, 100, 2.0, 200, false},
		{30, 100, 2.0, 200, false},	/* the average jumps up at once */
		{5, 100, 2.0, 200, false},	/* and comes down by sixteenths */
		{200, 100, 2.0, 200, false},	/* the hand passes the writer; stopped at 100 writes */
		{700, 1000, 1.0, 200, false},	/* a whole pass of the clock and beyond */
		{0, 1000, 1.0, 10, false},	/* short cycles scan less */
		{3, 5, 4.0, 200, false},	/* a lap ahead already: nothing left to scan */
		{0, 0, 2.0, 200, true},		/* cleaning off: state forgotten */
		{10, 100, 2.0, 200, false},	/* on again: starts from the hand */
		{1199, 1000, 2.0, 200, false},	/* the writer laps the whole pool */
		{0, 100, 2.0, 200, true},	/* nothing allocated, a lap ahead: may sleep */
		{1, 100, 0.0, 10000, false},
	};
	std::set<int> dirty;

	for (int b = 0; b < kPool; b += 3)
		dirty.insert(b);
	fill_pool(dirty);

	BgWriterModel model;

	model.dirty.assign(kPool, false);
	for (int b : dirty)
		model.dirty[b] = true;

	int			n = 0;

	for (const Cycle &c : cycles)
	{
		SCOPED_TRACE(n++);
		bgwriter_lru_maxpages = c.maxpages;
		bgwriter_lru_multiplier = c.multiplier;
		BgWriterDelay = c.delay_ms;
		allocate(c.allocations);

		/* Some pages are changed again between the cycles. */
		for (int b = n % 7; b < kPool; b += 7)
		{
			BufferDesc *buf = &BufferDescriptors[b];

			LockBufHdr(buf);
			set_buffer_flags(buf, buffer_flags(buf) | BUFFER_DIRTY);
			UnlockBufHdr(buf);
			model.dirty[b] = true;
		}

		uint32		passes;
		int			hand = StrategySyncStart(&passes, nullptr);
		int64		written_before = PendingBgWriterStats.m_buf_written_clean;
		int64		allocs_before = PendingBgWriterStats.m_buf_alloc;
		BgWriterModel::Result expected = model.cycle(hand, passes, c.allocations);

		EXPECT_EQ(expected.hibernate, c.hibernates);

		EXPECT_EQ(BgBufferSync(), expected.hibernate);
		EXPECT_EQ(PendingBgWriterStats.m_buf_written_clean - written_before, expected.written);
		EXPECT_EQ(PendingBgWriterStats.m_buf_alloc - allocs_before, c.allocations);
		EXPECT_EQ(BgSyncState.saved_info_valid, model.st.saved_info_valid);
		if (model.st.saved_info_valid)
		{
			EXPECT_EQ(BgSyncState.next_to_clean, model.st.next_to_clean);
			EXPECT_EQ(BgSyncState.next_passes, model.st.next_passes);
		}
		EXPECT_FLOAT_EQ(BgSyncState.smoothed_alloc, model.st.smoothed_alloc);
		EXPECT_FLOAT_EQ(BgSyncState.smoothed_density, model.st.smoothed_density);

		for (int b = 0; b < kPool; b++)
			ASSERT_EQ((buffer_flags(&BufferDescriptors[b]) & BUFFER_DIRTY) != 0, model.dirty[b]) << b;
	}
}

TEST_F(BufSyncTest, IdleWriterScansAtLeastTheMinimum)
{
	std::set<int> dirty;

	for (int b = 0; b < kPool; b++)
		dirty.insert(b);
	fill_pool(dirty);
	bgwriter_lru_maxpages = 100;
	bgwriter_lru_multiplier = 2.0;
	BgWriterDelay = 200;

	/* No allocations: the estimate is 0, yet NBuffers / 600 buffers are cleaned per cycle. */
	int64		before = PendingBgWriterStats.m_buf_written_clean;

	EXPECT_FALSE(BgBufferSync());
	EXPECT_EQ(PendingBgWriterStats.m_buf_written_clean - before, kPool / 600);
	EXPECT_FALSE(BgBufferSync());
	EXPECT_EQ(PendingBgWriterStats.m_buf_written_clean - before, 2 * kPool / 600);
}

TEST_F(BufSyncTest, DisabledCleaningWritesNothingAndForgets)
{
	fill_pool({0, 1, 2});
	bgwriter_lru_maxpages = 100;
	BgBufferSync();
	EXPECT_TRUE(BgSyncState.saved_info_valid);

	fill_pool({0, 1, 2});
	bgwriter_lru_maxpages = 0;
	int64		before = PendingBgWriterStats.m_buf_written_clean;

	EXPECT_TRUE(BgBufferSync());
	EXPECT_FALSE(BgSyncState.saved_info_valid);
	EXPECT_EQ(PendingBgWriterStats.m_buf_written_clean, before);
	EXPECT_TRUE(buffer_flags(&BufferDescriptors[1]) & BUFFER_DIRTY);
}

TEST_F(BufSyncTest, CheckpointWritesItsBuffersInClockOrder)
{
	struct Case
	{
		const char *name;
		int			flags;
		bool		writes_unlogged;
	};
	const Case	cases[] = {
		{"ordinary", 0x04, false},
		{"shutdown", 0x01, true},
		{"end of recovery", 0x02, true},
		{"flush all", 0x80, true},
	};

	Oid			relNode = 31;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		DropDatabaseBuffers(kTestDb);
		TestRel		logged(relNode++);
		TestRel		unlogged(relNode++, 'u');

		make_rel_file(logged.rel.fileLocator, 3);
		make_rel_file(unlogged.rel.fileLocator, 2);
		for (auto [rel, nblocks] : {std::pair{logged.get(), 3}, std::pair{unlogged.get(), 2}})
			for (int b = 0; b < nblocks; b++)
			{
				Buffer		buf = ReadBuffer(rel, b);

				LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
				MarkBufferDirty(buf);
				UnlockReleaseBuffer(buf);
			}

		int			delays_before = CheckpointWriteDelayCalls;
		int64		written_before = PendingBgWriterStats.m_buf_written_checkpoints;
		int			expected = 3 + (c.writes_unlogged ? 2 : 0);

		CheckpointStats = CheckpointStatistics{};
		CheckPointBuffers(c.flags);
		EXPECT_EQ(CheckpointStats.ckpt_bufs_written, expected);
		EXPECT_EQ(PendingBgWriterStats.m_buf_written_checkpoints - written_before, expected);
		EXPECT_EQ(CheckpointWriteDelayCalls - delays_before, expected - 1) << "after each write but the last";
		EXPECT_LE(CheckpointStats.ckpt_write_t, CheckpointStats.ckpt_sync_t);
		EXPECT_LE(CheckpointStats.ckpt_sync_t, CheckpointStats.ckpt_sync_end_t);
		EXPECT_GT(CheckpointStats.ckpt_write_t, 0);

		for (int i = 0; i < NBuffers; i++)
		{
			uint16		flags = buffer_flags(&BufferDescriptors[i]);

			if (!(flags & BUFFER_TAG_VALID))
				continue;
			bool		permanent = flags & BUFFER_PERMANENT;

			EXPECT_EQ((flags & BUFFER_DIRTY) != 0, !permanent && !c.writes_unlogged) << i;
			EXPECT_EQ((flags & BUFFER_CHECKPOINT_NEEDED) != 0, false) << i;
		}
	}
}

/*
 * A flush-all checkpoint that fails part-way leaves its marks on the
 * buffers it did not reach, unlogged ones included.  The next ordinary
 * checkpoint must not count those as its own writes: every dirty logged
 * page is written, and the unlogged pages stay dirty without a mark.
 */
TEST_F(BufSyncTest, FailedCheckpointLeavesNoMarksForTheNext)
{
	TestRel		unlogged(40, 'u');
	TestRel		logged(41);

	make_rel_file(unlogged.rel.fileLocator, 3);
	make_rel_file(logged.rel.fileLocator, 3);
	/* The unlogged pages come first in clock order, as the hand is at 0. */
	for (Relation rel : {unlogged.get(), logged.get()})
		for (int b = 0; b < 3; b++)
		{
			Buffer		buf = ReadBuffer(rel, b);

			LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
			MarkBufferDirty(buf);
			UnlockReleaseBuffer(buf);
		}
	ASSERT_EQ(StrategySyncStart(nullptr, nullptr), 0);

	/* The second page write of the flush-all checkpoint fails. */
	fd_fault_arm(FdFaultOp::Write, 2, EIO, "base/5/");
	CaughtError e = catch_buffer_error([] { CheckPointBuffers(CHECKPOINT_FLUSH_ALL); });

	fd_fault_clear();
	ASSERT_TRUE(e.raised);

	CheckpointStats = CheckpointStatistics{};
	CheckPointBuffers(0);
	EXPECT_EQ(CheckpointStats.ckpt_bufs_written, 3);

	/* Unlogged page 0 was written before the failure; 1 and 2 were not. */
	const bool	dirty_after[] = {false, true, true, false, false, false};

	for (int i = 0; i < 6; i++)
	{
		uint16		flags = buffer_flags(&BufferDescriptors[i]);

		EXPECT_EQ((flags & BUFFER_PERMANENT) != 0, i >= 3) << i;
		EXPECT_EQ((flags & BUFFER_DIRTY) != 0, dirty_after[i]) << i;
		EXPECT_FALSE(flags & BUFFER_CHECKPOINT_NEEDED) << i;
	}
}

TEST_F(BufSyncTest, NothingDirtyMeansNoPacing)
{
	make_rel_file(test_node(60), 2);
	TestRel		rel(60);

	ReleaseBuffer(ReadBuffer(&rel, 0));
	int			delays_before = CheckpointWriteDelayCalls;

	CheckpointStats = CheckpointStatistics{};
	CheckPointBuffers(0x01);
	EXPECT_EQ(CheckpointWriteDelayCalls, delays_before);
	EXPECT_EQ(CheckpointStats.ckpt_bufs_written, 0);
}

}								/* namespace */
