/*
 * strftime_test.cpp
 *	  The time formatter against the C library's strftime in the C locale
 *	  for the conversions both share, and its own rules where they differ.
 */
#include "tz_test_util.h"

#include <clocale>
#include <ctime>
#include <random>

namespace
{

/* A broken-down time of both kinds from the same fields. */
struct BothTimes
{
	BrokenDownTime ours;
	struct tm	libc;
};

BothTimes
make_times(int year, int mon, int mday, int hour, int min, int sec, int wday, int yday,
		   int is_dst = 0, int offset = 0, const char *zone = "UTC")
{
	BothTimes	b = {};

	b.ours = {sec, min, hour, mday, mon, year - 1900, wday, yday, is_dst, offset, zone};
	b.libc.tm_sec = sec;
	b.libc.tm_min = min;
	b.libc.tm_hour = hour;
	b.libc.tm_mday = mday;
	b.libc.tm_mon = mon;
	b.libc.tm_year = year - 1900;
	b.libc.tm_wday = wday;
	b.libc.tm_yday = yday;
	b.libc.tm_isdst = is_dst;
	b.libc.tm_gmtoff = offset;
	b.libc.tm_zone = zone;
	return b;
}

std::string
ours(const char *format, const BrokenDownTime &tm)
{
	char		buf[256];
	size_t		n = vq_strftime(buf, sizeof buf, format, &tm);

	return std::string(buf, n);
}

std::string
libc(const char *format, const struct tm &tm)
{
	static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
	char		buf[256];
	size_t		n = strftime_l(buf, sizeof buf, format, &tm, c_locale);

	return std::string(buf, n);
}

}							/* namespace */

TEST(Strftime, MatchesCLibraryInTheCLocale)
{
	/* The conversions whose C-locale output both define alike. */
	const char *const conversions[] = {
		"%A", "%a", "%B", "%b", "%h", "%C", "%c", "%D", "%d", "%e", "%F", "%G", "%g",
		"%H", "%I", "%j", "%k", "%l", "%M", "%m", "%n", "%p", "%R", "%r", "%S", "%T",
		"%t", "%U", "%u", "%V", "%W", "%w", "%X", "%x", "%Y", "%y", "%Z", "%z", "%%",
		"%Ey", "%OH", "log %Y-%m-%d %H:%M:%S %Z", "%G-W%V-%u",
	};

	use_build_share_directory();

	vq_tz	   *tz = vq_tzset("America/New_York");

	ASSERT_NE(tz, nullptr);
	setenv("TZ", (":" + build_zone_directory() + "/America/New_York").c_str(), 1);
	tzset();

	std::mt19937_64 rng(7);
	std::uniform_int_distribution<int64_t> dist(-INT64_C(2208988800), INT64_C(4102444800));

	for (int i = 0; i < 3000; i++)
	{
		ZoneSeconds t = dist(rng);
		time_t		tt = static_cast<time_t>(t);
		struct tm	lt;

		ASSERT_NE(localtime_r(&tt, &lt), nullptr);

		BrokenDownTime tm = *vq_localtime(t, tz);

		for (const char *format : conversions)
			ASSERT_EQ(ours(format, tm), libc(format, lt)) << format << " at " << t;
	}
	unsetenv("TZ");
	tzset();
}

TEST(Strftime, EdgeCases)
{
	/* Thursday 2020-03-05 14:07:09 */
	BothTimes	t = make_times(2020, 2, 5, 14, 7, 9, 4, 64);

	EXPECT_EQ(ours("%c", t.ours), "Thu Mar  5 14:07:09 2020");
	EXPECT_EQ(ours(nullptr, t.ours), "Thu Mar  5 14:07:09 2020");
	EXPECT_EQ(ours("%v", t.ours), " 5-Mar-2020");
	EXPECT_EQ(ours("%+", t.ours), "Thu Mar  5 14:07:09 UTC 2020");
	EXPECT_EQ(ours("%Q", t.ours), "Q");
	EXPECT_EQ(ours("100%", t.ours), "100%");
	EXPECT_EQ(ours("%EQ%O", t.ours), "Q%");

	t.ours.utc_offset = -19800;
	EXPECT_EQ(ours("%z", t.ours), "-0530");
	t.ours.utc_offset = 0;
	EXPECT_EQ(ours("%z", t.ours), "+0000");
	t.ours.utc_offset = 20700;
	EXPECT_EQ(ours("%z", t.ours), "+0545");
	t.ours.is_dst = -1;
	EXPECT_EQ(ours("[%z]", t.ours), "[]");

	t.ours.zone_abbrev = nullptr;
	EXPECT_EQ(ours("[%Z]", t.ours), "[]");

	/* ISO weeks around the turn of the year. */
	BothTimes	jan1 = make_times(2021, 0, 1, 0, 0, 0, 5, 0);		/* a Friday */
	BothTimes	dec31 = make_times(2018, 11, 31, 0, 0, 0, 1, 364);	/* a Monday */

	EXPECT_EQ(ours("%G %g %V", jan1.ours), "2020 20 53");
	EXPECT_EQ(ours("%G %g %V", dec31.ours), "2019 19 01");

	/* Twelve-hour clock. */
	const std::pair<int, const char *> hours[] = {{0, "12 AM 12"}, {11, "11 AM 11"},
												  {12, "12 PM 12"}, {13, "01 PM  1"}};

	for (const auto &[hour, expected] : hours)
	{
		t.ours.hours = hour;
		EXPECT_EQ(ours("%I %p %l", t.ours), expected) << hour;
	}

	/* Names out of range. */
	t.ours.week_day = 7;
	t.ours.month = -1;
	EXPECT_EQ(ours("%a %A %b %B", t.ours), "? ? ? ?");

	/* Years far from ours, and negative ones. */
	struct YearCase
	{
		int			tm_year;
		const char *expected;
	};
	const YearCase years[] = {
		{-1900, "0000 00 00"}, {-1901, "-001 -0 01"}, {-1950, "-050 -0 50"},
		{-2001, "-101 -1 01"}, {8099, "9999 99 99"}, {INT32_MAX, "2147485547 21474855 47"},
		{INT32_MIN, "-2147481748 -21474817 48"},
	};

	for (const YearCase &y : years)
	{
		t.ours.year = y.tm_year;
		EXPECT_EQ(ours("%Y %C %y", t.ours), y.expected) << y.tm_year;
	}
}

TEST(Strftime, BufferLimits)
{
	BothTimes	t = make_times(2020, 2, 5, 14, 7, 9, 4, 64);
	char		buf[11];

	/* Output exactly as long as the buffer: 0, no terminator. */
	memset(buf, '#', sizeof buf);
	EXPECT_EQ(vq_strftime(buf, 10, "%Y-%m-%d", &t.ours), 0u);
	EXPECT_EQ(std::string(buf, 10), "2020-03-05");
	EXPECT_EQ(buf[10], '#');

	/* One byte more room: the whole text and its terminator. */
	EXPECT_EQ(vq_strftime(buf, 11, "%Y-%m-%d", &t.ours), 10u);
	EXPECT_STREQ(buf, "2020-03-05");

	/* Longer output is cut at the buffer's end. */
	memset(buf, '#', sizeof buf);
	EXPECT_EQ(vq_strftime(buf, 4, "%A", &t.ours), 0u);
	EXPECT_EQ(std::string(buf, 4), "Thur");
	EXPECT_EQ(buf[4], '#');

	EXPECT_EQ(vq_strftime(buf, 0, "%A", &t.ours), 0u);
	EXPECT_EQ(vq_strftime(buf, 5, "", &t.ours), 0u);
	EXPECT_STREQ(buf, "");
}
