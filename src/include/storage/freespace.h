/*
 * freespace.h
 *	  The free-space map: a separate fork of a relation that records, as a
 *	  one-byte category per block of the main fork, roughly how much room
 *	  the block has.  It is a hint only: it writes no WAL of its own and
 *	  wrong values are corrected lazily.
 */
#ifndef VQ_STORAGE_FREESPACE_H
#define VQ_STORAGE_FREESPACE_H

#include "c.h"

#include "common/relpath.h"
#include "storage/itemptr.h"
#include "utils/rel.h"

/* Table-level operations. */
extern BlockNumber GetPageWithFreeSpace(Relation rel, Size spaceNeeded);
extern BlockNumber RecordAndGetPageWithFreeSpace(Relation rel, BlockNumber oldPage,
												 Size oldSpaceAvail, Size spaceNeeded);
extern void RecordPageWithFreeSpace(Relation rel, BlockNumber heapBlk, Size spaceAvail);
extern void XLogRecordPageWithFreeSpace(RelFileNode rnode, BlockNumber heapBlk, Size spaceAvail);
extern Size GetRecordedFreeSpace(Relation rel, BlockNumber heapBlk);
extern void FreeSpaceMapTruncateRel(Relation rel, BlockNumber nblocks);
extern void FreeSpaceMapVacuum(Relation rel);

/* Index pages are either free or used. */
extern void RecordFreeIndexPage(Relation rel, BlockNumber freeBlock);
extern void RecordUsedIndexPage(Relation rel, BlockNumber usedBlock);
extern BlockNumber GetFreeIndexPage(Relation rel);
extern void IndexFreeSpaceMapVacuum(Relation rel);

#endif							/* VQ_STORAGE_FREESPACE_H */
