/*
 * bench_subselect_planning.cpp
 *	  The planner on a query with five correlated sub-selects in its target
 *	  list (a scalar one, EXISTS with its hashed alternative, IN, ARRAY and
 *	  a scalar one over an expression), each planned as a query level of
 *	  its own, against copyObject of the analysed query.  The ratio of the
 *	  two times is what planning the six levels costs beyond copying the
 *	  query.
 *
 * Runs in a session of a copy of the tests' cluster (bench_cluster.h)
 * inside one open transaction; the tables are catalog rows of that
 * session (vq_test_catalog.h).
 */
#include "bench_planning.h"

#include "catalog/vq_type_oids.h"

namespace
{

constexpr int kIterations = 20000;
constexpr Oid kOuterTable = 48700;
constexpr Oid kInnerTable = 48701;

const char *const kQuery =
	"SELECT a,"
	" (SELECT b FROM f WHERE f.a = e.a LIMIT 1),"
	" EXISTS (SELECT 1 FROM f WHERE f.b = e.a),"
	" e.a IN (SELECT b FROM f WHERE f.a = e.a),"
	" ARRAY(SELECT b FROM f WHERE f.a > e.a),"
	" (SELECT b FROM f WHERE f.a = e.a + 1 ORDER BY b LIMIT 1)"
	" FROM e";

Query	   *rewritten_query;

void
start_session()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_planning_session("subselect_planning");

	vq_test_catalog_add_table({.relid = kOuterTable, .name = "e", .columns = {{"a", type_oid::int4}}});
	vq_test_catalog_add_table({.relid = kInnerTable, .name = "f",
							   .columns = {{"a", type_oid::int4}, {"b", type_oid::int4}}});
	CommandCounterIncrement();

	rewritten_query = vq_bench_rewritten_query(kQuery);
	started = true;
}

/* Every sub-select became a plan of its own (the EXISTS two: its plain and hashed forms). */
void
check_plan(const PlannedStmt *check)
{
	if (list_length(check->subplans) != 6)
		elog(ERROR, "the query planned to %d sub-plans, not 6", list_length(check->subplans));
}

/* One plan of a copy of the query, or one copy alone, per iteration. */
void
run(benchmark::State &state, bool plan)
{
	start_session();

	vq_bench_plan_or_copy(state, rewritten_query, plan, "bench subselect planning", check_plan);
}

void
BM_PlanFiveCorrelatedSubselects(benchmark::State &state)
{
	run(state, true);
}
BENCHMARK(BM_PlanFiveCorrelatedSubselects)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

void
BM_CopyAnalysedQuery(benchmark::State &state)
{
	run(state, false);
}
BENCHMARK(BM_CopyAnalysedQuery)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
