/*
 * logtape.cpp
 *	  Logical tapes inside one temporary file.
 *
 * A tape's data blocks lie anywhere in the file.  Each tape keeps an index
 * of its blocks: the lowest level, in memory, lists data blocks; when it
 * fills, its array is written to a block of the file and that block is
 * listed one level up, and so on.  Rewinding writes every level but the top
 * out and reads the first array of each level back, so the index costs one
 * array per level in memory however long the tape is.
 *
 * A block that a tape read while not frozen is released at once onto a
 * free list; the next block any tape writes is the lowest free one, or a
 * new block at the end of the file.  Every block taken is written at once,
 * so the file never has holes.  A frozen tape releases nothing, so it can
 * be read again, backward and by seek.
 *
 * The sort (tuplesort.cpp) is the only user; it checks its own state, so
 * misuse here is an internal error.
 */
#include "vortaq.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "storage/buffile.h"
#include "storage/bufpage.h"
#include "utils/elog.h"
#include "utils/logtape.h"
#include "utils/memutils.h"

namespace
{

/* Block numbers one index array holds: one file block's worth. */
constexpr int kIndexSlots = BLCKSZ / sizeof(int32);
constexpr int32 kNoBlock = -1;
constexpr int kInitialFreeListLength = 32;

/* One level of a tape's block index. */
struct TapeIndexBlock
{
	int			next_slot;
	TapeIndexBlock *up;		/* the level above, or null */
	int32		blocks[kIndexSlots];
};

static_assert(sizeof(TapeIndexBlock::blocks) == BLCKSZ, "an index array fills one block");

struct TapeState
{
	TapeIndexBlock *chain;	/* the lowest level, null until the first write */
	bool		writing;
	bool		frozen;
	bool		dirty;			/* the buffer holds bytes not yet in the file */
	int32		full_blocks;
	int			last_block_bytes;
	char	   *buffer;			/* one block, allocated at the first write */
	int32		current_block; /* ordinal of the buffered block within the tape */
	int			pos;
	int			valid;			/* valid bytes in the buffer */
};

}								/* namespace */

struct TapeSetHandle
{
	BufFile    *file;
	int32		file_blocks;
	bool		forget_free_space;
	bool		free_sorted;	/* the free list is in descending order */
	int32	   *free_list;
	int			free_count;
	int			free_length;
	int			tape_count;
	TapeState  *tapes;
};

namespace
{

void
write_block(TapeSetHandle *lts, int32 blocknum, const void *buffer)
{
	if (BufFileSeekBlock(lts->file, blocknum) != 0 || BufFileWrite(lts->file, buffer, BLCKSZ) != BLCKSZ)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not write block %ld of temporary file: %m", static_cast<long>(blocknum)),
				 errhint("Perhaps out of disk space?")));
}

void
read_block(TapeSetHandle *lts, int32 blocknum, void *buffer)
{
	if (BufFileSeekBlock(lts->file, blocknum) != 0 || BufFileRead(lts->file, buffer, BLCKSZ) != BLCKSZ)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not read block %ld of temporary file: %m", static_cast<long>(blocknum))));
}

/* The lowest free block, or a new one at the end of the file. */
int32
get_free_block(TapeSetHandle *lts)
{
	if (lts->free_count > 0)
	{
		if (!lts->free_sorted)
		{
			std::sort(lts->free_list, lts->free_list + lts->free_count, std::greater<int32>());
			lts->free_sorted = true;
		}
		return lts->free_list[--lts->free_count];
	}
	return lts->file_blocks++;
}

void
release_block(TapeSetHandle *lts, int32 blocknum)
{
	if (lts->forget_free_space)
		return;
	if (lts->free_count >= lts->free_length)
	{
		lts->free_length *= 2;
		lts->free_list = static_cast<int32 *>(
			repalloc(lts->free_list, sizeof(int32) * static_cast<size_t>(lts->free_length)));
	}

	const int	ndx = lts->free_count++;

	lts->free_list[ndx] = blocknum;
	if (ndx > 0 && lts->free_list[ndx - 1] < blocknum)
		lts->free_sorted = false;
}

TapeIndexBlock *
new_index_level()
{
	TapeIndexBlock *level = palloc_object<TapeIndexBlock>();

	level->next_slot = 0;
	level->up = nullptr;
	return level;
}

/* Appends blocknum to a level, writing the level out to the one above when it is full. */
void
record_block(TapeSetHandle *lts, TapeIndexBlock *level, int32 blocknum)
{
	if (level->next_slot >= kIndexSlots)
	{
		const int32 indirblock = get_free_block(lts);

		write_block(lts, indirblock, level->blocks);
		if (level->up == nullptr)
			level->up = new_index_level();
		record_block(lts, level->up, indirblock);
		level->next_slot = 0;
	}
	level->blocks[level->next_slot++] = blocknum;
}

/* Makes the level's first array current; returns its first entry. */
int32
first_entry(TapeIndexBlock *level)
{
	level->next_slot = 0;
	if (level->blocks[0] == kNoBlock)
		return kNoBlock;
	level->next_slot = 1;
	return level->blocks[0];
}

/*
 * Ends the writing of a chain and positions every level at its first
 * array.  Unless freezing, the arrays read back are released.
 */
int32
rewind_index(TapeSetHandle *lts, TapeIndexBlock *level, bool freezing)
{
	if (level == nullptr)
		return kNoBlock;
	if (level->next_slot < kIndexSlots)
		level->blocks[level->next_slot] = kNoBlock;
	if (level->up != nullptr)
	{
		int32		indirblock = get_free_block(lts);

		write_block(lts, indirblock, level->blocks);
		record_block(lts, level->up, indirblock);
		indirblock = rewind_index(lts, level->up, freezing);
		Assert(indirblock != kNoBlock);
		read_block(lts, indirblock, level->blocks);
		if (!freezing)
			release_block(lts, indirblock);
	}
	return first_entry(level);
}

/* Positions a frozen chain at its first arrays again. */
int32
rewind_frozen_index(TapeSetHandle *lts, TapeIndexBlock *level)
{
	if (level == nullptr)
		return kNoBlock;
	if (level->up != nullptr)
	{
		const int32 indirblock = rewind_frozen_index(lts, level->up);

		Assert(indirblock != kNoBlock);
		read_block(lts, indirblock, level->blocks);
	}
	return first_entry(level);
}

int32
next_data_block(TapeSetHandle *lts, TapeIndexBlock *level, bool frozen)
{
	if (level == nullptr)
		return kNoBlock;
	if (level->next_slot >= kIndexSlots || level->blocks[level->next_slot] == kNoBlock)
	{
		if (level->up == nullptr)
			return kNoBlock;

		const int32 indirblock = next_data_block(lts, level->up, frozen);

		if (indirblock == kNoBlock)
			return kNoBlock;
		read_block(lts, indirblock, level->blocks);
		if (!frozen)
			release_block(lts, indirblock);
		level->next_slot = 0;
	}
	if (level->blocks[level->next_slot] == kNoBlock)
		return kNoBlock;
	return level->blocks[level->next_slot++];
}

/* Frozen chains only: the block before the current one. */
int32
previous_data_block(TapeSetHandle *lts, TapeIndexBlock *level)
{
	if (level == nullptr)
		return kNoBlock;
	if (level->next_slot <= 1)
	{
		if (level->up == nullptr)
			return kNoBlock;

		const int32 indirblock = previous_data_block(lts, level->up);

		if (indirblock == kNoBlock)
			return kNoBlock;
		read_block(lts, indirblock, level->blocks);
		level->next_slot = kIndexSlots + 1;
	}
	level->next_slot--;
	return level->blocks[level->next_slot - 1];
}

void
dump_buffer(TapeSetHandle *lts, TapeState *lt)
{
	const int32 datablock = get_free_block(lts);

	write_block(lts, datablock, lt->buffer);
	record_block(lts, lt->chain, datablock);
	lt->dirty = false;
}

TapeState *
tape_of(TapeSetHandle *lts, int tapenum)
{
	Assert(tapenum >= 0 && tapenum < lts->tape_count);
	return &lts->tapes[tapenum];
}

void
ensure_buffer(TapeState *lt)
{
	if (lt->buffer == nullptr)
		lt->buffer = static_cast<char *>(palloc(BLCKSZ));
}

int
valid_bytes_of_current(const TapeState *lt)
{
	return lt->current_block < lt->full_blocks ? BLCKSZ : lt->last_block_bytes;
}

/* Reads the first data block, if any, after a rewind or freeze; releases it unless frozen. */
void
load_first_block(TapeSetHandle *lts, TapeState *lt, int32 datablock)
{
	lt->current_block = 0;
	lt->pos = 0;
	lt->valid = 0;
	if (datablock == kNoBlock)
		return;
	ensure_buffer(lt);
	read_block(lts, datablock, lt->buffer);
	if (!lt->frozen)
		release_block(lts, datablock);
	lt->valid = valid_bytes_of_current(lt);
}

void
free_index(TapeIndexBlock *level)
{
	while (level != nullptr)
	{
		TapeIndexBlock *up = level->up;

		pfree(level);
		level = up;
	}
}

}								/* namespace */

TapeSetHandle *
LogicalTapeSetCreate(int ntapes)
{
	Assert(ntapes > 0);
	TapeSetHandle *lts = palloc_object<TapeSetHandle>();

	lts->file = BufFileCreateTemp(false);
	lts->file_blocks = 0;
	lts->forget_free_space = false;
	lts->free_sorted = true;
	lts->free_length = kInitialFreeListLength;
	lts->free_list = palloc_array<int32>(kInitialFreeListLength);
	lts->free_count = 0;
	lts->tape_count = ntapes;
	lts->tapes = palloc0_array<TapeState>(static_cast<size_t>(ntapes));
	for (int i = 0; i < ntapes; i++)
		lts->tapes[i].writing = true;
	return lts;
}

void
LogicalTapeSetClose(TapeSetHandle *lts)
{
	BufFileClose(lts->file);
	for (int i = 0; i < lts->tape_count; i++)
	{
		free_index(lts->tapes[i].chain);
		if (lts->tapes[i].buffer != nullptr)
			pfree(lts->tapes[i].buffer);
	}
	pfree(lts->tapes);
	pfree(lts->free_list);
	pfree(lts);
}

void
LogicalTapeSetForgetFreeSpace(TapeSetHandle *lts)
{
	lts->forget_free_space = true;
}

void
LogicalTapeWrite(TapeSetHandle *lts, int tapenum, const void *ptr, size_t size)
{
	TapeState  *lt = tape_of(lts, tapenum);
	const char *src = static_cast<const char *>(ptr);

	Assert(lt->writing);
	ensure_buffer(lt);
	if (lt->chain == nullptr)
		lt->chain = new_index_level();

	while (size > 0)
	{
		if (lt->pos >= BLCKSZ)
		{
			/* A full buffer goes out only when the next byte arrives. */
			if (!lt->dirty)
				elog(ERROR, "invalid logtape state: should be dirty");
			dump_buffer(lts, lt);
			lt->full_blocks++;
			lt->current_block++;
			lt->pos = 0;
			lt->valid = 0;
		}

		const size_t nthistime = std::min(static_cast<size_t>(BLCKSZ - lt->pos), size);

		memcpy(lt->buffer + lt->pos, src, nthistime);
		lt->dirty = true;
		lt->pos += static_cast<int>(nthistime);
		lt->valid = std::max(lt->valid, lt->pos);
		src += nthistime;
		size -= nthistime;
	}
}

void
LogicalTapeRewind(TapeSetHandle *lts, int tapenum, bool forWrite)
{
	TapeState  *lt = tape_of(lts, tapenum);

	if (!forWrite)
	{
		int32		datablock;

		if (lt->writing)
		{
			if (lt->dirty)
				dump_buffer(lts, lt);
			lt->last_block_bytes = lt->valid;
			lt->writing = false;
			datablock = rewind_index(lts, lt->chain, false);
		}
		else
		{
			Assert(lt->frozen);
			datablock = rewind_frozen_index(lts, lt->chain);
		}
		load_first_block(lts, lt, datablock);
		return;
	}

	/* A new writing phase; blocks the reading left unread are not reclaimed. */
	Assert(!lt->writing && !lt->frozen);
	if (lt->chain != nullptr)
	{
		free_index(lt->chain->up);
		lt->chain->up = nullptr;
		lt->chain->next_slot = 0;
	}
	lt->writing = true;
	lt->dirty = false;
	lt->full_blocks = 0;
	lt->last_block_bytes = 0;
	lt->current_block = 0;
	lt->pos = 0;
	lt->valid = 0;
}

size_t
LogicalTapeRead(TapeSetHandle *lts, int tapenum, void *ptr, size_t size)
{
	TapeState  *lt = tape_of(lts, tapenum);
	char	   *dest = static_cast<char *>(ptr);
	size_t		nread = 0;

	Assert(!lt->writing);
	while (size > 0)
	{
		if (lt->pos >= lt->valid)
		{
			const int32 datablock = next_data_block(lts, lt->chain, lt->frozen);

			if (datablock == kNoBlock)
				break;
			lt->current_block++;
			lt->pos = 0;
			ensure_buffer(lt);
			read_block(lts, datablock, lt->buffer);
			if (!lt->frozen)
				release_block(lts, datablock);
			lt->valid = valid_bytes_of_current(lt);
			if (lt->valid <= 0)
				break;
		}

		const size_t nthistime = std::min(static_cast<size_t>(lt->valid - lt->pos), size);

		memcpy(dest, lt->buffer + lt->pos, nthistime);
		lt->pos += static_cast<int>(nthistime);
		dest += nthistime;
		size -= nthistime;
		nread += nthistime;
	}
	return nread;
}

void
LogicalTapeFreeze(TapeSetHandle *lts, int tapenum)
{
	TapeState  *lt = tape_of(lts, tapenum);

	Assert(lt->writing);
	if (lt->dirty)
		dump_buffer(lts, lt);
	lt->last_block_bytes = lt->valid;
	lt->writing = false;
	lt->frozen = true;
	load_first_block(lts, lt, rewind_index(lts, lt->chain, true));
}

bool
LogicalTapeBackspace(TapeSetHandle *lts, int tapenum, size_t size)
{
	TapeState  *lt = tape_of(lts, tapenum);

	Assert(lt->frozen);
	if (size <= static_cast<size_t>(lt->pos))
	{
		lt->pos -= static_cast<int>(size);
		return true;
	}

	const size_t rest = size - static_cast<size_t>(lt->pos);
	size_t		nblocks = rest / BLCKSZ;
	const size_t remainder = rest % BLCKSZ;
	int			newpos = 0;

	if (remainder != 0)
	{
		nblocks++;
		newpos = static_cast<int>(BLCKSZ - remainder);
	}
	if (nblocks > static_cast<size_t>(lt->current_block))
		return false;

	int32		datablock = kNoBlock;

	for (size_t i = 0; i < nblocks; i++)
	{
		datablock = previous_data_block(lts, lt->chain);
		if (datablock == kNoBlock)
			elog(ERROR, "unexpected end of tape");
		lt->current_block--;
	}
	read_block(lts, datablock, lt->buffer);
	lt->valid = BLCKSZ;
	lt->pos = newpos;
	return true;
}

bool
LogicalTapeSeek(TapeSetHandle *lts, int tapenum, int32 blocknum, int offset)
{
	TapeState  *lt = tape_of(lts, tapenum);

	Assert(lt->frozen);
	Assert(offset >= 0 && offset <= BLCKSZ);
	if (blocknum == lt->current_block && offset <= lt->valid)
	{
		lt->pos = offset;
		return true;
	}
	if (blocknum < 0 || blocknum > lt->full_blocks ||
		(blocknum == lt->full_blocks && offset > lt->last_block_bytes))
		return false;

	int32		datablock = kNoBlock;

	while (lt->current_block > blocknum)
	{
		datablock = previous_data_block(lts, lt->chain);
		if (datablock == kNoBlock)
			elog(ERROR, "unexpected end of tape");
		lt->current_block--;
	}
	while (lt->current_block < blocknum)
	{
		datablock = next_data_block(lts, lt->chain, true);
		if (datablock == kNoBlock)
			elog(ERROR, "unexpected end of tape");
		lt->current_block++;
	}
	if (datablock != kNoBlock)
	{
		ensure_buffer(lt);
		read_block(lts, datablock, lt->buffer);
	}
	lt->valid = valid_bytes_of_current(lt);
	lt->pos = offset;
	return true;
}

void
LogicalTapeTell(TapeSetHandle *lts, int tapenum, int32 *blocknum, int *offset)
{
	const TapeState *lt = tape_of(lts, tapenum);

	*blocknum = lt->current_block;
	*offset = lt->pos;
}

int32
LogicalTapeSetBlocks(TapeSetHandle *lts)
{
	return lts->file_blocks;
}
