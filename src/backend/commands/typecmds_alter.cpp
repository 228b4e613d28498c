/*
 * typecmds_alter.cpp
 *	  ALTER TYPE and ALTER DOMAIN ... RENAME TO, OWNER TO and SET SCHEMA.
 *
 * An automatic array type never changes alone: it follows its element
 * type.  The row type of a table, view or sequence changes only through
 * its relation; a stand-alone composite type changes together with its
 * relation.
 */
#include "vortaq.h"

#include "commands/typecmds.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_constraint_writer.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_writer.h"
#include "commands/alter.h"
#include "commands/tablecmds.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "parser/parse_type.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/superuser.h"
#include "utils/syscache.h"

namespace
{

constexpr char kTypeKindComposite = 'c';
constexpr char kTypeKindDomain = 'd';
constexpr char kRelKindComposite = 'c';

/* A copy of the type's row; the internal error when it is missing. */
HeapTuple
type_row_copy_or_error(Oid typeOid)
{
	HeapTuple	tup = SearchSysCacheCopy(TypeByOid, ObjectIdGetDatum(typeOid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for type %u", typeOid);
		__builtin_unreachable();
	}
	return tup;
}

FormData_vq_type *
type_form(HeapTuple tup)
{
	return const_cast<FormData_vq_type *>(vq_row_fixed_part<FormData_vq_type>(tup));
}

void
require_type_owner(Oid typeOid)
{
	if (!vq_type_ownercheck(typeOid, GetUserId()))
		aclcheck_error_type(ACLCHECK_NOT_OWNER, typeOid);
}

/*
 * ALTER DOMAIN names a domain.  The rename message quotes the name, the
 * owner and schema messages do not.
 */
void
check_written_as_domain(SqlObjectType objecttype, Oid typeOid, char typtype, bool quoted)
{
	if (objecttype == OBJECT_DOMAIN && typtype != kTypeKindDomain)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg(quoted ? "\"%s\" is not a domain" : "%s is not a domain", format_type_be(typeOid))));
}

/* True for the row type of a relation that is not a stand-alone composite type. */
bool
is_table_row_type(const FormData_vq_type *form)
{
	return form->typtype == kTypeKindComposite && get_rel_relkind(form->typrelid) != kRelKindComposite;
}

void
check_not_table_row_type(const FormData_vq_type *form, Oid typeOid)
{
	if (is_table_row_type(form))
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("%s is a table's row type", format_type_be(typeOid)),
						errhint("Use ALTER TABLE instead.")));
}

/* An element type's automatic array type moves only with its element. */
void
check_not_implicit_array(Oid typeOid, Oid elemOid)
{
	if (OidIsValid(elemOid) && get_array_type(elemOid) == typeOid)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("cannot alter array type %s", format_type_be(typeOid)),
						errhint("You can alter type %s, which will alter the array type as well.",
								format_type_be(elemOid))));
}

}								/* namespace */

Oid
RenameType(RenameStmt *stmt)
{
	TypeName   *typname = makeTypeNameFromNameList(stmt->object_name);
	const Oid	typeOid = typenameTypeId(nullptr, typname);
	Relation	rel = heap_open(relation_oid::vq_type, RowExclusiveLock);
	HeapTuple	tup = type_row_copy_or_error(typeOid);
	const FormData_vq_type *form = type_form(tup);

	require_type_owner(typeOid);
	check_written_as_domain(stmt->object_type, typeOid, form->typtype, true);
	check_not_table_row_type(form, typeOid);
	check_not_implicit_array(typeOid, form->typelem);

	// The relation's rename renames its row type, and that one's array type, too.
	if (form->typtype == kTypeKindComposite)
		RenameRelationInternal(form->typrelid, stmt->new_name, false);
	else
		RenameTypeInternal(typeOid, stmt->new_name, form->typnamespace);

	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);
	return typeOid;
}

Oid
AlterTypeOwner(List *names, Oid newOwnerId, SqlObjectType objecttype)
{
	TypeName   *typname = makeTypeNameFromNameList(names);
	Relation	rel = heap_open(relation_oid::vq_type, RowExclusiveLock);
	HeapTuple	found = LookupTypeName(nullptr, typname, nullptr);

	if (found == nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("type \"%s\" does not exist", TypeNameToString(typname))));

	HeapTuple	tup = heap_copytuple(found);

	ReleaseSysCache(found);

	const FormData_vq_type *form = type_form(tup);
	const Oid	typeOid = HeapTupleGetOid(tup);

	check_written_as_domain(objecttype, typeOid, form->typtype, false);
	check_not_table_row_type(form, typeOid);
	check_not_implicit_array(typeOid, form->typelem);

	// An owner change to the current owner changes and checks nothing.
	if (form->typowner != newOwnerId)
	{
		if (!superuser())
		{
			require_type_owner(typeOid);
			check_is_member_of_role(GetUserId(), newOwnerId);

			const AclResult aclresult = vq_namespace_aclcheck(form->typnamespace, newOwnerId, ACL_CREATE);

			if (aclresult != ACLCHECK_OK)
				aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, get_namespace_name(form->typnamespace));
		}
		AlterTypeOwner_oid(typeOid, newOwnerId, true);
	}

	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);
	return typeOid;
}

void
AlterTypeOwner_oid(Oid typeOid, Oid newOwnerId, bool hasDependEntry)
{
	Relation	rel = heap_open(relation_oid::vq_type, RowExclusiveLock);
	HeapTuple	tup = type_row_copy_or_error(typeOid);
	const FormData_vq_type *form = type_form(tup);

	// A composite type follows its relation, whose change brings the row type along.
	if (form->typtype == kTypeKindComposite)
		ATExecChangeOwner(form->typrelid, newOwnerId, true, AccessExclusiveLock);
	else
		AlterTypeOwnerInternal(typeOid, newOwnerId);
	if (hasDependEntry)
		changeDependencyOnOwner(relation_oid::vq_type, typeOid, newOwnerId);
	InvokeObjectPostAlterHook(relation_oid::vq_type, typeOid, 0);
	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);
}

void
AlterTypeOwnerInternal(Oid typeOid, Oid newOwnerId)
{
	Relation	rel = heap_open(relation_oid::vq_type, RowExclusiveLock);
	HeapTuple	tup = type_row_copy_or_error(typeOid);
	const Oid	arrayType = type_form(tup)->typarray;

	// Owner and privilege list only: the owner dependency is the caller's.
	vq_store_new_owner(rel, tup, InvalidOid, newOwnerId);
	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);
	if (OidIsValid(arrayType))
		AlterTypeOwnerInternal(arrayType, newOwnerId);
}

Oid
AlterTypeNamespace(List *names, const char *newschema, SqlObjectType objecttype)
{
	TypeName   *typname = makeTypeNameFromNameList(names);
	const Oid	typeOid = typenameTypeId(nullptr, typname);

	check_written_as_domain(objecttype, typeOid, get_typtype(typeOid), false);

	const Oid	nspOid = LookupCreationNamespace(newschema);
	ObjectAddresses *objsMoved = new_object_addresses();

	(void) AlterTypeNamespace_oid(typeOid, nspOid, objsMoved);
	free_object_addresses(objsMoved);
	return typeOid;
}

Oid
AlterTypeNamespace_oid(Oid typeOid, Oid nspOid, ObjectAddresses *objsMoved)
{
	require_type_owner(typeOid);
	check_not_implicit_array(typeOid, get_element_type(typeOid));
	return AlterTypeNamespaceInternal(typeOid, nspOid, false, true, objsMoved);
}

Oid
AlterTypeNamespaceInternal(Oid typeOid, Oid nspOid, bool isImplicitArray, bool errorOnTableType,
						   ObjectAddresses *objsMoved)
{
	const ObjectAddress thisobj = {relation_oid::vq_type, typeOid, 0};

	if (object_address_present(&thisobj, objsMoved))
		return InvalidOid;

	Relation	rel = heap_open(relation_oid::vq_type, RowExclusiveLock);
	HeapTuple	tup = type_row_copy_or_error(typeOid);
	FormData_vq_type *typform = type_form(tup);
	const Oid	oldNspOid = typform->typnamespace;
	const Oid	arrayOid = typform->typarray;
	const char	typtype = typform->typtype;

	CheckSetNamespace(oldNspOid, nspOid, relation_oid::vq_type, typeOid);

	if (OidIsValid(GetSysCacheOid(TypeByNameSchema, CStringGetDatum(NameStr(typform->typname)),
								  ObjectIdGetDatum(nspOid))))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
						errmsg("type \"%s\" already exists in schema \"%s\"", NameStr(typform->typname),
							   get_namespace_name(nspOid))));

	const bool	tableRowType = is_table_row_type(typform);
	const bool	isCompositeType = typtype == kTypeKindComposite && !tableRowType;

	if (errorOnTableType)
		check_not_table_row_type(typform, typeOid);

	typform->typnamespace = nspOid;
	simple_heap_update(rel, &tup->t_self, tup);
	CatalogUpdateIndexes(rel, tup);

	if (isCompositeType)
	{
		Relation	classRel = heap_open(relation_oid::vq_class, RowExclusiveLock);

		// The relation has no schema dependency of its own: the type's stands for both.
		AlterRelationNamespaceInternal(classRel, typform->typrelid, oldNspOid, nspOid, false, objsMoved);
		relation_close(classRel, RowExclusiveLock);
		AlterConstraintNamespaces(typform->typrelid, oldNspOid, nspOid, false, objsMoved);
	}
	else if (typtype == kTypeKindDomain)
		AlterConstraintNamespaces(typeOid, oldNspOid, nspOid, true, objsMoved);

	// Neither an automatic array type nor a table's row type has a schema dependency of its own.
	if (!isImplicitArray && !tableRowType &&
		changeDependencyFor(relation_oid::vq_type, typeOid, relation_oid::vq_namespace, oldNspOid, nspOid) != 1)
	{
		elog(ERROR, "failed to change schema dependency for type %s", format_type_be(typeOid));
		__builtin_unreachable();
	}

	InvokeObjectPostAlterHook(relation_oid::vq_type, typeOid, 0);
	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);
	add_exact_object_address(&thisobj, objsMoved);

	if (OidIsValid(arrayOid))
		(void) AlterTypeNamespaceInternal(arrayOid, nspOid, true, true, objsMoved);
	return oldNspOid;
}
