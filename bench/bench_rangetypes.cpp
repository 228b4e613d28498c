/*
 * bench_rangetypes.cpp
 *	  The cost of ordering range values: 1,000,000 int4 ranges with random
 *	  bounds sorted with range_cmp (through one filled lookup record, as a
 *	  sort calls it) by the port quicksort, against the same (lower, upper)
 *	  int32 pairs sorted with a plain pair comparison by the C library's
 *	  qsort.  Each iteration sorts a fresh copy of the unsorted input.
 */
#include "bench_cluster.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "access/xact.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "port/vq_qsort.h"
#include "utils/fmgroids.h"

namespace
{

constexpr int kRanges = 1000000;

struct Int32Pair
{
	int32		lower;
	int32		upper;
};

/* The bounds: lower in [-10^6, 10^6], upper at most 10^4 above it. */
const std::vector<Int32Pair> &
pairs()
{
	static std::vector<Int32Pair> p;

	if (p.empty())
	{
		std::mt19937 rng(93);
		std::uniform_int_distribution<int32> lower(-1000000, 1000000);
		std::uniform_int_distribution<int32> span(1, 10000);

		for (int i = 0; i < kRanges; i++)
		{
			int32		lo = lower(rng);

			p.push_back({lo, lo + span(rng)});
		}
	}
	return p;
}

/* A session on a copy of the test cluster (the range type's facts are catalog rows), in a transaction. */
void
start_session()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_cluster_session("rangetypes", 1000);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	started = true;
}

FunctionLookupInfo range_cmp_info;

int
range_cmp_qsort(const void *a, const void *b)
{
	return DatumGetInt32(FunctionCall2(&range_cmp_info, *static_cast<const Datum *>(a), *static_cast<const Datum *>(b)));
}

int
pair_cmp(const void *a, const void *b)
{
	const auto *x = static_cast<const Int32Pair *>(a);
	const auto *y = static_cast<const Int32Pair *>(b);

	if (x->lower != y->lower)
		return x->lower < y->lower ? -1 : 1;
	if (x->upper != y->upper)
		return x->upper < y->upper ? -1 : 1;
	return 0;
}

void
BM_SortRangesWithRangeCmp(benchmark::State &state)
{
	start_session();

	std::vector<Datum> ranges;

	for (const Int32Pair &p : pairs())
		ranges.push_back(OidFunctionCall3(fn_oid::range_in,
										  CStringGetDatum(("[" + std::to_string(p.lower) + "," +
														   std::to_string(p.upper) + ")").c_str()),
										  ObjectIdGetDatum(type_oid::int4range), Int32GetDatum(-1)));
	fmgr_info(fn_oid::range_cmp, &range_cmp_info);

	std::vector<Datum> work(ranges.size());

	for (auto _ : state)
	{
		state.PauseTiming();
		work = ranges;
		state.ResumeTiming();
		vq_qsort(work.data(), work.size(), sizeof(Datum), range_cmp_qsort);
		benchmark::DoNotOptimize(work.data());
	}
}
BENCHMARK(BM_SortRangesWithRangeCmp)->Unit(benchmark::kMillisecond)->Iterations(3);

void
BM_SortInt32PairsWithQsort(benchmark::State &state)
{
	std::vector<Int32Pair> work(pairs().size());

	for (auto _ : state)
	{
		state.PauseTiming();
		work = pairs();
		state.ResumeTiming();
		qsort(work.data(), work.size(), sizeof(Int32Pair), pair_cmp);
		benchmark::DoNotOptimize(work.data());
	}
}
BENCHMARK(BM_SortInt32PairsWithQsort)->Unit(benchmark::kMillisecond)->Iterations(3);

}								/* namespace */

VQ_BENCHMARK_MAIN();
