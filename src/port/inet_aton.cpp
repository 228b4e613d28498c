/*
 * inet_aton.cpp
 *	  Dotted IPv4 text to an address, by the BSD rules.
 *
 * Used by the fallback resolver for numeric hosts.  The forms are the
 * classic ones: "a.b.c.d", "a.b.c" (c fills 16 bits), "a.b" (b fills 24
 * bits) and "a" (32 bits); each part is decimal, octal after a leading "0"
 * (where, as in the BSD code, 8 and 9 are still taken as digits) or
 * hexadecimal after "0x".  An empty part counts as 0.  The number may be
 * followed by white space, after which the text is not examined.
 */
#include "c.h"

#include <arpa/inet.h>

#include "port/vq_inet.h"

namespace
{

bool
is_ascii_digit(unsigned char c)
{
	return c >= '0' && c <= '9';
}

bool
is_ascii_space(unsigned char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int
hex_value(unsigned char c)
{
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

}	/* namespace */

int
vq_inet_aton(const char *cp, struct in_addr *addr)
{
	constexpr uint64 kMax32 = 0xFFFFFFFF;
	uint64		parts[3];
	int			nparts = 0;
	uint64		val;
	const unsigned char *p = reinterpret_cast<const unsigned char *>(cp);
	unsigned char c = *p;

	for (;;)
	{
		/* Collect one part: 0x = hex, 0 = octal, otherwise decimal. */
		unsigned	base = 10;
		bool		too_big = false;

		val = 0;
		if (c == '0')
		{
			c = *++p;
			if (c == 'x' || c == 'X')
			{
				base = 16;
				c = *++p;
			}
			else
				base = 8;
		}
		for (;;)
		{
			int			digit;

			if (is_ascii_digit(c))
				digit = c - '0';
			else if (base == 16 && (digit = hex_value(c)) >= 0)
				;
			else
				break;
			/*
			 * No part may exceed 32 bits; stop accumulating once it has, so
			 * that a long run of digits cannot wrap around to a valid value.
			 */
			if (!too_big)
			{
				val = val * base + static_cast<unsigned>(digit);
				if (val > kMax32)
					too_big = true;
			}
			c = *++p;
		}
		if (too_big)
			return 0;

		if (c == '.')
		{
			/* Parts before the last are single bytes; at most three of them. */
			if (nparts >= 3 || val > 0xFF)
				return 0;
			parts[nparts++] = val;
			c = *++p;
		}
		else
			break;
	}

	/* The number must end the text or be followed by white space. */
	if (c != '\0' && !is_ascii_space(c))
		return 0;

	/* The last part fills whatever the earlier ones left. */
	switch (nparts)
	{
		case 0:					/* a: 32 bits */
			break;
		case 1:					/* a.b: 8.24 bits */
			if (val > 0xFFFFFF)
				return 0;
			val |= parts[0] << 24;
			break;
		case 2:					/* a.b.c: 8.8.16 bits */
			if (val > 0xFFFF)
				return 0;
			val |= (parts[0] << 24) | (parts[1] << 16);
			break;
		case 3:					/* a.b.c.d: 8.8.8.8 bits */
			if (val > 0xFF)
				return 0;
			val |= (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8);
			break;
	}
	if (addr)
		addr->s_addr = htonl(static_cast<uint32>(val));
	return 1;
}
