/*
 * aggregates_test.cpp
 *	  Transition and final functions of the float and numeric statistics
 *	  aggregates driven row by row through the function manager (outside an
 *	  aggregate, so every transition builds a new state), and numeric type
 *	  modifier input.
 */
#include "builtin_call.h"

#include <math.h>

#include <vector>

#include "utils/array.h"

namespace
{

class AggregatesTest : public ContextTest
{
};

Datum
num(const char *s)
{
	return call_builtin("numeric_in", CStringGetDatum(s), ObjectIdGetDatum(0), Int32GetDatum(-1));
}

Datum
float8_state(std::initializer_list<double> values)
{
	Datum		d[6];
	int			n = 0;

	for (double v : values)
		d[n++] = Float8GetDatum(v);
	return PointerGetDatum(construct_array(d, n, 701, 8, false, 'd'));
}

std::vector<double>
float8_elems(Datum state)
{
	Datum	   *e;
	int			n;

	deconstruct_array(reinterpret_cast<ArrayHeader *>(state), 701, 8, false, 'd', &e, nullptr, &n);
	std::vector<double> v;

	for (int i = 0; i < n; i++)
		v.push_back(DatumGetFloat8(e[i]));
	return v;
}

/* A final function's result; *isnull tells SQL null. */
Datum
call_final(const char *fn, Datum state, bool *isnull)
{
	FunctionLookupInfo flinfo;
	FunctionCallFrame f;

	fmgr_info(fmgr_internal_function(fn), &flinfo);
	InitFunctionCallFrame(&f, &flinfo, 1, InvalidOid, nullptr, nullptr);
	f.arg[0] = state;
	f.argnull[0] = false;
	Datum		r = FunctionCallInvoke(&f);

	*isnull = f.isnull;
	return r;
}

/* A float final function's result, or NAN standing for SQL null. */
double
final8(const char *fn, Datum state)
{
	bool		isnull;
	Datum		r = call_final(fn, state, &isnull);

	return isnull ? NAN : DatumGetFloat8(r);
}

TEST_F(AggregatesTest, FloatStates)
{
	Datum		start = float8_state({0, 0, 0});
	Datum		next = call_builtin("float8_accum", start, Float8GetDatum(2));

	EXPECT_EQ(float8_elems(next), (std::vector<double>{1, 2, 4}));
	EXPECT_EQ(float8_elems(start), (std::vector<double>{0, 0, 0}));

	EXPECT_TRUE(isnan(final8("float8_avg", start)));
	EXPECT_TRUE(isnan(final8("float8_var_samp", next)));
	EXPECT_TRUE(isnan(final8("float8_stddev_samp", next)));
	EXPECT_EQ(final8("float8_var_pop", next), 0.0);
	EXPECT_EQ(final8("float8_stddev_pop", next), 0.0);

	Datum		s = start;

	for (double x : {1.0, 2.0, 3.0, 4.0})
		s = call_builtin("float4_accum", s, Float4GetDatum(static_cast<float>(x)));
	EXPECT_EQ(final8("float8_avg", s), 2.5);
	EXPECT_NEAR(final8("float8_stddev_samp", s), 1.2909944487358056, 1e-15);
	EXPECT_NEAR(final8("float8_var_pop", s), 1.25, 1e-15);

	EXPECT_EQ(catch_error([&] { call_builtin("float8_accum", start, Float8GetDatum(1e200)); }).message,
			  "value out of range: overflow");
	EXPECT_FALSE(catch_error([&] { call_builtin("float8_accum", start, Float8GetDatum(INFINITY)); }).raised);
	EXPECT_EQ(catch_error([] { call_builtin("float8_accum", float8_state({0, 0}), Float8GetDatum(1)); }).message,
			  "float8_accum: expected 3-element float8 array");

	/* regression state: Y first, X second; constant X gives a null correlation */
	Datum		r = float8_state({0, 0, 0, 0, 0, 0});

	for (double x : {1.0, 2.0, 3.0})
		r = call_builtin("float8_regr_accum", r, Float8GetDatum(2 * x + 1), Float8GetDatum(x));
	EXPECT_EQ(final8("float8_regr_slope", r), 2.0);
	EXPECT_EQ(final8("float8_regr_intercept", r), 1.0);
	EXPECT_EQ(final8("float8_regr_avgx", r), 2.0);
	EXPECT_EQ(final8("float8_regr_r2", r), 1.0);
	EXPECT_EQ(final8("float8_covar_samp", r), 2.0);

	Datum		c = float8_state({0, 0, 0, 0, 0, 0});

	for (double y : {1.0, 5.0})
		c = call_builtin("float8_regr_accum", c, Float8GetDatum(y), Float8GetDatum(3));
	EXPECT_TRUE(isnan(final8("float8_corr", c)));
}

std::string
final_num(const char *fn, Datum state)
{
	bool		isnull;
	Datum		r = call_final(fn, state, &isnull);

	return isnull ? "<null>" : out_text("numeric_out", r);
}

TEST_F(AggregatesTest, NumericStates)
{
	Datum		zero[3] = {num("0"), num("0"), num("0")};
	Datum		s = PointerGetDatum(construct_array(zero, 3, 1700, -1, false, 'i'));
	Datum		one = call_builtin("int4_accum", s, Int32GetDatum(7));

	EXPECT_EQ(final_num("numeric_var_samp", one), "<null>");
	EXPECT_EQ(final_num("numeric_var_pop", one), "0");
	for (int x : {1, 2, 3, 4})
		s = call_builtin("int4_accum", s, Int32GetDatum(x));
	EXPECT_EQ(final_num("numeric_stddev_samp", s), "1.2909944487358056");
	EXPECT_EQ(final_num("numeric_var_samp", s), "1.6666666666666667");
	EXPECT_EQ(final_num("numeric_var_pop", s), "1.2500000000000000");

	Datum		avg = PointerGetDatum(construct_array(zero, 2, 1700, -1, false, 'i'));

	EXPECT_EQ(final_num("numeric_avg", avg), "<null>");
	avg = call_builtin("numeric_avg_accum", avg, num("1"));
	avg = call_builtin("numeric_avg_accum", avg, num("2"));
	EXPECT_EQ(final_num("numeric_avg", avg), "1.5000000000000000");
	EXPECT_EQ(catch_error([&] { call_builtin("numeric_accum", avg, num("1")); }).message,
			  "expected 3-element numeric array");

	/* the integer average state: {count, sum} as int8 */
	Datum		pair[2] = {Int64GetDatum(0), Int64GetDatum(0)};
	Datum		iavg = PointerGetDatum(construct_array(pair, 2, 20, 8, false, 'd'));

	EXPECT_EQ(final_num("int8_avg", iavg), "<null>");
	iavg = call_builtin("int4_avg_accum", iavg, Int32GetDatum(1));
	iavg = call_builtin("int2_avg_accum", iavg, Int16GetDatum(2));
	EXPECT_EQ(final_num("int8_avg", iavg), "1.5000000000000000");
	EXPECT_EQ(catch_error([&] { call_builtin("int4_avg_accum", s, Int32GetDatum(1)); }).message,
			  "expected 2-element int8 array");
}

/* A sum transition with optional (null) state and input; "<null>" for a null result. */
std::string
sum_step(const char *fn, const Datum *state, const Datum *input, bool numeric_result)
{
	FunctionLookupInfo flinfo;
	FunctionCallFrame f;

	fmgr_info(fmgr_internal_function(fn), &flinfo);
	InitFunctionCallFrame(&f, &flinfo, 2, InvalidOid, nullptr, nullptr);
	f.arg[0] = state ? *state : 0;
	f.argnull[0] = state == nullptr;
	f.arg[1] = input ? *input : 0;
	f.argnull[1] = input == nullptr;
	Datum		r = FunctionCallInvoke(&f);

	if (f.isnull)
		return "<null>";
	return numeric_result ? out_text("numeric_out", r) : std::to_string(DatumGetInt64(r));
}

TEST_F(AggregatesTest, IntegerSums)
{
	Datum		three = Int64GetDatum(3);
	Datum		four = Int32GetDatum(4);

	EXPECT_EQ(sum_step("int4_sum", nullptr, nullptr, false), "<null>");
	EXPECT_EQ(sum_step("int4_sum", nullptr, &four, false), "4");
	EXPECT_EQ(sum_step("int4_sum", &three, nullptr, false), "3");
	EXPECT_EQ(sum_step("int4_sum", &three, &four, false), "7");
	EXPECT_EQ(DatumGetInt64(three), 3);		/* outside an aggregate the state is not changed */

	Datum		big = Int64GetDatum(INT64_MAX);
	Datum		n = num("1");

	EXPECT_EQ(sum_step("int8_sum", nullptr, nullptr, true), "<null>");
	EXPECT_EQ(sum_step("int8_sum", nullptr, &big, true), "9223372036854775807");
	EXPECT_EQ(sum_step("int8_sum", &n, &big, true), "9223372036854775808");
	EXPECT_EQ(sum_step("int8_sum", &n, nullptr, true), "1");
}

TEST_F(AggregatesTest, NumericTypmodIn)
{
	auto		typmodin = [](std::initializer_list<const char *> items) {
		Datum		d[4];
		int			n = 0;

		for (const char *i : items)
			d[n++] = CStringGetDatum(i);
		return DatumGetInt32(call_builtin("numerictypmodin",
										  PointerGetDatum(construct_array(d, n, 2275, -2, false, 'c'))));
	};

	EXPECT_EQ(typmodin({"5"}), (5 << 16) + 4);
	EXPECT_EQ(typmodin({"10", "2"}), ((10 << 16) | 2) + 4);
	EXPECT_EQ(catch_error([&] { typmodin({"0"}); }).message, "NUMERIC precision 0 must be between 1 and 1000");
	EXPECT_EQ(catch_error([&] { typmodin({"1001"}); }).message, "NUMERIC precision 1001 must be between 1 and 1000");
	EXPECT_EQ(catch_error([&] { typmodin({"5", "6"}); }).message, "NUMERIC scale 6 must be between 0 and precision 5");
	EXPECT_EQ(catch_error([&] { typmodin({"5", "-1"}); }).message,
			  "NUMERIC scale -1 must be between 0 and precision 5");
	CaughtError e = catch_error([&] { typmodin({"1", "2", "3"}); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
	EXPECT_EQ(e.message, "invalid NUMERIC type modifier");
}

} // namespace
