/*
 * nbtree_test_support.h
 *	  The fixture of the B-tree tests: WAL and buffers in a test data
 *	  directory, permanent indexes whose block 0 is a metapage without root,
 *	  pages and items built by hand, and the B-tree records just written.
 */
#ifndef VQ_TEST_NBTREE_SUPPORT_H
#define VQ_TEST_NBTREE_SUPPORT_H

#include "vq_test_wal.h"
#include "vq_test_relation.h"
#include "vq_test_xact.h"
#include "../transam/wal_buffer_support.h"

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "access/nbtree.h"
#include "access/xlog.h"
#include "access/xlog_shared.h"
#include "catalog/vq_builtin_oids.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "utils/inval.h"
#include "storage/procarray.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/memutils.h"
#include "utils/rel.h"

namespace btree_test
{

/*
 * Runs op as one command of a transaction of its own and returns how many
 * relation-cache messages for the relation the command queued: this
 * process applies them at the command's end, calling the relation-cache
 * callbacks (one message per relation and command, however many calls).
 */
inline int
relcache_messages_of_command(Oid relid, const std::function<void()> &op)
{
	static Oid	watched = InvalidOid;
	static int	count = 0;
	static const bool registered = (CacheRegisterRelcacheCallback([](Datum, Oid rel) {
		if (rel == watched)
			count++;
	}, 0), true);

	(void) registered;
	ResourceOwner owner = CurrentResourceOwner;

	vq_test_start_command();
	watched = relid;
	count = 0;
	op();
	CommandCounterIncrement();
	watched = InvalidOid;
	vq_test_commit_command();
	CurrentResourceOwner = owner;
	return count;
}

constexpr Oid kDb = 5;

class BTreeTestBase : public WalTest
{
public:
	void SetUp() override
	{
		WalTest::SetUp();
		StartWal();
		InitProcess();
		vq_test_join_database(kDb);
		MyProc->lxid = 1;
		(void) mkdir("base", 0700);
		(void) mkdir("base/5", 0700);
		saved_wal_level_ = wal_level;
		saved_global_xmin_ = RecentGlobalXmin;
	}
	void TearDown() override
	{
		/* Tests replay and log with and without full-page images. */
		XLogCtl->Insert.fullPageWrites = true;
		InRecovery = false;
		wal_level = saved_wal_level_;
		RecentGlobalXmin = saved_global_xmin_;
		for (RelationData &r : rels_)
			MemoryContextDelete(r.indexContext);
		LockReleaseAll(DEFAULT_LOCKMETHOD, true);
		wal_test_buffer_teardown();
		WalTest::TearDown();
	}

	/* A permanent index whose block 0 is a metapage without root. */
	Relation make_index(Oid relnode)
	{
		RelationData &r = rels_.emplace_back();

		r = {};
		r.relId = relnode;
		r.classRow = vq_test_class_row("i", RELPERSISTENCE_PERMANENT, RELKIND_INDEX);
		r.fileLocator = RelFileNode{tablespace_oid::vq_default, kDb, relnode};
		r.tempBackend = InvalidBackendId;
		r.indexContext = AllocSetContextCreate(TopMemoryContext, "i", ALLOCSET_SMALL_MINSIZE,
											   ALLOCSET_SMALL_INITSIZE, ALLOCSET_SMALL_MAXSIZE);
		RelationInitLockInfo(&r);
		RelationOpenSmgr(&r);
		smgrcreate(r.storage, MAIN_FORKNUM, false);

		Buffer		meta = _bt_getbuf(&r, BTREE_NEW_PAGE, BTREE_WRITE);

		EXPECT_EQ(BufferGetBlockNumber(meta), BTREE_METAPAGE);
		_bt_initmetapage(BufferGetPage(meta), 0, 0);
		MarkBufferDirty(meta);
		_bt_relbuf(&r, meta);
		return &r;
	}

	/* A new page with the given special space, returned write-locked. */
	static Buffer new_page(Relation rel, uint16 flags, uint32 level, BlockNumber prev = 0, BlockNumber next = 0)
	{
		Buffer		buf = _bt_getbuf(rel, BTREE_NEW_PAGE, BTREE_WRITE);
		BTreePageSpecial *s = vq_bt_special(BufferGetPage(buf));

		s->prevBlock = prev;
		s->nextBlock = next;
		s->level = level;
		s->flags = flags;
		s->cycleId = 0;
		MarkBufferDirty(buf);
		return buf;
	}

	/* Appends an entry of the given size (a multiple of 8, at least 8) whose item pointer is (block, off). */
	static void add_item(Buffer buf, BlockNumber block, OffsetNumber off, Size size = 16)
	{
		alignas(8) char bytes[64] = {};
		IndexTupleData *t = reinterpret_cast<IndexTupleData *>(bytes);

		ItemPointerSet(&t->t_tid, block, off);
		t->t_info = static_cast<uint16>(size);
		ASSERT_NE(PageAddItem(BufferGetPage(buf), bytes, size, InvalidOffsetNumber, false, false),
				  InvalidOffsetNumber);
	}

	static void set_meta(Relation rel, BlockNumber root, uint32 level, BlockNumber fast, uint32 fastLevel)
	{
		Buffer		buf = _bt_getbuf(rel, BTREE_METAPAGE, BTREE_WRITE);
		BTreeMetaPage *m = vq_bt_meta(BufferGetPage(buf));

		m->root = root;
		m->level = level;
		m->fastRoot = fast;
		m->fastLevel = fastLevel;
		MarkBufferDirty(buf);
		_bt_relbuf(rel, buf);
	}

	/* Releases the content locks an error left behind. */
	static void after_error()
	{
		UnlockBuffers();
		LWLockReleaseAll();
	}

	/* The record that starts at start, flushed and checked. */
	static StoredRecord record_from(WalPosition start)
	{
		XLogFlush(GetXLogInsertRecPtr());
		StoredRecord rec = wal_record_at(start);

		EXPECT_TRUE(rec.crc_ok);
		EXPECT_EQ(rec.header.xl_rmid, RM_BTREE_ID);
		return rec;
	}

	static WalPosition next_record_start() { return wal_skip_page_header(GetXLogInsertRecPtr()); }

	std::deque<RelationData> rels_;	/* stable addresses */
	int			saved_wal_level_ = 0;
	TransactionId saved_global_xmin_ = 0;
};

/*
 * A tree built by hand, levels from the top: each page is given by its
 * number of children (leaves: of data items).  Pages are allocated level
 * by level, left to right; every page but the rightmost of its level gets
 * a high key, an inner page's first downlink is a bare header.
 */
using TreeShape = std::vector<std::vector<int>>;

inline std::vector<std::vector<BlockNumber>>
build_tree(Relation rel, const TreeShape &shape)
{
	std::vector<std::vector<BlockNumber>> blocks;

	for (const std::vector<int> &level : shape)
	{
		std::vector<BlockNumber> &row = blocks.emplace_back();

		for (size_t i = 0; i < level.size(); i++)
		{
			Buffer		buf = _bt_getbuf(rel, BTREE_NEW_PAGE, BTREE_WRITE);

			row.push_back(BufferGetBlockNumber(buf));
			MarkBufferDirty(buf);
			_bt_relbuf(rel, buf);
		}
	}
	const uint32 height = static_cast<uint32>(shape.size());

	for (uint32 depth = 0; depth < height; depth++)
	{
		const std::vector<BlockNumber> &row = blocks[depth];
		const uint32 level = height - 1 - depth;
		size_t		child = 0;

		for (size_t i = 0; i < row.size(); i++)
		{
			Buffer		buf = _bt_getbuf(rel, row[i], BTREE_WRITE);
			BTreePageSpecial *s = vq_bt_special(BufferGetPage(buf));

			s->prevBlock = i > 0 ? row[i - 1] : 0;
			s->nextBlock = i + 1 < row.size() ? row[i + 1] : 0;
			s->level = level;
			s->flags = static_cast<uint16>((level == 0 ? BTREE_PAGE_LEAF : 0) | (depth == 0 ? BTREE_PAGE_ROOT : 0));
			s->cycleId = 0;
			if (s->nextBlock != 0)
				BTreeTestBase::add_item(buf, 4242, 1);
			for (int j = 0; j < shape[depth][i]; j++)
			{
				if (level == 0)
					BTreeTestBase::add_item(buf, static_cast<BlockNumber>(1000 + 100 * i + j), 1);
				else
					BTreeTestBase::add_item(buf, blocks[depth + 1].at(child++), 1, j == 0 ? 8 : 16);
			}
			MarkBufferDirty(buf);
			_bt_relbuf(rel, buf);
		}
		EXPECT_EQ(depth + 1 < height ? blocks[depth + 1].size() : child, child) << "shape of level " << level;
	}
	Buffer		meta = _bt_getbuf(rel, BTREE_METAPAGE, BTREE_WRITE);
	BTreeMetaPage *m = vq_bt_meta(BufferGetPage(meta));

	m->root = m->fastRoot = blocks[0][0];
	m->level = m->fastLevel = height - 1;
	MarkBufferDirty(meta);
	_bt_relbuf(rel, meta);
	return blocks;
}

/*
 * Takes back the parent step of a split, as a failed or cut-off one leaves
 * it: the page right of left (a child of parent too) loses its downlink
 * and left gets the incomplete-split mark.
 */
inline void
unfinish_split(Relation rel, BlockNumber parent, BlockNumber left)
{
	Buffer		lb = _bt_getbuf(rel, left, BTREE_WRITE);
	BTreePageSpecial *ls = vq_bt_special(BufferGetPage(lb));
	const BlockNumber right = ls->nextBlock;

	ls->flags |= BTREE_PAGE_INCOMPLETE_SPLIT;
	MarkBufferDirty(lb);
	_bt_relbuf(rel, lb);

	Buffer		pb = _bt_getbuf(rel, parent, BTREE_WRITE);
	Page		pp = BufferGetPage(pb);
	OffsetNumber gone = InvalidOffsetNumber;

	for (OffsetNumber off = vq_bt_first_data_offset(vq_bt_special(pp)); off <= PageGetMaxOffsetNumber(pp); off++)
		if (ItemPointerGetBlockNumber(&reinterpret_cast<IndexTuple>(PageGetItem(pp, PageGetItemId(pp, off)))->t_tid) ==
			right)
			gone = off;
	EXPECT_NE(gone, InvalidOffsetNumber) << "block " << parent << " has no downlink to " << right;
	if (gone != InvalidOffsetNumber)
		PageIndexTupleDelete(pp, gone);
	MarkBufferDirty(pb);
	_bt_relbuf(rel, pb);
}

/*
 * The live tree as text: "fast <block>@<level>;" then each level from the
 * root as " |" and its pages left to right, an inner page as
 * "<block>[<children>]", a leaf as "<block>:<data items>"; "h" marks a
 * half-dead page, "*" the left half of an unfinished split, "!<block>" a
 * left link that does not name the page before it.
 */
inline std::string
render_tree(Relation rel)
{
	Buffer		mb = _bt_getbuf(rel, BTREE_METAPAGE, BTREE_READ);
	const BTreeMetaPage meta = *vq_bt_meta(BufferGetPage(mb));

	_bt_relbuf(rel, mb);
	std::string out = "fast " + std::to_string(meta.fastRoot) + "@" + std::to_string(meta.fastLevel) + ";";
	BlockNumber leftmost = meta.root;
	bool		leaf = false;

	while (leftmost != 0 && !leaf)
	{
		BlockNumber blk = leftmost;
		BlockNumber prev = 0;

		leftmost = 0;
		out += " |";
		while (blk != 0)
		{
			Buffer		b = _bt_getbuf(rel, blk, BTREE_READ);
			Page		page = BufferGetPage(b);
			const BTreePageSpecial *s = vq_bt_special(page);
			const OffsetNumber first = vq_bt_first_data_offset(s);
			const OffsetNumber last = PageGetMaxOffsetNumber(page);

			out += " " + std::to_string(blk);
			if (s->prevBlock != prev)
				out += "!" + std::to_string(s->prevBlock);
			if (vq_bt_is_half_dead(s))
				out += "h";
			if (vq_bt_is_incomplete_split(s))
				out += "*";
			leaf = vq_bt_is_leaf(s);
			if (leaf)
				out += ":" + std::to_string(last + 1 - first);
			else
			{
				out += "[";
				for (OffsetNumber off = first; off <= last; off++)
				{
					BlockNumber child = ItemPointerGetBlockNumber(
						&reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)))->t_tid);

					out += (off > first ? "," : "") + std::to_string(child);
					if (leftmost == 0)
						leftmost = child;
				}
				out += "]";
			}
			prev = blk;
			blk = s->nextBlock;
			_bt_relbuf(rel, b);
		}
	}
	return out;
}

/* The pages of blocks 0 .. count-1 as the buffers hold them. */
inline std::vector<std::string>
snapshot_pages(Relation rel, BlockNumber count)
{
	std::vector<std::string> pages;

	for (BlockNumber blk = 0; blk < count; blk++)
	{
		Buffer		b = ReadBuffer(rel, blk);

		LockBuffer(b, BUFFER_LOCK_SHARE);
		pages.emplace_back(BufferGetPage(b), BLCKSZ);
		UnlockReleaseBuffer(b);
	}
	return pages;
}

inline void
restore_pages(Relation rel, const std::vector<std::string> &pages)
{
	for (BlockNumber blk = 0; blk < pages.size(); blk++)
	{
		Buffer		b = ReadBuffer(rel, blk);

		LockBuffer(b, BUFFER_LOCK_EXCLUSIVE);
		memcpy(BufferGetPage(b), pages[blk].data(), BLCKSZ);
		MarkBufferDirty(b);
		UnlockReleaseBuffer(b);
	}
}

/* The page with its free space (what a page image leaves out) zeroed. */
inline std::string
without_free_space(std::string page)
{
	const PageHeaderData *ph = reinterpret_cast<const PageHeaderData *>(page.data());

	if (ph->pd_upper > ph->pd_lower)
		memset(page.data() + ph->pd_lower, 0, ph->pd_upper - ph->pd_lower);
	return page;
}

/*
 * What a page holds, wherever on it the items lie: its LSN, item count,
 * each item's line pointer state and bytes, and its special space, as
 * text.
 */
inline std::string
page_content(std::string page)
{
	Page		p = page.data();
	std::string out = "lsn " + std::to_string(PageGetLSN(p)) + " items";

	for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(p); off++)
	{
		ItemId		id = PageGetItemId(p, off);

		out += " " + std::to_string(ItemIdGetFlags(id)) + ":";
		for (size_t i = 0; i < ItemIdGetLength(id); i++)
		{
			static const char hex[] = "0123456789abcdef";
			const unsigned char c = static_cast<unsigned char>(p[ItemIdGetOffset(id) + i]);

			out += hex[c >> 4];
			out += hex[c & 15];
		}
	}
	const BTreePageSpecial *s = vq_bt_special(p);

	out += " special " + std::to_string(s->prevBlock) + "," + std::to_string(s->nextBlock) + "," +
		std::to_string(s->level) + "," + std::to_string(s->flags) + "," + std::to_string(s->cycleId);
	return out;
}

/* The records from start to the end of the log, flushed. */
inline std::vector<StoredRecord>
records_since(WalPosition start)
{
	std::vector<StoredRecord> out;
	const WalPosition end = GetXLogInsertRecPtr();

	XLogFlush(end);
	for (WalPosition pos = start; pos < end;)
	{
		StoredRecord rec = wal_record_at(pos);

		EXPECT_TRUE(rec.crc_ok);
		out.push_back(rec);
		pos = wal_skip_page_header(MAXALIGN(rec.end));
	}
	return out;
}

/* A record as the reader hands it to redo: header, main data, backup blocks, in aligned memory. */
struct RedoRecord
{
	std::vector<uint64> words;

	WalRecordHeader *header() { return reinterpret_cast<WalRecordHeader *>(words.data()); }
};

inline RedoRecord
redo_record(const WalRecordHeader &header, const std::string &body)
{
	RedoRecord	r;

	r.words.assign((sizeof header + body.size()) / 8 + 1, 0);
	memcpy(r.words.data(), &header, sizeof header);
	memcpy(reinterpret_cast<char *>(r.words.data()) + sizeof header, body.data(), body.size());
	return r;
}

/* Replays stored records through btree_redo, each at its end position, in recovery. */
inline void
replay_records(const std::vector<StoredRecord> &records)
{
	InRecovery = true;
	for (const StoredRecord &rec : records)
	{
		RedoRecord	r = redo_record(rec.header, rec.body);

		btree_redo(MAXALIGN(rec.end), r.header());
	}
	InRecovery = false;
}

}								/* namespace btree_test */

#endif							/* VQ_TEST_NBTREE_SUPPORT_H */
