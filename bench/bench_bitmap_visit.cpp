/*
 * bench_bitmap_visit.cpp
 *	  What a bitmap heap scan costs per visited row when nearly every
 *	  matching row is on a page of its own, against the floor of visiting
 *	  the same pages through the buffer pool by hand (look up and pin,
 *	  share-lock, read the row's header, unlock and unpin).
 *
 * Repeated bitmap: a table of kPages pages of 100-byte committed rows, all
 * in the pool; the rows visited are one line of every third page, handed
 * to the bitmap in a scattered order as an index would give them.  Each
 * iteration of the measured case sorts the bitmap's pages (a new bitmap,
 * built outside the timing), iterates over it and loads every page as the
 * bitmap heap scan does (heap_bitmap_next_page: the look-ahead, pin, prune
 * check, lock, chain search under an MVCC snapshot) and reads each visible
 * row's header.  The floor visits the same pages in the same block order.
 * The same bitmap each time: its pages stay in the CPU caches.
 *
 * Scattered stream: a second table of kStreamPages pages (larger than the
 * CPU caches) and kStreamBitmaps different bitmaps of kStreamRows rows on
 * pages drawn at random, each visited once a round with the CPU caches
 * flushed before it, as a stream of different queries meets the pool; the
 * floor visits each bitmap's pages after the same flush.  Argument 1 is
 * the scan's path (with the look-ahead), 0 the page loads without it.
 *
 * x_anchor is the scan's time over the floor's; the target is <= 2.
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
constexpr BlockNumber kStreamPages = 24000;	/* 188 MB: several times the CPU caches */
constexpr int kStreamBitmaps = 48;
constexpr int kStreamRows = 2000;	/* rows of each stream bitmap, each on a page of its own */
constexpr int kPoolBuffers = 40960;
constexpr Size kRowBytes = 100;
constexpr OffsetNumber kLine = 17;	/* the line visited on each page */
constexpr Oid kRel = 16384;
constexpr Oid kStreamRel = 16385;
constexpr Size kFlushBytes = 96 << 20; /* written over to push the pages out of the CPU caches */

RelationData heap_rel;
FormData_vq_class heap_class;
RelationData stream_rel;
FormData_vq_class stream_class;
std::vector<ItemPointerData> visits;	/* in the scattered order the bitmap gets them */
std::vector<ItemPointerData> visits_in_block_order;	/* the order the scan visits them in */
std::vector<std::vector<ItemPointerData>> stream_visits;	/* per stream bitmap, scattered */
std::vector<std::vector<ItemPointerData>> stream_in_block_order;
std::vector<char> flush_area;
bool		built = false;

/* A table of `pages` pages filled with committed rows, every page read into the pool once. */
void
make_table(RelationData *rel, FormData_vq_class *cls, Oid rel_node, BlockNumber pages, char *page)
{
	vq_bench_make_heap(rel, cls, rel_node);
	for (BlockNumber b = 0; b < pages; b++)
	{
		smgrextend(rel->storage, MAIN_FORKNUM, b, page, true);
		ReleaseBuffer(ReadBuffer(rel, b));
	}
}

/* Pushes the tables' pages, the pool's headers and its lookup table out of the CPU caches. */
void
flush_cpu_caches()
{
	for (Size i = 0; i < flush_area.size(); i += 64)
		flush_area[i]++;
	benchmark::ClobberMemory();
}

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

	alignas(8) static char page[BLCKSZ];

	vq_bench_fill_committed_page<kRowBytes>(page);
	make_table(&heap_rel, &heap_class, kRel, kPages, page);
	make_table(&stream_rel, &stream_class, kStreamRel, kStreamPages, page);
	for (BlockNumber b = 0; b < kPages; b += 3)
	{
		ItemPointerData tid;

		ItemPointerSet(&tid, b, kLine);
		visits.push_back(tid);
	}
	std::mt19937 rng(145);

	visits_in_block_order = visits;
	std::shuffle(visits.begin(), visits.end(), rng);

	const OffsetNumber lines = PageGetMaxOffsetNumber(page);
	std::vector<BlockNumber> blocks(kStreamPages);

	for (BlockNumber b = 0; b < kStreamPages; b++)
		blocks[b] = b;
	for (int i = 0; i < kStreamBitmaps; i++)
	{
		std::vector<ItemPointerData> tids;

		std::shuffle(blocks.begin(), blocks.end(), rng);
		for (int r = 0; r < kStreamRows; r++)
		{
			ItemPointerData tid;

			ItemPointerSet(&tid, blocks[r], static_cast<OffsetNumber>(1 + rng() % lines));
			tids.push_back(tid);
		}
		stream_visits.push_back(tids);
		std::sort(tids.begin(), tids.end(), [](const ItemPointerData &a, const ItemPointerData &b) {
			return ItemPointerGetBlockNumber(&a) < ItemPointerGetBlockNumber(&b);
		});
		stream_in_block_order.push_back(tids);
	}
	flush_area.assign(kFlushBytes, 0);
	built = true;
}

/*
 * The floor: each page, in the block order the scan visits them in, looked
 * up, pinned, share-locked, its row's header read, unlocked and unpinned.
 */
void
floor_visit_of(Relation rel, const std::vector<ItemPointerData> &in_block_order)
{
	for (const ItemPointerData &tid : in_block_order)
	{
		Buffer		buf = ReadBuffer(rel, ItemPointerGetBlockNumber(&tid));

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
floor_visit()
{
	floor_visit_of(&heap_rel, visits_in_block_order);
}

/* A snapshot that sees every committed row of the tables. */
SnapshotData
bench_snapshot()
{
	SnapshotData snap = {};

	snap.visibility_routine = HeapTupleSatisfiesMVCC;
	snap.xmin = 200;
	snap.xmax = 200;
	RecentGlobalXmin = 200;
	return snap;
}

/* A bitmap of tids filled as an index scan fills it, in memory context cx (reset first). */
TIDBitmap *
fill_bitmap(MemoryContext cx, const std::vector<ItemPointerData> &tids)
{
	MemoryContextReset(cx);
	MemoryContext old = SwitchToMemoryContext(cx);
	TIDBitmap  *tbm = tbm_create(64L * 1024 * 1024);

	for (const ItemPointerData &tid : tids)
		tbm_add_tuples(tbm, &tid, 1, false);
	SwitchToMemoryContext(old);
	return tbm;
}

/*
 * Visits every page of the bitmap as the bitmap heap scan does (with the
 * look-ahead, or page loads without it) and reads each visible row's
 * header; the rows visited.
 */
int64
scan_bitmap(HeapScanDescriptor scan, TIDBitmap *tbm, bool look_ahead)
{
	TIDBitmapCursor *cursor = tbm_begin_iterate(tbm);
	TIDBitmapResult *entry;
	int64		rows = 0;

	if (look_ahead)
		heap_bitmap_begin(scan, cursor);
	while ((entry = look_ahead ? heap_bitmap_next_page(scan, cursor) : tbm_iterate(cursor)) != nullptr)
	{
		if (!look_ahead)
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
	return rows;
}

void
BM_BitmapHeapVisit(benchmark::State &state)
{
	build();

	SnapshotData snap = bench_snapshot();
	MemoryContext cx = AllocSetContextCreate(TopMemoryContext, "bitmap visit", 0, 8192, 8 * 1024 * 1024);
	HeapScanDescriptor scan = heap_beginscan_bm(&heap_rel, &snap, 0, nullptr);
	int64		rows = 0;
	double		seconds = 0;

	for (auto _ : state)
	{
		state.PauseTiming();
		/* A bitmap filled as an index scan fills it, outside the timing: its sort is timed. */
		TIDBitmap  *tbm = fill_bitmap(cx, visits);
		state.ResumeTiming();
		auto		t0 = std::chrono::steady_clock::now();

		rows += scan_bitmap(scan, tbm, true);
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
		state.counters["target"] = 2;
		state.counters["floor_ns_per_row"] = floor_seconds * 1e9 / static_cast<double>(visits.size());
	}
	MemoryContextDelete(cx);
}
BENCHMARK(BM_BitmapHeapVisit)->Unit(benchmark::kMicrosecond);

/*
 * The scattered stream: each iteration visits the next stream bitmap after
 * a flush of the CPU caches and, after another flush, its floor; x_anchor
 * is the sum of the scan's times over the sum of the floor's.
 */
void
BM_BitmapHeapVisitStream(benchmark::State &state)
{
	build();

	const bool	look_ahead = state.range(0) != 0;
	SnapshotData snap = bench_snapshot();
	MemoryContext cx = AllocSetContextCreate(TopMemoryContext, "bitmap stream", 0, 8192, 8 * 1024 * 1024);
	HeapScanDescriptor scan = heap_beginscan_bm(&stream_rel, &snap, 0, nullptr);
	int64		rows = 0;
	int64		expected = 0;
	double		seconds = 0;
	double		floor_seconds = 0;
	size_t		next = 0;

	for (auto _ : state)
	{
		const size_t i = next++ % stream_visits.size();

		state.PauseTiming();
		TIDBitmap  *tbm = fill_bitmap(cx, stream_visits[i]);

		flush_cpu_caches();
		state.ResumeTiming();
		auto		t0 = std::chrono::steady_clock::now();

		rows += scan_bitmap(scan, tbm, look_ahead);
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
		state.PauseTiming();
		expected += static_cast<int64>(stream_visits[i].size());
		flush_cpu_caches();
		t0 = std::chrono::steady_clock::now();
		floor_visit_of(&stream_rel, stream_in_block_order[i]);
		floor_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
		state.ResumeTiming();
	}
	heap_endscan(scan);
	if (rows != expected)
		state.SkipWithError("the scan did not return every row");
	state.SetItemsProcessed(rows);
	if (floor_seconds > 0)
	{
		state.counters["x_anchor"] = seconds / floor_seconds;
		state.counters["target"] = 2;
		state.counters["ns_per_row"] = seconds * 1e9 / static_cast<double>(rows);
		state.counters["floor_ns_per_row"] = floor_seconds * 1e9 / static_cast<double>(rows);
	}
	MemoryContextDelete(cx);
}
BENCHMARK(BM_BitmapHeapVisitStream)
	->ArgName("look_ahead")
	->Arg(1)
	->Arg(0)
	->Iterations(4 * kStreamBitmaps)
	->Unit(benchmark::kMicrosecond);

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
