/*
 * bench_operator_cache.cpp
 *	  Operator resolution through the operator lookup cache: int4 + int4
 *	  resolved 10^6 times by oper() (key built from the name, the operand
 *	  types and the search path, one probe of the cache, one fetch of the
 *	  operator's cached row and its release), against a std::unordered_map
 *	  probe of a key of the same bytes built the same way.  A third case
 *	  resolves with a search path too long to be cached, to show what the
 *	  cache saves.
 *
 * Runs in a session of a copy of the tests' cluster (bench_cluster.h)
 * inside one open transaction.
 */
#include "bench_cluster_catalog.h"

#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_type_oids.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "parser/parse_oper.h"
#include "utils/guc.h"
#include "utils/syscache.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace
{

constexpr int kLookups = 1000000;
constexpr int kPathSlots = 16;
constexpr Oid kFirstSchemaOid = 30000;

/* The bytes of the cache's key: name, operand types, search path. */
struct ProbeKey
{
	char		name[NAMEDATALEN];
	Oid			left;
	Oid			right;
	Oid			path[kPathSlots];

	bool operator==(const ProbeKey &other) const { return memcmp(this, &other, sizeof(*this)) == 0; }
};

struct ProbeKeyHash
{
	size_t operator()(const ProbeKey &key) const
	{
		return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char *>(&key), sizeof(key)));
	}
};

List	   *plus_name = NIL;

void
start_session()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_cluster_session("operator_cache", 1000);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	plus_name = lappend(NIL, makeString(const_cast<char *>("+")));
	started = true;
}

void
build_probe_key(ProbeKey *key, const char *name, Oid left, Oid right)
{
	memset(key, 0, sizeof(*key));
	memcpy(key->name, name, strlen(name));
	key->left = left;
	key->right = right;
	(void) fetch_search_path_array(key->path, kPathSlots);
}

void
BM_OperatorLookupCached(benchmark::State &state)
{
	start_session();
	ReleaseSysCache(oper(nullptr, plus_name, type_oid::int4, type_oid::int4, false, -1));
	for (auto _ : state)
	{
		HeapTuple	tup = oper(nullptr, plus_name, type_oid::int4, type_oid::int4, false, -1);

		benchmark::DoNotOptimize(tup);
		ReleaseSysCache(tup);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OperatorLookupCached)->Iterations(kLookups);

void
BM_UnorderedMapProbe(benchmark::State &state)
{
	start_session();

	std::unordered_map<ProbeKey, Oid, ProbeKeyHash> map;
	ProbeKey	key;

	build_probe_key(&key, "+", type_oid::int4, type_oid::int4);
	map.emplace(key, 551);
	for (auto _ : state)
	{
		build_probe_key(&key, "+", type_oid::int4, type_oid::int4);
		benchmark::DoNotOptimize(map.find(key));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapProbe)->Iterations(kLookups);

/* Seventeen schemas on the path: every lookup resolves from the catalog. */
void
BM_OperatorLookupUncached(benchmark::State &state)
{
	start_session();

	static bool made = false;
	std::string path;

	for (int i = 0; i < kPathSlots + 1; i++)
	{
		const std::string name = "bench_schema" + std::to_string(i);

		if (!made)
			vq_test_catalog_add_namespace(kFirstSchemaOid + i, name);
		path += (i == 0 ? "" : ", ") + name;
	}
	made = true;
	SetConfigOption("search_path", path.c_str(), VQC_USERSET, VQC_S_SESSION);
	for (auto _ : state)
	{
		HeapTuple	tup = oper(nullptr, plus_name, type_oid::int4, type_oid::int4, false, -1);

		benchmark::DoNotOptimize(tup);
		ReleaseSysCache(tup);
	}
	SetConfigOption("search_path", "\"$user\", public", VQC_USERSET, VQC_S_SESSION);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OperatorLookupUncached)->Iterations(kLookups / 10);

}								/* namespace */

VQ_BENCHMARK_MAIN();
