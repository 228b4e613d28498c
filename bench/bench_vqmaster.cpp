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
 * The server runs from build/bin/vortaq on a copy of the tests' cluster
 * (VQ_BENCH_CLUSTER) in a scratch directory under $VQ_BENCH_DIR (default
 * /tmp), on a port the kernel had free.  The server refuses root: run the
 * program as another user.
 */
#include "bench_main.h"

#include "port/vq_child.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{

const char kServerBinary[] = VQ_BENCH_BUILD_DIR "/bin/vortaq";

/* A port nobody listens on just now. */
int
free_port()
{
	int			s = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in a{};

	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
	socklen_t	len = sizeof a;

	getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
	close(s);
	return ntohs(a.sin_port);
}

int
connect_to(int port)
{
	int			s = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in a{};
	int			one = 1;

	a.sin_family = AF_INET;
	a.sin_port = htons(static_cast<uint16_t>(port));
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
	if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
	{
		close(s);
		return -1;
	}
	return s;
}

bool
send_all(int s, const std::string &data)
{
	size_t		done = 0;

	while (done < data.size())
	{
		ssize_t		n = send(s, data.data() + done, data.size() - done, MSG_NOSIGNAL);

		if (n <= 0)
			return false;
		done += static_cast<size_t>(n);
	}
	return true;
}

bool
recv_exactly(int s, size_t count)
{
	char		buf[8192];

	while (count > 0)
	{
		ssize_t		n = recv(s, buf, std::min(count, sizeof buf), 0);

		if (n <= 0)
			return false;
		count -= static_cast<size_t>(n);
	}
	return true;
}

/* Reads protocol messages up to 'Z'; the bytes read, or 0 on failure. */
size_t
read_until_ready(int s)
{
	size_t		total = 0;

	for (;;)
	{
		unsigned char head[5];

		if (recv(s, head, 5, MSG_WAITALL) != 5)
			return 0;
		uint32_t	len;

		memcpy(&len, head + 1, 4);
		len = ntohl(len);
		if (!recv_exactly(s, len - 4))
			return 0;
		total += 1 + len;
		if (head[0] == 'Z')
			return total;
	}
}

std::string
message(char type, const std::string &body)
{
	uint32_t	len = htonl(static_cast<uint32_t>(body.size() + 4));
	std::string m(1, type);

	m.append(reinterpret_cast<const char *>(&len), 4);
	return m + body;
}

std::string
startup_packet()
{
	std::string body;
	uint32_t	version = htonl(3u << 16);

	body.append(reinterpret_cast<const char *>(&version), 4);
	for (const char *s : {"user", "vqsuper", "database", "template1"})
		body.append(s, strlen(s) + 1);
	body.push_back('\0');

	uint32_t	len = htonl(static_cast<uint32_t>(body.size() + 4));

	return std::string(reinterpret_cast<const char *>(&len), 4) + body;
}

const std::string kTerminate = message('X', "");
const std::string kSelect1 = message('Q', std::string("SELECT 1") + '\0');

/* The server on a scratch copy of the cluster, for the whole program. */
struct BenchServer
{
	std::string dir;
	int			port = 0;
	pid_t		pid = -1;
	size_t		startup_reply = 0;	/* bytes of the replies to a start-up packet */
	size_t		select_reply = 0;	/* bytes of the replies to SELECT 1 */

	bool start()
	{
		const char *base = getenv("VQ_BENCH_DIR");
		std::string templ = std::string(base != nullptr ? base : "/tmp") + "/bench_vqmaster.XXXXXX";

		if (mkdtemp(templ.data()) == nullptr)
			return false;
		dir = templ;
		std::filesystem::copy(VQ_BENCH_CLUSTER, dir, std::filesystem::copy_options::recursive);
		std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
		port = free_port();

		std::string portarg = std::to_string(port);
		std::string log = dir + "/bench_server.log";
		char		prog[sizeof kServerBinary];
		char		dflag[] = "-D";
		char		pflag[] = "-p";
		char	   *argv[] = {prog, dflag, dir.data(), pflag, portarg.data(), nullptr};
		posix_spawn_file_actions_t actions;

		memcpy(prog, kServerBinary, sizeof prog);
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		if (posix_spawn(&pid, kServerBinary, &actions, nullptr, argv, environ) != 0)
			return false;
		posix_spawn_file_actions_destroy(&actions);

		/* Ready once a session can start. */
		for (int attempt = 0; attempt < 600; attempt++)
		{
			int			s = connect_to(port);

			if (s >= 0)
			{
				send_all(s, startup_packet());
				startup_reply = read_until_ready(s);
				send_all(s, kSelect1);
				select_reply = read_until_ready(s);
				send_all(s, kTerminate);
				close(s);
				if (startup_reply > 0 && select_reply > 0)
					return true;
			}
			usleep(50 * 1000);
		}
		return false;
	}

	~BenchServer()
	{
		if (pid > 0)
		{
			kill(pid, SIGINT);
			waitpid(pid, nullptr, 0);
		}
		if (!dir.empty())
			std::filesystem::remove_all(dir);
	}
};

BenchServer *
server()
{
	static BenchServer srv;
	static bool started = srv.start();

	return started ? &srv : nullptr;
}

/* The server, or none after marking the benchmark skipped. */
BenchServer *
server_or_skip(benchmark::State &state)
{
	BenchServer *srv = server();

	if (srv == nullptr)
		state.SkipWithError("the server did not start (run as a user other than root)");
	return srv;
}

/* A forked peer: per connection, reads `request` bytes and answers `reply` bytes, until EOF. */
struct EchoPeer
{
	int			port = 0;
	pid_t		pid = -1;

	EchoPeer(size_t request, size_t reply, bool per_connection)
	{
		int			ls = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in a{};
		int			one = 1;

		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
		bind(ls, reinterpret_cast<sockaddr *>(&a), sizeof a);
		listen(ls, 64);
		socklen_t	len = sizeof a;

		getsockname(ls, reinterpret_cast<sockaddr *>(&a), &len);
		port = ntohs(a.sin_port);
		pid = fork();
		if (pid != 0)
		{
			close(ls);
			return;
		}
		const std::string answer(reply, 'x');

		for (;;)
		{
			int			s = accept(ls, nullptr, nullptr);

			if (s < 0)
				_exit(0);
			setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
			/* A connection-set-up peer answers once; a ping-pong peer until EOF. */
			do
			{
				if (!recv_exactly(s, request) || !send_all(s, answer))
					break;
			} while (!per_connection);
			if (per_connection)
				recv_exactly(s, kTerminate.size());
			close(s);
		}
	}

	~EchoPeer()
	{
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
};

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
	const uint16_t no_types = 0;
	std::string parse(1, '\0');

	parse += std::string("SELECT $1::int4") + '\0';
	parse.append(reinterpret_cast<const char *>(&no_types), 2);

	std::string bind(2, '\0');	/* unnamed portal and statement */
	const uint16_t one = htons(1);
	const uint32_t len = htonl(1);

	bind.append(2, '\0');		/* no format codes: text */
	bind.append(reinterpret_cast<const char *>(&one), 2);
	bind.append(reinterpret_cast<const char *>(&len), 4);
	bind += '7';
	bind.append(2, '\0');		/* no result format codes */

	std::string execute(1, '\0');

	execute.append(4, '\0');	/* all rows */
	return message('P', parse) + message('B', bind) + message('E', execute) + message('S', "");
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
