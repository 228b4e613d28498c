/*
 * bench_btree.cpp
 *	  B-tree index: point lookups (the descent to the leaf and the binary
 *	  search there) in a one-million-key int4 index held in shared buffers,
 *	  by one process and by 1 or 8 processes at once (forked sessions with
 *	  records of their own), against std::lower_bound on a sorted
 *	  std::vector<int32_t>; and one
 *	  million inserts in random order into an empty index, against
 *	  std::map<int32_t, ItemPointerData> insertion.
 *
 * The data directory is made under $VQ_BENCH_DIR (default /tmp); fsync is
 * off.  The benchmark process is a standalone server process with its own
 * record; the indexes are catalog rows of a test cluster, their entries
 * built by the relation cache; they are permanent, so every insert writes
 * its WAL record.
 */
#include "bench_cluster_catalog.h"
#include "vq_test_btree.h"

#include "access/nbtree.h"
#include "port/vq_child.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/shmem.h"
#include "utils/resowner.h"

#include <atomic>
#include <cerrno>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int32_t kKeys = 1000000;
constexpr int kLookupsPerIteration = 100000;

Oid			nextRelid = 17001;

/* The lookup index and both insert runs (about 40 MB each) stay in the pool. */
void
start_cluster()
{
	vq_bench_start_cluster_session("btree", 16000);
}

/* A new empty index of one int4 column, named after its OID. */
Relation
new_index()
{
	Oid			relid = nextRelid++;
	std::string name = "i" + std::to_string(relid);

	return vq_bench_catalog_relation(relid, [&] {
		vq_test_catalog_add_btree_index({.relid = relid, .name = name.c_str()});
	});
}

void
insert(Relation index, int32_t k)
{
	Datum		value = Int32GetDatum(k);
	bool		isnull = false;
	IndexTuple	itup = index_form_tuple(RelationGetDescr(index), &value, &isnull);

	itup->t_tid = vq_test_nth_locator(static_cast<uint32>(k));
	_bt_doinsert(index, itup, UNIQUE_CHECK_NONE, nullptr);
	pfree(itup);
}

std::vector<int32_t>
shuffled_keys(unsigned seed)
{
	std::vector<int32_t> keys(kKeys);

	std::iota(keys.begin(), keys.end(), 0);
	std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
	return keys;
}

Relation	lookupIndex = nullptr;

/* The lookup index, built once. */
void
build_lookup_index()
{
	start_cluster();
	if (lookupIndex == nullptr)
	{
		lookupIndex = new_index();
		for (int32_t k = 0; k < kKeys; k++)
			insert(lookupIndex, k);
	}
}

/* count lookups of the probes from probe number `first` on; returns how many were found. */
int64
look_up(const std::vector<int32_t> &probes, size_t first, int count)
{
	ScanKeyData key;
	FunctionLookupInfo *cmp = index_getprocinfo(lookupIndex, 1, BTREE_COMPARE_PROC);
	int64		found = 0;

	for (int i = 0; i < count; i++)
	{
		int32_t		k = probes[(first + i) % probes.size()];
		Buffer		buf;

		ScanKeyEntryInitializeWithInfo(&key, 0, 1, InvalidStrategy, InvalidOid, InvalidOid, cmp, Int32GetDatum(k));

		BTreeParentStack stack = _bt_search(lookupIndex, 1, &key, false, &buf, BTREE_READ);
		OffsetNumber off = _bt_binsrch(lookupIndex, buf, 1, &key, false);

		found += off <= PageGetMaxOffsetNumber(BufferGetPage(buf));
		_bt_relbuf(lookupIndex, buf);
		_bt_freestack(stack);
	}
	/* (A key equal to a left page's high key is found past that page's last item: counted out.) */
	return found;
}

void
BM_BtreePointLookup(benchmark::State &state)
{
	build_lookup_index();

	std::vector<int32_t> probes = shuffled_keys(1);
	int64		found = 0;
	size_t		next = 0;

	for (auto _ : state)
	{
		found += look_up(probes, next, kLookupsPerIteration);
		next += kLookupsPerIteration;
	}
	benchmark::DoNotOptimize(found);
	state.SetItemsProcessed(state.iterations() * kLookupsPerIteration);
}
BENCHMARK(BM_BtreePointLookup)->UseRealTime()->Unit(benchmark::kMillisecond);

/* state.range(0) processes at once, each doing kLookupsPerIteration lookups per iteration. */
void
BM_BtreePointLookupProcesses(benchmark::State &state)
{
	build_lookup_index();

	int			nprocs = static_cast<int>(state.range(0));
	std::vector<int32_t> probes = shuffled_keys(1);
	bool		found_area;
	auto	   *go = static_cast<std::atomic<int> *>(ShmemInitStruct("bench area", 64, &found_area));

	/* The pages are in the pool before the children start. */
	(void) look_up(probes, 0, kLookupsPerIteration);
	for (auto _ : state)
	{
		std::vector<pid_t> pids;

		go->store(0);
		for (int p = 0; p < nprocs; p++)
		{
			pid_t		pid = vq_fork_child();

			if (pid == 0)
			{
				MyProcPid = getpid();
				MyProc = nullptr;	/* the parent's; this child takes its own */
				InitProcess();
				InitBufferPoolAccess();
				CurrentResourceOwner = ResourceOwnerCreate(nullptr, "lookup");
				while (go->load() == 0)
					;
				benchmark::DoNotOptimize(look_up(probes, static_cast<size_t>(p) * 7919, kLookupsPerIteration));
				proc_exit(0);
			}
			pids.push_back(pid);
		}
		go->store(1);
		for (pid_t pid : pids)
			while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
				;
	}
	state.SetItemsProcessed(state.iterations() * nprocs * kLookupsPerIteration);
}
BENCHMARK(BM_BtreePointLookupProcesses)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void
BM_VectorLowerBound(benchmark::State &state)
{
	std::vector<int32_t> sorted(kKeys);

	std::iota(sorted.begin(), sorted.end(), 0);

	std::vector<int32_t> probes = shuffled_keys(1);
	int64		found = 0;
	size_t		next = 0;

	for (auto _ : state)
	{
		for (int i = 0; i < kLookupsPerIteration; i++)
		{
			int32_t		k = probes[next++ % probes.size()];

			found += *std::lower_bound(sorted.begin(), sorted.end(), k) == k;
		}
	}
	benchmark::DoNotOptimize(found);
	state.SetItemsProcessed(state.iterations() * kLookupsPerIteration);
}
BENCHMARK(BM_VectorLowerBound)->UseRealTime()->Unit(benchmark::kMillisecond);

void
BM_BtreeRandomInserts(benchmark::State &state)
{
	start_cluster();

	std::vector<int32_t> keys = shuffled_keys(2);

	for (auto _ : state)
	{
		Relation	index = new_index();

		for (int32_t k : keys)
			insert(index, k);
		state.PauseTiming();
		RelationClose(index);
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_BtreeRandomInserts)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void
BM_StdMapRandomInserts(benchmark::State &state)
{
	std::vector<int32_t> keys = shuffled_keys(2);

	for (auto _ : state)
	{
		std::map<int32_t, ItemPointerData> map;

		for (int32_t k : keys)
			map.emplace(k, vq_test_nth_locator(static_cast<uint32>(k)));
		benchmark::DoNotOptimize(map.size());
	}
	state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_StdMapRandomInserts)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
