/*
 * bench_anchor.h
 *	  A benchmark measured against its anchor in the same run: the time of
 *	  each iteration of the measured work is added up, the anchor (a plain
 *	  C++ loop over the same values) is timed as the best of five runs, and
 *	  the ratio of the two is the counter x_anchor.  Server and client
 *	  benchmarks both use it; it needs only the benchmark library.
 */
#ifndef VQ_BENCH_ANCHOR_H
#define VQ_BENCH_ANCHOR_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

/* Seconds of the best of five runs of f. */
template <typename F>
double
vq_bench_best_seconds(F f)
{
	double		best = 1e9;

	for (int rep = 0; rep < 5; rep++)
	{
		auto		t0 = std::chrono::steady_clock::now();

		f();
		best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
	}
	return best;
}

/*
 * Runs work once per iteration, items per run, and reports its time per
 * iteration over the best time of anchor as x_anchor.
 */
template <typename W, typename A>
void
vq_bench_against_anchor(benchmark::State &state, int64_t items, W work, A anchor)
{
	double		seconds = 0;

	for (auto _ : state)
	{
		auto		t0 = std::chrono::steady_clock::now();

		work();
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * items);
	if (state.iterations() > 0)
		state.counters["x_anchor"] = seconds / static_cast<double>(state.iterations()) /
			vq_bench_best_seconds(anchor);
}

#endif							/* VQ_BENCH_ANCHOR_H */
