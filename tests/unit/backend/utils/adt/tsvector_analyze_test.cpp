/*
 * tsvector_analyze_test.cpp
 *	  ANALYZE of tsvector columns over in-memory samples: ts_typanalyze by
 *	  the function manager, then the lossy counting it installs.  The tests
 *	  read the element slot and the routine's DEBUG3 summary (the common
 *	  elements wanted, the bucket width, the lexemes walked, the entries left
 *	  in the hash table and the entries above the cut-off).
 */
#include "analyze_harness.h"
#include "builtin_call.h"
#include "guc_test_support.h"
#include "vq_test_cluster.h"

#include <string>
#include <utility>
#include <vector>

#include "catalog/vq_operator_oids.h"
#include "catalog/vq_type_oids.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/selfuncs.h"

namespace
{
using TsVectorAnalyzeTest = VqCatalogContextTest;

Datum
vec(const std::string &text)
{
	return call_builtin("tsvectorin", CStringGetDatum(text.c_str()));
}

std::string
summary(int k, int w, int lexemes, int table, int usable)
{
	return "tsvector_stats: target # mces = " + std::to_string(k) + ", bucket width = " + std::to_string(w) +
		", # lexemes = " + std::to_string(lexemes) + ", hashtable size = " + std::to_string(table) +
		", usable entries = " + std::to_string(usable);
}

/* Runs the analysis of the sample, returning the DEBUG3 summaries it reported. */
std::vector<std::string>
analyze(AnalyzeHarness &h)
{
	ReportRecorder rec;

	h.compute();
	std::vector<std::string> out;

	for (const std::string &m : rec.messages_at(DEBUG3))
		if (m.rfind("tsvector_stats:", 0) == 0)
			out.push_back(m);
	return out;
}

std::vector<std::string>
slot_lexemes(const AnalyzeHarness &h, int slot)
{
	std::vector<std::string> out;

	for (int i = 0; i < h.stats_.slot_value_counts[slot]; i++)
	{
		const text *t = reinterpret_cast<const text *>(DatumGetPointer(h.stats_.slot_values[slot][i]));

		out.emplace_back(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t));
	}
	return out;
}

/*
 * The statistics target sets the sample (300 rows per unit), the common
 * elements kept (10 per unit) and the bucket width ((k + 10) * 1000 / 7);
 * a negative target is the default target.
 */
TEST_F(TsVectorAnalyzeTest, TargetSetsSampleElementsAndBucketWidth)
{
	struct Case
	{
		int32		target;
		int32		effective;
		int32		rows_wanted;
		int			k;
		int			w;
	} cases[] = {
		{100, 100, 30000, 1000, 144285},
		{-1, default_statistics_target, 300 * default_statistics_target, 10 * default_statistics_target,
		 (10 * default_statistics_target + 10) * 1000 / 7},
		{1, 1, 300, 10, 2857},
		{10, 10, 3000, 100, 15714},
	};

	for (const Case &c : cases)
	{
		AnalyzeHarness h(type_oid::tsvector, c.target, fn_oid::ts_typanalyze);

		ASSERT_TRUE(h.setup()) << c.target;
		EXPECT_EQ(h.stats_.column_row->attstattarget, c.effective) << c.target;
		EXPECT_EQ(h.stats_.rows_wanted, c.rows_wanted) << c.target;
		h.add(vec("a b"));
		h.add(vec("b c"));
		EXPECT_EQ(analyze(h), std::vector<std::string>{summary(c.k, c.w, 4, 3, 3)}) << c.target;
	}
}

/*
 * At a bucket boundary (every w lexemes) the entries whose count plus
 * possible misses is at most the bucket number go.  "v", seen twice before
 * the first boundary, outlives it and goes at the second; "y", seen twice
 * after the first boundary, may have been missed once before it and so
 * outlives the second.
 */
TEST_F(TsVectorAnalyzeTest, BucketBoundariesPruneTheTable)
{
	constexpr int kW = (10 + 10) * 1000 / 7;	/* target 1 */

	struct Case
	{
		const char *name;
		int			x_rows;			/* rows "x" after the rows "u0 ... u9", "v", "v" */
		bool		late_y;			/* two rows "y" just after the first boundary */
		int			lexemes;
		int			table;
	} cases[] = {
		{"one lexeme before the first boundary", kW - 13, false, kW - 1, 12},
		{"at the first boundary the single ones go", kW - 12, false, kW, 2},
		{"one lexeme before the second boundary", 2 * kW - 15, true, 2 * kW - 1, 3},
		{"at the second boundary v goes, y stays", 2 * kW - 14, true, 2 * kW, 2},
	};

	for (const Case &c : cases)
	{
		AnalyzeHarness h(type_oid::tsvector, 1, fn_oid::ts_typanalyze);

		ASSERT_TRUE(h.setup());
		h.add(vec("u0 u1 u2 u3 u4 u5 u6 u7 u8 u9"));
		h.add(vec("v"));
		h.add(vec("v"));
		/* the "x" of row kW - 12 completes the first bucket */
		for (int i = 0; i < c.x_rows; i++)
		{
			h.add(vec("x"));
			if (c.late_y && i == kW - 13)
			{
				h.add(vec("y"));
				h.add(vec("y"));
			}
		}
		const int	rows = 3 + c.x_rows + (c.late_y ? 2 : 0);

		ASSERT_EQ(analyze(h), std::vector<std::string>{summary(10, kW, c.lexemes, c.table, 1)}) << c.name;
		int			slot = h.slot_of(STATS_SLOT_MOST_COMMON_ELEMENTS);

		ASSERT_EQ(slot, 0) << c.name;
		EXPECT_EQ(slot_lexemes(h, slot), std::vector<std::string>{"x"}) << c.name;
		const float f = static_cast<float>(static_cast<double>(c.x_rows) / rows);

		EXPECT_EQ(h.numbers(slot), (std::vector<float>{f, f, f})) << c.name;
	}
}

/*
 * The cut-off is 9 * lexemes / w: while fewer than w / 9 lexemes were
 * walked, a lexeme seen once is still a common element; one lexeme more
 * and it is not.  With target 100 (w 144285) the edge lies between 16031
 * and 16032 lexemes.
 */
TEST_F(TsVectorAnalyzeTest, CutOffFollowsTheBucketWidth)
{
	for (const bool one_more : {false, true})
	{
		AnalyzeHarness h(type_oid::tsvector, 100, fn_oid::ts_typanalyze);

		ASSERT_TRUE(h.setup());
		h.add(vec("once"));
		for (int i = 0; i < 1603; i++)
			h.add(vec("x0 x1 x2 x3 x4 x5 x6 x7 x8 x9"));
		if (one_more)
			h.add(vec("x0"));
		const int	rows = one_more ? 1605 : 1604;
		const int	lexemes = one_more ? 16032 : 16031;

		EXPECT_EQ(analyze(h), std::vector<std::string>{summary(1000, 144285, lexemes, 11, one_more ? 10 : 11)})
			<< one_more;
		const int	slot = h.slot_of(STATS_SLOT_MOST_COMMON_ELEMENTS);

		ASSERT_EQ(slot, 0);
		std::vector<std::string> want = {"x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9"};
		std::vector<float> numbers;

		for (size_t i = 0; i < want.size(); i++)
			numbers.push_back(static_cast<float>((i == 0 && one_more ? 1604.0 : 1603.0) / rows));
		if (!one_more)
		{
			want.push_back("once");
			numbers.push_back(static_cast<float>(1.0 / rows));
		}
		numbers.push_back(one_more ? static_cast<float>(1603.0 / rows) : static_cast<float>(1.0 / rows));
		numbers.push_back(static_cast<float>((one_more ? 1604.0 : 1603.0) / rows));
		EXPECT_EQ(slot_lexemes(h, slot), want) << one_more;
		EXPECT_EQ(h.numbers(slot), numbers) << one_more;
	}
}

/*
 * More candidates than k: the k most frequent stay, ordered by byte length
 * and then by bytes; the smallest frequency is the k-th one's.  Frequencies
 * are fractions of the non-null rows.
 */
TEST_F(TsVectorAnalyzeTest, KeepsTheMostFrequentOrderedByLengthAndBytes)
{
	/* lexeme i is in rows i to 11, so it is counted 12 - i times */
	const std::vector<std::string> lexemes = {"zz", "y", "xxx", "w", "vv", "u", "ttt", "s", "rr", "q", "pp", "o"};
	AnalyzeHarness h(type_oid::tsvector, 1, fn_oid::ts_typanalyze);

	ASSERT_TRUE(h.setup());
	for (size_t row = 0; row < lexemes.size(); row++)
	{
		std::string text;

		for (size_t i = 0; i <= row; i++)
			text += lexemes[i] + " ";
		h.add(vec(text));
		if (row == 5)
			h.add(std::nullopt);
	}
	EXPECT_EQ(analyze(h), std::vector<std::string>{summary(10, 2857, 78, 12, 12)});
	EXPECT_TRUE(h.stats_.statistics_ready);
	EXPECT_FLOAT_EQ(h.stats_.null_fraction, 1.0f / 13.0f);
	EXPECT_EQ(h.stats_.distinct_estimate, -1.0f);

	const int	slot = h.slot_of(STATS_SLOT_MOST_COMMON_ELEMENTS);

	ASSERT_EQ(slot, 0);
	const std::vector<std::pair<std::string, int>> want = {
		{"q", 3}, {"s", 5}, {"u", 7}, {"w", 9}, {"y", 11}, {"rr", 4}, {"vv", 8}, {"zz", 12}, {"ttt", 6}, {"xxx", 10}};
	std::vector<std::string> names;
	std::vector<float> numbers;

	for (const auto &[name, count] : want)
	{
		names.push_back(name);
		numbers.push_back(static_cast<float>(count / 12.0));
	}
	numbers.push_back(static_cast<float>(3 / 12.0));
	numbers.push_back(1.0f);
	EXPECT_EQ(slot_lexemes(h, slot), names);
	EXPECT_EQ(h.numbers(slot), numbers);
	EXPECT_EQ(h.stats_.slot_operators[slot], operator_oid::texteq);
	EXPECT_EQ(h.stats_.slot_value_types[slot], type_oid::text);
}

/* Only nulls, or no rows at all: null fraction 1, no slot. */
TEST_F(TsVectorAnalyzeTest, NullSamplesGiveNoSlot)
{
	for (const int nulls : {0, 3})
	{
		AnalyzeHarness h(type_oid::tsvector, 100, fn_oid::ts_typanalyze);

		ASSERT_TRUE(h.setup());
		for (int i = 0; i < nulls; i++)
			h.add(std::nullopt);
		EXPECT_TRUE(analyze(h).empty()) << nulls;
		EXPECT_TRUE(h.stats_.statistics_ready) << nulls;
		EXPECT_EQ(h.stats_.null_fraction, 1.0f) << nulls;
		EXPECT_EQ(h.stats_.average_width, 0) << nulls;
		EXPECT_EQ(h.stats_.distinct_estimate, 0.0f) << nulls;
		EXPECT_EQ(h.slot_of(STATS_SLOT_MOST_COMMON_ELEMENTS), -1) << nulls;
	}
}
}	/* namespace */
