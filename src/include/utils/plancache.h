/*
 * plancache.h
 *	  The plan cache: for now only the routine that invalidates every cached
 *	  plan.
 */
#ifndef VQ_UTILS_PLANCACHE_H
#define VQ_UTILS_PLANCACHE_H

#include "c.h"

extern void ResetPlanCache(void);

/* A plan of the plan cache, reference-counted. */
struct CachedPlan;

/* Drops one reference; with useResOwner, forgets it from CurrentResourceOwner. */
extern void ReleaseCachedPlan(CachedPlan *plan, bool useResOwner);

#endif /* VQ_UTILS_PLANCACHE_H */
