/*
 * Tests of the free-space map: the tree of one map page, and the map of a
 * test relation in a scratch data directory over the shared buffer pool.
 */
#include "../buffer/buffer_test_support.h"
#include "catalog/vq_builtin_oids.h"

#include "storage/freespace.h"
#include "storage/fsm_internals.h"
#include "storage/lock.h"
#include "storage/proc.h"

namespace
{

constexpr Oid kRelNode = 16400;

/* A blank map page in process memory. */
struct MapPage
{
	alignas(8) char bytes[BLCKSZ];

	MapPage() { PageInit(bytes, BLCKSZ, 0); }
	Page page() { return bytes; }
	FsmPageData *data() { return FsmPageContents(bytes); }
	uint8 &leaf(int slot) { return data()->fp_nodes[kFsmNonLeafNodes + slot]; }
};

TEST(FsmPageTest, AddressesOfHeapBlocksAndMapPages)
{
	struct Case
	{
		BlockNumber heapblk;
		BlockNumber bottom_page;
		int			slot;
		BlockNumber map_block;
	};
	const Case cases[] = {
		{0, 0, 0, 2},
		{4068, 0, 4068, 2},
		{4069, 1, 0, 3},
		{4069 * 2 + 7, 2, 7, 4},
		/* the first bottom page of the second level-1 subtree comes after (1, 1) */
		{4069u * 4069u, 4069, 0, 4072},
		{0xFFFFFFFEu, 0xFFFFFFFEu / 4069, static_cast<int>(0xFFFFFFFEu % 4069), 0},	/* slot only */
	};

	for (const Case &c : cases)
	{
		int			slot;
		FsmPageAddress addr = fsm_get_location(c.heapblk, &slot);

		EXPECT_EQ(addr.level, 0) << c.heapblk;
		EXPECT_EQ(addr.logpageno, c.bottom_page) << c.heapblk;
		EXPECT_EQ(slot, c.slot) << c.heapblk;
		if (c.map_block != 0)
		{
			EXPECT_EQ(fsm_physical_block_of(addr), c.map_block) << c.heapblk;
		}
	}

	struct Upper
	{
		FsmPageAddress addr;
		BlockNumber block;
	};
	const Upper uppers[] = {
		{{2, 0}, 0},
		{{1, 0}, 1},
		{{1, 1}, 4071},		/* after (1, 0) and its 4069 bottom pages */
		{{1, 2}, 4071 + 4070},
	};

	for (const Upper &u : uppers)
		EXPECT_EQ(fsm_physical_block_of(u.addr), u.block) << u.addr.level << "," << u.addr.logpageno;
}

TEST(FsmPageTest, SettingKeepsTheMaximumAtTheRoot)
{
	MapPage p;

	EXPECT_TRUE(fsm_set_avail(p.page(), 100, 40));
	EXPECT_TRUE(fsm_set_avail(p.page(), 4068, 90));
	EXPECT_EQ(fsm_get_max_avail(p.page()), 90);
	EXPECT_FALSE(fsm_set_avail(p.page(), 100, 40));	/* unchanged */
	EXPECT_TRUE(fsm_set_avail(p.page(), 4068, 10));		/* lowering the largest lowers the root */
	EXPECT_EQ(fsm_get_max_avail(p.page()), 40);
	EXPECT_EQ(fsm_get_avail(p.page(), 4068), 10);

	/*
	 * Inner nodes zero above non-zero leaves: the climb from a new leaf stops
	 * at a parent that already holds its value, below a root that does not,
	 * so the whole page is rebuilt and the root shows the largest leaf.
	 */
	MapPage q;
	const int	parent_of_slot5 = (kFsmNonLeafNodes + 5 - 1) / 2;

	q.leaf(10) = 200;
	q.leaf(3000) = 100;
	q.leaf(4) = 50;
	q.data()->fp_nodes[parent_of_slot5] = 50;
	EXPECT_TRUE(fsm_set_avail(q.page(), 5, 50));
	EXPECT_EQ(fsm_get_max_avail(q.page()), 200);
	EXPECT_FALSE(fsm_rebuild_page(q.page()));

	/* A leaf that already holds its value under a stale root is still climbed. */
	MapPage r;

	r.leaf(8) = 70;
	EXPECT_TRUE(fsm_set_avail(r.page(), 8, 70));
	EXPECT_EQ(fsm_get_max_avail(r.page()), 70);
	EXPECT_FALSE(fsm_rebuild_page(r.page()));

	/* Truncation clears the leaves from a slot on and rebuilds only when one was set. */
	EXPECT_TRUE(fsm_truncate_avail(q.page(), 7));
	EXPECT_EQ(fsm_get_max_avail(q.page()), 50);
	EXPECT_EQ(fsm_get_avail(q.page(), 10), 0);
	EXPECT_FALSE(fsm_truncate_avail(q.page(), 7));
}

/* A relation whose map lives in the buffer pool; this process may take the extension lock. */
class FreeSpaceTest : public BufferTest
{
protected:
	void SetUp() override
	{
		BufferTest::SetUp();
		StartPool(32);
		InitProcess();
		MyDatabaseId = kTestDb;
		MyProc->databaseId = kTestDb;
		MyProc->lxid = 1;
		make_rel_file(test_node(kRelNode), 1);
		rel_.rel.lockInfo.lockRelId = LockRelId{kRelNode, kTestDb};
	}
	void TearDown() override
	{
		if (MyProc != nullptr)
			LockReleaseAll(DEFAULT_LOCKMETHOD, true);
		BufferTest::TearDown();
		MyDatabaseId = InvalidOid;
	}

	BlockNumber map_blocks()
	{
		SMgrRelation smgr = smgropen(test_node(kRelNode), InvalidBackendId);

		return smgrexists(smgr, FSM_FORKNUM) ? smgrnblocks(smgr, FSM_FORKNUM) : 0;
	}

	/* The category in a slot of a map block, read straight from the buffer. */
	uint8 map_slot(BlockNumber mapblk, int slot)
	{
		Buffer		buf = ReadBufferExtended(&rel_, FSM_FORKNUM, mapblk, RBM_NORMAL, nullptr);
		uint8		v = fsm_get_avail(BufferGetPage(buf), slot);

		ReleaseBuffer(buf);
		return v;
	}

	TestRel		rel_{kRelNode};
};

TEST_F(FreeSpaceTest, RecordedSpaceIsKeptAsACategory)
{
	struct Case
	{
		Size		avail;
		Size		reported;
	};
	const Case cases[] = {
		{8160, 8160},	/* category 255 */
		{8191, 8160},
		{8159, 8128},	/* category 254 */
		{8128, 8128},
		{63, 32},
		{31, 0},
		{0, 0},
	};
	BlockNumber blk = 0;

	for (const Case &c : cases)
	{
		RecordPageWithFreeSpace(&rel_, blk, c.avail);
		EXPECT_EQ(GetRecordedFreeSpace(&rel_, blk), c.reported) << c.avail;
		blk++;
	}
	/* Only the first bottom page and the two above it were made. */
	EXPECT_EQ(map_blocks(), 3u);
	EXPECT_EQ(GetRecordedFreeSpace(&rel_, 4069), 0u);
}

TEST_F(FreeSpaceTest, RequestsAskForTheCategoryThatHoldsThem)
{
	struct Case
	{
		Size		avail;
		Size		needed;
		bool		found;
	};
	const Case cases[] = {
		{32, 0, true},			/* a request of 0 asks for category 1 */
		{31, 0, false},
		{64, 33, true},
		{32, 33, false},
		{8160, 8160, true},
		{8159, 8160, false},	/* category 254 is not enough for the largest row */
	};

	for (const Case &c : cases)
	{
		/* Recording block 3 searches its own bottom page, which also holds block 9. */
		RecordPageWithFreeSpace(&rel_, 9, c.avail);
		EXPECT_EQ(RecordAndGetPageWithFreeSpace(&rel_, 3, 0, c.needed),
				  c.found ? 9u : InvalidBlockNumber)
			<< c.avail << " for " << c.needed;
	}

	CaughtError e = catch_buffer_error([&] { (void) GetPageWithFreeSpace(&rel_, 8161); });

	EXPECT_EQ(e.message, "invalid FSM request size 8161");
	e = catch_buffer_error([&] { (void) RecordAndGetPageWithFreeSpace(&rel_, 1, 100, 9000); });
	EXPECT_EQ(e.message, "invalid FSM request size 9000");
	EXPECT_EQ(GetRecordedFreeSpace(&rel_, 1), 0u);	/* nothing recorded before the check */
}

TEST_F(FreeSpaceTest, SearchingWithoutAMapCreatesNothing)
{
	EXPECT_EQ(GetPageWithFreeSpace(&rel_, 100), InvalidBlockNumber);
	EXPECT_EQ(GetRecordedFreeSpace(&rel_, 0), 0u);
	FreeSpaceMapVacuum(&rel_);
	FreeSpaceMapTruncateRel(&rel_, 0);
	EXPECT_EQ(map_blocks(), 0u);
}

TEST_F(FreeSpaceTest, BlockOfTheSecondBottomPage)
{
	RecordPageWithFreeSpace(&rel_, 4069, 8160);
	EXPECT_EQ(map_blocks(), 4u);
	EXPECT_EQ(map_slot(3, 0), 255);
	EXPECT_EQ(map_slot(2, 0), 0);

	/* Recording leaves the upper levels alone; vacuum brings them up, then the search finds it. */
	EXPECT_EQ(GetPageWithFreeSpace(&rel_, 8000), InvalidBlockNumber);
	FreeSpaceMapVacuum(&rel_);
	EXPECT_EQ(map_slot(1, 1), 255);
	EXPECT_EQ(map_slot(0, 0), 255);
	EXPECT_EQ(GetPageWithFreeSpace(&rel_, 8000), 4069u);
}

TEST_F(FreeSpaceTest, BottomSearchesMoveOnFromTheLastHit)
{
	RecordPageWithFreeSpace(&rel_, 10, 1000);
	RecordPageWithFreeSpace(&rel_, 20, 1000);
	FreeSpaceMapVacuum(&rel_);

	std::vector<BlockNumber> got;

	for (int i = 0; i < 3; i++)
		got.push_back(GetPageWithFreeSpace(&rel_, 500));
	EXPECT_EQ(got, (std::vector<BlockNumber>{10, 20, 10}));

	/* Vacuum sends the next search back to the start of each page. */
	FreeSpaceMapVacuum(&rel_);
	EXPECT_EQ(GetPageWithFreeSpace(&rel_, 500), 10u);

	/* A next slot outside the page counts as 0. */
	for (int32 bad : {-3, 4069, 100000})
	{
		Buffer		buf = ReadBufferExtended(&rel_, FSM_FORKNUM, 2, RBM_NORMAL, nullptr);

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		FsmPageContents(BufferGetPage(buf))->fp_next_slot = bad;
		EXPECT_EQ(fsm_search_avail(buf, 10, false, true), 10) << bad;
		EXPECT_EQ(FsmPageContents(BufferGetPage(buf))->fp_next_slot, 10);	/* not advanced */
		UnlockReleaseBuffer(buf);
	}
}

TEST_F(FreeSpaceTest, CorruptPageIsRebuiltBySearch)
{
	RecordPageWithFreeSpace(&rel_, 3000, 3200);	/* category 100 */

	int			saved = log_min_messages;

	log_min_messages = DEBUG1;

	Buffer		buf = ReadBufferExtended(&rel_, FSM_FORKNUM, 2, RBM_NORMAL, nullptr);
	Page		page = BufferGetPage(buf);

	/* The root promises more than any leaf holds. */
	LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
	FsmPageContents(page)->fp_nodes[0] = 200;
	LockBuffer(buf, BUFFER_LOCK_UNLOCK);

	LockBuffer(buf, BUFFER_LOCK_SHARE);
	EXPECT_EQ(fsm_search_avail(buf, 150, true, false), -1);
	EXPECT_EQ(fsm_get_max_avail(page), 100);
	EXPECT_EQ(fsm_search_avail(buf, 50, true, true), 3000);
	UnlockReleaseBuffer(buf);
	log_min_messages = saved;

	char		expected[128];

	snprintf(expected, sizeof expected, "fixing corrupt FSM block 2, relation %u/%u/%u",
			 tablespace_oid::vq_default, kTestDb, kRelNode);
	EXPECT_TRUE(reported(expected));
}

TEST_F(FreeSpaceTest, StaleUpperValuesAreRepairedByTheSearch)
{
	RecordPageWithFreeSpace(&rel_, 4069 * 2 + 3, 8160);
	FreeSpaceMapVacuum(&rel_);
	ASSERT_EQ(map_slot(0, 0), 255);
	ASSERT_EQ(map_slot(1, 2), 255);

	/* Truncating the relation to the start of bottom page 2 drops that page; the upper levels still promise. */
	FreeSpaceMapTruncateRel(&rel_, 4069 * 2);
	EXPECT_EQ(map_blocks(), 4u);
	EXPECT_EQ(map_slot(0, 0), 255);

	EXPECT_EQ(GetPageWithFreeSpace(&rel_, 100), InvalidBlockNumber);
	EXPECT_EQ(map_slot(1, 2), 0);
	EXPECT_EQ(map_slot(0, 0), 0);
	EXPECT_EQ(map_blocks(), 4u);	/* the repair extended nothing */
}

TEST_F(FreeSpaceTest, TruncationInsideABottomPageKeepsItsLeadingSlots)
{
	RecordPageWithFreeSpace(&rel_, 10, 8160);
	RecordPageWithFreeSpace(&rel_, 20, 8160);
	RecordPageWithFreeSpace(&rel_, 4069, 8160);
	ASSERT_EQ(map_blocks(), 4u);

	FreeSpaceMapTruncateRel(&rel_, 15);
	EXPECT_EQ(map_blocks(), 3u);
	EXPECT_EQ(GetRecordedFreeSpace(&rel_, 10), 8160u);
	EXPECT_EQ(GetRecordedFreeSpace(&rel_, 20), 0u);
	EXPECT_EQ(GetRecordedFreeSpace(&rel_, 4069), 0u);

	/* Truncating beyond the map's end keeps it. */
	FreeSpaceMapTruncateRel(&rel_, 4069 * 5);
	EXPECT_EQ(map_blocks(), 3u);
}

TEST_F(FreeSpaceTest, FreeIndexPageIsHandedOutOnce)
{
	RecordFreeIndexPage(&rel_, 5);
	EXPECT_EQ(GetRecordedFreeSpace(&rel_, 5), 8160u);
	FreeSpaceMapVacuum(&rel_);
	EXPECT_EQ(GetFreeIndexPage(&rel_), 5u);
	EXPECT_EQ(GetRecordedFreeSpace(&rel_, 5), 0u);
	EXPECT_EQ(GetFreeIndexPage(&rel_), InvalidBlockNumber);

	RecordFreeIndexPage(&rel_, 7);
	RecordUsedIndexPage(&rel_, 7);
	IndexFreeSpaceMapVacuum(&rel_);
	EXPECT_EQ(GetFreeIndexPage(&rel_), InvalidBlockNumber);
}

TEST_F(FreeSpaceTest, RedoRecordsIntoANewMap)
{
	XLogRecordPageWithFreeSpace(test_node(kRelNode), 4069, 8159);
	EXPECT_EQ(map_blocks(), 4u);
	EXPECT_EQ(GetRecordedFreeSpace(&rel_, 4069), 8128u);
	EXPECT_EQ(map_slot(2, 0), 0);
	XLogRecordPageWithFreeSpace(test_node(kRelNode), 4069, 0);
	EXPECT_EQ(GetRecordedFreeSpace(&rel_, 4069), 0u);
}

}							/* namespace */
