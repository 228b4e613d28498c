/*
 * clausesel_stats_test.cpp
 *	  Clause-list selectivity over a real table with statistics written
 *	  directly: a range pair of a column without nulls, slightly and
 *	  clearly contradictory ranges, and a boolean column on its own, which
 *	  is estimated as column = true.
 */
#include "../util/clause_support.h"
#include "vq_test_statistics.h"

#include "catalog/vq_operator_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/cost.h"
#include "utils/typcache.h"

namespace
{

constexpr Oid kBoolEq = operator_oid::booleq;	/* = (bool, bool) of the cluster */

/* a compared with an int4 constant, the estimate given through the clause's cache. */
RestrictInfo *
bound(Oid opno, int32 value, double sel)
{
	RestrictInfo *rinfo = makeNode(RestrictInfo);

	rinfo->clause = reinterpret_cast<Expr *>(opcall(opno, col(1, 1), int4const(value)));
	rinfo->left_relids = bms_make_singleton(1);
	rinfo->clause_relids = bms_make_singleton(1);
	rinfo->required_relids = rinfo->clause_relids;
	rinfo->norm_selec = sel;
	rinfo->outer_selec = -1;
	rinfo->evaluation_cost_startup = -1;
	return rinfo;
}

}								/* namespace */

class ClauseStatisticsTest : public ClauseTest
{
protected:
	void SetUp() override
	{
		ClauseTest::SetUp();
		if (HasFatalFailure())
			return;
		table_ = make_table("t", {{"a", type_oid::int4}, {"flag", type_oid::bool_}});

		/* no nulls in a; flag true in 70% of the rows */
		VqTestStatistics a;

		a.relid = table_;
		a.attnum = 1;
		a.null_fraction = 0;
		a.distinct = -1;
		vq_test_write_statistics(a);

		VqTestStatistics flag;

		flag.relid = table_;
		flag.attnum = 2;
		flag.width = 1;
		flag.distinct = 2;
		flag.slots = {vq_test_mcv_slot(kBoolEq, type_oid::bool_, {BoolGetDatum(true), BoolGetDatum(false)},
									   {0.7f, 0.3f})};
		vq_test_write_statistics(flag);

		rte_ = makeNode(RangeTblEntry);
		rte_->rtekind = RTE_RELATION;
		rte_->relid = table_;
		entries_[1] = rte_;
		rel_ = makeNode(RelOptInfo);
		rel_->relid = 1;
		rel_->relids = bms_make_singleton(1);
		rel_->tuples = 1000;
		rel_->rows = 1000;
		rels_[1] = rel_;
		root_.range_entry_array = entries_;
		root_.base_rel_array = rels_;
		root_.base_rel_array_size = 2;
	}

	Selectivity list(std::initializer_list<RestrictInfo *> clauses)
	{
		List	   *l = NIL;

		for (RestrictInfo *rinfo : clauses)
			l = lappend(l, rinfo);
		return clauselist_selectivity(&root_, l, 0, JOIN_INNER, nullptr);
	}

	Oid			table_ = InvalidOid;
	PlannerInfo root_ {};
	RangeTblEntry *rte_ = nullptr;
	RangeTblEntry *entries_[2] = {nullptr, nullptr};
	RelOptInfo *rel_ = nullptr;
	RelOptInfo *rels_[2] = {nullptr, nullptr};
};

TEST_F(ClauseStatisticsTest, RangePairsOfAColumnWithoutNulls)
{
	ASSERT_EQ(lookup_type_cache(type_oid::bool_, TYPECACHE_EQ_OPR)->eq_opr, kBoolEq);

	/* a > 10 AND a < 20: 0.8 + 0.3 - 1 (0.1 up to the rounding of the sum), not 0.8 * 0.3 */
	EXPECT_NEAR(list({bound(kInt4Gt, 10, 0.8), bound(kInt4Lt, 20, 0.3)}), 0.1, 1e-15);
	/* a > 20 AND a < 10 only slightly below zero: almost nothing */
	EXPECT_EQ(list({bound(kInt4Gt, 20, 0.5), bound(kInt4Lt, 10, 0.499)}), 1.0e-10);
	EXPECT_EQ(list({bound(kInt4Gt, 20, 0.5), bound(kInt4Lt, 10, 0.5)}), 1.0e-10);
	/* clearly below -0.01: a contradiction, taken as the range default */
	EXPECT_EQ(list({bound(kInt4Gt, 20, 0.5), bound(kInt4Lt, 10, 0.48)}), 0.005);
	EXPECT_EQ(list({bound(kInt4Gt, 20, 0.1), bound(kInt4Lt, 10, 0.2)}), 0.005);
}

TEST_F(ClauseStatisticsTest, BooleanColumnIsTestedForTrue)
{
	Node	   *flag = reinterpret_cast<Node *>(col(1, 2, 0, type_oid::bool_));

	EXPECT_FLOAT_EQ(clause_selectivity(&root_, flag, 0, JOIN_INNER, nullptr), 0.7);
	EXPECT_FLOAT_EQ(clause_selectivity(&root_, boolexpr(NOT_EXPR, {flag}), 0, JOIN_INNER, nullptr), 0.3);
	/* flag IS DISTINCT FROM true: one minus the equality's estimate */
	EXPECT_FLOAT_EQ(clause_selectivity(&root_, opcall(kBoolEq, flag, makeBoolConst(true, false), T_DistinctExpr), 0,
									   JOIN_INNER, nullptr),
					0.3);
}
