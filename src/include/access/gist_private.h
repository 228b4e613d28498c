/*
 * gist_private.h
 *	  The GiST index method's own records and routines: the per-index
 *	  working state, page utilities, key utilities, insertion, split,
 *	  build and its buffers, scans, vacuum and WAL.
 */
#ifndef VQ_ACCESS_GIST_PRIVATE_H
#define VQ_ACCESS_GIST_PRIVATE_H

#include "access/gist.h"
#include "access/itup.h"
#include "access/relscan.h"
#include "access/xlogrecord.h"
#include "fmgr.h"
#include "lib/rbtree.h"
#include "lib/stringinfo.h"
#include "nodes/vq_list.h"
#include "storage/bufmgr.h"
#include "storage/buffile.h"
#include "utils/fmgrprotos.h"
#include "utils/hsearch.h"

struct WalRecordHeader;

/* Room for tuples and line pointers on an empty page: 8192 - 24 - 16. */
constexpr Size GiSTPageSize = BLCKSZ - SizeOfPageHeaderData - MAXALIGN(sizeof(GistPageSpecial));
static_assert(GiSTPageSize == 8152, "GiST page room");

/* The most pages one split may produce, the new root included. */
constexpr int GIST_MAX_SPLIT_PAGES = 75;

/* Offset part of a downlink's item pointer: valid, or left by an old interrupted split. */
constexpr OffsetNumber TUPLE_IS_VALID = 0xFFFF;
constexpr OffsetNumber TUPLE_IS_INVALID = 0xFFFE;
static inline bool GistTupleIsInvalid(const IndexTupleData *itup)
{
	return ItemPointerGetOffsetNumber(&itup->t_tid) == TUPLE_IS_INVALID;
}
static inline void GistTupleSetValid(IndexTuple itup)
{
	itup->t_tid.ip_posid = TUPLE_IS_VALID;
}

constexpr BlockNumber GIST_ROOT_BLKNO = 0;

/* The working state of one use of an index. */
struct GISTstate
{
	MemoryContext scanCxt;
	MemoryContext tempCxt;
	TupleDesc	tupdesc;
	FunctionLookupInfo consistentFn[INDEX_MAX_KEYS];
	FunctionLookupInfo unionFn[INDEX_MAX_KEYS];
	FunctionLookupInfo compressFn[INDEX_MAX_KEYS];
	FunctionLookupInfo decompressFn[INDEX_MAX_KEYS];
	FunctionLookupInfo penaltyFn[INDEX_MAX_KEYS];
	FunctionLookupInfo picksplitFn[INDEX_MAX_KEYS];
	FunctionLookupInfo equalFn[INDEX_MAX_KEYS];
	FunctionLookupInfo distanceFn[INDEX_MAX_KEYS];
	Oid			supportCollation[INDEX_MAX_KEYS];
};

/* Parsed storage options. */
struct GistRelOptions
{
	int32		vl_len_;
	int32		fillfactor;
	int32		bufferingModeOffset;
};

/* One page of a split: block and count first (copied together into WAL). */
struct GistSplitPage
{
	struct
	{
		BlockNumber blkno;
		int32		num;
	}			block;
	IndexTuple	list;			/* the page's tuples packed one after another */
	int			lenlist;
	IndexTuple	itup;			/* downlink: union of the page's tuples */
	Page		page;
	Buffer		buffer;
	GistSplitPage *next;
};

/* Working record of one split. */
struct GistSplitWork
{
	GistSplitResult splitVector;
	Datum		spl_lattr[INDEX_MAX_KEYS];
	bool		spl_lisnull[INDEX_MAX_KEYS];
	Datum		spl_rattr[INDEX_MAX_KEYS];
	bool		spl_risnull[INDEX_MAX_KEYS];
	bool	   *spl_dontcare;
};

/* One page of a split of a non-root page: its locked buffer and its downlink. */
struct GistSplitDownlink
{
	Buffer		buf;
	IndexTuple	downlink;
};

/* One level of an insertion's path. */
struct GistDescentStep
{
	BlockNumber blkno;
	Buffer		buffer;
	Page		page;
	WalPosition lsn;
	OffsetNumber downlinkoffnum;
	GistDescentStep *parent;
	int			refcount;		/* how many steps name this one as parent (gistFindPath) */
};

struct GistInsertContext
{
	Relation	r;
	Size		freespace;
	GistDescentStep *stack;
};

/* ---- scans ---- */

struct GistHeapMatch
{
	ItemPointerData heapPtr;
	bool		recheck;
};

struct GistQueueItem
{
	GistQueueItem *next;
	BlockNumber blkno;			/* InvalidBlockNumber for a heap row */
	union
	{
		WalPosition parentlsn;
		GistHeapMatch heap;
	}			data;
};
static inline bool GISTSearchItemIsHeap(const GistQueueItem *i) { return i->blkno == InvalidBlockNumber; }

struct GistQueueNode
{
	RedBlackNode rbnode;
	GistQueueItem *head;
	GistQueueItem *lastHeap;
	double		distances[1];	/* one per order-by key */
};
static inline Size
GistQueueNodeSize(int norderbys)
{
	return offsetof(GistQueueNode, distances) + sizeof(double) * (norderbys > 0 ? norderbys : 0);
}

struct GistScanState
{
	GISTstate  *giststate;
	RedBlackTree *queue;
	MemoryContext queueCxt;
	bool		qual_ok;
	bool		firstCall;
	GistQueueNode *curTreeItem;
	GistQueueNode *tmpTreeItem;
	double	   *distances;
	GistHeapMatch pageData[BLCKSZ / 8];
	uint16		nPageData;
	uint16		curPageData;
	int			rescanCount;
};

/* ---- build buffers ---- */

constexpr Size BUFFER_PAGE_DATA_OFFSET = 8;

struct GistBufferPage
{
	BlockNumber prev;
	uint32		freespace;
	char		tupledata[BLCKSZ - BUFFER_PAGE_DATA_OFFSET];
};
static_assert(sizeof(GistBufferPage) == BLCKSZ, "buffer page is one block");
constexpr uint32 BUFFER_PAGE_FREE = BLCKSZ - BUFFER_PAGE_DATA_OFFSET;

struct GistSubtreeBuffer
{
	BlockNumber nodeBlocknum;
	int32		blocksCount;
	BlockNumber pageBlocknum;
	GistBufferPage *pageBuffer;
	bool		queuedForEmptying;
	bool		isTemp;
	int			level;
};

struct GistBuildBufferSet
{
	MemoryContext context;
	BufFile    *pfile;
	int32		nFileBlocks;
	BlockNumber *freeBlocks;
	int			nFreeBlocks;
	int			freeBlocksLen;
	DynaHashTable *nodeBuffersTab;
	List	   *bufferEmptyingQueue;
	int			levelStep;
	int			pagesPerBuffer;
	List	  **buffersOnLevels;
	int			buffersOnLevelsLen;
	GistSubtreeBuffer **loadedBuffers;
	int			loadedBuffersCount;
	int			loadedBuffersLen;
	int			rootlevel;
};

static inline bool
LEVEL_HAS_BUFFERS(int level, const GistBuildBufferSet *gfbb)
{
	return level != 0 && level % gfbb->levelStep == 0 && level != gfbb->rootlevel;
}
static inline bool
BUFFER_HALF_FILLED(const GistSubtreeBuffer *b, const GistBuildBufferSet *gfbb)
{
	return b->blocksCount > gfbb->pagesPerBuffer / 2;
}
static inline bool
BUFFER_OVERFLOWED(const GistSubtreeBuffer *b, const GistBuildBufferSet *gfbb)
{
	return b->blocksCount > gfbb->pagesPerBuffer;
}

/* ---- WAL ---- */

constexpr uint8 XLOG_GIST_PAGE_UPDATE = 0x00;
constexpr uint8 XLOG_GIST_PAGE_SPLIT = 0x30;
constexpr uint8 XLOG_GIST_CREATE_INDEX = 0x50;

struct GistUpdateRecord
{
	RelFileNode node;
	BlockNumber blkno;
	BlockNumber leftchild;
	uint16		ntodelete;
	uint16		reserved;
};
static_assert(sizeof(GistUpdateRecord) == 24, "update record header");

struct GistSplitRecord
{
	RelFileNode node;
	BlockNumber origblkno;
	BlockNumber origrlink;
	uint32		reserved1;
	WalPosition orignsn;
	uint8		origleaf;
	uint8		reserved2[3];
	BlockNumber leftchild;
	uint16		npage;
	uint8		markfollowright;
	uint8		reserved3[5];
};
static_assert(sizeof(GistSplitRecord) == 48 && offsetof(GistSplitRecord, orignsn) == 24 &&
			  offsetof(GistSplitRecord, leftchild) == 36 && offsetof(GistSplitRecord, npage) == 40,
			  "split record header");

struct GistSplitRecordPage
{
	BlockNumber blkno;
	int32		num;
};

/* ---- gistutil.cpp ---- */
extern GISTstate *initGISTstate(Relation index);
extern void freeGISTstate(GISTstate *giststate);
extern MemoryContext createTempGistContext(void);
extern bool gistnospace(Page page, IndexTuple *itvec, int len, OffsetNumber todelete, Size freespace);
extern bool gistfitpage(IndexTuple *itvec, int len);
extern void gistfillbuffer(Page page, IndexTuple *itup, int len, OffsetNumber off);
extern IndexTuple *gistextractpage(Page page, int *len);
extern IndexTuple *gistjoinvector(IndexTuple *itvec, int *len, IndexTuple *additvec, int addlen);
extern IndexTuple gistfillitupvec(IndexTuple *vec, int veclen, int *memlen);
extern void GISTInitBuffer(Buffer b, uint32 f);
extern void gistinitpage(Page page, uint32 f);
extern void gistcheckpage(Relation rel, Buffer buf);
extern Buffer gistNewBuffer(Relation r);
extern WalPosition gistGetFakeLSN(Relation rel);
extern bool gist_index_is_local(Relation rel);

extern void gistdentryinit(GISTstate *giststate, int nkey, GistKeyEntry *e, Datum k, Relation r, Page pg,
						   OffsetNumber o, bool l, bool isNull);
extern void gistcentryinit(GISTstate *giststate, int nkey, GistKeyEntry *e, Datum k, Relation r, Page pg,
						   OffsetNumber o, bool l, bool isNull);
extern IndexTuple gistFormTuple(GISTstate *giststate, Relation r, Datum *attdata, bool *isnull, bool isleaf);
extern void gistDeCompressAtt(GISTstate *giststate, Relation r, IndexTuple tuple, Page p, OffsetNumber o,
							  GistKeyEntry *attdata, bool *isnull);
extern void gistMakeUnionItVec(GISTstate *giststate, IndexTuple *itvec, int len, Datum *attr, bool *isnull);
extern IndexTuple gistunion(Relation r, IndexTuple *itvec, int len, GISTstate *giststate);
extern void gistMakeUnionKey(GISTstate *giststate, int attno, GistKeyEntry *entry1, bool isnull1,
							 GistKeyEntry *entry2, bool isnull2, Datum *dst, bool *dstisnull);
extern bool gistKeyIsEQ(GISTstate *giststate, int attno, Datum a, Datum b);
extern IndexTuple gistgetadjusted(Relation r, IndexTuple oldtup, IndexTuple addtup, GISTstate *giststate);
extern float gistpenalty(GISTstate *giststate, int attno, GistKeyEntry *orig, bool isNullOrig, GistKeyEntry *add,
						 bool isNullAdd);
extern OffsetNumber gistchoose(Relation r, Page p, IndexTuple it, GISTstate *giststate);

/* ---- gistsplit.cpp ---- */
extern GistSplitPage *gistSplit(Relation r, Page page, IndexTuple *itup, int len, GISTstate *giststate);
extern void gistSplitByKey(Relation r, Page page, IndexTuple *itup, int len, GISTstate *giststate,
						   GistSplitWork *v, int attno);

/* ---- gist.cpp ---- */
extern void gistdoinsert(Relation r, IndexTuple itup, Size freespace, GISTstate *giststate);
extern bool gistplacetopage(Relation rel, Size freespace, GISTstate *giststate, Buffer buffer, IndexTuple *itup,
							int ntup, OffsetNumber oldoffnum, BlockNumber *newblkno, Buffer leftchildbuf,
							List **splitinfo, bool markfollowright);

/* ---- gistbuild.cpp ---- */
extern void gistValidateBufferingOption(const char *value);

/* ---- gistbuildbuffers.cpp ---- */
extern GistBuildBufferSet *gistInitBuildBuffers(int pagesPerBuffer, int levelStep, int maxLevel);
extern GistSubtreeBuffer *gistGetNodeBuffer(GistBuildBufferSet *gfbb, GISTstate *giststate, BlockNumber blkno,
											 int level);
extern void gistPushItupToNodeBuffer(GistBuildBufferSet *gfbb, GistSubtreeBuffer *nodeBuffer, IndexTuple item);
extern bool gistPopItupFromNodeBuffer(GistBuildBufferSet *gfbb, GistSubtreeBuffer *nodeBuffer, IndexTuple *item);
extern void gistFreeBuildBuffers(GistBuildBufferSet *gfbb);
extern void gistRelocateBuildBuffersOnSplit(GistBuildBufferSet *gfbb, GISTstate *giststate, Relation r, int level,
											Buffer buffer, List *splitinfo);
extern void gistUnloadNodeBuffers(GistBuildBufferSet *gfbb);

/* ---- gistxlog.cpp ---- */
extern WalPosition gistXLogUpdate(RelFileNode node, Buffer buffer, OffsetNumber *todelete, int ntodelete,
								  IndexTuple *itup, int ntup, Buffer leftchild);
extern WalPosition gistXLogSplit(RelFileNode node, BlockNumber blkno, bool page_is_leaf, GistSplitPage *dist,
								 BlockNumber origrlink, WalPosition orignsn, Buffer leftchildbuf,
								 bool markfollowright);
extern void gist_redo(WalPosition lsn, WalRecordHeader *record);
extern void gist_xlog_startup(void);
extern void gist_xlog_cleanup(void);


#endif							/* VQ_ACCESS_GIST_PRIVATE_H */
