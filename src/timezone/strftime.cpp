/*
 * strftime.cpp
 *	  Formatting a broken-down time by a strftime-style format.
 *
 * The output must not depend on the process locale, so that log time stamps
 * stay parseable: until the server's own formatter is written, this formats
 * through the C library in the "C" locale, which has the fixed English names.
 */
#include "vortaq.h"

#include "vqtime.h"

#include <clocale>
#include <ctime>

size_t
vq_strftime(char *buffer, size_t size, const char *format, const BrokenDownTime *tm)
{
	static locale_t c_locale = (locale_t) 0;
	struct tm	t = {};

	if (size == 0)
		return 0;
	if (format == nullptr)
		format = "%c";
	if (c_locale == (locale_t) 0)
		c_locale = newlocale(LC_ALL_MASK, "C", (locale_t) 0);

	t.tm_sec = tm->seconds;
	t.tm_min = tm->minutes;
	t.tm_hour = tm->hours;
	t.tm_mday = tm->month_day;
	t.tm_mon = tm->month;
	t.tm_year = tm->year;
	t.tm_wday = tm->week_day;
	t.tm_yday = tm->year_day;
	t.tm_isdst = tm->is_dst;
	t.tm_gmtoff = tm->utc_offset;
	t.tm_zone = tm->zone_abbrev;

	size_t		len = c_locale != (locale_t) 0
		? strftime_l(buffer, size, format, &t, c_locale)
		: strftime(buffer, size, format, &t);

	/* The C library leaves the buffer undefined when the output does not fit. */
	if (len == 0)
		buffer[0] = '\0';
	return len;
}
