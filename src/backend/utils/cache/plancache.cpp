/*
 * plancache.cpp
 *	  The plan cache.  No plan is cached yet, so invalidating them all has
 *	  nothing to do.
 */
#include "vortaq.h"

#include "utils/plancache.h"

void
ResetPlanCache(void)
{
}
