/*
 * Tests of the B-tree bulk build: trees written bottom-up from sorted
 * entries against trees of the same entries inserted one by one, the
 * fill of leaves and inner pages, the shapes of small builds, the unique
 * build with its dead-rows stream, the entry size limit, the newpage
 * records, the sort of index tuples on its own, the table-size estimate.
 */
#include "btree_fixture.h"
#include "btree_index_support.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <numeric>
#include <random>

#include "access/heapam_xlog.h"
#include "access/rmgr.h"
#include "access/genam.h"
#include "access/transam.h"
#include "catalog/index.h"
#include "optimizer/plancat.h"
#include "catalog/vq_relation_oids.h"
#include "storage/smgr.h"
#include "utils/guc.h"
#include "utils/snapmgr.h"
#include "utils/tuplesort.h"

namespace
{

/* Eight key columns make entries of 40 bytes, so a few 10^4 of them need three levels. */
constexpr int kWide = 8;

struct Entry
{
	std::vector<int32> key;
	bool		null = false;	/* the first key column is null */
};

class BTreeBuildTest : public BTreeTest
{
protected:
	/* An index "i<relid>" of cols int4 columns with a metapage without root. */
	Relation plain_index(Oid relid, int cols = 1, int fillfactor = 0)
	{
		static const char *const columns[] = {"k", "a", "b", "c", "d", "e", "f", "g"};
		VqTestIndexSpec spec{.relid = relid, .columns = {}, .fillfactor = fillfactor};

		spec.columns.assign(columns, columns + cols);
		spec.name = names_.emplace_back("i" + std::to_string(relid)).c_str();
		return index(spec);
	}

	/* Such an index whose file is empty, as a new index's is before its build. */
	Relation empty_index(Oid relid, int cols = 1, int fillfactor = 0)
	{
		Relation	rel = plain_index(relid, cols, fillfactor);

		RelationOpenSmgr(rel);
		DropRelFileNodeBuffers(rel->storage->smgr_rnode, MAIN_FORKNUM, 0);
		smgrtruncate(rel->storage, MAIN_FORKNUM, 0);
		rel->amCache = nullptr;
		return rel;
	}

	Relation heap_of(Relation index) { return held_relation(RelationGetRelid(index) + kVqTestBtreeTableOffset); }

	static IndexTuple entry_tuple(Relation index, const Entry &e, uint32 n)
	{
		Datum		values[INDEX_MAX_KEYS] = {};
		bool		isnull[INDEX_MAX_KEYS] = {};
		int			cols = RelationGetDescr(index)->natts;

		for (int i = 0; i < cols; i++)
			values[i] = Int32GetDatum(i < static_cast<int>(e.key.size()) ? e.key[i] : 0);
		isnull[0] = e.null;

		IndexTuple	itup = index_form_tuple(RelationGetDescr(index), values, isnull);

		itup->t_tid = nth_tid(n);
		return itup;
	}

	/* Bulk build: entry n points at locator n; dead entries follow the live ones in numbering. */
	void bulk(Relation index, const std::vector<Entry> &live, bool unique = false,
			  const std::vector<Entry> &dead = {})
	{
		Relation	heap = heap_of(index);
		BTreeBuildSpool *spool = _bt_spoolinit(heap, index, unique, false);
		BTreeBuildSpool *deadSpool = dead.empty() ? nullptr : _bt_spoolinit(heap, index, false, true);
		uint32		n = 0;

		for (const Entry &e : live)
		{
			IndexTuple	itup = entry_tuple(index, e, n++);

			_bt_spool(itup, spool);
			pfree(itup);
		}
		for (const Entry &e : dead)
		{
			IndexTuple	itup = entry_tuple(index, e, n++);

			_bt_spool(itup, deadSpool);
			pfree(itup);
		}
		_bt_leafbuild(spool, deadSpool);
		_bt_spooldestroy(spool);
		if (deadSpool != nullptr)
			_bt_spooldestroy(deadSpool);
	}

	static std::vector<ItemPointerData> tids_of(size_t n)
	{
		std::vector<ItemPointerData> tids;

		for (uint32 i = 0; i < n; i++)
			tids.push_back(nth_tid(i));
		return tids;
	}

	/* A private copy of block b of the index, read from its file. */
	static std::vector<char> block_of(Relation index, BlockNumber b)
	{
		std::vector<char> page(BLCKSZ);

		RelationOpenSmgr(index);
		smgrread(index->storage, MAIN_FORKNUM, b, page.data());
		return page;
	}

	static BTreeMetaPage meta_of(Relation index) { return *vq_bt_meta(block_of(index, BTREE_METAPAGE).data()); }

	/* Fraction of the page's item space in use. */
	static double fill_of(Page page)
	{
		return 1.0 - static_cast<double>(PageGetExactFreeSpace(page)) /
			(BLCKSZ - SizeOfPageHeaderData - BTREE_SPECIAL_SIZE);
	}

	std::deque<std::string> names_;
};

/*
 * 0 .. n-1 in a scrambled order (a stride prime to n); with dup the
 * last key is dup (> 0) again, so the two meet only late in a spilled sort.
 */
std::vector<int32>
spread(int32 n, int32 dup)
{
	std::vector<int32> keys;

	for (int32 i = 0; i < n; i++)
		keys.push_back(static_cast<int32>((static_cast<int64>(i) * 7919) % n));
	if (dup > 0)
		keys.back() = dup;
	return keys;
}

std::vector<Entry>
keys_in(const std::vector<int32> &keys, int cols = 1)
{
	std::vector<Entry> out;

	for (int32 k : keys)
	{
		Entry		e;

		e.key.assign(static_cast<size_t>(cols), 0);
		e.key[0] = k;
		out.push_back(e);
	}
	return out;
}

/*
 * The same entries, written bottom-up and inserted one by one: both trees
 * pass the checker, hold every locator once and give the same keys in the
 * same order over a whole scan.
 */
TEST_F(BTreeBuildTest, BulkBuildMatchesOneByOneInsertion)
{
	struct Case
	{
		const char *name;
		int			n;
		int			cols;
		int			distinct;	/* keys drawn from 0 .. distinct-1; 0: a permutation */
	} cases[] = {
		{"one key, a permutation", 5000, 1, 0},
		{"one key, many repeats", 5000, 1, 37},
		{"wide keys, three levels", 30000, kWide, 0},
		{"all keys equal", 3000, 1, 1},
	};
	Oid			relid = 17500;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		std::vector<int32> keys(static_cast<size_t>(c.n));
		std::mt19937 rng(11);

		if (c.distinct == 0)
		{
			std::iota(keys.begin(), keys.end(), 0);
			std::shuffle(keys.begin(), keys.end(), rng);
		}
		else
			for (int32 &k : keys)
				k = static_cast<int32>(rng() % static_cast<uint32>(c.distinct));

		std::vector<Entry> entries = keys_in(keys, c.cols);
		Relation	built = empty_index(relid++, c.cols);
		Relation	one = plain_index(relid++, c.cols);

		bulk(built, entries);

		for (uint32 i = 0; i < entries.size(); i++)
		{
			IndexTuple	itup = entry_tuple(one, entries[i], i);

			_bt_doinsert(one, itup, UNIQUE_CHECK_NONE, nullptr);
			pfree(itup);
		}

		std::vector<ItemPointerData> tids = tids_of(entries.size());
		VqBtreeCheck a = vq_test_btree_check(built, &tids);
		VqBtreeCheck b = vq_test_btree_check(one, &tids);

		EXPECT_TRUE(a.problems.empty()) << "bulk: " << (a.problems.empty() ? "" : a.problems[0]);
		EXPECT_TRUE(b.problems.empty()) << "one by one: " << (b.problems.empty() ? "" : b.problems[0]);
		ASSERT_EQ(a.leafTids.size(), entries.size());
		ASSERT_EQ(b.leafTids.size(), entries.size());

		std::vector<int32> scanA;
		std::vector<int32> scanB;

		for (size_t i = 0; i < entries.size(); i++)
		{
			scanA.push_back(keys[vq_test_locator_number(a.leafTids[i])]);
			scanB.push_back(keys[vq_test_locator_number(b.leafTids[i])]);
		}
		EXPECT_EQ(scanA, scanB);
		EXPECT_TRUE(std::is_sorted(scanA.begin(), scanA.end()));
		if (c.cols == kWide)
		{
			EXPECT_GE(a.height, 3);
		}
		/* Bottom-up leaves are fuller than split ones. */
		EXPECT_LE(a.pagesPerLevel[0], b.pagesPerLevel[0]);
	}
}


/* Live pages of each level of the file, with the no-hole rule: every block is a written page. */
std::map<uint32, std::vector<std::vector<char>>>
pages_by_level(Relation index)
{
	std::map<uint32, std::vector<std::vector<char>>> levels;

	RelationOpenSmgr(index);
	BlockNumber blocks = smgrnblocks(index->storage, MAIN_FORKNUM);

	for (BlockNumber b = BTREE_METAPAGE + 1; b < blocks; b++)
	{
		std::vector<char> page(BLCKSZ);

		smgrread(index->storage, MAIN_FORKNUM, b, page.data());
		EXPECT_FALSE(PageIsNew(page.data())) << "block " << b << " is a hole";
		if (!PageIsNew(page.data()))
			levels[vq_bt_special(page.data())->level].push_back(page);
	}
	return levels;
}

/*
 * Leaves are closed at the fill factor, inner pages at 70%.  The file
 * holds exactly the pages of the tree and the metapage.
 */
TEST_F(BTreeBuildTest, PagesAreFilledToTheirThresholds)
{
	struct Case
	{
		int			fillfactor;
		double		leafLow;
		double		leafHigh;
	} cases[] = {
		{0, 0.88, 0.92},
		{50, 0.48, 0.52},
		{10, 0.08, 0.12},
	};
	Oid			relid = 17600;

	for (const Case &c : cases)
	{
		SCOPED_TRACE("fillfactor " + std::to_string(c.fillfactor));
		constexpr int kEntries = 30000;
		std::vector<int32> keys(kEntries);

		std::iota(keys.begin(), keys.end(), 0);
		Relation	index = empty_index(relid++, kWide, c.fillfactor);

		bulk(index, keys_in(keys, kWide));

		std::vector<ItemPointerData> tids = tids_of(kEntries);
		VqBtreeCheck check = vq_test_btree_check(index, &tids);

		EXPECT_TRUE(check.problems.empty()) << (check.problems.empty() ? "" : check.problems[0]);

		auto		levels = pages_by_level(index);
		size_t		pages = 0;
		int			innerChecked = 0;

		for (auto &[level, list] : levels)
		{
			pages += list.size();
			for (std::vector<char> &page : list)
			{
				BTreePageSpecial *special = vq_bt_special(page.data());

				if (vq_bt_is_rightmost(special))
					continue;
				double		fill = fill_of(page.data());

				if (level == 0)
				{
					EXPECT_GE(fill, c.leafLow);
					EXPECT_LE(fill, c.leafHigh);
				}
				else if (c.fillfactor == 0)
				{
					EXPECT_GE(fill, 0.68);
					EXPECT_LE(fill, 0.72);
					innerChecked++;
				}
			}
		}
		if (c.fillfactor == 0)
		{
			EXPECT_GT(innerChecked, 0) << "the load needs more than one inner page";
		}
		EXPECT_EQ(pages + 1, smgrnblocks(index->storage, MAIN_FORKNUM));
		EXPECT_EQ(static_cast<size_t>(check.pagesPerLevel[0]), levels[0].size());
	}
}

/*
 * An empty table gives the metapage alone, without root, and the first
 * insertion then makes a leaf root; entries that fit on one leaf give a
 * root leaf at block 1 without high key.
 */
TEST_F(BTreeBuildTest, SmallBuildsShapeTheirRoot)
{
	struct Case
	{
		int			entries;
		BlockNumber blocks;
		BlockNumber root;
	} cases[] = {{0, 1, 0}, {1, 2, 1}, {100, 2, 1}};
	Oid			relid = 17700;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.entries) + " entries");
		std::vector<int32> keys(static_cast<size_t>(c.entries));

		std::iota(keys.begin(), keys.end(), 0);
		Relation	index = empty_index(relid++);

		bulk(index, keys_in(keys));
		EXPECT_EQ(smgrnblocks(index->storage, MAIN_FORKNUM), c.blocks);

		BTreeMetaPage meta = meta_of(index);

		EXPECT_EQ(meta.magic, BTREE_MAGIC);
		EXPECT_EQ(meta.root, c.root);
		EXPECT_EQ(meta.level, 0u);
		EXPECT_EQ(meta.fastRoot, c.root);
		if (c.root != 0)
		{
			std::vector<char> page = block_of(index, c.root);
			const BTreePageSpecial *special = vq_bt_special(page.data());

			EXPECT_EQ(special->flags, BTREE_PAGE_LEAF | BTREE_PAGE_ROOT);
			EXPECT_EQ(special->prevBlock, 0u);
			EXPECT_EQ(special->nextBlock, 0u);
			/* No high key: the first slot holds the smallest entry. */
			EXPECT_EQ(PageGetMaxOffsetNumber(page.data()), c.entries);
			IndexTuple	first = reinterpret_cast<IndexTuple>(PageGetItem(page.data(), PageGetItemId(page.data(), 1)));

			EXPECT_EQ(vq_test_locator_number(first->t_tid), 0u);
		}
		else
		{
			insert_key(index, 7, nth_tid(0));
			index->amCache = nullptr;
			/* The metapage is read from the file: the insertion's pages go there first. */
			FlushRelationBuffers(index);
			EXPECT_NE(meta_of(index).root, 0u) << "the first insertion makes a root";
		}
		std::vector<ItemPointerData> tids = tids_of(c.entries == 0 ? 1 : static_cast<size_t>(c.entries));

		expect_sound(index, &tids, "after the build");
	}
}

/*
 * A unique build fails on two live rows with one key, not on a live and a
 * dead row with one key nor on null keys.
 */
TEST_F(BTreeBuildTest, UniqueBuildRefusesLiveDuplicatesOnly)
{
	auto		e = [](int32 k, bool null = false) { return Entry{{k}, null}; };
	struct Case
	{
		const char *name;
		std::vector<Entry> live;
		std::vector<Entry> dead;
		const char *detail;		/* null: the build succeeds */
	} cases[] = {
		{"distinct keys", {e(3), e(1), e(2)}, {}, nullptr},
		{"a live duplicate", {e(5), e(1), e(5)}, {}, "Key (k)=(5) is duplicated."},
		{"a dead row with a live row's key", {e(5), e(1)}, {e(5), e(5)}, nullptr},
		{"null keys repeated", {e(0, true), e(0, true), e(1)}, {}, nullptr},
		{"a duplicate among many", keys_in({9, 8, 7, 6, 5, 4, 3, 2, 1, 4}), {}, "Key (k)=(4) is duplicated."},
		/* Under the smallest budget the sort spills: runs on tapes, merged. */
		{"100,000 distinct keys spilled", keys_in(spread(100000, 0)), {}, nullptr},
		{"a duplicate met only in the merge", keys_in(spread(100000, 77777)), {}, "Key (k)=(77777) is duplicated."},
	};
	Oid			relid = 17800;
	const int	savedBudget = maintenance_work_mem;

	maintenance_work_mem = 1024;
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		Relation	index = empty_index(relid++);

		/* In a transaction, whose end releases the tape file of a sort the error abandoned. */
		begin();

		CaughtError err = catch_error([&] { bulk(index, c.live, true, c.dead); });

		if (c.detail != nullptr)
		{
			EXPECT_TRUE(err.raised);
			EXPECT_EQ(err.sqlerrcode, ERRCODE_UNIQUE_VIOLATION);
			EXPECT_EQ(err.message, std::string("could not create unique index \"") + RelationGetRelationName(index) + "\"");
			EXPECT_EQ(err.detail, c.detail);
			after_error();
		}
		else
		{
			EXPECT_FALSE(err.raised) << err.message;

			std::vector<ItemPointerData> tids = tids_of(c.live.size() + c.dead.size());

			expect_sound(index, &tids, "unique build");
		}
		abort();
	}
	maintenance_work_mem = savedBudget;
}

/* Entries over a third of a page are refused with the limit and the index named. */
TEST_F(BTreeBuildTest, OversizedEntryIsRefused)
{
	Relation	index = this->index({.relid = 17900, .name = "big", .columns = {"v"}, .types = {type_oid::bytea}});

	RelationOpenSmgr(index);
	DropRelFileNodeBuffers(index->storage->smgr_rnode, MAIN_FORKNUM, 0);
	smgrtruncate(index->storage, MAIN_FORKNUM, 0);
	index->amCache = nullptr;

	/* 2709 bytes of data make the smallest entry over the limit. */
	const int	cases[] = {2709, 4000};
	std::mt19937 rng(3);

	for (int dataBytes : cases)
	{
		SCOPED_TRACE(dataBytes);
		bytea	   *value = static_cast<bytea *>(palloc(VARHDRSZ + dataBytes));

		SET_VARSIZE(value, VARHDRSZ + dataBytes);
		for (int i = 0; i < dataBytes; i++)
			VARDATA(value)[i] = static_cast<char>(rng());
		Datum		d = PointerGetDatum(value);
		bool		isnull = false;
		IndexTuple	itup = index_form_tuple(RelationGetDescr(index), &d, &isnull);

		itup->t_tid = nth_tid(0);
		Size		size = MAXALIGN(IndexTupleSize(itup));
		CaughtError err = catch_error([&] {
			BTreeBuildSpool *spool = _bt_spoolinit(heap_of(index), index, false, false);

			_bt_spool(itup, spool);
			_bt_leafbuild(spool, nullptr);
		});

		ASSERT_TRUE(err.raised);
		EXPECT_EQ(err.sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
		EXPECT_EQ(err.message, "index row size " + std::to_string(size) + " exceeds maximum 2712 for index \"big\"");
		EXPECT_EQ(err.hint, "Values larger than 1/3 of a buffer page cannot be indexed.\n"
							"Consider a function index of an MD5 hash of the value, or use full text indexing.");
		after_error();
	}
}

/* One newpage record per page of a permanent index when the log must carry it, none otherwise. */
TEST_F(BTreeBuildTest, PagesAreLoggedWholeOnlyWhenNeeded)
{
	struct Case
	{
		int			walLevel;
		bool		logged;
	} cases[] = {{WAL_LEVEL_MINIMAL, false}, {WAL_LEVEL_ARCHIVE, true}, {WAL_LEVEL_HOT_STANDBY, true}};
	Oid			relid = 17950;
	int			savedLevel = wal_level;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.walLevel);
		std::vector<int32> keys(3000);

		std::iota(keys.begin(), keys.end(), 0);
		Relation	index = empty_index(relid++);
		WalPosition start = GetXLogInsertRecPtr();

		wal_level = c.walLevel;
		bulk(index, keys_in(keys));
		wal_level = savedLevel;

		WalPosition end = GetXLogInsertRecPtr();
		std::set<BlockNumber> logged;

		XLogFlush(end);
		for (WalPosition pos = wal_skip_page_header(start); pos < end;)
		{
			StoredRecord rec = wal_record_at(pos);

			EXPECT_TRUE(rec.crc_ok);
			EXPECT_EQ(rec.header.xl_rmid, RM_HEAP_ID);
			EXPECT_EQ(rec.header.xl_info & 0xF0, XLOG_HEAP_NEWPAGE);
			BlockNumber block;

			memcpy(&block, rec.body.data() + sizeof(RelFileNode) + sizeof(int32), sizeof(block));
			EXPECT_TRUE(logged.insert(block).second) << "block " << block << " logged twice";
			pos = wal_skip_page_header(MAXALIGN(rec.end));
		}
		BlockNumber blocks = smgrnblocks(index->storage, MAIN_FORKNUM);

		EXPECT_GT(blocks, 3u);
		EXPECT_EQ(logged.size(), c.logged ? blocks : 0u);
	}
}

/* A build into an index that has pages already is refused before anything is read. */
TEST_F(BTreeBuildTest, BuildRefusesAnIndexWithData)
{
	Relation	index = plain_index(17990);
	CaughtError err = catch_error([&] {
		vq_test_call_method(btbuild, {PointerGetDatum(heap_of(index)), PointerGetDatum(index), PointerGetDatum(nullptr)});
	});

	EXPECT_TRUE(err.raised);
	EXPECT_EQ(err.message, "index \"i17990\" already contains data");
}

/*
 * The sort on its own: B-tree order honours descending and nulls-first
 * columns, with equal keys by locator; the hash order is by masked hash
 * code, then locator; a random-access sort reads back too.
 */
TEST_F(BTreeBuildTest, SortOrdersIndexTuples)
{
	struct Case
	{
		const char *name;
		int16		option;
		bool		hash;
		uint32		mask;
	} cases[] = {
		{"ascending, nulls last", 0, false, 0},
		{"descending", VQ_INDOPTION_DESC, false, 0},
		{"nulls first", VQ_INDOPTION_NULLS_FIRST, false, 0},
		{"descending nulls first", VQ_INDOPTION_DESC | VQ_INDOPTION_NULLS_FIRST, false, 0},
		{"hash codes under mask 7", 0, true, 7},
		{"hash codes under mask 0xffffffff", 0, true, 0xFFFFFFFF},
	};
	Oid			relid = 18000;
	const std::vector<int32> few{40, -3, 7, 40, 0x7FFFFFFF, 12, 7, -3, 9, 1000};
	std::vector<int32> many;

	/* The same values 3,000 times over: spilled under 64 kB, with long runs of equal keys. */
	for (int i = 0; i < 3000; i++)
		many.insert(many.end(), few.begin(), few.end());

	for (const Case &c : cases)
		for (bool spilled : {false, true})
		{
			SCOPED_TRACE(std::string(c.name) + (spilled ? ", spilled" : ""));
			const std::vector<int32> &values = spilled ? many : few;
			const int	budget = spilled ? 64 : 1024;
			VqTestIndexSpec spec{.relid = relid, .columns = {"k"}, .options = {c.option}};

			spec.name = names_.emplace_back("s" + std::to_string(relid++)).c_str();
			Relation	index = this->index(spec);
			Relation	heap = heap_of(index);
			TupleSorter *sort = c.hash ? tuplesort_begin_index_hash(heap, index, c.mask, budget, true)
				: tuplesort_begin_index_btree(heap, index, false, budget, true);
			/* Row n: values[n], or null for the two extra rows. */
			std::vector<std::pair<bool, int32>> rows;

			for (int32 v : values)
				rows.push_back({false, v});
			rows.push_back({true, 0});
			rows.push_back({true, 0});
			for (uint32 n = 0; n < rows.size(); n++)
			{
				Entry		en{{rows[n].second}, rows[n].first && !c.hash};
				IndexTuple	itup = entry_tuple(index, en, n);

				tuplesort_putindextuple(sort, itup);
				pfree(itup);
			}
			tuplesort_performsort(sort);

			std::vector<uint32> got;
			bool		shouldFree;

			while (IndexTuple t = tuplesort_getindextuple(sort, true, &shouldFree))
				got.push_back(vq_test_locator_number(t->t_tid));

			std::vector<uint32> expected(rows.size());

			std::iota(expected.begin(), expected.end(), 0);
			std::stable_sort(expected.begin(), expected.end(), [&](uint32 a, uint32 b) {
				if (c.hash)
					return (static_cast<uint32>(rows[a].second) & c.mask) < (static_cast<uint32>(rows[b].second) & c.mask);
				bool		desc = c.option & VQ_INDOPTION_DESC;
				bool		nullsFirst = c.option & VQ_INDOPTION_NULLS_FIRST;

				if (rows[a].first != rows[b].first)
					return rows[a].first == nullsFirst;
				if (rows[a].first)
					return false;
				return desc ? rows[a].second > rows[b].second : rows[a].second < rows[b].second;
			});
			EXPECT_EQ(got, expected);

			/* Backward from the end gives the same tuples in reverse. */
			std::vector<uint32> back;

			while (IndexTuple t = tuplesort_getindextuple(sort, false, &shouldFree))
				back.push_back(vq_test_locator_number(t->t_tid));
			std::reverse(back.begin(), back.end());
			EXPECT_EQ(back, expected);
			tuplesort_end(sort);
		}
}


/*
 * Clustering: heap rows of the table in its index's key order, in memory
 * and through tapes; each row keeps its own locator, and a descending
 * index sorts them backwards.
 */
TEST_F(BTreeBuildTest, ClusterSortOrdersTableRowsByTheIndex)
{
	Oid			relid = 18100;

	for (int16 option : {int16{0}, static_cast<int16>(VQ_INDOPTION_DESC)})
		for (bool spilled : {false, true})
		{
			SCOPED_TRACE(std::string(option ? "descending" : "ascending") + (spilled ? ", spilled" : ""));
			VqTestIndexSpec spec{.relid = relid, .columns = {"k"}, .options = {option}};

			spec.name = names_.emplace_back("c" + std::to_string(relid++)).c_str();

			Relation	index = this->index(spec);
			TupleDesc	desc = RelationGetDescr(heap_of(index));
			const int	rows = spilled ? 30000 : 50;
			TupleSorter *sort = tuplesort_begin_cluster(desc, index, spilled ? 64 : 1024, true);
			std::vector<int32> keys = spread(rows, 0);

			for (int n = 0; n < rows; n++)
			{
				Datum		value = Int32GetDatum(keys[static_cast<size_t>(n)] / 3);
				bool		isnull = false;
				HeapTuple	tuple = heap_form_tuple(desc, &value, &isnull);

				tuple->t_self = nth_tid(static_cast<uint32>(n));
				tuplesort_putheaptuple(sort, tuple);
				heap_freetuple(tuple);
			}
			tuplesort_performsort(sort);

			std::vector<int32> got;
			bool		shouldFree;
			int			mislabelled = 0;

			while (HeapTuple t = tuplesort_getheaptuple(sort, true, &shouldFree))
			{
				bool		isnull;
				const int32 k = DatumGetInt32(heap_getattr(t, 1, desc, &isnull));

				got.push_back(k);
				if (keys[vq_test_locator_number(t->t_self)] / 3 != k)
					mislabelled++;
				if (shouldFree)
					heap_freetuple(t);
			}

			std::vector<int32> expected;

			for (int32 k : keys)
				expected.push_back(k / 3);
			std::sort(expected.begin(), expected.end());
			if (option != 0)
				std::reverse(expected.begin(), expected.end());
			EXPECT_EQ(got, expected);
			EXPECT_EQ(mislabelled, 0) << "rows came out with another row's locator";
			tuplesort_end(sort);
		}
}

/*
 * Every catalog index of the cluster rebuilt from its catalog by btbuild,
 * as a new cluster's are: each passes the checker and holds one entry per
 * row of its catalog.
 */
TEST_F(BTreeBuildTest, CatalogIndexesRebuiltInBulkPassTheChecker)
{
	begin();
	std::vector<Oid> indexes;
	Relation	classes = heap_open(relation_oid::vq_class, AccessShareLock);
	HeapScanDescriptor scan = heap_beginscan(classes, GetTransactionSnapshot(), 0, nullptr);

	while (HeapTuple tup = heap_getnext(scan, ForwardScanDirection))
	{
		const FormData_vq_class *form = reinterpret_cast<const FormData_vq_class *>(
			reinterpret_cast<char *>(tup->t_data) + tup->t_data->t_hoff);

		if (form->relkind == RELKIND_INDEX && HeapTupleGetOid(tup) < FirstNormalObjectId)
			indexes.push_back(HeapTupleGetOid(tup));
	}
	heap_endscan(scan);
	relation_close(classes, AccessShareLock);
	ASSERT_GT(indexes.size(), 20u);

	size_t		entries = 0;
	int			tall = 0;

	for (Oid indexId : indexes)
	{
		Relation	index = index_open(indexId, AccessExclusiveLock);
		Relation	heap = heap_open(index->indexRow->indrelid, ShareLock);

		SCOPED_TRACE(RelationGetRelationName(index));
		RelationOpenSmgr(index);
		FlushRelationBuffers(index);
		DropRelFileNodeBuffers(index->storage->smgr_rnode, MAIN_FORKNUM, 0);
		smgrtruncate(index->storage, MAIN_FORKNUM, 0);
		index->amCache = nullptr;

		IndexBuildCounts *counts = reinterpret_cast<IndexBuildCounts *>(DatumGetPointer(vq_test_call_method(
			btbuild, {PointerGetDatum(heap), PointerGetDatum(index), PointerGetDatum(BuildIndexInfo(index))})));
		VqBtreeCheck check = vq_test_btree_check(index);

		EXPECT_TRUE(check.problems.empty()) << (check.problems.empty() ? "" : check.problems[0]);
		EXPECT_EQ(counts->index_tuples, counts->heap_tuples);
		EXPECT_EQ(static_cast<double>(check.leafEntries), counts->index_tuples);
		entries += check.leafEntries;
		tall += check.height > 1;
		relation_close(heap, NoLock);
		index_close(index, NoLock);
	}
	EXPECT_GT(entries, 500u) << "the catalogs' rows were indexed";
	EXPECT_GT(tall, 0) << "some catalog index has inner pages";
	commit();
}


/*
 * The size estimate a build sizes its structures by: blocks times the
 * rows per block recorded in the class row, or, when none was recorded,
 * as many rows of the columns' width as fit on a page.
 */
TEST_F(BTreeBuildTest, TableSizeEstimateIsBlocksTimesRowsPerBlock)
{
	struct Case
	{
		const char *name;
		int			rows;
		int32		relpages;	/* recorded in the class row, 0 none */
		float		reltuples;
		int32		relallvisible;
		bool		tenPageGuess;	/* fewer than ten blocks, never vacuumed */
		double		perBlock;	/* expected density */
		double		allVisible;
	} cases[] = {
		/* int4 rows: 4 bytes, a 24-byte header and a 6-byte item pointer: 8168 / 34 per page. */
		{"empty table", 0, 0, 0, 0, true, 240, 0},
		{"never counted", 1000, 0, 0, 0, true, 240, 0},
		/* 1000 int4 rows take 5 blocks, 1 of them all-visible. */
		{"counted", 1000, 4, 200, 1, false, 50, 0.2},
	};
	Oid			relid = 18700;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		Relation	heap = table(relid, names_.emplace_back("e" + std::to_string(relid)).c_str());

		relid++;
		begin();
		for (int i = 0; i < c.rows; i++)
		{
			Datum		v = Int32GetDatum(i);
			bool		isnull = false;
			HeapTuple	tup = heap_form_tuple(RelationGetDescr(heap), &v, &isnull);

			simple_heap_insert(heap, tup);
			heap_freetuple(tup);
		}
		commit();
		heap->classRow->relpages = c.relpages;
		heap->classRow->reltuples = c.reltuples;
		heap->classRow->relallvisible = c.relallvisible;

		BlockNumber pages = 99;
		double		tuples = -1;
		double		allVisible = -1;

		estimate_rel_size(heap, nullptr, &pages, &tuples, &allVisible);
		EXPECT_EQ(pages, c.tenPageGuess ? 10 : RelationGetNumberOfBlocks(heap));
		EXPECT_DOUBLE_EQ(tuples, std::floor(c.perBlock * pages + 0.5));
		EXPECT_DOUBLE_EQ(allVisible, c.allVisible);
	}
}

}							/* namespace */
