/*
 * sql_quoting.cpp
 *	  Identifier and literal quoting for the SQL that client programs write.
 *
 * The literal routines enlarge the caller's buffer once for the worst case
 * and write the bytes in one pass, since they carry whole function bodies
 * and large-object data; when the buffer cannot grow they append nothing.
 */
#include "c.h"

#include <stdlib.h>
#include <string.h>

#include "sql_quoting.h"

int			quote_all_identifiers = 0;

WQbuffer
getDefaultResultBuffer(void)
{
	static WQbuffer buffer = nullptr;

	if (buffer == nullptr)
		buffer = WQbufferCreate();
	WQbufferReset(buffer);
	return buffer;
}

ResultBufferProvider resultBufferHook = getDefaultResultBuffer;

/* A bare name needs no quotes: a-z or _ first, then a-z, 0-9, _, and no reserved keyword. */
static bool
needs_quotes(const char *name)
{
	if (quote_all_identifiers)
		return true;
	if (!((name[0] >= 'a' && name[0] <= 'z') || name[0] == '_'))
		return true;
	for (const char *p = name + 1; *p; p++)
		if (!((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_'))
			return true;
	const ScanKeyword *keyword = ScanKeywordLookup(name, ScanKeywords, NumScanKeywords);

	return keyword != nullptr && keyword->category != UNRESERVED_KEYWORD;
}

const char *
formatIdentifier(const char *name)
{
	WQbuffer	buf = resultBufferHook();

	if (!needs_quotes(name))
	{
		WQbufferAppendStr(buf, name);
		return buf->data;
	}
	WQbufferAppendChar(buf, '"');
	for (const char *p = name; *p; p++)
	{
		if (*p == '"')
			WQbufferAppendChar(buf, '"');
		WQbufferAppendChar(buf, *p);
	}
	WQbufferAppendChar(buf, '"');
	return buf->data;
}

const char *
formatQualifiedName(int server_version, const char *schema, const char *name)
{
	/* Both parts first, in a buffer of our own: formatIdentifier uses the result buffer. */
	WQbuffer	tmp = WQbufferCreate();

	if (server_version >= 70300 && schema != nullptr && schema[0] != '\0')
	{
		WQbufferAppend(tmp, "%s.", formatIdentifier(schema));
	}
	WQbufferAppendStr(tmp, formatIdentifier(name));
	WQbuffer	result = resultBufferHook();

	WQbufferAppendStr(result, tmp->data);
	WQbufferDestroy(tmp);
	return result->data;
}

void
appendLiteralForEncoding(WQbuffer buf, const char *str, int encoding, bool std_strings)
{
	size_t		length = strlen(str);

	if (!WQbufferEnlarge(buf, 2 * (length + 1)))
		return;
	char	   *target = buf->data + buf->len;
	/* The last two bytes of the capacity stay free for the quote and the NUL. */
	char	   *limit = buf->data + buf->maxlen - 2;

	*target++ = '\'';
	const char *source = str;

	while (*source != '\0')
	{
		char		c = *source;

		if (!(static_cast<unsigned char>(c) & 0x80))
		{
			if (c == '\'' || (c == '\\' && !std_strings))
				*target++ = c;
			*target++ = c;
			source++;
			continue;
		}
		int			len = WQmblen(source, encoding);
		int			i;

		for (i = 0; i < len && source[i] != '\0'; i++)
			*target++ = source[i];
		if (i < len)
		{
			/* The text ends inside the character: blanks for the missing bytes. */
			for (; i < len && target < limit; i++)
				*target++ = ' ';
			break;
		}
		source += len;
	}
	*target++ = '\'';
	*target = '\0';
	buf->len = static_cast<size_t>(target - buf->data);
}

void
appendLiteralForConnection(WQbuffer buf, const char *str, WQconn *conn)
{
	if (strchr(str, '\\') != nullptr && WQserverVersion(conn) >= 80100)
	{
		if (buf->len > 0 && buf->data[buf->len - 1] != ' ')
			WQbufferAppendChar(buf, ' ');
		WQbufferAppendChar(buf, 'E');
		appendLiteralForEncoding(buf, str, WQclientEncoding(conn), false);
		return;
	}
	size_t		length = strlen(str);

	if (!WQbufferEnlarge(buf, 2 * length + 2))
		return;
	WQbufferAppendChar(buf, '\'');
	buf->len += WQescapeStringConn(conn, buf->data + buf->len, str, length, nullptr);
	WQbufferAppendChar(buf, '\'');
}

void
appendDollarQuoted(WQbuffer buf, const char *str, const char *prefix)
{
	static const char suffixes[] = "_XXXXXXX";
	WQbuffer	delim = WQbufferCreate();
	size_t		next = 0;

	WQbufferAppendChar(delim, '$');
	if (prefix)
		WQbufferAppendStr(delim, prefix);
	while (!WQbufferBroken(delim) && strstr(str, delim->data) != nullptr)
	{
		WQbufferAppendChar(delim, suffixes[next]);
		next = (next + 1) % (sizeof(suffixes) - 1);
	}
	WQbufferAppendChar(delim, '$');
	WQbufferAppendStr(buf, delim->data);
	WQbufferAppendStr(buf, str);
	WQbufferAppendStr(buf, delim->data);
	WQbufferDestroy(delim);
}

void
appendHexByteaLiteral(WQbuffer buf, const unsigned char *bytes, size_t count, bool std_strings)
{
	static const char hex[] = "0123456789abcdef";

	if (!WQbufferEnlarge(buf, 2 * count + 5))
		return;
	char	   *target = buf->data + buf->len;

	*target++ = '\'';
	if (!std_strings)
		*target++ = '\\';
	*target++ = '\\';
	*target++ = 'x';
	for (size_t i = 0; i < count; i++)
	{
		*target++ = hex[bytes[i] >> 4];
		*target++ = hex[bytes[i] & 0xF];
	}
	*target++ = '\'';
	*target = '\0';
	buf->len = static_cast<size_t>(target - buf->data);
}

/*
 * The elements of a one-dimensional array's text, "{a,"b,c",d}", in one
 * block from the system allocator: the pointer slots, then the texts.
 */
bool
splitArrayLiteral(const char *text, char ***items, int *nitems)
{
	*items = nullptr;
	*nitems = 0;
	size_t		n = strlen(text);

	if (n < 2 || text[0] != '{' || text[n - 1] != '}')
		return false;
	char	  **slots = static_cast<char **>(malloc(n * sizeof(char *) + n));

	if (slots == nullptr)
		return false;
	*items = slots;
	char	   *strings = reinterpret_cast<char *>(slots + n);
	int			count = 0;
	const char *p = text + 1;

	while (*p != '}')
	{
		if (*p == '\0')
			return false;
		slots[count] = strings;
		bool		in_quotes = false;

		while (in_quotes || (*p != ',' && *p != '}'))
		{
			if (*p == '\0')
				return false;
			if (*p == '"')
			{
				in_quotes = !in_quotes;
				p++;
			}
			else if (*p == '\\' && in_quotes)
			{
				p++;
				if (*p == '\0')
					return false;
				*strings++ = *p++;
			}
			else
				*strings++ = *p++;
		}
		*strings++ = '\0';
		if (*p == ',')
			p++;
		count++;
	}
	if (p[1] != '\0')
		return false;
	*nitems = count;
	return true;
}
