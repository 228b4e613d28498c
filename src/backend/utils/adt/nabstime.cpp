/*
 * nabstime.cpp
 *	  The older time types kept for compatibility: abstime, reltime and
 *	  tinterval (utils/nabstime.h), their text and binary forms, order,
 *	  arithmetic and casts, and the current-time functions timenow and
 *	  timeofday.
 *
 * abstime and reltime are 32-bit counts of seconds; the sums of the
 * original definitions wrap in 32-bit two's complement, which is computed
 * here in unsigned or 64-bit arithmetic (same results, no signed overflow).
 */
#include "vortaq.h"

#include <sys/time.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "utils/builtins.h"
#include "utils/datetime.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/nabstime.h"
#include "utils/palloc.h"
#include "utils/timestamp.h"
#include "vqtime.h"

namespace
{

/* The 32-bit two's-complement difference of the original definitions. */
int32
wrap_sub(int32 a, int32 b)
{
	// The unsigned difference wraps modulo 2^32 and is then read back as signed: 2147483000 minus
	// -2147483000 is 4294966000, which comes out as -1296.
	return static_cast<int32>(static_cast<uint32>(a) - static_cast<uint32>(b));
}

/* Days of 1970-01-01 .. the last day whose midnight is still inside 32-bit seconds. */
constexpr int kEarliestAbstimeDay = -24856;
constexpr int kLatestAbstimeDay = 24854;

/*
 * The abstime of broken-down fields (full year, month 1..12) and a zone
 * displacement tz (seconds west); invalid outside the years 1901 to 2038
 * and outside the real range.
 */
AbsoluteTime
fields_to_abstime(const BrokenDownTime *tm, int tz)
{
	// Hour 24 passes only as exactly 24:00:00, and second 60 passes too. Neither needs a special
	// case later, because the sums below carry them into the next day or minute.
	if (tm->year < 1901 || tm->year > 2038 || tm->month < 1 || tm->month > 12 ||
		tm->month_day < 1 || tm->month_day > 31 || tm->hours < 0 || tm->hours > 24 ||
		(tm->hours == 24 && (tm->minutes > 0 || tm->seconds > 0)) || tm->minutes < 0 ||
		tm->minutes > 59 || tm->seconds < 0 || tm->seconds > 60)
		return ABSTIME_INVALID;

	// Days relative to 1970-01-01, negative before it. The range test that follows keeps the
	// seconds computed from it close enough to 32 bits for a wrap to be recognised by its sign.
	int			day = date2j(tm->year, tm->month, tm->month_day) - UNIX_EPOCH_JDATE;

	if (day < kEarliestAbstimeDay || day > kLatestAbstimeDay)
		return ABSTIME_INVALID;

	// A negative day is carried modulo 2^32 and comes out right in the final cast: day -1 at hour
	// 23 gives -24 + 23 = -1 hour, so -3600 seconds.
	uint32		secs = static_cast<uint32>(day) * 24u + static_cast<uint32>(tm->hours);

	secs = secs * 60u + static_cast<uint32>(tm->minutes);
	// The fields are local time and tz is seconds west, so adding it gives UTC: 12:00 with tz
	// 18000 becomes 17:00.
	secs = secs * 60u + static_cast<uint32>(tm->seconds) + static_cast<uint32>(tz);

	// The zone can push a time near either end over the 32-bit edge. Day 24854 at 23:59:59 is
	// 2147471999; with tz 43200 the sum is 2147515199, which reads as negative here and is
	// rejected by the sign test below.
	AbsoluteTime result = static_cast<int32>(secs);

	/* a sum that wrapped around reads as the wrong side of the epoch */
	if ((day >= 24844 && result < 0) || (day <= -24846 && result > 0))
		return ABSTIME_INVALID;
	// A computed time must not coincide with a reserved value, or an ordinary date would later be
	// taken for infinity, -infinity or invalid.
	if (result >= ABSTIME_NOEND || result == ABSTIME_NOSTART)
		return ABSTIME_INVALID;
	return result;
}

/* A text field of the abstime input, decoded. */
AbsoluteTime
abstime_from_text(const char *str)
{
	char		workbuf[MAXDATELEN + 1];
	char	   *field[MAXDATEFIELDS];
	int			ftype[MAXDATEFIELDS];
	int			nf;
	int			dtype = DF_DATE;
	int			tz = 0;
	BrokenDownTime tm;
	int32		fsec = 0;

	// Cleared first, so that nothing indeterminate is read from a field the decoder leaves alone.
	memset(&tm, 0, sizeof tm);

	int			dterr = ParseDateTime(str, workbuf, sizeof workbuf, field, ftype, MAXDATEFIELDS,
									  &nf);

	// Decoding runs only if the split into fields succeeded; an error from either step goes
	// through the one report below.
	if (dterr == PARSE_OK)
		dterr = DecodeDateTime(field, ftype, nf, &dtype, &tm, &fsec, &tz);
	if (dterr != PARSE_OK)
		DateTimeParseError(dterr, str, "abstime");

	// The decoder tells through dtype whether the text was a calendar date or a special word. Only
	// DF_DATE uses tm and tz, and fsec is not used at all, so a fraction of a second is dropped
	// rather than rounded.
	switch (dtype)
	{
		case DF_DATE:
			return fields_to_abstime(&tm, tz);
		case DF_INVALID:
			// The word is an accepted input with a value of its own. Dates that fields_to_abstime
			// cannot represent end in the same value, without an error.
			return ABSTIME_INVALID;
		case DF_EARLY:
			return ABSTIME_NOSTART;
		case DF_LATE:
			return ABSTIME_NOEND;
		case DF_EPOCH:
			// The epoch is zero seconds in UTC whatever the session zone, so tz is not applied.
			return 0;
		default:
			elog(ERROR, "unexpected dtype %d while parsing abstime \"%s\"", dtype, str);
			__builtin_unreachable();
	}
}

/* The abstimeout text of t into buf (MAXDATELEN + 1 bytes). */
void
abstime_text(AbsoluteTime t, char *buf)
{
	// The reserved values are ordinary integers to abstime2tm and would print as dates, so they
	// have to be caught before the split into fields.
	switch (t)
	{
		case ABSTIME_INVALID:
			strcpy(buf, "invalid");
			return;
		case ABSTIME_NOEND:
			strcpy(buf, "infinity");
			return;
		case ABSTIME_NOSTART:
			strcpy(buf, "-infinity");
			return;
		default:
			break;
	}

	BrokenDownTime tm;
	int			tz;
	char		zone[MAXDATELEN + 1];

	abstime2tm(t, &tz, &tm, zone);
	// An empty zone means abstime2tm had no abbreviation to give; passing null then leaves the
	// encoder with just the numeric displacement tz.
	EncodeDateTime(&tm, 0, true, tz, zone[0] != '\0' ? zone : nullptr, DateStyle, buf);
}

AbsoluteTime
arg_abstime(FunctionCallFrame *fcinfo, int n)
{
	return DatumGetInt32(VQ_GETARG_DATUM(n));
}

RelativeTime
arg_reltime(FunctionCallFrame *fcinfo, int n)
{
	return DatumGetInt32(VQ_GETARG_DATUM(n));
}

const TintervalValue *
arg_tinterval(FunctionCallFrame *fcinfo, int n)
{
	// The argument is used in place, without a copy, hence the const: operators here build a new
	// value instead of changing their input.
	return reinterpret_cast<const TintervalValue *>(VQ_GETARG_POINTER(n));
}

// Stores the three fields as given, in palloc'd memory. It neither orders the bounds nor checks
// the status against them; that is up to the caller.
TintervalValue *
new_tinterval(int32 status, AbsoluteTime start, AbsoluteTime end)
{
	auto	   *result = static_cast<TintervalValue *>(palloc(sizeof(TintervalValue)));

	result->status = status;
	result->start = start;
	result->end = end;
	return result;
}

/* A tinterval of two abstimes: invalid when either is, bounds ordered. */
TintervalValue *
make_tinterval(AbsoluteTime a, AbsoluteTime b)
{
	int32		status = (a == ABSTIME_INVALID || b == ABSTIME_INVALID) ? TINTERVAL_INVALID
		: TINTERVAL_VALID;

	// Bounds may come in either order: 200 and 100 give start 100 and end 200. As abstime_compare
	// puts invalid above every time, an invalid bound paired with a valid one ends up as the end.
	if (abstime_compare(a, b) <= 0)
		return new_tinterval(status, a, b);
	return new_tinterval(status, b, a);
}

/* Valid for the comparison: its status and both bounds. */
bool
tinterval_is_valid_for_order(const TintervalValue *t)
{
	// Stricter than the status alone: a value marked valid that holds an invalid bound still
	// counts as invalid in the ordering.
	return t->status != TINTERVAL_INVALID && t->start != ABSTIME_INVALID &&
		t->end != ABSTIME_INVALID;
}

// Orders intervals by length, not by position: 0 to 10 and 100 to 110 compare equal. Invalid
// intervals are equal to one another and sort after all valid ones, which keeps the order total
// for sorting. Use tintervalsame to compare the bounds themselves.
int
tinterval_compare(const TintervalValue *a, const TintervalValue *b)
{
	bool		a_valid = tinterval_is_valid_for_order(a);
	bool		b_valid = tinterval_is_valid_for_order(b);

	if (!a_valid)
		return b_valid ? 1 : 0;
	if (!b_valid)
		return -1;

	// Infinite bounds are not singled out here; their reserved values enter the subtraction like
	// any other number, unlike in tinterval_length.
	int32		a_len = wrap_sub(a->end, a->start);
	int32		b_len = wrap_sub(b->end, b->start);

	return a_len < b_len ? -1 : (a_len > b_len ? 1 : 0);
}

/* The length of a valid interval with real bounds, else the invalid reltime. */
RelativeTime
tinterval_length(const TintervalValue *t)
{
	// A reserved value is not a point in time, so subtracting it would give a number that is no
	// duration.
	if (t->status != TINTERVAL_VALID || !AbsoluteTimeIsReal(t->start) ||
		!AbsoluteTimeIsReal(t->end))
		return RELTIME_INVALID;
	return wrap_sub(t->end, t->start);
}

/* A reltime split into years, months, days, hours, minutes and seconds. */
void
reltime_to_fields(RelativeTime value, BrokenDownTime *tm)
{
	// A double holds every 32-bit integer exactly, so nothing is lost by this conversion.
	double		dtime = value;
	int			parts[6];
	static const double kUnits[6] = {RELTIME_SECS_PER_YEAR, RELTIME_SECS_PER_MONTH, 86400, 3600,
									 60, 1};

	for (int i = 0; i < 6; i++)
	{
		// Largest unit first, each step working on what the previous one left. The cast truncates
		// toward zero, so all parts share the sign of the value: 90061 gives 1 day, 1 hour, 1
		// minute, 1 second, and -90061 gives -1 for each.
		parts[i] = static_cast<int>(dtime / kUnits[i]);
		dtime -= std::rint(parts[i] * kUnits[i]);
	}
	// Clears the members that have no part of their own before the six are filled in.
	memset(tm, 0, sizeof *tm);
	tm->year = parts[0];
	tm->month = parts[1];
	tm->month_day = parts[2];
	tm->hours = parts[3];
	tm->minutes = parts[4];
	tm->seconds = parts[5];
}

/* A reltime of a comparison against the length of a tinterval. */
template <typename Cmp>
Datum
tinterval_length_compare(FunctionCallFrame *fcinfo, Cmp cmp)
{
	const TintervalValue *t = arg_tinterval(fcinfo, 0);
	RelativeTime r = arg_reltime(fcinfo, 1);

	// An invalid operand makes every length operator false, "not equal" included. So
	// tintervallenne is not the plain negation of tintervalleneq.
	if (t->status == TINTERVAL_INVALID || r == RELTIME_INVALID)
		VQ_RETURN_BOOL(false);

	RelativeTime len = tinterval_length(t);

	// Reached with a valid status when a bound is infinite: such an interval has no length to
	// compare, and the answer is again false.
	if (len == RELTIME_INVALID)
		VQ_RETURN_BOOL(false);
	VQ_RETURN_BOOL(cmp(len, r));
}

/* The abstime's timestamp or timestamptz. */
Datum
abstime_to_timestamp(FunctionCallFrame *fcinfo, bool zoned)
{
	AbsoluteTime t = arg_abstime(fcinfo, 0);
	Timestamp	result;

	// The two infinities have counterparts among timestamps and are mapped directly. Invalid has
	// none, so it is the one value that raises an error instead of converting.
	switch (t)
	{
		case ABSTIME_INVALID:
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("cannot convert abstime \"invalid\" to timestamp")));
			__builtin_unreachable();
		case ABSTIME_NOSTART:
			result = DT_NOBEGIN;
			break;
		case ABSTIME_NOEND:
			result = DT_NOEND;
			break;
		default:
			{
				BrokenDownTime tm;
				int			tz;

				// tz is passed in both cases, so the fields are local time. For a timestamptz the
				// displacement is then handed on to get back to UTC; for a plain timestamp the
				// local clock reading itself is stored.
				abstime2tm(t, &tz, &tm, nullptr);
				if (tm2timestamp(&tm, 0, zoned ? &tz : nullptr, &result) != 0)
					ereport(ERROR,
							(errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
							 errmsg("timestamp out of range")));
				break;
			}
	}
	return Int64GetDatum(result);
}

/* The abstime of a timestamp: local fields in the session zone, or UTC. */
Datum
timestamp_to_abstime(FunctionCallFrame *fcinfo, bool zoned)
{
	Timestamp	ts = DatumGetInt64(VQ_GETARG_DATUM(0));

	// The infinities are matched before timestamp2tm, which is meant for finite values.
	if (ts == DT_NOBEGIN)
		VQ_RETURN_INT32(ABSTIME_NOSTART);
	if (ts == DT_NOEND)
		VQ_RETURN_INT32(ABSTIME_NOEND);

	BrokenDownTime tm;
	int32		fsec;

	// With no zone requested the fields are those of the stored value unshifted: UTC for a
	// timestamptz, the wall clock for a timestamp. The fraction in fsec is not carried over.
	if (timestamp2tm(ts, nullptr, &tm, &fsec, nullptr, nullptr) != 0)
		ereport(ERROR,
				(errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
				 errmsg("timestamp out of range")));

	// UTC fields need no displacement; wall-clock fields need the one the session zone had at that
	// date. A year such as 2100 then yields the invalid abstime from fields_to_abstime, not an
	// error.
	int			tz = zoned ? 0 : DetermineTimeZoneOffset(&tm, session_timezone);

	VQ_RETURN_INT32(fields_to_abstime(&tm, tz));
}

}								/* namespace */

/* ---- shared routines ---- */

AbsoluteTime
GetCurrentAbsoluteTime(void)
{
	return static_cast<AbsoluteTime>(time(nullptr));
}

// Splits t in one of three ways: as UTC when tzp is null, with the fixed displacement CTimeZone
// when HasCTZSet, otherwise by the rules of the session zone. The displacement returned in *tzp is
// in seconds west of UTC. If tzn is given along with tzp, it needs room for TOKMAXLEN + 1 bytes.
void
abstime2tm(AbsoluteTime t, int *tzp, BrokenDownTime *tm, char *tzn)
{
	ZoneSeconds secs = t;
	const BrokenDownTime *tx;

	// CTimeZone counts seconds west, so it is subtracted to reach local time: with 18000, t = 0
	// becomes -18000, which vq_gmtime splits as 1969-12-31 19:00:00.
	if (HasCTZSet && tzp != nullptr)
		secs -= CTimeZone;
	if (!HasCTZSet && tzp != nullptr)
		tx = vq_localtime(secs, session_timezone);
	else
		tx = vq_gmtime(secs);
	if (tx == nullptr)
		elog(ERROR, "could not split abstime %d", t);

	// The library counts years from 1900 and months from 0, while callers expect a full year and
	// months 1 to 12: 126 and 11 become 2026 and 12.
	tm->year = tx->year + 1900;
	tm->month = tx->month + 1;
	tm->month_day = tx->month_day;
	tm->hours = tx->hours;
	tm->minutes = tx->minutes;
	tm->seconds = tx->seconds;
	tm->week_day = tx->week_day;
	tm->year_day = tx->year_day;
	tm->is_dst = tx->is_dst;
	tm->utc_offset = tx->utc_offset;
	tm->zone_abbrev = tx->zone_abbrev;

	if (tzp == nullptr)
	{
		// Minus one marks daylight saving as unknown. This path returns without touching tzn.
		tm->is_dst = -1;
		return;
	}
	if (HasCTZSet)
	{
		*tzp = CTimeZone;
		tm->utc_offset = CTimeZone;
		tm->is_dst = 0;
		tm->zone_abbrev = nullptr;
		// A fixed displacement has no abbreviation; abstime_text sees the empty string and passes
		// a null zone to the encoder.
		if (tzn != nullptr)
			tzn[0] = '\0';
		return;
	}

	*tzp = -tm->utc_offset;
	if (tzn == nullptr)
		return;
	// Emptied before the test for an abbreviation, so the caller gets a terminated string on
	// either path.
	tzn[0] = '\0';
	if (tm->zone_abbrev == nullptr)
		return;

	/* An abbreviation longer than a zone token is reported and cut. */
	strncpy(tzn, tm->zone_abbrev, TOKMAXLEN);
	// strncpy writes no terminator when the source has TOKMAXLEN or more characters, so it is set
	// here.
	tzn[TOKMAXLEN] = '\0';
	if (strlen(tm->zone_abbrev) > TOKMAXLEN)
		ereport(WARNING,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("invalid time zone name: \"%s\"", tm->zone_abbrev)));
}

// A total order in which invalid equals itself and lies above everything else, infinity included.
// The comparison operators, btabstimecmp, larger and smaller, and the tinterval bound tests all
// rest on it, so a change here changes them together.
int
abstime_compare(AbsoluteTime a, AbsoluteTime b)
{
	if (a == ABSTIME_INVALID)
		return b == ABSTIME_INVALID ? 0 : 1;
	if (b == ABSTIME_INVALID)
		return -1;
	// Compared rather than subtracted, since a difference of two distant values would overflow 32
	// bits.
	return a < b ? -1 : (a > b ? 1 : 0);
}

// The same scheme as abstime_compare, with the invalid reltime on top.
int
reltime_compare(RelativeTime a, RelativeTime b)
{
	if (a == RELTIME_INVALID)
		return b == RELTIME_INVALID ? 0 : 1;
	if (b == RELTIME_INVALID)
		return -1;
	return a < b ? -1 : (a > b ? 1 : 0);
}

/* ---- abstime ---- */

Datum
abstimein(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(abstime_from_text(VQ_GETARG_CSTRING(0)));
}

Datum
abstimeout(VQ_FUNCTION_ARGS)
{
	char		buf[MAXDATELEN + 1];

	abstime_text(arg_abstime(fcinfo, 0), buf);
	// buf lives on the stack, so the result has to be a palloc'd copy.
	VQ_RETURN_CSTRING(pstrdup(buf));
}

Datum
abstimerecv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));

	// The value is taken as it comes, with no range test; reserved values travel as plain
	// integers.
	VQ_RETURN_INT32(static_cast<int32>(wq_getmsgint(buf, sizeof(int32))));
}

Datum
abstimesend(VQ_FUNCTION_ARGS)
{
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint(&buf, arg_abstime(fcinfo, 0), sizeof(int32));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

Datum
abstime_finite(VQ_FUNCTION_ARGS)
{
	AbsoluteTime t = arg_abstime(fcinfo, 0);

	// Invalid is not finite either, so it answers false along with the two infinities.
	VQ_RETURN_BOOL(t != ABSTIME_INVALID && t != ABSTIME_NOSTART && t != ABSTIME_NOEND);
}

// op is pasted between the three-way result and 0, so each operator agrees with the sort function
// by construction.
#define ABSTIME_COMPARISON(name, op) \
	Datum \
	name(VQ_FUNCTION_ARGS) \
	{ \
		VQ_RETURN_BOOL(abstime_compare(arg_abstime(fcinfo, 0), arg_abstime(fcinfo, 1)) op 0); \
	}

ABSTIME_COMPARISON(abstimeeq, ==)
ABSTIME_COMPARISON(abstimene, !=)
ABSTIME_COMPARISON(abstimelt, <)
ABSTIME_COMPARISON(abstimegt, >)
ABSTIME_COMPARISON(abstimele, <=)
ABSTIME_COMPARISON(abstimege, >=)

Datum
btabstimecmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(abstime_compare(arg_abstime(fcinfo, 0), arg_abstime(fcinfo, 1)));
}

/*
 * The greater and the lesser of two abstimes in the order of the
 * comparisons above ('invalid' above every time), so that max and min
 * agree with the answer an index gives through the sort operators.
 */
Datum
abstimelarger(VQ_FUNCTION_ARGS)
{
	const AbsoluteTime a = arg_abstime(fcinfo, 0);
	const AbsoluteTime b = arg_abstime(fcinfo, 1);

	VQ_RETURN_INT32(abstime_compare(a, b) >= 0 ? a : b);
}

Datum
abstimesmaller(VQ_FUNCTION_ARGS)
{
	const AbsoluteTime a = arg_abstime(fcinfo, 0);
	const AbsoluteTime b = arg_abstime(fcinfo, 1);

	VQ_RETURN_INT32(abstime_compare(a, b) <= 0 ? a : b);
}

Datum
timestamp_abstime(VQ_FUNCTION_ARGS)
{
	return timestamp_to_abstime(fcinfo, false);
}

Datum
timestamptz_abstime(VQ_FUNCTION_ARGS)
{
	return timestamp_to_abstime(fcinfo, true);
}

Datum
abstime_timestamp(VQ_FUNCTION_ARGS)
{
	return abstime_to_timestamp(fcinfo, false);
}

Datum
abstime_timestamptz(VQ_FUNCTION_ARGS)
{
	return abstime_to_timestamp(fcinfo, true);
}

Datum
timenow(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	VQ_RETURN_INT32(GetCurrentAbsoluteTime());
}

Datum
timepl(VQ_FUNCTION_ARGS)
{
	AbsoluteTime t = arg_abstime(fcinfo, 0);
	RelativeTime r = arg_reltime(fcinfo, 1);
	// Summed in 64 bits so that the range test sees the true value: 2147000000 + 1000000 is
	// 2148000000, which fails the upper bound instead of wrapping to a negative time.
	int64		sum = int64(t) + r;

	if (AbsoluteTimeIsReal(t) && r != RELTIME_INVALID && sum > ABSTIME_NOSTART &&
		sum < ABSTIME_NOEND)
		VQ_RETURN_INT32(static_cast<int32>(sum));
	// Adding to an infinite time also lands here: the result is invalid, not infinity.
	VQ_RETURN_INT32(ABSTIME_INVALID);
}

Datum
timemi(VQ_FUNCTION_ARGS)
{
	AbsoluteTime t = arg_abstime(fcinfo, 0);
	RelativeTime r = arg_reltime(fcinfo, 1);
	// The wide subtraction also copes with a large negative r, whose negation might not fit in 32
	// bits. The rules for the result are those of timepl.
	int64		diff = int64(t) - r;

	if (AbsoluteTimeIsReal(t) && r != RELTIME_INVALID && diff > ABSTIME_NOSTART &&
		diff < ABSTIME_NOEND)
		VQ_RETURN_INT32(static_cast<int32>(diff));
	VQ_RETURN_INT32(ABSTIME_INVALID);
}

/* ---- reltime ---- */

Datum
reltimein(VQ_FUNCTION_ARGS)
{
	char	   *str = VQ_GETARG_CSTRING(0);
	BrokenDownTime tm;
	int32		fsec;
	int			dtype = decode_interval_text(str, FULL_RANGE, &tm, &fsec, "reltime");

	if (dtype != DF_DELTA)
	{
		elog(ERROR, "unexpected dtype %d while parsing reltime \"%s\"", dtype, str);
		__builtin_unreachable();
	}

	/* 32-bit two's-complement sums, fractional seconds dropped */
	uint32		secs = static_cast<uint32>(tm.seconds) + static_cast<uint32>(tm.minutes) * 60u +
		static_cast<uint32>(tm.hours) * 3600u + static_cast<uint32>(tm.month_day) * 86400u +
		static_cast<uint32>(tm.month) * uint32(RELTIME_SECS_PER_MONTH) +
		static_cast<uint32>(tm.year) * uint32(RELTIME_SECS_PER_YEAR);

	// Negative fields come out right through the wrap: -1 hour is added as 2^32 - 3600 and read
	// back as -3600. One day and two hours give 86400 + 7200 = 93600.
	VQ_RETURN_INT32(static_cast<int32>(secs));
}

Datum
reltimeout(VQ_FUNCTION_ARGS)
{
	BrokenDownTime tm;
	char		buf[MAXDATELEN + 1];

	// The invalid reltime has no word of its own here; it is split and printed like any other
	// count of seconds.
	reltime_to_fields(arg_reltime(fcinfo, 0), &tm);
	EncodeInterval(&tm, 0, IntervalStyle, buf);
	VQ_RETURN_CSTRING(pstrdup(buf));
}

/* The same 4-byte form as abstime's. */
Datum
reltimerecv(VQ_FUNCTION_ARGS)
{
	// Both types are 32-bit integers in a Datum, so the same body serves; a change to abstime's
	// wire form would change reltime's as well.
	return abstimerecv(fcinfo);
}

Datum
reltimesend(VQ_FUNCTION_ARGS)
{
	return abstimesend(fcinfo);
}

#define RELTIME_COMPARISON(name, op) \
	Datum \
	name(VQ_FUNCTION_ARGS) \
	{ \
		VQ_RETURN_BOOL(reltime_compare(arg_reltime(fcinfo, 0), arg_reltime(fcinfo, 1)) op 0); \
	}

RELTIME_COMPARISON(reltimeeq, ==)
RELTIME_COMPARISON(reltimene, !=)
RELTIME_COMPARISON(reltimelt, <)
RELTIME_COMPARISON(reltimegt, >)
RELTIME_COMPARISON(reltimele, <=)
RELTIME_COMPARISON(reltimege, >=)

Datum
btreltimecmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(reltime_compare(arg_reltime(fcinfo, 0), arg_reltime(fcinfo, 1)));
}

// Whole years are taken out of the months and counted with the year length, and the months left
// over count 30 days each. Fourteen months and 3 days make 1 year plus 2 * 30 + 3 = 63 days.
// Quotient and remainder both keep the sign, so negative spans split the same way.
Datum
interval_reltime(VQ_FUNCTION_ARGS)
{
	const Interval *span = reinterpret_cast<const Interval *>(VQ_GETARG_POINTER(0));
	/* exact in 128 bits: the month part alone can pass the 64-bit range */
	__int128	micros = (__int128(span->month_count % 12) * 30 + span->day_count) * USECS_PER_DAY +
		__int128(span->month_count / 12) * (__int128(RELTIME_SECS_PER_YEAR) * USECS_PER_SEC) +
		span->micros;
	// Division truncates toward zero: 1.5 seconds becomes 1 and -1.5 becomes -1.
	__int128	secs = micros / USECS_PER_SEC;

	// A span too long for 32 bits becomes the invalid reltime rather than an error, and the
	// narrowing cast below is reached only by values that fit.
	if (secs < INT32_MIN || secs > INT32_MAX)
		VQ_RETURN_INT32(RELTIME_INVALID);
	VQ_RETURN_INT32(static_cast<int32>(secs));
}

Datum
reltime_interval(VQ_FUNCTION_ARGS)
{
	RelativeTime r = arg_reltime(fcinfo, 0);

	if (r == RELTIME_INVALID)
	{
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("cannot convert reltime \"invalid\" to interval")));
		__builtin_unreachable();
	}

	// Each quotient truncates toward zero and its product is no larger in magnitude than what it
	// was taken from, so none of these steps can overflow. For 93600 the result is 1 day and 7200
	// seconds.
	int32		years = r / RELTIME_SECS_PER_YEAR;
	int32		r1 = r - years * RELTIME_SECS_PER_YEAR;
	int32		months = r1 / RELTIME_SECS_PER_MONTH;
	int32		r2 = r1 - months * RELTIME_SECS_PER_MONTH;
	int32		days = r2 / 86400;
	auto	   *result = static_cast<Interval *>(palloc(sizeof(Interval)));

	result->month_count = 12 * years + months;
	result->day_count = days;
	// Widened before the multiplication, as even 7200 seconds are 7200000000 microseconds, beyond
	// 32 bits.
	result->micros = int64(r2 - 86400 * days) * USECS_PER_SEC;
	VQ_RETURN_POINTER(result);
}

/* ---- tinterval ---- */

Datum
tintervalin(VQ_FUNCTION_ARGS)
{
	const char *str = VQ_GETARG_CSTRING(0);
	const char *p = str;
	std::string bounds[2];

	auto		blanks = [&p]() {
		while (*p == ' ')
			p++;
	};
	// Control must not come back from here: the callers have already stepped p past the character
	// they tested, which may have been the terminator.
	auto		syntax_error = [str]() {
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_DATETIME_FORMAT),
				 errmsg("invalid input syntax for type tinterval: \"%s\"", str)));
		__builtin_unreachable();
	};

	/* [ "start" "end" ], blanks only where shown by the spaces */
	blanks();
	if (*p++ != '[')
		syntax_error();
	for (int i = 0; i < 2; i++)
	{
		blanks();
		if (*p++ != '"')
			syntax_error();

		// A bound runs to the next double quote; there is no way to escape one inside it.
		const char *close = strchr(p, '"');

		if (close == nullptr)
			syntax_error();
		bounds[i].assign(p, close);
		p = close + 1;
	}
	blanks();
	// Nothing may follow the bracket, not even a blank. The second test reads *p only once ']' has
	// matched, so it stays within the string.
	if (*p++ != ']' || *p != '\0')
		syntax_error();
	if (bounds[0].compare(0, 15, "Undefined Range") == 0)
		syntax_error();

	// The bounds may be given in either order, as make_tinterval sorts them. The word invalid is
	// accepted as a bound and gives an interval with invalid status.
	AbsoluteTime start = abstime_from_text(bounds[0].c_str());
	AbsoluteTime end = abstime_from_text(bounds[1].c_str());

	VQ_RETURN_POINTER(make_tinterval(start, end));
}

Datum
tintervalout(VQ_FUNCTION_ARGS)
{
	const TintervalValue *t = arg_tinterval(fcinfo, 0);
	StringInfoData out;

	initStringInfo(&out);
	appendStringInfoString(&out, "[\"");
	// Only the status is consulted; for an invalid interval a single quoted phrase replaces both
	// bounds, and tintervalin does not accept that form back.
	if (t->status == TINTERVAL_INVALID)
		appendStringInfoString(&out, "Undefined Range");
	else
	{
		char		buf[MAXDATELEN + 1];

		abstime_text(t->start, buf);
		appendStringInfoString(&out, buf);
		appendStringInfoString(&out, "\" \"");
		abstime_text(t->end, buf);
		appendStringInfoString(&out, buf);
	}
	appendStringInfoString(&out, "\"]");
	// The StringInfo buffer is itself palloc'd and terminated, so it is handed over without a
	// copy.
	VQ_RETURN_CSTRING(out.data);
}

Datum
tintervalrecv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	// Each read advances the message, so the order status, start, end has to match tintervalsend.
	int32		status = static_cast<int32>(wq_getmsgint(buf, sizeof(int32)));
	AbsoluteTime start = static_cast<int32>(wq_getmsgint(buf, sizeof(int32)));
	AbsoluteTime end = static_cast<int32>(wq_getmsgint(buf, sizeof(int32)));
	bool		bounds_valid = start != ABSTIME_INVALID && end != ABSTIME_INVALID;

	// The status is redundant with the bounds, so it is recomputed and a mismatch refused;
	// otherwise a value could claim to be valid while holding an invalid bound.
	if (status != (bounds_valid ? TINTERVAL_VALID : TINTERVAL_INVALID))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
				 errmsg("invalid status in external \"tinterval\" value")));
	VQ_RETURN_POINTER(new_tinterval(status, start, end));
}

Datum
tintervalsend(VQ_FUNCTION_ARGS)
{
	const TintervalValue *t = arg_tinterval(fcinfo, 0);
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint(&buf, t->status, sizeof(int32));
	wq_sendint(&buf, t->start, sizeof(int32));
	wq_sendint(&buf, t->end, sizeof(int32));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

Datum
mktinterval(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(make_tinterval(arg_abstime(fcinfo, 0), arg_abstime(fcinfo, 1)));
}

// These compare lengths through tinterval_compare, so tintervaleq can hold for intervals that
// share no moment.
#define TINTERVAL_COMPARISON(name, op) \
	Datum \
	name(VQ_FUNCTION_ARGS) \
	{ \
		VQ_RETURN_BOOL(tinterval_compare(arg_tinterval(fcinfo, 0), arg_tinterval(fcinfo, 1)) op 0); \
	}

TINTERVAL_COMPARISON(tintervaleq, ==)
TINTERVAL_COMPARISON(tintervalne, !=)
TINTERVAL_COMPARISON(tintervallt, <)
TINTERVAL_COMPARISON(tintervalgt, >)
TINTERVAL_COMPARISON(tintervalle, <=)
TINTERVAL_COMPARISON(tintervalge, >=)

Datum
bttintervalcmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(tinterval_compare(arg_tinterval(fcinfo, 0), arg_tinterval(fcinfo, 1)));
}

Datum
tintervalsame(VQ_FUNCTION_ARGS)
{
	const TintervalValue *a = arg_tinterval(fcinfo, 0);
	const TintervalValue *b = arg_tinterval(fcinfo, 1);

	// Compares the actual bounds. An invalid interval is not the same as anything, itself
	// included.
	VQ_RETURN_BOOL(a->status != TINTERVAL_INVALID && b->status != TINTERVAL_INVALID &&
				   abstime_compare(a->start, b->start) == 0 &&
				   abstime_compare(a->end, b->end) == 0);
}

Datum
tintervalct(VQ_FUNCTION_ARGS)
{
	const TintervalValue *a = arg_tinterval(fcinfo, 0);
	const TintervalValue *b = arg_tinterval(fcinfo, 1);

	// True when a contains b; shared bounds count, so an interval contains itself.
	VQ_RETURN_BOOL(a->status != TINTERVAL_INVALID && b->status != TINTERVAL_INVALID &&
				   abstime_compare(a->start, b->start) <= 0 &&
				   abstime_compare(a->end, b->end) >= 0);
}

Datum
tintervalov(VQ_FUNCTION_ARGS)
{
	const TintervalValue *a = arg_tinterval(fcinfo, 0);
	const TintervalValue *b = arg_tinterval(fcinfo, 1);

	// Neither lies wholly before the other. Touching is enough: 0 to 10 and 10 to 20 overlap at
	// 10.
	VQ_RETURN_BOOL(a->status != TINTERVAL_INVALID && b->status != TINTERVAL_INVALID &&
				   !(abstime_compare(a->end, b->start) < 0) &&
				   !(abstime_compare(a->start, b->end) > 0));
}

Datum
tintervalleneq(VQ_FUNCTION_ARGS)
{
	// In this and the following lambdas l is the interval's length and r the reltime argument;
	// invalid operands never reach them.
	return tinterval_length_compare(fcinfo, [](int32 l, int32 r) { return l == r; });
}

Datum
tintervallenne(VQ_FUNCTION_ARGS)
{
	return tinterval_length_compare(fcinfo, [](int32 l, int32 r) { return l != r; });
}

Datum
tintervallenlt(VQ_FUNCTION_ARGS)
{
	return tinterval_length_compare(fcinfo, [](int32 l, int32 r) { return l < r; });
}

Datum
tintervallengt(VQ_FUNCTION_ARGS)
{
	return tinterval_length_compare(fcinfo, [](int32 l, int32 r) { return l > r; });
}

Datum
tintervallenle(VQ_FUNCTION_ARGS)
{
	return tinterval_length_compare(fcinfo, [](int32 l, int32 r) { return l <= r; });
}

Datum
tintervallenge(VQ_FUNCTION_ARGS)
{
	return tinterval_length_compare(fcinfo, [](int32 l, int32 r) { return l >= r; });
}

Datum
tintervalstart(VQ_FUNCTION_ARGS)
{
	const TintervalValue *t = arg_tinterval(fcinfo, 0);

	// With an invalid status the answer is invalid even if this particular bound holds a usable
	// time.
	VQ_RETURN_INT32(t->status == TINTERVAL_INVALID ? ABSTIME_INVALID : t->start);
}

Datum
tintervalend(VQ_FUNCTION_ARGS)
{
	const TintervalValue *t = arg_tinterval(fcinfo, 0);

	VQ_RETURN_INT32(t->status == TINTERVAL_INVALID ? ABSTIME_INVALID : t->end);
}

Datum
tintervalrel(VQ_FUNCTION_ARGS)
{
	// Infinite bounds give the invalid reltime, not an error.
	VQ_RETURN_INT32(tinterval_length(arg_tinterval(fcinfo, 0)));
}

Datum
intinterval(VQ_FUNCTION_ARGS)
{
	AbsoluteTime t = arg_abstime(fcinfo, 0);
	const TintervalValue *i = arg_tinterval(fcinfo, 1);

	// Both ends are inclusive. Infinite bounds need no special case, since their reserved values
	// already sort at the ends of the range.
	VQ_RETURN_BOOL(i->status != TINTERVAL_INVALID && t != ABSTIME_INVALID &&
				   abstime_compare(i->start, t) <= 0 && abstime_compare(t, i->end) <= 0);
}

/*
 * The clock with microseconds in the session zone, as
 * "Mon Dec 28 21:40:01.123456 2026 CET".  The formatted text is data: it
 * is never used as a format of its own (a zone abbreviation may hold '%').
 */
Datum
timeofday(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;

	constexpr size_t kSize = 128;
	struct timeval tp;

	// A single reading supplies both seconds and microseconds, so the two parts belong to the same
	// instant.
	gettimeofday(&tp, nullptr);

	const BrokenDownTime *tm = vq_localtime(tp.tv_sec, session_timezone);
	// Two pieces, because the microseconds go between the seconds and the year and strftime has no
	// field for them. Both start empty so that they are valid strings if the zone conversion
	// fails.
	char		clock_part[kSize] = "";
	char		year_part[kSize] = "";
	char		buf[kSize];

	if (tm != nullptr)
	{
		(void) vq_strftime(clock_part, sizeof clock_part, "%a %b %d %H:%M:%S", tm);
		(void) vq_strftime(year_part, sizeof year_part, " %Y %Z", tm);
	}
	// Padded to six digits, so that 42 microseconds read as .000042 and not .42.
	snprintf(buf, sizeof buf, "%s.%06d%s", clock_part, static_cast<int>(tp.tv_usec), year_part);
	VQ_RETURN_TEXT_P(cstring_to_text(buf));
}
