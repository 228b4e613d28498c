/*
 * itemptr.h
 *	  Row locators: a heap block number and a line (offset) number within
 *	  the block.
 *
 * This is the 6-byte, 2-byte-aligned form in which tuple headers, index
 * tuples and log records store a locator: the block number as two 16-bit
 * halves, high half first, then the 16-bit offset number.  Keeping the block
 * number in halves keeps the record 2-byte aligned, so it packs into tuple
 * headers without padding.  Block 0xFFFFFFFF and offset 0 mark an invalid
 * locator.
 */
#ifndef VQ_ITEMPTR_H
#define VQ_ITEMPTR_H

#include "c.h"

#define InvalidBlockNumber ((BlockNumber) 0xFFFFFFFF)
#define InvalidOffsetNumber ((OffsetNumber) 0)
#define FirstOffsetNumber ((OffsetNumber) 1)

struct BlockIdData
{
	uint16		bi_hi;
	uint16		bi_lo;
};

struct ItemPointerData
{
	BlockIdData ip_blkid;
	OffsetNumber ip_posid;
};

typedef ItemPointerData *ItemPointer;

static_assert(sizeof(BlockIdData) == 4 && alignof(BlockIdData) == 2);
static_assert(sizeof(ItemPointerData) == 6 && alignof(ItemPointerData) == 2);
static_assert(offsetof(ItemPointerData, ip_blkid) == 0 &&
			  offsetof(BlockIdData, bi_hi) == 0 && offsetof(BlockIdData, bi_lo) == 2 &&
			  offsetof(ItemPointerData, ip_posid) == 4);

static inline BlockNumber
ItemPointerGetBlockNumber(const ItemPointerData *pointer)
{
	return ((BlockNumber) pointer->ip_blkid.bi_hi << 16) | pointer->ip_blkid.bi_lo;
}

static inline OffsetNumber
ItemPointerGetOffsetNumber(const ItemPointerData *pointer)
{
	return pointer->ip_posid;
}

static inline void
ItemPointerSet(ItemPointerData *pointer, BlockNumber block, OffsetNumber offset)
{
	pointer->ip_blkid.bi_hi = (uint16) (block >> 16);
	pointer->ip_blkid.bi_lo = (uint16) (block & 0xFFFF);
	pointer->ip_posid = offset;
}

/* The locator of no tuple: block 0xFFFFFFFF, offset 0. */
static inline void
ItemPointerSetInvalid(ItemPointerData *pointer)
{
	ItemPointerSet(pointer, InvalidBlockNumber, InvalidOffsetNumber);
}

/* True when both name the same block and offset. */
extern bool ItemPointerEquals(const ItemPointerData *pointer1, const ItemPointerData *pointer2);

/* -1, 0 or 1: by block number (unsigned), then by offset number. */
extern int32 ItemPointerCompare(const ItemPointerData *arg1, const ItemPointerData *arg2);

#endif /* VQ_ITEMPTR_H */
