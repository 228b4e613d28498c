/*
 * attoptcache.h
 *	  Per-column options (the distinct-value overrides of ANALYZE and the
 *	  planner), parsed once per column and kept until any column row changes.
 */
#ifndef VQ_UTILS_ATTOPTCACHE_H
#define VQ_UTILS_ATTOPTCACHE_H

#include "access/reloptions.h"

/* A copy (in the caller's memory context) of the column's options; null when it has none. */
extern ColumnOptions *get_attribute_options(Oid attrelid, int attnum);

#endif							/* VQ_UTILS_ATTOPTCACHE_H */
