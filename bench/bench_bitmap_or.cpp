/*
 * bench_bitmap_or.cpp
 *	  Planning an OR of eight arms over a table with ten indexes: every arm
 *	  is matched against every index, each arm's bitmap paths go through
 *	  the AND choice, and the bitmap OR path is built and costed, besides
 *	  the plain paths of the indexes.  The query (SELECT c0 FROM t WHERE
 *	  c0 = 1 OR c1 = 2 OR ... OR c7 = 8, t with int4 columns c0 to c9,
 *	  each with an index of its own) is analysed and rewritten once and
 *	  planned 20,000 times, each time from a copy of the query, since
 *	  planning changes its input; the anchor is copyObject of that query.
 *	  The table is empty, so sequential scans are switched off (their path
 *	  is still built and costed) to make the bitmap OR the plan.
 *
 * Runs in a session of a copy of the tests' cluster (bench_cluster.h)
 * inside one open transaction; the table and indexes are catalog rows of
 * that session (vq_test_catalog.h).
 */
#include "bench_planning.h"

#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"

namespace
{

constexpr int kIterations = 20000;
constexpr Oid kTable = 48120;
constexpr int kColumns = 10;
constexpr int kArms = 8;

Query	   *rewritten_query;

void
start_session()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_planning_session("bitmap_or");
	/* the table is empty and never vacuumed: a sequential read would win */
	SetConfigOption("enable_seqscan", "off", VQC_USERSET, VQC_S_SESSION);

	std::vector<VqTestColumn> columns;

	for (int i = 0; i < kColumns; i++)
		columns.push_back({"c" + std::to_string(i), type_oid::int4});
	vq_test_catalog_add_table({.relid = kTable, .name = "t", .columns = columns});

	std::vector<std::string> index_names;

	for (int i = 0; i < kColumns; i++)
		index_names.push_back("t_c" + std::to_string(i));
	for (int i = 0; i < kColumns; i++)
		vq_test_catalog_add_index({.relid = static_cast<Oid>(kTable + 1 + i), .name = index_names[i],
								   .table = kTable, .keys = {static_cast<int16>(i + 1)}});
	CommandCounterIncrement();

	std::string sql = "SELECT c0 FROM t WHERE ";

	for (int i = 0; i < kArms; i++)
		sql += (i > 0 ? " OR c" : "c") + std::to_string(i) + " = " + std::to_string(i + 1);

	rewritten_query = vq_bench_rewritten_query(sql.c_str());
	started = true;
}

/* The OR plans as a bitmap heap scan over a BitmapOr of all eight arms. */
void
check_plan(const PlannedStmt *check)
{
	const Plan *top = check->planTree;

	if (top == nullptr || !IsA(top, BitmapHeapScan) || top->lefttree == nullptr || !IsA(top->lefttree, BitmapOr) ||
		length(reinterpret_cast<const BitmapOr *>(top->lefttree)->bitmapplans) != kArms)
		elog(ERROR, "the query did not plan to a bitmap OR of %d index scans", kArms);
}

/* One plan of a copy of the query, or one copy alone, per iteration. */
void
run(benchmark::State &state, bool plan)
{
	start_session();

	vq_bench_plan_or_copy(state, rewritten_query, plan, "bench bitmap or", check_plan);
}

void
BM_PlanEightArmOr(benchmark::State &state)
{
	run(state, true);
}
BENCHMARK(BM_PlanEightArmOr)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

void
BM_CopyAnalysedQuery(benchmark::State &state)
{
	run(state, false);
}
BENCHMARK(BM_CopyAnalysedQuery)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
