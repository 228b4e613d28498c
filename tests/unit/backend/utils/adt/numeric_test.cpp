/*
 * numeric_test.cpp
 *	  The numeric type through the function manager: text input and column
 *	  modifiers, stored form, binary input checks, arithmetic with its result
 *	  scales, transcendental functions, casts, the planner transform of the
 *	  length coercion, and a randomised comparison with a decimal reference.
 */
#include "builtin_call.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "catalog/vq_type_oids.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "utils/fmgroids.h"
#include "utils/numeric.h"

namespace
{

// Fixture for the numeric tests in this file. The cancel threshold and the two interrupt flags are
// globals that outlive a test, so they are put back here rather than at the end of each test body,
// which a failed ASSERT would leave early.
class NumericTest : public ContextTest
{
protected:
	void TearDown() override
	{
		// Zero turns the artificial cancel off. Several tests leave a threshold set when they end,
		// and without this a later test could be cancelled in the middle of an unrelated
		// computation.
		numeric_cancel_after_products = 0;
		// Both flags are cleared before the base class tears down, so that an interrupt raised by
		// a test cannot fire during cleanup or in the next test.
		QueryCancelPending = false;
		InterruptPending = false;
		ContextTest::TearDown();
	}
};

// Builds a numeric from text through the input function itself, so every operand in these tests
// also depends on numeric_in. The modifier -1 means no precision or scale is applied; the middle
// argument is the type OID that input functions take by convention.
Datum
num(const char *s, int32 typmod = -1)
{
	return call_builtin("numeric_in", CStringGetDatum(s), ObjectIdGetDatum(0), Int32GetDatum(typmod));
}

std::string
text(Datum d)
{
	return out_text("numeric_out", d);
}

// Runs a two-argument function and compares by text, not by value, so the display scale is checked
// too: 2.50 and 2.5 are different results here.
std::string
op(const char *fn, const char *a, const char *b)
{
	return text(call_builtin(fn, num(a), num(b)));
}

std::string
op1(const char *fn, const char *a)
{
	return text(call_builtin(fn, num(a)));
}

// Packs precision and scale as the type modifier does: precision in the high 16 bits, scale in the
// low 16, then 4 added for the length word. For (4,2) that is 4 * 65536 + 2 + 4 = 262150. The
// offset keeps valid modifiers apart from -1.
int32
typmod(int p, int s)
{
	return ((p << 16) | s) + 4;
}

TEST_F(NumericTest, TextInput)
{
	// Trailing zeros in the input survive as display scale (1.10, 0.00), an exponent moves the
	// point and shrinks or grows the scale (12.345e1 gives 123.45), and a zero loses its minus
	// sign.
	struct
	{
		const char *in;
		const char *out;
	}			cases[] = {
		{" 12.5 ", "12.5"}, {".5", "0.5"}, {"-0", "0"}, {"-0.00", "0.00"}, {"nan", "NaN"},
		{"NaN ", "NaN"}, {" NAN", "NaN"}, {"1.5e3", "1500"}, {"1e-3", "0.001"},
		{"12.345e1", "123.45"}, {"1.10", "1.10"}, {"+007", "7"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(text(num(c.in)), c.out) << c.in;
	// The text is "0." followed by 1000 decimal places, hence 1002 characters. An exponent of 1000
	// in size is still accepted, while 1e1001 in the list below is refused.
	EXPECT_EQ(text(num("1e-1000")).size(), 1002u);

	// An oversized exponent and an empty string are reported as syntax errors like the rest, with
	// the original text quoted unchanged in the message.
	for (const char *bad : {"12.5x", "1.2.3", ".", "-", "1e", "1e1001", "NaNx", "", "abc"})
	{
		CaughtError e = catch_error([&] { num(bad); });

		EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_TEXT_REPRESENTATION) << bad;
		EXPECT_EQ(e.message, std::string("invalid input syntax for type numeric: \"") + bad + "\"");
	}
}

TEST_F(NumericTest, ColumnModifiers)
{
	// Rounding is half away from zero, so 12.345 and -12.345 both grow in magnitude at the second
	// place.
	EXPECT_EQ(text(num("12.345", typmod(4, 2))), "12.35");
	EXPECT_EQ(text(num("-12.345", typmod(4, 2))), "-12.35");
	EXPECT_EQ(text(num("99.994", typmod(4, 2))), "99.99");
	EXPECT_EQ(text(num("0.5", typmod(2, 2))), "0.50");
	EXPECT_EQ(text(num("NaN", typmod(2, 2))), "NaN");

	// The overflow check must follow the rounding: 99.995 has only two digits before the point,
	// but it rounds to 100.00, which no longer fits below 10^2.
	CaughtError e = catch_error([] { num("99.995", typmod(4, 2)); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE);
	EXPECT_EQ(e.message, "numeric field overflow");
	EXPECT_EQ(e.detail, "A field with precision 4, scale 2 must round to an absolute value less than 10^2.");
	// With precision equal to scale no digit is left before the point. The limit is then 10^0,
	// which the detail prints as plain 1.
	e = catch_error([] { num("1", typmod(2, 2)); });
	EXPECT_EQ(e.detail, "A field with precision 2, scale 2 must round to an absolute value less than 1.");

	/* the length coercion: scale-only rewrite and the full path */
	EXPECT_EQ(text(call_builtin("numeric", num("1.5"), Int32GetDatum(typmod(5, 3)))), "1.500");
	// Here a digit really has to be dropped, so the value goes through rounding: 1.5678 becomes
	// 1.57. The line before only widens the scale from 1 to 3, which leaves the stored digits as
	// they are.
	EXPECT_EQ(text(call_builtin("numeric", num("1.5678"), Int32GetDatum(typmod(5, 2)))), "1.57");
	// Precision 5 with scale 2 leaves three places before the point, and 1234 needs four.
	e = catch_error([] { call_builtin("numeric", num("1234"), Int32GetDatum(typmod(5, 2))); });
	EXPECT_EQ(e.message, "numeric field overflow");
	EXPECT_EQ(out_text("numerictypmodout", Int32GetDatum(typmod(5, 2))), "(5,2)");
	EXPECT_EQ(out_text("numerictypmodout", Int32GetDatum(-1)), "");
	// Eight bytes of headers plus four base-10000 digits of two bytes each. Ten decimal digits can
	// touch four groups when they are not aligned to them, for instance as 1 + 4 + 4 + 1.
	EXPECT_EQ(numeric_maximum_size(typmod(10, 2)), 8 + 2 * 4);
}

/* The stored bytes after the length word. */
std::string
stored_bytes(Datum d)
{
	const unsigned char *p = reinterpret_cast<const unsigned char *>(d);
	std::string s;
	char		hex[4];

	// VARSIZE counts the length word as well, so the loop starts at byte 4 and still ends at the
	// total size.
	for (Size i = 4; i < VARSIZE(reinterpret_cast<void *>(d)); i++)
	{
		snprintf(hex, sizeof(hex), "%02x", p[i]);
		s += hex;
	}
	return s;
}

TEST_F(NumericTest, StoredForm)
{
	/* short header: weight and scale bits, then the digits, little-endian */
	EXPECT_EQ(stored_bytes(num("1")), "00800100");
	// Four bytes of length word, two of short header and two for the single digit.
	EXPECT_EQ(VARSIZE(reinterpret_cast<void *>(num("1"))), 8u);
	// Read as little-endian words this is 0xA080, 12, 5000. The header combines the short-form bit
	// 0x8000, the sign bit 0x2000 and scale 1 shifted left by 7 (0x80), with weight 0. The
	// fraction .5 fills a whole base-10000 group and so becomes 5000.
	EXPECT_EQ(stored_bytes(num("-12.5")), "80a00c008813");
	// Header 0x81FF is the short form with scale 3 (0x180) and weight -1 in the low seven bits
	// (0x7F). The group after the point is 0010, so the digit is 10.
	EXPECT_EQ(stored_bytes(num("0.001")), "ff810a00");
	// A zero stores no digits at all, and its scale of 2 lives only in the header.
	EXPECT_EQ(stored_bytes(num("0.00")), "0081");
	EXPECT_EQ(stored_bytes(num("NaN")), "00c0");
	/* weight 64 or scale 64 switches to the long form */
	EXPECT_EQ(stored_bytes(num("1e256")), "000040000100");
	std::string scale64 = std::string("0.") + std::string(63, '0') + "1";

	// The long form holds scale 64 (0x0040) in the first word and the weight in a second one. The
	// only nonzero digit is in the sixteenth group after the point, so the weight is -16, or
	// 0xFFF0.
	EXPECT_EQ(stored_bytes(num(scale64.c_str())), "4000f0ff0100");
	std::string short63 = std::string("1e252");

	// 1e252 has weight 252 / 4 = 63, the largest the short header holds; 1e256 above is the first
	// power of ten to need the long one.
	EXPECT_EQ(stored_bytes(num(short63.c_str())), "3f800100");

	/* hashing ignores the display scale */
	EXPECT_EQ(call_builtin("hash_numeric", num("1.0")), call_builtin("hash_numeric", num("1.00")));
	// Zero has no digits to feed to the hash, so it gets a fixed value whatever its scale.
	EXPECT_EQ(DatumGetUInt32(call_builtin("hash_numeric", num("0.000"))), 0xFFFFFFFFu);
}

// Builds a binary message from 16-bit words and hands it to numeric_recv. The words are digit
// count, weight, sign, scale and then the base-10000 digits.
Datum
recv(std::initializer_list<int> words, int32 mod = -1)
{
	StringInfoData buf;

	initStringInfo(&buf);
	for (int w : words)
	{
		// The wire format is big-endian whatever the host order, so the high byte goes first.
		appendStringInfoChar(&buf, static_cast<char>((w >> 8) & 0xff));
		appendStringInfoChar(&buf, static_cast<char>(w & 0xff));
	}
	return call_builtin("numeric_recv", PointerGetDatum(&buf), ObjectIdGetDatum(0), Int32GetDatum(mod));
}

TEST_F(NumericTest, BinaryIO)
{
	/* 12.3456 sent with scale 2: the finer digits are dropped, not rounded */
	EXPECT_EQ(text(recv({2, 0, 0, 2, 12, 3456})), "12.34");
	/* a NaN sign is NaN whatever else was sent: a weight below the scale would truncate to zero */
	for (std::initializer_list<int> nan : {std::initializer_list<int>{0, 0, 0xC000, 0}, {0, 0xFFFF, 0xC000, 0},
										   {0, 0xFFFE, 0xC000, 3}, {1, 0xFFFD, 0xC000, 2, 5}, {1, 0, 0xC000, 0, 7}})
		EXPECT_EQ(text(recv(nan)), "NaN") << nan.begin()[1] << " " << nan.begin()[3];
	/* and passes any column modifier, as in text input */
	EXPECT_EQ(text(recv({1, 5, 0xC000, 0, 9999}, typmod(4, 2))), "NaN");

	// Each row breaks one header field or digit. The rows with 3001 digits end after the header,
	// so the expected message also shows that the count is refused before any digit is read.
	struct
	{
		std::initializer_list<int> words;
		const char *message;
	}			bad[] = {
		{{3001, 0, 0, 0}, "invalid length in external \"numeric\" value"},
		{{1, 0, 0x8000, 0, 1}, "invalid sign in external \"numeric\" value"},
		{{1, 0, 0, 0x4000, 1}, "invalid scale in external \"numeric\" value"},
		{{1, 0, 0, 0, 10000}, "invalid digit in external \"numeric\" value"},
		/* the length is checked before the sign */
		{{3001, 0, 0x8000, 0}, "invalid length in external \"numeric\" value"},
	};

	for (const auto &b : bad)
	{
		CaughtError e = catch_error([&] { recv(b.words); });

		EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_BINARY_REPRESENTATION);
		EXPECT_EQ(e.message, b.message);
	}

	/* send, then receive again */
	Datum		v = num("-1234.56789");
	bytea	   *sent = reinterpret_cast<bytea *>(call_builtin("numeric_send", v));
	StringInfoData buf;

	initStringInfo(&buf);
	// numeric_recv expects the bare message, so the length word of the bytea is left out.
	appendBinaryStringInfo(&buf, VARDATA(sent), VARSIZE(sent) - VARHDRSZ);
	EXPECT_EQ(text(call_builtin("numeric_recv", PointerGetDatum(&buf), ObjectIdGetDatum(0), Int32GetDatum(-1))),
			  "-1234.56789");
}

TEST_F(NumericTest, Arithmetic)
{
	// Division picks a scale that gives at least about 16 significant digits, counted in groups of
	// four, and never less than the scale of either input. For 10 / 4 the quotient starts in the
	// units group and gets 16 places; for 1 / 3 it starts one group later and gets 20. Addition
	// and subtraction keep the larger input scale, multiplication adds them (1 + 2 = 3 for 1.5 *
	// 2.25), and a remainder takes the sign of the dividend.
	struct
	{
		const char *fn,
				   *a,
				   *b,
				   *want;
	}			cases[] = {
		{"numeric_div", "1", "3", "0.33333333333333333333"},
		{"numeric_div", "10", "4", "2.5000000000000000"},
		{"numeric_div", "1.000000000000000000000000", "3", "0.333333333333333333333333"},
		{"numeric_div", "0", "5", "0.00000000000000000000"},
		{"numeric_mod", "-7", "3", "-1"},
		{"numeric_mod", "7", "-3", "1"},
		{"numeric_div_trunc", "-7", "2", "-3"},
		{"numeric_add", "0.1", "0.20", "0.30"},
		{"numeric_mul", "1.5", "2.25", "3.375"},
		{"numeric_sub", "5", "5.00", "0.00"},
		{"numeric_add", "-5", "5", "0"},
		{"numeric_add", "NaN", "1", "NaN"},
		{"numeric_add", "9999.9999", "0.0001", "10000.0000"},
		{"numeric_sub", "1", "1e-30", "0.999999999999999999999999999999"},
		{"numeric_div", "7", "7.0000000001", "0.99999999998571428571"},
		{"numeric_div", "123456789012345678901234567890", "987654321", "124999998873437499902"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(op(c.fn, c.a, c.b), c.want) << c.fn << " " << c.a << " " << c.b;

	// The three functions that divide must each check for a zero divisor and report it with the
	// same code and message.
	for (const char *fn : {"numeric_div", "numeric_mod", "numeric_div_trunc"})
	{
		CaughtError e = catch_error([&] { op(fn, "1", "0"); });

		EXPECT_EQ(e.sqlerrcode, ERRCODE_DIVISION_BY_ZERO) << fn;
		EXPECT_EQ(e.message, "division by zero");
	}
}

TEST_F(NumericTest, RoundingAndSign)
{
	auto		round = [](const char *x, int s) {
		return text(call_builtin("numeric_round", num(x), Int32GetDatum(s)));
	};
	auto		trunc = [](const char *x, int s) {
		return text(call_builtin("numeric_trunc", num(x), Int32GetDatum(s)));
	};

	EXPECT_EQ(round("2.5", 0), "3");
	EXPECT_EQ(round("-2.5", 0), "-3");
	EXPECT_EQ(round("0.5", 0), "1");
	EXPECT_EQ(round("0.4999", 0), "0");
	// The carry runs through a full group: 9999 becomes 0000 and a new leading group 1 has to be
	// added.
	EXPECT_EQ(round("9999.5", 0), "10000");
	// A negative scale rounds to the left of the point, here to hundreds, and the result shows no
	// decimal places.
	EXPECT_EQ(round("1234.5678", -2), "1200");
	// Scales beyond 2000 are clamped rather than rejected, so both calls give the same text.
	EXPECT_EQ(round("1.5", 5000), round("1.5", 2000));
	EXPECT_EQ(trunc("-1.99", 0), "-1");
	// The result is plain 0; a rounded-away negative must not keep its sign.
	EXPECT_EQ(op1("numeric_ceil", "-0.5"), "0");
	EXPECT_EQ(op1("numeric_floor", "-0.5"), "-1");
	EXPECT_EQ(op1("numeric_ceil", "1.0000001"), "2");
	EXPECT_EQ(op1("numeric_sign", "-0.00"), "0");
	EXPECT_EQ(op1("numeric_sign", "-3.7"), "-1");
	EXPECT_EQ(op1("numeric_abs", "-0.00"), "0.00");
	// 1e300 has weight 75 and is stored in the long form, where the sign sits in a different bit
	// from the short form. Changing the sign has to handle both layouts.
	EXPECT_EQ(op1("numeric_abs", "-1e300"), op1("numeric_uplus", "1e300"));
	EXPECT_EQ(op1("numeric_uminus", "0.00"), "0.00");
	EXPECT_EQ(op1("numeric_uminus", "1e300"), "-" + op1("numeric_uplus", "1e300"));
	EXPECT_EQ(op1("numeric_uminus", "NaN"), "NaN");
	EXPECT_EQ(op1("numeric_inc", "-1"), "0");

	auto		fac = [](int64 n) { return text(call_builtin("numeric_fac", Int64GetDatum(n))); };

	EXPECT_EQ(fac(0), "1");
	// Negative arguments give 1 instead of an error.
	EXPECT_EQ(fac(-5), "1");
	EXPECT_EQ(fac(5), "120");
	EXPECT_EQ(fac(25), "15511210043330985984000000");
	// The overflow is detected from the argument, so no huge product has to be computed first.
	EXPECT_EQ(catch_error([&] { fac(32178); }).message, "value overflows numeric format");
}

TEST_F(NumericTest, Comparisons)
{
	auto		cmp = [](const char *a, const char *b) {
		return DatumGetInt32(call_builtin("numeric_cmp", num(a), num(b)));
	};

	// NaN equals itself and sorts above every number. Ordering and btree use need such a total
	// order, unlike IEEE floating point.
	EXPECT_EQ(cmp("NaN", "NaN"), 0);
	EXPECT_EQ(cmp("NaN", "1e1000"), 1);
	EXPECT_EQ(cmp("-1", "NaN"), -1);
	EXPECT_EQ(cmp("1.0", "1.00"), 0);
	EXPECT_EQ(cmp("-2", "-10"), 1);
	EXPECT_EQ(cmp("0", "-0.001"), 1);
	EXPECT_TRUE(DatumGetBool(call_builtin("numeric_gt", num("NaN"), num("1e1000"))));
	EXPECT_TRUE(DatumGetBool(call_builtin("numeric_eq", num("NaN"), num("NaN"))));
	// On a tie both functions return their second argument, which shows only in the display scale:
	// 1.00 rather than 1.0.
	EXPECT_EQ(text(call_builtin("numeric_smaller", num("1.0"), num("1.00"))), "1.00");
	EXPECT_EQ(text(call_builtin("numeric_larger", num("1.0"), num("1.00"))), "1.00");
	EXPECT_EQ(text(call_builtin("numeric_larger", num("3"), num("1.00"))), "3");
}

TEST_F(NumericTest, Transcendental)
{
	// A null b marks a one-argument function. The wanted texts include the scale each function
	// chooses, so 10.000000000000000 for the root of 100 is exact and not merely equal. A power
	// too small for its scale, such as 10 ^ -200000, becomes zero instead of an error.
	struct
	{
		const char *fn,
				   *a,
				   *b,
				   *want;
	}			cases[] = {
		{"numeric_sqrt", "2", nullptr, "1.414213562373095"},
		{"numeric_sqrt", "0", nullptr, "0.000000000000000"},
		{"numeric_sqrt", "100", nullptr, "10.000000000000000"},
		{"numeric_exp", "1", nullptr, "2.7182818284590452"},
		{"numeric_exp", "0", nullptr, "1.0000000000000000"},
		{"numeric_ln", "1", nullptr, "0.0000000000000000"},
		{"numeric_ln", "10", nullptr, "2.3025850929940457"},
		{"numeric_log", "10", "100", "2.0000000000000000"},
		{"numeric_power", "2", "10", "1024.0000000000000000"},
		{"numeric_power", "2", "-2", "0.2500000000000000"},
		{"numeric_power", "0", "0", "1.0000000000000000"},
		{"numeric_power", "-2", "3", "-8.0000000000000000"},
		{"numeric_power", "4", "0.5", "2.0000000000000000"},
		{"numeric_power", "10", "-200000", "0.0000000000000000"},
		/* large results keep their shown places right (values from a decimal reference) */
		{"numeric_exp", "100.5", nullptr, "44319559098458954160107061979564816895899481.9"},
		{"numeric_power", "1.5", "100.25", "449933904430295260.26"},
		{"numeric_power", "1.5", "100", "406561177535215237.3972797075670417"},
		{"numeric_power", "0.9", "-200", "1417418549.9538582150688417"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(c.b ? op(c.fn, c.a, c.b) : op1(c.fn, c.a), c.want) << c.fn << " " << c.a;
	EXPECT_EQ(op1("numeric_exp", "5999").substr(0, 30), "215078469616094834916872961685");
	// 5999 / ln 10 is about 2605.3, so the result has 2606 digits before the point and the size
	// shows that no decimal places follow.
	EXPECT_EQ(op1("numeric_exp", "5999").size(), 2606u);

	// 5999 is accepted above and 6000 is refused, so the limit of exp excludes 6000 itself, on the
	// negative side as well. A logarithm to base 1 fails as a division by zero because ln 1 is the
	// divisor.
	struct
	{
		const char *fn,
				   *a,
				   *b;
		int			code;
		const char *message;
	}			bad[] = {
		{"numeric_sqrt", "-1", nullptr, ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION,
		 "cannot take square root of a negative number"},
		{"numeric_exp", "6000", nullptr, ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, "argument for function \"exp\" too big"},
		{"numeric_exp", "-6000", nullptr, ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, "argument for function \"exp\" too big"},
		{"numeric_ln", "0", nullptr, ERRCODE_INVALID_ARGUMENT_FOR_LOG, "cannot take logarithm of zero"},
		{"numeric_ln", "-1", nullptr, ERRCODE_INVALID_ARGUMENT_FOR_LOG, "cannot take logarithm of a negative number"},
		{"numeric_log", "1", "10", ERRCODE_DIVISION_BY_ZERO, "division by zero"},
		{"numeric_power", "0", "-1", ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION,
		 "zero raised to a negative power is undefined"},
		{"numeric_power", "-8", "0.5", ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION,
		 "a negative number raised to a non-integer power yields a complex result"},
		{"numeric_power", "10", "200000", ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, "value overflows numeric format"},
	};

	for (const auto &b : bad)
	{
		CaughtError e = catch_error([&] { b.b ? op(b.fn, b.a, b.b) : op1(b.fn, b.a); });

		EXPECT_EQ(e.sqlerrcode, b.code) << b.fn << " " << b.a;
		EXPECT_EQ(e.message, b.message);
	}
}

/*
 * An expected text: the whole text, or (when length is not 0) its first
 * characters, its length and its FNV-1a hash (64 bits).
 */
struct ExpectedText
{
	// The whole expected text, or just its opening characters when length is set.
	const char *want;
	// Rows that give only the text leave this at 0 by aggregate initialisation, which selects the
	// full comparison.
	size_t		length;
	uint64		hash;
};

// Checks a result against either form of expectation. In the short form the prefix shows a wrong
// leading digit readably, the length catches a wrong scale or magnitude, and the hash covers the
// digits in between.
void
expect_text(const std::string &got, const ExpectedText &e, const std::string &label)
{
	if (e.length == 0)
	{
		EXPECT_EQ(got, e.want) << label;
		return;
	}

	// The FNV-1a offset basis; the multiplication below relies on unsigned arithmetic wrapping at
	// 64 bits.
	uint64		h = UINT64_C(0xcbf29ce484222325);

	for (unsigned char c : got)
		h = (h ^ c) * UINT64_C(0x100000001b3);
	EXPECT_EQ(got.substr(0, strlen(e.want)), e.want) << label;
	EXPECT_EQ(got.size(), e.length) << label;
	EXPECT_EQ(h, e.hash) << label;
}

/*
 * Logarithms of small arguments: each square root that brings the argument
 * towards 1 starts places after the point and needs those places more, or
 * the logarithm is wrong from about half its shown places on.
 */
TEST_F(NumericTest, LogarithmsOfSmallArguments)
{
	// 51 zeros and 79 digits give a scale of 130. The logarithm keeps that scale, so its text is
	// "-119." plus 130 places, the 135 characters expected below. The string must outlive the
	// table, which holds only its pointer.
	std::string tiny = "0." + std::string(51, '0') + "1234567890123456789012345678901234567890123456789012345678901234567890123456789";
	struct
	{
		const char *fn,
				   *a,
				   *b;
		ExpectedText want;
	}			cases[] = {
		{"numeric_ln", "1e-999", nullptr, {"-2300.282507901051638333973463", 1005, 0x7926a978fedc96e7u}},
		{"numeric_ln", tiny.c_str(), nullptr, {"-119.5237038133747230078805539", 135, 0xa0acbcf3da28ced8u}},
		{"numeric_log", "2", "1e-500", {"-1660.964047443681173935159714", 506, 0x75f212a70d92927fu}},
	};

	for (const auto &c : cases)
		expect_text(c.b ? op(c.fn, c.a, c.b) : op1(c.fn, c.a), c.want, std::string(c.fn) + " " + c.a);
}

/*
 * Powers at the scale numeric_power chooses, every digit right: the
 * expected texts come from exact rational arithmetic (integer exponents) and
 * from a decimal reference carried far beyond the shown digits, rounded half
 * away from zero.  A text longer than 100 characters is given by its first
 * characters, its length and its hash.  Small bases with negative exponents
 * need as many more working places as the result has digits before the
 * point, twice over for integer exponents (the power is inverted).
 */
TEST_F(NumericTest, PowerAgreesWithExactResults)
{
	// The lengths can be checked by hand. 0.5 ^ -2000 is 2 ^ 2000, which has 603 digits; with the
	// point and 16 places that makes 620 characters. 7 ^ -20 is about 1.25e-17 and so rounds to
	// zero at 16 places.
	struct
	{
		const char *base,
				   *exp;
		ExpectedText want;
	}			cases[] = {
		{"0.5", "-41", {"2199023255552.0000000000000000"}},
		{"0.5", "-100", {"1267650600228229401496703205376.0000000000000000"}},
		{"0.5", "-2000", {"114813069527425452423283", 620, 0x44dbd961912e40b7u}},
		{"0.0001", "-250.5", {"100000000000000000000000", 1008, 0x21b849b7e0f50fb6u}},
		{"0.0002", "-77.7", {"257021430798245395536158", 293, 0x60d06d6302bbeaa7u}},
		{"0.01", "-7.5", {"1000000000000000.00"}},
		{"0.12", "-123", {"182266450515013163897892", 131, 0x73ecc5597ca125bcu}},
		{"0.12", "-123.5", {"526157921345402268691338", 117, 0x5853066762683218u}},
		{"0.000123", "-1000", {"124419531191200738166057", 3928, 0x95c6ffa5e3513a78u}},
		{"0.3", "-1234.5", {"311753292295801441450600", 648, 0x4951a4f149b4a3bcu}},
		{"0.999", "-5000", {"148.7849043389531694"}},
		{"0.99", "1000", {"0.0000431712474107"}},
		{"0.5", "41", {"0.0000000000004547"}},
		{"123.456", "-12.3", {"0.00000000000000000000000001881048182323273"}},
		{"7", "-20", {"0.0000000000000000"}},
		{"2", "0.5", {"1.4142135623730950"}},
		{"1.0000001", "10000000000", {"196997261293046056630924", 443, 0x0fea9fac671b8014u}},
		{"1.0000001", "-10000000000", {"0.0000000000000000000000", 452, 0x5bfd07674b148fccu}},
		{"0.9999999", "10000000000", {"0.0000000000000000000000", 452, 0xf1c50bb4bf72817cu}},
		{"1.0000000000000000000000000000000000000001", "1000000000000000000000000000000000000000000",
		 {"26881171418161354484126255515800135873476712.9166511156427709773377012863555418542953"}},
		{"0.9999999999", "-300000000000.25", {"10686474597821.3358973236"}},
		{"9999.9999", "-2.5", {"0.0000000001000000025000000"}},
		{"0.00000007", "-500", {"282474984101588042632531", 3595, 0xf8b7b352dc76a3e9u}},
		{"1.5", "10000", {"817693521342427268409186", 1778, 0x33a7d5b549072ab2u}},
		{"1.5", "5000.5", {"350219971162930813038688", 883, 0xbd09106f96f67685u}},
		{"0.0123", "-0.5", {"9.0166963466743229"}},
		{"50.99", "-60.9", {"0.0000000000000000000000", 121, 0xd4f6157ac1f6a2b0u}},
		{"0.000001", "2.5", {"0.0000000000000010000000000000000"}},
		{"2.5", "-2.5", {"0.1011928851253881"}},
		{"0.000000000000000000000000000000000000000000012345678901234567890123456789", "-21.5",
		 {"107752657493195481690532", 1018, 0x34557e9da95d6452u}},
		{"0.005281", "-2341", {"132267123704750719179982", 5349, 0xef83340a86ce26b3u}},
		{"1.0002", "70000.5", {"1201042.1265078398"}},
	};

	/* the whole table is cheap: a cancel stops it past this many digit products */
	constexpr uint64 kTableWork = 200000000;
	// The counter runs on across tests, so work is measured as the difference from this starting
	// value.
	uint64		start = numeric_digit_products;

	for (const auto &c : cases)
	{
		std::string got;

		// The budget covers the whole table, not one case. Once it is spent, start + kTableWork
		// lies behind the counter, so Max moves the threshold just ahead of it and the remaining
		// cases are cancelled quickly too.
		numeric_cancel_after_products = Max(start + kTableWork, numeric_digit_products + 1);
		CaughtError e = catch_error([&] { got = op("numeric_power", c.base, c.exp); });

		// A cancelled or failed case is reported and the loop goes on, so one bad row does not
		// hide the others.
		if (e.raised)
		{
			ADD_FAILURE() << c.base << " ^ " << c.exp << ": " << e.message;
			continue;
		}
		expect_text(got, c.want, std::string(c.base) + " ^ " + c.exp);
		// Frees the operands and results of this case. The text in got is a std::string and does
		// not live in the memory context.
		MemoryContextReset(CurrentMemoryContext);
	}
	EXPECT_LE(numeric_digit_products - start, kTableWork);
}

/*
 * Powers whose result cannot exist fail before any long work, and those
 * that exist size their work from the real logarithm: each case stays under
 * its bound of digit products (a cancel is raised past it).
 */
TEST_F(NumericTest, PowerWorkIsBounded)
{
	// The size of the exponent alone says little about the work. 1.0000001 ^ 10000000000 has a
	// logarithm of about 1000, so its result has only some 435 digits before the point, while 1.5
	// ^ 2000000000 would have hundreds of millions and must be refused early.
	struct
	{
		const char *base,
				   *exp,
				   *want;			/* the result's first characters, or the error */
		int			code;			/* 0: a result */
		// Upper bound on the digit products this case may use; it also serves as the cancel
		// threshold.
		uint64		max_products;
	}			cases[] = {
		{"1.5", "100000.5", "argument for function \"exp\" too big", ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, 10000},
		{"0.9", "-1e50", "argument for function \"exp\" too big", ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, 10000},
		{"1.0000001", "1e50", "argument for function \"exp\" too big", ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, 10000},
		{"-1.5", "10000000000", "cannot take logarithm of a negative number", ERRCODE_INVALID_ARGUMENT_FOR_LOG, 10000},
		{"1.5", "2000000000", "value overflows numeric format", ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, 10000},
		{"0.5", "-2147483647", "value overflows numeric format", ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, 10000},
		{"10", "200000", "value overflows numeric format", ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, 10000},
		{"1.5", "-2000000000", "0.0000000000000000", 0, 10000},
		{"10", "-200000", "0.0000000000000000", 0, 10000},
		{"0.5", "2147483647", "0.0000000000000000", 0, 10000},
		{"1.0000001", "10000000000", "1969972612930460566309249994846149271840321689514846636743613", 0, 4000000},
		{"1.0000001", "2000000000", "7225901508754182752076438328629594395424006220840891007682324745145091", 0, 100000},
		{"1.0000001", "-100000000", "0.0000453999524625", 0, 100000},
		{"0.9999999", "-2000000000", "7226046028229547772788438885627794105545875091104024463907991909417232", 0, 100000},
	};

	for (const auto &c : cases)
	{
		uint64		start = numeric_digit_products;
		std::string got;

		// A case that runs past its bound ends with a cancel error instead of holding up the test
		// run, and then fails the code check below.
		numeric_cancel_after_products = start + c.max_products;
		CaughtError e = catch_error([&] { got = op("numeric_power", c.base, c.exp); });

		numeric_cancel_after_products = 0;
		EXPECT_LE(numeric_digit_products - start, c.max_products) << c.base << " ^ " << c.exp;
		// A case that succeeds is expected to leave the error code at 0, which is why 0 in the
		// table stands for a result.
		EXPECT_EQ(e.sqlerrcode, c.code) << c.base << " ^ " << c.exp << ": " << e.message;
		if (c.code)
		{
			EXPECT_EQ(e.message, c.want) << c.base << " ^ " << c.exp;
		}
		else
		{
			EXPECT_EQ(got.substr(0, strlen(c.want)), c.want) << c.base << " ^ " << c.exp;
		}
	}
}

/*
 * A cancel (or statement timeout) stops a long computation at the next
 * interrupt check, inside a single multiplication or division: within 2^16
 * digit products and one row.
 */
TEST_F(NumericTest, CancelStopsALongComputation)
{
	// Small enough that each case below is still busy when the threshold is reached.
	constexpr uint64 kLimit = 200000;
	constexpr uint64 kLongestRow = 70000;	/* digits of the widest operand here */
	// The interval of 2^16 products between interrupt checks. With the row length the upper bound
	// comes to 200000 + 65536 + 70000 = 335536 products.
	constexpr uint64 kCheckEvery = 65536;

	struct
	{
		const char *fn,
				   *a,
				   *b;
	}			cases[] = {
		{"numeric_power", "0.5", "-400000"},	/* 120413 digits */
		{"numeric_exp", "5999.5", nullptr},
		{"numeric_ln", "1e-999", nullptr},
	};

	for (const auto &c : cases)
	{
		uint64		start = numeric_digit_products;

		numeric_cancel_after_products = start + kLimit;
		CaughtError e = catch_error([&] { c.b ? op(c.fn, c.a, c.b) : op1(c.fn, c.a); });

		EXPECT_EQ(e.sqlerrcode, ERRCODE_QUERY_CANCELED) << c.fn << " " << c.a << ": " << e.message;
		// The lower bound proves that the computation had really reached the threshold and was not
		// stopped by some other, earlier error.
		EXPECT_GE(numeric_digit_products - start, kLimit) << c.fn << " " << c.a;
		EXPECT_LT(numeric_digit_products - start, kLimit + kCheckEvery + kLongestRow) << c.fn << " " << c.a;
		// Raising the error must consume the pending flag, or the next case would be cancelled at
		// its first check.
		EXPECT_FALSE(QueryCancelPending);
	}
}

TEST_F(NumericTest, Conversions)
{
	auto		to_int4 = [](const char *s) { return DatumGetInt32(call_builtin("numeric_int4", num(s))); };
	auto		to_int8 = [](const char *s) { return DatumGetInt64(call_builtin("numeric_int8", num(s))); };

	EXPECT_EQ(to_int4("2.5"), 3);
	EXPECT_EQ(to_int4("-2.5"), -3);
	// The range check applies after rounding: .4 rounds back to the largest int4, while .5 in the
	// check further down rounds up to 2147483648 and fails.
	EXPECT_EQ(to_int4("2147483647.4"), 2147483647);
	// The negative range reaches one further than the positive one, so this value must not be
	// built as a positive int64 and then negated.
	EXPECT_EQ(to_int8("-9223372036854775808"), INT64_MIN);
	EXPECT_EQ(to_int8("9223372036854775807"), INT64_MAX);
	EXPECT_EQ(catch_error([&] { to_int4("2147483647.5"); }).message, "integer out of range");
	EXPECT_EQ(catch_error([&] { to_int8("-9223372036854775809"); }).message, "bigint out of range");
	EXPECT_EQ(catch_error([&] { to_int8("9223372036854775808"); }).message, "bigint out of range");
	EXPECT_EQ(catch_error([] { call_builtin("numeric_int2", num("32767.5")); }).message, "smallint out of range");
	CaughtError e = catch_error([] { call_builtin("numeric_int4", num("NaN")); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(e.message, "cannot convert NaN to integer");
	EXPECT_EQ(catch_error([] { call_builtin("numeric_int8", num("NaN")); }).message, "cannot convert NaN to bigint");
	// The same limit in the other direction: the magnitude of INT64_MIN does not fit in an int64.
	EXPECT_EQ(text(call_builtin("int8_numeric", Int64GetDatum(INT64_MIN))), "-9223372036854775808");
	EXPECT_EQ(text(call_builtin("int4_numeric", Int32GetDatum(-20000))), "-20000");

	// The conversion goes through the short decimal form of the float, so 0.1 does not turn into
	// the long expansion of its binary value.
	EXPECT_EQ(text(call_builtin("float8_numeric", Float8GetDatum(0.1))), "0.1");
	EXPECT_EQ(text(call_builtin("float4_numeric", Float4GetDatum(1.1f))), "1.1");
	EXPECT_EQ(text(call_builtin("float8_numeric", Float8GetDatum(1e300))).size(), 301u);
	EXPECT_EQ(DatumGetFloat8(call_builtin("numeric_float8", num("1.5"))), 1.5);
	// The message quotes the number in full, a 1 and 400 zeros, not in exponent form.
	EXPECT_EQ(catch_error([] { call_builtin("numeric_float8", num("1e400")); }).message,
			  "\"1" + std::string(400, '0') + "\" is out of range for type double precision");
	// This variant returns infinity where the ordinary cast raises an error. It is called directly
	// through its C symbol instead of by name.
	EXPECT_TRUE(isinf(DatumGetFloat8(DirectFunctionCall1(numeric_float8_no_overflow, num("1e400")))));

	// The scale counts the digits after the point of the mantissa, so 12345.678 at scale 2 becomes
	// 1.23e+04.
	auto		sci = [](const char *s, int scale) {
		return std::string(numeric_out_sci(DatumGetNumeric(num(s)), scale));
	};

	EXPECT_EQ(sci("12345.678", 2), "1.23e+04");
	EXPECT_EQ(sci("0.00012", 1), "1.2e-04");
	EXPECT_EQ(sci("0", 0), "0e+00");
	EXPECT_EQ(sci("NaN", 0), "NaN");
}

TEST_F(NumericTest, WidthBucket)
{
	auto		wb = [](const char *o, const char *b1, const char *b2, int c) {
		return DatumGetInt32(call_builtin("width_bucket_numeric", num(o), num(b1), num(b2), Int32GetDatum(c)));
	};

	// Each bucket is (10.06 - 0.024) / 5 = 2.0072 wide. The operand lies 5.326 above the lower
	// bound, which is 2.65 widths, so it falls in bucket 3.
	EXPECT_EQ(wb("5.35", "0.024", "10.06", 5), 3);
	EXPECT_EQ(wb("-1", "0", "10", 5), 0);
	// The second bound is exclusive: an operand equal to it lands in the overflow bucket, count +
	// 1.
	EXPECT_EQ(wb("10", "0", "10", 5), 6);
	// With the bounds reversed the buckets run downwards, so 0 is now the exclusive end and 10.5
	// on the next line lies before the start, in bucket 0.
	EXPECT_EQ(wb("0", "10", "0", 5), 6);
	EXPECT_EQ(wb("10.5", "10", "0", 5), 0);
	EXPECT_EQ(catch_error([&] { wb("1", "0", "10", 0); }).message, "count must be greater than zero");
	EXPECT_EQ(catch_error([&] { wb("1", "2", "2", 3); }).message, "lower bound cannot equal upper bound");
	EXPECT_EQ(catch_error([&] { wb("NaN", "0", "2", 3); }).message,
			  "operand, lower bound, and upper bound cannot be NaN");
}

} // namespace

namespace
{

/*
 * Randomised differential test: numeric_cases.py draws operands of 1 to
 * 1000 digits with mixed scales from a fixed seed and computes each result
 * with Python's decimal module at the type's result scale; then roots,
 * logarithms, exponentials and powers at their functions' scales.
 */
TEST_F(NumericTest, AgreesWithDecimalReference)
{
	// The interpreter and script paths are macros that must expand to string literals. The
	// argument 1500 is passed on to the script.
	std::string cmd = std::string(VQ_PYTHON3) + " " + VQ_NUMERIC_CASES + " 1500";
	FILE	   *in = popen(cmd.c_str(), "r");

	ASSERT_NE(in, nullptr);
	std::string line;
	int			cases = 0;
	int			failures = 0;
	char		chunk[4096];

	// A line can be longer than the buffer, so chunks are collected in line until one ends with a
	// newline, and only then is the case parsed.
	while (fgets(chunk, sizeof(chunk), in))
	{
		line += chunk;
		if (line.empty() || line.back() != '\n')
			continue;
		line.pop_back();

		std::vector<std::string> f;
		size_t		start = 0;

		// Splits at tabs into the function name, its one or two arguments and the expected text,
		// which is always the last field. The piece after the final tab is added once the loop
		// ends.
		for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
			f.push_back(line.substr(start, tab - start));
		f.push_back(line.substr(start));
		line.clear();
		ASSERT_GE(f.size(), 3u);

		std::string got;

		// numeric_in must be picked out before the field count is looked at. It also has three
		// fields, but its argument is raw text and not a numeric, as op1 would pass. numeric_round
		// is separate because its second argument is an int4.
		if (f[0] == "numeric_in")
			got = text(num(f[1].c_str()));
		else if (f.size() == 3)
			got = op1(f[0].c_str(), f[1].c_str());
		else if (f[0] == "numeric_round")
			got = text(call_builtin("numeric_round", num(f[1].c_str()), Int32GetDatum(atoi(f[2].c_str()))));
		else
			got = op(f[0].c_str(), f[1].c_str(), f[2].c_str());
		cases++;
		// Mismatches are all counted, but only the first five are printed, since operands may run
		// to hundreds of digits.
		if (got != f.back() && ++failures <= 5)
			ADD_FAILURE() << f[0] << "(" << f[1] << ", " << f[2] << ")\n got  " << got << "\n want " << f.back();
		MemoryContextReset(CurrentMemoryContext);
	}
	// A nonzero exit status means the script itself failed, even if the lines it had already
	// printed agreed.
	EXPECT_EQ(pclose(in), 0);
	// Guards against passing on little or no input, for instance if the script stopped early.
	EXPECT_GT(cases, 1700);
	EXPECT_EQ(failures, 0);
}

} // namespace


namespace
{

/* numeric(x, new) where x carries the modifier old: relabelled, or left alone (null). */
Node *
transform(int32 old_typmod, int32 new_typmod)
{
	// The source is a null constant because its value plays no part: the transform decides from
	// the modifiers alone. Length -1 and by-value false describe a variable-length type.
	Const	   *source = makeConst(type_oid::numeric, old_typmod, InvalidOid, -1, (Datum) 0, true, false);
	// The second argument must be a non-null constant, as the transform has to read the new
	// modifier from it at planning time.
	Const	   *mod = makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(new_typmod), false, true);
	List	   *args = lappend(lappend(nullptr, source), mod);
	FuncExpr   *call = makeFuncExpr(fn_oid::numeric, type_oid::numeric, args, InvalidOid, InvalidOid, COERCE_EXPLICIT_CAST);

	// The function takes and returns node pointers as Datums; a null pointer means the call has to
	// stay.
	return reinterpret_cast<Node *>(DatumGetPointer(call_builtin("numeric_transform", PointerGetDatum(call))));
}

TEST_F(NumericTest, PlannerTransform)
{
	// Going from (5,2) to (7,2) keeps the scale and only widens the precision, so no stored value
	// can change or overflow and the call can be replaced by a relabelling.
	Node	   *r = transform(typmod(5, 2), typmod(7, 2));

	ASSERT_NE(r, nullptr);
	ASSERT_TRUE(IsA(r, RelabelType));
	// The relabelled node must carry the new modifier, while its argument is the original source
	// expression without the function call around it.
	EXPECT_EQ(reinterpret_cast<RelabelType *>(r)->resulttypmod, typmod(7, 2));
	EXPECT_TRUE(IsA(reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(r)->arg), Const));
	EXPECT_NE(transform(-1, -1), nullptr);			/* unconstrained target */
	EXPECT_EQ(transform(typmod(5, 2), typmod(4, 2)), nullptr);	/* smaller precision */
	EXPECT_EQ(transform(typmod(5, 2), typmod(7, 3)), nullptr);	/* other scale */
	EXPECT_EQ(transform(-1, typmod(7, 3)), nullptr);	/* unconstrained source */
}

} // namespace
