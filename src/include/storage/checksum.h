/*
 * checksum.h
 *	  The 16-bit data checksum of a page: 32 lanes of a multiply-xor hash
 *	  over the page's words, folded with the block number.
 */
#ifndef VQ_STORAGE_CHECKSUM_H
#define VQ_STORAGE_CHECKSUM_H

#include "c.h"

/* The checksum of an 8192-byte page at block blkno: 1..65535, never 0. */
extern uint16 vq_checksum_page(char *page, BlockNumber blkno);

/* The 32-bit block checksum of 8192 bytes, before folding (exposed for tests). */
extern uint32 vq_checksum_lanes(const char *data);

#endif /* VQ_STORAGE_CHECKSUM_H */
