/*
 * bench_shmem_ring.cpp
 *	  1 GB from one process to another through the shared-memory ring of
 *	  libshmemjni (1 MB ring), against the anchor: the same bytes through a
 *	  pipe between the same two processes, in 1 MB writes and reads.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ipc_shmem.h"

namespace
{

constexpr int64_t kTotal = INT64_C(1) << 30;
constexpr int32_t kChunk = 1 << 20;

void
BM_ShmemRing(benchmark::State &state)
{
	char		token[] = "/tmp/vq_bench_ring_XXXXXX";
	const int	fd = mkstemp(token);

	close(fd);
	for (auto _ : state)
	{
		/* The forced free below removes the token file with the segment. */
		close(open(token, O_CREAT | O_WRONLY, 0600));

		IpcStatus	st;
		char	   *ring = ipc_allocate(token, kChunk, false, &st);

		if (ring == nullptr)
		{
			state.SkipWithError(st.message.c_str());
			break;
		}
		const int	shm_id = ipc_shared_memory_id(ring);
		const pid_t pid = fork();

		if (pid == 0)
		{
			IpcStatus	cst;
			char	   *peer = ipc_attach(shm_id, false, &cst);
			std::vector<char> src(kChunk, 'x');

			for (int64_t done = 0; done < kTotal; done += kChunk)
				ipc_write("bench", peer, kChunk,
						  [&](void *dst, int64_t at, int64_t n) {
							  memcpy(dst, src.data() + at, static_cast<size_t>(n));
							  return true;
						  }, &cst);
			_exit(cst.failed() ? 1 : 0);
		}
		std::vector<char> dst(kChunk);
		int64_t		done = 0;

		while (done < kTotal)
		{
			const int64_t n = ipc_read("bench", ring, kChunk,
									   [&](const void *src, int64_t at, int64_t len) {
										   memcpy(dst.data() + at, src, static_cast<size_t>(len));
										   return true;
									   }, &st);

			if (n <= 0)
				break;
			done += n;
		}
		waitpid(pid, nullptr, 0);
		ipc_free(token, ring, true);
		benchmark::DoNotOptimize(dst.data());
	}
	unlink(token);
	state.SetBytesProcessed(state.iterations() * kTotal);
}

void
BM_PipeAnchor(benchmark::State &state)
{
	for (auto _ : state)
	{
		int			fds[2];

		if (pipe(fds) != 0)
		{
			state.SkipWithError("pipe");
			break;
		}
		const pid_t pid = fork();

		if (pid == 0)
		{
			close(fds[0]);
			std::vector<char> src(kChunk, 'x');

			for (int64_t done = 0; done < kTotal;)
			{
				const ssize_t n = write(fds[1], src.data(), kChunk);

				if (n <= 0)
					_exit(1);
				done += n;
			}
			_exit(0);
		}
		close(fds[1]);
		std::vector<char> dst(kChunk);
		int64_t		done = 0;

		while (done < kTotal)
		{
			const ssize_t n = read(fds[0], dst.data(), kChunk);

			if (n <= 0)
				break;
			done += n;
		}
		close(fds[0]);
		waitpid(pid, nullptr, 0);
		benchmark::DoNotOptimize(dst.data());
	}
	state.SetBytesProcessed(state.iterations() * kTotal);
}

}							/* namespace */

BENCHMARK(BM_ShmemRing)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PipeAnchor)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
