/*
 * bench_locks.cpp
 *	  Spin locks and lightweight locks: an uncontended acquire and release
 *	  of each, and a lightweight lock contended by 2, 4 and 8 processes
 *	  against a process-shared pthread mutex doing the same work (a shared
 *	  counter bumped under the lock, a few instructions outside it).
 *
 * The server's shared memory is built as the supervisor builds it; the
 * contending processes are forked children that take a process record, so
 * a lightweight-lock waiter sleeps on its own semaphore as in the server.
 */
#include "bench_cluster.h"

#include "port/vq_child.h"
#include "port/vq_signal.h"
#include "storage/ipc.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "utils/guc.h"
#include "vqmaster/autovacuum.h"

#include <atomic>
#include <pthread.h>
#include <sys/wait.h>

namespace
{

struct BenchArea
{
	slock_t		spin;
	LWLockId	lwlock;
	pthread_mutex_t mutex;
	int64		counter;
	std::atomic<int> go;
};

BenchArea  *area = nullptr;

/* The server's shared memory, once for the whole program. */
void
build_shared_memory()
{
	if (area != nullptr)
		return;
	/* The sizes given as 0 are left as they are before any setting is made. */
	apply_small_cluster_settings({
		.max_connections = 10,
		.autovacuum_max_workers = 1,
		.max_prepared_transactions = 0,
		.shared_buffers = 16,
		.max_locks_per_transaction = 0,
		.wal_buffers = 0,
	});
	RequestAddinShmemSpace(sizeof(BenchArea));
	area = static_cast<BenchArea *>(vq_bench_shared_memory("locks", sizeof(BenchArea)));
	SpinLockInit(&area->spin);
	area->lwlock = LWLockAssign();

	vq_bench_shared_mutex_init(&area->mutex);
}

void
BM_SpinLockUncontended(benchmark::State &state)
{
	build_shared_memory();
	for (auto _ : state)
	{
		SpinLockAcquire(&area->spin);
		area->counter++;
		SpinLockRelease(&area->spin);
	}
}
BENCHMARK(BM_SpinLockUncontended);

void
BM_LWLockUncontended(benchmark::State &state)
{
	build_shared_memory();
	for (auto _ : state)
	{
		LWLockAcquire(area->lwlock, LW_EXCLUSIVE);
		area->counter++;
		LWLockRelease(area->lwlock);
	}
}
BENCHMARK(BM_LWLockUncontended);

void
BM_PthreadMutexUncontended(benchmark::State &state)
{
	build_shared_memory();
	for (auto _ : state)
	{
		pthread_mutex_lock(&area->mutex);
		area->counter++;
		pthread_mutex_unlock(&area->mutex);
	}
}
BENCHMARK(BM_PthreadMutexUncontended);

constexpr int kRoundsPerProcess = 100000;

enum class LockKind
{
	LWLock,
	PthreadMutex,
};

/* The work of one contending process. */
void
contend(LockKind kind)
{
	volatile int outside = 0;

	for (int i = 0; i < kRoundsPerProcess; i++)
	{
		if (kind == LockKind::LWLock)
			LWLockAcquire(area->lwlock, LW_EXCLUSIVE);
		else
			pthread_mutex_lock(&area->mutex);
		area->counter++;
		if (kind == LockKind::LWLock)
			LWLockRelease(area->lwlock);
		else
			pthread_mutex_unlock(&area->mutex);
		for (int k = 0; k < 20; k++)
			outside = outside + k;
	}
}

void
run_contended(benchmark::State &state, LockKind kind)
{
	int			nprocs = static_cast<int>(state.range(0));

	build_shared_memory();
	for (auto _ : state)
		vq_bench_run_children(nprocs, area->go, [kind] { contend(kind); });
	state.SetItemsProcessed(state.iterations() * nprocs * kRoundsPerProcess);
}

void
BM_LWLockContended(benchmark::State &state)
{
	run_contended(state, LockKind::LWLock);
}
BENCHMARK(BM_LWLockContended)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void
BM_PthreadMutexContended(benchmark::State &state)
{
	run_contended(state, LockKind::PthreadMutex);
}
BENCHMARK(BM_PthreadMutexContended)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
