/*
 * bench_bitmap_visit.cpp
 *	  What a bitmap heap scan costs per visited row when nearly every
 *	  matching row is on a page of its own, against the floor of visiting
 *	  the same pages through the buffer pool by hand (look up and pin,
 *	  share-lock, read the row's header, unlock and unpin).
 *
 * The table is kPages pages of 100-byte committed rows, all in the pool;
 * the rows visited are one line of every third page, handed to the bitmap
 * in a scattered order as an index would give them.  Each iteration of the
 * measured case sorts the bitmap's pages (a new bitmap, built outside the
 * timing), iterates over it and loads every page as the bitmap heap scan
 * does (heap_bitmap_load_page: pin, prune check, lock, chain search under
 * an MVCC snapshot) and reads each visible row's header.  The floor visits
 * the same pages in the same block order.  x_anchor is the scan's time
 * over the floor's; the target is <= 2.
 */
#include "bench_anchor.h"
#include "bench_cluster.h"
#include "bench_heap.h"

#include "access/heapam.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "nodes/tidbitmap.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/procarray.h"
#include "storage/smgr.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/tqual.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace
{

constexpr BlockNumber kPages = 12000;
constexpr int kPoolBuffers = 16384;
constexpr Size kRowBytes = 100;
constexpr OffsetNumber kLine = 17;	/* the line visited on each page */
constexpr Oid kRel = 16384;

RelationData heap_rel;
FormData_vq_class heap_class;
std::vector<ItemPointerData> visits;	/* in the scattered order the bitmap gets them */
std::vector<ItemPointerData> visits_in_block_order;	/* the order the scan visits them in */
bool		built = false;

void
build()
{
	if (built)
		return;
	SmallClusterSettings settings = vq_bench_cluster_settings;

	settings.shared_buffers = kPoolBuffers;
	apply_small_cluster_settings(settings);
	enableFsync = false;
	(void) vq_bench_shared_memory("bitmap_visit", 0);
	vq_bench_buffer_access();

	vq_bench_make_heap(&heap_rel, &heap_class, kRel);

	alignas(8) static char page[BLCKSZ];

	vq_bench_fill_committed_page<kRowBytes>(page);
	for (BlockNumber b = 0; b < kPages; b++)
	{
		smgrextend(heap_rel.storage, MAIN_FORKNUM, b, page, true);
		ReleaseBuffer(ReadBuffer(&heap_rel, b));
		if (b % 3 == 0)
		{
			ItemPointerData tid;

			ItemPointerSet(&tid, b, kLine);
			visits.push_back(tid);
		}
	}
	std::mt19937 rng(145);

	visits_in_block_order = visits;
	std::shuffle(visits.begin(), visits.end(), rng);
	built = true;
}

/*
 * The floor: each page, in the block order the scan visits them in, looked
 * up, pinned, share-locked, its row's header read, unlocked and unpinned.
 */
void
floor_visit()
{
	for (const ItemPointerData &tid : visits_in_block_order)
	{
		Buffer		buf = ReadBuffer(&heap_rel, ItemPointerGetBlockNumber(&tid));

		LockBuffer(buf, BUFFER_LOCK_SHARE);
		Page		page = BufferGetPage(buf);
		HeapTupleHeader h = reinterpret_cast<HeapTupleHeader>(
			PageGetItem(page, PageGetItemId(page, ItemPointerGetOffsetNumber(&tid))));

		benchmark::DoNotOptimize(h->t_infomask);
		LockBuffer(buf, BUFFER_LOCK_UNLOCK);
		ReleaseBuffer(buf);
	}
}

void
BM_BitmapHeapVisit(benchmark::State &state)
{
	build();

	SnapshotData snap = {};

	snap.visibility_routine = HeapTupleSatisfiesMVCC;
	snap.xmin = 200;
	snap.xmax = 200;
	RecentGlobalXmin = 200;

	MemoryContext cx = AllocSetContextCreate(TopMemoryContext, "bitmap visit", 0, 8192, 8 * 1024 * 1024);
	HeapScanDescriptor scan = heap_beginscan_bm(&heap_rel, &snap, 0, nullptr);
	int64		rows = 0;
	TIDBitmap  *tbm = nullptr;

	/* A bitmap filled as an index scan fills it, outside the timing: its sort is timed. */
	auto		fresh_bitmap = [&]() {
		MemoryContextReset(cx);
		MemoryContext old = SwitchToMemoryContext(cx);

		tbm = tbm_create(64L * 1024 * 1024);
		for (const ItemPointerData &tid : visits)
			tbm_add_tuples(tbm, &tid, 1, false);
		SwitchToMemoryContext(old);
	};
	auto		work = [&]() {
		TIDBitmapCursor *cursor = tbm_begin_iterate(tbm);
		TIDBitmapResult *entry;

		while ((entry = tbm_iterate(cursor)) != nullptr)
		{
			heap_bitmap_load_page(scan, entry);
			for (int i = 0; i < scan->rs_ntuples; i++)
			{
				vq_heap_point_at_item(&scan->rs_ctup, BufferGetPage(scan->rs_cbuf), scan->rs_cblock,
									  scan->rs_vistuples[i]);
				benchmark::DoNotOptimize(scan->rs_ctup.t_data->t_infomask);
				rows++;
			}
		}
		tbm_end_iterate(cursor);
	};
	double		seconds = 0;

	for (auto _ : state)
	{
		state.PauseTiming();
		fresh_bitmap();
		state.ResumeTiming();
		auto		t0 = std::chrono::steady_clock::now();

		work();
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	}
	heap_endscan(scan);
	if (rows != state.iterations() * static_cast<int64>(visits.size()))
		state.SkipWithError("the scan did not return every row");
	state.SetItemsProcessed(rows);
	const double floor_seconds = vq_bench_best_seconds(floor_visit);

	if (state.iterations() > 0)
	{
		state.counters["x_anchor"] = seconds / static_cast<double>(state.iterations()) / floor_seconds;
		state.counters["floor_ns_per_row"] = floor_seconds * 1e9 / static_cast<double>(visits.size());
	}
	MemoryContextDelete(cx);
}
BENCHMARK(BM_BitmapHeapVisit)->Unit(benchmark::kMicrosecond);

/* The floor alone, rows per second. */
void
BM_BufferPoolVisitFloor(benchmark::State &state)
{
	build();
	for (auto _ : state)
		floor_visit();
	state.SetItemsProcessed(state.iterations() * static_cast<int64>(visits.size()));
}
BENCHMARK(BM_BufferPoolVisitFloor)->Unit(benchmark::kMicrosecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
