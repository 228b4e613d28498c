/*
 * selfuncs_test.cpp
 *	  The estimators over hand-built planner records and statistics rows
 *	  written directly into the test cluster's vq_statistic: distinct
 *	  counts and the tying of expressions to relations, value scaling,
 *	  equality, range, null, boolean and array estimates, pattern prefixes
 *	  and pattern selectivity, equality joins, group counts, hash-bucket
 *	  fractions, the histogram end read from a live B-tree and the index
 *	  cost estimators.  The numbers are worked out by hand from the rules.
 */
#include "vq_test.h"
#include "vq_test_catalog.h"
#include "vq_test_cluster.h"
#include "vq_test_statistics.h"

#include <cmath>
#include <string>
#include <vector>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "catalog/vq_opclass_oids.h"
#include "catalog/vq_operator_oids.h"
#include "nodes/nodetags.h"
#include "optimizer/cost.h"
#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "optimizer/clauses.h"
#include "storage/lock.h"
#include "utils/builtins.h"
#include "utils/array.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/lsyscache_ops.h"
#include "utils/rel.h"
#include "utils/selfuncs.h"
#include "utils/timestamp.h"
#include "utils/typcache.h"

namespace
{

namespace ty = type_oid;

constexpr Oid kTable = 16500;		/* e (a int4, b int4, t text, flag bool) */

/* Built-in operators of the cluster. */
constexpr Oid kInt4Eq = operator_oid::int4eq, kInt4Ne = operator_oid::int4ne, kInt4Lt = operator_oid::int4lt, kInt4Gt = operator_oid::int4gt;
constexpr Oid kTextEq = operator_oid::texteq, kTextLike = operator_oid::textlike, kTextNotLike = operator_oid::textnlike;
constexpr Oid kInt8Lt = operator_oid::int8lt;
constexpr Oid kInt4Family = opfamily_oid::btree_integer_ops;	/* B-tree integer4_ops */
constexpr Oid kIndexedTable = 16510; /* f (a int4) with a B-tree on a */
constexpr Oid kIndex = 16511;

Const *
int4_const(int32 v)
{
	return makeConst(ty::int4, -1, InvalidOid, 4, Int32GetDatum(v), false, true);
}

Const *
text_const(const char *s)
{
	return makeConst(ty::text, -1, collation_oid::default_, -1, PointerGetDatum(cstring_to_text(s)), false, false);
}

List *
list2(void *a, void *b)
{
	return lappend(lappend(NIL, a), b);
}

std::vector<Datum>
int4_datums(std::vector<int32> values)
{
	std::vector<Datum> d;

	for (int32 v : values)
		d.push_back(Int32GetDatum(v));
	return d;
}

class SelfuncsTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		begin();
		VqTestTable t{.relid = kTable, .name = "e"};

		t.columns = {{"a", ty::int4}, {"b", ty::int4}, {"t", ty::text}, {"flag", ty::bool_}};
		vq_test_catalog_add_table(t);

		root_ = makeNode(PlannerInfo);
		root_->parse = makeNode(Query);
		root_->base_rel_array_size = 4;
		root_->base_rel_array = palloc0_array<RelOptInfo *>(4);
		root_->range_entry_array = palloc0_array<RangeTblEntry *>(4);
		rel_ = add_rel(1, kTable, 2400);
	}

	void TearDown() override
	{
		vq_test_leave_transaction();
		VqClusterSessionTest::TearDown();
	}

	RelOptInfo *add_rel(int index, Oid relid, double tuples)
	{
		RangeTblEntry *rte = makeNode(RangeTblEntry);

		rte->rtekind = RTE_RELATION;
		rte->relid = relid;
		rte->eref = makeAlias("e", NIL);
		root_->range_entry_array[index] = rte;

		RelOptInfo *rel = makeNode(RelOptInfo);

		rel->reloptkind = RELOPT_BASEREL;
		rel->relid = static_cast<uint32>(index);
		rel->relids = bms_make_singleton(index);
		rel->rtekind = RTE_RELATION;
		rel->tuples = tuples;
		rel->rows = tuples;
		rel->pages = 10;
		root_->base_rel_array[index] = rel;
		return rel;
	}

	Var *var(int index, AttrNumber attno, Oid type = ty::int4)
	{
		return makeVar(static_cast<uint32>(index), attno, type, -1,
					   type == ty::text ? collation_oid::default_ : InvalidOid, 0);
	}

	void stats(AttrNumber attno, float nullfrac, float distinct, std::vector<VqTestStatisticsSlot> slots,
			   Oid relid = kTable)
	{
		vq_test_write_statistics({.relid = relid, .attnum = attno, .null_fraction = nullfrac,
								  .distinct = distinct, .slots = std::move(slots)});
	}

	/* A restriction estimator called through the function manager, as the planner calls it. */
	double restrict_sel(Oid estimator, Oid opno, Node *left, Node *right, Oid collation = InvalidOid)
	{
		return DatumGetFloat8(OidFunctionCall4Coll(estimator, collation, PointerGetDatum(root_),
												   ObjectIdGetDatum(opno), PointerGetDatum(list2(left, right)),
												   Int32GetDatum(0)));
	}

	PlannerInfo *root_ = nullptr;
	RelOptInfo *rel_ = nullptr;
};

/* Distinct counts: statistics, booleans, system columns, small and large tables, the unique flag. */
TEST_F(SelfuncsTest, DistinctCounts)
{
	stats(2, 0, -0.25f, {});
	stats(3, 0, 42, {});

	struct Case
	{
		const char *what;
		Node	   *expr;
		double		tuples;
		bool		unique;
		double		expected;
		bool		isdefault;
	};
	Node	   *boolexpr = reinterpret_cast<Node *>(makeBoolExpr(NOT_EXPR, lappend(NIL, var(1, 4, ty::bool_)), -1));
	const Case	cases[] = {
		{"boolean expression", boolexpr, 2400, false, 2, false},
		{"tableoid", reinterpret_cast<Node *>(var(1, -7, ty::oid)), 2400, false, 1, false},
		{"ctid", reinterpret_cast<Node *>(var(1, -1, ty::tid)), 2400, false, 2400, false},
		{"150 rows, no statistics", reinterpret_cast<Node *>(var(1, 1)), 150, false, 150, false},
		{"500 rows, no statistics", reinterpret_cast<Node *>(var(1, 1)), 500, false, 200, true},
		{"relation of no rows", reinterpret_cast<Node *>(var(1, 1)), 0, false, 200, true},
		{"negative count: a fraction of the rows", reinterpret_cast<Node *>(var(1, 2)), 1000, false, 250, false},
		{"positive count", reinterpret_cast<Node *>(var(1, 3)), 1000, false, 42, false},
		{"unique", reinterpret_cast<Node *>(var(1, 3)), 1000, true, 1000, false},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		rel_->tuples = c.tuples;

		VariableStats vardata;

		examine_variable(root_, c.expr, 0, &vardata);
		vardata.is_unique = vardata.is_unique || c.unique;

		bool		isdefault = !c.isdefault;

		EXPECT_EQ(get_variable_numdistinct(&vardata, &isdefault), c.expected);
		EXPECT_EQ(isdefault, c.isdefault);
		release_variable_stats(&vardata);
	}
}

/* Which relation an expression is tied to; a relabelling is stripped only from a tied expression. */
TEST_F(SelfuncsTest, ExpressionsAndRelations)
{
	RelOptInfo *rel2 = add_rel(2, kTable, 100);
	RelOptInfo *joinrel = makeNode(RelOptInfo);

	joinrel->reloptkind = RELOPT_JOINREL;
	joinrel->relids = bms_add_member(bms_make_singleton(1), 2);
	root_->join_rel_list = lappend(NIL, joinrel);

	Node	   *sum = reinterpret_cast<Node *>(make_opclause(551 /* int4 + */, ty::int4, false,
															reinterpret_cast<Expr *>(var(1, 1)),
															reinterpret_cast<Expr *>(var(2, 1)), InvalidOid,
															InvalidOid));
	struct Case
	{
		const char *what;
		int			varRelid;
		RelOptInfo *expected;
	};
	const Case	cases[] = {
		{"no restricting relation: the join relation", 0, joinrel},
		{"restricted to a member", 2, rel2},
		{"restricted to another relation: a constant", 3, nullptr},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		VariableStats vardata;

		examine_variable(root_, sum, c.varRelid, &vardata);
		EXPECT_EQ(vardata.rel, c.expected);
		EXPECT_EQ(vardata.stats_row, nullptr);
		release_variable_stats(&vardata);
	}

	/* text column relabelled to varchar */
	stats(3, 0.5f, 10, {});
	Node	   *relabel = reinterpret_cast<Node *>(makeRelabelType(reinterpret_cast<Expr *>(var(1, 3, ty::text)),
																   ty::varchar, -1, collation_oid::default_,
																   COERCE_IMPLICIT_CAST));
	VariableStats vardata;

	examine_variable(root_, relabel, 0, &vardata);
	EXPECT_EQ(vardata.expr_type, ty::varchar);
	EXPECT_EQ(vardata.column_type, ty::text);
	EXPECT_TRUE(IsA(vardata.expr, Var));
	ASSERT_NE(vardata.stats_row, nullptr);
	EXPECT_EQ(stats_null_fraction(&vardata), 0.5);
	release_variable_stats(&vardata);

	/* A constant expression is tied to nothing; get_restriction_variable wants exactly one variable side. */
	Node	   *other = nullptr;
	bool		varonleft = false;

	EXPECT_TRUE(get_restriction_variable(root_, list2(int4_const(3), var(1, 1)), 0, &vardata, &other,
										 &varonleft));
	EXPECT_FALSE(varonleft);
	EXPECT_TRUE(IsA(other, Const));
	release_variable_stats(&vardata);
	EXPECT_FALSE(get_restriction_variable(root_, list2(var(1, 1), var(2, 1)), 0, &vardata, &other, &varonleft));
	EXPECT_FALSE(get_restriction_variable(root_, list2(int4_const(1), int4_const(2)), 0, &vardata, &other,
										  &varonleft));
}

/* Value scaling: intervals, strings on a fitted range, byte strings, unsupported types. */
TEST_F(SelfuncsTest, ValueScaling)
{
	Interval	month{0, 0, 1}, days30{0, 30, 0};

	EXPECT_EQ(convert_timevalue_to_scalar(PointerGetDatum(&month), ty::interval), 2629800000000.0);
	EXPECT_EQ(convert_timevalue_to_scalar(PointerGetDatum(&days30), ty::interval), 2592000000000.0);

	/* apple, apron, apricot: the prefix ap goes, the remainders sit on 'a'..'z' (base 26). */
	double		v, lo, hi;

	string_triple_to_scalar("apron", &v, "apple", &lo, "apricot", &hi);
	auto		frac = [](const char *s) {
		double		num = 0, denom = 1;

		for (; *s; s++)
		{
			denom *= 26;
			num += (*s - 'a') / denom;
		}
		return num;
	};
	EXPECT_DOUBLE_EQ(v, frac("ron"));
	EXPECT_DOUBLE_EQ(lo, frac("ple"));
	EXPECT_DOUBLE_EQ(hi, frac("ricot"));

	/* # and $ only: their own range is too narrow, 32..127 is used. */
	string_triple_to_scalar("#$", &v, "##", &lo, "$$", &hi);
	EXPECT_DOUBLE_EQ(lo, (3.0 / 96) + (3.0 / (96.0 * 96)));
	EXPECT_DOUBLE_EQ(v, (3.0 / 96) + (4.0 / (96.0 * 96)));

	/* byte strings sharing a 10-byte prefix still differ after it. */
	auto		bytes = [](const char *s) { return DirectFunctionCall1(byteain, CStringGetDatum(s)); };

	bytea_triple_to_scalar(bytes("0123456789b"), &v, bytes("0123456789a"), &lo, bytes("0123456789c"), &hi);
	EXPECT_DOUBLE_EQ(lo, 'a' / 256.0);
	EXPECT_DOUBLE_EQ(v, 'b' / 256.0);
	EXPECT_DOUBLE_EQ(hi, 'c' / 256.0);

	/* A geometric value: not supported, all outputs 0. */
	v = lo = hi = 7;
	EXPECT_FALSE(convert_value_to_scalar(0, ty::point, &v, 0, 0, ty::point, &lo, &hi));
	EXPECT_EQ(v, 0);
	EXPECT_EQ(lo, 0);
	EXPECT_EQ(hi, 0);

	/* A value of the numeric group with bounds of another group. */
	EXPECT_EQ(catch_error([&] {
		(void) convert_value_to_scalar(Int32GetDatum(1), ty::int4, &v, 0, 0, ty::text, &lo, &hi);
	}).message, "unsupported type: 25");
}

/*
 * The table e (a int) of 2400 rows without statistics: equality 12 rows,
 * a range 800, inequality 2388, IS NULL 12, IN (1,2,3) 36 (the disjoint
 * sum), GROUP BY a 200 groups.
 */
TEST_F(SelfuncsTest, NeverAnalysedTable)
{
	Node	   *a = reinterpret_cast<Node *>(var(1, 1));

	EXPECT_DOUBLE_EQ(restrict_sel(fn_oid::eqsel, kInt4Eq, a, reinterpret_cast<Node *>(int4_const(1))) * 2400, 12);
	EXPECT_DOUBLE_EQ(restrict_sel(fn_oid::scalarltsel, kInt4Lt, a, reinterpret_cast<Node *>(int4_const(1))) * 2400,
					 800);
	EXPECT_DOUBLE_EQ(restrict_sel(fn_oid::neqsel, kInt4Ne, a, reinterpret_cast<Node *>(int4_const(1))) * 2400,
					 2388);
	EXPECT_DOUBLE_EQ(nulltestsel(root_, IS_NULL, a, 0, JOIN_INNER, nullptr) * 2400, 12);

	/* a IN (1, 2, 3) needs the operator's estimator from the catalog. */
	ASSERT_EQ(get_oprrest(kInt4Eq), fn_oid::eqsel);
	ScalarArrayOpExpr *in = makeNode(ScalarArrayOpExpr);
	Datum		elems[3] = {Int32GetDatum(1), Int32GetDatum(2), Int32GetDatum(3)};

	in->opno = kInt4Eq;
	in->useOr = true;
	in->args = list2(a, makeConst(ty::_int4, -1, InvalidOid, -1,
								  PointerGetDatum(construct_array(elems, 3, ty::int4, 4, true, 'i')), false, false));
	EXPECT_DOUBLE_EQ(scalararraysel(root_, in, false, 0, JOIN_INNER, nullptr) * 2400, 36);

	EXPECT_EQ(estimate_num_groups(root_, lappend(NIL, a), 2400), 200);

	/* The planner's clause walker reaches the same estimators through the operators' catalog rows. */
	Node	   *eq = reinterpret_cast<Node *>(make_opclause(kInt4Eq, ty::bool_, false, reinterpret_cast<Expr *>(a),
															reinterpret_cast<Expr *>(int4_const(1)), InvalidOid,
															InvalidOid));

	EXPECT_DOUBLE_EQ(clause_selectivity(root_, eq, 0, JOIN_INNER, nullptr) * 2400, 12);
	EXPECT_DOUBLE_EQ(clause_selectivity(root_, reinterpret_cast<Node *>(in), 0, JOIN_INNER, nullptr) * 2400, 36);
}

/* Equality against the most-common values; null constants. */
TEST_F(SelfuncsTest, EqualityWithCommonValues)
{
	rel_->tuples = 10000;
	stats(1, 0.1f, 100, {vq_test_mcv_slot(kInt4Eq, ty::int4, int4_datums({1, 2, 3}), {0.2f, 0.1f, 0.05f})});
	stats(2, 0.0f, 5, {vq_test_mcv_slot(kInt4Eq, ty::int4, int4_datums({1, 2}), {0.3f, 0.25f})});

	Node	   *a = reinterpret_cast<Node *>(var(1, 1));
	Node	   *b = reinterpret_cast<Node *>(var(1, 2));
	struct Case
	{
		const char *what;
		Node	   *left;
		Node	   *right;
		double		expected;
	};
	const double rest_a = (1.0 - (0.2f + 0.1f + 0.05f) - 0.1f) / 97;
	const Case	cases[] = {
		{"a common value: its frequency", a, reinterpret_cast<Node *>(int4_const(2)), 0.1f},
		{"constant on the left", reinterpret_cast<Node *>(int4_const(3)), a, 0.05f},
		{"not common: the rest spread over the other values", a, reinterpret_cast<Node *>(int4_const(9)),
		 rest_a},
		/* b: (1 - 0.55) / (5 - 2) = 0.15, below the least common frequency 0.25 */
		{"not common, rest below the least common frequency", b, reinterpret_cast<Node *>(int4_const(9)),
		 (1.0 - (0.3f + 0.25f)) / 3},
		{"null constant", a, reinterpret_cast<Node *>(makeNullConst(ty::int4, -1, InvalidOid)), 0},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		EXPECT_NEAR(restrict_sel(fn_oid::eqsel, kInt4Eq, c.left, c.right), c.expected, 1e-7);
	}

	/* A constant that is not common never gets more than the least common frequency. */
	stats(2, 0.0f, 3, {vq_test_mcv_slot(kInt4Eq, ty::int4, int4_datums({1, 2}), {0.2f, 0.1f})});
	EXPECT_DOUBLE_EQ(restrict_sel(fn_oid::eqsel, kInt4Eq, b, reinterpret_cast<Node *>(int4_const(9))), 0.1f);

	/* A range comparison with a null constant. */
	EXPECT_EQ(restrict_sel(fn_oid::scalarltsel, kInt4Lt, a,
						   reinterpret_cast<Node *>(makeNullConst(ty::int4, -1, InvalidOid))), 0);
}

/* Range comparisons: histogram interpolation, the held ends, the common values, the commuted form. */
TEST_F(SelfuncsTest, RangesOverHistogram)
{
	stats(1, 0, -1, {vq_test_histogram_slot(kInt4Lt, ty::int4, int4_datums({0, 10, 20, 30, 40, 50, 60, 70, 80, 90,
																			   100}))});
	stats(2, 0.1f, 50, {vq_test_mcv_slot(kInt4Eq, ty::int4, int4_datums({5}), {0.2f}),
						 vq_test_histogram_slot(kInt4Lt, ty::int4, int4_datums({0, 10, 20, 30, 40, 50, 60, 70, 80,
																				  90, 100}))});
	Node	   *a = reinterpret_cast<Node *>(var(1, 1));
	Node	   *b = reinterpret_cast<Node *>(var(1, 2));
	auto		c = [](int32 v) { return reinterpret_cast<Node *>(int4_const(v)); };
	struct Case
	{
		const char *what;
		Oid			estimator;
		Oid			opno;
		Node	   *left;
		Node	   *right;
		double		expected;
	};
	const Case	cases[] = {
		{"a < 25: inside the third bucket", fn_oid::scalarltsel, kInt4Lt, a, c(25), 0.25},
		{"a > 25", fn_oid::scalargtsel, kInt4Gt, a, c(25), 0.75},
		{"25 > a: the commutator, variable on the right", fn_oid::scalargtsel, kInt4Gt, c(25), a, 0.25},
		{"below the first bound: held at 0.0001", fn_oid::scalarltsel, kInt4Lt, a, c(-5), 0.0001},
		{"above the last bound: held at 0.9999", fn_oid::scalarltsel, kInt4Lt, a, c(500), 0.9999},
		/* (1 - 0.1 - 0.2) x 0.25 + 0.2 (the common value 5 is below 25) */
		{"common values and nulls", fn_oid::scalarltsel, kInt4Lt, b, c(25), (1.0 - 0.1f - 0.2f) * 0.25 + 0.2f},
	};

	for (const Case &k : cases)
	{
		SCOPED_TRACE(k.what);
		EXPECT_NEAR(restrict_sel(k.estimator, k.opno, k.left, k.right), k.expected, 1e-7);
	}

	/*
	 * A bucket whose two bounds convert to the same double (2^60 and
	 * 2^60 + 2 as int8) places the constant at 0.5 inside it: (1 + 0.5) / 2.
	 */
	constexpr int64 big = int64{1} << 60;

	stats(3, 0, -1, {vq_test_histogram_slot(kInt8Lt, ty::int8, {Int64GetDatum(0), Int64GetDatum(big),
																Int64GetDatum(big + 2)})});
	EXPECT_DOUBLE_EQ(restrict_sel(fn_oid::scalarltsel, kInt8Lt, reinterpret_cast<Node *>(var(1, 3, ty::int8)),
								  reinterpret_cast<Node *>(makeConst(ty::int8, -1, InvalidOid, 8,
																	 Int64GetDatum(big + 1), false, true))),
					 0.75);
}

/* Null and boolean tests with and without statistics. */
TEST_F(SelfuncsTest, NullAndBooleanTests)
{
	Node	   *flag = reinterpret_cast<Node *>(var(1, 4, ty::bool_));

	/* Without statistics, and without a planner record at all. */
	EXPECT_DOUBLE_EQ(nulltestsel(root_, IS_NOT_NULL, flag, 0, JOIN_INNER, nullptr), 0.995);
	EXPECT_DOUBLE_EQ(nulltestsel(nullptr, IS_NULL, flag, 0, JOIN_INNER, nullptr), 0.005);
	EXPECT_DOUBLE_EQ(booltestsel(root_, IS_UNKNOWN, flag, 0, JOIN_INNER, nullptr), 0.005);
	EXPECT_DOUBLE_EQ(booltestsel(root_, IS_NOT_UNKNOWN, flag, 0, JOIN_INNER, nullptr), 0.995);

	/* Statistics without common values: IS NOT TRUE counts the nulls. */
	stats(4, 0.2f, 2, {});
	EXPECT_DOUBLE_EQ(booltestsel(root_, IS_NOT_TRUE, flag, 0, JOIN_INNER, nullptr), (0.2f + 1.0) / 2);
	EXPECT_DOUBLE_EQ(booltestsel(root_, IS_TRUE, flag, 0, JOIN_INNER, nullptr), (1.0 - 0.2f) / 2);
	EXPECT_DOUBLE_EQ(nulltestsel(root_, IS_NULL, flag, 0, JOIN_INNER, nullptr), 0.2f);

	/* The first common value false with frequency 0.6: true is 1 - 0.6 - 0.1. */
	stats(4, 0.1f, 2, {vq_test_mcv_slot(91, ty::bool_, {BoolGetDatum(false), BoolGetDatum(true)}, {0.6f, 0.3f})});
	struct Case
	{
		BoolTestType type;
		double		expected;
	};
	const double t = 1.0 - 0.6f - 0.1f;
	const double f = 1.0 - t - 0.1f;

	for (const Case &c : {Case{IS_TRUE, t}, Case{IS_NOT_TRUE, 1 - t}, Case{IS_FALSE, f}, Case{IS_NOT_FALSE, 1 - f},
						  Case{IS_UNKNOWN, 0.1f}, Case{IS_NOT_UNKNOWN, 1 - 0.1f}})
	{
		SCOPED_TRACE(c.type);
		EXPECT_NEAR(booltestsel(root_, c.type, flag, 0, JOIN_INNER, nullptr), c.expected, 1e-7);
	}

	EXPECT_EQ(catch_error([&] {
		(void) booltestsel(root_, static_cast<BoolTestType>(9), flag, 0, JOIN_INNER, nullptr);
	}).message, "unrecognized booltesttype: 9");
	EXPECT_EQ(catch_error([&] {
		(void) nulltestsel(root_, static_cast<NullTestType>(7), flag, 0, JOIN_INNER, nullptr);
	}).message, "unrecognized nulltesttype: 7");
}

/* x op ANY/ALL (array): disjoint sums, the independent combination, unknown arrays. */
TEST_F(SelfuncsTest, ArrayComparisons)
{
	rel_->tuples = 1000;
	/* Equality with any non-common value: (1 - 0) / 10 distinct = 0.1. */
	stats(1, 0, 10, {});

	Node	   *a = reinterpret_cast<Node *>(var(1, 1));
	auto		array_const = [](std::vector<int32> v) {
		std::vector<Datum> d = int4_datums(v);

		return reinterpret_cast<Node *>(makeConst(ty::_int4, -1, InvalidOid, -1,
												  PointerGetDatum(construct_array(d.data(), static_cast<int>(d.size()),
																				  ty::int4, 4, true, 'i')),
												  false, false));
	};
	auto		saop = [&](Oid opno, bool useOr, Node *array) {
		ScalarArrayOpExpr *e = makeNode(ScalarArrayOpExpr);

		e->opno = opno;
		e->useOr = useOr;
		e->args = list2(a, array);
		return e;
	};

	/* = ANY over three elements at 0.1 each: the disjoint sum 0.3, not 0.271. */
	EXPECT_NEAR(scalararraysel(root_, saop(kInt4Eq, true, array_const({1, 2, 3})), false, 0, JOIN_INNER, nullptr),
				0.3, 1e-12);
	/* <> ALL over two elements at 0.9 each: 1 + (0.9 - 1) x 2 = 0.8. */
	EXPECT_NEAR(scalararraysel(root_, saop(kInt4Ne, false, array_const({1, 2})), false, 0, JOIN_INNER, nullptr),
				0.8, 1e-12);

	/* An ARRAY[...] of expressions: one estimate per element. */
	ArrayExpr  *arr = makeNode(ArrayExpr);

	arr->array_typeid = ty::_int4;
	arr->element_typeid = ty::int4;
	arr->elements = list2(int4_const(4), int4_const(5));
	EXPECT_NEAR(scalararraysel(root_, saop(kInt4Eq, true, reinterpret_cast<Node *>(arr)), false, 0, JOIN_INNER,
							   nullptr),
				0.2, 1e-12);

	/* A parameter whose value is unknown: ten rounds of 0.1. */
	Param	   *param = makeNode(Param);

	param->paramkind = PARAM_EXTERN;
	param->paramid = 1;
	param->paramtype = ty::_int4;
	param->paramtypmod = -1;
	EXPECT_NEAR(scalararraysel(root_, saop(kInt4Eq, true, reinterpret_cast<Node *>(param)), false, 0, JOIN_INNER,
							   nullptr),
				1.0 - std::pow(0.9, 10), 1e-12);

	/* A null array matches nothing. */
	EXPECT_EQ(scalararraysel(root_,
							 saop(kInt4Eq, true, reinterpret_cast<Node *>(makeNullConst(ty::_int4, -1, InvalidOid))),
							 false, 0, JOIN_INNER, nullptr),
			  0);

	struct LengthCase
	{
		Node	   *expr;
		int			expected;
	};
	for (const LengthCase &c : {LengthCase{array_const({1, 2, 3, 4}), 4}, LengthCase{reinterpret_cast<Node *>(arr), 2},
								LengthCase{reinterpret_cast<Node *>(makeNullConst(ty::_int4, -1, InvalidOid)), 0},
								LengthCase{reinterpret_cast<Node *>(param), 10}})
	{
		EXPECT_EQ(estimate_array_length(c.expr), c.expected);
	}
}

/* Fixed prefixes of LIKE, ILIKE and regular-expression patterns with their rest selectivity. */
TEST_F(SelfuncsTest, FixedPrefixes)
{
	struct Case
	{
		const char *pattern;
		PatternKind kind;
		Oid			collation;
		PrefixStatus status;
		const char *prefix;		/* null: none */
		double		rest;
	};
	const Case	cases[] = {
		{"abc%", PATTERN_LIKE, collation_oid::default_, PREFIX_PARTIAL, "abc", 1.0},
		{"abc", PATTERN_LIKE, collation_oid::default_, PREFIX_EXACT, "abc", 1.0},
		{"", PATTERN_LIKE, collation_oid::default_, PREFIX_EXACT, "", 1.0},
		{"%abc", PATTERN_LIKE, collation_oid::default_, PREFIX_NONE, "", 0.2 * 0.2 * 0.2},
		{"a\\%b", PATTERN_LIKE, collation_oid::default_, PREFIX_EXACT, "a%b", 1.0},
		{"ab_%", PATTERN_LIKE, collation_oid::default_, PREFIX_PARTIAL, "ab", 1.0},
		{"ab1%", PATTERN_LIKE_IC, collation_oid::C, PREFIX_NONE, "", 0.2 * 0.2 * 0.2 * 5.0},
		{"1ab%", PATTERN_LIKE_IC, collation_oid::C, PREFIX_PARTIAL, "1", 0.2 * 0.2 * 5.0},
		{"abc", PATTERN_REGEX, collation_oid::default_, PREFIX_NONE, nullptr, 0.2 * 0.2 * 0.2 * 5.0},
		{"abc$", PATTERN_REGEX, collation_oid::default_, PREFIX_NONE, nullptr, 0.2 * 0.2 * 0.2},
		{"^abc$", PATTERN_REGEX, collation_oid::default_, PREFIX_EXACT, "abc", 1.0},
		{"^abc", PATTERN_REGEX, collation_oid::default_, PREFIX_PARTIAL, "abc", 1.0},
		/* ^, a, b at 0.2 each, (c|d) 0.2 + 0.2, unanchored x 5, over the prefix 0.2^2: 0.4 */
		{"^ab(c|d)", PATTERN_REGEX, collation_oid::default_, PREFIX_PARTIAL, "ab", 0.4},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::string(c.pattern) + " kind " + std::to_string(c.kind));
		Const	   *prefix = nullptr;
		Selectivity rest = -1;

		EXPECT_EQ(pattern_fixed_prefix(text_const(c.pattern), c.kind, c.collation, &prefix, &rest), c.status);
		if (c.prefix == nullptr)
			EXPECT_EQ(prefix, nullptr);
		else
		{
			ASSERT_NE(prefix, nullptr);
			EXPECT_EQ(prefix->consttype, ty::text);
			EXPECT_EQ(std::string(text_to_cstring(reinterpret_cast<const struct varlena *>(
						  DatumGetPointer(prefix->constvalue)))),
					  c.prefix);
		}
		EXPECT_NEAR(rest, c.rest, 1e-12);
	}

	/* bytea patterns. */
	Const	   *bpatt = makeConst(ty::bytea, -1, InvalidOid, -1, DirectFunctionCall1(byteain, CStringGetDatum("ab%")),
								  false, false);
	Const	   *prefix = nullptr;

	EXPECT_EQ(pattern_fixed_prefix(bpatt, PATTERN_LIKE, InvalidOid, &prefix, nullptr), PREFIX_PARTIAL);
	EXPECT_EQ(prefix->consttype, ty::bytea);
	for (PatternKind kind : {PATTERN_LIKE_IC, PATTERN_REGEX})
	{
		CaughtError err = catch_error([&] { (void) pattern_fixed_prefix(bpatt, kind, InvalidOid, &prefix, nullptr); });

		EXPECT_EQ(err.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
	}
	EXPECT_EQ(catch_error([&] {
		(void) pattern_fixed_prefix(text_const("ab"), static_cast<PatternKind>(7), InvalidOid, &prefix, nullptr);
	}).message, "unrecognized ptype: 7");
}

/* The smallest string after every string of a prefix. */
TEST_F(SelfuncsTest, GreaterStrings)
{
	FunctionLookupInfo bytealt, textlt;

	fmgr_info(fn_oid::bytealt, &bytealt);
	fmgr_info(fn_oid::text_lt, &textlt);

	auto		bytes = [](const char *s) {
		return makeConst(ty::bytea, -1, InvalidOid, -1, DirectFunctionCall1(byteain, CStringGetDatum(s)), false,
						 false);
	};
	auto		hex = [](const Const *c) {
		return std::string(DatumGetCString(DirectFunctionCall1(byteaout, c->constvalue)));
	};

	Const	   *g = make_greater_string(bytes("\\x61ff"), &bytealt, InvalidOid);

	ASSERT_NE(g, nullptr);
	EXPECT_EQ(hex(g), "\\x62");
	EXPECT_EQ(make_greater_string(bytes("\\xffff"), &bytealt, InvalidOid), nullptr);

	g = make_greater_string(text_const("abc"), &textlt, collation_oid::C);
	ASSERT_NE(g, nullptr);
	EXPECT_EQ(std::string(text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(g->constvalue)))),
			  "abd");

	EXPECT_EQ(catch_error([&] { (void) string_to_const("x", ty::int4); }).message,
			  "unexpected datatype in string_to_const: 23");
}

/* Pattern selectivity: an exact pattern is an equality, the heuristic without histogram, nulls and negation. */
TEST_F(SelfuncsTest, PatternSelectivity)
{
	rel_->tuples = 1000;
	stats(3, 0.2f, 100, {vq_test_mcv_slot(kTextEq, ty::text, {PointerGetDatum(cstring_to_text("abc"))}, {0.3f})});

	Node	   *t = reinterpret_cast<Node *>(var(1, 3, ty::text));
	auto		like = [&](const char *pattern, Oid estimator, Oid opno) {
		return restrict_sel(estimator, opno, t, reinterpret_cast<Node *>(text_const(pattern)),
							collation_oid::default_);
	};

	/* LIKE 'abc' is the equality with abc: the common value's frequency. */
	EXPECT_NEAR(like("abc", fn_oid::likesel, kTextLike), 0.3f, 1e-9);

	/*
	 * LIKE '%xy' has no prefix: heuristic 0.2^2 = 0.04, then
	 * 0.04 x (1 - 0.2 - 0.3) + 0 (abc does not match).
	 */
	EXPECT_NEAR(like("%xy", fn_oid::likesel, kTextLike), 0.04 * (1 - 0.2f - 0.3f), 1e-9);
	/* Negated: 1 minus the match estimate. */
	EXPECT_NEAR(like("%xy", fn_oid::nlikesel, kTextNotLike), 1 - 0.04 * (1 - 0.2f - 0.3f), 1e-9);
	/* A null pattern matches nothing. */
	EXPECT_EQ(restrict_sel(fn_oid::likesel, kTextLike, t,
						   reinterpret_cast<Node *>(makeNullConst(ty::text, -1, collation_oid::default_))),
			  0);
	/* Without a variable on the left: the default. */
	EXPECT_EQ(restrict_sel(fn_oid::likesel, kTextLike, reinterpret_cast<Node *>(text_const("x")),
						   reinterpret_cast<Node *>(text_const("x"))),
			  0.005);
	EXPECT_EQ(DatumGetFloat8(OidFunctionCall5Coll(fn_oid::likejoinsel, InvalidOid, 0, 0, 0, 0, 0)), 0.005);
	EXPECT_EQ(DatumGetFloat8(OidFunctionCall5Coll(fn_oid::nlikejoinsel, InvalidOid, 0, 0, 0, 0, 0)), 0.995);
}

/* Equality joins: equal common-value lists; a side without statistics; semi joins. */
TEST_F(SelfuncsTest, EqualityJoins)
{
	RelOptInfo *rel2 = add_rel(2, kTable, 1000);

	rel_->tuples = rel_->rows = 1000;
	stats(1, 0, 3, {vq_test_mcv_slot(kInt4Eq, ty::int4, int4_datums({1, 2, 3}), {0.5f, 0.3f, 0.2f})});
	stats(2, 0.25f, 40, {});

	SpecialJoinInfo *sjinfo = makeNode(SpecialJoinInfo);

	sjinfo->jointype = JOIN_INNER;
	sjinfo->min_lefthand = sjinfo->syn_lefthand = bms_make_singleton(1);
	sjinfo->min_righthand = sjinfo->syn_righthand = bms_make_singleton(2);

	auto		joinsel = [&](Node *left, Node *right, JoinType jointype) {
		sjinfo->jointype = jointype;
		return DatumGetFloat8(OidFunctionCall5Coll(fn_oid::eqjoinsel, InvalidOid, PointerGetDatum(root_),
												   ObjectIdGetDatum(kInt4Eq), PointerGetDatum(list2(left, right)),
												   Int16GetDatum(static_cast<int16>(jointype)),
												   PointerGetDatum(sjinfo)));
	};

	/* The same column on both sides: the sum of the squared frequencies. */
	const double squares = 0.5f * 0.5f + 0.3f * 0.3f + 0.2f * 0.2f;

	EXPECT_NEAR(joinsel(reinterpret_cast<Node *>(var(1, 1)), reinterpret_cast<Node *>(var(2, 1)), JOIN_INNER),
				squares, 1e-7);
	/* b has no common values: (1 - 0) x (1 - 0.25) / max(3, 40). */
	EXPECT_NEAR(joinsel(reinterpret_cast<Node *>(var(1, 1)), reinterpret_cast<Node *>(var(2, 2)), JOIN_INNER),
				(1 - 0.25f) / 40, 1e-9);
	/* A side without any statistics row (column t): nd = 200 by default, no null fraction. */
	EXPECT_NEAR(joinsel(reinterpret_cast<Node *>(var(1, 1)), reinterpret_cast<Node *>(var(2, 3, ty::int4)),
						JOIN_INNER),
				1.0 / 200, 1e-9);
	/* Semi join with a default distinct count on the inner side: half of the outer rows. */
	EXPECT_NEAR(joinsel(reinterpret_cast<Node *>(var(1, 1)), reinterpret_cast<Node *>(var(2, 3, ty::int4)),
						JOIN_SEMI),
				0.5, 1e-9);
	/* Semi join of equal lists: every outer common value finds its partner. */
	EXPECT_NEAR(joinsel(reinterpret_cast<Node *>(var(1, 1)), reinterpret_cast<Node *>(var(2, 1)), JOIN_SEMI), 1.0,
				1e-6);
	/*
	 * Semi join whose inner side has only 1 row: only the most common inner
	 * value is compared; it matches 0.5 of the outer rows, and of the other
	 * 3 - 1 outer values none is left for the 1 - 1 inner ones.
	 */
	rel2->rows = 1;
	EXPECT_NEAR(joinsel(reinterpret_cast<Node *>(var(1, 1)), reinterpret_cast<Node *>(var(2, 1)), JOIN_SEMI), 0.5f,
				1e-6);

	/* An inner join estimated without join information. */
	EXPECT_NEAR(DatumGetFloat8(OidFunctionCall5Coll(fn_oid::eqjoinsel, InvalidOid, PointerGetDatum(root_),
													ObjectIdGetDatum(kInt4Eq),
													PointerGetDatum(list2(var(1, 1), var(2, 2))),
													Int16GetDatum(JOIN_INNER), PointerGetDatum(nullptr))),
				(1 - 0.25f) / 40, 1e-9);

	EXPECT_EQ(catch_error([&] {
		(void) joinsel(reinterpret_cast<Node *>(var(1, 1)), reinterpret_cast<Node *>(var(2, 1)), JOIN_RIGHT);
	}).message, "unrecognized join type: 3");

	EXPECT_EQ(DatumGetFloat8(OidFunctionCall5Coll(fn_oid::scalarltjoinsel, InvalidOid, 0, 0, 0, 0, 0)),
			  EST_INEQ_DEFAULT);
}

/* Group counts and hash-bucket fractions. */
TEST_F(SelfuncsTest, GroupsAndBuckets)
{
	rel_->tuples = rel_->rows = 10000;
	stats(1, 0, 1000, {});
	stats(2, 0, 50, {vq_test_mcv_slot(kInt4Eq, ty::int4, int4_datums({7}), {0.5f})});

	Node	   *a = reinterpret_cast<Node *>(var(1, 1));
	Node	   *b = reinterpret_cast<Node *>(var(1, 2));
	Node	   *random_call = reinterpret_cast<Node *>(makeFuncExpr(fn_oid::drandom, ty::float8, NIL, InvalidOid,
																	InvalidOid, COERCE_EXPLICIT_CALL));
	struct Case
	{
		const char *what;
		List	   *exprs;
		double		input_rows;
		double		expected;
	};
	const Case	cases[] = {
		{"two columns of one table: 0.1 of its rows, not below 1000", list2(a, b), 10000, 1000},
		{"a boolean and a constant", list2(var(1, 4, ty::bool_), int4_const(1)), 1000, 2},
		{"a volatile expression: the input rows", lappend(NIL, random_call), 1234, 1234},
		{"the same column twice", list2(a, a), 10000, 1000},
		{"more groups than input rows", lappend(NIL, a), 10, 10},
		{"empty input", lappend(NIL, a), 0, 1},
		{"no expressions", NIL, 500, 1},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		EXPECT_EQ(estimate_num_groups(root_, c.exprs, c.input_rows), c.expected);
	}

	/* The most common value of b covers half of the rows; avg frequency 1/50: 1/50 x 0.5 / 0.02 = 0.5. */
	stats(2, 0, 100, {vq_test_mcv_slot(kInt4Eq, ty::int4, int4_datums({7}), {0.5f})});
	EXPECT_NEAR(estimate_hash_bucketsize(root_, b, 1024), 0.5, 1e-9);
	/* A default distinct count: 0.1. */
	EXPECT_EQ(estimate_hash_bucketsize(root_, reinterpret_cast<Node *>(var(1, 3, ty::text)), 1024), 0.1);
	/* More distinct values than buckets: 1 / buckets. */
	EXPECT_NEAR(estimate_hash_bucketsize(root_, a, 100), 1.0 / 100, 1e-12);
	/* A relation whose row count is not known yet: the distinct count is not scaled (no division by 0). */
	rel_->tuples = rel_->rows = 0;
	stats(2, 0, 50, {});
	EXPECT_NEAR(estimate_hash_bucketsize(root_, b, 1024), 1.0 / 50, 1e-12);
}

/* An index description of the planner, by hand. */
IndexOptInfo *
make_index(RelOptInfo *rel, Oid indexoid, std::vector<int32> keys, std::vector<bool> descending, double pages,
		   double tuples)
{
	IndexOptInfo *index = makeNode(IndexOptInfo);
	int			n = static_cast<int>(keys.size());

	index->indexoid = indexoid;
	index->owner_rel = rel;
	index->relam = kVqBtreeAm;
	index->ncolumns = n;
	index->pages = static_cast<uint32>(pages);
	index->tuples = tuples;
	index->tree_height = 1;
	index->key_columns = palloc0_array<int32>(n);
	index->key_opfamilies = palloc0_array<Oid>(n);
	index->sort_opfamilies = palloc0_array<Oid>(n);
	index->key_input_types = palloc0_array<Oid>(n);
	index->key_collations = palloc0_array<Oid>(n);
	index->sort_descending = palloc0_array<bool>(n);
	index->sort_nulls_first = palloc0_array<bool>(n);
	for (int i = 0; i < n; i++)
	{
		index->key_columns[i] = keys[i];
		index->key_opfamilies[i] = index->sort_opfamilies[i] = kInt4Family;
		index->key_input_types[i] = ty::int4;
		index->sort_descending[i] = descending[i];
	}
	return index;
}

/* The index path of conditions (column, clause), and the estimator's four outputs. */
struct IndexEstimate
{
	Cost		startup = -1;
	Cost		total = -1;
	Selectivity selectivity = -1;
	double		correlation = -2;
};

IndexEstimate
estimate_index(PlannerInfo *root, Oid estimator, IndexOptInfo *index,
			   std::vector<std::pair<int, Node *>> conditions, bool bare = false, double loop_count = 1.0)
{
	IndexPath  *path = makeNode(IndexPath);

	path->indexinfo = index;
	for (auto &[column, clause] : conditions)
	{
		RestrictInfo *rinfo = makeNode(RestrictInfo);

		rinfo->clause = reinterpret_cast<Expr *>(clause);
		rinfo->norm_selec = rinfo->outer_selec = -1;
		path->indexquals = lappend(path->indexquals, bare ? static_cast<void *>(clause) : rinfo);
		path->indexqualcols = lappend_int(path->indexqualcols, column);
	}

	IndexEstimate e;

	(void) OidFunctionCall7Coll(estimator, InvalidOid, PointerGetDatum(root), PointerGetDatum(path),
								Float8GetDatum(loop_count), PointerGetDatum(&e.startup), PointerGetDatum(&e.total),
								PointerGetDatum(&e.selectivity), PointerGetDatum(&e.correlation));
	return e;
}

/* The smallest and largest value of a column, read from a live B-tree at planning time. */
TEST_F(SelfuncsTest, HistogramEndsFromIndex)
{
	VqTestTable f{.relid = kIndexedTable, .name = "f"};

	f.columns = {{"a", ty::int4}};
	vq_test_catalog_add_table(f);
	vq_test_catalog_add_index({.relid = kIndex, .name = "f_a", .table = kIndexedTable, .keys = {1}});

	RelOptInfo *rel = add_rel(2, kIndexedTable, 11);

	rel->indexlist = lappend(NIL, make_index(rel, kIndex, {1}, {false}, 2, 11));

	Node	   *a = reinterpret_cast<Node *>(var(2, 1));
	auto		range = [&](Oid sortop, Datum *min, Datum *max) {
		VariableStats vardata;

		examine_variable(root_, a, 0, &vardata);
		bool		found = get_actual_variable_range(root_, &vardata, sortop, min, max);

		release_variable_stats(&vardata);
		return found;
	};
	Datum		min = Int32GetDatum(-1), max = Int32GetDatum(-1);

	/* An empty table: nothing read, the outputs untouched. */
	EXPECT_FALSE(range(kInt4Lt, &min, &max));
	EXPECT_EQ(DatumGetInt32(min), -1);

	/* Rows 5, 10, ..., 50 and a null, in the table and the index. */
	Relation	heap = heap_open(kIndexedTable, RowExclusiveLock);
	Relation	idx = index_open(kIndex, RowExclusiveLock);

	for (int v = 50; v >= 0; v -= 5)
	{
		Datum		value = Int32GetDatum(v);
		bool		isnull = v == 0;
		HeapTuple	tup = heap_form_tuple(RelationGetDescr(heap), &value, &isnull);

		simple_heap_insert(heap, tup);
		(void) index_insert(idx, &value, &isnull, &tup->t_self, heap, UNIQUE_CHECK_NONE);
	}
	index_close(idx, RowExclusiveLock);
	relation_close(heap, RowExclusiveLock);
	CommandCounterIncrement();

	ASSERT_TRUE(range(kInt4Lt, &min, &max));
	EXPECT_EQ(DatumGetInt32(min), 5);
	EXPECT_EQ(DatumGetInt32(max), 50);
	/* By ">" the index is read the other way. */
	ASSERT_TRUE(range(kInt4Gt, &min, &max));
	EXPECT_EQ(DatumGetInt32(min), 50);
	EXPECT_EQ(DatumGetInt32(max), 5);
	/* Only one end asked for. */
	max = Int32GetDatum(-1);
	ASSERT_TRUE(range(kInt4Lt, nullptr, &max));
	EXPECT_EQ(DatumGetInt32(max), 50);

	/*
	 * A histogram of two bounds 0 and 100: both ends come from the index,
	 * so a < 30 is (30 - 5) / (50 - 5) and below 5 it is exactly 0.
	 */
	stats(1, 0, -1, {vq_test_histogram_slot(kInt4Lt, ty::int4, int4_datums({0, 100}))}, kIndexedTable);
	EXPECT_NEAR(restrict_sel(fn_oid::scalarltsel, kInt4Lt, a, reinterpret_cast<Node *>(int4_const(30))),
				25.0 / 45, 1e-12);
	EXPECT_EQ(restrict_sel(fn_oid::scalarltsel, kInt4Lt, a, reinterpret_cast<Node *>(int4_const(2))), 0);
	/* Without the index the stored bounds serve, and the held minimum applies. */
	rel->indexlist = NIL;
	EXPECT_NEAR(restrict_sel(fn_oid::scalarltsel, kInt4Lt, a, reinterpret_cast<Node *>(int4_const(30))), 0.3,
				1e-12);
	EXPECT_EQ(restrict_sel(fn_oid::scalarltsel, kInt4Lt, a, reinterpret_cast<Node *>(int4_const(-2))), 0.0001);
}

/*
 * B-tree costs: a unique index fully matched by equalities reads one tuple
 * (one page at the random page cost, the tuple's costs, the descent over
 * ceil(log2 1000) = 10 comparisons and (1 + 1) x 50 operator costs).
 */
TEST_F(SelfuncsTest, BtreeUniqueEquality)
{
	rel_->tuples = 1000;
	IndexOptInfo *index = make_index(rel_, 99990, {1}, {false}, 10, 1000);

	index->unique = true;

	Node	   *eq = reinterpret_cast<Node *>(make_opclause(kInt4Eq, ty::bool_, false,
															reinterpret_cast<Expr *>(var(1, 1)),
															reinterpret_cast<Expr *>(int4_const(5)), InvalidOid,
															InvalidOid));
	const double descent = 10 * cpu_operator_cost + 2 * 50 * cpu_operator_cost;

	/* The conditions as restriction clauses and as bare clauses. */
	for (bool bare : {false, true})
	{
		SCOPED_TRACE(bare);
		IndexEstimate e = estimate_index(root_, fn_oid::btcostestimate, index, {{0, eq}}, bare);

		EXPECT_DOUBLE_EQ(e.startup, descent);
		EXPECT_DOUBLE_EQ(e.total, 1 * random_page_cost + (cpu_index_tuple_cost + cpu_operator_cost) + descent);
		EXPECT_EQ(e.correlation, 0);
	}
}

/* The correlation of the first column: negated when it sorts descending, x 0.75 for several columns. */
TEST_F(SelfuncsTest, BtreeCorrelation)
{
	stats(1, 0, -1, {vq_test_correlation_slot(kInt4Lt, 0.9f)});
	/* An expression column reads the index's own statistics. */
	stats(1, 0, -1, {vq_test_correlation_slot(kInt4Lt, 0.5f)}, 99992);

	struct Case
	{
		const char *what;
		Oid			indexoid;
		std::vector<int32> keys;
		std::vector<bool> descending;
		double		expected;
	};
	const Case	cases[] = {
		{"one column", 99990, {1}, {false}, static_cast<double>(0.9f)},
		{"descending first of two", 99991, {1, 2}, {true, false}, -static_cast<double>(0.9f) * 0.75},
		{"expression column", 99992, {0}, {false}, static_cast<double>(0.5f)},
		{"column without statistics", 99993, {2}, {false}, 0},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		IndexOptInfo *index = make_index(rel_, c.indexoid, c.keys, c.descending, 10, 1000);

		if (c.keys[0] == 0)
			index->key_expressions = lappend(NIL, make_opclause(551, ty::int4, false,
																reinterpret_cast<Expr *>(var(1, 1)),
																reinterpret_cast<Expr *>(int4_const(1)), InvalidOid,
																InvalidOid));
		EXPECT_DOUBLE_EQ(estimate_index(root_, fn_oid::btcostestimate, index, {}).correlation, c.expected);
	}
}

/* GiST and SP-GiST assume a fan-out of 100: the tree height comes from the page count and is kept. */
TEST_F(SelfuncsTest, TreeHeights)
{
	struct Case
	{
		Oid			estimator;
		double		pages;
		int32		height;
	};
	for (const Case &c : {Case{fn_oid::gistcostestimate, 1, 0}, Case{fn_oid::gistcostestimate, 50, 0},
						  Case{fn_oid::gistcostestimate, 2000000, 3}, Case{fn_oid::spgcostestimate, 20000, 2}})
	{
		SCOPED_TRACE(c.pages);
		IndexOptInfo *index = make_index(rel_, 99990, {1}, {false}, c.pages, 1);

		index->tree_height = -1;
		IndexEstimate e = estimate_index(root_, c.estimator, index, {});

		EXPECT_EQ(index->tree_height, c.height);
		/* tuples 1: no binary-search charge, only (height + 1) x 50 operator costs at start-up. */
		EXPECT_DOUBLE_EQ(e.startup, (c.height + 1) * 50 * cpu_operator_cost);
	}
}

/* The fractions of each input a merge join reads, from the two columns' value ranges. */
TEST_F(SelfuncsTest, MergeScanFractions)
{
	add_rel(2, kTable, 2400);
	auto		histogram = [](int32 top) {
		std::vector<int32> bounds;

		for (int32 v = 0; v <= top; v += top / 10)
			bounds.push_back(v);
		return vq_test_histogram_slot(kInt4Lt, ty::int4, int4_datums(bounds));
	};

	stats(1, 0.2f, -1, {histogram(100)});
	stats(2, 0, -1, {histogram(50)});

	struct Case
	{
		const char *what;
		AttrNumber	left;
		AttrNumber	right;
		bool		nulls_first;
		Selectivity expected[4];	/* left start, left end, right start, right end */
	};
	const double held = 0.0001;
	const Case	cases[] = {
		{"self join: equal ends and starts give the defaults", 1, 1, false, {0, 1, 0, 1}},
		/*
		 * a (0..100, 20% nulls) against b (0..50): a stops at b's maximum,
		 * (1 - 0.2) x 0.5; b's end 0.9999 gives way to 1; both starts are
		 * held low, a's (0.0001 x 0.8) is the smaller and becomes 0.
		 */
		{"a wider left side", 1, 2, false, {0, 0.8f * 0.5, held, 1}},
		{"nulls first: the left side's nulls come before", 1, 2, true, {0.2f, 0.8f * 0.5 + 0.2f, held, 1}},
		{"no statistics on one side: the defaults", 1, 3, false, {0, 1, 0, 1}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Node	   *clause = reinterpret_cast<Node *>(make_opclause(kInt4Eq, ty::bool_, false,
																	reinterpret_cast<Expr *>(var(1, c.left)),
																	reinterpret_cast<Expr *>(var(2, c.right)),
																	InvalidOid, InvalidOid));
		Selectivity got[4] = {-1, -1, -1, -1};

		mergejoinscansel(root_, clause, kInt4Family, BTREE_LESS, c.nulls_first, &got[0], &got[1], &got[2],
						 &got[3]);
		for (int i = 0; i < 4; i++)
			EXPECT_NEAR(got[i], c.expected[i], 1e-7) << i;
	}
}

/* Pattern selectivity against the histogram itself, weighted by its size (entries 1 .. n - 2 are counted). */
TEST_F(SelfuncsTest, PatternAgainstHistogram)
{
	struct Case
	{
		int			entries;
		double		expected;
	};
	/*
	 * Every even entry contains b, so half of the counted entries match
	 * '%b%'; its heuristic is 1 (b 0.2, then % 5, cut to 1).
	 */
	for (const Case &c : {Case{50, 0.5 * 0.5 + 1.0 * 0.5}, Case{100, 0.5}, Case{9, 0.9999}})
	{
		SCOPED_TRACE(c.entries);
		std::vector<Datum> bounds;

		for (int i = 0; i < c.entries; i++)
			bounds.push_back(PointerGetDatum(cstring_to_text(((i % 2 == 0 ? "b" : "a") + std::to_string(i)).c_str())));
		stats(3, 0, -1, {vq_test_histogram_slot(5142 /* text < */, ty::text, bounds)});
		EXPECT_NEAR(restrict_sel(fn_oid::likesel, kTextLike, reinterpret_cast<Node *>(var(1, 3, ty::text)),
								 reinterpret_cast<Node *>(text_const("%b%")), collation_oid::default_),
					c.expected, 1e-12);
	}
}

/* Statistics of a subquery's column: DISTINCT on that column alone marks it unique, a security barrier hides them. */
TEST_F(SelfuncsTest, SubqueryColumns)
{
	stats(1, 0, 10, {});

	/* The subquery SELECT DISTINCT a FROM e, planned: its own planner record over e. */
	PlannerInfo *subroot = makeNode(PlannerInfo);
	Query	   *subquery = makeNode(Query);
	TargetEntry *tle = makeTargetEntry(reinterpret_cast<Expr *>(var(1, 1)), 1, pstrdup("a"), false);
	SortGroupClause *distinct = makeNode(SortGroupClause);

	tle->ressortgroupref = 1;
	distinct->tleSortGroupRef = 1;
	distinct->eqop = kInt4Eq;
	subquery->targetList = lappend(NIL, tle);
	subroot->parse = subquery;
	subroot->base_rel_array_size = 2;
	subroot->base_rel_array = palloc0_array<RelOptInfo *>(2);
	subroot->range_entry_array = palloc0_array<RangeTblEntry *>(2);
	subroot->range_entry_array[1] = root_->range_entry_array[1];
	subroot->base_rel_array[1] = rel_;

	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_SUBQUERY;
	rte->subquery = subquery;
	rte->eref = makeAlias("s", NIL);
	root_->range_entry_array[2] = rte;

	RelOptInfo *subrel = makeNode(RelOptInfo);

	subrel->reloptkind = RELOPT_BASEREL;
	subrel->relid = 2;
	subrel->relids = bms_make_singleton(2);
	subrel->rtekind = RTE_SUBQUERY;
	subrel->tuples = subrel->rows = 10;
	subrel->subroot = subroot;
	root_->base_rel_array[2] = subrel;

	struct Case
	{
		const char *what;
		bool		has_distinct;
		bool		barrier;
		bool		stats_row;
		bool		unique;
	};
	for (const Case &c : {Case{"plain: the column's statistics", false, false, true, false},
						  Case{"security barrier: none", false, true, false, false},
						  Case{"DISTINCT a: unique, no statistics", true, false, false, true},
						  Case{"DISTINCT a behind a barrier: still unique", true, true, false, true}})
	{
		SCOPED_TRACE(c.what);
		subquery->distinctClause = c.has_distinct ? lappend(NIL, distinct) : NIL;
		rte->security_barrier = c.barrier;

		VariableStats vardata;

		examine_variable(root_, reinterpret_cast<Node *>(var(2, 1)), 0, &vardata);
		EXPECT_EQ(vardata.stats_row != nullptr, c.stats_row);
		EXPECT_EQ(vardata.is_unique, c.unique);
		release_variable_stats(&vardata);
	}

	/* A column the subquery does not have. */
	VariableStats vardata;

	EXPECT_EQ(catch_error([&] { examine_variable(root_, reinterpret_cast<Node *>(var(2, 5)), 0, &vardata); })
				  .message,
			  "subquery s does not have attribute 5");
}

/* A plug-in that takes over the statistics lookup must give a release routine with its row. */
bool		hook_released = false;
HeapTupleData hook_row;

void
hook_release(HeapTuple row)
{
	hook_released = row == &hook_row;
}

TEST_F(SelfuncsTest, StatisticsHooks)
{
	struct Restore
	{
		~Restore() { get_relation_stats_hook = nullptr; }
	} restore;

	get_relation_stats_hook = [](PlannerInfo *, RangeTblEntry *, AttrNumber, VariableStats *vardata) {
		vardata->stats_row = &hook_row;
		vardata->release_stats = hook_release;
		return true;
	};

	VariableStats vardata;

	examine_variable(root_, reinterpret_cast<Node *>(var(1, 1)), 0, &vardata);
	EXPECT_EQ(vardata.stats_row, &hook_row);
	hook_released = false;
	release_variable_stats(&vardata);
	EXPECT_TRUE(hook_released);

	get_relation_stats_hook = [](PlannerInfo *, RangeTblEntry *, AttrNumber, VariableStats *vardata) {
		vardata->stats_row = &hook_row;
		return true;
	};
	EXPECT_EQ(catch_error([&] { examine_variable(root_, reinterpret_cast<Node *>(var(1, 1)), 0, &vardata); })
				  .message,
			  "no function provided to release variable stats with");
}

/* A row comparison is estimated by its first column pair. */
TEST_F(SelfuncsTest, RowComparisons)
{
	RowCompareExpr *rc = makeNode(RowCompareExpr);

	rc->rctype = ROWCOMPARE_LT;
	rc->opnos = lappend_oid(lappend_oid(NIL, kInt4Lt), kInt4Lt);
	rc->inputcollids = lappend_oid(lappend_oid(NIL, InvalidOid), InvalidOid);
	rc->largs = list2(var(1, 1), var(1, 2));
	rc->rargs = list2(int4_const(5), int4_const(6));
	EXPECT_DOUBLE_EQ(rowcomparesel(root_, rc, 0, JOIN_INNER, nullptr), EST_INEQ_DEFAULT);
	stats(1, 0, -1, {vq_test_histogram_slot(kInt4Lt, ty::int4, int4_datums({0, 10}))});
	EXPECT_NEAR(rowcomparesel(root_, rc, 0, JOIN_INNER, nullptr), 0.5, 1e-12);
}

/*
 * B-tree conditions on columns 1 and 3 of a three-column index (none on
 * column 2): only the column-1 condition bounds the scan.  No statistics:
 * each equality is 1/200, so 0.005 x 1000 = 5 index tuples (both would give
 * 1), one index page, two conditions of one operator cost each.
 */
TEST_F(SelfuncsTest, BtreeBoundConditions)
{
	rel_->tuples = rel_->rows = 1000;
	IndexOptInfo *index = make_index(rel_, 99990, {1, 2, 3}, {false, false, false}, 10, 1000);
	auto		eq = [&](AttrNumber attno, int32 v) {
		return reinterpret_cast<Node *>(make_opclause(kInt4Eq, ty::bool_, false,
													  reinterpret_cast<Expr *>(var(1, attno)),
													  reinterpret_cast<Expr *>(int4_const(v)), InvalidOid,
													  InvalidOid));
	};
	const double descent = 10 * cpu_operator_cost + 2 * 50 * cpu_operator_cost;
	const double per_tuple = cpu_index_tuple_cost + 2 * cpu_operator_cost;
	struct Case
	{
		const char *what;
		std::vector<std::pair<int, Node *>> conditions;
		double		index_tuples;
		Selectivity selectivity;
	};
	const Case	cases[] = {
		{"columns 1 and 3", {{0, eq(1, 5)}, {2, eq(3, 7)}}, 5, 0.005 * 0.005},
		{"columns 1 and 2", {{0, eq(1, 5)}, {1, eq(2, 7)}}, 1, 0.005 * 0.005},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		IndexEstimate e = estimate_index(root_, fn_oid::btcostestimate, index, c.conditions);

		EXPECT_DOUBLE_EQ(e.startup, descent);
		EXPECT_DOUBLE_EQ(e.total, random_page_cost + c.index_tuples * per_tuple + descent);
		EXPECT_DOUBLE_EQ(e.selectivity, c.selectivity);
	}

	/* A unique index with = ANY (three elements) estimates by the selectivity: rint(0.015 x 1000 / 3) = 5. */
	IndexOptInfo *unique = make_index(rel_, 99991, {1}, {false}, 10, 1000);

	unique->unique = true;
	ScalarArrayOpExpr *any = makeNode(ScalarArrayOpExpr);
	Datum		elems[3] = {Int32GetDatum(1), Int32GetDatum(2), Int32GetDatum(3)};

	any->opno = kInt4Eq;
	any->useOr = true;
	any->args = list2(var(1, 1), makeConst(ty::_int4, -1, InvalidOid, -1,
										   PointerGetDatum(construct_array(elems, 3, ty::int4, 4, true, 'i')), false,
										   false));
	IndexEstimate e = estimate_index(root_, fn_oid::btcostestimate, unique, {{0, reinterpret_cast<Node *>(any)}});

	EXPECT_NEAR(e.selectivity, 0.015, 1e-12);
	EXPECT_GT(e.total, random_page_cost + 3 * (cpu_index_tuple_cost + cpu_operator_cost));
}


/*
 * GIN: without statistics to trust (a hypothetical index reads none), a
 * 500-page index counts 450 entry pages, 50 data pages and 45,000
 * entries; every entry costs rint(450^0.15) = 3 entry pages when all are
 * searched.  A loop count puts the page counts through the cache model
 * and divides them; a condition that can match nothing costs nothing.
 */
TEST_F(SelfuncsTest, GinEstimatesFromPagesAlone)
{
	IndexOptInfo *index = make_index(rel_, 99990, {1}, {false}, 500, 1000);

	index->hypothetical = true;
	index->relam = access_method_oid::gin;
	index->key_opfamilies[0] = opfamily_oid::gin_array_ops;
	index->key_input_types[0] = ty::_int4;
	const double entry_pages = std::ceil(45000 * std::rint(std::pow(450.0, 0.15)));

	ASSERT_EQ(entry_pages, 135000);
	IndexEstimate e = estimate_index(root_, fn_oid::gincostestimate, index, {});

	EXPECT_DOUBLE_EQ(e.startup, entry_pages * random_page_cost);
	EXPECT_DOUBLE_EQ(e.total, e.startup + 50 * random_page_cost + 1000 * cpu_index_tuple_cost);
	EXPECT_EQ(e.selectivity, 1.0);
	EXPECT_EQ(e.correlation, 0);

	IndexEstimate l = estimate_index(root_, fn_oid::gincostestimate, index, {}, false, 10);
	const double startup_pages = index_pages_fetched(entry_pages * 10, 450, 450, root_) / 10 +
		index_pages_fetched(0, 50, 50, root_) / 10;

	EXPECT_DOUBLE_EQ(l.startup, startup_pages * random_page_cost);
	EXPECT_DOUBLE_EQ(l.total, l.startup + index_pages_fetched(50 * 10, 50, 50, root_) / 10 * random_page_cost +
					 1000 * cpu_index_tuple_cost);
	EXPECT_LT(l.startup, e.startup);

	/* Overlap with the empty array extracts no entries in the default mode. */
	Node	   *empty = reinterpret_cast<Node *>(makeConst(ty::_int4, -1, InvalidOid, -1,
														   PointerGetDatum(construct_empty_array(ty::int4)), false,
														   false));
	Node	   *overlap = reinterpret_cast<Node *>(make_opclause(2750 /* && */, ty::bool_, false,
																 reinterpret_cast<Expr *>(var(1, 1, ty::_int4)),
																 reinterpret_cast<Expr *>(empty), InvalidOid,
																 InvalidOid));
	IndexEstimate z = estimate_index(root_, fn_oid::gincostestimate, index, {{0, overlap}});

	EXPECT_EQ(z.startup, 0);
	EXPECT_EQ(z.total, 0);
	EXPECT_EQ(z.selectivity, 0);
}

}							/* namespace */
