/*
 * standby.h
 *	  Hot standby: the running-transactions snapshot that replay applies to
 *	  the process array, and the values of standbyState.
 */
#ifndef VQ_STORAGE_STANDBY_H
#define VQ_STORAGE_STANDBY_H

#include "c.h"

/* standbyState (access/xlog.h). */
#define STANDBY_DISABLED 0
#define STANDBY_INITIALIZED 1
#define STANDBY_SNAPSHOT_PENDING 2
#define STANDBY_SNAPSHOT_READY 3

/* The transactions running on the primary at one point of the log. */
struct RunningTransactionsData
{
	int			xcnt;			/* top-level ids in xids */
	int			subxcnt;		/* subtransaction ids after them */
	bool		subxid_overflow;	/* not all subtransaction ids are known */
	TransactionId nextXid;
	TransactionId oldestRunningXid;
	TransactionId latestCompletedXid;
	TransactionId *xids;
};
typedef RunningTransactionsData *RunningTransactions;

#endif /* VQ_STORAGE_STANDBY_H */
