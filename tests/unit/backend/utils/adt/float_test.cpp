/*
 * float_test.cpp
 *	  real and double precision through the function manager: the input
 *	  grammar and its refusals, output digits under extra_float_digits (the
 *	  "%g" writer against the formatting routine over hard and random
 *	  values), the overflow and underflow checks, the NaN order and integer
 *	  casts.
 */
#include "builtin_call.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "port/vq_snprintf.h"
#include "utils/float.h"
#include "utils/guc.h"
#include "utils/sortsupport.h"

namespace
{

// Tests here change extra_float_digits, a global that the output routines read. Putting it back to
// 0 on teardown covers an ASSERT that leaves a test in the middle of its loop, so that the next
// test starts from 0.
class FloatTest : public ContextTest
{
protected:
	void TearDown() override
	{
		extra_float_digits = 0;
		ContextTest::TearDown();
	}
};

// A refused text raises the backend's error out of this call, so callers that expect a refusal
// wrap it in catch_error.
double
f8(const char *s)
{
	return DatumGetFloat8(call_builtin("float8in", CStringGetDatum(s)));
}

float
f4(const char *s)
{
	return DatumGetFloat4(call_builtin("float4in", CStringGetDatum(s)));
}

std::string
out8(double d)
{
	return out_text("float8out", Float8GetDatum(d));
}

std::string
out4(float f)
{
	return out_text("float4out", Float4GetDatum(f));
}

TEST_F(FloatTest, Input)
{
	EXPECT_EQ(f8(" 1.5 "), 1.5);
	EXPECT_TRUE(isnan(f8("nan")));
	EXPECT_TRUE(isnan(f8("NAN")));
	EXPECT_EQ(f8("-infinity"), -get_float8_infinity());
	EXPECT_EQ(f8("+INF"), get_float8_infinity());
	EXPECT_EQ(f8("inf"), get_float8_infinity());
	EXPECT_EQ(f8("1e-320"), 1e-320);	/* subnormal: accepted */
	// 1e-40 lies below FLT_MIN (about 1.18e-38) but above the smallest subnormal real (about
	// 1.4e-45), so it is stored as a nonzero subnormal and not refused.
	EXPECT_GT(f4("1e-40"), 0.0f);

	// The C library's strtod accepts hexadecimal numbers and nan(1), so those two have to be
	// refused separately. The message must quote the whole input, blanks and trailing text
	// included.
	for (const char *bad : {"-nan", "NaNx", "1.5x", "", "0x10", "nan(1)", "1e", " ", ".", "e5"})
	{
		CaughtError e = catch_error([&] { f8(bad); });

		EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_TEXT_REPRESENTATION) << bad;
		EXPECT_EQ(e.message, std::string("invalid input syntax for type double precision: \"") + bad + "\"");
	}
	EXPECT_EQ(catch_error([] { f4("0x10"); }).message, "invalid input syntax for type real: \"0x10\"");

	// For real there are two kinds of refusal. 1e400 does not even fit a double, so the message
	// quotes the text; 1e39 and 1e-50 are ordinary doubles that fail only on narrowing, to
	// infinity and to zero, and get the general overflow and underflow messages.
	struct
	{
		bool		real;
		const char *in;
		const char *message;
	}			range[] = {
		{false, "1e400", "\"1e400\" is out of range for type double precision"},
		{false, "1e-400", "\"1e-400\" is out of range for type double precision"},
		{true, "1e400", "\"1e400\" is out of range for type real"},
		{true, "1e39", "value out of range: overflow"},
		{true, "1e-50", "value out of range: underflow"},
	};

	for (const auto &r : range)
	{
		CaughtError e = catch_error([&] { r.real ? (void) f4(r.in) : (void) f8(r.in); });

		EXPECT_EQ(e.sqlerrcode, ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE) << r.in;
		EXPECT_EQ(e.message, r.message);
	}
}

TEST_F(FloatTest, OutputDigits)
{
	// The digit count is the type's decimal precision plus extra_float_digits: 15 for double
	// precision and 6 for real here, 18 and 9 once the setting is 3.
	EXPECT_EQ(out8(1.0 / 3), "0.333333333333333");
	EXPECT_EQ(out4(1.0f / 3), "0.333333");
	extra_float_digits = 3;
	EXPECT_EQ(out8(1.0 / 3), "0.333333333333333315");
	EXPECT_EQ(out4(1.0f / 3), "0.333333343");
	// 15 - 15 leaves 0 digits, which is raised to 1, hence "0.3".
	extra_float_digits = -15;
	EXPECT_EQ(out8(1.0 / 3), "0.3");
	extra_float_digits = 0;
	EXPECT_EQ(out8(get_float8_nan()), "NaN");
	EXPECT_EQ(out8(-get_float8_infinity()), "-Infinity");
	EXPECT_EQ(out8(1e300), "1e+300");
}

/* The text of "%.*g" by the formatting routine, the form the output routines always had. */
std::string
g_text(double value, int precision)
{
	char		buf[128];

	vq_snprintf(buf, sizeof(buf), "%.*g", precision, value);
	return buf;
}

/*
 * Doubles whose shortest or rounded digits are easy to get wrong: the edges
 * of the type and of the subnormals, each power of ten and its neighbours
 * (where the fixed and the exponent form meet), exact halves, sums with a
 * long tail, and random bit patterns, short decimals and widened floats.
 */
std::vector<double>
hard_doubles(int nrandom)
{
	// Some entries carry into another form when rounded: at 15 digits 999999999999999.9 becomes
	// 1e+15, leaving the fixed form, and 0.000099999999999999991 becomes 0.0001, entering it. The
	// form must therefore be chosen from the exponent after rounding.
	std::vector<double> v = {0.0, -0.0, DBL_MIN, -DBL_MIN, DBL_MAX, -DBL_MAX, DBL_TRUE_MIN, -DBL_TRUE_MIN,
							 nextafter(DBL_MIN, 0.0), DBL_EPSILON, 1e-320, 0.1, 0.2, 0.1 + 0.2, 1.0 / 3, 2.0 / 3,
							 0.5, 0.25, 0.125, 0.375, 2.5, 1.5, 9.5, 95, 0.95, 9.95, 99.5, 999.5, 0.05, 0.15, 0.35,
							 5e-5, 9.9999e-5, 0.000099999999999999991, 999999999999999.9, 9999999999999998.0,
							 123456789012345678.0, 9007199254740992.0, 9007199254740993.0, 4503599627370497.5,
							 get_float8_nan(), -get_float8_nan(), get_float8_infinity(), -get_float8_infinity(),
							 static_cast<double>(FLT_MAX), static_cast<double>(FLT_MIN),
							 static_cast<double>(FLT_TRUE_MIN)};

	// The ends of the loop go past the type on purpose of coverage: 1e-324 parses to zero, so its
	// upper neighbour is the smallest subnormal, and at 1e308 the multiples 5 * p and 9.5 * p are
	// infinity.
	for (int e = -324; e <= 308; e++)
	{
		const double p = strtod(("1e" + std::to_string(e)).c_str(), nullptr);

		for (double d : {p, nextafter(p, 0.0), nextafter(p, DBL_MAX), 5 * p, 9.5 * p, -p})
			v.push_back(d);
	}

	// A xorshift generator with a fixed seed, so each run draws the same stream and a failure can
	// be repeated. The state must not be zero, since zero maps to itself.
	uint64		x = 0x2545F4914F6CDD1DULL;
	auto		next = [&x] {
		x ^= x << 13;
		x ^= x >> 7;
		x ^= x << 17;
		return x;
	};

	for (int i = 0; i < nrandom; i++)
	{
		const uint64 bits = next();
		double		d;
		float		f;
		// The float takes the upper half of the same 64 bits. Any pattern may come up, NaNs,
		// infinities and subnormals included, so users of the list must cope with them.
		const uint32 fbits = static_cast<uint32>(bits >> 32);

		memcpy(&d, &bits, sizeof(d));
		memcpy(&f, &fbits, sizeof(f));
		v.push_back(d);
		v.push_back(static_cast<double>(f));
		/* up to 17 digits at any scale; odd tails ending in 5 */
		v.push_back(static_cast<double>(next() % 100000000000000000ULL) * pow(10.0, static_cast<int>(next() % 60) - 40));
		// For example 12 and an exponent of 2 give 125 / 100 = 1.25, which is exact in binary and
		// so a true tie when written with two digits.
		v.push_back(static_cast<double>((next() % 100000) * 10 + 5) / pow(10.0, static_cast<int>(next() % 12)));
	}
	return v;
}

TEST_F(FloatTest, GFormatIsTheFormattingRoutines)
{
	for (double d : hard_doubles(8000))
	{
		for (int precision = 1; precision <= VQ_DOUBLE_G_MAX_PRECISION; precision++)
		{
			// Each precision up to 20 is compared, and above that only the multiples of four (24,
			// 28 and so on), which limits the number of comparisons per value.
			if (precision > 20 && precision % 4 != 0)
				continue;

			char		buf[VQ_DOUBLE_G_BUFSIZE];
			const int	len = vq_format_double_g(d, precision, buf);

			// On failure the value is printed as a hexadecimal float, which identifies the exact
			// double where a rounded decimal could not.
			ASSERT_EQ(std::string(buf), g_text(d, precision)) << precision << " " << std::hexfloat << d;
			// The returned length leaves out the terminating zero byte, which the writer must
			// still store.
			ASSERT_EQ(len, static_cast<int>(strlen(buf)));
		}
	}
}

/* float8out and float4out at every extra_float_digits, with the words of the special values. */
TEST_F(FloatTest, OutputAtEveryExtraDigits)
{
	// The special values are sorted out before any digits are written. The sign of a NaN is
	// dropped, so both NaNs in the list must give "NaN", while infinity keeps its sign.
	auto		want = [](double d, int precision) {
		if (isnan(d))
			return std::string("NaN");
		if (isinf(d))
			return std::string(d > 0 ? "Infinity" : "-Infinity");
		return g_text(d, precision);
	};
	const std::vector<double> values = hard_doubles(300);

	// The loop counter is the setting itself, so every output call in the body sees the current
	// value. It stands at 4 when the loop ends and has to be set again before the fixed cases
	// below.
	for (extra_float_digits = -15; extra_float_digits <= 3; extra_float_digits++)
	{
		for (double d : values)
		{
			/* beyond the float range the narrowing is left to the infinities */
			const float f = fabs(d) > FLT_MAX && isfinite(d) ? (d > 0 ? 1 : -1) * get_float4_infinity()
				: static_cast<float>(d);

			// Over the loop double precision goes from 1 digit to 18.
			ASSERT_EQ(out8(d), want(d, Max(DBL_DIG + extra_float_digits, 1))) << extra_float_digits;
			// Real goes from 1 digit to 9 and stays at 1 for every setting up to -5. Widening f to
			// double for the expected text is exact, so both sides write the same value.
			ASSERT_EQ(out4(f), want(f, Max(FLT_DIG + extra_float_digits, 1))) << extra_float_digits;
		}
	}
	extra_float_digits = 0;
	EXPECT_EQ(out8(-0.0), "-0");
	EXPECT_EQ(out8(DBL_TRUE_MIN), "4.94065645841247e-324");
	EXPECT_EQ(out8(DBL_MAX), "1.79769313486232e+308");
	EXPECT_EQ(out8(0.1 + 0.2), "0.3");
	// The exponent form starts when the decimal exponent reaches the digit count: 1e15 has
	// exponent 15 against 15 digits, while 123456789012345 has exponent 14 and stays fixed. At the
	// small end -4 is the last fixed exponent.
	EXPECT_EQ(out8(1e15), "1e+15");
	EXPECT_EQ(out8(123456789012345.0), "123456789012345");
	EXPECT_EQ(out8(0.0001), "0.0001");
	EXPECT_EQ(out8(0.00001), "1e-05");
	extra_float_digits = 3;
	EXPECT_EQ(out8(0.1 + 0.2), "0.300000000000000044");
	EXPECT_EQ(out8(DBL_TRUE_MIN), "4.94065645841246544e-324");
	EXPECT_EQ(out4(FLT_TRUE_MIN), "1.40129846e-45");
}

TEST_F(FloatTest, OverflowAndUnderflow)
{
	// An infinite result is an overflow only if no operand was infinite, so infinity plus 1
	// passes. A zero quotient from a nonzero dividend is an underflow even when the divisor is
	// infinite.
	struct
	{
		const char *fn;
		double		a,
					b;
		const char *message;	/* null: no error */
	}			cases[] = {
		{"float8mul", 1e308, 10, "value out of range: overflow"},
		{"float8mul", 1e-308, 1e-308, "value out of range: underflow"},
		{"float8pl", INFINITY, 1, nullptr},
		{"float8mi", INFINITY, INFINITY, nullptr},
		{"float8div", 1, 0, "division by zero"},
		{"float8div", 1, -0.0, "division by zero"},
		{"float8div", 1, INFINITY, "value out of range: underflow"},
		{"dpow", 2, -2000, "value out of range: underflow"},
		{"dpow", -8, 1.0 / 3, "a negative number raised to a non-integer power yields a complex result"},
		{"dpow", 0, -1, "zero raised to a negative power is undefined"},
		{"dpow", 2, 1e5, "value out of range: overflow"},
		{"dpow", -2, 1e5 + 1, "value out of range: overflow"},
		{"dpow", 0.5, -INFINITY, nullptr},
		{"dpow", -INFINITY, 3, nullptr},
	};

	for (const auto &c : cases)
	{
		CaughtError e = catch_error([&] { call_builtin(c.fn, Float8GetDatum(c.a), Float8GetDatum(c.b)); });

		EXPECT_EQ(e.raised, c.message != nullptr) << c.fn << " " << c.a << " " << c.b;
		if (c.message)
		{
			EXPECT_EQ(e.message, c.message);
		}
	}
	EXPECT_TRUE(isnan(DatumGetFloat8(call_builtin("float8mi", Float8GetDatum(INFINITY), Float8GetDatum(INFINITY)))));
	EXPECT_EQ(DatumGetFloat8(call_builtin("dpow", Float8GetDatum(0), Float8GetDatum(0))), 1.0);
	// e to the -1000 is about 5e-435, below the smallest subnormal, and e to the 1000 is about
	// 2e434, above DBL_MAX.
	EXPECT_EQ(catch_error([] { call_builtin("dexp", Float8GetDatum(-1000)); }).message,
			  "value out of range: underflow");
	EXPECT_EQ(catch_error([] { call_builtin("dexp", Float8GetDatum(1000)); }).message,
			  "value out of range: overflow");
	EXPECT_EQ(DatumGetFloat8(call_builtin("dlog1", Float8GetDatum(1))), 0.0);
	EXPECT_EQ(catch_error([] { call_builtin("dlog1", Float8GetDatum(0)); }).message, "cannot take logarithm of zero");
	EXPECT_EQ(catch_error([] { call_builtin("dsqrt", Float8GetDatum(-1)); }).message,
			  "cannot take square root of a negative number");
	EXPECT_EQ(catch_error([] { call_builtin("dtof", Float8GetDatum(1e300)); }).message, "value out of range: overflow");
	EXPECT_EQ(DatumGetFloat8(call_builtin("dcbrt", Float8GetDatum(-27))), -3.0);
}

TEST_F(FloatTest, OrderWithNaN)
{
	// NaN equals itself and sorts above infinity, unlike the C operators, for which every ordered
	// comparison with NaN is false. Sorting and indexes need such a total order.
	Datum		nan = Float8GetDatum(get_float8_nan());
	Datum		inf = Float8GetDatum(INFINITY);

	EXPECT_TRUE(DatumGetBool(call_builtin("float8eq", nan, nan)));
	EXPECT_TRUE(DatumGetBool(call_builtin("float8gt", nan, inf)));
	EXPECT_TRUE(DatumGetBool(call_builtin("float8eq", Float8GetDatum(-0.0), Float8GetDatum(0.0))));
	EXPECT_EQ(DatumGetInt32(call_builtin("btfloat8cmp", Float8GetDatum(1), nan)), -1);
	// 1.5 is exact in both types, so the mixed comparison finds them equal; a value such as 0.1
	// would differ after widening.
	EXPECT_EQ(DatumGetInt32(call_builtin("btfloat48cmp", Float4GetDatum(1.5f), Float8GetDatum(1.5))), 0);
	EXPECT_TRUE(isnan(DatumGetFloat4(call_builtin("float4larger", Float4GetDatum(NAN), Float4GetDatum(1)))));
	EXPECT_EQ(DatumGetFloat4(call_builtin("float4smaller", Float4GetDatum(NAN), Float4GetDatum(1))), 1.0f);
	EXPECT_EQ(DatumGetFloat8(call_builtin("dsign", nan)), 0.0);
}

TEST_F(FloatTest, IntegerCasts)
{
	auto		d4 = [](double d) { return DatumGetInt32(call_builtin("dtoi4", Float8GetDatum(d))); };

	EXPECT_EQ(d4(2.5), 3);
	EXPECT_EQ(d4(-2.5), -3);
	EXPECT_EQ(d4(-2147483648.0), INT32_MIN);
	EXPECT_EQ(DatumGetFloat8(call_builtin("dround", Float8GetDatum(0.5))), 1.0);
	EXPECT_EQ(DatumGetFloat8(call_builtin("dround", Float8GetDatum(-0.5))), -1.0);
	// -32767.6 rounds to -32768, the lowest smallint, and is accepted.
	EXPECT_EQ(DatumGetInt16(call_builtin("dtoi2", Float8GetDatum(-32767.6))), -32768);
	// 2147483647.4 is refused although it would round to the highest integer, so being within half
	// of the upper limit is not enough.
	for (double bad : {2147483647.4, static_cast<double>(NAN), -2147483649.0})
		EXPECT_EQ(catch_error([&] { d4(bad); }).message, "integer out of range") << bad;
	// 2147483648 is a power of two and thus exact as a real; the highest integer, one less, is not
	// representable there.
	EXPECT_EQ(catch_error([] { call_builtin("ftoi4", Float4GetDatum(2147483648.0f)); }).message,
			  "integer out of range");
	EXPECT_EQ(catch_error([] { call_builtin("dtoi2", Float8GetDatum(32767.6)); }).message, "smallint out of range");
}

/*
 * Every rounding of a double is exact, halves away from zero: adding 0.5
 * first would itself round (the largest double below 0.5 would become 1, an
 * odd integer above 2^52 the next even one).
 */
TEST_F(FloatTest, RoundingIsExact)
{
	constexpr double kBelowHalf = 0.49999999999999994;	/* the largest double below 0.5 */
	struct
	{
		double		in,
					out;
	}			cases[] = {
		{kBelowHalf, 0}, {-kBelowHalf, 0}, {0.5, 1}, {-0.5, -1}, {2.5, 3}, {-2.5, -3},
		{1.4999999999999998, 1}, {4503599627370497.0, 4503599627370497.0},
		{-4503599627370497.0, -4503599627370497.0}, {32766.5, 32767}, {-32767.5, -32768},
	};

	for (const auto &c : cases)
	{
		EXPECT_EQ(DatumGetFloat8(call_builtin("dround", Float8GetDatum(c.in))), c.out) << c.in;
		// The rows around 2^52 do not fit an integer and are checked through dround alone.
		if (fabs(c.out) < 2147483648.0)
		{
			EXPECT_EQ(DatumGetInt32(call_builtin("dtoi4", Float8GetDatum(c.in))), c.out) << c.in;
		}
		// The bound includes 32768 for the sake of the row that gives -32768; no row gives +32768.
		if (fabs(c.out) <= 32768.0)
		{
			EXPECT_EQ(DatumGetInt16(call_builtin("dtoi2", Float8GetDatum(c.in))), c.out) << c.in;
		}
		// The real casts run only on inputs that survive narrowing. kBelowHalf would become 0.5 as
		// a real and rightly round to 1, not 0.
		if (fabs(c.out) <= 32768.0 && static_cast<float>(c.in) == c.in)
		{
			EXPECT_EQ(DatumGetInt32(call_builtin("ftoi4", Float4GetDatum(static_cast<float>(c.in)))), c.out) << c.in;
			EXPECT_EQ(DatumGetInt16(call_builtin("ftoi2", Float4GetDatum(static_cast<float>(c.in)))), c.out) << c.in;
		}
	}
	EXPECT_EQ(DatumGetFloat8(call_builtin("dround", Float8GetDatum(-0.4))), 0.0);
	// -0.0 equals 0.0, so the comparison above cannot see the sign; signbit checks that a negative
	// input rounded to zero keeps it.
	EXPECT_TRUE(signbit(DatumGetFloat8(call_builtin("dround", Float8GetDatum(-0.4)))));
	EXPECT_TRUE(isnan(DatumGetFloat8(call_builtin("dround", Float8GetDatum(NAN)))));
}

/*
 * Arguments outside a trigonometric function's domain, and an angle that
 * underflows, are "input is out of range"; NaN passes through.
 */
TEST_F(FloatTest, TrigonometryDomains)
{
	// The values just past 1 and -1 are the neighbouring doubles, so the domain check may have no
	// tolerance. datan is absent because it accepts infinity, as checked below.
	struct
	{
		const char *fn;
		double		arg;
	}			bad[] = {
		{"dsin", INFINITY}, {"dsin", -INFINITY}, {"dcos", INFINITY}, {"dcos", -INFINITY},
		{"dtan", INFINITY}, {"dtan", -INFINITY}, {"dcot", INFINITY}, {"dcot", -INFINITY},
		{"dacos", 1.0000000000000002}, {"dacos", -INFINITY}, {"dasin", -1.0000000000000002},
		{"dasin", INFINITY},
	};

	for (const auto &b : bad)
	{
		CaughtError e = catch_error([&] { call_builtin(b.fn, Float8GetDatum(b.arg)); });

		EXPECT_EQ(e.sqlerrcode, ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE) << b.fn << "(" << b.arg << ")";
		EXPECT_EQ(e.message, "input is out of range") << b.fn << "(" << b.arg << ")";
	}
	for (const char *fn : {"dsin", "dcos", "dtan", "dcot", "dacos", "dasin", "datan"})
		EXPECT_TRUE(isnan(DatumGetFloat8(call_builtin(fn, Float8GetDatum(NAN))))) << fn;
	EXPECT_EQ(DatumGetFloat8(call_builtin("dacos", Float8GetDatum(-1.0))), M_PI);
	EXPECT_EQ(DatumGetFloat8(call_builtin("datan", Float8GetDatum(-INFINITY))), -M_PI_2);

	auto		atan2_of = [](double y, double x) {
		return DatumGetFloat8(call_builtin("datan2", Float8GetDatum(y), Float8GetDatum(x)));
	};

	// The quotient underflows here, but with a negative x the angle is pi, so there is no error.
	// Only a nonzero y with a finite positive x, as in the last two checks, has a true angle too
	// small for a double.
	EXPECT_EQ(atan2_of(1e-300, -1e300), M_PI);
	EXPECT_EQ(atan2_of(1, INFINITY), 0.0);
	EXPECT_EQ(atan2_of(0, 1), 0.0);
	EXPECT_EQ(atan2_of(INFINITY, INFINITY), M_PI_4);
	EXPECT_EQ(catch_error([&] { atan2_of(1e-300, 1e300); }).message, "input is out of range");
	EXPECT_EQ(catch_error([&] { atan2_of(-1e-300, 1e300); }).message, "input is out of range");
}

TEST_F(FloatTest, WidthBucket)
{
	auto		wb = [](double o, double b1, double b2, int c) {
		return DatumGetInt32(call_builtin("width_bucket_float8", Float8GetDatum(o), Float8GetDatum(b1),
										  Float8GetDatum(b2), Int32GetDatum(c)));
	};

	// Each bucket is 10.036 / 5 = 2.0072 wide, and 5.326 / 2.0072 is about 2.65, which is bucket
	// 3. An operand equal to the upper bound falls in the overflow bucket, count + 1, and one
	// below the lower bound in bucket 0.
	EXPECT_EQ(wb(5.35, 0.024, 10.06, 5), 3);
	EXPECT_EQ(wb(10.06, 0.024, 10.06, 5), 6);
	EXPECT_EQ(wb(-1, 0.024, 10.06, 5), 0);
	// With descending bounds the buckets are counted down from 10.06: 4.71 / 2.0072 is about 2.35,
	// again bucket 3.
	EXPECT_EQ(wb(5.35, 10.06, 0.024, 5), 3);
	EXPECT_EQ(catch_error([&] { wb(0, 1, 1, 5); }).message, "lower bound cannot equal upper bound");
	/* bounds whose difference overflows a double */
	EXPECT_EQ(wb(0, -1e308, 1e308, 10), 6);
	// The operand lies 2.5 / 3 of the way up; that share of 2147483647 is about 1789569705.8, cut
	// to a whole number and increased by one.
	EXPECT_EQ(wb(1e308, -1.5e308, 1.5e308, 2147483647), 1789569706);
	// The operand is at the upper bound, so the result would be count + 1 = 2147483648, which no
	// integer holds.
	EXPECT_EQ(catch_error([&] { wb(1, 0, 1, 2147483647); }).message, "integer out of range");
}

} // namespace

namespace
{

TEST_F(FloatTest, SortSupportComparators)
{
	// The comparators start out null, so the checks after the calls prove that the support
	// functions set them. Those checks are ASSERTs because the lines below call through the
	// pointers.
	SortSupportData s4 = {nullptr};
	SortSupportData s8 = {nullptr};

	call_builtin("btfloat4sortsupport", PointerGetDatum(&s4));
	call_builtin("btfloat8sortsupport", PointerGetDatum(&s8));
	ASSERT_NE(s4.comparator, nullptr);
	ASSERT_NE(s8.comparator, nullptr);
	// The sort comparators must keep the same order as the comparison functions: NaN above
	// infinity, NaN equal to NaN, and the two zeros equal.
	EXPECT_GT(s4.comparator(Float4GetDatum(NAN), Float4GetDatum(INFINITY), &s4), 0);
	EXPECT_LT(s4.comparator(Float4GetDatum(1), Float4GetDatum(2), &s4), 0);
	EXPECT_EQ(s8.comparator(Float8GetDatum(NAN), Float8GetDatum(NAN), &s8), 0);
	EXPECT_EQ(s8.comparator(Float8GetDatum(-0.0), Float8GetDatum(0.0), &s8), 0);
}

} // namespace
