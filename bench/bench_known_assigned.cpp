/*
 * bench_known_assigned.cpp
 *	  Snapshot taking on a hot standby: GetSnapshotData during recovery with
 *	  100 and 1,000 known-assigned ids, against a memcpy of those ids (the
 *	  counter x_anchor is the ratio).
 *
 * The server's shared memory is built as the supervisor builds it with
 * hot_standby on and recovery in progress; this process takes a record,
 * and the known-assigned set is filled as the startup process fills it.
 * Each iteration takes kRounds snapshots; the anchor copies the ids
 * kRounds times, so that the clock's own cost stays out of the ratio.
 */
#include "bench_anchor.h"
#include "bench_cluster.h"

#include "access/transam.h"
#include "access/xlog_shared.h"
#include "storage/known_assigned.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "utils/guc.h"

#include <cstring>
#include <vector>

namespace
{

constexpr int kMaxIds = 1000;
constexpr int kRounds = 1000;
constexpr TransactionId kFirstId = 1000;

int			ids_in_set = -1;

void
build_shared_memory()
{
	static bool built = false;

	if (built)
		return;
	built = true;
	apply_small_cluster_settings({
		.max_connections = 20,
		.autovacuum_max_workers = 1,
		.max_prepared_transactions = 0,
		.shared_buffers = 16,
		.max_locks_per_transaction = 64,
		.wal_buffers = 0,
	});
	EnableHotStandby = true;
	(void) vq_bench_shared_memory("known_assigned", 0);
	/* Before anything asks: this process sees recovery running for its whole life. */
	XLogCtl->SharedRecoveryInProgress = true;
	InitProcess();
}

/* n running ids of the primary, in ascending order, all below the latest completed one. */
void
fill_set(int n)
{
	if (ids_in_set == n)
		return;
	ExpireAllKnownAssignedTransactionIds();
	KnownAssignedXidsAdd(kFirstId, kFirstId + n - 1, false);
	ShmemVariableCache->latestCompletedXid = kFirstId + kMaxIds + 10;
	ids_in_set = n;
}

void
BM_GetSnapshotDataInRecovery(benchmark::State &state)
{
	const int	n = static_cast<int>(state.range(0));

	build_shared_memory();
	fill_set(n);

	static SnapshotData snapshot = {};
	std::vector<TransactionId> ids(kMaxIds);
	std::vector<TransactionId> copy(kMaxIds);

	for (int i = 0; i < n; i++)
		ids[i] = kFirstId + i;

	vq_bench_against_anchor(state, kRounds, [&] {
		for (int r = 0; r < kRounds; r++)
		{
			Snapshot	s = GetSnapshotData(&snapshot);

			benchmark::DoNotOptimize(s->sxcnt);
		}
	}, [&] {
		for (int r = 0; r < kRounds; r++)
		{
			memcpy(copy.data(), ids.data(), n * sizeof(TransactionId));
			benchmark::DoNotOptimize(copy.data());
			benchmark::ClobberMemory();
		}
	});
	if (!snapshot.taken_in_recovery || snapshot.sxcnt != n)
		state.SkipWithError("the snapshot does not hold every known-assigned id");
}
BENCHMARK(BM_GetSnapshotDataInRecovery)->Arg(100)->Arg(kMaxIds);

}								/* namespace */

VQ_BENCHMARK_MAIN();
