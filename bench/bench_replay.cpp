/*
 * bench_replay.cpp
 *	  Replay: 32 MB of WAL of heap inserts (100-byte rows, one transaction,
 *	  about 250,000 of them) replayed by the redo loop onto the table's
 *	  emptied files, in MB of WAL per second; against pread() of the same
 *	  WAL, 8 KB at a time, from its segment files.  The two rates' ratio is
 *	  what replay costs over reading its input.
 *
 * The data directory is made under $VQ_BENCH_DIR (default /tmp); fsync is
 * off.  The benchmark process is a standalone server process with its own
 * record; the rows are inserted once, and each replay starts from a table
 * with no blocks and none of its pages in the pool, so every record is
 * applied.  The segments are in the page cache for both sides.
 */
#include "bench_cluster_catalog.h"

#include "catalog/vq_type_oids.h"
#include "vq_test_storage.h"

#include "access/heapam.h"
#include "access/timeline.h"
#include "access/xact.h"
#include "access/xlog_internal.h"
#include "access/xlog_recovery.h"
#include "access/xlog_redo.h"
#include "access/xlog_shared.h"
#include "storage/bufmgr.h"
#include "storage/smgr.h"
#include "utils/rel.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{

/* The WAL the rows are inserted until. */
constexpr WalPosition kWalBytes = 32 * 1024 * 1024;

/* The table and the WAL its rows were written in: [start, end). */
struct Workload
{
	Relation	rel = nullptr;
	WalPosition start = 0;
	WalPosition end = 0;
	int			rows = 0;
};

Workload   &
workload()
{
	static Workload w;

	if (w.rel != nullptr)
		return w;
	vq_bench_start_cluster_session("replay", 20000);
	w.rel = vq_bench_catalog_relation(16384, [] {
		vq_test_catalog_add_table({.relid = 16384, .name = "t", .columns = {{"c1", type_oid::bytea}}});
	});

	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();

	struct varlena *value = static_cast<struct varlena *>(palloc0(VARHDRSZ + 75));

	SET_VARSIZE(value, VARHDRSZ + 75);

	Datum		v = PointerGetDatum(value);
	bool		isnull = false;
	HeapTuple	tup = heap_form_tuple(RelationGetDescr(w.rel), &v, &isnull);
	CommandId	cid = GetCurrentCommandId(true);

	w.start = GetXLogInsertRecPtr();
	if (w.start % XLOG_BLCKSZ == 0)
		w.start += XLogPageHeaderSizeAt(w.start);
	for (int i = 0; GetXLogInsertRecPtr() - w.start < kWalBytes; i++)
	{
		memcpy(VARDATA_ANY(reinterpret_cast<char *>(tup->t_data) + tup->t_data->t_hoff), &i, sizeof(i));
		heap_insert(w.rel, tup, cid, 0, nullptr);
		w.rows++;
	}
	CommitTransactionCommand();
	w.end = GetXLogInsertRecPtr();
	XLogFlush(w.end);
	return w;
}

/* The table with no blocks and nothing of it in the pool. */
void
empty_table(Relation rel)
{
	RelFileNodeWithBackend rnode{rel->fileLocator, InvalidBackendId};

	DropRelFileNodesAllBuffers(&rnode, 1);
	RelationOpenSmgr(rel);
	smgrtruncate(rel->storage, MAIN_FORKNUM, 0);
}

/* Replays [start, end) with the start-up reader and redo loop, as crash recovery does. */
void
replay(const Workload &w)
{
	WalPageReadContext context{};
	WalReaderState *reader = XLogReaderAllocate(XLogPageRead, &context);

	reader->system_identifier = GetSystemIdentifier();
	recoveryTargetTLI = ThisTimeLineID;
	expectedTLEs = readTimeLineHistory(recoveryTargetTLI);
	curFileTLI = 0;
	readFile = -1;
	readSource = XLOG_FROM_ANY;
	currentSource = XLOG_FROM_ANY;
	minRecoveryPoint = 0;
	InRecovery = true;

	WalRecordHeader *record = ReadRecord(reader, w.start, PANIC, false);

	(void) RunRedoLoop(reader, record);
	if (XLogCtl->lastReplayedEndRecPtr < w.end)
		abort();
	InRecovery = false;
	XLogReaderFree(reader);
}

void
BM_ReplayHeapInserts(benchmark::State &state)
{
	Workload   &w = workload();

	for (auto _ : state)
	{
		state.PauseTiming();
		empty_table(w.rel);
		state.ResumeTiming();
		replay(w);
	}
	RelationOpenSmgr(w.rel);
	if (smgrnblocks(w.rel->storage, MAIN_FORKNUM) == 0)
		abort();				/* nothing was applied */
	state.SetBytesProcessed(state.iterations() * static_cast<int64>(w.end - w.start));
	state.SetItemsProcessed(state.iterations() * w.rows);
	state.counters["wal_MB"] = static_cast<double>(w.end - w.start) / (1024 * 1024);
}
BENCHMARK(BM_ReplayHeapInserts)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);

/* The same WAL read page by page from its segment files (items: rows' worth). */
void
BM_PreadSegments(benchmark::State &state)
{
	Workload   &w = workload();
	alignas(8) static char page[XLOG_BLCKSZ];

	for (auto _ : state)
	{
		WalSegmentNumber open_seg = 0;
		int			fd = -1;

		for (WalPosition pos = w.start - w.start % XLOG_BLCKSZ; pos < w.end; pos += XLOG_BLCKSZ)
		{
			if (fd < 0 || XLByteToSeg(pos) != open_seg)
			{
				char		path[MAXVQPATH];

				if (fd >= 0)
					close(fd);
				open_seg = XLByteToSeg(pos);
				XLogFilePath(path, ThisTimeLineID, open_seg);
				fd = open(path, O_RDONLY);
				if (fd < 0)
					abort();
			}
			if (pread(fd, page, XLOG_BLCKSZ, XLogSegmentOffset(pos)) != XLOG_BLCKSZ)
				abort();
			benchmark::DoNotOptimize(page[0]);
		}
		close(fd);
	}
	state.SetBytesProcessed(state.iterations() * static_cast<int64>(w.end - w.start));
	state.SetItemsProcessed(state.iterations() * w.rows);
	state.counters["wal_MB"] = static_cast<double>(w.end - w.start) / (1024 * 1024);
}
BENCHMARK(BM_PreadSegments)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
