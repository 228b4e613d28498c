/*
 * lsyscache.h
 *	  Convenience lookups of single catalog facts through the catalog caches.
 */
#ifndef VQ_LSYSCACHE_H
#define VQ_LSYSCACHE_H

#include "c.h"

/* Storage length and by-value flag of a type; unknown: an error. */
extern void get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval);

/* The row type of a relation, or 0 when the relation is not in the cache. */
extern Oid	get_rel_type_id(Oid relid);

/* True for record (2249) and composite types; false for anything else. */
extern bool type_is_rowtype(Oid typid);

#endif /* VQ_LSYSCACHE_H */
