/*
 * schemacmds.cpp
 *	  Schemas: CREATE SCHEMA with its owner clause and element statements,
 *	  renaming a schema, and the removal of a schema, which the dependency
 *	  walk calls after everything in the schema has gone.
 *
 * The elements of CREATE SCHEMA run as sub-commands of the utility
 * dispatcher, as the schema's owner and with the new schema at the front of
 * the search path, so that what they create lands in it and belongs to the
 * owner.
 */
#include "vortaq.h"

#include "commands/schemacmds.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_namespace.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "commands/dbcommands.h"
#include "commands/vq_remove_rows.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "parser/parse_utilcmd.h"
#include "tcop/dest.h"
#include "tcop/utility.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/syscache.h"

/*
 * Runs the analysed element statements in order, each seeing what the ones
 * before it made.
 */
static void
run_schema_elements(List *elements, const char *queryString)
{
	ListElement *cell;

	foreach(cell, elements)
	{
		ProcessUtility(static_cast<Node *>(lfirst(cell)), queryString, UTILITY_CONTEXT_SUBCOMMAND, nullptr,
					   None_Receiver, nullptr);
		CommandCounterIncrement();
	}
}

Oid
CreateSchemaCommand(CreateSchemaStmt *stmt, const char *queryString)
{
	const char *schemaName = stmt->schema_name;
	Oid			saved_uid;
	int			save_sec_context;

	GetUserIdAndSecContext(&saved_uid, &save_sec_context);

	const Oid	owner_uid = stmt->owner_name != nullptr ? get_role_oid(stmt->owner_name, false) : saved_uid;

	/* The rights are checked before anything else, IF NOT EXISTS included. */
	const AclResult aclresult = vq_database_aclcheck(MyDatabaseId, saved_uid, ACL_CREATE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_DATABASE, get_database_name(MyDatabaseId));
	check_is_member_of_role(saved_uid, owner_uid);

	if (!allowSystemTableMods && IsReservedName(schemaName))
		ereport(ERROR,
				(errcode(ERRCODE_RESERVED_NAME),
				 errmsg("unacceptable schema name \"%s\"", schemaName),
				 errdetail("The prefix \"vq_\" is reserved for system schemas.")));

	if (stmt->if_not_exists && OidIsValid(get_namespace_oid(schemaName, true)))
	{
		ereport(NOTICE,
				(errcode(ERRCODE_DUPLICATE_SCHEMA),
				 errmsg("schema \"%s\" already exists, skipping", schemaName)));
		return InvalidOid;
	}

	/* The elements create their objects as the owner. */
	if (saved_uid != owner_uid)
		SetUserIdAndSecContext(owner_uid, save_sec_context | SEC_LOCAL_USERID_CHANGE);

	const Oid	namespaceId = NamespaceCreate(schemaName, owner_uid, false);

	CommandCounterIncrement();

	/* Unqualified names in the elements resolve in, and are created in, the new schema. */
	OverrideSearchPath *overridePath = GetOverrideSearchPath(CurrentMemoryContext);

	overridePath->schemas = lcons_oid(namespaceId, overridePath->schemas);
	PushOverrideSearchPath(overridePath);

	/*
	 * An error in an element aborts the transaction, whose clean-up drops
	 * the override path and restores the user; only the normal end undoes
	 * them here.
	 */
	run_schema_elements(transformCreateSchemaStmt(stmt), queryString);

	PopOverrideSearchPath();
	SetUserIdAndSecContext(saved_uid, save_sec_context);
	return namespaceId;
}

Oid
RenameSchema(const char *oldname, const char *newname)
{
	Relation	rel = heap_open(relation_oid::vq_namespace, RowExclusiveLock);
	HeapTuple	tup = SearchSysCacheCopy(SchemaByName, CStringGetDatum(oldname));

	if (tup == nullptr)
		ereport(ERROR, (errcode(ERRCODE_INVALID_SCHEMA_NAME), errmsg("schema \"%s\" does not exist", oldname)));
	const Oid	nspOid = HeapTupleGetOid(tup);

	if (OidIsValid(get_namespace_oid(newname, true)))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_SCHEMA), errmsg("schema \"%s\" already exists", newname)));
	if (!vq_namespace_ownercheck(nspOid, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_NAMESPACE, oldname);
	const AclResult aclresult = vq_database_aclcheck(MyDatabaseId, GetUserId(), ACL_CREATE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_DATABASE, get_database_name(MyDatabaseId));
	if (!allowSystemTableMods && IsReservedName(newname))
		ereport(ERROR,
				(errcode(ERRCODE_RESERVED_NAME),
				 errmsg("unacceptable schema name \"%s\"", newname),
				 errdetail("The prefix \"vq_\" is reserved for system schemas.")));

	Datum		values[Natts_vq_namespace] = {};
	bool		nulls[Natts_vq_namespace] = {};
	bool		replace[Natts_vq_namespace] = {};

	values[Anum_vq_namespace_nspname - 1] = DirectFunctionCall1(namein, CStringGetDatum(newname));
	replace[Anum_vq_namespace_nspname - 1] = true;
	HeapTuple	newtup = heap_modify_tuple(tup, RelationGetDescr(rel), values, nulls, replace);

	simple_heap_update(rel, &tup->t_self, newtup);
	CatalogUpdateIndexes(rel, newtup);
	InvokeObjectPostAlterHook(relation_oid::vq_namespace, nspOid, 0);
	heap_freetuple(newtup);
	heap_freetuple(tup);
	relation_close(rel, NoLock);
	return nspOid;
}

void
RemoveSchemaById(Oid schemaOid)
{
	vq_remove_cached_row(relation_oid::vq_namespace, SchemaByOid, schemaOid, "cache lookup failed for namespace %u");
}
