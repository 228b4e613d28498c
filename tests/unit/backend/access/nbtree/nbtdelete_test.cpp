/*
 * Tests of B-tree page deletion: which emptied pages may go (the parents'
 * safety rules, the pages of an unfinished split), the unlinking with its
 * half-dead parents and emptied right siblings, the fast root moving down,
 * the delete_page records and their replay onto the pages as they were (a
 * parent left half-dead by a crash deleted later, as vacuum does), and the
 * later reuse of a deleted page.
 */
#include "nbtree_test_support.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "access/nbtree.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_shared.h"
#include "storage/freespace.h"
#include "utils/inval.h"

namespace
{

using btree_test::TreeShape;

class BTreeDeleteTest : public btree_test::BTreeTestBase
{
protected:
	/*
	 * The descent path to page index of the level at depth (0 = root): its
	 * parent's entry first.  The offsets are left 0: the downlink is found
	 * from the start of each parent.
	 */
	BTreeParentStack path_to(const TreeShape &shape, const std::vector<std::vector<BlockNumber>> &blocks, size_t depth,
							 size_t index)
	{
		BTreeParentStack below = nullptr;
		BTreeParentStack first = nullptr;

		while (depth > 0)
		{
			/* The parent whose children range covers index. */
			size_t		parent = 0;
			size_t		seen = 0;

			while (seen + static_cast<size_t>(shape[depth - 1][parent]) <= index)
				seen += static_cast<size_t>(shape[depth - 1][parent++]);
			BTreeParentStackEntry &entry = path_.emplace_back();

			entry = {};
			entry.block = blocks[depth - 1][parent];
			ItemPointerSet(&entry.downlink.t_tid, blocks[depth][index], 1);
			if (below != nullptr)
				below->parent = &entry;
			else
				first = &entry;
			below = &entry;
			depth--;
			index = parent;
		}
		return first;
	}

	std::deque<BTreeParentStackEntry> path_;
};

/*
 * Each case builds a tree, empties nothing more (leaves with 0 data items
 * are the emptied ones), deletes one page with its path, and compares the
 * live tree, the pages deleted and the records written.
 */
TEST_F(BTreeDeleteTest, EmptiedPagesAreUnlinkedWhereTheRulesAllow)
{
	struct Case
	{
		const char *what;
		TreeShape	shape;
		size_t		targetLeaf;		/* index among the leaves */
		int			deleted;		/* result */
		const char *before;
		const char *after;
		std::vector<BlockNumber> deadBlocks;
		std::vector<uint8> kinds;	/* records written, in order */
	};
	const Case cases[] = {
		{"leftmost leaf with a neighbour under the same parent", {{2}, {2, 2}, {0, 3, 3, 3}}, 0, 1,
		 "fast 1@2; | 1[2,3] | 2[4,5] 3[6,7] | 4:0 5:3 6:3 7:3", "fast 1@2; | 1[2,3] | 2[5] 3[6,7] | 5:3 6:3 7:3",
		 {4}, {VQ_BTREE_DELETE_PAGE}},
		{"inner leaf: both links and the downlink move", {{2}, {3, 1}, {3, 0, 3, 3}}, 1, 1,
		 "fast 1@2; | 1[2,3] | 2[4,5,6] 3[7] | 4:3 5:0 6:3 7:3", "fast 1@2; | 1[2,3] | 2[4,6] 3[7] | 4:3 6:3 7:3",
		 {5}, {VQ_BTREE_DELETE_PAGE}},
		{"rightmost child of a parent with other children", {{2}, {2, 2}, {3, 0, 3, 3}}, 1, 0,
		 "fast 1@2; | 1[2,3] | 2[4,5] 3[6,7] | 4:3 5:0 6:3 7:3", "fast 1@2; | 1[2,3] | 2[4,5] 3[6,7] | 4:3 5:0 6:3 7:3",
		 {}, {}},
		{"a leaf that still holds entries", {{2}, {2, 2}, {3, 3, 3, 3}}, 0, 0,
		 "fast 1@2; | 1[2,3] | 2[4,5] 3[6,7] | 4:3 5:3 6:3 7:3", "fast 1@2; | 1[2,3] | 2[4,5] 3[6,7] | 4:3 5:3 6:3 7:3",
		 {}, {}},
		{"the rightmost leaf", {{2}, {2, 2}, {3, 3, 3, 0}}, 3, 0,
		 "fast 1@2; | 1[2,3] | 2[4,5] 3[6,7] | 4:3 5:3 6:3 7:0", "fast 1@2; | 1[2,3] | 2[4,5] 3[6,7] | 4:3 5:3 6:3 7:0",
		 {}, {}},
		{"only child: the parent goes half-dead and then too, the fast root moves down", {{2}, {1, 2}, {0, 3, 3}}, 0,
		 2, "fast 1@2; | 1[2,3] | 2[4] 3[5,6] | 4:0 5:3 6:3", "fast 3@1; | 1[3] | 3[5,6] | 5:3 6:3", {4, 2},
		 {VQ_BTREE_DELETE_PAGE_HALF, VQ_BTREE_DELETE_PAGE_META}},
		{"only child whose parent is the last child of its own parent", {{2}, {2, 1}, {1, 1, 1}, {3, 0, 3}}, 1, 0,
		 "fast 1@3; | 1[2,3] | 2[4,5] 3[6] | 4[7] 5[8] 6[9] | 7:3 8:0 9:3",
		 "fast 1@3; | 1[2,3] | 2[4,5] 3[6] | 4[7] 5[8] 6[9] | 7:3 8:0 9:3", {}, {}},
		{"fast root more than one level above stays", {{1}, {2}, {1, 1}, {0, 3}}, 0, 2,
		 "fast 1@3; | 1[2] | 2[3,4] | 3[5] 4[6] | 5:0 6:3", "fast 1@3; | 1[2] | 2[4] | 4[6] | 6:3", {5, 3},
		 {VQ_BTREE_DELETE_PAGE_HALF, VQ_BTREE_DELETE_PAGE}},
		{"parent left with one empty child: that child goes too", {{2}, {2, 2}, {0, 0, 3, 3}}, 0, 3,
		 "fast 1@2; | 1[2,3] | 2[4,5] 3[6,7] | 4:0 5:0 6:3 7:3", "fast 3@1; | 1[3] | 3[6,7] | 6:3 7:3", {4, 5, 2},
		 {VQ_BTREE_DELETE_PAGE, VQ_BTREE_DELETE_PAGE_HALF, VQ_BTREE_DELETE_PAGE_META}},
	};
	Oid			node = 18000;

	for (const Case &c : cases)
	{
		for (bool fullPageWrites : {true, false})
		{
			SCOPED_TRACE(testing::Message() << c.what << (fullPageWrites ? ", with images" : ", without images"));
			XLogCtl->Insert.fullPageWrites = fullPageWrites;
			Relation	rel = make_index(node++);
			std::vector<std::vector<BlockNumber>> blocks = btree_test::build_tree(rel, c.shape);
			BlockNumber nblocks = blocks.back().back() + 1;

			ASSERT_EQ(btree_test::render_tree(rel), c.before);

			/* Links of the doomed pages before, which deletion leaves in place. */
			std::vector<std::string> before = btree_test::snapshot_pages(rel, nblocks);
			const size_t leafDepth = c.shape.size() - 1;
			BTreeParentStack stack = path_to(c.shape, blocks, leafDepth, c.targetLeaf);
			WalPosition start = next_record_start();
			const int	messages = btree_test::relcache_messages_of_command(rel->relId, [&] {
				Buffer		target = _bt_getbuf(rel, blocks[leafDepth][c.targetLeaf], BTREE_WRITE);

				EXPECT_EQ(_bt_pagedel(rel, target, stack), c.deleted);
			});

			EXPECT_EQ(btree_test::render_tree(rel), c.after);

			std::vector<StoredRecord> records = btree_test::records_since(start);
			std::vector<uint8> kinds;

			for (const StoredRecord &rec : records)
			{
				EXPECT_EQ(rec.header.xl_rmid, RM_BTREE_ID);
				kinds.push_back(rec.header.xl_info & ~XLR_INFO_MASK);
			}
			EXPECT_EQ(kinds, c.kinds);
			bool		metaMoved = !c.kinds.empty() && c.kinds.back() == VQ_BTREE_DELETE_PAGE_META;

			/* Moving the metapage's fast root changes what entries of the index cache. */
			EXPECT_EQ(messages, metaMoved ? 1 : 0);

			std::vector<std::string> after = btree_test::snapshot_pages(rel, nblocks);
			const TransactionId xid = ReadNewTransactionId();

			for (BlockNumber dead : c.deadBlocks)
			{
				SCOPED_TRACE(dead);
				const BTreePageSpecial *was = vq_bt_special(before[dead].data());
				const BTreePageSpecial *is = vq_bt_special(after[dead].data());

				EXPECT_EQ(is->flags, (was->flags & BTREE_PAGE_LEAF) | BTREE_PAGE_DELETED);
				EXPECT_EQ(is->deleteXid, xid);
				EXPECT_EQ(is->nextBlock, was->nextBlock);
			}

			/* Replayed onto the pages as they were, the records give the same pages. */
			btree_test::restore_pages(rel, before);
			btree_test::replay_records(records);
			std::vector<std::string> replayed = btree_test::snapshot_pages(rel, nblocks);

			for (BlockNumber blk = 0; blk < nblocks; blk++)
			{
				SCOPED_TRACE(testing::Message() << "block " << blk);
				bool		dead = std::find(c.deadBlocks.begin(), c.deadBlocks.end(), blk) != c.deadBlocks.end();

				if (!dead)
				{
					EXPECT_TRUE(btree_test::without_free_space(replayed[blk]) == btree_test::without_free_space(after[blk]))
						<< "replayed page differs";
					continue;
				}
				/* A dead page is rebuilt empty, with the deleted bit only. */
				Page		page = replayed[blk].data();
				const BTreePageSpecial *is = vq_bt_special(page);
				const BTreePageSpecial *want = vq_bt_special(after[blk].data());

				EXPECT_EQ(PageGetMaxOffsetNumber(page), 0);
				EXPECT_EQ(is->flags, BTREE_PAGE_DELETED);
				EXPECT_EQ(is->deleteXid, want->deleteXid);
				EXPECT_EQ(is->prevBlock, want->prevBlock);
				EXPECT_EQ(is->nextBlock, want->nextBlock);
				EXPECT_EQ(PageGetLSN(page), PageGetLSN(after[blk].data()));
			}

			/*
			 * A crash after the record that left a parent half-dead: replay
			 * leaves it so, and deleting it as the next vacuum does (the page
			 * read-locked; given its path, as these pages carry no keys to
			 * search by) gives the same tree.
			 */
			auto half = std::find(c.kinds.begin(), c.kinds.end(), VQ_BTREE_DELETE_PAGE_HALF);

			if (half != c.kinds.end())
			{
				const size_t upto = static_cast<size_t>(half - c.kinds.begin()) + 1;
				const BTreeDeletePageRecord *x = reinterpret_cast<const BTreeDeletePageRecord *>(records[upto - 1].body.data());
				const BlockNumber parent = ItemPointerGetBlockNumber(&x->target.tid);

				btree_test::restore_pages(rel, before);
				btree_test::replay_records(std::vector<StoredRecord>(records.begin(), records.begin() + upto));
				EXPECT_NE(btree_test::render_tree(rel).find(std::to_string(parent) + "h"), std::string::npos)
					<< "the parent is half-dead after replay: " << btree_test::render_tree(rel);
				const std::vector<BlockNumber> &parents = blocks[leafDepth - 1];
				const size_t at = static_cast<size_t>(std::find(parents.begin(), parents.end(), parent) - parents.begin());

				ASSERT_LT(at, parents.size());
				path_.clear();
				EXPECT_GE(_bt_pagedel(rel, _bt_getbuf(rel, parent, BTREE_READ), path_to(c.shape, blocks, leafDepth - 1, at)),
						  1);
				EXPECT_EQ(btree_test::render_tree(rel), c.after) << "after the vacuum";
			}
		}
	}
}

/*
 * An emptied page of an unfinished split stays until the split is
 * finished: the marked left half (its right sibling has no downlink to
 * take over its key range), the right half (it has no downlink to remove),
 * and the only child of such a right half (the parent could not go after
 * it).  Nothing changes and nothing is written; once a writer has
 * finished the split, the page goes.
 */
TEST_F(BTreeDeleteTest, EmptiedPagesOfAnUnfinishedSplitStayUntilItIsFinished)
{
	struct Case
	{
		const char *what;
		TreeShape	shape;
		size_t		markedDepth;	/* the marked page: the first of its level, its parent the root's first child */
		size_t		targetLeaf;
		const char *unfinished;
		int			deletedAfter;	/* pages deleted once the split is finished */
	};
	const Case cases[] = {
		{"the marked left half", {{2}, {2, 2}, {0, 3, 3, 3}}, 2, 0,
		 "fast 1@2; | 1[2,3] | 2[4] 3[6,7] | 4*:0 5:3 6:3 7:3", 1},
		{"the right half", {{2}, {3, 1}, {3, 0, 3, 3}}, 2, 1, "fast 1@2; | 1[2,3] | 2[4,6] 3[7] | 4*:3 5:0 6:3 7:3",
		 1},
		{"the only child of a right half", {{3}, {2, 1, 1}, {3, 3, 0, 3}}, 1, 2,
		 "fast 1@2; | 1[2,4] | 2*[5,6] 3[7] 4[8] | 5:3 6:3 7:0 8:3", 2},
	};
	Oid			node = 18400;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Relation	rel = make_index(node++);
		std::vector<std::vector<BlockNumber>> blocks = btree_test::build_tree(rel, c.shape);
		const size_t leafDepth = c.shape.size() - 1;
		const BlockNumber marked = blocks[c.markedDepth][0];
		const BlockNumber target = blocks[leafDepth][c.targetLeaf];

		btree_test::unfinish_split(rel, blocks[c.markedDepth - 1][0], marked);
		ASSERT_EQ(btree_test::render_tree(rel), c.unfinished);

		const BlockNumber nblocks = RelationGetNumberOfBlocks(rel);
		const std::vector<std::string> before = btree_test::snapshot_pages(rel, nblocks);
		const WalPosition end = GetXLogInsertRecPtr();

		path_.clear();
		EXPECT_EQ(_bt_pagedel(rel, _bt_getbuf(rel, target, BTREE_WRITE), path_to(c.shape, blocks, leafDepth, c.targetLeaf)),
				  0);
		EXPECT_TRUE(btree_test::snapshot_pages(rel, nblocks) == before) << "a page changed";
		EXPECT_EQ(GetXLogInsertRecPtr(), end) << "nothing written";

		/* A writer meets the mark and finishes the split; then the page may go. */
		path_.clear();
		_bt_relbuf(rel, _bt_moveright(rel, _bt_getbuf(rel, marked, BTREE_READ), 0, nullptr, false, true,
									  path_to(c.shape, blocks, c.markedDepth, 0), BTREE_READ));
		path_.clear();
		EXPECT_EQ(_bt_pagedel(rel, _bt_getbuf(rel, target, BTREE_WRITE), path_to(c.shape, blocks, leafDepth, c.targetLeaf)),
				  c.deletedAfter);
	}
}

/* The bytes of the delete_page record of the leftmost-leaf case. */
TEST_F(BTreeDeleteTest, DeletePageRecordBytes)
{
	XLogCtl->Insert.fullPageWrites = false;
	const TreeShape shape = {{2}, {2, 2}, {3, 0, 3, 3}};

	for (bool permanent : {true, false})
	{
		SCOPED_TRACE(permanent ? "permanent" : "unlogged");
		Relation	rel = make_index(permanent ? 18100 : 18101);

		if (!permanent)
			rel->classRow->relpersistence = 'u';
		std::vector<std::vector<BlockNumber>> blocks = btree_test::build_tree(rel, shape);

		/* Delete leaf 5 after making it deletable: give its parent a third child (leaf 6 moved over). */
		Buffer		p2 = _bt_getbuf(rel, blocks[1][0], BTREE_WRITE);

		add_item(p2, blocks[2][2], 1);
		MarkBufferDirty(p2);
		_bt_relbuf(rel, p2);

		BTreeParentStackEntry entry = {};

		entry.block = blocks[1][0];
		WalPosition start = next_record_start();
		Buffer		target = _bt_getbuf(rel, blocks[2][1], BTREE_WRITE);

		ASSERT_EQ(_bt_pagedel(rel, target, &entry), 1);
		std::vector<StoredRecord> records = btree_test::records_since(start);

		if (!permanent)
		{
			EXPECT_TRUE(records.empty()) << "an unlogged index writes no record";
			continue;
		}
		ASSERT_EQ(records.size(), 1u);
		const StoredRecord &rec = records[0];

		EXPECT_EQ(rec.header.xl_info, VQ_BTREE_DELETE_PAGE) << "no image without full-page writes";
		ASSERT_EQ(rec.header.xl_len, SizeOfBTreeDeletePage);

		struct Field
		{
			size_t		offset;
			uint32		value;
		};
		const TransactionId xid = ReadNewTransactionId();
		const Field fields[] = {
			{0, tablespace_oid::vq_default}, {4, btree_test::kDb}, {8, 18100},	/* file node */
			{20, 5},				/* dead block */
			{24, 4},				/* left block */
			{28, 6},				/* right block */
			{32, xid},
		};

		for (const Field &f : fields)
		{
			uint32		v;

			memcpy(&v, rec.body.data() + f.offset, sizeof v);
			EXPECT_EQ(v, f.value) << "at byte " << f.offset;
		}
		/* Parent block 2 as its two halves, downlink offset 3, two zero bytes of padding. */
		const unsigned char tid[8] = {0, 0, 2, 0, 3, 0, 0, 0};

		EXPECT_EQ(rec.body.substr(12, 8), std::string(reinterpret_cast<const char *>(tid), 8));
	}
}

/*
 * Leaf 4, the only child of parent 2: its record is the half-dead kind
 * naming downlink 2 of block 2; the parent's names downlink 1 of the root
 * and appends the metapage's new values (fast root 3 at level 1).
 */
TEST_F(BTreeDeleteTest, HalfDeadAndMetapageRecordBytes)
{
	XLogCtl->Insert.fullPageWrites = false;
	const TreeShape shape = {{2}, {1, 2}, {0, 3, 3}};
	Relation	rel = make_index(18150);
	std::vector<std::vector<BlockNumber>> blocks = btree_test::build_tree(rel, shape);
	WalPosition start = next_record_start();
	Buffer		target = _bt_getbuf(rel, 4, BTREE_WRITE);

	ASSERT_EQ(_bt_pagedel(rel, target, path_to(shape, blocks, 2, 0)), 2);
	std::vector<StoredRecord> records = btree_test::records_since(start);

	ASSERT_EQ(records.size(), 2u);

	struct Expected
	{
		uint8		info;
		std::vector<uint32> words;	/* from byte 20 on: dead, left, right, xid, then the metadata */
		uint16		parent[3];	/* the target's item pointer: block halves, offset */
	};
	const TransactionId xid = ReadNewTransactionId();
	const Expected expected[] = {
		{VQ_BTREE_DELETE_PAGE_HALF, {4, 0, 5, xid}, {0, 2, 2}},
		{VQ_BTREE_DELETE_PAGE_META, {2, 0, 3, xid, 1, 2, 3, 1}, {0, 1, 1}},
	};

	for (size_t i = 0; i < records.size(); i++)
	{
		SCOPED_TRACE(i);
		const StoredRecord &rec = records[i];
		const Expected &e = expected[i];

		EXPECT_EQ(rec.header.xl_info, e.info);
		ASSERT_EQ(rec.header.xl_len, 20 + 4 * e.words.size());
		std::vector<uint32> words(e.words.size());

		memcpy(words.data(), rec.body.data() + 20, 4 * words.size());
		EXPECT_EQ(words, e.words);
		uint16		tid[3];

		memcpy(tid, rec.body.data() + 12, sizeof tid);
		EXPECT_EQ(std::vector<uint16>(tid, tid + 3), std::vector<uint16>(e.parent, e.parent + 3));
	}
}

/* A deleted page waits for the horizon, then the free-space map hands it out again. */
TEST_F(BTreeDeleteTest, DeletedPageIsReusedOnceNoTransactionCanSeeIt)
{
	Relation	rel = make_index(18200);
	const TreeShape shape = {{2}, {2, 2}, {0, 3, 3, 3}};
	std::vector<std::vector<BlockNumber>> blocks = btree_test::build_tree(rel, shape);
	BTreeParentStack stack = path_to(shape, blocks, 2, 0);
	Buffer		target = _bt_getbuf(rel, 4, BTREE_WRITE);

	ASSERT_EQ(_bt_pagedel(rel, target, stack), 1);
	Buffer		b = _bt_getbuf(rel, 4, BTREE_READ);
	const TransactionId deleteXid = vq_bt_special(BufferGetPage(b))->deleteXid;

	_bt_relbuf(rel, b);

	struct Case
	{
		TransactionId horizon;
		BlockNumber got;
	};
	const Case cases[] = {
		{deleteXid, 8},			/* not yet: the file grows */
		{deleteXid + 1, 4},		/* recycled */
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.horizon);
		RecentGlobalXmin = c.horizon;
		RecordFreeIndexPage(rel, 4);
		IndexFreeSpaceMapVacuum(rel);
		b = _bt_getbuf(rel, BTREE_NEW_PAGE, BTREE_WRITE);
		EXPECT_EQ(BufferGetBlockNumber(b), c.got);
		EXPECT_FALSE(vq_bt_is_deleted(vq_bt_special(BufferGetPage(b))));
		_bt_relbuf(rel, b);
	}
}

/*
 * Between the first look at the target and its relocking the neighbours
 * may have changed: a vanished left sibling gives up quietly, a structural
 * fault is an error raised before any page changes.  Tree: leaves 4 5 6 7
 * under parents 2 (4, 5, 6) and 3 (7); the target is 5.
 */
TEST_F(BTreeDeleteTest, NeighboursAreCheckedAgainAfterRelocking)
{
	const TreeShape shape = {{2}, {3, 1}, {3, 0, 3, 3}};
	auto downlink = [](Page p, OffsetNumber off) -> ItemPointerData & {
		return reinterpret_cast<IndexTuple>(PageGetItem(p, PageGetItemId(p, off)))->t_tid;
	};

	struct Case
	{
		const char *what;
		BlockNumber changed;
		std::function<void(Page)> change;
		const char *message;	/* ERROR, or "" for a quiet 0 */
	};
	const Case cases[] = {
		{"left sibling deleted, nothing to its right", 4,
		 [](Page p) {
			 vq_bt_special(p)->flags |= BTREE_PAGE_DELETED;
			 vq_bt_special(p)->nextBlock = 0;
		 },
		 ""},
		{"the page linking to the target is not the one the target names", 4,
		 [](Page p) { vq_bt_special(p)->nextBlock = 8; },
		 "left link changed unexpectedly in block 5 of index \"i\""},
		{"right sibling links elsewhere", 6, [](Page p) { vq_bt_special(p)->prevBlock = 4; },
		 "right sibling's left-link doesn't match: block 6 links to 4 instead of expected 5 in index \"i\""},
		{"parent has no downlink to the target", 2, [&](Page p) { ItemPointerSet(&downlink(p, 3), 77, 1); },
		 "failed to re-find parent key in index \"i\" for deletion target page 5"},
		{"the next downlink is not the right sibling", 2, [&](Page p) { ItemPointerSet(&downlink(p, 4), 7, 1); },
		 "right sibling 6 of block 5 is not next child 7 of block 2 in index \"i\""},
	};
	Oid			node = 18300;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Relation	rel = make_index(node++);
		std::vector<std::vector<BlockNumber>> blocks = btree_test::build_tree(rel, shape);
		BTreeParentStack stack = path_to(shape, blocks, 2, 1);
		/* Leaf 8 between 4 and 5, linked from 4 only when a case says so. */
		Buffer		mid = new_page(rel, BTREE_PAGE_LEAF, 0, 4, 5);

		add_item(mid, 4242, 1);
		ASSERT_EQ(BufferGetBlockNumber(mid), 8u);
		_bt_relbuf(rel, mid);
		Buffer		b = _bt_getbuf(rel, c.changed, BTREE_WRITE);

		c.change(BufferGetPage(b));
		MarkBufferDirty(b);
		_bt_relbuf(rel, b);

		const std::vector<std::string> before = btree_test::snapshot_pages(rel, 9);
		WalPosition end = GetXLogInsertRecPtr();
		Buffer		target = _bt_getbuf(rel, 5, BTREE_WRITE);
		int			result = -1;
		CaughtError e = catch_error([&] { result = _bt_pagedel(rel, target, stack); });

		after_error();
		EXPECT_EQ(e.message, c.message);
		EXPECT_EQ(e.raised ? 0 : result, 0);
		EXPECT_TRUE(btree_test::snapshot_pages(rel, 9) == before) << "a page changed";
		EXPECT_EQ(GetXLogInsertRecPtr(), end) << "nothing written";
	}
}

}								/* namespace */
