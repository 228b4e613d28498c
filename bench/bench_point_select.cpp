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
 *	    - SELECT 1 by the simple query, for comparison;
 *	    - varied: the simple query with a different id each time (1,000
 *	      texts in turn: SELECT * FROM t WHERE id = 1 ... 1000), so that
 *	      every statement is parsed, analysed and planned;
 *	    - varied unnamed: Parse/Bind/Describe/Execute/Sync of the unnamed
 *	      statement, a different text each time (... WHERE id = $1 + 0,
 *	      + 1, ... + 999 with the parameter 42 - k), the same row.
 *  t is (id int PRIMARY KEY, name text, amount int) with 100,000 rows,
 *  made once per run.
 *
 * Each case sends its request and reads the replies up to ReadyForQuery,
 * one round trip per iteration.  The anchor is a forked peer that answers
 * requests of the request's size with as many bytes as the server's reply
 * held, on a connection of its own; the two take turns by chunks of 250
 * round trips, and the counters are medians over the chunks: ratio (the
 * statement's round trip over the ping-pong's), statement_us and
 * pingpong_us (one round trip of each), server_cpu_us (the CPU time of the
 * session's server process per statement, from /proc/PID/schedstat, where
 * PID is the one the server sent at start-up), peer_cpu_us (the same of
 * the peer per answer: the kernel's work for one receive and one send of
 * those sizes, about all the peer does) and cpu_ratio (server_cpu_us over
 * peer_cpu_us, chunk by chunk).  Run long enough for several chunks
 * (--benchmark_min_time=2).
 *
 *	  build/bench_point_select --benchmark_min_time=2
 *
 * The server refuses root: run the program as another user (see
 * bench_wire.h).  Instructions per statement (the simple query and EXECUTE
 * through the stand-alone backend): bench/statements_across_builds.sh.
 */
#include "bench_main.h"
#include "bench_wire.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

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

/* The median of the values (0 when there are none). */
double
median(std::vector<double> v)
{
	if (v.empty())
		return 0;
	std::sort(v.begin(), v.end());
	return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

/* Round trips per chunk: the statements and the ping-pongs take turns by chunks. */
constexpr int kChunk = 250;

/* The anchor: an echo peer on its own connection, answering ping-pongs of the statement's sizes. */
struct PingPongPeer
{
	EchoPeer	peer;
	int			s = -1;
	std::string request;
	size_t		reply_size;

	PingPongPeer(size_t request_size, size_t reply_size_)
		: peer(request_size, reply_size_, false), request(request_size, 'x'), reply_size(reply_size_)
	{
		s = connect_to(peer.port);
		/* The first answer: the peer has the connection. */
		if (s >= 0 && !(send_all(s, request) && recv_exactly(s, reply_size)))
		{
			close(s);
			s = -1;
		}
	}
	~PingPongPeer()
	{
		if (s >= 0)
			close(s);
	}
	PingPongPeer(const PingPongPeer &) = delete;
	PingPongPeer &operator=(const PingPongPeer &) = delete;

	/* count ping-pongs: the microseconds and the peer's CPU microseconds they took, or false when one failed. */
	bool run(int count, double *us, double *peer_cpu_us)
	{
		const double cpu_before = process_cpu_us(peer.pid);
		const auto	start = std::chrono::steady_clock::now();

		for (int i = 0; i < count; i++)
			if (!send_all(s, request) || !recv_exactly(s, reply_size))
				return false;
		*us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
		*peer_cpu_us = process_cpu_us(peer.pid) - cpu_before;
		return true;
	}
};

const char *const kCaseNames[] = {"simple", "named", "unnamed", "select1", "varied", "varied_unnamed"};

constexpr int kVariants = 1000;

/* The requests of a case: one, or kVariants that differ in their text (cases 4 and 5), the first for id 42. */
std::vector<std::string>
case_requests(int64_t which)
{
	const std::string sql_literal = "SELECT * FROM t WHERE id = 42";
	const std::string sql_param = "SELECT * FROM t WHERE id = $1";
	std::vector<std::string> requests;

	switch (which)
	{
		case 0:
			requests.push_back(message('Q', sql_literal + '\0'));
			break;
		case 1:
			requests.push_back(bind_message(kStatementName, "42") + kDescribePortal + execute_message() + kSync);
			break;
		case 2:
			requests.push_back(parse_message("", sql_param) + bind_message("", "42") + kDescribePortal +
							   execute_message() + kSync);
			break;
		case 4:
			for (int k = 0; k < kVariants; k++)
				requests.push_back(
					message('Q', "SELECT * FROM t WHERE id = " + std::to_string((k + 41) % kVariants + 1) + '\0'));
			break;
		case 5:
			for (int k = 0; k < kVariants; k++)
				requests.push_back(parse_message("", sql_param + " + " + std::to_string(k)) +
								   bind_message("", std::to_string(42 - k)) + kDescribePortal + execute_message() +
								   kSync);
			break;
		default:
			requests.push_back(kSelect1);
			break;
	}
	return requests;
}

/* Arg: 0 simple, 1 named, 2 unnamed, 3 SELECT 1, 4 varied, 5 varied unnamed. */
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

	const std::string sql_param = "SELECT * FROM t WHERE id = $1";
	const std::vector<std::string> requests = case_requests(state.range(0));
	const std::string &request = requests[0];

	Session		session = open_session(srv->port);
	std::string replies;

	if (session.s < 0 ||
		(state.range(0) == 1 && !round_trip(session.s, parse_message(kStatementName, sql_param) + kSync)))
	{
		state.SkipWithError("connection failed");
		return;
	}
	/* The caches warm; the reply checked once: the row with id 42. */
	for (size_t i = 1; i <= 200; i++)
		if (!round_trip(session.s, requests[i % 200 % requests.size()], &replies))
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
	PingPongPeer anchor(request.size(), reply_size);

	if (anchor.s < 0)
	{
		state.SkipWithError("the ping-pong peer did not answer");
		return;
	}

	/* Per chunk: the statements' and the ping-pongs' time per round trip, the server's and the peer's CPU time. */
	std::vector<double> stmt_us, stmt_cpu, pp_us, pp_cpu, ratios, cpu_ratios;
	size_t		next = 0;
	int			in_chunk = 0;
	double		cpu_before = process_cpu_us(session.pid);
	auto		start = std::chrono::steady_clock::now();

	for (auto _ : state)
	{
		if (!round_trip(session.s, requests[next]))
		{
			state.SkipWithError("the statement failed");
			break;
		}
		if (++next == requests.size())
			next = 0;
		if (++in_chunk < kChunk)
			continue;

		const double us =
			std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kChunk;
		const double cpu = (process_cpu_us(session.pid) - cpu_before) / kChunk;
		double		floor_us;
		double		floor_cpu;

		state.PauseTiming();
		if (!anchor.run(kChunk, &floor_us, &floor_cpu))
		{
			state.SkipWithError("the ping-pong peer stopped answering");
			break;
		}
		floor_us /= kChunk;
		floor_cpu /= kChunk;
		stmt_us.push_back(us);
		stmt_cpu.push_back(cpu);
		pp_us.push_back(floor_us);
		pp_cpu.push_back(floor_cpu);
		ratios.push_back(us / floor_us);
		cpu_ratios.push_back(floor_cpu > 0 ? cpu / floor_cpu : 0);
		in_chunk = 0;
		cpu_before = process_cpu_us(session.pid);
		start = std::chrono::steady_clock::now();
		state.ResumeTiming();
	}

	send_all(session.s, kTerminate);
	close(session.s);

	state.counters["ratio"] = median(ratios);
	state.counters["statement_us"] = median(stmt_us);
	state.counters["pingpong_us"] = median(pp_us);
	state.counters["server_cpu_us"] = median(stmt_cpu);
	state.counters["peer_cpu_us"] = median(pp_cpu);
	state.counters["cpu_ratio"] = median(cpu_ratios);
	state.counters["chunks"] = static_cast<double>(ratios.size());
	state.counters["request_bytes"] = static_cast<double>(request.size());
	state.counters["reply_bytes"] = static_cast<double>(reply_size);
}
BENCHMARK(BM_PointSelect)->DenseRange(0, 5)->UseRealTime();

}								/* namespace */

int
main(int argc, char **argv)
{
	return vq_bench_main(argc, argv);
}
