/*
 * lsyscache.h
 *	  Every convenience lookup of single catalog facts, gathered from the
 *	  headers that now hold them, for changes written before the split.
 *
 * Include the header of what you call instead, so that a change to one of
 * them recompiles only its users:
 *	  utils/lsyscache_types.h     types
 *	  utils/lsyscache_ops.h       operators, operator families and classes
 *	  utils/lsyscache_funcs.h     functions
 *	  utils/lsyscache_rels.h      relations, columns, schemas, collations, constraints
 *	  utils/lsyscache_stats.h     statistics slots
 *	  utils/lsyscache_fallback.h  the answers of a process without catalogs
 * No file of the tree includes this one.
 */
#ifndef VQ_LSYSCACHE_H
#define VQ_LSYSCACHE_H

#include "catalog/vq_type.h"
#include "utils/lsyscache_fallback.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_stats.h"
#include "utils/lsyscache_types.h"

#endif /* VQ_LSYSCACHE_H */
