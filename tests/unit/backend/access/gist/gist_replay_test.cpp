/*
 * The records GiST writes, read back from the log of a session of the test
 * cluster: a vacuum's update record names the offsets as they are when
 * each deletion happens; and a load of points that splits pages, then a
 * vacuum, replayed onto the index as the build left it, gives the same
 * pages with LSNs, NSNs, hint bits and unused space masked, and a second
 * replay over those pages gives them again.
 */
#include "../nbtree/nbtree_test_support.h"
#include "vq_test_cluster_table.h"

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "access/genam.h"
#include "access/gist_private.h"
#include "access/xlogrecord.h"
#include "catalog/index.h"
#include "catalog/vq_opclass_oids.h"
#include "catalog/vq_type_oids.h"
#include "utils/fmgrprotos.h"
#include "utils/geo_decls.h"

namespace
{

constexpr Oid kTable = 17950;
constexpr Oid kIndex = 17951;

ItemPointerData
nth_tid(uint32 n)
{
	ItemPointerData t;

	ItemPointerSet(&t, n / 100, static_cast<OffsetNumber>(n % 100 + 1));
	return t;
}

/* The locators a bulk delete is to remove, by their numbers. */
struct DeadSet
{
	std::set<std::pair<BlockNumber, OffsetNumber>> dead;

	void add(uint32 n)
	{
		ItemPointerData t = nth_tid(n);

		dead.insert({ItemPointerGetBlockNumber(&t), ItemPointerGetOffsetNumber(&t)});
	}
};

bool
is_dead(ItemPointer tid, void *state)
{
	const DeadSet *s = static_cast<const DeadSet *>(state);

	return s->dead.count({ItemPointerGetBlockNumber(tid), ItemPointerGetOffsetNumber(tid)}) != 0;
}

/*
 * The page with what replay need not reproduce cleared: the LSN and the
 * NSN, the header's hint flags, the deleted-tuples hint of the special
 * area, dead marks of line pointers and the space between line pointers
 * and items.
 */
std::string
masked(std::string page)
{
	Page		p = page.data();
	PageHeaderData *ph = reinterpret_cast<PageHeaderData *>(p);

	PageSetLSN(p, 0);
	ph->pd_flags = 0;
	if (ph->pd_upper > ph->pd_lower && ph->pd_upper <= BLCKSZ)
		memset(p + ph->pd_lower, 0, ph->pd_upper - ph->pd_lower);
	if (PageIsNew(p))
		return page;
	GistPageSpecial *s = GistPageGetOpaque(p);

	s->nsn_hi = s->nsn_lo = 0;
	s->flags &= static_cast<uint16>(~F_TUPLES_DELETED);
	for (OffsetNumber off = FirstOffsetNumber; off <= PageGetMaxOffsetNumber(p); off++)
	{
		ItemId		id = PageGetItemId(p, off);

		if (ItemIdIsDead(id))
			ItemIdSetNormal(id, ItemIdGetOffset(id), ItemIdGetLength(id));
	}
	return page;
}

class GistReplayTest : public VqClusterTableTest
{
protected:
	void SetUp() override
	{
		VqClusterTableTest::SetUp();
		open_indexed_table({.relid = kTable, .name = "gt", .columns = {{"p", type_oid::point}}},
						   {.relid = kIndex, .name = "gidx", .table = kTable, .keys = {1},
							.opclasses = {opclass_oid::gist_point_ops}, .am = access_method_oid::gist});
		begin();
		IndexInfo  *info = BuildIndexInfo(index_);

		(void) DirectFunctionCall3(gistbuild, PointerGetDatum(heap_), PointerGetDatum(index_), PointerGetDatum(info));
		commit();
	}

	void TearDown() override
	{
		InRecovery = false;
		VqClusterTableTest::TearDown();
	}

	/* In a transaction of its own: the points with locators 0, 1, ... from first on. */
	void insert_points(const std::vector<Point> &points, uint32 first)
	{
		begin();
		for (size_t i = 0; i < points.size(); i++)
		{
			Point		pt = points[i];
			Datum		value = PointerGetDatum(&pt);
			bool		isnull = false;
			ItemPointerData tid = nth_tid(first + static_cast<uint32>(i));

			(void) index_insert(index_, &value, &isnull, &tid, heap_, UNIQUE_CHECK_NONE);
		}
		commit();
	}

	/* In a transaction of its own: the bulk delete of the locators in dead. */
	void vacuum(DeadSet &dead)
	{
		begin();
		IndexVacuumRequest req{index_, false, false, DEBUG2, 0, nullptr};

		(void) index_bulk_delete(&req, nullptr, is_dead, &dead);
		commit();
	}
};

/* Offsets 2, 3 and 5 of a leaf deleted in one pass are logged as 2, 2, 3. */
TEST_F(GistReplayTest, VacuumLogsEachOffsetAsTheEarlierDeletionsLeaveIt)
{
	insert_points({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}, 0);
	const WalPosition start = btree_test::BTreeTestBase::next_record_start();
	DeadSet		dead;

	for (uint32 n : {1u, 2u, 4u})
		dead.add(n);
	vacuum(dead);

	int			updates = 0;

	for (const StoredRecord &rec : btree_test::records_since(start))
	{
		if (rec.header.xl_rmid != RM_GIST_ID)
			continue;
		ASSERT_EQ(rec.header.xl_info & ~XLR_INFO_MASK, XLOG_GIST_PAGE_UPDATE);
		ASSERT_GE(rec.body.size(), sizeof(GistUpdateRecord) + 3 * sizeof(OffsetNumber));
		GistUpdateRecord head;

		memcpy(&head, rec.body.data(), sizeof head);
		EXPECT_EQ(head.blkno, GIST_ROOT_BLKNO);
		EXPECT_EQ(head.leftchild, InvalidBlockNumber);
		ASSERT_EQ(head.ntodelete, 3);
		EXPECT_EQ(head.reserved, 0);
		OffsetNumber offsets[3];

		memcpy(offsets, rec.body.data() + sizeof head, sizeof offsets);
		EXPECT_EQ(std::vector<OffsetNumber>(offsets, offsets + 3), (std::vector<OffsetNumber>{2, 2, 3}));
		updates++;
	}
	EXPECT_EQ(updates, 1) << "one record for the one page changed";
}

TEST_F(GistReplayTest, SplitsAndAVacuumReplayToTheSamePagesTwice)
{
	const std::vector<std::string> built = btree_test::snapshot_pages(index_, 1);
	const WalPosition start = btree_test::BTreeTestBase::next_record_start();
	std::mt19937 rng(127);
	std::uniform_real_distribution<double> coord(-1000.0, 1000.0);
	const uint32 n = 6000;
	std::vector<Point> points(n);

	for (Point &p : points)
		p = {coord(rng), coord(rng)};
	insert_points(points, 0);

	DeadSet		dead;

	for (uint32 i = 0; i < n; i += 3)
		dead.add(i);
	vacuum(dead);

	const BlockNumber nblocks = RelationGetNumberOfBlocks(index_);

	ASSERT_GT(nblocks, 20u) << "the load splits pages";
	const std::vector<std::string> after = btree_test::snapshot_pages(index_, nblocks);
	const std::vector<StoredRecord> records = btree_test::records_since(start);
	int			splits = 0;
	int			updates = 0;

	for (const StoredRecord &rec : records)
	{
		if (rec.header.xl_rmid != RM_GIST_ID)
			continue;
		const uint8 kind = rec.header.xl_info & ~XLR_INFO_MASK;

		splits += kind == XLOG_GIST_PAGE_SPLIT;
		updates += kind == XLOG_GIST_PAGE_UPDATE;
	}
	EXPECT_GT(splits, 20);
	EXPECT_GT(updates, n);

	/* Back to the index as the build left it, then replay, twice. */
	std::vector<std::string> base(nblocks, std::string(BLCKSZ, '\0'));

	base[0] = built[0];
	btree_test::restore_pages(index_, base);
	for (int round = 0; round < 2; round++)
	{
		SCOPED_TRACE(round == 0 ? "first replay" : "replayed again");
		/* As recovery does: the redo context made before the records, dropped after them. */
		InRecovery = true;
		gist_xlog_startup();
		for (const StoredRecord &rec : records)
		{
			if (rec.header.xl_rmid != RM_GIST_ID)
				continue;
			btree_test::RedoRecord r = btree_test::redo_record(rec.header, rec.body);

			gist_redo(MAXALIGN(rec.end), r.header());
		}
		gist_xlog_cleanup();
		InRecovery = false;

		const std::vector<std::string> replayed = btree_test::snapshot_pages(index_, nblocks);

		for (BlockNumber blk = 0; blk < nblocks; blk++)
		{
			SCOPED_TRACE(testing::Message() << "block " << blk);
			EXPECT_TRUE(masked(replayed[blk]) == masked(after[blk]));
			EXPECT_EQ(PageGetLSN(replayed[blk].data()), PageGetLSN(after[blk].data()));
		}
	}
}

}							/* namespace */
