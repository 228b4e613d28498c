/*
 * bench_tuplesort.cpp
 *	  Value sorts of 1,000,000 int4 and 1,000,000 short texts (C
 *	  collation), in memory (1 GB budget) and spilled to tapes (64 kB and
 *	  64 MB budgets), each against std::sort of the same keys in a
 *	  std::vector.  Runs on a copy of the test cluster, whose catalogs give
 *	  the ordering operators.
 */
#include "bench_cluster_catalog.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "utils/builtins.h"
#include "utils/tuplesort.h"

namespace
{

constexpr int kValues = 1000000;
// Budgets are passed to the sorter in kilobytes, so this is 1,048,576 kB, or 1 GB.
constexpr int kInMemoryKb = 1024 * 1024;

std::vector<int32_t>
random_ints()
{
	// The fixed seed gives the sorter and std::sort the same keys, on every run and for every
	// budget.
	std::mt19937 rng(81);
	std::vector<int32_t> v(kValues);

	// Each draw is 32 unsigned bits and the cast keeps the bit pattern, so the keys cover the
	// negative half too: 4294967295 becomes -1.
	for (int32_t &x : v)
		x = static_cast<int32_t>(rng());
	return v;
}

std::vector<std::string>
random_texts()
{
	std::mt19937 rng(82);
	std::vector<std::string> v(kValues);

	for (std::string &s : v)
	{
		// rng() % 9 is 0 to 8, so the lengths run from 4 to 12 bytes.
		s.resize(4 + rng() % 9);
		for (char &c : s)
			c = static_cast<char>('a' + rng() % 26);
	}
	return v;
}

Oid
less_than(Oid type)
{
	// The operator name is a one-element list, that is, without a schema, and both operands have
	// the sorted type. The lookup reads the catalogs, so the callers start the session and a
	// transaction first.
	return OpernameGetOprid(lappend(NIL, makeString(pstrdup("<"))), type, type);
}

/* One sort of every value, read back to the end, inside a transaction (the tape file's owner). */
void
BM_TuplesortInt4(benchmark::State &state)
{
	vq_bench_start_cluster_session("tuplesort", 1000);

	const std::vector<int32_t> keys = random_ints();
	const int	budget = static_cast<int>(state.range(0));
	// 64 bits are needed: a million keys of up to 2^31 in magnitude can add up to about 2.1e15.
	int64_t		sum = 0;

	for (auto _ : state)
	{
		StartTransactionCommand();

		TupleSorter *sort = tuplesort_begin_datum(type_oid::int4, less_than(type_oid::int4), InvalidOid, false,
												  budget, false);

		// Loading, sorting and reading back are all timed, together with the start and commit of
		// the transaction.
		for (int32_t k : keys)
			tuplesort_putdatum(sort, Int32GetDatum(k), false);
		tuplesort_performsort(sort);

		Datum		v;
		bool		isnull;

		while (tuplesort_getdatum(sort, true, &v, &isnull))
			sum += DatumGetInt32(v);
		// The sorter is ended before the commit, while the transaction that owns its tape file is
		// still open.
		tuplesort_end(sort);
		CommitTransactionCommand();
	}
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations() * kValues);
}
// The budgets are in kB: 1 GB, 64 MB and 64 kB. Wall-clock time is reported, so waiting for tape
// I/O counts as well.
BENCHMARK(BM_TuplesortInt4)->Arg(kInMemoryKb)->Arg(64 * 1024)->Arg(64)->Iterations(1)->UseRealTime()
	->Unit(benchmark::kMillisecond);

void
BM_StdSortInt4(benchmark::State &state)
{
	const std::vector<int32_t> keys = random_ints();

	for (auto _ : state)
	{
		// Every iteration needs unsorted input, so the copy is made inside the loop and is part of
		// the measured time.
		std::vector<int32_t> copy = keys;

		std::sort(copy.begin(), copy.end());
		benchmark::DoNotOptimize(copy.data());
	}
	state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_StdSortInt4)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void
BM_TuplesortText(benchmark::State &state)
{
	vq_bench_start_cluster_session("tuplesort", 1000);

	const std::vector<std::string> keys = random_texts();
	const int	budget = static_cast<int>(state.range(0));
	size_t		total = 0;

	for (auto _ : state)
	{
		StartTransactionCommand();

		// The C collation orders by bytes, as std::string's comparison does, so both benchmarks
		// put the texts in the same order.
		TupleSorter *sort = tuplesort_begin_datum(type_oid::text, less_than(type_oid::text), collation_oid::C, false,
												  budget, false);

		for (const std::string &k : keys)
		{
			text	   *t = cstring_to_text_with_len(k.data(), static_cast<int>(k.size()));

			tuplesort_putdatum(sort, PointerGetDatum(t), false);
			// The text is released before the sort runs, so the sorter must hold its own copy.
			// Without this, a million input texts would pile up until the transaction ends.
			pfree(t);
		}
		tuplesort_performsort(sort);

		Datum		v;
		bool		isnull;

		while (tuplesort_getdatum(sort, true, &v, &isnull))
		{
			total += VARSIZE_ANY(DatumGetPointer(v));
			// Each fetched text is the caller's to free, and its size has to be read before that.
			pfree(DatumGetPointer(v));
		}
		tuplesort_end(sort);
		CommitTransactionCommand();
	}
	benchmark::DoNotOptimize(total);
	state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_TuplesortText)->Arg(kInMemoryKb)->Arg(64)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void
BM_StdSortText(benchmark::State &state)
{
	const std::vector<std::string> keys = random_texts();

	for (auto _ : state)
	{
		// As for the integers, the copy is timed; here it duplicates a million string objects.
		std::vector<std::string> copy = keys;

		std::sort(copy.begin(), copy.end());
		benchmark::DoNotOptimize(copy.data());
	}
	state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_StdSortText)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
