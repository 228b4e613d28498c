/*
 * exec_capabilities_test.cpp
 *	  What the executor tells the planner: the plan kinds that mark and
 *	  restore, that materialise their output, and which plan trees run
 *	  backward; and the sizing formulas of hash joins, hashed aggregation
 *	  and external sorts.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"

#include "catalog/vq_core_catalogs.h"
#include "executor/nodeAgg.h"
#include "executor/nodeHash.h"
#include "executor/plancaps.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "utils/guc.h"
#include "utils/tuplesort.h"

namespace
{

Plan *
plan_of(NodeTag tag, Plan *outer = nullptr)
{
	/* the largest plan record, so that any kind's fields are in bounds */
	Plan	   *plan = reinterpret_cast<Plan *>(newNode(sizeof(ModifyTable) + sizeof(IndexScan), tag));

	plan->lefttree = outer;
	return plan;
}

/* A target list whose one column is a set-returning function call. */
List *
set_returning_tlist()
{
	FuncExpr   *f = makeFuncExpr(InvalidOid, InvalidOid, NIL, InvalidOid, InvalidOid, COERCE_EXPLICIT_CALL);

	f->funcretset = true;
	return lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(f), 1, nullptr, false));
}

}								/* namespace */

TEST(ExecCapabilitiesTest, MarkRestoreAndMaterialisationByPlanKind)
{
	const struct
	{
		NodeTag		tag;
		bool		mark_restore;
		bool		materializes;
	}			cases[] = {
		{T_Result, false, false},
		{T_Append, false, false},
		{T_SeqScan, true, false},
		{T_IndexScan, true, false},
		{T_IndexOnlyScan, true, false},
		{T_BitmapHeapScan, false, false},
		{T_TidScan, true, false},
		{T_SubqueryScan, false, false},
		{T_FunctionScan, false, true},
		{T_ValuesScan, true, false},
		{T_CteScan, false, true},
		{T_WorkTableScan, false, true},
		{T_NestLoop, false, false},
		{T_HashJoin, false, false},
		{T_Material, true, true},
		{T_Sort, true, true},
		{T_Agg, false, false},
		{T_Unique, false, false},
		{T_Limit, false, false},
	};

	for (const auto &c : cases)
	{
		EXPECT_EQ(ExecSupportsMarkRestore(c.tag), c.mark_restore) << c.tag;
		EXPECT_EQ(ExecMaterializesOutput(c.tag), c.materializes) << c.tag;
	}
}

TEST(ExecCapabilitiesTest, BackwardScanOfPlanTrees)
{
	Plan	   *set_scan = plan_of(T_SeqScan);

	set_scan->targetlist = set_returning_tlist();

	Append	   *append = reinterpret_cast<Append *>(plan_of(T_Append));

	append->appendplans = lappend(lappend(NIL, plan_of(T_Sort)), plan_of(T_Material));
	append->targetlist = set_returning_tlist();

	Append	   *mixed = reinterpret_cast<Append *>(plan_of(T_Append));

	mixed->appendplans = lappend(lappend(NIL, plan_of(T_Sort)), plan_of(T_HashJoin));

	SubqueryScan *subquery = reinterpret_cast<SubqueryScan *>(plan_of(T_SubqueryScan));

	subquery->subplan = plan_of(T_ValuesScan);

	Plan	   *result_set = plan_of(T_Result, plan_of(T_SeqScan));

	result_set->targetlist = set_returning_tlist();

	const struct
	{
		const char *name;
		Plan	   *plan;
		bool		expected;
	}			cases[] = {
		{"no plan", nullptr, false},
		{"result without input", plan_of(T_Result), false},
		{"result over a scan", plan_of(T_Result, plan_of(T_SeqScan)), true},
		{"result returning a set", result_set, false},
		{"sequential scan", plan_of(T_SeqScan), true},
		{"scan returning a set", set_scan, false},
		/* an append looks at its children only */
		{"append of sort and material", reinterpret_cast<Plan *>(append), true},
		{"append with a hash join", reinterpret_cast<Plan *>(mixed), false},
		{"subquery over values", reinterpret_cast<Plan *>(subquery), true},
		{"limit over material", plan_of(T_Limit, plan_of(T_Material)), true},
		{"lock rows over a hash join", plan_of(T_LockRows, plan_of(T_HashJoin)), false},
		{"work-table scan", plan_of(T_WorkTableScan), false},
		{"aggregate", plan_of(T_Agg, plan_of(T_Sort)), false},
	};

	for (const auto &c : cases)
		EXPECT_EQ(ExecSupportsBackwardScan(c.plan), c.expected) << c.name;
}

class ExecIndexBackwardTest : public VqClusterSessionTest
{
};

TEST_F(ExecIndexBackwardTest, IndexScansAskTheAccessMethod)
{
	begin();
	/* The catalogs' indexes are B-trees, which scan both ways. */
	IndexScan  *scan = reinterpret_cast<IndexScan *>(plan_of(T_IndexScan));

	scan->indexid = vq_catalog_indexes[0].indexrelid;
	EXPECT_TRUE(ExecSupportsBackwardScan(reinterpret_cast<Plan *>(scan)));
	scan->targetlist = set_returning_tlist();
	EXPECT_FALSE(ExecSupportsBackwardScan(reinterpret_cast<Plan *>(scan)));

	CaughtError e = catch_error([] { IndexSupportsBackwardScan(InvalidOid); });

	EXPECT_EQ(e.message, "cache lookup failed for relation 0");
	commit();
}

TEST(ExecSizingTest, HashTableBucketsAndBatches)
{
	int			saved = work_mem;
	const struct
	{
		const char *name;
		double		rows;
		int			width;
		bool		skew;
		int			work_mem_kb;
		int			buckets;
		int			batches;
		int			skew_mcvs;
	}			cases[] = {
		/* no estimate counts as 1000 rows: 100 buckets, raised to 1024 */
		{"no estimate", 0, 4, false, 1024, 1024, 1, 0},
		/* 100000 rows of 40 bytes fit in 64 MB: 10000 buckets -> 16384 */
		{"one batch", 100000, 4, false, 65536, 16384, 1, 0},
		/*
		 * 64 kB with skew: 1310 bytes kept for 10 common values; 400000
		 * bytes over 64226 need 7 budgets -> 8 batches; 64226 / 40 / 10 =
		 * 160 buckets -> 1024
		 */
		{"several batches", 10000, 4, true, 64, 1024, 8, 10},
		/* without skew the whole 65536 bytes: 7 budgets again */
		{"several batches, no skew", 10000, 4, false, 64, 1024, 8, 0},
		/* 2.5 budgets round up to 4 batches */
		{"two and a half budgets", 4096, 4, false, 64, 1024, 4, 0},
	};

	for (const auto &c : cases)
	{
		int			buckets;
		int			batches;
		int			skew_mcvs;

		work_mem = c.work_mem_kb;
		ExecChooseHashTableSize(c.rows, c.width, c.skew, &buckets, &batches, &skew_mcvs);
		EXPECT_EQ(buckets, c.buckets) << c.name;
		EXPECT_EQ(batches, c.batches) << c.name;
		EXPECT_EQ(skew_mcvs, c.skew_mcvs) << c.name;
	}
	work_mem = saved;
}

TEST(ExecSizingTest, HashAggregationEntryAndMergeOrder)
{
	EXPECT_EQ(hash_agg_entry_size(1), 48u);
	EXPECT_EQ(hash_agg_entry_size(3), 80u);
	EXPECT_EQ(hash_agg_entry_size(0), 32u);

	const struct
	{
		int64		bytes;
		int			order;
	}			cases[] = {
		{0, 6},
		{1024 * 1024, 6},			/* (1048576 - 24576) / 286720 = 3 */
		{24576 + 286720 * 7, 7},
		{64LL * 1024 * 1024, 233},	/* (67108864 - 24576) / 286720 */
	};

	for (const auto &c : cases)
		EXPECT_EQ(tuplesort_merge_order(c.bytes), c.order) << c.bytes;
}
