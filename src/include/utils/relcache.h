/*
 * relcache.h
 *	  The relation cache: one long-lived entry per relation a process
 *	  touches, found by OID, handed out with a reference count, kept valid by
 *	  invalidation messages and rebuilt in place while in use.
 */
#ifndef VQ_UTILS_RELCACHE_H
#define VQ_UTILS_RELCACHE_H

#include "c.h"

#include "access/multixact.h"
#include "access/tupdesc.h"

struct Bitmapset;
struct List;
struct RelationData;
typedef RelationData *Relation;

/* Set once the entries the catalog caches need to use their indexes exist (local and shared catalogs). */
extern bool criticalRelcachesBuilt;
extern bool criticalSharedRelcachesBuilt;

/*
 * Counts the times the relation cache was made anew, lost its vq_class
 * entry, was invalidated as a whole or heard that a built-in relation's
 * entry changed or went: a fact decided from which catalogs the cache
 * holds stays true while the count and the cache's table are the same.
 */
extern uint64 RelationCacheCatalogEpoch;

/* The entry of the relation with one new reference, or null when the relation does not exist. */
extern Relation RelationIdGetRelation(Oid relationId);
/* Drops one reference (RelationDecrementReferenceCount). */
extern void RelationClose(Relation relation);

/* Add or drop a reference, remembered by CurrentResourceOwner outside bootstrap mode. */
extern void RelationIncrementReferenceCount(Relation relation);
extern void RelationDecrementReferenceCount(Relation relation);

/* Closes the storage handle of the relation's entry, if it has one. */
extern void RelationCloseSmgrByOid(Oid relationId);

/*
 * The entry of a relation being created, with one reference, in the hash
 * table and on the end-of-transaction list.  A mapped relation's file number
 * is recorded at once as an immediate mapping.
 */
extern Relation RelationBuildLocalRelation(const char *relname, Oid relnamespace, TupleDesc tupDesc,
										   Oid relid, Oid relfilenode, Oid reltablespace, bool shared_relation,
										   bool mapped_relation, char relpersistence, char relkind);

/* Discards the entry of a relation being dropped ("relation %u is still open" while referenced). */
extern void RelationForgetRelation(Oid rid);

/*
 * Gives the relation a new, empty main file (the old files are removed
 * at commit, the new one at abort) and stores the new file number and the
 * frozen-transaction and minimum-multixact horizons in its class row.
 */
extern void RelationSetNewRelfilenode(Relation relation, TransactionId freezeXid, MultiXactId minmulti);

/* Invalidation: one entry, or every entry (a cache reset). */
extern void RelationCacheInvalidateEntry(Oid relationId);
extern void RelationCacheInvalidate(void);

/* End-of-(sub)transaction clean-up. */
extern void AtEOXact_RelationCache(bool isCommit);
extern void AtEOSubXact_RelationCache(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);

/* Start-up phases 1-3, run once per process in that order. */
extern void RelationCacheInitialize(void);
extern void RelationCacheInitializePhase2(void);
extern void RelationCacheInitializePhase3(void);

/*
 * Index support: the index list and OID index of a table, a forced index
 * list (until the transaction ends), the column sets of its indexes
 * (members are column numbers + 8; keyAttrs only those of unique indexes
 * without expressions or predicate; null without indexes), and an index's
 * expressions, predicate and exclusion operators.  Lists and sets returned
 * are the caller's copies.
 */
extern void RelationInitIndexAccessInfo(Relation relation);
extern void RelationReloadIndexInfo(Relation relation);
extern List *RelationGetIndexList(Relation relation);
/*
 * The number of the relation's indexes; their OIDs, in the order of
 * RelationGetIndexList, go to oids[] when there are at most max of them.
 */
extern int	RelationGetIndexOids(Relation relation, Oid *oids, int max);
extern Oid	RelationGetOidIndex(Relation relation);
extern void RelationSetIndexList(Relation relation, List *indexIds, Oid oidIndex);
extern Bitmapset *RelationGetIndexAttrBitmap(Relation relation, bool keyAttrs);
extern List *RelationGetIndexExpressions(Relation relation);
extern List *RelationGetIndexPredicate(Relation relation);
extern void RelationGetExclusionInfo(Relation indexRelation, Oid **operators, Oid **procs, uint16 **strategies);

/*
 * Fields of the error report being built: errtable adds the relation's
 * schema ("s") and name ("t"); errtablecol and errtablecolname also a column
 * name ("c"), errtableconstraint a constraint name ("n").  Each returns 0.
 */
extern int	errtable(Relation rel);
extern int	errtablecol(Relation rel, int attnum);
extern int	errtablecolname(Relation rel, const char *colname);
extern int	errtableconstraint(Relation rel, const char *conname);

/*
 * The init files: reading one into the cache (false when missing or
 * damaged), writing one, whether a relation belongs in the local file, the
 * lock-and-remove pair around sending invalidations of such relations, and
 * removing every file at server start.
 */
extern bool load_relcache_init_file(bool shared);
extern void write_relcache_init_file(bool shared);
extern bool RelationIdIsInInitFile(Oid relationId);
extern void RelationCacheInitFilePreInvalidate(void);
extern void RelationCacheInitFilePostInvalidate(void);
extern void RelationCacheInitFileRemove(void);

#define RELCACHE_INIT_FILENAME	"vq_internal.init"

#endif /* VQ_UTILS_RELCACHE_H */
