/*
 * vq_remove_rows.cpp
 *	  The row deletions the removal routines of the object classes share:
 *	  by OID through the catalog's OID index or its system cache, and by key;
 *	  and the writer of a catalog that keeps one text per key.
 */
#include "vortaq.h"

#include "commands/vq_remove_rows.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "storage/lock.h"
#include "catalog/indexing.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/inval.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

HeapTuple
vq_remove_row_by_oid(Oid catalogId, Oid oidIndexId, Oid objectId, const char *missingFormat, bool keepCopy)
{
	Relation	catalog = heap_open(catalogId, RowExclusiveLock);
	ScanKeyData key;

	ScanKeyInit(&key, ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(objectId));

	SysScanDescriptor scan = systable_beginscan(catalog, oidIndexId, true, SnapshotNow, 1, &key);
	HeapTuple	tuple = systable_getnext(scan);

	if (tuple == nullptr)
		elog(ERROR, missingFormat, objectId);
	simple_heap_delete(catalog, &tuple->t_self);

	HeapTuple	copy = keepCopy ? heap_copytuple(tuple) : nullptr;

	systable_endscan(scan);
	relation_close(catalog, RowExclusiveLock);
	return copy;
}

void
vq_remove_relation_part(Oid catalogId, Oid oidIndexId, Oid objectId, const char *missingFormat,
						AttrNumber relidColumn)
{
	HeapTuple	row = vq_remove_row_by_oid(catalogId, oidIndexId, objectId, missingFormat, true);
	Relation	catalog = heap_open(catalogId, AccessShareLock);
	bool		isnull;
	const Oid	relid = DatumGetObjectId(heap_getattr(row, relidColumn, RelationGetDescr(catalog), &isnull));

	relation_close(catalog, AccessShareLock);
	heap_freetuple(row);

	Relation	rel = relation_open(relid, AccessExclusiveLock);

	CacheInvalidateRelcache(rel);
	relation_close(rel, NoLock);
}

void
vq_remove_cached_row(Oid catalogId, int cacheId, Oid objectId, const char *missingFormat)
{
	Relation	catalog = heap_open(catalogId, RowExclusiveLock);
	HeapTuple	tuple = SearchSysCache(cacheId, ObjectIdGetDatum(objectId));

	if (tuple == nullptr)
		elog(ERROR, missingFormat, objectId);
	simple_heap_delete(catalog, &tuple->t_self);
	ReleaseSysCache(tuple);
	relation_close(catalog, RowExclusiveLock);
}

long
vq_remove_rows_by_key(Oid catalogId, Oid indexId, int nkeys, ScanKey keys)
{
	Relation	catalog = heap_open(catalogId, RowExclusiveLock);
	SysScanDescriptor scan = systable_beginscan(catalog, indexId, true, SnapshotNow, nkeys, keys);
	HeapTuple	tuple;
	long		count = 0;

	while ((tuple = systable_getnext(scan)) != nullptr)
	{
		simple_heap_delete(catalog, &tuple->t_self);
		count++;
	}
	systable_endscan(scan);
	relation_close(catalog, RowExclusiveLock);
	return count;
}

void
vq_store_keyed_text(Oid catalogId, Oid indexId, int nkeys, const ScanKeyData *keys, const char *text,
					LOCKMODE closeLock)
{
	Relation	catalog = heap_open(catalogId, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(catalog);
	const int	textColumn = nkeys + 1;

	Assert(desc->natts == textColumn);

	ScanKeyData scankeys[INDEX_MAX_KEYS];

	memcpy(scankeys, keys, sizeof(ScanKeyData) * static_cast<size_t>(nkeys));

	SysScanDescriptor scan = systable_beginscan(catalog, indexId, true, SnapshotNow, nkeys, scankeys);
	HeapTuple	oldtuple = systable_getnext(scan);
	HeapTuple	newtuple = nullptr;
	Datum		values[INDEX_MAX_KEYS + 1];
	bool		nulls[INDEX_MAX_KEYS + 1] = {};
	bool		replace[INDEX_MAX_KEYS + 1] = {};

	if (text != nullptr)
	{
		for (int i = 0; i < nkeys; i++)
			values[i] = keys[i].sk_argument;
		values[textColumn - 1] = PointerGetDatum(cstring_to_text(text));
	}
	if (oldtuple != nullptr && text == nullptr)
		simple_heap_delete(catalog, &oldtuple->t_self);
	else if (oldtuple != nullptr)
	{
		replace[textColumn - 1] = true;
		newtuple = heap_modify_tuple(oldtuple, desc, values, nulls, replace);
		simple_heap_update(catalog, &oldtuple->t_self, newtuple);
	}
	systable_endscan(scan);

	if (oldtuple == nullptr && text != nullptr)
	{
		newtuple = heap_form_tuple(desc, values, nulls);
		simple_heap_insert(catalog, newtuple);
	}
	if (newtuple != nullptr)
	{
		CatalogUpdateIndexes(catalog, newtuple);
		heap_freetuple(newtuple);
	}
	relation_close(catalog, closeLock);
}
