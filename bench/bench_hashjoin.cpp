/*
 * bench_hashjoin.cpp
 *	  A one-batch hash join of two tables of 1,000,000 int4 rows each on
 *	  equal keys (every outer row finds one inner row), against building a
 *	  std::unordered_multimap of the same inner keys and probing it with
 *	  the outer keys held in a std::vector.  Rows per second are reported
 *	  for both; their ratio is what the join node, its two scans, the
 *	  hashing through the function manager and the projection cost per row
 *	  over the bare container.
 *
 * Runs in a session of a copy of the tests' cluster (bench_cluster.h)
 * inside one open transaction that inserted both tables; the pool holds
 * both (so no block is read from the kernel), and work_mem is large enough
 * for the table to stay in one batch (a run that needed batches is
 * refused).
 */
#include "bench_cluster.h"

#include <unordered_map>
#include <vector>

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/vq_type_oids.h"
#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/nodeHash.h"
#include "executor/nodeHashjoin.h"
#include "executor/tupleslot.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "optimizer/plan_references.h"
#include "storage/lock.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "vq_test_catalog.h"

namespace
{

constexpr Oid kOuterTable = 48210;
constexpr Oid kInnerTable = 48211;
constexpr int kRows = 1000000;
/* Room for both tables' pages and the catalogs the session reads. */
constexpr int kPoolBuffers = 16384;
/* int4 = int4 */
constexpr Oid kInt4EqOp = 5000;

std::vector<int32> outer_keys;
std::vector<int32> inner_keys;

void
fill_table(Oid relid, const char *name, std::vector<int32> *keys, uint32 seed)
{
	vq_test_catalog_add_table({.relid = relid, .name = name, .columns = {{"a", type_oid::int4}}});
	CommandCounterIncrement();

	Relation	rel = heap_open(relid, RowExclusiveLock);
	bool		is_null = false;

	/* The keys 0..n-1 in a scrambled order of their own per table. */
	for (int i = 0; i < kRows; i++)
	{
		int32		key = static_cast<int32>((static_cast<uint64>(i) * 7919 + seed) % kRows);
		Datum		value = Int32GetDatum(key);
		HeapTuple	tuple = heap_form_tuple(RelationGetDescr(rel), &value, &is_null);

		simple_heap_insert(rel, tuple);
		heap_freetuple(tuple);
		keys->push_back(key);
	}
	relation_close(rel, NoLock);
	CommandCounterIncrement();
}

void
start_session()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_cluster_session("hashjoin", kPoolBuffers);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	fill_table(kOuterTable, "outer_rows", &outer_keys, 11);
	fill_table(kInnerTable, "inner_rows", &inner_keys, 523);
	started = true;
}

SeqScan *
scan_of(uint32 rti)
{
	SeqScan    *plan = makeNode(SeqScan);

	plan->scanrelid = rti;
	plan->targetlist = lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(
		makeVar(rti, 1, type_oid::int4, -1, InvalidOid, 0)), 1, pstrdup("a"), false));
	plan->plan_rows = kRows;
	plan->plan_width = 4;
	return plan;
}

Var *
side_column(uint32 varno)
{
	return makeVar(varno, 1, type_oid::int4, -1, InvalidOid, 0);
}

void
BM_HashJoinNode(benchmark::State &state)
{
	start_session();

	int			saved_work_mem = work_mem;

	work_mem = 512 * 1024;

	RangeTblEntry *outer_rte = makeNode(RangeTblEntry);
	RangeTblEntry *inner_rte = makeNode(RangeTblEntry);

	outer_rte->rtekind = RTE_RELATION;
	outer_rte->relid = kOuterTable;
	inner_rte->rtekind = RTE_RELATION;
	inner_rte->relid = kInnerTable;

	OpExpr	   *clause = makeNode(OpExpr);

	clause->opno = kInt4EqOp;
	clause->opfuncid = fn_oid::int4eq;
	clause->opresulttype = type_oid::bool_;
	clause->args = lappend(lappend(NIL, side_column(OUTER_SIDE_VARNO)), side_column(INNER_SIDE_VARNO));
	clause->location = -1;

	Hash	   *hash = makeNode(Hash);

	hash->lefttree = scan_of(2);
	hash->targetlist = lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(side_column(OUTER_SIDE_VARNO)), 1,
													pstrdup("a"), false));
	hash->plan_rows = kRows;
	hash->plan_width = 4;

	HashJoin   *plan = makeNode(HashJoin);

	plan->jointype = JOIN_INNER;
	plan->hashclauses = lappend(NIL, clause);
	plan->lefttree = scan_of(1);
	plan->righttree = hash;
	plan->targetlist = lappend(lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(side_column(OUTER_SIDE_VARNO)),
															 1, pstrdup("o"), false)),
							   makeTargetEntry(reinterpret_cast<Expr *>(side_column(INNER_SIDE_VARNO)), 2,
											   pstrdup("i"), false));

	int64		rows = 0;
	int32		batches = 0;

	for (auto _ : state)
	{
		ExecutorState *estate = CreateExecutorState();
		MemoryContext saved = SwitchToMemoryContext(estate->query_memory);

		estate->range_table = lappend(lappend(NIL, outer_rte), inner_rte);
		estate->snapshot = GetTransactionSnapshot();

		PlanState  *node = ExecInitNode(plan, estate, 0);

		for (;;)
		{
			TupleTableSlot *slot = ExecProcNode(node);

			if (slot == nullptr || slot->is_empty)
				break;
			rows++;
		}
		batches = reinterpret_cast<HashJoinExec *>(node)->table->batch_count;
		ExecEndNode(node);
		SwitchToMemoryContext(saved);
		FreeExecutorState(estate);
	}
	work_mem = saved_work_mem;
	if (batches != 1)
		state.SkipWithError("the join needed batches");
	else if (rows != state.iterations() * kRows)
		state.SkipWithError("the join did not return one row per outer row");
	state.SetItemsProcessed(rows);
}
BENCHMARK(BM_HashJoinNode)->Unit(benchmark::kMillisecond);

/* The same keys: build a multimap of the inner ones, probe it with every outer one. */
void
BM_UnorderedMultimapJoin(benchmark::State &state)
{
	start_session();

	int64		rows = 0;

	for (auto _ : state)
	{
		std::unordered_multimap<int32, int32> table;

		table.reserve(inner_keys.size());
		for (int32 key : inner_keys)
			table.emplace(key, key);
		for (int32 key : outer_keys)
		{
			auto		range = table.equal_range(key);

			for (auto it = range.first; it != range.second; ++it)
			{
				benchmark::DoNotOptimize(it->second);
				rows++;
			}
		}
	}
	if (rows != state.iterations() * kRows)
		state.SkipWithError("the probe did not find one row per outer key");
	state.SetItemsProcessed(rows);
}
BENCHMARK(BM_UnorderedMultimapJoin)->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
