/*
 * bench_timestamps.h
 *	  The timestamps the date/time benchmarks run over: spread over 1900 to
 *	  2100 by a fixed pseudo-random sequence, the same on every run.
 */
#ifndef VQ_BENCH_TIMESTAMPS_H
#define VQ_BENCH_TIMESTAMPS_H

#include "vortaq.h"

#include <vector>

#include "utils/timestamp.h"

/* The next value of the fixed sequence seeded by *x. */
inline uint64
bench_next_random(uint64 *x)
{
	*x = *x * 6364136223846793005ULL + 1442695040888963407ULL;
	return *x >> 1;
}

inline std::vector<Timestamp>
bench_timestamps(int count)
{
	std::vector<Timestamp> v(static_cast<size_t>(count));
	uint64		x = 0x9E3779B97F4A7C15ULL;
	const int64 span = INT64_C(200) * 36525 / 100 * USECS_PER_DAY;
	const int64 start = -INT64_C(100) * 36525 / 100 * USECS_PER_DAY;

	for (Timestamp &t : v)
		t = start + static_cast<int64>(bench_next_random(&x) % static_cast<uint64>(span));
	return v;
}

#endif							/* VQ_BENCH_TIMESTAMPS_H */
