/*
 * datetime_calendar_test.cpp
 *	  The Julian-day calendar against an independently computed proleptic
 *	  Gregorian calendar, ISO weeks, and the keyword tables and lookups.
 */
#include "vq_test.h"

#include <cstdint>

#include "utils/datetime.h"

namespace
{

/*
 * Days from 1970-01-01 of an astronomical-year date, by era arithmetic on
 * 400-year cycles: a different road from the one date2j takes.
 */
int64_t
civil_to_days(int64_t y, int m, int d)
{
	// January and February are counted to the year before, so that the year starts in March and a
	// leap day falls at its very end.
	y -= m <= 2;
	// Integer division truncates toward zero, so negative years are shifted first to get a floor:
	// year -1 gives -400 / 400 = era -1, and yoe below stays within 0 to 399.
	int64_t		era = (y >= 0 ? y : y - 399) / 400;
	int64_t		yoe = y - era * 400;
	// (153 * mp + 2) / 5 is the number of days before a month counted from March as 0: April gives
	// 155 / 5 = 31, May 308 / 5 = 61.
	int64_t		doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
	int64_t		doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;

	// 146097 days make one 400-year cycle, and 719468 days lie between 0000-03-01 and 1970-01-01.
	return era * 146097 + doe - 719468;
}

// The inverse of civil_to_days, with the same March-based year and floored eras, so the two can be
// checked against each other.
void
days_to_civil(int64_t z, int64_t *y, int *m, int *d)
{
	z += 719468;
	int64_t		era = (z >= 0 ? z : z - 146096) / 146097;
	int64_t		doe = z - era * 146097;
	// Leap days are taken out before dividing by 365. Day 1460 of a cycle, the leap day closing
	// its fourth year, gives 1459 / 365 = 3 and so stays in that year.
	int64_t		yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
	int64_t		doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
	int64_t		mp = (5 * doy + 2) / 153;

	*d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
	*m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
	*y = yoe + era * 400 + (*m <= 2);
}

// An ASSERT here returns from this helper alone, which is why the loops wrap each call in
// ASSERT_NO_FATAL_FAILURE to stop at the first bad day.
void
check_day(int64_t jd)
{
	int64_t		ey;
	int			em;
	int			ed;

	days_to_civil(jd - UNIX_EPOCH_JDATE, &ey, &em, &ed);

	int			y;
	int			m;
	int			d;

	j2date(static_cast<int>(jd), &y, &m, &d);
	ASSERT_EQ(y, ey) << "jd " << jd;
	ASSERT_EQ(m, em) << "jd " << jd;
	ASSERT_EQ(d, ed) << "jd " << jd;
	ASSERT_EQ(date2j(y, m, d), jd);
	ASSERT_EQ(civil_to_days(y, m, d) + UNIX_EPOCH_JDATE, jd);
	/* 1970-01-01 was a Thursday */
	ASSERT_EQ(j2day(static_cast<int>(jd)), static_cast<int>(((jd - UNIX_EPOCH_JDATE) % 7 + 7 + 4) % 7));
}

TEST(Calendar, KnownDays)
{
	int			y;
	int			m;
	int			d;

	EXPECT_EQ(date2j(2000, 1, 1), 2451545);
	EXPECT_EQ(date2j(1970, 1, 1), 2440588);
	EXPECT_EQ(date2j(-4713, 11, 24), 0);
	j2date(0, &y, &m, &d);
	EXPECT_EQ(y, -4713);
	EXPECT_EQ(m, 11);
	EXPECT_EQ(d, 24);
	// The largest int is the last day number j2date can be given.
	j2date(INT32_MAX, &y, &m, &d);
	EXPECT_EQ(y, 5874898);
	EXPECT_EQ(m, 6);
	EXPECT_EQ(d, 3);
	// Weekdays count from Sunday as 0; 2000-01-01 was a Saturday.
	EXPECT_EQ(j2day(2451545), 6);

	/* year 0 (1 BC) and -4 are leap years, 1900 and -100 are not */
	EXPECT_TRUE(isleap(0));
	EXPECT_TRUE(isleap(-4));
	EXPECT_FALSE(isleap(1900));
	EXPECT_FALSE(isleap(-100));
	EXPECT_TRUE(isleap(2000));
	// With a February 29 in year 0, March 1 comes two days after February 28.
	EXPECT_EQ(date2j(0, 3, 1) - date2j(0, 2, 28), 2);
	// The first index is the leap flag, the second the month counted from 0.
	EXPECT_EQ(day_tab[isleap(0)][1], 29);
	EXPECT_STREQ(months[11], "Dec");
	EXPECT_STREQ(days[3], "Wednesday");
}

/* The whole supported range: every day near both ends, a stride between. */
TEST(Calendar, RoundTripOverWholeRange)
{
	// 400 * 366 = 146400 days, slightly more than one full cycle of 146097.
	for (int64_t jd = 0; jd < 400 * 366; jd++)
		ASSERT_NO_FATAL_FAILURE(check_day(jd));
	// The 64-bit counter is needed: an int could not step past INT32_MAX to end the loop.
	for (int64_t jd = INT32_MAX - 400 * 366; jd <= INT32_MAX; jd++)
		ASSERT_NO_FATAL_FAILURE(check_day(jd));
	// 9973 shares no factor with 146097, so the roughly 215000 samples reach each position in the
	// 400-year cycle.
	for (int64_t jd = 0; jd <= INT32_MAX; jd += 9973)
		ASSERT_NO_FATAL_FAILURE(check_day(jd));
}

TEST(Calendar, IsoWeeks)
{
	struct Case
	{
		int			y, m, d;
		// yearday counts from the Monday that opens the ISO year: 2005-01-01 is the Saturday of
		// week 53, 52 * 7 + 6 = 370.
		int			week, isoyear, yearday;
	} cases[] = {
		{2005, 1, 1, 53, 2004, 370},
		{2008, 12, 29, 1, 2009, 1},
		{2009, 12, 31, 53, 2009, 368},
		{2010, 1, 3, 53, 2009, 371},
		{2010, 1, 4, 1, 2010, 1},
		{2000, 1, 1, 52, 1999, 363},
	};

	for (const Case &c : cases)
	{
		EXPECT_EQ(date2isoweek(c.y, c.m, c.d), c.week) << c.y << "-" << c.m << "-" << c.d;
		EXPECT_EQ(date2isoyear(c.y, c.m, c.d), c.isoyear) << c.y << "-" << c.m << "-" << c.d;
		EXPECT_EQ(date2isoyearday(c.y, c.m, c.d), c.yearday) << c.y << "-" << c.m << "-" << c.d;
	}

	int			y = 2009;
	int			m;
	int			d;

	// The year goes in as an ISO year and comes back as the calendar year of that week's Monday,
	// here 2008. It must be set again before the next call.
	isoweek2date(1, &y, &m, &d);
	EXPECT_EQ(y * 10000 + m * 100 + d, 20081229);
	y = 2009;
	isoweekdate2date(53, 1, &y, &m, &d);	/* Sunday ends the week */
	EXPECT_EQ(y * 10000 + m * 100 + d, 20100103);
	y = 2010;
	// Weekday 1 is Sunday and 2 is Monday, so this asks for the first day of the week.
	isoweekdate2date(1, 2, &y, &m, &d);
	EXPECT_EQ(y * 10000 + m * 100 + d, 20100104);
}

/*
 * Every day of a span of years against the defining rule: a day belongs to
 * the ISO year and week of the Thursday of its Monday-to-Sunday week.
 */
TEST(Calendar, IsoWeeksByThursdayRule)
{
	for (int64_t jd = date2j(-3, 1, 1); jd <= date2j(2105, 12, 31); jd++)
	{
		// Turns Sunday = 0 into Monday = 1 through Sunday = 7: Sunday gives 6 % 7 + 1 = 7.
		int			isodow = (j2day(static_cast<int>(jd)) + 6) % 7 + 1;
		int64_t		thursday = jd - isodow + 4;
		int64_t		ty;
		int			tm;
		int			td;

		days_to_civil(thursday - UNIX_EPOCH_JDATE, &ty, &tm, &td);

		// The Thursday's zero-based day of the year in whole weeks: January 1 gives week 1, and
		// day 364 gives 364 / 7 + 1 = 53.
		int			week = static_cast<int>((thursday - date2j(static_cast<int>(ty), 1, 1)) / 7 + 1);
		int			y;
		int			m;
		int			d;

		j2date(static_cast<int>(jd), &y, &m, &d);
		ASSERT_EQ(date2isoyear(y, m, d), ty) << "jd " << jd;
		ASSERT_EQ(date2isoweek(y, m, d), week) << "jd " << jd;
		ASSERT_EQ(isoweek2j(static_cast<int>(ty), week) + isodow - 1, jd) << "jd " << jd;
	}
}

TEST(DateTokens, TablesAreSound)
{
	EXPECT_TRUE(CheckDateTokenTables());

	// The two words stand in descending order, which the check must refuse.
	const DateToken unsorted[] = {{"b", TK_IGNORE, 0}, {"a", TK_IGNORE, 0}};

	EXPECT_FALSE(CheckDateTokenTable("test", unsorted, 2));
}

TEST(DateTokens, Lookups)
{
	struct Case
	{
		// Chooses the lookup, since one word can mean different things: "m" is a month to
		// DecodeSpecial and a minute to DecodeUnits.
		bool		units;
		const char *word;
		int			kind;
		int			value;
	} cases[] = {
		{false, "mon", TK_DAY_OF_WEEK, 1},
		{true, "mon", TK_UNITS, DF_MONTH},
		{false, "m", TK_UNITS, DF_MONTH},
		{true, "m", TK_UNITS, DF_MINUTE},
		{false, "dec", TK_MONTH, 12},
		{true, "dec", TK_UNITS, DF_DECADE},
		{true, "microseconds", TK_UNITS, DF_MICROSECOND},
		{true, "milliseconds", TK_UNITS, DF_MILLISECOND},
		{true, "timezone_minute", TK_UNITS, DF_ZONE_MINUTE},
		{true, "timezone_hour", TK_UNITS, DF_ZONE_HOUR},
		{true, "ago", TK_AGO, 0},
		{false, "-infinity", TK_RESERVED, DF_EARLY},
		{false, "allballs", TK_RESERVED, DF_ZULU},
		{false, "dst", TK_DST_MODIFIER, 3600},
		{false, "t", TK_ISO_TIME, DF_TIME},
		{false, "pm", TK_AM_PM, MERIDIAN_PM},
		{false, "bc", TK_AD_BC, ERA_BC},
		{false, "sept", TK_MONTH, 9},
		{false, "thurs", TK_DAY_OF_WEEK, 4},
		{false, "isoyear", TK_UNITS, DF_ISO_YEAR},
		{false, "fortnight", TK_NOT_FOUND, 0},
		{true, "fortnight", TK_NOT_FOUND, 0},
	};

	for (const Case &c : cases)
	{
		// Starts at -1 so that a miss is seen to store 0 itself.
		int			val = -1;
		int			kind = c.units ? DecodeUnits(0, c.word, &val) : DecodeSpecial(0, c.word, &val);

		EXPECT_EQ(kind, c.kind) << c.word;
		EXPECT_EQ(val, c.value) << c.word;
	}
}

/* A miss leaves the field position's cached row in place. */
TEST(DateTokens, MissKeepsCacheSlot)
{
	int			val;

	EXPECT_EQ(DecodeUnits(3, "hours", &val), TK_UNITS);
	EXPECT_EQ(DecodeUnits(3, "nonsense", &val), TK_NOT_FOUND);
	EXPECT_EQ(val, 0);
	EXPECT_EQ(DecodeUnits(3, "hours", &val), TK_UNITS);
	EXPECT_EQ(val, DF_HOUR);
	/* a position beyond the caches still finds the word */
	EXPECT_EQ(DecodeSpecial(MAXDATEFIELDS, "may", &val), TK_MONTH);
	EXPECT_EQ(val, 5);
}

}
