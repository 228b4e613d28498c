/*
 * int8_test.cpp
 *	  The int8 type through the function manager: text input at its
 *	  boundaries, checked arithmetic in the three widths, shifts, casts,
 *	  the float conversions, counting in place, and the 64-bit series.
 */
#include "vq_test_cluster.h"
#include "adt_test_support.h"

#include <cmath>

#include "nodes/nodes.h"
#include "nodes/nodetags.h"
#include "utils/builtins.h"
#include "utils/memutils.h"

namespace
{

// Runs the fmgr-callable int8 functions by name and compares their results as text: tables of
// calls go through run_cases, single calls through call_text, and series through series_rows. An
// expected error is written as a string holding its SQLSTATE and message, so failures and values
// share the same tables. Where text would hide what matters, as with doubles, pointer identity or
// allocation, the tests build Datums and call frames by hand.
class Int8Test : public VqCatalogContextTest
{
};

TEST_F(Int8Test, TextInput)
{
	// Common start of the syntax error; each case appends its input and the closing quote. In the
	// last table row the c_str() pointer stays valid because its temporary string lives until the
	// run_cases call ends.
	const char *syn = "ERROR 22P02: invalid input syntax for integer: \"";

	// The limits are -2^63 and 2^63 - 1, so the minimum has no positive counterpart to negate.
	// 18446744073709551617 is 2^64 + 1 and would wrap to 1 if overflow went unnoticed. The row
	// with a leading zero has twenty digits yet is in range, so counting digits cannot replace the
	// range check.
	run_cases({
		{"int8in", {{"cstring", "-9223372036854775808"}}, "int8", "-9223372036854775808"},
		{"int8in", {{"cstring", "9223372036854775807"}}, "int8", "9223372036854775807"},
		{"int8in", {{"cstring", " +12 "}}, "int8", "12"},
		{"int8in", {{"cstring", "-9223372036854775808 "}}, "int8", "-9223372036854775808"},
		{"int8in", {{"cstring", "9223372036854775808"}}, "int8",
		 "ERROR 22003: value \"9223372036854775808\" is out of range for type bigint"},
		{"int8in", {{"cstring", "-9223372036854775809"}}, "int8",
		 "ERROR 22003: value \"-9223372036854775809\" is out of range for type bigint"},
		{"int8in", {{"cstring", "99999999999999999999999"}}, "int8",
		 "ERROR 22003: value \"99999999999999999999999\" is out of range for type bigint"},
		{"int8in", {{"cstring", "-09223372036854775808"}}, "int8", "-9223372036854775808"},
		{"int8in", {{"cstring", "-92233720368547758080"}}, "int8",
		 "ERROR 22003: value \"-92233720368547758080\" is out of range for type bigint"},
		{"int8in", {{"cstring", "18446744073709551617"}}, "int8",
		 "ERROR 22003: value \"18446744073709551617\" is out of range for type bigint"},
		{"int8in", {{"cstring", "-"}}, "int8", (std::string(syn) + "-\"").c_str()},
	});
	// A sign must touch its digits, and the message quotes the input with its inner blank intact.
	EXPECT_EQ(call_text("int8in", {{"cstring", "- 5"}}, "int8"), std::string(syn) + "- 5\"");
	EXPECT_EQ(call_text("int8in", {{"cstring", ""}}, "int8"), std::string(syn) + "\"");
	EXPECT_EQ(call_text("int8in", {{"cstring", "12x"}}, "int8"), std::string(syn) + "12x\"");

	int64		v = 0;

	// With true as second argument, bad syntax and overflow both come back as false instead of an
	// error. v is checked only after the call that succeeds.
	EXPECT_FALSE(scanint8("abc", true, &v));
	EXPECT_FALSE(scanint8("9223372036854775808", true, &v));
	EXPECT_TRUE(scanint8("-42", true, &v));
	EXPECT_EQ(v, -42);
}

TEST_F(Int8Test, Arithmetic)
{
	// Shared by the mixed-width rows too: the message names the result type, bigint, whatever the
	// widths of the operands.
	const char *range8 = "ERROR 22003: bigint out of range";
	const char *div0 = "ERROR 22012: division by zero";
	const char *min8 = "-9223372036854775808";

	// Minimum / -1 would be 2^63, one past the maximum, while its remainder is simply 0. Division
	// truncates toward zero: -7 / 2 gives -3 and leaves -1. Around 2^62 = 4611686018427387904,
	// doubling overflows but multiplying by -2 lands exactly on the minimum. With int4 -2147483648
	// divided by int8 -1, the result 2147483648 fits because it is an int8.
	run_cases({
		{"int8div", {{"int8", min8}, {"int8", "-1"}}, "int8", range8},
		{"int8mul", {{"int8", min8}, {"int8", "-1"}}, "int8", range8},
		{"int8mod", {{"int8", min8}, {"int8", "-1"}}, "int8", "0"},
		{"int8mod", {{"int8", "-7"}, {"int8", "2"}}, "int8", "-1"},
		{"int8mod", {{"int8", "7"}, {"int8", "0"}}, "int8", div0},
		{"int8div", {{"int8", "7"}, {"int8", "0"}}, "int8", div0},
		{"int8div", {{"int8", "-7"}, {"int8", "2"}}, "int8", "-3"},
		{"int48div", {{"int4", "-2147483648"}, {"int8", "-1"}}, "int8", "2147483648"},
		{"int28div", {{"int2", "-32768"}, {"int8", "-1"}}, "int8", "32768"},
		{"int84div", {{"int8", min8}, {"int4", "-1"}}, "int8", range8},
		{"int82div", {{"int8", min8}, {"int2", "-1"}}, "int8", range8},
		{"int84div", {{"int8", "1"}, {"int4", "0"}}, "int8", div0},
		{"int8mul", {{"int8", "4294967296"}, {"int8", "4294967296"}}, "int8", range8},
		{"int8mul", {{"int8", "3037000499"}, {"int8", "3037000499"}}, "int8",
		 "9223372030926249001"},
		{"int84mul", {{"int8", "4611686018427387904"}, {"int4", "2"}}, "int8", range8},
		{"int48mul", {{"int4", "-2"}, {"int8", "4611686018427387904"}}, "int8", min8},
		{"int82mul", {{"int8", "4611686018427387904"}, {"int2", "-2"}}, "int8", min8},
		{"int28mul", {{"int2", "3"}, {"int8", "4611686018427387904"}}, "int8", range8},
		{"int8pl", {{"int8", "9223372036854775807"}, {"int8", "1"}}, "int8", range8},
		{"int84pl", {{"int8", "9223372036854775807"}, {"int4", "1"}}, "int8", range8},
		{"int48mi", {{"int4", "-2"}, {"int8", "9223372036854775807"}}, "int8", range8},
		{"int82mi", {{"int8", min8}, {"int2", "1"}}, "int8", range8},
		{"int28pl", {{"int2", "-1"}, {"int8", min8}}, "int8", range8},
		{"int8mi", {{"int8", "0"}, {"int8", min8}}, "int8", range8},
		{"int8um", {{"int8", min8}}, "int8", range8},
		{"int8abs", {{"int8", min8}}, "int8", range8},
		{"int8abs", {{"int8", "-3"}}, "int8", "3"},
		{"int8up", {{"int8", "-3"}}, "int8", "-3"},
		{"int8inc", {{"int8", "9223372036854775807"}}, "int8", range8},
		{"int8larger", {{"int8", "-1"}, {"int8", "1"}}, "int8", "1"},
		{"int8smaller", {{"int8", "-1"}, {"int8", "1"}}, "int8", "-1"},
	});
}

TEST_F(Int8Test, BitwiseShiftsAndCasts)
{
	// Shift counts are taken modulo 64, so shifting by 64 leaves 1 unchanged, and shifting -1
	// right keeps the sign. An OID is unsigned and 32 bits wide: 4294967295 converts, while -1 and
	// 4294967296 are refused.
	run_cases({
		{"int8shl", {{"int8", "1"}, {"int4", "64"}}, "int8", "1"},
		{"int8shl", {{"int8", "1"}, {"int4", "63"}}, "int8", "-9223372036854775808"},
		{"int8shr", {{"int8", "-1"}, {"int4", "10"}}, "int8", "-1"},
		{"int8and", {{"int8", "12"}, {"int8", "10"}}, "int8", "8"},
		{"int8or", {{"int8", "12"}, {"int8", "10"}}, "int8", "14"},
		{"int8xor", {{"int8", "12"}, {"int8", "10"}}, "int8", "6"},
		{"int8not", {{"int8", "0"}}, "int8", "-1"},
		{"int84", {{"int8", "2147483648"}}, "int4", "ERROR 22003: integer out of range"},
		{"int84", {{"int8", "-2147483648"}}, "int4", "-2147483648"},
		{"int82", {{"int8", "-32769"}}, "int2", "ERROR 22003: smallint out of range"},
		{"int48", {{"int4", "-2147483648"}}, "int8", "-2147483648"},
		{"int28", {{"int2", "-32768"}}, "int8", "-32768"},
		{"i8tooid", {{"int8", "-1"}}, "oid", "ERROR 22003: OID out of range"},
		{"i8tooid", {{"int8", "4294967296"}}, "oid", "ERROR 22003: OID out of range"},
		{"i8tooid", {{"int8", "4294967295"}}, "oid", "4294967295"},
		{"oidtoi8", {{"oid", "4294967295"}}, "int8", "4294967295"},
	});

	/* the floats' conversions, by value of the double */
	auto dtoi8_text = [](double d) {
		std::string out;
		// The double goes in as a Datum rather than through float text input, so the tested value
		// is exactly the one in the C++ literal.
		CaughtError e = catch_error([&] {
			out = type_output("int8", OidFunctionCall1(builtin_oid("dtoi8"), Float8GetDatum(d)));
		});

		return e.raised ? error_text(e) : out;
	};
	// Halves round away from zero; rounding to even would give 2 and -2.
	EXPECT_EQ(dtoi8_text(2.5), "3");
	EXPECT_EQ(dtoi8_text(-2.5), "-3");
	EXPECT_EQ(dtoi8_text(-9223372036854775808.0), "-9223372036854775808");
	// This literal is not representable as a double and becomes 2^63, which is out of range. -2^63
	// is exact, hence the asymmetry with the line above.
	EXPECT_EQ(dtoi8_text(9223372036854775807.0), "ERROR 22003: bigint out of range");
	EXPECT_EQ(dtoi8_text(std::nan("")), "ERROR 22003: bigint out of range");
	EXPECT_EQ(dtoi8_text(-INFINITY), "ERROR 22003: bigint out of range");

	// 16777217 is 2^24 + 1, the first positive integer a float4 cannot hold; it rounds to
	// 16777216.
	Datum		f = OidFunctionCall1(builtin_oid("i8tof"), Int64GetDatum(16777217));

	EXPECT_EQ(DatumGetFloat4(f), 16777216.0f);
	// The upper half of the Datum must be clear, since comparing the float alone would not notice
	// stray bits there.
	EXPECT_EQ(f >> 32, 0u);
	EXPECT_EQ(DatumGetFloat8(OidFunctionCall1(builtin_oid("i8tod"), Int64GetDatum(-3))), -3.0);
	EXPECT_EQ(DatumGetInt64(OidFunctionCall1(builtin_oid("ftoi8"), Float4GetDatum(-1.5f))), -2);
}

TEST_F(Int8Test, ComparisonsAcrossWidths)
{
	// The six letters are the results of =, <>, <, <=, > and >=. 4294967296 has 32 zero low bits
	// and -65536 has 16, so narrowing the int8 operand would make those rows compare equal to 0.
	check_comparisons({
		{"int8", "int8", "-9223372036854775808", "int8", "9223372036854775807", "ftttff"},
		{"int84", "int8", "4294967296", "int4", "0", "ftfftt"},
		{"int48", "int4", "-1", "int8", "-1", "tfftft"},
		{"int82", "int8", "-65536", "int2", "0", "ftttff"},
		{"int28", "int2", "5", "int8", "5", "tfftft"},
	});
}

TEST_F(Int8Test, CountingAsAnAggregateAllocatesNothing)
{
	Node		aggstate;

	// Passed as the call context below, this tag is what marks the calls as coming from an
	// aggregate.
	aggstate.type = T_AggState;

	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;

	// Looked up once, before the context switch, so that nothing allocated by the lookup lands in
	// the context that must stay empty.
	fmgr_info(builtin_oid("int8inc"), &flinfo);

	// The counter belongs to the outer context and is passed by pointer, which lets int8inc
	// advance it in place.
	int64	   *count = palloc_object<int64>();

	*count = 0;

	/* every call runs in a context of its own, which must stay empty */
	MemoryContext calls = AllocSetContextCreate(CurrentMemoryContext, "counting",
												ALLOCSET_DEFAULT_SIZES);
	MemoryContext old = SwitchToMemoryContext(calls);

	for (int i = 0; i < 1000000; i++)
	{
		InitFunctionCallFrame(&frame, &flinfo, 1, InvalidOid, &aggstate, nullptr);
		frame.arg[0] = PointerGetDatum(count);
		frame.argnull[0] = false;
		// Getting the same pointer back shows that the counter was updated rather than copied.
		ASSERT_EQ(FunctionCallInvoke(&frame), PointerGetDatum(count));
	}
	// Switch back first, so that the checks themselves do not allocate in the context under test.
	SwitchToMemoryContext(old);
	EXPECT_EQ(*count, 1000000);
	EXPECT_TRUE(MemoryContextIsEmpty(calls));

	/* outside an aggregate the argument is left alone */
	Datum		fresh = OidFunctionCall1(builtin_oid("int8inc"), PointerGetDatum(count));

	// Without an aggregate context the result is a new value: 1000001 at another address, with the
	// caller's 1000000 untouched.
	EXPECT_NE(fresh, PointerGetDatum(count));
	EXPECT_EQ(DatumGetInt64(fresh), 1000001);
	EXPECT_EQ(*count, 1000000);

	/* the column-count transitions count the same way */
	EXPECT_EQ(DatumGetInt64(OidFunctionCall2(builtin_oid("int8inc_any"), Int64GetDatum(4),
											 Int32GetDatum(0))), 5);
}

TEST_F(Int8Test, Series)
{
	using Rows = std::vector<std::string>;

	// The end is the largest int8, so the series has to finish without computing a next value that
	// would overflow.
	EXPECT_EQ(series_rows("generate_series_int8",
						  {{"int8", "9223372036854775806"}, {"int8", "9223372036854775807"}},
						  "int8"),
			  (Rows{"9223372036854775806", "9223372036854775807"}));
	EXPECT_EQ(series_rows("generate_series_step_int8", {{"int8", "1"}, {"int8", "10"}, {"int8", "-1"}},
						  "int8"),
			  Rows{});
	// The step is 2^32, whose low 32 bits are zero; a step cut to 32 bits would become 0.
	EXPECT_EQ(series_rows("generate_series_step_int8",
						  {{"int8", "4294967296"}, {"int8", "12884901888"}, {"int8", "4294967296"}},
						  "int8"),
			  (Rows{"4294967296", "8589934592", "12884901888"}));
	EXPECT_EQ(series_rows("generate_series_step_int8", {{"int8", "1"}, {"int8", "2"}, {"int8", "0"}},
						  "int8"),
			  (Rows{"ERROR 22023: step size cannot equal zero"}));
}

}							/* namespace */
