/*
 * freelist_test.cpp
 *	  The lookup table and the replacement policy: table entries and their
 *	  partitions, ring sizes, the free list before the clock sweep, the
 *	  sweep's treatment of usage counts and pins, ring reuse, the rejection
 *	  of ring buffers whose WAL is not flushed, and the allocation counters.
 */
#include "buffer_test_support.h"

#include <set>

namespace
{

TEST(RingSizes, FollowKindAndPoolSize)
{
	struct Case
	{
		int			nbuffers;
		BufferRingKind kind;
		int			ring_size;
	};
	const Case cases[] = {
		{100, BAS_BULKREAD, 12}, {100, BAS_BULKWRITE, 12}, {100, BAS_VACUUM, 12},
		{1000, BAS_BULKREAD, 32}, {1000, BAS_BULKWRITE, 125}, {1000, BAS_VACUUM, 32},
		{100000, BAS_BULKWRITE, 2048},
	};
	int			saved = NBuffers;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.nbuffers) + " " + std::to_string(c.kind));
		NBuffers = c.nbuffers;
		BufferRing *ring = GetAccessStrategy(c.kind);

		ASSERT_NE(ring, nullptr);
		EXPECT_EQ(ring->ring_size, c.ring_size);
		EXPECT_EQ(ring->btype, c.kind);
		for (int i = 0; i < ring->ring_size; i++)
			EXPECT_EQ(ring->buffers[i], InvalidBuffer);
		FreeAccessStrategy(ring);
	}
	EXPECT_EQ(GetAccessStrategy(BAS_NORMAL), nullptr);
	EXPECT_EQ(catch_error([] { GetAccessStrategy(static_cast<BufferRingKind>(7)); }).message,
			  "unrecognized buffer access strategy: 7");
	NBuffers = saved;
}

class FreelistTest : public BufferTest
{
protected:
	void SetUp() override
	{
		BufferTest::SetUp();
		StartPool(16);
	}

	/* One victim of the policy, handed back at once (an allocation). */
	BufferDesc *take_victim(BufferRing *ring = nullptr)
	{
		bool		lock_held;
		BufferDesc *buf = StrategyGetBuffer(ring, &lock_held);

		UnlockBufHdr(buf);
		if (lock_held)
			LWLockRelease(BufferStrategyLWLock);
		return buf;
	}
};

TEST_F(FreelistTest, LookupTableEntries)
{
	BufferIdentity a = buffer_identity(test_node(1), MAIN_FORKNUM, 7);
	uint32		h = BufTableHashCode(&a);
	LWLockId	lock = BufMappingPartitionLock(h);

	EXPECT_GE(lock, FirstBufMappingLock);
	EXPECT_LT(lock, FirstLockMgrLock);
	LWLockAcquire(lock, LW_EXCLUSIVE);
	EXPECT_EQ(BufTableLookup(&a, h), -1);
	EXPECT_EQ(BufTableInsert(&a, h, 3), -1);
	EXPECT_EQ(BufTableInsert(&a, h, 9), 3) << "the existing entry wins";
	EXPECT_EQ(BufTableLookup(&a, h), 3) << "and stays as it was";
	BufTableDelete(&a, h);
	EXPECT_EQ(BufTableLookup(&a, h), -1);
	/* Error recovery lets go of the partition lock. */
	EXPECT_EQ(catch_buffer_error([&] { BufTableDelete(&a, h); }).message,
			  "shared buffer hash table corrupted");
	EXPECT_FALSE(LWLockHeldByMe(lock));

	/* Identities that differ only in fork or block spread over the partitions. */
	std::set<LWLockId> locks;

	for (BlockNumber b = 0; b < 64; b++)
		for (ForkId f : {MAIN_FORKNUM, FSM_FORKNUM})
		{
			BufferIdentity t = buffer_identity(test_node(1), f, b);

			locks.insert(BufMappingPartitionLock(BufTableHashCode(&t)));
		}
	EXPECT_GT(locks.size(), 8u);
}

TEST_F(FreelistTest, FreeListFirstThenTheClock)
{
	/* Every buffer is on the free list at first, in index order. */
	for (int i = 0; i < NBuffers; i++)
		EXPECT_EQ(take_victim()->buf_id, i);
	EXPECT_EQ(StrategySyncStart(nullptr, nullptr), 0) << "the free list does not move the hand";

	/* Then the sweep, from the hand on. */
	EXPECT_EQ(take_victim()->buf_id, 0);
	EXPECT_EQ(take_victim()->buf_id, 1);

	/* A freed buffer goes to the head of the list, once. */
	StrategyFreeBuffer(&BufferDescriptors[9]);
	StrategyFreeBuffer(&BufferDescriptors[9]);
	EXPECT_EQ(take_victim()->buf_id, 9);
	EXPECT_EQ(take_victim()->buf_id, 2);

	uint32		passes;
	uint32		allocs;

	EXPECT_EQ(StrategySyncStart(&passes, &allocs), 3);
	EXPECT_EQ(passes, 0u);
	EXPECT_EQ(allocs, static_cast<uint32>(NBuffers + 4));
	StrategySyncStart(&passes, &allocs);
	EXPECT_EQ(allocs, 0u) << "counted since the previous call";
}

TEST_F(FreelistTest, PopularBufferSurvivesOnePassPerUsage)
{
	for (int i = 0; i < NBuffers; i++)
		take_victim();
	/* Everything pinned but buffer 4, whose usage count is 5. */
	for (int i = 0; i < NBuffers; i++)
		BufferDescriptors[i].refcount = (i == 4) ? 0 : 1;
	BufferDescriptors[4].usage_count = 5;

	uint32		passes_before;

	StrategySyncStart(&passes_before, nullptr);
	EXPECT_EQ(take_victim()->buf_id, 4);
	EXPECT_EQ(BufferDescriptors[4].usage_count, 0);

	uint32		passes_after;

	EXPECT_EQ(StrategySyncStart(&passes_after, nullptr), 5);
	EXPECT_EQ(passes_after - passes_before, 5u);
	for (int i = 0; i < NBuffers; i++)
		BufferDescriptors[i].refcount = 0;
}

TEST_F(FreelistTest, EveryBufferPinnedFailsAfterOneRound)
{
	TestRel		rel(10);
	std::vector<Buffer> pins;

	for (BlockNumber b = 0; b < static_cast<BlockNumber>(NBuffers); b++)
		pins.push_back(ReadBufferExtended(&rel, MAIN_FORKNUM, b, RBM_ZERO, nullptr));

	uint32		passes_before;
	int			hand = StrategySyncStart(&passes_before, nullptr);
	CaughtError e = catch_buffer_error([&] {
		ReadBufferExtended(&rel, MAIN_FORKNUM, NBuffers, RBM_ZERO, nullptr);
	});

	EXPECT_EQ(e.message, "no unpinned buffers available");

	uint32		passes_after;

	EXPECT_EQ(StrategySyncStart(&passes_after, nullptr), hand) << "exactly one full round";
	EXPECT_EQ(passes_after, passes_before + 1);

	/* One unpinned buffer (usage count 1 after its load) is found on the second visit. */
	ReleaseBuffer(pins[6]);
	pins.erase(pins.begin() + 6);
	Buffer		b = ReadBufferExtended(&rel, MAIN_FORKNUM, NBuffers, RBM_ZERO, nullptr);

	EXPECT_EQ(b, 7);
	ReleaseBuffer(b);
	for (Buffer p : pins)
		ReleaseBuffer(p);
}

TEST_F(FreelistTest, RingReusesItsBuffersUnlessUsedElsewhere)
{
	TestRel		rel(11);
	BufferRing *ring = GetAccessStrategy(BAS_BULKREAD);	/* 16 / 8 = 2 buffers */

	ASSERT_EQ(ring->ring_size, 2);
	auto		read = [&](BlockNumber blk, BufferRing *r) {
		Buffer		b = ReadBufferExtended(&rel, MAIN_FORKNUM, blk, RBM_ZERO, r);

		ReleaseBuffer(b);
		return b;
	};

	Buffer		b0 = read(0, ring);
	Buffer		b1 = read(1, ring);

	EXPECT_EQ(read(2, ring), b0) << "the ring's first buffer again";
	uint32		allocs;

	StrategySyncStart(nullptr, &allocs);

	/* Block 1 becomes popular through a normal read: its slot is refilled elsewhere. */
	EXPECT_EQ(read(1, nullptr), b1);
	EXPECT_EQ(desc_of(b1)->usage_count, 2);
	Buffer		b3 = read(3, ring);

	EXPECT_NE(b3, b1);
	EXPECT_EQ(ring->buffers[ring->current], b3);
	EXPECT_EQ(read(1, nullptr), b1) << "block 1 kept its buffer";

	StrategySyncStart(nullptr, &allocs);
	EXPECT_EQ(allocs, 1u) << "only the refill was an allocation of the shared policy";
	FreeAccessStrategy(ring);
}

TEST_F(FreelistTest, RejectionOnlyOfBulkReadRingSlots)
{
	struct Case
	{
		BufferRingKind kind;
		bool		from_ring;
		bool		same_buffer;
		bool		rejected;
	};
	const Case cases[] = {
		{BAS_BULKREAD, true, true, true},
		{BAS_BULKREAD, false, true, false},
		{BAS_BULKREAD, true, false, false},
		{BAS_BULKWRITE, true, true, false},
		{BAS_VACUUM, true, true, false},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.kind) + (c.from_ring ? " ring" : "") + (c.same_buffer ? " same" : ""));
		BufferRing *ring = GetAccessStrategy(c.kind);

		ring->current = 1;
		ring->current_was_in_ring = c.from_ring;
		ring->buffers[1] = c.same_buffer ? 5 : 6;
		EXPECT_EQ(StrategyRejectBuffer(ring, &BufferDescriptors[4]), c.rejected);
		EXPECT_EQ(ring->buffers[1], c.rejected ? InvalidBuffer : (c.same_buffer ? 5 : 6));
		FreeAccessStrategy(ring);
	}
}

}								/* namespace */
