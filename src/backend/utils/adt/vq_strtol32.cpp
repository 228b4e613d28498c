/*
 * vq_strtol32.cpp
 *	  32-bit strtol and strtoul over the 64-bit C library routines.
 */
#include "vortaq.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>

#include "utils/vq_strtol32.h"

uint32
vq_strtoul32(const char *s, char **end, int base)
{
	const char *p = s;

	errno = 0;
	while (isspace(static_cast<unsigned char>(*p)))
		p++;

	bool		neg = false;

	if (*p == '+' || *p == '-')
		neg = (*p++ == '-');

	/*
	 * strtoull would take a second sign or more white space after ours;
	 * strtoul does not, so neither do we.
	 */
	if (*p == '+' || *p == '-' || isspace(static_cast<unsigned char>(*p)))
	{
		if (end != nullptr)
			*end = const_cast<char *>(s);
		return 0;
	}

	char	   *stop;
	unsigned long long mag = strtoull(p, &stop, base);

	if (stop == p)
	{
		if (end != nullptr)
			*end = const_cast<char *>(s);
		return 0;
	}
	if (end != nullptr)
		*end = stop;
	if (errno == ERANGE || mag > UINT32_MAX)
	{
		errno = ERANGE;
		return UINT32_MAX;
	}

	uint32		v = static_cast<uint32>(mag);

	return neg ? 0u - v : v;
}

int32
vq_strtol32(const char *s, char **end, int base)
{
	char	   *stop;

	errno = 0;
	long long	v = strtoll(s, &stop, base);

	if (end != nullptr)
		*end = stop;
	if (v > INT32_MAX)
	{
		errno = ERANGE;
		return INT32_MAX;
	}
	if (v < INT32_MIN)
	{
		errno = ERANGE;
		return INT32_MIN;
	}
	return static_cast<int32>(v);
}
