/*
 * tablecmds_rename.cpp
 *	  Renaming a relation (its class row, its row type and, for an index
 *	  behind a constraint, the constraint) and renaming a column through the
 *	  whole inheritance tree.  The rewrite of a table renames a new TOAST
 *	  table without permission checks.
 */
#include "vortaq.h"

#include "commands/tablecmds.h"

#include "access/heapam.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_class.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_constraint_lookup.h"
#include "catalog/vq_constraint_writer.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_writer.h"
#include "commands/typecmds.h"
#include "nodes/makefuncs.h"
#include "parser/parse_type.h"
#include "storage/lmgr.h"
#include "utils/builtins.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/inheritance.h"
#include "catalog/namespace.h"
#include "catalog/vq_attribute.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "parser/parse_clause.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/errcodes.h"

void
RenameRelationInternal(Oid myrelid, const char *newrelname, bool is_internal)
{
	Relation	targetrelation = relation_open(myrelid, AccessExclusiveLock);
	const Oid	namespaceId = RelationGetNamespace(targetrelation);
	Relation	relrelation = relation_open(relation_oid::vq_class, RowExclusiveLock);
	HeapTuple	reltup = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(myrelid));

	if (reltup == nullptr)
	{
		elog(ERROR, "cache lookup failed for relation %u", myrelid);
		__builtin_unreachable();
	}
	if (OidIsValid(get_relname_relid(newrelname, namespaceId)))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE), errmsg("relation \"%s\" already exists", newrelname)));

	auto	   *relform = const_cast<FormData_vq_class *>(vq_row_fixed_part<FormData_vq_class>(reltup));

	namestrcpy(&relform->relname, newrelname);
	simple_heap_update(relrelation, &reltup->t_self, reltup);
	CatalogUpdateIndexes(relrelation, reltup);
	InvokeObjectPostAlterHookArg(relation_oid::vq_class, myrelid, 0, InvalidOid, is_internal);
	heap_freetuple(reltup);
	relation_close(relrelation, RowExclusiveLock);

	if (OidIsValid(targetrelation->classRow->reltype))
		RenameTypeInternal(targetrelation->classRow->reltype, newrelname, namespaceId);

	if (targetrelation->classRow->relkind == RELKIND_INDEX)
	{
		const Oid	constraintId = get_index_constraint(myrelid);

		if (OidIsValid(constraintId))
			RenameConstraintById(constraintId, newrelname);
	}
	relation_close(targetrelation, NoLock);
}

namespace
{

void
renameatt_check(Oid relid, const FormData_vq_class *classform, bool recursing)
{
	const char	relkind = classform->relkind;

	if (OidIsValid(classform->reloftype) && !recursing)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot rename column of typed table")));
	if (relkind != 'r' && relkind != 'v' && relkind != 'm' && relkind != 'c' && relkind != 'i' && relkind != 'f')
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("\"%s\" is not a table, view, materialized view, composite type, index, or foreign table",
							   NameStr(classform->relname))));
	if (!vq_class_ownercheck(relid, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_RELATION, NameStr(classform->relname));
	if (!allowSystemTableMods && IsSystemClass(classform))
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("permission denied: \"%s\" is a system catalog", NameStr(classform->relname))));
}

void
RangeVarCallbackForColumnRename(const RangeVar *, Oid relid, Oid, void *arg)
{
	HeapTuple	tuple = SearchSysCache(RelationByOid, ObjectIdGetDatum(relid));

	if (tuple == nullptr)
		return;
	renameatt_check(relid, vq_row_fixed_part<FormData_vq_class>(tuple), false);
	ReleaseSysCache(tuple);
}

/*
 * Calls fn(child, parents) for every descendant of relid, locked
 * AccessExclusiveLock, with its number of parents within the tree.
 */
template<typename Fn>
void
for_each_descendant(Oid relid, Fn fn)
{
	List	   *child_numparents = NIL;
	List	   *child_oids = find_all_inheritors(relid, AccessExclusiveLock, &child_numparents);
	ListElement *lo = child_oids != NIL ? child_oids->head : nullptr;
	ListElement *li = child_numparents != NIL ? child_numparents->head : nullptr;

	for (; lo != nullptr && li != nullptr; lo = lnext(lo), li = lnext(li))
		if (lfirst_oid(lo) != relid)
			fn(lfirst_oid(lo), lfirst_int(li));
}

void
renameatt_internal(Oid myrelid, const char *oldattname, const char *newattname, bool recurse, bool recursing,
				   int expected_parents, DropBehavior behavior)
{
	Relation	targetrelation = relation_open(myrelid, AccessExclusiveLock);

	renameatt_check(myrelid, targetrelation->classRow, recursing);

	if (recurse)
	{
		for_each_descendant(myrelid, [&](Oid child, int numparents) {
			renameatt_internal(child, oldattname, newattname, false, true, numparents, behavior);
		});
	}
	else if (expected_parents == 0 && find_inheritance_children(myrelid, NoLock) != NIL)
		ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
						errmsg("inherited column \"%s\" must be renamed in child tables too", oldattname)));

	// The tables typed by a composite type keep its attribute names.
	if (targetrelation->classRow->relkind == 'c')
	{
		List	   *tables = find_typed_table_dependencies(targetrelation->classRow->reltype,
														   RelationGetRelationName(targetrelation), behavior);
		ListElement *cell;

		foreach(cell, tables)
			renameatt_internal(lfirst_oid(cell), oldattname, newattname, true, true, 0, behavior);
	}

	Relation	attrelation = heap_open(relation_oid::vq_attribute, RowExclusiveLock);
	HeapTuple	atttup = SearchSysCacheCopyAttName(myrelid, oldattname);

	if (atttup == nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN), errmsg("column \"%s\" does not exist", oldattname)));

	auto	   *attform = const_cast<FormData_vq_attribute *>(vq_row_fixed_part<FormData_vq_attribute>(atttup));

	if (attform->attnum <= 0)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot rename system column \"%s\"", oldattname)));
	if (attform->attinhcount > expected_parents)
		ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
						errmsg("cannot rename inherited column \"%s\"", oldattname)));

	check_for_column_name_collision(targetrelation, newattname);

	namestrcpy(reinterpret_cast<NameData *>(attform->attname), newattname);
	simple_heap_update(attrelation, &atttup->t_self, atttup);
	CatalogUpdateIndexes(attrelation, atttup);
	InvokeObjectPostAlterHook(relation_oid::vq_class, myrelid, attform->attnum);
	heap_freetuple(atttup);
	relation_close(attrelation, RowExclusiveLock);
	relation_close(targetrelation, NoLock);
}

/*
 * Renames the relation's constraint; an inheritable CHECK constraint is
 * renamed in every descendant first.  A key or exclusion constraint is
 * renamed through its index, which gives both the new name.
 */
Oid
rename_constraint_internal(Oid myrelid, const char *oldconname, const char *newconname, bool recurse,
						   int expected_parents)
{
	Relation	targetrelation = relation_open(myrelid, AccessExclusiveLock);

	renameatt_check(myrelid, targetrelation->classRow, false);

	const Oid	constraintOid = get_relation_constraint_oid(myrelid, oldconname, false);
	HeapTuple	tuple = SearchSysCache(ConstraintByOid, ObjectIdGetDatum(constraintOid));

	if (tuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for constraint %u", constraintOid);
		__builtin_unreachable();
	}

	const auto *con = vq_row_fixed_part<FormData_vq_constraint>(tuple);
	const char	contype = con->contype;
	const bool	noinherit = con->conlocalonly;
	const int	inhcount = con->coninheritcount;
	const Oid	indexOid = con->conindid;

	ReleaseSysCache(tuple);

	if (contype == 'c' && !noinherit)
	{
		if (recurse)
		{
			for_each_descendant(myrelid, [&](Oid child, int numparents) {
				(void) rename_constraint_internal(child, oldconname, newconname, false, numparents);
			});
		}
		else if (expected_parents == 0 && find_inheritance_children(myrelid, NoLock) != NIL)
			ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
							errmsg("inherited constraint \"%s\" must be renamed in child tables too", oldconname)));
		if (inhcount > expected_parents)
			ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
							errmsg("cannot rename inherited constraint \"%s\"", oldconname)));
	}

	if ((contype == 'p' || contype == 'u' || contype == 'x') &&
		OidIsValid(indexOid))
		RenameRelationInternal(indexOid, newconname, false);
	else
		RenameConstraintById(constraintOid, newconname);

	relation_close(targetrelation, NoLock);
	return constraintOid;
}

/*
 * ALTER DOMAIN ... RENAME CONSTRAINT: the domain's owner renames one of its
 * constraints.  Domain constraints are CHECKs and are never inherited, so
 * there is nothing to follow; a name the domain already uses is refused by
 * RenameConstraintById.
 */
Oid
rename_domain_constraint(List *domain_name, const char *oldconname, const char *newconname)
{
	const Oid	typid = typenameTypeId(nullptr, makeTypeNameFromNameList(domain_name));
	Relation	typrel = relation_open(relation_oid::vq_type, RowExclusiveLock);
	HeapTuple	tup = SearchSysCache(TypeByOid, ObjectIdGetDatum(typid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for type %u", typid);
		__builtin_unreachable();
	}
	checkDomainOwner(tup);
	ReleaseSysCache(tup);
	relation_close(typrel, NoLock);

	const Oid	constraintOid = get_domain_constraint_oid(typid, oldconname, false);

	RenameConstraintById(constraintOid, newconname);
	return constraintOid;
}

}	// namespace

Oid
RenameConstraint(RenameStmt *stmt)
{
	if (stmt->relation_type == OBJECT_DOMAIN)
		return rename_domain_constraint(stmt->object_name, stmt->old_name, stmt->new_name);

	const Oid	relid = RangeVarGetRelidExtended(stmt->relation, AccessExclusiveLock, false, false,
												 RangeVarCallbackForColumnRename, nullptr);

	return rename_constraint_internal(relid, stmt->old_name, stmt->new_name,
									  interpretInhOption(stmt->relation->inhOpt), 0);
}

Oid
renameatt(RenameStmt *stmt)
{
	const Oid	relid = RangeVarGetRelidExtended(stmt->relation, AccessExclusiveLock, stmt->if_exists, false,
												 RangeVarCallbackForColumnRename, nullptr);

	if (!OidIsValid(relid))
	{
		ereport(NOTICE, (errmsg("relation \"%s\" does not exist, skipping", stmt->relation->relname)));
		return InvalidOid;
	}
	renameatt_internal(relid, stmt->old_name, stmt->new_name, interpretInhOption(stmt->relation->inhOpt), false, 0,
					   stmt->drop_behaviour);
	return relid;
}

Oid
RenameRelation(RenameStmt *stmt)
{
	const Oid	relid = RangeVarGetRelidExtended(stmt->relation, AccessExclusiveLock, stmt->if_exists, false,
												 RangeVarCallbackForAlterRelation, stmt);

	if (!OidIsValid(relid))
	{
		ereport(NOTICE, (errmsg("relation \"%s\" does not exist, skipping", stmt->relation->relname)));
		return InvalidOid;
	}
	RenameRelationInternal(relid, stmt->new_name, false);
	return relid;
}
