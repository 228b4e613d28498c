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
	int			nextSlot;
	TapeIndexBlock *nextup;		/* the level above, or null */
	int32		ptrs[kIndexSlots];
};

static_assert(sizeof(TapeIndexBlock::ptrs) == BLCKSZ, "an index array fills one block");

struct TapeState
{
	TapeIndexBlock *indirect;	/* the lowest level, null until the first write */
	bool		writing;
	bool		frozen;
	bool		dirty;			/* the buffer holds bytes not yet in the file */
	int32		numFullBlocks;
	int			lastBlockBytes;
	char	   *buffer;			/* one block, allocated at the first write */
	int32		curBlockNumber; /* ordinal of the buffered block within the tape */
	int			pos;
	int			nbytes;			/* valid bytes in the buffer */
};

}								/* namespace */

struct TapeSetHandle
{
	BufFile    *pfile;
	int32		nFileBlocks;
	bool		forgetFreeSpace;
	bool		blocksSorted;	/* the free list is in descending order */
	int32	   *freeBlocks;
	int			nFreeBlocks;
	int			freeBlocksLen;
	int			nTapes;
	TapeState  *tapes;
};

namespace
{

void
write_block(TapeSetHandle *lts, int32 blocknum, const void *buffer)
{
	if (BufFileSeekBlock(lts->pfile, blocknum) != 0 || BufFileWrite(lts->pfile, buffer, BLCKSZ) != BLCKSZ)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not write block %ld of temporary file: %m", static_cast<long>(blocknum)),
				 errhint("Perhaps out of disk space?")));
}

void
read_block(TapeSetHandle *lts, int32 blocknum, void *buffer)
{
	if (BufFileSeekBlock(lts->pfile, blocknum) != 0 || BufFileRead(lts->pfile, buffer, BLCKSZ) != BLCKSZ)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not read block %ld of temporary file: %m", static_cast<long>(blocknum))));
}

/* The lowest free block, or a new one at the end of the file. */
int32
get_free_block(TapeSetHandle *lts)
{
	if (lts->nFreeBlocks > 0)
	{
		if (!lts->blocksSorted)
		{
			std::sort(lts->freeBlocks, lts->freeBlocks + lts->nFreeBlocks, std::greater<int32>());
			lts->blocksSorted = true;
		}
		return lts->freeBlocks[--lts->nFreeBlocks];
	}
	return lts->nFileBlocks++;
}

void
release_block(TapeSetHandle *lts, int32 blocknum)
{
	if (lts->forgetFreeSpace)
		return;
	if (lts->nFreeBlocks >= lts->freeBlocksLen)
	{
		lts->freeBlocksLen *= 2;
		lts->freeBlocks = static_cast<int32 *>(
			repalloc(lts->freeBlocks, sizeof(int32) * static_cast<size_t>(lts->freeBlocksLen)));
	}

	const int	ndx = lts->nFreeBlocks++;

	lts->freeBlocks[ndx] = blocknum;
	if (ndx > 0 && lts->freeBlocks[ndx - 1] < blocknum)
		lts->blocksSorted = false;
}

TapeIndexBlock *
new_index_level()
{
	TapeIndexBlock *level = palloc_object<TapeIndexBlock>();

	level->nextSlot = 0;
	level->nextup = nullptr;
	return level;
}

/* Appends blocknum to a level, writing the level out to the one above when it is full. */
void
record_block(TapeSetHandle *lts, TapeIndexBlock *level, int32 blocknum)
{
	if (level->nextSlot >= kIndexSlots)
	{
		const int32 indirblock = get_free_block(lts);

		write_block(lts, indirblock, level->ptrs);
		if (level->nextup == nullptr)
			level->nextup = new_index_level();
		record_block(lts, level->nextup, indirblock);
		level->nextSlot = 0;
	}
	level->ptrs[level->nextSlot++] = blocknum;
}

/* Makes the level's first array current; returns its first entry. */
int32
first_entry(TapeIndexBlock *level)
{
	level->nextSlot = 0;
	if (level->ptrs[0] == kNoBlock)
		return kNoBlock;
	level->nextSlot = 1;
	return level->ptrs[0];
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
	if (level->nextSlot < kIndexSlots)
		level->ptrs[level->nextSlot] = kNoBlock;
	if (level->nextup != nullptr)
	{
		int32		indirblock = get_free_block(lts);

		write_block(lts, indirblock, level->ptrs);
		record_block(lts, level->nextup, indirblock);
		indirblock = rewind_index(lts, level->nextup, freezing);
		Assert(indirblock != kNoBlock);
		read_block(lts, indirblock, level->ptrs);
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
	if (level->nextup != nullptr)
	{
		const int32 indirblock = rewind_frozen_index(lts, level->nextup);

		Assert(indirblock != kNoBlock);
		read_block(lts, indirblock, level->ptrs);
	}
	return first_entry(level);
}

int32
next_data_block(TapeSetHandle *lts, TapeIndexBlock *level, bool frozen)
{
	if (level == nullptr)
		return kNoBlock;
	if (level->nextSlot >= kIndexSlots || level->ptrs[level->nextSlot] == kNoBlock)
	{
		if (level->nextup == nullptr)
			return kNoBlock;

		const int32 indirblock = next_data_block(lts, level->nextup, frozen);

		if (indirblock == kNoBlock)
			return kNoBlock;
		read_block(lts, indirblock, level->ptrs);
		if (!frozen)
			release_block(lts, indirblock);
		level->nextSlot = 0;
	}
	if (level->ptrs[level->nextSlot] == kNoBlock)
		return kNoBlock;
	return level->ptrs[level->nextSlot++];
}

/* Frozen chains only: the block before the current one. */
int32
previous_data_block(TapeSetHandle *lts, TapeIndexBlock *level)
{
	if (level == nullptr)
		return kNoBlock;
	if (level->nextSlot <= 1)
	{
		if (level->nextup == nullptr)
			return kNoBlock;

		const int32 indirblock = previous_data_block(lts, level->nextup);

		if (indirblock == kNoBlock)
			return kNoBlock;
		read_block(lts, indirblock, level->ptrs);
		level->nextSlot = kIndexSlots + 1;
	}
	level->nextSlot--;
	return level->ptrs[level->nextSlot - 1];
}

void
dump_buffer(TapeSetHandle *lts, TapeState *lt)
{
	const int32 datablock = get_free_block(lts);

	write_block(lts, datablock, lt->buffer);
	record_block(lts, lt->indirect, datablock);
	lt->dirty = false;
}

TapeState *
tape_of(TapeSetHandle *lts, int tapenum)
{
	Assert(tapenum >= 0 && tapenum < lts->nTapes);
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
	return lt->curBlockNumber < lt->numFullBlocks ? BLCKSZ : lt->lastBlockBytes;
}

/* Reads the first data block, if any, after a rewind or freeze; releases it unless frozen. */
void
load_first_block(TapeSetHandle *lts, TapeState *lt, int32 datablock)
{
	lt->curBlockNumber = 0;
	lt->pos = 0;
	lt->nbytes = 0;
	if (datablock == kNoBlock)
		return;
	ensure_buffer(lt);
	read_block(lts, datablock, lt->buffer);
	if (!lt->frozen)
		release_block(lts, datablock);
	lt->nbytes = valid_bytes_of_current(lt);
}

void
free_index(TapeIndexBlock *level)
{
	while (level != nullptr)
	{
		TapeIndexBlock *up = level->nextup;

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

	lts->pfile = BufFileCreateTemp(false);
	lts->nFileBlocks = 0;
	lts->forgetFreeSpace = false;
	lts->blocksSorted = true;
	lts->freeBlocksLen = kInitialFreeListLength;
	lts->freeBlocks = palloc_array<int32>(kInitialFreeListLength);
	lts->nFreeBlocks = 0;
	lts->nTapes = ntapes;
	lts->tapes = palloc0_array<TapeState>(static_cast<size_t>(ntapes));
	for (int i = 0; i < ntapes; i++)
		lts->tapes[i].writing = true;
	return lts;
}

void
LogicalTapeSetClose(TapeSetHandle *lts)
{
	BufFileClose(lts->pfile);
	for (int i = 0; i < lts->nTapes; i++)
	{
		free_index(lts->tapes[i].indirect);
		if (lts->tapes[i].buffer != nullptr)
			pfree(lts->tapes[i].buffer);
	}
	pfree(lts->tapes);
	pfree(lts->freeBlocks);
	pfree(lts);
}

void
LogicalTapeSetForgetFreeSpace(TapeSetHandle *lts)
{
	lts->forgetFreeSpace = true;
}

void
LogicalTapeWrite(TapeSetHandle *lts, int tapenum, const void *ptr, size_t size)
{
	TapeState  *lt = tape_of(lts, tapenum);
	const char *src = static_cast<const char *>(ptr);

	Assert(lt->writing);
	ensure_buffer(lt);
	if (lt->indirect == nullptr)
		lt->indirect = new_index_level();

	while (size > 0)
	{
		if (lt->pos >= BLCKSZ)
		{
			/* A full buffer goes out only when the next byte arrives. */
			if (!lt->dirty)
				elog(ERROR, "invalid logtape state: should be dirty");
			dump_buffer(lts, lt);
			lt->numFullBlocks++;
			lt->curBlockNumber++;
			lt->pos = 0;
			lt->nbytes = 0;
		}

		const size_t nthistime = std::min(static_cast<size_t>(BLCKSZ - lt->pos), size);

		memcpy(lt->buffer + lt->pos, src, nthistime);
		lt->dirty = true;
		lt->pos += static_cast<int>(nthistime);
		lt->nbytes = std::max(lt->nbytes, lt->pos);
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
			lt->lastBlockBytes = lt->nbytes;
			lt->writing = false;
			datablock = rewind_index(lts, lt->indirect, false);
		}
		else
		{
			Assert(lt->frozen);
			datablock = rewind_frozen_index(lts, lt->indirect);
		}
		load_first_block(lts, lt, datablock);
		return;
	}

	/* A new writing phase; blocks the reading left unread are not reclaimed. */
	Assert(!lt->writing && !lt->frozen);
	if (lt->indirect != nullptr)
	{
		free_index(lt->indirect->nextup);
		lt->indirect->nextup = nullptr;
		lt->indirect->nextSlot = 0;
	}
	lt->writing = true;
	lt->dirty = false;
	lt->numFullBlocks = 0;
	lt->lastBlockBytes = 0;
	lt->curBlockNumber = 0;
	lt->pos = 0;
	lt->nbytes = 0;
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
		if (lt->pos >= lt->nbytes)
		{
			const int32 datablock = next_data_block(lts, lt->indirect, lt->frozen);

			if (datablock == kNoBlock)
				break;
			lt->curBlockNumber++;
			lt->pos = 0;
			ensure_buffer(lt);
			read_block(lts, datablock, lt->buffer);
			if (!lt->frozen)
				release_block(lts, datablock);
			lt->nbytes = valid_bytes_of_current(lt);
			if (lt->nbytes <= 0)
				break;
		}

		const size_t nthistime = std::min(static_cast<size_t>(lt->nbytes - lt->pos), size);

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
	lt->lastBlockBytes = lt->nbytes;
	lt->writing = false;
	lt->frozen = true;
	load_first_block(lts, lt, rewind_index(lts, lt->indirect, true));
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
	if (nblocks > static_cast<size_t>(lt->curBlockNumber))
		return false;

	int32		datablock = kNoBlock;

	for (size_t i = 0; i < nblocks; i++)
	{
		datablock = previous_data_block(lts, lt->indirect);
		if (datablock == kNoBlock)
			elog(ERROR, "unexpected end of tape");
		lt->curBlockNumber--;
	}
	read_block(lts, datablock, lt->buffer);
	lt->nbytes = BLCKSZ;
	lt->pos = newpos;
	return true;
}

bool
LogicalTapeSeek(TapeSetHandle *lts, int tapenum, int32 blocknum, int offset)
{
	TapeState  *lt = tape_of(lts, tapenum);

	Assert(lt->frozen);
	Assert(offset >= 0 && offset <= BLCKSZ);
	if (blocknum == lt->curBlockNumber && offset <= lt->nbytes)
	{
		lt->pos = offset;
		return true;
	}
	if (blocknum < 0 || blocknum > lt->numFullBlocks ||
		(blocknum == lt->numFullBlocks && offset > lt->lastBlockBytes))
		return false;

	int32		datablock = kNoBlock;

	while (lt->curBlockNumber > blocknum)
	{
		datablock = previous_data_block(lts, lt->indirect);
		if (datablock == kNoBlock)
			elog(ERROR, "unexpected end of tape");
		lt->curBlockNumber--;
	}
	while (lt->curBlockNumber < blocknum)
	{
		datablock = next_data_block(lts, lt->indirect, true);
		if (datablock == kNoBlock)
			elog(ERROR, "unexpected end of tape");
		lt->curBlockNumber++;
	}
	if (datablock != kNoBlock)
	{
		ensure_buffer(lt);
		read_block(lts, datablock, lt->buffer);
	}
	lt->nbytes = valid_bytes_of_current(lt);
	lt->pos = offset;
	return true;
}

void
LogicalTapeTell(TapeSetHandle *lts, int tapenum, int32 *blocknum, int *offset)
{
	const TapeState *lt = tape_of(lts, tapenum);

	*blocknum = lt->curBlockNumber;
	*offset = lt->pos;
}

int32
LogicalTapeSetBlocks(TapeSetHandle *lts)
{
	return lts->nFileBlocks;
}
