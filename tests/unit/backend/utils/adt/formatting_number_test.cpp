/*
 * formatting_number_test.cpp
 *	  to_char of numeric, int4, int8, float4 and float8 values and
 *	  to_number through number templates, under lc_numeric C and de_DE.
 */
#include "vq_test_cluster.h"
#include "adt_test_support.h"
#include "guc_test_support.h"
#include "vq_test_locale.h"

#include <string>
#include <vector>

#include "utils/guc.h"

namespace
{

// Formats numbers of five types through number templates and reads text back into numeric. Each
// row becomes a CallCase whose wanted text may be a string, NULL or an error. Group, decimal and
// currency symbols follow two locale settings, which are set to C before each test so that
// expected strings do not depend on the environment. The German test changes them inside a child
// instead.
class FormattingNumberTest : public VqCatalogContextTest
{
protected:
	// Runs once before the first SetUp(), which sets options and so needs the registry to exist.
	static void SetUpTestSuite() { ensure_guc_registry(); }

	void SetUp() override
	{
		VqCatalogContextTest::SetUp();
		// lc_numeric governs the G and D symbols and lc_monetary the L symbol, so both have to be
		// fixed.
		SetConfigOption("lc_numeric", "C", VQC_USERSET, VQC_S_SESSION);
		SetConfigOption("lc_monetary", "C", VQC_USERSET, VQC_S_SESSION);
	}
};

/* to_char of a value of one of the number types. */
CallCase
num(const char *type, const char *value, const char *fmt, const char *want)
{
	// The std::string makes the comparisons below compare contents and not pointers. A type name
	// that matches none of them falls through to float8.
	std::string t = type;
	const char *fn = t == "numeric" ? "numeric_to_char"
		: t == "int4" ? "int4_to_char"
		: t == "int8" ? "int8_to_char"
		: t == "float4" ? "float4_to_char" : "float8_to_char";

	return {fn, {{type, value}, {"text", fmt}}, "text", want};
}

CallCase
n(const char *value, const char *fmt, const char *want)
{
	return num("numeric", value, fmt, want);
}

// The result is compared as numeric output text, so the scale counts as well: 1234.50 is not the
// same as 1234.5.
CallCase
to_number(const char *input, const char *fmt, const char *want)
{
	return {"numeric_to_number", {{"text", input}, {"text", fmt}}, "numeric", want};
}

}							/* namespace */

// Without a sign pattern one place is reserved for the sign, hence the blank before positive
// numbers. FM drops the padding and trailing zeros under 9, but keeps those that a 0 asks for. A
// number with too many integer digits fills its digit places with #.
TEST_F(FormattingNumberTest, DigitsSignsAndFill)
{
	// V multiplies by ten for each digit after it: 12 under 99V9 is 120, and 12.45 is 124.5,
	// rounded to 125. Under V99 there is no place ahead of the V, so 12 overflows. An ordinal
	// suffix is left out for negative numbers and for templates with decimals. In 9,999 the comma
	// turns blank when no digit precedes it, which gives four blanks before 12.
	run_cases({
		n("123.45", "999.99", " 123.45"), n("-123.45", "999.99", "-123.45"),
		num("int4", "5", "000", " 005"), n("0.1", "9.9", "  .1"), n("0.1", "0.9", " 0.1"),
		num("int4", "12345", "999", " ###"), n("12345.6", "999.9", " ###.#"),
		num("int4", "1234567", "9,999,999", " 1,234,567"), num("int4", "12", "9,999", "    12"),
		num("int4", "12", "FM9,999", "12"),
		num("int4", "-12", "99PR", "<12>"), num("int4", "12", "99PR", " 12 "),
		num("int4", "12", "FM99PR", "12"),
		num("int4", "-12", "S99", "-12"), num("int4", "12", "S99", "+12"),
		num("int4", "12", "99S", "12+"), num("int4", "-12", "99S", "12-"),
		num("int4", "-12", "99MI", "12-"), num("int4", "12", "99MI", "12 "),
		num("int4", "12", "FM99MI", "12"), num("int4", "-12", "MI99", "-12"),
		num("int4", "12", "PL99", "+ 12"), num("int4", "12", "99PL", " 12+"),
		num("int4", "-12", "99PL", "-12 "),
		num("int4", "-12", "SG99", "-12"), num("int4", "12", "SG99", "+12"),
		num("int4", "12", "99V9", " 120"), n("12.45", "99V9", " 125"),
		num("int4", "12", "V99", " ##"),
		num("int4", "21", "99TH", " 21ST"), num("int4", "21", "99th", " 21st"),
		num("int4", "12", "99th", " 12th"), num("int4", "21", "99.9TH", " 21.0"),
		num("int4", "-21", "99TH", "-21"),
		n("1.10", "FM9.99", "1.1"), num("int4", "1", "FM9.99", "1."),
		num("int4", "1", "FM9.00", "1.00"), n("0.5", "FM0.99", "0.5"),
		num("int4", "5", "9.99", " 5.00"), n("-0.5", "9.9", " -.5"),
		num("int8", "9223372036854775807", "9999999999999999999", " 9223372036854775807"),
		num("int8", "-42", "9,999", "   -42"),
		num("float8", "-3.76", "9.9", "-3.8"), num("float4", "1.5", "9.99", " 1.50"),
		num("float8", "12", "99V9", " 120"),
		n("7", "\"n=\"9", "n= 7"), n("7", "9 C SP B", " 7   "),
		n("7", "", ""),
	});
}

// Roman output is 15 characters wide without FM, so MMXIII gets nine blanks. It covers 1 to 3999;
// other integers, such as 0 and 4000, give 15 # signs.
TEST_F(FormattingNumberTest, RomanAndScientific)
{
	// Fractions are rounded to an integer first: 12.5 gives XIII and 2.4 gives II. A bigint beyond
	// the int4 range is an error, while the float 1e300 gives # signs. NaN and infinity have no
	// exponent to print, so each digit and exponent place becomes #.
	run_cases({
		num("int4", "2013", "RN", "         MMXIII"), num("int4", "2013", "FMRN", "MMXIII"),
		num("int4", "2013", "rn", "         mmxiii"), num("int4", "4000", "RN", "###############"),
		num("int4", "0", "FMRN", "###############"), num("int4", "3999", "FMRN", "MMMCMXCIX"),
		n("12.5", "FMRN", "XIII"), num("int8", "1994", "FMRN", "MCMXCIV"),
		num("float8", "1.5", "FMRN", "II"), num("float4", "2.4", "FMRN", "II"),
		num("float8", "1e300", "FMRN", "###############"),
		num("int8", "9999999999", "RN", "ERROR 22003: integer out of range"),
		n("1.5", "9.9EEEE", " 1.5e+00"), n("-1234.5", "9.99EEEE", "-1.23e+03"),
		num("float8", "NaN", "9.9EEEE", " #.#####"), num("float8", "Infinity", "9.9EEEE", " #.#####"),
		n("NaN", "9.9EEEE", " #.#####"),
		num("float8", "1.5", "9.9EEEE", " 1.5e+00"), num("int4", "-150", "9.9EEEE", "-1.5e+02"),
		num("int8", "150", "9.9EEEE", " 1.5e+02"), num("float4", "0.00025", "9.9EEEE", " 2.5e-04"),
	});
}

TEST_F(FormattingNumberTest, Overflow)
{
	// The multiplication for V happens in the value's own integer type. 2147483647 times 10 leaves
	// int4, and even 7 does once enough digits follow the V.
	run_cases({
		num("int8", "9223372036854775807", "9V9", "ERROR 22003: bigint out of range"),
		num("int4", "2147483647", "9V9", "ERROR 22003: integer out of range"),
		num("int4", "7", "9V9999999999", "ERROR 22003: integer out of range"),
	});
}

TEST_F(FormattingNumberTest, TemplateErrors)
{
	// The templates below share one SQLSTATE, so the table holds only the message text.
	const char *const kS = "ERROR 42601: ";

	struct
	{
		const char *fmt;
		const char *message;
	}			cases[] = {
		{"9.9.9", "multiple decimal points"}, {"9D9.9", "multiple decimal points"},
		{"99PR9", "\"9\" must be ahead of \"PR\""}, {"99PR0", "\"0\" must be ahead of \"PR\""},
		{"9.9V9", "cannot use \"V\" and decimal point together"},
		{"V9.9", "cannot use \"V\" and decimal point together"},
		{"S9S", "cannot use \"S\" twice"},
		{"MI9S", "cannot use \"S\" and \"PL\"/\"MI\"/\"SG\"/\"PR\" together"},
		{"S9MI", "cannot use \"S\" and \"MI\" together"},
		{"S9PL", "cannot use \"S\" and \"PL\" together"},
		{"S9SG", "cannot use \"S\" and \"SG\" together"},
		{"S9PR", "cannot use \"PR\" and \"S\"/\"PL\"/\"MI\"/\"SG\" together"},
		{"9EEEEEEEE", "cannot use \"EEEE\" twice"},
		{"9EEEE9", "\"EEEE\" must be the last pattern used"},
		{"FM9EEEE", "\"EEEE\" is incompatible with other formats"},
	};

	// Each template is tried twice. The first failure must not leave a cached entry that the
	// second call would accept, so both rounds expect the same error.
	for (const auto &c : cases)
		for (int round = 0; round < 2; round++)
			EXPECT_EQ(call_text("numeric_to_char", {{"numeric", "1"}, {"text", c.fmt}}, "text"),
					  std::string(kS) + c.message) << c.fmt << " " << round;
}

// The template decides how many characters are read, and digits beyond it are dropped without
// rounding: 12.345 under 99.99 is 12.34, and 1234 under 99 is 12.
TEST_F(FormattingNumberTest, ReadingNumbers)
{
	// A minus is accepted in front, behind, or as angle brackets under PR. Blanks and group
	// separators do not end the number, so both 1 2 and 1,2 give 12. An ordinal suffix in the
	// template may be missing from the input. An empty template gives null.
	run_cases({
		to_number("12,454.8-", "99G999D9S", "-12454.8"), to_number("-1.5", "9.9", "-1.5"),
		to_number("1.5", "RN", "ERROR 0A000: \"RN\" not supported for input"),
		to_number("1.5", "9.9EEEE", "ERROR 0A000: \"EEEE\" not supported for input"),
		to_number("<12>", "99PR", "-12"), to_number("$1,234.50", "L9,999.99", "1234.50"),
		to_number("12.345", "99.99", "12.34"), to_number("1234", "99", "12"),
		to_number("12-", "99MI", "-12"), to_number("+12", "S99", "12"),
		to_number("-12", "S99", "-12"), to_number("12+", "99S", "12"),
		to_number("  12", "9999", "12"), to_number("1 2", "9 9", "12"),
		to_number("12", "", "NULL"), to_number("5th", "9th", "5"),
		to_number("5", "9th", "5"), to_number("1,2", "9,9", "12"),
		to_number("1.", "9.9", "1"),
	});

	/*
	 * More digit positions than a type modifier can hold: the digits as read
	 * (without a point in the template the '.' is skipped as a position).
	 */
	std::string nines(70000, '9');

	// With no point in the template the 5 is read as one more integer digit, which gives 1235.
	EXPECT_EQ(call_text("numeric_to_number", {{"text", "123.5"}, {"text", nines.c_str()}},
						"numeric"), "1235");
	// The point in the template makes the one in the input count again, so the same text reads as
	// 123.5.
	EXPECT_EQ(call_text("numeric_to_number", {{"text", "123.5"}, {"text", (nines + ".9").c_str()}},
						"numeric"), "123.5");
}

TEST_F(FormattingNumberTest, GermanConventions)
{
	std::string dir = vq_test_compile_locales({{"de_DE", "UTF-8", "de_DE.UTF-8"}});

	// Without compiled locales the German symbols cannot be obtained, so the test is skipped.
	if (dir.empty())
		GTEST_SKIP() << "localedef cannot compile locales here";
	EXPECT_EQ(vq_test_in_locale_child(dir, [] {
		SetConfigOption("lc_numeric", "de_DE.UTF-8", VQC_USERSET, VQC_S_SESSION);
		SetConfigOption("lc_monetary", "de_DE.UTF-8", VQC_USERSET, VQC_S_SESSION);
		// G and D print the locale's symbols, while a literal comma or point in the template
		// prints as written. The same 1234.5 therefore appears as 1.234,5 or 1,234.5. In the last
		// case the digits join to 12345, five where the template has four ahead of the decimal
		// mark, hence the overflow.
		run_cases({
			n("1234.5", "9G999D9", " 1.234,5"), n("1234.5", "9,999.9", " 1,234.5"),
			n("1234.5", "FM9G999D9", "1.234,5"), n("12", "L99", "\u20ac 12"),
			n("12", "9G999", "    12"),
			to_number("1.234,5", "9G999D9", "1234.5"), /* only the locale's decimal mark is one: the '.' is skipped as a position */
			to_number("1.234.5", "9G999D9", "ERROR 22003: numeric field overflow"),
		});
		return true;
	}), 0);
}
