/*
 * bench_planner.cpp
 *	  The planner end to end on one small query: SELECT a FROM e WHERE a = 1
 *	  ORDER BY a LIMIT 10 over a never-vacuumed one-column table, analysed
 *	  and rewritten once, planned 100,000 times (each time from a copy of
 *	  the query, since planning changes its input), against copyObject of
 *	  that query.  The ratio of the two times is what preprocessing, path
 *	  building, plan creation and the fix-up cost beyond copying the query.
 *
 * Runs in a session of a copy of the tests' cluster (bench_cluster.h)
 * inside one open transaction; the table is a catalog row of that session
 * (vq_test_catalog.h).
 */
#include "bench_planning.h"

#include "catalog/vq_type_oids.h"

namespace
{

constexpr int kIterations = 100000;
constexpr Oid kTable = 48100;

Query	   *rewritten_query;

void
start_session()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_planning_session("planner");

	vq_test_catalog_add_table({.relid = kTable, .name = "e", .columns = {{"a", type_oid::int4}}});
	CommandCounterIncrement();

	const char *sql = "SELECT a FROM e WHERE a = 1 ORDER BY a LIMIT 10";
	rewritten_query = vq_bench_rewritten_query(sql);
	started = true;
}

/* The query plans at all, with a Limit on top. */
void
check_plan(const PlannedStmt *check)
{
	if (check->planTree == nullptr || !IsA(check->planTree, Limit))
		elog(ERROR, "the query did not plan to a Limit");
}

/* One plan of a copy of the query, or one copy alone, per iteration. */
void
run(benchmark::State &state, bool plan)
{
	start_session();

	vq_bench_plan_or_copy(state, rewritten_query, plan, "bench planner", check_plan);
}

void
BM_PlanOneRelationQuery(benchmark::State &state)
{
	run(state, true);
}
BENCHMARK(BM_PlanOneRelationQuery)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

void
BM_CopyAnalysedQuery(benchmark::State &state)
{
	run(state, false);
}
BENCHMARK(BM_CopyAnalysedQuery)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
