/*
 * timestamp.h
 *	  The representation of timestamps (microseconds since 2000-01-01, the
 *	  int64 extremes standing for -infinity and infinity), its conversions
 *	  to and from broken-down time, and the current time.
 */
#ifndef VQ_UTILS_TIMESTAMP_H
#define VQ_UTILS_TIMESTAMP_H

#include "c.h"

struct BrokenDownTime;
struct vq_tz;

/* Local wall-clock time, and an instant counted from 2000-01-01 00:00:00 UTC. */
typedef int64 Timestamp;
typedef int64 TimestampTz;

constexpr int64 USECS_PER_DAY = INT64_C(86400000000);
constexpr int64 USECS_PER_HOUR = INT64_C(3600000000);
constexpr int64 USECS_PER_MINUTE = INT64_C(60000000);
constexpr int64 USECS_PER_SEC = INT64_C(1000000);
constexpr int SECS_PER_DAY = 86400;

/* Seconds from 1970-01-01 to 2000-01-01. */
constexpr int64 UNIX_TO_TIMESTAMP_EPOCH_SECS = 946684800;

constexpr Timestamp DT_NOBEGIN = INT64_MIN;		/* -infinity */
constexpr Timestamp DT_NOEND = INT64_MAX;		/* infinity */

constexpr bool
TIMESTAMP_NOT_FINITE(Timestamp t)
{
	return t == DT_NOBEGIN || t == DT_NOEND;
}

/*
 * The finite values: from Julian day 0 at 00:00:00 (4714-11-24 BC; for the
 * zoned type in UTC), the earliest instant that can be split into fields,
 * up to the largest count, which reads as infinity and is not a value.
 */
constexpr Timestamp kTimestampLowest = -INT64_C(2451545) * USECS_PER_DAY;

constexpr bool
timestamp_value_in_range(__int128 t)
{
	return t >= kTimestampLowest && t < DT_NOEND;
}

/*
 * Whether a date can be turned into a Julian day: from 4714-11-24 BC
 * (astronomical year -4713) up to, excluding, year 5874898.
 */
constexpr bool
IS_VALID_JULIAN(int y, int m, int d)
{
	return (y > -4713 || (y == -4713 && (m > 11 || (m == 11 && d >= 24)))) && y < 5874898;
}

/*
 * The session zone was set to a fixed numeric offset (TimeZone given as
 * hours or as an interval), CTimeZone seconds west.
 */
extern bool HasCTZSet;
extern int	CTimeZone;

extern TimestampTz GetCurrentTimestamp(void);

/*
 * stop_time - start_time split into whole seconds and microseconds; 0 and 0
 * when stop_time is not later.
 */
extern void TimestampDifference(TimestampTz start_time, TimestampTz stop_time, long *secs,
								int *microsecs);
extern bool TimestampDifferenceExceeds(TimestampTz start_time, TimestampTz stop_time, int msec);

extern TimestampTz time_t_to_timestamptz(int64 t);
extern int64 timestamptz_to_time_t(TimestampTz t);

/*
 * Split dt into fields.  With tzp null the fields are those of dt itself;
 * otherwise of dt in attimezone (the session zone when null), with the
 * displacement (seconds west) in *tzp and the abbreviation in *tzn.
 * -1 when the date is out of range.
 */
extern int	timestamp2tm(Timestamp dt, int *tzp, BrokenDownTime *tm, int32 *fsec,
						 const char **tzn, const vq_tz *attimezone);

/*
 * Assemble fields (and a displacement, seconds west); -1 when the value is
 * not in the finite range.  With a displacement the instant counts, so the
 * local date may be the day before Julian day 0.
 */
extern int	tm2timestamp(const BrokenDownTime *tm, int32 fsec, const int *tzp, Timestamp *result);

extern void dt2time(Timestamp jd, int *hour, int *min, int *sec, int32 *fsec);
extern int64 clock_to_usecs(int hour, int min, int sec, int32 fsec);
extern Timestamp shift_by_zone(Timestamp time, int tz);

extern void GetEpochTime(BrokenDownTime *tm);
extern Timestamp SetEpochTimestamp(void);

/* The transaction start time in the session zone. */
extern void GetCurrentDateTime(BrokenDownTime *tm);
extern void GetCurrentTimeUsec(BrokenDownTime *tm, int32 *fsec, int *tzp);

extern int	timestamp_cmp_internal(Timestamp dt1, Timestamp dt2);

/*
 * A span of months, days and microseconds, kept apart because months and
 * days have no fixed length.  16 bytes, passed by reference.
 */
struct Interval
{
	int64		micros;
	int32		day_count;
	int32		month_count;
};

/* Interval parts into broken-down form and back; tm2interval is -1 on overflow. */
extern int	interval2tm(const Interval &span, BrokenDownTime *tm, int32 *fsec);
extern int	tm2interval(const BrokenDownTime *tm, int32 fsec, Interval *span);

/* (months * 30 + days) * a day's microseconds + micros, the order of intervals. */
extern __int128 interval_linear_value(const Interval &span);
extern int	interval_compare(const Interval &a, const Interval &b);
extern void AdjustIntervalForTypmod(Interval *span, int32 typmod);

struct Node;

/*
 * Planner support of the time and timestamp length coercions: the call as a
 * relabelling of its source when the constant new precision cannot change a
 * value (none, max_precis, or no fewer digits than the source's), else null.
 */
extern Node *TemporalTransform(int32 max_precis, Node *node);

/* Local time in the session zone as an instant. */
extern TimestampTz timestamp2timestamptz(Timestamp timestamp);

/* ISO text in the session zone for log lines; a static buffer. */
extern const char *timestamptz_to_str(TimestampTz t);

#endif /* VQ_UTILS_TIMESTAMP_H */
