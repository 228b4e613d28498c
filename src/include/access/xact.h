/*
 * xact.h
 *	  The transaction state that other subsystems read.
 */
#ifndef VQ_XACT_H
#define VQ_XACT_H

#include "c.h"

/* 1 at top level, one more per open subtransaction, 0 outside any transaction. */
extern int	GetCurrentTransactionNestLevel(void);

/* The top-level transaction id, 0 when none has been assigned (never assigns one). */
extern TransactionId GetTopTransactionIdIfAny(void);

/* No subtransaction; the first id, the top-level transaction's. */
constexpr SubTransactionId InvalidSubTransactionId = 0;
constexpr SubTransactionId TopSubTransactionId = 1;

/* The id of the current (sub)transaction; 0 outside any transaction. */
extern SubTransactionId GetCurrentSubTransactionId(void);

/* Start time of the current statement. */
extern int64 GetCurrentStatementStartTimestamp(void);

/*
 * Until the transaction machinery exists, the current subtransaction id
 * and statement start time are plain variables, which the tests' stand-in
 * of the transaction system sets.
 */
extern SubTransactionId CurrentSubTransactionIdStandIn;
extern int64 StatementStartTimestampStandIn;

/* Whether a transaction or transaction block is in progress. */
extern bool IsTransactionOrTransactionBlock(void);
/* Start and end of one command's transaction. */
extern void StartTransactionCommand(void);
extern void CommitTransactionCommand(void);

#endif /* VQ_XACT_H */
