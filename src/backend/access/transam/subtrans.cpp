/*
 * subtrans.cpp
 *	  The subtransaction parent map (access/subtrans.h).
 *
 * Id x lives on page x / 2048 at entry x mod 2048.  Only ids that can still
 * be running matter: the entries of older ids are never read (callers stop
 * at TransactionXmin), so the map is neither WAL-logged nor synced, and
 * start-up zeroes the pages from the oldest active id to the next id.
 */
#include "vortaq.h"

#include "access/subtrans.h"
#include "utils/snapmgr.h"

SlruControl SubTransCtlData;

#define SubTransCtl (&SubTransCtlData)

namespace
{

int
xid_to_page(TransactionId xid)
{
	return static_cast<int>(xid / static_cast<TransactionId>(SUBTRANS_XACTS_PER_PAGE));
}

int
xid_to_entry(TransactionId xid)
{
	return static_cast<int>(xid % static_cast<TransactionId>(SUBTRANS_XACTS_PER_PAGE));
}

TransactionId *
entry_of(int slotno, TransactionId xid)
{
	return reinterpret_cast<TransactionId *>(SubTransCtl->shared->page_buffer[slotno]) + xid_to_entry(xid);
}

bool
subtrans_page_precedes(int page1, int page2)
{
	return SlruIdPagePrecedes(page1, page2, SUBTRANS_XACTS_PER_PAGE);
}

}								/* namespace */

void
SubTransSetParent(TransactionId xid, TransactionId parent, bool overwriteOK)
{
	LWLockAcquire(SubtransControlLWLock, LW_EXCLUSIVE);

	int			slotno = SimpleLruReadPage(SubTransCtl, xid_to_page(xid), true, xid);

	*entry_of(slotno, xid) = parent;
	SubTransCtl->shared->page_dirty[slotno] = true;
	LWLockRelease(SubtransControlLWLock);
}

TransactionId
SubTransGetParent(TransactionId xid)
{
	if (!TransactionIdIsNormal(xid))
		return InvalidTransactionId;

	int			slotno = SimpleLruReadPage_ReadOnly(SubTransCtl, xid_to_page(xid), xid);
	TransactionId parent = *entry_of(slotno, xid);

	LWLockRelease(SubtransControlLWLock);
	return parent;
}

TransactionId
SubTransGetTopmostTransaction(TransactionId xid)
{
	TransactionId current = xid;

	while (TransactionIdIsNormal(current) && !TransactionIdPrecedes(current, TransactionXmin))
	{
		TransactionId parent = SubTransGetParent(current);

		if (!TransactionIdIsValid(parent))
			break;
		current = parent;
	}
	return current;
}

Size
SUBTRANSShmemSize(void)
{
	return SimpleLruShmemSize(NUM_SUBTRANS_BUFFERS, 0);
}

void
SUBTRANSShmemInit(void)
{
	SubTransCtl->PagePrecedes = subtrans_page_precedes;
	SimpleLruInit(SubTransCtl, "SUBTRANS Ctl", NUM_SUBTRANS_BUFFERS, 0, SubtransControlLWLock,
				  "vq_subtrans");
	SubTransCtl->do_fsync = false;
}

void
BootStrapSUBTRANS(void)
{
	LWLockAcquire(SubtransControlLWLock, LW_EXCLUSIVE);

	int			slotno = SimpleLruZeroPage(SubTransCtl, 0);

	SimpleLruWritePage(SubTransCtl, slotno);
	Assert(!SubTransCtl->shared->page_dirty[slotno]);
	LWLockRelease(SubtransControlLWLock);
}

void
StartupSUBTRANS(TransactionId oldestActiveXID)
{
	int			startPage = xid_to_page(oldestActiveXID);
	int			endPage = xid_to_page(ShmemVariableCache->nextXid);
	int			lastPage = xid_to_page(MaxTransactionId);

	LWLockAcquire(SubtransControlLWLock, LW_EXCLUSIVE);
	for (;;)
	{
		(void) SimpleLruZeroPage(SubTransCtl, startPage);
		if (startPage == endPage)
			break;
		startPage = (startPage == lastPage) ? 0 : startPage + 1;
	}
	LWLockRelease(SubtransControlLWLock);
}

void
ShutdownSUBTRANS(void)
{
	SimpleLruFlush(SubTransCtl, false);
}

void
CheckPointSUBTRANS(void)
{
	SimpleLruFlush(SubTransCtl, true);
}

void
ExtendSUBTRANS(TransactionId newestXact)
{
	if (xid_to_entry(newestXact) != 0 && newestXact != FirstNormalTransactionId)
		return;

	LWLockAcquire(SubtransControlLWLock, LW_EXCLUSIVE);
	(void) SimpleLruZeroPage(SubTransCtl, xid_to_page(newestXact));
	LWLockRelease(SubtransControlLWLock);
}

void
TruncateSUBTRANS(TransactionId oldestXact)
{
	/* One id back, so that the cutoff page is never a page not created yet. */
	TransactionIdRetreat(oldestXact);
	SimpleLruTruncate(SubTransCtl, xid_to_page(oldestXact));
}
