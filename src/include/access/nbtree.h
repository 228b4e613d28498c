/*
 * nbtree.h
 *	  The B-tree index method: its on-disk form (page special space, flags,
 *	  metapage), the path of a descent, scan keys, scan state and array keys,
 *	  the vacuum cycle table, its routines, and its WAL records with their
 *	  byte layouts and redo.
 *
 * The tree is right-linked: every page links to both siblings of its level,
 * every page but the rightmost of its level carries a high key at offset 1,
 * and block 0 is the metapage.
 */
#ifndef VQ_ACCESS_NBTREE_H
#define VQ_ACCESS_NBTREE_H

#include "access/genam.h"
#include "access/itup.h"
#include "access/relscan.h"
#include "access/skey.h"
#include "access/xlogdefs.h"
#include "common/relpath.h"
#include "nodes/memnodes.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/itemptr.h"
#include "storage/lwlock.h"
#include "utils/rel.h"
#include "utils/sortsupport.h"

struct TIDBitmap;
struct WalRecordHeader;
struct IndexInfo;

/* ---------------------------------------------------------------------
 * Pages
 * ---------------------------------------------------------------------
 */

/* The 16-byte special space of every B-tree page. */
struct BTreePageSpecial
{
	BlockNumber prevBlock;		/* left sibling, 0 when leftmost */
	BlockNumber nextBlock;		/* right sibling, 0 when rightmost */
	union
	{
		uint32		level;		/* live page: 0 for leaves, parents one more */
		TransactionId deleteXid;	/* deleted page: next transaction id at deletion */
	};
	uint16		flags;			/* BTREE_PAGE_* bits */
	uint16		cycleId;		/* vacuum cycle id at the page's last split, 0 none */
};
static_assert(sizeof(BTreePageSpecial) == 16 && offsetof(BTreePageSpecial, flags) == 12 &&
			  offsetof(BTreePageSpecial, cycleId) == 14);
constexpr Size BTREE_SPECIAL_SIZE = 16;

/* Flag bits of the special space. */
constexpr uint16 BTREE_PAGE_LEAF = 0x0001;
constexpr uint16 BTREE_PAGE_ROOT = 0x0002; /* the true root (not a fast root below it) */
constexpr uint16 BTREE_PAGE_DELETED = 0x0004;	/* unlinked, waiting to be recycled */
constexpr uint16 BTREE_PAGE_META = 0x0008;
constexpr uint16 BTREE_PAGE_HALF_DEAD = 0x0010; /* empty inner page without downlinks, still linked */
constexpr uint16 BTREE_PAGE_SPLIT_END = 0x0020; /* right half whose right sibling has another cycle id */
constexpr uint16 BTREE_PAGE_HAS_GARBAGE = 0x0040;	/* some items marked dead (a hint) */
/*
 * Left half of a split whose right half has no downlink in the parent yet.
 * Set by the split itself and cleared by the record that inserts the
 * downlink (or makes the new root), so a split whose parent step failed or
 * was cut off by a crash stays visible on disk; the next writer that meets
 * the page finishes it (vq_bt_finish_split) before changing anything else.
 */
constexpr uint16 BTREE_PAGE_INCOMPLETE_SPLIT = 0x0080;
constexpr uint16 BTREE_PAGE_IGNORABLE = BTREE_PAGE_DELETED | BTREE_PAGE_HALF_DEAD;	/* searches step right */

/* The metapage's fields, right after the page header of block 0. */
struct BTreeMetaPage
{
	uint32		magic;			/* BTREE_MAGIC */
	uint32		version;		/* BTREE_VERSION */
	BlockNumber root;			/* true root, 0 when the index is empty */
	uint32		level;			/* its level */
	BlockNumber fastRoot;		/* page alone on its level where searches start */
	uint32		fastLevel;
};
static_assert(sizeof(BTreeMetaPage) == 24);
constexpr uint32 BTREE_MAGIC = 0x053162;
constexpr uint32 BTREE_VERSION = 2;
constexpr BlockNumber BTREE_METAPAGE = 0;
constexpr Size BTREE_META_OFFSET = 24;	/* bytes 24-47 of block 0 */

/* Access modes: share and exclusive content locks. */
constexpr int BTREE_READ = BUFFER_LOCK_SHARE;
constexpr int BTREE_WRITE = BUFFER_LOCK_EXCLUSIVE;

/* Block number that asks _bt_getbuf for a new page. */
constexpr BlockNumber BTREE_NEW_PAGE = InvalidBlockNumber;

/* Offset of the high key on pages that are not rightmost. */
constexpr OffsetNumber BTREE_HIGH_KEY = 1;

/* Largest entry (rounded to 8): a third of the page after header, three line pointers and special. */
constexpr Size BTREE_MAX_ITEM_SIZE =
	MAXALIGN_DOWN((BLCKSZ - MAXALIGN(SizeOfPageHeaderData + 3 * sizeof(ItemIdData)) - MAXALIGN(BTREE_SPECIAL_SIZE)) / 3);
static_assert(BTREE_MAX_ITEM_SIZE == 2712);

/* Most items a page can hold: (8192 - 24) / (16 + 4). */
constexpr int BTREE_MAX_PAGE_ITEMS = 408;

static inline BTreePageSpecial *
vq_bt_special(Page page)
{
	return reinterpret_cast<BTreePageSpecial *>(PageGetSpecialPointer(page));
}

static inline BTreeMetaPage *
vq_bt_meta(Page page)
{
	return reinterpret_cast<BTreeMetaPage *>(page + BTREE_META_OFFSET);
}

static inline bool vq_bt_is_leaf(const BTreePageSpecial *s) { return (s->flags & BTREE_PAGE_LEAF) != 0; }
static inline bool vq_bt_is_root(const BTreePageSpecial *s) { return (s->flags & BTREE_PAGE_ROOT) != 0; }
static inline bool vq_bt_is_deleted(const BTreePageSpecial *s) { return (s->flags & BTREE_PAGE_DELETED) != 0; }
static inline bool vq_bt_is_half_dead(const BTreePageSpecial *s) { return (s->flags & BTREE_PAGE_HALF_DEAD) != 0; }
static inline bool vq_bt_is_ignorable(const BTreePageSpecial *s) { return (s->flags & BTREE_PAGE_IGNORABLE) != 0; }
static inline bool vq_bt_has_garbage(const BTreePageSpecial *s) { return (s->flags & BTREE_PAGE_HAS_GARBAGE) != 0; }
static inline bool vq_bt_is_leftmost(const BTreePageSpecial *s) { return s->prevBlock == 0; }
static inline bool vq_bt_is_rightmost(const BTreePageSpecial *s) { return s->nextBlock == 0; }
static inline bool
vq_bt_is_incomplete_split(const BTreePageSpecial *s)
{
	return (s->flags & BTREE_PAGE_INCOMPLETE_SPLIT) != 0;
}
static inline void
vq_bt_clear_incomplete_split(BTreePageSpecial *s)
{
	s->flags &= static_cast<uint16>(~BTREE_PAGE_INCOMPLETE_SPLIT);
}

/* First data item: 2 after the high key, 1 on a rightmost page. */
static inline OffsetNumber
vq_bt_first_data_offset(const BTreePageSpecial *s)
{
	return vq_bt_is_rightmost(s) ? BTREE_HIGH_KEY : OffsetNumber(BTREE_HIGH_KEY + 1);
}

/* One step of the path recorded while descending; the leaf's parent comes first. */
struct BTreeParentStackEntry
{
	BlockNumber block;			/* the parent page */
	OffsetNumber offset;		/* the downlink item in it */
	IndexTupleData downlink;	/* copy of the item's header: its t_tid names the child */
	BTreeParentStackEntry *parent;	/* next level up, null at the top */
};
typedef BTreeParentStackEntry *BTreeParentStack;

/* ---------------------------------------------------------------------
 * Scan keys, scan state, array keys, vacuum cycle ids
 * ---------------------------------------------------------------------
 */

/* Strategy numbers of the B-tree operators; the commuted strategy of s is 6 - s. */
constexpr StrategyNumber BTREE_LESS = 1;
constexpr StrategyNumber BTREE_LESS_EQUAL = 2;
constexpr StrategyNumber BTREE_EQUAL = 3;
constexpr StrategyNumber BTREE_GREATER_EQUAL = 4;
constexpr StrategyNumber BTREE_GREATER = 5;
constexpr int BTREE_STRATEGY_COUNT = 5;

/* Support procedure 1: the three-way comparison; 2 (optional): sort support. */
constexpr uint16 BTREE_COMPARE_PROC = 1;
constexpr uint16 BTREE_SORTSUPPORT_PROC = 2;

/* Scan key flag bits the B-tree owns; the column option bits shifted into the top. */
constexpr int VQ_SK_BT_REQUIRED_FORWARD = 0x00010000;
constexpr int VQ_SK_BT_REQUIRED_BACKWARD = 0x00020000;
constexpr int VQ_SK_BT_OPTION_SHIFT = 24;
constexpr int VQ_SK_BT_DESC = 0x01000000;	/* descending column (option bit 0) */
constexpr int VQ_SK_BT_NULLS_FIRST = 0x02000000;	/* nulls-first column (option bit 1) */

/* Option bits of a key column (indexOptions / indoption). */
constexpr int16 VQ_INDOPTION_DESC = 0x0001;
constexpr int16 VQ_INDOPTION_NULLS_FIRST = 0x0002;

/* One = ANY(array) condition of a scan, its values sorted and distinct. */
struct BTreeArrayKey
{
	int32		keyIndex;		/* the condition in the array-expanded key copy */
	int32		currentElement;
	int32		markedElement;
	int32		elementCount;
	Datum	   *elements;
};

/* One matching entry of the loaded leaf. */
struct BTreeScanPosEntry
{
	ItemPointerData heapTid;
	OffsetNumber pageOffset;	/* the entry on the leaf */
	uint16		tupleOffset;	/* its copy in the tuple workspace */
};
static_assert(sizeof(BTreeScanPosEntry) == 10);

/* The matches of one leaf, loaded under one lock and kept with a pin. */
struct BTreeScanPosition
{
	Buffer		buffer;			/* the leaf, pinned but unlocked between calls; 0 when none */
	BlockNumber nextPage;		/* the leaf's right link when loaded */
	bool		moreLeft;		/* entries may exist to the left */
	bool		moreRight;
	int32		nextTupleOffset;	/* next free byte of the tuple workspace */
	int32		firstEntry;
	int32		lastEntry;
	int32		currentEntry;
	BTreeScanPosEntry entries[BTREE_MAX_PAGE_ITEMS];
};

static inline bool vq_bt_position_valid(const BTreeScanPosition &pos) { return pos.buffer != InvalidBuffer; }

/* Size of one half of the index-tuple workspace. */
constexpr Size BTREE_TUPLE_WORKSPACE = BLCKSZ;

/* The B-tree's private state of an index scan (methodState). */
struct BTreeScanState
{
	bool		satisfiable;	/* false when preprocessing proved nothing can match */
	int32		keyCount;		/* preprocessed keys */
	ScanKey		keys;			/* the preprocessed keys, for the scan's key count */
	ScanKey		arrayKeyData;	/* scan keys with each array replaced by its current element, or null */
	int32		arrayKeyCount;	/* -1 when an array condition can never match */
	BTreeArrayKey *arrayKeys;
	MemoryContext arrayContext; /* "BTree Array Context", or null */
	int32	   *killedItems;	/* entry indexes whose rows proved dead, or null */
	int32		killedCount;
	char	   *currentTuples;	/* 16384-byte workspace (index-only scans): first half */
	char	   *markedTuples;	/* its second half */
	int32		markedItemIndex;	/* mark still on the current page, -1 none */
	BTreeScanPosition currentPos;
	BTreeScanPosition markedPos;
};
typedef BTreeScanState *BTreeScanStatePtr;

/* Shared table of running vacuums and their cycle ids ("BTree Vacuum State"). */
struct BTreeVacuumEntry
{
	LockRelId	relation;		/* the index's lock identity */
	uint16		cycleId;
};
static_assert(sizeof(BTreeVacuumEntry) == 12);

struct BTreeVacuumTable
{
	uint16		lastCycleId;
	int32		activeCount;
	int32		capacity;		/* MaxBackends */
	BTreeVacuumEntry entries[];
};
static_assert(offsetof(BTreeVacuumTable, entries) == 12);

/* Cycle ids are 1 .. 65407; 0 on a page means none. */
constexpr uint16 BTREE_MAX_CYCLE_ID = 0xFF7F;

/* State of one vacuum pass over an index. */
struct BTreeVacuumPass
{
	IndexVacuumRequest *request;
	IndexVacuumStats *stats;
	IndexBulkDeleteCallback callback;	/* null for a cleanup-only pass */
	void	   *callbackState;
	uint16		cycleId;		/* 0 for cleanup-only */
	BlockNumber lastBlockVacuumed;	/* highest leaf a vacuum record was written for */
	BlockNumber lastBlockLocked;	/* highest leaf cleanup-locked */
	BlockNumber freePages;
	MemoryContext pageDeleteContext;	/* "_bt_pagedel" */
};

/* Working state of the split-point choice. */
struct SplitPointSearch
{
	Size		newItemSize;	/* with its line pointer */
	int			fillFactor;		/* percent */
	bool		isLeaf;
	bool		isRightmost;
	OffsetNumber newItemOffset;
	int			leftSpace;		/* usable space of the left page */
	int			rightSpace;
	int			oldItemsTotal;	/* old data items, each with its line pointer */
	bool		found;
	bool		bestNewItemOnLeft;
	OffsetNumber bestFirstRight;
	int			bestPenalty;
};

/* Fill factors of splits of rightmost pages. */
constexpr int BTREE_DEFAULT_FILLFACTOR = 90;
constexpr int BTREE_NONLEAF_FILLFACTOR = 70;
constexpr int BTREE_MIN_FILLFACTOR = 10;

/* ---------------------------------------------------------------------
 * Pages and metapage (nbtpage.cpp)
 * ---------------------------------------------------------------------
 */
extern Buffer _bt_getbuf(Relation rel, BlockNumber blkno, int access);
extern Buffer _bt_relandgetbuf(Relation rel, Buffer obuf, BlockNumber blkno, int access);
extern void _bt_relbuf(Relation rel, Buffer buf);
extern void _bt_pageinit(Page page, Size size);
extern void _bt_checkpage(Relation rel, Buffer buf);
extern bool _bt_page_recyclable(Page page);
extern void _bt_initmetapage(Page page, BlockNumber rootbknum, uint32 level);
extern Buffer _bt_getroot(Relation rel, int access);
extern Buffer _bt_gettrueroot(Relation rel);
extern int	_bt_getrootheight(Relation rel);
extern void _bt_delitems_vacuum(Relation rel, Buffer buf, OffsetNumber *itemnos, int nitems,
								BlockNumber lastBlockVacuumed);
extern void _bt_delitems_delete(Relation rel, Buffer buf, OffsetNumber *itemnos, int nitems, Relation heapRel);
extern Buffer _bt_getstackbuf(Relation rel, BTreeParentStack stack, int access);

/* ---------------------------------------------------------------------
 * Search (nbtsearch.cpp)
 * ---------------------------------------------------------------------
 */
extern int32 _bt_compare(Relation rel, int keysz, ScanKey scankey, Page page, OffsetNumber offnum);
extern OffsetNumber _bt_binsrch(Relation rel, Buffer buf, int keysz, ScanKey scankey, bool nextkey);
/*
 * With forupdate, an unfinished split met on the way is finished first
 * (stack: the path above the page's level, null at the top of the descent).
 */
extern Buffer _bt_moveright(Relation rel, Buffer buf, int keysz, ScanKey scankey, bool nextkey, bool forupdate,
							BTreeParentStack stack, int access);
extern BTreeParentStack _bt_search(Relation rel, int keysz, ScanKey scankey, bool nextkey, Buffer *bufP,
								   int access);
extern Buffer _bt_get_endpoint(Relation rel, uint32 level, bool rightmost);
extern bool _bt_first(IndexScanDescriptor scan, ScanOrder dir);
extern bool _bt_next(IndexScanDescriptor scan, ScanOrder dir);
extern Buffer _bt_walk_left(Relation rel, Buffer buf);
extern bool _bt_endpoint(IndexScanDescriptor scan, ScanOrder dir);

/* ---------------------------------------------------------------------
 * Insertion (nbtinsert.cpp), split and new root
 * ---------------------------------------------------------------------
 */
extern bool _bt_doinsert(Relation rel, IndexTuple itup, UniqueCheckMode checkUnique, Relation heapRel);
/*
 * Places itup at newitemoff of the locked page (splitting it if full), then
 * releases it.  On an inner page cbuf is the write-locked left half of the
 * child split whose downlink itup is: its incomplete-split mark is cleared
 * by the same record, and it is released too.  InvalidBuffer on a leaf.
 */
extern void _bt_insertonpg(Relation rel, Buffer buf, Buffer cbuf, BTreeParentStack stack, IndexTuple itup,
						   OffsetNumber newitemoff, bool split_only_page);
/* Gives the right half rbuf its downlink (or a new root above both); releases both halves. */
extern void _bt_insert_parent(Relation rel, Buffer buf, Buffer rbuf, BTreeParentStack stack, bool is_root,
							  bool is_only);
/* Returns the first right offset; *newitemonleft tells the side of the new item. */
extern OffsetNumber _bt_findsplitloc(Relation rel, Page page, OffsetNumber newitemoff, Size newitemsz,
									 bool *newitemonleft);
/*
 * Splits buf, marking its left half incomplete; cbuf as for _bt_insertonpg
 * (its mark is cleared by the split's record; the caller releases it).
 */
extern Buffer _bt_split(Relation rel, Buffer buf, Buffer cbuf, OffsetNumber firstright, OffsetNumber newitemoff,
						Size newitemsz, IndexTuple newitem, bool newitemonleft);
/* A new root above both halves, clearing the left one's incomplete-split mark. */
extern Buffer _bt_newroot(Relation rel, Buffer lbuf, Buffer rbuf);
/*
 * Inserts the missing downlink of the split marked on the write-locked page
 * lbuf (stack: the path above its level, or null) and releases lbuf.
 */
extern void vq_bt_finish_split(Relation rel, Buffer lbuf, BTreeParentStack stack);

/*
 * Placement shared by insertion and splits (nbtinsert.cpp): adds itup of
 * size itemsz at off, storing only the 8-byte header when off is the first
 * data offset of an inner page; false when the page refused it.
 */
extern bool vq_bt_add_item(Page page, IndexTuple itup, Size itemsz, OffsetNumber off);

/*
 * Most buffer content locks one B-tree step holds at once: a descent one, a
 * uniqueness check or an equal-key walk two (a page and its right
 * sibling), a parent step three (both halves and the parent, or the page
 * given a downlink, the child whose split that completes and the
 * metapage), a split four (the child, both halves and the old right
 * sibling), a new root four (both halves, the root and the metapage).
 * Finishing an unfinished split is a step of its own on top of whatever
 * its caller holds (vq_bt_lock_base counts those).  Checked in builds with
 * assertions.
 */
constexpr int kBtreeLocksDescent = 1;
constexpr int kBtreeLocksPair = 2;
constexpr int kBtreeLocksParent = 3;
constexpr int kBtreeLocksSplit = 4;
constexpr int kBtreeLocksNewRoot = 4;

extern int	vq_bt_lock_base;

static inline void
vq_bt_check_locks(int most)
{
	Assert(LWLocksHeldCount() <= vq_bt_lock_base + most);
	(void) most;
}

/*
 * Sets vq_bt_lock_base for one scope: the locks held on entry, less the
 * given number of them that count into the scope's own steps.  A B-tree
 * operation (an insertion, a scan) starts with one of its own, so that the
 * locks its caller holds do not count: a GiST insertion that looks a type
 * up in the catalog under its page lock, a comparison that does, or the
 * pages a split in progress holds while it is finished.
 */
struct VqBtLockBaseScope
{
	int			saved;

	explicit VqBtLockBaseScope(int counted = 0) : saved(vq_bt_lock_base)
	{
		vq_bt_lock_base = LWLocksHeldCount() - counted;
	}
	~VqBtLockBaseScope() { vq_bt_lock_base = saved; }
	VqBtLockBaseScope(const VqBtLockBaseScope &) = delete;
	VqBtLockBaseScope &operator=(const VqBtLockBaseScope &) = delete;
};

/* ---------------------------------------------------------------------
 * Page deletion (nbtpage.cpp)
 * ---------------------------------------------------------------------
 */
extern int	_bt_pagedel(Relation rel, Buffer buf, BTreeParentStack stack);
extern bool _bt_parent_deletion_safe(Relation rel, BlockNumber target, BTreeParentStack stack);

/* ---------------------------------------------------------------------
 * Scan keys, array keys, vacuum cycle ids (nbtutils.cpp)
 * ---------------------------------------------------------------------
 */
extern ScanKey _bt_mkscankey(Relation rel, IndexTuple itup);
extern ScanKey _bt_mkscankey_nodata(Relation rel);
extern void _bt_freeskey(ScanKey skey);
extern void _bt_freestack(BTreeParentStack stack);
extern void _bt_preprocess_array_keys(IndexScanDescriptor scan);
extern void _bt_start_array_keys(IndexScanDescriptor scan, ScanOrder dir);
extern bool _bt_advance_array_keys(IndexScanDescriptor scan, ScanOrder dir);
extern void _bt_mark_array_keys(IndexScanDescriptor scan);
extern void _bt_restore_array_keys(IndexScanDescriptor scan);
extern void _bt_preprocess_keys(IndexScanDescriptor scan);
extern IndexTuple _bt_checkkeys(IndexScanDescriptor scan, Page page, OffsetNumber offnum, ScanOrder dir,
								bool *continuescan);
extern void _bt_killitems(IndexScanDescriptor scan, bool haveLock);
extern uint16 _bt_vacuum_cycleid(Relation rel);
extern uint16 _bt_start_vacuum(Relation rel);
extern void _bt_end_vacuum(Relation rel);
extern void _bt_end_vacuum_callback(int code, Datum arg);
extern Size BTreeShmemSize(void);
extern void BTreeShmemInit(void);

/* Seeds the generator behind the 1% stop among pages of equal keys (tests). */
extern void vq_bt_seed_random(uint32 seed);

/* ---------------------------------------------------------------------
 * Bulk build (nbtsort.cpp)
 * ---------------------------------------------------------------------
 */
struct BTreeBuildSpool;

/* A sorted stream of the index's tuples: uniqueness enforced when unique; dead rows get the smaller budget. */
extern BTreeBuildSpool *_bt_spoolinit(Relation heapRel, Relation index, bool isUnique, bool isDead);
extern void _bt_spool(IndexTuple itup, BTreeBuildSpool *spool);
extern void _bt_spooldestroy(BTreeBuildSpool *spool);
/* Sorts both streams and writes the whole tree from their merge; deadSpool may be null. */
extern void _bt_leafbuild(BTreeBuildSpool *spool, BTreeBuildSpool *deadSpool);
/*
 * The index's key order of two tuples under keys (_bt_mkscankey_nodata):
 * nulls first or last by column option, descending columns negated.  fast,
 * when not null, holds per column a sort-support record whose comparator
 * (where set) replaces the comparison procedure.  *sawNull tells whether a
 * key column of either was null.
 */
extern int32 vq_bt_compare_tuples(Relation index, ScanKey keys, SortSupportData *fast, IndexTuple a, IndexTuple b,
								  bool *sawNull);

/* ---------------------------------------------------------------------
 * Access-method routines (nbtree.cpp), called through the function manager
 * with the generic layer's fixed argument lists.
 * ---------------------------------------------------------------------
 */
extern Datum btinsert(VQ_FUNCTION_ARGS);		/* index, values, nulls, heap tid, heap rel, mode -> bool */
extern Datum btbeginscan(VQ_FUNCTION_ARGS);	/* index, key count, ordering-key count -> scan */
extern Datum btrescan(VQ_FUNCTION_ARGS);		/* scan, keys, key count, ordering keys, count */
extern Datum btgettuple(VQ_FUNCTION_ARGS);		/* scan, ScanOrder -> bool */
extern Datum btgetbitmap(VQ_FUNCTION_ARGS);	/* scan, bitmap -> int64 */
extern Datum btendscan(VQ_FUNCTION_ARGS);		/* scan */
extern Datum btmarkpos(VQ_FUNCTION_ARGS);		/* scan */
extern Datum btrestrpos(VQ_FUNCTION_ARGS);		/* scan */
extern Datum btcanreturn(VQ_FUNCTION_ARGS);	/* index -> true */
extern Datum btbuildempty(VQ_FUNCTION_ARGS);	/* index */
extern Datum btoptions(VQ_FUNCTION_ARGS);		/* option text array, validate -> options or null */
extern Datum btbulkdelete(VQ_FUNCTION_ARGS);	/* request, stats, callback, state -> stats */
extern Datum btvacuumcleanup(VQ_FUNCTION_ARGS); /* request, stats -> stats */
extern Datum btbuild(VQ_FUNCTION_ARGS);		/* heap rel, index, IndexInfo -> build statistics */

/* ---------------------------------------------------------------------
 * WAL records of the "Btree" resource manager
 * ---------------------------------------------------------------------
 */

/* Record kinds: the high four bits of the info byte. */
constexpr uint8 VQ_BTREE_INSERT = 0x00;	/* into a leaf */
constexpr uint8 VQ_BTREE_INSERT_UPPER = 0x10;	/* into a non-leaf page */
constexpr uint8 VQ_BTREE_INSERT_META = 0x20;	/* into a non-leaf page, fast root moved */
constexpr uint8 VQ_BTREE_SPLIT_L = 0x30;	/* new item on the left half */
constexpr uint8 VQ_BTREE_SPLIT_R = 0x40;
constexpr uint8 VQ_BTREE_SPLIT_L_ROOT = 0x50;
constexpr uint8 VQ_BTREE_SPLIT_R_ROOT = 0x60;
constexpr uint8 VQ_BTREE_DELETE = 0x70;	/* killed entries removed during insertion */
constexpr uint8 VQ_BTREE_DELETE_PAGE = 0x80;
constexpr uint8 VQ_BTREE_DELETE_PAGE_META = 0x90;	/* ... that moved the fast root */
constexpr uint8 VQ_BTREE_NEWROOT = 0xA0;
constexpr uint8 VQ_BTREE_DELETE_PAGE_HALF = 0xB0;	/* ... that left the parent half-dead */
constexpr uint8 VQ_BTREE_VACUUM = 0xC0;
constexpr uint8 VQ_BTREE_REUSE_PAGE = 0xD0;
constexpr uint8 VQ_BTREE_KIND_MASK = 0xF0;

/* A page and an item on it (18 bytes). */
struct BTreeRecordTarget
{
	RelFileNode node;
	ItemPointerData tid;
};
static_assert(offsetof(BTreeRecordTarget, tid) == 12 && sizeof(BTreeRecordTarget) == 20);
constexpr Size SizeOfBTreeRecordTarget = 18;

/* The metapage's values after the change (16 bytes). */
struct BTreeRecordMetadata
{
	BlockNumber root;
	uint32		level;
	BlockNumber fastRoot;
	uint32		fastLevel;
};
static_assert(sizeof(BTreeRecordMetadata) == 16);
constexpr Size SizeOfBTreeRecordMetadata = 16;

/*
 * The child of a parent insertion: the left half of the split it
 * completes, a block number stored as the two 16-bit halves of an item
 * pointer's block (4 bytes).
 */
constexpr Size SizeOfBTreeRecordChild = sizeof(BlockIdData);

static inline BlockIdData
vq_bt_record_child(BlockNumber block)
{
	return BlockIdData{static_cast<uint16>(block >> 16), static_cast<uint16>(block & 0xFFFF)};
}

/*
 * insert, insert_upper, insert_meta: the target (page, offset placed); then
 * for the non-leaf kinds the child (the left half of the split the new
 * downlink completes), for insert_meta the metadata; then the item as
 * placed (data of the page reference 0).  The non-leaf kinds also refer to
 * the child's page (reference 1), whose incomplete-split mark they clear.
 */
struct BTreeInsertRecord
{
	BTreeRecordTarget target;
};
constexpr Size SizeOfBTreeInsert = SizeOfBTreeRecordTarget;

/*
 * split_l, split_r, split_l_root, split_r_root: this fixed part (30 bytes),
 * then for level > 0 the child and the left high key; for the _l kinds the
 * new item's offset (u16) and the new item; then the right page's item area.
 * Page references: 0 the left half (marked incomplete by replay), then the
 * old right sibling when there is one, then for level > 0 the child, whose
 * incomplete-split mark is cleared.
 */
struct BTreeSplitRecord
{
	RelFileNode node;
	BlockNumber leftBlock;		/* the split page */
	BlockNumber rightBlock;		/* the new page */
	BlockNumber rightNext;		/* old right sibling, 0 none */
	uint32		level;
	OffsetNumber firstRight;	/* first old item that went right (old numbering) */
};
static_assert(offsetof(BTreeSplitRecord, firstRight) == 28);
constexpr Size SizeOfBTreeSplit = 30;

/* delete: the offsets (u16 each, always stored) follow. */
struct BTreeDeleteRecord
{
	RelFileNode node;			/* the index */
	BlockNumber block;
	RelFileNode heapNode;		/* the table the removed entries pointed to */
	int32		itemCount;
};
static_assert(offsetof(BTreeDeleteRecord, heapNode) == 16 && offsetof(BTreeDeleteRecord, itemCount) == 28 &&
			  sizeof(BTreeDeleteRecord) == 32);
constexpr Size SizeOfBTreeDelete = 32;

/* delete_page (all three kinds); the metapage variant appends the metadata. */
struct BTreeDeletePageRecord
{
	BTreeRecordTarget target;	/* parent block, offset of the dead page's downlink; 2 padding bytes follow */
	BlockNumber deadBlock;
	BlockNumber leftBlock;		/* 0 when the dead page was leftmost */
	BlockNumber rightBlock;
	TransactionId deleteXid;	/* stored on the dead page */
};
static_assert(offsetof(BTreeDeletePageRecord, deadBlock) == 20 && offsetof(BTreeDeletePageRecord, deleteXid) == 32 &&
			  sizeof(BTreeDeletePageRecord) == 36);
constexpr Size SizeOfBTreeDeletePage = 36;

/*
 * newroot: after a root split the new root's item area follows, and the
 * record refers to the old root (reference 0), whose incomplete-split mark
 * it clears.
 */
struct BTreeNewRootRecord
{
	RelFileNode node;
	BlockNumber rootBlock;
	uint32		level;
};
static_assert(sizeof(BTreeNewRootRecord) == 20);
constexpr Size SizeOfBTreeNewRoot = 20;

/* vacuum: the removed offsets (u16 each, data of the page reference) follow. */
struct BTreeVacuumRecord
{
	RelFileNode node;
	BlockNumber block;
	BlockNumber lastBlockVacuumed;
};
static_assert(sizeof(BTreeVacuumRecord) == 20);
constexpr Size SizeOfBTreeVacuum = 20;

/* reuse_page */
struct BTreeReusePageRecord
{
	RelFileNode node;
	BlockNumber block;
	TransactionId latestRemovedXid;
};
static_assert(sizeof(BTreeReusePageRecord) == 20);
constexpr Size SizeOfBTreeReusePage = 20;

/*
 * Redo.  Replay keeps no state between records: a split left without its
 * downlink is marked on its page and finished by the next writer after
 * recovery, a half-dead parent is deleted by the next vacuum.
 */
extern void btree_redo(WalPosition lsn, WalRecordHeader *record);

#endif							/* VQ_ACCESS_NBTREE_H */
