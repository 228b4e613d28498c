/*
 * analyze_test.cpp
 *	  ANALYZE: the block sampler (Algorithm S) and the reservoir's skip
 *	  counts (Algorithms X and Z) against references written from their
 *	  formulas under fixed seeds; the standard statistics of a column from
 *	  samples made here (distinct estimates, Duj1, the most-common-value
 *	  cut-off, histogram positions, wide values, nulls); and, in a session,
 *	  ANALYZE of small and sampled tables, partial indexes, the n_distinct
 *	  option and inheritance trees.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"
#include "vq_test_utility.h"
#include "vq_test_xact.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "maintenance_fixture.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_statistic.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "commands/vacuum.h"
#include "nodes/vq_list.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteHandler.h"
#include "utils/snapmgr.h"
#include "port/vq_random.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/selfuncs.h"
#include "utils/syscache.h"

namespace
{

/* ---------------- sampling against references ---------------- */

/* The block choice of the sampler written out as a product: skip s blocks while V < prod (1 - k / (K - j)). */
std::vector<BlockNumber>
reference_blocks(BlockNumber N, int n)
{
	std::vector<BlockNumber> chosen;
	// The next block not yet decided on. Blocks from t to N - 1 remain, and the loop condition
	// keeps that count at one or more.
	BlockNumber t = 0;

	while (t < N && static_cast<int>(chosen.size()) < n)
	{
		const double k = n - static_cast<int>(chosen.size());
		const double K = N - t;

		// Once at least as many blocks are wanted as remain, each one is taken without drawing a
		// random number. The draws must match the sampler's one for one, so a draw here would
		// shift everything after it.
		if (k >= K)
		{
			chosen.push_back(t++);
			continue;
		}

		// The generator yields 0 to 2^31 - 1. Adding 1 and dividing by 2^31 + 1 keeps V strictly
		// between 0 and 1.
		const double V = (static_cast<double>(vq_lrand48()) + 1) / 2147483649.0;
		// The chance of skipping at least one block. With 30 wanted of 1000 it is 0.97; the chance
		// of skipping two is that times 1 - 30 / 999.
		double		product = 1 - k / K;
		BlockNumber skip = 0;

		// This ends before the blocks run out: when only k blocks would be left, the factor
		// becomes 1 - k / k = 0, and V is greater than 0.
		while (V < product)
		{
			skip++;
			product *= 1 - k / (K - skip);
		}
		t += skip;
		chosen.push_back(t++);
	}
	return chosen;
}

TEST(AnalyzeSampling, BlockSamplerMatchesTheReference)
{
	struct Case
	{
		BlockNumber N;
		int			n;
		uint32		seed;
	};
	// Beside ordinary samples, the cases cover a sample of exactly the whole table, one larger
	// than the table, and an empty table.
	const Case	cases[] = {{1000, 30, 1}, {1000, 30, 77}, {100000, 300, 5}, {50, 50, 3}, {20, 300, 9}, {0, 10, 2}};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.N) + " blocks, " + std::to_string(c.n) + " wanted");
		vq_srand48(c.seed);

		const std::vector<BlockNumber> expected = reference_blocks(c.N, c.n);

		// The reference and the sampler draw from the same generator, so it has to be put back to
		// the same state before the second run.
		vq_srand48(c.seed);

		BlockSampleState bs;
		std::vector<BlockNumber> got;

		sample_blocks_init(&bs, c.N, c.n);
		while (sample_blocks_more(&bs))
			got.push_back(sample_blocks_next(&bs));
		EXPECT_EQ(got, expected);
		EXPECT_EQ(got.size(), std::min<size_t>(c.N, static_cast<size_t>(c.n)));
		// Strictly ascending order means that no block is chosen twice and that the table is read
		// front to back.
		for (size_t i = 1; i < got.size(); i++)
			EXPECT_LT(got[i - 1], got[i]);
	}
}

/* The skip count written from the formulas of Algorithms X and Z. */
double
reference_next_S(double t, int n, double *W)
{
	auto		fract = [] { return (static_cast<double>(vq_lrand48()) + 1) / 2147483649.0; };

	// Below this limit Algorithm X finds the skip by a linear search that costs one draw. For n =
	// 300 the limit is 6600 rows.
	if (t <= 22.0 * n)
	{
		const double V = fract();
		double		S = 0;

		t += 1;
		// quot is the chance that all rows looked at so far are passed over. Right after 300 rows
		// with n = 300 it starts at 1 / 301, so nearly every V gives a skip of 0.
		for (double quot = (t - n) / t; quot > V; quot *= (t - n) / t)
		{
			S += 1;
			t += 1;
		}
		return S;
	}

	const double term = t - n + 1;

	for (;;)
	{
		const double U = fract();
		// A continuous candidate for the skip, taken from W; its whole part S is what gets
		// accepted or rejected below.
		const double X = t * (*W - 1);
		const double S = std::floor(X);
		const double tmp = (t + 1) / term;
		const double lhs = std::exp(std::log(U * tmp * tmp * (term + S) / (t + X)) / n);
		const double rhs = (t + X) / (term + S) * term / t;

		// The cheap acceptance test. When it succeeds the next W comes from values already at
		// hand, without another draw, and this too must agree with the tested code for the random
		// sequences to stay in step.
		if (lhs <= rhs)
		{
			*W = rhs / lhs;
			return S;
		}

		double		y = U * (t + 1) / term * (t + S + 1) / (t + X);
		// The two starting points keep the product below short: it has n factors when n < S and S
		// factors otherwise.
		double		denom = n < S ? t : t - n + S;
		const double numer_lim = n < S ? term + S : t + 1;

		for (double numer = t + S; numer >= numer_lim; numer--)
			y *= numer / denom--;
		*W = std::exp(-std::log(fract()) / n);
		// W is renewed before this test, so a rejected candidate also uses up a draw and the next
		// round starts from a fresh W.
		if (std::exp(std::log(y) / n) <= (t + X) / t)
			return S;
	}
}

TEST(AnalyzeSampling, ReservoirSkipsMatchTheReference)
{
	struct Case
	{
		int			n;
		double		first_t;	/* rows seen before the first skip */
		uint32		seed;
	};
	/* Algorithm X below 22 n rows, Z above. */
	const Case	cases[] = {{300, 300, 11}, {300, 6000, 12}, {300, 7000, 13}, {30000, 3000000, 14}, {10, 10000, 15}};

	// With n = 300, the start at 6000 rows lies below the limit of 6600. Skips there average about
	// 19 rows, so 200 of them can carry the run over from Algorithm X to Z.
	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.n) + " after " + std::to_string(c.first_t));
		vq_srand48(c.seed);

		double		W = anl_init_selection_state(c.n);
		std::vector<double> expected;
		double		t = c.first_t;

		for (int i = 0; i < 200; i++)
		{
			const double S = reference_next_S(t, c.n, &W);

			expected.push_back(S);
			// S rows are passed over and the next one is taken, so S + 1 more rows have been seen.
			t += S + 1;
		}

		vq_srand48(c.seed);

		double		state = anl_init_selection_state(c.n);
		std::vector<double> got;

		t = c.first_t;
		for (int i = 0; i < 200; i++)
		{
			const double S = anl_get_next_S(t, c.n, &state);

			ASSERT_GE(S, 0);
			got.push_back(S);
			t += S + 1;
		}
		// Skips are whole numbers held in doubles, so they are compared exactly. One differing
		// draw or state would show in the skips that follow.
		EXPECT_EQ(got, expected);
	}
}

TEST(AnalyzeSampling, RandomFractionIsStrictlyInsideTheUnitInterval)
{
	vq_srand48(0);
	for (int i = 0; i < 10000; i++)
	{
		// Neither end may occur: the algorithms take logarithms of such fractions, and the
		// logarithm of 0 is infinite.
		const double f = anl_random_fract();

		ASSERT_GT(f, 0.0);
		ASSERT_LT(f, 1.0);
	}
}

/* ---------------- the standard statistics ---------------- */

TEST(AnalyzeStatistics, Duj1EstimateIsClampedAndRounded)
{
	// n is the number of sampled rows, N the rows of the table, f1 the values seen exactly once
	// and d the distinct values seen. The estimate is n * d / (n - f1 + f1 * n / N), rounded and
	// kept within limits.
	struct Case
	{
		double		n;
		double		N;
		double		f1;
		double		d;
		double		expected;
	};
	const Case	cases[] = {
		{1000, 100000, 997, 998, 76947},	/* 998000 / 12.97 = 76946.8 */
		{1000, 1000, 864, 867, 867},	/* the whole table: d itself */
		{30000, 1000000, 0, 10, 10},	/* nothing seen once */
		{100, 1000000, 100, 100, 1000000},	/* every value once: clamped to N */
		{10, 1000, 8, 9, 43},		/* 90 / 2.08 = 43.27 */
	};

	for (const Case &c : cases)
		EXPECT_EQ(vq_duj1_estimate(c.n, c.N, c.f1, c.d), c.expected) << c.n << " " << c.N << " " << c.f1;
	// More than a tenth of the rows is stored as a negative fraction: 2000 / 10000 gives -0.2.
	// Exactly a tenth, as in the next line, is still stored as a plain count.
	EXPECT_FLOAT_EQ(vq_stored_distinct(2000, 10000), -0.2f);
	EXPECT_FLOAT_EQ(vq_stored_distinct(1000, 10000), 1000.0f);
}

TEST(AnalyzeStatistics, HistogramBoundsSitAtEvenPositionsWithBothEnds)
{
	struct Case
	{
		int			nvals;
		int			num_hist;
		std::vector<int> positions;
	};
	// Position i is i * (nvals - 1) / (num_hist - 1) rounded down. For 11 values and 4 bounds that
	// is 0, 10 / 3 = 3, 20 / 3 = 6 and 10, so uneven steps never move the last bound off the end.
	const Case	cases[] = {
		{10, 4, {0, 3, 6, 9}},
		{11, 4, {0, 3, 6, 10}},
		{2, 2, {0, 1}},
		{1000, 5, {0, 249, 499, 749, 999}},
	};

	for (const Case &c : cases)
	{
		std::vector<int> got;

		for (int i = 0; i < c.num_hist; i++)
			got.push_back(vq_histogram_position(i, c.nvals, c.num_hist));
		EXPECT_EQ(got, c.positions) << c.nvals << " " << c.num_hist;
	}
}

/* A sample of one column: its values and null flags by row. */
struct Sample
{
	std::vector<Datum> values;
	std::vector<bool> nulls;
};

// The way for compute() to hand the sample to fetch_from_sample, whose arguments have no place for
// it. It is set only while the compute routine runs.
Sample *current_sample = nullptr;

Datum
fetch_from_sample(AnalyzeColumnStats *, int rownum, bool *isNull)
{
	*isNull = current_sample->nulls[rownum];
	return current_sample->values[rownum];
}

/* The statistics of a column of type typid computed by the standard routines in a session. */
class StandardStatisticsTest : public VqClusterTransactionTest
{
protected:
	// Fills in by hand the fields that the standard routines are given here and leaves the rest
	// zero. Returns null when std_typanalyze declines the column, so callers check the result
	// first.
	AnalyzeColumnStats *compute(Oid typid, int target, Sample &sample, double totalrows)
	{
		AnalyzeColumnStats *stats = palloc0_object<AnalyzeColumnStats>();
		// A copy, because data_type_row points into this tuple for as long as the statistics are
		// in use, and a copy needs no release.
		HeapTuple	typtup = SearchSysCacheCopy(TypeByOid, ObjectIdGetDatum(typid));

		EXPECT_NE(typtup, nullptr);
		stats->column_row = palloc0_object<AttributeRecord>();
		stats->column_row->attstattarget = target;
		stats->data_type = typid;
		stats->data_typmod = -1;
		stats->data_type_row = const_cast<FormData_vq_type *>(vq_row_fixed_part<FormData_vq_type>(typtup));
		stats->analyze_memory = CurrentMemoryContext;
		// This call chooses compute_routine, so it has to come before the routine is called below.
		if (!std_typanalyze(stats))
			return nullptr;
		current_sample = &sample;
		stats->compute_routine(stats, fetch_from_sample, static_cast<int>(sample.values.size()), totalrows);
		// The sample belongs to the caller; clearing the pointer keeps it from outliving that
		// sample.
		current_sample = nullptr;
		return stats;
	}

	static Sample int_sample(const std::vector<int> &values)
	{
		Sample		s;

		for (int v : values)
		{
			s.values.push_back(Int32GetDatum(v));
			s.nulls.push_back(false);
		}
		return s;
	}

	/* The slot of a kind, or -1. */
	static int slot_of(const AnalyzeColumnStats *stats, int kind)
	{
		// The place of a kind is not fixed, since a kind that was not computed may leave its slot
		// to another. Hence the search.
		for (int i = 0; i < STATISTIC_NUM_SLOTS; i++)
		{
			if (stats->slot_kinds[i] == kind)
				return i;
		}
		return -1;
	}
};

/* n copies each of the values first .. first + count - 1, in rounds. */
std::vector<int>
repeated(int first, int count, int copies)
{
	// repeated(1, 3, 2) gives 1, 2, 3, 1, 2, 3: equal values lie apart, as they would in an
	// unsorted table.
	std::vector<int> out;

	for (int c = 0; c < copies; c++)
		for (int v = first; v < first + count; v++)
			out.push_back(v);
	return out;
}

TEST_F(StandardStatisticsTest, DistinctEstimatesMostCommonValuesAndHistograms)
{
	struct Case
	{
		const char *what;
		std::vector<int> values;
		double		totalrows;
		int			target;
		float		distinct;
		int			mcvs;		/* values of the most-common slot (0: none) */
		int			histogram;	/* bounds (0: no histogram) */
	};
	// Together 20 + 13 + 12 + 920 + 35 = 1000 rows with 100 distinct values, 10 rows each on
	// average. The cut-off is then 12.5, so 13 copies make a most common value and 12 do not.
	std::vector<int> spread = repeated(0, 1, 20);	/* value 0 x 20, 1 x 13, 2 x 12, 92 values x 10, 5 x 7 */

	for (int i = 0; i < 13; i++)
		spread.push_back(1);
	for (int i = 0; i < 12; i++)
		spread.push_back(2);
	for (int v : repeated(3, 92, 10))
		spread.push_back(v);
	for (int v : repeated(95, 5, 7))
		spread.push_back(v);

	// A full histogram has one bound more than the target. The ten frequent values all fit into
	// the most-common list, which leaves nothing for a histogram; in the third case all values are
	// equally frequent, so none stands out.
	const Case	cases[] = {
		{"every value distinct", repeated(0, 1000, 1), 1000, 100, -1, 0, 101},
		{"ten values each seen often", repeated(1, 10, 3000), 1000000, 100, 10, 10, 0},
		{"2000 values of 10000 rows: stored as a fraction", repeated(0, 2000, 5), 10000, 100, -0.2f, 0, 101},
		{"a cut-off at 1.25 times the average count", spread, 1000, 50, 100, 2, 51},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Sample		sample = int_sample(c.values);
		AnalyzeColumnStats *stats = compute(type_oid::int4, c.target, sample, c.totalrows);

		ASSERT_NE(stats, nullptr);
		EXPECT_TRUE(stats->statistics_ready);
		EXPECT_FLOAT_EQ(stats->distinct_estimate, c.distinct);
		EXPECT_EQ(stats->null_fraction, 0);
		EXPECT_EQ(stats->average_width, 4);

		const int	mcv = slot_of(stats, STATS_SLOT_MOST_COMMON);
		const int	hist = slot_of(stats, STATS_SLOT_HISTOGRAM);

		EXPECT_EQ(mcv < 0 ? 0 : stats->slot_value_counts[mcv], c.mcvs);
		EXPECT_EQ(hist < 0 ? 0 : stats->slot_value_counts[hist], c.histogram);
		if (hist >= 0)
		{
			// Strict order can be asked for because bounds lie farther apart than the copies of
			// one value. In the last case 967 rows remain, the 51 bounds are at least 19 rows
			// apart, and no remaining value has more than 12 copies.
			for (int i = 1; i < stats->slot_value_counts[hist]; i++)
				EXPECT_LT(DatumGetInt32(stats->slot_values[hist][i - 1]), DatumGetInt32(stats->slot_values[hist][i]));
		}
		if (mcv >= 0)
		{
			// Frequencies may tie, so they only have to be non-increasing.
			for (int i = 1; i < stats->slot_number_counts[mcv]; i++)
				EXPECT_GE(stats->slot_numbers[mcv][i - 1], stats->slot_numbers[mcv][i]);
		}
	}
}

TEST_F(StandardStatisticsTest, HistogramLeavesOutTheMostCommonValuesAndCorrelationFollowsOrder)
{
	/* 0 .. 99 once each in ascending order, then 50 fifty more times. */
	std::vector<int> values = repeated(0, 100, 1);

	for (int i = 0; i < 50; i++)
		values.push_back(50);

	Sample		sample = int_sample(values);
	AnalyzeColumnStats *stats = compute(type_oid::int4, 10, sample, 150);

	ASSERT_NE(stats, nullptr);

	const int	mcv = slot_of(stats, STATS_SLOT_MOST_COMMON);
	const int	hist = slot_of(stats, STATS_SLOT_HISTOGRAM);
	const int	corr = slot_of(stats, STATS_SLOT_CORRELATION);

	ASSERT_GE(mcv, 0);
	ASSERT_EQ(stats->slot_value_counts[mcv], 1);
	EXPECT_EQ(DatumGetInt32(stats->slot_values[mcv][0]), 50);
	// The value 50 occurs once in the ascending run and fifty times after it: 51 of 150 rows.
	EXPECT_FLOAT_EQ(stats->slot_numbers[mcv][0], 51.0f / 150);

	/* 99 values left, 11 bounds at floor(i * 98 / 10) of 0..49, 51..99. */
	ASSERT_GE(hist, 0);
	ASSERT_EQ(stats->slot_value_counts[hist], 11);
	for (int i = 0; i < 11; i++)
	{
		// Leaving out 50 shifts the later values by one: bound 5 is at position 49 and holds 49,
		// bound 6 is at position 58 and holds 59.
		const int	pos = i * 98 / 10;

		EXPECT_EQ(DatumGetInt32(stats->slot_values[hist][i]), pos < 50 ? pos : pos + 1) << i;
	}
	ASSERT_GE(corr, 0);
	// The fifty late copies of 50 disturb the ascending order but do not undo it, so the
	// correlation lies between the two limits.
	EXPECT_GT(stats->slot_numbers[corr][0], 0.5f);
	EXPECT_LT(stats->slot_numbers[corr][0], 1.0f);

	/* Strictly ascending physical order: correlation 1; descending: -1. */
	Sample		up = int_sample(repeated(0, 500, 1));
	std::vector<int> down_values = repeated(0, 500, 1);

	std::reverse(down_values.begin(), down_values.end());

	Sample		down = int_sample(down_values);

	// The pairs hold pointers, so the samples are not copied into the list.
	for (auto [sample_of, expected] : {std::pair{&up, 1.0f}, std::pair{&down, -1.0f}})
	{
		const AnalyzeColumnStats *ordered = compute(type_oid::int4, 10, *sample_of, 500);
		const int	slot = slot_of(ordered, STATS_SLOT_CORRELATION);

		ASSERT_GE(slot, 0);
		EXPECT_FLOAT_EQ(ordered->slot_numbers[slot][0], expected);
	}
}

TEST_F(StandardStatisticsTest, MostCommonValuesNeedTwoOccurrencesOnceTheListIsFull)
{
	/* 3 x 0 and 997 values seen once, of a large table; target 5 tracks 10 values. */
	std::vector<int> values = {0, 0, 0};

	for (int v : repeated(1, 997, 1))
		values.push_back(v);

	Sample		sample = int_sample(values);
	// xid has equality but no ordering, so this goes through a routine that cannot sort. The int4
	// Datums serve as they are, since both types are four bytes passed by value.
	AnalyzeColumnStats *stats = compute(type_oid::xid, 5, sample, 100000);

	ASSERT_NE(stats, nullptr) << "xid has an equality operator";
	EXPECT_EQ(slot_of(stats, STATS_SLOT_HISTOGRAM), -1) << "no ordering: no histogram";
	EXPECT_EQ(slot_of(stats, STATS_SLOT_CORRELATION), -1);

	const int	mcv = slot_of(stats, STATS_SLOT_MOST_COMMON);

	ASSERT_GE(mcv, 0);
	// Only 0 was seen more than once; the values seen once must not fill up the list.
	EXPECT_EQ(stats->slot_value_counts[mcv], 1);
	// The Duj1 estimate for n = 1000, N = 100000, f1 = 997 and d = 998 is 76947, which is over a
	// tenth of the rows and so stored as -76947 / 100000.
	EXPECT_FLOAT_EQ(stats->distinct_estimate, -0.76947f);
}

TEST_F(StandardStatisticsTest, NullsAndWideValues)
{
	struct Case
	{
		const char *what;
		Oid			type;
		int			nulls;
		int			wide;		/* text values of 2000 bytes */
		float		null_fraction;
		int			width;
		float		distinct;
		bool		any_slot;
	};
	// With nothing but nulls the width comes from the type, 4 for int4 and 0 for text, and a
	// distinct estimate of 0 stands for unknown. Wide values are counted as all distinct, hence
	// -1.
	const Case	cases[] = {
		{"only nulls, fixed width", type_oid::int4, 10, 0, 1, 4, 0, false},
		{"only nulls, varlena", type_oid::text, 10, 0, 1, 0, 0, false},
		{"only wide values", type_oid::text, 0, 10, 0, 2005, -1, false},
		{"half nulls, half wide", type_oid::text, 10, 10, 0.5f, 2005, -1, false},
	};
	const std::string wide(2000, 'w');

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Sample		sample;

		for (int i = 0; i < c.nulls; i++)
		{
			sample.values.push_back(0);
			sample.nulls.push_back(true);
		}
		for (int i = 0; i < c.wide; i++)
		{
			// The digit added makes each value different and 2001 bytes long; with the four-byte
			// header that is the width of 2005 expected above.
			sample.values.push_back(PointerGetDatum(cstring_to_text((wide + std::to_string(i)).c_str())));
			sample.nulls.push_back(false);
		}

		AnalyzeColumnStats *stats = compute(c.type, 10, sample, 1000);

		ASSERT_NE(stats, nullptr);
		EXPECT_TRUE(stats->statistics_ready);
		EXPECT_FLOAT_EQ(stats->null_fraction, c.null_fraction);
		EXPECT_EQ(stats->average_width, c.width);
		EXPECT_FLOAT_EQ(stats->distinct_estimate, c.distinct);
		// Wide values still count for nulls and width, but must not be stored in either of these
		// slots.
		EXPECT_EQ(slot_of(stats, STATS_SLOT_MOST_COMMON) >= 0 || slot_of(stats, STATS_SLOT_HISTOGRAM) >= 0,
				  c.any_slot);
	}
}

/* ---------------- ANALYZE of tables ---------------- */

class AnalyzeSessionTest : public VqMaintenanceTest
{
protected:
	/* Saved once the process's settings exist (the session's set-up makes them). */
	void SetUp() override
	{
		VqMaintenanceTest::SetUp();
		savedTarget_ = default_statistics_target;
	}
	void TearDown() override
	{
		// The target is a setting of the process, so a test that lowers it would otherwise change
		// the sample size of later ones.
		default_statistics_target = savedTarget_;
		VqMaintenanceTest::TearDown();
	}

	/* The statistics row of a column, decoded: distinct estimate and the int4 histogram. */
	struct ColumnStats
	{
		bool		found = false;
		float		distinct = 0;
		std::vector<int> histogram;
		std::vector<int> mcv;
		std::vector<float> correlation;
	};

	static ColumnStats column_stats(const char *table, int16 attnum, bool inh)
	{
		ColumnStats out;

		// Runs in a command of its own, so it must be called between commands, and it sees what
		// the last ANALYZE committed.
		vq_test_start_command();
		HeapTuple	tup = SearchSysCache(StatisticByRelationAttribute, ObjectIdGetDatum(RelnameGetRelid(table)),
										 Int16GetDatum(attnum), BoolGetDatum(inh));

		if (tup != nullptr)
		{
			const auto *form = vq_row_fixed_part<FormData_vq_statistic>(tup);

			out.found = true;
			out.distinct = form->stadistinct;

			const int16 kinds[5] = {form->stakind1, form->stakind2, form->stakind3, form->stakind4, form->stakind5};

			for (int k = 0; k < 5; k++)
			{
				bool		isnull;

				// The numbered columns of a kind follow one another, so adding k to the first
				// one's number gives the column of slot k.
				if (kinds[k] == STATS_SLOT_HISTOGRAM || kinds[k] == STATS_SLOT_MOST_COMMON)
				{
					const Datum d = SysCacheGetAttr(StatisticByRelationAttribute, tup,
													Anum_vq_statistic_stavalues1 + k, &isnull);
					// A stored array can be compressed or have a short header, so it is detoasted
					// before its fields are read.
					auto	   *array = reinterpret_cast<ArrayHeader *>(
						vq_detoast_datum(reinterpret_cast<varlena *>(DatumGetPointer(d))));
					Datum	   *elems;
					bool	   *nulls;
					int			n;

					// Statistics of other types, such as those of the text column, leave the
					// vectors empty; the distinct estimate is still returned.
					if (array->element_oid != type_oid::int4)
						continue;
					deconstruct_array(array, type_oid::int4, 4, true, 'i', &elems, &nulls, &n);
					for (int i = 0; i < n; i++)
						(kinds[k] == STATS_SLOT_HISTOGRAM ? out.histogram : out.mcv).push_back(DatumGetInt32(elems[i]));
				}
				// The correlation is a single float4 in the numbers column of its slot, not in the
				// values column.
				if (kinds[k] == STATS_SLOT_CORRELATION)
				{
					const Datum d = SysCacheGetAttr(StatisticByRelationAttribute, tup,
													Anum_vq_statistic_stanumbers1 + k, &isnull);
					Datum	   *elems;
					bool	   *nulls;
					int			n;

					deconstruct_array(reinterpret_cast<ArrayHeader *>(vq_detoast_datum(
										  reinterpret_cast<varlena *>(DatumGetPointer(d)))),
									  type_oid::float4, 4, true, 'i', &elems, &nulls, &n);
					for (int i = 0; i < n; i++)
						out.correlation.push_back(DatumGetFloat4(elems[i]));
				}
			}
			// Released only now, because the attributes read above may point into the cached
			// tuple. What is returned has been copied into vectors.
			ReleaseSysCache(tup);
		}
		vq_test_commit_command();
		return out;
	}

	int			savedTarget_ = 0;
};

TEST_F(AnalyzeSessionTest, ATableSmallerThanTheSampleIsReadWholeInPhysicalOrder)
{
	run("CREATE TABLE at (a int4, pad text)");
	(void) insert_rows("at", 0, 5000, 20);
	run("ANALYZE at");

	// Exact, not an estimate: every page is read when the table is smaller than the sample.
	EXPECT_EQ(class_row("at").reltuples, 5000);
	EXPECT_EQ(class_row("at").relpages, static_cast<int32>(blocks("at")));

	const ColumnStats a = column_stats("at", 1, false);

	ASSERT_TRUE(a.found);
	EXPECT_FLOAT_EQ(a.distinct, -1);
	ASSERT_EQ(a.correlation.size(), 1u);
	// The rows were inserted in ascending order, so a correlation of 1 shows that the sample was
	// put back into physical order before it was analyzed.
	EXPECT_FLOAT_EQ(a.correlation[0], 1.0f) << "the sample was not in physical order";
	ASSERT_EQ(a.histogram.size(), 101u);
	EXPECT_EQ(a.histogram.front(), 0);
	EXPECT_EQ(a.histogram.back(), 4999);
}

TEST_F(AnalyzeSessionTest, TheSameSeedDrawsTheSameSample)
{
	default_statistics_target = 1;		/* a sample of 300 rows */
	run("CREATE TABLE at (a int4, pad text)");
	(void) insert_rows("at", 0, 20000, 20);

	// The seed is set right before ANALYZE, so that nothing else draws from the generator in
	// between.
	auto		histogram_after_seed = [&](uint32 seed) {
		vq_srand48(seed);
		run("ANALYZE at");
		return column_stats("at", 1, false).histogram;
	};
	const std::vector<int> first = histogram_after_seed(42);
	const std::vector<int> again = histogram_after_seed(42);
	const std::vector<int> other = histogram_after_seed(43);

	// A target of 1 gives two bounds, the smallest and the largest value of the sample. These
	// depend on which rows were drawn, which makes them a simple sign of the sample.
	ASSERT_EQ(first.size(), 2u);
	EXPECT_EQ(first, again);
	EXPECT_NE(first, other);

	/* An estimate from a sample of the pages. */
	const float reltuples = class_row("at").reltuples;

	EXPECT_GT(reltuples, 15000);
	EXPECT_LT(reltuples, 25000);
}

TEST_F(AnalyzeSessionTest, APartialIndexGetsItsShareOfTheRows)
{
	run("CREATE TABLE at (a int4, pad text)");
	(void) insert_rows("at", 0, 1000, 20);
	run("CREATE INDEX at_small ON at (a) WHERE a < 333");
	run("CREATE INDEX at_expr ON at ((a % 7))");
	run("ANALYZE at");

	// The values 0 to 999 occur once each, so 333 rows satisfy the predicate. The sample is the
	// whole table, so scaling up adds no error.
	EXPECT_EQ(class_row("at_small").reltuples, 333);
	EXPECT_EQ(class_row("at_expr").reltuples, 1000);

	// Statistics of an index expression are stored under the index, not the table, as its first
	// column.
	const ColumnStats expr = column_stats("at_expr", 1, false);

	ASSERT_TRUE(expr.found) << "the expression column of the index";
	EXPECT_FLOAT_EQ(expr.distinct, 7);
	EXPECT_EQ(expr.mcv.size(), 7u);
}

TEST_F(AnalyzeSessionTest, TheNDistinctOptionOverridesTheEstimate)
{
	run("CREATE TABLE at (a int4, pad text)");
	(void) insert_rows("at", 0, 1000, 20);

	/* The column's options as ALTER TABLE ... SET (n_distinct = 50) writes them. */
	vq_test_start_command();
	{
		Relation	attrel = relation_open(relation_oid::vq_attribute, RowExclusiveLock);
		HeapTuple	tup = SearchSysCacheCopy(AttributeByNumber, ObjectIdGetDatum(RelnameGetRelid("at")),
											 Int16GetDatum(1));

		ASSERT_NE(tup, nullptr);

		Datum		option = PointerGetDatum(cstring_to_text("n_distinct=50"));
		// Only attoptions is marked for replacement, so the zeros in the other places are ignored.
		// Attribute numbers start at 1 and the arrays at 0, hence the - 1.
		Datum		values[Natts_vq_attribute] = {};
		bool		nulls[Natts_vq_attribute] = {};
		bool		replace[Natts_vq_attribute] = {};

		values[Anum_vq_attribute_attoptions - 1] =
			PointerGetDatum(construct_array(&option, 1, type_oid::text, -1, false, 'i'));
		replace[Anum_vq_attribute_attoptions - 1] = true;

		HeapTuple	newtup = heap_modify_tuple(tup, RelationGetDescr(attrel), values, nulls, replace);

		simple_heap_update(attrel, &newtup->t_self, newtup);
		// simple_heap_update changes only the heap. Without this step the catalog's indexes would
		// not lead to the new row version.
		CatalogUpdateIndexes(attrel, newtup);
		relation_close(attrel, RowExclusiveLock);
	}
	vq_test_commit_command();

	run("ANALYZE at");
	// Column a has 1000 distinct values and would get -1 without the option, so 50 can only come
	// from the option.
	EXPECT_FLOAT_EQ(column_stats("at", 1, false).distinct, 50);
	EXPECT_FLOAT_EQ(column_stats("at", 2, false).distinct, 1) << "the other column keeps its estimate";
}

TEST_F(AnalyzeSessionTest, AParentGetsRowsForItselfAndItsTreeUntilTheChildrenGo)
{
	run("CREATE TABLE ap (a int4, pad text)");
	run("CREATE TABLE ac (b int4) INHERITS (ap)");
	(void) insert_rows("ap", 0, 100, 20);
	run("ANALYZE ap");

	// All rows are in the parent and the child is empty, yet two rows of statistics are expected:
	// one for the parent alone and one for the whole tree.
	EXPECT_TRUE(column_stats("ap", 1, false).found);
	EXPECT_TRUE(column_stats("ap", 1, true).found);
	EXPECT_TRUE(class_row("ap").relhassubclass);

	run("DROP TABLE ac");
	run("ANALYZE ap");
	// The flag is looked at only after the second ANALYZE, when the tree has no child left.
	EXPECT_FALSE(class_row("ap").relhassubclass);
}

/* The planner's row estimate of a query's top plan node. */
double
estimated_rows(const char *sql)
{
	// Takes the statement through parsing, analysis, rewriting and planning without running it.
	// Only the first statement of the string and the first query after rewriting are used.
	vq_test_start_command();
	// Planning may evaluate functions and read tables, which needs an active snapshot. It is
	// popped before the commit.
	PushActiveSnapshot(GetTransactionSnapshot());

	Query	   *query = parse_analyze(static_cast<Node *>(lfirst(list_head(raw_parser(sql)))), sql, nullptr, 0);
	Query	   *rewritten = static_cast<Query *>(lfirst(list_head(QueryRewrite(query))));
	// The number is copied out here because the plan lives in memory that the commit may free.
	const double rows = planner(rewritten, 0, nullptr)->planTree->plan_rows;

	PopActiveSnapshot();
	vq_test_commit_command();
	return rows;
}

TEST_F(AnalyzeSessionTest, ThePlannerEstimatesAMostCommonValueByItsFrequency)
{
	run("CREATE TABLE at (a int4, pad text)");
	/* 0 .. 9, each a tenth of 1000 rows. */
	(void) insert_rows("at", 0, 1000, 20, 10);

	// Taken before ANALYZE, to show below that the exact estimate comes from the statistics and
	// not from a default that happens to be 100.
	const double before = estimated_rows("SELECT a FROM at WHERE a = 3");

	run("ANALYZE at");

	const ColumnStats a = column_stats("at", 1, false);

	ASSERT_EQ(a.mcv.size(), 10u);
	// The value 3 is in the most-common list with a frequency of 0.1, so the estimate is 0.1 *
	// 1000 = 100 rows.
	EXPECT_DOUBLE_EQ(estimated_rows("SELECT a FROM at WHERE a = 3"), 0.1 * class_row("at").reltuples);
	EXPECT_NE(before, 100) << "without statistics the estimate is a default";
}

}							/* namespace */
