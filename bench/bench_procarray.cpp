/*
 * bench_procarray.cpp
 *	  Snapshot taking: GetSnapshotData over a process array of 10 and 100
 *	  running transactions (each with a few cached subtransaction ids),
 *	  against a memcpy of the same processes' dense transaction records.
 *
 * The server's shared memory is built as the supervisor builds it; this
 * process takes a record and enters the array, and the other entries are
 * records published as running processes publish them.
 */
#include "bench_cluster.h"

#include "access/transam.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/procarray.h"

#include <vector>

namespace
{

constexpr int kMaxEntries = 100;
constexpr int kSubxidsPerEntry = 2;

int			entries_in_array = -1;

/* The server's shared memory and this process's record, once for the whole program. */
void
build_shared_memory()
{
	static bool built = false;

	if (built)
		return;
	built = true;
	apply_small_cluster_settings({
		.max_connections = kMaxEntries + 1,
		.autovacuum_max_workers = 1,
		.max_prepared_transactions = 0,
		.shared_buffers = 16,
		.max_locks_per_transaction = 64,
		.wal_buffers = 0,
	});
	(void) vq_bench_shared_memory("procarray", 0);
	InitProcess();
	InitProcessPhase2();
}

/* n other running transactions, ids 1000 apart, below the latest completed id. */
void
fill_array(int n)
{
	if (entries_in_array == n)
		return;
	for (int i = 0; i < entries_in_array; i++)
		ProcArrayRemove(&ProcGlobal->allProcs[i], InvalidTransactionId);
	for (int i = 0; i < n; i++)
	{
		VQPROC	   *proc = &ProcGlobal->allProcs[i];
		VqXact	   *vqxact = &ProcGlobal->allVqXact[i];
		TransactionId xid = 1000 + 1000 * static_cast<TransactionId>(i);

		proc->pid.store(100000 + i);
		vqxact->xid = xid;
		vqxact->xmin = xid - 500;
		for (int j = 0; j < kSubxidsPerEntry; j++)
			proc->subxids.xids[j] = xid + 1 + j;
		vqxact->nxids = kSubxidsPerEntry;
		ProcArrayAdd(proc);
	}
	ShmemVariableCache->latestCompletedXid = 1000 + 1000 * kMaxEntries;
	entries_in_array = n;
}

void
BM_GetSnapshotData(benchmark::State &state)
{
	build_shared_memory();
	fill_array(static_cast<int>(state.range(0)));

	static SnapshotData snapshot = {};

	for (auto _ : state)
	{
		Snapshot s = GetSnapshotData(&snapshot);

		benchmark::DoNotOptimize(s->xcnt);
	}
	if (static_cast<int>(snapshot.xcnt) != state.range(0))
		state.SkipWithError("the snapshot does not list every entry");
}
BENCHMARK(BM_GetSnapshotData)->Arg(10)->Arg(kMaxEntries);

void
BM_MemcpyOfTheEntries(benchmark::State &state)
{
	build_shared_memory();
	fill_array(static_cast<int>(state.range(0)));

	std::vector<char> copy(kMaxEntries * sizeof(VqXact));
	const Size	bytes = static_cast<Size>(state.range(0)) * sizeof(VqXact);

	for (auto _ : state)
	{
		memcpy(copy.data(), static_cast<const void *>(ProcGlobal->allVqXact), bytes);
		benchmark::DoNotOptimize(copy.data());
		benchmark::ClobberMemory();
	}
}
BENCHMARK(BM_MemcpyOfTheEntries)->Arg(10)->Arg(kMaxEntries);

}								/* namespace */

VQ_BENCHMARK_MAIN();
