/*
 * Tests of splits left without their downlink: on trees built by hand, the
 * writers that meet the incomplete-split mark (moving right, re-finding a
 * parent for writing, at the top of a descent after a root split) finish
 * the split first with a record that replays to the same pages, while
 * readers leave it; on real indexes, an inserter stepping right over equal
 * keys finishes the split it meets, and a parent step that fails because the
 * disk is full when the index's file grows leaves the split marked, the
 * next insertion finishes it, and every later insertion succeeds.
 */
#include "btree_fixture.h"
#include "nbtree_test_support.h"

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "access/nbtree.h"
#include "access/xlog.h"
#include "access/xlog_shared.h"
#include "common/relpath.h"
#include "storage/fd_fault.h"

namespace
{

using btree_test::TreeShape;

using BTreeUnfinishedSplitTest = btree_test::BTreeTestBase;

/* The step that meets the unfinished split, as a writer or a reader. */
enum class Meeting
{
	MoveRight,					/* _bt_moveright on the marked page, its parent's entry as the path */
	ParentLookup,				/* _bt_getstackbuf of a downlink right of the marked parent */
	TopOfDescent,				/* _bt_moveright on the marked old root, no path */
};

/*
 * Each case builds a tree, takes back one split's parent step and lets a
 * writer (or a reader) meet the mark.  The writer's records, replayed onto
 * the pages as they were before it, give the same pages.
 */
TEST_F(BTreeUnfinishedSplitTest, WritersThatMeetTheMarkFinishTheSplitReadersLeaveIt)
{
	struct Case
	{
		const char *what;
		TreeShape	shape;
		Meeting		meeting;
		bool		forWriting;
		const char *unfinished;	/* the tree with the split taken back */
		const char *after;
		std::vector<uint8> kinds;	/* records written */
		BlockNumber found;		/* the page the step returns */
	};
	const Case cases[] = {
		{"a writer moving right on a leaf", {{2}, {2, 2}, {3, 3, 3, 3}}, Meeting::MoveRight, true,
		 "fast 1@2; | 1[2,3] | 2[4] 3[6,7] | 4*:3 5:3 6:3 7:3", "fast 1@2; | 1[2,3] | 2[4,5] 3[6,7] | 4:3 5:3 6:3 7:3",
		 {VQ_BTREE_INSERT_UPPER}, 4},
		{"a reader moving right on a leaf", {{2}, {2, 2}, {3, 3, 3, 3}}, Meeting::MoveRight, false,
		 "fast 1@2; | 1[2,3] | 2[4] 3[6,7] | 4*:3 5:3 6:3 7:3", "fast 1@2; | 1[2,3] | 2[4] 3[6,7] | 4*:3 5:3 6:3 7:3",
		 {}, 4},
		{"a parent re-found for writing", {{2}, {2, 2}, {3, 3, 3, 3}}, Meeting::ParentLookup, true,
		 "fast 1@2; | 1[2] | 2*[4,5] 3[6,7] | 4:3 5:3 6:3 7:3", "fast 1@2; | 1[2,3] | 2[4,5] 3[6,7] | 4:3 5:3 6:3 7:3",
		 {VQ_BTREE_INSERT_UPPER}, 3},
		{"a parent re-found for reading", {{2}, {2, 2}, {3, 3, 3, 3}}, Meeting::ParentLookup, false,
		 "fast 1@2; | 1[2] | 2*[4,5] 3[6,7] | 4:3 5:3 6:3 7:3", "fast 1@2; | 1[2] | 2*[4,5] 3[6,7] | 4:3 5:3 6:3 7:3",
		 {}, 3},
		{"the old root of a split whose new root never came", {{2}, {3, 3}}, Meeting::TopOfDescent, true,
		 "fast 2@0; | 2*:3 3:3", "fast 4@1; | 4[2,3] | 2:3 3:3", {VQ_BTREE_NEWROOT}, 2},
	};
	Oid			node = 18600;

	for (const Case &c : cases)
	{
		for (bool fullPageWrites : {true, false})
		{
			SCOPED_TRACE(testing::Message() << c.what << (fullPageWrites ? ", with images" : ", without images"));
			XLogCtl->Insert.fullPageWrites = fullPageWrites;
			Relation	rel = make_index(node++);
			std::vector<std::vector<BlockNumber>> blocks = btree_test::build_tree(rel, c.shape);
			BTreeParentStackEntry parent = {};
			BTreeParentStackEntry grandparent = {};

			/* Block 1 is the root; the marked page is the first of the level below it, or the old root. */
			if (c.meeting == Meeting::TopOfDescent)
			{
				Buffer		b = _bt_getbuf(rel, 2, BTREE_WRITE);

				vq_bt_special(BufferGetPage(b))->flags |= BTREE_PAGE_INCOMPLETE_SPLIT;
				MarkBufferDirty(b);
				_bt_relbuf(rel, b);
				set_meta(rel, 2, 0, 2, 0);
				rel->amCache = nullptr;
			}
			else if (c.meeting == Meeting::MoveRight)
				btree_test::unfinish_split(rel, 2, 4);
			else
				btree_test::unfinish_split(rel, 1, 2);
			ASSERT_EQ(btree_test::render_tree(rel), c.unfinished);

			const BlockNumber nblocks = RelationGetNumberOfBlocks(rel);
			const std::vector<std::string> before = btree_test::snapshot_pages(rel, nblocks);
			const WalPosition start = next_record_start();
			Buffer		buf = InvalidBuffer;

			switch (c.meeting)
			{
				case Meeting::MoveRight:
					parent.block = 2;
					buf = _bt_moveright(rel, _bt_getbuf(rel, 4, BTREE_READ), 0, nullptr, false, c.forWriting, &parent,
										BTREE_READ);
					break;
				case Meeting::ParentLookup:
					/* The downlink to leaf 6, looked for from block 2, the root's entry above. */
					grandparent.block = 1;
					parent.block = 2;
					parent.parent = &grandparent;
					ItemPointerSet(&parent.downlink.t_tid, 6, 1);
					buf = _bt_getstackbuf(rel, &parent, c.forWriting ? BTREE_WRITE : BTREE_READ);
					break;
				case Meeting::TopOfDescent:
					buf = _bt_moveright(rel, _bt_getbuf(rel, 2, BTREE_READ), 0, nullptr, false, c.forWriting, nullptr,
										BTREE_READ);
					break;
			}
			ASSERT_NE(buf, InvalidBuffer);
			EXPECT_EQ(BufferGetBlockNumber(buf), c.found);
			_bt_relbuf(rel, buf);
			EXPECT_EQ(LWLocksHeldCount(), 0) << "every lock given back";
			EXPECT_EQ(btree_test::render_tree(rel), c.after);

			std::vector<StoredRecord> records = btree_test::records_since(start);
			std::vector<uint8> kinds;

			for (const StoredRecord &rec : records)
				kinds.push_back(rec.header.xl_info & VQ_BTREE_KIND_MASK);
			ASSERT_EQ(kinds, c.kinds);
			if (kinds == std::vector<uint8>{VQ_BTREE_INSERT_UPPER})
			{
				/* The record names the marked page as the child whose split it completes. */
				BlockIdData child;

				memcpy(&child, records[0].body.data() + SizeOfBTreeInsert, sizeof child);
				ItemPointerData named{child, 1};

				EXPECT_EQ(ItemPointerGetBlockNumber(&named), c.meeting == Meeting::MoveRight ? 4u : 2u);
			}

			/* Replayed onto the pages as they were, the records give the same pages (a new root's items placed otherwise). */
			const BlockNumber nafter = RelationGetNumberOfBlocks(rel);
			const std::vector<std::string> after = btree_test::snapshot_pages(rel, nafter);
			std::vector<std::string> was = before;

			was.resize(nafter, std::string(BLCKSZ, '\0'));
			btree_test::restore_pages(rel, was);
			btree_test::replay_records(records);

			std::vector<std::string> replayed = btree_test::snapshot_pages(rel, nafter);

			for (BlockNumber blk = 0; blk < nafter; blk++)
			{
				SCOPED_TRACE(testing::Message() << "block " << blk);
				if (blk == BTREE_METAPAGE)
				{
					EXPECT_TRUE(btree_test::without_free_space(replayed[blk]) ==
								btree_test::without_free_space(after[blk])) << "replayed metapage differs";
				}
				else
				{
					EXPECT_EQ(btree_test::page_content(replayed[blk]), btree_test::page_content(after[blk]));
				}
			}
		}
	}
}

/* ---------------------------------------------------------------------
 * A parent step that fails on a real index
 * ---------------------------------------------------------------------
 */

/* Bytes of each key: entries of 1016 bytes, so that seven or eight fill a page and few keys make levels. */
constexpr int kKeyBytes = 1000;

class BTreeFailedParentStepTest : public BTreeTest
{
protected:
	void TearDown() override
	{
		fd_fault_clear();
		BTreeTest::TearDown();
	}

	/* A bytea entry that orders as n: n big-endian first, then bytes that do not compress. */
	static IndexTuple wide_entry(Relation index, uint32 n, ItemPointerData t)
	{
		const std::string head = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
								  static_cast<char>(n)};

		return bytea_entry(index, incompressible_bytea(kKeyBytes, n, head), t);
	}

	/* Inserts key n pointing at the n-th locator; the error it raised, if any. */
	static CaughtError insert(Relation index, uint32 n)
	{
		IndexTuple	itup = wide_entry(index, n, nth_tid(n));
		CaughtError err = catch_error([&] { _bt_doinsert(index, itup, UNIQUE_CHECK_NONE, nullptr); });

		pfree(itup);
		return err;
	}

	/* Whether the rightmost page of every level up to the top one has no room for another entry. */
	static bool right_edge_full(Relation index, uint32 levels, Size itemsz)
	{
		for (uint32 level = 0; level < levels; level++)
		{
			Buffer		buf = _bt_get_endpoint(index, level, true);
			bool		full = PageGetFreeSpace(BufferGetPage(buf)) < itemsz;

			_bt_relbuf(index, buf);
			if (!full)
				return false;
		}
		return true;
	}

	static BTreeMetaPage meta_of(Relation index)
	{
		Buffer		buf = _bt_getbuf(index, BTREE_METAPAGE, BTREE_READ);
		BTreeMetaPage meta = *vq_bt_meta(BufferGetPage(buf));

		_bt_relbuf(index, buf);
		return meta;
	}
};

/*
 * Ascending keys up to a tree whose right edge is full from the leaf to
 * the root, then one more: its leaf splits, and the nth page the index's
 * file grows by from there is refused (disk full).  The split stays marked
 * on the page whose parent step failed, the next insertion finishes it,
 * and inserts in any order then all succeed on a sound tree.
 */
TEST_F(BTreeFailedParentStepTest, TheNextInsertFinishesTheSplitAndEveryLaterOneSucceeds)
{
	enum class Marked
	{
		OldRoot,				/* the metapage still names it */
		SplitLeaf,				/* the rightmost leaf before the failing insert */
	};
	struct Case
	{
		const char *what;
		uint32		levels;		/* of the tree before the failing insert */
		int			refusedPage;	/* the page the file grows by that is refused: 1 is the leaf's right half */
		Marked		marked;
	};
	const Case	cases[] = {
		{"the new root above a split leaf root", 1, 2, Marked::OldRoot},
		{"the split of the leaf's parent, the root", 2, 2, Marked::SplitLeaf},
		{"the new root above the split parent", 2, 3, Marked::OldRoot},
	};
	Oid			relid = 18700;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Relation	index = this->index({.relid = relid++, .name = "f", .columns = {"v"}, .types = {type_oid::bytea}});
		IndexTuple	probe = wide_entry(index, 0, nth_tid(0));
		const Size	itemsz = MAXALIGN(IndexTupleSize(probe));
		std::vector<ItemPointerData> tids;
		uint32		n = 0;

		pfree(probe);
		while (n == 0 || meta_of(index).level + 1 != c.levels || !right_edge_full(index, c.levels, itemsz))
		{
			ASSERT_FALSE(insert(index, n).raised);
			tids.push_back(nth_tid(n++));
			ASSERT_LT(n, 1000u);
		}

		const BTreeMetaPage before = meta_of(index);
		Buffer		leaf = _bt_get_endpoint(index, 0, true);
		const BlockNumber splitLeaf = BufferGetBlockNumber(leaf);

		_bt_relbuf(index, leaf);

		char	   *path = relpathbackend(index->fileLocator, InvalidBackendId, MAIN_FORKNUM);
		const std::string file = path;

		pfree(path);
		begin();
		fd_fault_arm(FdFaultOp::Write, c.refusedPage, ENOSPC, file.c_str());
		CaughtError err = insert(index, n);

		fd_fault_clear();
		after_error();
		abort();
		EXPECT_EQ(err.message, "could not extend file \"" + file + "\": No space left on device");
		tids.push_back(nth_tid(n++));	/* the split placed it before the parent step */

		VqBtreeCheck failed = vq_test_btree_check(index, &tids);

		EXPECT_TRUE(failed.problems.empty()) << failed.problems.front();
		EXPECT_EQ(failed.incompleteSplits,
				  std::vector<BlockNumber>{c.marked == Marked::OldRoot ? before.root : splitLeaf});
		EXPECT_EQ(meta_of(index).root, before.root) << "no new root";

		/* The next insertion down that edge finishes the split. */
		ASSERT_FALSE(insert(index, n).raised);
		tids.push_back(nth_tid(n++));

		VqBtreeCheck next = vq_test_btree_check(index, &tids);

		EXPECT_TRUE(next.problems.empty()) << next.problems.front();
		EXPECT_TRUE(next.incompleteSplits.empty());

		/* Then keys in any order, among the old ones and beyond: every insertion succeeds. */
		std::vector<uint32> more(300);

		std::iota(more.begin(), more.end(), 0u);
		for (uint32 &k : more)
			k = k % 2 == 0 ? n + k : k * 7919u % n;	/* new keys above, and equal ones among the old */
		std::shuffle(more.begin(), more.end(), std::mt19937(5));

		int			failures = 0;
		uint32		next_tid = n + 1000;

		for (uint32 k : more)
		{
			IndexTuple	itup = wide_entry(index, k, nth_tid(next_tid));
			CaughtError e = catch_error([&] { _bt_doinsert(index, itup, UNIQUE_CHECK_NONE, nullptr); });

			pfree(itup);
			if (e.raised)
			{
				after_error();
				ADD_FAILURE() << "key " << k << ": " << e.message;
				if (++failures == 3)
					break;
				continue;
			}
			tids.push_back(nth_tid(next_tid++));
		}
		EXPECT_EQ(failures, 0);
		expect_sound(index, &tids, "after the later insertions");
	}
}

/*
 * Equal keys over several leaves: an insertion of the same key lands on
 * the first of them, full, and steps right; the next one carries an
 * unfinished split, which the inserter finishes before it goes on (the
 * descent never saw that page).
 */
TEST_F(BTreeFailedParentStepTest, AnInserterSteppingRightOverEqualKeysFinishesTheSplitItMeets)
{
	Relation	index = this->index({.relid = 18760});
	std::vector<ItemPointerData> tids;

	for (uint32 i = 0; i < 2000; i++)
	{
		tids.push_back(nth_tid(i));
		insert_key(index, 42, tids.back());
	}
	ASSERT_EQ(meta_of(index).level, 1u);

	/* The first leaf filled up (insertions stay on it while it has room), the second one's split taken back. */
	auto		first_leaf_room = [&] {
		Buffer		buf = _bt_get_endpoint(index, 0, false);
		Size		room = PageGetFreeSpace(BufferGetPage(buf));

		_bt_relbuf(index, buf);
		return room;
	};

	while (first_leaf_room() >= 16)
	{
		tids.push_back(nth_tid(static_cast<uint32>(tids.size())));
		insert_key(index, 42, tids.back());
	}

	Buffer		first = _bt_get_endpoint(index, 0, false);
	const BlockNumber second = vq_bt_special(BufferGetPage(first))->nextBlock;

	_bt_relbuf(index, first);
	btree_test::unfinish_split(index, meta_of(index).root, second);
	ASSERT_EQ(vq_test_btree_check(index, &tids).incompleteSplits, std::vector<BlockNumber>{second});

	vq_bt_seed_random(1);		/* the 1% stop does not come at the first page */
	tids.push_back(nth_tid(static_cast<uint32>(tids.size())));
	insert_key(index, 42, tids.back());

	VqBtreeCheck check = vq_test_btree_check(index, &tids);

	EXPECT_TRUE(check.problems.empty()) << check.problems.front();
	EXPECT_TRUE(check.incompleteSplits.empty());
}

/*
 * The tree checker takes a split whose downlink is missing behind a mark
 * as sound and lists it, but not a missing downlink without the mark, nor
 * a mark on a split that has its downlink.
 */
TEST_F(BTreeFailedParentStepTest, TheCheckerTellsAnUnfinishedSplitFromAMissingDownlink)
{
	struct Case
	{
		const char *what;
		bool		removeDownlink;
		bool		mark;
		bool		sound;
	};
	const Case	cases[] = {
		{"a split without its downlink, marked", true, true, true},
		{"a downlink missing, no mark", true, false, false},
		{"a mark on a split that has its downlink", false, true, false},
	};
	Oid			relid = 18750;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Relation	index = this->index({.relid = relid++});
		std::vector<ItemPointerData> tids;

		for (int32 k = 0; k < 2000; k++)
		{
			tids.push_back(nth_tid(static_cast<uint32>(k)));
			insert_key(index, k, tids.back());
		}
		ASSERT_EQ(meta_of(index).level, 1u);

		Buffer		leaf = _bt_get_endpoint(index, 0, false);
		const BlockNumber left = BufferGetBlockNumber(leaf);

		_bt_relbuf(index, leaf);
		if (c.removeDownlink)
			btree_test::unfinish_split(index, meta_of(index).root, left);
		Buffer		b = _bt_getbuf(index, left, BTREE_WRITE);
		BTreePageSpecial *special = vq_bt_special(BufferGetPage(b));

		if (c.mark)
			special->flags |= BTREE_PAGE_INCOMPLETE_SPLIT;
		else
			vq_bt_clear_incomplete_split(special);
		MarkBufferDirty(b);
		_bt_relbuf(index, b);

		VqBtreeCheck check = vq_test_btree_check(index, &tids);

		EXPECT_EQ(check.problems.empty(), c.sound) << (check.problems.empty() ? "" : check.problems.front());
		EXPECT_EQ(check.incompleteSplits, c.mark ? std::vector<BlockNumber>{left} : std::vector<BlockNumber>{});
	}
}

}								/* namespace */
