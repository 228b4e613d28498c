/*
 * timestamp.h
 *	  Timestamps: for now only the current time.
 */
#ifndef VQ_UTILS_TIMESTAMP_H
#define VQ_UTILS_TIMESTAMP_H

#include "c.h"

/* Microseconds since 2000-01-01 00:00:00 UTC. */
typedef int64 TimestampTz;

extern TimestampTz GetCurrentTimestamp(void);

#endif /* VQ_UTILS_TIMESTAMP_H */
