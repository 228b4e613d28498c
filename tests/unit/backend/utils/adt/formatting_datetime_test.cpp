/*
 * formatting_datetime_test.cpp
 *	  to_char of timestamps and intervals, and to_timestamp and to_date,
 *	  through the function manager with DateStyle ISO.
 */
#include "adt_test_support.h"
#include "datetime_test_util.h"
#include "vq_test_locale.h"

#include <string>
#include <vector>

#include "catalog/vq_builtin_oids.h"
#include "utils/guc.h"

namespace
{

// Converts timestamps and intervals to text and text back to dates and timestamps, with each case
// calling a built-in function by name. Small helpers turn a value, a template and the wanted text
// into a CallCase, and run_cases() executes the tables; the wanted text may also be NULL or an
// error. The session starts in GMT, so to_timestamp results end in +00 until a test changes the
// zone. Error hints are not part of a case and are checked through catch_error().
class FormattingDateTest : public DateTimeSettingsTest
{
protected:
	FormattingDateTest() : DateTimeSettingsTest("GMT") {}
};

/* to_char of a value of type over the template. */
CallCase
to_char_case(const char *fn, const char *type, const char *value, const char *fmt,
			 const char *want)
{
	return {fn, {{type, value}, {"text", fmt}}, "text", want};
}

// Uses the type without a time zone, so TZ in a template has nothing to print.
CallCase
ts(const char *value, const char *fmt, const char *want)
{
	return to_char_case("timestamp_to_char", "timestamp", value, fmt, want);
}

CallCase
iv(const char *value, const char *fmt, const char *want)
{
	return to_char_case("interval_to_char", "interval", value, fmt, want);
}

// Expected dates are in ISO output form, with BC after the year where it applies.
CallCase
date_of(const char *input, const char *fmt, const char *want)
{
	return {"to_date", {{"text", input}, {"text", fmt}}, "date", want};
}

// The result carries a time zone, so the wanted text depends on the TimeZone setting in force when
// the case runs.
CallCase
stamp_of(const char *input, const char *fmt, const char *want)
{
	return {"to_timestamp", {{"text", input}, {"text", fmt}}, "timestamptz", want};
}

// Shared by the keywords that need a calendar date, such as month and day names, BC, TZ and ID. An
// interval has no such date.
constexpr const char *kIntervalError =
	"ERROR 22007: invalid format specification for an interval value";

}							/* namespace */

// Names are padded to nine characters, the length of Wednesday, unless FM is given, and the letter
// case of the keyword decides that of the output. AM, PM, BC and AD keywords choose only the
// spelling; the value decides which half of the day or which era is printed, so pm and P.M. agree.
// Infinite timestamps and an empty template give null.
TEST_F(FormattingDateTest, TimestampFields)
{
	// For 04:05:06, SSSS is 4 * 3600 + 5 * 60 + 6 = 14706. February 3 is day 31 + 3 = 34, which
	// lies in week (34 - 1) / 7 + 1 = 5. D counts from Sunday as 1 and ID from Monday as 1, so
	// Saturday is 7 and 6. Centuries start in years ending in 01: 2000 belongs to the 20th, 2001
	// to the 21st. Day 4 of ISO week 10 is ISO day 9 * 7 + 4 = 67.
	run_cases({
		ts("2001-02-03 04:05:06.789", "YYYY-MM-DD HH24:MI:SS.MS US",
		   "2001-02-03 04:05:06.789 789000"),
		ts("2001-02-03", "Day|FMDay|DDth", "Saturday |Saturday|03rd"),
		ts("2001-02-03", "DAY|day|DY|Dy|dy", "SATURDAY |saturday |SAT|Sat|sat"),
		ts("2001-02-01", "DDth", "01st"), ts("2001-02-11", "DDth", "11th"),
		ts("2001-02-22", "DDth", "22nd"), ts("2001-02-03", "DDTH", "03RD"),
		ts("2001-02-03", "FMDDth", "3rd"),
		ts("2001-02-03 00:30", "HH12 AM", "12 AM"), ts("2001-02-03 12:30", "HH12 PM", "12 PM"),
		ts("2001-02-03 13:00", "HH a.m. P.M. pm", "01 p.m. P.M. pm"),
		ts("0001-01-01 BC", "YYYY BC", "0001 BC"), ts("0001-01-01 BC", "B.C. b.c. ad", "B.C. b.c. bc"),
		ts("2000-06-01", "CC", "20"), ts("2001-06-01", "CC", "21"),
		ts("0600-01-01 BC", "CC YYYY", "-6 0600"), ts("2001-06-01", "CCth", "21st"),
		ts("2001-03-01", "RM|FMRM|rm|", "III |III|iii |"),
		ts("2001-02-03", "Month|FMMonth|MONTH|mon|Mon|MON",
		   "February |February|FEBRUARY |feb|Feb|FEB"),
		ts("2001-02-03 04:05:06", "SSSS J D ID Q W WW DDD", "14706 2451944 7 6 1 1 05 034"),
		ts("2008-03-06", "IYYY-IW-ID IYY IY I IDDD", "2008-10-4 008 08 8 067"),
		ts("2001-02-03", "Y,YYY YYY YY Y", "2,001 001 01 1"),
		ts("2001-02-03", "\"YYYY\" \\\"MM\\\"", "YYYY \"02\""),
		ts("2001-02-03", "FMHH24:FMMI", "0:0"),
		ts("2001-02-03", "xTZx|tz", "xx|"),
		ts("infinity", "YYYY", "NULL"), ts("-infinity", "YYYY", "NULL"),
		ts("2001-02-03", "", "NULL"),
	});
}

TEST_F(FormattingDateTest, ZoneAbbreviations)
{
	// Noon UTC in February is 07 in New York under EST; the July case must pick the daylight
	// abbreviation EDT.
	SetConfigOption("TimeZone", "America/New_York", VQC_USERSET, VQC_S_SESSION);
	run_cases({
		to_char_case("timestamptz_to_char", "timestamptz", "2001-02-03 12:00:00+00",
					 "YYYY-MM-DD HH24 TZ tz", "2001-02-03 07 EST est"),
		to_char_case("timestamptz_to_char", "timestamptz", "2001-07-03 12:00:00+00", "TZ", "EDT"),
	});

	/* an abbreviation of any length is written whole */
	std::string name(100, 'Q');

	// In this POSIX form the angle brackets enclose the abbreviation and +3 means three hours west
	// of Greenwich, so noon UTC prints as 09.
	SetConfigOption("TimeZone", ("<" + name + ">+3").c_str(), VQC_USERSET, VQC_S_SESSION);
	EXPECT_EQ(call_text("timestamptz_to_char", {{"timestamptz", "2001-02-03 12:00:00+00"},
												{"text", "TZ|HH24"}}, "text"),
			  name + "|09");
}

// Intervals use the same templates but have no calendar behind them. Months carry into years and
// minutes into hours, but hours do not carry into days, so HH24 can exceed 23.
TEST_F(FormattingDateTest, Intervals)
{
	// 15 months and 3 days print as 1 year 3 months, and DDD counts 30 days a month: 15 * 30 + 3 =
	// 453. 25 hours and 61 minutes make 26:01, so HH12 is 02 and SSSS is 26 * 3600 + 60 + 5 =
	// 93665. CC is the year divided by 100 without rounding up. 178956970 years are 2147483640
	// months, just below the int4 limit.
	run_cases({
		iv("15 months 3 days", "YYYY MM DD DDD", "0001 03 03 453"),
		iv("25 hours 61 minutes 5.5 seconds", "HH24 HH12 MI SS MS US SSSS AM",
		   "26 02 01 05 500 500000 93665 AM"),
		iv("-15 months", "YYYY MM CC", "-001 -3 00"),
		iv("3 months", "RM|Q", "III |1"), iv("-3 months", "RM", "III "),
		iv("1 year", "Mon", kIntervalError), iv("3 days", "MONTH", kIntervalError),
		iv("3 days", "Day", kIntervalError), iv("3 days", "BC", kIntervalError),
		iv("3 days", "TZ", kIntervalError), iv("3 days", "ID", kIntervalError),
		iv("3 days", "", "NULL"),
		/* a year beyond the calendar: the calendar keywords refuse it, the others print it */
		iv("178956970 years", "YYYY CC", "178956970 1789569"),
		iv("178956970 years", "J", "ERROR 22008: interval out of range"),
		iv("178956970 years", "IW", "ERROR 22008: interval out of range"),
	});

	// The cases above compare only the code and message, so the hint needs the caught error
	// itself.
	CaughtError e = catch_error([] {
		OidFunctionCall2(builtin_oid("interval_to_char"),
						 type_input("interval", "1 day"), type_input("text", "Dy"));
	});

	EXPECT_EQ(e.hint, "Intervals are not tied to specific calendar dates.");
}

TEST_F(FormattingDateTest, TranslatedNames)
{
	std::string dir = vq_test_compile_locales({{"de_DE", "UTF-8", "de_DE.UTF-8"}});

	// An empty directory name means that no locale could be compiled, and the test is skipped, not
	// failed.
	if (dir.empty())
		GTEST_SKIP() << "localedef cannot compile locales here";
	// The body runs in a child that uses the compiled locales, and 0 is the result expected from
	// it.
	EXPECT_EQ(vq_test_in_locale_child(dir, [] {
		SetConfigOption("lc_time", "de_DE.UTF-8", VQC_USERSET, VQC_S_SESSION);
		/* called as SQL calls it: with the collation of its text argument */
		Datum		result = OidFunctionCall2Coll(builtin_oid("timestamp_to_char"),
												  collation_oid::default_,
												  type_input("timestamp", "2001-02-03"),
												  type_input("text", "TMDay|TMMonth|TMDY|Day"));

		// TM names come out at their own length in the locale's language, with TMDY in capitals.
		// Plain Day in the same template stays English and padded to nine characters.
		EXPECT_EQ(type_output("text", result), "Samstag|Februar|SA|Saturday ");
		return true;
	}), 0);
}

// A numeric field directly followed by another one reads a fixed number of characters; otherwise
// it takes all the digits there are. In 20001 the year takes 2000, and MM, with DD behind it,
// finds one character where it needs two. With MM last in the template the same input is January.
// Fields left without input keep their defaults, so 200011 gives November 1.
TEST_F(FormattingDateTest, ReadingDates)
{
	// Short years land near the present: 12 is 2012 and 70 is 1970, but four digits under YY are
	// taken whole. CC with YY counts within the century, so 20 and 10 give 1910. Week 10 starts on
	// day 9 * 7 + 1 = 64, which is March 4 in the leap year 2000. Month 13 carries into the next
	// year. The 2147483647 inputs must end in a range error, not in a wrapped date. Y,YYY joins
	// its parts as 2 * 1000 + 5 = 2005.
	run_cases({
		date_of("05 Dec 2000", "DD Mon YYYY", "2000-12-05"),
		date_of("05 dec 2000", "DD Mon YYYY", "2000-12-05"),
		date_of("05 DEC 2000", "DD Mon YYYY", "2000-12-05"),
		date_of("2000JUN", "YYYYMON", "2000-06-01"),
		date_of("20001", "YYYYMMDD",
				"ERROR 22007: source string too short for \"MM\" formatting field"),
		date_of("20001", "YYYYMM", "2000-01-01"), date_of("200011", "YYYYMMDD", "2000-11-01"),
		date_of("12", "YY", "2012-01-01"), date_of("70", "YY", "1970-01-01"),
		date_of("100", "YYY", "2100-01-01"), date_of("999", "YYY", "1999-01-01"),
		date_of("2012", "YY", "2012-01-01"),
		date_of("20 10", "CC YY", "1910-01-01"), date_of("20", "CC", "1901-01-01"),
		date_of("6 BC", "CC BC", "0600-01-01 BC"), date_of("2000 BC", "YYYY BC", "2000-01-01 BC"),
		date_of("2000 60", "YYYY DDD", "2000-02-29"), date_of("2001 31", "YYYY DDD", "2001-01-31"),
		date_of("2001 365", "YYYY DDD", "2001-12-31"),
		date_of("60", "DDD", "ERROR 22007: cannot calculate day of year without year information"),
		date_of("2008-10-4", "IYYY-IW-ID", "2008-03-06"),
		date_of("2008 10", "IYYY MM", "ERROR 22007: invalid combination of date conventions"),
		date_of("1 2", "MM MM",
				"ERROR 22007: conflicting values for \"MM\" field in formatting string"),
		date_of("2000 1 1", "YYYY MM MM", "2000-01-01"),
		date_of("", "", "0001-01-01 BC"),
		date_of("2000-01-01", "YYYY-MM-DD TZ", "2000-01-01"),
		date_of("2000-01-01 x", "YYYY-MM-DD TZ",
				"ERROR 0A000: \"TZ\"/\"tz\" format patterns are not supported in to_date"),
		date_of("March 2000", "Month YYYY", "2000-03-01"),
		date_of("iv 2000", "rm YYYY", "2000-04-01"), date_of("XII 2000", "RM YYYY", "2000-12-01"),
		date_of("Foo 2000", "Mon YYYY", "ERROR 22007: invalid value \"Foo\" for \"Mon\""),
		date_of("x", "YYYY", "ERROR 22007: invalid value \"x\" for \"YYYY\""),
		date_of("99999999999", "YYYY",
				"ERROR 22008: value for \"YYYY\" in source string is out of range"),
		date_of("2000 1x", "YYYY MMDD", "ERROR 22007: invalid value \"1x\" for \"MM\""),
		date_of("2000 3rd", "YYYY DDth", "2000-01-03"), date_of("2000 3", "YYYY DDth", "2000-01-03"),
		date_of("2000 13", "YYYY MM", "2001-01-01"),
		date_of("2000 2 1", "YYYY MM W", "2000-02-01"), date_of("2000 2 2", "YYYY MM W", "2000-02-08"),
		date_of("2000 10", "YYYY WW", "2000-03-04"),
		date_of("2451545", "J", "2000-01-01"),
		date_of("5874898 1", "YYYY MM", "ERROR 22008: date out of range: \"5874898 1\""),
		date_of("2000 2147483647", "YYYY DD", "ERROR 22008: date out of range: \"2000 2147483647\""),
		date_of("2147483647", "CC", "ERROR 22008: date out of range: \"2147483647\""),
		date_of("2000 2147483647", "YYYY DDD", "ERROR 22008: date out of range: \"2000 2147483647\""),
		date_of("2000 2147483647", "IYYY IW", "ERROR 22008: date out of range: \"2000 2147483647\""),
		date_of("2000 2147483647", "YYYY WW", "ERROR 22008: date out of range: \"2000 2147483647\""),
		date_of("2000 1 2147483647", "YYYY MM W",
				"ERROR 22008: date out of range: \"2000 1 2147483647\""),
		/* every advance stops at the end of the input */
		date_of("2,5", "Y,YYY-MM", "2005-01-01"), date_of("1,234 08", "Y,YYY MM", "1234-08-01"),
		date_of("2,005th", "Y,YYYth", "2005-01-01"),
		date_of("2 005", "Y,YYY", "ERROR 22007: invalid input string for \"Y,YYY\""),
		date_of("2147484,000", "Y,YYY",
				"ERROR 22008: value for \"Y,YYY\" in source string is out of range"),
	});
}

TEST_F(FormattingDateTest, ReadingTimestamps)
{
	// 12 AM is hour 0 and 12 PM stays 12, while 13 together with a meridian is an error. SSSS
	// carries into the clock: 3661 is 01:01:01. The two dates in year 294277 lie on either side of
	// the upper limit.
	run_cases({
		stamp_of("2000-01-01 12:30 AM", "YYYY-MM-DD HH:MI AM", "2000-01-01 00:30:00+00"),
		stamp_of("2000-01-01 12:30 p.m.", "YYYY-MM-DD HH:MI A.M.", "2000-01-01 12:30:00+00"),
		stamp_of("2000-01-01 13:00 PM", "YYYY-MM-DD HH:MI PM",
				 "ERROR 22007: hour \"13\" is invalid for the 12-hour clock"),
		stamp_of("2000-01-01 9 12", "YYYY-MM-DD HH24 MI", "2000-01-01 09:12:00+00"),
		stamp_of("2000-01-01 3661", "YYYY-MM-DD SSSS", "2000-01-01 01:01:01+00"),
		stamp_of("2000-01-01 1.5", "YYYY-MM-DD SS.MS", "2000-01-01 00:00:01.5+00"),
		stamp_of("2000-01-01 1.05", "YYYY-MM-DD SS.US", "2000-01-01 00:00:01.05+00"),
		stamp_of("2000-01-01 1.123456", "YYYY-MM-DD SS.US", "2000-01-01 00:00:01.123456+00"),
		stamp_of("2000-01-01 2147483647", "YYYY-MM-DD MS", "ERROR 22008: timestamp out of range"),
		stamp_of("294277-01-01", "YYYY-MM-DD", "294277-01-01 00:00:00+00"),
		stamp_of("294277-01-10", "YYYY-MM-DD", "ERROR 22008: timestamp out of range"),
	});

	CaughtError e = catch_error([] {
		OidFunctionCall2(builtin_oid("to_timestamp"), type_input("text", "13:00 PM"),
						 type_input("text", "HH:MI PM"));
	});

	EXPECT_EQ(e.hint, "Use the 24-hour clock, or give an hour between 1 and 12.");

	// Input without a zone is taken as local time of the session. A July date therefore gets the
	// daylight offset -04, where the cases above got +00.
	SetConfigOption("TimeZone", "America/New_York", VQC_USERSET, VQC_S_SESSION);
	run_cases({stamp_of("2000-07-01 12", "YYYY-MM-DD HH24", "2000-07-01 12:00:00-04")});
}
