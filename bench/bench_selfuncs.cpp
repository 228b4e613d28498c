/*
 * bench_selfuncs.cpp
 *	  The equality and range estimators over statistics of a 100-entry
 *	  most-common-values list and a 100-bucket histogram (101 bounds):
 *	  eqsel and scalarltsel, 10^6 estimates each through the function
 *	  manager as the planner calls them (statistics row fetched from the
 *	  catalog cache, slots copied out, the MCV list walked and the
 *	  histogram searched with the operator's function), against a binary
 *	  search of a sorted 100-value array with std::lower_bound.
 *
 * Runs in a session of a copy of the tests' cluster (bench_cluster.h)
 * inside one open transaction.
 */
#include "bench_cluster_catalog.h"
#include "vq_test_statistics.h"

#include <algorithm>
#include <vector>

#include "access/xact.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "utils/fmgroids.h"
#include "utils/selfuncs.h"

namespace
{

constexpr int kEstimates = 1000000;
constexpr Oid kTable = 16600;
constexpr Oid kInt4Eq = 5000, kInt4Lt = 5002;

PlannerInfo *root = nullptr;
List	   *eq_args = NIL;
List	   *lt_args = NIL;

void
start_session()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_cluster_session("selfuncs", 1000);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();

	/* 100 common values 0, 2, ..., 198 and a histogram of the odd values 1 .. 201. */
	std::vector<Datum> mcv, bounds;
	std::vector<float> freqs;

	for (int i = 0; i < 100; i++)
	{
		mcv.push_back(Int32GetDatum(2 * i));
		freqs.push_back(0.004f);
	}
	for (int i = 0; i <= 100; i++)
		bounds.push_back(Int32GetDatum(2 * i + 1));
	vq_test_write_statistics({.relid = kTable, .attnum = 1, .null_fraction = 0.01f, .distinct = 1000,
							  .slots = {vq_test_mcv_slot(kInt4Eq, type_oid::int4, mcv, freqs),
										vq_test_histogram_slot(kInt4Lt, type_oid::int4, bounds)}});

	root = makeNode(PlannerInfo);
	root->parse = makeNode(Query);
	root->base_rel_array_size = 2;
	root->base_rel_array = palloc0_array<RelOptInfo *>(2);
	root->range_entry_array = palloc0_array<RangeTblEntry *>(2);

	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->relid = kTable;
	root->range_entry_array[1] = rte;

	RelOptInfo *rel = makeNode(RelOptInfo);

	rel->reloptkind = RELOPT_BASEREL;
	rel->relid = 1;
	rel->relids = bms_make_singleton(1);
	rel->tuples = rel->rows = 100000;
	root->base_rel_array[1] = rel;

	Var		   *a = makeVar(1, 1, type_oid::int4, -1, InvalidOid, 0);

	/* 333 is in no list: eqsel walks the whole MCV list, scalarltsel searches the histogram. */
	Const	   *c = makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(133), false, true);

	eq_args = lappend(lappend(NIL, a), makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(333), false,
												 true));
	lt_args = lappend(lappend(NIL, a), c);
	started = true;
}

double
estimate(Oid estimator, Oid opno, List *args)
{
	return DatumGetFloat8(OidFunctionCall4Coll(estimator, InvalidOid, PointerGetDatum(root),
											   ObjectIdGetDatum(opno), PointerGetDatum(args), Int32GetDatum(0)));
}

void
BM_Eqsel(benchmark::State &state)
{
	start_session();
	for (auto _ : state)
		benchmark::DoNotOptimize(estimate(fn_oid::eqsel, kInt4Eq, eq_args));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Eqsel)->Iterations(kEstimates);

void
BM_Scalarltsel(benchmark::State &state)
{
	start_session();
	for (auto _ : state)
		benchmark::DoNotOptimize(estimate(fn_oid::scalarltsel, kInt4Lt, lt_args));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Scalarltsel)->Iterations(kEstimates);

void
BM_SortedArraySearch(benchmark::State &state)
{
	std::vector<int32> sorted;

	for (int i = 0; i < 100; i++)
		sorted.push_back(2 * i + 1);

	int32		probe = 133;

	for (auto _ : state)
	{
		benchmark::DoNotOptimize(probe);
		benchmark::DoNotOptimize(std::lower_bound(sorted.begin(), sorted.end(), probe));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SortedArraySearch)->Iterations(kEstimates);

}								/* namespace */

VQ_BENCHMARK_MAIN();
