/*
 * vacuumlazy.cpp
 *	  Lazy vacuum: the ordinary VACUUM of one table while readers and
 *	  writers go on.  One pass over the heap prunes HOT chains, gathers the
 *	  locators of dead tuples into a bounded array, freezes old ids and
 *	  keeps the visibility and free-space maps current; whenever the array
 *	  may overflow, and at the end, every index drops its entries for those
 *	  tuples and then their line pointers are freed on the heap pages.
 *	  Empty pages at the end of the file may then be given back, and the
 *	  table's statistics and horizons are written to its class row.
 */
#include "vortaq.h"

#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/heapam_xlog.h"
#include "access/multixact.h"
#include "access/transam.h"
#include "access/visibilitymap.h"
#include "catalog/storage.h"
#include "catalog/vq_class.h"
#include "commands/dbcommands.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/bufmgr.h"
#include "storage/freespace.h"
#include "storage/lmgr.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/timestamp.h"
#include "utils/tqual.h"
#include "utils/vq_rusage.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/vqstat.h"

/* Truncation is tried when this many pages, or a sixteenth of the table, lie past the last used page. */
constexpr BlockNumber kRelTruncateMinimum = 1000;
// The fraction decides for tables below 16000 pages: 1600 / 16 makes 100 trailing pages enough
// there, while a table of 160000 pages already qualifies at 1000 and not only at 10000.
constexpr BlockNumber kRelTruncateFraction = 16;

/* Waiting for the truncation lock: attempts, and the pause between them. */
constexpr int kTruncateLockAttempts = 100;
constexpr long kTruncateLockWaitUsec = 50;

/* The backward emptiness scan looks for lock waiters every this many blocks, at most this often. */
constexpr BlockNumber kTruncateCheckBlocks = 32;
constexpr int kTruncateCheckIntervalMs = 20;

/* A run of at least this many all-visible pages is not read. */
constexpr BlockNumber kSkipPagesThreshold = 32;

/* The largest array that one allocation can hold. */
constexpr int64 kMaxDeadTids = static_cast<int64>(MaxAllocRequest) / sizeof(ItemPointerData);

// Stops the build when the allocation limit or the size of a locator changes. The value fits in an
// int, which dead_count and dead_capacity rely on.
static_assert(kMaxDeadTids == 178956970);

/* The work record of one table's lazy vacuum. */
struct LazyVacuumState
{
	bool		has_index;
	// This and previous_tuples are copied from the class row before the scan and written back when
	// no page was read. previous_tuples is also the row count given to the indexes while the new
	// estimate does not exist yet.
	BlockNumber previous_pages;
	// Length when the scan began, lowered later by each truncation. Pages appended during the scan
	// are neither visited nor counted.
	BlockNumber table_pages;
	// Pages whose contents were examined, including pinned ones that proved to need no freezing.
	// Pages passed over because of the visibility map or a pin are left out, and a single one of
	// them keeps the table's horizons from advancing.
	BlockNumber pages_scanned;
	double		tuples_kept;
	double		previous_tuples;
	double		estimated_live_tuples;
	BlockNumber pages_truncated;
	double		tuples_removed_total;
	// One past the last block on which the scan found something that stays: with tuples on block 6
	// and none after it this is 7, so blocks 7 to 9 of a 10-page table are candidates for
	// truncation. Blocks passed over unread do not raise it, so it is only a lower bound and
	// truncation reads the tail again.
	BlockNumber nonempty_end;
	int			dead_count;
	int			dead_capacity;
	// Filled in ascending block and offset order by the heap scan. The binary search in
	// lazy_tid_is_dead and the page-by-page walk in lazy_vacuum_heap both depend on that order.
	ItemPointerData *dead_tids;
	int			index_passes;
	// Advanced by pruning and by the item scan, and carried in the log records of the cleanup. It
	// is not reset between index cycles.
	TransactionId newest_removed_xid;
	// Tells lazy_truncate_heap that the backward scan stopped for a waiting process and not at a
	// used page; only then is another round worth trying.
	bool		waiter_seen;
};

/* Set for the one table being vacuumed. */
static int	elevel = -1;
// This and the two limits below are set once per table, before the scan. A tuple whose deleter
// precedes OldestXmin can be seen by no running snapshot.
static TransactionId OldestXmin;
// Ids older than this are frozen, which is why it can become the table's new horizon once every
// page was examined.
static TransactionId FreezeLimit;
static MultiXactId MultiXactCutoff;
static BufferRing *vac_strategy;

static void lazy_scan_heap(Relation onerel, LazyVacuumState *state, Relation *Irel, int nindexes,
						   bool whole_table_scan);
static void lazy_vacuum_heap(Relation onerel, LazyVacuumState *state);
static void lazy_vacuum_index(Relation indrel, IndexVacuumStats **stats, LazyVacuumState *state);
static void lazy_cleanup_index(Relation indrel, IndexVacuumStats *stats, LazyVacuumState *state);
static int	lazy_reclaim_page_items(Relation onerel, BlockNumber blkno, Buffer buffer, int first,
									LazyVacuumState *state, Buffer *vmbuffer);
static void lazy_truncate_heap(Relation onerel, LazyVacuumState *state);
static BlockNumber count_nondeletable_pages(Relation onerel, LazyVacuumState *state);
static void lazy_alloc_dead_tid_array(LazyVacuumState *state, BlockNumber relblocks);
static void lazy_remember_dead_tid(LazyVacuumState *state, const ItemPointerData *itemptr);
static bool lazy_tid_is_dead(ItemPointer itemptr, void *state);
static bool heap_page_is_all_visible(Buffer buf, TransactionId *visibility_cutoff_xid);
static bool page_has_freezable_tuples(Buffer buf);

static inline bool
page_is_all_visible(const char *page)
{
	return (reinterpret_cast<const PageHeaderData *>(page)->pd_flags & PD_ALL_VISIBLE) != 0;
}

static inline void
page_set_all_visible(Page page)
{
	PageHeaderOf(page)->pd_flags |= PD_ALL_VISIBLE;
}

static inline void
page_clear_all_visible(Page page)
{
	PageHeaderOf(page)->pd_flags &= static_cast<uint16>(~PD_ALL_VISIBLE);
}

/* A page with no line pointer at all. */
static inline bool
page_is_empty(const char *page)
{
	// pd_lower marks the end of the line pointer array. A page of zeros passes this test too, so
	// callers that treat new pages differently must check PageIsNew first.
	return reinterpret_cast<const PageHeaderData *>(page)->pd_lower <= SizeOfPageHeaderData;
}

// Sizes the array from maintenance_work_mem, given in kilobytes, within a ceiling and a floor.
// With 1024 and 6-byte locators, 1048576 / 6 gives 174762 entries; if MaxHeapTuplesPerPage is 291,
// a table of 100 blocks lowers that to 29100.
int
vq_lazy_dead_tid_capacity(bool has_index, BlockNumber relblocks)
{
	// Without indexes the scan frees each page's dead tuples before it reads the next page, so one
	// page's worth is enough.
	if (!has_index)
		return MaxHeapTuplesPerPage;

	// Widened before the multiplication, since a large setting times 1024 would not fit in an int.
	int64		maxtuples = static_cast<int64>(maintenance_work_mem) * 1024L / sizeof(ItemPointerData);

	maxtuples = Min(maxtuples, kMaxDeadTids);
	/* No more than the table can ever need. */
	if (maxtuples / MaxHeapTuplesPerPage > static_cast<int64>(relblocks))
		maxtuples = static_cast<int64>(relblocks) * MaxHeapTuplesPerPage;
	// The floor lets an empty array take any full page, even when relblocks is 0. The room check
	// in lazy_scan_heap relies on it, because it starts no index cycle for an empty array.
	return static_cast<int>(Max(maxtuples, static_cast<int64>(MaxHeapTuplesPerPage)));
}

bool
vq_lazy_should_truncate(BlockNumber table_pages, BlockNumber nonempty_end)
{
	// The subtraction is unsigned, so nonempty_end must not exceed table_pages. The scan keeps to
	// this by setting it to at most the last block number plus one.
	const BlockNumber possibly_freeable = table_pages - nonempty_end;

	// The first test matters for small tables: 10 / 16 is 0, so without it a table with no empty
	// tail would qualify, while with it one trailing page is enough.
	return possibly_freeable > 0 &&
		(possibly_freeable >= kRelTruncateMinimum || possibly_freeable >= table_pages / kRelTruncateFraction);
}

// Runs the phases in a fixed order: limits, heap scan with its index cycles, truncation,
// free-space map, class row. The helpers read the static variables set here without checking them,
// so none of them may run earlier.
void
lazy_vacuum_rel(Relation onerel, VacuumAnalyzeStmt *stmt, BufferRing *bstrategy)
{
	VqResourceUsage ru0;
	TimestampTz starttime = 0;

	if (IsAutoVacuumWorkerProcess() && Log_autovacuum_min_duration >= 0)
	{
		// Initialised under the same condition that guards the report at the end; the two tests
		// must stay alike, or the report would read unset values.
		vq_rusage_init(&ru0);
		starttime = GetCurrentTimestamp();
	}

	elevel = (stmt->option_bits & VACOPT_VERBOSE) != 0 ? INFO : DEBUG2;
	vac_strategy = bstrategy;

	TransactionId xidFullScanLimit;
	MultiXactId mxactFullScanLimit;

	vacuum_set_xid_limits(stmt->min_freeze_age, stmt->table_freeze_age, stmt->multixact_min_freeze_age,
						  stmt->multixact_table_freeze_age, onerel->classRow->relisshared, &OldestXmin, &FreezeLimit,
						  &xidFullScanLimit, &MultiXactCutoff, &mxactFullScanLimit);

	// When either stored horizon has fallen to its limit, all-visible pages must be read as well,
	// since such pages may still hold unfrozen ids. Otherwise they can be skipped.
	const bool	whole_table_scan = TransactionIdPrecedesOrEquals(onerel->classRow->relfrozenxid, xidFullScanLimit) ||
		MultiXactIdPrecedesOrEquals(onerel->classRow->relminmxid, mxactFullScanLimit);

	LazyVacuumState *state = palloc0_object<LazyVacuumState>();

	state->previous_pages = static_cast<BlockNumber>(onerel->classRow->relpages);
	state->previous_tuples = onerel->classRow->reltuples;

	int			nindexes;
	Relation   *Irel;

	vac_open_indexes(onerel, RowExclusiveLock, &nindexes, &Irel);
	// Must be set before the scan, which sizes the dead tuple array by it.
	state->has_index = nindexes > 0;

	lazy_scan_heap(onerel, state, Irel, nindexes, whole_table_scan);

	/* The index locks stay until commit. */
	vac_close_indexes(nindexes, Irel, NoLock);

	/* Taken before truncation lowers table_pages. */
	const bool	whole_table_scanned = state->pages_scanned >= state->table_pages;

	if (vq_lazy_should_truncate(state->table_pages, state->nonempty_end))
		lazy_truncate_heap(onerel, state);

	// The scan recorded free space page by page at the bottom level of the map; this carries it up
	// to the levels where searches begin.
	FreeSpaceMapVacuum(onerel);

	BlockNumber new_rel_pages = state->table_pages;
	double		new_rel_tuples = state->estimated_live_tuples;

	/* Nothing was read: what was known before still stands. */
	if (state->pages_scanned == 0 && new_rel_pages > 0)
	{
		new_rel_pages = state->previous_pages;
		new_rel_tuples = state->previous_tuples;
	}

	BlockNumber new_rel_allvisible = visibilitymap_count(onerel);

	// The map is counted now, while new_rel_pages may be the older figure restored above, so the
	// count could exceed it.
	new_rel_allvisible = Min(new_rel_allvisible, new_rel_pages);

	// A new horizon claims that no older id is left anywhere in the table. One page passed over is
	// enough to make that unproven, and invalid ids are handed over instead.
	vac_update_relstats(onerel, new_rel_pages, new_rel_tuples, new_rel_allvisible, state->has_index,
						whole_table_scanned ? FreezeLimit : InvalidTransactionId,
						whole_table_scanned ? MultiXactCutoff : InvalidMultiXactId, false);

	vqstat_report_vacuum(RelationGetRelid(onerel), onerel->classRow->relisshared,
						 static_cast<int64>(new_rel_tuples));

	if (IsAutoVacuumWorkerProcess() && Log_autovacuum_min_duration >= 0)
	{
		const TimestampTz endtime = GetCurrentTimestamp();

		if (Log_autovacuum_min_duration == 0 ||
			TimestampDifferenceExceeds(starttime, endtime, Log_autovacuum_min_duration))
		{
			long		secs;
			int			usecs;

			TimestampDifference(starttime, endtime, &secs, &usecs);

			double		read_rate = 0;
			double		write_rate = 0;

			// Start and end can fall on the same microsecond, and the division below would then be
			// by zero. As an example, 12800 misses of 8 kB blocks are 100 MB, which over 4 seconds
			// gives 25 MB/s.
			if (secs > 0 || usecs > 0)
			{
				const double seconds = secs + usecs / 1000000.0;

				read_rate = static_cast<double>(BLCKSZ) * VacuumPageMiss / (1024 * 1024) / seconds;
				write_rate = static_cast<double>(BLCKSZ) * VacuumPageDirty / (1024 * 1024) / seconds;
			}
			ereport(LOG, (errmsg("automatic vacuum of table \"%s.%s.%s\": index scans: %d\n"
								 "pages: %d removed, %d remain\n"
								 "tuples: %.0f removed, %.0f remain\n"
								 "buffer usage: %d hits, %d misses, %d dirtied\n"
								 "avg read rate: %.3f MB/s, avg write rate: %.3f MB/s\n"
								 "system usage: %s",
								 get_database_name(MyDatabaseId), get_namespace_name(RelationGetNamespace(onerel)),
								 RelationGetRelationName(onerel), state->index_passes,
								 static_cast<int>(state->pages_truncated), static_cast<int>(state->table_pages),
								 state->tuples_removed_total, state->estimated_live_tuples, VacuumPageHit,
								 VacuumPageMiss, VacuumPageDirty, read_rate, write_rate, vq_rusage_show(&ru0))));
		}
	}
}

/* Writes the horizon of the tuples removed so far, for standbys' conflicts. */
static void
log_cleanup_horizon(Relation rel, const LazyVacuumState *state)
{
	if (RelationNeedsWAL(rel) && wal_level >= 1 && TransactionIdIsValid(state->newest_removed_xid))
		(void) log_heap_cleanup_info(rel->fileLocator, state->newest_removed_xid);
}

/* Drops the gathered tuples from every index, then from the heap. */
static void
lazy_index_cycle(Relation onerel, LazyVacuumState *state, Relation *Irel, int nindexes, IndexVacuumStats **indstats)
{
	// Logged before any index is touched, so that a standby meets the horizon, and can settle
	// conflicts with its queries, before it replays the removals.
	log_cleanup_horizon(onerel, state);
	for (int i = 0; i < nindexes; i++)
		lazy_vacuum_index(Irel[i], &indstats[i], state);
	// The heap comes after every index. A line pointer freed while an index entry still led to it
	// could be reused for a new tuple, and the old entry would then find the wrong row.
	lazy_vacuum_heap(onerel, state);
	// Reset only now, because the index callback and the heap pass both read the array up to
	// dead_count.
	state->dead_count = 0;
	state->index_passes++;
}

/*
 * A page that was never initialised (an extension that crashed before
 * writing it): initialised as an empty page once the extension lock shows
 * that nobody is still filling it.
 */
static void
lazy_fix_new_page(Relation onerel, BlockNumber blkno, Buffer buf)
{
	// The page lock is given up first: a process extending the table holds the extension lock
	// while it locks its new page, so waiting for that lock with the page locked could deadlock.
	LockBuffer(buf, BUFFER_LOCK_UNLOCK);
	// Being granted the lock is all that is needed, since an extension under way must have
	// finished by then. It is released at once.
	LockRelationForExtension(onerel, ExclusiveLock);
	UnlockRelationForExtension(onerel, ExclusiveLock);
	LockBufferForCleanup(buf);

	Page		page = BufferGetPage(buf);

	// Tested again because the page was unlocked in between and may have been initialised, or even
	// filled, by another process. In that case only its free space is recorded.
	if (PageIsNew(page))
	{
		ereport(WARNING, (errmsg("relation \"%s\" page %u is uninitialized --- fixing",
								 RelationGetRelationName(onerel), blkno)));
		PageInit(page, BLCKSZ, 0);
	}
	const Size	freespace = PageGetHeapFreeSpace(page);

	MarkBufferDirty(buf);
	// Free space is measured under the page lock but recorded after its release, so that work on
	// the map does not hold up users of the heap page.
	UnlockReleaseBuffer(buf);
	RecordPageWithFreeSpace(onerel, blkno, freespace);
}

/* An empty page: made all-visible (logged with a full image when it has none yet). */
static void
lazy_empty_page(Relation onerel, BlockNumber blkno, Buffer buf, Buffer vmbuffer)
{
	Page		page = BufferGetPage(buf);
	const Size	freespace = PageGetHeapFreeSpace(page);

	if (!page_is_all_visible(page))
	{
		// An error between changing a page and logging the change would leave shared memory ahead
		// of the log. Inside a critical section such an error becomes a panic, and recovery starts
		// from the log.
		START_CRIT_SECTION();
		MarkBufferDirty(buf);
		// A zero LSN means that no logged change has touched the page, as after lazy_fix_new_page,
		// which writes no record. Without the image, replay could set the map bit for a page that
		// is still uninitialised on disk.
		if (RelationNeedsWAL(onerel) && PageGetLSN(page) == 0)
			(void) log_newpage_buffer(buf);
		page_set_all_visible(page);
		visibilitymap_set(onerel, blkno, buf, 0, vmbuffer, InvalidTransactionId);
		END_CRIT_SECTION();
	}
	UnlockReleaseBuffer(buf);
	RecordPageWithFreeSpace(onerel, blkno, freespace);
}

/* What one page's scan found, for the counters of the whole table. */
struct PageScanCounts
{
	// Tuples that stay on the page, whatever their state; those counted in nkeep are included.
	double		num_tuples = 0;
	double		nkeep = 0;
	double		nunused = 0;
	double		tups_vacuumed = 0;
	// Starts true and is only ever lowered, so a single unsuitable item decides for the whole
	// page.
	bool		all_visible = true;
	// Set for dead tuples that still have storage, not for line pointers that pruning had already
	// marked dead.
	bool		has_dead = false;
	bool		has_tuples = false;
	// The newest inserting id among the live tuples. It has a meaning only while all_visible is
	// still true.
	TransactionId visibility_cutoff_xid = InvalidTransactionId;
};

/*
 * Classifies every line pointer of a pruned page: dead ones are remembered,
 * remaining tuples planned for freezing (the plans applied at the end).
 */
static void
lazy_scan_page_items(Relation onerel, BlockNumber blkno, Buffer buf, LazyVacuumState *state, PageScanCounts *c,
					 TupleFreezePlan *frozen)
{
	Page		page = BufferGetPage(buf);
	const OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
	int			nfrozen = 0;

	for (OffsetNumber offnum = FirstOffsetNumber; offnum <= maxoff; offnum++)
	{
		ItemId		itemid = PageGetItemId(page, offnum);
		ItemPointerData self;

		ItemPointerSet(&self, blkno, offnum);
		if (!ItemIdIsUsed(itemid))
		{
			c->nunused += 1;
			continue;
		}
		if (ItemIdIsRedirected(itemid))
		{
			// The tuple that a redirect leads to is visited at its own offset. The redirect itself
			// still marks the page as in use.
			c->has_tuples = true;
			continue;
		}
		if (ItemIdIsDead(itemid))
		{
			// The tuple's storage is already gone, so tups_vacuumed is not raised; what remains is
			// the line pointer and the index entries that lead to it.
			lazy_remember_dead_tid(state, &self);
			c->all_visible = false;
			continue;
		}

		HeapTupleHeader tuple = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, itemid));
		bool		tupgone = false;

		switch (HeapTupleSatisfiesVacuum(tuple, OldestXmin, buf))
		{
			// Pruning has just run, yet a tuple can still turn up dead here when its inserting
			// transaction aborted in between.
			case VacuumStateDead:
				/* A member of a HOT chain goes only with its chain, by pruning. */
				if (heap_is_hot_updated(tuple) || heap_is_heap_only(tuple))
					c->nkeep += 1;
				else
					tupgone = true;
				c->all_visible = false;
				break;
			case VacuumStateLive:
				if (onerel->classRow->relhasoids && !OidIsValid(HeapTupleHeaderGetOid(tuple)))
					elog(WARNING, "relation \"%s\" TID %u/%u: OID is invalid", RelationGetRelationName(onerel),
						 blkno, offnum);
				// Every live tuple must have an inserter that is known committed and precedes
				// OldestXmin. With OldestXmin at 200, live xmins of 100, 140 and 120 leave a
				// cutoff of 140, while one of 205 clears all_visible.
				if (c->all_visible)
				{
					const TransactionId xmin = heap_xmin(tuple);

					if ((tuple->t_infomask & HEAP_XMIN_COMMITTED) == 0 || !TransactionIdPrecedes(xmin, OldestXmin))
						c->all_visible = false;
					else if (TransactionIdFollows(xmin, c->visibility_cutoff_xid) ||
							 !TransactionIdIsValid(c->visibility_cutoff_xid))
						c->visibility_cutoff_xid = xmin;
				}
				break;
			case VacuumStateRecentlyDead:
				c->nkeep += 1;
				c->all_visible = false;
				break;
			case VacuumStateInsertInProgress:
			case VacuumStateDeleteInProgress:
				c->all_visible = false;
				break;
			default:
				elog(ERROR, "unexpected HeapTupleSatisfiesVacuum result");
				__builtin_unreachable();
		}

		if (tupgone)
		{
			lazy_remember_dead_tid(state, &self);
			HeapTupleHeaderAdvanceLatestRemovedXid(tuple, &state->newest_removed_xid);
			c->tups_vacuumed += 1;
			c->has_dead = true;
		}
		else
		{
			c->num_tuples += 1;
			c->has_tuples = true;
			// The plan is written into the next free slot and kept only when the call returns
			// true; otherwise the next tuple overwrites it. One page cannot need more slots than
			// the array's MaxHeapTuplesPerPage.
			if (heap_prepare_freeze_tuple(tuple, FreezeLimit, MultiXactCutoff, &frozen[nfrozen]))
				frozen[nfrozen++].offset = offnum;
		}
	}

	if (nfrozen > 0)
	{
		// The plans were made beforehand, so the critical section holds only the changes
		// themselves and the one log record that covers them all.
		START_CRIT_SECTION();
		MarkBufferDirty(buf);
		for (int i = 0; i < nfrozen; i++)
		{
			ItemId		itemid = PageGetItemId(page, frozen[i].offset);

			heap_execute_freeze_tuple(reinterpret_cast<HeapTupleHeader>(PageGetItem(page, itemid)), &frozen[i]);
		}
		if (RelationNeedsWAL(onerel))
			PageSetLSN(page, log_heap_freeze(onerel, buf, FreezeLimit, frozen, nfrozen));
		END_CRIT_SECTION();
	}
}

/* Brings the page flag and the map bit in line with what the scan found. */
static void
lazy_settle_visibility(Relation onerel, BlockNumber blkno, Buffer buf, Buffer vmbuffer, const PageScanCounts &c,
					   bool all_visible_according_to_vm)
{
	Page		page = BufferGetPage(buf);

	if (c.all_visible && !all_visible_according_to_vm)
	{
		// The page flag is set before the map bit. Writers look at the flag to know that the bit
		// has to be cleared, so a bit without its flag could outlive the next change to the page.
		page_set_all_visible(page);
		MarkBufferDirty(buf);
		visibilitymap_set(onerel, blkno, buf, 0, vmbuffer, c.visibility_cutoff_xid);
	}
	else if (all_visible_according_to_vm && !page_is_all_visible(page) &&
			 visibilitymap_test(onerel, blkno, &vmbuffer))
	{
		// The map was tested again just above because all_visible_according_to_vm dates from
		// before the page was locked, and another process may have cleared the bit since.
		elog(WARNING, "page is not marked all-visible but visibility map bit is set in relation \"%s\" page %u",
			 RelationGetRelationName(onerel), blkno);
		visibilitymap_clear(onerel, blkno, vmbuffer);
	}
	else if (page_is_all_visible(page) && c.has_dead)
	{
		// A flagged page whose all_visible came out false is not wrong in itself, as OldestXmin
		// may be older here than in the vacuum that set the flag. Only dead tuples contradict the
		// flag.
		elog(WARNING, "page containing dead tuples is marked as all-visible in relation \"%s\" page %u",
			 RelationGetRelationName(onerel), blkno);
		page_clear_all_visible(page);
		MarkBufferDirty(buf);
		visibilitymap_clear(onerel, blkno, vmbuffer);
	}
}

/* The first block after blkno's run of all-visible pages (blkno itself when it is not all-visible). */
static BlockNumber
next_unskippable(Relation onerel, BlockNumber blkno, BlockNumber nblocks, Buffer *vmbuffer)
{
	while (blkno < nblocks && visibilitymap_test(onerel, blkno, vmbuffer))
	{
		vacuum_delay_point();
		blkno++;
	}
	return blkno;
}

static void
lazy_scan_heap(Relation onerel, LazyVacuumState *state, Relation *Irel, int nindexes, bool whole_table_scan)
{
	VqResourceUsage ru0;

	vq_rusage_init(&ru0);
	ereport(elevel, (errmsg("vacuuming \"%s.%s\"", get_namespace_name(RelationGetNamespace(onerel)),
							RelationGetRelationName(onerel))));

	// Each slot starts as null and takes what the index returns; it is passed back in the next
	// cycle, so the figures can build up over several cycles.
	IndexVacuumStats **indstats = nindexes > 0 ? palloc0_array<IndexVacuumStats *>(nindexes) : nullptr;
	const BlockNumber nblocks = RelationGetNumberOfBlocks(onerel);

	state->table_pages = nblocks;
	state->pages_scanned = 0;
	state->nonempty_end = 0;
	state->newest_removed_xid = InvalidTransactionId;
	lazy_alloc_dead_tid_array(state, nblocks);

	TupleFreezePlan *frozen = palloc_array<TupleFreezePlan>(MaxHeapTuplesPerPage);
	Buffer		vmbuffer = InvalidBuffer;
	double		num_tuples = 0;
	double		nkeep = 0;
	double		nunused = 0;
	BlockNumber empty_pages = 0;
	BlockNumber vacuumed_pages = 0;

	// Looks ahead in the map before any heap page is read. If blocks 0 to 39 are all-visible and
	// 40 is not, this gives 40, and the first 40 blocks are skipped unless the whole table must be
	// scanned.
	BlockNumber next_unskippable_block = next_unskippable(onerel, 0, nblocks, &vmbuffer);
	bool		skipping_all_visible_blocks = next_unskippable_block >= kSkipPagesThreshold;

	for (BlockNumber blkno = 0; blkno < nblocks; blkno++)
	{
		bool		all_visible_according_to_vm;

		if (blkno == next_unskippable_block)
		{
			next_unskippable_block = next_unskippable(onerel, blkno + 1, nblocks, &vmbuffer);
			// The difference counts blkno as well, hence the strict comparison: from block 40 with
			// the next unskippable block at 73 it is 33, for a run of 32 pages, 41 to 72. With 61
			// it is 21, and the run is read.
			skipping_all_visible_blocks = next_unskippable_block - blkno > kSkipPagesThreshold;
			all_visible_according_to_vm = false;
		}
		else
		{
			if (skipping_all_visible_blocks && !whole_table_scan)
				continue;
			all_visible_according_to_vm = true;
		}

		vacuum_delay_point();

		/* Room for at least one more page's dead tuples, or empty the array first. */
		if (state->dead_capacity - state->dead_count < MaxHeapTuplesPerPage && state->dead_count > 0)
		{
			// The pin is dropped so that the map page is not held through a possibly long index
			// cycle. It is taken again below.
			if (BufferIsValid(vmbuffer))
			{
				ReleaseBuffer(vmbuffer);
				vmbuffer = InvalidBuffer;
			}
			lazy_index_cycle(onerel, state, Irel, nindexes, indstats);
		}

		// Pinned before the heap page is locked, since bringing in the map page may need a disk
		// read that should not happen under the lock.
		visibilitymap_pin(onerel, blkno, &vmbuffer);

		Buffer		buf = ReadBufferExtended(onerel, MAIN_FORKNUM, blkno, RBM_NORMAL, vac_strategy);

		if (!ConditionalLockBufferForCleanup(buf))
		{
			/* Someone holds a pin: unless ids must be frozen here, the page waits for another vacuum. */
			if (!whole_table_scan)
			{
				ReleaseBuffer(buf);
				continue;
			}
			// A shared lock is enough to see whether old ids are present. If there are none, the
			// page counts as scanned and does not hold back the horizons, though its dead tuples
			// stay.
			LockBuffer(buf, BUFFER_LOCK_SHARE);
			if (!page_has_freezable_tuples(buf))
			{
				UnlockReleaseBuffer(buf);
				state->pages_scanned++;
				continue;
			}
			// The shared lock cannot be turned into a cleanup lock in place. The page may change
			// while it is unlocked, so everything below looks at it afresh.
			LockBuffer(buf, BUFFER_LOCK_UNLOCK);
			LockBufferForCleanup(buf);
		}

		state->pages_scanned++;

		Page		page = BufferGetPage(buf);

		if (PageIsNew(page))
		{
			empty_pages++;
			lazy_fix_new_page(onerel, blkno, buf);
			continue;
		}
		if (page_is_empty(page))
		{
			empty_pages++;
			lazy_empty_page(onerel, blkno, buf, vmbuffer);
			continue;
		}

		// Pruning comes first, so that the item scan meets HOT chains already shortened and most
		// dead tuples reduced to dead line pointers.
		state->tuples_removed_total += heap_page_prune(onerel, buf, OldestXmin, false, &state->newest_removed_xid);

		const int	dead_count_before_page = state->dead_count;
		PageScanCounts c;

		lazy_scan_page_items(onerel, blkno, buf, state, &c, frozen);
		num_tuples += c.num_tuples;
		nkeep += c.nkeep;
		nunused += c.nunused;
		state->tuples_removed_total += c.tups_vacuumed;

		/* Without indexes nothing else points at the dead tuples: free them now. */
		if (nindexes == 0 && state->dead_count > 0)
		{
			(void) lazy_reclaim_page_items(onerel, blkno, buf, 0, state, &vmbuffer);
			// Reclaiming may just have marked the page all-visible. With has_dead still set,
			// lazy_settle_visibility would report that as a contradiction and clear the flag
			// again.
			c.has_dead = false;
			state->dead_count = 0;
			vacuumed_pages++;
		}

		// Measured after reclaiming, so that the space of tuples freed just above is included.
		const Size	freespace = PageGetHeapFreeSpace(page);

		lazy_settle_visibility(onerel, blkno, buf, vmbuffer, c, all_visible_according_to_vm);
		UnlockReleaseBuffer(buf);

		if (c.has_tuples)
			state->nonempty_end = blkno + 1;
		/* A page with dead tuples left gets its free space recorded after the heap pass. */
		if (state->dead_count == dead_count_before_page)
			RecordPageWithFreeSpace(onerel, blkno, freespace);
	}

	pfree(frozen);
	state->tuples_kept = num_tuples;
	// Needed before the index cleanup below, which hands this figure to each index as the heap's
	// row count.
	state->estimated_live_tuples = vac_estimate_reltuples(onerel, false, nblocks, state->pages_scanned, num_tuples);

	if (BufferIsValid(vmbuffer))
	{
		ReleaseBuffer(vmbuffer);
		vmbuffer = InvalidBuffer;
	}

	if (state->dead_count > 0)
		lazy_index_cycle(onerel, state, Irel, nindexes, indstats);

	// Every index gets this call, including those that had no bulk deletion because no dead tuple
	// was gathered; their stats pointer is then still null.
	for (int i = 0; i < nindexes; i++)
		lazy_cleanup_index(Irel[i], indstats[i], state);

	if (vacuumed_pages > 0)
		ereport(elevel, (errmsg("\"%s\": removed %.0f row versions in %u pages", RelationGetRelationName(onerel),
								state->tuples_removed_total, vacuumed_pages)));

	ereport(elevel, (errmsg("\"%s\": found %.0f removable, %.0f nonremovable row versions in %u out of %u pages",
							RelationGetRelationName(onerel), state->tuples_removed_total, num_tuples,
							state->pages_scanned, nblocks),
					 errdetail("%.0f dead row versions cannot be removed yet.\n"
							   "There were %.0f unused item pointers.\n"
							   "%u pages are entirely empty.\n"
							   "%s.",
							   nkeep, nunused, empty_pages, vq_rusage_show(&ru0))));
}

/* Frees the line pointers of the gathered tuples, page by page, once no index points at them. */
static void
lazy_vacuum_heap(Relation onerel, LazyVacuumState *state)
{
	VqResourceUsage ru0;
	int			npages = 0;
	int			tupindex = 0;
	Buffer		vmbuffer = InvalidBuffer;

	vq_rusage_init(&ru0);
	while (tupindex < state->dead_count)
	{
		vacuum_delay_point();

		const BlockNumber tblk = ItemPointerGetBlockNumber(&state->dead_tids[tupindex]);
		Buffer		buf = ReadBufferExtended(onerel, MAIN_FORKNUM, tblk, RBM_NORMAL, vac_strategy);

		if (!ConditionalLockBufferForCleanup(buf))
		{
			/* The next entry, most likely of the same page, tries again. */
			ReleaseBuffer(buf);
			// If every try for a page fails, its entries stay on the heap page and a later vacuum
			// gathers them again. Their index entries are gone already, so nothing leads to them
			// meanwhile.
			tupindex++;
			continue;
		}
		// Handles all adjacent entries of the block and returns the index of the first entry
		// beyond them. For (3,1), (3,5), (7,2) the first call returns 2 and the second returns 3.
		tupindex = lazy_reclaim_page_items(onerel, tblk, buf, tupindex, state, &vmbuffer);

		Page		page = BufferGetPage(buf);
		const Size	freespace = PageGetHeapFreeSpace(page);

		UnlockReleaseBuffer(buf);
		RecordPageWithFreeSpace(onerel, tblk, freespace);
		npages++;
	}

	if (BufferIsValid(vmbuffer))
		ReleaseBuffer(vmbuffer);

	ereport(elevel, (errmsg("\"%s\": removed %d row versions in %d pages", RelationGetRelationName(onerel), tupindex,
							npages),
					 errdetail("%s.", vq_rusage_show(&ru0))));
}

// The caller holds a cleanup lock on the buffer, entry first belongs to blkno, and no index may
// still point at the tuples. The return value is where the caller's walk goes on.
static int
lazy_reclaim_page_items(Relation onerel, BlockNumber blkno, Buffer buffer, int first, LazyVacuumState *state,
						Buffer *vmbuffer)
{
	Page		page = BufferGetPage(buffer);
	OffsetNumber unused[MaxOffsetNumber];
	int			uncnt = 0;
	int			tupindex = first;

	START_CRIT_SECTION();
	for (; tupindex < state->dead_count; tupindex++)
	{
		if (ItemPointerGetBlockNumber(&state->dead_tids[tupindex]) != blkno)
			break;

		const OffsetNumber toff = ItemPointerGetOffsetNumber(&state->dead_tids[tupindex]);

		ItemIdSetUnused(PageGetItemId(page, toff));
		unused[uncnt++] = toff;
	}
	// Moves the remaining tuples together to close the gaps. This is why a cleanup lock is
	// required: another process with a pin could hold pointers into the page.
	PageRepairFragmentation(page);
	MarkBufferDirty(buffer);
	if (RelationNeedsWAL(onerel))
		PageSetLSN(page, log_heap_clean(onerel, buffer, nullptr, 0, nullptr, 0, unused, uncnt,
										state->newest_removed_xid));
	// Ended before the visibility test, which may have to look up transaction states; an error
	// there should not become a panic.
	END_CRIT_SECTION();

	TransactionId visibility_cutoff_xid;

	if (heap_page_is_all_visible(buffer, &visibility_cutoff_xid))
		page_set_all_visible(page);

	// The removal may have taken away the last obstacle to all-visible, and for a table with
	// indexes this is the point where that can be noticed within the same vacuum.
	if (page_is_all_visible(page))
	{
		visibilitymap_pin(onerel, blkno, vmbuffer);
		if (!visibilitymap_test(onerel, blkno, vmbuffer))
			visibilitymap_set(onerel, blkno, buffer, 0, *vmbuffer, visibility_cutoff_xid);
	}
	return tupindex;
}

/* The request both index passes hand to the index's method. */
static IndexVacuumRequest
index_request(Relation indrel, bool estimated, double rows)
{
	IndexVacuumRequest ivinfo;

	ivinfo.index = indrel;
	ivinfo.analyzeOnly = false;
	ivinfo.estimatedCount = estimated;
	ivinfo.messageLevel = elevel;
	ivinfo.heapRowCount = rows;
	ivinfo.strategy = vac_strategy;
	return ivinfo;
}

static void
lazy_vacuum_index(Relation indrel, IndexVacuumStats **stats, LazyVacuumState *state)
{
	VqResourceUsage ru0;

	vq_rusage_init(&ru0);

	// The heap scan may be only partly done at this point, so the old row count is passed and
	// marked as an estimate.
	IndexVacuumRequest ivinfo = index_request(indrel, true, state->previous_tuples);

	*stats = index_bulk_delete(&ivinfo, *stats, lazy_tid_is_dead, state);
	ereport(elevel, (errmsg("scanned index \"%s\" to remove %d row versions", RelationGetRelationName(indrel),
							state->dead_count),
					 errdetail("%s.", vq_rusage_show(&ru0))));
}

static void
lazy_cleanup_index(Relation indrel, IndexVacuumStats *stats, LazyVacuumState *state)
{
	VqResourceUsage ru0;

	vq_rusage_init(&ru0);

	// The row count is exact only when no page was passed over; otherwise the index is told that
	// it is an estimate.
	IndexVacuumRequest ivinfo = index_request(indrel, state->pages_scanned < state->table_pages,
											  state->estimated_live_tuples);

	stats = index_vacuum_cleanup(&ivinfo, stats);
	if (stats == nullptr)
		return;
	// An estimated count is kept out of the index's class row. The ids are invalid because an
	// index has no freeze horizon of its own.
	if (!stats->estimatedCount)
		vac_update_relstats(indrel, stats->pageCount, stats->tupleCount, 0, false, InvalidTransactionId,
							InvalidMultiXactId, false);
	ereport(elevel, (errmsg("index \"%s\" now contains %.0f row versions in %u pages", RelationGetRelationName(indrel),
							stats->tupleCount, stats->pageCount),
					 errdetail("%.0f index row versions were removed.\n"
							   "%u index pages have been deleted, %u are currently reusable.\n"
							   "%s.",
							   stats->tuplesRemoved, stats->pagesDeleted, stats->pagesFree, vq_rusage_show(&ru0))));
	pfree(stats);
}

/* Conditionally takes the lock that truncation needs; false (waiter_seen) when others keep it. */
static bool
lazy_truncate_lock(Relation onerel, LazyVacuumState *state)
{
	for (int lock_retry = 0;; lock_retry++)
	{
		// Never queues for the lock: a waiting exclusive request would block every later request
		// for the table behind it.
		if (ConditionalLockRelation(onerel, AccessExclusiveLock))
			return true;
		InterruptCheck();
		// lock_retry starts at 0, so the try that gives up is the one at 100, after 100 pauses.
		if (lock_retry >= kTruncateLockAttempts)
		{
			state->waiter_seen = true;
			ereport(elevel, (errmsg("\"%s\": stopping truncate due to conflicting lock request",
									RelationGetRelationName(onerel))));
			return false;
		}
		vq_usleep(kTruncateLockWaitUsec);
	}
}

static void
lazy_truncate_heap(Relation onerel, LazyVacuumState *state)
{
	BlockNumber old_rel_pages = state->table_pages;
	BlockNumber new_rel_pages;

	do
	{
		VqResourceUsage ru0;

		vq_rusage_init(&ru0);
		// Cleared for each round, or a suspension in an earlier round would keep the loop going.
		state->waiter_seen = false;
		if (!lazy_truncate_lock(onerel, state))
			return;

		/* Someone extended the table meanwhile: the new pages are in use. */
		if (RelationGetNumberOfBlocks(onerel) != old_rel_pages)
		{
			UnlockRelation(onerel, AccessExclusiveLock);
			return;
		}

		new_rel_pages = count_nondeletable_pages(onerel, state);
		if (new_rel_pages >= old_rel_pages)
		{
			UnlockRelation(onerel, AccessExclusiveLock);
			return;
		}

		RelationTruncate(onerel, new_rel_pages);
		// Released at once so that waiting processes can go on. If the lock cannot be had again,
		// the truncation done so far stands.
		UnlockRelation(onerel, AccessExclusiveLock);
		state->pages_truncated += old_rel_pages - new_rel_pages;
		state->table_pages = new_rel_pages;
		ereport(elevel, (errmsg("\"%s\": truncated %u to %u pages", RelationGetRelationName(onerel), old_rel_pages,
								new_rel_pages),
						 errdetail("%s.", vq_rusage_show(&ru0))));
		// The next round resumes from the shortened end. With 10000 pages, nonempty_end at 2000
		// and a waiter noticed at block 6400, this round cuts to 6400 and the next one scans down
		// from there.
		old_rel_pages = new_rel_pages;
	} while (new_rel_pages > state->nonempty_end && state->waiter_seen);
}

/* True when some line pointer of the page is in use. */
static bool
page_has_used_items(const char *page)
{
	if (PageIsNew(page) || page_is_empty(page))
		return false;

	const OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

	// Dead line pointers count as used, so a page that the heap pass had to leave alone is not cut
	// off.
	for (OffsetNumber offnum = FirstOffsetNumber; offnum <= maxoff; offnum++)
	{
		if (ItemIdIsUsed(PageGetItemId(const_cast<char *>(page), offnum)))
			return true;
	}
	return false;
}

/*
 * Scans back from the end for the last page still in use, and gives way
 * (at a multiple of 32 blocks, at most every 20 ms) when another process
 * queues for a lock on the table: the pages verified so far are truncated.
 */
static BlockNumber
count_nondeletable_pages(Relation onerel, LazyVacuumState *state)
{
	// Every block at or above blkno has been found unused under the exclusive lock, so any value
	// of it is a valid new length. The pages are read again because tuples may have been added
	// after the heap scan passed.
	BlockNumber blkno = state->table_pages;
	TimestampTz starttime = GetCurrentTimestamp();

	while (blkno > state->nonempty_end)
	{
		if (blkno % kTruncateCheckBlocks == 0)
		{
			const TimestampTz currenttime = GetCurrentTimestamp();

			if (TimestampDifferenceExceeds(starttime, currenttime, kTruncateCheckIntervalMs))
			{
				if (LockHasWaitersRelation(onerel, AccessExclusiveLock))
				{
					ereport(elevel, (errmsg("\"%s\": suspending truncate due to conflicting lock request",
											RelationGetRelationName(onerel))));
					state->waiter_seen = true;
					return blkno;
				}
				starttime = currenttime;
			}
		}

		// Only interrupts are checked here, without the cost-based delay, since sleeping with the
		// exclusive lock held would stall all users of the table.
		InterruptCheck();
		blkno--;

		Buffer		buf = ReadBufferExtended(onerel, MAIN_FORKNUM, blkno, RBM_NORMAL, vac_strategy);

		LockBuffer(buf, BUFFER_LOCK_SHARE);

		const bool	used = page_has_used_items(BufferGetPage(buf));

		UnlockReleaseBuffer(buf);
		if (used)
			return blkno + 1;
	}
	return state->nonempty_end;
}

static void
lazy_alloc_dead_tid_array(LazyVacuumState *state, BlockNumber relblocks)
{
	state->dead_capacity = vq_lazy_dead_tid_capacity(state->has_index, relblocks);
	state->dead_count = 0;
	state->dead_tids = palloc_array<ItemPointerData>(state->dead_capacity);
}

static void
lazy_remember_dead_tid(LazyVacuumState *state, const ItemPointerData *itemptr)
{
	/* An index cycle runs before the array can fill, so this never drops an entry in practice. */
	if (state->dead_count < state->dead_capacity)
		state->dead_tids[state->dead_count++] = *itemptr;
}

/* The bulk-delete callback: the entries are sorted by block, then offset. */
static bool
lazy_tid_is_dead(ItemPointer itemptr, void *state)
{
	// Called for index entries during bulk deletion, hence the binary search: a million gathered
	// tuples take about 20 comparisons. The match, if any, stays within lo up to but not including
	// hi, and an empty array gives false.
	const auto *vacrelstats = static_cast<const LazyVacuumState *>(state);
	const ItemPointerData *lo = vacrelstats->dead_tids;
	const ItemPointerData *hi = lo + vacrelstats->dead_count;

	while (lo < hi)
	{
		const ItemPointerData *mid = lo + (hi - lo) / 2;
		const int32 cmp = ItemPointerCompare(itemptr, mid);

		if (cmp == 0)
			return true;
		if (cmp < 0)
			hi = mid;
		else
			lo = mid + 1;
	}
	return false;
}

// Applies the same rules as lazy_scan_page_items, and the two must stay in step. It stops at the
// first obstacle, so the cutoff is complete only when the result is true; a page without tuples
// gives true and an invalid cutoff.
static bool
heap_page_is_all_visible(Buffer buf, TransactionId *visibility_cutoff_xid)
{
	Page		page = BufferGetPage(buf);
	const OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

	*visibility_cutoff_xid = InvalidTransactionId;
	for (OffsetNumber offnum = FirstOffsetNumber; offnum <= maxoff; offnum++)
	{
		ItemId		itemid = PageGetItemId(page, offnum);

		if (!ItemIdIsUsed(itemid) || ItemIdIsRedirected(itemid))
			continue;
		if (ItemIdIsDead(itemid))
			return false;

		HeapTupleHeader tuple = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, itemid));

		switch (HeapTupleSatisfiesVacuum(tuple, OldestXmin, buf))
		{
			case VacuumStateLive:
			{
				const TransactionId xmin = heap_xmin(tuple);

				if ((tuple->t_infomask & HEAP_XMIN_COMMITTED) == 0 || !TransactionIdPrecedes(xmin, OldestXmin))
					return false;
				if (!TransactionIdIsValid(*visibility_cutoff_xid) || TransactionIdFollows(xmin, *visibility_cutoff_xid))
					*visibility_cutoff_xid = xmin;
				break;
			}
			case VacuumStateDead:
			case VacuumStateRecentlyDead:
			case VacuumStateInsertInProgress:
			case VacuumStateDeleteInProgress:
				return false;
			default:
				elog(ERROR, "unexpected HeapTupleSatisfiesVacuum result");
				__builtin_unreachable();
		}
	}
	return true;
}

// Reads the page only, so a shared lock is enough. It tests against the same limits that the
// freeze plans use.
static bool
page_has_freezable_tuples(Buffer buf)
{
	Page		page = BufferGetPage(buf);

	if (PageIsNew(page) || page_is_empty(page))
		return false;

	const OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

	for (OffsetNumber offnum = FirstOffsetNumber; offnum <= maxoff; offnum++)
	{
		ItemId		itemid = PageGetItemId(page, offnum);

		// Only normal line pointers have a tuple header that could hold an old id.
		if (!ItemIdIsNormal(itemid))
			continue;
		if (heap_tuple_needs_freeze(reinterpret_cast<HeapTupleHeader>(PageGetItem(page, itemid)), FreezeLimit,
									MultiXactCutoff, buf))
			return true;
	}
	return false;
}
