/*
 * relcache.h
 *	  The relation cache: finding entries and counting references to them.
 */
#ifndef VQ_UTILS_RELCACHE_H
#define VQ_UTILS_RELCACHE_H

#include "c.h"

struct Bitmapset;
struct RelationData;
typedef RelationData *Relation;

/* Set once the entries the catalog caches need to use their indexes exist (local and shared catalogs). */
extern bool criticalRelcachesBuilt;
extern bool criticalSharedRelcachesBuilt;

/* The entry of the relation with one new reference, or null when the relation does not exist. */
extern Relation RelationIdGetRelation(Oid relationId);

/*
 * Fields of the error report being built: errtable adds the relation's
 * schema ("s", when known) and name ("t"), errtableconstraint those and the
 * constraint's name ("n").  Each returns 0.
 */
extern int	errtable(Relation rel);
extern int	errtableconstraint(Relation rel, const char *conname);

/* Add or drop a reference, remembered by CurrentResourceOwner. */
extern void RelationIncrementReferenceCount(Relation relation);
extern void RelationDecrementReferenceCount(Relation relation);

/*
 * A new copy of one of the entry's index column sets (members are column
 * numbers + 8): every column some index uses, or with keyAttrs only those
 * of unique indexes without expressions or predicate; null without indexes.
 */
extern Bitmapset *RelationGetIndexAttrBitmap(Relation relation, bool keyAttrs);

/*
 * Makes an entry built by its creator known by OID and name (its class row
 * and descriptor must be set); an entry with the same OID is replaced.
 * vq_relation_forget drops it again.
 */
/* stand-in [relation-registry] until the relation cache */
extern void vq_relation_register(Relation relation);
extern void vq_relation_forget(Oid relid);

#endif /* VQ_UTILS_RELCACHE_H */
