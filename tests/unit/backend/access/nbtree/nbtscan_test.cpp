/*
 * Tests of the B-tree's routines as the generic index layer calls them:
 * scans with = ANY conditions fetched one at a time and as a bitmap,
 * killed entries marked on their pages and skipped later, mark and
 * restore across pages, insertion, options and the empty index of an
 * unlogged relation.
 */
#include "btree_fixture.h"
#include "btree_index_support.h"

#include <string>
#include <vector>

#include "access/reloptions.h"
#include "nodes/tidbitmap.h"
#include "storage/smgr.h"
#include "utils/array.h"
#include "utils/builtins.h"

namespace
{

// Index routines are called through the fixture's Datum interface, and their results are compared
// with keys worked out by hand. Key k is stored with the k-th locator, so a returned locator tells
// which entry came back without any heap behind it. A scan passes through begin_scan, repeated
// next calls and end_scan; keys_returned and keys_in_bitmap wrap that path, while tests that mark,
// restore, kill or restart drive the steps themselves. Fetch loops are bounded just above the
// expected number of entries, so a scan that never ends fails a comparison instead of hanging.
constexpr int kKeys = 2000;		/* several leaves */

// Arguments and results all travel as Datums, so callers convert in both directions, pointers
// included.
constexpr auto call = vq_test_call_method;

Datum
int4_array(std::initializer_list<int> values)
{
	std::vector<Datum> elems;

	for (int v : values)
		elems.push_back(Int32GetDatum(v));
	// An array without elements has its own constructor; the general one below is given at least
	// one element.
	if (elems.empty())
		return PointerGetDatum(construct_empty_array(type_oid::int4));
	return PointerGetDatum(construct_array(elems.data(), static_cast<int>(elems.size()), type_oid::int4, 4, true, 'i'));
}

/* A condition: strategy and value, or an = ANY / < ANY array. */
struct Cond
{
	// B-tree strategy number from 1 to 5; the cases below use 1 for <, 3 for =, 4 for >= and 5 for
	// >.
	int			strategy;
	int			value;
	// Zero means a plain comparison with value; anything else is an array pointer, and value is
	// then ignored.
	Datum		array = 0;
};

class BTreeScanTest : public BTreeTest
{
protected:
	void SetUp() override
	{
		BTreeTest::SetUp();
		// A fatal assertion in the base SetUp returns only from that method, so it has to be
		// looked for here before the lookups run.
		if (HasFatalFailure())
			return;
		opclass_ = vq_test_btree_opclass(type_oid::int4);
		family_ = vq_test_btree_opfamily(opclass_);
	}

	/* An int4 index of the cluster's integer class holding the keys 0 .. n-1, key k pointing at the k-th locator. */
	Relation filled_index(Oid relid, int n = kKeys)
	{
		Relation	rel = index({.relid = relid, .opclasses = {opclass_}});

		EXPECT_EQ(rel->opFamilies[0], family_);
		for (int k = 0; k < n; k++)
			insert_key(rel, k, nth_tid(static_cast<uint32>(k)));
		return rel;
	}

	// Turns a locator back into its number, counting 200 offsets per block from block 1 and offset
	// 1. Block 3, offset 5 gives 2 * 200 + 5 - 1 = 404. The result equals the index key only for
	// entries made by filled_index.
	static int key_of(const ItemPointerData &t)
	{
		return static_cast<int>((ItemPointerGetBlockNumber(&t) - 1) * 200 + ItemPointerGetOffsetNumber(&t) - 1);
	}

	IndexScanDescriptor begin_scan(Relation rel, const std::vector<Cond> &conds, bool indexOnly = false)
	{
		int			n = static_cast<int>(conds.size());
		IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(
			DatumGetPointer(call(btbeginscan, {PointerGetDatum(rel), Int32GetDatum(n), Int32GetDatum(0)})));
		std::vector<ScanKeyData> keys(n);

		for (int i = 0; i < n; i++)
		{
			const Cond &c = conds[i];

			// The flag makes the argument an array instead of a single int4. Strategies count from
			// 1 and kInt4Procs from 0, so strategy 3 takes element 2; a strategy of 0 would read
			// before the table.
			ScanKeyEntryInitialize(&keys[i], c.array != 0 ? VQ_SK_SEARCH_ARRAY : 0, 1,
								   static_cast<StrategyNumber>(c.strategy), InvalidOid, InvalidOid,
								   kInt4Procs[c.strategy - 1], c.array != 0 ? c.array : Int32GetDatum(c.value));
		}
		// Set ahead of the rescan, so that btrescan already sees whether entry copies are wanted.
		scan->wantIndexTuple = indexOnly;
		call(btrescan, {PointerGetDatum(scan), PointerGetDatum(n > 0 ? keys.data() : nullptr), Int32GetDatum(n),
						PointerGetDatum(nullptr), Int32GetDatum(0)});
		return scan;
	}

	static bool next(IndexScanDescriptor scan, ScanOrder dir = ForwardScanDirection)
	{
		return DatumGetBool(call(btgettuple, {PointerGetDatum(scan), Int32GetDatum(dir)}));
	}

	// The method's own state is ended first, while the generic descriptor that leads to it still
	// exists.
	static void end_scan(IndexScanDescriptor scan)
	{
		call(btendscan, {PointerGetDatum(scan)});
		IndexScanEnd(scan);
	}

	/* Every key a scan with the conditions returns, fetched one at a time (at most kKeys + 1). */
	std::vector<int> keys_returned(Relation rel, const std::vector<Cond> &conds, ScanOrder dir)
	{
		IndexScanDescriptor scan = begin_scan(rel, conds);
		std::vector<int> out;

		// The bound is tested before fetching, so at most 2001 entries are collected; a scan
		// returning an entry too many then differs from every expected list.
		while (out.size() <= kKeys && next(scan, dir))
			out.push_back(key_of(scan->heapTuple.t_self));
		end_scan(scan);
		return out;
	}

	/* The keys of the bitmap fetch, in locator order, and its count. */
	std::vector<int> keys_in_bitmap(Relation rel, const std::vector<Cond> &conds, int64 *count)
	{
		// The bitmap merges repeated locators, so a key fetched twice shows only in the count, not
		// in the returned list. That is why callers compare both.
		IndexScanDescriptor scan = begin_scan(rel, conds);
		// One megabyte leaves ample room for 2000 locators in ten blocks, so the bitmap can keep
		// exact offsets, which the loop below depends on.
		TIDBitmap  *bitmap = tbm_create(1 << 20);

		*count = DatumGetInt64(call(btgetbitmap, {PointerGetDatum(scan), PointerGetDatum(bitmap)}));
		end_scan(scan);

		std::vector<int> out;
		TIDBitmapCursor *cursor = tbm_begin_iterate(bitmap);

		for (TIDBitmapResult *r = tbm_iterate(cursor); r != nullptr; r = tbm_iterate(cursor))
			for (int i = 0; i < r->tuple_count; i++)
			{
				ItemPointerData t;

				ItemPointerSet(&t, r->block_number, r->offsets[i]);
				out.push_back(key_of(t));
			}
		tbm_end_iterate(cursor);
		tbm_free(bitmap);
		return out;
	}

	/* Dead line pointers of the index's leaves, and how many leaves carry the garbage flag. */
	static int dead_entries(Relation rel, int *leavesWithGarbage)
	{
		int			dead = 0;

		*leavesWithGarbage = 0;
		// Block 0 is the metapage and has no entries, so the walk begins at block 1. Inner pages
		// are read too but not counted.
		for (BlockNumber b = 1; b < RelationGetNumberOfBlocks(rel); b++)
		{
			Buffer		buf = _bt_getbuf(rel, b, BTREE_READ);
			Page		page = BufferGetPage(buf);
			const BTreePageSpecial *s = vq_bt_special(page);

			if (vq_bt_is_leaf(s))
			{
				// Starting at the first data offset leaves out the high key of a page that has a
				// right neighbour.
				for (OffsetNumber off = vq_bt_first_data_offset(s); off <= PageGetMaxOffsetNumber(page); off++)
					dead += ItemIdIsDead(PageGetItemId(page, off)) ? 1 : 0;
				*leavesWithGarbage += vq_bt_has_garbage(s) ? 1 : 0;
			}
			_bt_relbuf(rel, buf);
		}
		return dead;
	}

	Oid			opclass_ = InvalidOid;
	Oid			family_ = InvalidOid;
};

// The upper end is excluded: range(396, 405) gives 396 to 404, nine keys.
std::vector<int>
range(int from, int to)
{
	std::vector<int> v;

	for (int k = from; k < to; k++)
		v.push_back(k);
	return v;
}

// Takes its argument by value, so the caller's expected list stays in forward order.
std::vector<int>
reversed(std::vector<int> v)
{
	std::reverse(v.begin(), v.end());
	return v;
}

// A value listed twice, such as 3, must return its entry once, and an absent one, such as 5000,
// nothing. For < ANY the largest element decides, so {5, 9} gives 0 to 8; for > ANY the smallest
// does, so {1990, 1995} gives 1991 to 1999.
TEST_F(BTreeScanTest, ArrayConditionsReturnEachValuesMatchesInValueOrder)
{
	Relation	rel = filled_index(17501);
	struct Case
	{
		const char *what;
		std::vector<Cond> conds;
		std::vector<int> forward;
	}			cases[] = {
		{"= ANY {1500, 3, 700, 3}", {{3, 0, int4_array({1500, 3, 700, 3})}}, {3, 700, 1500}},
		{"= ANY {1999, 0, 5000}", {{3, 0, int4_array({1999, 0, 5000})}}, {0, 1999}},
		{"x >= 600 AND x = ANY {3, 700, 1500}", {{4, 600}, {3, 0, int4_array({3, 700, 1500})}}, {700, 1500}},
		{"x < ANY {5, 9}", {{1, 0, int4_array({5, 9})}}, range(0, 9)},
		{"x > ANY {1990, 1995}", {{5, 0, int4_array({1990, 1995})}}, range(1991, kKeys)},
		{"= ANY {}", {{3, 0, int4_array({})}}, {}},
		{"x = 5 AND x = 6", {{3, 5}, {3, 6}}, {}},
		{"x > 395 AND x < 405 spans a page boundary", {{5, 395}, {1, 405}}, range(396, 405)},
		{"no conditions", {}, range(0, kKeys)},
	};

	for (const Case &c : cases)
	{
		EXPECT_EQ(keys_returned(rel, c.conds, ForwardScanDirection), c.forward) << c.what;
		EXPECT_EQ(keys_returned(rel, c.conds, BackwardScanDirection), reversed(c.forward)) << c.what;

		// No valid count is -1, so a result that was never stored is noticed even in the cases
		// that expect 0.
		int64		count = -1;
		std::vector<int> bitmap = keys_in_bitmap(rel, c.conds, &count);

		// No sorting is needed: locators rise with the keys, so locator order is also the forward
		// scan's order.
		EXPECT_EQ(bitmap, c.forward) << c.what << " (bitmap)";
		EXPECT_EQ(count, static_cast<int64>(c.forward.size())) << c.what << " (bitmap count)";
	}
}

TEST_F(BTreeScanTest, KilledEntriesAreMarkedOnTheirPagesAndSkippedLater)
{
	Relation	rel = filled_index(17502);
	int			garbage = 0;

	ASSERT_EQ(dead_entries(rel, &garbage), 0);
	ASSERT_EQ(garbage, 0);

	/* The generic layer reports every row with a key divisible by 7 dead, on the fetch after it. */
	IndexScanDescriptor scan = begin_scan(rel, {{4, 0}});
	int			fetched = 0;
	std::vector<int> expected_later;

	// The counter moves only after a successful fetch, so it ends at exactly 2000 when the scan
	// stops by itself.
	while (next(scan) && fetched++ <= kKeys)
	{
		int			key = key_of(scan->heapTuple.t_self);

		// Speaks of the entry just returned but is read by the next fetch, so it must be set
		// afresh each round; a leftover true would kill the following entry as well.
		scan->killPriorTuple = key % 7 == 0;
		if (key % 7 != 0)
			expected_later.push_back(key);
	}
	end_scan(scan);
	EXPECT_EQ(fetched, kKeys);

	// Counted only after the scan has ended, because marks are written when a scan leaves a page,
	// not at the fetch that reports the row.
	int			dead = dead_entries(rel, &garbage);

	// Multiples of 7 from 0 to 1995 number 286, and the rounded-up division agrees: 2006 / 7 =
	// 286.
	EXPECT_EQ(dead, (kKeys + 6) / 7);
	EXPECT_GE(garbage, 2) << "entries of several leaves were marked";

	EXPECT_EQ(keys_returned(rel, {{4, 0}}, ForwardScanDirection), expected_later);
	EXPECT_EQ(keys_returned(rel, {{4, 0}}, BackwardScanDirection), reversed(expected_later));

	/* A scan that does not ignore killed entries still returns them. */
	IndexScanDescriptor all = begin_scan(rel, {{4, 0}});
	int			n = 0;

	// Changed before the first fetch, so that no page is read under the default setting.
	all->ignoreKilledTuples = false;
	while (n <= kKeys && next(all))
		n++;
	end_scan(all);
	EXPECT_EQ(n, kKeys);
}

// With only 100 keys the scan does not move to another leaf between the two fetches, so the
// restart is what writes the mark.
TEST_F(BTreeScanTest, KilledEntriesAreMarkedWhenTheScanRestarts)
{
	Relation	rel = filled_index(17503, 100);
	IndexScanDescriptor scan = begin_scan(rel, {{4, 0}});
	int			garbage = 0;

	ASSERT_TRUE(next(scan));
	ASSERT_EQ(key_of(scan->heapTuple.t_self), 0);
	scan->killPriorTuple = true;
	ASSERT_TRUE(next(scan));
	// Without this reset the restart would take key 1 for dead too, and the count of one below
	// would fail.
	scan->killPriorTuple = false;
	EXPECT_EQ(dead_entries(rel, &garbage), 0) << "not before the scan leaves the page";

	ScanKeyData key;

	// Built by hand because begin_scan would create a new scan, while the killed entry is
	// remembered by this one.
	ScanKeyEntryInitialize(&key, 0, 1, BTREE_GREATER_EQUAL, InvalidOid, InvalidOid, fn_oid::int4ge,
						   Int32GetDatum(0));
	call(btrescan, {PointerGetDatum(scan), PointerGetDatum(&key), Int32GetDatum(1), PointerGetDatum(nullptr),
					Int32GetDatum(0)});
	EXPECT_EQ(dead_entries(rel, &garbage), 1);
	EXPECT_EQ(garbage, 1);
	ASSERT_TRUE(next(scan));
	EXPECT_EQ(key_of(scan->heapTuple.t_self), 1) << "the killed entry is skipped";
	end_scan(scan);
}

TEST_F(BTreeScanTest, RestoreReturnsToTheMarkAfterReadingPastThePage)
{
	Relation	rel = filled_index(17504);
	struct Case
	{
		const char *what;
		bool		indexOnly;
		int			markAt;
		int			readPast;		/* entries read after the mark */
	}			cases[] = {
		{"mark kept on the same page", false, 20, 5},
		{"mark left behind on an earlier page", false, 10, 1000},
		{"index-only, mark on an earlier page", true, 10, 1000},
		{"index-only, mark on the same page", true, 30, 3},
	};

	for (const Case &c : cases)
	{
		IndexScanDescriptor scan = begin_scan(rel, {{4, 0}}, c.indexOnly);
		int			key = -1;

		// Keys run from 0 without gaps, so this stops on the mark's key exactly, after markAt + 1
		// fetches.
		while (key < c.markAt && next(scan))
			key = key_of(scan->heapTuple.t_self);
		ASSERT_EQ(key, c.markAt) << c.what;
		call(btmarkpos, {PointerGetDatum(scan)});
		// The leaf is read from the scan's private state, since the returned locator tells only
		// the heap position.
		BlockNumber markedPage = BufferGetBlockNumber(static_cast<BTreeScanState *>(scan->methodState)->currentPos.buffer);

		for (int i = 0; i < c.readPast; i++)
			ASSERT_TRUE(next(scan)) << c.what;
		ASSERT_EQ(key_of(scan->heapTuple.t_self), c.markAt + c.readPast) << c.what;
		BlockNumber laterPage = BufferGetBlockNumber(static_cast<BTreeScanState *>(scan->methodState)->currentPos.buffer);

		// The short reads of 5 and 3 entries must stay on the marked leaf and the reads of 1000
		// must leave it; otherwise a case would not test the kind of restore it names.
		EXPECT_EQ(markedPage == laterPage, c.readPast < 10) << c.what << ": the scan left the page or not";

		call(btrestrpos, {PointerGetDatum(scan)});
		ASSERT_TRUE(next(scan)) << c.what;
		// The mark stands on the entry last returned, so the first fetch after the restore gives
		// the one following it.
		EXPECT_EQ(key_of(scan->heapTuple.t_self), c.markAt + 1) << c.what;
		if (c.indexOnly)
		{
			bool		isnull;

			EXPECT_EQ(DatumGetInt32(index_getattr(scan->indexTuple, 1, RelationGetDescr(rel), &isnull)),
					  c.markAt + 1)
				<< c.what << ": the entry copy came back too";
		}
		/* The scan goes on from there to the end. */
		int			rest = 0;

		while (rest <= kKeys && next(scan))
			rest++;
		// Keys 0 to markAt + 1 are already behind the scan. With the mark at 20, keys 22 to 1999
		// remain, which is 1978.
		EXPECT_EQ(rest, kKeys - c.markAt - 2) << c.what;
		end_scan(scan);
	}
}

// The new entry repeats key 5 but carries locator 777, so key_of reports 777 and tells it from the
// original entry, which reports 5.
TEST_F(BTreeScanTest, InsertPlacesTheEntryOfTheHeapRow)
{
	Relation	rel = filled_index(17505, 10);
	Datum		values[1] = {Int32GetDatum(5)};
	bool		nulls[1] = {false};
	ItemPointerData heapTid = nth_tid(777);

	/* Without a uniqueness check the answer is "not known to be unique". */
	EXPECT_FALSE(DatumGetBool(call(btinsert, {PointerGetDatum(rel), PointerGetDatum(values), PointerGetDatum(nulls),
											 PointerGetDatum(&heapTid), PointerGetDatum(nullptr),
											 Int32GetDatum(UNIQUE_CHECK_NONE)})));

	IndexScanDescriptor scan = begin_scan(rel, {{3, 5}});
	std::vector<int> found;

	while (found.size() < 5 && next(scan))
		found.push_back(key_of(scan->heapTuple.t_self));
	end_scan(scan);
	// Sorted because the test does not depend on the order in which equal keys come back.
	std::sort(found.begin(), found.end());
	EXPECT_EQ(found, (std::vector<int>{5, 777}));
	EXPECT_TRUE(DatumGetBool(call(btcanreturn, {PointerGetDatum(rel)})));
}

TEST_F(BTreeScanTest, OptionsKnowTheFillFactor)
{
	auto		text_array = [](std::initializer_list<const char *> items) {
		std::vector<Datum> elems;

		for (const char *s : items)
			elems.push_back(PointerGetDatum(cstring_to_text(s)));
		return PointerGetDatum(construct_array(elems.data(), static_cast<int>(elems.size()), type_oid::text, -1,
											   false, 'i'));
	};

	// The second argument asks for validation; the two failing calls below pass it as well and
	// expect an error.
	Datum		parsed = call(btoptions, {text_array({"fillfactor=70"}), BoolGetDatum(true)});

	ASSERT_NE(DatumGetPointer(parsed), nullptr);
	EXPECT_EQ(reinterpret_cast<StandardRelOptions *>(DatumGetPointer(parsed))->fillfactor, 70);

	/* The generic option reader reaches the routine through the method's row. */
	bytea	   *viaIndex = index_reloptions(fn_oid::btoptions, text_array({"fillfactor=40"}), true);

	ASSERT_NE(viaIndex, nullptr);
	EXPECT_EQ(reinterpret_cast<StandardRelOptions *>(viaIndex)->fillfactor, 40);

	CaughtError e = catch_error([&] { call(btoptions, {text_array({"fillfactor=5"}), BoolGetDatum(true)}); });

	EXPECT_TRUE(e.raised);
	EXPECT_EQ(e.message, "value 5 out of bounds for option \"fillfactor\"");

	e = catch_error([&] { call(btoptions, {text_array({"colour=red"}), BoolGetDatum(true)}); });
	EXPECT_TRUE(e.raised);
	EXPECT_EQ(e.message, "unrecognized parameter \"colour\"");
}

// Writing the page must produce log records at the archive level and none at the minimal level,
// though the relation is unlogged in both cases.
TEST_F(BTreeScanTest, EmptyIndexOfAnUnloggedRelationIsAMetapageInTheInitFork)
{
	struct
	{
		int			walLevel;
		bool		logged;
	}			cases[] = {{WAL_LEVEL_MINIMAL, false}, {WAL_LEVEL_ARCHIVE, true}};
	int			savedLevel = wal_level;
	Oid			relid = 17510;

	for (const auto &c : cases)
	{
		Relation	rel = index({.relid = relid++, .persistence = RELPERSISTENCE_UNLOGGED});

		/* The index's creation made the init fork; it is written again here. */
		RelationOpenSmgr(rel);
		ASSERT_TRUE(smgrexists(rel->storage, INIT_FORKNUM));
		// Changed only after the index exists, so its creation runs at the normal level and the
		// two log positions enclose btbuildempty alone.
		wal_level = c.walLevel;
		WalPosition before = GetXLogInsertRecPtr();

		call(btbuildempty, {PointerGetDatum(rel)});
		WalPosition after = GetXLogInsertRecPtr();

		// Restored before the checks, because a failing ASSERT leaves the test at once and later
		// tests would inherit the changed level.
		wal_level = savedLevel;
		EXPECT_EQ(after != before, c.logged) << "wal_level " << c.walLevel;

		alignas(8) char stored[BLCKSZ];
		alignas(8) char expected[BLCKSZ];

		// The fork already had its page, so writing it again must replace block 0 and not add a
		// second block.
		ASSERT_EQ(smgrnblocks(rel->storage, INIT_FORKNUM), 1u);
		smgrread(rel->storage, INIT_FORKNUM, 0, stored);
		_bt_initmetapage(expected, 0, 0);
		// The checksum covers the page's contents and block number, so it is set last, once the
		// expected page is complete.
		PageSetChecksumInplace(expected, 0);
		EXPECT_EQ(memcmp(stored, expected, BLCKSZ), 0);
		EXPECT_EQ(vq_bt_meta(stored)->magic, BTREE_MAGIC);
		// Block 0 is the metapage itself, so a root of 0 means that the tree has no root page yet.
		EXPECT_EQ(vq_bt_meta(stored)->root, 0u);
	}
}

}							/* namespace */
