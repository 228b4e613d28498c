/*
 * timestamp.cpp
 *	  Timestamps.  For now the current time as a timestamp and the
 *	  difference of two.
 */
#include "vortaq.h"

#include <sys/time.h>

#include "utils/timestamp.h"

/* Seconds from the Unix epoch to 2000-01-01, the epoch of timestamps. */
constexpr int64 UNIX_TO_TIMESTAMP_EPOCH_SECS = 946684800;

TimestampTz
GetCurrentTimestamp(void)
{
	struct timeval tp;

	gettimeofday(&tp, nullptr);
	return (int64(tp.tv_sec) - UNIX_TO_TIMESTAMP_EPOCH_SECS) * 1000000 + tp.tv_usec;
}

void
TimestampDifference(TimestampTz start_time, TimestampTz stop_time, long *secs, int *microsecs)
{
	TimestampTz diff = stop_time - start_time;

	if (diff <= 0)
	{
		*secs = 0;
		*microsecs = 0;
		return;
	}
	*secs = static_cast<long>(diff / USECS_PER_SEC);
	*microsecs = static_cast<int>(diff % USECS_PER_SEC);
}
