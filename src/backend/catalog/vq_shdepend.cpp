/*
 * vq_shdepend.cpp
 *	  Dependencies of objects on roles, databases and tablespaces: the rows
 *	  of the shared catalog vq_shdepend, which every database sees.  A row
 *	  says that a role owns an object ('o') or is named in its access list
 *	  ('a'); pin rows ('p') written at cluster creation mark shared objects
 *	  that no other row may reference.  The rows let a role's drop see what
 *	  still needs it in every database, and drive DROP OWNED and REASSIGN
 *	  OWNED; database creation and drop copy and delete a database's rows.
 *
 * Every row that references a role or database is written only after a
 * share lock on that object has been taken and its existence checked again,
 * so a role dropped while the writer waited makes the writer fail instead
 * of leaving a row that points at nothing.
 */
#include "vortaq.h"

#include "catalog/dependency.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/indexing.h"
#include "catalog/objectaddress.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_shdepend.h"
#include "commands/alter.h"
#include "commands/dbcommands.h"
#include "commands/event_trigger.h"
#include "commands/defrem.h"
#include "commands/schemacmds.h"
#include "commands/tablecmds.h"
#include "commands/typecmds.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

constexpr Oid kDependerIndex = index_oid::vq_shdepend_dbid_classid_objid_objsubid_index;
constexpr Oid kReferenceIndex = index_oid::vq_shdepend_refclassid_refobjid_index;

/* Lines of the client's dependency report before the rest goes to the server log only. */
constexpr int kMaxReportedDeps = 100;

const FormData_vq_shdepend *
shdep_row(HeapTuple tup)
{
	return vq_row_fixed_part<FormData_vq_shdepend>(tup);
}

/* The database a depending object of the catalog lives in: none for a shared catalog. */
Oid
database_of_class(Oid classId)
{
	return IsSharedRelation(classId) ? InvalidOid : MyDatabaseId;
}

void
oid_key(ScanKeyData *key, AttrNumber attno, Oid value)
{
	ScanKeyInit(key, attno, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(value));
}

/* Calls visit with every row that references the shared object, in index order. */
template<typename Visit>
void
scan_references(Relation shdepRel, Oid refClassId, Oid refObjectId, Visit visit)
{
	ScanKeyData keys[2];

	oid_key(&keys[0], Anum_vq_shdepend_refclassid, refClassId);
	oid_key(&keys[1], Anum_vq_shdepend_refobjid, refObjectId);

	SysScanDescriptor scan = systable_beginscan(shdepRel, kReferenceIndex, true, SnapshotNow, 2, keys);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
		visit(tup);
	systable_endscan(scan);
}

/*
 * Calls visit with every row of the depending object (its sub-id's only,
 * unless allSubIds) in the database its catalog belongs to.
 */
template<typename Visit>
void
scan_dependers(Relation shdepRel, Oid dbid, Oid classId, Oid objectId, int32 objsubId, bool allSubIds,
			   Visit visit)
{
	ScanKeyData keys[4];

	oid_key(&keys[0], Anum_vq_shdepend_dbid, dbid);
	oid_key(&keys[1], Anum_vq_shdepend_classid, classId);
	oid_key(&keys[2], Anum_vq_shdepend_objid, objectId);
	ScanKeyInit(&keys[3], Anum_vq_shdepend_objsubid, BTREE_EQUAL, fn_oid::int4eq, Int32GetDatum(objsubId));

	SysScanDescriptor scan = systable_beginscan(shdepRel, kDependerIndex, true, SnapshotNow, allSubIds ? 3 : 4,
												keys);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
		visit(tup);
	systable_endscan(scan);
}

/* Whether the shared object is pinned: the first row referencing it is its pin row. */
bool
shared_object_is_pinned(Oid classId, Oid objectId, Relation shdepRel)
{
	ScanKeyData keys[2];

	oid_key(&keys[0], Anum_vq_shdepend_refclassid, classId);
	oid_key(&keys[1], Anum_vq_shdepend_refobjid, objectId);

	SysScanDescriptor scan = systable_beginscan(shdepRel, kReferenceIndex, true, SnapshotNow, 2, keys);
	HeapTuple	tup = systable_getnext(scan);
	const bool	pinned = tup != nullptr && shdep_row(tup)->deptype == SHARED_DEPENDENCY_PIN;

	systable_endscan(scan);
	return pinned;
}

/* Locks the referenced object, then inserts one row with its index entries. */
void
shdep_insert_row(Relation shdepRel, Oid dbid, Oid classId, Oid objectId, int32 objsubId, Oid refClassId,
				 Oid refObjectId, SharedDependencyKind kind)
{
	shdepLockAndCheckObject(refClassId, refObjectId);

	Datum		values[Natts_vq_shdepend];
	bool		nulls[Natts_vq_shdepend] = {};

	values[Anum_vq_shdepend_dbid - 1] = ObjectIdGetDatum(dbid);
	values[Anum_vq_shdepend_classid - 1] = ObjectIdGetDatum(classId);
	values[Anum_vq_shdepend_objid - 1] = ObjectIdGetDatum(objectId);
	values[Anum_vq_shdepend_objsubid - 1] = Int32GetDatum(objsubId);
	values[Anum_vq_shdepend_refclassid - 1] = ObjectIdGetDatum(refClassId);
	values[Anum_vq_shdepend_refobjid - 1] = ObjectIdGetDatum(refObjectId);
	values[Anum_vq_shdepend_deptype - 1] = CharGetDatum(static_cast<char>(kind));

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(shdepRel), values, nulls);

	simple_heap_insert(shdepRel, tup);
	CatalogUpdateIndexes(shdepRel, tup);
	heap_freetuple(tup);
}

/*
 * Deletes the depending object's rows (of its sub-id, or of all) that also
 * match the referenced class, object and kind, where these are not 0.
 */
void
shdep_delete_rows(Relation shdepRel, Oid classId, Oid objectId, int32 objsubId, bool allSubIds, Oid refClassId,
				  Oid refObjectId, char kind)
{
	scan_dependers(shdepRel, database_of_class(classId), classId, objectId, objsubId, allSubIds,
				   [&](HeapTuple tup) {
					   const FormData_vq_shdepend *row = shdep_row(tup);

					   if ((refClassId != InvalidOid && row->refclassid != refClassId) ||
						   (refObjectId != InvalidOid && row->refobjid != refObjectId) ||
						   (kind != 0 && row->deptype != kind))
						   return;
					   simple_heap_delete(shdepRel, &tup->t_self);
				   });
}

/*
 * Points the depending object's row of the kind at the new referenced
 * object: updated, inserted, or deleted when the new object is pinned.
 */
void
shdepChangeDep(Relation shdepRel, Oid classId, Oid objectId, int32 objsubId, Oid refClassId, Oid refObjectId,
			   SharedDependencyKind kind)
{
	const Oid	dbid = database_of_class(classId);
	HeapTuple	old = nullptr;

	shdepLockAndCheckObject(refClassId, refObjectId);

	scan_dependers(shdepRel, dbid, classId, objectId, objsubId, false, [&](HeapTuple tup) {
		if (shdep_row(tup)->deptype != kind)
			return;
		if (old != nullptr)
			elog(ERROR, "multiple vq_shdepend entries for object %u/%u/%d deptype %c", classId, objectId,
				 objsubId, kind);
		old = heap_copytuple(tup);
	});

	if (shared_object_is_pinned(refClassId, refObjectId, shdepRel))
	{
		/* A pinned owner needs no row. */
		if (old != nullptr)
			simple_heap_delete(shdepRel, &old->t_self);
	}
	else if (old != nullptr)
	{
		auto	   *row = reinterpret_cast<FormData_vq_shdepend *>(reinterpret_cast<char *>(old->t_data) +
																old->t_data->t_hoff);

		row->refclassid = refClassId;
		row->refobjid = refObjectId;
		simple_heap_update(shdepRel, &old->t_self, old);
		CatalogUpdateIndexes(shdepRel, old);
	}
	else
		shdep_insert_row(shdepRel, dbid, classId, objectId, objsubId, refClassId, refObjectId, kind);

	if (old != nullptr)
		heap_freetuple(old);
}

/*
 * Takes the role lists of the old and new access list and leaves in each
 * only the roles the other lacks (both sorted ascending as unsigned);
 * returns the new counts through the arguments.
 */
void
drop_common_oids(Oid *left, int *nleft, Oid *right, int *nright)
{
	int			i = 0;
	int			j = 0;
	int			keptLeft = 0;
	int			keptRight = 0;

	while (i < *nleft && j < *nright)
	{
		if (left[i] == right[j])
		{
			i++;
			j++;
		}
		else if (left[i] < right[j])
			left[keptLeft++] = left[i++];
		else
			right[keptRight++] = right[j++];
	}
	while (i < *nleft)
		left[keptLeft++] = left[i++];
	while (j < *nright)
		right[keptRight++] = right[j++];
	*nleft = keptLeft;
	*nright = keptRight;
}

/* The line of the dependency report for one row of the current database or a shared object. */
void
append_dependency_line(StringInfo text, const FormData_vq_shdepend *row)
{
	const ObjectAddress object = {row->classid, row->objid, row->objsubid};
	char	   *description = getObjectDescription(&object);

	if (text->content_length > 0)
		appendStringInfoChar(text, '\n');
	if (row->deptype == SHARED_DEPENDENCY_OWNER)
		appendStringInfo(text, "owner of %s", description);
	else if (row->deptype == SHARED_DEPENDENCY_ACL)
		appendStringInfo(text, "privileges for %s", description);
	else
		elog(ERROR, "unrecognized dependency type: %d", static_cast<int>(row->deptype));
	pfree(description);
}

/* The objects of one other database that depend on the object, counted. */
struct RemoteDatabaseCount
{
	Oid			dbOid;
	int			count;
};

void
append_remote_line(StringInfo text, const RemoteDatabaseCount &remote)
{
	const ObjectAddress database = {relation_oid::vq_database, remote.dbOid, 0};
	char	   *description = getObjectDescription(&database);

	if (text->content_length > 0)
		appendStringInfoChar(text, '\n');
	if (remote.count == 1)
		appendStringInfo(text, "%d object in %s", remote.count, description);
	else
		appendStringInfo(text, "%d objects in %s", remote.count, description);
	pfree(description);
}

/* The role of a DROP or REASSIGN OWNED, by name for the messages. */
char *
role_name_of(Oid roleid)
{
	const ObjectAddress role = {relation_oid::vq_authid, roleid, 0};

	return getObjectDescription(&role);
}

/* Changes the owner of one object of a REASSIGN OWNED row. */
void
reassign_one_owner(const FormData_vq_shdepend *row, Oid newRole)
{
	switch (row->classid)
	{
		case relation_oid::vq_type:
			AlterTypeOwner_oid(row->objid, newRole, true);
			return;
		case relation_oid::vq_namespace:
			AlterSchemaOwner_oid(row->objid, newRole);
			return;
		case relation_oid::vq_class:
			/* Indexes and owned sequences may come before their table: no direct-change refusal. */
			ATExecChangeOwner(row->objid, newRole, true, AccessExclusiveLock);
			return;
		case relation_oid::vq_default_acl:
		case relation_oid::vq_user_mapping:
			/* Left with their role; DROP OWNED removes them. */
			return;
		case relation_oid::vq_foreign_server:
			AlterForeignServerOwner_oid(row->objid, newRole);
			return;
		case relation_oid::vq_foreign_data_wrapper:
			AlterForeignDataWrapperOwner_oid(row->objid, newRole);
			return;
		case relation_oid::vq_event_trigger:
			AlterEventTriggerOwner_oid(row->objid, newRole);
			return;
		case relation_oid::vq_collation:
		case relation_oid::vq_conversion:
		case relation_oid::vq_operator:
		case relation_oid::vq_proc:
		case relation_oid::vq_language:
		case relation_oid::vq_largeobject:
		case relation_oid::vq_opfamily:
		case relation_oid::vq_opclass:
		case relation_oid::vq_extension:
		case relation_oid::vq_tablespace:
		case relation_oid::vq_database:
		case relation_oid::vq_ts_config:
		case relation_oid::vq_ts_dict:
		{
			/* A large object's owner lives in its metadata row. */
			const Oid	catalog = row->classid == relation_oid::vq_largeobject
				? relation_oid::vq_largeobject_metadata
				: row->classid;
			Relation	rel = heap_open(catalog, RowExclusiveLock);

			AlterObjectOwner_internal(rel, row->objid, newRole);
			relation_close(rel, NoLock);
			return;
		}
		default:
			elog(ERROR, "unexpected classid %u", row->classid);
	}
}

}								/* namespace */

void
shdepLockAndCheckObject(Oid classId, Oid objectId)
{
	LockSharedObject(classId, objectId, 0, AccessShareLock);

	if (classId == relation_oid::vq_authid)
	{
		if (!SearchSysCacheExists(RoleByOid, ObjectIdGetDatum(objectId)))
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
							errmsg("role %u was concurrently dropped", objectId)));
	}
	else if (classId == relation_oid::vq_database)
	{
		char	   *name = get_database_name(objectId);

		if (name == nullptr)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
							errmsg("database %u was concurrently dropped", objectId)));
		pfree(name);
	}
	else
		elog(ERROR, "unrecognized shared classId: %u", classId);
}

void
recordSharedDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced,
						 SharedDependencyKind kind)
{
	/* Cluster creation writes the pin rows itself and records nothing else. */
	if (IsBootstrapProcessingMode())
		return;

	Relation	shdepRel = heap_open(relation_oid::vq_shdepend, RowExclusiveLock);

	if (!shared_object_is_pinned(referenced->classId, referenced->objectId, shdepRel))
		shdep_insert_row(shdepRel, database_of_class(depender->classId), depender->classId, depender->objectId,
						 depender->objectSubId, referenced->classId, referenced->objectId, kind);
	relation_close(shdepRel, RowExclusiveLock);
}

void
recordDependencyOnOwner(Oid classId, Oid objectId, Oid owner)
{
	const ObjectAddress depender = {classId, objectId, 0};
	const ObjectAddress referenced = {relation_oid::vq_authid, owner, 0};

	recordSharedDependencyOn(&depender, &referenced, SHARED_DEPENDENCY_OWNER);
}

void
changeDependencyOnOwner(Oid classId, Oid objectId, Oid newOwnerId)
{
	Relation	shdepRel = heap_open(relation_oid::vq_shdepend, RowExclusiveLock);

	shdepChangeDep(shdepRel, classId, objectId, 0, relation_oid::vq_authid, newOwnerId, SHARED_DEPENDENCY_OWNER);
	/* The new owner may have held rights granted to it; an owner has no access-list rows. */
	shdep_delete_rows(shdepRel, classId, objectId, 0, true, relation_oid::vq_authid, newOwnerId,
					  SHARED_DEPENDENCY_ACL);
	relation_close(shdepRel, RowExclusiveLock);
}

void
updateAclDependencies(Oid classId, Oid objectId, int32 objsubId, Oid ownerId, int noldmembers,
					  Oid *oldmembers, int nnewmembers, Oid *newmembers)
{
	drop_common_oids(oldmembers, &noldmembers, newmembers, &nnewmembers);

	if (noldmembers > 0 || nnewmembers > 0)
	{
		Relation	shdepRel = heap_open(relation_oid::vq_shdepend, RowExclusiveLock);
		const Oid	dbid = database_of_class(classId);

		for (int i = 0; i < nnewmembers; i++)
		{
			const Oid	role = newmembers[i];

			if (role == ownerId || shared_object_is_pinned(relation_oid::vq_authid, role, shdepRel))
				continue;
			shdep_insert_row(shdepRel, dbid, classId, objectId, objsubId, relation_oid::vq_authid, role,
							 SHARED_DEPENDENCY_ACL);
		}
		for (int i = 0; i < noldmembers; i++)
		{
			const Oid	role = oldmembers[i];

			if (role == ownerId || shared_object_is_pinned(relation_oid::vq_authid, role, shdepRel))
				continue;
			shdep_delete_rows(shdepRel, classId, objectId, objsubId, false, relation_oid::vq_authid, role,
							  SHARED_DEPENDENCY_ACL);
		}
		relation_close(shdepRel, RowExclusiveLock);
	}
	if (oldmembers != nullptr)
		pfree(oldmembers);
	if (newmembers != nullptr)
		pfree(newmembers);
}

void
deleteSharedDependencyRecordsFor(Oid classId, Oid objectId, int32 objsubId)
{
	Relation	shdepRel = heap_open(relation_oid::vq_shdepend, RowExclusiveLock);

	shdep_delete_rows(shdepRel, classId, objectId, objsubId, objsubId == 0, InvalidOid, InvalidOid, 0);
	relation_close(shdepRel, RowExclusiveLock);
}

void
copyTemplateDependencies(Oid templateDbId, Oid newDbId)
{
	Relation	shdepRel = heap_open(relation_oid::vq_shdepend, RowExclusiveLock);
	CatalogIndexSet indstate = CatalogOpenIndexes(shdepRel);
	ScanKeyData key;

	oid_key(&key, Anum_vq_shdepend_dbid, templateDbId);

	SysScanDescriptor scan = systable_beginscan(shdepRel, kDependerIndex, true, SnapshotNow, 1, &key);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		HeapTuple	copy = heap_copytuple(tup);
		auto	   *row = reinterpret_cast<FormData_vq_shdepend *>(reinterpret_cast<char *>(copy->t_data) +
																copy->t_data->t_hoff);

		row->dbid = newDbId;
		simple_heap_insert(shdepRel, copy);
		CatalogIndexInsert(indstate, copy);
		heap_freetuple(copy);
	}
	systable_endscan(scan);
	CatalogCloseIndexes(indstate);
	relation_close(shdepRel, RowExclusiveLock);
}

void
dropDatabaseDependencies(Oid databaseId)
{
	Relation	shdepRel = heap_open(relation_oid::vq_shdepend, RowExclusiveLock);
	ScanKeyData key;

	oid_key(&key, Anum_vq_shdepend_dbid, databaseId);

	SysScanDescriptor scan = systable_beginscan(shdepRel, kDependerIndex, true, SnapshotNow, 1, &key);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
		simple_heap_delete(shdepRel, &tup->t_self);
	systable_endscan(scan);

	/* The database's own rows (its owner) are those of a shared object. */
	shdep_delete_rows(shdepRel, relation_oid::vq_database, databaseId, 0, true, InvalidOid, InvalidOid, 0);
	relation_close(shdepRel, RowExclusiveLock);
}

bool
checkSharedDependencies(Oid classId, Oid objectId, char **detail_msg, char **detail_log_msg)
{
	StringInfoData descs;
	StringInfoData alldescs;
	int			numReportedDeps = 0;
	int			numNotReportedDeps = 0;
	int			numNotReportedDbs = 0;
	RemoteDatabaseCount *remote = nullptr;
	int			nremote = 0;
	int			remoteSpace = 0;

	initStringInfo(&descs);
	initStringInfo(&alldescs);

	Relation	shdepRel = heap_open(relation_oid::vq_shdepend, AccessShareLock);

	scan_references(shdepRel, classId, objectId, [&](HeapTuple tup) {
		const FormData_vq_shdepend *row = shdep_row(tup);

		if (row->deptype == SHARED_DEPENDENCY_PIN)
		{
			const ObjectAddress object = {classId, objectId, 0};

			ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
							errmsg("cannot drop %s because it is required by the database system",
								   getObjectDescription(&object))));
		}
		if (row->dbid == MyDatabaseId || row->dbid == InvalidOid)
		{
			if (numReportedDeps < kMaxReportedDeps)
			{
				numReportedDeps++;
				append_dependency_line(&descs, row);
			}
			else
				numNotReportedDeps++;
			append_dependency_line(&alldescs, row);
			return;
		}
		for (int i = 0; i < nremote; i++)
		{
			if (remote[i].dbOid == row->dbid)
			{
				remote[i].count++;
				return;
			}
		}
		if (nremote == remoteSpace)
		{
			remoteSpace = remoteSpace == 0 ? 8 : remoteSpace * 2;
			remote = remote == nullptr ? palloc_array<RemoteDatabaseCount>(remoteSpace)
				: static_cast<RemoteDatabaseCount *>(repalloc(remote, sizeof(RemoteDatabaseCount) * remoteSpace));
		}
		remote[nremote++] = {row->dbid, 1};
	});
	relation_close(shdepRel, AccessShareLock);

	for (int i = 0; i < nremote; i++)
	{
		if (numReportedDeps < kMaxReportedDeps)
		{
			numReportedDeps++;
			append_remote_line(&descs, remote[i]);
		}
		else
			numNotReportedDbs++;
		append_remote_line(&alldescs, remote[i]);
	}
	if (remote != nullptr)
		pfree(remote);

	if (descs.content_length == 0)
	{
		pfree(descs.data);
		pfree(alldescs.data);
		*detail_msg = nullptr;
		*detail_log_msg = nullptr;
		return false;
	}

	if (numNotReportedDeps == 1)
		appendStringInfo(&descs, "\nand %d other object (see server log for list)", numNotReportedDeps);
	else if (numNotReportedDeps > 1)
		appendStringInfo(&descs, "\nand %d other objects (see server log for list)", numNotReportedDeps);
	if (numNotReportedDbs == 1)
		appendStringInfo(&descs, "\nand objects in %d other database (see server log for list)",
						 numNotReportedDbs);
	else if (numNotReportedDbs > 1)
		appendStringInfo(&descs, "\nand objects in %d other databases (see server log for list)",
						 numNotReportedDbs);

	*detail_msg = descs.data;
	*detail_log_msg = alldescs.data;
	return true;
}

void
shdepDropOwned(List *roleids, DropBehavior behavior)
{
	ObjectAddresses *deleteobjs = new_object_addresses();
	Relation	shdepRel = heap_open(relation_oid::vq_shdepend, RowExclusiveLock);
	ListElement *cell;

	foreach(cell, roleids)
	{
		const Oid	roleid = lfirst_oid(cell);

		if (shared_object_is_pinned(relation_oid::vq_authid, roleid, shdepRel))
			ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
							errmsg("cannot drop objects owned by %s because they are required by the database "
								   "system",
								   role_name_of(roleid))));

		scan_references(shdepRel, relation_oid::vq_authid, roleid, [&](HeapTuple tup) {
			const FormData_vq_shdepend *row = shdep_row(tup);

			if (row->dbid != MyDatabaseId && row->dbid != InvalidOid)
				return;
			switch (row->deptype)
			{
				case SHARED_DEPENDENCY_ACL:
					RemoveRoleFromObjectACL(roleid, row->classid, row->objid);
					break;
				case SHARED_DEPENDENCY_OWNER:
					/* Owned shared objects (databases, tablespaces) are left alone. */
					if (row->dbid == MyDatabaseId)
					{
						const ObjectAddress object = {row->classid, row->objid, row->objsubid};

						add_exact_object_address(&object, deleteobjs);
					}
					break;
				default:
					elog(ERROR, "unexpected dependency type");
			}
		});
	}

	performMultipleDeletions(deleteobjs, behavior, 0);
	relation_close(shdepRel, RowExclusiveLock);
	free_object_addresses(deleteobjs);
}

void
shdepReassignOwned(List *roleids, Oid newrole)
{
	Relation	shdepRel = heap_open(relation_oid::vq_shdepend, RowExclusiveLock);
	ListElement *cell;

	foreach(cell, roleids)
	{
		const Oid	roleid = lfirst_oid(cell);

		if (shared_object_is_pinned(relation_oid::vq_authid, roleid, shdepRel))
			ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
							errmsg("cannot reassign ownership of objects owned by %s because they are required by "
								   "the database system",
								   role_name_of(roleid))));

		/*
		 * Each owner change rewrites rows of this very scan's index; the
		 * rows are gathered first so that the scan does not meet its own
		 * updates.
		 */
		List	   *owned = NIL;

		scan_references(shdepRel, relation_oid::vq_authid, roleid, [&](HeapTuple tup) {
			const FormData_vq_shdepend *row = shdep_row(tup);

			if (row->dbid != MyDatabaseId && row->dbid != InvalidOid)
				return;
			if (row->deptype == SHARED_DEPENDENCY_PIN)
				elog(ERROR, "unexpected shared pin");
			if (row->deptype != SHARED_DEPENDENCY_OWNER)
				return;

			auto	   *copy = palloc_object<FormData_vq_shdepend>();

			*copy = *row;
			owned = lappend(owned, copy);
		});

		ListElement *rowCell;

		foreach(rowCell, owned)
		{
			reassign_one_owner(static_cast<const FormData_vq_shdepend *>(lfirst(rowCell)), newrole);
			/* The next change must see this one. */
			CommandCounterIncrement();
		}
		list_free_deep(owned);
	}
	relation_close(shdepRel, RowExclusiveLock);
}
