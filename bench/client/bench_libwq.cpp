/*
 * bench_libwq.cpp
 *	  The client library's costs against the bare socket traffic they ride on.
 *
 * RoundTrip: "SELECT 1" through WQexec against a server thread that
 * answers with the canned bytes of one row; RawPingPong: the same query
 * bytes and the same answer over the same kind of loopback TCP connection
 * with plain send and recv.  DataRows: 1,000,000 DataRows sent by a C++
 * thread read into one result; RawRecv: recv of the same bytes.
 */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "wq_internal.h"

namespace
{
// The length field counts itself and the body but not the type byte: a one-byte body gives a
// length of 5 in a message of 6 bytes.
std::string
message(char type, const std::string &body)
{
	std::string m(1, type);
	uint32_t	len = htonl(static_cast<uint32_t>(body.size() + 4));

	m.append(reinterpret_cast<const char *>(&len), 4);
	return m + body;
}

std::string
be32(int32_t v)
{
	uint32_t	n = htonl(static_cast<uint32_t>(v));

	return std::string(reinterpret_cast<const char *>(&n), 4);
}

std::string
be16(int16_t v)
{
	uint16_t	n = htons(static_cast<uint16_t>(v));

	return std::string(reinterpret_cast<const char *>(&n), 2);
}

std::string
row_description()
{
	// The explicit count of 9 keeps the literal's terminating zero, which a plain conversion from
	// the literal would drop.
	return message('T', be16(1) + std::string("?column?", 9) + be32(0) + be16(0) + be32(23) + be16(4) +
				   be32(-1) + be16(0));
}

std::string
data_row(const std::string &value)
{
	return message('D', be16(1) + be32(static_cast<int32_t>(value.size())) + value);
}

// The size is 1 + 4 + 9 = 14 bytes. echo_server reads in units of exactly this size, so the text
// must stay the one RoundTrip executes.
const std::string kQuery = message('Q', std::string("SELECT 1", 9));
const std::string kAnswer = row_description() + data_row("1") + message('C', std::string("SELECT 1", 9)) +
	message('Z', "I");

/* A connected pair of loopback TCP sockets. */
void
tcp_pair(int fds[2])
{
	int			listener = socket(AF_INET, SOCK_STREAM, 0);
	struct sockaddr_in addr = {};

	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// The port is still zero, so the kernel picks a free one; getsockname then puts it into addr
	// for the connect.
	bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
	socklen_t	len = sizeof(addr);

	getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
	listen(listener, 1);
	fds[0] = socket(AF_INET, SOCK_STREAM, 0);
	// The listen backlog lets this connect complete before accept is called, so one thread can
	// make both ends.
	connect(fds[0], reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
	fds[1] = accept(listener, nullptr, nullptr);
	close(listener);
	int			on = 1;

	// Without this, Nagle's algorithm could hold back small messages and distort the round-trip
	// times.
	setsockopt(fds[0], IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
	setsockopt(fds[1], IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

bool
read_exact(int fd, char *buf, size_t n)
{
	size_t		got = 0;

	while (got < n)
	{
		ssize_t		r = recv(fd, buf + got, n - got, 0);

		if (r <= 0)
			return false;
		got += static_cast<size_t>(r);
	}
	return true;
}

/* Answers every query message with the canned answer until the peer closes. */
void
echo_server(int fd)
{
	// Requests are told apart by length alone and never parsed. End of stream, even partway
	// through a request, ends the loop.
	std::string buf(kQuery.size(), '\0');

	while (read_exact(fd, buf.data(), buf.size()))
		send(fd, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
	close(fd);
}

WQconn *
conn_over(int fd)
{
	// Setting the fields by hand replaces connecting and any startup exchange, which echo_server
	// could not answer.
	WQconn	   *conn = wq_conn_alloc();

	conn->sock = fd;
	conn->status = WQ_CONN_GOOD;
	conn->async = WqAsync::idle;
	return conn;
}

void
RoundTrip(benchmark::State &state)
{
	int			fds[2];

	tcp_pair(fds);
	std::thread server(echo_server, fds[1]);
	WQconn	   *conn = conn_over(fds[0]);

	for (auto _ : state)
	{
		WQresult   *res = WQexec(conn, "SELECT 1");

		if (WQresultStatus(res) != WQ_ROWS)
			state.SkipWithError("no rows");
		WQclear(res);
	}
	// This comes before the join because echo_server returns only once its socket reports the end
	// or an error.
	WQfinish(conn);
	server.join();
}
BENCHMARK(RoundTrip);

void
RawPingPong(benchmark::State &state)
{
	int			fds[2];

	tcp_pair(fds);
	std::thread server(echo_server, fds[1]);
	std::string answer(kAnswer.size(), '\0');

	for (auto _ : state)
	{
		send(fds[0], kQuery.data(), kQuery.size(), MSG_NOSIGNAL);
		if (!read_exact(fds[0], answer.data(), answer.size()))
			state.SkipWithError("lost");
	}
	close(fds[0]);
	server.join();
}
BENCHMARK(RawPingPong);

constexpr int kRows = 1000000;

const std::string &
many_rows()
{
	static const std::string bytes = [] {
		std::string s = row_description();

		// A row takes 11 bytes plus its digits, from 12 for 0 to 17 for 999999, so 20 a row avoids
		// regrowth while appending.
		s.reserve(kRows * 20);
		for (int i = 0; i < kRows; i++)
			s += data_row(std::to_string(i));
		// The count in this tag is written out by hand and has to follow kRows; 15 is its 14
		// characters and the zero.
		return s + message('C', std::string("SELECT 1000000", 15)) + message('Z', "I");
	}();

	return bytes;
}

void
send_all(int fd, const std::string &bytes)
{
	size_t		sent = 0;

	while (sent < bytes.size())
	{
		ssize_t		n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);

		// A failure is not reported here; the receivers notice it by their row or byte totals.
		if (n <= 0)
			return;
		sent += static_cast<size_t>(n);
	}
}

void
DataRows(benchmark::State &state)
{
	const std::string &bytes = many_rows();

	for (auto _ : state)
	{
		int			fds[2];

		tcp_pair(fds);
		// A separate thread is needed because the stream far exceeds what socket buffers normally
		// hold: sending it all first would block with nobody reading. The lambda refers to fds, so
		// the join must come before the iteration ends.
		std::thread sender([&] { send_all(fds[1], bytes); close(fds[1]); });
		WQconn	   *conn = conn_over(fds[0]);

		// No query is sent; the state is set as if one were under way, so that WQgetResult reads
		// the incoming rows.
		conn->async = WqAsync::busy;
		WQresult   *res = WQgetResult(conn);

		if (WQntuples(res) != kRows)
			state.SkipWithError("rows missing");
		WQclear(res);
		while ((res = WQgetResult(conn)) != nullptr)
			WQclear(res);
		sender.join();
		WQfinish(conn);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(DataRows)->Unit(benchmark::kMillisecond);

void
RawRecv(benchmark::State &state)
{
	const std::string &bytes = many_rows();
	std::string buf(64 * 1024, '\0');

	for (auto _ : state)
	{
		int			fds[2];

		tcp_pair(fds);
		std::thread sender([&] { send_all(fds[1], bytes); close(fds[1]); });
		size_t		total = 0;
		ssize_t		n;

		// The sender's close is what ends this loop. An error ends it too, hence the check of the
		// total.
		while ((n = recv(fds[0], buf.data(), buf.size(), 0)) > 0)
			total += static_cast<size_t>(n);
		if (total != bytes.size())
			state.SkipWithError("bytes missing");
		sender.join();
		close(fds[0]);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(RawRecv)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
