/*
 * datetime_encode_test.cpp
 *	  Dates, times, timestamps and intervals written in every output style,
 *	  with zones, BC years and fractional seconds.
 */
#include "guc_test_support.h"

#include "datetime_test_util.h"

#include <cstring>
#include <string>

#include "utils/datetime.h"
#include "vqtime.h"

namespace
{

class EncodeTest : public GucTest
{
protected:
	// The tests change DateStyle for the session, so it is put back before the base class
	// finishes, and the order of one test does not reach the next.
	void TearDown() override
	{
		SetConfigOption("DateStyle", "ISO, MDY", VQC_USERSET, VQC_S_SESSION);
		GucTest::TearDown();
	}

	// The fields are passed by value, so the encoder works on a copy and a row can be used again.
	static std::string datetime(BrokenDownTime tm, int32 fsec, bool print_tz, int tz,
								const char *tzn, int style)
	{
		char		buf[MAXDATELEN + 1];

		EncodeDateTime(&tm, fsec, print_tz, tz, tzn, style, buf);
		return buf;
	}

	static std::string interval(BrokenDownTime tm, int32 fsec, int style)
	{
		char		buf[MAXDATELEN + 1];

		EncodeInterval(&tm, fsec, style, buf);
		return buf;
	}
};

TEST_F(EncodeTest, DateTimeStyles)
{
	struct Case
	{
		// DateStyle supplies the order of day and month, while the form itself comes from the
		// style argument: both SQL rows pass USE_SQL_DATES and differ in the order alone.
		const char *datestyle;
		int			style;
		const char *text;
	} cases[] = {
		{"ISO, MDY", USE_ISO_DATES, "1997-12-17 07:37:16-08"},
		{"SQL, MDY", USE_SQL_DATES, "12/17/1997 07:37:16 PST"},
		{"SQL, DMY", USE_SQL_DATES, "17/12/1997 07:37:16 PST"},
		{"German", USE_GERMAN_DATES, "17.12.1997 07:37:16 PST"},
		{"Vortaq, MDY", USE_VORTAQ_DATES, "Wed Dec 17 07:37:16 1997 PST"},
		{"Vortaq, DMY", USE_VORTAQ_DATES, "Wed 17 Dec 07:37:16 1997 PST"},
		{"ISO, MDY", USE_XSD_DATES, "1997-12-17T07:37:16-08:00"},
	};

	for (const Case &c : cases)
	{
		SetConfigOption("DateStyle", c.datestyle, VQC_USERSET, VQC_S_SESSION);
		EXPECT_EQ(datetime(fields(1997, 12, 17, 7, 37, 16), 0, true, 28800, "PST", c.style),
				  c.text);
	}
	// The expectations below rely on month before day, for example "03/15/0044".
	SetConfigOption("DateStyle", "ISO, MDY", VQC_USERSET, VQC_S_SESSION);

	/* numeric zones, a fraction, an unknown offset, BC and a long abbreviation */
	EXPECT_EQ(datetime(fields(2001, 2, 3, 4, 5, 6), 500000, true, -19800, nullptr,
					   USE_ISO_DATES), "2001-02-03 04:05:06.5+05:30");
	// 19815 seconds east is 5:30:15; the seconds of a zone appear only when they are not zero.
	EXPECT_EQ(datetime(fields(2001, 2, 3, 4, 5, 6), 999999, true, -19815, nullptr,
					   USE_ISO_DATES), "2001-02-03 04:05:06.999999+05:30:15");
	// The -1 suppresses the zone although print_tz is true and an abbreviation is given.
	EXPECT_EQ(datetime(fields(2001, 2, 3, 4, 5, 6, -1), 0, true, 28800, "PST", USE_ISO_DATES),
			  "2001-02-03 04:05:06");
	// Year 0 is written as 1 BC, with the era after the zone.
	EXPECT_EQ(datetime(fields(0, 1, 1, 0, 0, 0), 0, true, 0, nullptr, USE_ISO_DATES),
			  "0001-01-01 00:00:00+00 BC");
	// Year -43 becomes 1 + 43 = 44 BC, and the abbreviation of 12 letters is cut to 10.
	EXPECT_EQ(datetime(fields(-43, 3, 15, 0, 0, 0), 0, true, 0, "ABCDEFGHIJKL", USE_SQL_DATES),
			  "03/15/0044 00:00:00 ABCDEFGHIJ BC");
	// Without an abbreviation the zone is written as a number; 3600 seconds west gives "-01".
	EXPECT_EQ(datetime(fields(2001, 2, 3, 4, 5, 6), 0, true, 3600, nullptr, USE_VORTAQ_DATES),
			  "Sat Feb 03 04:05:06 2001 -01");

	char		buf[MAXDATELEN + 1];
	BrokenDownTime tm = fields(-43, 3, 15, 0, 0, 0);

	EncodeDateOnly(&tm, USE_GERMAN_DATES, buf);
	EXPECT_STREQ(buf, "15.03.0044 BC");
	tm = fields(2001, 2, 3, 0, 0, 0);
	EncodeDateOnly(&tm, USE_VORTAQ_DATES, buf);
	EXPECT_STREQ(buf, "02-03-2001");
	tm = fields(0, 0, 0, 23, 59, 59);
	EncodeTimeOnly(&tm, 999999, true, -3600, USE_ISO_DATES, buf);
	EXPECT_STREQ(buf, "23:59:59.999999+01");
	tm = fields(0, 0, 0, 0, 0, 0);
	EncodeTimeOnly(&tm, 500000, false, 0, USE_ISO_DATES, buf);
	EXPECT_STREQ(buf, "00:00:00.5");
}

TEST_F(EncodeTest, IntervalStyles)
{
	// Seconds and fraction carry the same sign: -1 and -500000 make -1.5. In the mixed row, -1 day
	// and +1 hour, the default style marks the hour with "+", the verbose style turns both signs
	// around and adds "ago", the SQL style signs each part, and the ISO style signs each number on
	// its own.
	struct Case
	{
		BrokenDownTime tm;
		int32		fsec;
		const char *vortaq;
		const char *verbose;
		const char *sql;
		const char *iso;
	} cases[] = {
		{fields(1, 2, 3, 4, 5, 6), 789000, "1 year 2 mons 3 days 04:05:06.789",
		 "@ 1 year 2 mons 3 days 4 hours 5 mins 6.789 secs", "+1-2 +3 +4:05:06.789",
		 "P1Y2M3DT4H5M6.789S"},
		{fields(0, 0, -1, 1, 0, 0), 0, "-1 days +01:00:00", "@ 1 day -1 hours ago",
		 "+0-0 -1 +1:00:00", "P-1DT1H"},
		{fields(-1, -2, 0, 0, 0, 0), 0, "-1 years -2 mons", "@ 1 year 2 mons ago", "-1-2",
		 "P-1Y-2M"},
		{fields(0, 0, 0, 0, 0, 0), 0, "00:00:00", "@ 0", "0", "PT0S"},
		{fields(0, 0, 0, 0, 0, -1), -500000, "-00:00:01.5", "@ 1.5 secs ago", "-0:00:01.5",
		 "PT-1.5S"},
		{fields(0, 0, 0, 0, 0, 1), 0, "00:00:01", "@ 1 sec", "0:00:01", "PT1S"},
	};

	// Each value goes through the four styles in turn, so a row shows how they differ for the same
	// fields.
	for (const Case &c : cases)
	{
		EXPECT_EQ(interval(c.tm, c.fsec, INTSTYLE_VORTAQ), c.vortaq);
		EXPECT_EQ(interval(c.tm, c.fsec, INTSTYLE_VORTAQ_VERBOSE), c.verbose);
		EXPECT_EQ(interval(c.tm, c.fsec, INTSTYLE_SQL_STANDARD), c.sql);
		EXPECT_EQ(interval(c.tm, c.fsec, INTSTYLE_ISO_8601), c.iso);
	}

	/* hours far beyond a day print in full */
	EXPECT_EQ(interval(fields(0, 0, 0, 2147483647, 0, 0), 0, INTSTYLE_VORTAQ), "2147483647:00:00");
}

}
