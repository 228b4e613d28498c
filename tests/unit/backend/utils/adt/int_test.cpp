/*
 * int_test.cpp
 *	  The int2 and int4 types through the function manager: text input at
 *	  every boundary, output, binary forms, checked arithmetic, shifts,
 *	  comparisons and the integer series; and the decimal helpers and
 *	  writers.
 */
#include "vq_test_cluster.h"
#include "builtin_call.h"

#include "funcapi.h"
#include "libwq/message_format.h"
#include "utils/builtins.h"

namespace
{

// Checks the int2 and int4 functions by name, mostly through tables of text arguments and expected
// text, where an error is written as its SQLSTATE and message. The decimal helpers are plain C++
// functions and are called directly, with std::to_string as the reference for the writers. Tests
// that care about representation compare whole Datums or raw message bytes, because text output
// would hide wrong upper bits or byte order.
class IntTest : public VqCatalogContextTest
{
};

// Both types say "integer" in this message; only the out-of-range message distinguishes smallint
// from integer.
constexpr const char *kSyntax4 = "ERROR 22P02: invalid input syntax for integer: \"";

TEST_F(IntTest, TextInput)
{
	const std::string syn = kSyntax4;
	// Whitespace is the byte range 9 to 13, and the \x08 and \x0e rows sit just outside it at
	// either end. Their literals are split in two because a hex escape takes every hex digit that
	// follows, so "\x0e12" would be read as one escape. The error text repeats the input
	// unchanged, blanks included.
	const std::vector<std::pair<const char *, std::string>> int4_cases = {
		{" 42 ", "42"},
		{"+7", "7"},
		{"-2147483648", "-2147483648"},
		{"2147483647", "2147483647"},
		{"0", "0"},
		{"-0", "0"},
		{"\t\n12\r\f", "12"},
		{"\v-12", "-12"},
		{"\x0e" "12", syn + "\x0e" "12\""},
		{"\x08" "12", syn + "\x08" "12\""},
		{"2147483648", "ERROR 22003: value \"2147483648\" is out of range for type integer"},
		{"-2147483649", "ERROR 22003: value \"-2147483649\" is out of range for type integer"},
		{"99999999999999999999",
		 "ERROR 22003: value \"99999999999999999999\" is out of range for type integer"},
		{"", syn + "\""},
		{"   ", syn + "   \""},
		{"4 2", syn + "4 2\""},
		{"0x10", syn + "0x10\""},
		{"12abc", syn + "12abc\""},
		{"+", syn + "+\""},
		{"- 5", syn + "- 5\""},
		{"++5", syn + "++5\""},
	};
	for (const auto &[in, want] : int4_cases)
		EXPECT_EQ(call_text("int4in", {{"cstring", in}}, "int4"), want) << in;

	// The same boundaries for 16 bits: 32767 and -32768 are accepted and 32768 is refused.
	run_cases({
		{"int2in", {{"cstring", " 42 "}}, "int2", "42"},
		{"int2in", {{"cstring", "+7"}}, "int2", "7"},
		{"int2in", {{"cstring", "-32768"}}, "int2", "-32768"},
		{"int2in", {{"cstring", "32767"}}, "int2", "32767"},
		{"int2in", {{"cstring", "99999"}}, "int2",
		 "ERROR 22003: value \"99999\" is out of range for type smallint"},
		/* the range check comes before the check of what follows */
		{"int2in", {{"cstring", "99999 x"}}, "int2",
		 "ERROR 22003: value \"99999 x\" is out of range for type smallint"},
		{"int2in", {{"cstring", "32768"}}, "int2",
		 "ERROR 22003: value \"32768\" is out of range for type smallint"},
		{"int2in", {{"cstring", "12abc"}}, "int2",
		 "ERROR 22P02: invalid input syntax for integer: \"12abc\""},
	});
}

TEST_F(IntTest, DecimalHelpers)
{
	/* vq_atoi: 8-bit range, terminator, internal errors */
	EXPECT_EQ(vq_atoi("-128", 1, '\0'), -128);
	// Blanks on both sides of the number are skipped and reading ends at the comma, so "rest" does
	// not matter.
	EXPECT_EQ(vq_atoi(" 17 ,rest", 4, ','), 17);
	// A size of 1 means one byte, so the range is -128 to 127.
	CaughtError e = catch_error([] { vq_atoi("128", 1, '\0'); });

	EXPECT_EQ(error_text(e), "ERROR 22003: value \"128\" is out of range for 8-bit integer");
	// After the number and its blanks only the terminator or the end of the string may follow; the
	// x is neither.
	e = catch_error([] { vq_atoi("12 x", 4, ','); });
	EXPECT_EQ(error_text(e), "ERROR 22P02: invalid input syntax for integer: \"12 x\"");
	// Sizes other than 1, 2 and 4, like a null string below, are caller mistakes and carry the
	// internal error code XX000 rather than a data error.
	e = catch_error([] { vq_atoi("1", 3, '\0'); });
	EXPECT_EQ(error_text(e), "ERROR XX000: unsupported result size: 3");
	e = catch_error([] { vq_atoi(nullptr, 4, '\0'); });
	EXPECT_EQ(error_text(e), "ERROR XX000: NULL pointer");

	// Room for the longest text, the 20 characters of -9223372036854775808, and its terminating
	// zero byte.
	char		buf[21];

	// The minimum is the hard case for a writer, as its absolute value does not fit the signed
	// type.
	vq_ltoa(INT32_MIN, buf);
	EXPECT_STREQ(buf, "-2147483648");
	vq_ltoa(0, buf);
	EXPECT_STREQ(buf, "0");
	// The trailing zero must survive: -120, not -12.
	vq_ltoa(-120, buf);
	EXPECT_STREQ(buf, "-120");
	vq_itoa(-32768, buf);
	EXPECT_STREQ(buf, "-32768");
	vq_lltoa(INT64_MIN, buf);
	EXPECT_STREQ(buf, "-9223372036854775808");
	vq_lltoa(INT64_MAX, buf);
	EXPECT_STREQ(buf, "9223372036854775807");
}

/* The writers and the output routines against the C++ library's text of the same values. */
TEST_F(IntTest, WritersMatchTheLibrary)
{
	// Values are kept as uint64 and reinterpreted at each width later. The loop below stops at p =
	// 10^18, so 10 * p - 1 still fits in 64 bits; for p = 100 it adds 99, 100, 101, 200 and 999.
	std::vector<uint64> values = {0, UINT64_MAX, static_cast<uint64>(INT64_MAX), static_cast<uint64>(INT64_MIN),
								  UINT32_MAX, INT32_MAX, static_cast<uint64>(INT32_MIN)};

	/* every digit count, at its edges */
	for (uint64 p = 1; p <= UINT64_MAX / 10; p *= 10)
		for (uint64 v : {p - 1, p, p + 1, 2 * p, 10 * p - 1})
			values.push_back(v);
	/* every bit length */
	uint64		x = 88172645463325252ULL;

	for (int i = 0; i < 20000; i++)
	{
		// A xorshift generator with a fixed nonzero seed, so each run tests the same values and a
		// failure can be repeated. The shift by i % 64 then varies the width: none at i = 0, all
		// but the top bit removed at i = 63.
		x ^= x << 13;
		x ^= x >> 7;
		x ^= x << 17;
		values.push_back(x >> (i % 64));
	}

	for (uint64 u : values)
	{
		char		buf[21];
		// The same 64 bits read as signed, so UINT64_MAX is also tested as -1.
		const int64 s = static_cast<int64>(u);

		int			len = vq_write_decimal_u64(u, buf);

		// Building a string from buf relies on the writer's terminating zero byte, so that is
		// tested along with the digits.
		ASSERT_EQ(std::string(buf), std::to_string(u));
		// The returned length leaves out the terminator: 1 for the value 0, 20 for UINT64_MAX.
		ASSERT_EQ(len, static_cast<int>(strlen(buf))) << u;
		len = vq_write_decimal_i64(s, buf);
		ASSERT_EQ(std::string(buf), std::to_string(s));
		ASSERT_EQ(len, static_cast<int>(strlen(buf))) << s;
		ASSERT_EQ(out_text("int8out", Int64GetDatum(s)), std::to_string(s));
		// Casting keeps the low bits, so a single 64-bit value exercises the narrower types as
		// well: 4294967295 is -1 as int4 and 4294967295 again as an OID.
		ASSERT_EQ(out_text("int4out", Int32GetDatum(static_cast<int32>(u))), std::to_string(static_cast<int32>(u)));
		ASSERT_EQ(out_text("int2out", Int16GetDatum(static_cast<int16>(u))), std::to_string(static_cast<int16>(u)));
		ASSERT_EQ(out_text("oidout", ObjectIdGetDatum(static_cast<Oid>(u))), std::to_string(static_cast<uint32>(u)));
		vq_ltoa(static_cast<int32>(u), buf);
		ASSERT_EQ(std::string(buf), std::to_string(static_cast<int32>(u)));
		vq_itoa(static_cast<int16>(u), buf);
		ASSERT_EQ(std::string(buf), std::to_string(static_cast<int16>(u)));
	}
}

TEST_F(IntTest, DatumFillsTheWholeWord)
{
	/* -1 as int4 is the low 32 bits set and the high 32 bits clear */
	Datum		d = OidInputFunctionCall(builtin_oid("int4in"), const_cast<char *>("-1"),
										 InvalidOid, -1);

	// The whole Datum is compared. A sign-extended -1 would have all 64 bits set and fail here,
	// although it reads back as the same int4.
	EXPECT_EQ(d, static_cast<Datum>(0xFFFFFFFFu));
	// An int2 result clears everything above bit 15: 0 - 1 gives 0xFFFF, not 0xFFFFFFFF.
	d = OidFunctionCall2(builtin_oid("int2mi"), Int16GetDatum(0), Int16GetDatum(1));
	EXPECT_EQ(d, static_cast<Datum>(0xFFFFu));
	// -5 in 32 bits is 2^32 - 5, or 0xFFFFFFFB.
	d = OidFunctionCall1(builtin_oid("int4um"), Int32GetDatum(5));
	EXPECT_EQ(d, static_cast<Datum>(0xFFFFFFFBu));
}

TEST_F(IntTest, Arithmetic)
{
	// The message follows the result type, so the rows mixing int2 with int4 expect the integer
	// text.
	const char *range4 = "ERROR 22003: integer out of range";
	const char *range2 = "ERROR 22003: smallint out of range";
	const char *div0 = "ERROR 22012: division by zero";

	// 46340 squared is 2147395600 and fits, while 46341 squared is 2147488281 and does not. 65536
	// * -32768 is exactly -2^31, so a product at the limit must not be refused. -32768 / -1
	// overflows as int2 but gives 32768 when the divisor is int4. A remainder takes the sign of
	// the dividend: -7 mod 2 is -1 and 7 mod -2 is 1.
	run_cases({
		{"int4div", {{"int4", "-2147483648"}, {"int4", "-1"}}, "int4", range4},
		{"int4um", {{"int4", "-2147483648"}}, "int4", range4},
		{"int4abs", {{"int4", "-2147483648"}}, "int4", range4},
		{"int4abs", {{"int4", "-7"}}, "int4", "7"},
		{"int4pl", {{"int4", "2147483647"}, {"int4", "1"}}, "int4", range4},
		{"int4pl", {{"int4", "-2147483648"}, {"int4", "-1"}}, "int4", range4},
		{"int4mi", {{"int4", "-2147483648"}, {"int4", "1"}}, "int4", range4},
		{"int4mi", {{"int4", "0"}, {"int4", "-2147483648"}}, "int4", range4},
		{"int4mi", {{"int4", "-1"}, {"int4", "2147483647"}}, "int4", "-2147483648"},
		{"int4mul", {{"int4", "46341"}, {"int4", "46341"}}, "int4", range4},
		{"int4mul", {{"int4", "46340"}, {"int4", "46340"}}, "int4", "2147395600"},
		{"int4mul", {{"int4", "-2147483648"}, {"int4", "-1"}}, "int4", range4},
		{"int4mul", {{"int4", "-1"}, {"int4", "-2147483648"}}, "int4", range4},
		{"int4mul", {{"int4", "65536"}, {"int4", "-32768"}}, "int4", "-2147483648"},
		{"int4div", {{"int4", "7"}, {"int4", "-2"}}, "int4", "-3"},
		{"int4div", {{"int4", "1"}, {"int4", "0"}}, "int4", div0},
		{"int4mod", {{"int4", "-7"}, {"int4", "2"}}, "int4", "-1"},
		{"int4mod", {{"int4", "7"}, {"int4", "-2"}}, "int4", "1"},
		{"int4mod", {{"int4", "-2147483648"}, {"int4", "-1"}}, "int4", "0"},
		{"int4mod", {{"int4", "5"}, {"int4", "0"}}, "int4", div0},
		{"int4inc", {{"int4", "2147483647"}}, "int4", range4},
		{"int4inc", {{"int4", "-1"}}, "int4", "0"},
		{"int4up", {{"int4", "-3"}}, "int4", "-3"},
		{"int2div", {{"int2", "-32768"}, {"int2", "-1"}}, "int2", range2},
		{"int2mul", {{"int2", "200"}, {"int2", "200"}}, "int2", range2},
		{"int2pl", {{"int2", "32767"}, {"int2", "1"}}, "int2", range2},
		{"int2um", {{"int2", "-32768"}}, "int2", range2},
		{"int2abs", {{"int2", "-32768"}}, "int2", range2},
		{"int2mod", {{"int2", "-32768"}, {"int2", "-1"}}, "int2", "0"},
		{"int2mod", {{"int2", "1"}, {"int2", "0"}}, "int2", div0},
		{"int24pl", {{"int2", "1"}, {"int4", "2147483647"}}, "int4", range4},
		{"int24mul", {{"int2", "-2"}, {"int4", "1073741824"}}, "int4", "-2147483648"},
		{"int24mul", {{"int2", "2"}, {"int4", "1073741824"}}, "int4", range4},
		{"int24div", {{"int2", "-32768"}, {"int4", "-1"}}, "int4", "32768"},
		{"int42div", {{"int4", "-2147483648"}, {"int2", "-1"}}, "int4", range4},
		{"int42mi", {{"int4", "-2147483648"}, {"int2", "1"}}, "int4", range4},
		{"int42mul", {{"int4", "1073741824"}, {"int2", "2"}}, "int4", range4},
		{"int42div", {{"int4", "5"}, {"int2", "0"}}, "int4", div0},
		{"i4toi2", {{"int4", "32768"}}, "int2", range2},
		{"i4toi2", {{"int4", "-32768"}}, "int2", "-32768"},
		{"i2toi4", {{"int2", "-5"}}, "int4", "-5"},
		{"int4_bool", {{"int4", "-9"}}, "bool", "t"},
		{"int4_bool", {{"int4", "0"}}, "bool", "f"},
		{"bool_int4", {{"bool", "true"}}, "int4", "1"},
		{"int4larger", {{"int4", "-5"}, {"int4", "3"}}, "int4", "3"},
		{"int4smaller", {{"int4", "-5"}, {"int4", "3"}}, "int4", "-5"},
		{"int2larger", {{"int2", "-5"}, {"int2", "3"}}, "int2", "3"},
		{"int2smaller", {{"int2", "-5"}, {"int2", "3"}}, "int2", "-5"},
	});
}

TEST_F(IntTest, BitwiseAndShifts)
{
	// int4 shift counts are taken modulo 32, so 32 acts as 0 and -1 as 31. Bits shifted out are
	// dropped without an error: 3 << 31 keeps only the sign bit. An int2 count is not reduced
	// modulo 16: 1 << 16 leaves the low 16 bits empty and yields 0 rather than 1. Right shifts
	// copy the sign, so -1 stays -1.
	run_cases({
		{"int4shl", {{"int4", "1"}, {"int4", "32"}}, "int4", "1"},
		{"int4shl", {{"int4", "1"}, {"int4", "31"}}, "int4", "-2147483648"},
		{"int4shl", {{"int4", "1"}, {"int4", "-1"}}, "int4", "-2147483648"},
		{"int4shl", {{"int4", "3"}, {"int4", "31"}}, "int4", "-2147483648"},
		{"int4shr", {{"int4", "-8"}, {"int4", "1"}}, "int4", "-4"},
		{"int4shr", {{"int4", "-1"}, {"int4", "31"}}, "int4", "-1"},
		{"int2shl", {{"int2", "1"}, {"int4", "16"}}, "int2", "0"},
		{"int2shl", {{"int2", "1"}, {"int4", "15"}}, "int2", "-32768"},
		{"int2shr", {{"int2", "-1"}, {"int4", "20"}}, "int2", "-1"},
		{"int2shr", {{"int2", "16384"}, {"int4", "15"}}, "int2", "0"},
		{"int4and", {{"int4", "12"}, {"int4", "10"}}, "int4", "8"},
		{"int4or", {{"int4", "12"}, {"int4", "10"}}, "int4", "14"},
		{"int4xor", {{"int4", "12"}, {"int4", "10"}}, "int4", "6"},
		{"int4not", {{"int4", "0"}}, "int4", "-1"},
		{"int2and", {{"int2", "-1"}, {"int2", "255"}}, "int2", "255"},
		{"int2or", {{"int2", "256"}, {"int2", "1"}}, "int2", "257"},
		{"int2xor", {{"int2", "-1"}, {"int2", "1"}}, "int2", "-2"},
		{"int2not", {{"int2", "-1"}}, "int2", "0"},
	});
}

TEST_F(IntTest, ComparisonsWidenTheNarrowerOperand)
{
	// Letters stand for =, <>, <, <=, > and >=. As 16-bit patterns -1 and 65535 are both 0xFFFF,
	// and 65536 is 0, so cutting the int4 operand down to int2 would report equality in those
	// rows.
	check_comparisons({
		{"int4", "int4", "-2147483648", "int4", "2147483647", "ftttff"},
		{"int4", "int4", "5", "int4", "5", "tfftft"},
		{"int2", "int2", "32767", "int2", "-32768", "ftfftt"},
		{"int24", "int2", "-1", "int4", "65535", "ftttff"},
		{"int24", "int2", "7", "int4", "7", "tfftft"},
		{"int42", "int4", "65536", "int2", "0", "ftfftt"},
		{"int42", "int4", "-3", "int2", "-3", "tfftft"},
	});
}

TEST_F(IntTest, BinaryForms)
{
	StringInfoData msg;

	initStringInfo(&msg);
	// The length is given explicitly because the data contains zero bytes. The first two bytes are
	// for int2recv and the other four for int4recv, most significant byte first.
	appendBinaryStringInfo(&msg, "\xff\xfe\x80\x00\x00\x01", 6);
	// Reading advances the position in msg, so this call must come before the int4recv that takes
	// the remaining bytes.
	Datum		v2 = OidReceiveFunctionCall(builtin_oid("int2recv"), &msg, InvalidOid, -1);

	EXPECT_EQ(DatumGetInt16(v2), -2);
	// 0xFFFE is -2 in 16 bits; the upper bits of the Datum must be clear on this path too.
	EXPECT_EQ(v2, static_cast<Datum>(0xFFFEu));

	/* four bytes asked, four left: read; then nothing is left */
	Datum		v4 = OidReceiveFunctionCall(builtin_oid("int4recv"), &msg, InvalidOid, -1);

	// The bytes 80 00 00 01 form 0x80000001, one above the minimum.
	EXPECT_EQ(DatumGetInt32(v4), INT32_MIN + 1);

	bytea	   *b = OidSendFunctionCall(builtin_oid("int4send"), Int32GetDatum(-2));

	// The size counts the 4-byte length header as well as the 4 bytes of payload.
	ASSERT_EQ(VARSIZE(b), 8u);
	EXPECT_EQ(memcmp(VARDATA(b), "\xff\xff\xff\xfe", 4), 0);
	// 258 is 0x0102; two different bytes reveal a swapped order.
	b = OidSendFunctionCall(builtin_oid("int2send"), Int16GetDatum(258));
	ASSERT_EQ(VARSIZE(b), 6u);
	EXPECT_EQ(memcmp(VARDATA(b), "\x01\x02", 2), 0);

	StringInfoData shortmsg;

	initStringInfo(&shortmsg);
	// One byte short of an int4, which must raise a protocol error instead of reading past the
	// data.
	appendBinaryStringInfo(&shortmsg, "\x01\x02\x03", 3);
	CaughtError e = catch_error([&] {
		OidReceiveFunctionCall(builtin_oid("int4recv"), &shortmsg, InvalidOid, -1);
	});

	EXPECT_EQ(error_text(e), "ERROR 08P01: insufficient data left in message");
}

TEST_F(IntTest, Series)
{
	using Rows = std::vector<std::string>;

	// The last value is the int4 maximum, so the series must end there instead of wrapping round
	// and running on.
	EXPECT_EQ(series_rows("generate_series_int4", {{"int4", "2147483646"}, {"int4", "2147483647"}},
						  "int4"),
			  (Rows{"2147483646", "2147483647"}));
	EXPECT_EQ(series_rows("generate_series_step_int4",
						  {{"int4", "1"}, {"int4", "10"}, {"int4", "-1"}}, "int4"),
			  Rows{});
	// The bound need not be hit exactly: after 2 comes -2, which is already past 1.
	EXPECT_EQ(series_rows("generate_series_step_int4",
						  {{"int4", "10"}, {"int4", "1"}, {"int4", "-4"}}, "int4"),
			  (Rows{"10", "6", "2"}));
	// The next value would be below the int4 minimum; wrapped, it would turn into 2147483644. The
	// series ends after its first row.
	EXPECT_EQ(series_rows("generate_series_step_int4",
						  {{"int4", "-2147483647"}, {"int4", "-2147483648"}, {"int4", "-5"}},
						  "int4"),
			  (Rows{"-2147483647"}));
	// With no step given, a start above the end yields no rows; the series does not count down by
	// itself.
	EXPECT_EQ(series_rows("generate_series_int4", {{"int4", "5"}, {"int4", "1"}}, "int4"), Rows{});
	EXPECT_EQ(series_rows("generate_series_step_int4", {{"int4", "1"}, {"int4", "2"}, {"int4", "0"}},
						  "int4"),
			  (Rows{"ERROR 22023: step size cannot equal zero"}));
}

}							/* namespace */
