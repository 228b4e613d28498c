/*
 * inet_net_ntop.cpp
 *	  IPv4 and IPv6 addresses with a prefix length, as text.
 *
 * This is the output form of the SQL network types and of the fallback
 * resolver's reverse lookup.  IPv4 always shows all four octets ("10.1.0.0/16",
 * never "10.1/16"); IPv6 uses the usual compressed form, with the last 32 bits
 * in dotted decimal for IPv4-compatible and IPv4-mapped addresses.  The
 * prefix is shown unless it is the family's full length.
 */
#include "c.h"

#include "port/vq_inet.h"
#include "port/vq_snprintf.h"

namespace
{

char *
inet_net_ntop_ipv4(const unsigned char *src, int bits, char *dst, size_t size)
{
	char	   *odst = dst;

	if (bits < 0 || bits > 32)
	{
		errno = EINVAL;
		return nullptr;
	}

	/* All four octets, each needing room for "255." and a terminator. */
	for (int b = 0; b < 4; b++)
	{
		if (size <= sizeof("255."))
			goto emsgsize;
		int			len = vq_snprintf(dst, size, "%u", static_cast<unsigned>(src[b]));

		dst += len;
		size -= static_cast<size_t>(len);
		if (b < 3)
		{
			*dst++ = '.';
			*dst = '\0';
			size--;
		}
	}

	/* The prefix, unless it is the whole address. */
	if (bits != 32)
	{
		if (size <= sizeof("/32"))
			goto emsgsize;
		vq_snprintf(dst, size, "/%u", static_cast<unsigned>(bits));
	}
	return odst;

emsgsize:
	errno = EMSGSIZE;
	return nullptr;
}

char *
inet_net_ntop_ipv6(const unsigned char *src, int bits, char *dst, size_t size)
{
	/* Room for the longest text, with its prefix and terminator. */
	char		tmp[sizeof("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255/128")];
	char	   *tp = tmp;
	char	   *const tend = tmp + sizeof(tmp);
	unsigned	words[8];

	if (bits < -1 || bits > 128)
	{
		errno = EINVAL;
		return nullptr;
	}

	for (int i = 0; i < 8; i++)
		words[i] = (static_cast<unsigned>(src[2 * i]) << 8) | src[2 * i + 1];

	/* The longest run of zero words, the first of equal runs; at least 2. */
	int			best_base = -1;
	int			best_len = 0;

	for (int i = 0; i < 8;)
	{
		if (words[i] != 0)
		{
			i++;
			continue;
		}
		int			start = i;

		while (i < 8 && words[i] == 0)
			i++;
		if (i - start > best_len)
		{
			best_base = start;
			best_len = i - start;
		}
	}
	if (best_len < 2)
		best_base = -1;

	/*
	 * IPv4-compatible (::a.b.c.d, including ::0.0.0.w for any w but 1) and
	 * IPv4-mapped (::ffff:a.b.c.d) addresses end in dotted decimal, which
	 * takes the place of the last two words.
	 */
	const bool	dotted_tail = best_base == 0 &&
		(best_len == 6 || (best_len == 7 && words[7] != 0x0001) ||
		 (best_len == 5 && words[5] == 0xffff));

	for (int i = 0; i < 8; i++)
	{
		if (dotted_tail && i == 6)
		{
			*tp++ = ':';
			tp += vq_snprintf(tp, static_cast<size_t>(tend - tp), "%u.%u.%u.%u",
							  static_cast<unsigned>(src[12]), static_cast<unsigned>(src[13]),
							  static_cast<unsigned>(src[14]), static_cast<unsigned>(src[15]));
			break;
		}
		if (best_base != -1 && i >= best_base && i < best_base + best_len)
		{
			/* The run becomes "::": one ':' here, one before the next word. */
			if (i == best_base)
				*tp++ = ':';
			continue;
		}
		if (i != 0)
			*tp++ = ':';
		tp += vq_snprintf(tp, static_cast<size_t>(tend - tp), "%x", words[i]);
	}
	/* A run that ends the address needs the closing ':'. */
	if (best_base != -1 && best_base + best_len == 8)
		*tp++ = ':';
	*tp = '\0';

	if (bits != -1 && bits != 128)
		tp += vq_snprintf(tp, static_cast<size_t>(tend - tp), "/%u", static_cast<unsigned>(bits));

	if (static_cast<size_t>(tp - tmp) + 1 > size)
	{
		errno = EMSGSIZE;
		return nullptr;
	}
	memcpy(dst, tmp, static_cast<size_t>(tp - tmp) + 1);
	return dst;
}

}	/* namespace */

char *
vq_inet_net_ntop(int af, const void *src, int bits, char *dst, size_t size)
{
	switch (af)
	{
		case AF_INET:
			return inet_net_ntop_ipv4(static_cast<const unsigned char *>(src), bits, dst, size);
		case VQSQL_AF_INET6:
		case AF_INET6:
			return inet_net_ntop_ipv6(static_cast<const unsigned char *>(src), bits, dst, size);
		default:
			errno = EAFNOSUPPORT;
			return nullptr;
	}
}
