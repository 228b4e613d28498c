/*
 * bench_hash.cpp
 *	  Dynamic hash tables against std::unordered_map: inserts and lookups of
 *	  10^3 to 10^6 integer keys, the latency of single inserts while a table
 *	  grows from nothing (linear hashing splits one bucket per insert, where
 *	  std::unordered_map rehashes everything at each doubling), and hash_any.
 *
 * std::unordered_map is run twice: with its own hash (the identity for
 * integers, which does no work at all) and with hash_uint32, the hash our
 * tables use, so that the structures can be compared apart from the hash.
 */
#include "bench_main.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <unordered_map>
#include <vector>

#include "vortaq.h"

#include "access/hash.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

namespace
{

struct Entry
{
	uint32		key;
	uint32		pad;
	uint64		value;
};

struct Uint32Hasher
{
	size_t		operator() (uint32 k) const
	{
		return hash_uint32(k);
	}
};

const std::vector<uint32> &
keys_for(size_t n)
{
	static std::unordered_map<size_t, std::vector<uint32>> cache;
	auto	   &keys = cache[n];

	if (keys.empty())
	{
		std::mt19937 rng((uint32) n);
		std::unordered_map<uint32, bool> seen;

		while (keys.size() < n)
		{
			uint32		k = rng();

			if (seen.emplace(k, true).second)
				keys.push_back(k);
		}
	}
	return keys;
}

DynaHashTable *
make_table(int64 expected)
{
	DynaHashControl ctl;

	memset(&ctl, 0, sizeof(ctl));
	ctl.key_size = sizeof(uint32);
	ctl.entry_size = sizeof(Entry);
	ctl.hash = oid_hash;
	return hash_create("bench", expected, &ctl, DHC_ENTRY_SIZES | DHC_HASH_FUNCTION);
}

void
BM_DynaHashInsert(benchmark::State &state)
{
	const auto &keys = keys_for((size_t) state.range(0));

	for (auto _ : state)
	{
		DynaHashTable *table = make_table(0);

		for (uint32 k : keys)
		{
			bool		found;
			Entry	   *e = (Entry *) hash_search(table, &k, HASH_ACTION_ENTER, &found);

			e->value = k;
		}
		benchmark::DoNotOptimize(table);
		hash_destroy(table);
	}
	state.SetItemsProcessed(state.iterations() * (int64) keys.size());
}

template <typename Map>
void
BM_StdInsert(benchmark::State &state)
{
	const auto &keys = keys_for((size_t) state.range(0));

	for (auto _ : state)
	{
		Map			map;

		for (uint32 k : keys)
			map[k] = k;
		benchmark::DoNotOptimize(map);
	}
	state.SetItemsProcessed(state.iterations() * (int64) keys.size());
}

void
BM_DynaHashLookup(benchmark::State &state)
{
	const auto &keys = keys_for((size_t) state.range(0));
	DynaHashTable *table = make_table(0);

	for (uint32 k : keys)
		((Entry *) hash_search(table, &k, HASH_ACTION_ENTER, nullptr))->value = k;
	std::vector<uint32> probes(keys);

	std::shuffle(probes.begin(), probes.end(), std::mt19937(5));
	for (auto _ : state)
	{
		uint64		sum = 0;

		for (uint32 k : probes)
			sum += ((Entry *) hash_search(table, &k, HASH_ACTION_FIND, nullptr))->value;
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * (int64) probes.size());
	hash_destroy(table);
}

template <typename Map>
void
BM_StdLookup(benchmark::State &state)
{
	const auto &keys = keys_for((size_t) state.range(0));
	Map			map;

	for (uint32 k : keys)
		map[k] = k;
	std::vector<uint32> probes(keys);

	std::shuffle(probes.begin(), probes.end(), std::mt19937(5));
	for (auto _ : state)
	{
		uint64		sum = 0;

		for (uint32 k : probes)
			sum += map.find(k)->second;
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * (int64) probes.size());
}

/*
 * Latency of single inserts while growing to 10^6 entries from an empty
 * table: the worst single insert and the 99.99th percentile, in
 * nanoseconds.  The machine may preempt any one insert, so each figure is
 * the smallest over the runs: a spike built into the structure (a full
 * rehash) shows up in every run, a preemption does not.
 */
template <typename InsertOne, typename Make, typename Drop>
void
insert_latency(benchmark::State &state, Make make, InsertOne insert_one, Drop drop)
{
	const auto &keys = keys_for(1000000);
	std::vector<int64> times(keys.size());
	int64		worst = INT64_MAX;
	int64		p9999 = INT64_MAX;

	for (auto _ : state)
	{
		auto		container = make();

		for (size_t i = 0; i < keys.size(); i++)
		{
			auto		t0 = std::chrono::steady_clock::now();

			insert_one(container, keys[i]);
			auto		t1 = std::chrono::steady_clock::now();

			times[i] = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
		}
		drop(container);
		std::sort(times.begin(), times.end());
		worst = std::min(worst, times.back());
		p9999 = std::min(p9999, times[times.size() * 9999 / 10000]);
	}
	state.counters["max_insert_ns"] = (double) worst;
	state.counters["p99.99_insert_ns"] = (double) p9999;
}

void
BM_DynaHashInsertLatency(benchmark::State &state)
{
	insert_latency(
		state, [] { return make_table(0); },
		[](DynaHashTable *t, uint32 k) {
			((Entry *) hash_search(t, &k, HASH_ACTION_ENTER, nullptr))->value = k;
		},
		[](DynaHashTable *t) { hash_destroy(t); });
}

void
BM_StdInsertLatency(benchmark::State &state)
{
	using Map = std::unordered_map<uint32, uint64, Uint32Hasher>;

	insert_latency(
		state, [] { return new Map(); }, [](Map *m, uint32 k) { (*m)[k] = k; },
		[](Map *m) { delete m; });
}

void
BM_HashAny(benchmark::State &state)
{
	std::vector<unsigned char> bytes((size_t) state.range(0) + 1, 'x');

	for (auto _ : state)
		benchmark::DoNotOptimize(hash_any(bytes.data() + 1, (int) state.range(0)));
	state.SetBytesProcessed(state.iterations() * state.range(0));
}

using StdMap = std::unordered_map<uint32, uint64>;
using StdMapSameHash = std::unordered_map<uint32, uint64, Uint32Hasher>;

}								/* namespace */

BENCHMARK(BM_DynaHashInsert)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_StdInsert, StdMap)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_StdInsert, StdMapSameHash)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DynaHashLookup)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_StdLookup, StdMap)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_StdLookup, StdMapSameHash)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DynaHashInsertLatency)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdInsertLatency)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashAny)->Arg(4)->Arg(8)->Arg(16)->Arg(64)->Arg(1024);

VQ_BENCHMARK_MAIN()
