/*
 * relcache_internal.h
 *	  What the relation cache's own files share: the hash table of entries
 *	  by OID, the end-of-transaction list, the count of invalidations
 *	  received, and the steps of building an entry that the init file and
 *	  index support repeat.  Nothing outside src/backend/utils/cache uses it.
 */
#ifndef VQ_UTILS_RELCACHE_INTERNAL_H
#define VQ_UTILS_RELCACHE_INTERNAL_H

#include "c.h"

#include "access/htup.h"
#include "utils/hsearch.h"
#include "utils/rel.h"

/* One element of the "Relcache by OID" table: key + pointer to the entry (16 bytes). */
struct RelIdCacheEnt
{
	Oid			reloid;
	Relation	reldesc;
};

/* The table; null before RelationCacheInitialize. */
extern DynaHashTable *RelationIdCache;

/* The entry of the OID, or null (no reference is added). */
extern Relation RelationCacheLookup(Oid relid);
/* Empties the slots of the entries found last (a new table has no entries). */
extern void RelationCacheForgetRecent(void);
/*
 * The relation whose cache entry has that name, in any schema; invalid when
 * none has.  Bootstrap finds the relations it made in this run with it,
 * before their rows show in the catalog caches.
 */
extern Oid	RelationCacheFindByName(const char *relname);
/* Enters the entry under its relId; an existing entry of that key is overwritten silently. */
extern void RelationCacheInsert(Relation relation);
/* Takes the entry's key out of the table ("trying to delete a rd_id reldesc that does not exist" when absent). */
extern void RelationCacheDelete(Relation relation);

/* Relation-cache invalidations received since process start (the init file refuses to write after any). */
extern long relcacheInvalsReceived;

/* Puts the entry on the end-of-transaction list (32 OIDs, then the overflow flag). */
extern void EOXactListAdd(Relation relation);

/* Sets fileLocator from the class row (tablespace, database, file number or the mapper's number). */
extern void RelationInitPhysicalAddr(Relation relation);

/* Sets options from the class row's options column (tuple), null when it has none or its kind takes none. */
extern void RelationParseRelOptions(Relation relation, HeapTuple tuple);

/*
 * A copy of the relation's vq_class row (in the current context), or null;
 * through index 2662 only when indexOK and the critical local entries are
 * built.
 */
extern HeapTuple ScanVqRelation(Oid targetRelId, bool indexOK);

/*
 * Called by ScanVqRelation before it reads a class row (for a build or an
 * index reload), so that tests can deliver invalidations there and see
 * which entries are read again in which order; null normally.
 */
extern void (*vq_relcache_class_scan_hook) (Oid relid);

/* Frees everything the entry owns and the entry itself (it must be out of the table). */
extern void RelationDestroyRelation(Relation relation);

/* Loads the relation's rewrite rules into its own context; rules stays null when it has none. */
extern void RelationLoadRules(Relation relation);

/*
 * A nailed entry built from a catalog's built-in column records, entered
 * into the table: refCount 1, a provisional class row (relowner 0) and a
 * mapped file number.
 */
extern Relation BuildNailedEntry(const char *relname, Oid reltype, bool shared, bool hasoids, int natts,
								 const AttributeRecord *attrs);

#endif /* VQ_UTILS_RELCACHE_INTERNAL_H */
