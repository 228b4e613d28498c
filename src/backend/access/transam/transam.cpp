/*
 * transam.cpp
 *	  Transaction status queries over the commit log, the circular order of
 *	  transaction ids, and setting a transaction tree's outcome.
 *
 * A process remembers the last id it found committed or aborted (those
 * answers never change); in-progress and sub-committed answers are not
 * remembered.  A sub-committed id is answered for its parent, found in the
 * subtransaction map.
 */
#include "vortaq.h"

#include "access/clog.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "utils/snapmgr.h"

namespace
{

/* The one-entry cache; 0 = empty (only normal ids are cached). */
TransactionId cachedFetchXid = InvalidTransactionId;
CommitLogStatus cachedFetchXidStatus = TRANSACTION_STATUS_IN_PROGRESS;
WalPosition cachedCommitLSN = 0;

}								/* namespace */

void
TransactionStatusCacheReset(void)
{
	cachedFetchXid = InvalidTransactionId;
	cachedFetchXidStatus = TRANSACTION_STATUS_IN_PROGRESS;
	cachedCommitLSN = 0;
}

namespace
{

CommitLogStatus
transaction_log_fetch(TransactionId xid)
{
	/* Bootstrap and frozen ids are committed, the invalid id aborted. */
	if (!TransactionIdIsNormal(xid))
		return xid == InvalidTransactionId ? TRANSACTION_STATUS_ABORTED : TRANSACTION_STATUS_COMMITTED;
	if (xid == cachedFetchXid)
		return cachedFetchXidStatus;

	WalPosition lsn;
	CommitLogStatus status = TransactionIdGetStatus(xid, &lsn);

	if (status == TRANSACTION_STATUS_COMMITTED || status == TRANSACTION_STATUS_ABORTED)
	{
		cachedFetchXid = xid;
		cachedFetchXidStatus = status;
		cachedCommitLSN = lsn;
	}
	return status;
}

/*
 * The outcome of xid as `wanted` or not; a sub-committed id older than
 * TransactionXmin, or one whose parent is missing, counts as aborted.
 */
bool
transaction_has_outcome(TransactionId xid, CommitLogStatus wanted)
{
	for (;;)
	{
		CommitLogStatus status = transaction_log_fetch(xid);

		if (status != TRANSACTION_STATUS_SUB_COMMITTED)
			return status == wanted;
		if (TransactionIdPrecedes(xid, TransactionXmin))
			return wanted == TRANSACTION_STATUS_ABORTED;

		TransactionId parent = SubTransGetParent(xid);

		if (!TransactionIdIsValid(parent))
		{
			elog(WARNING, "no vq_subtrans entry for subcommitted XID %u", xid);
			return wanted == TRANSACTION_STATUS_ABORTED;
		}
		xid = parent;
	}
}

}								/* namespace */

bool
TransactionIdPrecedesOrEquals(TransactionId id1, TransactionId id2)
{
	return vq_transaction_id_compare(id1, id2) <= 0;
}

bool
TransactionIdFollows(TransactionId id1, TransactionId id2)
{
	return vq_transaction_id_compare(id1, id2) > 0;
}

bool
TransactionIdFollowsOrEquals(TransactionId id1, TransactionId id2)
{
	return vq_transaction_id_compare(id1, id2) >= 0;
}

TransactionId
TransactionIdLatest(TransactionId mainxid, int nxids, const TransactionId *xids)
{
	TransactionId result = mainxid;

	while (--nxids >= 0)
	{
		if (TransactionIdPrecedes(result, xids[nxids]))
			result = xids[nxids];
	}
	return result;
}

bool
TransactionIdDidCommit(TransactionId transactionId)
{
	return transaction_has_outcome(transactionId, TRANSACTION_STATUS_COMMITTED);
}

bool
TransactionIdDidAbort(TransactionId transactionId)
{
	return transaction_has_outcome(transactionId, TRANSACTION_STATUS_ABORTED);
}

bool
TransactionIdIsKnownCompleted(TransactionId transactionId)
{
	return TransactionIdIsNormal(transactionId) && transactionId == cachedFetchXid;
}

WalPosition
TransactionIdGetCommitLSN(TransactionId xid)
{
	if (!TransactionIdIsNormal(xid))
		return 0;
	if (xid == cachedFetchXid)
		return cachedCommitLSN;

	WalPosition lsn;

	(void) TransactionIdGetStatus(xid, &lsn);
	return lsn;
}

void
TransactionIdCommitTree(TransactionId xid, int nxids, TransactionId *xids)
{
	TransactionIdSetTreeStatus(xid, nxids, xids, TRANSACTION_STATUS_COMMITTED, 0);
}

void
TransactionIdAsyncCommitTree(TransactionId xid, int nxids, TransactionId *xids, WalPosition lsn)
{
	TransactionIdSetTreeStatus(xid, nxids, xids, TRANSACTION_STATUS_COMMITTED, lsn);
}

void
TransactionIdAbortTree(TransactionId xid, int nxids, TransactionId *xids)
{
	TransactionIdSetTreeStatus(xid, nxids, xids, TRANSACTION_STATUS_ABORTED, 0);
}
