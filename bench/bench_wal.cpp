/*
 * bench_wal.cpp
 *	  WAL insertion and commit flushes: records per second committed by 1,
 *	  4 and 16 processes, each commit a 100-byte record followed by
 *	  XLogFlush of its end, either serialised (every commit pays its own
 *	  flush) or concurrent (committers share flushes, the group flush); and
 *	  the rate of one fdatasync of an 8 KB page rewritten in place on the
 *	  same disk, the bound a single committer's flush rate is measured
 *	  against.
 *
 * The data directory is made under $VQ_BENCH_DIR (default /tmp); WAL uses
 * the default sync method (open_datasync: O_DSYNC, O_DIRECT at wal_level
 * minimal).  Committers are forked children with their own process record,
 * as sessions are.
 */
#include "bench_cluster.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xloginsert.h"
#include "common/rmtree.h"
#include "port/vq_child.h"
#include "port/vq_signal.h"
#include "storage/ipc.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/shmem.h"
#include "utils/guc.h"

#include <atomic>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace
{

struct BenchArea
{
	LWLockId	serial;			/* held around a whole commit in the serialised mode */
	std::atomic<int> go;
};

BenchArea  *area = nullptr;

/* A bootstrapped cluster's shared memory and WAL, once for the whole program. */
void
start_wal()
{
	if (area != nullptr)
		return;
	apply_small_cluster_settings(vq_bench_cluster_settings);
	enableFsync = true;
	sync_method = SYNC_METHOD_OPEN_DSYNC;
	RequestAddinShmemSpace(sizeof(BenchArea));
	area = static_cast<BenchArea *>(vq_bench_bootstrap_cluster("wal", sizeof(BenchArea)));
	area->serial = LWLockAssign();
}

WalPosition
insert_commit_record()
{
	static char body[100];
	WalRecordPiece piece{body, sizeof(body), 0, false, nullptr};

	return XLogInsert(RM_XLOG_ID, 0x20, &piece);
}

enum class CommitMode
{
	Serialised,
	Group,
};

/* Every run commits this many records in all, shared among its processes. */
constexpr int kCommitsPerRun = 960;

void
commit_loop(CommitMode mode, int commits)
{
	for (int i = 0; i < commits; i++)
	{
		if (mode == CommitMode::Serialised)
			LWLockAcquire(area->serial, LW_EXCLUSIVE);
		XLogFlush(insert_commit_record());
		if (mode == CommitMode::Serialised)
			LWLockRelease(area->serial);
	}
}

void
run_commits(benchmark::State &state, CommitMode mode)
{
	int			nprocs = static_cast<int>(state.range(0));
	int			per_process = kCommitsPerRun / nprocs;

	start_wal();
	for (auto _ : state)
		vq_bench_run_children(nprocs, area->go, [=] { commit_loop(mode, per_process); });
	state.SetItemsProcessed(state.iterations() * nprocs * per_process);
}

void
BM_CommitFlushEach(benchmark::State &state)
{
	run_commits(state, CommitMode::Serialised);
}
BENCHMARK(BM_CommitFlushEach)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

void
BM_CommitGroupFlush(benchmark::State &state)
{
	run_commits(state, CommitMode::Group);
}
BENCHMARK(BM_CommitGroupFlush)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

/* One 8 KB page rewritten in place and made durable, as a lone committer's flush does at best. */
void
BM_Fdatasync8k(benchmark::State &state)
{
	start_wal();
	vq_bench_fdatasync_8k(state);
}
BENCHMARK(BM_Fdatasync8k)->UseRealTime();

}								/* namespace */

VQ_BENCHMARK_MAIN();
