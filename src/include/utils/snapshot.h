/*
 * snapshot.h
 *	  The snapshot record: which transactions count as finished for a scan,
 *	  and the visibility test the scan applies with it.
 *
 * The process array fills the transaction fields (GetSnapshotData); the
 * snapshot manager owns the records, copies them and counts their
 * references; the visibility rules read them.
 */
#ifndef VQ_UTILS_SNAPSHOT_H
#define VQ_UTILS_SNAPSHOT_H

#include "c.h"

#include "access/htup.h"
#include "storage/bufmgr.h"

struct SnapshotData;
typedef SnapshotData *Snapshot;

/* A visibility test: whether the tuple (in the pinned buffer) is visible under the snapshot. */
typedef bool (*SnapshotVisibilityRoutine)(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer);

struct SnapshotData
{
	SnapshotVisibilityRoutine visibility_routine;	/* set by the snapshot manager */
	TransactionId xmin;			/* every id before it is finished */
	TransactionId xmax;			/* every id at or after it counts as running */
	TransactionId *xip;			/* running top-level ids in [xmin, xmax) */
	uint32		xcnt;			/* entries used in xip */
	int32		sxcnt;			/* entries used in sxp */
	TransactionId *sxp;			/* running subtransaction ids */
	bool		subxids_overflowed; /* sxp is incomplete: ask the subtransaction map */
	bool		taken_in_recovery;	/* taken while recovery was in progress */
	bool		is_copy;		/* a private copy owned by the snapshot manager */
	CommandId	command_id;		/* commands before it are visible */
	uint32		active_refs;	/* active-stack entries pointing at it */
	uint32		registered_refs;	/* registrations */
};

#endif /* VQ_UTILS_SNAPSHOT_H */
