/*
 * syscache.h
 *	  The system caches: catalog rows by cache identifier and keys.
 *
 * Every row a search returns is pinned and must be given back with
 * ReleaseSysCache (lists with ReleaseCatCacheList).  The function manager
 * reads language rows as copies of their records (vq_language_row).
 */
#ifndef VQ_UTILS_SYSCACHE_H
#define VQ_UTILS_SYSCACHE_H

#include "catalog/vq_syscache_table.h"
#include "utils/catcache.h"
#include "vq_datum.h"

/*
 * Searches; keys beyond the cache's key count are ignored.  An identifier
 * outside the table is an ERROR "invalid cache ID: %d".
 */
extern HeapTuple SearchSysCache(int cacheId, Datum key1, Datum key2 = 0, Datum key3 = 0, Datum key4 = 0);
extern void ReleaseSysCache(HeapTuple tuple);
/* A private copy (the pin is dropped at once), or null. */
extern HeapTuple SearchSysCacheCopy(int cacheId, Datum key1, Datum key2 = 0, Datum key3 = 0, Datum key4 = 0);
/* The found row's OID (0 when it has none), or 0 when there is no row. */
extern Oid	GetSysCacheOid(int cacheId, Datum key1, Datum key2 = 0, Datum key3 = 0, Datum key4 = 0);
/* The column row of a relation's column by name; a dropped column is not found. */
extern HeapTuple SearchSysCacheAttName(Oid relid, const char *attname);
extern HeapTuple SearchSysCacheCopyAttName(Oid relid, const char *attname);
extern bool SearchSysCacheExistsAttName(Oid relid, const char *attname);
/* A column of a row from this cache, read with the cache's descriptor. */
extern Datum SysCacheGetAttr(int cacheId, HeapTuple tup, AttrNumber attributeNumber, bool *isNull);
/* A text column of a row from this cache as a C string of the current context, or null. */
extern char *SysCacheGetText(int cacheId, HeapTuple tup, AttrNumber attributeNumber);
/* The hash value a search with these keys computes. */
extern uint32 GetSysCacheHashValue(int cacheId, Datum key1, Datum key2 = 0, Datum key3 = 0, Datum key4 = 0);
/* The rows whose first nkeys keys match, pinned as a list. */
extern CatCacheList *SearchSysCacheList(int cacheId, int nkeys, Datum key1, Datum key2 = 0, Datum key3 = 0,
										Datum key4 = 0);
/* Whether the relation is the catalog or the index of some cache. */
extern bool RelationSupportsSysCache(Oid relid);
/*
 * Creates the caches, empty and not yet initialised, without touching any
 * catalog (once per process at start-up; a second call does nothing).  A
 * process that did not start that way gets them at its first search.
 */
extern void InitCatalogCache(void);
/* Initialises every cache and opens its index once (after the critical relation-cache entries exist). */
extern void InitCatalogCachePhase2(void);

/* Whether the catalog row with these keys exists (keys beyond the cache's count are ignored). */
extern bool SearchSysCacheExists(int cacheId, Datum key1, Datum key2 = 0, Datum key3 = 0, Datum key4 = 0);

/* A copy of the language's row record (current memory context), or null. */
struct FormData_vq_language;
extern const FormData_vq_language *vq_language_row(Oid langid);


#endif							/* VQ_UTILS_SYSCACHE_H */
