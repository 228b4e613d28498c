/*
 * tidbitmap_test.cpp
 *	  TID bitmaps checked against a model made of std::map and std::set.
 *
 * The model never goes lossy on its own: it holds exact pages (line numbers
 * and a recheck flag) and the pages that were added as lossy, following the
 * same union and intersection rules as the bitmap.  With a large budget the
 * bitmap must match the model exactly.  Under tiny budgets, where pages turn
 * lossy in an order that depends on the page table, the bitmap may only
 * lose precision in the documented ways: every row of the model is still
 * covered, a page the model holds lossy stays lossy, and every page that
 * differs from the model (or that the model lacks) asks for a recheck.
 */
#include "vq_test.h"

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "nodes/nodetags.h"
#include "nodes/tidbitmap.h"

namespace
{

using Offsets = std::set<int>;

struct ModelPage
{
	Offsets		offsets;
	bool		recheck = false;
};

/* What a bitmap should hold if it never had to save memory. */
struct Model
{
	std::map<BlockNumber, ModelPage> exact;
	std::set<BlockNumber> lossy;

	static BlockNumber chunk_of(BlockNumber b) { return b - b % PAGES_PER_CHUNK; }

	/* The bitmap keeps a chunk entry for a range exactly while one of its pages is lossy. */
	bool range_has_lossy(BlockNumber first) const
	{
		auto		it = lossy.lower_bound(first);

		return it != lossy.end() && *it - first < PAGES_PER_CHUNK;
	}

	/*
	 * Rows on the first block of a range that has a chunk land on the chunk
	 * header, which makes that whole block lossy.
	 */
	bool lands_on_chunk_header(BlockNumber b) const
	{
		return b % PAGES_PER_CHUNK == 0 && range_has_lossy(b);
	}

	void add_tuple(BlockNumber b, int off, bool recheck)
	{
		if (lossy.count(b))
			return;
		if (lands_on_chunk_header(b))
		{
			lossy.insert(b);
			return;
		}
		exact[b].offsets.insert(off);
		exact[b].recheck |= recheck;
	}

	void add_page(BlockNumber b)
	{
		BlockNumber first = chunk_of(b);

		exact.erase(b);
		lossy.insert(b);
		/* An exact first block becomes the chunk header: lossy as well. */
		if (exact.erase(first))
			lossy.insert(first);
	}

	void union_with(const Model &b)
	{
		for (BlockNumber p : b.lossy)
			add_page(p);
		for (const auto &[blk, page] : b.exact)
		{
			if (lossy.count(blk))
				continue;
			if (lands_on_chunk_header(blk))
			{
				lossy.insert(blk);
				continue;
			}
			exact[blk].offsets.insert(page.offsets.begin(), page.offsets.end());
			exact[blk].recheck |= page.recheck;
		}
	}

	void intersect_with(const Model &b)
	{
		std::set<BlockNumber> kept;

		for (BlockNumber p : lossy)
			if (b.lossy.count(p) || b.exact.count(p))
				kept.insert(p);
		lossy = kept;
		for (auto it = exact.begin(); it != exact.end();)
		{
			auto		bp = b.exact.find(it->first);

			if (b.lossy.count(it->first))
			{
				it->second.recheck = true;
				++it;
				continue;
			}
			if (bp != b.exact.end())
			{
				Offsets		both;

				for (int o : it->second.offsets)
					if (bp->second.offsets.count(o))
						both.insert(o);
				it->second.offsets = both;
				it->second.recheck |= bp->second.recheck;
				if (!both.empty())
				{
					++it;
					continue;
				}
			}
			it = exact.erase(it);
		}
	}

	bool empty() const { return exact.empty() && lossy.empty(); }
};

/* One page as iteration returned it. */
struct Got
{
	bool		lossy;
	Offsets		offsets;
	bool		recheck;
};

using GotPages = std::map<BlockNumber, Got>;

/*
 * Iterate with two cursors in lock step (they must agree), and a reader of
 * blocks ahead (tbm_next_block from a copy of the first cursor's position)
 * that must name the same block and first line each step and end with
 * them, checking block order and the shape of each result, and check the
 * bitmap's counters.
 */
::testing::AssertionResult
Iterate(TIDBitmap *tbm, GotPages &pages)
{
	TIDBitmapCursor *c1 = tbm_begin_iterate(tbm);
	TIDBitmapCursor *c2 = tbm_begin_iterate(tbm);
	TIDBitmapPosition ahead = c1->at;
	bool		have_last = false;
	BlockNumber last = 0;
	int			exact_count = 0;
	std::set<BlockNumber> chunks;

	pages.clear();
	for (;;)
	{
		TIDBitmapResult *r1 = tbm_iterate(c1);
		TIDBitmapResult *r2 = tbm_iterate(c2);
		OffsetNumber first_line = 99;
		const BlockNumber ahead_block = tbm_next_block(tbm, &ahead, &first_line);

		if ((r1 == nullptr) != (r2 == nullptr))
			return ::testing::AssertionFailure() << "cursors disagree on the end";
		if ((r1 == nullptr) != (ahead_block == InvalidBlockNumber))
			return ::testing::AssertionFailure() << "the reader ahead disagrees on the end";
		if (r1 == nullptr)
			break;
		if (r1->block_number != r2->block_number || r1->tuple_count != r2->tuple_count)
			return ::testing::AssertionFailure() << "cursors disagree at " << r1->block_number;
		if (ahead_block != r1->block_number ||
			first_line != (r1->tuple_count > 0 ? r1->offsets[0] : 0))
			return ::testing::AssertionFailure() << "the reader ahead names block " << ahead_block << " line "
				<< first_line << " at " << r1->block_number;
		if (have_last && r1->block_number <= last)
			return ::testing::AssertionFailure() << "block " << r1->block_number << " after " << last;
		have_last = true;
		last = r1->block_number;

		Got			g{r1->tuple_count < 0, {}, r1->recheck};

		if (g.lossy)
		{
			if (r1->tuple_count != -1 || !r1->recheck)
				return ::testing::AssertionFailure() << "lossy page must be -1 with recheck";
			chunks.insert(Model::chunk_of(r1->block_number));
		}
		else
		{
			exact_count++;
			if (r1->tuple_count == 0)
				return ::testing::AssertionFailure() << "exact page without rows";
			for (int k = 0; k < r1->tuple_count; k++)
			{
				int			off = r1->offsets[k];

				if (off < 1 || off > MAX_TUPLES_PER_PAGE || (k > 0 && off <= r1->offsets[k - 1]))
					return ::testing::AssertionFailure() << "bad offsets on " << r1->block_number;
				g.offsets.insert(off);
			}
		}
		pages[r1->block_number] = g;
	}
	tbm_end_iterate(c1);
	tbm_end_iterate(c2);

	if (exact_count != tbm->exact_page_count)
		return ::testing::AssertionFailure() << "exact_page_count " << tbm->exact_page_count
			<< ", iterated " << exact_count;
	if ((int) chunks.size() != tbm->lossy_chunk_count)
		return ::testing::AssertionFailure() << "lossy_chunk_count " << tbm->lossy_chunk_count
			<< ", lossy ranges iterated " << chunks.size();
	if (tbm->entry_count != tbm->exact_page_count + tbm->lossy_chunk_count)
		return ::testing::AssertionFailure() << "entry_count is not the sum of its kinds";
	if (tbm->entry_count > tbm->max_entries)
		return ::testing::AssertionFailure() << "over budget: " << tbm->entry_count
			<< " > " << tbm->max_entries;
	if (tbm_is_empty(tbm) != pages.empty())
		return ::testing::AssertionFailure() << "tbm_is_empty disagrees with the iteration";
	return ::testing::AssertionSuccess();
}

::testing::AssertionResult
MatchesExactly(const GotPages &got, const Model &m)
{
	size_t		expected_size = m.exact.size() + m.lossy.size();

	if (got.size() != expected_size)
		return ::testing::AssertionFailure() << got.size() << " pages, model has " << expected_size;
	for (BlockNumber p : m.lossy)
	{
		auto		it = got.find(p);

		if (it == got.end() || !it->second.lossy)
			return ::testing::AssertionFailure() << "block " << p << " should be lossy";
	}
	for (const auto &[blk, page] : m.exact)
	{
		auto		it = got.find(blk);

		if (it == got.end() || it->second.lossy)
			return ::testing::AssertionFailure() << "block " << blk << " should be exact";
		if (it->second.offsets != page.offsets || it->second.recheck != page.recheck)
			return ::testing::AssertionFailure() << "block " << blk << " differs";
	}
	return ::testing::AssertionSuccess();
}

/* The only ways a bitmap may be less precise than its model. */
::testing::AssertionResult
CoversModel(const GotPages &got, const Model &m)
{
	for (BlockNumber p : m.lossy)
	{
		auto		it = got.find(p);

		if (it == got.end() || !it->second.lossy)
			return ::testing::AssertionFailure() << "lossy block " << p << " lost or made exact";
	}
	for (const auto &[blk, page] : m.exact)
	{
		auto		it = got.find(blk);

		if (it == got.end())
			return ::testing::AssertionFailure() << "block " << blk << " missing";
		const Got  &g = it->second;

		if (g.lossy)
			continue;
		for (int o : page.offsets)
			if (!g.offsets.count(o))
				return ::testing::AssertionFailure() << "row (" << blk << "," << o << ") missing";
		if (page.recheck && !g.recheck)
			return ::testing::AssertionFailure() << "block " << blk << " lost its recheck";
		if (g.offsets != page.offsets && !g.recheck)
			return ::testing::AssertionFailure() << "block " << blk << " has extra rows without recheck";
	}
	for (const auto &[blk, g] : got)
	{
		if (!m.exact.count(blk) && !m.lossy.count(blk) && !g.lossy && !g.recheck)
			return ::testing::AssertionFailure() << "extra block " << blk << " without recheck";
	}
	return ::testing::AssertionSuccess();
}

ItemPointerData
tid(BlockNumber block, OffsetNumber offset)
{
	ItemPointerData p;

	ItemPointerSet(&p, block, offset);
	return p;
}

class TidBitmapTest : public ContextTest
{
};

/* Blocks around chunk boundaries and the 16-bit halves, lines around word edges. */
BlockNumber
random_block(std::mt19937 &rng)
{
	static const BlockNumber special[] = {0, 1, 2, 255, 256, 257, 300, 511, 512, 513,
		65535, 65536, 65537, 0xFFFFFF00u, 0xFFFFFFFEu};

	switch (rng() % 4)
	{
		case 0:
			return special[rng() % lengthof(special)];
		case 1:
			return (BlockNumber) (rng() % 24);
		default:
			return (BlockNumber) (rng() % 1200);
	}
}

OffsetNumber
random_offset(std::mt19937 &rng)
{
	static const OffsetNumber special[] = {1, 2, 31, 32, 33, 64, 65, 290, 291};

	if (rng() % 3 == 0)
		return special[rng() % lengthof(special)];
	return (OffsetNumber) (rng() % MAX_TUPLES_PER_PAGE + 1);
}

void
random_fill(std::mt19937 &rng, TIDBitmap *tbm, Model &m, int steps)
{
	for (int s = 0; s < steps; s++)
	{
		if (rng() % 8 == 0)
		{
			BlockNumber b = random_block(rng);

			tbm_add_page(tbm, b);
			m.add_page(b);
			continue;
		}

		std::vector<ItemPointerData> tids(rng() % 6 + 1);
		bool		recheck = rng() % 5 == 0;
		BlockNumber b = random_block(rng);

		for (auto &t : tids)
		{
			if (rng() % 3 == 0)
				b = random_block(rng);
			t = tid(b, random_offset(rng));
			m.add_tuple(ItemPointerGetBlockNumber(&t), ItemPointerGetOffsetNumber(&t), recheck);
		}
		tbm_add_tuples(tbm, tids.data(), (int) tids.size(), recheck);
	}
}

/*
 * Rounds of: fill three bitmaps, combine them at random, then check each
 * one.  Budgets from large (never lossy) down to the minimum.
 */
TEST_F(TidBitmapTest, RandomOperationsAgainstModel)
{
	const int64 budgets[] = {int64{1} << 30, 0, 1600, 4000};

	for (int64 budget : budgets)
	{
		SCOPED_TRACE("budget " + std::to_string(budget));
		std::mt19937 rng(90125 + (uint32) budget);
		bool		never_lossy = budget >= (int64{1} << 30);
		int			lossified = 0;

		for (int round = 0; round < 150; round++)
		{
			SCOPED_TRACE("round " + std::to_string(round));
			TIDBitmap  *tbms[3];
			Model		models[3];

			for (int i = 0; i < 3; i++)
			{
				tbms[i] = tbm_create(budget);
				random_fill(rng, tbms[i], models[i], (int) (rng() % 40));
			}
			for (int k = (int) (rng() % 4); k > 0; k--)
			{
				int			i = (int) (rng() % 3);
				int			j = (i + 1 + (int) (rng() % 2)) % 3;

				if (rng() % 2)
				{
					tbm_union(tbms[i], tbms[j]);
					models[i].union_with(models[j]);
				}
				else
				{
					tbm_intersect(tbms[i], tbms[j]);
					models[i].intersect_with(models[j]);
				}
			}
			for (int i = 0; i < 3; i++)
			{
				GotPages	got;

				ASSERT_TRUE(Iterate(tbms[i], got)) << "bitmap " << i;
				if (never_lossy)
				{
					ASSERT_TRUE(MatchesExactly(got, models[i])) << "bitmap " << i;
				}
				else
				{
					ASSERT_TRUE(CoversModel(got, models[i])) << "bitmap " << i;
				}
				for (const auto &[blk, g] : got)
				{
					if (g.lossy && !models[i].lossy.count(blk))
						lossified++;
				}
				tbm_free(tbms[i]);
			}
		}
		if (!never_lossy)
		{
			EXPECT_GT(lossified, 0) << "the small budgets should have made pages lossy";
		}
	}
}

TEST_F(TidBitmapTest, BudgetInEntries)
{
	struct Case
	{
		int64		maxbytes;
		int32		max_entries;
	};
	const Case cases[] = {
		{0, 16}, {-80, 16}, {1359, 16}, {1360, 17}, {80000, 1000},
		{int64{80} * INT_MAX, INT_MAX - 1},
	};

	for (const Case &c : cases)
	{
		TIDBitmap  *tbm = tbm_create(c.maxbytes);

		EXPECT_EQ(nodeTag(tbm), T_TIDBitmap);
		EXPECT_EQ(tbm->max_entries, c.max_entries) << c.maxbytes;
		EXPECT_TRUE(tbm_is_empty(tbm));
		tbm_free(tbm);
	}
}

TEST_F(TidBitmapTest, OffsetOutOfRange)
{
	struct Case
	{
		OffsetNumber offset;
		const char *message;
	};
	const Case cases[] = {
		{0, "tuple offset out of range: 0"},
		{292, "tuple offset out of range: 292"},
		{65535, "tuple offset out of range: 65535"},
	};

	for (const Case &c : cases)
	{
		TIDBitmap  *tbm = tbm_create(0);
		ItemPointerData tids[] = {tid(3, 1), tid(7, c.offset), tid(9, 1)};
		auto		err = catch_error([&] { tbm_add_tuples(tbm, tids, 3, false); });

		ASSERT_TRUE(err.raised);
		EXPECT_EQ(err.message, c.message);
		EXPECT_EQ(err.sqlerrcode, ERRCODE_INTERNAL_ERROR);

		/* The locators before the bad one are in; the ones after are not. */
		GotPages	got;

		ASSERT_TRUE(Iterate(tbm, got));
		ASSERT_EQ(got.size(), 1u);
		EXPECT_EQ(got.begin()->first, 3u);
		tbm_free(tbm);
	}
}

TEST_F(TidBitmapTest, SinglePageStaysInline)
{
	TIDBitmap  *tbm = tbm_create(0);
	ItemPointerData tids[] = {tid(7, 1), tid(7, 1)};

	tbm_add_tuples(tbm, tids, 2, false);
	EXPECT_EQ(tbm->status, TBM_ONE_PAGE);
	EXPECT_EQ(tbm->page_table, nullptr);
	EXPECT_EQ(tbm->entry_count, 1);

	TIDBitmapCursor *cursor = tbm_begin_iterate(tbm);
	TIDBitmapResult *r = tbm_iterate(cursor);

	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->block_number, 7u);
	EXPECT_EQ(r->tuple_count, 1);
	EXPECT_EQ(r->offsets[0], 1);
	EXPECT_FALSE(r->recheck);
	EXPECT_EQ(tbm_iterate(cursor), nullptr);
	tbm_end_iterate(cursor);
	tbm_free(tbm);
}

TEST_F(TidBitmapTest, LossyPagesAndChunkHeaders)
{
	/* Rows on a lossy page add nothing. */
	TIDBitmap  *a = tbm_create(0);
	ItemPointerData on512 = tid(512, 3);

	tbm_add_page(a, 512);
	tbm_add_tuples(a, &on512, 1, false);
	GotPages	got;

	ASSERT_TRUE(Iterate(a, got));
	ASSERT_EQ(got.size(), 1u);
	EXPECT_TRUE(got[512].lossy);

	/* The exact first block of a range becomes the chunk header when the range goes lossy. */
	TIDBitmap  *b = tbm_create(0);
	ItemPointerData on256[] = {tid(256, 1), tid(256, 9)};

	tbm_add_tuples(b, on256, 2, false);
	tbm_add_page(b, 300);
	EXPECT_EQ(b->entry_count, 1);
	EXPECT_EQ(b->exact_page_count, 0);
	EXPECT_EQ(b->lossy_chunk_count, 1);
	ASSERT_TRUE(Iterate(b, got));
	ASSERT_EQ(got.size(), 2u);
	EXPECT_TRUE(got[256].lossy);
	EXPECT_TRUE(got[300].lossy);
	tbm_free(a);
	tbm_free(b);
}

/* With 16 entries, the 17th page folds exact pages into a chunk until 8 entries remain. */
TEST_F(TidBitmapTest, LossifyHalvesTheEntries)
{
	TIDBitmap  *tbm = tbm_create(0);

	for (BlockNumber b = 1; b <= 17; b++)
	{
		ItemPointerData t = tid(b, 1);

		tbm_add_tuples(tbm, &t, 1, false);
		EXPECT_EQ(tbm->entry_count, b <= 16 ? (int) b : 8) << "after block " << b;
	}
	EXPECT_EQ(tbm->lossy_chunk_count, 1);
	EXPECT_EQ(tbm->exact_page_count, 7);
	EXPECT_EQ(tbm->max_entries, 16) << "halving succeeded, so the budget stands";

	GotPages	got;

	ASSERT_TRUE(Iterate(tbm, got));
	ASSERT_EQ(got.size(), 17u);
	int			lossy = 0;
	BlockNumber expected = 1;

	for (const auto &[blk, g] : got)
	{
		EXPECT_EQ(blk, expected++);
		lossy += g.lossy;
		if (!g.lossy)
		{
			EXPECT_EQ(g.offsets, Offsets{1});
		}
	}
	EXPECT_EQ(lossy, 10);
	tbm_free(tbm);
}

/* When folding cannot reach half the budget, the budget grows instead. */
TEST_F(TidBitmapTest, LossifyRaisesBudgetWhenFoldingCannotHelp)
{
	TIDBitmap  *tbm = tbm_create(0);

	/* Only first blocks of ranges: folding them would save nothing. */
	for (BlockNumber r = 0; r < 17; r++)
	{
		ItemPointerData t = tid(r * PAGES_PER_CHUNK, 5);

		tbm_add_tuples(tbm, &t, 1, false);
	}
	EXPECT_EQ(tbm->entry_count, 17);
	EXPECT_EQ(tbm->exact_page_count, 17);
	EXPECT_EQ(tbm->max_entries, 34);
	tbm_free(tbm);
}

TEST_F(TidBitmapTest, IntersectCases)
{
	struct Case
	{
		const char *what;
		std::vector<ItemPointerData> b_rows;
		std::vector<BlockNumber> b_lossy;
		bool		empty;
		Offsets		rows;
		bool		recheck;
	};
	const Case cases[] = {
		{"exact with exact", {tid(5, 2)}, {}, false, {2}, false},
		{"exact with lossy", {}, {5}, false, {1, 2}, true},
		{"exact with missing page", {tid(6, 1)}, {}, true, {}, false},
		{"exact with empty bitmap", {}, {}, true, {}, false},
		{"exact with disjoint rows", {tid(5, 3)}, {}, true, {}, false},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		TIDBitmap  *a = tbm_create(0);
		TIDBitmap  *b = tbm_create(0);
		ItemPointerData a_rows[] = {tid(5, 1), tid(5, 2)};

		tbm_add_tuples(a, a_rows, 2, false);
		if (!c.b_rows.empty())
			tbm_add_tuples(b, c.b_rows.data(), (int) c.b_rows.size(), false);
		for (BlockNumber p : c.b_lossy)
			tbm_add_page(b, p);

		tbm_intersect(a, b);
		EXPECT_EQ(tbm_is_empty(a), c.empty);
		GotPages	got;

		ASSERT_TRUE(Iterate(a, got));
		if (!c.empty)
		{
			ASSERT_EQ(got.size(), 1u);
			EXPECT_FALSE(got[5].lossy);
			EXPECT_EQ(got[5].offsets, c.rows);
			EXPECT_EQ(got[5].recheck, c.recheck);
		}
		tbm_free(a);
		tbm_free(b);
	}
}

TEST_F(TidBitmapTest, IterationMergesExactAndLossyInBlockOrder)
{
	TIDBitmap  *tbm = tbm_create(0);
	ItemPointerData rows[] = {tid(600, 4), tid(3, 2), tid(3, 291)};

	tbm_add_tuples(tbm, rows, 3, true);
	tbm_add_page(tbm, 260);

	TIDBitmapCursor *cursor = tbm_begin_iterate(tbm);
	struct Expected
	{
		BlockNumber block;
		int			tuple_count;
	};
	const Expected expected[] = {{3, 2}, {260, -1}, {600, 1}};

	for (const Expected &e : expected)
	{
		TIDBitmapResult *r = tbm_iterate(cursor);

		ASSERT_NE(r, nullptr);
		EXPECT_EQ(r->block_number, e.block);
		EXPECT_EQ(r->tuple_count, e.tuple_count);
		EXPECT_TRUE(r->recheck);
		if (e.block == 3)
		{
			EXPECT_EQ(r->offsets[0], 2);
			EXPECT_EQ(r->offsets[1], 291);
		}
	}
	EXPECT_EQ(tbm_iterate(cursor), nullptr);
	tbm_end_iterate(cursor);
	tbm_free(tbm);
}

}								/* namespace */
