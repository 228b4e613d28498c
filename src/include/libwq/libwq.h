/*
 * libwq.h
 *	  The session's side of the client connection: queueing and sending
 *	  protocol messages.
 *
 * Messages are queued in the process's send buffer and leave the process
 * when the buffer fills and on wq_flush.  A busy flag guards the send
 * routines against re-entry: an error report raised while one of them runs
 * queues nothing, so a report about a failed send cannot recurse.
 *
 * Until the session's socket layer exists, the send buffer is the end of
 * the line: flushed output stays in memory, where wq_captured_output shows
 * it (the message fields the error reporter writes can be checked byte for
 * byte).
 */
#ifndef VQ_LIBWQ_LIBWQ_H
#define VQ_LIBWQ_LIBWQ_H

#include "lib/stringinfo.h"
#include "libwq/wqcomm.h"

/* The protocol version negotiated with the client. */
extern ProtocolVersion ClientProtocolVersion;

/*
 * Queues one message: the type byte (none when it is 0), under protocol 3 or
 * later the body length plus 4 as a big-endian int32, then the body.  While a
 * COPY OUT is in progress, or while a send routine is already running, the
 * message is dropped.  Returns 0, or -1 when the buffer cannot take it.
 */
extern int	wq_putmessage(char msgtype, const char *body, size_t length);

/*
 * Reading from the client: exactly len bytes into s; a string up to and
 * including its zero byte into s (reset first, its length counting the
 * terminator).  Each returns 0, or -1 at end of input.
 */
extern int	wq_getbytes(char *s, size_t len);
extern int	wq_getstring(StringInfo s);

/* Sends everything queued; 0 or -1. */
extern int	wq_flush(void);

/*
 * Begin and end a COPY OUT data stream (which suppresses other messages).
 * Ending it with errorAbort under the old protocol first writes the old
 * end-of-data line, so that the client stops reading data.
 */
extern void wq_startcopyout(void);
extern void wq_endcopyout(bool errorAbort);

/* The queued output, and how much of it has been flushed. */
struct WqCapturedOutput
{
	const char *data;
	Size		length;
	Size		flushed;
};
extern WqCapturedOutput wq_captured_output(void);
extern void wq_discard_captured_output(void);

/*
 * TCP keep-alive settings of the client connection: set returns 0 or -1;
 * get returns the value in effect (0 means the system default).  A null
 * port (no client connection) sets nothing and reads 0.
 */
struct Port;
extern int	wq_setkeepalivesidle(int idle, Port *port);
extern int	wq_setkeepalivesinterval(int interval, Port *port);
extern int	wq_setkeepalivescount(int count, Port *port);
extern int	wq_getkeepalivesidle(Port *port);
extern int	wq_getkeepalivesinterval(Port *port);
extern int	wq_getkeepalivescount(Port *port);

#endif /* VQ_LIBWQ_LIBWQ_H */
