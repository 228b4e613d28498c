/*
 * toasting.cpp
 *	  TOAST tables: whether a table needs one, and its creation with its
 *	  unique index on (chunk_id, chunk_seq).
 *
 * Values of variable-length columns too large for a row are moved out of
 * line into the table's TOAST table.  A table gets one when a row of it
 * can grow beyond the TOAST threshold: after its creation (or a change of
 * its columns), and in bootstrap mode for the catalogs the bootstrap
 * script declares.
 */
#include "vortaq.h"

#include "catalog/toasting.h"

#include <cstring>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/tupmacs.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_opclass_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodes.h"
#include "nodes/nodetags.h"
#include "port/vq_snprintf.h"
#include "storage/lmgr.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/syscache.h"

namespace
{

/*
 * Rows longer than this are toasted: four rows fit on a page.  The row
 * header before the null bitmap is 23 bytes.
 */
constexpr int32 kToastTupleThreshold = 2032;
constexpr int32 kRowHeaderSize = 23;

int32
round8(int32 len)
{
	return (len + 7) & ~7;
}

}								/* namespace */

void
AlterTableCreateToastTable(Oid relOid, Datum reloptions)
{
	Relation	rel = heap_open(relOid, AccessExclusiveLock);

	(void) create_toast_table(rel, InvalidOid, InvalidOid, reloptions);
	relation_close(rel, NoLock);
}

void
BootstrapToastTable(const char *relName, Oid toastOid, Oid toastIndexOid)
{
	Relation	rel = heap_openrv(makeRangeVar(nullptr, pstrdup(relName), -1), AccessExclusiveLock);
	const char	relkind = rel->classRow->relkind;

	if (relkind != RELKIND_RELATION && relkind != RELKIND_MATVIEW)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("\"%s\" is not a table or materialized view", relName)));

	if (!create_toast_table(rel, toastOid, toastIndexOid, 0))
		elog(ERROR, "\"%s\" does not require a toast table", relName);

	relation_close(rel, NoLock);
}

Oid			binary_upgrade_next_toast_vq_type_oid = InvalidOid;

/* The TOAST preset that asks the table's columns whether a TOAST table is needed. */
constexpr Oid kToastPresetAskColumns = 10;

bool
create_toast_table(Relation rel, Oid toastOid, Oid toastIndexOid, Datum reloptions)
{
	const Oid	relOid = RelationGetRelid(rel);

	/* Every database would need the new TOAST table's rows in its own catalogs. */
	if (rel->classRow->relisshared && !IsBootstrapProcessingMode())
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("shared tables cannot be toasted after vq_mkcluster")));

	if (OidIsValid(rel->classRow->reltoastrelid))
		return false;

	/*
	 * In binary-upgrade mode the preset OID of the next TOAST table decides:
	 * none means the old cluster had no TOAST table here (one is made later
	 * where this version needs it); the value 10 asks the columns, as
	 * normally; any other OID is the TOAST table the old cluster had.
	 */
	if (IsBinaryUpgrade)
	{
		if (!OidIsValid(binary_upgrade_next_toast_vq_class_oid))
			return false;
		if (binary_upgrade_next_toast_vq_class_oid == kToastPresetAskColumns)
		{
			binary_upgrade_next_toast_vq_class_oid = InvalidOid;
			if (!ToastTableNeeded(rel))
				return false;
		}
	}
	else if (!ToastTableNeeded(rel))
		return false;

	/* The TOAST table's row type keeps its old OID too, when preset. */
	Oid			toast_typid = InvalidOid;

	if (IsBinaryUpgrade && OidIsValid(binary_upgrade_next_toast_vq_type_oid))
	{
		toast_typid = binary_upgrade_next_toast_vq_type_oid;
		binary_upgrade_next_toast_vq_type_oid = InvalidOid;
	}

	char		toast_relname[NAMEDATALEN];
	char		toast_idxname[NAMEDATALEN];

	vq_snprintf(toast_relname, sizeof(toast_relname), "vq_toast_%u", relOid);
	vq_snprintf(toast_idxname, sizeof(toast_idxname), "vq_toast_%u_index", relOid);

	/* Chunks are stored as they are: never compressed or moved out of line again. */
	TupleDesc	tupdesc = CreateTemplateTupleDesc(3, false);

	TupleDescInitEntry(tupdesc, 1, "chunk_id", type_oid::oid, -1, 0);
	TupleDescInitEntry(tupdesc, 2, "chunk_seq", type_oid::int4, -1, 0);
	TupleDescInitEntry(tupdesc, 3, "chunk_data", type_oid::bytea, -1, 0);
	for (int i = 0; i < 3; i++)
		tupdesc->attrs[i]->attstorage = 'p';

	/*
	 * A temporary table's TOAST table is temporary too and lies in this
	 * session's temporary TOAST schema: that schema is what tells the
	 * relation cache the files are this session's local ones, and it goes
	 * with the session like the table.
	 */
	const Oid	namespaceid = isTempOrToastNamespace(rel->classRow->relnamespace) ? GetTempToastNamespace()
		: namespace_oid::vq_toast;
	const bool	mapped = RelationIsMapped(rel);

	const Oid	toast_relid =
		heap_create_with_catalog(toast_relname, namespaceid, rel->classRow->reltablespace, toastOid, toast_typid,
								 InvalidOid, rel->classRow->relowner, tupdesc, NIL, RELKIND_TOASTVALUE,
								 rel->classRow->relpersistence, rel->classRow->relisshared, mapped, true, 0,
								 ONCOMMIT_NOOP, reloptions, false, true, true);

	Assert(toast_relid != InvalidOid);
	CommandCounterIncrement();

	Relation	toast_rel = heap_open(toast_relid, ShareLock);

	IndexInfo  *indexInfo = makeNode(IndexInfo);

	indexInfo->numKeys = 2;
	indexInfo->keyAttrs[0] = 1;
	indexInfo->keyAttrs[1] = 2;
	indexInfo->expressions = NIL;
	indexInfo->expressionStates = NIL;
	indexInfo->predicate = NIL;
	indexInfo->predicateState = NIL;
	indexInfo->exclusionOps = nullptr;
	indexInfo->exclusionProcs = nullptr;
	indexInfo->exclusionStrats = nullptr;
	indexInfo->unique = true;
	indexInfo->readyForInserts = true;
	indexInfo->concurrent = false;
	indexInfo->brokenHotChain = false;

	const Oid	collationObjectId[2] = {InvalidOid, InvalidOid};
	const Oid	classObjectId[2] = {opclass_oid::btree_oid_ops, opclass_oid::btree_int4_ops};
	const int16 coloptions[2] = {0, 0};

	(void) index_create(toast_rel, toast_idxname, toastIndexOid, InvalidOid, indexInfo,
						lappend(lappend(NIL, pstrdup("chunk_id")), pstrdup("chunk_seq")), access_method_oid::btree,
						rel->classRow->reltablespace, collationObjectId, classObjectId, coloptions, 0, true,
						false, false, false, true, false, false, true);

	relation_close(toast_rel, NoLock);

	/* The table's class row names its TOAST table. */
	Relation	class_rel = heap_open(relation_oid::vq_class, RowExclusiveLock);
	HeapTuple	reltup = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(relOid));

	if (reltup == nullptr)
		elog(ERROR, "cache lookup failed for relation %u", relOid);

	reinterpret_cast<FormData_vq_class *>(reinterpret_cast<char *>(reltup->t_data) + reltup->t_data->t_hoff)
		->reltoastrelid = toast_relid;

	if (!IsBootstrapProcessingMode())
	{
		simple_heap_update(class_rel, &reltup->t_self, reltup);
		CatalogUpdateIndexes(class_rel, reltup);
	}
	else
	{
		/* Bootstrap mode cannot update rows: the change is made in place. */
		heap_inplace_update(class_rel, reltup);
	}
	heap_freetuple(reltup);
	relation_close(class_rel, RowExclusiveLock);

	/* The TOAST table is part of the table and goes with it. */
	if (!IsBootstrapProcessingMode())
	{
		const ObjectAddress baseobject = {relation_oid::vq_class, relOid, 0};
		const ObjectAddress toastobject = {relation_oid::vq_class, toast_relid, 0};

		recordDependencyOn(&toastobject, &baseobject, DEPENDENCY_INTERNAL);
	}

	CommandCounterIncrement();
	return true;
}

bool
ToastTableNeeded(Relation rel)
{
	TupleDesc	tupdesc = RelationGetDescr(rel);
	int32		data_length = 0;
	bool		maxlength_unknown = false;
	bool		has_toastable_attrs = false;

	for (int i = 0; i < tupdesc->natts; i++)
	{
		const AttributeRecord *att = tupdesc->attrs[i];

		if (att->attisdropped)
			continue;
		data_length = static_cast<int32>(att_align_nominal(static_cast<uintptr_t>(data_length), att->attalign));
		if (att->attlen > 0)
			data_length += att->attlen;
		else
		{
			const int32 maxlen = type_maximum_size(att->atttypid, att->atttypmod);

			if (maxlen < 0)
				maxlength_unknown = true;
			else
				data_length += maxlen;
			if (att->attstorage != 'p')
				has_toastable_attrs = true;
		}
	}
	if (!has_toastable_attrs)
		return false;
	if (maxlength_unknown)
		return true;

	const int32 tuple_length = round8(kRowHeaderSize + (tupdesc->natts + 7) / 8) + round8(data_length);

	return tuple_length > kToastTupleThreshold;
}
