/*
 * s_lock.cpp
 *	  The contended path of taking a spinlock.
 *
 * A failed try executes the pause hint; after `spins_per_delay` failed tries
 * the process sleeps, first 1 ms, then each time between one and two times
 * longer (wrapping back to 1 ms past one second), and a lock still taken
 * after 1000 sleeps is reported as stuck.  `spins_per_delay` adapts: it grows
 * while locks are obtained without sleeping (a multiprocessor where spinning
 * pays) and shrinks when sleeps were needed.  The sleep is the
 * interruptible one of the signal layer, so queued signals run meanwhile.
 */
#include "vortaq.h"

#include "port/vq_random.h"
#include "port/vq_signal.h"
#include "storage/s_lock.h"

static constexpr int kMinSpinsPerDelay = 10;
static constexpr int kMaxSpinsPerDelay = 1000;
static constexpr int kNumDelays = 1000;
static constexpr int kMinDelayMsec = 1;
static constexpr int kMaxDelayMsec = 1000;

static int	spins_per_delay = 100;

int
s_lock(volatile slock_t *lock, const char *file, int line)
{
	int			spins = 0;
	int			delays = 0;
	int			cur_delay = 0;

	while (TAS(lock))
	{
		__builtin_ia32_pause();
		if (++spins >= spins_per_delay)
		{
			if (++delays > kNumDelays)
				elog(PANIC, "stuck spinlock (%p) detected at %s:%d",
					 (void *) lock, file, line);
			if (cur_delay == 0)
				cur_delay = kMinDelayMsec;
			vq_usleep(cur_delay * 1000L);
			cur_delay += (int) (cur_delay * (vq_random() / 2147483647.0) + 0.5);
			if (cur_delay > kMaxDelayMsec)
				cur_delay = kMinDelayMsec;
			spins = 0;
		}
	}

	if (cur_delay == 0)
	{
		if (spins_per_delay < kMaxSpinsPerDelay)
			spins_per_delay = Min(spins_per_delay + 100, kMaxSpinsPerDelay);
	}
	else
	{
		if (spins_per_delay > kMinSpinsPerDelay)
			spins_per_delay = Max(spins_per_delay - 1, kMinSpinsPerDelay);
	}
	return delays;
}

void
set_spins_per_delay(int shared_estimate)
{
	spins_per_delay = shared_estimate;
}

int
update_spins_per_delay(int shared_estimate)
{
	return (shared_estimate * 15 + spins_per_delay) / 16;
}

int
current_spins_per_delay(void)
{
	return spins_per_delay;
}
