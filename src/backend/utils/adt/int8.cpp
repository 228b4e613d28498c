/*
 * int8.cpp
 *	  The eight-byte integer type int8: text and binary input and output,
 *	  comparisons and checked arithmetic with itself, int4 and int2, bitwise
 *	  operators, casts to and from the other integers, the floats and oid,
 *	  the counting transitions and the 64-bit series.
 *
 * int8 values travel by reference: every result is a fresh 8-byte
 * allocation, except the aggregate form of int8inc, which counts in place.
 */
#include "vortaq.h"

#include <ctype.h>
#include <string.h>

#include "executor/aggcontext.h"
#include "libwq/message_format.h"
#include "port/vq_math.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/int_series.h"

void
int8_out_of_range(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
			 errmsg("bigint out of range")));
}

/* ---------- input and output ---------- */

bool
scanint8(const char *str, bool errorOK, int64 *result)
{
	/* The magnitude of the most negative value is one more than the largest. */
	constexpr uint64 kLimit = static_cast<uint64>(1) << 63;
	DecimalScan scan;

	if (!vq_scan_decimal(str, kLimit, &scan))
		goto syntax;
	if (scan.overflow || (!scan.neg && scan.magnitude == kLimit))
	{
		if (errorOK)
			return false;
		ereport(ERROR,
				(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
				 errmsg("value \"%s\" is out of range for type bigint", str)));
	}
	*result = scan.neg ? static_cast<int64>(0 - scan.magnitude) :
		static_cast<int64>(scan.magnitude);

	{
		const char *ptr = scan.end;

		while (isspace(static_cast<unsigned char>(*ptr)))
			ptr++;
		if (*ptr == '\0')
			return true;
	}

syntax:
	if (errorOK)
		return false;
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
			 errmsg("invalid input syntax for integer: \"%s\"", str)));
	return false;
}

Datum
int8in(VQ_FUNCTION_ARGS)
{
	int64		result;

	(void) scanint8(VQ_GETARG_CSTRING(0), false, &result);
	VQ_RETURN_INT64(result);
}

Datum
int8out(VQ_FUNCTION_ARGS)
{
	char		buf[21];
	const int	len = vq_write_decimal_i64(VQ_GETARG_INT64(0), buf);
	char	   *result = static_cast<char *>(palloc(len + 1));

	memcpy(result, buf, len + 1);
	VQ_RETURN_CSTRING(result);
}

Datum
int8recv(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT64(wq_getmsgint64(reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0))));
}

Datum
int8send(VQ_FUNCTION_ARGS)
{
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint64(&buf, VQ_GETARG_INT64(0));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

/* ---------- comparisons, after widening to 64 bits ---------- */

#define INT8_CMP(name, get1, get2, op) \
Datum \
name(VQ_FUNCTION_ARGS) \
{ \
	VQ_RETURN_BOOL(static_cast<int64>(get1(0)) op static_cast<int64>(get2(1))); \
}
#define INT8_CMP_SET(prefix, get1, get2) \
	INT8_CMP(prefix##eq, get1, get2, ==) \
	INT8_CMP(prefix##ne, get1, get2, !=) \
	INT8_CMP(prefix##lt, get1, get2, <) \
	INT8_CMP(prefix##le, get1, get2, <=) \
	INT8_CMP(prefix##gt, get1, get2, >) \
	INT8_CMP(prefix##ge, get1, get2, >=)

INT8_CMP_SET(int8, VQ_GETARG_INT64, VQ_GETARG_INT64)
INT8_CMP_SET(int84, VQ_GETARG_INT64, VQ_GETARG_INT32)
INT8_CMP_SET(int48, VQ_GETARG_INT32, VQ_GETARG_INT64)
INT8_CMP_SET(int82, VQ_GETARG_INT64, VQ_GETARG_INT16)
INT8_CMP_SET(int28, VQ_GETARG_INT16, VQ_GETARG_INT64)

/* ---------- arithmetic: exact 64-bit results, checked ---------- */

#define INT8_CHECKED_OP(name, get1, get2, builtin) \
Datum \
name(VQ_FUNCTION_ARGS) \
{ \
	int64		result; \
	if (builtin(static_cast<int64>(get1(0)), static_cast<int64>(get2(1)), &result)) \
		int8_out_of_range(); \
	VQ_RETURN_INT64(result); \
}

/*
 * Division truncates toward zero; a divisor of -1 is a checked negation, so
 * the most negative dividend reports the range error.
 */
#define INT8_DIV(name, get1, get2) \
Datum \
name(VQ_FUNCTION_ARGS) \
{ \
	int64		arg1 = static_cast<int64>(get1(0)); \
	int64		arg2 = static_cast<int64>(get2(1)); \
	int64		result; \
	if (arg2 == 0) \
		int_division_by_zero(); \
	if (arg2 == -1) \
	{ \
		if (__builtin_sub_overflow(static_cast<int64>(0), arg1, &result)) \
			int8_out_of_range(); \
		VQ_RETURN_INT64(result); \
	} \
	VQ_RETURN_INT64(arg1 / arg2); \
}

#define INT8_ARITH_SET(prefix, get1, get2) \
	INT8_CHECKED_OP(prefix##pl, get1, get2, __builtin_add_overflow) \
	INT8_CHECKED_OP(prefix##mi, get1, get2, __builtin_sub_overflow) \
	INT8_CHECKED_OP(prefix##mul, get1, get2, __builtin_mul_overflow) \
	INT8_DIV(prefix##div, get1, get2)

INT8_ARITH_SET(int8, VQ_GETARG_INT64, VQ_GETARG_INT64)
INT8_ARITH_SET(int84, VQ_GETARG_INT64, VQ_GETARG_INT32)
INT8_ARITH_SET(int48, VQ_GETARG_INT32, VQ_GETARG_INT64)
INT8_ARITH_SET(int82, VQ_GETARG_INT64, VQ_GETARG_INT16)
INT8_ARITH_SET(int28, VQ_GETARG_INT16, VQ_GETARG_INT64)

Datum
int8mod(VQ_FUNCTION_ARGS)
{
	int64		arg1 = VQ_GETARG_INT64(0);
	int64		arg2 = VQ_GETARG_INT64(1);

	if (arg2 == 0)
		int_division_by_zero();
	if (arg2 == -1)
		VQ_RETURN_INT64(0);
	VQ_RETURN_INT64(arg1 % arg2);
}

Datum
int8um(VQ_FUNCTION_ARGS)
{
	int64		result;

	if (__builtin_sub_overflow(static_cast<int64>(0), VQ_GETARG_INT64(0), &result))
		int8_out_of_range();
	VQ_RETURN_INT64(result);
}

Datum
int8up(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT64(VQ_GETARG_INT64(0));
}

Datum
int8abs(VQ_FUNCTION_ARGS)
{
	int64		arg = VQ_GETARG_INT64(0);
	int64		result = arg;

	if (arg < 0 && __builtin_sub_overflow(static_cast<int64>(0), arg, &result))
		int8_out_of_range();
	VQ_RETURN_INT64(result);
}

Datum
int8inc(VQ_FUNCTION_ARGS)
{
	if (vq_in_aggregate_call(fcinfo))
	{
		/* The transition value is ours to change: count in place. */
		int64	   *arg = reinterpret_cast<int64 *>(VQ_GETARG_POINTER(0));
		int64		counted;

		if (__builtin_add_overflow(*arg, 1, &counted))
			int8_out_of_range();
		*arg = counted;
		VQ_RETURN_POINTER(arg);
	}

	int64		result;

	if (__builtin_add_overflow(VQ_GETARG_INT64(0), 1, &result))
		int8_out_of_range();
	VQ_RETURN_INT64(result);
}

Datum
int8inc_any(VQ_FUNCTION_ARGS)
{
	return int8inc(fcinfo);
}

Datum
int8inc_float8_float8(VQ_FUNCTION_ARGS)
{
	return int8inc(fcinfo);
}

Datum
int8larger(VQ_FUNCTION_ARGS)
{
	int64		a = VQ_GETARG_INT64(0);
	int64		b = VQ_GETARG_INT64(1);

	VQ_RETURN_INT64(a > b ? a : b);
}

Datum
int8smaller(VQ_FUNCTION_ARGS)
{
	int64		a = VQ_GETARG_INT64(0);
	int64		b = VQ_GETARG_INT64(1);

	VQ_RETURN_INT64(a < b ? a : b);
}

/* ---------- bitwise operators ---------- */

Datum
int8and(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT64(VQ_GETARG_INT64(0) & VQ_GETARG_INT64(1));
}

Datum
int8or(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT64(VQ_GETARG_INT64(0) | VQ_GETARG_INT64(1));
}

Datum
int8xor(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT64(VQ_GETARG_INT64(0) ^ VQ_GETARG_INT64(1));
}

Datum
int8not(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT64(~VQ_GETARG_INT64(0));
}

/* Shift counts are taken modulo 64; left shifts drop the bits shifted out. */
Datum
int8shl(VQ_FUNCTION_ARGS)
{
	uint64		v = static_cast<uint64>(VQ_GETARG_INT64(0));

	VQ_RETURN_INT64(static_cast<int64>(v << (VQ_GETARG_INT32(1) & 63)));
}

Datum
int8shr(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT64(VQ_GETARG_INT64(0) >> (VQ_GETARG_INT32(1) & 63));
}

/* ---------- casts ---------- */

Datum
int48(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT64(static_cast<int64>(VQ_GETARG_INT32(0)));
}

Datum
int84(VQ_FUNCTION_ARGS)
{
	int64		arg = VQ_GETARG_INT64(0);

	if (arg < INT32_MIN || arg > INT32_MAX)
		int4_out_of_range();
	VQ_RETURN_INT32(static_cast<int32>(arg));
}

Datum
int28(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT64(static_cast<int64>(VQ_GETARG_INT16(0)));
}

Datum
int82(VQ_FUNCTION_ARGS)
{
	int64		arg = VQ_GETARG_INT64(0);

	if (arg < INT16_MIN || arg > INT16_MAX)
		int2_out_of_range();
	VQ_RETURN_INT16(static_cast<int16>(arg));
}

Datum
i8tod(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(static_cast<double>(VQ_GETARG_INT64(0)));
}

Datum
i8tof(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT4(static_cast<float>(VQ_GETARG_INT64(0)));
}

/*
 * Rounded (halves away from zero), then kept only when the conversion to
 * 64 bits and back gives the rounded value again.  The range is tested
 * before converting, since converting a double outside int64 is undefined.
 */
static int64
double_to_int8(double num)
{
	num = vq_rint(num);
	/* -2^63 is exact as a double; 2^63 and beyond, NaN and infinities are not in range. */
	if (!(num >= -9223372036854775808.0 && num < 9223372036854775808.0))
		int8_out_of_range();

	int64		result = static_cast<int64>(num);

	if (static_cast<double>(result) != num)
		int8_out_of_range();
	return result;
}

Datum
dtoi8(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT64(double_to_int8(VQ_GETARG_FLOAT8(0)));
}

Datum
ftoi8(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT64(double_to_int8(static_cast<double>(VQ_GETARG_FLOAT4(0))));
}

Datum
i8tooid(VQ_FUNCTION_ARGS)
{
	int64		arg = VQ_GETARG_INT64(0);

	if (arg < 0 || arg > static_cast<int64>(UINT32_MAX))
		ereport(ERROR,
				(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
				 errmsg("OID out of range")));
	VQ_RETURN_OID(static_cast<Oid>(arg));
}

Datum
oidtoi8(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT64(static_cast<int64>(VQ_GETARG_OID(0)));
}

/* ---------- series ---------- */

Datum
generate_series_step_int8(VQ_FUNCTION_ARGS)
{
	return integer_series<int64, DatumGetInt64, Int64GetDatum>(fcinfo);
}

Datum
generate_series_int8(VQ_FUNCTION_ARGS)
{
	return integer_series<int64, DatumGetInt64, Int64GetDatum>(fcinfo);
}
