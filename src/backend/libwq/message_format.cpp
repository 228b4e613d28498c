/*
 * message_format.cpp
 *	  Building protocol messages in a StringInfo and handing them to the
 *	  send buffer, and reading typed values back out of a received body.
 *
 * The message's type byte rides in the buffer's cursor field from
 * wq_beginmessage to wq_endmessage.  Text goes out in the client encoding:
 * where the converter hands back its input, the input is appended as it
 * is; otherwise the converted copy, which is freed after.
 */
#include "vortaq.h"

#include "libwq/message_format.h"
#include "libwq/session_io.h"
#include "mb/vq_wchar.h"

void
wq_beginmessage(StringInfo buf, char msgtype)
{
	initStringInfo(buf);
	buf->cursor = static_cast<unsigned char>(msgtype);
}

void
wq_sendbyte(StringInfo buf, int byt)
{
	appendStringInfoChar(buf, static_cast<char>(byt));
}

/*
 * Appends the slen bytes of str converted to the client encoding, and the
 * terminating zero byte when asked (str is then terminated).
 */
static void
append_client_text(StringInfo buf, const char *str, int slen, bool terminated)
{
	char	   *p = vq_server_to_client(str, slen);
	int			len = (p != str) ? static_cast<int>(strlen(p)) : slen;

	appendBinaryStringInfo(buf, p, terminated ? len + 1 : len);
	if (p != str)
		pfree(p);
}

void
wq_sendstring(StringInfo buf, const char *str)
{
	append_client_text(buf, str, static_cast<int>(strlen(str)), true);
}

void
wq_send_ascii_string(StringInfo buf, const char *str)
{
	for (const char *p = str; *p != '\0'; p++)
	{
		const char	ch = *p;

		appendStringInfoChar(buf, (static_cast<unsigned char>(ch) & 0x80) ? '?' : ch);
	}
	appendStringInfoChar(buf, '\0');
}

void
wq_sendcountedtext(StringInfo buf, const char *str, int slen, bool countincludesself)
{
	int			extra = countincludesself ? 4 : 0;
	char	   *p = vq_server_to_client(str, slen);

	if (p != str)
		slen = static_cast<int>(strlen(p));
	wq_sendint(buf, slen + extra, 4);
	appendBinaryStringInfo(buf, p, slen);
	if (p != str)
		pfree(p);
}

void
wq_sendfloat4(StringInfo buf, float f)
{
	uint32		bits;

	static_assert(sizeof(bits) == sizeof(f));
	memcpy(&bits, &f, sizeof(bits));
	wq_sendint(buf, static_cast<int>(bits), 4);
}

void
wq_sendfloat8(StringInfo buf, double f)
{
	int64		bits;

	static_assert(sizeof(bits) == sizeof(f));
	memcpy(&bits, &f, sizeof(bits));
	wq_sendint64(buf, bits);
}

void
wq_puttextmessage(char msgtype, const char *str)
{
	char	   *p = vq_server_to_client(str, static_cast<int>(strlen(str)));

	(void) wq_putmessage(msgtype, p, strlen(p) + 1);
	if (p != str)
		pfree(p);
}

void
wq_putemptymessage(char msgtype)
{
	(void) wq_putmessage(msgtype, nullptr, 0);
}

void
wq_endmessage(StringInfo buf)
{
	(void) wq_putmessage(static_cast<char>(buf->cursor), buf->data,
						 static_cast<size_t>(buf->content_length));
	pfree(buf->data);
	buf->data = nullptr;
}

/* ---------- binary values: the send and receive routines of the types ---------- */

void
wq_begintypsend(StringInfo buf)
{
	initStringInfo(buf);
	/* Room for the variable-length header, written by wq_endtypsend. */
	appendStringInfoSpaces(buf, 4);
}

bytea *
wq_endtypsend(StringInfo buf)
{
	bytea	   *result = reinterpret_cast<bytea *>(buf->data);

	SET_VARSIZE(result, static_cast<Size>(buf->content_length));
	return result;
}

void
wq_sendbytes(StringInfo buf, const char *data, int datalen)
{
	appendBinaryStringInfo(buf, data, datalen);
}

void
wq_sendint(StringInfo buf, int i, int b)
{
	unsigned char n[4];
	uint32		v = static_cast<uint32>(i);

	switch (b)
	{
		case 1:
			n[0] = static_cast<unsigned char>(v);
			break;
		case 2:
			n[0] = static_cast<unsigned char>(v >> 8);
			n[1] = static_cast<unsigned char>(v);
			break;
		case 4:
			n[0] = static_cast<unsigned char>(v >> 24);
			n[1] = static_cast<unsigned char>(v >> 16);
			n[2] = static_cast<unsigned char>(v >> 8);
			n[3] = static_cast<unsigned char>(v);
			break;
		default:
			elog(ERROR, "unsupported integer size %d", b);
	}
	appendBinaryStringInfo(buf, reinterpret_cast<const char *>(n), b);
}

void
wq_sendint64(StringInfo buf, int64 i)
{
	uint64		v = static_cast<uint64>(i);

	wq_sendint(buf, static_cast<int>(static_cast<uint32>(v >> 32)), 4);
	wq_sendint(buf, static_cast<int>(static_cast<uint32>(v)), 4);
}

void
wq_sendtext(StringInfo buf, const char *str, int slen)
{
	append_client_text(buf, str, slen, false);
}

static void
insufficient_data(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_PROTOCOL_VIOLATION),
			 errmsg("insufficient data left in message")));
}

int
wq_getmsgbyte(StringInfo msg)
{
	if (msg->cursor >= msg->content_length)
		ereport(ERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("no data left in message")));
	return static_cast<unsigned char>(msg->data[msg->cursor++]);
}

const char *
wq_getmsgbytes(StringInfo msg, int datalen)
{
	if (datalen < 0 || datalen > msg->content_length - msg->cursor)
		insufficient_data();

	const char *result = &msg->data[msg->cursor];

	msg->cursor += datalen;
	return result;
}

void
wq_copymsgbytes(StringInfo msg, char *buf, int datalen)
{
	memcpy(buf, wq_getmsgbytes(msg, datalen), datalen);
}

unsigned int
wq_getmsgint(StringInfo msg, int b)
{
	if (b != 1 && b != 2 && b != 4)
		elog(ERROR, "unsupported integer size %d", b);

	const unsigned char *n = reinterpret_cast<const unsigned char *>(wq_getmsgbytes(msg, b));
	uint32		v = 0;

	for (int k = 0; k < b; k++)
		v = (v << 8) | n[k];
	return v;
}

int64
wq_getmsgint64(StringInfo msg)
{
	uint64		hi = wq_getmsgint(msg, 4);
	uint64		lo = wq_getmsgint(msg, 4);

	return static_cast<int64>((hi << 32) | lo);
}

char *
wq_getmsgtext(StringInfo msg, int rawbytes, int *nbytes)
{
	const char *str = wq_getmsgbytes(msg, rawbytes);
	char	   *p = vq_client_to_server(str, rawbytes);

	if (p != str)
		*nbytes = static_cast<int>(strlen(p));
	else
	{
		/* no conversion: a terminated copy of the message bytes */
		p = static_cast<char *>(palloc(rawbytes + 1));
		memcpy(p, str, rawbytes);
		p[rawbytes] = '\0';
		*nbytes = rawbytes;
	}
	return p;
}

float
wq_getmsgfloat4(StringInfo msg)
{
	uint32		bits = wq_getmsgint(msg, 4);
	float		f;

	memcpy(&f, &bits, sizeof(f));
	return f;
}

double
wq_getmsgfloat8(StringInfo msg)
{
	int64		bits = wq_getmsgint64(msg);
	double		f;

	memcpy(&f, &bits, sizeof(f));
	return f;
}

const char *
wq_getmsgstring(StringInfo msg)
{
	/* data[content_length] is always 0, so the scan stops at the end */
	if (msg->cursor < 0 || msg->cursor >= msg->content_length)
		ereport(ERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("invalid string in message")));

	const char *str = &msg->data[msg->cursor];
	int			slen = static_cast<int>(strlen(str));

	if (msg->cursor + slen >= msg->content_length)
		ereport(ERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("invalid string in message")));
	msg->cursor += slen + 1;
	return vq_client_to_server(str, slen);
}

void
wq_getmsgend(StringInfo msg)
{
	if (msg->cursor != msg->content_length)
		ereport(ERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("invalid message format")));
}
