/*
 * interval_decode_test.cpp
 *	  Interval text in the traditional, verbose, SQL standard and ISO 8601
 *	  forms decoded into signed parts, field ranges, and overflowing sums.
 */
#include "datetime_test_util.h"

#include <cstring>
#include <string>

#include "utils/datetime.h"
#include "utils/guc.h"

namespace
{

class IntervalDecodeTest : public GucTest
{
protected:
	void TearDown() override
	{
		// IntervalStyle changes how signs are read: "-1 2:03:04" gives a positive time part under
		// vortaq and a negative one under sql_standard. Left changed, it would break the
		// expectations in Forms.
		SetConfigOption("IntervalStyle", "vortaq", VQC_USERSET, VQC_S_SESSION);
		GucTest::TearDown();
	}

	/* Both decoders as interval input runs them; parts as "y m d h:m:s.us". */
	static int decode(const char *text, std::string *parts, FieldMask range = FULL_RANGE)
	{
		char		workbuf[256];
		char	   *field[MAXDATEFIELDS];
		int			ftype[MAXDATEFIELDS];
		int			nf;
		int			dtype;
		BrokenDownTime tm;
		int32		fsec;
		int			rc = ParseDateTime(text, workbuf, sizeof workbuf, field, ftype, MAXDATEFIELDS,
									   &nf);

		memset(&tm, 0, sizeof tm);
		if (rc == PARSE_OK)
			rc = DecodeInterval(field, ftype, nf, range, &dtype, &tm, &fsec);
		// ISO 8601 text reaches its own decoder only after the steps above report a bad format. An
		// overflow they find is final.
		if (rc == PARSE_BAD_FORMAT)
		{
			// The ISO decoder is given writable characters, so it gets a copy and the caller's
			// constant text stays untouched.
			std::string copy(text);

			rc = DecodeISO8601Interval(copy.data(), &dtype, &tm, &fsec);
		}
		// Text that decodes to something other than an interval is reported as 100 plus its dtype,
		// so "invalid" returns 100 + DF_INVALID and not PARSE_OK.
		if (rc == PARSE_OK && dtype != DF_DELTA)
			rc = 100 + dtype;

		char		buf[96];

		// fsec is printed as a plain count of microseconds without padding: 0.789 s shows as
		// ".789000" and 1.5 ms as ".1500".
		snprintf(buf, sizeof buf, "%d %d %d %d:%d:%d.%d", tm.year, tm.month, tm.month_day,
				 tm.hours, tm.minutes, tm.seconds, fsec);
		*parts = buf;
		return rc;
	}
};

TEST_F(IntervalDecodeTest, Forms)
{
	// Single-field masks, joined with | into a range. The range gives a bare number its unit: "10"
	// is 10 hours under D | H, 10 minutes under H | MI and 10 seconds under FULL_RANGE.
	constexpr FieldMask Y = DTK_M(TK_YEAR);
	constexpr FieldMask MO = DTK_M(TK_MONTH);
	constexpr FieldMask D = DTK_M(TK_DAY);
	constexpr FieldMask H = DTK_M(TK_HOUR);
	constexpr FieldMask MI = DTK_M(TK_MINUTE);
	constexpr FieldMask S = DTK_M(TK_SECOND);

	// Parts are not normalised. "1-2" stays 14 months with a zero year, and a fraction moves to
	// smaller parts without a carry: 1.5 weeks is 10.5 days, so 10 days and 43200 seconds, not 12
	// hours.
	struct Case
	{
		const char *text;
		FieldMask	range;
		const char *parts;
	} cases[] = {
		{"1 day 2 hours", FULL_RANGE, "0 0 1 2:0:0.0"},
		{"2 hours 1 day", FULL_RANGE, "0 0 1 2:0:0.0"},
		{"1 day 02:00:00", FULL_RANGE, "0 0 1 2:0:0.0"},
		{"1 2 hours", FULL_RANGE, "0 0 1 2:0:0.0"},
		{"1 year 2 mons 3 days 04:05:06.789", FULL_RANGE, "1 2 3 4:5:6.789000"},
		{"1-2", FULL_RANGE, "0 14 0 0:0:0.0"},
		{"-1-2", FULL_RANGE, "0 -14 0 0:0:0.0"},
		{"10", FULL_RANGE, "0 0 0 0:0:10.0"},
		{"10", Y, "10 0 0 0:0:0.0"},
		{"10", Y | MO, "0 10 0 0:0:0.0"},
		{"10", D, "0 0 10 0:0:0.0"},
		{"10", D | H, "0 0 0 10:0:0.0"},
		{"10", H | MI, "0 0 0 0:10:0.0"},
		{"10", D | H | MI | S, "0 0 0 0:0:10.0"},
		{"1:30", FULL_RANGE, "0 0 0 1:30:0.0"},
		{"1:30", MI | S, "0 0 0 0:1:30.0"},
		{"1:30.5", FULL_RANGE, "0 0 0 0:1:30.500000"},
		{"1.5 years", FULL_RANGE, "1 6 0 0:0:0.0"},
		{"1.5 months", FULL_RANGE, "0 1 15 0:0:0.0"},
		{"1.5 weeks", FULL_RANGE, "0 0 10 0:0:43200.0"},
		{"1.5 ms", FULL_RANGE, "0 0 0 0:0:0.1500"},
		{"0.5 seconds", FULL_RANGE, "0 0 0 0:0:0.500000"},
		{"@ 1 day 2 hours ago", FULL_RANGE, "0 0 -1 -2:0:0.0"},
		{"1 day ago ago", FULL_RANGE, "0 0 -1 0:0:0.0"},
		{"-1 2:03:04", FULL_RANGE, "0 0 -1 2:3:4.0"},
		{"- 02:30", FULL_RANGE, "0 0 0 -2:-30:0.0"},
		{"2 centuries 1 millennium", FULL_RANGE, "1200 0 0 0:0:0.0"},
		{"P1Y2M3DT4H5M6S", FULL_RANGE, "1 2 3 4:5:6.0"},
		{"P0001-02-03T04:05:06", FULL_RANGE, "1 2 3 4:5:6.0"},
		{"P00010203T040506", FULL_RANGE, "1 2 3 4:5:6.0"},
		{"PT1.5H", FULL_RANGE, "0 0 0 1:0:1800.0"},
		{"P1.5W", FULL_RANGE, "0 0 10 0:0:43200.0"},
		{"PT", FULL_RANGE, "0 0 0 0:0:0.0"},
		{"P1Y1Y", FULL_RANGE, "2 0 0 0:0:0.0"},
	};

	for (const Case &c : cases)
	{
		std::string parts;

		EXPECT_EQ(decode(c.text, &parts, c.range), PARSE_OK) << c.text;
		EXPECT_EQ(parts, c.parts) << c.text;
	}
}

TEST_F(IntervalDecodeTest, Refusals)
{
	// A repeated unit is a bad format, yet a sum past 32 bits is reported as an overflow even when
	// the unit repeats. The limit is on the single part: 2147483647 seconds accept 1 ms, which
	// goes to the fraction, but 1000 ms would add a whole second. 400000000 weeks fail because
	// they make 2800000000 days.
	struct Case
	{
		const char *text;
		int			rc;
	} cases[] = {
		{"1 day 1 day", PARSE_BAD_FORMAT},
		{"1-12", PARSE_FIELD_OVERFLOW},
		{"1 ago", PARSE_BAD_FORMAT},
		{"1 2", PARSE_BAD_FORMAT},
		{"P", PARSE_BAD_FORMAT},
		{"p1y", PARSE_BAD_FORMAT},
		{"1 fortnight", PARSE_BAD_FORMAT},
		{"3 quarters", PARSE_BAD_FORMAT},
		{"invalid", 100 + DF_INVALID},
		/* sums beyond 32 bits */
		{"2147483647 years 1 year", PARSE_FIELD_OVERFLOW},
		{"2147483647 days 1 week", PARSE_FIELD_OVERFLOW},
		{"400000000 weeks", PARSE_FIELD_OVERFLOW},
		{"3000000000 days", PARSE_FIELD_OVERFLOW},
		{"1e10 years", PARSE_BAD_FORMAT},
		{"200000000 centuries", PARSE_FIELD_OVERFLOW},
		{"2147483647.9 hours", PARSE_OK},
		{"2147483647 seconds 1 ms", PARSE_OK},
		{"2147483647 seconds 1000 ms", PARSE_FIELD_OVERFLOW},
		{"178956971 years 0.5 years", PARSE_BAD_FORMAT},
		{"P2147483647Y1Y", PARSE_FIELD_OVERFLOW},
		{"P3000000000D", PARSE_FIELD_OVERFLOW},
		{"PT1e300H", PARSE_FIELD_OVERFLOW},
		{"-2147483648 days ago", PARSE_FIELD_OVERFLOW},
	};

	for (const Case &c : cases)
	{
		std::string parts;

		EXPECT_EQ(decode(c.text, &parts), c.rc) << c.text << " " << parts;
	}
}

// Under sql_standard a leading minus also covers the unsigned time that follows, while an explicit
// plus keeps the time positive.
TEST_F(IntervalDecodeTest, SqlStandardSigns)
{
	std::string parts;

	SetConfigOption("IntervalStyle", "sql_standard", VQC_USERSET, VQC_S_SESSION);
	ASSERT_EQ(decode("-1 2:03:04", &parts), PARSE_OK);
	EXPECT_EQ(parts, "0 0 -1 -2:-3:-4.0");
	ASSERT_EQ(decode("-1 +2:03:04", &parts), PARSE_OK);
	EXPECT_EQ(parts, "0 0 -1 2:3:4.0");
}

}
