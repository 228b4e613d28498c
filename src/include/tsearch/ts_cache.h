/*
 * ts_cache.h
 *	  Text-search caches: the hooks of default_text_search_config, which
 *	  resolve the name inside a transaction and keep it schema-qualified.
 */
#ifndef VQ_TSEARCH_TS_CACHE_H
#define VQ_TSEARCH_TS_CACHE_H

#include "utils/guc.h"

extern bool check_TSCurrentConfig(char **newval, void **extra, GucSource source);
extern void assign_TSCurrentConfig(const char *newval, void *extra);

#endif /* VQ_TSEARCH_TS_CACHE_H */
