/*
 * bench_long_statements.cpp
 *	  Planning long and deep statements at two sizes each: a chain of 50
 *	  and of 100 explicit joins of one-row VALUES lists, each on the column
 *	  of the one before, and a nest of 150 and of 300 subqueries in FROM;
 *	  each analysed and rewritten once, planned from a copy of the query
 *	  every iteration, against copyObject of the larger query as the
 *	  anchor.  The ratio of the two sizes' times shows how planning grows
 *	  with the statement.  Measured on one 15-core machine under a load of
 *	  about 25: the chain 87 and 196 ms (2.3; before the pull-up and the
 *	  equivalence classes' lookups were made to grow with the statement,
 *	  156 and 534 ms, 3.4), the nest 0.99 and 3.6 ms (3.7: the walks that
 *	  renumber a pulled-up level still visit every level below it; before,
 *	  166 and 2045 ms, 12).
 *
 * Runs in a session of a copy of the tests' cluster (bench_cluster.h)
 * inside one open transaction.
 */
#include "bench_planning.h"
#include "vq_long_statements.h"

#include <string>

namespace
{

/* The queries, analysed and rewritten in the session on first use. */
Query	   *
query_of(const std::string &sql)
{
	static bool started = false;

	if (!started)
	{
		vq_bench_start_planning_session("long_statements");
		started = true;
	}
	return vq_bench_rewritten_query(sql.c_str());
}

/* Every statement plans to something. */
void
check_plan(const PlannedStmt *check)
{
	if (check->planTree == nullptr)
		elog(ERROR, "the statement planned to nothing");
}

void
run(benchmark::State &state, const std::string &sql, bool plan)
{
	static std::string last_sql;
	static Query *last_query = nullptr;

	if (last_query == nullptr || last_sql != sql)
	{
		last_query = query_of(sql);
		last_sql = sql;
	}
	vq_bench_plan_or_copy(state, last_query, plan, "bench long statements", check_plan);
}

void
BM_PlanJoinChainOf50(benchmark::State &state)
{
	run(state, vq_join_chain_sql(50), true);
}
BENCHMARK(BM_PlanJoinChainOf50)->Iterations(40)->Unit(benchmark::kMillisecond);

void
BM_PlanJoinChainOf100(benchmark::State &state)
{
	run(state, vq_join_chain_sql(100), true);
}
BENCHMARK(BM_PlanJoinChainOf100)->Iterations(20)->Unit(benchmark::kMillisecond);

void
BM_CopyJoinChainOf100(benchmark::State &state)
{
	run(state, vq_join_chain_sql(100), false);
}
BENCHMARK(BM_CopyJoinChainOf100)->Iterations(20)->Unit(benchmark::kMillisecond);

void
BM_PlanNestOf150(benchmark::State &state)
{
	run(state, vq_nested_subqueries_sql(150), true);
}
BENCHMARK(BM_PlanNestOf150)->Iterations(200)->Unit(benchmark::kMillisecond);

void
BM_PlanNestOf300(benchmark::State &state)
{
	run(state, vq_nested_subqueries_sql(300), true);
}
BENCHMARK(BM_PlanNestOf300)->Iterations(100)->Unit(benchmark::kMillisecond);

void
BM_CopyNestOf300(benchmark::State &state)
{
	run(state, vq_nested_subqueries_sql(300), false);
}
BENCHMARK(BM_CopyNestOf300)->Iterations(100)->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
