/*
 * Tests of the replay of B-tree records built by hand: insertions, the
 * four split kinds with and without the left page's image, removals,
 * new roots, the unknown kinds, and the incomplete-split mark that a
 * split's record sets on its left half and the record of its downlink
 * clears, replayed twice to the same pages; and a load of keys with
 * splits, new roots, a page deletion and a split left without its
 * downlink, replayed onto the index as it was, the unfinished split then
 * finished by the next insertion.
 */
#include "btree_fixture.h"
#include "nbtree_test_support.h"

#include <algorithm>
#include <random>

#include <cstring>
#include <string>
#include <vector>

#include "access/nbtree.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_shared.h"
#include "access/xlogrecord.h"
#include "access/xlogutils.h"
#include "storage/procarray.h"
#include "storage/standby.h"

namespace
{

template <typename T>
std::string
bytes_of(const T &value, size_t len = sizeof(T))
{
	return std::string(reinterpret_cast<const char *>(&value), len);
}

/* An index entry of size bytes (8 = a bare header) whose item pointer names block. */
std::string
entry(BlockNumber block, Size size = 16)
{
	std::string out(size, '\0');
	IndexTupleData header = {};

	ItemPointerSet(&header.t_tid, block, 1);
	header.t_info = static_cast<uint16>(size);
	memcpy(out.data(), &header, sizeof header);
	return out;
}

/* The child field of a parent insertion: the left half of the split it completes. */
std::string
child_field(BlockNumber block)
{
	return bytes_of(vq_bt_record_child(block));
}

/* The item area of a page holding the entries in this offset order. */
std::string
item_area(const std::vector<std::string> &entries)
{
	alignas(8) char page[BLCKSZ];

	_bt_pageinit(page, BLCKSZ);
	for (const std::string &e : entries)
		EXPECT_NE(PageAddItem(page, e.data(), e.size(), InvalidOffsetNumber, false, false), InvalidOffsetNumber);
	const PageHeaderData *ph = reinterpret_cast<const PageHeaderData *>(page);

	return std::string(page + ph->pd_upper, ph->pd_special - ph->pd_upper);
}

class BTreeRedoTest : public btree_test::BTreeTestBase
{
protected:
	void SetUp() override
	{
		BTreeTestBase::SetUp();
		rel_ = make_index(19000);
		node_ = rel_->fileLocator;
	}
	void TearDown() override
	{
		InRecovery = false;
		BTreeTestBase::TearDown();
	}

	/* A position up to which WAL exists, so that pages stamped with it can be written. */
	static WalPosition lsn() { return GetXLogInsertRecPtr(); }

	/* Replays a record of the kind with the main data and backup blocks, in recovery. */
	void replay(uint8 info, const std::string &data, const std::string &blocks = "", WalPosition at = 0)
	{
		WalRecordHeader header = {};

		header.xl_tot_len = static_cast<uint32>(SizeOfWalRecordHeader + data.size() + blocks.size());
		header.xl_len = static_cast<uint32>(data.size());
		header.xl_info = info;
		header.xl_rmid = RM_BTREE_ID;
		btree_test::RedoRecord r = btree_test::redo_record(header, data + blocks);

		InRecovery = true;
		btree_redo(at != 0 ? at : lsn(), r.header());
		InRecovery = false;
	}

	/* A page of the index built by hand: its entries name the given blocks (a high key first when next is set). */
	BlockNumber page_with(uint16 flags, uint32 level, BlockNumber prev, BlockNumber next,
						  const std::vector<BlockNumber> &entries)
	{
		Buffer		buf = new_page(rel_, flags, level, prev, next);
		BlockNumber blk = BufferGetBlockNumber(buf);

		for (size_t i = 0; i < entries.size(); i++)
			add_item(buf, entries[i], 1, level > 0 && i == (next != 0 ? 1u : 0u) ? 8 : 16);
		_bt_relbuf(rel_, buf);
		return blk;
	}

	struct PageState
	{
		BTreePageSpecial special;
		std::vector<BlockNumber> entries;	/* item pointer blocks, in offset order */
		std::vector<Size> sizes;
		WalPosition lsn;
	};
	PageState state(BlockNumber blk)
	{
		Buffer		b = _bt_getbuf(rel_, blk, BTREE_READ);
		Page		page = BufferGetPage(b);
		PageState	s{*vq_bt_special(page), {}, {}, PageGetLSN(page)};

		for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++)
		{
			IndexTuple	t = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));

			s.entries.push_back(ItemPointerGetBlockNumber(&t->t_tid));
			s.sizes.push_back(IndexTupleSize(t));
		}
		_bt_relbuf(rel_, b);
		return s;
	}
	BTreeMetaPage meta()
	{
		Buffer		b = _bt_getbuf(rel_, BTREE_METAPAGE, BTREE_READ);
		BTreeMetaPage m = *vq_bt_meta(BufferGetPage(b));

		_bt_relbuf(rel_, b);
		return m;
	}

	std::string target(BlockNumber blk, OffsetNumber off)
	{
		BTreeRecordTarget t = {};

		t.node = node_;
		ItemPointerSet(&t.tid, blk, off);
		return bytes_of(t, SizeOfBTreeRecordTarget);
	}
	std::string split_fixed(BlockNumber left, BlockNumber right, BlockNumber rightNext, uint32 level,
							OffsetNumber firstRight)
	{
		BTreeSplitRecord x = {};

		x = {node_, left, right, rightNext, level, firstRight};
		return bytes_of(x, SizeOfBTreeSplit);
	}
	BlockNumber nblocks() { return RelationGetNumberOfBlocks(rel_); }

	/* A leaf marked as the left half of an unfinished split (its right half need not exist). */
	BlockNumber marked_child()
	{
		return page_with(BTREE_PAGE_LEAF | BTREE_PAGE_INCOMPLETE_SPLIT, 0, 0, 4711, {4242, 7});
	}
	bool		marked(BlockNumber blk)
	{
		const BTreePageSpecial special = state(blk).special;

		return vq_bt_is_incomplete_split(&special);
	}

	/* Sets the page's LSN past at, as a page already newer than a record at is. */
	void make_newer(BlockNumber blk, WalPosition at)
	{
		Buffer		b = _bt_getbuf(rel_, blk, BTREE_WRITE);

		PageSetLSN(BufferGetPage(b), at + 8);
		MarkBufferDirty(b);
		_bt_relbuf(rel_, b);
	}

	/* The backup block of blk holding its current page, the free space cut out. */
	std::string image_of(BlockNumber blk)
	{
		Buffer		b = _bt_getbuf(rel_, blk, BTREE_READ);
		const char *page = BufferGetPage(b);
		const PageHeaderData *ph = reinterpret_cast<const PageHeaderData *>(page);
		WalBackupBlock bkp = {};

		bkp.node = node_;
		bkp.fork = MAIN_FORKNUM;
		bkp.block = blk;
		bkp.hole_offset = ph->pd_lower;
		bkp.hole_length = static_cast<uint16>(ph->pd_upper - ph->pd_lower);
		std::string out = bytes_of(bkp) + std::string(page, ph->pd_lower) +
			std::string(page + ph->pd_upper, BLCKSZ - ph->pd_upper);

		_bt_relbuf(rel_, b);
		return out;
	}

	Relation	rel_ = nullptr;
	RelFileNode node_ = {};
};

using Blocks = std::vector<BlockNumber>;

/*
 * An insertion into a parent completes the split of the child it names:
 * the child's mark goes, unless the child is already newer than the record
 * or comes back from its image (page reference 1).
 */
TEST_F(BTreeRedoTest, InsertRecordsPlaceTheItemAndCompleteTheChildSplit)
{
	enum class Child
	{
		None,
		Older,
		Newer,
		Image,
	};
	struct Case
	{
		const char *what;
		uint8		kind;
		bool		pageNewer;	/* the page already has a later LSN */
		Child		child;
		Blocks		expected;
	};
	const Case cases[] = {
		{"leaf", VQ_BTREE_INSERT, false, Child::None, {101, 999, 102}},
		{"leaf already newer than the record", VQ_BTREE_INSERT, true, Child::None, {101, 102}},
		{"upper", VQ_BTREE_INSERT_UPPER, false, Child::Older, {101, 999, 102}},
		{"upper, the child already newer", VQ_BTREE_INSERT_UPPER, false, Child::Newer, {101, 999, 102}},
		{"upper, the child's image", VQ_BTREE_INSERT_UPPER, false, Child::Image, {101, 999, 102}},
		{"upper moving the fast root", VQ_BTREE_INSERT_META, false, Child::Older, {101, 999, 102}},	/* last */
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		bool		leaf = c.kind == VQ_BTREE_INSERT;
		BlockNumber blk = page_with(leaf ? BTREE_PAGE_LEAF : 0, leaf ? 0 : 1, 0, 0, {101, 102});
		BlockNumber child = marked_child();
		std::string blocks;
		uint8		info = c.kind;
		const WalPosition at = lsn();

		if (c.pageNewer)
			make_newer(blk, at);
		if (c.child == Child::Newer)
			make_newer(child, at);
		if (c.child == Child::Image)
		{
			/* The image is of the child after the insertion: unmarked, one more item to tell it by. */
			Buffer		b = _bt_getbuf(rel_, child, BTREE_WRITE);

			vq_bt_clear_incomplete_split(vq_bt_special(BufferGetPage(b)));
			add_item(b, 8, 1);
			MarkBufferDirty(b);
			_bt_relbuf(rel_, b);
			blocks = image_of(child);
			info |= XLR_BKP_BLOCK(1);
			b = _bt_getbuf(rel_, child, BTREE_WRITE);
			vq_bt_special(BufferGetPage(b))->flags |= BTREE_PAGE_INCOMPLETE_SPLIT;
			PageIndexTupleDelete(BufferGetPage(b), 3);
			MarkBufferDirty(b);
			_bt_relbuf(rel_, b);
		}

		std::string data = target(blk, 2);

		if (!leaf)
			data += child_field(child);
		const BTreeRecordMetadata md = {blk, 1, 40, 0};

		if (c.kind == VQ_BTREE_INSERT_META)
			data += bytes_of(md);
		data += entry(999, 12);	/* stored unrounded */
		replay(info, data, blocks, at);

		PageState s = state(blk);

		EXPECT_EQ(s.entries, c.expected);
		EXPECT_EQ(s.lsn, c.pageNewer ? at + 8 : at);
		if (!c.pageNewer)
		{
			EXPECT_EQ(s.sizes[1], 12u);
		}
		PageState cs = state(child);

		EXPECT_EQ(vq_bt_is_incomplete_split(&cs.special), c.child == Child::None || c.child == Child::Newer)
			<< "only a parent insertion completes the split, once";
		EXPECT_EQ(cs.lsn, c.child == Child::Newer ? at + 8 : c.child == Child::None ? 0 : at);
		EXPECT_EQ(cs.entries.size(), c.child == Child::Image ? 3u : 2u);
		BTreeMetaPage m = meta();

		if (c.kind == VQ_BTREE_INSERT_META)
		{
			EXPECT_EQ(m.root, blk);
			EXPECT_EQ(m.level, 1u);
			EXPECT_EQ(m.fastRoot, 40u);
			EXPECT_EQ(m.fastLevel, 0u);
		}
		else
		{
			EXPECT_EQ(m.root, 0u) << "the metapage is left alone";
		}
	}
}

/*
 * Each split starts from the page before it (built by hand) and gives the
 * two halves: the left keeps the items before the first right one, gains
 * the new item (split_l) and a new high key, and is marked until its right
 * half has a downlink; the right is rebuilt.  An inner split is also the
 * parent step of a child split, whose mark it clears (the child's page is
 * the record's last reference: 1, or 2 after the old right sibling).
 */
TEST_F(BTreeRedoTest, SplitRecordsRebuildBothHalves)
{
	struct Case
	{
		const char *what;
		uint8		kind;
		uint32		level;
		bool		hasRightSibling;	/* the split page had one (block of the old right sibling) */
		Blocks		before;			/* the split page's entries (its high key first when it has a sibling) */
		OffsetNumber firstRight;
		OffsetNumber newItemOffset; /* _l kinds, old numbering */
		Blocks		rightEntries;	/* the right half as written */
		bool		leftImage;
		Blocks		left;			/* expected */
		bool		isRoot;
		bool		childImage = false; /* the child's page comes back from its image */
	};
	const Case cases[] = {
		{"leaf, new item right, no sibling", VQ_BTREE_SPLIT_R, 0, false, {101, 102, 103, 104, 105, 106}, 4, 0,
		 {104, 999, 105, 106}, false, {104, 101, 102, 103}, false},
		{"leaf, new item left, with a sibling", VQ_BTREE_SPLIT_L, 0, true, {4242, 101, 102, 103, 104, 105, 106}, 5, 3,
		 {4242, 104, 105, 106}, false, {104, 101, 999, 102, 103}, false},
		{"inner root, new item left", VQ_BTREE_SPLIT_L_ROOT, 1, false, {10, 11, 12, 13}, 3, 2, {12, 13}, false,
		 {4243, 10, 999, 11}, true},
		{"inner, new item right, sibling", VQ_BTREE_SPLIT_R, 1, true, {4242, 10, 11, 12, 13}, 4, 0,
		 {4242, 12, 999, 13}, false, {4243, 10, 11}, false},
		{"inner, sibling, the child's image", VQ_BTREE_SPLIT_R, 1, true, {4242, 10, 11, 12, 13}, 4, 0,
		 {4242, 12, 999, 13}, false, {4243, 10, 11}, false, true},
		{"inner root, the child's image", VQ_BTREE_SPLIT_L_ROOT, 1, false, {10, 11, 12, 13}, 3, 2, {12, 13}, false,
		 {4243, 10, 999, 11}, true, true},
		{"leaf root with the left page's image", VQ_BTREE_SPLIT_R_ROOT, 0, false, {101, 102, 103, 104}, 3, 0,
		 {103, 104, 999}, true, {103, 101, 102}, true},
	};
	Oid			node = 19100;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		rel_ = make_index(node++);
		node_ = rel_->fileLocator;
		const uint16 leafFlag = c.level == 0 ? BTREE_PAGE_LEAF : 0;
		BlockNumber sibling = c.hasRightSibling ? page_with(leafFlag, c.level, 0, 0, {5000}) : 0;	/* 1 when there */
		BlockNumber left = page_with(static_cast<uint16>(leafFlag | BTREE_PAGE_HAS_GARBAGE |
														(c.isRoot ? BTREE_PAGE_ROOT : 0)),
									 c.level, 0, sibling, c.before);
		/* The child split an inner split completes, then the new page at the end of the file. */
		BlockNumber child = marked_child();
		BlockNumber right = nblocks();
		bool		onLeft = c.kind == VQ_BTREE_SPLIT_L || c.kind == VQ_BTREE_SPLIT_L_ROOT;
		std::string blocks;
		uint8		info = c.kind;

		if (c.leftImage)
		{
			/* The image is of the left half after the split: build it as the writer had it. */
			Buffer		b = _bt_getbuf(rel_, left, BTREE_WRITE);
			Page		p = BufferGetPage(b);

			_bt_pageinit(p, BLCKSZ);
			vq_bt_special(p)->flags = leafFlag | BTREE_PAGE_INCOMPLETE_SPLIT;
			vq_bt_special(p)->level = c.level;
			vq_bt_special(p)->nextBlock = right;
			for (BlockNumber e : c.left)
				add_item(b, e, 1);
			MarkBufferDirty(b);
			_bt_relbuf(rel_, b);
			blocks = image_of(left);
			info |= XLR_BKP_BLOCK(0);
			/* and put the page back as it was before, which the image must override */
			b = _bt_getbuf(rel_, left, BTREE_WRITE);
			PageHeaderOf(BufferGetPage(b))->pd_lower = SizeOfPageHeaderData;
			MarkBufferDirty(b);
			_bt_relbuf(rel_, b);
		}
		if (c.childImage)
		{
			/* The child as the writer left it: unmarked; the image follows any of the old right sibling. */
			Buffer		b = _bt_getbuf(rel_, child, BTREE_WRITE);

			vq_bt_clear_incomplete_split(vq_bt_special(BufferGetPage(b)));
			MarkBufferDirty(b);
			_bt_relbuf(rel_, b);
			const int	index = sibling != 0 ? 2 : 1;

			if (sibling != 0)
			{
				/* The old right sibling's image too, linking to the new page as the writer left it. */
				b = _bt_getbuf(rel_, sibling, BTREE_WRITE);
				vq_bt_special(BufferGetPage(b))->prevBlock = right;
				MarkBufferDirty(b);
				_bt_relbuf(rel_, b);
				blocks += image_of(sibling);
				info |= XLR_BKP_BLOCK(1);
				b = _bt_getbuf(rel_, sibling, BTREE_WRITE);
				vq_bt_special(BufferGetPage(b))->prevBlock = 0;
				MarkBufferDirty(b);
				_bt_relbuf(rel_, b);
			}
			blocks += image_of(child);
			info |= XLR_BKP_BLOCK(index);
			b = _bt_getbuf(rel_, child, BTREE_WRITE);
			vq_bt_special(BufferGetPage(b))->flags |= BTREE_PAGE_INCOMPLETE_SPLIT;
			MarkBufferDirty(b);
			_bt_relbuf(rel_, b);
		}

		std::string data = split_fixed(left, right, sibling, c.level, c.firstRight);

		if (c.level > 0)
		{
			data += child_field(child);
			if (!c.leftImage)
				data += entry(4243);
		}
		if (onLeft)
		{
			data += bytes_of(c.newItemOffset);
			if (!c.leftImage)
				data += entry(999);
		}
		std::vector<std::string> rightItems;

		for (size_t i = 0; i < c.rightEntries.size(); i++)
			rightItems.push_back(entry(c.rightEntries[i], c.level > 0 && i == (sibling != 0 ? 1u : 0u) ? 8 : 16));
		data += item_area(rightItems);

		const WalPosition at = lsn();

		replay(info, data, blocks, at);

		PageState l = state(left);
		PageState r = state(right);

		EXPECT_EQ(l.entries, c.left);
		EXPECT_EQ(l.special.nextBlock, right);
		EXPECT_EQ(l.special.prevBlock, 0u);
		EXPECT_EQ(l.special.flags, leafFlag | BTREE_PAGE_INCOMPLETE_SPLIT) << "root and garbage bits go";
		EXPECT_EQ(l.special.level, c.level);
		EXPECT_EQ(l.lsn, at);
		EXPECT_EQ(r.entries, c.rightEntries);
		EXPECT_EQ(r.special.prevBlock, left);
		EXPECT_EQ(r.special.nextBlock, sibling);
		EXPECT_EQ(r.special.flags, leafFlag);
		EXPECT_EQ(r.special.level, c.level);
		EXPECT_EQ(r.lsn, at);
		if (c.level > 0)
		{
			EXPECT_EQ(r.sizes[sibling != 0 ? 1 : 0], 8u) << "the right half's first data item stays a bare header";
		}
		if (sibling != 0)
		{
			EXPECT_EQ(state(sibling).special.prevBlock, right);
		}
		EXPECT_EQ(marked(child), c.level == 0) << "an inner split completes its child's split";
		if (c.level > 0)
		{
			EXPECT_EQ(state(child).lsn, at);
		}

		/* A new root or a parent insertion for this split's right half, a later record, completes it. */
		const WalPosition later = wal_insert_bytes("later");

		if (c.isRoot)
		{
			replay(VQ_BTREE_NEWROOT, bytes_of(BTreeNewRootRecord{node_, right + 1, c.level + 1}) +
				   item_area({entry(left, 8), entry(right)}), "", later);
		}
		else
		{
			BlockNumber parent = page_with(0, c.level + 1, 0, 0, {left});

			replay(VQ_BTREE_INSERT_UPPER, target(parent, 2) + child_field(left) + entry(right), "", later);
		}
		EXPECT_FALSE(marked(left));
		EXPECT_EQ(state(left).lsn, later);
	}
}

TEST_F(BTreeRedoTest, RemovalRecordsTakeTheirOffsets)
{
	struct Case
	{
		const char *what;
		uint8		kind;
		std::vector<OffsetNumber> offsets;
		bool		pageNewer;
		Blocks		expected;
	};
	const Case cases[] = {
		{"delete", VQ_BTREE_DELETE, {2, 5}, false, {101, 103, 104, 106}},
		{"delete on a newer page", VQ_BTREE_DELETE, {2, 5}, true, {101, 102, 103, 104, 105, 106}},
		{"vacuum", VQ_BTREE_VACUUM, {1, 6}, false, {102, 103, 104, 105}},
		{"vacuum with no items", VQ_BTREE_VACUUM, {}, false, {101, 102, 103, 104, 105, 106}},
		{"reuse_page changes no page", VQ_BTREE_REUSE_PAGE, {}, false, {101, 102, 103, 104, 105, 106}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		BlockNumber blk = page_with(BTREE_PAGE_LEAF | BTREE_PAGE_HAS_GARBAGE, 0, 0, 0, {101, 102, 103, 104, 105, 106});
		Buffer		b = _bt_getbuf(rel_, blk, BTREE_WRITE);
		const WalPosition at = lsn();

		vq_bt_special(BufferGetPage(b))->cycleId = 77;
		if (c.pageNewer)
			PageSetLSN(BufferGetPage(b), at + 8);
		MarkBufferDirty(b);
		_bt_relbuf(rel_, b);

		std::string offsets;

		for (OffsetNumber off : c.offsets)
			offsets += bytes_of(off);
		std::string data;

		if (c.kind == VQ_BTREE_DELETE)
			data = bytes_of(BTreeDeleteRecord{node_, blk, RelFileNode{1663, 5, 4711},
											  static_cast<int32>(c.offsets.size())});
		else if (c.kind == VQ_BTREE_VACUUM)
			data = bytes_of(BTreeVacuumRecord{node_, blk, 0});
		else
			data = bytes_of(BTreeReusePageRecord{node_, blk, 1234});
		replay(c.kind, data + offsets, "", at);

		PageState s = state(blk);
		bool		changed = c.kind != VQ_BTREE_REUSE_PAGE && !c.pageNewer;

		EXPECT_EQ(s.entries, c.expected);
		EXPECT_EQ(s.special.flags & BTREE_PAGE_HAS_GARBAGE, changed ? 0 : BTREE_PAGE_HAS_GARBAGE);
		EXPECT_EQ(s.special.cycleId, 77u) << "replay keeps the cycle id";
		EXPECT_EQ(s.lsn, changed ? at : c.pageNewer ? at + 8 : 0);
	}
}

/* A new root after a root split also clears the old root's mark (page reference 0), once. */
TEST_F(BTreeRedoTest, NewRootRecordsRebuildTheRootAndTheMetapage)
{
	struct Case
	{
		const char *what;
		uint32		level;
		uint16		flags;
		bool		split;		/* entries: the old root (left half) and a right half */
		bool		leftNewer;	/* the old root already has a later LSN */
	};
	const Case cases[] = {
		{"first root of an empty index", 0, BTREE_PAGE_ROOT | BTREE_PAGE_LEAF, false, false},
		{"root split", 2, BTREE_PAGE_ROOT, true, false},
		{"root split, the old root already newer", 2, BTREE_PAGE_ROOT, true, true},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		BlockNumber root = page_with(BTREE_PAGE_LEAF, 0, 0, 0, {101, 102});	/* overwritten whatever it holds */
		BlockNumber left = marked_child();
		const BlockNumber right = 77;
		const WalPosition at = lsn();
		std::vector<std::string> items;

		if (c.leftNewer)
			make_newer(left, at);
		if (c.split)
			items = {entry(left, 8), entry(right)};
		replay(VQ_BTREE_NEWROOT,
			   bytes_of(BTreeNewRootRecord{node_, root, c.level}) + (items.empty() ? "" : item_area(items)), "", at);
		PageState s = state(root);

		EXPECT_EQ(s.entries, c.split ? Blocks({left, right}) : Blocks());
		EXPECT_EQ(s.special.flags, c.flags);
		EXPECT_EQ(s.special.level, c.level);
		EXPECT_EQ(s.special.prevBlock, 0u);
		EXPECT_EQ(s.special.nextBlock, 0u);
		EXPECT_EQ(s.lsn, at);
		BTreeMetaPage m = meta();

		EXPECT_EQ(m.magic, BTREE_MAGIC);
		EXPECT_EQ(m.root, root);
		EXPECT_EQ(m.fastRoot, root);
		EXPECT_EQ(m.level, c.level);
		EXPECT_EQ(m.fastLevel, c.level);
		EXPECT_EQ(marked(left), !c.split || c.leftNewer) << "a root split's new root completes the old root's split";
	}
}

/*
 * The dead page T between leaves L and R, under parent P: the parent's
 * downlink to T takes R's place (or, the last one, goes and leaves P
 * half-dead), the siblings link to each other, T is rebuilt deleted.
 */
TEST_F(BTreeRedoTest, DeletePageRecordsUnlinkTheDeadPage)
{
	struct Case
	{
		const char *what;
		uint8		kind;
		bool		leftmost;	/* T has no left sibling */
		Blocks		parentAfter;	/* 'L', 'T', 'R' stand for the pages */
		uint16		parentFlags;
	};
	constexpr BlockNumber kL = 1001, kT = 1002, kR = 1003;
	const Case cases[] = {
		{"plain", VQ_BTREE_DELETE_PAGE, false, {4242, kL, kR}, 0},
		{"leftmost target", VQ_BTREE_DELETE_PAGE, true, {4242, kR}, 0},
		{"fast root moved", VQ_BTREE_DELETE_PAGE_META, false, {4242, kL, kR}, 0},
		{"parent left half-dead", VQ_BTREE_DELETE_PAGE_HALF, true, {4242}, BTREE_PAGE_HALF_DEAD},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		const BlockNumber base = nblocks();
		const BlockNumber L = c.leftmost ? 0 : base, T = base + 1, R = base + 2, P = base + 3;
		auto real = [&](BlockNumber b) { return b == kL ? L : b == kT ? T : b == kR ? R : b; };

		if (!c.leftmost)
			EXPECT_EQ(page_with(BTREE_PAGE_LEAF, 0, 0, T, {4242, 7}), L);
		else
			EXPECT_EQ(page_with(BTREE_PAGE_LEAF, 0, 0, 0, {}), base);	/* unused block */
		EXPECT_EQ(page_with(BTREE_PAGE_LEAF, 0, L, R, {4242}), T);
		EXPECT_EQ(page_with(BTREE_PAGE_LEAF, 0, T, 0, {8}), R);
		Blocks		children;

		for (BlockNumber b : {kL, kT, kR})
			if (real(b) != 0 && (c.kind != VQ_BTREE_DELETE_PAGE_HALF || b == kT))
				children.push_back(real(b));
		children.insert(children.begin(), 4242);
		EXPECT_EQ(page_with(0, 1, 0, 9999, children), P);

		BTreeDeletePageRecord x = {};

		x.target.node = node_;
		ItemPointerSet(&x.target.tid, P, c.leftmost ? 2 : 3);
		x.deadBlock = T;
		x.leftBlock = L;
		x.rightBlock = R;
		x.deleteXid = 555;
		std::string data = bytes_of(x, SizeOfBTreeDeletePage);

		if (c.kind == VQ_BTREE_DELETE_PAGE_META)
			data += bytes_of(BTreeRecordMetadata{P, 1, R, 0});
		const WalPosition at = lsn();
		const BlockNumber fastBefore = meta().fastRoot;

		replay(c.kind, data, "", at);

		PageState p = state(P);
		Blocks		expected;

		for (BlockNumber b : c.parentAfter)
			expected.push_back(real(b));
		EXPECT_EQ(p.entries, expected);
		EXPECT_EQ(p.special.flags, c.parentFlags);
		EXPECT_EQ(p.lsn, at);
		EXPECT_EQ(state(R).special.prevBlock, L);
		if (!c.leftmost)
		{
			EXPECT_EQ(state(L).special.nextBlock, R);
		}
		PageState t = state(T);

		EXPECT_TRUE(t.entries.empty());
		EXPECT_EQ(t.special.flags, BTREE_PAGE_DELETED);
		EXPECT_EQ(t.special.deleteXid, 555u);
		EXPECT_EQ(t.special.prevBlock, L);
		EXPECT_EQ(t.special.nextBlock, R);
		BTreeMetaPage m = meta();

		EXPECT_EQ(m.fastRoot, c.kind == VQ_BTREE_DELETE_PAGE_META ? R : fastBefore);
	}
}

/*
 * On a standby a delete record first finds the newest row its entries
 * pointed to, reading the heap pages, but only when a session could be in
 * conflict.  The heap file here does not exist: with no session replay
 * goes on, else looking for the heap page stops it (a missing page after
 * the consistent point).
 */
TEST_F(BTreeRedoTest, DeleteOnAStandbyWithoutSessionsReadsNoHeapPage)
{
	BlockNumber blk = page_with(BTREE_PAGE_LEAF, 0, 0, 0, {101, 102, 103});
	const OffsetNumber doomed = 2;

	standbyState = STANDBY_SNAPSHOT_READY;
	reachedConsistency = true;
	replay(VQ_BTREE_DELETE,
		   bytes_of(BTreeDeleteRecord{node_, blk, RelFileNode{1663, btree_test::kDb, 4711}, 1}) + bytes_of(doomed));
	standbyState = STANDBY_DISABLED;
	reachedConsistency = false;
	EXPECT_EQ(state(blk).entries, Blocks({101, 103}));
}

/*
 * Replay is idempotent: a split and the insertion of its downlink replayed
 * a second time over the pages the first replay left (as a crash during
 * recovery makes the next start do) change nothing, the mark included.
 */
TEST_F(BTreeRedoTest, ReplayingASplitAndItsDownlinkAgainChangesNothing)
{
	BlockNumber parent = page_with(0, 1, 0, 0, {4242});
	BlockNumber left = page_with(BTREE_PAGE_LEAF, 0, 0, 0, {101, 102, 103, 104});
	BlockNumber right = nblocks();
	const std::string split = split_fixed(left, right, 0, 0, 3) + item_area({entry(103), entry(104), entry(999)});
	const std::string upper = target(parent, 2) + child_field(left) + entry(right);
	const WalPosition splitAt = lsn();
	const WalPosition upperAt = wal_insert_bytes("the downlink's");

	for (int round = 0; round < 2; round++)
	{
		SCOPED_TRACE(round == 0 ? "first replay" : "replayed again");
		replay(VQ_BTREE_SPLIT_R, split, "", splitAt);
		if (round == 0)
		{
			EXPECT_TRUE(marked(left)) << "until the downlink comes";
		}
		replay(VQ_BTREE_INSERT_UPPER, upper, "", upperAt);

		PageState p = state(parent);
		PageState l = state(left);
		PageState r = state(right);

		EXPECT_EQ(p.entries, Blocks({4242, right}));
		EXPECT_EQ(p.lsn, upperAt);
		EXPECT_EQ(l.entries, Blocks({103, 101, 102}));
		EXPECT_EQ(l.special.flags, BTREE_PAGE_LEAF);
		EXPECT_EQ(l.lsn, upperAt);
		EXPECT_EQ(r.entries, Blocks({103, 104, 999}));
		EXPECT_EQ(r.lsn, splitAt) << "the rebuilt right half is written again, the same";
	}
}

class BTreeReplayTest : public BTreeTest
{
protected:
	void TearDown() override
	{
		XLogCtl->Insert.fullPageWrites = true;
		InRecovery = false;
		BTreeTest::TearDown();
	}

	/*
	 * Splits the rightmost leaf for a new largest key and leaves the parent
	 * without the downlink; returns the split page.
	 */
	static BlockNumber split_without_downlink(Relation rel, int32 key, ItemPointerData t)
	{
		Buffer		buf = _bt_get_endpoint(rel, 0, true);

		LockBuffer(buf, BUFFER_LOCK_UNLOCK);
		LockBuffer(buf, BTREE_WRITE);

		IndexTuple	itup = int4_entry(rel, {key}, t);
		Size		itemsz = MAXALIGN(IndexTupleSize(itup));
		OffsetNumber newoff = static_cast<OffsetNumber>(PageGetMaxOffsetNumber(BufferGetPage(buf)) + 1);
		bool		onLeft = false;
		OffsetNumber firstRight = _bt_findsplitloc(rel, BufferGetPage(buf), newoff, itemsz, &onLeft);
		Buffer		rbuf = _bt_split(rel, buf, InvalidBuffer, firstRight, newoff, itemsz, itup, onLeft);
		BlockNumber left = BufferGetBlockNumber(buf);

		_bt_relbuf(rel, rbuf);
		_bt_relbuf(rel, buf);
		pfree(itup);
		return left;
	}

	/* Empties the leftmost leaf as vacuum would and deletes it; returns the locators it held. */
	static std::vector<ItemPointerData> delete_leftmost_leaf(Relation rel)
	{
		Buffer		buf = _bt_get_endpoint(rel, 0, false);

		LockBuffer(buf, BUFFER_LOCK_UNLOCK);
		LockBuffer(buf, BTREE_WRITE);
		Page		page = BufferGetPage(buf);
		std::vector<OffsetNumber> doomed;
		std::vector<ItemPointerData> gone;

		for (OffsetNumber off = vq_bt_first_data_offset(vq_bt_special(page)); off <= PageGetMaxOffsetNumber(page);
			 off++)
		{
			doomed.push_back(off);
			gone.push_back(reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)))->t_tid);
		}
		_bt_delitems_vacuum(rel, buf, doomed.data(), static_cast<int>(doomed.size()), 0);
		EXPECT_EQ(_bt_pagedel(rel, buf, nullptr), 1);
		return gone;
	}
};

/*
 * The pages the records rebuild from nothing are zeros before the load;
 * the metapage is as the index was made.  Replayed, the records give the
 * same pages, a deleted page rebuilt empty and the split without downlink
 * still marked; the next insertion down that way inserts its downlink.
 */
TEST_F(BTreeReplayTest, LoadReplaysToTheSamePagesAndTheNextInsertFinishesTheUnfinishedSplit)
{
	for (bool fullPageWrites : {true, false})
	{
		SCOPED_TRACE(fullPageWrites ? "with images" : "without images");
		XLogCtl->Insert.fullPageWrites = fullPageWrites;
		Relation	rel = index({.relid = fullPageWrites ? 17501u : 17502u});
		const std::vector<std::string> made = btree_test::snapshot_pages(rel, 1);
		const WalPosition start = btree_test::BTreeTestBase::next_record_start();
		const int	n = 3000;
		std::vector<int32> keys(n);
		std::vector<ItemPointerData> tids;

		for (int i = 0; i < n; i++)
			keys[i] = 2 * i;
		std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
		for (int i = 0; i < n; i++)
		{
			tids.push_back(nth_tid(static_cast<uint32>(i)));
			insert_key(rel, keys[i], tids.back());
		}
		for (const ItemPointerData &t : delete_leftmost_leaf(rel))
			tids.erase(std::find_if(tids.begin(), tids.end(), [&](const ItemPointerData &x) {
				return ItemPointerEquals(&x, &t);
			}));
		tids.push_back(nth_tid(n));
		const BlockNumber left = split_without_downlink(rel, 2 * n, tids.back());

		VqBtreeCheck unfinished = vq_test_btree_check(rel, &tids);

		EXPECT_TRUE(unfinished.problems.empty()) << unfinished.problems.front();
		ASSERT_EQ(unfinished.incompleteSplits, std::vector<BlockNumber>{left}) << "the new right half has no downlink yet";
		ASSERT_GE(unfinished.height, 2);

		const BlockNumber nblocks = RelationGetNumberOfBlocks(rel);
		std::vector<std::string> after = btree_test::snapshot_pages(rel, nblocks);
		std::vector<StoredRecord> records = btree_test::records_since(start);

		/* Back to the index as it was made, then replay. */
		std::vector<std::string> zeros(nblocks, std::string(BLCKSZ, '\0'));

		zeros[0] = made[0];
		btree_test::restore_pages(rel, zeros);
		btree_test::replay_records(records);

		std::vector<std::string> replayed = btree_test::snapshot_pages(rel, nblocks);
		int			deleted = 0;

		for (BlockNumber blk = 0; blk < nblocks; blk++)
		{
			SCOPED_TRACE(testing::Message() << "block " << blk);
			const BTreePageSpecial *want = vq_bt_special(after[blk].data());

			if (blk > 0 && vq_bt_is_deleted(want))
			{
				deleted++;
				EXPECT_EQ(vq_bt_special(replayed[blk].data())->flags, BTREE_PAGE_DELETED);
				EXPECT_EQ(vq_bt_special(replayed[blk].data())->deleteXid, want->deleteXid);
				continue;
			}
			/* A split's left half is rewritten in place by replay: the same items, placed elsewhere. */
			if (blk == BTREE_METAPAGE)
			{
				EXPECT_TRUE(btree_test::without_free_space(replayed[blk]) == btree_test::without_free_space(after[blk]));
			}
			else
			{
				EXPECT_EQ(btree_test::page_content(replayed[blk]), btree_test::page_content(after[blk]));
			}
		}
		EXPECT_EQ(deleted, 1);

		/* Only the split without downlink is unfinished; the next insertion that meets it finishes it. */
		VqBtreeCheck replayedCheck = vq_test_btree_check(rel, &tids);

		EXPECT_TRUE(replayedCheck.problems.empty());
		EXPECT_EQ(replayedCheck.incompleteSplits, std::vector<BlockNumber>{left});
		tids.push_back(nth_tid(n + 1));
		insert_key(rel, 2 * n + 2, tids.back());
		expect_sound(rel, &tids, "after the next insertion");
		EXPECT_TRUE(vq_test_btree_check(rel).incompleteSplits.empty());
	}
}

using BTreeRedoDeathTest = BTreeRedoTest;

TEST_F(BTreeRedoDeathTest, UnknownKindsStopReplay)
{
	for (uint8 kind : {uint8(0xE0), uint8(0xF0)})
		EXPECT_DEATH(replay(kind, std::string(20, '\0')),
					 "PANIC: +btree_redo: unknown op code " + std::to_string(kind));
}

TEST_F(BTreeRedoDeathTest, DeleteOnAStandbyWithSessionsLooksForTheHeapPages)
{
	struct Case
	{
		bool		consistent;
		const char *message;
	};
	const Case cases[] = {
		{false, "PANIC: +btree_xlog_delete_get_latestRemovedXid: cannot operate with inconsistent data"},
		{true, "PANIC: +WAL contains references to invalid pages"},
	};
	BlockNumber blk = page_with(BTREE_PAGE_LEAF, 0, 0, 0, {101, 102});
	const OffsetNumber doomed = 1;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.consistent ? "consistent" : "not yet consistent");
		EXPECT_DEATH(
			{
				ProcArrayAdd(MyProc);
				standbyState = STANDBY_SNAPSHOT_PENDING;
				reachedConsistency = c.consistent;
				replay(VQ_BTREE_DELETE,
					   bytes_of(BTreeDeleteRecord{node_, blk, RelFileNode{1663, btree_test::kDb, 4711}, 1}) +
					   bytes_of(doomed));
			},
			c.message);
	}
}

}								/* namespace */
