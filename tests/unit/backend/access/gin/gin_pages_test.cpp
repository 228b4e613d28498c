/*
 * The page-level boundaries of GIN indexes: an empty index's two pages and
 * statistics, posting trees made and split during a build and outside
 * one, and the pending list's first page, its clean-up threshold and the
 * pages it frees per record.
 */
#include "gin_test_support.h"

#include <algorithm>
#include <map>

#include "utils/guc.h"

namespace
{

using GinPagesTest = GinIndexTest;

TEST_F(GinPagesTest, AnEmptyIndexHasTwoPagesAndZeroStatistics)
{
	EXPECT_EQ(RelationGetNumberOfBlocks(index_), 2u);
	begin();
	GinStats	stats;

	ginGetStats(index_, &stats);
	commit();
	EXPECT_EQ(stats.nEntryPages, 1u);
	EXPECT_EQ(stats.nTotalPages, 2u);
	EXPECT_EQ(stats.nDataPages, 0u);
	EXPECT_EQ(stats.nEntries, 0);
	EXPECT_EQ(stats.nPendingPages, 0u);
	EXPECT_EQ(stats.ginVersion, 1);

	GinMetaPage m = meta();

	EXPECT_EQ(m.head, InvalidBlockNumber);
	EXPECT_EQ(m.tail, InvalidBlockNumber);
	EXPECT_EQ(m.nPendingHeapTuples, 0);
	EXPECT_EQ(special(GIN_METAPAGE_BLKNO).flags, GIN_META);
	EXPECT_EQ(special(GIN_ROOT_BLKNO).flags, GIN_LEAF);
}

/* One key in 1359 rows of one build flush: a root over a full leaf and a leaf of one. */
TEST_F(GinPagesTest, A1359RowKeyOfABuildGetsAFullLeafAndALeafOfOne)
{
	GinStats	stats{};

	begin();
	insert_key(42, 0, 1359, &stats);
	commit();
	BlockNumber root = posting_root(42);

	ASSERT_NE(root, InvalidBlockNumber);
	EXPECT_EQ(leaf_counts(root), (std::vector<uint16>{1358, 1}));
	EXPECT_EQ(stats.nDataPages, 3u);
	EXPECT_EQ(stats.nEntries, 1);
}

/* 500 locators appended to a rightmost leaf of 1000: halves outside a build, a full left page in one. */
TEST_F(GinPagesTest, AppendingToAFullRightmostLeafSplitsByTheBuildRule)
{
	struct
	{
		bool		build;
		std::vector<uint16> expected;
	} cases[] = {{false, {750, 750}}, {true, {1358, 142}}};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.build ? "build" : "insert");
		begin();
		std::vector<ItemPointerData> tids;

		for (uint32 i = 0; i < 1500; i++)
			tids.push_back(gin_test_tid(i));
		BlockNumber root = ginNewPostingTree(index_, tids.data(), 1000);
		GinPostingTreeHandle *h = ginPrepareScanPostingTree(index_, root, false);
		GinStats	stats{};

		h->btree.isBuild = c.build;
		ginInsertItemPointers(h, tids.data() + 1000, 500, c.build ? &stats : nullptr);
		commit();
		EXPECT_EQ(leaf_counts(root), c.expected);

		/* Inserting locators already there changes nothing and writes nothing. */
		const WalPosition before = btree_test::BTreeTestBase::next_record_start();

		begin();
		h = ginPrepareScanPostingTree(index_, root, false);
		ginInsertItemPointers(h, tids.data() + 700, 10, nullptr);
		commit();
		int			gin_records = 0;

		for (const StoredRecord &rec : btree_test::records_since(before))
			gin_records += rec.header.xl_rmid == RM_GIN_ID;
		EXPECT_EQ(gin_records, 0);
		EXPECT_EQ(leaf_counts(root), c.expected);
	}
}

TEST_F(GinPagesTest, TheFirstPendingRowMakesAOnePageChain)
{
	begin();
	insert_row({1, 2, 3}, 0);
	commit();
	GinMetaPage m = meta();

	ASSERT_NE(m.head, InvalidBlockNumber);
	EXPECT_EQ(m.head, m.tail);
	EXPECT_EQ(m.nPendingPages, 1u);
	EXPECT_EQ(m.nPendingHeapTuples, 1);
	GinPageSpecial s = special(m.head);

	EXPECT_EQ(s.flags, GIN_LIST | GIN_LIST_FULLROW);
	EXPECT_EQ(s.maxoff, 1);
	EXPECT_EQ(s.rightlink, InvalidBlockNumber);

	/* A second row that fits goes onto the tail page. */
	begin();
	insert_row({4}, 1);
	commit();
	EXPECT_EQ(special(m.head).maxoff, 2);
	EXPECT_EQ(meta().nPendingHeapTuples, 2);
	EXPECT_EQ(meta().tailFreeSize, 8192u - 24 - 8 - 4 * 4 - 4 * 16);
}

/* With work_mem 256kB the list is cleaned once it has 33 pages, 16 pages per deletion record at most. */
TEST_F(GinPagesTest, CleanupStartsPastWorkMemAndTrimsSixteenPagesPerRecord)
{
	const int	saved = work_mem;
	uint32		most = 0;
	bool		emptied = false;
	const WalPosition start = btree_test::BTreeTestBase::next_record_start();

	work_mem = 256;
	begin();
	for (uint32 row = 0; row < 20000 && !emptied; row++)
	{
		std::vector<int32> elems;

		for (int32 k = 0; k < 50; k++)
			elems.push_back(static_cast<int32>(row * 50 + k));
		insert_row(elems, row);
		const uint32 pages = meta().nPendingPages;

		most = std::max(most, pages);
		emptied = most > 0 && pages == 0;
	}
	commit();
	work_mem = saved;
	EXPECT_TRUE(emptied);
	EXPECT_EQ(most, 32u) << "the insert that makes page 33 cleans the list";
	EXPECT_EQ(meta().head, InvalidBlockNumber);

	std::vector<int32> deleted;

	for (const StoredRecord &rec : btree_test::records_since(start))
		if (rec.header.xl_rmid == RM_GIN_ID && (rec.header.xl_info & ~XLR_INFO_MASK) == XLOG_GIN_DELETE_LISTPAGE)
		{
			GinWalDeleteListPages d;

			memcpy(&d, rec.body.data(), sizeof d);
			deleted.push_back(d.ndeleted);
		}
	EXPECT_EQ(deleted, (std::vector<int32>{16, 16, 1}));
}

}							/* namespace */

namespace
{

/*
 * The build's accumulator against a model: keys met again and again in a
 * scattered order (enough distinct ones to grow its key table several
 * times), rows out of order for some, and a null item.  Every key comes
 * out once, in key order, with all its rows in ascending order.
 */
TEST_F(GinPagesTest, TheAccumulatorGathersEachKeyOnceInOrder)
{
	begin();
	GinState	state;

	initGinState(&state, index_);
	MemoryContext cx = AllocSetContextCreate(CurrentMemoryContext, "accumulator test", 0, 8192, 8 * 1024 * 1024);
	MemoryContext old = SwitchToMemoryContext(cx);
	GinBulkAccumulator accum;

	accum.ginstate = &state;
	ginInitBA(&accum);

	std::map<int32, std::vector<uint32>> model;
	std::vector<uint32> null_rows;
	constexpr uint32 kRows = 3000;

	for (uint32 r = 0; r < kRows; r++)
	{
		/* Later rows first for every fifth block of rows: those lists need sorting. */
		const uint32 row = (r / 100) % 5 == 0 ? (r / 100) * 100 + 99 - r % 100 : r;
		std::vector<Datum> keys;
		std::vector<GinNullCategory> cats;

		for (uint32 k = 0; k < 6; k++)
		{
			const int32 key = static_cast<int32>((row * 7919u + k * 104729u) % 5000u);

			if (std::find(keys.begin(), keys.end(), Int32GetDatum(key)) != keys.end())
				continue;
			keys.push_back(Int32GetDatum(key));
			cats.push_back(GIN_CAT_NORM_KEY);
			model[key].push_back(row);
		}
		if (row % 97 == 0)
		{
			keys.push_back(Datum(0));
			cats.push_back(GIN_CAT_NULL_ITEM);
			null_rows.push_back(row);
		}
		ItemPointerData tid = gin_test_tid(row);

		ginInsertBAEntries(&accum, &tid, 1, keys.data(), cats.data(), static_cast<int32>(keys.size()));
	}

	ginBeginBAScan(&accum);
	OffsetNumber attnum;
	Datum		key;
	GinNullCategory category;
	uint32		n;
	ItemPointerData *list;
	auto		expected = model.begin();
	bool		saw_null = false;

	while ((list = ginGetBAEntry(&accum, &attnum, &key, &category, &n)) != nullptr)
	{
		std::vector<uint32> want;

		if (category == GIN_CAT_NORM_KEY)
		{
			ASSERT_NE(expected, model.end()) << "a key the rows never had: " << DatumGetInt32(key);
			EXPECT_EQ(DatumGetInt32(key), expected->first);
			want = expected->second;
			++expected;
		}
		else
		{
			EXPECT_EQ(category, GIN_CAT_NULL_ITEM);
			EXPECT_FALSE(saw_null) << "the null item came out twice";
			saw_null = true;
			want = null_rows;
		}
		std::sort(want.begin(), want.end());
		std::vector<ItemPointerData> want_tids;

		for (uint32 row : want)
			want_tids.push_back(gin_test_tid(row));
		ASSERT_EQ(n, want_tids.size());
		for (uint32 i = 0; i < n; i++)
			EXPECT_TRUE(ItemPointerEquals(&list[i], &want_tids[i])) << "item " << i;
	}
	EXPECT_EQ(expected, model.end()) << "keys missing from the accumulator";
	EXPECT_TRUE(saw_null);

	SwitchToMemoryContext(old);
	MemoryContextDelete(cx);
	commit();
}

}								/* namespace */
