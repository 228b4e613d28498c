/*
 * execIndexing.cpp
 *	  Opening and closing the indexes of a relation rows are written to.
 *
 * Every index of the relation is opened, the ones not yet ready for inserts
 * too (their entries are skipped later), each with its description; the
 * row-exclusive lock taken on each is given back when they are closed.
 */
#include "vortaq.h"

#include "access/genam.h"
#include "catalog/index.h"
#include "executor/execIndexing.h"
#include "nodes/execnodes.h"
#include "storage/lock.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/relcache.h"

void
ExecOpenIndices(ResultRelInfo *resultRelInfo)
{
	Relation	resultRelation = resultRelInfo->relation;

	resultRelInfo->index_count = 0;
	if (!RelationGetForm(resultRelation)->relhasindex)
		return;

	List	   *indexoidlist = RelationGetIndexList(resultRelation);
	int			len = list_length(indexoidlist);

	if (len == 0)
		return;

	resultRelInfo->index_count = len;
	resultRelInfo->index_relations = palloc_array<Relation>(len);
	resultRelInfo->index_infos = palloc_array<IndexInfo *>(len);

	int			i = 0;

	ListElement *cell;

	foreach(cell, indexoidlist)
	{
		Relation	indexDesc = index_open(lfirst_oid(cell), RowExclusiveLock);

		resultRelInfo->index_relations[i] = indexDesc;
		resultRelInfo->index_infos[i] = BuildIndexInfo(indexDesc);
		i++;
	}
	list_free(indexoidlist);
}

void
ExecCloseIndices(ResultRelInfo *resultRelInfo)
{
	for (int i = 0; i < resultRelInfo->index_count; i++)
	{
		if (resultRelInfo->index_relations[i] != nullptr)
			index_close(resultRelInfo->index_relations[i], RowExclusiveLock);
	}
}
