/*
 * heapam_update.cpp
 *	  Removing and replacing row versions of a heap: heap_delete stamps the
 *	  current transaction into a version's xmax; heap_update stores a new
 *	  version and links the old one to it; heap_inplace_update overwrites a
 *	  catalog row's data without a new version.
 *
 * Delete and update share one queueing discipline with row locking: a
 * version another running transaction updated, deleted or locked is waited
 * for with the page unlocked and the heavyweight tuple lock held, then the
 * page is locked again and the test repeated when xmax changed meanwhile.
 *
 * An update that changes no indexed column and whose new version fits on
 * the old page makes a heap-only tuple: the old version is marked
 * HOT-updated and index lookups reach the new one along the chain on the
 * page.  An update that changes no key column takes the weaker no-key row
 * lock, so that key-share lockers (foreign-key checks) do not block it and
 * stay recorded on the new version.
 */
#include "vortaq.h"

#include "access/heapam.h"

#include <cstring>

#include "access/heapam_xlog.h"
#include "access/transam.h"
#include "access/tuptoaster.h"
#include "access/visibilitymap.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "storage/lmgr.h"
#include "storage/predicate.h"
#include "utils/combocid.h"
#include "utils/datum.h"
#include "utils/elog.h"
#include "utils/inval.h"
#include "utils/relcache.h"
#include "vqmaster/vqstat.h"

void		(*vq_heap_update_unlocked_hook) (Relation relation, Buffer old_buffer) = nullptr;

/* The xmax bits whose change while the page was unlocked means someone else got there first. */
constexpr uint16 XMAX_CHANGE_BITS = HEAP_XMAX_IS_MULTI | HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_EXCL_LOCK |
	HEAP_XMAX_KEYSHR_LOCK;
static_assert(XMAX_CHANGE_BITS == 0x10D0);

static bool
page_is_all_visible(Page page)
{
	return PageHeaderOf(page)->pd_flags & PD_ALL_VISIBLE;
}

/* Leaves the hint for the next reader that the page may have something to prune. */
static void
page_set_prunable(Page page, TransactionId xid)
{
	PageHeader	ph = PageHeaderOf(page);

	if (ph->pd_prune_xid == InvalidTransactionId || TransactionIdPrecedes(xid, ph->pd_prune_xid))
		ph->pd_prune_xid = xid;
}

/* Whether xmax of the header is no longer what the waiter saw before it unlocked the page. */
static bool
xmax_changed(HeapTupleHeader tuple, TransactionId saw_xmax, uint16 saw_infomask)
{
	return ((tuple->t_infomask ^ saw_infomask) & XMAX_CHANGE_BITS) != 0 || heap_raw_xmax(tuple) != saw_xmax;
}

/*
 * Stamps the deleting or updating transaction into a version: xmax and its
 * bits, the command id (a combo id or a plain one) and the successor link.
 */
static void
stamp_old_version(HeapTupleHeader tuple, TransactionId xmax, uint16 infomask, uint16 infomask2, CommandId cid,
				  bool iscombo, const ItemPointerData *ctid)
{
	tuple->t_infomask &= static_cast<uint16>(~(HEAP_XMAX_BITS | HEAP_MOVED));
	tuple->t_infomask2 &= static_cast<uint16>(~(HEAP_KEYS_UPDATED | HEAP_HOT_UPDATED));
	tuple->t_infomask |= infomask;
	tuple->t_infomask2 |= infomask2;
	heap_set_xmax(tuple, xmax);
	tuple->t_choice.t_heap.t_field3.t_cid = cid;
	if (iscombo)
		tuple->t_infomask |= HEAP_COMBOCID;
	else
		tuple->t_infomask &= static_cast<uint16>(~HEAP_COMBOCID);
	tuple->t_ctid = *ctid;
}

/*
 * Takes the all-visible flag of the exclusively locked page and its map
 * bit away, inside the caller's critical section; whether they were set.
 * The map page is pinned whenever the flag can be set (vmbuffer).
 */
static bool
clear_all_visible(Relation relation, Buffer buffer, Buffer vmbuffer)
{
	Page		page = BufferGetPage(buffer);

	if (!page_is_all_visible(page))
		return false;
	PageHeaderOf(page)->pd_flags &= static_cast<uint16>(~PD_ALL_VISIBLE);
	visibilitymap_clear(relation, BufferGetBlockNumber(buffer), vmbuffer);
	return true;
}

/* Handle of the version a line pointer of the locked page holds. */
static void
fill_version_handle(Relation relation, Page page, const ItemPointerData *tid, HeapTuple tuple)
{
	ItemId		lp = PageGetItemId(page, ItemPointerGetOffsetNumber(tid));

	Assert(ItemIdIsNormal(lp));
	tuple->t_tableOid = RelationGetRelid(relation);
	tuple->t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
	tuple->t_len = ItemIdGetLength(lp);
	tuple->t_self = *tid;
}

/* Out-of-line values are kept only for tables and materialised views. */
static bool
relation_has_toast_values(Relation relation)
{
	char		kind = RelationGetForm(relation)->relkind;

	return kind == RELKIND_RELATION || kind == RELKIND_MATVIEW;
}

/*
 * The report of an operation that may not go ahead: what the version says
 * of its successor and updater.
 */
static void
fill_failure(HeapTupleHeader tuple, TupleUpdateResult result, UpdateFailureInfo *failure)
{
	failure->ctid = tuple->t_ctid;
	failure->xmax = heap_update_xid(tuple);
	failure->cmax = result == UpdateResultSelfUpdated ? HeapTupleHeaderGetCmax(tuple) : 0;
}

/*
 * The simple forms serve catalog changes, where nobody else may have
 * changed the row: any result but done is an error.
 */
static void
report_simple_result(TupleUpdateResult result, const char *operation)
{
	switch (result)
	{
		case UpdateResultMayBeUpdated:
			break;
		case UpdateResultSelfUpdated:
			elog(ERROR, "tuple already updated by self");
			break;
		case UpdateResultUpdated:
			elog(ERROR, "tuple concurrently updated");
			break;
		default:
			elog(ERROR, "unrecognized %s status: %u", operation, static_cast<unsigned>(result));
			break;
	}
}

/*
 * Leaving without a change (result): the page, the heavyweight tuple lock
 * (when held) and the map pin go; a caller that goes on to the successor
 * of a version updated by another transaction keeps its place in the
 * row's queue.
 */
static void
release_unchanged(Relation relation, Buffer buffer, TupleUpdateResult result, TupleLockHold *place,
				  const TupleLockHold *queue_place, Buffer vmbuffer)
{
	UnlockReleaseBuffer(buffer);
	if (result != UpdateResultUpdated || queue_place == nullptr)
		heap_release_tuplock(relation, place);
	if (BufferIsValid(vmbuffer))
		ReleaseBuffer(vmbuffer);
}

/*
 * The page may have become all-visible while it was unlocked: then the
 * map page is pinned with the page unlocked and the caller looks again
 * (true).
 */
static bool
pin_map_page_late(Relation relation, Buffer buffer, BlockNumber block, Buffer *vmbuffer)
{
	if (BufferIsValid(*vmbuffer) || !page_is_all_visible(BufferGetPage(buffer)))
		return false;
	LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
	visibilitymap_pin(relation, block, vmbuffer);
	LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
	return true;
}

/* ---------------- column comparison ---------------- */

/*
 * Whether column attnum (a system column when negative) holds the same
 * value in both versions.  Bytewise: no type's equality routine runs, as
 * the page is exclusively locked.
 */
static bool
heap_column_unchanged(TupleDesc desc, int attnum, HeapTuple oldtup, HeapTuple newtup)
{
	/* The whole row, and system columns other than the object ids, always count as changed. */
	if (attnum == 0)
		return false;
	if (attnum < 0 && attnum != ObjectIdAttributeNumber && attnum != TableOidAttributeNumber)
		return false;

	bool		oldnull;
	bool		newnull;
	Datum		oldvalue = heap_getattr(oldtup, attnum, desc, &oldnull);
	Datum		newvalue = heap_getattr(newtup, attnum, desc, &newnull);

	if (oldnull != newnull)
		return false;
	if (oldnull)
		return true;
	if (attnum < 0)
		return DatumGetObjectId(oldvalue) == DatumGetObjectId(newvalue);

	Assert(attnum <= desc->natts);
	const AttributeRecord *att = desc->attrs[attnum - 1];

	return datumIsEqual(oldvalue, newvalue, att->attbyval, att->attlen);
}

/*
 * Walks the indexed columns (hot_attrs) and the key columns (key_attrs)
 * together in ascending order, each column once, emptying both sets:
 * *hot_ok stays true when no indexed column changed, *keys_intact when no
 * key column did.
 */
static void
heap_compare_index_columns(Relation relation, Bitmapset *hot_attrs, Bitmapset *key_attrs, HeapTuple oldtup,
						   HeapTuple newtup, bool *hot_ok, bool *keys_intact)
{
	TupleDesc	desc = RelationGetDescr(relation);
	int			next_hot = bms_first_member(hot_attrs);
	int			next_key = bms_first_member(key_attrs);

	*hot_ok = true;
	*keys_intact = true;
	for (;;)
	{
		bool		want_hot = *hot_ok && next_hot >= 0;
		bool		want_key = *keys_intact && next_key >= 0;

		if (!want_hot && !want_key)
			break;

		int			member;

		if (want_hot && want_key)
			member = next_hot < next_key ? next_hot : next_key;
		else
			member = want_hot ? next_hot : next_key;

		bool		changed = !heap_column_unchanged(desc, member + FirstLowInvalidHeapAttributeNumber, oldtup,
													 newtup);

		if (want_hot && member == next_hot)
		{
			if (changed)
				*hot_ok = false;
			next_hot = bms_first_member(hot_attrs);
		}
		if (want_key && member == next_key)
		{
			if (changed)
				*keys_intact = false;
			next_key = bms_first_member(key_attrs);
		}
	}
}

/* ---------------- WAL records ---------------- */

static WalPosition
log_heap_delete(Relation relation, Buffer buffer, const HeapTupleData *tuple, bool all_visible_cleared)
{
	xl_heap_delete xlrec;
	WalRecordPiece rdata[2];

	memset(&xlrec, 0, sizeof(xlrec));
	xlrec.target.node = relation->fileLocator;
	xlrec.target.tid = tuple->t_self;
	xlrec.xmax = heap_raw_xmax(tuple->t_data);
	xlrec.infobits_set = compute_infobits(tuple->t_data->t_infomask, tuple->t_data->t_infomask2);
	xlrec.all_visible_cleared = all_visible_cleared;

	rdata[0] = {reinterpret_cast<char *>(&xlrec), static_cast<uint32>(SizeOfHeapDelete), InvalidBuffer, false,
				&rdata[1]};
	rdata[1] = {nullptr, 0, buffer, true, nullptr};
	return XLogInsert(RM_HEAP_ID, XLOG_HEAP_DELETE, rdata);
}

/*
 * The update or hot_update record.  With the new version alone on a fresh
 * page the record says the page was initialised, and its header and data
 * are not tied to the new buffer: replay rebuilds the page from them.
 */
static WalPosition
log_heap_update(Relation relation, Buffer oldbuf, Buffer newbuf, const HeapTupleData *oldtup,
				const HeapTupleData *newtup, bool all_visible_cleared, bool new_all_visible_cleared)
{
	xl_heap_update xlrec;
	xl_heap_header xlhdr;
	WalRecordPiece rdata[4];
	uint8		info = heap_is_heap_only(newtup->t_data) ? XLOG_HEAP_HOT_UPDATE : XLOG_HEAP_UPDATE;
	Buffer		newtied = newbuf;

	if (ItemPointerGetOffsetNumber(&newtup->t_self) == FirstOffsetNumber &&
		PageGetMaxOffsetNumber(BufferGetPage(newbuf)) == FirstOffsetNumber)
	{
		info |= XLOG_HEAP_INIT_PAGE;
		newtied = InvalidBuffer;
	}

	memset(&xlrec, 0, sizeof(xlrec));
	xlrec.target.node = relation->fileLocator;
	xlrec.target.tid = oldtup->t_self;
	xlrec.old_xmax = heap_raw_xmax(oldtup->t_data);
	xlrec.new_xmax = heap_raw_xmax(newtup->t_data);
	xlrec.newtid = newtup->t_self;
	xlrec.old_infobits_set = compute_infobits(oldtup->t_data->t_infomask, oldtup->t_data->t_infomask2);
	xlrec.all_visible_cleared = all_visible_cleared;
	xlrec.new_all_visible_cleared = new_all_visible_cleared;

	xlhdr.t_infomask2 = newtup->t_data->t_infomask2;
	xlhdr.t_infomask = newtup->t_data->t_infomask;
	xlhdr.t_hoff = newtup->t_data->t_hoff;

	rdata[0] = {reinterpret_cast<char *>(&xlrec), static_cast<uint32>(SizeOfHeapUpdate), InvalidBuffer, false,
				&rdata[1]};
	rdata[1] = {nullptr, 0, oldbuf, true, &rdata[2]};
	rdata[2] = {reinterpret_cast<char *>(&xlhdr), static_cast<uint32>(SizeOfHeapHeader), newtied, true,
				&rdata[3]};
	rdata[3] = {reinterpret_cast<char *>(newtup->t_data) + SizeofHeapTupleHeader,
				static_cast<uint32>(newtup->t_len - SizeofHeapTupleHeader), newtied, true, nullptr};
	return XLogInsert(RM_HEAP_ID, info, rdata);
}

static WalPosition
log_heap_inplace(Relation relation, Buffer buffer, const HeapTupleData *tuple)
{
	xl_heap_inplace xlrec;
	WalRecordPiece rdata[2];
	uint8		hoff = tuple->t_data->t_hoff;

	memset(&xlrec, 0, sizeof(xlrec));
	xlrec.target.node = relation->fileLocator;
	xlrec.target.tid = tuple->t_self;

	rdata[0] = {reinterpret_cast<char *>(&xlrec), static_cast<uint32>(SizeOfHeapInplace), InvalidBuffer, false,
				&rdata[1]};
	rdata[1] = {reinterpret_cast<char *>(tuple->t_data) + hoff, static_cast<uint32>(tuple->t_len - hoff), buffer,
				true, nullptr};
	return XLogInsert(RM_HEAP_ID, XLOG_HEAP_INPLACE, rdata);
}

/*
 * Marks the old version of an update that is about to leave its page
 * unlocked (for out-of-line storage or the search for another page) with
 * the updater's xmax, so that others wait for this transaction meanwhile.
 * The mark is logged as a row lock of the version: a checkpoint or any
 * other writer may put the page on disk before the update record exists,
 * and without a record the updater's id would be unknown to recovery,
 * which would hand it out again, and a commit under that id would delete
 * the row.  The page's all-visible flag and map bit go here too, since the
 * page no longer holds only versions every snapshot sees; the caller keeps
 * the answer (whether they were set) for the update record, whose replay
 * clears the map bit.
 */
static bool
mark_old_version_for_update(Relation relation, Buffer buffer, Buffer vmbuffer, HeapTuple oldtup,
							TransactionId xmax, uint16 infomask, uint16 infomask2, CommandId cid, bool iscombo)
{
	START_CRIT_SECTION();

	stamp_old_version(oldtup->t_data, xmax, infomask, infomask2, cid, iscombo, &oldtup->t_self);

	bool		cleared = clear_all_visible(relation, buffer, vmbuffer);

	MarkBufferDirty(buffer);
	if (RelationNeedsWAL(relation))
		log_heap_lock(relation, buffer, oldtup, RM_HEAP_ID, XLOG_HEAP_LOCK);

	END_CRIT_SECTION();
	return cleared;
}

/* ---------------- delete ---------------- */

TupleUpdateResult
heap_delete(Relation relation, ItemPointer tid, CommandId cid, Snapshot crosscheck, bool wait,
			UpdateFailureInfo *failure, TupleLockHold *queue_place)
{
	TransactionId xid = GetCurrentTransactionId();
	BlockNumber block = ItemPointerGetBlockNumber(tid);
	Buffer		buffer = ReadBuffer(relation, block);
	Page		page = BufferGetPage(buffer);
	Buffer		vmbuffer = InvalidBuffer;
	TupleLockHold own_place{};
	TupleLockHold *place = queue_place != nullptr ? queue_place : &own_place;
	HeapTupleData tp;
	TupleUpdateResult result;

	Assert(ItemPointerGetOffsetNumber(tid) != InvalidOffsetNumber);

	/* The map page is pinned before the content lock: pinning may read it. */
	if (page_is_all_visible(page))
		visibilitymap_pin(relation, block, &vmbuffer);
	LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
	fill_version_handle(relation, page, tid, &tp);

	for (;;)
	{
		result = HeapTupleSatisfiesUpdate(tp.t_data, cid, buffer);

		if (result == UpdateResultInvisible)
		{
			UnlockReleaseBuffer(buffer);
			if (BufferIsValid(vmbuffer))
				ReleaseBuffer(vmbuffer);
			elog(ERROR, "attempted to delete invisible tuple");
		}
		else if (result == UpdateResultBeingUpdated && wait)
		{
			TransactionId xwait = heap_raw_xmax(tp.t_data);
			uint16		infomask = tp.t_data->t_infomask;

			LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
			heap_hold_tuplock(relation, heap_row_lock_tid(buffer, &tp.t_self), RowLockUpdate, false, place);
			if (infomask & HEAP_XMAX_IS_MULTI)
			{
				int			remaining = 0;

				/* Every member conflicts with deleting the row. */
				(void) wait_for_multixact_members(xwait, MXMODE_UPDATE, &remaining, infomask, false);
				LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
				if (xmax_changed(tp.t_data, xwait, infomask))
					continue;
			}
			else
			{
				XactLockTableWait(xwait);
				LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
				if (xmax_changed(tp.t_data, xwait, infomask))
					continue;
				heap_set_xmax_hint_after_wait(tp.t_data, buffer, xwait);
			}

			/* Whoever was there is gone: only a deleter or updater that committed stands in the way. */
			if ((tp.t_data->t_infomask & HEAP_XMAX_INVALID) || heap_xmax_is_lock_only(tp.t_data->t_infomask) ||
				HeapTupleHeaderIsOnlyLocked(tp.t_data))
				result = UpdateResultMayBeUpdated;
			else
				result = UpdateResultUpdated;
		}

		if (crosscheck != nullptr && result == UpdateResultMayBeUpdated &&
			!crosscheck->visibility_routine(tp.t_data, crosscheck, buffer))
			result = UpdateResultUpdated;

		if (result != UpdateResultMayBeUpdated)
		{
			Assert(result == UpdateResultSelfUpdated || result == UpdateResultUpdated ||
				   result == UpdateResultBeingUpdated);
			fill_failure(tp.t_data, result, failure);
			release_unchanged(relation, buffer, result, place, queue_place, vmbuffer);
			return result;
		}
		if (pin_map_page_late(relation, buffer, block, &vmbuffer))
			continue;
		break;
	}

	CheckForSerializableConflictIn(relation, &tp, buffer);

	bool		iscombo;

	HeapTupleHeaderAdjustCmax(tp.t_data, &cid, &iscombo);
	MultiXactIdSetOldestMember();

	TransactionId new_xmax;
	uint16		new_infomask;
	uint16		new_infomask2;

	compute_new_xmax_infomask(heap_raw_xmax(tp.t_data), tp.t_data->t_infomask, tp.t_data->t_infomask2, xid,
							  RowLockUpdate, true, &new_xmax, &new_infomask, &new_infomask2);

	START_CRIT_SECTION();

	page_set_prunable(page, xid);

	bool		all_visible_cleared = clear_all_visible(relation, buffer, vmbuffer);

	/* A deleted version links to itself: it has no successor. */
	stamp_old_version(tp.t_data, new_xmax, new_infomask, new_infomask2, cid, iscombo, &tp.t_self);
	MarkBufferDirty(buffer);

	if (RelationNeedsWAL(relation))
		PageSetLSN(page, log_heap_delete(relation, buffer, &tp, all_visible_cleared));

	END_CRIT_SECTION();

	LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
	if (BufferIsValid(vmbuffer))
		ReleaseBuffer(vmbuffer);

	/* The pin keeps the version in place while its out-of-line values go. */
	if (relation_has_toast_values(relation) && HeapTupleHasExternal(&tp))
		toast_delete(relation, &tp);

	CacheInvalidateHeapTuple(relation, &tp, nullptr);
	ReleaseBuffer(buffer);
	heap_release_tuplock(relation, place);
	vqstat_count_heap_delete(relation);
	return UpdateResultMayBeUpdated;
}

void
simple_heap_delete(Relation relation, ItemPointer tid)
{
	UpdateFailureInfo failure;
	TupleUpdateResult result = heap_delete(relation, tid, GetCurrentCommandId(true), nullptr, true, &failure);

	report_simple_result(result, "heap_delete");
}

/* ---------------- update ---------------- */

TupleUpdateResult
heap_update(Relation relation, ItemPointer otid, HeapTuple newtup, CommandId cid, Snapshot crosscheck, bool wait,
			UpdateFailureInfo *failure, RowLockMode *lockmode, TupleLockHold *queue_place)
{
	TransactionId xid = GetCurrentTransactionId();
	Bitmapset  *hot_attrs = RelationGetIndexAttrBitmap(relation, false);
	Bitmapset  *key_attrs = RelationGetIndexAttrBitmap(relation, true);
	BlockNumber block = ItemPointerGetBlockNumber(otid);
	Buffer		buffer = ReadBuffer(relation, block);
	Page		page = BufferGetPage(buffer);
	Buffer		vmbuffer = InvalidBuffer;
	Buffer		vmbuffer_new = InvalidBuffer;
	TupleLockHold own_place{};
	TupleLockHold *place = queue_place != nullptr ? queue_place : &own_place;
	bool		checked_lockers = false;
	bool		locker_remains = false;
	HeapTupleData oldtup;
	TupleUpdateResult result;

	Assert(ItemPointerGetOffsetNumber(otid) != InvalidOffsetNumber);

	if (page_is_all_visible(page))
		visibilitymap_pin(relation, block, &vmbuffer);
	LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
	fill_version_handle(relation, page, otid, &oldtup);

	newtup->t_tableOid = RelationGetRelid(relation);
	if (RelationGetForm(relation)->relhasoids)
	{
		Assert(newtup->t_data->t_infomask & HEAP_HASOID);
		HeapTupleHeaderSetOid(newtup->t_data, HeapTupleGetOid(&oldtup));
	}

	bool		hot_ok;
	bool		keys_intact;
	MultiXactMemberMode mxact_status;

	heap_compare_index_columns(relation, hot_attrs, key_attrs, &oldtup, newtup, &hot_ok, &keys_intact);
	if (keys_intact)
	{
		*lockmode = RowLockNoKeyUpdate;
		mxact_status = MXMODE_NO_KEY_UPDATE;
		/* Key-share lockers may stay: the old xmax may become a multixact of them and us. */
		MultiXactIdSetOldestMember();
	}
	else
	{
		*lockmode = RowLockUpdate;
		mxact_status = MXMODE_UPDATE;
	}

	for (;;)
	{
		checked_lockers = false;
		locker_remains = false;
		result = HeapTupleSatisfiesUpdate(oldtup.t_data, cid, buffer);

		if (result == UpdateResultInvisible)
		{
			UnlockReleaseBuffer(buffer);
			if (BufferIsValid(vmbuffer))
				ReleaseBuffer(vmbuffer);
			bms_free(hot_attrs);
			bms_free(key_attrs);
			elog(ERROR, "attempted to update invisible tuple");
		}
		else if (result == UpdateResultBeingUpdated && wait)
		{
			TransactionId xwait = heap_raw_xmax(oldtup.t_data);
			uint16		infomask = oldtup.t_data->t_infomask;
			bool		can_continue = false;

			LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
			if (infomask & HEAP_XMAX_IS_MULTI)
			{
				int			remaining = 0;

				/* Queue behind others for the row only when some member is in the way. */
				if (multixact_has_conflicting_member(xwait, infomask, *lockmode))
					heap_hold_tuplock(relation, heap_row_lock_tid(buffer, &oldtup.t_self), *lockmode, false,
									  place);
				(void) wait_for_multixact_members(xwait, mxact_status, &remaining, infomask, false);
				checked_lockers = true;
				locker_remains = remaining != 0;
				LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
				if (xmax_changed(oldtup.t_data, xwait, infomask))
					continue;

				/* Lockers may stay; an updater among the members must have gone without committing. */
				TransactionId updater = heap_xmax_is_lock_only(oldtup.t_data->t_infomask) ?
					InvalidTransactionId : HeapTupleGetUpdateXid(oldtup.t_data);

				if (!TransactionIdIsValid(updater) ||
					(!visibility_status->is_in_progress(updater) && !visibility_status->did_commit(updater)))
					can_continue = true;
			}
			else if (heap_xmax_is_keyshare_locked(infomask) && keys_intact)
			{
				/* A key-share lock does not conflict with an update that keeps the keys: it stays. */
				checked_lockers = true;
				locker_remains = true;
				can_continue = true;
				LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
				if (xmax_changed(oldtup.t_data, xwait, infomask))
					continue;
			}
			else
			{
				heap_hold_tuplock(relation, heap_row_lock_tid(buffer, &oldtup.t_self), *lockmode, false,
								  place);
				XactLockTableWait(xwait);
				checked_lockers = true;
				LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
				if (xmax_changed(oldtup.t_data, xwait, infomask))
					continue;
				heap_set_xmax_hint_after_wait(oldtup.t_data, buffer, xwait);
				if (oldtup.t_data->t_infomask & HEAP_XMAX_INVALID)
					can_continue = true;
			}
			result = can_continue ? UpdateResultMayBeUpdated : UpdateResultUpdated;
		}

		if (crosscheck != nullptr && result == UpdateResultMayBeUpdated &&
			!crosscheck->visibility_routine(oldtup.t_data, crosscheck, buffer))
			result = UpdateResultUpdated;

		if (result != UpdateResultMayBeUpdated)
		{
			Assert(result == UpdateResultSelfUpdated || result == UpdateResultUpdated ||
				   result == UpdateResultBeingUpdated);
			fill_failure(oldtup.t_data, result, failure);
			release_unchanged(relation, buffer, result, place, queue_place, vmbuffer);
			bms_free(hot_attrs);
			bms_free(key_attrs);
			return result;
		}
		if (pin_map_page_late(relation, buffer, block, &vmbuffer))
			continue;
		break;
	}

	/* What the old version's xmax becomes. */
	TransactionId xmax_old;
	uint16		infomask_old;
	uint16		infomask2_old;

	compute_new_xmax_infomask(heap_raw_xmax(oldtup.t_data), oldtup.t_data->t_infomask,
							  oldtup.t_data->t_infomask2, xid, *lockmode, true, &xmax_old, &infomask_old,
							  &infomask2_old);

	/* What the new version inherits: the lockers that remain, if any. */
	TransactionId xmax_new;
	uint16		infomask_new = 0;
	uint16		infomask2_new = 0;

	if ((oldtup.t_data->t_infomask & HEAP_XMAX_INVALID) || (checked_lockers && !locker_remains) ||
		heap_raw_xmax(oldtup.t_data) == InvalidTransactionId)
	{
		xmax_new = InvalidTransactionId;
		infomask_new = HEAP_XMAX_INVALID;
	}
	else
	{
		xmax_new = heap_raw_xmax(oldtup.t_data);
		if (oldtup.t_data->t_infomask & HEAP_XMAX_IS_MULTI)
			multixact_infomask_bits(xmax_new, &infomask_new, &infomask2_new);
		else
			infomask_new = HEAP_XMAX_KEYSHR_LOCK | HEAP_XMAX_LOCK_ONLY;
	}

	HeapTupleHeader newhdr = newtup->t_data;

	newhdr->t_infomask &= static_cast<uint16>(~HEAP_XACT_MASK);
	newhdr->t_infomask2 &= static_cast<uint16>(~HEAP2_XACT_MASK);
	heap_set_xmin(newhdr, xid);
	newhdr->t_choice.t_heap.t_field3.t_cid = cid;
	newhdr->t_infomask |= HEAP_UPDATED | infomask_new;
	newhdr->t_infomask2 |= infomask2_new;
	heap_set_xmax(newhdr, xmax_new);

	CommandId	cid_old = cid;
	bool		iscombo;

	HeapTupleHeaderAdjustCmax(oldtup.t_data, &cid_old, &iscombo);

	bool		need_toast = relation_has_toast_values(relation) &&
		(HeapTupleHasExternal(&oldtup) || HeapTupleHasExternal(newtup) || newtup->t_len > TOAST_TUPLE_THRESHOLD);
	Size		pagefree = PageGetHeapFreeSpace(page);
	Size		newtupsize = MAXALIGN(newtup->t_len);
	bool		already_marked = false;
	HeapTuple	heaptup = newtup;
	Buffer		newbuf = buffer;

	bool		all_visible_cleared = false;

	if (need_toast || newtupsize > pagefree)
	{
		/*
		 * The page is unlocked while the new version is prepared or a page is
		 * found for it: mark the old version now, so that others wait for this
		 * transaction instead of taking the row meanwhile.
		 */
		all_visible_cleared = mark_old_version_for_update(relation, buffer, vmbuffer, &oldtup, xmax_old,
														  infomask_old, infomask2_old, cid_old, iscombo);
		already_marked = true;
		LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
		if (vq_heap_update_unlocked_hook != nullptr)
			vq_heap_update_unlocked_hook(relation, buffer);

		if (need_toast)
		{
			heaptup = toast_insert_or_update(relation, newtup, &oldtup, 0);
			newtupsize = MAXALIGN(heaptup->t_len);
		}

		if (newtupsize > pagefree)
			newbuf = RelationGetBufferForTuple(relation, heaptup->t_len, buffer, 0, nullptr, &vmbuffer_new,
											   &vmbuffer);
		else
		{
			/* It fitted before: it may still, unless someone filled the page meanwhile. */
			LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
			pagefree = PageGetHeapFreeSpace(page);
			if (newtupsize > pagefree)
			{
				LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
				newbuf = RelationGetBufferForTuple(relation, heaptup->t_len, buffer, 0, nullptr, &vmbuffer_new,
												   &vmbuffer);
			}
		}
	}

	CheckForSerializableConflictIn(relation, &oldtup, buffer);

	bool		use_hot = false;

	if (newbuf == buffer)
		use_hot = hot_ok;
	else
		/* Invites the next reader to prune the old page. */
		PageHeaderOf(page)->pd_flags |= PD_PAGE_FULL;

	START_CRIT_SECTION();

	page_set_prunable(page, xid);

	if (!already_marked)
		stamp_old_version(oldtup.t_data, xmax_old, infomask_old, infomask2_old, cid_old, iscombo, &oldtup.t_self);

	if (use_hot)
	{
		oldtup.t_data->t_infomask2 |= HEAP_HOT_UPDATED;
		heaptup->t_data->t_infomask2 |= HEAP_ONLY_TUPLE;
		newtup->t_data->t_infomask2 |= HEAP_ONLY_TUPLE;
	}
	else
	{
		oldtup.t_data->t_infomask2 &= static_cast<uint16>(~HEAP_HOT_UPDATED);
		heaptup->t_data->t_infomask2 &= static_cast<uint16>(~HEAP_ONLY_TUPLE);
		newtup->t_data->t_infomask2 &= static_cast<uint16>(~HEAP_ONLY_TUPLE);
	}

	RelationPutHeapTuple(relation, newbuf, heaptup);
	oldtup.t_data->t_ctid = heaptup->t_self;

	bool		all_visible_cleared_new = false;
	Page		newpage = BufferGetPage(newbuf);

	/* Cleared when the old version was marked, the record still says so: replay clears the map bit. */
	if (clear_all_visible(relation, buffer, vmbuffer))
		all_visible_cleared = true;
	if (newbuf != buffer)
		all_visible_cleared_new = clear_all_visible(relation, newbuf, vmbuffer_new);

	if (newbuf != buffer)
		MarkBufferDirty(newbuf);
	MarkBufferDirty(buffer);

	if (RelationNeedsWAL(relation))
	{
		WalPosition recptr = log_heap_update(relation, buffer, newbuf, &oldtup, heaptup, all_visible_cleared,
											 all_visible_cleared_new);

		if (newbuf != buffer)
			PageSetLSN(newpage, recptr);
		PageSetLSN(page, recptr);
	}

	END_CRIT_SECTION();

	if (newbuf != buffer)
		LockBuffer(newbuf, BUFFER_LOCK_UNLOCK);
	LockBuffer(buffer, BUFFER_LOCK_UNLOCK);

	CacheInvalidateHeapTuple(relation, &oldtup, heaptup);

	if (newbuf != buffer)
		ReleaseBuffer(newbuf);
	ReleaseBuffer(buffer);
	if (BufferIsValid(vmbuffer_new))
		ReleaseBuffer(vmbuffer_new);
	if (BufferIsValid(vmbuffer))
		ReleaseBuffer(vmbuffer);
	heap_release_tuplock(relation, place);

	vqstat_count_heap_update(relation, use_hot);

	if (heaptup != newtup)
	{
		newtup->t_self = heaptup->t_self;
		heap_freetuple(heaptup);
	}
	bms_free(hot_attrs);
	bms_free(key_attrs);
	return UpdateResultMayBeUpdated;
}

void
simple_heap_update(Relation relation, ItemPointer otid, HeapTuple tup)
{
	UpdateFailureInfo failure;
	RowLockMode lockmode;
	TupleUpdateResult result =
		heap_update(relation, otid, tup, GetCurrentCommandId(true), nullptr, true, &failure, &lockmode);

	report_simple_result(result, "heap_update");
}

/* ---------------- in-place update ---------------- */

void
heap_inplace_update(Relation relation, HeapTuple tuple)
{
	Buffer		buffer = ReadBuffer(relation, ItemPointerGetBlockNumber(&tuple->t_self));
	Page		page = BufferGetPage(buffer);
	OffsetNumber offnum = ItemPointerGetOffsetNumber(&tuple->t_self);

	LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);

	ItemId		lp = offnum >= FirstOffsetNumber && offnum <= PageGetMaxOffsetNumber(page) ?
		PageGetItemId(page, offnum) : nullptr;

	if (lp == nullptr || !ItemIdIsNormal(lp))
		elog(ERROR, "heap_inplace_update: invalid lp");

	HeapTupleHeader stored = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
	uint32		oldlen = ItemIdGetLength(lp) - stored->t_hoff;
	uint32		newlen = tuple->t_len - tuple->t_data->t_hoff;

	if (oldlen != newlen || stored->t_hoff != tuple->t_data->t_hoff)
		elog(ERROR, "heap_inplace_update: wrong tuple length");

	START_CRIT_SECTION();

	/* Only the data: the stored header keeps its transaction fields. */
	memcpy(reinterpret_cast<char *>(stored) + stored->t_hoff,
		   reinterpret_cast<char *>(tuple->t_data) + tuple->t_data->t_hoff, newlen);
	MarkBufferDirty(buffer);

	if (RelationNeedsWAL(relation))
		PageSetLSN(page, log_heap_inplace(relation, buffer, tuple));

	END_CRIT_SECTION();

	UnlockReleaseBuffer(buffer);

	/* Bootstrap builds the catalogs before there are caches to tell. */
	if (!IsBootstrapProcessingMode())
		CacheInvalidateHeapTuple(relation, tuple, nullptr);
}
