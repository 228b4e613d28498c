/*
 * tqual.h
 *	  Tuple visibility: whether a heap tuple is visible under a snapshot,
 *	  whether a command may update it, and whether vacuum may remove it,
 *	  decided from the tuple header's transaction fields and flag word, the
 *	  commit log and the running transactions.
 *
 * What the routines learn about finished transactions is cached in hint
 * bits of the flag word, written into the pinned buffer in place.  Each
 * snapshot names one of the routines taking a snapshot as its visibility
 * routine; scans call it through the snapshot.
 */
#ifndef VQ_UTILS_TQUAL_H
#define VQ_UTILS_TQUAL_H

#include "c.h"

#include "access/htup.h"
#include "access/multixact.h"
#include "access/transam.h"
#include "access/xlogdefs.h"
#include "storage/bufmgr.h"
#include "utils/snapshot.h"

/* What HeapTupleSatisfiesUpdate answers; heap update, delete and row locking share it. */
enum TupleUpdateResult
{
	UpdateResultMayBeUpdated = 0,	/* may be updated, deleted or locked now */
	UpdateResultInvisible = 1,	/* not visible to the command at all */
	UpdateResultSelfUpdated = 2,	/* updated by this transaction, this or a later command */
	UpdateResultUpdated = 3,	/* updated or deleted by a committed transaction */
	UpdateResultBeingUpdated = 4,	/* the updater (or a member of the multi) still runs */
};

/* What HeapTupleSatisfiesVacuum answers. */
enum TupleVacuumState
{
	VacuumStateDead = 0,		/* dead to every transaction: may be removed */
	VacuumStateLive = 1,		/* visible or possibly visible: keep */
	VacuumStateRecentlyDead = 2,	/* deleted, but some snapshot may still see it */
	VacuumStateInsertInProgress = 3,
	VacuumStateDeleteInProgress = 4,
};

/* Visibility under a snapshot (the snapshot's visibility routines). */
extern bool HeapTupleSatisfiesMVCC(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer);

/*
 * A settled row, as a scan mostly finds them: its inserter is hinted
 * committed and older than every transaction the snapshot counts as
 * running, and it is hinted never deleted or locked.  Such a row is visible
 * to the MVCC snapshot: HeapTupleSatisfiesMVCC gives the same answer by its
 * inserter check (committed), the snapshot's xmin and the deleter hint, and
 * answers it first by this test.  Inline for the page loop of a scan.
 */
static inline bool
HeapTupleIsSettledForMVCC(const HeapTupleHeaderData *tuple, Snapshot snapshot)
{
	return (tuple->t_infomask & (HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID)) ==
		(HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID) &&
		TransactionIdPrecedes(heap_xmin(tuple), snapshot->xmin);
}
extern bool HeapTupleSatisfiesNow(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer);
extern bool HeapTupleSatisfiesSelf(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer);
extern bool HeapTupleSatisfiesAny(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer);
extern bool HeapTupleSatisfiesToast(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer);
/* Also reports an in-progress inserter in snapshot->xmin and deleter in snapshot->xmax (else 0). */
extern bool HeapTupleSatisfiesDirty(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer);

extern TupleUpdateResult HeapTupleSatisfiesUpdate(HeapTupleHeader tuple, CommandId command,
												  Buffer buffer);
extern TupleVacuumState HeapTupleSatisfiesVacuum(HeapTupleHeader tuple, TransactionId oldest_xmin,
												 Buffer buffer);
/* Dead for every transaction, judged from the hint bits alone (no lookup). */
extern bool HeapTupleIsSurelyDead(HeapTupleHeader tuple, TransactionId oldest_xmin);
/* Nobody updated or deleted the tuple: its xmax, if any, only locks it. */
extern bool HeapTupleHeaderIsOnlyLocked(HeapTupleHeader tuple);

/*
 * Sets hint bits in the tuple's flag word and marks the buffer dirty as a
 * hint.  A commit hint (xid valid) waits until the commit record of xid is
 * flushed when the buffer belongs to a permanent relation.
 */
extern void HeapTupleSetHintBits(HeapTupleHeader tuple, Buffer buffer, uint16 infomask,
								 TransactionId xid);

/*
 * Where the visibility rules (and the combo command ids and the update
 * xid of a multixact) learn about transactions: the status queries of the
 * transaction system.  The server always uses the real ones; a test
 * installs a table of its own to describe transactions that never ran.
 */
struct VisibilityStatusSource
{
	bool		(*is_current_transaction) (TransactionId xid);
	bool		(*is_in_progress) (TransactionId xid);
	bool		(*did_commit) (TransactionId xid);
	WalPosition (*commit_lsn) (TransactionId xid);
	TransactionId (*topmost_transaction) (TransactionId xid);
	CommandId	(*current_command_id) (void);
	int			(*multixact_members) (MultiXactId multi, MultiXactMember **members, bool tolerate_old);
	bool		(*multixact_is_running) (MultiXactId multi);
	bool		(*multixact_has_running_remote_members) (MultiXactId multi);
};

/* The real queries, and the table in use (the real one unless a test changed it). */
extern const VisibilityStatusSource transaction_status_queries;
extern const VisibilityStatusSource *visibility_status;

#endif /* VQ_UTILS_TQUAL_H */
