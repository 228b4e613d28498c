/*
 * int.cpp
 *	  The two- and four-byte integer types int2 and int4: text and binary
 *	  input and output, casts, comparisons, overflow-checked arithmetic,
 *	  bitwise operators and the integer series; and the int2 vector, the
 *	  one-dimensional int2 array with lower bound 0 of column-number lists.
 *
 * These are the most frequently called routines of the server: they
 * allocate nothing, and the overflow tests use the compiler's checked
 * arithmetic, so no division is spent on them.  Every result lands in the
 * low bits of the Datum with the rest of the word zero.
 */
#include "vortaq.h"

#include <ctype.h>

#include "catalog/vq_type_oids.h"
#include "libwq/message_format.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "vq_vectors.h"
#include "utils/fmgrprotos.h"
#include "utils/int_series.h"

void
int4_out_of_range(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
			 errmsg("integer out of range")));
}

void
int2_out_of_range(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
			 errmsg("smallint out of range")));
}

void
int_division_by_zero(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_DIVISION_BY_ZERO),
			 errmsg("division by zero")));
}

/* ---------- input and output ---------- */

Datum
int2in(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT16(static_cast<int16>(vq_atoi(VQ_GETARG_CSTRING(0), sizeof(int16), '\0')));
}

Datum
int2out(VQ_FUNCTION_ARGS)
{
	char	   *result = static_cast<char *>(palloc(7));

	vq_itoa(VQ_GETARG_INT16(0), result);
	VQ_RETURN_CSTRING(result);
}

Datum
int2recv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));

	VQ_RETURN_INT16(static_cast<int16>(wq_getmsgint(buf, sizeof(int16))));
}

Datum
int2send(VQ_FUNCTION_ARGS)
{
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint(&buf, VQ_GETARG_INT16(0), sizeof(int16));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

Datum
int4in(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(vq_atoi(VQ_GETARG_CSTRING(0), sizeof(int32), '\0'));
}

Datum
int4out(VQ_FUNCTION_ARGS)
{
	char	   *result = static_cast<char *>(palloc(12));

	vq_ltoa(VQ_GETARG_INT32(0), result);
	VQ_RETURN_CSTRING(result);
}

Datum
int4recv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));

	VQ_RETURN_INT32(static_cast<int32>(wq_getmsgint(buf, sizeof(int32))));
}

Datum
int4send(VQ_FUNCTION_ARGS)
{
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint(&buf, VQ_GETARG_INT32(0), sizeof(int32));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

/* ---------- casts ---------- */

Datum
i2toi4(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(static_cast<int32>(VQ_GETARG_INT16(0)));
}

Datum
i4toi2(VQ_FUNCTION_ARGS)
{
	int32		arg = VQ_GETARG_INT32(0);

	if (arg < INT16_MIN || arg > INT16_MAX)
		int2_out_of_range();
	VQ_RETURN_INT16(static_cast<int16>(arg));
}

Datum
int4_bool(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(VQ_GETARG_INT32(0) != 0);
}

Datum
bool_int4(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(VQ_GETARG_BOOL(0) ? 1 : 0);
}

/* ---------- comparisons: widened to int4, compared as signed ---------- */

#define INT_CMP(name, get1, get2, op) \
Datum \
name(VQ_FUNCTION_ARGS) \
{ \
	VQ_RETURN_BOOL(static_cast<int32>(get1(0)) op static_cast<int32>(get2(1))); \
}
#define INT_CMP_SET(prefix, get1, get2) \
	INT_CMP(prefix##eq, get1, get2, ==) \
	INT_CMP(prefix##ne, get1, get2, !=) \
	INT_CMP(prefix##lt, get1, get2, <) \
	INT_CMP(prefix##le, get1, get2, <=) \
	INT_CMP(prefix##gt, get1, get2, >) \
	INT_CMP(prefix##ge, get1, get2, >=)

INT_CMP_SET(int4, VQ_GETARG_INT32, VQ_GETARG_INT32)
INT_CMP_SET(int2, VQ_GETARG_INT16, VQ_GETARG_INT16)
INT_CMP_SET(int24, VQ_GETARG_INT16, VQ_GETARG_INT32)
INT_CMP_SET(int42, VQ_GETARG_INT32, VQ_GETARG_INT16)

/* ---------- arithmetic ---------- */

/*
 * Checked addition, subtraction and multiplication: the exact result is
 * computed in the result width (the narrower operand widened first) and an
 * overflow raises the result type's range error.
 */
#define INT_CHECKED_OP(name, T, get1, get2, builtin, ret, fail) \
Datum \
name(VQ_FUNCTION_ARGS) \
{ \
	T			result; \
	if (builtin(static_cast<T>(get1(0)), static_cast<T>(get2(1)), &result)) \
		fail(); \
	ret(result); \
}
#define INT_CHECKED_SET(prefix, T, get1, get2, ret, fail) \
	INT_CHECKED_OP(prefix##pl, T, get1, get2, __builtin_add_overflow, ret, fail) \
	INT_CHECKED_OP(prefix##mi, T, get1, get2, __builtin_sub_overflow, ret, fail) \
	INT_CHECKED_OP(prefix##mul, T, get1, get2, __builtin_mul_overflow, ret, fail)

INT_CHECKED_SET(int4, int32, VQ_GETARG_INT32, VQ_GETARG_INT32, VQ_RETURN_INT32, int4_out_of_range)
INT_CHECKED_SET(int2, int16, VQ_GETARG_INT16, VQ_GETARG_INT16, VQ_RETURN_INT16, int2_out_of_range)
INT_CHECKED_SET(int24, int32, VQ_GETARG_INT16, VQ_GETARG_INT32, VQ_RETURN_INT32, int4_out_of_range)
INT_CHECKED_SET(int42, int32, VQ_GETARG_INT32, VQ_GETARG_INT16, VQ_RETURN_INT32, int4_out_of_range)

/*
 * Division truncates toward zero.  A divisor of -1 is a checked negation,
 * so that the most negative dividend reports the range error instead of
 * trapping; the remainder by -1 is 0 without dividing.
 */
#define INT_DIV(name, T, get1, get2, ret, fail) \
Datum \
name(VQ_FUNCTION_ARGS) \
{ \
	T			arg1 = static_cast<T>(get1(0)); \
	T			arg2 = static_cast<T>(get2(1)); \
	T			result; \
	if (arg2 == 0) \
		int_division_by_zero(); \
	if (arg2 == -1) \
	{ \
		if (__builtin_sub_overflow(static_cast<T>(0), arg1, &result)) \
			fail(); \
		ret(result); \
	} \
	ret(static_cast<T>(arg1 / arg2)); \
}

INT_DIV(int4div, int32, VQ_GETARG_INT32, VQ_GETARG_INT32, VQ_RETURN_INT32, int4_out_of_range)
INT_DIV(int2div, int16, VQ_GETARG_INT16, VQ_GETARG_INT16, VQ_RETURN_INT16, int2_out_of_range)
INT_DIV(int24div, int32, VQ_GETARG_INT16, VQ_GETARG_INT32, VQ_RETURN_INT32, int4_out_of_range)
INT_DIV(int42div, int32, VQ_GETARG_INT32, VQ_GETARG_INT16, VQ_RETURN_INT32, int4_out_of_range)

#define INT_MOD(name, T, get, ret) \
Datum \
name(VQ_FUNCTION_ARGS) \
{ \
	T			arg1 = get(0); \
	T			arg2 = get(1); \
	if (arg2 == 0) \
		int_division_by_zero(); \
	if (arg2 == -1) \
		ret(0); \
	ret(static_cast<T>(arg1 % arg2)); \
}

INT_MOD(int4mod, int32, VQ_GETARG_INT32, VQ_RETURN_INT32)
INT_MOD(int2mod, int16, VQ_GETARG_INT16, VQ_RETURN_INT16)

/* Negation, absolute value and unary plus. */
#define INT_UNARY_SET(prefix, T, get, ret, fail) \
Datum \
prefix##um(VQ_FUNCTION_ARGS) \
{ \
	T			result; \
	if (__builtin_sub_overflow(static_cast<T>(0), get(0), &result)) \
		fail(); \
	ret(result); \
} \
Datum \
prefix##up(VQ_FUNCTION_ARGS) \
{ \
	ret(get(0)); \
} \
Datum \
prefix##abs(VQ_FUNCTION_ARGS) \
{ \
	T			arg = get(0); \
	T			result = arg; \
	if (arg < 0 && __builtin_sub_overflow(static_cast<T>(0), arg, &result)) \
		fail(); \
	ret(result); \
}

INT_UNARY_SET(int4, int32, VQ_GETARG_INT32, VQ_RETURN_INT32, int4_out_of_range)
INT_UNARY_SET(int2, int16, VQ_GETARG_INT16, VQ_RETURN_INT16, int2_out_of_range)

Datum
int4inc(VQ_FUNCTION_ARGS)
{
	int32		result;

	if (__builtin_add_overflow(VQ_GETARG_INT32(0), 1, &result))
		int4_out_of_range();
	VQ_RETURN_INT32(result);
}

#define INT_MINMAX(prefix, get, ret) \
Datum \
prefix##larger(VQ_FUNCTION_ARGS) \
{ \
	ret(get(0) > get(1) ? get(0) : get(1)); \
} \
Datum \
prefix##smaller(VQ_FUNCTION_ARGS) \
{ \
	ret(get(0) < get(1) ? get(0) : get(1)); \
}

INT_MINMAX(int4, VQ_GETARG_INT32, VQ_RETURN_INT32)
INT_MINMAX(int2, VQ_GETARG_INT16, VQ_RETURN_INT16)

/* ---------- bitwise operators ---------- */

#define INT_BITWISE_SET(prefix, T, get, ret) \
Datum \
prefix##and(VQ_FUNCTION_ARGS) \
{ \
	ret(static_cast<T>(get(0) & get(1))); \
} \
Datum \
prefix##or(VQ_FUNCTION_ARGS) \
{ \
	ret(static_cast<T>(get(0) | get(1))); \
} \
Datum \
prefix##xor(VQ_FUNCTION_ARGS) \
{ \
	ret(static_cast<T>(get(0) ^ get(1))); \
} \
Datum \
prefix##not(VQ_FUNCTION_ARGS) \
{ \
	ret(static_cast<T>(~get(0))); \
}

INT_BITWISE_SET(int4, int32, VQ_GETARG_INT32, VQ_RETURN_INT32)
INT_BITWISE_SET(int2, int16, VQ_GETARG_INT16, VQ_RETURN_INT16)

/*
 * Shifts take the count modulo 32.  Left shifts drop the bits shifted out
 * (done on the unsigned pattern, which is defined for every count); right
 * shifts are arithmetic.  int2 shifts work on the value widened to 32 bits
 * and keep the low 16 bits.
 */
Datum
int4shl(VQ_FUNCTION_ARGS)
{
	uint32		v = static_cast<uint32>(VQ_GETARG_INT32(0));

	VQ_RETURN_INT32(static_cast<int32>(v << (VQ_GETARG_INT32(1) & 31)));
}

Datum
int4shr(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(VQ_GETARG_INT32(0) >> (VQ_GETARG_INT32(1) & 31));
}

Datum
int2shl(VQ_FUNCTION_ARGS)
{
	uint32		v = static_cast<uint32>(static_cast<int32>(VQ_GETARG_INT16(0)));

	VQ_RETURN_INT16(static_cast<int16>(v << (VQ_GETARG_INT32(1) & 31)));
}

Datum
int2shr(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT16(static_cast<int16>(VQ_GETARG_INT16(0) >> (VQ_GETARG_INT32(1) & 31)));
}

/* ---------- series ---------- */

Datum
generate_series_step_int4(VQ_FUNCTION_ARGS)
{
	return integer_series<int32, DatumGetInt32, Int32GetDatum>(fcinfo);
}

Datum
generate_series_int4(VQ_FUNCTION_ARGS)
{
	return integer_series<int32, DatumGetInt32, Int32GetDatum>(fcinfo);
}

/* ---------- int2 vectors ---------- */

int2vector *
buildint2vector(const int16 *int2s, int n)
{
	return reinterpret_cast<int2vector *>(build_vector(type_oid::int2, sizeof(int16), int2s, n));
}

/*
 * Elements are separated by spaces: the terminator handed to the element
 * parser is a space, so another white-space character between two
 * elements fails that element's trailing-character check.
 */
Datum
int2vectorin(VQ_FUNCTION_ARGS)
{
	char	   *s = VQ_GETARG_CSTRING(0);
	int2vector *result = buildint2vector(nullptr, kMaxVectorItems);
	int16	   *values = result->values;
	int			n;

	for (n = 0; *s && n < kMaxVectorItems; n++)
	{
		while (*s && isspace(static_cast<unsigned char>(*s)))
			s++;
		if (*s == '\0')
			break;
		values[n] = static_cast<int16>(vq_atoi(s, sizeof(int16), ' '));
		while (*s && !isspace(static_cast<unsigned char>(*s)))
			s++;
	}
	VQ_RETURN_POINTER(vector_input_end(reinterpret_cast<ArrayHeader *>(result), n, sizeof(int16), s, "int2vector"));
}

Datum
int2vectorout(VQ_FUNCTION_ARGS)
{
	const auto *v = reinterpret_cast<const int2vector *>(VQ_GETARG_POINTER(0));
	const int	n = v->dim1;
	const int16 *values = v->values;
	char	   *result = static_cast<char *>(palloc(7 * static_cast<Size>(n) + 1));
	char	   *p = result;

	*p = '\0';
	for (int i = 0; i < n; i++)
	{
		if (i > 0)
			*p++ = ' ';
		p += vq_write_decimal_i64(values[i], p);
	}
	VQ_RETURN_CSTRING(result);
}

Datum
int2vectorrecv(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(vector_recv(fcinfo, type_oid::int2, "int2vector"));
}

Datum
int2vectorsend(VQ_FUNCTION_ARGS)
{
	return array_send(fcinfo);
}

Datum
int2vectoreq(VQ_FUNCTION_ARGS)
{
	const auto *a = reinterpret_cast<const int2vector *>(VQ_GETARG_POINTER(0));
	const auto *b = reinterpret_cast<const int2vector *>(VQ_GETARG_POINTER(1));
	const int	n = a->dim1;

	VQ_RETURN_BOOL(n == b->dim1 && memcmp(a->values, b->values, n * sizeof(int16)) == 0);
}
