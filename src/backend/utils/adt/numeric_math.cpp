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

/* The exponential's argument must have an integer part below this. */
constexpr int kExpArgumentLimit = NUMERIC_MAX_RESULT_SCALE * 3;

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
exp_result_scale_of(double x)
{
	double		val = x * kLog10E;

	if (isnan(val))
		val = 0;
	val = Max(val, -static_cast<double>(NUMERIC_MAX_RESULT_SCALE));
	val = Min(val, static_cast<double>(NUMERIC_MAX_RESULT_SCALE));
	return NUMERIC_MIN_SIG_DIGITS - static_cast<int>(val);
}

static int
exp_result_scale(const UnpackedNumeric *x)
{
	return exp_result_scale_of(numericvar_to_double_no_overflow(x));
}

/*
 * Extra working places for a result built from m rounded steps that needs
 * extra_places more than its scale (about its own digit count before the
 * point: the working scales count places after it).  Callers rule out
 * results beyond the stored range first; the clamp (twice the digits of the
 * largest stored value, which an inverted power needs) only keeps the sum in
 * int range.
 */
static int
magnitude_guard(double extra_places, double m)
{
	constexpr double kMaxPlaces = 2 * (32767.0 * kDecDigits + 8);
	double		boost = Min(Max(extra_places, 0.0), kMaxPlaces);

	return static_cast<int>(ceil(boost)) + static_cast<int>(ceil(log10(m + 1.0))) + 1;
}

/*
 * log10 |x| of a non-zero record from its weight and up to five leading
 * digits: within a few units of 1e-16 of the magnitude whatever the weight
 * (no double overflow), but only absolutely, so near 1 it says little
 * about log10 |x| itself.
 */
static double
log10_magnitude(const UnpackedNumeric *x)
{
	int			first = 0;

	while (first < x->digit_count && x->first_digit[first] == 0)
		first++;
	Assert(first < x->digit_count);

	double		mantissa = 0;
	double		unit = 1;

	for (int i = first; i < x->digit_count && i < first + 5; i++)
	{
		mantissa += x->first_digit[i] * unit;
		unit /= kNumericBase;
	}
	return (x->weight - first) * kDecDigits + log10(mantissa);
}

/*
 * log10 |ln |x|| of a non-zero record, to about 1e-14; -Infinity for |x| = 1.
 * Near 1 the logarithm is taken of 1 + t with t = |x| - 1 exact, so that
 * the leading digits of a tiny logarithm are right too.
 */
static double
log10_abs_ln(const UnpackedNumeric *x)
{
	UnpackedNumeric abs_x = *x;

	abs_x.sign = kNumericPos;
	if (compare_vars(&abs_x, &const_zero_point_five) <= 0 || compare_vars(&abs_x, &const_two) >= 0)
		return log10(fabs(log10_magnitude(&abs_x)) * M_LN10);

	UnpackedNumeric t = INIT_UNPACKED_NUMERIC;

	subtract_vars(&abs_x, &const_one, &t);
	if (t.digit_count == 0)
		return -HUGE_VAL;

	double		log10_t = log10_magnitude(&t);
	bool		below_one = t.sign == kNumericNeg;

	release_var(&t);
	/* ln(1 + t) / t differs from 1 by less than |t| */
	if (log10_t < -300)
		return log10_t;

	double		td = pow(10.0, log10_t);

	return log10(fabs(log1p(below_one ? -td : td)));
}

/* The exponential's argument limit: an integer part of 6000 or more. */
[[noreturn]] static void
exp_argument_too_big(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
			 errmsg("argument for function \"exp\" too big")));
	__builtin_unreachable();
}

/* The argument errors of the logarithm, in its order. */
static void
check_ln_argument(const UnpackedNumeric *arg)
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
		if (xintval >= kExpArgumentLimit)
			exp_argument_too_big();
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
	check_ln_argument(arg);

	UnpackedNumeric x = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric xx = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric ni = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric elem = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric fact = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric sum = INIT_UNPACKED_NUMERIC;
	int			local_rscale = rscale + 8;

	copy_var(arg, &x);
	copy_var(&const_two, &fact);

	/*
	 * Square roots until 0.9 < x < 1.1.  The relative error of each root is
	 * an absolute error of the logarithm, so a root of a small x, which
	 * starts places after the point, gets those places more.
	 */
	while (compare_vars(&x, &const_zero_point_nine) <= 0)
	{
		local_rscale++;
		sqrt_var(&x, &x, local_rscale + Max(-x.weight, 0) * kDecDigits / 2);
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

	if (base->digit_count > 0)
	{
		/*
		 * log10 of |base|^m, off by far less than the margins of 1 below.  A
		 * result of 10000^32768 or more cannot be stored, and one below a
		 * tenth of the last place rounds to zero: both are known before any
		 * work.
		 */
		double		log10_power = m * log10_magnitude(base);
		double		log10_result = neg ? -log10_power : log10_power;

		if (log10_result > (SHRT_MAX + 1.0) * kDecDigits + 1)
			ereport(ERROR,
					(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
					 errmsg("value overflows numeric format")));
		if (log10_result < -(rscale + 2.0))
		{
			clear_var(result);
			result->display_scale = rscale;
			return;
		}

		/*
		 * The working scale counts places after the point: a growing power
		 * needs its own digit count more, and every power the count of its
		 * rounded steps.  An inverted one needs the reciprocal's significant
		 * digits (its digits before the point and rscale) in the power,
		 * whose first digit lies as many places after the point: twice its
		 * digit count more.
		 */
		local_rscale += magnitude_guard(neg ? -2 * log10_power : log10_power, m);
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
	 * Before any long work, the result's logarithm exp * ln(base) from the
	 * leading digits of both: an exponential argument beyond the limit fails
	 * now instead of after the work.  Otherwise that logarithm needs as many
	 * places as the result has significant digits (its shown places and its
	 * digits before the point), and the base's logarithm as many more as the
	 * exponent has digits before the point.
	 */
	check_ln_argument(base);

	double		log10_ln_num = log10_abs_ln(base) + log10_magnitude(exp);

	if (log10_ln_num > log10(static_cast<double>(kExpArgumentLimit)) + 1e-9)
		exp_argument_too_big();

	double		ln_num_estimate = pow(10.0, log10_ln_num);

	if ((compare_var_magnitudes(base, &const_one) < 0) != (exp->sign == kNumericNeg))
		ln_num_estimate = -ln_num_estimate;

	int			result_scale = Max(exp_result_scale_of(ln_num_estimate), base->display_scale);

	result_scale = clamp_result_scale(Max(result_scale, exp->display_scale));

	/* a margin of 1 for the estimate, which may round the result scale the other way */
	double		ln_places = Max(result_scale + ln_num_estimate * kLog10E + 1, 0.0) +
		Max(log10_magnitude(exp), 0.0);

	local_rscale = Max(local_rscale, static_cast<int>(ceil(ln_places)) + 8);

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
