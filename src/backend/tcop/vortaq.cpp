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
