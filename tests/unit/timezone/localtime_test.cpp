/*
 * localtime_test.cpp
 *	  The zone engine against the C library's own zone code (which only
 *	  tests may call) over every zone of the share directory, POSIX zone
 *	  specifications, malformed zone files and a bounded fuzz of the file
 *	  reader.
 */
#include "tz_test_util.h"

#include <cstring>
#include <ctime>
#include <random>
#include <unistd.h>

namespace
{

/* What both implementations agree a time is, field by field. */
struct Broken
{
	int			sec, min, hour, mday, mon, year, wday, yday, isdst;
	long		gmtoff;
	std::string zone;

	bool operator==(const Broken &) const = default;
};

std::ostream &
operator<<(std::ostream &os, const Broken &b)
{
	return os << (b.year + 1900) << '-' << (b.mon + 1) << '-' << b.mday << ' '
		<< b.hour << ':' << b.min << ':' << b.sec << " wday " << b.wday
		<< " yday " << b.yday << " dst " << b.isdst << " off " << b.gmtoff
		<< ' ' << b.zone;
}

Broken
from_ours(const BrokenDownTime *t)
{
	return {t->seconds, t->minutes, t->hours, t->month_day, t->month, t->year,
			t->week_day, t->year_day, t->is_dst, t->utc_offset,
			t->zone_abbrev != nullptr ? t->zone_abbrev : ""};
}

Broken
from_libc(const struct tm &t)
{
	return {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year,
			t.tm_wday, t.tm_yday, t.tm_isdst > 0 ? 1 : 0, t.tm_gmtoff,
			t.tm_zone != nullptr ? t.tm_zone : ""};
}

/* Makes the C library use the zone file at path. */
void
libc_use_zone(const std::string &path)
{
	setenv("TZ", (":" + path).c_str(), 1);
	tzset();
}

bool
libc_localtime(ZoneSeconds t, Broken *out)
{
	time_t		tt = static_cast<time_t>(t);
	struct tm	tm;

	if (localtime_r(&tt, &tm) == nullptr)
		return false;
	*out = from_libc(tm);
	return true;
}

/* Instants spread over the calendar, from the far past to the far future. */
std::vector<ZoneSeconds>
spread_of_instants()
{
	std::vector<ZoneSeconds> result = {
		-INT64_C(1000000000000000), -INT64_C(62135596800) * 3, -INT64_C(62135596801),
		-INT64_C(12622780800) * 5 - 1, -INT64_C(5000000000), -INT64_C(2208988800), -1, 0, 1,
		INT64_C(946684800), INT64_C(2147483647), INT64_C(2147483648), INT64_C(4102444800),
		INT64_C(16725225600) + 12345, INT64_C(25340230080) - 1, INT64_C(253402300800),
		INT64_C(253402300800) * 4 + 77,
		/*
		 * The C library computes rule years in int arithmetic that overflows
		 * beyond the year 5 million, so the far future stops at year 3 million.
		 */
		INT64_C(100000000000000),
	};
	std::mt19937_64 rng(20240101);

	/* Every 23 days and a bit from 1850 to 2600, at varying times of day. */
	for (ZoneSeconds t = -INT64_C(3786825600); t < INT64_C(19880000000); t += 86400 * 23 + 3607)
		result.push_back(t);
	/* Random instants over +-100000 years. */
	std::uniform_int_distribution<int64_t> dist(-INT64_C(3155760000000), INT64_C(3155760000000));

	for (int i = 0; i < 200; i++)
		result.push_back(dist(rng));
	return result;
}

class ZoneEngine : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		use_build_share_directory();
		vq_set_zone_directory(build_zone_directory().c_str());
	}
	void TearDown() override
	{
		unsetenv("TZ");
		tzset();
		ContextTest::TearDown();
	}
};

}							/* namespace */

TEST_F(ZoneEngine, LocalTimeMatchesCLibraryForEveryZone)
{
	std::string dir = build_zone_directory();
	std::vector<std::string> zones = list_files(dir);
	std::vector<ZoneSeconds> spread = spread_of_instants();
	int			checked = 0;

	ASSERT_GT(zones.size(), 300u) << "the build did not copy the zone files to " << dir;
	for (const std::string &name : zones)
	{
		vq_tz	   *tz = vq_tzset(name.c_str());

		ASSERT_NE(tz, nullptr) << name;
		libc_use_zone(dir + "/" + name);

		/* The spread, and both sides of every transition of the table. */
		std::vector<ZoneSeconds> instants = spread;

		for (int i = 0; i < tz->state.transition_count; i++)
		{
			instants.push_back(tz->state.transition_times[i] - 1);
			instants.push_back(tz->state.transition_times[i]);
		}

		int			mismatches = 0;

		for (ZoneSeconds t : instants)
		{
			Broken		expected;

			if (!libc_localtime(t, &expected))
				continue;

			const BrokenDownTime *ours = vq_localtime(t, tz);

			ASSERT_NE(ours, nullptr) << name << " at " << t;
			if (!(from_ours(ours) == expected) && mismatches++ < 3)
				ADD_FAILURE() << name << " at " << t << ": ours " << from_ours(ours)
					<< ", C library " << expected;
			checked++;
		}
	}
	EXPECT_GT(checked, 300000);
}

TEST_F(ZoneEngine, NextBoundaryMatchesCLibrary)
{
	std::string dir = build_zone_directory();
	std::vector<std::string> zones = list_files(dir);
	std::vector<ZoneSeconds> spread = spread_of_instants();

	ASSERT_GT(zones.size(), 300u);
	for (const std::string &name : zones)
	{
		vq_tz	   *tz = vq_tzset(name.c_str());

		ASSERT_NE(tz, nullptr) << name;
		libc_use_zone(dir + "/" + name);

		int			mismatches = 0;

		for (size_t i = 0; i < spread.size(); i += 6)
		{
			ZoneSeconds t = spread[i];
			int32		before_off = 0,
						after_off = 0;
			int			before_dst = 0,
						after_dst = 0;
			ZoneSeconds boundary = 0;
			int			r = vq_next_dst_boundary(t, &before_off, &before_dst, &boundary,
												 &after_off, &after_dst, tz);
			Broken		at_t,
						last_before,
						first_after;

			if (!libc_localtime(t, &at_t))
				continue;
			ASSERT_GE(r, 0) << name << " at " << t;

			bool		ok = at_t.gmtoff == before_off && at_t.isdst == before_dst;

			if (r == 1)
			{
				ok = ok && boundary > t &&
					libc_localtime(boundary - 1, &last_before) &&
					libc_localtime(boundary, &first_after) &&
					last_before.gmtoff == before_off && last_before.isdst == before_dst &&
					first_after.gmtoff == after_off && first_after.isdst == after_dst;

				/* Nothing changes between t and the boundary. */
				for (int k = 1; ok && k < 4; k++)
				{
					Broken		mid;
					ZoneSeconds m = t + (boundary - t) / 4 * k;

					ok = libc_localtime(m, &mid) && mid.gmtoff == before_off &&
						mid.isdst == before_dst;
				}
			}
			if (!ok && mismatches++ < 3)
				ADD_FAILURE() << name << " at " << t << ": result " << r << " boundary "
					<< boundary << " before " << before_off << "/" << before_dst
					<< " after " << after_off << "/" << after_dst << "; C library at t "
					<< at_t;
		}
	}
}

TEST_F(ZoneEngine, FarFutureRepeatsEvery400Years)
{
	vq_tz	   *tz = vq_tzset("America/New_York");

	ASSERT_NE(tz, nullptr);
	ASSERT_TRUE(tz->state.goes_ahead);

	/* 9999-07-01 17:00 UTC, long after the table, and 400 years earlier. */
	ZoneSeconds t = INT64_C(253386403200) + 17 * 3600;
	Broken		later = from_ours(vq_localtime(t, tz));
	Broken		earlier = from_ours(vq_localtime(t - kSecsPerRepeat, tz));

	EXPECT_EQ(later.year - earlier.year, 400);
	earlier.year = later.year;
	EXPECT_EQ(later, earlier);
	EXPECT_EQ(later.zone, "EDT");
}

TEST_F(ZoneEngine, PosixSpecificationsMatchCLibrary)
{
	/* Specifications with rules and without, quoted names and odd rule times. */
	const char *const specs[] = {
		"EST5EDT,M3.2.0,M11.1.0",
		"CET-1CEST,M3.5.0,M10.5.0/3",
		"<+0330>-3:30<+0430>,J79/24,J263/24",
		"AEST-10AEDT,M10.1.0,M4.1.0/3",
		"<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
		"XST3:25:17XDT2,100/1,280/23:30",
		"IST-2IDT,M3.4.4/26,M10.5.0",
		"JST-9",
		"<+03>-3",
	};

	for (const char *spec : specs)
	{
		ZoneData	zone;

		ASSERT_EQ(tzparse(spec, &zone, false), 0) << spec;

		vq_tz	   *tz = vq_tzset(spec);

		ASSERT_NE(tz, nullptr) << spec;
		setenv("TZ", spec, 1);
		tzset();

		int			mismatches = 0;

		/* Every 3 days and a bit, 1970 to 2500, and far into the future. */
		std::vector<ZoneSeconds> instants;

		for (ZoneSeconds t = 0; t < INT64_C(16725225600); t += 86400 * 3 + 3541)
			instants.push_back(t);
		for (ZoneSeconds t = INT64_C(16725225600); t < INT64_C(100000000000); t += 86400 * 97 + 1)
			instants.push_back(t);
		for (ZoneSeconds t : instants)
		{
			Broken		expected;

			ASSERT_TRUE(libc_localtime(t, &expected));

			const BrokenDownTime *ours = vq_localtime(t, tz);

			ASSERT_NE(ours, nullptr);
			if (!(from_ours(ours) == expected) && mismatches++ < 3)
				ADD_FAILURE() << spec << " at " << t << ": ours " << from_ours(ours)
					<< ", C library " << expected;
		}
	}
}

TEST_F(ZoneEngine, PosixSpecificationsWithoutPosixrules)
{
	/* A zone directory without "posixrules": the default rule pair applies. */
	vq_set_zone_directory(make_scratch_directory().c_str());

	ZoneData	zone;

	ASSERT_EQ(tzparse("XST5XDT", &zone, false), 0);
	ASSERT_EQ(zone.type_count, 2);
	EXPECT_EQ(zone.types[1].utc_offset, -18000);
	EXPECT_EQ(zone.types[1].is_dst, 0);
	EXPECT_STREQ(&zone.abbrev_chars[zone.types[1].abbrev_index], "XST");
	EXPECT_EQ(zone.types[0].utc_offset, -14400);
	EXPECT_EQ(zone.types[0].is_dst, 1);
	EXPECT_STREQ(&zone.abbrev_chars[zone.types[0].abbrev_index], "XDT");

	/* 2021: first Sunday of April (4th) to last Sunday of October (31st), 02:00 local. */
	vq_tz	   *tz = vq_tzset("xst5xdt");

	ASSERT_NE(tz, nullptr);
	EXPECT_STREQ(vq_get_timezone_name(tz), "XST5XDT");

	ZoneSeconds april4 = INT64_C(1617494400);	/* 2021-04-04 00:00 UTC */
	ZoneSeconds oct31 = INT64_C(1635638400);	/* 2021-10-31 00:00 UTC */

	EXPECT_EQ(vq_localtime(april4 + 7 * 3600 - 1, tz)->is_dst, 0);	/* 01:59:59 EST */
	EXPECT_EQ(vq_localtime(april4 + 7 * 3600, tz)->is_dst, 1);	/* 03:00 EDT */
	EXPECT_EQ(vq_localtime(oct31 + 6 * 3600 - 1, tz)->is_dst, 1);	/* 01:59:59 EDT */
	EXPECT_EQ(vq_localtime(oct31 + 6 * 3600, tz)->is_dst, 0);	/* 01:00 EST */

	/* One type, east of UT; quoted names. */
	ASSERT_EQ(tzparse("<+03>-3", &zone, false), 0);
	EXPECT_EQ(zone.type_count, 1);
	EXPECT_EQ(zone.types[0].utc_offset, 10800);
	EXPECT_STREQ(zone.abbrev_chars, "+03");

	/* Malformed specifications. */
	for (const char *bad : {"XYZ", "EST5EDT,M3.2.0", "<+03-3", "EST5EDT,M13.1.0,M10.5.0",
							"EST168", "EST5:60", "EST5EDT,M3.2.0,M11.1.0x", "EST5EDT4x", ""})
		EXPECT_EQ(tzparse(bad, &zone, false), -1) << bad;

	/* Last-ditch mode takes any text as a zone at UT. */
	ASSERT_EQ(tzparse("Not A Zone 5", &zone, true), 0);
	EXPECT_EQ(zone.type_count, 1);
	EXPECT_EQ(zone.types[0].utc_offset, 0);
	EXPECT_STREQ(zone.abbrev_chars, "Not A Zone 5");
}

TEST_F(ZoneEngine, BoundaryEdgeCases)
{
	int32		before_off,
				after_off;
	int			before_dst,
				after_dst;
	ZoneSeconds boundary = 42;

	/* No transitions: 0 with the standard offset. */
	vq_tz	   *fixed = vq_tzset("<+05:30>-05:30");

	ASSERT_NE(fixed, nullptr);
	EXPECT_EQ(vq_next_dst_boundary(0, &before_off, &before_dst, &boundary, &after_off,
								   &after_dst, fixed), 0);
	EXPECT_EQ(before_off, 19800);
	EXPECT_EQ(before_dst, 0);
	EXPECT_EQ(boundary, 42);

	/* Exactly at a transition: the following one. */
	vq_tz	   *tz = vq_tzset("Europe/Berlin");

	ASSERT_NE(tz, nullptr);

	ZoneSeconds spring = INT64_C(1616893200);	/* 2021-03-28 01:00 UTC */

	ASSERT_EQ(vq_next_dst_boundary(spring - 10, &before_off, &before_dst, &boundary,
								   &after_off, &after_dst, tz), 1);
	EXPECT_EQ(boundary, spring);
	EXPECT_EQ(before_off, 3600);
	EXPECT_EQ(after_off, 7200);
	ASSERT_EQ(vq_next_dst_boundary(spring, &before_off, &before_dst, &boundary,
								   &after_off, &after_dst, tz), 1);
	EXPECT_EQ(boundary, INT64_C(1635642000));	/* 2021-10-31 01:00 UTC */
	EXPECT_EQ(before_dst, 1);
	EXPECT_EQ(after_dst, 0);
}

TEST_F(ZoneEngine, AbbreviationsAndOffsets)
{
	vq_tz	   *tz = vq_tzset("America/New_York");
	int32		offset;
	int			is_dst;

	ASSERT_NE(tz, nullptr);
	ASSERT_TRUE(vq_interpret_timezone_abbrev("EDT", INT64_C(1600000000), &offset, &is_dst, tz));
	EXPECT_EQ(offset, -14400);
	EXPECT_EQ(is_dst, 1);
	ASSERT_TRUE(vq_interpret_timezone_abbrev("EST", INT64_C(1600000000), &offset, &is_dst, tz));
	EXPECT_EQ(offset, -18000);
	EXPECT_EQ(is_dst, 0);
	/* War time was only used in the 1940s: found forwards from the far past. */
	ASSERT_TRUE(vq_interpret_timezone_abbrev("EWT", -INT64_C(4000000000), &offset, &is_dst, tz));
	EXPECT_EQ(offset, -14400);
	EXPECT_FALSE(vq_interpret_timezone_abbrev("edt", 0, &offset, &is_dst, tz));
	EXPECT_FALSE(vq_interpret_timezone_abbrev("CET", 0, &offset, &is_dst, tz));

	EXPECT_FALSE(vq_get_timezone_offset(tz, &offset));
	ASSERT_TRUE(vq_get_timezone_offset(vq_tzset("UTC"), &offset));
	EXPECT_EQ(offset, 0);
	EXPECT_EQ(vq_get_timezone_name(nullptr), nullptr);

	/* GMT for a null zone; the GMT zone's abbreviation. */
	BrokenDownTime *gmt = vq_gmtime(INT64_C(86400) * 365);

	ASSERT_NE(gmt, nullptr);
	EXPECT_EQ(gmt->year, 71);
	EXPECT_STREQ(gmt->zone_abbrev, "GMT");
	EXPECT_EQ(vq_localtime(0, nullptr)->year, 70);

	/* Out of the calendar's range. */
	EXPECT_EQ(vq_gmtime(INT64_MAX), nullptr);
	EXPECT_EQ(vq_localtime(INT64_MIN, tz), nullptr);
}

TEST_F(ZoneEngine, LeapSecondZones)
{
	std::string right = std::string(VQ_SYSTEM_ZONEINFO) + "/right/UTC";

	if (access(right.c_str(), R_OK) != 0)
		GTEST_SKIP() << "no leap-second zones on this system";
	vq_set_zone_directory(VQ_SYSTEM_ZONEINFO);

	vq_tz	   *tz = vq_tzset("right/UTC");

	ASSERT_NE(tz, nullptr);
	EXPECT_FALSE(vq_tz_acceptable(tz));
	EXPECT_TRUE(vq_tz_acceptable(vq_tzset("UTC")));

	/* The leap second at the end of 2016 shows as 23:59:60, as the C library has it. */
	libc_use_zone(right);
	for (ZoneSeconds t = INT64_C(1483228800) + 25; t <= INT64_C(1483228800) + 28; t++)
	{
		Broken		expected;

		ASSERT_TRUE(libc_localtime(t, &expected));
		EXPECT_EQ(from_ours(vq_localtime(t, tz)), expected) << t;
	}
}

namespace
{

/* A small zone: LMT until 1900, then standard and daylight time. */
TzifSpec
small_zone()
{
	TzifSpec	spec;

	spec.times = {-2000000000, 0, 15000000, 31536000};
	spec.types = {1, 2, 1, 2};
	spec.ttinfos = {{-1234, 0, 0}, {3600, 0, 4}, {7200, 1, 8}};
	spec.chars = std::string("LMT\0CET\0CEST\0", 13);
	spec.footer = "CET-1CEST,M3.5.0,M10.5.0/3";
	return spec;
}

}							/* namespace */

TEST_F(ZoneEngine, MalformedFilesAreRefused)
{
	std::string dir = make_scratch_directory();

	vq_set_zone_directory(dir.c_str());

	struct Case
	{
		const char *name;
		void		(*change) (TzifSpec &);
		int			expected;
	};
	const Case	cases[] = {
		{"Good", [](TzifSpec &) {}, 0},
		{"Version0", [](TzifSpec &s) { s.version = '\0'; }, 0},
		{"Leaps51", [](TzifSpec &s) { s.leap_count_override = 51; }, -1},
		{"Types0", [](TzifSpec &s) { s.type_count_override = 0; }, -1},
		{"Times1201", [](TzifSpec &s) { s.time_count_override = 1201; }, -1},
		{"BadType", [](TzifSpec &s) { s.types[2] = 3; }, -1},
		{"BadDst", [](TzifSpec &s) { s.ttinfos[1].is_dst = 2; }, -1},
		{"BadAbbrev", [](TzifSpec &s) { s.ttinfos[1].abbrev_index = 14; }, -1},
		{"TooManyChars", [](TzifSpec &s) { s.chars.append(40, 'x'); }, -1},
	};

	for (const Case &c : cases)
	{
		TzifSpec	spec = small_zone();
		ZoneData	zone;

		c.change(spec);
		write_file(dir, c.name, spec.bytes());
		EXPECT_EQ(tzload(c.name, nullptr, &zone, true), c.expected) << c.name;
	}

	/* Truncated anywhere in a data block. */
	std::string good = small_zone().bytes();

	for (size_t len : {size_t(0), size_t(10), size_t(44), size_t(60), good.size() / 2 + 3})
	{
		ZoneData	zone;

		write_file(dir, "Cut", good.substr(0, len));
		EXPECT_EQ(tzload("Cut", nullptr, &zone, true), -1) << len;
	}

	/* The footer extends the table up to the transition limit. */
	ZoneData	zone;

	ASSERT_EQ(tzload("Good", nullptr, &zone, true), 0);
	EXPECT_EQ(zone.transition_count, kTzMaxTimes);
	EXPECT_EQ(zone.type_count, 5);
	EXPECT_TRUE(zone.goes_ahead);
	EXPECT_FALSE(zone.goes_back);
	ASSERT_EQ(tzload("Good", nullptr, &zone, false), 0);
	EXPECT_EQ(zone.transition_count, 4);
	ASSERT_EQ(tzload("Version0", nullptr, &zone, true), 0);
	EXPECT_EQ(zone.transition_count, 4);

	/* Before the first transition: the first standard-time type (LMT). */
	vq_tz	   *tz = vq_tzset("Good");

	ASSERT_NE(tz, nullptr);
	EXPECT_STREQ(vq_localtime(-INT64_C(3000000000), tz)->zone_abbrev, "LMT");
	EXPECT_EQ(vq_localtime(-INT64_C(3000000000), tz)->utc_offset, -1234);
}

TEST_F(ZoneEngine, FuzzedFilesNeverCrashTheReader)
{
	std::string dir = make_scratch_directory();
	std::string seed_a = read_file(build_zone_directory() + "/Europe/Berlin");
	std::string seed_b = small_zone().bytes();

	ASSERT_FALSE(seed_a.empty());
	vq_set_zone_directory(dir.c_str());

	std::mt19937 rng(12345);
	int			loaded = 0;

	/* A bounded number of mutants: a second or two even under the sanitizers. */
	for (int iteration = 0; iteration < 1500; iteration++)
	{
		std::string bytes = (iteration % 2 == 0) ? seed_a : seed_b;
		int			mutations = 1 + rng() % 8;

		for (int m = 0; m < mutations; m++)
		{
			size_t		pos = rng() % bytes.size();

			switch (rng() % 4)
			{
				case 0:
					bytes[pos] = static_cast<char>(rng());
					break;
				case 1:
					bytes[pos] ^= static_cast<char>(1 << (rng() % 8));
					break;
				case 2:
					bytes.resize(pos + 1);
					break;
				default:
					/* Header counts are the interesting bytes. */
					bytes[20 + rng() % 24] = static_cast<char>(rng() % 4 == 0 ? 0xff : rng() % 60);
					break;
			}
		}
		write_file(dir, "Fuzz", bytes);

		vq_tz		tz;

		if (tzload("Fuzz", tz.zone_name, &tz.state, true) != 0)
			continue;
		loaded++;
		for (ZoneSeconds t : {-INT64_C(100000000000), -INT64_C(1), INT64_C(1600000000),
							  INT64_C(200000000000), INT64_MAX / 2})
		{
			int32		o1,
						o2;
			int			d1,
						d2;
			ZoneSeconds b;
			int32		offset;
			int			dst;
			BrokenDownTime *tm = vq_localtime(t, &tz);

			if (tm != nullptr)
				(void) strlen(tm->zone_abbrev);
			(void) vq_next_dst_boundary(t, &o1, &d1, &b, &o2, &d2, &tz);
			(void) vq_interpret_timezone_abbrev("CET", t, &offset, &dst, &tz);
		}
	}
	EXPECT_GT(loaded, 0);
}
