/*
 * inheritance.cpp
 *	  Questions answered from the table inheritance catalog (vq_inherits):
 *	  whether a relation has children, its children and all its descendants
 *	  (locked as asked), whether one row type inherits from another.
 */
#include "vortaq.h"

#include "catalog/inheritance.h"

#include <algorithm>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/vq_class.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_inherits.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "nodes/vq_list.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_types.h"
#include "utils/palloc.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

// Answers inheritance questions from cached class rows and from index scans of vq_inherits.
// has_subclass reads one flag, and a false flag spares the other functions the scan.
// find_inheritance_children gathers, sorts and then locks the direct children, and
// find_all_inheritors repeats it for each relation it reaches on the way down. typeInheritsFrom
// walks the other way, from a row type's relation up through its parents. The lists returned
// belong to the caller.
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

List *
find_inheritance_children(Oid parentrelId, LOCKMODE lockmode)
{
	if (!has_subclass(parentrelId))
		return NIL;

	/* Sorted, so that every caller locks the children in the same order. */
	int			count = 0;
	int			capacity = 32;
	Oid		   *oids = static_cast<Oid *>(palloc(capacity * sizeof(Oid)));
	Relation	inhrel = heap_open(relation_oid::vq_inherits, AccessShareLock);
	ScanKeyData key;

	ScanKeyInit(&key, Anum_vq_inherits_inhparent, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(parentrelId));

	SysScanDescriptor scan = systable_beginscan(inhrel, index_oid::vq_inherits_inhparent_index, true,
												SnapshotNow, 1, &key);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		if (count == capacity)
		{
			// Grows before the store: the 33rd child finds count equal to the capacity of 32 and
			// gets room for 64.
			capacity *= 2;
			oids = static_cast<Oid *>(repalloc(oids, capacity * sizeof(Oid)));
		}
		oids[count++] = vq_row_fixed_part<FormData_vq_inherits>(tup)->inhrelid;
	}
	// The scan and the catalog are closed before the children are locked, so a long wait for a
	// child does not hold them open.
	systable_endscan(scan);
	relation_close(inhrel, AccessShareLock);
	std::sort(oids, oids + count);

	List	   *list = NIL;

	for (int i = 0; i < count; i++)
	{
		const Oid	child = oids[i];

		if (lockmode != NoLock)
		{
			LockRelationOid(child, lockmode);
			/* Dropped while we waited for the lock: left out. */
			if (!SearchSysCacheExists(RelationByOid, ObjectIdGetDatum(child)))
			{
				// The OID is not returned, so the caller could never release this lock.
				UnlockRelationOid(child, lockmode);
				continue;
			}
		}
		list = lappend_oid(list, child);
	}
	pfree(oids);
	return list;
}

// The two lists run in parallel: the second counts, for each relation, the parents through which
// it was reached. If B and C inherit from A, and D from both, the result is A, B, C, D with 0, 1,
// 1, 2. The starting relation comes first and is not locked here.
List *
find_all_inheritors(Oid parentrelId, LOCKMODE lockmode, List **numparents)
{
	List	   *rels_list = lappend_oid(NIL, parentrelId);
	List	   *rel_numparents = lappend_int(NIL, 0);

	/* The loop reaches the members appended on the way. */
	for (ListElement *l = list_head(rels_list); l != nullptr; l = lnext(l))
	{
		List	   *children = find_inheritance_children(lfirst_oid(l), lockmode);
		ListElement *lc;

		foreach(lc, children)
		{
			const Oid	child = lfirst_oid(lc);
			bool		found = false;
			ListElement *lo;
			ListElement *li;

			for (lo = list_head(rels_list), li = list_head(rel_numparents); lo != nullptr;
				 lo = lnext(lo), li = lnext(li))
			{
				if (lfirst_oid(lo) == child)
				{
					// Reached through a further parent: only the count rises, so the relation is
					// listed and expanded once.
					lfirst_int(li)++;
					found = true;
					break;
				}
			}
			if (!found)
			{
				rels_list = lappend_oid(rels_list, child);
				rel_numparents = lappend_int(rel_numparents, 1);
			}
		}
		list_free(children);
	}

	if (numparents != nullptr)
		*numparents = rel_numparents;
	else
		list_free(rel_numparents);
	return rels_list;
}

// False when either type has no relation behind it. A type does not inherit from itself, since
// only parents are compared with the target, not the starting relation.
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

		// With multiple inheritance, a shared ancestor can be queued more than once; its parents
		// are scanned only the first time.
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
