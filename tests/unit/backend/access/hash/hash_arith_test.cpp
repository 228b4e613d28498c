/*
 * The arithmetic of the hash index, in one table of cases: hash codes to
 * buckets, ceil-log2, buckets to primary blocks through the spares,
 * overflow bit numbers to blocks and back, and the lowest clear bit of a
 * bitmap word.
 */
#include "vq_test.h"

#include <cstring>

#include "access/hash.h"
#include "access/rmgr.h"
#include "access/xlogrecord.h"

namespace
{

/* A metapage as the index has it once the given spares are allocated. */
HashMetaPageData
meta(uint32 maxBucket, uint32 highMask, uint32 lowMask, uint32 splitPoint, std::initializer_list<uint32> spares)
{
	HashMetaPageData m;

	memset(&m, 0, sizeof(m));
	m.maxBucket = maxBucket;
	m.highMask = highMask;
	m.lowMask = lowMask;
	m.splitPoint = splitPoint;
	uint32		i = 0;

	for (uint32 s : spares)
		m.spares[i++] = s;
	return m;
}

TEST(HashArithmeticTest, BucketsBlocksMasksSplitPointsAndSpares)
{
	enum Kind
	{
		kToBucket,
		kLog2,
		kBucketBlock,
		kBitToBlock,
		kBlockToBit,
		kFirstFree
	};
	struct Case
	{
		Kind		kind;
		uint32		input;
		HashMetaPageData m;
		uint32		expected;
	};
	const HashMetaPageData two = meta(1, 3, 1, 1, {0, 1});	/* a new two-bucket index */
	const HashMetaPageData twoOvfl = meta(1, 3, 1, 1, {0, 2});	/* and its first overflow page */
	const HashMetaPageData six = meta(5, 7, 3, 3, {0, 1, 1, 3});	/* 6 buckets; 2 overflow pages in group 3 */
	const Case	cases[] = {
		/* hash AND high mask, above max bucket: AND low mask */
		{kToBucket, 14, six, 2},
		{kToBucket, 13, six, 5},
		{kToBucket, 6, six, 2},
		{kToBucket, 7, six, 3},
		{kToBucket, 0xFFFFFFF8u, six, 0},
		{kToBucket, 3, two, 1},
		/* smallest i with 2^i >= n */
		{kLog2, 0, two, 0},
		{kLog2, 1, two, 0},
		{kLog2, 2, two, 1},
		{kLog2, 3, two, 2},
		{kLog2, 4, two, 2},
		{kLog2, 5, two, 3},
		{kLog2, 0x80000000u, two, 31},
		{kLog2, 0x80000001u, two, 32},
		/* primary blocks: past the metapage and the pages earlier groups allocated */
		{kBucketBlock, 0, six, 1},
		{kBucketBlock, 1, six, 2},
		{kBucketBlock, 2, six, 4},
		{kBucketBlock, 3, six, 5},
		{kBucketBlock, 4, six, 6},
		{kBucketBlock, 5, six, 7},
		{kBucketBlock, 1, two, 2},
		/* overflow bits: bit 0 is the first bitmap page at block 3 of a two-bucket index */
		{kBitToBlock, 0, two, 3},
		{kBitToBlock, 1, two, 4},
		{kBlockToBit, 3, two, 0},
		{kBlockToBit, 3, twoOvfl, 0},
		{kBlockToBit, 4, twoOvfl, 1},
		/* six buckets: bit 0 (group 1) at 3, bits 1 and 2 (group 3) after bucket 5's block 7 */
		{kBitToBlock, 0, six, 3},
		{kBitToBlock, 1, six, 10},
		{kBitToBlock, 2, six, 11},
		{kBlockToBit, 3, six, 0},
		{kBlockToBit, 10, six, 1},
		{kBlockToBit, 11, six, 2},
		/* lowest clear bit */
		{kFirstFree, 0, two, 0},
		{kFirstFree, 1, two, 1},
		{kFirstFree, 0xFFFFFFFEu, two, 0},
		{kFirstFree, 0x7FFFFFFFu, two, 31},
		{kFirstFree, 0x0000FFFFu, two, 16},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "kind " << c.kind << " input " << c.input);
		uint32		got = 0;

		switch (c.kind)
		{
			case kToBucket:
				got = _hash_hashkey2bucket(c.input, c.m.maxBucket, c.m.highMask, c.m.lowMask);
				break;
			case kLog2:
				got = _hash_log2(c.input);
				break;
			case kBucketBlock:
				got = vq_hash_bucket_block(&c.m, c.input);
				break;
			case kBitToBlock:
				got = hash_overflow_bit_to_block(&c.m, c.input);
				break;
			case kBlockToBit:
				got = blkno_to_bitno(&c.m, c.input);
				break;
			case kFirstFree:
				got = _hash_firstfreebit(c.input);
				break;
		}
		EXPECT_EQ(got, c.expected);
	}
}

TEST(HashArithmeticTest, BitsAndBlocksOfEverySparesRoundTripAndAvoidBucketBlocks)
{
	/* 24 buckets (groups 0..5) with overflow pages in several groups. */
	const HashMetaPageData m = meta(23, 31, 15, 5, {0, 1, 2, 2, 5, 9});

	for (uint32 bit = 0; bit < m.spares[m.splitPoint]; bit++)
	{
		BlockNumber blk = hash_overflow_bit_to_block(&m, bit);

		EXPECT_EQ(blkno_to_bitno(&m, blk), bit);
		for (Bucket b = 0; b <= m.maxBucket; b++)
			EXPECT_NE(vq_hash_bucket_block(&m, b), blk) << "bit " << bit << " bucket " << b;
	}
}

TEST(HashArithmeticTest, BlocksOutsideTheOverflowRangesAreRefused)
{
	const HashMetaPageData six = meta(5, 7, 3, 3, {0, 1, 1, 3});
	const BlockNumber bad[] = {1, 2, 4, 7, 12, 40};

	for (BlockNumber blk : bad)
	{
		CaughtError err = catch_error([&] { (void) blkno_to_bitno(&six, blk); });

		EXPECT_TRUE(err.raised) << blk;
		EXPECT_EQ(err.message, "invalid overflow block number " + std::to_string(blk));
	}

	CaughtError full = catch_error([] { (void) _hash_firstfreebit(0xFFFFFFFFu); });

	EXPECT_EQ(full.message, "firstfreebit found no free bit");
}

/* Hash indexes write no records: one found in the log stops replay. */
TEST(HashRedoDeathTest, ReplayingAHashRecordIsAPanic)
{
	WalRecordHeader header{};

	header.xl_rmid = RM_HASH_ID;
	EXPECT_EQ(RmgrTable[RM_HASH_ID].rm_redo, hash_redo);
	EXPECT_DEATH(hash_redo(0x1000100, &header), "PANIC: +hash_redo: unimplemented");
}

}								/* namespace */
