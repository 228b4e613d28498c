/*
 * indexing.cpp
 *	  Keeping a catalog's indexes in step with the rows written to it.
 */
#include "vortaq.h"

#include "catalog/indexing.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/index.h"
#include "catalog/vq_index.h"
#include "executor/tupleslot.h"
#include "nodes/execnodes.h"
#include "nodes/nodes.h"
#include "nodes/nodetags.h"
#include "storage/lock.h"
#include "utils/fmgroids.h"
#include "utils/palloc.h"
#include "utils/snapmgr.h"
#include "utils/rel.h"

/* The executor's opening and closing of a result relation's indexes (row-exclusive locks). */
extern void ExecOpenIndices(ResultRelInfo *resultRelInfo);
extern void ExecCloseIndices(ResultRelInfo *resultRelInfo);

CatalogIndexSet
CatalogOpenIndexes(Relation heapRel)
{
	ResultRelInfo *resultRelInfo = makeNode(ResultRelInfo);

	resultRelInfo->range_table_index = 1;	/* a dummy: no range table */
	resultRelInfo->relation = heapRel;
	resultRelInfo->trigger_desc = nullptr;	/* catalogs have no triggers */
	ExecOpenIndices(resultRelInfo);
	return resultRelInfo;
}

void
CatalogCloseIndexes(CatalogIndexSet indstate)
{
	ExecCloseIndices(indstate);
	pfree(indstate);
}

void
CatalogIndexInsert(CatalogIndexSet indstate, HeapTuple heapTuple)
{
	/* A heap-only tuple shares the index entries of the row it updated. */
	if (heap_is_heap_only(heapTuple->t_data))
		return;

	const int	numIndexes = indstate->index_count;

	if (numIndexes == 0)
		return;

	Relation	heapRelation = indstate->relation;
	TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(heapRelation));

	ExecStoreTuple(heapTuple, slot, InvalidBuffer, false);

	for (int i = 0; i < numIndexes; i++)
	{
		IndexInfo  *indexInfo = indstate->index_infos[i];
		Relation	index = indstate->index_relations[i];
		Datum		values[INDEX_MAX_KEYS];
		bool		isnull[INDEX_MAX_KEYS];

		/* An index being built concurrently takes no entries yet. */
		if (!indexInfo->readyForInserts)
			continue;

		/* Catalog indexes have neither expressions, predicates nor exclusion constraints. */
		Assert(indexInfo->expressions == NIL);
		Assert(indexInfo->predicate == NIL);
		Assert(indexInfo->exclusionOps == nullptr);

		FormIndexDatum(indexInfo, slot, nullptr, values, isnull);
		(void) index_insert(index, values, isnull, &heapTuple->t_self, heapRelation,
							index->indexRow->indisunique ? UNIQUE_CHECK_YES : UNIQUE_CHECK_NONE);
	}

	ExecDropSingleTupleTableSlot(slot);
}

void
CatalogUpdateIndexes(Relation heapRel, HeapTuple heapTuple)
{
	CatalogIndexSet indstate = CatalogOpenIndexes(heapRel);

	CatalogIndexInsert(indstate, heapTuple);
	CatalogCloseIndexes(indstate);
}

Oid
vq_catalog_oid_by_name(Oid catalog, Oid nameIndex, const char *name)
{
	ScanKeyData key;

	ScanKeyInit(&key, 1, BTREE_EQUAL, fn_oid::nameeq, CStringGetDatum(name));

	Relation	relation = heap_open(catalog, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan(relation, nameIndex, true, SnapshotNow, 1, &key);
	HeapTuple	tuple = systable_getnext(scan);
	const Oid	result = tuple != nullptr ? HeapTupleGetOid(tuple) : InvalidOid;

	systable_endscan(scan);
	relation_close(relation, AccessShareLock);
	return result;
}
