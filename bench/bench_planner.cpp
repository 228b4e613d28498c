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
#include "bench_cluster_catalog.h"

#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_type_oids.h"
#include "nodes/nodetags.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteHandler.h"
#include "utils/guc.h"
#include "utils/memutils.h"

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
	vq_bench_start_cluster_session("planner", 1000);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	InitializeSearchPath();
	SetConfigOption("search_path", "\"$user\", public", VQC_USERSET, VQC_S_SESSION);

	vq_test_catalog_add_table({.relid = kTable, .name = "e", .columns = {{"a", type_oid::int4}}});
	CommandCounterIncrement();

	const char *sql = "SELECT a FROM e WHERE a = 1 ORDER BY a LIMIT 10";
	Query	   *analysed = parse_analyze(static_cast<Node *>(lfirst(list_head(raw_parser(sql)))),
										 sql, nullptr, 0);

	rewritten_query = static_cast<Query *>(lfirst(list_head(QueryRewrite(analysed))));
	started = true;
}

/* One plan of a copy of the query, or one copy alone, per iteration. */
void
run(benchmark::State &state, bool plan)
{
	start_session();

	MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench planner",
											  ALLOCSET_DEFAULT_SIZES);
	MemoryContext saved = SwitchToMemoryContext(cxt);

	/* the query plans at all, with a Limit on top */
	PlannedStmt *check = planner(copyObject(rewritten_query), 0, nullptr);

	if (check->planTree == nullptr || !IsA(check->planTree, Limit))
		elog(ERROR, "the query did not plan to a Limit");

	MemoryContext per_iteration = AllocSetContextCreate(cxt, "bench iteration",
														ALLOCSET_DEFAULT_SIZES);

	SwitchToMemoryContext(per_iteration);
	for (auto _ : state)
	{
		if (plan)
			benchmark::DoNotOptimize(planner(copyObject(rewritten_query), 0, nullptr));
		else
			benchmark::DoNotOptimize(copyObject(rewritten_query));
		MemoryContextReset(per_iteration);
	}
	SwitchToMemoryContext(saved);
	MemoryContextDelete(cxt);
	state.SetItemsProcessed(state.iterations());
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
