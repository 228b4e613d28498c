/*
 * vqtz_test.cpp
 *	  The zone directory's case-insensitive lookup, the zone cache, zones of
 *	  fixed offsets and the enumeration of the zone directory.
 */
#include "tz_test_util.h"

#include <filesystem>

namespace
{

// Every test starts from the build's own zone directory. A test may point the directory elsewhere
// without putting it back, because SetUp sets it again before the next one.
class ZoneCache : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		use_build_share_directory();
		vq_set_zone_directory(build_zone_directory().c_str());
	}
};

}							/* namespace */

TEST_F(ZoneCache, NamesMatchWithoutRegardToCase)
{
	// Both spellings must give the same pointer, so a zone already loaded is found again whatever
	// the case. Its name is spelled as the directory has it, not as the caller wrote it.
	vq_tz	   *a = vq_tzset("europe/berlin");
	vq_tz	   *b = vq_tzset("EUROPE/BERLIN");

	ASSERT_NE(a, nullptr);
	EXPECT_EQ(a, b);
	EXPECT_STREQ(vq_get_timezone_name(a), "Europe/Berlin");
	EXPECT_EQ(vq_tzset("Europe/Berlin"), a);

	// The extra byte is for the terminator. The descriptor that comes back belongs to the caller,
	// who has to close it.
	char		canonical[kTzNameMax + 1];
	int			fd = vq_open_tzfile("AMERICA/new_YORK", canonical);

	ASSERT_GE(fd, 0);
	close(fd);
	EXPECT_STREQ(canonical, "America/New_York");
}

TEST_F(ZoneCache, NamesThatAreNotFound)
{
	// The refused name is 256 characters long and has no offset. The accepted one is 255 long: 254
	// letters of abbreviation and one digit of offset.
	EXPECT_EQ(vq_tzset(std::string(256, 'A').c_str()), nullptr);
	EXPECT_NE(vq_tzset((std::string(254, 'A') + "5").c_str()), nullptr);	/* POSIX: AAA...A5 */

	/* A colon forbids the POSIX reading. */
	EXPECT_EQ(vq_tzset(":NO_SUCH_ZONE"), nullptr);
	EXPECT_NE(vq_tzset(":UTC"), nullptr);	/* the file exists */
	EXPECT_EQ(vq_tzset(":EST5EDT,M3.2.0,M11.1.0"), nullptr);

	/* Hidden components never match, so nothing leads out of the directory. */
	for (const char *name : {"../timezone/UTC", "./UTC", "Europe/../UTC", ".", ""})
		EXPECT_EQ(vq_open_tzfile(name, nullptr), -1) << name;
	EXPECT_EQ(vq_tzset("../timezone/UTC"), nullptr);

	/* A name whose path would reach 1024 bytes. */
	EXPECT_EQ(vq_open_tzfile((std::string(1100, 'x') + "/UTC").c_str(), nullptr), -1);
}

TEST_F(ZoneCache, GmtNeverReadsAFile)
{
	/* A directory whose GMT file says something else entirely. */
	std::string dir = make_scratch_directory();

	// Tokyo is 32400 seconds east of UTC, so the offset of 0 expected below cannot have come from
	// this file.
	std::filesystem::copy_file(build_zone_directory() + "/Asia/Tokyo", dir + "/GMT");
	vq_set_zone_directory(dir.c_str());

	vq_tz	   *gmt = vq_tzset("gmt");

	ASSERT_NE(gmt, nullptr);
	EXPECT_STREQ(vq_get_timezone_name(gmt), "GMT");
	EXPECT_EQ(vq_localtime(0, gmt)->utc_offset, 0);
	EXPECT_STREQ(vq_localtime(0, gmt)->zone_abbrev, "GMT");

	// Session and log zone are both the cached GMT object, so comparing pointers is enough.
	vq_timezone_initialize();
	EXPECT_EQ(session_timezone, gmt);
	EXPECT_EQ(log_timezone, gmt);
}

TEST_F(ZoneCache, PosixZonesAreNamedByTheirUpperCasedText)
{
	std::string dir = make_scratch_directory();

	// The directory is empty: no file can match, and only the POSIX reading is left.
	vq_set_zone_directory(dir.c_str());

	vq_tz	   *tz = vq_tzset("yst9ydt");

	ASSERT_NE(tz, nullptr);
	EXPECT_STREQ(vq_get_timezone_name(tz), "YST9YDT");
	EXPECT_EQ(vq_tzset("YST9YDT"), tz);
	EXPECT_EQ(vq_tzset("nonsense"), nullptr);
}

TEST_F(ZoneCache, FixedOffsets)
{
	struct Case
	{
		// Seconds west of UTC, as in a POSIX string, while utc_offset counts east: 18000 here is
		// -18000 there.
		long		offset;
		const char *name;
		int32		utc_offset;
		const char *abbrev;
	};
	// The bracketed part has the sign of the abbreviation, the tail the POSIX sign. Minutes and
	// seconds are written only when needed: 19800 is 5:30, 3661 is 1:01:01, and 45 seconds bring
	// the zero minutes with them.
	const Case	cases[] = {
		{18000, "<-05>+05", -18000, "-05"},
		{-19800, "<+05:30>-05:30", 19800, "+05:30"},
		{0, "<+00>-00", 0, "+00"},
		{3661, "<-01:01:01>+01:01:01", -3661, "-01:01:01"},
		{-45, "<+00:00:45>-00:00:45", 45, "+00:00:45"},
	};

	for (const Case &c : cases)
	{
		vq_tz	   *tz = vq_tzset_offset(c.offset);

		ASSERT_NE(tz, nullptr) << c.offset;
		EXPECT_STREQ(vq_get_timezone_name(tz), c.name);

		BrokenDownTime *tm = vq_localtime(1000000000, tz);

		EXPECT_EQ(tm->utc_offset, c.utc_offset);
		EXPECT_STREQ(tm->zone_abbrev, c.abbrev);
	}
}

TEST_F(ZoneCache, EnumerationSkipsWhatIsNoZone)
{
	std::string dir = make_scratch_directory();
	std::string utc = read_file(build_zone_directory() + "/UTC");
	std::string leapy = read_file(std::string(VQ_SYSTEM_ZONEINFO) + "/right/UTC");

	write_file(dir, "Alpha/One", utc);
	write_file(dir, "Alpha/Deep/Two", utc);
	write_file(dir, "Beta", utc);
	write_file(dir, ".hidden", utc);
	write_file(dir, "Alpha/.Hidden", utc);
	write_file(dir, "zone.tab", "# not a zone\n");
	// Without such a system file the case is left out. With it the expected list stays the same,
	// since a zone with leap seconds is skipped.
	if (!leapy.empty())
		write_file(dir, "Leapy", leapy);
	vq_set_zone_directory(dir.c_str());

	std::vector<std::string> names;
	vq_tzenum  *e = vq_tzenumerate_start();

	for (vq_tz *tz; (tz = vq_tzenumerate_next(e)) != nullptr;)
		names.push_back(vq_get_timezone_name(tz));
	vq_tzenumerate_end(e);

	// A directory is read in no fixed order, so the names are sorted before they are compared.
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string> {"Alpha/Deep/Two", "Alpha/One", "Beta"}));

	/* Enumerated zones are not cached: a later lookup still reads the file. */
	EXPECT_NE(vq_tzset("Beta"), nullptr);
}

TEST_F(ZoneCache, EnumerationOfTheShareDirectory)
{
	vq_tzenum  *e = vq_tzenumerate_start();
	int			count = 0;
	bool		saw_berlin = false;

	for (vq_tz *tz; (tz = vq_tzenumerate_next(e)) != nullptr; count++)
		saw_berlin |= strcmp(vq_get_timezone_name(tz), "Europe/Berlin") == 0;
	vq_tzenumerate_end(e);
	EXPECT_GT(count, 300);
	EXPECT_TRUE(saw_berlin);
}

TEST_F(ZoneCache, EnumerationDepthLimit)
{
	std::string dir = make_scratch_directory();
	std::string utc = read_file(build_zone_directory() + "/UTC");

	/* Nine levels below the base are allowed; the tenth overflows. */
	write_file(dir, "a/b/c/d/e/f/g/h/i/Nine", utc);
	vq_set_zone_directory(dir.c_str());

	vq_tzenum  *e = vq_tzenumerate_start();
	vq_tz	   *tz = vq_tzenumerate_next(e);

	ASSERT_NE(tz, nullptr);
	EXPECT_STREQ(vq_get_timezone_name(tz), "a/b/c/d/e/f/g/h/i/Nine");
	vq_tzenumerate_end(e);

	write_file(dir, "a/b/c/d/e/f/g/h/i/j/Ten", utc);
	// With the ninth-level zone gone, the first step can only go down into the tenth level.
	// Otherwise it might return that zone first and raise nothing.
	std::filesystem::remove(dir + "/a/b/c/d/e/f/g/h/i/Nine");
	e = vq_tzenumerate_start();

	CaughtError err = catch_error([&] { (void) vq_tzenumerate_next(e); });

	EXPECT_TRUE(err.raised);
	EXPECT_EQ(err.message, "timezone directory stack overflow");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INTERNAL_ERROR);
	vq_tzenumerate_end(e);
}

TEST_F(ZoneCache, EnumerationOfAMissingDirectory)
{
	vq_set_zone_directory("/nonexistent/timezone");

	// A missing directory is reported when the enumeration starts, not at its first step.
	CaughtError err = catch_error([] { (void) vq_tzenumerate_start(); });

	EXPECT_EQ(err.message, "could not open directory \"/nonexistent/timezone\": No such file or directory");

	/* Lookups merely log it and find nothing. */
	EXPECT_EQ(vq_open_tzfile("UTC", nullptr), -1);
}
