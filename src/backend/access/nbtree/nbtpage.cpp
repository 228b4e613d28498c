/*
 * nbtpage.cpp
 *	  B-tree pages and the metapage: reading pages with a sanity check,
 *	  allocating pages (recycled from the free-space map or by extending the
 *	  file), finding the root through the metapage (making it in an empty
 *	  index), removing items for vacuum or killed entries, and re-finding a
 *	  child's downlink in its parent.
 *
 * The first root lookup keeps a copy of the metadata in the index's entry
 * (amCache); it is trusted only when the page it names is still a live page
 * of the cached level alone on its level, and dropped otherwise.
 */
#include "vortaq.h"

#include <algorithm>

#include "access/nbtree.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "miscadmin.h"
#include "storage/freespace.h"
#include "storage/lmgr.h"
#include "storage/procarray.h"
#include "utils/inval.h"
#include "utils/memutils.h"

/* The index lives in this process only: a temporary relation of ours, or made in this transaction. */
static bool
index_is_local(const RelationData *rel)
{
	return rel->isLocalTemp || rel->createSubid != InvalidSubTransactionId;
}

void
_bt_pageinit(Page page, Size size)
{
	PageInit(page, size, BTREE_SPECIAL_SIZE);
}

void
_bt_checkpage(Relation rel, Buffer buf)
{
	Page		page = BufferGetPage(buf);

	if (PageIsNew(page))
		ereport(ERROR,
				(errcode(ERRCODE_INDEX_CORRUPTED),
				 errmsg("index \"%s\" contains unexpected zero page at block %u",
						RelationGetRelationName(rel), BufferGetBlockNumber(buf)),
				 errhint("Please REINDEX it.")));
	if (PageGetSpecialSize(page) != BTREE_SPECIAL_SIZE)
		ereport(ERROR,
				(errcode(ERRCODE_INDEX_CORRUPTED),
				 errmsg("index \"%s\" contains corrupted page at block %u",
						RelationGetRelationName(rel), BufferGetBlockNumber(buf)),
				 errhint("Please REINDEX it.")));
}

bool
_bt_page_recyclable(Page page)
{
	/* An extension that crashed before it was logged leaves an all-zero page. */
	if (PageIsNew(page))
		return true;
	const BTreePageSpecial *special = vq_bt_special(page);

	return vq_bt_is_deleted(special) && TransactionIdPrecedes(special->deleteXid, RecentGlobalXmin);
}

void
_bt_initmetapage(Page page, BlockNumber rootbknum, uint32 level)
{
	_bt_pageinit(page, BLCKSZ);

	BTreeMetaPage *meta = vq_bt_meta(page);

	meta->magic = BTREE_MAGIC;
	meta->version = BTREE_VERSION;
	meta->root = rootbknum;
	meta->level = level;
	meta->fastRoot = rootbknum;
	meta->fastLevel = level;

	BTreePageSpecial *special = vq_bt_special(page);

	special->flags = BTREE_PAGE_META;
	PageHeaderOf(page)->pd_lower = static_cast<LocationIndex>(BTREE_META_OFFSET + sizeof(BTreeMetaPage));
}

/* Writes a reuse_page record: a standby must not keep rows the page's deletion made invisible. */
static void
log_reuse_page(Relation rel, BlockNumber blkno, TransactionId latestRemovedXid)
{
	BTreeReusePageRecord xlrec;
	WalRecordPiece rdata[1];

	xlrec.node = rel->fileLocator;
	xlrec.block = blkno;
	xlrec.latestRemovedXid = latestRemovedXid;
	rdata[0] = {reinterpret_cast<char *>(&xlrec), SizeOfBTreeReusePage, InvalidBuffer, false, nullptr};

	START_CRIT_SECTION();
	(void) XLogInsert(RM_BTREE_ID, VQ_BTREE_REUSE_PAGE, rdata);
	END_CRIT_SECTION();
}

/* A page from the free-space map that is lockable at once and still recyclable, or 0. */
static Buffer
reuse_free_page(Relation rel, BlockNumber blkno)
{
	Buffer		buf = ReadBuffer(rel, blkno);

	if (!ConditionalLockBuffer(buf))
	{
		elog(DEBUG2, "FSM returned nonlockable page");
		ReleaseBuffer(buf);
		return InvalidBuffer;
	}

	Page		page = BufferGetPage(buf);

	if (!_bt_page_recyclable(page))
	{
		elog(DEBUG2, "FSM returned nonrecyclable page");
		_bt_relbuf(rel, buf);
		return InvalidBuffer;
	}
	if (XLogStandbyInfoActive() && RelationNeedsWAL(rel))
		log_reuse_page(rel, blkno, PageIsNew(page) ? InvalidTransactionId : vq_bt_special(page)->deleteXid);
	_bt_pageinit(page, BLCKSZ);
	return buf;
}

Buffer
_bt_getbuf(Relation rel, BlockNumber blkno, int access)
{
	Buffer		buf;

	if (blkno != BTREE_NEW_PAGE)
	{
		buf = ReadBuffer(rel, blkno);
		LockBuffer(buf, access);
		_bt_checkpage(rel, buf);
		return buf;
	}

	for (;;)
	{
		BlockNumber freeBlock = GetFreeIndexPage(rel);

		if (freeBlock == InvalidBlockNumber)
			break;
		buf = reuse_free_page(rel, freeBlock);
		if (buf != InvalidBuffer)
			return buf;
	}

	/* Extend the file; the extension lock keeps two processes from taking the same new block. */
	bool		needLock = !index_is_local(rel);

	if (needLock)
		LockRelationForExtension(rel, ExclusiveLock);
	buf = ReadBuffer(rel, InvalidBlockNumber);
	LockBuffer(buf, BTREE_WRITE);
	if (needLock)
		UnlockRelationForExtension(rel, ExclusiveLock);
	_bt_pageinit(BufferGetPage(buf), BLCKSZ);
	return buf;
}

Buffer
_bt_relandgetbuf(Relation rel, Buffer obuf, BlockNumber blkno, int access)
{
	if (obuf != InvalidBuffer)
		LockBuffer(obuf, BUFFER_LOCK_UNLOCK);
	Buffer		buf = ReleaseAndReadBuffer(obuf, rel, blkno);

	LockBuffer(buf, access);
	_bt_checkpage(rel, buf);
	return buf;
}

void
_bt_relbuf(Relation rel, Buffer buf)
{
	UnlockReleaseBuffer(buf);
}

/* The metapage of the locked buffer, refused when it is not a B-tree metapage of this version. */
static BTreeMetaPage *
checked_meta(Relation rel, Buffer metabuf)
{
	Page		page = BufferGetPage(metabuf);
	BTreeMetaPage *meta = vq_bt_meta(page);

	if ((vq_bt_special(page)->flags & BTREE_PAGE_META) == 0 || meta->magic != BTREE_MAGIC)
		ereport(ERROR,
				(errcode(ERRCODE_INDEX_CORRUPTED),
				 errmsg("index \"%s\" is not a btree", RelationGetRelationName(rel))));
	if (meta->version != BTREE_VERSION)
		ereport(ERROR,
				(errcode(ERRCODE_INDEX_CORRUPTED),
				 errmsg("version mismatch in index \"%s\": file version %d, code version %d",
						RelationGetRelationName(rel), static_cast<int>(meta->version),
						static_cast<int>(BTREE_VERSION))));
	return meta;
}

static void
drop_cached_meta(Relation rel)
{
	if (rel->amCache != nullptr)
		pfree(rel->amCache);
	rel->amCache = nullptr;
}

/* Keeps a copy in the index's context; a minimal entry without one (redo's) caches nothing. */
static void
cache_meta(Relation rel, const BTreeMetaPage *meta)
{
	drop_cached_meta(rel);
	if (rel->indexContext == nullptr)
		return;
	BTreeMetaPage *copy = static_cast<BTreeMetaPage *>(MemoryContextAlloc(rel->indexContext, sizeof(BTreeMetaPage)));

	*copy = *meta;
	rel->amCache = copy;
}

/*
 * From the locked metapage buffer to the first live page at or right of
 * block on its level, read-locked; the metapage lock goes with the first move.
 */
static Buffer
walk_to_live_root(Relation rel, Buffer metabuf, BlockNumber block, uint32 level)
{
	Buffer		buf = metabuf;

	for (;;)
	{
		buf = _bt_relandgetbuf(rel, buf, block, BTREE_READ);
		BTreePageSpecial *special = vq_bt_special(BufferGetPage(buf));

		if (!vq_bt_is_ignorable(special))
		{
			if (special->level != level)
				elog(ERROR, "root page %u of index \"%s\" has level %u, expected %u",
					 block, RelationGetRelationName(rel), special->level, level);
			return buf;
		}
		if (vq_bt_is_rightmost(special))
			elog(ERROR, "no live root page found in index \"%s\"", RelationGetRelationName(rel));
		block = special->nextBlock;
	}
}

/* Makes the first root of an empty index under the metapage's exclusive lock; returns it write-locked. */
static Buffer
create_first_root(Relation rel, Buffer metabuf, BTreeMetaPage *meta)
{
	Buffer		rootbuf = _bt_getbuf(rel, BTREE_NEW_PAGE, BTREE_WRITE);
	BlockNumber rootblk = BufferGetBlockNumber(rootbuf);
	Page		rootpage = BufferGetPage(rootbuf);
	BTreePageSpecial *special = vq_bt_special(rootpage);

	special->prevBlock = 0;
	special->nextBlock = 0;
	special->level = 0;
	special->flags = BTREE_PAGE_LEAF | BTREE_PAGE_ROOT;
	special->cycleId = 0;

	START_CRIT_SECTION();
	meta->root = rootblk;
	meta->level = 0;
	meta->fastRoot = rootblk;
	meta->fastLevel = 0;
	MarkBufferDirty(rootbuf);
	MarkBufferDirty(metabuf);
	if (RelationNeedsWAL(rel))
	{
		BTreeNewRootRecord xlrec;
		WalRecordPiece rdata[1];

		xlrec.node = rel->fileLocator;
		xlrec.rootBlock = rootblk;
		xlrec.level = 0;
		rdata[0] = {reinterpret_cast<char *>(&xlrec), SizeOfBTreeNewRoot, InvalidBuffer, false, nullptr};

		WalPosition recptr = XLogInsert(RM_BTREE_ID, VQ_BTREE_NEWROOT, rdata);

		PageSetLSN(rootpage, recptr);
		PageSetLSN(BufferGetPage(metabuf), recptr);
	}
	END_CRIT_SECTION();

	CacheInvalidateRelcache(rel);
	return rootbuf;
}

Buffer
_bt_getroot(Relation rel, int access)
{
	for (;;)
	{
		const BTreeMetaPage *cached = static_cast<const BTreeMetaPage *>(rel->amCache);

		if (cached != nullptr)
		{
			Buffer		rootbuf = _bt_getbuf(rel, cached->fastRoot, BTREE_READ);
			const BTreePageSpecial *special = vq_bt_special(BufferGetPage(rootbuf));

			if (!vq_bt_is_ignorable(special) && special->level == cached->fastLevel &&
				vq_bt_is_leftmost(special) && vq_bt_is_rightmost(special))
				return rootbuf;
			_bt_relbuf(rel, rootbuf);
			drop_cached_meta(rel);
		}

		Buffer		metabuf = _bt_getbuf(rel, BTREE_METAPAGE, BTREE_READ);
		BTreeMetaPage *meta = checked_meta(rel, metabuf);

		if (meta->root != 0)
		{
			cache_meta(rel, meta);
			return walk_to_live_root(rel, metabuf, meta->fastRoot, meta->fastLevel);
		}
		if (access == BTREE_READ)
		{
			_bt_relbuf(rel, metabuf);
			return InvalidBuffer;
		}

		/* Upgrade to the exclusive lock; another process may have made the root meanwhile. */
		LockBuffer(metabuf, BUFFER_LOCK_UNLOCK);
		LockBuffer(metabuf, BTREE_WRITE);
		if (meta->root != 0)
		{
			_bt_relbuf(rel, metabuf);
			continue;
		}

		Buffer		rootbuf = create_first_root(rel, metabuf, meta);

		LockBuffer(rootbuf, BUFFER_LOCK_UNLOCK);
		LockBuffer(rootbuf, BTREE_READ);
		_bt_relbuf(rel, metabuf);
		return rootbuf;
	}
}

Buffer
_bt_gettrueroot(Relation rel)
{
	drop_cached_meta(rel);

	Buffer		metabuf = _bt_getbuf(rel, BTREE_METAPAGE, BTREE_READ);
	BTreeMetaPage *meta = checked_meta(rel, metabuf);

	if (meta->root == 0)
	{
		_bt_relbuf(rel, metabuf);
		return InvalidBuffer;
	}
	return walk_to_live_root(rel, metabuf, meta->root, meta->level);
}

int
_bt_getrootheight(Relation rel)
{
	if (rel->amCache == nullptr)
	{
		Buffer		metabuf = _bt_getbuf(rel, BTREE_METAPAGE, BTREE_READ);
		BTreeMetaPage *meta = checked_meta(rel, metabuf);

		if (meta->root == 0)
		{
			_bt_relbuf(rel, metabuf);
			return 0;
		}
		uint32		fastLevel = meta->fastLevel;

		cache_meta(rel, meta);
		_bt_relbuf(rel, metabuf);
		if (rel->amCache == nullptr)
			return static_cast<int>(fastLevel);
	}
	return static_cast<int>(static_cast<const BTreeMetaPage *>(rel->amCache)->fastLevel);
}

/*
 * The page change of both removals (inside their critical sections): the
 * items go in one pass, the has-garbage hint is cleared, and vacuum also
 * clears the cycle id (the page is done for this pass).
 */
static void
remove_leaf_items(Buffer buf, OffsetNumber *itemnos, int nitems, bool clearCycleId)
{
	Page		page = BufferGetPage(buf);
	BTreePageSpecial *special = vq_bt_special(page);

	if (nitems > 0)
		PageIndexMultiDelete(page, itemnos, nitems);
	if (clearCycleId)
		special->cycleId = 0;
	special->flags &= static_cast<uint16>(~BTREE_PAGE_HAS_GARBAGE);
	MarkBufferDirty(buf);
}

void
_bt_delitems_vacuum(Relation rel, Buffer buf, OffsetNumber *itemnos, int nitems, BlockNumber lastBlockVacuumed)
{
	START_CRIT_SECTION();
	remove_leaf_items(buf, itemnos, nitems, true);
	if (RelationNeedsWAL(rel))
	{
		BTreeVacuumRecord xlrec;
		WalRecordPiece rdata[2];

		xlrec.node = rel->fileLocator;
		xlrec.block = BufferGetBlockNumber(buf);
		xlrec.lastBlockVacuumed = lastBlockVacuumed;
		rdata[0] = {reinterpret_cast<char *>(&xlrec), SizeOfBTreeVacuum, InvalidBuffer, false, &rdata[1]};
		/* The offsets belong to the page: left out when its image is logged; empty with 0 items. */
		rdata[1] = {nitems > 0 ? reinterpret_cast<char *>(itemnos) : nullptr,
					static_cast<uint32>(nitems * sizeof(OffsetNumber)), buf, true, nullptr};

		PageSetLSN(BufferGetPage(buf), XLogInsert(RM_BTREE_ID, VQ_BTREE_VACUUM, rdata));
	}
	END_CRIT_SECTION();
}

void
_bt_delitems_delete(Relation rel, Buffer buf, OffsetNumber *itemnos, int nitems, Relation heapRel)
{
	START_CRIT_SECTION();
	remove_leaf_items(buf, itemnos, nitems, false);
	if (RelationNeedsWAL(rel))
	{
		BTreeDeleteRecord xlrec;
		WalRecordPiece rdata[3];

		xlrec.node = rel->fileLocator;
		xlrec.block = BufferGetBlockNumber(buf);
		xlrec.heapNode = heapRel->fileLocator;
		xlrec.itemCount = nitems;
		rdata[0] = {reinterpret_cast<char *>(&xlrec), SizeOfBTreeDelete, InvalidBuffer, false, &rdata[1]};
		/* Always stored: replay reads the offsets for its conflict check even when it has the image. */
		rdata[1] = {reinterpret_cast<char *>(itemnos), static_cast<uint32>(nitems * sizeof(OffsetNumber)),
					InvalidBuffer, false, &rdata[2]};
		rdata[2] = {nullptr, 0, buf, true, nullptr};

		PageSetLSN(BufferGetPage(buf), XLogInsert(RM_BTREE_ID, VQ_BTREE_DELETE, rdata));
	}
	END_CRIT_SECTION();
}

/* The offset in [from, to] (stepping by step) of the item whose item pointer is tid, or 0. */
static OffsetNumber
find_downlink(Page page, const ItemPointerData *tid, int from, int to, int step)
{
	for (int off = from; step > 0 ? off <= to : off >= to; off += step)
	{
		const IndexTupleData *item = reinterpret_cast<const IndexTupleData *>(
			PageGetItem(page, PageGetItemId(page, static_cast<OffsetNumber>(off))));

		if (ItemPointerEquals(&item->t_tid, tid))
			return static_cast<OffsetNumber>(off);
	}
	return InvalidOffsetNumber;
}

Buffer
_bt_getstackbuf(Relation rel, BTreeParentStack stack, int access)
{
	BlockNumber blkno = stack->block;
	int			start = stack->offset;

	for (;;)
	{
		Buffer		buf = _bt_getbuf(rel, blkno, access);
		Page		page = BufferGetPage(buf);
		const BTreePageSpecial *special = vq_bt_special(page);

		/* A parent about to be changed has its own unfinished split finished first. */
		if (access == BTREE_WRITE && !vq_bt_is_ignorable(special) && vq_bt_is_incomplete_split(special))
		{
			vq_bt_finish_split(rel, buf, stack->parent);
			continue;
		}
		if (!vq_bt_is_ignorable(special))
		{
			int			minoff = vq_bt_first_data_offset(special);
			int			maxoff = PageGetMaxOffsetNumber(page);

			start = std::clamp(start, minoff, maxoff + 1);

			/* The item most likely moved right (splits), so look there first. */
			OffsetNumber found = find_downlink(page, &stack->downlink.t_tid, start, maxoff, 1);

			if (found == InvalidOffsetNumber)
				found = find_downlink(page, &stack->downlink.t_tid, start - 1, minoff, -1);
			if (found != InvalidOffsetNumber)
			{
				stack->block = blkno;
				stack->offset = found;
				return buf;
			}
		}
		if (vq_bt_is_rightmost(special))
		{
			_bt_relbuf(rel, buf);
			return InvalidBuffer;
		}
		blkno = special->nextBlock;
		_bt_relbuf(rel, buf);
		start = 0;
	}
}
