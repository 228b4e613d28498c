/*
 * vq_small_removal.cpp
 *	  Removal of collations and large objects, called by the dependency
 *	  walk: the catalog rows go by OID.
 */
#include "vortaq.h"

#include "catalog/vq_small_removal.h"

#include "access/nbtree.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_largeobject.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "commands/vq_remove_rows.h"
#include "utils/fmgroids.h"

/* stand-in [catalog-removal-routines] until the small catalog writers */
void
RemoveCollationById(Oid collationOid)
{
	vq_remove_cached_row(relation_oid::vq_collation, CollationByOid, collationOid,
						 "cache lookup failed for collation %u");
}

/* stand-in [catalog-removal-routines] until the small catalog writers */
void
LargeObjectDrop(Oid loid)
{
	vq_remove_row_by_oid(relation_oid::vq_largeobject_metadata, index_oid::vq_largeobject_metadata_oid_index, loid,
						 "large object %u does not exist");

	ScanKeyData key;

	ScanKeyInit(&key, Anum_vq_largeobject_loid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(loid));
	vq_remove_rows_by_key(relation_oid::vq_largeobject, index_oid::vq_largeobject_loid_pageno_index, 1, &key);
}
