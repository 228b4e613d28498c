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
#include "commands/defrem.h"
#include "commands/event_trigger.h"
#include "commands/extension.h"
#include "commands/schemacmds.h"
#include "catalog/namespace.h"
#include "catalog/vq_opclass.h"
#include "catalog/vq_opfamily.h"
#include "catalog/vq_operator.h"
#include "catalog/vq_proc.h"
#include "rewrite/rewriteDefine.h"
#include "utils/builtins.h"
#include "utils/syscache.h"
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

namespace
{

/* Reads a column of a catalog row; the caller knows it is not null. */
Datum
row_column(HeapTuple tup, TupleDesc desc, AttrNumber attno)
{
	// The null flag is dropped, so a null column would go unnoticed and its value would be
	// meaningless.
	bool		isnull = false;

	return heap_getattr(tup, attno, desc, &isnull);
}

// The string lies inside the tuple: it is valid until tup is freed, and the catalog must have a
// name column.
const char *
row_name(HeapTuple tup, TupleDesc desc, Oid classId)
{
	return NameStr(*reinterpret_cast<Name>(DatumGetPointer(row_column(tup, desc, get_object_attnum_name(classId)))));
}

// Raises the duplicate error for catalogs whose names are not qualified by a schema. A catalog
// newly routed here needs its own case, or its users get the internal error instead.
[[noreturn]] void
report_name_conflict(Oid classId, const char *name)
{
	const char *fmt;

	switch (classId)
	{
		case relation_oid::vq_foreign_server:
			fmt = "server \"%s\" already exists";
			break;
		case relation_oid::vq_foreign_data_wrapper:
			fmt = "foreign-data wrapper \"%s\" already exists";
			break;
		case relation_oid::vq_language:
			fmt = "language \"%s\" already exists";
			break;
		case relation_oid::vq_event_trigger:
			fmt = "event trigger \"%s\" already exists";
			break;
		default:
			elog(ERROR, "unsupported object class %u", classId);
			__builtin_unreachable();
	}
	ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg(fmt, name)));
	__builtin_unreachable();
}

// The counterpart for catalogs whose names are unique within a schema; the message therefore names
// the schema too.
[[noreturn]] void
report_namespace_conflict(Oid classId, const char *name, Oid nspOid)
{
	const char *fmt;

	switch (classId)
	{
		case relation_oid::vq_conversion:
			fmt = "conversion \"%s\" already exists in schema \"%s\"";
			break;
		case relation_oid::vq_ts_dict:
			fmt = "text search dictionary \"%s\" already exists in schema \"%s\"";
			break;
		case relation_oid::vq_ts_parser:
			fmt = "text search parser \"%s\" already exists in schema \"%s\"";
			break;
		case relation_oid::vq_ts_config:
			fmt = "text search configuration \"%s\" already exists in schema \"%s\"";
			break;
		case relation_oid::vq_ts_template:
			fmt = "text search template \"%s\" already exists in schema \"%s\"";
			break;
		default:
			elog(ERROR, "unsupported object class %u", classId);
			__builtin_unreachable();
	}
	ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg(fmt, name, get_namespace_name(nspOid))));
	__builtin_unreachable();
}

/*
 * Refuses `name` in schema `nspOid` when an object of the same catalog
 * would clash with it: functions by name and argument types, collations,
 * classes and families by name and access method, the others through
 * their name cache.
 */
void
check_name_free(Oid classId, HeapTuple tup, TupleDesc desc, const char *name, Oid nspOid)
{
	switch (classId)
	{
		case relation_oid::vq_proc:
			{
				// Functions may share a name if their argument types differ, so f(integer) does
				// not block f(text) and the types have to come from the row.
				auto	   *argtypes = reinterpret_cast<ArrayHeader *>(
					DatumGetPointer(row_column(tup, desc, Anum_vq_proc_proargtypes)));

				IsThereFunctionInNamespace(name, DatumGetInt16(row_column(tup, desc, Anum_vq_proc_pronargs)), argtypes,
										   nspOid);
				return;
			}
		case relation_oid::vq_collation:
			IsThereCollationInNamespace(name, nspOid);
			return;
		case relation_oid::vq_opclass:
			// The access method is part of the key: a btree class and a hash class may carry the
			// same name in one schema.
			IsThereOpClassInNamespace(name, vq_row_fixed_part<FormData_vq_opclass>(tup)->opcmethod, nspOid);
			return;
		case relation_oid::vq_opfamily:
			IsThereOpFamilyInNamespace(name, vq_row_fixed_part<FormData_vq_opfamily>(tup)->opfmethod, nspOid);
			return;
		case relation_oid::vq_operator:
			{
				/* Found by name and operand types; without this check the catalog's unique index would refuse. */
				const auto *opr = vq_row_fixed_part<FormData_vq_operator>(tup);

				// Operators get here through schema moves alone, as ExecRenameStmt has no case for
				// them. The message describes the operator being moved, not the one already there.
				if (SearchSysCacheExists(OperatorByNameArgsSchema, CStringGetDatum(name), ObjectIdGetDatum(opr->oprleft),
										 ObjectIdGetDatum(opr->oprright), ObjectIdGetDatum(nspOid)))
					ereport(ERROR, (errcode(ERRCODE_DUPLICATE_FUNCTION),
									errmsg("operator %s already exists in schema \"%s\"",
										   format_operator(HeapTupleGetOid(tup)), get_namespace_name(nspOid))));
				return;
			}
		default:
			break;
	}

	const int	nameCache = get_object_catcache_name(classId);

	// Without a name cache there is nothing to search, so the name passes unchecked at this point.
	if (nameCache < 0)
		return;
	// The schema decides the number of keys: a schema-bound catalog is searched by name and
	// schema, one without schemas by name alone.
	if (OidIsValid(nspOid))
	{
		if (SearchSysCacheExists(nameCache, CStringGetDatum(name), ObjectIdGetDatum(nspOid)))
			report_namespace_conflict(classId, name, nspOid);
	}
	else if (SearchSysCacheExists(nameCache, CStringGetDatum(name)))
		report_name_conflict(classId, name);
}

/* The owner checks shared by rename and schema moves; `what` is "rename" or "set schema of". */
void
check_may_alter(Oid classId, Oid objectId, HeapTuple tup, TupleDesc desc, const char *what)
{
	const AttrNumber ownerAttno = get_object_attnum_owner(classId);

	// A catalog without an owner column leaves nobody but a superuser entitled to the change.
	// Callers come here just for non-superusers, so this can fail at once.
	if (ownerAttno <= 0)
	{
		const ObjectAddress address = {classId, objectId, 0};

		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("must be superuser to %s %s", what, getObjectDescription(&address))));
	}
	// Holding the privileges of the owning role is enough; the user need not be the owner itself.
	if (!has_privs_of_role(GetUserId(), DatumGetObjectId(row_column(tup, desc, ownerAttno))))
		aclcheck_error(ACLCHECK_NOT_OWNER, static_cast<PrivilegeObjectKind>(get_object_aclkind(classId)),
					   row_name(tup, desc, classId));
}

// Tests the current user's right to create in the schema. The owner change tests the new owner
// instead and so does not use this function.
void
require_schema_create(Oid nspOid)
{
	const AclResult aclresult = vq_namespace_aclcheck(nspOid, GetUserId(), ACL_CREATE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, get_namespace_name(nspOid));
}

// Never returns null: a missing row raises an error. The callers free the result.
HeapTuple
object_row_copy(Relation catalog, Oid objectId)
{
	HeapTuple	tup = get_catalog_object_by_oid(catalog, objectId);

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for object %u of catalog \"%s\"", objectId, RelationGetRelationName(catalog));
		__builtin_unreachable();
	}
	return tup;
}

/* Writes the row with one column replaced. */
void
store_column(Relation catalog, HeapTuple oldtup, AttrNumber attno, Datum value)
{
	TupleDesc	desc = RelationGetDescr(catalog);
	// Vectors of uint8 are used because std::vector<bool> packs its elements into bits and offers
	// no plain array to pass. They start zeroed, meaning not null and not replaced, so columns
	// left alone keep their old values.
	std::vector<Datum> values(desc->natts);
	std::vector<uint8> nulls(desc->natts);
	std::vector<uint8> replace(desc->natts);

	// Attribute numbers start at 1 and the arrays at 0, so attribute 3 goes into slot 2. The null
	// flag stays clear, which means this function cannot store a null.
	values[attno - 1] = value;
	replace[attno - 1] = true;

	HeapTuple	newtup = heap_modify_tuple(oldtup, desc, values.data(), reinterpret_cast<const bool *>(nulls.data()),
										   reinterpret_cast<const bool *>(replace.data()));

	// Uses the old row's position, so the caller must pass the row as fetched and still has to
	// free it afterwards.
	simple_heap_update(catalog, &oldtup->t_self, newtup);
	CatalogUpdateIndexes(catalog, newtup);
	heap_freetuple(newtup);
}

// Handles catalogs in which a rename touches just the name column. Every check comes before the
// write, and the catalog must already be open with a lock that allows updates.
void
AlterObjectRename_internal(Relation catalog, Oid objectId, const char *newName)
{
	const Oid	classId = RelationGetRelid(catalog);
	TupleDesc	desc = RelationGetDescr(catalog);
	HeapTuple	oldtup = object_row_copy(catalog, objectId);
	const AttrNumber nspAttno = get_object_attnum_namespace(classId);
	// InvalidOid stands for a catalog without schemas; it skips the schema right below and selects
	// the name-only search in check_name_free.
	const Oid	nspOid = nspAttno > 0 ? DatumGetObjectId(row_column(oldtup, desc, nspAttno)) : InvalidOid;

	// Superusers skip the permission checks but not the name check that follows.
	if (!superuser())
	{
		check_may_alter(classId, objectId, oldtup, desc, "rename");
		if (OidIsValid(nspOid))
			require_schema_create(nspOid);
	}
	check_name_free(classId, oldtup, desc, newName, nspOid);

	NameData	name;

	// A name column has a fixed width, so the string is copied into a full NameData. The variable
	// has to outlive store_column, which receives just a pointer to it.
	namestrcpy(&name, newName);
	store_column(catalog, oldtup, get_object_attnum_name(classId), PointerGetDatum(&name));
	InvokeObjectPostAlterHook(classId, objectId, 0);
	heap_freetuple(oldtup);
}

/* The address of the object a statement names, for the generic operations. */
ObjectAddress
generic_address(SqlObjectType type, List *name, List *args)
{
	// The object is locked exclusively while its name is resolved, which keeps it from being
	// changed or dropped by others before the catalog row is written.
	Relation	relation = nullptr;
	const ObjectAddress address = get_object_address(type, name, args, &relation, AccessExclusiveLock, false);

	// Closing with NoLock keeps the lock on the relation until the transaction ends.
	if (relation != nullptr)
		relation_close(relation, NoLock);
	return address;
}

}								/* namespace */

// Moves one object by changing its schema column and its dependency on the schema. The catalog
// must have a schema column, as its attribute number is used without a test. Returns the old
// schema's OID.
Oid
AlterObjectNamespace_internal(Relation catalog, Oid objectId, Oid nspOid)
{
	const Oid	classId = RelationGetRelid(catalog);
	TupleDesc	desc = RelationGetDescr(catalog);
	HeapTuple	oldtup = object_row_copy(catalog, objectId);
	const AttrNumber nspAttno = get_object_attnum_namespace(classId);
	const Oid	oldNspOid = DatumGetObjectId(row_column(oldtup, desc, nspAttno));

	// Runs for superusers too, since it judges whether the move itself is allowed and not who asks
	// for it.
	CheckSetNamespace(oldNspOid, nspOid, classId, objectId);
	if (!superuser())
	{
		check_may_alter(classId, objectId, oldtup, desc, "set schema of");
		require_schema_create(nspOid);
	}
	// The name stays as it is and is tested against the target schema.
	check_name_free(classId, oldtup, desc, row_name(oldtup, desc, classId), nspOid);

	// The column and the dependency record have to change together; otherwise dropping the old
	// schema would still reach the object, and dropping the new one would miss it.
	store_column(catalog, oldtup, nspAttno, ObjectIdGetDatum(nspOid));
	(void) changeDependencyFor(classId, objectId, relation_oid::vq_namespace, oldNspOid, nspOid);
	InvokeObjectPostAlterHook(classId, objectId, 0);
	heap_freetuple(oldtup);
	return oldNspOid;
}

// Moves an object known just by class and OID and returns its former schema. Relations and types
// have movers of their own, which also receive objsMoved; the other listed kinds take the generic
// path.
Oid
AlterObjectNamespace_oid(Oid classId, Oid objid, Oid nspOid, ObjectAddresses *objsMoved)
{
	const ObjectAddress address = {classId, objid, 0};

	switch (getObjectClass(&address))
	{
		case CLASS_RELATION:
			{
				Relation	rel = relation_open(objid, AccessExclusiveLock);
				const Oid	oldNspOid = RelationGetNamespace(rel);

				AlterTableNamespaceInternal(rel, oldNspOid, nspOid, objsMoved);
				// The exclusive lock outlives the close and is held to the end of the transaction,
				// so others cannot use the relation while its move is uncommitted.
				relation_close(rel, NoLock);
				return oldNspOid;
			}
		case CLASS_TYPE:
			return AlterTypeNamespace_oid(objid, nspOid, objsMoved);
		case CLASS_FUNCTION:
		case CLASS_COLLATION:
		case CLASS_CONVERSION:
		case CLASS_OPERATOR:
		case CLASS_OPCLASS:
		case CLASS_OPFAMILY:
		case CLASS_TS_PARSER:
		case CLASS_TS_DICT:
		case CLASS_TS_TEMPLATE:
		case CLASS_TS_CONFIG:
			{
				Relation	catalog = heap_open(classId, RowExclusiveLock);
				const Oid	oldNspOid = AlterObjectNamespace_internal(catalog, objid, nspOid);

				// The catalog's lock is released at once, unlike the relation lock in the case
				// above.
				relation_close(catalog, RowExclusiveLock);
				return oldNspOid;
			}
		// InvalidOid tells the caller that this kind of object was not moved; it is not treated as
		// an error.
		default:
			return InvalidOid;
	}
}

// Sends a rename to the code for its kind of object. Kinds with their own function leave the work
// to it; the remaining ones share AlterObjectRename_internal, which changes nothing but the name
// column.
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
		case OBJECT_RULE:
			(void) RenameRewriteRule(stmt->relation, stmt->old_name, stmt->new_name);
			break;
		case OBJECT_SCHEMA:
			(void) RenameSchema(stmt->old_name, stmt->new_name);
			break;
		case OBJECT_AGGREGATE:
		case OBJECT_COLLATION:
		case OBJECT_CONVERSION:
		case OBJECT_EVENT_TRIGGER:
		case OBJECT_FDW:
		case OBJECT_FOREIGN_SERVER:
		case OBJECT_FUNCTION:
		case OBJECT_LANGUAGE:
		case OBJECT_OPCLASS:
		case OBJECT_OPFAMILY:
		case OBJECT_TSPARSER:
		case OBJECT_TSDICTIONARY:
		case OBJECT_TSTEMPLATE:
		case OBJECT_TSCONFIGURATION:
			{
				// The address must come first, because its classId tells which catalog to open.
				const ObjectAddress address = generic_address(stmt->object_type, stmt->object_name,
															  stmt->object_arguments);
				Relation	catalog = heap_open(address.classId, RowExclusiveLock);

				AlterObjectRename_internal(catalog, address.objectId, stmt->new_name);
				relation_close(catalog, RowExclusiveLock);
			}
			break;
		default:
			elog(ERROR, "unrecognized rename stmt type: %d", static_cast<int>(stmt->object_type));
	}
}

// Sends a schema move to the code for its kind. Relations, types and extensions have their own
// functions, while the shared branch ends in AlterObjectNamespace_internal.
void
ExecAlterObjectSchemaStmt(AlterObjectSchemaStmt *stmt)
{
	switch (stmt->object_type)
	{
		case OBJECT_EXTENSION:
			(void) AlterExtensionNamespace(stmt->object_name, stmt->new_schema);
			break;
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
		case OBJECT_AGGREGATE:
		case OBJECT_COLLATION:
		case OBJECT_CONVERSION:
		case OBJECT_FUNCTION:
		case OBJECT_OPERATOR:
		case OBJECT_OPCLASS:
		case OBJECT_OPFAMILY:
		case OBJECT_TSPARSER:
		case OBJECT_TSDICTIONARY:
		case OBJECT_TSTEMPLATE:
		case OBJECT_TSCONFIGURATION:
			{
				const ObjectAddress address = generic_address(stmt->object_type, stmt->object_name,
															  stmt->object_arguments);
				Relation	catalog = heap_open(address.classId, RowExclusiveLock);
				// The target schema is looked up after the object has been found and locked, so an
				// unknown object is reported before an unknown schema.
				const Oid	nspOid = LookupCreationNamespace(stmt->new_schema);

				(void) AlterObjectNamespace_internal(catalog, address.objectId, nspOid);
				relation_close(catalog, RowExclusiveLock);
			}
			break;
		default:
			elog(ERROR, "unrecognized AlterObjectSchemaStmt type: %d", static_cast<int>(stmt->object_type));
	}
}

// Sends an owner change to the code for its kind. The shared branch covers catalogs where the
// owner column, the access list and the owner dependency are all that change.
void
ExecAlterOwnerStmt(AlterOwnerStmt *stmt)
{
	// Resolved before the object is looked up, so one lookup serves every branch.
	const Oid	newOwnerId = get_role_oid(stmt->new_owner, false);

	switch (stmt->object_type)
	{
		case OBJECT_DATABASE:
			AlterDatabaseOwner(strVal(list_nth(stmt->object_name, 0)), newOwnerId);
			break;
		case OBJECT_TYPE:
		case OBJECT_DOMAIN:
			(void) AlterTypeOwner(stmt->object_name, newOwnerId, stmt->object_type);
			break;
		case OBJECT_SCHEMA:
			// This function and the three after it take an OID, so the name is resolved, and the
			// object locked, through generic_address first. These kinds have no argument types,
			// hence NIL.
			AlterSchemaOwner_oid(generic_address(stmt->object_type, stmt->object_name, NIL).objectId, newOwnerId);
			break;
		case OBJECT_FDW:
			AlterForeignDataWrapperOwner_oid(generic_address(stmt->object_type, stmt->object_name, NIL).objectId,
											 newOwnerId);
			break;
		case OBJECT_FOREIGN_SERVER:
			AlterForeignServerOwner_oid(generic_address(stmt->object_type, stmt->object_name, NIL).objectId,
										newOwnerId);
			break;
		case OBJECT_EVENT_TRIGGER:
			AlterEventTriggerOwner_oid(generic_address(stmt->object_type, stmt->object_name, NIL).objectId,
									   newOwnerId);
			break;
		case OBJECT_AGGREGATE:
		case OBJECT_COLLATION:
		case OBJECT_CONVERSION:
		case OBJECT_FUNCTION:
		case OBJECT_LANGUAGE:
		case OBJECT_LARGEOBJECT:
		case OBJECT_OPERATOR:
		case OBJECT_OPCLASS:
		case OBJECT_OPFAMILY:
		case OBJECT_TABLESPACE:
		case OBJECT_TSCONFIGURATION:
		case OBJECT_TSDICTIONARY:
			{
				const ObjectAddress address = generic_address(stmt->object_type, stmt->object_name,
															  stmt->object_arguments);
				/* A large object's owner is kept in its metadata row. */
				const Oid	catalogId = address.classId == relation_oid::vq_largeobject
					? relation_oid::vq_largeobject_metadata : address.classId;
				Relation	catalog = heap_open(catalogId, RowExclusiveLock);

				// The object's OID fits either catalog, because a large object's metadata row is
				// found by the large object's own OID.
				AlterObjectOwner_internal(catalog, address.objectId, newOwnerId);
				relation_close(catalog, RowExclusiveLock);
			}
			break;
		default:
			elog(ERROR, "unrecognized AlterOwnerStmt type: %d", static_cast<int>(stmt->object_type));
	}
}

// Writes the new owner without any permission check; callers must have made theirs. oldtup stays
// the caller's to free. An InvalidOid as dependClassId leaves the owner dependency untouched.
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
	// The old owner is needed for rewriting the access list, where its entries have to be
	// recognized.
	const Oid	oldOwnerId = DatumGetObjectId(heap_getattr(oldtup, ownerAttno, desc, &isnull));

	values[ownerAttno - 1] = ObjectIdGetDatum(newOwnerId);
	replace[ownerAttno - 1] = true;

	/* Grants by and to the old owner move to the new one. */
	if (aclAttno > 0)
	{
		Datum		aclDatum = heap_getattr(oldtup, aclAttno, desc, &isnull);

		// A null access list stands for the default privileges, which follow from whoever owns the
		// object, so it is left null.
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
	// The dependency is what keeps a role from being dropped while it owns something, so it has to
	// move along with the column.
	if (dependClassId != InvalidOid)
		changeDependencyOnOwner(dependClassId, HeapTupleGetOid(oldtup), newOwnerId);
	heap_freetuple(newtup);
}

// Changes the owner of one row after checking that the user may do so. If the new owner is already
// the owner, all checks and the write are skipped, but the alter hook still runs.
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

		// A non-superuser must pass three tests: hold the privileges of the old owner, be a member
		// of the new owning role, and, for an object in a schema, the new owner must have the
		// right to create there.
		if (!superuser())
		{
			if (!has_privs_of_role(GetUserId(), oldOwnerId))
			{
				const AttrNumber nameAttno = get_object_attnum_name(classId);
				// Stands in for the name in catalogs without a name column. The largest OID,
				// 4294967295, takes 10 digits and a terminator, so 16 bytes suffice.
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
			// Keeps a user from handing objects to a role the user does not belong to.
			check_is_member_of_role(GetUserId(), newOwnerId);
			if (namespaceId != InvalidOid)
			{
				// The right is tested for the new owner and not the current user, as if the new
				// owner were creating the object there.
				AclResult	aclresult = vq_namespace_aclcheck(namespaceId, newOwnerId, ACL_CREATE);

				if (aclresult != ACLCHECK_OK)
					aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, get_namespace_name(namespaceId));
			}
		}
		vq_store_new_owner(catalog, oldtup, dependClassId, newOwnerId);
	}
	heap_freetuple(oldtup);
	// Just OIDs are passed, so the row may already be freed. The class is the one used for
	// dependencies, so a large object is reported as such and not as its metadata row.
	InvokeObjectPostAlterHook(dependClassId, objectId, 0);
}
