/*
 * zonec_read.cpp
 *	  Reading the sources of the zone compiler: diagnostics, lines and
 *	  fields, word lookup, the Rule, Zone, Link and Leap lines, the leap-second
 *	  table, and the binding of rules to zone lines.
 */
#include "zonec.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <numeric>

#include "port/vq_qsort.h"
#include "port/vq_snprintf.h"

// The state that the whole compiler shares: options, the rules, zones, links and leap seconds
// collected here, the error count, and the position that report prints. Code that raises a message
// must first point file and line at the source concerned.
ZonecState	zonec;

namespace
{

/* ---------- words ---------- */

constexpr const char *kLineKinds[] = {"Rule", "Zone", "Link", "Leap"};
// The values are indexes into kLineKinds, so both lists must keep the same order.
enum LineKind
{
	kRuleLine, kZoneLine, kLinkLine, kLeapLine
};

constexpr const char *kMonths[] = {
	"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
	"November", "December",
};
// The index, with Sunday as 0, is stored as a rule's weekday. kLastWeekdays fills the same member
// and must keep the same order.
constexpr const char *kWeekdays[] = {
	"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
};
constexpr const char *kLastWeekdays[] = {
	"last-Sunday", "last-Monday", "last-Tuesday", "last-Wednesday", "last-Thursday", "last-Friday",
	"last-Saturday",
};
// parse_rule_dates switches on the positions in this table and the next, so entries cannot be
// reordered alone.
constexpr const char *kFromYears[] = {"minimum", "maximum"};
constexpr const char *kToYears[] = {"minimum", "maximum", "only"};
constexpr const char *kLeapKinds[] = {"Rolling", "Stationary"};

// Takes the length from the table's type, so the count given to lookup_word cannot drift from the
// table.
template <size_t N>
int
lookup(const char *word, const char *const (&table)[N])
{
	return lookup_word(word, table, static_cast<int>(N));
}

// Handles ASCII alone, so matching does not depend on the locale as tolower would.
char
ascii_lower(char c)
{
	return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool
ascii_space(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/* Whether every letter of word after the first occurs in entry after its first, in order. */
bool
is_abbreviation(const char *word, const char *entry)
{
	if (ascii_lower(word[0]) != ascii_lower(entry[0]))
		return false;
	const char *e = entry + 1;

	// Letters of entry may be skipped but not reordered, as e moves past each match: "Jn" fits
	// both "January" and "June".
	for (const char *w = word + 1; *w != '\0'; w++)
	{
		while (*e != '\0' && ascii_lower(*e) != ascii_lower(*w))
			e++;
		if (*e == '\0')
			return false;
		e++;
	}
	return true;
}

/* ---------- numbers ---------- */

/* A decimal int32 filling the whole field. */
bool
read_int(const char *field, int32 *value)
{
	int			v;
	char		extra;

	// The %c catches leftovers: "12x" converts two items and is refused, "12" converts one.
	if (sscanf(field, "%d%c", &v, &extra) != 1)
		return false;
	*value = v;
	return true;
}

/* ---------- diagnostics ---------- */

void
report(const char *prefix, const char *message)
{
	vq_fprintf(zonec.messages, "\"%s\", line %d: %s%s", zonec.file.c_str(), zonec.line, prefix, message);
	// Names a second position when a message about a zone concerns a rule from another line; an
	// empty rule_file leaves it out.
	if (!zonec.rule_file.empty())
		vq_fprintf(zonec.messages, " (rule from \"%s\", line %d)", zonec.rule_file.c_str(), zonec.rule_line);
	vq_fprintf(zonec.messages, "\n");
}

/* The position of the messages: a line, no rule. */
void
at_line(const std::string &file, int32 line)
{
	zonec.file = file;
	zonec.line = line;
	zonec.rule_file.clear();
	zonec.rule_line = 0;
}

/* ---------- lines ---------- */

/* A zone or link name that would reach outside the output directory. */
bool
escapes_directory(const std::string &name)
{
	if (!name.empty() && name[0] == '/')
		return true;
	size_t		start = 0;

	// Compares whole components between slashes, so "a/../b" is refused while "a..b/c" passes.
	for (;;)
	{
		size_t		slash = name.find('/', start);
		std::string component = name.substr(start, slash == std::string::npos ? std::string::npos
											 : slash - start);

		if (component == "..")
			return true;
		if (slash == std::string::npos)
			return false;
		start = slash + 1;
	}
}

// Counts an error but does not reject the line, so the caller still stores it; run then stops
// before writing because of the count.
void
check_name_stays_inside(const std::string &name, const char *what)
{
	if (escapes_directory(name))
	{
		char		message[kLineBufferSize + 64];

		vq_snprintf(message, sizeof message, "%s name \"%s\" leaves the output directory", what,
					name.c_str());
		zonec_error(message);
	}
}

// The ten fields are the word Rule, name, FROM, TO, TYPE, IN, ON, AT, saved time and letters. A
// date that fails to parse has been counted as an error already, so the rule is stored all the
// same.
void
read_rule_line(char **fields, int nfields)
{
	if (nfields != 10)
	{
		zonec_error("wrong number of fields on Rule line");
		return;
	}
	if (fields[1][0] == '\0')
	{
		zonec_error("nameless rule");
		return;
	}
	ZoneRule	rule;

	rule.file = zonec.file;
	rule.line = zonec.line;
	rule.saved = read_hms(fields[8], "invalid saved time", true);
	(void) parse_rule_dates(&rule, fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]);
	rule.name = fields[1];
	rule.letters = fields[9];
	zonec.rules.push_back(std::move(rule));
}

/*
 * The part that Zone lines and continuation lines share; fields start at
 * the UT offset.  True when the next line is a continuation line.
 */
bool
read_zone_common(char **fields, int nfields, const char *name)
{
	ZoneLine	zone;

	zone.file = zonec.file;
	zone.line = zonec.line;
	if (name != nullptr)
		zone.name = name;
	zone.ut_offset = read_hms(fields[0], "invalid UTC offset", true);

	// At most one '%' is allowed, and 's' must follow it: "E%sT" passes, "%d" and "%s%s" do not.
	const char *percent = strchr(fields[2], '%');

	if (percent != nullptr && (percent[1] != 's' || strchr(percent + 1, '%') != nullptr))
	{
		zonec_error("invalid abbreviation format");
		return false;
	}
	zone.rules_field = fields[1];
	zone.format = fields[2];
	// The fourth field is the until year; month, day and time may follow and default to January 1
	// at 0. TO is given as "only", so the until rule covers that single year.
	zone.has_until = nfields > 3;
	if (zone.has_until)
	{
		zone.until_rule.file = zonec.file;
		zone.until_rule.line = zonec.line;
		(void) parse_rule_dates(&zone.until_rule, fields[3], "only", "", nfields > 4 ? fields[4] : "Jan",
								nfields > 5 ? fields[5] : "1", nfields > 6 ? fields[6] : "0");
		zone.until_time = rule_moment_in_year(&zone.until_rule, zone.until_rule.from_year);
		// Just continuation lines are compared, since the previous entry then belongs to the same
		// zone. Equal ends are refused too. An end at either time limit is left out of the
		// comparison.
		if (name == nullptr && !zonec.zones.empty())
		{
			const ZoneSeconds previous = zonec.zones.back().until_time;

			if (zone.until_time > kLowestTime && zone.until_time < kHighestTime &&
				previous > kLowestTime && previous < kHighestTime && previous >= zone.until_time)
			{
				zonec_error("Zone continuation line end time is not after end time of previous line");
				return false;
			}
		}
	}
	// Read before zone is moved from. A line with an end promises a continuation line; one without
	// an end closes the zone.
	const bool	continued = zone.has_until;

	zonec.zones.push_back(std::move(zone));
	return continued;
}

// A Zone line has the word, the name and then the three to seven fields of a continuation line,
// hence 5 to 9 here and 3 to 7 there. False, also after an error, makes read_source_stream look up
// the next line's kind again.
bool
read_zone_line(char **fields, int nfields)
{
	if (nfields < 5 || nfields > 9)
	{
		zonec_error("wrong number of fields on Zone line");
		return false;
	}
	const char *name = fields[1];
	char		message[kLineBufferSize + 128];

	// The -l option makes a link of this same name after the zones are written, which would take
	// the place of the zone's file. The -p option does so for posixrules.
	if (strcmp(name, "localtime") == 0 && !zonec.localtime_zone.empty())
	{
		vq_snprintf(message, sizeof message, "\"Zone %s\" line and -l option are mutually exclusive",
					"localtime");
		zonec_error(message);
		return false;
	}
	if (strcmp(name, "posixrules") == 0 && !zonec.posixrules_zone.empty())
	{
		vq_snprintf(message, sizeof message, "\"Zone %s\" line and -p option are mutually exclusive",
					"posixrules");
		zonec_error(message);
		return false;
	}
	// Searches the zones of every source read so far, because equal names would share one output
	// path. Continuation lines have no name and are passed over.
	for (const ZoneLine &zone : zonec.zones)
	{
		if (!zone.name.empty() && zone.name == name)
		{
			vq_snprintf(message, sizeof message, "duplicate zone name %s (file \"%s\", line %d)", name,
						zone.file.c_str(), zone.line);
			zonec_error(message);
			return false;
		}
	}
	check_name_stays_inside(name, "zone");
	return read_zone_common(fields + 2, nfields - 2, name);
}

bool
read_continuation_line(char **fields, int nfields)
{
	if (nfields < 3 || nfields > 7)
	{
		zonec_error("wrong number of fields on Zone continuation line");
		return false;
	}
	return read_zone_common(fields, nfields, nullptr);
}

void
read_link_line(char **fields, int nfields)
{
	if (nfields != 3)
	{
		zonec_error("wrong number of fields on Link line");
		return;
	}
	// A field given as "-" arrives here as an empty string, so it is refused like a quoted empty
	// one.
	if (fields[1][0] == '\0')
	{
		zonec_error("blank FROM field on Link line");
		return;
	}
	if (fields[2][0] == '\0')
	{
		zonec_error("blank TO field on Link line");
		return;
	}
	check_name_stays_inside(fields[2], "link");
	zonec.links.push_back(ZoneLink{zonec.file, zonec.line, fields[1], fields[2]});
}

// Inserts in order of time, which adjust_leaps and write_zone_file rely on. A positive count of 2
// becomes two entries of +1 at the same moment, a negative one a single entry of -2; the limit
// check counts them the same way. A moment that is already in the table ends the run.
void
add_leap(ZoneSeconds t, bool positive, bool rolling, int count)
{
	if (static_cast<int>(zonec.leaps.size()) + (positive ? count : 1) > kMaxLeaps)
		zonec_fatal("too many leap seconds");

	size_t		at = 0;

	while (at < zonec.leaps.size() && t > zonec.leaps[at].time)
		at++;
	if (at < zonec.leaps.size() && zonec.leaps[at].time == t)
		zonec_fatal("repeated leap second moment");
	do
		zonec.leaps.insert(zonec.leaps.begin() + static_cast<long>(at),
						   LeapEntry{t, positive ? 1 : -count, rolling});
	while (positive && --count != 0);
}

void
read_leap_line(char **fields, int nfields)
{
	if (nfields != 7)
	{
		zonec_error("wrong number of fields on Leap line");
		return;
	}
	int32		year;

	if (!read_int(fields[1], &year))
	{
		zonec_error("invalid leaping year");
		return;
	}
	// leaps_seen marks the first Leap line, whose year sets both bounds whatever they held before.
	if (!zonec.leaps_seen || zonec.highest_leap_year < year)
		zonec.highest_leap_year = year;
	if (!zonec.leaps_seen || zonec.lowest_leap_year > year)
		zonec.lowest_leap_year = year;
	zonec.leaps_seen = true;

	int32		dayoff = days_to_year(year);
	int			month = lookup(fields[2], kMonths);

	if (month < 0)
	{
		zonec_error("invalid month name");
		return;
	}
	// Adds the full months to the days before January 1, and the day follows below: for June 30,
	// 1972 this is 730 + 152 + 29 = 911.
	for (int m = 0; m < month; m++)
		dayoff = add_offsets(dayoff, month_length(is_leap_year(year), m));

	int32		day;

	if (!read_int(fields[3], &day) || day <= 0 || day > month_length(is_leap_year(year), month))
	{
		zonec_error("invalid day of month");
		return;
	}
	dayoff = add_offsets(dayoff, day - 1);

	const int32 tod = read_hms(fields[4], "invalid time of day", false);
	const char *corr = fields[5];
	bool		positive;
	int			count;

	// An empty field, which is what read_source_stream makes of "-", is a negative correction of
	// one; "--" passes through unchanged and means two.
	if (strcmp(corr, "") == 0)
	{
		positive = false;
		count = 1;
	}
	else if (strcmp(corr, "--") == 0)
	{
		positive = false;
		count = 2;
	}
	else if (strcmp(corr, "+") == 0)
	{
		positive = true;
		count = 1;
	}
	else if (strcmp(corr, "++") == 0)
	{
		positive = true;
		count = 2;
	}
	else
	{
		zonec_error("illegal CORRECTION field on Leap line");
		return;
	}
	const int	kind = lookup(fields[6], kLeapKinds);

	if (kind < 0)
	{
		zonec_error("illegal Rolling/Stationary field on Leap line");
		return;
	}
	// Widens before multiplying, since the seconds soon exceed 32 bits. Kind 0 is "Rolling", by
	// its place in kLeapKinds.
	add_leap(add_offset(static_cast<ZoneSeconds>(dayoff) * 86400, tod), positive, kind == 0, count);
}

/* The rules sorted by name (byte order); equal names keep their reading order. */
const std::vector<ZoneRule> *sort_source;

// Sorts indexes rather than rules, so the sort need not move objects that hold strings. The
// comparator has no argument for the rules and finds them through sort_source, which must be set
// during the sort. Comparing the indexes last keeps equal names in reading order.
int
compare_rule_index(const void *a, const void *b)
{
	const size_t ia = *static_cast<const size_t *>(a);
	const size_t ib = *static_cast<const size_t *>(b);
	const int	c = strcmp((*sort_source)[ia].name.c_str(), (*sort_source)[ib].name.c_str());

	if (c != 0)
		return c;
	return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

}								/* namespace */

/* ---------- diagnostics ---------- */

void
zonec_error(const char *message)
{
	report("", message);
	zonec.errors++;
}

// Leaves the error count alone, so a warning neither stops the run nor changes its exit status.
void
zonec_warning(const char *message)
{
	report("warning: ", message);
}

void
zonec_exit(int status)
{
	throw ZonecExit{status};
}

void
zonec_fatal(const char *message)
{
	zonec_error(message);
	zonec_exit(1);
}

// For failures that have no source line: the text goes out without a position, and the caller
// supplies the newline.
void
zonec_fatal_plain(const char *fmt, ...)
{
	va_list		args;

	va_start(args, fmt);
	vq_vfprintf(zonec.messages, fmt, args);
	va_end(args);
	zonec_exit(1);
}

/* ---------- arithmetic ---------- */

ZoneSeconds
add_offset(ZoneSeconds t, int64 offset)
{
	// The two limits stand for the ends of time and absorb an offset that points further outward.
	// Another sum that does not fit ends the run.
	if (t == kHighestTime && offset > 0)
		return kHighestTime;
	if (t == kLowestTime && offset < 0)
		return kLowestTime;
	ZoneSeconds sum;

	if (__builtin_add_overflow(t, offset, &sum))
		zonec_fatal("time overflow");
	return sum;
}

// The 32-bit form treats no value as a limit; an overflow ends the run.
int32
add_offsets(int32 a, int32 b)
{
	int32		sum;

	if (__builtin_add_overflow(a, b, &sum))
		zonec_fatal("time overflow");
	return sum;
}

/* Leap years in 1 .. n (n may be negative: the count then is that of n + 1 .. 0, negated). */
static int64
leaps_through(int64 n)
{
	// Rounds down where C++ division rounds toward zero, which years before 1 need: floor_div(-1,
	// 4) is -1, while -1 / 4 is 0.
	auto		floor_div = [](int64 a, int64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };

	return floor_div(n, 4) - floor_div(n, 100) + floor_div(n, 400);
}

// Days from January 1, 1970 to January 1 of year, negative for earlier years. For 1973 this is 365
// * 3 + 478 - 477 = 1096.
int32
days_to_year(int64 year)
{
	const int64 days = 365 * (year - 1970) + leaps_through(year - 1) - leaps_through(1969);

	if (days < INT32_MIN || days > INT32_MAX)
		zonec_fatal("time overflow");
	return static_cast<int32>(days);
}

bool
is_leap_year(int64 year)
{
	return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// month counts from 0 for January and must be at most 11; it is used as an index unchecked.
int
month_length(bool leap, int month)
{
	static constexpr int kLengths[2][12] = {
		{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
		{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
	};

	return kLengths[leap ? 1 : 0][month];
}

/* ---------- fields and words ---------- */

int
split_fields(char *line, char **fields, int max_fields)
{
	// Works in place: the fields point into line and last as long as it does. Dropping quotes only
	// shortens the text, so dp never overtakes cp. The result counts fields beyond max_fields too,
	// although they are not stored.
	int			n = 0;
	char	   *cp = line;

	for (;;)
	{
		while (ascii_space(*cp))
			cp++;
		if (*cp == '\0' || *cp == '#')
			break;
		char	   *field = cp;
		char	   *dp = cp;

		do
		{
			// A quoted stretch may hold blanks and '#', and it joins the text around it: a"b c"d
			// is the single field ab cd.
			if ((*dp = *cp++) != '"')
				dp++;
			else
			{
				while ((*dp = *cp++) != '"')
				{
					if (*dp == '\0')
						zonec_fatal("Odd number of quotation marks");
					dp++;
				}
			}
		} while (*cp != '\0' && *cp != '#' && !ascii_space(*cp));
		// Steps over the separator before the terminator is written, because dp may point at that
		// same character and the scan would then stop at the null.
		if (ascii_space(*cp))
			cp++;
		*dp = '\0';
		if (n < max_fields)
			fields[n] = field;
		n++;
	}
	return n;
}

// A full match, ignoring case, wins at once. Otherwise the word must abbreviate exactly one entry:
// "Ma" fits both March and May and gives -1. An empty or null word gives -1 as well.
int
lookup_word(const char *word, const char *const *table, int count)
{
	if (word == nullptr || word[0] == '\0')
		return -1;
	for (int i = 0; i < count; i++)
		if (strcasecmp(word, table[i]) == 0)
			return i;
	int			found = -1;

	for (int i = 0; i < count; i++)
	{
		if (is_abbreviation(word, table[i]))
		{
			if (found >= 0)
				return -1;
			found = i;
		}
	}
	return found;
}

// Reads h, h:mm or h:mm:ss as seconds: "-1:30" is -(3600 + 1800) = -5400 if signable. An empty or
// null field is 0, and a malformed one is also 0 after an error is counted.
int32
read_hms(const char *field, const char *error, bool signable)
{
	if (field == nullptr || field[0] == '\0')
		return 0;
	int			sign = 1;

	if (signable && field[0] == '-')
	{
		sign = -1;
		field++;
	}
	long		hh;
	int			mm = 0;
	int			ss = 0;
	char		extra;

	// The trailing %c in each form raises the item count if text is left over, so a form matches
	// just when it fills the field.
	if (sscanf(field, "%ld%c", &hh, &extra) == 1)
		mm = ss = 0;
	else if (sscanf(field, "%ld:%d%c", &hh, &mm, &extra) == 2)
		ss = 0;
	else if (sscanf(field, "%ld:%d:%d%c", &hh, &mm, &ss, &extra) != 3)
	{
		zonec_error(error);
		return 0;
	}
	// Seconds may be 60, so that a leap second can be written as 23:59:60. A minus sign in a field
	// that is not signable ends up here as a negative hh.
	if (hh < 0 || mm < 0 || mm >= 60 || ss < 0 || ss > 60)
	{
		zonec_error(error);
		return 0;
	}
	// Keeps hh * 3600 within int32; add_offsets checks the sum with the minutes and seconds.
	if (hh > INT32_MAX / 3600)
	{
		zonec_error("time overflow");
		return 0;
	}
	if (zonec.verbose && hh == 24 && mm == 0 && ss == 0)
		zonec_warning("24:00 not handled by pre-1998 versions of zonec");
	if (zonec.verbose && (hh > 24 || (hh == 24 && (mm != 0 || ss != 0))))
		zonec_warning("values over 24 hours not handled by pre-2007 versions of zonec");
	return add_offsets(static_cast<int32>(sign * hh * 3600), sign * (mm * 60 + ss));
}

// Fills rule and returns false at the first error, leaving later members as they were; a bad time
// is counted but does not stop it. The order matters: ON needs the month for its day limit, and TO
// may copy FROM. read_zone_common uses it for the until date too.
bool
parse_rule_dates(ZoneRule *rule, const char *from, const char *to, const char *type, const char *in,
				 const char *on, const char *at)
{
	/* IN */
	const int	month = lookup(in, kMonths);

	if (month < 0)
	{
		zonec_error("invalid month name");
		return false;
	}
	rule->month = month;

	/* AT, with its optional last letter */
	std::string tod = at;

	rule->time_is_std = rule->time_is_ut = 0;
	if (!tod.empty())
	{
		// The last letter names the clock: s sets the standard flag, g, u and z set both flags, w
		// or no letter leaves both clear. It is removed so that read_hms sees a plain time:
		// "2:00s" becomes "2:00".
		switch (ascii_lower(tod.back()))
		{
			case 's':
				rule->time_is_std = 1;
				tod.pop_back();
				break;
			case 'w':
				tod.pop_back();
				break;
			case 'g':
			case 'u':
			case 'z':
				rule->time_is_std = rule->time_is_ut = 1;
				tod.pop_back();
				break;
			default:
				break;
		}
	}
	rule->time_of_day = read_hms(tod.c_str(), "invalid time of day", false);

	/* FROM */
	switch (lookup(from, kFromYears))
	{
		case 0:
			// The int32 limits stand for an open end, so the later comparison of TO with FROM
			// needs no special case.
			rule->from_year = INT32_MIN;
			rule->from_was_number = 0;
			break;
		case 1:
			rule->from_year = INT32_MAX;
			rule->from_was_number = 0;
			break;
		default:
			if (!read_int(from, &rule->from_year))
			{
				zonec_error("invalid starting year");
				return false;
			}
			rule->from_was_number = 1;
			break;
	}

	/* TO */
	switch (lookup(to, kToYears))
	{
		case 0:
			rule->to_year = INT32_MIN;
			rule->to_was_number = 0;
			break;
		case 1:
			rule->to_year = INT32_MAX;
			rule->to_was_number = 0;
			break;
		case 2:
			rule->to_year = rule->from_year;
			rule->to_was_number = 0;
			break;
		default:
			if (!read_int(to, &rule->to_year))
			{
				zonec_error("invalid ending year");
				return false;
			}
			rule->to_was_number = 1;
			break;
	}
	if (rule->to_year < rule->from_year)
	{
		zonec_error("starting year greater than ending year");
		return false;
	}

	/* TYPE */
	if (type[0] == '\0')
		rule->year_type.clear();
	else
	{
		// A type is accepted with a range of years alone, so both "only" and a TO equal to FROM
		// refuse it.
		if (rule->from_year == rule->to_year)
		{
			zonec_error("typed single year");
			return false;
		}
		rule->year_type = type;
	}

	/* ON */
	const int	last = lookup(on, kLastWeekdays);

	// "last-Sunday" becomes the Sunday on or before the month's greatest possible day, which for
	// February is 29 whatever the year.
	if (last >= 0)
	{
		rule->day_code = kDayOnOrBefore;
		rule->weekday = last;
		rule->day_of_month = month_length(true, rule->month);
		return true;
	}
	std::string day = on;
	size_t		mark = day.find('<');
	const char *number;

	if (mark != std::string::npos)
		rule->day_code = kDayOnOrBefore;
	else if ((mark = day.find('>')) != std::string::npos)
		rule->day_code = kDayOnOrAfter;
	else
		rule->day_code = kDayOfMonth;
	if (rule->day_code != kDayOfMonth)
	{
		// mark is the position of the sign: in "Sun>=8" it is 3, the '=' is at 4 and the number
		// starts at mark + 2 = 5. What stands before the sign is the weekday.
		if (mark + 1 >= day.size() || day[mark + 1] != '=')
		{
			zonec_error("invalid day of month");
			return false;
		}
		const std::string word = day.substr(0, mark);
		const int	weekday = lookup(word.c_str(), kWeekdays);

		if (weekday < 0)
		{
			zonec_error("invalid weekday name");
			return false;
		}
		rule->weekday = weekday;
		number = on + mark + 2;
	}
	else
		number = on;
	// The limit is that of a leap year, so February 29 is accepted without regard to the rule's
	// years.
	if (!read_int(number, &rule->day_of_month) || rule->day_of_month <= 0 ||
		rule->day_of_month > month_length(true, rule->month))
	{
		zonec_error("invalid day of month");
		return false;
	}
	return true;
}

/* ---------- files ---------- */

void
read_source_file(const char *name, bool leap_file)
{
	if (strcmp(name, "-") == 0)
	{
		read_source_stream(stdin, "standard input", leap_file, false);
		return;
	}
	FILE	   *fp = fopen(name, "r");

	if (fp == nullptr)
		zonec_fatal_plain("%s: Cannot open %s: %s\n", zonec.program.c_str(), name, strerror(errno));
	read_source_stream(fp, name, leap_file, true);
}

// Sends each line to the reader for its kind. want_continuation carries over from line to line:
// while it is set, the next line with fields is read as a continuation, whatever its first word.
void
read_source_stream(FILE *fp, const char *shown, bool leap_file, bool close_at_end)
{
	char		buf[kLineBufferSize];
	std::vector<char *> fields(kLineBufferSize);
	bool		want_continuation = false;

	for (int32 number = 1;; number++)
	{
		// Set before the read, so that messages raised for this line carry its number.
		at_line(shown, number);
		if (fgets(buf, sizeof buf, fp) != buf)
			break;
		char	   *newline = strchr(buf, '\n');

		// Either the line did not fit in buf or the last line of the source has no newline; both
		// end the run.
		if (newline == nullptr)
			zonec_fatal("line too long");
		*newline = '\0';

		const int	nfields = split_fields(buf, fields.data(), static_cast<int>(fields.size()));

		// A lone "-" stands for an empty field. Quotes are gone by now, so a quoted one is treated
		// alike.
		for (int i = 0; i < nfields; i++)
			if (strcmp(fields[i], "-") == 0)
				fields[i][0] = '\0';
		// Blank and comment lines leave want_continuation set, so they may stand between the lines
		// of a zone.
		if (nfields == 0)
			continue;
		if (want_continuation)
		{
			want_continuation = read_continuation_line(fields.data(), nfields);
			continue;
		}
		switch (lookup(fields[0], kLineKinds))
		{
			case kRuleLine:
				read_rule_line(fields.data(), nfields);
				break;
			case kZoneLine:
				want_continuation = read_zone_line(fields.data(), nfields);
				break;
			case kLinkLine:
				read_link_line(fields.data(), nfields);
				break;
			case kLeapLine:
				if (!leap_file)
					vq_fprintf(zonec.messages, "%s: Leap line in non leap seconds file %s\n", zonec.program.c_str(),
							   shown);
				else
					read_leap_line(fields.data(), nfields);
				break;
			default:
				zonec_error("input line of unknown type");
				break;
		}
	}
	if (ferror(fp))
		zonec_fatal_plain("%s: Error reading %s\n", zonec.program.c_str(), shown);
	if (close_at_end && fclose(fp) != 0)
		zonec_fatal_plain("%s: Error closing %s: %s\n", zonec.program.c_str(), shown, strerror(errno));
	// A zone cannot continue in the next source, because the flag is local to this call.
	if (want_continuation)
		zonec_error("expected continuation line not found");
}

// Replaces each correction by the running total and moves each time by the total before it. Three
// entries of +1 end with corrections 1, 2, 3 and times moved by 0, 1, 2. It must run once, after
// the last entry is in, since a second call would sum the totals again.
void
adjust_leaps(void)
{
	int32		sum = 0;

	for (LeapEntry &leap : zonec.leaps)
	{
		leap.time = add_offset(leap.time, sum);
		sum = add_offsets(leap.correction, sum);
		leap.correction = sum;
	}
}

// Sorting brings rules of one name together, so a zone line can refer to them by a first index and
// a count. These stay valid just as long as zonec.rules keeps its order. Zone lines that match no
// name get a fixed saved time.
void
bind_rules(void)
{
	std::vector<ZoneRule> &rules = zonec.rules;

	if (!rules.empty())
	{
		std::vector<size_t> order(rules.size());

		std::iota(order.begin(), order.end(), 0);
		sort_source = &rules;
		vq_qsort(order.data(), order.size(), sizeof(size_t), compare_rule_index);
		sort_source = nullptr;

		std::vector<ZoneRule> sorted;

		sorted.reserve(rules.size());
		for (size_t i : order)
			sorted.push_back(std::move(rules[i]));
		rules = std::move(sorted);

		for (size_t i = 0; i + 1 < rules.size(); i++)
		{
			if (rules[i].name != rules[i + 1].name || rules[i].file == rules[i + 1].file)
				continue;
			at_line(rules[i].file, rules[i].line);
			zonec_warning("same rule name in multiple files");
			at_line(rules[i + 1].file, rules[i + 1].line);
			zonec_warning("same rule name in multiple files");

			size_t		j;

			// Passes over further rules from the two files just reported, so a name with many
			// rules does not repeat the warning for every pair.
			for (j = i + 2; j < rules.size(); j++)
			{
				if (rules[i].name != rules[j].name)
					break;
				if (rules[i].file == rules[j].file || rules[i + 1].file == rules[j].file)
					continue;
				break;
			}
			i = j - 1;
		}
	}

	// A count of 0 marks a line that matched no rule name, which the last loop relies on.
	for (ZoneLine &zone : zonec.zones)
	{
		zone.first_rule = -1;
		zone.rule_count = 0;
	}
	// The rules from base up to out share one name: with names A, A, B, the lines that use A get 0
	// and 2, those that use B get 2 and 1.
	for (size_t base = 0, out; base < rules.size(); base = out)
	{
		for (out = base + 1; out < rules.size(); out++)
			if (rules[base].name != rules[out].name)
				break;
		for (ZoneLine &zone : zonec.zones)
		{
			if (zone.rules_field != rules[base].name)
				continue;
			zone.first_rule = static_cast<int>(base);
			zone.rule_count = static_cast<int>(out - base);
		}
	}
	for (ZoneLine &zone : zonec.zones)
	{
		if (zone.rule_count != 0)
			continue;
		at_line(zone.file, zone.line);
		// Without matching rules the field must be a time such as "1:00", or empty for 0. A
		// misspelt rule name is reported here too.
		zone.fixed_saved = read_hms(zone.rules_field.c_str(), "unruly zone", true);
		// With no rule there are no letters to put in the place of %s.
		if (zone.format.find('%') != std::string::npos)
			zonec_error("%s in ruleless zone");
	}
}
