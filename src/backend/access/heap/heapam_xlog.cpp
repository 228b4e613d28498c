/*
 * heapam_xlog.cpp
 *	  Heap WAL records written outside the heap's data operations: a whole
 *	  page logged as it is ("newpage"), for pages written outside shared
 *	  buffers (bulk builds, relation copies, init forks) or for a buffer's
 *	  page in full; and "visible", a heap page's visibility-map bit set.
 *	  Also the one-byte encoding of a header's xmax state that the data
 *	  operations' records carry, and the replay of every record of the two
 *	  heap resource managers.
 *
 * The newpage record names no buffer, so XLogInsert never adds an image to
 * it: the page travels in the record's main data.
 */
#include "vortaq.h"

#include "access/heapam_xlog.h"

#include <cstring>
#include <vector>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/visibilitymap.h"
#include "access/xlog.h"
#include "access/xlog_redo.h"
#include "access/xloginsert.h"
#include "access/xlogutils.h"
#include "miscadmin.h"
#include "storage/freespace.h"
#include "storage/standby.h"
#include "utils/rel.h"

static WalPosition
log_newpage_record(RelFileNode *rnode, ForkId forkNum, BlockNumber blkno, Page page)
{
	xl_heap_newpage xlrec;
	WalRecordPiece rdata[2];

	xlrec.node = *rnode;
	xlrec.forknum = forkNum;
	xlrec.blkno = blkno;
	vq_note_file_logged(*rnode);

	rdata[0] = {reinterpret_cast<char *>(&xlrec), sizeof(xlrec), 0, false, &rdata[1]};
	rdata[1] = {page, BLCKSZ, 0, false, nullptr};

	WalPosition recptr = XLogInsert(RM_HEAP_ID, XLOG_HEAP_NEWPAGE, rdata);

	/* A new page (upper offset 0) stays all zeros, LSN included. */
	if (!PageIsNew(page))
		PageSetLSN(page, recptr);
	return recptr;
}

WalPosition
log_newpage(RelFileNode *rnode, ForkId forkNum, BlockNumber blkno, Page page)
{
	START_CRIT_SECTION();
	WalPosition recptr = log_newpage_record(rnode, forkNum, blkno, page);

	END_CRIT_SECTION();
	return recptr;
}

WalPosition
log_newpage_buffer(Buffer buffer)
{
	RelFileNode rnode;
	ForkId		forkNum;
	BlockNumber blkno;

	/* The caller holds the buffer exclusively inside its own critical section. */
	Assert(CritSectionCount > 0);
	BufferGetTag(buffer, &rnode, &forkNum, &blkno);
	return log_newpage_record(&rnode, forkNum, blkno, BufferGetPage(buffer));
}

/*
 * The visible record: the map page is referenced without the standard
 * layout (the map lies where a standard page's hole would be cut out);
 * with checksums on, the heap page is referenced too, so that a torn heap
 * page whose only change was its all-visible flag gets an image.
 */
WalPosition
log_heap_visible(RelFileNode rnode, Buffer heap_buffer, Buffer vm_buffer, TransactionId cutoff_xid)
{
	xl_heap_visible xlrec;
	WalRecordPiece rdata[3];

	xlrec.node = rnode;
	xlrec.block = BufferGetBlockNumber(heap_buffer);
	xlrec.cutoff_xid = cutoff_xid;

	rdata[0] = {reinterpret_cast<char *>(&xlrec), sizeof(xlrec), InvalidBuffer, false, &rdata[1]};
	rdata[1] = {nullptr, 0, vm_buffer, false, nullptr};
	if (DataChecksumsEnabled())
	{
		rdata[1].next = &rdata[2];
		rdata[2] = {nullptr, 0, heap_buffer, true, nullptr};
	}
	return XLogInsert(RM_HEAP2_ID, XLOG_HEAP2_VISIBLE, rdata);
}

uint8
compute_infobits(uint16 infomask, uint16 infomask2)
{
	return static_cast<uint8>(((infomask & HEAP_XMAX_IS_MULTI) ? XLHL_XMAX_IS_MULTI : 0) |
							  ((infomask & HEAP_XMAX_LOCK_ONLY) ? XLHL_XMAX_LOCK_ONLY : 0) |
							  ((infomask & HEAP_XMAX_EXCL_LOCK) ? XLHL_XMAX_EXCL_LOCK : 0) |
							  ((infomask & HEAP_XMAX_KEYSHR_LOCK) ? XLHL_XMAX_KEYSHR_LOCK : 0) |
							  ((infomask2 & HEAP_KEYS_UPDATED) ? XLHL_KEYS_UPDATED : 0));
}

void
infobits_to_infomask(uint8 infobits, uint16 *infomask, uint16 *infomask2)
{
	*infomask &= static_cast<uint16>(~(HEAP_XMAX_IS_MULTI | HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_EXCL_LOCK |
									   HEAP_XMAX_KEYSHR_LOCK));
	*infomask2 &= static_cast<uint16>(~HEAP_KEYS_UPDATED);
	if (infobits & XLHL_XMAX_IS_MULTI)
		*infomask |= HEAP_XMAX_IS_MULTI;
	if (infobits & XLHL_XMAX_LOCK_ONLY)
		*infomask |= HEAP_XMAX_LOCK_ONLY;
	if (infobits & XLHL_XMAX_EXCL_LOCK)
		*infomask |= HEAP_XMAX_EXCL_LOCK;
	if (infobits & XLHL_XMAX_KEYSHR_LOCK)
		*infomask |= HEAP_XMAX_KEYSHR_LOCK;
	if (infobits & XLHL_KEYS_UPDATED)
		*infomask2 |= HEAP_KEYS_UPDATED;
}

/* ---------------- redo ---------------- */

/*
 * Every page change below follows one pattern: a block whose image the
 * record carries is restored from it and nothing else is done for it;
 * otherwise the page is read and changed only when its LSN is below the
 * end of the record, which then becomes its LSN.  A block that no longer
 * exists (the relation was dropped or truncated later in the log) is left
 * alone.
 */
namespace
{

/* Where a block stands after the image test and the LSN test. */
enum class RedoBlock
{
	restored,					/* from the record's image */
	missing,					/* the block is not there */
	done,						/* the page already has the change */
	apply						/* locked, change it */
};

/*
 * Tests block block_index of the record.  With keep, a restored block is
 * returned locked in *buffer; a page already up to date is too.
 */
RedoBlock
redo_read_block(WalPosition lsn, WalRecordHeader *record, int block_index, RelFileNode node,
				BlockNumber block, bool keep, Buffer *buffer)
{
	*buffer = InvalidBuffer;
	if (record->xl_info & XLR_BKP_BLOCK(block_index))
	{
		Buffer		restored = RestoreBackupBlock(lsn, record, block_index, false, keep);

		if (keep)
			*buffer = restored;
		return RedoBlock::restored;
	}
	*buffer = XLogReadBuffer(node, block, false);
	if (!BufferIsValid(*buffer))
		return RedoBlock::missing;
	if (lsn <= PageGetLSN(BufferGetPage(*buffer)))
	{
		if (!keep)
		{
			UnlockReleaseBuffer(*buffer);
			*buffer = InvalidBuffer;
		}
		return RedoBlock::done;
	}
	return RedoBlock::apply;
}

/* A changed page: the record's end becomes its LSN. */
void
redo_page_changed(Buffer buffer, WalPosition lsn)
{
	PageSetLSN(BufferGetPage(buffer), lsn);
	MarkBufferDirty(buffer);
}

/* Clears the block's visibility-map bit; done before the heap page is looked at. */
void
redo_clear_vm_bit(RelFileNode node, BlockNumber block)
{
	Relation	reln = CreateFakeRelcacheEntry(node);
	Buffer		vmbuffer = InvalidBuffer;

	visibilitymap_pin(reln, block, &vmbuffer);
	visibilitymap_clear(reln, block, vmbuffer);
	ReleaseBuffer(vmbuffer);
	FreeFakeRelcacheEntry(reln);
}

void
page_clear_all_visible(Page page)
{
	PageHeaderOf(page)->pd_flags &= static_cast<uint16>(~PD_ALL_VISIBLE);
}

/* The page's prune id becomes xid when it has none or a later one. */
void
page_set_prunable(Page page, TransactionId xid)
{
	PageHeader	ph = PageHeaderOf(page);

	if (ph->pd_prune_xid == InvalidTransactionId || TransactionIdPrecedes(xid, ph->pd_prune_xid))
		ph->pd_prune_xid = xid;
}

/* The normal line pointer's tuple at offnum, or a PANIC naming the routine. */
HeapTupleHeader
redo_stored_tuple(Page page, OffsetNumber offnum, const char *routine)
{
	ItemId		lp = nullptr;

	if (offnum >= FirstOffsetNumber && offnum <= PageGetMaxOffsetNumber(page))
		lp = PageGetItemId(page, offnum);
	if (lp == nullptr || !ItemIdIsNormal(lp))
		elog(PANIC, "%s: invalid lp", routine);
	return reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
}

/* A new tuple is placed at most one past the page's last line pointer. */
void
redo_check_new_offset(Page page, OffsetNumber offnum, const char *routine)
{
	if (PageGetMaxOffsetNumber(page) + 1 < offnum)
		elog(PANIC, "%s: invalid max offset number", routine);
}

/* The command id of a version changed by redo: 0, no combo id. */
void
redo_reset_command_id(HeapTupleHeader htup)
{
	htup->t_choice.t_heap.t_field3.t_cid = FirstCommandId;
	htup->t_infomask &= static_cast<uint16>(~HEAP_COMBOCID);
}

/* Room for one rebuilt tuple. */
union RedoTupleSpace
{
	HeapTupleHeaderData hdr;
	char		data[MaxHeapTupleSize];
	double		force_align;
};

/*
 * Rebuilds a new version from its header fields and its data from the
 * null bitmap on, and adds it to the page at offnum.
 */
void
redo_add_tuple(Page page, OffsetNumber offnum, uint16 infomask2, uint16 infomask, uint8 hoff,
			   const char *data, Size datalen, TransactionId xmin, TransactionId xmax,
			   const ItemPointerData &ctid, const char *routine)
{
	RedoTupleSpace tbuf;

	if (datalen > MaxHeapTupleSize - SizeofHeapTupleHeader)
		elog(PANIC, "%s: failed to add tuple", routine);
	memset(&tbuf.hdr, 0, SizeofHeapTupleHeader);
	memcpy(tbuf.data + SizeofHeapTupleHeader, data, datalen);
	tbuf.hdr.t_infomask2 = infomask2;
	tbuf.hdr.t_infomask = infomask;
	tbuf.hdr.t_hoff = hoff;
	heap_set_xmin(&tbuf.hdr, xmin);
	heap_set_xmax(&tbuf.hdr, xmax);
	redo_reset_command_id(&tbuf.hdr);
	tbuf.hdr.t_ctid = ctid;
	if (PageAddItem(page, tbuf.data, datalen + SizeofHeapTupleHeader, offnum, true, true) ==
		InvalidOffsetNumber)
		elog(PANIC, "%s: failed to add tuple", routine);
}

/* A page left with little room is recorded in the free-space map (after its buffer is released). */
void
redo_note_free_space(RelFileNode node, BlockNumber block, Size freespace)
{
	if (freespace < BLCKSZ / 5)
		XLogRecordPageWithFreeSpace(node, block, freespace);
}

/* A page read for an insert: initialised when the record says so, else tested. */
RedoBlock
redo_insert_target(WalPosition lsn, WalRecordHeader *record, int block_index, RelFileNode node,
				   BlockNumber block, bool init, Buffer *buffer)
{
	if (!init)
		return redo_read_block(lsn, record, block_index, node, block, false, buffer);
	*buffer = XLogReadBuffer(node, block, true);
	PageInit(BufferGetPage(*buffer), BLCKSZ, 0);
	return RedoBlock::apply;
}

void
heap_xlog_insert(WalPosition lsn, WalRecordHeader *record)
{
	const char *rec = XLogRecGetData(record);
	xl_heap_insert xlrec;

	memcpy(&xlrec, rec, SizeOfHeapInsert);
	const BlockNumber blkno = ItemPointerGetBlockNumber(&xlrec.target.tid);
	const OffsetNumber offnum = ItemPointerGetOffsetNumber(&xlrec.target.tid);

	if (xlrec.all_visible_cleared)
		redo_clear_vm_bit(xlrec.target.node, blkno);

	Buffer		buffer;

	if (redo_insert_target(lsn, record, 0, xlrec.target.node, blkno,
						   (record->xl_info & XLOG_HEAP_INIT_PAGE) != 0, &buffer) != RedoBlock::apply)
		return;

	Page		page = BufferGetPage(buffer);
	xl_heap_header xlhdr;

	redo_check_new_offset(page, offnum, "heap_insert_redo");
	memcpy(&xlhdr, rec + SizeOfHeapInsert, SizeOfHeapHeader);
	redo_add_tuple(page, offnum, xlhdr.t_infomask2, xlhdr.t_infomask, xlhdr.t_hoff,
				   rec + SizeOfHeapInsert + SizeOfHeapHeader,
				   record->xl_len - SizeOfHeapInsert - SizeOfHeapHeader, record->xl_xid,
				   InvalidTransactionId, xlrec.target.tid, "heap_insert_redo");
	if (xlrec.all_visible_cleared)
		page_clear_all_visible(page);
	redo_page_changed(buffer, lsn);

	Size		freespace = PageGetHeapFreeSpace(page);

	UnlockReleaseBuffer(buffer);
	redo_note_free_space(xlrec.target.node, blkno, freespace);
}

void
heap_xlog_multi_insert(WalPosition lsn, WalRecordHeader *record)
{
	const char *rec = XLogRecGetData(record);
	const bool	init = (record->xl_info & XLOG_HEAP_INIT_PAGE) != 0;
	xl_heap_multi_insert xlrec;

	memcpy(&xlrec, rec, SizeOfHeapMultiInsert);
	if (xlrec.all_visible_cleared)
		redo_clear_vm_bit(xlrec.node, xlrec.blkno);

	Buffer		buffer;

	if (redo_insert_target(lsn, record, 0, xlrec.node, xlrec.blkno, init, &buffer) != RedoBlock::apply)
		return;

	Page		page = BufferGetPage(buffer);
	const char *offsets = rec + SizeOfHeapMultiInsert;
	Size		pos = SizeOfHeapMultiInsert + (init ? 0 : xlrec.ntuples * sizeof(OffsetNumber));

	for (int i = 0; i < xlrec.ntuples; i++)
	{
		OffsetNumber offnum;

		if (init)
			offnum = static_cast<OffsetNumber>(i + 1);
		else
			memcpy(&offnum, offsets + i * sizeof(OffsetNumber), sizeof offnum);
		redo_check_new_offset(page, offnum, "heap_multi_insert_redo");

		xl_multi_insert_tuple xlhdr;

		pos = SHORTALIGN(pos);
		if (pos + SizeOfMultiInsertTuple > record->xl_len)
			elog(PANIC, "heap_multi_insert_redo: failed to add tuple");
		memcpy(&xlhdr, rec + pos, SizeOfMultiInsertTuple);
		pos += SizeOfMultiInsertTuple;
		if (pos + xlhdr.datalen > record->xl_len)
			elog(PANIC, "heap_multi_insert_redo: failed to add tuple");

		ItemPointerData tid;

		ItemPointerSet(&tid, xlrec.blkno, offnum);
		redo_add_tuple(page, offnum, xlhdr.t_infomask2, xlhdr.t_infomask, xlhdr.t_hoff, rec + pos,
					   xlhdr.datalen, record->xl_xid, InvalidTransactionId, tid, "heap_multi_insert_redo");
		pos += xlhdr.datalen;
	}
	if (xlrec.all_visible_cleared)
		page_clear_all_visible(page);
	redo_page_changed(buffer, lsn);

	Size		freespace = PageGetHeapFreeSpace(page);

	UnlockReleaseBuffer(buffer);
	redo_note_free_space(xlrec.node, xlrec.blkno, freespace);
}

void
heap_xlog_delete(WalPosition lsn, WalRecordHeader *record)
{
	xl_heap_delete xlrec;

	memcpy(&xlrec, XLogRecGetData(record), SizeOfHeapDelete);
	const BlockNumber blkno = ItemPointerGetBlockNumber(&xlrec.target.tid);

	if (xlrec.all_visible_cleared)
		redo_clear_vm_bit(xlrec.target.node, blkno);

	Buffer		buffer;

	if (redo_read_block(lsn, record, 0, xlrec.target.node, blkno, false, &buffer) != RedoBlock::apply)
		return;

	Page		page = BufferGetPage(buffer);
	HeapTupleHeader htup = redo_stored_tuple(page, ItemPointerGetOffsetNumber(&xlrec.target.tid),
											 "heap_delete_redo");

	htup->t_infomask &= static_cast<uint16>(~(HEAP_XMAX_BITS | HEAP_MOVED));
	htup->t_infomask2 &= static_cast<uint16>(~(HEAP_KEYS_UPDATED | HEAP_HOT_UPDATED));
	infobits_to_infomask(xlrec.infobits_set, &htup->t_infomask, &htup->t_infomask2);
	heap_set_xmax(htup, xlrec.xmax);
	redo_reset_command_id(htup);
	page_set_prunable(page, record->xl_xid);
	if (xlrec.all_visible_cleared)
		page_clear_all_visible(page);
	/* A deleted version points at itself: there is no newer one. */
	htup->t_ctid = xlrec.target.tid;
	redo_page_changed(buffer, lsn);
	UnlockReleaseBuffer(buffer);
}

/*
 * update and hot_update.  The old page stays locked until the new version
 * is in place, so that a standby reader never sees the old version updated
 * without its successor.
 */
void
heap_xlog_update(WalPosition lsn, WalRecordHeader *record, bool hot_update)
{
	const char *rec = XLogRecGetData(record);
	xl_heap_update xlrec;

	memcpy(&xlrec, rec, SizeOfHeapUpdate);
	const RelFileNode node = xlrec.target.node;
	const BlockNumber oldblk = ItemPointerGetBlockNumber(&xlrec.target.tid);
	const BlockNumber newblk = ItemPointerGetBlockNumber(&xlrec.newtid);
	const bool	same_page = oldblk == newblk;

	if (xlrec.all_visible_cleared)
		redo_clear_vm_bit(node, oldblk);

	/* The old version. */
	Buffer		obuffer;
	Buffer		nbuffer = InvalidBuffer;
	RedoBlock	old_state = redo_read_block(lsn, record, 0, node, oldblk, true, &obuffer);

	if (same_page && old_state != RedoBlock::apply)
	{
		if (BufferIsValid(obuffer))
			UnlockReleaseBuffer(obuffer);
		return;
	}
	if (old_state == RedoBlock::apply)
	{
		Page		page = BufferGetPage(obuffer);
		HeapTupleHeader htup = redo_stored_tuple(page, ItemPointerGetOffsetNumber(&xlrec.target.tid),
												 "heap_update_redo");

		htup->t_infomask &= static_cast<uint16>(~(HEAP_XMAX_BITS | HEAP_MOVED));
		htup->t_infomask2 &= static_cast<uint16>(~HEAP_KEYS_UPDATED);
		if (hot_update)
			htup->t_infomask2 |= HEAP_HOT_UPDATED;
		else
			htup->t_infomask2 &= static_cast<uint16>(~HEAP_HOT_UPDATED);
		infobits_to_infomask(xlrec.old_infobits_set, &htup->t_infomask, &htup->t_infomask2);
		heap_set_xmax(htup, xlrec.old_xmax);
		redo_reset_command_id(htup);
		htup->t_ctid = xlrec.newtid;
		page_set_prunable(page, record->xl_xid);
		if (xlrec.all_visible_cleared)
			page_clear_all_visible(page);
		if (same_page)
			nbuffer = obuffer;
		else
			redo_page_changed(obuffer, lsn);
	}

	/* The new version. */
	if (!same_page)
	{
		if (xlrec.new_all_visible_cleared)
			redo_clear_vm_bit(node, newblk);

		RedoBlock	new_state;

		if (record->xl_info & XLOG_HEAP_INIT_PAGE)
			new_state = redo_insert_target(lsn, record, 1, node, newblk, true, &nbuffer);
		else
			new_state = redo_read_block(lsn, record, 1, node, newblk, false, &nbuffer);
		if (new_state != RedoBlock::apply)
		{
			if (BufferIsValid(obuffer))
				UnlockReleaseBuffer(obuffer);
			return;
		}
	}

	Page		page = BufferGetPage(nbuffer);
	const OffsetNumber offnum = ItemPointerGetOffsetNumber(&xlrec.newtid);
	xl_heap_header xlhdr;

	redo_check_new_offset(page, offnum, "heap_update_redo");
	memcpy(&xlhdr, rec + SizeOfHeapUpdate, SizeOfHeapHeader);
	redo_add_tuple(page, offnum, xlhdr.t_infomask2, xlhdr.t_infomask, xlhdr.t_hoff,
				   rec + SizeOfHeapUpdate + SizeOfHeapHeader,
				   record->xl_len - SizeOfHeapUpdate - SizeOfHeapHeader, record->xl_xid, xlrec.new_xmax,
				   xlrec.newtid, "heap_update_redo");
	if (xlrec.new_all_visible_cleared)
		page_clear_all_visible(page);
	redo_page_changed(nbuffer, lsn);

	Size		freespace = PageGetHeapFreeSpace(page);

	UnlockReleaseBuffer(nbuffer);
	if (BufferIsValid(obuffer) && obuffer != nbuffer)
		UnlockReleaseBuffer(obuffer);
	/* A heap-only version leaves the page's free space for later HOT updates. */
	if (!hot_update)
		redo_note_free_space(node, newblk, freespace);
}

void
heap_xlog_lock(WalPosition lsn, WalRecordHeader *record)
{
	xl_heap_lock xlrec;

	memcpy(&xlrec, XLogRecGetData(record), SizeOfHeapLock);

	Buffer		buffer;

	if (redo_read_block(lsn, record, 0, xlrec.target.node, ItemPointerGetBlockNumber(&xlrec.target.tid),
						false, &buffer) != RedoBlock::apply)
		return;

	HeapTupleHeader htup = redo_stored_tuple(BufferGetPage(buffer),
											 ItemPointerGetOffsetNumber(&xlrec.target.tid), "heap_lock_redo");

	/*
	 * The record gives the whole new xmax state: the old one goes first, as
	 * the locker did, or a "xmax invalid" hint left from the insert would
	 * hide the lock once redone.
	 */
	htup->t_infomask &= static_cast<uint16>(~HEAP_XMAX_BITS);
	infobits_to_infomask(xlrec.infobits_set, &htup->t_infomask, &htup->t_infomask2);
	/* A version only locked has no successor; one that was updated keeps its chain. */
	if (heap_xmax_is_lock_only(htup->t_infomask))
	{
		htup->t_infomask2 &= static_cast<uint16>(~HEAP_HOT_UPDATED);
		htup->t_ctid = xlrec.target.tid;
	}
	heap_set_xmax(htup, xlrec.xmax);
	redo_reset_command_id(htup);
	redo_page_changed(buffer, lsn);
	UnlockReleaseBuffer(buffer);
}

void
heap_xlog_lock_updated(WalPosition lsn, WalRecordHeader *record)
{
	xl_heap_lock xlrec;

	memcpy(&xlrec, XLogRecGetData(record), SizeOfHeapLock);

	Buffer		buffer;

	if (redo_read_block(lsn, record, 0, xlrec.target.node, ItemPointerGetBlockNumber(&xlrec.target.tid),
						false, &buffer) != RedoBlock::apply)
		return;

	HeapTupleHeader htup = redo_stored_tuple(BufferGetPage(buffer),
											 ItemPointerGetOffsetNumber(&xlrec.target.tid),
											 "heap_xlog_lock_updated");

	htup->t_infomask &= static_cast<uint16>(~HEAP_XMAX_BITS);
	infobits_to_infomask(xlrec.infobits_set, &htup->t_infomask, &htup->t_infomask2);
	heap_set_xmax(htup, xlrec.xmax);
	redo_page_changed(buffer, lsn);
	UnlockReleaseBuffer(buffer);
}

void
heap_xlog_inplace(WalPosition lsn, WalRecordHeader *record)
{
	const char *rec = XLogRecGetData(record);
	xl_heap_inplace xlrec;

	memcpy(&xlrec, rec, SizeOfHeapInplace);

	Buffer		buffer;

	if (redo_read_block(lsn, record, 0, xlrec.target.node, ItemPointerGetBlockNumber(&xlrec.target.tid),
						false, &buffer) != RedoBlock::apply)
		return;

	Page		page = BufferGetPage(buffer);
	const OffsetNumber offnum = ItemPointerGetOffsetNumber(&xlrec.target.tid);
	HeapTupleHeader htup = redo_stored_tuple(page, offnum, "heap_inplace_redo");
	const Size	oldlen = ItemIdGetLength(PageGetItemId(page, offnum)) - htup->t_hoff;
	const Size	newlen = record->xl_len - SizeOfHeapInplace;

	if (oldlen != newlen)
		elog(PANIC, "heap_inplace_redo: wrong tuple length");
	memcpy(reinterpret_cast<char *>(htup) + htup->t_hoff, rec + SizeOfHeapInplace, newlen);
	redo_page_changed(buffer, lsn);
	UnlockReleaseBuffer(buffer);
}

/* A whole page: no LSN test, the page is taken as the record has it. */
void
heap_xlog_newpage(WalPosition lsn, WalRecordHeader *record)
{
	const char *rec = XLogRecGetData(record);
	xl_heap_newpage xlrec;

	memcpy(&xlrec, rec, sizeof xlrec);
	Buffer		buffer = XLogReadBufferExtended(xlrec.node, xlrec.forknum, xlrec.blkno, RBM_ZERO_AND_LOCK);
	Page		page = BufferGetPage(buffer);

	memcpy(page, rec + sizeof xlrec, BLCKSZ);
	/* A new page stays all zeros. */
	if (!PageIsNew(page))
		PageSetLSN(page, lsn);
	MarkBufferDirty(buffer);
	/* Unlogged relations are reset from their init forks without the buffer pool. */
	if (xlrec.forknum == INIT_FORKNUM)
		FlushOneBuffer(buffer);
	UnlockReleaseBuffer(buffer);
}

void
heap_xlog_clean(WalPosition lsn, WalRecordHeader *record)
{
	const char *rec = XLogRecGetData(record);
	xl_heap_clean xlrec;

	memcpy(&xlrec, rec, SizeOfHeapClean);
	if (InHotStandby() && TransactionIdIsValid(xlrec.latestRemovedXid))
		ResolveRecoveryConflictWithSnapshot(xlrec.latestRemovedXid, xlrec.node);

	/* Items move: no reader may hold a pin on the page. */
	if (record->xl_info & XLR_BKP_BLOCK(0))
	{
		(void) RestoreBackupBlock(lsn, record, 0, true, false);
		return;
	}
	Buffer		buffer = XLogReadBufferExtended(xlrec.node, MAIN_FORKNUM, xlrec.block, RBM_NORMAL);

	if (!BufferIsValid(buffer))
		return;
	LockBufferForCleanup(buffer);
	Page		page = BufferGetPage(buffer);

	if (lsn <= PageGetLSN(page))
	{
		UnlockReleaseBuffer(buffer);
		return;
	}

	const Size	noffsets = (record->xl_len - SizeOfHeapClean) / sizeof(OffsetNumber);
	const Size	nlisted = 2 * Size{xlrec.nredirected} + xlrec.ndead;

	if (nlisted > noffsets)
		elog(PANIC, "heap_clean_redo: record too short");

	std::vector<OffsetNumber> offsets(noffsets + 1);

	memcpy(offsets.data(), rec + SizeOfHeapClean, noffsets * sizeof(OffsetNumber));
	OffsetNumber *redirected = offsets.data();
	OffsetNumber *nowdead = redirected + 2 * xlrec.nredirected;
	OffsetNumber *nowunused = nowdead + xlrec.ndead;

	heap_page_prune_execute(buffer, redirected, xlrec.nredirected, nowdead, xlrec.ndead, nowunused,
							static_cast<int>(noffsets - nlisted));

	Size		freespace = PageGetHeapFreeSpace(page);

	redo_page_changed(buffer, lsn);
	UnlockReleaseBuffer(buffer);
	/* Pruning makes room: the map hears of it whatever the amount. */
	XLogRecordPageWithFreeSpace(xlrec.node, xlrec.block, freespace);
}

/*
 * The start of both freeze records' replay: the record's fixed part, the
 * conflict with standby queries that its cut-off implies, and the page when
 * it is to be changed (false: nothing to do).
 */
template<typename FreezeRecord>
bool
start_freeze_redo(WalPosition lsn, WalRecordHeader *record, Size fixed_size, FreezeRecord *xlrec, Buffer *buffer)
{
	memcpy(xlrec, XLogRecGetData(record), fixed_size);
	if (InHotStandby())
		ResolveRecoveryConflictWithSnapshot(xlrec->cutoff_xid, xlrec->node);
	return redo_read_block(lsn, record, 0, xlrec->node, xlrec->block, false, buffer) == RedoBlock::apply;
}

void
heap_xlog_freeze_page(WalPosition lsn, WalRecordHeader *record)
{
	const char *rec = XLogRecGetData(record);
	xl_heap_freeze_page xlrec;
	Buffer		buffer;

	if (!start_freeze_redo(lsn, record, SizeOfHeapFreezePage, &xlrec, &buffer))
		return;

	Page		page = BufferGetPage(buffer);

	for (int i = 0; i < xlrec.ntuples; i++)
	{
		TupleFreezePlan plan;

		memcpy(&plan, rec + SizeOfHeapFreezePage + i * sizeof(TupleFreezePlan), sizeof plan);
		heap_execute_freeze_tuple(reinterpret_cast<HeapTupleHeader>(
									  PageGetItem(page, PageGetItemId(page, plan.offset))),
								  &plan);
	}
	redo_page_changed(buffer, lsn);
	UnlockReleaseBuffer(buffer);
}

/* The older per-tuple freeze record: the freezing rule it was written with. */
void
heap_xlog_freeze(WalPosition lsn, WalRecordHeader *record)
{
	const char *rec = XLogRecGetData(record);
	xl_heap_freeze xlrec;
	Buffer		buffer;

	if (!start_freeze_redo(lsn, record, SizeOfHeapFreeze, &xlrec, &buffer))
		return;

	Page		page = BufferGetPage(buffer);
	const Size	noffsets = (record->xl_len - SizeOfHeapFreeze) / sizeof(OffsetNumber);

	for (Size i = 0; i < noffsets; i++)
	{
		OffsetNumber offnum;

		memcpy(&offnum, rec + SizeOfHeapFreeze + i * sizeof offnum, sizeof offnum);
		HeapTupleHeader htup = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, PageGetItemId(page, offnum)));
		const TransactionId xmin = heap_xmin(htup);
		const TransactionId xmax = heap_raw_xmax(htup);

		if (TransactionIdIsNormal(xmin) && TransactionIdPrecedes(xmin, xlrec.cutoff_xid))
		{
			heap_set_xmin(htup, FrozenTransactionId);
			htup->t_infomask |= HEAP_XMIN_COMMITTED;
		}
		const bool	old_xmax = (htup->t_infomask & HEAP_XMAX_IS_MULTI) ?
			(xmax != InvalidMultiXactId && MultiXactIdPrecedes(xmax, xlrec.cutoff_multi)) :
			(TransactionIdIsNormal(xmax) && TransactionIdPrecedes(xmax, xlrec.cutoff_xid));

		if (old_xmax)
		{
			heap_set_xmax(htup, InvalidTransactionId);
			htup->t_infomask &= static_cast<uint16>(~(HEAP_XMAX_IS_MULTI | HEAP_XMAX_COMMITTED |
													  HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_EXCL_LOCK |
													  HEAP_XMAX_KEYSHR_LOCK));
			htup->t_infomask |= HEAP_XMAX_INVALID;
			htup->t_infomask2 &= static_cast<uint16>(~(HEAP_HOT_UPDATED | HEAP_KEYS_UPDATED));
		}
		const TransactionId xvac = heap_xvac(htup);

		if (TransactionIdIsNormal(xvac) && TransactionIdPrecedes(xvac, xlrec.cutoff_xid))
		{
			heap_set_xvac(htup, (htup->t_infomask & HEAP_MOVED_OFF) ? InvalidTransactionId
															   : FrozenTransactionId);
			htup->t_infomask |= HEAP_XMIN_COMMITTED;
		}
	}
	redo_page_changed(buffer, lsn);
	UnlockReleaseBuffer(buffer);
}

void
heap_xlog_cleanup_info(WalRecordHeader *record)
{
	xl_heap_cleanup_info xlrec;

	memcpy(&xlrec, XLogRecGetData(record), sizeof xlrec);
	if (InHotStandby())
		ResolveRecoveryConflictWithSnapshot(xlrec.latestRemovedXid, xlrec.node);
}

/*
 * visible: the heap page's all-visible flag (its LSN is left: setting the
 * flag alone need not order the page after anything), then the map bit.
 */
void
heap_xlog_visible(WalPosition lsn, WalRecordHeader *record)
{
	xl_heap_visible xlrec;

	memcpy(&xlrec, XLogRecGetData(record), sizeof xlrec);
	if (InHotStandby())
		ResolveRecoveryConflictWithSnapshot(xlrec.cutoff_xid, xlrec.node);

	if (record->xl_info & XLR_BKP_BLOCK(1))
		(void) RestoreBackupBlock(lsn, record, 1, false, false);
	else
	{
		Buffer		buffer = XLogReadBufferExtended(xlrec.node, MAIN_FORKNUM, xlrec.block, RBM_NORMAL);

		if (BufferIsValid(buffer))
		{
			LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
			Page		page = BufferGetPage(buffer);

			if (PageGetLSN(page) < lsn)
			{
				PageHeaderOf(page)->pd_flags |= PD_ALL_VISIBLE;
				MarkBufferDirty(buffer);
			}
			UnlockReleaseBuffer(buffer);
		}
	}

	if (record->xl_info & XLR_BKP_BLOCK(0))
	{
		(void) RestoreBackupBlock(lsn, record, 0, false, false);
		return;
	}

	Relation	reln = CreateFakeRelcacheEntry(xlrec.node);
	Buffer		vmbuffer = InvalidBuffer;

	visibilitymap_pin(reln, xlrec.block, &vmbuffer);
	if (PageGetLSN(BufferGetPage(vmbuffer)) < lsn)
		visibilitymap_set(reln, xlrec.block, InvalidBuffer, lsn, vmbuffer, xlrec.cutoff_xid);
	ReleaseBuffer(vmbuffer);
	FreeFakeRelcacheEntry(reln);
}

}								/* namespace */

void
heap_redo(WalPosition lsn, WalRecordHeader *record)
{
	const uint8 info = record->xl_info & ~XLR_INFO_MASK;

	switch (info & XLOG_HEAP_OPMASK)
	{
		case XLOG_HEAP_INSERT:
			heap_xlog_insert(lsn, record);
			break;
		case XLOG_HEAP_DELETE:
			heap_xlog_delete(lsn, record);
			break;
		case XLOG_HEAP_UPDATE:
			heap_xlog_update(lsn, record, false);
			break;
		case XLOG_HEAP_HOT_UPDATE:
			heap_xlog_update(lsn, record, true);
			break;
		case XLOG_HEAP_NEWPAGE:
			heap_xlog_newpage(lsn, record);
			break;
		case XLOG_HEAP_LOCK:
			heap_xlog_lock(lsn, record);
			break;
		case XLOG_HEAP_INPLACE:
			heap_xlog_inplace(lsn, record);
			break;
		default:
			RedoUnknownOpCode("heap_redo", info);
	}
}

void
heap2_redo(WalPosition lsn, WalRecordHeader *record)
{
	const uint8 info = record->xl_info & ~XLR_INFO_MASK;

	switch (info & XLOG_HEAP_OPMASK)
	{
		case XLOG_HEAP2_FREEZE:
			heap_xlog_freeze(lsn, record);
			break;
		case XLOG_HEAP2_CLEAN:
			heap_xlog_clean(lsn, record);
			break;
		case XLOG_HEAP2_FREEZE_PAGE:
			heap_xlog_freeze_page(lsn, record);
			break;
		case XLOG_HEAP2_CLEANUP_INFO:
			heap_xlog_cleanup_info(record);
			break;
		case XLOG_HEAP2_VISIBLE:
			heap_xlog_visible(lsn, record);
			break;
		case XLOG_HEAP2_MULTI_INSERT:
			heap_xlog_multi_insert(lsn, record);
			break;
		case XLOG_HEAP2_LOCK_UPDATED:
			heap_xlog_lock_updated(lsn, record);
			break;
		default:
			RedoUnknownOpCode("heap2_redo", info);
	}
}
