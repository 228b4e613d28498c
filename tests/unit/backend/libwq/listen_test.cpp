/*
 * listen_test.cpp
 *	  Listen sockets on the loopback addresses, accepted connections with
 *	  their socket options, and the keep-alive settings read back from the
 *	  socket.
 */
#include "libwq_test_support.h"

#include "libwq/netaddr.h"
#include "port/vq_getaddrinfo.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <string>

namespace
{

// The odd value -12345 marks a failed call. It equals none of the option values the tests expect
// and lies below their lower bounds, so a getsockopt failure fails the comparison instead of
// passing as a real setting.
int
socket_option(int fd, int level, int option)
{
	int			value = -12345;
	socklen_t	size = sizeof(value);

	if (getsockopt(fd, level, option, &value, &size) < 0)
		return -12345;
	return value;
}

// Gives the port in host byte order. The tests bind port 0 and learn here which port the system
// picked. Any family but AF_INET is read as IPv6.
int
bound_port(int fd)
{
	struct sockaddr_storage ss;
	socklen_t	len = sizeof(ss);

	if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&ss), &len) < 0)
		return -1;
	if (ss.ss_family == AF_INET)
		return ntohs(reinterpret_cast<struct sockaddr_in *>(&ss)->sin_port);
	return ntohs(reinterpret_cast<struct sockaddr_in6 *>(&ss)->sin6_port);
}

/* A client connected to 127.0.0.1:port, or -1. */
int
connect_loopback(int port)
{
	int			fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_in sin;

	memset(&sin, 0, sizeof(sin));
	sin.sin_family = AF_INET;
	sin.sin_port = htons(static_cast<uint16_t>(port));
	sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// The kernel completes the handshake from the listen queue, so this returns before anyone
	// accepts. That lets one thread connect first and call StreamConnection afterwards.
	if (connect(fd, reinterpret_cast<struct sockaddr *>(&sin), sizeof(sin)) < 0)
	{
		close(fd);
		return -1;
	}
	return fd;
}

// Owns a table of four listen slots, in which -1 means free, and restores the three global
// keep-alive settings after each test. Whatever descriptor a test leaves in the table is closed by
// TearDown.
class ListenTest : public SignalLayerTest
{
protected:
	void SetUp() override
	{
		SignalLayerTest::SetUp();
		// The array has no initialiser. Without this loop the free slots could not be recognised,
		// and TearDown would close arbitrary descriptors.
		for (int &s : sockets_)
			s = -1;
		saved_idle_ = tcp_keepalives_idle;
		saved_interval_ = tcp_keepalives_interval;
		saved_count_ = tcp_keepalives_count;
	}
	void TearDown() override
	{
		for (int s : sockets_)
			if (s >= 0)
				StreamClose(s);
		tcp_keepalives_idle = saved_idle_;
		tcp_keepalives_interval = saved_interval_;
		tcp_keepalives_count = saved_count_;
		SignalLayerTest::TearDown();
	}

	/* A listen socket on 127.0.0.1 with a port of the system's choosing. */
	int			listen_loopback()
	{
		EXPECT_EQ(StreamServerPort(AF_INET, "127.0.0.1", 0, nullptr, sockets_, 4), 0);
		// This is the new socket only if slot 0 was free at the call. After a failed open it is
		// still -1, which the callers assert against.
		return sockets_[0];
	}

	int			sockets_[4];

private:
	int			saved_idle_ = 0;
	int			saved_interval_ = 0;
	int			saved_count_ = 0;
};

TEST_F(ListenTest, OpensListensAndFillsFreeSlots)
{
	// A duplicate of standard input is a genuine descriptor, so TearDown can close it without
	// touching descriptor 0.
	sockets_[0] = dup(0);		/* a slot in use stays as it is */

	LogCapture	log;

	ASSERT_EQ(StreamServerPort(AF_INET, "127.0.0.1", 0, "/nowhere", sockets_, 4), 0);
	EXPECT_TRUE(log.reports.empty());
	ASSERT_GE(sockets_[1], 0);
	// One numeric address opens one socket, so only slot 1 is filled.
	EXPECT_EQ(sockets_[2], -1);
	EXPECT_EQ(socket_option(sockets_[1], SOL_SOCKET, SO_ACCEPTCONN), 1);
	EXPECT_EQ(socket_option(sockets_[1], SOL_SOCKET, SO_REUSEADDR), 1);

	/* IPv6 sockets take IPv6 only. */
	if (StreamServerPort(AF_INET6, "::1", 0, nullptr, sockets_, 4) != 0)
		GTEST_SKIP() << "no IPv6 loopback here";
	// Slots 0 and 1 are taken by now, so the IPv6 socket lands in the next free one.
	ASSERT_GE(sockets_[2], 0);
	EXPECT_EQ(socket_option(sockets_[2], IPPROTO_IPV6, IPV6_V6ONLY), 1);
}

TEST_F(ListenTest, BusyPortIsLoggedWithItsHint)
{
	const int	fd = listen_loopback();

	ASSERT_GE(fd, 0);

	const int	port = bound_port(fd);
	LogCapture	log;

	// The socket in slot 0 still listens on this port. SO_REUSEADDR does not help against a live
	// listener, so the bind fails.
	EXPECT_EQ(StreamServerPort(AF_INET, "127.0.0.1", static_cast<unsigned short>(port), nullptr, sockets_, 4), -1);
	EXPECT_EQ(sockets_[1], -1);
	ASSERT_EQ(log.reports.size(), 1u);
	EXPECT_EQ(log.reports[0].elevel, LOG);
	EXPECT_EQ(log.reports[0].message, "could not bind IPv4 socket: Address already in use");
	EXPECT_EQ(log.reports[0].hint, "Is another vqmaster already running on port " + std::to_string(port) +
			  "? If not, wait a few seconds and retry.");
}

TEST_F(ListenTest, NoFreeSlotIsSaidOnce)
{
	/* No free slot at all: said once, nothing opened. */
	int			full[1] = {dup(0)};

	{
		LogCapture	log;

		// The only slot is occupied, so no socket can be kept and the result is -1. The number in
		// the message is the table size passed here.
		EXPECT_EQ(StreamServerPort(AF_INET, "127.0.0.1", 0, nullptr, full, 1), -1);
		EXPECT_EQ(log.messages(),
				  std::vector<std::string>{"could not bind to all requested addresses: MAXLISTEN (1) exceeded"});
	}
	close(full[0]);
}

TEST_F(ListenTest, SocketsOpenedBeforeTheSlotsRanOutAreKept)
{
	/*
	 * Every address of both families (the IPv4 and the IPv6 wildcard, on a
	 * port of the system's choosing; nothing connects) and one free slot:
	 * the first is kept.
	 */
	struct addrinfo hints;
	struct addrinfo *list = nullptr;
	int			naddrs = 0;

	memset(&hints, 0, sizeof(hints));
	// The cleared family is AF_UNSPEC, and AI_PASSIVE with a null host asks for the wildcard
	// address of each family.
	hints.ai_flags = AI_PASSIVE;
	hints.ai_socktype = SOCK_STREAM;
	if (vq_getaddrinfo_all(nullptr, "0", &hints, &list) == 0)
		for (struct addrinfo *a = list; a != nullptr; a = a->ai_next)
			naddrs++;
	vq_freeaddrinfo_all(AF_UNSPEC, list);
	// A single address would fit into the one free slot, and the message about exceeding MAXLISTEN
	// would have no cause.
	if (naddrs < 2)
		GTEST_SKIP() << "only one wildcard address here (no IPv6)";

	// Slot 0 is free and slot 1 is taken. The first address fills slot 0 and the next finds no
	// room, yet the call returns 0 because one socket was opened.
	int			one[2] = {-1, dup(0)};
	LogCapture	log;

	EXPECT_EQ(StreamServerPort(AF_UNSPEC, nullptr, 0, nullptr, one, 2), 0);
	EXPECT_GE(one[0], 0);
	EXPECT_EQ(socket_option(one[0], SOL_SOCKET, SO_ACCEPTCONN), 1);
	EXPECT_EQ(log.messages(),
			  std::vector<std::string>{"could not bind to all requested addresses: MAXLISTEN (2) exceeded"});
	close(one[0]);
	close(one[1]);
}

TEST_F(ListenTest, AcceptedConnectionGetsItsOptions)
{
	const int	fd = listen_loopback();

	ASSERT_GE(fd, 0);

	const int	port = bound_port(fd);

	// Set before the accept, since StreamConnection applies them to the new socket. The three
	// values differ so that a mix-up between the options would show.
	tcp_keepalives_idle = 45;
	tcp_keepalives_interval = 7;
	tcp_keepalives_count = 4;

	const int	client = connect_loopback(port);

	ASSERT_GE(client, 0);

	Port		conn;

	memset(&conn, 0, sizeof(conn));
	ASSERT_EQ(StreamConnection(fd, &conn), 0);
	ASSERT_GE(conn.client_socket, 0);

	/* Both ends of the connection are recorded. */
	EXPECT_EQ(conn.peer_address.addr.ss_family, AF_INET);
	// The recorded length is that of the IPv4 address the accept returned, not the size of the
	// larger storage it sits in.
	EXPECT_EQ(conn.peer_address.salen, static_cast<int32>(sizeof(struct sockaddr_in)));
	// The two ends mirror each other: the session's peer port is the port the client socket was
	// bound to, and its local port is the listening one.
	EXPECT_EQ(ntohs(reinterpret_cast<struct sockaddr_in *>(&conn.peer_address.addr)->sin_port), bound_port(client));
	EXPECT_EQ(ntohs(reinterpret_cast<struct sockaddr_in *>(&conn.local_address.addr)->sin_port), port);

	EXPECT_EQ(socket_option(conn.client_socket, IPPROTO_TCP, TCP_NODELAY), 1);
	EXPECT_EQ(socket_option(conn.client_socket, SOL_SOCKET, SO_KEEPALIVE), 1);
	// A lower bound only, because the kernel may report more than was requested; Linux doubles the
	// value.
	EXPECT_GE(socket_option(conn.client_socket, SOL_SOCKET, SO_SNDBUF), 32768);
	EXPECT_EQ(socket_option(conn.client_socket, IPPROTO_TCP, TCP_KEEPIDLE), 45);
	EXPECT_EQ(socket_option(conn.client_socket, IPPROTO_TCP, TCP_KEEPINTVL), 7);
	EXPECT_EQ(socket_option(conn.client_socket, IPPROTO_TCP, TCP_KEEPCNT), 4);
	EXPECT_EQ(wq_getkeepalivesidle(&conn), 45);
	EXPECT_EQ(wq_getkeepalivesinterval(&conn), 7);
	EXPECT_EQ(wq_getkeepalivescount(&conn), 4);
	StreamClose(conn.client_socket);
	close(client);
}

TEST_F(ListenTest, AcceptFailureIsLogged)
{
	// This socket never listens, so accept refuses it with EINVAL, the "Invalid argument" of the
	// message below.
	int			lone = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	Port		conn;
	LogCapture	log;

	memset(&conn, 0, sizeof(conn));
	EXPECT_EQ(StreamConnection(lone, &conn), -1);
	ASSERT_EQ(log.reports.size(), 1u);
	EXPECT_EQ(log.reports[0].message, "could not accept new connection: Invalid argument");
	close(lone);
}

/*
 * Keep-alive values on an accepted connection.  Each is set on the socket
 * alone; 0 puts the socket's default back; SHOW reads what was set, or the
 * default.
 */
TEST_F(ListenTest, KeepAliveSettingsReadBack)
{
	const int	fd = listen_loopback();

	ASSERT_GE(fd, 0);

	const int	client = connect_loopback(bound_port(fd));
	Port		conn;

	memset(&conn, 0, sizeof(conn));
	// With all three at 0 the accept leaves the socket's keep-alive times alone, so the values
	// read next are the system defaults.
	tcp_keepalives_idle = tcp_keepalives_interval = tcp_keepalives_count = 0;
	ASSERT_EQ(StreamConnection(fd, &conn), 0);

	const int	sock = conn.client_socket;
	const int	idle_default = socket_option(sock, IPPROTO_TCP, TCP_KEEPIDLE);
	const int	interval_default = socket_option(sock, IPPROTO_TCP, TCP_KEEPINTVL);
	const int	count_default = socket_option(sock, IPPROTO_TCP, TCP_KEEPCNT);

	// The steps below set 60, 13 and 3. If a default already had such a value, a setter that did
	// nothing would go unnoticed, so the test stops here.
	ASSERT_GT(idle_default, 60);
	ASSERT_NE(interval_default, 13);
	ASSERT_NE(count_default, 3);

	EXPECT_EQ(conn.keepalive_idle_default, 0) << "a configured 0 touched nothing";

	using Setter = int (*)(int, Port *);
	using Getter = int (*)(Port *);
	// The steps run in order on one connection and build on each other: "idle is still 60" holds
	// only because the first step set it and the interval step left it alone. A null setter makes
	// a step read only.
	const struct
	{
		const char *name;
		Setter		set;
		int			value;
		int			option;		/* read back from the socket */
		int			on_socket;
		Getter		get;
		int			shown;
	}			steps[] = {
		{"idle 60", wq_setkeepalivesidle, 60, TCP_KEEPIDLE, 60, wq_getkeepalivesidle, 60},
		{"the interval is left alone", nullptr, 0, TCP_KEEPINTVL, interval_default, wq_getkeepalivesinterval,
		 interval_default},
		{"interval 13", wq_setkeepalivesinterval, 13, TCP_KEEPINTVL, 13, wq_getkeepalivesinterval, 13},
		{"idle is still 60", nullptr, 0, TCP_KEEPIDLE, 60, wq_getkeepalivesidle, 60},
		{"count 3", wq_setkeepalivescount, 3, TCP_KEEPCNT, 3, wq_getkeepalivescount, 3},
		{"idle back to the default", wq_setkeepalivesidle, 0, TCP_KEEPIDLE, idle_default, wq_getkeepalivesidle,
		 idle_default},
		{"count back to the default", wq_setkeepalivescount, 0, TCP_KEEPCNT, count_default,
		 wq_getkeepalivescount, count_default},
	};

	for (const auto &s : steps)
	{
		SCOPED_TRACE(s.name);
		if (s.set != nullptr)
		{
			EXPECT_EQ(s.set(s.value, &conn), 0);
		}
		// The socket and the getter are checked separately, so a value that was remembered but
		// never applied is caught, and so is the reverse.
		EXPECT_EQ(socket_option(sock, IPPROTO_TCP, s.option), s.on_socket);
		EXPECT_EQ(s.get(&conn), s.shown);
	}

	/* No connection: nothing to set, 0 to show. */
	EXPECT_EQ(wq_setkeepalivesidle(30, nullptr), 0);
	EXPECT_EQ(wq_getkeepalivesidle(nullptr), 0);
	EXPECT_EQ(wq_getkeepalivescount(nullptr), 0);

	/* A socket that is gone: the failure is logged and reported. */
	{
		LogCapture	log;

		StreamClose(sock);
		// With -1 as the descriptor setsockopt fails with EBADF, and the number of the closed
		// socket cannot hit a descriptor opened since.
		conn.client_socket = -1;
		EXPECT_EQ(wq_setkeepalivesinterval(20, &conn), -1);
		EXPECT_EQ(log.messages(), std::vector<std::string>{"setsockopt(TCP_KEEPINTVL) failed: Bad file descriptor"});
		// 13 comes from the "interval 13" step; the failed attempt to set 20 must not overwrite
		// it.
		EXPECT_EQ(wq_getkeepalivesinterval(&conn), 13) << "the value last set stays";
	}
	close(client);
}

}								/* namespace */
