/*
 * Tests of B-tree insertion, uniqueness, page splits and new roots: loads
 * that grow the tree several levels (the tree checker after each), the
 * uniqueness check in its modes, the largest entry, the choice of the
 * split point, and the records of insertion, split and new root.
 */
#include "btree_fixture.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_relation_oids.h"
#include "vq_test_acl.h"
#include "vq_test_cluster_table.h"
#include "multiproc.h"

#include <algorithm>
#include <numeric>
#include <random>

#include "access/heapam.h"
#include "access/xloginsert.h"
#include "storage/proc.h"
#include "utils/snapmgr.h"

#include <atomic>

namespace
{

/* Eight key columns make entries of 40 bytes, so 10^5 of them need three levels. */
const VqTestIndexSpec kWideSpec{.relid = 17101, .name = "w",
								.columns = {"k", "a", "b", "c", "d", "e", "f", "g"}};

/* In the running transaction: a row with value v and its entry, inserted in the given mode. */
bool
insert_row(Relation heap, Relation index, int32 v, UniqueCheckMode mode = UNIQUE_CHECK_YES,
		   ItemPointerData *tid = nullptr)
{
	Datum		value = Int32GetDatum(v);
	bool		isnull = false;
	HeapTuple	tup = heap_form_tuple(RelationGetDescr(heap), &value, &isnull);

	simple_heap_insert(heap, tup);
	if (tid != nullptr)
		*tid = tup->t_self;

	IndexTuple	itup = BTreeTest::int4_entry(index, {v}, tup->t_self);

	return _bt_doinsert(index, itup, mode, heap);
}

/* The insertion helpers, over the hand-made entries of BTreeTest or over a test cluster's relations. */
template<typename Fixture>
class BTreeInsertCases : public Fixture
{
protected:
	static HeapTuple int4_row(Relation rel, int32 value)
	{
		Datum		v = Int32GetDatum(value);
		bool		isnull = false;

		return heap_form_tuple(RelationGetDescr(rel), &v, &isnull);
	}

	/* In its own committed transaction: a row of the table and its entry in the index. */
	ItemPointerData committed_row(Relation heap, Relation index, int32 value)
	{
		ItemPointerData tid;

		this->begin();
		insert_row(heap, index, value, UNIQUE_CHECK_YES, &tid);
		this->commit();
		return tid;
	}

	/* In a transaction rolled back after it: the error of inserting a row of value in the mode. */
	CaughtError failed_insert(Relation heap, Relation index, int32 value, UniqueCheckMode mode)
	{
		this->begin();
		CaughtError err = catch_error([&] { insert_row(heap, index, value, mode); });

		BTreeTest::after_error();
		this->abort();
		return err;
	}

	/* The line-pointer state of the leaf entry pointing at t, or -1 when there is none. */
	static int entry_state(Relation index, ItemPointerData t)
	{
		Buffer		buf = _bt_get_endpoint(index, 0, false);
		int			state = -1;

		while (BufferIsValid(buf) && state < 0)
		{
			Page		page = BufferGetPage(buf);
			const BTreePageSpecial *s = vq_bt_special(page);

			for (OffsetNumber off = vq_bt_first_data_offset(s); off <= PageGetMaxOffsetNumber(page); off++)
			{
				ItemId		id = PageGetItemId(page, off);

				if (ItemPointerEquals(&reinterpret_cast<IndexTuple>(PageGetItem(page, id))->t_tid, &t))
					state = static_cast<int>(ItemIdGetFlags(id));
			}
			BlockNumber next = s->nextBlock;

			if (next == 0)
			{
				_bt_relbuf(index, buf);
				buf = InvalidBuffer;
			}
			else
				buf = _bt_relandgetbuf(index, buf, next, BTREE_READ);
		}
		if (BufferIsValid(buf))
			_bt_relbuf(index, buf);
		return state;
	}
};

class BTreeInsertTest : public BTreeInsertCases<BTreeTest>
{
protected:
	static IndexTuple wide_entry(Relation index, int32 key, ItemPointerData t)
	{
		return int4_entry(index, {key, 0, 0, 0, 0, 0, 0, 0}, t);
	}

	static BTreeMetaPage meta_of(Relation index)
	{
		Buffer		buf = _bt_getbuf(index, BTREE_METAPAGE, BTREE_READ);
		BTreeMetaPage meta = *vq_bt_meta(BufferGetPage(buf));

		_bt_relbuf(index, buf);
		return meta;
	}

	/* The records from start to the current insert position. */
	static std::vector<StoredRecord> records_from(WalPosition start)
	{
		std::vector<StoredRecord> recs;

		XLogFlush(GetXLogInsertRecPtr());
		for (WalPosition pos = wal_skip_page_header(start); pos < GetXLogInsertRecPtr();)
		{
			StoredRecord rec = wal_record_at(pos);

			EXPECT_TRUE(rec.crc_ok);
			EXPECT_EQ(rec.header.xl_rmid, RM_BTREE_ID);
			recs.push_back(rec);
			pos = wal_skip_page_header(MAXALIGN(rec.end));
		}
		return recs;
	}

	static uint8 kind(const StoredRecord &rec) { return rec.header.xl_info & VQ_BTREE_KIND_MASK; }
};

enum class LoadOrder { Random, Ascending, Descending, AllEqual };

struct LoadCase
{
	const char *name;
	LoadOrder	order;
	double		maxLeavesPerEntry;	/* upper bound of leaves / entries, from the split rules */
};

TEST_F(BTreeInsertTest, LoadsSplitUpSeveralLevelsAndStaySound)
{
	constexpr int kEntries = 100000;
	/* 185 entries of 44 bytes fill a page; a leaf split leaves 90% on the left when the new key is the largest. */
	const LoadCase cases[] = {
		{"random", LoadOrder::Random, 1.0 / 100},
		{"ascending", LoadOrder::Ascending, 1.0 / 160},
		{"descending", LoadOrder::Descending, 1.0 / 80},
		{"all equal", LoadOrder::AllEqual, 1.0 / 80},
	};
	Oid			relid = 17110;

	for (const LoadCase &c : cases)
	{
		SCOPED_TRACE(c.name);
		VqTestIndexSpec spec = kWideSpec;

		spec.relid = relid++;
		Relation	index = this->index(spec);
		std::vector<int32> keys(kEntries);

		std::iota(keys.begin(), keys.end(), 0);
		if (c.order == LoadOrder::Random)
			std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
		else if (c.order == LoadOrder::Descending)
			std::reverse(keys.begin(), keys.end());
		else if (c.order == LoadOrder::AllEqual)
			std::fill(keys.begin(), keys.end(), 42);

		std::vector<ItemPointerData> tids;
		uint32		lastHeight = 0;
		int			rootsGrown = 0;

		for (int i = 0; i < kEntries; i++)
		{
			IndexTuple	itup = wide_entry(index, keys[i], nth_tid(i));

			_bt_doinsert(index, itup, UNIQUE_CHECK_NONE, nullptr);
			pfree(itup);
			tids.push_back(nth_tid(i));

			uint32		height = meta_of(index).level;

			if (height != lastHeight)
			{
				rootsGrown++;
				lastHeight = height;
				/* Right after each new root. */
				expect_sound(index, &tids, std::string("after root of level ") + std::to_string(height));
			}
		}

		VqBtreeCheck check = vq_test_btree_check(index, &tids);

		EXPECT_TRUE(check.problems.empty()) << check.problems.size() << " problems, first: "
											<< (check.problems.empty() ? "" : check.problems[0]);
		EXPECT_GE(check.height, 3) << "the load grows the tree up several levels";
		EXPECT_EQ(rootsGrown, check.height - 1) << "one new root per level above the first leaf";
		EXPECT_EQ(check.leafEntries, static_cast<size_t>(kEntries));
		EXPECT_LE(check.pagesPerLevel[0], kEntries * c.maxLeavesPerEntry) << "leaves of the load";

		BTreeMetaPage meta = meta_of(index);

		EXPECT_EQ(meta.fastRoot, meta.root);
		EXPECT_EQ(meta.fastLevel, meta.level);
	}
}

TEST_F(BTreeInsertTest, AscendingKeysFillLeavesToTheFillFactor)
{
	/* The fill factor of a leaf split on the right edge is the index's option, 90 by default. */
	const struct
	{
		int			fillfactor;
		double		low;
		double		high;
	}			cases[] = {{0 /* no option: 90 */, 0.87, 0.93}, {60, 0.57, 0.63}, {75, 0.72, 0.78}};
	Oid			relid = 17120;

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.fillfactor);
		Relation	index = this->index({.relid = relid++, .fillfactor = c.fillfactor});

		for (int i = 0; i < 3000; i++)
			insert_key(index, i, nth_tid(i));

		Buffer		buf = _bt_get_endpoint(index, 0, false);
		int			checked = 0;

		for (;;)
		{
			Page		page = BufferGetPage(buf);
			const BTreePageSpecial *s = vq_bt_special(page);

			if (vq_bt_is_rightmost(s))
				break;
			double		used = 1.0 - static_cast<double>(PageGetExactFreeSpace(page)) /
				(BLCKSZ - SizeOfPageHeaderData - BTREE_SPECIAL_SIZE);

			EXPECT_GE(used, c.low) << "block " << BufferGetBlockNumber(buf);
			EXPECT_LE(used, c.high) << "block " << BufferGetBlockNumber(buf);
			checked++;
			buf = _bt_relandgetbuf(index, buf, s->nextBlock, BTREE_READ);
		}
		_bt_relbuf(index, buf);
		EXPECT_GE(checked, 5);
		expect_sound(index, nullptr, "after the load");
	}
}

/* A full leaf (or inner page) of 16-byte entries with keys 10, 20, ... in a scratch page. */
struct ScratchPage
{
	alignas(8) char data[BLCKSZ];
	int			items = 0;
};

static void
fill_scratch(Relation index, ScratchPage &p, bool leaf, bool rightmost, Size reserve = 16)
{
	_bt_pageinit(p.data, BLCKSZ);

	BTreePageSpecial *s = vq_bt_special(p.data);

	s->flags = leaf ? BTREE_PAGE_LEAF : 0;
	s->level = leaf ? 0 : 1;
	s->nextBlock = rightmost ? 0 : 99;
	s->prevBlock = 3;
	if (!rightmost)
	{
		IndexTuple	hk = BTreeTest::int4_entry(index, {1000000}, BTreeTest::tid(1, 1));

		ASSERT_TRUE(PageAddItem(p.data, hk, IndexTupleSize(hk), BTREE_HIGH_KEY, false, false));
		pfree(hk);
	}
	for (int k = 1; PageGetFreeSpace(p.data) >= reserve; k++)
	{
		IndexTuple	itup = BTreeTest::int4_entry(index, {k * 10}, BTreeTest::tid(1, 1));

		ASSERT_TRUE(vq_bt_add_item(p.data, itup, 16, static_cast<OffsetNumber>(PageGetMaxOffsetNumber(p.data) + 1)));
		pfree(itup);
		p.items++;
	}
}

TEST_F(BTreeInsertTest, SplitPointBalancesOrFollowsTheFillFactor)
{
	struct Case
	{
		const char *name;
		bool		leaf;
		bool		rightmost;
		int			fillfactor;	/* 0: no option */
		int			newPosition;	/* 1-based among the data items, items + 1 for the end */
		double		leftShareLow;	/* share of the items that go left */
		double		leftShareHigh;
	};
	const Case	cases[] = {
		/* The scan stops at the first split within a sixteenth of a page of balance: 509 bytes, 25 items. */
		{"inner page in the middle", false, false, 0, 200, 0.46, 0.52},
		{"leaf in the middle", true, false, 0, 200, 0.46, 0.52},
		{"leaf end, not rightmost", true, false, 0, 10000, 0.46, 0.52},
		{"rightmost leaf end, default 90", true, true, 0, 10000, 0.88, 0.92},
		{"rightmost leaf end, fill factor 60", true, true, 60, 10000, 0.58, 0.62},
		{"rightmost inner end, 70", false, true, 0, 10000, 0.68, 0.72},
	};
	Oid			relid = 17130;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		Relation	index = this->index({.relid = relid++, .fillfactor = c.fillfactor});
		ScratchPage p;

		fill_scratch(index, p, c.leaf, c.rightmost);

		OffsetNumber first = vq_bt_first_data_offset(vq_bt_special(p.data));
		OffsetNumber newoff = static_cast<OffsetNumber>(first + std::min(c.newPosition, p.items + 1) - 1);
		bool		newitemonleft;
		OffsetNumber firstright = _bt_findsplitloc(index, p.data, newoff, 16, &newitemonleft);
		int			left = firstright - first + (newitemonleft ? 1 : 0);
		double		share = static_cast<double>(left) / (p.items + 1);

		EXPECT_GE(share, c.leftShareLow) << "first right " << firstright << " of " << p.items;
		EXPECT_LE(share, c.leftShareHigh) << "first right " << firstright << " of " << p.items;
		EXPECT_TRUE(newitemonleft ? newoff <= firstright : newoff >= firstright);
	}
}

TEST_F(BTreeInsertTest, RightEdgeWithFillFactor100LeavesNewItemAloneOnRight)
{
	/*
	 * Fill factor 100 on the right edge: every old item stays left and the
	 * new item starts the right half, when the left page still has room for
	 * the copy of the new item that becomes its high key.
	 */
	Relation	index = this->index({.relid = 17140, .fillfactor = 100});

	ASSERT_NE(index->options, nullptr);
	ASSERT_EQ(index->options->fillfactor, 100);

	ScratchPage p;

	fill_scratch(index, p, true, true, 40);
	ASSERT_GE(PageGetExactFreeSpace(p.data), 20u);

	bool		newitemonleft = true;
	OffsetNumber maxoff = PageGetMaxOffsetNumber(p.data);
	OffsetNumber firstright = _bt_findsplitloc(index, p.data, static_cast<OffsetNumber>(maxoff + 1), 16, &newitemonleft);

	EXPECT_EQ(firstright, maxoff + 1);
	EXPECT_FALSE(newitemonleft);
}

TEST_F(BTreeInsertTest, FirstRootSplitMakesTwoItemRootAndLogsIt)
{
	Relation	index = this->index({.relid = 17150});
	int			key = 0;

	insert_key(index, key, nth_tid(key));
	key++;

	BTreeMetaPage before = meta_of(index);

	ASSERT_EQ(before.level, 0u);

	WalPosition start = 0;

	/* Insert until the root leaf splits, remembering where the splitting insertion's records begin. */
	while (meta_of(index).level == 0)
	{
		start = GetXLogInsertRecPtr();
		insert_key(index, key, nth_tid(key));
		key++;
	}

	BTreeMetaPage after = meta_of(index);

	EXPECT_EQ(after.level, 1u);
	EXPECT_EQ(after.fastLevel, 1u);
	EXPECT_EQ(after.root, after.fastRoot);
	EXPECT_NE(after.root, before.root);

	Buffer		rootbuf = _bt_getbuf(index, after.root, BTREE_READ);
	Page		root = BufferGetPage(rootbuf);
	const BTreePageSpecial *rs = vq_bt_special(root);

	EXPECT_EQ(rs->flags, BTREE_PAGE_ROOT);
	EXPECT_EQ(rs->level, 1u);
	ASSERT_EQ(PageGetMaxOffsetNumber(root), 2) << "exactly two downlinks";

	IndexTuple	leftDown = reinterpret_cast<IndexTuple>(PageGetItem(root, PageGetItemId(root, 1)));
	IndexTuple	rightDown = reinterpret_cast<IndexTuple>(PageGetItem(root, PageGetItemId(root, 2)));

	EXPECT_EQ(IndexTupleSize(leftDown), sizeof(IndexTupleData)) << "minus infinity is a bare header";
	EXPECT_EQ(ItemPointerGetBlockNumber(&leftDown->t_tid), before.root) << "the old root is the left half";
	EXPECT_EQ(IndexTupleSize(rightDown), 16u);

	BlockNumber rightBlock = ItemPointerGetBlockNumber(&rightDown->t_tid);
	std::string rootArea(root + PageHeaderOf(root)->pd_upper, PageHeaderOf(root)->pd_special - PageHeaderOf(root)->pd_upper);

	_bt_relbuf(index, rootbuf);
	expect_sound(index, nullptr, "after the first root split");

	/* The old root lost its root flag and links to the new right half. */
	Buffer		lbuf = _bt_getbuf(index, before.root, BTREE_READ);
	const BTreePageSpecial *ls = vq_bt_special(BufferGetPage(lbuf));

	EXPECT_EQ(ls->flags, BTREE_PAGE_LEAF);
	EXPECT_EQ(ls->nextBlock, rightBlock);
	_bt_relbuf(index, lbuf);

	std::vector<StoredRecord> recs = records_from(start);

	ASSERT_EQ(recs.size(), 2u) << "a root split and the new root";
	EXPECT_EQ(kind(recs[0]), VQ_BTREE_SPLIT_R_ROOT) << "the largest key goes right";

	BTreeSplitRecord split;

	ASSERT_GE(recs[0].body.size(), SizeOfBTreeSplit);
	memcpy(&split, recs[0].body.data(), SizeOfBTreeSplit);
	EXPECT_EQ(split.node.relNode, index->fileLocator.relNode);
	EXPECT_EQ(split.leftBlock, before.root);
	EXPECT_EQ(split.rightBlock, rightBlock);
	EXPECT_EQ(split.rightNext, 0u);
	EXPECT_EQ(split.level, 0u);

	Buffer		rbuf = _bt_getbuf(index, rightBlock, BTREE_READ);
	Page		rpage = BufferGetPage(rbuf);
	std::string rightArea(rpage + PageHeaderOf(rpage)->pd_upper,
						  PageHeaderOf(rpage)->pd_special - PageHeaderOf(rpage)->pd_upper);

	_bt_relbuf(index, rbuf);
	/* A leaf split with the new item right stores nothing but the right half's item area. */
	EXPECT_EQ(recs[0].body.substr(SizeOfBTreeSplit), rightArea);

	EXPECT_EQ(kind(recs[1]), VQ_BTREE_NEWROOT);
	ASSERT_EQ(recs[1].body.size(), SizeOfBTreeNewRoot + rootArea.size());
	BTreeNewRootRecord nr;

	memcpy(&nr, recs[1].body.data(), SizeOfBTreeNewRoot);
	EXPECT_EQ(nr.rootBlock, after.root);
	EXPECT_EQ(nr.level, 1u);
	EXPECT_EQ(recs[1].body.substr(SizeOfBTreeNewRoot), rootArea);
	EXPECT_EQ(rootArea.size(), 8u + 16u);
}

TEST_F(BTreeInsertTest, SplitOfAFastRootAloneOnItsLevelMovesTheFastRootUp)
{
	/*
	 * A root at level 2 above a single page P of level 1, the fast root (as
	 * page deletion leaves it).  When P splits, its downlink goes into the
	 * root, which becomes the fast root, logged with insert_meta.
	 */
	/* Leaves split at a tenth full on the right edge, so that the level above fills quickly. */
	Relation	index = this->index({.relid = 17680, .fillfactor = 10});
	int			key = 0;

	while (meta_of(index).level < 1)
	{
		insert_key(index, key, nth_tid(key));
		key++;
	}
	BlockNumber p = meta_of(index).root;
	Buffer		rootbuf = _bt_getbuf(index, BTREE_NEW_PAGE, BTREE_WRITE);
	BlockNumber r = BufferGetBlockNumber(rootbuf);
	Page		root = BufferGetPage(rootbuf);
	BTreePageSpecial *rs = vq_bt_special(root);
	IndexTupleData down{};

	rs->flags = BTREE_PAGE_ROOT;
	rs->level = 2;
	ItemPointerSet(&down.t_tid, p, 1);
	down.t_info = sizeof(IndexTupleData);
	ASSERT_TRUE(PageAddItem(root, &down, sizeof down, 1, false, false));
	MarkBufferDirty(rootbuf);

	Buffer		pbuf = _bt_getbuf(index, p, BTREE_WRITE);

	vq_bt_special(BufferGetPage(pbuf))->flags &= static_cast<uint16>(~BTREE_PAGE_ROOT);
	MarkBufferDirty(pbuf);

	Buffer		metabuf = _bt_getbuf(index, BTREE_METAPAGE, BTREE_WRITE);

	*vq_bt_meta(BufferGetPage(metabuf)) = {BTREE_MAGIC, BTREE_VERSION, r, 2, p, 1};
	MarkBufferDirty(metabuf);
	_bt_relbuf(index, metabuf);
	_bt_relbuf(index, pbuf);
	_bt_relbuf(index, rootbuf);
	index->amCache = nullptr;	/* as the invalidation after a metapage change does */
	expect_sound(index, nullptr, "with the fast root below the root");

	WalPosition start = 0;

	while (meta_of(index).fastRoot == p)
	{
		start = GetXLogInsertRecPtr();
		insert_key(index, key, nth_tid(key));
		key++;
		ASSERT_LT(key, 200000);
	}

	BTreeMetaPage meta = meta_of(index);

	EXPECT_EQ(meta.root, r);
	EXPECT_EQ(meta.level, 2u);
	EXPECT_EQ(meta.fastRoot, r);
	EXPECT_EQ(meta.fastLevel, 2u);
	expect_sound(index, nullptr, "after the fast root split");

	std::vector<StoredRecord> recs = records_from(start);

	ASSERT_FALSE(recs.empty());
	const StoredRecord &last = recs.back();

	EXPECT_EQ(kind(last), VQ_BTREE_INSERT_META);
	ASSERT_GE(last.body.size(), SizeOfBTreeInsert + SizeOfBTreeRecordChild + SizeOfBTreeRecordMetadata);

	BTreeRecordMetadata logged;

	memcpy(&logged, last.body.data() + SizeOfBTreeInsert + SizeOfBTreeRecordChild, sizeof logged);
	EXPECT_EQ(logged.root, r);
	EXPECT_EQ(logged.level, 2u);
	EXPECT_EQ(logged.fastRoot, r);
	EXPECT_EQ(logged.fastLevel, 2u);
}

TEST_F(BTreeInsertTest, InsertRecordsNameTheirPageAndItem)
{
	Relation	index = this->index({.relid = 17160});

	insert_key(index, 5, nth_tid(0));	/* makes the root and its record */

	WalPosition start = GetXLogInsertRecPtr();

	insert_key(index, 3, nth_tid(1));

	std::vector<StoredRecord> recs = records_from(start);

	ASSERT_EQ(recs.size(), 1u);
	const StoredRecord &rec = recs[0];

	EXPECT_EQ(kind(rec), VQ_BTREE_INSERT);
	ASSERT_GE(rec.body.size(), SizeOfBTreeInsert);

	BTreeInsertRecord xl;

	memcpy(&xl, rec.body.data(), SizeOfBTreeInsert);
	EXPECT_EQ(xl.target.node.relNode, index->fileLocator.relNode);
	EXPECT_EQ(ItemPointerGetBlockNumber(&xl.target.tid), meta_of(index).root);
	EXPECT_EQ(xl.target.tid.ip_posid, 1) << "3 sorts before 5";
	if ((rec.header.xl_info & XLR_BKP_BLOCK_MASK) == 0)
	{
		ASSERT_EQ(rec.body.size(), SizeOfBTreeInsert + 16);

		IndexTupleData header;
		ItemPointerData expected = nth_tid(1);

		memcpy(&header, rec.body.data() + SizeOfBTreeInsert, sizeof header);
		EXPECT_TRUE(ItemPointerEquals(&header.t_tid, &expected));
	}
	else
		EXPECT_EQ(rec.body.size(), SizeOfBTreeInsert) << "the item is in the image";

	/*
	 * Grow to two levels, then an insertion that splits a leaf logs its
	 * downlink with insert_upper, naming the split page as its child.
	 */
	int			key = 10;

	while (meta_of(index).level == 0)
	{
		insert_key(index, key, nth_tid(key));
		key++;
	}

	bool		sawUpper = false;

	for (int i = 0; i < 2000 && !sawUpper; i++)
	{
		WalPosition s = GetXLogInsertRecPtr();

		insert_key(index, key, nth_tid(key));
		key++;
		for (const StoredRecord &r : records_from(s))
		{
			if (kind(r) != VQ_BTREE_INSERT_UPPER)
				continue;
			sawUpper = true;

			BTreeInsertRecord up;
			BlockIdData child;

			memcpy(&up, r.body.data(), SizeOfBTreeInsert);
			memcpy(&child, r.body.data() + SizeOfBTreeInsert, sizeof child);
			EXPECT_EQ(ItemPointerGetBlockNumber(&up.target.tid), meta_of(index).root);

			/*
			 * The child is the split page: the item before the new one in the
			 * root points at it, and the new one at the page right of it,
			 * which its mark no longer calls unfinished.
			 */
			Buffer		rb = _bt_getbuf(index, meta_of(index).root, BTREE_READ);
			Page		rp = BufferGetPage(rb);
			OffsetNumber off = up.target.tid.ip_posid;
			IndexTuple	placed = reinterpret_cast<IndexTuple>(PageGetItem(rp, PageGetItemId(rp, off)));
			IndexTuple	before = reinterpret_cast<IndexTuple>(PageGetItem(rp, PageGetItemId(rp, off - 1)));
			ItemPointerData viaRecord{child, 1};

			EXPECT_TRUE(ItemPointerEquals(&before->t_tid, &viaRecord));
			_bt_relbuf(index, rb);

			Buffer		cb = _bt_getbuf(index, ItemPointerGetBlockNumber(&viaRecord), BTREE_READ);
			const BTreePageSpecial *cs = vq_bt_special(BufferGetPage(cb));

			EXPECT_EQ(cs->nextBlock, ItemPointerGetBlockNumber(&placed->t_tid));
			EXPECT_FALSE(vq_bt_is_incomplete_split(cs));
			_bt_relbuf(index, cb);
		}
	}
	EXPECT_TRUE(sawUpper);
	expect_sound(index, nullptr, "after the inserts");
}

TEST_F(BTreeInsertTest, EntryLargerThanAThirdOfAPageIsRefused)
{
	struct Case
	{
		int			dataBytes;	/* of the bytea value, after a 4-byte header */
		bool		accepted;
	};
	/* 8-byte entry header + 4-byte value header + n, rounded to 8 */
	const Case	cases[] = {{2700, true}, {2701, false}, {2708, false}};
	Oid			relid = 17170;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.dataBytes);
		Oid			heapid = relid++;
		Relation	heap = table(heapid, "t", {{"v", type_oid::bytea}});
		Relation	index = this->index({.relid = relid++, .table = heapid});
		/* Bytes that do not compress: the entry keeps its full size. */
		IndexTuple	itup = bytea_entry(index, incompressible_bytea(c.dataBytes, 1), nth_tid(0));
		CaughtError err = catch_error([&] { _bt_doinsert(index, itup, UNIQUE_CHECK_NONE, heap); });

		if (c.accepted)
		{
			EXPECT_FALSE(err.raised) << err.message;
			EXPECT_EQ(vq_test_btree_check(index).leafEntries, 1u);
		}
		else
		{
			after_error();
			ASSERT_TRUE(err.raised);
			EXPECT_EQ(err.sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
			EXPECT_EQ(err.message, "index row size 2720 exceeds maximum 2712 for index \"i\"");
			EXPECT_EQ(err.hint, "Values larger than 1/3 of a buffer page cannot be indexed.\n"
								"Consider a function index of an MD5 hash of the value, or use full text indexing.");
			EXPECT_EQ(err.table, "t");
			EXPECT_EQ(err.constraint, "i");
			EXPECT_EQ(vq_test_btree_check(index).leafEntries, 0u) << "nothing placed";
		}
		pfree(itup);
	}
}

/*
 * The uniqueness checks over a test cluster: the table t (id int4) and its
 * unique index u_pkey are catalog rows, so that their entries (held open by
 * the fixture) come back after the invalidation the B-tree sends when it
 * makes its first root, and after those the commits of the rows bring.
 */
class BTreeUniqueTest : public BTreeInsertCases<VqClusterTableTest>
{
protected:
	/* The access-list column of class rows, a role without rights of its own, the table's owner. */
	static constexpr Oid kInserter = 16500;
	static constexpr Oid kOwner = role_oid::bootstrap_superuser;
	static constexpr Oid kTable = 17180;
	static constexpr Oid kIndex = 17181;

	void SetUp() override
	{
		VqClusterTableTest::SetUp();
		open_indexed_table({.relid = kTable, .name = "t", .columns = {{"id", type_oid::int4}}},
						   {.relid = kIndex, .name = "u_pkey", .table = kTable, .keys = {1}, .unique = true});
	}
};

TEST_F(BTreeUniqueTest, UniqueIndexRefusesLiveDuplicateWithKeyDetailWhenReadable)
{
	struct Case
	{
		bool		selectGranted;
		const char *detail;
	};
	const Case	cases[] = {{true, "Key (id)=(1) already exists."}, {false, ""}};
	Relation	heap = heap_;
	Relation	index = index_;

	committed_row(heap, index, 1);
	committed_row(heap, index, 2);
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.selectGranted);
		/* A role of its own reads the table through its list, or may not. */
		begin();
		vq_test_set_acl(RelationByOid, relation_oid::vq_class, Anum_vq_class_relacl,
						vq_test_acl(c.selectGranted ? std::vector<VqTestAclItem>{{kInserter, kOwner, ACL_SELECT}}
										: std::vector<VqTestAclItem>{}),
						ObjectIdGetDatum(kTable));
		commit();

		CaughtError err;
		{
			VqTestAsRole inserter(kInserter);

			err = failed_insert(heap, index, 1, UNIQUE_CHECK_YES);
		}

		ASSERT_TRUE(err.raised);
		EXPECT_EQ(err.sqlerrcode, ERRCODE_UNIQUE_VIOLATION);
		EXPECT_EQ(err.message, "duplicate key value violates unique constraint \"u_pkey\"");
		EXPECT_EQ(err.detail, c.detail);
		EXPECT_EQ(err.schema, "public");
		EXPECT_EQ(err.table, "t");
		EXPECT_EQ(err.constraint, "u_pkey");
		EXPECT_EQ(vq_test_btree_check(index).leafEntries, 2u) << "the duplicate was not placed";
	}
}

TEST_F(BTreeUniqueTest, UniquenessModesAgainstLiveDeadAndMissingEntries)
{
	Relation	heap = heap_;
	Relation	index = index_;
	ItemPointerData live = committed_row(heap, index, 1);

	/* A row deleted by a committed transaction no longer blocks its key. */
	ItemPointerData gone = committed_row(heap, index, 2);

	begin();
	simple_heap_delete(heap, &gone);
	commit();

	struct Case
	{
		const char *name;
		int32		key;
		UniqueCheckMode mode;
		bool		entryForNewRow;	/* mode 3: the new row's entry is already in the index */
		bool		result;
		int			added;			/* entries added */
	};
	const Case	cases[] = {
		{"partial, live duplicate", 1, UNIQUE_CHECK_PARTIAL, false, false, 1},
		{"partial, no duplicate", 7, UNIQUE_CHECK_PARTIAL, false, true, 1},
		{"yes, duplicate deleted", 2, UNIQUE_CHECK_YES, false, true, 1},
		{"none, live duplicate", 1, UNIQUE_CHECK_NONE, false, false, 1},
		{"existing, found alone", 9, UNIQUE_CHECK_EXISTING, true, true, 0},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		begin();
		(void) GetTransactionSnapshot();	/* moves the horizon past the committed deleter */
		HeapTuple	tup = int4_row(heap, c.key);

		simple_heap_insert(heap, tup);

		IndexTuple	itup = BTreeTest::int4_entry(index, {c.key}, tup->t_self);

		if (c.entryForNewRow)
			_bt_doinsert(index, itup, UNIQUE_CHECK_NONE, heap);

		size_t		before = vq_test_btree_check(index).leafEntries;

		EXPECT_EQ(_bt_doinsert(index, itup, c.mode, heap), c.result);
		EXPECT_EQ(vq_test_btree_check(index).leafEntries, before + c.added);
		commit();
	}

	/* The check that passed the deleted row marked its entry dead; the live one is untouched. */
	EXPECT_EQ(entry_state(index, gone), LP_DEAD);
	EXPECT_EQ(entry_state(index, live), LP_NORMAL);

	/* A row this transaction already deleted again does not conflict with the live 1. */
	begin();
	ItemPointerData own;
	Datum		one = Int32GetDatum(1);
	bool		notnull = false;
	HeapTuple	tup = heap_form_tuple(RelationGetDescr(heap), &one, &notnull);

	simple_heap_insert(heap, tup);
	own = tup->t_self;
	CommandCounterIncrement();
	simple_heap_delete(heap, &own);
	CommandCounterIncrement();

	IndexTuple	deadEntry = BTreeTest::int4_entry(index, {1}, own);
	CaughtError selfDead = catch_error([&] { _bt_doinsert(index, deadEntry, UNIQUE_CHECK_YES, heap); });

	EXPECT_FALSE(selfDead.raised) << selfDead.message;
	BTreeTest::after_error();
	commit();

	/* Mode 3 without the entry: the recheck cannot find it. */
	CaughtError err = failed_insert(heap, index, 11, UNIQUE_CHECK_EXISTING);

	ASSERT_TRUE(err.raised);
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INTERNAL_ERROR);
	EXPECT_EQ(err.message, "failed to re-find tuple within index \"u_pkey\"");
	EXPECT_EQ(err.hint, "This may be because of a non-immutable index expression.");
	EXPECT_EQ(err.table, "t");
	EXPECT_EQ(err.constraint, "u_pkey");
}

TEST_F(BTreeUniqueTest, NullKeysNeverConflict)
{
	Relation	heap = heap_;
	Relation	index = index_;

	for (int i = 0; i < 3; i++)
	{
		begin();
		HeapTuple	tup = int4_row(heap, 0);

		simple_heap_insert(heap, tup);

		IndexTuple	itup = BTreeTest::int4_entry(index, {0}, tup->t_self, {true});

		EXPECT_TRUE(_bt_doinsert(index, itup, UNIQUE_CHECK_YES, heap));
		commit();
	}
	EXPECT_EQ(vq_test_btree_check(index).leafEntries, 3u);
}

TEST_F(BTreeInsertTest, EqualKeysSpreadOverPagesByTheRandomStop)
{
	/*
	 * Among full pages of one key the insertion moves right and stops with a
	 * 1% chance per page; the draws come from the seeded generator, so a
	 * seed repeats the same tree and another seed gives another one.
	 */
	auto		load = [&](Oid relid, uint32 seed) {
		vq_bt_seed_random(seed);
		Relation	index = this->index({.relid = relid});

		for (int i = 0; i < 5000; i++)
			insert_key(index, 7, nth_tid(i));

		VqBtreeCheck check = vq_test_btree_check(index);

		EXPECT_TRUE(check.problems.empty());
		return check.leafTids;
	};
	auto		first = load(17210, 11);
	auto		again = load(17211, 11);
	auto		other = load(17212, 12);
	auto		same = [](const std::vector<ItemPointerData> &a, const std::vector<ItemPointerData> &b) {
		return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto &x, const auto &y) {
				   return ItemPointerEquals(&x, &y);
			   });
	};

	EXPECT_EQ(first.size(), 5000u);
	EXPECT_TRUE(same(first, again)) << "the same seed repeats the placement";
	EXPECT_FALSE(same(first, other)) << "another seed places entries elsewhere";
}

/* ---------------------------------------------------------------------
 * The uniqueness check waits for a running inserter or deleter of an
 * equal key, then starts again from the root.
 * ---------------------------------------------------------------------
 */

struct UniqueWaitBoard
{
	std::atomic<int> held;			/* the holder's change is in place */
	std::atomic<int> release;		/* the holder may end its transaction */
	std::atomic<VQPROC *> waiter;	/* the inserter that has to wait */
	std::atomic<int> waiterDone;
	int			waiterResult;		/* 0 inserted, 1 duplicate error, 2 another error */
	char		detail[128];
};

constexpr Oid kWaitTable = 16384;
constexpr Oid kWaitIndex = 17401;

UniqueWaitBoard *
wait_board()
{
	return static_cast<UniqueWaitBoard *>(multiproc_shared_area());
}

/*
 * A session in the test database, its relation cache started from the
 * catalogs on disk, with references to the entries of the table "t"
 * (c1 int4) and its index "u_pkey" that the cache built from their rows.
 * The setup (write_cluster) first writes the catalogs with the two
 * relations' rows and files, and flushes them for the processes that
 * follow.
 */
void
become_session(bool write_cluster, Relation *heap, Relation *index)
{
	if (!write_cluster)
		vq_test_become_btree_cluster_session();
	else
		vq_test_become_btree_cluster_session([] {
			vq_test_catalog_add_table({.relid = kWaitTable, .name = "t", .columns = {{"c1", type_oid::int4}}});
			vq_test_catalog_add_btree_index({.relid = kWaitIndex, .name = "u_pkey", .table = kWaitTable});
		});
	*heap = vq_heap_child_relation(kWaitTable);
	*index = vq_heap_child_relation(kWaitIndex);
}

/* argv: none.  Makes the files and commits the rows 1 and 5 (at offsets 1 and 2 of block 0) with their entries. */
VQ_MULTIPROC_ROLE(unique_wait_setup)
{
	Relation	heap;
	Relation	index;

	become_session(true, &heap, &index);
	vq_test_start_command();
	insert_row(heap, index, 1);
	insert_row(heap, index, 5);
	vq_test_commit_command();
	FlushRelationBuffers(heap);
	FlushRelationBuffers(index);
	return 0;
}

/*
 * argv: kind ("insert": inserts a row of the value; "delete": deletes the
 * setup's row of the value), value, outcome
 * ("commit" or "abort").  Holds the transaction open until released.
 */
VQ_MULTIPROC_ROLE(unique_wait_holder)
{
	Relation	heap;
	Relation	index;
	UniqueWaitBoard *b = wait_board();
	std::string kind = argv[1];
	int32		v = atoi(argv[2]);

	become_session(false, &heap, &index);
	vq_test_start_command();
	if (kind == "insert")
		insert_row(heap, index, v);
	else
	{
		ItemPointerData row;

		ItemPointerSet(&row, 0, v == 1 ? 1 : 2);
		simple_heap_delete(heap, &row);
	}
	b->held = 1;
	CHILD_CHECK(poll_until([&] { return b->release.load() == 1; }, 20000));
	if (std::string(argv[3]) == "commit")
		vq_test_commit_command();
	else
		vq_test_abort_command();
	return 0;
}

/* argv: value.  Inserts a row with it under the uniqueness check; reports how that ended. */
VQ_MULTIPROC_ROLE(unique_wait_inserter)
{
	Relation	heap;
	Relation	index;
	UniqueWaitBoard *b = wait_board();
	int32		v = atoi(argv[1]);

	become_session(false, &heap, &index);
	vq_test_start_command();
	b->waiter = MyProc;

	CaughtError err = catch_error([&] { insert_row(heap, index, v); });

	b->waiterResult = !err.raised ? 0 : err.sqlerrcode == ERRCODE_UNIQUE_VIOLATION ? 1 : 2;
	strncpy(b->detail, err.raised ? err.message.c_str() : "", sizeof b->detail - 1);
	b->waiterDone = 1;
	if (err.raised)
		vq_test_abort_command();
	else
		vq_test_commit_command();
	return 0;
}

class UniqueWaitTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		area_size_ = sizeof(UniqueWaitBoard);
		ASSERT_TRUE(StartClusterWal(kBtreeDb));
		StartRole("unique_wait_setup");
		ASSERT_EQ(WaitOne(0).exit_code, 0);
	}
};

TEST_F(UniqueWaitTest, InsertionWaitsForRunningInserterOrDeleterThenDecides)
{
	struct Case
	{
		const char *kind;
		const char *outcome;
		int32		value;			/* the holder's and the waiter's */
		int			result;			/* 0 inserted, 1 duplicate */
	};
	const Case	cases[] = {
		{"insert", "commit", 2, 1},		/* the other's row became live */
		{"insert", "abort", 3, 0},		/* it never existed */
		{"delete", "commit", 1, 0},		/* the old row is gone */
		{"delete", "abort", 5, 1},		/* the old row stays */
	};
	UniqueWaitBoard *b = wait_board();

	for (const Case &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.kind << " " << c.outcome);
		b->held = 0;
		b->release = 0;
		b->waiter = nullptr;
		b->waiterDone = 0;

		int			holder = StartRole("unique_wait_holder", {c.kind, std::to_string(c.value), c.outcome});

		ASSERT_TRUE(poll_until([&] { return b->held.load() == 1; }, 10000));

		int			waiter = StartRole("unique_wait_inserter", {std::to_string(c.value)});

		/* The inserter sleeps on the holder's transaction lock, not yet decided. */
		ASSERT_TRUE(poll_until([&] {
			VQPROC	   *p = b->waiter.load();

			return p != nullptr && p->waitLock != nullptr;
		}, 10000));
		EXPECT_EQ(b->waiterDone.load(), 0);

		b->release = 1;
		EXPECT_EQ(WaitOne(holder).exit_code, 0);
		EXPECT_EQ(WaitOne(waiter).exit_code, 0);
		EXPECT_EQ(b->waiterResult, c.result) << b->detail;
	}
}

}								/* namespace */
