/*
 * interim_t4.cpp
 *	  The least of the multi-transactions that the transaction manager
 *	  calls, until they are built.
 */
#include "vortaq.h"

#include "access/multixact.h"

/* interim: replaced by src/backend/access/transam/multixact.cpp */
void
AtEOXact_MultiXact(void)
{
}

/* interim: replaced by src/backend/access/transam/multixact.cpp */
void
AtPrepare_MultiXact(void)
{
}

/* interim: replaced by src/backend/access/transam/multixact.cpp */
void
PostPrepare_MultiXact(TransactionId xid)
{
	(void) xid;
}
