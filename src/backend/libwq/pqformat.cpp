/*
 * pqformat.cpp
 *	  Building protocol messages in a StringInfo and handing them to the
 *	  send buffer.
 *
 * The message's type byte rides in the buffer's cursor field from
 * wq_beginmessage to wq_endmessage.  Text would be converted to the client
 * encoding here; the encoding conversion layer does not exist yet, so text
 * goes out as the server holds it.
 */
#include "vortaq.h"

#include "libwq/libwq.h"
#include "libwq/pqformat.h"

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

void
wq_sendstring(StringInfo buf, const char *str)
{
	appendBinaryStringInfo(buf, str, static_cast<int>(strlen(str)) + 1);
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
wq_endmessage(StringInfo buf)
{
	(void) wq_putmessage(static_cast<char>(buf->cursor), buf->data,
						 static_cast<size_t>(buf->content_length));
	pfree(buf->data);
	buf->data = nullptr;
}
