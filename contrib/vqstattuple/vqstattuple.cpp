/*
 * vqstattuple.cpp
 *	  vqstattuple and vqstattuplebyid: how much of a relation is live
 *	  tuples, dead tuples and free space, measured page by page.  A table is
 *	  read by a scan that sees every tuple version; a B-tree, hash or GiST
 *	  index page by page from block 1 (block 0 is its metapage or root).
 */
#include "vqstattuple.h"

#include "access/gist.h"
#include "access/gist_private.h"
#include "access/hash.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "catalog/namespace.h"
#include "catalog/vq_class.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "parser/gramstmts.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "utils/builtins.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"

#include <cstdio>

VQ_MODULE_MAGIC

namespace
{

struct TupleStats
{
	uint64		table_len;
	uint64		tuple_count;
	uint64		tuple_len;
	uint64		dead_tuple_count;
	uint64		dead_tuple_len;
	uint64		free_space;
};

typedef void (*PageStatsRoutine) (TupleStats *stats, Relation rel, BlockNumber blkno, BufferRing *bstrategy);

double
percent_of(uint64 part, uint64 whole)
{
	return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

Datum
build_vqstattuple_type(const TupleStats *stat, FunctionCallFrame *fcinfo)
{
	constexpr int ncolumns = 9;
	TupleDesc	tupdesc;

	if (get_call_result_type(fcinfo, nullptr, &tupdesc) != TYPEFUNC_COMPOSITE)
	{
		elog(ERROR, "return type must be a row type");
		__builtin_unreachable();
	}

	char		text[ncolumns][32];
	char	   *values[ncolumns];

	snprintf(text[0], 32, "%lld", static_cast<long long>(stat->table_len));
	snprintf(text[1], 32, "%lld", static_cast<long long>(stat->tuple_count));
	snprintf(text[2], 32, "%lld", static_cast<long long>(stat->tuple_len));
	snprintf(text[3], 32, "%.2f", percent_of(stat->tuple_len, stat->table_len));
	snprintf(text[4], 32, "%lld", static_cast<long long>(stat->dead_tuple_count));
	snprintf(text[5], 32, "%lld", static_cast<long long>(stat->dead_tuple_len));
	snprintf(text[6], 32, "%.2f", percent_of(stat->dead_tuple_len, stat->table_len));
	snprintf(text[7], 32, "%lld", static_cast<long long>(stat->free_space));
	snprintf(text[8], 32, "%.2f", percent_of(stat->free_space, stat->table_len));
	for (int i = 0; i < ncolumns; i++)
		values[i] = text[i];

	HeapTuple	tuple = BuildTupleFromCStrings(TupleDescGetAttInMetadata(tupdesc), values);

	return HeapTupleHeaderGetDatum(tuple->t_data);
}

/* Free space of one heap block, read through the scan's ring. */
void
count_block_free_space(TupleStats *stat, Relation rel, BlockNumber block, BufferRing *strategy)
{
	InterruptCheck();

	Buffer		buffer = ReadBufferExtended(rel, MAIN_FORKNUM, block, RBM_NORMAL, strategy);

	LockBuffer(buffer, BUFFER_LOCK_SHARE);
	stat->free_space += PageGetHeapFreeSpace(BufferGetPage(buffer));
	UnlockReleaseBuffer(buffer);
}

Datum
scan_heap_stats(Relation rel, FunctionCallFrame *fcinfo)
{
	TupleStats	stat = {};
	HeapScanDescriptor scan = heap_beginscan_strat(rel, SnapshotAny, 0, nullptr, true, false);
	const BlockNumber nblocks = scan->rs_nblocks;
	BlockNumber block = 0;
	HeapTuple	tuple;

	while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
	{
		InterruptCheck();
		LockBuffer(scan->rs_cbuf, BUFFER_LOCK_SHARE);

		const bool	live = HeapTupleSatisfiesNow(tuple->t_data, SnapshotNow, scan->rs_cbuf);

		LockBuffer(scan->rs_cbuf, BUFFER_LOCK_UNLOCK);
		if (live)
		{
			stat.tuple_count++;
			stat.tuple_len += tuple->t_len;
		}
		else
		{
			stat.dead_tuple_count++;
			stat.dead_tuple_len += tuple->t_len;
		}

		const BlockNumber tupblock = ItemPointerGetBlockNumber(&tuple->t_self);

		while (block <= tupblock)
			count_block_free_space(&stat, rel, block++, scan->rs_strategy);
	}
	while (block < nblocks)
		count_block_free_space(&stat, rel, block++, scan->rs_strategy);
	heap_endscan(scan);
	relation_close(rel, AccessShareLock);

	stat.table_len = static_cast<uint64>(nblocks) * BLCKSZ;
	return build_vqstattuple_type(&stat, fcinfo);
}

void
count_index_page_items(TupleStats *stat, Page page, OffsetNumber minoff, OffsetNumber maxoff)
{
	stat->free_space += PageGetFreeSpace(page);
	for (OffsetNumber i = minoff; i <= maxoff; i++)
	{
		ItemId		itemid = PageGetItemId(page, i);

		if (ItemIdGetFlags(itemid) == LP_DEAD)
		{
			stat->dead_tuple_count++;
			stat->dead_tuple_len += ItemIdGetLength(itemid);
		}
		else
		{
			stat->tuple_count++;
			stat->tuple_len += ItemIdGetLength(itemid);
		}
	}
}

void
btree_page_stats(TupleStats *stat, Relation rel, BlockNumber blkno, BufferRing *bstrategy)
{
	Buffer		buf = ReadBufferExtended(rel, MAIN_FORKNUM, blkno, RBM_NORMAL, bstrategy);

	LockBuffer(buf, BUFFER_LOCK_SHARE);

	Page		page = BufferGetPage(buf);

	if (PageIsNew(page))
		stat->free_space += BLCKSZ;
	else
	{
		const BTreePageSpecial *special = vq_bt_special(page);

		if ((special->flags & (BTREE_PAGE_DELETED | BTREE_PAGE_HALF_DEAD)) != 0)
			stat->free_space += BLCKSZ;
		else if ((special->flags & BTREE_PAGE_LEAF) != 0)
			count_index_page_items(stat, page, special->nextBlock == 0 ? 1 : 2, PageGetMaxOffsetNumber(page));
	}
	UnlockReleaseBuffer(buf);
}

void
hash_page_stats(TupleStats *stat, Relation rel, BlockNumber blkno, BufferRing *bstrategy)
{
	_hash_getlock(rel, blkno, VQ_HASH_SHARE);

	Buffer		buf = _hash_getbuf_with_strategy(rel, blkno, VQ_HASH_READ, 0, bstrategy);
	Page		page = BufferGetPage(buf);
	const auto *header = reinterpret_cast<const PageHeaderData *>(page);

	if (BLCKSZ - header->pd_special == sizeof(HashPageSpecial))
	{
		switch (vq_hash_special(page)->kind)
		{
			case 0:
				stat->free_space += BLCKSZ;
				break;
			case VQ_HASH_BUCKET_PAGE:
			case VQ_HASH_OVERFLOW_PAGE:
				count_index_page_items(stat, page, 1, PageGetMaxOffsetNumber(page));
				break;
			default:
				break;
		}
	}
	_hash_relbuf(rel, buf);
	_hash_droplock(rel, blkno, VQ_HASH_SHARE);
}

void
gist_page_stats(TupleStats *stat, Relation rel, BlockNumber blkno, BufferRing *bstrategy)
{
	Buffer		buf = ReadBufferExtended(rel, MAIN_FORKNUM, blkno, RBM_NORMAL, bstrategy);

	LockBuffer(buf, BUFFER_LOCK_SHARE);
	gistcheckpage(rel, buf);

	Page		page = BufferGetPage(buf);

	if (GistPageIsLeaf(page))
		count_index_page_items(stat, page, 1, PageGetMaxOffsetNumber(page));
	UnlockReleaseBuffer(buf);
}

Datum
scan_index_stats(Relation rel, PageStatsRoutine pagefn, FunctionCallFrame *fcinfo)
{
	TupleStats	stat = {};
	BufferRing *bstrategy = GetAccessStrategy(BAS_BULKREAD);
	BlockNumber blkno = 1;
	BlockNumber nblocks;

	for (;;)
	{
		LockRelationForExtension(rel, ExclusiveLock);
		nblocks = RelationGetNumberOfBlocks(rel);
		UnlockRelationForExtension(rel, ExclusiveLock);
		if (blkno >= nblocks)
			break;
		for (; blkno < nblocks; blkno++)
		{
			InterruptCheck();
			pagefn(&stat, rel, blkno, bstrategy);
		}
	}
	relation_close(rel, AccessShareLock);
	stat.table_len = static_cast<uint64>(nblocks) * BLCKSZ;
	return build_vqstattuple_type(&stat, fcinfo);
}

[[noreturn]] void
not_supported(Relation rel, const char *kind)
{
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					errmsg("\"%s\" (%s) is not supported", RelationGetRelationName(rel), kind)));
	__builtin_unreachable();
}

Datum
vqstat_relation(Relation rel, FunctionCallFrame *fcinfo)
{
	if (vq_stat_is_other_temp(rel))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot access temporary tables of other sessions")));

	switch (rel->classRow->relkind)
	{
		case RELKIND_RELATION:
		case RELKIND_TOASTVALUE:
		case RELKIND_MATVIEW:
		case RELKIND_SEQUENCE:
			return scan_heap_stats(rel, fcinfo);
		case RELKIND_INDEX:
			switch (rel->classRow->relam)
			{
				case access_method_oid::btree:
					return scan_index_stats(rel, btree_page_stats, fcinfo);
				case access_method_oid::hash:
					return scan_index_stats(rel, hash_page_stats, fcinfo);
				case access_method_oid::gist:
					return scan_index_stats(rel, gist_page_stats, fcinfo);
				case access_method_oid::gin:
					not_supported(rel, "gin index");
				case access_method_oid::spgist:
					not_supported(rel, "spgist index");
				default:
					not_supported(rel, "unknown index");
			}
		case RELKIND_COMPOSITE_TYPE:
			not_supported(rel, "composite type");
		case RELKIND_FOREIGN_TABLE:
			not_supported(rel, "foreign table");
		case RELKIND_VIEW:
			not_supported(rel, "view");
		default:
			not_supported(rel, "unknown");
	}
}

}								/* namespace */

void
vq_stat_require_superuser(void)
{
	if (!superuser())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("must be superuser to use vqstattuple functions")));
}

Relation
vq_stat_open_by_name(const text *name)
{
	return relation_openrv(makeRangeVarFromNameList(textToQualifiedNameList(name)), AccessShareLock);
}

bool
vq_stat_is_other_temp(Relation rel)
{
	return rel->classRow->relpersistence == RELPERSISTENCE_TEMP && !rel->isLocalTemp;
}

VQ_FUNCTION_INFO_V1(vqstattuple)
{
	const text *relname = VQ_GETARG_TEXT_P(0);

	vq_stat_require_superuser();
	return vqstat_relation(vq_stat_open_by_name(relname), fcinfo);
}

VQ_FUNCTION_INFO_V1(vqstattuplebyid)
{
	const Oid	relid = VQ_GETARG_OID(0);

	vq_stat_require_superuser();
	return vqstat_relation(relation_open(relid, AccessShareLock), fcinfo);
}
