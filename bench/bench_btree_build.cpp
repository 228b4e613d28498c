/*
 * bench_btree_build.cpp
 *	  B-tree bulk build: one million int4 index tuples in scattered order
 *	  spooled, sorted and written bottom-up into an empty index, against
 *	  std::sort of the same million int32_t keys.
 *
 * The data directory is made under $VQ_BENCH_DIR (default /tmp); fsync is
 * off.  The index is a catalog row of a test cluster opened through the
 * relation cache; its file is emptied before each build (untimed), as a
 * new index's is.  The pages are logged when wal_level asks for it.
 */
#include "bench_cluster_catalog.h"
#include "vq_test_btree.h"

#include "access/nbtree.h"
#include "storage/bufmgr.h"
#include "storage/smgr.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

constexpr int32_t kKeys = 1000000;

Oid			nextRelid = 17001;

/* 0 .. kKeys-1 in a scattered order: i * 7919 mod kKeys steps through all of them (7919 is prime to 10^6). */
std::vector<int32_t>
scattered_keys()
{
	std::vector<int32_t> keys;

	keys.reserve(kKeys);
	for (int64_t i = 0; i < kKeys; i++)
		keys.push_back(static_cast<int32_t>(i * 7919 % kKeys));
	return keys;
}

/* A new index of one int4 column with an empty file. */
Relation
empty_index()
{
	Oid			relid = nextRelid++;
	std::string name = "i" + std::to_string(relid);
	Relation	index = vq_bench_catalog_relation(relid, [&] {
		vq_test_catalog_add_btree_index({.relid = relid, .name = name.c_str()});
	});

	RelationOpenSmgr(index);
	DropRelFileNodeBuffers(index->storage->smgr_rnode, MAIN_FORKNUM, 0);
	smgrtruncate(index->storage, MAIN_FORKNUM, 0);
	index->amCache = nullptr;
	return index;
}

void
BM_BtreeBulkBuild(benchmark::State &state)
{
	vq_bench_start_cluster_session("btree_build", 4000);

	std::vector<int32_t> keys = scattered_keys();
	std::vector<Relation> built;

	for (auto _ : state)
	{
		state.PauseTiming();
		Relation	index = empty_index();

		state.ResumeTiming();
		BTreeBuildSpool *spool = _bt_spoolinit(nullptr, index, false, false);

		for (int32_t k : keys)
		{
			Datum		value = Int32GetDatum(k);
			bool		isnull = false;
			IndexTuple	itup = index_form_tuple(RelationGetDescr(index), &value, &isnull);

			itup->t_tid = vq_test_nth_locator(static_cast<uint32>(k));
			_bt_spool(itup, spool);
			pfree(itup);
		}
		_bt_leafbuild(spool, nullptr);
		_bt_spooldestroy(spool);
		built.push_back(index);
	}
	for (Relation index : built)
	{
		benchmark::DoNotOptimize(RelationGetNumberOfBlocks(index));
		RelationClose(index);
	}
	state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_BtreeBulkBuild)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void
BM_StdSortKeys(benchmark::State &state)
{
	std::vector<int32_t> keys = scattered_keys();

	for (auto _ : state)
	{
		std::vector<int32_t> copy = keys;

		std::sort(copy.begin(), copy.end());
		benchmark::DoNotOptimize(copy.data());
	}
	state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_StdSortKeys)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
