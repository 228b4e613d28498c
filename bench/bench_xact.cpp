/*
 * bench_xact.cpp
 *	  Synchronous commits: transactions per second of one process, each
 *	  with a transaction id and one 100-byte record before its commit, so
 *	  that the commit record is flushed before the commit returns; against
 *	  the rate of one fdatasync of an 8 KB page rewritten in place on the
 *	  same disk (the bound of a lone committer).
 *
 * The data directory is made under $VQ_BENCH_DIR (default /tmp); WAL uses
 * the default sync method.  The benchmark process is a standalone server
 * process with its own record.
 */
#include "bench_cluster.h"

#include "access/rmgr.h"
#include "access/xact.h"
#include "access/xloginsert.h"
#include "catalog/vq_control.h"
#include "storage/proc.h"
#include "storage/sinvaladt.h"
#include "utils/memutils.h"
#include "utils/portal.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{

bool		started = false;

void
start_cluster()
{
	if (started)
		return;
	apply_small_cluster_settings(vq_bench_cluster_settings);
	enableFsync = true;
	sync_method = SYNC_METHOD_OPEN_DSYNC;
	(void) vq_bench_bootstrap_cluster("xact", 64);
	InitProcess();
	SharedInvalBackendInit(false);
	InitXLOGAccess();
	EnablePortalManager();
	started = true;
}

/* One single-statement transaction with an id and a record of its own: a synchronous commit. */
void
BM_SynchronousCommit(benchmark::State &state)
{
	start_cluster();
	synchronous_commit = static_cast<int>(state.range(0));

	char		payload[100] = {};

	for (auto _ : state)
	{
		SetCurrentStatementStartTimestamp();
		StartTransactionCommand();
		(void) GetTopTransactionId();

		WalRecordPiece piece = {payload, sizeof payload, 0, false, nullptr};

		(void) XLogInsert(RM_XLOG_ID, XLOG_NOOP, &piece);
		CommitTransactionCommand();
	}
	state.SetItemsProcessed(state.iterations());
}
/* synchronous_commit on (3) and off (0). */
BENCHMARK(BM_SynchronousCommit)->Arg(3)->Arg(0)->UseRealTime();

/* One 8 KB page rewritten in place and made durable. */
void
BM_Fdatasync8k(benchmark::State &state)
{
	start_cluster();
	vq_bench_fdatasync_8k(state);
}
BENCHMARK(BM_Fdatasync8k)->UseRealTime();

}								/* namespace */

VQ_BENCHMARK_MAIN();
