/*
 * kept_blocks.h
 *	  The blocks the allocation sets keep for reuse.  While the block hooks
 *	  are the heap's own (malloc, realloc, free; utils/memutils.h), a few
 *	  blocks of up to 16 kB that sets give back are kept and handed to the
 *	  next request of a block of the same size.
 */
#ifndef VQ_KEPT_BLOCKS_H
#define VQ_KEPT_BLOCKS_H

/* How many blocks are kept now (at most 10). */
extern int	AllocSetKeptBlocks(void);

/* Gives every kept block back to the heap. */
extern void AllocSetReleaseKeptBlocks(void);

#endif							/* VQ_KEPT_BLOCKS_H */
