/*
 * bench_predicate.cpp
 *	  Predicate locks of a serializable transaction: one row lock taken
 *	  (PredicateLockTuple) and one write check on the same row
 *	  (CheckForSerializableConflictIn), per row, against the anchor of an
 *	  insert and a lookup of a 16-byte key in a std::unordered_map under an
 *	  uncontended pthread mutex.
 *
 * Each run is one serializable transaction over 1000 rows, each on a page
 * of its own, in a table that takes predicate locks; the setting is large
 * enough that no promotion happens.  Printed: x_anchor.
 */
#include "bench_anchor.h"
#include "bench_cluster.h"

#include "access/htup.h"
#include "access/xact.h"
#include "catalog/vq_class.h"
#include "storage/itemptr.h"
#include "storage/predicate.h"
#include "storage/proc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"

#include <cstring>
#include <pthread.h>
#include <unordered_map>

namespace
{

constexpr int kRows = 1000;

struct Key16
{
	uint32		w[4];
	bool		operator==(const Key16 &o) const { return memcmp(w, o.w, sizeof(w)) == 0; }
};

struct Key16Hash
{
	size_t		operator()(const Key16 &k) const
	{
		uint64		h = 1469598103934665603ull;

		for (uint32 x : k.w)
			h = (h ^ x) * 1099511628211ull;
		return h;
	}
};

FormData_vq_class form;
RelationData rel;

void
start(void)
{
	static bool done = false;

	if (done)
		return;
	SmallClusterSettings settings = vq_bench_cluster_settings;

	settings.max_pred_locks_per_transaction = 4 * kRows;
	apply_small_cluster_settings(settings);
	vq_bench_start_session("predicate", 64);
	MyProc->lxid = 1;
	form.relkind = RELKIND_RELATION;
	form.relpersistence = RELPERSISTENCE_PERMANENT;
	rel.relId = 20000;
	rel.fileLocator.dbNode = 5;
	rel.classRow = &form;
	done = true;
}

void
one_transaction(void)
{
	SnapshotData snap{};
	HeapTupleData tuple{};

	XactIsoLevel = 3;
	XactReadOnly = false;
	GetSerializableTransactionSnapshot(&snap);
	snap.visibility_routine = HeapTupleSatisfiesMVCC;
	for (int i = 0; i < kRows; i++)
	{
		ItemPointerSet(&tuple.t_self, static_cast<BlockNumber>(i), 1);
		PredicateLockTuple(&rel, &tuple, &snap);
		CheckForSerializableConflictIn(&rel, &tuple, InvalidBuffer);
	}
	ReleasePredicateLocks(false);
}

void
BM_PredicateLockAndConflictCheck(benchmark::State &state)
{
	start();
	pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
	std::unordered_map<Key16, int, Key16Hash> map;

	vq_bench_against_anchor(state, kRows, one_transaction, [&] {
		map.clear();
		for (int i = 0; i < kRows; i++)
		{
			const Key16 key = {{5, 20000, static_cast<uint32>(i), 1}};

			pthread_mutex_lock(&mutex);
			map.emplace(key, i);
			pthread_mutex_unlock(&mutex);
			pthread_mutex_lock(&mutex);
			benchmark::DoNotOptimize(map.find(key));
			pthread_mutex_unlock(&mutex);
		}
	});
}
BENCHMARK(BM_PredicateLockAndConflictCheck);

}								/* namespace */

VQ_BENCHMARK_MAIN();
