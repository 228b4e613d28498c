/*
 * catcache.cpp
 *	  The catalog-cache engine.
 *
 * Each cache keeps rows of one catalog, found by the key columns of one of
 * its unique indexes.  A search hashes its keys, walks one bucket and on a
 * miss reads the catalog with a catalog scan; the row found is copied into
 * CacheMemoryContext, and an absence is remembered as a negative entry
 * (except in bootstrap mode, where rows appear without invalidations).
 * Rows and lists handed out are pinned and the pins recorded in
 * CurrentResourceOwner.  Invalidation removes unpinned entries and marks
 * pinned ones dead: a dead entry is never returned by a search but stays
 * readable until its last pin goes.
 */
#include "vortaq.h"

#include <cstring>

#include "access/genam.h"
#include "access/hash.h"
#include "access/heapam.h"
#include "access/tuptoaster.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/fmgrtab.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"

void		(*vq_catcache_scan_hook) (CatCache *cache, HeapTuple row) = nullptr;

static CatCache *cache_list_head = nullptr;

/* Chains. */

static void
link_init(VqCacheLink *head)
{
	head->prev = head;
	head->next = head;
}

static void
link_push_front(VqCacheLink *head, VqCacheLink *node)
{
	node->prev = head;
	node->next = head->next;
	head->next->prev = node;
	head->next = node;
}

static void
link_remove(VqCacheLink *node)
{
	node->prev->next = node->next;
	node->next->prev = node->prev;
	node->prev = node->next = nullptr;
}

static void
link_move_front(VqCacheLink *head, VqCacheLink *node)
{
	if (head->next == node)
		return;
	link_remove(node);
	link_push_front(head, node);
}

template <typename T>
static T *
container_of_link(VqCacheLink *node)
{
	return reinterpret_cast<T *>(reinterpret_cast<char *>(node) - offsetof(T, link));
}

void
CreateCacheMemoryContext(void)
{
	if (CacheMemoryContext == nullptr)
		CacheMemoryContext = AllocSetContextCreate(TopMemoryContext, "CacheMemoryContext",
												   ALLOCSET_DEFAULT_SIZES);
}

/* Key types: the hash function and the equality function of each. */

namespace
{
struct KeyType
{
	Oid			type;
	Oid			hashproc;
	Oid			eqproc;
};
}

static const KeyType key_types[] = {
	{type_oid::bool_, fn_oid::hashchar, fn_oid::booleq},
	{type_oid::char_, fn_oid::hashchar, fn_oid::chareq},
	{type_oid::name, fn_oid::hashname, fn_oid::nameeq},
	{type_oid::int2, fn_oid::hashint2, fn_oid::int2eq},
	{type_oid::int2vector, fn_oid::hashint2vector, fn_oid::int2vectoreq},
	{type_oid::int4, fn_oid::hashint4, fn_oid::int4eq},
	{type_oid::text, fn_oid::hashtext, fn_oid::texteq},
	{type_oid::oid, fn_oid::hashoid, fn_oid::oideq},
	{24, fn_oid::hashoid, fn_oid::oideq},
	{2202, fn_oid::hashoid, fn_oid::oideq},
	{2203, fn_oid::hashoid, fn_oid::oideq},
	{2204, fn_oid::hashoid, fn_oid::oideq},
	{2205, fn_oid::hashoid, fn_oid::oideq},
	{2206, fn_oid::hashoid, fn_oid::oideq},
	{3734, fn_oid::hashoid, fn_oid::oideq},
	{3769, fn_oid::hashoid, fn_oid::oideq},
	{type_oid::oidvector, fn_oid::hashoidvector, fn_oid::oidvectoreq},
};

/* The hash routines, called directly without collation. */
static VqFunction hash_routines[lengthof(key_types)];

static const KeyType *
key_type(Oid type, int *index)
{
	for (int i = 0; i < static_cast<int>(lengthof(key_types)); i++)
	{
		if (key_types[i].type == type)
		{
			*index = i;
			return &key_types[i];
		}
	}
	ereport(FATAL, (errmsg_internal("type %u not supported as catcache key", type)));
	__builtin_unreachable();
}

#define KEY_HASHER(n) \
	static uint32 hash_with_##n(Datum key) \
	{ \
		return DatumGetUInt32(DirectFunctionCall1(hash_routines[n], key)); \
	}
KEY_HASHER(0) KEY_HASHER(1) KEY_HASHER(2) KEY_HASHER(3) KEY_HASHER(4) KEY_HASHER(5)
KEY_HASHER(6) KEY_HASHER(7) KEY_HASHER(8) KEY_HASHER(9) KEY_HASHER(10) KEY_HASHER(11)
KEY_HASHER(12) KEY_HASHER(13) KEY_HASHER(14) KEY_HASHER(15) KEY_HASHER(16)

static const CatCacheHashFunction hashers[] = {
	hash_with_0, hash_with_1, hash_with_2, hash_with_3, hash_with_4, hash_with_5,
	hash_with_6, hash_with_7, hash_with_8, hash_with_9, hash_with_10, hash_with_11,
	hash_with_12, hash_with_13, hash_with_14, hash_with_15, hash_with_16,
};
static_assert(lengthof(hashers) == lengthof(key_types));

/* Creation and initialisation. */

CatCache *
InitCatCache(int id, Oid reloid, Oid indexoid, int nkeys, const int *key, int nbuckets)
{
	CreateCacheMemoryContext();

	CatCache   *cp = static_cast<CatCache *>(MemoryContextAllocZero(CacheMemoryContext, sizeof(CatCache)));

	cp->buckets = static_cast<VqCacheLink *>(MemoryContextAllocZero(CacheMemoryContext,
																	 sizeof(VqCacheLink) * nbuckets));
	for (int i = 0; i < nbuckets; i++)
		link_init(&cp->buckets[i]);
	link_init(&cp->lists);
	cp->id = id;
	cp->relname = "(not known yet)";
	cp->reloid = reloid;
	cp->indexoid = indexoid;
	cp->nbuckets = nbuckets;
	cp->nkeys = nkeys;
	for (int i = 0; i < nkeys; i++)
		cp->keyno[i] = key[i];
	cp->next = cache_list_head;
	cache_list_head = cp;
	return cp;
}

static void
initialize_cache(CatCache *cache)
{
	Relation	rel = heap_open(cache->reloid, AccessShareLock);

	/*
	 * The key columns come from the cache table, the columns from the
	 * catalog: a catalog without one of its caches' key columns cannot be
	 * cached (its rows could be neither hashed nor compared).
	 */
	for (int i = 0; i < cache->nkeys; i++)
	{
		if (cache->keyno[i] > RelationGetDescr(rel)->natts)
			ereport(FATAL, (errmsg_internal("key column %d of cache %d is not a column of catalog \"%s\" (%d columns)",
											cache->keyno[i], cache->id, RelationGetRelationName(rel),
											RelationGetDescr(rel)->natts)));
	}

	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);
	TupleDesc	tupdesc = CreateTupleDescCopyConstr(RelationGetDescr(rel));

	cache->relname = pstrdup(RelationGetRelationName(rel));
	cache->relisshared = rel->classRow->relisshared;
	SwitchToMemoryContext(old);
	relation_close(rel, AccessShareLock);

	for (int i = 0; i < cache->nkeys; i++)
	{
		Oid			keytype;
		int			which;

		if (cache->keyno[i] > 0)
			keytype = tupdesc->attrs[cache->keyno[i] - 1]->atttypid;
		else if (cache->keyno[i] == ObjectIdAttributeNumber)
			keytype = type_oid::oid;
		else
		{
			ereport(FATAL, (errmsg_internal("only sys attr supported in caches is OID")));
			__builtin_unreachable();
		}

		const KeyType *kt = key_type(keytype, &which);

		if (hash_routines[which] == nullptr)
			hash_routines[which] = fmgr_isbuiltin(kt->hashproc)->func;
		cache->hashfunc[i] = hashers[which];
		cache->keyisname[i] = keytype == type_oid::name;
		if (keytype == type_oid::name)
			cache->keykind[i] = CatCacheKeyKind::name;
		else if (kt->hashproc == fn_oid::hashoid || kt->hashproc == fn_oid::hashint4)
			cache->keykind[i] = CatCacheKeyKind::value4;
		else if (kt->hashproc == fn_oid::hashint2)
			cache->keykind[i] = CatCacheKeyKind::value2;
		else if (kt->eqproc == fn_oid::chareq)
			cache->keykind[i] = CatCacheKeyKind::value1;
		else if (kt->eqproc == fn_oid::booleq)
			cache->keykind[i] = CatCacheKeyKind::boolean;
		else
			cache->keykind[i] = CatCacheKeyKind::routine;
		fmgr_info_cxt(kt->eqproc, &cache->skey[i].sk_func, CacheMemoryContext);
		cache->skey[i].sk_attno = static_cast<AttrNumber>(cache->keyno[i]);
		cache->skey[i].sk_strategy = 3;
		cache->skey[i].sk_subtype = InvalidOid;
		cache->skey[i].sk_collation = InvalidOid;
		cache->skey[i].sk_flags = 0;
	}
	/* Last: a descriptor marks the cache initialised. */
	cache->tupdesc = tupdesc;
}

void
InitCatCachePhase2(CatCache *cache, bool touch_index)
{
	if (cache->tupdesc == nullptr)
		initialize_cache(cache);
	if (touch_index && cache->id != AccessMethodByName && cache->id != AccessMethodByOid)
	{
		LockRelationOid(cache->reloid, AccessShareLock);

		Relation	idesc = index_open(cache->indexoid, AccessShareLock);

		index_close(idesc, AccessShareLock);
		UnlockRelationOid(cache->reloid, AccessShareLock);
	}
}

/* Hashing. */

static inline uint32
rotl(uint32 x, int n)
{
	return n == 0 ? x : (x << n) | (x >> (32 - n));
}

/*
 * The hash of key i.  hashoid and hashint4 are hash_uint32 of the 32-bit
 * value, hashint2 and hashchar of the sign-extended 16- or 8-bit value (a
 * bool is hashed by hashchar too), and
 * hashname is hash_any of the name's bytes up to its NUL, so the in-place
 * forms give the values the routines give (GetCatCacheHashValue and the
 * invalidation messages use the same function either way).
 */
static inline uint32
key_hash(const CatCache *cache, int i, Datum key)
{
	switch (cache->keykind[i])
	{
		case CatCacheKeyKind::value1:
		case CatCacheKeyKind::boolean:
			return hash_uint32(static_cast<uint32>(static_cast<int32>(DatumGetChar(key))));
		case CatCacheKeyKind::value2:
			return hash_uint32(static_cast<uint32>(static_cast<int32>(DatumGetInt16(key))));
		case CatCacheKeyKind::value4:
			return hash_uint32(DatumGetUInt32(key));
		case CatCacheKeyKind::name:
			{
				const char *name = DatumGetCString(key);

				return hash_any(name, static_cast<int>(strnlen(name, NAMEDATALEN)));
			}
		case CatCacheKeyKind::routine:
			break;
	}
	return cache->hashfunc[i](key);
}

static uint32
hash_keys(const CatCache *cache, int nkeys, const Datum *keys)
{
	if (nkeys < 1 || nkeys > CATCACHE_MAXKEYS)
	{
		ereport(FATAL, (errmsg_internal("wrong number of hash keys: %d", nkeys)));
		__builtin_unreachable();
	}

	uint32		h = 0;

	for (int i = 0; i < nkeys; i++)
		h ^= rotl(key_hash(cache, i, keys[i]), 8 * i);
	return h;
}

/* The key values of a catalog row (the row's OID for the OID key, 0 when it has none). */
static void
row_keys(const CatCache *cache, HeapTuple row, int nkeys, Datum *keys)
{
	for (int i = 0; i < nkeys; i++)
	{
		bool		isnull = false;

		if (cache->keyno[i] == ObjectIdAttributeNumber)
			keys[i] = ObjectIdGetDatum(cache->tupdesc->tdhasoid ? HeapTupleGetOid(row) : InvalidOid);
		else
			keys[i] = heap_getattr(row, cache->keyno[i], cache->tupdesc, &isnull);
		if (isnull)
			keys[i] = 0;
	}
}

static uint32
row_hash(const CatCache *cache, HeapTuple row)
{
	Datum		keys[CATCACHE_MAXKEYS] = {0, 0, 0, 0};

	row_keys(cache, row, cache->nkeys, keys);
	return hash_keys(cache, cache->nkeys, keys);
}

uint32
GetCatCacheHashValue(CatCache *cache, Datum v1, Datum v2, Datum v3, Datum v4)
{
	const Datum keys[CATCACHE_MAXKEYS] = {v1, v2, v3, v4};

	if (cache->tupdesc == nullptr)
		initialize_cache(cache);
	return hash_keys(cache, cache->nkeys, keys);
}

/*
 * Whether a row's key i equals the search's.  chareq, int2eq,
 * int4eq and oideq compare the values of their widths, booleq the truth
 * values and nameeq the first NAMEDATALEN bytes, as done here in place;
 * other types call their routine.
 */
static inline bool
key_equal(const CatCache *cache, int i, Datum value, Datum key)
{
	switch (cache->keykind[i])
	{
		case CatCacheKeyKind::value1:
			return static_cast<uint8>(DatumGetChar(value)) == static_cast<uint8>(DatumGetChar(key));
		case CatCacheKeyKind::boolean:
			return DatumGetBool(value) == DatumGetBool(key);
		case CatCacheKeyKind::value2:
			return DatumGetInt16(value) == DatumGetInt16(key);
		case CatCacheKeyKind::value4:
			return DatumGetUInt32(value) == DatumGetUInt32(key);
		case CatCacheKeyKind::name:
			return strncmp(DatumGetCString(value), DatumGetCString(key), NAMEDATALEN) == 0;
		case CatCacheKeyKind::routine:
			break;
	}
	/* The lookup record is the cache's own; the call does not change it. */
	FunctionLookupInfo *eq = const_cast<FunctionLookupInfo *>(&cache->skey[i].sk_func);

	return DatumGetBool(FunctionCall2Coll(eq, InvalidOid, value, key));
}

/* Whether the first nkeys key columns of row equal the keys. */
static bool
keys_match(const CatCache *cache, HeapTuple row, int nkeys, const Datum *keys)
{
	for (int i = 0; i < nkeys; i++)
	{
		bool		isnull = false;
		Datum		value = heap_getattr(row, cache->keyno[i], cache->tupdesc, &isnull);

		if (isnull)
			return false;
		if (!key_equal(cache, i, value, keys[i]))
			return false;
	}
	return true;
}

/* Entries. */

CatCacheTuple *
vq_catcache_entry_of(HeapTuple tuple)
{
	return reinterpret_cast<CatCacheTuple *>(reinterpret_cast<char *>(tuple) - offsetof(CatCacheTuple, tuple));
}

/* Brings out-of-line values in line, so the cached copy needs no TOAST table. */
static HeapTuple
flatten_row(const CatCache *cache, HeapTuple row)
{
	TupleDesc	desc = cache->tupdesc;
	int			natts = desc->natts;
	Datum	   *values = palloc_array<Datum>(Max(natts, 1));
	bool	   *isnull = palloc_array<bool>(Max(natts, 1));

	heap_deform_tuple(row, desc, values, isnull);
	for (int i = 0; i < natts; i++)
	{
		if (!isnull[i] && desc->attrs[i]->attlen == -1 &&
			VARATT_IS_EXTERNAL(reinterpret_cast<struct varlena *>(DatumGetPointer(values[i]))))
			values[i] = PointerGetDatum(heap_tuple_fetch_attr(reinterpret_cast<struct varlena *>(
				DatumGetPointer(values[i]))));
	}

	HeapTuple	flat = heap_form_tuple(desc, values, isnull);

	flat->t_self = row->t_self;
	flat->t_tableOid = row->t_tableOid;
	if (desc->tdhasoid)
		HeapTupleHeaderSetOid(flat->t_data, HeapTupleGetOid(row));
	pfree(values);
	pfree(isnull);
	return flat;
}

/*
 * The key values of an entry's row, read once when it is made: a search
 * compares them instead of reading the columns of each row of the bucket.
 * A value by reference points into the entry's own copy of the row, which
 * lives as long as the entry.
 */
static void
entry_keys(const CatCache *cache, CatCacheTuple *ct)
{
	ct->key_is_null = false;
	for (int i = 0; i < CATCACHE_MAXKEYS; i++)
	{
		bool		isnull = false;

		ct->keys[i] = 0;
		if (i >= cache->nkeys)
			continue;
		ct->keys[i] = heap_getattr(&ct->tuple, cache->keyno[i], cache->tupdesc, &isnull);
		if (isnull)
			ct->key_is_null = true;
	}
}

/* Whether an entry's keys equal a search's (keys_match over the values kept with the entry). */
static bool
entry_keys_match(const CatCache *cache, const CatCacheTuple *ct, const Datum *keys)
{
	if (ct->key_is_null)
		return false;
	for (int i = 0; i < cache->nkeys; i++)
	{
		if (!key_equal(cache, i, ct->keys[i], keys[i]))
			return false;
	}
	return true;
}

static CatCacheTuple *
create_entry(CatCache *cache, HeapTuple row, uint32 hash, bool negative)
{
	HeapTuple	flat = nullptr;

	if (!negative && HeapTupleHasExternal(row))
		flat = flatten_row(cache, row);

	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);
	CatCacheTuple *ct = static_cast<CatCacheTuple *>(palloc0(sizeof(CatCacheTuple)));

	heap_copytuple_with_tuple(flat != nullptr ? flat : row, &ct->tuple);
	SwitchToMemoryContext(old);
	if (flat != nullptr)
		heap_freetuple(flat);
	ct->cache = cache;
	ct->negative = negative;
	ct->hash_value = hash;
	entry_keys(cache, ct);
	link_push_front(&cache->buckets[hash & (cache->nbuckets - 1)], &ct->link);
	return ct;
}

/* A row holding only the first nkeys keys (other columns null), in the current context. */
static HeapTuple
key_only_row(const CatCache *cache, int nkeys, const Datum *keys)
{
	TupleDesc	desc = cache->tupdesc;
	Datum	   *values = palloc0_array<Datum>(Max(desc->natts, 1));
	bool	   *isnull = palloc_array<bool>(Max(desc->natts, 1));
	NameData	names[CATCACHE_MAXKEYS];
	Oid			oid = InvalidOid;

	for (int i = 0; i < desc->natts; i++)
		isnull[i] = true;
	for (int i = 0; i < nkeys; i++)
	{
		int			attno = cache->keyno[i];

		if (attno == ObjectIdAttributeNumber)
		{
			oid = DatumGetObjectId(keys[i]);
			continue;
		}
		if (cache->keyisname[i])
		{
			namestrcpy(&names[i], DatumGetCString(keys[i]));
			values[attno - 1] = PointerGetDatum(&names[i]);
		}
		else
			values[attno - 1] = keys[i];
		isnull[attno - 1] = false;
	}

	HeapTuple	row = heap_form_tuple(desc, values, isnull);

	if (desc->tdhasoid)
		HeapTupleHeaderSetOid(row->t_data, oid);
	pfree(values);
	pfree(isnull);
	return row;
}

static void remove_list(CatCacheList *list);

static void
remove_entry(CatCacheTuple *ct)
{
	if (ct->list != nullptr)
	{
		ct->dead = true;
		remove_list(ct->list);
		return;
	}
	link_remove(&ct->link);
	pfree(ct->tuple.t_data);
	pfree(ct);
}

static void
remove_list(CatCacheList *list)
{
	for (int i = list->n_members - 1; i >= 0; i--)
	{
		CatCacheTuple *ct = list->members[i];

		ct->list = nullptr;
		if (ct->dead && ct->refcount == 0)
			remove_entry(ct);
	}
	link_remove(&list->link);
	pfree(list->tuple.t_data);
	pfree(list);
}

/* Pins the entry for CurrentResourceOwner. */
static HeapTuple
pin_entry(CatCacheTuple *ct)
{
	ResourceOwnerEnlargeCatCacheRefs(CurrentResourceOwner);
	ct->refcount++;
	ResourceOwnerRememberCatCacheRef(CurrentResourceOwner, ct);
	return &ct->tuple;
}

/* Whether a miss of this cache may read the index (bootstrap reads none: IgnoreSystemIndexes). */
static bool
index_usable(const CatCache *cache)
{
	switch (cache->id)
	{
		case AccessMethodByName:
		case AccessMethodByOid:
			return false;
		case IndexByIndexOid:
			return criticalRelcachesBuilt;
		case RoleByName:
		case RoleByOid:
		case RoleMembershipByMember:
			return criticalSharedRelcachesBuilt;
		default:
			return true;
	}
}

/* The scan keys of a search, with their arguments. */
static void
fill_scan_keys(const CatCache *cache, const Datum *keys, ScanKeyData *skey)
{
	memcpy(skey, cache->skey, sizeof(ScanKeyData) * CATCACHE_MAXKEYS);
	for (int i = 0; i < CATCACHE_MAXKEYS; i++)
		skey[i].sk_argument = keys[i];
}

/* Searches. */

HeapTuple
SearchCatCache(CatCache *cache, Datum v1, Datum v2, Datum v3, Datum v4)
{
	const Datum keys[CATCACHE_MAXKEYS] = {v1, v2, v3, v4};

	if (cache->tupdesc == nullptr)
		initialize_cache(cache);

	uint32		hash = hash_keys(cache, cache->nkeys, keys);
	VqCacheLink *bucket = &cache->buckets[hash & (cache->nbuckets - 1)];

	for (VqCacheLink *l = bucket->next; l != bucket; l = l->next)
	{
		CatCacheTuple *ct = container_of_link<CatCacheTuple>(l);

		if (ct->dead || ct->hash_value != hash || !entry_keys_match(cache, ct, keys))
			continue;
		link_move_front(bucket, l);
		if (ct->negative)
			return nullptr;
		return pin_entry(ct);
	}

	/* A miss: the catalog is read with the cache's scan keys. */
	ScanKeyData skey[CATCACHE_MAXKEYS];

	fill_scan_keys(cache, keys, skey);

	Relation	rel = heap_open(cache->reloid, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan(rel, cache->indexoid, index_usable(cache), SnapshotNow,
												cache->nkeys, skey);
	CatCacheTuple *found = nullptr;

	if (vq_catcache_scan_hook)
		vq_catcache_scan_hook(cache, nullptr);

	HeapTuple	row = systable_getnext(scan);

	if (row != nullptr)
	{
		if (vq_catcache_scan_hook)
			vq_catcache_scan_hook(cache, row);
		found = create_entry(cache, row, hash, false);
		ResourceOwnerEnlargeCatCacheRefs(CurrentResourceOwner);
		found->refcount++;
		ResourceOwnerRememberCatCacheRef(CurrentResourceOwner, found);
	}
	systable_endscan(scan);
	relation_close(rel, AccessShareLock);
	if (found != nullptr)
		return &found->tuple;

	if (!IsBootstrapProcessingMode())
	{
		HeapTuple	keyrow = key_only_row(cache, cache->nkeys, keys);

		(void) create_entry(cache, keyrow, hash, true);
		heap_freetuple(keyrow);
	}
	return nullptr;
}

CatCacheList *
SearchCatCacheList(CatCache *cache, int nkeys, Datum v1, Datum v2, Datum v3, Datum v4)
{
	const Datum keys[CATCACHE_MAXKEYS] = {v1, v2, v3, v4};

	if (cache->tupdesc == nullptr)
		initialize_cache(cache);
	if (nkeys < 1 || nkeys > cache->nkeys)
		elog(ERROR, "list search of cache %d with %d keys", cache->id, nkeys);

	uint32		lhash = hash_keys(cache, nkeys, keys);

	for (VqCacheLink *l = cache->lists.next; l != &cache->lists; l = l->next)
	{
		CatCacheList *cl = container_of_link<CatCacheList>(l);

		if (cl->dead || cl->hash_value != lhash || cl->nkeys != nkeys ||
			!keys_match(cache, &cl->tuple, nkeys, keys))
			continue;
		link_move_front(&cache->lists, l);
		ResourceOwnerEnlargeCatCacheListRefs(CurrentResourceOwner);
		cl->refcount++;
		ResourceOwnerRememberCatCacheListRef(CurrentResourceOwner, cl);
		return cl;
	}

	ResourceOwnerEnlargeCatCacheListRefs(CurrentResourceOwner);

	/* A miss: the catalog is read with the cache's scan keys. */
	ScanKeyData skey[CATCACHE_MAXKEYS];

	fill_scan_keys(cache, keys, skey);

	/* The gathered entries, each with a temporary pin, in scan order. */
	int			ngathered = 0;
	int			maxgathered = 16;
	CatCacheTuple **gathered = palloc_array<CatCacheTuple *>(maxgathered);
	bool		ordered = false;

	VQ_TRY();
	{
		Relation	rel = heap_open(cache->reloid, AccessShareLock);
		SysScanDescriptor scan = systable_beginscan(rel, cache->indexoid, index_usable(cache), SnapshotNow,
													nkeys, skey);

		ordered = scan->indexRelation != nullptr;
		if (vq_catcache_scan_hook)
			vq_catcache_scan_hook(cache, nullptr);
		for (HeapTuple row; (row = systable_getnext(scan)) != nullptr;)
		{
			if (vq_catcache_scan_hook)
				vq_catcache_scan_hook(cache, row);

			uint32		hash = row_hash(cache, row);
			VqCacheLink *bucket = &cache->buckets[hash & (cache->nbuckets - 1)];
			CatCacheTuple *ct = nullptr;

			for (VqCacheLink *l = bucket->next; l != bucket; l = l->next)
			{
				CatCacheTuple *cand = container_of_link<CatCacheTuple>(l);

				if (!cand->dead && !cand->negative && cand->hash_value == hash && cand->list == nullptr &&
					ItemPointerEquals(&cand->tuple.t_self, &row->t_self))
				{
					ct = cand;
					break;
				}
			}
			if (ct == nullptr)
				ct = create_entry(cache, row, hash, false);
			if (ngathered == maxgathered)
			{
				maxgathered *= 2;
				gathered = static_cast<CatCacheTuple **>(repalloc(gathered, sizeof(CatCacheTuple *) * maxgathered));
			}
			gathered[ngathered++] = ct;
			ct->refcount++;
		}
		systable_endscan(scan);
		relation_close(rel, AccessShareLock);
	}
	VQ_CATCH();
	{
		for (int i = 0; i < ngathered; i++)
		{
			CatCacheTuple *ct = gathered[i];

			ct->refcount--;
			if (ct->dead && ct->refcount == 0 && (ct->list == nullptr || ct->list->refcount == 0))
				remove_entry(ct);
		}
		vq_re_throw();
	}
	VQ_END_TRY();

	HeapTuple	keyrow = key_only_row(cache, nkeys, keys);
	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);
	CatCacheList *cl = static_cast<CatCacheList *>(palloc0(sizeof(CatCacheList) +
														   sizeof(CatCacheTuple *) * Max(ngathered, 1)));

	cl->members = reinterpret_cast<CatCacheTuple **>(cl + 1);
	heap_copytuple_with_tuple(keyrow, &cl->tuple);
	SwitchToMemoryContext(old);
	heap_freetuple(keyrow);
	cl->cache = cache;
	cl->ordered = ordered;
	cl->nkeys = static_cast<int16>(nkeys);
	cl->hash_value = lhash;
	cl->n_members = ngathered;
	for (int i = 0; i < ngathered; i++)
	{
		CatCacheTuple *ct = gathered[i];

		cl->members[i] = ct;
		ct->list = cl;
		ct->refcount--;
		if (ct->dead)
			cl->dead = true;
	}
	pfree(gathered);
	link_push_front(&cache->lists, &cl->link);
	cl->refcount++;
	ResourceOwnerRememberCatCacheListRef(CurrentResourceOwner, cl);
	return cl;
}

/* Release. */

void
ReleaseCatCache(CatCacheTuple *ct)
{
	Assert(ct->refcount > 0);
	ct->refcount--;
	ResourceOwnerForgetCatCacheRef(CurrentResourceOwner, ct);
	if (ct->dead && ct->refcount == 0 && (ct->list == nullptr || ct->list->refcount == 0))
		remove_entry(ct);
}

void
ReleaseCatCacheList(CatCacheList *list)
{
	Assert(list->refcount > 0);
	list->refcount--;
	ResourceOwnerForgetCatCacheListRef(CurrentResourceOwner, list);
	if (list->dead && list->refcount == 0)
		remove_list(list);
}

/* Invalidation. */

static void
invalidate_lists(CatCache *cache)
{
	for (VqCacheLink *l = cache->lists.next; l != &cache->lists;)
	{
		CatCacheList *cl = container_of_link<CatCacheList>(l);

		l = l->next;
		if (cl->refcount > 0)
			cl->dead = true;
		else
			remove_list(cl);
	}
}

/*
 * Every entry of the bucket (with the hash value, unless all): pinned ones
 * and those of a pinned list die, the others go.  Removing an entry of an
 * unpinned list removes the list and may take members of this bucket with
 * it, so the walk starts over after such a removal.
 */
static void
invalidate_bucket(VqCacheLink *bucket, bool all, uint32 hash)
{
	bool		again = true;

	while (again)
	{
		again = false;
		for (VqCacheLink *l = bucket->next; l != bucket;)
		{
			CatCacheTuple *ct = container_of_link<CatCacheTuple>(l);

			l = l->next;
			if (!all && ct->hash_value != hash)
				continue;
			if (ct->refcount > 0 || (ct->list != nullptr && ct->list->refcount > 0))
				ct->dead = true;
			else
			{
				bool		inlist = ct->list != nullptr;

				remove_entry(ct);
				if (inlist)
				{
					again = true;
					break;
				}
			}
		}
	}
}

void
CatalogCacheIdInvalidate(int cacheId, uint32 hashValue)
{
	for (CatCache *cache = cache_list_head; cache != nullptr; cache = cache->next)
	{
		if (cache->id != cacheId)
			continue;
		invalidate_lists(cache);
		invalidate_bucket(&cache->buckets[hashValue & (cache->nbuckets - 1)], false, hashValue);
		return;
	}
}

static void
reset_cache(CatCache *cache)
{
	invalidate_lists(cache);
	for (int i = 0; i < cache->nbuckets; i++)
		invalidate_bucket(&cache->buckets[i], true, 0);
}

void
ResetCatalogCaches(void)
{
	for (CatCache *cache = cache_list_head; cache != nullptr; cache = cache->next)
		reset_cache(cache);
}

/* Every cache of the catalog forgets everything; their callbacks hear of every entry (hash value 0). */
void
CatalogCacheFlushCatalog(Oid catId)
{
	for (CatCache *cache = cache_list_head; cache != nullptr; cache = cache->next)
	{
		if (cache->reloid == catId)
		{
			reset_cache(cache);
			CallSyscacheCallbacks(cache->id, 0);
		}
	}
}

void
PrepareToInvalidateCacheTuple(Relation relation, HeapTuple tuple, HeapTuple newtuple,
							  void (*function) (int, uint32, Oid))
{
	Oid			reloid = RelationGetRelid(relation);

	for (CatCache *cache = cache_list_head; cache != nullptr; cache = cache->next)
	{
		if (cache->reloid != reloid)
			continue;
		if (cache->tupdesc == nullptr)
			initialize_cache(cache);

		uint32		hash = row_hash(cache, tuple);
		Oid			dbid = cache->relisshared ? InvalidOid : MyDatabaseId;

		function(cache->id, hash, dbid);
		if (newtuple != nullptr)
		{
			uint32		newhash = row_hash(cache, newtuple);

			if (newhash != hash)
				function(cache->id, newhash, dbid);
		}
	}
}

void
AtEOXact_CatCache(bool isCommit)
{
	(void) isCommit;
}

void
PrintCatCacheLeakWarning(CatCacheTuple *ct)
{
	elog(WARNING, "cache reference leak: cache %s (%d), tuple %u/%u has count %d",
		 ct->cache->relname, ct->cache->id, ItemPointerGetBlockNumber(&ct->tuple.t_self),
		 static_cast<unsigned>(ItemPointerGetOffsetNumber(&ct->tuple.t_self)), ct->refcount);
}

void
PrintCatCacheListLeakWarning(CatCacheList *list)
{
	elog(WARNING, "cache reference leak: cache %s (%d), list %p has count %d",
		 list->cache->relname, list->cache->id, static_cast<void *>(list), list->refcount);
}
