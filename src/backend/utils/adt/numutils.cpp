/*
 * numutils.cpp
 *	  Decimal text of integers: the parser that the small integer types and
 *	  other subsystems use, and the writers of 16-, 32- and 64-bit values.
 *
 * The parsers follow the 32-bit reading rules of the integer and oid types
 * exactly (leading white space, one optional sign, decimal digits, a
 * magnitude beyond 32 bits is a range error) with their own digit loop:
 * the C library's strtol and strtoul read 64 bits here and would accept
 * values the types must refuse.
 */
#include "vortaq.h"

#include <ctype.h>
#include <string.h>

#include "utils/builtins.h"

bool
vq_scan_decimal(const char *s, uint64 limit, DecimalScan *scan)
{
	const char *p = s;

	while (isspace(static_cast<unsigned char>(*p)))
		p++;
	scan->neg = false;
	if (*p == '+' || *p == '-')
		scan->neg = (*p++ == '-');
	if (!isdigit(static_cast<unsigned char>(*p)))
		return false;

	/* Past the limit the magnitude stays at limit + 1: only the overflow counts. */
	uint64		mag = 0;

	scan->overflow = false;
	for (; isdigit(static_cast<unsigned char>(*p)); p++)
	{
		if (__builtin_mul_overflow(mag, 10u, &mag) ||
			__builtin_add_overflow(mag, static_cast<uint64>(*p - '0'), &mag) ||
			mag > limit)
		{
			scan->overflow = true;
			mag = limit + 1;
		}
	}
	scan->magnitude = mag;
	scan->end = p;
	return true;
}

int32
vq_atoi(const char *s, int size, int c)
{
	if (s == nullptr)
		elog(ERROR, "NULL pointer");

	/* The magnitude of a negative value may be one more than that of a positive one. */
	constexpr uint64 kLimit = static_cast<uint64>(1) << 31;
	DecimalScan scan;

	/* An empty string, or no digit after the white space and sign. */
	if (!vq_scan_decimal(s, kLimit, &scan))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
				 errmsg("invalid input syntax for integer: \"%s\"", s)));

	const bool	range_error = scan.overflow || (!scan.neg && scan.magnitude == kLimit);
	const int64 l = scan.neg ? -static_cast<int64>(scan.magnitude) :
		static_cast<int64>(scan.magnitude);
	const char *p = scan.end;

	switch (size)
	{
		case sizeof(int32):
			if (range_error)
				ereport(ERROR,
						(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
						 errmsg("value \"%s\" is out of range for type integer", s)));
			break;
		case sizeof(int16):
			if (range_error || l < INT16_MIN || l > INT16_MAX)
				ereport(ERROR,
						(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
						 errmsg("value \"%s\" is out of range for type smallint", s)));
			break;
		case sizeof(int8):
			if (range_error || l < INT8_MIN || l > INT8_MAX)
				ereport(ERROR,
						(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
						 errmsg("value \"%s\" is out of range for 8-bit integer", s)));
			break;
		default:
			elog(ERROR, "unsupported result size: %d", size);
	}

	/* Trailing white space, then the end or the terminator. */
	while (*p && *p != c && isspace(static_cast<unsigned char>(*p)))
		p++;
	if (*p && *p != c)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
				 errmsg("invalid input syntax for integer: \"%s\"", s)));

	return static_cast<int32>(l);
}

/* Digits of a non-negative magnitude, least significant first, then reversed. */
static void
write_decimal(uint64 mag, bool neg, char *a)
{
	char	   *p = a;

	do
	{
		*p++ = static_cast<char>('0' + mag % 10);
		mag /= 10;
	} while (mag != 0);
	if (neg)
		*p++ = '-';
	*p-- = '\0';
	for (char *q = a; q < p; q++, p--)
	{
		char		t = *q;

		*q = *p;
		*p = t;
	}
}

void
vq_itoa(int16 i, char *a)
{
	vq_ltoa(static_cast<int32>(i), a);
}

void
vq_ltoa(int32 value, char *a)
{
	if (value == INT32_MIN)
	{
		memcpy(a, "-2147483648", 12);
		return;
	}
	write_decimal(static_cast<uint64>(value < 0 ? -value : value), value < 0, a);
}

void
vq_lltoa(int64 value, char *a)
{
	if (value == INT64_MIN)
	{
		memcpy(a, "-9223372036854775808", 21);
		return;
	}
	write_decimal(static_cast<uint64>(value < 0 ? -value : value), value < 0, a);
}
