/*
 * tqual.cpp
 *	  Tuple visibility rules (utils/tqual.h).
 *
 * Every routine first looks at the hint bits and asks the commit log or
 * the process array only what the bits do not say; each outcome that is
 * final is cached in the flag word at once (a commit only once its record
 * is flushed, see HeapTupleSetHintBits), so the next reader of the tuple
 * asks nothing.  The inserter is judged first (a shared check for most
 * routines), then the deleter or locker in xmax, which may be a multixact
 * whose updating member decides.
 *
 * Transaction status comes through visibility_status, so that tests can
 * describe transactions without running them.
 */
#include "vortaq.h"

#include <atomic>

#include "access/heapam.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "storage/procarray.h"
#include "utils/combocid.h"
#include "utils/tqual.h"

namespace
{

CommandId
current_command_id(void)
{
	return GetCurrentCommandId(false);
}

}								/* namespace */

const VisibilityStatusSource transaction_status_queries = {
	TransactionIdIsCurrentTransactionId,
	TransactionIdIsInProgress,
	TransactionIdDidCommit,
	TransactionIdGetCommitLSN,
	SubTransGetTopmostTransaction,
	current_command_id,
	GetMultiXactIdMembers,
	MultiXactIdIsRunning,
	MultiXactHasRunningRemoteMembers,
};

const VisibilityStatusSource *visibility_status = &transaction_status_queries;

namespace
{

inline bool
has_lock_bit(uint16 infomask)
{
	return (infomask & (HEAP_XMAX_KEYSHR_LOCK | HEAP_XMAX_EXCL_LOCK)) != 0;
}

inline bool is_current(TransactionId xid) { return visibility_status->is_current_transaction(xid); }
inline bool in_progress(TransactionId xid) { return visibility_status->is_in_progress(xid); }
inline bool did_commit(TransactionId xid) { return visibility_status->did_commit(xid); }
inline bool multi_is_running(MultiXactId multi) { return visibility_status->multixact_is_running(multi); }

inline bool
multi_has_running_remote_members(MultiXactId multi)
{
	return visibility_status->multixact_has_running_remote_members(multi);
}

inline void
hint(HeapTupleHeader tuple, Buffer buffer, uint16 bits, TransactionId xid = InvalidTransactionId)
{
	HeapTupleSetHintBits(tuple, buffer, bits, xid);
}

/* How the (single, not current) transaction in xmax stands. */
enum class Xmax
{
	Running,
	Gone,						/* aborted or crashed, or a lock that is over */
	Committed,					/* a committed update or deletion */
};

/* Judges xmax, hinting it once the outcome is final. */
Xmax
judge_xmax(HeapTupleHeader tuple, Buffer buffer, bool lock_only)
{
	TransactionId xmax = heap_raw_xmax(tuple);

	if (in_progress(xmax))
		return Xmax::Running;
	if (!did_commit(xmax) || lock_only)
	{
		hint(tuple, buffer, HEAP_XMAX_INVALID);
		return Xmax::Gone;
	}
	hint(tuple, buffer, HEAP_XMAX_COMMITTED, xmax);
	return Xmax::Committed;
}

/* How the old-style vacuum that moved a tuple (off this place, or in to it) ended. */
enum class Move
{
	ByUs,						/* the current transaction moved it */
	Running,					/* the move is still going on */
	Valid,						/* the tuple is valid here: moved in, or a move off that failed */
	Invalid,					/* moved away, or a move in that failed */
};

/* Judges the move of a tuple with a moved bit, hinting xmin once the outcome is final. */
Move
judge_move(HeapTupleHeader tuple, Buffer buffer)
{
	TransactionId xvac = heap_xvac(tuple);

	if (is_current(xvac))
		return Move::ByUs;
	if (in_progress(xvac))
		return Move::Running;

	bool		committed = did_commit(xvac);

	if (committed == ((tuple->t_infomask & HEAP_MOVED_OFF) != 0))
	{
		hint(tuple, buffer, HEAP_XMIN_INVALID);
		return Move::Invalid;
	}
	hint(tuple, buffer, HEAP_XMIN_COMMITTED);
	return Move::Valid;
}

inline bool
is_moved(HeapTupleHeader tuple)
{
	return (tuple->t_infomask & (HEAP_MOVED_OFF | HEAP_MOVED_IN)) != 0;
}

/* Whether xid counts as running for the snapshot (its changes are not visible). */
bool
XidIsRunningInSnapshot(TransactionId xid, Snapshot snapshot)
{
	if (TransactionIdPrecedes(xid, snapshot->xmin))
		return false;
	if (TransactionIdFollowsOrEquals(xid, snapshot->xmax))
		return true;

	auto		contains = [](const TransactionId *ids, int n, TransactionId wanted) {
		for (int i = 0; i < n; i++)
			if (ids[i] == wanted)
				return true;
		return false;
	};

	/*
	 * An overflowed list does not name every running subtransaction: ask
	 * for the top-level id, which is listed if it runs.
	 */
	if (snapshot->taken_in_recovery)
	{
		/* In recovery every running id, top-level or not, is in sxp. */
		if (snapshot->subxids_overflowed)
		{
			xid = visibility_status->topmost_transaction(xid);
			if (TransactionIdPrecedes(xid, snapshot->xmin))
				return false;
		}
		return contains(snapshot->sxp, snapshot->sxcnt, xid);
	}

	if (!snapshot->subxids_overflowed)
	{
		if (contains(snapshot->sxp, snapshot->sxcnt, xid))
			return true;
	}
	else
	{
		xid = visibility_status->topmost_transaction(xid);
		if (TransactionIdPrecedes(xid, snapshot->xmin))
			return false;
	}
	return contains(snapshot->xip, static_cast<int>(snapshot->xcnt), xid);
}

/* What the shared inserter check found out when the xmin-committed hint is absent. */
enum class Inserter
{
	Invisible,					/* aborted, moved away, or moved in by a failed move */
	Committed,					/* go on to the deleter check */
	OwnInsert,					/* this transaction inserted it: the routine's own rule */
	InProgress,					/* another transaction is inserting it */
};

Inserter
check_inserter(HeapTupleHeader tuple, Buffer buffer)
{
	if (tuple->t_infomask & HEAP_XMIN_COMMITTED)
		return Inserter::Committed;
	if (tuple->t_infomask & HEAP_XMIN_INVALID)
		return Inserter::Invisible;

	if (is_moved(tuple))
	{
		/* While the move runs, the tuple stays where it was before. */
		Move		move = judge_move(tuple, buffer);
		bool		off = (tuple->t_infomask & HEAP_MOVED_OFF) != 0;

		if (move == Move::Invalid || move == (off ? Move::ByUs : Move::Running))
			return Inserter::Invisible;
		return Inserter::Committed;
	}

	TransactionId xmin = heap_xmin(tuple);

	if (is_current(xmin))
		return Inserter::OwnInsert;
	if (in_progress(xmin))
		return Inserter::InProgress;
	if (did_commit(xmin))
	{
		hint(tuple, buffer, HEAP_XMIN_COMMITTED, xmin);
		return Inserter::Committed;
	}
	/* Aborted, or running when the system crashed. */
	hint(tuple, buffer, HEAP_XMIN_INVALID);
	return Inserter::Invisible;
}

/* Whether the deleting command of this transaction comes at or after cid (the deletion is not seen). */
inline bool
deleted_at_or_after(HeapTupleHeader tuple, CommandId cid)
{
	return HeapTupleHeaderGetCmax(tuple) >= cid;
}

/*
 * The deleter check of Self, Dirty and Now, with the inserter known
 * committed: another transaction's deletion counts once it committed, this
 * transaction's at once (for Now: when made by a command before *now_cid).
 * dirty (when given) receives an in-progress deleter.
 */
bool
deleter_check_latest(HeapTupleHeader tuple, Buffer buffer, const CommandId *now_cid, Snapshot dirty)
{
	uint16		infomask = tuple->t_infomask;
	bool		lock_only = heap_xmax_is_lock_only(infomask);
	auto		deleted_by_us_is_seen = [&] {
		return now_cid == nullptr || !deleted_at_or_after(tuple, *now_cid);
	};

	if (infomask & HEAP_XMAX_INVALID)
		return true;
	if (infomask & HEAP_XMAX_COMMITTED)
		return lock_only;

	if (infomask & HEAP_XMAX_IS_MULTI)
	{
		if (lock_only)
			return true;

		TransactionId updater = HeapTupleGetUpdateXid(tuple);

		if (!TransactionIdIsValid(updater))
			return true;
		if (is_current(updater))
			return !deleted_by_us_is_seen();
		if (in_progress(updater))
		{
			if (dirty != nullptr)
				dirty->xmax = updater;
			return true;
		}
		return !did_commit(updater);
	}

	TransactionId xmax = heap_raw_xmax(tuple);

	if (is_current(xmax))
		return lock_only || !deleted_by_us_is_seen();
	switch (judge_xmax(tuple, buffer, lock_only))
	{
		case Xmax::Running:
			if (dirty != nullptr && !lock_only)
				dirty->xmax = xmax;
			return true;
		case Xmax::Gone:
			return true;
		case Xmax::Committed:
			break;
	}
	return false;
}

/*
 * The own-insert rule of Self, Dirty and Now: only this transaction's own
 * deletion hides the tuple (for Now, a deletion by a command before
 * *now_cid, and the insertion must come before it too).
 */
bool
own_insert_latest(HeapTupleHeader tuple, Buffer buffer, const CommandId *now_cid)
{
	if (now_cid != nullptr && HeapTupleHeaderGetCmin(tuple) >= *now_cid)
		return false;

	uint16		infomask = tuple->t_infomask;

	if ((infomask & HEAP_XMAX_INVALID) || heap_xmax_is_lock_only(infomask))
		return true;
	if (infomask & HEAP_XMAX_IS_MULTI)
	{
		TransactionId updater = HeapTupleGetUpdateXid(tuple);

		return !TransactionIdIsValid(updater) || !is_current(updater);
	}
	if (is_current(heap_raw_xmax(tuple)))
		return now_cid != nullptr && deleted_at_or_after(tuple, *now_cid);
	/* The deleting subtransaction aborted. */
	hint(tuple, buffer, HEAP_XMAX_INVALID);
	return true;
}

}								/* namespace */

void
HeapTupleSetHintBits(HeapTupleHeader tuple, Buffer buffer, uint16 infomask, TransactionId xid)
{
	/*
	 * A commit hint must not reach disk before the commit record: should the
	 * record be lost in a crash, the tuple would still say committed.  Pages
	 * of temporary and unlogged relations do not outlive a crash.
	 */
	if (TransactionIdIsValid(xid))
	{
		WalPosition commit_lsn = visibility_status->commit_lsn(xid);

		if (XLogNeedsFlush(commit_lsn) && BufferIsPermanent(buffer))
			return;
	}

	/* Readers holding only a share lock may hint the same word at once: add bits, never lose any. */
	std::atomic_ref<uint16>(tuple->t_infomask).fetch_or(infomask, std::memory_order_relaxed);
	MarkBufferDirtyHint(buffer, true);
}

bool
HeapTupleSatisfiesSelf(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer)
{
	(void) snapshot;
	switch (check_inserter(tuple, buffer))
	{
		case Inserter::Invisible:
		case Inserter::InProgress:
			return false;
		case Inserter::OwnInsert:
			return own_insert_latest(tuple, buffer, nullptr);
		case Inserter::Committed:
			break;
	}
	return deleter_check_latest(tuple, buffer, nullptr, nullptr);
}

bool
HeapTupleSatisfiesDirty(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer)
{
	snapshot->xmin = snapshot->xmax = InvalidTransactionId;
	switch (check_inserter(tuple, buffer))
	{
		case Inserter::Invisible:
			return false;
		case Inserter::InProgress:
			/* The caller may want to wait for the inserter. */
			snapshot->xmin = heap_xmin(tuple);
			return true;
		case Inserter::OwnInsert:
			return own_insert_latest(tuple, buffer, nullptr);
		case Inserter::Committed:
			break;
	}
	return deleter_check_latest(tuple, buffer, nullptr, snapshot);
}

bool
HeapTupleSatisfiesNow(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer)
{
	(void) snapshot;

	CommandId	now = visibility_status->current_command_id();

	switch (check_inserter(tuple, buffer))
	{
		case Inserter::Invisible:
		case Inserter::InProgress:
			return false;
		case Inserter::OwnInsert:
			return own_insert_latest(tuple, buffer, &now);
		case Inserter::Committed:
			break;
	}

	return deleter_check_latest(tuple, buffer, &now, nullptr);
}

bool
HeapTupleSatisfiesMVCC(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer)
{
	if (HeapTupleIsSettledForMVCC(tuple, snapshot))
		return true;

	uint16		infomask = tuple->t_infomask;

	switch (check_inserter(tuple, buffer))
	{
		case Inserter::Invisible:
		case Inserter::InProgress:
			return false;
		case Inserter::OwnInsert:
			if (HeapTupleHeaderGetCmin(tuple) >= snapshot->command_id)
				return false;
			infomask = tuple->t_infomask;
			if ((infomask & HEAP_XMAX_INVALID) || heap_xmax_is_lock_only(infomask))
				return true;
			if (infomask & HEAP_XMAX_IS_MULTI)
			{
				if (!is_current(HeapTupleGetUpdateXid(tuple)))
					return true;
			}
			else if (!is_current(heap_raw_xmax(tuple)))
			{
				/* The deleting subtransaction aborted. */
				hint(tuple, buffer, HEAP_XMAX_INVALID);
				return true;
			}
			return deleted_at_or_after(tuple, snapshot->command_id);
		case Inserter::Committed:
			break;
	}

	/* Committed, but after the snapshot was taken. */
	if (XidIsRunningInSnapshot(heap_xmin(tuple), snapshot))
		return false;

	infomask = tuple->t_infomask;
	if ((infomask & HEAP_XMAX_INVALID) || heap_xmax_is_lock_only(infomask))
		return true;

	if (infomask & HEAP_XMAX_IS_MULTI)
	{
		TransactionId updater = HeapTupleGetUpdateXid(tuple);

		if (is_current(updater))
			return deleted_at_or_after(tuple, snapshot->command_id);
		if (in_progress(updater) || !did_commit(updater))
			return true;
		return XidIsRunningInSnapshot(updater, snapshot);
	}

	TransactionId xmax = heap_raw_xmax(tuple);

	if (infomask & HEAP_XMAX_COMMITTED)
		return XidIsRunningInSnapshot(xmax, snapshot);
	if (is_current(xmax))
		return deleted_at_or_after(tuple, snapshot->command_id);
	if (judge_xmax(tuple, buffer, false) != Xmax::Committed)
		return true;
	return XidIsRunningInSnapshot(xmax, snapshot);
}

bool
HeapTupleSatisfiesAny(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer)
{
	(void) tuple;
	(void) snapshot;
	(void) buffer;
	return true;
}

/*
 * Out-of-line values are reached only through a visible main tuple, so
 * only the moves of an old-style vacuum are judged here, not xmin.
 */
bool
HeapTupleSatisfiesToast(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer)
{
	(void) snapshot;
	if (tuple->t_infomask & HEAP_XMIN_COMMITTED)
		return true;
	if (tuple->t_infomask & HEAP_XMIN_INVALID)
		return false;

	if (!is_moved(tuple))
		return true;

	bool		off = (tuple->t_infomask & HEAP_MOVED_OFF) != 0;

	switch (judge_move(tuple, buffer))
	{
		case Move::ByUs:
			return !off;
		case Move::Running:
			return off;
		case Move::Valid:
			return true;
		case Move::Invalid:
			break;
	}
	return false;
}

TupleUpdateResult
HeapTupleSatisfiesUpdate(HeapTupleHeader tuple, CommandId command, Buffer buffer)
{
	uint16		infomask;

	switch (check_inserter(tuple, buffer))
	{
		case Inserter::Invisible:
		case Inserter::InProgress:
			return UpdateResultInvisible;
		case Inserter::OwnInsert:
		{
			if (HeapTupleHeaderGetCmin(tuple) >= command)
				return UpdateResultInvisible;
			infomask = tuple->t_infomask;
			if (infomask & HEAP_XMAX_INVALID)
				return UpdateResultMayBeUpdated;

			TransactionId xmax = heap_raw_xmax(tuple);

			if (heap_xmax_is_lock_only(infomask))
			{
				bool		waits = (infomask & HEAP_XMAX_IS_MULTI) ? multi_has_running_remote_members(xmax)
					: in_progress(xmax) && !is_current(xmax);

				return waits ? UpdateResultBeingUpdated : UpdateResultMayBeUpdated;
			}
			if (infomask & HEAP_XMAX_IS_MULTI)
			{
				if (!is_current(HeapTupleGetUpdateXid(tuple)))
					return multi_has_running_remote_members(xmax) ? UpdateResultBeingUpdated
						: UpdateResultMayBeUpdated;
			}
			else if (!is_current(xmax))
			{
				/* The deleting subtransaction aborted. */
				hint(tuple, buffer, HEAP_XMAX_INVALID);
				return UpdateResultMayBeUpdated;
			}
			return HeapTupleHeaderGetCmax(tuple) < command ? UpdateResultInvisible : UpdateResultSelfUpdated;
		}
		case Inserter::Committed:
			break;
	}

	infomask = tuple->t_infomask;

	bool		lock_only = heap_xmax_is_lock_only(infomask);
	TransactionId xmax = heap_raw_xmax(tuple);

	if (infomask & HEAP_XMAX_INVALID)
		return UpdateResultMayBeUpdated;
	if (infomask & HEAP_XMAX_COMMITTED)
		return lock_only ? UpdateResultMayBeUpdated : UpdateResultUpdated;

	if (infomask & HEAP_XMAX_IS_MULTI)
	{
		if (lock_only)
		{
			if (has_lock_bit(infomask) && multi_is_running(xmax))
				return UpdateResultBeingUpdated;
			hint(tuple, buffer, HEAP_XMAX_INVALID);
			return UpdateResultMayBeUpdated;
		}

		TransactionId updater = HeapTupleGetUpdateXid(tuple);

		if (is_current(updater))
			return HeapTupleHeaderGetCmax(tuple) < command ? UpdateResultInvisible : UpdateResultSelfUpdated;
		if (in_progress(updater))
			return UpdateResultBeingUpdated;
		if (did_commit(updater))
			return UpdateResultUpdated;
		/* The updater aborted: lockers may remain. */
		if (multi_is_running(xmax))
			return UpdateResultBeingUpdated;
		hint(tuple, buffer, HEAP_XMAX_INVALID);
		return UpdateResultMayBeUpdated;
	}

	if (is_current(xmax))
	{
		if (lock_only)
			return UpdateResultMayBeUpdated;
		return HeapTupleHeaderGetCmax(tuple) < command ? UpdateResultInvisible : UpdateResultSelfUpdated;
	}
	switch (judge_xmax(tuple, buffer, lock_only))
	{
		case Xmax::Running:
			/* Also a lock: the caller waits for the locker. */
			return UpdateResultBeingUpdated;
		case Xmax::Gone:
			return UpdateResultMayBeUpdated;
		case Xmax::Committed:
			break;
	}
	return UpdateResultUpdated;
}

namespace
{

/* Vacuum's view of the inserter: a state when it decides, else none (inserter committed). */
bool
vacuum_inserter(HeapTupleHeader tuple, Buffer buffer, TupleVacuumState *state)
{
	uint16		infomask = tuple->t_infomask;

	if (infomask & HEAP_XMIN_COMMITTED)
		return false;
	if (infomask & HEAP_XMIN_INVALID)
	{
		*state = VacuumStateDead;
		return true;
	}

	if (is_moved(tuple))
	{
		switch (judge_move(tuple, buffer))
		{
			case Move::ByUs:
			case Move::Running:
				*state = (infomask & HEAP_MOVED_OFF) ? VacuumStateDeleteInProgress : VacuumStateInsertInProgress;
				return true;
			case Move::Invalid:
				*state = VacuumStateDead;
				return true;
			case Move::Valid:
				break;
		}
		return false;
	}

	TransactionId xmin = heap_xmin(tuple);

	if (is_current(xmin))
	{
		*state = VacuumStateInsertInProgress;
		if ((infomask & HEAP_XMAX_INVALID) || heap_xmax_is_lock_only(infomask) ||
			HeapTupleHeaderIsOnlyLocked(tuple))
			return true;

		TransactionId deleter = (infomask & HEAP_XMAX_IS_MULTI) ? HeapTupleGetUpdateXid(tuple)
			: heap_raw_xmax(tuple);

		if (is_current(deleter))
			*state = VacuumStateDeleteInProgress;
		return true;
	}
	if (in_progress(xmin))
	{
		*state = VacuumStateInsertInProgress;
		return true;
	}
	if (did_commit(xmin))
	{
		hint(tuple, buffer, HEAP_XMIN_COMMITTED, xmin);
		return false;
	}
	hint(tuple, buffer, HEAP_XMIN_INVALID);
	*state = VacuumStateDead;
	return true;
}

inline TupleVacuumState
dead_since(TransactionId deleter, TransactionId oldest_xmin)
{
	return TransactionIdPrecedes(deleter, oldest_xmin) ? VacuumStateDead : VacuumStateRecentlyDead;
}

}								/* namespace */

TupleVacuumState
HeapTupleSatisfiesVacuum(HeapTupleHeader tuple, TransactionId oldest_xmin, Buffer buffer)
{
	TupleVacuumState state;

	if (vacuum_inserter(tuple, buffer, &state))
		return state;

	uint16		infomask = tuple->t_infomask;
	TransactionId xmax = heap_raw_xmax(tuple);

	if (infomask & HEAP_XMAX_INVALID)
		return VacuumStateLive;

	if (heap_xmax_is_lock_only(infomask))
	{
		if (infomask & HEAP_XMAX_COMMITTED)
			return VacuumStateLive;
		if (infomask & HEAP_XMAX_IS_MULTI)
		{
			if (has_lock_bit(infomask) && multi_is_running(xmax))
				return VacuumStateLive;
		}
		else if (in_progress(xmax))
			return VacuumStateLive;
		/* The lock is over. */
		hint(tuple, buffer, HEAP_XMAX_INVALID);
		return VacuumStateLive;
	}

	if (infomask & HEAP_XMAX_IS_MULTI)
	{
		TransactionId updater = HeapTupleGetUpdateXid(tuple);

		if (multi_is_running(xmax))
		{
			if (in_progress(updater))
				return VacuumStateDeleteInProgress;
			/* A committed update whose lockers still run: kept for them. */
			if (did_commit(updater))
				return VacuumStateRecentlyDead;
			return VacuumStateLive;
		}
		if (did_commit(updater))
			return dead_since(updater, oldest_xmin);
		hint(tuple, buffer, HEAP_XMAX_INVALID);
		return VacuumStateLive;
	}

	if (!(infomask & HEAP_XMAX_COMMITTED))
	{
		switch (judge_xmax(tuple, buffer, false))
		{
			case Xmax::Running:
				return VacuumStateDeleteInProgress;
			case Xmax::Gone:
				return VacuumStateLive;
			case Xmax::Committed:
				break;
		}
	}
	return dead_since(xmax, oldest_xmin);
}

bool
HeapTupleIsSurelyDead(HeapTupleHeader tuple, TransactionId oldest_xmin)
{
	uint16		infomask = tuple->t_infomask;

	if (!(infomask & HEAP_XMIN_COMMITTED))
		return (infomask & HEAP_XMIN_INVALID) != 0;
	if ((infomask & HEAP_XMAX_INVALID) || heap_xmax_is_lock_only(infomask) || (infomask & HEAP_XMAX_IS_MULTI) ||
		!(infomask & HEAP_XMAX_COMMITTED))
		return false;
	return TransactionIdPrecedes(heap_raw_xmax(tuple), oldest_xmin);
}

bool
HeapTupleHeaderIsOnlyLocked(HeapTupleHeader tuple)
{
	uint16		infomask = tuple->t_infomask;

	if ((infomask & (HEAP_XMAX_INVALID | HEAP_XMAX_LOCK_ONLY)) || heap_raw_xmax(tuple) == InvalidTransactionId)
		return true;
	if (!(infomask & HEAP_XMAX_IS_MULTI))
		return false;

	/* A multi whose updater aborted only locks. */
	TransactionId updater = HeapTupleGetUpdateXid(tuple);

	return !(is_current(updater) || in_progress(updater) || did_commit(updater));
}
