/*
 * timestamp_repr_test.cpp
 *	  Timestamps split into fields and assembled again at the range ends and
 *	  in a zone with daylight-saving time, conversions to time_t, and the
 *	  current-time routines.
 */
#include "vq_test.h"
#include "vq_test_xact.h"

#include "datetime_test_util.h"

#include <cstring>

#include "access/xact.h"
#include "utils/datetime.h"
#include "utils/timestamp.h"
#include "vqtime.h"

namespace
{

TEST(TimestampRepr, AssembleAtRangeEnds)
{
	struct Case
	{
		// Years count astronomically, with 1 BC as year 0, so -4713 is 4714 BC. The lowest
		// accepted row is Julian day 0, which lies 2451545 days before 2000-01-01.
		BrokenDownTime tm;
		int32		fsec;
		int			rc;
		// Microseconds from 2000-01-01 00:00:00. One second and fsec 500000 make 1500000, and
		// 24:00:00 on 1999-12-31 is the next midnight, 0.
		Timestamp	value;
	} cases[] = {
		{fields(2000, 1, 1, 0, 0, 0), 0, 0, 0},
		{fields(1999, 12, 31, 24, 0, 0), 0, 0, 0},
		{fields(1970, 1, 1, 0, 0, 0), 0, 0, -UNIX_TO_TIMESTAMP_EPOCH_SECS * USECS_PER_SEC},
		{fields(2000, 1, 1, 0, 0, 1), 500000, 0, 1500000},
		{fields(-4713, 11, 24, 0, 0, 0), 0, 0, -INT64_C(2451545) * USECS_PER_DAY},
		{fields(-4713, 11, 23, 23, 59, 59), 0, -1, 0},
		{fields(294277, 1, 9, 4, 0, 54), 775806, 0, INT64_MAX - 1},
		{fields(294277, 1, 9, 4, 0, 54), 775808, -1, 0},
		{fields(294278, 1, 1, 0, 0, 0), 0, -1, 0},
		{fields(5874897, 12, 31, 0, 0, 0), 0, -1, 0},
		{fields(5874898, 1, 1, 0, 0, 0), 0, -1, 0},
	};

	for (const Case &c : cases)
	{
		// The start value 42 appears in no row, so a failing row that expects 0 proves that the
		// routine clears its output when it returns -1.
		Timestamp	result = 42;

		EXPECT_EQ(tm2timestamp(&c.tm, c.fsec, nullptr, &result), c.rc) << c.tm.year;
		EXPECT_EQ(result, c.value) << c.tm.year;
	}

	/* a displacement west moves the instant later */
	BrokenDownTime tm = fields(2000, 1, 1, 0, 0, 0);
	// Displacements are seconds west of Greenwich, so a positive one is added to reach UTC: local
	// midnight at 8 hours west is 08:00 UTC.
	int			west = 8 * 3600;
	Timestamp	result;

	ASSERT_EQ(tm2timestamp(&tm, 0, &west, &result), 0);
	EXPECT_EQ(result, 8 * USECS_PER_HOUR);
	EXPECT_EQ(SetEpochTimestamp(), -UNIX_TO_TIMESTAMP_EPOCH_SECS * USECS_PER_SEC);
}

TEST(TimestampRepr, SplitRoundTrip)
{
	// Negative counts and the counts next to a day boundary show that the split rounds down to the
	// day before it takes the time of day.
	const Timestamp values[] = {0, -1, 1, USECS_PER_DAY - 1, -USECS_PER_DAY,
								-INT64_C(2451545) * USECS_PER_DAY, INT64_MAX - 1,
								INT64_C(123456789012345), -INT64_C(98765432109876)};

	for (Timestamp v : values)
	{
		BrokenDownTime tm;
		int32		fsec;
		Timestamp	back;

		ASSERT_EQ(timestamp2tm(v, nullptr, &tm, &fsec, nullptr, nullptr), 0) << v;
		EXPECT_GE(fsec, 0);
		EXPECT_LT(fsec, 1000000);
		// With no displacement asked for there is no zone to consult, and the daylight flag stays
		// unknown.
		EXPECT_EQ(tm.is_dst, -1);
		ASSERT_EQ(tm2timestamp(&tm, fsec, nullptr, &back), 0) << v;
		EXPECT_EQ(back, v);
	}

	BrokenDownTime tm;
	int32		fsec;

	// One microsecond before 2000 belongs to the last second of 1999 with fsec 999999, not to
	// 2000-01-01 with a negative fraction.
	ASSERT_EQ(timestamp2tm(-1, nullptr, &tm, &fsec, nullptr, nullptr), 0);
	EXPECT_EQ(tm.year, 1999);
	EXPECT_EQ(tm.month, 12);
	EXPECT_EQ(tm.month_day, 31);
	EXPECT_EQ(tm.hours, 23);
	EXPECT_EQ(tm.seconds, 59);
	EXPECT_EQ(fsec, 999999);
	/* before Julian day 0 there are no fields */
	EXPECT_EQ(timestamp2tm(-INT64_C(2451545) * USECS_PER_DAY - 1, nullptr, &tm, &fsec, nullptr,
						   nullptr), -1);
}

TEST(TimestampRepr, SplitInZone)
{
	const vq_tz *ny = vq_tzset("America/New_York");

	ASSERT_NE(ny, nullptr);

	struct Case
	{
		BrokenDownTime utc;
		int			hour;
		int			tz;
		int			dst;
		const char *abbrev;
	} cases[] = {
		{fields(2001, 7, 1, 12, 0, 0), 8, 4 * 3600, 1, "EDT"},
		{fields(2001, 1, 1, 12, 0, 0), 7, 5 * 3600, 0, "EST"},
	};

	for (const Case &c : cases)
	{
		Timestamp	t;
		BrokenDownTime tm;
		int32		fsec;
		int			tz;
		const char *tzn;

		ASSERT_EQ(tm2timestamp(&c.utc, 0, nullptr, &t), 0);
		// The quarter second is added to the count, since the table holds whole seconds, and it
		// must come through the zone shift unchanged.
		ASSERT_EQ(timestamp2tm(t + 250000, &tz, &tm, &fsec, &tzn, ny), 0);
		EXPECT_EQ(tm.hours, c.hour);
		EXPECT_EQ(tm.month, c.utc.month);
		EXPECT_EQ(tm.year, 2001);
		EXPECT_EQ(fsec, 250000);
		EXPECT_EQ(tz, c.tz);
		EXPECT_EQ(tm.is_dst, c.dst);
		EXPECT_STREQ(tzn, c.abbrev);

		/* assembling the local fields with the displacement gives the instant */
		Timestamp	back;

		// Here the displacement found by the split goes back in: 08:00 EDT plus 4 hours is 12:00
		// UTC again.
		ASSERT_EQ(tm2timestamp(&tm, fsec, &tz, &back), 0);
		EXPECT_EQ(back, t + 250000);
	}

	/* a fixed numeric session offset: one hour west */
	HasCTZSet = true;
	CTimeZone = 3600;

	BrokenDownTime tm;
	int32		fsec;
	int			tz;

	// An EXPECT rather than an ASSERT, because a failed ASSERT would leave the function before the
	// two globals are reset, and later tests would run with the fixed offset.
	EXPECT_EQ(timestamp2tm(0, &tz, &tm, &fsec, nullptr, nullptr), 0);
	HasCTZSet = false;
	CTimeZone = 0;
	EXPECT_EQ(tz, 3600);
	EXPECT_EQ(tm.year, 1999);
	EXPECT_EQ(tm.hours, 23);
	EXPECT_EQ(tm.is_dst, 0);
}

TEST(TimestampRepr, ClockAndConversions)
{
	int			h;
	int			m;
	int			s;
	int32		us;

	dt2time(clock_to_usecs(13, 14, 15, 161718), &h, &m, &s, &us);
	EXPECT_EQ(h * 10000 + m * 100 + s, 131415);
	EXPECT_EQ(us, 161718);
	// Going from an instant to local time subtracts the displacement, the opposite direction to
	// tm2timestamp.
	EXPECT_EQ(shift_by_zone(0, 3600), -USECS_PER_HOUR);

	EXPECT_EQ(time_t_to_timestamptz(946684800), 0);
	EXPECT_EQ(time_t_to_timestamptz(0), -UNIX_TO_TIMESTAMP_EPOCH_SECS * USECS_PER_SEC);
	// The division drops the fraction toward zero, so one microsecond before 2000 still gives the
	// second 946684800; a whole second earlier gives 946684799.
	EXPECT_EQ(timestamptz_to_time_t(-1), 946684800);
	EXPECT_EQ(timestamptz_to_time_t(-USECS_PER_SEC), 946684799);

	long		secs;
	int			usecs;

	// A stop time before the start gives zero in both parts, never a negative difference.
	TimestampDifference(5 * USECS_PER_SEC, USECS_PER_SEC, &secs, &usecs);
	EXPECT_EQ(secs, 0);
	EXPECT_EQ(usecs, 0);
	TimestampDifference(USECS_PER_SEC, 3 * USECS_PER_SEC + 500, &secs, &usecs);
	EXPECT_EQ(secs, 2);
	EXPECT_EQ(usecs, 500);
	// The threshold is in milliseconds and is inclusive: 1000 microseconds reach 1 ms, 999 do not.
	EXPECT_TRUE(TimestampDifferenceExceeds(0, 1000, 1));
	EXPECT_FALSE(TimestampDifferenceExceeds(0, 999, 1));

	EXPECT_EQ(timestamp_cmp_internal(1, 2), -1);
	EXPECT_EQ(timestamp_cmp_internal(DT_NOEND, DT_NOBEGIN), 1);
	EXPECT_EQ(timestamp_cmp_internal(7, 7), 0);

	BrokenDownTime epoch;

	GetEpochTime(&epoch);
	EXPECT_EQ(epoch.year, 1970);
	EXPECT_EQ(epoch.month, 1);
	EXPECT_EQ(epoch.month_day, 1);
}

TEST(TimestampRepr, TransactionStartTime)
{
	// Read before the command starts, so that the transaction start is bounded from below here and
	// from above by a later reading of the clock.
	TimestampTz before = GetCurrentTimestamp();

	/* a transaction starts at its first statement's start */
	vq_test_start_command();

	TimestampTz start = GetCurrentTransactionStartTimestamp();

	EXPECT_GE(start, before);
	EXPECT_LE(start, GetCurrentTimestamp());
	EXPECT_EQ(GetCurrentTransactionStartTimestamp(), start);
	// Holds for the first statement only, whose start time the transaction takes over.
	EXPECT_EQ(GetCurrentStatementStartTimestamp(), start);

	BrokenDownTime tm;
	int32		fsec;
	int			tz;
	BrokenDownTime direct;
	int32		dfsec;
	int			dtz;

	// Splits the transaction start in the session zone, so it must agree with a direct split of
	// that same value, down to the fraction.
	GetCurrentTimeUsec(&tm, &fsec, &tz);
	ASSERT_EQ(timestamp2tm(start, &dtz, &direct, &dfsec, nullptr, nullptr), 0);
	EXPECT_EQ(tm.year, direct.year);
	EXPECT_EQ(tm.hours, direct.hours);
	EXPECT_EQ(fsec, dfsec);
	EXPECT_EQ(tz, dtz);
	vq_test_commit_command();
}

}
