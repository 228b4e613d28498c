/*
 * bench_bufmgr.cpp
 *	  The buffer manager's two common paths: ReadBuffer + ReleaseBuffer of a
 *	  page already in the pool (one process, and 8 processes on the same
 *	  page and on pages of their own) against an 8 KB memcpy, and reading
 *	  pages that are only in the operating system's page cache through the
 *	  pool against a plain pread of 8 KB.
 *
 * Shared memory is built as the supervisor builds it; the processes of the
 * multi-process cases are forked children that take a process record, so
 * lightweight-lock waiters sleep on their semaphores as in the server.
 */
#include "bench_cluster.h"

#include "miscadmin.h"

#include "catalog/vq_builtin_oids.h"
#include "port/vq_child.h"
#include "port/vq_signal.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/shmem.h"
#include "storage/smgr.h"
#include "utils/guc.h"
#include "utils/rel.h"
#include "utils/resowner.h"
#include "vqmaster/autovacuum.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace
{

constexpr int kPoolBuffers = 1024;
constexpr BlockNumber kHotBlocks = 64;	/* pages kept in the pool */
constexpr BlockNumber kColdBlocks = 4096;	/* four times the pool: every read misses */
constexpr Oid kHotRel = 10;
constexpr Oid kColdRel = 11;

struct BenchArea
{
	std::atomic<int> go;
};

BenchArea  *area = nullptr;
RelationData hot_rel;
RelationData cold_rel;
FormData_vq_class bench_class_row{.relpersistence = RELPERSISTENCE_PERMANENT};

RelationData
make_relation(Oid relNode)
{
	RelationData rel;

	memset(static_cast<void *>(&rel), 0, sizeof(rel));
	rel.fileLocator = RelFileNode{tablespace_oid::vq_default, 5, relNode};
	rel.tempBackend = InvalidBackendId;
	rel.classRow = &bench_class_row;
	return rel;
}

void
make_file(Oid relNode, BlockNumber nblocks)
{
	SMgrRelation smgr = smgropen(RelFileNode{tablespace_oid::vq_default, 5, relNode}, InvalidBackendId);
	alignas(8) char page[BLCKSZ];

	smgrcreate(smgr, MAIN_FORKNUM, false);
	for (BlockNumber b = 0; b < nblocks; b++)
	{
		PageInit(page, BLCKSZ, 0);
		smgrextend(smgr, MAIN_FORKNUM, b, page, true);
	}
}

/* The server's shared memory and two relations, once for the whole program. */
void
build()
{
	if (area != nullptr)
		return;
	/* The sizes given as 0 are left as they are before any setting is made. */
	apply_small_cluster_settings({
		.max_connections = 10,
		.autovacuum_max_workers = 1,
		.max_prepared_transactions = 0,
		.shared_buffers = kPoolBuffers,
		.max_locks_per_transaction = 0,
		.wal_buffers = 0,
	});
	enableFsync = false;
	RequestAddinShmemSpace(sizeof(BenchArea));
	area = static_cast<BenchArea *>(vq_bench_shared_memory("bufmgr", sizeof(BenchArea)));
	vq_bench_buffer_access();
	make_file(kHotRel, kHotBlocks);
	make_file(kColdRel, kColdBlocks);
	hot_rel = make_relation(kHotRel);
	cold_rel = make_relation(kColdRel);
}

void
BM_ReadReleaseHit(benchmark::State &state)
{
	build();
	ReleaseBuffer(ReadBuffer(&hot_rel, 0));
	for (auto _ : state)
		ReleaseBuffer(ReadBuffer(&hot_rel, 0));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadReleaseHit);

void
BM_Memcpy8K(benchmark::State &state)
{
	alignas(64) static char src[BLCKSZ];
	alignas(64) static char dst[BLCKSZ];

	for (auto _ : state)
	{
		memcpy(dst, src, BLCKSZ);
		benchmark::DoNotOptimize(dst);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Memcpy8K);

constexpr int kHitsPerProcess = 200000;

/* state.range(0) processes, each reading and releasing a page kHitsPerProcess times. */
void
run_hits(benchmark::State &state, bool same_page)
{
	int			nprocs = static_cast<int>(state.range(0));

	build();
	for (BlockNumber b = 0; b < kHotBlocks; b++)
		ReleaseBuffer(ReadBuffer(&hot_rel, b));
	for (auto _ : state)
	{
		std::vector<pid_t> pids;

		area->go = 0;
		for (int p = 0; p < nprocs; p++)
		{
			pid_t		pid = vq_fork_child();

			if (pid == 0)
			{
				MyProcPid = getpid();
				InitProcess();
				InitBufferPoolAccess();
				BlockNumber blk = same_page ? 0 : static_cast<BlockNumber>(p);

				while (area->go.load() == 0)
					;
				for (int i = 0; i < kHitsPerProcess; i++)
					ReleaseBuffer(ReadBuffer(&hot_rel, blk));
				proc_exit(0);
			}
			pids.push_back(pid);
		}
		area->go = 1;
		for (pid_t pid : pids)
			while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
				;
	}
	state.SetItemsProcessed(state.iterations() * nprocs * kHitsPerProcess);
}

void
BM_ReadReleaseHitSamePage(benchmark::State &state)
{
	run_hits(state, true);
}
BENCHMARK(BM_ReadReleaseHitSamePage)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void
BM_ReadReleaseHitOwnPages(benchmark::State &state)
{
	run_hits(state, false);
}
BENCHMARK(BM_ReadReleaseHitOwnPages)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

/* Reads cycle over a file four times the pool, so each one replaces a buffer. */
void
BM_ReadMissFromPageCache(benchmark::State &state)
{
	build();
	BlockNumber blk = 0;

	for (BlockNumber b = 0; b < kColdBlocks; b++)
		ReleaseBuffer(ReadBuffer(&cold_rel, b));
	for (auto _ : state)
	{
		ReleaseBuffer(ReadBuffer(&cold_rel, blk));
		if (++blk == kColdBlocks)
			blk = 0;
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadMissFromPageCache);

void
BM_Pread8K(benchmark::State &state)
{
	build();
	int			fd = open("base/5/11", O_RDONLY);
	alignas(64) static char page[BLCKSZ];
	BlockNumber blk = 0;

	if (fd < 0)
		abort();
	for (auto _ : state)
	{
		if (pread(fd, page, BLCKSZ, static_cast<off_t>(blk) * BLCKSZ) != BLCKSZ)
			abort();
		if (++blk == kColdBlocks)
			blk = 0;
	}
	close(fd);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Pread8K);

}								/* namespace */

VQ_BENCHMARK_MAIN();
