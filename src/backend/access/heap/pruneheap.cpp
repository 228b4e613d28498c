/*
 * pruneheap.cpp
 *	  Pruning of heap pages: removing dead row versions from one page without
 *	  touching its indexes, and compacting the page.
 *
 * Dead members at the start of a HOT chain are dropped and the chain's root
 * line pointer is redirected to the first surviving member, so that index
 * entries, which point at the root, stay valid.  A chain whose members are
 * all dead leaves a dead root pointer for vacuum to reclaim together with
 * its index entries; dead heap-only tuples become unused at once.  Tuple
 * storage moves, so pruning needs a cleanup lock.
 */
#include "vortaq.h"

#include "access/heapam.h"
#include "access/heapam_xlog.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "miscadmin.h"
#include "vqmaster/vqstat.h"

namespace
{

/* What one pruning of a page plans. */
struct PruneState
{
	TransactionId new_prune_xid;	/* oldest xmax still to become removable, 0 none */
	TransactionId latestRemovedXid;
	int			nredirected;
	int			ndead;
	int			nunused;
	OffsetNumber redirected[MaxHeapTuplesPerPage * 2];	/* (from, to) pairs */
	OffsetNumber nowdead[MaxHeapTuplesPerPage];
	OffsetNumber nowunused[MaxHeapTuplesPerPage];
	bool		marked[MaxHeapTuplesPerPage + 1];	/* offset already planned */
};

void
record_prunable(PruneState *prstate, TransactionId xid)
{
	Assert(TransactionIdIsNormal(xid));
	if (!TransactionIdIsValid(prstate->new_prune_xid) || TransactionIdPrecedes(xid, prstate->new_prune_xid))
		prstate->new_prune_xid = xid;
}

void
record_redirect(PruneState *prstate, OffsetNumber from, OffsetNumber to)
{
	Assert(prstate->nredirected < MaxHeapTuplesPerPage);
	prstate->redirected[prstate->nredirected * 2] = from;
	prstate->redirected[prstate->nredirected * 2 + 1] = to;
	prstate->nredirected++;
	Assert(!prstate->marked[from] && !prstate->marked[to]);
	prstate->marked[from] = true;
	prstate->marked[to] = true;
}

void
record_dead(PruneState *prstate, OffsetNumber offnum)
{
	Assert(prstate->ndead < MaxHeapTuplesPerPage && !prstate->marked[offnum]);
	prstate->nowdead[prstate->ndead++] = offnum;
	prstate->marked[offnum] = true;
}

void
record_unused(PruneState *prstate, OffsetNumber offnum)
{
	Assert(prstate->nunused < MaxHeapTuplesPerPage && !prstate->marked[offnum]);
	prstate->nowunused[prstate->nunused++] = offnum;
	prstate->marked[offnum] = true;
}

/* The next member of a HOT chain after htup: its ctid's offset, whose xmin must be htup's updater. */
void
chain_successor(HeapTupleHeader htup, OffsetNumber *next, TransactionId *prior_xmax)
{
	*next = ItemPointerGetOffsetNumber(&htup->t_ctid);
	*prior_xmax = heap_update_xid(htup);
}

/*
 * Plans the pruning of the chain rooted at rootoffnum; returns the number
 * of tuples it removes (a root left dead counts, a redirect root does not).
 */
int
prune_chain(Buffer buffer, OffsetNumber rootoffnum, TransactionId OldestXmin, PruneState *prstate)
{
	Page		page = BufferGetPage(buffer);
	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
	ItemId		rootlp = PageGetItemId(page, rootoffnum);
	int			ndeleted = 0;

	if (ItemIdIsNormal(rootlp))
	{
		HeapTupleHeader htup = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, rootlp));

		/*
		 * A heap-only tuple is reached from its chain's root, not here; but
		 * one that is dead and updated by nobody (an aborted HOT update's
		 * version) may be reachable from no chain at all: reap it now.
		 */
		if (heap_is_heap_only(htup))
		{
			if (HeapTupleSatisfiesVacuum(htup, OldestXmin, buffer) == VacuumStateDead && !heap_is_hot_updated(htup))
			{
				record_unused(prstate, rootoffnum);
				HeapTupleHeaderAdvanceLatestRemovedXid(htup, &prstate->latestRemovedXid);
				ndeleted++;
			}
			return ndeleted;
		}
	}

	OffsetNumber chainitems[MaxHeapTuplesPerPage];
	int			nchain = 0;
	OffsetNumber latestdead = InvalidOffsetNumber;
	TransactionId prior_xmax = InvalidTransactionId;
	OffsetNumber offnum = rootoffnum;

	for (;;)
	{
		if (offnum < FirstOffsetNumber || offnum > maxoff || prstate->marked[offnum])
			break;

		ItemId		lp = PageGetItemId(page, offnum);

		if (!ItemIdIsUsed(lp) || ItemIdIsDead(lp))
			break;
		if (ItemIdIsRedirected(lp))
		{
			/* Only the root may redirect. */
			if (nchain > 0)
				break;
			chainitems[nchain++] = offnum;
			offnum = ItemIdGetRedirect(lp);
			continue;
		}

		HeapTupleHeader htup = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));

		/* Earlier pruning may have broken the chain: the slot holds another row now. */
		if (TransactionIdIsValid(prior_xmax) && heap_xmin(htup) != prior_xmax)
			break;
		chainitems[nchain++] = offnum;

		bool		tupdead = false;
		bool		recent_dead = false;

		switch (HeapTupleSatisfiesVacuum(htup, OldestXmin, buffer))
		{
			case VacuumStateDead:
				tupdead = true;
				break;
			case VacuumStateRecentlyDead:
				recent_dead = true;
				record_prunable(prstate, heap_update_xid(htup));
				break;
			case VacuumStateDeleteInProgress:
				record_prunable(prstate, heap_update_xid(htup));
				break;
			case VacuumStateLive:
			case VacuumStateInsertInProgress:
				break;
			default:
				elog(ERROR, "unexpected HeapTupleSatisfiesVacuum result");
		}

		/* A recently dead member does not end the walk: a dead one may follow it. */
		if (tupdead)
		{
			latestdead = offnum;
			HeapTupleHeaderAdvanceLatestRemovedXid(htup, &prstate->latestRemovedXid);
		}
		else if (!recent_dead)
			break;

		if (!heap_is_hot_updated(htup))
			break;
		chain_successor(htup, &offnum, &prior_xmax);
	}

	if (OffsetNumberIsValid(latestdead))
	{
		/* Members after the root up to the latest dead one go; so does a normal root. */
		int			i = 1;

		for (; i < nchain && chainitems[i - 1] != latestdead; i++)
		{
			record_unused(prstate, chainitems[i]);
			ndeleted++;
		}
		if (ItemIdIsNormal(rootlp))
			ndeleted++;
		if (i >= nchain)
			record_dead(prstate, rootoffnum);
		else
			record_redirect(prstate, rootoffnum, chainitems[i]);
	}
	else if (nchain < 2 && ItemIdIsRedirected(rootlp))
	{
		/* The redirect's target is gone (reaped above as a dead heap-only tuple, say). */
		record_dead(prstate, rootoffnum);
	}
	return ndeleted;
}

bool
page_needs_pruning(Page page, Size minfree)
{
	return (PageHeaderOf(page)->pd_flags & PD_PAGE_FULL) || PageGetHeapFreeSpace(page) < minfree;
}

}  // namespace

void
heap_page_prune_opt(Relation relation, Buffer buffer, TransactionId OldestXmin)
{
	Page		page = BufferGetPage(buffer);
	TransactionId prune_xid = PageHeaderOf(page)->pd_prune_xid;

	if (!TransactionIdIsValid(prune_xid) || !TransactionIdPrecedes(prune_xid, OldestXmin))
		return;
	/* No WAL can be written during recovery; the primary's clean records arrive instead. */
	if (RecoveryInProgress())
		return;

	Size		minfree = Max(RelationGetTargetPageFreeSpace(relation, 100), static_cast<Size>(BLCKSZ / 10));

	/* Read without a lock: a stale answer only makes us skip, or try once. */
	if (!page_needs_pruning(page, minfree))
		return;
	if (!ConditionalLockBufferForCleanup(buffer))
		return;
	if (page_needs_pruning(page, minfree))
	{
		TransactionId ignored = InvalidTransactionId;

		(void) heap_page_prune(relation, buffer, OldestXmin, true, &ignored);
	}
	LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
}

int
heap_page_prune(Relation relation, Buffer buffer, TransactionId OldestXmin, bool report_stats,
				TransactionId *latestRemovedXid)
{
	Page		page = BufferGetPage(buffer);
	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
	PruneState	prstate{};
	int			ndeleted = 0;

	prstate.latestRemovedXid = *latestRemovedXid;

	for (OffsetNumber offnum = FirstOffsetNumber; offnum <= maxoff; offnum++)
	{
		if (prstate.marked[offnum])
			continue;

		ItemId		lp = PageGetItemId(page, offnum);

		if (!ItemIdIsNormal(lp) && !ItemIdIsRedirected(lp))
			continue;
		ndeleted += prune_chain(buffer, offnum, OldestXmin, &prstate);
	}

	PageHeader	phdr = PageHeaderOf(page);

	START_CRIT_SECTION();
	if (prstate.nredirected > 0 || prstate.ndead > 0 || prstate.nunused > 0)
	{
		heap_page_prune_execute(buffer, prstate.redirected, prstate.nredirected, prstate.nowdead, prstate.ndead,
								prstate.nowunused, prstate.nunused);
		phdr->pd_prune_xid = prstate.new_prune_xid;
		phdr->pd_flags &= static_cast<uint16>(~PD_PAGE_FULL);
		MarkBufferDirty(buffer);
		if (RelationNeedsWAL(relation))
		{
			WalPosition recptr = log_heap_clean(relation, buffer, prstate.redirected, prstate.nredirected,
												prstate.nowdead, prstate.ndead, prstate.nowunused,
												prstate.nunused, prstate.latestRemovedXid);

			PageSetLSN(page, recptr);
		}
	}
	else if (phdr->pd_prune_xid != prstate.new_prune_xid || (phdr->pd_flags & PD_PAGE_FULL))
	{
		/* Only hints changed: no WAL of their own. */
		phdr->pd_prune_xid = prstate.new_prune_xid;
		phdr->pd_flags &= static_cast<uint16>(~PD_PAGE_FULL);
		MarkBufferDirtyHint(buffer, true);
	}
	END_CRIT_SECTION();

	/* Dead roots are not reported: vacuum still has to reclaim them. */
	if (report_stats && ndeleted > prstate.ndead)
		vqstat_update_heap_dead_tuples(relation, ndeleted - prstate.ndead);

	*latestRemovedXid = prstate.latestRemovedXid;
	return ndeleted;
}

void
heap_page_prune_execute(Buffer buffer, OffsetNumber *redirected, int nredirected, OffsetNumber *nowdead, int ndead,
						OffsetNumber *nowunused, int nunused)
{
	Page		page = BufferGetPage(buffer);

	for (int i = 0; i < nredirected; i++)
		ItemIdSetRedirect(PageGetItemId(page, redirected[2 * i]), redirected[2 * i + 1]);
	for (int i = 0; i < ndead; i++)
		ItemIdSetDead(PageGetItemId(page, nowdead[i]));
	for (int i = 0; i < nunused; i++)
		ItemIdSetUnused(PageGetItemId(page, nowunused[i]));
	PageRepairFragmentation(page);
}

void
heap_get_root_tuples(Page page, OffsetNumber *root_offsets)
{
	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

	memset(root_offsets, 0, MaxHeapTuplesPerPage * sizeof(OffsetNumber));

	for (OffsetNumber offnum = FirstOffsetNumber; offnum <= maxoff; offnum++)
	{
		ItemId		lp = PageGetItemId(page, offnum);
		OffsetNumber next;
		TransactionId prior_xmax;

		if (ItemIdIsNormal(lp))
		{
			HeapTupleHeader htup = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));

			/* Heap-only tuples are found from their chain's root. */
			if (heap_is_heap_only(htup))
				continue;
			root_offsets[offnum - 1] = offnum;
			if (!heap_is_hot_updated(htup))
				continue;
			chain_successor(htup, &next, &prior_xmax);
		}
		else if (ItemIdIsRedirected(lp))
		{
			next = ItemIdGetRedirect(lp);
			prior_xmax = InvalidTransactionId;
		}
		else
			continue;

		for (;;)
		{
			if (next < FirstOffsetNumber || next > maxoff)
				break;
			lp = PageGetItemId(page, next);
			if (!ItemIdIsNormal(lp))
				break;

			HeapTupleHeader htup = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));

			if (TransactionIdIsValid(prior_xmax) && heap_xmin(htup) != prior_xmax)
				break;
			root_offsets[next - 1] = offnum;
			if (!heap_is_hot_updated(htup))
				break;
			chain_successor(htup, &next, &prior_xmax);
		}
	}
}

WalPosition
log_heap_clean(RelationData *relation, Buffer buffer, OffsetNumber *redirected, int nredirected,
			   OffsetNumber *nowdead, int ndead, OffsetNumber *nowunused, int nunused,
			   TransactionId latestRemovedXid)
{
	xl_heap_clean xlrec{};
	WalRecordPiece rdata[4];

	Assert(RelationNeedsWAL(relation));

	xlrec.node = relation->fileLocator;
	xlrec.block = BufferGetBlockNumber(buffer);
	xlrec.latestRemovedXid = latestRemovedXid;
	xlrec.nredirected = static_cast<uint16>(nredirected);
	xlrec.ndead = static_cast<uint16>(ndead);

	/*
	 * All three lists are tied to the buffer even when empty, so that the
	 * record can always be replaced by an image of the compacted page.
	 */
	rdata[0] = {reinterpret_cast<char *>(&xlrec), SizeOfHeapClean, InvalidBuffer, false, &rdata[1]};
	rdata[1] = {reinterpret_cast<char *>(redirected),
				static_cast<uint32>(nredirected * 2 * sizeof(OffsetNumber)), buffer, true, &rdata[2]};
	rdata[2] = {reinterpret_cast<char *>(nowdead), static_cast<uint32>(ndead * sizeof(OffsetNumber)), buffer, true,
				&rdata[3]};
	rdata[3] = {reinterpret_cast<char *>(nowunused), static_cast<uint32>(nunused * sizeof(OffsetNumber)), buffer,
				true, nullptr};
	return XLogInsert(RM_HEAP2_ID, XLOG_HEAP2_CLEAN, rdata);
}
