/*
 * bench_lmgr.cpp
 *	  Heavyweight locks: an uncontended acquire and release of a weak
 *	  relation lock (the fast path) and of an object lock (the shared
 *	  tables), against a process-shared pthread mutex lock and unlock; and
 *	  the hand-over of a lock between two processes (release, the waiter
 *	  wakes and runs) against a two-process sem_post/sem_wait ping-pong.
 *
 * The server's shared memory is built as the supervisor builds it; this
 * process takes a record, and the partner of the hand-over is a forked
 * child with a record of its own, so a waiter sleeps on its semaphore as
 * in the server.
 */
#include "bench_cluster.h"

#include "port/vq_child.h"
#include "port/vq_signal.h"
#include "storage/ipc.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/shmem.h"
#include "utils/guc.h"
#include "utils/resowner.h"
#include "utils/timeout.h"
#include "vqmaster/autovacuum.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <semaphore.h>
#include <sys/wait.h>

namespace
{

struct BenchArea
{
	pthread_mutex_t mutex;
	sem_t		ping;			/* to the partner */
	sem_t		pong;			/* back */
	std::atomic<int> waiting;	/* the lock partner is about to wait */
	int64		counter;
};

BenchArea  *area = nullptr;
std::vector<pid_t> partners;

void
kill_partners()
{
	for (pid_t pid : partners)
		kill(pid, SIGKILL);
}

/* A process that takes heavyweight locks: its record, database and deadlock timeout. */
void
become_lock_taker()
{
	MyProcPid = getpid();
	InitProcess();
	InitLocks();				/* a private lock table of its own, not the parent's copy */
	MyDatabaseId = 1;
	MyProc->databaseId = 1;
	InitializeTimeouts();
	RegisterTimeout(TIMEOUT_DEADLOCK_CHECK, CheckDeadLock);
	DeadlockTimeout = 1000000;
	LockTimeout = 0;
}

/* The server's shared memory and this process's record, once for the whole program. */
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
		.max_locks_per_transaction = 64,
		.wal_buffers = 0,
	});
	RequestAddinShmemSpace(sizeof(BenchArea));
	area = static_cast<BenchArea *>(vq_bench_shared_memory("lmgr", sizeof(BenchArea)));

	vq_bench_shared_mutex_init(&area->mutex);
	sem_init(&area->ping, 1, 0);
	sem_init(&area->pong, 1, 0);
	become_lock_taker();
	std::atexit(kill_partners);
}

LockTag
relation_tag()
{
	LockTag		tag;

	SET_LOCKTAG_RELATION(tag, 1, 16384);
	return tag;
}

LockTag
object_tag()
{
	LockTag		tag;

	SET_LOCKTAG_OBJECT(tag, 1, 2615, 16390, 0);
	return tag;
}

void
BM_FastPathRelationLock(benchmark::State &state)
{
	build_shared_memory();
	LockTag		tag = relation_tag();

	for (auto _ : state)
	{
		(void) LockAcquire(&tag, AccessShareLock, false, false);
		LockRelease(&tag, AccessShareLock, false);
	}
}
BENCHMARK(BM_FastPathRelationLock);

void
BM_SharedTableObjectLock(benchmark::State &state)
{
	build_shared_memory();
	LockTag		tag = object_tag();

	for (auto _ : state)
	{
		(void) LockAcquire(&tag, ShareLock, false, false);
		LockRelease(&tag, ShareLock, false);
	}
}
BENCHMARK(BM_SharedTableObjectLock);

void
BM_PthreadMutexLockUnlock(benchmark::State &state)
{
	build_shared_memory();
	for (auto _ : state)
	{
		pthread_mutex_lock(&area->mutex);
		area->counter++;
		pthread_mutex_unlock(&area->mutex);
	}
}
BENCHMARK(BM_PthreadMutexLockUnlock);

/*
 * The partner takes the object lock in AccessExclusiveLock and gives it
 * back, forever: each of its requests waits until this process releases,
 * and each of this process's requests until the partner releases.  One
 * iteration is therefore two hand-overs: release here, the partner wakes
 * holding the lock; release there, this process wakes holding it.
 */
void
BM_HeavyweightLockHandOver(benchmark::State &state)
{
	build_shared_memory();
	LockTag		tag = object_tag();
	static bool started = false;

	/* Held from the first run on: between runs the partner sleeps, queued. */
	if (!started)
		(void) LockAcquire(&tag, AccessExclusiveLock, false, false);
	if (!started)
	{
		pid_t		pid = vq_fork_child();

		if (pid == 0)
		{
			MyProc = nullptr;	/* the parent's; this child takes its own */
			become_lock_taker();
			area->waiting = 1;
			for (;;)
			{
				(void) LockAcquire(&tag, AccessExclusiveLock, false, false);
				LockRelease(&tag, AccessExclusiveLock, false);
			}
		}
		partners.push_back(pid);
		started = true;
		while (area->waiting.load() == 0)
			;
	}
	/* Until the partner is queued behind this process. */
	while (LockHasWaiters(&tag, AccessExclusiveLock, false) == false)
		;
	for (auto _ : state)
	{
		LockRelease(&tag, AccessExclusiveLock, false);
		(void) LockAcquire(&tag, AccessExclusiveLock, false, false);
	}
	state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_HeavyweightLockHandOver)->UseRealTime();

/* The same two hand-overs with bare semaphores: post to the partner, wait for its post. */
void
BM_SemaphorePingPong(benchmark::State &state)
{
	build_shared_memory();
	static bool started = false;

	if (!started)
	{
		pid_t		pid = vq_fork_child();

		if (pid == 0)
		{
			for (;;)
			{
				while (sem_wait(&area->ping) != 0)
					;
				sem_post(&area->pong);
			}
		}
		partners.push_back(pid);
		started = true;
	}
	for (auto _ : state)
	{
		sem_post(&area->ping);
		while (sem_wait(&area->pong) != 0)
			;
	}
	state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SemaphorePingPong)->UseRealTime();

}								/* namespace */

VQ_BENCHMARK_MAIN();
