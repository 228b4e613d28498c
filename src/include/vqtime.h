/*
 * vqtime.h
 *	  The server's own time-zone engine: zones, broken-down local time, the
 *	  zone cache and the time formatter.
 *
 * The server converts times to local time itself, from the compiled zone
 * files of its share directory ("timezone") or from POSIX zone
 * specifications, independently of the operating system's zone and of the
 * process's TZ environment.  Zones are found by name without regard to
 * letter case and cached for the life of the process, so a vq_tz pointer
 * stays valid once obtained.
 *
 * vq_localtime and vq_gmtime return a pointer to one process-wide
 * BrokenDownTime that the next call of either overwrites; its zone_abbrev
 * points into the zone's data.  Nothing here is re-entrant.
 */
#ifndef VQ_VQTIME_H
#define VQ_VQTIME_H

#include "c.h"

/* Seconds since 1970-01-01 00:00:00 UTC. */
typedef int64 ZoneSeconds;

/* A time broken down into its calendar fields in some zone. */
struct BrokenDownTime
{
	int32		seconds;		/* 0 .. 60 (60 only in a leap second) */
	int32		minutes;
	int32		hours;
	int32		month_day;		/* 1 .. 31 */
	int32		month;			/* 0 .. 11 */
	int32		year;			/* years since 1900 */
	int32		week_day;		/* 0 = Sunday */
	int32		year_day;		/* 0 .. 365 */
	int32		is_dst;
	int32		utc_offset;		/* seconds east of Greenwich */
	const char *zone_abbrev;	/* points into the zone's data */
};

/* A zone (timezone/vqtz.h has its contents), and a zone enumeration. */
struct vq_tz;
struct vq_tzenum;

/* The session's zone and the zone of the time stamps in the server log. */
extern vq_tz *session_timezone;
extern vq_tz *log_timezone;

/* Local time of t in tz (GMT for a null tz); null when t is out of range. */
extern BrokenDownTime *vq_localtime(ZoneSeconds t, const vq_tz *tz);

/* UTC time of t; null when out of range. */
extern BrokenDownTime *vq_gmtime(ZoneSeconds t);

/*
 * The first transition of tz after t: 1 with its instant and the offsets
 * (seconds east) and DST flags on both sides; 0 when none follows (only the
 * "before" outputs are set); -1 when t is out of range.
 */
extern int	vq_next_dst_boundary(ZoneSeconds t, int32 *before_offset,
								 int *before_is_dst, ZoneSeconds *boundary,
								 int32 *after_offset, int *after_is_dst,
								 const vq_tz *tz);

/*
 * What the abbreviation (exact spelling) meant in tz around time t: its
 * offset (seconds east) and DST flag.  False when the zone never used it.
 */
extern bool vq_interpret_timezone_abbrev(const char *abbrev, ZoneSeconds t,
										 int32 *offset_out, int *is_dst_out,
										 const vq_tz *tz);

/* True with the offset when every local time type of tz has the same one. */
extern bool vq_get_timezone_offset(const vq_tz *tz, int32 *offset_out);

/* The zone's canonical name; null for null. */
extern const char *vq_get_timezone_name(const vq_tz *tz);

/* False for a zone that counts leap seconds (no use for SQL times). */
extern bool vq_tz_acceptable(const vq_tz *tz);

/*
 * The cached zone for a zone name (any letter case) or a POSIX zone
 * specification, loaded on first use; null when unknown or longer than 255
 * characters.
 */
extern vq_tz *vq_tzset(const char *name);

/* The zone of a fixed offset, in seconds west of Greenwich (POSIX sign). */
extern vq_tz *vq_tzset_offset(long offset);

/* Points session_timezone and log_timezone at "GMT"; reads no file. */
extern void vq_timezone_initialize(void);

/*
 * All usable zones of the zone directory, depth first in directory order.
 * The zone returned by next is overwritten by the following call and is not
 * entered in the cache.
 */
extern vq_tzenum *vq_tzenumerate_start(void);
extern vq_tz *vq_tzenumerate_next(vq_tzenum *dir);
extern void vq_tzenumerate_end(vq_tzenum *dir);

/*
 * Formats tm by a strftime-style format into buffer of size bytes, with
 * fixed English names independent of the process locale; a null format
 * means "%c".  Returns the bytes written without the terminator; 0 when the
 * output filled the buffer, which then holds no terminator.
 */
extern size_t vq_strftime(char *buffer, size_t size, const char *format,
						  const BrokenDownTime *tm);

#endif /* VQ_VQTIME_H */
