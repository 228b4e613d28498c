/*
 * comment.cpp
 *	  Comments on database objects: COMMENT ON, the writers and readers
 *	  other commands use, and the deletions of the comments of a dropped
 *	  object.
 *
 * A comment lives apart from its object, in vq_description keyed by the
 * object's address, or for the cluster-wide objects (databases, roles,
 * tablespaces) in the shared vq_shared_description.  A key has at most one
 * row; an empty comment is never stored.
 */
#include "vortaq.h"

#include "commands/comment.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "catalog/objectaddress.h"
#include "catalog/vq_description.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_shared_description.h"
#include "commands/dbcommands.h"
#include "commands/vq_remove_rows.h"
#include "miscadmin.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

/*
 * The object a COMMENT or SECURITY LABEL names, locked against concurrent
 * changes of its definition and owned by the current user; a column must
 * belong to a table, view, materialized view, composite type or foreign
 * table.  The object's relation, when the lookup opened one, is in *relp.
 */
ObjectAddress
vq_annotated_object(SqlObjectType objtype, List *objname, List *objargs, Relation *relp)
{
	const ObjectAddress address = get_object_address(objtype, objname, objargs, relp, ShareUpdateExclusiveLock, false);

	check_object_ownership(GetUserId(), objtype, address, objname, objargs, *relp);
	if (objtype != OBJECT_COLUMN)
		return address;
	switch ((*relp)->classRow->relkind)
	{
		case 'r':
		case 'v':
		case 'm':
		case 'c':
		case 'f':
			break;
		default:
			ereport(ERROR,
					(errcode(ERRCODE_WRONG_OBJECT_TYPE),
					 errmsg("\"%s\" is not a table, view, materialized view, composite type, or foreign table",
							RelationGetRelationName(*relp))));
	}
	return address;
}

Oid
CommentObject(CommentOnStmt *stmt)
{
	/*
	 * A database that is gone only warns: a dump restored into a cluster
	 * where its database has another name must not fail on the comment.
	 */
	if (stmt->object_type == OBJECT_DATABASE && list_length(stmt->object_name) == 1)
	{
		const char *database = strVal(lfirst(list_head(stmt->object_name)));

		if (!OidIsValid(get_database_oid(database, true)))
		{
			ereport(WARNING,
					(errcode(ERRCODE_INVALID_CATALOG_NAME),
					 errmsg("database \"%s\" does not exist", database)));
			return InvalidOid;
		}
	}

	Relation	relation = nullptr;
	const ObjectAddress address = vq_annotated_object(stmt->object_type, stmt->object_name, stmt->object_arguments,
													  &relation);

	switch (stmt->object_type)
	{
		case OBJECT_DATABASE:
		case OBJECT_ROLE:
		case OBJECT_TABLESPACE:
			CreateSharedComments(address.objectId, address.classId, stmt->comment);
			break;
		default:
			CreateComments(address.objectId, address.classId, address.objectSubId, stmt->comment);
			break;
	}

	/* The lock on the object's relation stays until the transaction ends. */
	if (relation != nullptr)
		relation_close(relation, NoLock);
	return address.objectId;
}

/* An empty comment is stored as none. */
static const char *
comment_or_none(const char *comment)
{
	return comment != nullptr && comment[0] == '\0' ? nullptr : comment;
}

void
CreateComments(Oid oid, Oid classoid, int32 subid, const char *comment)
{
	ScanKeyData keys[3];

	ScanKeyInit(&keys[0], Anum_vq_description_objoid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(oid));
	ScanKeyInit(&keys[1], Anum_vq_description_classoid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(classoid));
	ScanKeyInit(&keys[2], Anum_vq_description_objsubid, BTREE_EQUAL, fn_oid::int4eq, Int32GetDatum(subid));
	vq_store_keyed_text(relation_oid::vq_description, index_oid::vq_description_objoid_classoid_objsubid_index, 3,
						keys, comment_or_none(comment), NoLock);
}

void
CreateSharedComments(Oid oid, Oid classoid, const char *comment)
{
	ScanKeyData keys[2];

	ScanKeyInit(&keys[0], Anum_vq_shared_description_objoid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(oid));
	ScanKeyInit(&keys[1], Anum_vq_shared_description_classoid, BTREE_EQUAL, fn_oid::oideq,
				ObjectIdGetDatum(classoid));
	vq_store_keyed_text(relation_oid::vq_shared_description, index_oid::vq_shared_description_objoid_classoid_index, 2,
						keys, comment_or_none(comment), NoLock);
}

void
DeleteComments(Oid oid, Oid classoid, int32 subid)
{
	ScanKeyData keys[3];
	int			nkeys = 2;

	ScanKeyInit(&keys[0], Anum_vq_description_objoid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(oid));
	ScanKeyInit(&keys[1], Anum_vq_description_classoid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(classoid));
	if (subid != 0)
		ScanKeyInit(&keys[nkeys++], Anum_vq_description_objsubid, BTREE_EQUAL, fn_oid::int4eq, Int32GetDatum(subid));
	vq_remove_rows_by_key(relation_oid::vq_description,
						  index_oid::vq_description_objoid_classoid_objsubid_index, nkeys, keys);
}

void
DeleteSharedComments(Oid oid, Oid classoid)
{
	ScanKeyData keys[2];

	ScanKeyInit(&keys[0], Anum_vq_shared_description_objoid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(oid));
	ScanKeyInit(&keys[1], Anum_vq_shared_description_classoid, BTREE_EQUAL, fn_oid::oideq,
				ObjectIdGetDatum(classoid));
	vq_remove_rows_by_key(relation_oid::vq_shared_description,
						  index_oid::vq_shared_description_objoid_classoid_index, 2, keys);
}

/* A copy of the object's comment, or null when it has none. */
char *
GetComment(Oid oid, Oid classoid, int32 subid)
{
	ScanKeyData keys[3];

	ScanKeyInit(&keys[0], Anum_vq_description_objoid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(oid));
	ScanKeyInit(&keys[1], Anum_vq_description_classoid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(classoid));
	ScanKeyInit(&keys[2], Anum_vq_description_objsubid, BTREE_EQUAL, fn_oid::int4eq, Int32GetDatum(subid));

	Relation	description = heap_open(relation_oid::vq_description, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan(description, index_oid::vq_description_objoid_classoid_objsubid_index,
												true, SnapshotNow, 3, keys);
	char	   *comment = nullptr;
	HeapTuple	row = systable_getnext(scan);

	if (row != nullptr)
	{
		bool		isnull = false;
		const Datum value = heap_getattr(row, Anum_vq_description_description, RelationGetDescr(description),
										 &isnull);

		if (!isnull)
			comment = text_to_cstring(reinterpret_cast<const text *>(DatumGetPointer(value)));
	}
	systable_endscan(scan);
	relation_close(description, AccessShareLock);
	return comment;
}
