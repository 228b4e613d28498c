/*
 * vortaq.cpp
 *	  The command loop of a session and of single-user mode, and the
 *	  servicing of interrupts at safe points.
 *
 * The command loop does not exist yet: single-user mode says so and ends
 * the process with a failure status.  ProcessInterrupts is reached from
 * every interrupt check; nothing can request an interrupt yet (the
 * handlers that set the flags come with the sessions), so it only honours
 * the hold-offs and clears the pending flag.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "tcop/tcopprot.h"

const char *debug_query_string = nullptr;

void
VortaqMain(int argc, char *argv[], const char *dbname, const char *username)
{
	ereport(FATAL,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("single-user mode is not available yet")));
}

void
ProcessInterrupts(void)
{
	/* Never inside a critical section or while interrupts are held off. */
	if (InterruptHoldoffCount != 0 || CritSectionCount != 0)
		return;
	InterruptPending = false;
}

/*
 * The stack-depth check.  The limit in bytes follows the max_stack_depth
 * setting (2048 kB until the settings registry assigns it); the base is the
 * stack position recorded at process start.
 */
char	   *stack_base_ptr = nullptr;
long		max_stack_depth_bytes = 2048L * 1024L;	/* set by assign_max_stack_depth */

void
set_stack_base(void)
{
	stack_base_ptr = (char *) __builtin_frame_address(0);
}

/*
 * True when the stack has grown more than the limit below the recorded
 * base; false while no base is recorded.  The regular-expression engine
 * asks this instead of raising the error itself.
 */
bool
stack_is_too_deep(void)
{
	char		here;

	if (stack_base_ptr == nullptr)
		return false;
	return (long) (stack_base_ptr - &here) > max_stack_depth_bytes;
}

void
check_stack_depth(void)
{
	char	   *here = (char *) __builtin_frame_address(0);

	if (stack_base_ptr == nullptr)
	{
		stack_base_ptr = here;
		return;
	}

	long		depth = (long) (stack_base_ptr - here);

	if (depth < 0)
		depth = -depth;
	if (depth > max_stack_depth_bytes)
		ereport(ERROR,
				(errcode(ERRCODE_STATEMENT_TOO_COMPLEX),
				 errmsg("stack depth limit exceeded"),
				 errhint("Increase the configuration parameter \"max_stack_depth\" (currently %dkB), "
						 "after ensuring the platform's stack depth limit is adequate.",
						 (int) (max_stack_depth_bytes / 1024L))));
}
