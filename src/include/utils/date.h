/*
 * date.h
 *	  The calendar-day type date and the time-of-day types time and time
 *	  with time zone: their representations and the routines other date and
 *	  time code calls directly.
 */
#ifndef VQ_UTILS_DATE_H
#define VQ_UTILS_DATE_H

#include "c.h"

#include "utils/timestamp.h"

struct BrokenDownTime;

/*
 * A date: days since 2000-01-01 (the Julian day minus 2451545), by value.
 * The int32 extremes stand for -infinity and infinity.
 */
typedef int32 DateValue;

constexpr DateValue DATEVAL_NOBEGIN = INT32_MIN;
constexpr DateValue DATEVAL_NOEND = INT32_MAX;

constexpr bool
DATE_NOT_FINITE(DateValue d)
{
	return d == DATEVAL_NOBEGIN || d == DATEVAL_NOEND;
}

/* The finite dates: 4714-11-24 BC (Julian day 0) to 5874897-12-31. */
constexpr DateValue kDateLowest = -2451545;
constexpr DateValue kDateHighest = 2145031948;

constexpr bool
date_value_in_range(int64 d)
{
	return d >= kDateLowest && d <= kDateHighest;
}

/* A time of day: microseconds since midnight, 0 .. 24:00:00 inclusive. */
typedef int64 TimeValue;

/*
 * A time of day with its zone displacement in seconds west of UTC
 * (-57599 .. 57599).  12 bytes, by reference.
 */
struct TimeTzValue
{
	TimeValue	time;
	int32		zone;
};

constexpr int MAX_TIME_PRECISION = 6;

/* Date to timestamp; "date out of range for timestamp" when it does not fit. */
extern Timestamp date2timestamp(DateValue d);

/* Date to its local midnight in the session zone. */
extern TimestampTz date2timestamptz(DateValue d);

/* The date as microseconds in double precision; never fails. */
extern double date2timestamp_no_overflow(DateValue d);

/* "-infinity" or "infinity" into str; any other value is an internal error. */
extern void EncodeSpecialDate(DateValue d, char *str);

/* The precision of a TIME(n) modifier list; time_typmod_text its SQL text. */
extern int32 anytime_typmodin(bool istz, struct ArrayHeader *ta);
extern char *time_typmod_text(bool istz, int32 typmod);

/* Broken-down hours, minutes, seconds and microseconds, and back. */
extern TimeValue time_from_fields(const BrokenDownTime *tm, int32 fsec);
extern void time_to_fields(TimeValue time, BrokenDownTime *tm, int32 *fsec);
extern void timetz_from_fields(const BrokenDownTime *tm, int32 fsec, int tz, TimeTzValue *result);
extern void timetz_to_fields(const TimeTzValue *time, BrokenDownTime *tm, int32 *fsec, int *tzp);

/* Rounds in place to typmod fractional digits, half away from zero. */
extern void round_time_to_typmod(TimeValue *time, int32 typmod);

/* -1, 0 or 1: by the UTC instant, then by the zone value. */
extern int	timetz_compare(const TimeTzValue *a, const TimeTzValue *b);

#endif /* VQ_UTILS_DATE_H */
