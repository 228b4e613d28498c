/*
 * transam.h
 *	  The shared counters of transaction ids and object identifiers.
 *
 * The record lives in shared memory right after the allocation spinlock,
 * zero-filled at creation; the assignment of ids fills and advances it.
 */
#ifndef VQ_ACCESS_TRANSAM_H
#define VQ_ACCESS_TRANSAM_H

#include "c.h"

/* Special transaction ids; normal ids start at 3. */
constexpr TransactionId InvalidTransactionId = 0;
constexpr TransactionId BootstrapTransactionId = 1;
constexpr TransactionId FrozenTransactionId = 2;
constexpr TransactionId FirstNormalTransactionId = 3;

/* OIDs below this are assigned by hand or by the bootstrap; the counter starts here. */
constexpr Oid FirstBootstrapObjectId = 10000;

struct VariableCacheData
{
	Oid			nextOid;		/* under OidCounterLWLock */
	uint32		oidCount;		/* OIDs left before the next logged block */
	TransactionId nextXid;		/* the rest under XidCounterLWLock */
	TransactionId oldestXid;
	TransactionId xidVacLimit;
	TransactionId xidWarnLimit;
	TransactionId xidStopLimit;
	TransactionId xidWrapLimit;
	Oid			oldestXidDB;
	TransactionId latestCompletedXid;
};
static_assert(sizeof(VariableCacheData) == 40);

typedef VariableCacheData *VariableCache;

extern VariableCache ShmemVariableCache;

/* Recomputes the wraparound limits from the oldest frozen id and its database. */
extern void SetTransactionIdLimit(TransactionId oldest_datfrozenxid, Oid oldest_datoid);

/* Ids 0 to 2 are special (invalid, bootstrap, frozen); normal ids start at 3. */
#define FirstNormalTransactionId ((TransactionId) 3)
#define TransactionIdIsNormal(xid) ((xid) >= FirstNormalTransactionId)

/*
 * Order of transaction ids: normal ids compare on the circle (modulo 2^32),
 * a special id compares as its plain number.
 */
extern bool TransactionIdPrecedes(TransactionId id1, TransactionId id2);

#endif /* VQ_ACCESS_TRANSAM_H */
