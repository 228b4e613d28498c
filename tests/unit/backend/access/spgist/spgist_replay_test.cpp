/*
 * The records SP-GiST writes, read back from the log of a session of the
 * test cluster: the bytes of an add-leaf record, zeroed padding in every
 * record, and loads of points and of text that split chains, add nodes and
 * split prefixes, then a vacuum, replayed onto the index as the build left
 * it, give the same pages with LSNs and unused space masked; a second
 * replay over those pages gives them again.
 */
#include "../nbtree/nbtree_test_support.h"
#include "vq_test_cluster_table.h"

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "access/genam.h"
#include "access/spgist_private.h"
#include "access/xlogrecord.h"
#include "catalog/index.h"
#include "catalog/vq_opclass_oids.h"
#include "catalog/vq_type_oids.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/geo_decls.h"

namespace
{

constexpr Oid kTable = 17960;
constexpr Oid kIndex = 17961;

// Maps a running number to a TID, 100 to a block and with offsets from 1, since offset 0 is not
// valid: 250 gives block 2, offset 51. The tests number their rows with it at insertion and again
// when they choose the dead ones, so both sides agree.
ItemPointerData
nth_tid(uint32 n)
{
	ItemPointerData t;

	ItemPointerSet(&t, n / 100, static_cast<OffsetNumber>(n % 100 + 1));
	return t;
}

struct DeadSet
{
	std::set<std::pair<BlockNumber, OffsetNumber>> dead;
};

// The callback index_bulk_delete asks about each heap TID; state is the DeadSet given to vacuum().
bool
is_dead(ItemPointer tid, void *state)
{
	const DeadSet *s = static_cast<const DeadSet *>(state);

	return s->dead.count({ItemPointerGetBlockNumber(tid), ItemPointerGetOffsetNumber(tid)}) != 0;
}

/* The page with its LSN and the space between line pointers and items cleared. */
std::string
masked(std::string page)
{
	// The page came by value, so the caller's copy keeps its LSN, which replay_matches compares on
	// its own.
	Page		p = page.data();
	PageHeaderData *ph = reinterpret_cast<PageHeaderData *>(p);

	PageSetLSN(p, 0);
	// A page still all zeroes has pd_upper equal to pd_lower and is left alone; the test also
	// keeps the unsigned difference from wrapping and the memset within the page.
	if (ph->pd_upper > ph->pd_lower && ph->pd_upper <= BLCKSZ)
		memset(p + ph->pd_lower, 0, ph->pd_upper - ph->pd_lower);
	return page;
}

// Copies the header out, because the bytes of a string need not be aligned for T. The body must
// hold at least sizeof(T) bytes.
template <typename T>
T
header_of(const std::string &body)
{
	T			h;

	memcpy(&h, body.data(), sizeof h);
	return h;
}

// The order of calls matters: open_index, then a snapshot of the built pages and the log position,
// then the load and vacuum, and replay_matches last, because it overwrites the index's pages.
class SpgReplayTest : public VqClusterTableTest
{
protected:
	// The build runs in a transaction of its own, so a log position taken after this returns
	// leaves the build's records out of the replay.
	void open_index(Oid type, Oid opclass)
	{
		open_indexed_table({.relid = kTable, .name = "st", .columns = {{"v", type}}},
						   {.relid = kIndex, .name = "sidx", .table = kTable, .keys = {1},
							.opclasses = {opclass}, .am = access_method_oid::spgist});
		begin();
		IndexInfo  *info = BuildIndexInfo(index_);

		(void) DirectFunctionCall3(spgbuild, PointerGetDatum(heap_), PointerGetDatum(index_), PointerGetDatum(info));
		commit();
	}

	void TearDown() override
	{
		// An error thrown during a replay would skip the reset in replay_matches, and the
		// cluster's own teardown would then run as if in recovery.
		InRecovery = false;
		VqClusterTableTest::TearDown();
	}

	// Value i gets the TID nth_tid(first + i). No heap row is stored here; the TIDs exist in the
	// index alone.
	void insert_values(const std::vector<Datum> &values, uint32 first)
	{
		begin();
		for (size_t i = 0; i < values.size(); i++)
		{
			Datum		value = values[i];
			bool		isnull = false;
			ItemPointerData tid = nth_tid(first + static_cast<uint32>(i));

			(void) index_insert(index_, &value, &isnull, &tid, heap_, UNIQUE_CHECK_NONE);
		}
		commit();
	}

	void vacuum(DeadSet &dead)
	{
		begin();
		IndexVacuumRequest req{index_, false, false, DEBUG2, 0, nullptr};
		IndexVacuumStats *stats = index_bulk_delete(&req, nullptr, is_dead, &dead);

		(void) index_vacuum_cleanup(&req, stats);
		commit();
	}

	/*
	 * The load's records replayed twice onto the index as the build left
	 * it: each time the pages are those the writers left (the metapage's
	 * page cache, which is not logged, aside).  The kinds seen, by count.
	 */
	std::map<uint8, int> replay_matches(const std::vector<std::string> &built, WalPosition start)
	{
		const BlockNumber nblocks = RelationGetNumberOfBlocks(index_);
		// The writers' pages and the records must be collected before restore_pages puts the old
		// contents back.
		const std::vector<std::string> after = btree_test::snapshot_pages(index_, nblocks);
		const std::vector<StoredRecord> records = btree_test::records_since(start);
		std::map<uint8, int> kinds;

		for (const StoredRecord &rec : records)
			if (rec.header.xl_rmid == RM_SPGIST_ID)
				kinds[rec.header.xl_info & ~XLR_INFO_MASK]++;

		// The load extends the index, so blocks the build did not have start as zeroes. The index
		// must have at least as many blocks now as built has pages.
		std::vector<std::string> base(nblocks, std::string(BLCKSZ, '\0'));

		for (BlockNumber b = 0; b < built.size(); b++)
			base[b] = built[b];
		btree_test::restore_pages(index_, base);
		// The second round does not restore base: it starts from the pages the first one left,
		// whose LSNs already cover the records, so redo must leave them as they are.
		for (int round = 0; round < 2; round++)
		{
			SCOPED_TRACE(round == 0 ? "first replay" : "replayed again");
			InRecovery = true;
			spg_xlog_startup();
			for (const StoredRecord &rec : records)
			{
				if (rec.header.xl_rmid != RM_SPGIST_ID)
					continue;
				btree_test::RedoRecord r = btree_test::redo_record(rec.header, rec.body);

				// The LSNs are compared exactly below, so redo has to be given the aligned end of
				// the record, the position the writers stamped on their pages.
				spg_redo(MAXALIGN(rec.end), r.header());
			}
			spg_xlog_cleanup();
			InRecovery = false;

			const std::vector<std::string> replayed = btree_test::snapshot_pages(index_, nblocks);

			for (BlockNumber blk = SPGIST_ROOT_BLKNO; blk < nblocks; blk++)
			{
				SCOPED_TRACE(testing::Message() << "block " << blk);
				// Comparing inside EXPECT_TRUE keeps two whole binary pages out of a failure's
				// message; the trace names the block.
				EXPECT_TRUE(masked(replayed[blk]) == masked(after[blk]));
				EXPECT_EQ(PageGetLSN(replayed[blk].data()), PageGetLSN(after[blk].data()));
			}
		}
		return kinds;
	}

	/* Every record of the load has its reserved bytes zero. */
	static void expect_zero_pads(WalPosition start)
	{
		for (const StoredRecord &rec : btree_test::records_since(start))
		{
			if (rec.header.xl_rmid != RM_SPGIST_ID)
				continue;
			const std::string &b = rec.body;
			// A body too short to hold the bytes counts as a failure and is not read past its end.
			auto zero_at = [&](size_t off, size_t n) {
				return b.size() >= off + n && b.compare(off, n, std::string(n, '\0')) == 0;
			};

			switch (rec.header.xl_info & ~XLR_INFO_MASK)
			{
				case XLOG_SPGIST_ADD_LEAF:
					EXPECT_TRUE(zero_at(offsetof(SpgWalAddLeaf, pad), 2));
					break;
				case XLOG_SPGIST_MOVE_LEAFS:
					EXPECT_TRUE(zero_at(offsetof(SpgWalMoveLeafs, pad), 3));
					// These bytes have no field name to take an offset from: they are bytes 5 to 7
					// counted from the start of stateSrc.
					EXPECT_TRUE(zero_at(offsetof(SpgWalMoveLeafs, stateSrc) + 5, 3));
					EXPECT_TRUE(zero_at(offsetof(SpgWalMoveLeafs, pad2), 4));
					break;
				case XLOG_SPGIST_ADD_NODE:
					EXPECT_TRUE(zero_at(offsetof(SpgWalAddNode, pad), 2));
					EXPECT_TRUE(zero_at(offsetof(SpgWalAddNode, pad2), 1));
					break;
				case XLOG_SPGIST_SPLIT_TUPLE:
					EXPECT_TRUE(zero_at(offsetof(SpgWalSplitTuple, pad), 2));
					EXPECT_TRUE(zero_at(offsetof(SpgWalSplitTuple, pad2), 1));
					break;
				case XLOG_SPGIST_PICKSPLIT:
					EXPECT_TRUE(zero_at(offsetof(SpgWalPickSplit, pad), 2));
					EXPECT_TRUE(zero_at(offsetof(SpgWalPickSplit, pad2), 4));
					break;
				// Other kinds, the vacuum records among them, pass without a check.
				default:
					break;
			}
		}
	}
};

TEST_F(SpgReplayTest, AddLeafRecordBytes)
{
	open_index(type_oid::point, opclass_oid::spgist_quad_point_ops);
	const WalPosition start = btree_test::BTreeTestBase::next_record_start();
	Point		pt = {1.5, -2.0};

	insert_values({PointerGetDatum(&pt)}, 0);

	std::vector<std::string> bodies;

	for (const StoredRecord &rec : btree_test::records_since(start))
		if (rec.header.xl_rmid == RM_SPGIST_ID)
		{
			EXPECT_EQ(rec.header.xl_info & ~XLR_INFO_MASK, XLOG_SPGIST_ADD_LEAF);
			bodies.push_back(rec.body);
		}
	ASSERT_EQ(bodies.size(), 1u);

	/* Header: relation, leaf block 1, not new, not nulls, offset 1, no head, no parent; then the tuple. */
	std::string expected(reinterpret_cast<const char *>(&index_->fileLocator), sizeof(RelFileNode));
	// The bytes are spelled out instead of being taken from SpgWalAddLeaf, so a change to the
	// struct's layout fails here. They assume a little-endian machine.
	const unsigned char rest[] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};

	expected.append(reinterpret_cast<const char *>(rest), sizeof rest);

	// These 16 bytes and the 16 of the point's two doubles make up the tuple's length of 32.
	const unsigned char tuple_head[] = {32 << 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};

	expected.append(reinterpret_cast<const char *>(tuple_head), sizeof tuple_head);
	expected.append(reinterpret_cast<const char *>(&pt), sizeof pt);
	EXPECT_TRUE(bodies[0] == expected);

	/* A null goes to the nulls tree's root, block 2, unchained. */
	const WalPosition second = btree_test::BTreeTestBase::next_record_start();

	begin();
	{
		Datum		value = Datum(0);
		bool		isnull = true;
		ItemPointerData tid = nth_tid(1);

		(void) index_insert(index_, &value, &isnull, &tid, heap_, UNIQUE_CHECK_NONE);
	}
	commit();
	int			nullRecords = 0;

	for (const StoredRecord &rec : btree_test::records_since(second))
		if (rec.header.xl_rmid == RM_SPGIST_ID)
		{
			SpgWalAddLeaf h = header_of<SpgWalAddLeaf>(rec.body);

			EXPECT_EQ(h.blknoLeaf, SPGIST_NULL_BLKNO);
			EXPECT_EQ(h.storesNulls, 1);
			EXPECT_EQ(h.offnumHeadLeaf, 0);
			EXPECT_EQ(rec.body.size(), sizeof(SpgWalAddLeaf) + 16) << "a null's leaf tuple is 16 bytes";
			nullRecords++;
		}
	EXPECT_EQ(nullRecords, 1);
}

TEST_F(SpgReplayTest, PointLoadAndVacuumReplayToTheSamePagesTwice)
{
	open_index(type_oid::point, opclass_oid::spgist_quad_point_ops);
	// Blocks 0 to 2: the metapage, the root and the root of the nulls tree.
	const std::vector<std::string> built = btree_test::snapshot_pages(index_, 3);
	const WalPosition start = btree_test::BTreeTestBase::next_record_start();
	// The fixed seed gives the same points on each run.
	std::mt19937 rng(129);
	std::uniform_real_distribution<double> coord(-1000.0, 1000.0);
	const uint32 n = 6000;
	// Sized in full beforehand: values holds pointers into this vector, so it must not reallocate.
	std::vector<Point> points(n);
	std::vector<Datum> values;

	for (uint32 i = 0; i < n; i++)
	{
		/* One in five is the same point: those chains end all-the-same. */
		points[i] = i % 5 == 0 ? Point{7, 7} : Point{coord(rng), coord(rng)};
		values.push_back(PointerGetDatum(&points[i]));
	}
	insert_values(values, 0);

	DeadSet		dead;

	// Every third row dies, 2000 of 6000. Of the 1200 copies of the one point, those with i
	// divisible by 15 go, 400 in all, so 800 stay to be found under their inner tuple.
	for (uint32 i = 0; i < n; i += 3)
	{
		ItemPointerData t = nth_tid(i);

		dead.dead.insert({ItemPointerGetBlockNumber(&t), ItemPointerGetOffsetNumber(&t)});
	}
	vacuum(dead);
	expect_zero_pads(start);

	/* The copies of one point end under an all-the-same inner tuple of 8 nodes. */
	int			allTheSame = 0;
	// This scan has to see the pages the writers left, so it comes before replay_matches.
	const BlockNumber nblocks = RelationGetNumberOfBlocks(index_);

	for (const std::string &page : btree_test::snapshot_pages(index_, nblocks))
	{
		Page		p = const_cast<char *>(page.data());

		// The test for a new page comes first, because a zeroed page has no special area for the
		// other two to read.
		if (PageIsNew(p) || SpGistPageIsLeaf(p) || SpGistPageIsMeta(p))
			continue;
		for (OffsetNumber off = FirstOffsetNumber; off <= PageGetMaxOffsetNumber(p); off++)
		{
			SpgInnerTuple it = reinterpret_cast<SpgInnerTuple>(PageGetItem(p, PageGetItemId(p, off)));

			// Redirects and placeholders can stand among the inner tuples and have no nodes to
			// count.
			if (SGIT_STATE(it) == SPGIST_LIVE && SGIT_ALLTHESAME(it))
			{
				EXPECT_EQ(SGIT_NNODES(it), 8);
				allTheSame++;
			}
		}
	}
	EXPECT_GT(allTheSame, 0);

	std::map<uint8, int> kinds = replay_matches(built, start);

	// These are floors, not exact counts. A kind that never occurred is read from the map as 0 and
	// fails its check.
	EXPECT_GT(kinds[XLOG_SPGIST_ADD_LEAF], 1000);
	EXPECT_GT(kinds[XLOG_SPGIST_MOVE_LEAFS], 0);
	EXPECT_GT(kinds[XLOG_SPGIST_PICKSPLIT], 10);
	EXPECT_GT(kinds[XLOG_SPGIST_VACUUM_LEAF], 10);
}

TEST_F(SpgReplayTest, TextLoadReplaysAddNodeAndSplitTuple)
{
	open_index(type_oid::text, opclass_oid::spgist_text_ops);
	const std::vector<std::string> built = btree_test::snapshot_pages(index_, 3);
	const WalPosition start = btree_test::BTreeTestBase::next_record_start();
	// The multiplier shares no factor with 1000, so the first loop scatters its suffixes over all
	// 1000 values, and 500 of them come twice: i = 1 and i = 1001 both give 919.
	std::vector<Datum> values;

	/* Long shared prefixes first, then values that part from them early, so prefixes split. */
	for (int i = 0; i < 1500; i++)
		values.push_back(PointerGetDatum(cstring_to_text(("commonprefix-" + std::to_string(i * 7919 % 1000)).c_str())));
	// Most of these leave "commonprefix-" right after "com", as "coma0" does; i = 12 gives
	// "comm12", which parts one letter later.
	for (int i = 0; i < 1500; i++)
		values.push_back(PointerGetDatum(cstring_to_text(("com" + std::string(1, static_cast<char>('a' + i % 26)) +
														   std::to_string(i)).c_str())));
	// Single characters with codes 33 to 122. Until now every value began with "c", so the other
	// first bytes need nodes that do not exist yet.
	for (int i = 0; i < 300; i++)
		values.push_back(PointerGetDatum(cstring_to_text(std::string(1, static_cast<char>(33 + i % 90)).c_str())));
	insert_values(values, 0);

	DeadSet		dead;

	for (uint32 i = 0; i < values.size(); i += 4)
	{
		ItemPointerData t = nth_tid(i);

		dead.dead.insert({ItemPointerGetBlockNumber(&t), ItemPointerGetOffsetNumber(&t)});
	}
	vacuum(dead);
	expect_zero_pads(start);

	std::map<uint8, int> kinds = replay_matches(built, start);

	// The point load does not ask for these two kinds, so this test is the one that makes sure
	// their redo has run.
	EXPECT_GT(kinds[XLOG_SPGIST_ADD_NODE], 0);
	EXPECT_GT(kinds[XLOG_SPGIST_SPLIT_TUPLE], 0);
	EXPECT_GT(kinds[XLOG_SPGIST_PICKSPLIT], 0);
}

}							/* namespace */
