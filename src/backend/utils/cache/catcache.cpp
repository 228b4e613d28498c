/*
 * catcache.cpp
 *	  The catalog caches: their memory context, releasing pinned rows and
 *	  lists.
 *
 * The caches do not exist yet; a pin is only its record in the resource
 * owner, and the leak reports cannot name the cache.
 */
#include "vortaq.h"

#include "utils/catcache.h"
#include "utils/elog.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

void
CreateCacheMemoryContext(void)
{
	if (CacheMemoryContext == nullptr)
		CacheMemoryContext = AllocSetContextCreate(TopMemoryContext, "CacheMemoryContext",
												   ALLOCSET_DEFAULT_SIZES);
}

/* stand-in [resource-release-stand-ins] until the resource kinds' own subsystems */
void
ReleaseCatCache(CatCTup *tuple)
{
	ResourceOwnerForgetCatCacheRef(CurrentResourceOwner, tuple);
}

void
ReleaseCatCacheList(CatCList *list)
{
	ResourceOwnerForgetCatCacheListRef(CurrentResourceOwner, list);
}

void
PrintCatCacheLeakWarning(CatCTup *tuple)
{
	(void) tuple;
	elog(WARNING, "cache reference leak: cache %s (%d), tuple %u/%u has count %d",
		 "(unknown)", 0, 0u, 0u, 1);
}

void
PrintCatCacheListLeakWarning(CatCList *list)
{
	elog(WARNING, "cache reference leak: cache %s (%d), list %p has count %d",
		 "(unknown)", 0, static_cast<void *>(list), 1);
}
