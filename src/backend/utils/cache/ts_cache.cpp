/*
 * ts_cache.cpp
 *	  Text-search caches.  For now only the hooks of
 *	  default_text_search_config: outside a transaction every name is
 *	  accepted, and there are no transactions yet.
 */
#include "vortaq.h"

#include "tsearch/ts_cache.h"

/* stand-in [ts-config-hooks] until text search */
bool
check_TSCurrentConfig(char **newval, void **extra, GucSource source)
{
	return true;
}

void
assign_TSCurrentConfig(const char *newval, void *extra)
{
}
