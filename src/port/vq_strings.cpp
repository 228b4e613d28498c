/*
 * vq_strings.cpp
 *	  Case folding, case-insensitive comparison, bounded string copying and
 *	  quoting for SQL literals.
 *
 * Keywords, option names and identifiers are compared with these routines
 * rather than the C library's strcasecmp, whose treatment of bytes above 127
 * varies between platforms and locales.  Part of the portability library.
 */
#include "c.h"

#include "port/vq_strings.h"

#include <cctype>

static inline bool
is_highbit(unsigned char ch)
{
	return ch >= 0x80;
}

unsigned char
vq_toupper(unsigned char ch)
{
	if (ch >= 'a' && ch <= 'z')
		return ch - ('a' - 'A');
	if (is_highbit(ch) && islower(ch))
		return (unsigned char) toupper(ch);
	return ch;
}

unsigned char
vq_tolower(unsigned char ch)
{
	if (ch >= 'A' && ch <= 'Z')
		return ch + ('a' - 'A');
	if (is_highbit(ch) && isupper(ch))
		return (unsigned char) tolower(ch);
	return ch;
}

unsigned char
vq_ascii_toupper(unsigned char ch)
{
	if (ch >= 'a' && ch <= 'z')
		return ch - ('a' - 'A');
	return ch;
}

unsigned char
vq_ascii_tolower(unsigned char ch)
{
	if (ch >= 'A' && ch <= 'Z')
		return ch + ('a' - 'A');
	return ch;
}

int
vq_strncasecmp(const char *s1, const char *s2, size_t n)
{
	for (; n > 0; n--)
	{
		unsigned char ch1 = (unsigned char) *s1++;
		unsigned char ch2 = (unsigned char) *s2++;

		if (ch1 != ch2)
		{
			ch1 = vq_tolower(ch1);
			ch2 = vq_tolower(ch2);
			if (ch1 != ch2)
				return (int) ch1 - (int) ch2;
		}
		if (ch1 == '\0')
			break;
	}
	return 0;
}

int
vq_strcasecmp(const char *s1, const char *s2)
{
	return vq_strncasecmp(s1, s2, SIZE_MAX);
}

bool
vq_str_endswith(const char *str, const char *end)
{
	size_t		slen = strlen(str);
	size_t		elen = strlen(end);

	return elen <= slen && memcmp(str + slen - elen, end, elen) == 0;
}

#ifdef VQ_OWN_STRLCPY

size_t
strlcpy(char *dst, const char *src, size_t siz)
{
	size_t		srclen = strlen(src);

	if (siz > 0)
	{
		size_t		n = srclen < siz - 1 ? srclen : siz - 1;

		memcpy(dst, src, n);
		dst[n] = '\0';
	}
	return srclen;
}

size_t
strlcat(char *dst, const char *src, size_t siz)
{
	/* The existing text counts only as far as it lies within siz. */
	size_t		dlen = strnlen(dst, siz);
	size_t		srclen = strlen(src);

	if (dlen == siz)
		return siz + srclen;

	size_t		room = siz - dlen - 1;
	size_t		n = srclen < room ? srclen : room;

	memcpy(dst + dlen, src, n);
	dst[dlen + n] = '\0';
	return dlen + srclen;
}

#endif

char *
escape_single_quotes_ascii(const char *src)
{
	size_t		len = strlen(src);
	char	   *result = static_cast<char *>(malloc(len * 2 + 1));

	if (result == nullptr)
		return nullptr;

	char	   *p = result;

	for (; *src; src++)
	{
		if (*src == '\'' || *src == '\\')
			*p++ = *src;
		*p++ = *src;
	}
	*p = '\0';
	return result;
}
