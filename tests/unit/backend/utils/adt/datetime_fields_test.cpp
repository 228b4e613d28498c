/*
 * datetime_fields_test.cpp
 *	  The date/time tokenizer, the decoders of single fields under each
 *	  DateStyle field order, the final date check, the reporting of decoder
 *	  failures, and the DateStyle setting that chooses the order.
 */
#include "guc_test_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "utils/datetime.h"
#include "utils/errcodes.h"
#include "vqtime.h"

namespace
{

// A token held as a copied string, so it can be kept after the work buffer is gone.
struct Field
{
	std::string text;
	int			ftype;
};

// Runs ParseDateTime on a buffer of a chosen size and copies the tokens out. On failure the list
// is left empty and the code returned, so old tokens from an earlier call never remain.
int
tokenize(const char *input, std::vector<Field> *out, size_t buflen = 153)
{
	std::vector<char> workbuf(buflen);
	char	   *field[MAXDATEFIELDS];
	int			ftype[MAXDATEFIELDS];
	int			nf = 0;
	int			rc = ParseDateTime(input, workbuf.data(), buflen, field, ftype, MAXDATEFIELDS, &nf);

	out->clear();
	if (rc == PARSE_OK)
		for (int i = 0; i < nf; i++)
			out->push_back({field[i], ftype[i]});
	return rc;
}

TEST(DateTimeTokenizer, FieldsAndClasses)
{
	// Words come back in lower case, and the blank in "+ 05:30" is dropped. A letter followed by
	// digits is split, as in "J2451187", whereas a zone name with a slash stays whole and is
	// classed as DF_DATE; telling it from a date is left to the decoders.
	struct Case
	{
		const char *input;
		std::vector<Field> fields;
	} cases[] = {
		{"1999-01-08 04:05:06", {{"1999-01-08", DF_DATE}, {"04:05:06", DF_TIME}}},
		{"January 8, 1999", {{"january", DF_STRING}, {"8", DF_NUMBER}, {"1999", DF_NUMBER}}},
		{"1999.008", {{"1999.008", DF_NUMBER}}},
		{"1.2.3", {{"1.2.3", DF_DATE}}},
		{"J2451187", {{"j", DF_STRING}, {"2451187", DF_NUMBER}}},
		{"-infinity", {{"-infinity", DF_SPECIAL}}},
		{"+ 05:30", {{"+05:30", DF_ZONE}}},
		{"America/New_York", {{"america/new_york", DF_DATE}}},
		{"Etc/GMT+5", {{"etc/gmt+5", DF_DATE}}},
		{"Feb-03-2001", {{"feb-03-2001", DF_DATE}}},
		{"2001-FEB-03", {{"2001-feb-03", DF_DATE}}},
		{"12\tfeb\n2001", {{"12", DF_NUMBER}, {"feb", DF_STRING}, {"2001", DF_NUMBER}}},
		{".5", {{".5", DF_NUMBER}}},
		{"19990108T040506", {{"19990108", DF_NUMBER}, {"t", DF_STRING}, {"040506", DF_NUMBER}}},
	};

	for (const Case &c : cases)
	{
		std::vector<Field> got;

		ASSERT_EQ(tokenize(c.input, &got), PARSE_OK) << c.input;
		// A difference in count must stop the test, because the loop indexes both lists.
		ASSERT_EQ(got.size(), c.fields.size()) << c.input;
		for (size_t i = 0; i < got.size(); i++)
		{
			EXPECT_EQ(got[i].text, c.fields[i].text) << c.input;
			EXPECT_EQ(got[i].ftype, c.fields[i].ftype) << c.input << " field " << i;
		}
	}
}

TEST(DateTimeTokenizer, Refusals)
{
	std::vector<Field> got;
	std::string many;

	// 26 fields are one too many. Cutting the last "1 " leaves 25, which is exactly the limit.
	for (int i = 0; i < 26; i++)
		many += "1 ";
	EXPECT_EQ(tokenize(many.c_str(), &got), PARSE_BAD_FORMAT);
	many.resize(many.size() - 2);
	EXPECT_EQ(tokenize(many.c_str(), &got), PARSE_OK);
	EXPECT_EQ(got.size(), 25u);

	EXPECT_EQ(tokenize("\x01", &got), PARSE_BAD_FORMAT);
	// A sign with nothing after it forms no field.
	EXPECT_EQ(tokenize("+ ", &got), PARSE_BAD_FORMAT);
	/* a field that does not fit the work buffer: 5 bytes need 6 */
	EXPECT_EQ(tokenize("12345", &got, 5), PARSE_BAD_FORMAT);
	EXPECT_EQ(tokenize("12345", &got, 6), PARSE_OK);
}

TEST(DateTimeFields, NumericZones)
{
	// Zones are written as east positive but stored as seconds west: +05:30 is 19800 seconds and
	// gives -19800. More than two digits without a colon are split into hours and minutes, so the
	// long "-000...05" is 0 hours and 5 minutes, 300 seconds. With "+05x" the hours are stored
	// before the trailing letter is refused, so the result is set although the code reports a
	// failure.
	struct Case
	{
		const char *text;
		int			rc;
		int			tz;
	} cases[] = {
		{"+0530", PARSE_OK, -19800},
		{"+05:30:15", PARSE_OK, -19815},
		{"-8", PARSE_OK, 28800},
		{"-08:00", PARSE_OK, 28800},
		{"+16", PARSE_ZONE_OVERFLOW, 0},
		{"+05:60", PARSE_ZONE_OVERFLOW, 0},
		{"+05x", PARSE_BAD_FORMAT, -18000},
		{"05", PARSE_BAD_FORMAT, 0},
		{"+99999999999", PARSE_ZONE_OVERFLOW, 0},
		/* The numbers read as strtol reads them: white space, a sign, leading zeros, no digits. */
		{"+ 5", PARSE_OK, -18000},
		{"+05: 30", PARSE_OK, -19800},
		{"+-5", PARSE_ZONE_OVERFLOW, 0},
		{"+2147483648", PARSE_ZONE_OVERFLOW, 0},
		{"-0000000000000000000005", PARSE_OK, 300},
		{"+:30", PARSE_OK, -1800},
	};

	for (const Case &c : cases)
	{
		char		buf[32];
		// Starting from 0 lets the overflow rows show that nothing was stored.
		int			tz = 0;

		// The decoder is given a writable copy, not the string literal.
		strcpy(buf, c.text);
		EXPECT_EQ(decode_numeric_zone(buf, &tz), c.rc) << c.text;
		EXPECT_EQ(tz, c.tz) << c.text;
	}
}

TEST(DateTimeFields, ClockTimes)
{
	// Two numbers are normally hours and minutes. A fraction, as in "10:30.5", or a range of
	// minute and second makes them minutes and seconds instead. Second 60 is accepted but minute
	// 60 is not.
	struct Case
	{
		const char *text;
		FieldMask	range;
		int			rc;
		int			h, m, s;
		int32		usec;
	} cases[] = {
		{"24:00:00", FULL_RANGE, PARSE_OK, 24, 0, 0, 0},
		{"12:60", FULL_RANGE, PARSE_FIELD_OVERFLOW, 0, 0, 0, 0},
		{"12:59:60", FULL_RANGE, PARSE_OK, 12, 59, 60, 0},
		{"10:30.5", FULL_RANGE, PARSE_OK, 0, 10, 30, 500000},
		{"04:05:06.789", FULL_RANGE, PARSE_OK, 4, 5, 6, 789000},
		{"10:30", DTK_M(TK_MINUTE) | DTK_M(TK_SECOND), PARSE_OK, 0, 10, 30, 0},
		{"10:30x", FULL_RANGE, PARSE_BAD_FORMAT, 0, 0, 0, 0},
		{"10:30:1x", FULL_RANGE, PARSE_BAD_FORMAT, 0, 0, 0, 0},
		{"10:30:05.5x", FULL_RANGE, PARSE_BAD_FORMAT, 0, 0, 0, 0},
		{"99999999999:00", FULL_RANGE, PARSE_FIELD_OVERFLOW, 0, 0, 0, 0},
	};

	for (const Case &c : cases)
	{
		char		buf[32];
		FieldMask	tmask;
		BrokenDownTime tm;
		// Starts at -1, so a time without a fraction must store 0 itself to match its row.
		int32		usec = -1;

		memset(&tm, 0, sizeof tm);
		strcpy(buf, c.text);
		EXPECT_EQ(decode_clock_time(buf, c.range, &tmask, &tm, &usec), c.rc) << c.text;
		// After a refusal the fields are not compared; only the code counts.
		if (c.rc == PARSE_OK)
		{
			// The mask covers the whole time of day even when the text gave just two of its parts.
			EXPECT_EQ(tmask, TIME_FIELDS);
			EXPECT_EQ(tm.hours, c.h) << c.text;
			EXPECT_EQ(tm.minutes, c.m) << c.text;
			EXPECT_EQ(tm.seconds, c.s) << c.text;
			EXPECT_EQ(usec, c.usec) << c.text;
		}
	}
}

// Runs the single-field decoders under a chosen DateStyle, which they read as a session setting
// and not as an argument.
class DateFieldTest : public GucTest
{
protected:
	void TearDown() override
	{
		SetConfigOption("DateStyle", "ISO, MDY", VQC_USERSET, VQC_S_SESSION);
		GucTest::TearDown();
	}

	/* A date field decoded and checked: the result, and the date as yyyymmdd. */
	static int decode(const char *text, int *ymd)
	{
		char		buf[64];
		FieldMask	tmask = 0;
		// Passed on from the first step to the second: the decoder notes that the year had two
		// digits, and the final check then adds the century.
		bool		is2digits = false;
		BrokenDownTime tm;

		memset(&tm, 0, sizeof tm);
		strcpy(buf, text);

		int			rc = decode_date_field(buf, 0, &tmask, &is2digits, &tm);

		// Decoding alone does not test whether the day exists in its month; 2001-02-29 is refused
		// as a whole date.
		if (rc == PARSE_OK)
			rc = check_date_fields(tmask, false, is2digits, false, &tm);
		*ymd = tm.year * 10000 + tm.month * 100 + tm.month_day;
		// The number in *ymd is written on failure too and then means nothing, so callers look at
		// the code first.
		return rc;
	}
};

TEST_F(DateFieldTest, FieldOrders)
{
	// Two-digit years turn at 70: 69 becomes 2069 and 70 becomes 1970. "0069" has four digits and
	// stays year 69, giving 690101. A written month fixes its own place, so "3-feb-01" under MDY
	// is still February 3. Month 13 yields the month/day code, which suggests a different order,
	// while February 29 in 2001 yields the plain overflow.
	struct Case
	{
		const char *style;
		const char *text;
		int			rc;
		int			ymd;
	} cases[] = {
		{"ISO, DMY", "01/02/2003", PARSE_OK, 20030201},
		{"ISO, MDY", "01/02/2003", PARSE_OK, 20030102},
		{"ISO, YMD", "01/02/2003", PARSE_MONTH_DAY_OVERFLOW, 0},
		{"ISO, MDY", "2001-02-03", PARSE_OK, 20010203},
		{"ISO, DMY", "2001-02-03", PARSE_OK, 20010203},
		{"ISO, MDY", "feb-3-2001", PARSE_OK, 20010203},
		{"ISO, YMD", "2001-feb-03", PARSE_OK, 20010203},
		{"ISO, MDY", "3-feb-01", PARSE_OK, 20010203},
		{"ISO, YMD", "69-01-01", PARSE_OK, 20690101},
		{"ISO, YMD", "70-01-01", PARSE_OK, 19700101},
		{"ISO, MDY", "0069-01-01", PARSE_OK, 690101},
		{"ISO, MDY", "2001-02-29", PARSE_FIELD_OVERFLOW, 0},
		{"ISO, MDY", "2000-02-29", PARSE_OK, 20000229},
		{"ISO, MDY", "2001-13-01", PARSE_MONTH_DAY_OVERFLOW, 0},
		{"ISO, MDY", "2001-02", PARSE_BAD_FORMAT, 0},
		{"ISO, MDY", "2001-02-", PARSE_BAD_FORMAT, 0},
		{"ISO, MDY", "2001-xyz-03", PARSE_BAD_FORMAT, 0},
		{"ISO, MDY", "2001-feb-mar", PARSE_BAD_FORMAT, 0},
	};

	for (const Case &c : cases)
	{
		SetConfigOption("DateStyle", c.style, VQC_USERSET, VQC_S_SESSION);

		int			ymd;

		EXPECT_EQ(decode(c.text, &ymd), c.rc) << c.style << " " << c.text;
		if (c.rc == PARSE_OK)
		{
			EXPECT_EQ(ymd, c.ymd) << c.style << " " << c.text;
		}
	}
}

TEST_F(DateFieldTest, NumbersAndYears)
{
	BrokenDownTime tm;
	FieldMask	tmask;
	int32		usec = 0;
	bool		is2digits = false;
	char		buf[32];

	/* day of year after a year */
	memset(&tm, 0, sizeof tm);
	// Both the stored year and the year bit passed below are needed: the bit makes three digits a
	// day of the year, and the final check needs the year to turn it into a date.
	tm.year = 1999;
	strcpy(buf, "008");
	ASSERT_EQ(decode_number_field(3, buf, false, DTK_M(TK_YEAR), &tmask, &tm, &usec, &is2digits),
			  PARSE_OK);
	// The mask already claims month and day; their values are compared only after
	// check_date_fields, which makes day 8 into January 8.
	EXPECT_EQ(tmask, DTK_M(TK_DAY_OF_YEAR) | DTK_M(TK_MONTH) | DTK_M(TK_DAY));
	ASSERT_EQ(check_date_fields(DTK_M(TK_YEAR) | tmask, false, false, false, &tm), PARSE_OK);
	EXPECT_EQ(tm.year * 10000 + tm.month * 100 + tm.month_day, 19990108);

	/* more than two digits before a point: a run-together time */
	memset(&tm, 0, sizeof tm);
	strcpy(buf, "040506.789");
	ASSERT_EQ(decode_number_field(10, buf, false, 0, &tmask, &tm, &usec, &is2digits), PARSE_OK);
	EXPECT_EQ(tmask, TIME_FIELDS);
	// The literal has no leading zero, which would make it octal: 4 * 10000 + 5 * 100 + 6 = 40506.
	EXPECT_EQ(tm.hours * 10000 + tm.minutes * 100 + tm.seconds, 40506);
	EXPECT_EQ(usec, 789000);

	/* run-together dates, then times once the date is known */
	memset(&tm, 0, sizeof tm);
	strcpy(buf, "20010203");
	// Success is reported as the kind of field found, DF_DATE or DF_TIME, and not as PARSE_OK.
	EXPECT_EQ(decode_run_together_digits(8, buf, 0, &tmask, &tm, &usec, &is2digits), DF_DATE);
	EXPECT_EQ(tm.year * 10000 + tm.month * 100 + tm.month_day, 20010203);
	strcpy(buf, "010203");
	// Cleared first, so that the flag checked below can only come from this call.
	is2digits = false;
	EXPECT_EQ(decode_run_together_digits(6, buf, 0, &tmask, &tm, &usec, &is2digits), DF_DATE);
	EXPECT_TRUE(is2digits);
	strcpy(buf, "010203");
	// The same six digits now mean 01:02:03, because the mask says that the date is already known.
	EXPECT_EQ(decode_run_together_digits(6, buf, DATE_FIELDS, &tmask, &tm, &usec, &is2digits),
			  DF_TIME);
	EXPECT_EQ(tm.hours * 10000 + tm.minutes * 100 + tm.seconds, 10203);
	// Five digits fit neither a date nor a time when no date has been seen.
	strcpy(buf, "12345");
	EXPECT_EQ(decode_run_together_digits(5, buf, 0, &tmask, &tm, &usec, &is2digits),
			  PARSE_BAD_FORMAT);

	/* BC years */
	struct Case
	{
		// A BC year n is stored as 1 - n, so 1 BC is 0 and 5 BC is -4. The BC row with the
		// two-digit flag shows that no century is added there. Year 0 is refused with and without
		// BC, since neither era has one.
		int			year;
		bool		bc;
		bool		is2digits;
		int			rc;
		int			result;
	} years[] = {
		{1, true, false, PARSE_OK, 0},
		{2, true, false, PARSE_OK, -1},
		{0, true, false, PARSE_FIELD_OVERFLOW, 0},
		{5, true, true, PARSE_OK, -4},
		{0, false, false, PARSE_FIELD_OVERFLOW, 0},
		{-1, false, true, PARSE_FIELD_OVERFLOW, 0},
	};

	for (const Case &c : years)
	{
		memset(&tm, 0, sizeof tm);
		tm.year = c.year;
		EXPECT_EQ(check_date_fields(DTK_M(TK_YEAR), false, c.is2digits, c.bc, &tm), c.rc)
			<< c.year;
		if (c.rc == PARSE_OK)
		{
			EXPECT_EQ(tm.year, c.result) << c.year;
		}
	}
}

TEST_F(DateFieldTest, ParseErrors)
{
	// Each decoder code leads to its own SQLSTATE and text. The month/day overflow shares both
	// with the plain overflow and differs by its hint, and PARSE_TIME_ONLY is reported like a bad
	// format.
	struct Case
	{
		int			dterr;
		int			sqlstate;
		const char *message;
		const char *hint;
	} cases[] = {
		{PARSE_FIELD_OVERFLOW, ERRCODE_DATETIME_FIELD_OVERFLOW,
		 "date/time field value out of range: \"x\"", ""},
		{PARSE_MONTH_DAY_OVERFLOW, ERRCODE_DATETIME_FIELD_OVERFLOW,
		 "date/time field value out of range: \"x\"",
		 "Perhaps you need a different \"datestyle\" setting."},
		{PARSE_INTERVAL_OVERFLOW, ERRCODE_INTERVAL_FIELD_OVERFLOW,
		 "interval field value out of range: \"x\"", ""},
		{PARSE_ZONE_OVERFLOW, ERRCODE_INVALID_TIME_ZONE_DISPLACEMENT_VALUE,
		 "time zone displacement out of range: \"x\"", ""},
		{PARSE_BAD_FORMAT, ERRCODE_INVALID_DATETIME_FORMAT,
		 "invalid input syntax for type date: \"x\"", ""},
		{PARSE_TIME_ONLY, ERRCODE_INVALID_DATETIME_FORMAT,
		 "invalid input syntax for type date: \"x\"", ""},
	};

	for (const Case &c : cases)
	{
		// The function raises its error rather than returning; the two strings fill the quoted
		// input and the type name in the message.
		CaughtError e = catch_error([&] { DateTimeParseError(c.dterr, "x", "date"); });

		EXPECT_TRUE(e.raised);
		EXPECT_EQ(e.sqlerrcode, c.sqlstate) << c.message;
		EXPECT_EQ(e.message, c.message);
		EXPECT_EQ(e.hint, c.hint);
	}
}

TEST_F(DateFieldTest, DateStyleSetting)
{
	// The order of the rows matters, because a value that names just a style or just an order
	// keeps the other part from the row before: "sql" keeps DMY from the first row, and "european"
	// keeps the Vortaq style. In "sql, default" the default supplies the order and leaves the
	// style named beside it alone.
	struct Case
	{
		const char *value;
		const char *shown;
		int			style;
		int			order;
	} cases[] = {
		{"ISO, DMY", "ISO, DMY", USE_ISO_DATES, ORDER_DMY},
		{"sql", "SQL, DMY", USE_SQL_DATES, ORDER_DMY},
		{"German", "German, DMY", USE_GERMAN_DATES, ORDER_DMY},
		{"YMD, German", "German, YMD", USE_GERMAN_DATES, ORDER_YMD},
		{"vortaq, us", "Vortaq, MDY", USE_VORTAQ_DATES, ORDER_MDY},
		{"european", "Vortaq, DMY", USE_VORTAQ_DATES, ORDER_DMY},
		{"nonEuropean, ISO", "ISO, MDY", USE_ISO_DATES, ORDER_MDY},
		{"sql, default", "SQL, MDY", USE_SQL_DATES, ORDER_MDY},
	};

	for (const Case &c : cases)
	{
		SetConfigOption("DateStyle", c.value, VQC_USERSET, VQC_S_SESSION);
		EXPECT_EQ(guc_value("DateStyle"), c.shown) << c.value;
		// The displayed text and the two variables read by the date/time code must change
		// together.
		EXPECT_EQ(DateStyle, c.style) << c.value;
		EXPECT_EQ(DateOrder, c.order) << c.value;
	}

	struct Bad
	{
		const char *value;
		const char *detail;
	} bad[] = {
		{"ISO, SQL", "Conflicting \"datestyle\" specifications."},
		{"DMY, MDY", "Conflicting \"datestyle\" specifications."},
		{"ISO, fortnightly", "Unrecognized key word: \"fortnightly\"."},
		{"ISO,, DMY", "List syntax is invalid."},
	};

	// These cover two styles, two orders, an unknown word and an empty list element; each is
	// refused as a whole, even where its first word is valid.
	for (const Bad &b : bad)
	{
		CaughtError e = catch_error(
			[&] { SetConfigOption("DateStyle", b.value, VQC_USERSET, VQC_S_SESSION); });

		EXPECT_TRUE(e.raised) << b.value;
		EXPECT_EQ(e.detail, b.detail) << b.value;
	}
	/* refused values leave the last accepted one in force */
	EXPECT_EQ(guc_value("DateStyle"), "SQL, MDY");
	// The variables are checked as well as the text, since a refused value such as "DMY, MDY" must
	// not leave a half-applied order behind.
	EXPECT_EQ(DateStyle, USE_SQL_DATES);
	EXPECT_EQ(DateOrder, ORDER_MDY);
}

}
