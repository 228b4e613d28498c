/*
 * vqtime.h
 *	  The server's own time-zone engine: zones, broken-down local time and
 *	  the time formatter.
 *
 * The server converts times to local time itself, in the zone a setting
 * names (the log zone, the session zone), independently of the process's
 * TZ environment.  vq_localtime returns a pointer to one process-wide
 * BrokenDownTime that its next call overwrites.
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

/* A zone; its contents are private to the engine. */
struct vq_tz;

/* The zone of the time stamps in the server log. */
extern vq_tz *log_timezone;

/* Local time of t in tz; null when t is out of range. */
extern BrokenDownTime *vq_localtime(ZoneSeconds t, const vq_tz *tz);

/*
 * Formats tm by a strftime-style format into buffer of size bytes, with
 * fixed English names independent of the process locale.  Returns the bytes
 * written without the terminator; 0 when the output filled the buffer, which
 * then holds no terminator.
 */
extern size_t vq_strftime(char *buffer, size_t size, const char *format,
						  const BrokenDownTime *tm);

#endif /* VQ_VQTIME_H */
