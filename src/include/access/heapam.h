/*
 * heapam.h
 *	  Heap access: opening relations, sequential scans, fetching one row
 *	  version and walking HOT and update chains; insertion and the choice
 *	  of a target page; delete, update and in-place update; row locks;
 *	  pruning; freezing.
 *
 * The heap's WAL records and their redo are in heapam_xlog.h.
 */
#ifndef VQ_ACCESS_HEAPAM_H
#define VQ_ACCESS_HEAPAM_H

#include "c.h"

#include "access/htup.h"
#include "access/multixact.h"
#include "access/skey.h"
#include "nodes/nodes.h"
#include "storage/bufmgr.h"
#include "nodes/tidbitmap.h"
#include "storage/bufpage.h"
#include "utils/rel.h"
#include "utils/snapshot.h"
#include "utils/tqual.h"
#include "vqmaster/vqstat.h"

struct Bitmapset;
struct RangeVar;

/* ---------------- opening and closing ---------------- */

/* Any kind of relation, locked in lockmode first (NoLock: not locked). */
extern Relation relation_open(Oid relationId, int32 lockmode);
/* The same, or null when the relation does not exist once the lock is held. */
extern Relation try_relation_open(Oid relationId, int32 lockmode);
extern Relation relation_openrv(const RangeVar *relation, int32 lockmode);
extern Relation relation_openrv_extended(const RangeVar *relation, int32 lockmode, bool missing_ok);
/* Drops the reference, then releases the lock unless lockmode is NoLock. */
extern void relation_close(Relation relation, int32 lockmode);

/* The same as the relation_ forms, refusing indexes and composite types (42809). */
extern Relation heap_open(Oid relationId, int32 lockmode);
extern Relation heap_openrv(const RangeVar *relation, int32 lockmode);
extern Relation heap_openrv_extended(const RangeVar *relation, int32 lockmode, bool missing_ok);

/* Whether this transaction has touched a temporary relation. */
extern bool MyXactAccessedTempRel;
/* The synchronize_seqscans setting. */
extern bool synchronize_seqscans;

/* ---------------- sequential scans ---------------- */

/*
 * The pages a bitmap scan visits next, looked up ahead of the visit so that
 * the cache misses of each page (the lookup table's bucket and entry, the
 * buffer header, the page header, the line pointer, the row) overlap with
 * the work on earlier pages.  A second position runs some pages ahead of
 * the scan's cursor over the same bitmap; each slot holds one page's block,
 * its lookup hash and the buffer the lookup found, a hint only: nothing is
 * pinned ahead, the visit pins by the hint when it still holds the page.
 */
constexpr int kHeapBitmapAheadSlots = 16;

struct HeapBitmapAheadSlot
{
	BlockNumber block;
	OffsetNumber first_line;	/* the page's first listed line, 0 for a lossy page */
	bool		in_table;		/* below the table's length: looked up */
	uint32		hash;			/* the page's lookup hash */
	Buffer		hint;			/* the buffer the lookup found, or InvalidBuffer */
};

struct HeapBitmapAhead
{
	const TIDBitmap *bitmap;	/* the bitmap looked into, null when none */
	TIDBitmapPosition at;		/* the position ahead of the scan's cursor */
	uint32		visited;		/* pages the scan's cursor has handed out */
	uint32		taken;			/* pages taken ahead into the slots */
	bool		done;			/* the position ahead is at the end */
	HeapBitmapAheadSlot slots[kHeapBitmapAheadSlots];	/* page n in slot n % kHeapBitmapAheadSlots */
};

/* One open heap scan. */
struct HeapScanDescriptorData
{
	Relation	rs_rd;			/* the scanned heap (one reference held) */
	Snapshot	rs_snapshot;	/* visibility rule of every row version */
	int			rs_nkeys;		/* number of scan keys */
	ScanKey		rs_key;			/* copy of the keys, null when none */
	bool		rs_bitmapscan;	/* made by heap_beginscan_bm */
	bool		rs_pageatatime; /* visibility judged a page at a time (MVCC snapshots) */
	bool		rs_allow_strat; /* a bulk-read ring may be used */
	bool		rs_allow_sync;	/* a synchronised start may be used */
	BlockNumber rs_nblocks;		/* main-fork blocks when the scan (re)started */
	BlockNumber rs_startblock;	/* block the scan starts at */
	BufferRing *rs_strategy;	/* bulk-read ring, or null */
	bool		rs_syncscan;	/* reports its position to the synchronised-scan list */
	bool		rs_inited;		/* the first tuple was fetched since (re)start */
	HeapTupleData rs_ctup;		/* current tuple (t_data null when none) */
	BlockNumber rs_cblock;		/* block held in rs_cbuf, InvalidBlockNumber when none */
	Buffer		rs_cbuf;		/* pinned buffer of the current block, or InvalidBuffer */
	ItemPointerData rs_mctid;	/* position saved by heap_markpos */
	int			rs_cindex;		/* page-at-a-time: index of the current tuple in rs_vistuples */
	int			rs_mindex;		/* rs_cindex saved by heap_markpos */
	int			rs_ntuples;		/* entries of rs_vistuples */
	OffsetNumber rs_vistuples[MaxHeapTuplesPerPage];	/* visible offsets of the page, ascending */
	HeapBitmapAhead rs_ahead;	/* bitmap scans: the pages looked up ahead */
};
typedef HeapScanDescriptorData *HeapScanDescriptor;

extern HeapScanDescriptor heap_beginscan(Relation relation, Snapshot snapshot, int nkeys, ScanKey key);
extern HeapScanDescriptor heap_beginscan_strat(Relation relation, Snapshot snapshot, int nkeys, ScanKey key,
											   bool allow_strat, bool allow_sync);
extern HeapScanDescriptor heap_beginscan_bm(Relation relation, Snapshot snapshot, int nkeys, ScanKey key);
/*
 * A bitmap scan's step to the page of a bitmap entry: makes it the current
 * page (pinned), prunes it if it needs it, and lists in rs_vistuples the
 * lines the snapshot sees: the visible member of each entry's chain for an
 * exact page, every visible row for a lossy one.  The list stays valid
 * after the lock is released while the pin lasts.
 */
extern void heap_bitmap_load_page(HeapScanDescriptor scan, const TIDBitmapResult *entry);
/*
 * A bitmap scan's start of an iteration: the look-ahead follows `cursor`
 * from its current position (none for a relation in local buffers).
 */
extern void heap_bitmap_begin(HeapScanDescriptor scan, const TIDBitmapCursor *cursor);
/*
 * The cursor's next entry whose block lies within the table when the scan
 * started, loaded by heap_bitmap_load_page (pages looked up ahead when
 * heap_bitmap_begin began this iteration); null at the end.
 */
extern TIDBitmapResult *heap_bitmap_next_page(HeapScanDescriptor scan, TIDBitmapCursor *cursor);
/* Restarts the scan; key null keeps the old keys. */
extern void heap_rescan(HeapScanDescriptor scan, ScanKey key);
extern void heap_endscan(HeapScanDescriptor scan);

/* Points the handle at line pointer offnum of the page of block (a normal one). */
static inline void
vq_heap_point_at_item(HeapTuple tuple, Page page, BlockNumber block, OffsetNumber offnum)
{
	ItemId		lp = PageGetItemId(page, offnum);

	tuple->t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
	tuple->t_len = ItemIdGetLength(lp);
	ItemPointerSet(&tuple->t_self, block, offnum);
}

/* Every step of heap_getnext but the common one below (heapam.cpp). */
extern HeapTuple heap_getnext_general(HeapScanDescriptor scan, ScanDirection direction);

/*
 * The next tuple in the direction, or null at the end; it points into the
 * pinned page and stays valid until the next call on the scan.
 *
 * The step almost every call makes is taken here, in the caller's loop:
 * forward in page-at-a-time mode without keys, to the next offset the page
 * load listed as visible.  heapgettup_pagemode takes the same step by its
 * general path.
 */
static inline HeapTuple
heap_getnext(HeapScanDescriptor scan, ScanDirection direction)
{
	if (direction == ForwardScanDirection && scan->rs_pageatatime && scan->rs_inited && scan->rs_nkeys == 0 &&
		scan->rs_cindex + 1 < scan->rs_ntuples)
	{
		const int	lineindex = ++scan->rs_cindex;

		vq_heap_point_at_item(&scan->rs_ctup, BufferGetPage(scan->rs_cbuf), scan->rs_cblock,
							  scan->rs_vistuples[lineindex]);
		vqstat_count_heap_getnext(scan->rs_rd->statsInfo);
		return &scan->rs_ctup;
	}
	return heap_getnext_general(scan, direction);
}

extern void heap_markpos(HeapScanDescriptor scan);
extern void heap_restrpos(HeapScanDescriptor scan);

/* ---------------- single row versions ---------------- */

/*
 * Fetches the version that tuple->t_self names and judges it by the
 * snapshot; see heapam.cpp for what is handed back in *userbuf.
 */
extern bool heap_fetch(Relation relation, Snapshot snapshot, HeapTuple tuple, Buffer *userbuf, bool keep_buf,
					   Relation stats_relation);
/* Searches the HOT chain from tid on a pinned, locked page; writes the found offset into tid. */
extern bool heap_hot_search_buffer(ItemPointer tid, Relation relation, Buffer buffer, Snapshot snapshot,
								   HeapTuple heapTuple, bool *all_dead, bool first_call);
/* The same, reading and share-locking the block itself. */
extern bool heap_hot_search(ItemPointer tid, Relation relation, Snapshot snapshot, bool *all_dead);
/* Replaces *tid by the newest version along its update chain visible to the snapshot. */
extern void heap_get_latest_tid(Relation relation, Snapshot snapshot, ItemPointer tid);

/* ---------------- insertion ---------------- */

/* Options of heap_insert and heap_multi_insert. */
constexpr int HEAP_INSERT_SKIP_WAL = 0x0001;	/* write no WAL (heap_sync makes it durable) */
constexpr int HEAP_INSERT_SKIP_FSM = 0x0002;	/* only the cached target page or a new one */
constexpr int HEAP_INSERT_FROZEN = 0x0004;		/* stored with xmin frozen and committed */

/* The largest heap tuple: a page less its header and one line pointer, rounded down to 8. */
constexpr Size MaxHeapTupleSize = 8160;
/* Versions longer than this go through out-of-line storage first. */
constexpr Size TOAST_TUPLE_THRESHOLD = 2032;

/* A bulk-write ring and the pinned current target page of a load. */
struct BulkInsertStateData
{
	BufferRing *strategy;		/* bulk-write ring */
	Buffer		current_buf;	/* current target page, pinned; InvalidBuffer when none */
};
typedef BulkInsertStateData *BulkInsertState;

extern BulkInsertState GetBulkInsertState(void);
extern void FreeBulkInsertState(BulkInsertState bistate);

/* Stores a new version; returns its OID (0 without OIDs) and sets tuple->t_self. */
extern Oid	heap_insert(Relation relation, HeapTuple tup, CommandId cid, int options, BulkInsertState bistate);
/* heap_insert with the current command id, no options and no bulk state (catalog rows). */
extern Oid	simple_heap_insert(Relation relation, HeapTuple tup);
extern void heap_multi_insert(Relation relation, HeapTuple *tuples, int ntuples, CommandId cid, int options,
							  BulkInsertState bistate);
/* Writes out a permanent relation's buffers and forces its main fork (and its TOAST table's) to disk. */
extern void heap_sync(Relation relation);

/*
 * A pinned, exclusively locked buffer with room for len bytes; otherBuffer
 * (InvalidBuffer: none) ends up exclusively locked too, both in block order.
 */
extern Buffer RelationGetBufferForTuple(Relation relation, Size len, Buffer otherBuffer, int options,
										BulkInsertState bistate, Buffer *vmbuffer, Buffer *vmbuffer_other);
/* Adds the tuple to the page and stores its locator in the handle and the stored ctid. */
extern void RelationPutHeapTuple(Relation relation, Buffer buffer, HeapTuple tuple);

/* ---------------- delete, update, in-place update ---------------- */

/* What delete, update and lock report when they do not return UpdateResultMayBeUpdated. */
struct UpdateFailureInfo
{
	ItemPointerData ctid;		/* the successor after an update, the version itself after a delete */
	TransactionId xmax;			/* the updating transaction */
	CommandId	cmax;			/* the version's cmax when self updated, else 0 */
};

/* Row-lock strengths, weakest first. */
enum RowLockMode : int
{
	RowLockKeyShare = 0,
	RowLockShare = 1,
	RowLockNoKeyUpdate = 2,
	RowLockUpdate = 3,
};

/*
 * A place in the queue of the waiters for one row: the heavyweight tuple
 * lock a waiter takes before it waits for the row's holder, so that only
 * the first waiter waits for the holder and the others wait behind it.
 * The lock names the row by the root of its chain of heap-only versions
 * (heap_row_lock_tid), which every version of the row on its page shares.
 *
 * Delete, update and lock take and release such a lock themselves.  A
 * caller that goes on from an updated version to its successor (the
 * re-check of a read-committed statement) passes one hold to every call
 * instead: a call that waited and then found the row updated by another
 * transaction leaves the lock in the hold, the next call on the successor
 * finds it held, and a call that gets the row releases it.  Whatever the
 * result, the caller ends with heap_release_tuplock.
 */
struct TupleLockHold
{
	bool		held;
	ItemPointerData tid;		/* the row's lock locator */
	RowLockMode mode;
};

extern TupleUpdateResult heap_delete(Relation relation, ItemPointer tid, CommandId cid, Snapshot crosscheck,
									 bool wait, UpdateFailureInfo *failure, TupleLockHold *queue_place = nullptr);
extern void simple_heap_delete(Relation relation, ItemPointer tid);
extern TupleUpdateResult heap_update(Relation relation, ItemPointer otid, HeapTuple newtup, CommandId cid,
									 Snapshot crosscheck, bool wait, UpdateFailureInfo *failure,
									 RowLockMode *lockmode, TupleLockHold *queue_place = nullptr);
extern void simple_heap_update(Relation relation, ItemPointer otid, HeapTuple tup);
/*
 * A test seam, null in the server: called by heap_update when the old
 * version has been marked and logged and its page unlocked (still pinned),
 * before the new version's out-of-line storage and the search for another
 * page.  Only heavyweight locks are held then, so the hook may write
 * pages or make a checkpoint, as another process could meanwhile.
 */
extern void (*vq_heap_update_unlocked_hook) (Relation relation, Buffer old_buffer);
/* Overwrites the stored row's data (same length) without a new version. */
extern void heap_inplace_update(Relation relation, HeapTuple tuple);

/*
 * After waiting for a plain xmax: sets xmax committed or xmax invalid from
 * the commit log unless one of them is set.
 */
extern void heap_set_xmax_hint_after_wait(HeapTupleHeader tuple, Buffer buffer, TransactionId xid);

/* ---------------- row locks ---------------- */

/*
 * Locks the version tuple->t_self names; on return tuple points into
 * *buffer, pinned and unlocked whatever the result.
 */
extern TupleUpdateResult heap_lock_tuple(Relation relation, HeapTuple tuple, CommandId cid, RowLockMode mode,
										 bool nowait, bool follow_updates, Buffer *buffer,
										 UpdateFailureInfo *failure, TupleLockHold *queue_place = nullptr);

/* The heavyweight lock mode taken on a tuple while queueing for a row lock. */
extern int32 tuple_lock_mode(RowLockMode mode);
/* The multixact member mode of a locker (is_update false) or updater; ERROR when there is none. */
extern MultiXactMemberMode get_mxact_status_for_lock(RowLockMode mode, bool is_update);
/* The row-lock mode a member mode stands for. */
extern RowLockMode row_lock_mode_of_status(MultiXactMemberMode status);

/* What xmax and its bits become when add_xid locks (is_update false) or updates the version. */
extern void compute_new_xmax_infomask(TransactionId xmax, uint16 old_infomask, uint16 old_infomask2,
									  TransactionId add_xid, RowLockMode mode, bool is_update,
									  TransactionId *result_xmax, uint16 *result_infomask,
									  uint16 *result_infomask2);
/* The xmax bits that describe a multixact's members. */
extern void multixact_infomask_bits(MultiXactId multi, uint16 *new_infomask, uint16 *new_infomask2);
/* The updating (or deleting) member of a multixact, 0 when only lockers belong to it. */
extern TransactionId multixact_update_member(MultiXactId multi);
/* For a header whose xmax is a multixact: the member that updated or deleted it, 0 when none. */
extern TransactionId HeapTupleGetUpdateXid(HeapTupleHeader tuple);
/*
 * The updating transaction of a header: the raw xmax unless it is a
 * multixact that does not only lock, then its updating member.
 */
extern TransactionId heap_update_xid(HeapTupleHeader tuple);
extern bool multixact_has_conflicting_member(MultiXactId multi, uint16 infomask, RowLockMode mode);
/* Waits for the members conflicting with status; with nowait returns false instead of waiting. */
extern bool wait_for_multixact_members(MultiXactId multi, MultiXactMemberMode status, int *remaining,
									   uint16 infomask, bool nowait);
/* Takes the heavyweight tuple lock of the mode unless *have_tuple_lock; 55P03 with nowait. */
extern void heap_acquire_tuplock(Relation relation, ItemPointer tid, RowLockMode mode, bool nowait,
								 bool *have_tuple_lock);
/*
 * The locator the tuple lock of the row holding version tid names: the
 * version's block and the root line pointer of its chain (the version's
 * own offset when it is not a heap-only version).  The buffer holding
 * the version is pinned and not locked: it is share-locked for the look.
 */
extern ItemPointerData heap_row_lock_tid(Buffer buffer, const ItemPointerData *tid);
/*
 * Makes hold the tuple lock of lock_tid in the mode: nothing when hold
 * already is that lock; otherwise the lock is taken and the one hold had
 * (a place in the queue of an older version's row, or another mode) is
 * released once it is granted.  55P03 with nowait, as heap_acquire_tuplock.
 */
extern void heap_hold_tuplock(Relation relation, ItemPointerData lock_tid, RowLockMode mode, bool nowait,
							  TupleLockHold *hold);
/* Releases the tuple lock of hold, if it holds one. */
extern void heap_release_tuplock(Relation relation, TupleLockHold *hold);

/* ---------------- row locks: how multixacts are made ---------------- */

/*
 * Row locking makes its multixacts through this table: the server always
 * uses MultiXactIdCreate and MultiXactIdExpand; a test that describes its
 * transactions through visibility_status installs makers that go with
 * them.
 */
struct VqMultiXactMaker
{
	MultiXactId (*create) (TransactionId xid1, MultiXactMemberMode mode1, TransactionId xid2,
						   MultiXactMemberMode mode2);
	MultiXactId (*expand) (MultiXactId multi, TransactionId xid, MultiXactMemberMode mode);
};

extern const VqMultiXactMaker vq_real_multixact_maker;
extern const VqMultiXactMaker *vq_multixact_maker;

/* ---------------- pruning ---------------- */

/* Prunes the page when worthwhile and the cleanup lock is free; the caller holds a pin only. */
extern void heap_page_prune_opt(Relation relation, Buffer buffer, TransactionId OldestXmin);
/* Prunes under the caller's cleanup lock; returns the number of tuples removed. */
extern int	heap_page_prune(Relation relation, Buffer buffer, TransactionId OldestXmin, bool report_stats,
							TransactionId *latestRemovedXid);
/* Applies planned line-pointer changes and compacts the page (also the redo of clean). */
extern void heap_page_prune_execute(Buffer buffer, OffsetNumber *redirected, int nredirected,
									OffsetNumber *nowdead, int ndead, OffsetNumber *nowunused, int nunused);
/* root_offsets[k - 1] = the root line pointer of tuple k's chain, 0 when unknown. */
extern void heap_get_root_tuples(Page page, OffsetNumber *root_offsets);

/* ---------------- freezing ---------------- */

/* One tuple's freeze, 12 bytes, as the freeze_page record carries it. */
struct TupleFreezePlan
{
	TransactionId xmax;
	OffsetNumber offset;		/* filled by the caller */
	uint16		t_infomask2;
	uint16		t_infomask;
	uint8		frzflags;
};
static_assert(sizeof(TupleFreezePlan) == 12 && offsetof(TupleFreezePlan, frzflags) == 10);

constexpr uint8 FREEZE_XMIN = 0x01;		/* xmin becomes frozen */
constexpr uint8 FREEZE_XVAC = 0x02;		/* xvac becomes frozen */
constexpr uint8 INVALIDATE_XVAC = 0x04; /* xvac becomes 0 */

extern bool heap_prepare_freeze_tuple(HeapTupleHeader tuple, TransactionId cutoff_xid, MultiXactId cutoff_multi,
									  TupleFreezePlan *frz);
extern void heap_execute_freeze_tuple(HeapTupleHeader tuple, const TupleFreezePlan *frz);
extern bool heap_freeze_tuple(HeapTupleHeader tuple, TransactionId cutoff_xid, MultiXactId cutoff_multi);
extern bool heap_tuple_needs_freeze(HeapTupleHeader tuple, TransactionId cutoff_xid, MultiXactId cutoff_multi,
									Buffer buf);
/* Raises *latestRemovedXid by the ids of a tuple being removed. */
extern void HeapTupleHeaderAdvanceLatestRemovedXid(HeapTupleHeader tuple, TransactionId *latestRemovedXid);

/* ---------------- naming the relation being frozen ---------------- */

#include "utils/elog.h"

/*
 * While one lives, every error raised (by the freeze routines above or
 * anything they call) carries the context line
 * 'while freezing tuples of relation "<name>"'.  The caller that freezes a
 * relation's tuples (vacuum, the table rewrite) opens one around the work;
 * the freeze routines themselves take no relation.
 */
class VqFreezeRelationScope
{
public:
	explicit VqFreezeRelationScope(Relation relation);
	~VqFreezeRelationScope();
	VqFreezeRelationScope(const VqFreezeRelationScope &) = delete;
	VqFreezeRelationScope &operator=(const VqFreezeRelationScope &) = delete;

private:
	ErrorContextEntry context_;
};

#endif /* VQ_ACCESS_HEAPAM_H */
