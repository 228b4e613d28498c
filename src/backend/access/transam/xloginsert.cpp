/*
 * xloginsert.cpp
 *	  Appending records to the write-ahead log: the decision to attach
 *	  full-page images, the CRC, placing the record in the page buffers
 *	  under WalInsertLWLock, and moving insertion to a new page.
 *
 * All the work that needs no lock (walking the pieces, choosing images,
 * the CRC) is done first; the insert lock is then held exactly while the
 * record is placed, linked to its predecessor and copied.  The redo
 * position the image decision used is checked again under the lock: a
 * checkpoint moves it only under the same lock, so no page changed after a
 * checkpoint's redo position misses its image.  A page advance that finds
 * its slot still unwritten writes it out under WalWriteLWLock while the
 * insert lock is held (insert lock before write lock, never the reverse).
 */
#include "vortaq.h"

#include <cstring>

#include "access/xact.h"
#include "access/xlog_internal.h"
#include "access/xlog_shared.h"
#include "access/xloginsert.h"
#include "common/vq_crc.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/lwlock.h"
#include "storage/spin.h"
#include "utils/elog.h"
#include "utils/init_pending_services.h"
#include "utils/rel.h"

/* Start of the last record this process inserted. */
static WalPosition ProcLastRecPtr = 0;

/* The record header is built here, never while the insert lock is held. */
static WalRecordHeader header_buffer;

void		(*vq_xlog_insert_hook) (RmgrId rmid, uint8 info, WalPosition end) = nullptr;

bool
AdvanceInsertPage(bool new_segment)
{
	WalInsertState *Insert = &XLogCtl->Insert;
	bool		update_needed = true;
	int32		nextidx = NextBufIdx(Insert->curridx);
	WalPosition OldPageRqstPtr = XLogCtl->xlblocks[nextidx];

	if (LogwrtResult.Write < OldPageRqstPtr)
	{
		/* The slot still holds unwritten WAL: ask for it, and write it ourselves if need be. */
		WalPosition FinishedPageRqstPtr = XLogCtl->xlblocks[Insert->curridx];

		SpinLockAcquire(&XLogCtl->info_lck);
		if (XLogCtl->LogwrtRqst.Write < FinishedPageRqstPtr)
			XLogCtl->LogwrtRqst.Write = FinishedPageRqstPtr;
		LogwrtResult = XLogCtl->LogwrtResult;
		SpinLockRelease(&XLogCtl->info_lck);

		update_needed = false;

		if (LogwrtResult.Write < OldPageRqstPtr)
		{
			LWLockAcquire(WalWriteLWLock, LW_EXCLUSIVE);
			LogwrtResult = XLogCtl->LogwrtResult;
			if (LogwrtResult.Write < OldPageRqstPtr)
			{
				/*
				 * The ring is full.  Every page up to the current one is
				 * complete: write them all now, in as few calls as the
				 * ring allows, instead of the one slot needed, so that
				 * the next advances find their slots free rather than
				 * writing one page each.
				 */
				WalWritePositions WriteRqst;

				WriteRqst.Write = FinishedPageRqstPtr;
				WriteRqst.Flush = 0;
				XLogWrite(WriteRqst, false, false);
			}
			LWLockRelease(WalWriteLWLock);
		}
	}

	WalPosition NewPageBeginPtr = XLogCtl->xlblocks[Insert->curridx];

	if (new_segment && NewPageBeginPtr % XLOG_SEG_SIZE != 0)
		NewPageBeginPtr += XLOG_SEG_SIZE - NewPageBeginPtr % XLOG_SEG_SIZE;

	XLogCtl->xlblocks[nextidx] = NewPageBeginPtr + XLOG_BLCKSZ;
	Insert->curridx = nextidx;
	Insert->currpage = XLogSlotPage(nextidx);
	memset(Insert->currpage, 0, XLOG_BLCKSZ);

	Insert->currpos = Insert->currpage +
		XLogInitPageHeader(Insert->currpage, NewPageBeginPtr, ThisTimeLineID, ControlFile->system_identifier,
						   Insert->forcePageWrites ? 0 : XLP_BKP_REMOVABLE);

	return update_needed;
}

/*
 * Whether the page of the piece's buffer needs an image: its LSN is at or
 * before the cached redo position.  Fills the backup-block header with the
 * page's identity and hole when it does.
 */
static bool
CheckBufferNeedsImage(const WalRecordPiece *rdata, bool holdsExclusiveLock, WalPosition *lsn,
					  WalBackupBlock *bkpb)
{
	Page		page = BufferGetPage(rdata->buffer);

	*lsn = holdsExclusiveLock ? PageGetLSN(page) : BufferGetLSNAtomic(rdata->buffer);
	if (*lsn > RedoRecPtr)
		return false;

	BufferGetTag(rdata->buffer, &bkpb->node, &bkpb->fork, &bkpb->block);

	const PageHeaderData *ph = reinterpret_cast<const PageHeaderData *>(page);

	if (rdata->buffer_std && ph->pd_lower >= SizeOfPageHeaderData && ph->pd_lower < ph->pd_upper &&
		ph->pd_upper <= BLCKSZ)
	{
		bkpb->hole_offset = ph->pd_lower;
		bkpb->hole_length = (uint16) (ph->pd_upper - ph->pd_lower);
	}
	else
	{
		bkpb->hole_offset = 0;
		bkpb->hole_length = 0;
	}
	return true;
}

namespace
{
/*
 * The distinct buffers of one record, in order of first appearance, what
 * was decided for each, and the pieces appended to the chain for images
 * (header, and the page in one or two parts).
 */
struct RecordBuffers
{
	Buffer		dtbuf[XLR_MAX_BKP_BLOCKS];
	bool		dtbuf_bkp[XLR_MAX_BKP_BLOCKS];
	WalBackupBlock dtbuf_xlg[XLR_MAX_BKP_BLOCKS];
	WalPosition dtbuf_lsn[XLR_MAX_BKP_BLOCKS];
	WalRecordPiece dtbuf_rdt1[XLR_MAX_BKP_BLOCKS];
	WalRecordPiece dtbuf_rdt2[XLR_MAX_BKP_BLOCKS];
	WalRecordPiece dtbuf_rdt3[XLR_MAX_BKP_BLOCKS];
};
}								/* namespace */

/*
 * Whether a piece's bytes go into the record: not when it has none, nor
 * when its buffer's page is imaged (the image holds the change).  The
 * pieces themselves are never cleared, so that a restart of the insertion
 * decides every image again from the caller's pieces as they were.
 */
static inline bool
piece_in_record(const WalRecordPiece *rdt, const RecordBuffers *b)
{
	if (rdt->data == nullptr)
		return false;
	if (rdt->buffer != 0)
		for (int i = 0; i < XLR_MAX_BKP_BLOCKS; i++)
			if (rdt->buffer == b->dtbuf[i])
				return !b->dtbuf_bkp[i];
	return true;
}

/* The insert position: where the next record would go. */
static inline WalPosition
current_insert_position(const WalInsertState *Insert)
{
	return XLogCtl->xlblocks[Insert->curridx] - XLOG_BLCKSZ +
		(WalPosition) (Insert->currpos - Insert->currpage);
}

/*
 * Walks the caller's pieces: collects the distinct buffers, decides which
 * get an image, and returns the length of the main data (the pieces whose
 * bytes are not covered by an image).
 */
static inline uint32
collect_buffers(const WalRecordPiece *rdata, bool doPageWrites, RecordBuffers *b)
{
	for (int i = 0; i < XLR_MAX_BKP_BLOCKS; i++)
	{
		b->dtbuf[i] = 0;
		b->dtbuf_bkp[i] = false;
	}

	uint32		len = 0;

	for (const WalRecordPiece *rdt = rdata;; rdt = rdt->next)
	{
		if (rdt->buffer == 0)
		{
			if (rdt->data != nullptr)
				len += rdt->len;
		}
		else
		{
			int			i;

			for (i = 0; i < XLR_MAX_BKP_BLOCKS; i++)
			{
				if (rdt->buffer == b->dtbuf[i])
				{
					/* Only the first piece of a buffer decides its image. */
					if (!b->dtbuf_bkp[i] && rdt->data != nullptr)
						len += rdt->len;
					break;
				}
				if (b->dtbuf[i] == 0)
				{
					b->dtbuf[i] = rdt->buffer;
					if (doPageWrites && CheckBufferNeedsImage(rdt, true, &b->dtbuf_lsn[i], &b->dtbuf_xlg[i]))
						b->dtbuf_bkp[i] = true;
					else
					{
						if (!doPageWrites)
							b->dtbuf_lsn[i] = 0;
						if (rdt->data != nullptr)
							len += rdt->len;
					}
					break;
				}
			}
			if (i >= XLR_MAX_BKP_BLOCKS)
				elog(PANIC, "can backup at most %d blocks per xlog record", XLR_MAX_BKP_BLOCKS);
		}
		if (rdt->next == nullptr)
			break;
	}
	return len;
}

/*
 * Appends the images to the chain after the caller's last piece: per
 * imaged buffer its backup-block header, then the page whole or in the two
 * parts around its hole.  Sets the image bits in *info and returns the
 * bytes added.
 */
static inline uint32
append_images(WalRecordPiece *rdt_lastnormal, RecordBuffers *b, uint8 *info)
{
	WalRecordPiece *rdt = rdt_lastnormal;
	uint32		added = 0;

	for (int i = 0; i < XLR_MAX_BKP_BLOCKS; i++)
	{
		if (!b->dtbuf_bkp[i])
			continue;

		WalBackupBlock *bkpb = &b->dtbuf_xlg[i];
		char	   *page = BufferGetPage(b->dtbuf[i]);

		*info |= XLR_BKP_BLOCK(i);

		rdt->next = &b->dtbuf_rdt1[i];
		rdt = rdt->next;
		rdt->data = reinterpret_cast<char *>(bkpb);
		rdt->len = sizeof(WalBackupBlock);
		added += sizeof(WalBackupBlock);

		rdt->next = &b->dtbuf_rdt2[i];
		rdt = rdt->next;
		if (bkpb->hole_length == 0)
		{
			rdt->data = page;
			rdt->len = BLCKSZ;
			added += BLCKSZ;
			rdt->next = nullptr;
		}
		else
		{
			rdt->data = page;
			rdt->len = bkpb->hole_offset;
			added += bkpb->hole_offset;

			rdt->next = &b->dtbuf_rdt3[i];
			rdt = rdt->next;
			rdt->data = page + (bkpb->hole_offset + bkpb->hole_length);
			rdt->len = BLCKSZ - (bkpb->hole_offset + bkpb->hole_length);
			added += rdt->len;
			rdt->next = nullptr;
		}
		rdt->buffer = 0;
		b->dtbuf_rdt1[i].buffer = 0;
		b->dtbuf_rdt2[i].buffer = 0;
	}
	return added;
}

/* The CRC register over the record's body, in chain order; the header follows once it is complete. */
static inline uint32
body_crc(const WalRecordPiece *rdata, const RecordBuffers *b)
{
	uint32		crc = VQ_CRC32_INIT;

	for (const WalRecordPiece *rdt = rdata; rdt != nullptr; rdt = rdt->next)
		if (piece_in_record(rdt, b))
			crc = vq_crc32_update(crc, rdt->data, rdt->len);
	return crc;
}

/*
 * Under the insert lock: whether the image decisions made without it still
 * hold.  A checkpoint that moved the redo position may want images of
 * buffers that got none; page writes turned on since want images at all.
 */
static inline bool
image_decisions_hold(WalInsertState *Insert, const RecordBuffers *b, bool doPageWrites)
{
	if (RedoRecPtr != Insert->RedoRecPtr)
	{
		Assert(RedoRecPtr < Insert->RedoRecPtr);
		RedoRecPtr = Insert->RedoRecPtr;

		if (doPageWrites)
		{
			for (int i = 0; i < XLR_MAX_BKP_BLOCKS; i++)
			{
				if (b->dtbuf[i] == 0 || b->dtbuf_bkp[i])
					continue;
				if (b->dtbuf_lsn[i] <= RedoRecPtr)
					return false;
			}
		}
	}
	return doPageWrites || !(Insert->fullPageWrites || Insert->forcePageWrites);
}

/*
 * Builds the record (images, CRC of the body, header) without the insert
 * lock, then takes the lock in a critical section; again from the start
 * while the image decisions no longer hold under it.  Returns the body's
 * CRC register and sets *write_len to the body's length with its images.
 */
static inline uint32
build_record_and_lock(WalInsertState *Insert, RmgrId rmid, uint8 info, bool isLogSwitch, WalRecordPiece *rdata,
					  WalRecordPiece *rdt_lastnormal, RecordBuffers *b, uint32 *write_len)
{
	WalRecordHeader *record = &header_buffer;

	for (;;)
	{
		/* Read without the lock; rechecked under it. */
		bool		doPageWrites = Insert->fullPageWrites || Insert->forcePageWrites;
		uint32		len = collect_buffers(rdata, doPageWrites, b);

		if (len == 0 && !isLogSwitch)
			elog(PANIC, "invalid xlog record length %u", len);

		uint8		info_with_bkp = info;

		*write_len = len + append_images(rdt_lastnormal, b, &info_with_bkp);

		const uint32 rdata_crc = body_crc(rdata, b);

		memset(record, 0, sizeof(*record));
		record->xl_xid = GetCurrentTransactionIdIfAny();
		record->xl_tot_len = SizeOfWalRecordHeader + *write_len;
		record->xl_len = len;
		record->xl_info = info_with_bkp;
		record->xl_rmid = rmid;

		START_CRIT_SECTION();
		LWLockAcquire(WalInsertLWLock, LW_EXCLUSIVE);
		if (image_decisions_hold(Insert, b, doPageWrites))
			return rdata_crc;
		LWLockRelease(WalInsertLWLock);
		END_CRIT_SECTION();
		rdt_lastnormal->next = nullptr;
	}
}

/*
 * A switch at the very start of a segment has nothing to end: nothing is
 * inserted, the WAL before the segment is made durable, and the segment's
 * start is the answer.  Called with the insert lock held; releases it and
 * leaves the critical section.
 */
static WalPosition
switch_at_segment_start(WalPosition RecPtr)
{
	LWLockRelease(WalInsertLWLock);

	RecPtr -= SizeOfWalLongPHD;
	(void) XLogWriteAndFlushTo(RecPtr, false);

	END_CRIT_SECTION();
	WakeWalSendersIfAsked();
	return RecPtr;
}

/*
 * Copies the header, then the pieces, into the pages, continuing over pages
 * as they fill; each continuation page says how many record bytes are still
 * to come.  Returns the update-needed flag of the last page advance, or
 * updrqst when there was none.
 */
static inline bool
copy_record(WalInsertState *Insert, WalRecordHeader *record, WalRecordPiece *rdata, const RecordBuffers *b,
			uint32 write_len, bool updrqst)
{
	WalRecordPiece header_piece;

	header_piece.data = reinterpret_cast<char *>(record);
	header_piece.len = SizeOfWalRecordHeader;
	header_piece.buffer = 0;
	header_piece.buffer_std = false;
	header_piece.next = rdata;

	write_len += SizeOfWalRecordHeader;

	uint32		freespace = InsertFreeSpace(Insert);
	const char *from = header_piece.data;
	uint32		left = header_piece.len;
	WalRecordPiece *rdt = &header_piece;

	while (write_len > 0)
	{
		if (rdt->data == nullptr || left == 0)
		{
			rdt = rdt->next;
			if (rdt == nullptr)
				break;
			from = rdt->data;
			left = piece_in_record(rdt, b) ? rdt->len : 0;
			continue;
		}

		if (freespace >= left)
		{
			memcpy(Insert->currpos, from, left);
			Insert->currpos += left;
			freespace -= left;
			write_len -= left;
			left = 0;
			continue;
		}

		/* Fill the page, then go on after the next page's header. */
		if (freespace > 0)
		{
			memcpy(Insert->currpos, from, freespace);
			from += freespace;
			left -= freespace;
			write_len -= freespace;
		}
		updrqst = AdvanceInsertPage(false);

		WalPageHeader curpage = reinterpret_cast<WalPageHeader>(Insert->currpage);

		curpage->xlp_info |= XLP_FIRST_IS_CONTRECORD;
		curpage->xlp_rem_len = write_len;
		freespace = InsertFreeSpace(Insert);
	}
	return updrqst;
}

/*
 * After a switch record: writes out the segment's last page as a switch,
 * then continues at the next segment, with the written and flushed
 * positions (and the requests, if lower) at its start.
 */
static void
finish_switch(WalInsertState *Insert, int32 curridx)
{
	LWLockAcquire(WalWriteLWLock, LW_EXCLUSIVE);

	WalWritePositions FlushRqst;

	FlushRqst.Write = XLogCtl->xlblocks[curridx];
	FlushRqst.Flush = FlushRqst.Write;
	XLogWrite(FlushRqst, false, true);

	(void) AdvanceInsertPage(true);

	WalPosition NewPageStart = XLogCtl->xlblocks[Insert->curridx] - XLOG_BLCKSZ;

	SpinLockAcquire(&XLogCtl->info_lck);
	XLogCtl->LogwrtResult.Write = NewPageStart;
	XLogCtl->LogwrtResult.Flush = NewPageStart;
	if (XLogCtl->LogwrtRqst.Write < NewPageStart)
		XLogCtl->LogwrtRqst.Write = NewPageStart;
	if (XLogCtl->LogwrtRqst.Flush < NewPageStart)
		XLogCtl->LogwrtRqst.Flush = NewPageStart;
	SpinLockRelease(&XLogCtl->info_lck);
	LogwrtResult.Write = LogwrtResult.Flush = NewPageStart;

	LWLockRelease(WalWriteLWLock);
}

/*
 * The end of the last complete page, the candidate for the shared write
 * request; a page the record filled exactly is complete itself and sets
 * *updrqst.
 */
static inline WalPosition
last_complete_page_end(int32 curridx, uint32 freespace, bool *updrqst)
{
	if (freespace > 0)
	{
		/* The last complete page is the one before. */
		curridx = curridx == 0 ? XLogCtl->XLogCacheBlck : curridx - 1;
	}
	else
		*updrqst = true;
	return XLogCtl->xlblocks[curridx];
}

/* Raises the shared write request to the end of the completed pages, and wakes the WAL writer for them. */
static inline void
raise_write_request(WalPosition write)
{
	SpinLockAcquire(&XLogCtl->info_lck);
	if (XLogCtl->LogwrtRqst.Write < write)
		XLogCtl->LogwrtRqst.Write = write;
	WalPosition request = XLogCtl->LogwrtRqst.Write;

	LogwrtResult = XLogCtl->LogwrtResult;
	SpinLockRelease(&XLogCtl->info_lck);
	WakeWalWriterForCompletedPages(request, LogwrtResult.Write);
}

WalPosition
XLogInsert(RmgrId rmid, uint8 info, WalRecordPiece *rdata)
{
	WalInsertState *Insert = &XLogCtl->Insert;
	WalRecordHeader *record = &header_buffer;
	bool		isLogSwitch = (rmid == RM_XLOG_ID && info == XLOG_SWITCH);
	RecordBuffers b;

	if (!XLogInsertAllowed())
		elog(ERROR, "cannot make new WAL entries during recovery");

	if (info & XLR_INFO_MASK)
		elog(PANIC, "invalid xlog info mask %02X", info);

	/* Bootstrap writes only the WAL's own records; the rest are not needed to rebuild it. */
	if (IsBootstrapProcessingMode() && rmid != RM_XLOG_ID)
		return SizeOfWalLongPHD;

	/* The last caller piece: image pieces are appended after it, and cut off again on a restart. */
	WalRecordPiece *rdt_lastnormal = rdata;

	while (rdt_lastnormal->next != nullptr)
		rdt_lastnormal = rdt_lastnormal->next;

	/* A file new in this transaction whose page this record names is logged from here on. */
	if (vq_new_file_count > 0)
		for (const WalRecordPiece *rdt = rdata; rdt != nullptr; rdt = rdt->next)
			if (rdt->buffer != 0)
			{
				RelFileNode node;
				ForkId		fork;
				BlockNumber block;

				BufferGetTag(rdt->buffer, &node, &fork, &block);
				vq_note_file_logged(node);
			}

	uint32		write_len;
	const uint32 rdata_crc = build_record_and_lock(Insert, rmid, info, isLogSwitch, rdata, rdt_lastnormal, &b,
												   &write_len);

	/* The record's place: the insert position, on a new page if the current one is full. */
	bool		updrqst = false;

	if (InsertFreeSpace(Insert) == 0)
		updrqst = AdvanceInsertPage(false);

	WalPosition RecPtr = current_insert_position(Insert);

	if (isLogSwitch && XLogSegmentOffset(RecPtr) == SizeOfWalLongPHD)
		return switch_at_segment_start(RecPtr);

	/* Linked to its predecessor, the header completes the CRC. */
	record->xl_prev = Insert->PrevRecord;
	record->xl_crc = WalRecordCrcFinish(rdata_crc, record);

	ProcLastRecPtr = RecPtr;
	Insert->PrevRecord = RecPtr;

	updrqst = copy_record(Insert, record, rdata, &b, write_len, updrqst);

	/* Records start 8-byte aligned; the gap stays zero. */
	Insert->currpos = reinterpret_cast<char *>(MAXALIGN(Insert->currpos));

	/* The end, and what the writer is asked to write. */
	const int32 curridx = Insert->curridx;
	const WalPosition EndPos = current_insert_position(Insert);
	WalPosition write_request = 0;

	if (isLogSwitch)
	{
		finish_switch(Insert, curridx);
		updrqst = false;
	}
	else
		write_request = last_complete_page_end(curridx, InsertFreeSpace(Insert), &updrqst);

	LWLockRelease(WalInsertLWLock);

	if (updrqst)
		raise_write_request(write_request);

	END_CRIT_SECTION();
	WakeWalSendersIfAsked();

	XactLastRecEnd = EndPos;
	if (vq_xlog_insert_hook != nullptr)
		vq_xlog_insert_hook(rmid, info, EndPos);
	return EndPos;
}

WalPosition
XLogSaveBufferForHint(Buffer buffer, bool buffer_std)
{
	WalRecordPiece rdata[2];
	WalBackupBlock bkpb;
	WalPosition lsn;
	alignas(8) char copied_buffer[BLCKSZ];

	(void) GetRedoRecPtr();

	WalRecordPiece probe;

	probe.buffer = buffer;
	probe.buffer_std = buffer_std;
	probe.data = nullptr;
	probe.len = 0;
	probe.next = nullptr;
	if (!CheckBufferNeedsImage(&probe, false, &lsn, &bkpb))
		return 0;
	vq_note_file_logged(bkpb.node);

	/* The page may change under a share lock: image and CRC come from a private copy. */
	Page		page = BufferGetPage(buffer);
	uint32		image_len = BLCKSZ - bkpb.hole_length;

	memcpy(copied_buffer, page, bkpb.hole_offset);
	memcpy(copied_buffer + bkpb.hole_offset, page + bkpb.hole_offset + bkpb.hole_length,
		   BLCKSZ - (bkpb.hole_offset + bkpb.hole_length));

	rdata[0] = {reinterpret_cast<char *>(&bkpb), sizeof(bkpb), 0, false, &rdata[1]};
	rdata[1] = {copied_buffer, image_len, 0, false, nullptr};

	return XLogInsert(RM_XLOG_ID, XLOG_FPI, rdata);
}

void
XLogPutNextOid(Oid nextOid)
{
	WalRecordPiece rdata = {reinterpret_cast<char *>(&nextOid), sizeof(Oid), 0, false, nullptr};

	/* Not flushed: every use of the OIDs comes with records of its own that follow this one. */
	(void) XLogInsert(RM_XLOG_ID, XLOG_NEXTOID, &rdata);
}

WalPosition
RequestXLogSwitch(void)
{
	WalRecordPiece rdata = {nullptr, 0, 0, false, nullptr};

	return XLogInsert(RM_XLOG_ID, XLOG_SWITCH, &rdata);
}
