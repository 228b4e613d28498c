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

#endif /* VQ_XACT_H */
