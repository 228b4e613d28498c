/*
 * bench_agg.cpp
 *	  The aggregation node against plain C++ over the same values:
 *	  - sum(a) of a plain Agg over 10,000,000 int4 rows of a table held in
 *	    the buffer pool, against a loop summing a std::vector<int64_t> of
 *	    the values;
 *	  - a hashed GROUP BY k with sum(v) over 1,000,000 rows into 100,000
 *	    groups, against adding each v to std::unordered_map<int64_t,
 *	    int64_t>[k].
 *	  Rows per second are reported for each; the ratio of a node to its
 *	  anchor is what the scan, the transition calls through the function
 *	  manager and (hashed) the tuple hash table cost per row over the bare
 *	  container.
 *
 * Runs in a session of a copy of the tests' cluster (bench_cluster.h)
 * inside one open transaction that inserted both tables; the pool holds
 * them, so no block is read from the kernel.
 */
#include "bench_cluster.h"

#include <unordered_map>
#include <vector>

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/vq_type_oids.h"
#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "optimizer/plan_references.h"
#include "storage/lock.h"
#include "utils/fmgroids.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "vq_datum.h"
#include "vq_test_catalog.h"

namespace
{

constexpr Oid kSumTable = 48230;
constexpr Oid kGroupTable = 48231;
constexpr int kSumRows = 10000000;
constexpr int kGroupRows = 1000000;
constexpr int kGroups = 100000;
/* Room for both tables' pages (about 400 MB) and the catalogs the session reads. */
constexpr int kPoolBuffers = 60000;
/* int4 = int4 */
constexpr Oid kInt4EqOp = 5000;

std::vector<int64_t> sum_values;
std::vector<std::pair<int64_t, int64_t>> group_rows;

/* Rows of one or two int4 columns, value(i) giving each row's columns. */
template <typename F>
void
fill_table(Oid relid, const char *name, int ncols, int nrows, F value)
{
	std::vector<VqTestColumn> columns = {{"a", type_oid::int4}};

	if (ncols == 2)
		columns.push_back({"b", type_oid::int4});
	vq_test_catalog_add_table({.relid = relid, .name = name, .columns = columns});
	CommandCounterIncrement();

	Relation	rel = heap_open(relid, RowExclusiveLock);
	bool		nulls[2] = {false, false};

	for (int i = 0; i < nrows; i++)
	{
		std::pair<int32, int32> v = value(i);
		Datum		values[2] = {Int32GetDatum(v.first), Int32GetDatum(v.second)};
		HeapTuple	tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);

		simple_heap_insert(rel, tuple);
		heap_freetuple(tuple);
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
	vq_bench_start_cluster_session("agg", kPoolBuffers);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	fill_table(kSumTable, "sum_rows", 1, kSumRows, [](int i) {
		int32		a = static_cast<int32>((static_cast<uint64>(i) * 7919) % 1000003);

		sum_values.push_back(a);
		return std::pair<int32, int32>{a, 0};
	});
	fill_table(kGroupTable, "group_rows", 2, kGroupRows, [](int i) {
		int32		k = static_cast<int32>((static_cast<uint64>(i) * 7919) % kGroups);
		int32		v = i % 1000;

		group_rows.emplace_back(k, v);
		return std::pair<int32, int32>{k, v};
	});
	started = true;
}

Var *
child_column(int16 attno)
{
	return makeVar(OUTER_SIDE_VARNO, attno, type_oid::int4, -1, InvalidOid, 0);
}

SeqScan *
scan_of(uint32 rti, int ncols, double rows)
{
	SeqScan    *plan = makeNode(SeqScan);

	plan->scanrelid = rti;
	for (int16 i = 1; i <= ncols; i++)
		plan->targetlist = lappend(plan->targetlist, makeTargetEntry(reinterpret_cast<Expr *>(
			makeVar(rti, i, type_oid::int4, -1, InvalidOid, 0)), i, pstrdup(i == 1 ? "a" : "b"), false));
	plan->plan_rows = rows;
	plan->plan_width = 4 * ncols;
	return plan;
}

/* sum(int4) of the child's column attno. */
Aggref *
sum_of(int16 attno)
{
	Aggref	   *agg = makeNode(Aggref);

	agg->aggfnoid = fn_oid::aggregate_dummy_2108;
	agg->aggtype = type_oid::int8;
	agg->args = lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(child_column(attno)), 1, nullptr, false));
	agg->location = -1;
	return agg;
}

/* Runs the plan over the one table rte names; returns the rows it gave and the sum of column last. */
std::pair<int64, int64>
run_plan(Plan *plan, RangeTblEntry *rte, int last)
{
	ExecutorState *estate = CreateExecutorState();
	MemoryContext saved = SwitchToMemoryContext(estate->query_memory);
	int64		rows = 0;
	int64		total = 0;

	estate->range_table = lappend(NIL, rte);
	estate->snapshot = GetTransactionSnapshot();

	PlanState  *node = ExecInitNode(plan, estate, 0);

	for (;;)
	{
		TupleTableSlot *slot = ExecProcNode(node);

		if (slot == nullptr || slot->is_empty)
			break;

		bool		is_null;

		total += DatumGetInt64(slot_getattr(slot, last, &is_null));
		rows++;
	}
	ExecEndNode(node);
	SwitchToMemoryContext(saved);
	FreeExecutorState(estate);
	return {rows, total};
}

RangeTblEntry *
table_entry(Oid relid)
{
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->relid = relid;
	return rte;
}

int64
expected_sum()
{
	int64		total = 0;

	for (int64_t v : sum_values)
		total += v;
	return total;
}

void
BM_PlainAggSum(benchmark::State &state)
{
	start_session();

	Agg		   *plan = makeNode(Agg);

	plan->aggstrategy = AGG_PLAIN;
	plan->targetlist = lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(sum_of(1)), 1, pstrdup("sum"), false));
	plan->lefttree = scan_of(1, 1, kSumRows);

	RangeTblEntry *rte = table_entry(kSumTable);
	const int64 expected = expected_sum();
	bool		right = true;

	for (auto _ : state)
	{
		std::pair<int64, int64> result = run_plan(plan, rte, 1);

		right = right && result.first == 1 && result.second == expected;
	}
	if (!right)
		state.SkipWithError("the sum differs from the vector's");
	state.SetItemsProcessed(state.iterations() * kSumRows);
}
BENCHMARK(BM_PlainAggSum)->Unit(benchmark::kMillisecond);

/* The anchor of BM_PlainAggSum: the same values summed from a vector. */
void
BM_VectorSum(benchmark::State &state)
{
	start_session();

	const int64 expected = expected_sum();
	bool		right = true;

	for (auto _ : state)
	{
		int64_t		total = 0;

		for (int64_t v : sum_values)
			total += v;
		benchmark::DoNotOptimize(total);
		right = right && total == expected;
	}
	if (!right)
		state.SkipWithError("the loop's sum is wrong");
	state.SetItemsProcessed(state.iterations() * kSumRows);
}
BENCHMARK(BM_VectorSum)->Unit(benchmark::kMillisecond);

void
BM_HashedGroupSum(benchmark::State &state)
{
	start_session();

	Agg		   *plan = makeNode(Agg);

	plan->aggstrategy = AGG_HASHED;
	plan->numCols = 1;
	plan->grpColIdx = palloc_array<int16>(1);
	plan->grpColIdx[0] = 1;
	plan->grpOperators = palloc_array<Oid>(1);
	plan->grpOperators[0] = kInt4EqOp;
	plan->numGroups = kGroups;
	plan->targetlist = lappend(lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(child_column(1)), 1,
															 pstrdup("k"), false)),
							   makeTargetEntry(reinterpret_cast<Expr *>(sum_of(2)), 2, pstrdup("sum"), false));
	plan->lefttree = scan_of(1, 2, kGroupRows);

	RangeTblEntry *rte = table_entry(kGroupTable);
	int64		expected = 0;

	for (const auto &r : group_rows)
		expected += r.second;

	bool		right = true;

	for (auto _ : state)
	{
		std::pair<int64, int64> result = run_plan(plan, rte, 2);

		right = right && result.first == kGroups && result.second == expected;
	}
	if (!right)
		state.SkipWithError("the groups differ from the map's");
	state.SetItemsProcessed(state.iterations() * kGroupRows);
}
BENCHMARK(BM_HashedGroupSum)->Unit(benchmark::kMillisecond);

/* The anchor of BM_HashedGroupSum: the same rows added up per key in a map. */
void
BM_UnorderedMapGroupSum(benchmark::State &state)
{
	start_session();

	bool		right = true;

	for (auto _ : state)
	{
		std::unordered_map<int64_t, int64_t> groups;

		groups.reserve(kGroups);
		for (const auto &r : group_rows)
			groups[r.first] += r.second;
		benchmark::DoNotOptimize(groups.size());
		right = right && groups.size() == static_cast<size_t>(kGroups);
	}
	if (!right)
		state.SkipWithError("the map has the wrong number of groups");
	state.SetItemsProcessed(state.iterations() * kGroupRows);
}
BENCHMARK(BM_UnorderedMapGroupSum)->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
