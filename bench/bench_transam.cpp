/*
 * bench_transam.cpp
 *	  Transaction status and id assignment: TransactionIdDidCommit of ids on
 *	  a commit-log page held in the cache (every call a different id, so the
 *	  one-entry cache never answers) from 1 and 8 processes, against a
 *	  relaxed atomic load from shared memory; GetNewTransactionId from 1 and
 *	  8 processes, against a shared std::atomic fetch_add.
 *
 * The cluster is bootstrapped as cluster creation does (WAL, commit log,
 * subtransaction map), so new ids extend both logs and log their pages as
 * in a server.  The workers are forked children with a process record.
 */
#include "bench_cluster.h"

#include "access/clog.h"
#include "access/transam.h"
#include "utils/guc.h"

namespace
{

constexpr int kStatusIds = 4096;		/* committed ids on page 0, from 100 on */
constexpr int kStatusRounds = 2000000;
constexpr int kAssignRounds = 200000;

struct BenchArea
{
	std::atomic<int> go;
	std::atomic<uint32> counter;
	std::atomic<uint32> status[kStatusIds];
};

BenchArea  *area = nullptr;

void
start_cluster()
{
	if (area != nullptr)
		return;
	apply_small_cluster_settings(vq_bench_cluster_settings);
	enableFsync = false;
	RequestAddinShmemSpace(sizeof(BenchArea));
	area = static_cast<BenchArea *>(vq_bench_bootstrap_cluster("transam", sizeof(BenchArea)));
	for (int i = 0; i < kStatusIds; i++)
	{
		TransactionIdCommitTree(100 + i, 0, nullptr);
		area->status[i].store(TRANSACTION_STATUS_COMMITTED, std::memory_order_relaxed);
	}
}

enum class StatusSource
{
	CommitLog,
	SharedAtomic,
};

void
read_statuses(StatusSource source)
{
	int			committed = 0;

	for (int i = 0; i < kStatusRounds; i++)
	{
		/* Consecutive calls ask for different ids. */
		int			k = (i * 7) % kStatusIds;

		if (source == StatusSource::CommitLog)
			committed += TransactionIdDidCommit(100 + k);
		else
			committed += area->status[k].load(std::memory_order_relaxed) == TRANSACTION_STATUS_COMMITTED;
	}
	if (committed != kStatusRounds)
		abort();
}

void
run_status(benchmark::State &state, StatusSource source)
{
	int			nprocs = static_cast<int>(state.range(0));

	start_cluster();
	for (auto _ : state)
		vq_bench_run_children(nprocs, area->go, [source] { read_statuses(source); });
	state.SetItemsProcessed(state.iterations() * nprocs * kStatusRounds);
}

void
BM_DidCommitCachedPage(benchmark::State &state)
{
	run_status(state, StatusSource::CommitLog);
}
BENCHMARK(BM_DidCommitCachedPage)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void
BM_RelaxedSharedLoad(benchmark::State &state)
{
	run_status(state, StatusSource::SharedAtomic);
}
BENCHMARK(BM_RelaxedSharedLoad)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

enum class IdSource
{
	GetNewTransactionId,
	SharedFetchAdd,
};

void
assign_ids(IdSource source)
{
	for (int i = 0; i < kAssignRounds; i++)
	{
		if (source == IdSource::GetNewTransactionId)
			benchmark::DoNotOptimize(GetNewTransactionId(false));
		else
			benchmark::DoNotOptimize(area->counter.fetch_add(1));
	}
}

void
run_assign(benchmark::State &state, IdSource source)
{
	int			nprocs = static_cast<int>(state.range(0));

	start_cluster();
	for (auto _ : state)
		vq_bench_run_children(nprocs, area->go, [source] { assign_ids(source); });
	state.SetItemsProcessed(state.iterations() * nprocs * kAssignRounds);
}

void
BM_GetNewTransactionId(benchmark::State &state)
{
	run_assign(state, IdSource::GetNewTransactionId);
}
BENCHMARK(BM_GetNewTransactionId)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void
BM_SharedFetchAdd(benchmark::State &state)
{
	run_assign(state, IdSource::SharedFetchAdd);
}
BENCHMARK(BM_SharedFetchAdd)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
