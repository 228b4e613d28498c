/*
 * interim_t2.cpp
 *	  Routines of the transaction state that the multixacts call, until the
 *	  transaction machinery is in.
 */
#include "vortaq.h"

#include "access/xact.h"

/* interim: replaced by xact.cpp.  No transaction state exists yet, so no id is the current one. */
bool
TransactionIdIsCurrentTransactionId(TransactionId xid)
{
	(void) xid;
	return false;
}
