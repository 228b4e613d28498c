/*
 * bench_main.h
 *	  The entry of the benchmark programs that run server code: the root
 *	  memory context first, as in every server process, then the benchmarks.
 */
#ifndef VQ_BENCH_MAIN_H
#define VQ_BENCH_MAIN_H

#include <benchmark/benchmark.h>

#include "vortaq.h"

#include "miscadmin.h"
#include "utils/memutils.h"

#include <unistd.h>

inline int
vq_bench_main(int argc, char **argv)
{
	MemoryContextInit();
	MyProcPid = getpid();
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}

#define VQ_BENCHMARK_MAIN() \
	int main(int argc, char **argv) { return vq_bench_main(argc, argv); }

#endif							/* VQ_BENCH_MAIN_H */
