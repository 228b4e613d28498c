/*
 * session_io.h
 *	  The session's side of the client connection: listen sockets and
 *	  accepting, the receive and send buffers, message framing, COPY OUT and
 *	  the TCP keep-alive settings.
 *
 * Every byte to and from the client passes through two buffers of the
 * session process: an 8192-byte receive buffer, refilled from the socket
 * when it runs dry, and a send buffer (8192 bytes at first) that leaves the
 * process when it fills, on wq_flush and on wq_flush_if_writable.  Under
 * protocol 3 a message is a type byte, a big-endian int32 length that
 * counts itself but not the type byte, and the body; under protocols 1 and 2
 * the body follows the type byte directly and is delimited by its contents.
 *
 * A busy flag guards the send routines against re-entry: a send routine
 * that finds it set returns at once as if it had succeeded, so an error
 * report raised while one of them runs sends nothing to the client.
 *
 * A process without a client socket (no connection record, a closed
 * socket, or wq_init not run) keeps its output: the send buffer grows
 * instead of being written, flushing only marks the bytes as sent, and
 * wq_captured_output shows them, so that the messages the server composes
 * can be checked byte for byte.  Reading in such a process is end of input.
 */
#ifndef VQ_LIBWQ_SESSION_IO_H
#define VQ_LIBWQ_SESSION_IO_H

#include "lib/stringinfo.h"
#include "libwq/wqcomm.h"

struct Port;

/* The protocol version negotiated with the client. */
extern ProtocolVersion ClientProtocolVersion;

/*
 * Configuration: the keep-alive values applied to every new connection
 * (seconds, seconds, probes; 0 keeps the socket's default).
 */
extern int	tcp_keepalives_idle;
extern int	tcp_keepalives_interval;
extern int	tcp_keepalives_count;

/* ---------- listen sockets and connections (the supervisor) ---------- */

/*
 * Opens, binds and listens on one socket for each address that host_name
 * (null or empty: every address) and port_number resolve to in `family`
 * (AF_UNSPEC for both), storing each in the next free slot (-1) of
 * listen_sockets, an array of max_listen slots.  socket_dir names where
 * local sockets would go; this platform opens none.  Every failure is
 * logged and skips that address.  0 when at least one socket was added,
 * else -1.
 */
extern int	StreamServerPort(int family, const char *host_name, unsigned short port_number,
							 const char *socket_dir, int listen_sockets[], int max_listen);

/*
 * Accepts a connection on server_fd into the record (socket, both
 * addresses) and sets its options: TCP no-delay, keep-alive, a 32768-byte
 * send buffer and the configured keep-alive values.  0, or -1 after a
 * logged failure.
 */
extern int	StreamConnection(int server_fd, Port *port);
extern void StreamClose(int sock);

/* Local socket files: there are none on this platform, so both do nothing. */
extern void TouchSocketFiles(void);
extern void RemoveSocketFiles(void);

/* ---------- the session's buffers ---------- */

/*
 * Sets up the buffers and flags of the session and registers the exit
 * callback that closes the connection; run once, with MyProcPort set,
 * before the start-up packet is read.
 */
extern void wq_init(void);

/* Next byte (0-255), consumed or not; -1 at the end of input. */
extern int	wq_getbyte(void);
extern int	wq_peekbyte(void);

/*
 * wq_peekbyte for a caller that has read nothing of the next message: a
 * cancel that arrives while it waits is served (raised) as a termination is.
 */
extern int	wq_peekbyte_cancellable(void);

/* Reads one byte without blocking: 1, 0 when none is there now, -1 at the end of input or on error. */
extern int	wq_getbyte_if_available(unsigned char *c);

/* Reads, or reads and drops, exactly len bytes: 0 or -1. */
extern int	wq_getbytes(char *s, size_t len);
extern int	wq_skipbytes(size_t len);

/* Reads up to and including a zero byte into s (old protocol): 0 or -1. */
extern int	wq_getstring(StringInfo s);

/*
 * Bracket the reading of one client message.  Starting a second message
 * before the first is read whole ends the session (FATAL 08P01).
 */
extern void wq_startmsgread(void);
extern void wq_endmsgread(void);
extern bool wq_is_reading_msg(void);

/*
 * Reads the length word and body of a protocol-3 message whose type byte
 * was read already, refusing lengths below 4 and, when maxlen is above 0,
 * above maxlen.  0, or -1 (end of input or a broken message, logged).
 */
extern int	wq_getmessage(StringInfo s, int maxlen);

/*
 * Queues one message: the type byte (none when it is 0), under protocol 3 or
 * later the body length plus 4 as a big-endian int32, then the body.  While a
 * COPY OUT is in progress, or while a send routine is already running, the
 * message is dropped.  Returns 0, or -1 when the output could not be sent.
 */
extern int	wq_putmessage(char msgtype, const char *body, size_t length);

/* Queues a message after growing the buffer so that it fits: never blocks. */
extern int	wq_putmessage_noblock(char msgtype, const char *body, size_t length);

/* Queues raw bytes (old-protocol COPY data), even during COPY OUT. */
extern int	wq_putbytes(const char *s, size_t length);

/* Sends everything queued, waiting as long as it takes; 0 or -1. */
extern int	wq_flush(void);

/* Sends what the socket takes now; 0 or -1. */
extern int	wq_flush_if_writable(void);

/* Whether queued bytes are still unsent. */
extern bool wq_is_send_pending(void);

/*
 * Before a termination's report: when the socket takes nothing now (the
 * client has stopped reading), drops the unsent output and sends nothing
 * more, so that the session's end does not wait for the client.
 */
extern void wq_drop_output_if_client_stalled(void);

/*
 * Begin and end a COPY OUT data stream (which suppresses other messages).
 * Ending it with errorAbort under the old protocol first writes the old
 * end-of-data line, so that the client stops reading data.
 */
extern void wq_startcopyout(void);
extern void wq_endcopyout(bool errorAbort);

/* After an error: clears the busy flag and ends a COPY OUT as aborted. */
extern void wq_comm_reset(void);

/*
 * The send buffer: its queued bytes, and how many of them count as sent.
 * In a process without a client socket these are all the bytes queued
 * since the last discard.
 */
struct WqCapturedOutput
{
	const char *data;
	Size		length;
	Size		flushed;
};
extern WqCapturedOutput wq_captured_output(void);
extern void wq_discard_captured_output(void);

/* ---------- TCP keep-alive settings ---------- */

/*
 * Each value is applied to the socket alone (idle time, interval, probe
 * count); 0 puts back the socket's default, which is read before the first
 * change.  Set returns 0 or -1 (logged); get returns the value last set, or
 * the socket's default when none was (-1 when it cannot be read).  A null
 * record (no client connection) sets nothing and reads 0.
 */
extern int	wq_setkeepalivesidle(int idle, Port *port);
extern int	wq_setkeepalivesinterval(int interval, Port *port);
extern int	wq_setkeepalivescount(int count, Port *port);
extern int	wq_getkeepalivesidle(Port *port);
extern int	wq_getkeepalivesinterval(Port *port);
extern int	wq_getkeepalivescount(Port *port);

#endif /* VQ_LIBWQ_SESSION_IO_H */
