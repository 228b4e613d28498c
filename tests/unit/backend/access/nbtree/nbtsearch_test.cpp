/*
 * Tests of B-tree search: comparing a key with an entry (nulls and
 * descending columns), binary search on leaf and inner pages, and scans
 * positioned with _bt_first and stepped with _bt_next in both directions,
 * over trees of several levels and over equal keys spanning pages.
 */
#include "btree_fixture.h"
#include "multiproc.h"

#include <algorithm>
#include <map>
#include <random>

#include "access/skey.h"
#include "utils/fmgroids.h"

#include <atomic>
#include <sched.h>

namespace
{

constexpr Oid kInt4Lt = fn_oid::int4lt;
constexpr Oid kInt4Le = fn_oid::int4le;
constexpr Oid kInt4Eq = fn_oid::int4eq;
constexpr Oid kInt4Ge = fn_oid::int4ge;
constexpr Oid kInt4Gt = fn_oid::int4gt;

class BTreeSearchTest : public BTreeTest
{
protected:
	/* A scan of the index with its B-tree state, as the method's begin-scan routine leaves it. */
	IndexScanDescriptor begin_scan(Relation index, std::vector<ScanKeyData> keys)
	{
		IndexScanDescriptor scan = static_cast<IndexScanDescriptor>(palloc0(sizeof(IndexScanDescriptorData)));
		BTreeScanState *so = static_cast<BTreeScanState *>(palloc0(sizeof(BTreeScanState)));

		scan->indexRelation = index;
		scan->keyCount = static_cast<int32>(keys.size());
		if (!keys.empty())
		{
			scan->keys = static_cast<ScanKey>(palloc(keys.size() * sizeof(ScanKeyData)));
			std::copy(keys.begin(), keys.end(), scan->keys);
			so->keys = static_cast<ScanKey>(palloc(keys.size() * sizeof(ScanKeyData)));
		}
		so->markedItemIndex = -1;
		scan->methodState = so;
		return scan;
	}

	static ScanKeyData key(StrategyNumber strategy, int32 value)
	{
		static const Oid procs[] = {0, kInt4Lt, kInt4Le, kInt4Eq, kInt4Ge, kInt4Gt};
		ScanKeyData k;

		ScanKeyEntryInitialize(&k, 0, 1, strategy, InvalidOid, InvalidOid, procs[strategy], Int32GetDatum(value));
		return k;
	}

	/* The keys the scan returns, reading each entry's key back through its heap locator's map. */
	std::vector<int32> run_scan(Relation index, std::vector<ScanKeyData> keys, ScanOrder dir,
								const std::map<uint64, int32> &keyOf, std::vector<ItemPointerData> *tids = nullptr)
	{
		IndexScanDescriptor scan = begin_scan(index, std::move(keys));
		std::vector<int32> out;

		for (bool more = _bt_first(scan, dir); more; more = _bt_next(scan, dir))
		{
			out.push_back(keyOf.at(tid_key(scan->heapTuple.t_self)));
			if (tids != nullptr)
				tids->push_back(scan->heapTuple.t_self);
		}
		BTreeScanState *so = static_cast<BTreeScanState *>(scan->methodState);

		EXPECT_FALSE(vq_bt_position_valid(so->currentPos)) << "a finished scan holds no pin";
		return out;
	}

	static uint64 tid_key(const ItemPointerData &t)
	{
		return (static_cast<uint64>(ItemPointerGetBlockNumber(&t)) << 16) | t.ip_posid;
	}
};

TEST_F(BTreeSearchTest, CompareOrdersNullsAndDescendingColumns)
{
	struct Case
	{
		const char *name;
		int16		option;
		bool		keyNull;
		int32		keyValue;
		bool		entryNull;
		int32		entryValue;
		int			sign;		/* of key versus entry */
	};
	const Case	cases[] = {
		{"less", 0, false, 1, false, 2, -1},
		{"equal", 0, false, 2, false, 2, 0},
		{"greater", 0, false, 3, false, 2, 1},
		{"descending flips values", VQ_INDOPTION_DESC, false, 1, false, 2, 1},
		{"null key after values", 0, true, 0, false, 2, 1},
		{"null entry after values", 0, false, 2, true, 0, -1},
		{"nulls equal", 0, true, 0, true, 0, 0},
		{"nulls first: null key before", VQ_INDOPTION_NULLS_FIRST, true, 0, false, 2, -1},
		{"nulls first: null entry before", VQ_INDOPTION_NULLS_FIRST, false, 2, true, 0, 1},
		{"descending keeps nulls last", VQ_INDOPTION_DESC, true, 0, false, 2, 1},
	};
	Oid			relid = 17300;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		Relation	index = this->index({.relid = relid++, .options = {c.option}});
		alignas(8) char page[BLCKSZ];

		_bt_pageinit(page, BLCKSZ);
		vq_bt_special(page)->flags = BTREE_PAGE_LEAF;

		IndexTuple	entry = int4_entry(index, {c.entryValue}, tid(1, 1), {c.entryNull});

		ASSERT_TRUE(PageAddItem(page, entry, IndexTupleSize(entry), 1, false, false));

		IndexTuple	probe = int4_entry(index, {c.keyValue}, tid(1, 1), {c.keyNull});
		ScanKey		skey = _bt_mkscankey(index, probe);
		int32		r = _bt_compare(index, 1, skey, page, 1);

		EXPECT_EQ((r > 0) - (r < 0), c.sign);
		_bt_freeskey(skey);
	}
}

TEST_F(BTreeSearchTest, BinarySearchFindsFirstOrNextKeyOnLeavesAndDownlinkOnInnerPages)
{
	Relation	index = this->index({.relid = 17310});
	alignas(8) char leaf[BLCKSZ];
	alignas(8) char inner[BLCKSZ];

	/* Both pages: high key 100 at 1, then 10, 20, 20, 30 (the inner page's first item is minus infinity). */
	for (char *p : {leaf, inner})
	{
		_bt_pageinit(p, BLCKSZ);
		vq_bt_special(p)->flags = p == leaf ? BTREE_PAGE_LEAF : 0;
		vq_bt_special(p)->nextBlock = 9;
		for (int32 k : {100, 10, 20, 20, 30})
		{
			IndexTuple	itup = int4_entry(index, {k}, tid(1, 1));

			ASSERT_TRUE(vq_bt_add_item(p, itup, IndexTupleSize(itup),
									   static_cast<OffsetNumber>(PageGetMaxOffsetNumber(p) + 1)));
			pfree(itup);
		}
	}

	struct Case
	{
		int32		key;
		bool		nextkey;
		OffsetNumber leafResult;	/* first entry >= (or >) the key */
		OffsetNumber innerResult;	/* last item < (or <=) the key */
	};
	const Case	cases[] = {
		{5, false, 2, 2},	{10, false, 2, 2}, {10, true, 3, 2},	{20, false, 3, 2},
		{20, true, 5, 4},	{25, false, 5, 4}, {30, true, 6, 5},	{99, false, 6, 5},
	};
	std::vector<Buffer> pins;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "key " << c.key << " nextkey " << c.nextkey);
		IndexTuple	probe = int4_entry(index, {c.key}, tid(1, 1));
		ScanKey		skey = _bt_mkscankey(index, probe);

		for (bool isLeaf : {true, false})
		{
			/* _bt_binsrch reads a buffer: place the page in a local buffer of a scratch block. */
			Buffer		buf = _bt_getbuf(index, BTREE_NEW_PAGE, BTREE_WRITE);

			memcpy(BufferGetPage(buf), isLeaf ? leaf : inner, BLCKSZ);
			EXPECT_EQ(_bt_binsrch(index, buf, 1, skey, c.nextkey), isLeaf ? c.leafResult : c.innerResult)
				<< (isLeaf ? "leaf" : "inner page");
			_bt_pageinit(BufferGetPage(buf), BLCKSZ);
			_bt_relbuf(index, buf);
		}
		_bt_freeskey(skey);
	}
}

TEST_F(BTreeSearchTest, EmptyIndexYieldsNothing)
{
	Relation	index = this->index({.relid = 17320});
	std::map<uint64, int32> none;

	EXPECT_TRUE(run_scan(index, {}, ForwardScanDirection, none).empty());
	EXPECT_TRUE(run_scan(index, {key(BTREE_EQUAL, 1)}, BackwardScanDirection, none).empty());
	EXPECT_EQ(_bt_get_endpoint(index, 0, false), InvalidBuffer);
}

TEST_F(BTreeSearchTest, ScansOfATallTreeReturnEveryKeyInOrder)
{
	/*
	 * 10^5 random keys, each value 0 .. 4999 twenty times, so that equal
	 * keys span pages; a scan with a condition positions with it and reads
	 * the rest, filtering.
	 */
	constexpr int kEntries = 100000;
	constexpr int kValues = 5000;
	/* Three key columns: 24-byte entries, so that 10^5 of them need three levels. */
	Relation	index = this->index({.relid = 17330, .columns = {"k", "a", "b"}});
	std::vector<int32> keys(kEntries);
	std::map<uint64, int32> keyOf;

	for (int i = 0; i < kEntries; i++)
		keys[i] = i % kValues;
	std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
	for (int i = 0; i < kEntries; i++)
	{
		IndexTuple	itup = int4_entry(index, {keys[i], 0, 0}, nth_tid(i));

		_bt_doinsert(index, itup, UNIQUE_CHECK_NONE, nullptr);
		pfree(itup);
		keyOf[tid_key(nth_tid(i))] = keys[i];
	}

	VqBtreeCheck check = vq_test_btree_check(index);

	ASSERT_TRUE(check.problems.empty()) << check.problems[0];
	ASSERT_GE(check.height, 3);

	std::vector<int32> sorted = keys;

	std::sort(sorted.begin(), sorted.end());

	struct Case
	{
		const char *name;
		std::vector<ScanKeyData> keys;
		bool		(*match)(int32);
	};
	const Case	cases[] = {
		{"no condition", {}, [](int32) { return true; }},
		{"< 100", {key(BTREE_LESS, 100)}, [](int32 v) { return v < 100; }},
		{"<= 100", {key(BTREE_LESS_EQUAL, 100)}, [](int32 v) { return v <= 100; }},
		{"= 2500", {key(BTREE_EQUAL, 2500)}, [](int32 v) { return v == 2500; }},
		{">= 4900", {key(BTREE_GREATER_EQUAL, 4900)}, [](int32 v) { return v >= 4900; }},
		{"> 4900", {key(BTREE_GREATER, 4900)}, [](int32 v) { return v > 4900; }},
		{"> 10 and < 20", {key(BTREE_GREATER, 10), key(BTREE_LESS, 20)}, [](int32 v) { return v > 10 && v < 20; }},
		{"= 9999 (absent)", {key(BTREE_EQUAL, 9999)}, [](int32) { return false; }},
		{"< 0 (before all)", {key(BTREE_LESS, 0)}, [](int32) { return false; }},
	};

	for (const Case &c : cases)
	{
		std::vector<int32> expected;

		std::copy_if(sorted.begin(), sorted.end(), std::back_inserter(expected), c.match);

		SCOPED_TRACE(c.name);
		std::vector<ItemPointerData> forwardTids;
		std::vector<int32> forward = run_scan(index, c.keys, ForwardScanDirection, keyOf, &forwardTids);

		EXPECT_EQ(forward, expected) << "forward";

		std::vector<ItemPointerData> backwardTids;
		std::vector<int32> backward = run_scan(index, c.keys, BackwardScanDirection, keyOf, &backwardTids);

		std::reverse(expected.begin(), expected.end());
		EXPECT_EQ(backward, expected) << "backward";

		/* Each entry once, the backward scan exactly the forward one reversed. */
		std::reverse(backwardTids.begin(), backwardTids.end());
		EXPECT_TRUE(std::equal(forwardTids.begin(), forwardTids.end(), backwardTids.begin(), backwardTids.end(),
							   [](const auto &a, const auto &b) { return ItemPointerEquals(&a, &b); }));
	}
}

/*
 * A key of another type than the column's (int8 against int4 keys) is
 * compared through its family's cross-type support procedure, which the
 * built-in integer family carries; a type the family has no procedure for
 * (float8) cannot start a scan.
 */
TEST_F(BTreeSearchTest, KeysOfAnotherTypeUseTheFamilysCrossTypeProcedure)
{
	constexpr Oid kInt48Eq = fn_oid::int48eq;
	constexpr Oid kInt48Ge = fn_oid::int48ge;
	constexpr Oid kFloat8Eq = fn_oid::float8eq;
	Relation	index = this->index({.relid = 17325});
	std::map<uint64, int32> keyOf;

	for (int32 v = 0; v < 50; v++)
	{
		IndexTuple	itup = int4_entry(index, {v * 2}, nth_tid(v));

		_bt_doinsert(index, itup, UNIQUE_CHECK_NONE, nullptr);
		pfree(itup);
		keyOf[tid_key(nth_tid(v))] = v * 2;
	}

	auto		typed_key = [](StrategyNumber strategy, Oid subtype, RegProcedure proc, Datum value) {
		ScanKeyData k;

		ScanKeyEntryInitialize(&k, 0, 1, strategy, subtype, InvalidOid, proc, value);
		return k;
	};
	auto		int8_key = [&](StrategyNumber strategy, RegProcedure proc, int64 value) {
		return typed_key(strategy, type_oid::int8, proc, Int64GetDatum(value));
	};

	begin();
	CaughtError missing = catch_error([&] {
		(void) run_scan(index, {typed_key(BTREE_EQUAL, type_oid::float8, kFloat8Eq, Float8GetDatum(42.0))},
						ForwardScanDirection, keyOf);
	});

	EXPECT_EQ(missing.message, "missing support function 1(23,701) for attribute 1 of index \"" +
			  std::string(RelationGetRelationName(index)) + "\"");
	abort();

	begin();
	EXPECT_EQ(run_scan(index, {int8_key(BTREE_EQUAL, kInt48Eq, 42)}, ForwardScanDirection, keyOf),
			  (std::vector<int32>{42}));
	EXPECT_EQ(run_scan(index, {int8_key(BTREE_GREATER_EQUAL, kInt48Ge, 93)}, BackwardScanDirection, keyOf),
			  (std::vector<int32>{98, 96, 94}));
	/* a value beyond every int4 still compares */
	EXPECT_TRUE(run_scan(index, {int8_key(BTREE_GREATER_EQUAL, kInt48Ge, INT64_C(1) << 40)}, ForwardScanDirection,
						 keyOf).empty());
	abort();
}

TEST_F(BTreeSearchTest, BackwardEqualityScanStartsAtTheLastOfEqualKeysSpanningPages)
{
	Relation	index = this->index({.relid = 17340});
	std::map<uint64, int32> keyOf;
	int			n = 0;

	/* 1000 entries of 500 (about three leaves) between runs of 1 .. 499 and 501 .. 999. */
	for (int32 k = 1; k < 1000; k++)
	{
		int			copies = k == 500 ? 1000 : 1;

		for (int c = 0; c < copies; c++, n++)
		{
			insert_key(index, k, nth_tid(n));
			keyOf[tid_key(nth_tid(n))] = k;
		}
	}
	ASSERT_GE(vq_test_btree_check(index).pagesPerLevel[0], 4);

	std::vector<ItemPointerData> tids;
	std::vector<int32> got = run_scan(index, {key(BTREE_EQUAL, 500)}, BackwardScanDirection, keyOf, &tids);

	EXPECT_EQ(got, std::vector<int32>(1000, 500));
	ASSERT_FALSE(tids.empty());

	/* The first entry returned is the last entry of 500 on the leaves. */
	VqBtreeCheck check = vq_test_btree_check(index);
	auto		lastOf500 = std::find_if(check.leafTids.rbegin(), check.leafTids.rend(),
										 [&](const auto &t) { return keyOf.at(tid_key(t)) == 500; });

	ASSERT_NE(lastOf500, check.leafTids.rend());
	EXPECT_TRUE(ItemPointerEquals(&tids[0], &*lastOf500));
}

TEST_F(BTreeSearchTest, ScanReturnsEachKeyOnceWhilePagesSplitUnderIt)
{
	/*
	 * Between two steps of a scan, the page it stands on and the pages next
	 * to it split (odd keys inserted among even ones): the scan goes on
	 * from the links it saved, returns every even key once and never one
	 * key twice.
	 */
	const ScanOrder directions[] = {ForwardScanDirection, BackwardScanDirection};
	Oid			relid = 17350;

	for (ScanOrder dir : directions)
	{
		SCOPED_TRACE(dir == ForwardScanDirection ? "forward" : "backward");
		Relation	index = this->index({.relid = relid++});
		std::map<uint64, int32> keyOf;
		uint32		n = 0;

		for (int32 k = 0; k < 20000; k += 2, n++)
		{
			insert_key(index, k, nth_tid(n));
			keyOf[tid_key(nth_tid(n))] = k;
		}

		IndexScanDescriptor scan = begin_scan(index, {});
		std::vector<int32> got;
		int32		split_around = -1;

		for (bool more = _bt_first(scan, dir); more; more = _bt_next(scan, dir))
		{
			int32		k = keyOf.at(tid_key(scan->heapTuple.t_self));

			got.push_back(k);
			if (got.size() == 3000 || got.size() == 6000)
			{
				/* 1500 odd keys around the scan's place: the current page and its neighbours split. */
				split_around = k;
				for (int32 odd = std::max(1, (k | 1) - 1500); odd < std::min(20000, (k | 1) + 1500); odd += 2, n++)
				{
					insert_key(index, odd, nth_tid(n));
					keyOf[tid_key(nth_tid(n))] = odd;
				}
			}
		}
		ASSERT_GE(split_around, 0);
		expect_sound(index, nullptr, "after the scan");

		std::vector<int32> evens;

		for (int32 k : got)
			if (k % 2 == 0)
				evens.push_back(k);
		EXPECT_EQ(evens.size(), 10000u) << "every even key once";
		for (size_t i = 1; i < got.size(); i++)
		{
			bool		ordered = dir == ForwardScanDirection ? got[i - 1] < got[i] : got[i - 1] > got[i];

			ASSERT_TRUE(ordered) << "entries " << i - 1 << " and " << i << ": " << got[i - 1] << ", " << got[i];
		}
	}
}

TEST_F(BTreeSearchTest, ScansStepOverAnEmptiedLeafAndWalkLeftPastADeletedPage)
{
	/*
	 * A middle leaf X between L and R: emptied by vacuum (only its high key
	 * left), the scans read past it in both directions; unlinked and marked
	 * deleted while a backward scan stands on it, the walk left goes back
	 * to X, steps right to R, and reaches L through R's left link.
	 */
	enum class Change { Emptied, Deleted };
	const Change changes[] = {Change::Emptied, Change::Deleted};
	Oid			relid = 17360;

	for (Change change : changes)
	{
		SCOPED_TRACE(change == Change::Emptied ? "emptied" : "deleted");
		Relation	index = this->index({.relid = relid++});
		std::map<uint64, int32> keyOf;

		for (int32 k = 0; k < 2000; k++)
		{
			insert_key(index, k, nth_tid(static_cast<uint32>(k)));
			keyOf[tid_key(nth_tid(static_cast<uint32>(k)))] = k;
		}

		std::vector<BlockNumber> leaves;
		Buffer		buf = _bt_get_endpoint(index, 0, false);

		for (;;)
		{
			leaves.push_back(BufferGetBlockNumber(buf));
			BlockNumber next = vq_bt_special(BufferGetPage(buf))->nextBlock;

			if (next == 0)
				break;
			buf = _bt_relandgetbuf(index, buf, next, BTREE_READ);
		}
		_bt_relbuf(index, buf);
		ASSERT_GE(leaves.size(), 5u);

		BlockNumber left = leaves[1];
		BlockNumber x = leaves[2];
		BlockNumber right = leaves[3];
		std::vector<int32> onX;
		std::vector<int32> expected;

		buf = _bt_getbuf(index, x, BTREE_READ);
		for (OffsetNumber off = 2; off <= PageGetMaxOffsetNumber(BufferGetPage(buf)); off++)
		{
			Page		page = BufferGetPage(buf);

			onX.push_back(keyOf.at(tid_key(reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)))->t_tid)));
		}
		_bt_relbuf(index, buf);

		if (change == Change::Emptied)
		{
			buf = ReadBuffer(index, x);
			LockBufferForCleanup(buf);

			std::vector<OffsetNumber> all;

			for (OffsetNumber off = 2; off <= PageGetMaxOffsetNumber(BufferGetPage(buf)); off++)
				all.push_back(off);
			_bt_delitems_vacuum(index, buf, all.data(), static_cast<int>(all.size()), 0);
			_bt_relbuf(index, buf);

			for (int32 k = 0; k < 2000; k++)
				if (std::find(onX.begin(), onX.end(), k) == onX.end())
					expected.push_back(k);
			EXPECT_EQ(run_scan(index, {}, ForwardScanDirection, keyOf), expected);
			std::reverse(expected.begin(), expected.end());
			EXPECT_EQ(run_scan(index, {}, BackwardScanDirection, keyOf), expected);
			continue;
		}

		/* Backward until the scan stands on X, then X leaves the chain under it. */
		IndexScanDescriptor scan = begin_scan(index, {});
		BTreeScanState *so = static_cast<BTreeScanState *>(scan->methodState);
		std::vector<int32> got;
		bool		more = _bt_first(scan, BackwardScanDirection);

		for (; more && BufferGetBlockNumber(so->currentPos.buffer) != x; more = _bt_next(scan, BackwardScanDirection))
			got.push_back(keyOf.at(tid_key(scan->heapTuple.t_self)));
		ASSERT_TRUE(more);

		Buffer		lbuf = _bt_getbuf(index, left, BTREE_WRITE);
		Buffer		xbuf = _bt_getbuf(index, x, BTREE_WRITE);
		Buffer		rbuf = _bt_getbuf(index, right, BTREE_WRITE);

		vq_bt_special(BufferGetPage(lbuf))->nextBlock = right;
		vq_bt_special(BufferGetPage(rbuf))->prevBlock = left;
		vq_bt_special(BufferGetPage(xbuf))->flags |= BTREE_PAGE_DELETED;
		for (Buffer b : {lbuf, xbuf, rbuf})
		{
			MarkBufferDirty(b);
			_bt_relbuf(index, b);
		}

		for (; more; more = _bt_next(scan, BackwardScanDirection))
			got.push_back(keyOf.at(tid_key(scan->heapTuple.t_self)));
		for (int32 k = 1999; k >= 0; k--)
			expected.push_back(k);
		EXPECT_EQ(got, expected) << "the entries of X were loaded before it went";
		EXPECT_FALSE(vq_bt_position_valid(so->currentPos));
	}
}

/* ---------------------------------------------------------------------
 * Inserters and scanners in parallel processes
 * ---------------------------------------------------------------------
 */

constexpr Oid kParallelIndex = 17401;
constexpr int32 kParallelKeys = 20000;	/* even keys 0 .. 2 * (kParallelKeys - 1) before the inserters start */

struct ParallelBoard
{
	std::atomic<int> inserting;		/* inserters still running */
	std::atomic<int> scans;			/* scans finished */
};

/*
 * A session with buffers and a reference to the index's entry, built from
 * its catalog rows; the setup (write_cluster) writes the catalogs and the
 * index's rows first.
 */
Relation
become_index_user(bool write_cluster)
{
	if (!write_cluster)
		vq_test_become_btree_cluster_session();
	else
		vq_test_become_btree_cluster_session([] { vq_test_catalog_add_btree_index({.relid = kParallelIndex}); });
	return vq_heap_child_relation(kParallelIndex);
}

/* The heap locator that stands for key k (no heap behind it), and back. */
ItemPointerData
locator_of(int32 k)
{
	return vq_test_nth_locator(static_cast<uint32>(k));
}

int32
key_of(const ItemPointerData &t)
{
	return static_cast<int32>(vq_test_locator_number(t));
}

void
insert_parallel_key(Relation index, int32 k)
{
	IndexTuple	itup = BTreeTest::int4_entry(index, {k}, locator_of(k));

	_bt_doinsert(index, itup, UNIQUE_CHECK_NONE, nullptr);
	pfree(itup);
}

/* argv: none.  Makes the index with the even keys. */
VQ_MULTIPROC_ROLE(parallel_setup)
{
	Relation	index = become_index_user(true);

	for (int32 k = 0; k < kParallelKeys; k++)
		insert_parallel_key(index, 2 * k);
	FlushRelationBuffers(index);
	return 0;
}

/* argv: residue (1 or 3).  Inserts the odd keys of that residue modulo 4, in a shuffled order. */
VQ_MULTIPROC_ROLE(parallel_inserter)
{
	Relation	index = become_index_user(false);
	auto	   *b = static_cast<ParallelBoard *>(multiproc_shared_area());
	int32		residue = atoi(argv[1]);
	std::vector<int32> keys;

	for (int32 k = residue; k < 2 * kParallelKeys; k += 4)
		keys.push_back(k);
	std::shuffle(keys.begin(), keys.end(), std::mt19937(static_cast<unsigned>(residue)));
	/* Wait for a scan to be under way, so that pages split under it. */
	CHILD_CHECK(poll_until([&] { return b->scans.load() >= 1; }, 20000));
	for (int32 k : keys)
		insert_parallel_key(index, k);
	b->inserting--;
	return 0;
}

/*
 * argv: direction (1 or -1).  Scans the whole index again and again while
 * inserters run: every even key once, keys strictly ordered, each scan
 * holding no pin at its end.
 */
VQ_MULTIPROC_ROLE(parallel_scanner)
{
	Relation	index = become_index_user(false);
	auto	   *b = static_cast<ParallelBoard *>(multiproc_shared_area());
	ScanOrder	dir = atoi(argv[1]) > 0 ? ForwardScanDirection : BackwardScanDirection;
	int			rounds = 0;

	do
	{
		IndexScanDescriptorData scan{};
		BTreeScanState *so = static_cast<BTreeScanState *>(palloc0(sizeof(BTreeScanState)));

		so->markedItemIndex = -1;
		scan.indexRelation = index;
		scan.methodState = so;

		int32		evens = 0;
		int32		last = dir == ForwardScanDirection ? -1 : 2 * kParallelKeys;

		for (bool more = _bt_first(&scan, dir); more; more = _bt_next(&scan, dir))
		{
			int32		k = key_of(scan.heapTuple.t_self);

			CHILD_CHECK(dir == ForwardScanDirection ? k > last : k < last);
			last = k;
			if (k % 2 == 0)
				evens++;
			/* Let the inserters run while this scan stands on its page: splits happen under it. */
			sched_yield();
		}
		CHILD_CHECK(evens == kParallelKeys);
		CHILD_CHECK(!vq_bt_position_valid(so->currentPos));
		pfree(so);
		rounds++;
		b->scans++;
	} while ((b->inserting.load() > 0 && rounds < 500) || rounds < 2);
	return 0;
}

/* argv: none.  The tree after the load: sound, with every key once. */
VQ_MULTIPROC_ROLE(parallel_check)
{
	Relation	index = become_index_user(false);
	std::vector<ItemPointerData> all;

	for (int32 k = 0; k < 2 * kParallelKeys; k++)
		all.push_back(locator_of(k));

	VqBtreeCheck check = vq_test_btree_check(index, &all);

	for (const std::string &p : check.problems)
		fprintf(stderr, "%s\n", p.c_str());
	CHILD_CHECK(check.problems.empty());
	return 0;
}

class ParallelScanTest : public WalTest
{
};

TEST_F(ParallelScanTest, ScansSeeEveryEarlierKeyOnceWhileInsertersSplitPages)
{
	area_size_ = sizeof(ParallelBoard);
	ASSERT_TRUE(StartClusterWal(kBtreeDb));
	ASSERT_EQ(WaitOne(StartRole("parallel_setup")).exit_code, 0);

	auto	   *b = static_cast<ParallelBoard *>(multiproc_shared_area());

	b->inserting = 2;
	std::vector<int> roles = {
		StartRole("parallel_scanner", {"1"}),
		StartRole("parallel_scanner", {"-1"}),
		StartRole("parallel_inserter", {"1"}),
		StartRole("parallel_inserter", {"3"}),
	};

	for (int r : roles)
		EXPECT_EQ(WaitOne(r, 30000).exit_code, 0) << "role " << r;
	EXPECT_GE(b->scans.load(), 4);
	EXPECT_EQ(WaitOne(StartRole("parallel_check")).exit_code, 0);
}

}								/* namespace */
