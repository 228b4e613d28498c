/*
 * dependency_parallel.cpp
 *	  Routines the dependency walk calls that are being written at the same
 *	  time in their own files; these least bodies let the tree link until
 *	  the real ones land.
 */
#include "vortaq.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/storage.h"
#include "catalog/vq_constraint_writer.h"
#include "catalog/vq_operator_writer.h"
#include "catalog/vq_proc_writer.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_writer.h"
#include "commands/vq_remove_rows.h"
#include "lib/stringinfo.h"
#include "storage/lock.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/relcache.h"

/* weak: written in parallel (object descriptions), deleted at merge */
__attribute__((weak)) char *
getObjectDescription(const ObjectAddress *object)
{
	StringInfoData text;

	initStringInfo(&text);
	if (object->classId == relation_oid::vq_class)
	{
		const char *name = get_rel_name(object->objectId);

		appendStringInfo(&text, "relation %s", name != nullptr ? name : "?");
		if (object->objectSubId != 0)
			appendStringInfo(&text, " column %d", object->objectSubId);
	}
	else
		appendStringInfo(&text, "object %u of catalog %u", object->objectId, object->classId);
	return text.data;
}

/* weak: written in parallel (index removal), deleted at merge */
__attribute__((weak)) void
index_drop(Oid indexId, bool concurrent)
{
	(void) concurrent;
	Relation	rel = relation_open(indexId, AccessExclusiveLock);

	RelationDropStorage(rel);
	relation_close(rel, NoLock);
	RelationForgetRelation(indexId);
	vq_remove_cached_row(relation_oid::vq_index, IndexByIndexOid, indexId, "cache lookup failed for index %u");
	DeleteAttributeTuples(indexId);
	DeleteRelationTuple(indexId);
}

/* weak: written in parallel (column defaults), deleted at merge */
__attribute__((weak)) void
RemoveAttrDefaultById(Oid attrdefId)
{
	vq_remove_row_by_oid(relation_oid::vq_attrdef, 2657, attrdefId, "could not find tuple for attrdef %u");
}

/* weak: written in parallel (constraints in the catalog), deleted at merge */
__attribute__((weak)) void
RemoveConstraintById(Oid conId)
{
	vq_remove_cached_row(relation_oid::vq_constraint, ConstraintByOid, conId, "cache lookup failed for constraint %u");
}

/* weak: written in parallel (types in the catalog), deleted at merge */
__attribute__((weak)) void
RemoveTypeById(Oid typeOid)
{
	vq_remove_cached_row(relation_oid::vq_type, TypeByOid, typeOid, "cache lookup failed for type %u");
}

/* weak: written in parallel (functions in the catalog), deleted at merge */
__attribute__((weak)) void
RemoveFunctionById(Oid funcOid)
{
	vq_remove_cached_row(relation_oid::vq_proc, FunctionByOid, funcOid, "cache lookup failed for function %u");
}

/* weak: written in parallel (operators in the catalog), deleted at merge */
__attribute__((weak)) void
RemoveOperatorById(Oid operOid)
{
	vq_remove_cached_row(relation_oid::vq_operator, OperatorByOid, operOid, "cache lookup failed for operator %u");
}
