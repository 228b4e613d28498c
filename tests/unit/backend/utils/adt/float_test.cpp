/*
 * float_test.cpp
 *	  real and double precision through the function manager: the input
 *	  grammar and its refusals, output digits under extra_float_digits, the
 *	  overflow and underflow checks, the NaN order and integer casts.
 */
#include "builtin_call.h"

#include <math.h>

#include "utils/float.h"
#include "utils/guc.h"
#include "utils/sortsupport.h"

namespace
{

class FloatTest : public ContextTest
{
protected:
	void TearDown() override
	{
		extra_float_digits = 0;
		ContextTest::TearDown();
	}
};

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
	EXPECT_GT(f4("1e-40"), 0.0f);

	for (const char *bad : {"-nan", "NaNx", "1.5x", "", "0x10", "nan(1)", "1e", " ", ".", "e5"})
	{
		CaughtError e = catch_error([&] { f8(bad); });

		EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_TEXT_REPRESENTATION) << bad;
		EXPECT_EQ(e.message, std::string("invalid input syntax for type double precision: \"") + bad + "\"");
	}
	EXPECT_EQ(catch_error([] { f4("0x10"); }).message, "invalid input syntax for type real: \"0x10\"");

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
	EXPECT_EQ(out8(1.0 / 3), "0.333333333333333");
	EXPECT_EQ(out4(1.0f / 3), "0.333333");
	extra_float_digits = 3;
	EXPECT_EQ(out8(1.0 / 3), "0.333333333333333315");
	EXPECT_EQ(out4(1.0f / 3), "0.333333343");
	extra_float_digits = -15;
	EXPECT_EQ(out8(1.0 / 3), "0.3");
	extra_float_digits = 0;
	EXPECT_EQ(out8(get_float8_nan()), "NaN");
	EXPECT_EQ(out8(-get_float8_infinity()), "-Infinity");
	EXPECT_EQ(out8(1e300), "1e+300");
}

TEST_F(FloatTest, OverflowAndUnderflow)
{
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
	Datum		nan = Float8GetDatum(get_float8_nan());
	Datum		inf = Float8GetDatum(INFINITY);

	EXPECT_TRUE(DatumGetBool(call_builtin("float8eq", nan, nan)));
	EXPECT_TRUE(DatumGetBool(call_builtin("float8gt", nan, inf)));
	EXPECT_TRUE(DatumGetBool(call_builtin("float8eq", Float8GetDatum(-0.0), Float8GetDatum(0.0))));
	EXPECT_EQ(DatumGetInt32(call_builtin("btfloat8cmp", Float8GetDatum(1), nan)), -1);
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
	EXPECT_EQ(DatumGetInt16(call_builtin("dtoi2", Float8GetDatum(-32767.6))), -32768);
	for (double bad : {2147483647.4, static_cast<double>(NAN), -2147483649.0})
		EXPECT_EQ(catch_error([&] { d4(bad); }).message, "integer out of range") << bad;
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
		if (fabs(c.out) < 2147483648.0)
		{
			EXPECT_EQ(DatumGetInt32(call_builtin("dtoi4", Float8GetDatum(c.in))), c.out) << c.in;
		}
		if (fabs(c.out) <= 32768.0)
		{
			EXPECT_EQ(DatumGetInt16(call_builtin("dtoi2", Float8GetDatum(c.in))), c.out) << c.in;
		}
		if (fabs(c.out) <= 32768.0 && static_cast<float>(c.in) == c.in)
		{
			EXPECT_EQ(DatumGetInt32(call_builtin("ftoi4", Float4GetDatum(static_cast<float>(c.in)))), c.out) << c.in;
			EXPECT_EQ(DatumGetInt16(call_builtin("ftoi2", Float4GetDatum(static_cast<float>(c.in)))), c.out) << c.in;
		}
	}
	EXPECT_EQ(DatumGetFloat8(call_builtin("dround", Float8GetDatum(-0.4))), 0.0);
	EXPECT_TRUE(signbit(DatumGetFloat8(call_builtin("dround", Float8GetDatum(-0.4)))));
	EXPECT_TRUE(isnan(DatumGetFloat8(call_builtin("dround", Float8GetDatum(NAN)))));
}

/*
 * Arguments outside a trigonometric function's domain, and an angle that
 * underflows, are "input is out of range"; NaN passes through.
 */
TEST_F(FloatTest, TrigonometryDomains)
{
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

	EXPECT_EQ(wb(5.35, 0.024, 10.06, 5), 3);
	EXPECT_EQ(wb(10.06, 0.024, 10.06, 5), 6);
	EXPECT_EQ(wb(-1, 0.024, 10.06, 5), 0);
	EXPECT_EQ(wb(5.35, 10.06, 0.024, 5), 3);
	EXPECT_EQ(catch_error([&] { wb(0, 1, 1, 5); }).message, "lower bound cannot equal upper bound");
	/* bounds whose difference overflows a double */
	EXPECT_EQ(wb(0, -1e308, 1e308, 10), 6);
	EXPECT_EQ(wb(1e308, -1.5e308, 1.5e308, 2147483647), 1789569706);
	EXPECT_EQ(catch_error([&] { wb(1, 0, 1, 2147483647); }).message, "integer out of range");
}

} // namespace

namespace
{

TEST_F(FloatTest, SortSupportComparators)
{
	SortSupportData s4 = {nullptr};
	SortSupportData s8 = {nullptr};

	call_builtin("btfloat4sortsupport", PointerGetDatum(&s4));
	call_builtin("btfloat8sortsupport", PointerGetDatum(&s8));
	ASSERT_NE(s4.comparator, nullptr);
	ASSERT_NE(s8.comparator, nullptr);
	EXPECT_GT(s4.comparator(Float4GetDatum(NAN), Float4GetDatum(INFINITY), &s4), 0);
	EXPECT_LT(s4.comparator(Float4GetDatum(1), Float4GetDatum(2), &s4), 0);
	EXPECT_EQ(s8.comparator(Float8GetDatum(NAN), Float8GetDatum(NAN), &s8), 0);
	EXPECT_EQ(s8.comparator(Float8GetDatum(-0.0), Float8GetDatum(0.0), &s8), 0);
}

} // namespace
