/*
 * vqstatindex.cpp
 *	  vqstatindex, the shape of a B-tree index page by page (levels, page
 *	  kinds, leaf density and fragmentation), vq_relpages, the number of
 *	  blocks of a relation, and vqstatginindex, the pending list of a GIN
 *	  index as its metapage counts it.
 */
#include "vqstattuple.h"

#include "access/gin_private.h"
#include "access/nbtree.h"
#include "access/htup.h"
#include "catalog/vq_class.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/lock.h"

#include <cmath>
#include <cstdio>

namespace
{

struct BTreeIndexStat
{
	uint32		version;
	uint32		level;
	BlockNumber root_blkno;
	uint64		root_pages;
	uint64		internal_pages;
	uint64		leaf_pages;
	uint64		empty_pages;
	uint64		deleted_pages;
	uint64		max_avail;
	uint64		free_space;
	uint64		fragments;
};

}								/* namespace */

VQ_FUNCTION_INFO_V1(vqstatindex)
{
	const text *relname = VQ_GETARG_TEXT_P(0);
	BufferRing *bstrategy = GetAccessStrategy(BAS_BULKREAD);

	vq_stat_require_superuser();

	Relation	rel = vq_stat_open_by_name(relname);

	if (rel->classRow->relkind != RELKIND_INDEX || rel->classRow->relam != access_method_oid::btree)
		elog(ERROR, "relation \"%s\" is not a btree index", RelationGetRelationName(rel));
	if (vq_stat_is_other_temp(rel))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot access temporary tables of other sessions")));

	BTreeIndexStat indexStat = {};

	{
		Buffer		buffer = ReadBufferExtended(rel, MAIN_FORKNUM, 0, RBM_NORMAL, bstrategy);
		const BTreeMetaPage *metad = vq_bt_meta(BufferGetPage(buffer));

		indexStat.version = metad->version;
		indexStat.level = metad->level;
		indexStat.root_blkno = metad->root;
		ReleaseBuffer(buffer);
	}

	const BlockNumber nblocks = RelationGetNumberOfBlocks(rel);

	for (BlockNumber blkno = 1; blkno < nblocks; blkno++)
	{
		InterruptCheck();

		Buffer		buffer = ReadBufferExtended(rel, MAIN_FORKNUM, blkno, RBM_NORMAL, bstrategy);

		LockBuffer(buffer, BUFFER_LOCK_SHARE);

		Page		page = BufferGetPage(buffer);
		const BTreePageSpecial *special = vq_bt_special(page);

		if ((special->flags & BTREE_PAGE_DELETED) != 0)
			indexStat.deleted_pages++;
		else if ((special->flags & BTREE_PAGE_HALF_DEAD) != 0)
			indexStat.empty_pages++;
		else if ((special->flags & BTREE_PAGE_LEAF) != 0)
		{
			const auto *header = reinterpret_cast<const PageHeaderData *>(page);

			indexStat.max_avail += header->pd_special - SizeOfPageHeaderData;
			indexStat.free_space += PageGetFreeSpace(page);
			indexStat.leaf_pages++;
			if (special->nextBlock != 0 && special->nextBlock < blkno)
				indexStat.fragments++;
		}
		else
			indexStat.internal_pages++;
		UnlockReleaseBuffer(buffer);
	}
	relation_close(rel, AccessShareLock);

	TupleDesc	tupleDesc;

	if (get_call_result_type(fcinfo, nullptr, &tupleDesc) != TYPEFUNC_COMPOSITE)
	{
		elog(ERROR, "return type must be a row type");
		__builtin_unreachable();
	}

	char		text[10][32];
	char	   *values[10];

	snprintf(text[0], 32, "%d", static_cast<int>(indexStat.version));
	snprintf(text[1], 32, "%d", static_cast<int>(indexStat.level));
	snprintf(text[2], 32, "%lld",
			 static_cast<long long>((1 + indexStat.internal_pages + indexStat.leaf_pages + indexStat.empty_pages +
									 indexStat.deleted_pages) * BLCKSZ));
	snprintf(text[3], 32, "%u", indexStat.root_blkno);
	snprintf(text[4], 32, "%lld", static_cast<long long>(indexStat.internal_pages));
	snprintf(text[5], 32, "%lld", static_cast<long long>(indexStat.leaf_pages));
	snprintf(text[6], 32, "%lld", static_cast<long long>(indexStat.empty_pages));
	snprintf(text[7], 32, "%lld", static_cast<long long>(indexStat.deleted_pages));
	if (indexStat.max_avail > 0)
		snprintf(text[8], 32, "%.2f",
				 100.0 - static_cast<double>(indexStat.free_space) * 100.0 / static_cast<double>(indexStat.max_avail));
	else
		snprintf(text[8], 32, "NaN");
	if (indexStat.leaf_pages > 0)
		snprintf(text[9], 32, "%.2f",
				 static_cast<double>(indexStat.fragments) * 100.0 / static_cast<double>(indexStat.leaf_pages));
	else
		snprintf(text[9], 32, "NaN");
	for (int i = 0; i < 10; i++)
		values[i] = text[i];

	HeapTuple	tuple = BuildTupleFromCStrings(TupleDescGetAttInMetadata(tupleDesc), values);

	return HeapTupleHeaderGetDatum(tuple->t_data);
}

VQ_FUNCTION_INFO_V1(vq_relpages)
{
	const text *relname = VQ_GETARG_TEXT_P(0);

	vq_stat_require_superuser();

	Relation	rel = vq_stat_open_by_name(relname);
	const int64 relpages = RelationGetNumberOfBlocksInFork(rel, MAIN_FORKNUM);

	relation_close(rel, AccessShareLock);
	VQ_RETURN_INT64(relpages);
}

VQ_FUNCTION_INFO_V1(vqstatginindex)
{
	const Oid	relid = VQ_GETARG_OID(0);

	vq_stat_require_superuser();

	Relation	rel = relation_open(relid, AccessShareLock);

	if (rel->classRow->relkind != RELKIND_INDEX || rel->classRow->relam != access_method_oid::gin)
		elog(ERROR, "relation \"%s\" is not a GIN index", RelationGetRelationName(rel));
	if (vq_stat_is_other_temp(rel))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot access temporary indexes of other sessions")));

	Buffer		buffer = ReadBuffer(rel, GIN_METAPAGE_BLKNO);

	LockBuffer(buffer, BUFFER_LOCK_SHARE);
	const GinMetaPage *meta = GinPageGetMeta(BufferGetPage(buffer));
	const int32 version = meta->ginVersion;
	const int32 pending_pages = static_cast<int32>(meta->nPendingPages);
	const int64 pending_tuples = meta->nPendingHeapTuples;

	UnlockReleaseBuffer(buffer);
	relation_close(rel, AccessShareLock);

	TupleDesc	tupleDesc;

	if (get_call_result_type(fcinfo, nullptr, &tupleDesc) != TYPEFUNC_COMPOSITE)
	{
		elog(ERROR, "return type must be a row type");
		__builtin_unreachable();
	}
	Datum		values[3] = {Int32GetDatum(version), Int32GetDatum(pending_pages), Int64GetDatum(pending_tuples)};
	bool		nulls[3] = {false, false, false};
	HeapTuple	tuple = heap_form_tuple(BlessTupleDesc(tupleDesc), values, nulls);

	return HeapTupleHeaderGetDatum(tuple->t_data);
}
