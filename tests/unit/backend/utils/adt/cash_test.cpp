/*
 * cash_test.cpp
 *	  The money type through the function manager: text input and output
 *	  under a locale without monetary conventions and under de_DE, the
 *	  binary form, order, checked arithmetic, conversions and the amount in
 *	  words.
 */
#include "vq_test_cluster.h"
#include "adt_test_support.h"
#include "guc_test_support.h"
#include "vq_test_locale.h"

#include <string>
#include <vector>

#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "utils/builtins.h"
#include "utils/cash.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"

namespace
{

// Checks the money type, a 64-bit count of hundredths, from text input to the amount in words.
// Text cases use run_cases and call_text, while units and printed call the input and output
// functions directly to show the stored count and the printed form separately. What is read and
// printed depends on the lc_monetary setting, so the fixture sets it to C before a test. The
// German case changes it inside the function it hands to vq_test_in_locale_child.
class CashTest : public VqCatalogContextTest
{
protected:
	// The registry must exist before SetUp can set an option by name.
	static void SetUpTestSuite() { ensure_guc_registry(); }

	void SetUp() override
	{
		VqCatalogContextTest::SetUp();
		SetConfigOption("lc_monetary", "C", VQC_USERSET, VQC_S_SESSION);
	}
};

/* The stored count of units that text input gives. */
std::string
units(const char *text)
{
	// Returns the number as text so that one string can hold either the count or the error, which
	// lets the table below mix both.
	std::string result;
	CaughtError e = catch_error([&] {
		result = std::to_string(DatumGetInt64(DirectFunctionCall1(cash_in, CStringGetDatum(text))));
	});

	return e.raised ? error_text(e) : result;
}

std::string
printed(int64 value)
{
	return DatumGetCString(DirectFunctionCall1(cash_out, Int64GetDatum(value)));
}

}							/* namespace */

TEST_F(CashTest, TextInput)
{
	// The third decimal decides the rounding: 12.344 gives 1234 and 12.345 gives 1235. Parentheses
	// or a minus on either side make the amount negative, commas may stand between any digits, and
	// blank input is zero. The range is checked after rounding, so 92233720368547758.075 fails
	// although its first two decimals fit. The lowest amount is one unit further from zero than
	// the highest, so .08 is accepted with a minus sign alone.
	struct
	{
		const char *text;
		const char *want;
	}			cases[] = {
		{"$1,234.56", "123456"}, {"1234.56", "123456"}, {" 1234.56 ", "123456"},
		{"$ 1,234.56", "123456"}, {"1,2,3,4.56", "123456"},
		{"12.345", "1235"}, {"12.344", "1234"}, {"12", "1200"}, {"12.3", "1230"},
		{"-12.34", "-1234"}, {"(12.34)", "-1234"}, {"12.34-", "-1234"}, {"$12.34-", "-1234"},
		{"+12.34", "1234"}, {"", "0"}, {"   ", "0"}, {"12.349999", "1235"},
		{"92233720368547758.07", "9223372036854775807"},
		{"-92233720368547758.08", "-9223372036854775808"},
		{"(92233720368547758.08)", "-9223372036854775808"},
		{"12.34 USD", "ERROR 22P02: invalid input syntax for type money: \"12.34 USD\""},
		{"1.2.3", "ERROR 22P02: invalid input syntax for type money: \"1.2.3\""},
		{"92233720368547758.08",
		 "ERROR 22003: value \"92233720368547758.08\" is out of range for type money"},
		{"92233720368547758.075",
		 "ERROR 22003: value \"92233720368547758.075\" is out of range for type money"},
		{"-92233720368547758.09",
		 "ERROR 22003: value \"-92233720368547758.09\" is out of range for type money"},
		{"99999999999999999999999",
		 "ERROR 22003: value \"99999999999999999999999\" is out of range for type money"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(units(c.text), c.want) << c.text;
}

TEST_F(CashTest, TextOutput)
{
	EXPECT_EQ(printed(0), "$0.00");
	// Small amounts are padded to one digit before the point and two after it.
	EXPECT_EQ(printed(5), "$0.05");
	EXPECT_EQ(printed(123456), "$1,234.56");
	EXPECT_EQ(printed(-123456), "-$1,234.56");
	EXPECT_EQ(printed(-123456789), "-$1,234,567.89");
	EXPECT_EQ(printed(INT64_MAX), "$92,233,720,368,547,758.07");
	// The positive of this value does not fit in 64 bits, so output cannot simply negate it and
	// print the result.
	EXPECT_EQ(printed(INT64_MIN), "-$92,233,720,368,547,758.08");
	run_cases({
		{"cash_in", {{"cstring", "12.345"}}, "money", "$12.35"},
		{"cash_in", {{"cstring", "(12.34)"}}, "money", "-$12.34"},
	});
}

TEST_F(CashTest, BinaryForm)
{
	StringInfoData buf;
	Datum		sent = DirectFunctionCall1(cash_send, Int64GetDatum(-123456789));
	bytea	   *b = reinterpret_cast<bytea *>(DatumGetPointer(sent));
	const unsigned char *p = reinterpret_cast<const unsigned char *>(VARDATA(b));

	ASSERT_EQ(VARSIZE(b) - VARHDRSZ, 8u);
	/* network byte order, high word first */
	EXPECT_EQ(p[0], 0xFF);
	// The value is FFFFFFFFF8A432EB in two's complement, so the last byte sent is EB.
	EXPECT_EQ(p[7], 0xEB);
	initStringInfo(&buf);
	appendBinaryStringInfo(&buf, VARDATA(b), 8);
	// Receiving the same eight bytes must give the value back, sign included.
	EXPECT_EQ(DatumGetInt64(DirectFunctionCall1(cash_recv, PointerGetDatum(&buf))), -123456789);
}

TEST_F(CashTest, Order)
{
	for (const auto &[a, b, want] : std::vector<std::tuple<const char *, const char *, const char *>>{
			 {"1.00", "2.00", "ftttff"}, {"2.00", "1.00", "ftfftt"}, {"-1", "-1", "tfftft"}})
	{
		// The order matches the letters above: "ftttff" says that 1.00 is unequal to, less than,
		// and less than or equal to 2.00.
		static const char *const ops[] = {"cash_eq", "cash_ne", "cash_lt",
										  "cash_le", "cash_gt", "cash_ge"};

		for (int i = 0; i < 6; i++)
			EXPECT_EQ(call_text(ops[i], {{"money", a}, {"money", b}}, "bool"),
					  std::string(1, want[i])) << ops[i] << " " << a << " " << b;
	}
	// The lowest against the highest amount has to give -1; a comparison by subtraction would
	// overflow there.
	run_cases({
		{"cash_cmp", {{"money", "1"}, {"money", "2"}}, "int4", "-1"},
		{"cash_cmp", {{"money", "2"}, {"money", "2"}}, "int4", "0"},
		{"cash_cmp", {{"money", "-92233720368547758.08"}, {"money", "92233720368547758.07"}},
		 "int4", "-1"},
		{"cashlarger", {{"money", "1"}, {"money", "-2"}}, "money", "$1.00"},
		{"cashsmaller", {{"money", "1"}, {"money", "-2"}}, "money", "-$2.00"},
	});
}

TEST_F(CashTest, Arithmetic)
{
	const char *range = "ERROR 22003: money out of range";
	const char *div0 = "ERROR 22012: division by zero";
	// The two ends of the 64-bit range written as amounts; one more hundredth in the same
	// direction is an error.
	const char *max = "92233720368547758.07";
	const char *min = "-92233720368547758.08";

	// Half units differ by operation. Products drop the half: 101 units times 2.5 is 252.5 and
	// gives $2.52. Floating-point quotients round it away from zero: 5 units over 2 is 2.5 and
	// gives $0.03, and the negative case mirrors it. Dividing money by money gives a plain float8
	// ratio. NaN counts as out of range, and -0 as a zero divisor.
	run_cases({
		{"cash_pl", {{"money", "1.50"}, {"money", "2.25"}}, "money", "$3.75"},
		{"cash_mi", {{"money", "1.50"}, {"money", "2.25"}}, "money", "-$0.75"},
		{"cash_pl", {{"money", max}, {"money", "0.01"}}, "money", range},
		{"cash_mi", {{"money", min}, {"money", "0.01"}}, "money", range},
		{"cash_div_cash", {{"money", "10"}, {"money", "4"}}, "float8", "2.5"},
		{"cash_div_cash", {{"money", "10"}, {"money", "0"}}, "float8", div0},
		{"cash_mul_flt8", {{"money", "10.00"}, {"float8", "0.333"}}, "money", "$3.33"},
		{"cash_mul_flt8", {{"money", "-10.00"}, {"float8", "0.333"}}, "money", "-$3.33"},
		{"flt8_mul_cash", {{"float8", "2.5"}, {"money", "1.01"}}, "money", "$2.52"},
		{"cash_mul_flt8", {{"money", max}, {"float8", "2"}}, "money", range},
		{"cash_mul_flt8", {{"money", "1"}, {"float8", "NaN"}}, "money", range},
		{"cash_div_flt8", {{"money", "10.00"}, {"float8", "3"}}, "money", "$3.33"},
		{"cash_div_flt8", {{"money", "0.05"}, {"float8", "2"}}, "money", "$0.03"},
		{"cash_div_flt8", {{"money", "-0.05"}, {"float8", "2"}}, "money", "-$0.03"},
		{"cash_div_flt8", {{"money", "1"}, {"float8", "-0"}}, "money", div0},
		{"cash_div_flt8", {{"money", max}, {"float8", "0.5"}}, "money", range},
		{"cash_mul_flt4", {{"money", "10.00"}, {"float4", "0.1"}}, "money", "$1.00"},
		{"flt4_mul_cash", {{"float4", "0.5"}, {"money", "0.03"}}, "money", "$0.01"},
		{"cash_div_flt4", {{"money", "0.05"}, {"float4", "2"}}, "money", "$0.03"},
		{"cash_div_flt4", {{"money", "1"}, {"float4", "0"}}, "money", div0},
		{"cash_mul_int4", {{"money", "1.25"}, {"int4", "-3"}}, "money", "-$3.75"},
		{"int4_mul_cash", {{"int4", "4"}, {"money", "1.25"}}, "money", "$5.00"},
		{"cash_mul_int4", {{"money", max}, {"int4", "2"}}, "money", range},
		{"cash_div_int4", {{"money", "10.00"}, {"int4", "3"}}, "money", "$3.33"},
		{"cash_div_int4", {{"money", "-10.00"}, {"int4", "3"}}, "money", "-$3.33"},
		{"cash_div_int4", {{"money", "1"}, {"int4", "0"}}, "money", div0},
		{"cash_div_int4", {{"money", min}, {"int4", "-1"}}, "money", range},
		{"cash_div_int4", {{"money", max}, {"int4", "-1"}}, "money",
		 "-$92,233,720,368,547,758.07"},
		{"cash_mul_int2", {{"money", "1.25"}, {"int2", "2"}}, "money", "$2.50"},
		{"int2_mul_cash", {{"int2", "-2"}, {"money", "1.25"}}, "money", "-$2.50"},
		{"cash_div_int2", {{"money", "10.00"}, {"int2", "4"}}, "money", "$2.50"},
		{"cash_div_int2", {{"money", "1"}, {"int2", "0"}}, "money", div0},
	});

	/* quotients beyond 2^53 stay exact */
	EXPECT_EQ(DatumGetInt64(DirectFunctionCall2(cash_div_int8, Int64GetDatum(INT64_MAX),
												Int64GetDatum(1))), INT64_MAX);
	// Direct calls work on the stored units: 3 hundredths times -7, and the same with the operands
	// exchanged.
	EXPECT_EQ(DatumGetInt64(DirectFunctionCall2(cash_mul_int8, Int64GetDatum(3),
												Int64GetDatum(-7))), -21);
	EXPECT_EQ(DatumGetInt64(DirectFunctionCall2(int8_mul_cash, Int64GetDatum(-7),
												Int64GetDatum(3))), -21);
	// The quotient would be 2^63, one above the largest value, so this divisor needs a check
	// before the division.
	CaughtError e = catch_error([] {
		(void) DirectFunctionCall2(cash_div_int8, Int64GetDatum(INT64_MIN), Int64GetDatum(-1));
	});

	EXPECT_EQ(error_text(e), range);
}

TEST_F(CashTest, Conversions)
{
	// Integers are whole dollars and are multiplied by 100, so 92233720368547758 still fits and
	// the next integer does not. Overflow here is reported for bigint rather than money.
	// numeric_cash rounds to hundredths as text input does, and cash_numeric keeps two decimals.
	run_cases({
		{"cash_numeric", {{"money", "-1,234.5"}}, "numeric", "-1234.50"},
		{"numeric_cash", {{"numeric", "12.345"}}, "money", "$12.35"},
		{"numeric_cash", {{"numeric", "92233720368547758.08"}}, "money",
		 "ERROR 22003: bigint out of range"},
		{"int4_cash", {{"int4", "-7"}}, "money", "-$7.00"},
		{"int8_cash", {{"int8", "92233720368547758"}}, "money", "$92,233,720,368,547,758.00"},
		{"int8_cash", {{"int8", "92233720368547759"}}, "money",
		 "ERROR 22003: bigint out of range"},
	});
}

TEST_F(CashTest, Words)
{
	// One dollar and one cent take the singular. A remainder of 12 after the hundreds is joined
	// with "and", while 20 and 23 are not. Groups of three digits that are zero are left out:
	// 2000300 names no thousands. The lowest amount is included because its positive does not fit
	// in 64 bits.
	run_cases({
		{"cash_words", {{"money", "0"}}, "text", "Zero dollars and zero cents"},
		{"cash_words", {{"money", "1.00"}}, "text", "One dollar and zero cents"},
		{"cash_words", {{"money", "1.01"}}, "text", "One dollar and one cent"},
		{"cash_words", {{"money", "-1.01"}}, "text", "Minus one dollar and one cent"},
		{"cash_words", {{"money", "123.45"}}, "text",
		 "One hundred twenty three dollars and forty five cents"},
		{"cash_words", {{"money", "112.20"}}, "text",
		 "One hundred and twelve dollars and twenty cents"},
		{"cash_words", {{"money", "120.99"}}, "text",
		 "One hundred twenty dollars and ninety nine cents"},
		{"cash_words", {{"money", "2000300.10"}}, "text",
		 "Two million three hundred dollars and ten cents"},
		{"cash_words", {{"money", "-92233720368547758.08"}}, "text",
		 "Minus ninety two quadrillion two hundred thirty three trillion seven hundred twenty "
		 "billion three hundred sixty eight million five hundred forty seven thousand seven "
		 "hundred fifty eight dollars and eight cents"},
	});
}

TEST_F(CashTest, GermanConventions)
{
	// An empty directory name means the locale could not be built, and the test is then skipped,
	// not failed.
	std::string dir = vq_test_compile_locales({{"de_DE", "UTF-8", "de_DE.UTF-8"}});

	if (dir.empty())
		GTEST_SKIP() << "localedef cannot compile locales here";
	EXPECT_EQ(vq_test_in_locale_child(dir, [] {
		// Set inside the function that the child runs, since that is where the compiled locales
		// are available.
		SetConfigOption("lc_monetary", "de_DE.UTF-8", VQC_USERSET, VQC_S_SESSION);
		EXPECT_EQ(printed(123456), "1.234,56 \u20ac");
		EXPECT_EQ(printed(-123456), "-1.234,56 \u20ac");
		// The separators change roles: the dot groups thousands and the comma starts the decimals,
		// so this is 1234.56 and not 1.234.
		EXPECT_EQ(units("1.234,56 \u20ac"), "123456");
		EXPECT_EQ(units("-1.234,56"), "-123456");
		return true;
	}), 0);
}
