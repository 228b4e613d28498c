/*
 * stack_depth.cpp
 *	  The limit on the depth of the process stack that max_stack_depth sets,
 *	  checked against the limit the operating system gives the process.
 */
#include "vortaq.h"

#include <sys/resource.h>

#include "tcop/tcopprot.h"

long
get_stack_depth_rlimit(void)
{
	static long val = 0;

	/* The limit cannot change while the process runs: ask once. */
	if (val == 0)
	{
		struct rlimit rlim;

		if (getrlimit(RLIMIT_STACK, &rlim) < 0)
			val = -1;
		else if (rlim.rlim_cur == RLIM_INFINITY)
			val = LONG_MAX;
		else if (rlim.rlim_cur >= static_cast<rlim_t>(LONG_MAX))
			val = LONG_MAX;
		else
			val = static_cast<long>(rlim.rlim_cur);
	}
	return val;
}

bool
check_max_stack_depth(int *newval, void **extra, GucSource source)
{
	const long	newval_bytes = *newval * 1024L;
	const long	stack_rlimit = get_stack_depth_rlimit();

	if (stack_rlimit > 0 && newval_bytes > stack_rlimit - STACK_DEPTH_SLOP)
	{
		GUC_check_errdetail("\"max_stack_depth\" must not exceed %ldkB.",
							(stack_rlimit - STACK_DEPTH_SLOP) / 1024L);
		GUC_check_errhint("Increase the platform's stack depth limit via \"ulimit -s\" or "
						  "local equivalent.");
		return false;
	}
	return true;
}

void
assign_max_stack_depth(int newval, void *extra)
{
	max_stack_depth_bytes = newval * 1024L;
}
