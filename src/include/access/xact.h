/*
 * xact.h
 *	  The transaction state that other subsystems read.
 */
#ifndef VQ_XACT_H
#define VQ_XACT_H

#include "c.h"

/* 1 at top level, one more per open subtransaction, 0 outside any transaction. */
extern int	GetCurrentTransactionNestLevel(void);

/* The isolation level of the transaction: 0 read uncommitted ... 3 serializable. */
extern int	XactIsoLevel;
/* Whether the transaction is read-only. */
extern bool XactReadOnly;

/* The top-level transaction id, assigned on first call. */
extern TransactionId GetTopTransactionId(void);
/* The top-level transaction id, 0 when none has been assigned (never assigns one). */
extern TransactionId GetTopTransactionIdIfAny(void);
/* The current (sub)transaction's id, 0 when none has been assigned (never assigns one). */
extern TransactionId GetCurrentTransactionIdIfAny(void);

/* Whether xid belongs to the running transaction (one of its levels that did not abort). */
extern bool TransactionIdIsCurrentTransactionId(TransactionId xid);

/* No subtransaction; the first id, the top-level transaction's. */
constexpr SubTransactionId InvalidSubTransactionId = 0;
constexpr SubTransactionId TopSubTransactionId = 1;

/* The id of the current (sub)transaction; 0 outside any transaction. */
extern SubTransactionId GetCurrentSubTransactionId(void);

/*
 * Until the transaction machinery exists, the current subtransaction id is
 * a plain variable, which the tests' stand-in of the transaction system
 * sets.
 */
extern SubTransactionId CurrentSubTransactionIdStandIn;

/* Whether a subtransaction is running (nesting level above 1). */
extern bool IsSubTransaction(void);
/* Whether xid belongs to the running transaction (a level of it or a committed child). */
extern bool TransactionIdIsCurrentTransactionId(TransactionId xid);
/* The current level's committed children into *ptr (none when 0); returns their count. */
extern int	xactGetCommittedChildren(TransactionId **ptr);
/* The current command id; used marks it, so that the next command counter increment advances it. */
extern CommandId GetCurrentCommandId(bool used);

/* Whether a transaction or transaction block is in progress. */
extern bool IsTransactionOrTransactionBlock(void);
/*
 * The start of the current transaction (the same value throughout it) and
 * of the current statement.  Outside any transaction command, the time of
 * the first call since the last one.
 */
extern int64 GetCurrentTransactionStartTimestamp(void);
extern int64 GetCurrentStatementStartTimestamp(void);

/* Start and end of one command's transaction. */
extern void StartTransactionCommand(void);
extern void CommitTransactionCommand(void);
/* True while a transaction is in progress (not starting, ending or aborted). */
extern bool IsTransactionState(void);

/*
 * What IsTransactionState answers until the transaction machinery exists;
 * tests set it to run code as if inside a transaction.
 */
extern bool vq_provisional_in_transaction;

#endif /* VQ_XACT_H */
