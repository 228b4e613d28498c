/*
 * timestamp_fields_test.cpp
 *	  Truncation to a unit, extraction of one field and conversion between
 *	  local and absolute time of the timestamp types and intervals, through
 *	  the function manager: the units' spellings, years before Christ, local
 *	  boundaries in a zone with daylight saving, and the errors of units
 *	  that do not apply.
 */
#include "datetime_test_util.h"

#include <string>
#include <vector>

#include "adt_test_support.h"
#include "builtin_call.h"
#include "fmgr.h"
#include "utils/timestamp.h"

namespace
{

/*
 * The argument and result types are named by the prefix of their input
 * and output routines ("timestamp_" reads with timestamp_in).
 */
class TimestampFieldsTest : public DateTimeSettingsTest
{
protected:
	// The session zone decides where local days and hours begin for the zoned type, and it is the
	// zone in which zoned results are printed. The cases rely on its offsets, +01 in winter and
	// +02 in summer.
	TimestampFieldsTest() : DateTimeSettingsTest("Europe/Berlin") {}
};

/* One routine over (unit, value) pairs of one value type. */
struct UnitCase
{
	const char *unit;
	const char *value;
	// Either the printed result or the text ERROR with the SQLSTATE and the message.
	const char *expected;
};

// Turns each pair into a call with the unit as a text first argument and the value second, the
// argument order shared by the trunc and part routines. The result type is separate from the value
// type because extraction returns float8 while truncation returns the type it was given.
void
run_unit_cases(const char *fn, const char *type, const char *restype,
			   const std::vector<UnitCase> &cases)
{
	std::vector<CallCase> calls;

	for (const UnitCase &c : cases)
		calls.push_back({fn, {{"text", c.unit}, {type, c.value}}, restype, c.expected});
	run_cases(calls);
}

// Truncation keeps the fields down to the unit and resets the smaller ones, always towards the
// past. Weeks begin on Monday, so Saturday 2005-01-01 goes back to 2004-12-27 in the previous
// year. Centuries and millennia begin in years ending in 1, which puts 2000 in the century from
// 1901, whereas decades begin in years divisible by ten.
TEST_F(TimestampFieldsTest, TruncatingTimestamps)
{
	// With 1 BC counted as year 0, 2 BC is year -1. Its decade starts at year -10, which is 11 BC,
	// and its century at year -99, which is 100 BC. Units are folded to lower case before lookup,
	// as the message for "Fortnight" shows. A unit that is known but has no meaning here gives
	// 0A000, and other words give 22023; "epoch" falls in the second group for truncation though
	// it can be extracted.
	run_unit_cases("timestamp_trunc", "timestamp_", "timestamp_", {
		/* 2005-01-01 lies in ISO week 53 of 2004, 2008-12-31 in week 1 of 2009 */
		{"week", "2005-01-01 10:00", "2004-12-27 00:00:00"},
		{"week", "2008-12-31 10:00", "2008-12-29 00:00:00"},
		{"week", "2001-02-18 10:00", "2001-02-12 00:00:00"},
		{"quarter", "2001-08-15 12:00", "2001-07-01 00:00:00"},
		{"decade", "2009-06-01", "2000-01-01 00:00:00"},
		{"century", "2000-12-31", "1901-01-01 00:00:00"},
		{"century", "2001-01-01", "2001-01-01 00:00:00"},
		{"millennium", "2000-06-01", "1001-01-01 00:00:00"},
		{"millennium", "2001-06-01", "2001-01-01 00:00:00"},
		/* 2 BC: its century began in 100 BC, its decade in 11 BC */
		{"century", "0002-06-01 BC", "0100-01-01 00:00:00 BC"},
		{"decade", "0002-06-01 BC", "0011-01-01 00:00:00 BC"},
		{"millennium", "0002-06-01 BC", "1000-01-01 00:00:00 BC"},
		{"year", "2001-08-15 12:34", "2001-01-01 00:00:00"},
		{"month", "2001-08-15 12:34", "2001-08-01 00:00:00"},
		{"day", "2001-08-15 12:34", "2001-08-15 00:00:00"},
		{"Hours", "2001-02-16 20:38:40.123456", "2001-02-16 20:00:00"},
		{"min", "2001-02-16 20:38:40.123456", "2001-02-16 20:38:00"},
		{"second", "2001-02-16 20:38:40.123456", "2001-02-16 20:38:40"},
		{"milliseconds", "2001-02-16 20:38:40.123456", "2001-02-16 20:38:40.123"},
		{"microseconds", "2001-02-16 20:38:40.123456", "2001-02-16 20:38:40.123456"},
		{"timezone", "2001-02-16", "ERROR 0A000: timestamp units \"timezone\" not supported"},
		{"epoch", "2001-02-16", "ERROR 22023: timestamp units \"epoch\" not recognized"},
		{"Fortnight", "2001-02-16", "ERROR 22023: timestamp units \"fortnight\" not recognized"},
		/* an infinity passes whatever the unit */
		{"fortnight", "infinity", "infinity"},
		{"day", "-infinity", "-infinity"},
	});
}

// Truncation works on local fields, and for a day or more the offset is worked out anew: noon at
// +02 on 2021-03-28 goes back to a midnight that was still at +01. For hours and minutes the
// offset of the value is kept. This matters on 2021-10-31, when 02:30 occurs twice: the second
// one, at +01, must not turn into the first.
TEST_F(TimestampFieldsTest, TruncatingInTheSessionZone)
{
	/* Berlin moved from +01 to +02 at 02:00 on 2021-03-28 */
	run_unit_cases("timestamptz_trunc", "timestamptz_", "timestamptz_", {
		{"day", "2021-03-28 12:00+02", "2021-03-28 00:00:00+01"},
		{"hour", "2021-03-28 03:30+02", "2021-03-28 03:00:00+02"},
		{"month", "2021-04-15 12:00+02", "2021-04-01 00:00:00+02"},
		{"week", "2021-03-31 12:00+02", "2021-03-29 00:00:00+02"},
		{"day", "2021-03-28 00:30+00", "2021-03-28 00:00:00+01"},
		{"minute", "2021-10-31 02:30:30+01", "2021-10-31 02:30:00+01"},
		{"dow", "2021-03-28", "ERROR 22023: timestamp with time zone units \"dow\" not recognized"},
		{"timezone_h", "2021-03-28",
		 "ERROR 0A000: timestamp with time zone units \"timezone_h\" not supported"},
		{"fortnight", "infinity", "infinity"},
	});
}

// Months, days and time are separate parts of an interval. Cutting at the hour leaves the days
// alone, and cutting at the month clears both days and time.
TEST_F(TimestampFieldsTest, TruncatingIntervals)
{
	// Unlike timestamps, intervals are cut towards zero: -19 years -11 months becomes -10 years,
	// not -20, and -02:30 becomes -02:00. A quarter is three whole months, so 5 months become 3.
	run_unit_cases("interval_trunc", "interval_", "interval_", {
		{"quarter", "1 year 5 months", "1 year 3 mons"},
		{"hour", "-1 day -02:30:00", "-1 days -02:00:00"},
		{"minute", "3 days 04:05:06.789", "3 days 04:05:00"},
		{"millisecond", "00:00:01.234567", "00:00:01.234"},
		{"millennium", "2345 years 6 months 3 days", "2000 years"},
		{"decade", "-19 years -11 months", "-10 years"},
		{"month", "1 year 2 months 3 days 04:00", "1 year 2 mons"},
		{"week", "1 day",
		 "ERROR 0A000: interval units \"week\" not supported because months usually have "
		 "fractional weeks"},
		{"timezone", "1 day", "ERROR 0A000: interval units \"timezone\" not supported"},
		{"dow", "1 day", "ERROR 22023: interval units \"dow\" not recognized"},
	});
}

// Results are numbers printed as float8, so a unit can carry a fraction. The second, millisecond
// and microsecond units all cover the whole seconds field: 40.5 seconds are 40500 and 40500000.
// The Julian value counts days from midnight, so noon adds 0.5.
TEST_F(TimestampFieldsTest, ExtractingFromTimestamps)
{
	// Centuries count from 1, so 2000 gives 20 and 2001 gives 21. The decade is the year divided
	// by ten, rounded down: 2009 gives 200, and 2 BC, which is year -1, gives -1. The week and the
	// isoyear belong together: 2005-01-01 is in week 53 of 2004, and pairing that week with the
	// calendar year would name the wrong week. Here "now" is a known word without a field and
	// gives 0A000, unlike "fortnight".
	run_unit_cases("timestamp_part", "timestamp_", "float8", {
		/* there is no year 0: 1 BC is -1 */
		{"year", "0001-06-01 BC", "-1"},
		{"year", "2001-06-01", "2001"},
		{"century", "2000-06-01", "20"},
		{"century", "2001-06-01", "21"},
		{"century", "0001-06-01 BC", "-1"},
		{"millennium", "0001-06-01 BC", "-1"},
		{"millennium", "2001-06-01", "3"},
		{"decade", "2009-06-01", "200"},
		{"decade", "0002-06-01 BC", "-1"},
		{"quarter", "2001-08-15", "3"},
		{"week", "2005-01-01", "53"},
		{"isoyear", "2005-01-01", "2004"},
		{"dow", "2001-02-18", "0"},
		{"isodow", "2001-02-18", "7"},
		{"isodow", "2001-02-19", "1"},
		{"doy", "2001-02-16", "47"},
		{"doy", "2000-12-31", "366"},
		{"day", "2001-02-16 20:38:40.5", "16"},
		{"hours", "2001-02-16 20:38:40.5", "20"},
		{"minute", "2001-02-16 20:38:40.5", "38"},
		{"second", "2001-02-16 20:38:40.5", "40.5"},
		{"milliseconds", "2001-02-16 20:38:40.5", "40500"},
		{"microseconds", "2001-02-16 20:38:40.5", "40500000"},
		{"julian", "2001-02-16 12:00", "2451957.5"},
		{"epoch", "1970-01-01 00:00:01", "1"},
		{"epoch", "1969-12-31 23:59:59.5", "-0.5"},
		{"timezone", "2001-02-16", "ERROR 0A000: timestamp units \"timezone\" not supported"},
		{"now", "2001-02-16", "ERROR 0A000: timestamp units \"now\" not supported"},
		{"fortnight", "2001-02-16", "ERROR 22023: timestamp units \"fortnight\" not recognized"},
		/* an infinity gives 0 whatever the unit */
		{"fortnight", "infinity", "0"},
		{"year", "-infinity", "0"},
	});
	// Fields follow the session zone, so 12:00 UTC in July is hour 14, and the timezone unit is
	// the offset in seconds east, with summer time included. The epoch ignores the zone:
	// 01:00:01+01 is one second after 1970 began in UTC.
	run_unit_cases("timestamptz_part", "timestamptz_", "float8", {
		{"hour", "2021-07-01 12:00+00", "14"},
		{"timezone", "2021-07-01 12:00+00", "7200"},
		{"timezone", "2021-01-01 12:00+00", "3600"},
		{"epoch", "1970-01-01 01:00:01+01", "1"},
		{"now", "2021-01-01", "ERROR 0A000: timestamp with time zone units \"now\" not supported"},
		{"fortnight", "2021-01-01",
		 "ERROR 22023: timestamp with time zone units \"fortnight\" not recognized"},
	});
}

// An offset is split with the sign on both parts: -3.5 hours give -3 and -30, not -4 and 30, so
// that hours times 3600 plus minutes times 60 is again -12600.
TEST_F(TimestampFieldsTest, ZoneFieldsAtFixedOffsets)
{
	struct
	{
		const char *zone;		/* hours east */
		const char *seconds, *hours, *minutes;
	} cases[] = {
		{"5.5", "19800", "5", "30"},
		{"-3.5", "-12600", "-3", "-30"},
		{"0", "0", "0", "0"},
	};

	for (const auto &c : cases)
	{
		// Replaces the zone of the fixture, and has to come before the calls because they use the
		// zone in force when they run. The values carry an explicit +00, so the setting changes
		// the reported offset but not the instant.
		SetConfigOption("TimeZone", c.zone, VQC_USERSET, VQC_S_SESSION);
		run_unit_cases("timestamptz_part", "timestamptz_", "float8", {
			{"timezone", "2001-07-01 12:00+00", c.seconds},
			{"timezone_h", "2001-07-01 12:00+00", c.hours},
			{"timezone_m", "2001-07-01 12:00+00", c.minutes},
		});
	}
}

// An interval counts whole units from zero, so 250 years give century 2, with none of the counting
// from 1 that dates have. Months are reduced within the year, 14 giving 2, and the quarter of 11
// months is 11 / 3 + 1 = 4. The signs of negative parts are kept.
TEST_F(TimestampFieldsTest, ExtractingFromIntervals)
{
	// A year of 365.25 days is 31557600 seconds and a month of 30 days 2592000, so twelve separate
	// months would add up to less than one year. The words are sorted differently from timestamps:
	// "now" is not recognized here, while "week" and "dow" are known but not supported.
	run_unit_cases("interval_part", "interval_", "float8", {
		/* years of 365.25 days, months of 30 */
		{"epoch", "1 year", "31557600"},
		{"epoch", "1 month", "2592000"},
		{"epoch", "1 day 00:00:01.5", "86401.5"},
		{"month", "14 months", "2"},
		{"quarter", "11 months", "4"},
		{"year", "-14 months", "-1"},
		{"decade", "25 years", "2"},
		{"century", "250 years", "2"},
		{"millennium", "2500 years", "2"},
		{"day", "3 days 04:05:06", "3"},
		{"hour", "-1 day -02:30:00", "-2"},
		{"minute", "-1 day -02:30:00", "-30"},
		{"second", "00:01:02.5", "2.5"},
		{"millisecond", "00:01:02.5", "2500"},
		{"microsecond", "00:01:02.5", "2500000"},
		{"week", "1 day", "ERROR 0A000: interval units \"week\" not supported"},
		{"dow", "1 day", "ERROR 0A000: interval units \"dow\" not supported"},
		{"now", "1 day", "ERROR 22023: interval units \"now\" not recognized"},
		{"fortnight", "1 day", "ERROR 22023: interval units \"fortnight\" not recognized"},
	});
}

/* A time part of more hours than a 32-bit field holds stays exact. */
TEST_F(TimestampFieldsTest, IntervalsOfManyHours)
{
	// Built directly from microseconds. The hours exceed 2147483647, yet the sum still fits the
	// signed 64-bit time part. The 30 minutes and 15 microseconds are there to be cut off or
	// picked out by the calls below.
	Interval	span{INT64_C(2562047787) * USECS_PER_HOUR + 30 * USECS_PER_MINUTE + 15, 0, 0};

	EXPECT_EQ(out_text("interval_out", call_builtin("interval_trunc", type_input("text", "hour"),
													PointerGetDatum(&span))),
			  "2562047787:00:00");
	// Comparing for equality is sound because a double holds every integer up to 2^53 exactly.
	EXPECT_EQ(DatumGetFloat8(call_builtin("interval_part", type_input("text", "hour"),
										  PointerGetDatum(&span))),
			  2562047787.0);
	// The unit covers the seconds field alone, so the hours and the 30 minutes do not count and 15
	// is left.
	EXPECT_EQ(DatumGetFloat8(call_builtin("interval_part", type_input("text", "microseconds"),
										  PointerGetDatum(&span))),
			  15.0);
}

// The zone routines go one way or the other depending on the argument: a plain value is local time
// in the named zone and becomes an instant, and an instant becomes local time there. With Moscow
// at +03, local 12:00 is 09:00 UTC, which Berlin shows as 11:00+02. An infinity is returned before
// the zone is looked at, so even an unknown name or an interval of days raises no error with it.
TEST_F(TimestampFieldsTest, ConvertingBetweenZones)
{
	// An abbreviation is tried before a full zone name, and its offset may depend on the date: MSK
	// at 12:00 is 09:00 UTC in 2001 but 08:00 UTC in 2012. An interval offset is cut to whole
	// seconds towards zero, so -03:30:00.9 shifts 07:00 to exactly 03:30:00. In the last two cases
	// the input is still finite, but moving it 9 or 12 hours later passes the end of the range on
	// that same day.
	run_cases({
		/* local time of a zone to the absolute instant, shown in Berlin */
		{"timestamp_zone", {{"text", "Europe/Moscow"}, {"timestamp_", "2021-03-28 12:00"}},
		 "timestamptz_", "2021-03-28 11:00:00+02"},
		{"timestamp_zone", {{"text", "UTC"}, {"timestamp_", "2021-03-28 12:00"}}, "timestamptz_",
		 "2021-03-28 14:00:00+02"},
		{"timestamp_zone", {{"text", "EST"}, {"timestamp_", "2001-01-01 12:00"}}, "timestamptz_",
		 "2001-01-01 18:00:00+01"},
		/* MSK is +03 in 2001 and +04 in 2012 */
		{"timestamp_zone", {{"text", "MSK"}, {"timestamp_", "2001-01-01 12:00"}}, "timestamptz_",
		 "2001-01-01 10:00:00+01"},
		{"timestamp_zone", {{"text", "msk"}, {"timestamp_", "2012-01-01 12:00"}}, "timestamptz_",
		 "2012-01-01 09:00:00+01"},
		/* CET names a zone with summer time too, but as an abbreviation it is +01 */
		{"timestamp_zone", {{"text", "CET"}, {"timestamp_", "2021-07-01 12:00"}}, "timestamptz_",
		 "2021-07-01 13:00:00+02"},
		{"timestamp_zone", {{"text", "Nowhere/Zone"}, {"timestamp_", "2001-01-01"}},
		 "timestamptz_", "ERROR 22023: time zone \"Nowhere/Zone\" not recognized"},
		{"timestamp_zone", {{"text", "Nowhere/Zone"}, {"timestamp_", "infinity"}},
		 "timestamptz_", "infinity"},
		/* the absolute instant as local time of a zone */
		{"timestamptz_zone",
		 {{"text", "America/New_York"}, {"timestamptz_", "2021-07-01 12:00+00"}},
		 "timestamp_", "2021-07-01 08:00:00"},
		{"timestamptz_zone", {{"text", "EST"}, {"timestamptz_", "2001-01-01 12:00+00"}},
		 "timestamp_", "2001-01-01 07:00:00"},
		{"timestamptz_zone", {{"text", "MSK"}, {"timestamptz_", "2012-01-01 08:00+00"}},
		 "timestamp_", "2012-01-01 12:00:00"},
		{"timestamptz_zone", {{"text", "Nowhere/Zone"}, {"timestamptz_", "2001-01-01"}},
		 "timestamp_", "ERROR 22023: time zone \"Nowhere/Zone\" not recognized"},
		{"timestamptz_zone", {{"text", "Nowhere/Zone"}, {"timestamptz_", "-infinity"}},
		 "timestamp_", "-infinity"},
		/* an interval as the offset east */
		{"timestamp_izone", {{"interval_", "5 hours"}, {"timestamp_", "2001-01-01 12:00"}},
		 "timestamptz_", "2001-01-01 08:00:00+01"},
		{"timestamptz_izone", {{"interval_", "5 hours"}, {"timestamptz_", "2001-01-01 07:00+00"}},
		 "timestamp_", "2001-01-01 12:00:00"},
		{"timestamptz_izone",
		 {{"interval_", "-03:30:00.9"}, {"timestamptz_", "2001-01-01 07:00+00"}}, "timestamp_",
		 "2001-01-01 03:30:00"},
		{"timestamp_izone", {{"interval_", "1 day"}, {"timestamp_", "2001-01-01"}}, "timestamptz_",
		 "ERROR 22023: interval time zone \"1 day\" must not include months or days"},
		{"timestamptz_izone", {{"interval_", "1 mon 01:00"}, {"timestamptz_", "2001-01-01"}},
		 "timestamp_",
		 "ERROR 22023: interval time zone \"1 mon 01:00:00\" must not include months or days"},
		{"timestamp_izone", {{"interval_", "1 day"}, {"timestamp_", "infinity"}}, "timestamptz_",
		 "infinity"},
		/* a shift may not carry a finite value onto an infinity */
		{"timestamptz_zone", {{"text", "JST"}, {"timestamptz_", "294277-01-09 00:00:00+00"}},
		 "timestamp_", "ERROR 22008: timestamp out of range"},
		{"timestamp_izone", {{"interval_", "-12:00"}, {"timestamp_", "294277-01-09 00:00"}},
		 "timestamptz_", "ERROR 22008: timestamp out of range"},
	});
}

}							/* namespace */
