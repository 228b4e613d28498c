/*
 * bench_modify_table.cpp
 *	  INSERT through the executor: one million rows of two int4 columns
 *	  made by a series and stored by the table modification node into a
 *	  table without indexes, in one transaction; against a C++ loop that
 *	  forms the same rows and calls heap_insert for each.  Rows per second
 *	  are reported for both; their ratio is what the plan, the slots, the
 *	  plan-output check and the node cost per row over the heap's own work.
 *
 * The statement is planned from SQL (INSERT INTO t SELECT g, g FROM
 * generate_series(1, 1000000) g): a function scan under a subquery scan
 * under the modification node.
 *
 * Runs in a session of a copy of the tests' cluster (bench_cluster.h); the
 * pool holds the whole table, so neither side writes pages back.
 */
#include "bench_cluster.h"
#include "vq_test_catalog.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_type_oids.h"
#include "executor/execMain.h"
#include "executor/execstate.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteHandler.h"
#include "storage/lock.h"
#include "tcop/dest.h"
#include "tcop/querydesc.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

#include <string>

namespace
{

constexpr int kRows = 1000000;
/* Room for one table's 4,425 pages and the catalogs. */
constexpr int kPoolBuffers = 20000;

Oid			next_relid = 48300;

void
start_session()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_cluster_session("modify_table", kPoolBuffers);
	started = true;
}

/* A new table of two int4 columns in a new transaction; its name. */
std::string
begin_with_table(Oid relid)
{
	const std::string name = "t" + std::to_string(relid);

	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	InitializeSearchPath();
	SetConfigOption("search_path", "\"$user\", public", VQC_USERSET, VQC_S_SESSION);
	vq_test_catalog_add_table({.relid = relid, .name = name,
							   .columns = {{"a", type_oid::int4}, {"b", type_oid::int4}}});
	CommandCounterIncrement();
	return name;
}

/* The statement's plan. */
PlannedStmt *
plan_insert(const std::string &sql)
{
	Query	   *analysed = parse_analyze(static_cast<Node *>(lfirst(list_head(raw_parser(sql.c_str())))),
										 sql.c_str(), nullptr, 0);
	Query	   *rewritten = static_cast<Query *>(lfirst(list_head(QueryRewrite(analysed))));

	return planner(rewritten, 0, nullptr);
}

void
BM_InsertSelectSeries(benchmark::State &state)
{
	start_session();

	uint32		processed = 0;

	for (auto _ : state)
	{
		const std::string name = begin_with_table(next_relid++);
		const std::string sql =
			"INSERT INTO " + name + " SELECT g, g FROM generate_series(1, " + std::to_string(kRows) + ") g";
		PlannedStmt *stmt = plan_insert(sql);

		PushActiveSnapshot(GetTransactionSnapshot());

		QueryDesc  *qd = CreateQueryDesc(stmt, sql.c_str(), GetActiveSnapshot(), nullptr, None_Receiver, nullptr, 0);

		ExecutorStart(qd, 0);
		ExecutorRun(qd, ForwardScanDirection, 0);
		processed = qd->executor_state->processed_count;
		ExecutorFinish(qd);
		ExecutorEnd(qd);
		FreeQueryDesc(qd);
		PopActiveSnapshot();
		AbortCurrentTransaction();
	}
	if (processed != static_cast<uint32>(kRows))
		state.SkipWithError("the statement did not insert every row");
	state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_InsertSelectSeries)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

/* The same rows formed and inserted one at a time by a loop of heap_insert. */
void
BM_HeapInsertLoop(benchmark::State &state)
{
	start_session();

	for (auto _ : state)
	{
		const Oid	relid = next_relid++;

		begin_with_table(relid);

		Relation	rel = heap_open(relid, RowExclusiveLock);
		const CommandId cid = GetCurrentCommandId(true);
		Datum		values[2];
		bool		nulls[2] = {false, false};

		for (int i = 1; i <= kRows; i++)
		{
			values[0] = values[1] = Int32GetDatum(i);

			HeapTuple	tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);

			heap_insert(rel, tuple, cid, 0, nullptr);
			heap_freetuple(tuple);
		}
		relation_close(rel, NoLock);
		AbortCurrentTransaction();
	}
	state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_HeapInsertLoop)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
