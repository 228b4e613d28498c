/*
 * alter.cpp
 *	  The statements of this command family, and the generic change of an
 *	  object's owner: the owner column of any catalog the object property
 *	  table describes, with its access list rewritten for the new owner and
 *	  the owner's shared dependency moved.
 */
#include "vortaq.h"

#include "commands/alter.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/objectaddress.h"
#include "catalog/vq_relation_oids.h"
#include "commands/dbcommands.h"
#include "commands/tablespace.h"
#include "commands/trigger.h"
#include "commands/typecmds.h"
#include "commands/user.h"
#include "miscadmin.h"
#include "commands/tablecmds.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "tcop/utility.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/lsyscache_rels.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/superuser.h"
#include "port/vq_snprintf.h"

#include <vector>

/*
 * Renames of relations, columns, composite-type attributes, constraints,
 * roles, databases, tablespaces, types and domains, changes of schema of
 * relations, types and domains, and owner changes of databases,
 * tablespaces, types and domains are carried out; the other kinds of
 * object refuse with 0A000 and their command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
ExecRenameStmt(RenameStmt *stmt)
{
	switch (stmt->object_type)
	{
		case OBJECT_TABLE:
		case OBJECT_SEQUENCE:
		case OBJECT_VIEW:
		case OBJECT_MATVIEW:
		case OBJECT_INDEX:
		case OBJECT_FOREIGN_TABLE:
			(void) RenameRelation(stmt);
			break;
		case OBJECT_COLUMN:
		case OBJECT_ATTRIBUTE:
			(void) renameatt(stmt);
			break;
		case OBJECT_CONSTRAINT:
			(void) RenameConstraint(stmt);
			break;
		case OBJECT_ROLE:
			RenameRole(stmt->old_name, stmt->new_name);
			break;
		case OBJECT_DATABASE:
			RenameDatabase(stmt->old_name, stmt->new_name);
			break;
		case OBJECT_TABLESPACE:
			(void) RenameTableSpace(stmt->old_name, stmt->new_name);
			break;
		case OBJECT_TYPE:
		case OBJECT_DOMAIN:
			(void) RenameType(stmt);
			break;
		case OBJECT_TRIGGER:
			(void) renametrig(stmt);
			break;
		default:
			vq_command_not_available(CreateCommandTag(reinterpret_cast<Node *>(stmt)));
	}
}

void
ExecAlterObjectSchemaStmt(AlterObjectSchemaStmt *stmt)
{
	switch (stmt->object_type)
	{
		case OBJECT_TABLE:
		case OBJECT_SEQUENCE:
		case OBJECT_VIEW:
		case OBJECT_MATVIEW:
		case OBJECT_FOREIGN_TABLE:
			(void) AlterTableNamespace(stmt);
			break;
		case OBJECT_TYPE:
		case OBJECT_DOMAIN:
			(void) AlterTypeNamespace(stmt->object_name, stmt->new_schema, stmt->object_type);
			break;
		default:
			vq_command_not_available(CreateCommandTag(reinterpret_cast<Node *>(stmt)));
	}
}

void
ExecAlterOwnerStmt(AlterOwnerStmt *stmt)
{
	switch (stmt->object_type)
	{
		case OBJECT_DATABASE:
			AlterDatabaseOwner(strVal(list_nth(stmt->object_name, 0)), get_role_oid(stmt->new_owner, false));
			break;
		case OBJECT_TABLESPACE:
			{
				const Oid	newOwnerId = get_role_oid(stmt->new_owner, false);
				Relation	relation = nullptr;
				const ObjectAddress address = get_object_address(stmt->object_type, stmt->object_name,
																 stmt->object_arguments, &relation,
																 AccessExclusiveLock, false);
				Relation	catalog = heap_open(address.classId, RowExclusiveLock);

				AlterObjectOwner_internal(catalog, address.objectId, newOwnerId);
				relation_close(catalog, RowExclusiveLock);
			}
			break;
		case OBJECT_TYPE:
		case OBJECT_DOMAIN:
			(void) AlterTypeOwner(stmt->object_name, get_role_oid(stmt->new_owner, false), stmt->object_type);
			break;
		default:
			vq_command_not_available(CreateCommandTag(reinterpret_cast<Node *>(stmt)));
	}
}

void
vq_store_new_owner(Relation catalog, HeapTuple oldtup, Oid dependClassId, Oid newOwnerId)
{
	const Oid	classId = RelationGetRelid(catalog);
	const AttrNumber ownerAttno = get_object_attnum_owner(classId);
	const AttrNumber aclAttno = get_object_attnum_acl(classId);
	TupleDesc	desc = RelationGetDescr(catalog);
	const int	natts = desc->natts;
	std::vector<Datum> values(natts);
	std::vector<uint8> nulls(natts);
	std::vector<uint8> replace(natts);
	bool		isnull = false;
	const Oid	oldOwnerId = DatumGetObjectId(heap_getattr(oldtup, ownerAttno, desc, &isnull));

	values[ownerAttno - 1] = ObjectIdGetDatum(newOwnerId);
	replace[ownerAttno - 1] = true;

	/* Grants by and to the old owner move to the new one. */
	if (aclAttno > 0)
	{
		Datum		aclDatum = heap_getattr(oldtup, aclAttno, desc, &isnull);

		if (!isnull)
		{
			Acl		   *acl = vq_acl_from_datum(aclDatum);

			values[aclAttno - 1] = PointerGetDatum(aclnewowner(acl, oldOwnerId, newOwnerId));
			replace[aclAttno - 1] = true;
		}
	}

	HeapTuple	newtup = heap_modify_tuple(oldtup, desc, values.data(), reinterpret_cast<const bool *>(nulls.data()),
										   reinterpret_cast<const bool *>(replace.data()));

	simple_heap_update(catalog, &oldtup->t_self, newtup);
	CatalogUpdateIndexes(catalog, newtup);
	if (dependClassId != InvalidOid)
		changeDependencyOnOwner(dependClassId, HeapTupleGetOid(oldtup), newOwnerId);
	heap_freetuple(newtup);
}

void
AlterObjectOwner_internal(Relation catalog, Oid objectId, Oid newOwnerId)
{
	const Oid	classId = RelationGetRelid(catalog);
	/* A large object's metadata row stands for the large object. */
	const Oid	dependClassId = classId == relation_oid::vq_largeobject_metadata ? relation_oid::vq_largeobject
		: classId;
	HeapTuple	oldtup = get_catalog_object_by_oid(catalog, objectId);

	if (oldtup == nullptr)
		elog(ERROR, "cache lookup failed for object %u of catalog \"%s\"", objectId,
			 RelationGetRelationName(catalog));

	TupleDesc	desc = RelationGetDescr(catalog);
	bool		isnull = false;
	const Oid	oldOwnerId = DatumGetObjectId(heap_getattr(oldtup, get_object_attnum_owner(classId), desc, &isnull));

	if (oldOwnerId != newOwnerId)
	{
		const AttrNumber nspAttno = get_object_attnum_namespace(classId);
		const Oid	namespaceId = nspAttno > 0 ? DatumGetObjectId(heap_getattr(oldtup, nspAttno, desc, &isnull))
			: InvalidOid;

		if (!superuser())
		{
			if (!has_privs_of_role(GetUserId(), oldOwnerId))
			{
				const AttrNumber nameAttno = get_object_attnum_name(classId);
				char		number[16];
				const char *name = number;

				if (nameAttno > 0)
					name = NameStr(*reinterpret_cast<Name>(DatumGetPointer(heap_getattr(oldtup, nameAttno, desc,
																						&isnull))));
				else
					vq_snprintf(number, sizeof(number), "%u", objectId);
				aclcheck_error(ACLCHECK_NOT_OWNER, static_cast<PrivilegeObjectKind>(get_object_aclkind(classId)),
							   name);
			}
			check_is_member_of_role(GetUserId(), newOwnerId);
			if (namespaceId != InvalidOid)
			{
				AclResult	aclresult = vq_namespace_aclcheck(namespaceId, newOwnerId, ACL_CREATE);

				if (aclresult != ACLCHECK_OK)
					aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, get_namespace_name(namespaceId));
			}
		}
		vq_store_new_owner(catalog, oldtup, dependClassId, newOwnerId);
	}
	heap_freetuple(oldtup);
	InvokeObjectPostAlterHook(dependClassId, objectId, 0);
}
