/*
 * network.cpp
 *	  The network address types inet and cidr: text parsing of IPv4 and
 *	  IPv6 notation, text and binary input and output, ordering and
 *	  containment, the mask and prefix functions, bitwise and arithmetic
 *	  operators, hashing, the scalar mapping of the planner and the
 *	  addresses of the session's connection.
 *
 * inet and cidr share one stored form (utils/inet.h); a cidr value also
 * has every bit after its prefix zero.  The parsers return the prefix
 * length or -1 with errno set (ENOENT for bad text, EMSGSIZE for a value
 * too long); their callers test only the sign.
 */
#include "vortaq.h"

#include <ctype.h>
#include <netdb.h>
#include <sys/socket.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "access/hash.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "libwq/libwq-be.h"
#include "libwq/message_format.h"
#include "libwq/netaddr.h"
#include "port/vq_inet.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"
#include "utils/inet.h"
#include "utils/palloc.h"

namespace
{

/* Header plus family, prefix length and the address bytes. */
constexpr int inet_header_size = VARHDRSZ + 2;

// VARDATA_ANY copes with both the short and the long length header, so a packed value can be read
// without unpacking it. It looks at the header to find the data, so this and the accessors built
// on it work only on a value whose length is already set. Code that is still filling a new value
// writes through inet_data instead.
const unsigned char *
payload(const inet *v)
{
	return reinterpret_cast<const unsigned char *>(VARDATA_ANY(v));
}

int
ip_family(const inet *v)
{
	return payload(v)[0];
}

int
ip_bits(const inet *v)
{
	return payload(v)[1];
}

const unsigned char *
ip_addr(const inet *v)
{
	return payload(v) + 2;
}

/* Family maximum prefix: 32 for IPv4, 128 for any other code. */
int
ip_maxbits(int family)
{
	return family == VQSQL_INET_IPV4 ? 32 : 128;
}

/* Address bytes as the mask routines count them: 4 for IPv4, else 16. */
int
ip_addrsize(int family)
{
	return family == VQSQL_INET_IPV4 ? 4 : 16;
}

/* A new zeroed value at the largest size; finish_value sets its length. */
inet *
new_value(int family, int bits)
{
	// The zero fill is relied on later: the cidr parser, network_of and the mask builders write
	// only the leading or trailing bytes they need and leave the rest as it is. Family and prefix
	// are narrowed to one byte each, so their range has to be checked by the caller.
	inet	   *v = static_cast<inet *>(palloc0(sizeof(inet)));

	v->inet_data.family = static_cast<unsigned char>(family);
	v->inet_data.bits = static_cast<unsigned char>(bits);
	return v;
}

// Sets the length header from the family, so the family must be in place first: 10 bytes for IPv4
// (6 + 4) and 22 for IPv6 (6 + 16). Until this runs the header is zero and the value must not be
// handed out or read through payload.
inet *
finish_value(inet *v)
{
	SET_VARSIZE(v, inet_header_size + ip_addrsize(v->inet_data.family));
	return v;
}

// Keeps a short header as it is, which is why the argument is read through the accessors and not
// through inet_data. The result may be the caller's own stored value, so the functions here treat
// it as read-only and build their answer in new memory.
inet *
getarg_inet(VQ_FUNCTION_ARGS, int n)
{
	return reinterpret_cast<inet *>(VQ_DETOAST_DATUM_PACKED(VQ_GETARG_DATUM(n)));
}

// The caller must have checked ch with is_xdigit, since other characters give a meaningless
// number. 'B' becomes 'b' - 'a' + 10 = 11.
int
hexval(int ch)
{
	if (ch >= '0' && ch <= '9')
		return ch - '0';
	return tolower(ch) - 'a' + 10;
}

// A plain range test, so it does not depend on the locale. The terminating zero byte is not a
// digit, which lets loops that test only this stop at the end of the text.
bool
is_digit(int ch)
{
	return ch >= '0' && ch <= '9';
}

bool
is_xdigit(int ch)
{
	return is_digit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// Returns -1 so that a parser can set errno and leave in one statement.
int
fail(int err)
{
	errno = err;
	return -1;
}

/*
 * A prefix length after '/' (src is just past a digit-led '/'): decimal
 * digits to the end of the text, at most max.
 */
int
read_v4_prefix(const char *&src, int &ch, int max)
{
	// The caller has seen that the first character is a digit, so the loop tests only after using
	// one. Leading zeros are accepted: "/08" gives 8.
	int			bits = 0;

	ch = static_cast<unsigned char>(*src++);
	do
	{
		// The limit is tested after each digit, so a long run of digits is refused before bits can
		// overflow.
		bits = bits * 10 + (ch - '0');
		if (bits > max)
			return fail(EMSGSIZE);
	} while ((ch = static_cast<unsigned char>(*src++)) != '\0' && is_digit(ch));
	// On success ch is left as the terminator, which the callers' own end-of-text test then
	// accepts.
	if (ch != '\0')
		return fail(ENOENT);
	return bits;
}

/* One more address byte, if size allows. */
int
put_byte(unsigned char *&dst, int &size, int value)
{
	// size counts the room left in the caller's buffer and is shared across calls, so a fifth IPv4
	// octet fails here with EMSGSIZE.
	if (size-- <= 0)
		return fail(EMSGSIZE);
	*dst++ = static_cast<unsigned char>(value);
	return 0;
}

/*
 * A decimal octet starting at the digit ch, stored at dst; ch is left at
 * the character after it.  A value above 255 is malformed.
 */
int
read_octet(const char *&src, int &ch, unsigned char *&dst, int &size)
{
	// Digits are decimal even after a leading zero, so "010" is ten. Testing against 255 inside
	// the loop also keeps tmp from overflowing on long input.
	int			tmp = 0;

	do
	{
		tmp = tmp * 10 + (ch - '0');
		if (tmp > 255)
			return fail(ENOENT);
	} while ((ch = static_cast<unsigned char>(*src++)) != '\0' && is_digit(ch));
	return put_byte(dst, size, tmp);
}

/* Dotted IPv4 text by the inet rules into a 4-byte buffer. */
int
net_pton_v4(const char *src, unsigned char *dst)
{
	unsigned char *odst = dst;
	int			size = 4;
	int			ch;
	int			bits = -1;

	while (is_digit(ch = static_cast<unsigned char>(*src++)))
	{
		if (read_octet(src, ch, dst, size) < 0)
			return -1;
		if (ch == '\0' || ch == '/')
			break;
		if (ch != '.')
			return fail(ENOENT);
	}

	// The prefix is read only when a digit follows the slash and at least one octet came before
	// it. Otherwise ch stays '/' and the end-of-text test below refuses the input.
	if (ch == '/' && is_digit(static_cast<unsigned char>(*src)) && dst > odst)
	{
		bits = read_v4_prefix(src, ch, 32);
		if (bits < 0)
			return -1;
	}
	if (ch != '\0')
		return fail(ENOENT);
	if (dst == odst)
		return fail(ENOENT);
	// These rules guess no prefix from a short address: without "/bits" all four octets must be
	// present, and the prefix is then 32.
	if (bits == -1)
	{
		if (dst - odst != 4)
			return fail(ENOENT);
		bits = 32;
	}
	// Every octet the prefix covers in full must have been written out: "10.1/16" passes since 16
	// / 8 = 2, while "10.1/24" needs three octets and is refused.
	if (bits / 8 > dst - odst)
		return fail(ENOENT);
	while (dst - odst < 4)
		*dst++ = 0;
	return bits;
}

/* IPv4 network text by the cidr rules: dotted decimal or 0x hexadecimal. */
int
cidr_pton_v4(const char *src, unsigned char *dst, int size)
{
	// Only the bytes given, plus those needed to cover the prefix, are written to dst. The rest of
	// the buffer is left untouched, so the caller must pass it zeroed. Bits set to the right of
	// the prefix are not checked here; network_in does that.
	unsigned char *odst = dst;
	int			ch = static_cast<unsigned char>(*src++);
	int			bits = -1;

	// At least one hexadecimal digit must follow the "0x". A bare "0x" falls to the decimal
	// branch, which reads the 0 and then refuses the 'x'.
	if (ch == '0' && (src[0] == 'x' || src[0] == 'X') &&
		is_xdigit(static_cast<unsigned char>(src[1])))
	{
		int			dirty = 0;
		int			tmp = 0;

		src++;
		while ((ch = static_cast<unsigned char>(*src++)) != '\0' && is_xdigit(ch))
		{
			// Two digits make one byte; dirty counts the digits collected for the current one.
			tmp = (tmp << 4) | hexval(ch);
			if (++dirty == 2)
			{
				if (put_byte(dst, size, tmp) < 0)
					return -1;
				dirty = 0;
				tmp = 0;
			}
		}
		// An odd last digit is the high half of its byte, so "0xA1B" is stored as A1 B0.
		if (dirty)
		{
			if (put_byte(dst, size, tmp << 4) < 0)
				return -1;
		}
	}
	else if (is_digit(ch))
	{
		for (;;)
		{
			if (read_octet(src, ch, dst, size) < 0)
				return -1;
			if (ch == '\0' || ch == '/')
				break;
			if (ch != '.')
				return fail(ENOENT);
			// A dot must be followed by another digit, so text that ends in a dot is refused.
			ch = static_cast<unsigned char>(*src++);
			if (!is_digit(ch))
				return fail(ENOENT);
		}
	}
	else
		return fail(ENOENT);

	if (ch == '/' && is_digit(static_cast<unsigned char>(*src)) && dst > odst)
	{
		bits = read_v4_prefix(src, ch, 32);
		if (bits < 0)
			return -1;
	}
	if (ch != '\0')
		return fail(ENOENT);
	if (dst == odst)
		return fail(ENOENT);

	int			given = static_cast<int>(dst - odst);

	// With no "/bits" the prefix comes from the first octet, then grows to cover every octet
	// given: "10" gives 8, "192.168" gives 24, and "10.1.2" starts at 8 and is raised to 24.
	if (bits == -1)
	{
		/* The length implied by the first byte's address class. */
		if (odst[0] >= 240)
			bits = 32;
		else if (odst[0] >= 224)
			bits = 8;
		else if (odst[0] >= 192)
			bits = 24;
		else if (odst[0] >= 128)
			bits = 16;
		else
			bits = 8;
		if (bits < given * 8)
			bits = given * 8;
		// The multicast block starts at 224 and is four bits wide, so a lone "224" means 224/4.
		// With more octets given the line above has already raised bits past 8 and this does not
		// apply.
		if (bits == 8 && odst[0] == 224)
			bits = 4;
	}
	// Adds zero bytes until the prefix is covered: "192.168" has 24 bits but two octets, so a
	// third is written.
	while (bits > (dst - odst) * 8)
	{
		if (put_byte(dst, size, 0) < 0)
			return -1;
	}
	return bits;
}

/* A prefix length to the end of the text: 0..128, no leading zero. */
bool
parse_prefix_length(const char *src, int *bitsp)
{
	int			bits = 0;
	bool		saw_digit = false;
	int			ch;

	while ((ch = static_cast<unsigned char>(*src++)) != '\0')
	{
		// A second digit after a leading zero is refused, so "0" is valid but "00" and "064" are
		// not.
		if (!is_digit(ch) || (saw_digit && bits == 0))
			return false;
		bits = bits * 10 + (ch - '0');
		if (bits > 128)
			return false;
		saw_digit = true;
	}
	// An empty prefix, as in "::1/", is an error. *bitsp is set only on success, so the caller's
	// "no prefix" marker survives a failure.
	if (!saw_digit)
		return false;
	*bitsp = bits;
	return true;
}

/*
 * The dotted IPv4 tail of IPv6 text, read to the end of the text (with a
 * prefix after '/').  Missing octets stay zero; every octet needs a digit.
 */
bool
parse_embedded_v4(const char *src, unsigned char *dst, int *bitsp)
{
	// Octets are gathered here and copied out only when the whole tail is valid, so a failed parse
	// leaves dst unchanged. The caller must make sure that four bytes are free at dst.
	unsigned char tmp[4] = {0, 0, 0, 0};
	int			stored = 0;
	int			cur = 0;
	bool		saw_digit = false;
	int			ch;

	while ((ch = static_cast<unsigned char>(*src++)) != '\0')
	{
		if (is_digit(ch))
		{
			if (saw_digit && cur == 0)
				return false;
			cur = cur * 10 + (ch - '0');
			if (cur > 255)
				return false;
			saw_digit = true;
		}
		else if (ch == '.' || ch == '/')
		{
			// An octet is closed only if it had a digit, which refuses "1..2", and only while
			// fewer than four are stored.
			if (!saw_digit || stored == 4)
				return false;
			tmp[stored++] = static_cast<unsigned char>(cur);
			cur = 0;
			saw_digit = false;
			if (ch == '/')
			{
				if (!parse_prefix_length(src, bitsp))
					return false;
				memcpy(dst, tmp, 4);
				return true;
			}
		}
		else
			return false;
	}
	// The last octet has no separator after it, so it is stored here. A trailing dot or a fifth
	// octet fails this test.
	if (!saw_digit || stored == 4)
		return false;
	tmp[stored++] = static_cast<unsigned char>(cur);
	memcpy(dst, tmp, 4);
	return true;
}

/* IPv6 text (both types) into 16 bytes; host bits are left as given. */
int
cidr_pton_v6(const char *src, unsigned char *dst, int size)
{
	unsigned char tmp[16];
	unsigned char *tp = tmp;
	unsigned char *endp = tmp + 16;
	unsigned char *colonp = nullptr;
	const char *curtok;
	bool		saw_xdigit = false;
	unsigned int val = 0;
	int			digits = 0;
	int			bits = -1;
	int			ch;

	if (size < 16)
		return fail(EMSGSIZE);
	memset(tmp, 0, sizeof(tmp));
	// A leading colon must be the first half of "::". src then stands on the second colon, which
	// the loop sees as a colon with no digits before it and records as the gap.
	if (*src == ':' && *++src != ':')
		return fail(ENOENT);
	// curtok marks where the current group starts. If the group turns out to begin a dotted IPv4
	// tail, its digits have already been taken as hexadecimal and must be read again from here.
	curtok = src;
	while ((ch = static_cast<unsigned char>(*src++)) != '\0')
	{
		if (is_xdigit(ch))
		{
			val = (val << 4) | static_cast<unsigned int>(hexval(ch));
			if (++digits > 4)
				return fail(ENOENT);
			saw_xdigit = true;
			continue;
		}
		if (ch == ':')
		{
			curtok = src;
			if (!saw_xdigit)
			{
				// Only one "::" is allowed, since with two the length of each gap would be
				// unknown. colonp remembers where the gap's zeros belong.
				if (colonp != nullptr)
					return fail(ENOENT);
				colonp = tp;
				continue;
			}
			// A single colon at the end of the text, as in "1:", is refused; in "1::" the next
			// character is the second colon, so it passes.
			if (*src == '\0')
				return fail(ENOENT);
			if (tp + 2 > endp)
				return fail(ENOENT);
			*tp++ = static_cast<unsigned char>(val >> 8);
			*tp++ = static_cast<unsigned char>(val);
			saw_xdigit = false;
			digits = 0;
			val = 0;
			continue;
		}
		// The dotted tail fills four bytes and runs to the end of the text, prefix included.
		// Clearing saw_xdigit drops the hexadecimal reading of its first octet, which would
		// otherwise be stored as one more group below.
		if (ch == '.' && tp + 4 <= endp && parse_embedded_v4(curtok, tp, &bits))
		{
			tp += 4;
			saw_xdigit = false;
			break;
		}
		if (ch == '/' && parse_prefix_length(src, &bits))
			break;
		return fail(ENOENT);
	}
	// The last group has no colon after it, so it is still pending in val when the loop ends,
	// whether at the terminator or at '/'.
	if (saw_xdigit)
	{
		if (tp + 2 > endp)
			return fail(ENOENT);
		*tp++ = static_cast<unsigned char>(val >> 8);
		*tp++ = static_cast<unsigned char>(val);
	}
	if (bits == -1)
		bits = 128;
	if (colonp != nullptr)
	{
		/* Move the bytes after the gap to the end; the gap becomes zeros. */
		long		n = tp - colonp;

		// A "::" next to eight full groups has nothing left to stand for and is refused.
		if (tp == endp)
			return fail(ENOENT);
		// In "2001:db8::1" the gap is at byte 4 and two bytes, 00 01, follow it. They move to
		// bytes 15 and 14, last one first, and their old places are cleared. Going from the end
		// keeps an overlapping move from overwriting bytes not yet moved.
		for (long i = 1; i <= n; i++)
		{
			endp[-i] = colonp[n - i];
			colonp[n - i] = 0;
		}
		tp = endp;
	}
	// Without a gap the text must give all sixteen bytes, so "1:2:3" is refused.
	if (tp != endp)
		return fail(ENOENT);
	memcpy(dst, tmp, 16);
	return bits;
}

/* "10.1/16": whole octets of the prefix, the masked partial one, "/bits". */
char *
cidr_ntop_v4(const unsigned char *src, int bits, char *dst, size_t size)
{
	char	   *odst = dst;

	if (bits < 0 || bits > 32)
	{
		errno = EINVAL;
		return nullptr;
	}
	// A zero prefix covers no octet, so neither part below would print a digit; this makes the
	// result "0/0".
	if (bits == 0)
	{
		if (size < 2)
			goto emsgsize;
		*dst++ = '0';
		size--;
		*dst = '\0';
	}
	for (int b = bits / 8; b > 0; b--)
	{
		// An octet, its dot and the terminator take at most five bytes, so this test covers the
		// whole step.
		if (size < 6)
			goto emsgsize;
		int			n = snprintf(dst, size, "%u", static_cast<unsigned int>(*src++));

		dst += n;
		size -= static_cast<size_t>(n);
		if (b > 1)
		{
			*dst++ = '.';
			*dst = '\0';
			size--;
		}
	}
	if (bits % 8 > 0)
	{
		int			b = bits % 8;
		unsigned int m = (0xFFu << (8 - b)) & 0xFFu;
		char	   *t = dst;

		if (size < 6)
			goto emsgsize;
		// The dot is left out when the prefix is under 8 bits and this octet is the first one
		// printed. t marks the start of the step so that the dot and the digits both come off
		// size.
		if (dst != odst)
			*dst++ = '.';
		dst += snprintf(dst, size - static_cast<size_t>(dst - t), "%u", *src & m);
		size -= static_cast<size_t>(dst - t);
	}
	if (size < 5)
		goto emsgsize;
	snprintf(dst, size, "/%u", static_cast<unsigned int>(bits));
	return odst;

emsgsize:
	errno = EMSGSIZE;
	return nullptr;
}

/* IPv6 network text: only the words the prefix covers, the longest zero run as "::". */
char *
cidr_ntop_v6(const unsigned char *src, int bits, char *dst, size_t size)
{
	char		tmp[sizeof("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255/128") + 8];
	char	   *tp = tmp;

	if (bits < 0 || bits > 128)
	{
		errno = EINVAL;
		return nullptr;
	}
	if (bits == 0)
	{
		*tp++ = ':';
		*tp++ = ':';
		*tp = '\0';
	}
	else
	{
		unsigned char inbuf[16];
		unsigned int words[8];
		// Both counts round up: a prefix of 20 bits touches 3 bytes and 2 words.
		int			nbytes = (bits + 7) / 8;
		int			nwords = (bits + 15) / 16;
		int			best_base = -1;
		int			best_len = 0;
		int			cur_base = -1;
		int			cur_len = 0;

		memset(inbuf, 0, sizeof(inbuf));
		memcpy(inbuf, src, static_cast<size_t>(nbytes));
		// Clears the host bits in the last copied byte, so that only bits inside the prefix are
		// printed.
		if (bits % 8 != 0)
			inbuf[nbytes - 1] &= static_cast<unsigned char>(0xFF << (8 - bits % 8));
		// With at least two words the text always has a colon: 2001::/16 would otherwise print as
		// "2001/16", with nothing to mark it as IPv6.
		if (nwords < 2)
			nwords = 2;
		for (int i = 0; i < 8; i++)
			words[i] = (static_cast<unsigned int>(inbuf[2 * i]) << 8) | inbuf[2 * i + 1];

		for (int i = 0; i < nwords; i++)
		{
			if (words[i] == 0)
			{
				if (cur_base == -1)
				{
					cur_base = i;
					cur_len = 1;
				}
				else
					cur_len++;
			}
			else if (cur_base != -1)
			{
				// Only a strictly longer run replaces the best one, so of two equal runs the first
				// becomes "::".
				if (best_base == -1 || cur_len > best_len)
				{
					best_base = cur_base;
					best_len = cur_len;
				}
				cur_base = -1;
			}
		}
		// A run that reaches the last printed word is not closed inside the loop, so it is
		// compared here.
		if (cur_base != -1 && (best_base == -1 || cur_len > best_len))
		{
			best_base = cur_base;
			best_len = cur_len;
		}

		bool		dotted = best_base == 0 && best_len != nwords &&
			(best_len == 6 || (best_len == 5 && words[5] == 0xffff) ||
			 (best_len == 7 && inbuf[14] != 0 && inbuf[15] != 1));

		for (int i = 0; i < nwords; i++)
		{
			if (dotted && i == 6)
			{
				tp += sprintf(tp, ":%u.%u", static_cast<unsigned int>(inbuf[12]),
							  static_cast<unsigned int>(inbuf[13]));
				continue;
			}
			if (dotted && i == 7)
			{
				tp += sprintf(tp, ".%u", static_cast<unsigned int>(inbuf[14]));
				// The fourth octet holds bits 121 to 128, so it is printed only when the prefix
				// reaches into it.
				if (bits > 120)
					tp += sprintf(tp, ".%u", static_cast<unsigned int>(inbuf[15]));
				continue;
			}
			if (best_base != -1 && i >= best_base && i < best_base + best_len)
			{
				// The run writes one colon and the next word brings its own, which together make
				// "::". A run that ends the text has no next word, so it writes the second colon
				// itself.
				if (i == best_base)
					*tp++ = ':';
				if (i == nwords - 1)
					*tp++ = ':';
				continue;
			}
			if (i != 0)
				*tp++ = ':';
			tp += sprintf(tp, "%x", words[i]);
		}
	}
	tp += sprintf(tp, "/%u", static_cast<unsigned int>(bits));
	// The text is built in tmp first, so dst is not touched when it is too small. The extra byte
	// is the terminator.
	if (static_cast<size_t>(tp - tmp) + 1 > size)
	{
		errno = EMSGSIZE;
		return nullptr;
	}
	memcpy(dst, tmp, static_cast<size_t>(tp - tmp) + 1);
	return dst;
}

/* True when every bit after the prefix is zero. */
bool
host_bits_clear(const unsigned char *a, int bits, int family)
{
	int			maxbits = ip_maxbits(family);
	int			nbytes = ip_addrsize(family);

	if (bits == maxbits)
		return true;

	// With 20 bits the check starts at byte 2 with mask 0x0F, then uses 0xFF for the bytes after
	// it. On a byte boundary the first host byte is tested in full.
	int			byte = bits / 8;
	int			mask = bits % 8 == 0 ? 0xFF : (0xFF >> (bits % 8));

	for (; byte < nbytes; byte++)
	{
		if ((a[byte] & mask) != 0)
			return false;
		mask = 0xFF;
	}
	return true;
}

char *
network_out(const inet *v, bool is_cidr)
{
	char		tmp[50];
	int			bits = ip_bits(v);

	if (vq_inet_net_ntop(ip_family(v), ip_addr(v), bits, tmp, sizeof(tmp)) == nullptr)
		ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
						errmsg("could not format inet value: %m")));
	// The text of a cidr value always shows its prefix, so it is added here if the formatter wrote
	// none.
	if (is_cidr && strchr(tmp, '/') == nullptr)
	{
		size_t		len = strlen(tmp);

		snprintf(tmp + len, sizeof(tmp) - len, "/%u", static_cast<unsigned int>(bits));
	}
	return pstrdup(tmp);
}

// Reads the fields in the order inet_send_common writes them: family, prefix, flag, address
// length, address bytes. The family is checked first because ip_maxbits takes any code other than
// IPv4 as 128 bits.
inet *
network_recv(StringInfo buf, bool is_cidr)
{
	const char *tname = is_cidr ? "cidr" : "inet";
	int			family = wq_getmsgbyte(buf);

	if (family != VQSQL_INET_IPV4 && family != VQSQL_INET_IPV6)
		ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
						errmsg("invalid address family in external \"%s\" value", tname)));

	int			bits = wq_getmsgbyte(buf);

	if (bits < 0 || bits > ip_maxbits(family))
		ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
						errmsg("invalid bits in external \"%s\" value", tname)));
	(void) wq_getmsgbyte(buf);	/* the is-cidr flag */

	int			nb = wq_getmsgbyte(buf);

	// The length must match the family exactly, which also keeps the copy loop below inside the
	// address array.
	if (nb != inet_address_size(family))
		ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
						errmsg("invalid length in external \"%s\" value", tname)));

	inet	   *v = new_value(family, bits);

	for (int i = 0; i < nb; i++)
		v->inet_data.ipaddr[i] = static_cast<unsigned char>(wq_getmsgbyte(buf));
	if (is_cidr && !host_bits_clear(v->inet_data.ipaddr, bits, family))
		ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
						errmsg("invalid external \"cidr\" value"),
						errdetail("Value has bits set to right of mask.")));
	return finish_value(v);
}

bytea *
inet_send_common(const inet *v, bool is_cidr)
{
	StringInfoData buf;
	int			nb = inet_address_size(ip_family(v));

	wq_begintypsend(&buf);
	wq_sendbyte(&buf, ip_family(v));
	wq_sendbyte(&buf, ip_bits(v));
	wq_sendbyte(&buf, is_cidr ? 1 : 0);
	wq_sendbyte(&buf, nb);
	for (int i = 0; i < nb; i++)
		wq_sendbyte(&buf, ip_addr(v)[i]);
	return wq_endtypsend(&buf);
}

/*
 * The first n bits of two addresses: the sign of a byte difference, or at
 * the first differing bit of a partial byte 1 when a has it set, else -1.
 */
int
compare_prefix_bits(const unsigned char *a, const unsigned char *b, int n)
{
	int			nbytes = n / 8;
	int			r = memcmp(a, b, static_cast<size_t>(nbytes));

	if (r != 0 || n % 8 == 0)
		return r;
	// With n = 20 two bytes are compared whole and then bits 7 to 4 of the third. The byte at
	// nbytes is read only when n ends inside it, so a full-length comparison does not run past the
	// address.
	for (int bit = 7; bit > 7 - n % 8; bit--)
	{
		int			ba = (a[nbytes] >> bit) & 1;
		int			bb = (b[nbytes] >> bit) & 1;

		if (ba != bb)
			return ba ? 1 : -1;
	}
	return 0;
}

int
compare_inet_values(const inet *a, const inet *b)
{
	if (ip_family(a) != ip_family(b))
		return ip_family(a) - ip_family(b);

	int			r = compare_prefix_bits(ip_addr(a), ip_addr(b), Min(ip_bits(a), ip_bits(b)));

	if (r != 0)
		return r;
	if (ip_bits(a) != ip_bits(b))
		return ip_bits(a) - ip_bits(b);
	return compare_prefix_bits(ip_addr(a), ip_addr(b), ip_maxbits(ip_family(a)));
}

/* a inside b: a's prefix at least (strict: longer than) b's, b's bits equal. */
bool
inside(const inet *a, const inet *b, bool strict)
{
	if (ip_family(a) != ip_family(b))
		return false;
	if (strict ? ip_bits(a) <= ip_bits(b) : ip_bits(a) < ip_bits(b))
		return false;
	return compare_prefix_bits(ip_addr(a), ip_addr(b), ip_bits(b)) == 0;
}

/* A copy of v as it came (header form kept) with its host bits cleared. */
inet *
copy_clearing_host_bits(const inet *v)
{
	int			bits = ip_bits(v);
	int			family = ip_family(v);

	if (bits > ip_maxbits(family))
		elog(ERROR, "invalid inet bit length: %d", bits);

	size_t		len = VARSIZE_ANY(v);
	inet	   *r = static_cast<inet *>(palloc(len));

	memcpy(r, v, len);

	// The address is found again through the copy's own header, since a short header puts it at a
	// different offset from the inet_data field.
	unsigned char *addr = reinterpret_cast<unsigned char *>(VARDATA_ANY(r)) + 2;
	int			byte = bits / 8;
	// The count is also held to the data the copy really has, so nothing is written past its end.
	int			nbytes = Min(ip_addrsize(family), static_cast<int>(VARSIZE_ANY_EXHDR(r)) - 2);

	if (bits % 8 != 0 && byte < nbytes)
	{
		// With 20 bits the mask is ~0x0F, which keeps the top four bits of byte 2; the loop then
		// clears byte 3.
		addr[byte] &= static_cast<unsigned char>(~(0xFF >> (bits % 8)));
		byte++;
	}
	for (; byte < nbytes; byte++)
		addr[byte] = 0;
	return r;
}

/* n = -1 means the family maximum; a copy with the new prefix length. */
inet *
set_masklen(const inet *v, int n)
{
	int			family = ip_family(v);

	// -1 is replaced before the range test, so it is the one negative length accepted.
	if (n == -1)
		n = ip_maxbits(family);
	if (n < 0 || n > ip_maxbits(family))
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("invalid mask length: %d", n)));

	inet	   *r = new_value(family, n);

	// The address is copied whole, host bits included. A caller that needs a cidr value must clear
	// them afterwards, as cidr_set_masklen does.
	memcpy(r->inet_data.ipaddr, ip_addr(v), static_cast<size_t>(inet_address_size(family)));
	return finish_value(r);
}

inet *
broadcast_of(const inet *v)
{
	int			family = ip_family(v);
	int			r = ip_bits(v);
	inet	   *dst = new_value(family, r);

	for (int i = 0; i < ip_addrsize(family); i++)
	{
		unsigned int mask;

		if (r >= 8)
		{
			mask = 0x00;
			r -= 8;
		}
		else if (r == 0)
			mask = 0xFF;
		else
		{
			mask = 0xFFu >> r;
			r = 0;
		}
		dst->inet_data.ipaddr[i] = static_cast<unsigned char>(ip_addr(v)[i] | mask);
	}
	return finish_value(dst);
}

inet *
network_of(const inet *v)
{
	int			family = ip_family(v);
	int			r = ip_bits(v);
	inet	   *dst = new_value(family, r);

	for (int i = 0; r > 0; i++)
	{
		if (r >= 8)
		{
			dst->inet_data.ipaddr[i] = ip_addr(v)[i];
			r -= 8;
		}
		else
		{
			dst->inet_data.ipaddr[i] = static_cast<unsigned char>(ip_addr(v)[i] & (0xFF << (8 - r)));
			r = 0;
		}
	}
	return finish_value(dst);
}

/* Address plus n, byte by byte from the last with carry. */
inet *
internal_inetpl(const inet *v, int64 n)
{
	int			family = ip_family(v);
	int			nb = ip_addrsize(family);
	inet	   *dst = new_value(family, ip_bits(v));
	int			carry = 0;

	for (int i = nb - 1; i >= 0; i--)
	{
		carry = ip_addr(v)[i] + static_cast<int>(n & 0xFF) + carry;
		dst->inet_data.ipaddr[i] = static_cast<unsigned char>(carry & 0xFF);
		carry >>= 8;
		n >>= 8;
	}
	if (!((n == 0 && carry == 0) || (n == -1 && carry == 1)))
		ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
						errmsg("result is out of range")));
	return finish_value(dst);
}

Datum
inet_datum(inet *v)
{
	return PointerGetDatum(v);
}

Datum
text_of(const char *tmp)
{
	return PointerGetDatum(cstring_to_text(tmp));
}

/* The address as inet_net_ntop writes it, raising msg on a failure. */
void
format_address(const inet *v, int bits, char *tmp, size_t size)
{
	if (vq_inet_net_ntop(ip_family(v), ip_addr(v), bits, tmp, size) == nullptr)
		ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
						errmsg("could not format inet value: %m")));
}

}							/* namespace */

// An unknown family gives 0, unlike ip_addrsize, which gives 16. Code that copies or hashes by
// this size then touches no address bytes.
int
inet_address_size(int family)
{
	switch (family)
	{
		case VQSQL_INET_IPV4:
			return 4;
		case VQSQL_INET_IPV6:
			return 16;
		default:
			return 0;
	}
}

// A size of -1 selects the inet rules for IPv4 and promises room for a full address, 4 or 16
// bytes. Any other size is the room at dst and selects the cidr rules. IPv6 text is parsed the
// same way for both types.
int
vq_inet_net_pton(int family, const char *src, void *dst, int size)
{
	unsigned char *d = static_cast<unsigned char *>(dst);

	switch (family)
	{
		case VQSQL_INET_IPV4:
			return size == -1 ? net_pton_v4(src, d) : cidr_pton_v4(src, d, size);
		case VQSQL_INET_IPV6:
			return cidr_pton_v6(src, d, size == -1 ? 16 : size);
		default:
			return fail(EAFNOSUPPORT);
	}
}

char *
inet_cidr_ntop(int family, const void *src, int bits, char *dst, size_t size)
{
	const unsigned char *s = static_cast<const unsigned char *>(src);

	switch (family)
	{
		case VQSQL_INET_IPV4:
			return cidr_ntop_v4(s, bits, dst, size);
		case VQSQL_INET_IPV6:
			return cidr_ntop_v6(s, bits, dst, size);
		default:
			errno = EAFNOSUPPORT;
			return nullptr;
	}
}

inet *
network_in(const char *src, bool is_cidr)
{
	// A colon anywhere in the text means IPv6; everything else is tried as IPv4.
	int			family = strchr(src, ':') != nullptr ? VQSQL_INET_IPV6 : VQSQL_INET_IPV4;
	inet	   *dst = new_value(family, 0);
	int			bits = vq_inet_net_pton(family, src, dst->inet_data.ipaddr,
										is_cidr ? inet_address_size(family) : -1);

	if (bits < 0 || bits > ip_maxbits(family))
		ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
						errmsg("invalid input syntax for type %s: \"%s\"",
							   is_cidr ? "cidr" : "inet", src)));
	if (is_cidr && !host_bits_clear(dst->inet_data.ipaddr, bits, family))
		ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
						errmsg("invalid cidr value: \"%s\"", src),
						errdetail("Value has bits set to right of mask.")));
	dst->inet_data.bits = static_cast<unsigned char>(bits);
	return finish_value(dst);
}

// The lowest value that network_subeq accepts for this network: in sort order the network with its
// own prefix comes before everything inside it.
Datum
network_scan_first(Datum in)
{
	return inet_datum(network_of(reinterpret_cast<inet *>(VQ_DETOAST_DATUM_PACKED(in))));
}

Datum
network_scan_last(Datum in)
{
	inet	   *b = broadcast_of(reinterpret_cast<inet *>(VQ_DETOAST_DATUM_PACKED(in)));

	return inet_datum(set_masklen(b, -1));
}

double
convert_network_to_scalar(Datum value, Oid typid)
{
	switch (typid)
	{
		case type_oid::inet:
		case type_oid::cidr:
			{
				const inet *v = reinterpret_cast<inet *>(VQ_DETOAST_DATUM_PACKED(value));
				// The family code is the leading digit in base 256, followed by four IPv4 bytes or
				// the first five IPv6 bytes. The prefix length plays no part, and IPv6 addresses
				// that agree in their first five bytes map to the same number.
				int			len = ip_family(v) == VQSQL_INET_IPV4 ? 4 : 5;
				double		x = ip_family(v);

				for (int i = 0; i < len; i++)
					x = x * 256 + ip_addr(v)[i];
				return x;
			}
		case type_oid::macaddr:
			{
				// A macaddr is a bare six-byte value with no length header, so its bytes are read
				// straight from the pointer.
				const unsigned char *m = reinterpret_cast<const unsigned char *>(DatumGetPointer(value));
				double		hi = m[0] * 65536.0 + m[1] * 256.0 + m[2];
				double		lo = m[3] * 65536.0 + m[4] * 256.0 + m[5];

				// 16777216 is 2^24, the span of the lower three bytes. All 48 bits fit in a double
				// without loss.
				return hi * 16777216.0 + lo;
			}
		default:
			break;
	}
	elog(ERROR, "unsupported type: %u", typid);
	__builtin_unreachable();
}

// Cuts the zone off in place, so "fe80::1%eth0" becomes "fe80::1". Other families are left alone.
void
clean_ipv6_addr(int sa_family, char *addr)
{
	if (sa_family == AF_INET6)
	{
		char	   *pct = strchr(addr, '%');

		if (pct != nullptr)
			*pct = '\0';
	}
}

/* Text and binary input and output. */

Datum
inet_in(VQ_FUNCTION_ARGS)
{
	return inet_datum(network_in(VQ_GETARG_CSTRING(0), false));
}

Datum
cidr_in(VQ_FUNCTION_ARGS)
{
	return inet_datum(network_in(VQ_GETARG_CSTRING(0), true));
}

Datum
inet_out(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(network_out(getarg_inet(fcinfo, 0), false));
}

Datum
cidr_out(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(network_out(getarg_inet(fcinfo, 0), true));
}

Datum
inet_recv(VQ_FUNCTION_ARGS)
{
	return inet_datum(network_recv(reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0)), false));
}

Datum
cidr_recv(VQ_FUNCTION_ARGS)
{
	return inet_datum(network_recv(reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0)), true));
}

Datum
inet_send(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BYTEA_P(inet_send_common(getarg_inet(fcinfo, 0), false));
}

Datum
cidr_send(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BYTEA_P(inet_send_common(getarg_inet(fcinfo, 0), true));
}

/* Ordering and containment. */

Datum
network_cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(compare_inet_values(getarg_inet(fcinfo, 0), getarg_inet(fcinfo, 1)));
}

Datum
network_lt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(compare_inet_values(getarg_inet(fcinfo, 0), getarg_inet(fcinfo, 1)) < 0);
}

Datum
network_le(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(compare_inet_values(getarg_inet(fcinfo, 0), getarg_inet(fcinfo, 1)) <= 0);
}

Datum
network_eq(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(compare_inet_values(getarg_inet(fcinfo, 0), getarg_inet(fcinfo, 1)) == 0);
}

Datum
network_ge(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(compare_inet_values(getarg_inet(fcinfo, 0), getarg_inet(fcinfo, 1)) >= 0);
}

Datum
network_gt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(compare_inet_values(getarg_inet(fcinfo, 0), getarg_inet(fcinfo, 1)) > 0);
}

Datum
network_ne(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(compare_inet_values(getarg_inet(fcinfo, 0), getarg_inet(fcinfo, 1)) != 0);
}

Datum
network_sub(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(inside(getarg_inet(fcinfo, 0), getarg_inet(fcinfo, 1), true));
}

Datum
network_subeq(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(inside(getarg_inet(fcinfo, 0), getarg_inet(fcinfo, 1), false));
}

// Containing is the containment test with the two arguments swapped.
Datum
network_sup(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(inside(getarg_inet(fcinfo, 1), getarg_inet(fcinfo, 0), true));
}

Datum
network_supeq(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(inside(getarg_inet(fcinfo, 1), getarg_inet(fcinfo, 0), false));
}

Datum
hashinet(VQ_FUNCTION_ARGS)
{
	// Hashes family, prefix and address but not the length header, so a value hashes the same with
	// a short header as with a long one. Values that network_eq finds equal therefore get equal
	// hashes.
	const inet *v = getarg_inet(fcinfo, 0);
	int			len = 2 + inet_address_size(ip_family(v));

	VQ_RETURN_INT32(static_cast<int32>(hash_any(payload(v), len)));
}

/* Prefix lengths and masks. */

Datum
inet_to_cidr(VQ_FUNCTION_ARGS)
{
	return inet_datum(copy_clearing_host_bits(getarg_inet(fcinfo, 0)));
}

Datum
inet_set_masklen(VQ_FUNCTION_ARGS)
{
	return inet_datum(set_masklen(getarg_inet(fcinfo, 0), VQ_GETARG_INT32(1)));
}

Datum
cidr_set_masklen(VQ_FUNCTION_ARGS)
{
	inet	   *r = set_masklen(getarg_inet(fcinfo, 0), VQ_GETARG_INT32(1));

	return inet_datum(copy_clearing_host_bits(r));
}

Datum
network_masklen(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(ip_bits(getarg_inet(fcinfo, 0)));
}

Datum
network_family(VQ_FUNCTION_ARGS)
{
	switch (ip_family(getarg_inet(fcinfo, 0)))
	{
		case VQSQL_INET_IPV4:
			VQ_RETURN_INT32(4);
		case VQSQL_INET_IPV6:
			VQ_RETURN_INT32(6);
		default:
			VQ_RETURN_INT32(0);
	}
}

Datum
network_network(VQ_FUNCTION_ARGS)
{
	return inet_datum(network_of(getarg_inet(fcinfo, 0)));
}

Datum
network_broadcast(VQ_FUNCTION_ARGS)
{
	return inet_datum(broadcast_of(getarg_inet(fcinfo, 0)));
}

Datum
network_netmask(VQ_FUNCTION_ARGS)
{
	const inet *v = getarg_inet(fcinfo, 0);
	int			family = ip_family(v);
	int			r = ip_bits(v);
	inet	   *dst = new_value(family, ip_maxbits(family));

	for (int i = 0; r > 0; i++)
	{
		if (r >= 8)
		{
			dst->inet_data.ipaddr[i] = 0xFF;
			r -= 8;
		}
		else
		{
			dst->inet_data.ipaddr[i] = static_cast<unsigned char>(0xFF << (8 - r));
			r = 0;
		}
	}
	return inet_datum(finish_value(dst));
}

Datum
network_hostmask(VQ_FUNCTION_ARGS)
{
	const inet *v = getarg_inet(fcinfo, 0);
	int			family = ip_family(v);
	// h counts host bits and the bytes are filled from the last one back. A /20 has 12: the last
	// byte is 0xFF and the one before it 0xFF >> 4 = 0x0F, giving 0.0.15.255.
	int			h = ip_maxbits(family) - ip_bits(v);
	inet	   *dst = new_value(family, ip_maxbits(family));

	for (int i = ip_addrsize(family) - 1; h > 0 && i >= 0; i--)
	{
		if (h >= 8)
		{
			dst->inet_data.ipaddr[i] = 0xFF;
			h -= 8;
		}
		else
		{
			dst->inet_data.ipaddr[i] = static_cast<unsigned char>(0xFF >> (8 - h));
			h = 0;
		}
	}
	return inet_datum(finish_value(dst));
}

/* Text renderings. */

Datum
network_host(VQ_FUNCTION_ARGS)
{
	const inet *v = getarg_inet(fcinfo, 0);
	char		tmp[50];

	// Formatting with the maximum length gives the full address whatever the stored prefix is; any
	// "/bits" the formatter adds is cut off below.
	format_address(v, ip_maxbits(ip_family(v)), tmp, sizeof(tmp));

	char	   *slash = strchr(tmp, '/');

	if (slash != nullptr)
		*slash = '\0';
	return text_of(tmp);
}

Datum
network_show(VQ_FUNCTION_ARGS)
{
	const inet *v = getarg_inet(fcinfo, 0);
	char		tmp[50];

	format_address(v, ip_maxbits(ip_family(v)), tmp, sizeof(tmp));
	if (strchr(tmp, '/') == nullptr)
	{
		size_t		len = strlen(tmp);

		// The stored prefix is written here, not the maximum passed to the formatter, so a
		// full-length value also shows it, as in "/32".
		snprintf(tmp + len, sizeof(tmp) - len, "/%u", static_cast<unsigned int>(ip_bits(v)));
	}
	return text_of(tmp);
}

Datum
inet_abbrev(VQ_FUNCTION_ARGS)
{
	const inet *v = getarg_inet(fcinfo, 0);
	char		tmp[50];

	format_address(v, ip_bits(v), tmp, sizeof(tmp));
	return text_of(tmp);
}

Datum
cidr_abbrev(VQ_FUNCTION_ARGS)
{
	const inet *v = getarg_inet(fcinfo, 0);
	char		tmp[50];

	if (inet_cidr_ntop(ip_family(v), ip_addr(v), ip_bits(v), tmp, sizeof(tmp)) == nullptr)
		ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
						errmsg("could not format cidr value: %m")));
	return text_of(tmp);
}

/* Bitwise and arithmetic operators. */

Datum
inetnot(VQ_FUNCTION_ARGS)
{
	const inet *v = getarg_inet(fcinfo, 0);
	inet	   *dst = new_value(ip_family(v), ip_bits(v));

	for (int i = 0; i < ip_addrsize(ip_family(v)); i++)
		dst->inet_data.ipaddr[i] = static_cast<unsigned char>(~ip_addr(v)[i]);
	return inet_datum(finish_value(dst));
}

namespace
{

inet *
bitwise(const inet *a, const inet *b, bool is_and)
{
	if (ip_family(a) != ip_family(b))
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg(is_and ? "cannot AND inet values of different sizes"
								: "cannot OR inet values of different sizes")));

	// The result takes the longer of the two prefixes. The families are known to be equal by now,
	// so one address size serves both operands.
	inet	   *dst = new_value(ip_family(a), Max(ip_bits(a), ip_bits(b)));

	for (int i = 0; i < ip_addrsize(ip_family(a)); i++)
		dst->inet_data.ipaddr[i] = static_cast<unsigned char>(
			is_and ? (ip_addr(a)[i] & ip_addr(b)[i]) : (ip_addr(a)[i] | ip_addr(b)[i]));
	return finish_value(dst);
}

}							/* namespace */

Datum
inetand(VQ_FUNCTION_ARGS)
{
	return inet_datum(bitwise(getarg_inet(fcinfo, 0), getarg_inet(fcinfo, 1), true));
}

Datum
inetor(VQ_FUNCTION_ARGS)
{
	return inet_datum(bitwise(getarg_inet(fcinfo, 0), getarg_inet(fcinfo, 1), false));
}

Datum
inetpl(VQ_FUNCTION_ARGS)
{
	return inet_datum(internal_inetpl(getarg_inet(fcinfo, 0), VQ_GETARG_INT64(1)));
}

Datum
inetmi_int8(VQ_FUNCTION_ARGS)
{
	int64		n = VQ_GETARG_INT64(1);
	const inet *a = getarg_inet(fcinfo, 0);

	/*
	 * The smallest int8 has no negation in int8: subtracting it adds 2^63,
	 * in two steps that both move upward, so the first fails only when the
	 * whole sum does.
	 */
	if (n == INT64_MIN)
		return inet_datum(internal_inetpl(internal_inetpl(a, INT64_MAX), 1));
	return inet_datum(internal_inetpl(a, -n));
}

Datum
inetmi(VQ_FUNCTION_ARGS)
{
	const inet *a = getarg_inet(fcinfo, 0);
	const inet *b = getarg_inet(fcinfo, 1);

	if (ip_family(a) != ip_family(b))
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("cannot subtract inet values of different sizes")));

	int			nb = ip_addrsize(ip_family(a));
	uint64		res = 0;
	int			carry = 1;
	int			k = 0;

	for (int i = nb - 1; i >= 0; i--, k++)
	{
		int			s = ip_addr(a)[i] + (~ip_addr(b)[i] & 0xFF) + carry;
		unsigned int lobyte = static_cast<unsigned int>(s & 0xFF);

		if (k < 8)
			res |= static_cast<uint64>(lobyte) << (k * 8);
		else
		{
			// An int64 holds eight bytes, so from the ninth on each byte must repeat the sign of
			// bit 63: 0x00 for a result of zero or more, 0xFF for a negative one.
			bool		negative = (res >> 63) != 0;

			if (lobyte != (negative ? 0xFFu : 0x00u))
				ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
								errmsg("result is out of range")));
		}
		carry = s >> 8;
	}
	if (k < 8 && carry == 0)
		res |= ~static_cast<uint64>(0) << (k * 8);
	VQ_RETURN_INT64(static_cast<int64>(res));
}

/* ---- addresses of the client connection ---- */

/*
 * One end of the session's connection (the server's with local), or null
 * when there is no connection or the address is not an IPv4 or IPv6 one.
 */
static const SockAddr *
connection_end(bool local)
{
	if (MyProcPort == nullptr)
		return nullptr;

	const SockAddr *address = local ? &MyProcPort->local_address : &MyProcPort->peer_address;

	if (address->addr.ss_family != AF_INET && address->addr.ss_family != AF_INET6)
		return nullptr;
	return address;
}

static Datum
connection_address(FunctionCallFrame *fcinfo, bool local)
{
	const SockAddr *address = connection_end(local);
	char		host[NI_MAXHOST];

	// The numeric flags ask for the address itself and not a host name, so no name lookup is made
	// and network_in can parse the text. A failed conversion gives null, not an error.
	if (address == nullptr
		|| vq_getnameinfo_all(&address->addr, address->salen, host, sizeof host, nullptr, 0,
							  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
		VQ_RETURN_NULL();
	/* An IPv6 zone ("%eth0") is no part of an inet value. */
	if (address->addr.ss_family == AF_INET6)
		host[strcspn(host, "%")] = '\0';
	// The text has no "/bits", so the result has the full prefix length, 32 or 128.
	return inet_datum(network_in(host, false));
}

static Datum
connection_port(FunctionCallFrame *fcinfo, bool local)
{
	const SockAddr *address = connection_end(local);
	char		port[NI_MAXSERV];

	if (address == nullptr
		|| vq_getnameinfo_all(&address->addr, address->salen, nullptr, 0, port, sizeof port,
							  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
		VQ_RETURN_NULL();
	// The port arrives as decimal text because of NI_NUMERICSERV, so the ordinary integer input
	// function can read it.
	return DirectFunctionCall1(int4in, CStringGetDatum(port));
}

Datum
inet_client_addr(VQ_FUNCTION_ARGS)
{
	return connection_address(fcinfo, false);
}

Datum
inet_client_port(VQ_FUNCTION_ARGS)
{
	return connection_port(fcinfo, false);
}

Datum
inet_server_addr(VQ_FUNCTION_ARGS)
{
	return connection_address(fcinfo, true);
}

Datum
inet_server_port(VQ_FUNCTION_ARGS)
{
	return connection_port(fcinfo, true);
}
