/*
 * localtime.cpp
 *	  The zone engine: compiled zone files, POSIX zone specifications, and
 *	  the conversion of time values into broken-down local time.
 *
 * A zone is a table of transition instants, each starting one local time
 * type (offset, DST flag, abbreviation).  Compiled files carry the table
 * and a POSIX rule for the times after it; a POSIX specification is
 * expanded into 600 years of transitions from 1970.  Times far outside a
 * table that repeats itself after 400 Gregorian years (146097 days, a whole
 * number of weeks) are folded into it by whole cycles rather than computed
 * from rules, so every lookup is a binary search.
 *
 * The engine reports nothing: malformed files and specifications are
 * refused as a whole with -1, and times that do not fit the calendar give
 * null.  Zone files are found through vq_open_tzfile (vqtz.cpp).
 */
#include "vortaq.h"

#include "timezone/vqtz.h"

#include <cctype>
#include <cstring>
#include <unistd.h>

namespace
{

constexpr int kSecsPerMin = 60;
constexpr int kSecsPerHour = 3600;
constexpr int kSecsPerDay = 86400;
constexpr int kDaysPerWeek = 7;
constexpr int kHoursPerDay = 24;
constexpr int kDaysPerNormalYear = 365;
constexpr int kDaysPerLeapYear = 366;
constexpr int kMonthsPerYear = 12;
constexpr int kEpochYear = 1970;
constexpr int kEpochWeekDay = 4;	/* 1970-01-01 was a Thursday */
constexpr int kYearBase = 1900;
constexpr int kYearsPerRepeat = 400;
constexpr int kTzHeaderBytes = 44;

/* The rule used for a daylight zone given without rules or "posixrules". */
constexpr const char *kDefaultRules = ",M4.1.0,M10.5.0";
constexpr const char *kDefaultRulesZone = "posixrules";

enum class RuleKind
{
	JulianDay,					/* Jn: 1 .. 365, February 29 never counted */
	DayOfYear,					/* n: 0 .. 365, February 29 counted */
	MonthWeekDay				/* Mm.w.d */
};

struct TransitionRule
{
	RuleKind	kind;
	int			day;
	int			week;
	int			month;
	int32		time;			/* seconds after local midnight */
};

constexpr int kMonthLengths[2][kMonthsPerYear] = {
	{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
	{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}
};

constexpr int kYearLengths[2] = {kDaysPerNormalYear, kDaysPerLeapYear};

}							/* namespace */

/* The result record of vq_localtime and vq_gmtime. */
static BrokenDownTime tm_result;

static bool
is_leap(int64 y)
{
	return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

/* Leap days in the years 1 .. y (mirrored below year 0). */
static int64
leaps_thru(int64 y)
{
	return y < 0 ? -1 - leaps_thru(-(y + 1)) : y / 4 - y / 100 + y / 400;
}

static bool
increment_overflow(int32 *value, int64 delta)
{
	int32		result;

	if (delta > INT32_MAX || delta < INT32_MIN ||
		__builtin_add_overflow(*value, static_cast<int32>(delta), &result))
		return true;
	*value = result;
	return false;
}

static int32
decode32(const unsigned char *p)
{
	uint32		v = (static_cast<uint32>(p[0]) << 24) | (static_cast<uint32>(p[1]) << 16) |
		(static_cast<uint32>(p[2]) << 8) | p[3];

	return static_cast<int32>(v);
}

static int64
decode64(const unsigned char *p)
{
	uint64		v = 0;

	for (int i = 0; i < 8; i++)
		v = (v << 8) | p[i];
	return static_cast<int64>(v);
}

/* Two local time types mean the same: offset, flags and abbreviation. */
static bool
types_equivalent(const ZoneData *sp, int a, int b)
{
	if (a < 0 || a >= sp->type_count || b < 0 || b >= sp->type_count)
		return false;
	const LocalTimeType *ap = &sp->types[a];
	const LocalTimeType *bp = &sp->types[b];

	return ap->utc_offset == bp->utc_offset && ap->is_dst == bp->is_dst &&
		ap->is_std == bp->is_std && ap->is_ut == bp->is_ut &&
		strcmp(&sp->abbrev_chars[ap->abbrev_index],
			   &sp->abbrev_chars[bp->abbrev_index]) == 0;
}

/*
 * Whether the table repeats itself 400 years after its first transition or
 * 400 years before its last, which lets times beyond it be folded into it.
 */
static void
detect_repeats(ZoneData *sp)
{
	int			count = sp->transition_count;

	sp->goes_back = sp->goes_ahead = false;
	if (count <= 1)
		return;
	for (int i = 1; i < count; i++)
	{
		if (types_equivalent(sp, sp->transition_types[i], sp->transition_types[0]) &&
			sp->transition_times[i] - sp->transition_times[0] == kSecsPerRepeat)
		{
			sp->goes_back = true;
			break;
		}
	}
	for (int i = count - 2; i >= 0; i--)
	{
		if (types_equivalent(sp, sp->transition_types[count - 1], sp->transition_types[i]) &&
			sp->transition_times[count - 1] - sp->transition_times[i] == kSecsPerRepeat)
		{
			sp->goes_ahead = true;
			break;
		}
	}
}

/*
 * One pass over a header and its data block with times of `width` bytes.
 * Returns the number of bytes consumed, or -1 when the block is malformed.
 */
static int
read_data_block(const unsigned char *buf, int nread, int width, ZoneData *sp)
{
	if (nread < kTzHeaderBytes)
		return -1;

	int32		ut_count = decode32(buf + 20);
	int32		std_count = decode32(buf + 24);
	int32		leap_count = decode32(buf + 28);
	int32		time_count = decode32(buf + 32);
	int32		type_count = decode32(buf + 36);
	int32		char_count = decode32(buf + 40);

	if (leap_count < 0 || leap_count > kTzMaxLeaps ||
		type_count <= 0 || type_count > kTzMaxTypes ||
		time_count < 0 || time_count > kTzMaxTimes ||
		char_count < 0 || char_count > kTzMaxChars ||
		(std_count != type_count && std_count != 0) ||
		(ut_count != type_count && ut_count != 0))
		return -1;

	/* All counts are small, so this cannot overflow. */
	int64		needed = static_cast<int64>(time_count) * width + time_count +
		type_count * 6 + char_count + leap_count * (width + 4) +
		std_count + ut_count;

	if (nread - kTzHeaderBytes < needed)
		return -1;

	const unsigned char *p = buf + kTzHeaderBytes;

	sp->leap_count = leap_count;
	sp->transition_count = time_count;
	sp->type_count = type_count;
	sp->abbrev_char_count = char_count;

	for (int i = 0; i < time_count; i++)
	{
		sp->transition_times[i] = width == 4 ? decode32(p) : decode64(p);
		p += width;
	}
	for (int i = 0; i < time_count; i++)
	{
		sp->transition_types[i] = *p++;
		if (sp->transition_types[i] >= type_count)
			return -1;
	}
	for (int i = 0; i < type_count; i++)
	{
		LocalTimeType *ttp = &sp->types[i];

		ttp->utc_offset = decode32(p);
		p += 4;
		ttp->is_dst = *p++;
		if (ttp->is_dst != 0 && ttp->is_dst != 1)
			return -1;
		ttp->abbrev_index = *p++;
		if (ttp->abbrev_index > char_count)
			return -1;
	}
	memcpy(sp->abbrev_chars, p, char_count);
	p += char_count;
	sp->abbrev_chars[char_count] = '\0';
	for (int i = 0; i < leap_count; i++)
	{
		sp->leaps[i].time = width == 4 ? decode32(p) : decode64(p);
		p += width;
		sp->leaps[i].correction = decode32(p);
		p += 4;
	}
	for (int i = 0; i < type_count; i++)
	{
		LocalTimeType *ttp = &sp->types[i];

		ttp->is_std = std_count == 0 ? 0 : *p++;
		if (ttp->is_std != 0 && ttp->is_std != 1)
			return -1;
	}
	for (int i = 0; i < type_count; i++)
	{
		LocalTimeType *ttp = &sp->types[i];

		ttp->is_ut = ut_count == 0 ? 0 : *p++;
		if (ttp->is_ut != 0 && ttp->is_ut != 1)
			return -1;
	}

	/* Out-of-order transitions end the table where the order breaks. */
	for (int i = 0; i < sp->transition_count - 2; i++)
	{
		if (sp->transition_times[i] > sp->transition_times[i + 1])
		{
			sp->transition_count = i + 1;
			break;
		}
	}
	return static_cast<int>(p - buf);
}

/*
 * Appends the transitions that a file's footer rule gives after the file's
 * own table, with the rule's two types and abbreviations.
 */
static void
apply_footer(char *footer, int length, ZoneData *sp)
{
	ZoneData	ts;

	if (length <= 2 || footer[0] != '\n' || footer[length - 1] != '\n' ||
		sp->type_count + 2 > kTzMaxTypes)
		return;
	footer[length - 1] = '\0';
	if (tzparse(footer + 1, &ts, false) != 0 || ts.type_count != 2 ||
		sp->abbrev_char_count + ts.abbrev_char_count > kTzMaxChars)
		return;

	for (int i = 0; i < 2; i++)
		ts.types[i].abbrev_index += sp->abbrev_char_count;
	memcpy(sp->abbrev_chars + sp->abbrev_char_count, ts.abbrev_chars, ts.abbrev_char_count);
	sp->abbrev_char_count += ts.abbrev_char_count;
	sp->abbrev_chars[sp->abbrev_char_count] = '\0';

	int			i = 0;

	if (sp->transition_count > 0)
	{
		ZoneSeconds last = sp->transition_times[sp->transition_count - 1];

		while (i < ts.transition_count && ts.transition_times[i] <= last)
			i++;
	}
	for (; i < ts.transition_count && sp->transition_count < kTzMaxTimes; i++)
	{
		sp->transition_times[sp->transition_count] = ts.transition_times[i];
		sp->transition_types[sp->transition_count] =
			static_cast<uint8>(sp->type_count + ts.transition_types[i]);
		sp->transition_count++;
	}
	sp->types[sp->type_count++] = ts.types[0];
	sp->types[sp->type_count++] = ts.types[1];
}

int
tzload(const char *name, char *canonical_name_out, ZoneData *zone_data, bool extend)
{
	unsigned char buf[kTzMaxFileBytes];

	if (name == nullptr)
		name = "localtime";
	if (name[0] == ':')
		name++;
	zone_data->goes_back = zone_data->goes_ahead = false;

	int			fd = vq_open_tzfile(name, canonical_name_out);

	if (fd < 0)
		return -1;

	ssize_t		got = read(fd, buf, sizeof buf);

	if (close(fd) != 0 || got <= 0)
		return -1;

	int			nread = static_cast<int>(got);

	for (int width = 4; width <= 8; width *= 2)
	{
		int			used = read_data_block(buf, nread, width, zone_data);

		if (used < 0)
			return -1;
		if (buf[4] == '\0')
		{
			/* A version 0 file has no 64-bit data and no footer. */
			nread = 0;
			break;
		}
		nread -= used;
		memmove(buf, buf + used, nread);
	}

	if (extend && nread > 0)
		apply_footer(reinterpret_cast<char *>(buf), nread, zone_data);

	detect_repeats(zone_data);
	return 0;
}

/* A zone name in POSIX syntax ends at a digit, ',', '-', '+' or the end. */
static const char *
get_zone_name(const char *p)
{
	while (*p != '\0' && !isdigit(static_cast<unsigned char>(*p)) &&
		   *p != ',' && *p != '-' && *p != '+')
		p++;
	return p;
}

/* A quoted name runs to the delimiter (or the end, which the caller refuses). */
static const char *
get_quoted_zone_name(const char *p, char delimiter)
{
	while (*p != '\0' && *p != delimiter)
		p++;
	return p;
}

static const char *
get_number(const char *p, int *value, int min, int max)
{
	int			num = 0;

	if (p == nullptr || !isdigit(static_cast<unsigned char>(*p)))
		return nullptr;
	while (isdigit(static_cast<unsigned char>(*p)))
	{
		num = num * 10 + (*p++ - '0');
		if (num > max)
			return nullptr;
	}
	if (num < min)
		return nullptr;
	*value = num;
	return p;
}

/* hh[:mm[:ss]], hours up to a week. */
static const char *
get_seconds(const char *p, int32 *secs)
{
	int			num;

	p = get_number(p, &num, 0, kHoursPerDay * kDaysPerWeek - 1);
	if (p == nullptr)
		return nullptr;
	*secs = num * kSecsPerHour;
	if (*p == ':')
	{
		p = get_number(p + 1, &num, 0, kSecsPerMin - 1);
		if (p == nullptr)
			return nullptr;
		*secs += num * kSecsPerMin;
		if (*p == ':')
		{
			/* 60 allows a leap second. */
			p = get_number(p + 1, &num, 0, kSecsPerMin);
			if (p == nullptr)
				return nullptr;
			*secs += num;
		}
	}
	return p;
}

/* [+|-]hh[:mm[:ss]]: seconds west of Greenwich. */
static const char *
get_offset(const char *p, int32 *offset)
{
	bool		negative = false;

	if (*p == '-')
	{
		negative = true;
		p++;
	}
	else if (*p == '+')
		p++;
	p = get_seconds(p, offset);
	if (p == nullptr)
		return nullptr;
	if (negative)
		*offset = -*offset;
	return p;
}

static const char *
get_rule(const char *p, TransitionRule *rule)
{
	if (*p == 'J')
	{
		rule->kind = RuleKind::JulianDay;
		p = get_number(p + 1, &rule->day, 1, kDaysPerNormalYear);
	}
	else if (*p == 'M')
	{
		rule->kind = RuleKind::MonthWeekDay;
		p = get_number(p + 1, &rule->month, 1, kMonthsPerYear);
		if (p == nullptr || *p++ != '.')
			return nullptr;
		p = get_number(p, &rule->week, 1, 5);
		if (p == nullptr || *p++ != '.')
			return nullptr;
		p = get_number(p, &rule->day, 0, kDaysPerWeek - 1);
	}
	else if (isdigit(static_cast<unsigned char>(*p)))
	{
		rule->kind = RuleKind::DayOfYear;
		p = get_number(p, &rule->day, 0, kDaysPerLeapYear - 1);
	}
	else
		return nullptr;
	if (p == nullptr)
		return nullptr;
	/*
	 * The time of day may carry a sign (version 3 zone files: Greenland's
	 * rule "M3.5.0/-1" takes effect the evening before).
	 */
	if (*p == '/')
		return get_offset(p + 1, &rule->time);
	rule->time = 2 * kSecsPerHour;
	return p;
}

/*
 * The UT instant at which a rule takes effect in a year whose first
 * instant (UT) is year_start, given the offset (seconds west) in force
 * before it.
 */
static ZoneSeconds
transition_time(ZoneSeconds year_start, int year, const TransitionRule *rule, int32 offset)
{
	int			leap = is_leap(year) ? 1 : 0;
	ZoneSeconds value = year_start;

	switch (rule->kind)
	{
		case RuleKind::JulianDay:
			value += static_cast<ZoneSeconds>(rule->day - 1) * kSecsPerDay;
			if (leap && rule->day >= 60)
				value += kSecsPerDay;
			break;
		case RuleKind::DayOfYear:
			value += static_cast<ZoneSeconds>(rule->day) * kSecsPerDay;
			break;
		case RuleKind::MonthWeekDay:
			{
				for (int i = 0; i < rule->month - 1; i++)
					value += static_cast<ZoneSeconds>(kMonthLengths[leap][i]) * kSecsPerDay;

				/* Zeller's congruence: the weekday of the first of the month. */
				int			m1 = (rule->month + 9) % 12 + 1;
				int			yy0 = rule->month <= 2 ? year - 1 : year;
				int			yy1 = yy0 / 100;
				int			yy2 = yy0 % 100;
				int			dow = ((26 * m1 - 2) / 10 + 1 + yy2 + yy2 / 4 + yy1 / 4 - 2 * yy1) % 7;

				if (dow < 0)
					dow += kDaysPerWeek;

				int			d = rule->day - dow;

				if (d < 0)
					d += kDaysPerWeek;
				for (int i = 1; i < rule->week; i++)
				{
					if (d + kDaysPerWeek >= kMonthLengths[leap][rule->month - 1])
						break;
					d += kDaysPerWeek;
				}
				value += static_cast<ZoneSeconds>(d) * kSecsPerDay;
				break;
			}
	}
	return value + rule->time + offset;
}

static void
set_type(LocalTimeType *ttp, int32 utc_offset, int is_dst, int abbrev_index)
{
	ttp->utc_offset = utc_offset;
	ttp->is_dst = is_dst;
	ttp->abbrev_index = abbrev_index;
	ttp->is_std = 0;
	ttp->is_ut = 0;
}

/*
 * Reads a name: a quoted <...> name or a plain run.  Sets name and length
 * and returns the position after it, or null for an unclosed quote.
 */
static const char *
read_spec_name(const char *p, const char **name, size_t *length)
{
	if (*p == '<')
	{
		*name = ++p;
		p = get_quoted_zone_name(p, '>');
		if (*p != '>')
			return nullptr;
		*length = static_cast<size_t>(p - *name);
		return p + 1;
	}
	*name = p;
	p = get_zone_name(p);
	*length = static_cast<size_t>(p - *name);
	return p;
}

int
tzparse(const char *spec, ZoneData *zone_data, bool last_ditch)
{
	const char *p = spec;
	const char *std_name;
	const char *dst_name = nullptr;
	size_t		std_len;
	size_t		dst_len = 0;
	int32		std_offset;
	int32		dst_offset;
	bool		rules_loaded = false;

	if (last_ditch)
	{
		std_name = spec;
		std_len = strlen(spec);
		if (std_len >= static_cast<size_t>(kTzCharArea))
			std_len = kTzCharArea - 1;
		std_offset = 0;
		p = "";
		zone_data->leap_count = 0;
	}
	else
	{
		p = read_spec_name(p, &std_name, &std_len);
		if (p == nullptr || *p == '\0')
			return -1;
		p = get_offset(p, &std_offset);
		if (p == nullptr)
			return -1;
		rules_loaded = tzload(kDefaultRulesZone, nullptr, zone_data, false) == 0;
		if (!rules_loaded)
			zone_data->leap_count = 0;
	}
	zone_data->goes_back = zone_data->goes_ahead = false;

	if (*p == '\0')
	{
		/* Standard time only. */
		zone_data->type_count = 1;
		zone_data->transition_count = 0;
		set_type(&zone_data->types[0], -std_offset, 0, 0);
	}
	else
	{
		p = read_spec_name(p, &dst_name, &dst_len);
		if (p == nullptr)
			return -1;
		if (*p != '\0' && *p != ',' && *p != ';')
		{
			p = get_offset(p, &dst_offset);
			if (p == nullptr)
				return -1;
		}
		else
			dst_offset = std_offset - kSecsPerHour;
		if (*p == '\0' && !rules_loaded)
			p = kDefaultRules;

		if (*p == ',' || *p == ';')
		{
			TransitionRule start;
			TransitionRule end;

			p = get_rule(p + 1, &start);
			if (p == nullptr || *p++ != ',')
				return -1;
			p = get_rule(p, &end);
			if (p == nullptr || *p != '\0')
				return -1;

			zone_data->type_count = 2;
			set_type(&zone_data->types[0], -dst_offset, 1, static_cast<int>(std_len + 1));
			set_type(&zone_data->types[1], -std_offset, 0, 0);
			zone_data->transition_count = 0;

			ZoneSeconds year_start = 0;

			for (int year = kEpochYear; zone_data->transition_count + 2 <= kTzMaxTimes; year++)
			{
				ZoneSeconds start_time = transition_time(year_start, year, &start, std_offset);
				ZoneSeconds end_time = transition_time(year_start, year, &end, dst_offset);
				int			n = zone_data->transition_count;

				if (start_time > end_time)
				{
					zone_data->transition_times[n] = end_time;
					zone_data->transition_types[n] = 1;
					zone_data->transition_times[n + 1] = start_time;
					zone_data->transition_types[n + 1] = 0;
				}
				else
				{
					zone_data->transition_times[n] = start_time;
					zone_data->transition_types[n] = 0;
					zone_data->transition_times[n + 1] = end_time;
					zone_data->transition_types[n + 1] = 1;
				}
				zone_data->transition_count += 2;

				ZoneSeconds next_start;

				if (__builtin_add_overflow(year_start,
										   static_cast<ZoneSeconds>(kYearLengths[is_leap(year)]) * kSecsPerDay,
										   &next_start))
					break;
				year_start = next_start;
			}
		}
		else
		{
			/*
			 * Daylight time without rules: take the transitions of
			 * "posixrules", retyped to standard (0) and daylight (1) and
			 * shifted from that zone's standard offset to ours.
			 */
			if (*p != '\0')
				return -1;

			int32		their_std_offset = 0;

			for (int i = 0; i < zone_data->transition_count; i++)
			{
				const LocalTimeType *ttp = &zone_data->types[zone_data->transition_types[i]];

				if (!ttp->is_dst)
				{
					their_std_offset = -ttp->utc_offset;
					break;
				}
			}
			for (int i = 0; i < zone_data->transition_count; i++)
			{
				LocalTimeType old = zone_data->types[zone_data->transition_types[i]];

				zone_data->transition_types[i] = static_cast<uint8>(old.is_dst);
				if (!old.is_ut)
					zone_data->transition_times[i] += std_offset - their_std_offset;
				if (!old.is_dst)
					their_std_offset = -old.utc_offset;
			}
			set_type(&zone_data->types[0], -std_offset, 0, 0);
			set_type(&zone_data->types[1], -dst_offset, 1, static_cast<int>(std_len + 1));
			zone_data->type_count = 2;
		}
	}

	size_t		chars = std_len + 1;

	if (dst_len != 0)
		chars += dst_len + 1;
	if (chars > sizeof zone_data->abbrev_chars)
		return -1;
	zone_data->abbrev_char_count = static_cast<int32>(chars);

	char	   *cp = zone_data->abbrev_chars;

	memcpy(cp, std_name, std_len);
	cp += std_len;
	*cp++ = '\0';
	if (dst_len != 0)
	{
		memcpy(cp, dst_name, dst_len);
		cp[dst_len] = '\0';
	}

	/*
	 * A rule-generated table repeats every 400 years, so times beyond its
	 * 600 years fold into it instead of keeping its last type for ever.
	 */
	detect_repeats(zone_data);
	return 0;
}

/*
 * Breaks t down with the UT offset `offset` (seconds east), applying the
 * zone's leap seconds.  Null when the year does not fit.
 */
static BrokenDownTime *
break_down(ZoneSeconds t, int32 offset, const ZoneData *sp, BrokenDownTime *tmp)
{
	int64		correction = 0;
	int			hit = 0;
	int			i = sp != nullptr ? sp->leap_count : 0;

	while (--i >= 0)
	{
		const LeapSecond *lp = &sp->leaps[i];

		if (t >= lp->time)
		{
			if (t == lp->time)
			{
				hit = ((i == 0 && lp->correction > 0) ||
					   (i > 0 && lp->correction > sp->leaps[i - 1].correction)) ? 1 : 0;
				if (hit)
				{
					while (i > 0 &&
						   sp->leaps[i].time == sp->leaps[i - 1].time + 1 &&
						   sp->leaps[i].correction == sp->leaps[i - 1].correction + 1)
					{
						hit++;
						i--;
					}
				}
			}
			correction = lp->correction;
			break;
		}
	}

	int32		y = kEpochYear;
	int64		tdays = t / kSecsPerDay;
	int64		rem = t % kSecsPerDay;

	/* Jump by whole years, then correct by the leap days in between. */
	while (tdays < 0 || tdays >= kYearLengths[is_leap(y)])
	{
		int64		delta = tdays / kDaysPerLeapYear;

		if (delta == 0)
			delta = tdays < 0 ? -1 : 1;

		int32		newy = y;

		if (increment_overflow(&newy, delta))
			return nullptr;
		tdays -= (static_cast<int64>(newy) - y) * kDaysPerNormalYear;
		tdays -= leaps_thru(static_cast<int64>(newy) - 1) - leaps_thru(static_cast<int64>(y) - 1);
		y = newy;
	}

	int64		idays = tdays;

	rem += offset - correction;
	while (rem < 0)
	{
		rem += kSecsPerDay;
		idays--;
	}
	while (rem >= kSecsPerDay)
	{
		rem -= kSecsPerDay;
		idays++;
	}
	while (idays < 0)
	{
		if (increment_overflow(&y, -1))
			return nullptr;
		idays += kYearLengths[is_leap(y)];
	}
	while (idays >= kYearLengths[is_leap(y)])
	{
		idays -= kYearLengths[is_leap(y)];
		if (increment_overflow(&y, 1))
			return nullptr;
	}

	int32		year = y;

	if (increment_overflow(&year, -kYearBase))
		return nullptr;
	tmp->year = year;
	tmp->year_day = static_cast<int32>(idays);

	int64		wday = kEpochWeekDay +
		((static_cast<int64>(y) - kEpochYear) % kDaysPerWeek) * (kDaysPerNormalYear % kDaysPerWeek) +
		leaps_thru(static_cast<int64>(y) - 1) - leaps_thru(kEpochYear - 1) + idays;

	wday %= kDaysPerWeek;
	if (wday < 0)
		wday += kDaysPerWeek;
	tmp->week_day = static_cast<int32>(wday);
	tmp->hours = static_cast<int32>(rem / kSecsPerHour);
	rem %= kSecsPerHour;
	tmp->minutes = static_cast<int32>(rem / kSecsPerMin);
	tmp->seconds = static_cast<int32>(rem % kSecsPerMin) + hit;

	const int  *ip = kMonthLengths[is_leap(y)];

	for (tmp->month = 0; idays >= ip[tmp->month]; tmp->month++)
		idays -= ip[tmp->month];
	tmp->month_day = static_cast<int32>(idays) + 1;
	tmp->is_dst = 0;
	tmp->utc_offset = offset;
	return tmp;
}

/* The first standard-time type, or type 0 when all are daylight time. */
static int
first_standard_type(const ZoneData *sp)
{
	for (int i = 0; i < sp->type_count; i++)
		if (!sp->types[i].is_dst)
			return i;
	return 0;
}

/*
 * For a time outside a repeating table: the number of 400-year cycles that
 * bring it inside (0 when it is not outside such a table), and the moved
 * time.  False when the moved time still lies outside.
 */
static bool
fold_into_table(const ZoneData *sp, ZoneSeconds t, int64 *cycles, ZoneSeconds *moved)
{
	*cycles = 0;
	*moved = t;
	if (sp->transition_count == 0)
		return true;

	ZoneSeconds first = sp->transition_times[0];
	ZoneSeconds last = sp->transition_times[sp->transition_count - 1];
	bool		before = sp->goes_back && t < first;

	if (!before && !(sp->goes_ahead && t > last))
		return true;

	ZoneSeconds distance;
	ZoneSeconds shift;

	if (before ? __builtin_sub_overflow(first, t, &distance)
		: __builtin_sub_overflow(t, last, &distance))
		return false;
	*cycles = (distance - 1) / kSecsPerRepeat + 1;
	if (__builtin_mul_overflow(*cycles, kSecsPerRepeat, &shift))
		return false;
	*moved = before ? t + shift : t - shift;
	return *moved >= first && *moved <= last;
}

/* The first transition in positions lo .. hi - 1 later than t (hi when none is). */
static int
first_later_transition(const ZoneData *sp, ZoneSeconds t, int lo, int hi)
{
	while (lo < hi)
	{
		int			mid = (lo + hi) >> 1;

		if (t < sp->transition_times[mid])
			hi = mid;
		else
			lo = mid + 1;
	}
	return lo;
}

static BrokenDownTime *
local_sub(ZoneSeconds t, BrokenDownTime *tmp, const ZoneData *sp)
{
	int64		cycles;
	ZoneSeconds moved;

	if (!fold_into_table(sp, t, &cycles, &moved))
		return nullptr;
	if (cycles != 0)
	{
		if (local_sub(moved, tmp, sp) == nullptr)
			return nullptr;

		int32		year = tmp->year;
		int64		years = cycles * kYearsPerRepeat;

		if (increment_overflow(&year, t < moved ? -years : years))
			return nullptr;
		tmp->year = year;
		return tmp;
	}

	int			type;

	if (sp->transition_count == 0 || t < sp->transition_times[0])
		type = first_standard_type(sp);
	else
		type = sp->transition_types[first_later_transition(sp, t, 1, sp->transition_count) - 1];

	const LocalTimeType *ttp = &sp->types[type];

	if (break_down(t, ttp->utc_offset, sp, tmp) == nullptr)
		return nullptr;
	tmp->is_dst = ttp->is_dst;
	tmp->zone_abbrev = &sp->abbrev_chars[ttp->abbrev_index];
	return tmp;
}

/* GMT made without any file, for times before the settings chose a zone. */
static const ZoneData *
builtin_gmt(void)
{
	static ZoneData zone;
	static bool done = false;

	if (!done)
	{
		(void) tzparse("GMT", &zone, true);
		done = true;
	}
	return &zone;
}

BrokenDownTime *
vq_localtime(ZoneSeconds t, const vq_tz *tz)
{
	/*
	 * The log writer formats times in log_timezone, which is null until the
	 * settings set it; reading a file here could log, and so recurse.
	 */
	if (tz == nullptr)
		return local_sub(t, &tm_result, builtin_gmt());
	return local_sub(t, &tm_result, &tz->state);
}

BrokenDownTime *
vq_gmtime(ZoneSeconds t)
{
	static const ZoneData *gmt_zone;
	static ZoneData gmt_storage;

	if (gmt_zone == nullptr)
	{
		/* Anything that runs while the file is read (a log line) uses the built-in zone. */
		gmt_zone = builtin_gmt();
		if (tzload("GMT", nullptr, &gmt_storage, true) == 0)
			gmt_zone = &gmt_storage;
	}
	if (break_down(t, 0, gmt_zone, &tm_result) == nullptr)
		return nullptr;
	tm_result.zone_abbrev = gmt_zone->abbrev_chars;
	return &tm_result;
}

static int
next_boundary(const ZoneData *sp, ZoneSeconds t, int32 *before_offset, int *before_is_dst,
			  ZoneSeconds *boundary, int32 *after_offset, int *after_is_dst)
{
	const LocalTimeType *ttp;

	if (sp->transition_count == 0)
	{
		ttp = &sp->types[first_standard_type(sp)];
		*before_offset = ttp->utc_offset;
		*before_is_dst = ttp->is_dst;
		return 0;
	}

	int64		cycles;
	ZoneSeconds moved;

	if (!fold_into_table(sp, t, &cycles, &moved))
		return -1;
	if (cycles != 0)
	{
		int			result = next_boundary(sp, moved, before_offset, before_is_dst,
										   boundary, after_offset, after_is_dst);

		/* moved - t is a whole number of cycles that fitted in 64 bits. */
		if (result == 1)
			*boundary += t - moved;
		return result;
	}

	int			count = sp->transition_count;

	if (t >= sp->transition_times[count - 1])
	{
		ttp = &sp->types[sp->transition_types[count - 1]];
		*before_offset = ttp->utc_offset;
		*before_is_dst = ttp->is_dst;
		return 0;
	}
	if (t < sp->transition_times[0])
	{
		ttp = &sp->types[first_standard_type(sp)];
		*before_offset = ttp->utc_offset;
		*before_is_dst = ttp->is_dst;
		*boundary = sp->transition_times[0];
		ttp = &sp->types[sp->transition_types[0]];
		*after_offset = ttp->utc_offset;
		*after_is_dst = ttp->is_dst;
		return 1;
	}

	/* The first transition later than t, between positions 1 and count - 1. */
	int			lo = first_later_transition(sp, t, 1, count - 1);

	ttp = &sp->types[sp->transition_types[lo - 1]];
	*before_offset = ttp->utc_offset;
	*before_is_dst = ttp->is_dst;
	*boundary = sp->transition_times[lo];
	ttp = &sp->types[sp->transition_types[lo]];
	*after_offset = ttp->utc_offset;
	*after_is_dst = ttp->is_dst;
	return 1;
}

int
vq_next_dst_boundary(ZoneSeconds t, int32 *before_offset, int *before_is_dst,
					 ZoneSeconds *boundary, int32 *after_offset, int *after_is_dst,
					 const vq_tz *tz)
{
	return next_boundary(&tz->state, t, before_offset, before_is_dst,
						 boundary, after_offset, after_is_dst);
}

bool
vq_interpret_timezone_abbrev(const char *abbrev, ZoneSeconds t, int32 *offset_out,
							 int *is_dst_out, const vq_tz *tz)
{
	const ZoneData *sp = &tz->state;
	const char *abbrs = sp->abbrev_chars;
	int			abbrind = 0;

	/* The abbreviation's position among the zone's names. */
	while (abbrind < sp->abbrev_char_count)
	{
		if (strcmp(abbrev, abbrs + abbrind) == 0)
			break;
		while (abbrs[abbrind] != '\0')
			abbrind++;
		abbrind++;
	}
	if (abbrind >= sp->abbrev_char_count)
		return false;

	/* The number of transitions at or before t. */
	int			lo = first_later_transition(sp, t, 0, sp->transition_count);

	/* Its nearest use at or before t, else the nearest after. */
	for (int i = lo - 1; i >= 0; i--)
	{
		const LocalTimeType *ttp = &sp->types[sp->transition_types[i]];

		if (ttp->abbrev_index == abbrind)
		{
			*offset_out = ttp->utc_offset;
			*is_dst_out = ttp->is_dst;
			return true;
		}
	}
	for (int i = lo; i < sp->transition_count; i++)
	{
		const LocalTimeType *ttp = &sp->types[sp->transition_types[i]];

		if (ttp->abbrev_index == abbrind)
		{
			*offset_out = ttp->utc_offset;
			*is_dst_out = ttp->is_dst;
			return true;
		}
	}
	return false;
}

bool
vq_get_timezone_offset(const vq_tz *tz, int32 *offset_out)
{
	const ZoneData *sp = &tz->state;

	if (sp->type_count <= 0)
		return false;
	for (int i = 1; i < sp->type_count; i++)
		if (sp->types[i].utc_offset != sp->types[0].utc_offset)
			return false;
	*offset_out = sp->types[0].utc_offset;
	return true;
}

const char *
vq_get_timezone_name(const vq_tz *tz)
{
	return tz != nullptr ? tz->zone_name : nullptr;
}

bool
vq_tz_acceptable(const vq_tz *tz)
{
	/* 2000-01-01 00:00:00 UTC lands on a whole minute unless leap seconds count. */
	const BrokenDownTime *tm = vq_localtime(946684800, tz);

	return tm != nullptr && tm->seconds == 0;
}
