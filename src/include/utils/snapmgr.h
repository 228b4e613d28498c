/*
 * snapmgr.h
 *	  Snapshots of the transaction system that other parts take and import.
 */
#ifndef VQ_UTILS_SNAPMGR_H
#define VQ_UTILS_SNAPMGR_H

#include "c.h"

struct SnapshotData;

/*
 * The oldest transaction id still running when this process took its
 * transaction snapshot: older ids are finished for this process.
 */
extern TransactionId TransactionXmin;

typedef SnapshotData *Snapshot;

/* Drops one registration, forgets it from CurrentResourceOwner; frees an unused snapshot. */
extern void UnregisterSnapshot(Snapshot snapshot);

/* SET TRANSACTION SNAPSHOT: adopts the exported snapshot named by idstr. */
extern void ImportSnapshot(const char *idstr);

#endif /* VQ_UTILS_SNAPMGR_H */
