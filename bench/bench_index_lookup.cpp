/*
 * bench_index_lookup.cpp
 *	  Lookups by key through the planner's index scan: 100,000 statements
 *	  SELECT v FROM e WHERE k = <key> on a 1,000,000-row table with a
 *	  B-tree on k, each parsed, planned and run through the executor in
 *	  this process; against the same keys looked up with index_rescan and
 *	  index_getnext on the B-tree directly.  Lookups per second are
 *	  reported for both; their ratio is what parsing, planning, executor
 *	  start-up and the plan nodes cost per lookup over the index's own work.
 *
 * Runs in a session of a copy of the tests' cluster (bench_cluster.h); the
 * pool holds the table and its index, so every page is found in it.
 */
#include "bench_cluster.h"
#include "vq_test_catalog.h"
#include "vq_test_statistics.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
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
constexpr int kLookups = 100000;
/* Room for the table's 4,425 pages, its index and the catalogs. */
constexpr int kPoolBuffers = 20000;
constexpr Oid kTable = 48900;
constexpr Oid kIndex = 48901;
/* int4eq, the procedure of = (int4, int4). */
constexpr RegProcedure kInt4EqProc = 65;

/* The i-th key looked up: every key once per million lookups, in a scattered order. */
int32
key_of(int i)
{
	return static_cast<int32>((static_cast<int64>(i) * 7919) % kRows) + 1;
}

/* Table e (k, v = k * 2) with its rows, a B-tree on k and k's statistics, in a transaction left open. */
void
start_session()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_cluster_session("index_lookup", kPoolBuffers);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	InitializeSearchPath();
	SetConfigOption("search_path", "\"$user\", public", VQC_USERSET, VQC_S_SESSION);
	vq_test_catalog_add_table({.relid = kTable, .name = "e",
							   .columns = {{"k", type_oid::int4}, {"v", type_oid::int4}}});
	CommandCounterIncrement();

	Relation	rel = heap_open(kTable, RowExclusiveLock);
	Datum		values[2];
	bool		nulls[2] = {false, false};

	for (int i = 1; i <= kRows; i++)
	{
		values[0] = Int32GetDatum(i);
		values[1] = Int32GetDatum(i * 2);

		HeapTuple	tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);

		simple_heap_insert(rel, tuple);
		heap_freetuple(tuple);
	}
	relation_close(rel, NoLock);
	CommandCounterIncrement();
	vq_test_catalog_add_index({.relid = kIndex, .name = "e_k", .table = kTable, .keys = {1}});
	/* Every key distinct, as an analysis of the table would find. */
	vq_test_write_statistics({.relid = kTable, .attnum = 1, .distinct = -1});
	CommandCounterIncrement();
	started = true;
}

/* One statement parsed, planned and run; the rows it returned. */
uint32
run_lookup(const std::string &sql, MemoryContext per_lookup)
{
	MemoryContext old = SwitchToMemoryContext(per_lookup);
	Query	   *analysed = parse_analyze(static_cast<Node *>(lfirst(list_head(raw_parser(sql.c_str())))),
										 sql.c_str(), nullptr, 0);
	Query	   *rewritten = static_cast<Query *>(lfirst(list_head(QueryRewrite(analysed))));
	PlannedStmt *stmt = planner(rewritten, 0, nullptr);
	QueryDesc  *qd = CreateQueryDesc(stmt, sql.c_str(), GetActiveSnapshot(), nullptr, None_Receiver, nullptr, 0);

	ExecutorStart(qd, 0);
	ExecutorRun(qd, ForwardScanDirection, 0);

	const uint32 processed = qd->executor_state->processed_count;

	ExecutorFinish(qd);
	ExecutorEnd(qd);
	FreeQueryDesc(qd);
	SwitchToMemoryContext(old);
	MemoryContextReset(per_lookup);
	return processed;
}

void
BM_PlannedIndexLookups(benchmark::State &state)
{
	start_session();

	MemoryContext per_lookup = AllocSetContextCreate(TopMemoryContext, "lookup", ALLOCSET_DEFAULT_SIZES);
	uint64		found = 0;
	bool		index_plan = false;

	PushActiveSnapshot(GetTransactionSnapshot());
	{
		/* The plan must be the index scan, or the comparison means nothing. */
		const std::string sql = "SELECT v FROM e WHERE k = 1";
		Query	   *analysed = parse_analyze(static_cast<Node *>(lfirst(list_head(raw_parser(sql.c_str())))),
											 sql.c_str(), nullptr, 0);
		PlannedStmt *stmt = planner(static_cast<Query *>(lfirst(list_head(QueryRewrite(analysed)))), 0, nullptr);

		index_plan = IsA(stmt->planTree, IndexScan);
	}
	for (auto _ : state)
	{
		for (int i = 0; i < kLookups; i++)
			found += run_lookup("SELECT v FROM e WHERE k = " + std::to_string(key_of(i)), per_lookup);
	}
	PopActiveSnapshot();
	MemoryContextDelete(per_lookup);
	if (!index_plan)
		state.SkipWithError("the lookup is not planned as an index scan");
	else if (found != state.iterations() * static_cast<uint64>(kLookups))
		state.SkipWithError("a lookup did not find its row");
	state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_PlannedIndexLookups)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

/* The same keys through the index access layer: one scan, rescanned per key. */
void
BM_IndexGetnextLookups(benchmark::State &state)
{
	start_session();

	Relation	heap = heap_open(kTable, AccessShareLock);
	Relation	index = index_open(kIndex, AccessShareLock);
	uint64		found = 0;
	int64		sum = 0;

	PushActiveSnapshot(GetTransactionSnapshot());

	IndexScanDescriptor scan = index_beginscan(heap, index, GetActiveSnapshot(), 1, 0);

	for (auto _ : state)
	{
		for (int i = 0; i < kLookups; i++)
		{
			ScanKeyData key;
			bool		isnull;

			ScanKeyInit(&key, 1, BTREE_EQUAL, kInt4EqProc, Int32GetDatum(key_of(i)));
			index_rescan(scan, &key, 1, nullptr, 0);
			while (HeapTuple tuple = index_getnext(scan, ForwardScanDirection))
			{
				sum += DatumGetInt32(heap_getattr(tuple, 2, RelationGetDescr(heap), &isnull));
				found++;
			}
		}
	}
	index_endscan(scan);
	PopActiveSnapshot();
	index_close(index, AccessShareLock);
	relation_close(heap, AccessShareLock);
	benchmark::DoNotOptimize(sum);
	if (found != state.iterations() * static_cast<uint64>(kLookups))
		state.SkipWithError("a lookup did not find its row");
	state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_IndexGetnextLookups)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
