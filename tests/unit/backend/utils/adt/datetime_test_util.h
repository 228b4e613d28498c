/*
 * datetime_test_util.h
 *	  Helpers of the date/time tests: a broken-down time built from its
 *	  fields.
 */
#ifndef VQ_DATETIME_TEST_UTIL_H
#define VQ_DATETIME_TEST_UTIL_H

#include <cstring>

#include "vqtime.h"

/* Year (astronomical), month 1-12, day, clock, and the DST flag. */
inline BrokenDownTime
fields(int y, int mo, int d, int h, int mi, int s, int dst = 0)
{
	BrokenDownTime tm;

	memset(&tm, 0, sizeof tm);
	tm.year = y;
	tm.month = mo;
	tm.month_day = d;
	tm.hours = h;
	tm.minutes = mi;
	tm.seconds = s;
	tm.is_dst = dst;
	return tm;
}

#endif							/* VQ_DATETIME_TEST_UTIL_H */
