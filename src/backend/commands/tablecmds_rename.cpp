/*
 * tablecmds_rename.cpp
 *	  Renaming a relation without permission checks: its class row, its row
 *	  type and, for an index behind a constraint, the constraint.  The
 *	  rewrite of a table uses it to give a new TOAST table its table's name.
 */
#include "vortaq.h"

#include "commands/tablecmds.h"

#include "access/heapam.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_class.h"
#include "catalog/vq_constraint_writer.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_writer.h"
#include "storage/lmgr.h"
#include "utils/builtins.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/syscache.h"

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
