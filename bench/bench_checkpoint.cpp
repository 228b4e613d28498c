/*
 * bench_checkpoint.cpp
 *	  A checkpoint of N dirty buffers of one relation (an immediate, forced
 *	  checkpoint: the buffer writes, the sync of the relation file, the
 *	  checkpoint record flushed and the control file written), against its
 *	  floor: pwrite of N 8 KB pages to a file of the same disk and one fsync
 *	  of it.  The ratio of the two times is what the checkpoint adds to the
 *	  bare I/O.
 *
 * fsync is on for both.  The data directory is made under $VQ_BENCH_DIR
 * (default /tmp).  Dirtying the buffers before each checkpoint is outside
 * the timed part.
 */
#include "bench_cluster.h"

#include "access/xlog.h"
#include "storage/bufmgr.h"
#include "catalog/vq_builtin_oids.h"
#include "storage/bufpage.h"
#include "storage/smgr.h"
#include "utils/guc.h"
#include "vqmaster/checkpointer.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr Oid kRelNode = 70000;
constexpr BlockNumber kMaxBlocks = 1000;

RelFileNode
bench_node()
{
	return RelFileNode{tablespace_oid::vq_default, 5, kRelNode};
}

/* The session and a relation of kMaxBlocks pages, once for the program. */
void
build()
{
	static bool built = false;

	if (built)
		return;
	vq_bench_start_session("checkpoint", 1024);
	mkdir("base", 0700);
	mkdir("base/5", 0700);
	CurrentResourceOwner = ResourceOwnerCreate(nullptr, "bench");

	SMgrRelation smgr = smgropen(bench_node(), InvalidBackendId);
	alignas(8) char page[BLCKSZ];

	smgrcreate(smgr, MAIN_FORKNUM, false);
	for (BlockNumber b = 0; b < kMaxBlocks; b++)
	{
		PageInit(page, BLCKSZ, 0);
		smgrextend(smgr, MAIN_FORKNUM, b, page, true);
	}
	enableFsync = true;
	CreateCheckPoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE);
	built = true;
}

/* Changes one byte of each of the first n pages and marks them dirty. */
void
dirty_pages(BlockNumber n)
{
	for (BlockNumber b = 0; b < n; b++)
	{
		Buffer		buffer = ReadBufferWithoutRelcache(bench_node(), MAIN_FORKNUM, b, RBM_NORMAL, nullptr);

		LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
		char	   *page = BufferGetPage(buffer);

		page[BLCKSZ - 1]++;
		MarkBufferDirty(buffer);
		UnlockReleaseBuffer(buffer);
	}
}

void
BM_CheckpointDirtyBuffers(benchmark::State &state)
{
	const BlockNumber n = static_cast<BlockNumber>(state.range(0));

	build();
	for (auto _ : state)
	{
		state.PauseTiming();
		dirty_pages(n);
		state.ResumeTiming();
		CreateCheckPoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE);
	}
	state.SetBytesProcessed(state.iterations() * n * BLCKSZ);
}
BENCHMARK(BM_CheckpointDirtyBuffers)->Arg(64)->Arg(256)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

/* The floor: N pages written with pwrite and one fsync of the file. */
void
BM_PwritePagesAndFsync(benchmark::State &state)
{
	const BlockNumber n = static_cast<BlockNumber>(state.range(0));

	build();

	int			fd = open("pwrite_probe", O_RDWR | O_CREAT, 0600);
	alignas(8192) static char page[BLCKSZ];

	if (fd < 0)
		abort();
	for (BlockNumber b = 0; b < n; b++)
		if (pwrite(fd, page, BLCKSZ, (off_t) b * BLCKSZ) != BLCKSZ)
			abort();
	if (fsync(fd) != 0)
		abort();
	for (auto _ : state)
	{
		page[BLCKSZ - 1]++;
		for (BlockNumber b = 0; b < n; b++)
			if (pwrite(fd, page, BLCKSZ, (off_t) b * BLCKSZ) != BLCKSZ)
				abort();
		if (fsync(fd) != 0)
			abort();
	}
	close(fd);
	unlink("pwrite_probe");
	state.SetBytesProcessed(state.iterations() * n * BLCKSZ);
}
BENCHMARK(BM_PwritePagesAndFsync)->Arg(64)->Arg(256)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
