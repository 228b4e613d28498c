/*
 * wqcomm.cpp
 *	  The lowest layer between the client socket and the rest of the
 *	  server: listen sockets and accepting (for the supervisor), and in a
 *	  session process the receive buffer, the send buffer, message framing
 *	  and the COPY OUT state.
 *
 * Client input is read in blocks of up to 8192 bytes and parsed from the
 * receive buffer; output is gathered in the send buffer and written only
 * when it is full or flushed, normally once per ready-for-query.  All
 * reads and writes go through secure_read and secure_write.
 *
 * A failed read or write is reported at the log-only level COMMERROR and
 * turned into -1 for the caller; a failed write also drops the queued
 * output and marks the connection lost, so that the next interrupt check
 * ends the session.
 *
 * Without a client socket (see session_io.h) the send buffer keeps everything:
 * it grows instead of being written, and flushing only moves the sent
 * index, so the bytes stay readable through wq_captured_output.
 */
#include "vortaq.h"

#include "access/xlog.h"
#include "libwq/libwq-be.h"
#include "libwq/netaddr.h"
#include "libwq/session_io.h"
#include "miscadmin.h"
#include "port/vq_getaddrinfo.h"
#include "port/vq_signal.h"
#include "port/vq_snprintf.h"
#include "port/vq_socket.h"
#include "storage/ipc.h"
#include "tcop/dest.h"
#include "utils/memutils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

ProtocolVersion ClientProtocolVersion = 0;
Port	   *MyProcPort = nullptr;

namespace
{
constexpr Size kSendBufferSize = 8192;
constexpr int kReceiveBufferSize = 8192;

/* Bytes between send_start and send_end are queued and not yet sent. */
char	   *send_buffer = nullptr;
Size		send_capacity = 0;
Size		send_start = 0;
Size		send_end = 0;

char		recv_buffer[kReceiveBufferSize];
int			recv_pointer = 0;	/* next byte to hand out */
int			recv_length = 0;	/* end of the data read */

/* Set while a send routine runs: a report raised meanwhile queues nothing. */
bool		wq_busy = false;

/* Set from wq_startmsgread until the message has been read whole. */
bool		reading_msg = false;

/* Set while a COPY OUT data stream is being sent. */
bool		copy_out_active = false;

/* Set while wq_peekbyte_cancellable waits: a cancel is served as well as a termination. */
bool		cancel_served_in_wait = false;

/* The error of the last send failure logged; 0 after a successful send. */
int			last_reported_send_errno = 0;

/* Whether wq_init has run, and whether it registered the exit callback. */
bool		wq_initialised = false;
bool		close_callback_registered = false;

/* Old-protocol end of COPY data, sent when a COPY OUT is aborted. */
constexpr char copy_out_abort_terminator[] = "\n\n\\.\n";

/* Port of the session's socket, or null when output is kept (see above). */
Port *
client_port()
{
	if (wq_initialised && MyProcPort != nullptr && MyProcPort->client_socket >= 0)
		return MyProcPort;
	return nullptr;
}

void
ensure_send_buffer()
{
	if (send_buffer == nullptr)
	{
		send_buffer = static_cast<char *>(MemoryContextAlloc(TopMemoryContext, kSendBufferSize));
		send_capacity = kSendBufferSize;
	}
}

/* Switches the socket's mode; the port layer's calls consult the global flag. */
void
wq_set_blocking_mode(bool block)
{
	Port	   *port = client_port();

	if (port == nullptr || port->nonblocking == !block)
		return;
	port->nonblocking = !block;
	vqwin32_noblock = !block;
}

/*
 * Writes the unsent bytes.  A write that would block (non-blocking mode
 * only) leaves the rest queued and returns 0.
 */
int
internal_flush()
{
	Port	   *port = client_port();

	if (port == nullptr)
	{
		send_start = send_end;
		return 0;
	}
	/* What the client is about to read may carry values the WAL must keep. */
	if (send_start < send_end)
		XLogFlushForReply();
	while (send_start < send_end)
	{
		ssize_t		r = secure_write(port, send_buffer + send_start, send_end - send_start);

		if (r <= 0)
		{
			if (r == 0)
				errno = ECONNRESET;
			if (errno == EINTR)
			{
				/*
				 * A termination ends a write that waits for a client which
				 * does not read.  The session's last report would wait
				 * behind the unsent output too: nothing more goes out.
				 */
				if (ProcDiePending && InterruptHoldoffCount == 0 && CritSectionCount == 0)
				{
					send_start = send_end = 0;
					whereToSendOutput = DestNone;
					InterruptCheck();
				}
				continue;
			}
			if (errno == EAGAIN || errno == EWOULDBLOCK)
				return 0;

			/* Once per distinct error: a dead client would fill the log. */
			if (errno != last_reported_send_errno)
			{
				last_reported_send_errno = errno;
				ereport(COMMERROR,
						(errcode_for_socket_access(),
						 errmsg("could not send data to client: %m")));
			}
			send_start = send_end = 0;
			ClientConnectionLost = true;
			InterruptPending = true;
			return -1;
		}
		last_reported_send_errno = 0;
		send_start += static_cast<Size>(r);
	}
	send_start = send_end = 0;
	return 0;
}

/* Room for `needed` more bytes in a buffer that keeps its output. */
int
grow_kept_output(Size needed)
{
	Size		target;

	if (__builtin_add_overflow(send_end, needed, &target) || target > MaxAllocRequest)
		return -1;

	Size		capacity = send_capacity;

	while (capacity < target)
		capacity = Min(capacity * 2, static_cast<Size>(MaxAllocRequest));
	send_buffer = static_cast<char *>(repalloc(send_buffer, capacity));
	send_capacity = capacity;
	return 0;
}

/* Copies bytes into the send buffer, writing it out whenever it is full. */
int
wq_append_output(const char *s, Size len)
{
	while (len > 0)
	{
		if (send_end >= send_capacity)
		{
			if (client_port() == nullptr)
			{
				if (grow_kept_output(len) != 0)
					return -1;
			}
			else
			{
				wq_set_blocking_mode(true);
				if (internal_flush() != 0)
					return -1;
			}
		}

		Size		amount = Min(send_capacity - send_end, len);

		memcpy(send_buffer + send_end, s, amount);
		send_end += amount;
		s += amount;
		len -= amount;
	}
	return 0;
}

/* Refills the receive buffer: 0, or -1 at the end of input or on error. */
int
wq_recvbuf()
{
	if (recv_pointer > 0)
	{
		if (recv_length > recv_pointer)
			memmove(recv_buffer, recv_buffer + recv_pointer, recv_length - recv_pointer);
		recv_length -= recv_pointer;
		recv_pointer = 0;
	}

	Port	   *port = client_port();

	if (port == nullptr)
		return -1;
	wq_set_blocking_mode(true);
	for (;;)
	{
		errno = 0;
		ssize_t		r = secure_read(port, recv_buffer + recv_length, kReceiveBufferSize - recv_length);

		if (r < 0)
		{
			if (errno == EINTR)
			{
				/*
				 * A termination ends a wait for the client's input (a COPY
				 * FROM STDIN that is sent nothing); a cancel does where the
				 * caller allows it (no message is half read).
				 */
				if (ProcDiePending || (QueryCancelPending && cancel_served_in_wait))
					InterruptCheck();
				continue;
			}
			ereport(COMMERROR,
					(errcode_for_socket_access(),
					 errmsg("could not receive data from client: %m")));
			return -1;
		}
		if (r == 0)
			return -1;			/* the client closed the connection */
		recv_length += static_cast<int>(r);
		return 0;
	}
}

/* Exit callback: nothing more is sent once the process goes. */
void
wq_close_connection(int code, Datum arg)
{
	if (MyProcPort == nullptr)
		return;
	if (MyProcPort->sspi_state != nullptr)
	{
		free(MyProcPort->sspi_state);
		MyProcPort->sspi_state = nullptr;
	}
	/* The TLS close alert must not wait for a client that does not read. */
	vqwin32_noblock = true;
	secure_close(MyProcPort);
	MyProcPort->client_socket = -1;
}

void
report_incomplete_message()
{
	ereport(COMMERROR,
			(errcode(ERRCODE_PROTOCOL_VIOLATION),
			 errmsg("incomplete message from client")));
}

const char *
family_name(int family, char *buf, size_t buflen)
{
	switch (family)
	{
		case AF_INET:
			return "IPv4";
		case AF_INET6:
			return "IPv6";
		default:
			vq_snprintf(buf, buflen, "unrecognized address family %d", family);
			return buf;
	}
}

/* Steps 4 to 7 of opening one listen socket: the socket, or -1 after a logged failure. */
int
open_listen_socket(const struct addrinfo *addr, const char *family_text, unsigned short port_number)
{
	int			fd = vqwin32_socket(addr->ai_family, SOCK_STREAM, 0);

	if (fd < 0)
	{
		ereport(LOG,
				(errcode_for_socket_access(),
				 errmsg("could not create %s socket: %m", family_text)));
		return -1;
	}

	/*
	 * A restart while connections of the last server linger in TIME_WAIT
	 * must still be able to bind the port.
	 */
	int			one = 1;

	if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) < 0)
	{
		ereport(LOG,
				(errcode_for_socket_access(),
				 errmsg("setsockopt(SO_REUSEADDR) failed: %m")));
		close(fd);
		return -1;
	}
	/*
	 * The kernel stamps what arrives on the accepted connections (they
	 * inherit the option), so that a cancel request is matched with the
	 * statement it came after, however late its child gets to it.  Without
	 * stamps every request simply counts: no failure here is fatal.
	 */
	if (setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof(one)) < 0)
		ereport(LOG,
				(errcode_for_socket_access(),
				 errmsg("setsockopt(SO_TIMESTAMPNS) failed: %m")));
	if (addr->ai_family == AF_INET6 &&
		setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one)) < 0)
	{
		ereport(LOG,
				(errcode_for_socket_access(),
				 errmsg("setsockopt(IPV6_V6ONLY) failed: %m")));
		close(fd);
		return -1;
	}
	if (bind(fd, addr->ai_addr, addr->ai_addrlen) < 0)
	{
		int			bind_errno = errno;

		/*
		 * Another server, or one that just ended, is the likely cause only
		 * when the address is in use; a port that needs privileges is not
		 * helped by waiting.
		 */
		ereport(LOG,
				(errcode_for_socket_access(),
				 errmsg("could not bind %s socket: %m", family_text),
				 bind_errno == EADDRINUSE ?
				 errhint("Is another vqmaster already running on port %d? "
						 "If not, wait a few seconds and retry.",
						 static_cast<int>(port_number)) :
				 bind_errno == EACCES ?
				 errhint("Ports below 1024 can only be bound with privileges; "
						 "choose a port of 1024 or above.") : 0));
		close(fd);
		return -1;
	}

	int			backlog = Min(MaxBackends * 2, 10000);

	if (listen(fd, backlog) < 0)
	{
		ereport(LOG,
				(errcode_for_socket_access(),
				 errmsg("could not listen on %s socket: %m", family_text)));
		close(fd);
		return -1;
	}
	return fd;
}
}								/* namespace */

/* ---------- listen sockets and connections ---------- */

int
StreamServerPort(int family, const char *host_name, unsigned short port_number,
				 const char *socket_dir, int listen_sockets[], int max_listen)
{
	char		service[32];
	struct addrinfo hints;
	struct addrinfo *addrs = nullptr;

	(void) socket_dir;			/* no local sockets on this platform */
	vq_snprintf(service, sizeof(service), "%d", static_cast<int>(port_number));
	memset(&hints, 0, sizeof(hints));
	hints.ai_family = family;
	hints.ai_flags = AI_PASSIVE;
	hints.ai_socktype = SOCK_STREAM;

	int			ret = vq_getaddrinfo_all(host_name, service, &hints, &addrs);

	if (ret != 0 || addrs == nullptr)
	{
		if (host_name != nullptr)
			ereport(LOG,
					(errmsg("could not translate host name \"%s\", service \"%s\" to address: %s",
							host_name, service, vq_gai_strerror(ret))));
		else
			ereport(LOG,
					(errmsg("could not translate service \"%s\" to address: %s",
							service, vq_gai_strerror(ret))));
		vq_freeaddrinfo_all(hints.ai_family, addrs);
		return -1;
	}

	int			added = 0;
	int			slot = 0;

	for (const struct addrinfo *addr = addrs; addr != nullptr; addr = addr->ai_next)
	{
		/* The next free slot, going on from the one the last address took. */
		while (slot < max_listen && listen_sockets[slot] != -1)
			slot++;
		if (slot >= max_listen)
		{
			ereport(LOG,
					(errmsg("could not bind to all requested addresses: MAXLISTEN (%d) exceeded",
							max_listen)));
			break;
		}

		char		unknown[64];
		const char *family_text = family_name(addr->ai_family, unknown, sizeof(unknown));
		int			fd = open_listen_socket(addr, family_text, port_number);

		if (fd < 0)
			continue;
		listen_sockets[slot] = fd;
		added++;
	}

	vq_freeaddrinfo_all(hints.ai_family, addrs);
	return added > 0 ? 0 : -1;
}

int
StreamConnection(int server_fd, Port *port)
{
	socklen_t	addrlen = sizeof(port->peer_address.addr);

	port->client_socket = vqwin32_accept(server_fd, reinterpret_cast<struct sockaddr *>(&port->peer_address.addr),
										 &addrlen);
	if (port->client_socket < 0)
	{
		ereport(LOG,
				(errcode_for_socket_access(),
				 errmsg("could not accept new connection: %m")));

		/*
		 * The usual cause is running out of descriptors: a pause lets
		 * children exit before the supervisor tries again.
		 */
		vq_usleep(100000L);
		return -1;
	}
	port->peer_address.salen = static_cast<int32>(addrlen);

	addrlen = sizeof(port->local_address.addr);
	if (getsockname(port->client_socket, reinterpret_cast<struct sockaddr *>(&port->local_address.addr),
					&addrlen) < 0)
	{
		ereport(LOG, (errmsg("getsockname() failed: %m")));
		return -1;
	}
	port->local_address.salen = static_cast<int32>(addrlen);

	const struct
	{
		int			level;
		int			option;
		int			value;
		const char *name;
	}			options[] = {
		{IPPROTO_TCP, TCP_NODELAY, 1, "TCP_NODELAY"},
		{SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"},
		{SOL_SOCKET, SO_SNDBUF, 32768, "SO_SNDBUF"},
	};

	for (const auto &o : options)
	{
		if (setsockopt(port->client_socket, o.level, o.option, &o.value, sizeof(o.value)) < 0)
		{
			ereport(LOG, (errmsg("setsockopt(%s) failed: %m", o.name)));
			return -1;
		}
	}

	/* Failures are logged by the set routines and do not refuse the client. */
	(void) wq_setkeepalivesidle(tcp_keepalives_idle, port);
	(void) wq_setkeepalivesinterval(tcp_keepalives_interval, port);
	(void) wq_setkeepalivescount(tcp_keepalives_count, port);
	return 0;
}

void
StreamClose(int sock)
{
	close(sock);
}

void
TouchSocketFiles(void)
{
}

void
RemoveSocketFiles(void)
{
}

/* ---------- the session's buffers ---------- */

void
wq_init(void)
{
	if (send_buffer != nullptr)
		pfree(send_buffer);
	send_buffer = nullptr;
	ensure_send_buffer();
	send_start = send_end = 0;
	recv_pointer = recv_length = 0;
	wq_busy = false;
	reading_msg = false;
	copy_out_active = false;
	last_reported_send_errno = 0;

	/* Once per process, even where a process sets up its buffers again. */
	if (!close_callback_registered)
	{
		on_proc_exit(wq_close_connection, 0);
		close_callback_registered = true;
	}
	wq_initialised = true;
}

int
wq_getbyte(void)
{
	while (recv_pointer >= recv_length)
	{
		if (wq_recvbuf() != 0)
			return -1;
	}
	return static_cast<unsigned char>(recv_buffer[recv_pointer++]);
}

int
wq_peekbyte(void)
{
	while (recv_pointer >= recv_length)
	{
		if (wq_recvbuf() != 0)
			return -1;
	}
	return static_cast<unsigned char>(recv_buffer[recv_pointer]);
}

int
wq_peekbyte_cancellable(void)
{
	struct ServeCancel
	{
		ServeCancel() { cancel_served_in_wait = true; }
		~ServeCancel() { cancel_served_in_wait = false; }
	}			serving;

	return wq_peekbyte();
}

int
wq_getbyte_if_available(unsigned char *c)
{
	if (recv_pointer < recv_length)
	{
		*c = static_cast<unsigned char>(recv_buffer[recv_pointer++]);
		return 1;
	}

	Port	   *port = client_port();

	if (port == nullptr)
		return -1;
	wq_set_blocking_mode(false);
	errno = 0;

	ssize_t		r = secure_read(port, c, 1);

	if (r > 0)
		return 1;
	if (r == 0)
		return -1;				/* the client closed the connection */
	if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
		return 0;
	ereport(COMMERROR,
			(errcode_for_socket_access(),
			 errmsg("could not receive data from client: %m")));
	return -1;
}

int
wq_getbytes(char *s, size_t len)
{
	while (len > 0)
	{
		while (recv_pointer >= recv_length)
		{
			if (wq_recvbuf() != 0)
				return -1;
		}

		size_t		amount = Min(static_cast<size_t>(recv_length - recv_pointer), len);

		memcpy(s, recv_buffer + recv_pointer, amount);
		recv_pointer += static_cast<int>(amount);
		s += amount;
		len -= amount;
	}
	return 0;
}

int
wq_skipbytes(size_t len)
{
	while (len > 0)
	{
		while (recv_pointer >= recv_length)
		{
			if (wq_recvbuf() != 0)
				return -1;
		}

		size_t		amount = Min(static_cast<size_t>(recv_length - recv_pointer), len);

		recv_pointer += static_cast<int>(amount);
		len -= amount;
	}
	return 0;
}

int
wq_getstring(StringInfo s)
{
	resetStringInfo(s);
	for (;;)
	{
		while (recv_pointer >= recv_length)
		{
			if (wq_recvbuf() != 0)
				return -1;
		}

		const char *start = recv_buffer + recv_pointer;
		int			avail = recv_length - recv_pointer;
		const char *nul = static_cast<const char *>(memchr(start, '\0', avail));

		if (nul != nullptr)
		{
			int			amount = static_cast<int>(nul - start) + 1;

			appendBinaryStringInfo(s, start, amount);
			recv_pointer += amount;
			return 0;
		}
		appendBinaryStringInfo(s, start, avail);
		recv_pointer = recv_length;
	}
}

void
wq_startmsgread(void)
{
	/* A message started while another is half read: the stream is out of step. */
	if (reading_msg)
		ereport(FATAL,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("terminating connection because protocol sync was lost")));
	reading_msg = true;
}

void
wq_endmsgread(void)
{
	reading_msg = false;
}

bool
wq_is_reading_msg(void)
{
	return reading_msg;
}

int
wq_getmessage(StringInfo s, int maxlen)
{
	uint32		word;

	resetStringInfo(s);
	if (wq_getbytes(reinterpret_cast<char *>(&word), 4) != 0)
	{
		ereport(COMMERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("unexpected EOF within message length word")));
		return -1;
	}

	/* A word of 2^31 or more is negative here, and so below 4. */
	int32		len = static_cast<int32>(ntohl(word));

	if (len < 4 || (maxlen > 0 && len > maxlen))
	{
		ereport(COMMERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("invalid message length")));
		return -1;
	}

	len -= 4;
	if (len > 0)
	{
		/*
		 * When the body cannot be held, drop it from the stream first, so
		 * that the error leaves the connection in step with the client.
		 */
		VQ_TRY();
		{
			enlargeStringInfo(s, len);
		}
		VQ_CATCH();
		{
			if (wq_skipbytes(static_cast<size_t>(len)) != 0)
				report_incomplete_message();
			reading_msg = false;
			vq_re_throw();
		}
		VQ_END_TRY();

		if (wq_getbytes(s->data, static_cast<size_t>(len)) != 0)
		{
			report_incomplete_message();
			return -1;
		}
		s->content_length = len;
		s->data[len] = '\0';
	}
	reading_msg = false;
	return 0;
}

int
wq_putmessage(char msgtype, const char *body, size_t length)
{
	if (copy_out_active || wq_busy)
		return 0;
	ensure_send_buffer();

	/* The common case: a protocol-3 message that fits in the buffer. */
	if (msgtype != '\0' && VQ_PROTOCOL_MAJOR(ClientProtocolVersion) >= 3 &&
		send_capacity - send_end >= 5 && length <= send_capacity - send_end - 5)
	{
		uint32		word = htonl(static_cast<uint32>(length) + 4);
		char	   *p = send_buffer + send_end;

		p[0] = msgtype;
		memcpy(p + 1, &word, 4);
		if (length > 0)
			memcpy(p + 5, body, length);
		send_end += 5 + length;
		return 0;
	}

	wq_busy = true;

	int			result = 0;

	if (msgtype != '\0')
		result = wq_append_output(&msgtype, 1);
	if (result == 0 && VQ_PROTOCOL_MAJOR(ClientProtocolVersion) >= 3)
	{
		if (length > INT32_MAX - 4)
			result = -1;
		else
		{
			uint32		word = htonl(static_cast<uint32>(length) + 4);

			result = wq_append_output(reinterpret_cast<const char *>(&word), 4);
		}
	}
	if (result == 0)
		result = wq_append_output(body, length);
	wq_busy = false;
	return result;
}

int
wq_putmessage_noblock(char msgtype, const char *body, size_t length)
{
	ensure_send_buffer();

	Size		required = send_end + 1 + 4 + length;

	if (send_capacity < required)
	{
		send_buffer = static_cast<char *>(repalloc(send_buffer, required));
		send_capacity = required;
	}

	int			result = wq_putmessage(msgtype, body, length);

	Assert(result == 0);		/* it fits, so nothing was written */
	return result;
}

int
wq_putbytes(const char *s, size_t length)
{
	if (wq_busy)
		return 0;
	ensure_send_buffer();
	wq_busy = true;

	int			result = wq_append_output(s, length);

	wq_busy = false;
	return result;
}

int
wq_flush(void)
{
	if (wq_busy)
		return 0;
	wq_busy = true;
	wq_set_blocking_mode(true);

	int			result = internal_flush();

	wq_busy = false;
	return result;
}

int
wq_flush_if_writable(void)
{
	if (send_start == send_end || wq_busy)
		return 0;
	wq_set_blocking_mode(false);
	wq_busy = true;

	int			result = internal_flush();

	wq_busy = false;
	return result;
}

void
wq_drop_output_if_client_stalled(void)
{
	Port	   *port = client_port();

	if (port == nullptr || whereToSendOutput != DestRemote)
		return;

	struct pollfd pfd = {port->client_socket, POLLOUT, 0};

	/* The socket takes nothing now: the client has stopped reading. */
	if (poll(&pfd, 1, 0) == 0)
	{
		send_start = send_end = 0;
		whereToSendOutput = DestNone;
	}
}

bool
wq_is_send_pending(void)
{
	return send_start < send_end;
}

void
wq_startcopyout(void)
{
	copy_out_active = true;
}

void
wq_endcopyout(bool errorAbort)
{
	if (!copy_out_active)
		return;

	/*
	 * Under protocol 3 the client learns of the abort from the error message
	 * itself; raw terminator bytes would break its message framing.
	 */
	if (errorAbort && VQ_PROTOCOL_MAJOR(ClientProtocolVersion) < 3 && !wq_busy)
	{
		ensure_send_buffer();
		wq_busy = true;
		(void) wq_append_output(copy_out_abort_terminator, sizeof(copy_out_abort_terminator) - 1);
		wq_busy = false;
	}
	copy_out_active = false;
}

void
wq_comm_reset(void)
{
	/* Queued output stays queued. */
	wq_busy = false;
	wq_endcopyout(true);
}

WqCapturedOutput
wq_captured_output(void)
{
	return WqCapturedOutput{send_buffer, send_end, send_start};
}

void
wq_discard_captured_output(void)
{
	send_start = send_end = 0;
}
