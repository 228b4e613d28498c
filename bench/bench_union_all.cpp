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
#include "bench_cluster_catalog.h"

#include <string>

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
	vq_bench_start_cluster_session("union_all", 1000);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	InitializeSearchPath();
	SetConfigOption("search_path", "\"$user\", public", VQC_USERSET, VQC_S_SESSION);

	vq_test_catalog_add_table({.relid = kTable, .name = "e", .columns = {{"a", type_oid::int4}}});
	CommandCounterIncrement();

	std::string sql;

	for (int i = 1; i <= kBranches; i++)
		sql += (i > 1 ? " UNION ALL " : "") + std::string("SELECT a FROM e WHERE a = ") + std::to_string(i);

	Query	   *analysed = parse_analyze(static_cast<Node *>(lfirst(list_head(raw_parser(sql.c_str())))),
										 sql.c_str(), nullptr, 0);

	rewritten_query = static_cast<Query *>(lfirst(list_head(QueryRewrite(analysed))));
	started = true;
}

/* One plan of a copy of the query, or one copy alone, per iteration. */
void
run(benchmark::State &state, bool plan)
{
	start_session();

	MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench union all",
											  ALLOCSET_DEFAULT_SIZES);
	MemoryContext saved = SwitchToMemoryContext(cxt);

	/* the query plans at all, to one Append of every branch */
	PlannedStmt *check = planner(copyObject(rewritten_query), 0, nullptr);

	if (check->planTree == nullptr || !IsA(check->planTree, Append) ||
		length(reinterpret_cast<Append *>(check->planTree)->appendplans) != kBranches)
		elog(ERROR, "the query did not plan to an Append of %d members", kBranches);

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
