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
	vq_bench_start_cluster_session("subselect_planning", 1000);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	InitializeSearchPath();
	SetConfigOption("search_path", "\"$user\", public", VQC_USERSET, VQC_S_SESSION);

	vq_test_catalog_add_table({.relid = kOuterTable, .name = "e", .columns = {{"a", type_oid::int4}}});
	vq_test_catalog_add_table({.relid = kInnerTable, .name = "f",
							   .columns = {{"a", type_oid::int4}, {"b", type_oid::int4}}});
	CommandCounterIncrement();

	Query	   *analysed = parse_analyze(static_cast<Node *>(lfirst(list_head(raw_parser(kQuery)))),
										 kQuery, nullptr, 0);

	rewritten_query = static_cast<Query *>(lfirst(list_head(QueryRewrite(analysed))));
	started = true;
}

/* One plan of a copy of the query, or one copy alone, per iteration. */
void
run(benchmark::State &state, bool plan)
{
	start_session();

	MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench subselect planning",
											  ALLOCSET_DEFAULT_SIZES);
	MemoryContext saved = SwitchToMemoryContext(cxt);

	/* every sub-select became a plan of its own (the EXISTS two: its plain and hashed forms) */
	PlannedStmt *check = planner(copyObject(rewritten_query), 0, nullptr);

	if (list_length(check->subplans) != 6)
		elog(ERROR, "the query planned to %d sub-plans, not 6", list_length(check->subplans));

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
