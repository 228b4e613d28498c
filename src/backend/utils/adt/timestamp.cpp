/*
 * timestamp.cpp
 *	  Timestamps: the current time, differences of instants, conversion to
 *	  and from time_t, splitting counts into broken-down fields and
 *	  assembling them again, and the SQL types timestamp and timestamp with
 *	  time zone.
 */
#include "vortaq.h"

#include <sys/time.h>

#include <cmath>
#include <cstring>

#include "access/hash.h"
#include "access/xact.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "libwq/pqformat.h"
#include "nodes/nodeFuncs.h"
#include "nodes/primnodes.h"
#include "port/vq_strings.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "port/vq_math.h"
#include "utils/datetime.h"
#include "utils/guc.h"
#include "utils/timestamp.h"
#include "vqtime.h"

bool		HasCTZSet = false;
int			CTimeZone = 0;

TimestampTz
GetCurrentTimestamp(void)
{
	struct timeval tp;

	gettimeofday(&tp, nullptr);
	return (int64(tp.tv_sec) - UNIX_TO_TIMESTAMP_EPOCH_SECS) * USECS_PER_SEC + tp.tv_usec;
}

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
	return t / USECS_PER_SEC + UNIX_TO_TIMESTAMP_EPOCH_SECS;
}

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

int64
clock_to_usecs(int hour, int min, int sec, int32 fsec)
{
	return ((int64(hour) * 60 + min) * 60 + sec) * USECS_PER_SEC + fsec;
}

Timestamp
shift_by_zone(Timestamp time, int tz)
{
	return time - int64(tz) * USECS_PER_SEC;
}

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

	if (attimezone == nullptr && HasCTZSet && tzp != nullptr)
		local -= static_cast<__int128>(CTimeZone) * USECS_PER_SEC;

	__int128	date = local / USECS_PER_DAY;
	Timestamp	time = static_cast<Timestamp>(local - date * USECS_PER_DAY);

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

	ZoneSeconds secs = (dt - *fsec) / USECS_PER_SEC + UNIX_TO_TIMESTAMP_EPOCH_SECS;
	const BrokenDownTime *tx =
		vq_localtime(secs, attimezone != nullptr ? attimezone : session_timezone);

	if (tx == nullptr)
		return -1;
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

Timestamp
SetEpochTimestamp(void)
{
	BrokenDownTime tt;
	Timestamp	dt;

	GetEpochTime(&tt);
	tm2timestamp(&tt, 0, nullptr, &dt);
	return dt;
}

void
GetCurrentTimeUsec(BrokenDownTime *tm, int32 *fsec, int *tzp)
{
	int			tz;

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
	return (dt1 < dt2) ? -1 : ((dt1 > dt2) ? 1 : 0);
}

/*
 * The SQL types timestamp and timestamp with time zone: text I/O,
 * precision, comparison, conversion between the two and the current time.
 */

namespace
{
constexpr int MAX_TIMESTAMP_PRECISION = 6;
constexpr int DAYS_PER_MONTH_ = 30;

constexpr int64 typmod_scales[MAX_TIMESTAMP_PRECISION + 1] = {
	INT64_C(1000000), INT64_C(100000), INT64_C(10000), INT64_C(1000), INT64_C(100), INT64_C(10),
	INT64_C(1)};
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

	memset(&tm, 0, sizeof tm);

	int			dterr = ParseDateTime(str, workbuf, sizeof workbuf, field, ftype, MAXDATEFIELDS,
									  &nf);

	if (dterr == PARSE_OK)
		dterr = DecodeDateTime(field, ftype, nf, &dtype, &tm, &fsec, &tz);
	if (dterr != PARSE_OK)
		DateTimeParseError(dterr, str, typname);

	switch (dtype)
	{
		case DF_DATE:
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

	if (TIMESTAMP_NOT_FINITE(dt))
		EncodeSpecialTimestamp(dt, buf);
	else if (timestamp2tm(dt, zoned ? &tz : nullptr, &tm, &fsec, zoned ? &tzn : nullptr,
						  nullptr) == 0)
		EncodeDateTime(&tm, fsec, zoned, zoned ? tz : 0, zoned ? tzn : nullptr, DateStyle, buf);
	else
		timestamp_out_of_range();
}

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

Datum
timestamptz_scale(VQ_FUNCTION_ARGS)
{
	return timestamp_scale(fcinfo);
}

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

	if (first_is_plain)
		a = timestamp2timestamptz(a);
	else
		b = timestamp2timestamptz(b);
	return timestamp_cmp_internal(a, b);
}
}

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

Datum
clock_timestamp(VQ_FUNCTION_ARGS)
{
	return timestamp_datum(GetCurrentTimestamp());
}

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
	if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
		interval_out_of_range();
	return static_cast<int64>(d);
}

int32
checked_int32(double d)
{
	if (!(d >= -2147483648.0 && d < 2147483648.0))
		interval_out_of_range();
	return static_cast<int32>(d);
}

/* Six fractional digits: rounding away the noise of binary fractions. */
double
round6(double x)
{
	return vq_rint(x * 1000000.0) / 1000000.0;
}

/*
 * span * factor (or / factor): fractions cascade from months to days to
 * time, never upwards.
 */
Interval   *
interval_scaled(const Interval &span, double factor, bool divide)
{
	auto		apply = [&](double v) { return divide ? v / factor : v * factor; };
	double		months = apply(span.month_count);
	double		days = apply(span.day_count);
	int32		result_months = checked_int32(months);
	int64		result_days = checked_int32(days);
	double		month_rest_days = round6((months - result_months) * DAYS_PER_MONTH_);
	double		sec_rest = round6((days - result_days + month_rest_days -
								   static_cast<int>(month_rest_days)) * SECS_PER_DAY);

	if (std::fabs(sec_rest) >= SECS_PER_DAY)
	{
		int			extra = static_cast<int>(sec_rest / SECS_PER_DAY);

		result_days += extra;
		sec_rest -= extra * static_cast<double>(SECS_PER_DAY);
	}
	result_days += static_cast<int>(month_rest_days);

	int64		micros = checked_int64(vq_rint(apply(static_cast<double>(span.micros)) +
											   sec_rest * 1000000.0));

	return new_interval(micros, result_days, result_months);
}
}

int
interval2tm(const Interval &span, BrokenDownTime *tm, int32 *fsec)
{
	int64		time = span.micros;

	tm->year = span.month_count / 12;
	tm->month = span.month_count % 12;
	tm->month_day = span.day_count;
	/* hours beyond the 32-bit range are written through EncodeIntervalHours */
	tm->hours = static_cast<int>(time / USECS_PER_HOUR);
	time -= (time / USECS_PER_HOUR) * USECS_PER_HOUR;
	tm->minutes = static_cast<int>(time / USECS_PER_MINUTE);
	time -= tm->minutes * USECS_PER_MINUTE;
	tm->seconds = static_cast<int>(time / USECS_PER_SEC);
	*fsec = static_cast<int32>(time - tm->seconds * USECS_PER_SEC);
	return 0;
}

int
tm2interval(const BrokenDownTime *tm, int32 fsec, Interval *span)
{
	int64		months = int64(tm->year) * 12 + tm->month;
	int64		micros;

	if (months < INT32_MIN || months > INT32_MAX)
		return -1;
	if (__builtin_mul_overflow((int64(tm->hours) * 60 + tm->minutes) * 60 + tm->seconds,
							   USECS_PER_SEC, &micros) ||
		__builtin_add_overflow(micros, int64(fsec), &micros))
		return -1;
	span->month_count = static_cast<int32>(months);
	span->day_count = tm->month_day;
	span->micros = micros;
	return 0;
}

__int128
interval_linear_value(const Interval &span)
{
	/* 128 bits: the linear value of extreme parts exceeds 64 */
	return (static_cast<__int128>(span.month_count) * 30 + span.day_count) * USECS_PER_DAY +
		span.micros;
}

int
interval_compare(const Interval &a, const Interval &b)
{
	__int128	la = interval_linear_value(a);
	__int128	lb = interval_linear_value(b);

	return (la < lb) ? -1 : (la > lb) ? 1 : 0;
}

void
AdjustIntervalForTypmod(Interval *span, int32 typmod)
{
	if (typmod < 0)
		return;

	int			range = (typmod >> 16) & 0x7FFF;
	int			precision = typmod & 0xFFFF;

	switch (range)
	{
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

	if (!round_to_precision(&span->micros, precision))
		interval_out_of_range();
}

Datum
interval_in(VQ_FUNCTION_ARGS)
{
	char	   *str = VQ_GETARG_CSTRING(0);
	int32		typmod = VQ_GETARG_INT32(2);
	FieldMask	range = typmod >= 0 ? static_cast<FieldMask>((typmod >> 16) & 0x7FFF) : FULL_RANGE;
	char		workbuf[256];
	char	   *field[MAXDATEFIELDS];
	int			ftype[MAXDATEFIELDS];
	int			nf;
	int			dtype = DF_DELTA;
	BrokenDownTime tm;
	int32		fsec = 0;

	memset(&tm, 0, sizeof tm);

	int			dterr = ParseDateTime(str, workbuf, sizeof workbuf, field, ftype, MAXDATEFIELDS,
									  &nf);

	if (dterr == PARSE_OK)
		dterr = DecodeInterval(field, ftype, nf, range, &dtype, &tm, &fsec);
	if (dterr == PARSE_BAD_FORMAT)
	{
		char	   *copy = pstrdup(str);

		dterr = DecodeISO8601Interval(copy, &dtype, &tm, &fsec);
		pfree(copy);
	}
	if (dterr != PARSE_OK)
		DateTimeParseError(dterr == PARSE_FIELD_OVERFLOW ? PARSE_INTERVAL_OVERFLOW : dterr, str,
						   "interval");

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
	EncodeIntervalHours(&tm, span.micros / USECS_PER_HOUR, fsec, IntervalStyle, buf);
	VQ_RETURN_CSTRING(pstrdup(buf));
}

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
	VQ_RETURN_BOOL(true);
}

Datum
interval_um(VQ_FUNCTION_ARGS)
{
	const Interval &span = arg_interval(fcinfo, 0);

	if (span.micros == INT64_MIN)
		interval_out_of_range();
	VQ_RETURN_POINTER(new_interval(-span.micros, -int64(span.day_count),
								   -int64(span.month_count)));
}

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
	int64		months = span.month_count + days / DAYS_PER_MONTH_;

	days %= DAYS_PER_MONTH_;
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
	int64		days = span.day_count + micros / USECS_PER_DAY;
	int64		months = span.month_count;

	micros %= USECS_PER_DAY;
	months += days / DAYS_PER_MONTH_;
	days %= DAYS_PER_MONTH_;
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

Datum
intervaltypmodin(VQ_FUNCTION_ARGS)
{
	auto	   *ta = reinterpret_cast<ArrayHeader *>(VQ_GETARG_POINTER(0));
	int			n;
	int32	   *tl = ArrayGetIntegerTypmods(ta, &n);

	if (n >= 1 && !is_interval_range(tl[0]))
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("invalid INTERVAL type modifier")));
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
/* The source and the constant new modifier of a coercion call; false when it is not constant. */
bool
coercion_target(Node *node, Node **source, int32 *new_typmod)
{
	FuncExpr   *expr = reinterpret_cast<FuncExpr *>(node);

	Assert(IsA(expr, FuncExpr) && list_length(expr->args) >= 2);
	Node	   *typmod = static_cast<Node *>(list_nth(expr->args, 1));

	if (!IsA(typmod, Const) || reinterpret_cast<Const *>(typmod)->constisnull)
		return false;
	*source = static_cast<Node *>(list_nth(expr->args, 0));
	*new_typmod = DatumGetInt32(reinterpret_cast<Const *>(typmod)->constvalue);
	return true;
}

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

	if (!coercion_target(node, &source, &new_typmod))
		return nullptr;

	int32		old_typmod = exprTypmod(source);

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

	if (!coercion_target(reinterpret_cast<Node *>(VQ_GETARG_POINTER(0)), &source, &new_typmod))
		VQ_RETURN_POINTER(nullptr);

	int32		old_typmod = exprTypmod(source);

	if (new_typmod < 0)
		VQ_RETURN_POINTER(relabel_to_typmod(source, new_typmod));

	int			old_kept = interval_kept_fields(old_typmod);
	int			new_kept = interval_kept_fields(new_typmod);
	int			old_precision = old_typmod < 0 ? 0xFFFF : (old_typmod & 0xFFFF);
	int			new_precision = new_typmod & 0xFFFF;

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

	Datum		total = DirectFunctionCall2(interval_pl, PointerGetDatum(&sum), VQ_GETARG_DATUM(1));

	count.micros += 1;

	Datum		elems[2] = {total, PointerGetDatum(&count)};

	VQ_RETURN_POINTER(construct_array(elems, 2, type_oid::interval, sizeof(Interval), false, 'd'));
}

Datum
interval_avg(VQ_FUNCTION_ARGS)
{
	Interval	sum;
	Interval	count;

	interval_state(reinterpret_cast<ArrayHeader *>(VQ_GETARG_POINTER(0)), &sum, &count);
	if (count.micros == 0)
		VQ_RETURN_NULL();
	return DirectFunctionCall2(interval_div, PointerGetDatum(&sum),
							   Float8GetDatum(static_cast<double>(count.micros)));
}
