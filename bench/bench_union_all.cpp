/*
 * bench_union_all.cpp
 *	  Planning a UNION ALL of 20 branches, SELECT a FROM e WHERE a = N for
 *	  N = 1 .. 20 over a never-vacuumed one-column table: analysed and
 *	  rewritten once, planned 10,000 times (each time from a copy of the
 *	  query, since planning changes its input), against copyObject of that
 *	  query.  The level becomes one append relation of 20 members, each
 *	  pulled up, sized and given its paths; the ratio of the two times is
 *	  what that costs beyond copying the 20 sub-selects.
 *
 * Runs in a session of a copy of the tests' cluster (bench_cluster.h)
 * inside one open transaction; the table is a catalog row of that session
 * (vq_test_catalog.h).
 */
#include "bench_planning.h"

#include <string>

#include "catalog/vq_type_oids.h"

namespace
{

constexpr int kIterations = 10000;
constexpr int kBranches = 20;
constexpr Oid kTable = 48110;

Query	   *rewritten_query;

void
start_session()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_planning_session("union_all");

	vq_test_catalog_add_table({.relid = kTable, .name = "e", .columns = {{"a", type_oid::int4}}});
	CommandCounterIncrement();

	std::string sql;

	for (int i = 1; i <= kBranches; i++)
		sql += (i > 1 ? " UNION ALL " : "") + std::string("SELECT a FROM e WHERE a = ") + std::to_string(i);

	rewritten_query = vq_bench_rewritten_query(sql.c_str());
	started = true;
}

/* The query plans at all, to one Append of every branch. */
void
check_plan(const PlannedStmt *check)
{
	if (check->planTree == nullptr || !IsA(check->planTree, Append) ||
		length(reinterpret_cast<const Append *>(check->planTree)->appendplans) != kBranches)
		elog(ERROR, "the query did not plan to an Append of %d members", kBranches);
}

/* One plan of a copy of the query, or one copy alone, per iteration. */
void
run(benchmark::State &state, bool plan)
{
	start_session();

	vq_bench_plan_or_copy(state, rewritten_query, plan, "bench union all", check_plan);
}

void
BM_PlanUnionAllOf20(benchmark::State &state)
{
	run(state, true);
}
BENCHMARK(BM_PlanUnionAllOf20)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

void
BM_CopyAnalysedUnionAll(benchmark::State &state)
{
	run(state, false);
}
BENCHMARK(BM_CopyAnalysedUnionAll)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
