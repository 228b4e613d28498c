/*
 * xact.cpp
 *	  Transaction state.
 *
 * No transaction machinery runs yet, so a process is always outside any
 * transaction: nesting level 0, and no transaction id is ever assigned.
 * A transaction command only reads the invalidation messages that its
 * start reads.
 */
#include "vortaq.h"

#include "access/xact.h"
#include "utils/inval.h"

int
GetCurrentTransactionNestLevel(void)
{
	return 0;
}

TransactionId
GetTopTransactionIdIfAny(void)
{
	return 0;
}

bool
IsTransactionOrTransactionBlock(void)
{
	return false;
}

void
StartTransactionCommand(void)
{
	AcceptInvalidationMessages();
}

void
CommitTransactionCommand(void)
{
}

bool		vq_provisional_in_transaction = false;

bool
IsTransactionState(void)
{
	return vq_provisional_in_transaction;
}
