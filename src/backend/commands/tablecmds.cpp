/*
 * tablecmds.cpp
 *	  Services of the table commands used by the catalog writers.
 */
#include "vortaq.h"

#include "commands/tablecmds.h"
#include "tcop/utility.h"

#include "access/heapam.h"
#include "catalog/catalog.h"
#include "catalog/vq_class.h"
#include "catalog/vq_relation_oids.h"
#include "storage/lmgr.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/builtins.h"
#include "utils/rel.h"
#include "catalog/vq_type.h"

/*
 * Only a stand-alone composite type may type a table: a composite type
 * whose relation is itself a composite type, not a table's row type.  The
 * type's relation stays locked.
 */
void
check_of_type(HeapTuple typetuple)
{
	const auto *type = vq_row_fixed_part<FormData_vq_type>(typetuple);
	bool		ok = false;

	if (type->typtype == 'c')
	{
		Relation	typeRelation = relation_open(type->typrelid, AccessShareLock);

		ok = typeRelation->classRow->relkind == 'c';
		relation_close(typeRelation, NoLock);
	}
	if (!ok)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("type %s is not a composite type", format_type_be(HeapTupleGetOid(typetuple)))));
}

/*
 * Temporary tables with ON COMMIT actions cannot be created yet, and the
 * end-of-transaction handling that would act on the list is itself
 * waiting; so nothing is remembered.
 */
/* stand-in [on-commit-actions] until temporary tables with ON COMMIT */
void
register_on_commit_action(Oid relid, OnCommitBehaviour action)
{
	(void) relid;
	(void) action;
}

/* stand-in [on-commit-actions] until temporary tables with ON COMMIT */
void
remove_on_commit_action(Oid relid)
{
	(void) relid;
}

void
CheckTableNotInUse(Relation rel, const char *stmt)
{
	/* The caller's own reference, and the cache's for a nailed relation. */
	const int	expected_refcnt = rel->isNailed ? 2 : 1;

	if (rel->refCount != expected_refcnt)
		ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE),
						errmsg("cannot %s \"%s\" because it is being used by active queries in this session",
							   stmt, RelationGetRelationName(rel))));
	/*
	 * Pending trigger events are the other reason (not for an index); no
	 * trigger can fire yet, so none can be pending.
	 */
}

Oid
AssignTypeArrayOid(void)
{
	/* The type catalog's own OID index keeps the number unique. */
	Relation	vq_type = heap_open(relation_oid::vq_type, AccessShareLock);
	const Oid	type_array_oid = GetNewOid(vq_type);

	relation_close(vq_type, AccessShareLock);
	return type_array_oid;
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
LOCKMODE
AlterTableGetLockLevel(List *)
{
	vq_command_not_available("ALTER TABLE");
}

Oid
AlterTableLookupRelation(AlterTableStmt *stmt, LOCKMODE)
{
	vq_command_not_available(CreateCommandTag(reinterpret_cast<Node *>(stmt)));
}

void
AlterTable(Oid, LOCKMODE, AlterTableStmt *stmt)
{
	vq_command_not_available(CreateCommandTag(reinterpret_cast<Node *>(stmt)));
}

Oid
DefineRelation(CreateStmt *, char relkind, Oid)
{
	vq_command_not_available(relkind == 'f' ? "CREATE FOREIGN TABLE" : "CREATE TABLE");
}

void
RemoveRelations(DropObjectsStmt *drop)
{
	vq_command_not_available(CreateCommandTag(reinterpret_cast<Node *>(drop)));
}

void
ExecuteTruncate(TruncateTableStmt *)
{
	vq_command_not_available("TRUNCATE TABLE");
}

void
RangeVarCallbackOwnsRelation(const RangeVar *relation, Oid relId, Oid, void *)
{
	/* A missing relation is the lookup's own error. */
	if (relId == InvalidOid)
		return;
	if (!vq_class_ownercheck(relId, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_RELATION, relation->relname);
}
