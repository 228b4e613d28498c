/*
 * bench_catcache.cpp
 *	  The catalog caches and the relation entries: a cache hit (search by
 *	  name and release of the pinned row), a negative hit (a name remembered
 *	  as absent), and opening and closing a relation by OID (with its lock,
 *	  and through the relation cache alone), against std::unordered_map::find
 *	  with std::string keys and with OID keys.
 *
 * The catalog is the access-method catalog of a test cluster written into a
 * bootstrapped cluster (vq_test_catalog.h), with kRows rows added; the
 * relation cache starts from the catalogs as a process's does, and every
 * search runs inside one open transaction.
 */
#include "bench_cluster_catalog.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/vq_relation_oids.h"
#include "storage/lmgr.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/relcache.h"
#include "utils/syscache.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace
{

constexpr int kRows = 64;
constexpr Oid kAmCatalog = relation_oid::vq_am;
constexpr Oid kFirstRowOid = 20000;

std::vector<std::string> row_names;

/*
 * The cluster's catalogs, the relation cache started on them, then kRows
 * rows "am0" ... of the access-method catalog (every other column zero:
 * its caches read it by heap scans), committed; then a transaction stays
 * open.
 */
void
start_catalog()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_cluster_session("catcache", 1000);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();

	Relation	rel = relation_open(kAmCatalog, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(rel);

	for (int i = 0; i < kRows; i++)
	{
		NameData	n;
		std::vector<Datum> values(desc->natts, 0);
		std::vector<char> nulls(desc->natts, false);

		row_names.push_back("am" + std::to_string(i));
		namestrcpy(&n, row_names.back().c_str());
		values[0] = PointerGetDatum(&n);

		HeapTuple	tup = heap_form_tuple(desc, values.data(), reinterpret_cast<bool *>(nulls.data()));

		HeapTupleHeaderSetOid(tup->t_data, kFirstRowOid + i);
		(void) heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);
	}
	relation_close(rel, RowExclusiveLock);
	CommitTransactionCommand();
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	started = true;
}

void
BM_CatCacheHit(benchmark::State &state)
{
	start_catalog();

	std::vector<Datum> keys;

	for (const std::string &s : row_names)
		keys.push_back(CStringGetDatum(s.c_str()));
	/* Every row cached before the timing starts. */
	for (Datum k : keys)
		ReleaseSysCache(SearchSysCache(AccessMethodByName, k));

	size_t		i = 0;

	for (auto _ : state)
	{
		HeapTuple	tup = SearchSysCache(AccessMethodByName, keys[i++ % keys.size()]);

		benchmark::DoNotOptimize(tup);
		ReleaseSysCache(tup);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CatCacheHit);

void
BM_CatCacheNegativeHit(benchmark::State &state)
{
	start_catalog();

	std::vector<std::string> absent;

	for (int i = 0; i < kRows; i++)
		absent.push_back("none" + std::to_string(i));
	for (const std::string &s : absent)
		if (SearchSysCache(AccessMethodByName, CStringGetDatum(s.c_str())) != nullptr)
			abort();

	size_t		i = 0;

	for (auto _ : state)
		benchmark::DoNotOptimize(SearchSysCache(AccessMethodByName, CStringGetDatum(absent[i++ % absent.size()].c_str())));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CatCacheNegativeHit);

void
BM_RelationOpenClose(benchmark::State &state)
{
	start_catalog();
	for (auto _ : state)
	{
		Relation	rel = relation_open(kAmCatalog, AccessShareLock);

		benchmark::DoNotOptimize(rel);
		relation_close(rel, AccessShareLock);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RelationOpenClose);

/* The relation cache alone: a hash probe, a reference and its resource-owner record, and back. */
void
BM_RelationCacheHit(benchmark::State &state)
{
	start_catalog();
	for (auto _ : state)
	{
		Relation	rel = RelationIdGetRelation(kAmCatalog);

		benchmark::DoNotOptimize(rel);
		RelationClose(rel);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RelationCacheHit);

void
BM_UnorderedMapFindString(benchmark::State &state)
{
	std::unordered_map<std::string, int> map;
	std::vector<std::string> keys;

	for (int i = 0; i < kRows; i++)
	{
		keys.push_back("am" + std::to_string(i));
		map.emplace(keys.back(), i);
	}

	size_t		i = 0;

	for (auto _ : state)
		benchmark::DoNotOptimize(map.find(keys[i++ % keys.size()]));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapFindString);

void
BM_UnorderedMapFindOid(benchmark::State &state)
{
	std::unordered_map<Oid, int> map;

	for (int i = 0; i < 1024; i++)
		map.emplace(kFirstRowOid + i, i);
	Oid			i = 0;

	for (auto _ : state)
		benchmark::DoNotOptimize(map.find(kFirstRowOid + (i++ & 1023)));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapFindOid);

}								/* namespace */

VQ_BENCHMARK_MAIN();
