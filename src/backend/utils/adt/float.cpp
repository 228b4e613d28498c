/*
 * float.cpp
 *	  The real (float4) and double precision (float8) types: text and binary
 *	  I/O with NaN and the infinities, the total order in which NaN is the
 *	  largest value, checked arithmetic, casts and the mathematical functions.
 *
 * Text input accepts only the decimal syntax (sign, digits with an optional
 * point, optional exponent) and the words NaN, Infinity and inf; the C
 * library's strtod is called on the decimal span alone, since it would also
 * read hexadecimal floats, signed NaNs and NaN payloads.
 */
#include "vortaq.h"

#include <ctype.h>
#include <errno.h>
#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>

#include "catalog/vq_type_oids.h"
#include "executor/aggcontext.h"
#include "libwq/message_format.h"
#include "port/vq_math.h"
#include "port/vq_random.h"
#include "port/vq_strings.h"
#include "utils/builtins.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"
#include "utils/array.h"
#include "utils/guc.h"
#include "utils/sortsupport.h"

double
get_float8_infinity(void)
{
	return HUGE_VAL * HUGE_VAL;
}

float
get_float4_infinity(void)
{
	return static_cast<float>(HUGE_VAL * HUGE_VAL);
}

double
get_float8_nan(void)
{
	uint64		bits = UINT64_C(0x7FFFFFFFFFFFFFFF);
	double		d;

	memcpy(&d, &bits, sizeof(d));
	return d;
}

float
get_float4_nan(void)
{
	uint32		bits = 0x7FFFFFFF;
	float		f;

	memcpy(&f, &bits, sizeof(f));
	return f;
}

int
is_infinite(double val)
{
	if (isinf(val))
		return val > 0 ? 1 : -1;
	return 0;
}

/* ---------- checks ---------- */

void
float_overflow_error(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
			 errmsg("value out of range: overflow")));
	__builtin_unreachable();
}

void
float_underflow_error(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
			 errmsg("value out of range: underflow")));
	__builtin_unreachable();
}

/*
 * An infinite result from inputs none of which is infinite is an overflow;
 * a zero result where zero_is_ok is false is an underflow.
 */
void
check_float8_val(double val, bool inf_is_valid, bool zero_is_valid)
{
	if (isinf(val) && !inf_is_valid)
		float_overflow_error();
	if (val == 0.0 && !zero_is_valid)
		float_underflow_error();
}

static void
check_float4_val(float val, bool inf_is_valid, bool zero_is_valid)
{
	check_float8_val(val, inf_is_valid, zero_is_valid);
}

/* ---------- order ---------- */

int
float8_order_cmp(double a, double b)
{
	if (isnan(a))
		return isnan(b) ? 0 : 1;
	if (isnan(b))
		return -1;
	if (a > b)
		return 1;
	if (a < b)
		return -1;
	return 0;
}

int
float4_order_cmp(float a, float b)
{
	return float8_order_cmp(a, b);
}

/* ---------- text I/O ---------- */

const char *
float_decimal_end(const char *p)
{
	int			ndigits = 0;

	if (*p == '+' || *p == '-')
		p++;
	for (; isdigit(static_cast<unsigned char>(*p)); p++)
		ndigits++;
	if (*p == '.')
		for (p++; isdigit(static_cast<unsigned char>(*p)); p++)
			ndigits++;
	if (ndigits == 0)
		return nullptr;
	if (*p == 'e' || *p == 'E')
	{
		const char *e = p + 1;

		if (*e == '+' || *e == '-')
			e++;
		if (isdigit(static_cast<unsigned char>(*e)))
		{
			while (isdigit(static_cast<unsigned char>(*e)))
				e++;
			p = e;
		}
	}
	return p;
}

/*
 * Reads the text of a float: the decimal syntax, the special words, and
 * surrounding white space.  typname names the type in messages; *out_of_range
 * reports a range excess the caller turns into its own message.
 */
static double
float_text_in(const char *orig, const char *typname)
{
	const char *num = orig;

	while (*num && isspace(static_cast<unsigned char>(*num)))
		num++;
	if (*num == '\0')
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
				 errmsg("invalid input syntax for type %s: \"%s\"", typname, orig)));

	/* scan the decimal syntax */
	const char *p = float_decimal_end(num);
	const char *endptr = num;
	double		val = 0.0;
	int			save_errno = 0;

	if (p != nullptr)
	{
		char	   *span = pnstrdup(num, p - num);

		errno = 0;
		val = strtod(span, nullptr);
		save_errno = errno;
		pfree(span);
		endptr = p;
	}

	if (endptr == num || save_errno != 0)
	{
		static const struct
		{
			const char *word;
			int			kind;		/* 0 NaN, 1 +Infinity, -1 -Infinity */
		}			words[] = {
			{"NaN", 0}, {"Infinity", 1}, {"+Infinity", 1}, {"-Infinity", -1},
			{"inf", 1}, {"+inf", 1}, {"-inf", -1},
		};
		bool		matched = false;

		for (const auto &w : words)
		{
			size_t		len = strlen(w.word);

			if (vq_strncasecmp(num, w.word, len) == 0)
			{
				val = w.kind == 0 ? get_float8_nan() : w.kind > 0 ? get_float8_infinity() : -get_float8_infinity();
				endptr = num + len;
				matched = true;
				break;
			}
		}
		if (!matched)
		{
			if (save_errno == ERANGE)
			{
				if (val == 0.0 || isinf(val))
					ereport(ERROR,
							(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
							 errmsg("\"%s\" is out of range for type %s", orig, typname)));
				/* a subnormal number is accepted */
			}
			else
				ereport(ERROR,
						(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
						 errmsg("invalid input syntax for type %s: \"%s\"", typname, orig)));
		}
	}

	while (*endptr && isspace(static_cast<unsigned char>(*endptr)))
		endptr++;
	if (*endptr != '\0')
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
				 errmsg("invalid input syntax for type %s: \"%s\"", typname, orig)));
	return val;
}

double
float8in_internal(const char *num)
{
	return float_text_in(num, "double precision");
}

float
float4in_internal(const char *num)
{
	double		val = float_text_in(num, "real");
	float		f = static_cast<float>(val);

	if (isinf(f) && !isinf(val))
		float_overflow_error();
	if (f == 0.0f && val != 0.0)
		float_underflow_error();
	return f;
}

Datum
float4in(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT4(float4in_internal(VQ_GETARG_CSTRING(0)));
}

Datum
float8in(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(float8in_internal(VQ_GETARG_CSTRING(0)));
}

/* ---------- "%g" text ---------- */

/*
 * Reads the text std::to_chars writes in scientific form for a positive
 * value, "d[.ddd]e+XX" or "d[.ddd]e-XXX", into its digits (without the
 * point) and decimal exponent; returns the number of digits.
 */
static int
scientific_digits(const char *p, const char *end, char *digits, int *exponent)
{
	int			n = 0;

	digits[n++] = *p++;
	if (*p == '.')
		for (p++; *p != 'e'; p++)
			digits[n++] = *p;
	p++;

	const bool	negative = *p++ == '-';
	int			e = 0;

	for (; p < end; p++)
		e = e * 10 + (*p - '0');
	*exponent = negative ? -e : e;
	return n;
}

/*
 * The shortest digits that read back as value (positive and normal),
 * rounded to precision significant digits, when that gives the digits of
 * value itself rounded to precision; false when it may not.
 *
 * Let S be the shortest decimal that reads back as value, with n digits.
 * For a precision of at most 15, an S of at most precision digits is the
 * rounded value: S lies within half a unit in the last place of value, for
 * a normal double at most 2^-53 of its magnitude, which is less than half a
 * unit in the 15th significant digit, so value rounds to S.  With more
 * digits, rounding S and rounding value can differ only when a midpoint M
 * of the precision-digit grid (precision + 1 digits, the last a 5) lies
 * between value and S or at S.  Such an M would read back as value as
 * well; S, the shortest form and among forms of its length the nearest to
 * value, rules that out when n > precision + 1 (M would be shorter) and
 * when n = precision + 1 with M strictly between (M would be nearer).  Left
 * is S = M, an S of precision + 1 digits ending in 5: that case takes the
 * exact conversion.  So do subnormal values, which have fewer bits, and
 * greater precisions, which leave less room.
 */
static bool
rounded_shortest_digits(double value, int precision, char *digits, int *ndigits, int *exponent)
{
	if (precision > 15 || value < DBL_MIN)
		return false;

	char		text[32];
	const std::to_chars_result r = std::to_chars(text, text + sizeof(text), value, std::chars_format::scientific);
	int			n = scientific_digits(text, r.ptr, digits, exponent);

	if (n > precision)
	{
		if (n == precision + 1 && digits[precision] == '5')
			return false;

		const bool	up = digits[precision] >= '5';

		n = precision;
		if (up)
		{
			int			i = n - 1;

			while (i >= 0 && digits[i] == '9')
				i--;
			if (i < 0)
			{
				/* 99...9 rounds up to the next power of ten */
				digits[0] = '1';
				n = 1;
				(*exponent)++;
			}
			else
			{
				digits[i]++;
				n = i + 1;
			}
		}
	}
	*ndigits = n;
	return true;
}

int
vq_format_double_g(double value, int precision, char *buf)
{
	Assert(precision >= 1 && precision <= VQ_DOUBLE_G_MAX_PRECISION);

	char	   *out = buf;

	/* the sign is written apart from the magnitude; NaN has none */
	if (isnan(value))
	{
		memcpy(buf, "nan", 4);
		return 3;
	}
	if (signbit(value))
	{
		*out++ = '-';
		value = -value;
	}
	if (isinf(value))
	{
		memcpy(out, "inf", 4);
		return static_cast<int>(out - buf) + 3;
	}
	if (value == 0)
	{
		memcpy(out, "0", 2);
		return static_cast<int>(out - buf) + 1;
	}

	/* precision significant digits, exactly rounded, and the decimal exponent */
	char		digits[VQ_DOUBLE_G_MAX_PRECISION + 1];
	int			ndigits;
	int			exponent;

	if (!rounded_shortest_digits(value, precision, digits, &ndigits, &exponent))
	{
		char		text[VQ_DOUBLE_G_MAX_PRECISION + 16];
		const std::to_chars_result r = std::to_chars(text, text + sizeof(text), value,
													 std::chars_format::scientific, precision - 1);

		ndigits = scientific_digits(text, r.ptr, digits, &exponent);
	}
	/* "%g" drops the trailing zeros, and the point with them */
	while (ndigits > 1 && digits[ndigits - 1] == '0')
		ndigits--;

	if (exponent < -4 || exponent >= precision)
	{
		/* d[.ddd]e+XX: the exponent with a sign and at least two digits */
		*out++ = digits[0];
		if (ndigits > 1)
		{
			*out++ = '.';
			memcpy(out, digits + 1, ndigits - 1);
			out += ndigits - 1;
		}
		*out++ = 'e';
		*out++ = exponent < 0 ? '-' : '+';

		int			e = exponent < 0 ? -exponent : exponent;

		if (e >= 100)
		{
			*out++ = static_cast<char>('0' + e / 100);
			e %= 100;
		}
		*out++ = static_cast<char>('0' + e / 10);
		*out++ = static_cast<char>('0' + e % 10);
	}
	else if (exponent < 0)
	{
		/* 0.000ddd */
		*out++ = '0';
		*out++ = '.';
		for (int i = -1; i > exponent; i--)
			*out++ = '0';
		memcpy(out, digits, ndigits);
		out += ndigits;
	}
	else
	{
		/* ddd[.ddd], with zeros up to the point when the digits end before it */
		const int	before_point = exponent + 1;

		if (ndigits <= before_point)
		{
			memcpy(out, digits, ndigits);
			out += ndigits;
			memset(out, '0', before_point - ndigits);
			out += before_point - ndigits;
		}
		else
		{
			memcpy(out, digits, before_point);
			out += before_point;
			*out++ = '.';
			memcpy(out, digits + before_point, ndigits - before_point);
			out += ndigits - before_point;
		}
	}
	*out = '\0';
	return static_cast<int>(out - buf);
}

/* "NaN", "Infinity", "-Infinity", or %.*g at the given digits. */
static char *
float_text_out(double num, int digits, int bufsize)
{
	char	   *ascii = static_cast<char *>(palloc(bufsize));

	if (isnan(num))
		strcpy(ascii, "NaN");
	else if (isinf(num))
		strcpy(ascii, num > 0 ? "Infinity" : "-Infinity");
	else
		(void) vq_format_double_g(num, Max(digits, 1), ascii);
	return ascii;
}

char *
float8out_internal(double num)
{
	return float_text_out(num, DBL_DIG + extra_float_digits, 129);
}

Datum
float4out(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(float_text_out(VQ_GETARG_FLOAT4(0), FLT_DIG + extra_float_digits, 65));
}

Datum
float8out(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(float8out_internal(VQ_GETARG_FLOAT8(0)));
}

/* ---------- binary I/O ---------- */

Datum
float4recv(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT4(wq_getmsgfloat4(reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0))));
}

Datum
float4send(VQ_FUNCTION_ARGS)
{
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendfloat4(&buf, VQ_GETARG_FLOAT4(0));
	VQ_RETURN_POINTER(wq_endtypsend(&buf));
}

Datum
float8recv(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(wq_getmsgfloat8(reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0))));
}

Datum
float8send(VQ_FUNCTION_ARGS)
{
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendfloat8(&buf, VQ_GETARG_FLOAT8(0));
	VQ_RETURN_POINTER(wq_endtypsend(&buf));
}

/* ---------- sign, larger, smaller ---------- */

Datum
float4abs(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT4(fabsf(VQ_GETARG_FLOAT4(0)));
}

Datum
float4um(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT4(-VQ_GETARG_FLOAT4(0));
}

Datum
float4up(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT4(VQ_GETARG_FLOAT4(0));
}

Datum
float8abs(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(fabs(VQ_GETARG_FLOAT8(0)));
}

Datum
float8um(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(-VQ_GETARG_FLOAT8(0));
}

Datum
float8up(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(VQ_GETARG_FLOAT8(0));
}

Datum
float4larger(VQ_FUNCTION_ARGS)
{
	float		a = VQ_GETARG_FLOAT4(0),
				b = VQ_GETARG_FLOAT4(1);

	VQ_RETURN_FLOAT4(float4_order_cmp(a, b) > 0 ? a : b);
}

Datum
float4smaller(VQ_FUNCTION_ARGS)
{
	float		a = VQ_GETARG_FLOAT4(0),
				b = VQ_GETARG_FLOAT4(1);

	VQ_RETURN_FLOAT4(float4_order_cmp(a, b) < 0 ? a : b);
}

Datum
float8larger(VQ_FUNCTION_ARGS)
{
	double		a = VQ_GETARG_FLOAT8(0),
				b = VQ_GETARG_FLOAT8(1);

	VQ_RETURN_FLOAT8(float8_order_cmp(a, b) > 0 ? a : b);
}

Datum
float8smaller(VQ_FUNCTION_ARGS)
{
	double		a = VQ_GETARG_FLOAT8(0),
				b = VQ_GETARG_FLOAT8(1);

	VQ_RETURN_FLOAT8(float8_order_cmp(a, b) < 0 ? a : b);
}

/* ---------- arithmetic ---------- */

/* The four checked operations in the precision of T. */
template <typename T>
static T
checked_op(char op, T a, T b)
{
	T			r;
	bool		infin = isinf(a) || isinf(b);

	switch (op)
	{
		case '+':
			r = a + b;
			check_float8_val(r, infin, true);
			break;
		case '-':
			r = a - b;
			check_float8_val(r, infin, true);
			break;
		case '*':
			r = a * b;
			check_float8_val(r, infin, a == 0 || b == 0);
			break;
		default:
			if (b == 0)
				ereport(ERROR,
						(errcode(ERRCODE_DIVISION_BY_ZERO),
						 errmsg("division by zero")));
			r = a / b;
			check_float8_val(r, infin, a == 0);
			break;
	}
	return r;
}

#define FLOAT4_OP(name, op) \
	Datum name(VQ_FUNCTION_ARGS) \
	{ \
		VQ_RETURN_FLOAT4(checked_op<float>(op, VQ_GETARG_FLOAT4(0), VQ_GETARG_FLOAT4(1))); \
	}
#define FLOAT8_OP(name, op, get1, get2) \
	Datum name(VQ_FUNCTION_ARGS) \
	{ \
		VQ_RETURN_FLOAT8(checked_op<double>(op, get1(0), get2(1))); \
	}

FLOAT4_OP(float4pl, '+')
FLOAT4_OP(float4mi, '-')
FLOAT4_OP(float4mul, '*')
FLOAT4_OP(float4div, '/')

/*
 * float8 + float8.  As the transition function of an aggregate (sum), the
 * first argument is the aggregate's own state (the function is strict, so
 * never a null one): the sum goes into it in place, as the accumulating
 * functions do, rather than into a new value for every row.
 */
Datum
float8pl(VQ_FUNCTION_ARGS)
{
	const double sum = checked_op<double>('+', VQ_GETARG_FLOAT8(0), VQ_GETARG_FLOAT8(1));

	if (vq_in_aggregate_call(fcinfo))
	{
		double	   *state = reinterpret_cast<double *>(VQ_GETARG_POINTER(0));

		*state = sum;
		VQ_RETURN_POINTER(state);
	}
	VQ_RETURN_FLOAT8(sum);
}
FLOAT8_OP(float8mi, '-', VQ_GETARG_FLOAT8, VQ_GETARG_FLOAT8)
FLOAT8_OP(float8mul, '*', VQ_GETARG_FLOAT8, VQ_GETARG_FLOAT8)
FLOAT8_OP(float8div, '/', VQ_GETARG_FLOAT8, VQ_GETARG_FLOAT8)
FLOAT8_OP(float48pl, '+', VQ_GETARG_FLOAT4, VQ_GETARG_FLOAT8)
FLOAT8_OP(float48mi, '-', VQ_GETARG_FLOAT4, VQ_GETARG_FLOAT8)
FLOAT8_OP(float48mul, '*', VQ_GETARG_FLOAT4, VQ_GETARG_FLOAT8)
FLOAT8_OP(float48div, '/', VQ_GETARG_FLOAT4, VQ_GETARG_FLOAT8)
FLOAT8_OP(float84pl, '+', VQ_GETARG_FLOAT8, VQ_GETARG_FLOAT4)
FLOAT8_OP(float84mi, '-', VQ_GETARG_FLOAT8, VQ_GETARG_FLOAT4)
FLOAT8_OP(float84mul, '*', VQ_GETARG_FLOAT8, VQ_GETARG_FLOAT4)
FLOAT8_OP(float84div, '/', VQ_GETARG_FLOAT8, VQ_GETARG_FLOAT4)

/* ---------- comparisons ---------- */

#define FLOAT_CMP(prefix, get1, get2) \
	Datum prefix##eq(VQ_FUNCTION_ARGS) { VQ_RETURN_BOOL(float8_order_cmp(get1(0), get2(1)) == 0); } \
	Datum prefix##ne(VQ_FUNCTION_ARGS) { VQ_RETURN_BOOL(float8_order_cmp(get1(0), get2(1)) != 0); } \
	Datum prefix##lt(VQ_FUNCTION_ARGS) { VQ_RETURN_BOOL(float8_order_cmp(get1(0), get2(1)) < 0); } \
	Datum prefix##le(VQ_FUNCTION_ARGS) { VQ_RETURN_BOOL(float8_order_cmp(get1(0), get2(1)) <= 0); } \
	Datum prefix##gt(VQ_FUNCTION_ARGS) { VQ_RETURN_BOOL(float8_order_cmp(get1(0), get2(1)) > 0); } \
	Datum prefix##ge(VQ_FUNCTION_ARGS) { VQ_RETURN_BOOL(float8_order_cmp(get1(0), get2(1)) >= 0); }

FLOAT_CMP(float4, VQ_GETARG_FLOAT4, VQ_GETARG_FLOAT4)
FLOAT_CMP(float8, VQ_GETARG_FLOAT8, VQ_GETARG_FLOAT8)
FLOAT_CMP(float48, VQ_GETARG_FLOAT4, VQ_GETARG_FLOAT8)
FLOAT_CMP(float84, VQ_GETARG_FLOAT8, VQ_GETARG_FLOAT4)

Datum
btfloat4cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(float4_order_cmp(VQ_GETARG_FLOAT4(0), VQ_GETARG_FLOAT4(1)));
}

Datum
btfloat8cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(float8_order_cmp(VQ_GETARG_FLOAT8(0), VQ_GETARG_FLOAT8(1)));
}

Datum
btfloat48cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(float8_order_cmp(VQ_GETARG_FLOAT4(0), VQ_GETARG_FLOAT8(1)));
}

Datum
btfloat84cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(float8_order_cmp(VQ_GETARG_FLOAT8(0), VQ_GETARG_FLOAT4(1)));
}

/* ---------- casts ---------- */

Datum
ftod(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(VQ_GETARG_FLOAT4(0));
}

Datum
dtof(VQ_FUNCTION_ARGS)
{
	double		num = VQ_GETARG_FLOAT8(0);
	float		f = static_cast<float>(num);

	check_float4_val(f, isinf(num), num == 0.0);
	VQ_RETURN_FLOAT4(f);
}

/* Rounds a double known to be inside [lo, hi] and converts it. */
template <typename I>
static I
rounded_integer(double num, double lo, double hi, bool hi_inclusive, const char *msg)
{
	if (isnan(num) || num < lo || (hi_inclusive ? num > hi : num >= hi))
		ereport(ERROR,
				(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
				 errmsg("%s", msg)));
	double		r = vq_rint(num);

	/* rounding can carry a value just inside the bound over it */
	if (r < lo || r > (hi_inclusive ? hi : hi - 1))
		ereport(ERROR,
				(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
				 errmsg("%s", msg)));
	return static_cast<I>(r);
}

Datum
dtoi4(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(rounded_integer<int32>(VQ_GETARG_FLOAT8(0), -2147483648.0, 2147483647.0, true,
										   "integer out of range"));
}

Datum
dtoi2(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT16(rounded_integer<int16>(VQ_GETARG_FLOAT8(0), -32768.0, 32767.0, true,
										   "smallint out of range"));
}

Datum
ftoi4(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(rounded_integer<int32>(VQ_GETARG_FLOAT4(0), -2147483648.0, 2147483648.0, false,
										   "integer out of range"));
}

Datum
ftoi2(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT16(rounded_integer<int16>(VQ_GETARG_FLOAT4(0), -32768.0, 32767.0, true,
										   "smallint out of range"));
}

Datum
i4tod(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(VQ_GETARG_INT32(0));
}

Datum
i2tod(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(VQ_GETARG_INT16(0));
}

Datum
i4tof(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT4(static_cast<float>(VQ_GETARG_INT32(0)));
}

Datum
i2tof(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT4(static_cast<float>(VQ_GETARG_INT16(0)));
}

/* ---------- rounding functions ---------- */

Datum
dround(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(vq_rint(VQ_GETARG_FLOAT8(0)));
}

Datum
dceil(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(ceil(VQ_GETARG_FLOAT8(0)));
}

Datum
dfloor(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(floor(VQ_GETARG_FLOAT8(0)));
}

Datum
dsign(VQ_FUNCTION_ARGS)
{
	double		arg = VQ_GETARG_FLOAT8(0);

	VQ_RETURN_FLOAT8(arg > 0 ? 1.0 : arg < 0 ? -1.0 : 0.0);
}

Datum
dtrunc(VQ_FUNCTION_ARGS)
{
	double		arg = VQ_GETARG_FLOAT8(0);

	VQ_RETURN_FLOAT8(arg >= 0 ? floor(arg) : -floor(-arg));
}

/* ---------- mathematical functions ---------- */

Datum
dsqrt(VQ_FUNCTION_ARGS)
{
	double		arg = VQ_GETARG_FLOAT8(0);

	if (arg < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
				 errmsg("cannot take square root of a negative number")));
	double		r = sqrt(arg);

	check_float8_val(r, isinf(arg), arg == 0);
	VQ_RETURN_FLOAT8(r);
}

Datum
dcbrt(VQ_FUNCTION_ARGS)
{
	double		arg = VQ_GETARG_FLOAT8(0);
	double		a = fabs(arg);
	double		r = pow(a, 1.0 / 3.0);

	if (r > 0 && !isinf(r))
		r = r - (r - a / (r * r)) / 3.0;
	if (arg < 0)
		r = -r;
	check_float8_val(r, isinf(arg), arg == 0);
	VQ_RETURN_FLOAT8(r);
}

Datum
dpow(VQ_FUNCTION_ARGS)
{
	double		arg1 = VQ_GETARG_FLOAT8(0);
	double		arg2 = VQ_GETARG_FLOAT8(1);

	if (arg1 == 0 && arg2 < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
				 errmsg("zero raised to a negative power is undefined")));
	if (arg1 < 0 && floor(arg2) != arg2)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
				 errmsg("a negative number raised to a non-integer power yields a complex result")));

	double		r = pow(arg1, arg2);

	/*
	 * The library's errors are read from the operands and the result, never
	 * from errno, which the compiler may stop testing after a math routine
	 * it knows.  A NaN from operands that are not NaN is a domain error; a
	 * range error leaves an infinity or a zero, which the check reports.
	 */
	if (isnan(r) && !isnan(arg1) && !isnan(arg2))
	{
		if ((fabs(arg1) > 1 && arg2 >= 0) || (fabs(arg1) < 1 && arg2 < 0))
			r = get_float8_infinity();
		else if (fabs(arg1) != 1)
			r = 0;
		else
			r = 1;
	}
	check_float8_val(r, isinf(arg1) || isinf(arg2), arg1 == 0);
	VQ_RETURN_FLOAT8(r);
}

Datum
dexp(VQ_FUNCTION_ARGS)
{
	double		arg = VQ_GETARG_FLOAT8(0);

	/* a range error leaves an infinity or a zero, which the check reports */
	double		r = exp(arg);

	check_float8_val(r, isinf(arg), false);
	VQ_RETURN_FLOAT8(r);
}

template <double (*Log)(double)>
static Datum
float8_log(VQ_FUNCTION_ARGS)
{
	double		arg = VQ_GETARG_FLOAT8(0);

	if (arg == 0.0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_ARGUMENT_FOR_LOG),
				 errmsg("cannot take logarithm of zero")));
	if (arg < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_ARGUMENT_FOR_LOG),
				 errmsg("cannot take logarithm of a negative number")));
	double		r = Log(arg);

	check_float8_val(r, isinf(arg), arg == 1);
	VQ_RETURN_FLOAT8(r);
}

static double
natural_log(double x)
{
	return log(x);
}

static double
decimal_log(double x)
{
	return log10(x);
}

Datum
dlog1(VQ_FUNCTION_ARGS)
{
	return float8_log<natural_log>(fcinfo);
}

Datum
dlog10(VQ_FUNCTION_ARGS)
{
	return float8_log<decimal_log>(fcinfo);
}

/* What the library reports as a domain or range error of a trigonometric function. */
[[noreturn]] static void
input_out_of_range(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
			 errmsg("input is out of range")));
	__builtin_unreachable();
}

/*
 * A trigonometric function; an argument outside its domain is "input is out
 * of range".  The argument is tested, not errno: the compiler drops an errno
 * test after sin, cos and tan at -O2.
 */
static double
trig(double (*fn)(double), double arg, bool out_of_domain, bool check)
{
	if (out_of_domain)
		input_out_of_range();

	double		r = fn(arg);

	if (check)
		check_float8_val(r, isinf(arg), true);
	return r;
}

static double
f_acos(double x)
{
	return acos(x);
}
static double
f_asin(double x)
{
	return asin(x);
}
static double
f_atan(double x)
{
	return atan(x);
}
static double
f_cos(double x)
{
	return cos(x);
}
static double
f_sin(double x)
{
	return sin(x);
}
static double
f_tan(double x)
{
	return tan(x);
}

/* NaN is inside every domain: it passes through. */
Datum
dacos(VQ_FUNCTION_ARGS)
{
	double		arg = VQ_GETARG_FLOAT8(0);

	VQ_RETURN_FLOAT8(trig(f_acos, arg, fabs(arg) > 1, true));
}

Datum
dasin(VQ_FUNCTION_ARGS)
{
	double		arg = VQ_GETARG_FLOAT8(0);

	VQ_RETURN_FLOAT8(trig(f_asin, arg, fabs(arg) > 1, true));
}

Datum
datan(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(trig(f_atan, VQ_GETARG_FLOAT8(0), false, true));
}

Datum
dcos(VQ_FUNCTION_ARGS)
{
	double		arg = VQ_GETARG_FLOAT8(0);

	VQ_RETURN_FLOAT8(trig(f_cos, arg, isinf(arg), true));
}

Datum
dsin(VQ_FUNCTION_ARGS)
{
	double		arg = VQ_GETARG_FLOAT8(0);

	VQ_RETURN_FLOAT8(trig(f_sin, arg, isinf(arg), true));
}

Datum
dtan(VQ_FUNCTION_ARGS)
{
	double		arg = VQ_GETARG_FLOAT8(0);

	VQ_RETURN_FLOAT8(trig(f_tan, arg, isinf(arg), false));
}

Datum
dcot(VQ_FUNCTION_ARGS)
{
	double		arg = VQ_GETARG_FLOAT8(0);

	VQ_RETURN_FLOAT8(1.0 / trig(f_tan, arg, isinf(arg), false));
}

Datum
datan2(VQ_FUNCTION_ARGS)
{
	double		y = VQ_GETARG_FLOAT8(0);
	double		x = VQ_GETARG_FLOAT8(1);
	double		r = atan2(y, x);

	/* the library's range error: an angle that underflows to zero */
	if (r == 0 && y != 0 && isfinite(x))
		input_out_of_range();
	check_float8_val(r, isinf(x) || isinf(y), true);
	VQ_RETURN_FLOAT8(r);
}

Datum
degrees(VQ_FUNCTION_ARGS)
{
	double		arg = VQ_GETARG_FLOAT8(0);
	double		r = arg * 57.29577951308232;

	check_float8_val(r, isinf(arg), arg == 0);
	VQ_RETURN_FLOAT8(r);
}

Datum
radians(VQ_FUNCTION_ARGS)
{
	double		arg = VQ_GETARG_FLOAT8(0);
	double		r = arg * 0.017453292519943295;

	check_float8_val(r, isinf(arg), arg == 0);
	VQ_RETURN_FLOAT8(r);
}

Datum
dpi(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(3.141592653589793);
}

/* ---------- random numbers ---------- */

/* Both draw on the process's generator (port/vq_random.h), one per process. */
Datum
drandom(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(static_cast<double>(vq_random()) / 2147483648.0);
}

Datum
setseed(VQ_FUNCTION_ARGS)
{
	double		seed = VQ_GETARG_FLOAT8(0);

	if (!(seed >= -1 && seed <= 1))
		elog(ERROR, "setseed parameter %f out of range [-1,1]", seed);
	/* |seed * 2147483647| <= 2147483647, so the conversion is in range */
	vq_srandom(static_cast<uint32>(static_cast<int32>(seed * 2147483647.0)));
	VQ_RETURN_VOID();
}

/* ---------- equal-width buckets ---------- */

/*
 * count * offset / width + 1, truncated, for an operand strictly inside the
 * bounds.  When the bounds are so far apart that offset or width overflow,
 * the halves (which cannot) give the quotient instead; the quotient lies in
 * [0, count], so the conversion is in range.
 */
static int32
bucket_number(int32 count, double offset, double width, double half_offset, double half_width)
{
	double		r = count * offset / width;

	if (!isfinite(r))
		r = count * (half_offset / half_width);
	r = Min(Max(r, 0.0), static_cast<double>(count - 1));
	return static_cast<int32>(r) + 1;
}

Datum
width_bucket_float8(VQ_FUNCTION_ARGS)
{
	double		operand = VQ_GETARG_FLOAT8(0);
	double		bound1 = VQ_GETARG_FLOAT8(1);
	double		bound2 = VQ_GETARG_FLOAT8(2);
	int32		count = VQ_GETARG_INT32(3);
	int32		result;

	if (count <= 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
				 errmsg("count must be greater than zero")));
	if (isnan(operand) || isnan(bound1) || isnan(bound2))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
				 errmsg("operand, lower bound, and upper bound cannot be NaN")));
	if (isinf(bound1) || isinf(bound2))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
				 errmsg("lower and upper bounds must be finite")));

	bool		top = false;

	if (bound1 < bound2)
	{
		if (operand < bound1)
			result = 0;
		else if (operand >= bound2)
			top = true;
		else
			result = bucket_number(count, operand - bound1, bound2 - bound1, operand / 2 - bound1 / 2,
								   bound2 / 2 - bound1 / 2);
	}
	else if (bound1 > bound2)
	{
		if (operand > bound1)
			result = 0;
		else if (operand <= bound2)
			top = true;
		else
			result = bucket_number(count, bound1 - operand, bound1 - bound2, bound1 / 2 - operand / 2,
								   bound1 / 2 - bound2 / 2);
	}
	else
	{
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
				 errmsg("lower bound cannot equal upper bound")));
		__builtin_unreachable();
	}
	if (top && __builtin_add_overflow(count, 1, &result))
		int4_out_of_range();
	VQ_RETURN_INT32(result);
}

/* ---------- statistics aggregates ---------- */

/*
 * The elements of a float8 transition state, read in place; anything but a
 * one-dimensional float8 array of n elements without nulls is an internal
 * error naming the routine.
 */
static double *
check_float8_array(ArrayHeader *transarray, const char *caller, int n)
{
	if (transarray->dim_count != 1 || ARR_DIMS(transarray)[0] != n || ARR_HASNULL(transarray) ||
		transarray->element_oid != type_oid::float8)
		elog(ERROR, "%s: expected %d-element float8 array", caller, n);
	return reinterpret_cast<double *>(ARR_DATA_PTR(transarray));
}

static ArrayHeader *
state_arg(VQ_FUNCTION_ARGS)
{
	return reinterpret_cast<ArrayHeader *>(VQ_GETARG_VARLENA_P(0));
}

/* The new state: in place inside an aggregate, else a fresh array. */
static Datum
store_state(VQ_FUNCTION_ARGS, ArrayHeader *transarray, double *transvalues, const double *values, int n)
{
	if (vq_in_aggregate_call(fcinfo))
	{
		for (int i = 0; i < n; i++)
			transvalues[i] = values[i];
		VQ_RETURN_POINTER(transarray);
	}
	Datum		datums[6];

	for (int i = 0; i < n; i++)
		datums[i] = Float8GetDatum(values[i]);
	VQ_RETURN_POINTER(construct_array(datums, n, type_oid::float8, 8, FLOAT8PASSBYVAL, 'd'));
}

/* One row into the one-variable state. */
static Datum
float_accum(VQ_FUNCTION_ARGS, double newval, const char *caller)
{
	ArrayHeader *transarray = state_arg(fcinfo);
	double	   *transvalues = check_float8_array(transarray, caller, 3);
	double		n = transvalues[0];
	double		sumX = transvalues[1];
	double		sumX2 = transvalues[2];
	double		v[3];

	v[0] = n + 1.0;
	v[1] = sumX + newval;
	check_float8_val(v[1], isinf(sumX) || isinf(newval), true);
	v[2] = sumX2 + newval * newval;
	check_float8_val(v[2], isinf(sumX2) || isinf(newval), true);
	return store_state(fcinfo, transarray, transvalues, v, 3);
}

Datum
float8_accum(VQ_FUNCTION_ARGS)
{
	return float_accum(fcinfo, VQ_GETARG_FLOAT8(1), "float8_accum");
}

Datum
float4_accum(VQ_FUNCTION_ARGS)
{
	return float_accum(fcinfo, VQ_GETARG_FLOAT4(1), "float4_accum");
}

/* The one-variable state's N, sumX and numX = N sumX2 - sumX^2 (checked). */
struct OneVarState
{
	double		n,
				sumX,
				sumX2;
};

static OneVarState
one_var_state(VQ_FUNCTION_ARGS, const char *caller)
{
	double	   *t = check_float8_array(state_arg(fcinfo), caller, 3);

	return {t[0], t[1], t[2]};
}

static double
one_var_numerator(const OneVarState &s)
{
	double		num = s.n * s.sumX2 - s.sumX * s.sumX;

	check_float8_val(num, isinf(s.sumX2) || isinf(s.sumX), true);
	return num;
}

Datum
float8_avg(VQ_FUNCTION_ARGS)
{
	OneVarState s = one_var_state(fcinfo, "float8_avg");

	if (s.n == 0.0)
		VQ_RETURN_NULL();
	VQ_RETURN_FLOAT8(s.sumX / s.n);
}

/* Variance (population or sample), as a standard deviation when stddev. */
static Datum
float8_variance(VQ_FUNCTION_ARGS, const char *caller, bool sample, bool stddev)
{
	OneVarState s = one_var_state(fcinfo, caller);

	if (sample ? s.n <= 1.0 : s.n == 0.0)
		VQ_RETURN_NULL();
	double		num = one_var_numerator(s);

	if (num <= 0.0)
		VQ_RETURN_FLOAT8(0.0);
	double		var = num / (s.n * (sample ? s.n - 1.0 : s.n));

	VQ_RETURN_FLOAT8(stddev ? sqrt(var) : var);
}

Datum
float8_var_pop(VQ_FUNCTION_ARGS)
{
	return float8_variance(fcinfo, "float8_var_pop", false, false);
}

Datum
float8_var_samp(VQ_FUNCTION_ARGS)
{
	return float8_variance(fcinfo, "float8_var_samp", true, false);
}

Datum
float8_stddev_pop(VQ_FUNCTION_ARGS)
{
	return float8_variance(fcinfo, "float8_stddev_pop", false, true);
}

Datum
float8_stddev_samp(VQ_FUNCTION_ARGS)
{
	return float8_variance(fcinfo, "float8_stddev_samp", true, true);
}

Datum
float8_regr_accum(VQ_FUNCTION_ARGS)
{
	ArrayHeader *transarray = state_arg(fcinfo);
	double	   *t = check_float8_array(transarray, "float8_regr_accum", 6);
	double		newvalY = VQ_GETARG_FLOAT8(1);
	double		newvalX = VQ_GETARG_FLOAT8(2);
	double		v[6];

	v[0] = t[0] + 1.0;
	v[1] = t[1] + newvalX;
	check_float8_val(v[1], isinf(t[1]) || isinf(newvalX), true);
	v[2] = t[2] + newvalX * newvalX;
	check_float8_val(v[2], isinf(t[2]) || isinf(newvalX), true);
	v[3] = t[3] + newvalY;
	check_float8_val(v[3], isinf(t[3]) || isinf(newvalY), true);
	v[4] = t[4] + newvalY * newvalY;
	check_float8_val(v[4], isinf(t[4]) || isinf(newvalY), true);
	v[5] = t[5] + newvalX * newvalY;
	check_float8_val(v[5], isinf(t[5]) || isinf(newvalX) || isinf(newvalY), true);
	return store_state(fcinfo, transarray, t, v, 6);
}

/* The two-variable state and its numerators, each computed on demand. */
struct TwoVarState
{
	double		n,
				sumX,
				sumX2,
				sumY,
				sumY2,
				sumXY;

	double		numX() const
	{
		double		r = n * sumX2 - sumX * sumX;

		check_float8_val(r, isinf(sumX2) || isinf(sumX), true);
		return r;
	}
	double		numY() const
	{
		double		r = n * sumY2 - sumY * sumY;

		check_float8_val(r, isinf(sumY2) || isinf(sumY), true);
		return r;
	}
	double		numXY() const
	{
		double		r = n * sumXY - sumX * sumY;

		check_float8_val(r, isinf(sumXY) || isinf(sumX) || isinf(sumY), true);
		return r;
	}
};

static TwoVarState
two_var_state(VQ_FUNCTION_ARGS, const char *caller)
{
	double	   *t = check_float8_array(state_arg(fcinfo), caller, 6);

	return {t[0], t[1], t[2], t[3], t[4], t[5]};
}

Datum
float8_regr_sxx(VQ_FUNCTION_ARGS)
{
	TwoVarState s = two_var_state(fcinfo, "float8_regr_sxx");

	if (s.n < 1.0)
		VQ_RETURN_NULL();
	double		num = s.numX();

	VQ_RETURN_FLOAT8(num <= 0.0 ? 0.0 : num / s.n);
}

Datum
float8_regr_syy(VQ_FUNCTION_ARGS)
{
	TwoVarState s = two_var_state(fcinfo, "float8_regr_syy");

	if (s.n < 1.0)
		VQ_RETURN_NULL();
	double		num = s.numY();

	VQ_RETURN_FLOAT8(num <= 0.0 ? 0.0 : num / s.n);
}

Datum
float8_regr_sxy(VQ_FUNCTION_ARGS)
{
	TwoVarState s = two_var_state(fcinfo, "float8_regr_sxy");

	if (s.n < 1.0)
		VQ_RETURN_NULL();
	VQ_RETURN_FLOAT8(s.numXY() / s.n);
}

Datum
float8_regr_avgx(VQ_FUNCTION_ARGS)
{
	TwoVarState s = two_var_state(fcinfo, "float8_regr_avgx");

	if (s.n < 1.0)
		VQ_RETURN_NULL();
	VQ_RETURN_FLOAT8(s.sumX / s.n);
}

Datum
float8_regr_avgy(VQ_FUNCTION_ARGS)
{
	TwoVarState s = two_var_state(fcinfo, "float8_regr_avgy");

	if (s.n < 1.0)
		VQ_RETURN_NULL();
	VQ_RETURN_FLOAT8(s.sumY / s.n);
}

Datum
float8_covar_pop(VQ_FUNCTION_ARGS)
{
	TwoVarState s = two_var_state(fcinfo, "float8_covar_pop");

	if (s.n < 1.0)
		VQ_RETURN_NULL();
	VQ_RETURN_FLOAT8(s.numXY() / (s.n * s.n));
}

Datum
float8_covar_samp(VQ_FUNCTION_ARGS)
{
	TwoVarState s = two_var_state(fcinfo, "float8_covar_samp");

	if (s.n < 2.0)
		VQ_RETURN_NULL();
	VQ_RETURN_FLOAT8(s.numXY() / (s.n * (s.n - 1.0)));
}

Datum
float8_corr(VQ_FUNCTION_ARGS)
{
	TwoVarState s = two_var_state(fcinfo, "float8_corr");

	if (s.n < 1.0)
		VQ_RETURN_NULL();
	double		numX = s.numX(),
				numY = s.numY(),
				numXY = s.numXY();

	if (numX <= 0 || numY <= 0)
		VQ_RETURN_NULL();
	VQ_RETURN_FLOAT8(numXY / sqrt(numX * numY));
}

Datum
float8_regr_r2(VQ_FUNCTION_ARGS)
{
	TwoVarState s = two_var_state(fcinfo, "float8_regr_r2");

	if (s.n < 1.0)
		VQ_RETURN_NULL();
	double		numX = s.numX(),
				numY = s.numY(),
				numXY = s.numXY();

	if (numX <= 0)
		VQ_RETURN_NULL();
	if (numY <= 0)
		VQ_RETURN_FLOAT8(1.0);
	VQ_RETURN_FLOAT8((numXY * numXY) / (numX * numY));
}

Datum
float8_regr_slope(VQ_FUNCTION_ARGS)
{
	TwoVarState s = two_var_state(fcinfo, "float8_regr_slope");

	if (s.n < 1.0)
		VQ_RETURN_NULL();
	double		numX = s.numX(),
				numXY = s.numXY();

	if (numX <= 0)
		VQ_RETURN_NULL();
	VQ_RETURN_FLOAT8(numXY / numX);
}

Datum
float8_regr_intercept(VQ_FUNCTION_ARGS)
{
	TwoVarState s = two_var_state(fcinfo, "float8_regr_intercept");

	if (s.n < 1.0)
		VQ_RETURN_NULL();
	double		numX = s.numX();
	double		numXXY = s.sumY * s.sumX2 - s.sumX * s.sumXY;

	check_float8_val(numXXY, isinf(s.sumY) || isinf(s.sumX2) || isinf(s.sumX) || isinf(s.sumXY), true);
	if (numX <= 0)
		VQ_RETURN_NULL();
	VQ_RETURN_FLOAT8(numXXY / numX);
}

/* ---------- sort support ---------- */

static int
btfloat4fastcmp(Datum x, Datum y, SortSupport)
{
	return float4_order_cmp(DatumGetFloat4(x), DatumGetFloat4(y));
}

static int
btfloat8fastcmp(Datum x, Datum y, SortSupport)
{
	return float8_order_cmp(DatumGetFloat8(x), DatumGetFloat8(y));
}

Datum
btfloat4sortsupport(VQ_FUNCTION_ARGS)
{
	reinterpret_cast<SortSupport>(VQ_GETARG_POINTER(0))->comparator = btfloat4fastcmp;
	VQ_RETURN_VOID();
}

Datum
btfloat8sortsupport(VQ_FUNCTION_ARGS)
{
	reinterpret_cast<SortSupport>(VQ_GETARG_POINTER(0))->comparator = btfloat8fastcmp;
	VQ_RETURN_VOID();
}
