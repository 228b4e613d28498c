/*
 * xlogutils.h
 *	  What redo routines use to reach data pages during recovery: buffers by
 *	  relation file identity, a minimal relation-cache entry, and the table
 *	  of invalid pages (pages that WAL refers to but that were missing or
 *	  never initialised when the record was replayed).
 */
#ifndef VQ_ACCESS_XLOGUTILS_H
#define VQ_ACCESS_XLOGUTILS_H

#include "c.h"
#include "common/relpath.h"
#include "storage/bufmgr.h"
#include "utils/rel.h"

/*
 * A pinned buffer of the block, or InvalidBuffer when the block is missing
 * (mode RBM_NORMAL records it as invalid, RBM_NORMAL_NO_LOG does not) or,
 * in mode RBM_NORMAL, was never initialised.  Other modes extend the fork
 * up to the block.
 */
extern Buffer XLogReadBufferExtended(RelFileNode rnode, ForkId forknum, BlockNumber blkno,
									 BufferReadMode mode);
/* Main fork, exclusively locked; with init the page comes back zeroed. */
extern Buffer XLogReadBuffer(RelFileNode rnode, BlockNumber blkno, bool init);

extern Relation CreateFakeRelcacheEntry(RelFileNode rnode);
extern void FreeFakeRelcacheEntry(Relation fakerel);

/* Forget the invalid pages of a fork, of its blocks from nblocks on, of a database. */
extern void XLogDropRelation(RelFileNode rnode, ForkId forknum);
extern void XLogTruncateRelation(RelFileNode rnode, ForkId forkNum, BlockNumber nblocks);
extern void XLogDropDatabase(Oid dbid);
/* Those of the database's files in one tablespace only. */
extern void XLogDropDatabaseInTablespace(Oid dbid, Oid spcid);

extern bool XLogHaveInvalidPages(void);
/* At the consistent point: any page still recorded is a PANIC. */
extern void XLogCheckInvalidPages(void);

#endif /* VQ_ACCESS_XLOGUTILS_H */
