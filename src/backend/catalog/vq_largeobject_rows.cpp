/*
 * vq_largeobject_rows.cpp
 *	  The rows of large objects.  A large object exists when its row of
 *	  vq_largeobject_metadata does; its data pages are rows of
 *	  vq_largeobject keyed by the same OID, and go with it.
 */
#include "vortaq.h"

#include "catalog/vq_largeobject_rows.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/indexing.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_largeobject.h"
#include "catalog/vq_largeobject_metadata.h"
#include "catalog/vq_relation_oids.h"
#include "commands/vq_remove_rows.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

Oid
LargeObjectCreate(Oid loid)
{
	Relation	metaRel = heap_open(relation_oid::vq_largeobject_metadata, RowExclusiveLock);
	Datum		values[Natts_vq_largeobject_metadata] = {};
	bool		nulls[Natts_vq_largeobject_metadata] = {};

	values[Anum_vq_largeobject_metadata_lomowner - 1] = ObjectIdGetDatum(GetUserId());
	/* A null access list is the default one. */
	nulls[Anum_vq_largeobject_metadata_lomacl - 1] = true;

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(metaRel), values, nulls);

	if (OidIsValid(loid))
		HeapTupleHeaderSetOid(tup->t_data, loid);

	const Oid	result = simple_heap_insert(metaRel, tup);

	CatalogUpdateIndexes(metaRel, tup);
	heap_freetuple(tup);
	relation_close(metaRel, RowExclusiveLock);
	return result;
}

void
LargeObjectDrop(Oid loid)
{
	ScanKeyData key;

	ScanKeyInit(&key, ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(loid));

	Relation	metaRel = heap_open(relation_oid::vq_largeobject_metadata, RowExclusiveLock);
	SysScanDescriptor scan = systable_beginscan(metaRel, index_oid::vq_largeobject_metadata_oid_index, true,
												SnapshotNow, 1, &key);
	HeapTuple	tup = systable_getnext(scan);

	if (tup == nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("large object %u does not exist", loid)));
	simple_heap_delete(metaRel, &tup->t_self);
	systable_endscan(scan);
	relation_close(metaRel, RowExclusiveLock);

	/* Then its data pages. */
	ScanKeyInit(&key, Anum_vq_largeobject_loid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(loid));
	vq_remove_rows_by_key(relation_oid::vq_largeobject, index_oid::vq_largeobject_loid_pn_index, 1, &key);
}

bool
LargeObjectExists(Oid loid)
{
	return LargeObjectExistsInSnapshot(loid, SnapshotNow);
}

bool
LargeObjectExistsInSnapshot(Oid loid, Snapshot snapshot)
{
	ScanKeyData key;

	ScanKeyInit(&key, ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(loid));

	Relation	metaRel = heap_open(relation_oid::vq_largeobject_metadata, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan(metaRel, index_oid::vq_largeobject_metadata_oid_index, true,
												snapshot, 1, &key);
	const bool	found = systable_getnext(scan) != nullptr;

	systable_endscan(scan);
	relation_close(metaRel, AccessShareLock);
	return found;
}
