/*
 * array_selfuncs_test.cpp
 *	  The array containment estimators: through the operators' restriction
 *	  estimator over a hand-built planner record of a table with an int4[]
 *	  column, with and without element statistics written into the test
 *	  cluster's vq_statistic; scalar = ANY/ALL over the column; and the
 *	  parts (binary search, the count distributions, the histogram
 *	  probabilities) against references computed another way.
 */
#include "planner_test_support.h"
#include "vq_test.h"
#include "vq_test_catalog.h"
#include "vq_test_cluster.h"
#include "vq_test_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "access/xact.h"
#include "catalog/vq_operator_oids.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "utils/array.h"
#include "utils/array_selfuncs.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_ops.h"
#include "utils/selfuncs.h"
#include "utils/typcache.h"

namespace
{

namespace ty = type_oid;

constexpr Oid kTable = 16600;	/* ae (arr int4[]) */
constexpr Oid kInt4Eq = operator_oid::int4eq, kInt4Ne = operator_oid::int4ne;

Node *
array_const(std::vector<std::optional<int32>> v)
{
	std::vector<Datum> d(v.size() + 1);
	std::vector<char> nulls(v.size() + 1);
	int			dims[1] = {static_cast<int>(v.size())};
	int			lbs[1] = {1};

	for (size_t i = 0; i < v.size(); i++)
	{
		d[i] = v[i] ? Int32GetDatum(*v[i]) : 0;
		nulls[i] = !v[i];
	}
	return reinterpret_cast<Node *>(makeConst(ty::_int4, -1, InvalidOid, -1,
											  PointerGetDatum(construct_md_array(d.data(), reinterpret_cast<bool *>(nulls.data()),
																				 1, dims, lbs, ty::int4, 4, true, 'i')),
											  false, false));
}

std::vector<Datum>
int4_datums(const std::vector<int32> &values)
{
	std::vector<Datum> d;

	for (int32 v : values)
		d.push_back(Int32GetDatum(v));
	return d;
}

class ArraySelfuncsTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		begin();
		VqTestTable t{.relid = kTable, .name = "ae"};

		t.columns = {{"arr", ty::_int4}};
		vq_test_catalog_add_table(t);

		root_ = planner_over_table(kTable, "ae");
		typentry_ = lookup_type_cache(ty::int4, TYPECACHE_CMP_PROC_FINFO);
	}

	void TearDown() override
	{
		vq_test_leave_transaction();
		VqClusterSessionTest::TearDown();
	}

	Node	   *column() { return reinterpret_cast<Node *>(makeVar(1, 1, ty::_int4, -1, InvalidOid, 0)); }

	double		contsel(Oid op, Node *left, Node *right)
	{
		return DatumGetFloat8(OidFunctionCall4Coll(fn_oid::arraycontsel, InvalidOid, PointerGetDatum(root_),
												   ObjectIdGetDatum(op),
												   PointerGetDatum(lappend(lappend(NIL, left), right)),
												   Int32GetDatum(0)));
	}

	/* Element statistics of the column: most common elements with their numbers, and optionally the histogram. */
	void element_stats(float nullfrac, std::vector<int32> mce, std::vector<float> numbers, std::vector<float> hist = {})
	{
		std::vector<VqTestStatisticsSlot> slots = {
			{.kind = STATS_SLOT_MOST_COMMON_ELEMENTS, .op = kInt4Eq, .numbers = numbers, .value_type = ty::int4,
			 .values = int4_datums(mce)}};

		if (!hist.empty())
			slots.push_back({.kind = STATS_SLOT_DISTINCT_COUNT_HISTOGRAM, .op = kInt4Eq, .numbers = hist});
		vq_test_write_statistics(
			{.relid = kTable, .attnum = 1, .null_fraction = nullfrac, .distinct = 0, .slots = slots});
	}

	PlannerInfo *root_ = nullptr;
	TypeCacheRecord *typentry_ = nullptr;
};

constexpr Oid kOverlap = operator_oid::arrayoverlap, kContains = operator_oid::arraycontains,
	kContained = operator_oid::arraycontained;

struct ContselCase
{
	const char *name;
	Oid			op;
	bool		var_on_left;
	Node	   *constant;
	double		expect;
};

TEST_F(ArraySelfuncsTest, OperatorsCarryTheEstimators)
{
	for (Oid op : {kOverlap, kContains, kContained})
	{
		EXPECT_EQ(get_oprrest(op), fn_oid::arraycontsel) << op;
		EXPECT_EQ(get_oprjoin(op), fn_oid::arraycontjoinsel) << op;
	}
}

TEST_F(ArraySelfuncsTest, WithoutStatistics)
{
	Param	   *param = makeNode(Param);

	param->paramkind = PARAM_EXTERN;
	param->paramid = 1;
	param->paramtype = ty::_int4;
	param->paramtypmod = -1;

	const double unknown = static_cast<double>(0.005f);
	const std::vector<ContselCase> cases = {
		{"contains two unknown elements", kContains, true, array_const({1, 2}),
		 static_cast<double>(static_cast<float>(unknown) * static_cast<float>(unknown))},
		{"overlap", kOverlap, true, array_const({1, 2}),
		 static_cast<double>(static_cast<float>(unknown) + static_cast<float>(unknown) -
							 static_cast<float>(unknown) * static_cast<float>(unknown))},
		{"contained by", kContained, true, array_const({1, 2}), 0.005},
		{"duplicates count once", kContains, true, array_const({1, 1, 1}), unknown},
		{"contains a null element", kContains, true, array_const({1, std::nullopt}), 0},
		{"overlap ignores the null", kOverlap, true, array_const({1, std::nullopt}), unknown},
		{"contained by ignores the null", kContained, true, array_const({1, std::nullopt}), 0.005},
		{"null constant", kOverlap, true, reinterpret_cast<Node *>(makeNullConst(ty::_int4, -1, InvalidOid)), 0},
		{"non-constant overlap", kOverlap, true, reinterpret_cast<Node *>(param), 0.01},
		{"non-constant contains", kContains, true, reinterpret_cast<Node *>(param), 0.005},
		/* const @> column is column <@ const, and const <@ column is column @> const */
		{"variable on the right, contains", kContains, false, array_const({1, 2}), 0.005},
		{"variable on the right, contained by", kContained, false, array_const({1, 2}),
		 static_cast<double>(static_cast<float>(unknown) * static_cast<float>(unknown))},
	};

	for (const ContselCase &c : cases)
	{
		const double got = c.var_on_left ? contsel(c.op, column(), c.constant) : contsel(c.op, c.constant, column());

		EXPECT_NEAR(got, c.expect, 1e-12) << c.name;
	}
	EXPECT_NEAR(cases[1].expect, 0.009975, 1e-8);

	for (Oid op : {kOverlap, kContains, kContained})
		EXPECT_EQ(DatumGetFloat8(OidFunctionCall5Coll(fn_oid::arraycontjoinsel, InvalidOid, PointerGetDatum(root_),
													  ObjectIdGetDatum(op), PointerGetDatum(NIL), Int16GetDatum(0),
													  PointerGetDatum(nullptr))),
				  op == kOverlap ? 0.01 : 0.005);
}

TEST_F(ArraySelfuncsTest, WithElementStatistics)
{
	/* 10, 20 and 30 in half, a fifth and a tenth of the arrays; a tenth of the rows null. */
	element_stats(0.1f, {10, 20, 30}, {0.5f, 0.2f, 0.1f, 0.1f, 0.5f, 0.0f});

	const float rows = 1.0f - 0.1f;
	const std::vector<ContselCase> cases = {
		{"contains two common", kContains, true, array_const({20, 10}), 0.5f * 0.2f * rows},
		{"contains one uncommon", kContains, true, array_const({10, 99}), 0.5f * 0.005f * rows},
		{"overlap two common", kOverlap, true, array_const({10, 30}), (0.5f + 0.1f - 0.5f * 0.1f) * rows},
		/* an uncommon element: min(0.005, minimum frequency / 2) */
		{"overlap uncommon", kOverlap, true, array_const({7}), 0.005f * rows},
		{"contained by without a histogram", kContained, true, array_const({10, 20}), 0.005 * rows},
	};

	for (const ContselCase &c : cases)
		EXPECT_NEAR(contsel(c.op, column(), c.constant), c.expect, 1e-7) << c.name;

	/* A numbers array of the wrong length counts as no frequencies: the defaults with the null fraction. */
	element_stats(0.5f, {10, 20}, {0.5f, 0.2f});
	EXPECT_NEAR(contsel(kContains, column(), array_const({10})), 0.005 * 0.5, 1e-9);
}

/*
 * One most common element 1 in half the arrays, every array holding exactly
 * one distinct element (bounds 1, 1, 1, average 1): the chance that a row's
 * array lies within {1}.  By hand: mult = e^-0.5, the constant's count
 * distribution (0.5, 0.5), the list's with the Poisson rest 0.5 (0.5 e^-0.5,
 * 0.75 e^-0.5), the histogram's (0, 1): 0.5 / 0.75.
 */
TEST_F(ArraySelfuncsTest, ContainedByWithHistogram)
{
	Datum		mce[1] = {Int32GetDatum(1)};
	float		numbers[4] = {0.5f, 0.5f, 0.5f, 0.0f};
	float		hist[4] = {1, 1, 1, 1};
	Datum		constant[1] = {Int32GetDatum(1)};

	EXPECT_NEAR(mce_contained_selec(mce, 1, numbers, 4, constant, 1, hist, 4, kContained, typentry_), 2.0 / 3.0,
				1e-6);
	/* fewer than 3 histogram numbers, or numbers of the wrong length: the default */
	EXPECT_EQ(mce_contained_selec(mce, 1, numbers, 4, constant, 1, hist, 2, kContained, typentry_), 0.005);
	EXPECT_EQ(mce_contained_selec(mce, 1, numbers, 3, constant, 1, hist, 4, kContained, typentry_), 0.005);

	/* through the estimator, times the non-null fraction; a null-element fraction scales it too */
	element_stats(0.25f, {1}, {0.5f, 0.5f, 0.5f, 0.0f}, {1, 1, 1, 1});
	EXPECT_NEAR(contsel(kContained, column(), array_const({1})), 2.0 / 3.0 * 0.75, 1e-6);
	float		with_nulls[4] = {0.5f, 0.5f, 0.5f, 0.5f};

	EXPECT_NEAR(mce_contained_selec(mce, 1, with_nulls, 4, constant, 1, hist, 4, kContained, typentry_),
				2.0 / 3.0 * 0.5, 1e-6);
}

TEST_F(ArraySelfuncsTest, ScalarArrayContainment)
{
	Node	   *scalar = reinterpret_cast<Node *>(makeConst(ty::int4, -1, InvalidOid, 4, Int32GetDatum(10), false, true));
	Node	   *null_scalar = reinterpret_cast<Node *>(makeNullConst(ty::int4, -1, InvalidOid));
	Node	   *not_const = reinterpret_cast<Node *>(makeVar(1, 1, ty::int4, -1, InvalidOid, 0));

	struct Case
	{
		const char *name;
		Node	   *left;
		Node	   *right;
		bool		equality;
		bool		use_or;
		double		expect;
	};
	const std::vector<Case> no_stats = {
		{"= ANY", scalar, column(), true, true, 0.005},
		{"= ALL", scalar, column(), true, false, 0.005},
		{"<> ANY is 1 - ALL", scalar, column(), false, true, 1 - 0.005},
		{"<> ALL is 1 - ANY", scalar, column(), false, false, 1 - static_cast<double>(0.005f)},
		{"null scalar", null_scalar, column(), true, true, 0},
		{"scalar not a constant", not_const, column(), true, true, -1},
		{"array of no relation", scalar, array_const({10}), true, true, -1},
	};

	for (const Case &c : no_stats)
		EXPECT_NEAR(scalararraysel_containment(root_, c.left, c.right, ty::int4, c.equality, c.use_or, 0), c.expect,
					1e-9)
			<< c.name;

	element_stats(0.2f, {10, 20}, {0.5f, 0.25f, 0.25f, 0.5f, 0.0f});

	const std::vector<Case> with_stats = {
		{"= ANY of a common element", scalar, column(), true, true, 0.5f * 0.8f},
		{"<> ALL", scalar, column(), false, false, 1 - 0.5f * 0.8f},
		{"= ALL without a histogram", scalar, column(), true, false, 0.005 * 0.8f},
	};

	for (const Case &c : with_stats)
		EXPECT_NEAR(scalararraysel_containment(root_, c.left, c.right, ty::int4, c.equality, c.use_or, 0), c.expect,
					1e-7)
			<< c.name;
}

TEST_F(ArraySelfuncsTest, Log2Floor)
{
	const std::pair<uint32, int> cases[] = {{0, -1}, {1, 0}, {2, 1}, {3, 1}, {1023, 9}, {1024, 10},
											{std::numeric_limits<uint32>::max(), 31}};

	for (const auto &[n, expect] : cases)
		EXPECT_EQ(log2_floor(n), expect) << n;
}

/*
 * Binary search and the merge walk against plain references: mce_bsearch
 * against std::lower_bound from every start, and the contains and overlap
 * estimates on both sides of the switch between the two against the
 * product and the independent union of the element probabilities.
 */
TEST_F(ArraySelfuncsTest, MergeAndBinarySearchAgree)
{
	const int	m = 50;
	std::vector<Datum> mce;
	std::vector<float> numbers;
	std::map<int32, float> freq;

	for (int i = 0; i < m; i++)
	{
		mce.push_back(Int32GetDatum(2 * i));
		numbers.push_back(0.9f - 0.01f * i);
		freq[2 * i] = numbers.back();
	}
	const float minfreq = numbers.back();

	numbers.push_back(minfreq);
	numbers.push_back(numbers.front());
	numbers.push_back(0);

	for (int32 v = -1; v <= 2 * m; v++)
		for (int start = 0; start <= m; start++)
		{
			int			index = start;
			const bool	found = mce_bsearch(mce.data(), m, Int32GetDatum(v), &index, typentry_);
			auto		it = std::lower_bound(mce.begin() + start, mce.end(), Int32GetDatum(v),
											  [](Datum a, Datum b) { return DatumGetInt32(a) < DatumGetInt32(b); });

			EXPECT_EQ(index, it - mce.begin()) << v << " from " << start;
			EXPECT_EQ(found, it != mce.end() && DatumGetInt32(*it) == v) << v << " from " << start;
		}

	bool		saw_bsearch = false;
	bool		saw_merge = false;

	for (int n = 1; n <= 40; n++)
	{
		std::vector<Datum> constant;

		/* sorted, with duplicates and elements outside the list */
		for (int i = 0; i < n; i++)
			constant.push_back(Int32GetDatum((i / 2) * 3));
		if (n * log2_floor(m) < m + n)
			saw_bsearch = true;
		else
			saw_merge = true;

		float		product = 1.0f;
		float		either = 0.0f;

		for (int i = 0; i < n; i++)
		{
			if (i > 0 && constant[i] == constant[i - 1])
				continue;

			auto		it = freq.find(DatumGetInt32(constant[i]));
			const float p = it != freq.end() ? it->second : std::min(0.005f, minfreq / 2);

			product *= p;
			either = either + p - either * p;
		}
		EXPECT_FLOAT_EQ(static_cast<float>(mce_contain_overlap_selec(mce.data(), m, numbers.data(), m + 3,
																	 constant.data(), n, kContains, typentry_)),
						product)
			<< n;
		EXPECT_FLOAT_EQ(static_cast<float>(mce_contain_overlap_selec(mce.data(), m, numbers.data(), m + 3,
																	 constant.data(), n, kOverlap, typentry_)),
						either)
			<< n;
	}
	EXPECT_TRUE(saw_bsearch && saw_merge);
}

/* The count distribution against enumeration of every outcome, with and without the Poisson rest. */
TEST_F(ArraySelfuncsTest, CountDistribution)
{
	std::vector<float> p = {0.5f, 0.1f, 0.8f, 0.3f};
	const int	n = static_cast<int>(p.size());

	for (int m : {0, 2, 4})
		for (float rest : {0.0f, 0.004f, 0.7f})
		{
			std::vector<double> exact(m + 1, 0.0);

			for (int mask = 0; mask < (1 << n); mask++)
			{
				double		prob = 1;
				int			k = 0;

				for (int i = 0; i < n; i++)
				{
					const bool	occurs = mask & (1 << i);

					prob *= occurs ? p[i] : 1 - p[i];
					k += occurs;
				}
				/* a rest at or below 0.005 is left out */
				for (int extra = 0; k + extra <= m; extra++)
				{
					const double poisson = rest > 0.005 ? std::exp(-rest) * std::pow(rest, extra) / std::tgamma(extra + 1)
						: (extra == 0 ? 1 : 0);

					exact[k + extra] += prob * poisson;
				}
			}

			float	   *dist = count_distribution(p.data(), n, m, rest);

			for (int k = 0; k <= m; k++)
				EXPECT_NEAR(dist[k], exact[k], 1e-6) << "m " << m << " rest " << rest << " count " << k;
			pfree(dist);
		}
}

TEST_F(ArraySelfuncsTest, HistogramProbabilities)
{
	struct Case
	{
		std::vector<float> bounds;
		int			n;
		std::vector<float> expect;
	};
	const std::vector<Case> cases = {
		{{1, 1, 1}, 1, {0, 1}},
		/* half of each interval next to a bound belongs to it, the rest spread over the counts between */
		{{0, 2, 4}, 4, {0.125f, 0.25f, 0.25f, 0.25f, 0.125f}},
		{{0, 2, 4}, 1, {0.125f, 0.25f}},
		{{1, 1, 3}, 3, {0, 0.5f + 0.125f, 0.25f, 0.125f}},
	};

	for (const Case &c : cases)
	{
		std::vector<float> bounds = c.bounds;
		float	   *hp = dec_hist_probabilities(bounds.data(), static_cast<int>(bounds.size()), c.n);

		EXPECT_EQ(std::vector<float>(hp, hp + c.n + 1), c.expect);
		pfree(hp);
	}
}

TEST_F(ArraySelfuncsTest, UnrecognizedOperator)
{
	Node	   *constant = array_const({1});
	CaughtError e = catch_error([&] {
		(void) mcelem_array_selec(reinterpret_cast<ArrayHeader *>(DatumGetPointer(
									  reinterpret_cast<Const *>(constant)->constvalue)),
								  typentry_, nullptr, 0, nullptr, 0, nullptr, 0, kInt4Eq);
	});

	EXPECT_EQ(e.message, "arraycontsel called for unrecognized operator 5000");
	(void) kInt4Ne;
}

}								/* namespace */
