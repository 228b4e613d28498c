/*
 * syncscan.h
 *	  Shared start points of sequential scans: a scan of a large table
 *	  starts where another scan of it last reported, so that concurrent
 *	  scans share the pages just read.
 */
#ifndef VQ_ACCESS_SYNCSCAN_H
#define VQ_ACCESS_SYNCSCAN_H

#include "c.h"

#include "utils/rel.h"

/* Bytes of shared memory the location list needs. */
extern Size SyncScanShmemSize(void);
/* Finds the location list in shared memory, or creates and fills it. */
extern void SyncScanShmemInit(void);

/* Where a new scan of the relation, now nblocks long, should start. */
extern BlockNumber ss_get_location(Relation rel, BlockNumber nblocks);
/* Records that a scan of the relation has reached the block (every 16th block only). */
extern void ss_report_location(Relation rel, BlockNumber location);

/*
 * Whether a scan of the relation, nblocks long, counts as large: a
 * permanent or unlogged relation of more than a quarter of the buffer
 * pool.  Only large scans use the bulk-read ring or a shared start point.
 */
extern bool vq_scan_is_large(Relation rel, BlockNumber nblocks);

/*
 * The block where the first run of a sequential scan starts: the shared
 * location when the scan is large, the caller allows it and
 * synchronize_seqscans is on (then *synchronized is set, and the scan
 * reports its position as it goes), else block 0.
 */
extern BlockNumber vq_sync_scan_start(Relation rel, BlockNumber nblocks, bool allow_sync,
									  bool *synchronized);

#endif /* VQ_ACCESS_SYNCSCAN_H */
