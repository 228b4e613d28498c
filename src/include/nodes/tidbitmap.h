/*
 * tidbitmap.h
 *	  Sets of row locators collected by bitmap index scans.
 *
 * A TIDBitmap keeps, per heap page, either the exact set of line numbers (an
 * exact page) or only the fact that some rows of the page qualify (a lossy
 * page, whose rows must all be rechecked against the scan conditions).  It
 * stays within the memory budget given at creation by turning exact pages
 * into lossy ones, 256 pages to one chunk entry; when that is not enough it
 * raises its own budget rather than fail.
 *
 * Index scans add locators with tbm_add_tuples (or whole pages with
 * tbm_add_page); BitmapAnd and BitmapOr combine bitmaps with tbm_intersect
 * and tbm_union; the bitmap heap scan then reads the result in block order
 * through a cursor.  Once an iteration has begun the bitmap is read-only;
 * several cursors may run over it at once, each with its own position.
 */
#ifndef VQ_TIDBITMAP_H
#define VQ_TIDBITMAP_H

#include "nodes/nodes.h"
#include "storage/itemptr.h"
#include "utils/hsearch.h"

/* The most rows an 8192-byte heap page can hold. */
#define MAX_TUPLES_PER_PAGE 291
/* Pages represented by one lossy chunk entry. */
#define PAGES_PER_CHUNK 256

typedef uint32 tbm_bitmapword;

#define TBM_BITS_PER_WORD 32
#define WORDS_PER_PAGE ((MAX_TUPLES_PER_PAGE - 1) / TBM_BITS_PER_WORD + 1)
#define WORDS_PER_CHUNK ((PAGES_PER_CHUNK - 1) / TBM_BITS_PER_WORD + 1)
#define TBM_ENTRY_WORDS Max(WORDS_PER_PAGE, WORDS_PER_CHUNK)

static_assert(WORDS_PER_PAGE == 10 && WORDS_PER_CHUNK == 8 && TBM_ENTRY_WORDS == 10);

/*
 * One page-table entry: an exact page, or the header of a lossy chunk that
 * covers blocks block_number .. block_number + 255 (block_number a multiple
 * of 256).  The block number is the hash key, so it comes first.
 */
struct TIDBitmapPageEntry
{
	BlockNumber block_number;
	bool		is_chunk;
	bool		recheck;		/* exact page only: its rows must be rechecked */
	/* exact page: bit k is line number k + 1; chunk: bit k is block + k */
	tbm_bitmapword words[TBM_ENTRY_WORDS];
};

static_assert(offsetof(TIDBitmapPageEntry, block_number) == 0);

enum TIDBitmapStatus
{
	TBM_EMPTY = 0,				/* no entries */
	TBM_ONE_PAGE = 1,			/* the one page is in single_entry; no table */
	TBM_HASH = 2,				/* the entries are in page_table */
};

struct TIDBitmap
{
	NodeTag		type;			/* T_TIDBitmap */
	MemoryContext memory_context;	/* holds the page table and sorted arrays */
	TIDBitmapStatus status;
	DynaHashTable *page_table;	/* present in TBM_HASH */
	int32		entry_count;	/* exact pages plus chunks */
	int32		max_entries;	/* budget in entries */
	int32		exact_page_count;
	int32		lossy_chunk_count;
	bool		iterating;		/* read-only from the first iteration on */
	TIDBitmapPageEntry single_entry;	/* the entry in TBM_ONE_PAGE */
	TIDBitmapPageEntry **sorted_pages;	/* exact pages by block, once iterating */
	TIDBitmapPageEntry **sorted_chunks; /* chunks by block, once iterating */
};

/* One page handed out by tbm_iterate; overwritten by the next call. */
struct TIDBitmapResult
{
	BlockNumber block_number;
	int32		tuple_count;	/* -1 for a lossy page */
	bool		recheck;		/* the rows must be rechecked */
	OffsetNumber offsets[MAX_TUPLES_PER_PAGE];	/* ascending line numbers */
};

/* Where an iteration stands: the next exact page and the next lossy block to look at. */
struct TIDBitmapPosition
{
	int32		next_page;		/* index into the exact pages */
	int32		next_chunk;		/* index into the chunks */
	int32		next_chunk_bit; /* next bit to examine in that chunk */
};

/* A position in an iteration over a bitmap. */
struct TIDBitmapCursor
{
	TIDBitmap  *bitmap;
	TIDBitmapPosition at;
	TIDBitmapResult result;
};

extern TIDBitmap *tbm_create(int64 maxbytes);
extern void tbm_free(TIDBitmap *tbm);

extern void tbm_add_tuples(TIDBitmap *tbm, const ItemPointerData *tids, int ntids,
						   bool recheck);
extern void tbm_add_page(TIDBitmap *tbm, BlockNumber pageno);

extern void tbm_union(TIDBitmap *a, const TIDBitmap *b);
extern void tbm_intersect(TIDBitmap *a, const TIDBitmap *b);

extern bool tbm_is_empty(const TIDBitmap *tbm);

extern TIDBitmapCursor *tbm_begin_iterate(TIDBitmap *tbm);
extern TIDBitmapResult *tbm_iterate(TIDBitmapCursor *cursor);
extern void tbm_end_iterate(TIDBitmapCursor *cursor);

/*
 * The block of the page that the iteration from `at` hands out next, and
 * `at` moved past it, as tbm_iterate moves; InvalidBlockNumber at the end.
 * *first_line is that page's lowest line number, 0 for a lossy page.  A
 * reader ahead of a cursor, starting from a copy of its position, sees
 * the blocks the cursor will return, in the same order, without their
 * line lists.
 */
extern BlockNumber tbm_next_block(const TIDBitmap *tbm, TIDBitmapPosition *at, OffsetNumber *first_line);

#endif /* VQ_TIDBITMAP_H */
