/*
 * wq_message.cpp
 *	  Reading and building the messages of the protocol 3.0 stream.
 *
 * Incoming bytes collect in the connection's input buffer; wq_parse_input
 * consumes whole messages from it and never reads beyond the length a
 * message declares.  Every fault of the stream (a length out of range, a
 * body that ends inside a field, an unknown message) becomes a result with
 * an error text; a fault that loses the message boundaries also marks the
 * connection bad, since nothing after it can be trusted.
 */
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include "wq_internal.h"

namespace
{
/* Longest message accepted: a data row may carry values up to 1 GB. */
constexpr uint32_t kMaxMessage = 0x40000000;
constexpr size_t kReadChunk = 64 * 1024;

/* A bounded reader over one message body. */
struct Cursor
{
	const char *p;
	size_t		left;
	bool		bad = false;

	int32_t		int32()
	{
		if (left < 4)
		{
			bad = true;
			return 0;
		}
		const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
		uint32_t	v = (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];

		p += 4;
		left -= 4;
		return static_cast<int32_t>(v);
	}
	int16_t		int16()
	{
		if (left < 2)
		{
			bad = true;
			return 0;
		}
		const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
		uint16_t	v = static_cast<uint16_t>((u[0] << 8) | u[1]);

		p += 2;
		left -= 2;
		return static_cast<int16_t>(v);
	}
	int			byte()
	{
		if (left < 1)
		{
			bad = true;
			return 0;
		}
		left--;
		return static_cast<unsigned char>(*p++);
	}
	/* A NUL-terminated string inside the body; its length in *len. */
	const char *string(size_t *len = nullptr)
	{
		const void *nul = left ? memchr(p, '\0', left) : nullptr;

		if (len)
			*len = 0;
		if (nul == nullptr)
		{
			bad = true;
			return "";
		}
		const char *s = p;
		size_t		n = static_cast<const char *>(nul) - p;

		p += n + 1;
		left -= n + 1;
		if (len)
			*len = n;
		return s;
	}
	const char *bytes(size_t n)
	{
		if (n > left)
		{
			bad = true;
			return nullptr;
		}
		const char *s = p;

		p += n;
		left -= n;
		return s;
	}
};

uint32_t
read_be32(const char *p)
{
	const unsigned char *u = reinterpret_cast<const unsigned char *>(p);

	return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}

const char kLostText[] =
	"server closed the connection unexpectedly\n"
	"\tThis probably means the server terminated abnormally\n"
	"\tbefore or while processing the request.\n";
}

/* Output */

void
wq_begin_message(WQconn *conn, char type)
{
	conn->out_msg_start = conn->out.size();
	conn->out.push_back(type);
	conn->out.insert(conn->out.end(), 4, '\0');
}

void
wq_put_int32(WQconn *conn, int32_t value)
{
	uint32_t	v = static_cast<uint32_t>(value);
	char		b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};

	conn->out.insert(conn->out.end(), b, b + 4);
}

void
wq_put_int16(WQconn *conn, int16_t value)
{
	uint16_t	v = static_cast<uint16_t>(value);
	char		b[2] = {char(v >> 8), char(v)};

	conn->out.insert(conn->out.end(), b, b + 2);
}

void
wq_put_bytes(WQconn *conn, const void *data, size_t len)
{
	const char *p = static_cast<const char *>(data);

	conn->out.insert(conn->out.end(), p, p + len);
}

void
wq_put_string(WQconn *conn, const char *s)
{
	wq_put_bytes(conn, s, strlen(s) + 1);
}

ssize_t
wq_raw_send(WQconn *conn, const void *data, size_t len)
{
	if (conn->ssl)
	{
		int			n = SSL_write(conn->ssl, data, static_cast<int>(len));

		return n > 0 ? n : -1;
	}
	for (;;)
	{
		ssize_t		n = send(conn->sock, data, len, MSG_NOSIGNAL);

		if (n < 0 && errno == EINTR)
			continue;
		return n;
	}
}

ssize_t
wq_raw_recv(WQconn *conn, void *data, size_t len)
{
	if (conn->ssl)
	{
		int			n = SSL_read(conn->ssl, data, static_cast<int>(len));

		if (n > 0)
			return n;
		return SSL_get_error(conn->ssl, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
	}
	for (;;)
	{
		ssize_t		n = recv(conn->sock, data, len, 0);

		if (n < 0 && errno == EINTR)
			continue;
		return n;
	}
}

/*
 * Fills in the length of the message begun last (a start-up packet has no
 * type byte: the caller starts it with the length alone) and sends what
 * was built.  False when the send failed; the connection is then bad.
 */
bool
wq_flush_message(WQconn *conn)
{
	if (!conn->out.empty() && conn->out_msg_start + 5 <= conn->out.size())
	{
		uint32_t	len = static_cast<uint32_t>(conn->out.size() - conn->out_msg_start - 1);
		char	   *p = conn->out.data() + conn->out_msg_start + 1;

		p[0] = char(len >> 24);
		p[1] = char(len >> 16);
		p[2] = char(len >> 8);
		p[3] = char(len);
	}
	size_t		sent = 0;

	while (sent < conn->out.size())
	{
		ssize_t		n = conn->sock >= 0 ? wq_raw_send(conn, conn->out.data() + sent, conn->out.size() - sent) : -1;

		if (n <= 0)
		{
			conn->out.clear();
			wq_set_conn_error(conn, "could not send data to server: %s\n",
							  n < 0 && errno ? strerror(errno) : "connection closed");
			wq_close_socket(conn);
			return false;
		}
		sent += static_cast<size_t>(n);
	}
	conn->out.clear();
	conn->out_msg_start = 0;
	return true;
}

/*
 * Reads what the socket has.  With wait, blocks until at least one byte or
 * the end arrives.  Returns the bytes read, 0 when nothing was there (no
 * wait only), -1 at the end of the stream or on an error.
 */
int
wq_read_more(WQconn *conn, bool wait)
{
	if (conn->sock < 0)
		return -1;
	if (conn->in_start > 0 && conn->in_start == conn->in_end)
		conn->in_start = conn->in_end = 0;
	if (conn->in_cap - conn->in_end < kReadChunk / 4)
	{
		/* Move the unconsumed bytes to the front before growing. */
		if (conn->in_start > 0)
		{
			memmove(conn->in, conn->in + conn->in_start, conn->in_end - conn->in_start);
			conn->in_end -= conn->in_start;
			conn->in_start = 0;
		}
		if (conn->in_cap - conn->in_end < kReadChunk / 4)
		{
			size_t		cap = conn->in_cap ? conn->in_cap * 2 : kReadChunk;
			char	   *in = static_cast<char *>(realloc(conn->in, cap));

			if (in == nullptr)
			{
				wq_set_conn_error(conn, "out of memory\n");
				return -1;
			}
			conn->in = in;
			conn->in_cap = cap;
		}
	}
	if (!wait && !(conn->ssl && SSL_pending(conn->ssl) > 0))
	{
		struct pollfd pfd = {conn->sock, POLLIN, 0};
		int			rc;

		do
			rc = poll(&pfd, 1, 0);
		while (rc < 0 && errno == EINTR);
		if (rc == 0)
			return 0;
	}
	ssize_t		n = wq_raw_recv(conn, conn->in + conn->in_end, conn->in_cap - conn->in_end);

	if (n <= 0)
		return -1;
	conn->in_end += static_cast<size_t>(n);
	return static_cast<int>(n);
}

void
wq_queue_result(WQconn *conn, WQresult *res)
{
	if (res == nullptr)
		return;
	try
	{
		conn->done.push_back(res);
	}
	catch (...)
	{
		WQclear(res);
	}
}

/*
 * The end of the stream, or a fault after which the stream cannot be read.
 * When the server said why it ended the session, its report comes first.
 */
void
wq_connection_lost(WQconn *conn)
{
	WQclear(conn->result);
	conn->result = nullptr;
	wq_queue_result(conn, wq_error_result(conn, "%s%s", conn->ending_report.c_str(), kLostText));
	conn->ending_report.clear();
	wq_close_socket(conn);
	conn->async = WqAsync::ready;
}

static void
protocol_fault(WQconn *conn, const char *text)
{
	WQclear(conn->result);
	conn->result = nullptr;
	wq_queue_result(conn, wq_error_result(conn, "%s", text));
	wq_close_socket(conn);
	conn->async = WqAsync::ready;
}

/* Keeps a report of severity FATAL or PANIC: the session ends after it. */
static void
note_ending_report(WQconn *conn, const WQresult *res)
{
	const char *severity = wq_result_field(res, 'V');

	if (severity == nullptr)
		severity = wq_result_field(res, WQ_FIELD_SEVERITY);
	if (severity == nullptr || (strcmp(severity, "FATAL") != 0 && strcmp(severity, "PANIC") != 0))
		return;
	try
	{
		conn->ending_report = res->error_message;
	}
	catch (...)
	{
		conn->ending_report.clear();
	}
}

/* Reads the fields of an 'E' or 'N' message into a result. */
static WQresult *
read_report(WQconn *conn, Cursor &c, WQstatusCode status)
{
	WQresult   *res = wq_make_result(conn, status);

	if (res == nullptr)
		return nullptr;
	for (;;)
	{
		int			code = c.byte();

		if (c.bad || code == 0)
			break;
		size_t		len;
		const char *text = c.string(&len);

		if (c.bad)
			break;
		char	   *copy = wq_result_strdup(res, text, len);

		if (copy == nullptr)
			break;
		try
		{
			res->fields->emplace_back(static_cast<char>(code), copy);
		}
		catch (...)
		{
			break;
		}
	}
	WQbufferRecord text;

	WQbufferInit(&text);
	wq_format_error(&text, res, conn->verbosity);
	if (!WQbufferBroken(&text))
		wq_set_error_text(res, text.data);
	WQbufferTerm(&text);
	return res;
}

WQresult *
wq_read_report(WQconn *conn, const char *body, size_t len, WQstatusCode status)
{
	Cursor		c{body, len};

	return read_report(conn, c, status);
}

static void
default_notice_processor(void *, const char *message)
{
	fputs(message, stderr);
}

/*
 * The messages that may come at any time: notices, notifications,
 * parameter changes and the cancel key.  False for any other type.
 */
bool
wq_handle_async_message(WQconn *conn, char type, const char *body, size_t len)
{
	Cursor		c{body, len};

	switch (type)
	{
		case 'N':
			{
				WQresult   *res = read_report(conn, c, WQ_NONFATAL_ERROR);

				if (res != nullptr)
				{
					WQnoticeProcessor proc = conn->notice_proc ? conn->notice_proc : default_notice_processor;

					proc(conn->notice_arg, res->error_message);
					WQclear(res);
				}
				return true;
			}
		case 'A':
			{
				int			pid = c.int32();
				size_t		channel_len,
							payload_len;
				const char *channel = c.string(&channel_len);
				const char *payload = c.string(&payload_len);

				if (c.bad)
					return true;
				/* One block: the record, then both texts. */
				WQnotify   *n = static_cast<WQnotify *>(malloc(sizeof(WQnotify) + channel_len + payload_len + 2));

				if (n == nullptr)
					return true;
				n->relname = reinterpret_cast<char *>(n + 1);
				memcpy(n->relname, channel, channel_len + 1);
				n->extra = n->relname + channel_len + 1;
				memcpy(n->extra, payload, payload_len + 1);
				n->be_pid = pid;
				try
				{
					conn->notifies.push_back(n);
				}
				catch (...)
				{
					free(n);
				}
				return true;
			}
		case 'S':
			{
				const char *name = c.string();
				const char *value = c.string();

				if (!c.bad)
					wq_save_parameter(conn, name, value);
				return true;
			}
		case 'K':
			{
				int			pid = c.int32();
				int			key = c.int32();

				if (!c.bad)
				{
					conn->be_pid = pid;
					conn->be_key = key;
				}
				return true;
			}
		default:
			return false;
	}
}

static void
read_row_description(WQconn *conn, Cursor &c)
{
	WQclear(conn->result);
	conn->result = nullptr;
	WQresult   *res = wq_make_result(conn, WQ_ROWS);

	if (res == nullptr)
	{
		wq_queue_result(conn, wq_error_result(conn, "out of memory\n"));
		return;
	}
	int			n = c.int16();

	if (n < 0)
		c.bad = true;
	if (!c.bad && n > 0)
	{
		res->columns = reinterpret_cast<WqColumn *>(wq_result_alloc(res, n * sizeof(WqColumn)));
		if (res->columns == nullptr)
		{
			WQclear(res);
			wq_queue_result(conn, wq_error_result(conn, "out of memory\n"));
			return;
		}
	}
	bool		all_binary = n > 0;

	for (int i = 0; i < n && !c.bad; i++)
	{
		size_t		len;
		const char *name = c.string(&len);
		WqColumn   &col = res->columns[i];

		col.name = wq_result_strdup(res, name, len);
		col.table = static_cast<Oid>(c.int32());
		col.column = c.int16();
		col.type = static_cast<Oid>(c.int32());
		col.typlen = c.int16();
		col.typmod = c.int32();
		col.format = c.int16();
		if (col.name == nullptr)
			c.bad = true;
		if (col.format != 1)
			all_binary = false;
		res->ncolumns = i + 1;
	}
	if (c.bad)
	{
		WQclear(res);
		wq_queue_result(conn, wq_error_result(conn, "insufficient data in \"T\" message\n"));
		return;
	}
	res->binary = all_binary;
	conn->result = res;
}

static void
read_data_row(WQconn *conn, Cursor &c)
{
	WQresult   *res = conn->result;

	if (res == nullptr || res->status != WQ_ROWS)
	{
		wq_queue_result(conn, wq_error_result(conn,
											  "server sent data (\"D\" message) without prior row description (\"T\" message)\n"));
		return;
	}
	int			n = c.int16();

	if (c.bad || n != res->ncolumns)
	{
		WQclear(res);
		conn->result = nullptr;
		wq_queue_result(conn, wq_error_result(conn, "unexpected field count in \"D\" message\n"));
		return;
	}
	/* The cell array and every text in one piece of the arena (a row of no columns takes a byte). */
	size_t		need = n * sizeof(WqCell) + n + c.left + (n == 0 ? 1 : 0);
	char	   *block = wq_result_alloc(res, need);

	if (block == nullptr)
	{
		WQclear(res);
		conn->result = nullptr;
		wq_queue_result(conn, wq_error_result(conn, "out of memory for query result\n"));
		return;
	}
	WqCell	   *cells = reinterpret_cast<WqCell *>(block);
	char	   *text = block + n * sizeof(WqCell);

	for (int i = 0; i < n; i++)
	{
		int32_t		len = c.int32();

		if (c.bad || len < -1 || (len >= 0 && static_cast<size_t>(len) > c.left))
		{
			c.bad = true;
			break;
		}
		cells[i].value = text;
		if (len < 0)
		{
			cells[i].len = -1;
			*text++ = '\0';
			continue;
		}
		memcpy(text, c.bytes(static_cast<size_t>(len)), len);
		text[len] = '\0';
		cells[i].len = len;
		text += len + 1;
	}
	if (c.bad || c.left != 0)
	{
		WQclear(res);
		conn->result = nullptr;
		wq_queue_result(conn, wq_error_result(conn, "insufficient data in \"D\" message\n"));
		return;
	}
	if (!wq_add_row(res, cells))
	{
		WQclear(res);
		conn->result = nullptr;
		wq_queue_result(conn, wq_error_result(conn, "out of memory for query result\n"));
	}
}

static void
read_copy_response(WQconn *conn, char type, Cursor &c)
{
	WQstatusCode status = type == 'G' ? WQ_COPY_IN : type == 'H' ? WQ_COPY_OUT : WQ_COPY_BOTH;
	int			overall = c.byte();
	int			n = c.int16();

	for (int i = 0; i < n && !c.bad; i++)
		c.int16();
	if (c.bad || n < 0)
	{
		wq_queue_result(conn, wq_error_result(conn, "insufficient data in \"%c\" message\n", type));
		return;
	}
	WQclear(conn->result);
	conn->result = nullptr;
	WQresult   *res = wq_make_result(conn, status);

	if (res == nullptr)
	{
		wq_queue_result(conn, wq_error_result(conn, "out of memory\n"));
		return;
	}
	res->binary = overall;
	res->ncolumns = 0;
	wq_queue_result(conn, res);
	conn->async = type == 'G' ? WqAsync::copy_in : type == 'H' ? WqAsync::copy_out : WqAsync::copy_both;
}

/* One message of a running query. */
static void
dispatch(WQconn *conn, char type, const char *body, size_t len)
{
	Cursor		c{body, len};

	switch (type)
	{
		case 'C':
			{
				size_t		tag_len;
				const char *tag = c.string(&tag_len);

				if (conn->result == nullptr)
					conn->result = wq_make_result(conn, WQ_COMMAND_DONE);
				if (conn->result == nullptr)
				{
					wq_queue_result(conn, wq_error_result(conn, "out of memory\n"));
					return;
				}
				size_t		n = tag_len < sizeof(conn->result->cmd_status) - 1 ? tag_len :
					sizeof(conn->result->cmd_status) - 1;

				memcpy(conn->result->cmd_status, tag, n);
				conn->result->cmd_status[n] = '\0';
				wq_queue_result(conn, conn->result);
				conn->result = nullptr;
				return;
			}
		case 'E':
			{
				WQclear(conn->result);
				conn->result = nullptr;
				WQresult   *res = read_report(conn, c, WQ_FATAL_ERROR);

				if (res == nullptr)
					res = wq_error_result(conn, "out of memory\n");
				else
				{
					wq_set_conn_error(conn, "%s", res->error_message);
					note_ending_report(conn, res);
				}
				wq_queue_result(conn, res);
				return;
			}
		case 'I':
			WQclear(conn->result);
			conn->result = nullptr;
			wq_queue_result(conn, wq_make_result(conn, WQ_EMPTY_QUERY));
			return;
		case 'T':
			read_row_description(conn, c);
			return;
		case 'D':
			read_data_row(conn, c);
			return;
		case 'Z':
			{
				int			status = c.byte();

				conn->xact_status = status == 'I' ? WQ_XACT_IDLE : status == 'T' ? WQ_XACT_IN_BLOCK :
					status == 'E' ? WQ_XACT_FAILED : WQ_XACT_UNKNOWN;
				/* Rows without a command tag still reach the caller. */
				wq_queue_result(conn, conn->result);
				conn->result = nullptr;
				conn->async = WqAsync::ready;
				return;
			}
		case 'G':
		case 'H':
		case 'W':
			read_copy_response(conn, type, c);
			return;
		case 'V':
			{
				int32_t		n = c.int32();

				conn->fn_null = n < 0;
				conn->fn_value.clear();
				if (n > 0)
				{
					const char *data = c.bytes(static_cast<size_t>(n));

					if (data)
						conn->fn_value.assign(data, static_cast<size_t>(n));
				}
				conn->fn_done = !c.bad;
				if (c.bad)
					wq_queue_result(conn, wq_error_result(conn, "insufficient data in \"V\" message\n"));
				return;
			}
		case 'c':
		case 'd':
			/* Copy messages outside a copy: nothing to deliver them to. */
			return;
		default:
			{
				WQresult   *res = wq_make_result(conn, WQ_BAD_RESPONSE);
				char		text[128];

				snprintf(text, sizeof(text),
						 "unexpected response from server; first received character was \"%c\"\n", type);
				wq_set_conn_error(conn, "%s", text);
				if (res != nullptr)
					wq_set_error_text(res, text);
				wq_queue_result(conn, res);
				return;
			}
	}
}

/*
 * Consumes the whole messages in the input buffer.  Stops at a copy
 * response (the copy data that follows belongs to WQgetCopyData), at
 * ReadyForQuery, and when a message is not complete yet.
 */
void
wq_parse_input(WQconn *conn)
{
	while (conn->async == WqAsync::busy || conn->async == WqAsync::idle)
	{
		size_t		avail = conn->in_end - conn->in_start;

		if (avail < 5)
			return;
		const char *msg = conn->in + conn->in_start;
		char		type = msg[0];
		uint32_t	len = read_be32(msg + 1);

		if (len < 4 || len > kMaxMessage)
		{
			protocol_fault(conn, "invalid message length from server: the connection cannot continue\n");
			return;
		}
		if (avail - 1 < len)
			return;
		conn->in_start += 1 + len;
		if (wq_handle_async_message(conn, type, msg + 5, len - 4))
			continue;
		if (conn->async == WqAsync::idle)
		{
			/* Nothing was asked: only a report ending the session matters. */
			if (type == 'E')
			{
				Cursor		c{msg + 5, len - 4};
				WQresult   *res = read_report(conn, c, WQ_FATAL_ERROR);

				if (res)
				{
					wq_set_conn_error(conn, "%s", res->error_message);
					note_ending_report(conn, res);
				}
				WQclear(res);
			}
			continue;
		}
		dispatch(conn, type, msg + 5, len - 4);
	}
}

/*
 * The next message of a copy from the server: 1 with a 'd' message's
 * bytes, 0 when none is complete yet, -1 when the copy ended (the
 * connection is busy again and WQgetResult gives the command's result).
 */
static int
next_copy_message(WQconn *conn, const char **data, size_t *len)
{
	for (;;)
	{
		size_t		avail = conn->in_end - conn->in_start;

		if (avail < 5)
			return 0;
		const char *msg = conn->in + conn->in_start;
		char		type = msg[0];
		uint32_t	mlen = read_be32(msg + 1);

		if (mlen < 4 || mlen > kMaxMessage)
		{
			protocol_fault(conn, "invalid message length from server: the connection cannot continue\n");
			return -1;
		}
		if (avail - 1 < mlen)
			return 0;
		if (type == 'd')
		{
			conn->in_start += 1 + mlen;
			*data = msg + 5;
			*len = mlen - 4;
			return 1;
		}
		if (wq_handle_async_message(conn, type, msg + 5, mlen - 4))
		{
			conn->in_start += 1 + mlen;
			continue;
		}
		/* CopyDone is consumed; anything else is left for WQgetResult. */
		if (type == 'c')
			conn->in_start += 1 + mlen;
		conn->async = conn->async == WqAsync::copy_both ? WqAsync::copy_in : WqAsync::busy;
		return -1;
	}
}

int
WQgetCopyData(WQconn *conn, char **buffer, int async)
{
	*buffer = nullptr;
	if (conn == nullptr)
		return -2;
	if (conn->async != WqAsync::copy_out && conn->async != WqAsync::copy_both)
	{
		wq_set_conn_error(conn, "no COPY in progress\n");
		return -2;
	}
	for (;;)
	{
		const char *data;
		size_t		len;
		int			rc = next_copy_message(conn, &data, &len);

		if (rc < 0)
			return -1;
		/* An empty row carries nothing, and a length of 0 would read as "no row yet". */
		if (rc > 0 && len == 0)
			continue;
		if (rc > 0)
		{
			char	   *copy = static_cast<char *>(malloc(len + 1));

			if (copy == nullptr)
			{
				wq_set_conn_error(conn, "out of memory\n");
				return -2;
			}
			memcpy(copy, data, len);
			copy[len] = '\0';
			*buffer = copy;
			return static_cast<int>(len);
		}
		int			got = wq_read_more(conn, !async);

		if (got == 0)
			return 0;
		if (got < 0)
		{
			wq_connection_lost(conn);
			return -2;
		}
	}
}
