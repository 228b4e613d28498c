/*
 * libc_regex.cpp
 *	  The C library's regcomp/regexec for the regular-expression benchmark.
 */
#include "libc_regex.h"

#include <regex.h>
#include <new>

struct LibcRegex
{
	regex_t		re;
};

LibcRegex *
libc_regex_compile(const char *pattern)
{
	LibcRegex  *r = new LibcRegex;
	if (regcomp(&r->re, pattern, REG_EXTENDED) != 0)
	{
		delete r;
		return nullptr;
	}
	return r;
}

size_t
libc_regex_count(LibcRegex *r, const char *text)
{
	size_t		count = 0;
	const char *p = text;
	regmatch_t	m[1];
	while (*p && regexec(&r->re, p, 1, m, p == text ? 0 : REG_NOTBOL) == 0)
	{
		count++;
		p += m[0].rm_eo > 0 ? m[0].rm_eo : 1;
	}
	return count;
}

void
libc_regex_free(LibcRegex *r)
{
	regfree(&r->re);
	delete r;
}
