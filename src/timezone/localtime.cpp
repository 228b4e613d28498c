/*
 * localtime.cpp
 *	  Broken-down local time of a time value in a zone, and the zones the
 *	  server starts with.
 *
 * The zone engine proper (compiled zone files, POSIX zone rules, the zone
 * cache) is not built yet.  Until it is, a zone is only a name: "GMT" and
 * "UTC" break times down in UTC, any other name in the zone of the process's
 * TZ environment through the C library.  The log zone starts as "GMT",
 * which is also the setting's default.
 */
#include "vortaq.h"

#include "vqtime.h"

#include <cstring>
#include <ctime>

struct vq_tz
{
	char		zone_name[256];
};

static vq_tz gmt_timezone = {"GMT"};

vq_tz	   *log_timezone = &gmt_timezone;

static BrokenDownTime broken_down;

static bool
zone_is_utc(const vq_tz *tz)
{
	return tz == nullptr || strcmp(tz->zone_name, "GMT") == 0 ||
		strcmp(tz->zone_name, "UTC") == 0;
}

BrokenDownTime *
vq_localtime(ZoneSeconds t, const vq_tz *tz)
{
	time_t		stamp = (time_t) t;
	struct tm	tm;
	bool		utc = zone_is_utc(tz);

	if ((utc ? gmtime_r(&stamp, &tm) : localtime_r(&stamp, &tm)) == nullptr)
		return nullptr;

	broken_down.seconds = tm.tm_sec;
	broken_down.minutes = tm.tm_min;
	broken_down.hours = tm.tm_hour;
	broken_down.month_day = tm.tm_mday;
	broken_down.month = tm.tm_mon;
	broken_down.year = tm.tm_year;
	broken_down.week_day = tm.tm_wday;
	broken_down.year_day = tm.tm_yday;
	broken_down.is_dst = tm.tm_isdst > 0 ? 1 : 0;
	broken_down.utc_offset = (int32) tm.tm_gmtoff;
	if (utc)
		broken_down.zone_abbrev = tz != nullptr ? tz->zone_name : "GMT";
	else
		broken_down.zone_abbrev = tm.tm_zone;	/* the C library's static names */
	return &broken_down;
}
