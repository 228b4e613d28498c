/*
 * timestamp.cpp
 *	  Timestamps: the current time, differences of instants, conversion to
 *	  and from time_t, splitting counts into broken-down fields and
 *	  assembling them again, and the SQL types timestamp and timestamp with
 *	  time zone: their calendar arithmetic, truncation, field extraction and
 *	  zone conversion.
 */
#include "vortaq.h"

#include <sys/time.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "access/hash.h"
#include "access/xact.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "nodes/nodeFuncs.h"
#include "nodes/primnodes.h"
#include "parser/scansup.h"
#include "port/vq_strings.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "port/vq_math.h"
#include "utils/datetime.h"
#include "utils/guc.h"
#include "utils/sortsupport.h"
#include "utils/timestamp.h"
#include "vqmaster/vqmaster.h"
#include "vqtime.h"

// Selects how timestamp2tm finds local time when the caller names no zone: true applies the fixed
// displacement in CTimeZone, false looks up the rules of session_timezone.
bool		HasCTZSet = false;
// Counted in seconds west of Greenwich, so a place two hours east is -7200. It is read only while
// HasCTZSet is true.
int			CTimeZone = 0;

TimestampTz
GetCurrentTimestamp(void)
{
	struct timeval tp;

	gettimeofday(&tp, nullptr);
	// The seconds are widened to 64 bits before the epoch shift and the multiplication, since the
	// microsecond count does not fit in 32 bits.
	return (int64(tp.tv_sec) - UNIX_TO_TIMESTAMP_EPOCH_SECS) * USECS_PER_SEC + tp.tv_usec;
}

// Splits the wait from start to stop into whole seconds and remaining microseconds. A stop at or
// before the start gives zero for both, so callers see no negative parts. A difference of
// 2,500,000 gives 2 seconds and 500,000 microseconds.
void
TimestampDifference(TimestampTz start_time, TimestampTz stop_time, long *secs, int *microsecs)
{
	if (stop_time <= start_time)
	{
		*secs = 0;
		*microsecs = 0;
		return;
	}

	TimestampTz diff = stop_time - start_time;

	*secs = static_cast<long>(diff / USECS_PER_SEC);
	*microsecs = static_cast<int>(diff % USECS_PER_SEC);
}

bool
TimestampDifferenceExceeds(TimestampTz start_time, TimestampTz stop_time, int msec)
{
	// A difference of exactly msec counts as exceeding. Widening msec first keeps the product
	// right for large values: 3,000,000 ms is 3,000,000,000 microseconds, which is more than 32
	// bits hold.
	return stop_time - start_time >= int64(msec) * 1000;
}

TimestampTz
time_t_to_timestamptz(int64 t)
{
	return t * USECS_PER_SEC - UNIX_TO_TIMESTAMP_EPOCH_SECS * USECS_PER_SEC;
}

int64
timestamptz_to_time_t(TimestampTz t)
{
	// Division truncates toward zero, so the fraction is dropped toward the timestamp epoch: a
	// count of -1,500,000 becomes one second before that epoch, not two.
	return t / USECS_PER_SEC + UNIX_TO_TIMESTAMP_EPOCH_SECS;
}

// Expects a time of day in microseconds, not a day number, despite the parameter's name. Each unit
// is divided out and removed before the next smaller one: 3,661,000,005 gives 1 hour, 1 minute, 1
// second and 5 microseconds.
void
dt2time(Timestamp jd, int *hour, int *min, int *sec, int32 *fsec)
{
	int64		time = jd;

	*hour = static_cast<int>(time / USECS_PER_HOUR);
	time -= int64(*hour) * USECS_PER_HOUR;
	*min = static_cast<int>(time / USECS_PER_MINUTE);
	time -= int64(*min) * USECS_PER_MINUTE;
	*sec = static_cast<int>(time / USECS_PER_SEC);
	*fsec = static_cast<int32>(time - int64(*sec) * USECS_PER_SEC);
}

// The inverse of dt2time. Nothing is range-checked: 24:00:00 gives a full day's count and a second
// of 60 runs on into the next minute, which is how tm2timestamp carries such input into the
// following day.
int64
clock_to_usecs(int hour, int min, int sec, int32 fsec)
{
	return ((int64(hour) * 60 + min) * 60 + sec) * USECS_PER_SEC + fsec;
}

// Turns a UTC count into local time when tz is in seconds west: with tz -7200 the result is two
// hours later. The result is not tested against the timestamp range.
Timestamp
shift_by_zone(Timestamp time, int tz)
{
	return time - int64(tz) * USECS_PER_SEC;
}

// Breaks a count into fields by one of three routes. Without tzp the count is split as it stands
// and attimezone has no effect. With tzp and no attimezone, a fixed CTimeZone is applied if set.
// Otherwise the zone library supplies the fields. Returns 0, or -1 when there are no fields to
// give. Months run from 1 and the year is the full year.
int
timestamp2tm(Timestamp dt, int *tzp, BrokenDownTime *tm, int32 *fsec, const char **tzn,
			 const vq_tz *attimezone)
{
	/* an instant before Julian day 0 has no fields */
	if (dt < kTimestampLowest)
		return -1;

	/*
	 * In 128 bits: a fixed offset may carry a value at a range end past the
	 * 64-bit count, and west of Greenwich the local date of Julian day 0 is
	 * the day before, which j2date still gets right.
	 */
	__int128	local = dt;

	// Only the fixed displacement is applied here. On the zone library's route the count stays in
	// UTC, and the fields split from it below are later overwritten, except for the fraction.
	if (attimezone == nullptr && HasCTZSet && tzp != nullptr)
		local -= static_cast<__int128>(CTimeZone) * USECS_PER_SEC;

	__int128	date = local / USECS_PER_DAY;
	Timestamp	time = static_cast<Timestamp>(local - date * USECS_PER_DAY);

	// Division truncates toward zero, so a negative count leaves a negative time of day. Borrowing
	// a day repairs both parts: a count of -1 gives date 0 and time -1, which become date -1 and
	// 86,399,999,999, the last microsecond of the day before.
	if (time < 0)
	{
		time += USECS_PER_DAY;
		date -= 1;
	}
	date += VQ_EPOCH_JDATE;

	j2date(static_cast<int>(date), &tm->year, &tm->month, &tm->month_day);
	dt2time(time, &tm->hours, &tm->minutes, &tm->seconds, fsec);

	if (tzp == nullptr)
	{
		// No zone applies here, so whether daylight saving is in force is marked as unknown.
		tm->is_dst = -1;
		tm->utc_offset = 0;
		tm->zone_abbrev = nullptr;
		if (tzn != nullptr)
			*tzn = nullptr;
		return 0;
	}

	if (attimezone == nullptr && HasCTZSet)
	{
		*tzp = CTimeZone;
		tm->is_dst = 0;
		tm->utc_offset = -CTimeZone;
		tm->zone_abbrev = nullptr;
		if (tzn != nullptr)
			*tzn = nullptr;
		return 0;
	}

	// Removing the fraction first makes the division exact, which matters for negative counts: for
	// dt -1 the fraction is 999,999, so the dividend is -1,000,000 and the second is -1. Dividing
	// -1 directly would give 0, one second too late.
	ZoneSeconds secs = (dt - *fsec) / USECS_PER_SEC + UNIX_TO_TIMESTAMP_EPOCH_SECS;
	const BrokenDownTime *tx =
		vq_localtime(secs, attimezone != nullptr ? attimezone : session_timezone);

	if (tx == nullptr)
		return -1;
	// The library counts years from 1900 and months from 0, while the rest of this code uses full
	// years and months from 1. The fraction already split off stays valid because zone offsets are
	// whole seconds.
	tm->year = tx->year + 1900;
	tm->month = tx->month + 1;
	tm->month_day = tx->month_day;
	tm->hours = tx->hours;
	tm->minutes = tx->minutes;
	tm->seconds = tx->seconds;
	tm->is_dst = tx->is_dst;
	tm->utc_offset = tx->utc_offset;
	tm->zone_abbrev = tx->zone_abbrev;
	*tzp = -tx->utc_offset;
	if (tzn != nullptr)
		*tzn = tx->zone_abbrev;
	return 0;
}

// The inverse of timestamp2tm. With a null tzp the fields are taken as they stand. Otherwise *tzp,
// in seconds west, is added to reach UTC: 12:00 with -7200 becomes 10:00. Returns -1 when the date
// has no Julian day or the value is out of range, leaving *result at 0, so callers must test the
// status.
int
tm2timestamp(const BrokenDownTime *tm, int32 fsec, const int *tzp, Timestamp *result)
{
	*result = 0;

	/*
	 * The local date must have a Julian day; with a displacement the day
	 * before Julian day 0 too, since west of Greenwich its times are
	 * instants of Julian day 0.
	 */
	if (!IS_VALID_JULIAN(tm->year, tm->month, tm->month_day) &&
		!(tzp != nullptr && tm->year == -4713 && tm->month == 11 && tm->month_day == 23))
		return -1;

	/*
	 * In 128 bits, so that only the value itself is tested against the
	 * range: the local time of an instant near a range end may lie beyond
	 * the 64-bit count.  1999-12-31 24:00:00 is 2000-01-01 00:00:00.
	 */
	__int128	value = static_cast<__int128>(date2j(tm->year, tm->month, tm->month_day) -
											  VQ_EPOCH_JDATE) * USECS_PER_DAY +
		clock_to_usecs(tm->hours, tm->minutes, tm->seconds, fsec);

	if (tzp != nullptr)
		value += static_cast<__int128>(*tzp) * USECS_PER_SEC;
	// The test comes after the displacement is added, because a local time past the end of the
	// range can still be a representable instant.
	if (!timestamp_value_in_range(value))
		return -1;
	*result = static_cast<Timestamp>(value);
	return 0;
}

void
GetEpochTime(BrokenDownTime *tm)
{
	const BrokenDownTime *t0 = vq_gmtime(0);

	*tm = *t0;
	tm->year += 1900;
	tm->month += 1;
}

// Gives the Unix epoch as a timestamp count, used for the input word "epoch" and for extracting
// epoch seconds. The status of tm2timestamp needs no test because 1970-01-01 is well inside the
// range.
Timestamp
SetEpochTimestamp(void)
{
	BrokenDownTime tt;
	Timestamp	dt;

	GetEpochTime(&tt);
	tm2timestamp(&tt, 0, nullptr, &dt);
	return dt;
}

// Works from the start of the transaction, so repeated calls within one transaction agree with
// each other.
void
GetCurrentTimeUsec(BrokenDownTime *tm, int32 *fsec, int *tzp)
{
	int			tz = 0;

	// The displacement is requested even when the caller passes no tzp, because a null pointer
	// would make timestamp2tm skip the zone and return UTC fields.
	if (timestamp2tm(GetCurrentTransactionStartTimestamp(), &tz, tm, fsec, nullptr, nullptr) != 0)
		ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
						errmsg("timestamp out of range")));
	if (tzp != nullptr)
		*tzp = tz;
}

void
GetCurrentDateTime(BrokenDownTime *tm)
{
	int32		fsec;

	GetCurrentTimeUsec(tm, &fsec, nullptr);
}

int
timestamp_cmp_internal(Timestamp dt1, Timestamp dt2)
{
	// Compares rather than subtracts, since the difference of two distant counts can overflow 64
	// bits and come out with the wrong sign.
	return (dt1 < dt2) ? -1 : ((dt1 > dt2) ? 1 : 0);
}

/*
 * The SQL types timestamp and timestamp with time zone: text I/O,
 * precision, comparison, conversion between the two and the current time.
 */

namespace
{
constexpr int MAX_TIMESTAMP_PRECISION = 6;
// The length of a month wherever interval parts are carried between months and days. Adding an
// interval to a timestamp uses real month lengths instead.
constexpr int DAYS_PER_MONTH_ = 30;

// Microseconds in one unit of the last kept digit, indexed by precision: two digits keep steps of
// 10,000.
constexpr int64 typmod_scales[MAX_TIMESTAMP_PRECISION + 1] = {
	INT64_C(1000000), INT64_C(100000), INT64_C(10000), INT64_C(1000), INT64_C(100), INT64_C(10),
	INT64_C(1)};
// Half of the matching scale, added before truncating so that the division rounds. At six digits
// it is 0 and the value stays as it is.
constexpr int64 typmod_offsets[MAX_TIMESTAMP_PRECISION + 1] = {
	INT64_C(500000), INT64_C(50000), INT64_C(5000), INT64_C(500), INT64_C(50), INT64_C(5),
	INT64_C(0)};

/*
 * Rounds a microsecond count to precision digits, half away from zero;
 * false when the rounded count would leave the 64-bit range.  The sum is
 * formed in 128 bits, so a count near either end still rounds towards it.
 */
bool
round_to_precision(int64 *v, int precision)
{
	// The precision indexes both tables unchecked, so callers must have limited it to 0 through 6.
	// Working on the magnitude makes rounding symmetric: with two digits 1,235,000 becomes
	// 1,240,000 and -1,235,000 becomes -1,240,000. The wide type also lets the most negative
	// 64-bit count be negated.
	__int128	scale = typmod_scales[precision];
	__int128	offset = typmod_offsets[precision];
	__int128	magnitude = *v < 0 ? -static_cast<__int128>(*v) : *v;
	__int128	rounded = (magnitude + offset) / scale * scale;

	if (*v < 0)
		rounded = -rounded;
	if (rounded < INT64_MIN || rounded > INT64_MAX)
		return false;
	*v = static_cast<int64>(rounded);
	return true;
}

[[noreturn]] void
timestamp_out_of_range(void)
{
	ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
					errmsg("timestamp out of range")));
	// An ERROR report does not return. The abort keeps the noreturn promise visible to the
	// compiler.
	abort();
}

Datum
timestamp_datum(Timestamp value)
{
	return Int64GetDatum(value);
}

/*
 * Round to typmod digits of fractional seconds, half away from zero.  The
 * rounded value must stay finite: at the top of the range it may reach the
 * count that reads as infinity, or pass it.
 */
void
AdjustTimestampForTypmod(Timestamp *time, int32 typmod)
{
	// Infinities must skip rounding, which would turn their counts into ordinary ones. A modifier
	// of -1 means none was given, and six digits are all that the count holds.
	if (TIMESTAMP_NOT_FINITE(*time) || typmod == -1 || typmod == MAX_TIMESTAMP_PRECISION)
		return;
	if (typmod < 0 || typmod > MAX_TIMESTAMP_PRECISION)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("timestamp(%d) precision must be between %d and %d", typmod, 0,
							   MAX_TIMESTAMP_PRECISION)));

	/* a rounded count of DT_NOEND would read as infinity */
	if (!round_to_precision(time, typmod) || !timestamp_value_in_range(*time))
		timestamp_out_of_range();
}

/* Text input of both types; zoned decides whether the zone counts. */
Timestamp
timestamp_from_text(const char *str, int32 typmod, bool zoned)
{
	const char *typname = zoned ? "timestamp with time zone" : "timestamp";
	char		workbuf[MAXDATELEN + 25];
	char	   *field[MAXDATEFIELDS];
	int			ftype[MAXDATEFIELDS];
	int			nf;
	int			dtype;
	int			tz;
	int32		fsec;
	BrokenDownTime tm;
	Timestamp	result;

	bool		have_zone;

	memset(&tm, 0, sizeof tm);
	// Tries the common form first and falls back to the general field parser when the text does
	// not match. Both routes leave the same results behind: tm, fsec, a displacement and a dtype.
	if (DecodePlainISODateTime(str, &tm, &fsec, &tz, &have_zone))
	{
		/* the common form, read without splitting it into fields */
		dtype = DF_DATE;
		// The zone rules are consulted only when the displacement will be used, that is for the
		// zoned type when the text names no zone.
		if (zoned && !have_zone)
			tz = DetermineTimeZoneOffset(&tm, session_timezone);
	}
	else
	{
		int			dterr = ParseDateTime(str, workbuf, sizeof workbuf, field, ftype,
										  MAXDATEFIELDS, &nf);

		/* without a zone the displacement is ignored: not worked out */
		if (dterr == PARSE_OK)
			dterr = DecodeDateTime(field, ftype, nf, &dtype, &tm, &fsec, &tz, zoned);
		if (dterr != PARSE_OK)
			DateTimeParseError(dterr, str, typname);
	}

	// Only DF_DATE uses the parsed fields. The other accepted words stand for fixed counts, so
	// they ignore tm and the displacement.
	switch (dtype)
	{
		case DF_DATE:
			// For the plain type a displacement written in the text has no effect: 12:00+02 is
			// stored as 12:00. For the zoned type the same text is stored as 10:00 UTC.
			if (tm2timestamp(&tm, fsec, zoned ? &tz : nullptr, &result) != 0)
				ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
								errmsg("timestamp out of range: \"%s\"", str)));
			break;
		case DF_EPOCH:
			result = SetEpochTimestamp();
			break;
		case DF_LATE:
			result = DT_NOEND;
			break;
		case DF_EARLY:
			result = DT_NOBEGIN;
			break;
		case DF_INVALID:
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("date/time value \"%s\" is no longer supported", str)));
			abort();
		default:
			elog(ERROR, zoned ? "unexpected dtype %d while parsing timestamptz \"%s\""
				 : "unexpected dtype %d while parsing timestamp \"%s\"", dtype, str);
			abort();
	}
	// Rounding comes last so that it sees the final count, whichever branch produced it. It raises
	// the range error itself if rounding up leaves the range.
	AdjustTimestampForTypmod(&result, typmod);
	return result;
}

/* "infinity" or "-infinity"; the caller has checked the value is not finite. */
void
EncodeSpecialTimestamp(Timestamp dt, char *str)
{
	if (dt == DT_NOBEGIN)
		strcpy(str, "-infinity");
	else if (dt == DT_NOEND)
		strcpy(str, "infinity");
	else
		elog(ERROR, "invalid argument for EncodeSpecialTimestamp");
}

/* Text of a value: without zone, or in the session zone with it. */
void
timestamp_text(Timestamp dt, bool zoned, char *buf)
{
	BrokenDownTime tm;
	int32		fsec;
	int			tz;
	const char *tzn;

	// The special values must be caught first because they have no fields. For the others, passing
	// &tz or null is what chooses between session local time and the value as it stands. The
	// caller's buffer must hold MAXDATELEN + 1 bytes.
	if (TIMESTAMP_NOT_FINITE(dt))
		EncodeSpecialTimestamp(dt, buf);
	else if (timestamp2tm(dt, zoned ? &tz : nullptr, &tm, &fsec, zoned ? &tzn : nullptr,
						  nullptr) == 0)
		EncodeDateTime(&tm, fsec, zoned, zoned ? tz : 0, zoned ? tzn : nullptr, DateStyle, buf);
	else
		timestamp_out_of_range();
}

// Builds the modifier text shown after a type name, such as "(3) with time zone". A negative
// modifier leaves just the suffix. The string is palloc'd and belongs to the caller.
char *
typmodout(const char *suffix, int32 typmod)
{
	char	   *res = static_cast<char *>(palloc(64));

	if (typmod >= 0)
		snprintf(res, 64, "(%d)%s", typmod, suffix);
	else
		snprintf(res, 64, "%s", suffix);
	return res;
}

Timestamp
arg_timestamp(FunctionCallFrame *fcinfo, int n)
{
	return VQ_GETARG_INT64(n);
}
}

Datum
timestamp_in(VQ_FUNCTION_ARGS)
{
	return timestamp_datum(timestamp_from_text(VQ_GETARG_CSTRING(0), VQ_GETARG_INT32(2), false));
}

Datum
timestamptz_in(VQ_FUNCTION_ARGS)
{
	return timestamp_datum(timestamp_from_text(VQ_GETARG_CSTRING(0), VQ_GETARG_INT32(2), true));
}

Datum
timestamp_out(VQ_FUNCTION_ARGS)
{
	char		buf[MAXDATELEN + 1];

	timestamp_text(arg_timestamp(fcinfo, 0), false, buf);
	VQ_RETURN_CSTRING(pstrdup(buf));
}

Datum
timestamptz_out(VQ_FUNCTION_ARGS)
{
	char		buf[MAXDATELEN + 1];

	timestamp_text(arg_timestamp(fcinfo, 0), true, buf);
	VQ_RETURN_CSTRING(pstrdup(buf));
}

Datum
timestamptypmodout(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(typmodout(" without time zone", VQ_GETARG_INT32(0)));
}

Datum
timestamptztypmodout(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(typmodout(" with time zone", VQ_GETARG_INT32(0)));
}

Datum
timestamp_scale(VQ_FUNCTION_ARGS)
{
	Timestamp	result = arg_timestamp(fcinfo, 0);

	AdjustTimestampForTypmod(&result, VQ_GETARG_INT32(1));
	return timestamp_datum(result);
}

// Both types store the same kind of count, and zone offsets are whole seconds, so rounding the
// fraction needs no zone.
Datum
timestamptz_scale(VQ_FUNCTION_ARGS)
{
	return timestamp_scale(fcinfo);
}

// Defines one SQL function per operator by testing the three-way result against zero, so all of
// them agree with timestamp_cmp and with the sort order.
#define TIMESTAMP_COMPARISON(name, op) \
	Datum \
	name(VQ_FUNCTION_ARGS) \
	{ \
		VQ_RETURN_BOOL(timestamp_cmp_internal(arg_timestamp(fcinfo, 0), \
											  arg_timestamp(fcinfo, 1)) op 0); \
	}

TIMESTAMP_COMPARISON(timestamp_eq, ==)
TIMESTAMP_COMPARISON(timestamp_ne, !=)
TIMESTAMP_COMPARISON(timestamp_lt, <)
TIMESTAMP_COMPARISON(timestamp_gt, >)
TIMESTAMP_COMPARISON(timestamp_le, <=)
TIMESTAMP_COMPARISON(timestamp_ge, >=)

Datum
timestamp_cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(timestamp_cmp_internal(arg_timestamp(fcinfo, 0), arg_timestamp(fcinfo, 1)));
}

/* The hash of the microsecond count, as hashint8 gives it. */
Datum
timestamp_hash(VQ_FUNCTION_ARGS)
{
	return hash_int8_value(arg_timestamp(fcinfo, 0));
}

Datum
timestamp_smaller(VQ_FUNCTION_ARGS)
{
	Timestamp	a = arg_timestamp(fcinfo, 0);
	Timestamp	b = arg_timestamp(fcinfo, 1);

	return timestamp_datum(timestamp_cmp_internal(a, b) < 0 ? a : b);
}

Datum
timestamp_larger(VQ_FUNCTION_ARGS)
{
	Timestamp	a = arg_timestamp(fcinfo, 0);
	Timestamp	b = arg_timestamp(fcinfo, 1);

	return timestamp_datum(timestamp_cmp_internal(a, b) > 0 ? a : b);
}

Datum
timestamp_finite(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(!TIMESTAMP_NOT_FINITE(arg_timestamp(fcinfo, 0)));
}

// Reads the count as wall-clock time in the session zone and finds the instant: fields without a
// zone, then the displacement valid at that local time, then reassembly with it. Two hours east,
// 12:00 becomes 10:00 UTC. Infinities pass through unchanged, and a value pushed past the range
// raises an error.
TimestampTz
timestamp2timestamptz(Timestamp timestamp)
{
	if (TIMESTAMP_NOT_FINITE(timestamp))
		return timestamp;

	BrokenDownTime tm;
	int32		fsec;
	TimestampTz result;

	if (timestamp2tm(timestamp, nullptr, &tm, &fsec, nullptr, nullptr) != 0)
		timestamp_out_of_range();

	int			tz = DetermineTimeZoneOffset(&tm, session_timezone);

	if (tm2timestamp(&tm, fsec, &tz, &result) != 0)
		timestamp_out_of_range();
	return result;
}

namespace
{
// The reverse direction: the instant is split in the session zone and reassembled without a
// displacement, which leaves the wall-clock reading. In an hour repeated at the end of daylight
// saving, two instants give the same result, so converting back cannot recover both.
Timestamp
timestamptz2timestamp(TimestampTz timestamp)
{
	if (TIMESTAMP_NOT_FINITE(timestamp))
		return timestamp;

	BrokenDownTime tm;
	int32		fsec;
	int			tz;
	Timestamp	result;

	if (timestamp2tm(timestamp, &tz, &tm, &fsec, nullptr, nullptr) != 0 ||
		tm2timestamp(&tm, fsec, nullptr, &result) != 0)
		timestamp_out_of_range();
	return result;
}

/* The two arguments compared after converting the timestamp one to timestamptz. */
int
cross_cmp(FunctionCallFrame *fcinfo, bool first_is_plain)
{
	TimestampTz a = arg_timestamp(fcinfo, 0);
	TimestampTz b = arg_timestamp(fcinfo, 1);

	// Exactly one argument is plain, and only that one is converted. The outcome therefore depends
	// on the session zone, and a plain value near a range end can raise the range error instead of
	// comparing.
	if (first_is_plain)
		a = timestamp2timestamptz(a);
	else
		b = timestamp2timestamptz(b);
	return timestamp_cmp_internal(a, b);
}
}

// The plainfirst flag must name the side that holds the plain timestamp. The wrong value would
// convert the instant and leave the local time as it is.
#define TIMESTAMP_CROSS_COMPARISON(name, plainfirst, op) \
	Datum \
	name(VQ_FUNCTION_ARGS) \
	{ \
		VQ_RETURN_BOOL(cross_cmp(fcinfo, plainfirst) op 0); \
	}

TIMESTAMP_CROSS_COMPARISON(timestamp_eq_timestamptz, true, ==)
TIMESTAMP_CROSS_COMPARISON(timestamp_ne_timestamptz, true, !=)
TIMESTAMP_CROSS_COMPARISON(timestamp_lt_timestamptz, true, <)
TIMESTAMP_CROSS_COMPARISON(timestamp_gt_timestamptz, true, >)
TIMESTAMP_CROSS_COMPARISON(timestamp_le_timestamptz, true, <=)
TIMESTAMP_CROSS_COMPARISON(timestamp_ge_timestamptz, true, >=)
TIMESTAMP_CROSS_COMPARISON(timestamptz_eq_timestamp, false, ==)
TIMESTAMP_CROSS_COMPARISON(timestamptz_ne_timestamp, false, !=)
TIMESTAMP_CROSS_COMPARISON(timestamptz_lt_timestamp, false, <)
TIMESTAMP_CROSS_COMPARISON(timestamptz_gt_timestamp, false, >)
TIMESTAMP_CROSS_COMPARISON(timestamptz_le_timestamp, false, <=)
TIMESTAMP_CROSS_COMPARISON(timestamptz_ge_timestamp, false, >=)

Datum
timestamp_cmp_timestamptz(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(cross_cmp(fcinfo, true));
}

Datum
timestamptz_cmp_timestamp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(cross_cmp(fcinfo, false));
}

Datum
timestamp_timestamptz(VQ_FUNCTION_ARGS)
{
	return timestamp_datum(timestamp2timestamptz(arg_timestamp(fcinfo, 0)));
}

Datum
timestamptz_timestamp(VQ_FUNCTION_ARGS)
{
	return timestamp_datum(timestamptz2timestamp(arg_timestamp(fcinfo, 0)));
}

// Returns the transaction's start, so every call within one transaction gives the same value.
Datum
now(VQ_FUNCTION_ARGS)
{
	return timestamp_datum(GetCurrentTransactionStartTimestamp());
}

Datum
statement_timestamp(VQ_FUNCTION_ARGS)
{
	return timestamp_datum(GetCurrentStatementStartTimestamp());
}

// Reads the clock at each call, so unlike now() it can change within a single statement.
Datum
clock_timestamp(VQ_FUNCTION_ARGS)
{
	return timestamp_datum(GetCurrentTimestamp());
}

/* The time the supervisor started (in single-user mode: the session). */
Datum
vq_vqmaster_start_time(VQ_FUNCTION_ARGS)
{
	return timestamp_datum(VqmasterStartTime);
}

// Text for messages, in ISO style whatever DateStyle says. An unrepresentable value is written as
// text rather than raised as an error. The result lives in one static buffer that the next call
// overwrites, so two results in one message need a copy of the first.
const char *
timestamptz_to_str(TimestampTz t)
{
	static char buf[MAXDATELEN + 1];
	BrokenDownTime tm;
	int32		fsec;
	int			tz;
	const char *tzn;

	if (TIMESTAMP_NOT_FINITE(t))
		EncodeSpecialTimestamp(t, buf);
	else if (timestamp2tm(t, &tz, &tm, &fsec, &tzn, nullptr) == 0)
		EncodeDateTime(&tm, fsec, true, tz, tzn, USE_ISO_DATES, buf);
	else
		strlcpy(buf, "(timestamp out of range)", sizeof buf);
	return buf;
}

/*
 * The interval type.  Results that do not fit the parts are "interval out
 * of range" (22008) instead of wrapping.
 */

namespace
{
[[noreturn]] void
interval_out_of_range(void)
{
	ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
					errmsg("interval out of range")));
	abort();
}

// Days and months arrive in 64 bits so that callers can add or negate 32-bit parts first and leave
// the range test to this function. The micros are stored as given, so callers must have checked
// them for overflow.
Interval   *
new_interval(int64 micros, int64 days, int64 months)
{
	if (days < INT32_MIN || days > INT32_MAX || months < INT32_MIN || months > INT32_MAX)
		interval_out_of_range();

	auto	   *result = static_cast<Interval *>(palloc(sizeof(Interval)));

	result->micros = micros;
	result->day_count = static_cast<int32>(days);
	result->month_count = static_cast<int32>(months);
	return result;
}

const Interval &
arg_interval(FunctionCallFrame *fcinfo, int n)
{
	return *reinterpret_cast<const Interval *>(VQ_GETARG_POINTER(n));
}

/* A double that must become an int64 (or an int32 when narrow) without overflow. */
int64
checked_int64(double d)
{
	// The negated form also rejects NaN, for which every comparison is false. The upper bound is
	// exclusive because 2^63 itself does not fit, and the largest int64 has no exact double.
	if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
		interval_out_of_range();
	return static_cast<int64>(d);
}

int32
checked_int32(double d)
{
	// The bounds are tested before the cast, as converting an out-of-range double is undefined.
	// The cast drops the fraction, which interval_scaled recovers by subtracting the result from
	// the original.
	if (!(d >= -2147483648.0 && d < 2147483648.0))
		interval_out_of_range();
	return static_cast<int32>(d);
}

/* Six fractional digits: rounding away the noise of binary fractions. */
double
round6(double x)
{
	// Without this a product such as 14.999999999999998 would truncate to 14 days. Scaled by a
	// million, rounded and scaled back, it becomes 15.
	return vq_rint(x * 1000000.0) / 1000000.0;
}

/*
 * span * factor (or / factor): fractions cascade from months to days to
 * time, never upwards.
 */
Interval   *
interval_scaled(const Interval &span, double factor, bool divide)
{
	// Each part is scaled on its own and then truncated. Half of "1 month 1 day" gives 0.5 months,
	// hence 15 days, and 0.5 days, hence 43,200 seconds: the result is 15 days 12:00.
	auto		apply = [&](double v) { return divide ? v / factor : v * factor; };
	double		months = apply(span.month_count);
	double		days = apply(span.day_count);
	int32		result_months = checked_int32(months);
	int64		result_days = checked_int32(days);
	double		month_rest_days = round6((months - result_months) * DAYS_PER_MONTH_);
	double		sec_rest = round6((days - result_days + month_rest_days -
								   static_cast<int>(month_rest_days)) * SECS_PER_DAY);

	// Two fractions of a day meet here, one from the months and one from the days, and together
	// they can pass a whole day. Fractions of 0.5 and 0.75 make 108,000 seconds, which become one
	// extra day and 21,600 seconds.
	if (std::fabs(sec_rest) >= SECS_PER_DAY)
	{
		int			extra = static_cast<int>(sec_rest / SECS_PER_DAY);

		result_days += extra;
		sec_rest -= extra * static_cast<double>(SECS_PER_DAY);
	}
	result_days += static_cast<int>(month_rest_days);

	// Scaling the time part can exceed 64 bits or yield NaN, so the sum is checked before it is
	// cast. The day total is kept in 64 bits and checked by new_interval.
	int64		micros = checked_int64(vq_rint(apply(static_cast<double>(span.micros)) +
											   sec_rest * 1000000.0));

	return new_interval(micros, result_days, result_months);
}
}

// Division truncates toward zero, so the years and months share the sign of the count: -14 months
// split into -1 year and -2 months. Days are copied without carrying. The result is always 0.
int
interval2tm(const Interval &span, BrokenDownTime *tm, int32 *fsec)
{
	int64		time = span.micros;

	tm->year = span.month_count / 12;
	tm->month = span.month_count % 12;
	tm->month_day = span.day_count;
	/* hours beyond the 32-bit range are written through EncodeIntervalHours */
	tm->hours = static_cast<int>(time / USECS_PER_HOUR);
	// Subtracts the full 64-bit hour count, not the narrowed tm->hours, so minutes and seconds
	// stay right even when the hours do not fit an int.
	time -= (time / USECS_PER_HOUR) * USECS_PER_HOUR;
	tm->minutes = static_cast<int>(time / USECS_PER_MINUTE);
	time -= tm->minutes * USECS_PER_MINUTE;
	tm->seconds = static_cast<int>(time / USECS_PER_SEC);
	*fsec = static_cast<int32>(time - tm->seconds * USECS_PER_SEC);
	return 0;
}

// The inverse of interval2tm. Years and months merge into one count, days are stored as they are,
// and the clock fields become micros. Returns -1 with the span untouched when something does not
// fit: 200,000,000 years are 2,400,000,000 months, more than 32 bits hold.
int
tm2interval(const BrokenDownTime *tm, int32 fsec, Interval *span)
{
	int64		months = int64(tm->year) * 12 + tm->month;
	int64		micros;

	if (months < INT32_MIN || months > INT32_MAX)
		return -1;
	// Hours are widened before the first multiplication so that the sum of seconds is formed in 64
	// bits. The builtins report an overflow instead of wrapping.
	if (__builtin_mul_overflow((int64(tm->hours) * 60 + tm->minutes) * 60 + tm->seconds,
							   USECS_PER_SEC, &micros) ||
		__builtin_add_overflow(micros, int64(fsec), &micros))
		return -1;
	span->month_count = static_cast<int32>(months);
	span->day_count = tm->month_day;
	span->micros = micros;
	return 0;
}

// Puts an interval on one scale by taking a month as 30 days and a day as 24 hours. "1 month", "30
// days" and "720 hours" therefore get the same value.
__int128
interval_linear_value(const Interval &span)
{
	/* 128 bits: the linear value of extreme parts exceeds 64 */
	return (static_cast<__int128>(span.month_count) * 30 + span.day_count) * USECS_PER_DAY +
		span.micros;
}

// Orders by the linear value, so intervals with different parts can compare equal. interval_hash
// has to use the same value, or equal intervals could hash differently.
int
interval_compare(const Interval &a, const Interval &b)
{
	__int128	la = interval_linear_value(a);
	__int128	lb = interval_linear_value(b);

	return (la < lb) ? -1 : (la > lb) ? 1 : 0;
}

// Fits an interval to its declared type in two steps: the range drops the fields below its
// smallest one, then the precision rounds the fraction. A negative modifier leaves the value
// alone. The truncation rules must agree with interval_kept_fields, which decides when a coercion
// can be skipped.
void
AdjustIntervalForTypmod(Interval *span, int32 typmod)
{
	if (typmod < 0)
		return;

	// A modifier packs the field range in the upper bits and the precision in the lower 16, where
	// 0xFFFF means that no precision was given.
	int			range = (typmod >> 16) & 0x7FFF;
	int			precision = typmod & 0xFFFF;

	switch (range)
	{
		// Whole years remain: 26 months become 24, and -26 become -24 since the division truncates
		// toward zero.
		case DTK_M(TK_YEAR):
			span->month_count = (span->month_count / 12) * 12;
			span->day_count = 0;
			span->micros = 0;
			break;
		case DTK_M(TK_MONTH):
		case DTK_M(TK_YEAR) | DTK_M(TK_MONTH):
			span->day_count = 0;
			span->micros = 0;
			break;
		case DTK_M(TK_DAY):
			span->micros = 0;
			break;
		// Only the time part is cut, so days and months survive even when the range names hours
		// alone. A time of -90 minutes becomes -1 hour.
		case DTK_M(TK_HOUR):
		case DTK_M(TK_DAY) | DTK_M(TK_HOUR):
			span->micros = (span->micros / USECS_PER_HOUR) * USECS_PER_HOUR;
			break;
		case DTK_M(TK_MINUTE):
		case DTK_M(TK_HOUR) | DTK_M(TK_MINUTE):
		case DTK_M(TK_DAY) | DTK_M(TK_HOUR) | DTK_M(TK_MINUTE):
			span->micros = (span->micros / USECS_PER_MINUTE) * USECS_PER_MINUTE;
			break;
		case DTK_M(TK_SECOND):
		case DTK_M(TK_MINUTE) | DTK_M(TK_SECOND):
		case DTK_M(TK_HOUR) | DTK_M(TK_MINUTE) | DTK_M(TK_SECOND):
		case DTK_M(TK_DAY) | DTK_M(TK_HOUR) | DTK_M(TK_MINUTE) | DTK_M(TK_SECOND):
		case FULL_RANGE:
			break;
		default:
			elog(ERROR, "unrecognized interval typmod: %d", typmod);
	}

	if (precision == 0xFFFF)
		return;
	if (precision > MAX_TIMESTAMP_PRECISION)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("interval(%d) precision must be between %d and %d", precision, 0,
							   MAX_TIMESTAMP_PRECISION)));

	// Rounding moves only the time part. A value that reaches 24 hours stays there and is not
	// carried into the days.
	if (!round_to_precision(&span->micros, precision))
		interval_out_of_range();
}

// Reads interval text into fields and returns the kind of value found. The ordinary syntax is
// tried first, and only a bad-format result leads to the ISO 8601 reader. Any other error is
// reported as it is, so an overflow is not hidden by a second attempt.
int
decode_interval_text(const char *str, FieldMask range, BrokenDownTime *tm, int32 *fsec,
					 const char *typname)
{
	char		workbuf[256];
	char	   *field[MAXDATEFIELDS];
	int			ftype[MAXDATEFIELDS];
	int			nf;
	int			dtype = DF_DELTA;

	memset(tm, 0, sizeof *tm);
	*fsec = 0;

	int			dterr = ParseDateTime(str, workbuf, sizeof workbuf, field, ftype, MAXDATEFIELDS,
									  &nf);

	if (dterr == PARSE_OK)
		dterr = DecodeInterval(field, ftype, nf, range, &dtype, tm, fsec);
	if (dterr == PARSE_BAD_FORMAT)
	{
		// The second reader gets its own copy, which leaves str intact for the error message.
		char	   *copy = pstrdup(str);

		dterr = DecodeISO8601Interval(copy, &dtype, tm, fsec);
		pfree(copy);
	}
	// A field overflow is reported as an interval overflow, so the message fits the type being
	// read.
	if (dterr != PARSE_OK)
		DateTimeParseError(dterr == PARSE_FIELD_OVERFLOW ? PARSE_INTERVAL_OVERFLOW : dterr, str,
						   typname);
	return dtype;
}

Datum
interval_in(VQ_FUNCTION_ARGS)
{
	char	   *str = VQ_GETARG_CSTRING(0);
	int32		typmod = VQ_GETARG_INT32(2);
	// The range is needed while parsing as well as afterwards: it goes to DecodeInterval here, and
	// AdjustIntervalForTypmod applies it again from the modifier to the finished value.
	FieldMask	range = typmod >= 0 ? static_cast<FieldMask>((typmod >> 16) & 0x7FFF) : FULL_RANGE;
	BrokenDownTime tm;
	int32		fsec;
	int			dtype = decode_interval_text(str, range, &tm, &fsec, "interval");

	Interval   *result = static_cast<Interval *>(palloc(sizeof(Interval)));

	switch (dtype)
	{
		case DF_DELTA:
			if (tm2interval(&tm, fsec, result) != 0)
				DateTimeParseError(PARSE_INTERVAL_OVERFLOW, str, "interval");
			break;
		case DF_INVALID:
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("date/time value \"%s\" is no longer supported", str)));
			break;
		default:
			elog(ERROR, "unexpected dtype %d while parsing interval \"%s\"", dtype, str);
	}
	AdjustIntervalForTypmod(result, typmod);
	VQ_RETURN_POINTER(result);
}

Datum
interval_out(VQ_FUNCTION_ARGS)
{
	const Interval &span = arg_interval(fcinfo, 0);
	BrokenDownTime tm;
	int32		fsec;
	char		buf[MAXDATELEN + 1];

	interval2tm(span, &tm, &fsec);
	// The hours are passed separately in 64 bits, because interval2tm narrows its own copy to an
	// int.
	EncodeIntervalHours(&tm, span.micros / USECS_PER_HOUR, fsec, IntervalStyle, buf);
	VQ_RETURN_CSTRING(pstrdup(buf));
}

// Turns a modifier back into type syntax, such as " day to second(3)". A negative modifier and a
// full range without precision both give an empty string. The table must know every range that
// is_interval_range accepts, otherwise printing such a type raises an error.
Datum
intervaltypmodout(VQ_FUNCTION_ARGS)
{
	int32		typmod = VQ_GETARG_INT32(0);
	char	   *res = static_cast<char *>(palloc(64));

	if (typmod < 0)
	{
		*res = '\0';
		VQ_RETURN_CSTRING(res);
	}

	int			range = (typmod >> 16) & 0x7FFF;
	int			precision = typmod & 0xFFFF;
	static const struct
	{
		int			range;
		const char *text;
	} names[] = {
		{DTK_M(TK_YEAR), " year"},
		{DTK_M(TK_MONTH), " month"},
		{DTK_M(TK_DAY), " day"},
		{DTK_M(TK_HOUR), " hour"},
		{DTK_M(TK_MINUTE), " minute"},
		{DTK_M(TK_SECOND), " second"},
		{DTK_M(TK_YEAR) | DTK_M(TK_MONTH), " year to month"},
		{DTK_M(TK_DAY) | DTK_M(TK_HOUR), " day to hour"},
		{DTK_M(TK_DAY) | DTK_M(TK_HOUR) | DTK_M(TK_MINUTE), " day to minute"},
		{DTK_M(TK_DAY) | DTK_M(TK_HOUR) | DTK_M(TK_MINUTE) | DTK_M(TK_SECOND), " day to second"},
		{DTK_M(TK_HOUR) | DTK_M(TK_MINUTE), " hour to minute"},
		{DTK_M(TK_HOUR) | DTK_M(TK_MINUTE) | DTK_M(TK_SECOND), " hour to second"},
		{DTK_M(TK_MINUTE) | DTK_M(TK_SECOND), " minute to second"},
		{FULL_RANGE, ""},
	};
	const char *fieldstr = nullptr;

	for (const auto &n : names)
		if (n.range == range)
			fieldstr = n.text;
	if (fieldstr == nullptr)
	{
		elog(ERROR, "invalid INTERVAL typmod: 0x%x", typmod);
		fieldstr = "";
	}
	if (precision != 0xFFFF)
		snprintf(res, 64, "%s(%d)", fieldstr, precision);
	else
		snprintf(res, 64, "%s", fieldstr);
	VQ_RETURN_CSTRING(res);
}

Datum
interval_scale(VQ_FUNCTION_ARGS)
{
	// The adjustment works in place, so it is given a fresh copy and the caller's argument is left
	// unchanged.
	auto	   *result = static_cast<Interval *>(palloc(sizeof(Interval)));

	*result = arg_interval(fcinfo, 0);
	AdjustIntervalForTypmod(result, VQ_GETARG_INT32(1));
	VQ_RETURN_POINTER(result);
}

#define INTERVAL_COMPARISON(name, op) \
	Datum \
	name(VQ_FUNCTION_ARGS) \
	{ \
		VQ_RETURN_BOOL(interval_compare(arg_interval(fcinfo, 0), arg_interval(fcinfo, 1)) op 0); \
	}

INTERVAL_COMPARISON(interval_eq, ==)
INTERVAL_COMPARISON(interval_ne, !=)
INTERVAL_COMPARISON(interval_lt, <)
INTERVAL_COMPARISON(interval_gt, >)
INTERVAL_COMPARISON(interval_le, <=)
INTERVAL_COMPARISON(interval_ge, >=)

Datum
interval_cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(interval_compare(arg_interval(fcinfo, 0), arg_interval(fcinfo, 1)));
}

/*
 * The hash of the linear value that orders intervals, as hashint8 gives it;
 * the 128-bit value is cut to its low 64 bits, which equal intervals share.
 */
Datum
interval_hash(VQ_FUNCTION_ARGS)
{
	return hash_int8_value(static_cast<int64>(interval_linear_value(arg_interval(fcinfo, 0))));
}

Datum
interval_smaller(VQ_FUNCTION_ARGS)
{
	bool		first = interval_compare(arg_interval(fcinfo, 0), arg_interval(fcinfo, 1)) < 0;

	// Returns one of the argument datums itself, without a copy. Intervals that compare equal may
	// differ in their parts; in that case the second argument is returned.
	return VQ_GETARG_DATUM(first ? 0 : 1);
}

Datum
interval_larger(VQ_FUNCTION_ARGS)
{
	bool		first = interval_compare(arg_interval(fcinfo, 0), arg_interval(fcinfo, 1)) > 0;

	return VQ_GETARG_DATUM(first ? 0 : 1);
}

Datum
interval_finite(VQ_FUNCTION_ARGS)
{
	// Every interval counts as finite, since no value of its parts is reserved for infinity.
	VQ_RETURN_BOOL(true);
}

Datum
interval_um(VQ_FUNCTION_ARGS)
{
	const Interval &span = arg_interval(fcinfo, 0);

	// The most negative 64-bit count has no positive counterpart. Days and months are negated in
	// 64 bits instead, and new_interval rejects them if they no longer fit.
	if (span.micros == INT64_MIN)
		interval_out_of_range();
	VQ_RETURN_POINTER(new_interval(-span.micros, -int64(span.day_count),
								   -int64(span.month_count)));
}

// Adds part by part without carrying: "1 month 20 days" plus "20 days" is "1 month 40 days". The
// justify functions are there for callers who want carrying.
Datum
interval_pl(VQ_FUNCTION_ARGS)
{
	const Interval &a = arg_interval(fcinfo, 0);
	const Interval &b = arg_interval(fcinfo, 1);
	int64		micros;

	if (__builtin_add_overflow(a.micros, b.micros, &micros))
		interval_out_of_range();
	VQ_RETURN_POINTER(new_interval(micros, int64(a.day_count) + b.day_count,
								   int64(a.month_count) + b.month_count));
}

Datum
interval_mi(VQ_FUNCTION_ARGS)
{
	const Interval &a = arg_interval(fcinfo, 0);
	const Interval &b = arg_interval(fcinfo, 1);
	int64		micros;

	if (__builtin_sub_overflow(a.micros, b.micros, &micros))
		interval_out_of_range();
	VQ_RETURN_POINTER(new_interval(micros, int64(a.day_count) - b.day_count,
								   int64(a.month_count) - b.month_count));
}

Datum
interval_mul(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(interval_scaled(arg_interval(fcinfo, 0), VQ_GETARG_FLOAT8(1), false));
}

Datum
mul_d_interval(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(interval_scaled(arg_interval(fcinfo, 1), VQ_GETARG_FLOAT8(0), false));
}

Datum
interval_div(VQ_FUNCTION_ARGS)
{
	double		factor = VQ_GETARG_FLOAT8(1);

	// Tested up front so that the error names the cause. Dividing doubles by zero would give
	// infinity or NaN, which interval_scaled would report as an interval out of range.
	if (factor == 0.0)
		ereport(ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero")));
	VQ_RETURN_POINTER(interval_scaled(arg_interval(fcinfo, 0), factor, true));
}

namespace
{
/* Whole days of the time part into the days; then one sign for both. */
void
justify_hours(int64 *micros, int64 *days)
{
	*days += *micros / USECS_PER_DAY;
	*micros %= USECS_PER_DAY;
	// Whole days have already been moved, so one borrowed day is enough to give both parts the
	// same sign: 2 days -1 hour becomes 1 day 23 hours, and -1 day +1 hour becomes -23 hours. With
	// zero days the time keeps its own sign.
	if (*days > 0 && *micros < 0)
	{
		*micros += USECS_PER_DAY;
		(*days)--;
	}
	else if (*days < 0 && *micros > 0)
	{
		*micros -= USECS_PER_DAY;
		(*days)++;
	}
}
}

Datum
interval_justify_hours(VQ_FUNCTION_ARGS)
{
	const Interval &span = arg_interval(fcinfo, 0);
	int64		micros = span.micros;
	int64		days = span.day_count;

	justify_hours(&micros, &days);
	VQ_RETURN_POINTER(new_interval(micros, days, span.month_count));
}

Datum
interval_justify_days(VQ_FUNCTION_ARGS)
{
	const Interval &span = arg_interval(fcinfo, 0);
	int64		days = span.day_count;
	// Every 30 days become a month: 1 month 65 days gives 3 months 5 days. The sum is formed in 64
	// bits and tested when the result is built.
	int64		months = span.month_count + days / DAYS_PER_MONTH_;

	days %= DAYS_PER_MONTH_;
	// Makes the signs of months and days agree, so 1 month -5 days becomes 25 days. The time part
	// is not considered here.
	if (months > 0 && days < 0)
	{
		days += DAYS_PER_MONTH_;
		months--;
	}
	else if (months < 0 && days > 0)
	{
		days -= DAYS_PER_MONTH_;
		months++;
	}
	VQ_RETURN_POINTER(new_interval(span.micros, days, months));
}

Datum
interval_justify_interval(VQ_FUNCTION_ARGS)
{
	const Interval &span = arg_interval(fcinfo, 0);
	int64		micros = span.micros;
	// Carries upward from the smallest part, so that days gained from the time also count toward
	// whole months.
	int64		days = span.day_count + micros / USECS_PER_DAY;
	int64		months = span.month_count;

	micros %= USECS_PER_DAY;
	months += days / DAYS_PER_MONTH_;
	days %= DAYS_PER_MONTH_;
	// With zero days the sign of the time decides. For 1 month -1 hour the month is opened into 30
	// days, and justify_hours then gives 29 days 23:00. Testing the days alone would leave a
	// positive month beside a negative time.
	if (months > 0 && (days < 0 || (days == 0 && micros < 0)))
	{
		days += DAYS_PER_MONTH_;
		months--;
	}
	else if (months < 0 && (days > 0 || (days == 0 && micros > 0)))
	{
		days -= DAYS_PER_MONTH_;
		months++;
	}
	// Has to follow the month step, because the day it borrows may be one that step has just
	// supplied.
	justify_hours(&micros, &days);
	VQ_RETURN_POINTER(new_interval(micros, days, months));
}

/* Binary I/O: the counts in network byte order. */

namespace
{
/* A received count must split into fields, then is rounded to the typmod. */
Datum
timestamp_receive(FunctionCallFrame *fcinfo, bool zoned)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	int32		typmod = VQ_GETARG_INT32(2);
	Timestamp	value = wq_getmsgint64(buf);

	// The fields themselves are discarded; only whether the value can be split matters. This stops
	// a count from the wire that has no calendar date. Infinities have no fields and skip the
	// test.
	if (!TIMESTAMP_NOT_FINITE(value))
	{
		BrokenDownTime tm;
		int32		fsec;
		int			tz;

		if (timestamp2tm(value, zoned ? &tz : nullptr, &tm, &fsec, nullptr, nullptr) != 0)
			timestamp_out_of_range();
	}
	AdjustTimestampForTypmod(&value, typmod);
	return timestamp_datum(value);
}
}

Datum
timestamp_recv(VQ_FUNCTION_ARGS)
{
	return timestamp_receive(fcinfo, false);
}

Datum
timestamptz_recv(VQ_FUNCTION_ARGS)
{
	return timestamp_receive(fcinfo, true);
}

Datum
timestamp_send(VQ_FUNCTION_ARGS)
{
	StringInfoData buf;

	wq_begintypsend(&buf);
	// The raw count is sent, so infinities travel as their reserved counts and no zone is
	// involved.
	wq_sendint64(&buf, arg_timestamp(fcinfo, 0));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

Datum
timestamptz_send(VQ_FUNCTION_ARGS)
{
	return timestamp_send(fcinfo);
}

Datum
interval_recv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	auto	   *result = static_cast<Interval *>(palloc(sizeof(Interval)));

	// The order micros, days, months is the wire format and must match interval_send. The modifier
	// is applied only once all parts have been read.
	result->micros = wq_getmsgint64(buf);
	result->day_count = static_cast<int32>(wq_getmsgint(buf, sizeof(int32)));
	result->month_count = static_cast<int32>(wq_getmsgint(buf, sizeof(int32)));
	AdjustIntervalForTypmod(result, VQ_GETARG_INT32(2));
	VQ_RETURN_POINTER(result);
}

Datum
interval_send(VQ_FUNCTION_ARGS)
{
	const Interval &span = arg_interval(fcinfo, 0);
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint64(&buf, span.micros);
	wq_sendint(&buf, span.day_count, sizeof(int32));
	wq_sendint(&buf, span.month_count, sizeof(int32));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

/* Type modifiers from their SQL form: a precision, or a field range with one. */

namespace
{
// Accepts exactly one modifier. A negative precision is an error, while one above the maximum only
// draws a warning and is lowered, so timestamp(9) is declared as timestamp(6).
int32
anytimestamp_typmodin(FunctionCallFrame *fcinfo, bool zoned)
{
	auto	   *ta = reinterpret_cast<ArrayHeader *>(VQ_GETARG_POINTER(0));
	int			n;
	int32	   *tl = ArrayGetIntegerTypmods(ta, &n);
	const char *suffix = zoned ? " WITH TIME ZONE" : "";

	if (n != 1)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("invalid type modifier")));
	if (*tl < 0)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("TIMESTAMP(%d)%s precision must not be negative", *tl, suffix)));
	if (*tl > MAX_TIMESTAMP_PRECISION)
	{
		ereport(WARNING, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						  errmsg("TIMESTAMP(%d)%s precision reduced to maximum allowed, %d", *tl,
								 suffix, MAX_TIMESTAMP_PRECISION)));
		return MAX_TIMESTAMP_PRECISION;
	}
	return *tl;
}

// The accepted ranges are the ones AdjustIntervalForTypmod and intervaltypmodout handle. A range
// added here alone would be accepted in a declaration and then fail when a value is stored or the
// type is printed.
bool
is_interval_range(int32 range)
{
	static const int32 ranges[] = {
		DTK_M(TK_YEAR), DTK_M(TK_MONTH), DTK_M(TK_DAY), DTK_M(TK_HOUR), DTK_M(TK_MINUTE),
		DTK_M(TK_SECOND), DTK_M(TK_YEAR) | DTK_M(TK_MONTH), DTK_M(TK_DAY) | DTK_M(TK_HOUR),
		DTK_M(TK_DAY) | DTK_M(TK_HOUR) | DTK_M(TK_MINUTE),
		DTK_M(TK_DAY) | DTK_M(TK_HOUR) | DTK_M(TK_MINUTE) | DTK_M(TK_SECOND),
		DTK_M(TK_HOUR) | DTK_M(TK_MINUTE), DTK_M(TK_HOUR) | DTK_M(TK_MINUTE) | DTK_M(TK_SECOND),
		DTK_M(TK_MINUTE) | DTK_M(TK_SECOND), FULL_RANGE};

	for (int32 r : ranges)
		if (r == range)
			return true;
	return false;
}
}

Datum
timestamptypmodin(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(anytimestamp_typmodin(fcinfo, false));
}

Datum
timestamptztypmodin(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(anytimestamp_typmodin(fcinfo, true));
}

// Packs a range and an optional precision into one modifier, the layout that
// AdjustIntervalForTypmod takes apart. An empty list, or more than two entries, is an error.
Datum
intervaltypmodin(VQ_FUNCTION_ARGS)
{
	auto	   *ta = reinterpret_cast<ArrayHeader *>(VQ_GETARG_POINTER(0));
	int			n;
	int32	   *tl = ArrayGetIntegerTypmods(ta, &n);

	if (n >= 1 && !is_interval_range(tl[0]))
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("invalid INTERVAL type modifier")));
	// A full range without precision restricts nothing and becomes -1, the same as no modifier.
	// Any other lone range gets 0xFFFF to show that no precision was given.
	if (n == 1)
		VQ_RETURN_INT32(tl[0] == FULL_RANGE ? -1 : (tl[0] << 16) | 0xFFFF);
	if (n == 2)
	{
		int32		precision = tl[1];

		if (precision < 0)
			ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							errmsg("INTERVAL(%d) precision must not be negative", precision)));
		if (precision > MAX_TIMESTAMP_PRECISION)
		{
			ereport(WARNING, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							  errmsg("INTERVAL(%d) precision reduced to maximum allowed, %d",
									 precision, MAX_TIMESTAMP_PRECISION)));
			precision = MAX_TIMESTAMP_PRECISION;
		}
		VQ_RETURN_INT32((tl[0] << 16) | precision);
	}
	ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					errmsg("invalid INTERVAL type modifier")));
	VQ_RETURN_INT32(-1);
}

/*
 * Planner support for length coercions: a coercion call whose new modifier
 * is a constant and cannot change any value becomes a relabelling of its
 * source to that modifier; otherwise there is no replacement (null).
 */

namespace
{
/*
 * How much of an interval value a modifier keeps, as AdjustIntervalForTypmod
 * truncates: 0 whole years, 1 whole months, 2 whole days, 3 whole hours, 4
 * whole minutes, 5 everything (a range with seconds, or none).  The range
 * bits are not in the fields' order (month lies below year), so the range's
 * highest bit would not tell.
 */
int
interval_kept_fields(int32 typmod)
{
	if (typmod < 0)
		return 5;

	FieldMask	range = static_cast<FieldMask>((typmod >> 16) & 0x7FFF);

	// The tests run from the finest field to the coarsest, because a range such as day to second
	// contains several bits and its smallest field decides what is kept.
	if (range == FULL_RANGE || (range & DTK_M(TK_SECOND)) != 0)
		return 5;
	if ((range & DTK_M(TK_MINUTE)) != 0)
		return 4;
	if ((range & DTK_M(TK_HOUR)) != 0)
		return 3;
	if ((range & DTK_M(TK_DAY)) != 0)
		return 2;
	if ((range & DTK_M(TK_MONTH)) != 0)
		return 1;
	return 0;
}
}

Node *
TemporalTransform(int32 max_precis, Node *node)
{
	Node	   *source;
	int32		new_typmod;

	if (!coercion_call_target(node, &source, &new_typmod))
		return nullptr;

	int32		old_typmod = exprTypmod(source);

	// Relabelling is allowed when there is no new limit, when the new precision is the maximum, or
	// when the source is already at least as coarse: timestamp(3) to timestamp(5) qualifies. From
	// 5 to 3, or from an unlimited source to 3, the call must stay because it may round.
	if (new_typmod < 0 || new_typmod == max_precis || (old_typmod >= 0 && old_typmod <= new_typmod))
		return relabel_to_typmod(source, new_typmod);
	return nullptr;
}

Datum
timestamp_transform(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(TemporalTransform(MAX_TIMESTAMP_PRECISION,
										reinterpret_cast<Node *>(VQ_GETARG_POINTER(0))));
}

/*
 * A coercion keeps every value when it truncates no field the source still
 * has, and rounds the seconds to no fewer digits than the source has (or the
 * source has no seconds at all).
 */
Datum
interval_transform(VQ_FUNCTION_ARGS)
{
	Node	   *source;
	int32		new_typmod;

	if (!coercion_call_target(reinterpret_cast<Node *>(VQ_GETARG_POINTER(0)), &source, &new_typmod))
		VQ_RETURN_POINTER(nullptr);

	int32		old_typmod = exprTypmod(source);

	if (new_typmod < 0)
		VQ_RETURN_POINTER(relabel_to_typmod(source, new_typmod));

	int			old_kept = interval_kept_fields(old_typmod);
	int			new_kept = interval_kept_fields(new_typmod);
	// A source without a modifier counts as having the highest precision, so it passes the test
	// below only if the new type keeps all six digits. The 0xFFFF of an unlimited new type passes
	// as well.
	int			old_precision = old_typmod < 0 ? 0xFFFF : (old_typmod & 0xFFFF);
	int			new_precision = new_typmod & 0xFFFF;

	// interval(2) to interval(4) keeps every value and is relabelled, while interval(4) to
	// interval(2) may round and is not. A source limited to hours has no fraction to lose, so its
	// precision does not matter.
	if (new_kept >= old_kept &&
		(old_kept < 5 || new_precision >= MAX_TIMESTAMP_PRECISION || new_precision >= old_precision))
		VQ_RETURN_POINTER(relabel_to_typmod(source, new_typmod));
	VQ_RETURN_POINTER(nullptr);
}

/*
 * The average and sum of intervals: the state is a two-element interval
 * array holding the running sum and a counter whose micros count the rows.
 */

namespace
{

/* The sum and the counter of a state array. */
void
interval_state(ArrayHeader *state, Interval *sum, Interval *count)
{
	Datum	   *elems;
	int			n;

	// The sum and the counter are copied out of the array, so the aggregate functions can change
	// them without touching the stored state. Any element count other than two is rejected before
	// elems is used.
	deconstruct_array(state, type_oid::interval, sizeof(Interval), false, 'd', &elems, nullptr, &n);
	if (n != 2)
		elog(ERROR, "expected 2-element interval array");
	*sum = *reinterpret_cast<const Interval *>(DatumGetPointer(elems[0]));
	*count = *reinterpret_cast<const Interval *>(DatumGetPointer(elems[1]));
}
}

Datum
interval_accum(VQ_FUNCTION_ARGS)
{
	Interval	sum;
	Interval	count;

	interval_state(reinterpret_cast<ArrayHeader *>(VQ_GETARG_POINTER(0)), &sum, &count);

	// Goes through interval_pl, so a running sum that overflows raises the interval range error
	// instead of wrapping.
	Datum		total = DirectFunctionCall2(interval_pl, PointerGetDatum(&sum), VQ_GETARG_DATUM(1));

	count.micros += 1;

	// The counter only has its micros raised, one per row. A new array is built from both values
	// for each row, and the old state is left as it was.
	Datum		elems[2] = {total, PointerGetDatum(&count)};

	VQ_RETURN_POINTER(construct_array(elems, 2, type_oid::interval, sizeof(Interval), false, 'd'));
}

Datum
interval_avg(VQ_FUNCTION_ARGS)
{
	Interval	sum;
	Interval	count;

	interval_state(reinterpret_cast<ArrayHeader *>(VQ_GETARG_POINTER(0)), &sum, &count);
	// An average over no rows is null. Returning early also keeps zero from reaching interval_div,
	// which would report a division by zero.
	if (count.micros == 0)
		VQ_RETURN_NULL();
	// The division cascades fractions downward: a sum of 3 months over 2 rows gives 1 month 15
	// days.
	return DirectFunctionCall2(interval_div, PointerGetDatum(&sum),
							   Float8GetDatum(static_cast<double>(count.micros)));
}

/*
 * Sort support and the time of the last configuration load.
 */

Datum
timestamp_sortsupport(VQ_FUNCTION_ARGS)
{
	// Sorts on the counts directly with the same comparison the SQL operators use, so the sort
	// order and the operators cannot disagree.
	vq_sortsupport_by_value<DatumGetInt64, timestamp_cmp_internal>(reinterpret_cast<SortSupport>(VQ_GETARG_POINTER(0)));
	VQ_RETURN_VOID();
}

Datum
vq_conf_load_time(VQ_FUNCTION_ARGS)
{
	return timestamp_datum(config_load_time);
}

/*
 * Calendar arithmetic on timestamps: differences, adding intervals, the
 * symbolic age, OVERLAPS and the series generators.  For the zoned type
 * months and days move the local date in the session zone, so that a day
 * across a daylight-saving change keeps the wall-clock time.
 */

namespace
{
/* The local fields of a value: without zone, or in the session zone. */
bool
split_local(Timestamp ts, bool zoned, BrokenDownTime *tm, int32 *fsec)
{
	// The displacement is not handed back. Its address only tells timestamp2tm to use the session
	// zone, and assemble_local works out a new one for the moved date.
	int			tz;

	return timestamp2tm(ts, zoned ? &tz : nullptr, tm, fsec, nullptr, nullptr) == 0;
}

/* Local fields back to a value; the zoned type takes the offset valid at that local time. */
bool
assemble_local(BrokenDownTime *tm, int32 fsec, bool zoned, Timestamp *result)
{
	if (!zoned)
		return tm2timestamp(tm, fsec, nullptr, result) == 0;
	/* a year beyond the calendar's range has no offset to look up */
	if (tm->year < -4713 || tm->year > 5874898)
		return false;

	// Looked up again for the new local time, because the old displacement may no longer apply
	// after moving across a daylight-saving change.
	int			tz = DetermineTimeZoneOffset(tm, session_timezone);

	return tm2timestamp(tm, fsec, &tz, result) == 0;
}

/*
 * ts moved by months and days on the calendar and by micros on the clock;
 * false when a step leaves the range.  The parts are wide so that a negated
 * interval cannot overflow.  The last sum must stay a finite count: a
 * result on an infinity's count would read as that infinity.
 */
bool
add_interval(Timestamp ts, int64 months, int64 days, __int128 micros, bool zoned,
			 Timestamp *result)
{
	BrokenDownTime tm;
	int32		fsec;

	// An infinity stays the same whatever is added. It has to be caught here, as it has no
	// calendar fields to move.
	if (TIMESTAMP_NOT_FINITE(ts))
	{
		*result = ts;
		return true;
	}
	// Months are applied before days, and the order matters: 2024-01-30 plus "1 month 1 day" goes
	// to February 29 and then March 1. Days first would give January 31 and then February 29.
	if (months != 0)
	{
		if (!split_local(ts, zoned, &tm, &fsec))
			return false;

		int64		month = tm.month + months;
		int64		year = tm.year;

		// Brings the month back to 1 through 12 and carries whole years: month 14 becomes month 2
		// of the next year. Going backward, month 0 is December of the year before, and month -12
		// is December two years before.
		if (month > 12)
		{
			year += (month - 1) / 12;
			month = (month - 1) % 12 + 1;
		}
		else if (month < 1)
		{
			year += month / 12 - 1;
			month = month % 12 + 12;
		}
		// Tested while the year is still 64 bits wide, before it is narrowed to an int and used to
		// index the month table.
		if (year < -4713 || year > 5874898)
			return false;
		tm.year = static_cast<int>(year);
		tm.month = static_cast<int>(month);

		// A day past the end of the target month is pulled back to its last day, so January 31
		// plus one month gives February 28 or 29.
		int			last = day_tab[isleap(tm.year)][tm.month - 1];

		if (tm.month_day > last)
			tm.month_day = last;
		if (!assemble_local(&tm, fsec, zoned, &ts))
			return false;
	}
	if (days != 0)
	{
		// The month step may have changed ts, so the fields are split again rather than reused.
		if (!split_local(ts, zoned, &tm, &fsec))
			return false;

		// Moves the date by its Julian day number and keeps the clock fields. For the zoned type a
		// day can thus last 23 or 25 hours, whereas 24 hours in the micros part is an exact span.
		int64		jd = date2j(tm.year, tm.month, tm.month_day) + days;

		if (jd < 0 || jd > INT32_MAX)
			return false;
		j2date(static_cast<int>(jd), &tm.year, &tm.month, &tm.month_day);
		if (!assemble_local(&tm, fsec, zoned, &ts))
			return false;
	}

	// The time part is added to the count itself, after the calendar steps and without looking at
	// the zone.
	__int128	sum = static_cast<__int128>(ts) + micros;

	if (!timestamp_value_in_range(sum))
		return false;
	*result = static_cast<Timestamp>(sum);
	return true;
}

Datum
plus_interval(FunctionCallFrame *fcinfo, bool zoned, bool negate)
{
	const Interval &span = arg_interval(fcinfo, 1);
	// The sign is 64 bits wide so that negating the most negative 32-bit day or month count cannot
	// overflow. The micros are widened to 128 bits for the same reason.
	int64		sign = negate ? -1 : 1;
	Timestamp	result;

	if (!add_interval(arg_timestamp(fcinfo, 0), sign * span.month_count, sign * span.day_count,
					  sign * static_cast<__int128>(span.micros), zoned, &result))
		timestamp_out_of_range();
	return timestamp_datum(result);
}

/* The symbolic difference a - b in years, months, days and clock time. */
Interval   *
timestamp_age_of(Timestamp a, Timestamp b, bool zoned)
{
	BrokenDownTime t1;
	BrokenDownTime t2;
	int32		f1;
	int32		f2;

	if (!split_local(a, zoned, &t1, &f1) || !split_local(b, zoned, &t2, &f2))
		timestamp_out_of_range();

	// When a is earlier, all differences are negated so that the borrowing below works on a
	// positive span. The sign is put back at the end.
	const bool	backwards = a < b;
	const int	sign = backwards ? -1 : 1;
	const BrokenDownTime &earlier = backwards ? t1 : t2;
	BrokenDownTime tm;
	int32		fsec = sign * (f1 - f2);

	memset(&tm, 0, sizeof tm);
	tm.seconds = sign * (t1.seconds - t2.seconds);
	tm.minutes = sign * (t1.minutes - t2.minutes);
	tm.hours = sign * (t1.hours - t2.hours);
	tm.month_day = sign * (t1.month_day - t2.month_day);
	tm.month = sign * (t1.month - t2.month);
	tm.year = sign * (t1.year - t2.year);

	// Borrowing runs from the smallest field upward, since each step can make the next larger
	// field negative.
	while (fsec < 0)
	{
		fsec += static_cast<int32>(USECS_PER_SEC);
		tm.seconds--;
	}
	while (tm.seconds < 0)
	{
		tm.seconds += 60;
		tm.minutes--;
	}
	while (tm.minutes < 0)
	{
		tm.minutes += 60;
		tm.hours--;
	}
	while (tm.hours < 0)
	{
		tm.hours += 24;
		tm.month_day--;
	}
	// Days borrow the real length of the earlier date's month. From 2024-01-31 to 2024-03-01 the
	// differences are 2 months and -30 days; borrowing January's 31 days gives 1 month 1 day.
	while (tm.month_day < 0)
	{
		tm.month_day += day_tab[isleap(earlier.year)][earlier.month - 1];
		tm.month--;
	}
	while (tm.month < 0)
	{
		tm.month += 12;
		tm.year--;
	}

	// Applied to every field after the borrowing, so all parts of the result carry one sign.
	fsec *= sign;
	tm.seconds *= sign;
	tm.minutes *= sign;
	tm.hours *= sign;
	tm.month_day *= sign;
	tm.month *= sign;
	tm.year *= sign;

	auto	   *result = static_cast<Interval *>(palloc(sizeof(Interval)));

	if (tm2interval(&tm, fsec, result) != 0)
		interval_out_of_range();
	return result;
}

/* Per-call state of a timestamp series. */
struct TimestampSeriesState
{
	// The value the next call returns. It is computed one call ahead, while the previous value is
	// being returned.
	Timestamp	current;
	Timestamp	finish;
	Interval	step;
	// The direction of the step, taken from its linear value because its parts may have mixed
	// signs. It decides which side of finish ends the series.
	int			step_sign;
	bool		exhausted;		/* the next step would leave the range */
};

Datum
timestamp_series(FunctionCallFrame *fcinfo, bool zoned)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		const Interval &step = arg_interval(fcinfo, 2);
		__int128	linear = interval_linear_value(step);

		// A step with no linear length gives the series no direction. This includes steps whose
		// parts cancel, such as 1 month -30 days.
		if (linear == 0)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("step size cannot equal zero")));
		funcctx = SRF_FIRSTCALL_INIT();

		// The state must outlive this call, so it is allocated in the context kept for the whole
		// series. The step is copied by value for the same reason.
		MemoryContext old = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);
		auto	   *state = palloc_object<TimestampSeriesState>();

		state->current = arg_timestamp(fcinfo, 0);
		state->finish = arg_timestamp(fcinfo, 1);
		state->step = step;
		state->step_sign = linear > 0 ? 1 : -1;
		state->exhausted = false;
		funcctx->user_fctx = state;
		SwitchToMemoryContext(old);
	}
	funcctx = SRF_PERCALL_SETUP();

	auto	   *state = static_cast<TimestampSeriesState *>(funcctx->user_fctx);
	const Timestamp result = state->current;

	// The finish value itself is included, and a start already past it gives no rows. When a step
	// fails, add_interval leaves current as it was, so only the exhausted flag keeps the last
	// value from being returned again.
	if (!state->exhausted &&
		((state->step_sign > 0 && result <= state->finish) ||
		 (state->step_sign < 0 && result >= state->finish)))
	{
		/* a step beyond the last representable value ends the series there */
		if (!add_interval(result, state->step.month_count, state->step.day_count,
						  state->step.micros, zoned, &state->current))
			state->exhausted = true;
		SRF_RETURN_NEXT(funcctx, timestamp_datum(result));
	}
	SRF_RETURN_DONE(funcctx);
}
}

Datum
timestamp_mi(VQ_FUNCTION_ARGS)
{
	Timestamp	a = arg_timestamp(fcinfo, 0);
	Timestamp	b = arg_timestamp(fcinfo, 1);
	int64		micros;
	int64		days = 0;

	if (TIMESTAMP_NOT_FINITE(a) || TIMESTAMP_NOT_FINITE(b))
		ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
						errmsg("cannot subtract infinite timestamps")));
	/* the two ends of the range are further apart than 64 bits count */
	if (__builtin_sub_overflow(a, b, &micros))
		interval_out_of_range();
	// The difference is given in days and clock time, never in months: 2024-03-01 minus 2024-01-31
	// is 30 days here, where timestamp_age gives 1 month 1 day.
	justify_hours(&micros, &days);
	VQ_RETURN_POINTER(new_interval(micros, days, 0));
}

Datum
timestamp_pl_interval(VQ_FUNCTION_ARGS)
{
	return plus_interval(fcinfo, false, false);
}

Datum
timestamp_mi_interval(VQ_FUNCTION_ARGS)
{
	return plus_interval(fcinfo, false, true);
}

Datum
timestamptz_pl_interval(VQ_FUNCTION_ARGS)
{
	return plus_interval(fcinfo, true, false);
}

Datum
timestamptz_mi_interval(VQ_FUNCTION_ARGS)
{
	return plus_interval(fcinfo, true, true);
}

Datum
timestamp_age(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(timestamp_age_of(arg_timestamp(fcinfo, 0), arg_timestamp(fcinfo, 1), false));
}

Datum
timestamptz_age(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(timestamp_age_of(arg_timestamp(fcinfo, 0), arg_timestamp(fcinfo, 1), true));
}

/*
 * SQL OVERLAPS of two periods given by their ends; a missing start takes
 * the end's place, and the answer is null where a missing end decides it.
 * Periods that only touch do not overlap.
 */
Datum
overlaps_timestamp(VQ_FUNCTION_ARGS)
{
	bool		start1_null = VQ_ARGISNULL(0);
	bool		end1_null = VQ_ARGISNULL(1);
	bool		start2_null = VQ_ARGISNULL(2);
	bool		end2_null = VQ_ARGISNULL(3);
	Timestamp	start1 = start1_null ? 0 : arg_timestamp(fcinfo, 0);
	Timestamp	end1 = end1_null ? 0 : arg_timestamp(fcinfo, 1);
	Timestamp	start2 = start2_null ? 0 : arg_timestamp(fcinfo, 2);
	Timestamp	end2 = end2_null ? 0 : arg_timestamp(fcinfo, 3);

	// Puts a period's known bounds in order. A lone end moves into the start and the end is marked
	// missing; ends given in reverse are swapped. False means that neither bound is known, which
	// makes the whole answer null.
	auto		normalize = [](bool start_null, Timestamp *start, bool *end_null, Timestamp *end) {
		if (start_null)
		{
			if (*end_null)
				return false;
			*start = *end;
			*end_null = true;
		}
		else if (!*end_null && *start > *end)
			std::swap(*start, *end);
		return true;
	};

	if (!normalize(start1_null, &start1, &end1_null, &end1) ||
		!normalize(start2_null, &start2, &end2_null, &end2))
		VQ_RETURN_NULL();

	// The period that starts later decides: the two overlap if it begins before the other one
	// ends. For 10 to 12 and 12 to 14 the test is 12 < 12, which fails, so touching periods give
	// false.
	if (start1 > start2)
	{
		if (end2_null)
			VQ_RETURN_NULL();
		if (start1 < end2)
			VQ_RETURN_BOOL(true);
		// Even though the known start lies at or after the other period's end, the missing bound
		// might be the earlier one of its period, so the answer stays unknown.
		if (end1_null)
			VQ_RETURN_NULL();
		VQ_RETURN_BOOL(false);
	}
	if (start1 < start2)
	{
		if (end1_null)
			VQ_RETURN_NULL();
		if (start2 < end1)
			VQ_RETURN_BOOL(true);
		if (end2_null)
			VQ_RETURN_NULL();
		VQ_RETURN_BOOL(false);
	}
	// Both periods contain their common start, so they overlap even if they have no length. A
	// missing bound still makes the answer null.
	if (end1_null || end2_null)
		VQ_RETURN_NULL();
	VQ_RETURN_BOOL(true);
}

Datum
generate_series_timestamp(VQ_FUNCTION_ARGS)
{
	return timestamp_series(fcinfo, false);
}

Datum
generate_series_timestamptz(VQ_FUNCTION_ARGS)
{
	return timestamp_series(fcinfo, true);
}

/*
 * Truncation to a unit, extraction of one field, and conversion between
 * local and absolute time in a named zone, an abbreviation or an offset.
 */

namespace
{
/* A unit argument lower-cased and cut to the identifier length. */
char *
unit_word(const text *units)
{
	return downcase_truncate_identifier(VARDATA_ANY(units),
										static_cast<int>(VARSIZE_ANY_EXHDR(units)), false);
}

[[noreturn]] void
units_error(int code, const char *message, const char *word)
{
	// The message must contain exactly one %s, which receives the unit word.
	ereport(ERROR, (errcode(code), errmsg(message, word)));
	abort();
}

/* The unit of an extraction: the unit table first, then the date words ("epoch"). */
int
decode_part_unit(const char *word, int *val)
{
	int			type = DecodeUnits(0, word, val);

	if (type == TK_NOT_FOUND)
		type = DecodeSpecial(0, word, val);
	return type;
}

Timestamp
truncate_timestamp(const text *units, Timestamp ts, bool zoned)
{
	// Returned before the unit is read, so an infinity passes through even with a word that is not
	// a unit.
	if (TIMESTAMP_NOT_FINITE(ts))
		return ts;

	char	   *word = unit_word(units);
	int			val;

	if (DecodeUnits(0, word, &val) != TK_UNITS)
		units_error(ERRCODE_INVALID_PARAMETER_VALUE,
					zoned ? "timestamp with time zone units \"%s\" not recognized"
					: "timestamp units \"%s\" not recognized", word);

	BrokenDownTime tm;
	int32		fsec;
	int			tz = 0;
	bool		local_offset = false;	/* the offset of the new local time applies */

	if (timestamp2tm(ts, zoned ? &tz : nullptr, &tm, &fsec, nullptr, nullptr) != 0)
		timestamp_out_of_range();

	// Larger units fall through to the smaller ones, and each case resets just its own field. The
	// order of the cases is therefore part of the logic.
	switch (val)
	{
		case DF_WEEK:
		{
			// The week number alone does not say which year it belongs to. 2021-01-01 lies in week
			// 53, so the year becomes 2020 and the week starts on 2020-12-28; 2024-12-31 lies in
			// week 1, so the year becomes 2025 and the week starts on 2024-12-30.
			int			woy = date2isoweek(tm.year, tm.month, tm.month_day);

			/* the first days of January may belong to the last week of the year before */
			if (woy >= 52 && tm.month == 1)
				tm.year--;
			if (woy <= 1 && tm.month == 12)
				tm.year++;
			isoweek2date(woy, &tm.year, &tm.month, &tm.month_day);
			tm.hours = tm.minutes = tm.seconds = 0;
			fsec = 0;
			local_offset = true;
			break;
		}
		case DF_MILLENNIUM:
			/* the millennia begin with years 1001, 2001 ... and -999 */
			if (tm.year > 0)
				tm.year = ((tm.year + 999) / 1000) * 1000 - 999;
			else
				tm.year = 1 - ((1000 - tm.year) / 1000) * 1000;
			[[fallthrough]];
		case DF_CENTURY:
			// Centuries begin with years ending in 01: 2024 gives 2123 / 100 * 100 - 99 = 2001. A
			// year already cut to its millennium is not changed by this step.
			if (tm.year > 0)
				tm.year = ((tm.year + 99) / 100) * 100 - 99;
			else
				tm.year = 1 - ((100 - tm.year) / 100) * 100;
			[[fallthrough]];
		case DF_DECADE:
			// Skipped for the larger units, whose first year 2001 would otherwise be cut to 2000.
			// Decades start at years divisible by ten, rounding down below zero as well, so year
			// -3 goes to -10.
			if (val != DF_MILLENNIUM && val != DF_CENTURY)
			{
				if (tm.year > 0)
					tm.year = (tm.year / 10) * 10;
				else
					tm.year = -((9 - tm.year) / 10) * 10;
			}
			[[fallthrough]];
		case DF_YEAR:
			tm.month = 1;
			[[fallthrough]];
		case DF_QUARTER:
			// Gives the first month of the quarter: month 8 becomes 3 * (7 / 3) + 1 = 7. When a
			// year is truncated, the month is already 1 and stays so.
			tm.month = 3 * ((tm.month - 1) / 3) + 1;
			[[fallthrough]];
		case DF_MONTH:
			tm.month_day = 1;
			[[fallthrough]];
		case DF_DAY:
			tm.hours = 0;
			// Midnight may have a different displacement from the original time, so it is looked
			// up again for days and larger units. Hours and smaller units keep the original one,
			// which keeps a time in the repeated hour of a daylight-saving change in the same pass
			// of that hour.
			local_offset = true;
			[[fallthrough]];
		case DF_HOUR:
			tm.minutes = 0;
			[[fallthrough]];
		case DF_MINUTE:
			tm.seconds = 0;
			[[fallthrough]];
		case DF_SECOND:
			fsec = 0;
			break;
		case DF_MILLISECOND:
			fsec = (fsec / 1000) * 1000;
			break;
		case DF_MICROSECOND:
			break;
		default:
			units_error(ERRCODE_FEATURE_NOT_SUPPORTED,
						zoned ? "timestamp with time zone units \"%s\" not supported"
						: "timestamp units \"%s\" not supported", word);
	}

	Timestamp	result;

	if (!zoned)
	{
		if (tm2timestamp(&tm, fsec, nullptr, &result) != 0)
			timestamp_out_of_range();
		return result;
	}
	if (local_offset)
	{
		// The new date must be on the calendar before its displacement can be looked up.
		if (!IS_VALID_JULIAN(tm.year, tm.month, tm.month_day))
			timestamp_out_of_range();
		tz = DetermineTimeZoneOffset(&tm, session_timezone);
	}
	if (tm2timestamp(&tm, fsec, &tz, &result) != 0)
		timestamp_out_of_range();
	return result;
}

/* One field of a timestamp as a number; an infinity gives 0 for every unit. */
double
timestamp_field(const text *units, Timestamp ts, bool zoned)
{
	if (TIMESTAMP_NOT_FINITE(ts))
		return 0.0;

	char	   *word = unit_word(units);
	const char *unsupported = zoned ? "timestamp with time zone units \"%s\" not supported"
		: "timestamp units \"%s\" not supported";
	int			val;
	int			type = decode_part_unit(word, &val);

	if (type == TK_RESERVED)
	{
		// Among the date words only "epoch" can be extracted. The others are known words but not
		// supported units.
		if (val != DF_EPOCH)
			units_error(ERRCODE_FEATURE_NOT_SUPPORTED, unsupported, word);
		/* wide: a count near the top of the range minus the epoch's negative count */
		return static_cast<double>(static_cast<__int128>(ts) - SetEpochTimestamp()) /
			static_cast<double>(USECS_PER_SEC);
	}
	if (type != TK_UNITS)
		units_error(ERRCODE_INVALID_PARAMETER_VALUE,
					zoned ? "timestamp with time zone units \"%s\" not recognized"
					: "timestamp units \"%s\" not recognized", word);

	BrokenDownTime tm;
	int32		fsec;
	int			tz = 0;

	if (timestamp2tm(ts, zoned ? &tz : nullptr, &tm, &fsec, nullptr, nullptr) != 0)
		timestamp_out_of_range();

	const int	year = tm.year;
	// The code's displacements count seconds west, while the extracted zone fields are positive to
	// the east.
	const int	east = -tz;

	switch (val)
	{
		// The three units for seconds and below include the whole seconds: 28.5 seconds are
		// 28,500,000 microseconds or 28,500 milliseconds.
		case DF_MICROSECOND:
			return static_cast<double>(int64(tm.seconds) * USECS_PER_SEC + fsec);
		case DF_MILLISECOND:
			return tm.seconds * 1000.0 + fsec / 1000.0;
		case DF_SECOND:
			return tm.seconds + fsec / 1000000.0;
		case DF_MINUTE:
			return tm.minutes;
		case DF_HOUR:
			return tm.hours;
		case DF_DAY:
			return tm.month_day;
		case DF_MONTH:
			return tm.month;
		case DF_QUARTER:
			return (tm.month - 1) / 3 + 1;
		case DF_WEEK:
			return date2isoweek(tm.year, tm.month, tm.month_day);
		case DF_YEAR:
			/* there is no year 0: 1 BC is -1 */
			return year > 0 ? year : year - 1;
		// Rounds down on both sides of zero: 2024 gives 202 and year -1 gives -1.
		case DF_DECADE:
			return year >= 0 ? year / 10 : -((9 - year) / 10);
		// Year 2000 is in century 20 and 2001 in century 21. Year 0, which is 1 BC, gives -1, so
		// there is no century 0.
		case DF_CENTURY:
			return year > 0 ? (year + 99) / 100 : -((100 - year) / 100);
		case DF_MILLENNIUM:
			return year > 0 ? (year + 999) / 1000 : -((1000 - year) / 1000);
		// The day's fraction counts from local midnight, so noon adds 0.5.
		case DF_JULIAN:
			return date2j(tm.year, tm.month, tm.month_day) +
				(tm.hours * 3600 + tm.minutes * 60 + tm.seconds + fsec / 1000000.0) / SECS_PER_DAY;
		case DF_ISO_YEAR:
			return date2isoyear(tm.year, tm.month, tm.month_day);
		case DF_DOW:
		case DF_ISO_DOW:
		{
			// Sunday is 0 in the plain numbering and 7 in the ISO one; the other days have the
			// same number in both.
			int			dow = j2day(date2j(tm.year, tm.month, tm.month_day));

			return (val == DF_ISO_DOW && dow == 0) ? 7 : dow;
		}
		case DF_DOY:
			return date2j(tm.year, tm.month, tm.month_day) - date2j(tm.year, 1, 1) + 1;
		case DF_ZONE:
			// Only the zoned type has a displacement to report. For the plain type the break leads
			// to the unsupported-unit error.
			if (zoned)
				return east;
			break;
		case DF_ZONE_HOUR:
			if (zoned)
				return east / 3600;
			break;
		case DF_ZONE_MINUTE:
			// Both divisions truncate toward zero, so the minutes keep the sign of the offset:
			// 19,800 seconds give 30, and -12,600 give -30.
			if (zoned)
				return east / 60 - 60 * (east / 3600);
			break;
		default:
			break;
	}
	units_error(ERRCODE_FEATURE_NOT_SUPPORTED, unsupported, word);
}

/* How a zone argument resolved: a fixed or dynamic abbreviation, or a full zone. */
struct ZoneArgument
{
	char		name[256];
	int			type;			/* TK_ZONE, TK_DST_ZONE, TK_DYNAMIC_ZONE or TK_NOT_FOUND */
	int			offset;			/* of a fixed abbreviation: seconds east */
	vq_tz	   *zone;
};

void
resolve_zone(const text *zone, ZoneArgument *z)
{
	// The name is kept as written for the full-zone lookup and the error messages. Only the
	// abbreviation lookup uses the lower-cased copy.
	text_to_cstring_buffer(zone, z->name, sizeof z->name);

	char	   *lower = downcase_truncate_identifier(z->name, static_cast<int>(strlen(z->name)),
													 false);

	z->zone = nullptr;
	// Abbreviations are tried before full names, so a word that is both is read as the
	// abbreviation.
	z->type = DecodeTimezoneAbbrev(0, lower, &z->offset, &z->zone);
	if (z->type == TK_ZONE || z->type == TK_DST_ZONE || z->type == TK_DYNAMIC_ZONE)
		return;
	z->type = TK_NOT_FOUND;
	z->zone = vq_tzset(z->name);
	if (z->zone == nullptr)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("time zone \"%s\" not recognized", z->name)));
}

[[noreturn]] void
cannot_convert(const ZoneArgument &z)
{
	ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					errmsg("could not convert to time zone \"%s\"", z.name)));
	abort();
}

/* ts moved by a whole number of seconds; the result must stay a finite count. */
Timestamp
shift_seconds(Timestamp ts, int64 seconds)
{
	// The multiplication and the sum are done in 128 bits, so a value near a range end is tested
	// rather than wrapped.
	__int128	result = static_cast<__int128>(ts) + static_cast<__int128>(seconds) * USECS_PER_SEC;

	if (!timestamp_value_in_range(result))
		timestamp_out_of_range();
	return static_cast<Timestamp>(result);
}

/* The offset of an interval used as a zone: whole seconds east. */
int64
interval_zone_seconds(const Interval &span)
{
	// Only an exact span of time can serve as an offset. Months and days are refused even where
	// they would cancel each other out.
	if (span.month_count != 0 || span.day_count != 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("interval time zone \"%s\" must not include months or days",
						DatumGetCString(DirectFunctionCall1(interval_out,
															PointerGetDatum(&span))))));
	return span.micros / USECS_PER_SEC;
}
}

Datum
timestamp_trunc(VQ_FUNCTION_ARGS)
{
	return timestamp_datum(truncate_timestamp(VQ_GETARG_TEXT_PP(0), arg_timestamp(fcinfo, 1),
											  false));
}

Datum
timestamptz_trunc(VQ_FUNCTION_ARGS)
{
	return timestamp_datum(truncate_timestamp(VQ_GETARG_TEXT_PP(0), arg_timestamp(fcinfo, 1),
											  true));
}

/*
 * An interval truncated to a unit: the parts below it become zero, each
 * division truncating toward zero.  Worked on the parts themselves, so that
 * a time part of more hours than a 32-bit field holds stays exact.
 */
Datum
interval_trunc(VQ_FUNCTION_ARGS)
{
	char	   *word = unit_word(VQ_GETARG_TEXT_PP(0));
	const Interval &span = arg_interval(fcinfo, 1);
	int			val;

	if (DecodeUnits(0, word, &val) != TK_UNITS)
		units_error(ERRCODE_INVALID_PARAMETER_VALUE, "interval units \"%s\" not recognized", word);

	int64		years = span.month_count / 12;
	int64		months = span.month_count % 12;
	int64		days = span.day_count;
	int64		micros = span.micros;

	switch (val)
	{
		// The units fall through as in timestamp truncation, but an interval counts elapsed years
		// from zero, so a multiple of 1000 passes the two smaller steps unchanged.
		case DF_MILLENNIUM:
			years = (years / 1000) * 1000;
			[[fallthrough]];
		case DF_CENTURY:
			years = (years / 100) * 100;
			[[fallthrough]];
		case DF_DECADE:
			years = (years / 10) * 10;
			[[fallthrough]];
		case DF_YEAR:
			months = 0;
			[[fallthrough]];
		case DF_QUARTER:
			// Quarters are counted from zero elapsed months: 8 months become 6, and -7 become -6.
			months = 3 * (months / 3);
			[[fallthrough]];
		case DF_MONTH:
			days = 0;
			[[fallthrough]];
		case DF_DAY:
			micros = 0;
			break;
		case DF_HOUR:
			micros = (micros / USECS_PER_HOUR) * USECS_PER_HOUR;
			break;
		case DF_MINUTE:
			micros = (micros / USECS_PER_MINUTE) * USECS_PER_MINUTE;
			break;
		case DF_SECOND:
			micros = (micros / USECS_PER_SEC) * USECS_PER_SEC;
			break;
		case DF_MILLISECOND:
			micros = (micros / 1000) * 1000;
			break;
		case DF_MICROSECOND:
			break;
		case DF_WEEK:
			units_error(ERRCODE_FEATURE_NOT_SUPPORTED,
						"interval units \"%s\" not supported because months usually have fractional weeks",
						word);
		default:
			units_error(ERRCODE_FEATURE_NOT_SUPPORTED, "interval units \"%s\" not supported", word);
	}
	VQ_RETURN_POINTER(new_interval(micros, days, years * 12 + months));
}

Datum
timestamp_part(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(timestamp_field(VQ_GETARG_TEXT_PP(0), arg_timestamp(fcinfo, 1), false));
}

Datum
timestamptz_part(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(timestamp_field(VQ_GETARG_TEXT_PP(0), arg_timestamp(fcinfo, 1), true));
}

Datum
interval_part(VQ_FUNCTION_ARGS)
{
	char	   *word = unit_word(VQ_GETARG_TEXT_PP(0));
	const Interval &span = arg_interval(fcinfo, 1);
	int			val;
	int			type = decode_part_unit(word, &val);
	const int64 months = span.month_count;

	// Whole years are taken out of the month count first, so 12 months give 31,557,600 seconds and
	// not twelve times 2,592,000. This differs from the 30-day months used when intervals are
	// compared.
	if (type == TK_RESERVED && val == DF_EPOCH)
		/* years of 365.25 days and months of 30 days */
		VQ_RETURN_FLOAT8(span.micros / 1000000.0 + 31557600.0 * (months / 12) +
						 2592000.0 * (months % 12) + 86400.0 * span.day_count);
	if (type != TK_UNITS)
		units_error(ERRCODE_INVALID_PARAMETER_VALUE, "interval units \"%s\" not recognized", word);

	// The remainder keeps the sign of the time part, so negative intervals give negative seconds.
	const int64 within_minute = span.micros % USECS_PER_MINUTE;

	switch (val)
	{
		case DF_MICROSECOND:
			VQ_RETURN_FLOAT8(static_cast<double>(within_minute));
		case DF_MILLISECOND:
			VQ_RETURN_FLOAT8(within_minute / 1000.0);
		case DF_SECOND:
			VQ_RETURN_FLOAT8(within_minute / 1000000.0);
		case DF_MINUTE:
			VQ_RETURN_FLOAT8(static_cast<double>(span.micros % USECS_PER_HOUR / USECS_PER_MINUTE));
		case DF_HOUR:
			// Hours are not reduced to a day: a time part of 30 hours gives 30, and the day count
			// is left out.
			VQ_RETURN_FLOAT8(static_cast<double>(span.micros / USECS_PER_HOUR));
		case DF_DAY:
			VQ_RETURN_FLOAT8(span.day_count);
		case DF_MONTH:
			VQ_RETURN_FLOAT8(static_cast<double>(months % 12));
		case DF_QUARTER:
			VQ_RETURN_FLOAT8(static_cast<double>((months % 12) / 3 + 1));
		case DF_YEAR:
			VQ_RETURN_FLOAT8(static_cast<double>(months / 12));
		case DF_DECADE:
			VQ_RETURN_FLOAT8(static_cast<double>(months / 120));
		case DF_CENTURY:
			VQ_RETURN_FLOAT8(static_cast<double>(months / 1200));
		case DF_MILLENNIUM:
			VQ_RETURN_FLOAT8(static_cast<double>(months / 12000));
		default:
			units_error(ERRCODE_FEATURE_NOT_SUPPORTED, "interval units \"%s\" not supported", word);
	}
}

/* A local wall-clock time read in a zone, as an absolute instant. */
Datum
timestamp_zone(VQ_FUNCTION_ARGS)
{
	Timestamp	ts = arg_timestamp(fcinfo, 1);

	// Infinities are returned before the zone is resolved, so an unknown zone name raises no error
	// for them.
	if (TIMESTAMP_NOT_FINITE(ts))
		return timestamp_datum(ts);

	ZoneArgument z;

	resolve_zone(VQ_GETARG_TEXT_PP(0), &z);
	// The offset is in seconds east and the value is local time, so it is subtracted to reach UTC:
	// 12:00 at 3600 becomes 11:00.
	if (z.type == TK_ZONE || z.type == TK_DST_ZONE)
		return timestamp_datum(shift_seconds(ts, -int64(z.offset)));

	BrokenDownTime tm;
	int32		fsec;

	if (timestamp2tm(ts, nullptr, &tm, &fsec, nullptr, nullptr) != 0)
		timestamp_out_of_range();
	// The offset of a dynamic abbreviation depends on the date, so it is determined from the local
	// fields. It comes back in seconds west and is therefore added without a change of sign.
	if (z.type == TK_DYNAMIC_ZONE)
		return timestamp_datum(shift_seconds(ts, DetermineTimeZoneAbbrevOffset(&tm, z.name,
																			   z.zone)));

	// A full zone applies its own rules for that local time, and the session zone plays no part.
	int			tz = DetermineTimeZoneOffset(&tm, z.zone);
	Timestamp	result;

	if (tm2timestamp(&tm, fsec, &tz, &result) != 0)
		cannot_convert(z);
	return timestamp_datum(result);
}

/* An absolute instant as the local wall-clock time of a zone. */
Datum
timestamptz_zone(VQ_FUNCTION_ARGS)
{
	TimestampTz ts = arg_timestamp(fcinfo, 1);

	if (TIMESTAMP_NOT_FINITE(ts))
		return timestamp_datum(ts);

	ZoneArgument z;

	resolve_zone(VQ_GETARG_TEXT_PP(0), &z);
	// The mirror image of timestamp_zone: from UTC to local time the offset east is added, so
	// 12:00 at 3600 becomes 13:00.
	if (z.type == TK_ZONE || z.type == TK_DST_ZONE)
		return timestamp_datum(shift_seconds(ts, z.offset));
	if (z.type == TK_DYNAMIC_ZONE)
	{
		// Required by the call but not used afterwards.
		int			isdst;

		return timestamp_datum(shift_seconds(ts, -int64(DetermineTimeZoneAbbrevOffsetTS(
															ts, z.name, z.zone, &isdst))));
	}

	BrokenDownTime tm;
	int32		fsec;
	int			tz;
	Timestamp	result;

	// Naming the zone makes timestamp2tm ignore both the session zone and a fixed CTimeZone.
	// Reassembling the fields without a displacement then gives that zone's wall-clock time.
	if (timestamp2tm(ts, &tz, &tm, &fsec, nullptr, z.zone) != 0)
		timestamp_out_of_range();
	if (tm2timestamp(&tm, fsec, nullptr, &result) != 0)
		cannot_convert(z);
	return timestamp_datum(result);
}

Datum
timestamp_izone(VQ_FUNCTION_ARGS)
{
	Timestamp	ts = arg_timestamp(fcinfo, 1);

	if (TIMESTAMP_NOT_FINITE(ts))
		return timestamp_datum(ts);
	// The interval counts east, so local time loses it: with "2 hours", 12:00 becomes 10:00 UTC.
	return timestamp_datum(shift_seconds(ts, -interval_zone_seconds(arg_interval(fcinfo, 0))));
}

Datum
timestamptz_izone(VQ_FUNCTION_ARGS)
{
	TimestampTz ts = arg_timestamp(fcinfo, 1);

	if (TIMESTAMP_NOT_FINITE(ts))
		return timestamp_datum(ts);
	// The opposite sign to timestamp_izone: with "2 hours", 12:00 UTC becomes 14:00 local time.
	return timestamp_datum(shift_seconds(ts, interval_zone_seconds(arg_interval(fcinfo, 0))));
}
