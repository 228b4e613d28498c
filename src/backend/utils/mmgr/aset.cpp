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
 *		| block header (32 bytes) | chunk   | data | chunk   | data | .. |
 *		| set, next, free, end    | header  |      | header  |      |    |
 *		+-------------------------+---------+------+---------+------+----+
 *		                                                  free ^    end ^
 *
 * Every chunk header is the 16-byte StandardChunkHeader (owning set, usable
 * size).  While a chunk sits on a free list, its owning-set word links to the
 * next free chunk of the list; the set is written back when it is handed out.
 *
 * The heap is reached only through alloc_set_block_hooks (utils/memutils.h),
 * and only when a block is taken, resized or released.
 */
#include "vortaq.h"

#include "port/vq_snprintf.h"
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
	AllocBlockData *next;		/* next block of the set */
	char	   *freeptr;		/* start of the unused space */
	char	   *endptr;			/* end of the block */
};
typedef AllocBlockData *AllocBlock;

struct AllocChunkData
{
	/* Owning set, or the next free chunk while on a free list. */
	void	   *aset;
	Size		size;
};
typedef AllocChunkData *AllocChunk;

static constexpr Size ALLOC_BLOCKHDRSZ = sizeof(AllocBlockData);
static constexpr Size ALLOC_CHUNKHDRSZ = sizeof(AllocChunkData);

static_assert(ALLOC_BLOCKHDRSZ == 32, "block header is four 8-byte words");
static_assert(ALLOC_CHUNKHDRSZ == STANDARDCHUNKHEADERSIZE &&
			  offsetof(AllocChunkData, aset) == offsetof(StandardChunkHeader, context) &&
			  offsetof(AllocChunkData, size) == offsetof(StandardChunkHeader, size),
			  "allocation-set chunks carry the standard chunk header");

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
 * (size - 1) | 7 has its highest bit at position 2 + class; size 0 is folded
 * into size 1 without a branch.
 */
static constexpr inline int
AllocSetFreeIndex(Size size)
{
	Size		t = (size - (size != 0)) | (((Size) 1 << ALLOC_MINBITS) - 1);

	return (int) (64 - ALLOC_MINBITS) - __builtin_clzl(t);
}

static constexpr bool
free_index_matches_table()
{
	for (Size s = 0; s <= ALLOC_CHUNK_LIMIT; s++)
		if (AllocSetFreeIndex(s) != free_index_by_table(s))
			return false;
	return true;
}
static_assert(free_index_matches_table(), "size class by bit scan equals the table's");
static_assert(AllocSetFreeIndex(ALLOC_CHUNK_LIMIT) == ALLOCSET_NUM_FREELISTS - 1);

/* Class of a pooled chunk, whose size is always 8 << class. */
static inline int
chunk_free_index(Size chunk_size)
{
	return __builtin_ctzl(chunk_size) - (int) ALLOC_MINBITS;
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
 * Find the dedicated block of a big chunk; *prevp is set to the block before
 * it in the list (null when it is the head).
 */
static AllocBlock
find_big_chunk_block(AllocSet set, AllocChunk chunk, AllocBlock *prevp)
{
	AllocBlock	prev = nullptr;

	for (AllocBlock block = set->blocks; block != nullptr; block = block->next)
	{
		if (first_chunk_of(block) == chunk)
		{
			*prevp = prev;
			return block;
		}
		prev = block;
	}
	block_not_found(chunk);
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
	AllocBlock	block = (AllocBlock) alloc_set_block_hooks.allocate(blksize);

	if (block == nullptr)
		out_of_memory_on_request(size);

	block->aset = set;
	block->freeptr = block->endptr = (char *) block + blksize;

	AllocChunk	chunk = first_chunk_of(block);

	chunk->aset = set;
	chunk->size = chunk_size;

	/*
	 * Second in the list, so that the active block keeps serving small
	 * chunks from its free space.
	 */
	if (set->blocks != nullptr)
	{
		block->next = set->blocks->next;
		set->blocks->next = block;
	}
	else
	{
		block->next = nullptr;
		set->blocks = block;
	}
	return AllocChunkGetPointer(chunk);
}

static inline void *
carve_chunk(AllocSet set, AllocBlock block, Size chunk_size)
{
	AllocChunk	chunk = (AllocChunk) block->freeptr;

	block->freeptr += chunk_size + ALLOC_CHUNKHDRSZ;
	chunk->aset = set;
	chunk->size = chunk_size;
	return AllocChunkGetPointer(chunk);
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

			active->freeptr += leftover + ALLOC_CHUNKHDRSZ;
			remaining -= leftover + ALLOC_CHUNKHDRSZ;
			chunk->size = leftover;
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

	while ((block = (AllocBlock) alloc_set_block_hooks.allocate(blksize)) == nullptr)
	{
		/* A big block may fail where a smaller one would do. */
		if (blksize <= ALLOC_RETRY_FLOOR)
			out_of_memory_on_request(size);
		blksize >>= 1;
		if (blksize < required)
			out_of_memory_on_request(size);
	}

	block->aset = set;
	block->freeptr = (char *) block + ALLOC_BLOCKHDRSZ;
	block->endptr = (char *) block + blksize;

	/* A set without a keeper keeps its first block of the initial size. */
	if (set->keeper == nullptr && blksize == set->initBlockSize)
		set->keeper = block;

	block->next = set->blocks;
	set->blocks = block;

	return carve_chunk(set, block, chunk_size);
}

/*
 * The two hottest functions of the server start on their own cache line:
 * without that their speed swings by a third with the code layout of
 * whatever binary they are linked into.
 */
[[gnu::hot, gnu::aligned(64)]] static void *
AllocSetAlloc(MemoryContext context, Size size)
{
	AllocSet	set = (AllocSet) context;

	if (unlikely(size > set->allocChunkLimit))
		return alloc_big_chunk(set, size);

	int			fidx = AllocSetFreeIndex(size);
	AllocChunk	chunk = set->freelist[fidx];

	if (chunk != nullptr)
	{
		set->freelist[fidx] = (AllocChunk) chunk->aset;
		chunk->aset = set;
		return AllocChunkGetPointer(chunk);
	}

	Size		chunk_size = (Size) 1 << (fidx + ALLOC_MINBITS);
	AllocBlock	block = set->blocks;

	if (likely(block != nullptr &&
			   (Size) (block->endptr - block->freeptr) >= chunk_size + ALLOC_CHUNKHDRSZ))
		return carve_chunk(set, block, chunk_size);

	return alloc_from_new_block(set, size, fidx);
}

/* ---------------------------------------------------------------------
 * Free and resize
 * --------------------------------------------------------------------- */

[[gnu::noinline]] static void
free_big_chunk(AllocSet set, AllocChunk chunk)
{
	AllocBlock	prev;
	AllocBlock	block = find_big_chunk_block(set, chunk, &prev);

	Assert(block != set->keeper);
	if (prev != nullptr)
		prev->next = block->next;
	else
		set->blocks = block->next;
	alloc_set_block_hooks.release(block);
}

[[gnu::hot, gnu::aligned(64)]] static void
AllocSetFree(MemoryContext context, void *pointer)
{
	AllocSet	set = (AllocSet) context;
	AllocChunk	chunk = AllocPointerGetChunk(pointer);

	if (unlikely(chunk->size > set->allocChunkLimit))
	{
		free_big_chunk(set, chunk);
		return;
	}

	int			fidx = chunk_free_index(chunk->size);

	chunk->aset = set->freelist[fidx];
	set->freelist[fidx] = chunk;
}

static void *
AllocSetRealloc(MemoryContext context, void *pointer, Size size)
{
	AllocSet	set = (AllocSet) context;
	AllocChunk	chunk = AllocPointerGetChunk(pointer);
	Size		oldsize = chunk->size;

	/* Shrinking never moves or shrinks a chunk. */
	if (oldsize >= size)
		return pointer;

	if (oldsize > set->allocChunkLimit)
	{
		/* A big chunk: resize its block in the heap. */
		AllocBlock	prev;
		AllocBlock	block = find_big_chunk_block(set, chunk, &prev);
		Size		chunk_size = MAXALIGN(size);
		Size		blksize = chunk_size + ALLOC_BLOCKHDRSZ + ALLOC_CHUNKHDRSZ;
		AllocBlock	moved = (AllocBlock) alloc_set_block_hooks.reallocate(block, blksize);

		if (moved == nullptr)
			out_of_memory_on_request(size);

		moved->freeptr = moved->endptr = (char *) moved + blksize;
		if (prev != nullptr)
			prev->next = moved;
		else
			set->blocks = moved;

		chunk = first_chunk_of(moved);
		chunk->size = chunk_size;
		return AllocChunkGetPointer(chunk);
	}

	/*
	 * A small chunk is never enlarged in place: take a new chunk (which may
	 * be a big one), copy, and put the old one on its free list.
	 */
	void	   *newpointer = AllocSetAlloc(context, size);

	memcpy(newpointer, pointer, oldsize);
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
			block->freeptr = (char *) block + ALLOC_BLOCKHDRSZ;
			block->next = nullptr;
		}
		else
			alloc_set_block_hooks.release(block);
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

		alloc_set_block_hooks.release(block);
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

static const MemoryContextMethodTable AllocSetMethods = {
	AllocSetAlloc,
	AllocSetFree,
	AllocSetRealloc,
	AllocSetInit,
	AllocSetReset,
	AllocSetDelete,
	AllocSetGetChunkSpace,
	AllocSetIsEmpty,
	AllocSetStats,
};

/* ---------------------------------------------------------------------
 * Creation
 * --------------------------------------------------------------------- */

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
	set->allocChunkLimit = ALLOC_CHUNK_LIMIT;
	while (set->allocChunkLimit + ALLOC_CHUNKHDRSZ > (maxBlockSize - ALLOC_BLOCKHDRSZ) / 4)
		set->allocChunkLimit >>= 1;

	if (minContextSize > ALLOC_BLOCKHDRSZ + ALLOC_CHUNKHDRSZ)
	{
		Size		blksize = MAXALIGN(minContextSize);
		AllocBlock	block = (AllocBlock) alloc_set_block_hooks.allocate(blksize);

		if (block == nullptr)
		{
			/* The set stays in the tree, empty and usable. */
			MemoryContextStats(TopMemoryContext);
			ereport(ERROR,
					(errcode(ERRCODE_OUT_OF_MEMORY),
					 errmsg("out of memory"),
					 errdetail("Failed while creating memory context \"%s\".", name)));
		}
		block->aset = set;
		block->next = nullptr;
		block->freeptr = (char *) block + ALLOC_BLOCKHDRSZ;
		block->endptr = (char *) block + blksize;
		set->blocks = block;
		set->keeper = block;
	}

	return &set->header;
}
