/*
 * bench_rewrite.cpp
 *	  The query rewriter: a SELECT over a view over a view over a table,
 *	  analysed once, rewritten 100,000 times (each time from a copy of the
 *	  analysed query, since rewriting changes its input), against
 *	  copyObject of the rewritten tree.  The ratio of the two times is what
 *	  rule lookup, rewrite locks and the two view expansions cost beyond
 *	  copying a tree of the result's size.
 *
 * Runs in a session of a copy of the tests' cluster (bench_cluster.h)
 * inside one open transaction; the table and the views are catalog rows
 * (vq_test_catalog.h), the views' defining queries analysed in the
 * benchmark and stored in the node text form.
 */
#include "bench_cluster_catalog.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "parser/analyze.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "parser/parser.h"
#include "rewrite/rewriteHandler.h"
#include "storage/lock.h"
#include "utils/guc.h"
#include "utils/memutils.h"

#include <string>

namespace
{

constexpr int kIterations = 100000;
constexpr Oid kTable = 48000;
constexpr Oid kInnerView = 48001;
constexpr Oid kOuterView = 48002;

/*
 * The stored ON SELECT action of view over source: sql analysed with the
 * "old" and "new" placeholders first in the range table (made over source
 * for their columns, then naming the view).
 */
std::string
view_action(const char *sql, Oid source, Oid view)
{
	ParseState *pstate = make_parsestate(nullptr);

	pstate->source_text = sql;

	Relation	rel = relation_open(source, AccessShareLock);

	(void) addRangeTableEntryForRelation(pstate, rel, makeAlias("old", NIL), false, false);
	(void) addRangeTableEntryForRelation(pstate, rel, makeAlias("new", NIL), false, false);
	relation_close(rel, NoLock);

	Query	   *q = transformStmt(pstate, static_cast<Node *>(lfirst(list_head(raw_parser(sql)))));

	for (int i = 0; i < 2; i++)
	{
		auto	   *rte = static_cast<RangeTblEntry *>(list_nth(q->rtable, i));

		rte->relid = view;
		rte->relkind = 'v';
	}
	free_parsestate(pstate);
	return nodeToString(lappend(NIL, q));
}

void
add_view(Oid relid, const char *name, const std::string &action)
{
	VqTestTable view{.relid = relid, .name = name, .columns = {{"a", type_oid::int4}}};

	view.kind = 'v';
	view.create_storage = false;
	view.rules = {{.oid = relid + 100, .name = "_RETURN", .action = action.c_str()}};
	vq_test_catalog_add_table(view);
	CommandCounterIncrement();
}

Query	   *analysed_query;

void
start_session()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_cluster_session("rewrite", 1000);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	InitializeSearchPath();
	SetConfigOption("search_path", "\"$user\", public", VQC_USERSET, VQC_S_SESSION);

	vq_test_catalog_add_table({.relid = kTable, .name = "bench_t", .columns = {{"a", type_oid::int4}}});
	CommandCounterIncrement();
	add_view(kInnerView, "bench_v1", view_action("SELECT a FROM bench_t WHERE a > 0", kTable, kInnerView));
	add_view(kOuterView, "bench_v2", view_action("SELECT a FROM bench_v1", kInnerView, kOuterView));

	const char *sql = "SELECT a FROM bench_v2 WHERE a < 10";

	analysed_query = parse_analyze(static_cast<Node *>(lfirst(list_head(raw_parser(sql)))), sql,
								   nullptr, 0);
	started = true;
}

/* One rewrite (from a copy of the analysed query) or one copy of the rewritten tree per iteration. */
void
run(benchmark::State &state, bool rewrite)
{
	start_session();

	MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench rewrite",
											  ALLOCSET_DEFAULT_SIZES);
	MemoryContext saved = SwitchToMemoryContext(cxt);
	Query	   *rewritten = static_cast<Query *>(
		lfirst(list_head(QueryRewrite(copyObject(analysed_query)))));
	/* both views expanded: the outer one's subquery reads the inner one's */
	auto	   *outer = static_cast<RangeTblEntry *>(lfirst(list_head(rewritten->rtable)));

	if (outer->rtekind != RTE_SUBQUERY ||
		static_cast<RangeTblEntry *>(list_nth(outer->subquery->rtable, 2))->rtekind != RTE_SUBQUERY)
		elog(ERROR, "the views were not expanded");

	MemoryContext per_iteration = AllocSetContextCreate(cxt, "bench iteration",
														ALLOCSET_DEFAULT_SIZES);

	SwitchToMemoryContext(per_iteration);
	for (auto _ : state)
	{
		if (rewrite)
			benchmark::DoNotOptimize(QueryRewrite(copyObject(analysed_query)));
		else
			benchmark::DoNotOptimize(copyObject(rewritten));
		MemoryContextReset(per_iteration);
	}
	SwitchToMemoryContext(saved);
	MemoryContextDelete(cxt);
	state.SetItemsProcessed(state.iterations());
}

void
BM_RewriteViewOverViewOverTable(benchmark::State &state)
{
	run(state, true);
}
BENCHMARK(BM_RewriteViewOverViewOverTable)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

void
BM_CopyRewrittenTree(benchmark::State &state)
{
	run(state, false);
}
BENCHMARK(BM_CopyRewrittenTree)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
