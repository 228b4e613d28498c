/*
 * date.cpp
 *	  The SQL types date (a calendar day), time (a time of day) and time
 *	  with time zone: text and binary I/O, precision, comparison, sorting
 *	  and hashing, arithmetic, the casts among them and the timestamp
 *	  types, OVERLAPS, field extraction and AT TIME ZONE.
 */
#include "vortaq.h"

#include <cfloat>
#include <cstring>
#include <ctime>
#include <utility>

#include "access/hash.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "parser/scansup.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/nabstime.h"
#include "utils/sortsupport.h"
#include "utils/timestamp.h"
#include "vqtime.h"

// Dates are held as day numbers counted from VQ_EPOCH_JDATE, times as microseconds since midnight,
// and a zoned time adds a displacement in seconds west of UTC. The SQL-callable functions unpack
// their arguments through small helpers and leave the work to shared routines, so plain and zoned
// variants often differ only by a flag. Text input is decoded into broken-down fields and packed
// into one number, and output takes the reverse path. Two reserved day numbers mean minus and plus
// infinity and are tested before any day arithmetic. Nothing is kept between calls, but zoned
// conversions read session_timezone and text output reads DateStyle.
struct Node;

namespace
{
[[noreturn]] void
date_out_of_range_for_timestamp(void)
{
	ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
					errmsg("date out of range for timestamp")));
	// Control does not come back from an ERROR report; the abort keeps the noreturn promise even
	// where the compiler cannot tell that.
	abort();
}

[[noreturn]] void
timestamp_out_of_range(void)
{
	ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
					errmsg("timestamp out of range")));
	abort();
}

[[noreturn]] void
date_out_of_range(void)
{
	ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("date out of range")));
	abort();
}

DateValue
arg_date(FunctionCallFrame *fcinfo, int n)
{
	return VQ_GETARG_INT32(n);
}

Datum
date_datum(DateValue d)
{
	return Int32GetDatum(d);
}

Timestamp
arg_timestamp(FunctionCallFrame *fcinfo, int n)
{
	return VQ_GETARG_INT64(n);
}

TimeValue
arg_time(FunctionCallFrame *fcinfo, int n)
{
	return VQ_GETARG_INT64(n);
}

// The pointer leads to the argument itself, which may be shared, so callers read through it and
// build a new value for any changed result.
const TimeTzValue *
arg_timetz(FunctionCallFrame *fcinfo, int n)
{
	return reinterpret_cast<const TimeTzValue *>(VQ_GETARG_POINTER(n));
}

const Interval *
arg_interval(FunctionCallFrame *fcinfo, int n)
{
	return reinterpret_cast<const Interval *>(VQ_GETARG_POINTER(n));
}

// Packs a zoned time into a fresh palloc'd struct, as the type is passed by pointer. Neither value
// is range-checked here; that is up to the callers.
Datum
new_timetz(TimeValue time, int32 zone)
{
	auto	   *result = static_cast<TimeTzValue *>(palloc(sizeof(TimeTzValue)));

	result->time = time;
	result->zone = zone;
	return PointerGetDatum(result);
}

Datum
new_interval(int64 micros)
{
	auto	   *result = static_cast<Interval *>(palloc(sizeof(Interval)));

	result->micros = micros;
	// palloc does not clear memory, so the day and month parts must be set to zero explicitly.
	result->day_count = 0;
	result->month_count = 0;
	return PointerGetDatum(result);
}

// Compares instead of subtracting: a difference of two int64 values can overflow, and cut down to
// int it can lose its meaning, as 4294967296 - 0 would become 0.
int
three_way(int64 a, int64 b)
{
	return (a < b) ? -1 : ((a > b) ? 1 : 0);
}

/* Splits text for the date and time inputs: at most 25 fields in a 129-byte buffer. */
struct ParsedFields
{
	char		workbuf[MAXDATELEN + 1];
	char	   *field[MAXDATEFIELDS];
	int			ftype[MAXDATEFIELDS];
	int			nf;
};
}

/*
 * The date type.
 */

Timestamp
date2timestamp(DateValue d)
{
	if (d == DATEVAL_NOBEGIN)
		return DT_NOBEGIN;
	if (d == DATEVAL_NOEND)
		return DT_NOEND;

	Timestamp	result;

	// Day 1 becomes 86400000000 microseconds. An int32 day can exceed what int64 holds, at about
	// 106.75 million days either way, and the builtin reports that instead of wrapping.
	if (__builtin_mul_overflow(static_cast<int64>(d), USECS_PER_DAY, &result))
		date_out_of_range_for_timestamp();
	return result;
}

// Gives the instant at which the day begins in the session time zone. The infinities are mapped
// first, since they have no calendar fields to look up a zone offset for.
TimestampTz
date2timestamptz(DateValue d)
{
	if (d == DATEVAL_NOBEGIN)
		return DT_NOBEGIN;
	if (d == DATEVAL_NOEND)
		return DT_NOEND;

	BrokenDownTime tm;

	// Clearing the struct also sets the clock fields to zero, so the offset found below is the one
	// for local midnight.
	memset(&tm, 0, sizeof tm);
	j2date(d + VQ_EPOCH_JDATE, &tm.year, &tm.month, &tm.month_day);

	int			tz = DetermineTimeZoneOffset(&tm, session_timezone);
	// The offset counts seconds west, so adding it turns local time into UTC: day 1 with offset
	// 18000 gives 86400 + 18000 = 104400 seconds. The 128-bit product lets the range be tested
	// before narrowing.
	__int128	result = (static_cast<__int128>(d) * SECS_PER_DAY + tz) * USECS_PER_SEC;

	if (result < INT64_MIN || result > INT64_MAX)
		date_out_of_range_for_timestamp();
	return static_cast<TimestampTz>(result);
}

// A variant that cannot raise an error, for callers content with a double. The largest int32 day
// gives about 1.9e20, far inside a double's range, and the infinities take the two ends of that
// range.
double
date2timestamp_no_overflow(DateValue d)
{
	if (d == DATEVAL_NOBEGIN)
		return -DBL_MAX;
	if (d == DATEVAL_NOEND)
		return DBL_MAX;
	return d * static_cast<double>(USECS_PER_DAY);
}

// Accepts only the two infinite values, so callers test DATE_NOT_FINITE first. The buffer needs at
// least 10 bytes for the longer word and its terminator.
void
EncodeSpecialDate(DateValue d, char *str)
{
	if (d == DATEVAL_NOBEGIN)
		strcpy(str, "-infinity");
	else if (d == DATEVAL_NOEND)
		strcpy(str, "infinity");
	else
		elog(ERROR, "invalid argument for EncodeSpecialDate");
}

Datum
date_in(VQ_FUNCTION_ARGS)
{
	const char *str = VQ_GETARG_CSTRING(0);
	ParsedFields p;
	BrokenDownTime tm;
	int32		fsec;
	int			tz;
	// Preset because the plain ISO path below does not set it; without this the switch would read
	// an uninitialized value.
	int			dtype = DF_DATE;

	bool		have_zone;

	memset(&tm, 0, sizeof tm);
	/* the common form is read without splitting it into fields; a time and zone are ignored */
	if (!DecodePlainISODateTime(str, &tm, &fsec, &tz, &have_zone))
	{
		int			dterr = ParseDateTime(str, p.workbuf, sizeof p.workbuf, p.field, p.ftype,
										  MAXDATEFIELDS, &p.nf);

		/* the zone's displacement is not needed, so not worked out */
		if (dterr == PARSE_OK)
			dterr = DecodeDateTime(p.field, p.ftype, p.nf, &dtype, &tm, &fsec, &tz, false);
		if (dterr != PARSE_OK)
			DateTimeParseError(dterr, str, "date");
	}

	switch (dtype)
	{
		case DF_DATE:
			break;
		case DF_CURRENT:
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("date/time value \"current\" is no longer supported")));
			abort();
		case DF_EARLY:
			return date_datum(DATEVAL_NOBEGIN);
		case DF_LATE:
			return date_datum(DATEVAL_NOEND);
		case DF_EPOCH:
			// The epoch is filled in as calendar fields and then takes the same range check and
			// packing as a written date.
			GetEpochTime(&tm);
			break;
		default:
			DateTimeParseError(PARSE_BAD_FORMAT, str, "date");
	}

	// Tested before the conversion, so that date2j is only given calendar days within the Julian
	// range.
	if (!IS_VALID_JULIAN(tm.year, tm.month, tm.month_day))
		ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
						errmsg("date out of range: \"%s\"", str)));
	// Day numbers are relative to VQ_EPOCH_JDATE: that day itself is 0 and the day before it is
	// -1.
	return date_datum(date2j(tm.year, tm.month, tm.month_day) - VQ_EPOCH_JDATE);
}

Datum
date_out(VQ_FUNCTION_ARGS)
{
	DateValue	d = arg_date(fcinfo, 0);
	char		buf[MAXDATELEN + 1];

	if (DATE_NOT_FINITE(d))
		EncodeSpecialDate(d, buf);
	else
	{
		BrokenDownTime tm;

		memset(&tm, 0, sizeof tm);
		j2date(d + VQ_EPOCH_JDATE, &tm.year, &tm.month, &tm.month_day);
		EncodeDateOnly(&tm, DateStyle, buf);
	}
	// The text was built in a stack buffer, so it must be copied before the function returns.
	VQ_RETURN_CSTRING(pstrdup(buf));
}

Datum
date_recv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	DateValue	d = static_cast<DateValue>(wq_getmsgint(buf, sizeof(DateValue)));

	// Binary input skips the text parser, so the day number is checked here. The infinities lie
	// outside the finite range and have to be let through separately.
	if (!DATE_NOT_FINITE(d) && !date_value_in_range(d))
		date_out_of_range();
	return date_datum(d);
}

Datum
date_send(VQ_FUNCTION_ARGS)
{
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint(&buf, arg_date(fcinfo, 0), sizeof(DateValue));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

// Compares day numbers as plain integers. This relies on the infinities being the lowest and
// highest values, so that they sort before and after every finite day.
#define DATE_COMPARISON(name, op) \
	Datum \
	name(VQ_FUNCTION_ARGS) \
	{ \
		VQ_RETURN_BOOL(arg_date(fcinfo, 0) op arg_date(fcinfo, 1)); \
	}

DATE_COMPARISON(date_eq, ==)
DATE_COMPARISON(date_ne, !=)
DATE_COMPARISON(date_lt, <)
DATE_COMPARISON(date_le, <=)
DATE_COMPARISON(date_gt, >)
DATE_COMPARISON(date_ge, >=)

Datum
date_cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(three_way(arg_date(fcinfo, 0), arg_date(fcinfo, 1)));
}

Datum
date_sortsupport(VQ_FUNCTION_ARGS)
{
	// Sorting uses the same three_way as date_cmp; the two must agree, or sorted data would not
	// match the order the operators see.
	vq_sortsupport_by_value<DatumGetInt32, three_way>(reinterpret_cast<SortSupport>(VQ_GETARG_POINTER(0)));
	VQ_RETURN_VOID();
}

Datum
date_finite(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(!DATE_NOT_FINITE(arg_date(fcinfo, 0)));
}

Datum
date_larger(VQ_FUNCTION_ARGS)
{
	DateValue	a = arg_date(fcinfo, 0);
	DateValue	b = arg_date(fcinfo, 1);

	return date_datum(a > b ? a : b);
}

Datum
date_smaller(VQ_FUNCTION_ARGS)
{
	DateValue	a = arg_date(fcinfo, 0);
	DateValue	b = arg_date(fcinfo, 1);

	return date_datum(a < b ? a : b);
}

/* Comparisons of a date with a timestamp of either kind, in the timestamp's terms. */

namespace
{
// Turns the date into its midnight and compares two timestamps. A date therefore equals the
// timestamp at 00:00:00 of that day and is less than one at 00:00:01. With zoned set, midnight is
// that of the session zone. A day too far out for a timestamp raises the conversion's error.
int
date_timestamp_cmp(FunctionCallFrame *fcinfo, bool zoned, bool date_first)
{
	int			d_arg = date_first ? 0 : 1;
	DateValue	d = arg_date(fcinfo, d_arg);
	Timestamp	t = arg_timestamp(fcinfo, 1 - d_arg);
	Timestamp	dt = zoned ? date2timestamptz(d) : date2timestamp(d);

	// The operands are put back in the caller's order, so the sign of the result always describes
	// the first argument against the second.
	return date_first ? timestamp_cmp_internal(dt, t) : timestamp_cmp_internal(t, dt);
}
}

// Each use defines seven functions by pasting the operator name between prefix and suffix: date_
// and _timestamp give date_eq_timestamp, date_cmp_timestamp and so on.
#define DATE_TIMESTAMP_COMPARISONS(prefix, suffix, zoned, date_first) \
	Datum prefix##eq##suffix(VQ_FUNCTION_ARGS) \
	{ VQ_RETURN_BOOL(date_timestamp_cmp(fcinfo, zoned, date_first) == 0); } \
	Datum prefix##ne##suffix(VQ_FUNCTION_ARGS) \
	{ VQ_RETURN_BOOL(date_timestamp_cmp(fcinfo, zoned, date_first) != 0); } \
	Datum prefix##lt##suffix(VQ_FUNCTION_ARGS) \
	{ VQ_RETURN_BOOL(date_timestamp_cmp(fcinfo, zoned, date_first) < 0); } \
	Datum prefix##le##suffix(VQ_FUNCTION_ARGS) \
	{ VQ_RETURN_BOOL(date_timestamp_cmp(fcinfo, zoned, date_first) <= 0); } \
	Datum prefix##gt##suffix(VQ_FUNCTION_ARGS) \
	{ VQ_RETURN_BOOL(date_timestamp_cmp(fcinfo, zoned, date_first) > 0); } \
	Datum prefix##ge##suffix(VQ_FUNCTION_ARGS) \
	{ VQ_RETURN_BOOL(date_timestamp_cmp(fcinfo, zoned, date_first) >= 0); } \
	Datum prefix##cmp##suffix(VQ_FUNCTION_ARGS) \
	{ VQ_RETURN_INT32(date_timestamp_cmp(fcinfo, zoned, date_first)); }

DATE_TIMESTAMP_COMPARISONS(date_, _timestamp, false, true)
DATE_TIMESTAMP_COMPARISONS(date_, _timestamptz, true, true)
DATE_TIMESTAMP_COMPARISONS(timestamp_, _date, false, false)
DATE_TIMESTAMP_COMPARISONS(timestamptz_, _date, true, false)

/* Arithmetic and conversions. */

Datum
date_mi(VQ_FUNCTION_ARGS)
{
	DateValue	a = arg_date(fcinfo, 0);
	DateValue	b = arg_date(fcinfo, 1);

	// The infinities are marker values, so subtracting them would yield a meaningless day count.
	if (DATE_NOT_FINITE(a) || DATE_NOT_FINITE(b))
		ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
						errmsg("cannot subtract infinite dates")));
	/* the finite range spans fewer days than an int32 holds */
	VQ_RETURN_INT32(static_cast<int32>(int64(a) - int64(b)));
}

namespace
{
/*
 * d + days.  A sum outside the finite range would be another day
 * number (or read as an infinity), so it is refused.
 */
Datum
date_plus_days(DateValue d, int64 days)
{
	// An infinite date stays infinite whatever is added to it.
	if (DATE_NOT_FINITE(d))
		return date_datum(d);

	int64		sum = int64(d) + days;

	if (!date_value_in_range(sum))
		date_out_of_range();
	return date_datum(static_cast<DateValue>(sum));
}
}

Datum
date_pli(VQ_FUNCTION_ARGS)
{
	return date_plus_days(arg_date(fcinfo, 0), VQ_GETARG_INT32(1));
}

Datum
date_mii(VQ_FUNCTION_ARGS)
{
	// Widened before negating: the negative of -2147483648 does not fit an int32 but does fit an
	// int64.
	return date_plus_days(arg_date(fcinfo, 0), -int64(VQ_GETARG_INT32(1)));
}

Datum
date_pl_interval(VQ_FUNCTION_ARGS)
{
	// The result is a timestamp, not a date, because the interval may carry a time part. The
	// interval argument is passed on untouched.
	return DirectFunctionCall2(timestamp_pl_interval,
							   Int64GetDatum(date2timestamp(arg_date(fcinfo, 0))),
							   VQ_GETARG_DATUM(1));
}

Datum
date_mi_interval(VQ_FUNCTION_ARGS)
{
	return DirectFunctionCall2(timestamp_mi_interval,
							   Int64GetDatum(date2timestamp(arg_date(fcinfo, 0))),
							   VQ_GETARG_DATUM(1));
}

Datum
date_timestamp(VQ_FUNCTION_ARGS)
{
	return Int64GetDatum(date2timestamp(arg_date(fcinfo, 0)));
}

Datum
date_timestamptz(VQ_FUNCTION_ARGS)
{
	return Int64GetDatum(date2timestamptz(arg_date(fcinfo, 0)));
}

namespace
{
/* The day of a timestamp: without zone, or in the session zone. */
DateValue
timestamp_day(Timestamp t, bool zoned)
{
	if (t == DT_NOBEGIN)
		return DATEVAL_NOBEGIN;
	if (t == DT_NOEND)
		return DATEVAL_NOEND;

	BrokenDownTime tm;
	int32		fsec;
	int			tz;

	// A non-null zone pointer asks for fields in the session zone; a null one takes the timestamp
	// as it stands.
	if (timestamp2tm(t, zoned ? &tz : nullptr, &tm, &fsec, nullptr, nullptr) != 0)
		timestamp_out_of_range();
	// Going through the calendar fields puts a moment just before the epoch on the previous day,
	// -1, where a plain division would truncate towards zero and give day 0.
	return date2j(tm.year, tm.month, tm.month_day) - VQ_EPOCH_JDATE;
}
}

Datum
timestamp_date(VQ_FUNCTION_ARGS)
{
	return date_datum(timestamp_day(arg_timestamp(fcinfo, 0), false));
}

Datum
timestamptz_date(VQ_FUNCTION_ARGS)
{
	return date_datum(timestamp_day(arg_timestamp(fcinfo, 0), true));
}

/*
 * The types time and time with time zone.
 */

namespace
{
// Serves both as the highest time accepted from binary input and as the modulus for wrapping.
// 24:00:00 can therefore be stored, but wrapped arithmetic never produces it.
constexpr TimeValue kTimeEnd = USECS_PER_DAY;	/* 24:00:00 */
// This is 15:59:59, or 15 * 3600 + 59 * 60 + 59 seconds, and applies in both directions.
constexpr int32 kZoneLimit = 57599;		/* largest displacement, seconds */

// Indexed by precision: the number of microseconds in one unit of the last kept digit, so
// precision 2 gives 10000.
constexpr int64 time_scales[MAX_TIME_PRECISION + 1] = {
	INT64_C(1000000), INT64_C(100000), INT64_C(10000), INT64_C(1000), INT64_C(100), INT64_C(10),
	INT64_C(1)};
// Half of the matching scale, added before dividing to round to nearest. At precision 6 the scale
// is 1 and nothing needs rounding, hence 0.
constexpr int64 time_offsets[MAX_TIME_PRECISION + 1] = {
	INT64_C(500000), INT64_C(50000), INT64_C(5000), INT64_C(500), INT64_C(50), INT64_C(5),
	INT64_C(0)};

Datum
time_datum(TimeValue t)
{
	return Int64GetDatum(t);
}

const char *
time_typname(bool istz)
{
	return istz ? "time with time zone" : "time";
}

/* Text input of both types; the zone is stored only for time with time zone. */
void
time_from_text(const char *str, bool istz, int32 typmod, TimeValue *time, int *tz)
{
	ParsedFields p;
	BrokenDownTime tm;
	int32		fsec;
	int			dtype;

	memset(&tm, 0, sizeof tm);

	int			dterr = ParseDateTime(str, p.workbuf, sizeof p.workbuf, p.field, p.ftype,
									  MAXDATEFIELDS, &p.nf);

	if (dterr == PARSE_OK)
		dterr = DecodeTimeOnly(p.field, p.ftype, p.nf, &dtype, &tm, &fsec, tz);
	if (dterr != PARSE_OK)
		DateTimeParseError(dterr, str, time_typname(istz));
	*time = time_from_fields(&tm, fsec);
	// Rounding can carry up to the end of the day: 23:59:59.9 at precision 0 becomes 24:00:00, not
	// 00:00:00.
	round_time_to_typmod(time, typmod);
}

/* A received time must lie between midnight and 24:00:00. */
TimeValue
receive_time(StringInfo buf)
{
	TimeValue	t = wq_getmsgint64(buf);

	// Both ends are allowed. Rounding afterwards cannot push a value past the limit, because
	// 24:00:00 is a multiple of every rounding scale.
	if (t < 0 || t > kTimeEnd)
		ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
						errmsg("time out of range")));
	return t;
}

/* t wrapped into 0 .. 24:00:00 exclusive. */
TimeValue
wrap_time(TimeValue t)
{
	// The remainder takes the sign of t, so -1 hour stays -1 hour here and needs a day added to
	// become 23:00. Exactly 24:00:00 becomes 00:00:00.
	TimeValue	r = t % kTimeEnd;

	return r < 0 ? r + kTimeEnd : r;
}
}

// Packs the clock fields into microseconds, widening first so the products are computed in 64
// bits. 01:02:03.5 gives 3723 seconds plus 500000 microseconds, or 3723500000.
TimeValue
time_from_fields(const BrokenDownTime *tm, int32 fsec)
{
	return ((int64(tm->hours) * 60 + tm->minutes) * 60 + tm->seconds) * USECS_PER_SEC + fsec;
}

// Peels off hours, minutes and seconds in turn and leaves the rest as microseconds. 24:00:00 comes
// out as hour 24. Only the clock fields of tm are written, so callers must set up the others;
// time_timetz depends on its date fields surviving.
void
time_to_fields(TimeValue time, BrokenDownTime *tm, int32 *fsec)
{
	tm->hours = static_cast<int>(time / USECS_PER_HOUR);
	time -= int64(tm->hours) * USECS_PER_HOUR;
	tm->minutes = static_cast<int>(time / USECS_PER_MINUTE);
	time -= int64(tm->minutes) * USECS_PER_MINUTE;
	tm->seconds = static_cast<int>(time / USECS_PER_SEC);
	*fsec = static_cast<int32>(time - int64(tm->seconds) * USECS_PER_SEC);
}

void
timetz_from_fields(const BrokenDownTime *tm, int32 fsec, int tz, TimeTzValue *result)
{
	result->time = time_from_fields(tm, fsec);
	result->zone = tz;
}

void
timetz_to_fields(const TimeTzValue *time, BrokenDownTime *tm, int32 *fsec, int *tzp)
{
	time_to_fields(time->time, tm, fsec);
	// Callers that do not want the zone may pass null.
	if (tzp != nullptr)
		*tzp = time->zone;
}

// Rounds in place to the given number of fractional digits. A negative typmod means no precision
// was given, and it leaves the value alone, as does one above the maximum; the test also guards
// the table lookups.
void
round_time_to_typmod(TimeValue *time, int32 typmod)
{
	if (typmod < 0 || typmod > MAX_TIME_PRECISION)
		return;

	// At precision 2, 1234567 becomes 10000 * ((1234567 + 5000) / 10000) = 1230000. Negative
	// values are rounded by magnitude, so halves move away from zero on both sides: -15000 becomes
	// -20000.
	int64		scale = time_scales[typmod];
	int64		offset = time_offsets[typmod];

	/* the values are within a day, far from the int64 ends */
	if (*time >= 0)
		*time = scale * ((*time + offset) / scale);
	else
		*time = -(scale * ((offset - *time) / scale));
}

// Orders by UTC instant first and by displacement second. 12:00 at zone 0 and 07:00 at zone 18000
// are the same instant, yet the first sorts lower. The result is 0 only when both fields are
// equal, which timetz_hash relies on.
int
timetz_compare(const TimeTzValue *a, const TimeTzValue *b)
{
	TimeValue	ia = a->time + int64(a->zone) * USECS_PER_SEC;
	TimeValue	ib = b->time + int64(b->zone) * USECS_PER_SEC;

	if (ia != ib)
		return ia > ib ? 1 : -1;
	return three_way(a->zone, b->zone);
}

int32
anytime_typmodin(bool istz, ArrayHeader *ta)
{
	int			n;
	int32	   *tl = ArrayGetIntegerTypmods(ta, &n);
	const char *suffix = istz ? " WITH TIME ZONE" : "";

	// Exactly one modifier, the precision, is accepted.
	if (n != 1)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("invalid type modifier")));
	if (*tl < 0)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("TIME(%d)%s precision must not be negative", *tl, suffix)));
	if (*tl > MAX_TIME_PRECISION)
	{
		// Too high a precision is lowered rather than refused; a WARNING lets execution continue
		// to the return.
		ereport(WARNING, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						  errmsg("TIME(%d)%s precision reduced to maximum allowed, %d", *tl, suffix,
								 MAX_TIME_PRECISION)));
		return MAX_TIME_PRECISION;
	}
	return *tl;
}

char *
time_typmod_text(bool istz, int32 typmod)
{
	const char *suffix = istz ? " with time zone" : " without time zone";
	// 64 bytes is ample: ten digits, two parentheses, the 18-character suffix and the terminator
	// take 31.
	char	   *res = static_cast<char *>(palloc(64));

	if (typmod >= 0)
		snprintf(res, 64, "(%d)%s", typmod, suffix);
	else
		snprintf(res, 64, "%s", suffix);
	return res;
}

Datum
time_in(VQ_FUNCTION_ARGS)
{
	TimeValue	result;
	// The decoder needs somewhere to put a zone; for plain time it is then dropped.
	int			tz;

	time_from_text(VQ_GETARG_CSTRING(0), false, VQ_GETARG_INT32(2), &result, &tz);
	return time_datum(result);
}

Datum
time_out(VQ_FUNCTION_ARGS)
{
	BrokenDownTime tm;
	int32		fsec;
	char		buf[MAXDATELEN + 1];

	memset(&tm, 0, sizeof tm);
	time_to_fields(arg_time(fcinfo, 0), &tm, &fsec);
	EncodeTimeOnly(&tm, fsec, false, 0, DateStyle, buf);
	VQ_RETURN_CSTRING(pstrdup(buf));
}

Datum
time_recv(VQ_FUNCTION_ARGS)
{
	TimeValue	result = receive_time(reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0)));

	round_time_to_typmod(&result, VQ_GETARG_INT32(2));
	return time_datum(result);
}

Datum
time_send(VQ_FUNCTION_ARGS)
{
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint64(&buf, arg_time(fcinfo, 0));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

Datum
timetypmodin(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(anytime_typmodin(false, reinterpret_cast<ArrayHeader *>(VQ_GETARG_POINTER(0))));
}

Datum
timetypmodout(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(time_typmod_text(false, VQ_GETARG_INT32(0)));
}

Datum
time_scale(VQ_FUNCTION_ARGS)
{
	TimeValue	result = arg_time(fcinfo, 0);

	round_time_to_typmod(&result, VQ_GETARG_INT32(1));
	return time_datum(result);
}

Datum
time_transform(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(TemporalTransform(MAX_TIME_PRECISION,
										reinterpret_cast<Node *>(VQ_GETARG_POINTER(0))));
}

Datum
timetz_in(VQ_FUNCTION_ARGS)
{
	TimeValue	time;
	int			tz;

	time_from_text(VQ_GETARG_CSTRING(0), true, VQ_GETARG_INT32(2), &time, &tz);
	return new_timetz(time, tz);
}

Datum
timetz_out(VQ_FUNCTION_ARGS)
{
	BrokenDownTime tm;
	int32		fsec;
	int			tz;
	char		buf[MAXDATELEN + 1];

	memset(&tm, 0, sizeof tm);
	timetz_to_fields(arg_timetz(fcinfo, 0), &tm, &fsec, &tz);
	EncodeTimeOnly(&tm, fsec, true, tz, DateStyle, buf);
	VQ_RETURN_CSTRING(pstrdup(buf));
}

Datum
timetz_recv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	// The time is read before the zone, in the order timetz_send writes them: eight bytes, then
	// four.
	TimeValue	time = receive_time(buf);
	int32		zone = static_cast<int32>(wq_getmsgint(buf, sizeof(int32)));

	if (zone < -kZoneLimit || zone > kZoneLimit)
		ereport(ERROR, (errcode(ERRCODE_INVALID_TIME_ZONE_DISPLACEMENT_VALUE),
						errmsg("time zone displacement out of range")));
	round_time_to_typmod(&time, VQ_GETARG_INT32(2));
	return new_timetz(time, zone);
}

Datum
timetz_send(VQ_FUNCTION_ARGS)
{
	const TimeTzValue *t = arg_timetz(fcinfo, 0);
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint64(&buf, t->time);
	wq_sendint(&buf, t->zone, sizeof(int32));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

Datum
timetztypmodin(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(anytime_typmodin(true, reinterpret_cast<ArrayHeader *>(VQ_GETARG_POINTER(0))));
}

Datum
timetztypmodout(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(time_typmod_text(true, VQ_GETARG_INT32(0)));
}

Datum
timetz_scale(VQ_FUNCTION_ARGS)
{
	const TimeTzValue *t = arg_timetz(fcinfo, 0);
	TimeValue	time = t->time;

	// Only the time is rounded, on a local copy; the zone is carried over unchanged.
	round_time_to_typmod(&time, VQ_GETARG_INT32(1));
	return new_timetz(time, t->zone);
}

// Times compare as plain integers, so 24:00:00 sorts after 23:59:59.999999 and is not equal to
// 00:00:00.
#define TIME_COMPARISON(name, op) \
	Datum \
	name(VQ_FUNCTION_ARGS) \
	{ \
		VQ_RETURN_BOOL(arg_time(fcinfo, 0) op arg_time(fcinfo, 1)); \
	}

TIME_COMPARISON(time_eq, ==)
TIME_COMPARISON(time_ne, !=)
TIME_COMPARISON(time_lt, <)
TIME_COMPARISON(time_le, <=)
TIME_COMPARISON(time_gt, >)
TIME_COMPARISON(time_ge, >=)

Datum
time_cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(three_way(arg_time(fcinfo, 0), arg_time(fcinfo, 1)));
}

Datum
time_hash(VQ_FUNCTION_ARGS)
{
	return UInt32GetDatum(hash_int8_value(arg_time(fcinfo, 0)));
}

Datum
time_larger(VQ_FUNCTION_ARGS)
{
	TimeValue	a = arg_time(fcinfo, 0);
	TimeValue	b = arg_time(fcinfo, 1);

	return time_datum(a > b ? a : b);
}

Datum
time_smaller(VQ_FUNCTION_ARGS)
{
	TimeValue	a = arg_time(fcinfo, 0);
	TimeValue	b = arg_time(fcinfo, 1);

	return time_datum(a < b ? a : b);
}

#define TIMETZ_COMPARISON(name, op) \
	Datum \
	name(VQ_FUNCTION_ARGS) \
	{ \
		VQ_RETURN_BOOL(timetz_compare(arg_timetz(fcinfo, 0), arg_timetz(fcinfo, 1)) op 0); \
	}

TIMETZ_COMPARISON(timetz_eq, ==)
TIMETZ_COMPARISON(timetz_ne, !=)
TIMETZ_COMPARISON(timetz_lt, <)
TIMETZ_COMPARISON(timetz_le, <=)
TIMETZ_COMPARISON(timetz_gt, >)
TIMETZ_COMPARISON(timetz_ge, >=)

Datum
timetz_cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(timetz_compare(arg_timetz(fcinfo, 0), arg_timetz(fcinfo, 1)));
}

Datum
timetz_hash(VQ_FUNCTION_ARGS)
{
	const TimeTzValue *t = arg_timetz(fcinfo, 0);

	// Hashes the two fields separately, since the struct's raw bytes may include padding. Values
	// that compare equal have both fields equal, so they hash alike.
	return UInt32GetDatum(hash_int8_value(t->time) ^ hash_uint32(static_cast<uint32>(t->zone)));
}

/* The argument itself, not a copy. */
Datum
timetz_larger(VQ_FUNCTION_ARGS)
{
	// A tie returns the second argument, which makes no difference because equal values match in
	// both fields.
	return timetz_compare(arg_timetz(fcinfo, 0), arg_timetz(fcinfo, 1)) > 0 ? VQ_GETARG_DATUM(0)
		: VQ_GETARG_DATUM(1);
}

Datum
timetz_smaller(VQ_FUNCTION_ARGS)
{
	return timetz_compare(arg_timetz(fcinfo, 0), arg_timetz(fcinfo, 1)) < 0 ? VQ_GETARG_DATUM(0)
		: VQ_GETARG_DATUM(1);
}

/*
 * Date and time to a timestamp.  The time is added to the day's start in
 * 128 bits: a sum beyond the last finite timestamp would wrap or read as
 * infinity, and is refused.
 */

Datum
datetime_timestamp(VQ_FUNCTION_ARGS)
{
	Timestamp	result = date2timestamp(arg_date(fcinfo, 0));

	// An infinite date stays infinite and the time is ignored.
	if (!TIMESTAMP_NOT_FINITE(result))
	{
		__int128	sum = static_cast<__int128>(result) + arg_time(fcinfo, 1);

		if (!timestamp_value_in_range(sum))
			timestamp_out_of_range();
		result = static_cast<Timestamp>(sum);
	}
	return Int64GetDatum(result);
}

Datum
datetimetz_timestamptz(VQ_FUNCTION_ARGS)
{
	DateValue	d = arg_date(fcinfo, 0);
	const TimeTzValue *t = arg_timetz(fcinfo, 1);

	// Handled before any addition, which would turn the infinity markers into ordinary-looking
	// timestamps.
	if (d == DATEVAL_NOBEGIN)
		return Int64GetDatum(DT_NOBEGIN);
	if (d == DATEVAL_NOEND)
		return Int64GetDatum(DT_NOEND);

	// The value's own zone is used, not the session's. On day 0, 07:00 at zone 18000 gives 25200 +
	// 18000 = 43200 seconds, which is 12:00 UTC.
	__int128	sum = static_cast<__int128>(date2timestamp(d)) + t->time +
		static_cast<__int128>(t->zone) * USECS_PER_SEC;

	if (!timestamp_value_in_range(sum))
		timestamp_out_of_range();
	return Int64GetDatum(static_cast<TimestampTz>(sum));
}

namespace
{
/* The time of day of a finite timestamp; false for an infinite one. */
bool
timestamp_time_of_day(Timestamp t, bool zoned, TimeValue *time, int *tz)
{
	// The outputs are left unset in this case, so callers must test the result before using them.
	if (TIMESTAMP_NOT_FINITE(t))
		return false;

	BrokenDownTime tm;
	int32		fsec;

	if (timestamp2tm(t, zoned ? tz : nullptr, &tm, &fsec, nullptr, nullptr) != 0)
		timestamp_out_of_range();
	*time = time_from_fields(&tm, fsec);
	return true;
}
}

Datum
timestamp_time(VQ_FUNCTION_ARGS)
{
	TimeValue	time;

	// An infinite timestamp has no time of day, so the answer is null rather than an error.
	if (!timestamp_time_of_day(arg_timestamp(fcinfo, 0), false, &time, nullptr))
		VQ_RETURN_NULL();
	return time_datum(time);
}

Datum
timestamptz_time(VQ_FUNCTION_ARGS)
{
	TimeValue	time;
	int			tz;

	if (!timestamp_time_of_day(arg_timestamp(fcinfo, 0), true, &time, &tz))
		VQ_RETURN_NULL();
	return time_datum(time);
}

Datum
timestamptz_timetz(VQ_FUNCTION_ARGS)
{
	TimeValue	time;
	int			tz;

	if (!timestamp_time_of_day(arg_timestamp(fcinfo, 0), true, &time, &tz))
		VQ_RETURN_NULL();
	// The stored displacement is the one in force at that timestamp, so summer and winter values
	// of one zone can differ.
	return new_timetz(time, tz);
}

/* The time with the session zone's displacement on today's date at that time. */
Datum
time_timetz(VQ_FUNCTION_ARGS)
{
	TimeValue	time = arg_time(fcinfo, 0);
	BrokenDownTime tm;
	int32		fsec;

	// This order matters: today's fields are filled in first, then the clock fields are replaced
	// with the given time. The other way round, the current time would overwrite it.
	GetCurrentDateTime(&tm);
	time_to_fields(time, &tm, &fsec);
	return new_timetz(time, DetermineTimeZoneOffset(&tm, session_timezone));
}

Datum
timetz_time(VQ_FUNCTION_ARGS)
{
	// The local time is kept as it is and the zone dropped, without any shift.
	return time_datum(arg_timetz(fcinfo, 0)->time);
}

Datum
time_interval(VQ_FUNCTION_ARGS)
{
	return new_interval(arg_time(fcinfo, 0));
}

/* The interval's time part wrapped into a day; its days and months are ignored. */
Datum
interval_time(VQ_FUNCTION_ARGS)
{
	// An interval of 25 hours gives 01:00, and one of -1 hour gives 23:00.
	return time_datum(wrap_time(arg_interval(fcinfo, 0)->micros));
}

Datum
time_mi_time(VQ_FUNCTION_ARGS)
{
	// The difference is signed and not wrapped: 01:00 minus 23:00 is -22 hours.
	return new_interval(arg_time(fcinfo, 0) - arg_time(fcinfo, 1));
}

/*
 * Time plus or minus an interval's time part, wrapped at midnight.  The
 * part is reduced to less than a day first, so that the sum cannot
 * overflow; the wrapped result is the same.
 */

namespace
{
TimeValue
time_plus_micros(TimeValue time, int64 micros, bool subtract)
{
	// For 23:00 plus 50 hours the part is 2 hours, the sum 25:00, and the wrapped result 01:00.
	int64		part = micros % kTimeEnd;

	return wrap_time(subtract ? time - part : time + part);
}
}

Datum
time_pl_interval(VQ_FUNCTION_ARGS)
{
	return time_datum(time_plus_micros(arg_time(fcinfo, 0), arg_interval(fcinfo, 1)->micros, false));
}

Datum
time_mi_interval(VQ_FUNCTION_ARGS)
{
	return time_datum(time_plus_micros(arg_time(fcinfo, 0), arg_interval(fcinfo, 1)->micros, true));
}

Datum
timetz_pl_interval(VQ_FUNCTION_ARGS)
{
	const TimeTzValue *t = arg_timetz(fcinfo, 0);

	// Only the interval's time part counts, so adding one day changes nothing. The zone is kept.
	return new_timetz(time_plus_micros(t->time, arg_interval(fcinfo, 1)->micros, false), t->zone);
}

Datum
timetz_mi_interval(VQ_FUNCTION_ARGS)
{
	const TimeTzValue *t = arg_timetz(fcinfo, 0);

	return new_timetz(time_plus_micros(t->time, arg_interval(fcinfo, 1)->micros, true), t->zone);
}

/*
 * OVERLAPS of two periods, each given by a start and an end either of
 * which may be null.  gt and lt compare two non-null datums.
 */

namespace
{
// Puts each period in order, then checks whether the later start falls before the other period's
// end. The null flags are read explicitly because a null argument's datum means nothing, and gt
// and lt must not be given one.
template <typename Gt, typename Lt>
Datum
periods_overlap(FunctionCallFrame *fcinfo, Gt gt, Lt lt)
{
	Datum		s1 = VQ_GETARG_DATUM(0);
	Datum		e1 = VQ_GETARG_DATUM(1);
	Datum		s2 = VQ_GETARG_DATUM(2);
	Datum		e2 = VQ_GETARG_DATUM(3);
	bool		s1null = VQ_ARGISNULL(0);
	bool		e1null = VQ_ARGISNULL(1);
	bool		s2null = VQ_ARGISNULL(2);
	bool		e2null = VQ_ARGISNULL(3);

	/* a period with only an end is the instant of its end */
	if (s1null)
	{
		if (e1null)
			VQ_RETURN_NULL();
		// The known end takes the place of the start and the end is marked null, so the tests
		// below answer null wherever they would need it.
		s1 = e1;
		e1null = true;
	}
	else if (!e1null && gt(s1, e1))
		std::swap(s1, e1);

	if (s2null)
	{
		if (e2null)
			VQ_RETURN_NULL();
		s2 = e2;
		e2null = true;
	}
	else if (!e2null && gt(s2, e2))
		std::swap(s2, e2);

	if (gt(s1, s2))
	{
		// The second period starts first here, so its end decides; without it the answer is
		// unknown.
		if (e2null)
			VQ_RETURN_NULL();
		if (lt(s1, e2))
			VQ_RETURN_BOOL(true);
		// The first period begins at or after e2. If its other end is unknown, that end might lie
		// earlier and reach into the second period, so the answer is null rather than false.
		if (e1null)
			VQ_RETURN_NULL();
		VQ_RETURN_BOOL(false);
	}
	// The mirror image of the case above. The end itself is excluded: 10:00-11:00 and 11:00-12:00
	// do not overlap, because 11:00 is not less than 11:00.
	if (lt(s1, s2))
	{
		if (e1null)
			VQ_RETURN_NULL();
		if (lt(s2, e1))
			VQ_RETURN_BOOL(true);
		if (e2null)
			VQ_RETURN_NULL();
		VQ_RETURN_BOOL(false);
	}
	// With equal starts, both ends must be known; the periods then overlap even if one of them has
	// no length.
	if (e1null || e2null)
		VQ_RETURN_NULL();
	VQ_RETURN_BOOL(true);
}
}

Datum
overlaps_time(VQ_FUNCTION_ARGS)
{
	return periods_overlap(
		fcinfo, [](Datum a, Datum b) { return DatumGetInt64(a) > DatumGetInt64(b); },
		[](Datum a, Datum b) { return DatumGetInt64(a) < DatumGetInt64(b); });
}

Datum
overlaps_timetz(VQ_FUNCTION_ARGS)
{
	// Ordering follows timetz_compare, so starts at the same instant but with different zones do
	// not count as equal.
	auto		tz = [](Datum d) { return reinterpret_cast<const TimeTzValue *>(DatumGetPointer(d)); };

	return periods_overlap(
		fcinfo, [&](Datum a, Datum b) { return timetz_compare(tz(a), tz(b)) > 0; },
		[&](Datum a, Datum b) { return timetz_compare(tz(a), tz(b)) < 0; });
}

/* date_part of a time of day, with the zone units for time with time zone. */

namespace
{
double
time_field(FunctionCallFrame *fcinfo, bool istz)
{
	text	   *units = VQ_GETARG_TEXT_PP(0);
	char	   *lowunits = downcase_truncate_identifier(VARDATA_ANY(units),
														static_cast<int>(VARSIZE_ANY_EXHDR(units)),
														false);
	int			val;
	int			type = DecodeUnits(0, lowunits, &val);

	// A second lookup for words that are not plain units; epoch is accepted through the
	// reserved-word branch below.
	if (type == TK_NOT_FOUND)
		type = DecodeSpecial(0, lowunits, &val);

	TimeValue	time;
	// Seconds west: the zone units negate it, while epoch adds it to express the time in UTC.
	int			zone = 0;

	if (istz)
	{
		time = arg_timetz(fcinfo, 1)->time;
		zone = arg_timetz(fcinfo, 1)->zone;
	}
	else
		time = arg_time(fcinfo, 1);

	if (type == TK_UNITS)
	{
		BrokenDownTime tm;
		int32		fsec;

		time_to_fields(time, &tm, &fsec);
		switch (val)
		{
			// The seconds units cover the whole position within the minute, fraction included: for
			// 12:34:56.789 they give 56789000, 56789 and 56.789.
			case DF_MICROSECOND:
				return tm.seconds * 1000000.0 + fsec;
			case DF_MILLISECOND:
				return tm.seconds * 1000.0 + fsec / 1000.0;
			case DF_SECOND:
				return tm.seconds + fsec / 1000000.0;
			case DF_MINUTE:
				return tm.minutes;
			case DF_HOUR:
				return tm.hours;
			case DF_ZONE:
				// SQL counts displacements as positive east of UTC, the opposite of the stored
				// sign. Plain time breaks out to the error below.
				if (istz)
					return -zone;
				break;
			case DF_ZONE_HOUR:
				if (istz)
					return -zone / 3600;
				break;
			case DF_ZONE_MINUTE:
				if (istz)
				{
					// Takes what is left after whole hours, truncating towards zero so the sign is
					// kept. A stored -19800 gives 330 minutes, less 60 * 5, which is 30; the hour
					// unit gives 5.
					double		minutes = -zone / 60.0;

					return minutes - 60 * static_cast<int64>(minutes / 60);
				}
				break;
			default:
				break;
		}
	}
	else if (type == TK_RESERVED && val == DF_EPOCH)
		return istz ? time / 1000000.0 + zone : time / 1000000.0;

	// Unknown words end up here, and so do known units that a time of day cannot supply.
	ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					errmsg(istz ? "\"time with time zone\" units \"%s\" not recognized"
						   : "\"time\" units \"%s\" not recognized", lowunits)));
	__builtin_unreachable();
}
}

Datum
time_part(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(time_field(fcinfo, false));
}

Datum
timetz_part(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(time_field(fcinfo, true));
}

/*
 * AT TIME ZONE: the same instant with the displacement tz (seconds west),
 * the local time wrapped into the day.
 */

namespace
{
Datum
timetz_at_zone(const TimeTzValue *t, int tz)
{
	// Adding the old displacement gives UTC and subtracting the new one gives local time there:
	// 12:00 at zone 0 becomes 07:00 for tz 18000.
	TimeValue	time = t->time + (int64(t->zone) - tz) * USECS_PER_SEC;

	// With both displacements within kZoneLimit the shift is under 32 hours, so either loop runs
	// at most twice. A stored 24:00:00 becomes 00:00:00 even if the zone does not change.
	while (time < 0)
		time += kTimeEnd;
	while (time >= kTimeEnd)
		time -= kTimeEnd;
	return new_timetz(time, tz);
}

/* The engine's local time as the date/time code's fields (full year, months from 1). */
BrokenDownTime
local_fields(const BrokenDownTime *engine)
{
	// Works on a copy so the engine's struct is left alone. Year 124 and month 0 become 2024 and
	// 1.
	BrokenDownTime tm = *engine;

	tm.year += 1900;
	tm.month += 1;
	return tm;
}
}

Datum
timetz_zone(VQ_FUNCTION_ARGS)
{
	char		tzname[256];

	text_to_cstring_buffer(VQ_GETARG_TEXT_PP(0), tzname, sizeof tzname);

	// The lower-case copy serves the abbreviation lookup only; the zone name lookup and the error
	// message use the spelling given.
	char	   *lowzone = downcase_truncate_identifier(tzname, static_cast<int>(strlen(tzname)),
													   false);
	int			val;
	vq_tz	   *tzp;
	// Abbreviations are tried first, so a word that is both an abbreviation and a zone name is
	// taken as the abbreviation.
	int			type = DecodeTimezoneAbbrev(0, lowzone, &val, &tzp);
	int			tz;
	// A time of day carries no date, so zones whose offset varies are resolved as of now; the same
	// call can give another result in another season.
	ZoneSeconds now = static_cast<ZoneSeconds>(time(nullptr));

	if (type == TK_ZONE || type == TK_DST_ZONE)
		tz = -val;
	else if (type == TK_DYNAMIC_ZONE)
	{
		// What this kind of abbreviation means depends on the date, so the current local fields in
		// its zone are needed to settle the offset.
		const BrokenDownTime *local = vq_localtime(now, tzp);

		if (local == nullptr)
			timestamp_out_of_range();

		BrokenDownTime tm = local_fields(local);

		tz = DetermineTimeZoneAbbrevOffset(&tm, tzname, tzp);
	}
	else
	{
		tzp = vq_tzset(tzname);
		if (tzp == nullptr)
			ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							errmsg("time zone \"%s\" not recognized", tzname)));

		const BrokenDownTime *local = vq_localtime(now, tzp);

		if (local == nullptr)
			timestamp_out_of_range();
		// utc_offset is positive to the east, so it is negated into seconds west.
		tz = -local->utc_offset;
	}
	return timetz_at_zone(arg_timetz(fcinfo, 1), tz);
}

/*
 * An interval zone must be a displacement the type can store; a larger
 * one would not fit the zone field, nor be read back.
 */
Datum
timetz_izone(VQ_FUNCTION_ARGS)
{
	const Interval *zone = arg_interval(fcinfo, 0);

	// Months and days have no place in a fixed displacement; only the time part is used below.
	if (zone->month_count != 0 || zone->day_count != 0)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("interval time zone \"%s\" must not include months or days",
							   DatumGetCString(DirectFunctionCall1(interval_out,
																   VQ_GETARG_DATUM(0))))));

	// An interval of -5 hours gives tz 18000, and any fraction of a second is dropped. The value
	// stays in 64 bits until the range check, so a huge interval cannot wrap into an acceptable
	// one.
	int64		tz = -(zone->micros / USECS_PER_SEC);

	if (tz < -kZoneLimit || tz > kZoneLimit)
		ereport(ERROR, (errcode(ERRCODE_INVALID_TIME_ZONE_DISPLACEMENT_VALUE),
						errmsg("time zone displacement out of range")));
	return timetz_at_zone(arg_timetz(fcinfo, 1), static_cast<int>(tz));
}

/* ---- the older abstime type to date ---- */

Datum
abstime_date(VQ_FUNCTION_ARGS)
{
	AbsoluteTime t = DatumGetInt32(VQ_GETARG_DATUM(0));

	switch (t)
	{
		case ABSTIME_INVALID:
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("cannot convert reserved abstime value to date")));
			__builtin_unreachable();
		case ABSTIME_NOSTART:
			// These two results must equal DATEVAL_NOBEGIN and DATEVAL_NOEND for the date
			// functions to read them as infinities.
			VQ_RETURN_INT32(INT32_MIN);
		case ABSTIME_NOEND:
			VQ_RETURN_INT32(INT32_MAX);
		default:
			{
				BrokenDownTime tm;
				int			tz;

				abstime2tm(t, &tz, &tm, nullptr);
				// Only the calendar fields are used; the time of day is discarded.
				VQ_RETURN_INT32(date2j(tm.year, tm.month, tm.month_day) - VQ_EPOCH_JDATE);
			}
	}
}
