/*
 * bench_latch.cpp
 *	  The round trip between two processes through latches against a plain
 *	  pipe ping-pong: one process sets the other's latch, the other wakes
 *	  from its wait and sets a latch back, and the first wakes in turn.
 *
 * Both sides use the interruptible wait (poll over the signal event and
 * the latch's eventfd), so the difference to the pipe is the price of the
 * latch protocol and of the wider poll.
 */
#include "bench_main.h"

#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_child.h"
#include "storage/latch.h"
#include "utils/memutils.h"

#include <atomic>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

struct LatchPair
{
	Latch		ping;			/* the child's */
	Latch		pong;			/* the parent's */
	std::atomic<int> stop;
};

void
BM_LatchRoundTrip(benchmark::State &state)
{
	void	   *mem = mmap(nullptr, sizeof(LatchPair), PROT_READ | PROT_WRITE,
						   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	LatchPair  *lp = new (mem) LatchPair;

	InitSharedLatch(&lp->ping);
	InitSharedLatch(&lp->pong);
	lp->stop.store(0);
	OwnLatch(&lp->pong);

	pid_t		child = vq_fork_child();

	if (child == 0)
	{
		OwnLatch(&lp->ping);
		for (;;)
		{
			WaitLatch(&lp->ping, WAKE_LATCH_SET, -1);
			ResetLatch(&lp->ping);
			if (lp->stop.load())
				_exit(0);
			SetLatch(&lp->pong);
		}
	}
	for (auto _ : state)
	{
		SetLatch(&lp->ping);
		WaitLatch(&lp->pong, WAKE_LATCH_SET, -1);
		ResetLatch(&lp->pong);
	}
	lp->stop.store(1);
	SetLatch(&lp->ping);
	waitpid(child, nullptr, 0);
	DisownLatch(&lp->pong);
	latch_close_shared_events();
	munmap(mem, sizeof(LatchPair));
}
BENCHMARK(BM_LatchRoundTrip)->UseRealTime();

void
BM_PipeRoundTrip(benchmark::State &state)
{
	int			to_child[2];
	int			to_parent[2];

	if (pipe(to_child) != 0 || pipe(to_parent) != 0)
	{
		state.SkipWithError("pipe failed");
		return;
	}

	pid_t		child = fork();

	if (child == 0)
	{
		char		c;

		while (read(to_child[0], &c, 1) == 1 && c != 'q')
			if (write(to_parent[1], &c, 1) != 1)
				break;
		_exit(0);
	}
	char		c = 'p';

	for (auto _ : state)
	{
		if (write(to_child[1], &c, 1) != 1 || read(to_parent[0], &c, 1) != 1)
		{
			state.SkipWithError("pipe round trip failed");
			break;
		}
	}
	c = 'q';
	if (write(to_child[1], &c, 1) != 1)
		kill(child, SIGKILL);
	waitpid(child, nullptr, 0);
	for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]})
		close(fd);
}
BENCHMARK(BM_PipeRoundTrip)->UseRealTime();

}								/* namespace */

VQ_BENCHMARK_MAIN()
