/*
 * socket.cpp
 *	  Socket calls that signals interrupt (port/vq_socket.h).
 *
 * Every call is made non-blocking (MSG_DONTWAIT or a non-blocking
 * descriptor); where it would block, the wrapper polls the socket and the
 * signal event.  That leaves no window in which a signal can arrive
 * unnoticed: the signal event stays readable until the signals it stands
 * for have been dispatched.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_signal.h"
#include "port/vq_snprintf.h"
#include "port/vq_socket.h"
#include "port/vq_strings.h"

#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

bool		vqwin32_noblock = false;

namespace
{

int64		last_receive_stamp = 0;

/* The socket whose last read had to wait for data, or -1: its next read waits first. */
int			waited_socket = -1;

int64
timespec_ns(const struct timespec &ts)
{
	return static_cast<int64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

/* recv without waiting, noting the arrival stamp the kernel gives with the data. */
ssize_t
stamped_recv(int sock, void *buf, size_t len, int flags)
{
	struct iovec iov = {buf, len};
	alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(struct timespec))];
	struct msghdr msg;

	memset(&msg, 0, sizeof msg);
	msg.msg_iov = &iov;
	msg.msg_iovlen = 1;
	msg.msg_control = control;
	msg.msg_controllen = sizeof control;

	ssize_t		r = recvmsg(sock, &msg, flags | MSG_DONTWAIT);

	if (r > 0)
	{
		last_receive_stamp = 0;
		for (struct cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c))
		{
			if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS)
				continue;

			struct timespec ts;

			memcpy(&ts, CMSG_DATA(c), sizeof ts);
			last_receive_stamp = timespec_ns(ts);
		}
	}
	return r;
}

/* Runs queued signals and reports the interruption, if any are queued. */
bool
signal_poll()
{
	if (!vq_signal_pending())
		return false;
	vqwin32_dispatch_queued_signals();
	errno = EINTR;
	return true;
}

bool
would_block(int err)
{
	return err == EAGAIN || err == EWOULDBLOCK;
}

}								/* namespace */

int
vqwin32_socket(int family, int type, int protocol)
{
	int			s = socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);

	if (s >= 0)
		errno = 0;
	return s;
}

int
vqwin32_accept(int sock, struct sockaddr *addr, socklen_t *addrlen)
{
	/* Signals run first, but they do not make the accept fail. */
	if (vq_signal_pending())
		vqwin32_dispatch_queued_signals();

	int			flags = fcntl(sock, F_GETFL);
	int			extra = (flags >= 0 && (flags & O_NONBLOCK)) ? SOCK_NONBLOCK : 0;

	return accept4(sock, addr, addrlen, SOCK_CLOEXEC | extra);
}

int
vqwin32_connect(int sock, const struct sockaddr *addr, socklen_t addrlen)
{
	if (connect(sock, addr, addrlen) == 0)
		return 0;
	if (errno != EINPROGRESS && errno != EINTR && !would_block(errno))
		return -1;
	for (;;)
	{
		if (vqwin32_waitforsinglesocket(sock, POLLOUT, -1) == 1)
			return 0;
		/* Signals only make the wait go on; any other failure ends it. */
		if (errno != EINTR)
			return -1;
	}
}

ssize_t
vqwin32_recv(int sock, void *buf, size_t len, int flags)
{
	if (signal_poll())
		return -1;

	/*
	 * A socket that had nothing to read at its last read most likely has
	 * nothing again (a client that waits for each reply before it sends its
	 * next request), so its read waits first and spares the call that would
	 * find it empty.  A read that fills the buffer means that more is coming
	 * (a client that streams): the next one reads first again.
	 */
	ssize_t		r;

	if (sock != waited_socket || vqwin32_noblock)
	{
		r = stamped_recv(sock, buf, len, flags);
		if (r >= 0 || !would_block(errno))
			return r;
		if (vqwin32_noblock)
		{
			errno = EAGAIN;
			return -1;
		}
	}
	waited_socket = sock;
	for (int n = 0; n < 5; n++)
	{
		if (vqwin32_waitforsinglesocket(sock, POLLIN, -1) == 0)
			return -1;
		/*
		 * The try before the wait left EAGAIN: a read that now finds the end
		 * of the stream must not pass that on, or a caller that looks at
		 * errno after an end (the TLS handshake does) reports it.
		 */
		errno = 0;
		r = stamped_recv(sock, buf, len, flags);
		if (r >= 0 && static_cast<size_t>(r) == len)
			waited_socket = -1;
		if (r >= 0 || !would_block(errno))
			return r;
		/* Readable, yet nothing to read (another reader, or a bad checksum). */
		vq_usleep(10000);
	}
	ereport(NOTICE, (errmsg_internal("could not read from ready socket (after retries)")));
	errno = EAGAIN;
	return -1;
}

int64
vq_last_receive_stamp(void)
{
	return last_receive_stamp;
}

int64
vq_receive_clock_now(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_REALTIME, &ts);
	return timespec_ns(ts);
}

ssize_t
vqwin32_send(int sock, const void *buf, size_t len, int flags)
{
	if (signal_poll())
		return -1;
	for (;;)
	{
		ssize_t		r = send(sock, buf, len, flags | MSG_DONTWAIT | MSG_NOSIGNAL);

		if (r > 0 || (r == 0 && len == 0))
			return r;
		if (r < 0 && !would_block(errno))
			return -1;
		if (vqwin32_noblock)
		{
			errno = EAGAIN;
			return -1;
		}
		if (vqwin32_waitforsinglesocket(sock, POLLOUT, -1) == 0)
			return -1;
	}
}

int
vqwin32_waitforsinglesocket(int sock, int events, int timeout_ms)
{
	struct pollfd pfds[2] = {
		{vq_signal_event_fd(), POLLIN, 0},
		{sock, static_cast<short>(events | (events & POLLIN ? POLLRDHUP : 0)), 0},
	};

	if (signal_poll())
		return 0;

	int			rc = poll(pfds, 2, timeout_ms);

	if (rc < 0 && errno != EINTR)
		return 0;
	if (rc < 0 || pfds[0].revents != 0)
	{
		vqwin32_dispatch_queued_signals();
		errno = EINTR;
		return 0;
	}
	if (rc == 0)
	{
		errno = EAGAIN;
		return 0;
	}
	return 1;
}

int
vqwin32_select(int nfds, fd_set *read_set, fd_set *write_set, fd_set *except_set,
			   const struct timeval *timeout)
{
	Assert(except_set == nullptr);
	if (signal_poll())
		return -1;

	struct pollfd pfds[FD_SETSIZE + 1];
	int			n = 0;

	/* Writable sockets first: when there are any, they are the answer. */
	if (write_set != nullptr)
	{
		for (int fd = 0; fd < FD_SETSIZE; fd++)
			if (FD_ISSET(fd, write_set))
				pfds[n++] = {fd, POLLOUT, 0};
		if (n > 0 && poll(pfds, n, 0) > 0)
		{
			int			count = 0;

			FD_ZERO(write_set);
			for (int i = 0; i < n; i++)
				if (pfds[i].revents != 0)
				{
					FD_SET(pfds[i].fd, write_set);
					count++;
				}
			if (read_set != nullptr)
				FD_ZERO(read_set);
			return count;
		}
	}

	int			timeout_ms = -1;

	if (timeout != nullptr)
		timeout_ms = static_cast<int>(timeout->tv_sec * 1000 + timeout->tv_usec / 1000);

	n = 0;
	for (int fd = 0; fd < FD_SETSIZE; fd++)
	{
		short		events = 0;

		if (read_set != nullptr && FD_ISSET(fd, read_set))
			events |= POLLIN | POLLRDHUP;
		if (write_set != nullptr && FD_ISSET(fd, write_set))
			events |= POLLOUT;
		if (events != 0)
			pfds[n++] = {fd, events, 0};
	}
	int			signal_index = n;

	pfds[n++] = {vq_signal_event_fd(), POLLIN, 0};

	int			rc = poll(pfds, n, timeout_ms);

	if (rc < 0 && errno != EINTR)
		return -1;
	if (rc < 0 || pfds[signal_index].revents != 0)
	{
		vqwin32_dispatch_queued_signals();
		if (read_set != nullptr)
			FD_ZERO(read_set);
		if (write_set != nullptr)
			FD_ZERO(write_set);
		errno = EINTR;
		return -1;
	}

	int			count = 0;

	if (read_set != nullptr)
		FD_ZERO(read_set);
	if (write_set != nullptr)
		FD_ZERO(write_set);
	for (int i = 0; i < signal_index; i++)
	{
		short		rev = pfds[i].revents;

		if ((pfds[i].events & POLLIN) && (rev & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)))
		{
			FD_SET(pfds[i].fd, read_set);
			count++;
		}
		if ((pfds[i].events & POLLOUT) && (rev & (POLLOUT | POLLHUP | POLLERR)))
		{
			FD_SET(pfds[i].fd, write_set);
			count++;
		}
	}
	return count;
}

const char *
vqwin32_socket_strerror(int err)
{
	static char wserrbuf[256];

	if (strerrorname_np(err) == nullptr)
		vq_snprintf(wserrbuf, sizeof wserrbuf, "unrecognized winsock error %d", err);
	else
	{
		char		tmp[256];

		strlcpy(wserrbuf, strerror_r(err, tmp, sizeof tmp), sizeof wserrbuf);
	}
	return wserrbuf;
}
