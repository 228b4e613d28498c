/*
 * interim_t3.cpp
 *	  The transaction state the snapshot manager, the visibility rules and
 *	  the multixacts call, until the transaction machinery exists: one
 *	  transaction per process, at top level, in its first command.
 */
#include "vortaq.h"

#include "access/transam.h"
#include "access/xact.h"
#include "storage/proc.h"

namespace
{
TransactionId interim_top_xid = InvalidTransactionId;
}

/* interim: replaced by src/backend/access/transam/xact.cpp */
TransactionId
GetTopTransactionId(void)
{
	if (interim_top_xid == InvalidTransactionId)
		interim_top_xid = GetNewTransactionId(false);
	return interim_top_xid;
}

/* interim: replaced by src/backend/access/transam/xact.cpp */
bool
IsSubTransaction(void)
{
	return GetCurrentTransactionNestLevel() > 1;
}

/*
 * interim: replaced by src/backend/access/transam/xact.cpp
 * The ids this process holds: the interim top-level id, and the top-level
 * and cached subtransaction ids its record publishes.
 */
bool
TransactionIdIsCurrentTransactionId(TransactionId xid)
{
	if (!TransactionIdIsNormal(xid))
		return false;
	if (xid == interim_top_xid)
		return true;
	if (MyVqXact == nullptr)
		return false;
	if (MyVqXact->xid == xid)
		return true;
	for (int i = 0; i < MyVqXact->nxids; i++)
		if (MyProc->subxids.xids[i] == xid)
			return true;
	return false;
}

/* interim: replaced by src/backend/access/transam/xact.cpp */
int
xactGetCommittedChildren(TransactionId **ptr)
{
	*ptr = nullptr;
	return 0;
}

/* interim: replaced by src/backend/access/transam/xact.cpp */
CommandId
GetCurrentCommandId(bool used)
{
	(void) used;
	return 0;
}
