/*
 * mbutils.cpp
 *	  The database and client encodings and the character routines over the
 *	  database encoding.  UTF8 is validated by its byte patterns; the other
 *	  supported database encodings (SQL_ASCII, the default, and LATIN1) are
 *	  single-byte.
 */
#include "vortaq.h"

#include "mb/vq_wchar.h"
#include "utils/elog.h"

/* SQL_ASCII until a database says otherwise, as the server_encoding setting shows. */
static int	DatabaseEncoding = VQ_SQL_ASCII;
static int	ClientEncoding = VQ_SQL_ASCII;

int
GetDatabaseEncoding(void)
{
	return DatabaseEncoding;
}

const char *
GetDatabaseEncodingName(void)
{
	return vq_encoding_to_char(DatabaseEncoding);
}

void
SetDatabaseEncoding(int encoding)
{
	DatabaseEncoding = encoding;
}

int
vq_get_client_encoding(void)
{
	return ClientEncoding;
}

int
SetClientEncoding(int encoding)
{
	ClientEncoding = encoding;
	return 0;
}

const char *
vq_encoding_to_char(int encoding)
{
	switch (encoding)
	{
		case VQ_SQL_ASCII:
			return "SQL_ASCII";
		case VQ_UTF8:
			return "UTF8";
		case VQ_LATIN1:
			return "LATIN1";
		case VQ_SJIS:
			return "SJIS";
		case VQ_SHIFT_JIS_2004:
			return "SHIFT_JIS_2004";
		default:
			return "";
	}
}

int
vq_database_encoding_max_length(void)
{
	return DatabaseEncoding == VQ_UTF8 ? 4 : 1;
}

/* Length of the UTF8 character whose first byte is c (1 for a stray byte). */
static int
utf8_char_length(unsigned char c)
{
	if (c < 0x80)
		return 1;
	if ((c & 0xE0) == 0xC0)
		return 2;
	if ((c & 0xF0) == 0xE0)
		return 3;
	if ((c & 0xF8) == 0xF0)
		return 4;
	return 1;
}

int
vq_mblen(const char *mbstr)
{
	if (DatabaseEncoding != VQ_UTF8)
		return 1;
	return utf8_char_length((unsigned char) *mbstr);
}

int
vq_mbstrlen_with_len(const char *mbstr, int len)
{
	if (DatabaseEncoding != VQ_UTF8)
		return len;
	int			count = 0;
	while (len > 0 && *mbstr)
	{
		int			l = utf8_char_length((unsigned char) *mbstr);
		len -= l;
		mbstr += l;
		count++;
	}
	return count;
}

int
vq_mbcliplen(const char *mbstr, int len, int limit)
{
	if (DatabaseEncoding != VQ_UTF8)
		return len < limit ? len : limit;
	int			clen = 0;
	while (len > 0 && *mbstr)
	{
		int			l = utf8_char_length((unsigned char) *mbstr);
		if (clen + l > limit)
			break;
		clen += l;
		if (clen == limit)
			break;
		len -= l;
		mbstr += l;
	}
	return clen;
}

/* Length of the valid UTF8 sequence at s (at most len bytes), or -1. */
static int
utf8_verify_char(const unsigned char *s, int len)
{
	int			l = utf8_char_length(s[0]);
	if (s[0] >= 0x80 && l == 1)
		return -1;
	if (l > len)
		return -1;
	for (int i = 1; i < l; i++)
		if ((s[i] & 0xC0) != 0x80)
			return -1;
	switch (l)
	{
		case 2:
			if (s[0] < 0xC2)
				return -1;		/* overlong */
			break;
		case 3:
			if ((s[0] == 0xE0 && s[1] < 0xA0) || (s[0] == 0xED && s[1] > 0x9F))
				return -1;		/* overlong or surrogate */
			break;
		case 4:
			if ((s[0] == 0xF0 && s[1] < 0x90) || s[0] > 0xF4 || (s[0] == 0xF4 && s[1] > 0x8F))
				return -1;		/* overlong or beyond U+10FFFF */
			break;
	}
	return l;
}

bool
vq_verifymbstr(const char *mbstr, int len, bool noError)
{
	const unsigned char *s = (const unsigned char *) mbstr;
	int			remaining = len;
	while (remaining > 0)
	{
		int			l = 1;
		if (*s == 0)
			l = -1;
		else if (DatabaseEncoding == VQ_UTF8 && *s >= 0x80)
			l = utf8_verify_char(s, remaining);
		if (l < 0)
		{
			if (noError)
				return false;
			/* Name the bytes of the bad sequence, as many as there are, at most the longest character. */
			int			shown = remaining < vq_database_encoding_max_length() ? remaining : vq_database_encoding_max_length();
			char		buf[8 * 5 + 1];
			char	   *p = buf;
			for (int i = 0; i < shown; i++)
			{
				sprintf(p, "0x%02x", s[i]);
				p += 4;
				if (i < shown - 1)
					*p++ = ' ';
			}
			*p = '\0';
			ereport(ERROR,
					(errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
					 errmsg("invalid byte sequence for encoding \"%s\": %s",
							GetDatabaseEncodingName(), buf)));
		}
		s += l;
		remaining -= l;
	}
	return true;
}
