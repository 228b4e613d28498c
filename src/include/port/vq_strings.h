/*
 * vq_strings.h
 *	  Small string routines that every program of the system shares, so that
 *	  their results do not depend on the platform library: case folding and
 *	  case-insensitive comparison of bytes, bounded copying and appending,
 *	  and quoting for SQL literals.
 *
 * Case folding: an ASCII letter is folded by adding or subtracting 32.  A
 * byte of 128 or more is folded with the C library's mapping of the current
 * LC_CTYPE locale, and only when that locale calls it a letter of the other
 * case; every other byte stays as it is.  The vq_ascii_ forms fold ASCII
 * letters only and are independent of the locale.
 */
#ifndef VQ_PORT_VQ_STRINGS_H
#define VQ_PORT_VQ_STRINGS_H

#include "c.h"

#include <ctype.h>

/*
 * Case-insensitive comparison: at the first pair of bytes that differ, both
 * are folded to lower case; if they still differ the result is their
 * difference as unsigned bytes.  0 when the texts end together.
 * vq_strncasecmp looks at most at n bytes.
 */
extern int	vq_strcasecmp(const char *s1, const char *s2);
extern int	vq_strncasecmp(const char *s1, const char *s2, size_t n);

extern unsigned char vq_toupper(unsigned char ch);
extern unsigned char vq_tolower(unsigned char ch);
extern unsigned char vq_ascii_toupper(unsigned char ch);
extern unsigned char vq_ascii_tolower(unsigned char ch);

/*
 * isspace and isalpha of the current LC_CTYPE locale, with ASCII answered
 * here (every locale classifies it as the C locale does) and only other
 * bytes asked of the C library, whose call costs more than the loops of
 * the parsers that use these.
 */
inline bool
vq_isspace(unsigned char ch)
{
	if (ch < 0x80)
		return ch == ' ' || (ch >= '\t' && ch <= '\r');
	return isspace(ch) != 0;
}

inline bool
vq_isalpha(unsigned char ch)
{
	if (ch < 0x80)
		return (ch | 0x20) >= 'a' && (ch | 0x20) <= 'z';
	return isalpha(ch) != 0;
}

/* True when `end` is no longer than `str` and equals its last bytes. */
extern bool vq_str_endswith(const char *str, const char *end);

/*
 * Bounded copy and append with the BSD definitions: the result is always
 * terminated when siz > 0; strlcpy returns strlen(src) and strlcat the
 * length it tried to create, so a result >= siz means the text was cut.
 * A C library that has them (glibc 2.38 on) provides them instead.
 */
#if !(defined(__GLIBC__) && __GLIBC_PREREQ(2, 38))
#define VQ_OWN_STRLCPY 1
extern size_t strlcpy(char *dst, const char *src, size_t siz);
extern size_t strlcat(char *dst, const char *src, size_t siz);
#endif

/*
 * A copy of src, from the C heap, with every ' and every \ doubled; null
 * when memory runs out.  The caller frees it.
 */
extern char *escape_single_quotes_ascii(const char *src);

#endif /* VQ_PORT_VQ_STRINGS_H */
