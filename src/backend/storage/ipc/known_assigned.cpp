/*
 * known_assigned.cpp
 *	  The known-assigned transaction ids of a hot standby: every id replay
 *	  has seen in WAL and not yet seen end, which snapshots, the
 *	  in-progress test and the horizons read during recovery.
 *
 * No standby tracks the primary's transactions yet (standbyState stays
 * disabled), and without tracking the set is empty: these answer so.
 */
#include "vortaq.h"

#include "access/transam.h"
#include "storage/procarray.h"

/* stand-in [known-assigned] until hot standby */
int
KnownAssignedXidsCollect(TransactionId *xids, TransactionId *xmin, TransactionId xmax)
{
	(void) xids;
	(void) xmin;
	(void) xmax;
	return 0;
}

TransactionId
KnownAssignedXidsOldest(void)
{
	return InvalidTransactionId;
}

bool
KnownAssignedXidIsListed(TransactionId xid)
{
	(void) xid;
	return false;
}

/* Replay of a running-transactions snapshot: nothing to track while the set is not kept. */
/* stand-in [known-assigned] until hot standby */
void
ProcArrayApplyRecoveryInfo(RunningTransactions running)
{
	(void) running;
}

void
RecordKnownAssignedTransactionIds(TransactionId xid)
{
	(void) xid;
}

void
ProcArrayApplyXidAssignment(TransactionId top, int count, TransactionId *subxids)
{
	(void) top;
	(void) count;
	(void) subxids;
}

void
ExpireTreeKnownAssignedTransactionIds(TransactionId xid, int count, TransactionId *subxids,
									  TransactionId max_xid)
{
	(void) xid;
	(void) count;
	(void) subxids;
	(void) max_xid;
}
