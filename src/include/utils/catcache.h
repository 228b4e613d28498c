/*
 * catcache.h
 *	  The catalog caches: pinned rows and lists, as the resource owners
 *	  see them.
 */
#ifndef VQ_UTILS_CATCACHE_H
#define VQ_UTILS_CATCACHE_H

#include "c.h"

struct CatCTup;
struct CatCList;

/* Makes CacheMemoryContext, the home of everything the caches keep, when it does not exist yet. */
extern void CreateCacheMemoryContext(void);

/* Drops one pin and forgets it from CurrentResourceOwner. */
extern void ReleaseCatCache(CatCTup *tuple);
extern void ReleaseCatCacheList(CatCList *list);
/* WARNINGs describing a pin still held at commit. */
extern void PrintCatCacheLeakWarning(CatCTup *tuple);
extern void PrintCatCacheListLeakWarning(CatCList *list);

#endif /* VQ_UTILS_CATCACHE_H */
