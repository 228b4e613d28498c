/*
 * bench_hashjoin.cpp
 *	  Hash joins through the executor node over heap tables of int4 keys:
 *
 *	  - BM_HashJoinNode: two tables of 1,000,000 rows on equal keys (every
 *	    outer row finds one inner row), against BM_UnorderedMultimapJoin,
 *	    which builds a std::unordered_multimap of the same inner keys and
 *	    probes it with the outer keys held in a std::vector;
 *	  - BM_HashSemiJoinUnderestimated: a semi join of the 1,000,000 outer
 *	    rows to a 100,000-row dimension table whose estimate is 15,000
 *	    rows (a table sized for 2,048 buckets that must hold 100,000
 *	    rows); a tenth of the outer rows find their key;
 *	  - BM_HashJoinManyProbes: 3,000,000 fact rows probing the
 *	    100,000-row dimension table, every probe finding one row.
 *
 *	  The last two time a std::unordered_map build and probe of the same
 *	  keys in every iteration too and report the node's time over it
 *	  (x_anchor), with the table's final bucket and batch counts.
 *
 * Runs in a session of a copy of the tests' cluster (bench_cluster.h)
 * inside one open transaction that inserted the tables; the pool holds
 * them all (so no block is read from the kernel), and work_mem is large
 * enough for the tables to stay in one batch (a run that needed batches is
 * refused).
 */
#include "bench_cluster.h"

#include <chrono>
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
constexpr Oid kDimensionTable = 48212;
constexpr Oid kFactTable = 48213;
constexpr int kRows = 1000000;
constexpr int kDimensionRows = 100000;
constexpr int kFactRows = 3000000;
/* The dimension table's estimate in the underestimated semi join. */
constexpr double kDimensionEstimate = 15000;
/* Room for all tables' pages and the catalogs the session reads. */
constexpr int kPoolBuffers = 32768;
/* int4 = int4 */
constexpr Oid kInt4EqOp = 5000;

/* The range-table positions of the tables. */
enum : uint32
{
	kOuterRti = 1,
	kInnerRti,
	kDimensionRti,
	kFactRti,
};

std::vector<int32> outer_keys;
std::vector<int32> inner_keys;
std::vector<int32> dimension_keys;
std::vector<int32> fact_keys;
List	   *range_table = NIL;

/* A table of rows keys 0..modulus-1 repeated, in a scrambled order of its own. */
void
fill_table(Oid relid, const char *name, int rows, int modulus, std::vector<int32> *keys, uint32 seed)
{
	vq_test_catalog_add_table({.relid = relid, .name = name, .columns = {{"a", type_oid::int4}}});
	CommandCounterIncrement();

	Relation	rel = heap_open(relid, RowExclusiveLock);
	bool		is_null = false;

	for (int i = 0; i < rows; i++)
	{
		int32		key = static_cast<int32>((static_cast<uint64>(i) * 7919 + seed) % static_cast<uint64>(rows) %
											 static_cast<uint64>(modulus));
		Datum		value = Int32GetDatum(key);
		HeapTuple	tuple = heap_form_tuple(RelationGetDescr(rel), &value, &is_null);

		simple_heap_insert(rel, tuple);
		heap_freetuple(tuple);
		keys->push_back(key);
	}
	relation_close(rel, NoLock);
	CommandCounterIncrement();

	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->relid = relid;
	range_table = lappend(range_table, rte);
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

	MemoryContext saved = SwitchToMemoryContext(TopMemoryContext);

	fill_table(kOuterTable, "outer_rows", kRows, kRows, &outer_keys, 11);
	fill_table(kInnerTable, "inner_rows", kRows, kRows, &inner_keys, 523);
	fill_table(kDimensionTable, "dimension_rows", kDimensionRows, kDimensionRows, &dimension_keys, 41);
	fill_table(kFactTable, "fact_rows", kFactRows, kDimensionRows, &fact_keys, 97);
	SwitchToMemoryContext(saved);
	started = true;
}

Var *
side_column(uint32 varno)
{
	return makeVar(varno, 1, type_oid::int4, -1, InvalidOid, 0);
}

SeqScan *
scan_of(uint32 rti, double rows)
{
	SeqScan    *plan = makeNode(SeqScan);

	plan->scanrelid = rti;
	plan->targetlist = lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(
		makeVar(rti, 1, type_oid::int4, -1, InvalidOid, 0)), 1, pstrdup("a"), false));
	plan->plan_rows = rows;
	plan->plan_width = 4;
	return plan;
}

/* outer.a = inner.a over the two tables, the Hash node sized for inner_estimate rows. */
HashJoin   *
join_plan(JoinType type, uint32 outer_rti, double outer_rows, uint32 inner_rti, double inner_estimate)
{
	OpExpr	   *clause = makeNode(OpExpr);

	clause->opno = kInt4EqOp;
	clause->opfuncid = fn_oid::int4eq;
	clause->opresulttype = type_oid::bool_;
	clause->args = lappend(lappend(NIL, side_column(OUTER_SIDE_VARNO)), side_column(INNER_SIDE_VARNO));
	clause->location = -1;

	Hash	   *hash = makeNode(Hash);

	hash->lefttree = scan_of(inner_rti, inner_estimate);
	hash->targetlist = lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(side_column(OUTER_SIDE_VARNO)), 1,
													pstrdup("a"), false));
	hash->plan_rows = inner_estimate;
	hash->plan_width = 4;

	HashJoin   *plan = makeNode(HashJoin);

	plan->jointype = type;
	plan->hashclauses = lappend(NIL, clause);
	plan->lefttree = scan_of(outer_rti, outer_rows);
	plan->righttree = hash;
	plan->targetlist = lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(side_column(OUTER_SIDE_VARNO)), 1,
													pstrdup("o"), false));
	if (type != JOIN_SEMI)
		plan->targetlist = lappend(plan->targetlist,
								   makeTargetEntry(reinterpret_cast<Expr *>(side_column(INNER_SIDE_VARNO)), 2,
												   pstrdup("i"), false));
	return plan;
}

/* What one run of a join gave. */
struct JoinRun
{
	int64		rows = 0;
	int32		buckets = 0;
	int32		batches = 0;
};

/* Runs the plan to its end in an executor state of its own. */
JoinRun
run_join(HashJoin *plan)
{
	ExecutorState *estate = CreateExecutorState();
	MemoryContext saved = SwitchToMemoryContext(estate->query_memory);
	JoinRun		run;

	estate->range_table = range_table;
	estate->snapshot = GetTransactionSnapshot();

	PlanState  *node = ExecInitNode(plan, estate, 0);

	for (;;)
	{
		TupleTableSlot *slot = ExecProcNode(node);

		if (slot == nullptr || slot->is_empty)
			break;
		run.rows++;
	}

	BatchedHashTable *table = reinterpret_cast<HashJoinExec *>(node)->table;

	run.buckets = table->bucket_count;
	run.batches = table->batch_count;
	ExecEndNode(node);
	SwitchToMemoryContext(saved);
	FreeExecutorState(estate);
	return run;
}

/* Runs work_mem at kb for the life of a benchmark. */
class WorkMem
{
public:
	explicit WorkMem(int kb) : saved_(work_mem) { work_mem = kb; }
	~WorkMem() { work_mem = saved_; }

private:
	int			saved_;
};

void
BM_HashJoinNode(benchmark::State &state)
{
	start_session();

	WorkMem		mem(512 * 1024);
	HashJoin   *plan = join_plan(JOIN_INNER, kOuterRti, kRows, kInnerRti, kRows);
	int64		rows = 0;
	int32		batches = 0;

	for (auto _ : state)
	{
		JoinRun		run = run_join(plan);

		rows += run.rows;
		batches = run.batches;
	}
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

/* The anchor: a std::unordered_map of the inner keys, probed with every outer key; the keys found. */
int64
unordered_map_probe(const std::vector<int32> &build, const std::vector<int32> &probe)
{
	std::unordered_map<int32, int32> table;
	int64		found = 0;

	for (int32 key : build)
		table.emplace(key, key);
	for (int32 key : probe)
	{
		auto		it = table.find(key);

		if (it != table.end())
		{
			benchmark::DoNotOptimize(it->second);
			found++;
		}
	}
	return found;
}

/*
 * A join of outer rows probing the dimension table, whose Hash node is
 * sized for inner_estimate rows, against the anchor over the same keys,
 * both timed in every iteration; expected_rows is what each must find.
 */
void
join_against_anchor(benchmark::State &state, JoinType type, uint32 outer_rti, const std::vector<int32> &probe,
					double inner_estimate, int64 expected_rows)
{
	start_session();

	WorkMem		mem(64 * 1024);
	HashJoin   *plan = join_plan(type, outer_rti, static_cast<double>(probe.size()), kDimensionRti, inner_estimate);
	const std::vector<int32> &build = dimension_keys;
	using Clock = std::chrono::steady_clock;
	Clock::duration node_time{};
	Clock::duration anchor_time{};
	JoinRun		run;
	bool		wrong = false;

	for (auto _ : state)
	{
		Clock::time_point t0 = Clock::now();

		run = run_join(plan);

		Clock::time_point t1 = Clock::now();
		int64		found = unordered_map_probe(build, probe);
		Clock::time_point t2 = Clock::now();

		node_time += t1 - t0;
		anchor_time += t2 - t1;
		wrong = wrong || run.rows != expected_rows || found != expected_rows;
	}
	if (run.batches != 1)
		state.SkipWithError("the join needed batches");
	else if (wrong)
		state.SkipWithError("the join or the anchor found the wrong number of rows");
	state.counters["x_anchor"] = std::chrono::duration<double>(node_time).count() /
		std::chrono::duration<double>(anchor_time).count();
	state.counters["anchor_ms"] = benchmark::Counter(
		std::chrono::duration<double, std::milli>(anchor_time).count(), benchmark::Counter::kAvgIterations);
	state.counters["buckets"] = run.buckets;
	state.counters["batches"] = run.batches;
	state.SetItemsProcessed(state.iterations() * static_cast<int64>(probe.size()));
}

/* Keys 0..99,999 in the dimension table: a tenth of the outer keys 0..999,999 are among them. */
void
BM_HashSemiJoinUnderestimated(benchmark::State &state)
{
	join_against_anchor(state, JOIN_SEMI, kOuterRti, outer_keys, kDimensionEstimate, kDimensionRows);
}
BENCHMARK(BM_HashSemiJoinUnderestimated)->Unit(benchmark::kMillisecond);

void
BM_HashJoinManyProbes(benchmark::State &state)
{
	join_against_anchor(state, JOIN_INNER, kFactRti, fact_keys, kDimensionRows, kFactRows);
}
BENCHMARK(BM_HashJoinManyProbes)->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
