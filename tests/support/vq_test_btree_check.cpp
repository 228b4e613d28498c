/*
 * vq_test_btree_check.cpp
 *	  The structural check of a B-tree index (see the header for its rules).
 *	  Pages are copied out under a share lock one at a time and checked on
 *	  the copies.
 */
#include "vortaq.h"

#include "vq_test_btree_check.h"

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

#include "access/genam.h"
#include "access/nbtree.h"
#include "fmgr.h"
#include "storage/bufmgr.h"

namespace
{

// The alignment lets the page header, special space and tuples be read in place through casts,
// which a bare char array would not guarantee.
struct alignas(8) PageCopy
{
	char		data[BLCKSZ];
};

// State of one check. run() validates the metapage, check_tree() walks the levels from the root
// down, and each level's downlinks are held against the live pages found below. Tuple pointers are
// kept across pages and levels, so the copies must last as long as the checker.
struct Checker
{
	Relation	rel;
	VqBtreeCheck &out;
	std::map<BlockNumber, std::unique_ptr<PageCopy>> pages;
	// Set by run() before the first page() call. It also bounds the walks along right links, so a
	// cycle cannot hang the check.
	BlockNumber nblocks = 0;

	void problem(const std::string &text) { out.problems.push_back(text); }

	/* The page copied under a share lock, or null for a block past the end. */
	Page page(BlockNumber block)
	{
		auto		it = pages.find(block);

		if (it != pages.end())
			return it->second->data;
		// Block numbers come from links in the index itself, so one past the end is a finding for
		// the caller to report, not a read to attempt.
		if (block >= nblocks)
			return nullptr;

		Buffer		buf = ReadBuffer(rel, block);

		LockBuffer(buf, BUFFER_LOCK_SHARE);

		auto		copy = std::make_unique<PageCopy>();

		memcpy(copy->data, BufferGetPage(buf), BLCKSZ);
		UnlockReleaseBuffer(buf);

		// Taken before the move empties the local pointer; the heap copy itself keeps its address
		// inside the map.
		Page		p = copy->data;

		pages.emplace(block, std::move(copy));
		return p;
	}

	static IndexTuple item(Page p, OffsetNumber off)
	{
		return reinterpret_cast<IndexTuple>(PageGetItem(p, PageGetItemId(p, off)));
	}

	/* Key order of two entries over every key column: below 0 when a sorts first. */
	int			compare(IndexTuple a, IndexTuple b)
	{
		TupleDesc	desc = RelationGetDescr(rel);

		// The first column that differs decides: (1, 5) against (1, 3) ties on column 1 and is
		// positive on column 2.
		for (int col = 1; col <= desc->natts; col++)
		{
			int16		option = rel->indexOptions != nullptr ? rel->indexOptions[col - 1] : 0;
			bool		anull;
			bool		bnull;
			Datum		av = index_getattr(a, col, desc, &anull);
			Datum		bv = index_getattr(b, col, desc, &bnull);
			int			r;

			if (anull || bnull)
			{
				// A null sorts after every value unless the column is NULLS FIRST, and two nulls
				// tie. The DESC bit is not consulted here, as it turns only the order of non-null
				// values.
				r = anull == bnull ? 0 : (anull ? 1 : -1);
				if (option & VQ_INDOPTION_NULLS_FIRST)
					r = -r;
			}
			else
			{
				Oid			collation = rel->indexCollations != nullptr ? rel->indexCollations[col - 1] : InvalidOid;

				r = DatumGetInt32(FunctionCall2Coll(index_getprocinfo(rel, static_cast<AttrNumber>(col),
																	  BTREE_COMPARE_PROC),
													collation, av, bv));
				if (option & VQ_INDOPTION_DESC)
					r = -r;
			}
			if (r != 0)
				return r;
		}
		return 0;
	}

	static std::string where(BlockNumber block, OffsetNumber off = 0)
	{
		std::ostringstream s;

		s << "block " << block;
		if (off != 0)
			s << " item " << off;
		return s.str();
	}

	struct Downlink
	{
		BlockNumber child;
		IndexTuple	lower;			/* null: minus infinity */
		IndexTuple	upper;			/* null: plus infinity */
		BlockNumber parent;
	};

	/*
	 * Whether block is leftmost and starts a run of splits without downlinks
	 * that ends at the right end of its level: every page but the last
	 * carries the incomplete-split mark.  A page alone on its level is such
	 * a run of one.
	 */
	bool		alone_but_for_unfinished_splits(BlockNumber block)
	{
		Page		p = page(block);

		if (p == nullptr || !vq_bt_is_leftmost(vq_bt_special(p)))
			return false;
		for (BlockNumber steps = 0; steps <= nblocks; steps++)
		{
			const BTreePageSpecial *s = vq_bt_special(p);

			// Tested before the split mark, so a page alone on its level succeeds on the first
			// pass and the last page of a run needs no mark.
			if (vq_bt_is_rightmost(s))
				return true;
			if (!vq_bt_is_incomplete_split(s) || (p = page(s->nextBlock)) == nullptr)
				return false;
		}
		return false;
	}

	/* Walks one level from its leftmost page; returns its live pages in order. */
	std::vector<BlockNumber> walk_level(BlockNumber leftmost, uint32 level, std::vector<Downlink> *downlinks)
	{
		std::vector<BlockNumber> live;
		BlockNumber prev = 0;
		BlockNumber block = leftmost;
		IndexTuple	leftHighKey = nullptr;
		BlockNumber leftHighKeyBlock = 0;

		// Block 0 is the metapage, so 0 in a sibling link can stand for "no sibling" and ends the
		// walk.
		for (BlockNumber steps = 0; block != 0; steps++)
		{
			if (steps > nblocks)
			{
				problem("level " + std::to_string(level) + ": the right links loop");
				break;
			}
			Page		p = page(block);

			if (p == nullptr)
			{
				problem(where(prev) + " links right to " + std::to_string(block) + " past the end of the index");
				break;
			}
			const BTreePageSpecial *s = vq_bt_special(p);

			// prev is still 0 at the first page, so this also requires the leftmost page to have
			// no left link.
			if (s->prevBlock != prev)
				problem(where(block) + " links left to " + std::to_string(s->prevBlock) + ", its left sibling is " +
						std::to_string(prev));
			if (s->flags & BTREE_PAGE_META)
				problem(where(block) + " is in a level's chain but carries the metapage flag");
			// The walk goes on through a deleted page to reach the rest of the level, but its
			// items are not read, and the high key of the page before it stays the lower bound for
			// the next one.
			if (vq_bt_is_deleted(s))
			{
				problem(where(block) + " is deleted but still linked");
				prev = block;
				block = s->nextBlock;
				continue;
			}
			if (s->level != level)
				problem(where(block) + " has level " + std::to_string(s->level) + " on level " +
						std::to_string(level));
			if (vq_bt_is_leaf(s) != (level == 0))
				problem(where(block) + (level == 0 ? " on level 0 lacks the leaf flag" : " is a leaf above level 0"));
			// A half-dead page is still linked, so the link and level checks above apply to it,
			// but it is not live: its items are skipped and no downlink is expected for it.
			if (!vq_bt_is_half_dead(s))
			{
				live.push_back(block);
				check_items(block, p, leftHighKey, leftHighKeyBlock, downlinks);
				if (vq_bt_is_incomplete_split(s))
				{
					out.incompleteSplits.push_back(block);
					if (vq_bt_is_rightmost(s))
						problem(where(block) + " is marked as an unfinished split but has no right sibling");
				}
			}
			// Tuples on the next page are compared with this key; the pointer stays valid because
			// the page copy is kept.
			if (!vq_bt_is_rightmost(s))
			{
				leftHighKey = item(p, BTREE_HIGH_KEY);
				leftHighKeyBlock = block;
			}
			prev = block;
			block = s->nextBlock;
		}
		return live;
	}

	void check_items(BlockNumber block, Page p, IndexTuple leftHighKey, BlockNumber leftHighKeyBlock,
					 std::vector<Downlink> *downlinks)
	{
		const BTreePageSpecial *s = vq_bt_special(p);
		bool		leaf = vq_bt_is_leaf(s);
		OffsetNumber first = vq_bt_first_data_offset(s);
		OffsetNumber maxoff = PageGetMaxOffsetNumber(p);
		IndexTuple	highKey = vq_bt_is_rightmost(s) ? nullptr : item(p, BTREE_HIGH_KEY);
		IndexTuple	previous = nullptr;

		if (!vq_bt_is_rightmost(s) && maxoff < BTREE_HIGH_KEY)
		{
			problem(where(block) + " has a right sibling but no high key");
			return;
		}
		for (OffsetNumber off = first; off <= maxoff; off++)
		{
			IndexTuple	itup = item(p, off);
			// This item has no key to compare. It is not remembered as previous either, so the
			// second item is the first to be checked for order.
			bool		minusInfinity = !leaf && off == first;

			if (minusInfinity)
			{
				if (IndexTupleSize(itup) != sizeof(IndexTupleData))
					problem(where(block, off) + ": the first item of an inner page has " +
							std::to_string(IndexTupleSize(itup)) + " bytes, not a bare header");
			}
			else
			{
				// Only a strictly greater left neighbour is a fault, since equal keys may stand
				// side by side. The two bounds below accept equality as well.
				if (previous != nullptr && compare(previous, itup) > 0)
					problem(where(block, off) + " sorts before the item to its left");
				if (highKey != nullptr && compare(itup, highKey) > 0)
					problem(where(block, off) + " is above the page's high key");
				if (leftHighKey != nullptr && compare(leftHighKey, itup) > 0)
					problem(where(block, off) + " is below the high key of its left sibling " +
							std::to_string(leftHighKeyBlock));
				previous = itup;
			}
			if (leaf)
			{
				out.leafTids.push_back(itup->t_tid);
				out.leafEntries++;
			}
			else if (downlinks != nullptr)
			{
				// Each downlink's range ends where the next begins, the last at the high key.
				// Items (minus infinity to 4), (10 to 5), (20 to 6) under high key 30 give child 4
				// the range up to 10, child 5 from 10 to 20 and child 6 from 20 to 30. On a
				// rightmost page the last upper bound is null.
				IndexTuple	upper = off < maxoff ? item(p, static_cast<OffsetNumber>(off + 1)) : highKey;

				downlinks->push_back({ItemPointerGetBlockNumber(&itup->t_tid), minusInfinity ? nullptr : itup, upper,
									  block});
			}
		}
	}

	/*
	 * Every live child has a downlink, in order, except the right half of a
	 * split left unfinished (right of a marked page): its keys are still
	 * covered by the downlink of the run's first page, so the bound after
	 * that downlink applies to the run's last page.
	 */
	void check_children(const std::vector<Downlink> &downlinks, const std::vector<BlockNumber> &children,
						uint32 childLevel)
	{
		std::vector<BlockNumber> named;
		std::vector<BlockNumber> heads;
		std::map<BlockNumber, BlockNumber> runEnd;

		for (const Downlink &d : downlinks)
			named.push_back(d.child);
		// Groups the children into runs, each headed by the page that needs a downlink. With
		// children 4, 5, 6, 7 and only 5 marked as incompletely split, the heads are 4, 5, 7 and
		// the run of 5 ends at 6. The first child always starts a run, so heads is never empty
		// when back() is called.
		for (size_t i = 0; i < children.size(); i++)
		{
			if (i == 0 || !vq_bt_is_incomplete_split(vq_bt_special(page(children[i - 1]))))
				heads.push_back(children[i]);
			runEnd[heads.back()] = children[i];
		}
		// Order and number must match too. The loop below relies on the match: it looks up each
		// named child's page and run end without testing for their absence.
		if (named != heads)
		{
			std::ostringstream s;

			s << "the downlinks of level " << childLevel + 1 << " name";
			for (BlockNumber b : named)
				s << ' ' << b;
			s << " but the pages of level " << childLevel << " that need one are";
			for (BlockNumber b : heads)
				s << ' ' << b;
			problem(s.str());
			return;
		}
		for (const Downlink &d : downlinks)
		{
			Page		p = page(d.child);
			const BTreePageSpecial *s = vq_bt_special(p);
			OffsetNumber first = vq_bt_first_data_offset(s);
			// On an inner child the first item has no key, so the lowest real key is one further.
			// Testing that one is enough, as check_items() compares the rest of the page in order.
			OffsetNumber firstKey = vq_bt_is_leaf(s) ? first : static_cast<OffsetNumber>(first + 1);
			BlockNumber last = runEnd[d.child];
			Page		lp = page(last);
			const BTreePageSpecial *ls = vq_bt_special(lp);

			if (d.lower != nullptr && firstKey <= PageGetMaxOffsetNumber(p) && compare(d.lower, item(p, firstKey)) > 0)
				problem(where(d.child) + " holds keys below its downlink's key in " + where(d.parent));
			// A missing upper bound and a run reaching the right end of the level must occur
			// together; otherwise the run's last high key has to equal the upper bound exactly.
			if (vq_bt_is_rightmost(ls) != (d.upper == nullptr))
				problem(where(last) + (d.upper == nullptr ? " is not rightmost but its downlink is the last"
										 : " is rightmost but its downlink is not the last"));
			else if (d.upper != nullptr && compare(item(lp, BTREE_HIGH_KEY), d.upper) != 0)
				problem(where(last) + "'s high key is not the key after its downlink in " + where(d.parent));
		}
	}

	void run(const std::vector<ItemPointerData> *expected)
	{
		nblocks = RelationGetNumberOfBlocks(rel);

		Page		metapage = page(BTREE_METAPAGE);

		if (metapage == nullptr)
		{
			problem("the index has no metapage");
			return;
		}
		const BTreeMetaPage *meta = vq_bt_meta(metapage);

		if (meta->magic != BTREE_MAGIC || meta->version != BTREE_VERSION ||
			!(vq_bt_special(metapage)->flags & BTREE_PAGE_META))
		{
			problem("block 0 is not a B-tree metapage");
			return;
		}
		// Without a root the height stays 0 and no leaf locators are gathered, so any expected
		// locator is then counted as found 0 times.
		if (meta->root != 0)
			check_tree(meta);
		if (expected != nullptr)
			check_tids(*expected);
	}

	void check_tree(const BTreeMetaPage *meta)
	{
		Page		root = page(meta->root);

		if (root == nullptr)
		{
			problem("the root " + std::to_string(meta->root) + " is past the end of the index");
			return;
		}
		const BTreePageSpecial *rs = vq_bt_special(root);

		/* A root split whose new root was never made: the old root, no longer flagged root, leads its level. */
		if (!vq_bt_is_root(rs) && !vq_bt_is_incomplete_split(rs))
			problem(where(meta->root) + ", the metapage's root, lacks the root flag");
		if (rs->level != meta->level)
			problem("the root has level " + std::to_string(rs->level) + ", the metapage says " +
					std::to_string(meta->level));
		if (!alone_but_for_unfinished_splits(meta->root))
			problem("the root has siblings");

		Page		fast = page(meta->fastRoot);

		if (fast == nullptr)
			problem("the fast root is past the end of the index");
		else
		{
			const BTreePageSpecial *fs = vq_bt_special(fast);

			if (vq_bt_is_ignorable(fs) || fs->level != meta->fastLevel ||
				!alone_but_for_unfinished_splits(meta->fastRoot))
				problem("the fast root " + std::to_string(meta->fastRoot) + " is not a live page alone on level " +
						std::to_string(meta->fastLevel));
		}

		// Levels count from 0 at the leaves: a root on level 2 gives height 3 and slots 0 to 2,
		// which must exist before the loop stores into them.
		out.height = static_cast<int>(meta->level) + 1;
		out.pagesPerLevel.assign(out.height, 0);

		BlockNumber leftmost = meta->root;
		std::vector<Downlink> downlinks;
		bool		haveDownlinks = false;

		for (int level = static_cast<int>(meta->level); level >= 0; level--)
		{
			std::vector<Downlink> below;
			std::vector<BlockNumber> live = walk_level(leftmost, static_cast<uint32>(level), level > 0 ? &below : nullptr);

			out.pagesPerLevel[level] = static_cast<int>(live.size());
			// A broken run makes top_level_pages() return 0, which never equals the size of a
			// non-empty level, so it is reported here as well.
			if (level == static_cast<int>(meta->level) &&
				(live.empty() || live[0] != meta->root || live.size() != top_level_pages(meta->root)))
				problem("the top level is not the root alone");
			if (haveDownlinks)
				check_children(downlinks, live, static_cast<uint32>(level));
			if (level == 0)
				break;
			if (below.empty())
			{
				problem("level " + std::to_string(level) + " has no downlinks");
				break;
			}
			// The first downlink leads to the level's leftmost page; walk_level() confirms that by
			// its left link.
			leftmost = below.front().child;
			downlinks = std::move(below);
			haveDownlinks = true;
		}
	}

	/* Pages of the root's run (1 unless its split is unfinished); 0 when the run is broken. */
	size_t		top_level_pages(BlockNumber root)
	{
		if (!alone_but_for_unfinished_splits(root))
			return 0;
		size_t		n = 1;

		// Needs no null test or step limit, because the call above has already followed this same
		// chain to its rightmost page.
		for (Page p = page(root); !vq_bt_is_rightmost(vq_bt_special(p)); p = page(vq_bt_special(p)->nextBlock))
			n++;
		return n;
	}

	void check_tids(const std::vector<ItemPointerData> &expected)
	{
		auto		key = [](const ItemPointerData &t) {
			// Packs block and offset into one number that sorts by block first: (3,7) becomes 3 *
			// 65536 + 7 = 196615. The last loop unpacks it with the same shift and mask.
			return (static_cast<uint64>(ItemPointerGetBlockNumber(&t)) << 16) | t.ip_posid;
		};
		std::map<uint64, int> counts;

		for (const ItemPointerData &t : out.leafTids)
			counts[key(t)]++;
		int			reported = 0;

		for (const ItemPointerData &t : expected)
		{
			auto		it = counts.find(key(t));
			int			n = it == counts.end() ? 0 : it->second;

			// The counter moves only for a mismatch and is shared with the loop below, so both
			// together report at most ten locators.
			if (n != 1 && reported++ < 10)
				problem("heap locator (" + std::to_string(ItemPointerGetBlockNumber(&t)) + "," +
						std::to_string(t.ip_posid) + ") is on the leaves " + std::to_string(n) + " times");
			// Whatever is left after this loop was not expected. A locator listed twice in
			// expected is found 0 times on its second turn.
			if (it != counts.end())
				counts.erase(it);
		}
		for (const auto &[k, n] : counts)
			if (reported++ < 10)
				problem("heap locator (" + std::to_string(k >> 16) + "," + std::to_string(k & 0xFFFF) +
						") is on the leaves " + std::to_string(n) + " times but was not expected");
	}
};

}								/* namespace */

VqBtreeCheck
vq_test_btree_check(Relation index, const std::vector<ItemPointerData> *expected)
{
	VqBtreeCheck result;
	// The checker fills result through a reference. Its page copies go away on return, but result
	// holds only values and no pointers into them.
	Checker		checker{index, result, {}, 0};

	checker.run(expected);
	return result;
}
