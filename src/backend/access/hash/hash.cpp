/*
 * hash.cpp
 *	  The hash index's routines as the generic index layer calls them:
 *	  build and empty build, insertion, equality scans (one tuple at a time
 *	  and as a bitmap), restart and end of a scan, bulk delete and cleanup
 *	  for vacuum, option parsing and redo.
 *
 * The index writes no WAL.  So that a recovery never leaves an index that
 * silently misses rows, the build also writes an init fork holding an
 * empty metapage flagged must-be-rebuilt: the reset of unlogged relations
 * at the end of any recovery puts it in place of the main fork (and logs
 * the file).  The planner never chooses a flagged index, nor any hash
 * index while recovery runs; insertions into a flagged one are skipped, so
 * writes to its table go on, and a scan that still reaches it is refused
 * until REINDEX rebuilds it.
 */
#include "vortaq.h"

#include <cstring>
#include <vector>

#include "access/hash.h"
#include "access/heapam_xlog.h"
#include "access/reloptions.h"
#include "access/xlog.h"
#include "catalog/index.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "nodes/tidbitmap.h"
#include "optimizer/plancat.h"
#include "storage/bufmgr.h"
#include "storage/smgr.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/tuplesort.h"

namespace
{

inline HashScanState *
scan_state(IndexScanDescriptor scan)
{
	return static_cast<HashScanState *>(scan->methodState);
}

/* What rescan and end of scan share: the pin and the bucket's page lock go, both positions too. */
void
leave_bucket(IndexScanDescriptor scan)
{
	HashScanState *so = scan_state(scan);

	if (so->currentBuffer != InvalidBuffer)
		_hash_dropbuf(scan->indexRelation, so->currentBuffer);
	so->currentBuffer = InvalidBuffer;
	if (so->lockedBlock != 0)
		_hash_droplock(scan->indexRelation, so->lockedBlock, VQ_HASH_SHARE);
	so->lockedBlock = 0;
	so->bucketValid = false;
	ItemPointerSetInvalid(&so->currentPos);
	ItemPointerSetInvalid(&so->heapPos);
}

struct HashBuildState
{
	HashSpool  *spool;
	double		indtuples;
};

void
hash_build_callback(Relation index, HeapTuple htup, Datum *values, bool *isnull, bool tupleIsAlive, void *state)
{
	(void) tupleIsAlive;
	HashBuildState *buildstate = static_cast<HashBuildState *>(state);

	if (isnull[0])
		return;

	IndexTuple	itup = _hash_form_tuple(index, values, isnull);

	itup->t_tid = htup->t_self;
	if (buildstate->spool != nullptr)
		_h_spool(itup, buildstate->spool);
	else
		_hash_doinsert(index, itup);
	buildstate->indtuples += 1;
	pfree(itup);
}

/*
 * The init fork of a permanent hash index: one metapage flagged
 * must-be-rebuilt, durable before the build's transaction can commit.
 */
void
write_rebuild_marker(Relation index)
{
	Page		page = static_cast<Page>(palloc0(BLCKSZ));

	vq_hash_fill_metapage(page, index, 2, VQ_HASH_MIN_FILLFACTOR);
	vq_hash_special(page)->kind |= VQ_HASH_MUST_REBUILD;

	RelationOpenSmgr(index);
	if (!smgrexists(index->storage, INIT_FORKNUM))
		smgrcreate(index->storage, INIT_FORKNUM, false);
	PageSetChecksumInplace(page, VQ_HASH_METAPAGE);
	smgrextend(index->storage, INIT_FORKNUM, VQ_HASH_METAPAGE, page, true);
	if (XLogIsNeeded())
		log_newpage(&index->storage->smgr_rnode.node, INIT_FORKNUM, VQ_HASH_METAPAGE, page);
	smgrimmedsync(index->storage, INIT_FORKNUM);
	pfree(page);
}

}							/* namespace */

Datum
hashbuild(VQ_FUNCTION_ARGS)
{
	Relation	heap = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
	Relation	index = reinterpret_cast<Relation>(VQ_GETARG_POINTER(1));
	IndexInfo  *indexInfo = reinterpret_cast<IndexInfo *>(VQ_GETARG_POINTER(2));

	if (RelationGetNumberOfBlocks(index) != 0)
		elog(ERROR, "index \"%s\" already contains data", RelationGetRelationName(index));

	BlockNumber relpages;
	double		reltuples;
	double		allvisfrac;

	estimate_rel_size(heap, nullptr, &relpages, &reltuples, &allvisfrac);

	uint32		num_buckets = _hash_metapinit(index, reltuples, MAIN_FORKNUM);
	HashBuildState buildstate{nullptr, 0};

	/* Many buckets: sort by target bucket first, so page accesses stay local. */
	if (num_buckets >= static_cast<uint32>(NBuffers))
		buildstate.spool = _h_spoolinit(heap, index, num_buckets);

	double		heap_tuples = IndexBuildHeapScan(heap, index, indexInfo, true, hash_build_callback, &buildstate);

	if (buildstate.spool != nullptr)
	{
		_h_indexbuild(buildstate.spool);
		_h_spooldestroy(buildstate.spool);
	}

	if (index->classRow->relpersistence == 'p')
		write_rebuild_marker(index);

	IndexBuildCounts *result = palloc_object<IndexBuildCounts>();

	result->heap_tuples = heap_tuples;
	result->index_tuples = buildstate.indtuples;
	VQ_RETURN_POINTER(result);
}

Datum
hashbuildempty(VQ_FUNCTION_ARGS)
{
	Relation	index = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));

	(void) _hash_metapinit(index, 0, INIT_FORKNUM);

	/* Nothing else writes the init fork: each page goes out (and to the log) now. */
	BlockNumber nblocks = RelationGetNumberOfBlocksInFork(index, INIT_FORKNUM);

	for (BlockNumber blk = 0; blk < nblocks; blk++)
	{
		Buffer		buf = ReadBufferExtended(index, INIT_FORKNUM, blk, RBM_NORMAL, nullptr);

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		START_CRIT_SECTION();
		MarkBufferDirty(buf);
		if (XLogIsNeeded())
			(void) log_newpage_buffer(buf);
		END_CRIT_SECTION();
		LockBuffer(buf, BUFFER_LOCK_UNLOCK);
		FlushOneBuffer(buf);
		ReleaseBuffer(buf);
	}
	RelationOpenSmgr(index);
	smgrimmedsync(index->storage, INIT_FORKNUM);
	VQ_RETURN_VOID();
}

Datum
hashinsert(VQ_FUNCTION_ARGS)
{
	Relation	rel = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
	Datum	   *values = reinterpret_cast<Datum *>(VQ_GETARG_POINTER(1));
	bool	   *isnull = reinterpret_cast<bool *>(VQ_GETARG_POINTER(2));
	ItemPointer heapTid = reinterpret_cast<ItemPointer>(VQ_GETARG_POINTER(3));

	/* A null key is not indexed. */
	if (isnull[0])
		VQ_RETURN_BOOL(false);

	IndexTuple	itup = _hash_form_tuple(rel, values, isnull);

	itup->t_tid = *heapTid;
	_hash_doinsert(rel, itup);
	pfree(itup);
	VQ_RETURN_BOOL(false);
}

OffsetNumber
_hash_vqaddtup(Relation rel, Buffer buf, Size itemsize, IndexTuple itup)
{
	_hash_checkpage(rel, buf, VQ_HASH_BUCKET_PAGE | VQ_HASH_OVERFLOW_PAGE);

	Page		page = BufferGetPage(buf);
	OffsetNumber itup_off = _hash_binsearch(page, _hash_get_indextuple_hashkey(itup));

	if (PageAddItem(page, itup, itemsize, itup_off, false, false) == InvalidOffsetNumber)
		elog(ERROR, "failed to add index item to \"%s\"", RelationGetRelationName(rel));
	return itup_off;
}

void
_hash_doinsert(Relation rel, IndexTuple itup)
{
	uint32		hashkey = _hash_get_indextuple_hashkey(itup);
	Size		itemsz = MAXALIGN(IndexTupleSize(itup));
	Buffer		metabuf = _hash_getbuf(rel, VQ_HASH_METAPAGE, VQ_HASH_READ, VQ_HASH_META_PAGE);
	HashMetaPage metap = vq_hash_metapage(BufferGetPage(metabuf));

	/* A flagged index is not maintained (nothing scans it) until REINDEX builds it again. */
	if ((vq_hash_special(BufferGetPage(metabuf))->kind & VQ_HASH_MUST_REBUILD) != 0)
	{
		_hash_relbuf(rel, metabuf);
		return;
	}
	vq_hash_check_usable(rel, metap);

	if (itemsz > VQ_HASH_MAX_ITEM)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("index row size %lu exceeds hash maximum %lu", static_cast<unsigned long>(itemsz),
						static_cast<unsigned long>(VQ_HASH_MAX_ITEM)),
				 errhint("Values larger than a buffer page cannot be indexed.")));

	Bucket		bucket;
	BlockNumber blkno = vq_hash_lock_bucket(rel, metabuf, hashkey, &bucket);

	_hash_chgbufaccess(rel, metabuf, VQ_HASH_READ, VQ_HASH_NOLOCK);

	Buffer		buf = _hash_getbuf(rel, blkno, VQ_HASH_WRITE, VQ_HASH_BUCKET_PAGE);

	while (PageGetFreeSpace(BufferGetPage(buf)) < itemsz)
	{
		BlockNumber next = vq_hash_special(BufferGetPage(buf))->nextBlock;

		if (next != InvalidBlockNumber)
		{
			_hash_relbuf(rel, buf);
			buf = _hash_getbuf(rel, next, VQ_HASH_WRITE, VQ_HASH_OVERFLOW_PAGE);
		}
		else
		{
			/* The chain's end: chain a new overflow page to it. */
			_hash_chgbufaccess(rel, buf, VQ_HASH_READ, VQ_HASH_NOLOCK);
			Buffer		ovfl = _hash_addovflpage(rel, metabuf, buf);

			_hash_dropbuf(rel, buf);
			buf = ovfl;
		}
	}

	(void) _hash_vqaddtup(rel, buf, itemsz, itup);
	_hash_wrtbuf(rel, buf);
	_hash_droplock(rel, blkno, VQ_HASH_SHARE);

	_hash_chgbufaccess(rel, metabuf, VQ_HASH_NOLOCK, VQ_HASH_WRITE);
	metap->tupleCount += 1;

	bool		do_expand = metap->tupleCount > static_cast<double>(metap->fillFactor) * (metap->maxBucket + 1);

	_hash_chgbufaccess(rel, metabuf, VQ_HASH_WRITE, VQ_HASH_NOLOCK);
	if (do_expand)
		_hash_expandtable(rel, metabuf);
	_hash_dropbuf(rel, metabuf);
}

Datum
hashbeginscan(VQ_FUNCTION_ARGS)
{
	Relation	rel = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
	int			keyCount = VQ_GETARG_INT32(1);
	int			orderKeyCount = VQ_GETARG_INT32(2);
	IndexScanDescriptor scan = RelationGetIndexScan(rel, keyCount, orderKeyCount);
	HashScanState *so = palloc_object<HashScanState>();

	so->hashKey = 0;
	so->bucket = 0;
	so->bucketValid = false;
	so->lockedBlock = 0;
	so->currentBuffer = InvalidBuffer;
	ItemPointerSetInvalid(&so->currentPos);
	ItemPointerSetInvalid(&so->heapPos);
	scan->methodState = so;
	_hash_regscan(scan);
	VQ_RETURN_POINTER(scan);
}

Datum
hashrescan(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	ScanKey		keys = reinterpret_cast<ScanKey>(VQ_GETARG_POINTER(1));

	leave_bucket(scan);
	if (keys != nullptr && scan->keyCount > 0)
		memmove(scan->keys, keys, sizeof(ScanKeyData) * scan->keyCount);
	VQ_RETURN_VOID();
}

Datum
hashendscan(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));

	_hash_dropscan(scan);
	leave_bucket(scan);
	pfree(scan->methodState);
	scan->methodState = nullptr;
	VQ_RETURN_VOID();
}

Datum
hashgettuple(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	ScanOrder	dir = static_cast<ScanOrder>(VQ_GETARG_INT32(1));
	Relation	rel = scan->indexRelation;
	HashScanState *so = scan_state(scan);
	bool		found;

	scan->recheck = true;
	if (so->currentBuffer != InvalidBuffer)
		LockBuffer(so->currentBuffer, BUFFER_LOCK_SHARE);

	if (ItemPointerGetOffsetNumber(&so->currentPos) != InvalidOffsetNumber)
	{
		/* Insertions may have shifted the items while the page was unlocked. */
		Page		page = BufferGetPage(so->currentBuffer);
		OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
		OffsetNumber off = ItemPointerGetOffsetNumber(&so->currentPos);

		while (off <= maxoff)
		{
			IndexTuple	itup = vq_hash_page_tuple(page, off);

			if (ItemPointerEquals(&itup->t_tid, &so->heapPos))
				break;
			off++;
		}
		if (off > maxoff)
			elog(ERROR, "failed to re-find scan position within index \"%s\"", RelationGetRelationName(rel));
		ItemPointerSet(&so->currentPos, ItemPointerGetBlockNumber(&so->currentPos), off);

		if (scan->killPriorTuple)
		{
			ItemId		iid = PageGetItemId(page, off);

			ItemIdSet(iid, LP_DEAD, ItemIdGetOffset(iid), ItemIdGetLength(iid));
			MarkBufferDirtyHint(so->currentBuffer, true);
		}
		found = _hash_next(scan, dir);
	}
	else
		found = _hash_first(scan, dir);

	while (found && scan->ignoreKilledTuples)
	{
		Page		page = BufferGetPage(so->currentBuffer);

		if (!ItemIdIsDead(PageGetItemId(page, ItemPointerGetOffsetNumber(&so->currentPos))))
			break;
		found = _hash_next(scan, dir);
	}

	if (so->currentBuffer != InvalidBuffer)
		LockBuffer(so->currentBuffer, BUFFER_LOCK_UNLOCK);
	VQ_RETURN_BOOL(found);
}

Datum
hashgetbitmap(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	TIDBitmap  *bitmap = reinterpret_cast<TIDBitmap *>(VQ_GETARG_POINTER(1));
	HashScanState *so = scan_state(scan);
	int64		count = 0;

	for (bool found = _hash_first(scan, ForwardScanDirection); found;
		 found = _hash_next(scan, ForwardScanDirection))
	{
		Page		page = BufferGetPage(so->currentBuffer);

		if (scan->ignoreKilledTuples &&
			ItemIdIsDead(PageGetItemId(page, ItemPointerGetOffsetNumber(&so->currentPos))))
			continue;
		tbm_add_tuples(bitmap, &so->heapPos, 1, true);
		count++;
	}
	VQ_RETURN_INT64(count);
}

Datum
hashmarkpos(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	elog(ERROR, "hash does not support mark/restore");
	VQ_RETURN_VOID();
}

Datum
hashrestrpos(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	elog(ERROR, "hash does not support mark/restore");
	VQ_RETURN_VOID();
}

Datum
hashbulkdelete(VQ_FUNCTION_ARGS)
{
	IndexVacuumRequest *info = reinterpret_cast<IndexVacuumRequest *>(VQ_GETARG_POINTER(0));
	IndexVacuumStats *stats = reinterpret_cast<IndexVacuumStats *>(VQ_GETARG_POINTER(1));
	IndexBulkDeleteCallback callback = reinterpret_cast<IndexBulkDeleteCallback>(VQ_GETARG_POINTER(2));
	void	   *callbackState = VQ_GETARG_POINTER(3);
	Relation	rel = info->index;
	double		tuples_removed = 0;
	double		num_index_tuples = 0;

	Buffer		metabuf = _hash_getbuf(rel, VQ_HASH_METAPAGE, VQ_HASH_READ, VQ_HASH_META_PAGE);
	HashMetaPageData local_metapage = *vq_hash_metapage(BufferGetPage(metabuf));
	bool		must_rebuild = (vq_hash_special(BufferGetPage(metabuf))->kind & VQ_HASH_MUST_REBUILD) != 0;

	_hash_relbuf(rel, metabuf);

	Bucket		orig_maxbucket = local_metapage.maxBucket;
	double		orig_ntuples = local_metapage.tupleCount;
	Bucket		cur_maxbucket = orig_maxbucket;
	Bucket		cur_bucket = 0;

	/* A flagged index holds only its metapage: nothing to visit. */
	if (must_rebuild)
		cur_bucket = cur_maxbucket + 1;

	for (;;)
	{
		for (; cur_bucket <= cur_maxbucket; cur_bucket++)
		{
			BlockNumber bucket_blkno = vq_hash_bucket_block(&local_metapage, cur_bucket);
			BlockNumber blkno = bucket_blkno;
			bool		bucket_dirty = false;

			_hash_getlock(rel, bucket_blkno, VQ_HASH_EXCLUSIVE);
			if (_hash_has_active_scan(rel, cur_bucket))
				elog(ERROR, "hash index has active scan during VACUUM");

			while (blkno != InvalidBlockNumber)
			{
				vacuum_delay_point();

				Buffer		buf = _hash_getbuf_with_strategy(rel, blkno, VQ_HASH_WRITE,
															 VQ_HASH_BUCKET_PAGE | VQ_HASH_OVERFLOW_PAGE,
															 info->strategy);
				Page		page = BufferGetPage(buf);
				OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
				std::vector<OffsetNumber> deletable;

				for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++)
				{
					IndexTuple	itup = vq_hash_page_tuple(page, off);

					if (callback(&itup->t_tid, callbackState))
					{
						deletable.push_back(off);
						tuples_removed += 1;
					}
					else
						num_index_tuples += 1;
				}

				blkno = vq_hash_special(page)->nextBlock;
				if (!deletable.empty())
				{
					PageIndexMultiDelete(page, deletable.data(), static_cast<int>(deletable.size()));
					_hash_wrtbuf(rel, buf);
					bucket_dirty = true;
				}
				else
					_hash_relbuf(rel, buf);
			}

			if (bucket_dirty)
				_hash_squeezebucket(rel, cur_bucket, bucket_blkno, info->strategy);
			_hash_droplock(rel, bucket_blkno, VQ_HASH_EXCLUSIVE);
		}

		metabuf = _hash_getbuf(rel, VQ_HASH_METAPAGE, VQ_HASH_WRITE, VQ_HASH_META_PAGE);

		HashMetaPage metap = vq_hash_metapage(BufferGetPage(metabuf));

		if (must_rebuild || cur_maxbucket == metap->maxBucket)
		{
			/* No split meanwhile: store the count. */
			if (!must_rebuild && orig_maxbucket == metap->maxBucket && orig_ntuples == metap->tupleCount)
				metap->tupleCount = num_index_tuples;
			else
			{
				metap->tupleCount = metap->tupleCount > tuples_removed ? metap->tupleCount - tuples_removed : 0;
				num_index_tuples = metap->tupleCount;
			}
			_hash_wrtbuf(rel, metabuf);
			break;
		}

		/* Splits happened: visit the buckets they added too. */
		cur_maxbucket = metap->maxBucket;
		local_metapage = *metap;
		_hash_relbuf(rel, metabuf);
	}

	if (stats == nullptr)
		stats = static_cast<IndexVacuumStats *>(palloc0(sizeof(IndexVacuumStats)));
	stats->estimatedCount = false;
	stats->tupleCount = num_index_tuples;
	stats->tuplesRemoved += tuples_removed;
	VQ_RETURN_POINTER(stats);
}

Datum
hashvacuumcleanup(VQ_FUNCTION_ARGS)
{
	IndexVacuumRequest *info = reinterpret_cast<IndexVacuumRequest *>(VQ_GETARG_POINTER(0));
	IndexVacuumStats *stats = reinterpret_cast<IndexVacuumStats *>(VQ_GETARG_POINTER(1));

	/* Without a bulk delete nothing changed. */
	if (stats == nullptr)
		VQ_RETURN_POINTER(nullptr);
	stats->pageCount = RelationGetNumberOfBlocks(info->index);
	VQ_RETURN_POINTER(stats);
}

Datum
hashoptions(VQ_FUNCTION_ARGS)
{
	bytea	   *result = default_reloptions(VQ_GETARG_DATUM(0), VQ_GETARG_BOOL(1), RELOPT_KIND_HASH);

	if (result != nullptr)
		VQ_RETURN_BYTEA_P(result);
	VQ_RETURN_NULL();
}

void
hash_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;
	(void) record;
	elog(PANIC, "hash_redo: unimplemented");
}

/* ---------- the build's sort by target bucket ---------- */

HashSpool *
_h_spoolinit(Relation heap, Relation index, uint32 num_buckets)
{
	HashSpool  *spool = palloc0_object<HashSpool>();
	uint32		hash_mask = (1u << _hash_log2(num_buckets)) - 1;

	spool->index = index;
	spool->sorter = tuplesort_begin_index_hash(heap, index, hash_mask, maintenance_work_mem, false);
	return spool;
}

void
_h_spool(IndexTuple itup, HashSpool *spool)
{
	tuplesort_putindextuple(spool->sorter, itup);
}

void
_h_indexbuild(HashSpool *spool)
{
	bool		should_free;

	tuplesort_performsort(spool->sorter);
	for (IndexTuple itup = tuplesort_getindextuple(spool->sorter, true, &should_free); itup != nullptr;
		 itup = tuplesort_getindextuple(spool->sorter, true, &should_free))
	{
		_hash_doinsert(spool->index, itup);
		if (should_free)
			pfree(itup);
	}
}

void
_h_spooldestroy(HashSpool *spool)
{
	tuplesort_end(spool->sorter);
	pfree(spool);
}
