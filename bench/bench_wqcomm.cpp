/*
 * bench_wqcomm.cpp
 *	  Output through the session's send buffer against plain sends: one
 *	  million DataRow messages with a 30-byte body queued one by one with
 *	  wq_putmessage and flushed every 100 messages, read by a second process
 *	  over a socket pair; and the same bytes sent with send() in 8 KB blocks.
 *
 * The difference is the price of framing each message and copying it into
 * the send buffer, and of the flushes, which write less than a full block.
 */
#include "bench_main.h"

#include "libwq/libwq-be.h"
#include "libwq/session_io.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int kMessages = 1000000;
constexpr int kBodyLength = 30;
constexpr int kFlushEvery = 100;
constexpr size_t kWireLength = 1 + 4 + kBodyLength;

/*
 * A process that reads the socket to its end and counts the bytes; it
 * closes its copy of the writing end, or the end would never come.
 */
pid_t
start_reader(int fd, int writing_end)
{
	pid_t		pid = fork();

	if (pid == 0)
	{
		static char buf[65536];

		close(writing_end);
		size_t		total = 0;

		for (;;)
		{
			ssize_t		n = read(fd, buf, sizeof(buf));

			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0)
				break;
			total += static_cast<size_t>(n);
		}
		_exit(total == kMessages * kWireLength ? 0 : 1);
	}
	return pid;
}

bool
reader_saw_everything(pid_t pid)
{
	int			status = 0;

	while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
		;
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/*
 * Each iteration: a new socket pair, a reader on one end, and write_all
 * writing the whole stream to the other.
 */
template <typename F>
void
run_with_reader(benchmark::State &state, F write_all)
{
	for (auto _ : state)
	{
		int			sv[2];

		if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
		{
			state.SkipWithError("socketpair failed");
			break;
		}

		pid_t		reader = start_reader(sv[1], sv[0]);

		close(sv[1]);
		write_all(sv[0]);
		close(sv[0]);
		if (!reader_saw_everything(reader))
		{
			state.SkipWithError("the reader did not get every byte");
			break;
		}
	}
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kMessages * kWireLength));
}

void
BM_PutMessageDataRows(benchmark::State &state)
{
	char		body[kBodyLength];

	memset(body, 'v', sizeof(body));
	ClientProtocolVersion = VQ_PROTOCOL(3, 0);
	run_with_reader(state, [&](int fd) {
		Port		port;

		memset(&port, 0, sizeof(port));
		port.client_socket = fd;
		MyProcPort = &port;
		wq_init();
		for (int i = 0; i < kMessages; i++)
		{
			(void) wq_putmessage('D', body, sizeof(body));
			if ((i + 1) % kFlushEvery == 0)
				(void) wq_flush();
		}
		(void) wq_flush();
		MyProcPort = nullptr;
	});
}
BENCHMARK(BM_PutMessageDataRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void
BM_SendBlocksOfTheSameBytes(benchmark::State &state)
{
	static char block[8192];

	for (size_t i = 0; i < sizeof(block); i++)
		block[i] = (i % kWireLength == 0) ? 'D' : 'v';
	run_with_reader(state, [&](int fd) {
		size_t		left = kMessages * kWireLength;

		while (left > 0)
		{
			ssize_t		n = send(fd, block, Min(left, sizeof(block)), MSG_NOSIGNAL);

			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0)
				break;
			left -= static_cast<size_t>(n);
		}
	});
}
BENCHMARK(BM_SendBlocksOfTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}								/* namespace */

VQ_BENCHMARK_MAIN();
