/*
 * inheritance.cpp
 *	  Questions answered from the table inheritance catalog (vq_inherits).
 */
#include "vortaq.h"

#include "catalog/inheritance.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/vq_class.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_inherits.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "storage/lock.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_types.h"
#include "utils/palloc.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{


/* Whether the relation's row says it has (or had) inheritance children. */
bool
has_subclass(Oid relid)
{
	HeapTuple	tup = SearchSysCache(RelationByOid, ObjectIdGetDatum(relid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for relation %u", relid);
		__builtin_unreachable();
	}

	const bool	result = vq_row_fixed_part<FormData_vq_class>(tup)->relhassubclass;

	ReleaseSysCache(tup);
	return result;
}

}								/* namespace */

bool
typeInheritsFrom(Oid subclassTypeId, Oid superclassTypeId)
{
	const Oid	subclassRelid = get_typ_typrelid(subclassTypeId);
	const Oid	superclassRelid = get_typ_typrelid(superclassTypeId);

	if (!OidIsValid(subclassRelid) || !OidIsValid(superclassRelid))
		return false;
	if (!has_subclass(superclassRelid))
		return false;

	/* Breadth first up the parents, each relation visited once. */
	List	   *queue = lappend_oid(NIL, subclassRelid);
	List	   *visited = NIL;
	bool		result = false;
	Relation	inhrel = heap_open(relation_oid::vq_inherits, AccessShareLock);

	for (ListElement *cell = list_head(queue); cell != nullptr && !result; cell = lnext(cell))
	{
		const Oid	relid = lfirst_oid(cell);

		if (list_member_oid(visited, relid))
			continue;
		visited = lappend_oid(visited, relid);

		ScanKeyData key;

		ScanKeyInit(&key, Anum_vq_inherits_inhrelid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(relid));

		SysScanDescriptor scan = systable_beginscan(inhrel, index_oid::vq_inherits_inhrelid_inhseqno_index, true,
													SnapshotNow, 1, &key);
		HeapTuple	tup;

		while ((tup = systable_getnext(scan)) != nullptr)
		{
			const Oid	parent = vq_row_fixed_part<FormData_vq_inherits>(tup)->inhparent;

			if (parent == superclassRelid)
			{
				result = true;
				break;
			}
			queue = lappend_oid(queue, parent);
		}
		systable_endscan(scan);
	}
	relation_close(inhrel, AccessShareLock);
	list_free(visited);
	list_free(queue);
	return result;
}
