/*
 * plancache.cpp
 *	  The plan cache.  No plan is cached yet, so invalidating them all has
 *	  nothing to do.
 */
#include "vortaq.h"

#include "utils/plancache.h"
#include "utils/resowner.h"

/* stand-in [reset-plan-cache] until the plan cache */
void
ResetPlanCache(void)
{
}

/* No plan is cached yet: a reference is only its record in the resource owner. */
/* stand-in [resource-release-stand-ins] until the resource kinds' own subsystems */
void
ReleaseCachedPlan(CachedPlan *plan, bool useResOwner)
{
	if (useResOwner)
		ResourceOwnerForgetPlanCacheRef(CurrentResourceOwner, plan);
}
