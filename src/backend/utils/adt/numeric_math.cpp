/*
 * numeric_math.cpp
 *	  Square root, exponential, logarithms and powers of numeric values.
 *
 * Each SQL function picks a result scale giving at least 16 significant
 * digits (never below its inputs' display scales, never above 1000); the
 * inner routines work a few places beyond it and round once at the end.
 */
#include "vortaq.h"

#include <limits.h>
#include <math.h>

#include "utils/fmgrprotos.h"
#include "utils/numeric.h"

/* log10(e): estimates the decimal size of an exponential. */
constexpr double kLog10E = 0.434294481903252;

static int
clamp_result_scale(int rscale)
{
	rscale = Max(rscale, NUMERIC_MIN_DISPLAY_SCALE);
	return Min(rscale, NUMERIC_MAX_DISPLAY_SCALE);
}

/* The scale that gives sig significant digits for a value of that weight. */
static int
scale_for_weight(int weight, int sig)
{
	int			dec_digits = (weight + 1) * kDecDigits;

	if (dec_digits > 1)
		return sig - static_cast<int>(log10(dec_digits - 1));
	if (dec_digits < 1)
		return sig - static_cast<int>(log10(1 - dec_digits));
	return sig;
}

/* 16 minus the decimal exponent of e^x, the estimate clamped to +-2000 first. */
static int
exp_result_scale(const UnpackedNumeric *x)
{
	double		val = numericvar_to_double_no_overflow(x) * kLog10E;

	if (isnan(val))
		val = 0;
	val = Max(val, -static_cast<double>(NUMERIC_MAX_RESULT_SCALE));
	val = Min(val, static_cast<double>(NUMERIC_MAX_RESULT_SCALE));
	return NUMERIC_MIN_SIG_DIGITS - static_cast<int>(val);
}

/*
 * Extra working places for a result that has about int_digits decimal digits
 * before the point and is built from m rounded steps: the working scales
 * count places after the point, so a large result needs its own digit count
 * more to keep its last shown places right.  Results beyond the stored
 * range (weight 32767) fail anyway, so the boost stops there.
 */
static int
magnitude_guard(double int_digits, double m)
{
	constexpr double kMaxDigits = 32767.0 * kDecDigits + 8;
	double		boost = Min(Max(int_digits, 0.0), kMaxDigits);

	return static_cast<int>(ceil(boost)) + static_cast<int>(ceil(log10(m + 1.0))) + 1;
}

void
sqrt_var(const UnpackedNumeric *arg, UnpackedNumeric *result, int rscale)
{
	int			stat = compare_vars(arg, &const_zero);

	if (stat == 0)
	{
		clear_var(result);
		result->display_scale = rscale;
		return;
	}
	if (stat < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
				 errmsg("cannot take square root of a negative number")));

	int			local_rscale = rscale + 8;
	UnpackedNumeric tmp_arg = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric tmp_val = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric last_val = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric guess = INIT_UNPACKED_NUMERIC;

	copy_var(arg, &tmp_arg);
	alloc_var_digits(&guess, 1);
	guess.first_digit[0] = static_cast<NumericDigit>(tmp_arg.first_digit[0] / 2);
	if (guess.first_digit[0] == 0)
		guess.first_digit[0] = 1;
	guess.weight = tmp_arg.weight / 2;
	guess.sign = kNumericPos;
	guess.display_scale = 0;
	copy_var(&guess, &last_val);

	for (;;)
	{
		div_var_fast(&tmp_arg, &guess, &tmp_val, local_rscale, true);
		add_vars(&guess, &tmp_val, &guess);
		multiply_vars(&guess, &const_zero_point_five, &guess, local_rscale);
		if (compare_vars(&last_val, &guess) == 0)
			break;
		copy_var(&guess, &last_val);
	}
	round_var_to_scale(&guess, rscale);
	copy_var(&guess, result);
	release_var(&guess);
	release_var(&tmp_arg);
	release_var(&tmp_val);
	release_var(&last_val);
}

void
exp_series(const UnpackedNumeric *arg, UnpackedNumeric *result, int rscale)
{
	UnpackedNumeric x = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric xpow = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric ifac = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric elem = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric ni = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric sum = INIT_UNPACKED_NUMERIC;
	int			ndiv2 = 0;
	int			local_rscale = rscale + 8;

	copy_var(arg, &x);
	/* halve into 0 <= x <= 0.01, square back afterwards */
	while (compare_vars(&x, &const_zero_point_01) > 0)
	{
		ndiv2++;
		local_rscale++;
		multiply_vars(&x, &const_zero_point_five, &x, x.display_scale + 1);
	}

	add_vars(&const_one, &x, &sum);
	copy_var(&x, &xpow);
	copy_var(&const_one, &ifac);
	copy_var(&const_one, &ni);
	for (;;)
	{
		add_vars(&ni, &const_one, &ni);
		multiply_vars(&xpow, &x, &xpow, local_rscale);
		multiply_vars(&ifac, &ni, &ifac, 0);
		div_var_fast(&xpow, &ifac, &elem, local_rscale, true);
		if (elem.digit_count == 0)
			break;
		add_vars(&sum, &elem, &sum);
	}
	while (ndiv2-- > 0)
		multiply_vars(&sum, &sum, &sum, local_rscale);

	copy_var(&sum, result);
	release_var(&sum);
	release_var(&x);
	release_var(&xpow);
	release_var(&ifac);
	release_var(&elem);
	release_var(&ni);
}

void
exp_var(const UnpackedNumeric *arg, UnpackedNumeric *result, int rscale)
{
	UnpackedNumeric x = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric e = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric res = INIT_UNPACKED_NUMERIC;
	bool		xneg = false;
	int			xintval = 0;

	copy_var(arg, &x);
	if (x.sign == kNumericNeg)
	{
		xneg = true;
		x.sign = kNumericPos;
	}

	/* split off the integer part */
	while (x.weight >= 0)
	{
		xintval *= kNumericBase;
		if (x.digit_count > 0)
		{
			xintval += x.first_digit[0];
			x.first_digit++;
			x.digit_count--;
		}
		x.weight--;
		if (xintval >= NUMERIC_MAX_RESULT_SCALE * 3)
			ereport(ERROR,
					(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
					 errmsg("argument for function \"exp\" too big")));
	}

	int			local_rscale = rscale + 4;

	/* e^n has about n log10(e) digits before the point */
	if (xintval > 0 && !xneg)
		local_rscale += magnitude_guard(xintval * kLog10E, xintval);
	exp_series(&x, &res, local_rscale);
	if (xintval > 0)
	{
		exp_series(&const_one, &e, local_rscale);
		power_var_int(&e, xintval, &e, local_rscale);
		multiply_vars(&e, &res, &res, local_rscale);
	}
	if (xneg)
		div_var_fast(&const_one, &res, &res, rscale, true);
	else
		round_var_to_scale(&res, rscale);

	copy_var(&res, result);
	release_var(&res);
	release_var(&x);
	release_var(&e);
}

void
ln_var(const UnpackedNumeric *arg, UnpackedNumeric *result, int rscale)
{
	int			cmp = compare_vars(arg, &const_zero);

	if (cmp == 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_ARGUMENT_FOR_LOG),
				 errmsg("cannot take logarithm of zero")));
	else if (cmp < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_ARGUMENT_FOR_LOG),
				 errmsg("cannot take logarithm of a negative number")));

	UnpackedNumeric x = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric xx = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric ni = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric elem = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric fact = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric sum = INIT_UNPACKED_NUMERIC;
	int			local_rscale = rscale + 8;

	copy_var(arg, &x);
	copy_var(&const_two, &fact);

	/* square roots until 0.9 < x < 1.1 */
	while (compare_vars(&x, &const_zero_point_nine) <= 0)
	{
		local_rscale++;
		sqrt_var(&x, &x, local_rscale);
		multiply_vars(&fact, &const_two, &fact, 0);
	}
	while (compare_vars(&x, &const_one_point_one) >= 0)
	{
		local_rscale++;
		sqrt_var(&x, &x, local_rscale);
		multiply_vars(&fact, &const_two, &fact, 0);
	}

	/* z = (x - 1) / (x + 1); ln x = 2 (z + z^3/3 + z^5/5 + ...) */
	subtract_vars(&x, &const_one, &sum);
	add_vars(&x, &const_one, &elem);
	div_var_fast(&sum, &elem, &sum, local_rscale, true);
	copy_var(&sum, &xx);
	multiply_vars(&sum, &sum, &x, local_rscale);
	copy_var(&const_one, &ni);
	for (;;)
	{
		add_vars(&ni, &const_two, &ni);
		multiply_vars(&xx, &x, &xx, local_rscale);
		div_var_fast(&xx, &ni, &elem, local_rscale, true);
		if (elem.digit_count == 0)
			break;
		add_vars(&sum, &elem, &sum);
		if (elem.weight < (sum.weight - local_rscale * 2 / kDecDigits))
			break;
	}
	multiply_vars(&sum, &fact, &sum, rscale);

	copy_var(&sum, result);
	release_var(&sum);
	release_var(&x);
	release_var(&xx);
	release_var(&ni);
	release_var(&elem);
	release_var(&fact);
}

void
log_in_base(const UnpackedNumeric *base, const UnpackedNumeric *num, UnpackedNumeric *result)
{
	UnpackedNumeric ln_base = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric ln_num = INIT_UNPACKED_NUMERIC;
	int			rscale = scale_for_weight(num->weight, NUMERIC_MIN_SIG_DIGITS);

	rscale = Max(rscale, base->display_scale);
	rscale = Max(rscale, num->display_scale);
	rscale = clamp_result_scale(rscale);

	ln_var(base, &ln_base, rscale + 8);
	ln_var(num, &ln_num, rscale + 8);
	ln_base.display_scale = rscale;
	ln_num.display_scale = rscale;

	div_var_fast(&ln_num, &ln_base, result, division_scale(&ln_num, &ln_base), true);
	release_var(&ln_base);
	release_var(&ln_num);
}

void
power_var_int(const UnpackedNumeric *base, int32 exp, UnpackedNumeric *result, int rscale)
{
	switch (exp)
	{
		case 0:
			copy_var(&const_one, result);
			result->display_scale = rscale;
			return;
		case 1:
			copy_var(base, result);
			round_var_to_scale(result, rscale);
			return;
		case -1:
			div_var(&const_one, base, result, rscale, true);
			return;
		case 2:
			multiply_vars(base, base, result, rscale);
			return;
		default:
			break;
	}

	bool		neg = exp < 0;
	uint32		m = neg ? 0u - static_cast<uint32>(exp) : static_cast<uint32>(exp);
	int			local_rscale = rscale + 4;

	/*
	 * The working scale counts places after the point: a result that is
	 * large (a growing power, or the inverse of a shrinking one) needs its
	 * own digit count more, and every power the count of its rounded steps.
	 * log10 of the base is bounded from its first digit and weight.
	 */
	if (base->digit_count > 0)
	{
		double		log10_hi = base->weight * kDecDigits + log10(base->first_digit[0] + 1.0);
		double		log10_lo = base->weight * kDecDigits + log10(static_cast<double>(base->first_digit[0]));

		local_rscale += magnitude_guard(neg ? -(m * log10_lo) : m * log10_hi, m);
	}
	UnpackedNumeric square = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric res = INIT_UNPACKED_NUMERIC;

	copy_var(base, &square);
	copy_var((m & 1) ? base : &const_one, &res);
	while ((m >>= 1) > 0)
	{
		multiply_vars(&square, &square, &square, local_rscale);
		if (m & 1)
			multiply_vars(&square, &res, &res, local_rscale);
		if (square.weight > SHRT_MAX || res.weight > SHRT_MAX)
		{
			/* the result must overflow, or underflow to zero */
			if (!neg)
				ereport(ERROR,
						(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
						 errmsg("value overflows numeric format")));
			clear_var(&res);
			neg = false;
			break;
		}
	}
	if (neg)
		div_var_fast(&const_one, &res, &res, rscale, true);
	else
		round_var_to_scale(&res, rscale);

	copy_var(&res, result);
	release_var(&res);
	release_var(&square);
}

void
power_general(const UnpackedNumeric *base, const UnpackedNumeric *exp, UnpackedNumeric *result)
{
	if (exp->digit_count == 0 || exp->digit_count <= exp->weight + 1)
	{
		int64		expval64;

		if (var_to_int64(exp, &expval64) && expval64 >= INT32_MIN && expval64 <= INT32_MAX)
		{
			int			rscale = clamp_result_scale(Max(NUMERIC_MIN_SIG_DIGITS, base->display_scale));

			power_var_int(base, static_cast<int32>(expval64), result, rscale);
			return;
		}
	}

	if (compare_vars(base, &const_zero) == 0)
	{
		clear_var(result);
		result->display_scale = NUMERIC_MIN_SIG_DIGITS;
		return;
	}

	int			rscale = scale_for_weight(base->weight, NUMERIC_MIN_SIG_DIGITS * 2);

	rscale = Max(rscale, base->display_scale * 2);
	rscale = Max(rscale, exp->display_scale * 2);
	rscale = Max(rscale, NUMERIC_MIN_DISPLAY_SCALE * 2);
	rscale = Min(rscale, NUMERIC_MAX_DISPLAY_SCALE * 2);

	int			local_rscale = rscale + 8;
	UnpackedNumeric ln_base = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric ln_num = INIT_UNPACKED_NUMERIC;

	/*
	 * A large result shows as many more digits as it has before the point,
	 * and each needs one more correct place of the logarithm.
	 */
	double		log10_base = base->weight * kDecDigits + log10(base->first_digit[0] + 1.0);
	double		int_digits = numericvar_to_double_no_overflow(exp) * log10_base;

	local_rscale += magnitude_guard(int_digits, 1);

	ln_var(base, &ln_base, local_rscale);
	multiply_vars(&ln_base, exp, &ln_num, local_rscale);

	rscale = exp_result_scale(&ln_num);
	rscale = Max(rscale, base->display_scale);
	rscale = Max(rscale, exp->display_scale);
	rscale = clamp_result_scale(rscale);

	exp_var(&ln_num, result, rscale);
	release_var(&ln_base);
	release_var(&ln_num);
}

/* ---------- SQL-callable functions ---------- */

/* One stored argument in, one computed record out; NaN in, NaN out. */
template <typename Op>
static Datum
numeric_math1(Datum arg, Op op)
{
	Numeric		num = DatumGetNumeric(arg);

	if (numeric_is_nan(num))
		return NumericGetDatum(make_result(&const_nan));

	UnpackedNumeric x;
	UnpackedNumeric result = INIT_UNPACKED_NUMERIC;

	unpack_numeric(num, &x);
	op(&x, &result);

	Numeric		res = make_result(&result);

	release_var(&result);
	return NumericGetDatum(res);
}

Datum
numeric_sqrt(VQ_FUNCTION_ARGS)
{
	return numeric_math1(VQ_GETARG_DATUM(0), [](const UnpackedNumeric *x, UnpackedNumeric *r) {
		int			sweight = (x->weight + 1) * kDecDigits / 2 - 1;
		int			rscale = NUMERIC_MIN_SIG_DIGITS - sweight;

		rscale = clamp_result_scale(Max(rscale, x->display_scale));
		sqrt_var(x, r, rscale);
	});
}

Datum
numeric_exp(VQ_FUNCTION_ARGS)
{
	return numeric_math1(VQ_GETARG_DATUM(0), [](const UnpackedNumeric *x, UnpackedNumeric *r) {
		int			rscale = clamp_result_scale(Max(exp_result_scale(x), x->display_scale));

		exp_var(x, r, rscale);
	});
}

Datum
numeric_ln(VQ_FUNCTION_ARGS)
{
	return numeric_math1(VQ_GETARG_DATUM(0), [](const UnpackedNumeric *x, UnpackedNumeric *r) {
		int			rscale = scale_for_weight(x->weight, NUMERIC_MIN_SIG_DIGITS);

		rscale = clamp_result_scale(Max(rscale, x->display_scale));
		ln_var(x, r, rscale);
	});
}

Datum
numeric_log(VQ_FUNCTION_ARGS)
{
	Numeric		num1 = VQ_GETARG_NUMERIC(0);
	Numeric		num2 = VQ_GETARG_NUMERIC(1);

	if (numeric_is_nan(num1) || numeric_is_nan(num2))
		VQ_RETURN_NUMERIC(make_result(&const_nan));

	UnpackedNumeric base,
				num,
				result = INIT_UNPACKED_NUMERIC;

	unpack_numeric(num1, &base);
	unpack_numeric(num2, &num);
	log_in_base(&base, &num, &result);

	Numeric		res = make_result(&result);

	release_var(&result);
	VQ_RETURN_NUMERIC(res);
}

Datum
numeric_power(VQ_FUNCTION_ARGS)
{
	Numeric		num1 = VQ_GETARG_NUMERIC(0);
	Numeric		num2 = VQ_GETARG_NUMERIC(1);

	if (numeric_is_nan(num1) || numeric_is_nan(num2))
		VQ_RETURN_NUMERIC(make_result(&const_nan));

	UnpackedNumeric base,
				exponent,
				exp_trunc = INIT_UNPACKED_NUMERIC,
				result = INIT_UNPACKED_NUMERIC;

	unpack_numeric(num1, &base);
	unpack_numeric(num2, &exponent);
	copy_var(&exponent, &exp_trunc);
	truncate_var_to_scale(&exp_trunc, 0);

	if (compare_vars(&base, &const_zero) == 0 && compare_vars(&exponent, &const_zero) < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
				 errmsg("zero raised to a negative power is undefined")));
	if (compare_vars(&base, &const_zero) < 0 && compare_vars(&exponent, &exp_trunc) != 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
				 errmsg("a negative number raised to a non-integer power yields a complex result")));

	power_general(&base, &exponent, &result);

	Numeric		res = make_result(&result);

	release_var(&result);
	release_var(&exp_trunc);
	VQ_RETURN_NUMERIC(res);
}
