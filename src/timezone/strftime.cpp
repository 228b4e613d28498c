/*
 * strftime.cpp
 *	  Formatting a broken-down time by a strftime-style format.
 *
 * The output never depends on the process locale: the names are the fixed
 * English ones and the composite conversions (%c, %x, %X) have one fixed
 * form, so that log time stamps and file names stay parseable.  Numbers go
 * through our own formatting engine.  Output stops silently at the end of
 * the buffer; the caller learns of it from the result 0.
 */
#include "vortaq.h"

#include "port/vq_snprintf.h"
#include "vqtime.h"

namespace
{

constexpr const char *kWeekDays[] = {
	"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"
};
constexpr const char *kWeekDaysShort[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char *kMonths[] = {
	"January", "February", "March", "April", "May", "June", "July",
	"August", "September", "October", "November", "December"
};
constexpr const char *kMonthsShort[] = {
	"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"
};

constexpr int kYearBase = 1900;
constexpr int kDaysPerWeek = 7;

/* The output position and its limit. */
struct Output
{
	char	   *pt;
	char	   *limit;
};

}							/* namespace */

static void
add_text(const char *str, Output *out)
{
	while (out->pt < out->limit && *str != '\0')
		*out->pt++ = *str++;
}

static void
add_number(int n, const char *format, Output *out)
{
	char		buf[32];

	vq_snprintf(buf, sizeof buf, format, n);
	add_text(buf, out);
}

/*
 * The year a + b, printed as its hundreds and its last two digits without
 * overflowing int when a is near its limits.
 */
static void
add_year(int a, int b, bool convert_top, bool convert_yy, Output *out)
{
	constexpr int kDivisor = 100;
	int			trail = a % kDivisor + b % kDivisor;
	int			lead = a / kDivisor + b / kDivisor + trail / kDivisor;

	trail %= kDivisor;
	if (trail < 0 && lead > 0)
	{
		trail += kDivisor;
		lead--;
	}
	else if (lead < 0 && trail > 0)
	{
		trail -= kDivisor;
		lead++;
	}
	if (convert_top)
	{
		if (lead == 0 && trail < 0)
			add_text("-0", out);
		else
			add_number(lead, "%02d", out);
	}
	if (convert_yy)
		add_number(trail < 0 ? -trail : trail, "%02d", out);
}

static bool
is_leap_sum(int a, int b)
{
	/* Reduced modulo 400 first, so that the sum cannot overflow. */
	int			y = a % 400 + b % 400;

	return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

/* %G, %g and %V: the ISO 8601 week-based year and week number. */
static void
add_iso_week(char conversion, const BrokenDownTime *t, Output *out)
{
	int			year = t->year;
	int			base = kYearBase;
	int			yday = t->year_day;
	int			wday = t->week_day;
	int			week;

	for (;;)
	{
		int			len = is_leap_sum(year, base) ? 366 : 365;

		/* The day of the year on which its ISO year begins (-3 .. 3). */
		int			bot = ((yday + 11 - wday) % kDaysPerWeek) - 3;

		/* The day on which the next ISO year begins. */
		int			top = bot - (len % kDaysPerWeek);

		if (top < -3)
			top += kDaysPerWeek;
		top += len;
		if (yday >= top)
		{
			base++;
			week = 1;
			break;
		}
		if (yday >= bot)
		{
			week = 1 + (yday - bot) / kDaysPerWeek;
			break;
		}
		base--;
		yday += is_leap_sum(year, base) ? 366 : 365;
	}

	if (conversion == 'V')
		add_number(week, "%02d", out);
	else if (conversion == 'g')
		add_year(year, base, false, true, out);
	else
		add_year(year, base, true, true, out);
}

static void
format_time(const char *format, const BrokenDownTime *t, Output *out)
{
	for (; *format != '\0'; format++)
	{
		if (*format != '%')
		{
			if (out->pt == out->limit)
				return;
			*out->pt++ = *format;
			continue;
		}

again:
		switch (*++format)
		{
			case 'A':
				add_text(t->week_day < 0 || t->week_day >= kDaysPerWeek ? "?"
						 : kWeekDays[t->week_day], out);
				continue;
			case 'a':
				add_text(t->week_day < 0 || t->week_day >= kDaysPerWeek ? "?"
						 : kWeekDaysShort[t->week_day], out);
				continue;
			case 'B':
				add_text(t->month < 0 || t->month >= 12 ? "?" : kMonths[t->month], out);
				continue;
			case 'b':
			case 'h':
				add_text(t->month < 0 || t->month >= 12 ? "?" : kMonthsShort[t->month], out);
				continue;
			case 'C':
				add_year(t->year, kYearBase, true, false, out);
				continue;
			case 'c':
				format_time("%a %b %e %T %Y", t, out);
				continue;
			case 'D':
			case 'x':
				format_time("%m/%d/%y", t, out);
				continue;
			case 'd':
				add_number(t->month_day, "%02d", out);
				continue;
			case 'E':
			case 'O':
				/* Locale modifiers: the next character is the conversion. */
				goto again;
			case 'e':
				add_number(t->month_day, "%2d", out);
				continue;
			case 'F':
				format_time("%Y-%m-%d", t, out);
				continue;
			case 'H':
				add_number(t->hours, "%02d", out);
				continue;
			case 'I':
				add_number(t->hours % 12 != 0 ? t->hours % 12 : 12, "%02d", out);
				continue;
			case 'j':
				add_number(t->year_day + 1, "%03d", out);
				continue;
			case 'k':
				add_number(t->hours, "%2d", out);
				continue;
			case 'l':
				add_number(t->hours % 12 != 0 ? t->hours % 12 : 12, "%2d", out);
				continue;
			case 'M':
				add_number(t->minutes, "%02d", out);
				continue;
			case 'm':
				add_number(t->month + 1, "%02d", out);
				continue;
			case 'n':
				add_text("\n", out);
				continue;
			case 'p':
				add_text(t->hours >= 12 ? "PM" : "AM", out);
				continue;
			case 'R':
				format_time("%H:%M", t, out);
				continue;
			case 'r':
				format_time("%I:%M:%S %p", t, out);
				continue;
			case 'S':
				add_number(t->seconds, "%02d", out);
				continue;
			case 'T':
			case 'X':
				format_time("%H:%M:%S", t, out);
				continue;
			case 't':
				add_text("\t", out);
				continue;
			case 'U':
				add_number((t->year_day + kDaysPerWeek - t->week_day) / kDaysPerWeek, "%02d", out);
				continue;
			case 'u':
				add_number(t->week_day == 0 ? kDaysPerWeek : t->week_day, "%d", out);
				continue;
			case 'G':
			case 'g':
			case 'V':
				add_iso_week(*format, t, out);
				continue;
			case 'v':
				format_time("%e-%b-%Y", t, out);
				continue;
			case 'W':
				add_number((t->year_day + kDaysPerWeek -
							(t->week_day != 0 ? t->week_day - 1 : kDaysPerWeek - 1)) / kDaysPerWeek,
						   "%02d", out);
				continue;
			case 'w':
				add_number(t->week_day, "%d", out);
				continue;
			case 'Y':
				add_year(t->year, kYearBase, true, true, out);
				continue;
			case 'y':
				add_year(t->year, kYearBase, false, true, out);
				continue;
			case 'Z':
				if (t->zone_abbrev != nullptr)
					add_text(t->zone_abbrev, out);
				continue;
			case 'z':
				{
					if (t->is_dst < 0)
						continue;

					long		diff = t->utc_offset;

					add_text(diff < 0 ? "-" : "+", out);
					if (diff < 0)
						diff = -diff;
					diff /= 60;
					add_number(static_cast<int>((diff / 60) * 100 + diff % 60), "%04d", out);
					continue;
				}
			case '+':
				format_time("%a %b %e %H:%M:%S %Z %Y", t, out);
				continue;
			case '\0':
				/* A '%' (or a modifier) at the end stands for a '%'. */
				add_text("%", out);
				return;
			default:
				/* '%%' and unknown conversions give the character itself. */
				break;
		}
		if (out->pt == out->limit)
			return;
		*out->pt++ = *format;
	}
}

size_t
vq_strftime(char *buffer, size_t size, const char *format, const BrokenDownTime *tm)
{
	Output		out = {buffer, buffer + size};

	if (format == nullptr)
		format = "%c";
	format_time(format, tm, &out);
	if (out.pt == out.limit)
		return 0;
	*out.pt = '\0';
	return static_cast<size_t>(out.pt - buffer);
}
