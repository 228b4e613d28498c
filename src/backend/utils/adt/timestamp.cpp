/*
 * timestamp.cpp
 *	  Timestamps: the current time, differences of instants, conversion to
 *	  and from time_t, and splitting counts into broken-down fields and
 *	  assembling them again.
 */
#include "vortaq.h"

#include <sys/time.h>

#include "access/xact.h"
#include "utils/datetime.h"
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
	Timestamp	unshifted = dt;

	if (attimezone == nullptr && HasCTZSet && tzp != nullptr)
		dt = shift_by_zone(dt, CTimeZone);

	Timestamp	date = dt / USECS_PER_DAY;
	Timestamp	time = dt - date * USECS_PER_DAY;

	if (time < 0)
	{
		time += USECS_PER_DAY;
		date -= 1;
	}
	date += POSTGRES_EPOCH_JDATE;
	if (date < 0 || date > INT32_MAX)
		return -1;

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

	ZoneSeconds secs = (unshifted - *fsec) / USECS_PER_SEC + UNIX_TO_TIMESTAMP_EPOCH_SECS;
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
	if (!IS_VALID_JULIAN(tm->year, tm->month, tm->month_day))
		return -1;

	int64		days = date2j(tm->year, tm->month, tm->month_day) - POSTGRES_EPOCH_JDATE;
	int64		daypart;

	if (__builtin_mul_overflow(days, USECS_PER_DAY, &daypart))
		return -1;

	int64		value;

	if (__builtin_add_overflow(daypart, clock_to_usecs(tm->hours, tm->minutes, tm->seconds, fsec),
							   &value))
		return -1;
	/* 1999-12-31 24:00:00 is allowed: days = -1 with a positive result. */
	if ((value < 0 && days > 0) || (value > 0 && days < -1))
		return -1;
	if (tzp != nullptr)
	{
		if (__builtin_add_overflow(value, int64(*tzp) * USECS_PER_SEC, &value))
			return -1;
	}
	*result = value;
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
