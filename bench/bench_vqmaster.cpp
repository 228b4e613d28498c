/*
 * bench_vqmaster.cpp
 *	  What the supervisor adds to a connection, against the floor of the
 *	  same traffic between two plain processes:
 *	    - connection set-up (connect, start-up packet, the replies up to
 *	      ReadyForQuery, Terminate) against a TCP connect to a forked peer
 *	      that answers with as many bytes as the server did;
 *	    - a SELECT 1 round trip on an open session against a TCP ping-pong
 *	      of the same message sizes;
 *	    - a child start (the server program re-executed up to reading its
 *	      parameter block) against posix_spawn of /bin/true;
 *	    - on one open session, a Parse/Bind/Execute/Sync round trip of
 *	      SELECT $1::int4 against a simple-query SELECT 1.
 *
 * The server and the wire helpers are those of bench_wire.h.
 */
#include "bench_main.h"
#include "bench_wire.h"

#include "port/vq_child.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using namespace vq_wire;

void
BM_ServerConnectionSetUp(benchmark::State &state)
{
	BenchServer *srv = server_or_skip(state);

	if (srv == nullptr)
		return;
	const std::string packet = startup_packet();

	for (auto _ : state)
	{
		int			s = connect_to(srv->port);

		if (s < 0 || !send_all(s, packet) || read_until_ready(s) == 0)
		{
			state.SkipWithError("connection failed");
			return;
		}
		send_all(s, kTerminate);
		/* The server closes its end once the session has ended. */
		char		c;

		(void) recv(s, &c, 1, 0);
		close(s);
	}
}
BENCHMARK(BM_ServerConnectionSetUp)->UseRealTime();

void
BM_TcpConnectionPingPong(benchmark::State &state)
{
	BenchServer *srv = server_or_skip(state);

	if (srv == nullptr)
		return;
	const std::string packet = startup_packet();
	EchoPeer	peer(packet.size(), srv->startup_reply, true);

	for (auto _ : state)
	{
		int			s = connect_to(peer.port);

		if (s < 0 || !send_all(s, packet) || !recv_exactly(s, srv->startup_reply))
		{
			state.SkipWithError("connection failed");
			return;
		}
		send_all(s, kTerminate);
		close(s);
	}
}
BENCHMARK(BM_TcpConnectionPingPong)->UseRealTime();

void
BM_ServerSelect1(benchmark::State &state)
{
	BenchServer *srv = server_or_skip(state);

	if (srv == nullptr)
		return;
	int			s = connect_to(srv->port);

	if (s < 0 || !send_all(s, startup_packet()) || read_until_ready(s) == 0)
	{
		state.SkipWithError("connection failed");
		return;
	}
	for (auto _ : state)
	{
		send_all(s, kSelect1);
		if (read_until_ready(s) == 0)
		{
			state.SkipWithError("query failed");
			break;
		}
	}
	send_all(s, kTerminate);
	close(s);
}
BENCHMARK(BM_ServerSelect1)->UseRealTime();

void
BM_TcpQueryPingPong(benchmark::State &state)
{
	BenchServer *srv = server_or_skip(state);

	if (srv == nullptr)
		return;
	EchoPeer	peer(kSelect1.size(), srv->select_reply, false);
	int			s = connect_to(peer.port);

	for (auto _ : state)
	{
		send_all(s, kSelect1);
		if (!recv_exactly(s, srv->select_reply))
		{
			state.SkipWithError("ping-pong failed");
			break;
		}
	}
	close(s);
}
BENCHMARK(BM_TcpQueryPingPong)->UseRealTime();

/* Parse, Bind (one text parameter), Execute and Sync of the unnamed statement SELECT $1::int4. */
std::string
extended_select_param()
{
	return parse_message("", "SELECT $1::int4") + bind_message("", "7") + execute_message() + kSync;
}

/* One session shared by both kinds of round trip, so that they are measured on the same connection. */
int
shared_session(BenchServer *srv)
{
	static int	s = -1;

	if (s < 0)
	{
		s = connect_to(srv->port);
		if (s >= 0 && (!send_all(s, startup_packet()) || read_until_ready(s) == 0))
		{
			close(s);
			s = -1;
		}
	}
	return s;
}

/* Arg 0: simple query SELECT 1; arg 1: extended protocol SELECT $1::int4. */
void
BM_SessionRoundTrip(benchmark::State &state)
{
	BenchServer *srv = server_or_skip(state);

	if (srv == nullptr)
		return;
	const int	s = shared_session(srv);

	if (s < 0)
	{
		state.SkipWithError("connection failed");
		return;
	}
	const std::string request = state.range(0) == 0 ? kSelect1 : extended_select_param();

	for (auto _ : state)
	{
		send_all(s, request);
		if (read_until_ready(s) == 0)
		{
			state.SkipWithError("round trip failed");
			break;
		}
	}
}
BENCHMARK(BM_SessionRoundTrip)->Arg(0)->Arg(1)->UseRealTime();

/* Starts `argv` as the supervisor starts a child and waits for its exit. */
void
start_and_reap(char *const argv[])
{
	pid_t		pid = vq_exec_child(argv[0], argv, nullptr, 0);

	if (pid > 0)
		waitpid(pid, nullptr, 0);
}

void
BM_ChildStart(benchmark::State &state)
{
	/* A block descriptor that is not open: the child ends when it reads its block. */
	char		prog[sizeof kServerBinary];
	char		role[] = "--forkbackend";
	char		block[] = "999";
	char	   *argv[] = {prog, role, block, nullptr};

	memcpy(prog, kServerBinary, sizeof prog);
	/* Its complaint about the block goes nowhere. */
	int			saved_stderr = dup(2);
	int			devnull = open("/dev/null", O_WRONLY);

	dup2(devnull, 2);
	close(devnull);
	for (auto _ : state)
		start_and_reap(argv);
	dup2(saved_stderr, 2);
	close(saved_stderr);
}
BENCHMARK(BM_ChildStart)->UseRealTime();

void
BM_SpawnTrue(benchmark::State &state)
{
	char		prog[] = "/bin/true";
	char	   *argv[] = {prog, nullptr};

	for (auto _ : state)
		start_and_reap(argv);
}
BENCHMARK(BM_SpawnTrue)->UseRealTime();

}								/* namespace */

int
main(int argc, char **argv)
{
	return vq_bench_main(argc, argv);
}
