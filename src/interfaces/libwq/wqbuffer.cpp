/*
 * wqbuffer.cpp
 *	  The growable text buffer of the client library.
 *
 * The text always stays NUL-terminated.  A buffer that could not grow is
 * marked broken (null text or no capacity) instead of ending the program:
 * library callers test WQbufferBroken, and every later append to a broken
 * buffer does nothing, so a failure is never half-visible.
 */
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "libwq.h"

namespace
{
constexpr size_t kInitialSize = 256;
/* A text above this is refused like an allocation failure. */
constexpr size_t kMaxSize = 0x3fffffff;
char		broken_text[1] = "";

void
mark_broken(WQbuffer buf)
{
	if (buf->data != broken_text)
		free(buf->data);
	buf->data = broken_text;
	buf->len = 0;
	buf->maxlen = 0;
}
}

WQbuffer
WQbufferCreate(void)
{
	WQbuffer	buf = static_cast<WQbuffer>(malloc(sizeof(WQbufferRecord)));

	if (buf != nullptr)
		WQbufferInit(buf);
	return buf;
}

void
WQbufferInit(WQbuffer buf)
{
	buf->data = static_cast<char *>(malloc(kInitialSize));
	if (buf->data == nullptr)
	{
		buf->data = broken_text;
		buf->maxlen = 0;
	}
	else
	{
		buf->maxlen = kInitialSize;
		buf->data[0] = '\0';
	}
	buf->len = 0;
}

void
WQbufferDestroy(WQbuffer buf)
{
	if (buf == nullptr)
		return;
	WQbufferTerm(buf);
	free(buf);
}

void
WQbufferTerm(WQbuffer buf)
{
	if (buf->data != broken_text)
		free(buf->data);
	buf->data = nullptr;
	buf->len = 0;
	buf->maxlen = 0;
}

void
WQbufferReset(WQbuffer buf)
{
	if (buf == nullptr)
		return;
	if (buf->data == nullptr || buf->data == broken_text)
	{
		/* A broken or released buffer starts again. */
		WQbufferInit(buf);
		return;
	}
	buf->len = 0;
	buf->data[0] = '\0';
}

int
WQbufferEnlarge(WQbuffer buf, size_t needed)
{
	if (WQbufferBroken(buf))
		return 0;
	if (needed >= kMaxSize - buf->len)
	{
		mark_broken(buf);
		return 0;
	}
	needed += buf->len + 1;
	if (needed <= buf->maxlen)
		return 1;
	size_t		newlen = buf->maxlen > 0 ? 2 * buf->maxlen : 64;

	while (needed > newlen)
		newlen *= 2;
	if (newlen > kMaxSize)
		newlen = kMaxSize;
	char	   *data = static_cast<char *>(realloc(buf->data, newlen));

	if (data == nullptr)
	{
		mark_broken(buf);
		return 0;
	}
	buf->data = data;
	buf->maxlen = newlen;
	return 1;
}

/* Formats into the free space; false when the buffer had to grow first. */
static bool
append_va(WQbuffer buf, const char *fmt, va_list args)
{
	size_t		avail = buf->maxlen - buf->len;
	int			n = vsnprintf(buf->data + buf->len, avail, fmt, args);

	if (n < 0)
	{
		mark_broken(buf);
		return true;
	}
	if (static_cast<size_t>(n) < avail)
	{
		buf->len += n;
		return true;
	}
	/* Restore the terminator the cut-off attempt may have moved. */
	buf->data[buf->len] = '\0';
	WQbufferEnlarge(buf, static_cast<size_t>(n));
	return WQbufferBroken(buf);
}

void
WQbufferAppend(WQbuffer buf, const char *fmt, ...)
{
	if (WQbufferBroken(buf))
		return;
	for (;;)
	{
		va_list		args;

		va_start(args, fmt);
		bool		done = append_va(buf, fmt, args);

		va_end(args);
		if (done)
			return;
	}
}

void
WQbufferPrintf(WQbuffer buf, const char *fmt, ...)
{
	WQbufferReset(buf);
	if (WQbufferBroken(buf))
		return;
	for (;;)
	{
		va_list		args;

		va_start(args, fmt);
		bool		done = append_va(buf, fmt, args);

		va_end(args);
		if (done)
			return;
	}
}

void
WQbufferAppendStr(WQbuffer buf, const char *str)
{
	WQbufferAppendBinary(buf, str, strlen(str));
}

void
WQbufferAppendChar(WQbuffer buf, char ch)
{
	if (!WQbufferEnlarge(buf, 1))
		return;
	buf->data[buf->len++] = ch;
	buf->data[buf->len] = '\0';
}

void
WQbufferAppendBinary(WQbuffer buf, const char *data, size_t datalen)
{
	if (!WQbufferEnlarge(buf, datalen))
		return;
	if (datalen > 0)
		memcpy(buf->data + buf->len, data, datalen);
	buf->len += datalen;
	buf->data[buf->len] = '\0';
}
