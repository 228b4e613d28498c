/*
 * aset.cpp
 *	  Allocation sets: the memory-context kind behind every palloc of the
 *	  server.
 *
 * A set takes blocks from the process heap and carves them into chunks whose
 * sizes are powers of two from 8 to 8192 bytes.  A freed chunk goes onto the
 * free list of its size class and is handed out again by the next request of
 * that class; small chunks return to the heap only when the whole set is
 * reset or deleted.  A request above the set's chunk limit gets a block of its
 * own, which goes back to the heap as soon as the chunk is freed.
 *
 * Block sizes start at the initial block size and double up to the maximum
 * block size.  One block, the keeper, survives resets, so a context that is
 * reset and reused (per tuple, per message) runs without heap calls.
 *
 * Layout of a block:
 *
 *		+-------------------------+---------+------+---------+------+----+
 *		| block header (40 bytes) | chunk   | data | chunk   | data | .. |
 *		| set, prev, next,        | header  |      | header  |      |    |
 *		| free, end               |         |      |         |      |    |
 *		+-------------------------+---------+------+---------+------+----+
 *		                                                  free ^    end ^
 *
 * Every chunk header ends with the 16-byte StandardChunkHeader (owning set,
 * usable size).  While a chunk sits on a free list, its owning-set word links
 * to the next free chunk of the list; the set is written back when it is
 * handed out.
 *
 * The blocks form a doubly linked list, and a dedicated chunk is always the
 * first chunk of its block, so freeing or resizing one reaches and unlinks
 * its block in constant time, however many blocks the set has.
 *
 * With MEMORY_CONTEXT_CHECKING (utils/memdebug.h) each chunk header also
 * holds the requested size, a sentinel byte follows the request when the
 * chunk has room, freed chunks are filled with a clobber pattern, and under
 * AddressSanitizer everything no caller may touch is poisoned.
 *
 * The heap is reached only through alloc_set_block_hooks (utils/memutils.h),
 * and only when a block is taken, resized or released; a few given-back
 * blocks of up to 16 kB are kept for reuse while the hooks are the heap's
 * own.
 */
#include "vortaq.h"

#include "nodes/nodetags.h"
#include "port/vq_snprintf.h"
#include "utils/kept_blocks.h"
#include "utils/memdebug.h"
#include "utils/memutils.h"

/* Number of free lists: chunk sizes 8 << 0 to 8 << 10. */
static constexpr int ALLOCSET_NUM_FREELISTS = 11;
static constexpr Size ALLOC_MINBITS = 3;		/* smallest chunk is 8 bytes */
static constexpr Size ALLOC_CHUNK_LIMIT = (Size) 1 << (ALLOC_MINBITS + ALLOCSET_NUM_FREELISTS - 1);
static constexpr Size ALLOC_MIN_INITBLOCKSIZE = 1024;

/* Blocks above this size are retried at half the size when the heap refuses. */
static constexpr Size ALLOC_RETRY_FLOOR = 1024 * 1024;

struct AllocSetContext;

struct AllocBlockData
{
	AllocSetContext *aset;		/* owning set */
	AllocBlockData *prev;		/* previous block of the set, null for the head */
	AllocBlockData *next;		/* next block of the set */
	char	   *freeptr;		/* start of the unused space */
	char	   *endptr;			/* end of the block */
};
typedef AllocBlockData *AllocBlock;

struct AllocChunkData
{
#ifdef MEMORY_CONTEXT_CHECKING
	Size		requested_size; /* CHUNK_IS_FREE while on a free list */
#endif
	/* Owning set, or the next free chunk while on a free list. */
	void	   *aset;
	Size		size;
};
typedef AllocChunkData *AllocChunk;

static constexpr Size ALLOC_BLOCKHDRSZ = sizeof(AllocBlockData);
static constexpr Size ALLOC_CHUNKHDRSZ = sizeof(AllocChunkData);

static_assert(ALLOC_BLOCKHDRSZ == ALLOCSET_BLOCKHDRSZ && ALLOC_CHUNKHDRSZ == ALLOCSET_CHUNKHDRSZ,
			  "header sizes as published in utils/memutils.h");
static_assert(ALLOC_BLOCKHDRSZ % MAXIMUM_ALIGNOF == 0 && ALLOC_CHUNKHDRSZ % MAXIMUM_ALIGNOF == 0,
			  "chunks stay aligned");
static_assert(ALLOC_CHUNKHDRSZ - offsetof(AllocChunkData, aset) == STANDARDCHUNKHEADERSIZE &&
			  offsetof(AllocChunkData, size) - offsetof(AllocChunkData, aset) ==
			  offsetof(StandardChunkHeader, size),
			  "allocation-set chunks end with the standard chunk header");

struct AllocSetContext
{
	MemoryContextData header;	/* tag T_AllocSetContext */
	AllocBlock	blocks;			/* head is the active block */
	Size		allocChunkLimit;	/* largest request served from free lists */
	AllocChunk	freelist[ALLOCSET_NUM_FREELISTS];
	Size		initBlockSize;
	Size		maxBlockSize;
	Size		nextBlockSize;
	AllocBlock	keeper;			/* block that survives resets, or null */
};
typedef AllocSetContext *AllocSet;

static_assert(offsetof(AllocSetContext, header) == 0, "the context header comes first");
static_assert(sizeof(AllocSetContext) % MAXIMUM_ALIGNOF == 0,
			  "the name follows the record and the record is a chunk");

AllocSetBlockHooks alloc_set_block_hooks = {malloc, realloc, free};

/* ---------------------------------------------------------------------
 * Size classes
 *
 * The class of a request s is 0 for s <= 8, otherwise the number of bits of
 * (s - 1) >> 3, i.e. the smallest k with 8 << k >= s.  The reference form
 * uses a 256-entry table of bit counts; the fast form counts leading zeros.
 * The two are checked against each other at compile time for every size a
 * free list can serve.
 * --------------------------------------------------------------------- */

static constexpr int
bits_needed(unsigned n)
{
	int			bits = 0;

	while (n != 0)
	{
		bits++;
		n >>= 1;
	}
	return bits;
}

struct BitCountTable
{
	uint8		entry[256];

	constexpr BitCountTable() : entry()
	{
		for (unsigned n = 0; n < 256; n++)
			entry[n] = (uint8) bits_needed(n);
	}
};

static constexpr BitCountTable LogTable256;

static constexpr int
free_index_by_table(Size size)
{
	if (size <= ((Size) 1 << ALLOC_MINBITS))
		return 0;

	Size		t = (size - 1) >> ALLOC_MINBITS;

	return (t >> 8) != 0 ? LogTable256.entry[t >> 8] + 8 : LogTable256.entry[t];
}

/*
 * The class of a request of size last + 1 (last is the offset of its last
 * byte): last | 7 has its highest bit at position 2 + class.  The bit's
 * position is what the processor's bit scan gives, so the class and the
 * chunk size (2 << that position) need no further arithmetic.
 */
static constexpr inline Size
highest_bit_of_last_byte(Size last)
{
	return (Size) 63 ^ (Size) __builtin_clzl(last | (((Size) 1 << ALLOC_MINBITS) - 1));
}

static constexpr inline int
free_index_of_last_byte(Size last)
{
	return (int) (highest_bit_of_last_byte(last) - (ALLOC_MINBITS - 1));
}

/* The class of any request size; size 0 is folded into size 1. */
static constexpr inline int
AllocSetFreeIndex(Size size)
{
	return free_index_of_last_byte(size - (size != 0));
}

static constexpr bool
free_index_matches_table()
{
	for (Size s = 0; s <= ALLOC_CHUNK_LIMIT; s++)
		if (AllocSetFreeIndex(s) != free_index_by_table(s))
			return false;
	/* The fast path's form, for every request it serves (1 to the limit). */
	for (Size s = 1; s <= ALLOC_CHUNK_LIMIT; s++)
		if (free_index_of_last_byte(s - 1) != free_index_by_table(s) ||
			((Size) 2 << highest_bit_of_last_byte(s - 1)) !=
			((Size) 1 << (free_index_by_table(s) + ALLOC_MINBITS)))
			return false;
	return true;
}
static_assert(free_index_matches_table(), "size class by bit scan equals the table's");
static_assert(AllocSetFreeIndex(ALLOC_CHUNK_LIMIT) == ALLOCSET_NUM_FREELISTS - 1);

/*
 * Class of a pooled chunk, whose size is always 8 << class: its only bit,
 * found by the same bit scan as a request's class.
 */
static inline Size
chunk_free_index(Size chunk_size)
{
	return ((Size) 63 ^ (Size) __builtin_clzl(chunk_size)) - ALLOC_MINBITS;
}

static inline void *
AllocChunkGetPointer(AllocChunk chunk)
{
	return (char *) chunk + ALLOC_CHUNKHDRSZ;
}

static inline AllocChunk
AllocPointerGetChunk(void *pointer)
{
	return (AllocChunk) ((char *) pointer - ALLOC_CHUNKHDRSZ);
}

static inline AllocChunk
first_chunk_of(AllocBlock block)
{
	return (AllocChunk) ((char *) block + ALLOC_BLOCKHDRSZ);
}

/* ---------------------------------------------------------------------
 * The block list
 * --------------------------------------------------------------------- */

/* Link block into the set's list right after `after`, or at the head when it is null. */
static inline void
link_block(AllocSet set, AllocBlock block, AllocBlock after)
{
	block->prev = after;
	block->next = after != nullptr ? after->next : set->blocks;
	if (block->next != nullptr)
		block->next->prev = block;
	if (after != nullptr)
		after->next = block;
	else
		set->blocks = block;
}

static inline void
unlink_block(AllocSet set, AllocBlock block)
{
	if (block->prev != nullptr)
		block->prev->next = block->next;
	else
		set->blocks = block->next;
	if (block->next != nullptr)
		block->next->prev = block->prev;
}

/* ---------------------------------------------------------------------
 * Memory checking
 * --------------------------------------------------------------------- */

#ifdef MEMORY_CONTEXT_CHECKING

static constexpr Size CHUNK_IS_FREE = ~(Size) 0;
static constexpr unsigned char SENTINEL_BYTE = 0x7E;
static constexpr unsigned char CLOBBER_BYTE = 0x7F;

AllocSetFailCountdown alloc_set_fail_countdown;

/*
 * The checking code reads sentinels and clobbered chunks that are poisoned
 * under AddressSanitizer; these two are not instrumented (and are plain loops,
 * since the library's memchr would be checked by the sanitizer).
 */
VQ_NO_SANITIZE_ADDRESS static bool
sentinel_ok(const char *data, Size requested)
{
	return *(const volatile unsigned char *) (data + requested) == SENTINEL_BYTE;
}

VQ_NO_SANITIZE_ADDRESS static bool
clobber_intact(const char *data, Size size)
{
	const volatile unsigned char *p = (const volatile unsigned char *) data;

	for (Size i = 0; i < size; i++)
		if (p[i] != CLOBBER_BYTE)
			return false;
	return true;
}

/*
 * Fill a chunk of the given size that no caller may use with the clobber
 * pattern and poison it.  Only the data is written, never the header.
 */
static inline void
clobber_chunk(AllocChunk chunk, Size size)
{
	char	   *data = (char *) AllocChunkGetPointer(chunk);

	chunk->requested_size = CHUNK_IS_FREE;
	VQ_MEMORY_ACCESSIBLE(data, size);
	memset(data, CLOBBER_BYTE, size);
	VQ_MEMORY_NOACCESS(data, size);
}

/*
 * A chunk is handed out for a request of the given size: the request becomes
 * accessible, a sentinel follows it when the chunk has room, and the rest of
 * the chunk is poisoned.
 */
static inline void
mark_requested(AllocChunk chunk, Size requested)
{
	char	   *data = (char *) AllocChunkGetPointer(chunk);

	chunk->requested_size = requested;
	if (requested < chunk->size)
	{
		VQ_MEMORY_ACCESSIBLE(data + requested, 1);
		data[requested] = (char) SENTINEL_BYTE;
		VQ_MEMORY_NOACCESS(data + requested, chunk->size - requested);
	}
	VQ_MEMORY_ACCESSIBLE(data, requested);
}

/* The chunk's sentinel is intact (or it has none). */
static bool
chunk_sentinel_ok(AllocChunk chunk)
{
	return chunk->requested_size >= chunk->size ||
		sentinel_ok((const char *) AllocChunkGetPointer(chunk), chunk->requested_size);
}

[[gnu::cold, gnu::noinline]] static void
report_write_past_end(AllocSet set, AllocChunk chunk)
{
	elog(WARNING, "detected write past chunk end in %s %p", set->header.name, (void *) chunk);
}

/*
 * The checks made when a chunk of the given size is given back or resized:
 * it must be in use, and true is returned when its sentinel was
 * overwritten.  Inline, since every pfree makes them: the common case is
 * one comparison and one byte read.
 */
static inline bool
sentinel_damaged(AllocChunk chunk, Size size)
{
	Size		requested = chunk->requested_size;

	AssertArg(requested != CHUNK_IS_FREE);	/* freed twice */
	return requested < size &&
		unlikely(!sentinel_ok((const char *) AllocChunkGetPointer(chunk), requested));
}

static inline void
check_chunk_in_use(AllocSet set, AllocChunk chunk)
{
	if (unlikely(sentinel_damaged(chunk, chunk->size)))
		report_write_past_end(set, chunk);
}

[[noreturn, gnu::cold, gnu::noinline]] static void out_of_memory_on_request(Size size);

/*
 * The test seam of utils/memutils.h: the countdown's last allocation fails,
 * and disarms it.
 */
static inline void
count_allocation(Size size)
{
	if (unlikely(alloc_set_fail_countdown.remaining > 0) &&
		--alloc_set_fail_countdown.remaining == 0)
	{
		alloc_set_fail_countdown = 0;
		out_of_memory_on_request(size);
	}
}

#define MARK_REQUESTED(chunk, size) mark_requested((chunk), (size))
#define CLOBBER_CHUNK(chunk, size) clobber_chunk((chunk), (size))
#define CHECK_CHUNK_IN_USE(set, chunk) check_chunk_in_use((set), (chunk))
#define COUNT_ALLOCATION(size) count_allocation(size)
#else
#define MARK_REQUESTED(chunk, size) ((void) 0)
#define CLOBBER_CHUNK(chunk, size) ((void) 0)
#define CHECK_CHUNK_IN_USE(set, chunk) ((void) 0)
#define COUNT_ALLOCATION(size) ((void) 0)
#endif

/*
 * Blocks of up to 16 kB that sets give back are kept, a few of them, for
 * the next request of a block of the same size: the contexts every
 * statement makes and deletes (executor state, per-tuple memory, portals,
 * the transaction's) and the dedicated chunks it frees (an index scan's
 * state) then take and give back the same blocks without a heap call.
 * Blocks are kept only while the hooks are the heap's own, so that
 * replaced hooks see every block taken and released.  A kept block is
 * inaccessible (under AddressSanitizer).
 */
static constexpr int kKeptBlocks = 10;
static constexpr Size kKeptBlockMaxSize = 16 * 1024;

struct KeptBlock
{
	void	   *block;
	Size		size;
};

static KeptBlock kept_blocks[kKeptBlocks];
static int	kept_block_count = 0;

static inline bool
heap_hooks_in_place(void)
{
	return alloc_set_block_hooks.allocate == malloc && alloc_set_block_hooks.release == free;
}

/* A block of blksize bytes: a kept one, else from the heap; null when the heap refuses. */
static inline void *
take_block(Size blksize)
{
	if (kept_block_count > 0 && heap_hooks_in_place())
	{
		for (int i = kept_block_count - 1; i >= 0; i--)
		{
			if (kept_blocks[i].size != blksize)
				continue;

			void	   *block = kept_blocks[i].block;

			kept_blocks[i] = kept_blocks[--kept_block_count];
			VQ_MEMORY_ACCESSIBLE(block, blksize);
			return block;
		}
	}
	return alloc_set_block_hooks.allocate(blksize);
}

int
AllocSetKeptBlocks(void)
{
	return kept_block_count;
}

void
AllocSetReleaseKeptBlocks(void)
{
	while (kept_block_count > 0)
	{
		const KeptBlock &kept = kept_blocks[--kept_block_count];

		VQ_MEMORY_ACCESSIBLE(kept.block, kept.size);
		free(kept.block);
	}
}

/* Blocks go back to the heap accessible: the hooks may hand the range out again. */
static inline void
release_block(AllocBlock block)
{
	const Size	blksize = (Size) (block->endptr - (char *) block);

	if (blksize <= kKeptBlockMaxSize && kept_block_count < kKeptBlocks && heap_hooks_in_place())
	{
		VQ_MEMORY_NOACCESS(block, blksize);
		kept_blocks[kept_block_count++] = {block, blksize};
		return;
	}
	VQ_MEMORY_ACCESSIBLE(block, blksize);
	alloc_set_block_hooks.release(block);
}

/* ---------------------------------------------------------------------
 * Failure reports
 * --------------------------------------------------------------------- */

[[noreturn, gnu::cold, gnu::noinline]] static void
out_of_memory_on_request(Size size)
{
	MemoryContextStats(TopMemoryContext);
	ereport(ERROR,
			(errcode(ERRCODE_OUT_OF_MEMORY),
			 errmsg("out of memory"),
			 errdetail("Failed on request of size %lu.", size)));
	abort();					/* ERROR never returns */
}

[[noreturn, gnu::cold, gnu::noinline]] static void
block_not_found(AllocChunk chunk)
{
	elog(ERROR, "could not find block containing chunk %p", (void *) chunk);
	abort();
}

/*
 * The dedicated block of a big chunk, which is the first and only chunk of
 * its block: the block header lies right before the chunk header.  It must
 * name this set, end with the chunk, and be linked into the set's list.
 */
static AllocBlock
big_chunk_block(AllocSet set, AllocChunk chunk)
{
	AllocBlock	block = (AllocBlock) ((char *) chunk - ALLOC_BLOCKHDRSZ);
	char	   *chunk_end = (char *) AllocChunkGetPointer(chunk) + chunk->size;

	if (block->aset != set || block->freeptr != chunk_end || block->endptr != chunk_end ||
		(block->prev == nullptr ? set->blocks != block : block->prev->next != block))
		block_not_found(chunk);
	return block;
}

/* ---------------------------------------------------------------------
 * Allocation
 * --------------------------------------------------------------------- */

/* A request above the chunk limit: a block of its own. */
[[gnu::noinline]] static void *
alloc_big_chunk(AllocSet set, Size size)
{
	Size		chunk_size = MAXALIGN(size);
	Size		blksize = chunk_size + ALLOC_BLOCKHDRSZ + ALLOC_CHUNKHDRSZ;
	AllocBlock	block = (AllocBlock) take_block(blksize);

	if (block == nullptr)
		out_of_memory_on_request(size);

	block->aset = set;
	block->freeptr = block->endptr = (char *) block + blksize;

	AllocChunk	chunk = first_chunk_of(block);

	chunk->aset = set;
	chunk->size = chunk_size;
	MARK_REQUESTED(chunk, size);

	/*
	 * Second in the list, so that the active block keeps serving small
	 * chunks from its free space.
	 */
	link_block(set, block, set->blocks);
	return AllocChunkGetPointer(chunk);
}

/*
 * Carve a chunk at the block's free pointer, which then moves to next (the
 * end of the chunk, which the caller has checked is within the block).  size
 * is the request, for memory checking.
 */
static inline void *
carve_chunk(AllocSet set, AllocBlock block, char *next, Size chunk_size, Size size)
{
	AllocChunk	chunk = (AllocChunk) block->freeptr;

	VQ_MEMORY_ACCESSIBLE(chunk, ALLOC_CHUNKHDRSZ);
	block->freeptr = next;
	chunk->aset = set;
	chunk->size = chunk_size;
	MARK_REQUESTED(chunk, size);
	return AllocChunkGetPointer(chunk);
}

/* A new block's space beyond its header is unused. */
static inline void
init_block(AllocSet set, AllocBlock block, Size blksize)
{
	block->aset = set;
	block->freeptr = (char *) block + ALLOC_BLOCKHDRSZ;
	block->endptr = (char *) block + blksize;
	VQ_MEMORY_NOACCESS(block->freeptr, blksize - ALLOC_BLOCKHDRSZ);
}

/*
 * The active block cannot hold a chunk of class fidx: put its leftover space
 * on the free lists, take a new block from the heap and carve the chunk from
 * it.  size is the caller's request, for the failure report.
 */
[[gnu::noinline]] static void *
alloc_from_new_block(AllocSet set, Size size, int fidx)
{
	Size		chunk_size = (Size) 1 << (fidx + ALLOC_MINBITS);
	AllocBlock	active = set->blocks;

	if (active != nullptr)
	{
		Size		remaining = (Size) (active->endptr - active->freeptr);

		while (remaining >= ((Size) 1 << ALLOC_MINBITS) + ALLOC_CHUNKHDRSZ)
		{
			Size		avail = remaining - ALLOC_CHUNKHDRSZ;
			int			k = AllocSetFreeIndex(avail);

			/* The largest class that fits, not the smallest that covers. */
			if (((Size) 1 << (k + ALLOC_MINBITS)) > avail)
				k--;
			Assert(k >= 0 && k < ALLOCSET_NUM_FREELISTS);

			Size		leftover = (Size) 1 << (k + ALLOC_MINBITS);
			AllocChunk	chunk = (AllocChunk) active->freeptr;

			VQ_MEMORY_ACCESSIBLE(chunk, ALLOC_CHUNKHDRSZ);
			active->freeptr += leftover + ALLOC_CHUNKHDRSZ;
			remaining -= leftover + ALLOC_CHUNKHDRSZ;
			chunk->size = leftover;
			CLOBBER_CHUNK(chunk, leftover);
			chunk->aset = set->freelist[k];
			set->freelist[k] = chunk;
		}
	}

	Size		required = chunk_size + ALLOC_BLOCKHDRSZ + ALLOC_CHUNKHDRSZ;
	Size		blksize = set->nextBlockSize;

	set->nextBlockSize <<= 1;
	if (set->nextBlockSize > set->maxBlockSize)
		set->nextBlockSize = set->maxBlockSize;
	while (blksize < required)
		blksize <<= 1;

	AllocBlock	block;

	while ((block = (AllocBlock) take_block(blksize)) == nullptr)
	{
		/* A big block may fail where a smaller one would do. */
		if (blksize <= ALLOC_RETRY_FLOOR)
			out_of_memory_on_request(size);
		blksize >>= 1;
		if (blksize < required)
			out_of_memory_on_request(size);
	}

	init_block(set, block, blksize);

	/* A set without a keeper keeps its first block of the initial size. */
	if (set->keeper == nullptr && blksize == set->initBlockSize)
		set->keeper = block;

	link_block(set, block, nullptr);

	return carve_chunk(set, block, block->freeptr + chunk_size + ALLOC_CHUNKHDRSZ, chunk_size, size);
}

/*
 * A request of size bytes, where last = size - 1 is below the chunk limit
 * (size 0 is served as a request of 1 byte, by the caller's choice of last):
 * from the free list of its class, else carved from the active block, else
 * from a new block.
 */
static inline void *
alloc_small_chunk(AllocSet set, Size size, Size last)
{
	Size		bit = highest_bit_of_last_byte(last);
	Size		fidx = bit - (ALLOC_MINBITS - 1);
	AllocChunk	chunk = set->freelist[fidx];

	if (chunk != nullptr)
	{
		set->freelist[fidx] = (AllocChunk) chunk->aset;
		chunk->aset = set;
		MARK_REQUESTED(chunk, size);
		return AllocChunkGetPointer(chunk);
	}

	Size		chunk_size = (Size) 2 << bit;	/* 8 << fidx */
	AllocBlock	block = set->blocks;

	if (likely(block != nullptr))
	{
		/* Where the free pointer moves once the chunk is carved. */
		uintptr_t	next = (uintptr_t) block->freeptr + chunk_size + ALLOC_CHUNKHDRSZ;

		if (likely(next <= (uintptr_t) block->endptr))
			return carve_chunk(set, block, (char *) next, chunk_size, size);
	}

	return alloc_from_new_block(set, size, (int) fidx);
}

/*
 * What the fast path's one comparison sends aside: a request above the
 * chunk limit, and a request of 0 bytes (whose size - 1 wraps around),
 * which gets the smallest class like a request of 1 byte.
 */
[[gnu::noinline]] static void *
alloc_big_or_empty(AllocSet set, Size size)
{
	if (size == 0)
		return alloc_small_chunk(set, 0, 0);
	return alloc_big_chunk(set, size);
}

static inline void *
alloc_chunk(AllocSet set, Size size)
{
	Size		last = size - 1;	/* the offset of the request's last byte */

	/*
	 * One unsigned comparison tests both that the request is not above the
	 * chunk limit and that it is not empty: for size 0, last wraps to the
	 * largest value.
	 */
	if (unlikely(last >= set->allocChunkLimit))
		return alloc_big_or_empty(set, size);
	return alloc_small_chunk(set, size, last);
}

#ifdef MEMORY_CONTEXT_CHECKING
/*
 * The alloc operation while the test seam of utils/memutils.h is armed (in
 * the method table in place of AllocSetAlloc).
 */
[[gnu::cold]] static void *
AllocSetAllocCounted(MemoryContext context, Size size)
{
	count_allocation(size);
	return alloc_chunk((AllocSet) context, size);
}
#endif

/*
 * The two hottest functions of the server start on their own cache line:
 * without that their speed swings by a third with the code layout of
 * whatever binary they are linked into.
 */
[[gnu::hot, gnu::aligned(64)]] static void *
AllocSetAlloc(MemoryContext context, Size size)
{
	return alloc_chunk((AllocSet) context, size);
}

/* ---------------------------------------------------------------------
 * Free and resize
 * --------------------------------------------------------------------- */

[[gnu::noinline]] static void
free_big_chunk(AllocSet set, AllocChunk chunk)
{
	AllocBlock	block = big_chunk_block(set, chunk);

	Assert(block != set->keeper);
	CHECK_CHUNK_IN_USE(set, chunk);
	unlink_block(set, block);
	release_block(block);
}

/*
 * Put a pooled chunk of the given size on its free list.  The clobber fill
 * writes the data only, so it may come last, where it is a tail call.
 */
static inline void
push_free_chunk(AllocSet set, AllocChunk chunk, Size size)
{
	Size		fidx = chunk_free_index(size);

	chunk->aset = set->freelist[fidx];
	set->freelist[fidx] = chunk;
	CLOBBER_CHUNK(chunk, size);
}

#ifdef MEMORY_CONTEXT_CHECKING
/* A pooled chunk whose sentinel was overwritten: report it, then free it. */
[[gnu::cold, gnu::noinline]] static void
free_damaged_chunk(AllocSet set, AllocChunk chunk)
{
	report_write_past_end(set, chunk);
	push_free_chunk(set, chunk, chunk->size);
}
#endif

[[gnu::hot, gnu::aligned(64)]] static void
AllocSetFree(MemoryContext context, void *pointer)
{
	AllocSet	set = (AllocSet) context;
	AllocChunk	chunk = AllocPointerGetChunk(pointer);
	Size		size = chunk->size;

	if (unlikely(size > set->allocChunkLimit))
	{
		free_big_chunk(set, chunk);
		return;
	}

#ifdef MEMORY_CONTEXT_CHECKING
	/*
	 * The report is a call that returns: kept off the path, which then
	 * needs no stack frame.
	 */
	if (unlikely(sentinel_damaged(chunk, size)))
	{
		free_damaged_chunk(set, chunk);
		return;
	}
#endif
	push_free_chunk(set, chunk, size);
}

static void *
AllocSetRealloc(MemoryContext context, void *pointer, Size size)
{
	AllocSet	set = (AllocSet) context;
	AllocChunk	chunk = AllocPointerGetChunk(pointer);
	Size		oldsize = chunk->size;

	CHECK_CHUNK_IN_USE(set, chunk);

	/* Shrinking never moves or shrinks a chunk. */
	if (oldsize >= size)
	{
#ifdef MEMORY_CONTEXT_CHECKING
		/* The bytes beyond the new request are no longer the caller's. */
		VQ_MEMORY_ACCESSIBLE(pointer, oldsize);
		MARK_REQUESTED(chunk, size);
#endif
		return pointer;
	}

	if (oldsize > set->allocChunkLimit)
	{
		/* A big chunk: resize its block in the heap. */
		AllocBlock	block = big_chunk_block(set, chunk);
		Size		chunk_size = MAXALIGN(size);
		Size		blksize = chunk_size + ALLOC_BLOCKHDRSZ + ALLOC_CHUNKHDRSZ;

		COUNT_ALLOCATION(size);
		/* The heap copies the whole block, the poisoned tail included. */
		VQ_MEMORY_ACCESSIBLE(pointer, oldsize);

		AllocBlock	moved = (AllocBlock) alloc_set_block_hooks.reallocate(block, blksize);

		if (moved == nullptr)
		{
			MARK_REQUESTED(chunk, chunk->requested_size);
			out_of_memory_on_request(size);
		}

		moved->freeptr = moved->endptr = (char *) moved + blksize;
		if (moved->prev != nullptr)
			moved->prev->next = moved;
		else
			set->blocks = moved;
		if (moved->next != nullptr)
			moved->next->prev = moved;

		chunk = first_chunk_of(moved);
		chunk->size = chunk_size;
		MARK_REQUESTED(chunk, size);
		return AllocChunkGetPointer(chunk);
	}

	/*
	 * A small chunk is never enlarged in place: take a new chunk (which may
	 * be a big one), copy, and put the old one on its free list.  With
	 * memory checking only the request is copied: the rest of the chunk is
	 * not the caller's (and is poisoned under the sanitizer).
	 */
	COUNT_ALLOCATION(size);

	void	   *newpointer = alloc_chunk(set, size);

#ifdef MEMORY_CONTEXT_CHECKING
	memcpy(newpointer, pointer, chunk->requested_size);
#else
	memcpy(newpointer, pointer, oldsize);
#endif
	AllocSetFree(context, pointer);
	return newpointer;
}

/* ---------------------------------------------------------------------
 * Reset, delete and queries
 * --------------------------------------------------------------------- */

static void
AllocSetInit(MemoryContext context)
{
	/* Nothing to do: AllocSetContextCreate fills in the set's fields. */
}

static void
AllocSetReset(MemoryContext context)
{
	AllocSet	set = (AllocSet) context;
	AllocBlock	block = set->blocks;

	memset(set->freelist, 0, sizeof(set->freelist));
	set->blocks = set->keeper;

	while (block != nullptr)
	{
		AllocBlock	next = block->next;

		if (block == set->keeper)
		{
			char	   *start = (char *) block + ALLOC_BLOCKHDRSZ;

#ifdef MEMORY_CONTEXT_CHECKING
			/* What was handed out from the keeper must not be used again. */
			VQ_MEMORY_ACCESSIBLE(start, (Size) (block->freeptr - start));
			memset(start, CLOBBER_BYTE, (Size) (block->freeptr - start));
#endif
			block->freeptr = start;
			block->prev = block->next = nullptr;
			VQ_MEMORY_NOACCESS(start, (Size) (block->endptr - start));
		}
		else
			release_block(block);
		block = next;
	}
	set->nextBlockSize = set->initBlockSize;
}

static void
AllocSetDelete(MemoryContext context)
{
	AllocSet	set = (AllocSet) context;
	AllocBlock	block = set->blocks;

	memset(set->freelist, 0, sizeof(set->freelist));
	set->blocks = nullptr;
	set->keeper = nullptr;

	while (block != nullptr)
	{
		AllocBlock	next = block->next;

		release_block(block);
		block = next;
	}
}

static Size
AllocSetGetChunkSpace(MemoryContext context, void *pointer)
{
	return AllocPointerGetChunk(pointer)->size + ALLOC_CHUNKHDRSZ;
}

static bool
AllocSetIsEmpty(MemoryContext context)
{
	/* A set that was used and had every chunk freed is not empty. */
	return context->isReset;
}

static void
AllocSetStats(MemoryContext context, int depth)
{
	AllocSet	set = (AllocSet) context;
	Size		total = 0;
	Size		freespace = 0;
	long		nblocks = 0;
	long		nchunks = 0;

	for (AllocBlock block = set->blocks; block != nullptr; block = block->next)
	{
		nblocks++;
		total += (Size) (block->endptr - (char *) block);
		freespace += (Size) (block->endptr - block->freeptr);
	}
	for (AllocChunk chunk : set->freelist)
	{
		for (; chunk != nullptr; chunk = (AllocChunk) chunk->aset)
		{
			nchunks++;
			freespace += chunk->size + ALLOC_CHUNKHDRSZ;
		}
	}

	for (int i = 0; i < depth; i++)
		vq_fprintf(stderr, "  ");
	vq_fprintf(stderr, "%s: %lu total in %ld blocks; %lu free (%ld chunks); %lu used\n",
			   context->name, total, nblocks, freespace, nchunks, total - freespace);
}

#ifdef MEMORY_CONTEXT_CHECKING

/*
 * Walk every block and every free list of the set and report what is out of
 * place.  Each problem is one WARNING; the walk of a block stops at the first
 * chunk whose header cannot be trusted.
 */
static void
AllocSetCheck(MemoryContext context)
{
	AllocSet	set = (AllocSet) context;
	const char *name = context->name;
	long		free_in_blocks = 0;
	AllocBlock	prev = nullptr;

	for (AllocBlock block = set->blocks; block != nullptr; prev = block, block = block->next)
	{
		char	   *start = (char *) block + ALLOC_BLOCKHDRSZ;

		if (block->aset != set || block->prev != prev ||
			block->freeptr < start || block->freeptr > block->endptr)
		{
			elog(WARNING, "problem in alloc set %s: bad header in block %p", name, (void *) block);
			continue;
		}
		for (char *pos = start; pos < block->freeptr;)
		{
			AllocChunk	chunk = (AllocChunk) pos;
			Size		size = chunk->size;
			char	   *data = (char *) AllocChunkGetPointer(chunk);
			bool		pooled = size <= set->allocChunkLimit;

			if (pooled ? (size < ((Size) 1 << ALLOC_MINBITS) || (size & (size - 1)) != 0)
				: (pos != start || data + size != block->freeptr))
			{
				elog(WARNING, "problem in alloc set %s: bad chunk size %lu in block %p, chunk %p",
					 name, size, (void *) block, (void *) chunk);
				break;
			}
			if (data + size > block->freeptr)
			{
				elog(WARNING, "problem in alloc set %s: chunk %p runs past the used space of block %p",
					 name, (void *) chunk, (void *) block);
				break;
			}
			if (chunk->requested_size == CHUNK_IS_FREE)
			{
				free_in_blocks++;
				if (!clobber_intact(data, size))
					elog(WARNING, "problem in alloc set %s: detected write to freed chunk in block %p, chunk %p",
						 name, (void *) block, (void *) chunk);
			}
			else if (chunk->aset != set)
				elog(WARNING, "problem in alloc set %s: bogus owner in block %p, chunk %p",
					 name, (void *) block, (void *) chunk);
			else if (chunk->requested_size > size)
				elog(WARNING, "problem in alloc set %s: request size %lu above chunk size %lu in block %p, chunk %p",
					 name, chunk->requested_size, size, (void *) block, (void *) chunk);
			else if (!chunk_sentinel_ok(chunk))
				elog(WARNING, "problem in alloc set %s: detected write past chunk end in block %p, chunk %p",
					 name, (void *) block, (void *) chunk);
			pos = data + size;
		}
	}

	long		free_listed = 0;

	for (int k = 0; k < ALLOCSET_NUM_FREELISTS; k++)
	{
		for (AllocChunk chunk = set->freelist[k]; chunk != nullptr; chunk = (AllocChunk) chunk->aset)
		{
			if (chunk->size != (Size) 1 << (k + ALLOC_MINBITS) || chunk->requested_size != CHUNK_IS_FREE)
			{
				elog(WARNING, "problem in alloc set %s: chunk %p on free list %d is not a free chunk of its size",
					 name, (void *) chunk, k);
				break;
			}
			free_listed++;
		}
	}
	if (free_listed != free_in_blocks)
		elog(WARNING, "problem in alloc set %s: %ld chunks on the free lists, %ld free chunks in the blocks",
			 name, free_listed, free_in_blocks);
}
#endif

#ifdef MEMORY_CONTEXT_CHECKING
/* Not const: arming the countdown puts AllocSetAllocCounted in the alloc slot. */
static MemoryContextMethodTable AllocSetMethods = {
#else
static const MemoryContextMethodTable AllocSetMethods = {
#endif
	AllocSetAlloc,
	AllocSetFree,
	AllocSetRealloc,
	AllocSetInit,
	AllocSetReset,
	AllocSetDelete,
	AllocSetGetChunkSpace,
	AllocSetIsEmpty,
	AllocSetStats,
#ifdef MEMORY_CONTEXT_CHECKING
	AllocSetCheck,
#else
	nullptr,
#endif
};

#ifdef MEMORY_CONTEXT_CHECKING
AllocSetFailCountdown &
AllocSetFailCountdown::operator=(long n)
{
	remaining = n;
	AllocSetMethods.alloc = n > 0 ? AllocSetAllocCounted : AllocSetAlloc;
	return *this;
}
#endif

/* ---------------------------------------------------------------------
 * Creation
 * --------------------------------------------------------------------- */

/*
 * The chunk limit of a set whose largest block has maxBlockSize bytes: start
 * at 8192 and halve while a chunk of the limit's size with its header takes
 * more than a quarter of the usable space of that block.
 */
static constexpr Size
chunk_limit_by_halving(Size maxBlockSize)
{
	Size		limit = ALLOC_CHUNK_LIMIT;

	while (limit + ALLOC_CHUNKHDRSZ > (maxBlockSize - ALLOC_BLOCKHDRSZ) / 4)
		limit >>= 1;
	return limit;
}

/*
 * The same limit without the loop: the largest power of two that fits in
 * the quarter less the header, if that is below 8192.  maxBlockSize is at
 * least ALLOC_MIN_INITBLOCKSIZE, so the quarter always holds a chunk of 128
 * bytes with its header.
 */
static constexpr Size
chunk_limit_for(Size maxBlockSize)
{
	Size		quarter = (maxBlockSize - ALLOC_BLOCKHDRSZ) / 4;

	if (quarter >= ALLOC_CHUNK_LIMIT + ALLOC_CHUNKHDRSZ)
		return ALLOC_CHUNK_LIMIT;
	return (Size) 1 << (63 ^ __builtin_clzl(quarter - ALLOC_CHUNKHDRSZ));
}

static constexpr bool
chunk_limit_matches_halving()
{
	for (Size max = ALLOC_MIN_INITBLOCKSIZE; max <= 4 * (ALLOC_CHUNK_LIMIT + ALLOC_CHUNKHDRSZ + ALLOC_BLOCKHDRSZ) + 64;
		 max += MAXIMUM_ALIGNOF)
		if (chunk_limit_for(max) != chunk_limit_by_halving(max))
			return false;
	return chunk_limit_for(ALLOCSET_DEFAULT_MAXSIZE) == chunk_limit_by_halving(ALLOCSET_DEFAULT_MAXSIZE);
}
static_assert(chunk_limit_matches_halving(), "chunk limit by bit scan equals the halving's");

MemoryContext
AllocSetContextCreate(MemoryContext parent, const char *name,
					  Size minContextSize, Size initBlockSize, Size maxBlockSize)
{
	AllocSet	set = (AllocSet) MemoryContextCreate(T_AllocSetContext, sizeof(AllocSetContext),
												 &AllocSetMethods, parent, name);

	initBlockSize = MAXALIGN(initBlockSize);
	if (initBlockSize < ALLOC_MIN_INITBLOCKSIZE)
		initBlockSize = ALLOC_MIN_INITBLOCKSIZE;
	maxBlockSize = MAXALIGN(maxBlockSize);
	if (maxBlockSize < initBlockSize)
		maxBlockSize = initBlockSize;
	set->initBlockSize = initBlockSize;
	set->maxBlockSize = maxBlockSize;
	set->nextBlockSize = initBlockSize;

	/*
	 * A chunk of the limit's size with its header takes at most a quarter of
	 * the usable space of the largest block, so that pooled chunks do not
	 * waste most of a block.
	 */
	set->allocChunkLimit = chunk_limit_for(maxBlockSize);

	if (minContextSize > ALLOC_BLOCKHDRSZ + ALLOC_CHUNKHDRSZ)
	{
		Size		blksize = MAXALIGN(minContextSize);
		AllocBlock	block = (AllocBlock) take_block(blksize);

		if (block == nullptr)
		{
			/* The set stays in the tree, empty and usable. */
			MemoryContextStats(TopMemoryContext);
			ereport(ERROR,
					(errcode(ERRCODE_OUT_OF_MEMORY),
					 errmsg("out of memory"),
					 errdetail("Failed while creating memory context \"%s\".", name)));
		}
		init_block(set, block, blksize);
		link_block(set, block, nullptr);
		set->keeper = block;
	}

	return &set->header;
}
