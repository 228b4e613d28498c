/*
 * heapam.cpp
 *	  Heap access: opening and closing relations, sequential scans, fetching
 *	  one row version by its locator, searching a HOT chain and following an
 *	  update chain to its newest visible version.
 *
 * Between calls a scan holds one pin on its current block and no content
 * lock; a page is share-locked only while it is read (one page visit in
 * page-at-a-time mode, one step otherwise).  The pin keeps line pointers
 * and tuple storage in place, since pruning needs a cleanup lock.
 */
#include "vortaq.h"

#include <algorithm>
#include <cstring>

#include "access/heapam.h"
#include "access/syncscan.h"
#include "access/transam.h"
#include "catalog/namespace.h"
#include "catalog/vq_class.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/tidbitmap.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/lmgr.h"
#include "storage/predicate.h"
#include "storage/procarray.h"
#include "utils/elog.h"
#include "utils/inval.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/syscache.h"
#include "utils/tqual.h"
#include "vqmaster/vqstat.h"

/* ---------------- opening and closing ---------------- */

/* The entry of an already locked relation, with its statistics record attached. */
static Relation
open_locked_relation(Oid relationId)
{
	Relation	relation = RelationIdGetRelation(relationId);

	if (relation == nullptr)
		elog(ERROR, "could not open relation with OID %u", relationId);
	if (relation->classRow->relpersistence == RELPERSISTENCE_TEMP)
		MyXactAccessedTempRel = true;
	vqstat_initstats(relation);
	return relation;
}

Relation
relation_open(Oid relationId, int32 lockmode)
{
	if (lockmode != NoLock)
		LockRelationOid(relationId, lockmode);
	return open_locked_relation(relationId);
}

Relation
try_relation_open(Oid relationId, int32 lockmode)
{
	if (lockmode != NoLock)
		LockRelationOid(relationId, lockmode);
	if (!SearchSysCacheExists(RelationByOid, ObjectIdGetDatum(relationId)))
	{
		if (lockmode != NoLock)
			UnlockRelationOid(relationId, lockmode);
		return nullptr;
	}
	return open_locked_relation(relationId);
}

Relation
relation_openrv_extended(const RangeVar *relation, int32 lockmode, bool missing_ok)
{
	/*
	 * Changes made without a lock (privileges) are seen only once their
	 * invalidation messages are read; a lock is the moment to do so.
	 */
	if (lockmode != NoLock)
		AcceptInvalidationMessages();
	Oid			relid = RangeVarGetRelidExtended(relation, lockmode, missing_ok, false, nullptr, nullptr);

	if (!OidIsValid(relid))
		return nullptr;
	return open_locked_relation(relid);
}

Relation
relation_openrv(const RangeVar *relation, int32 lockmode)
{
	return relation_openrv_extended(relation, lockmode, false);
}

void
relation_close(Relation relation, int32 lockmode)
{
	LockRelId	relid = relation->lockInfo.lockRelId;

	RelationClose(relation);
	if (lockmode != NoLock)
		UnlockRelationId(&relid, lockmode);
}

/*
 * Refuses the relation kinds that have no heap.  The lock and reference
 * already taken go with the error's transaction clean-up.
 */
static Relation
check_heap_kind(Relation relation)
{
	if (relation == nullptr)
		return nullptr;
	char		kind = RelationGetForm(relation)->relkind;

	if (kind == RELKIND_INDEX)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("\"%s\" is an index", RelationGetRelationName(relation))));
	if (kind == RELKIND_COMPOSITE_TYPE)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("\"%s\" is a composite type", RelationGetRelationName(relation))));
	return relation;
}

Relation
heap_open(Oid relationId, int32 lockmode)
{
	return check_heap_kind(relation_open(relationId, lockmode));
}

Relation
heap_openrv(const RangeVar *relation, int32 lockmode)
{
	return check_heap_kind(relation_openrv(relation, lockmode));
}

Relation
heap_openrv_extended(const RangeVar *relation, int32 lockmode, bool missing_ok)
{
	return check_heap_kind(relation_openrv_extended(relation, lockmode, missing_ok));
}

/* ---------------- helpers of the row-version walks ---------------- */

static inline bool
page_is_all_visible(Page page)
{
	return (reinterpret_cast<PageHeader>(page)->pd_flags & PD_ALL_VISIBLE) != 0;
}

static inline bool
tuple_is_visible(HeapTuple tuple, Snapshot snapshot, Buffer buffer)
{
	return snapshot->visibility_routine(tuple->t_data, snapshot, buffer);
}

/* ---------------- sequential scans ---------------- */

/*
 * Whether the tuple passes every key: a null key argument or a null column
 * fails, otherwise the key's function decides, column value first.
 */
static bool
tuple_passes_keys(HeapTuple tuple, TupleDesc desc, int nkeys, ScanKey keys)
{
	for (int i = 0; i < nkeys; i++)
	{
		ScanKey		key = &keys[i];
		bool		isnull;

		if (key->sk_flags & SK_ISNULL)
			return false;
		Datum		value = heap_getattr(tuple, key->sk_attno, desc, &isnull);

		if (isnull)
			return false;
		if (!DatumGetBool(FunctionCall2Coll(&key->sk_func, key->sk_collation, value, key->sk_argument)))
			return false;
	}
	return true;
}

/* Sets up a scan for its first run (is_rescan false) or for a restart. */
static void
initscan(HeapScanDescriptor scan, ScanKey key, bool is_rescan)
{
	Relation	rel = scan->rs_rd;

	scan->rs_nblocks = RelationGetNumberOfBlocks(rel);

	/* Only scans of tables above a quarter of the pool use the ring and a shared start. */
	bool		large = vq_scan_is_large(rel, scan->rs_nblocks);

	if (scan->rs_allow_strat && large)
	{
		if (scan->rs_strategy == nullptr)
			scan->rs_strategy = GetAccessStrategy(BAS_BULKREAD);
	}
	else if (scan->rs_strategy != nullptr)
	{
		FreeAccessStrategy(scan->rs_strategy);
		scan->rs_strategy = nullptr;
	}

	if (is_rescan)
	{
		/*
		 * A restart keeps its start block, so repeated runs of a synchronised
		 * scan start where the first did -- unless the table has shrunk
		 * below it meanwhile, when the scan starts at block 0.
		 */
		scan->rs_syncscan = scan->rs_allow_sync && large && synchronize_seqscans;
		if (scan->rs_startblock >= scan->rs_nblocks)
			scan->rs_startblock = 0;
	}
	else
		scan->rs_startblock = vq_sync_scan_start(rel, scan->rs_nblocks, scan->rs_allow_sync, &scan->rs_syncscan);

	scan->rs_inited = false;
	scan->rs_ctup.t_data = nullptr;
	ItemPointerSetInvalid(&scan->rs_ctup.t_self);
	scan->rs_cbuf = InvalidBuffer;
	scan->rs_cblock = InvalidBlockNumber;
	ItemPointerSetInvalid(&scan->rs_mctid);
	scan->rs_ahead.bitmap = nullptr;

	if (key != nullptr && scan->rs_nkeys > 0)
		memcpy(scan->rs_key, key, sizeof(ScanKeyData) * static_cast<size_t>(scan->rs_nkeys));

	if (!scan->rs_bitmapscan)
		vqstat_count_heap_scan(rel->statsInfo);
}

static HeapScanDescriptor
heap_beginscan_internal(Relation relation, Snapshot snapshot, int nkeys, ScanKey key, bool allow_strat,
						bool allow_sync, bool is_bitmapscan)
{
	RelationIncrementReferenceCount(relation);

	HeapScanDescriptor scan = static_cast<HeapScanDescriptor>(palloc(sizeof(HeapScanDescriptorData)));

	scan->rs_rd = relation;
	scan->rs_snapshot = snapshot;
	scan->rs_nkeys = nkeys;
	scan->rs_bitmapscan = is_bitmapscan;
	scan->rs_pageatatime = snapshot->visibility_routine == HeapTupleSatisfiesMVCC;
	scan->rs_allow_strat = allow_strat;
	scan->rs_allow_sync = allow_sync;
	scan->rs_strategy = nullptr;
	scan->rs_syncscan = false;
	scan->rs_startblock = 0;
	scan->rs_cindex = 0;
	scan->rs_mindex = 0;
	scan->rs_ntuples = 0;

	/* A bitmap scan locks the tuples it visits, not the whole relation. */
	if (!is_bitmapscan)
		PredicateLockRelation(relation, snapshot);

	scan->rs_ctup.t_tableOid = RelationGetRelid(relation);
	scan->rs_key = nkeys > 0 ? static_cast<ScanKey>(palloc(sizeof(ScanKeyData) * static_cast<size_t>(nkeys)))
		: nullptr;
	initscan(scan, key, false);
	return scan;
}

HeapScanDescriptor
heap_beginscan(Relation relation, Snapshot snapshot, int nkeys, ScanKey key)
{
	return heap_beginscan_internal(relation, snapshot, nkeys, key, true, true, false);
}

HeapScanDescriptor
heap_beginscan_strat(Relation relation, Snapshot snapshot, int nkeys, ScanKey key, bool allow_strat,
					 bool allow_sync)
{
	return heap_beginscan_internal(relation, snapshot, nkeys, key, allow_strat, allow_sync, false);
}

HeapScanDescriptor
heap_beginscan_bm(Relation relation, Snapshot snapshot, int nkeys, ScanKey key)
{
	return heap_beginscan_internal(relation, snapshot, nkeys, key, false, false, true);
}

/* Exact page: the line of each entry's visible chain member. */
static int
visible_lines_of_exact_page(HeapScanDescriptor scan, const TIDBitmapResult *entry, Buffer buffer)
{
	int			count = 0;

	for (int i = 0; i < entry->tuple_count; i++)
	{
		ItemPointerData tid;
		HeapTupleData member;

		ItemPointerSet(&tid, entry->block_number, entry->offsets[i]);
		if (heap_hot_search_buffer(&tid, scan->rs_rd, buffer, scan->rs_snapshot, &member, nullptr, true))
			scan->rs_vistuples[count++] = ItemPointerGetOffsetNumber(&tid);
	}
	return count;
}

/* Lossy page: every normal line whose row the snapshot sees; chains are not followed. */
static int
visible_lines_of_lossy_page(HeapScanDescriptor scan, BlockNumber block, Buffer buffer)
{
	Relation	relation = scan->rs_rd;
	Snapshot	snapshot = scan->rs_snapshot;
	Page		page = BufferGetPage(buffer);
	const OffsetNumber lines = PageGetMaxOffsetNumber(page);
	HeapTupleData row;
	int			count = 0;

	row.t_tableOid = RelationGetRelid(relation);
	for (OffsetNumber offnum = FirstOffsetNumber; offnum <= lines; offnum++)
	{
		if (!ItemIdIsNormal(PageGetItemId(page, offnum)))
			continue;
		vq_heap_point_at_item(&row, page, block, offnum);

		const bool	visible = snapshot->visibility_routine(row.t_data, snapshot, buffer);

		if (visible)
		{
			scan->rs_vistuples[count++] = offnum;
			PredicateLockTuple(relation, &row, snapshot);
		}
		CheckForSerializableConflictOut(visible, relation, &row, buffer, snapshot);
	}
	return count;
}

/* Loads the page of a bitmap entry; hint: the buffer a look-ahead found for it, or InvalidBuffer. */
static void
load_bitmap_page(HeapScanDescriptor scan, const TIDBitmapResult *entry, Buffer hint)
{
	const BlockNumber block = entry->block_number;

	scan->rs_cbuf = vq_release_and_read_buffer_hinted(scan->rs_cbuf, scan->rs_rd, block, hint);
	scan->rs_cblock = block;

	const Buffer buffer = scan->rs_cbuf;

	heap_page_prune_opt(scan->rs_rd, buffer, RecentGlobalXmin);
	LockBuffer(buffer, BUFFER_LOCK_SHARE);
	scan->rs_ntuples = entry->tuple_count >= 0 ? visible_lines_of_exact_page(scan, entry, buffer)
		: visible_lines_of_lossy_page(scan, block, buffer);
	LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
}

void
heap_bitmap_load_page(HeapScanDescriptor scan, const TIDBitmapResult *entry)
{
	load_bitmap_page(scan, entry, InvalidBuffer);
}

void
heap_bitmap_begin(HeapScanDescriptor scan, const TIDBitmapCursor *cursor)
{
	HeapBitmapAhead *ahead = &scan->rs_ahead;

	ahead->bitmap = RelationUsesLocalBuffers(scan->rs_rd) ? nullptr : cursor->bitmap;
	ahead->at = cursor->at;
	ahead->visited = 0;
	ahead->taken = 0;
	ahead->done = false;
}

/* Pages ahead of the visit at which each step of the look-ahead is taken. */
constexpr uint32 kAheadHash = 12;	/* hash the page, fetch its bucket */
constexpr uint32 kAheadChain = 8;	/* fetch the bucket's first entry */
constexpr uint32 kAheadLookup = 4;	/* look the page up, fetch its headers and line pointer */
constexpr uint32 kAheadRows = 1;	/* fetch its content lock and row */
static_assert(kAheadHash < kHeapBitmapAheadSlots && kAheadChain < kAheadHash && kAheadLookup < kAheadChain &&
			  kAheadRows < kAheadLookup);

/* The slot of page n of the iteration when it has been taken ahead, else null. */
static inline HeapBitmapAheadSlot *
ahead_slot(HeapBitmapAhead *ahead, uint32 n)
{
	return n < ahead->taken ? &ahead->slots[n % kHeapBitmapAheadSlots] : nullptr;
}

/*
 * One step of the look-ahead as the scan's cursor hands out the page of
 * `block`: the hint for that page, and every later page moved on by one
 * step.  Page n of the iteration is the n-th block both positions give.
 */
static Buffer
bitmap_ahead_step(HeapScanDescriptor scan, BlockNumber block)
{
	HeapBitmapAhead *ahead = &scan->rs_ahead;
	const uint32 now = ahead->visited++;
	const HeapBitmapAheadSlot *current = ahead_slot(ahead, now);
	const Buffer hint = current != nullptr && current->block == block ? current->hint : InvalidBuffer;

	while (!ahead->done && ahead->taken <= now + kAheadHash)
	{
		HeapBitmapAheadSlot *slot = &ahead->slots[ahead->taken % kHeapBitmapAheadSlots];

		slot->block = tbm_next_block(ahead->bitmap, &ahead->at, &slot->first_line);
		if (slot->block == InvalidBlockNumber)
		{
			ahead->done = true;
			break;
		}
		slot->in_table = slot->block < scan->rs_nblocks;
		slot->hint = InvalidBuffer;
		if (slot->in_table)
			slot->hash = vq_buffer_ahead_hash(scan->rs_rd, slot->block);
		ahead->taken++;
	}

	HeapBitmapAheadSlot *slot;

	if ((slot = ahead_slot(ahead, now + kAheadChain)) != nullptr && slot->in_table)
		vq_buffer_ahead_chain(slot->hash);
	if ((slot = ahead_slot(ahead, now + kAheadLookup)) != nullptr && slot->in_table)
		slot->hint = vq_buffer_ahead_lookup(scan->rs_rd, slot->block, slot->hash, slot->first_line);
	if ((slot = ahead_slot(ahead, now + kAheadRows)) != nullptr)
		vq_buffer_ahead_rows(slot->hint, slot->first_line);
	return hint;
}

TIDBitmapResult *
heap_bitmap_next_page(HeapScanDescriptor scan, TIDBitmapCursor *cursor)
{
	TIDBitmapResult *entry;

	while ((entry = tbm_iterate(cursor)) != nullptr)
	{
		const Buffer hint = scan->rs_ahead.bitmap == cursor->bitmap
			? bitmap_ahead_step(scan, entry->block_number) : InvalidBuffer;

		if (entry->block_number >= scan->rs_nblocks)
			continue;
		load_bitmap_page(scan, entry, hint);
		return entry;
	}
	return nullptr;
}

void
heap_rescan(HeapScanDescriptor scan, ScanKey key)
{
	if (BufferIsValid(scan->rs_cbuf))
		ReleaseBuffer(scan->rs_cbuf);
	initscan(scan, key, true);
}

void
heap_endscan(HeapScanDescriptor scan)
{
	if (BufferIsValid(scan->rs_cbuf))
		ReleaseBuffer(scan->rs_cbuf);
	RelationDecrementReferenceCount(scan->rs_rd);
	if (scan->rs_key != nullptr)
		pfree(scan->rs_key);
	if (scan->rs_strategy != nullptr)
		FreeAccessStrategy(scan->rs_strategy);
	pfree(scan);
}

/*
 * Moves the scan to block `block`: pins it through the scan's ring and, in
 * page-at-a-time mode, lets pruning run and lists the visible offsets.
 */
static void
heapgetpage(HeapScanDescriptor scan, BlockNumber block)
{
	if (BufferIsValid(scan->rs_cbuf))
	{
		ReleaseBuffer(scan->rs_cbuf);
		scan->rs_cbuf = InvalidBuffer;
	}
	InterruptCheck();

	scan->rs_cbuf = ReadBufferExtended(scan->rs_rd, MAIN_FORKNUM, block, RBM_NORMAL, scan->rs_strategy);
	scan->rs_cblock = block;
	if (!scan->rs_pageatatime)
		return;

	Buffer		buffer = scan->rs_cbuf;
	Snapshot	snapshot = scan->rs_snapshot;

	heap_page_prune_opt(scan->rs_rd, buffer, RecentGlobalXmin);
	LockBuffer(buffer, BUFFER_LOCK_SHARE);

	Page		page = BufferGetPage(buffer);
	OffsetNumber lines = PageGetMaxOffsetNumber(page);

	/* An all-visible page needs no check, unless the snapshot was taken in recovery. */
	bool		all_visible = page_is_all_visible(page) && !snapshot->taken_in_recovery;
	HeapTupleData loctup;
	int			ntup = 0;

	Assert(snapshot->visibility_routine == HeapTupleSatisfiesMVCC);
	loctup.t_tableOid = RelationGetRelid(scan->rs_rd);
	for (OffsetNumber lineoff = FirstOffsetNumber; lineoff <= lines; lineoff++)
	{
		if (!ItemIdIsNormal(PageGetItemId(page, lineoff)))
			continue;
		vq_heap_point_at_item(&loctup, page, block, lineoff);

		/* A page-at-a-time scan has an MVCC snapshot: a settled row is visible without the call. */
		bool		valid = all_visible || HeapTupleIsSettledForMVCC(loctup.t_data, snapshot) ||
			tuple_is_visible(&loctup, snapshot, buffer);

		CheckForSerializableConflictOut(valid, scan->rs_rd, &loctup, buffer, snapshot);
		if (valid)
			scan->rs_vistuples[ntup++] = lineoff;
	}
	LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
	scan->rs_ntuples = ntup;
}

/* Ends a run of the scan: no pin, no current block or tuple, not started. */
static void
finish_run(HeapScanDescriptor scan)
{
	if (BufferIsValid(scan->rs_cbuf))
		ReleaseBuffer(scan->rs_cbuf);
	scan->rs_cbuf = InvalidBuffer;
	scan->rs_cblock = InvalidBlockNumber;
	scan->rs_ctup.t_data = nullptr;
	scan->rs_inited = false;
}

/*
 * The block after `block` in the direction; true when the scan has come
 * back to its start (the run is over).  Forward steps of a synchronised
 * scan report the new block, the finishing one too.
 */
static bool
next_block(HeapScanDescriptor scan, ScanDirection dir, BlockNumber *block)
{
	bool		finished;

	if (dir == BackwardScanDirection)
	{
		finished = *block == scan->rs_startblock;
		*block = (*block == 0 ? scan->rs_nblocks : *block) - 1;
	}
	else
	{
		(*block)++;
		if (*block >= scan->rs_nblocks)
			*block = 0;
		finished = *block == scan->rs_startblock;
		if (scan->rs_syncscan)
			ss_report_location(scan->rs_rd, *block);
	}
	return finished;
}

/*
 * The first block of a run, or false when the table is empty.  A backward
 * run starts just before the start block and never reports positions.
 */
static bool
first_block(HeapScanDescriptor scan, ScanDirection dir, BlockNumber *block)
{
	if (scan->rs_nblocks == 0)
		return false;
	if (dir == BackwardScanDirection)
	{
		scan->rs_syncscan = false;
		*block = (scan->rs_startblock > 0 ? scan->rs_startblock : scan->rs_nblocks) - 1;
	}
	else
		*block = scan->rs_startblock;
	return true;
}

/*
 * Re-points the current tuple at its line pointer, loading its block when
 * it is not the current one (a no-movement step; nothing is re-tested).
 */
static void
refetch_current(HeapScanDescriptor scan)
{
	HeapTuple	tuple = &scan->rs_ctup;
	BlockNumber block = ItemPointerGetBlockNumber(&tuple->t_self);

	if (block != scan->rs_cblock)
		heapgetpage(scan, block);
	LockBuffer(scan->rs_cbuf, BUFFER_LOCK_SHARE);
	vq_heap_point_at_item(tuple, BufferGetPage(scan->rs_cbuf), block, ItemPointerGetOffsetNumber(&tuple->t_self));
	LockBuffer(scan->rs_cbuf, BUFFER_LOCK_UNLOCK);
}

/*
 * One forward or backward step of a tuple-at-a-time scan: every normal line
 * pointer is judged under a share lock.
 */
static void
heapgettup(HeapScanDescriptor scan, ScanDirection dir)
{
	HeapTuple	tuple = &scan->rs_ctup;
	Snapshot	snapshot = scan->rs_snapshot;
	BlockNumber block;
	OffsetNumber lineoff;

	bool		backward = dir == BackwardScanDirection;
	bool		fresh = !scan->rs_inited;

	if (fresh)
	{
		if (!first_block(scan, dir, &block))
		{
			tuple->t_data = nullptr;
			return;
		}
		heapgetpage(scan, block);
		scan->rs_inited = true;
	}
	else
		block = scan->rs_cblock;

	LockBuffer(scan->rs_cbuf, BUFFER_LOCK_SHARE);
	Page		page = BufferGetPage(scan->rs_cbuf);
	OffsetNumber lines = PageGetMaxOffsetNumber(page);
	int			linesleft;

	if (fresh)
		lineoff = backward ? lines : FirstOffsetNumber;
	else
	{
		OffsetNumber cur = ItemPointerGetOffsetNumber(&tuple->t_self);

		/* A page may have gained lines since; backward never looks past the current one. */
		lineoff = backward ? static_cast<OffsetNumber>(std::min<int>(cur - 1, lines)) : cur + 1;
	}
	linesleft = backward ? lineoff : lines - lineoff + 1;

	for (;;)
	{
		for (; linesleft > 0; linesleft--, lineoff = static_cast<OffsetNumber>(lineoff + (backward ? -1 : 1)))
		{
			if (!ItemIdIsNormal(PageGetItemId(page, lineoff)))
				continue;
			vq_heap_point_at_item(tuple, page, block, lineoff);

			bool		valid = tuple_is_visible(tuple, snapshot, scan->rs_cbuf);

			CheckForSerializableConflictOut(valid, scan->rs_rd, tuple, scan->rs_cbuf, snapshot);
			if (valid && scan->rs_nkeys > 0)
				valid = tuple_passes_keys(tuple, RelationGetDescr(scan->rs_rd), scan->rs_nkeys, scan->rs_key);
			if (valid)
			{
				LockBuffer(scan->rs_cbuf, BUFFER_LOCK_UNLOCK);
				return;
			}
		}
		LockBuffer(scan->rs_cbuf, BUFFER_LOCK_UNLOCK);

		if (next_block(scan, dir, &block))
		{
			finish_run(scan);
			return;
		}
		heapgetpage(scan, block);
		LockBuffer(scan->rs_cbuf, BUFFER_LOCK_SHARE);
		page = BufferGetPage(scan->rs_cbuf);
		lines = PageGetMaxOffsetNumber(page);
		linesleft = lines;
		lineoff = backward ? lines : FirstOffsetNumber;
	}
}

/*
 * One forward or backward step of a page-at-a-time scan, over the visible
 * offsets each page load listed.
 */
static void
heapgettup_pagemode(HeapScanDescriptor scan, ScanDirection dir)
{
	HeapTuple	tuple = &scan->rs_ctup;
	BlockNumber block;
	int			lineindex;

	bool		backward = dir == BackwardScanDirection;

	if (!scan->rs_inited)
	{
		if (!first_block(scan, dir, &block))
		{
			tuple->t_data = nullptr;
			return;
		}
		heapgetpage(scan, block);
		scan->rs_inited = true;
		lineindex = backward ? scan->rs_ntuples - 1 : 0;
	}
	else
	{
		block = scan->rs_cblock;
		lineindex = scan->rs_cindex + (backward ? -1 : 1);
	}

	for (;;)
	{
		Page		page = BufferGetPage(scan->rs_cbuf);
		int			linesleft = backward ? lineindex + 1 : scan->rs_ntuples - lineindex;

		for (; linesleft > 0; linesleft--, lineindex += backward ? -1 : 1)
		{
			vq_heap_point_at_item(tuple, page, block, scan->rs_vistuples[lineindex]);
			if (scan->rs_nkeys == 0 ||
				tuple_passes_keys(tuple, RelationGetDescr(scan->rs_rd), scan->rs_nkeys, scan->rs_key))
			{
				scan->rs_cindex = lineindex;
				return;
			}
		}

		if (next_block(scan, dir, &block))
		{
			finish_run(scan);
			return;
		}
		heapgetpage(scan, block);
		lineindex = backward ? scan->rs_ntuples - 1 : 0;
	}
}

HeapTuple
heap_getnext_general(HeapScanDescriptor scan, ScanDirection direction)
{
	if (direction == NoMovementScanDirection)
	{
		if (!scan->rs_inited)
			scan->rs_ctup.t_data = nullptr;
		else
			refetch_current(scan);
	}
	else if (scan->rs_pageatatime)
		heapgettup_pagemode(scan, direction);
	else
		heapgettup(scan, direction);

	if (scan->rs_ctup.t_data == nullptr)
		return nullptr;
	vqstat_count_heap_getnext(scan->rs_rd->statsInfo);
	return &scan->rs_ctup;
}

void
heap_markpos(HeapScanDescriptor scan)
{
	if (scan->rs_ctup.t_data != nullptr)
	{
		scan->rs_mctid = scan->rs_ctup.t_self;
		if (scan->rs_pageatatime)
			scan->rs_mindex = scan->rs_cindex;
	}
	else
		ItemPointerSetInvalid(&scan->rs_mctid);
}

void
heap_restrpos(HeapScanDescriptor scan)
{
	if (ItemPointerGetOffsetNumber(&scan->rs_mctid) == InvalidOffsetNumber)
	{
		finish_run(scan);
		return;
	}
	scan->rs_inited = true;
	scan->rs_ctup.t_self = scan->rs_mctid;
	if (scan->rs_pageatatime)
		scan->rs_cindex = scan->rs_mindex;
	refetch_current(scan);
}

/* ---------------- single row versions ---------------- */

/*
 * Fetches the version tuple->t_self names.  Visible: true, with the pinned
 * buffer in *userbuf (the caller releases it).  Otherwise false; an offset
 * out of range or a line pointer that is not normal leaves t_data null (a
 * vacuum may have removed the row), an invisible version leaves t_data
 * pointing at it; keep_buf hands back the pinned buffer, else *userbuf is
 * InvalidBuffer.
 */
bool
heap_fetch(Relation relation, Snapshot snapshot, HeapTuple tuple, Buffer *userbuf, bool keep_buf,
		   Relation stats_relation)
{
	ItemPointer tid = &tuple->t_self;
	Buffer		buffer = ReadBuffer(relation, ItemPointerGetBlockNumber(tid));

	LockBuffer(buffer, BUFFER_LOCK_SHARE);
	Page		page = BufferGetPage(buffer);
	OffsetNumber offnum = ItemPointerGetOffsetNumber(tid);

	if (offnum < FirstOffsetNumber || offnum > PageGetMaxOffsetNumber(page) ||
		!ItemIdIsNormal(PageGetItemId(page, offnum)))
	{
		LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
		if (keep_buf)
			*userbuf = buffer;
		else
		{
			ReleaseBuffer(buffer);
			*userbuf = InvalidBuffer;
		}
		tuple->t_data = nullptr;
		return false;
	}

	vq_heap_point_at_item(tuple, page, ItemPointerGetBlockNumber(tid), offnum);
	tuple->t_tableOid = RelationGetRelid(relation);

	bool		valid = tuple_is_visible(tuple, snapshot, buffer);

	if (valid)
		PredicateLockTuple(relation, tuple, snapshot);
	CheckForSerializableConflictOut(valid, relation, tuple, buffer, snapshot);
	LockBuffer(buffer, BUFFER_LOCK_UNLOCK);

	if (valid)
	{
		*userbuf = buffer;
		if (stats_relation != nullptr)
			vqstat_count_heap_fetch(stats_relation->statsInfo);
		return true;
	}
	if (keep_buf)
		*userbuf = buffer;
	else
	{
		ReleaseBuffer(buffer);
		*userbuf = InvalidBuffer;
	}
	return false;
}

/*
 * Walks the HOT chain that starts at tid on the pinned, locked page and
 * returns its member visible to the snapshot (its offset written into tid).
 * A later call (first_call false) starts at the member returned last and
 * skips it.  *all_dead, when given, ends true only when the whole chain was
 * walked from its start and every member is surely dead to everyone.
 */
bool
heap_hot_search_buffer(ItemPointer tid, Relation relation, Buffer buffer, Snapshot snapshot,
					   HeapTuple heapTuple, bool *all_dead, bool first_call)
{
	Page		page = BufferGetPage(buffer);
	BlockNumber block = ItemPointerGetBlockNumber(tid);
	OffsetNumber offnum = ItemPointerGetOffsetNumber(tid);
	TransactionId prev_xmax = InvalidTransactionId;
	bool		at_chain_start = first_call;
	bool		skip = !first_call;

	if (all_dead != nullptr)
		*all_dead = first_call;

	while (offnum >= FirstOffsetNumber && offnum <= PageGetMaxOffsetNumber(page))
	{
		ItemId		lp = PageGetItemId(page, offnum);

		if (!ItemIdIsNormal(lp))
		{
			/* A redirect is the chain's root; it is followed only from there. */
			if (ItemIdIsRedirected(lp) && at_chain_start)
			{
				offnum = ItemIdGetRedirect(lp);
				at_chain_start = false;
				skip = false;
				continue;
			}
			break;
		}

		vq_heap_point_at_item(heapTuple, page, block, offnum);
		heapTuple->t_tableOid = RelationGetRelid(relation);

		/* A heap-only tuple is never a chain's start: the locator is stale. */
		if (at_chain_start && heap_is_heap_only(heapTuple->t_data))
			break;
		/* The slot was reused after pruning broke the chain. */
		if (TransactionIdIsValid(prev_xmax) && !TransactionIdEquals(prev_xmax, heap_xmin(heapTuple->t_data)))
			break;

		if (!skip)
		{
			bool		valid = tuple_is_visible(heapTuple, snapshot, buffer);

			CheckForSerializableConflictOut(valid, relation, heapTuple, buffer, snapshot);
			if (valid)
			{
				ItemPointerSet(tid, block, offnum);
				PredicateLockTuple(relation, heapTuple, snapshot);
				if (all_dead != nullptr)
					*all_dead = false;
				return true;
			}
		}

		if (all_dead != nullptr && *all_dead && !HeapTupleIsSurelyDead(heapTuple->t_data, RecentGlobalXmin))
			*all_dead = false;

		if (!heap_is_hot_updated(heapTuple->t_data))
			break;
		/* The chain never leaves the page. */
		offnum = ItemPointerGetOffsetNumber(&heapTuple->t_data->t_ctid);
		at_chain_start = false;
		skip = false;
		prev_xmax = heap_update_xid(heapTuple->t_data);
	}
	return false;
}

bool
heap_hot_search(ItemPointer tid, Relation relation, Snapshot snapshot, bool *all_dead)
{
	Buffer		buffer = ReadBuffer(relation, ItemPointerGetBlockNumber(tid));
	HeapTupleData heapTuple;

	LockBuffer(buffer, BUFFER_LOCK_SHARE);
	bool		result = heap_hot_search_buffer(tid, relation, buffer, snapshot, &heapTuple, all_dead, true);

	LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
	ReleaseBuffer(buffer);
	return result;
}

/*
 * Follows the update chain from *tid and leaves in *tid the newest version
 * visible to the snapshot (unchanged when none is).  The locator can come
 * from a user, so a block past the end is an error, while a removed row
 * only ends the walk.
 */
void
heap_get_latest_tid(Relation relation, Snapshot snapshot, ItemPointer tid)
{
	if (ItemPointerGetOffsetNumber(tid) == InvalidOffsetNumber)
		return;

	BlockNumber nblocks = RelationGetNumberOfBlocks(relation);

	if (ItemPointerGetBlockNumber(tid) >= nblocks)
		elog(ERROR, "block number %u is out of range for relation \"%s\"", ItemPointerGetBlockNumber(tid),
			 RelationGetRelationName(relation));

	ItemPointerData ctid = *tid;
	TransactionId prev_xmax = InvalidTransactionId;

	for (;;)
	{
		Buffer		buffer = ReadBuffer(relation, ItemPointerGetBlockNumber(&ctid));

		LockBuffer(buffer, BUFFER_LOCK_SHARE);
		Page		page = BufferGetPage(buffer);
		OffsetNumber offnum = ItemPointerGetOffsetNumber(&ctid);

		if (offnum < FirstOffsetNumber || offnum > PageGetMaxOffsetNumber(page) ||
			!ItemIdIsNormal(PageGetItemId(page, offnum)))
		{
			UnlockReleaseBuffer(buffer);
			break;
		}

		HeapTupleData tp;

		vq_heap_point_at_item(&tp, page, ItemPointerGetBlockNumber(&ctid), offnum);
		tp.t_tableOid = RelationGetRelid(relation);

		/* A reused slot after pruning: the chain ends here. */
		if (TransactionIdIsValid(prev_xmax) && !TransactionIdEquals(prev_xmax, heap_xmin(tp.t_data)))
		{
			UnlockReleaseBuffer(buffer);
			break;
		}

		bool		valid = tuple_is_visible(&tp, snapshot, buffer);

		CheckForSerializableConflictOut(valid, relation, &tp, buffer, snapshot);
		if (valid)
			*tid = ctid;

		if ((tp.t_data->t_infomask & HEAP_XMAX_INVALID) || HeapTupleHeaderIsOnlyLocked(tp.t_data) ||
			ItemPointerEquals(&tp.t_self, &tp.t_data->t_ctid))
		{
			UnlockReleaseBuffer(buffer);
			break;
		}
		ctid = tp.t_data->t_ctid;
		prev_xmax = heap_update_xid(tp.t_data);
		UnlockReleaseBuffer(buffer);
	}
}
