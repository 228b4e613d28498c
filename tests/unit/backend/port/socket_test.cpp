/*
 * socket_test.cpp
 *	  The interruptible socket calls: waiting for data, interruption by a
 *	  signal, the no-block flag and select.
 */
#include "vq_test_ipc.h"

#include "port/vq_socket.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/un.h>


class SocketTest : public SignalLayerTest
{
protected:
	void SetUp() override
	{
		SignalLayerTest::SetUp();
		handled_count = 0;
		wqsignal(SIGUSR1, count_handler);
		ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv_), 0);
	}
	void TearDown() override
	{
		close(sv_[0]);
		close(sv_[1]);
		vqwin32_noblock = false;
		SignalLayerTest::TearDown();
	}
	int			sv_[2];
};

TEST_F(SocketTest, SignalDuringRecvWaitRunsHandlerAndInterrupts)
{
	char		buf[8];
	pid_t		sender = send_signal_later(SIGUSR1, 30);

	errno = 0;
	EXPECT_EQ(vqwin32_recv(sv_[0], buf, sizeof buf, 0), -1);
	EXPECT_EQ(errno, EINTR);
	EXPECT_EQ(handled_count, 1);
	vq_test_wait_child(sender);
	/* The sender's exit queued SIGCHLD: it would interrupt the next call. */
	InterruptCheck();

	/* Data that arrive end the wait with them. */
	ASSERT_EQ(vqwin32_send(sv_[1], "hi", 2, 0), 2);
	EXPECT_EQ(vqwin32_recv(sv_[0], buf, sizeof buf, 0), 2);

	/* A closed peer reads as the end of the stream. */
	shutdown(sv_[1], SHUT_WR);
	EXPECT_EQ(vqwin32_recv(sv_[0], buf, sizeof buf, 0), 0);
}

TEST_F(SocketTest, AReadAfterAWaitTakesQueuedDataSignalsAndTheNoBlockFlagAsBefore)
{
	char		buf[8];
	auto		interrupted_wait = [&]
	{
		pid_t		sender = send_signal_later(SIGUSR1, 30);

		errno = 0;
		EXPECT_EQ(vqwin32_recv(sv_[0], buf, sizeof buf, 0), -1);
		EXPECT_EQ(errno, EINTR);
		vq_test_wait_child(sender);
		InterruptCheck();
	};

	/* The first read waits (and is interrupted); the next ones find what is queued. */
	interrupted_wait();
	ASSERT_EQ(vqwin32_send(sv_[1], "0123456789ab", 12, 0), 12);
	EXPECT_EQ(vqwin32_recv(sv_[0], buf, sizeof buf, 0), 8);
	EXPECT_EQ(memcmp(buf, "01234567", 8), 0);
	EXPECT_EQ(vqwin32_recv(sv_[0], buf, sizeof buf, 0), 4);
	EXPECT_EQ(memcmp(buf, "89ab", 4), 0);

	/* A socket emptied after a wait: a signal still ends the next wait. */
	interrupted_wait();
	EXPECT_EQ(handled_count, 2);

	/* ... and the no-block flag still returns at once. */
	vqwin32_noblock = true;
	errno = 0;
	EXPECT_EQ(vqwin32_recv(sv_[0], buf, sizeof buf, 0), -1);
	EXPECT_EQ(errno, EAGAIN);
	vqwin32_noblock = false;

	ASSERT_EQ(vqwin32_send(sv_[1], "z", 1, 0), 1);
	EXPECT_EQ(vqwin32_recv(sv_[0], buf, sizeof buf, 0), 1);
}

TEST_F(SocketTest, NoBlockFlagReturnsAtOnce)
{
	char		buf[8];

	vqwin32_noblock = true;
	errno = 0;
	EXPECT_EQ(vqwin32_recv(sv_[0], buf, sizeof buf, 0), -1);
	EXPECT_EQ(errno, EAGAIN);

	/* Fill the socket: the next send would block. */
	static char big[65536];
	while (vqwin32_send(sv_[1], big, sizeof big, 0) > 0)
		;
	EXPECT_EQ(errno, EAGAIN);
}

TEST_F(SocketTest, SelectPrefersWritableSocketsAndHonoursSignals)
{
	ASSERT_EQ(vqwin32_send(sv_[1], "x", 1, 0), 1);
	fd_set		rset;
	fd_set		wset;

	FD_ZERO(&rset);
	FD_ZERO(&wset);
	FD_SET(sv_[0], &rset);
	FD_SET(sv_[1], &wset);
	EXPECT_EQ(vqwin32_select(0, &rset, &wset, nullptr, nullptr), 1);
	EXPECT_TRUE(FD_ISSET(sv_[1], &wset));
	EXPECT_FALSE(FD_ISSET(sv_[0], &rset));

	FD_ZERO(&rset);
	FD_SET(sv_[0], &rset);
	EXPECT_EQ(vqwin32_select(0, &rset, nullptr, nullptr, nullptr), 1);
	EXPECT_TRUE(FD_ISSET(sv_[0], &rset));

	/* Nothing readable: the time-out, or a signal first. */
	char		c;

	ASSERT_EQ(vqwin32_recv(sv_[0], &c, 1, 0), 1);
	struct timeval tv = {0, 999};

	FD_ZERO(&rset);
	FD_SET(sv_[0], &rset);
	EXPECT_EQ(vqwin32_select(0, &rset, nullptr, nullptr, &tv), 0);

	kill(getpid(), SIGUSR1);
	FD_SET(sv_[0], &rset);
	errno = 0;
	EXPECT_EQ(vqwin32_select(0, &rset, nullptr, nullptr, nullptr), -1);
	EXPECT_EQ(errno, EINTR);
	EXPECT_EQ(handled_count, 1);
}

TEST(SocketStrerror, CodeWithoutSystemText)
{
	EXPECT_STREQ(vqwin32_socket_strerror(99999), "unrecognized winsock error 99999");
	EXPECT_STREQ(vqwin32_socket_strerror(ECONNREFUSED), "Connection refused");
}

TEST_F(SocketTest, ConnectWaitsForTheConnectionAcrossSignals)
{
	int			listener = vqwin32_socket(AF_UNIX, SOCK_STREAM, 0);
	struct sockaddr_un addr;
	std::string dir = make_scratch_dir("sock");

	ASSERT_GE(listener, 0);
	memset(&addr, 0, sizeof addr);
	addr.sun_family = AF_UNIX;
	snprintf(addr.sun_path, sizeof addr.sun_path, "%s/s", dir.c_str());
	ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
	ASSERT_EQ(listen(listener, 4), 0);

	int			client = vqwin32_socket(AF_UNIX, SOCK_STREAM, 0);

	kill(getpid(), SIGUSR1);
	EXPECT_EQ(vqwin32_connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
	int			server = vqwin32_accept(listener, nullptr, nullptr);

	EXPECT_GE(server, 0);
	EXPECT_TRUE(fcntl(server, F_GETFD) & FD_CLOEXEC);
	EXPECT_EQ(handled_count, 1);
	close(server);
	close(client);
	close(listener);
	unlink(addr.sun_path);
	rmdir(dir.c_str());
}
