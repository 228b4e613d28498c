/*
 * visibilitymap.h
 *	  The visibility map: one bit per heap page, set when every tuple on the
 *	  page is visible to every transaction.  It lives in the relation's
 *	  visibility-map fork and summarises the heap page's all-visible flag.
 */
#ifndef VQ_ACCESS_VISIBILITYMAP_H
#define VQ_ACCESS_VISIBILITYMAP_H

#include "access/heapam_xlog.h"
#include "access/xlogdefs.h"
#include "common/relpath.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "utils/rel.h"

/* Bytes of map after the page header, and heap blocks one map page covers. */
#define MAPSIZE (BLCKSZ - SizeOfPageHeaderData)
#define HEAPBLOCKS_PER_BYTE 8
#define HEAPBLOCKS_PER_PAGE (MAPSIZE * HEAPBLOCKS_PER_BYTE)

/* Where heap block b's bit is: map page, byte within the map, bit within the byte. */
#define HEAPBLK_TO_MAPBLOCK(b) ((BlockNumber) ((b) / HEAPBLOCKS_PER_PAGE))
#define HEAPBLK_TO_MAPBYTE(b) ((uint32) (((b) % HEAPBLOCKS_PER_PAGE) / HEAPBLOCKS_PER_BYTE))
#define HEAPBLK_TO_MAPBIT(b) ((uint8) ((b) % HEAPBLOCKS_PER_BYTE))

extern void visibilitymap_pin(Relation rel, BlockNumber heapBlk, Buffer *vmbuf);
extern bool visibilitymap_pin_ok(BlockNumber heapBlk, Buffer vmbuf);
extern void visibilitymap_clear(Relation rel, BlockNumber heapBlk, Buffer vmbuf);
extern void visibilitymap_set(Relation rel, BlockNumber heapBlk, Buffer heapBuf, WalPosition recptr,
							  Buffer vmbuf, TransactionId cutoff_xid);
extern bool visibilitymap_test(Relation rel, BlockNumber heapBlk, Buffer *vmbuf);
extern BlockNumber visibilitymap_count(Relation rel);
extern void visibilitymap_truncate(Relation rel, BlockNumber nheapblocks);

#endif /* VQ_ACCESS_VISIBILITYMAP_H */
