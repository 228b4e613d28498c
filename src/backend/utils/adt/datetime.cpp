/*
 * datetime.cpp
 *	  Date/time support: the date keyword and interval unit tables with
 *	  their cached lookup and start-up check, the Julian-day calendar and ISO
 *	  8601 weeks, and the time-zone abbreviation table built from the parsed
 *	  abbreviation files.
 */
#include "vortaq.h"

#include "port/vq_math.h"
#include "port/vq_strings.h"
#include "timezone/tzparser.h"
#include "utils/datetime.h"
#include "utils/guc.h"
#include "utils/timestamp.h"
#include "vqtime.h"

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// EncodeDateTime reads this with month - 1, so January sits at index 0. The null entry closes the
// list for code that walks it without a count.
const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
							   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", nullptr};

// Sunday comes first, in step with j2day and with the values of the day-of-week rows in datetktbl.
// EncodeDateTime prints the first three letters of the entry.
const char *const days[] = {"Sunday", "Monday", "Tuesday", "Wednesday",
							 "Thursday", "Friday", "Saturday", nullptr};

// The first index is isleap(year) and the second is month - 1, so day_tab[1][1] is 29.
// check_date_fields looks at it once the month is known to be 1 to 12, which keeps the index
// inside the row.
const int	day_tab[2][13] = {
	{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0},
	{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0}};

// Null until InstallTimeZoneAbbrevs is called. In that state DecodeTimezoneAbbrev finds no word,
// and decode_word goes on to the date keywords.
ZoneAbbrevTable *zoneabbrevtbl = nullptr;

namespace
{

/* The abbreviation row last found for each field position. */
const TimeZoneAbbrevToken *abbrevcache[MAXDATEFIELDS] = {};

// The value of the "dst" row, which decode_zone_or_era_word subtracts from the offset in hand. An
// offset of 18000 seconds west becomes 14400 with the modifier.
constexpr int SECS_PER_HOUR = 3600;

/* Both tables must stay sorted by token in byte order: token_search bisects them. */
constexpr DateToken datetktbl[] = {
	{"-infinity", TK_RESERVED, DF_EARLY},
	{"ad", TK_AD_BC, ERA_AD},
	{"allballs", TK_RESERVED, DF_ZULU},
	{"am", TK_AM_PM, MERIDIAN_AM},
	{"apr", TK_MONTH, 4},
	{"april", TK_MONTH, 4},
	{"at", TK_IGNORE, 0},
	{"aug", TK_MONTH, 8},
	{"august", TK_MONTH, 8},
	{"bc", TK_AD_BC, ERA_BC},
	{"current", TK_RESERVED, DF_CURRENT},
	{"d", TK_UNITS, DF_DAY},
	{"dec", TK_MONTH, 12},
	{"december", TK_MONTH, 12},
	{"dow", TK_UNITS, DF_DOW},
	{"doy", TK_UNITS, DF_DOY},
	{"dst", TK_DST_MODIFIER, SECS_PER_HOUR},
	{"epoch", TK_RESERVED, DF_EPOCH},
	{"feb", TK_MONTH, 2},
	{"february", TK_MONTH, 2},
	{"fri", TK_DAY_OF_WEEK, 5},
	{"friday", TK_DAY_OF_WEEK, 5},
	{"h", TK_UNITS, DF_HOUR},
	{"infinity", TK_RESERVED, DF_LATE},
	{"invalid", TK_RESERVED, DF_INVALID},
	{"isodow", TK_UNITS, DF_ISO_DOW},
	{"isoyear", TK_UNITS, DF_ISO_YEAR},
	{"j", TK_UNITS, DF_JULIAN},
	{"jan", TK_MONTH, 1},
	{"january", TK_MONTH, 1},
	{"jd", TK_UNITS, DF_JULIAN},
	{"jul", TK_MONTH, 7},
	{"julian", TK_UNITS, DF_JULIAN},
	{"july", TK_MONTH, 7},
	{"jun", TK_MONTH, 6},
	{"june", TK_MONTH, 6},
	{"m", TK_UNITS, DF_MONTH},
	{"mar", TK_MONTH, 3},
	{"march", TK_MONTH, 3},
	{"may", TK_MONTH, 5},
	{"mm", TK_UNITS, DF_MINUTE},
	{"mon", TK_DAY_OF_WEEK, 1},
	{"monday", TK_DAY_OF_WEEK, 1},
	{"nov", TK_MONTH, 11},
	{"november", TK_MONTH, 11},
	{"now", TK_RESERVED, DF_NOW},
	{"oct", TK_MONTH, 10},
	{"october", TK_MONTH, 10},
	{"on", TK_IGNORE, 0},
	{"pm", TK_AM_PM, MERIDIAN_PM},
	{"s", TK_UNITS, DF_SECOND},
	{"sat", TK_DAY_OF_WEEK, 6},
	{"saturday", TK_DAY_OF_WEEK, 6},
	{"sep", TK_MONTH, 9},
	{"sept", TK_MONTH, 9},
	{"september", TK_MONTH, 9},
	{"sun", TK_DAY_OF_WEEK, 0},
	{"sunday", TK_DAY_OF_WEEK, 0},
	{"t", TK_ISO_TIME, DF_TIME},
	{"thu", TK_DAY_OF_WEEK, 4},
	{"thur", TK_DAY_OF_WEEK, 4},
	{"thurs", TK_DAY_OF_WEEK, 4},
	{"thursday", TK_DAY_OF_WEEK, 4},
	{"today", TK_RESERVED, DF_TODAY},
	{"tomorrow", TK_RESERVED, DF_TOMORROW},
	{"tue", TK_DAY_OF_WEEK, 2},
	{"tues", TK_DAY_OF_WEEK, 2},
	{"tuesday", TK_DAY_OF_WEEK, 2},
	{"undefined", TK_RESERVED, DF_INVALID},
	{"wed", TK_DAY_OF_WEEK, 3},
	{"wednesday", TK_DAY_OF_WEEK, 3},
	{"weds", TK_DAY_OF_WEEK, 3},
	{"y", TK_UNITS, DF_YEAR},
	{"yesterday", TK_RESERVED, DF_YESTERDAY},
};

// The units of interval input, apart from datetktbl because the same word can differ: "m" is a
// minute here and a month there, "dec" a decade rather than December, "mon" a month rather than
// Monday. Words are compared on at most TOKMAXLEN characters, so long names are stored cut, as in
// "microsecon".
constexpr DateToken deltatktbl[] = {
	{"@", TK_IGNORE, 0},
	{"ago", TK_AGO, 0},
	{"c", TK_UNITS, DF_CENTURY},
	{"cent", TK_UNITS, DF_CENTURY},
	{"centuries", TK_UNITS, DF_CENTURY},
	{"century", TK_UNITS, DF_CENTURY},
	{"d", TK_UNITS, DF_DAY},
	{"day", TK_UNITS, DF_DAY},
	{"days", TK_UNITS, DF_DAY},
	{"dec", TK_UNITS, DF_DECADE},
	{"decade", TK_UNITS, DF_DECADE},
	{"decades", TK_UNITS, DF_DECADE},
	{"decs", TK_UNITS, DF_DECADE},
	{"h", TK_UNITS, DF_HOUR},
	{"hour", TK_UNITS, DF_HOUR},
	{"hours", TK_UNITS, DF_HOUR},
	{"hr", TK_UNITS, DF_HOUR},
	{"hrs", TK_UNITS, DF_HOUR},
	{"invalid", TK_RESERVED, DF_INVALID},
	{"m", TK_UNITS, DF_MINUTE},
	{"microsecon", TK_UNITS, DF_MICROSECOND},
	{"mil", TK_UNITS, DF_MILLENNIUM},
	{"millennia", TK_UNITS, DF_MILLENNIUM},
	{"millennium", TK_UNITS, DF_MILLENNIUM},
	{"millisecon", TK_UNITS, DF_MILLISECOND},
	{"mils", TK_UNITS, DF_MILLENNIUM},
	{"min", TK_UNITS, DF_MINUTE},
	{"mins", TK_UNITS, DF_MINUTE},
	{"minute", TK_UNITS, DF_MINUTE},
	{"minutes", TK_UNITS, DF_MINUTE},
	{"mon", TK_UNITS, DF_MONTH},
	{"mons", TK_UNITS, DF_MONTH},
	{"month", TK_UNITS, DF_MONTH},
	{"months", TK_UNITS, DF_MONTH},
	{"ms", TK_UNITS, DF_MILLISECOND},
	{"msec", TK_UNITS, DF_MILLISECOND},
	{"msecond", TK_UNITS, DF_MILLISECOND},
	{"mseconds", TK_UNITS, DF_MILLISECOND},
	{"msecs", TK_UNITS, DF_MILLISECOND},
	{"qtr", TK_UNITS, DF_QUARTER},
	{"quarter", TK_UNITS, DF_QUARTER},
	{"s", TK_UNITS, DF_SECOND},
	{"sec", TK_UNITS, DF_SECOND},
	{"second", TK_UNITS, DF_SECOND},
	{"seconds", TK_UNITS, DF_SECOND},
	{"secs", TK_UNITS, DF_SECOND},
	{"timezone", TK_UNITS, DF_ZONE},
	{"timezone_h", TK_UNITS, DF_ZONE_HOUR},
	{"timezone_m", TK_UNITS, DF_ZONE_MINUTE},
	{"undefined", TK_RESERVED, DF_INVALID},
	{"us", TK_UNITS, DF_MICROSECOND},
	{"usec", TK_UNITS, DF_MICROSECOND},
	{"usecond", TK_UNITS, DF_MICROSECOND},
	{"useconds", TK_UNITS, DF_MICROSECOND},
	{"usecs", TK_UNITS, DF_MICROSECOND},
	{"w", TK_UNITS, DF_WEEK},
	{"week", TK_UNITS, DF_WEEK},
	{"weeks", TK_UNITS, DF_WEEK},
	{"y", TK_UNITS, DF_YEAR},
	{"year", TK_UNITS, DF_YEAR},
	{"years", TK_UNITS, DF_YEAR},
	{"yr", TK_UNITS, DF_YEAR},
	{"yrs", TK_UNITS, DF_YEAR},
};

// The binary search takes this as its row count, so it follows the table when rows come or go.
constexpr int szdatetktbl = lengthof(datetktbl);
constexpr int szdeltatktbl = lengthof(deltatktbl);

// Adding or removing a row means changing the count here as well. Order is not covered by this
// line; CheckDateTokenTables tests that at run time.
static_assert(szdatetktbl == 74 && szdeltatktbl == 63);

/*
 * The row last found for each field position, so that parsing many texts
 * of one shape costs one comparison per word.
 */
const DateToken *datecache[MAXDATEFIELDS] = {};
// Kept apart from datecache because DecodeUnits searches another table: a row remembered for one
// table would give a wrong meaning for the same word in the other.
const DateToken *deltacache[MAXDATEFIELDS] = {};

// Looks up a word by trying the row remembered for this field position, then bisecting the table.
// It returns the kind of the row and puts its value in *val, or TK_NOT_FOUND and 0. The word must
// already be in lower case, as ParseDateTime leaves it, because the comparison is byte by byte.
int
cached_lookup(const DateToken **cache, int field, const char *lowtoken,
			  const DateToken *table, int nel, int *val)
{
	const DateToken *tp = nullptr;
	// A field number outside the cache array is allowed. The lookup then goes straight to the
	// table and nothing is remembered.
	bool		slot = field >= 0 && field < MAXDATEFIELDS;

	if (slot)
		tp = cache[field];
	// The test has the same length limit as token_search, so a cache hit and a full search accept
	// the same words.
	if (tp == nullptr || strncmp(lowtoken, tp->token, TOKMAXLEN) != 0)
		tp = token_search(lowtoken, table, nel);
	if (tp == nullptr)
	{
		*val = 0;
		return TK_NOT_FOUND;
	}
	// Reached for a found word only: an unknown word leaves the remembered row in place. The rows
	// are constants, so a cached pointer cannot go stale.
	if (slot)
		cache[field] = tp;
	*val = tp->value;
	return tp->kind;
}
}

/*
 * Julian day number of a proleptic Gregorian date (astronomical year).
 * Exact from 4714-11-24 BC (day 0) onwards.
 */
int
date2j(int y, int m, int d)
{
	// The year is counted from March, which puts the leap day at its end. March becomes month 4,
	// while January and February become months 14 and 15 of the year before.
	if (m > 2)
	{
		m += 1;
		// The 4800 years keep y positive from 4714 BC on (year -4713 gives 87). Integer division
		// truncates toward zero, so a negative y would round the leap-year terms the wrong way.
		y += 4800;
	}
	else
	{
		m += 13;
		y += 4799;
	}

	// Worked for 2000-01-01: m is 14, y is 6799 and century is 67. The sum is 2481635 - 32167 +
	// 1699 - 67 + 16 + 428 + 1 = 2451545.
	int			century = y / 100;

	return y * 365 - 32167 + y / 4 - century + century / 4 + 7834 * m / 256 + d;
}

// The inverse of date2j. It strips 400-year cycles of 146097 days, then 4-year cycles of 1461
// days, and finds the month from the remaining day. The year comes back in astronomical form,
// where 0 is 1 BC and -1 is 2 BC.
void
j2date(int jd, int *year, int *month, int *day)
{
	/* Unsigned so that days up to 2^31 - 1 do not overflow on the way. */
	unsigned int julian = static_cast<unsigned int>(jd) + 32044;
	unsigned int quad = julian / 146097;
	unsigned int extra = (julian - quad * 146097) * 4 + 3;

	// Adds back the leap days that the Gregorian calendar drops, three for each full 400 years and
	// one for each full century in the current cycle. After this each group of four years has 1461
	// days and the plain division below is exact.
	julian += 60 + quad * 3 + extra / 146097;
	quad = julian / 1461;
	julian -= quad * 1461;

	int			y = static_cast<int>(julian * 4 / 1461);

	// Turns the day of the year into one counted from March, with an offset that suits the month
	// formula below. Year 0 of each group of four is the leap year, hence the modulus of 366 for
	// it.
	julian = ((y != 0) ? ((julian + 305) % 365) : ((julian + 306) % 366)) + 123;
	y += static_cast<int>(quad * 4);
	*year = y - 4800;
	// From here quad is the shifted month that date2j uses, 4 for March up to 15 for February. So
	// (quad + 10) % 12 + 1 gives 3 for 4 and 2 for 15.
	quad = julian * 2141 / 65536;
	*day = static_cast<int>(julian - 7834 * quad / 256);
	*month = static_cast<int>((quad + 10) % 12 + 1);
}

// Weekday of a Julian day, 0 for Sunday to 6 for Saturday. Day 2451545, 2000-01-01, gives 2451546
// % 7 = 6, a Saturday. The unsigned sum lets the largest int pass without overflow; the result is
// meant for days from 0 up.
int
j2day(int jd)
{
	return static_cast<int>((static_cast<unsigned int>(jd) + 1) % 7);
}

namespace
{
/* Julian day of the Monday that starts ISO week 1 of year. */
int
isoweek1_start(int year)
{
	// January 4 lies in ISO week 1 of its year by the standard's rule, so the Monday on or before
	// it starts that week. For 2000 it is day 2451548, a Tuesday; j2day of the day before is 1,
	// and the result is 2451547, January 3.
	int			day4 = date2j(year, 1, 4);

	return day4 - j2day(day4 - 1);
}
}

// Julian day of the Monday of the given ISO week. The week is not range-checked: week 0 gives the
// Monday before week 1, and a number past the last week runs on into the next year.
int
isoweek2j(int year, int week)
{
	return (week - 1) * 7 + isoweek1_start(year);
}

// On entry *year is the ISO year. On return the three outputs hold the calendar date of the
// Monday, whose year can be the one before: week 1 of 2025 starts on 2024-12-30.
void
isoweek2date(int woy, int *year, int *mon, int *mday)
{
	j2date(isoweek2j(*year, woy), year, mon, mday);
}

// Like isoweek2date with a weekday added, numbered 1 for Sunday to 7 for Saturday. Monday (2) adds
// nothing to the start of the week and Saturday adds 5. *year is read as the ISO year and
// overwritten with the calendar year.
void
isoweekdate2date(int isoweek, int wday, int *year, int *mon, int *mday)
{
	int			jday = isoweek2j(*year, isoweek);

	/* Sunday (1) ends the ISO week. */
	jday += (wday > 1) ? wday - 2 : 6;
	j2date(jday, year, mon, mday);
}

namespace
{
/*
 * The ISO week-numbering year (relative to year: -1, 0 or +1) and week of a
 * date.
 */
void
iso_week_of(int year, int mon, int mday, int *yearshift, int *week)
{
	int			dayn = date2j(year, mon, mday);
	int			start = isoweek1_start(year);

	*yearshift = 0;
	// The first days of January can belong to the last week of the year before. 2021-01-01 falls
	// before Monday 2021-01-04, so it is counted from 2019-12-30: 368 / 7 + 1 = 53, week 53 of
	// 2020.
	if (dayn < start)
	{
		start = isoweek1_start(year - 1);
		*yearshift = -1;
	}
	*week = (dayn - start) / 7 + 1;
	// The last days of December can belong to week 1 of the next year. 2024-12-30 first counts as
	// week 53, but it is the Monday that starts 2025, so it becomes week 1 with a shift of 1.
	// Below week 52 the next year cannot have begun, and the extra calculation is skipped.
	if (*week >= 52)
	{
		int			next = isoweek1_start(year + 1);

		if (dayn >= next)
		{
			*week = (dayn - next) / 7 + 1;
			*yearshift = 1;
		}
	}
}
}

// Week number alone. Near New Year it must be paired with date2isoyear and not with the calendar
// year, because both come from the same year choice in iso_week_of.
int
date2isoweek(int year, int mon, int mday)
{
	int			shift;
	int			week;

	iso_week_of(year, mon, mday, &shift, &week);
	return week;
}

// The year that goes with date2isoweek. It differs from the calendar year by at most one.
int
date2isoyear(int year, int mon, int mday)
{
	int			shift;
	int			week;

	iso_week_of(year, mon, mday, &shift, &week);
	return year + shift;
}

// Day number within the ISO year, 1 for the Monday of week 1. The ISO year of the date is found
// first, so the result stays positive for early January dates that belong to the year before.
int
date2isoyearday(int year, int mon, int mday)
{
	return date2j(year, mon, mday) - isoweek2j(date2isoyear(year, mon, mday), 1) + 1;
}

// Binary search over rows sorted in byte order; null when the word is absent. nel may be 0,
// because last then lies below first and the loop does not start.
const DateToken *
token_search(const char *word, const DateToken *base, int nel)
{
	const DateToken *first = base;
	const DateToken *last = base + nel - 1;

	while (last >= first)
	{
		const DateToken *mid = first + (last - first) / 2;
		// Comparing the first byte settles most steps without a call to strncmp. The bytes are
		// taken as unsigned to agree with the order that strcmp, and so CheckDateTokenTable, uses.
		int			result = static_cast<unsigned char>(word[0]) -
			static_cast<unsigned char>(mid->token[0]);

		if (result == 0)
		{
			// At most TOKMAXLEN characters count, so a longer input word matches a row that holds
			// its first TOKMAXLEN characters.
			result = strncmp(word, mid->token, TOKMAXLEN);
			if (result == 0)
				return mid;
		}
		if (result < 0)
			last = mid - 1;
		else
			first = mid + 1;
	}
	return nullptr;
}

// Date and time keywords. The meaning of *val depends on the returned kind: a month number for
// TK_MONTH, a weekday for TK_DAY_OF_WEEK, a DF_ code for TK_UNITS and TK_RESERVED.
int
DecodeSpecial(int field, const char *lowtoken, int *val)
{
	return cached_lookup(datecache, field, lowtoken, datetktbl, szdatetktbl, val);
}

int
DecodeUnits(int field, const char *lowtoken, int *val)
{
	return cached_lookup(deltacache, field, lowtoken, deltatktbl, szdeltatktbl, val);
}

// Tests what token_search relies on: tokens that fit and that rise strictly, so a duplicate counts
// as an ordering error too. The result is false after any fault, and the details go to the log.
bool
CheckDateTokenTable(const char *tablename, const DateToken *base, int nel)
{
	bool		ok = true;

	for (int i = 0; i < nel; i++)
	{
		// An overlong token ends the check at once, since the strcmp below and its message need
		// tokens that end within their length. Ordering faults do not end it, so each of them is
		// logged.
		if (strnlen(base[i].token, TOKMAXLEN + 1) > TOKMAXLEN)
		{
			elog(LOG, "token too long in %s table: \"%.*s\"", tablename, TOKMAXLEN + 1,
				 base[i].token);
			return false;
		}
		if (i > 0 && strcmp(base[i - 1].token, base[i].token) >= 0)
		{
			elog(LOG, "ordering error in %s table: \"%s\" >= \"%s\"", tablename,
				 base[i - 1].token, base[i].token);
			ok = false;
		}
	}
	return ok;
}

bool
CheckDateTokenTables(void)
{
	bool		ok = true;

	// The &= form runs the second check even when the first has failed, so one start shows the
	// faults of both tables.
	ok &= CheckDateTokenTable("datetktbl", datetktbl, szdatetktbl);
	ok &= CheckDateTokenTable("deltatktbl", deltatktbl, szdeltatktbl);
	return ok;
}

// Makes a table from ConvertTimeZoneAbbrevs the current one. The cached pointers aim at rows of
// the former table and must go in the same step, or a later lookup would read rows that no longer
// apply. The former table is not freed here.
void
InstallTimeZoneAbbrevs(ZoneAbbrevTable *table)
{
	zoneabbrevtbl = table;
	memset(abbrevcache, 0, sizeof abbrevcache);
}

// Finds a word in the installed abbreviation table. A fixed or daylight abbreviation gives its
// offset in seconds east of Greenwich, which callers negate for *tzp. A dynamic one leaves *offset
// at 0 and gives the zone, whose rules decide the offset once the date is known.
int
DecodeTimezoneAbbrev(int field, const char *lowtoken, int *offset, vq_tz **tz)
{
	*offset = 0;
	*tz = nullptr;
	if (zoneabbrevtbl == nullptr)
		return TK_NOT_FOUND;

	const TimeZoneAbbrevToken *tp = nullptr;
	bool		slot = field >= 0 && field < MAXDATEFIELDS;

	// Remembers the last row per field position as cached_lookup does, with its own array because
	// the rows are of another type and can be replaced.
	if (slot)
		tp = abbrevcache[field];
	if (tp == nullptr || strncmp(lowtoken, tp->token, TOKMAXLEN) != 0)
	{
		/* the rows are sorted by token; compare at most TOKMAXLEN characters */
		const TimeZoneAbbrevToken *base = zoneabbrevtbl->abbrevs;
		int			lo = 0;
		int			hi = zoneabbrevtbl->numabbrevs - 1;

		tp = nullptr;
		while (lo <= hi)
		{
			int			mid = lo + (hi - lo) / 2;
			int			cmp = strncmp(lowtoken, base[mid].token, TOKMAXLEN);

			if (cmp == 0)
			{
				tp = &base[mid];
				break;
			}
			if (cmp < 0)
				hi = mid - 1;
			else
				lo = mid + 1;
		}
	}
	if (tp == nullptr)
		return TK_NOT_FOUND;
	if (slot)
		abbrevcache[field] = tp;
	// The kind decides which output is filled. Daylight and Fixed both carry a plain offset and
	// differ in the returned code, from which decode_zone_or_era_word sets is_dst.
	switch (tp->kind)
	{
		case AbbrevKind::Dynamic:
			*tz = FetchDynamicTimeZone(zoneabbrevtbl, tp);
			return TK_DYNAMIC_ZONE;
		case AbbrevKind::Daylight:
			*offset = tp->value;
			return TK_DST_ZONE;
		case AbbrevKind::Fixed:
			break;
	}
	*offset = tp->value;
	return TK_ZONE;
}

// Loads the zone that a dynamic abbreviation names, on its first use rather than when the table is
// built. A bad name in the abbreviation file therefore raises its ERROR when the abbreviation is
// met in input. The result is not null.
vq_tz *
FetchDynamicTimeZone(const ZoneAbbrevTable *tbl, const TimeZoneAbbrevToken *tp)
{
	const char *name = TimeZoneAbbrevZoneName(tbl, tp);
	vq_tz	   *tz = vq_tzset(name);

	/* The zone cache keeps a loaded zone for the process, so nothing is kept here. */
	if (tz == nullptr)
		ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR),
						errmsg("time zone \"%s\" not recognized", name),
						errdetail("This time zone name appears in the configuration file for "
								  "time zone abbreviation \"%s\".", tp->token)));
	return tz;
}

namespace
{
/*
 * The displacement of a local time in a zone, and the UTC instant (seconds
 * since 1970) it stands for.  Out-of-range times resolve to UTC.
 */
int
determine_offset_internal(BrokenDownTime *tm, const vq_tz *tzp, ZoneSeconds *tp)
{
	// The common way out for a date or sum out of range: offset 0, instant 0 and no daylight time,
	// returned as an ordinary result and not as an error.
	auto		overflow = [&]() {
		tm->is_dst = 0;
		*tp = 0;
		return 0;
	};

	if (!IS_VALID_JULIAN(tm->year, tm->month, tm->month_day))
		return overflow();

	int64		date = date2j(tm->year, tm->month, tm->month_day) - UNIX_EPOCH_JDATE;
	// The 64-bit constant makes the hour and minute product 64-bit, so large fields do not
	// overflow an int here.
	int64		sec = tm->seconds + (tm->minutes + tm->hours * int64(60)) * 60;
	int64		local;

	// local counts the seconds since 1970 as if the clock time were UTC. The true instant is local
	// minus the zone's offset, which depends on the instant itself; the code below tries the
	// offsets on both sides of the nearby transition.
	if (__builtin_mul_overflow(date, int64(SECS_PER_DAY), &local) ||
		__builtin_add_overflow(local, sec, &local))
		return overflow();

	int32		before_gmtoff;
	int32		after_gmtoff;
	int			before_isdst;
	int			after_isdst;
	ZoneSeconds boundary;
	int64		probe;

	// Starting the search one day early makes a transition close to the local time the next one
	// found, whichever side of it the time is on. Started at local itself, the search could miss a
	// transition just passed.
	if (__builtin_sub_overflow(local, int64(SECS_PER_DAY), &probe))
		return overflow();

	int			res = vq_next_dst_boundary(probe, &before_gmtoff, &before_isdst, &boundary,
										   &after_gmtoff, &after_isdst, tzp);

	if (res < 0)
		return overflow();
	/* The chosen side of the transition gives the flag, instant and displacement. */
	auto		take = [&](int isdst, ZoneSeconds instant, int32 gmtoff) {
		tm->is_dst = isdst;
		*tp = instant;
		return -gmtoff;
	};

	// No later transition exists, so a single offset holds and there is nothing to choose.
	if (res == 0)
		return take(before_isdst, local - before_gmtoff, before_gmtoff);

	ZoneSeconds beforetime = local - before_gmtoff;
	ZoneSeconds aftertime = local - after_gmtoff;

	// Both readings fall before the transition, so the old offset holds; the next test is its
	// mirror for the new offset. What passes both tests lies in a gap or an overlap.
	if (beforetime < boundary && aftertime < boundary)
		return take(before_isdst, beforetime, before_gmtoff);
	if (beforetime > boundary && aftertime >= boundary)
		return take(after_isdst, aftertime, after_gmtoff);
	/* A gap takes the offset before the transition, an overlap the later reading. */
	if (beforetime > aftertime)
		return take(before_isdst, beforetime, before_gmtoff);
	// New York, 02:30 in the spring gap: with the transition at 07:00 UTC, the old offset gives
	// 07:30 and the new one 06:30, so the test above keeps the old. 01:30 in the autumn overlap
	// gives 05:30 and 06:30 around 06:00, and this line takes 06:30, standard time.
	return take(after_isdst, aftertime, after_gmtoff);
}

/* What abbr meant in tzp at instant t: the displacement, and the DST flag. */
int
abbrev_offset_at(ZoneSeconds t, const char *abbr, const vq_tz *tzp, int *isdst)
{
	char		upabbr[256];
	int32		gmtoff;

	// Input words arrive in lower case, so the copy is turned to upper case for the search in the
	// zone's own abbreviations. The error message keeps the word as given.
	strlcpy(upabbr, abbr, sizeof upabbr);
	for (char *p = upabbr; *p != '\0'; p++)
		*p = static_cast<char>(vq_toupper(static_cast<unsigned char>(*p)));
	if (!vq_interpret_timezone_abbrev(upabbr, t, &gmtoff, isdst, tzp))
		ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR),
						errmsg("time zone abbreviation \"%s\" is not used in time zone \"%s\"",
							   abbr, vq_get_timezone_name(tzp))));
	// The zone data counts seconds east of Greenwich and the callers want seconds west, hence the
	// change of sign.
	return -gmtoff;
}
}

// Seconds west of Greenwich for a local time in a zone. It also sets tm->is_dst, which
// EncodeDateTime later reads to decide whether a zone may be printed.
int
DetermineTimeZoneOffset(BrokenDownTime *tm, const vq_tz *tzp)
{
	ZoneSeconds t;

	return determine_offset_internal(tm, tzp, &t);
}

int
DetermineTimeZoneAbbrevOffset(BrokenDownTime *tm, const char *abbr, const vq_tz *tzp)
{
	ZoneSeconds t;
	// The first step works on a copy because it stores the daylight flag of the zone at that time.
	// The flag wanted is the one that belongs to the abbreviation, set below.
	BrokenDownTime probe = *tm;

	determine_offset_internal(&probe, tzp, &t);

	int			isdst;
	int			offset = abbrev_offset_at(t, abbr, tzp, &isdst);

	tm->is_dst = isdst;
	return offset;
}

// The same question for a known instant instead of a local time, so no transition has to be
// resolved first.
int
DetermineTimeZoneAbbrevOffsetTS(int64 ts, const char *abbr, const vq_tz *tzp, int *isdst)
{
	return abbrev_offset_at(timestamptz_to_time_t(ts), abbr, tzp, isdst);
}

// Packs the parsed entries into one malloc block: header, rows, then zone names. The caller owns
// the block and can release it with a single free; null means out of memory. Rows keep the order
// of the input, which must be sorted by abbreviation because DecodeTimezoneAbbrev bisects them.
ZoneAbbrevTable *
ConvertTimeZoneAbbrevs(TimeZoneAbbrevEntry *abbrevs, int n)
{
	/* The tokens, then the zone names of the dynamic ones. */
	Size		size = offsetof(ZoneAbbrevTable, abbrevs) +
		sizeof(TimeZoneAbbrevToken) * static_cast<Size>(Max(n, 1));

	for (int i = 0; i < n; i++)
		if (abbrevs[i].zone != nullptr)
			size += strlen(abbrevs[i].zone) + 1;

	auto	   *tbl = static_cast<ZoneAbbrevTable *>(malloc(size));

	if (tbl == nullptr)
		return nullptr;
	memset(tbl, 0, size);
	tbl->tblsize = size;
	tbl->numabbrevs = n;

	// names is the byte position of the next zone name, beginning right after the rows. It must
	// use the same Max(n, 1) as the size above, or the last name would run past the block.
	Size		names = offsetof(ZoneAbbrevTable, abbrevs) +
		sizeof(TimeZoneAbbrevToken) * static_cast<Size>(Max(n, 1));

	for (int i = 0; i < n; i++)
	{
		TimeZoneAbbrevToken *tok = &tbl->abbrevs[i];

		strlcpy(tok->token, abbrevs[i].abbrev, sizeof tok->token);
		if (abbrevs[i].zone != nullptr)
		{
			tok->kind = AbbrevKind::Dynamic;
			// For a dynamic row the value is no offset in seconds but the position of the zone
			// name, in bytes from the start of the table. With a position in place of a pointer,
			// the block can be copied elsewhere as a whole.
			tok->value = static_cast<int32>(names);
			strcpy(reinterpret_cast<char *>(tbl) + names, abbrevs[i].zone);
			names += strlen(abbrevs[i].zone) + 1;
		}
		else
		{
			tok->kind = abbrevs[i].is_dst ? AbbrevKind::Daylight : AbbrevKind::Fixed;
			tok->value = abbrevs[i].offset;
		}
	}
	return tbl;
}

/*
 * The tokenizer and the decoders of single fields.  They never raise
 * errors: they return a result that DateTimeParseError reports, and work
 * in the caller's buffers only.
 */

int			DateStyle = USE_ISO_DATES;
// The order assumed for all-numeric dates where the digits do not show it. decode_number_field
// reads it on input, and the encoders use it to put the day or the month first.
int			DateOrder = ORDER_MDY;

namespace
{
/* The character classes, ASCII answered without a call to the C library (port/vq_strings.h). */
inline bool
is_space(char c)
{
	return vq_isspace(static_cast<unsigned char>(c));
}

// Plain ASCII digits, independent of the locale; no cast is needed since bytes above 127 fail the
// range test however char is signed.
inline bool
is_digit(char c)
{
	return c >= '0' && c <= '9';
}

inline bool
is_alpha(char c)
{
	return vq_isalpha(static_cast<unsigned char>(c));
}

inline bool
is_alnum(char c)
{
	return is_digit(c) || is_alpha(c);
}

inline char
lower(char c)
{
	return static_cast<char>(vq_tolower(static_cast<unsigned char>(c)));
}

/*
 * A decimal number read as strtol reads it (leading white space, a sign,
 * digits; *end after the digits, or at str when there are none) into an
 * int: false on overflow of the 32-bit range.  Read here rather than by
 * strtol, which weighs on every date and time parsed.
 */
bool
strtoint(const char *str, char **end, int *result)
{
	const char *p = str;

	while (is_space(*p))
		p++;

	const bool	negative = *p == '-';

	if (*p == '-' || *p == '+')
		p++;
	// Missing digits are not a failure: the result is 0 and *end equals str. Callers notice by
	// looking at the byte *end points to, or by comparing it with str as decode_number_field does.
	if (!is_digit(*p))
	{
		*end = const_cast<char *>(str);
		*result = 0;
		return true;
	}

	/* Past 2^31 the number is out of range however it goes on; the digits are still consumed. */
	constexpr uint64 kBeyond = uint64(1) << 31;
	uint64		magnitude = 0;

	// Once past 2^31 the magnitude stops growing, so the 64-bit value cannot wrap however many
	// digits follow, and *end still lands after the last digit.
	for (; is_digit(*p); p++)
		if (magnitude <= kBeyond)
			magnitude = magnitude * 10 + static_cast<uint64>(*p - '0');
	*end = const_cast<char *>(p);
	// The negative side reaches one further: "-2147483648" is accepted and "2147483648" is not. On
	// failure *result keeps its old value.
	if (magnitude > (negative ? kBeyond : kBeyond - 1))
		return false;
	*result = negative ? static_cast<int>(-static_cast<int64>(magnitude)) : static_cast<int>(magnitude);
	return true;
}
}

// Splits the text into fields and gives each a rough type from its shape alone. "2001-02-03
// 04:05:06+01" becomes DF_DATE, DF_TIME and DF_ZONE. Words are copied in lower case, as the
// keyword tables need. The field pointers aim into workbuf, which must live as long as they are
// used, and the decoders later cut those fields in place.
int
ParseDateTime(const char *timestr, char *workbuf, size_t buflen, char **field, int *ftype,
			  int maxfields, int *numfields)
{
	int			nf = 0;
	const char *cp = timestr;
	char	   *bufp = workbuf;
	const char *bufend = workbuf + buflen;

	/* Room for the byte and the field's terminator. */
#define APPEND_CHAR(bufptr, end, newchar) \
	do { \
		if (((bufptr) + 1) >= (end)) \
			return PARSE_BAD_FORMAT; \
		*(bufptr)++ = (newchar); \
	} while (0)

	while (*cp != '\0')
	{
		if (is_space(*cp))
		{
			cp++;
			continue;
		}
		// Tested before a new field is stored, so field and ftype are not written past maxfields.
		// Trailing blanks do not reach this test.
		if (nf >= maxfields)
			return PARSE_BAD_FORMAT;
		field[nf] = bufp;

		if (is_digit(*cp))
		{
			APPEND_CHAR(bufp, bufend, *cp++);
			while (is_digit(*cp))
				APPEND_CHAR(bufp, bufend, *cp++);
			// A number followed by a colon is a time. The whole run of digits, colons and points
			// is taken without judging it; decode_clock_time does that.
			if (*cp == ':')
			{
				ftype[nf] = DF_TIME;
				APPEND_CHAR(bufp, bufend, *cp++);
				while (is_digit(*cp) || *cp == ':' || *cp == '.')
					APPEND_CHAR(bufp, bufend, *cp++);
			}
			else if (*cp == '-' || *cp == '/' || *cp == '.')
			{
				char		delim = *cp;

				APPEND_CHAR(bufp, bufend, *cp++);
				if (is_digit(*cp))
				{
					// One point between digits makes a number, as in "12.5", while a dash or slash
					// makes a date. A second delimiter of the same sort settles it as a date:
					// "1.2.2003".
					ftype[nf] = (delim == '.') ? DF_NUMBER : DF_DATE;
					while (is_digit(*cp))
						APPEND_CHAR(bufp, bufend, *cp++);
					if (*cp == delim)
					{
						ftype[nf] = DF_DATE;
						APPEND_CHAR(bufp, bufend, *cp++);
						while (is_digit(*cp) || *cp == delim)
							APPEND_CHAR(bufp, bufend, *cp++);
					}
				}
				else
				{
					// A delimiter without a digit after it starts a text month, as in
					// "2001-feb-03", which is kept whole and in lower case.
					ftype[nf] = DF_DATE;
					while (is_alnum(*cp) || *cp == delim)
						APPEND_CHAR(bufp, bufend, lower(*cp++));
				}
			}
			else
				ftype[nf] = DF_NUMBER;
		}
		else if (*cp == '.')
		{
			APPEND_CHAR(bufp, bufend, *cp++);
			while (is_digit(*cp))
				APPEND_CHAR(bufp, bufend, *cp++);
			ftype[nf] = DF_NUMBER;
		}
		else if (is_alpha(*cp))
		{
			ftype[nf] = DF_STRING;
			APPEND_CHAR(bufp, bufend, lower(*cp++));
			while (is_alpha(*cp))
				APPEND_CHAR(bufp, bufend, lower(*cp++));

			/*
			 * A date with a text month ("feb-03-2001") or a zone name
			 * ("america/new_york", "etc/gmt+5"); a keyword followed by
			 * digits ("j2451545") stays apart.
			 */
			bool		is_date = false;

			if (*cp == '-' || *cp == '/' || *cp == '.')
				is_date = true;
			else if (*cp == '+' || is_digit(*cp))
			{
				*bufp = '\0';
				// The word is ended for the lookup without moving bufp, so the next append writes
				// over the terminator. "j" is a known keyword and "2451545" starts its own field;
				// "gmt" is not in the table, so "gmt+5" stays one field.
				is_date = token_search(field[nf], datetktbl, szdatetktbl) == nullptr;
			}
			if (is_date)
			{
				ftype[nf] = DF_DATE;
				do
				{
					APPEND_CHAR(bufp, bufend, lower(*cp++));
				} while (*cp == '+' || *cp == '-' || *cp == '/' || *cp == '_' || *cp == '.' ||
						 *cp == ':' || is_alnum(*cp));
			}
		}
		else if (*cp == '+' || *cp == '-')
		{
			APPEND_CHAR(bufp, bufend, *cp++);
			// Blanks between a sign and its value are dropped, so "- 8" and "-8" give the same
			// field.
			while (is_space(*cp))
				cp++;
			if (is_digit(*cp))
			{
				ftype[nf] = DF_ZONE;
				APPEND_CHAR(bufp, bufend, *cp++);
				while (is_digit(*cp) || *cp == ':' || *cp == '.' || *cp == '-')
					APPEND_CHAR(bufp, bufend, *cp++);
			}
			else if (is_alpha(*cp))
			{
				// A sign before a word, as in "-infinity", makes one special field with the sign
				// included.
				ftype[nf] = DF_SPECIAL;
				APPEND_CHAR(bufp, bufend, lower(*cp++));
				while (is_alpha(*cp))
					APPEND_CHAR(bufp, bufend, lower(*cp++));
			}
			else
				return PARSE_BAD_FORMAT;
		}
		else if (ispunct(static_cast<unsigned char>(*cp)))
		{
			// Other punctuation, such as the comma in "Feb 3, 2001", separates fields and is left
			// out. field[nf] was set, but nf has not moved, so the next field sets it again.
			cp++;
			continue;
		}
		else
			return PARSE_BAD_FORMAT;

		*bufp++ = '\0';
		nf++;
	}
#undef APPEND_CHAR

	*numfields = nf;
	return PARSE_OK;
}

// Reads a fraction from its point to the end of the string, in microseconds: ".5" gives 500000.
// Rounding can give a full 1000000, as for ".9999996", which is why the range checks of the
// callers allow that value. A point with no digits is refused, because strtod then consumes
// nothing.
int
parse_fraction(const char *cp, int32 *fsec)
{
	char	   *end;

	errno = 0;

	double		frac = strtod(cp, &end);

	if (*end != '\0' || errno != 0)
		return PARSE_BAD_FORMAT;
	*fsec = static_cast<int32>(vq_rint(frac * 1000000));
	return PARSE_OK;
}

// Decodes h:m, h:m:s, h:m:s.fff and m:s.fff. Minutes and seconds are held to 59 and 60, but there
// is no upper limit on hours, because interval input may have more than 24; DecodeDateTime and
// DecodeTimeOnly apply their own limit.
int
decode_clock_time(char *str, FieldMask range, FieldMask *tmask, BrokenDownTime *tm, int32 *fsec)
{
	char	   *cp;

	*tmask = TIME_FIELDS;
	if (!strtoint(str, &cp, &tm->hours))
		return PARSE_FIELD_OVERFLOW;
	if (*cp != ':')
		return PARSE_BAD_FORMAT;
	if (!strtoint(cp + 1, &cp, &tm->minutes))
		return PARSE_FIELD_OVERFLOW;
	if (*cp == '\0')
	{
		tm->seconds = 0;
		*fsec = 0;
		// "12:34" means hours and minutes unless the interval is declared MINUTE TO SECOND. The
		// values then move down one place: 0 hours, 12 minutes, 34 seconds.
		if (range == (DTK_M(TK_MINUTE) | DTK_M(TK_SECOND)))
		{
			tm->seconds = tm->minutes;
			tm->minutes = tm->hours;
			tm->hours = 0;
		}
	}
	else if (*cp == '.')
	{
		/* mm:ss.fff */
		int			dterr = parse_fraction(cp, fsec);

		if (dterr != PARSE_OK)
			return dterr;
		tm->seconds = tm->minutes;
		tm->minutes = tm->hours;
		tm->hours = 0;
	}
	else if (*cp == ':')
	{
		if (!strtoint(cp + 1, &cp, &tm->seconds))
			return PARSE_FIELD_OVERFLOW;
		if (*cp == '\0')
			*fsec = 0;
		else if (*cp == '.')
		{
			int			dterr = parse_fraction(cp, fsec);

			if (dterr != PARSE_OK)
				return dterr;
		}
		else
			return PARSE_BAD_FORMAT;
	}
	else
		return PARSE_BAD_FORMAT;

	if (tm->hours < 0 || tm->minutes < 0 || tm->minutes > 59 || tm->seconds < 0 ||
		tm->seconds > 60 || *fsec < 0 || *fsec > 1000000)
		return PARSE_FIELD_OVERFLOW;
	return PARSE_OK;
}

// Decodes +hh, +hhmm, +hh:mm and +hh:mm:ss. *tzp gets seconds west of Greenwich, so "+05:30" gives
// -19800 and "-8" gives 28800.
int
decode_numeric_zone(char *str, int *tzp)
{
	int			hr;
	int			min = 0;
	int			sec = 0;
	char	   *cp;

	if (*str != '+' && *str != '-')
		return PARSE_BAD_FORMAT;
	if (!strtoint(str + 1, &cp, &hr))
		return PARSE_ZONE_OVERFLOW;
	if (*cp == ':')
	{
		if (!strtoint(cp + 1, &cp, &min))
			return PARSE_ZONE_OVERFLOW;
		if (*cp == ':')
		{
			if (!strtoint(cp + 1, &cp, &sec))
				return PARSE_ZONE_OVERFLOW;
		}
	}
	else if (*cp == '\0' && strlen(str) > 3)
	{
		// More than three characters and no colon means that hours and minutes are run together:
		// "+0530" reads as 530, which splits into 5 and 30.
		min = hr % 100;
		hr = hr / 100;
	}

	if (hr < 0 || hr > 15 || min < 0 || min >= 60 || sec < 0 || sec >= 60)
		return PARSE_ZONE_OVERFLOW;

	int			tz = (hr * 60 + min) * 60 + sec;

	if (*str == '-')
		tz = -tz;
	*tzp = -tz;
	// The test for leftover text comes last, so *tzp may already be set when this returns an
	// error; callers return that error without using it.
	if (*cp != '\0')
		return PARSE_BAD_FORMAT;
	return PARSE_OK;
}

namespace
{
/*
 * Cuts a run of digits into a leading number of lead digits and two of two
 * digits (the last one absent when third is null), right to left.
 */
void
cut_digits(char *str, int lead, int *first, int *second, int *third)
{
	// atoi reads up to the terminator, so the last part must be read and cut off before the one
	// ahead of it. "20010203" with lead 4 gives 3, then 2, then 2001. The string is left cut
	// short.
	if (third != nullptr)
	{
		*third = atoi(str + lead + 2);
		str[lead + 2] = '\0';
	}
	*second = atoi(str + lead);
	str[lead] = '\0';
	*first = atoi(str);
}
}

// Reads undivided digits as a date (8 or 6) or a time (6 or 4) and returns DF_DATE, DF_TIME or a
// negative error code. A date is tried first while the date is incomplete, so callers that want a
// time pass fmask with DATE_FIELDS added.
int
decode_run_together_digits(int len, char *str, FieldMask fmask, FieldMask *tmask,
						   BrokenDownTime *tm, int32 *fsec, bool *is2digits)
{
	char	   *cp = strchr(str, '.');

	if (cp != nullptr)
	{
		errno = 0;

		double		frac = strtod(cp, nullptr);

		if (errno != 0)
			return PARSE_BAD_FORMAT;
		*fsec = static_cast<int32>(vq_rint(frac * 1000000));
		*cp = '\0';
		// With the fraction cut off, only the time forms below remain: "040506.789" leaves six
		// digits and 789000 microseconds.
		len = static_cast<int>(strlen(str));
	}
	else if ((fmask & DATE_FIELDS) != DATE_FIELDS && (len == 8 || len == 6))
	{
		/* yyyymmdd or yymmdd */
		*tmask = DATE_FIELDS;
		cut_digits(str, len - 4, &tm->year, &tm->month, &tm->month_day);
		// A six-digit date has a two-digit year. The flag makes check_date_fields add the century
		// later, so "990203" is in 1999.
		if (len == 6)
			*is2digits = true;
		return DF_DATE;
	}

	if ((fmask & TIME_FIELDS) != TIME_FIELDS && (len == 6 || len == 4))
	{
		/* hhmmss or hhmm */
		*tmask = TIME_FIELDS;
		if (len == 6)
			cut_digits(str, 2, &tm->hours, &tm->minutes, &tm->seconds);
		else
		{
			tm->seconds = 0;
			cut_digits(str, 2, &tm->hours, &tm->minutes, nullptr);
		}
		return DF_TIME;
	}
	return PARSE_BAD_FORMAT;
}

// Decides what a bare number means from the date fields already known, its length and DateOrder.
// *tmask tells the caller which field was filled. is2digits changes when the number is taken as a
// year, and also when an earlier short year turns out to have been the day.
int
decode_number_field(int flen, char *str, bool haveTextMonth, FieldMask fmask, FieldMask *tmask,
					BrokenDownTime *tm, int32 *fsec, bool *is2digits)
{
	int			val;
	char	   *cp;

	*tmask = 0;
	if (!strtoint(str, &cp, &val))
		return PARSE_FIELD_OVERFLOW;
	if (cp == str)
		return PARSE_BAD_FORMAT;

	if (*cp == '.')
	{
		/* More than two digits before the point: a run-together time. */
		if (cp - str > 2)
		{
			// DATE_FIELDS is added to the mask so that the digits before the point are read as a
			// time even when no date has been seen.
			int			dterr = decode_run_together_digits(flen, str, fmask | DATE_FIELDS, tmask,
														   tm, fsec, is2digits);

			return dterr < 0 ? dterr : PARSE_OK;
		}

		int			dterr = parse_fraction(cp, fsec);

		if (dterr != PARSE_OK)
			return dterr;
	}
	else if (*cp != '\0')
		return PARSE_BAD_FORMAT;

	// Three digits right after a lone year are the day of the year: "1999.008" is January 8. Month
	// and day are marked as filled, though check_date_fields works them out later.
	if (flen == 3 && (fmask & DATE_FIELDS) == DTK_M(TK_YEAR) && val >= 1 && val <= 366)
	{
		*tmask = DTK_M(TK_DAY_OF_YEAR) | DTK_M(TK_MONTH) | DTK_M(TK_DAY);
		tm->year_day = val;
		return PARSE_OK;
	}

	switch (fmask & DATE_FIELDS)
	{
		case 0:
			// The first number of a date. Three or more digits can only be a year; otherwise
			// DateOrder decides, and "1/2/2003" under MDY starts with month 1.
			if (flen >= 3 || DateOrder == ORDER_YMD)
			{
				*tmask = DTK_M(TK_YEAR);
				tm->year = val;
			}
			else if (DateOrder == ORDER_DMY)
			{
				*tmask = DTK_M(TK_DAY);
				tm->month_day = val;
			}
			else
			{
				*tmask = DTK_M(TK_MONTH);
				tm->month = val;
			}
			break;
		// After a year the month follows whatever DateOrder says, and the day after that, so
		// "2001-02-03" reads the same under each setting.
		case DTK_M(TK_YEAR):
			*tmask = DTK_M(TK_MONTH);
			tm->month = val;
			break;
		case DTK_M(TK_MONTH):
			if (haveTextMonth && (flen >= 3 || DateOrder == ORDER_YMD))
			{
				*tmask = DTK_M(TK_YEAR);
				tm->year = val;
			}
			else
			{
				*tmask = DTK_M(TK_DAY);
				tm->month_day = val;
			}
			break;
		case DTK_M(TK_YEAR) | DTK_M(TK_MONTH):
			if (haveTextMonth && flen >= 3 && *is2digits)
			{
				/*
				 * The earlier number was the day ("jan 01 2000" under YMD):
				 * the year is replaced, and what this field fills is the day.
				 */
				*tmask = DTK_M(TK_DAY);
				tm->month_day = tm->year;
				tm->year = val;
				*is2digits = false;
			}
			else
			{
				*tmask = DTK_M(TK_DAY);
				tm->month_day = val;
			}
			break;
		case DTK_M(TK_DAY):
			*tmask = DTK_M(TK_MONTH);
			tm->month = val;
			break;
		case DTK_M(TK_MONTH) | DTK_M(TK_DAY):
			*tmask = DTK_M(TK_YEAR);
			tm->year = val;
			break;
		case DATE_FIELDS:
			{
				int			dterr = decode_run_together_digits(flen, str, fmask, tmask, tm, fsec,
															   is2digits);

				return dterr < 0 ? dterr : PARSE_OK;
			}
		default:
			return PARSE_BAD_FORMAT;
	}

	// Remembers whether the year was short. "0099" has four digits and stays the year 99, while
	// "99" becomes 1999.
	if (*tmask == DTK_M(TK_YEAR))
		*is2digits = (flen <= 2);
	return PARSE_OK;
}

// Splits a date field at its separators, finds a text month first and then reads the numbers in
// order through decode_number_field. It succeeds when year, month and day are all known at the
// end, counting what fmask held on entry. The string is cut into pieces in place.
int
decode_date_field(char *str, FieldMask fmask, FieldMask *tmask, bool *is2digits,
				  BrokenDownTime *tm)
{
	char	   *field[MAXDATEFIELDS];
	int			field_len[MAXDATEFIELDS];
	int			nf = 0;
	bool		haveTextMonth = false;
	FieldMask	dmask = 0;

	*tmask = 0;
	while (*str != '\0' && nf < MAXDATEFIELDS)
	{
		while (*str != '\0' && !is_alnum(*str))
			str++;
		if (*str == '\0')
			return PARSE_BAD_FORMAT;
		field[nf] = str;
		if (is_digit(*str))
			while (is_digit(*str))
				str++;
		else if (is_alpha(*str))
			while (is_alpha(*str))
				str++;
		/* the field ends here: at the end of the string or at the byte cut off next */
		field_len[nf] = static_cast<int>(str - field[nf]);
		if (*str != '\0')
			*str++ = '\0';
		nf++;
	}

	/* Text months first, so that the numbers can be read around them. */
	for (int i = 0; i < nf; i++)
	{
		if (!is_alpha(*field[i]))
			continue;

		int			val;
		int			type = DecodeSpecial(i, field[i], &val);

		if (type == TK_IGNORE)
			continue;
		if (type != TK_MONTH)
			return PARSE_BAD_FORMAT;
		dmask = DTK_M(TK_MONTH);
		tm->month = val;
		haveTextMonth = true;
		// A second month, within this field or from an earlier one, is an error. The number loop
		// below makes the same test for each part.
		if (fmask & dmask)
			return PARSE_BAD_FORMAT;
		fmask |= dmask;
		*tmask |= dmask;
		field[i] = nullptr;
	}

	for (int i = 0; i < nf; i++)
	{
		if (field[i] == nullptr)
			continue;

		const int	len = field_len[i];

		if (len <= 0)
			return PARSE_BAD_FORMAT;

		int32		fsec = 0;
		int			dterr = decode_number_field(len, field[i], haveTextMonth, fmask, &dmask, tm,
												&fsec, is2digits);

		if (dterr != PARSE_OK)
			return dterr;
		if (fmask & dmask)
			return PARSE_BAD_FORMAT;
		fmask |= dmask;
		*tmask |= dmask;
	}

	// Day of year and zone are masked out because they may come along with a date; any other extra
	// field, or a missing part, makes the result differ from DATE_FIELDS.
	if ((fmask & ~(DTK_M(TK_DAY_OF_YEAR) | DTK_M(TK_ZONE))) != DATE_FIELDS)
		return PARSE_BAD_FORMAT;
	return PARSE_OK;
}

// Brings the collected fields into final form and checks them: era and century first, then day of
// year, then ranges. The order matters, since the length of February needs the final year.
int
check_date_fields(FieldMask fmask, bool isjulian, bool is2digits, bool bc, BrokenDownTime *tm)
{
	if (fmask & DTK_M(TK_YEAR))
	{
		if (isjulian)
		{
			/* the year came from a Julian day */
		}
		else if (bc)
		{
			if (tm->year <= 0)
				return PARSE_FIELD_OVERFLOW;
			// Years BC become astronomical years: 1 BC is 0 and 44 BC is -43. The year 0 is not
			// accepted as input, with or without an era.
			tm->year = -(tm->year - 1);
		}
		else if (is2digits)
		{
			if (tm->year < 0)
				return PARSE_FIELD_OVERFLOW;
			// Two-digit years cover 1970 to 2069: 69 gives 2069 and 70 gives 1970. The era is
			// tested first, so "99 BC" does not get a century added.
			tm->year += (tm->year < 70) ? 2000 : 1900;
		}
		else if (tm->year <= 0)
			return PARSE_FIELD_OVERFLOW;
	}

	if (fmask & DTK_M(TK_DAY_OF_YEAR))
		j2date(date2j(tm->year, 1, 1) + tm->year_day - 1, &tm->year, &tm->month, &tm->month_day);

	// A month or day out of its range has its own code, for which DateTimeParseError adds the hint
	// about DateStyle: "13/02/2003" under MDY is often just day first.
	if ((fmask & DTK_M(TK_MONTH)) && (tm->month < 1 || tm->month > 12))
		return PARSE_MONTH_DAY_OVERFLOW;
	if ((fmask & DTK_M(TK_DAY)) && (tm->month_day < 1 || tm->month_day > 31))
		return PARSE_MONTH_DAY_OVERFLOW;
	if ((fmask & DATE_FIELDS) == DATE_FIELDS &&
		tm->month_day > day_tab[isleap(tm->year)][tm->month - 1])
		return PARSE_FIELD_OVERFLOW;
	return PARSE_OK;
}

// Turns a PARSE_ code into the matching error message; it does not return. Codes without a case of
// their own, PARSE_TIME_ONLY among them, are reported as bad input syntax.
void
DateTimeParseError(int dterr, const char *str, const char *datatype)
{
	switch (dterr)
	{
		case PARSE_FIELD_OVERFLOW:
			ereport(ERROR, (errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
							errmsg("date/time field value out of range: \"%s\"", str)));
			break;
		case PARSE_MONTH_DAY_OVERFLOW:
			ereport(ERROR, (errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
							errmsg("date/time field value out of range: \"%s\"", str),
							errhint("Perhaps you need a different \"datestyle\" setting.")));
			break;
		case PARSE_INTERVAL_OVERFLOW:
			ereport(ERROR, (errcode(ERRCODE_INTERVAL_FIELD_OVERFLOW),
							errmsg("interval field value out of range: \"%s\"", str)));
			break;
		case PARSE_ZONE_OVERFLOW:
			ereport(ERROR, (errcode(ERRCODE_INVALID_TIME_ZONE_DISPLACEMENT_VALUE),
							errmsg("time zone displacement out of range: \"%s\"", str)));
			break;
		default:
			ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
							errmsg("invalid input syntax for type %s: \"%s\"", datatype, str)));
			break;
	}
	abort();					/* ereport(ERROR) does not return */
}

/*
 * Decoders of whole dates with times, and of times of day.
 */

namespace
{
/* Run-together time with a trailing numeric zone ("040506-08"). */
int
decode_time_with_zone(char *field, FieldMask fmask, FieldMask *tmask, BrokenDownTime *tm,
					  int32 *fsec, bool *is2digits, int *tzp)
{
	// ParseDateTime types this text as a date because of the dash between digits. The zone is read
	// first, as the field is then cut at the dash to leave the time digits alone.
	char	   *cp = strchr(field, '-');

	if ((fmask & TIME_FIELDS) == TIME_FIELDS || cp == nullptr)
		return PARSE_BAD_FORMAT;

	int			dterr = decode_numeric_zone(cp, tzp);

	if (dterr != PARSE_OK)
		return dterr;
	*cp = '\0';
	dterr = decode_run_together_digits(static_cast<int>(strlen(field)), field, fmask, tmask, tm,
									   fsec, is2digits);
	if (dterr < 0)
		return dterr;
	*tmask |= DTK_M(TK_ZONE);
	return dterr;
}

/* A full zone name in a date field; ERROR when unknown. */
vq_tz *
zone_by_name(const char *name)
{
	// Raises its own error, unlike the lookup of a single word in decode_zone_or_era_word, which
	// returns PARSE_BAD_FORMAT for an unknown name.
	vq_tz	   *tz = vq_tzset(name);

	if (tz == nullptr)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("time zone \"%s\" not recognized", name)));
	return tz;
}

[[noreturn]] void
current_not_supported(void)
{
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					errmsg("date/time value \"current\" is no longer supported")));
	abort();
}

/* A word: the abbreviation table first, then the date keywords. */
int
decode_word(int i, const char *word, int *val, vq_tz **abbrevtz)
{
	// The abbreviation table comes first, so an abbreviation spelled like a date keyword takes
	// precedence over it. *abbrevtz is null unless the abbreviation is dynamic.
	int			type = DecodeTimezoneAbbrev(i, word, val, abbrevtz);

	if (type == TK_NOT_FOUND)
		type = DecodeSpecial(i, word, val);
	return type;
}

/*
 * A labelled number ("j2451187", "y2001", the time after "t"): shared by
 * both decoders.
 */
int
decode_labelled_number(int ptype, char *field, FieldMask fmask, FieldMask *tmask,
					   BrokenDownTime *tm, int32 *fsec, bool *isjulian, bool *is2digits,
					   int *ftype)
{
	char	   *cp;
	int			val;

	errno = 0;

	long		lval = strtol(field, &cp, 10);

	// A long can be wider than an int, so both ERANGE and the 32-bit limits are tested before the
	// value is narrowed.
	if (errno == ERANGE || lval < INT32_MIN || lval > INT32_MAX)
		return PARSE_FIELD_OVERFLOW;
	val = static_cast<int>(lval);
	if (*cp == '.')
	{
		// A fraction has a meaning for a Julian day, a time and seconds alone; "y2001.5" is
		// refused.
		if (ptype != DF_JULIAN && ptype != DF_TIME && ptype != DF_SECOND)
			return PARSE_BAD_FORMAT;
	}
	else if (*cp != '\0')
		return PARSE_BAD_FORMAT;

	switch (ptype)
	{
		case DF_YEAR:
			tm->year = val;
			*tmask = DTK_M(TK_YEAR);
			break;
		case DF_MONTH:
			/* after month and hour, "m" labels minutes */
			if ((fmask & DTK_M(TK_MONTH)) && (fmask & DTK_M(TK_HOUR)))
			{
				tm->minutes = val;
				*tmask = DTK_M(TK_MINUTE);
			}
			else
			{
				tm->month = val;
				*tmask = DTK_M(TK_MONTH);
			}
			break;
		case DF_DAY:
			tm->month_day = val;
			*tmask = DTK_M(TK_DAY);
			break;
		case DF_HOUR:
			tm->hours = val;
			*tmask = DTK_M(TK_HOUR);
			break;
		case DF_MINUTE:
			tm->minutes = val;
			*tmask = DTK_M(TK_MINUTE);
			break;
		case DF_SECOND:
			tm->seconds = val;
			*tmask = DTK_M(TK_SECOND);
			if (*cp == '.')
			{
				int			dterr = parse_fraction(cp, fsec);

				if (dterr != PARSE_OK)
					return dterr;
				*tmask = ALL_SECOND_FIELDS;
			}
			break;
		case DF_JULIAN:
			// Day 2451187 gives 1999-01-08. isjulian tells check_date_fields that the year is
			// already astronomical and may be 0 or below.
			if (val < 0)
				return PARSE_FIELD_OVERFLOW;
			*tmask = DATE_FIELDS;
			j2date(val, &tm->year, &tm->month, &tm->month_day);
			*isjulian = true;
			if (*cp == '.')
			{
				char	   *end;

				errno = 0;

				double		time = strtod(cp, &end);

				if (*end != '\0' || errno != 0)
					return PARSE_BAD_FORMAT;
				// The fraction is a share of the day, so "j2451187.5" is noon. The time fields are
				// then filled as well, and a separate time in the same input becomes a duplicate.
				time *= static_cast<double>(USECS_PER_DAY);
				dt2time(static_cast<Timestamp>(time), &tm->hours, &tm->minutes, &tm->seconds,
						fsec);
				*tmask |= TIME_FIELDS;
			}
			break;
		case DF_TIME:
			{
				int			dterr = decode_run_together_digits(
					static_cast<int>(strlen(field)), field, fmask | DATE_FIELDS, tmask, tm,
					fsec, is2digits);

				if (dterr < 0)
					return dterr;
				if (ftype != nullptr)
					*ftype = dterr;
				// The label asks for a time, so another reading of the digits is refused.
				// DATE_FIELDS in the mask above already rules out a date.
				if (*tmask != TIME_FIELDS)
					return PARSE_BAD_FORMAT;
			}
			break;
		default:
			return PARSE_BAD_FORMAT;
	}
	return PARSE_OK;
}

/* What the words of both decoders leave for the end of decoding. */
struct WordState
{
	// MERIDIAN_24H stands for no AM or PM word. Both the meridian and the era wait for the end of
	// decoding, because the word can come before or after the number it applies to.
	int			mer = MERIDIAN_24H;
	bool		bc = false;
	vq_tz	   *namedTz = nullptr;	/* a full zone name */
	vq_tz	   *abbrevTz = nullptr;	/* the zone of a dynamic abbreviation */
	// Points into the caller's field text, so it is valid as long as that buffer is.
	char	   *abbrev = nullptr;
};

/* Zone words, "dst", AM/PM and AD/BC, shared by both decoders. */
int
decode_zone_or_era_word(int type, int val, vq_tz *valtz, char *word, BrokenDownTime *tm,
						int *tzp, FieldMask *tmask, WordState *st)
{
	bool		zone_word = type != TK_AM_PM && type != TK_AD_BC;

	// A null tzp means the caller takes no zone, so each word that would set one is refused. AM,
	// PM, AD and BC remain allowed.
	if (zone_word && tzp == nullptr)
		return PARSE_BAD_FORMAT;
	switch (type)
	{
		// The bit of TK_DST_ZONE is set along with the modifier's own, so "dst" next to an
		// abbreviation that is already daylight time is caught as a duplicate by the caller's mask
		// test.
		case TK_DST_MODIFIER:
			*tmask |= DTK_M(TK_DST_ZONE);
			tm->is_dst = 1;
			*tzp -= val;
			break;
		case TK_DST_ZONE:
			*tmask |= DTK_M(TK_ZONE);
			tm->is_dst = 1;
			*tzp = -val;
			break;
		case TK_ZONE:
			tm->is_dst = 0;
			*tzp = -val;
			break;
		case TK_DYNAMIC_ZONE:
			*tmask = DTK_M(TK_ZONE);
			// The offset of a dynamic abbreviation depends on the date, which may still be to
			// come. Zone and word are put aside and resolved after the last field.
			st->abbrevTz = valtz;
			st->abbrev = word;
			break;
		case TK_NOT_FOUND:
			/* a full zone name */
			st->namedTz = vq_tzset(word);
			if (st->namedTz == nullptr)
				return PARSE_BAD_FORMAT;
			*tmask = DTK_M(TK_ZONE);
			break;
		case TK_AM_PM:
			st->mer = val;
			break;
		case TK_AD_BC:
			st->bc = (val == ERA_BC);
			break;
	}
	return PARSE_OK;
}

/* AM/PM applied to the hour. */
int
apply_meridian(int mer, BrokenDownTime *tm)
{
	// Twelve-hour times stop at 12. 12 AM becomes 0 and 12 PM stays 12, while 1 PM becomes 13.
	if (mer != MERIDIAN_24H && tm->hours > 12)
		return PARSE_FIELD_OVERFLOW;
	if (mer == MERIDIAN_AM && tm->hours == 12)
		tm->hours = 0;
	else if (mer == MERIDIAN_PM && tm->hours != 12)
		tm->hours += 12;
	return PARSE_OK;
}

/* The final date check, then AM/PM. */
int
finish_date_and_meridian(FieldMask fmask, bool isjulian, bool is2digits, const WordState &st,
						 BrokenDownTime *tm)
{
	// The date is judged first, so its error is the one reported when both the date and the hour
	// are wrong.
	int			dterr = check_date_fields(fmask, isjulian, is2digits, st.bc, tm);

	return dterr != PARSE_OK ? dterr : apply_meridian(st.mer, tm);
}

/* Whether a number, time or date field follows field i (for "t"). */
bool
value_follows(const int *ftype, int i, int nf)
{
	return i < nf - 1 &&
		(ftype[i + 1] == DF_NUMBER || ftype[i + 1] == DF_TIME || ftype[i + 1] == DF_DATE);
}

void
clear_fields(BrokenDownTime *tm, int32 *fsec, int *tzp)
{
	tm->hours = 0;
	tm->minutes = 0;
	tm->seconds = 0;
	*fsec = 0;
	// -1 marks daylight time as unknown; EncodeDateTime prints no zone for such a value. The year,
	// month and day are not cleared here, so they mean something only when the field mask says
	// they were set.
	tm->is_dst = -1;
	if (tzp != nullptr)
		*tzp = 0;
}
}

namespace
{
/* A numeric zone field ("+05:30", "-8"): into *tzp, which must be wanted. */
int
decode_zone_field(char *field, int *tzp, FieldMask *tmask)
{
	int			tz;

	if (tzp == nullptr)
		return PARSE_BAD_FORMAT;

	const int	dterr = decode_numeric_zone(field, &tz);

	if (dterr != PARSE_OK)
		return dterr;
	*tzp = tz;
	*tmask = DTK_M(TK_ZONE);
	return PARSE_OK;
}

/* A zone given by its name ("Europe/Paris"); its offset is found at the end. */
FieldMask
named_zone_field(const char *field, WordState *st)
{
	st->namedTz = zone_by_name(field);
	return DTK_M(TK_ZONE);
}

/* "z", "zulu": midnight at Greenwich, the time fields and the zone set. */
FieldMask
midnight_utc(BrokenDownTime *tm)
{
	tm->hours = 0;
	tm->minutes = 0;
	tm->seconds = 0;
	return TIME_FIELDS | DTK_M(TK_ZONE);
}
}							/* namespace */

/*
 * need_offset false: the caller ignores the displacement of a zone name or
 * of the session zone, so it is not worked out (that can fail for nothing
 * but a zone abbreviation, which is still resolved).
 */
int
DecodeDateTime(char **field, int *ftype, int nf, int *dtype, BrokenDownTime *tm, int32 *fsec,
			   int *tzp, bool need_offset)
{
	// fmask collects the fields seen so far and tmask those of the current field. An overlap means
	// that something was given twice, which ends decoding with an error. ptype holds a unit word
	// such as "j" or "y" until its number arrives.
	FieldMask	fmask = 0;
	FieldMask	tmask;
	int			ptype = 0;
	bool		haveTextMonth = false;
	bool		isjulian = false;
	bool		is2digits = false;
	WordState	st;
	int			val;
	int			dterr;

	*dtype = DF_DATE;
	clear_fields(tm, fsec, tzp);

	for (int i = 0; i < nf; i++)
	{
		tmask = 0;
		switch (ftype[i])
		{
			case DF_DATE:
				if (ptype == DF_JULIAN)
				{
					/* a Julian day with a numeric zone */
					if (tzp == nullptr)
						return PARSE_BAD_FORMAT;

					// "j2451187-08" reaches this point as "j" and "2451187-08". strtol stops at
					// the dash, so cp is the zone. The time fields are marked too, leaving
					// midnight as set by clear_fields.
					char	   *cp;

					errno = 0;

					long		jday = strtol(field[i], &cp, 10);

					if (errno == ERANGE || jday < 0 || jday > INT32_MAX)
						return PARSE_FIELD_OVERFLOW;
					j2date(static_cast<int>(jday), &tm->year, &tm->month, &tm->month_day);
					isjulian = true;
					dterr = decode_numeric_zone(cp, tzp);
					if (dterr != PARSE_OK)
						return dterr;
					tmask = DATE_FIELDS | TIME_FIELDS | DTK_M(TK_ZONE);
					ptype = 0;
					break;
				}
				// With month and day known, a field shaped like a date cannot be another date. It
				// is a time with a zone, such as "040506-08", or a zone name, such as
				// "europe/paris".
				if (ptype != 0 ||
					(fmask & (DTK_M(TK_MONTH) | DTK_M(TK_DAY))) ==
					(DTK_M(TK_MONTH) | DTK_M(TK_DAY)))
				{
					if (tzp == nullptr)
						return PARSE_BAD_FORMAT;
					if (is_digit(*field[i]) || ptype != 0)
					{
						if (ptype != 0)
						{
							if (ptype != DF_TIME)
								return PARSE_BAD_FORMAT;
							ptype = 0;
						}
						dterr = decode_time_with_zone(field[i], fmask, &tmask, tm, fsec,
													  &is2digits, tzp);
						if (dterr < 0)
							return dterr;
					}
					else
						tmask = named_zone_field(field[i], &st);
				}
				else
				{
					dterr = decode_date_field(field[i], fmask, &tmask, &is2digits, tm);
					if (dterr != PARSE_OK)
						return dterr;
				}
				break;

			case DF_TIME:
				if (ptype != 0)
				{
					if (ptype != DF_TIME)
						return PARSE_BAD_FORMAT;
					ptype = 0;
				}
				dterr = decode_clock_time(field[i], FULL_RANGE, &tmask, tm, fsec);
				if (dterr != PARSE_OK)
					return dterr;
				// 24:00:00 is allowed as the end of a day, but nothing later. decode_clock_time
				// leaves this limit to its callers.
				if (tm->hours > 24 ||
					(tm->hours == 24 && (tm->minutes > 0 || tm->seconds > 0 || *fsec > 0)))
					return PARSE_FIELD_OVERFLOW;
				break;

			case DF_ZONE:
				dterr = decode_zone_field(field[i], tzp, &tmask);
				if (dterr != PARSE_OK)
					return dterr;
				break;

			case DF_NUMBER:
				if (ptype != 0)
				{
					dterr = decode_labelled_number(ptype, field[i], fmask, &tmask, tm, fsec,
												   &isjulian, &is2digits, nullptr);
					if (dterr != PARSE_OK)
						return dterr;
					ptype = 0;
					*dtype = DF_DATE;
				}
				else
				{
					int			flen = static_cast<int>(strlen(field[i]));
					char	   *cp = strchr(field[i], '.');

					if (cp != nullptr && !(fmask & DATE_FIELDS))
					{
						/* "1999.008" is a date, not a time */
						dterr = decode_date_field(field[i], fmask, &tmask, &is2digits, tm);
						if (dterr != PARSE_OK)
							return dterr;
					}
					else if ((cp != nullptr && flen - static_cast<int>(strlen(cp)) > 2) ||
							 flen > 4)
					{
						// More than four digits, or more than two before a point, are a date or
						// time without separators. Shorter numbers are single date parts and go to
						// decode_number_field.
						dterr = decode_run_together_digits(flen, field[i], fmask, &tmask, tm,
														   fsec, &is2digits);
						if (dterr < 0)
							return dterr;
					}
					else
					{
						dterr = decode_number_field(flen, field[i], haveTextMonth, fmask, &tmask,
													tm, fsec, &is2digits);
						if (dterr != PARSE_OK)
							return dterr;
					}
				}
				break;

			case DF_STRING:
			case DF_SPECIAL:
				{
					vq_tz	   *valtz;
					int			type = decode_word(i, field[i], &val, &valtz);

					// Filler words such as "at" and "on" skip the mask test below, so they may
					// occur more than once.
					if (type == TK_IGNORE)
						continue;
					// The kind itself serves as the default mask, which makes a second word of the
					// same kind, such as two weekdays, a duplicate. Cases that fill other fields
					// or none replace it.
					tmask = DTK_M(type);
					switch (type)
					{
						case TK_RESERVED:
							switch (val)
							{
								case DF_CURRENT:
									current_not_supported();
								case DF_NOW:
									tmask = DATE_FIELDS | TIME_FIELDS | DTK_M(TK_ZONE);
									*dtype = DF_DATE;
									GetCurrentTimeUsec(tm, fsec, tzp);
									break;
								case DF_YESTERDAY:
								case DF_TODAY:
								case DF_TOMORROW:
									{
										tmask = DATE_FIELDS;
										*dtype = DF_DATE;

										BrokenDownTime cur;

										// The shift is applied to the Julian day, so month and
										// year ends need no special care. The time is left at
										// midnight unless another field gives one.
										GetCurrentDateTime(&cur);

										int			shift = val == DF_YESTERDAY ? -1
											: val == DF_TOMORROW ? 1 : 0;

										j2date(date2j(cur.year, cur.month, cur.month_day) + shift,
											   &tm->year, &tm->month, &tm->month_day);
									}
									break;
								case DF_ZULU:
									tmask = midnight_utc(tm);
									*dtype = DF_DATE;
									if (tzp != nullptr)
										*tzp = 0;
									break;
								// Values such as epoch and infinity go to the caller through
								// *dtype. The block after the loop, which insists on a full date,
								// then does not apply.
								default:
									*dtype = val;
									break;
							}
							break;

						case TK_MONTH:
							/* "12 feb": the number read as a month was the day */
							if ((fmask & DTK_M(TK_MONTH)) && !haveTextMonth &&
								!(fmask & DTK_M(TK_DAY)) && tm->month >= 1 && tm->month <= 31)
							{
								// Under MDY the 12 of "12 feb" was stored as the month. It moves
								// to the day, and tmask claims the day alone because the month bit
								// is already in fmask.
								tm->month_day = tm->month;
								tmask = DTK_M(TK_DAY);
							}
							haveTextMonth = true;
							tm->month = val;
							break;

						case TK_DST_MODIFIER:
						case TK_DST_ZONE:
						case TK_ZONE:
						case TK_DYNAMIC_ZONE:
						case TK_AM_PM:
						case TK_AD_BC:
						case TK_NOT_FOUND:
							dterr = decode_zone_or_era_word(type, val, valtz, field[i], tm, tzp,
															&tmask, &st);
							if (dterr != PARSE_OK)
								return dterr;
							break;

						case TK_DAY_OF_WEEK:
							tm->week_day = val;
							break;

						case TK_UNITS:
							tmask = 0;
							ptype = val;
							break;

						case TK_ISO_TIME:
							tmask = 0;
							// "t" separates a date from its time, so the date must be complete and
							// a value must come next.
							if ((fmask & DATE_FIELDS) != DATE_FIELDS || !value_follows(ftype, i, nf))
								return PARSE_BAD_FORMAT;
							ptype = val;
							break;

						default:
							return PARSE_BAD_FORMAT;
					}
				}
				break;

			default:
				return PARSE_BAD_FORMAT;
		}

		if (tmask & fmask)
			return PARSE_BAD_FORMAT;
		fmask |= tmask;
	}

	dterr = finish_date_and_meridian(fmask, isjulian, is2digits, st, tm);
	if (dterr != PARSE_OK)
		return dterr;

	if (*dtype == DF_DATE)
	{
		// A time without any full date has its own code, so a caller can tell it from malformed
		// input.
		if ((fmask & DATE_FIELDS) != DATE_FIELDS)
			return (fmask & TIME_FIELDS) == TIME_FIELDS ? PARSE_TIME_ONLY : PARSE_BAD_FORMAT;

		// Offsets are worked out last, since they need the finished date and the hour after AM or
		// PM. "dst" together with a named or dynamic zone is refused, because the zone's rules
		// already decide daylight time. Here tzp is not null: zone words were refused without it.
		if (st.namedTz != nullptr)
		{
			if (fmask & DTK_M(TK_DST_MODIFIER))
				return PARSE_BAD_FORMAT;
			if (need_offset)
				*tzp = DetermineTimeZoneOffset(tm, st.namedTz);
		}
		if (st.abbrevTz != nullptr)
		{
			if (fmask & DTK_M(TK_DST_MODIFIER))
				return PARSE_BAD_FORMAT;
			*tzp = DetermineTimeZoneAbbrevOffset(tm, st.abbrev, st.abbrevTz);
		}
		// No zone was given, so the session's zone applies to the local time.
		if (tzp != nullptr && !(fmask & DTK_M(TK_ZONE)))
		{
			if (fmask & DTK_M(TK_DST_MODIFIER))
				return PARSE_BAD_FORMAT;
			if (need_offset)
				*tzp = DetermineTimeZoneOffset(tm, session_timezone);
		}
	}
	return PARSE_OK;
}

namespace
{
/* n decimal digits at *p into *value, advancing *p; false when one is not a digit. */
inline bool
fixed_digits(const char **p, int n, int *value)
{
	int			v = 0;

	for (int i = 0; i < n; i++)
	{
		const char	c = (*p)[i];

		// Stops at the first byte that is no digit, the terminator included, so a short string is
		// not read past its end. *p and *value change on success alone.
		if (!is_digit(c))
			return false;
		v = v * 10 + (c - '0');
	}
	*p += n;
	*value = v;
	return true;
}
}

// A quick reader for the exact forms "yyyy-mm-dd" and "yyyy-mm-dd hh:mm:ss", the latter with an
// optional fraction and a zone of +hh or +hh:mm. False does not mean bad input: the text must go
// through the general parser. *tm and *fsec are written on success alone, but *tzp and *have_zone
// may have changed before a false result.
bool
DecodePlainISODateTime(const char *str, BrokenDownTime *tm, int32 *fsec, int *tzp,
					   bool *have_zone)
{
	const char *p = str;
	int			year;
	int			month;
	int			day;

	// The || chain stops at the first mismatch, so the terminator of a short string ends the test
	// before p is read beyond it.
	if (!fixed_digits(&p, 4, &year) || *p++ != '-' || !fixed_digits(&p, 2, &month) ||
		*p++ != '-' || !fixed_digits(&p, 2, &day))
		return false;
	/* the general parser's range errors, and year 0, stay its own */
	if (year < 1 || month < 1 || month > 12 || day < 1 ||
		day > day_tab[isleap(year)][month - 1])
		return false;

	int			hours = 0;
	int			minutes = 0;
	int			seconds = 0;
	int32		frac = 0;

	*have_zone = false;
	if (*p == ' ')
	{
		p++;
		if (!fixed_digits(&p, 2, &hours) || *p++ != ':' || !fixed_digits(&p, 2, &minutes) ||
			*p++ != ':' || !fixed_digits(&p, 2, &seconds))
			return false;
		/* 24:00:00 and leap seconds go to the general parser */
		if (hours > 23 || minutes > 59 || seconds > 59)
			return false;
		if (*p == '.')
		{
			int			ndigits = 0;

			p++;
			for (; is_digit(*p); p++)
			{
				/* beyond microseconds the rounding is the general parser's */
				if (++ndigits > 6)
					return false;
				frac = frac * 10 + (*p - '0');
			}
			if (ndigits == 0)
				return false;
			// Scales the digits to microseconds: ".5" is 5 after one digit and becomes 500000.
			for (; ndigits < 6; ndigits++)
				frac *= 10;
		}
		if (*p == '+' || *p == '-')
		{
			const bool	west = *p == '-';
			int			zone_hours;
			int			zone_minutes = 0;

			p++;
			if (!fixed_digits(&p, 2, &zone_hours))
				return false;
			if (*p == ':')
			{
				p++;
				if (!fixed_digits(&p, 2, &zone_minutes))
					return false;
			}
			if (zone_hours > 15 || zone_minutes > 59)
				return false;

			int			tz = (zone_hours * 60 + zone_minutes) * 60;

			/* seconds west of Greenwich, as the numeric zone field gives it */
			*tzp = west ? tz : -tz;
			*have_zone = true;
		}
	}
	// Anything left over, such as "BC", a zone name or the minutes of "+0530", is work for the
	// general parser.
	if (*p != '\0')
		return false;

	tm->year = year;
	tm->month = month;
	tm->month_day = day;
	tm->hours = hours;
	tm->minutes = minutes;
	tm->seconds = seconds;
	// Daylight time is left unknown. When *have_zone is false, *tzp has not been set, and the
	// caller must find the offset itself.
	tm->is_dst = -1;
	*fsec = frac;
	return true;
}

// Decodes a time of day, with a date accepted where it helps to fix the zone offset. Numbers are
// read as times rather than dates by passing DATE_FIELDS as already filled. ftype is changed in
// place to show how some of the fields were understood.
int
DecodeTimeOnly(char **field, int *ftype, int nf, int *dtype, BrokenDownTime *tm, int32 *fsec,
			   int *tzp)
{
	FieldMask	fmask = 0;
	FieldMask	tmask;
	int			ptype = 0;
	bool		isjulian = false;
	bool		is2digits = false;
	WordState	st;
	int			val;
	int			dterr;

	*dtype = DF_TIME;
	clear_fields(tm, fsec, tzp);

	for (int i = 0; i < nf; i++)
	{
		tmask = 0;
		switch (ftype[i])
		{
			case DF_DATE:
				/* a date only as the first of several fields */
				if (i == 0 && nf >= 2 && (ftype[nf - 1] == DF_DATE || ftype[1] == DF_TIME))
				{
					dterr = decode_date_field(field[i], fmask, &tmask, &is2digits, tm);
					if (dterr != PARSE_OK)
						return dterr;
				}
				else if (is_digit(*field[i]))
				{
					if (tzp == nullptr)
						return PARSE_BAD_FORMAT;
					dterr = decode_time_with_zone(field[i], fmask | DATE_FIELDS, &tmask, tm, fsec,
												  &is2digits, tzp);
					if (dterr < 0)
						return dterr;
					ftype[i] = dterr;
					ptype = 0;
				}
				else
				{
					if (tzp == nullptr)
						return PARSE_BAD_FORMAT;
					tmask = named_zone_field(field[i], &st);
					ftype[i] = DF_ZONE;
				}
				break;

			case DF_TIME:
				dterr = decode_clock_time(field[i], FULL_RANGE, &tmask, tm, fsec);
				if (dterr != PARSE_OK)
					return dterr;
				break;

			case DF_ZONE:
				dterr = decode_zone_field(field[i], tzp, &tmask);
				if (dterr != PARSE_OK)
					return dterr;
				break;

			case DF_NUMBER:
				if (ptype != 0)
				{
					// A date label is accepted only when a zone is wanted, where the date can
					// decide the offset.
					if ((ptype == DF_JULIAN || ptype == DF_YEAR || ptype == DF_MONTH ||
						 ptype == DF_DAY) && tzp == nullptr)
						return PARSE_BAD_FORMAT;
					dterr = decode_labelled_number(ptype, field[i], fmask, &tmask, tm, fsec,
												   &isjulian, &is2digits, &ftype[i]);
					if (dterr != PARSE_OK)
						return dterr;
					ptype = 0;
				}
				else
				{
					int			flen = static_cast<int>(strlen(field[i]));
					char	   *cp = strchr(field[i], '.');

					if (cp != nullptr && i == 0 && nf >= 2 && ftype[nf - 1] == DF_DATE)
					{
						dterr = decode_date_field(field[i], fmask, &tmask, &is2digits, tm);
						if (dterr != PARSE_OK)
							return dterr;
					}
					else if (cp != nullptr ? flen - static_cast<int>(strlen(cp)) > 2 : flen > 4)
					{
						/* digits before a fraction, or more than four: hhmmss and kin */
						dterr = decode_run_together_digits(flen, field[i], fmask | DATE_FIELDS,
														   &tmask, tm, fsec, &is2digits);
						if (dterr < 0)
							return dterr;
						ftype[i] = dterr;
					}
					else if (cp != nullptr)
						return PARSE_BAD_FORMAT;
					else
					{
						// With the date marked complete, decode_number_field hands the digits on
						// to the run-together reader, so "0405" is 04:05 and a number of one to
						// three digits is refused.
						dterr = decode_number_field(flen, field[i], false, fmask | DATE_FIELDS,
													&tmask, tm, fsec, &is2digits);
						if (dterr != PARSE_OK)
							return dterr;
						ftype[i] = DF_TIME;
					}
				}
				break;

			case DF_STRING:
			case DF_SPECIAL:
				{
					vq_tz	   *valtz;
					int			type = decode_word(i, field[i], &val, &valtz);

					if (type == TK_IGNORE)
						continue;
					tmask = DTK_M(type);
					switch (type)
					{
						case TK_RESERVED:
							switch (val)
							{
								case DF_CURRENT:
									current_not_supported();
								case DF_NOW:
									{
										tmask = TIME_FIELDS;
										*dtype = DF_TIME;

										BrokenDownTime cur;

										// "now" is read into a separate structure, and only the
										// clock fields are copied. The zone stays unmarked, so the
										// session zone is applied at the end.
										GetCurrentTimeUsec(&cur, fsec, nullptr);
										tm->hours = cur.hours;
										tm->minutes = cur.minutes;
										tm->seconds = cur.seconds;
									}
									break;
								case DF_ZULU:
									tmask = midnight_utc(tm);
									*dtype = DF_TIME;
									tm->is_dst = 0;
									break;
								default:
									return PARSE_BAD_FORMAT;
							}
							break;

						case TK_DST_MODIFIER:
						case TK_DST_ZONE:
						case TK_ZONE:
						case TK_DYNAMIC_ZONE:
						case TK_AM_PM:
						case TK_AD_BC:
						case TK_NOT_FOUND:
							dterr = decode_zone_or_era_word(type, val, valtz, field[i], tm, tzp,
															&tmask, &st);
							if (dterr != PARSE_OK)
								return dterr;
							if (type != TK_DST_MODIFIER && type != TK_AM_PM && type != TK_AD_BC)
								ftype[i] = DF_ZONE;
							break;

						case TK_UNITS:
							tmask = 0;
							ptype = val;
							break;

						case TK_ISO_TIME:
							tmask = 0;
							if (!value_follows(ftype, i, nf))
								return PARSE_BAD_FORMAT;
							ptype = val;
							break;

						default:
							return PARSE_BAD_FORMAT;
					}
				}
				break;

			default:
				return PARSE_BAD_FORMAT;
		}

		if (tmask & fmask)
			return PARSE_BAD_FORMAT;
		fmask |= tmask;
	}

	dterr = finish_date_and_meridian(fmask, isjulian, is2digits, st, tm);
	if (dterr != PARSE_OK)
		return dterr;

	// Checked after AM/PM, so the final hour counts. 24:00:00 is the largest time accepted; 60
	// seconds are let through, as decode_clock_time does.
	if (tm->hours < 0 || tm->minutes < 0 || tm->minutes > 59 || tm->seconds < 0 ||
		tm->seconds > 60 || tm->hours > 24 || *fsec < 0 || *fsec > 1000000 ||
		(tm->hours == 24 && (tm->minutes > 0 || tm->seconds > 0 || *fsec > 0)))
		return PARSE_FIELD_OVERFLOW;
	if ((fmask & TIME_FIELDS) != TIME_FIELDS)
		return PARSE_BAD_FORMAT;

	bool		dst = (fmask & DTK_M(TK_DST_MODIFIER)) != 0;

	if (st.namedTz != nullptr)
	{
		int32		gmtoff;

		if (dst)
			return PARSE_BAD_FORMAT;
		// A zone with one offset for all time needs no date. Other zones fall to the branch below,
		// where a time without a date cannot be resolved.
		if (vq_get_timezone_offset(st.namedTz, &gmtoff))
			*tzp = -gmtoff;
		else
		{
			/* a zone with rules needs the date to know its offset */
			if ((fmask & DATE_FIELDS) != DATE_FIELDS)
				return PARSE_BAD_FORMAT;
			*tzp = DetermineTimeZoneOffset(tm, st.namedTz);
		}
	}

	if (st.abbrevTz != nullptr || (tzp != nullptr && !(fmask & DTK_M(TK_ZONE))))
	{
		if (dst)
			return PARSE_BAD_FORMAT;

		/* the offset on the given date, or on today's */
		BrokenDownTime probe;

		if (fmask & DATE_FIELDS)
			probe = *tm;
		else
		{
			// Without a date in the input, today's date decides whether daylight time applies. The
			// clock fields come from the input, so a transition during today is judged at the
			// right hour.
			GetCurrentDateTime(&probe);
			probe.hours = tm->hours;
			probe.minutes = tm->minutes;
			probe.seconds = tm->seconds;
		}
		*tzp = st.abbrevTz != nullptr ? DetermineTimeZoneAbbrevOffset(&probe, st.abbrev, st.abbrevTz)
			: DetermineTimeZoneOffset(&probe, session_timezone);
		tm->is_dst = probe.is_dst;
	}
	return PARSE_OK;
}

/*
 * Encoders: dates, times, timestamps and intervals as text in each output
 * style.  Callers give buffers of at least MAXDATELEN + 1 bytes.
 */

void
trim_fraction_zeros(char *str)
{
	// Keeps one digit after the point: "05.500000" becomes "05.5". The string must hold a point,
	// since the zeros of a whole number would be removed as well.
	size_t		len = strlen(str);

	while (len > 1 && str[len - 1] == '0' && str[len - 2] != '.')
		str[--len] = '\0';
}

// Writes seconds and fraction without a sign and returns the new end of the text. Callers put a
// minus in front where one is due. fsec is in units of the given precision, so 7 with precision 6
// is written ".000007", and a zero fraction is left out with its point.
char *
append_seconds(char *cp, int sec, int32 fsec, int precision, bool fillzeros)
{
	if (fsec == 0)
		cp += sprintf(cp, fillzeros ? "%02d" : "%d", abs(sec));
	else
	{
		char	   *start = cp;

		sprintf(start, fillzeros ? "%02d.%0*d" : "%d.%0*d", abs(sec), precision, abs(fsec));
		trim_fraction_zeros(start);
		cp = start + strlen(start);
	}
	return cp;
}

// tz counts seconds west of Greenwich, so zero and negative values are written with a plus: -19800
// gives "+05:30". Minutes appear when they are not zero, or in any case in XSD style; seconds
// appear only when the zone has them.
char *
append_zone_offset(char *cp, int tz, int style)
{
	int			sec = abs(tz);
	int			hour = sec / 3600;
	int			min = (sec / 60) % 60;

	sec %= 60;
	*cp++ = (tz <= 0) ? '+' : '-';
	if (sec != 0)
		cp += sprintf(cp, "%02d:%02d:%02d", hour, min, sec);
	else if (min != 0 || style == USE_XSD_DATES)
		cp += sprintf(cp, "%02d:%02d", hour, min);
	else
		cp += sprintf(cp, "%02d", hour);
	return cp;
}

namespace
{
inline int
year_shown(const BrokenDownTime *tm)
{
	// Year 0 is shown as 1 and -43 as 44. The encoders add " BC" for the same years.
	return tm->year > 0 ? tm->year : -(tm->year - 1);
}

/* "%02d%c%02d" with the day first for DMY. */
char *
day_month(char *cp, const BrokenDownTime *tm, char sep, bool dayfirst)
{
	return cp + sprintf(cp, "%02d%c%02d", dayfirst ? tm->month_day : tm->month, sep,
						dayfirst ? tm->month : tm->month_day);
}
}

void
EncodeDateOnly(BrokenDownTime *tm, int style, char *str)
{
	char	   *cp = str;
	// DateOrder decides between day and month first in the SQL and default styles. ISO and XSD put
	// the year first, and the German style puts the day first.
	bool		dmy = DateOrder == ORDER_DMY;

	switch (style)
	{
		case USE_ISO_DATES:
		case USE_XSD_DATES:
			cp += sprintf(cp, "%04d-%02d-%02d", year_shown(tm), tm->month, tm->month_day);
			break;
		case USE_SQL_DATES:
			cp = day_month(cp, tm, '/', dmy);
			cp += sprintf(cp, "/%04d", year_shown(tm));
			break;
		case USE_GERMAN_DATES:
			cp = day_month(cp, tm, '.', true);
			cp += sprintf(cp, ".%04d", year_shown(tm));
			break;
		default:
			cp = day_month(cp, tm, '-', dmy);
			cp += sprintf(cp, "-%04d", year_shown(tm));
			break;
	}
	if (tm->year <= 0)
		strcpy(cp, " BC");
}

void
EncodeTimeOnly(BrokenDownTime *tm, int32 fsec, bool print_tz, int tz, int style, char *str)
{
	// sprintf returns the number of characters written, so cp stands right after the colon where
	// the seconds go.
	char	   *cp = str + sprintf(str, "%02d:%02d:", tm->hours, tm->minutes);

	cp = append_seconds(cp, tm->seconds, fsec, 6, true);
	if (print_tz)
		cp = append_zone_offset(cp, tz, style);
	*cp = '\0';
}

void
EncodeDateTime(BrokenDownTime *tm, int32 fsec, bool print_tz, int tz, const char *tzn, int style,
			   char *str)
{
	char	   *cp = str;
	bool		dmy = DateOrder == ORDER_DMY;

	/* A zone only when its offset is known. */
	if (tm->is_dst < 0)
		print_tz = false;

	// Prefers the abbreviation, cut to TOKMAXLEN characters, and falls back to the numeric offset
	// when there is none.
	auto		named_zone = [&]() {
		if (tzn != nullptr)
			cp += sprintf(cp, " %.*s", TOKMAXLEN, tzn);
		else
			cp = append_zone_offset(cp, tz, style);
	};

	switch (style)
	{
		case USE_ISO_DATES:
		case USE_XSD_DATES:
			cp += sprintf(cp, style == USE_ISO_DATES ? "%04d-%02d-%02d %02d:%02d:"
						  : "%04d-%02d-%02dT%02d:%02d:",
						  year_shown(tm), tm->month, tm->month_day, tm->hours, tm->minutes);
			cp = append_seconds(cp, tm->seconds, fsec, 6, true);
			if (print_tz)
				cp = append_zone_offset(cp, tz, style);
			break;
		case USE_SQL_DATES:
		case USE_GERMAN_DATES:
			if (style == USE_SQL_DATES)
				cp = day_month(cp, tm, '/', dmy);
			else
				cp = day_month(cp, tm, '.', true);
			cp += sprintf(cp, style == USE_SQL_DATES ? "/%04d %02d:%02d:" : ".%04d %02d:%02d:",
						  year_shown(tm), tm->hours, tm->minutes);
			cp = append_seconds(cp, tm->seconds, fsec, 6, true);
			if (print_tz)
				named_zone();
			break;
		default:
			// The weekday is worked out from the date and stored in *tm, so this style needs a
			// valid date and changes the caller's structure. 2000-01-01 is written as "Sat Jan 01
			// 00:00:00 2000" with the month first.
			tm->week_day = j2day(date2j(tm->year, tm->month, tm->month_day));
			cp += sprintf(cp, "%.3s ", days[tm->week_day]);
			if (dmy)
				cp += sprintf(cp, "%02d %3s", tm->month_day, months[tm->month - 1]);
			else
				cp += sprintf(cp, "%3s %02d", months[tm->month - 1], tm->month_day);
			cp += sprintf(cp, " %02d:%02d:", tm->hours, tm->minutes);
			cp = append_seconds(cp, tm->seconds, fsec, 6, true);
			cp += sprintf(cp, " %04d", year_shown(tm));
			if (print_tz)
			{
				// The year stands just before the zone in this style, so a numeric offset needs a
				// blank to keep the digits apart. An abbreviation brings its own blank.
				if (tzn == nullptr)
					*cp++ = ' ';
				named_zone();
			}
			break;
	}
	*cp = '\0';
	if (tm->year <= 0)
		strcpy(cp, " BC");
}

namespace
{
inline int64
abs64(int64 v)
{
	return v < 0 ? -v : v;
}

/* One part of the verbose and traditional interval forms. */
char *
add_verbose_part(char *cp, int value, const char *units, bool *is_zero, bool *is_before)
{
	if (value == 0)
		return cp;
	// A plus is written when the part before was negative, so that its minus does not seem to
	// carry over: "-1 years +2 mons". Any value other than 1 takes the plural, -1 included.
	cp += sprintf(cp, "%s%s%d %s%s", *is_zero ? "" : " ", (*is_before && value > 0) ? "+" : "",
				  value, units, (value != 1) ? "s" : "");
	*is_before = (value < 0);
	*is_zero = false;
	return cp;
}

/*
 * One part of the verbose form.  The first part decides whether the value
 * is written "ago" (when it is negative), unless ago_form is false: then
 * every part is written with its own sign.
 */
char *
add_verbose_field(char *cp, int64 value, const char *units, bool ago_form, bool *is_zero,
				  bool *is_before)
{
	if (value == 0)
		return cp;
	// The first part that is not zero sets the direction, and later parts are written relative to
	// it. Minus one year plus two months becomes "@ 1 year -2 mons ago".
	if (*is_zero && ago_form)
	{
		*is_before = (value < 0);
		value = abs64(value);
	}
	else if (*is_before)
		value = -value;
	cp += sprintf(cp, " %" PRId64 " %s%s", value, units, (value == 1) ? "" : "s");
	*is_zero = false;
	return cp;
}

char *
add_iso_part(char *cp, int value, char units)
{
	// Zero parts are left out, as the ISO form allows. EncodeIntervalHours treats an interval of
	// all zeros before it gets here.
	if (value == 0)
		return cp;
	return cp + sprintf(cp, "%d%c", value, units);
}
}

void
EncodeInterval(BrokenDownTime *tm, int32 fsec, int style, char *str)
{
	EncodeIntervalHours(tm, tm->hours, fsec, style, str);
}

// The hours come as a separate 64-bit number because an interval's hours can exceed the int in tm;
// tm->hours is not read. The other fields are copied to locals, so *tm stays as it was.
void
EncodeIntervalHours(const BrokenDownTime *tm, int64 hour, int32 fsec, int style, char *str)
{
	char	   *cp = str;
	int			year = tm->year;
	int			mon = tm->month;
	int			mday = tm->month_day;
	int			min = tm->minutes;
	int			sec = tm->seconds;
	bool		is_before = false;
	bool		is_zero = true;

	*cp = '\0';
	switch (style)
	{
		case INTSTYLE_SQL_STANDARD:
			{
				/*
				 * The day count in 64 bits: a value written with one leading
				 * sign has its parts negated, and the day count may be -2^31.
				 */
				int64		days = mday;
				bool		has_negative = year < 0 || mon < 0 || days < 0 || hour < 0 ||
					min < 0 || sec < 0 || fsec < 0;
				bool		has_positive = year > 0 || mon > 0 || days > 0 || hour > 0 ||
					min > 0 || sec > 0 || fsec > 0;
				bool		has_year_month = year != 0 || mon != 0;
				bool		has_day_time = days != 0 || hour != 0 || min != 0 || sec != 0 ||
					fsec != 0;
				// The standard knows either years and months or days and time, under a single
				// sign. Any other mix is written with a sign on each group, for example "+1-2 +3
				// +4:05:06".
				bool		sql_standard_value = !(has_negative && has_positive) &&
					!(has_year_month && has_day_time);

				if (has_negative && sql_standard_value)
				{
					*cp++ = '-';
					year = -year;
					mon = -mon;
					days = -days;
					hour = -hour;
					min = -min;
					sec = -sec;
					fsec = -fsec;
				}

				if (!has_negative && !has_positive)
					cp += sprintf(cp, "0");
				else if (!sql_standard_value)
				{
					char		year_sign = (year < 0 || mon < 0) ? '-' : '+';
					char		day_sign = (days < 0) ? '-' : '+';
					char		sec_sign = (hour < 0 || min < 0 || sec < 0 || fsec < 0) ? '-' : '+';

					cp += sprintf(cp, "%c%d-%d %c%" PRId64 " %c%" PRId64 ":%02d:", year_sign,
								  abs(year), abs(mon), day_sign, abs64(days), sec_sign, abs64(hour),
								  abs(min));
					cp = append_seconds(cp, sec, fsec, 6, true);
				}
				else if (has_year_month)
					cp += sprintf(cp, "%d-%d", year, mon);
				else if (days != 0)
				{
					cp += sprintf(cp, "%" PRId64 " %" PRId64 ":%02d:", days, hour, min);
					cp = append_seconds(cp, sec, fsec, 6, true);
				}
				else
				{
					cp += sprintf(cp, "%" PRId64 ":%02d:", hour, min);
					cp = append_seconds(cp, sec, fsec, 6, true);
				}
			}
			break;

		case INTSTYLE_ISO_8601:
			// Each zero part is dropped below, which would leave a bare "P", so zero is written as
			// "PT0S".
			if (year == 0 && mon == 0 && mday == 0 && hour == 0 && min == 0 && sec == 0 &&
				fsec == 0)
			{
				cp += sprintf(cp, "PT0S");
				break;
			}
			*cp++ = 'P';
			cp = add_iso_part(cp, year, 'Y');
			cp = add_iso_part(cp, mon, 'M');
			cp = add_iso_part(cp, mday, 'D');
			if (hour != 0 || min != 0 || sec != 0 || fsec != 0)
				*cp++ = 'T';
			if (hour != 0)
				cp += sprintf(cp, "%" PRId64 "H", hour);
			cp = add_iso_part(cp, min, 'M');
			if (sec != 0 || fsec != 0)
			{
				// append_seconds writes absolute values, so the sign must come first: -1 second
				// and -500000 microseconds give "-1.5S".
				if (sec < 0 || fsec < 0)
					*cp++ = '-';
				cp = append_seconds(cp, sec, fsec, 6, false);
				*cp++ = 'S';
			}
			*cp = '\0';
			break;

		case INTSTYLE_VORTAQ:
			cp = add_verbose_part(cp, year, "year", &is_zero, &is_before);
			cp = add_verbose_part(cp, mon, "mon", &is_zero, &is_before);
			cp = add_verbose_part(cp, mday, "day", &is_zero, &is_before);
			// The time is written when it holds something, or when no part came before it, so that
			// a zero interval reads "00:00:00".
			if (is_zero || hour != 0 || min != 0 || sec != 0 || fsec != 0)
			{
				bool		minus = (hour < 0 || min < 0 || sec < 0 || fsec < 0);

				// One sign covers the whole time, and a plus follows a negative day count: "-1
				// days +02:03:04".
				cp += sprintf(cp, "%s%s%02" PRId64 ":%02d:", is_zero ? "" : " ",
							  minus ? "-" : (is_before ? "+" : ""), abs64(hour), abs(min));
				cp = append_seconds(cp, sec, fsec, 6, true);
			}
			break;

		default:
			strcpy(cp, "@");
			cp++;
			{
				/*
				 * Written "ago", a day count of -2^31 would need +2^31, which
				 * no day count holds: such a value keeps each part's sign.
				 */
				bool		ago_form = !(mday == INT32_MIN && (year < 0 || (year == 0 && mon <= 0)));

				cp = add_verbose_field(cp, year, "year", ago_form, &is_zero, &is_before);
				cp = add_verbose_field(cp, mon, "mon", ago_form, &is_zero, &is_before);
				cp = add_verbose_field(cp, mday, "day", ago_form, &is_zero, &is_before);
				cp = add_verbose_field(cp, hour, "hour", ago_form, &is_zero, &is_before);
				cp = add_verbose_field(cp, min, "min", ago_form, &is_zero, &is_before);
			}
			if (sec != 0 || fsec != 0)
			{
				*cp++ = ' ';
				// The sign follows the rule of add_verbose_field. As the first part, negative
				// seconds turn the value into "ago" and get no minus; after other parts, a minus
				// marks seconds that run against the direction set.
				if (sec < 0 || (sec == 0 && fsec < 0))
				{
					if (is_zero)
						is_before = true;
					else if (!is_before)
						*cp++ = '-';
				}
				else if (is_before)
					*cp++ = '-';
				cp = append_seconds(cp, sec, fsec, 6, false);
				// A fraction calls for the plural too: "1 sec" but "1.5 secs".
				cp += sprintf(cp, " sec%s", (abs(sec) != 1 || fsec != 0) ? "s" : "");
				is_zero = false;
			}
			if (is_zero)
				cp += sprintf(cp, " 0");
			if (is_before)
				cp += sprintf(cp, " ago");
			break;
	}
	*cp = '\0';
}

/*
 * Interval decoding: the traditional, verbose and SQL standard forms from
 * tokenized fields, and the ISO 8601 duration forms from the raw text.
 * Part sums are checked: a sum that leaves the 32-bit range is
 * PARSE_FIELD_OVERFLOW, which interval input reports as an interval field
 * overflow.
 */

namespace
{
constexpr int MONTHS_PER_YEAR = 12;
constexpr int DAYS_PER_MONTH = 30;
constexpr int DAYS_PER_WEEK = 7;

/* *part += value, false when the sum leaves the 32-bit range. */
inline bool
add_part(int *part, int64 value)
{
	// Summed in 64 bits so that the range can be tested after the addition; on failure *part keeps
	// its old value.
	int64		sum = int64(*part) + value;

	if (sum < INT32_MIN || sum > INT32_MAX)
		return false;
	*part = static_cast<int>(sum);
	return true;
}

/* A double into an int, false when out of range (checked before converting). */
inline bool
double_to_int(double d, int *result)
{
	// Written as a negated test so that a NaN, which fails each comparison, is refused too. The
	// upper limit is 2^31 itself, excluded, which a double holds exactly.
	if (!(d >= static_cast<double>(INT32_MIN) && d < -static_cast<double>(INT32_MIN)))
		return false;
	*result = static_cast<int>(d);
	return true;
}
}

void
reset_interval_fields(BrokenDownTime *tm, int32 *fsec)
{
	tm->year = 0;
	tm->month = 0;
	tm->month_day = 0;
	tm->hours = 0;
	tm->minutes = 0;
	tm->seconds = 0;
	*fsec = 0;
}

// Adds a fraction of a unit that is scale seconds long. Half an hour is 0.5 * 3600 = 1800 seconds.
// Whole seconds go to tm and the rest to *fsec, which may grow beyond a second over several calls;
// DecodeInterval carries that over at the end. After a false result the fields may be partly
// changed.
bool
spill_fraction_to_seconds(double frac, BrokenDownTime *tm, int32 *fsec, int scale)
{
	if (frac == 0)
		return true;

	double		x = frac * scale;
	int			sec;

	if (!double_to_int(x, &sec) || !add_part(&tm->seconds, sec))
		return false;

	double		us = vq_rint((x - sec) * 1000000);

	return add_part(fsec, static_cast<int64>(us));
}

// The same for a unit of scale days. Half a week is 3.5 days: 3 are added to the day count, and
// the remaining half day becomes 43200 seconds.
bool
spill_fraction_to_days(double frac, BrokenDownTime *tm, int32 *fsec, int scale)
{
	if (frac == 0)
		return true;

	double		x = frac * scale;
	int			extra_days;

	if (!double_to_int(x, &extra_days) || !add_part(&tm->month_day, extra_days))
		return false;
	return spill_fraction_to_seconds(x - extra_days, tm, fsec, SECS_PER_DAY);
}

namespace
{
/* month = (int) (month + frac * scale), range-checked. */
bool
add_fractional_months(BrokenDownTime *tm, double frac, int scale)
{
	if (frac == 0)
		return true;
	// What is smaller than a month is dropped: 0.3 years is 3.6 months and adds 3.
	return double_to_int(tm->month + frac * scale, &tm->month);
}

/* The unit a bare number has under an interval field range. */
int
unit_of_range(FieldMask range)
{
	// The smallest field of the range decides, so "5" for DAY TO MINUTE is five minutes. Ranges
	// not listed, the full one included, mean seconds.
	switch (range)
	{
		case DTK_M(TK_YEAR):
			return DF_YEAR;
		case DTK_M(TK_MONTH):
		case DTK_M(TK_YEAR) | DTK_M(TK_MONTH):
			return DF_MONTH;
		case DTK_M(TK_DAY):
			return DF_DAY;
		case DTK_M(TK_HOUR):
		case DTK_M(TK_DAY) | DTK_M(TK_HOUR):
			return DF_HOUR;
		case DTK_M(TK_MINUTE):
		case DTK_M(TK_HOUR) | DTK_M(TK_MINUTE):
		case DTK_M(TK_DAY) | DTK_M(TK_HOUR) | DTK_M(TK_MINUTE):
			return DF_MINUTE;
		default:
			return DF_SECOND;
	}
}

/* One number of the traditional forms, by its unit. */
int
add_interval_number(int type, int val, double fval, BrokenDownTime *tm, int32 *fsec,
					FieldMask *tmask, int *next_type)
{
	bool		ok = true;

	switch (type)
	{
		case DF_MICROSECOND:
			// The limit of 2e9 is tested before rounding and lies inside the 32-bit range, so the
			// conversion is well defined.
			ok = std::abs(val + fval) < 2e9 &&
				add_part(fsec, static_cast<int64>(vq_rint(val + fval)));
			*tmask = DTK_M(TK_MICROSECOND);
			break;
		case DF_MILLISECOND:
			// 1500.5 milliseconds are split into 1 second and 500500 microseconds.
			ok = add_part(&tm->seconds, val / 1000) &&
				add_part(fsec, static_cast<int64>(vq_rint((val % 1000 + fval) * 1000)));
			*tmask = DTK_M(TK_MILLISECOND);
			break;
		case DF_SECOND:
			ok = add_part(&tm->seconds, val) &&
				add_part(fsec, static_cast<int64>(vq_rint(fval * 1000000)));
			*tmask = (fval == 0) ? DTK_M(TK_SECOND) : ALL_SECOND_FIELDS;
			break;
		case DF_MINUTE:
			ok = add_part(&tm->minutes, val) && spill_fraction_to_seconds(fval, tm, fsec, 60);
			*tmask = DTK_M(TK_MINUTE);
			break;
		case DF_HOUR:
			ok = add_part(&tm->hours, val) && spill_fraction_to_seconds(fval, tm, fsec, 3600);
			*tmask = DTK_M(TK_HOUR);
			*next_type = DF_DAY;
			break;
		case DF_DAY:
			ok = add_part(&tm->month_day, val) &&
				spill_fraction_to_seconds(fval, tm, fsec, SECS_PER_DAY);
			*tmask = DTK_M(TK_DAY);
			break;
		case DF_WEEK:
			ok = add_part(&tm->month_day, int64(val) * DAYS_PER_WEEK) &&
				spill_fraction_to_days(fval, tm, fsec, DAYS_PER_WEEK);
			*tmask = DTK_M(TK_WEEK);
			break;
		case DF_MONTH:
			ok = add_part(&tm->month, val) &&
				spill_fraction_to_days(fval, tm, fsec, DAYS_PER_MONTH);
			*tmask = DTK_M(TK_MONTH);
			break;
		case DF_YEAR:
			ok = add_part(&tm->year, val) && add_fractional_months(tm, fval, MONTHS_PER_YEAR);
			*tmask = DTK_M(TK_YEAR);
			break;
		case DF_DECADE:
			ok = add_part(&tm->year, int64(val) * 10) && add_fractional_months(tm, fval, 120);
			*tmask = DTK_M(TK_DECADE);
			break;
		case DF_CENTURY:
			ok = add_part(&tm->year, int64(val) * 100) && add_fractional_months(tm, fval, 1200);
			*tmask = DTK_M(TK_CENTURY);
			break;
		case DF_MILLENNIUM:
			ok = add_part(&tm->year, int64(val) * 1000) &&
				add_fractional_months(tm, fval, 12000);
			*tmask = DTK_M(TK_MILLENNIUM);
			break;
		default:
			return PARSE_BAD_FORMAT;
	}
	return ok ? PARSE_OK : PARSE_FIELD_OVERFLOW;
}

/* Negates every part and the microseconds; false when one cannot be negated. */
bool
negate_interval_fields(BrokenDownTime *tm, int32 *fsec, bool positive_only)
{
	int		   *parts[] = {fsec, &tm->seconds, &tm->minutes, &tm->hours, &tm->month_day,
						   &tm->month, &tm->year};

	for (int *p : parts)
	{
		// With positive_only, parts that are already negative keep their sign, so the leading "-1"
		// of "-1 2:03:04" is not turned back.
		if (positive_only && *p <= 0)
			continue;
		// -2^31 has no positive counterpart in 32 bits. Parts handled before it have already
		// changed sign, so the caller must give up the value on false.
		if (*p == INT32_MIN)
			return false;
		*p = -*p;
	}
	return true;
}
}

// Fields are read from right to left because the unit stands after its number: in "3 days" the
// word sets the type that the 3 then uses. Parts are added up, so different units may feed the
// same field, and fmask refuses the same unit twice.
int
DecodeInterval(char **field, int *ftype, int nf, FieldMask range, int *dtype, BrokenDownTime *tm,
			   int32 *fsec)
{
	bool		is_before = false;
	FieldMask	fmask = 0;
	FieldMask	tmask;
	int			type = -1;		/* no pending unit */
	int			val;
	int			dterr;

	*dtype = DF_DELTA;
	reset_interval_fields(tm, fsec);

	for (int i = nf - 1; i >= 0; i--)
	{
		bool		as_number = false;

		tmask = 0;
		switch (ftype[i])
		{
			case DF_TIME:
				dterr = decode_clock_time(field[i], range, &tmask, tm, fsec);
				if (dterr != PARSE_OK)
					return dterr;
				// A bare number before a clock time is a day count: "1 2:03:04" is one day and the
				// time.
				type = DF_DAY;
				break;

			case DF_ZONE:
				// A signed field has type DF_ZONE from the tokenizer. With a colon it is a signed
				// time; the sign is skipped for decoding, since decode_clock_time refuses negative
				// parts, and applied afterwards. Without a colon it is a number such as "-3".
				if (strchr(field[i] + 1, ':') != nullptr &&
					decode_clock_time(field[i] + 1, range, &tmask, tm, fsec) == PARSE_OK)
				{
					if (*field[i] == '-')
					{
						tm->hours = -tm->hours;
						tm->minutes = -tm->minutes;
						tm->seconds = -tm->seconds;
						*fsec = -*fsec;
					}
					type = DF_DAY;
					break;
				}
				as_number = true;
				break;

			case DF_NUMBER:
			case DF_DATE:
				as_number = true;
				break;

			case DF_STRING:
			case DF_SPECIAL:
				{
					int			kind = DecodeUnits(i, field[i], &val);

					switch (kind)
					{
						case TK_IGNORE:
							continue;
						case TK_UNITS:
							type = val;
							break;
						case TK_AGO:
							// "ago" stands last, so it is read first. The sign change waits until
							// all parts are in.
							is_before = true;
							type = val;
							break;
						case TK_RESERVED:
							tmask = DATE_FIELDS | TIME_FIELDS;
							*dtype = val;
							break;
						default:
							return PARSE_BAD_FORMAT;
					}
				}
				break;

			default:
				return PARSE_BAD_FORMAT;
		}

		if (as_number)
		{
			if (type == -1)
				type = unit_of_range(range);

			char	   *cp;
			double		fval = 0;

			errno = 0;

			long		lval = strtol(field[i], &cp, 10);

			if (errno == ERANGE || lval < INT32_MIN || lval > INT32_MAX)
				return PARSE_FIELD_OVERFLOW;
			val = static_cast<int>(lval);

			if (*cp == '-')
			{
				/* SQL standard years-months */
				errno = 0;

				long		months = strtol(cp + 1, &cp, 10);

				if (errno == ERANGE || months < 0 || months >= MONTHS_PER_YEAR)
					return PARSE_FIELD_OVERFLOW;
				if (*cp != '\0')
					return PARSE_BAD_FORMAT;
				// "1-2" is one year and two months, 1 * 12 + 2 = 14 months. The sign is taken from
				// the text and not from val, because "-0-3" has a val of 0 and must still give -3.
				type = DF_MONTH;

				int64		total = int64(val) * MONTHS_PER_YEAR +
					(*field[i] == '-' ? -months : months);

				if (total < INT32_MIN || total > INT32_MAX)
					return PARSE_FIELD_OVERFLOW;
				val = static_cast<int>(total);
			}
			else if (*cp == '.')
			{
				char	   *end;

				errno = 0;
				fval = strtod(cp, &end);
				if (*end != '\0' || errno != 0)
					return PARSE_BAD_FORMAT;
				// strtod starts at the point and does not see the sign. For "-0.5" val is 0, so
				// the text is again the place to find it.
				if (*field[i] == '-')
					fval = -fval;
			}
			else if (*cp != '\0')
				return PARSE_BAD_FORMAT;

			dterr = add_interval_number(type, val, fval, tm, fsec, &tmask, &type);
			if (dterr != PARSE_OK)
				return dterr;
		}

		if (tmask & fmask)
			return PARSE_BAD_FORMAT;
		fmask |= tmask;
	}

	if (fmask == 0)
		return PARSE_BAD_FORMAT;

	/* whole seconds out of the microseconds, both keeping the sign of the total */
	if (*fsec != 0)
	{
		// Division truncates toward zero, so -1500000 becomes -1 second and -500000 microseconds.
		int			sec = *fsec / 1000000;

		*fsec -= sec * 1000000;
		if (!add_part(&tm->seconds, sec))
			return PARSE_FIELD_OVERFLOW;
	}

	/* "-1 2:03:04" in the SQL standard style is negative throughout */
	if (IntervalStyle == INTSTYLE_SQL_STANDARD && *field[0] == '-')
	{
		bool		more_signs = false;

		// A sign on any later field shows that the signs were given part by part. The leading
		// minus then applies to its own field alone.
		for (int i = 1; i < nf; i++)
			if (*field[i] == '-' || *field[i] == '+')
			{
				more_signs = true;
				break;
			}
		if (!more_signs && !negate_interval_fields(tm, fsec, true))
			return PARSE_FIELD_OVERFLOW;
	}

	if (is_before && !negate_interval_fields(tm, fsec, false))
		return PARSE_FIELD_OVERFLOW;
	return PARSE_OK;
}

namespace
{
/* A number of the ISO 8601 forms: integer part and fraction. */
int
parse_iso_number(const char *str, const char **endptr, int *ipart, double *fpart)
{
	// Tested before strtod, which would otherwise accept leading blanks, a plus sign or words such
	// as "inf".
	if (!(is_digit(*str) || *str == '-' || *str == '.'))
		return PARSE_BAD_FORMAT;

	char	   *end;

	errno = 0;

	double		val = strtod(str, &end);

	if (end == str || errno != 0)
		return PARSE_BAD_FORMAT;
	if (!(val >= static_cast<double>(INT32_MIN) && val <= static_cast<double>(INT32_MAX)))
		return PARSE_FIELD_OVERFLOW;
	*endptr = end;
	*ipart = static_cast<int>(val);
	*fpart = val - *ipart;
	return PARSE_OK;
}

int
iso_digit_count(const char *str)
{
	const char *p = str;

	// Counts the digits before a point or unit letter, leading zeros included. The basic formats
	// are recognized by this count, as the value of "00010203" is just 10203.
	if (*p == '-')
		p++;
	while (is_digit(*p))
		p++;
	return static_cast<int>(p - str) - (*str == '-' ? 1 : 0);
}
}

// Decodes durations with unit letters, "P1Y2M3DT4H5M6S", and the two forms laid out like a date
// and time, "P00010203T040506" and "P0001-02-03T04:05:06". "M" means months before the T and
// minutes after it. The text is read once from left to right and is not changed.
int
DecodeISO8601Interval(char *str, int *dtype, BrokenDownTime *tm, int32 *fsec)
{
	bool		datepart = true;
	bool		havefield = false;

	*dtype = DF_DELTA;
	reset_interval_fields(tm, fsec);

	// The leading P must be followed by at least one more character.
	if (strlen(str) < 2 || str[0] != 'P')
		return PARSE_BAD_FORMAT;
	str++;

	/* Each step returns false on overflow. */
	auto		ymd = [&](int y, int m, int d, double f) {
		return add_part(&tm->year, y) && add_part(&tm->month, m) && add_part(&tm->month_day, d) &&
			spill_fraction_to_seconds(f, tm, fsec, SECS_PER_DAY);
	};
	auto		hms = [&](int h, int m, int s, double f) {
		return add_part(&tm->hours, h) && add_part(&tm->minutes, m) &&
			add_part(&tm->seconds, s) && spill_fraction_to_seconds(f, tm, fsec, 1);
	};

	int			val = 0;
	double		fval = 0;

	/* The next number into val and fval, str moved past it. */
	auto		next_number = [&]() {
		const char *end;
		int			rc = parse_iso_number(str, &end, &val, &fval);

		if (rc == PARSE_OK)
			str = const_cast<char *>(end);
		return rc;
	};

	while (*str != '\0')
	{
		const char *fieldstart;
		char		unit;
		int			dterr;

		if (*str == 'T')
		{
			// havefield starts again with the time part, so a date with unit letters may be
			// followed by a time in the other form.
			datepart = false;
			havefield = false;
			str++;
			continue;
		}

		fieldstart = str;
		dterr = next_number();
		if (dterr != PARSE_OK)
			return dterr;
		// This can step over the terminator. Both switches handle '\0' with branches that return,
		// so str is not read again after that.
		unit = *str++;

		bool		ok = true;

		if (datepart)
		{
			switch (unit)
			{
				case 'Y':
					ok = add_part(&tm->year, val) && add_fractional_months(tm, fval, MONTHS_PER_YEAR);
					break;
				case 'M':
					ok = add_part(&tm->month, val) &&
						spill_fraction_to_days(fval, tm, fsec, DAYS_PER_MONTH);
					break;
				case 'W':
					ok = add_part(&tm->month_day, int64(val) * DAYS_PER_WEEK) &&
						spill_fraction_to_days(fval, tm, fsec, DAYS_PER_WEEK);
					break;
				case 'D':
					ok = add_part(&tm->month_day, val) &&
						spill_fraction_to_seconds(fval, tm, fsec, SECS_PER_DAY);
					break;
				case 'T':
				case '\0':
					// Eight digits with nothing before them are yyyymmdd: 10203 from "00010203"
					// splits into year 1, month 2, day 3. Other lengths fall through and count as
					// a year.
					if (iso_digit_count(fieldstart) == 8 && !havefield)
					{
						/* basic format yyyymmdd */
						if (!ymd(val / 10000, (val / 100) % 100, val % 100, fval))
							return PARSE_FIELD_OVERFLOW;
						if (unit == '\0')
							return PARSE_OK;
						datepart = false;
						havefield = false;
						continue;
					}
					[[fallthrough]];
				case '-':
					/* extended format yyyy-mm-dd */
					if (havefield)
						return PARSE_BAD_FORMAT;
					if (!add_part(&tm->year, val) ||
						!add_fractional_months(tm, fval, MONTHS_PER_YEAR))
						return PARSE_FIELD_OVERFLOW;
					if (unit == '\0')
						return PARSE_OK;
					if (unit == 'T')
					{
						datepart = false;
						havefield = false;
						continue;
					}
					// The dash was consumed as the unit, so the number starts right here;
					// otherwise strtod would take the dash as a minus sign. The later dash and the
					// colons are stepped over for the same reason.
					dterr = next_number();
					if (dterr != PARSE_OK)
						return dterr;
					if (!add_part(&tm->month, val) ||
						!spill_fraction_to_days(fval, tm, fsec, DAYS_PER_MONTH))
						return PARSE_FIELD_OVERFLOW;
					if (*str == '\0')
						return PARSE_OK;
					if (*str == 'T')
					{
						datepart = false;
						havefield = false;
						str++;
						continue;
					}
					if (*str != '-')
						return PARSE_BAD_FORMAT;
					str++;
					dterr = next_number();
					if (dterr != PARSE_OK)
						return dterr;
					if (!ymd(0, 0, val, fval))
						return PARSE_FIELD_OVERFLOW;
					if (*str == '\0')
						return PARSE_OK;
					if (*str == 'T')
					{
						datepart = false;
						havefield = false;
						str++;
						continue;
					}
					return PARSE_BAD_FORMAT;
				default:
					return PARSE_BAD_FORMAT;
			}
		}
		else
		{
			switch (unit)
			{
				case 'H':
					ok = add_part(&tm->hours, val) &&
						spill_fraction_to_seconds(fval, tm, fsec, 3600);
					break;
				case 'M':
					ok = add_part(&tm->minutes, val) &&
						spill_fraction_to_seconds(fval, tm, fsec, 60);
					break;
				case 'S':
					ok = hms(0, 0, val, fval);
					break;
				case '\0':
					// Six digits alone are hhmmss: "040506" is 40506, split into 4, 5 and 6. Any
					// other length falls through and is taken as hours.
					if (iso_digit_count(fieldstart) == 6 && !havefield)
					{
						/* basic format hhmmss */
						if (!hms(val / 10000, (val / 100) % 100, val % 100, fval))
							return PARSE_FIELD_OVERFLOW;
						return PARSE_OK;
					}
					[[fallthrough]];
				case ':':
					/* extended format hh:mm:ss */
					if (havefield)
						return PARSE_BAD_FORMAT;
					if (!add_part(&tm->hours, val) ||
						!spill_fraction_to_seconds(fval, tm, fsec, 3600))
						return PARSE_FIELD_OVERFLOW;
					if (unit == '\0')
						return PARSE_OK;
					dterr = next_number();
					if (dterr != PARSE_OK)
						return dterr;
					if (!add_part(&tm->minutes, val) ||
						!spill_fraction_to_seconds(fval, tm, fsec, 60))
						return PARSE_FIELD_OVERFLOW;
					if (*str == '\0')
						return PARSE_OK;
					if (*str != ':')
						return PARSE_BAD_FORMAT;
					str++;
					dterr = next_number();
					if (dterr != PARSE_OK)
						return dterr;
					if (!hms(0, 0, val, fval))
						return PARSE_FIELD_OVERFLOW;
					if (*str == '\0')
						return PARSE_OK;
					return PARSE_BAD_FORMAT;
				default:
					return PARSE_BAD_FORMAT;
			}
		}
		if (!ok)
			return PARSE_FIELD_OVERFLOW;
		// Set after a number with a unit letter. From then on the forms without letters are
		// refused within the same part, so "P1Y0001-02" is an error.
		havefield = true;
	}
	return PARSE_OK;
}
