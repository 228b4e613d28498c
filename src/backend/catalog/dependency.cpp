/*
 * dependency.cpp
 *	  Recording of dependencies between database objects: the rows of
 *	  vq_depend, written, deleted and asked about.  Each row says that one
 *	  object (or one column of a relation) depends on another, and how.
 */
#include "vortaq.h"

#include "catalog/dependency.h"
#include "catalog/dependency_scan.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/indexing.h"
#include "catalog/objectaddress.h"
#include "catalog/vq_depend.h"
#include "catalog/vq_relation_oids.h"
#include "commands/extension.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "storage/lock.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_rels.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

namespace
{

/*
 * Deletes the object's rows (every sub-id) that keep answers true; their
 * number.
 */
template<typename Keep>
long
delete_depender_rows(Oid classId, Oid objectId, Keep matches)
{
	long		count = 0;
	// RowExclusiveLock lets other sessions read and write vq_depend at the same time. It is
	// released again at relation_close, not held to the end of the transaction.
	Relation	depRel = heap_open(relation_oid::vq_depend, RowExclusiveLock);
	ScanKeyData keys[3];
	// Two keys only, so the scan returns the rows of the object and of all its columns; any
	// narrower choice is left to the predicate.
	const int	nkeys = depend_keys(keys, false, classId, objectId, false, 0);
	SysScanDescriptor scan = systable_beginscan(depRel, kDependDependerIndex, true, SnapshotNow, nkeys, keys);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		// A row for which the predicate answers false stays in the catalog and is not counted.
		if (!matches(depend_row(tup)))
			continue;
		simple_heap_delete(depRel, &tup->t_self);
		count++;
	}
	systable_endscan(scan);
	relation_close(depRel, RowExclusiveLock);
	return count;
}

/*
 * Reads the rows of one object, as depending object or (byReference) as
 * referenced object, under AccessShareLock, until visit answers true.
 */
template<typename Visit>
void
scan_depend_rows(bool byReference, Oid classId, Oid objectId, bool withSubId, Visit visit)
{
	Relation	depRel = heap_open(relation_oid::vq_depend, AccessShareLock);
	ScanKeyData keys[3];
	const int	nkeys = depend_keys(keys, byReference, classId, objectId, withSubId, 0);
	SysScanDescriptor scan = systable_beginscan(depRel, byReference ? kDependReferenceIndex : kDependDependerIndex,
												true, SnapshotNow, nkeys, keys);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		// The row belongs to the scan and may be gone after the next fetch, so the visitors copy
		// out the OIDs they need rather than keep the pointer.
		if (visit(depend_row(tup)))
			break;
	}
	systable_endscan(scan);
	relation_close(depRel, AccessShareLock);
}

}								/* namespace */

// Builds equality keys for one side of vq_depend and returns how many were filled. The caller must
// scan the index of the same side: kDependReferenceIndex when byReference, kDependDependerIndex
// otherwise. For example, (keys, true, c, o, true, 0) yields refclassid = c, refobjid = o,
// refobjsubid = 0 and returns 3.
int
depend_keys(ScanKeyData *keys, bool byReference, Oid classId, Oid objectId, bool withSubId, int32 subId)
{
	ScanKeyInit(&keys[0], byReference ? Anum_vq_depend_refclassid : Anum_vq_depend_classid, BTREE_EQUAL, fn_oid::oideq,
				ObjectIdGetDatum(classId));
	ScanKeyInit(&keys[1], byReference ? Anum_vq_depend_refobjid : Anum_vq_depend_objid, BTREE_EQUAL, fn_oid::oideq,
				ObjectIdGetDatum(objectId));
	// Without the third key subId is ignored and every sub-id matches, which is why callers can
	// pass 0 there. Asking for sub-id 0 itself needs withSubId set.
	if (!withSubId)
		return 2;
	ScanKeyInit(&keys[2], byReference ? Anum_vq_depend_refobjsubid : Anum_vq_depend_objsubid, BTREE_EQUAL,
				fn_oid::int4eq,
				Int32GetDatum(subId));
	return 3;
}

// Reads just the first row that references the object, which is enough only while a pinned object
// has no other referencing rows. recordMultipleDependencies keeps that rule by storing nothing for
// pinned objects. The sub-id is not looked at, so a column of a pinned relation counts as pinned
// too.
bool
object_is_pinned(const ObjectAddress *object, Relation dependRelation)
{
	ScanKeyData keys[3];
	const int	nkeys = depend_keys(keys, true, object->classId, object->objectId, false, 0);
	SysScanDescriptor scan = systable_beginscan(dependRelation, kDependReferenceIndex, true, SnapshotNow,
												nkeys, keys);
	HeapTuple	tup = systable_getnext(scan);

	/* A pinned object has its pin row and no other row referencing it. */
	const bool	pinned = tup != nullptr && depend_row(tup)->deptype == DEPENDENCY_PIN;

	systable_endscan(scan);
	return pinned;
}

void
recordDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced, DependencyKind behavior)
{
	recordMultipleDependencies(depender, referenced, 1, behavior);
}

// Writes one row per unpinned referenced object, all with the same depender and kind. Duplicates
// in the array are not filtered here; the expression routines sort and dedupe their lists before
// calling.
void
recordMultipleDependencies(const ObjectAddress *depender, const ObjectAddress *referenced, int nreferenced,
						   DependencyKind behavior)
{
	/* Cluster initialisation records the bootstrap objects' dependencies afterwards. */
	if (nreferenced <= 0 || IsBootstrapProcessingMode())
		return;

	Relation	depRel = heap_open(relation_oid::vq_depend, RowExclusiveLock);
	// The indexes are opened at the first row actually stored, so a list made up of pinned objects
	// alone never opens them.
	CatalogIndexSet indstate = nullptr;
	bool		opened = false;

	for (int i = 0; i < nreferenced; i++)
	{
		const ObjectAddress *ref = &referenced[i];

		/* Pinned objects can never be dropped: a dependency on one is not stored. */
		if (object_is_pinned(ref, depRel))
			continue;

		Datum		values[Natts_vq_depend];
		bool		nulls[Natts_vq_depend] = {};

		// Anum_ constants count columns from 1 and the array from 0, hence the - 1 on each.
		values[Anum_vq_depend_classid - 1] = ObjectIdGetDatum(depender->classId);
		values[Anum_vq_depend_objid - 1] = ObjectIdGetDatum(depender->objectId);
		values[Anum_vq_depend_objsubid - 1] = Int32GetDatum(depender->objectSubId);
		values[Anum_vq_depend_refclassid - 1] = ObjectIdGetDatum(ref->classId);
		values[Anum_vq_depend_refobjid - 1] = ObjectIdGetDatum(ref->objectId);
		values[Anum_vq_depend_refobjsubid - 1] = Int32GetDatum(ref->objectSubId);
		values[Anum_vq_depend_deptype - 1] = CharGetDatum(static_cast<char>(behavior));

		HeapTuple	tup = heap_form_tuple(RelationGetDescr(depRel), values, nulls);

		// The heap insert comes before the index insert, because the index entries must point at
		// the place where the row was stored.
		simple_heap_insert(depRel, tup);
		if (!opened)
		{
			indstate = CatalogOpenIndexes(depRel);
			opened = true;
		}
		CatalogIndexInsert(indstate, tup);
		heap_freetuple(tup);
	}
	if (opened)
		CatalogCloseIndexes(indstate);
	relation_close(depRel, RowExclusiveLock);
}

// Makes the object a member of the extension whose script is running; outside such a script it
// does nothing.
void
recordDependencyOnCurrentExtension(const ObjectAddress *object, bool isReplace)
{
	if (!creating_extension)
		return;

	/* A replaced object keeps the membership it has; one of another extension cannot be taken over. */
	if (isReplace)
	{
		// InvalidOid here means the replaced object belongs to no extension; it then passes both
		// tests below and is recorded as a new member.
		const Oid	oldext = getExtensionOfObject(object->classId, object->objectId);

		if (oldext == CurrentExtensionObject)
			return;
		if (OidIsValid(oldext))
			ereport(ERROR,
					(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
					 errmsg("%s is already a member of extension \"%s\"", getObjectDescription(object),
							get_extension_name(oldext))));
	}

	const ObjectAddress extension = {relation_oid::vq_extension, CurrentExtensionObject, 0};

	recordDependencyOn(object, &extension, DEPENDENCY_EXTENSION);
}

long
deleteDependencyRecordsFor(Oid classId, Oid objectId, bool skipExtensionDeps)
{
	return delete_depender_rows(classId, objectId, [skipExtensionDeps](const FormData_vq_depend *dep) {
		// With skipExtensionDeps set, an extension row gives !(true && true) = false and survives,
		// so the object keeps its membership; with it clear, every row goes.
		return !(skipExtensionDeps && dep->deptype == DEPENDENCY_EXTENSION);
	});
}

long
deleteDependencyRecordsForClass(Oid classId, Oid objectId, Oid refclassId, char deptype)
{
	return delete_depender_rows(classId, objectId, [refclassId, deptype](const FormData_vq_depend *dep) {
		return dep->refclassid == refclassId && dep->deptype == deptype;
	});
}

// Repoints the object's rows from one referenced object to another of the same class and returns
// how many rows were changed. 0 means that no such dependency was recorded, which is not an error
// here.
long
changeDependencyFor(Oid classId, Oid objectId, Oid refClassId, Oid oldRefObjectId, Oid newRefObjectId)
{
	Relation	depRel = heap_open(relation_oid::vq_depend, RowExclusiveLock);
	const ObjectAddress oldObject = {refClassId, oldRefObjectId, 0};
	const ObjectAddress newObject = {refClassId, newRefObjectId, 0};

	/* A pinned object has no rows that could be moved. */
	if (object_is_pinned(&oldObject, depRel))
	{
		char	   *description = getObjectDescription(&oldObject);

		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot remove dependency on %s because it is a system object", description)));
	}

	/* A dependency on a pinned object is not stored: moving onto one deletes the row. */
	const bool	newIsPinned = object_is_pinned(&newObject, depRel);
	long		count = 0;
	ScanKeyData keys[3];
	const int	nkeys = depend_keys(keys, false, classId, objectId, false, 0);
	SysScanDescriptor scan = systable_beginscan(depRel, kDependDependerIndex, true, SnapshotNow, nkeys, keys);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		const FormData_vq_depend *dep = depend_row(tup);

		// The index is keyed by the depending object, so the referenced side is filtered here.
		// refobjsubid is not compared: rows for columns of the old object move as well and keep
		// their column number and kind.
		if (dep->refclassid != refClassId || dep->refobjid != oldRefObjectId)
			continue;
		if (newIsPinned)
			simple_heap_delete(depRel, &tup->t_self);
		else
		{
			// The scanned tuple must not be modified in place, so the change is made in a private
			// copy. Its fixed columns begin t_hoff bytes after the start of the tuple header.
			HeapTuple	copy = heap_copytuple(tup);

			auto	   *row = reinterpret_cast<FormData_vq_depend *>(reinterpret_cast<char *>(copy->t_data) +
																 copy->t_data->t_hoff);

			row->refobjid = newRefObjectId;
			simple_heap_update(depRel, &copy->t_self, copy);
			// refobjid is part of the reference index's key, so the new row version needs index
			// entries of its own, or lookups by the new object would miss it.
			CatalogUpdateIndexes(depRel, copy);
			heap_freetuple(copy);
		}
		count++;
	}
	systable_endscan(scan);
	relation_close(depRel, RowExclusiveLock);
	return count;
}

// Returns the extension of the first membership row found, or InvalidOid when the object is no
// member.
Oid
getExtensionOfObject(Oid classId, Oid objectId)
{
	Oid			result = InvalidOid;

	scan_depend_rows(false, classId, objectId, false, [&result](const FormData_vq_depend *dep) {
		if (dep->refclassid != relation_oid::vq_extension || dep->deptype != DEPENDENCY_EXTENSION)
			return false;
		result = dep->refobjid;
		return true;
	});
	return result;
}

// A sequence is owned when it has an AUTO dependency on a relation. The table and column are
// written only when the answer is true; otherwise the caller's variables stay untouched.
bool
sequenceIsOwned(Oid seqId, Oid *tableId, int32 *colId)
{
	bool		found = false;

	scan_depend_rows(false, relation_oid::vq_class, seqId, false, [&](const FormData_vq_depend *dep) {
		if (dep->refclassid != relation_oid::vq_class || dep->deptype != DEPENDENCY_AUTO)
			return false;
		*tableId = dep->refobjid;
		*colId = dep->refobjsubid;
		found = true;
		return true;
	});
	return found;
}

// Deletes the same kind of row that sequenceIsOwned looks for; for a sequence without an owner
// nothing matches and nothing happens.
void
markSequenceUnowned(Oid seqId)
{
	deleteDependencyRecordsForClass(relation_oid::vq_class, seqId, relation_oid::vq_class, DEPENDENCY_AUTO);
}

List *
getOwnedSequences(Oid relid)
{
	List	   *result = NIL;

	// Scans without a sub-id so that rows pointing at any column of the table are seen. The
	// visitor answers false even after a match, because a table can own several sequences.
	scan_depend_rows(true, relation_oid::vq_class, relid, false, [&result](const FormData_vq_depend *dep) {
		/* A sequence owned by a column: its whole-object row pointing at that column. */
		if (dep->classid == relation_oid::vq_class && dep->objsubid == 0 && dep->refobjsubid != 0 &&
			dep->deptype == DEPENDENCY_AUTO && get_rel_relkind(dep->objid) == 'S')
			result = lappend_oid(result, dep->objid);
		return false;
	});
	return result;
}

// Finds the index that depends internally on the constraint, or InvalidOid if there is none.
// get_index_constraint follows the same row from the other end.
Oid
get_constraint_index(Oid constraintId)
{
	Oid			indexId = InvalidOid;

	scan_depend_rows(true, relation_oid::vq_constraint, constraintId, true, [&indexId](const FormData_vq_depend *dep) {
		// The row must be for a whole relation, and the relkind test admits indexes alone; other
		// rows are passed over and the scan goes on.
		if (dep->classid != relation_oid::vq_class || dep->objsubid != 0 || dep->deptype != DEPENDENCY_INTERNAL ||
			get_rel_relkind(dep->objid) != 'i')
			return false;
		indexId = dep->objid;
		return true;
	});
	return indexId;
}

Oid
get_index_constraint(Oid indexId)
{
	Oid			constraintId = InvalidOid;

	// Passing true with the fixed sub-id 0 limits the scan to the index's whole-object rows.
	scan_depend_rows(false, relation_oid::vq_class, indexId, true, [&constraintId](const FormData_vq_depend *dep) {
		if (dep->refclassid != relation_oid::vq_constraint || dep->refobjsubid != 0 ||
			dep->deptype != DEPENDENCY_INTERNAL)
			return false;
		constraintId = dep->refobjid;
		return true;
	});
	return constraintId;
}
