/*
 * gin_private.h
 *	  The GIN index method's own records and routines: page layout, entry
 *	  tuples, the working state, the generic tree, entry and posting pages,
 *	  build, the pending list, scans, vacuum and WAL.
 */
#ifndef VQ_ACCESS_GIN_PRIVATE_H
#define VQ_ACCESS_GIN_PRIVATE_H

#include "access/genam.h"
#include "access/gin.h"
#include "access/itup.h"
#include "access/relscan.h"
#include "access/xlogrecord.h"
#include "common/relpath.h"
#include "fmgr.h"
#include "lib/rbtree.h"
#include "nodes/tidbitmap.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/itemptr.h"

/* ---- pages ---- */

struct GinPageSpecial
{
	BlockNumber rightlink;		/* right sibling, or next pending-list page */
	uint16		maxoff;			/* posting pages: items; list pages: heap rows ending here */
	uint16		flags;
};
static_assert(sizeof(GinPageSpecial) == 8, "GIN special area");

constexpr uint16 GIN_DATA = 0x01;
constexpr uint16 GIN_LEAF = 0x02;
constexpr uint16 GIN_DELETED = 0x04;
constexpr uint16 GIN_META = 0x08;
constexpr uint16 GIN_LIST = 0x10;
constexpr uint16 GIN_LIST_FULLROW = 0x20;

constexpr BlockNumber GIN_METAPAGE_BLKNO = 0;
constexpr BlockNumber GIN_ROOT_BLKNO = 1;
constexpr int32 GIN_CURRENT_VERSION = 1;

static inline GinPageSpecial *GinPageGetOpaque(Page page)
{
	return reinterpret_cast<GinPageSpecial *>(PageGetSpecialPointer(page));
}
static inline bool GinPageIsLeaf(Page p) { return GinPageGetOpaque(p)->flags & GIN_LEAF; }
static inline bool GinPageIsData(Page p) { return GinPageGetOpaque(p)->flags & GIN_DATA; }
static inline bool GinPageIsDeleted(Page p) { return GinPageGetOpaque(p)->flags & GIN_DELETED; }
static inline bool GinPageIsList(Page p) { return GinPageGetOpaque(p)->flags & GIN_LIST; }
static inline bool GinPageHasFullRow(Page p) { return GinPageGetOpaque(p)->flags & GIN_LIST_FULLROW; }
static inline bool GinPageRightMost(Page p) { return GinPageGetOpaque(p)->rightlink == InvalidBlockNumber; }

/* The metapage contents, from byte 24 of block 0; WAL records copy it whole. */
struct GinMetaPage
{
	BlockNumber head;
	BlockNumber tail;
	uint32		tailFreeSize;
	BlockNumber nPendingPages;
	int64		nPendingHeapTuples;
	BlockNumber nTotalPages;
	BlockNumber nEntryPages;
	BlockNumber nDataPages;
	uint32		reserved1;
	int64		nEntries;
	int32		ginVersion;
	uint32		reserved2;
};
static_assert(sizeof(GinMetaPage) == 56 && offsetof(GinMetaPage, nPendingHeapTuples) == 16 &&
			  offsetof(GinMetaPage, nEntries) == 40 && offsetof(GinMetaPage, ginVersion) == 48,
			  "GIN metapage layout");

static inline GinMetaPage *GinPageGetMeta(Page p)
{
	return reinterpret_cast<GinMetaPage *>(p + SizeOfPageHeaderData);
}

/* ---- row locators ---- */

static inline void ItemPointerSetMin(ItemPointer p) { ItemPointerSet(p, 0, 0); }
static inline bool ItemPointerIsMin(const ItemPointerData *p)
{
	return ItemPointerGetBlockNumber(p) == 0 && ItemPointerGetOffsetNumber(p) == 0;
}
static inline void ItemPointerSetMax(ItemPointer p) { ItemPointerSet(p, InvalidBlockNumber, 0xFFFF); }
static inline void ItemPointerSetLossyPage(ItemPointer p, BlockNumber b) { ItemPointerSet(p, b, 0xFFFF); }
static inline bool ItemPointerIsLossyPage(const ItemPointerData *p)
{
	return ItemPointerGetOffsetNumber(p) == 0xFFFF && ItemPointerGetBlockNumber(p) != InvalidBlockNumber;
}
static inline bool GinItemPointerIsValid(const ItemPointerData *p)
{
	return ItemPointerGetOffsetNumber(p) != 0;
}

/* ---- posting-tree pages ---- */

struct GinPostingItem
{
	BlockIdData child_blkno;
	ItemPointerData key;
};
static_assert(sizeof(GinPostingItem) == 10, "posting item");

static inline BlockNumber PostingItemGetBlockNumber(const GinPostingItem *p)
{
	return (static_cast<BlockNumber>(p->child_blkno.bi_hi) << 16) | p->child_blkno.bi_lo;
}
static inline void PostingItemSetBlockNumber(GinPostingItem *p, BlockNumber b)
{
	p->child_blkno.bi_hi = static_cast<uint16>(b >> 16);
	p->child_blkno.bi_lo = static_cast<uint16>(b & 0xFFFF);
}

constexpr Size GinDataPageItemsOffset = SizeOfPageHeaderData + 8;
static_assert(GinDataPageItemsOffset == 32, "posting items start at byte 32");
constexpr Size GinDataPageSize = BLCKSZ - GinDataPageItemsOffset - sizeof(GinPageSpecial);
static_assert(GinDataPageSize == 8152, "posting page room");

static inline ItemPointer GinDataPageGetRightBound(Page p)
{
	return reinterpret_cast<ItemPointer>(p + SizeOfPageHeaderData);
}
static inline char *GinDataPageGetData(Page p) { return p + GinDataPageItemsOffset; }
static inline Size GinSizeOfDataPageItem(Page p)
{
	return GinPageIsLeaf(p) ? sizeof(ItemPointerData) : sizeof(GinPostingItem);
}
static inline char *GinDataPageGetItem(Page p, OffsetNumber i)
{
	return GinDataPageGetData(p) + (i - 1) * GinSizeOfDataPageItem(p);
}
static inline Size GinDataPageGetFreeSpace(Page p)
{
	return GinDataPageSize - GinPageGetOpaque(p)->maxoff * GinSizeOfDataPageItem(p);
}

constexpr Size GinMaxLeafDataItems = GinDataPageSize / sizeof(ItemPointerData);
static_assert(GinMaxLeafDataItems == 1358, "posting leaf capacity");

/* ---- entry tuples ---- */

typedef int8 GinNullCategory;
constexpr GinNullCategory GIN_CAT_NORM_KEY = 0;
constexpr GinNullCategory GIN_CAT_NULL_KEY = 1;
constexpr GinNullCategory GIN_CAT_EMPTY_ITEM = 2;
constexpr GinNullCategory GIN_CAT_NULL_ITEM = 3;
constexpr GinNullCategory GIN_CAT_EMPTY_QUERY = -1;

constexpr OffsetNumber GIN_TREE_POSTING = 0xFFFF;

static inline uint32 GinGetNPosting(IndexTuple itup) { return ItemPointerGetOffsetNumber(&itup->t_tid); }
static inline void GinSetNPosting(IndexTuple itup, uint32 n) { itup->t_tid.ip_posid = static_cast<uint16>(n); }
static inline bool GinIsPostingTree(IndexTuple itup) { return GinGetNPosting(itup) == GIN_TREE_POSTING; }
static inline void GinSetPostingTree(IndexTuple itup, BlockNumber b) { ItemPointerSet(&itup->t_tid, b, GIN_TREE_POSTING); }
static inline BlockNumber GinGetPostingTree(IndexTuple itup) { return ItemPointerGetBlockNumber(&itup->t_tid); }
static inline uint32 GinGetPostingOffset(IndexTuple itup) { return ItemPointerGetBlockNumber(&itup->t_tid); }
static inline void GinSetPostingOffset(IndexTuple itup, uint32 n) { ItemPointerSet(&itup->t_tid, n, itup->t_tid.ip_posid); }
static inline ItemPointer GinGetPosting(IndexTuple itup)
{
	return reinterpret_cast<ItemPointer>(reinterpret_cast<char *>(itup) + GinGetPostingOffset(itup));
}
static inline BlockNumber GinGetDownlink(IndexTuple itup) { return ItemPointerGetBlockNumber(&itup->t_tid); }
static inline void GinSetDownlink(IndexTuple itup, BlockNumber b) { ItemPointerSet(&itup->t_tid, b, InvalidOffsetNumber); }

constexpr Size GinMaxItemSize = ((BLCKSZ - SizeOfPageHeaderData - sizeof(GinPageSpecial)) / 3 - 4) & ~static_cast<Size>(7);
static_assert(GinMaxItemSize == 2712, "largest entry tuple");

constexpr Size GinListPageSize = BLCKSZ - SizeOfPageHeaderData - sizeof(GinPageSpecial);
static_assert(GinListPageSize == 8160, "list page room");

/* ---- working state ---- */

struct GinState
{
	Relation	index;
	bool		oneCol;
	TupleDesc	origTupdesc;
	TupleDesc	tupdesc[INDEX_MAX_KEYS];
	FunctionLookupInfo compareFn[INDEX_MAX_KEYS];
	FunctionLookupInfo extractValueFn[INDEX_MAX_KEYS];
	FunctionLookupInfo extractQueryFn[INDEX_MAX_KEYS];
	FunctionLookupInfo consistentFn[INDEX_MAX_KEYS];
	FunctionLookupInfo comparePartialFn[INDEX_MAX_KEYS];
	bool		canPartialMatch[INDEX_MAX_KEYS];
	Oid			supportCollation[INDEX_MAX_KEYS];
};

struct GinRelOptions
{
	int32		vl_len_;
	bool		useFastUpdate;
};
static_assert(offsetof(GinRelOptions, useFastUpdate) == 4 && sizeof(GinRelOptions) == 8, "GIN options");

/* ---- generic tree ---- */

struct GinBtreeStack
{
	BlockNumber blkno;
	Buffer		buffer;
	OffsetNumber off;
	uint32		predictNumber;
	GinBtreeStack *parent;
};

struct GinTreeOps;
typedef GinTreeOps *GinBtree;

struct GinTreeOps
{
	BlockNumber (*findChildPage) (GinBtree, GinBtreeStack *);
	bool		(*isMoveRight) (GinBtree, Page);
	bool		(*findItem) (GinBtree, GinBtreeStack *);
	OffsetNumber (*findChildPtr) (GinBtree, Page, BlockNumber, OffsetNumber);
	BlockNumber (*getLeftMostPage) (GinBtree, Page);
	bool		(*isEnoughSpace) (GinBtree, Buffer, OffsetNumber);
	void		(*placeToPage) (GinBtree, Buffer, OffsetNumber, WalRecordPiece **);
	Page		(*splitPage) (GinBtree, Buffer, Buffer, OffsetNumber, WalRecordPiece **);
	void		(*fillRoot) (GinBtree, Buffer, Buffer, Buffer);

	bool		isData;
	bool		searchMode;		/* read-only */
	Relation	index;
	GinState   *ginstate;
	bool		fullScan;
	bool		isBuild;
	BlockNumber rightblkno;

	/* entry tree */
	OffsetNumber entryAttnum;
	Datum		entryKey;
	GinNullCategory entryCategory;
	IndexTuple	entry;
	bool		isDelete;		/* replace */

	/* posting tree */
	ItemPointerData *items;
	uint32		nitem;
	uint32		curitem;
	GinPostingItem pitem;
};

struct GinPostingTreeHandle
{
	GinTreeOps	btree;
	GinBtreeStack *stack;
};

/* ---- WAL ---- */

constexpr uint8 XLOG_GIN_CREATE_INDEX = 0x00;
constexpr uint8 XLOG_GIN_CREATE_PTREE = 0x10;
constexpr uint8 XLOG_GIN_INSERT = 0x20;
constexpr uint8 XLOG_GIN_SPLIT = 0x30;
constexpr uint8 XLOG_GIN_VACUUM_PAGE = 0x40;
constexpr uint8 XLOG_GIN_DELETE_PAGE = 0x50;
constexpr uint8 XLOG_GIN_UPDATE_META_PAGE = 0x60;
constexpr uint8 XLOG_GIN_INSERT_LISTPAGE = 0x70;
constexpr uint8 XLOG_GIN_DELETE_LISTPAGE = 0x80;

struct GinWalCreatePostingTree
{
	RelFileNode node;
	BlockNumber blkno;
	uint32		nitem;
};
static_assert(sizeof(GinWalCreatePostingTree) == 20, "create posting tree record");

struct GinWalInsert
{
	RelFileNode node;
	BlockNumber blkno;
	BlockNumber updateBlkno;
	OffsetNumber offset;
	uint8		isDelete;
	uint8		isData;
	uint8		isLeaf;
	uint8		reserved;
	OffsetNumber nitem;
};
static_assert(sizeof(GinWalInsert) == 28 && offsetof(GinWalInsert, nitem) == 26, "insert record");

struct GinWalSplit
{
	RelFileNode node;
	BlockNumber lblkno;
	BlockNumber rootBlkno;
	BlockNumber rblkno;
	BlockNumber rrlink;
	OffsetNumber separator;
	OffsetNumber nitem;
	uint8		isData;
	uint8		isLeaf;
	uint8		isRootSplit;
	uint8		reserved1;
	BlockNumber leftChildBlkno;
	BlockNumber updateBlkno;
	ItemPointerData rightbound;
	uint16		reserved2;
};
static_assert(sizeof(GinWalSplit) == 52 && offsetof(GinWalSplit, leftChildBlkno) == 36 &&
			  offsetof(GinWalSplit, rightbound) == 44, "split record");

struct GinWalVacuumPage
{
	RelFileNode node;
	BlockNumber blkno;
	OffsetNumber nitem;
	uint16		reserved;
};
static_assert(sizeof(GinWalVacuumPage) == 20, "vacuum page record");

struct GinWalDeletePage
{
	RelFileNode node;
	BlockNumber blkno;
	BlockNumber parentBlkno;
	OffsetNumber parentOffset;
	uint16		reserved;
	BlockNumber leftBlkno;
	BlockNumber rightLink;
};
static_assert(sizeof(GinWalDeletePage) == 32, "delete page record");

struct GinWalUpdateMeta
{
	RelFileNode node;
	uint32		reserved1;
	GinMetaPage metadata;
	BlockNumber prevTail;
	BlockNumber newRightlink;
	int32		ntuples;
	uint32		reserved2;
};
static_assert(sizeof(GinWalUpdateMeta) == 88 && offsetof(GinWalUpdateMeta, metadata) == 16 &&
			  offsetof(GinWalUpdateMeta, prevTail) == 72, "update metapage record");

struct GinWalListPage
{
	RelFileNode node;
	BlockNumber blkno;
	BlockNumber rightlink;
	int32		ntuples;
};
static_assert(sizeof(GinWalListPage) == 24, "list page record");

constexpr int GIN_NDELETE_AT_ONCE = 16;

struct GinWalDeleteListPages
{
	RelFileNode node;
	uint32		reserved1;
	GinMetaPage metadata;
	int32		ndeleted;
	BlockNumber toDelete[GIN_NDELETE_AT_ONCE];
	uint32		reserved2;
};
static_assert(sizeof(GinWalDeleteListPages) == 144 && offsetof(GinWalDeleteListPages, toDelete) == 76,
			  "delete list pages record");

/* ---- bulk accumulator ---- */

struct GinAccumulatedEntry
{
	RedBlackNode rbnode;
	Datum		key;
	GinNullCategory category;
	OffsetNumber attnum;
	bool		shouldSort;
	ItemPointerData *list;
	uint32		maxcount;
	uint32		count;
};

struct GinKeySlot;

struct GinBulkAccumulator
{
	GinState   *ginstate;
	int32		allocatedMemory;
	GinAccumulatedEntry *entryallocator;
	uint32		eas_used;
	RedBlackTree *tree;
	/* The tree's entries by the bytes of their key: an open-addressed table, made at the first entry. */
	GinKeySlot *key_slots;
	uint32		key_slot_mask;
	uint32		key_slots_used;
	MemoryContext key_slot_context;
};

/* ---- pending list collector ---- */

struct GinPendingCollector
{
	IndexTuple *tuples;
	uint32		ntuples;
	uint32		lentuples;
	uint32		sumsize;
};

/* ---- scans ---- */

struct GinQueryEntryData
{
	Datum		queryKey;
	GinNullCategory queryCategory;
	bool		isPartialMatch;
	void	   *extra_data;
	StrategyNumber strategy;
	int32		searchMode;
	OffsetNumber attnum;

	Buffer		buffer;
	ItemPointerData curItem;
	TIDBitmap  *matchBitmap;
	TIDBitmapCursor *matchIterator;
	TIDBitmapResult *matchResult;
	ItemPointerData *list;
	uint32		nlist;
	OffsetNumber offset;
	bool		isFinished;
	bool		reduceResult;
	uint32		predictNumberResult;
};
typedef GinQueryEntryData *GinQueryEntry;

struct GinQueryKeyData
{
	uint32		nentries;
	uint32		nuserentries;
	GinQueryEntry *scanEntry;
	bool	   *entryRes;
	Datum		query;
	Datum	   *queryValues;
	GinNullCategory *queryCategories;
	void	  **extra_data;
	StrategyNumber strategy;
	int32		searchMode;
	OffsetNumber attnum;
	ItemPointerData curItem;
	bool		curItemMatches;
	bool		recheckCurItem;
	bool		isFinished;
};
typedef GinQueryKeyData *GinQueryKey;

struct GinScanState
{
	MemoryContext tempCtx;
	GinState	ginstate;
	GinQueryKey keys;
	uint32		nkeys;
	GinQueryEntry *entries;
	uint32		totalentries;
	uint32		allocentries;
	bool		isVoidRes;
};

/* ---- ginutil.cpp ---- */
extern void initGinState(GinState *state, Relation index);
extern Buffer GinNewBuffer(Relation index);
extern void GinInitBuffer(Buffer b, uint32 f);
extern void GinInitPage(Page page, uint32 f, Size pageSize);
extern void GinInitMetabuffer(Buffer b);
extern int	ginCompareEntries(GinState *ginstate, OffsetNumber attnum, Datum a, GinNullCategory categorya, Datum b,
							  GinNullCategory categoryb);
extern int	ginCompareAttEntries(GinState *ginstate, OffsetNumber attnuma, Datum a, GinNullCategory categorya,
								 OffsetNumber attnumb, Datum b, GinNullCategory categoryb);
extern Datum *ginExtractEntries(GinState *ginstate, OffsetNumber attnum, Datum value, bool isNull,
								int32 *nentries, GinNullCategory **categories);
extern void GinSetNullCategory(GinState *ginstate, IndexTuple tuple, GinNullCategory category);
extern OffsetNumber gintuple_get_attrnum(GinState *ginstate, IndexTuple tuple);
extern Datum gintuple_get_key(GinState *ginstate, IndexTuple tuple, GinNullCategory *category);
extern bool gin_index_is_local(Relation rel);
extern BlockNumber gin_block_count(Relation rel);

/* ---- ginbtree.cpp ---- */
extern GinBtreeStack *ginPrepareFindLeafPage(GinBtree btree, BlockNumber blkno);
extern GinBtreeStack *ginFindLeafPage(GinBtree btree, GinBtreeStack *stack);
extern Buffer ginStepRight(Buffer buffer, Relation index, int lockmode);
extern void freeGinBtreeStack(GinBtreeStack *stack);
extern void ginInsertValue(GinBtree btree, GinBtreeStack *stack, GinStats *buildStats);
extern void ginFindParents(GinBtree btree, GinBtreeStack *stack, BlockNumber rootBlkno);
extern int	ginLockForDescent(Buffer buffer, bool searchMode);
/* The offset whose child is blkno, trying storedOff and after it first; 0 when none. */
extern OffsetNumber gin_find_downlink(Page page, OffsetNumber maxoff, OffsetNumber storedOff, BlockNumber blkno,
									  BlockNumber (*child)(Page, OffsetNumber));

/*
 * The binary search of a leaf page that both trees share: stack->off
 * becomes the offset of the item equal to the sought one (true), or the
 * offset it would be inserted at (false).  A full scan starts at the
 * first item.  compare(off) is the sought item against the page's item at
 * off (< 0, 0, > 0); maxoff is the page's last offset.
 */
template <typename Compare>
inline bool
gin_locate_leaf_item(GinBtree btree, GinBtreeStack *stack, OffsetNumber maxoff, Compare compare)
{
	if (btree->fullScan)
	{
		stack->off = FirstOffsetNumber;
		return true;
	}

	OffsetNumber low = FirstOffsetNumber;
	OffsetNumber high = maxoff;

	if (high < low)
	{
		stack->off = FirstOffsetNumber;
		return false;
	}
	high++;

	while (high > low)
	{
		OffsetNumber mid = static_cast<OffsetNumber>(low + ((high - low) / 2));
		int			result = compare(mid);

		if (result == 0)
		{
			stack->off = mid;
			return true;
		}
		if (result > 0)
			low = static_cast<OffsetNumber>(mid + 1);
		else
			high = mid;
	}
	stack->off = high;
	return false;
}
extern void gin_insert_pieces(WalRecordPiece *pieces, GinWalInsert *body, Buffer buffer, bool buffer_std, char *data,
							  uint32 len);
extern void gin_split_pieces(WalRecordPiece *pieces, GinWalSplit *body, char *data, uint32 len);

/* ---- ginentrypage.cpp ---- */
extern IndexTuple GinFormTuple(GinState *ginstate, OffsetNumber attnum, Datum key, GinNullCategory category,
							   const ItemPointerData *ipd, uint32 nipd, bool errorTooBig);
extern void GinShortenTuple(IndexTuple itup, uint32 nipd);
extern IndexTuple ginPageGetLinkItup(Buffer buf);
extern void ginPrepareEntryScan(GinBtree btree, OffsetNumber attnum, Datum key, GinNullCategory category,
								GinState *ginstate);
extern void ginEntryFillRoot(GinBtree btree, Buffer root, Buffer lbuf, Buffer rbuf);

/* ---- gindatapage.cpp ---- */
/* Row locators in (block, line) order; inline, for the hot loops of builds and merges. */
inline int
ginCompareItemPointers(const ItemPointerData *a, const ItemPointerData *b)
{
	BlockNumber ba = ItemPointerGetBlockNumber(a);
	BlockNumber bb = ItemPointerGetBlockNumber(b);

	if (ba == bb)
	{
		OffsetNumber oa = ItemPointerGetOffsetNumber(a);
		OffsetNumber ob = ItemPointerGetOffsetNumber(b);

		if (oa == ob)
			return 0;
		return oa > ob ? 1 : -1;
	}
	return ba > bb ? 1 : -1;
}
extern uint32 ginMergeItemPointers(ItemPointerData *dst, const ItemPointerData *a, uint32 na,
								   const ItemPointerData *b, uint32 nb);
extern void GinDataPageAddItem(Page page, const void *data, OffsetNumber offset);
extern void GinPageDeletePostingItem(Page page, OffsetNumber offset);
extern void ginPrepareDataScan(GinBtree btree, Relation index);
extern GinPostingTreeHandle *ginPrepareScanPostingTree(Relation index, BlockNumber rootBlkno, bool searchMode);
extern void ginInsertItemPointers(GinPostingTreeHandle *gdi, const ItemPointerData *items, uint32 nitem,
								  GinStats *buildStats);
extern Buffer ginScanBeginPostingTree(GinPostingTreeHandle *gdi);
extern void ginDataFillRoot(GinBtree btree, Buffer root, Buffer lbuf, Buffer rbuf);

/* ---- ginbulk.cpp ---- */
extern void ginInitBA(GinBulkAccumulator *accum);
extern void ginInsertBAEntries(GinBulkAccumulator *accum, const ItemPointerData *heapptr, OffsetNumber attnum,
							   Datum *entries, GinNullCategory *categories, int32 nentries);
extern void ginBeginBAScan(GinBulkAccumulator *accum);
extern ItemPointerData *ginGetBAEntry(GinBulkAccumulator *accum, OffsetNumber *attnum, Datum *key,
									  GinNullCategory *category, uint32 *n);

/* ---- gininsert.cpp ---- */
extern void ginEntryInsert(GinState *ginstate, OffsetNumber attnum, Datum key, GinNullCategory category,
						   const ItemPointerData *items, uint32 nitem, GinStats *buildStats);
extern BlockNumber ginNewPostingTree(Relation index, const ItemPointerData *items, uint32 nitems);

/* ---- ginfast.cpp ---- */
extern void ginHeapTupleFastCollect(GinState *ginstate, GinPendingCollector *collector, OffsetNumber attnum,
									Datum value, bool isNull, const ItemPointerData *ht_ctid);
extern void ginHeapTupleFastInsert(GinState *ginstate, GinPendingCollector *collector);
extern void ginInsertCleanup(GinState *ginstate, bool vac_delay, IndexVacuumStats *stats);
extern void ginPendingScan(IndexScanDescriptor scan, TIDBitmap *tbm, int64 *ntids);
extern bool ginCallConsistent(GinScanState *so, GinQueryKey key);

/* ---- ginscan.cpp ---- */
extern void ginNewScanKey(IndexScanDescriptor scan);
extern void ginFreeScanKeys(GinScanState *so);

/* Test seam: called between a split's record and its parent's insert (null: nothing). */
extern void (*gin_split_hook)(void);

#endif /* VQ_ACCESS_GIN_PRIVATE_H */
