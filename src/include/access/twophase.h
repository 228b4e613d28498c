/*
 * twophase.h
 *	  Prepared transactions, as far as replay calls them so far.
 */
#ifndef VQ_ACCESS_TWOPHASE_H
#define VQ_ACCESS_TWOPHASE_H

#include "c.h"

/*
 * Scans the prepared transactions' state files: returns the oldest
 * prepared transaction id (the next id when there is none) and, in a
 * palloc'd array, all their ids.
 */
extern TransactionId PrescanPreparedTransactions(TransactionId **xids_p, int *nxids_p);
/* Gives the prepared transactions to the standby's lock and known-id tracking. */
extern void StandbyRecoverPreparedTransactions(bool overwriteOK);

#endif /* VQ_ACCESS_TWOPHASE_H */
