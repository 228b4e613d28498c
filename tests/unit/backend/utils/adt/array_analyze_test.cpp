/*
 * array_analyze_test.cpp
 *	  ANALYZE of array columns over in-memory samples: a harness fills the
 *	  column's analyze record the way ANALYZE does, runs the type's analyze
 *	  function (array_typanalyze by the function manager) and its computing
 *	  routine over the sample, and the tests read the element slots.
 */
#include "adt_test_support.h"
#include "analyze_harness.h"
#include "guc_test_support.h"
#include "vq_test_child.h"
#include "vq_test_cluster.h"

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "catalog/vq_attribute.h"
#include "catalog/vq_type_oids.h"
#include "commands/vacuum.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/selfuncs.h"
#include "utils/typcache.h"

namespace
{

using Elements = std::vector<std::optional<int32>>;

/* An int4[] of the elements (a missing one is a null element). */
Datum
int4_array(const Elements &elems)
{
	std::vector<Datum> values(elems.size() + 1);
	std::vector<char> nulls(elems.size() + 1);
	int			dims[1] = {static_cast<int>(elems.size())};
	int			lbs[1] = {1};

	for (size_t i = 0; i < elems.size(); i++)
	{
		values[i] = elems[i] ? Int32GetDatum(*elems[i]) : 0;
		nulls[i] = !elems[i];
	}
	return PointerGetDatum(construct_md_array(values.data(), reinterpret_cast<bool *>(nulls.data()), 1, dims,
											  lbs, type_oid::int4, 4, true, 'i'));
}


/*
 * The element types' type-cache entries must come from the catalogs (their
 * equality operators); an entry that an earlier test of the program made
 * from the built-in table would stay for the process's life, so each test
 * runs in a fresh instance of the program.
 */
using ArrayAnalyzeTest = VqClusterTransactionTest;

/* The array slots of small samples, value by value. */
TEST_F(ArrayAnalyzeTest, ElementSlotsOfSmallSamples)
{
	if (!vq_test_in_fresh_process())
		return;
	struct Case
	{
		const char *name;
		int32		target;
		std::vector<std::optional<Elements>> sample;
		std::vector<int32> mce;		/* empty: no slot 4 */
		std::vector<float> mce_numbers;
		std::vector<float> hist_numbers;	/* empty: no slot 5 */
	};
	std::vector<std::optional<Elements>> freq_10_5_1;

	for (int i = 0; i < 10; i++)
	{
		Elements	e = {1};

		if (i < 5)
			e.push_back(2);
		if (i == 0)
			e.push_back(3);
		if (i >= 8)
			e.push_back(std::nullopt);
		freq_10_5_1.push_back(e);
	}

	const std::vector<Case> cases = {
		/* each element once per array: N is 2, not 3 */
		{"duplicates", 1, {Elements{1, 1, 2}}, {1, 2}, {1, 1, 1, 1, 0}, {2, 2, 2}},
		/* a null-only array: distinct count 0, no element at all */
		{"null element", 1, {Elements{std::nullopt}}, {}, {}, {0, 0, 0}},
		{"frequencies 10, 5, 1", 100, freq_10_5_1, {1, 2, 3}, {1.0f, 0.5f, 0.1f, 0.1f, 1.0f, 0.2f}, {}},
		/* null rows are not analyzed: frequencies are fractions of the two arrays */
		{"null rows", 10, {std::nullopt, Elements{5}, std::nullopt, Elements{7, 5}}, {5, 7}, {1, 0.5f, 0.5f, 1, 0},
		 {}},
		{"only null rows", 10, {std::nullopt, std::nullopt}, {}, {}, {}},
		/* target 1: the minimum and maximum count, then the average */
		{"two bounds", 1, {Elements{1}, Elements{1, 2, 3, 4, 5}, Elements{2, 3}, Elements{}}, {1, 2, 3, 4, 5},
		 {0.5f, 0.5f, 0.5f, 0.25f, 0.25f, 0.25f, 0.5f, 0}, {0, 5, 2}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		AnalyzeHarness h(type_oid::_int4, c.target, fn_oid::array_typanalyze);

		for (const auto &row : c.sample)
			h.add(row ? std::optional<Datum>(int4_array(*row)) : std::nullopt);
		ASSERT_TRUE(h.setup());
		h.compute();

		const int	mce = h.slot_of(STATS_SLOT_MOST_COMMON_ELEMENTS);
		const int	hist = h.slot_of(STATS_SLOT_DISTINCT_COUNT_HISTOGRAM);

		if (c.mce.empty())
			EXPECT_EQ(mce, -1);
		else
		{
			ASSERT_EQ(mce, h.standard_slots()) << "the element slots follow the standard ones";
			EXPECT_EQ(h.int_values(mce), c.mce);
			EXPECT_EQ(h.numbers(mce), c.mce_numbers);
			EXPECT_EQ(h.stats_.slot_operators[mce], lookup_type_cache(type_oid::int4, TYPECACHE_EQ_OPR)->eq_opr);
			EXPECT_EQ(h.stats_.slot_value_types[mce], type_oid::int4);
			EXPECT_EQ(h.stats_.slot_value_lengths[mce], 4);
			EXPECT_TRUE(h.stats_.slot_values_by_value[mce]);
			EXPECT_EQ(h.stats_.slot_value_alignments[mce], 'i');
		}
		if (!c.hist_numbers.empty())
		{
			/* right after slot 4, or first when there is none */
			EXPECT_EQ(hist, mce + 1);
			ASSERT_GE(hist, 0);
			EXPECT_EQ(h.numbers(hist), c.hist_numbers);
		}
		else if (c.mce.empty())
		{
			EXPECT_EQ(hist, -1);
		}
	}
}

/* The histogram's bounds are the counts at i * (analyzed - 1) / (h - 1) of all the rows' counts in order. */
TEST_F(ArrayAnalyzeTest, DistinctCountHistogramPositions)
{
	if (!vq_test_in_fresh_process())
		return;
	const std::vector<int> counts = {3, 0, 8, 1, 2, 5, 2, 1, 2, 0, 0, 13, 4};

	for (int32 target : {1, 2, 3, 4, 5, 12, 40})
	{
		SCOPED_TRACE(target);
		AnalyzeHarness h(type_oid::_int4, target, fn_oid::array_typanalyze);
		int64		total = 0;

		for (int n : counts)
		{
			Elements	e;

			for (int i = 0; i < n; i++)
				e.push_back(i);
			total += n;
			h.add(int4_array(e));
		}
		ASSERT_TRUE(h.setup());
		h.compute();

		std::vector<int> sorted = counts;

		std::sort(sorted.begin(), sorted.end());

		const int	nhist = std::max(target, 2);
		std::vector<float> expect;

		for (int i = 0; i < nhist; i++)
			expect.push_back(static_cast<float>(sorted[static_cast<size_t>(i) * (sorted.size() - 1) / (nhist - 1)]));
		expect.push_back(static_cast<float>(static_cast<double>(total) / counts.size()));

		const int	hist = h.slot_of(STATS_SLOT_DISTINCT_COUNT_HISTOGRAM);

		ASSERT_GE(hist, 0);
		EXPECT_EQ(h.numbers(hist), expect);
	}
}

/*
 * Target 100 gives 1000 most common elements and a bucket width of
 * 142857: the first prune comes with the 142857th counted element and
 * drops every element counted once so far.
 */
TEST_F(ArrayAnalyzeTest, FirstPruneAtTheBucketWidth)
{
	if (!vq_test_in_fresh_process())
		return;
	struct Case
	{
		int			total;
		int			table_size;
	};
	const Case cases[] = {{142856, 142856}, {142857, 0}, {142859, 2}};

	for (const Case &c : cases)
	{
		AnalyzeHarness h(type_oid::_int4, 100, fn_oid::array_typanalyze);
		int			next = 0;

		/* arrays of up to 10000 distinct elements stay below the width limit */
		while (next < c.total)
		{
			Elements	e;

			for (int i = 0; i < 10000 && next < c.total; i++)
				e.push_back(next++);
			h.add(int4_array(e));
		}
		ASSERT_TRUE(h.setup());

		ReportRecorder recorder;

		h.compute();

		const std::string expect = "compute_array_stats: target # mces = 1000, bucket width = 142857, # elements = " +
			std::to_string(c.total) + ", hashtable size = " + std::to_string(c.table_size) + ", usable entries = 0";

		EXPECT_TRUE(recorder.has(expect)) << expect;
	}
}

/*
 * Lossy counting over a Zipf-distributed sample with pruning: every
 * reported frequency is at most the true one and at most N / w below it,
 * and every element whose true frequency clears both the cut-off and the
 * first element outside the true top k by more than N / w is reported.
 */
TEST_F(ArrayAnalyzeTest, LossyCountingOnZipfSample)
{
	if (!vq_test_in_fresh_process())
		return;
	const int32 target = 1;
	const int	k = target * 10;
	const int	w = k * 1000 / 7;
	const int	nvalues = 1000;
	std::mt19937 gen(20261229);
	std::vector<double> weights;

	for (int v = 1; v <= nvalues; v++)
		weights.push_back(1.0 / v);

	std::discrete_distribution<int> zipf(weights.begin(), weights.end());
	std::map<int32, int> truth;
	AnalyzeHarness h(type_oid::_int4, target, fn_oid::array_typanalyze);
	int64		n_counted = 0;
	const int	rows = 3000;

	for (int r = 0; r < rows; r++)
	{
		Elements	e;
		std::vector<int32> distinct;

		for (int i = 0; i < 6; i++)
		{
			int32		v = zipf(gen);

			e.push_back(v);
			if (std::find(distinct.begin(), distinct.end(), v) == distinct.end())
				distinct.push_back(v);
		}
		for (int32 v : distinct)
			truth[v]++;
		n_counted += static_cast<int64>(distinct.size());
		h.add(int4_array(e));
	}
	ASSERT_GT(n_counted, 4 * w) << "the sample must be pruned several times";
	ASSERT_TRUE(h.setup());
	h.compute();

	const int	mce = h.slot_of(STATS_SLOT_MOST_COMMON_ELEMENTS);

	ASSERT_EQ(mce, h.standard_slots()) << "the element slots follow the standard ones";

	const std::vector<int32> values = h.int_values(mce);
	const std::vector<float> numbers = h.numbers(mce);
	const double err = static_cast<double>(n_counted) / w;
	const double cutoff = static_cast<double>(9 * n_counted / w);

	ASSERT_EQ(numbers.size(), values.size() + 3);
	EXPECT_LE(values.size(), static_cast<size_t>(k));
	EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
	for (size_t i = 0; i < values.size(); i++)
	{
		const double reported = numbers[i] * rows;

		EXPECT_LE(reported, truth[values[i]] + 0.01) << values[i];
		EXPECT_GE(reported, truth[values[i]] - err - 0.01) << values[i];
	}

	std::vector<int> freqs;

	for (const auto &[v, f] : truth)
		freqs.push_back(f);
	std::sort(freqs.rbegin(), freqs.rend());

	const double outside_top = freqs.size() > static_cast<size_t>(k) ? freqs[k] : 0;
	int			must_report = 0;

	for (const auto &[v, f] : truth)
		if (f > std::max(outside_top, cutoff) + err)
		{
			must_report++;
			EXPECT_NE(std::find(values.begin(), values.end(), v), values.end()) << v << " with " << f;
		}
	EXPECT_GT(must_report, 3) << "the sample must have clear leaders";
}

/*
 * Elements passed by reference: the tallies keep copies of their own (the
 * sampled arrays are freed row by row), pruning frees them, and the slot's
 * values are copies in the analyze memory.
 */
TEST_F(ArrayAnalyzeTest, TextElementsThroughPruning)
{
	if (!vq_test_in_fresh_process())
		return;

	AnalyzeHarness h(type_oid::_text, 1, fn_oid::array_typanalyze);
	const int	rows = 400;

	for (int r = 0; r < rows; r++)
	{
		std::vector<Datum> elems = {PointerGetDatum(cstring_to_text("common"))};

		for (int i = 0; i < 5; i++)
			elems.push_back(PointerGetDatum(cstring_to_text(("rare " + std::to_string(r * 5 + i)).c_str())));
		if (r % 2 == 0)
			elems.push_back(PointerGetDatum(cstring_to_text("half")));
		h.add(PointerGetDatum(construct_array(elems.data(), static_cast<int>(elems.size()), type_oid::text, -1,
											  false, 'i')));
	}
	ASSERT_TRUE(h.setup());
	h.compute();

	const int	mce = h.slot_of(STATS_SLOT_MOST_COMMON_ELEMENTS);

	ASSERT_EQ(mce, h.standard_slots()) << "the element slots follow the standard ones";
	ASSERT_EQ(h.stats_.slot_value_counts[mce], 2);
	EXPECT_EQ(std::string(text_to_cstring(reinterpret_cast<const struct varlena *>(
				  DatumGetPointer(h.stats_.slot_values[mce][0])))),
			  "common");
	EXPECT_EQ(std::string(text_to_cstring(reinterpret_cast<const struct varlena *>(
				  DatumGetPointer(h.stats_.slot_values[mce][1])))),
			  "half");
	EXPECT_EQ(h.numbers(mce), (std::vector<float>{1.0f, 0.5f, 0.5f, 1.0f, 0.0f}));
	EXPECT_FALSE(h.stats_.slot_values_by_value[mce]);
	EXPECT_EQ(h.stats_.slot_value_lengths[mce], -1);
}

TEST_F(ArrayAnalyzeTest, SkippedAndRefusedColumns)
{
	if (!vq_test_in_fresh_process())
		return;
	/* arrays wider than 65536 bytes are not analyzed: no array slots */
	{
		AnalyzeHarness h(type_oid::_int4, 10, fn_oid::array_typanalyze);
		Elements	wide(20000, 7);

		h.add(int4_array(wide));
		h.add(int4_array(wide));
		ASSERT_TRUE(h.setup());
		h.compute();
		EXPECT_EQ(h.slot_of(STATS_SLOT_MOST_COMMON_ELEMENTS), -1);
		EXPECT_EQ(h.slot_of(STATS_SLOT_DISTINCT_COUNT_HISTOGRAM), -1);
	}

	/* an element type without a hash function: only the standard routine runs */
	{
		TypeCacheRecord *tid = lookup_type_cache(type_oid::tid, TYPECACHE_EQ_OPR | TYPECACHE_CMP_PROC | TYPECACHE_HASH_PROC);

		ASSERT_TRUE(OidIsValid(tid->eq_opr));
		ASSERT_TRUE(OidIsValid(tid->cmp_proc));
		ASSERT_FALSE(OidIsValid(tid->hash_proc));

		AnalyzeHarness h(type_oid::_tid, 10, fn_oid::array_typanalyze);

		ASSERT_TRUE(h.setup());

		AnalyzeHarness plain(type_oid::_tid, 10, fn_oid::array_typanalyze);

		ASSERT_TRUE(std_typanalyze(&plain.stats_));
		EXPECT_EQ(h.stats_.compute_routine, plain.stats_.compute_routine);
		EXPECT_EQ(h.stats_.rows_wanted, 3000);
	}

	struct Case
	{
		Oid			type;
		int			used_slots;
		const char *expect;
	};
	const Case cases[] = {
		{type_oid::int4, 0, "array_typanalyze was invoked for non-array type 23"},
		{type_oid::_int4, 4, "insufficient vq_statistic slots for array stats"},
		{type_oid::_int4, 3, nullptr},
	};

	for (const Case &c : cases)
	{
		AnalyzeHarness h(c.type, 10, fn_oid::array_typanalyze);

		h.add(int4_array({1, 2}));

		CaughtError e = catch_error([&] {
			ASSERT_TRUE(h.setup());
			for (int i = 0; i < c.used_slots; i++)
				h.stats_.slot_kinds[i] = static_cast<int16>(i + 1);
			h.compute();
		});

		if (c.expect == nullptr)
		{
			EXPECT_FALSE(e.raised) << e.message;
			EXPECT_EQ(h.slot_of(STATS_SLOT_MOST_COMMON_ELEMENTS), 3);
			EXPECT_EQ(h.slot_of(STATS_SLOT_DISTINCT_COUNT_HISTOGRAM), 4);
		}
		else
			EXPECT_EQ(e.message, c.expect);
	}
}

}								/* namespace */
