/*
 * datetime_decode_test.cpp
 *	  Whole date/time texts decoded into fields and zones, and local times
 *	  resolved across daylight-saving transitions, under the session
 *	  settings.
 */
#include "datetime_test_util.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "miscadmin.h"
#include "port/path.h"
#include "utils/datetime.h"
#include "utils/errcodes.h"
#include "utils/timestamp.h"
#include "vqtime.h"

namespace
{

// Decodes texts with America/New_York as the session zone, so a text without a zone is expected to
// give 18000 in winter and 14400 in summer. Displacements in tz_ are seconds west of Greenwich.
class DecodeTest : public DateTimeSettingsTest
{
protected:
	DecodeTest() : DateTimeSettingsTest("America/New_York") {}

	/* Tokenize and decode; the fields land in tm_, fsec_, tz_, dtype_. */
	int decode(const char *text)
	{
		char		workbuf[153];
		char	   *field[MAXDATEFIELDS];
		int			ftype[MAXDATEFIELDS];
		int			nf;
		int			rc = ParseDateTime(text, workbuf, sizeof workbuf, field, ftype,
									   MAXDATEFIELDS, &nf);

		// Fields the text does not mention stay 0. The other three members are not cleared, so
		// after a failure they may still hold values from an earlier call.
		memset(&tm_, 0, sizeof tm_);
		// A tokenizer failure is returned as it is; the caller cannot tell from the code which of
		// the two stages refused the text.
		if (rc == PARSE_OK)
			rc = DecodeDateTime(field, ftype, nf, &dtype_, &tm_, &fsec_, &tz_);
		return rc;
	}

	/* The decoded fields as "yyyy-mm-dd hh:mm:ss.uuuuuu tz". */
	std::string shown() const
	{
		char		buf[80];

		// The sign counts toward the width of four, so year -43 prints as "-043".
		snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06d %d", tm_.year, tm_.month,
				 tm_.month_day, tm_.hours, tm_.minutes, tm_.seconds, fsec_, tz_);
		return buf;
	}

	// Besides decode(), the plain ISO test writes these members directly, to print another
	// reader's result through shown().
	BrokenDownTime tm_;
	int32		fsec_ = 0;
	int			tz_ = 0;
	int			dtype_ = 0;
};

TEST_F(DecodeTest, Forms)
{
	// Some rows worth tracing: "j2451187.5" is half a day past midnight, 12:00. "EST DST" takes an
	// hour off the standard displacement, 18000 - 3600 = 14400. In "h05m06" the "m" after an hour
	// means minutes, though the earlier "m02" was a month. 44 BC is year -43, and 17762 seconds is
	// New York's local mean time, 4:56:02 west. "24:00:00" is kept as hour 24 and not carried into
	// the next day.
	struct Case
	{
		const char *style;
		const char *text;
		const char *fields;
	} cases[] = {
		{"ISO, MDY", "1999-01-08 04:05:06", "1999-01-08 04:05:06.000000 18000"},
		{"ISO, MDY", "January 8 04:05:06 1999 PST", "1999-01-08 04:05:06.000000 28800"},
		{"ISO, MDY", "19990108 040506", "1999-01-08 04:05:06.000000 18000"},
		{"ISO, MDY", "1999.008", "1999-01-08 00:00:00.000000 18000"},
		{"ISO, MDY", "J2451187", "1999-01-08 00:00:00.000000 18000"},
		{"ISO, MDY", "j2451187.5", "1999-01-08 12:00:00.000000 18000"},
		{"ISO, MDY", "12 feb 2001", "2001-02-12 00:00:00.000000 18000"},
		/* YMD: after a text month a number of 3 or more digits makes the
		 * two-digit number before it the day */
		{"ISO, YMD", "12 feb 2001", "2001-02-12 00:00:00.000000 18000"},
		{"ISO, YMD", "feb 12 2001", "2001-02-12 00:00:00.000000 18000"},
		{"ISO, YMD", "Jan-01-2000", "2000-01-01 00:00:00.000000 18000"},
		{"ISO, YMD", "feb 12 01", "2012-02-01 00:00:00.000000 18000"},
		{"Vortaq, YMD", "Sat Jan 01 00:00:00 2000", "2000-01-01 00:00:00.000000 18000"},
		{"Vortaq, YMD", "Fri Mar 15 12:00:00 0044 BC", "-043-03-15 12:00:00.000000 17762"},
		{"ISO, DMY", "01/02/2003", "2003-02-01 00:00:00.000000 18000"},
		{"ISO, MDY", "2001-02-03 T 04:05:06", "2001-02-03 04:05:06.000000 18000"},
		{"ISO, MDY", "2001-02-03t040506", "2001-02-03 04:05:06.000000 18000"},
		{"ISO, MDY", "y2001m02d04h05mm06s07", "2001-02-04 05:06:07.000000 18000"},
		{"ISO, MDY", "y2001m02d04h05m06s07", "2001-02-04 05:06:07.000000 18000"},
		{"ISO, MDY", "2001-01-01 allballs", "2001-01-01 00:00:00.000000 0"},
		{"ISO, MDY", "2001-01-01 12:00 am", "2001-01-01 00:00:00.000000 18000"},
		{"ISO, MDY", "2001-01-01 12:00 pm", "2001-01-01 12:00:00.000000 18000"},
		{"ISO, MDY", "2001-01-01 24:00:00", "2001-01-01 24:00:00.000000 18000"},
		{"ISO, MDY", "1997-12-17 07:37:16-08", "1997-12-17 07:37:16.000000 28800"},
		{"ISO, MDY", "2001-01-01 04:05 EST DST", "2001-01-01 04:05:00.000000 14400"},
		{"ISO, MDY", "2001-07-01 04:05 Europe/Paris", "2001-07-01 04:05:00.000000 -7200"},
		{"ISO, MDY", "2001-01-01 04:05 +05:30", "2001-01-01 04:05:00.000000 -19800"},
		{"ISO, MDY", "4714-11-24 00:00:00 BC", "-4713-11-24 00:00:00.000000 17762"},
	};

	for (const Case &c : cases)
	{
		// The field order must be in force before decoding: "01/02/2003" is February 1 under DMY,
		// and "feb 12 01" is read as 2012-02-01 under YMD.
		SetConfigOption("DateStyle", c.style, VQC_USERSET, VQC_S_SESSION);
		// Stops here on a refusal, as the members would then not describe this text.
		ASSERT_EQ(decode(c.text), PARSE_OK) << c.text;
		EXPECT_EQ(dtype_, DF_DATE) << c.text;
		EXPECT_EQ(shown(), c.fields) << c.text;
	}
}

TEST_F(DecodeTest, Refusals)
{
	// Under YMD "01/02/2003" puts 2003 in the day's place, hence the month/day overflow. Hour 24
	// is accepted with zero minutes and seconds, so one second more overflows. "DST" may follow a
	// standard abbreviation such as EST, but neither EDT, which is daylight time already, nor a
	// full zone name.
	struct Case
	{
		const char *style;
		const char *text;
		int			rc;
	} cases[] = {
		{"ISO, YMD", "01/02/2003", PARSE_MONTH_DAY_OVERFLOW},
		{"ISO, MDY", "2001-01-01 24:00:01", PARSE_FIELD_OVERFLOW},
		{"ISO, MDY", "2001-01-01 13:00 pm", PARSE_FIELD_OVERFLOW},
		{"ISO, MDY", "04:05:06", PARSE_TIME_ONLY},
		{"ISO, MDY", "04:05:06 PDT", PARSE_TIME_ONLY},
		{"ISO, MDY", "t 04:05", PARSE_BAD_FORMAT},
		{"ISO, MDY", "now 04:05", PARSE_BAD_FORMAT},
		{"ISO, MDY", "2001-01-01 04:05 EDT DST", PARSE_BAD_FORMAT},
		{"ISO, MDY", "2001-01-01 04:05 America/New_York DST", PARSE_BAD_FORMAT},
		{"ISO, MDY", "2001-01-01 2001-01-01", PARSE_BAD_FORMAT},
		{"ISO, MDY", "epoch infinity", PARSE_BAD_FORMAT},
		/* a two-digit number with a fraction is no date part when it is long */
		{"ISO, MDY", "2001 12.500000 15", PARSE_BAD_FORMAT},
		{"ISO, YMD", "2001 12.500000 15", PARSE_BAD_FORMAT},
	};

	for (const Case &c : cases)
	{
		SetConfigOption("DateStyle", c.style, VQC_USERSET, VQC_S_SESSION);
		EXPECT_EQ(decode(c.text), c.rc) << c.text;
	}

	// These two texts raise an error instead of returning a code, so they need catch_error and
	// cannot stand in the table above.
	CaughtError e = catch_error([&] { decode("current"); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(e.message, "date/time value \"current\" is no longer supported");

	e = catch_error([&] { decode("Feb 3 2001 Nowhere/Special"); });
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
	// The name appears in lower case because the tokenizer folds words before they are looked up.
	EXPECT_EQ(e.message, "time zone \"nowhere/special\" not recognized");
}

TEST_F(DecodeTest, ReservedWords)
{
	struct Case
	{
		const char *text;
		int			dtype;
	} cases[] = {
		{"epoch", DF_EPOCH},
		{"infinity", DF_LATE},
		{"-infinity", DF_EARLY},
		{"invalid", DF_INVALID},
	};

	// For these words the result is the kind in dtype_; the date fields are not looked at.
	for (const Case &c : cases)
	{
		ASSERT_EQ(decode(c.text), PARSE_OK) << c.text;
		EXPECT_EQ(dtype_, c.dtype) << c.text;
	}

	/* today with a time: the transaction start's date */
	BrokenDownTime cur;

	// The expected date comes from the same clock source as the decoded one, so the test does not
	// depend on the day it runs.
	GetCurrentDateTime(&cur);
	ASSERT_EQ(decode("today 04:05"), PARSE_OK);
	EXPECT_EQ(tm_.year, cur.year);
	EXPECT_EQ(tm_.month_day, cur.month_day);
	EXPECT_EQ(tm_.hours, 4);
	ASSERT_EQ(decode("tomorrow"), PARSE_OK);
	// Compared as day numbers, so the step of one also holds across the end of a month or year.
	EXPECT_EQ(date2j(tm_.year, tm_.month, tm_.month_day),
			  date2j(cur.year, cur.month, cur.month_day) + 1);
}

/* Local times in a gap and in an overlap of America/New_York. */
TEST_F(DecodeTest, DaylightSavingTransitions)
{
	struct Case
	{
		const char *text;
		int			tz;
		int			dst;
		// Counted in minutes from the local date's midnight taken as if it were UTC: 07:30 is 7 *
		// 60 + 30 = 450.
		Timestamp	utc_hours_after_midnight;
	} cases[] = {
		/* spring forward at 02:00: 02:30 is read with standard time, 07:30 UTC */
		{"2001-04-01 02:30", 18000, 0, 7 * 60 + 30},
		{"2001-04-01 03:30", 14400, 1, 7 * 60 + 30},
		/* fall back at 02:00: 01:30 is the later reading, standard time */
		{"2001-10-28 01:30", 18000, 0, 6 * 60 + 30},
		{"2001-10-28 00:30", 14400, 1, 4 * 60 + 30},
	};

	// The first two rows are the same instant: 02:30 plus 5 hours and 03:30 plus 4 hours are both
	// 07:30 UTC. In autumn 01:30 occurs twice, and standard time gives 06:30 UTC, or 390 minutes.
	for (const Case &c : cases)
	{
		ASSERT_EQ(decode(c.text), PARSE_OK) << c.text;
		EXPECT_EQ(tz_, c.tz) << c.text;
		EXPECT_EQ(tm_.is_dst, c.dst) << c.text;

		Timestamp	t;
		Timestamp	midnight;
		// Copied before the conversions so that the date can be reused with its time cleared.
		BrokenDownTime day = tm_;

		// With a displacement the local time is moved to UTC by adding it.
		ASSERT_EQ(tm2timestamp(&tm_, fsec_, &tz_, &t), 0);
		day.hours = day.minutes = day.seconds = 0;
		// A null displacement leaves the fields unshifted, which gives the plain midnight the
		// difference is measured from.
		ASSERT_EQ(tm2timestamp(&day, 0, nullptr, &midnight), 0);
		EXPECT_EQ((t - midnight) / USECS_PER_MINUTE, c.utc_hours_after_midnight) << c.text;
	}

	/* a zone without transitions */
	BrokenDownTime tm;

	// The time fields stay 0, so the offset is asked for at local midnight.
	memset(&tm, 0, sizeof tm);
	tm.year = 2001;
	tm.month = 7;
	tm.month_day = 1;
	EXPECT_EQ(DetermineTimeZoneOffset(&tm, vq_tzset("UTC")), 0);
	EXPECT_EQ(tm.is_dst, 0);
	/* outside the Julian range: UTC */
	tm.year = -5000;
	// The calendar starts in year -4713, so year -5000 has no day number; the answer is 0 even
	// though the session zone is New York.
	EXPECT_EQ(DetermineTimeZoneOffset(&tm, session_timezone), 0);
}

TEST_F(DecodeTest, Abbreviations)
{
	int			offset;
	vq_tz	   *tz;

	EXPECT_EQ(DecodeTimezoneAbbrev(0, "est", &offset, &tz), TK_ZONE);
	// The sign is opposite to tz_: offsets here are seconds east, so EST is -18000 where decode()
	// gives 18000.
	EXPECT_EQ(offset, -18000);
	EXPECT_EQ(DecodeTimezoneAbbrev(0, "edt", &offset, &tz), TK_DST_ZONE);
	EXPECT_EQ(offset, -14400);
	EXPECT_EQ(DecodeTimezoneAbbrev(0, "nosuchabbr", &offset, &tz), TK_NOT_FOUND);

	/* with no table installed every word is unknown, also a cached one */
	InstallTimeZoneAbbrevs(nullptr);
	EXPECT_EQ(DecodeTimezoneAbbrev(0, "est", &offset, &tz), TK_NOT_FOUND);
	// The setting is moved to another set and back, which puts a table in force again, so "est"
	// resolves once more.
	SetConfigOption("timezone_abbreviations", "Australia", VQC_USERSET, VQC_S_SESSION);
	SetConfigOption("timezone_abbreviations", "Default", VQC_USERSET, VQC_S_SESSION);
	EXPECT_EQ(DecodeTimezoneAbbrev(0, "est", &offset, &tz), TK_ZONE);

	// The abbreviation is looked for in the given zone's own data. A zone that has never used it
	// leads to a raised error, not to a return code.
	CaughtError e = catch_error(
		[&] { DetermineTimeZoneAbbrevOffsetTS(0, "xyz", vq_tzset("America/New_York"), &offset); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_CONFIG_FILE_ERROR);
	EXPECT_EQ(e.message, "time zone abbreviation \"xyz\" is not used in time zone \"America/New_York\"");
}

/*
 * Every abbreviation of every installed set resolves in input: a fixed one
 * to its offset, a dynamic one against the zone data it names (a zone that
 * never uses the abbreviation would raise F0000 at this point).
 */
TEST_F(DecodeTest, InstalledAbbreviationsResolve)
{
	char		share[MAXVQPATH];

	// The sets are read from the installation the running program belongs to, so a newly added set
	// is tested without a change here.
	get_share_path(my_exec_path, share);

	std::vector<std::string> sets;

	for (const auto &entry : std::filesystem::directory_iterator(std::string(share) + "/timezonesets"))
		sets.push_back(entry.path().filename().string());
	// Directory order is unspecified; sorting gives the same order of sets on each run.
	std::sort(sets.begin(), sets.end());
	// Guards against an empty or wrong directory, with which the loop below would pass without
	// testing anything.
	ASSERT_TRUE(std::find(sets.begin(), sets.end(), "Default") != sets.end());

	for (const std::string &set : sets)
	{
		SetConfigOption("timezone_abbreviations", set.c_str(), VQC_USERSET, VQC_S_SESSION);

		// A separate copy of the table, loaded just to list its entries; decode() works from the
		// one the setting installed. This copy belongs to the test and is released with free() at
		// the end of the round.
		ZoneAbbrevTable *table = load_tzoffsets(set.c_str());

		ASSERT_NE(table, nullptr) << set;
		for (int i = 0; i < table->numabbrevs; i++)
		{
			const TimeZoneAbbrevToken &tok = table->abbrevs[i];
			// The date is needed because a dynamic abbreviation is resolved for a given moment.
			std::string text = std::string("2009-01-01 12:00 ") + tok.token;
			// Starts as a failure, so that an error raised inside decode(), which skips the
			// assignment, does not pass for success.
			int			rc = PARSE_BAD_FORMAT;
			CaughtError e = catch_error([&] { rc = decode(text.c_str()); });

			EXPECT_FALSE(e.raised) << set << ": " << text << ": " << e.message;
			EXPECT_EQ(rc, PARSE_OK) << set << ": " << text;
			// A dynamic entry is left out because its displacement comes from the zone data, so
			// there is no fixed offset to compare.
			if (tok.kind != AbbrevKind::Dynamic && rc == PARSE_OK)
			{
				// Table values are seconds east and tz_ is seconds west, hence the change of sign.
				EXPECT_EQ(tz_, -tok.value) << set << ": " << text;
			}
		}
		free(table);
	}
}

/* Times of day: a zone with daylight-saving rules needs a date. */
TEST_F(DecodeTest, TimesOfDay)
{
	// "Etc/GMT+5" has one fixed offset and needs no date, while America/New_York without a date is
	// refused because its offset depends on the season. Four digits are read as hours and minutes,
	// six as hours, minutes and seconds; a bare "12" is refused.
	struct Case
	{
		const char *text;
		int			rc;
		const char *fields;
	} cases[] = {
		{"04:05:06", PARSE_OK, "0000-00-00 04:05:06.000000 *"},
		{"04:05:06 Etc/GMT+5", PARSE_OK, "0000-00-00 04:05:06.000000 18000"},
		{"04:05:06 America/New_York", PARSE_BAD_FORMAT, ""},
		{"2001-07-01 04:05:06 America/New_York", PARSE_OK, "2001-07-01 04:05:06.000000 14400"},
		{"04:05:06-08", PARSE_OK, "0000-00-00 04:05:06.000000 28800"},
		{"04:05 PST", PARSE_OK, "0000-00-00 04:05:00.000000 28800"},
		{"0405", PARSE_OK, "0000-00-00 04:05:00.000000 *"},
		{"040506.5", PARSE_OK, "0000-00-00 04:05:06.500000 *"},
		{"12", PARSE_BAD_FORMAT, ""},
		{"12:00 am", PARSE_OK, "0000-00-00 00:00:00.000000 *"},
		{"24:00:00", PARSE_OK, "0000-00-00 24:00:00.000000 *"},
		{"24:00:01", PARSE_FIELD_OVERFLOW, ""},
		{"allballs", PARSE_OK, "0000-00-00 00:00:00.000000 0"},
		{"04:05 EST DST", PARSE_OK, "0000-00-00 04:05:00.000000 14400"},
		{"04:05 America/New_York DST", PARSE_BAD_FORMAT, ""},
		{"t 04:05", PARSE_OK, "0000-00-00 04:05:00.000000 *"},
		{"epoch", PARSE_BAD_FORMAT, ""},
		{"jan 04:05", PARSE_BAD_FORMAT, ""},
	};

	for (const Case &c : cases)
	{
		// Tokenizes here and does not use decode(), because the fields must go to DecodeTimeOnly.
		char		workbuf[129];
		char	   *field[MAXDATEFIELDS];
		int			ftype[MAXDATEFIELDS];
		int			nf;
		int			rc = ParseDateTime(c.text, workbuf, sizeof workbuf, field, ftype,
									   MAXDATEFIELDS, &nf);

		memset(&tm_, 0, sizeof tm_);
		if (rc == PARSE_OK)
			rc = DecodeTimeOnly(field, ftype, nf, &dtype_, &tm_, &fsec_, &tz_);
		EXPECT_EQ(rc, c.rc) << c.text;
		// Rows that expect a refusal carry no fields to compare, so they end with the check of the
		// code.
		if (rc == PARSE_OK && rc == c.rc)
		{
			std::string got = shown();

			/* "*": the session zone's offset today, 4 or 5 hours west */
			if (std::string(c.fields).back() == '*')
			{
				// Without a zone or a date the displacement depends on the day of the run, so both
				// the winter and the summer value are accepted.
				EXPECT_TRUE(tz_ == 14400 || tz_ == 18000) << c.text;
				// The last word, the displacement, is replaced by "*" so that the rest can be
				// compared as text.
				got = got.substr(0, got.rfind(' ')) + " *";
			}
			EXPECT_EQ(got, c.fields) << c.text;
			EXPECT_EQ(dtype_, DF_TIME) << c.text;
		}
	}
}

/*
 * The plain ISO reading against the general parser: for every text it
 * takes, the same fields and displacement under every date order; the
 * texts it leaves (other forms, edges, range errors) are left whole.
 */
TEST_F(DecodeTest, PlainISOMatchesGeneralParser)
{
	// The plain form is strict: four-digit year, two-digit parts, one blank, seconds present, at
	// most six fraction digits and a zone of hours with optional minutes. Hour 24 and second 60
	// are left to the general parser, as are days that do not exist, such as 1999-02-29.
	struct Case
	{
		const char *text;
		bool		plain;		/* read by the plain ISO reading */
	} cases[] = {
		{"1999-01-08", true},
		{"0001-01-01", true},
		{"9999-12-31", true},
		{"2000-02-29", true},
		{"2024-02-29 23:59:59.999999", true},
		{"1999-01-08 04:05:06", true},
		{"1999-07-08 04:05:06.5", true},
		{"1999-07-08 04:05:06.000001", true},
		{"1999-07-08 04:05:06.123456", true},
		{"1999-07-08 00:00:00+00", true},
		{"1999-07-08 04:05:06-05", true},
		{"1999-07-08 04:05:06.25+05:30", true},
		{"1999-07-08 04:05:06-15:59", true},
		{"2007-03-11 02:30:00", true},	/* in the spring gap */
		{"2007-11-04 01:30:00", true},	/* in the autumn overlap */
		/* left to the general parser, whatever it makes of them */
		{"0000-01-01", false},
		{"1999-02-29", false},
		{"1999-13-01", false},
		{"1999-00-10", false},
		{"1999-04-31", false},
		{"1999-01-00", false},
		{"1999-01-08 24:00:00", false},
		{"1999-01-08 24:00:01", false},
		{"1999-12-31 23:59:60", false},
		{"1999-01-08 23:60:00", false},
		{"1999-01-08 04:05:06.1234567", false},
		{"1999-01-08 04:05:06.9999995", false},
		{"1999-01-08 04:05:06.", false},
		{"1999-01-08 04:05", false},
		{"1999-01-08T04:05:06", false},
		{"1999-01-08  04:05:06", false},
		{" 1999-01-08", false},
		{"1999-01-08 ", false},
		{"1999-01-08 04:05:06 BC", false},
		{"1999-01-08 04:05:06+16", false},
		{"1999-01-08 04:05:06+05:60", false},
		{"1999-01-08 04:05:06+0530", false},
		{"1999-01-08 04:05:06+05:30:15", false},
		{"1999-01-08+05", false},
		{"1999-1-8", false},
		{"99-01-08", false},
		{"19990108", false},
		{"10000-01-01", false},
		{"infinity", false},
		{"epoch", false},
		{"", false},
	};

	// A text that starts with a four-digit year must read the same under each order, so the whole
	// table is run again for each style.
	for (const char *style : {"ISO, MDY", "ISO, DMY", "SQL, YMD", "German"})
	{
		SetConfigOption("DateStyle", style, VQC_USERSET, VQC_S_SESSION);
		for (const Case &c : cases)
		{
			BrokenDownTime plain;
			// Starts at -1, so a text without a fraction passes the comparison only if the reading
			// stores 0.
			int32		plain_fsec = -1;
			int			plain_tz = 0;
			bool		have_zone = false;

			memset(&plain, 0, sizeof plain);

			bool		taken = DecodePlainISODateTime(c.text, &plain, &plain_fsec, &plain_tz,
													   &have_zone);

			EXPECT_EQ(taken, c.plain) << style << " " << c.text;
			// A text that is not taken ends here; what the general parser makes of it is not
			// checked.
			if (!taken)
				continue;
			ASSERT_EQ(decode(c.text), PARSE_OK) << style << " " << c.text;
			EXPECT_EQ(dtype_, DF_DATE) << c.text;
			// The plain reading reports that the text had no zone and leaves the displacement to
			// its caller. It is worked out here from the session zone, which also brings the
			// spring gap and the autumn overlap into the comparison.
			if (!have_zone)
				plain_tz = DetermineTimeZoneOffset(&plain, session_timezone);

			/* the general parser's fields, then the plain reading's in the same form */
			const std::string general = shown();

			// The general result is already saved as text, so its members can be overwritten to
			// print the plain one through the same function.
			tm_ = plain;
			fsec_ = plain_fsec;
			tz_ = plain_tz;
			EXPECT_EQ(shown(), general) << style << " " << c.text;
		}
	}
}

}
