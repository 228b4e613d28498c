/*
 * clog.cpp
 *	  The commit log (access/clog.h).
 *
 * Transaction x lives on page x / 32768, in byte (x mod 32768) / 4, at bit
 * 2 * (x mod 4) from the least significant bit.  A tree of a transaction
 * and its subtransactions may span pages; no lock covers several pages, so
 * the tree is set in an order that never lets a reader see a committed
 * child of a parent that is not committed yet: the children on other pages
 * are first marked sub-committed (they resolve through the parent), then
 * the parent's page is set, then the remaining children.
 */
#include "vortaq.h"

#include "access/clog.h"
#include "access/rmgr.h"
#include "access/rmgrdesc.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogrecord.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "utils/guc.h"

SlruControl ClogCtlData;

#define ClogCtl (&ClogCtlData)

namespace
{

constexpr int kClogBitmask = (1 << CLOG_BITS_PER_XACT) - 1;

int
xid_to_page(TransactionId xid)
{
	return static_cast<int>(xid / static_cast<TransactionId>(CLOG_XACTS_PER_PAGE));
}

int
xid_to_page_index(TransactionId xid)
{
	return static_cast<int>(xid % static_cast<TransactionId>(CLOG_XACTS_PER_PAGE));
}

int
xid_to_byte(TransactionId xid)
{
	return xid_to_page_index(xid) / CLOG_XACTS_PER_BYTE;
}

int
xid_to_bit_shift(TransactionId xid)
{
	return static_cast<int>(xid % CLOG_XACTS_PER_BYTE) * CLOG_BITS_PER_XACT;
}

int
lsn_index(int slotno, TransactionId xid)
{
	return slotno * CLOG_LSNS_PER_PAGE + xid_to_page_index(xid) / CLOG_XACTS_PER_LSN_GROUP;
}

bool
clog_page_precedes(int page1, int page2)
{
	return SlruIdPagePrecedes(page1, page2, CLOG_XACTS_PER_PAGE);
}

/* A zero-page or truncate record: its body is the page number. */
void
write_page_record(uint8 info, int pageno)
{
	WalRecordPiece rdata;

	rdata.data = reinterpret_cast<char *>(&pageno);
	rdata.len = sizeof(int);
	rdata.buffer = 0;
	rdata.buffer_std = false;
	rdata.next = nullptr;

	WalPosition recptr = XLogInsert(RM_CLOG_ID, info, &rdata);

	/* Segments are removed only once their removal is durable in the WAL. */
	if (info == CLOG_TRUNCATE)
		XLogFlush(recptr);
}

int
zero_clog_page(int pageno, bool writeXlog)
{
	int			slotno = SimpleLruZeroPage(ClogCtl, pageno);

	if (writeXlog)
		write_page_record(CLOG_ZEROPAGE, pageno);
	return slotno;
}

/* Sets one id's bits on a page held in slotno; the caller holds the control lock. */
void
set_status_bit(TransactionId xid, CommitLogStatus status, WalPosition lsn, int slotno)
{
	SlruShared	shared = ClogCtl->shared;
	int			bshift = xid_to_bit_shift(xid);
	char	   *byteptr = shared->page_buffer[slotno] + xid_to_byte(xid);
	int			curval = (*byteptr >> bshift) & kClogBitmask;

	/* Replay may meet a commit whose subtransactions are already marked committed. */
	if (InRecovery && status == TRANSACTION_STATUS_SUB_COMMITTED &&
		curval == TRANSACTION_STATUS_COMMITTED)
		return;

	int			byteval = static_cast<unsigned char>(*byteptr);

	byteval &= ~(kClogBitmask << bshift);
	byteval |= status << bshift;
	*byteptr = static_cast<char>(byteval);

	if (lsn != 0)
	{
		WalPosition *group = &shared->group_lsn[lsn_index(slotno, xid)];

		if (*group < lsn)
			*group = lsn;
	}
}

/*
 * Sets the status of ids that all lie on one page, as one change under the
 * control lock: xid (when valid) with its listed children.
 */
void
set_page_status(TransactionId xid, int nsubxids, TransactionId *subxids, CommitLogStatus status,
				WalPosition lsn, int pageno)
{
	LWLockAcquire(ClogControlLWLock, LW_EXCLUSIVE);

	/*
	 * An asynchronous commit must not let a write already in progress carry
	 * its bits to disk before its WAL: it waits for that write to finish.
	 */
	int			slotno = SimpleLruReadPage(ClogCtl, pageno, lsn == 0, xid);

	if (TransactionIdIsValid(xid))
	{
		if (status == TRANSACTION_STATUS_COMMITTED)
		{
			for (int i = 0; i < nsubxids; i++)
			{
				Assert(xid_to_page(subxids[i]) == pageno);
				set_status_bit(subxids[i], TRANSACTION_STATUS_SUB_COMMITTED, lsn, slotno);
			}
		}
		set_status_bit(xid, status, lsn, slotno);
	}
	for (int i = 0; i < nsubxids; i++)
	{
		Assert(xid_to_page(subxids[i]) == pageno);
		set_status_bit(subxids[i], status, lsn, slotno);
	}
	ClogCtl->shared->page_dirty[slotno] = true;

	LWLockRelease(ClogControlLWLock);
}

/* Sets children page by page: each run of consecutive ids on one page is one change. */
void
set_status_by_pages(int nsubxids, TransactionId *subxids, CommitLogStatus status, WalPosition lsn)
{
	int			i = 0;

	while (i < nsubxids)
	{
		int			start = i;
		int			pageno = xid_to_page(subxids[i]);

		while (i < nsubxids && xid_to_page(subxids[i]) == pageno)
			i++;
		set_page_status(InvalidTransactionId, i - start, subxids + start, status, lsn, pageno);
	}
}

}								/* namespace */

void
TransactionIdSetTreeStatus(TransactionId xid, int nsubxids, TransactionId *subxids,
						   CommitLogStatus status, WalPosition lsn)
{
	Assert(status == TRANSACTION_STATUS_COMMITTED || status == TRANSACTION_STATUS_ABORTED);

	int			pageno = xid_to_page(xid);
	int			on_first_page = 0;

	while (on_first_page < nsubxids && xid_to_page(subxids[on_first_page]) == pageno)
		on_first_page++;

	if (on_first_page == nsubxids)
	{
		set_page_status(xid, nsubxids, subxids, status, lsn, pageno);
		return;
	}

	int			rest = nsubxids - on_first_page;

	if (status == TRANSACTION_STATUS_COMMITTED)
		set_status_by_pages(rest, subxids + on_first_page, TRANSACTION_STATUS_SUB_COMMITTED, lsn);
	set_page_status(xid, on_first_page, subxids, status, lsn, pageno);
	set_status_by_pages(rest, subxids + on_first_page, status, lsn);
}

CommitLogStatus
TransactionIdGetStatus(TransactionId xid, WalPosition *lsn)
{
	int			slotno = SimpleLruReadPage_ReadOnly(ClogCtl, xid_to_page(xid), xid);
	SlruShared	shared = ClogCtl->shared;
	const char *byteptr = shared->page_buffer[slotno] + xid_to_byte(xid);
	CommitLogStatus status = (*byteptr >> xid_to_bit_shift(xid)) & kClogBitmask;

	*lsn = shared->group_lsn[lsn_index(slotno, xid)];
	LWLockRelease(ClogControlLWLock);
	return status;
}

int
CLOGShmemBuffers(void)
{
	return Min(32, Max(4, NBuffers / 512));
}

Size
CLOGShmemSize(void)
{
	return SimpleLruShmemSize(CLOGShmemBuffers(), CLOG_LSNS_PER_PAGE);
}

void
CLOGShmemInit(void)
{
	ClogCtl->PagePrecedes = clog_page_precedes;
	SimpleLruInit(ClogCtl, "CLOG Ctl", CLOGShmemBuffers(), CLOG_LSNS_PER_PAGE, ClogControlLWLock,
				  "vq_clog");
	/*
	 * An outcome this process remembers belongs to the commit log it read it
	 * from; a process that sets up another one (tests build one cluster after
	 * another) must not answer from it.
	 */
	TransactionStatusCacheReset();
}

void
BootStrapCLOG(void)
{
	LWLockAcquire(ClogControlLWLock, LW_EXCLUSIVE);

	int			slotno = zero_clog_page(0, false);

	SimpleLruWritePage(ClogCtl, slotno);
	Assert(!ClogCtl->shared->page_dirty[slotno]);
	LWLockRelease(ClogControlLWLock);
}

void
StartupCLOG(void)
{
	ClogCtl->shared->latest_page_number = xid_to_page(ShmemVariableCache->nextXid);
}

void
TrimCLOG(void)
{
	TransactionId xid = ShmemVariableCache->nextXid;
	int			pageno = xid_to_page(xid);

	LWLockAcquire(ClogControlLWLock, LW_EXCLUSIVE);
	ClogCtl->shared->latest_page_number = pageno;

	/*
	 * Bits written before a crash for ids that were never handed out would
	 * show as outcomes of the transactions that get those ids: clear
	 * everything from the next id to the end of its page.
	 */
	if (xid_to_page_index(xid) != 0)
	{
		int			byteno = xid_to_byte(xid);
		int			bshift = xid_to_bit_shift(xid);
		int			slotno = SimpleLruReadPage(ClogCtl, pageno, false, xid);
		char	   *byteptr = ClogCtl->shared->page_buffer[slotno] + byteno;

		*byteptr = static_cast<char>(static_cast<unsigned char>(*byteptr) & ((1 << bshift) - 1));
		memset(byteptr + 1, 0, SLRU_PAGE_SIZE - byteno - 1);
		ClogCtl->shared->page_dirty[slotno] = true;
	}
	LWLockRelease(ClogControlLWLock);
}

void
ShutdownCLOG(void)
{
	SimpleLruFlush(ClogCtl, false);
}

void
CheckPointCLOG(void)
{
	SimpleLruFlush(ClogCtl, true);
}

void
ExtendCLOG(TransactionId newestXact)
{
	/* Only the first id of a page, and the first normal id, start a page. */
	if (xid_to_page_index(newestXact) != 0 && newestXact != FirstNormalTransactionId)
		return;

	LWLockAcquire(ClogControlLWLock, LW_EXCLUSIVE);
	(void) zero_clog_page(xid_to_page(newestXact), true);
	LWLockRelease(ClogControlLWLock);
}

void
TruncateCLOG(TransactionId oldestXact)
{
	int			cutoffPage = xid_to_page(oldestXact);

	if (!SlruScanDirectory(ClogCtl, SlruScanDirCbReportPresence, &cutoffPage))
		return;
	write_page_record(CLOG_TRUNCATE, cutoffPage);
	SimpleLruTruncate(ClogCtl, cutoffPage);
}

void
clog_redo(WalPosition lsn, WalRecordHeader *record)
{
	uint8		info = record->xl_info & ~XLR_INFO_MASK;
	int			pageno;

	if (info == CLOG_ZEROPAGE)
	{
		memcpy(&pageno, XLogRecGetData(record), sizeof(int));
		LWLockAcquire(ClogControlLWLock, LW_EXCLUSIVE);

		int			slotno = zero_clog_page(pageno, false);

		SimpleLruWritePage(ClogCtl, slotno);
		Assert(!ClogCtl->shared->page_dirty[slotno]);
		LWLockRelease(ClogControlLWLock);
	}
	else if (info == CLOG_TRUNCATE)
	{
		memcpy(&pageno, XLogRecGetData(record), sizeof(int));

		/* The truncation's wraparound test compares with the latest page: make it the record's. */
		ClogCtl->shared->latest_page_number = pageno;
		SimpleLruTruncate(ClogCtl, pageno);
	}
	else
		RedoUnknownOpCode("clog_redo", info);
}

void
clog_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	uint8		info = xl_info & ~XLR_INFO_MASK;
	int			pageno;

	if (info == CLOG_ZEROPAGE || info == CLOG_TRUNCATE)
	{
		memcpy(&pageno, rec, sizeof(int));
		appendStringInfo(buf, info == CLOG_ZEROPAGE ? "zeropage: %d" : "truncate before: %d", pageno);
	}
	else
		appendStringInfoString(buf, "UNKNOWN");
}
