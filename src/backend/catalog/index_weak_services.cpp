/*
 * index_weak_services.cpp
 *	  Weak forms of the relation-creation, catalog-upkeep and bootstrap
 *	  routines that index creation calls, so that the server and its tests
 *	  link while those routines are written elsewhere; the real definitions
 *	  take their place.
 */
#include "vortaq.h"

#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/tupmacs.h"
#include "access/transam.h"
#include "bootstrap/bootstrap.h"
#include "catalog/catalog.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/indexing.h"
#include "catalog/vq_class.h"
#include "catalog/vq_type_oids.h"
#include "executor/executor.h"
#include "nodes/execnodes.h"
#include "storage/smgr.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"

namespace
{

/*
 * The column values of a row whose fixed-length leading columns are laid
 * out in a record as a stored row holds them; the other columns are null.
 */
void
values_from_fixed_part(TupleDesc desc, const char *base, Datum *values, bool *nulls)
{
	uintptr_t	off = 0;
	bool		fixed = true;

	for (int i = 0; i < desc->natts; i++)
	{
		const AttributeRecord *att = desc->attrs[i];

		if (fixed && att->attlen > 0)
		{
			off = att_align_nominal(off, att->attalign);
			values[i] = fetch_att(base + off, att->attbyval, att->attlen);
			nulls[i] = false;
			off += att->attlen;
		}
		else
		{
			fixed = false;
			values[i] = 0;
			nulls[i] = true;
		}
	}
}

AttributeRecord
system_column(const char *name, int16 attnum, Oid type, int16 len, bool byval, char align)
{
	AttributeRecord att;

	memset(&att, 0, sizeof(att));
	strncpy(att.attname, name, NAMEDATALEN - 1);
	att.atttypid = type;
	att.attlen = len;
	att.attnum = attnum;
	att.attcacheoff = -1;
	att.atttypmod = -1;
	att.attbyval = byval;
	att.attstorage = 'p';
	att.attalign = align;
	att.attnotnull = true;
	att.attislocal = true;
	return att;
}

/* An index remembered for build_indices. */
struct RegisteredIndex
{
	Oid			heap;
	Oid			ind;
	IndexInfo  *info;
	RegisteredIndex *next;
};

RegisteredIndex *registeredIndexes = nullptr;

}							/* namespace */

/* weak: written in parallel (relation creation), deleted at merge */
__attribute__((weak)) const AttributeRecord *
SystemAttributeDefinition(int16 attno, bool relhasoids)
{
	static const AttributeRecord columns[] = {
		system_column("ctid", SelfItemPointerAttributeNumber, type_oid::tid, 6, false, 's'),
		system_column("oid", ObjectIdAttributeNumber, type_oid::oid, 4, true, 'i'),
		system_column("xmin", MinTransactionIdAttributeNumber, type_oid::xid, 4, true, 'i'),
		system_column("cmin", MinCommandIdAttributeNumber, type_oid::cid, 4, true, 'i'),
		system_column("xmax", MaxTransactionIdAttributeNumber, type_oid::xid, 4, true, 'i'),
		system_column("cmax", MaxCommandIdAttributeNumber, type_oid::cid, 4, true, 'i'),
		system_column("tableoid", TableOidAttributeNumber, type_oid::oid, 4, true, 'i'),
	};

	(void) relhasoids;
	if (attno >= 0 || attno <= FirstLowInvalidHeapAttributeNumber)
	{
		elog(ERROR, "invalid system attribute number %d", attno);
		__builtin_unreachable();
	}
	return &columns[-attno - 1];
}

/* weak: written in parallel (relation creation), deleted at merge */
__attribute__((weak)) const AttributeRecord *
SystemAttributeByName(const char *attname, bool relhasoids)
{
	for (int16 attno = SelfItemPointerAttributeNumber; attno > FirstLowInvalidHeapAttributeNumber; attno--)
	{
		const AttributeRecord *att = SystemAttributeDefinition(attno, relhasoids);

		if (strcmp(att->attname, attname) == 0)
			return attno == ObjectIdAttributeNumber && !relhasoids ? nullptr : att;
	}
	return nullptr;
}

/* weak: written in parallel (relation creation), deleted at merge */
__attribute__((weak)) void
CheckAttributeType(const char *attname, Oid atttypid, Oid, List *, bool)
{
	if (get_typtype(atttypid) == TYPTYPE_PSEUDO)
		ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
						errmsg("column \"%s\" has pseudo-type %s", attname, format_type_be(atttypid))));
}

/* weak: written in parallel (relation creation), deleted at merge */
__attribute__((weak)) Relation
heap_create(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid, Oid relfilenode,
			TupleDesc tupDesc, char relkind, char relpersistence, bool shared_relation,
			bool mapped_relation, bool)
{
	bool		create_storage = relfilenode == InvalidOid && relkind != RELKIND_VIEW &&
		relkind != RELKIND_COMPOSITE_TYPE && relkind != RELKIND_FOREIGN_TABLE;

	if (relfilenode == InvalidOid)
		relfilenode = relid;

	Relation	rel = RelationBuildLocalRelation(relname, relnamespace, tupDesc, relid, relfilenode,
												 reltablespace, shared_relation, mapped_relation,
												 relpersistence, relkind);

	if (create_storage)
	{
		RelationOpenSmgr(rel);
		smgrcreate(rel->storage, MAIN_FORKNUM, false);
	}
	return rel;
}

/* weak: written in parallel (relation creation), deleted at merge */
__attribute__((weak)) void
InsertVqClassTuple(Relation vq_class_desc, Relation new_rel_desc, Oid new_rel_oid, Datum relacl,
				   Datum reloptions)
{
	TupleDesc	desc = RelationGetDescr(vq_class_desc);
	Datum	   *values = palloc_array<Datum>(desc->natts);
	bool	   *nulls = palloc_array<bool>(desc->natts);

	values_from_fixed_part(desc, reinterpret_cast<const char *>(new_rel_desc->classRow), values, nulls);
	/* The last two columns: the access list and the options. */
	values[desc->natts - 2] = relacl;
	nulls[desc->natts - 2] = relacl == 0;
	values[desc->natts - 1] = reloptions;
	nulls[desc->natts - 1] = reloptions == 0;

	HeapTuple	tup = heap_form_tuple(desc, values, nulls);

	HeapTupleHeaderSetOid(tup->t_data, new_rel_oid);
	simple_heap_insert(vq_class_desc, tup);
	CatalogUpdateIndexes(vq_class_desc, tup);
	heap_freetuple(tup);
	pfree(values);
	pfree(nulls);
}

/* weak: written in parallel (relation creation), deleted at merge */
__attribute__((weak)) void
InsertVqAttributeTuple(Relation vq_attribute_rel, const AttributeRecord *new_attribute,
					   CatalogIndexSet indstate)
{
	TupleDesc	desc = RelationGetDescr(vq_attribute_rel);
	Datum	   *values = palloc_array<Datum>(desc->natts);
	bool	   *nulls = palloc_array<bool>(desc->natts);

	values_from_fixed_part(desc, reinterpret_cast<const char *>(new_attribute), values, nulls);

	HeapTuple	tup = heap_form_tuple(desc, values, nulls);

	simple_heap_insert(vq_attribute_rel, tup);
	if (indstate != nullptr)
		CatalogIndexInsert(indstate, tup);
	else
		CatalogUpdateIndexes(vq_attribute_rel, tup);
	heap_freetuple(tup);
	pfree(values);
	pfree(nulls);
}

/* weak: written in parallel (catalog identity), deleted at merge */
__attribute__((weak)) Oid
GetNewRelFileNode(Oid, RelationData *, char)
{
	return GetNewObjectId();
}

/* weak: written in parallel (catalog identity), deleted at merge */
__attribute__((weak)) bool
IsToastRelation(const RelationData *)
{
	return false;
}

/* weak: written in parallel (catalog index upkeep), deleted at merge */
__attribute__((weak)) CatalogIndexSet
CatalogOpenIndexes(Relation heapRel)
{
	ResultRelInfo *resultRelInfo = makeNode(ResultRelInfo);

	resultRelInfo->rangeTableIndex = 1;
	resultRelInfo->relationDesc = heapRel;
	ExecOpenIndices(resultRelInfo);
	return resultRelInfo;
}

/* weak: written in parallel (catalog index upkeep), deleted at merge */
__attribute__((weak)) void
CatalogIndexInsert(CatalogIndexSet indstate, HeapTuple heapTuple)
{
	if (heap_is_heap_only(heapTuple->t_data) || indstate->numIndices == 0)
		return;

	Relation	heapRelation = indstate->relationDesc;
	TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(heapRelation));
	Datum		values[INDEX_MAX_KEYS];
	bool		isnull[INDEX_MAX_KEYS];

	ExecStoreTuple(heapTuple, slot, InvalidBuffer, false);
	for (int i = 0; i < indstate->numIndices; i++)
	{
		IndexInfo  *indexInfo = indstate->indexInfos[i];

		if (!indexInfo->readyForInserts)
			continue;
		FormIndexDatum(indexInfo, slot, nullptr, values, isnull);
		index_insert(indstate->indexDescs[i], values, isnull, &heapTuple->t_self, heapRelation,
					 indexInfo->unique ? UNIQUE_CHECK_YES : UNIQUE_CHECK_NONE);
	}
	ExecDropSingleTupleTableSlot(slot);
}

/* weak: written in parallel (catalog index upkeep), deleted at merge */
__attribute__((weak)) void
CatalogCloseIndexes(CatalogIndexSet indstate)
{
	ExecCloseIndices(indstate);
	pfree(indstate);
}

/* weak: written in parallel (catalog index upkeep), deleted at merge */
__attribute__((weak)) void
CatalogUpdateIndexes(Relation heapRel, HeapTuple heapTuple)
{
	CatalogIndexSet indstate = CatalogOpenIndexes(heapRel);

	CatalogIndexInsert(indstate, heapTuple);
	CatalogCloseIndexes(indstate);
}

/* weak: written in parallel (bootstrap mode), deleted at merge */
__attribute__((weak)) void
index_register(Oid heap, Oid ind, IndexInfo *indexInfo)
{
	MemoryContext oldcxt = SwitchToMemoryContext(TopMemoryContext);
	RegisteredIndex *entry = palloc_object<RegisteredIndex>();

	entry->heap = heap;
	entry->ind = ind;
	entry->info = makeNode(IndexInfo);
	*entry->info = *indexInfo;
	entry->info->expressions = static_cast<List *>(copyObject(indexInfo->expressions));
	entry->info->predicate = static_cast<List *>(copyObject(indexInfo->predicate));
	entry->info->expressionStates = NIL;
	entry->info->predicateState = NIL;
	entry->next = registeredIndexes;
	registeredIndexes = entry;
	SwitchToMemoryContext(oldcxt);
}

/* weak: written in parallel (bootstrap mode), deleted at merge */
__attribute__((weak)) void
build_indices(void)
{
	while (registeredIndexes != nullptr)
	{
		RegisteredIndex *entry = registeredIndexes;

		registeredIndexes = entry->next;

		Relation	heap = heap_open(entry->heap, NoLock);
		Relation	ind = index_open(entry->ind, NoLock);

		index_build(heap, ind, entry->info, false, false);
		index_close(ind, NoLock);
		relation_close(heap, NoLock);
	}
}
