/*
 * interim_t1.cpp
 *	  Interim bodies of transaction-state routines that the process array
 *	  calls before the transaction state machine provides them.
 */
#include "vortaq.h"

#include "access/transam.h"
#include "access/xact.h"
#include "storage/proc.h"

/* interim: replaced by src/backend/access/transam/xact.cpp */
CommandId
GetCurrentCommandId(bool used)
{
	(void) used;
	return 0;
}

/*
 * interim: replaced by src/backend/access/transam/xact.cpp
 * The ids this process publishes: its top-level id and its cached subtransaction ids.
 */
bool
TransactionIdIsCurrentTransactionId(TransactionId xid)
{
	if (!TransactionIdIsNormal(xid) || MyVqXact == nullptr)
		return false;
	if (MyVqXact->xid == xid)
		return true;
	for (int i = 0; i < MyVqXact->nxids; i++)
		if (MyProc->subxids.xids[i] == xid)
			return true;
	return false;
}
