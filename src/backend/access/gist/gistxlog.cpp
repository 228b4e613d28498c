/*
 * gistxlog.cpp
 *	  The GiST index method's WAL records (page update, page split, create
 *	  index), their writers and their replay.
 *
 * Record bodies are zero-filled before their fields are set, so that the
 * reserved bytes carry nothing of the writer's memory into the WAL.
 */
#include "vortaq.h"

#include <cstring>

#include "access/gist_private.h"
#include "access/rmgr.h"
#include "access/rmgrdesc.h"
#include "access/xlog_redo.h"
#include "access/xloginsert.h"
#include "access/xlogutils.h"
#include "utils/memutils.h"

namespace
{

MemoryContext opCtx = nullptr;

bool
has_image(const WalRecordHeader *record, int index)
{
	return (record->xl_info & XLR_BKP_BLOCK(index)) != 0;
}

/* The left child of a completed split: NSN and follow-right, whether from its image or on the page. */
void
gistRedoClearFollowRight(WalPosition lsn, WalRecordHeader *record, int block_index, RelFileNode node,
						 BlockNumber childblkno)
{
	Buffer		buffer;

	if (has_image(record, block_index))
		buffer = RestoreBackupBlock(lsn, record, block_index, false, true);
	else
	{
		buffer = XLogReadBuffer(node, childblkno, false);
		if (!BufferIsValid(buffer))
			return;
	}

	Page		page = BufferGetPage(buffer);

	/* Equal counts: the image was taken before the writer changed these fields. */
	if (lsn >= PageGetLSN(page))
	{
		GistPageSetNSN(page, lsn);
		GistClearFollowRight(page);
		PageSetLSN(page, lsn);
		MarkBufferDirty(buffer);
	}
	UnlockReleaseBuffer(buffer);
}

void
gistRedoPageUpdateRecord(WalPosition lsn, WalRecordHeader *record)
{
	char	   *begin = XLogRecGetData(record);
	GistUpdateRecord xldata;
	Buffer		buffer;

	memcpy(&xldata, begin, sizeof xldata);

	if (has_image(record, 0))
		buffer = RestoreBackupBlock(lsn, record, 0, false, true);
	else
		buffer = XLogReadBuffer(xldata.node, xldata.blkno, false);

	if (xldata.leftchild != InvalidBlockNumber)
		gistRedoClearFollowRight(lsn, record, 1, xldata.node, xldata.leftchild);

	if (!BufferIsValid(buffer))
		return;
	Page		page = BufferGetPage(buffer);

	if (has_image(record, 0) || lsn <= PageGetLSN(page))
	{
		UnlockReleaseBuffer(buffer);
		return;
	}

	char	   *data = begin + sizeof(GistUpdateRecord);
	char	   *end = begin + record->xl_len;

	if (xldata.ntodelete > 0)
	{
		for (int i = 0; i < xldata.ntodelete; i++)
		{
			OffsetNumber off;

			memcpy(&off, data + i * sizeof(OffsetNumber), sizeof off);
			PageIndexTupleDelete(page, off);
		}
		data += sizeof(OffsetNumber) * xldata.ntodelete;
		if (GistPageIsLeaf(page))
			GistMarkTuplesDeleted(page);
	}

	if (data < end)
	{
		OffsetNumber off = PageGetMaxOffsetNumber(page) == 0 ? FirstOffsetNumber
			: static_cast<OffsetNumber>(PageGetMaxOffsetNumber(page) + 1);

		while (data < end)
		{
			IndexTupleData header;

			memcpy(&header, data, sizeof header);

			Size		sz = IndexTupleSize(&header);

			if (PageAddItem(page, data, sz, off, false, false) == InvalidOffsetNumber)
				elog(ERROR, "failed to add item to GiST index page, size %d bytes", static_cast<int>(sz));
			data += sz;
			off++;
		}
	}
	else if (xldata.ntodelete == 0 && GistPageIsLeaf(page))
		GistClearTuplesDeleted(page);

	if (xldata.blkno == GIST_ROOT_BLKNO && !GistPageIsLeaf(page) && PageGetMaxOffsetNumber(page) == 0)
		GistPageGetOpaque(page)->flags |= F_LEAF;

	PageSetLSN(page, lsn);
	MarkBufferDirty(buffer);
	UnlockReleaseBuffer(buffer);
}

void
gistRedoPageSplitRecord(WalPosition lsn, WalRecordHeader *record)
{
	char	   *begin = XLogRecGetData(record);
	GistSplitRecord xlrec;
	Buffer		firstbuffer = InvalidBuffer;
	bool		isrootsplit = false;

	memcpy(&xlrec, begin, sizeof xlrec);

	char	   *ptr = begin + sizeof(GistSplitRecord);

	for (int i = 0; i < xlrec.npage; i++)
	{
		GistSplitRecordPage header;

		memcpy(&header, ptr, sizeof header);
		ptr += sizeof header;

		IndexTuple *tuples = static_cast<IndexTuple *>(palloc(sizeof(IndexTuple) * (header.num + 1)));

		for (int j = 0; j < header.num; j++)
		{
			/* Copies, so that tuples are aligned whatever their place in the record. */
			IndexTupleData ih;

			memcpy(&ih, ptr, sizeof ih);
			Size		sz = IndexTupleSize(&ih);

			tuples[j] = static_cast<IndexTuple>(palloc(sz));
			memcpy(tuples[j], ptr, sz);
			ptr += sz;
		}

		Buffer		buffer = XLogReadBuffer(xlrec.node, header.blkno, true);
		Page		page = BufferGetPage(buffer);

		if (header.blkno == GIST_ROOT_BLKNO)
			isrootsplit = true;
		gistinitpage(page, (xlrec.origleaf && header.blkno != GIST_ROOT_BLKNO) ? F_LEAF : 0);
		gistfillbuffer(page, tuples, header.num, FirstOffsetNumber);

		if (header.blkno == GIST_ROOT_BLKNO)
		{
			GistPageGetOpaque(page)->rightlink = InvalidBlockNumber;
			GistPageSetNSN(page, xlrec.orignsn);
			GistClearFollowRight(page);
		}
		else
		{
			if (i < xlrec.npage - 1)
			{
				GistSplitRecordPage next;

				/* The next page's header follows this page's tuples. */
				memcpy(&next, ptr, sizeof next);
				GistPageGetOpaque(page)->rightlink = next.blkno;
			}
			else
				GistPageGetOpaque(page)->rightlink = xlrec.origrlink;
			GistPageSetNSN(page, xlrec.orignsn);
			if (i < xlrec.npage - 1 && !isrootsplit && xlrec.markfollowright)
				GistMarkFollowRight(page);
			else
				GistClearFollowRight(page);
		}

		PageSetLSN(page, lsn);
		MarkBufferDirty(buffer);
		if (i == 0)
			firstbuffer = buffer;
		else
			UnlockReleaseBuffer(buffer);
	}

	if (xlrec.leftchild != InvalidBlockNumber)
		gistRedoClearFollowRight(lsn, record, 0, xlrec.node, xlrec.leftchild);

	if (BufferIsValid(firstbuffer))
		UnlockReleaseBuffer(firstbuffer);
}

void
gistRedoCreateIndex(WalPosition lsn, WalRecordHeader *record)
{
	RelFileNode node;

	memcpy(&node, XLogRecGetData(record), sizeof node);

	Buffer		buffer = XLogReadBuffer(node, GIST_ROOT_BLKNO, true);
	Page		page = BufferGetPage(buffer);

	GISTInitBuffer(buffer, F_LEAF);
	PageSetLSN(page, lsn);
	MarkBufferDirty(buffer);
	UnlockReleaseBuffer(buffer);
}

}							/* namespace */

void
gist_redo(WalPosition lsn, WalRecordHeader *record)
{
	uint8		info = record->xl_info & ~XLR_INFO_MASK;

	if (opCtx == nullptr)
		opCtx = createTempGistContext();

	MemoryContext oldCxt = SwitchToMemoryContext(opCtx);

	switch (info)
	{
		case XLOG_GIST_PAGE_UPDATE:
			gistRedoPageUpdateRecord(lsn, record);
			break;
		case XLOG_GIST_PAGE_SPLIT:
			gistRedoPageSplitRecord(lsn, record);
			break;
		case XLOG_GIST_CREATE_INDEX:
			gistRedoCreateIndex(lsn, record);
			break;
		default:
			RedoUnknownOpCode("gist_redo", info);
	}
	SwitchToMemoryContext(oldCxt);
	MemoryContextReset(opCtx);
}

void
gist_xlog_startup(void)
{
	opCtx = createTempGistContext();
}

void
gist_xlog_cleanup(void)
{
	if (opCtx != nullptr)
		MemoryContextDelete(opCtx);
	opCtx = nullptr;
}

WalPosition
gistXLogSplit(RelFileNode node, BlockNumber blkno, bool page_is_leaf, GistSplitPage *dist, BlockNumber origrlink,
			  WalPosition orignsn, Buffer leftchildbuf, bool markfollowright)
{
	GistSplitRecord xlrec;
	int			npage = 0;

	for (GistSplitPage *ptr = dist; ptr != nullptr; ptr = ptr->next)
		npage++;
	if (npage > GIST_MAX_SPLIT_PAGES)
		elog(ERROR, "GiST page split into too many halves (%d, maximum %d)", npage, GIST_MAX_SPLIT_PAGES);

	memset(&xlrec, 0, sizeof xlrec);
	xlrec.node = node;
	xlrec.origblkno = blkno;
	xlrec.origrlink = origrlink;
	xlrec.orignsn = orignsn;
	xlrec.origleaf = page_is_leaf ? 1 : 0;
	xlrec.npage = static_cast<uint16>(npage);
	xlrec.leftchild = BufferIsValid(leftchildbuf) ? BufferGetBlockNumber(leftchildbuf) : InvalidBlockNumber;
	xlrec.markfollowright = markfollowright ? 1 : 0;

	/* Fixed room: header, left child, two pieces per page. */
	WalRecordPiece rdata[2 + 2 * GIST_MAX_SPLIT_PAGES];
	int			cur = 0;

	rdata[cur] = {reinterpret_cast<char *>(&xlrec), sizeof(GistSplitRecord), InvalidBuffer, false, nullptr};
	if (BufferIsValid(leftchildbuf))
	{
		rdata[cur].next = &rdata[cur + 1];
		cur++;
		rdata[cur] = {nullptr, 0, leftchildbuf, true, nullptr};
	}
	for (GistSplitPage *ptr = dist; ptr != nullptr; ptr = ptr->next)
	{
		rdata[cur].next = &rdata[cur + 1];
		cur++;
		rdata[cur] = {reinterpret_cast<char *>(&ptr->block), sizeof(GistSplitRecordPage), InvalidBuffer, false,
					  nullptr};
		rdata[cur].next = &rdata[cur + 1];
		cur++;
		rdata[cur] = {reinterpret_cast<char *>(ptr->list), static_cast<uint32>(ptr->lenlist), InvalidBuffer, false,
					  nullptr};
	}
	return XLogInsert(RM_GIST_ID, XLOG_GIST_PAGE_SPLIT, rdata);
}

WalPosition
gistXLogUpdate(RelFileNode node, Buffer buffer, OffsetNumber *todelete, int ntodelete, IndexTuple *itup, int ituplen,
			   Buffer leftchildbuf)
{
	GistUpdateRecord xlrec;

	memset(&xlrec, 0, sizeof xlrec);
	xlrec.node = node;
	xlrec.blkno = BufferGetBlockNumber(buffer);
	xlrec.ntodelete = static_cast<uint16>(ntodelete);
	xlrec.leftchild = BufferIsValid(leftchildbuf) ? BufferGetBlockNumber(leftchildbuf) : InvalidBlockNumber;

	/* Header, offsets, one piece per tuple (at most a page's worth), the left child. */
	constexpr int MaxPieces = 3 + static_cast<int>(GiSTPageSize / (sizeof(IndexTupleData) + sizeof(ItemIdData)));
	WalRecordPiece rdata[MaxPieces];
	int			cur = 0;

	if (ituplen > MaxPieces - 3)
		elog(ERROR, "too many tuples for one GiST page update record: %d", ituplen);

	rdata[cur] = {reinterpret_cast<char *>(&xlrec), sizeof(GistUpdateRecord), InvalidBuffer, false, nullptr};
	rdata[cur].next = &rdata[cur + 1];
	cur++;
	rdata[cur] = {reinterpret_cast<char *>(todelete), static_cast<uint32>(sizeof(OffsetNumber) * ntodelete), buffer,
				  true, nullptr};
	for (int i = 0; i < ituplen; i++)
	{
		rdata[cur].next = &rdata[cur + 1];
		cur++;
		rdata[cur] = {reinterpret_cast<char *>(itup[i]), static_cast<uint32>(IndexTupleSize(itup[i])), buffer, true,
					  nullptr};
	}
	if (BufferIsValid(leftchildbuf))
	{
		rdata[cur].next = &rdata[cur + 1];
		cur++;
		rdata[cur] = {nullptr, 0, leftchildbuf, true, nullptr};
	}
	return XLogInsert(RM_GIST_ID, XLOG_GIST_PAGE_UPDATE, rdata);
}

/* ---------------------------------------------------------------------
 * Description
 * ---------------------------------------------------------------------
 */

static void
out_relation(StringInfo buf, const char *rec)
{
	RelFileNode node = desc_field<RelFileNode>(rec, 0);

	appendStringInfo(buf, "rel %u/%u/%u", node.spcNode, node.dbNode, node.relNode);
}

void
gist_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	uint8		info = xl_info & ~XLR_INFO_MASK;

	switch (info)
	{
		case XLOG_GIST_PAGE_UPDATE:
			appendStringInfoString(buf, "page_update: ");
			out_relation(buf, rec);
			appendStringInfo(buf, "; block number %u", desc_field<uint32>(rec, 12));
			break;
		case XLOG_GIST_PAGE_SPLIT:
			appendStringInfoString(buf, "page_split: ");
			out_relation(buf, rec);
			appendStringInfo(buf, "; block number %u splits to %d pages", desc_field<uint32>(rec, 12),
							 static_cast<int>(desc_field<uint16>(rec, 40)));
			break;
		case XLOG_GIST_CREATE_INDEX:
			appendStringInfoString(buf, "create_index: ");
			out_relation(buf, rec);
			break;
		default:
			appendStringInfo(buf, "unknown gist op code %u", info);
			break;
	}
}
