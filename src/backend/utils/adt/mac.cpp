/*
 * mac.cpp
 *	  The Ethernet hardware address type macaddr: text input in six
 *	  notations, text and binary output and input, ordering, hashing and
 *	  the bitwise and truncation functions.
 *
 * The notations are read by a small scanner of our own that behaves like
 * the formatted scan of patterns such as "%x:%x:%x:%x:%x:%x%1s", because
 * the C library leaves a "%x" value past the range of unsigned int
 * undefined; here such a value is simply out of range for an octet.
 */
#include "vortaq.h"

#include <ctype.h>
#include <string.h>

#include "access/hash.h"
#include "fmgr.h"
#include "libwq/message_format.h"
#include "port/vq_snprintf.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/hex_digit.h"
#include "utils/mac.h"

namespace
{

/* One pattern: the field width (0 = any) and the separator after each of fields 1 to 5. */
struct MacPattern
{
	int			width;
	const char *separators;		/* five characters, '\0' where none */
};

const MacPattern mac_patterns[] = {
	{0, ":::::"},
	{0, "-----"},
	{2, "\0\0:\0\0"},
	{2, "\0\0-\0\0"},
	{2, "\0.\0.\0"},
	{2, "\0\0\0\0\0"},
};

/*
 * One "%x" field (width 0: no limit): white space, an optional sign, an
 * optional "0x" and hex digits.  False when no digit is read.  A value
 * past 32 bits sets *huge; a minus sign negates modulo 2^32.
 */
bool
scan_hex_field(const char **pp, int width, uint32 *value, bool *huge)
{
	const char *p = *pp;

	while (isspace(static_cast<unsigned char>(*p)))
		p++;

	int			left = width > 0 ? width : INT32_MAX;
	bool		neg = false;

	if ((*p == '+' || *p == '-') && left > 0)
	{
		neg = (*p++ == '-');
		left--;
	}
	/* The prefix counts only when a digit follows it within the width. */
	if (left >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit_value(p[2]) >= 0)
	{
		p += 2;
		left -= 2;
	}

	uint64		v = 0;
	int			ndigits = 0;

	*huge = false;
	for (int d; left > 0 && (d = hex_digit_value(*p)) >= 0; p++, left--, ndigits++)
	{
		v = v * 16 + static_cast<uint64>(d);
		if (v > UINT32_MAX)
		{
			*huge = true;
			v = static_cast<uint64>(UINT32_MAX) + 1;	/* stays bounded */
		}
	}
	if (ndigits == 0)
		return false;
	*value = neg ? 0u - static_cast<uint32>(v) : static_cast<uint32>(v);
	*pp = p;
	return true;
}

/*
 * The number of fields the pattern converts from str: six when the
 * address matches and only white space follows, seven when something else
 * follows, fewer when the address does not match.
 */
int
scan_mac_pattern(const char *str, const MacPattern &pat, uint32 *values, bool *huge)
{
	const char *p = str;
	int			n = 0;

	*huge = false;
	for (int i = 0; i < 6; i++)
	{
		bool		field_huge;

		if (!scan_hex_field(&p, pat.width, &values[i], &field_huge))
			return n;
		n++;
		*huge = *huge || field_huge;
		if (i < 5 && pat.separators[i] != '\0')
		{
			if (*p != pat.separators[i])
				return n;
			p++;
		}
	}
	while (isspace(static_cast<unsigned char>(*p)))
		p++;
	return *p == '\0' ? n : n + 1;
}

int
compare_macaddr(const macaddr *a, const macaddr *b)
{
	int			c = memcmp(a, b, sizeof(macaddr));

	return (c > 0) - (c < 0);
}

macaddr *
new_macaddr()
{
	return static_cast<macaddr *>(palloc(sizeof(macaddr)));
}

const macaddr *
mac_arg(FunctionCallFrame *fcinfo, int n)
{
	return reinterpret_cast<const macaddr *>(VQ_GETARG_POINTER(n));
}

}							/* namespace */

Datum
macaddr_in(VQ_FUNCTION_ARGS)
{
	const char *str = VQ_GETARG_CSTRING(0);
	uint32		v[6];
	bool		huge = false;
	bool		matched = false;

	for (const MacPattern &pat : mac_patterns)
		if (scan_mac_pattern(str, pat, v, &huge) == 6)
		{
			matched = true;
			break;
		}
	if (!matched)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
				 errmsg("invalid input syntax for type macaddr: \"%s\"", str)));
	for (uint32 x : v)
		if (huge || x > 255)
			ereport(ERROR,
					(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
					 errmsg("invalid octet value in \"macaddr\" value: \"%s\"", str)));

	macaddr    *result = new_macaddr();

	result->a = static_cast<unsigned char>(v[0]);
	result->b = static_cast<unsigned char>(v[1]);
	result->c = static_cast<unsigned char>(v[2]);
	result->d = static_cast<unsigned char>(v[3]);
	result->e = static_cast<unsigned char>(v[4]);
	result->f = static_cast<unsigned char>(v[5]);
	VQ_RETURN_POINTER(result);
}

Datum
macaddr_out(VQ_FUNCTION_ARGS)
{
	const macaddr *m = mac_arg(fcinfo, 0);
	char	   *result = static_cast<char *>(palloc(32));

	vq_snprintf(result, 32, "%02x:%02x:%02x:%02x:%02x:%02x", m->a, m->b, m->c, m->d, m->e, m->f);
	VQ_RETURN_CSTRING(result);
}

Datum
macaddr_recv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	unsigned char bytes[6];

	for (unsigned char &byte : bytes)
		byte = static_cast<unsigned char>(wq_getmsgbyte(buf));

	macaddr    *result = new_macaddr();

	memcpy(result, bytes, sizeof(macaddr));
	VQ_RETURN_POINTER(result);
}

Datum
macaddr_send(VQ_FUNCTION_ARGS)
{
	const unsigned char *bytes = reinterpret_cast<const unsigned char *>(mac_arg(fcinfo, 0));
	StringInfoData buf;

	wq_begintypsend(&buf);
	for (int i = 0; i < 6; i++)
		wq_sendbyte(&buf, bytes[i]);
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

Datum
macaddr_cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(compare_macaddr(mac_arg(fcinfo, 0), mac_arg(fcinfo, 1)));
}

#define MAC_CMP(name, op) \
Datum \
name(VQ_FUNCTION_ARGS) \
{ \
	VQ_RETURN_BOOL(compare_macaddr(mac_arg(fcinfo, 0), mac_arg(fcinfo, 1)) op 0); \
}

MAC_CMP(macaddr_lt, <)
MAC_CMP(macaddr_le, <=)
MAC_CMP(macaddr_eq, ==)
MAC_CMP(macaddr_ge, >=)
MAC_CMP(macaddr_gt, >)
MAC_CMP(macaddr_ne, !=)

Datum
hashmacaddr(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_UINT32(hash_any(mac_arg(fcinfo, 0), sizeof(macaddr)));
}

namespace
{

/* A new address of each byte of a combined with the same byte of b (b may be null). */
template <typename Op>
Datum
mac_bytewise(const macaddr *a, const macaddr *b, Op op)
{
	const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
	const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
	macaddr    *result = new_macaddr();
	unsigned char *r = reinterpret_cast<unsigned char *>(result);

	for (size_t i = 0; i < sizeof(macaddr); i++)
		r[i] = static_cast<unsigned char>(op(x[i], y != nullptr ? y[i] : 0, i));
	VQ_RETURN_POINTER(result);
}

}							/* namespace */

Datum
macaddr_not(VQ_FUNCTION_ARGS)
{
	return mac_bytewise(mac_arg(fcinfo, 0), nullptr,
						[](unsigned x, unsigned, size_t) { return ~x; });
}

Datum
macaddr_and(VQ_FUNCTION_ARGS)
{
	return mac_bytewise(mac_arg(fcinfo, 0), mac_arg(fcinfo, 1),
						[](unsigned x, unsigned y, size_t) { return x & y; });
}

Datum
macaddr_or(VQ_FUNCTION_ARGS)
{
	return mac_bytewise(mac_arg(fcinfo, 0), mac_arg(fcinfo, 1),
						[](unsigned x, unsigned y, size_t) { return x | y; });
}

/* The manufacturer's part: the first three bytes kept, the rest zero. */
Datum
macaddr_trunc(VQ_FUNCTION_ARGS)
{
	return mac_bytewise(mac_arg(fcinfo, 0), nullptr,
						[](unsigned x, unsigned, size_t i) { return i < 3 ? x : 0u; });
}
