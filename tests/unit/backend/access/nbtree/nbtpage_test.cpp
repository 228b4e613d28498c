/*
 * Tests of B-tree pages and the metapage: the metapage image, page checks,
 * recyclable pages, allocation from the free-space map or by extension, the
 * root lookup with its cached metadata, item removal with its records, and
 * re-finding a downlink.
 */
#include "nbtree_test_support.h"

#include <cstring>
#include <deque>
#include <functional>
#include <sys/stat.h>
#include <vector>

#include "access/nbtree.h"
#include "access/xlog.h"
#include "catalog/vq_builtin_oids.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/freespace.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/rel.h"

namespace
{

using btree_test::kDb;

class BTreePageTest : public btree_test::BTreeTestBase
{
};

TEST_F(BTreePageTest, MetapageImageLayout)
{
	alignas(8) char page[BLCKSZ];

	memset(page, 0x7f, sizeof page);
	_bt_initmetapage(page, 7, 3);

	const uint32 *words = reinterpret_cast<const uint32 *>(page + 24);
	const uint32 expected[6] = {0x053162, 2, 7, 3, 7, 3};

	for (int i = 0; i < 6; i++)
		EXPECT_EQ(words[i], expected[i]) << "metapage word " << i;
	EXPECT_EQ(PageHeaderOf(page)->pd_lower, 48u);
	EXPECT_EQ(PageGetSpecialSize(page), 16u);

	const BTreePageSpecial *s = vq_bt_special(page);

	EXPECT_EQ(s->flags, BTREE_PAGE_META);
	EXPECT_EQ(s->prevBlock, 0u);
	EXPECT_EQ(s->nextBlock, 0u);
	EXPECT_EQ(s->level, 0u);
	EXPECT_EQ(s->cycleId, 0u);
}

TEST_F(BTreePageTest, RootOfEmptyIndexIsMadeOnlyForWriters)
{
	Relation	rel = make_index(17001);

	EXPECT_EQ(_bt_getroot(rel, BTREE_READ), InvalidBuffer);
	EXPECT_EQ(_bt_getrootheight(rel), 0);
	EXPECT_EQ(rel->amCache, nullptr) << "an empty index caches nothing";
	EXPECT_EQ(_bt_gettrueroot(rel), InvalidBuffer);

	WalPosition start = next_record_start();
	WalPosition rootLsn = InvalidWalPosition;
	/* The new root changes what every process's entry of the index caches: one relation-cache message. */
	const int	messages = btree_test::relcache_messages_of_command(17001, [&] {
		Buffer		root = _bt_getroot(rel, BTREE_WRITE);

		ASSERT_NE(root, InvalidBuffer);
		EXPECT_EQ(BufferGetBlockNumber(root), 1u);
		const BTreePageSpecial *s = vq_bt_special(BufferGetPage(root));

		EXPECT_EQ(s->flags, BTREE_PAGE_LEAF | BTREE_PAGE_ROOT);
		EXPECT_EQ(s->level, 0u);
		EXPECT_TRUE(vq_bt_is_leftmost(s) && vq_bt_is_rightmost(s));
		rootLsn = PageGetLSN(BufferGetPage(root));
		_bt_relbuf(rel, root);
	});

	EXPECT_EQ(messages, 1);

	/* One newroot record of exactly 20 bytes naming block 1 at level 0. */
	StoredRecord rec = record_from(start);

	EXPECT_EQ(rec.header.xl_info & ~XLR_INFO_MASK, VQ_BTREE_NEWROOT);
	ASSERT_EQ(rec.body.size(), SizeOfBTreeNewRoot);
	BTreeNewRootRecord nr;

	memcpy(&nr, rec.body.data(), sizeof nr);
	EXPECT_EQ(nr.node.relNode, 17001u);
	EXPECT_EQ(nr.rootBlock, 1u);
	EXPECT_EQ(nr.level, 0u);
	EXPECT_EQ(rootLsn, MAXALIGN(rec.end));

	Buffer		meta = _bt_getbuf(rel, BTREE_METAPAGE, BTREE_READ);
	const BTreeMetaPage *m = vq_bt_meta(BufferGetPage(meta));

	EXPECT_EQ(m->root, 1u);
	EXPECT_EQ(m->fastRoot, 1u);
	EXPECT_EQ(m->level, 0u);
	EXPECT_EQ(m->fastLevel, 0u);
	EXPECT_EQ(PageGetLSN(BufferGetPage(meta)), rootLsn);
	_bt_relbuf(rel, meta);

	/* A second writer finds the root and changes nothing. */
	WalPosition before = GetXLogInsertRecPtr();
	Buffer		root = _bt_getroot(rel, BTREE_WRITE);

	EXPECT_EQ(BufferGetBlockNumber(root), 1u);
	_bt_relbuf(rel, root);
	EXPECT_EQ(GetXLogInsertRecPtr(), before);
	ASSERT_NE(rel->amCache, nullptr);
	EXPECT_EQ(_bt_getrootheight(rel), 0);

	/* A minimal entry without a memory context (as redo makes) finds the root and caches nothing. */
	RelationData bare = *rel;

	bare.indexContext = nullptr;
	bare.amCache = nullptr;
	root = _bt_getroot(&bare, BTREE_READ);
	EXPECT_EQ(BufferGetBlockNumber(root), 1u);
	_bt_relbuf(&bare, root);
	EXPECT_EQ(_bt_getrootheight(&bare), 0);
	EXPECT_EQ(bare.amCache, nullptr);
}

/*
 * Tree: metapage root 1 at level 1 over leaves 2 and 3; the cached fast
 * root is checked against the page before it is trusted.
 */
TEST_F(BTreePageTest, CachedFastRootIsCheckedBeforeUse)
{
	struct Case
	{
		const char *what;
		uint16		cachedFlags;	/* flags the cached fast root gets afterwards */
		BlockNumber cachedNext;		/* its right link afterwards */
		BlockNumber expectRoot;		/* what the lookup returns */
	};
	const Case cases[] = {
		{"still valid", BTREE_PAGE_ROOT, 0, 4},
		{"deleted since", BTREE_PAGE_DELETED, 0, 1},
		{"no longer alone on its level", 0, 5, 1},
	};
	Oid			node = 17010;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Relation	rel = make_index(node++);
		Buffer		b1 = new_page(rel, BTREE_PAGE_ROOT, 2);	/* 1: true root */
		Buffer		b2 = new_page(rel, BTREE_PAGE_LEAF, 0);	/* 2 */
		Buffer		b3 = new_page(rel, BTREE_PAGE_LEAF, 0);	/* 3 */
		Buffer		b4 = new_page(rel, 0, 1);	/* 4: fast root at level 1 */

		for (Buffer b : {b1, b2, b3, b4})
			_bt_relbuf(rel, b);
		set_meta(rel, 1, 2, 4, 1);

		Buffer		root = _bt_getroot(rel, BTREE_READ);

		ASSERT_EQ(BufferGetBlockNumber(root), 4u);
		_bt_relbuf(rel, root);
		ASSERT_NE(rel->amCache, nullptr);
		EXPECT_EQ(_bt_getrootheight(rel), 1);

		/* Change page 4 and point the metapage at the true root; only a failed check rereads it. */
		Buffer		b = _bt_getbuf(rel, 4, BTREE_WRITE);
		BTreePageSpecial *s = vq_bt_special(BufferGetPage(b));

		s->flags = c.cachedFlags;
		s->nextBlock = c.cachedNext;
		MarkBufferDirty(b);
		_bt_relbuf(rel, b);
		set_meta(rel, 1, 2, 1, 2);

		root = _bt_getroot(rel, BTREE_READ);
		EXPECT_EQ(BufferGetBlockNumber(root), c.expectRoot);
		_bt_relbuf(rel, root);
		EXPECT_EQ(_bt_getrootheight(rel), c.expectRoot == 4 ? 1 : 2);
	}
}

TEST_F(BTreePageTest, RootWalkStepsOverIgnorablePages)
{
	Relation	rel = make_index(17020);
	Buffer		b1 = new_page(rel, BTREE_PAGE_LEAF | BTREE_PAGE_HALF_DEAD, 0, 0, 2);
	Buffer		b2 = new_page(rel, BTREE_PAGE_LEAF | BTREE_PAGE_DELETED, 0, 1, 3);
	Buffer		b3 = new_page(rel, BTREE_PAGE_LEAF | BTREE_PAGE_ROOT, 0, 2, 0);

	for (Buffer b : {b1, b2, b3})
		_bt_relbuf(rel, b);
	set_meta(rel, 1, 0, 1, 0);

	Buffer		root = _bt_getroot(rel, BTREE_READ);

	EXPECT_EQ(BufferGetBlockNumber(root), 3u);
	_bt_relbuf(rel, root);
	root = _bt_gettrueroot(rel);
	EXPECT_EQ(BufferGetBlockNumber(root), 3u);
	_bt_relbuf(rel, root);
	EXPECT_EQ(rel->amCache, nullptr) << "the true-root lookup drops the cache";

	/* The last page deleted too: nothing live is left. */
	Buffer		b = _bt_getbuf(rel, 3, BTREE_WRITE);

	vq_bt_special(BufferGetPage(b))->flags |= BTREE_PAGE_DELETED;
	MarkBufferDirty(b);
	_bt_relbuf(rel, b);
	CaughtError e = catch_error([&] { (void) _bt_getroot(rel, BTREE_READ); });

	after_error();
	EXPECT_EQ(e.message, "no live root page found in index \"i\"");
}

TEST_F(BTreePageTest, DamagedPagesAndMetapagesAreRefused)
{
	struct Case
	{
		const char *what;
		BlockNumber block;		/* damaged block */
		std::function<void(Page)> damage;
		int			sqlstate;
		const char *message;
		const char *hint;
	};
	const Case cases[] = {
		{"zero page", 1, [](Page p) { memset(p, 0, BLCKSZ); }, ERRCODE_INDEX_CORRUPTED,
		 "index \"i\" contains unexpected zero page at block 1", "Please REINDEX it."},
		{"special space of 8 bytes", 1, [](Page p) { PageHeaderOf(p)->pd_special = BLCKSZ - 8; },
		 ERRCODE_INDEX_CORRUPTED, "index \"i\" contains corrupted page at block 1", "Please REINDEX it."},
		{"metapage flag missing", 0, [](Page p) { vq_bt_special(p)->flags = BTREE_PAGE_LEAF; },
		 ERRCODE_INDEX_CORRUPTED, "index \"i\" is not a btree", ""},
		{"wrong magic", 0, [](Page p) { vq_bt_meta(p)->magic = 0x053163; }, ERRCODE_INDEX_CORRUPTED,
		 "index \"i\" is not a btree", ""},
		{"old version", 0, [](Page p) { vq_bt_meta(p)->version = 1; }, ERRCODE_INDEX_CORRUPTED,
		 "version mismatch in index \"i\": file version 1, code version 2", ""},
		{"root at the wrong level", 1, [](Page p) { vq_bt_special(p)->level = 4; }, ERRCODE_INTERNAL_ERROR,
		 "root page 1 of index \"i\" has level 4, expected 0", ""},
	};
	Oid			node = 17030;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Relation	rel = make_index(node++);

		_bt_relbuf(rel, _bt_getroot(rel, BTREE_WRITE));
		Buffer		b = ReadBuffer(rel, c.block);

		LockBuffer(b, BUFFER_LOCK_EXCLUSIVE);
		c.damage(BufferGetPage(b));
		MarkBufferDirty(b);
		UnlockReleaseBuffer(b);
		if (rel->amCache != nullptr)
			pfree(rel->amCache);
		rel->amCache = nullptr;

		CaughtError e = catch_error([&] { (void) _bt_getroot(rel, BTREE_READ); });

		after_error();
		EXPECT_TRUE(e.raised);
		EXPECT_EQ(e.sqlerrcode, c.sqlstate);
		EXPECT_EQ(e.message, c.message);
		EXPECT_EQ(e.hint, c.hint);
	}
}

TEST_F(BTreePageTest, RecyclablePages)
{
	alignas(8) char page[BLCKSZ];
	struct Case
	{
		const char *what;
		bool		zero;
		uint16		flags;
		TransactionId xid;
		bool		recyclable;
	};
	const Case cases[] = {
		{"all-zero page", true, 0, 0, true},
		{"deleted before the horizon", false, BTREE_PAGE_DELETED | BTREE_PAGE_LEAF, 999, true},
		{"deleted at the horizon", false, BTREE_PAGE_DELETED, 1000, false},
		{"deleted after the horizon", false, BTREE_PAGE_DELETED, 1001, false},
		{"live leaf with a small level field", false, BTREE_PAGE_LEAF, 0, false},
		{"half-dead", false, BTREE_PAGE_HALF_DEAD, 5, false},
	};

	RecentGlobalXmin = 1000;
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		memset(page, 0, sizeof page);
		if (!c.zero)
		{
			_bt_pageinit(page, BLCKSZ);
			vq_bt_special(page)->flags = c.flags;
			vq_bt_special(page)->deleteXid = c.xid;
		}
		EXPECT_EQ(_bt_page_recyclable(page), c.recyclable);
	}
}

/* Pages from the free-space map are used only when still recyclable; otherwise the file grows. */
TEST_F(BTreePageTest, AllocationReusesRecyclablePagesOrExtends)
{
	Relation	rel = make_index(17040);
	Buffer		b1 = new_page(rel, BTREE_PAGE_DELETED, 0);	/* 1: recyclable */
	Buffer		b2 = new_page(rel, BTREE_PAGE_DELETED, 0);	/* 2: deleted too recently */

	vq_bt_special(BufferGetPage(b1))->deleteXid = 500;
	vq_bt_special(BufferGetPage(b2))->deleteXid = 5000;
	add_item(b1, 9, 1);
	_bt_relbuf(rel, b1);
	_bt_relbuf(rel, b2);
	RecentGlobalXmin = 1000;
	RecordFreeIndexPage(rel, 2);
	RecordFreeIndexPage(rel, 1);
	IndexFreeSpaceMapVacuum(rel);	/* as vacuum does: searches start at the map's top */
	wal_level = WAL_LEVEL_HOT_STANDBY;

	WalPosition start = next_record_start();
	BlockNumber got[3];

	for (BlockNumber &g : got)
	{
		Buffer		b = _bt_getbuf(rel, BTREE_NEW_PAGE, BTREE_WRITE);
		Page		p = BufferGetPage(b);

		g = BufferGetBlockNumber(b);
		EXPECT_EQ(PageGetMaxOffsetNumber(p), 0) << "block " << g << " is handed out empty";
		EXPECT_EQ(PageGetSpecialSize(p), 16u);
		EXPECT_EQ(vq_bt_special(p)->flags, 0u);
		_bt_relbuf(rel, b);
	}
	/* Block 1 reused; block 2 refused (not recyclable); then two new blocks at the end. */
	EXPECT_EQ(got[0], 1u);
	EXPECT_EQ(got[1], 3u);
	EXPECT_EQ(got[2], 4u);

	/* Only the reuse wrote a record: reuse_page naming block 1 and the page's deleting transaction. */
	StoredRecord rec = record_from(start);

	EXPECT_EQ(rec.header.xl_info & ~XLR_INFO_MASK, VQ_BTREE_REUSE_PAGE);
	ASSERT_EQ(rec.body.size(), SizeOfBTreeReusePage);
	BTreeReusePageRecord rr;

	memcpy(&rr, rec.body.data(), sizeof rr);
	EXPECT_EQ(rr.node.relNode, 17040u);
	EXPECT_EQ(rr.block, 1u);
	EXPECT_EQ(rr.latestRemovedXid, 500u);
	EXPECT_EQ(wal_skip_page_header(MAXALIGN(rec.end)), next_record_start()) << "no second record";

	/* Below hot_standby nothing is logged for a reuse. */
	wal_level = WAL_LEVEL_ARCHIVE;
	Buffer		b = _bt_getbuf(rel, 1, BTREE_WRITE);

	vq_bt_special(BufferGetPage(b))->flags = BTREE_PAGE_DELETED;
	vq_bt_special(BufferGetPage(b))->deleteXid = 600;
	MarkBufferDirty(b);
	_bt_relbuf(rel, b);
	RecordFreeIndexPage(rel, 1);
	IndexFreeSpaceMapVacuum(rel);
	WalPosition before = GetXLogInsertRecPtr();

	b = _bt_getbuf(rel, BTREE_NEW_PAGE, BTREE_WRITE);
	EXPECT_EQ(BufferGetBlockNumber(b), 1u);
	_bt_relbuf(rel, b);
	EXPECT_EQ(GetXLogInsertRecPtr(), before);
}

/* The removal records: vacuum (offsets with the page) and delete (offsets always stored). */
TEST_F(BTreePageTest, RemovingItemsRewritesThePageAndLogsIt)
{
	for (bool vacuum : {true, false})
	{
		SCOPED_TRACE(vacuum ? "vacuum" : "delete");
		Relation	rel = make_index(vacuum ? 17050 : 17051);
		Buffer		buf = new_page(rel, BTREE_PAGE_LEAF | BTREE_PAGE_HAS_GARBAGE, 0);
		BTreePageSpecial *s = vq_bt_special(BufferGetPage(buf));

		s->cycleId = 77;
		for (OffsetNumber i = 1; i <= 6; i++)
			add_item(buf, 100 + i, i);
		OffsetNumber doomed[] = {2, 5};
		RelationData heap = {};

		heap.fileLocator = RelFileNode{tablespace_oid::vq_default, kDb, 424242};

		/* Twice on the same page: the first record carries its image, the second the offsets. */
		for (int round = 0; round < 2; round++)
		{
			SCOPED_TRACE(round);
			WalPosition start = next_record_start();
			OffsetNumber *items = round == 0 ? doomed : nullptr;
			int			n = round == 0 ? 2 : 0;
			OffsetNumber last[] = {4};	/* read again below: it must outlive the call */

			if (vacuum)
				_bt_delitems_vacuum(rel, buf, items, n, 9);
			else if (round == 0)
				_bt_delitems_delete(rel, buf, items, n, &heap);
			else
			{
				items = last;
				n = 1;
				_bt_delitems_delete(rel, buf, items, n, &heap);
			}

			StoredRecord rec = record_from(start);
			bool		image = (rec.header.xl_info & XLR_BKP_BLOCK_MASK) != 0;

			EXPECT_EQ(image, round == 0);
			EXPECT_EQ(PageGetLSN(BufferGetPage(buf)), MAXALIGN(rec.end));
			if (vacuum)
			{
				EXPECT_EQ(rec.header.xl_info & ~XLR_INFO_MASK, VQ_BTREE_VACUUM);
				BTreeVacuumRecord vr;

				memcpy(&vr, rec.body.data(), sizeof vr);
				EXPECT_EQ(vr.node.relNode, 17050u);
				EXPECT_EQ(vr.block, 1u);
				EXPECT_EQ(vr.lastBlockVacuumed, 9u);
				/* With the image the offsets are left out; the second call has none. */
				if (!image)
				{
					EXPECT_EQ(rec.body.size(), SizeOfBTreeVacuum);
				}
			}
			else
			{
				EXPECT_EQ(rec.header.xl_info & ~XLR_INFO_MASK, VQ_BTREE_DELETE);
				BTreeDeleteRecord dr;

				memcpy(&dr, rec.body.data(), sizeof dr);
				EXPECT_EQ(dr.node.relNode, 17051u);
				EXPECT_EQ(dr.block, 1u);
				EXPECT_EQ(dr.heapNode.relNode, 424242u);
				EXPECT_EQ(dr.itemCount, n);
				ASSERT_GE(rec.body.size(), SizeOfBTreeDelete + n * sizeof(OffsetNumber));
				EXPECT_EQ(memcmp(rec.body.data() + SizeOfBTreeDelete, items, n * sizeof(OffsetNumber)), 0)
					<< "the offsets are stored even with the image";
				if (!image)
				{
					EXPECT_EQ(rec.body.size(), SizeOfBTreeDelete + n * sizeof(OffsetNumber));
				}
			}
		}

		/* Items left, in order, by the heap block their pointer names. */
		Page		page = BufferGetPage(buf);
		std::vector<BlockNumber> left;

		for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++)
			left.push_back(ItemPointerGetBlockNumber(
				&reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)))->t_tid));
		EXPECT_EQ(left, vacuum ? std::vector<BlockNumber>({101, 103, 104, 106})
							   : std::vector<BlockNumber>({101, 103, 104}));
		EXPECT_FALSE(vq_bt_has_garbage(s));
		EXPECT_EQ(s->cycleId, vacuum ? 0 : 77) << "vacuum clears the cycle id, insertion keeps it";
		_bt_relbuf(rel, buf);
	}
}

/* The vacuum record with 0 items references the page by an empty piece. */
TEST_F(BTreePageTest, EmptyVacuumRecordStillNamesThePage)
{
	Relation	rel = make_index(17060);
	Buffer		buf = new_page(rel, BTREE_PAGE_LEAF, 0);

	add_item(buf, 5, 1);
	_bt_relbuf(rel, buf);
	/* The first record of the page in this cycle carries its image: so the reference is there. */
	buf = _bt_getbuf(rel, 1, BTREE_WRITE);
	WalPosition start = next_record_start();

	_bt_delitems_vacuum(rel, buf, nullptr, 0, 0);
	EXPECT_NE(record_from(start).header.xl_info & XLR_BKP_BLOCK_MASK, 0);
	start = next_record_start();

	_bt_delitems_vacuum(rel, buf, nullptr, 0, 0);
	StoredRecord rec = record_from(start);

	EXPECT_EQ(rec.header.xl_info & XLR_BKP_BLOCK_MASK, 0);
	EXPECT_EQ(rec.body.size(), SizeOfBTreeVacuum);
	EXPECT_EQ(PageGetMaxOffsetNumber(BufferGetPage(buf)), 1);
	_bt_relbuf(rel, buf);
}

TEST_F(BTreePageTest, DownlinkIsRefoundWhereItMoved)
{
	/* Parent 1 (items: high key, then downlinks to 10..14) with right sibling 2 (downlinks 20, 21). */
	Relation	rel = make_index(17070);
	Buffer		p1 = new_page(rel, 0, 1, 0, 2);
	Buffer		p2 = new_page(rel, 0, 1, 1, 0);

	add_item(p1, 99, 1);		/* high key */
	for (BlockNumber child = 10; child <= 14; child++)
		add_item(p1, child, 1, child == 10 ? 8 : 16);
	add_item(p2, 20, 1, 8);
	add_item(p2, 21, 1);
	_bt_relbuf(rel, p1);
	_bt_relbuf(rel, p2);

	struct Case
	{
		BlockNumber child;
		OffsetNumber remembered;	/* offset in the stack entry */
		BlockNumber foundBlock;		/* 0: not found */
		OffsetNumber foundOffset;
	};
	const Case cases[] = {
		{12, 4, 1, 4},			/* where it was */
		{12, 2, 1, 4},			/* moved right by insertions before it */
		{11, 6, 1, 3},			/* moved left: found looking back */
		{10, 0, 1, 2},			/* offset below the data: clamped to the first */
		{14, 40, 1, 6},			/* offset past the end: clamped */
		{99, 1, 0, 0},			/* the high key is no downlink: not found */
		{21, 3, 2, 2},			/* moved to the right sibling */
		{77, 3, 0, 0},			/* nowhere */
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "child " << c.child << " at " << c.remembered);
		BTreeParentStackEntry entry = {};

		entry.block = 1;
		entry.offset = c.remembered;
		ItemPointerSet(&entry.downlink.t_tid, c.child, 1);
		Buffer		buf = _bt_getstackbuf(rel, &entry, BTREE_WRITE);

		if (c.foundBlock == 0)
		{
			EXPECT_EQ(buf, InvalidBuffer);
			continue;
		}
		ASSERT_NE(buf, InvalidBuffer);
		EXPECT_EQ(BufferGetBlockNumber(buf), c.foundBlock);
		EXPECT_EQ(entry.block, c.foundBlock);
		EXPECT_EQ(entry.offset, c.foundOffset);
		_bt_relbuf(rel, buf);
	}

	/* An ignorable parent is stepped over to its right sibling. */
	Buffer		b = _bt_getbuf(rel, 1, BTREE_WRITE);

	vq_bt_special(BufferGetPage(b))->flags = BTREE_PAGE_HALF_DEAD;
	MarkBufferDirty(b);
	_bt_relbuf(rel, b);
	BTreeParentStackEntry entry = {};

	entry.block = 1;
	entry.offset = 3;
	ItemPointerSet(&entry.downlink.t_tid, 12, 1);
	EXPECT_EQ(_bt_getstackbuf(rel, &entry, BTREE_READ), InvalidBuffer);
	ItemPointerSet(&entry.downlink.t_tid, 20, 1);
	b = _bt_getstackbuf(rel, &entry, BTREE_READ);
	ASSERT_NE(b, InvalidBuffer);
	EXPECT_EQ(entry.block, 2u);
	EXPECT_EQ(entry.offset, 1u);
	_bt_relbuf(rel, b);
}

}							/* namespace */
