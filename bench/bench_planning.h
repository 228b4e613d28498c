/*
 * bench_planning.h
 *	  What the planner benchmarks share: a session of a copy of the tests'
 *	  cluster inside one open transaction, a statement analysed and
 *	  rewritten once, and the timed loop that plans a copy of it (planning
 *	  changes its input) or, as the anchor, only copies it.
 */
#ifndef VQ_BENCH_PLANNING_H
#define VQ_BENCH_PLANNING_H

#include "bench_cluster_catalog.h"

#include "access/xact.h"
#include "catalog/namespace.h"
#include "nodes/nodetags.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteHandler.h"
#include "utils/guc.h"
#include "utils/memutils.h"

/* Starts the session and its transaction; the search path finds the catalog rows' tables in public. */
inline void
vq_bench_start_planning_session(const char *name)
{
	vq_bench_start_cluster_session(name, 1000);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	InitializeSearchPath();
	SetConfigOption("search_path", "\"$user\", public", VQC_USERSET, VQC_S_SESSION);
}

/* The one statement of sql, parsed, analysed and rewritten. */
inline Query *
vq_bench_rewritten_query(const char *sql)
{
	Query	   *analysed = parse_analyze(static_cast<Node *>(lfirst(list_head(raw_parser(sql)))), sql, nullptr, 0);

	return static_cast<Query *>(lfirst(list_head(QueryRewrite(analysed))));
}

/*
 * One plan of a copy of query, or one copy alone, per iteration.  check
 * sees one plan first and raises an error when it is not the plan the
 * benchmark means to measure.
 */
inline void
vq_bench_plan_or_copy(benchmark::State &state, const Query *query, bool plan, const char *context_name,
					  void (*check)(const PlannedStmt *))
{
	MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, context_name, ALLOCSET_DEFAULT_SIZES);
	MemoryContext saved = SwitchToMemoryContext(cxt);

	check(planner(copyObject(query), 0, nullptr));

	MemoryContext per_iteration = AllocSetContextCreate(cxt, "bench iteration", ALLOCSET_DEFAULT_SIZES);

	SwitchToMemoryContext(per_iteration);
	for (auto _ : state)
	{
		if (plan)
			benchmark::DoNotOptimize(planner(copyObject(query), 0, nullptr));
		else
			benchmark::DoNotOptimize(copyObject(query));
		MemoryContextReset(per_iteration);
	}
	SwitchToMemoryContext(saved);
	MemoryContextDelete(cxt);
	state.SetItemsProcessed(state.iterations());
}

#endif							/* VQ_BENCH_PLANNING_H */
