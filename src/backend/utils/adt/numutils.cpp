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

#include "port/vq_strings.h"
#include "utils/builtins.h"

namespace
{
/* isdigit is the ten decimal digits in every locale. */
inline bool
scan_digit(char c)
{
	return c >= '0' && c <= '9';
}
}								/* namespace */

bool
vq_scan_decimal(const char *s, uint64 limit, DecimalScan *scan)
{
	const char *p = s;

	while (vq_isspace(static_cast<unsigned char>(*p)))
		p++;
	scan->neg = false;
	if (*p == '+' || *p == '-')
		scan->neg = (*p++ == '-');
	if (!scan_digit(*p))
		return false;

	/* Past the limit the magnitude stays at limit + 1: only the overflow counts. */
	uint64		mag = 0;

	scan->overflow = false;
	for (; scan_digit(*p); p++)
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
	DecimalScan scan{};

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

/* The two digits of every number below 100, "00" to "99". */
static const char kDigitPairs[] =
	"00010203040506070809101112131415161718192021222324252627282930313233343536373839"
	"40414243444546474849505152535455565758596061626364656667686970717273747576777879"
	"8081828384858687888990919293949596979899";

/* The number of decimal digits of value (1 for 0). */
static inline int
decimal_length(uint64 value)
{
	static constexpr uint64 kPowersOfTen[] = {
		1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL, 100000000ULL,
		1000000000ULL, 10000000000ULL, 100000000000ULL, 1000000000000ULL, 10000000000000ULL,
		100000000000000ULL, 1000000000000000ULL, 10000000000000000ULL, 100000000000000000ULL,
		1000000000000000000ULL, 10000000000000000000ULL};
	/* value | 1 has as many digits as value, and a bit length of at least 1 */
	const uint64 v = value | 1;
	/* bits * log10(2) rounded down: the digit count or one less */
	const int	guess = ((64 - __builtin_clzll(v)) * 1233) >> 12;

	return guess + (v >= kPowersOfTen[guess] ? 1 : 0);
}

int
vq_write_decimal_u64(uint64 value, char *a)
{
	const int	len = decimal_length(value);
	char	   *p = a + len;

	*p = '\0';
	/* two digits at a time from the end */
	while (value >= 100)
	{
		const uint64 pair = value % 100;

		value /= 100;
		p -= 2;
		memcpy(p, kDigitPairs + 2 * pair, 2);
	}
	if (value >= 10)
		memcpy(p - 2, kDigitPairs + 2 * value, 2);
	else
		p[-1] = static_cast<char>('0' + value);
	return len;
}

int
vq_write_decimal_i64(int64 value, char *a)
{
	if (value < 0)
	{
		/* the magnitude in unsigned arithmetic, which the most negative value also has */
		*a = '-';
		return 1 + vq_write_decimal_u64(0 - static_cast<uint64>(value), a + 1);
	}
	return vq_write_decimal_u64(static_cast<uint64>(value), a);
}

void
vq_itoa(int16 i, char *a)
{
	vq_ltoa(static_cast<int32>(i), a);
}

void
vq_ltoa(int32 value, char *a)
{
	(void) vq_write_decimal_i64(value, a);
}

void
vq_lltoa(int64 value, char *a)
{
	(void) vq_write_decimal_i64(value, a);
}
