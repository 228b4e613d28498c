/*
 * bench_wire.h
 *	  A server on a scratch copy of the tests' cluster and the wire
 *	  protocol spoken to it over loopback TCP without the client library:
 *	  messages built and read by hand, and a forked peer that answers a
 *	  request of some size with a canned reply of another (the floor the
 *	  server's round trips are compared with).
 *
 * The server runs from build/bin/vortaq (VQ_BENCH_BUILD_DIR) on a copy of
 * VQ_BENCH_CLUSTER in a scratch directory under $VQ_BENCH_DIR (default
 * /tmp), on a port the kernel had free.  The server refuses root: run the
 * program as another user.
 */
#ifndef VQ_BENCH_WIRE_H
#define VQ_BENCH_WIRE_H

#include <benchmark/benchmark.h>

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
#include <unistd.h>

extern char **environ;

namespace vq_wire
{


inline const char kServerBinary[] = VQ_BENCH_BUILD_DIR "/bin/vortaq";

/* A port nobody listens on just now. */
inline int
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

inline int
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

inline bool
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

/* Reads count bytes, appended to into unless it is null. */
inline bool
recv_exactly(int s, size_t count, std::string *into = nullptr)
{
	char		buf[8192];

	while (count > 0)
	{
		ssize_t		n = recv(s, buf, std::min(count, sizeof buf), 0);

		if (n <= 0)
			return false;
		if (into != nullptr)
			into->append(buf, static_cast<size_t>(n));
		count -= static_cast<size_t>(n);
	}
	return true;
}

/*
 * Reads protocol messages up to 'Z', appended to into unless it is null;
 * the bytes read, or 0 on failure.
 */
inline size_t
read_until_ready(int s, std::string *into = nullptr)
{
	size_t		total = 0;

	for (;;)
	{
		char		head[5];

		if (recv(s, head, 5, MSG_WAITALL) != 5)
			return 0;
		uint32_t	len;

		memcpy(&len, head + 1, 4);
		len = ntohl(len);
		if (into != nullptr)
			into->append(head, 5);
		if (!recv_exactly(s, len - 4, into))
			return 0;
		total += 1 + len;
		if (head[0] == 'Z')
			return total;
	}
}

inline std::string
message(char type, const std::string &body)
{
	uint32_t	len = htonl(static_cast<uint32_t>(body.size() + 4));
	std::string m(1, type);

	m.append(reinterpret_cast<const char *>(&len), 4);
	return m + body;
}

inline std::string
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

/* Parse of sql as the statement name (empty: the unnamed one), no parameter types given. */
inline std::string
parse_message(const std::string &name, const std::string &sql)
{
	const uint16_t no_types = 0;
	std::string body = name + '\0' + sql + '\0';

	body.append(reinterpret_cast<const char *>(&no_types), 2);
	return message('P', body);
}

/* Bind of the statement name to the unnamed portal, one text parameter, text results. */
inline std::string
bind_message(const std::string &name, const std::string &value)
{
	std::string body(1, '\0');	/* the unnamed portal */
	const uint16_t one = htons(1);
	const uint32_t len = htonl(static_cast<uint32_t>(value.size()));

	body += name + '\0';
	body.append(2, '\0');		/* no format codes: text */
	body.append(reinterpret_cast<const char *>(&one), 2);
	body.append(reinterpret_cast<const char *>(&len), 4);
	body += value;
	body.append(2, '\0');		/* no result format codes */
	return message('B', body);
}

/* Execute of the unnamed portal, all rows. */
inline std::string
execute_message()
{
	return message('E', std::string(5, '\0'));
}

inline const std::string kTerminate = message('X', "");
inline const std::string kSelect1 = message('Q', std::string("SELECT 1") + '\0');
inline const std::string kSync = message('S', "");
inline const std::string kDescribePortal = message('D', std::string("P") + '\0');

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
		std::string templ = std::string(base != nullptr ? base : "/tmp") + "/bench_server.XXXXXX";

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

inline BenchServer *
server()
{
	static BenchServer srv;
	static bool started = srv.start();

	return started ? &srv : nullptr;
}

/* The server, or none after marking the benchmark skipped. */
inline BenchServer *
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

}								/* namespace vq_wire */

#endif							/* VQ_BENCH_WIRE_H */
