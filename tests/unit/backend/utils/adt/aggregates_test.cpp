/*
 * aggregates_test.cpp
 *	  Transition and final functions of the float and numeric statistics
 *	  aggregates driven row by row through the function manager (outside an
 *	  aggregate, so every transition builds a new state), the 128-bit state
 *	  of sum(int8) and avg(int8) against the numeric transitions, and
 *	  numeric type modifier input.
 */
#include "builtin_call.h"

#include <math.h>

#include <vector>

#include "catalog/vq_type_oids.h"
#include "nodes/nodes.h"
#include "nodes/nodetags.h"
#include "utils/array.h"
#include "utils/memutils.h"

namespace
{

class AggregatesTest : public ContextTest
{
};

Datum
num(const char *s)
{
	// The type modifier -1 leaves precision and scale unconstrained, so the value keeps the digits
	// of its text.
	return call_builtin("numeric_in", CStringGetDatum(s), ObjectIdGetDatum(0), Int32GetDatum(-1));
}

/* A one-dimensional array of 8-byte elements (float8 or int8). */
template <typename T>
Datum
array_of(std::initializer_list<T> values, Oid elemtype, Datum (*get_datum)(T))
{
	// Room for six elements, the size of the regression state; a longer list would not fit.
	Datum		d[6];
	int			n = 0;

	for (T v : values)
		d[n++] = get_datum(v);
	// Length 8, by reference and double alignment describe float8 and int8 alike, so one call
	// serves both element types.
	return PointerGetDatum(construct_array(d, n, elemtype, 8, false, 'd'));
}

Datum
float8_state(std::initializer_list<double> values)
{
	// The list's length picks the state: three elements for the average and variance routines, six
	// for the regression ones.
	return array_of(values, type_oid::float8, Float8GetDatum);
}

std::vector<double>
float8_elems(Datum state)
{
	Datum	   *e;
	int			n;

	// No null flags are asked for, because the states hold plain numbers in every element.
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
	// The frame is built by hand so that its isnull flag can be read after the call. The null
	// context argument means the routine does not see itself as called by an aggregate.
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

	// A real NaN result would look the same as SQL null here, so callers use this with finite
	// inputs.
	return isnull ? NAN : DatumGetFloat8(r);
}

TEST_F(AggregatesTest, FloatStates)
{
	Datum		start = float8_state({0, 0, 0});
	// One row of 2 turns {0, 0, 0} into count 1, sum 2 and sum of squares 4.
	Datum		next = call_builtin("float8_accum", start, Float8GetDatum(2));

	EXPECT_EQ(float8_elems(next), (std::vector<double>{1, 2, 4}));
	// The transition must leave its argument alone: start is used again below as the empty state.
	EXPECT_EQ(float8_elems(start), (std::vector<double>{0, 0, 0}));

	// With no rows there is nothing to divide by, so the average is null. The sample forms divide
	// by N - 1 and are null for one row too, while the population forms give 0.
	EXPECT_TRUE(isnan(final8("float8_avg", start)));
	EXPECT_TRUE(isnan(final8("float8_var_samp", next)));
	EXPECT_TRUE(isnan(final8("float8_stddev_samp", next)));
	EXPECT_EQ(final8("float8_var_pop", next), 0.0);
	EXPECT_EQ(final8("float8_stddev_pop", next), 0.0);

	Datum		s = start;

	// The rows 1 to 4 give count 4, sum 10 and sum of squares 30. The average is 10/4 = 2.5, the
	// population variance (4*30 - 10*10)/16 = 1.25, and the sample deviation the root of 20/12.
	// float4_accum takes a float4 input but keeps the same float8 state.
	for (double x : {1.0, 2.0, 3.0, 4.0})
		s = call_builtin("float4_accum", s, Float4GetDatum(static_cast<float>(x)));
	EXPECT_EQ(final8("float8_avg", s), 2.5);
	EXPECT_NEAR(final8("float8_stddev_samp", s), 1.2909944487358056, 1e-15);
	EXPECT_NEAR(final8("float8_var_pop", s), 1.25, 1e-15);

	// The square of 1e200 is beyond the float8 range, so finite input overflows. An infinite input
	// may give an infinite state without an error.
	EXPECT_EQ(catch_error([&] { call_builtin("float8_accum", start, Float8GetDatum(1e200)); }).message,
			  "value out of range: overflow");
	EXPECT_FALSE(catch_error([&] { call_builtin("float8_accum", start, Float8GetDatum(INFINITY)); }).raised);
	// The transition checks the element count before it trusts the layout; two elements are
	// refused.
	EXPECT_EQ(catch_error([] { call_builtin("float8_accum", float8_state({0, 0}), Float8GetDatum(1)); }).message,
			  "float8_accum: expected 3-element float8 array");

	/* regression state: Y first, X second; constant X gives a null correlation */
	Datum		r = float8_state({0, 0, 0, 0, 0, 0});

	// The points lie exactly on y = 2x + 1, hence slope 2, intercept 1 and r2 of 1. The deviations
	// (-1, 0, 1) and (-2, 0, 2) have products summing to 4, and 4/(3 - 1) gives the sample
	// covariance 2.
	for (double x : {1.0, 2.0, 3.0})
		r = call_builtin("float8_regr_accum", r, Float8GetDatum(2 * x + 1), Float8GetDatum(x));
	EXPECT_EQ(final8("float8_regr_slope", r), 2.0);
	EXPECT_EQ(final8("float8_regr_intercept", r), 1.0);
	EXPECT_EQ(final8("float8_regr_avgx", r), 2.0);
	EXPECT_EQ(final8("float8_regr_r2", r), 1.0);
	EXPECT_EQ(final8("float8_covar_samp", r), 2.0);

	Datum		c = float8_state({0, 0, 0, 0, 0, 0});

	// X stays at 3, so its spread is zero and the correlation would divide by zero.
	for (double y : {1.0, 5.0})
		c = call_builtin("float8_regr_accum", c, Float8GetDatum(y), Float8GetDatum(3));
	EXPECT_TRUE(isnan(final8("float8_corr", c)));
}

std::string
final_num(const char *fn, Datum state)
{
	bool		isnull;
	Datum		r = call_final(fn, state, &isnull);

	// The marker cannot be mistaken for a number's text, so null and zero stay distinct in the
	// expectations.
	return isnull ? "<null>" : out_text("numeric_out", r);
}

TEST_F(AggregatesTest, NumericStates)
{
	Datum		zero[3] = {num("0"), num("0"), num("0")};
	Datum		s = PointerGetDatum(construct_array(zero, 3, 1700, -1, false, 'i'));
	// The result goes to a separate variable and s stays all zeros; otherwise the loop below would
	// also count the 7.
	Datum		one = call_builtin("int4_accum", s, Int32GetDatum(7));

	EXPECT_EQ(final_num("numeric_var_samp", one), "<null>");
	EXPECT_EQ(final_num("numeric_var_pop", one), "0");
	for (int x : {1, 2, 3, 4})
		s = call_builtin("int4_accum", s, Int32GetDatum(x));
	// The same rows as in the float test: 20/12 for the sample variance and 20/16 for the
	// population one, now compared as text so that the scale is checked too.
	EXPECT_EQ(final_num("numeric_stddev_samp", s), "1.2909944487358056");
	EXPECT_EQ(final_num("numeric_var_samp", s), "1.6666666666666667");
	EXPECT_EQ(final_num("numeric_var_pop", s), "1.2500000000000000");

	// Only the first two zeros are taken: the average needs a count and a sum, but no sum of
	// squares.
	Datum		avg = PointerGetDatum(construct_array(zero, 2, 1700, -1, false, 'i'));

	EXPECT_EQ(final_num("numeric_avg", avg), "<null>");
	avg = call_builtin("numeric_avg_accum", avg, num("1"));
	avg = call_builtin("numeric_avg_accum", avg, num("2"));
	EXPECT_EQ(final_num("numeric_avg", avg), "1.5000000000000000");
	// The two-element average state does not fit the transition that also keeps squares.
	EXPECT_EQ(catch_error([&] { call_builtin("numeric_accum", avg, num("1")); }).message,
			  "expected 3-element numeric array");

	/* the integer average state: {count, sum} as int8 */
	Datum		pair[2] = {Int64GetDatum(0), Int64GetDatum(0)};
	Datum		iavg = PointerGetDatum(construct_array(pair, 2, 20, 8, false, 'd'));

	EXPECT_EQ(final_num("int8_avg", iavg), "<null>");
	// Both integer widths share one state, so an int4 row and an int2 row can follow each other:
	// count 2, sum 3, average 1.5.
	iavg = call_builtin("int4_avg_accum", iavg, Int32GetDatum(1));
	iavg = call_builtin("int2_avg_accum", iavg, Int16GetDatum(2));
	EXPECT_EQ(final_num("int8_avg", iavg), "1.5000000000000000");
	// s is the three-element numeric state from above, wrong in both length and element type.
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
	// A null pointer stands for SQL null. The zero put in arg is only a filler, since argnull
	// marks the argument as absent.
	f.arg[0] = state ? *state : 0;
	f.argnull[0] = state == nullptr;
	f.arg[1] = input ? *input : 0;
	f.argnull[1] = input == nullptr;
	Datum		r = FunctionCallInvoke(&f);

	if (f.isnull)
		return "<null>";
	// int4_sum returns an int8 and int8_sum a numeric, so the caller says how to read the result.
	return numeric_result ? out_text("numeric_out", r) : std::to_string(DatumGetInt64(r));
}

TEST_F(AggregatesTest, IntegerSums)
{
	Datum		three = Int64GetDatum(3);
	Datum		four = Int32GetDatum(4);

	// The sum is null only while both state and input are null; with one of them null, the other
	// is the result.
	EXPECT_EQ(sum_step("int4_sum", nullptr, nullptr, false), "<null>");
	EXPECT_EQ(sum_step("int4_sum", nullptr, &four, false), "4");
	EXPECT_EQ(sum_step("int4_sum", &three, nullptr, false), "3");
	EXPECT_EQ(sum_step("int4_sum", &three, &four, false), "7");
	EXPECT_EQ(DatumGetInt64(three), 3);		/* outside an aggregate the state is not changed */

	Datum		big = Int64GetDatum(INT64_MAX);
	Datum		n = num("1");

	EXPECT_EQ(sum_step("int8_sum", nullptr, nullptr, true), "<null>");
	EXPECT_EQ(sum_step("int8_sum", nullptr, &big, true), "9223372036854775807");
	// 1 + INT64_MAX no longer fits an int8, which is why this sum is carried as numeric.
	EXPECT_EQ(sum_step("int8_sum", &n, &big, true), "9223372036854775808");
	EXPECT_EQ(sum_step("int8_sum", &n, nullptr, true), "1");
}

Datum
int8_array(std::initializer_list<int64> values)
{
	return array_of(values, type_oid::int8, Int64GetDatum);
}

/*
 * sum(int8) and avg(int8) by their 128-bit state against the numeric
 * transitions over the same inputs (int8_sum, int8_avg_accum and
 * numeric_avg): the same texts, scale and nulls.
 */
TEST_F(AggregatesTest, Int8SumAndAverage)
{
	// Chosen for the edges: no rows, a zero sum, negative averages, sums beyond 64 bits on either
	// side, and large values that cancel, such as INT64_MAX + INT64_MIN = -1.
	std::vector<std::vector<int64>> inputs = {
		{},
		{0},
		{5},
		{1, 2},
		{-1, -2, 0},
		{-7, 3, -1},
		{INT64_MAX, INT64_MAX, INT64_MAX},
		{INT64_MIN, INT64_MIN, INT64_MIN},
		{INT64_MAX, INT64_MIN},
		{INT64_MIN, -1},
		{INT64_MAX, 1, INT64_MIN, -1, INT64_MIN},
		{1000000000000, -3, 7, 999999999999999999},
	};
	// A fixed start makes the lists the same on each run. It must not be zero, because the shifts
	// and xors below would then produce zeros forever.
	uint64		x = 0x9E3779B97F4A7C15ULL;

	for (int list = 0; list < 20; list++)
	{
		std::vector<int64> v;

		for (int i = 0; i < 200; i++)
		{
			x ^= x << 13;
			x ^= x >> 7;
			x ^= x << 17;
			// The signed shift keeps the sign and narrows the values list by list: list 0 spans
			// all 64 bits, list 19 only 45.
			v.push_back(static_cast<int64>(x) >> (list % 64));
		}
		inputs.push_back(v);
	}
	/* 1000 times the largest value: the sum needs 73 bits */
	inputs.push_back(std::vector<int64>(1000, INT64_MAX));

	Datum		zero[2] = {num("0"), num("0")};

	for (const std::vector<int64> &in : inputs)
	{
		Datum		state = int8_array({0, 0, 0});
		Datum		numeric_sum = 0;
		bool		sum_is_null = true;
		Datum		numeric_avg = PointerGetDatum(construct_array(zero, 2, type_oid::numeric, -1, false, 'i'));

		for (int64 v : in)
		{
			Datum		value = Int64GetDatum(v);

			state = call_builtin("vq_int8_sum_accum", state, value);
			// The first row becomes the sum by conversion alone; later rows are added to it. An
			// empty list never gets here, so sum_is_null stays set and null is expected.
			numeric_sum = sum_is_null ? call_builtin("int8_numeric", value)
				: call_builtin("int8_sum", numeric_sum, value);
			sum_is_null = false;
			numeric_avg = call_builtin("int8_avg_accum", numeric_avg, value);
		}
		EXPECT_EQ(final_num("vq_int8_sum_final", state),
				  sum_is_null ? "<null>" : out_text("numeric_out", numeric_sum)) << in.size();
		EXPECT_EQ(final_num("vq_int8_avg_final", state), final_num("numeric_avg", numeric_avg)) << in.size();
	}

	Datum		max3 = int8_array({0, 0, 0});

	for (int i = 0; i < 3; i++)
		max3 = call_builtin("vq_int8_sum_accum", max3, Int64GetDatum(INT64_MAX));
	// Three times INT64_MAX needs more than 64 bits, yet dividing by the count must give back
	// INT64_MAX exactly.
	EXPECT_EQ(final_num("vq_int8_sum_final", max3), "27670116110564327421");
	EXPECT_EQ(final_num("vq_int8_avg_final", max3), "9223372036854775807");

	Datum		pair = int8_array({0, 0, 0});

	pair = call_builtin("vq_int8_sum_accum", pair, Int64GetDatum(1));
	pair = call_builtin("vq_int8_sum_accum", pair, Int64GetDatum(2));
	EXPECT_EQ(final_num("vq_int8_avg_final", pair), "1.5000000000000000");

	/* a state of another shape is refused by the transition and both final functions */
	for (const char *fn : {"vq_int8_sum_final", "vq_int8_avg_final"})
		EXPECT_EQ(catch_error([&] { final_num(fn, int8_array({0, 0})); }).message, "expected 3-element int8 array");
	EXPECT_EQ(catch_error([] { call_builtin("vq_int8_sum_accum", int8_array({0, 0, 0, 0}), Int64GetDatum(1)); })
			  .message, "expected 3-element int8 array");
}

/* Inside an aggregate the 128-bit state is updated in place, with nothing allocated per row. */
TEST_F(AggregatesTest, Int8SumUpdatesInPlace)
{
	// Only the node's tag is set; passed as the call context, it makes the routine take the call
	// as coming from an aggregate.
	Node		aggstate;

	aggstate.type = T_AggState;

	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;
	// Allocated before the switch to the per-call context, so the state itself does not count as
	// memory used by the calls.
	Datum		state = int8_array({0, 0, 0});

	// INT64_MIN + 1 is -INT64_MAX, so each pair cancels. The odd number of calls leaves one
	// INT64_MAX as the final sum.
	const Datum inputs[2] = {Int64GetDatum(INT64_MAX), Int64GetDatum(INT64_MIN + 1)};

	fmgr_info(builtin_oid("vq_int8_sum_accum"), &flinfo);

	/* every call runs in a context of its own, which must stay empty */
	MemoryContext calls = AllocSetContextCreate(CurrentMemoryContext, "summing", ALLOCSET_DEFAULT_SIZES);
	MemoryContext old = SwitchToMemoryContext(calls);

	for (int i = 0; i < 100001; i++)
	{
		InitFunctionCallFrame(&frame, &flinfo, 2, InvalidOid, &aggstate, nullptr);
		frame.arg[0] = state;
		frame.argnull[0] = false;
		frame.arg[1] = inputs[i % 2];
		frame.argnull[1] = false;
		// By reference, an equal Datum means the same address: the call returned the very state it
		// was given.
		ASSERT_EQ(FunctionCallInvoke(&frame), state);
	}
	SwitchToMemoryContext(old);
	EXPECT_TRUE(MemoryContextIsEmpty(calls));
	EXPECT_EQ(final_num("vq_int8_sum_final", state), "9223372036854775807");
	// The expected average comes from numeric_div, so its scale must match as well as its value.
	EXPECT_EQ(final_num("vq_int8_avg_final", state),
			  out_text("numeric_out", call_builtin("numeric_div", num("9223372036854775807"), num("100001"))));

	/* outside an aggregate the argument is left alone */
	Datum		copy = call_builtin("vq_int8_sum_accum", state, Int64GetDatum(7));

	// A different address and the unchanged sum in state show that a new state was built.
	EXPECT_NE(copy, state);
	EXPECT_EQ(final_num("vq_int8_sum_final", copy), "9223372036854775814");
	EXPECT_EQ(final_num("vq_int8_sum_final", state), "9223372036854775807");
}

TEST_F(AggregatesTest, NumericTypmodIn)
{
	auto		typmodin = [](std::initializer_list<const char *> items) {
		// At most four items fit; the longest list below has three.
		Datum		d[4];
		int			n = 0;

		for (const char *i : items)
			d[n++] = CStringGetDatum(i);
		return DatumGetInt32(call_builtin("numerictypmodin",
										  PointerGetDatum(construct_array(d, n, 2275, -2, false, 'c'))));
	};

	// The precision sits above the low 16 bits, the scale within them, and 4 is added to the
	// whole. A lone precision means scale 0: {"5"} gives 327684, and {"10", "2"} gives 655366.
	EXPECT_EQ(typmodin({"5"}), (5 << 16) + 4);
	EXPECT_EQ(typmodin({"10", "2"}), ((10 << 16) | 2) + 4);
	// 0 and 1001 lie just outside the allowed precisions; the scale is then limited by the
	// precision given, not by a fixed bound.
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
