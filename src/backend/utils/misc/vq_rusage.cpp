/*
 * vq_rusage.cpp
 *	  CPU and elapsed time of an operation (VACUUM, ANALYZE, CLUSTER, sorts).
 */
#include "vortaq.h"

#include "port/vq_snprintf.h"
#include "utils/vq_rusage.h"

void
vq_rusage_init(VqResourceUsage *ru0)
{
	getrusage(RUSAGE_SELF, &ru0->ru);
	gettimeofday(&ru0->tv, nullptr);
}

/* later - earlier, borrowing a second when the microseconds would go negative. */
static struct timeval
subtract(struct timeval later, struct timeval earlier)
{
	if (later.tv_usec < earlier.tv_usec)
	{
		later.tv_sec--;
		later.tv_usec += 1000000;
	}
	return {later.tv_sec - earlier.tv_sec, later.tv_usec - earlier.tv_usec};
}

const char *
vq_rusage_show(const VqResourceUsage *ru0)
{
	static char result[100];
	VqResourceUsage ru1;

	vq_rusage_init(&ru1);

	const struct timeval sys = subtract(ru1.ru.ru_stime, ru0->ru.ru_stime);
	const struct timeval user = subtract(ru1.ru.ru_utime, ru0->ru.ru_utime);
	const struct timeval elapsed = subtract(ru1.tv, ru0->tv);

	vq_snprintf(result, sizeof result, "CPU %d.%02ds/%d.%02du sec elapsed %d.%02d sec",
				static_cast<int>(sys.tv_sec), static_cast<int>(sys.tv_usec / 10000),
				static_cast<int>(user.tv_sec), static_cast<int>(user.tv_usec / 10000),
				static_cast<int>(elapsed.tv_sec), static_cast<int>(elapsed.tv_usec / 10000));
	return result;
}
