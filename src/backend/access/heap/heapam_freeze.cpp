/*
 * heapam_freeze.cpp
 *	  Freezing heap tuples: replacing transaction and multixact ids older
 *	  than a cut-off by the frozen id, so that they never become ambiguous
 *	  when the 32-bit counters wrap around; the freeze_page record that
 *	  logs a page's freezes, the cleanup info record, and the latest
 *	  removed transaction id of removed tuples.
 *
 * Freezing never brings back a deleted row: an xmax older than the cut-off
 * is dropped only when it merely locked the row or never committed.  A
 * committed updater or deleter older than the cut-off means the tuple
 * should have been removed already; that is reported as corruption rather
 * than silently resurrecting the row.  Nor does it bring in a row that was
 * never inserted: an old xmin that did not commit is corruption too.
 *
 * Transaction status is read through the visibility rules' status source,
 * so that tests can describe the transactions a header names.
 */
#include "vortaq.h"

#include "access/heapam.h"
#include "access/heapam_xlog.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xloginsert.h"
#include "miscadmin.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "utils/tqual.h"

namespace
{

void
freeze_error_context(void *arg)
{
	Relation	rel = static_cast<Relation>(arg);

	errcontext("while freezing tuples of relation \"%s\"", RelationGetRelationName(rel));
}

/* What freezing does to a multixact xmax. */
enum class XmaxFreeze
{
	keep,
	invalidate,
	replace_by_xid,
	replace_by_multi,
};

/* An updater older than the cut-off that committed: the row should be gone. */
void
report_committed_old_updater(TransactionId xid)
{
	ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
					errmsg_internal("found update xid %u from before the freeze cut-off", xid)));
}

bool
xid_did_commit(TransactionId xid)
{
	return visibility_status->did_commit(xid);
}

/*
 * An inserter older than the cut-off that did not commit (aborted, or
 * ended by a crash): the tuple is dead and should have been removed, and
 * freezing it would make it visible to everyone.
 */
void
report_uncommitted_old_inserter(TransactionId xid)
{
	ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
					errmsg_internal("found xmin %u from before the freeze cut-off", xid)));
}

/* Whether the header's inserter committed, by its hint bits or the commit log. */
bool
xmin_committed(HeapTupleHeader tuple)
{
	if (tuple->t_infomask & HEAP_XMIN_COMMITTED)
		return true;
	if (tuple->t_infomask & HEAP_XMIN_INVALID)
		return false;
	return xid_did_commit(heap_xmin(tuple));
}

bool
xid_is_running(TransactionId xid)
{
	return visibility_status->is_current_transaction(xid) || visibility_status->is_in_progress(xid);
}

/*
 * Decides what the multixact xmax becomes.  *new_xmax receives the
 * replacing transaction or multixact id, *committed whether a replacing
 * transaction id is known to have committed.
 */
XmaxFreeze
freeze_multixact_xmax(MultiXactId multi, uint16 infomask, TransactionId cutoff_xid, MultiXactId cutoff_multi,
					  TransactionId *new_xmax, bool *committed)
{
	*new_xmax = InvalidTransactionId;
	*committed = false;

	if (multi == InvalidMultiXactId)
		return XmaxFreeze::invalidate;

	if (MultiXactIdPrecedes(multi, cutoff_multi))
	{
		if (heap_xmax_is_lock_only(infomask))
			return XmaxFreeze::invalidate;

		TransactionId update_xid = multixact_update_member(multi);

		if (!TransactionIdIsNormal(update_xid))
			return XmaxFreeze::invalidate;
		if (TransactionIdPrecedes(update_xid, cutoff_xid))
		{
			if (xid_did_commit(update_xid))
				report_committed_old_updater(update_xid);
			return XmaxFreeze::invalidate;
		}
		*new_xmax = update_xid;
		return XmaxFreeze::replace_by_xid;
	}

	MultiXactMember *members = nullptr;
	int			nmembers = visibility_status->multixact_members(multi, &members, heap_locked_upgraded(infomask));

	if (nmembers <= 0)
		return XmaxFreeze::invalidate;

	bool		any_old = false;

	for (int i = 0; i < nmembers; i++)
		if (TransactionIdPrecedes(members[i].xid, cutoff_xid))
			any_old = true;
	if (!any_old)
	{
		pfree(members);
		return XmaxFreeze::keep;
	}

	/* Rebuild from the members that still matter, keeping them in place in the array. */
	int			nkept = 0;
	bool		has_locker = false;
	TransactionId update_xid = InvalidTransactionId;
	bool		update_committed = false;

	for (int i = 0; i < nmembers; i++)
	{
		MultiXactMember m = members[i];

		if (multixact_mode_is_update(m.mode))
		{
			bool		running = xid_is_running(m.xid);
			bool		did_commit = !running && xid_did_commit(m.xid);

			/* An updater that neither runs nor committed aborted (or crashed): drop it. */
			if (!running && !did_commit)
				continue;
			if (TransactionIdPrecedes(m.xid, cutoff_xid))
			{
				if (did_commit)
					report_committed_old_updater(m.xid);
				continue;
			}
			update_xid = m.xid;
			update_committed = did_commit;
			members[nkept++] = m;
		}
		else if (xid_is_running(m.xid))
		{
			has_locker = true;
			members[nkept++] = m;
		}
	}

	XmaxFreeze	result;

	if (nkept == 0)
		result = XmaxFreeze::invalidate;
	else if (!has_locker)
	{
		*new_xmax = update_xid;
		*committed = update_committed;
		result = XmaxFreeze::replace_by_xid;
	}
	else
	{
		*new_xmax = MultiXactIdCreateFromMembers(nkept, members);
		result = XmaxFreeze::replace_by_multi;
	}
	pfree(members);
	return result;
}

/* The plan's xmax becomes invalid: no locker, no updater, no HOT successor. */
void
plan_invalidate_xmax(TupleFreezePlan *frz)
{
	frz->xmax = InvalidTransactionId;
	frz->t_infomask &= static_cast<uint16>(~(HEAP_XMAX_IS_MULTI | HEAP_XMAX_COMMITTED | HEAP_XMAX_LOCK_ONLY |
											 HEAP_XMAX_EXCL_LOCK | HEAP_XMAX_KEYSHR_LOCK));
	frz->t_infomask |= HEAP_XMAX_INVALID;
	frz->t_infomask2 &= static_cast<uint16>(~(HEAP_HOT_UPDATED | HEAP_KEYS_UPDATED));
}

bool
xid_needs_freeze(TransactionId xid, TransactionId cutoff_xid)
{
	return TransactionIdIsNormal(xid) && TransactionIdPrecedes(xid, cutoff_xid);
}

}  // namespace

VqFreezeRelationScope::VqFreezeRelationScope(Relation relation)
{
	context_.previous = error_context_stack;
	context_.callback = freeze_error_context;
	context_.arg = relation;
	error_context_stack = &context_;
}

VqFreezeRelationScope::~VqFreezeRelationScope()
{
	/* Unwinding restores error_context_stack itself; only a normal exit pops here. */
	if (error_context_stack == &context_)
		error_context_stack = context_.previous;
}

bool
heap_prepare_freeze_tuple(HeapTupleHeader tuple, TransactionId cutoff_xid, MultiXactId cutoff_multi,
						  TupleFreezePlan *frz)
{
	bool		changed = false;
	TransactionId xmax = heap_raw_xmax(tuple);

	frz->xmax = xmax;
	frz->t_infomask2 = tuple->t_infomask2;
	frz->t_infomask = tuple->t_infomask;
	frz->frzflags = 0;

	if (xid_needs_freeze(heap_xmin(tuple), cutoff_xid))
	{
		/* Only a committed insert may become frozen: frozen reads as committed to every snapshot. */
		if (!xmin_committed(tuple))
			report_uncommitted_old_inserter(heap_xmin(tuple));
		frz->frzflags |= FREEZE_XMIN;
		frz->t_infomask |= HEAP_XMIN_COMMITTED;
		changed = true;
	}

	if (tuple->t_infomask & HEAP_XMAX_IS_MULTI)
	{
		TransactionId new_xmax;
		bool		committed;

		switch (freeze_multixact_xmax(xmax, tuple->t_infomask, cutoff_xid, cutoff_multi, &new_xmax, &committed))
		{
			case XmaxFreeze::keep:
				break;
			case XmaxFreeze::invalidate:
				plan_invalidate_xmax(frz);
				changed = true;
				break;
			case XmaxFreeze::replace_by_xid:
				frz->xmax = new_xmax;
				frz->t_infomask &= static_cast<uint16>(~HEAP_XMAX_BITS);
				if (committed)
					frz->t_infomask |= HEAP_XMAX_COMMITTED;
				changed = true;
				break;
			case XmaxFreeze::replace_by_multi:
			{
				uint16		bits;
				uint16		bits2;

				frz->t_infomask &= static_cast<uint16>(~HEAP_XMAX_BITS);
				frz->t_infomask2 &= static_cast<uint16>(~HEAP_KEYS_UPDATED);
				multixact_infomask_bits(new_xmax, &bits, &bits2);
				frz->t_infomask |= bits;
				frz->t_infomask2 |= bits2;
				frz->xmax = new_xmax;
				changed = true;
				break;
			}
		}
	}
	else if (xid_needs_freeze(xmax, cutoff_xid))
	{
		uint16		infomask = tuple->t_infomask;

		/* A deleter or updater that committed before the cut-off must not be dropped. */
		if (!heap_xmax_is_lock_only(infomask) && !(infomask & HEAP_XMAX_INVALID) &&
			((infomask & HEAP_XMAX_COMMITTED) || xid_did_commit(xmax)))
			report_committed_old_updater(xmax);
		plan_invalidate_xmax(frz);
		changed = true;
	}

	if (tuple->t_infomask & HEAP_MOVED)
	{
		TransactionId xvac = heap_xvac(tuple);

		if (xid_needs_freeze(xvac, cutoff_xid))
		{
			frz->frzflags |= (tuple->t_infomask & HEAP_MOVED_OFF) ? INVALIDATE_XVAC : FREEZE_XVAC;
			frz->t_infomask |= HEAP_XMIN_COMMITTED;
			changed = true;
		}
	}
	return changed;
}

bool
heap_freeze_tuple(HeapTupleHeader tuple, TransactionId cutoff_xid, MultiXactId cutoff_multi)
{
	TupleFreezePlan frz;
	bool		changed = heap_prepare_freeze_tuple(tuple, cutoff_xid, cutoff_multi, &frz);

	if (changed)
		heap_execute_freeze_tuple(tuple, &frz);
	return changed;
}

void
heap_execute_freeze_tuple(HeapTupleHeader tuple, const TupleFreezePlan *frz)
{
	if (frz->frzflags & FREEZE_XMIN)
		heap_set_xmin(tuple, FrozenTransactionId);
	heap_set_xmax(tuple, frz->xmax);
	if (frz->frzflags & FREEZE_XVAC)
		heap_set_xvac(tuple, FrozenTransactionId);
	if (frz->frzflags & INVALIDATE_XVAC)
		heap_set_xvac(tuple, InvalidTransactionId);
	tuple->t_infomask2 = frz->t_infomask2;
	tuple->t_infomask = frz->t_infomask;
}

bool
heap_tuple_needs_freeze(HeapTupleHeader tuple, TransactionId cutoff_xid, MultiXactId cutoff_multi, Buffer buf)
{
	(void) buf;

	if (xid_needs_freeze(heap_xmin(tuple), cutoff_xid))
		return true;

	TransactionId xmax = heap_raw_xmax(tuple);

	if (tuple->t_infomask & HEAP_XMAX_IS_MULTI)
	{
		if (xmax != InvalidMultiXactId && MultiXactIdPrecedes(xmax, cutoff_multi))
			return true;

		MultiXactMember *members = nullptr;
		int			nmembers = visibility_status->multixact_members(xmax, &members,
																	heap_locked_upgraded(tuple->t_infomask));
		bool		old_member = false;

		for (int i = 0; i < nmembers; i++)
			if (TransactionIdPrecedes(members[i].xid, cutoff_xid))
				old_member = true;
		if (nmembers > 0)
			pfree(members);
		if (old_member)
			return true;
	}
	else if (xid_needs_freeze(xmax, cutoff_xid))
		return true;

	if ((tuple->t_infomask & HEAP_MOVED) && xid_needs_freeze(heap_xvac(tuple), cutoff_xid))
		return true;
	return false;
}

void
HeapTupleHeaderAdvanceLatestRemovedXid(HeapTupleHeader tuple, TransactionId *latestRemovedXid)
{
	TransactionId xmin = heap_xmin(tuple);

	if (tuple->t_infomask & HEAP_MOVED)
	{
		TransactionId xvac = heap_xvac(tuple);

		if (TransactionIdPrecedes(*latestRemovedXid, xvac))
			*latestRemovedXid = xvac;
	}

	/* An aborted insert, or a row its own inserter deleted, conflicts with no query. */
	if ((tuple->t_infomask & HEAP_XMIN_COMMITTED) ||
		(!(tuple->t_infomask & HEAP_XMIN_INVALID) && xid_did_commit(xmin)))
	{
		TransactionId xmax = heap_update_xid(tuple);

		if (xmax != xmin && TransactionIdFollows(xmax, *latestRemovedXid))
			*latestRemovedXid = xmax;
	}
}

WalPosition
log_heap_freeze(RelationData *relation, Buffer buffer, TransactionId cutoff_xid, TupleFreezePlan *tuples,
				int ntuples)
{
	xl_heap_freeze_page xlrec{};
	WalRecordPiece rdata[2];

	/* Temporary and unlogged relations are never frozen under WAL. */
	Assert(RelationNeedsWAL(relation));
	Assert(ntuples > 0);

	xlrec.node = relation->fileLocator;
	xlrec.block = BufferGetBlockNumber(buffer);
	xlrec.cutoff_xid = cutoff_xid;
	xlrec.ntuples = static_cast<uint16>(ntuples);

	rdata[0] = {reinterpret_cast<char *>(&xlrec), SizeOfHeapFreezePage, InvalidBuffer, false, &rdata[1]};
	/* The plans are not needed when the page comes back as an image. */
	rdata[1] = {reinterpret_cast<char *>(tuples), static_cast<uint32>(ntuples * sizeof(TupleFreezePlan)), buffer,
				true, nullptr};
	return XLogInsert(RM_HEAP2_ID, XLOG_HEAP2_FREEZE_PAGE, rdata);
}

WalPosition
log_heap_cleanup_info(RelFileNode rnode, TransactionId latestRemovedXid)
{
	xl_heap_cleanup_info xlrec{};
	WalRecordPiece rdata[1];

	xlrec.node = rnode;
	xlrec.latestRemovedXid = latestRemovedXid;
	rdata[0] = {reinterpret_cast<char *>(&xlrec), sizeof(xlrec), InvalidBuffer, false, nullptr};
	return XLogInsert(RM_HEAP2_ID, XLOG_HEAP2_CLEANUP_INFO, rdata);
}
