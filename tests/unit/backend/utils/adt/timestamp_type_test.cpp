/*
 * timestamp_type_test.cpp
 *	  The timestamp types through the function manager: text input and
 *	  output under the session settings, range ends, precision rounding,
 *	  comparisons across the two types and the current-time functions.
 */
#include "datetime_test_util.h"

#include <string>

#include "access/xact.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "utils/datetime.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/timestamp.h"

namespace
{

// Fixture whose helpers reach the input and output functions by OID. Both types travel as a 64-bit
// count, so one pair of helpers serves them, and the function OID alone decides whether the
// session zone is applied.
class TimestampTypeTest : public DateTimeSettingsTest
{
protected:
	// The expected "-08" and "PST" texts, and the 8 hours between local midnight and UTC, depend
	// on this session zone.
	TimestampTypeTest() : DateTimeSettingsTest("America/Los_Angeles") {}

	// The typmod is the number of fractional digits to keep, and -1 keeps them all. Bad text
	// raises an error instead of returning, so tests of refused input wrap this call in
	// catch_error.
	static Timestamp in(Oid fn, const char *text, int32 typmod = -1)
	{
		return DatumGetInt64(OidFunctionCall3(fn, CStringGetDatum(text), ObjectIdGetDatum(0),
											  Int32GetDatum(typmod)));
	}

	static std::string out(Oid fn, Timestamp t)
	{
		return DatumGetCString(OidFunctionCall1(fn, Int64GetDatum(t)));
	}

	/* Text through input and output of timestamp with time zone. */
	static std::string tz_round_trip(const char *text, int32 typmod = -1)
	{
		return out(fn_oid::timestamptz_out, in(fn_oid::timestamptz_in, text, typmod));
	}

	static std::string round_trip(const char *text, int32 typmod = -1)
	{
		return out(fn_oid::timestamp_out, in(fn_oid::timestamp_in, text, typmod));
	}
};

TEST_F(TimestampTypeTest, OutputStyles)
{
	struct Case
	{
		const char *style;
		const char *text;
	} cases[] = {
		{"ISO, MDY", "1997-12-17 07:37:16-08"},
		{"SQL, MDY", "12/17/1997 07:37:16 PST"},
		{"German", "17.12.1997 07:37:16 PST"},
		{"Vortaq, MDY", "Wed Dec 17 07:37:16 1997 PST"},
	};

	for (const Case &c : cases)
	{
		// The ISO text with its numeric offset is read under each style as well, so the style
		// changes only what is written.
		SetConfigOption("DateStyle", c.style, VQC_USERSET, VQC_S_SESSION);
		EXPECT_EQ(tz_round_trip("1997-12-17 07:37:16-08"), c.text) << c.style;
		/* what each style writes reads back as the same instant */
		EXPECT_EQ(tz_round_trip(c.text), c.text) << c.style;
	}
}

TEST_F(TimestampTypeTest, InputValuesAndRanges)
{
	EXPECT_EQ(in(fn_oid::timestamp_in, "2000-01-01 00:00:00"), 0);
	EXPECT_EQ(in(fn_oid::timestamp_in, "epoch"), -INT64_C(946684800000000));
	EXPECT_EQ(in(fn_oid::timestamp_in, "infinity"), DT_NOEND);
	EXPECT_EQ(round_trip("-infinity"), "-infinity");
	EXPECT_EQ(round_trip("4714-11-24 00:00:00 BC"), "4714-11-24 00:00:00 BC");
	// The type without time zone drops a displacement written in the text: the fields are kept as
	// typed and nothing is shifted.
	EXPECT_EQ(round_trip("2001-02-03 04:05:06+02"), "2001-02-03 04:05:06");
	// Exactly 24:00:00 is taken as midnight of the following day; one second more is refused in
	// the table below.
	EXPECT_EQ(round_trip("1999-12-31 24:00:00"), "2000-01-01 00:00:00");

	SetConfigOption("TimeZone", "America/New_York", VQC_USERSET, VQC_S_SESSION);
	// 02:30 does not exist on this day, as clocks jump from 02:00 to 03:00. It is read with the
	// standard offset, 5 hours west, giving 07:30 UTC, which daylight time shows as 03:30-04.
	EXPECT_EQ(tz_round_trip("2001-04-01 02:30"), "2001-04-01 03:30:00-04");
	// 01:30 occurs twice on this day. The standard-time reading, the later of the two instants, is
	// chosen, hence -05.
	EXPECT_EQ(tz_round_trip("2001-10-28 01:30"), "2001-10-28 01:30:00-05");
	// 04:05:06+02 is 02:05:06 UTC, which is 21:05:06 of the previous day in New York.
	EXPECT_EQ(tz_round_trip("2001-02-03 04:05:06+02"), "2001-02-02 21:05:06-05");
	// A numeric zone setting counts hours east, with fractions allowed, so 5.5 is shown as +05:30.
	SetConfigOption("TimeZone", "+5.5", VQC_USERSET, VQC_S_SESSION);
	EXPECT_EQ(tz_round_trip("2001-07-03 04:05:06+05:30"), "2001-07-03 04:05:06+05:30");

	// The SQLSTATE tells the stages apart. Valid fields whose count does not fit give "timestamp
	// out of range", an impossible field gives "date/time field value out of range", and text
	// without a date is a syntax error.
	struct Bad
	{
		const char *text;
		int			sqlstate;
		const char *message;
		const char *hint;
	} bad[] = {
		{"4714-11-23 23:59:59 BC", ERRCODE_DATETIME_VALUE_OUT_OF_RANGE,
		 "timestamp out of range: \"4714-11-23 23:59:59 BC\"", ""},
		{"294277-01-10", ERRCODE_DATETIME_VALUE_OUT_OF_RANGE,
		 "timestamp out of range: \"294277-01-10\"", ""},
		{"2001-01-01 24:00:01", ERRCODE_DATETIME_FIELD_OVERFLOW,
		 "date/time field value out of range: \"2001-01-01 24:00:01\"", ""},
		{"04:05:06", ERRCODE_INVALID_DATETIME_FORMAT,
		 "invalid input syntax for type timestamp: \"04:05:06\"", ""},
		{"invalid", ERRCODE_FEATURE_NOT_SUPPORTED,
		 "date/time value \"invalid\" is no longer supported", ""},
	};

	for (const Bad &b : bad)
	{
		// The returned count is dropped, because only the error matters here.
		CaughtError e = catch_error([&] { in(fn_oid::timestamp_in, b.text); });

		EXPECT_EQ(e.sqlerrcode, b.sqlstate) << b.text;
		EXPECT_EQ(e.message, b.message);
		EXPECT_EQ(e.hint, b.hint);
	}

	SetConfigOption("DateStyle", "ISO, DMY", VQC_USERSET, VQC_S_SESSION);
	EXPECT_EQ(round_trip("01/02/2003"), "2003-02-01 00:00:00");
	SetConfigOption("DateStyle", "ISO, YMD", VQC_USERSET, VQC_S_SESSION);

	// Under YMD the same text puts 2003 in the day position, which no month allows. The hint
	// appears because another date order could make sense of the text.
	CaughtError e = catch_error([&] { in(fn_oid::timestamp_in, "01/02/2003"); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_DATETIME_FIELD_OVERFLOW);
	EXPECT_EQ(e.message, "date/time field value out of range: \"01/02/2003\"");
	EXPECT_EQ(e.hint, "Perhaps you need a different \"datestyle\" setting.");
	SetConfigOption("DateStyle", "ISO, MDY", VQC_USERSET, VQC_S_SESSION);
	// A Julian day number: 2451545 - 2451187 = 358 days before 2000-01-01.
	EXPECT_EQ(round_trip("J2451187"), "1999-01-08 00:00:00");
	EXPECT_EQ(round_trip("12 feb 2001"), "2001-02-12 00:00:00");
	// Year and day of the year, so day 008 is January 8.
	EXPECT_EQ(round_trip("1999.008"), "1999-01-08 00:00:00");
}

/*
 * What the output writes reads back, whatever the order of date parts (in
 * UTC, whose abbreviation every date has).
 */
TEST_F(TimestampTypeTest, OutputReadsBackInEveryDateOrder)
{
	SetConfigOption("TimeZone", "UTC", VQC_USERSET, VQC_S_SESSION);

	const char *styles[] = {"ISO, MDY", "ISO, DMY", "ISO, YMD",
							"Vortaq, MDY", "Vortaq, DMY", "Vortaq, YMD"};
	// The samples include fractions, a BC year and a year below 1000, where the year could be
	// mistaken for another field when read back.
	const char *values[] = {"2000-01-01 00:00:00", "2001-02-03 04:05:06.789",
							"1999-12-31 23:59:59.5", "0044-03-15 12:00:00 BC",
							"0999-11-30 01:02:03"};

	for (const char *style : styles)
		for (const char *value : values)
		{
			// The sample is read under a fixed style first, so that t and tz do not depend on the
			// style being tested. The style is switched only for the output and for reading it
			// back.
			SetConfigOption("DateStyle", "ISO, MDY", VQC_USERSET, VQC_S_SESSION);

			Timestamp	t = in(fn_oid::timestamp_in, value);
			TimestampTz tz = in(fn_oid::timestamptz_in, value);

			SetConfigOption("DateStyle", style, VQC_USERSET, VQC_S_SESSION);

			std::string text = out(fn_oid::timestamp_out, t);
			std::string tztext = out(fn_oid::timestamptz_out, tz);
			// The checks run inside catch_error so that text the input refuses is reported
			// together with its style, and the remaining combinations still run.
			CaughtError e = catch_error([&] {
				EXPECT_EQ(in(fn_oid::timestamp_in, text.c_str()), t) << style << ": " << text;
				EXPECT_EQ(in(fn_oid::timestamptz_in, tztext.c_str()), tz) << style << ": " << tztext;
			});

			EXPECT_FALSE(e.raised) << style << ": " << text << ": " << e.message;
		}
}

/*
 * The ends of the range: the largest count reads as infinity, so the input
 * that would make it is out of range; rounding may stay at either end; for
 * the zoned type the instant counts, whatever the displacement written.
 */
TEST_F(TimestampTypeTest, RangeEnds)
{
	// UTC also decides the zoned row that has no displacement: 4714-11-23 23:30:00 BC is then half
	// an hour too early and is refused.
	SetConfigOption("TimeZone", "UTC", VQC_USERSET, VQC_S_SESSION);

	// The top finite count is INT64_MAX - 1, shown as .775806, since .775807 would be the infinity
	// value. With typmod 0 a fraction of .4 rounds back to second 54 and fits, while .5 rounds up
	// to second 55, beyond the end. In the zoned rows, 4714-11-23 23:30:00-01 BC is 00:30 UTC on
	// the 24th and accepted, although the date as written lies before the first day.
	struct Case
	{
		bool		zoned;
		const char *text;
		int32		typmod;
		const char *shown;		/* null: refused as out of range */
	} cases[] = {
		{false, "294277-01-09 04:00:54.775806", -1, "294277-01-09 04:00:54.775806"},
		{false, "294277-01-09 04:00:54.775807", -1, nullptr},
		{false, "294277-01-09 04:00:54.4", 0, "294277-01-09 04:00:54"},
		{false, "294277-01-09 04:00:54.74", 1, "294277-01-09 04:00:54.7"},
		{false, "294277-01-09 04:00:54.5", 0, nullptr},
		{false, "4714-11-24 00:00:00 BC", -1, "4714-11-24 00:00:00 BC"},
		{false, "4714-11-24 00:00:00.4 BC", 0, "4714-11-24 00:00:00 BC"},
		{false, "4714-11-23 23:59:59.999999 BC", -1, nullptr},
		{false, "4714-11-23 23:59:59.6 BC", 0, nullptr},
		{true, "294277-01-09 04:00:54.775806+00", -1, "294277-01-09 04:00:54.775806+00"},
		{true, "294277-01-09 04:00:54.775807+00", -1, nullptr},
		{true, "294277-01-09 03:00:54.775807-01", -1, nullptr},
		{true, "294277-01-09 05:00:54.775806+01", -1, "294277-01-09 04:00:54.775806+00"},
		{true, "294277-01-09 04:00:54.4+00", 0, "294277-01-09 04:00:54+00"},
		{true, "294277-01-09 04:00:54.5+00", 0, nullptr},
		{true, "4714-11-24 00:00:00+00 BC", -1, "4714-11-24 00:00:00+00 BC"},
		{true, "4714-11-24 00:30:00+01 BC", -1, nullptr},
		{true, "4714-11-23 23:30:00-01 BC", -1, "4714-11-24 00:30:00+00 BC"},
		{true, "4714-11-23 23:30:00 BC", -1, nullptr},
		{true, "4714-11-22 23:30:00-01 BC", -1, nullptr},
	};

	for (const Case &c : cases)
	{
		Oid			in_fn = c.zoned ? fn_oid::timestamptz_in : fn_oid::timestamp_in;
		Oid			out_fn = c.zoned ? fn_oid::timestamptz_out : fn_oid::timestamp_out;
		std::string shown;
		// Input and output share one catch, so an accepted row also proves that the end value can
		// be written out.
		CaughtError e = catch_error([&] { shown = out(out_fn, in(in_fn, c.text, c.typmod)); });

		if (c.shown != nullptr)
		{
			EXPECT_FALSE(e.raised) << c.text << ": " << e.message;
			EXPECT_EQ(shown, c.shown) << c.text;
			continue;
		}
		// A row without a typmod must quote the typed text in its message; only rows with a
		// precision may give the shorter one.
		EXPECT_EQ(e.sqlerrcode, ERRCODE_DATETIME_VALUE_OUT_OF_RANGE) << c.text;
		/* refused as typed, or by the rounding */
		EXPECT_TRUE(e.message == "timestamp out of range: \"" + std::string(c.text) + "\"" ||
					(c.typmod >= 0 && e.message == "timestamp out of range"))
			<< c.text << ": " << e.message;
	}

	/* both ends, shown in zones either side of Greenwich, read back */
	const char *zones[] = {"UTC", "+5.5", "-5.5", "America/New_York", "Asia/Tokyo"};

	for (const char *zone : zones)
	{
		SetConfigOption("TimeZone", zone, VQC_USERSET, VQC_S_SESSION);
		// East of Greenwich the top value is written with a local time past the limit, such as
		// 13:00:54 in Tokyo, and west of it the lowest value falls on the day before the first.
		// Reading these back works only if the displacement is applied before the range is judged.
		for (TimestampTz t : {kTimestampLowest, DT_NOEND - 1})
		{
			std::string text;
			// Zero is neither end, so a conversion that fails leaves a visible mismatch.
			TimestampTz back = 0;
			CaughtError e = catch_error([&] {
				text = out(fn_oid::timestamptz_out, t);
				back = in(fn_oid::timestamptz_in, text.c_str());
			});

			EXPECT_FALSE(e.raised) << zone << ": " << text << ": " << e.message;
			EXPECT_EQ(back, t) << zone << ": " << text;
		}
	}
}

TEST_F(TimestampTypeTest, Precision)
{
	// Halves round away from zero on the signed count, and zero is 2000-01-01. After 2000, .125
	// therefore goes up to .13.
	EXPECT_EQ(round_trip("2000-01-01 12:00:00.125", 2), "2000-01-01 12:00:00.13");
	EXPECT_EQ(round_trip("1999-12-31 23:59:59.875", 2), "1999-12-31 23:59:59.87");
	// The count is -125000 and rounds away from zero to -130000, which reads as .87. A tie before
	// 2000 therefore moves to the earlier time.
	EXPECT_EQ(in(fn_oid::timestamp_in, "1999-12-31 23:59:59.875", 2), -130000);
	EXPECT_EQ(round_trip("2000-01-01 00:00:00.5", 0), "2000-01-01 00:00:01");
	EXPECT_EQ(round_trip("2000-01-01 00:00:00.123456", 6), "2000-01-01 00:00:00.123456");

	Timestamp	t = in(fn_oid::timestamp_in, "2000-01-01 00:00:00.123456");

	EXPECT_EQ(DatumGetInt64(OidFunctionCall2(fn_oid::timestamp_scale, Int64GetDatum(t),
											 Int32GetDatum(3))), 123000);

	/* rounding at the top of the range would leave the 64-bit count */
	CaughtError e = catch_error([&] {
		// Rounding to whole seconds would step past the largest 64-bit value, so the function must
		// raise an error rather than wrap around.
		OidFunctionCall2(fn_oid::timestamp_scale, Int64GetDatum(INT64_MAX - 1), Int32GetDatum(0));
	});

	EXPECT_EQ(e.sqlerrcode, ERRCODE_DATETIME_VALUE_OUT_OF_RANGE);
	EXPECT_EQ(e.message, "timestamp out of range");
	// The precision itself is checked here: 7 is refused even though the count 1 is well within
	// range.
	e = catch_error([&] {
		OidFunctionCall2(fn_oid::timestamp_scale, Int64GetDatum(1), Int32GetDatum(7));
	});
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
	EXPECT_EQ(e.message, "timestamp(7) precision must be between 0 and 6");

	EXPECT_STREQ(DatumGetCString(OidFunctionCall1(fn_oid::timestamptypmodout, Int32GetDatum(3))),
				 "(3) without time zone");
	// A typmod of -1 prints no parentheses, but the leading space before the words remains.
	EXPECT_STREQ(DatumGetCString(OidFunctionCall1(fn_oid::timestamptztypmodout, Int32GetDatum(-1))),
				 " with time zone");
}

TEST_F(TimestampTypeTest, ComparisonsAndConversions)
{
	Timestamp	a = in(fn_oid::timestamp_in, "2001-01-01 00:00");
	Timestamp	b = in(fn_oid::timestamp_in, "2001-01-02 00:00");
	// Returns the raw Datum, because the functions passed in differ in result type: bool for the
	// operators, int32 for the comparison and int64 for smaller and larger. Each caller unpacks it
	// accordingly.
	auto		cmp = [](Oid fn, Timestamp x, Timestamp y) {
		return OidFunctionCall2(fn, Int64GetDatum(x), Int64GetDatum(y));
	};

	EXPECT_TRUE(DatumGetBool(cmp(fn_oid::timestamp_lt_2054, a, b)));
	EXPECT_FALSE(DatumGetBool(cmp(fn_oid::timestamp_eq_2052, a, b)));
	EXPECT_TRUE(DatumGetBool(cmp(fn_oid::timestamp_ne_2053, a, b)));
	EXPECT_TRUE(DatumGetBool(cmp(fn_oid::timestamp_ge_2056, b, a)));
	EXPECT_EQ(DatumGetInt32(cmp(fn_oid::timestamp_cmp_2045, b, a)), 1);
	EXPECT_EQ(DatumGetInt32(cmp(fn_oid::timestamp_cmp_2045, DT_NOBEGIN, a)), -1);
	EXPECT_EQ(DatumGetInt64(cmp(fn_oid::timestamp_smaller_2035, a, b)), a);
	EXPECT_EQ(DatumGetInt64(cmp(fn_oid::timestamp_larger_2036, a, b)), b);
	EXPECT_FALSE(DatumGetBool(OidFunctionCall1(fn_oid::timestamp_finite_2048, Int64GetDatum(DT_NOEND))));

	/* local midnight in Los Angeles is 08:00 UTC */
	TimestampTz atz = DatumGetInt64(OidFunctionCall1(fn_oid::timestamp_timestamptz, Int64GetDatum(a)));

	EXPECT_EQ(atz - a, 8 * USECS_PER_HOUR);
	EXPECT_EQ(DatumGetInt64(OidFunctionCall1(fn_oid::timestamptz_timestamp, Int64GetDatum(atz))), a);
	// Comparing across the types places the plain timestamp in the session zone first. Local
	// midnight therefore equals its instant, although the two stored counts differ by 8 hours.
	EXPECT_TRUE(DatumGetBool(cmp(fn_oid::timestamp_eq_timestamptz, a, atz)));
	EXPECT_TRUE(DatumGetBool(cmp(fn_oid::timestamptz_lt_timestamp, atz, b)));
	EXPECT_EQ(DatumGetInt32(cmp(fn_oid::timestamptz_cmp_timestamp, atz, a)), 0);
	EXPECT_STREQ(timestamptz_to_str(atz), "2001-01-01 00:00:00-08");
	EXPECT_STREQ(timestamptz_to_str(DT_NOEND), "infinity");

	TimestampTz now = DatumGetInt64(OidFunctionCall0(fn_oid::now));
	TimestampTz clock = DatumGetInt64(OidFunctionCall0(fn_oid::clock_timestamp));

	EXPECT_EQ(DatumGetInt64(OidFunctionCall0(fn_oid::now_2647)), now);
	// now is fixed for the transaction, while clock_timestamp reads the clock at the call, so now
	// can never be the later one.
	EXPECT_LE(now, clock);
	EXPECT_EQ(DatumGetInt64(OidFunctionCall0(fn_oid::statement_timestamp)),
			  GetCurrentStatementStartTimestamp());
}

/* Binary forms: big-endian counts; values that cannot be split are refused. */
TEST_F(TimestampTypeTest, BinaryForms)
{
	// The length is passed explicitly, since the messages contain zero bytes that would end a C
	// string early.
	auto		recv = [](Oid fn, const char *bytes, int len, int32 typmod) {
		StringInfoData msg;

		initStringInfo(&msg);
		appendBinaryStringInfo(&msg, bytes, len);
		return OidReceiveFunctionCall(fn, &msg, InvalidOid, typmod);
	};

	Timestamp	t = in(fn_oid::timestamp_in, "2000-01-01 00:00:01.125");
	bytea	   *b = OidSendFunctionCall(fn_oid::timestamp_send, Int64GetDatum(t));

	ASSERT_EQ(VARSIZE(b) - VARHDRSZ, 8u);
	// 2000-01-01 00:00:01.125 is 1125000 microseconds, or 0x112A88, sent with the highest byte
	// first.
	EXPECT_EQ(memcmp(VARDATA(b), "\x00\x00\x00\x00\x00\x11\x2a\x88", 8), 0);
	EXPECT_EQ(DatumGetInt64(recv(fn_oid::timestamp_recv, VARDATA(b), 8, -1)), t);
	// The same eight bytes serve the zoned type, and receiving applies the typmod too: 1125000 at
	// two digits becomes 1130000.
	EXPECT_EQ(DatumGetInt64(recv(fn_oid::timestamptz_recv, VARDATA(b), 8, 2)), 1130000);

	struct Bad
	{
		const char *bytes;
		int32		typmod;
	} bad[] = {
		/* before 4714-11-24 BC */
		{"\x80\x00\x00\x00\x00\x00\x00\x01", -1},
		/* the largest finite count rounded to whole seconds */
		{"\x7f\xff\xff\xff\xff\xff\xff\xfe", 0},
	};

	for (const Bad &c : bad)
	{
		// The first row fails with no precision given, so the range is checked on plain receipt;
		// the second is a valid count that only its rounding pushes out.
		CaughtError e = catch_error([&] { recv(fn_oid::timestamp_recv, c.bytes, 8, c.typmod); });

		EXPECT_EQ(e.sqlerrcode, ERRCODE_DATETIME_VALUE_OUT_OF_RANGE);
		EXPECT_EQ(e.message, "timestamp out of range");
	}

	/* an interval: micros, days, months; any signs, then the typmod */
	Datum		span = recv(fn_oid::interval_recv,
							"\x00\x00\x00\x00\x00\x0f\x42\x40\xff\xff\xff\xff\x00\x00\x00\x0e",
							16, -1);

	// 0x0F4240 is 1000000 microseconds, or 1 second; the four 0xFF bytes are -1 day; 0x0E is 14
	// months, shown as 1 year 2 mons. The three parts keep their own signs and are not folded into
	// each other.
	EXPECT_EQ(DatumGetCString(OidFunctionCall1(fn_oid::interval_out, span)),
			  std::string("1 year 2 mons -1 days +00:00:01"));
	b = OidSendFunctionCall(fn_oid::interval_send, span);
	ASSERT_EQ(VARSIZE(b) - VARHDRSZ, 16u);
	EXPECT_EQ(memcmp(VARDATA(b), "\x00\x00\x00\x00\x00\x0f\x42\x40\xff\xff\xff\xff\x00\x00\x00\x0e", 16), 0);
}

}
