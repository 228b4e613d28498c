/*
 * vq_socket.h
 *	  Socket calls that signals interrupt: what they guarantee.
 *
 * The server's socket code is written against blocking calls.  These
 * wrappers block by polling the socket together with the signal event
 * (port/vq_signal.h), never inside a blocking system call, so that a
 * signal always ends the wait:
 *	- a signal queued before or during recv, send or select runs its
 *	  handlers and makes the call fail with EINTR, as a signal interrupts a
 *	  system call; connect waits on after running them;
 *	- with vqwin32_noblock set, recv and send fail with EAGAIN at once
 *	  instead of waiting;
 *	- errno values are the native ones (EINTR, EAGAIN, ECONNRESET, ...).
 * Sockets made by vqwin32_socket or accepted by vqwin32_accept are
 * non-blocking at the descriptor and close-on-exec.
 */
#ifndef VQ_PORT_VQ_SOCKET_H
#define VQ_PORT_VQ_SOCKET_H

#include "c.h"

#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>

/* When set, recv and send return EAGAIN instead of waiting. */
extern bool vqwin32_noblock;

extern int	vqwin32_socket(int family, int type, int protocol);
extern int	vqwin32_accept(int sock, struct sockaddr *addr, socklen_t *addrlen);
extern int	vqwin32_connect(int sock, const struct sockaddr *addr, socklen_t addrlen);
extern ssize_t vqwin32_recv(int sock, void *buf, size_t len, int flags);

/*
 * When the data of this process's last successful vqwin32_recv reached the
 * kernel (nanoseconds of CLOCK_REALTIME), for a socket that asked for
 * arrival stamps (SO_TIMESTAMPNS, set on the listen sockets and inherited by
 * the accepted ones); 0 when that read carried none.
 */
extern int64 vq_last_receive_stamp(void);

/* Now, on the clock of those stamps. */
extern int64 vq_receive_clock_now(void);
extern ssize_t vqwin32_send(int sock, const void *buf, size_t len, int flags);

/*
 * select over read and write sets (`nfds` is ignored; `except_set` must be
 * none).  When a socket of the write set is writable at once, only the
 * writable ones are reported and the read set comes back empty.  The
 * time-out is taken in whole milliseconds.
 */
extern int	vqwin32_select(int nfds, fd_set *read_set, fd_set *write_set, fd_set *except_set,
						   const struct timeval *timeout);

/*
 * Waits for `events` (POLLIN for readable, closed or a connection to
 * accept; POLLOUT for writable or connected) for at most `timeout_ms`
 * (-1 without limit).  1 when they came; 0 with errno EINTR after a signal
 * ran its handlers, EAGAIN at the time-out, or another errno.
 */
extern int	vqwin32_waitforsinglesocket(int sock, int events, int timeout_ms);

/* The system's text of a socket error, valid until the next call. */
extern const char *vqwin32_socket_strerror(int err);

#endif /* VQ_PORT_VQ_SOCKET_H */
