/*
 * Tests of B-tree scan keys: the reduction of a scan's conditions (kept
 * keys, required flags, contradictions), = ANY(array) conditions and their
 * stepping, the per-entry check with its early stop, insertion keys, and
 * the shared table of vacuum cycle ids.
 */
#include "multiproc.h"
#include "vq_test_cluster.h"
#include "vq_test_relation.h"
#include "btree_index_support.h"

#include <deque>
#include <string>
#include <vector>

#include "access/itup.h"
#include "access/nbtree.h"
#include "storage/bufpage.h"
#include "storage/lwlock.h"
#include "storage/shmem.h"
#include "utils/array.h"

namespace
{

// This flag is part of the two null tests below as well, so code that tests SK_ISNULL alone, as
// init_key and preprocessed do, catches all three kinds and leaves the argument unread. What tells
// a null test from a comparison with null is the extra search bit.
constexpr int kNull = SK_ISNULL;						/* a comparison with a null value */
constexpr int kIsNull = SK_ISNULL | VQ_SK_SEARCH_NULL;
constexpr int kNotNull = SK_ISNULL | VQ_SK_SEARCH_NOT_NULL;
constexpr int kFwd = VQ_SK_BT_REQUIRED_FORWARD;
constexpr int kBwd = VQ_SK_BT_REQUIRED_BACKWARD;
constexpr int kBoth = kFwd | kBwd;
constexpr int16 kDesc = VQ_INDOPTION_DESC;
constexpr int16 kNullsFirst = VQ_INDOPTION_NULLS_FIRST;

/* A condition as a test writes it: column, strategy, value, flags, right-hand type. */
struct Cond
{
	int			col;
	// Strategies are the B-tree numbers 1 to 5 for <, <=, =, >= and >. A null test may carry 0,
	// but a condition without SK_ISNULL needs at least 1, because init_key indexes the procedure
	// table with strategy - 1.
	int			strategy;
	int			value;
	int			flags = 0;
	Oid			subtype = InvalidOid;
};

/* A preprocessed key as expected: column, strategy, value (when not a null test), required bits. */
struct OutKey
{
	int			col;
	int			strategy;
	int			value;
	int			required;
};

// Fills one scan key from a condition. A null condition gets no procedure and a zero argument; any
// other gets the comparison for its strategy and a datum built to match its right-hand type.
void
init_key(ScanKey key, const Cond &c)
{
	RegProcedure proc = InvalidOid;

	// Only > is mapped for an int8 right-hand side; another strategy with that type would leave
	// the key without a procedure, so a new int8 case needs its function added here.
	if (c.subtype == type_oid::int8)
		proc = c.strategy == BTREE_GREATER ? fn_oid::int48gt : InvalidOid;
	else if (!(c.flags & SK_ISNULL))
		proc = kInt4Procs[c.strategy - 1];
	Datum		arg = c.subtype == type_oid::int8	  ? Int64GetDatum(c.value)
		: c.subtype == type_oid::float8 ? Float8GetDatum(c.value)
										: Int32GetDatum(c.value);

	ScanKeyEntryInitialize(key, c.flags, static_cast<AttrNumber>(c.col), static_cast<StrategyNumber>(c.strategy),
						   c.subtype, InvalidOid, proc, (c.flags & SK_ISNULL) ? (Datum) 0 : arg);
}

constexpr auto call = vq_test_call_method;

/* An int4 array value with nulls where null_at says. */
Datum
int4_array(std::initializer_list<int> values, std::initializer_list<int> null_at = {})
{
	// Positions in null_at count from 0, and the value written at such a position is only a
	// placeholder: {3, 1, 3, 0} with {3} means 3, 1, 3, NULL.
	std::vector<Datum> elems;
	std::vector<bool> nulls_v;

	for (int v : values)
		elems.push_back(Int32GetDatum(v));
	nulls_v.assign(elems.size(), false);
	for (int i : null_at)
		nulls_v[i] = true;

	// The array constructor takes a plain bool array, which std::vector<bool> cannot supply
	// because it packs its elements, hence the copy. The fixed size limits a test array to 16
	// elements.
	bool		nulls[16] = {};
	int			dims[1] = {static_cast<int>(elems.size())};
	int			lbs[1] = {1};

	for (size_t i = 0; i < nulls_v.size(); i++)
		nulls[i] = nulls_v[i];
	// An array without elements has no dimensions at all, so it is built separately from a
	// one-dimensional array of length 0.
	if (elems.empty())
		return PointerGetDatum(construct_empty_array(type_oid::int4));
	return PointerGetDatum(construct_md_array(elems.data(), nulls, 1, dims, lbs, type_oid::int4, 4, true, 'i'));
}

/* In a transaction of a session of the cluster, whose catalogs hold the integer family the keys use. */
class BTreeKeyTest : public VqClusterTransactionTest
{
protected:
	void TearDown() override
	{
		// The scans go first, while the indexes they were opened on still have their contexts; the
		// base class then ends the transaction's surroundings. A scan with no method state has
		// nothing to end.
		for (IndexScanDescriptor scan : scans_)
			if (scan->methodState != nullptr)
				call(btendscan, {PointerGetDatum(scan)});
		for (RelationData &r : rels_)
			MemoryContextDelete(r.indexContext);
		VqClusterTransactionTest::TearDown();
	}

	Relation make_index(const std::vector<int16> &options)
	{
		// A deque keeps its elements in place when it grows at the end, so the pointers returned
		// for earlier indexes stay valid while a test makes more. A vector could move them.
		RelationData &r = rels_.emplace_back();

		r = {};
		r.classRow = vq_test_class_row("i", RELPERSISTENCE_PERMANENT, RELKIND_INDEX);
		vq_test_fill_int4_index(&r, options);
		return &r;
	}

	/* A scan of rel restarted with the conditions (arrays given by the caller in place of values). */
	IndexScanDescriptor begin(Relation rel, const std::vector<Cond> &conds, const std::vector<Datum> &arrays = {})
	{
		// Sets up a scan through the access method's own entry points, btbeginscan and then
		// btrescan. Array conditions take their values from arrays in order, one for each
		// condition flagged as an array and not null; the int value of such a condition is not
		// used.
		int			n = static_cast<int>(conds.size());
		IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(
			DatumGetPointer(call(btbeginscan, {PointerGetDatum(rel), Int32GetDatum(n), Int32GetDatum(0)})));
		// This vector is gone once begin returns, while the tests preprocess the keys later, so
		// the helper relies on btrescan taking its own copy.
		std::vector<ScanKeyData> keys(n);
		size_t		next_array = 0;

		// Registered before the restart, so that TearDown still ends the scan if btrescan raises
		// an error.
		scans_.push_back(scan);
		for (int i = 0; i < n; i++)
		{
			init_key(&keys[i], conds[i]);
			if (conds[i].flags & VQ_SK_SEARCH_ARRAY)
				keys[i].sk_argument = (conds[i].flags & SK_ISNULL) ? (Datum) 0 : arrays.at(next_array++);
		}
		call(btrescan, {PointerGetDatum(scan), PointerGetDatum(n > 0 ? keys.data() : nullptr), Int32GetDatum(n),
						PointerGetDatum(nullptr), Int32GetDatum(0)});
		return scan;
	}

	static BTreeScanState *state(IndexScanDescriptor scan) { return static_cast<BTreeScanState *>(scan->methodState); }

	/* The preprocessed keys as (column, strategy, value, required bits). */
	static std::vector<OutKey> preprocessed(IndexScanDescriptor scan)
	{
		// Reads back the result of the last preprocessing. Arguments are converted to int by the
		// key's subtype, so that 7, 7::int8 and 7::float8 all show as 7, and a null key shows as 0
		// because its argument has no meaning.
		BTreeScanState *so = state(scan);
		std::vector<OutKey> out;

		for (int i = 0; i < so->keyCount; i++)
		{
			const ScanKeyData &k = so->keys[i];
			int			value = (k.sk_flags & SK_ISNULL)		  ? 0
				: k.sk_subtype == type_oid::int8 ? static_cast<int>(DatumGetInt64(k.sk_argument))
				: k.sk_subtype == type_oid::float8 ? static_cast<int>(DatumGetFloat8(k.sk_argument))
												 : DatumGetInt32(k.sk_argument);

			// The mask drops the other flag bits, such as those for null tests and column order,
			// so expected keys need to name just the directions in which a key is required.
			out.push_back({k.sk_attno, k.sk_strategy, value, k.sk_flags & kBoth});
		}
		return out;
	}

	std::deque<RelationData> rels_;
	std::vector<IndexScanDescriptor> scans_;
};

// Turns keys into text so that a mismatch prints both lists in readable form; OutKey has no
// equality operator of its own.
std::string
describe(const std::vector<OutKey> &keys)
{
	std::string s;

	for (const OutKey &k : keys)
		s += "(" + std::to_string(k.col) + "," + std::to_string(k.strategy) + "," + std::to_string(k.value) + "," +
			std::to_string(k.required >> 16) + ")";
	return s;
}

// The expected required bits follow one rule: = is required both ways, < and <= forward, > and >=
// backward, but only while each earlier column is fixed by =. For a = 1 AND b > 3 AND c = 2, a
// gets both bits, b the backward one, and c none, because b leaves a range open.
TEST_F(BTreeKeyTest, PreprocessingKeepsTheBindingKeysAndFindsContradictions)
{
	struct Case
	{
		const char *what;
		std::vector<int16> options;
		std::vector<Cond> conds;
		bool		satisfiable;
		// On a descending column the strategy is mirrored to 6 - strategy, so x >= 2 AND x < 7
		// comes out as strategy 5 with 7 and strategy 2 with 2, and the directions swap with it.
		// IS NULL becomes an = key. IS NOT NULL becomes a bound on the side away from the nulls:
		// strategy 1 when they sort last, 5 when they sort first.
		std::vector<OutKey> expected;
	}			cases[] = {
		{"x > 5 AND x > 7", {0}, {{1, 5, 5}, {1, 5, 7}}, true, {{1, 5, 7, kBwd}}},
		{"x > 7 AND x > 5", {0}, {{1, 5, 7}, {1, 5, 5}}, true, {{1, 5, 7, kBwd}}},
		{"x = 5 AND x = 6", {0}, {{1, 3, 5}, {1, 3, 6}}, false, {}},
		{"x = 5 AND x = 5", {0}, {{1, 3, 5}, {1, 3, 5}}, true, {{1, 3, 5, kBoth}}},
		{"x = 5 AND x < 3", {0}, {{1, 3, 5}, {1, 1, 3}}, false, {}},
		{"x = 5 AND x < 9", {0}, {{1, 3, 5}, {1, 1, 9}}, true, {{1, 3, 5, kBoth}}},
		{"x = 5 AND x > 3 AND x <= 5", {0}, {{1, 3, 5}, {1, 5, 3}, {1, 2, 5}}, true, {{1, 3, 5, kBoth}}},
		{"x IS NULL AND x = 1", {0}, {{1, 3, 0, kIsNull}, {1, 3, 1}}, false, {}},
		{"x = 1 AND x IS NULL", {0}, {{1, 3, 1}, {1, 3, 0, kIsNull}}, false, {}},
		{"x IS NULL AND x < 4", {0}, {{1, 0, 0, kIsNull}, {1, 1, 4}}, false, {}},
		{"x = NULL alone", {0}, {{1, 3, 0, kNull}}, false, {}},
		{"x > 1 AND x < NULL", {0}, {{1, 5, 1}, {1, 1, 0, kNull}}, false, {}},
		{"x IS NULL alone", {0}, {{1, 0, 0, kIsNull}}, true, {{1, 3, 0, kBoth}}},
		{"x IS NOT NULL, nulls last", {0}, {{1, 0, 0, kNotNull}}, true, {{1, 1, 0, kFwd}}},
		{"x IS NOT NULL, nulls first", {kNullsFirst}, {{1, 0, 0, kNotNull}}, true, {{1, 5, 0, kBwd}}},
		{"x IS NOT NULL AND x < 5", {0}, {{1, 0, 0, kNotNull}, {1, 1, 5}}, true, {{1, 1, 5, kFwd}}},
		{"x < 5 AND x <= 5", {0}, {{1, 1, 5}, {1, 2, 5}}, true, {{1, 1, 5, kFwd}}},
		{"x < 6 AND x <= 5", {0}, {{1, 1, 6}, {1, 2, 5}}, true, {{1, 2, 5, kFwd}}},
		{"x > 3 AND x >= 3", {0}, {{1, 5, 3}, {1, 4, 3}}, true, {{1, 5, 3, kBwd}}},
		{"x > 3 AND x >= 4", {0}, {{1, 5, 3}, {1, 4, 4}}, true, {{1, 4, 4, kBwd}}},
		{"x > 1 AND x < 9 come out > first", {0}, {{1, 1, 9}, {1, 5, 1}}, true, {{1, 5, 1, kBwd}, {1, 1, 9, kFwd}}},
		{"descending x < 5", {kDesc}, {{1, 1, 5}}, true, {{1, 5, 5, kBwd}}},
		{"descending x < 5 AND x < 3", {kDesc}, {{1, 1, 5}, {1, 1, 3}}, true, {{1, 5, 3, kBwd}}},
		{"descending x >= 2 AND x < 7", {kDesc}, {{1, 4, 2}, {1, 1, 7}}, true, {{1, 5, 7, kBwd}, {1, 2, 2, kFwd}}},
		{"a = 1 AND b > 3 AND c = 2", {0, 0, 0}, {{1, 3, 1}, {2, 5, 3}, {3, 3, 2}}, true,
		 {{1, 3, 1, kBoth}, {2, 5, 3, kBwd}, {3, 3, 2, 0}}},
		{"a = 1 AND b = 2 AND c < 4", {0, 0, 0}, {{1, 3, 1}, {2, 3, 2}, {3, 1, 4}}, true,
		 {{1, 3, 1, kBoth}, {2, 3, 2, kBoth}, {3, 1, 4, kFwd}}},
		{"a > 1 AND b = 2", {0, 0}, {{1, 5, 1}, {2, 3, 2}}, true, {{1, 5, 1, kBwd}, {2, 3, 2, 0}}},
		{"b = 2 alone is not required", {0, 0}, {{2, 3, 2}}, true, {{2, 3, 2, 0}}},
		{"a = 1 AND c = 3 skips b", {0, 0, 0}, {{1, 3, 1}, {3, 3, 3}}, true, {{1, 3, 1, kBoth}, {3, 3, 3, 0}}},
		{"a = 1 AND a = 2 AND b = 3", {0, 0}, {{1, 3, 1}, {1, 3, 2}, {2, 3, 3}}, false, {}},
		/* The integer family compares int4 with int8: the tighter key alone stays. */
		{"x > 5 AND x > 7::int8", {0}, {{1, 5, 5}, {1, 5, 7, 0, type_oid::int8}}, true, {{1, 5, 7, kBwd}}},
		/* No operator of the family compares int4 with float8: both keys stay, the new one first. */
		{"x > 5 AND x > 7::float8", {0}, {{1, 5, 5}, {1, 5, 7, 0, type_oid::float8}}, true,
		 {{1, 5, 7, kBwd}, {1, 5, 5, kBwd}}},
	};

	for (const Case &c : cases)
	{
		Relation	rel = make_index(c.options);
		IndexScanDescriptor scan = begin(rel, c.conds);

		_bt_preprocess_keys(scan);
		EXPECT_EQ(state(scan)->satisfiable, c.satisfiable) << c.what;
		// Once the conditions contradict each other no entry can match, so the keys left behind
		// carry no meaning and are not compared.
		if (!c.satisfiable)
			continue;
		std::vector<OutKey> got = preprocessed(scan);

		EXPECT_EQ(describe(got), describe(c.expected)) << c.what;
	}
}

TEST_F(BTreeKeyTest, KeysOutOfColumnOrderAreAnError)
{
	Relation	rel = make_index({0, 0});
	// Column 2 comes before column 1. The scan is begun outside catch_error, so the test also
	// shows that the order is checked by preprocessing and not by btrescan.
	IndexScanDescriptor scan = begin(rel, {{2, 3, 1}, {1, 3, 1}});
	CaughtError e = catch_error([&] { _bt_preprocess_keys(scan); });

	EXPECT_TRUE(e.raised);
	EXPECT_EQ(e.message, "btree index keys must be ordered by attribute");
}

TEST_F(BTreeKeyTest, KeysFixedTwiceAreCommutedOnce)
{
	/* The next primitive scan preprocesses the same key copy again. */
	Relation	rel = make_index({kDesc});
	// On the descending column, < 5 and < 3 become strategy 5 and the tighter 3 stays. Were the
	// second pass to mirror the strategy again, 5 would go back to 1 and the required direction
	// would turn to forward.
	IndexScanDescriptor scan = begin(rel, {{1, 1, 5}, {1, 1, 3}});

	_bt_preprocess_keys(scan);
	_bt_preprocess_keys(scan);
	EXPECT_EQ(describe(preprocessed(scan)), describe({{1, 5, 3, kBwd}}));
}

// For < and <= the greatest element is enough, since x < 5 OR x < 9 is the same as x < 9; for >
// and >= it is the least. Nulls are dropped because a comparison with null is never true, and when
// nothing remains the whole condition can match no entry.
TEST_F(BTreeKeyTest, ArrayConditionsBecomeSortedValueListsOrPlainBounds)
{
	constexpr int kArr = VQ_SK_SEARCH_ARRAY;
	struct Case
	{
		const char *what;
		int16		option;
		int			strategy;
		int			flags;
		Datum		array;
		// 1 means the condition is kept as a list to step through, 0 that it became a plain bound,
		// and -1 that it can never be satisfied.
		int			arrayKeyCount;
		std::vector<int> values;	/* = ANY: the list; else the bound the key became */
	}			cases[] = {
		{"= ANY {3,1,3,NULL}", 0, 3, kArr, int4_array({3, 1, 3, 0}, {3}), 1, {1, 3}},
		{"= ANY {3,1,3,NULL} descending", kDesc, 3, kArr, int4_array({3, 1, 3, 0}, {3}), 1, {3, 1}},
		{"= ANY {7}", 0, 3, kArr, int4_array({7}), 1, {7}},
		{"< ANY {5,9}", 0, 1, kArr, int4_array({5, 9}), 0, {9}},
		{"<= ANY {9,5}", 0, 2, kArr, int4_array({9, 5}), 0, {9}},
		{"> ANY {5,9}", 0, 5, kArr, int4_array({9, 5}), 0, {5}},
		{">= ANY {5,NULL,2}", 0, 4, kArr, int4_array({5, 0, 2}, {1}), 0, {2}},
		{"= ANY NULL", 0, 3, kArr | SK_ISNULL, (Datum) 0, -1, {}},
		{"= ANY {}", 0, 3, kArr, int4_array({}), -1, {}},
		{"= ANY {NULL,NULL}", 0, 3, kArr, int4_array({0, 0}, {0, 1}), -1, {}},
		{"< ANY {NULL}", 0, 1, kArr, int4_array({0}, {0}), -1, {}},
	};

	for (const Case &c : cases)
	{
		Relation	rel = make_index({c.option});
		IndexScanDescriptor scan = begin(rel, {{1, c.strategy, 0, c.flags}}, {c.array});
		BTreeScanState *so = state(scan);

		// Read straight after begin: the arrays are worked out by the restart of the scan, before
		// any call of _bt_preprocess_keys.
		ASSERT_EQ(so->arrayKeyCount, c.arrayKeyCount) << c.what;
		if (c.arrayKeyCount == 1)
		{
			std::vector<int> got;

			for (int i = 0; i < so->arrayKeys[0].elementCount; i++)
				got.push_back(DatumGetInt32(so->arrayKeys[0].elements[i]));
			EXPECT_EQ(got, c.values) << c.what;
		}
		else if (c.arrayKeyCount == 0)
		{
			ASSERT_NE(so->arrayKeyData, nullptr) << c.what;
			EXPECT_EQ(DatumGetInt32(so->arrayKeyData[0].sk_argument), c.values[0]) << c.what;
			// With the array flag still set, later steps would take the single bound for a pointer
			// to an array.
			EXPECT_FALSE(so->arrayKeyData[0].sk_flags & VQ_SK_SEARCH_ARRAY) << c.what;
		}
		/* An unsatisfiable array ends the scan before the index is read. */
		if (c.arrayKeyCount < 0)
		{
			EXPECT_FALSE(DatumGetBool(call(btgettuple, {PointerGetDatum(scan), Int32GetDatum(1)}))) << c.what;
		}
	}
}

// The last column steps fastest, and an earlier one moves only when those after it wrap. The
// arrays are given unsorted on purpose: {2, 1} and {30, 10, 20} must be stepped through as 1, 2
// and 10, 20, 30, which makes 2 * 3 = 6 combinations.
TEST_F(BTreeKeyTest, ArrayValuesStepLikeAnOdometerBothWaysAndRestoreTheMark)
{
	constexpr int kArr = VQ_SK_SEARCH_ARRAY;
	Relation	rel = make_index({0, 0});
	IndexScanDescriptor scan =
		begin(rel, {{1, 3, 0, kArr}, {2, 3, 0, kArr}}, {int4_array({2, 1}), int4_array({30, 10, 20})});
	BTreeScanState *so = state(scan);
	auto		current = [&] {
		return std::to_string(DatumGetInt32(so->arrayKeyData[0].sk_argument)) + "/" +
			std::to_string(DatumGetInt32(so->arrayKeyData[1].sk_argument));
	};

	ASSERT_EQ(so->arrayKeyCount, 2);
	struct
	{
		ScanOrder	dir;
		std::vector<std::string> sequence;
	}			runs[] = {
		{ForwardScanDirection, {"1/10", "1/20", "1/30", "2/10", "2/20", "2/30"}},
		{BackwardScanDirection, {"2/30", "2/20", "2/10", "1/30", "1/20", "1/10"}},
	};

	for (const auto &run : runs)
	{
		std::vector<std::string> seen;

		_bt_start_array_keys(scan, run.dir);
		seen.push_back(current());
		int			steps = 0;

		// The step count only bounds the loop: with an advance that never reported the end, the
		// test would fail on a sequence that is too long and not hang.
		while (_bt_advance_array_keys(scan, run.dir) && ++steps < 20)
			seen.push_back(current());
		EXPECT_EQ(seen, run.sequence) << "direction " << run.dir;
		// The advance that returns false has already wrapped both columns, so the values stand at
		// the first combination for that direction again.
		EXPECT_EQ(current(), run.sequence.front()) << "all wrapped back to the start";
	}

	/* Mark at 1/20, move on to 2/10, restore: the values and the preprocessed keys go back. */
	_bt_start_array_keys(scan, ForwardScanDirection);
	_bt_advance_array_keys(scan, ForwardScanDirection);
	_bt_mark_array_keys(scan);
	_bt_advance_array_keys(scan, ForwardScanDirection);
	_bt_advance_array_keys(scan, ForwardScanDirection);
	// Advancing changes the array values but not the keys derived from them, so they are rebuilt
	// here for 2/10. After the restore below no such call is made: _bt_restore_array_keys has to
	// bring the preprocessed keys back itself.
	_bt_preprocess_keys(scan);
	EXPECT_EQ(current(), "2/10");
	EXPECT_EQ(describe(preprocessed(scan)), describe({{1, 3, 2, kBoth}, {2, 3, 10, kBoth}}));
	_bt_restore_array_keys(scan);
	EXPECT_EQ(current(), "1/20");
	EXPECT_EQ(describe(preprocessed(scan)), describe({{1, 3, 1, kBoth}, {2, 3, 20, kBoth}}));
}

/* A leaf page of single-column int4 entries (null for nullopt), rightmost, built in memory. */
class BTreeCheckTest : public BTreeKeyTest
{
protected:
	// Entries must be given in index order, since each is appended after the last. On a page that
	// is not rightmost the high key takes offset 1 and moves every entry up by one.
	void build_page(Relation rel, std::initializer_list<std::pair<int, bool>> entries, bool rightmost = true)
	{
		_bt_pageinit(page_, BLCKSZ);
		BTreePageSpecial *s = vq_bt_special(page_);

		s->flags = BTREE_PAGE_LEAF;
		// A next block of 0 means there is no right sibling; 9 merely stands for some sibling and
		// is not read by the helper.
		s->nextBlock = rightmost ? 0 : 9;
		if (!rightmost)
			add(rel, 1000, false, 0);	/* high key */
		int			n = 1;

		for (const auto &[value, isnull] : entries)
			add(rel, value, isnull, n++);
	}

	void add(Relation rel, int value, bool isnull, int n)
	{
		Datum		values[1] = {Int32GetDatum(value)};
		bool		nulls[1] = {isnull};
		IndexTuple	t = index_form_tuple(RelationGetDescr(rel), values, nulls);

		ItemPointerSet(&t->t_tid, 1, static_cast<OffsetNumber>(n));
		// A failed assertion here returns from add alone, so the test that called it goes on with
		// a page that lacks the entry.
		ASSERT_NE(PageAddItem(page_, reinterpret_cast<char *>(t), IndexTupleSize(t), InvalidOffsetNumber, false,
							  false),
				  InvalidOffsetNumber);
	}

	void kill(OffsetNumber off)
	{
		ItemId		iid = PageGetItemId(page_, off);

		// Offset and length are kept, so the entry's values can still be read. The check needs
		// them when a dead entry is the last one in the scan's direction.
		ItemIdSet(iid, LP_DEAD, ItemIdGetOffset(iid), ItemIdGetLength(iid));
	}

	// Page header and index tuples are read through typed pointers, which a plain char array would
	// not align for.
	alignas(8) char page_[BLCKSZ];
};

TEST_F(BTreeCheckTest, EntryChecksStopTheScanOnlyAtARequiredKeyInItsDirection)
{
	/* Offsets 1..5 hold 1, 3, 5, 7 and null (nulls sort last). */
	struct Case
	{
		const char *what;
		int16		option;
		std::vector<Cond> conds;
		OffsetNumber offset;
		ScanOrder	dir;
		bool		passes;
		// Whether the scan may go on after this entry. It is independent of passes: x < 4 fails on
		// 5 both ways, but ends only the forward scan, since going backward the 3 and the 1 are
		// still to come.
		bool		continues;
	}			cases[] = {
		{"x < 4 passes 3", 0, {{1, 1, 4}}, 2, ForwardScanDirection, true, true},
		{"x < 4 fails 5 forward: stop", 0, {{1, 1, 4}}, 3, ForwardScanDirection, false, false},
		{"x < 4 fails 5 backward: go on", 0, {{1, 1, 4}}, 3, BackwardScanDirection, false, true},
		{"x > 4 fails 3 backward: stop", 0, {{1, 5, 4}}, 2, BackwardScanDirection, false, false},
		{"x > 4 fails 3 forward: go on", 0, {{1, 5, 4}}, 2, ForwardScanDirection, false, true},
		{"x = 5 fails 7 forward: stop", 0, {{1, 3, 5}}, 4, ForwardScanDirection, false, false},
		{"x > 4 at the null forward: stop", 0, {{1, 5, 4}}, 5, ForwardScanDirection, false, false},
		{"x > 4 at the null backward: go on", 0, {{1, 5, 4}}, 5, BackwardScanDirection, false, true},
		{"x IS NULL passes the null", 0, {{1, 0, 0, kIsNull}}, 5, ForwardScanDirection, true, true},
		{"x IS NULL fails 7 backward: stop", 0, {{1, 0, 0, kIsNull}}, 4, BackwardScanDirection, false, false},
		{"x IS NOT NULL fails the null forward: stop", 0, {{1, 0, 0, kNotNull}}, 5, ForwardScanDirection, false,
		 false},
		{"x > 2 AND x < 7 passes 5", 0, {{1, 5, 2}, {1, 1, 7}}, 3, ForwardScanDirection, true, true},
		{"x > 2 AND x < 7 fails 7 forward", 0, {{1, 5, 2}, {1, 1, 7}}, 4, ForwardScanDirection, false, false},
	};

	for (const Case &c : cases)
	{
		Relation	rel = make_index({c.option});

		build_page(rel, {{1, false}, {3, false}, {5, false}, {7, false}, {0, true}});
		IndexScanDescriptor scan = begin(rel, c.conds);

		_bt_preprocess_keys(scan);
		ASSERT_TRUE(state(scan)->satisfiable) << c.what;
		// Starts as false so that a true result must have been stored by the call.
		bool		continues = false;
		IndexTuple	got = _bt_checkkeys(scan, page_, c.offset, c.dir, &continues);

		EXPECT_EQ(got != nullptr, c.passes) << c.what;
		if (got != nullptr)
		{
			// The result is the entry's address within the page and not a copy, so it is good only
			// as long as the page is.
			EXPECT_EQ(got, reinterpret_cast<IndexTuple>(PageGetItem(page_, PageGetItemId(page_, c.offset))))
				<< c.what;
		}
		EXPECT_EQ(continues, c.continues) << c.what;
	}
}

TEST_F(BTreeCheckTest, NotRequiredKeysNeverStopTheScan)
{
	/* a > 1 AND b = 2 on (a, b): b is not required, so its failure ends neither direction. */
	Relation	rel = make_index({0, 0});
	IndexScanDescriptor scan = begin(rel, {{1, 5, 1}, {2, 3, 2}});

	_bt_pageinit(page_, BLCKSZ);
	vq_bt_special(page_)->flags = BTREE_PAGE_LEAF;
	// The entry (5, 9) passes a > 1 and fails b = 2. A match such as (6, 2) could follow it and
	// (4, 2) could precede it, so neither direction may stop.
	Datum		values[2] = {Int32GetDatum(5), Int32GetDatum(9)};
	bool		nulls[2] = {false, false};
	IndexTuple	t = index_form_tuple(RelationGetDescr(rel), values, nulls);

	ASSERT_EQ(PageAddItem(page_, reinterpret_cast<char *>(t), IndexTupleSize(t), InvalidOffsetNumber, false, false),
			  1);
	_bt_preprocess_keys(scan);
	for (ScanOrder dir : {ForwardScanDirection, BackwardScanDirection})
	{
		bool		continues = false;

		EXPECT_EQ(_bt_checkkeys(scan, page_, 1, dir, &continues), nullptr);
		EXPECT_TRUE(continues) << "direction " << dir;
	}
}

// A row comparison is not a test of each column on its own: (2, 0) > (1, 2) holds because 2 > 1
// settles it, though 0 > 2 is false. Whether a failure ends the scan depends on the member that
// decided: with a >= comparison scanning backward, a failure at a stops, while one at b goes on.
TEST_F(BTreeCheckTest, RowComparisonsDecideAtTheFirstUnequalMember)
{
	/* Entries (a, b): (1, 1), (1, 2), (1, 3), (2, 0), (1, null) on (a, b); b descending where asked. */
	struct Case
	{
		const char *what;
		int16		bOption;
		int			strategy;
		int			a;
		int			b;
		OffsetNumber offset;
		ScanOrder	dir;
		bool		passes;
		bool		continues;
	}			cases[] = {
		{"(1,1) > (1,2)", 0, 5, 1, 2, 1, ForwardScanDirection, false, true},
		{"(1,2) > (1,2)", 0, 5, 1, 2, 2, ForwardScanDirection, false, true},
		{"(1,3) > (1,2)", 0, 5, 1, 2, 3, ForwardScanDirection, true, true},
		{"(2,0) > (1,2): a decides", 0, 5, 1, 2, 4, ForwardScanDirection, true, true},
		{"(1,2) > (1,2) backward: b decides, not required", 0, 5, 1, 2, 2, BackwardScanDirection, false, true},
		{"(1,1) >= (2,0) backward: a decides, required, stop", 0, 4, 2, 0, 1, BackwardScanDirection, false, false},
		{"(2,0) <= (1,2) forward: required, stop", 0, 2, 1, 2, 4, ForwardScanDirection, false, false},
		{"(1,2) <= (1,2)", 0, 2, 1, 2, 2, ForwardScanDirection, true, true},
		/* The column's order does not change what the comparison means. */
		{"(1,1) > (1,2) with b descending", kDesc, 5, 1, 2, 1, ForwardScanDirection, false, true},
		{"(1,3) > (1,2) with b descending", kDesc, 5, 1, 2, 3, ForwardScanDirection, true, true},
		{"(1,null) >= (1,2): a null member fails", 0, 4, 1, 2, 5, ForwardScanDirection, false, true},
	};

	for (const Case &c : cases)
	{
		Relation	rel = make_index({0, c.bOption});
		const int	rows[5][2] = {{1, 1}, {1, 2}, {1, 3}, {2, 0}, {1, 0}};

		_bt_pageinit(page_, BLCKSZ);
		vq_bt_special(page_)->flags = BTREE_PAGE_LEAF;
		// The rows are not in index order, as (1, null) comes after (2, 0). That does no harm,
		// because each case checks a single offset and no search runs over the page.
		for (int r = 0; r < 5; r++)
		{
			Datum		values[2] = {Int32GetDatum(rows[r][0]), Int32GetDatum(rows[r][1])};
			bool		nulls[2] = {false, r == 4};
			IndexTuple	t = index_form_tuple(RelationGetDescr(rel), values, nulls);

			ASSERT_EQ(PageAddItem(page_, reinterpret_cast<char *>(t), IndexTupleSize(t), InvalidOffsetNumber, false,
								  false),
					  r + 1);
		}

		// Allocated in the memory context and not on the stack, because the scan key holds just a
		// pointer to the members and the scan outlives this loop pass.
		ScanKey		members = palloc_array<ScanKeyData>(2);

		// Members carry the three-way btint4cmp, not a boolean operator, since the check must tell
		// equal, which moves on to the next member, from less or greater, which decides. The end
		// flag on the second member stops the walk there.
		for (int m = 0; m < 2; m++)
			ScanKeyEntryInitialize(&members[m], VQ_SK_ROW_MEMBER | (m == 1 ? VQ_SK_ROW_END : 0),
								   static_cast<AttrNumber>(m + 1), static_cast<StrategyNumber>(c.strategy),
								   InvalidOid, InvalidOid, fn_oid::btint4cmp, Int32GetDatum(m == 0 ? c.a : c.b));

		IndexScanDescriptor scan = begin(rel, {{1, c.strategy, 0}});

		/* The header replaces the plain key: column 1, the comparison's strategy, the members. */
		scan->keys[0].sk_flags = VQ_SK_ROW_HEADER;
		// The swap has to happen between begin and preprocessing: btrescan has set up the scan's
		// keys by then, and _bt_preprocess_keys has yet to read them.
		scan->keys[0].sk_argument = PointerGetDatum(members);
		_bt_preprocess_keys(scan);
		ASSERT_EQ(state(scan)->keyCount, 1) << c.what;

		bool		continues = false;
		IndexTuple	got = _bt_checkkeys(scan, page_, c.offset, c.dir, &continues);

		EXPECT_EQ(got != nullptr, c.passes) << c.what;
		EXPECT_EQ(continues, c.continues) << c.what;
	}
}

// A dead entry in the middle is passed over without testing its values, because a live one after
// it can still end the scan. The last one in the direction, offset 4 forward or 1 backward, has no
// such successor, so its values are tested: 7 fails x < 4 and stops the scan, but satisfies x < 9
// and is merely skipped.
TEST_F(BTreeCheckTest, KilledEntriesAreSkippedButTheLastOneStillEndsTheScan)
{
	struct Case
	{
		const char *what;
		bool		ignoreKilled;
		OffsetNumber killed;
		ScanOrder	dir;
		Cond		cond;
		bool		passes;
		bool		continues;
	}			cases[] = {
		{"dead in the middle, x < 4: skipped untested", true, 3, ForwardScanDirection, {1, 1, 4}, false, true},
		{"dead last forward, failing x < 4: stops", true, 4, ForwardScanDirection, {1, 1, 4}, false, false},
		{"dead last forward, matching x < 9: skipped", true, 4, ForwardScanDirection, {1, 1, 9}, false, true},
		{"dead first backward, matching x > 0: skipped", true, 1, BackwardScanDirection, {1, 5, 0}, false, true},
		{"dead first backward, failing x > 2: stops", true, 1, BackwardScanDirection, {1, 5, 2}, false, false},
		{"dead in the middle backward, x > 4: skipped untested", true, 2, BackwardScanDirection, {1, 5, 4}, false,
		 true},
		{"dead but not ignored: returned", false, 3, ForwardScanDirection, {1, 1, 9}, true, true},
	};

	for (const Case &c : cases)
	{
		Relation	rel = make_index({0});

		build_page(rel, {{1, false}, {3, false}, {5, false}, {7, false}});
		kill(c.killed);
		IndexScanDescriptor scan = begin(rel, {c.cond});

		scan->ignoreKilledTuples = c.ignoreKilled;
		_bt_preprocess_keys(scan);
		bool		continues = false;
		IndexTuple	got = _bt_checkkeys(scan, page_, c.killed, c.dir, &continues);

		EXPECT_EQ(got != nullptr, c.passes) << c.what;
		EXPECT_EQ(continues, c.continues) << c.what;
	}
}

TEST_F(BTreeCheckTest, InsertionKeysCarryTheEntryValuesAndColumnOptions)
{
	Relation	rel = make_index({0, kDesc | kNullsFirst});
	Datum		values[2] = {Int32GetDatum(42), (Datum) 0};
	bool		nulls[2] = {false, true};
	IndexTuple	t = index_form_tuple(RelationGetDescr(rel), values, nulls);
	ScanKey		key = _bt_mkscankey(rel, t);

	EXPECT_EQ(DatumGetInt32(key[0].sk_argument), 42);
	EXPECT_EQ(key[0].sk_flags, 0);
	// The column options become key flags, so that a comparison made with this key follows the
	// index's own order, here descending with nulls first.
	EXPECT_EQ(key[1].sk_flags, SK_ISNULL | VQ_SK_BT_DESC | VQ_SK_BT_NULLS_FIRST);
	EXPECT_EQ(key[1].sk_attno, 2);
	EXPECT_EQ(key[0].sk_func.fn_oid, fn_oid::btint4cmp);
	// Calling through the key shows that its function is ready for use and not just named.
	EXPECT_EQ(DatumGetInt32(FunctionCall2Coll(&key[0].sk_func, InvalidOid, Int32GetDatum(1), Int32GetDatum(2))), -1);
	_bt_freeskey(key);

	// Without an entry there are no values, so both columns are flagged null, while functions and
	// order options are filled in as before.
	ScanKey		nodata = _bt_mkscankey_nodata(rel);

	EXPECT_EQ(nodata[0].sk_flags, SK_ISNULL);
	EXPECT_EQ(nodata[1].sk_flags, SK_ISNULL | VQ_SK_BT_DESC | VQ_SK_BT_NULLS_FIRST);
	EXPECT_EQ(nodata[1].sk_func.fn_oid, fn_oid::btint4cmp);
	_bt_freeskey(nodata);
}

/* ---------------------------------------------------------------------
 * Vacuum cycle ids
 * ---------------------------------------------------------------------
 */

RelationData
index_entry(Oid relid, const char *name = "i")
{
	RelationData rel = {};

	rel.relId = relid;
	rel.classRow = vq_test_class_row(name, RELPERSISTENCE_PERMANENT, RELKIND_INDEX);
	// The database part is the same for each entry, so a second process that builds an entry from
	// the same relation id names the same index.
	rel.lockInfo.lockRelId = LockRelId{relid, 5};
	return rel;
}

BTreeVacuumTable *
vacuum_table()
{
	bool		found;
	// Asking for the existing name and size attaches to the table that startup made. If found is
	// false this call has just created it, which means startup did not, and the null result makes
	// SetUp fail.
	void	   *p = ShmemInitStruct("BTree Vacuum State", BTreeShmemSize(), &found);

	return found ? static_cast<BTreeVacuumTable *>(p) : nullptr;
}

}							/* namespace */

/* argv: relation id, slot; stores the cycle id of the index's running vacuum in that slot of the shared area. */
VQ_MULTIPROC_ROLE(read_cycle_id)
{
	CHILD_CHECK(argc == 3);
	RelationData rel = index_entry(static_cast<Oid>(std::stoul(argv[1])));

	// The child shares no variables with the test, so its answer goes through the shared area, in
	// the slot given by the second argument.
	static_cast<uint16 *>(multiproc_shared_area())[std::stoi(argv[2])] = _bt_vacuum_cycleid(&rel);
	return 0;
}

class BTreeCycleTest : public MultiProcTest
{
protected:
	void SetUp() override
	{
		MultiProcTest::SetUp();
		// Shared memory has to exist before the table can be looked up in it.
		StartSharedMemory();
		table_ = vacuum_table();
		ASSERT_NE(table_, nullptr);
	}

	BTreeVacuumTable *table_ = nullptr;
};

TEST_F(BTreeCycleTest, TableIsSizedForEveryBackendAndSeededOnce)
{
	// 12 bytes for the header and 12 for each backend's slot; a change to either structure shows
	// up here.
	EXPECT_EQ(BTreeShmemSize(), 12u + 12u * static_cast<Size>(MaxBackends));
	EXPECT_EQ(table_->capacity, MaxBackends);
	EXPECT_EQ(table_->activeCount, 0);

	/* Attaching again keeps what is there. */
	table_->lastCycleId = 77;
	BTreeShmemInit();
	EXPECT_EQ(table_->lastCycleId, 77);
}

TEST_F(BTreeCycleTest, CycleIdsSkipZeroAndWrapAfterTheLargest)
{
	// Handed-out ids run from 1 to 65407. After 65535 the 16-bit increment gives 0, which is
	// passed over, so the next id is 1.
	struct
	{
		uint16		last;
		uint16		next;
	}			cases[] = {
		{1, 2},
		{65406, 65407},
		{65407, 1},				/* 65408 and up are never handed out */
		{65500, 1},
		{65535, 1},				/* the increment wraps to 0, which means none */
		{0, 1},
	};
	RelationData rel = index_entry(30001);

	for (const auto &c : cases)
	{
		table_->lastCycleId = c.last;
		EXPECT_EQ(_bt_start_vacuum(&rel), c.next) << "after " << c.last;
		EXPECT_EQ(table_->lastCycleId, c.next);
		EXPECT_EQ(_bt_vacuum_cycleid(&rel), c.next);
		// Ended in each round, since a second start for the same index would be refused while the
		// first is registered.
		_bt_end_vacuum(&rel);
		EXPECT_EQ(_bt_vacuum_cycleid(&rel), 0) << "ended";
	}
}

TEST_F(BTreeCycleTest, OneVacuumPerIndexWhileRegistered)
{
	RelationData a = index_entry(30011, "ia");
	RelationData b = index_entry(30012, "ib");
	RelationData c = index_entry(30013, "ic");

	table_->lastCycleId = 100;
	EXPECT_EQ(_bt_start_vacuum(&a), 101);
	EXPECT_EQ(_bt_start_vacuum(&b), 102);
	EXPECT_EQ(_bt_start_vacuum(&c), 103);

	// The refused start takes 104 before it finds b already registered, which is why b's next
	// start below gets 105.
	CaughtError e = catch_error([&] { _bt_start_vacuum(&b); });

	EXPECT_TRUE(e.raised);
	EXPECT_EQ(e.message, "multiple active vacuums for index \"ib\"");
	// The error is raised with the table's lock taken, so the lock must have been let go on the
	// way out, or later calls would block.
	EXPECT_FALSE(LWLockHeldByMe(BTreeVacuumLWLock));
	EXPECT_EQ(table_->activeCount, 3);

	/* The first entry removed: the last moves into its place, the others keep their ids. */
	_bt_end_vacuum(&a);
	EXPECT_EQ(table_->activeCount, 2);
	EXPECT_EQ(_bt_vacuum_cycleid(&a), 0);
	EXPECT_EQ(_bt_vacuum_cycleid(&b), 102);
	EXPECT_EQ(_bt_vacuum_cycleid(&c), 103);
	_bt_end_vacuum(&a);			/* absent: ignored */
	EXPECT_EQ(table_->activeCount, 2);

	/* The exit callback ends b's vacuum; then b may start again. */
	_bt_end_vacuum_callback(0, PointerGetDatum(&b));
	EXPECT_EQ(_bt_vacuum_cycleid(&b), 0);
	EXPECT_EQ(_bt_start_vacuum(&b), 105) << "a refused start still used up an id";
	_bt_end_vacuum(&b);
	_bt_end_vacuum(&c);
	EXPECT_EQ(table_->activeCount, 0);
}

TEST_F(BTreeCycleTest, TableFullIsAnErrorThatReleasesTheLock)
{
	std::vector<RelationData> rels;

	// All entries exist before the first start. Their ids run from 31000, so MaxBackends must not
	// exceed 1000, or the extra index below would share an id with one of them and raise the other
	// error.
	for (int i = 0; i < MaxBackends; i++)
		rels.push_back(index_entry(static_cast<Oid>(31000 + i)));
	for (RelationData &r : rels)
		EXPECT_NE(_bt_start_vacuum(&r), 0);

	RelationData extra = index_entry(32000);
	CaughtError e = catch_error([&] { _bt_start_vacuum(&extra); });

	EXPECT_TRUE(e.raised);
	EXPECT_EQ(e.message, "out of btvacinfo slots");
	EXPECT_FALSE(LWLockHeldByMe(BTreeVacuumLWLock));
	// One slot given back is enough for the refused index to start, so the failed attempt left the
	// table usable.
	_bt_end_vacuum(&rels[0]);
	EXPECT_NE(_bt_start_vacuum(&extra), 0);
}

TEST_F(BTreeCycleTest, AnotherProcessSeesTheRunningVacuum)
{
	RelationData rel = index_entry(30021);

	table_->lastCycleId = 0x1233;
	ASSERT_EQ(_bt_start_vacuum(&rel), 0x1234);
	uint16	   *answers = static_cast<uint16 *>(area_);

	// 0xFFFF lies outside the ids that can be handed out and is not 0 either, so a slot that no
	// child wrote cannot pass for an answer.
	answers[0] = answers[1] = 0xFFFF;
	StartRole("read_cycle_id", {"30021", "0"});
	// The child must have finished before the vacuum is ended below; otherwise it could look too
	// late and read 0.
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0);
	_bt_end_vacuum(&rel);
	StartRole("read_cycle_id", {"30021", "1"});
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0);
	EXPECT_EQ(answers[0], 0x1234) << "while running";
	EXPECT_EQ(answers[1], 0) << "after its end";
}
