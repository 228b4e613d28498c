/*
 * plancache.h
 *	  The plan cache: for now only the routine that invalidates every cached
 *	  plan.
 */
#ifndef VQ_UTILS_PLANCACHE_H
#define VQ_UTILS_PLANCACHE_H

#include "c.h"

extern void ResetPlanCache(void);

#endif /* VQ_UTILS_PLANCACHE_H */
