/*
 * pquery_parallel.cpp
 *	  Least bodies of the utility dispatcher and the resource statistics,
 *	  which the portals call and which are written alongside them.
 */
#include "vortaq.h"

#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/elog.h"

/* weak: written in parallel (the resource statistics of the simple query protocol), deleted at merge */
__attribute__((weak)) void
ResetUsage(void)
{
}

/* weak: written in parallel (the resource statistics of the simple query protocol), deleted at merge */
__attribute__((weak)) void
ShowUsage(const char *title)
{
	(void) title;
}
