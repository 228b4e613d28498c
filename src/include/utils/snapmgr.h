/*
 * snapmgr.h
 *	  The snapshot manager: which snapshot a statement runs under, the stack
 *	  of active snapshots, registrations held by resource owners, and the
 *	  export and import of snapshots between transactions.
 *
 * A snapshot that GetTransactionSnapshot or GetLatestSnapshot hands out in
 * read committed is a process-static record, overwritten by the next call;
 * whoever keeps it pushes or registers it, which copies it.
 */
#ifndef VQ_UTILS_SNAPMGR_H
#define VQ_UTILS_SNAPMGR_H

#include "c.h"

#include "utils/resowner.h"
#include "utils/snapshot.h"

/*
 * This process's xmin when its first snapshot of the transaction was
 * taken: older ids are finished for this process.
 */
extern TransactionId TransactionXmin;

/* The transaction has taken its first snapshot. */
extern bool FirstSnapshotSet;

/* Fixed snapshots that only name a visibility routine. */
extern SnapshotData SnapshotNowData;
extern SnapshotData SnapshotSelfData;
extern SnapshotData SnapshotAnyData;
extern SnapshotData SnapshotToastData;

constexpr Snapshot SnapshotNow = &SnapshotNowData;
constexpr Snapshot SnapshotSelf = &SnapshotSelfData;
constexpr Snapshot SnapshotAny = &SnapshotAnyData;
constexpr Snapshot SnapshotToast = &SnapshotToastData;

/* The statement's snapshot under the isolation rule, and a fresh one. */
extern Snapshot GetTransactionSnapshot(void);
extern Snapshot GetLatestSnapshot(void);
/* The command counter moved: the transaction's snapshots see up to cid. */
extern void SnapshotSetCommandId(CommandId cid);

/* The active stack (PopActiveSnapshot, GetActiveSnapshot, UpdateActiveSnapshotCommandId need one). */
extern void PushActiveSnapshot(Snapshot snapshot);
extern void PushCopiedSnapshot(Snapshot snapshot);
extern void PopActiveSnapshot(void);
extern Snapshot GetActiveSnapshot(void);
extern bool ActiveSnapshotSet(void);
extern void UpdateActiveSnapshotCommandId(void);

/* Registrations: each returns the registered copy; none for none. */
extern Snapshot RegisterSnapshot(Snapshot snapshot);
extern Snapshot RegisterSnapshotOnOwner(Snapshot snapshot, ResourceOwner owner);
extern void UnregisterSnapshot(Snapshot snapshot);
extern void UnregisterSnapshotFromOwner(Snapshot snapshot, ResourceOwner owner);
/* At most one registration is in force. */
extern bool ThereAreNoPriorRegisteredSnapshots(void);

/* Called by the transaction machinery in its commit and abort sequences. */
extern void AtSubCommit_Snapshot(int level);
extern void AtSubAbort_Snapshot(int level);
extern void AtEOXact_Snapshot(bool committing);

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
/* Whether this transaction exported a snapshot. */
extern bool XactHasExportedSnapshots(void);
/* At start-up: removes the files of exports that a crash left behind. */
extern void DeleteAllExportedSnapshotFiles(void);

#endif /* VQ_UTILS_SNAPMGR_H */
