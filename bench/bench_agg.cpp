/*
 * bench_agg.cpp
 *	  The aggregation node against plain C++ over the same values:
 *	  - sum(a) of a plain Agg over 10,000,000 int4 rows of a table held in
 *	    the buffer pool, against a loop summing a std::vector<int64_t> of
 *	    the values;
 *	  - a hashed GROUP BY k with sum(v) over 1,000,000 rows into 100,000
 *	    groups, against adding each v to std::unordered_map<int64_t,
 *	    int64_t>[k];
 *	  - sum(a) and avg(a) of a plain Agg over 3,000,000 int8 rows whose
 *	    values spread over the whole 64-bit range (the sums leave it),
 *	    against a loop adding a std::vector<int64_t> of the values into an
 *	    __int128 and counting them.
 *	  Rows per second are reported for each; the ratio of a node to its
 *	  anchor is what the scan, the transition calls through the function
 *	  manager and (hashed) the tuple hash table cost per row over the bare
 *	  container.  The int8 benchmark also measures its anchor in the same
 *	  run and reports the ratio as the counter x_anchor.
 *
 * Runs in a session of a copy of the tests' cluster (bench_cluster.h)
 * inside one open transaction that inserted both tables; the pool holds
 * them, so no block is read from the kernel.
 */
#include "bench_cluster.h"
#include "bench_anchor.h"

#include <string>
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
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "vq_datum.h"
#include "vq_test_catalog.h"

namespace
{

constexpr Oid kSumTable = 48230;
constexpr Oid kGroupTable = 48231;
constexpr Oid kInt8Table = 48232;
constexpr int kSumRows = 10000000;
constexpr int kGroupRows = 1000000;
constexpr int kGroups = 100000;
constexpr int kInt8Rows = 3000000;
/* Room for the three tables' pages (about 510 MB) and the catalogs the session reads. */
constexpr int kPoolBuffers = 68000;
/* int4 = int4 */
constexpr Oid kInt4EqOp = 5000;

std::vector<int64_t> sum_values;
std::vector<std::pair<int64_t, int64_t>> group_rows;
std::vector<int64_t> int8_values;

/*
 * Rows of one or two columns of type coltype (int4 or int8), value(i)
 * giving each row's columns as datums.
 */
template <typename F>
void
fill_table(Oid relid, const char *name, int ncols, int nrows, F value, Oid coltype = type_oid::int4)
{
	std::vector<VqTestColumn> columns = {{"a", coltype}};

	if (ncols == 2)
		columns.push_back({"b", coltype});
	vq_test_catalog_add_table({.relid = relid, .name = name, .columns = columns});
	CommandCounterIncrement();

	Relation	rel = heap_open(relid, RowExclusiveLock);
	bool		nulls[2] = {false, false};

	for (int i = 0; i < nrows; i++)
	{
		std::pair<Datum, Datum> v = value(i);
		Datum		values[2] = {v.first, v.second};
		HeapTuple	tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);

		simple_heap_insert(rel, tuple);
		heap_freetuple(tuple);
	}
	relation_close(rel, NoLock);
	CommandCounterIncrement();
}

/* The session, in one open transaction; each table is made when a benchmark first needs it. */
void
start_session()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_cluster_session("agg", kPoolBuffers);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	started = true;
}

/* Runs fill once, in the session. */
template <typename F>
void
make_once(bool &made, F fill)
{
	start_session();
	if (!made)
		fill();
	made = true;
}

void
make_int4_tables()
{
	static bool made = false;

	make_once(made, [] {
		fill_table(kSumTable, "sum_rows", 1, kSumRows, [](int i) {
			int32		a = static_cast<int32>((static_cast<uint64>(i) * 7919) % 1000003);

			sum_values.push_back(a);
			return std::pair<Datum, Datum>{Int32GetDatum(a), 0};
		});
		fill_table(kGroupTable, "group_rows", 2, kGroupRows, [](int i) {
			int32		k = static_cast<int32>((static_cast<uint64>(i) * 7919) % kGroups);
			int32		v = i % 1000;

			group_rows.emplace_back(k, v);
			return std::pair<Datum, Datum>{Int32GetDatum(k), Int32GetDatum(v)};
		});
	});
}

/* One int8 column, values of both signs over the whole range. */
void
make_int8_table()
{
	static bool made = false;

	make_once(made, [] {
		fill_table(kInt8Table, "int8_rows", 1, kInt8Rows, [](int i) {
			int64		a = static_cast<int64>(static_cast<uint64>(i + 1) * 0x9E3779B97F4A7C15ULL);

			int8_values.push_back(a);
			return std::pair<Datum, Datum>{Int64GetDatum(a), 0};
		}, type_oid::int8);
	});
}

Var *
child_column(int16 attno, Oid type = type_oid::int4)
{
	return makeVar(OUTER_SIDE_VARNO, attno, type, -1, InvalidOid, 0);
}

SeqScan *
scan_of(uint32 rti, int ncols, double rows, Oid type = type_oid::int4)
{
	SeqScan    *plan = makeNode(SeqScan);

	plan->scanrelid = rti;
	for (int16 i = 1; i <= ncols; i++)
		plan->targetlist = lappend(plan->targetlist, makeTargetEntry(reinterpret_cast<Expr *>(
			makeVar(rti, i, type, -1, InvalidOid, 0)), i, pstrdup(i == 1 ? "a" : "b"), false));
	plan->plan_rows = rows;
	plan->plan_width = (type == type_oid::int8 ? 8 : 4) * ncols;
	return plan;
}

/* An aggregate (by its function row) of the child's column attno of type argtype. */
Aggref *
aggregate_of(Oid aggfnoid, Oid aggtype, int16 attno, Oid argtype = type_oid::int4)
{
	Aggref	   *agg = makeNode(Aggref);

	agg->aggfnoid = aggfnoid;
	agg->aggtype = aggtype;
	agg->args = lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(child_column(attno, argtype)), 1, nullptr,
											 false));
	agg->location = -1;
	return agg;
}

/* sum(int4) of the child's column attno. */
Aggref *
sum_of(int16 attno)
{
	return aggregate_of(fn_oid::aggregate_dummy_2108, type_oid::int8, attno);
}

/*
 * Runs the plan over the one table rte names; returns the rows it gave and
 * the sum of column last.  With texts, the text of every column of the last
 * row (by the numeric output routine) goes there.
 */
std::pair<int64, int64>
run_plan(Plan *plan, RangeTblEntry *rte, int last, std::vector<std::string> *texts = nullptr)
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

		if (texts != nullptr)
		{
			texts->clear();
			for (int i = 1; i <= last; i++)
			{
				Datum		d = slot_getattr(slot, i, &is_null);

				texts->push_back(is_null ? "<null>" : DatumGetCString(DirectFunctionCall1(numeric_out, d)));
			}
		}
		else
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
	make_int4_tables();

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
	make_int4_tables();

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
	make_int4_tables();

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
	make_int4_tables();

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

/* The decimal text of a 128-bit integer. */
std::string
int128_text(__int128 v)
{
	unsigned __int128 mag = v < 0 ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
	std::string digits;

	do
	{
		digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(mag % 10)));
		mag /= 10;
	} while (mag != 0);
	return v < 0 ? "-" + digits : digits;
}

/* The anchor's work: count and 128-bit sum of the values. */
std::pair<int64_t, __int128>
int128_count_sum(const std::vector<int64_t> &values)
{
	__int128	total = 0;
	int64_t		count = 0;

	for (int64_t v : values)
	{
		total += v;
		count++;
	}
	benchmark::DoNotOptimize(total);
	return {count, total};
}

/*
 * sum(a) and avg(a) over the int8 table; the sum is checked against the
 * anchor's 128-bit one, the average's integer part against its quotient.
 */
void
BM_PlainAggSumAvgInt8(benchmark::State &state)
{
	make_int8_table();

	Agg		   *plan = makeNode(Agg);

	plan->aggstrategy = AGG_PLAIN;
	plan->targetlist = lappend(lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(aggregate_of(
		fn_oid::aggregate_dummy_2107, type_oid::numeric, 1, type_oid::int8)), 1, pstrdup("sum"), false)),
		makeTargetEntry(reinterpret_cast<Expr *>(aggregate_of(fn_oid::aggregate_dummy_2100, type_oid::numeric, 1,
															  type_oid::int8)), 2, pstrdup("avg"), false));
	plan->lefttree = scan_of(1, 1, kInt8Rows, type_oid::int8);

	RangeTblEntry *rte = table_entry(kInt8Table);
	const auto	[count, total] = int128_count_sum(int8_values);
	const std::string sum_text = int128_text(total);
	const std::string avg_int = int128_text(total / count);
	bool		right = true;

	vq_bench_against_anchor(state, kInt8Rows, [&] {
		std::vector<std::string> texts;
		std::pair<int64, int64> result = run_plan(plan, rte, 2, &texts);

		right = right && result.first == 1 && texts.size() == 2 && texts[0] == sum_text &&
			texts[1].compare(0, avg_int.size() + 1, avg_int + ".") == 0;
	}, [] { benchmark::DoNotOptimize(int128_count_sum(int8_values)); });
	if (!right)
		state.SkipWithError("sum or average differs from the 128-bit loop's");
}
BENCHMARK(BM_PlainAggSumAvgInt8)->Unit(benchmark::kMillisecond);

/* The anchor of BM_PlainAggSumAvgInt8: count and 128-bit sum of a vector of the values. */
void
BM_VectorInt128SumAvg(benchmark::State &state)
{
	make_int8_table();
	for (auto _ : state)
		benchmark::DoNotOptimize(int128_count_sum(int8_values));
	state.SetItemsProcessed(state.iterations() * kInt8Rows);
}
BENCHMARK(BM_VectorInt128SumAvg)->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
