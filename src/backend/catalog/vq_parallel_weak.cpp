/*
 * vq_parallel_weak.cpp
 *	  Index creation and the executor's index opening, as far as catalog
 *	  index upkeep and relation creation call them, so that the server and
 *	  the catalog tests link before those routines land.
 */
#include "vortaq.h"

#include "access/genam.h"
#include "access/htup.h"
#include "catalog/index.h"
#include "catalog/vq_index.h"
#include "executor/executor.h"
#include "nodes/execnodes.h"
#include "storage/lmgr.h"
#include "utils/array.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/relcache.h"

extern void ExecOpenIndices(ResultRelInfo *resultRelInfo);
extern void ExecCloseIndices(ResultRelInfo *resultRelInfo);

/* weak: written in parallel (executor: ExecOpenIndices), deleted at merge */
__attribute__((weak)) void
ExecOpenIndices(ResultRelInfo *resultRelInfo)
{
	List	   *indexoidlist = RelationGetIndexList(resultRelInfo->relationDesc);
	const int	len = list_length(indexoidlist);

	resultRelInfo->numIndices = 0;
	resultRelInfo->indexDescs = nullptr;
	resultRelInfo->indexInfos = nullptr;
	if (len == 0)
		return;
	resultRelInfo->indexDescs = palloc_array<Relation>(static_cast<Size>(len));
	resultRelInfo->indexInfos = palloc_array<IndexInfo *>(static_cast<Size>(len));

	ListElement *cell;
	int			i = 0;

	foreach(cell, indexoidlist)
	{
		Relation	indexDesc = index_open(lfirst_oid(cell), RowExclusiveLock);

		resultRelInfo->indexDescs[i] = indexDesc;
		resultRelInfo->indexInfos[i] = BuildIndexInfo(indexDesc);
		i++;
	}
	resultRelInfo->numIndices = i;
}

/* weak: written in parallel (executor: ExecCloseIndices), deleted at merge */
__attribute__((weak)) void
ExecCloseIndices(ResultRelInfo *resultRelInfo)
{
	for (int i = 0; i < resultRelInfo->numIndices; i++)
		index_close(resultRelInfo->indexDescs[i], RowExclusiveLock);
}

/* weak: written in parallel (index creation: BuildIndexInfo), deleted at merge */
__attribute__((weak)) IndexInfo *
BuildIndexInfo(Relation index)
{
	const FormData_vq_index *row = index->indexRow;
	auto	   *vec = reinterpret_cast<ArrayHeader *>(const_cast<char *>(reinterpret_cast<const char *>(row)) +
											 kVqIndexKeyOffset);
	const int16 *keys = reinterpret_cast<const int16 *>(ARR_DATA_PTR(vec));
	IndexInfo  *ii = makeNode(IndexInfo);

	ii->numKeys = row->indnatts;
	for (int i = 0; i < row->indnatts; i++)
		ii->keyAttrs[i] = keys[i];
	ii->unique = row->indisunique;
	ii->readyForInserts = row->indisready;
	return ii;
}

/* weak: written in parallel (index creation: FormIndexDatum), deleted at merge */
__attribute__((weak)) void
FormIndexDatum(IndexInfo *indexInfo, TupleTableSlot *slot, EState *estate, Datum *values, bool *isnull)
{
	(void) estate;
	for (int i = 0; i < indexInfo->numKeys; i++)
	{
		const int	keycol = indexInfo->keyAttrs[i];

		if (keycol > 0)
			values[i] = slot_getattr(slot, keycol, &isnull[i]);
		else
			values[i] = heap_getsysattr(slot->tuple, keycol, slot->descriptor, &isnull[i]);
	}
}

/* weak: written in parallel (index creation: index_create), deleted at merge */
__attribute__((weak)) Oid
index_create(Relation heapRelation, const char *indexRelationName, Oid indexRelationId, Oid relFileNode,
			 IndexInfo *indexInfo, List *indexColNames, Oid accessMethodObjectId, Oid tableSpaceId,
			 const Oid *collationObjectId, const Oid *classObjectId, const int16 *coloptions, Datum reloptions,
			 bool isprimary, bool isconstraint, bool deferrable, bool initdeferred, bool allow_system_table_mods,
			 bool skip_build, bool concurrent, bool is_internal)
{
	elog(ERROR, "index creation is not available");
	__builtin_unreachable();
}

/* weak: written in parallel (index creation: index_build), deleted at merge */
__attribute__((weak)) void
index_build(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo, bool isprimary, bool isreindex)
{
	elog(ERROR, "index building is not available");
}
