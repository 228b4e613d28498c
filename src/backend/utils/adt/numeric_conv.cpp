/*
 * numeric_conv.cpp
 *	  Binary I/O of numeric, casts between numeric and the integer and
 *	  floating-point types, scientific text output, the integer sum
 *	  transitions and width_bucket over numeric.
 */
#include "vortaq.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "catalog/vq_type_oids.h"
#include "executor/aggcontext.h"
#include "libwq/message_format.h"
#include "port/vq_snprintf.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"
#include "utils/numeric.h"

/* ---------- binary I/O ---------- */

Datum
numeric_recv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	int32		typmod = VQ_GETARG_INT32(2);
	UnpackedNumeric value = INIT_UNPACKED_NUMERIC;

	// Fields are read in wire order: digit count, weight, sign, scale, then the digits. Each read
	// moves the buffer cursor on, so the reads cannot be reordered without misreading the fields
	// after them, and numeric_send has to write the same order.
	uint16		len = static_cast<uint16>(wq_getmsgint(buf, sizeof(uint16)));

	// The count comes from the sender, so it is bounded before it decides how much
	// alloc_var_digits allocates and how often the digit loop runs.
	if (len > NUMERIC_MAX_PRECISION + NUMERIC_MAX_RESULT_SCALE)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
				 errmsg("invalid length in external \"numeric\" value")));
	alloc_var_digits(&value, len);
	value.weight = static_cast<int16>(wq_getmsgint(buf, sizeof(int16)));
	value.sign = static_cast<uint16>(wq_getmsgint(buf, sizeof(uint16)));
	if (!(value.sign == kNumericPos || value.sign == kNumericNeg || value.sign == kNumericNaN))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
				 errmsg("invalid sign in external \"numeric\" value")));
	uint16		dscale = static_cast<uint16>(wq_getmsgint(buf, sizeof(uint16)));

	// Only the low 14 bits may be set, so the largest scale accepted is 16383; 16384 (0x4000)
	// loses its bit under the mask and is refused.
	if ((dscale & 0x3FFF) != dscale)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
				 errmsg("invalid scale in external \"numeric\" value")));
	value.display_scale = dscale;
	for (int i = 0; i < len; i++)
	{
		NumericDigit d = static_cast<NumericDigit>(wq_getmsgint(buf, sizeof(NumericDigit)));

		// Each element is one base-kNumericBase digit, not one decimal digit. An out-of-range
		// digit has to stop here, because the arithmetic and text routines work on digits within
		// the base.
		if (d < 0 || d >= kNumericBase)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
					 errmsg("invalid digit in external \"numeric\" value")));
		value.first_digit[i] = d;
	}

	/* a NaN sign is NaN whatever weight, scale and digits came with it */
	if (value.sign == kNumericNaN)
	{
		// NaN is handled only after the digit loop, so the whole value has been consumed from the
		// buffer and its digits have been checked. It also returns before apply_typmod, so the
		// precision and scale of the target type do not affect it.
		release_var(&value);
		VQ_RETURN_NUMERIC(make_result(&const_nan));
	}
	/* digits finer than the sent scale are dropped, not rounded */
	truncate_var_to_scale(&value, value.display_scale);
	// The type modifier is applied last, to the value already cut to its sent scale, so digits
	// that the cut removed cannot influence this step.
	apply_typmod(&value, typmod);

	Numeric		res = make_result(&value);

	release_var(&value);
	VQ_RETURN_NUMERIC(res);
}

// Writes four 16-bit header fields and then the digits, in the layout numeric_recv reads. NaN
// needs no branch of its own: its sign field marks it, and numeric_recv tests for that sign.
Datum
numeric_send(VQ_FUNCTION_ARGS)
{
	Numeric		num = VQ_GETARG_NUMERIC(0);
	UnpackedNumeric x;
	StringInfoData buf;

	unpack_numeric(num, &x);
	wq_begintypsend(&buf);
	wq_sendint(&buf, x.digit_count, sizeof(int16));
	wq_sendint(&buf, x.weight, sizeof(int16));
	wq_sendint(&buf, x.sign, sizeof(int16));
	wq_sendint(&buf, x.display_scale, sizeof(int16));
	for (int i = 0; i < x.digit_count; i++)
		wq_sendint(&buf, x.first_digit[i], sizeof(NumericDigit));
	VQ_RETURN_POINTER(wq_endtypsend(&buf));
}

/* ---------- integers ---------- */

/* The numeric of an integer of up to 64 bits, or of a 128-bit one. */
template <typename Integer>
static Datum
integer_to_numeric_datum(Integer val)
{
	// Shared by the casts, the sum and accumulate transitions and the final functions of the int8
	// states. The working variable is released once make_result has built the stored form.
	UnpackedNumeric result = INIT_UNPACKED_NUMERIC;

	// The branch is chosen at compile time from the width of the type: int16, int32 and int64
	// widen to int64 without loss, and only a 128-bit argument takes the wider routine.
	if constexpr (sizeof(Integer) > sizeof(int64))
		var_from_int128(val, &result);
	else
		var_from_int64(val, &result);
	Numeric		res = make_result(&result);

	release_var(&result);
	return NumericGetDatum(res);
}

Datum
int4_numeric(VQ_FUNCTION_ARGS)
{
	return integer_to_numeric_datum(VQ_GETARG_INT32(0));
}

Datum
int8_numeric(VQ_FUNCTION_ARGS)
{
	return integer_to_numeric_datum(VQ_GETARG_INT64(0));
}

Datum
int2_numeric(VQ_FUNCTION_ARGS)
{
	return integer_to_numeric_datum(VQ_GETARG_INT16(0));
}

// Integers have no NaN, so the three casts below call this before unpacking. The type name is
// spliced into the message and should be the SQL name the user knows.
static void
refuse_nan(Numeric num, const char *typname)
{
	if (numeric_is_nan(num))
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("cannot convert NaN to %s", typname)));
}

Datum
numeric_int4(VQ_FUNCTION_ARGS)
{
	Numeric		num = VQ_GETARG_NUMERIC(0);
	UnpackedNumeric x;

	refuse_nan(num, "integer");
	unpack_numeric(num, &x);
	VQ_RETURN_INT32(numericvar_to_int4(&x));
}

Datum
numeric_int8(VQ_FUNCTION_ARGS)
{
	Numeric		num = VQ_GETARG_NUMERIC(0);
	UnpackedNumeric x;
	int64		result;

	refuse_nan(num, "bigint");
	unpack_numeric(num, &x);
	// result is used only after var_to_int64 reports success; on failure int8_out_of_range is
	// called instead.
	if (!var_to_int64(&x, &result))
		int8_out_of_range();
	VQ_RETURN_INT64(result);
}

Datum
numeric_int2(VQ_FUNCTION_ARGS)
{
	Numeric		num = VQ_GETARG_NUMERIC(0);
	UnpackedNumeric x;
	int64		val;

	refuse_nan(num, "smallint");
	unpack_numeric(num, &x);
	// Goes through int64 and then narrows. The order of the tests matters: val is looked at only
	// if the conversion succeeded. For instance 40000 converts to int64 but exceeds 32767, so it
	// is refused rather than cut down to 16 bits.
	if (!var_to_int64(&x, &val) || val < INT16_MIN || val > INT16_MAX)
		int2_out_of_range();
	VQ_RETURN_INT16(static_cast<int16>(val));
}

/* ---------- floating point ---------- */

Datum
numeric_float8(VQ_FUNCTION_ARGS)
{
	Numeric		num = VQ_GETARG_NUMERIC(0);

	if (numeric_is_nan(num))
		VQ_RETURN_FLOAT8(get_float8_nan());

	UnpackedNumeric x;

	unpack_numeric(num, &x);
	// The conversion goes through decimal text, so rounding to the nearest double and the range
	// check are left to the float8 input routine. numeric_float4 does the same with the float4
	// routine, which avoids rounding first to double and then to float.
	VQ_RETURN_FLOAT8(float8in_internal(var_to_text(&x)));
}

Datum
numeric_float4(VQ_FUNCTION_ARGS)
{
	Numeric		num = VQ_GETARG_NUMERIC(0);

	if (numeric_is_nan(num))
		VQ_RETURN_FLOAT4(get_float4_nan());

	UnpackedNumeric x;

	unpack_numeric(num, &x);
	VQ_RETURN_FLOAT4(float4in_internal(var_to_text(&x)));
}

// Differs from numeric_float8 only in the helper for ordinary values, which replaces the trip
// through text and the input routine. NaN is answered the same way in both.
Datum
numeric_float8_no_overflow(VQ_FUNCTION_ARGS)
{
	Numeric		num = VQ_GETARG_NUMERIC(0);

	if (numeric_is_nan(num))
		VQ_RETURN_FLOAT8(get_float8_nan());
	VQ_RETURN_FLOAT8(numeric_to_double_no_overflow(num));
}

/* The value printed with digits significant digits, read back as numeric. */
static Datum
double_to_numeric_datum(double val, int digits)
{
	// NaN is taken out before formatting, so the number parser never has to deal with its text.
	if (isnan(val))
		return NumericGetDatum(make_result(&const_nan));

	char		buf[VQ_DOUBLE_G_BUFSIZE];
	UnpackedNumeric result = INIT_UNPACKED_NUMERIC;

	(void) vq_format_double_g(val, digits, buf);
	/* text after the number (an infinity's letters) is not looked at */
	(void) set_var_from_str(buf, buf, &result);

	Numeric		res = make_result(&result);

	release_var(&result);
	return NumericGetDatum(res);
}

Datum
float8_numeric(VQ_FUNCTION_ARGS)
{
	return double_to_numeric_datum(VQ_GETARG_FLOAT8(0), DBL_DIG);
}

// The float is widened to double without loss, but only FLT_DIG digits are printed. The float
// nearest 0.1 is about 0.100000001490116 as a double; six digits give 0.1, where DBL_DIG would
// carry the float's representation error into the numeric. At fifteen digits float8_numeric
// likewise turns 123456789012345678 into 123456789012346000.
Datum
float4_numeric(VQ_FUNCTION_ARGS)
{
	return double_to_numeric_datum(VQ_GETARG_FLOAT4(0), FLT_DIG);
}

/* ---------- scientific notation ---------- */

char *
numeric_out_sci(Numeric num, int scale)
{
	if (numeric_is_nan(num))
		return pstrdup("NaN");

	UnpackedNumeric var;
	UnpackedNumeric denominator = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric significand = INIT_UNPACKED_NUMERIC;
	int			exponent;

	unpack_numeric(num, &var);
	// A negative scale counts as zero, giving a significand without decimals.
	if (scale < 0)
		scale = 0;
	// The decimal exponent is that of the leading base digit plus the position within it. If
	// kDecDigits is 4, 12345 is held as the digits 1 and 2345 with weight 1, so the exponent is 4
	// + 0 = 4. Zero has no digits, so first_digit[0] must not be read and the exponent is 0.
	if (var.digit_count > 0)
		exponent = var.weight * kDecDigits + static_cast<int>(log10(static_cast<double>(var.first_digit[0])));
	else
		exponent = 0;

	// A negative exponent needs that many decimals in the power of ten: for -3 the divisor is
	// 0.001, which would vanish at scale 0. Dividing by it brings the significand to scale
	// decimals, rounded.
	power_var_int(&const_ten, exponent, &denominator, Max(0, -exponent));
	div_var(&var, &denominator, &significand, scale, true);

	char	   *sig_out = var_to_text(&significand);
	// The 13 extra bytes are the letter e, the sign, up to ten exponent digits and the terminating
	// zero. The format pads the exponent to two digits, as in e+04.
	size_t		len = strlen(sig_out) + 13;
	char	   *str = static_cast<char *>(palloc(len));

	vq_snprintf(str, len, "%se%+03d", sig_out, exponent);
	pfree(sig_out);
	release_var(&denominator);
	release_var(&significand);
	return str;
}

/* ---------- integer sums ---------- */

/* The int8 sum transitions of int2 and int4 inputs. */
static Datum
small_int_sum(VQ_FUNCTION_ARGS, int64 input)
{
	// No sum exists yet: the first non-null input becomes the sum, and while there has been none
	// the result stays null. A sum over nulls alone is therefore null, not 0.
	if (VQ_ARGISNULL(0))
	{
		if (VQ_ARGISNULL(1))
			VQ_RETURN_NULL();
		VQ_RETURN_INT64(input);
	}
	// Inside an aggregate the state argument is used as a pointer to an int64 that may be changed
	// in place, which saves an allocation per row. The same pointer is handed back, also when the
	// input is null.
	if (vq_in_aggregate_call(fcinfo))
	{
		int64	   *state = reinterpret_cast<int64 *>(VQ_GETARG_POINTER(0));

		/* the sum wraps silently, as the aggregate has always done */
		if (!VQ_ARGISNULL(1))
			*state = static_cast<int64>(static_cast<uint64>(*state) + static_cast<uint64>(input));
		VQ_RETURN_POINTER(state);
	}
	// In a plain call the old value belongs to the caller, so the sum is returned as a new value
	// and the argument is left alone.
	int64		oldsum = VQ_GETARG_INT64(0);

	if (VQ_ARGISNULL(1))
		VQ_RETURN_INT64(oldsum);
	VQ_RETURN_INT64(static_cast<int64>(static_cast<uint64>(oldsum) + static_cast<uint64>(input)));
}

// The argument is read only if it is not null. The 0 passed otherwise is a filler that is never
// added, since small_int_sum tests the null flag itself before using the input.
Datum
int2_sum(VQ_FUNCTION_ARGS)
{
	return small_int_sum(fcinfo, VQ_ARGISNULL(1) ? 0 : VQ_GETARG_INT16(1));
}

Datum
int4_sum(VQ_FUNCTION_ARGS)
{
	return small_int_sum(fcinfo, VQ_ARGISNULL(1) ? 0 : VQ_GETARG_INT32(1));
}

// Unlike the int2 and int4 sums, the state here is a numeric, so it does not wrap at 64 bits.
// Nulls follow the same pattern: the first non-null input starts the sum, and later nulls return
// the state unchanged.
Datum
int8_sum(VQ_FUNCTION_ARGS)
{
	if (VQ_ARGISNULL(0))
	{
		if (VQ_ARGISNULL(1))
			VQ_RETURN_NULL();
		return integer_to_numeric_datum(VQ_GETARG_INT64(1));
	}
	if (VQ_ARGISNULL(1))
		VQ_RETURN_DATUM(VQ_GETARG_DATUM(0));
	return DirectFunctionCall2(numeric_add, VQ_GETARG_DATUM(0),
							   integer_to_numeric_datum(VQ_GETARG_INT64(1)));
}

/* ---------- equal-width buckets ---------- */

static void
bucket_of_operand(const UnpackedNumeric *operand, const UnpackedNumeric *b1, const UnpackedNumeric *b2,
				  const UnpackedNumeric *count, UnpackedNumeric *result)
{
	// The caller must have ruled out equal bounds, which would make the divisor zero, and operands
	// outside the range. The result is floor((distance from b1 / width) * count + 1). With bounds
	// 0 and 10, count 4 and operand 7 that is 0.7 * 4 + 1 = 3.8, so bucket 3.
	UnpackedNumeric num = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric den = INIT_UNPACKED_NUMERIC;

	if (compare_vars(b1, b2) < 0)
	{
		subtract_vars(operand, b1, &num);
		subtract_vars(b2, b1, &den);
	}
	else
	{
		// With descending bounds both differences are turned round, so numerator and width stay
		// non-negative. For bounds 10 and 0, count 4 and operand 7: 3 / 10 * 4 + 1 = 2.2, so
		// bucket 2.
		subtract_vars(b1, operand, &num);
		subtract_vars(b1, b2, &den);
	}
	div_var(&num, &den, result, division_scale(&num, &den), true);
	// The product keeps the decimals of both factors, so this step adds no rounding before the
	// floor. result serves as both input and output here and in the next two calls.
	multiply_vars(result, count, result, result->display_scale + count->display_scale);
	add_vars(result, &const_one, result);
	floor_of_var(result, result);
	release_var(&num);
	release_var(&den);
}

Datum
width_bucket_numeric(VQ_FUNCTION_ARGS)
{
	Numeric		operand = VQ_GETARG_NUMERIC(0);
	Numeric		bound1 = VQ_GETARG_NUMERIC(1);
	Numeric		bound2 = VQ_GETARG_NUMERIC(2);
	int32		count = VQ_GETARG_INT32(3);

	if (count <= 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
				 errmsg("count must be greater than zero")));
	if (numeric_is_nan(operand) || numeric_is_nan(bound1) || numeric_is_nan(bound2))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
				 errmsg("operand, lower bound, and upper bound cannot be NaN")));

	UnpackedNumeric count_var = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric result = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric op, b1, b2;

	var_from_int64(count, &count_var);
	clear_var(&result);
	unpack_numeric(operand, &op);
	unpack_numeric(bound1, &b1);
	unpack_numeric(bound2, &b2);

	// The order of the bounds gives the direction of the buckets. The ascending case matches
	// exactly -1, so it depends on compare_stored_numerics returning that value and not just some
	// negative number; everything else except 0 is taken as descending.
	switch (compare_stored_numerics(bound1, bound2))
	{
		case 0:
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
					 errmsg("lower bound cannot equal upper bound")));
			break;
		case -1:
			// The first bound is inclusive and the second exclusive. With 0 to 10 in 4 buckets, -1
			// gives 0, 0 gives 1 and 10 gives 5. Buckets 0 and count + 1 hold the operands beyond
			// either end.
			if (compare_stored_numerics(operand, bound1) < 0)
				clear_var(&result);
			else if (compare_stored_numerics(operand, bound2) >= 0)
				add_vars(&count_var, &const_one, &result);
			else
				bucket_of_operand(&op, &b1, &b2, &count_var, &result);
			break;
		default:
			// Mirror image for descending bounds: values above bound1 fall in bucket 0, and bound2
			// itself or anything below it in count + 1.
			if (compare_stored_numerics(operand, bound1) > 0)
				clear_var(&result);
			else if (compare_stored_numerics(operand, bound2) <= 0)
				add_vars(&count_var, &const_one, &result);
			else
				bucket_of_operand(&op, &b1, &b2, &count_var, &result);
			break;
	}
	// count + 1 was formed as a numeric, so a count of 2147483647 does not wrap in the addition;
	// whether the bucket fits an int32 is decided only here.
	int32		bucket = numericvar_to_int4(&result);

	release_var(&count_var);
	release_var(&result);
	VQ_RETURN_INT32(bucket);
}

/* ---------- type modifier input ---------- */

Datum
numerictypmodin(VQ_FUNCTION_ARGS)
{
	ArrayHeader *ta = reinterpret_cast<ArrayHeader *>(VQ_GETARG_VARLENA_P(0));
	int			n;
	int32	   *tl = ArrayGetIntegerTypmods(ta, &n);
	int32		typmod = 0;

	if (n == 2 || n == 1)
	{
		if (tl[0] < 1 || tl[0] > NUMERIC_MAX_PRECISION)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("NUMERIC precision %d must be between 1 and %d",
							tl[0], NUMERIC_MAX_PRECISION)));
		// This runs after the precision check, so tl[0] is known to be valid when it serves as the
		// upper limit of the scale. A single modifier means scale 0.
		if (n == 2 && (tl[1] < 0 || tl[1] > tl[0]))
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("NUMERIC scale %d must be between 0 and precision %d",
							tl[1], tl[0])));
		// Precision goes in the upper 16 bits and scale in the lower, then VARHDRSZ is added.
		// NUMERIC(10,2) gives 655360 | 2 = 655362, plus VARHDRSZ. Code that unpacks a typmod must
		// subtract VARHDRSZ before splitting it.
		typmod = ((tl[0] << 16) | (n == 2 ? tl[1] : 0)) + VARHDRSZ;
	}
	else
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("invalid NUMERIC type modifier")));
	VQ_RETURN_INT32(typmod);
}

/* ---------- numeric aggregates ---------- */

/* The numeric elements of a state array; a wrong count is an internal error. */
static Datum *
numeric_state(Datum arg, int n)
{
	ArrayHeader *transarray = reinterpret_cast<ArrayHeader *>(vq_detoast_datum(reinterpret_cast<varlena *>(arg)));
	Datum	   *elems;
	int			nelems;

	// The element description (variable length, by reference, int alignment) must agree with the
	// one in numeric_state_array, which builds the array for the next row.
	deconstruct_array(transarray, type_oid::numeric, -1, false, 'i', &elems, nullptr, &nelems);
	if (nelems != n)
		elog(ERROR, "expected %d-element numeric array", n);
	return elems;
}

static Datum
numeric_state_array(Datum *elems, int n)
{
	return PointerGetDatum(construct_array(elems, n, type_oid::numeric, -1, false, 'i'));
}

/* {N, sum, sum of squares} (three) or {N, sum} (two) plus one row. */
static Datum
do_numeric_accum_n(Datum state, Datum newval, int n)
{
	// Each row unpacks the state, replaces its elements and builds a new array, so the incoming
	// state is not changed in place. From {2, 5, 13} for the rows 2 and 3, adding 4 gives {3, 9,
	// 29}. Neither argument is tested for null, so callers have to pass non-null ones.
	Datum	   *e = numeric_state(state, n);

	e[0] = DirectFunctionCall1(numeric_inc, e[0]);
	e[1] = DirectFunctionCall2(numeric_add, e[1], newval);
	if (n == 3)
		e[2] = DirectFunctionCall2(numeric_add, e[2], DirectFunctionCall2(numeric_mul, newval, newval));
	return numeric_state_array(e, n);
}

Datum
numeric_accum(VQ_FUNCTION_ARGS)
{
	return do_numeric_accum_n(VQ_GETARG_DATUM(0), VQ_GETARG_DATUM(1), 3);
}

Datum
int2_accum(VQ_FUNCTION_ARGS)
{
	return do_numeric_accum_n(VQ_GETARG_DATUM(0), integer_to_numeric_datum(VQ_GETARG_INT16(1)), 3);
}

Datum
int4_accum(VQ_FUNCTION_ARGS)
{
	return do_numeric_accum_n(VQ_GETARG_DATUM(0), integer_to_numeric_datum(VQ_GETARG_INT32(1)), 3);
}

Datum
int8_accum(VQ_FUNCTION_ARGS)
{
	return do_numeric_accum_n(VQ_GETARG_DATUM(0), integer_to_numeric_datum(VQ_GETARG_INT64(1)), 3);
}

// The two-element state leaves out the squares, which an average does not need. It cannot be fed
// to the variance functions, which insist on three elements.
Datum
numeric_avg_accum(VQ_FUNCTION_ARGS)
{
	return do_numeric_accum_n(VQ_GETARG_DATUM(0), VQ_GETARG_DATUM(1), 2);
}

Datum
int8_avg_accum(VQ_FUNCTION_ARGS)
{
	return do_numeric_accum_n(VQ_GETARG_DATUM(0), integer_to_numeric_datum(VQ_GETARG_INT64(1)), 2);
}

Datum
numeric_avg(VQ_FUNCTION_ARGS)
{
	Datum	   *e = numeric_state(VQ_GETARG_DATUM(0), 2);

	/* zero rows: N has no digits */
	UnpackedNumeric n;

	unpack_numeric(DatumGetNumeric(e[0]), &n);
	if (n.digit_count == 0)
		VQ_RETURN_NULL();
	// Sum is divided by N. The test above keeps an empty state from reaching this as a division by
	// zero.
	return DirectFunctionCall2(numeric_div, e[1], e[0]);
}

/* Variance or standard deviation of the three-element state; false: null. */
static bool
numeric_stddev_internal(Datum state, bool variance, bool sample, Datum *result)
{
	Datum	   *e = numeric_state(state, 3);
	Numeric		n_num = DatumGetNumeric(e[0]);
	Numeric		sum_num = DatumGetNumeric(e[1]);
	Numeric		sumsq_num = DatumGetNumeric(e[2]);

	// NaN is tested before the row count, so a single NaN row gives NaN even for the sample
	// functions, which otherwise return null for one row.
	if (numeric_is_nan(n_num) || numeric_is_nan(sum_num) || numeric_is_nan(sumsq_num))
	{
		*result = NumericGetDatum(make_result(&const_nan));
		return true;
	}

	UnpackedNumeric n,
				sum,
				sumsq;

	unpack_numeric(n_num, &n);
	// A sample result needs at least two rows, since it divides by N - 1; a population result
	// needs one. Returning here leaves *result unset, and nothing has been allocated yet that
	// would need release.
	if (compare_vars(&n, sample ? &const_one : &const_zero) <= 0)
		return false;
	unpack_numeric(sum_num, &sum);
	unpack_numeric(sumsq_num, &sumsq);

	UnpackedNumeric sq = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric numerator = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric denominator = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric res = INIT_UNPACKED_NUMERIC;
	// The square of the sum has at most twice as many decimals as the sum, so it is exact at this
	// scale. That matters because the two products subtracted below can be nearly equal, and
	// digits lost here would show in the difference.
	int			rscale = sum.display_scale * 2;

	multiply_vars(&sum, &sum, &sq, rscale);
	multiply_vars(&n, &sumsq, &numerator, rscale);
	subtract_vars(&numerator, &sq, &numerator);

	if (compare_vars(&numerator, &const_zero) <= 0)
		clear_var(&res);		/* also absorbs negative round-off */
	else
	{
		// The value is (N * sumsq - sum * sum) / (N * (N - 1)), or / (N * N) for a population. For
		// the rows 2, 3 and 4 the state is {3, 9, 29}: 87 - 81 = 6, giving 6 / 6 = 1 for the
		// sample and 6 / 9 for the population. Scale 0 loses nothing, as N is a whole number.
		if (sample)
		{
			UnpackedNumeric nm1 = INIT_UNPACKED_NUMERIC;

			subtract_vars(&n, &const_one, &nm1);
			multiply_vars(&n, &nm1, &denominator, 0);
			release_var(&nm1);
		}
		else
			multiply_vars(&n, &n, &denominator, 0);
		rscale = division_scale(&numerator, &denominator);
		div_var(&numerator, &denominator, &res, rscale, true);
		if (!variance)
			sqrt_var(&res, &res, rscale);
	}
	*result = NumericGetDatum(make_result(&res));
	release_var(&sq);
	release_var(&numerator);
	release_var(&denominator);
	release_var(&res);
	return true;
}

// Defines an SQL-callable function around numeric_stddev_internal, turning its false into SQL
// null. The variance flag skips the square root, and the sample flag selects the N - 1 divisor.
#define NUMERIC_VARIANCE_FN(name, variance, sample) \
	Datum name(VQ_FUNCTION_ARGS) \
	{ \
		Datum		result; \
		if (!numeric_stddev_internal(VQ_GETARG_DATUM(0), variance, sample, &result)) \
			VQ_RETURN_NULL(); \
		VQ_RETURN_DATUM(result); \
	}

NUMERIC_VARIANCE_FN(numeric_var_samp, true, true)
NUMERIC_VARIANCE_FN(numeric_stddev_samp, false, true)
NUMERIC_VARIANCE_FN(numeric_var_pop, true, false)
NUMERIC_VARIANCE_FN(numeric_stddev_pop, false, false)

/* ---------- integer averages and the int8 sums ---------- */

/* The n int8 elements of an int8 array state of one dimension without nulls. */
static inline int64 *
int8_array_state(ArrayHeader *transarray, int n)
{
	// The total byte size serves as the element count check: a one-dimensional header plus 8 bytes
	// per element, so 16 bytes of data for the average state and 24 for the sum state. VARSIZE
	// needs a plain header, so the array must be detoasted before this call.
	if (ARR_HASNULL(transarray) ||
		VARSIZE(transarray) != ARR_OVERHEAD_NONULLS(1) + static_cast<Size>(n) * sizeof(int64))
		elog(ERROR, "expected %d-element int8 array", n);
	// The pointer leads into the array itself, so writes through it change the state.
	return reinterpret_cast<int64 *>(ARR_DATA_PTR(transarray));
}

/* The state argument to update: in place inside an aggregate, else a copy. */
static ArrayHeader *
int8_array_state_to_update(FunctionCallFrame *fcinfo)
{
	auto	   *state = reinterpret_cast<varlena *>(VQ_GETARG_DATUM(0));

	if (vq_in_aggregate_call(fcinfo))
	{
		/* The aggregate's own copy, a plain value: detoasted only if it ever were not. */
		return reinterpret_cast<ArrayHeader *>(VARATT_IS_EXTENDED(state) ? vq_detoast_datum(state) : state);
	}
	// Outside an aggregate the argument may be a value others still use, so the transition must
	// not write to it; the forced copy is made even if the value is already plain.
	return reinterpret_cast<ArrayHeader *>(vq_detoast_datum_copy(state));
}

static Datum
int_avg_accum(VQ_FUNCTION_ARGS, int64 newval)
{
	ArrayHeader *transarray = int8_array_state_to_update(fcinfo);
	int64	   *t = int8_array_state(transarray, 2);

	/* count and sum wrap silently, as the aggregate has always done */
	t[0] = static_cast<int64>(static_cast<uint64>(t[0]) + 1);
	// The additions are done unsigned because signed overflow is undefined in C++. transarray is
	// returned with both elements already updated through t.
	t[1] = static_cast<int64>(static_cast<uint64>(t[1]) + static_cast<uint64>(newval));
	VQ_RETURN_POINTER(transarray);
}

Datum
int2_avg_accum(VQ_FUNCTION_ARGS)
{
	return int_avg_accum(fcinfo, VQ_GETARG_INT16(1));
}

Datum
int4_avg_accum(VQ_FUNCTION_ARGS)
{
	return int_avg_accum(fcinfo, VQ_GETARG_INT32(1));
}

Datum
int8_avg(VQ_FUNCTION_ARGS)
{
	int64	   *t = int8_array_state(reinterpret_cast<ArrayHeader *>(VQ_GETARG_VARLENA_P(0)), 2);

	// Count 0 means no rows, hence null, and it also keeps zero out of the divisor below.
	if (t[0] == 0)
		VQ_RETURN_NULL();
	return DirectFunctionCall2(numeric_div, integer_to_numeric_datum(t[1]), integer_to_numeric_datum(t[0]));
}

/*
 * sum(int8) and avg(int8) share a state of three int8 elements: the count
 * of inputs and the exact sum as a 128-bit integer, its low 64 bits first
 * (the sum of 2^63 inputs of any size fits).  The final functions make the
 * numeric results only once: the sum as numeric_add over the inputs would
 * give it, the average as numeric_div of that sum by the count.
 */
static __int128
int8_sum_of_state(const int64 *t)
{
	// The low half must pass through uint64. With t[1] = -1 and t[2] = 0 the sum is
	// 18446744073709551615; widening t[1] directly would extend its sign over the high half and
	// yield -1.
	const unsigned __int128 bits = (static_cast<unsigned __int128>(static_cast<uint64>(t[2])) << 64) |
		static_cast<uint64>(t[1]);

	return static_cast<__int128>(bits);
}

Datum
vq_int8_sum_accum(VQ_FUNCTION_ARGS)
{
	ArrayHeader *transarray = int8_array_state_to_update(fcinfo);
	int64	   *t = int8_array_state(transarray, 3);
	// The input is sign-extended to 128 bits before it becomes unsigned, so negative inputs add
	// correctly modulo 2^128. A sum of 5 plus -7 leaves all bits of -2, stored as t[1] = -2 and
	// t[2] = -1. The input is not tested for null here and must be non-null.
	const unsigned __int128 sum = static_cast<unsigned __int128>(int8_sum_of_state(t)) +
		static_cast<unsigned __int128>(static_cast<__int128>(VQ_GETARG_INT64(1)));

	t[0] = static_cast<int64>(static_cast<uint64>(t[0]) + 1);
	t[1] = static_cast<int64>(static_cast<uint64>(sum));
	t[2] = static_cast<int64>(static_cast<uint64>(sum >> 64));
	VQ_RETURN_POINTER(transarray);
}

Datum
vq_int8_sum_final(VQ_FUNCTION_ARGS)
{
	const int64 *t = int8_array_state(reinterpret_cast<ArrayHeader *>(VQ_GETARG_VARLENA_P(0)), 3);

	// The count tells an empty input from inputs that add up to zero: {0, 0, 0} is null, while 5
	// and -5 leave {2, 0, 0} and give 0.
	if (t[0] == 0)
		VQ_RETURN_NULL();		/* no non-null input */
	return integer_to_numeric_datum(int8_sum_of_state(t));
}

Datum
vq_int8_avg_final(VQ_FUNCTION_ARGS)
{
	const int64 *t = int8_array_state(reinterpret_cast<ArrayHeader *>(VQ_GETARG_VARLENA_P(0)), 3);

	if (t[0] == 0)
		VQ_RETURN_NULL();		/* average of no rows */
	// Sum and count are exact up to this point, so the only rounding in the average is that of
	// this one numeric_div.
	return DirectFunctionCall2(numeric_div, integer_to_numeric_datum(int8_sum_of_state(t)),
							   integer_to_numeric_datum(t[0]));
}
