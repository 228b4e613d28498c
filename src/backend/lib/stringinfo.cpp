/*
 * stringinfo.cpp
 *	  The growable byte buffer (StringInfo) used for every text of unknown
 *	  length that the server builds: messages, log lines, node text, protocol
 *	  messages.
 *
 * Formatted appends go through our bounded formatter, vq_vsnprintf, which
 * reports the number of bytes it stored rather than the length the whole
 * text needs.  A result that fills the free space to its last byte may
 * therefore be truncated, and is treated as "did not fit": the buffer is
 * doubled and the text formatted again.
 *
 * Memory comes from CurrentMemoryContext at the time of each allocation.
 */
#include "vortaq.h"

#include "lib/stringinfo.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "utils/memutils.h"

/* Capacity of a fresh buffer. */
static constexpr int32 kInitialCapacity = 1024;

/* The formatted append never formats into less free space than this. */
static constexpr int32 kMinFormatRoom = 16;

StringInfo
makeStringInfo(void)
{
	StringInfo	res = (StringInfo) palloc(sizeof(StringInfoData));

	initStringInfo(res);
	return res;
}

void
initStringInfo(StringInfo str)
{
	str->data = (char *) palloc(kInitialCapacity);
	str->capacity = kInitialCapacity;
	resetStringInfo(str);
}

void
resetStringInfo(StringInfo str)
{
	str->data[0] = '\0';
	str->content_length = 0;
	str->cursor = 0;
}

void
appendStringInfo(StringInfo str, const char *fmt, ...)
{
	for (;;)
	{
		va_list		args;

		va_start(args, fmt);

		/* a bad format raises ERROR from inside: va_end on that path too */
		VaListEnd	end(args);

		if (appendStringInfoVA(str, fmt, args))
			break;
		/* doubles the buffer */
		enlargeStringInfo(str, str->capacity);
	}
}

bool
appendStringInfoVA(StringInfo str, const char *fmt, va_list args)
{
	Assert(str != nullptr);

	int32		avail = str->capacity - str->content_length - 1;

	if (avail < kMinFormatRoom)
		return false;

	int			nprinted = vq_vsnprintf(str->data + str->content_length, (size_t) avail, fmt, args);

	/*
	 * A result of avail - 1 filled the space to its end and may have been
	 * cut short; only a shorter one is known to be complete.
	 */
	if (nprinted >= 0 && nprinted < avail - 1)
	{
		str->content_length += nprinted;
		return true;
	}

	/* discard any partial output */
	str->data[str->content_length] = '\0';

	/*
	 * The formatter fails only on a bad format, which no amount of room
	 * would cure; say so now instead of letting the caller double the
	 * buffer until it hits the size limit.  (Treating -1 like "did not fit"
	 * would grow the buffer to 1 GB before failing with a misleading
	 * "out of memory".)
	 */
	if (nprinted < 0)
	{
		/*
		 * The format may live in ErrorContext (the error reporter formats
		 * its messages there), which the report of this error empties
		 * before its message is formatted: name a copy of it.
		 */
		char		bad_format[512];

		strlcpy(bad_format, fmt, sizeof(bad_format));
		elog(ERROR, "could not format string: invalid format \"%s\"", bad_format);
	}

	return false;
}

void
appendStringInfoString(StringInfo str, const char *s)
{
	appendBinaryStringInfo(str, s, (int) strlen(s));
}

void
appendBinaryStringInfo(StringInfo str, const char *data, int datalen)
{
	Assert(str != nullptr);

	enlargeStringInfo(str, datalen);
	if (datalen > 0)
		memcpy(str->data + str->content_length, data, (size_t) datalen);
	str->content_length += datalen;
	str->data[str->content_length] = '\0';
}

void
appendStringInfoChar(StringInfo str, char ch)
{
	if (str->content_length + 1 >= str->capacity)
		enlargeStringInfo(str, 1);
	str->data[str->content_length] = ch;
	str->content_length++;
	str->data[str->content_length] = '\0';
}

void
appendStringInfoSpaces(StringInfo str, int count)
{
	if (count <= 0)
		return;
	enlargeStringInfo(str, count);
	memset(str->data + str->content_length, ' ', (size_t) count);
	str->content_length += count;
	str->data[str->content_length] = '\0';
}

/* The checks and the growth of enlargeStringInfo, for a request the buffer has no room for. */
[[gnu::noinline]] static void
enlarge_for(StringInfo str, int needed)
{
	if (needed < 0)
		elog(ERROR, "invalid string enlargement request size: %d", needed);

	if ((uint64) needed >= (uint64) MaxAllocRequest - (uint64) str->content_length)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("out of memory"),
				 errdetail("Cannot enlarge string buffer containing %d bytes by %d more bytes.",
						   str->content_length, needed)));

	/* below MaxAllocRequest by the test above, so no overflow */
	int64		target = (int64) str->content_length + needed + 1;

	if (target <= str->capacity)
		return;

	int64		newlen = str->capacity;

	while (newlen < target)
		newlen *= 2;
	if (newlen > (int64) MaxAllocRequest)
		newlen = (int64) MaxAllocRequest;

	str->data = (char *) repalloc(str->data, (Size) newlen);
	str->capacity = (int32) newlen;
}

void
enlargeStringInfo(StringInfo str, int needed)
{
	/* A valid request that fits the buffer needs nothing more; anything else is decided below. */
	const int64 end = (int64) str->content_length + needed;

	if (likely(needed >= 0 && end < (int64) str->capacity && end < (int64) MaxAllocRequest))
		return;
	enlarge_for(str, needed);
}
