/*
 * timestamp.h
 *	  Timestamps: for now the current time and the difference of two.
 */
#ifndef VQ_UTILS_TIMESTAMP_H
#define VQ_UTILS_TIMESTAMP_H

#include "c.h"

/* Microseconds since 2000-01-01 00:00:00 UTC. */
typedef int64 TimestampTz;

#define USECS_PER_SEC INT64_C(1000000)

extern TimestampTz GetCurrentTimestamp(void);

/*
 * stop_time - start_time split into whole seconds and microseconds; 0 and 0
 * when stop_time is not later.
 */
extern void TimestampDifference(TimestampTz start_time, TimestampTz stop_time, long *secs,
								int *microsecs);

#endif /* VQ_UTILS_TIMESTAMP_H */
