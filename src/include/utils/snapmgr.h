/*
 * snapmgr.h
 *	  Snapshots of the transaction system that other parts take and import.
 */
#ifndef VQ_UTILS_SNAPMGR_H
#define VQ_UTILS_SNAPMGR_H

#include "c.h"

#include "utils/snapshot.h"

/*
 * The oldest transaction id still running when this process took its
 * transaction snapshot: older ids are finished for this process.
 */
extern TransactionId TransactionXmin;

/* Drops one registration, forgets it from CurrentResourceOwner; frees an unused snapshot. */
extern void UnregisterSnapshot(Snapshot snapshot);

/* The command counter moved on: the current snapshots see the new command id. */
extern void SnapshotSetCommandId(CommandId curcid);
/* End of a subtransaction and of the transaction (the transaction manager calls them). */
extern void AtSubCommit_Snapshot(int level);
extern void AtSubAbort_Snapshot(int level);
extern void AtEOXact_Snapshot(bool committing);
/* Whether the transaction exported a snapshot. */
extern bool XactHasExportedSnapshots(void);

/* SET TRANSACTION SNAPSHOT: adopts the exported snapshot named by idstr. */
extern void ImportSnapshot(const char *idstr);

#endif /* VQ_UTILS_SNAPMGR_H */
