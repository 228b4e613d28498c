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
#include "port/vq_child.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "utils/memutils.h"

#include <atomic>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

/*
 * Runs work in nprocs forked children that each take a process record (as
 * sessions do) and start together when go becomes 1; waits for all of them.
 * For programs whose shared memory is built.
 */
template <typename F>
void
vq_bench_run_children(int nprocs, std::atomic<int> &go, F work)
{
	std::vector<pid_t> pids;

	go = 0;
	for (int p = 0; p < nprocs; p++)
	{
		pid_t		pid = vq_fork_child();

		if (pid == 0)
		{
			MyProcPid = getpid();
			InitProcess();
			while (go.load() == 0)
				;
			work();
			proc_exit(0);
		}
		pids.push_back(pid);
	}
	go = 1;
	/* The signal layer's handlers do not restart system calls. */
	for (pid_t pid : pids)
		while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
			;
}

#define VQ_BENCHMARK_MAIN() \
	int main(int argc, char **argv) { return vq_bench_main(argc, argv); }

#endif							/* VQ_BENCH_MAIN_H */
