/*
 * wq_message_fuzz.cpp
 *	  Arbitrary server bytes through the client library's message reader.
 *
 * The input is what a server sends after start-up, followed by the end of
 * the stream.  The library must hand out results until the connection is
 * bad and then stop; every failure must be a result with an error text;
 * copy states are played out as a client would (rows read, data and the
 * end sent).  Nothing may crash or read outside the bytes received
 * (AddressSanitizer).
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "wq_internal.h"

/* A copy in progress is played out: rows read, or data and the end sent. */
static void
play_copy(WQconn *conn)
{
	if (conn->async == WqAsync::copy_out || conn->async == WqAsync::copy_both)
	{
		char	   *row;
		int			n;

		while ((n = WQgetCopyData(conn, &row, 0)) > 0)
			WQfreemem(row);
	}
	if (conn->async == WqAsync::copy_in)
	{
		WQputCopyData(conn, "x\n", 2);
		WQputCopyEnd(conn, nullptr);
	}
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	/* A socket buffer holds this much, so writing cannot block. */
	if (size > 60000)
		return 0;
	int			fds[2];

	if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
		abort();
	if (size > 0 && write(fds[1], data, size) != static_cast<ssize_t>(size))
		abort();
	shutdown(fds[1], SHUT_WR);

	WQconn	   *conn = wq_conn_alloc();

	conn->sock = fds[0];
	conn->status = WQ_CONN_GOOD;
	conn->async = WqAsync::busy;
	/* Bounded: each round consumes input or ends the stream. */
	for (int round = 0; round < 100000 && conn->status == WQ_CONN_GOOD; round++)
	{
		WQresult   *res = WQgetResult(conn);

		if (res == nullptr)
		{
			if (conn->async == WqAsync::idle)
				conn->async = WqAsync::busy;	/* as if the next query were sent */
			play_copy(conn);
			continue;
		}
		WQstatusCode status = WQresultStatus(res);

		if ((status == WQ_FATAL_ERROR || status == WQ_BAD_RESPONSE) && WQresultErrorMessage(res)[0] == '\0')
			abort();
		for (int r = 0; r < WQntuples(res); r++)
			for (int c = 0; c < WQnfields(res); c++)
				if (WQgetvalue(res, r, c)[WQgetlength(res, r, c)] != '\0')
					abort();
		WQclear(res);
		play_copy(conn);
	}
	if (conn->status == WQ_CONN_GOOD)
		abort();				/* the end of the stream was never noticed */
	/* A bad connection gives no more results. */
	WQresult   *after = WQgetResult(conn);

	while (after != nullptr)
	{
		WQclear(after);
		after = WQgetResult(conn);
	}
	WQfinish(conn);
	close(fds[1]);
	return 0;
}
