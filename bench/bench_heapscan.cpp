/*
 * bench_heapscan.cpp
 *	  A sequential scan of a table whose pages are all in the buffer pool,
 *	  under an MVCC snapshot (page at a time: each page is share-locked once
 *	  and every row judged), with rows already hinted committed and with the
 *	  pages marked all-visible, against a memcpy of the same bytes.  Rows and
 *	  bytes per second are reported for each.
 *
 * The table is 200 pages of 100-byte rows (fewer than a quarter of the
 * 1024-buffer pool, so the scan uses no ring and stays in the pool).
 */
#include "bench_cluster.h"
#include "bench_heap.h"

#include "access/heapam.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/smgr.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/tqual.h"

#include <cstring>
#include <vector>

namespace
{

constexpr BlockNumber kBlocks = 200;
constexpr Size kRowBytes = 100;	/* the stored row, header included */
constexpr Oid kRel = 16384;

RelationData heap_rel;
FormData_vq_class heap_class;
int64		rows_in_table = 0;
bool		built = false;

/* Fills a page with committed 100-byte rows; all_visible sets the page's flag too. */
void
fill_page(char *page, bool all_visible)
{
	vq_bench_fill_committed_page<kRowBytes>(page);
	if (all_visible)
		reinterpret_cast<PageHeader>(page)->pd_flags |= PD_ALL_VISIBLE;
}

void
build(bool all_visible)
{
	if (!built)
	{
		apply_small_cluster_settings(vq_bench_cluster_settings);
		enableFsync = false;
		(void) vq_bench_shared_memory("heapscan", 0);
		vq_bench_buffer_access();

		vq_bench_make_heap(&heap_rel, &heap_class, kRel);
		built = true;
	}

	/* Rewrites the pages in the pool with the visibility wanted. */
	alignas(8) static char page[BLCKSZ];

	for (BlockNumber b = 0; b < kBlocks; b++)
	{
		fill_page(page, all_visible);
		if (b >= smgrnblocks(heap_rel.storage, MAIN_FORKNUM))
			smgrextend(heap_rel.storage, MAIN_FORKNUM, b, page, true);
		Buffer		buf = ReadBuffer(&heap_rel, b);

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		memcpy(BufferGetPage(buf), page, BLCKSZ);
		MarkBufferDirty(buf);
		UnlockReleaseBuffer(buf);
	}
	rows_in_table = static_cast<int64>(kBlocks) * PageGetMaxOffsetNumber(page);
}

void
run_scan(benchmark::State &state, bool all_visible)
{
	build(all_visible);

	SnapshotData snap = {};

	snap.visibility_routine = HeapTupleSatisfiesMVCC;
	snap.xmin = 200;
	snap.xmax = 200;

	int64		rows = 0;

	for (auto _ : state)
	{
		HeapScanDescriptor scan = heap_beginscan(&heap_rel, &snap, 0, nullptr);
		HeapTuple	t;

		while ((t = heap_getnext(scan, ForwardScanDirection)) != nullptr)
		{
			benchmark::DoNotOptimize(t->t_data);
			rows++;
		}
		heap_endscan(scan);
	}
	if (rows != state.iterations() * rows_in_table)
		state.SkipWithError("the scan did not return every row");
	state.SetItemsProcessed(rows);
	state.SetBytesProcessed(state.iterations() * static_cast<int64>(kBlocks) * BLCKSZ);
}

void
BM_SeqScanHinted(benchmark::State &state)
{
	run_scan(state, false);
}
BENCHMARK(BM_SeqScanHinted)->Unit(benchmark::kMicrosecond);

void
BM_SeqScanAllVisible(benchmark::State &state)
{
	run_scan(state, true);
}
BENCHMARK(BM_SeqScanAllVisible)->Unit(benchmark::kMicrosecond);

/* The same bytes copied with memcpy, counted as the same rows. */
void
BM_MemcpyTableBytes(benchmark::State &state)
{
	build(false);
	std::vector<char> src(static_cast<size_t>(kBlocks) * BLCKSZ, 1);
	std::vector<char> dst(src.size());

	for (auto _ : state)
	{
		memcpy(dst.data(), src.data(), src.size());
		benchmark::DoNotOptimize(dst.data());
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * rows_in_table);
	state.SetBytesProcessed(state.iterations() * static_cast<int64>(src.size()));
}
BENCHMARK(BM_MemcpyTableBytes)->Unit(benchmark::kMicrosecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
