/*
 * bench_point_select.cpp
 *	  A point select by primary key on an open session over loopback TCP,
 *	  against a TCP ping-pong of the same message sizes measured in the
 *	  same run:
 *	    - simple: the query SELECT * FROM t WHERE id = 42;
 *	    - named: Bind/Describe/Execute/Sync of a statement prepared once
 *	      (SELECT * FROM t WHERE id = $1, the parameter 42 as text);
 *	    - unnamed: Parse/Bind/Describe/Execute/Sync of the unnamed
 *	      statement, the same text and parameter;
 *	    - SELECT 1 by the simple query, for comparison.
 *  t is (id int PRIMARY KEY, name text, amount int) with 100,000 rows,
 *  made once per run.
 *
 * Each case sends its request and reads the replies up to ReadyForQuery,
 * one round trip per iteration; then a forked peer answers requests of the
 * request's size with as many bytes as the server's reply held, as many
 * times.  The counters: ratio (the statement's round trip over the
 * ping-pong's), pingpong_us (one ping-pong round trip) and server_cpu_us
 * (the CPU time of the session's server process per statement, from
 * /proc/PID/schedstat, where PID is the one the server sent at start-up).
 *
 *	  build/bench_point_select --benchmark_min_time=2
 *
 * The server refuses root: run the program as another user (see
 * bench_wire.h).  Instructions per statement (the simple query and EXECUTE
 * through the stand-alone backend): bench/statements_across_builds.sh.
 */
#include "bench_main.h"
#include "bench_wire.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{

using namespace vq_wire;

constexpr int kRows = 100000;
const char kStatementName[] = "vq_point";

/* A session's socket and the process id its server sent (BackendKeyData), or -1 and 0. */
struct Session
{
	int			s = -1;
	long		pid = 0;
};

/* The pid in the start-up replies: the first field of the 'K' message. */
long
backend_pid(const std::string &replies)
{
	for (size_t at = 0; at + 5 <= replies.size();)
	{
		uint32_t	len;

		memcpy(&len, replies.data() + at + 1, 4);
		len = ntohl(len);
		if (replies[at] == 'K' && len >= 8)
		{
			uint32_t	pid;

			memcpy(&pid, replies.data() + at + 5, 4);
			return static_cast<long>(ntohl(pid));
		}
		at += 1 + len;
	}
	return 0;
}

/* Whether the replies hold an error ('E'). */
bool
holds_error(const std::string &replies)
{
	for (size_t at = 0; at + 5 <= replies.size();)
	{
		uint32_t	len;

		memcpy(&len, replies.data() + at + 1, 4);
		if (replies[at] == 'E')
			return true;
		at += 1 + ntohl(len);
	}
	return false;
}

/* One round trip: the request sent, the replies read; false on an error or a lost connection. */
bool
round_trip(int s, const std::string &request, std::string *replies = nullptr)
{
	std::string local;
	std::string *into = replies != nullptr ? replies : &local;

	into->clear();
	return send_all(s, request) && read_until_ready(s, into) > 0 && !holds_error(*into);
}

Session
open_session(int port)
{
	Session		session;
	std::string replies;

	session.s = connect_to(port);
	if (session.s < 0)
		return session;
	if (!send_all(session.s, startup_packet()) || read_until_ready(session.s, &replies) == 0)
	{
		close(session.s);
		session.s = -1;
		return session;
	}
	session.pid = backend_pid(replies);
	return session;
}

/* The table, made once per run. */
bool
make_table(BenchServer *srv)
{
	static int	made = -1;

	if (made < 0)
	{
		Session		session = open_session(srv->port);
		const std::string sql =
			"CREATE TABLE t (id int PRIMARY KEY, name text, amount int); "
			"INSERT INTO t SELECT g, 'name ' || g, g % 1000 FROM generate_series(1, " + std::to_string(kRows) +
			") g; ANALYZE t";

		made = session.s >= 0 && round_trip(session.s, message('Q', sql + '\0'));
		if (session.s >= 0)
		{
			send_all(session.s, kTerminate);
			close(session.s);
		}
	}
	return made == 1;
}

/* The server process's CPU time so far, in microseconds (0 when /proc has no account of it). */
double
process_cpu_us(long pid)
{
	std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
	unsigned long long ns = 0;

	if (!(sched >> ns))
		return 0;
	return static_cast<double>(ns) / 1000.0;
}

/* The microseconds per round trip of count ping-pongs of the sizes given. */
double
pingpong_us(size_t request_size, size_t reply_size, int64_t count)
{
	EchoPeer	peer(request_size, reply_size, false);
	int			s = connect_to(peer.port);
	const std::string request(request_size, 'x');

	if (s < 0)
		return 0;
	const auto	start = std::chrono::steady_clock::now();

	for (int64_t i = 0; i < count; i++)
		if (!send_all(s, request) || !recv_exactly(s, reply_size))
			break;

	const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();

	close(s);
	return us / static_cast<double>(count);
}

const char *const kCaseNames[] = {"simple", "named", "unnamed", "select1"};

/* Arg: 0 simple, 1 named, 2 unnamed, 3 SELECT 1. */
void
BM_PointSelect(benchmark::State &state)
{
	BenchServer *srv = server_or_skip(state);

	if (srv == nullptr)
		return;
	if (!make_table(srv))
	{
		state.SkipWithError("could not make the table");
		return;
	}
	state.SetLabel(kCaseNames[state.range(0)]);

	const std::string sql_literal = "SELECT * FROM t WHERE id = 42";
	const std::string sql_param = "SELECT * FROM t WHERE id = $1";
	std::string request;

	switch (state.range(0))
	{
		case 0:
			request = message('Q', sql_literal + '\0');
			break;
		case 1:
			request = bind_message(kStatementName, "42") + kDescribePortal + execute_message() + kSync;
			break;
		case 2:
			request = parse_message("", sql_param) + bind_message("", "42") + kDescribePortal +
				execute_message() + kSync;
			break;
		default:
			request = kSelect1;
			break;
	}

	Session		session = open_session(srv->port);
	std::string replies;

	if (session.s < 0 ||
		(state.range(0) == 1 && !round_trip(session.s, parse_message(kStatementName, sql_param) + kSync)))
	{
		state.SkipWithError("connection failed");
		return;
	}
	/* The caches warm; the reply checked once: the row with id 42. */
	for (int i = 0; i < 200; i++)
		if (!round_trip(session.s, request, &replies))
		{
			state.SkipWithError("the statement failed");
			return;
		}
	if (state.range(0) != 3 && replies.find("name 42") == std::string::npos)
	{
		state.SkipWithError("the reply does not hold the row");
		return;
	}

	const size_t reply_size = replies.size();
	const double cpu_before = process_cpu_us(session.pid);
	const auto	start = std::chrono::steady_clock::now();

	for (auto _ : state)
		if (!round_trip(session.s, request))
		{
			state.SkipWithError("the statement failed");
			break;
		}

	const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
	const double cpu = process_cpu_us(session.pid) - cpu_before;
	const double n = static_cast<double>(state.iterations());

	send_all(session.s, kTerminate);
	close(session.s);

	const double floor = pingpong_us(request.size(), reply_size, state.iterations());

	state.counters["ratio"] = floor > 0 ? us / n / floor : 0;
	state.counters["pingpong_us"] = floor;
	state.counters["server_cpu_us"] = cpu / n;
	state.counters["request_bytes"] = static_cast<double>(request.size());
	state.counters["reply_bytes"] = static_cast<double>(reply_size);
}
BENCHMARK(BM_PointSelect)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->UseRealTime();

}								/* namespace */

int
main(int argc, char **argv)
{
	return vq_bench_main(argc, argv);
}
