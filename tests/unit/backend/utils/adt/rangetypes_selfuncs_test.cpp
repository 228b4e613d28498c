/*
 * rangetypes_selfuncs_test.cpp
 *	  The range restriction estimator over a hand-built planner record of a
 *	  table with an int4range, an int4 and a text range column: the
 *	  defaults without statistics or a usable constant, empty constants,
 *	  and the histogram estimates over statistics written into the cluster
 *	  copy's vq_statistic, each checked against a value worked out by hand
 *	  from the histograms.
 */
#include "planner_test_support.h"
#include "range_test_support.h"
#include "vq_test_child.h"
#include "vq_test_cluster.h"
#include "vq_test_statistics.h"

#include <functional>
#include <string>
#include <vector>

#include "catalog/vq_operator_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "utils/lsyscache_ops.h"
#include "utils/selfuncs.h"
#include "utils/typcache.h"

namespace
{

namespace ty = type_oid;

constexpr Oid kTable = 16650;	/* rs (r int4range, e int4, t textrange) */

class RangeSelfuncsTest : public VqClusterTransactionTest
{
protected:
	void SetUp() override
	{
		VqClusterTransactionTest::SetUp();
		if (HasFatalFailure())
			return;
		make_text_range_type();

		VqTestTable t{.relid = kTable, .name = "rs"};

		t.columns = {{"r", ty::int4range}, {"e", ty::int4}, {"t", kTextRangeType}};
		vq_test_catalog_add_table(t);

		root_ = planner_over_table(kTable, "rs");
	}

	static Node *column(AttrNumber attnum, Oid type)
	{
		return reinterpret_cast<Node *>(makeVar(1, attnum, type, -1, InvalidOid, 0));
	}

	static Node *range_const(Oid type, const char *text)
	{
		return reinterpret_cast<Node *>(
			makeConst(type, -1, InvalidOid, -1, range_from_text(type, text), false, false));
	}

	double		rangesel(Oid op, Node *left, Node *right)
	{
		return DatumGetFloat8(OidFunctionCall4Coll(fn_oid::rangesel, InvalidOid, PointerGetDatum(root_),
												   ObjectIdGetDatum(op),
												   PointerGetDatum(lappend(lappend(NIL, left), right)),
												   Int32GetDatum(0)));
	}

	/* Statistics of a range column: the bounds histogram's ranges, the lengths and the empty fraction. */
	static void range_stats(AttrNumber attnum, Oid type, float null_fraction, std::vector<const char *> bounds,
							std::vector<double> lengths, float empty_fraction)
	{
		std::vector<Datum> bound_values;
		std::vector<Datum> length_values;

		for (const char *b : bounds)
			bound_values.push_back(range_from_text(type, b));
		for (double l : lengths)
			length_values.push_back(Float8GetDatum(l));
		vq_test_write_statistics(
			{.relid = kTable, .attnum = attnum, .null_fraction = null_fraction, .width = 17, .distinct = -1,
			 .slots = {{.kind = STATS_SLOT_BOUNDS_HISTOGRAM, .value_type = type, .values = bound_values},
					   {.kind = STATS_SLOT_RANGE_LENGTH_HISTOGRAM,
						.op = lookup_type_cache(ty::float8, TYPECACHE_LT_OPR)->lt_opr,
						.numbers = {empty_fraction}, .value_type = ty::float8, .values = length_values}}});
	}

	/* [0,10), [10,20), ..., [100,110): lower bounds 0 to 100, upper bounds 10 to 110, every length 10. */
	static void decade_stats(float null_fraction, float empty_fraction)
	{
		std::vector<std::string> texts;
		std::vector<const char *> bounds;

		for (int i = 0; i <= 100; i += 10)
			texts.push_back("[" + std::to_string(i) + "," + std::to_string(i + 10) + ")");
		for (const std::string &t : texts)
			bounds.push_back(t.c_str());
		range_stats(1, ty::int4range, null_fraction, bounds, std::vector<double>(11, 10.0), empty_fraction);
	}

	PlannerInfo *root_ = nullptr;
};

struct RangeselCase
{
	const char *name;
	Oid			op;
	bool		var_on_left;
	Node	   *constant;
	double		expect;
};

void
expect_cases(const std::vector<RangeselCase> &cases, const std::function<double(const RangeselCase &)> &run)
{
	for (const RangeselCase &c : cases)
		EXPECT_NEAR(run(c), c.expect, 1e-12) << c.name;
}

TEST_F(RangeSelfuncsTest, OperatorsCarryTheEstimator)
{
	if (!vq_test_in_fresh_process())
		return;
	for (Oid op = operator_oid::range_lt; op <= operator_oid::range_overright; op++)
		EXPECT_EQ(get_oprrest(op), fn_oid::rangesel) << op;
}

/* Without statistics, or without a constant range to estimate with: the operators' defaults. */
TEST_F(RangeSelfuncsTest, Defaults)
{
	if (!vq_test_in_fresh_process())
		return;
	Node	   *c = range_const(ty::int4range, "[1,5)");
	const double third = 0.3333333333333333;
	const std::vector<RangeselCase> cases = {
		{"less", operator_oid::range_lt, true, c, third},
		{"less or equal", operator_oid::range_le, true, c, third},
		{"greater or equal", operator_oid::range_ge, true, c, third},
		{"greater", operator_oid::range_gt, true, c, third},
		{"overlaps", operator_oid::range_overlaps, true, c, 0.01},
		{"contains element", operator_oid::range_contains_elem, true,
		 reinterpret_cast<Node *>(makeConst(ty::int4, -1, InvalidOid, 4, Int32GetDatum(3), false, true)), 0.005},
		{"contains", operator_oid::range_contains, true, c, 0.005},
		{"contained by", operator_oid::range_contained_by, true, c, 0.005},
		{"before", operator_oid::range_before, true, c, third},
		{"after", operator_oid::range_after, true, c, third},
		{"overleft", operator_oid::range_overleft, true, c, third},
		{"overright", operator_oid::range_overright, true, c, third},
		{"null constant", operator_oid::range_overlaps, true,
		 reinterpret_cast<Node *>(makeNullConst(ty::int4range, -1, InvalidOid)), 0},
		/* a constant of another range type gives no constant range */
		{"other range type", operator_oid::range_overlaps, true, range_const(ty::numrange, "[1,5)"), 0.01},
		/* const @> column is column <@ const */
		{"variable on the right", operator_oid::range_contains, false, c, 0.005},
	};

	expect_cases(cases, [&](const RangeselCase &k) {
		return k.var_on_left ? rangesel(k.op, column(1, ty::int4range), k.constant)
			: rangesel(k.op, k.constant, column(1, ty::int4range));
	});
}

/* The column as the element of a constant range: always the contains default, statistics or not. */
TEST_F(RangeSelfuncsTest, ColumnAsElement)
{
	if (!vq_test_in_fresh_process())
		return;
	decade_stats(0, 0);
	EXPECT_EQ(rangesel(operator_oid::elem_contained_by_range, column(2, ty::int4), range_const(ty::int4range, "[1,5)")), 0.005);
	/* const @> column is column <@ const as well */
	EXPECT_EQ(rangesel(operator_oid::range_contains_elem, range_const(ty::int4range, "[1,5)"), column(2, ty::int4)), 0.005);
}

/* Empty constants: fixed fractions of the non-null rows. */
TEST_F(RangeSelfuncsTest, EmptyConstant)
{
	if (!vq_test_in_fresh_process())
		return;
	decade_stats(0.1f, 0.2f);

	Node	   *e = range_const(ty::int4range, "empty");
	const double nonnull = 1.0 - static_cast<double>(0.1f);
	const double empty = static_cast<double>(0.2f);
	const std::vector<RangeselCase> cases = {
		{"less than empty", operator_oid::range_lt, true, e, 0},
		{"greater or equal", operator_oid::range_ge, true, e, nonnull},
		{"less or equal", operator_oid::range_le, true, e, empty * nonnull},
		{"greater", operator_oid::range_gt, true, e, (1 - empty) * nonnull},
		{"contained by empty", operator_oid::range_contained_by, true, e, empty * nonnull},
		{"contains empty", operator_oid::range_contains, true, e, nonnull},
		{"overlaps empty", operator_oid::range_overlaps, true, e, 0},
		{"before empty", operator_oid::range_before, true, e, 0},
	};

	expect_cases(cases, [&](const RangeselCase &k) { return rangesel(k.op, column(1, ty::int4range), k.constant); });
}

/*
 * Histogram estimates over the decade histogram, worked out by hand; the
 * second table with null fraction 0.1 and empty fraction 0.2.
 */
TEST_F(RangeSelfuncsTest, HistogramEstimates)
{
	if (!vq_test_in_fresh_process())
		return;
	const std::vector<RangeselCase> cases = {
		/* 4 lower bounds below 45, and 45 halfway into the bin [40, 50) */
		{"less", operator_oid::range_lt, true, range_const(ty::int4range, "[45,50)"), 0.45},
		{"greater or equal", operator_oid::range_ge, true, range_const(ty::int4range, "[45,50)"), 0.55},
		/* upper bounds 10 .. 40 lie before 45 */
		{"before", operator_oid::range_before, true, range_const(ty::int4range, "[45,50)"), 0.35},
		/* not before, and not entirely after: lower bounds up to 40, 50 itself excluded */
		{"overlaps", operator_oid::range_overlaps, true, range_const(ty::int4range, "[45,50)"), 0.15},
		{"contains element", operator_oid::range_contains_elem, true,
		 reinterpret_cast<Node *>(makeConst(ty::int4, -1, InvalidOid, 4, Int32GetDatum(45), false, true)), 0.1},
		/* [0,10) .. [30,40) and part of [40,50) start before 45; of those the later ones are long enough */
		{"contains", operator_oid::range_contains, true, range_const(ty::int4range, "[45,47)"), 0.0835},
		{"contained by", operator_oid::range_contained_by, true, range_const(ty::int4range, "[25,47)"), 0.1165},
		/* an infinite end: the bound estimate alone */
		{"contained by, lower infinite", operator_oid::range_contained_by, true, range_const(ty::int4range, "(,45)"),
		 0.35},
		/* variable on the right: [45,50) >> r is r << [45,50) */
		{"commuted", operator_oid::range_after, false, range_const(ty::int4range, "[45,50)"), 0.35},
	};

	decade_stats(0, 0);
	expect_cases(cases, [&](const RangeselCase &k) {
		return k.var_on_left ? rangesel(k.op, column(1, ty::int4range), k.constant)
			: rangesel(k.op, k.constant, column(1, ty::int4range));
	});

	/* null and empty fractions scale the estimates; contained by also counts the empty rows */
	decade_stats(0.1f, 0.2f);

	const double nonnull = 1.0 - static_cast<double>(0.1f);
	const double empty = static_cast<double>(0.2f);

	EXPECT_NEAR(rangesel(operator_oid::range_lt, column(1, ty::int4range), range_const(ty::int4range, "[45,50)")),
				0.45 * (1 - empty) * nonnull, 1e-12);
	EXPECT_NEAR(rangesel(operator_oid::range_contained_by, column(1, ty::int4range), range_const(ty::int4range, "[25,47)")),
				(0.1165 * (1 - empty) + empty) * nonnull, 1e-12);
}

/* A type without difference function: positions inside a bin are one half. */
TEST_F(RangeSelfuncsTest, WithoutDifferenceFunction)
{
	if (!vq_test_in_fresh_process())
		return;
	range_stats(3, kTextRangeType, 0, {"[a,b)", "[c,d)", "[e,f)"}, {1, 1, 1}, 0);
	EXPECT_NEAR(rangesel(operator_oid::range_lt, column(3, kTextRangeType), range_const(kTextRangeType, "[d,x)")), 0.75,
				1e-12);
	/* no lower bound below a: everything is greater */
	EXPECT_NEAR(rangesel(operator_oid::range_gt, column(3, kTextRangeType), range_const(kTextRangeType, "[a,x)")), 1.0,
				1e-12);
}

/* A bounds histogram of one entry has no bin to read a position in: the defaults, not a division by zero. */
TEST_F(RangeSelfuncsTest, SingleEntryHistogram)
{
	if (!vq_test_in_fresh_process())
		return;
	range_stats(1, ty::int4range, 0, {"[1,2)"}, {1, 1}, 0);
	EXPECT_EQ(rangesel(operator_oid::range_lt, column(1, ty::int4range), range_const(ty::int4range, "[1,5)")),
			  0.3333333333333333);
	EXPECT_EQ(rangesel(operator_oid::range_overlaps, column(1, ty::int4range), range_const(ty::int4range, "[1,5)")), 0.01);
}

/* A histogram that holds an empty range is inconsistent statistics: an internal error. */
TEST_F(RangeSelfuncsTest, EmptyRangeInTheHistogram)
{
	if (!vq_test_in_fresh_process())
		return;
	range_stats(1, ty::int4range, 0, {"[1,2)", "empty"}, {1, 1}, 0);

	CaughtError e = catch_error([&] {
		(void) rangesel(operator_oid::range_lt, column(1, ty::int4range), range_const(ty::int4range, "[1,5)"));
	});

	EXPECT_EQ(e.message, "bounds histogram contains an empty range");
}

}								/* namespace */
