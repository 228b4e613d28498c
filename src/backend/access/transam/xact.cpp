/*
 * xact.cpp
 *	  Transaction state.
 *
 * No transaction machinery runs yet, so a process is always outside any
 * transaction: nesting level 0, and no transaction id is ever assigned.
 * A transaction command only reads the invalidation messages that its
 * start reads, and records the start time that date/time functions read.
 */
#include "vortaq.h"

#include "access/xact.h"
#include "utils/inval.h"
#include "utils/timestamp.h"

namespace
{
/* Start times of the transaction and statement; unset until first needed. */
bool		start_set = false;
TimestampTz xact_start_timestamp = 0;
TimestampTz stmt_start_timestamp = 0;

void
ensure_start_timestamps(void)
{
	if (!start_set)
	{
		xact_start_timestamp = stmt_start_timestamp = GetCurrentTimestamp();
		start_set = true;
	}
}
}

/* stand-in [xact-timestamps] until transactions */
TimestampTz
GetCurrentTransactionStartTimestamp(void)
{
	ensure_start_timestamps();
	return xact_start_timestamp;
}

TimestampTz
GetCurrentStatementStartTimestamp(void)
{
	ensure_start_timestamps();
	return stmt_start_timestamp;
}

int
GetCurrentTransactionNestLevel(void)
{
	return 0;
}

/* stand-in [xact-ids] until transactions */
TransactionId
GetTopTransactionIdIfAny(void)
{
	return 0;
}

TransactionId
GetCurrentTransactionIdIfAny(void)
{
	return 0;
}

SubTransactionId CurrentSubTransactionIdStandIn = 0;

/* stand-in [subxact-id] until transactions */
SubTransactionId
GetCurrentSubTransactionId(void)
{
	return CurrentSubTransactionIdStandIn;
}

/* stand-in [xact-commands] until transactions */
bool
IsTransactionOrTransactionBlock(void)
{
	return false;
}

void
StartTransactionCommand(void)
{
	xact_start_timestamp = stmt_start_timestamp = GetCurrentTimestamp();
	start_set = true;
	AcceptInvalidationMessages();
}

void
CommitTransactionCommand(void)
{
	start_set = false;
}

bool		vq_provisional_in_transaction = false;

/* stand-in [xact-state] until transactions */
bool
IsTransactionState(void)
{
	return vq_provisional_in_transaction;
}
