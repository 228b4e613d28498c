/*
 * bench_mmgr.cpp
 *	  Speed of the allocation front ends against the C library.
 *
 * PallocPfree/N and MallocFree/N time one allocation and one free of N bytes
 * in a reused context (allocation set, default sizes) and in the process heap;
 * both run entirely from free lists once warm, which is the common case for
 * per-tuple work.  The Batch pair allocates 64 chunks and then gives them all
 * back (a context reset against 64 frees), the pattern of per-query memory.
 *
 * DedicatedFree/N frees N chunks of 9000 bytes (above the chunk limit, so
 * each has a block of its own) in allocation order, newest block first in the
 * set's list; the time per free must not grow with N.  MallocDedicatedFree/N
 * does the same with malloc'd blocks of the same size: the heap's own share.
 */
#include "bench_main.h"

#include <cstdlib>
#include <vector>

#include "vortaq.h"
#include "utils/memutils.h"

namespace
{

MemoryContext
BenchContext()
{
	static MemoryContext context =
		AllocSetContextCreate(TopMemoryContext, "bench", ALLOCSET_DEFAULT_SIZES);

	return context;
}

void
PallocPfree(benchmark::State &state)
{
	const Size	size = (Size) state.range(0);
	MemoryContext old = SwitchToMemoryContext(BenchContext());

	for (auto _ : state)
	{
		void	   *p = palloc(size);

		benchmark::DoNotOptimize(p);
		pfree(p);
	}
	SwitchToMemoryContext(old);
	MemoryContextReset(BenchContext());
}

void
MallocFree(benchmark::State &state)
{
	const size_t size = (size_t) state.range(0);

	for (auto _ : state)
	{
		void	   *p = malloc(size);

		benchmark::DoNotOptimize(p);
		free(p);
	}
}

void
Palloc0Pfree(benchmark::State &state)
{
	const Size	size = (Size) state.range(0);
	MemoryContext old = SwitchToMemoryContext(BenchContext());

	for (auto _ : state)
	{
		void	   *p = palloc0(size);

		benchmark::DoNotOptimize(p);
		pfree(p);
	}
	SwitchToMemoryContext(old);
	MemoryContextReset(BenchContext());
}

void
CallocFree(benchmark::State &state)
{
	const size_t size = (size_t) state.range(0);

	for (auto _ : state)
	{
		void	   *p = calloc(1, size);

		benchmark::DoNotOptimize(p);
		free(p);
	}
}

constexpr int BATCH = 64;

void
PallocBatchReset(benchmark::State &state)
{
	const Size	size = (Size) state.range(0);
	MemoryContext context = BenchContext();
	MemoryContext old = SwitchToMemoryContext(context);

	for (auto _ : state)
	{
		for (int i = 0; i < BATCH; i++)
			benchmark::DoNotOptimize(palloc(size));
		MemoryContextReset(context);
	}
	SwitchToMemoryContext(old);
	state.SetItemsProcessed(state.iterations() * BATCH);
}

void
MallocBatchFree(benchmark::State &state)
{
	const size_t size = (size_t) state.range(0);
	void	   *chunks[BATCH];

	for (auto _ : state)
	{
		for (int i = 0; i < BATCH; i++)
		{
			chunks[i] = malloc(size);
			benchmark::DoNotOptimize(chunks[i]);
		}
		for (int i = 0; i < BATCH; i++)
			free(chunks[i]);
	}
	state.SetItemsProcessed(state.iterations() * BATCH);
}

void
DedicatedFree(benchmark::State &state)
{
	const int	n = (int) state.range(0);
	MemoryContext context = BenchContext();
	std::vector<void *> chunks((size_t) n);

	for (auto _ : state)
	{
		state.PauseTiming();
		for (int i = 0; i < n; i++)
			chunks[(size_t) i] = MemoryContextAlloc(context, 9000);
		state.ResumeTiming();
		for (int i = 0; i < n; i++)
			pfree(chunks[(size_t) i]);
	}
	MemoryContextReset(context);
	state.SetItemsProcessed(state.iterations() * n);
}

void
MallocDedicatedFree(benchmark::State &state)
{
	const int	n = (int) state.range(0);
	std::vector<void *> blocks((size_t) n);

	for (auto _ : state)
	{
		state.PauseTiming();
		for (int i = 0; i < n; i++)
		{
			blocks[(size_t) i] = malloc(9000 + ALLOCSET_BLOCKHDRSZ + ALLOCSET_CHUNKHDRSZ);
			benchmark::DoNotOptimize(blocks[(size_t) i]);
		}
		state.ResumeTiming();
		for (int i = 0; i < n; i++)
			free(blocks[(size_t) i]);
	}
	state.SetItemsProcessed(state.iterations() * n);
}

}							/* namespace */

BENCHMARK(PallocPfree)->RangeMultiplier(2)->Range(8, 8192);
BENCHMARK(MallocFree)->RangeMultiplier(2)->Range(8, 8192);
BENCHMARK(Palloc0Pfree)->Arg(64)->Arg(1024);
BENCHMARK(CallocFree)->Arg(64)->Arg(1024);
BENCHMARK(PallocBatchReset)->Arg(32)->Arg(256);
BENCHMARK(MallocBatchFree)->Arg(32)->Arg(256);
BENCHMARK(DedicatedFree)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)
	->Unit(benchmark::kMicrosecond);
BENCHMARK(MallocDedicatedFree)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)
	->Unit(benchmark::kMicrosecond);

VQ_BENCHMARK_MAIN()
