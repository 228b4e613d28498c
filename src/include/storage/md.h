/*
 * md.h
 *	  The segment-file storage manager ("magnetic disk"): each fork is a
 *	  chain of segment files of RELSEG_SIZE blocks, plus the fsync requests
 *	  that make its writes durable at the next checkpoint and the deferred
 *	  unlinks of dropped relations.
 */
#ifndef VQ_STORAGE_MD_H
#define VQ_STORAGE_MD_H

#include "c.h"

#include "storage/fd.h"
#include "storage/smgr.h"

/* Blocks per segment file (1 GB of 8192-byte blocks). */
#define RELSEG_SIZE 131072

/* Special segment numbers of fsync requests. */
#define FORGET_RELATION_FSYNC ((BlockNumber) -1)
#define FORGET_DATABASE_FSYNC ((BlockNumber) -2)
#define UNLINK_RELATION_REQUEST ((BlockNumber) -3)

/* How _mdfd_getseg and mdopen treat a missing segment. */
enum SegmentOpenMode
{
	EXTENSION_FAIL = 0,
	EXTENSION_RETURN_NULL = 1,
	EXTENSION_CREATE = 2,
};

/* One open segment of a fork. */
struct SegmentFile
{
	File		mdfd_vfd;		/* negative when closed */
	BlockNumber mdfd_segno;
	SegmentFile *mdfd_chain;	/* next segment, or null if not opened yet */
};

extern void mdinit(void);
extern void mdclose(SMgrRelation reln, ForkId forknum);
extern void mdcreate(SMgrRelation reln, ForkId forknum, bool isRedo);
extern bool mdexists(SMgrRelation reln, ForkId forknum);
extern void mdunlink(RelFileNodeWithBackend rnode, ForkId forknum, bool isRedo);
extern void mdextend(SMgrRelation reln, ForkId forknum, BlockNumber blocknum, char *buffer, bool skipFsync);
extern void mdprefetch(SMgrRelation reln, ForkId forknum, BlockNumber blocknum);
extern void mdread(SMgrRelation reln, ForkId forknum, BlockNumber blocknum, char *buffer);
extern void mdwrite(SMgrRelation reln, ForkId forknum, BlockNumber blocknum, char *buffer, bool skipFsync);
extern BlockNumber mdnblocks(SMgrRelation reln, ForkId forknum);
extern void mdtruncate(SMgrRelation reln, ForkId forknum, BlockNumber nblocks);
extern void mdimmedsync(SMgrRelation reln, ForkId forknum);
extern void mdpreckpt(void);
extern void mdsync(void);
extern void mdpostckpt(void);

/*
 * The emptied files whose removal waits for a checkpoint to end (the
 * current one or the next); in the process that runs checkpoints.
 */
extern void md_list_deferred_unlinks(void (*fn) (RelFileNode rnode, void *arg), void *arg);

/* Fsync requests. */
extern void SetForwardFsyncRequests(void);
extern void RememberFsyncRequest(RelFileNode rnode, ForkId forknum, BlockNumber segno);
extern void ForgetRelationFsyncRequests(RelFileNode rnode, ForkId forknum);
extern void ForgetDatabaseFsyncRequests(Oid dbid);
/* Those of the database's files in one tablespace only. */
extern void ForgetDatabaseFsyncRequestsInTablespace(Oid dbid, Oid spcid);

/* Whether this process keeps the pending-operations table itself. */
extern bool md_has_pending_ops(void);

#endif /* VQ_STORAGE_MD_H */
