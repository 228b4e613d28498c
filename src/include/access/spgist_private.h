/*
 * spgist_private.h
 *	  The SP-GiST index method's own formats and routines: the fixed
 *	  blocks, page special area and metapage, the leaf, node, inner and
 *	  dead tuples, the per-index cache and working state, the scan state,
 *	  the WAL record bodies, and the routines of insertion, scan, vacuum
 *	  and redo.
 *
 * Tuple header words are read and written through explicit shifts and
 * masks, never compiler bit-fields, so that the on-disk layout does not
 * depend on the compiler.
 */
#ifndef VQ_ACCESS_SPGIST_PRIVATE_H
#define VQ_ACCESS_SPGIST_PRIVATE_H

#include <cstring>

#include "access/genam.h"
#include "access/itup.h"
#include "access/relscan.h"
#include "access/spgist.h"
#include "access/xlogrecord.h"
#include "lib/stringinfo.h"
#include "nodes/vq_list.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "utils/rel.h"

/* Only pointers to these two types appear below, so declaring them is enough and their headers
   need not be included here. */
struct WalRecordHeader;
struct TIDBitmap;

/* Fixed blocks. */
constexpr BlockNumber SPGIST_METAPAGE_BLKNO = 0;
constexpr BlockNumber SPGIST_ROOT_BLKNO = 1;
/* The root of the second tree, the one for nulls. It counts as a root in its own right, so code
   that treats block 1 specially must treat block 2 the same way. */
constexpr BlockNumber SPGIST_NULL_BLKNO = 2;
constexpr BlockNumber SPGIST_LAST_FIXED_BLKNO = SPGIST_NULL_BLKNO;

/* True for the roots of both trees but not for the metapage, although that is a fixed block too. */
static inline bool
SpGistBlockIsRoot(BlockNumber blkno)
{
	return blkno == SPGIST_ROOT_BLKNO || blkno == SPGIST_NULL_BLKNO;
}
/* Blocks 0, 1 and 2 are fixed. The comparison relies on the fixed blocks being the first ones of
   the index without a gap. */
static inline bool
SpGistBlockIsFixed(BlockNumber blkno)
{
	return blkno <= SPGIST_LAST_FIXED_BLKNO;
}

/* The special area at the end of every page. */
struct SpgPageSpecial
{
	/* An OR of the SPGIST_META to SPGIST_NULLS bits: a leaf page of the nulls tree has 0x4 | 0x8 =
	   0xC. */
	uint16		flags;
	uint16		redirectCount;
	uint16		placeholderCount;
	uint16		pageId;
};
/* The page capacity below subtracts this size, so a larger special area would shrink the room for
   tuples and move the area on pages already written. */
static_assert(sizeof(SpgPageSpecial) == 8, "SP-GiST special area");

constexpr uint16 SPGIST_META = 0x1;
constexpr uint16 SPGIST_DELETED = 0x2;
constexpr uint16 SPGIST_LEAF = 0x4;
constexpr uint16 SPGIST_NULLS = 0x8;
constexpr uint16 SPGIST_PAGE_ID = 0xFF82;

/* Room for tuples and line pointers on an empty page. */
constexpr Size SPGIST_PAGE_CAPACITY = BLCKSZ - SizeOfPageHeaderData - sizeof(SpgPageSpecial);
/* With 8192-byte blocks this is 8192 - 24 (page header) - 8 (special area). */
static_assert(SPGIST_PAGE_CAPACITY == 8160, "SP-GiST page capacity");

/* Returns a pointer into the page itself, so a store through it changes the page. The page header
   must already be initialised, because the special area is found through it. */
static inline SpgPageSpecial *
SpGistPageGetOpaque(Page page)
{
	return reinterpret_cast<SpgPageSpecial *>(PageGetSpecialPointer(page));
}
static inline bool SpGistPageIsMeta(Page page) { return (SpGistPageGetOpaque(page)->flags & SPGIST_META) != 0; }
static inline bool SpGistPageIsDeleted(Page page) { return (SpGistPageGetOpaque(page)->flags & SPGIST_DELETED) != 0; }
static inline bool SpGistPageIsLeaf(Page page) { return (SpGistPageGetOpaque(page)->flags & SPGIST_LEAF) != 0; }
static inline bool SpGistPageStoresNulls(Page page) { return (SpGistPageGetOpaque(page)->flags & SPGIST_NULLS) != 0; }

/* The cache of one recently used page per page kind. */
struct SpgCachedPage
{
	/* A zeroed entry is not an empty one: it would name block 0, the metapage. Emptying the cache
	   therefore means storing 0xFFFFFFFF explicitly. */
	uint32		block;			/* 0xFFFFFFFF: empty */
	int32		freeSpace;
};

/* One entry for each value the GBUF bits can form: 0 to 3 for the ordinary tree and 4 to 7 for the
   nulls tree. */
constexpr int SPGIST_CACHED_PAGES = 8;

struct SpgLastUsedPages
{
	SpgCachedPage cachedPage[SPGIST_CACHED_PAGES];
};
static_assert(sizeof(SpgLastUsedPages) == 64, "SP-GiST page cache");

struct SpgMetaPage
{
	uint32		magic;
	SpgLastUsedPages lastUsed;
};
/* The 4-byte magic number and the 64-byte cache follow each other without padding, which keeps the
   stored form fixed. */
static_assert(sizeof(SpgMetaPage) == 68, "SP-GiST metapage");
static_assert(offsetof(SpgMetaPage, lastUsed) == 4, "SP-GiST metapage cache offset");

constexpr uint32 SPGIST_MAGIC_NUMBER = 0xBA0BABEE;

/* The contents start right behind the page header, where other pages have their line pointers; the
   item routines therefore must not be used on the metapage. */
static inline SpgMetaPage *
SpGistPageGetMeta(Page page)
{
	return reinterpret_cast<SpgMetaPage *>(page + SizeOfPageHeaderData);
}

/* Page kinds: inner pages by block number modulo 3, 3 leaf pages; 4 more for the nulls tree. */
constexpr int GBUF_LEAF = 0x03;
/* Gives 0 to 2, which never meets GBUF_LEAF (3): block 7 has parity 1 and block 9 has parity 0. */
constexpr int GBUF_INNER_PARITY(BlockNumber blkno)
{
	return static_cast<int>(blkno % 3);
}
/* A bit above the two parity bits, so it combines with each kind: a leaf page for nulls is 3 | 4 =
   7. */
constexpr int GBUF_NULLS = 0x04;
constexpr int GBUF_PARITY_MASK = 0x03;
/* The nulls bit must be masked off before comparing. 7 & 3 = 3 is a leaf request, while 6 & 3 = 2
   asks for an inner page of the nulls tree. */
constexpr int GBUF_REQ_LEAF(int flags)
{
	return (flags & GBUF_PARITY_MASK) == GBUF_LEAF;
}
constexpr int GBUF_REQ_NULLS(int flags)
{
	return (flags & GBUF_NULLS) != 0;
}

/* Tuple states, the low two bits of the first word of every tuple. */
constexpr unsigned SPGIST_LIVE = 0;
/* These numbers are stored in tuples on disk and fill the two state bits completely, so there is
   no room for a fifth state. */
constexpr unsigned SPGIST_REDIRECT = 1;
constexpr unsigned SPGIST_DEAD = 2;
constexpr unsigned SPGIST_PLACEHOLDER = 3;

constexpr uint32 SPG_STATE_MASK = 0x3;
constexpr int SPG_SIZE_SHIFT = 2;

/* Works before the caller knows which kind of tuple it has, because leaf, inner and dead tuples
   all begin with a word whose low two bits are the state. The copy avoids reading through a
   pointer of the wrong type. */
static inline unsigned
spgTupleState(const void *tuple)
{
	uint32		word;

	memcpy(&word, tuple, sizeof word);
	return word & SPG_STATE_MASK;
}

/*
 * Leaf tuple: word 0 holds state (bits 0-1) and size (bits 2-31), then
 * the chain link and the heap pointer; the value starts at 16.
 */
struct SpgLeafTupleData
{
	uint32		header;
	uint16		chainNext;
	ItemPointerData heapPtr;
};
typedef SpgLeafTupleData *SpgLeafTuple;
static_assert(offsetof(SpgLeafTupleData, chainNext) == 4, "leaf tuple chain link");
/* The heap pointer follows the 2-byte link directly and fills bytes 6 to 11. Bytes 12 to 15 are
   alignment padding before the value. */
static_assert(offsetof(SpgLeafTupleData, heapPtr) == 6, "leaf tuple heap pointer");
static_assert(sizeof(SpgLeafTupleData) == 12, "leaf tuple header");
constexpr Size SGLTHDRSZ = MAXALIGN(sizeof(SpgLeafTupleData));
static_assert(SGLTHDRSZ == 16, "leaf value offset");

static inline unsigned SGLT_STATE(const SpgLeafTupleData *t) { return t->header & SPG_STATE_MASK; }
/* The size takes all the bits above the state, so the shift alone is enough and no mask is needed. */
static inline uint32 SGLT_SIZE(const SpgLeafTupleData *t) { return t->header >> SPG_SIZE_SHIFT; }
/* Replaces the whole word, so a caller that wants to change only the state must pass the old size
   again. A live tuple of 32 bytes gets 0 | 32 << 2 = 128. */
static inline void
SGLT_SET(SpgLeafTupleData *t, unsigned state, uint32 size)
{
	t->header = (state & SPG_STATE_MASK) | (size << SPG_SIZE_SHIFT);
}
static inline char *SGLTDATAPTR(SpgLeafTupleData *t) { return reinterpret_cast<char *>(t) + SGLTHDRSZ; }

/* Node tuple: an index tuple, t_info bits 0-12 size, 0x8000 no label. */
typedef IndexTupleData SpgNodeTupleData;
typedef SpgNodeTupleData *SpgNodeTuple;
constexpr Size SGNTHDRSZ = MAXALIGN(sizeof(SpgNodeTupleData));
static_assert(SGNTHDRSZ == 8, "node tuple header");
/* Bits 13 and 14 belong to neither the size nor the label flag. A t_info of 0x8010 means 16 bytes
   and no label. */
constexpr uint16 SGNT_SIZE_MASK = 0x1FFF;
constexpr uint16 SGNT_NULL_LABEL = 0x8000;
constexpr Size SGNT_MAX_SIZE = SGNT_SIZE_MASK;

static inline Size SGNT_SIZE(const SpgNodeTupleData *n) { return n->t_info & SGNT_SIZE_MASK; }
static inline bool SGNT_LABEL_IS_NULL(const SpgNodeTupleData *n) { return (n->t_info & SGNT_NULL_LABEL) != 0; }
/* Meaningful only when SGNT_LABEL_IS_NULL is false; a node without a label has nothing to read
   here. */
static inline char *SGNTDATAPTR(SpgNodeTupleData *n) { return reinterpret_cast<char *>(n) + SGNTHDRSZ; }

/*
 * Inner tuple: word 0 holds state (bits 0-1), all-the-same (bit 2), the
 * node count (bits 3-15) and the prefix size (bits 16-31); then the total
 * size; prefix at 8, nodes after it.
 */
struct SpgInnerTupleData
{
	uint32		header;
	/* The size of the whole tuple, kept apart from the header word; SGIT_SET_HEADER does not set
	   it. */
	uint16		size;
	uint16		pad;
};
typedef SpgInnerTupleData *SpgInnerTuple;
static_assert(sizeof(SpgInnerTupleData) == 8, "inner tuple header");
constexpr Size SGITHDRSZ = MAXALIGN(sizeof(SpgInnerTupleData));

constexpr int SGIT_ALLTHESAME_SHIFT = 2;
constexpr int SGIT_NNODES_SHIFT = 3;
constexpr uint32 SGIT_NNODES_MASK = 0x1FFF;
constexpr int SGIT_PREFIX_SHIFT = 16;
constexpr uint32 SGIT_PREFIX_MASK = 0xFFFF;
constexpr int SGIT_MAX_NNODES = static_cast<int>(SGIT_NNODES_MASK);
constexpr Size SGIT_MAX_PREFIX_SIZE = SGIT_PREFIX_MASK;
constexpr Size SGIT_MAX_SIZE = 0xFFFF;
/* 3 + 13 = 16: the node count ends exactly where the prefix size begins. Widening one field means
   moving the next, which changes the stored format. */
static_assert(SGIT_PREFIX_SHIFT == SGIT_NNODES_SHIFT + 13, "node count is 13 bits wide");
static_assert((SGIT_NNODES_MASK << SGIT_NNODES_SHIFT) >> SGIT_PREFIX_SHIFT == 0, "node count below the prefix size");

static inline unsigned SGIT_STATE(const SpgInnerTupleData *t) { return t->header & SPG_STATE_MASK; }
static inline bool SGIT_ALLTHESAME(const SpgInnerTupleData *t) { return ((t->header >> SGIT_ALLTHESAME_SHIFT) & 1) != 0; }
static inline int SGIT_NNODES(const SpgInnerTupleData *t) { return static_cast<int>((t->header >> SGIT_NNODES_SHIFT) & SGIT_NNODES_MASK); }
static inline Size SGIT_PREFIXSIZE(const SpgInnerTupleData *t) { return (t->header >> SGIT_PREFIX_SHIFT) & SGIT_PREFIX_MASK; }
/* Values too wide for their field are cut silently: 8192 nodes would be stored as 0. Callers must
   check SGIT_MAX_NNODES and SGIT_MAX_PREFIX_SIZE first. A live tuple with 4 nodes and an 8-byte
   prefix gets 4 << 3 | 8 << 16 = 0x80020. */
static inline void
SGIT_SET_HEADER(SpgInnerTupleData *t, unsigned state, bool allTheSame, int nNodes, Size prefixSize)
{
	t->header = (state & SPG_STATE_MASK) | (allTheSame ? 1U << SGIT_ALLTHESAME_SHIFT : 0U) |
		((static_cast<uint32>(nNodes) & SGIT_NNODES_MASK) << SGIT_NNODES_SHIFT) |
		((static_cast<uint32>(prefixSize) & SGIT_PREFIX_MASK) << SGIT_PREFIX_SHIFT);
}
/* Changes bit 2 alone, so the state, node count and prefix size of an existing tuple survive. */
static inline void
SGIT_SET_ALLTHESAME(SpgInnerTupleData *t, bool allTheSame)
{
	t->header = (t->header & ~(1U << SGIT_ALLTHESAME_SHIFT)) | (allTheSame ? 1U << SGIT_ALLTHESAME_SHIFT : 0U);
}
static inline char *SGITDATAPTR(SpgInnerTupleData *t) { return reinterpret_cast<char *>(t) + SGITHDRSZ; }
/* Finds the first node through the prefix size in the header, so the header must be set before
   this is called. The stored prefix size has to include any alignment padding: with 8 the nodes
   start at byte 16, with 0 at byte 8. */
static inline SpgNodeTuple
SGITNODEPTR(SpgInnerTupleData *t)
{
	return reinterpret_cast<SpgNodeTuple>(SGITDATAPTR(t) + SGIT_PREFIXSIZE(t));
}
/* Steps by the node's own stored size. Nothing marks the last node, so the caller must stop after
   SGIT_NNODES nodes; stepping from the last one leaves the node area. */
static inline SpgNodeTuple
SGIT_NEXT_NODE(SpgNodeTuple n)
{
	return reinterpret_cast<SpgNodeTuple>(reinterpret_cast<char *>(n) + SGNT_SIZE(n));
}

/* Redirect, dead or placeholder: always 16 bytes. */
struct SpgDeadTupleData
{
	/* State, link and pointer lie at the same offsets as in a leaf tuple, so the chain link can be
	   read the same way in both. The transaction id falls in the four bytes a leaf tuple leaves as
	   padding. */
	uint32		header;
	uint16		chainNext;
	ItemPointerData pointer;
	TransactionId xid;
};
typedef SpgDeadTupleData *SpgDeadTuple;
static_assert(offsetof(SpgDeadTupleData, pointer) == 6, "dead tuple target");
static_assert(offsetof(SpgDeadTupleData, xid) == 12, "dead tuple xid");
static_assert(sizeof(SpgDeadTupleData) == 16, "dead tuple size");
/* Equal to the leaf header size (16), so even a leaf tuple without a value has room to be replaced
   by a dead one in place. */
constexpr Size SGDTSIZE = sizeof(SpgDeadTupleData);

static inline unsigned SGDT_STATE(const SpgDeadTupleData *t) { return t->header & SPG_STATE_MASK; }
/* Keeps the bits above the state. Turning a redirect into a placeholder changes 0x41 to 0x43 and
   leaves the rest of the tuple alone. */
static inline void
SGDT_SET_STATE(SpgDeadTupleData *t, unsigned state)
{
	t->header = (t->header & ~SPG_STATE_MASK) | (state & SPG_STATE_MASK);
}

/* The largest inner tuple: the page capacity less one line pointer. */
constexpr Size SPGIST_MAX_TUPLE_SIZE = SPGIST_PAGE_CAPACITY - sizeof(ItemIdData);
static_assert(SPGIST_MAX_TUPLE_SIZE == 8156, "largest SP-GiST tuple");

/* Most tuples one page can hold. */
constexpr int SPGIST_MAX_PAGE_TUPLES = static_cast<int>(SPGIST_PAGE_CAPACITY / (SGDTSIZE + sizeof(ItemIdData)));
/* 8160 / (16 + 4) = 408, a 16-byte tuple and its 4-byte line pointer. The arrays of the scan state
   and of the vacuum plan rely on this bound, so a smaller tuple kind would overflow them. */
static_assert(SPGIST_MAX_PAGE_TUPLES == 408, "tuples per SP-GiST page");

/* Type descriptions of the column, prefix and label types. */
struct SpgTypeDesc
{
	Oid			type;
	/* When true the Datum holds the value itself, otherwise it points to it. */
	bool		attbyval;
	int16		attlen;
};

/* Per-process cache in the index's relation-cache entry. */
struct SpgIndexCache
{
	SpgConfigResult config;
	SpgTypeDesc attType;
	SpgTypeDesc attPrefixType;
	SpgTypeDesc attLabelType;
	/* The same type as the cache in the metapage, so the two can be copied as a whole. */
	SpgLastUsedPages lastUsedPages;
};

/* Working state of one insertion, build, scan or vacuum. */
struct SpGistState
{
	/* The configuration and the three type descriptions have the same form as in SpgIndexCache; a
	   new field that operations need has to be added to both. */
	SpgConfigResult config;
	SpgTypeDesc attType;
	SpgTypeDesc attPrefixType;
	SpgTypeDesc attLabelType;
	char	   *deadTupleStorage;
	TransactionId myXid;
	bool		isBuild;
};

/* Scans. */
struct SpgScanStackEntry
{
	Datum		reconstructed;
	int			level;
	ItemPointerData ptr;
};

struct SpgScanState
{
	SpGistState state;
	MemoryContext tempCxt;
	bool		searchNulls;
	bool		searchNonNulls;
	int			numberOfKeys;
	ScanKey		keyData;
	List	   *scanStack;
	TIDBitmap  *tbm;
	int64		ntids;
	bool		want_itup;
	TupleDesc	indexTupDesc;
	int			nPtrs;
	int			iPtr;
	/* The three arrays have one element for every tuple a page can hold, so the results of one
	   leaf page fit but those of two may not. */
	ItemPointerData heapPtrs[SPGIST_MAX_PAGE_TUPLES];
	bool		recheck[SPGIST_MAX_PAGE_TUPLES];
	IndexTuple	indexTups[SPGIST_MAX_PAGE_TUPLES];
};

/* Relation options (the standard record: fill factor only). */
constexpr int SPGIST_DEFAULT_FILLFACTOR = 80;
constexpr int SPGIST_MIN_FILLFACTOR = 10;

/* Insertion's reference to a tuple position. */
struct SpgPageRef
{
	BlockNumber blkno;
	Buffer		buffer;
	Page		page;
	OffsetNumber offnum;
	int			node;
};

/* ---------------------------------------------------------------------
 * WAL records of resource manager 16
 * ---------------------------------------------------------------------
 */
constexpr uint8 XLOG_SPGIST_CREATE_INDEX = 0x00;
/* The codes use only the high four bits, since the low four bits of the info byte belong to the
   WAL machinery. They are part of the log's format and must keep their numbers. */
constexpr uint8 XLOG_SPGIST_ADD_LEAF = 0x10;
constexpr uint8 XLOG_SPGIST_MOVE_LEAFS = 0x20;
constexpr uint8 XLOG_SPGIST_ADD_NODE = 0x30;
constexpr uint8 XLOG_SPGIST_SPLIT_TUPLE = 0x40;
constexpr uint8 XLOG_SPGIST_PICKSPLIT = 0x50;
constexpr uint8 XLOG_SPGIST_VACUUM_LEAF = 0x60;
constexpr uint8 XLOG_SPGIST_VACUUM_ROOT = 0x70;
constexpr uint8 XLOG_SPGIST_VACUUM_REDIRECT = 0x80;

/* The part of SpGistState that goes into the log: the transaction id and the build flag. The pad
   bytes are named so that the record has no hidden gaps. */
struct SpgWalState
{
	TransactionId myXid;
	uint8		isBuild;
	uint8		pad[3];
};
static_assert(sizeof(SpgWalState) == 8, "WAL state");

struct SpgWalAddLeaf
{
	RelFileNode node;
	uint32		blknoLeaf;
	uint8		newPage;
	uint8		storesNulls;
	uint16		offnumLeaf;
	uint16		offnumHeadLeaf;
	/* Fills bytes 22 and 23, so that blknoParent starts at 24, a multiple of 4. */
	uint16		pad;
	uint32		blknoParent;
	uint16		offnumParent;
	uint16		nodeI;
};
static_assert(sizeof(SpgWalAddLeaf) == 32 && offsetof(SpgWalAddLeaf, blknoParent) == 24, "add-leaf record");

struct SpgWalMoveLeafs
{
	RelFileNode node;
	uint32		blknoSrc;
	uint32		blknoDst;
	uint16		nMoves;
	uint8		newPage;
	uint8		replaceDead;
	uint8		storesNulls;
	uint8		pad[3];
	uint32		blknoParent;
	uint16		offnumParent;
	uint16		nodeI;
	SpgWalState stateSrc;
	/* Rounds the record from 44 up to 48 bytes, a multiple of 8. */
	uint32		pad2;
};
static_assert(sizeof(SpgWalMoveLeafs) == 48 && offsetof(SpgWalMoveLeafs, stateSrc) == 36, "move-leafs record");

/* Refers to up to three places: the tuple's old position, its parent and the new position. */
struct SpgWalAddNode
{
	RelFileNode node;
	uint32		blkno;
	uint16		offnum;
	uint16		pad;
	uint32		blknoParent;
	uint16		offnumParent;
	uint16		nodeI;
	uint32		blknoNew;
	uint16		offnumNew;
	uint8		newPage;
	uint8		pad2;
	SpgWalState stateSrc;
};
static_assert(sizeof(SpgWalAddNode) == 44 && offsetof(SpgWalAddNode, stateSrc) == 36, "add-node record");

struct SpgWalSplitTuple
{
	RelFileNode node;
	uint32		blknoPrefix;
	uint16		offnumPrefix;
	uint16		pad;
	uint32		blknoPostfix;
	uint16		offnumPostfix;
	uint8		newPage;
	uint8		pad2;
};
static_assert(sizeof(SpgWalSplitTuple) == 28, "split-tuple record");

struct SpgWalPickSplit
{
	RelFileNode node;
	uint32		blknoSrc;
	uint32		blknoDest;
	uint16		nDelete;
	uint16		nInsert;
	uint8		initSrc;
	uint8		initDest;
	uint16		pad;
	uint32		blknoInner;
	uint16		offnumInner;
	uint8		initInner;
	uint8		storesNulls;
	uint32		blknoParent;
	uint16		offnumParent;
	uint16		nodeI;
	SpgWalState stateSrc;
	/* Rounds the record from 52 up to 56 bytes, a multiple of 8. */
	uint32		pad2;
};
static_assert(sizeof(SpgWalPickSplit) == 56 && offsetof(SpgWalPickSplit, stateSrc) == 44, "pick-split record");

struct SpgWalVacuumLeaf
{
	RelFileNode node;
	uint32		blkno;
	/* The four counts correspond to those of SpgVacuumPlan. Each is at most 408 there, so 16 bits
	   are enough. */
	uint16		nDead;
	uint16		nPlaceholder;
	uint16		nMove;
	uint16		nChain;
	SpgWalState stateSrc;
};
static_assert(sizeof(SpgWalVacuumLeaf) == 32, "vacuum-leaf record");

struct SpgWalVacuumRoot
{
	RelFileNode node;
	uint32		blkno;
	uint16		nDelete;
	uint16		pad;
	SpgWalState stateSrc;
};
static_assert(sizeof(SpgWalVacuumRoot) == 28, "vacuum-root record");

struct SpgWalVacuumRedirect
{
	RelFileNode node;
	uint32		blkno;
	uint16		nToPlaceholder;
	uint16		firstPlaceholder;
	TransactionId newestRedirectXid;
};
static_assert(sizeof(SpgWalVacuumRedirect) == 24, "vacuum-redirect record");

/* Builds a WAL record from one zeroed body buffer and its buffer references. */
struct SpgWalBody
{
	StringInfoData data;
	/* Four is the most blocks one record above names: a pick-split has a source, a destination, an
	   inner and a parent page. A record touching more pages needs a larger array. */
	Buffer		buffers[4];
	int			nbuffers;
};
/* Must come first: the append and buffer routines add to the body it sets up, and spgWalBodyInsert
   comes last, once everything has been added. */
extern void spgWalBodyInit(SpgWalBody *body, const void *header, Size size);
extern void spgWalBodyAppend(SpgWalBody *body, const void *bytes, Size size, bool align);
extern void spgWalBodyBuffer(SpgWalBody *body, Buffer buffer);
extern WalPosition spgWalBodyInsert(SpgWalBody *body, uint8 info);

/* ---------------------------------------------------------------------
 * Routines
 * ---------------------------------------------------------------------
 */

/* spgutils.cpp */
extern SpgIndexCache *spgGetCache(Relation index);
extern void initSpGistState(SpGistState *state, Relation index);
extern Size SpGistGetTypeSize(const SpgTypeDesc *att, Datum datum);
extern Datum SpgStoredDatum(const SpgTypeDesc *att, char *stored);
extern SpgLeafTuple spgFormLeafTuple(SpGistState *state, ItemPointer heapPtr, Datum datum, bool isnull);
extern SpgNodeTuple spgFormNodeTuple(SpGistState *state, Datum label, bool isnull);
/* The result must fit both the header fields and a page: at most 8191 nodes, and at most
   SPGIST_MAX_TUPLE_SIZE bytes in total, which is the tighter limit on size. */
extern SpgInnerTuple spgFormInnerTuple(SpGistState *state, bool hasPrefix, Datum prefix, int nNodes,
									   SpgNodeTuple *nodes);
extern SpgDeadTuple spgFormDeadTuple(SpGistState *state, unsigned tupstate, BlockNumber blkno, OffsetNumber offnum);
extern Datum *spgExtractNodeLabels(SpGistState *state, SpgInnerTuple innerTuple);
extern void spgUpdateNodeLink(SpgInnerTuple tup, int nodeN, BlockNumber blkno, OffsetNumber offset);
extern void SpGistInitPage(Page page, uint16 f);
extern void SpGistInitBuffer(Buffer b, uint16 f);
extern void SpGistInitMetapage(Page page);
extern Size SpGistPageGetFreeSpace(Page page);
extern OffsetNumber SpGistPageAddNewItem(SpGistState *state, Page page, const void *item, Size size,
										 OffsetNumber *startOffset, bool errorOK, Relation index);
extern void spgPageIndexMultiDelete(SpGistState *state, Page page, const OffsetNumber *itemnos, int nitems,
									unsigned firststate, unsigned reststate, BlockNumber blkno,
									OffsetNumber offnum);
extern Buffer SpGistNewBuffer(Relation index);
/* The flags are GBUF values: a parity or GBUF_LEAF, with GBUF_NULLS added for the nulls tree. */
extern Buffer SpGistGetBuffer(Relation index, int flags, int needSpace, bool *isNew);
extern void SpGistSetLastUsedPage(Relation index, Buffer buffer);
extern void SpGistUpdateMetaPage(Relation index);
extern int	SpGistGetFillFactorReserve(Relation index);
extern bool spgIndexIsLocal(Relation index);
extern MemoryContext spgCreateTempContext(const char *name);

/* spgdoinsert.cpp */
extern bool spgdoinsert(Relation index, SpGistState *state, ItemPointer heapPtr, Datum datum, bool isnull);
extern void spgStateToWal(const SpGistState *state, SpgWalState *out);

/* spgvacuum.cpp: the plan of a leaf page's clean-up, and its application (also by redo). */
struct SpgVacuumPlan
{
	/* Each count gives the used length of its arrays; nMove covers both moveSrc and moveDest, and
	   nChain both chainSrc and chainDest, where equal indexes form a pair. */
	int			nDead;
	int			nPlaceholder;
	int			nMove;
	int			nChain;
	OffsetNumber toDead[SPGIST_MAX_PAGE_TUPLES];
	OffsetNumber toPlaceholder[SPGIST_MAX_PAGE_TUPLES];
	OffsetNumber moveSrc[SPGIST_MAX_PAGE_TUPLES];
	OffsetNumber moveDest[SPGIST_MAX_PAGE_TUPLES];
	OffsetNumber chainSrc[SPGIST_MAX_PAGE_TUPLES];
	OffsetNumber chainDest[SPGIST_MAX_PAGE_TUPLES];
};
extern void spgVacuumLeafPlan(Page page, const bool *deletable, const OffsetNumber *predecessor,
							  SpgVacuumPlan *plan);
/* Normal vacuum and redo share this routine, so a change here also changes how records already in
   the log are replayed. */
extern void spgVacuumLeafApply(SpGistState *state, Page page, const SpgVacuumPlan *plan);

/* spgxlog.cpp */
extern void spg_redo(WalPosition lsn, WalRecordHeader *record);
/* This and the two routines around it are declared in rmgr_standins.h as well, so a changed
   signature must be changed in both places. */
extern void spg_xlog_startup(void);
extern void spg_xlog_cleanup(void);

#endif							/* VQ_ACCESS_SPGIST_PRIVATE_H */
