/*
 * rangetypes_typanalyze_test.cpp
 *	  ANALYZE of range columns over in-memory samples (the analyze harness
 *	  runs range_typanalyze and the routine it installs): the bounds and
 *	  length histograms against picks computed from the sorted sample, the
 *	  empty fraction, and the small samples that store fewer slots.
 */
#include "adt_test_support.h"
#include "analyze_harness.h"
#include "range_test_support.h"
#include "vq_test_child.h"
#include "vq_test_cluster.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "utils/guc.h"
#include "utils/selfuncs.h"
#include "utils/typcache.h"

namespace
{

namespace ty = type_oid;

/* Each test in a fresh instance: the type cache's entries must come from the catalogs. */
class RangeAnalyzeTest : public VqClusterTransactionTest
{
protected:
	void SetUp() override
	{
		VqClusterTransactionTest::SetUp();
		if (!HasFatalFailure())
			make_text_range_type();
	}

	static std::vector<std::string> range_texts(const AnalyzeHarness &h, int slot)
	{
		std::vector<std::string> out;

		for (int i = 0; i < h.stats_.slot_value_counts[slot]; i++)
			out.push_back(range_text(h.stats_.slot_values[slot][i]));
		return out;
	}

	static std::vector<double> lengths(const AnalyzeHarness &h, int slot)
	{
		std::vector<double> out;

		for (int i = 0; i < h.stats_.slot_value_counts[slot]; i++)
			out.push_back(DatumGetFloat8(h.stats_.slot_values[slot][i]));
		return out;
	}
};

/* Entry i of h picks of a sorted sample of c: the one at floor(i (c - 1) / (h - 1)). */
int
pick(int i, int c, int h)
{
	return static_cast<int>(static_cast<int64>(i) * (c - 1) / (h - 1));
}

/* 30,000 non-empty ranges at target 100: two 101-value histograms from the extremes, and the empty fraction. */
TEST_F(RangeAnalyzeTest, HistogramsOfALargeSample)
{
	if (!vq_test_in_fresh_process())
		return;
	std::mt19937 rng(93);
	std::uniform_int_distribution<int> start(-100000, 100000);
	std::uniform_int_distribution<int> span(1, 5000);
	AnalyzeHarness h(ty::int4range, 100, fn_oid::range_typanalyze);
	std::vector<int> lowers;
	std::vector<int> uppers;
	std::vector<double> spans;
	const int	non_empty = 30000;
	const int	empties = 600;
	const int	nulls = 400;

	for (int i = 0; i < non_empty; i++)
	{
		int			lo = start(rng);
		int			len = span(rng);

		lowers.push_back(lo);
		uppers.push_back(lo + len);
		spans.push_back(len);
		h.add(range_from_text(ty::int4range, "[" + std::to_string(lo) + "," + std::to_string(lo + len) + ")"));
		if (i % 50 == 0)
			h.add(range_from_text(ty::int4range, "empty"));
		if (i % 75 == 0)
			h.add(std::nullopt);
	}
	ASSERT_TRUE(h.setup());
	EXPECT_EQ(h.stats_.rows_wanted, 30000);
	h.compute();

	std::sort(lowers.begin(), lowers.end());
	std::sort(uppers.begin(), uppers.end());
	std::sort(spans.begin(), spans.end());

	std::vector<std::string> want_bounds;
	std::vector<double> want_lengths;

	for (int i = 0; i < 101; i++)
	{
		const int	p = pick(i, non_empty, 101);

		want_bounds.push_back("[" + std::to_string(lowers[p]) + "," + std::to_string(uppers[p]) + ")");
		want_lengths.push_back(spans[p]);
	}

	const int	bounds = h.slot_of(STATS_SLOT_BOUNDS_HISTOGRAM);
	const int	length = h.slot_of(STATS_SLOT_RANGE_LENGTH_HISTOGRAM);

	ASSERT_EQ(bounds, 0);
	ASSERT_EQ(length, 1);
	EXPECT_EQ(range_texts(h, bounds), want_bounds);
	EXPECT_EQ(h.stats_.slot_value_types[bounds], ty::int4range);
	EXPECT_EQ(lengths(h, length), want_lengths);
	EXPECT_EQ(h.stats_.slot_value_types[length], ty::float8);
	EXPECT_EQ(h.stats_.slot_operators[length], lookup_type_cache(ty::float8, TYPECACHE_LT_OPR)->lt_opr);
	EXPECT_EQ(h.numbers(length), std::vector<float>{static_cast<float>(static_cast<double>(empties) /
																		(non_empty + empties))});
	EXPECT_TRUE(h.stats_.statistics_ready);
	EXPECT_FLOAT_EQ(h.stats_.null_fraction, static_cast<float>(static_cast<double>(nulls) /
																(non_empty + empties + nulls)));
	EXPECT_EQ(h.stats_.distinct_estimate, -1.0f);
	/* 17 bytes a bounded range, 9 an empty one */
	EXPECT_EQ(h.stats_.average_width, (17 * non_empty + 9 * empties) / (non_empty + empties));
}

/* Small samples: which slots are stored, value by value. */
TEST_F(RangeAnalyzeTest, SmallSamples)
{
	if (!vq_test_in_fresh_process())
		return;
	struct Case
	{
		const char *name;
		Oid			type;
		int32		target;
		std::vector<const char *> sample;	/* null: a null row */
		bool		ready;
		float		null_fraction;
		std::vector<std::string> bounds;	/* empty: no bounds histogram */
		std::vector<double> lengths;
		std::vector<float> empty_fraction;	/* empty: no length slot */
	};
	const double inf = std::numeric_limits<double>::infinity();
	const std::vector<Case> cases = {
		{"only nulls", ty::int4range, 10, {nullptr, nullptr}, true, 1.0f, {}, {}, {}},
		{"no rows", ty::int4range, 10, {}, false, 0, {}, {}, {}},
		{"one range", ty::int4range, 10, {"[1,5)", nullptr}, true, 0.5f, {}, {}, {0.0f}},
		{"only empty ranges", ty::int4range, 10, {"empty", "empty"}, true, 0, {}, {}, {1.0f}},
		/* bounds sorted each on its own: the histogram's ranges need not be sampled ones */
		{"bounds sorted apart", ty::int4range, 10, {"[5,6)", "[1,100)", "empty", "(,3)"}, true, 0,
		 {"(,3)", "[1,6)", "[5,100)"}, {1, 99, inf}, {0.25f}},
		/* target 1: the smallest and the greatest bounds */
		{"target 1", ty::int4range, 1, {"[5,6)", "[1,100)", "[3,4)", "[2,)"}, true, 0, {"[1,4)", "[5,)"}, {1, inf},
		 {0.0f}},
		/* without a difference function every finite length is 1 */
		{"no difference function", kTextRangeType, 10, {"[a,b)", "[c,zz]", "(,q)"}, true, 0,
		 {"(,b)", "[a,q)", "[c,zz]"}, {1, 1, inf}, {0.0f}},
		{"numeric lengths", ty::numrange, 10, {"[1.5,2)", "[0,10]"}, true, 0, {"[0,2)", "[1.5,10]"}, {0.5, 10},
		 {0.0f}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		AnalyzeHarness h(c.type, c.target, fn_oid::range_typanalyze);

		for (const char *v : c.sample)
			h.add(v ? std::optional<Datum>(range_from_text(c.type, v)) : std::nullopt);
		ASSERT_TRUE(h.setup());
		h.compute();
		EXPECT_EQ(h.stats_.statistics_ready, c.ready);
		EXPECT_FLOAT_EQ(h.stats_.null_fraction, c.null_fraction);

		const int	bounds = h.slot_of(STATS_SLOT_BOUNDS_HISTOGRAM);
		const int	length = h.slot_of(STATS_SLOT_RANGE_LENGTH_HISTOGRAM);

		if (c.bounds.empty())
			EXPECT_EQ(bounds, -1);
		else
		{
			ASSERT_EQ(bounds, 0);
			EXPECT_EQ(range_texts(h, bounds), c.bounds);
		}
		if (c.empty_fraction.empty())
			EXPECT_EQ(length, -1);
		else
		{
			ASSERT_EQ(length, c.bounds.empty() ? 0 : 1);
			EXPECT_EQ(lengths(h, length), c.lengths);
			EXPECT_EQ(h.numbers(length), c.empty_fraction);
		}
	}
}

/* A negative target is the default target: 300 rows per unit. */
TEST_F(RangeAnalyzeTest, DefaultTarget)
{
	if (!vq_test_in_fresh_process())
		return;
	AnalyzeHarness h(ty::daterange, -1, fn_oid::range_typanalyze);

	ASSERT_TRUE(h.setup());
	EXPECT_EQ(h.stats_.rows_wanted, 300 * default_statistics_target);
}

/*
 * NaN lengths (numeric NaN bounds) sort through a comparison that is no
 * strict weak order: the sort stays inside the array and every picked
 * length is one of the sample's.
 */
TEST_F(RangeAnalyzeTest, NaNLengths)
{
	if (!vq_test_in_fresh_process())
		return;
	AnalyzeHarness h(ty::numrange, 10, fn_oid::range_typanalyze);
	std::vector<double> sampled;

	for (int i = 0; i < 500; i++)
	{
		if (i % 7 == 0)
			h.add(range_from_text(ty::numrange, "[NaN,NaN]"));
		else
		{
			h.add(range_from_text(ty::numrange, "[0," + std::to_string(i) + ")"));
			sampled.push_back(i);
		}
	}
	ASSERT_TRUE(h.setup());
	h.compute();

	const int	length = h.slot_of(STATS_SLOT_RANGE_LENGTH_HISTOGRAM);

	ASSERT_GE(length, 0);
	ASSERT_EQ(h.stats_.slot_value_counts[length], 11);
	for (double v : lengths(h, length))
		EXPECT_TRUE(std::isnan(v) || std::find(sampled.begin(), sampled.end(), v) != sampled.end()) << v;
}

}								/* namespace */
