/*
 * index.cpp
 *	  Index creation and building: the catalog rows of a new index (its
 *	  class, column and index rows), its build through the access method
 *	  over a scan of the table, the key values of a table row, the page and
 *	  row counts of the class rows; the removal of an index; and the
 *	  process's record of the table and index being rebuilt.
 *
 * A build scans the table with the any-row snapshot and classifies every
 * row version itself, so that rows some snapshot may still see are
 * indexed too; a heap-only tuple is indexed under the line number of its
 * chain's root, which is what index entries point at.  In bootstrap mode
 * the scan reads the rows as they are, and index creation only registers
 * the index: the script builds all of them at its end.
 */
#include "vortaq.h"

#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/multixact.h"
#include "access/transam.h"
#include "access/visibilitymap.h"
#include "access/xact.h"
#include "bootstrap/bootstrap.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/storage.h"
#include "catalog/vq_am.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_constraint_writer.h"
#include "catalog/vq_core_catalogs.h"
#include "catalog/vq_index.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_opclass.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "commands/tablecmds.h"
#include "commands/trigger.h"
#include "executor/execExpr.h"
#include "executor/execIndexing.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/predicate.h"
#include "storage/procarray.h"
#include "storage/smgr.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/tqual.h"
#include "utils/tuplesort.h"

namespace
{

/* The implicit-AND list of a predicate as one expression, the form the catalog stores. */
Node *
predicate_as_one_expression(List *predicate)
{
	if (list_length(predicate) == 1)
		return static_cast<Node *>(lfirst(list_head(predicate)));
	return reinterpret_cast<Node *>(makeBoolExpr(AND_EXPR, predicate, -1));
}

Datum
node_text(const void *node)
{
	return PointerGetDatum(cstring_to_text(nodeToString(node)));
}

/* The fixed part of a catalog row, after its header. */
template <typename T>
T *
row_fixed_part(HeapTuple tuple)
{
	return reinterpret_cast<T *>(reinterpret_cast<char *>(tuple->t_data) + tuple->t_data->t_hoff);
}

/* A copy of the index's vq_index row, to change and write back. */
HeapTuple
index_row_copy(Oid indexId)
{
	HeapTuple	indexTuple = SearchSysCacheCopy(IndexByIndexOid, ObjectIdGetDatum(indexId));

	if (indexTuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for index %u", indexId);
		__builtin_unreachable();
	}
	return indexTuple;
}

/* Length, passing convention, alignment and storage of a type, from its row. */
void
copy_type_layout(AttributeRecord *to, Oid typid)
{
	int16		typlen;
	bool		typbyval;
	char		typalign;

	get_typlenbyvalalign(typid, &typlen, &typbyval, &typalign);
	to->attlen = typlen;
	to->attbyval = typbyval;
	to->attalign = typalign;
	to->attstorage = get_typstorage(typid);
}

/*
 * The row descriptor of a new index: one column per key, copied from the
 * table's column (or a system column), or made from an expression's
 * result type; the operator class's storage type, when it has one, is the
 * column's type.
 */
TupleDesc
ConstructTupleDescriptor(Relation heapRelation, IndexInfo *indexInfo, List *indexColNames,
						 Oid accessMethodObjectId, const Oid *collationObjectId,
						 const Oid *classObjectId)
{
	int			numatts = indexInfo->numKeys;
	ListElement *colnames_item = list_head(indexColNames);
	ListElement *indexpr_item = list_head(indexInfo->expressions);
	TupleDesc	heapTupDesc = RelationGetDescr(heapRelation);
	int			natts = RelationGetForm(heapRelation)->relnatts;

	HeapTuple	amtuple = SearchSysCache(AccessMethodByOid, ObjectIdGetDatum(accessMethodObjectId));

	if (amtuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for access method %u", accessMethodObjectId);
		__builtin_unreachable();
	}
	Oid			amKeyType = row_fixed_part<FormData_vq_am>(amtuple)->keyType;

	ReleaseSysCache(amtuple);

	TupleDesc	indexTupDesc = CreateTemplateTupleDesc(numatts, false);

	for (int i = 0; i < numatts; i++)
	{
		AttrNumber	atnum = indexInfo->keyAttrs[i];
		AttributeRecord *to = indexTupDesc->attrs[i];

		if (atnum != 0)
		{
			const AttributeRecord *from;

			if (atnum < 0)
				from = SystemAttributeDefinition(atnum, heapRelation->classRow->relhasoids);
			else
			{
				if (atnum > natts)
				{
					elog(ERROR, "invalid column number %d", atnum);
					__builtin_unreachable();
				}
				from = heapTupDesc->attrs[atnum - 1];
			}
			memcpy(to, from, sizeof(AttributeRecord));
			to->attnum = static_cast<int16>(i + 1);
			to->attstattarget = -1;
			to->attcacheoff = -1;
			to->attnotnull = false;
			to->atthasdef = false;
			to->attislocal = true;
			to->attinhcount = 0;
			to->attcollation = collationObjectId[i];
		}
		else
		{
			if (indexpr_item == nullptr)
			{
				elog(ERROR, "too few entries in indexprs list");
				__builtin_unreachable();
			}
			Node	   *indexkey = static_cast<Node *>(lfirst(indexpr_item));

			indexpr_item = lnext(indexpr_item);

			Oid			keyType = exprType(indexkey);

			memset(to, 0, sizeof(AttributeRecord));
			copy_type_layout(to, keyType);
			to->atttypid = keyType;
			to->attnum = static_cast<int16>(i + 1);
			to->attstattarget = -1;
			to->attcacheoff = -1;
			to->atttypmod = -1;
			to->attislocal = true;
			to->attcollation = collationObjectId[i];

			/* A pseudo-typed result (an anonymous record) is refused here. */
			CheckAttributeType(NameStr(*reinterpret_cast<NameData *>(to->attname)), to->atttypid,
							   to->attcollation, NIL, false);
		}

		to->attrelid = InvalidOid;

		if (colnames_item == nullptr)
		{
			elog(ERROR, "too few entries in colnames list");
			__builtin_unreachable();
		}
		namestrcpy(reinterpret_cast<NameData *>(to->attname), static_cast<const char *>(lfirst(colnames_item)));
		colnames_item = lnext(colnames_item);

		/* The operator class may store keys of another type than it takes. */
		HeapTuple	opctuple = SearchSysCache(OperatorClassByOid, ObjectIdGetDatum(classObjectId[i]));

		if (opctuple == nullptr)
		{
			elog(ERROR, "cache lookup failed for opclass %u", classObjectId[i]);
			__builtin_unreachable();
		}
		bool		isnull;
		Oid			keyType = DatumGetObjectId(SysCacheGetAttr(OperatorClassByOid, opctuple,
															   Anum_vq_opclass_opckeytype, &isnull));

		ReleaseSysCache(opctuple);
		if (!OidIsValid(keyType))
			keyType = amKeyType;
		if (OidIsValid(keyType) && keyType != to->atttypid)
		{
			copy_type_layout(to, keyType);
			to->atttypid = keyType;
			to->atttypmod = -1;
		}
	}
	return indexTupDesc;
}

/* The new index's OID in every column record. */
void
SetIndexColumnRelids(Relation indexRelation, Oid indexoid)
{
	TupleDesc	desc = RelationGetDescr(indexRelation);

	for (int i = 0; i < desc->natts; i++)
		desc->attrs[i]->attrelid = indexoid;
}

/* The index's vq_attribute rows, written through one index set. */
void
StoreIndexColumnRows(Relation indexRelation, int numatts)
{
	Relation	vq_attribute = heap_open(relation_oid::vq_attribute, RowExclusiveLock);
	CatalogIndexSet indstate = CatalogOpenIndexes(vq_attribute);
	TupleDesc	desc = RelationGetDescr(indexRelation);

	for (int i = 0; i < numatts; i++)
		InsertVqAttributeTuple(vq_attribute, desc->attrs[i], indstate);
	CatalogCloseIndexes(indstate);
	relation_close(vq_attribute, RowExclusiveLock);
}

/* The vq_index row of a new index. */
void
InsertIndexRow(Oid indexoid, Oid heapoid, IndexInfo *indexInfo, const Oid *collationOids,
			   const Oid *classOids, const int16 *coloptions, bool primary, bool isexclusion,
			   bool immediate, bool isvalid)
{
	int			numKeys = indexInfo->numKeys;
	int2vector *indkey = buildint2vector(indexInfo->keyAttrs, numKeys);
	oidvector  *indcollation = buildoidvector(collationOids, numKeys);
	oidvector  *indclass = buildoidvector(classOids, numKeys);
	int2vector *indoption = buildint2vector(coloptions, numKeys);

	Datum		exprsDatum = 0;
	Datum		predDatum = 0;

	if (indexInfo->expressions != NIL)
		exprsDatum = node_text(indexInfo->expressions);
	if (indexInfo->predicate != NIL)
		predDatum = node_text(predicate_as_one_expression(indexInfo->predicate));

	Datum		values[Natts_vq_index];
	bool		nulls[Natts_vq_index] = {};

	values[Anum_vq_index_indexrelid - 1] = ObjectIdGetDatum(indexoid);
	values[Anum_vq_index_indrelid - 1] = ObjectIdGetDatum(heapoid);
	values[Anum_vq_index_indnatts - 1] = Int16GetDatum(static_cast<int16>(numKeys));
	values[Anum_vq_index_indisunique - 1] = BoolGetDatum(indexInfo->unique);
	values[Anum_vq_index_indisprimary - 1] = BoolGetDatum(primary);
	values[Anum_vq_index_indisexclusion - 1] = BoolGetDatum(isexclusion);
	values[Anum_vq_index_indimmediate - 1] = BoolGetDatum(immediate);
	values[Anum_vq_index_indisclustered - 1] = BoolGetDatum(false);
	values[Anum_vq_index_indisvalid - 1] = BoolGetDatum(isvalid);
	values[Anum_vq_index_indcheckxmin - 1] = BoolGetDatum(false);
	values[Anum_vq_index_indisready - 1] = BoolGetDatum(isvalid);
	values[Anum_vq_index_indislive - 1] = BoolGetDatum(true);
	values[Anum_vq_index_indkey - 1] = PointerGetDatum(indkey);
	values[Anum_vq_index_indcollation - 1] = PointerGetDatum(indcollation);
	values[Anum_vq_index_indclass - 1] = PointerGetDatum(indclass);
	values[Anum_vq_index_indoption - 1] = PointerGetDatum(indoption);
	values[Anum_vq_index_indexprs - 1] = exprsDatum;
	nulls[Anum_vq_index_indexprs - 1] = exprsDatum == 0;
	values[Anum_vq_index_indpred - 1] = predDatum;
	nulls[Anum_vq_index_indpred - 1] = predDatum == 0;

	Relation	vq_index = heap_open(relation_oid::vq_index, RowExclusiveLock);
	HeapTuple	tuple = heap_form_tuple(RelationGetDescr(vq_index), values, nulls);

	simple_heap_insert(vq_index, tuple);
	CatalogUpdateIndexes(vq_index, tuple);
	relation_close(vq_index, RowExclusiveLock);
	heap_freetuple(tuple);
}

/*
 * The dependencies of a new index: automatic ones on its key columns (on
 * the whole table when no key is a plain column) unless it implements a
 * constraint, which depends on them instead; normal ones on its
 * collations and operator classes; and on whatever its expressions and
 * predicate mention, the table's own columns automatically.
 */
void
record_index_dependencies(Relation heapRelation, Oid indexoid, IndexInfo *indexInfo,
						  const Oid *collationOids, const Oid *classOids, bool isconstraint)
{
	const ObjectAddress myself = {relation_oid::vq_class, indexoid, 0};
	const Oid	heapoid = RelationGetRelid(heapRelation);

	if (!isconstraint)
	{
		bool		have_simple_col = false;

		for (int i = 0; i < indexInfo->numKeys; i++)
		{
			if (indexInfo->keyAttrs[i] != 0)
			{
				const ObjectAddress referenced = {relation_oid::vq_class, heapoid, indexInfo->keyAttrs[i]};

				recordDependencyOn(&myself, &referenced, DEPENDENCY_AUTO);
				have_simple_col = true;
			}
		}
		if (!have_simple_col)
		{
			const ObjectAddress referenced = {relation_oid::vq_class, heapoid, 0};

			recordDependencyOn(&myself, &referenced, DEPENDENCY_AUTO);
		}
	}

	for (int i = 0; i < indexInfo->numKeys; i++)
	{
		if (OidIsValid(collationOids[i]) && collationOids[i] != collation_oid::default_)
		{
			const ObjectAddress referenced = {relation_oid::vq_collation, collationOids[i], 0};

			recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
		}
	}
	for (int i = 0; i < indexInfo->numKeys; i++)
	{
		const ObjectAddress referenced = {relation_oid::vq_opclass, classOids[i], 0};

		recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
	}

	if (indexInfo->expressions != NIL)
		recordDependencyOnSingleRelExpr(&myself, reinterpret_cast<Node *>(indexInfo->expressions), heapoid,
										DEPENDENCY_NORMAL, DEPENDENCY_AUTO);
	if (indexInfo->predicate != NIL)
		recordDependencyOnSingleRelExpr(&myself, reinterpret_cast<Node *>(indexInfo->predicate), heapoid,
										DEPENDENCY_NORMAL, DEPENDENCY_AUTO);
}

/* The class row of relid, read by a heap scan (bootstrap mode, or while vq_class is reindexed). */
HeapTuple
class_row_by_scan(Relation vq_class, Oid relid)
{
	HeapScanDescriptor scan = heap_beginscan(vq_class, SnapshotNow, 0, nullptr);
	HeapTuple	tuple;
	HeapTuple	result = nullptr;

	while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
	{
		if (HeapTupleGetOid(tuple) == relid)
		{
			result = heap_copytuple(tuple);
			break;
		}
	}
	heap_endscan(scan);
	return result;
}

}							/* namespace */

Oid			binary_upgrade_next_index_vq_class_oid = InvalidOid;

Oid
index_create(Relation heapRelation, const char *indexRelationName, Oid indexRelationId,
			 Oid relFileNode, IndexInfo *indexInfo, List *indexColNames,
			 Oid accessMethodObjectId, Oid tableSpaceId, const Oid *collationObjectId,
			 const Oid *classObjectId, const int16 *coloptions, Datum reloptions,
			 bool isprimary, bool isconstraint, bool deferrable, bool initdeferred,
			 bool allow_system_table_mods, bool skip_build, bool concurrent, bool is_internal)
{
	Oid			heapRelationId = RelationGetRelid(heapRelation);
	Oid			namespaceId = RelationGetNamespace(heapRelation);
	bool		shared_relation = heapRelation->classRow->relisshared;
	bool		mapped_relation = RelationIsMapped(heapRelation);
	char		relpersistence = heapRelation->classRow->relpersistence;
	int			numatts = indexInfo->numKeys;

	Relation	vq_class = heap_open(relation_oid::vq_class, RowExclusiveLock);

	if (numatts < 1)
	{
		elog(ERROR, "must index at least one column");
		__builtin_unreachable();
	}
	if (!allow_system_table_mods && IsSystemRelation(heapRelation) && Mode == PROCESSING_NORMAL)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("user-defined indexes on system catalog tables are not supported")));
	if (concurrent && IsSystemRelation(heapRelation))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("concurrent index creation on system catalog tables is not supported")));
	if (concurrent && indexInfo->exclusionOps != nullptr)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("concurrent index creation for exclusion constraints is not supported")));
	if (shared_relation && !IsBootstrapProcessingMode())
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("shared indexes cannot be created after vq_mkcluster")));
	if (shared_relation && tableSpaceId != tablespace_oid::vq_global)
	{
		elog(ERROR, "shared relations must be placed in vq_global tablespace");
		__builtin_unreachable();
	}
	if (OidIsValid(get_relname_relid(indexRelationName, namespaceId)))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE),
						errmsg("relation \"%s\" already exists", indexRelationName)));

	TupleDesc	indexTupDesc = ConstructTupleDescriptor(heapRelation, indexInfo, indexColNames,
														accessMethodObjectId, collationObjectId,
														classObjectId);

	/* In binary-upgrade mode the upgrade presets the next index's OID, used once. */
	if (!OidIsValid(indexRelationId) && IsBinaryUpgrade && OidIsValid(binary_upgrade_next_index_vq_class_oid))
	{
		indexRelationId = binary_upgrade_next_index_vq_class_oid;
		binary_upgrade_next_index_vq_class_oid = InvalidOid;
	}
	if (!OidIsValid(indexRelationId))
		indexRelationId = GetNewRelFileNode(tableSpaceId, vq_class, relpersistence);

	Relation	indexRelation = heap_create(indexRelationName, namespaceId, tableSpaceId, indexRelationId,
											relFileNode, indexTupDesc, RELKIND_INDEX, relpersistence,
											shared_relation, mapped_relation, allow_system_table_mods);

	Assert(indexRelationId == RelationGetRelid(indexRelation));
	LockRelation(indexRelation, AccessExclusiveLock);

	indexRelation->classRow->relowner = heapRelation->classRow->relowner;
	indexRelation->classRow->relam = accessMethodObjectId;
	indexRelation->classRow->relhasoids = false;

	InsertVqClassTuple(vq_class, indexRelation, RelationGetRelid(indexRelation), 0, reloptions);
	relation_close(vq_class, RowExclusiveLock);

	SetIndexColumnRelids(indexRelation, indexRelationId);
	StoreIndexColumnRows(indexRelation, numatts);

	InsertIndexRow(indexRelationId, heapRelationId, indexInfo, collationObjectId, classObjectId,
				   coloptions, isprimary, indexInfo->exclusionOps != nullptr,
				   !deferrable, !concurrent);

	/* Bootstrap mode records no dependencies: everything it makes is pinned. */
	if (!IsBootstrapProcessingMode())
	{
		if (isconstraint)
		{
			char		constraintType;

			/* The constraint row's type letters: primary key, unique, exclusion. */
			if (isprimary)
				constraintType = 'p';
			else if (indexInfo->unique)
				constraintType = 'u';
			else if (indexInfo->exclusionOps != nullptr)
				constraintType = 'x';
			else
			{
				elog(ERROR, "constraint must be PRIMARY, UNIQUE or EXCLUDE");
				__builtin_unreachable();
			}
			index_constraint_create(heapRelation, indexRelationId, indexInfo, indexRelationName,
									constraintType, deferrable, initdeferred, false, false, false,
									allow_system_table_mods, is_internal);
		}
		record_index_dependencies(heapRelation, indexRelationId, indexInfo, collationObjectId, classObjectId,
								  isconstraint);
	}

	InvokeObjectPostCreateHookArg(relation_oid::vq_class, indexRelationId, 0, is_internal);
	CommandCounterIncrement();

	if (IsBootstrapProcessingMode())
	{
		RelationInitIndexAccessInfo(indexRelation);
		index_register(heapRelationId, indexRelationId, indexInfo);
	}
	else if (skip_build)
	{
		index_update_stats(heapRelation, true, isprimary, InvalidOid, -1.0);
		CommandCounterIncrement();
	}
	else
	{
		/*
		 * The command counter advance above rebuilt the new index's entry
		 * from its catalog rows, access information included (made again
		 * here, the first would stay behind in the cache's memory).
		 */
		Assert(indexRelation->indexContext != nullptr);
		index_build(heapRelation, indexRelation, indexInfo, isprimary, false);
	}

	/* The lock stays until the transaction ends. */
	relation_close(indexRelation, NoLock);
	return indexRelationId;
}

void
index_constraint_create(Relation heapRelation, Oid indexRelationId, IndexInfo *indexInfo,
						const char *constraintName, char constraintType, bool deferrable,
						bool initdeferred, bool mark_as_primary, bool update_index_row,
						bool remove_old_dependencies, bool allow_system_table_mods, bool is_internal)
{
	if (!allow_system_table_mods && IsSystemRelation(heapRelation) && Mode == PROCESSING_NORMAL)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("user-defined indexes on system catalog tables are not supported")));
	if (indexInfo->expressions != NIL && constraintType != 'x')
	{
		elog(ERROR, "constraints cannot have index expressions");
		__builtin_unreachable();
	}

	/* An index that becomes a constraint's goes with the constraint, no longer with its columns. */
	if (remove_old_dependencies)
		(void) deleteDependencyRecordsForClass(relation_oid::vq_class, indexRelationId, relation_oid::vq_class,
											   DEPENDENCY_AUTO);

	const Oid	conOid = CreateConstraintEntry(constraintName, RelationGetNamespace(heapRelation), constraintType,
								 deferrable, initdeferred, true, RelationGetRelid(heapRelation),
								 indexInfo->keyAttrs, indexInfo->numKeys, InvalidOid, indexRelationId,
								 InvalidOid, nullptr, nullptr, nullptr, nullptr, 0, ' ', ' ', ' ',
								 indexInfo->exclusionOps, nullptr, nullptr, nullptr, true, 0, true,
								 is_internal);

	/* The constraint depends on the table; the index is part of the constraint. */
	const ObjectAddress myself = {relation_oid::vq_class, indexRelationId, 0};
	const ObjectAddress referenced = {relation_oid::vq_constraint, conOid, 0};

	recordDependencyOn(&myself, &referenced, DEPENDENCY_INTERNAL);

	if (deferrable)
	{
		/* The trigger that checks the rows whose index entries went in unchecked, when the constraint is checked. */
		CreateTriggerDefStmt *trigger = makeNode(CreateTriggerDefStmt);

		trigger->trigger_name = pstrdup(constraintType == 'p' ? "PK_ConstraintTrigger" : "Unique_ConstraintTrigger");
		trigger->relation = nullptr;
		trigger->function_name = lappend(lappend(NIL, makeString(pstrdup("vq_catalog"))),
										 makeString(pstrdup("unique_key_recheck")));
		trigger->arguments = NIL;
		trigger->for_each_row = true;
		trigger->timing = 0;
		trigger->events = TRIGGER_TYPE_INSERT | TRIGGER_TYPE_UPDATE;
		trigger->update_columns = NIL;
		trigger->when_clause = nullptr;
		trigger->is_constraint = true;
		trigger->deferrable = true;
		trigger->initially_deferred = initdeferred;
		trigger->referenced_relation = nullptr;
		(void) CreateTrigger(trigger, nullptr, RelationGetRelid(heapRelation), InvalidOid, conOid, indexRelationId,
							 true);
	}

	if (mark_as_primary)
		index_update_stats(heapRelation, true, true, InvalidOid, -1.0);

	if (update_index_row && (mark_as_primary || deferrable))
	{
		Relation	vq_index = heap_open(relation_oid::vq_index, RowExclusiveLock);
		HeapTuple	indexTuple = index_row_copy(indexRelationId);
		FormData_vq_index *indexForm = row_fixed_part<FormData_vq_index>(indexTuple);
		bool		dirty = false;

		if (mark_as_primary && !indexForm->indisprimary)
		{
			indexForm->indisprimary = true;
			dirty = true;
		}
		if (deferrable && indexForm->indimmediate)
		{
			indexForm->indimmediate = false;
			dirty = true;
		}
		if (dirty)
		{
			simple_heap_update(vq_index, &indexTuple->t_self, indexTuple);
			CatalogUpdateIndexes(vq_index, indexTuple);
			InvokeObjectPostAlterHookArg(relation_oid::vq_index, indexRelationId, 0, InvalidOid, is_internal);
		}
		heap_freetuple(indexTuple);
		relation_close(vq_index, RowExclusiveLock);
	}
}

void
index_check_primary_key(Relation heapRel, IndexInfo *indexInfo, bool is_alter_table)
{
	if (is_alter_table && RelationGetForm(heapRel)->relhasindex)
	{
		List	   *indexoidlist = RelationGetIndexList(heapRel);
		ListElement *cell;

		foreach(cell, indexoidlist)
		{
			HeapTuple	indexTuple = SearchSysCache(IndexByIndexOid, ObjectIdGetDatum(lfirst_oid(cell)));

			if (indexTuple == nullptr)
			{
				elog(ERROR, "cache lookup failed for index %u", lfirst_oid(cell));
				__builtin_unreachable();
			}
			bool		isprimary = row_fixed_part<FormData_vq_index>(indexTuple)->indisprimary;

			ReleaseSysCache(indexTuple);
			if (isprimary)
				ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
								errmsg("multiple primary keys for table \"%s\" are not allowed",
									   RelationGetRelationName(heapRel))));
		}
		list_free(indexoidlist);
	}

	List	   *notNullCmds = NIL;

	for (int i = 0; i < indexInfo->numKeys; i++)
	{
		AttrNumber	attnum = indexInfo->keyAttrs[i];

		if (attnum == 0)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("primary keys cannot be expressions")));
		/* System columns are never null. */
		if (attnum < 0)
			continue;

		HeapTuple	atttuple = SearchSysCache(AttributeByNumber, ObjectIdGetDatum(RelationGetRelid(heapRel)),
											  Int16GetDatum(attnum));

		if (atttuple == nullptr)
		{
			elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum,
				 RelationGetRelid(heapRel));
			__builtin_unreachable();
		}
		const AttributeRecord *att = row_fixed_part<AttributeRecord>(atttuple);

		if (!att->attnotnull)
		{
			AlterTableSubcommand *cmd = makeNode(AlterTableSubcommand);

			cmd->kind = AT_SetNotNull;
			cmd->name = pstrdup(att->attname);
			notNullCmds = lappend(notNullCmds, cmd);
		}
		ReleaseSysCache(atttuple);
	}

	/* Key columns that allow nulls become NOT NULL; the existing rows are tested. */
	if (notNullCmds != NIL)
		AlterTableInternal(RelationGetRelid(heapRel), notNullCmds, false);
}

IndexInfo *
BuildIndexInfo(Relation index)
{
	const FormData_vq_index *indexStruct = index->indexRow;
	int			numKeys = indexStruct->indnatts;

	if (numKeys < 1 || numKeys > INDEX_MAX_KEYS)
	{
		elog(ERROR, "invalid indnatts %d for index %u", numKeys, RelationGetRelid(index));
		__builtin_unreachable();
	}

	IndexInfo  *ii = makeNode(IndexInfo);
	bool		isnull;
	Datum		indkey = SysCacheGetAttr(IndexByIndexOid, index->indexTuple, Anum_vq_index_indkey, &isnull);

	if (isnull)
	{
		elog(ERROR, "null indkey for index %u", RelationGetRelid(index));
		__builtin_unreachable();
	}
	const int16 *keys = reinterpret_cast<const int16 *>(ARR_DATA_PTR(reinterpret_cast<ArrayHeader *>(DatumGetPointer(indkey))));

	ii->numKeys = numKeys;
	for (int i = 0; i < numKeys; i++)
		ii->keyAttrs[i] = keys[i];
	ii->expressions = RelationGetIndexExpressions(index);
	ii->expressionStates = NIL;
	ii->predicate = RelationGetIndexPredicate(index);
	ii->predicateState = NIL;
	if (indexStruct->indisexclusion)
		RelationGetExclusionInfo(index, &ii->exclusionOps, &ii->exclusionProcs, &ii->exclusionStrats);
	else
	{
		ii->exclusionOps = nullptr;
		ii->exclusionProcs = nullptr;
		ii->exclusionStrats = nullptr;
	}
	ii->unique = indexStruct->indisunique;
	ii->readyForInserts = indexStruct->indisready;
	ii->concurrent = false;
	ii->brokenHotChain = false;
	return ii;
}

void
FormIndexDatum(IndexInfo *indexInfo, TupleTableSlot *slot, ExecutorState *estate, Datum *values,
			   bool *isnull)
{
	int			numExprKeys = 0;

	for (int i = 0; i < indexInfo->numKeys; i++)
	{
		if (indexInfo->keyAttrs[i] == 0)
			numExprKeys++;
	}
	if (numExprKeys != list_length(indexInfo->expressions))
	{
		elog(ERROR, "wrong number of index expressions");
		__builtin_unreachable();
	}
	/* The expressions are prepared on first use, in the executor state's memory. */
	if (numExprKeys > 0 && indexInfo->expressionStates == NIL)
		indexInfo->expressionStates =
			reinterpret_cast<List *>(ExecPrepareExpr(reinterpret_cast<Expr *>(indexInfo->expressions), estate));

	/* They read the row from the state's per-row context, whose scan row the caller made slot. */
	ListElement *item = list_head(indexInfo->expressionStates);

	for (int i = 0; i < indexInfo->numKeys; i++)
	{
		if (indexInfo->keyAttrs[i] != 0)
		{
			values[i] = slot_getattr(slot, indexInfo->keyAttrs[i], &isnull[i]);
			continue;
		}
		Assert(MakePerTupleExprContext(estate)->scan_tuple == slot);
		values[i] = ExecEvalExprSwitchContext(static_cast<ExpressionState *>(lfirst(item)),
											  MakePerTupleExprContext(estate), &isnull[i], nullptr);
		item = lnext(item);
	}
}

namespace
{

/*
 * The evaluation state of a pass over a table's rows for one index: an
 * executor state whose per-row context reads each row from a slot, and the
 * index's predicate prepared in it.  The index description's prepared
 * states point into it, so they are cleared when the pass ends (finish).
 * An error leaves it to the transaction's memory cleanup, as for any
 * executor state.
 */
class IndexRowPass
{
public:
	IndexRowPass(Relation heapRelation, IndexInfo *indexInfo) : indexInfo_(indexInfo)
	{
		estate_ = CreateExecutorState();
		econtext_ = MakePerTupleExprContext(estate_);
		slot_ = MakeSingleTupleTableSlot(RelationGetDescr(heapRelation));
		econtext_->scan_tuple = slot_;
		if (indexInfo->predicate != NIL)
			predicate_ = reinterpret_cast<List *>(
				ExecPrepareExpr(reinterpret_cast<Expr *>(indexInfo->predicate), estate_));
	}
	void finish()
	{
		ExecDropSingleTupleTableSlot(slot_);
		FreeExecutorState(estate_);
		indexInfo_->expressionStates = NIL;
		indexInfo_->predicateState = NIL;
	}
	IndexRowPass(const IndexRowPass &) = delete;
	IndexRowPass &operator=(const IndexRowPass &) = delete;

	/* Whether the index takes the row (its predicate holds); if so, its key values. */
	bool index_values(HeapTuple heapTuple, Datum *values, bool *isnull)
	{
		vq_reset_per_tuple_memory(econtext_);
		ExecStoreTuple(heapTuple, slot_, InvalidBuffer, false);
		if (predicate_ != NIL && !ExecQual(predicate_, econtext_, false))
			return false;
		FormIndexDatum(indexInfo_, slot_, estate_, values, isnull);
		return true;
	}

	ExecutorState *estate() const { return estate_; }

private:
	IndexInfo  *indexInfo_;
	ExecutorState *estate_ = nullptr;
	ExprContext *econtext_ = nullptr;
	TupleTableSlot *slot_ = nullptr;
	List	   *predicate_ = NIL;
};

/*
 * The locator the index entries of a row point at: its own, or for a
 * heap-only version the root of its chain (root_offsets as
 * heap_get_root_tuples gave them for the row's page).
 */
ItemPointerData
index_root_locator(Relation heapRelation, HeapTuple heapTuple, const OffsetNumber *root_offsets)
{
	ItemPointerData root_tid = heapTuple->t_self;

	if (!heap_is_heap_only(heapTuple->t_data))
		return root_tid;

	const BlockNumber blkno = ItemPointerGetBlockNumber(&heapTuple->t_self);
	const OffsetNumber offnum = ItemPointerGetOffsetNumber(&heapTuple->t_self);
	const OffsetNumber root = offnum >= FirstOffsetNumber && offnum <= MaxHeapTuplesPerPage
		? root_offsets[offnum - 1] : InvalidOffsetNumber;

	if (root == InvalidOffsetNumber || root > MaxOffsetNumber)
		ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
						errmsg_internal("failed to find parent tuple for heap-only tuple at (%u,%u) in table \"%s\"",
										blkno, offnum, RelationGetRelationName(heapRelation))));
	ItemPointerSet(&root_tid, blkno, root);
	return root_tid;
}

void		ResetReindexedIndex(Oid indexOid);

/*
 * Checks every row of the table against the new index's exclusion
 * constraint: the build put in entries without looking for conflicts.
 */
void
VerifyExclusionOverTable(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo)
{
	/* The check searches the index it has just filled. */
	ResetReindexedIndex(RelationGetRelid(indexRelation));

	Datum		values[INDEX_MAX_KEYS];
	bool		isnull[INDEX_MAX_KEYS];
	IndexRowPass pass(heapRelation, indexInfo);
	HeapScanDescriptor scan = heap_beginscan_strat(heapRelation, SnapshotNow, 0, nullptr, true, true);
	HeapTuple	heapTuple;

	while ((heapTuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
	{
		InterruptCheck();
		if (pass.index_values(heapTuple, values, isnull))
			(void) check_exclusion_constraint(heapRelation, indexRelation, indexInfo, &heapTuple->t_self, values,
											  isnull, pass.estate(), true, false);
	}
	heap_endscan(scan);
	pass.finish();
}

}							/* namespace */

void
index_build(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo, bool isprimary,
			bool isreindex)
{
	const FormData_vq_am *am = indexRelation->accessMethod;

	Assert(am != nullptr && OidIsValid(am->buildProc) && OidIsValid(am->buildEmptyProc));

	ereport(DEBUG1, (errmsg("building index \"%s\" on table \"%s\"", RelationGetRelationName(indexRelation),
							RelationGetRelationName(heapRelation))));

	/* Index functions run as the table's owner, and their setting changes are undone. */
	Oid			save_userid;
	int			save_sec_context;

	GetUserIdAndSecContext(&save_userid, &save_sec_context);
	SetUserIdAndSecContext(heapRelation->classRow->relowner, save_sec_context | SEC_RESTRICTED_OPERATION);

	int			save_nestlevel = NewGUCNestLevel();

	IndexBuildCounts *stats = reinterpret_cast<IndexBuildCounts *>(DatumGetPointer(
		OidFunctionCall3(am->buildProc, PointerGetDatum(heapRelation), PointerGetDatum(indexRelation),
						 PointerGetDatum(indexInfo))));

	Assert(stats != nullptr);

	if (heapRelation->classRow->relpersistence == RELPERSISTENCE_UNLOGGED)
	{
		RelationOpenSmgr(indexRelation);
		if (!smgrexists(indexRelation->storage, INIT_FORKNUM))
		{
			smgrcreate(indexRelation->storage, INIT_FORKNUM, false);
			OidFunctionCall1(am->buildEmptyProc, PointerGetDatum(indexRelation));
		}
	}

	/* A left-out HOT-updated row: snapshots older than this transaction must not use the index. */
	if (indexInfo->brokenHotChain && !isreindex && !indexInfo->concurrent)
	{
		Oid			indexId = RelationGetRelid(indexRelation);
		Relation	vq_index = heap_open(relation_oid::vq_index, RowExclusiveLock);
		HeapTuple	indexTuple = SearchSysCacheCopy(IndexByIndexOid, ObjectIdGetDatum(indexId));

		if (indexTuple == nullptr)
		{
			elog(ERROR, "cache lookup failed for index %u", indexId);
			__builtin_unreachable();
		}
		row_fixed_part<FormData_vq_index>(indexTuple)->indcheckxmin = true;
		simple_heap_update(vq_index, &indexTuple->t_self, indexTuple);
		CatalogUpdateIndexes(vq_index, indexTuple);
		heap_freetuple(indexTuple);
		relation_close(vq_index, RowExclusiveLock);
	}

	index_update_stats(heapRelation, true, isprimary,
					   IsToastRelation(heapRelation) ? RelationGetRelid(indexRelation) : InvalidOid,
					   stats->heap_tuples);
	index_update_stats(indexRelation, false, false, InvalidOid, stats->index_tuples);
	CommandCounterIncrement();

	if (indexInfo->exclusionOps != nullptr)
		VerifyExclusionOverTable(heapRelation, indexRelation, indexInfo);

	AtEOXact_GUC(false, save_nestlevel);
	SetUserIdAndSecContext(save_userid, save_sec_context);
}

double
IndexBuildHeapScan(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo,
				   bool allow_sync, IndexBuildCallback callback, void *callback_state)
{
	bool		checking_uniqueness = indexInfo->unique || indexInfo->exclusionOps != nullptr;
	bool		is_system_catalog = IsSystemRelation(heapRelation);
	Datum		values[INDEX_MAX_KEYS];
	bool		isnull[INDEX_MAX_KEYS];
	double		reltuples = 0;

	/* A partial index takes only the rows its predicate holds for. */
	IndexRowPass pass(heapRelation, indexInfo);
	Snapshot	snapshot;
	TransactionId OldestXmin = InvalidTransactionId;

	if (IsBootstrapProcessingMode())
		snapshot = SnapshotNow;
	else if (indexInfo->concurrent)
		snapshot = RegisterSnapshot(GetTransactionSnapshot());
	else
	{
		snapshot = SnapshotAny;
		OldestXmin = GetOldestXmin(heapRelation->classRow->relisshared, true);
	}

	HeapScanDescriptor scan = heap_beginscan_strat(heapRelation, snapshot, 0, nullptr, true, allow_sync);
	BlockNumber root_blkno = InvalidBlockNumber;
	OffsetNumber root_offsets[MaxHeapTuplesPerPage];
	HeapTuple	heapTuple;

	while ((heapTuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
	{
		bool		tupleIsAlive;

		InterruptCheck();

		/* The root line numbers of the page, once per page. */
		if (scan->rs_cblock != root_blkno)
		{
			Page		page = BufferGetPage(scan->rs_cbuf);

			LockBuffer(scan->rs_cbuf, BUFFER_LOCK_SHARE);
			heap_get_root_tuples(page, root_offsets);
			LockBuffer(scan->rs_cbuf, BUFFER_LOCK_UNLOCK);
			root_blkno = scan->rs_cblock;
		}

		if (snapshot == SnapshotAny)
		{
			bool		indexIt;
			TransactionId xwait;

	recheck:
			LockBuffer(scan->rs_cbuf, BUFFER_LOCK_SHARE);
			switch (HeapTupleSatisfiesVacuum(heapTuple->t_data, OldestXmin, scan->rs_cbuf))
			{
				case VacuumStateDead:
					indexIt = false;
					tupleIsAlive = false;
					break;
				case VacuumStateLive:
					indexIt = true;
					tupleIsAlive = true;
					break;
				case VacuumStateRecentlyDead:
	recently_dead:
					/*
					 * A HOT-updated version stays out: its chain's live member is
					 * indexed under the same root, and older snapshots must not
					 * use the index (indcheckxmin).
					 */
					if (heap_is_hot_updated(heapTuple->t_data))
					{
						indexIt = false;
						indexInfo->brokenHotChain = true;
					}
					else
						indexIt = true;
					tupleIsAlive = false;
					break;
				case VacuumStateInsertInProgress:
					xwait = heap_xmin(heapTuple->t_data);
					if (!TransactionIdIsCurrentTransactionId(xwait))
					{
						if (!is_system_catalog)
							ereport(WARNING, (errmsg("concurrent insert in progress within table \"%s\"",
													 RelationGetRelationName(heapRelation))));
						if (checking_uniqueness)
						{
							LockBuffer(scan->rs_cbuf, BUFFER_LOCK_UNLOCK);
							XactLockTableWait(xwait);
							InterruptCheck();
							goto recheck;
						}
					}
					indexIt = true;
					tupleIsAlive = true;
					break;
				case VacuumStateDeleteInProgress:
					xwait = heap_update_xid(heapTuple->t_data);
					if (TransactionIdIsCurrentTransactionId(xwait))
						goto recently_dead;
					if (!is_system_catalog)
						ereport(WARNING, (errmsg("concurrent delete in progress within table \"%s\"",
												 RelationGetRelationName(heapRelation))));
					if (checking_uniqueness || heap_is_hot_updated(heapTuple->t_data))
					{
						LockBuffer(scan->rs_cbuf, BUFFER_LOCK_UNLOCK);
						XactLockTableWait(xwait);
						InterruptCheck();
						goto recheck;
					}
					indexIt = true;
					tupleIsAlive = false;
					break;
				default:
					elog(ERROR, "unexpected HeapTupleSatisfiesVacuum result");
					__builtin_unreachable();
			}
			LockBuffer(scan->rs_cbuf, BUFFER_LOCK_UNLOCK);
			if (!indexIt)
				continue;
		}
		else
			tupleIsAlive = true;

		reltuples += 1;
		if (!pass.index_values(heapTuple, values, isnull))
			continue;

		if (heap_is_heap_only(heapTuple->t_data))
		{
			/* Index entries point at the chain's root, not at this member. */
			HeapTupleData rootTuple = *heapTuple;

			rootTuple.t_self = index_root_locator(heapRelation, heapTuple, root_offsets);
			callback(indexRelation, &rootTuple, values, isnull, tupleIsAlive, callback_state);
		}
		else
			callback(indexRelation, heapTuple, values, isnull, tupleIsAlive, callback_state);
	}

	heap_endscan(scan);
	if (indexInfo->concurrent)
		UnregisterSnapshot(snapshot);
	pass.finish();
	return reltuples;
}

void
index_update_stats(Relation rel, bool hasindex, bool isprimary, Oid reltoastidxid, double reltuples)
{
	Oid			relid = RelationGetRelid(rel);
	Relation	vq_class = heap_open(relation_oid::vq_class, RowExclusiveLock);
	HeapTuple	tuple;

	if (IsBootstrapProcessingMode() || ReindexIsProcessingHeap(relation_oid::vq_class))
		tuple = class_row_by_scan(vq_class, relid);
	else
		tuple = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(relid));
	if (tuple == nullptr)
	{
		elog(ERROR, "could not find tuple for relation %u", relid);
		__builtin_unreachable();
	}

	FormData_vq_class *rd_rel = row_fixed_part<FormData_vq_class>(tuple);
	bool		dirty = false;

	if (rd_rel->relhasindex != hasindex)
	{
		rd_rel->relhasindex = hasindex;
		dirty = true;
	}
	if (isprimary && !rd_rel->relhaspkey)
	{
		rd_rel->relhaspkey = true;
		dirty = true;
	}
	if (OidIsValid(reltoastidxid) && rd_rel->reltoastidxid != reltoastidxid)
	{
		rd_rel->reltoastidxid = reltoastidxid;
		dirty = true;
	}

	/* Pages and the all-visible count change only with a new row count. */
	if (reltuples >= 0)
	{
		BlockNumber relpages = RelationGetNumberOfBlocks(rel);
		BlockNumber relallvisible = rd_rel->relkind == RELKIND_INDEX ? 0 : visibilitymap_count(rel);

		if (rd_rel->relpages != static_cast<int32>(relpages))
		{
			rd_rel->relpages = static_cast<int32>(relpages);
			dirty = true;
		}
		if (rd_rel->reltuples != static_cast<float>(reltuples))
		{
			rd_rel->reltuples = static_cast<float>(reltuples);
			dirty = true;
		}
		if (rd_rel->relallvisible != static_cast<int32>(relallvisible))
		{
			rd_rel->relallvisible = static_cast<int32>(relallvisible);
			dirty = true;
		}
	}

	if (dirty)
		heap_inplace_update(vq_class, tuple);
	else
		CacheInvalidateRelcache(rel);

	heap_freetuple(tuple);
	relation_close(vq_class, RowExclusiveLock);
}

/*
 * The rebuild record: the table and index being rebuilt now, and the
 * indexes of reindex_relation not rebuilt yet.  Catalog scans consult it
 * so that they never read an index whose contents are being replaced.
 * The pending list lives in TopMemoryContext for the one rebuild.
 */
static Oid	currentlyReindexedHeap = InvalidOid;
static Oid	currentlyReindexedIndex = InvalidOid;
static List *pendingReindexedIndexes = NIL;

bool
ReindexIsProcessingIndex(Oid indexOid)
{
	return OidIsValid(indexOid) &&
		(indexOid == currentlyReindexedIndex || list_member_oid(pendingReindexedIndexes, indexOid));
}

bool
ReindexIsProcessingHeap(Oid heapOid)
{
	return OidIsValid(heapOid) && heapOid == currentlyReindexedHeap;
}

void
SetReindexProcessing(Oid heapOid, Oid indexOid)
{
	if (OidIsValid(currentlyReindexedHeap))
		elog(ERROR, "cannot reindex while reindexing");
	currentlyReindexedHeap = heapOid;
	currentlyReindexedIndex = indexOid;
	DropReindexPending(indexOid);
}

namespace
{

/* The index being rebuilt is filled now: scans may read it again. */
void
ResetReindexedIndex(Oid indexOid)
{
	if (indexOid == currentlyReindexedIndex)
		currentlyReindexedIndex = InvalidOid;
}

}							/* namespace */

void
ClearReindexProcessing(void)
{
	currentlyReindexedHeap = InvalidOid;
	currentlyReindexedIndex = InvalidOid;
}

void
SetReindexPending(List *indexes)
{
	if (pendingReindexedIndexes != NIL)
		elog(ERROR, "cannot reindex while reindexing");

	MemoryContext old = SwitchToMemoryContext(TopMemoryContext);

	pendingReindexedIndexes = list_copy(indexes);
	SwitchToMemoryContext(old);
}

void
DropReindexPending(Oid indexOid)
{
	pendingReindexedIndexes = list_delete_oid(pendingReindexedIndexes, indexOid);
}

void
ClearReindexPending(void)
{
	list_free(pendingReindexedIndexes);
	pendingReindexedIndexes = NIL;
}

namespace
{

/*
 * After a rebuild: an index left invalid, not ready or dead by a failed
 * concurrent build or drop is whole again; indcheckxmin follows whether
 * the build met a broken HOT chain.
 */
void
mark_rebuilt_index(Relation heapRelation, Oid indexId, const IndexInfo *indexInfo)
{
	Relation	vq_index = heap_open(relation_oid::vq_index, RowExclusiveLock);
	HeapTuple	indexTuple = index_row_copy(indexId);
	FormData_vq_index *indexForm = row_fixed_part<FormData_vq_index>(indexTuple);
	const bool	index_bad = !indexForm->indisvalid || !indexForm->indisready || !indexForm->indislive;

	if (index_bad || (indexForm->indcheckxmin && !indexInfo->brokenHotChain))
	{
		if (!indexInfo->brokenHotChain)
			indexForm->indcheckxmin = false;
		else if (index_bad)
			indexForm->indcheckxmin = true;
		indexForm->indisvalid = true;
		indexForm->indisready = true;
		indexForm->indislive = true;
		simple_heap_update(vq_index, &indexTuple->t_self, indexTuple);
		CatalogUpdateIndexes(vq_index, indexTuple);
		CacheInvalidateRelcache(heapRelation);
	}
	heap_freetuple(indexTuple);
	relation_close(vq_index, RowExclusiveLock);
}

}								/* namespace */

void
reindex_index(Oid indexId, bool skip_constraint_checks)
{
	const Oid	heapId = IndexGetRelation(indexId, false);
	Relation	heapRelation = heap_open(heapId, ShareLock);
	Relation	iRel = index_open(indexId, AccessExclusiveLock);

	if (iRel->classRow->relpersistence == RELPERSISTENCE_TEMP && !iRel->isLocalTemp)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot reindex temporary tables of other sessions")));

	CheckTableNotInUse(iRel, "REINDEX INDEX");
	TransferPredicateLocksToHeapRelation(iRel);

	IndexInfo  *indexInfo = nullptr;
	bool		skipped_constraint = false;

	VQ_TRY();
	{
		SetReindexProcessing(heapId, indexId);
		indexInfo = BuildIndexInfo(iRel);
		if (skip_constraint_checks)
		{
			skipped_constraint = indexInfo->unique || indexInfo->exclusionOps != nullptr;
			indexInfo->unique = false;
			indexInfo->exclusionOps = nullptr;
			indexInfo->exclusionProcs = nullptr;
			indexInfo->exclusionStrats = nullptr;
		}
		RelationSetNewRelfilenode(iRel, InvalidTransactionId, InvalidMultiXactId);
		index_build(heapRelation, iRel, indexInfo, false, true);
	}
	VQ_CATCH();
	{
		ClearReindexProcessing();
		vq_re_throw();
	}
	VQ_END_TRY();
	ClearReindexProcessing();

	if (!skipped_constraint)
		mark_rebuilt_index(heapRelation, indexId, indexInfo);

	index_close(iRel, NoLock);
	relation_close(heapRelation, NoLock);
}

bool
reindex_relation(Oid relid, int flags)
{
	Relation	rel = heap_open(relid, ShareLock);
	const Oid	toast_relid = rel->classRow->reltoastrelid;
	List	   *indexIds = RelationGetIndexList(rel);
	const bool	is_vq_class = relid == relation_oid::vq_class;

	/* Computed now, so that they stay valid while the index list is forced below. */
	if (is_vq_class)
		(void) RelationGetIndexAttrBitmap(rel, true);

	VQ_TRY();
	{
		if (flags & REINDEX_REL_SUPPRESS_INDEX_USE)
		{
			SetReindexPending(indexIds);
			CommandCounterIncrement();
		}

		List	   *doneIndexes = NIL;
		ListElement *cell;

		foreach(cell, indexIds)
		{
			const Oid	indexOid = lfirst_oid(cell);

			/* Catalog updates of vq_class go only into the indexes rebuilt already. */
			if (is_vq_class)
				RelationSetIndexList(rel, doneIndexes, InvalidOid);
			reindex_index(indexOid, !(flags & REINDEX_REL_CHECK_CONSTRAINTS));
			CommandCounterIncrement();
			if (is_vq_class)
				doneIndexes = lappend_oid(doneIndexes, indexOid);
		}
	}
	VQ_CATCH();
	{
		ClearReindexPending();
		vq_re_throw();
	}
	VQ_END_TRY();
	ClearReindexPending();

	if (is_vq_class)
		RelationSetIndexList(rel, indexIds, index_oid::vq_class_oid_index);

	relation_close(rel, NoLock);

	bool		result = indexIds != NIL;

	if ((flags & REINDEX_REL_PROCESS_TOAST) && OidIsValid(toast_relid))
		result |= reindex_relation(toast_relid, flags);
	return result;
}

namespace
{

/* The two passes of a validation share the sorted index locators and the counts. */
struct ValidateIndexState
{
	TupleSorter *tuplesort;
	double		htups;
	double		itups;
	double		tups_inserted;
};

/* The index pass: every entry's heap locator goes into the sort; nothing is deleted. */
bool
collect_index_tid(ItemPointer itemptr, void *opaque)
{
	auto	   *state = static_cast<ValidateIndexState *>(opaque);

	tuplesort_putdatum(state->tuplesort, PointerGetDatum(itemptr), false);
	state->itups += 1;
	return false;
}

/*
 * The heap pass: the table's rows visible to the snapshot, in locator
 * order, merged with the sorted locators of the index's entries; a row
 * whose chain root has no entry gets one.
 */
void
validate_index_heapscan(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo, Snapshot snapshot,
						ValidateIndexState *state)
{
	IndexRowPass pass(heapRelation, indexInfo);
	Datum		values[INDEX_MAX_KEYS];
	bool		isnull[INDEX_MAX_KEYS];

	/* From block 0 on: the merge needs the rows in locator order. */
	HeapScanDescriptor scan = heap_beginscan_strat(heapRelation, snapshot, 0, nullptr, true, false);
	BlockNumber root_blkno = InvalidBlockNumber;
	OffsetNumber root_offsets[MaxHeapTuplesPerPage];
	bool		in_index[MaxHeapTuplesPerPage];
	ItemPointer indexcursor = nullptr;
	bool		tuplesort_empty = false;
	HeapTuple	heapTuple;

	while ((heapTuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
	{
		InterruptCheck();
		state->htups += 1;

		if (scan->rs_cblock != root_blkno)
		{
			Page		page = BufferGetPage(scan->rs_cbuf);

			LockBuffer(scan->rs_cbuf, BUFFER_LOCK_SHARE);
			heap_get_root_tuples(page, root_offsets);
			LockBuffer(scan->rs_cbuf, BUFFER_LOCK_UNLOCK);
			memset(in_index, 0, sizeof(in_index));
			root_blkno = scan->rs_cblock;
		}

		/* A heap-only row is indexed, if at all, under its chain's root. */
		const ItemPointerData rootTuple = index_root_locator(heapRelation, heapTuple, root_offsets);

		/* Passed entries of this block are remembered: a later heap-only row may have its root among them. */
		while (!tuplesort_empty && (indexcursor == nullptr || ItemPointerCompare(indexcursor, &rootTuple) < 0))
		{
			if (indexcursor != nullptr)
			{
				if (ItemPointerGetBlockNumber(indexcursor) == root_blkno)
					in_index[ItemPointerGetOffsetNumber(indexcursor) - 1] = true;
				pfree(indexcursor);
				indexcursor = nullptr;
			}

			Datum		ts_val;
			bool		ts_isnull;

			tuplesort_empty = !tuplesort_getdatum(state->tuplesort, true, &ts_val, &ts_isnull);
			Assert(tuplesort_empty || !ts_isnull);
			if (!tuplesort_empty)
				indexcursor = reinterpret_cast<ItemPointer>(DatumGetPointer(ts_val));
		}

		const OffsetNumber rootoff = ItemPointerGetOffsetNumber(&rootTuple);

		if ((tuplesort_empty || ItemPointerCompare(indexcursor, &rootTuple) > 0) && !in_index[rootoff - 1])
		{
			if (!pass.index_values(heapTuple, values, isnull))
				continue;

			ItemPointerData entryTid = rootTuple;

			(void) index_insert(indexRelation, values, isnull, &entryTid, heapRelation,
								indexInfo->unique ? UNIQUE_CHECK_YES : UNIQUE_CHECK_NONE);
			state->tups_inserted += 1;
		}
	}
	if (indexcursor != nullptr)
		pfree(indexcursor);

	heap_endscan(scan);
	pass.finish();
}

}							/* namespace */

void
validate_index(Oid heapId, Oid indexId, Snapshot snapshot)
{
	Relation	heapRelation = heap_open(heapId, ShareUpdateExclusiveLock);
	Relation	indexRelation = index_open(indexId, RowExclusiveLock);
	IndexInfo  *indexInfo = BuildIndexInfo(indexRelation);

	indexInfo->concurrent = true;

	/* Index functions run as the table's owner, and their setting changes are undone. */
	Oid			save_userid;
	int			save_sec_context;

	GetUserIdAndSecContext(&save_userid, &save_sec_context);
	SetUserIdAndSecContext(heapRelation->classRow->relowner, save_sec_context | SEC_RESTRICTED_OPERATION);

	const int	save_nestlevel = NewGUCNestLevel();
	const Oid	tidLessOperator = OpernameGetOprid(lappend(NIL, makeString(pstrdup("<"))), type_oid::tid,
												   type_oid::tid);
	ValidateIndexState state = {};

	state.tuplesort = tuplesort_begin_datum(type_oid::tid, tidLessOperator, InvalidOid, false, maintenance_work_mem,
											false);

	IndexVacuumRequest ivinfo = {};

	ivinfo.index = indexRelation;
	ivinfo.analyzeOnly = false;
	ivinfo.estimatedCount = true;
	ivinfo.messageLevel = DEBUG2;
	ivinfo.heapRowCount = heapRelation->classRow->reltuples;
	ivinfo.strategy = nullptr;
	(void) index_bulk_delete(&ivinfo, nullptr, collect_index_tid, &state);

	tuplesort_performsort(state.tuplesort);
	validate_index_heapscan(heapRelation, indexRelation, indexInfo, snapshot, &state);
	tuplesort_end(state.tuplesort);

	elog(DEBUG2, "validate_index found %.0f heap tuples, %.0f index tuples; inserted %.0f missing tuples",
		 state.htups, state.itups, state.tups_inserted);

	AtEOXact_GUC(false, save_nestlevel);
	SetUserIdAndSecContext(save_userid, save_sec_context);
	index_close(indexRelation, NoLock);
	relation_close(heapRelation, NoLock);
}

void
index_set_state_flags(Oid indexId, IndexStateChange action)
{
	Relation	vq_index = heap_open(relation_oid::vq_index, RowExclusiveLock);
	HeapTuple	indexTuple = index_row_copy(indexId);
	FormData_vq_index *indexForm = row_fixed_part<FormData_vq_index>(indexTuple);

	switch (action)
	{
		case VQ_INDEX_SET_READY:
			indexForm->indisready = true;
			break;
		case VQ_INDEX_SET_VALID:
			indexForm->indisvalid = true;
			break;
		case VQ_INDEX_CLEAR_VALID:
			indexForm->indisvalid = false;
			indexForm->indisclustered = false;
			break;
		case VQ_INDEX_SET_DEAD:
			indexForm->indisready = false;
			indexForm->indislive = false;
			break;
	}

	/* In place: a concurrent creation or drop keeps its step even when a later one fails. */
	heap_inplace_update(vq_index, indexTuple);
	heap_freetuple(indexTuple);
	relation_close(vq_index, RowExclusiveLock);
}

Oid
IndexGetRelation(Oid indexId, bool missing_ok)
{
	HeapTuple	tuple = SearchSysCache(IndexByIndexOid, ObjectIdGetDatum(indexId));

	if (tuple == nullptr)
	{
		if (missing_ok)
			return InvalidOid;
		elog(ERROR, "cache lookup failed for index %u", indexId);
		__builtin_unreachable();
	}
	const Oid	result = row_fixed_part<FormData_vq_index>(tuple)->indrelid;

	ReleaseSysCache(tuple);
	return result;
}

namespace
{

/* Waits until no transaction holds a lock on the table that conflicts with an exclusive one. */
void
wait_out_table_lockers(const LockRelId &heaprelid)
{
	LockTag		heaplocktag;

	SET_LOCKTAG_RELATION(heaplocktag, heaprelid.dbId, heaprelid.relId);

	VirtualTransactionId *old_lockholders = GetLockConflicts(&heaplocktag, AccessExclusiveLock);

	while (VirtualTransactionIdIsValid(*old_lockholders))
	{
		(void) VirtualXactLock(*old_lockholders, true);
		old_lockholders++;
	}
}

/*
 * Commits the drop's step so far and starts the next one's transaction.
 * Only the first step runs under the statement's snapshot; the
 * transactions started here have none to give up.
 */
void
commit_drop_step(bool pop_snapshot)
{
	if (pop_snapshot)
		PopActiveSnapshot();
	CommitTransactionCommand();
	StartTransactionCommand();
}

/*
 * The two waiting steps of a concurrent drop: first the index stops being
 * used by queries, then it stops receiving entries; between them every
 * transaction that might still use it ends.  Returns with the table and
 * the index locked for the removal, both relations closed.
 */
void
drop_index_concurrently(Relation userHeapRelation, Relation userIndexRelation, Oid heapId, Oid indexId,
						LockRelId *heaprelid, LockRelId *indexrelid)
{
	if (GetTopTransactionIdIfAny() != InvalidTransactionId)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("DROP INDEX CONCURRENTLY must be first action in transaction")));

	index_set_state_flags(indexId, VQ_INDEX_CLEAR_VALID);
	CacheInvalidateRelcache(userHeapRelation);

	*heaprelid = userHeapRelation->lockInfo.lockRelId;
	*indexrelid = userIndexRelation->lockInfo.lockRelId;
	relation_close(userHeapRelation, NoLock);
	relation_close(userIndexRelation, NoLock);

	/* The session locks keep both across the commits below. */
	LockRelationIdForSession(heaprelid, ShareUpdateExclusiveLock);
	LockRelationIdForSession(indexrelid, ShareUpdateExclusiveLock);

	commit_drop_step(true);
	wait_out_table_lockers(*heaprelid);

	userHeapRelation = heap_open(heapId, ShareUpdateExclusiveLock);
	userIndexRelation = index_open(indexId, ShareUpdateExclusiveLock);
	TransferPredicateLocksToHeapRelation(userIndexRelation);
	index_set_state_flags(indexId, VQ_INDEX_SET_DEAD);
	CacheInvalidateRelcache(userHeapRelation);
	relation_close(userHeapRelation, NoLock);
	relation_close(userIndexRelation, NoLock);

	commit_drop_step(false);
	wait_out_table_lockers(*heaprelid);
}

}							/* namespace */

void
index_drop(Oid indexId, bool concurrent)
{
	const Oid	heapId = IndexGetRelation(indexId, false);
	const LOCKMODE lockmode = concurrent ? ShareUpdateExclusiveLock : AccessExclusiveLock;
	Relation	userHeapRelation = heap_open(heapId, lockmode);
	Relation	userIndexRelation = index_open(indexId, lockmode);
	LockRelId	heaprelid = {};
	LockRelId	indexrelid = {};

	CheckTableNotInUse(userIndexRelation, "DROP INDEX");

	if (!concurrent)
		TransferPredicateLocksToHeapRelation(userIndexRelation);
	if (concurrent)
	{
		drop_index_concurrently(userHeapRelation, userIndexRelation, heapId, indexId, &heaprelid,
								&indexrelid);
		userHeapRelation = heap_open(heapId, ShareUpdateExclusiveLock);
		userIndexRelation = index_open(indexId, AccessExclusiveLock);
	}

	/* The file goes when the transaction commits. */
	RelationDropStorage(userIndexRelation);
	index_close(userIndexRelation, NoLock);
	RelationForgetRelation(indexId);

	Relation	indexRelation = heap_open(relation_oid::vq_index, RowExclusiveLock);
	HeapTuple	tuple = index_row_copy(indexId);
	const bool	hasexprs = !heap_attisnull(tuple, Anum_vq_index_indexprs);

	simple_heap_delete(indexRelation, &tuple->t_self);
	heap_freetuple(tuple);
	relation_close(indexRelation, RowExclusiveLock);

	if (hasexprs)
		RemoveStatistics(indexId, 0);
	DeleteAttributeTuples(indexId);
	DeleteRelationTuple(indexId);

	/* The table's index list changes; relhasindex stays as it is. */
	CacheInvalidateRelcache(userHeapRelation);
	relation_close(userHeapRelation, NoLock);

	if (concurrent)
	{
		UnlockRelationIdForSession(&heaprelid, ShareUpdateExclusiveLock);
		UnlockRelationIdForSession(&indexrelid, ShareUpdateExclusiveLock);
	}
}
