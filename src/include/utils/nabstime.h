/*
 * nabstime.h
 *	  The older time types: abstime (whole seconds since 1970-01-01 UTC in
 *	  32 bits), reltime (a duration in whole seconds, 32 bits) and tinterval
 *	  (a pair of abstimes with a validity status).
 */
#ifndef VQ_UTILS_NABSTIME_H
#define VQ_UTILS_NABSTIME_H

#include "c.h"

#include "vqtime.h"

typedef int32 AbsoluteTime;
typedef int32 RelativeTime;

/* Reserved abstime values; every other value between them is a real time. */
constexpr AbsoluteTime ABSTIME_NOSTART = INT32_MIN;	/* "-infinity" */
constexpr AbsoluteTime ABSTIME_NOEND = 0x7FFFFFFC;	/* "infinity" */
constexpr AbsoluteTime ABSTIME_INVALID = 0x7FFFFFFE;	/* "invalid" */
constexpr RelativeTime RELTIME_INVALID = 0x7FFFFFFE;

/* A real abstime: neither reserved value nor outside them. */
inline bool
AbsoluteTimeIsReal(AbsoluteTime t)
{
	return t > ABSTIME_NOSTART && t < ABSTIME_NOEND;
}

/* A tinterval: 12 bytes, passed by reference; start is never after end. */
struct TintervalValue
{
	int32		status;			/* 1 valid, 0 invalid */
	AbsoluteTime start;
	AbsoluteTime end;
};
static_assert(sizeof(TintervalValue) == 12);

constexpr int32 TINTERVAL_INVALID = 0;
constexpr int32 TINTERVAL_VALID = 1;

/* Seconds of a year (365.25 days) and of a month (30 days) in reltime conversions. */
constexpr int32 RELTIME_SECS_PER_YEAR = 31557600;
constexpr int32 RELTIME_SECS_PER_MONTH = 2592000;

/* The current system time in seconds since 1970 (the clock, not the transaction start). */
extern AbsoluteTime GetCurrentAbsoluteTime(void);

/*
 * Splits an abstime: in the session zone with the displacement (seconds
 * west) when tzp is given, else as UTC; tzn, when given, receives the
 * zone abbreviation (at most 10 characters and a terminator).
 */
extern void abstime2tm(AbsoluteTime t, int *tzp, BrokenDownTime *tm, char *tzn);

/* Order of abstimes and reltimes: the invalid value is greater than every other. */
extern int	abstime_compare(AbsoluteTime a, AbsoluteTime b);
extern int	reltime_compare(RelativeTime a, RelativeTime b);

#endif							/* VQ_UTILS_NABSTIME_H */
