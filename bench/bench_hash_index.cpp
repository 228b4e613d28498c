/*
 * bench_hash_index.cpp
 *	  Hash index against B-tree: point lookups through the index layer
 *	  (rescan with an = key, fetch the one match) on the same one million
 *	  int4 keys, one index of each method on one table, both held in shared
 *	  buffers; and both against std::unordered_map<int32_t,
 *	  ItemPointerData>::find on the same keys.
 *
 * The data directory is made under $VQ_BENCH_DIR (default /tmp); fsync is
 * off.  The indexes are catalog rows of a test cluster, filled once by
 * insertion of every key with a synthetic row locator.
 */
#include "bench_cluster_catalog.h"
#include "../tests/unit/backend/access/hash/hash_catalog_rows.h"
#include "vq_test_btree.h"

#include "access/genam.h"
#include "access/hash.h"
#include "access/nbtree.h"
#include "utils/snapmgr.h"

#include <numeric>
#include <random>
#include <unordered_map>
#include <vector>

namespace
{

constexpr int32_t kKeys = 1000000;
constexpr int kLookupsPerIteration = 100000;
constexpr Oid kTable = 17001;
constexpr Oid kHashIndex = 17002;
constexpr Oid kBtreeIndex = 17003;
constexpr RegProcedure kInt4Eq = 65;

std::vector<int32_t>
shuffled_keys(unsigned seed)
{
	std::vector<int32_t> keys(kKeys);

	std::iota(keys.begin(), keys.end(), 0);
	std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
	return keys;
}

Relation	heapRel = nullptr;
Relation	hashRel = nullptr;
Relation	btreeRel = nullptr;

/* Both indexes over the same keys, inserted once in random order. */
void
build_indexes()
{
	if (hashRel != nullptr)
		return;
	vq_bench_start_cluster_session("hash_index", 16000);
	heapRel = vq_bench_catalog_relation(kTable, [] {
		hash_test_add_catalog_rows(kTable, kHashIndex);
		vq_test_catalog_add_index({.relid = kBtreeIndex, .name = "b", .table = kTable, .keys = {1}});
	});
	hashRel = vq_bench_catalog_relation(kHashIndex, [] {});
	btreeRel = vq_bench_catalog_relation(kBtreeIndex, [] {});

	ResourceOwner owner = CurrentResourceOwner;

	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	/* Sized as a build over the table's million rows sizes it. */
	(void) _hash_metapinit(hashRel, kKeys, MAIN_FORKNUM);
	for (int32_t k : shuffled_keys(7))
	{
		Datum		value = Int32GetDatum(k);
		bool		isnull = false;
		ItemPointerData t = vq_test_nth_locator(static_cast<uint32>(k));
		IndexTuple	hitup = _hash_form_tuple(hashRel, &value, &isnull);

		hitup->t_tid = t;
		_hash_doinsert(hashRel, hitup);
		pfree(hitup);

		IndexTuple	bitup = index_form_tuple(RelationGetDescr(btreeRel), &value, &isnull);

		bitup->t_tid = t;
		_bt_doinsert(btreeRel, bitup, UNIQUE_CHECK_NONE, nullptr);
		pfree(bitup);
	}
	CommitTransactionCommand();
	CurrentResourceOwner = owner;
}

/* kLookupsPerIteration lookups per iteration through one scan of the index, rescanned per key. */
void
index_lookups(benchmark::State &state, Relation index)
{
	build_indexes();

	ResourceOwner owner = CurrentResourceOwner;

	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();

	std::vector<int32_t> probes = shuffled_keys(1);
	IndexScanDescriptor sd = index_beginscan(heapRel, index, GetTransactionSnapshot(), 1, 0);
	ScanKeyData key;
	int64		found = 0;
	size_t		next = 0;

	for (auto _ : state)
	{
		for (int i = 0; i < kLookupsPerIteration; i++)
		{
			ScanKeyInit(&key, 1, index == btreeRel ? BTREE_EQUAL : 1, kInt4Eq,
						Int32GetDatum(probes[next++ % probes.size()]));
			index_rescan(sd, &key, 1, nullptr, 0);
			found += index_getnext_tid(sd, ForwardScanDirection) != nullptr;
		}
	}
	index_endscan(sd);
	CommitTransactionCommand();
	CurrentResourceOwner = owner;
	if (found != static_cast<int64>(state.iterations()) * kLookupsPerIteration)
		state.SkipWithError("a key was not found");
	state.SetItemsProcessed(state.iterations() * kLookupsPerIteration);
}

void
BM_HashIndexPointLookup(benchmark::State &state)
{
	build_indexes();
	index_lookups(state, hashRel);
}
BENCHMARK(BM_HashIndexPointLookup)->UseRealTime()->Unit(benchmark::kMillisecond);

void
BM_BtreeIndexPointLookup(benchmark::State &state)
{
	build_indexes();
	index_lookups(state, btreeRel);
}
BENCHMARK(BM_BtreeIndexPointLookup)->UseRealTime()->Unit(benchmark::kMillisecond);

void
BM_UnorderedMapFind(benchmark::State &state)
{
	std::unordered_map<int32_t, ItemPointerData> map;

	for (int32_t k = 0; k < kKeys; k++)
		map.emplace(k, vq_test_nth_locator(static_cast<uint32>(k)));

	std::vector<int32_t> probes = shuffled_keys(1);
	int64		found = 0;
	size_t		next = 0;

	for (auto _ : state)
	{
		for (int i = 0; i < kLookupsPerIteration; i++)
			found += map.find(probes[next++ % probes.size()]) != map.end();
	}
	benchmark::DoNotOptimize(found);
	state.SetItemsProcessed(state.iterations() * kLookupsPerIteration);
}
BENCHMARK(BM_UnorderedMapFind)->UseRealTime()->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
