/*
 * transam.h
 *	  Transaction ids and object identifiers: the special ids, the circular
 *	  order of ids, the status queries over the commit log, and the shared
 *	  counters that hand out new ids and guard against wraparound.
 *
 * The counters' record lives in shared memory right after the allocation
 * spinlock, zero-filled at creation; start-up fills it from the checkpoint.
 */
#ifndef VQ_ACCESS_TRANSAM_H
#define VQ_ACCESS_TRANSAM_H

#include "c.h"

#include "access/xlogdefs.h"

/* Special transaction ids: 0 invalid, 1 bootstrap, 2 frozen; normal ids from 3 on. */
constexpr TransactionId InvalidTransactionId = 0;
constexpr TransactionId BootstrapTransactionId = 1;
constexpr TransactionId FrozenTransactionId = 2;
constexpr TransactionId FirstNormalTransactionId = 3;
constexpr TransactionId MaxTransactionId = 0xFFFFFFFF;

constexpr bool
TransactionIdIsValid(TransactionId xid)
{
	return xid != InvalidTransactionId;
}

constexpr bool
TransactionIdIsNormal(TransactionId xid)
{
	return xid >= FirstNormalTransactionId;
}

constexpr bool
TransactionIdEquals(TransactionId a, TransactionId b)
{
	return a == b;
}

/* The id after xid, skipping the special ids when the counter wraps. */
inline void
TransactionIdAdvance(TransactionId &xid)
{
	xid++;
	if (xid < FirstNormalTransactionId)
		xid = FirstNormalTransactionId;
}

/* The id before xid, skipping the special ids backwards (3 steps back to 4294967295). */
inline void
TransactionIdRetreat(TransactionId &xid)
{
	do
	{
		xid--;
	} while (xid < FirstNormalTransactionId);
}

/*
 * OIDs below 16384 are reserved for objects made at cluster initialisation,
 * below 10000 for the bootstrap catalogs.
 */
constexpr Oid FirstBootstrapObjectId = 10000;
constexpr Oid FirstNormalObjectId = 16384;

/* OIDs logged ahead in one next-OID record. */
constexpr uint32 VAR_OID_PREFETCH = 8192;

struct VariableCacheData
{
	Oid			nextOid;		/* under OidCounterLWLock */
	uint32		oidCount;		/* OIDs left before the next logged block */
	TransactionId nextXid;		/* the rest under XidCounterLWLock */
	TransactionId oldestXid;	/* oldest frozen id of the cluster */
	TransactionId xidVacLimit;
	TransactionId xidWarnLimit;
	TransactionId xidStopLimit;
	TransactionId xidWrapLimit;
	Oid			oldestXidDB;	/* database holding the oldest frozen id */
	TransactionId latestCompletedXid;
};
static_assert(sizeof(VariableCacheData) == 40);

typedef VariableCacheData *VariableCache;

extern VariableCache ShmemVariableCache;

/*
 * Circular comparison: special ids compare as numbers and precede every
 * normal id; two normal ids by their signed distance.  -1, 0 or 1.
 */
static inline int
vq_transaction_id_compare(TransactionId id1, TransactionId id2)
{
	if (!TransactionIdIsNormal(id1) || !TransactionIdIsNormal(id2))
		return (id1 > id2) - (id1 < id2);

	int32		diff = static_cast<int32>(id1 - id2);

	return (diff > 0) - (diff < 0);
}

/* Inline: the visibility rules compare the inserter of every row a scan reads. */
static inline bool
TransactionIdPrecedes(TransactionId id1, TransactionId id2)
{
	return vq_transaction_id_compare(id1, id2) < 0;
}
extern bool TransactionIdPrecedesOrEquals(TransactionId id1, TransactionId id2);
extern bool TransactionIdFollows(TransactionId id1, TransactionId id2);
extern bool TransactionIdFollowsOrEquals(TransactionId id1, TransactionId id2);
extern TransactionId TransactionIdLatest(TransactionId mainxid, int nxids, const TransactionId *xids);

/* Outcome queries; an in-progress id answers false to both. */
extern bool TransactionIdDidCommit(TransactionId transactionId);
extern bool TransactionIdDidAbort(TransactionId transactionId);
extern bool TransactionIdIsKnownCompleted(TransactionId transactionId);
extern WalPosition TransactionIdGetCommitLSN(TransactionId xid);
/* Forgets the remembered outcome (the commit log it came from is being replaced). */
extern void TransactionStatusCacheReset(void);

/* Setting a tree's outcome in the commit log. */
extern void TransactionIdCommitTree(TransactionId xid, int nxids, TransactionId *xids);
extern void TransactionIdAsyncCommitTree(TransactionId xid, int nxids, TransactionId *xids,
										 WalPosition lsn);
extern void TransactionIdAbortTree(TransactionId xid, int nxids, TransactionId *xids);

/* Handing out ids. */
extern TransactionId GetNewTransactionId(bool isSubXact);
extern TransactionId ReadNewTransactionId(void);
extern void SetTransactionIdLimit(TransactionId oldest_datfrozenxid, Oid oldest_datoid);
extern bool ForceTransactionIdLimitUpdate(void);
extern Oid	GetNewObjectId(void);

#endif /* VQ_ACCESS_TRANSAM_H */
