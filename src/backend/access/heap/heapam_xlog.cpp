/*
 * heapam_xlog.cpp
 *	  Heap WAL records written outside the heap's data operations: a whole
 *	  page logged as it is ("newpage"), for pages written outside shared
 *	  buffers (bulk builds, relation copies, init forks) or for a buffer's
 *	  page in full; and "visible", a heap page's visibility-map bit set.
 *	  Also the one-byte encoding of a header's xmax state that the data
 *	  operations' records carry.
 *
 * The newpage record names no buffer, so XLogInsert never adds an image to
 * it: the page travels in the record's main data.
 */
#include "vortaq.h"

#include "access/heapam_xlog.h"

#include "access/htup.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "miscadmin.h"

static WalPosition
log_newpage_record(RelFileNode *rnode, ForkId forkNum, BlockNumber blkno, Page page)
{
	xl_heap_newpage xlrec;
	WalRecordPiece rdata[2];

	xlrec.node = *rnode;
	xlrec.forknum = forkNum;
	xlrec.blkno = blkno;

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
