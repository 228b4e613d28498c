/*
 * vq_rusage.h
 *	  CPU and elapsed time of an operation, for verbose and log output.
 */
#ifndef VQ_UTILS_VQ_RUSAGE_H
#define VQ_UTILS_VQ_RUSAGE_H

#include "c.h"

#include <sys/resource.h>
#include <sys/time.h>

struct VqResourceUsage
{
	struct timeval tv;			/* wall-clock time */
	struct rusage ru;			/* CPU times of the process */
};

/* Takes CPU usage and wall-clock time now. */
extern void vq_rusage_init(VqResourceUsage *ru0);

/*
 * "CPU %d.%02ds/%d.%02du sec elapsed %d.%02d sec" since ru0 (system, user,
 * elapsed), in a buffer that the next call overwrites.
 */
extern const char *vq_rusage_show(const VqResourceUsage *ru0);

#endif /* VQ_UTILS_VQ_RUSAGE_H */
