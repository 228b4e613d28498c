/*
 * syscache.cpp
 *	  The system caches' front end: the 62 caches of the cache table,
 *	  created on first use, searched by identifier; and the function and
 *	  language rows of the catalog decoded with C arrays.
 */
#include "vortaq.h"

#include <cstring>

#include "catalog/vq_language.h"
#include "fmgr.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_type_oids.h"
#include "utils/array.h"
#include "port/vq_qsort.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/memutils.h"
#include "utils/relcache.h"
#include "utils/syscache.h"

/* The caches by identifier, and every catalog and index OID of the table, sorted, without repeats. */
static CatCache *SysCache[vq_syscache_count];
// Two slots per cache, one for its catalog and one for its index; once the list is built only the
// first SysCacheRelationOidSize entries count.
static Oid	SysCacheRelationOid[2 * vq_syscache_count];
static int	SysCacheRelationOidSize = 0;

// Compares instead of subtracting because Oid is unsigned: 1 - 2 would wrap to 4294967295 rather
// than give a negative number.
static int
oid_compare(const void *a, const void *b)
{
	Oid			x = *static_cast<const Oid *>(a);
	Oid			y = *static_cast<const Oid *>(b);

	return x < y ? -1 : x > y ? 1 : 0;
}

void
InitCatalogCache(void)
{
	// Slot 0 is the first one the loop fills, so it doubles as the mark that the caches exist and
	// makes repeated calls cheap.
	if (SysCache[0] != nullptr)
		return;

	int			n = 0;

	for (int id = 0; id < vq_syscache_count; id++)
	{
		const VqCacheDescriptor &d = vq_syscache_table[id];

		SysCache[id] = InitCatCache(id, d.reloid, d.indoid, d.nkeys, d.key, d.nbuckets);
		if (SysCache[id] == nullptr)
			elog(ERROR, "could not initialize cache %u (%d)", d.reloid, id);
		SysCacheRelationOid[n++] = d.reloid;
		SysCacheRelationOid[n++] = d.indoid;
	}
	vq_qsort(SysCacheRelationOid, n, sizeof(Oid), oid_compare);

	// Sorting has put equal OIDs side by side, so comparing with the last one kept is enough: 10,
	// 10, 20, 30, 30 becomes 10, 20, 30 and kept ends at 3.
	int			kept = 1;

	for (int i = 1; i < n; i++)
		if (SysCacheRelationOid[i] != SysCacheRelationOid[kept - 1])
			SysCacheRelationOid[kept++] = SysCacheRelationOid[i];
	SysCacheRelationOidSize = kept;
}

static CatCache *
cache_by_id(int cacheId)
{
	InitCatalogCache();
	if (cacheId < 0 || cacheId >= vq_syscache_count || SysCache[cacheId] == nullptr)
	{
		ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg_internal("invalid cache ID: %d", cacheId)));
		__builtin_unreachable();
	}
	return SysCache[cacheId];
}

void
InitCatalogCachePhase2(void)
{
	InitCatalogCache();
	for (CatCache *cache : SysCache)
		InitCatCachePhase2(cache, true);
}

// A row found comes back pinned and must be handed to ReleaseSysCache; null means no match and
// leaves nothing to release.
HeapTuple
SearchSysCache(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
	return SearchCatCache(cache_by_id(cacheId), key1, key2, key3, key4);
}

// The cache entry is worked out from the tuple pointer itself, so pass the very pointer a search
// returned, not a copy and not null.
void
ReleaseSysCache(HeapTuple tuple)
{
	ReleaseCatCache(vq_catcache_entry_of(tuple));
}

/* A private copy of a pinned row (or null), the pin dropped. */
static HeapTuple
copy_and_release(HeapTuple tuple)
{
	if (tuple == nullptr)
		return nullptr;

	// Copy first: once the pin is gone the cached row may be freed.
	HeapTuple	copy = heap_copytuple(tuple);

	ReleaseSysCache(tuple);
	return copy;
}

HeapTuple
SearchSysCacheCopy(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
	return copy_and_release(SearchSysCache(cacheId, key1, key2, key3, key4));
}

bool
SearchSysCacheExists(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
	HeapTuple	tuple = SearchSysCache(cacheId, key1, key2, key3, key4);

	if (tuple == nullptr)
		return false;
	ReleaseSysCache(tuple);
	return true;
}

// InvalidOid has two meanings here: no row matched, or the catalog's rows carry no OID.
Oid
GetSysCacheOid(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
	HeapTuple	tuple = SearchSysCache(cacheId, key1, key2, key3, key4);

	if (tuple == nullptr)
		return InvalidOid;

	// Indexing SysCache directly is fine because the search above has already checked cacheId.
	Oid			oid = SysCache[cacheId]->tupdesc->tdhasoid ? HeapTupleGetOid(tuple) : InvalidOid;

	ReleaseSysCache(tuple);
	return oid;
}

HeapTuple
SearchSysCacheAttName(Oid relid, const char *attname)
{
	HeapTuple	tuple = SearchSysCache(AttributeByName, ObjectIdGetDatum(relid), CStringGetDatum(attname));

	if (tuple == nullptr)
		return nullptr;

	const auto *att = reinterpret_cast<const AttributeRecord *>(reinterpret_cast<const char *>(tuple->t_data) +
																 tuple->t_data->t_hoff);

	// The row of a dropped column counts as missing. Its pin is dropped here, since a caller that
	// receives null has nothing to release.
	if (att->attisdropped)
	{
		ReleaseSysCache(tuple);
		return nullptr;
	}
	return tuple;
}

HeapTuple
SearchSysCacheCopyAttName(Oid relid, const char *attname)
{
	return copy_and_release(SearchSysCacheAttName(relid, attname));
}

bool
SearchSysCacheExistsAttName(Oid relid, const char *attname)
{
	HeapTuple	tuple = SearchSysCacheAttName(relid, attname);

	if (tuple == nullptr)
		return false;
	ReleaseSysCache(tuple);
	return true;
}

// A by-reference result points into tup, so keep the tuple pinned until the value has been used or
// copied.
Datum
SysCacheGetAttr(int cacheId, HeapTuple tup, AttrNumber attributeNumber, bool *isNull)
{
	CatCache   *cache = cache_by_id(cacheId);

	if (cache->tupdesc == nullptr)
		InitCatCachePhase2(cache, false);
	return heap_getattr(tup, attributeNumber, cache->tupdesc, isNull);
}

// The string is a fresh allocation and outlives the tuple; a null column gives a null pointer.
char *
SysCacheGetText(int cacheId, HeapTuple tup, AttrNumber attributeNumber)
{
	bool		isnull;
	Datum		d = SysCacheGetAttr(cacheId, tup, attributeNumber, &isnull);

	return isnull ? nullptr : text_to_cstring(reinterpret_cast<struct varlena *>(DatumGetPointer(d)));
}

// lookup_type_row stores this value with its entry, and TypeRowInvalidate compares it with the
// hash an invalidation brings.
uint32
GetSysCacheHashValue(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
	return GetCatCacheHashValue(cache_by_id(cacheId), key1, key2, key3, key4);
}

CatCacheList *
SearchSysCacheList(int cacheId, int nkeys, Datum key1, Datum key2, Datum key3, Datum key4)
{
	return SearchCatCacheList(cache_by_id(cacheId), nkeys, key1, key2, key3, key4);
}

bool
RelationSupportsSysCache(Oid relid)
{
	InitCatalogCache();

	// Binary search, relying on the sorted list. With 10, 20, 30 and relid 25, it probes 20, then
	// 30, then low (2) passes high (1) and the answer is false.
	int			low = 0;
	int			high = SysCacheRelationOidSize - 1;

	while (low <= high)
	{
		int			middle = low + (high - low) / 2;

		if (SysCacheRelationOid[middle] == relid)
			return true;
		if (SysCacheRelationOid[middle] < relid)
			low = middle + 1;
		else
			high = middle - 1;
	}
	return false;
}

const FormData_vq_language *
vq_language_row(Oid langid)
{
	HeapTuple	tup = SearchSysCache(LanguageByOid, ObjectIdGetDatum(langid));

	if (tup == nullptr)
		return nullptr;

	// The copy lives in the caller's current memory context, so it stays usable after the pin is
	// dropped.
	FormData_vq_language *row = palloc_object<FormData_vq_language>();

	*row = *vq_row_fixed_part<FormData_vq_language>(tup);
	ReleaseSysCache(tup);
	return row;
}
