/*
 * timestamp.cpp
 *	  Timestamps.  For now only the current time as a timestamp.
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
