/*
 * clock.h
 *	  Time for the utilities' waits: a monotonic clock in milliseconds and a
 *	  sleep.  The system's clock, or a fake one that moves only when slept
 *	  on, so that a test of a 90-second wait takes no time.
 */
#ifndef VQ_CLOCK_H
#define VQ_CLOCK_H

#include <cstdint>
#include <memory>

class Clock
{
public:
	virtual ~Clock() = default;
	virtual uint64_t now_ms() = 0;
	virtual void sleep_ms(uint32_t ms) = 0;
};

extern std::unique_ptr<Clock> make_system_clock();

#endif							/* VQ_CLOCK_H */
