/*
 * formatting_datetime.cpp
 *	  to_char of timestamps and intervals through a date template, and
 *	  to_timestamp and to_date, which read date text through one.
 *
 * Output grows as it is written, so a field of any length (a zone
 * abbreviation of a POSIX zone name, a long localized name) is written
 * whole.  Reading never moves past the end of the input: each fixed
 * advance stops there.
 */
#include "vortaq.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "port/vq_strings.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/datetime.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"
#include "utils/formatting.h"
#include "utils/formatting_template.h"
#include "utils/timestamp.h"
#include "utils/vq_locale.h"
#include "vqtime.h"

namespace
{
/* Keyword ids of the date table. */
enum DateKeywordId : int32
{
	// DCH_to_char and DCH_from_char switch on key->id, so these numbers must equal the ids held in
	// the keyword entries that the template nodes point to. The values are explicit and have gaps,
	// so a new name must not simply continue the sequence.
	A_D = 0, A_M = 1, AD = 2, AM = 3, B_C = 4, BC = 5, CC = 6, DAY = 7, DDD = 8, DD = 9,
	DY = 10, Day = 11, Dy = 12, D = 13, FX = 14, HH24 = 15, HH12 = 16, HH = 17, IDDD = 18,
	ID = 19, IW = 20, IYYY = 21, IYY = 22, IY = 23, I = 24, J = 25, MI = 26, MM = 27,
	MONTH = 28, MON = 29, MS = 30, Month = 31, Mon = 32, P_M = 33, PM = 34, Q = 35, RM = 36,
	SSSS = 37, SS = 38, TZ = 39, US = 40, WW = 41, W = 42, Y_YYY = 43, YYYY = 44, YYY = 45,
	YY = 46, Y = 47, a_d = 48, a_m = 49, ad = 50, am = 51, b_c = 52, bc = 53, day = 55,
	dy = 58, month = 74, mon = 75, p_m = 77, pm = 78, rm = 80, tz = 83
};

// The month number is the index plus 1. The closing null ends the scan in match_word_list.
const char *const full_month_names[] = {"January", "February", "March", "April", "May", "June",
										"July", "August", "September", "October", "November",
										"December", nullptr};
// Indexed by week_day, where 0 is Sunday.
const char *const short_day_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", nullptr};
const char *const roman_months_upper[] = {"XII", "XI", "X", "IX", "VIII", "VII", "VI", "V",
										  "IV", "III", "II", "I", nullptr};
// Must keep the same order as the upper-case list, since the same 12 - m arithmetic indexes both.
const char *const roman_months_lower[] = {"xii", "xi", "x", "ix", "viii", "vii", "vi", "v",
										  "iv", "iii", "ii", "i", nullptr};

/* A value being written: its fields, fraction, zone abbreviation and day of year. */
struct TimeToFormat
{
	BrokenDownTime tm;
	// Microseconds: US prints it in six digits and MS prints it divided by 1000.
	int32		fsec;
	// Stays null for a timestamp without time zone, in which case TZ and tz write nothing.
	const char *tzn;
	int64		yearday;		/* 64 bits: an interval's 360-day years can be many */
};

// Zeroes everything, which also makes tzn null, then sets month and day to 1 because they have no
// zero value in a calendar date.
void
clear_time(TimeToFormat *t)
{
	memset(t, 0, sizeof *t);
	t->tm.month_day = 1;
	t->tm.month = 1;
}

// Raised for fields that need a real calendar date, such as an era, a weekday or a month name. It
// does not return.
void
interval_format_error()
{
	ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
					errmsg("invalid format specification for an interval value"),
					errhint("Intervals are not tied to specific calendar dates.")));
	__builtin_unreachable();
}

/*
 * The calendar routines work on years the date types can hold; an
 * interval's year may lie far beyond them.
 */
void
check_calendar_year(int year)
{
	// Both limits are excluded, so years -4713 to 5874897 pass. normalise_date applies the same
	// limits when reading.
	if (year <= -4714 || year >= 5874898)
		ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
						errmsg("interval out of range")));
}

/* A localized name converted by case, checked against the field's limit. */
void
append_localized(StringInfo out, const char *name, int keyword, const TemplateKeyword *key,
				 Oid collid)
{
	char	   *converted;

	switch (keyword)
	{
		case DAY: case DY: case MONTH: case MON:
			converted = str_toupper_nul(name, collid);
			break;
		case Day: case Dy: case Month: case Mon:
			converted = str_initcap_nul(name, collid);
			break;
		// The remaining spellings are the all lower-case ones: day, dy, month and mon.
		default:
			converted = str_tolower_nul(name, collid);
			break;
	}
	// The limit counts bytes after case conversion, which may change the length. For a keyword of
	// length 3 it is (3 + 2) * 12 = 60, so 59 bytes are the most accepted.
	if (strlen(converted) >= static_cast<size_t>(key->length + 2) * 12)
		ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
						errmsg("localized string format value too long")));
	appendStringInfoString(out, converted);
	pfree(converted);
}

/*
 * A fixed English word upper-cased, as stored, or lower-cased by the
 * keyword's spelling; padded to 9 characters when asked.
 */
void
append_word(StringInfo out, const char *word, int keyword, bool padded)
{
	char	   *w;

	switch (keyword)
	{
		case DAY: case DY: case MONTH: case MON:
			w = ascii_upper_copy(word);
			break;
		case Day: case Dy: case Month: case Mon:
			w = pstrdup(word);
			break;
		default:
			w = ascii_lower_copy(word);
			break;
	}
	// A negative width makes printf pad on the right, so "May" becomes "May" and six blanks. Width
	// 0 adds no padding.
	appendStringInfo(out, "%*s", padded ? -9 : 0, w);
	pfree(w);
}
}							/* namespace */

/* Writes the text of a parsed date template for one value. */
static void
DCH_to_char(const TemplateNode *nodes, bool is_interval, const TimeToFormat *t, StringInfo out,
			Oid collid)
{
	const BrokenDownTime *tm = &t->tm;

	// Called before the loop because fields with the translate suffix index the lc_time_ name
	// arrays.
	cache_locale_time();
	for (const TemplateNode *n = nodes; n->kind != kNodeEnd; n++)
	{
		if (n->kind != kNodeKeyword)
		{
			appendStringInfoChar(out, n->character);
			continue;
		}

		bool		fm = (n->suffix & kSuffixFillMode) != 0;
		bool		tm_mode = (n->suffix & kSuffixTranslate) != 0;
		int			id = n->key->id;
		// Kept as an offset and not a pointer, because appending may reallocate the buffer. The
		// ordinal suffix code at the end of the loop uses it to find the digits just written.
		int			start = out->content_length;
		// Cases that write words or nothing clear this, so that a TH suffix adds an ordinal ending
		// to numbers alone.
		bool		numeric_field = true;
		// Timestamps hold 1 BC as year 0 and 44 BC as -43, so 1 - year gives the number to show: 1
		// and 44. An interval's year is a plain count and keeps its sign.
		int			year_adj = (!is_interval && tm->year <= 0) ? 1 - tm->year : tm->year;

		// Pads with zeros to the width unless fill mode is on: 7 in width 2 is "07", or "7" with
		// FM.
		auto digits = [&](int width, long value) {
			appendStringInfo(out, "%0*ld", fm ? 0 : width, value);
		};
		// Called first in each case whose field has no meaning for an interval, before anything is
		// written for it.
		auto no_interval = [&]() {
			if (is_interval)
				interval_format_error();
		};

		switch (id)
		{
			case A_D: case B_C: case a_d: case b_c:
				no_interval();
				numeric_field = false;
				// The keyword chooses only the letter case and the dots. The era comes from the
				// year, so the template "AD" prints "BC" for a year of 0 or less.
				if (id == A_D || id == B_C)
					appendStringInfoString(out, tm->year <= 0 ? "B.C." : "A.D.");
				else
					appendStringInfoString(out, tm->year <= 0 ? "b.c." : "a.d.");
				break;
			case AD: case BC: case ad: case bc:
				no_interval();
				numeric_field = false;
				if (id == AD || id == BC)
					appendStringInfoString(out, tm->year <= 0 ? "BC" : "AD");
				else
					appendStringInfoString(out, tm->year <= 0 ? "bc" : "ad");
				break;
			case A_M: case P_M: case a_m: case p_m:
				numeric_field = false;
				// An interval may hold more than 24 hours, hence the modulo: 37 hours gives 13,
				// which is P.M.
				if (id == A_M || id == P_M)
					appendStringInfoString(out, tm->hours % 24 >= 12 ? "P.M." : "A.M.");
				else
					appendStringInfoString(out, tm->hours % 24 >= 12 ? "p.m." : "a.m.");
				break;
			case AM: case PM: case am: case pm:
				numeric_field = false;
				if (id == AM || id == PM)
					appendStringInfoString(out, tm->hours % 24 >= 12 ? "PM" : "AM");
				else
					appendStringInfoString(out, tm->hours % 24 >= 12 ? "pm" : "am");
				break;
			case CC:
				{
					int			c;

					// For an interval this is whole hundreds of years. For a date, centuries start
					// in year 1 and there is no century 0: 2000 gives 20, 2001 gives 21, year 0 (1
					// BC) gives -1 and -100 (101 BC) gives -2.
					if (is_interval)
						c = tm->year / 100;
					else
						c = tm->year > 0 ? (tm->year - 1) / 100 + 1 : tm->year / 100 - 1;
					if (c >= -99 && c <= 99)
						digits(2, c);
					else
						appendStringInfo(out, "%d", c);
				}
				break;
			case DAY: case Day: case day: case DY: case Dy: case dy:
				no_interval();
				numeric_field = false;
				{
					bool		full = id == DAY || id == Day || id == day;
					int			wd = tm->week_day;

					// Translated names are never padded. English names are padded to 9 characters
					// only in their full form and without FM.
					if (tm_mode)
						append_localized(out, full ? lc_time_day_names[wd] : lc_time_day_abbrevs[wd],
										 id, n->key, collid);
					else
						append_word(out, full ? days[wd] : short_day_names[wd], id, full && !fm);
				}
				break;
			case DDD:
				appendStringInfo(out, "%0*ld", fm ? 0 : 3, static_cast<long>(t->yearday));
				break;
			case DD:
				digits(2, tm->month_day);
				break;
			case D:
				no_interval();
				appendStringInfo(out, "%d", tm->week_day + 1);
				break;
			case FX:
				// FX affects reading only, so output writes nothing for it.
				numeric_field = false;
				break;
			case HH24:
				digits(2, tm->hours);
				break;
			case HH12: case HH:
				// Hour 0 and hour 12 both show as 12, and 13 shows as 1.
				digits(2, tm->hours % 12 == 0 ? 12 : tm->hours % 12);
				break;
			case IDDD:
				// An interval's year can lie outside the range that the calendar functions handle,
				// so it is tested before the call.
				check_calendar_year(tm->year);
				digits(3, date2isoyearday(tm->year, tm->month, tm->month_day));
				break;
			case ID:
				no_interval();
				// ISO numbers the days from Monday = 1 to Sunday = 7, while week_day has Sunday =
				// 0.
				appendStringInfo(out, "%d", tm->week_day == 0 ? 7 : tm->week_day);
				break;
			case IW:
				check_calendar_year(tm->year);
				digits(2, date2isoweek(tm->year, tm->month, tm->month_day));
				break;
			case IYYY: case IYY: case IY: case I:
				{
					check_calendar_year(tm->year);

					int			iy = date2isoyear(tm->year, tm->month, tm->month_day);

					// As with year_adj, an ISO year of 0 or less is turned into its BC number: 0
					// becomes 1.
					if (!is_interval && iy <= 0)
						iy = 1 - iy;
					if (id == IYYY)
						digits(4, iy);
					else if (id == IYY)
						digits(3, iy % 1000);
					else if (id == IY)
						digits(2, iy % 100);
					else
						appendStringInfo(out, "%1d", iy % 10);
				}
				break;
			case J:
				check_calendar_year(tm->year);
				appendStringInfo(out, "%d", date2j(tm->year, tm->month, tm->month_day));
				break;
			case MI:
				digits(2, tm->minutes);
				break;
			case MM:
				digits(2, tm->month);
				break;
			case MONTH: case Month: case month: case MON: case Mon: case mon:
				no_interval();
				numeric_field = false;
				// A month of 0 has no name, and the index month - 1 would be -1. This break leaves
				// the switch with nothing written.
				if (tm->month == 0)
					break;
				{
					bool		full = id == MONTH || id == Month || id == month;
					int			mi = tm->month - 1;

					if (tm_mode)
						append_localized(out,
										 full ? lc_time_month_names[mi] : lc_time_month_abbrevs[mi],
										 id, n->key, collid);
					else
						append_word(out, full ? full_month_names[mi] : months[mi], id, full && !fm);
				}
				break;
			case MS:
				// Integer division truncates, so 123999 microseconds print as 123, not 124.
				appendStringInfo(out, "%03d", t->fsec / 1000);
				break;
			case Q:
				if (tm->month == 0)
				{
					// No digit is written here, so the ordinal suffix must be suppressed as well.
					numeric_field = false;
					break;
				}
				appendStringInfo(out, "%d", (tm->month - 1) / 3 + 1);
				break;
			case RM: case rm:
				numeric_field = false;
				if (tm->month == 0)
					break;
				{
					/* an interval's month may be negative: its magnitude is shown */
					int			m = tm->month < 0 ? -tm->month : tm->month;
					const char *const *list = id == RM ? roman_months_upper : roman_months_lower;

					// The lists run from XII down, so month 9 is list[3], "IX". Without FM the
					// numeral is padded on the right to 4 characters, the length of "VIII".
					appendStringInfo(out, "%*s", fm ? 0 : -4, list[12 - m]);
				}
				break;
			case SSSS:
				// Widened to long before multiplying, because an interval's hours are not limited
				// to 23.
				appendStringInfo(out, "%ld",
								 (static_cast<long>(tm->hours) * 60 + tm->minutes) * 60 + tm->seconds);
				break;
			case SS:
				digits(2, tm->seconds);
				break;
			case TZ: case tz:
				no_interval();
				numeric_field = false;
				if (t->tzn != nullptr)
				{
					if (id == TZ)
						appendStringInfoString(out, t->tzn);
					else
					{
						char	   *lower = ascii_lower_copy(t->tzn);

						appendStringInfoString(out, lower);
						pfree(lower);
					}
				}
				break;
			case US:
				appendStringInfo(out, "%06d", t->fsec);
				break;
			case WW:
				// Weeks count from the first day of the year, whatever its weekday: days 1 to 7
				// are week 1 and day 8 starts week 2.
				appendStringInfo(out, "%0*ld", fm ? 0 : 2, static_cast<long>((t->yearday - 1) / 7 + 1));
				break;
			case W:
				appendStringInfo(out, "%d", (tm->month_day - 1) / 7 + 1);
				break;
			case Y_YYY:
				// 2024 splits into 2 and 24 and prints as "2,024". The part after the comma is
				// zero-padded even with FM.
				appendStringInfo(out, "%d,%03d", year_adj / 1000, year_adj - 1000 * (year_adj / 1000));
				break;
			case YYYY:
				digits(4, year_adj);
				break;
			case YYY:
				// Keeps the last three digits: 2024 % 1000 is 24, printed "024", or "24" with FM.
				digits(3, year_adj % 1000);
				break;
			case YY:
				digits(2, year_adj % 100);
				break;
			case Y:
				appendStringInfo(out, "%1d", year_adj % 10);
				break;
			default:
				numeric_field = false;
				break;
		}

		// get_th looks at the digits already written, so this must follow the switch. If both
		// suffix bits are set, the upper-case form wins.
		if (numeric_field && (n->suffix & (kSuffixUpperTh | kSuffixLowerTh)) != 0)
			appendStringInfoString(out, get_th(out->data + start,
											   (n->suffix & kSuffixUpperTh) ? kThUpper : kThLower));
	}
}

/* The template's text for one value, or null for an empty template. */
static text *
to_char_datetime_body(const TimeToFormat *t, bool is_interval, text *fmt, Oid collid)
{
	int			len = static_cast<int>(VARSIZE_ANY_EXHDR(fmt));

	if (len <= 0)
		return nullptr;

	char	   *fmt_str = text_to_cstring(fmt);
	bool		must_free;
	// must_free reports whether the node array belongs to this call. When it is false the nodes
	// must not be freed here.
	TemplateNode *nodes = get_date_template(fmt_str, len, &must_free);
	StringInfoData out;

	initStringInfo(&out);
	DCH_to_char(nodes, is_interval, t, &out, collid);

	// The result is copied out before the buffer and the template string are released.
	text	   *res = cstring_to_text_with_len(out.data, out.content_length);

	if (must_free)
		pfree(nodes);
	pfree(out.data);
	pfree(fmt_str);
	return res;
}

// Shared body of the two timestamp functions: breaks the value into fields, adds the weekday and
// day of year that the template may ask for, and formats the result. with_zone decides whether the
// fields are local to a time zone and whether an abbreviation is available.
static Datum
timestamp_to_char_common(FunctionCallFrame *fcinfo, bool with_zone)
{
	Timestamp	dt = VQ_GETARG_INT64(0);
	text	   *fmt = VQ_GETARG_TEXT_PP(1);

	// An empty template or an infinite timestamp gives SQL null, not an empty string. The infinite
	// test must come before timestamp2tm, as such a value has no calendar fields.
	if (VARSIZE_ANY_EXHDR(fmt) <= 0 || TIMESTAMP_NOT_FINITE(dt))
		VQ_RETURN_NULL();

	TimeToFormat t;
	int			tz;

	clear_time(&t);
	if (timestamp2tm(dt, with_zone ? &tz : nullptr, &t.tm, &t.fsec, with_zone ? &t.tzn : nullptr,
					 nullptr) != 0)
		ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
						errmsg("timestamp out of range")));

	int			jd = date2j(t.tm.year, t.tm.month, t.tm.month_day);

	// Julian day plus 1, modulo 7, gives 0 for Sunday, the base that the name lists and the D and
	// ID fields rely on.
	t.tm.week_day = (jd + 1) % 7;
	// The first of January gives 1 and the first of February gives 32.
	t.yearday = jd - date2j(t.tm.year, 1, 1) + 1;
	t.tm.year_day = static_cast<int32>(t.yearday);

	text	   *res = to_char_datetime_body(&t, false, fmt, VQ_GET_COLLATION());

	if (res == nullptr)
		VQ_RETURN_NULL();
	VQ_RETURN_TEXT_P(res);
}

Datum
timestamp_to_char(VQ_FUNCTION_ARGS)
{
	return timestamp_to_char_common(fcinfo, false);
}

Datum
timestamptz_to_char(VQ_FUNCTION_ARGS)
{
	return timestamp_to_char_common(fcinfo, true);
}

// Formats an interval by the same path as timestamps, with is_interval set so that calendar-only
// fields raise an error. An empty template, or an interval that interval2tm cannot break down,
// gives null.
Datum
interval_to_char(VQ_FUNCTION_ARGS)
{
	const Interval *span = reinterpret_cast<const Interval *>(VQ_GETARG_POINTER(0));
	text	   *fmt = VQ_GETARG_TEXT_PP(1);

	if (VARSIZE_ANY_EXHDR(fmt) <= 0)
		VQ_RETURN_NULL();

	TimeToFormat t;

	clear_time(&t);
	if (interval2tm(*span, &t.tm, &t.fsec) != 0)
		VQ_RETURN_NULL();
	// Uses years of 360 days and months of 30: 1 year 2 months 3 days gives 360 + 60 + 3 = 423.
	// The operands are widened first so that large years do not overflow.
	t.yearday = static_cast<int64>(t.tm.year) * 360 + static_cast<int64>(t.tm.month) * 30 +
		t.tm.month_day;

	text	   *res = to_char_datetime_body(&t, true, fmt, VQ_GET_COLLATION());

	if (res == nullptr)
		VQ_RETURN_NULL();
	VQ_RETURN_TEXT_P(res);
}

/* Reading date text through a template. */
namespace
{
/* Fields read from the input; 0 means not given, for every field. */
struct ParsedDateFields
{
	// The Gregorian or ISO week convention set by the first field that has one. It also decides
	// how week and yearday are interpreted.
	int32		convention;
	int32		hour, pm, minute, second;
	int32		seconds_of_day;
	// Stored as 1 for Sunday to 7 for Saturday, whichever field supplied it, so that 0 can mean
	// not given.
	int32		weekday;
	int32		day, yearday, month;
	int32		milliseconds, microseconds;
	int32		year, bc;
	int32		week, week_of_month;
	int32		century, julian;
	// The digit count the template asked for, not the number read. The century rule in
	// do_to_timestamp depends on it.
	int32		year_digits;
	// Set by the HH, HH12 and AM/PM fields. It makes do_to_timestamp require an hour from 1 to 12
	// and apply pm.
	int32		twelve_hour;
};

/* One scan: the input (a private copy that word matching folds) and its original. */
struct DateScan
{
	char	   *input;			/* the private copy */
	const char *original;		/* the input as received, for messages */
	char	   *end;			/* the copy's terminator */
	bool		fixed_width;	/* FX */
};

// How match_word_list folds the input before comparing. It must agree with the spelling used in
// the list, because the list's own words are not folded.
enum class WordCase
{
	one_upper,
	all_upper,
	all_lower
};

// Morning and afternoon alternate, so index % 2 is 1 for PM in either letter case. The era lists
// below follow the same pattern, with 1 for BC.
const char *const ampm_words[] = {"am", "pm", "AM", "PM", nullptr};
const char *const ampm_dot_words[] = {"a.m.", "p.m.", "A.M.", "P.M.", nullptr};
const char *const adbc_words[] = {"ad", "bc", "AD", "BC", nullptr};
const char *const adbc_dot_words[] = {"a.d.", "b.c.", "A.D.", "B.C.", nullptr};

int
count_leading_spaces(const char *s)
{
	int			n = 0;

	// The cast is needed because isspace is undefined for negative char values, which bytes above
	// 127 can be.
	while (s[n] != '\0' && isspace(static_cast<unsigned char>(s[n])))
		n++;
	return n;
}

/* White space, then at most 13 digits. */
int
count_leading_digits(const char *s)
{
	int			n = count_leading_spaces(s);
	int			digits = 0;

	while (digits < 13 && isdigit(static_cast<unsigned char>(s[n])))
	{
		n++;
		digits++;
	}
	return n;
}

/* Moves the input position by count, stopping at the end. */
void
advance(const DateScan *scan, char **pos, long count)
{
	long		left = scan->end - *pos;

	*pos += count < left ? count : left;
}

// Records the first convention met and refuses a different one later, so a template cannot mix an
// ISO week with a Gregorian year. Fields without a convention, such as kConventionNone ones, fit
// either.
void
from_char_set_mode(ParsedDateFields *f, int32 convention)
{
	if (convention == kConventionNone)
		return;
	if (f->convention == kConventionNone)
		f->convention = convention;
	else if (f->convention != convention)
		ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
						errmsg("invalid combination of date conventions"),
						errhint("Do not mix Gregorian and ISO week date conventions in a "
								"formatting template.")));
}

// Stores a field and raises an error if a different non-zero value is already there, so MM and
// Month in one template must agree. Because 0 means not given, a stored 0 can be replaced freely.
void
from_char_set_int(int32 *dest, int32 value, const TemplateNode *node)
{
	if (*dest != 0 && *dest != value)
		ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
						errmsg("conflicting values for \"%s\" field in formatting string",
							   node->key->name),
						errdetail("This value contradicts a previous setting for the same field "
								  "type.")));
	*dest = value;
}

// Tells whether a number can be read to its natural end, because what follows it in the template
// cannot begin with a digit. In "YYYY-MM" this holds for YYYY, but in "YYYYMM" it does not, so
// there the field width must limit the read.
bool
next_is_separator(const TemplateNode *node)
{
	if (node->kind == kNodeEnd)
		return false;
	if ((node->suffix & (kSuffixUpperTh | kSuffixLowerTh)) != 0)
		return true;

	const TemplateNode *next = node + 1;

	if (next->kind == kNodeEnd)
		return true;
	if (next->kind == kNodeKeyword)
		return !next->key->is_digit;
	return !isdigit(static_cast<unsigned char>(next->character));
}

const char *kNotFixedWidthHint =
	"If your source string is not fixed-width, try using the \"FM\" modifier.";

/* Reads an integer field of width characters; the characters consumed. */
int
from_char_parse_int_len(int32 *dest, char **src, int width, const TemplateNode *node,
						const DateScan *scan)
{
	char	   *init = *src;
	// Room for 12 characters and the terminator, matching the cap on the copied width below.
	char		copy[13];
	long		result;
	int			used;

	*src += count_leading_spaces(*src);

	int			remaining = static_cast<int>(scan->end - *src);

	// Filled before the branch because the error messages after both branches quote it.
	strlcpy(copy, *src, static_cast<size_t>(width < 12 ? width : 12) + 1);
	errno = 0;
	if ((node->suffix & kSuffixFillMode) != 0 || next_is_separator(node))
	{
		char	   *endp;

		// The width is ignored here: with "YYYY-MM", the input "20240-03" gives the year 20240.
		result = strtol(init, &endp, 10);
		*src = endp;
	}
	else
	{
		char	   *last;

		// Fixed width: "20240315" under YYYYMMDD is cut into 2024, 03 and 15, so every field needs
		// its full share of the input.
		if (remaining < width)
			ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
							errmsg("source string too short for \"%s\" formatting field",
								   node->key->name),
							errdetail("Field requires %d characters, but only %d remain.", width,
									  remaining),
							errhint("%s", kNotFixedWidthHint)));
		result = strtol(copy, &last, 10);
		used = static_cast<int>(last - copy);
		// Some digits but fewer than the width, such as "3-" for MM, are refused, since the fields
		// after it would be read from the wrong place.
		if (used > 0 && used < width)
			ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
							errmsg("invalid value \"%s\" for \"%s\"", copy, node->key->name),
							errdetail("Field requires %d characters, but only %d could be parsed.",
									  width, used),
							errhint("%s", kNotFixedWidthHint)));
		*src += used;
	}

	if (*src == init)
		ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
						errmsg("invalid value \"%s\" for \"%s\"", copy, node->key->name),
						errdetail("Value must be an integer.")));
	// ERANGE covers values beyond long. The two comparisons are needed where long is wider than
	// int.
	if (errno == ERANGE || result < INT_MIN || result > INT_MAX)
		ereport(ERROR, (errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
						errmsg("value for \"%s\" in source string is out of range",
							   node->key->name),
						errdetail("Value must be in the range %d to %d.", INT_MIN, INT_MAX)));
	if (dest != nullptr)
		from_char_set_int(dest, static_cast<int32>(result), node);
	// Counted from the position on entry, so skipped white space is included. Callers use the
	// count to scale fractions and to decide whether to widen a year.
	return static_cast<int>(*src - init);
}

// Takes the width from the keyword's length, which suits fields such as MI or SSSS. HH24, ID and
// IDDD have names longer than their values, so their cases pass a width directly.
int
parse_int_field(int32 *dest, char **src, const TemplateNode *node, const DateScan *scan)
{
	return from_char_parse_int_len(dest, src, node->key->length, node, scan);
}

char
fold_char(char c, bool upper)
{
	return static_cast<char>(upper ? vq_toupper(static_cast<unsigned char>(c))
							 : vq_tolower(static_cast<unsigned char>(c)));
}

/* The index of the first word of list that the input starts with, or -1. */
int
match_word_list(char *name, const char *const *list, WordCase rule, int max, int *len)
{
	if (*name == '\0')
		return -1;
	// Folds the input in place, which is why the scan works on a private copy.
	name[0] = fold_char(name[0], rule != WordCase::all_lower);

	// The number of leading characters already folded, so trying several words with a common start
	// folds each character only once.
	int			folded = 1;

	for (int i = 0; list[i] != nullptr; i++)
	{
		const char *w = list[i];

		if (w[0] != name[0])
			continue;
		for (int k = 1;; k++)
		{
			// A word matches at its own end or once max characters agree. With max 3 the full name
			// "Monday" accepts "Mon", which lets DY share the list of DAY.
			if ((max > 0 && k == max) || w[k] == '\0')
			{
				*len = k;
				return i;
			}
			if (name[k] == '\0')
				break;
			if (k >= folded)
			{
				name[k] = fold_char(name[k], rule == WordCase::all_upper);
				folded = k + 1;
			}
			if (name[k] != w[k])
				break;
		}
	}
	return -1;
}

int
from_char_seq_search(int32 *index, char **src, const char *const *list, WordCase rule, int max,
					 const TemplateNode *node, const DateScan *scan)
{
	int			len = 0;
	int			i = match_word_list(*src, list, rule, max, &len);

	if (i < 0)
	{
		/* the message quotes the input as received, not as folded */
		const char *at = scan->original + (*src - scan->input);

		ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
						errmsg("invalid value \"%s\" for \"%s\"",
							   pnstrdup(at, static_cast<Size>(max)), node->key->name),
						errdetail("The given value did not match any of the allowed values for "
								  "this field.")));
	}
	*index = i;
	*src += len;
	return len;
}

// Adds the missing century to a short year: 0 to 69 become 2000 to 2069, 70 to 99 become 1970 to
// 1999, 100 to 519 become 2100 to 2519 and 520 to 999 become 1520 to 1999. Larger values are
// returned unchanged.
int32
widen_partial_year(int32 year)
{
	if (year < 70)
		return year + 2000;
	if (year < 100)
		return year + 1900;
	if (year < 520)
		return year + 2000;
	if (year < 1000)
		return year + 1000;
	return year;
}

// Passes over a two-letter ordinal ending such as "th" without checking which letters are there.
void
skip_th(const DateScan *scan, char **s, const TemplateNode *n)
{
	if ((n->suffix & (kSuffixUpperTh | kSuffixLowerTh)) != 0)
		advance(scan, s, 2);
}

/* A year field of the given digit count (Y .. YYYY and their ISO twins). */
void
read_year(ParsedDateFields *f, char **s, const TemplateNode *n, const DateScan *scan, int ndigits)
{
	int			used = from_char_parse_int_len(&f->year, s, ndigits, n, scan);

	// Widening applies only if both the template field and the text read are shorter than four
	// characters. YY before a separator may read "1998", which is then kept as it is.
	if (ndigits < 4 && used < 4)
		f->year = widen_partial_year(f->year);
	f->year_digits = ndigits;
	skip_th(scan, s, n);
}
}							/* namespace */

/* Scans input through the nodes, collecting the fields. */
static void
DCH_from_char(const TemplateNode *nodes, DateScan *scan, ParsedDateFields *f)
{
	char	   *s = scan->input;

	scan->fixed_width = false;
	// Stops at the end of the input as well as of the template, so fields left over stay at 0, not
	// given.
	for (const TemplateNode *n = nodes; n->kind != kNodeEnd && *s != '\0'; n++)
	{
		if (n->kind != kNodeKeyword)
		{
			// A literal in the template consumes one input character, whatever it is: the "-" in
			// "YYYY-MM" also accepts "/".
			s++;
			if (isspace(static_cast<unsigned char>(n->character)) && !scan->fixed_width)
				s += count_leading_spaces(s);
			continue;
		}

		// Done before the field is read, so a convention clash is reported ahead of any error in
		// the value.
		from_char_set_mode(f, n->key->convention);

		int32		index;

		switch (n->key->id)
		{
			case A_M: case P_M: case a_m: case p_m:
				from_char_seq_search(&index, &s, ampm_dot_words, WordCase::all_upper, 4, n, scan);
				from_char_set_int(&f->pm, index % 2, n);
				f->twelve_hour = 1;
				break;
			case AM: case PM: case am: case pm:
				from_char_seq_search(&index, &s, ampm_words, WordCase::all_upper, 2, n, scan);
				from_char_set_int(&f->pm, index % 2, n);
				f->twelve_hour = 1;
				break;
			case A_D: case B_C: case a_d: case b_c:
				from_char_seq_search(&index, &s, adbc_dot_words, WordCase::all_upper, 4, n, scan);
				from_char_set_int(&f->bc, index % 2, n);
				break;
			case AD: case BC: case ad: case bc:
				from_char_seq_search(&index, &s, adbc_words, WordCase::all_upper, 2, n, scan);
				from_char_set_int(&f->bc, index % 2, n);
				break;
			case CC:
				parse_int_field(&f->century, &s, n, scan);
				skip_th(scan, &s, n);
				break;
			case DAY: case Day: case day: case DY: case Dy: case dy:
				{
					// The key length separates DAY (3) from DY (2). The longest English day name,
					// Wednesday, has 9 letters.
					bool		full = n->key->length == 3;

					from_char_seq_search(&index, &s, days, WordCase::one_upper, full ? 9 : 3, n,
										 scan);
					from_char_set_int(&f->weekday, index, n);
					f->weekday++;
				}
				break;
			case DDD: case IDDD:
				from_char_parse_int_len(&f->yearday, &s, 3, n, scan);
				skip_th(scan, &s, n);
				break;
			case DD:
				parse_int_field(&f->day, &s, n, scan);
				skip_th(scan, &s, n);
				break;
			case D:
				parse_int_field(&f->weekday, &s, n, scan);
				skip_th(scan, &s, n);
				break;
			case FX:
				scan->fixed_width = true;
				break;
			case HH24:
				from_char_parse_int_len(&f->hour, &s, 2, n, scan);
				skip_th(scan, &s, n);
				break;
			case HH12: case HH:
				from_char_parse_int_len(&f->hour, &s, 2, n, scan);
				f->twelve_hour = 1;
				skip_th(scan, &s, n);
				break;
			case ID:
				from_char_parse_int_len(&f->weekday, &s, 1, n, scan);
				// Moves from ISO numbering to Sunday = 1: Monday 1 becomes 2, and Sunday 7 becomes
				// 8 and wraps to 1.
				if (++f->weekday > 7)
					f->weekday = 1;
				skip_th(scan, &s, n);
				break;
			case IW: case WW:
				parse_int_field(&f->week, &s, n, scan);
				skip_th(scan, &s, n);
				break;
			case IYYY: case YYYY:
				read_year(f, &s, n, scan, 4);
				break;
			case IYY: case YYY:
				read_year(f, &s, n, scan, 3);
				break;
			case IY: case YY:
				read_year(f, &s, n, scan, 2);
				break;
			case I: case Y:
				read_year(f, &s, n, scan, 1);
				break;
			case J:
				parse_int_field(&f->julian, &s, n, scan);
				skip_th(scan, &s, n);
				break;
			case MI:
				parse_int_field(&f->minute, &s, n, scan);
				skip_th(scan, &s, n);
				break;
			case MM:
				parse_int_field(&f->month, &s, n, scan);
				skip_th(scan, &s, n);
				break;
			case MONTH: case Month: case month:
				from_char_seq_search(&index, &s, full_month_names, WordCase::one_upper, 9, n,
									 scan);
				from_char_set_int(&f->month, index + 1, n);
				break;
			case MON: case Mon: case mon:
				from_char_seq_search(&index, &s, months, WordCase::one_upper, 3, n, scan);
				from_char_set_int(&f->month, index + 1, n);
				break;
			case MS:
				{
					int			used = from_char_parse_int_len(&f->milliseconds, &s, 3, n, scan);

					// The digits are a decimal fraction, so the count matters: "3" means 300 ms
					// and "35" means 350 ms.
					f->milliseconds *= used == 1 ? 100 : used == 2 ? 10 : 1;
					skip_th(scan, &s, n);
				}
				break;
			case Q:
				// The quarter is read past and dropped, because it does not determine a month or
				// day. The null destination skips the store.
				from_char_parse_int_len(nullptr, &s, 1, n, scan);
				skip_th(scan, &s, n);
				break;
			case RM:
				from_char_seq_search(&index, &s, roman_months_upper, WordCase::all_upper, 4, n,
									 scan);
				// Reverses the descending order of the list: "XII" has index 0 and gives 12, "I"
				// has index 11 and gives 1.
				from_char_set_int(&f->month, 12 - index, n);
				break;
			case rm:
				from_char_seq_search(&index, &s, roman_months_lower, WordCase::all_lower, 4, n,
									 scan);
				from_char_set_int(&f->month, 12 - index, n);
				break;
			case SSSS:
				parse_int_field(&f->seconds_of_day, &s, n, scan);
				skip_th(scan, &s, n);
				break;
			case SS:
				parse_int_field(&f->second, &s, n, scan);
				skip_th(scan, &s, n);
				break;
			case TZ: case tz:
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("\"TZ\"/\"tz\" format patterns are not supported in to_date")));
				break;
			case US:
				{
					// Indexed by the count of characters read: "25" is two, so 25 * 10000 = 250000
					// microseconds. Six characters need no scaling.
					static const int32 scale[] = {1, 100000, 10000, 1000, 100, 10};
					int			used = from_char_parse_int_len(&f->microseconds, &s, 6, n, scan);

					if (used >= 1 && used <= 5)
						f->microseconds *= scale[used];
					skip_th(scan, &s, n);
				}
				break;
			case W:
				parse_int_field(&f->week_of_month, &s, n, scan);
				skip_th(scan, &s, n);
				break;
			case Y_YYY:
				{
					char	   *endp;
					long		thousands;
					long		units = 0;
					bool		ok = false;

					errno = 0;
					thousands = strtol(s, &endp, 10);
					// There must be a number directly followed by a comma. The units part is then
					// parsed separately, and failure of either leaves ok false.
					if (endp != s && *endp == ',' && errno == 0)
					{
						/* the second number: white space, then at most three characters */
						char	   *second = endp + 1 + count_leading_spaces(endp + 1);
						char		digits3[4];
						char	   *end3;

						strlcpy(digits3, second, sizeof digits3);
						units = strtol(digits3, &end3, 10);
						ok = end3 != digits3;
					}
					if (!ok)
						ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
										errmsg("invalid input string for \"Y,YYY\"")));

					long		year;

					// "2,024" gives 2 * 1000 + 24 = 2024. The overflow checks are needed because
					// thousands may be as large as a long allows.
					if (__builtin_mul_overflow(thousands, 1000L, &year) ||
						__builtin_add_overflow(year, units, &year) || year < INT_MIN ||
						year > INT_MAX)
						ereport(ERROR, (errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
										errmsg("value for \"%s\" in source string is out of range",
											   n->key->name),
										errdetail("Value must be in the range %d to %d.", INT_MIN,
												  INT_MAX)));
					from_char_set_int(&f->year, static_cast<int32>(year), n);
					f->year_digits = 4;
					// Passes the digits before the comma, then the comma and three digits: 1 + 4
					// characters for "2,024".
					advance(scan, &s, count_leading_digits(s) + 4);
					skip_th(scan, &s, n);
				}
				break;
			default:
				break;
		}
	}
}

/*
 * Year, month and day (month and day possibly beyond their ranges, as the
 * day-of-year rules leave them) normalised through their Julian day; false
 * when the day lies outside the calendar the date types hold.
 */
static bool
normalise_date(BrokenDownTime *tm)
{
	// 64 bits keep the month carry from overflowing when the fields hold clamped extremes.
	int64		year = tm->year;
	int64		mon = tm->month - 1;

	// Division rounded down, so negative months borrow from the year: month 0 gives mon -1, a
	// carry of -1 and, after the next line, mon 11, December of the year before. Month 14 gives
	// February of the next year.
	year += mon >= 0 ? mon / 12 : -((-mon + 11) / 12);
	mon -= ((mon >= 0 ? mon / 12 : -((-mon + 11) / 12))) * 12;
	if (year <= -4714 || year >= 5874898)
		return false;

	// Counts from the first of the month, so any day number works: February 0 becomes January 31.
	int64		jd = static_cast<int64>(date2j(static_cast<int>(year), static_cast<int>(mon) + 1, 1)) +
		tm->month_day - 1;

	if (jd < 0 || jd > static_cast<int64>(kDateHighest) + VQ_EPOCH_JDATE)
		return false;
	j2date(static_cast<int>(jd), &tm->year, &tm->month, &tm->month_day);
	return true;
}

/*
 * A 64-bit intermediate as a field: values beyond 32 bits become the
 * nearest extreme, which every later range test refuses.
 */
static int32
clamp_int32(int64 v)
{
	return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int32>(v);
}

/* Weeks of more than this many lie beyond every date (5874898 years). */
constexpr int32 kWeekLimit = 306600000;

/* Reads the input text through the template into a broken-down time. */
static void
do_to_timestamp(text *date_txt, text *fmt, BrokenDownTime *tm, int32 *fsec, bool *fsec_ok,
				const char **input_text)
{
	ParsedDateFields f;
	int			fmt_len = static_cast<int>(VARSIZE_ANY_EXHDR(fmt));

	memset(&f, 0, sizeof f);
	memset(tm, 0, sizeof *tm);
	// Fields not given leave the first of January at midnight.
	tm->month_day = 1;
	tm->month = 1;
	*fsec = 0;

	char	   *input = text_to_cstring(date_txt);

	*input_text = input;
	if (fmt_len > 0)
	{
		char	   *fmt_str = text_to_cstring(fmt);
		bool		must_free;
		TemplateNode *nodes = get_date_template(fmt_str, fmt_len, &must_free);
		DateScan	scan;

		// Word matching changes the copy, while the original stays intact for messages. The caller
		// keeps the original through input_text, so it is not freed here.
		scan.input = pstrdup(input);
		scan.original = input;
		scan.end = scan.input + strlen(scan.input);
		DCH_from_char(nodes, &scan, &f);
		pfree(scan.input);
		if (must_free)
			pfree(nodes);
		pfree(fmt_str);
	}

	// Seconds of the day are applied first so that explicit hour, minute and second fields
	// override their parts: 3661 gives 01:01:01, and MI = 30 turns that into 01:30:01.
	if (f.seconds_of_day != 0)
	{
		tm->hours = f.seconds_of_day / 3600;
		tm->minutes = (f.seconds_of_day % 3600) / 60;
		tm->seconds = f.seconds_of_day % 60;
	}
	if (f.second != 0)
		tm->seconds = f.second;
	if (f.minute != 0)
		tm->minutes = f.minute;
	if (f.hour != 0)
		tm->hours = f.hour;

	if (f.twelve_hour)
	{
		// The hour must really have been given: an AM or PM field alone leaves hours at 0 and is
		// refused.
		if (tm->hours < 1 || tm->hours > 12)
			ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
							errmsg("hour \"%d\" is invalid for the 12-hour clock", tm->hours),
							errhint("Use the 24-hour clock, or give an hour between 1 and 12.")));
		// 3 PM becomes 15 and 12 PM stays 12, while 12 AM becomes 0.
		if (f.pm && tm->hours < 12)
			tm->hours += 12;
		else if (!f.pm && tm->hours == 12)
			tm->hours = 0;
	}

	/* year arithmetic in 64 bits; values beyond 32 bits are out of every range */
	int64		year = tm->year;

	if (f.year != 0)
	{
		// A year field of one or two digits combines with the century; a longer one is complete
		// and the century is ignored.
		if (f.century != 0 && f.year_digits <= 2)
		{
			int64		century = f.bc ? -static_cast<int64>(f.century) : f.century;
			// Removes the century that read_year may have added: 05 was widened to 2005 and is 5
			// again here. With century 21 the result is 5 + 20 * 100 = 2005.
			int64		y2 = f.year % 100;

			if (y2 > 0)
				year = century >= 0 ? y2 + (century - 1) * 100 : (century + 1) * 100 - y2 + 1;
			else
				year = century * 100 + (century < 0 ? 1 : 0);
		}
		else
		{
			year = f.year;
			// 44 BC becomes -43, since year 0 stands for 1 BC.
			if (f.bc && year > 0)
				year = 1 - year;
		}
	}
	else if (f.century != 0)
	{
		int64		century = f.bc ? -static_cast<int64>(f.century) : f.century;

		// A century alone means its first year: 21 gives 2001, and the first century BC gives -99,
		// which is 100 BC.
		year = century >= 0 ? (century - 1) * 100 + 1 : century * 100 + 1;
	}
	tm->year = clamp_int32(year);

	// A Julian day replaces the year, month and day found so far, but week, day and month fields
	// applied below can still change them.
	if (f.julian != 0)
		j2date(f.julian, &tm->year, &tm->month, &tm->month_day);

	if (f.week != 0)
	{
		if (f.convention == kConventionIso)
		{
			/* weeks beyond the calendar would overflow the day counts: out of range */
			if (tm->year <= -4714 || tm->year >= 5874898 || f.week < -kWeekLimit ||
				f.week > kWeekLimit)
				tm->year = INT_MAX;
			else if (f.weekday != 0)
				isoweekdate2date(f.week, f.weekday, &tm->year, &tm->month, &tm->month_day);
			else
				isoweek2date(f.week, &tm->year, &tm->month, &tm->month_day);
		}
		else
			f.yearday = clamp_int32((static_cast<int64>(f.week) - 1) * 7 + 1);
	}
	/* The week of the month replaces the day field itself, so it wins over DD. */
	if (f.week_of_month != 0)
		f.day = clamp_int32((static_cast<int64>(f.week_of_month) - 1) * 7 + 1);
	// Back to Sunday = 0. Outside the ISO week case above, the weekday does not influence the
	// date.
	if (f.weekday != 0)
		tm->week_day = f.weekday - 1;
	if (f.day != 0)
		tm->month_day = f.day;
	if (f.yearday != 0)
		tm->year_day = f.yearday;
	if (f.month != 0)
		tm->month = f.month;

	// Month and day are derived from the day of year only where they are still at 1 or below, so a
	// month and day given in the text take precedence.
	if (f.yearday != 0 && (tm->month <= 1 || tm->month_day <= 1))
	{
		// Year 0 is also how 1 BC is held, so the error applies only when no BC marker was read.
		if (tm->year == 0 && !f.bc)
			ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
							errmsg("cannot calculate day of year without year information")));
		if (f.convention == kConventionIso)
		{
			int64		jd = -1;

			// Day 1 is the first day of ISO week 1. The year is tested first, since isoweek2j
			// cannot work outside the calendar; then jd stays -1 and is caught below.
			if (tm->year > -4714 && tm->year < 5874898)
				jd = static_cast<int64>(isoweek2j(tm->year, 1)) - 1 + f.yearday;
			if (jd < 0 || jd > INT_MAX)
				tm->year = INT_MAX;		/* out of range: caught below */
			else
				j2date(static_cast<int>(jd), &tm->year, &tm->month, &tm->month_day);
		}
		else
		{
			static const int cumulative[2][13] = {
				{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
				{0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};
			bool		leap = (tm->year % 4 == 0) && (tm->year % 100 != 0 || tm->year % 400 == 0);
			const int  *y = cumulative[leap ? 1 : 0];
			int			i = 1;

			// Finds the month by cumulative days. In 2023, day 60 stops at i = 3 and gives March
			// 60 - 59 = 1. Day 31 gives February 0, and day 400 gives month 13, day 35;
			// normalise_date turns these into real dates.
			while (i <= 12 && y[i] <= f.yearday)
				i++;
			if (tm->month <= 1)
				tm->month = i;
			if (tm->month_day <= 1)
				tm->month_day = f.yearday - y[i - 1];
		}
	}

	// MS and US add up: 250 ms and 500 us give 250500. The sum is formed in 64 bits, and a result
	// beyond 32 bits is reported through fsec_ok.
	int64		micro = static_cast<int64>(f.milliseconds) * 1000 + f.microseconds;

	*fsec_ok = micro >= INT_MIN && micro <= INT_MAX;
	*fsec = *fsec_ok ? static_cast<int32>(micro) : 0;
}

Datum
to_timestamp(VQ_FUNCTION_ARGS)
{
	BrokenDownTime tm;
	int32		fsec;
	bool		fsec_ok;
	const char *input;

	// No range error is raised for the assembled date there, so the fields must be validated here
	// before use.
	do_to_timestamp(VQ_GETARG_TEXT_PP(0), VQ_GETARG_TEXT_PP(1), &tm, &fsec, &fsec_ok, &input);

	Timestamp	result = 0;
	bool		ok = fsec_ok && IS_VALID_JULIAN(tm.year, tm.month, tm.month_day) &&
		normalise_date(&tm);

	if (ok)
	{
		// Needs the normalised fields, because the offset depends on the actual local date and
		// time in the session's zone.
		int			tz = DetermineTimeZoneOffset(&tm, session_timezone);

		ok = tm2timestamp(&tm, fsec, &tz, &result) == 0;
	}
	if (!ok)
		ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
						errmsg("timestamp out of range")));
	return Int64GetDatum(result);
}

// Reads text as to_timestamp does but keeps only the date: time fields are parsed and checked,
// then dropped.
Datum
to_date(VQ_FUNCTION_ARGS)
{
	BrokenDownTime tm;
	int32		fsec;
	bool		fsec_ok;
	const char *input;

	do_to_timestamp(VQ_GETARG_TEXT_PP(0), VQ_GETARG_TEXT_PP(1), &tm, &fsec, &fsec_ok, &input);
	// The range macro runs first and short-circuits, so normalise_date sees only plausible fields.
	// It then rewrites tm in place for the conversion below.
	if (!IS_VALID_JULIAN(tm.year, tm.month, tm.month_day) || !normalise_date(&tm))
		ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
						errmsg("date out of range: \"%s\"", input)));
	// The date is returned as days from the epoch, negative for earlier dates.
	return Int32GetDatum(date2j(tm.year, tm.month, tm.month_day) - VQ_EPOCH_JDATE);
}
