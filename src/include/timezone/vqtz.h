/*
 * vqtz.h
 *	  Inside the time-zone engine: the in-memory form of a zone, the readers
 *	  of compiled zone files and POSIX zone specifications, and the zone
 *	  directory's file opener.
 *
 * A compiled zone file (TZif) and a POSIX specification both become one
 * ZoneData: sorted transition instants, the local time type that starts at
 * each, and the abbreviations.  The engine itself reports nothing; every
 * failure is a -1, false or null result for its caller to report.
 */
#ifndef VQ_TIMEZONE_VQTZ_H
#define VQ_TIMEZONE_VQTZ_H

#include "vqtime.h"

/* Limits of one zone. */
constexpr int kTzMaxTimes = 1200;
constexpr int kTzMaxTypes = 256;
constexpr int kTzMaxChars = 50;		/* abbreviation characters from a file */
constexpr int kTzCharArea = 512;	/* room that parsed specifications may fill */
constexpr int kTzMaxLeaps = 50;
constexpr int kTzNameMax = 255;		/* longest zone name, terminator excluded */

/* The largest amount tzload reads of a file. */
constexpr int kTzMaxFileBytes = 39400;

/* 400 Gregorian years: 146097 days. */
constexpr ZoneSeconds kSecsPerRepeat = 12622780800L;

struct LocalTimeType
{
	int32		utc_offset;		/* seconds east of Greenwich */
	int32		is_dst;			/* 0 or 1 */
	int32		abbrev_index;	/* start of the abbreviation in abbrev_chars */
	int32		is_std;			/* transition into it given in standard time */
	int32		is_ut;			/* transition into it given in UT */
};

struct LeapSecond
{
	ZoneSeconds time;
	int32		correction;		/* total seconds inserted up to then */
};

struct ZoneData
{
	int32		leap_count;
	int32		transition_count;
	int32		type_count;
	int32		abbrev_char_count;
	int32		goes_back;		/* times before the table repeat it in 400-year cycles */
	int32		goes_ahead;		/* times after the table likewise */
	ZoneSeconds transition_times[kTzMaxTimes];
	uint8		transition_types[kTzMaxTimes];
	LocalTimeType types[kTzMaxTypes];
	char		abbrev_chars[kTzCharArea];
	LeapSecond	leaps[kTzMaxLeaps];
};

struct vq_tz
{
	char		zone_name[kTzNameMax + 1];	/* canonical name */
	ZoneData	state;
};

/*
 * Reads the compiled zone file `name` (relative to the zone directory; null
 * means "localtime", a leading ':' is skipped) into sp.  canonical_name
 * (kTzNameMax + 1 bytes, optional) receives the name as spelled in the
 * directory.  extend applies the file's POSIX footer rule to times after
 * its last transition.  0 on success, -1 otherwise.
 */
extern int	tzload(const char *name, char *canonical_name_out, ZoneData *zone_data, bool extend);

/*
 * Parses a POSIX zone specification ("EST5EDT,M3.2.0,M11.1.0", "<+03>-3")
 * into sp.  last_ditch takes the whole text as the name of a zone at UT.
 * 0 on success, -1 otherwise.
 */
extern int	tzparse(const char *spec, ZoneData *zone_data, bool last_ditch);

/*
 * Opens a zone file by name, matching each path component without regard
 * to letter case; canonical_name (optional) receives the directory's
 * spelling.  A read-only descriptor, or -1.
 */
extern int	vq_open_tzfile(const char *name, char *canonical_name_out);

/*
 * Points the zone directory somewhere else than "<share>/timezone"
 * (tests and tools).  Zones cached before keep their data.
 */
extern void vq_set_zone_directory(const char *path);

#endif /* VQ_TIMEZONE_VQTZ_H */
