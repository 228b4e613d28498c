/*
 * heapam_lock.cpp
 *	  Row locks on heap tuples: the four lock strengths and how they are
 *	  written into a row version's xmax and flag words, what xmax becomes
 *	  when one more transaction locks, updates or deletes the version,
 *	  waiting for the holders, heap_lock_tuple with its walk along the
 *	  update chain, and the lock and lock-updated records.
 *
 * A granted row lock lives only in the version's header: the locking
 * transaction's id, or a multixact when several transactions hold locks or
 * a lock coexists with an update.  Waiters queue on the heavyweight tuple
 * lock and then on the holders' transaction locks; no buffer content lock
 * is held while waiting, and every relock checks that xmax did not change.
 *
 * What the code learns about transactions and multixact members comes
 * through the visibility rules' status source, and new multixacts through
 * vq_multixact_maker, so that tests can describe transactions that never
 * ran.  A transaction that is neither running nor committed counts as
 * aborted, the same rule the visibility routines apply (a crashed one
 * included).
 */
#include "vortaq.h"

#include "access/heapam.h"
#include "access/heapam_xlog.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xloginsert.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "utils/combocid.h"
#include "utils/palloc.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"

#include <cstring>

const VqMultiXactMaker vq_real_multixact_maker = {MultiXactIdCreate, MultiXactIdExpand};
const VqMultiXactMaker *vq_multixact_maker = &vq_real_multixact_maker;

namespace
{

/* The flag bits whose change, with the raw xmax, means another process got at xmax meanwhile. */
constexpr uint16 kXmaxChangeBits = HEAP_XMAX_IS_MULTI | HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_EXCL_LOCK |
	HEAP_XMAX_KEYSHR_LOCK;

inline bool xid_is_current(TransactionId xid) { return visibility_status->is_current_transaction(xid); }
inline bool xid_is_running(TransactionId xid) { return visibility_status->is_in_progress(xid); }
inline bool xid_committed(TransactionId xid) { return visibility_status->did_commit(xid); }
inline bool xid_aborted(TransactionId xid) { return !xid_is_running(xid) && !xid_committed(xid); }

/* The members of a multixact (count, -1 when it cannot be read); free with free_members. */
int
read_members(MultiXactId multi, MultiXactMember **members, bool allow_old)
{
	*members = nullptr;
	return visibility_status->multixact_members(multi, members, allow_old);
}

void
free_members(MultiXactMember *members)
{
	if (members != nullptr)
		pfree(members);
}

bool
xmax_changed(const HeapTupleHeaderData *tup, uint16 saved_infomask, TransactionId saved_xmax)
{
	return ((saved_infomask ^ tup->t_infomask) & kXmaxChangeBits) != 0 || heap_raw_xmax(tup) != saved_xmax;
}

/* Whether holders with these member modes block each other. */
bool
statuses_conflict(MultiXactMemberMode a, MultiXactMemberMode b)
{
	return DoLockModesConflict(tuple_lock_mode(row_lock_mode_of_status(a)),
							   tuple_lock_mode(row_lock_mode_of_status(b)));
}

/* The member mode a plain xmax stands for; lock-only xmax without lock bits: false. */
bool
plain_xmax_status(uint16 infomask, uint16 infomask2, MultiXactMemberMode *status)
{
	bool		keys = (infomask2 & HEAP_KEYS_UPDATED) != 0;

	if (!heap_xmax_is_lock_only(infomask))
		*status = keys ? MXMODE_UPDATE : MXMODE_NO_KEY_UPDATE;
	else if (heap_xmax_is_keyshare_locked(infomask))
		*status = MXMODE_FOR_KEY_SHARE;
	else if (heap_xmax_is_share_locked(infomask))
		*status = MXMODE_FOR_SHARE;
	else if (heap_xmax_is_excl_locked(infomask))
		*status = keys ? MXMODE_FOR_UPDATE : MXMODE_FOR_NO_KEY_UPDATE;
	else
		return false;
	return true;
}

[[noreturn]] void
report_row_lock_busy(Relation relation)
{
	ereport(ERROR, (errcode(ERRCODE_LOCK_NOT_AVAILABLE),
					errmsg("could not obtain lock on row in relation \"%s\"", RelationGetRelationName(relation))));
	__builtin_unreachable();
}

/* Replaces the version's xmax state by the new one (inside a critical section). */
void
install_xmax(HeapTupleHeader tup, TransactionId xmax, uint16 infomask, uint16 infomask2)
{
	tup->t_infomask &= static_cast<uint16>(~HEAP_XMAX_BITS);
	tup->t_infomask2 &= static_cast<uint16>(~HEAP_KEYS_UPDATED);
	tup->t_infomask |= infomask;
	tup->t_infomask2 |= infomask2;
	heap_set_xmax(tup, xmax);
}

/*
 * Whether a member holding status blocks xid's lock in mode, or means the
 * chain walk has to stop: 2 (self updated) for our own member, 3 (updated)
 * for a committed conflicting updater, else 0; *needs_wait when the member
 * is running and conflicts.
 */
TupleUpdateResult
check_member_lock_conflict(MultiXactMemberMode status, TransactionId xid, RowLockMode mode, bool *needs_wait)
{
	MultiXactMemberMode wanted = get_mxact_status_for_lock(mode, false);
	bool		conflict = statuses_conflict(status, wanted);

	*needs_wait = false;
	if (xid_is_current(xid))
		return UpdateResultSelfUpdated;
	if (xid_is_running(xid))
	{
		*needs_wait = conflict;
		return UpdateResultMayBeUpdated;
	}
	if (xid_committed(xid) && multixact_mode_is_update(status) && conflict)
		return UpdateResultUpdated;
	return UpdateResultMayBeUpdated;
}

/* Locks the versions from tid on along the update chain for xid in mode. */
TupleUpdateResult
lock_update_chain_from(Relation relation, const ItemPointerData *tid, TransactionId xid, RowLockMode mode)
{
	ItemPointerData next = *tid;
	TransactionId prior_update_xid = InvalidTransactionId;

	for (;;)
	{
		HeapTupleData version;
		Buffer		buf;

		/* A version pruned away ends the chain. */
		version.t_self = next;
		if (!heap_fetch(relation, SnapshotAny, &version, &buf, false, nullptr))
			return UpdateResultMayBeUpdated;

		HeapTupleHeader tup = version.t_data;
		bool		retry;

		do
		{
			retry = false;
			InterruptCheck();
			LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);

			/* The successor we reached was made by someone else after the chain was pruned. */
			if (TransactionIdIsValid(prior_update_xid) && heap_xmin(tup) != prior_update_xid)
			{
				UnlockReleaseBuffer(buf);
				return UpdateResultMayBeUpdated;
			}
			if (tup->t_infomask & HEAP_XMAX_INVALID)
				break;

			TransactionId raw = heap_raw_xmax(tup);
			TransactionId wait_for = InvalidTransactionId;
			TupleUpdateResult res = UpdateResultMayBeUpdated;
			bool		needs_wait = false;

			if (tup->t_infomask & HEAP_XMAX_IS_MULTI)
			{
				MultiXactMember *members;
				int			n = read_members(raw, &members, false);

				for (int i = 0; i < n && res == UpdateResultMayBeUpdated && !needs_wait; i++)
				{
					res = check_member_lock_conflict(members[i].mode, members[i].xid, mode, &needs_wait);
					wait_for = members[i].xid;
				}
				free_members(members);
			}
			else
			{
				MultiXactMemberMode status{};

				if (!plain_xmax_status(tup->t_infomask, tup->t_infomask2, &status))
				{
					UnlockReleaseBuffer(buf);
					elog(ERROR, "invalid lock status in tuple");
				}
				res = check_member_lock_conflict(status, raw, mode, &needs_wait);
				wait_for = raw;
			}
			if (needs_wait)
			{
				LockBuffer(buf, BUFFER_LOCK_UNLOCK);
				XactLockTableWait(wait_for);
				retry = true;
			}
			else if (res != UpdateResultMayBeUpdated)
			{
				UnlockReleaseBuffer(buf);
				return res;
			}
		} while (retry);

		uint16		old_infomask = tup->t_infomask;
		TransactionId new_xmax;
		uint16		new_infomask;
		uint16		new_infomask2;

		compute_new_xmax_infomask(heap_raw_xmax(tup), old_infomask, tup->t_infomask2, xid, mode, false,
								  &new_xmax, &new_infomask, &new_infomask2);

		START_CRIT_SECTION();
		install_xmax(tup, new_xmax, new_infomask, new_infomask2);
		MarkBufferDirty(buf);
		if (RelationNeedsWAL(relation))
			log_heap_lock(relation, buf, &version, RM_HEAP2_ID, XLOG_HEAP2_LOCK_UPDATED);
		END_CRIT_SECTION();

		if ((old_infomask & HEAP_XMAX_INVALID) || ItemPointerEquals(&tup->t_ctid, &version.t_self) ||
			HeapTupleHeaderIsOnlyLocked(tup))
		{
			UnlockReleaseBuffer(buf);
			return UpdateResultMayBeUpdated;
		}
		prior_update_xid = heap_update_xid(tup);
		next = tup->t_ctid;
		UnlockReleaseBuffer(buf);
	}
}

/* The walk along the update chain from a version whose successor is ctid. */
TupleUpdateResult
lock_updated_versions(Relation relation, const HeapTupleData *tuple, const ItemPointerData *ctid,
					  RowLockMode mode)
{
	if (ItemPointerEquals(&tuple->t_self, ctid))
		return UpdateResultMayBeUpdated;
	MultiXactIdSetOldestMember();
	return lock_update_chain_from(relation, ctid, GetCurrentTransactionId(), mode);
}

/* Whether our own plain xmax already holds a lock at least as strong as mode. */
bool
own_lock_suffices(uint16 infomask, uint16 infomask2, RowLockMode mode)
{
	switch (mode)
	{
		case RowLockKeyShare:
			return heap_xmax_is_keyshare_locked(infomask) || heap_xmax_is_share_locked(infomask) ||
				heap_xmax_is_excl_locked(infomask);
		case RowLockShare:
			return heap_xmax_is_share_locked(infomask) || heap_xmax_is_excl_locked(infomask);
		case RowLockNoKeyUpdate:
			return heap_xmax_is_excl_locked(infomask);
		case RowLockUpdate:
			/* A no-key-update lock must still gain the keys-updated bit. */
			return heap_xmax_is_excl_locked(infomask) && (infomask2 & HEAP_KEYS_UPDATED);
	}
	return false;
}

}								/* namespace */

/* The lock and lock-updated records: the same layout, an empty piece tied to the buffer. */
void
log_heap_lock(Relation relation, Buffer buffer, const HeapTupleData *tuple, RmgrId rmid, uint8 info)
{
	xl_heap_lock xlrec;
	WalRecordPiece rdata[2];

	memset(&xlrec, 0, sizeof(xlrec));
	xlrec.target.node = relation->fileLocator;
	xlrec.target.tid = tuple->t_self;
	xlrec.xmax = heap_raw_xmax(tuple->t_data);
	xlrec.infobits_set = compute_infobits(tuple->t_data->t_infomask, tuple->t_data->t_infomask2);

	rdata[0] = {reinterpret_cast<char *>(&xlrec), static_cast<uint32>(SizeOfHeapLock), InvalidBuffer, false,
				&rdata[1]};
	rdata[1] = {nullptr, 0, buffer, true, nullptr};

	WalPosition recptr = XLogInsert(rmid, info, rdata);

	PageSetLSN(BufferGetPage(buffer), recptr);
}

int32
tuple_lock_mode(RowLockMode mode)
{
	switch (mode)
	{
		case RowLockKeyShare:
			return AccessShareLock;
		case RowLockShare:
			return RowShareLock;
		case RowLockNoKeyUpdate:
			return ExclusiveLock;
		case RowLockUpdate:
			return AccessExclusiveLock;
	}
	elog(ERROR, "invalid lock mode");
	__builtin_unreachable();
}

MultiXactMemberMode
get_mxact_status_for_lock(RowLockMode mode, bool is_update)
{
	switch (mode)
	{
		case RowLockKeyShare:
			if (!is_update)
				return MXMODE_FOR_KEY_SHARE;
			break;
		case RowLockShare:
			if (!is_update)
				return MXMODE_FOR_SHARE;
			break;
		case RowLockNoKeyUpdate:
			return is_update ? MXMODE_NO_KEY_UPDATE : MXMODE_FOR_NO_KEY_UPDATE;
		case RowLockUpdate:
			return is_update ? MXMODE_UPDATE : MXMODE_FOR_UPDATE;
	}
	elog(ERROR, "invalid lock tuple mode %d/%s", static_cast<int>(mode), is_update ? "true" : "false");
	__builtin_unreachable();
}

RowLockMode
row_lock_mode_of_status(MultiXactMemberMode status)
{
	switch (status)
	{
		case MXMODE_FOR_KEY_SHARE:
			return RowLockKeyShare;
		case MXMODE_FOR_SHARE:
			return RowLockShare;
		case MXMODE_FOR_NO_KEY_UPDATE:
		case MXMODE_NO_KEY_UPDATE:
			return RowLockNoKeyUpdate;
		case MXMODE_FOR_UPDATE:
		case MXMODE_UPDATE:
			return RowLockUpdate;
	}
	elog(ERROR, "invalid multixact member mode %u", static_cast<unsigned>(status));
	__builtin_unreachable();
}

void
multixact_infomask_bits(MultiXactId multi, uint16 *new_infomask, uint16 *new_infomask2)
{
	MultiXactMember *members;
	int			n = read_members(multi, &members, false);
	uint16		infomask = HEAP_XMAX_IS_MULTI;
	uint16		infomask2 = 0;

	if (n <= 0)
	{
		free_members(members);
		*new_infomask = HEAP_XMAX_IS_MULTI | HEAP_XMAX_KEYSHR_LOCK | HEAP_XMAX_LOCK_ONLY;
		*new_infomask2 = 0;
		return;
	}

	RowLockMode strongest = RowLockKeyShare;
	bool		has_update = false;

	for (int i = 0; i < n; i++)
	{
		RowLockMode m = row_lock_mode_of_status(members[i].mode);

		if (m > strongest)
			strongest = m;
		if (members[i].mode == MXMODE_FOR_UPDATE || members[i].mode == MXMODE_UPDATE)
			infomask2 |= HEAP_KEYS_UPDATED;
		if (multixact_mode_is_update(members[i].mode))
			has_update = true;
	}
	free_members(members);

	switch (strongest)
	{
		case RowLockKeyShare:
			infomask |= HEAP_XMAX_KEYSHR_LOCK;
			break;
		case RowLockShare:
			infomask |= HEAP_XMAX_SHARE_LOCK;
			break;
		case RowLockNoKeyUpdate:
		case RowLockUpdate:
			infomask |= HEAP_XMAX_EXCL_LOCK;
			break;
	}
	if (!has_update)
		infomask |= HEAP_XMAX_LOCK_ONLY;
	*new_infomask = infomask;
	*new_infomask2 = infomask2;
}

TransactionId
multixact_update_member(MultiXactId multi)
{
	MultiXactMember *members;
	int			nmembers = read_members(multi, &members, false);
	TransactionId update_xid = InvalidTransactionId;

	for (int i = 0; i < nmembers; i++)
	{
		if (multixact_mode_is_update(members[i].mode))
		{
			update_xid = members[i].xid;
			break;
		}
	}
	free_members(members);
	return update_xid;
}

TransactionId
HeapTupleGetUpdateXid(HeapTupleHeader tuple)
{
	Assert(tuple->t_infomask & HEAP_XMAX_IS_MULTI);
	return multixact_update_member(tuple->t_choice.t_heap.t_xmax);
}

TransactionId
heap_update_xid(HeapTupleHeader tuple)
{
	uint16		infomask = tuple->t_infomask;

	if ((infomask & HEAP_XMAX_INVALID) || !(infomask & HEAP_XMAX_IS_MULTI) || heap_xmax_is_lock_only(infomask))
		return heap_raw_xmax(tuple);
	return HeapTupleGetUpdateXid(tuple);
}

void
compute_new_xmax_infomask(TransactionId xmax, uint16 old_infomask, uint16 old_infomask2, TransactionId add_xid,
						  RowLockMode mode, bool is_update, TransactionId *result_xmax, uint16 *result_infomask,
						  uint16 *result_infomask2)
{
	TransactionId new_xmax = add_xid;
	uint16		new_infomask = 0;
	uint16		new_infomask2 = 0;

	for (;;)
	{
		new_xmax = add_xid;
		new_infomask = 0;
		new_infomask2 = 0;

		if (old_infomask & HEAP_XMAX_INVALID)
		{
			/* Nobody else: the new xmax is add_xid alone, carrying the mode. */
			if (is_update)
			{
				if (mode == RowLockUpdate)
					new_infomask2 |= HEAP_KEYS_UPDATED;
			}
			else
			{
				switch (mode)
				{
					case RowLockKeyShare:
						new_infomask |= HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_KEYSHR_LOCK;
						break;
					case RowLockShare:
						new_infomask |= HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_SHARE_LOCK;
						break;
					case RowLockNoKeyUpdate:
						new_infomask |= HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_EXCL_LOCK;
						break;
					case RowLockUpdate:
						new_infomask |= HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_EXCL_LOCK;
						new_infomask2 |= HEAP_KEYS_UPDATED;
						break;
					default:
						elog(ERROR, "invalid lock mode");
				}
			}
			break;
		}

		MultiXactMemberMode new_status = get_mxact_status_for_lock(mode, is_update);

		if (old_infomask & HEAP_XMAX_IS_MULTI)
		{
			/* A multixact of an older server version only locked: its holders are gone. */
			if (heap_locked_upgraded(old_infomask))
			{
				old_infomask |= HEAP_XMAX_INVALID;
				continue;
			}
			/*
			 * An ended multixact counts only when it holds a committed
			 * update; one whose members still run keeps them, whatever
			 * became of its updater.
			 */
			if (!visibility_status->multixact_is_running(xmax) &&
				(heap_xmax_is_lock_only(old_infomask) || xid_aborted(multixact_update_member(xmax))))
			{
				old_infomask |= HEAP_XMAX_INVALID;
				continue;
			}
			new_xmax = vq_multixact_maker->expand(xmax, add_xid, new_status);
			multixact_infomask_bits(new_xmax, &new_infomask, &new_infomask2);
			break;
		}

		if (old_infomask & HEAP_XMAX_COMMITTED)
		{
			/* A committed update (a committed locker would not have been hinted). */
			MultiXactMemberMode old_status = (old_infomask2 & HEAP_KEYS_UPDATED) ? MXMODE_UPDATE : MXMODE_NO_KEY_UPDATE;

			new_xmax = vq_multixact_maker->create(xmax, old_status, add_xid, new_status);
			multixact_infomask_bits(new_xmax, &new_infomask, &new_infomask2);
			break;
		}

		if (xid_is_running(xmax))
		{
			MultiXactMemberMode old_status;

			if (!plain_xmax_status(old_infomask, old_infomask2, &old_status))
			{
				elog(WARNING, "LOCK_ONLY found for Xid in progress %u", xmax);
				old_infomask |= HEAP_XMAX_INVALID;
				old_infomask &= static_cast<uint16>(~HEAP_XMAX_LOCK_ONLY);
				continue;
			}
			if (xmax == add_xid)
			{
				/* One id carries the strongest of its locks. */
				RowLockMode old_mode = row_lock_mode_of_status(old_status);

				if (old_mode > mode)
					mode = old_mode;
				old_infomask |= HEAP_XMAX_INVALID;
				continue;
			}
			new_xmax = vq_multixact_maker->create(xmax, old_status, add_xid, new_status);
			multixact_infomask_bits(new_xmax, &new_infomask, &new_infomask2);
			break;
		}

		/* Ended: only a committed update still matters. */
		if (!heap_xmax_is_lock_only(old_infomask) && xid_committed(xmax))
		{
			MultiXactMemberMode old_status = (old_infomask2 & HEAP_KEYS_UPDATED) ? MXMODE_UPDATE : MXMODE_NO_KEY_UPDATE;

			new_xmax = vq_multixact_maker->create(xmax, old_status, add_xid, new_status);
			multixact_infomask_bits(new_xmax, &new_infomask, &new_infomask2);
			break;
		}
		old_infomask |= HEAP_XMAX_INVALID;
	}

	*result_xmax = new_xmax;
	*result_infomask = new_infomask;
	*result_infomask2 = new_infomask2;
}

bool
multixact_has_conflicting_member(MultiXactId multi, uint16 infomask, RowLockMode mode)
{
	MultiXactMember *members;
	int			n = read_members(multi, &members, heap_locked_upgraded(infomask));
	bool		conflict = false;
	int32		wanted = tuple_lock_mode(mode);

	for (int i = 0; i < n && !conflict; i++)
	{
		TransactionId xid = members[i].xid;

		if (xid_is_current(xid) ||
			!DoLockModesConflict(tuple_lock_mode(row_lock_mode_of_status(members[i].mode)), wanted))
			continue;
		if (multixact_mode_is_update(members[i].mode))
			conflict = !xid_aborted(xid);
		else
			conflict = xid_is_running(xid);
	}
	free_members(members);
	return conflict;
}

bool
wait_for_multixact_members(MultiXactId multi, MultiXactMemberMode status, int *remaining, uint16 infomask,
						   bool nowait)
{
	MultiXactMember *members;
	int			n = read_members(multi, &members, heap_locked_upgraded(infomask));
	int			left = 0;

	for (int i = 0; i < n; i++)
	{
		TransactionId xid = members[i].xid;

		if (xid_is_current(xid))
			left++;
		else if (!statuses_conflict(members[i].mode, status))
		{
			if (xid_is_running(xid))
				left++;
		}
		else if (nowait)
		{
			/* A member that would block: give up at once, *remaining untouched. */
			if (!ConditionalXactLockTableWait(xid))
			{
				free_members(members);
				return false;
			}
		}
		else
			XactLockTableWait(xid);
	}
	free_members(members);
	if (remaining != nullptr)
		*remaining = left;
	return true;
}

void
heap_acquire_tuplock(Relation relation, ItemPointer tid, RowLockMode mode, bool nowait, bool *have_tuple_lock)
{
	if (*have_tuple_lock)
		return;
	if (!nowait)
		LockTuple(relation, tid, tuple_lock_mode(mode));
	else if (!ConditionalLockTuple(relation, tid, tuple_lock_mode(mode)))
		report_row_lock_busy(relation);
	*have_tuple_lock = true;
}

ItemPointerData
heap_row_lock_tid(Buffer buffer, const ItemPointerData *tid)
{
	const OffsetNumber offnum = ItemPointerGetOffsetNumber(tid);
	ItemPointerData lock_tid = *tid;

	LockBuffer(buffer, BUFFER_LOCK_SHARE);

	Page		page = BufferGetPage(buffer);
	ItemId		lp = PageGetItemId(page, offnum);

	if (ItemIdIsNormal(lp) && heap_is_heap_only(reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp))))
	{
		OffsetNumber roots[MaxHeapTuplesPerPage];

		heap_get_root_tuples(page, roots);
		/* A version whose chain is not known any more (0) names itself. */
		if (roots[offnum - 1] != InvalidOffsetNumber)
			ItemPointerSet(&lock_tid, ItemPointerGetBlockNumber(tid), roots[offnum - 1]);
	}
	LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
	return lock_tid;
}

void
heap_hold_tuplock(Relation relation, ItemPointerData lock_tid, RowLockMode mode, bool nowait, TupleLockHold *hold)
{
	if (hold->held && hold->mode == mode && ItemPointerEquals(&hold->tid, &lock_tid))
		return;

	/* The old place is kept until the new one is granted, so that no one behind it gets ahead meanwhile. */
	TupleLockHold previous = *hold;
	bool		have = false;

	heap_acquire_tuplock(relation, &lock_tid, mode, nowait, &have);
	heap_release_tuplock(relation, &previous);
	*hold = {true, lock_tid, mode};
}

void
heap_release_tuplock(Relation relation, TupleLockHold *hold)
{
	if (!hold->held)
		return;
	hold->held = false;
	UnlockTuple(relation, &hold->tid, tuple_lock_mode(hold->mode));
}

void
heap_set_xmax_hint_after_wait(HeapTupleHeader tuple, Buffer buffer, TransactionId xid)
{
	if (tuple->t_infomask & (HEAP_XMAX_COMMITTED | HEAP_XMAX_INVALID))
		return;
	if (!heap_xmax_is_lock_only(tuple->t_infomask) && xid_committed(xid))
		HeapTupleSetHintBits(tuple, buffer, HEAP_XMAX_COMMITTED, xid);
	else
		HeapTupleSetHintBits(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
}

TupleUpdateResult
heap_lock_tuple(Relation relation, HeapTuple tuple, CommandId cid, RowLockMode mode, bool nowait,
				bool follow_updates, Buffer *buffer, UpdateFailureInfo *failure, TupleLockHold *queue_place)
{
	ItemPointer tid = &tuple->t_self;
	TupleLockHold own_place{};
	TupleLockHold *place = queue_place != nullptr ? queue_place : &own_place;
	TupleUpdateResult result;

	*buffer = ReadBuffer(relation, ItemPointerGetBlockNumber(tid));
	LockBuffer(*buffer, BUFFER_LOCK_EXCLUSIVE);

	Page		page = BufferGetPage(*buffer);
	ItemId		lp = PageGetItemId(page, ItemPointerGetOffsetNumber(tid));

	Assert(ItemIdIsNormal(lp));
	tuple->t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
	tuple->t_len = ItemIdGetLength(lp);
	tuple->t_tableOid = RelationGetRelid(relation);

	HeapTupleHeader tup = tuple->t_data;

	for (;;)
	{
		result = HeapTupleSatisfiesUpdate(tup, cid, *buffer);
		if (result == UpdateResultInvisible)
		{
			UnlockReleaseBuffer(*buffer);
			*buffer = InvalidBuffer;
			elog(ERROR, "attempted to lock invisible tuple");
		}
		if (result != UpdateResultBeingUpdated)
			break;

		TransactionId xwait = heap_raw_xmax(tup);
		uint16		infomask = tup->t_infomask;
		uint16		infomask2 = tup->t_infomask2;
		ItemPointerData ctid = tup->t_ctid;

		LockBuffer(*buffer, BUFFER_LOCK_UNLOCK);

		/* Already held at least as strongly by a member of this transaction: nothing to do. */
		if (infomask & HEAP_XMAX_IS_MULTI)
		{
			MultiXactMember *members;
			int			n = read_members(xwait, &members, heap_locked_upgraded(infomask));
			bool		held = false;

			for (int i = 0; i < n && !held; i++)
				held = xid_is_current(members[i].xid) && row_lock_mode_of_status(members[i].mode) >= mode;
			free_members(members);
			if (held)
			{
				heap_release_tuplock(relation, place);
				return UpdateResultMayBeUpdated;
			}
		}

		bool		require_sleep = true;
		bool		restart = false;
		bool		walk_failed = false;

		if (mode == RowLockKeyShare && !(infomask2 & HEAP_KEYS_UPDATED))
		{
			/* Only a key change blocks a key-share lock. */
			bool		was_update = !heap_xmax_is_lock_only(infomask);

			if (follow_updates && was_update)
			{
				TupleUpdateResult res = lock_updated_versions(relation, tuple, &ctid, mode);

				if (res != UpdateResultMayBeUpdated)
				{
					result = res;
					walk_failed = true;
				}
			}
			LockBuffer(*buffer, BUFFER_LOCK_EXCLUSIVE);
			if (!walk_failed)
			{
				if (!HeapTupleHeaderIsOnlyLocked(tup) && ((tup->t_infomask2 & HEAP_KEYS_UPDATED) || !was_update))
					restart = true;
				else
					require_sleep = false;
			}
		}
		else if (mode == RowLockShare && heap_xmax_is_lock_only(infomask) && !heap_xmax_is_excl_locked(infomask))
		{
			/* Key-share and share lockers do not block a share lock. */
			LockBuffer(*buffer, BUFFER_LOCK_EXCLUSIVE);
			if (!heap_xmax_is_lock_only(tup->t_infomask) || heap_xmax_is_excl_locked(tup->t_infomask))
				restart = true;
			else
				require_sleep = false;
		}
		else if (mode == RowLockNoKeyUpdate &&
				 ((infomask & HEAP_XMAX_IS_MULTI) ? !multixact_has_conflicting_member(xwait, infomask, mode)
				  : heap_xmax_is_keyshare_locked(infomask)))
		{
			/* Key-share lockers do not block a no-key update lock. */
			LockBuffer(*buffer, BUFFER_LOCK_EXCLUSIVE);
			if (xmax_changed(tup, infomask, xwait))
				restart = true;
			else
				require_sleep = false;
		}

		if (walk_failed)
			break;
		if (restart)
			continue;

		if (require_sleep)
		{
			heap_hold_tuplock(relation, heap_row_lock_tid(*buffer, tid), mode, nowait, place);
			if (infomask & HEAP_XMAX_IS_MULTI)
			{
				MultiXactMemberMode status = get_mxact_status_for_lock(mode, false);

				if (status >= MXMODE_NO_KEY_UPDATE)
					elog(ERROR, "invalid lock mode in heap_lock_tuple");
				if (!wait_for_multixact_members(xwait, status, nullptr, infomask, nowait))
					report_row_lock_busy(relation);
			}
			else if (nowait)
			{
				if (!ConditionalXactLockTableWait(xwait))
					report_row_lock_busy(relation);
			}
			else
				XactLockTableWait(xwait);

			if (follow_updates && !heap_xmax_is_lock_only(infomask))
			{
				TupleUpdateResult res = lock_updated_versions(relation, tuple, &ctid, mode);

				if (res != UpdateResultMayBeUpdated)
				{
					result = res;
					LockBuffer(*buffer, BUFFER_LOCK_EXCLUSIVE);
					break;
				}
			}
			LockBuffer(*buffer, BUFFER_LOCK_EXCLUSIVE);
			if (xmax_changed(tup, infomask, xwait))
				continue;
			if (!(infomask & HEAP_XMAX_IS_MULTI))
				heap_set_xmax_hint_after_wait(tup, *buffer, xwait);
		}

		if (!require_sleep || (tup->t_infomask & HEAP_XMAX_INVALID) || heap_xmax_is_lock_only(tup->t_infomask) ||
			HeapTupleHeaderIsOnlyLocked(tup))
			result = UpdateResultMayBeUpdated;
		else
			result = UpdateResultUpdated;
		break;
	}

	if (result != UpdateResultMayBeUpdated)
	{
		TransactionId updater = heap_update_xid(tup);

		failure->ctid = tup->t_ctid;
		failure->xmax = updater;
		failure->cmax = (result == UpdateResultSelfUpdated && xid_is_current(updater)) ?
			HeapTupleHeaderGetCmax(tup) : 0;
		LockBuffer(*buffer, BUFFER_LOCK_UNLOCK);
		/* A caller going on to the successor keeps its place in the row's queue. */
		if (result != UpdateResultUpdated || queue_place == nullptr)
			heap_release_tuplock(relation, place);
		return result;
	}

	TransactionId xmax = heap_raw_xmax(tup);
	uint16		old_infomask = tup->t_infomask;

	/* Our own plain lock already as strong: nothing changes, nothing is logged. */
	if (!(old_infomask & (HEAP_XMAX_INVALID | HEAP_XMAX_COMMITTED | HEAP_XMAX_IS_MULTI)) && xid_is_current(xmax) &&
		own_lock_suffices(old_infomask, tup->t_infomask2, mode))
	{
		LockBuffer(*buffer, BUFFER_LOCK_UNLOCK);
		heap_release_tuplock(relation, place);
		return UpdateResultMayBeUpdated;
	}

	MultiXactIdSetOldestMember();

	TransactionId new_xmax;
	uint16		new_infomask;
	uint16		new_infomask2;

	compute_new_xmax_infomask(xmax, old_infomask, tup->t_infomask2, GetCurrentTransactionId(), mode, false,
							  &new_xmax, &new_infomask, &new_infomask2);

	START_CRIT_SECTION();
	install_xmax(tup, new_xmax, new_infomask, new_infomask2);
	/* A lock alone ends the chain here; a version that was updated keeps its successor. */
	if (heap_xmax_is_lock_only(new_infomask))
	{
		tup->t_infomask2 &= static_cast<uint16>(~HEAP_HOT_UPDATED);
		tup->t_ctid = *tid;
	}
	MarkBufferDirty(*buffer);
	/* Logged although nothing visible changed: the id in xmax must be in WAL before the page is written. */
	if (RelationNeedsWAL(relation))
		log_heap_lock(relation, *buffer, tuple, RM_HEAP_ID, XLOG_HEAP_LOCK);
	END_CRIT_SECTION();

	LockBuffer(*buffer, BUFFER_LOCK_UNLOCK);
	heap_release_tuplock(relation, place);
	return UpdateResultMayBeUpdated;
}
