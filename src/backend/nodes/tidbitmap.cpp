/*
 * tidbitmap.cpp
 *	  Sets of row locators, exact per page or lossy per chunk of pages.
 *
 * A bitmap starts empty, holds its first page inline (no hash table for the
 * common one-page case), and moves to a page table keyed by block number
 * once a second page or any lossy page appears.  The page table holds two
 * kinds of entries: exact pages, with one bit per line number, and chunk
 * headers, with one bit per block of a 256-block range whose rows are all
 * taken as candidates.  A block is never both: making a page lossy removes
 * its exact entry.  The chunk header sits in the table under the first
 * block of its range, so that block's exact entry, if any, becomes the
 * chunk header and its rows become bit 0 of the chunk.
 *
 * When the entry count passes the budget, exact pages are folded into
 * chunks until half the budget remains; if that cannot be reached the
 * budget is raised, so a bitmap never fails for lack of memory budget.
 *
 * Iteration sorts the exact pages and the chunks by block once (the arrays
 * belong to the bitmap and are shared by all cursors) and merges the two
 * sorted streams, so pages come out in ascending block order.
 */
#include "vortaq.h"

#include "nodes/nodetags.h"
#include "nodes/tidbitmap.h"

#include <algorithm>
#include <bit>

namespace
{

/* Memory counted per entry when turning a byte budget into entries. */
constexpr int64 kBytesPerEntry = 80;

inline bool
bit_is_set(const tbm_bitmapword *words, int bitno)
{
	return (words[bitno / TBM_BITS_PER_WORD] & ((tbm_bitmapword) 1 << (bitno % TBM_BITS_PER_WORD))) != 0;
}

inline void
set_bit(tbm_bitmapword *words, int bitno)
{
	words[bitno / TBM_BITS_PER_WORD] |= (tbm_bitmapword) 1 << (bitno % TBM_BITS_PER_WORD);
}

/* The page table; the bitmap's entries live in it from then on. */
void
create_page_table(TIDBitmap *tbm)
{
	Assert(tbm->status != TBM_HASH);
	Assert(tbm->page_table == nullptr);

	DynaHashControl ctl;

	memset(&ctl, 0, sizeof(ctl));
	ctl.key_size = sizeof(BlockNumber);
	ctl.entry_size = sizeof(TIDBitmapPageEntry);
	ctl.hash = tag_hash;
	ctl.context = tbm->memory_context;
	tbm->page_table = hash_create("TIDBitmap", 128, &ctl,
								  DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);

	if (tbm->status == TBM_ONE_PAGE)
	{
		bool		found;
		TIDBitmapPageEntry *page = (TIDBitmapPageEntry *)
			hash_search(tbm->page_table, &tbm->single_entry.block_number,
						HASH_ACTION_ENTER, &found);

		Assert(!found);
		memcpy(page, &tbm->single_entry, sizeof(TIDBitmapPageEntry));
	}
	tbm->status = TBM_HASH;
}

/* The exact entry of a page, or null; never a chunk header. */
const TIDBitmapPageEntry *
find_page_entry(const TIDBitmap *tbm, BlockNumber pageno)
{
	if (tbm->entry_count == 0)
		return nullptr;
	if (tbm->status == TBM_ONE_PAGE)
	{
		if (tbm->single_entry.block_number != pageno)
			return nullptr;
		Assert(!tbm->single_entry.is_chunk);
		return &tbm->single_entry;
	}

	const TIDBitmapPageEntry *page = (const TIDBitmapPageEntry *)
		hash_search(tbm->page_table, &pageno, HASH_ACTION_FIND, nullptr);

	if (page == nullptr || page->is_chunk)
		return nullptr;
	return page;
}

/*
 * The entry of a page, made exact and empty when new.  For the first block
 * of an existing chunk this is the chunk header itself.
 */
TIDBitmapPageEntry *
get_page_entry(TIDBitmap *tbm, BlockNumber pageno)
{
	TIDBitmapPageEntry *page;
	bool		found;

	if (tbm->status == TBM_EMPTY)
	{
		page = &tbm->single_entry;
		found = false;
		tbm->status = TBM_ONE_PAGE;
	}
	else
	{
		if (tbm->status == TBM_ONE_PAGE)
		{
			if (tbm->single_entry.block_number == pageno)
				return &tbm->single_entry;
			create_page_table(tbm);
		}
		page = (TIDBitmapPageEntry *) hash_search(tbm->page_table, &pageno,
												  HASH_ACTION_ENTER, &found);
	}

	if (!found)
	{
		memset(page, 0, sizeof(TIDBitmapPageEntry));
		page->block_number = pageno;
		tbm->entry_count++;
		tbm->exact_page_count++;
	}
	return page;
}

bool
page_is_lossy(const TIDBitmap *tbm, BlockNumber pageno)
{
	if (tbm->lossy_chunk_count == 0)
		return false;
	Assert(tbm->status == TBM_HASH);

	int			bitno = (int) (pageno % PAGES_PER_CHUNK);
	BlockNumber chunk_pageno = pageno - bitno;
	const TIDBitmapPageEntry *page = (const TIDBitmapPageEntry *)
		hash_search(tbm->page_table, &chunk_pageno, HASH_ACTION_FIND, nullptr);

	return page != nullptr && page->is_chunk && bit_is_set(page->words, bitno);
}

/* Make one block lossy: drop its exact entry and set its chunk bit. */
void
mark_page_lossy(TIDBitmap *tbm, BlockNumber pageno)
{
	if (tbm->status != TBM_HASH)
		create_page_table(tbm);

	int			bitno = (int) (pageno % PAGES_PER_CHUNK);
	BlockNumber chunk_pageno = pageno - bitno;

	/* The chunk's own first block has no separate entry: see below. */
	if (bitno != 0)
	{
		if (hash_search(tbm->page_table, &pageno, HASH_ACTION_REMOVE, nullptr) != nullptr)
		{
			tbm->entry_count--;
			tbm->exact_page_count--;
		}
	}

	bool		found;
	TIDBitmapPageEntry *page = (TIDBitmapPageEntry *)
		hash_search(tbm->page_table, &chunk_pageno, HASH_ACTION_ENTER, &found);

	if (!found)
	{
		memset(page, 0, sizeof(TIDBitmapPageEntry));
		page->block_number = chunk_pageno;
		page->is_chunk = true;
		tbm->entry_count++;
		tbm->lossy_chunk_count++;
	}
	else if (!page->is_chunk)
	{
		/* The exact entry of the first block becomes the chunk header. */
		memset(page, 0, sizeof(TIDBitmapPageEntry));
		page->block_number = chunk_pageno;
		page->is_chunk = true;
		set_bit(page->words, 0);
		tbm->lossy_chunk_count++;
		tbm->exact_page_count--;
	}
	set_bit(page->words, bitno);
}

/*
 * Fold exact pages into chunks until half the budget remains.  First blocks
 * of chunk ranges are skipped: marking one would only turn it into a chunk
 * header in place, saving nothing.  When even that does not get down to
 * half, the budget grows to twice the current count.
 */
void
lossify(TIDBitmap *tbm)
{
	Assert(!tbm->iterating);
	Assert(tbm->status == TBM_HASH);

	DynaHashScan scan;
	TIDBitmapPageEntry *page;

	hash_seq_init(&scan, tbm->page_table);
	while ((page = (TIDBitmapPageEntry *) hash_seq_search(&scan)) != nullptr)
	{
		if (page->is_chunk)
			continue;
		if (page->block_number % PAGES_PER_CHUNK == 0)
			continue;

		/* This removes the entry just returned, which the scan allows. */
		mark_page_lossy(tbm, page->block_number);

		if (tbm->entry_count <= tbm->max_entries / 2)
		{
			hash_seq_term(&scan);
			break;
		}
	}

	if (tbm->entry_count > tbm->max_entries / 2)
		tbm->max_entries = Min(tbm->entry_count, (INT_MAX - 1) / 2) * 2;
}

inline void
check_budget(TIDBitmap *tbm)
{
	if (tbm->entry_count > tbm->max_entries)
		lossify(tbm);
}

/* Add one entry of another bitmap into a. */
void
union_page(TIDBitmap *a, const TIDBitmapPageEntry *bpage)
{
	if (bpage->is_chunk)
	{
		for (int wordnum = 0; wordnum < WORDS_PER_CHUNK; wordnum++)
		{
			tbm_bitmapword w = bpage->words[wordnum];

			for (int bitnum = 0; w != 0; bitnum++, w >>= 1)
			{
				if (w & 1)
					mark_page_lossy(a, bpage->block_number +
									wordnum * TBM_BITS_PER_WORD + bitnum);
			}
		}
	}
	else if (page_is_lossy(a, bpage->block_number))
	{
		/* Already covered by a lossy page of a. */
		return;
	}
	else
	{
		TIDBitmapPageEntry *apage = get_page_entry(a, bpage->block_number);

		if (apage->is_chunk)
			set_bit(apage->words, 0);
		else
		{
			for (int wordnum = 0; wordnum < WORDS_PER_PAGE; wordnum++)
				apage->words[wordnum] |= bpage->words[wordnum];
			apage->recheck |= bpage->recheck;
		}
	}
	check_budget(a);
}

/*
 * Restrict one entry of a to what b holds.  Returns true when nothing is
 * left of it, so that the caller removes it.
 */
bool
intersect_page(TIDBitmapPageEntry *apage, const TIDBitmap *b)
{
	if (apage->is_chunk)
	{
		bool		now_empty = true;

		for (int wordnum = 0; wordnum < WORDS_PER_CHUNK; wordnum++)
		{
			tbm_bitmapword w = apage->words[wordnum];

			if (w == 0)
				continue;

			tbm_bitmapword neww = w;

			for (int bitnum = 0; w != 0; bitnum++, w >>= 1)
			{
				if ((w & 1) == 0)
					continue;

				BlockNumber pg = apage->block_number + wordnum * TBM_BITS_PER_WORD + bitnum;

				if (!page_is_lossy(b, pg) && find_page_entry(b, pg) == nullptr)
					neww &= ~((tbm_bitmapword) 1 << bitnum);
			}
			apage->words[wordnum] = neww;
			if (neww != 0)
				now_empty = false;
		}
		return now_empty;
	}

	if (page_is_lossy(b, apage->block_number))
	{
		/* b only knows the page may qualify: keep our rows, recheck them. */
		apage->recheck = true;
		return false;
	}

	const TIDBitmapPageEntry *bpage = find_page_entry(b, apage->block_number);

	if (bpage == nullptr)
		return true;

	bool		now_empty = true;

	for (int wordnum = 0; wordnum < WORDS_PER_PAGE; wordnum++)
	{
		apage->words[wordnum] &= bpage->words[wordnum];
		if (apage->words[wordnum] != 0)
			now_empty = false;
	}
	apage->recheck |= bpage->recheck;
	return now_empty;
}

/*
 * Puts entries in ascending block order.  The blocks are sorted as keys
 * that carry each entry's index in their low half, so no step reaches into
 * an entry: a radix sort of the high half, one byte a pass, skipping the
 * bytes every block shares.  Every block is in the table once, so the
 * order is the only one.
 */
void
sort_entries_by_block(TIDBitmapPageEntry **entries, int n, MemoryContext cx)
{
	uint64	   *keys = (uint64 *) MemoryContextAlloc(cx, sizeof(uint64) * n * 2);
	uint64	   *other = keys + n;
	TIDBitmapPageEntry **copy = (TIDBitmapPageEntry **) MemoryContextAlloc(cx, sizeof(TIDBitmapPageEntry *) * n);

	for (int i = 0; i < n; i++)
	{
		keys[i] = (static_cast<uint64>(entries[i]->block_number) << 32) | static_cast<uint32>(i);
		copy[i] = entries[i];
	}
	for (int shift = 32; shift < 64; shift += 8)
	{
		uint32		start[256] = {};

		for (int i = 0; i < n; i++)
			start[(keys[i] >> shift) & 0xFF]++;
		if (start[(keys[0] >> shift) & 0xFF] == static_cast<uint32>(n))
			continue;
		uint32		sum = 0;

		for (uint32 &c : start)
		{
			const uint32 here = c;

			c = sum;
			sum += here;
		}
		for (int i = 0; i < n; i++)
			other[start[(keys[i] >> shift) & 0xFF]++] = keys[i];
		std::swap(keys, other);
	}
	for (int i = 0; i < n; i++)
		entries[i] = copy[static_cast<uint32>(keys[i])];
	pfree(copy);
	pfree(std::min(keys, other));
}

/* The exact page at index n of the iteration order. */
const TIDBitmapPageEntry *
exact_page_at(const TIDBitmap *tbm, int n)
{
	if (tbm->status == TBM_ONE_PAGE)
		return &tbm->single_entry;
	return tbm->sorted_pages[n];
}

}								/* namespace */

TIDBitmap *
tbm_create(int64 maxbytes)
{
	TIDBitmap  *tbm = makeNode(TIDBitmap);

	tbm->memory_context = CurrentMemoryContext;
	tbm->status = TBM_EMPTY;

	int64		entries = maxbytes / kBytesPerEntry;

	entries = Min(entries, (int64) INT_MAX - 1);
	entries = Max(entries, (int64) 16);
	tbm->max_entries = (int32) entries;
	return tbm;
}

void
tbm_free(TIDBitmap *tbm)
{
	if (tbm->page_table)
		hash_destroy(tbm->page_table);
	if (tbm->sorted_pages)
		pfree(tbm->sorted_pages);
	if (tbm->sorted_chunks)
		pfree(tbm->sorted_chunks);
	pfree(tbm);
}

/*
 * Add row locators.  A line number outside 1..291 is an error; the locators
 * before it in the array stay added.
 */
void
tbm_add_tuples(TIDBitmap *tbm, const ItemPointerData *tids, int ntids, bool recheck)
{
	Assert(!tbm->iterating);

	for (int i = 0; i < ntids; i++)
	{
		BlockNumber blk = ItemPointerGetBlockNumber(&tids[i]);
		OffsetNumber off = ItemPointerGetOffsetNumber(&tids[i]);

		if (off < 1 || off > MAX_TUPLES_PER_PAGE)
			elog(ERROR, "tuple offset out of range: %u", (unsigned int) off);

		if (page_is_lossy(tbm, blk))
			continue;			/* the whole page is in already */

		TIDBitmapPageEntry *page = get_page_entry(tbm, blk);

		if (page->is_chunk)
			set_bit(page->words, 0);	/* the first block of a chunk range */
		else
			set_bit(page->words, off - 1);
		page->recheck |= recheck;

		check_budget(tbm);
	}
}

void
tbm_add_page(TIDBitmap *tbm, BlockNumber pageno)
{
	Assert(!tbm->iterating);

	mark_page_lossy(tbm, pageno);
	check_budget(tbm);
}

void
tbm_union(TIDBitmap *a, const TIDBitmap *b)
{
	Assert(!a->iterating);

	if (b->entry_count == 0)
		return;
	if (b->status == TBM_ONE_PAGE)
	{
		union_page(a, &b->single_entry);
		return;
	}

	DynaHashScan scan;
	const TIDBitmapPageEntry *bpage;

	Assert(b->status == TBM_HASH);
	hash_seq_init(&scan, b->page_table);
	while ((bpage = (const TIDBitmapPageEntry *) hash_seq_search(&scan)) != nullptr)
		union_page(a, bpage);
}

void
tbm_intersect(TIDBitmap *a, const TIDBitmap *b)
{
	Assert(!a->iterating);

	if (a->entry_count == 0)
		return;
	if (a->status == TBM_ONE_PAGE)
	{
		if (intersect_page(&a->single_entry, b))
		{
			a->status = TBM_EMPTY;
			a->entry_count--;
			a->exact_page_count--;
		}
		return;
	}

	DynaHashScan scan;
	TIDBitmapPageEntry *apage;

	Assert(a->status == TBM_HASH);
	hash_seq_init(&scan, a->page_table);
	while ((apage = (TIDBitmapPageEntry *) hash_seq_search(&scan)) != nullptr)
	{
		if (!intersect_page(apage, b))
			continue;

		/* Nothing left of this entry; the scan allows removing it. */
		if (apage->is_chunk)
			a->lossy_chunk_count--;
		else
			a->exact_page_count--;
		a->entry_count--;

		BlockNumber blockno = apage->block_number;

		if (hash_search(a->page_table, &blockno, HASH_ACTION_REMOVE, nullptr) == nullptr)
			elog(ERROR, "hash table corrupted");
	}
}

bool
tbm_is_empty(const TIDBitmap *tbm)
{
	return tbm->entry_count == 0;
}

/*
 * Start an iteration.  The first one over a hashed bitmap sorts its exact
 * pages and its chunks by block; later cursors share those arrays.
 */
TIDBitmapCursor *
tbm_begin_iterate(TIDBitmap *tbm)
{
	TIDBitmapCursor *cursor = (TIDBitmapCursor *) palloc(sizeof(TIDBitmapCursor));

	cursor->bitmap = tbm;
	cursor->at = TIDBitmapPosition{0, 0, 0};

	if (tbm->status == TBM_HASH && !tbm->iterating)
	{
		if (tbm->sorted_pages == nullptr && tbm->exact_page_count > 0)
			tbm->sorted_pages = (TIDBitmapPageEntry **)
				MemoryContextAlloc(tbm->memory_context,
								   tbm->exact_page_count * sizeof(TIDBitmapPageEntry *));
		if (tbm->sorted_chunks == nullptr && tbm->lossy_chunk_count > 0)
			tbm->sorted_chunks = (TIDBitmapPageEntry **)
				MemoryContextAlloc(tbm->memory_context,
								   tbm->lossy_chunk_count * sizeof(TIDBitmapPageEntry *));

		DynaHashScan scan;
		TIDBitmapPageEntry *page;
		int			npages = 0;
		int			nchunks = 0;

		hash_seq_init(&scan, tbm->page_table);
		while ((page = (TIDBitmapPageEntry *) hash_seq_search(&scan)) != nullptr)
		{
			if (page->is_chunk)
			{
				Assert(nchunks < tbm->lossy_chunk_count);
				tbm->sorted_chunks[nchunks++] = page;
			}
			else
			{
				Assert(npages < tbm->exact_page_count);
				tbm->sorted_pages[npages++] = page;
			}
		}
		Assert(npages == tbm->exact_page_count);
		Assert(nchunks == tbm->lossy_chunk_count);
		if (npages > 1)
			sort_entries_by_block(tbm->sorted_pages, npages, tbm->memory_context);
		if (nchunks > 1)
			sort_entries_by_block(tbm->sorted_chunks, nchunks, tbm->memory_context);
	}

	tbm->iterating = true;
	return cursor;
}

/*
 * Moves `at` to the next page in block order and says which it is: a
 * lossy block (*lossy_block set, null returned), an exact page (returned)
 * or the end (null, *lossy_block InvalidBlockNumber).  Exact pages and
 * lossy blocks are merged: a lossy block comes first when it is the
 * smaller one (the two never name the same block).
 */
static inline const TIDBitmapPageEntry *
step_position(const TIDBitmap *tbm, TIDBitmapPosition *at, BlockNumber *lossy_block)
{
	Assert(tbm->iterating);
	*lossy_block = InvalidBlockNumber;

	/* Move to the next set bit of the chunks, if any is left. */
	while (at->next_chunk < tbm->lossy_chunk_count)
	{
		const TIDBitmapPageEntry *chunk = tbm->sorted_chunks[at->next_chunk];
		int			bit = at->next_chunk_bit;

		while (bit < PAGES_PER_CHUNK && !bit_is_set(chunk->words, bit))
			bit++;
		if (bit < PAGES_PER_CHUNK)
		{
			at->next_chunk_bit = bit;
			break;
		}
		at->next_chunk++;
		at->next_chunk_bit = 0;
	}

	if (at->next_chunk < tbm->lossy_chunk_count)
	{
		BlockNumber chunk_blockno = tbm->sorted_chunks[at->next_chunk]->block_number + at->next_chunk_bit;

		if (at->next_page >= tbm->exact_page_count ||
			chunk_blockno < exact_page_at(tbm, at->next_page)->block_number)
		{
			*lossy_block = chunk_blockno;
			at->next_chunk_bit++;
			return nullptr;
		}
	}

	if (at->next_page < tbm->exact_page_count)
		return exact_page_at(tbm, at->next_page++);
	return nullptr;
}

/* The next page in block order, or null at the end. */
TIDBitmapResult *
tbm_iterate(TIDBitmapCursor *cursor)
{
	const TIDBitmap *tbm = cursor->bitmap;
	TIDBitmapResult *output = &cursor->result;
	BlockNumber lossy_block;
	const TIDBitmapPageEntry *page = step_position(tbm, &cursor->at, &lossy_block);

	if (page == nullptr)
	{
		if (lossy_block == InvalidBlockNumber)
			return nullptr;
		output->block_number = lossy_block;
		output->tuple_count = -1;
		output->recheck = true;
		return output;
	}

	int			ntuples = 0;

	/* The entry after this one is read by the next call: start fetching it now. */
	if (cursor->at.next_page < tbm->exact_page_count)
		__builtin_prefetch(exact_page_at(tbm, cursor->at.next_page));
	for (int wordnum = 0; wordnum < WORDS_PER_PAGE; wordnum++)
	{
		/* Set bits lowest first: the line numbers ascend. */
		for (tbm_bitmapword w = page->words[wordnum]; w != 0; w &= w - 1)
			output->offsets[ntuples++] = (OffsetNumber) (wordnum * TBM_BITS_PER_WORD + std::countr_zero(w) + 1);
	}
	output->block_number = page->block_number;
	output->tuple_count = ntuples;
	output->recheck = page->recheck;
	return output;
}

BlockNumber
tbm_next_block(const TIDBitmap *tbm, TIDBitmapPosition *at, OffsetNumber *first_line)
{
	BlockNumber lossy_block;
	const TIDBitmapPageEntry *page = step_position(tbm, at, &lossy_block);

	*first_line = 0;
	if (page == nullptr)
		return lossy_block;
	for (int wordnum = 0; wordnum < WORDS_PER_PAGE; wordnum++)
		if (page->words[wordnum] != 0)
		{
			*first_line = (OffsetNumber) (wordnum * TBM_BITS_PER_WORD + std::countr_zero(page->words[wordnum]) + 1);
			break;
		}
	return page->block_number;
}

void
tbm_end_iterate(TIDBitmapCursor *cursor)
{
	pfree(cursor);
}
