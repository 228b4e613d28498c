/*
 * known_assigned.h
 *	  Inside the standby's set of known-assigned transaction ids: the
 *	  shared state the process array keeps for it, and the operations on
 *	  the set that the process array and the startup process use.
 */
#ifndef VQ_STORAGE_KNOWN_ASSIGNED_H
#define VQ_STORAGE_KNOWN_ASSIGNED_H

#include "c.h"

#include "storage/spin.h"

/*
 * The bookkeeping of the set, inside "Proc Array".  The entries in
 * [tail, head) ascend in circular order; an entry whose valid flag is
 * false has been removed but keeps its id for the binary search.  Only
 * the startup process changes the set: removals and packing under
 * ProcArrayLWLock exclusive, appends beyond head without it.
 */
struct KnownAssignedState
{
	int32		maxKnownAssignedXids;	/* capacity of the two arrays */
	int32		numKnownAssignedXids;	/* valid entries */
	int32		tailKnownAssignedXids;
	int32		headKnownAssignedXids;
	slock_t		known_assigned_xids_lck;	/* guards tail and head for readers */
	TransactionId lastOverflowedXid;	/* newest id whose subtransactions are not all known */
};

/* Set up by the process array; the arrays are null when hot_standby is off. */
extern void KnownAssignedXidsAttach(KnownAssignedState *state, TransactionId *xids, bool *valid);

/* Operations on the set (the startup process changes it; readers hold ProcArrayLWLock shared). */
extern void KnownAssignedXidsAdd(TransactionId from_xid, TransactionId to_xid, bool lock_held);
extern void KnownAssignedXidsPack(bool force);
extern bool KnownAssignedXidsFind(TransactionId xid, bool remove);
extern void KnownAssignedXidsRemove(TransactionId xid);
extern void KnownAssignedXidsRemoveGroup(TransactionId xid, int count, const TransactionId *subxids);
extern void KnownAssignedXidsRemovePreceding(TransactionId xid);
extern void KnownAssignedXidsClear(void);
extern void KnownAssignedXidsDisplay(int trace_level);

/* The startup process's view: the newest id seen in WAL, and the xmin a pending snapshot waits for. */
extern TransactionId KnownAssignedLatestObservedXid(void);
extern TransactionId KnownAssignedPendingXmin(void);

#endif /* VQ_STORAGE_KNOWN_ASSIGNED_H */
