/*
 * vq_test_stat_socket.h
 *	  The statistics socket of a test process, and what was sent on it.
 *
 * The statistics socket is connected to itself, so the process that sends
 * on it can read its own datagrams back: a test drains the socket, does
 * what it checks, and reads the datagrams that came of it.  Datagrams on the
 * loopback are queued by the send itself; vq_test_stat_datagrams still polls
 * once, with the scaled wait, before it reports none.
 */
#ifndef VQ_TEST_STAT_SOCKET_H
#define VQ_TEST_STAT_SOCKET_H

#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "vq_test_time.h"
#include "vqmaster/vqstat.h"

/* Makes the process's statistics socket when it has none (false: none could be made). */
inline bool
vq_test_ensure_stat_socket()
{
	if (vqStatSock < 0)
		vqstat_init();
	return vqStatSock >= 0;
}

/* The datagrams waiting on the statistics socket, oldest first; the socket is empty after. */
inline std::vector<std::string>
vq_test_stat_datagrams()
{
	std::vector<std::string> out;

	if (vqStatSock < 0)
		return out;
	for (;;)
	{
		char		buf[VQSTAT_MAX_MSG_SIZE + 64];
		ssize_t		n = recv(vqStatSock, buf, sizeof(buf), MSG_DONTWAIT);

		if (n < 0)
		{
			if (!out.empty())
				break;

			/* Nothing yet: one wait for a late datagram, then none. */
			struct pollfd pfd = {vqStatSock, POLLIN, 0};

			if (poll(&pfd, 1, vq_test_scaled_ms(50)) <= 0)
				break;
			n = recv(vqStatSock, buf, sizeof(buf), MSG_DONTWAIT);
			if (n < 0)
				break;
		}
		out.emplace_back(buf, static_cast<size_t>(n));
	}
	return out;
}

/* Empties the statistics socket without waiting. */
inline void
vq_test_drain_stat_socket()
{
	char		buf[VQSTAT_MAX_MSG_SIZE + 64];

	if (vqStatSock < 0)
		return;
	while (recv(vqStatSock, buf, sizeof(buf), MSG_DONTWAIT) >= 0)
	{
	}
}

#endif /* VQ_TEST_STAT_SOCKET_H */
