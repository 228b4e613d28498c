/*
 * catcache.h
 *	  The catalog-cache engine: per-process caches of catalog rows, each
 *	  keyed by the columns of one unique catalog index, with remembered
 *	  absences, pinned rows and lists, and invalidation by hash value.
 */
#ifndef VQ_UTILS_CATCACHE_H
#define VQ_UTILS_CATCACHE_H

#include "c.h"

#include "access/htup.h"
#include "access/skey.h"
#include "access/tupdesc.h"
#include "fmgr.h"

constexpr int CATCACHE_MAXKEYS = 4;

struct CatCache;
struct CatCacheList;

/* Links of the engine's doubly linked chains (buckets, the list chain). */
struct VqCacheLink
{
	VqCacheLink *prev;
	VqCacheLink *next;
};

/* One cached row or one remembered absence; the caller's row pointer is &tuple. */
struct CatCacheTuple
{
	CatCache   *cache;
	VqCacheLink link;			/* in its bucket */
	CatCacheList *list;			/* owning list, or null */
	int			refcount;
	bool		dead;
	bool		negative;
	uint32		hash_value;
	bool		key_is_null;	/* a key column of the row is null: no search finds it */
	Datum		keys[CATCACHE_MAXKEYS]; /* the row's key values; by reference they point into tuple */
	HeapTupleData tuple;		/* data: a private copy in CacheMemoryContext */
};

/* The result of a search by leading keys. */
struct CatCacheList
{
	CatCache   *cache;
	VqCacheLink link;			/* in the cache's list chain */
	int			refcount;
	bool		dead;
	bool		ordered;		/* members are in index order */
	int16		nkeys;
	uint32		hash_value;
	HeapTupleData tuple;		/* the key-only row of the given keys */
	int			n_members;
	CatCacheTuple **members;	/* allocated with the list */
};

typedef uint32 (*CatCacheHashFunction) (Datum key);

/*
 * How a search compares and hashes one key: a 1-byte value (char),
 * a truth value (bool), a 2-byte value (int2), a 4-byte value (oid, int4
 * and the reg* types) or a name in place, with the same results as their
 * equality and hash routines; any other type through its routines.
 */
enum class CatCacheKeyKind : uint8
{
	routine,
	value1,
	boolean,
	value2,
	value4,
	name,
};

struct CatCache
{
	int			id;
	CatCache   *next;			/* process-wide list, newest first */
	const char *relname;		/* "(not known yet)" until initialised */
	Oid			reloid;
	Oid			indexoid;
	bool		relisshared;
	TupleDesc	tupdesc;		/* null until initialised */
	int			nbuckets;		/* a power of two */
	int			nkeys;
	int			keyno[CATCACHE_MAXKEYS];
	CatCacheHashFunction hashfunc[CATCACHE_MAXKEYS];
	ScanKeyData skey[CATCACHE_MAXKEYS];
	bool		keyisname[CATCACHE_MAXKEYS];
	CatCacheKeyKind keykind[CATCACHE_MAXKEYS];
	VqCacheLink lists;			/* most recently used first */
	VqCacheLink *buckets;		/* nbuckets chain heads, most recently used first */
};

/* Makes CacheMemoryContext, the home of everything the caches keep, when it does not exist yet. */
extern void CreateCacheMemoryContext(void);

extern CatCache *InitCatCache(int id, Oid reloid, Oid indexoid, int nkeys, const int *key, int nbuckets);
extern void InitCatCachePhase2(CatCache *cache, bool touch_index);

extern HeapTuple SearchCatCache(CatCache *cache, Datum v1, Datum v2, Datum v3, Datum v4);
extern CatCacheList *SearchCatCacheList(CatCache *cache, int nkeys, Datum v1, Datum v2, Datum v3, Datum v4);
extern uint32 GetCatCacheHashValue(CatCache *cache, Datum v1, Datum v2, Datum v3, Datum v4);

/* Drops one pin and forgets it from CurrentResourceOwner; dead, unpinned entries go. */
extern void ReleaseCatCache(CatCacheTuple *tuple);
extern void ReleaseCatCacheList(CatCacheList *list);
/* The entry a row handed out by a search belongs to. */
extern CatCacheTuple *vq_catcache_entry_of(HeapTuple tuple);

/* Invalidation: one hash value of one cache, every cache, or every cache of one catalog. */
extern void CatalogCacheIdInvalidate(int cacheId, uint32 hashValue);
extern void ResetCatalogCaches(void);
extern void CatalogCacheFlushCatalog(Oid catId);

/* Calls function(cache id, hash value, database) for each cache of the row's catalog. */
extern void PrepareToInvalidateCacheTuple(struct RelationData *relation, HeapTuple tuple, HeapTuple newtuple,
										  void (*function) (int, uint32, Oid));

/* At the end of every transaction: the caches keep nothing per transaction, so it does nothing. */
extern void AtEOXact_CatCache(bool isCommit);

/* WARNINGs describing a pin still held at commit. */
extern void PrintCatCacheLeakWarning(CatCacheTuple *tuple);
extern void PrintCatCacheListLeakWarning(CatCacheList *list);

/*
 * Test seam: when set, called as a search that missed starts its catalog
 * scan (row null) and for each row that scan returns, before the row is
 * cached.  It may raise an error or deliver an invalidation.
 */
extern void (*vq_catcache_scan_hook) (CatCache *cache, HeapTuple row);

#endif /* VQ_UTILS_CATCACHE_H */
