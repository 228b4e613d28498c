/*
 * tcop_parallel.cpp
 *	  Weak bodies of routines that the socket layer, the message readers
 *	  and the tuple-store receiver provide; the real ones replace them.
 */
#include "vortaq.h"

#include <cerrno>
#include <sys/socket.h>

#include "executor/tstoreReceiver.h"
#include "libwq/libwq-be.h"
#include "libwq/libwq.h"
#include "libwq/message_format.h"
#include "mb/vq_wchar.h"

/* weak: written in parallel (socket reads), deleted at merge */
__attribute__((weak)) int
wq_getbytes(char *s, size_t len)
{
	while (len > 0)
	{
		if (MyProcPort == nullptr)
			return EOF;

		ssize_t		n = recv(MyProcPort->client_socket, s, len, 0);

		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return EOF;
		s += n;
		len -= static_cast<size_t>(n);
	}
	return 0;
}

/* weak: written in parallel (socket reads), deleted at merge */
__attribute__((weak)) int
wq_getstring(StringInfo s)
{
	char		c;

	resetStringInfo(s);
	do
	{
		if (wq_getbytes(&c, 1) != 0)
			return EOF;
		appendStringInfoChar(s, c);
	} while (c != '\0');
	return 0;
}

/* weak: written in parallel (message readers), deleted at merge */
__attribute__((weak)) const char *
wq_getmsgstring(StringInfo msg)
{
	char	   *str = msg->data + msg->cursor;
	int			slen = static_cast<int>(strlen(str));

	if (msg->cursor + slen >= msg->content_length)
		ereport(ERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("invalid string in message")));
	msg->cursor += slen + 1;
	return vq_client_to_server(str, slen);
}

/* weak: written in parallel (message readers), deleted at merge */
__attribute__((weak)) void
wq_getmsgend(StringInfo msg)
{
	if (msg->cursor != msg->content_length)
		ereport(ERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("invalid message format")));
}

/* weak: written in parallel (tuple-store receiver), deleted at merge */
__attribute__((weak)) DestReceiver *
CreateTuplestoreDestReceiver(void)
{
	DestReceiver *self = palloc0_object<DestReceiver>();

	self->dest_kind = DestTuplestore;
	return self;
}
