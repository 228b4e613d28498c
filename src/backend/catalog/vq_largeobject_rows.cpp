/*
 * vq_largeobject_rows.cpp
 *	  The rows of large objects.  A large object exists when its row of
 *	  vq_largeobject_metadata does; its data pages are rows of
 *	  vq_largeobject keyed by the same OID.
 */
#include "vortaq.h"

#include "catalog/vq_largeobject_rows.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "fmgr.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

bool
LargeObjectExists(Oid loid)
{
	ScanKeyData key;

	ScanKeyInit(&key, ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(loid));

	Relation	metaRel = heap_open(relation_oid::vq_largeobject_metadata, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan(metaRel, index_oid::vq_largeobject_metadata_oid_index, true,
												SnapshotNow, 1, &key);
	const bool	found = systable_getnext(scan) != nullptr;

	systable_endscan(scan);
	relation_close(metaRel, AccessShareLock);
	return found;
}
