/*
 * smgr.h
 *	  The storage manager switch: cached handles of relation files and the
 *	  one table of block operations behind them (the segment-file manager,
 *	  storage/md.h, at index 0).
 *
 * Handles are private to a process.  A handle whose owner is null is on
 * the unowned list and is closed at transaction end; one owned by a
 * relation-cache entry lives until that entry closes it.
 *
 * In recovery the handle remembers the size of each fork once it has been
 * asked, and extension, writes past the end and truncation through this
 * switch keep it right: replay is the only writer of relation files then,
 * so smgrnblocks need not ask the file system for every record.  Code
 * that changes a relation file in recovery by other means closes the
 * handle (smgrclosenode, smgrcloseall).  Outside recovery the remembered
 * sizes are never used, and every size change or size question forgets
 * them.
 */
#ifndef VQ_STORAGE_SMGR_H
#define VQ_STORAGE_SMGR_H

#include "c.h"

#include "common/relpath.h"
#include "fmgr.h"

typedef struct RelFileNodeWithBackend
{
	RelFileNode node;
	BackendId	backend;
} RelFileNodeWithBackend;

static_assert(sizeof(RelFileNodeWithBackend) == 16, "hashed as raw bytes: no padding");

struct SegmentFile;

typedef struct SMgrRelationData
{
	RelFileNodeWithBackend smgr_rnode;	/* hash key */
	struct SMgrRelationData **smgr_owner;	/* the pointer that owns this handle */
	BlockNumber smgr_targblock; /* heap insertion target */
	BlockNumber smgr_fsm_nblocks;	/* cached free-space-map size */
	BlockNumber smgr_vm_nblocks;	/* cached visibility-map size */
	int32		smgr_which;		/* storage manager index: always 0 */
	BlockNumber redo_nblocks[MAX_FORKNUM + 1];	/* fork sizes known in recovery */
	SegmentFile *md_fd[MAX_FORKNUM + 1];	/* open segment chains */
	struct SMgrRelationData *next_unowned_reln;
} SMgrRelationData;

typedef SMgrRelationData *SMgrRelation;

static inline bool
SmgrIsTemp(SMgrRelation reln)
{
	return reln->smgr_rnode.backend != InvalidBackendId;
}

extern void smgrinit(void);
extern SMgrRelation smgropen(RelFileNode rnode, BackendId backend);
extern bool smgrexists(SMgrRelation reln, ForkId forknum);
extern void smgrsetowner(SMgrRelation *owner, SMgrRelation reln);
extern void smgrclearowner(SMgrRelation *owner, SMgrRelation reln);
extern void smgrclose(SMgrRelation reln);
extern void smgrcloseall(void);
extern void smgrclosenode(RelFileNodeWithBackend rnode);
extern void smgrcreate(SMgrRelation reln, ForkId forknum, bool isRedo);
extern void smgrdounlink(SMgrRelation reln, bool isRedo);
extern void smgrdounlinkall(SMgrRelation *rels, int nrels, bool isRedo);
extern void smgrdounlinkfork(SMgrRelation reln, ForkId forknum, bool isRedo);
extern void smgrextend(SMgrRelation reln, ForkId forknum, BlockNumber blocknum, char *buffer, bool skipFsync);
extern void smgrprefetch(SMgrRelation reln, ForkId forknum, BlockNumber blocknum);
extern void smgrread(SMgrRelation reln, ForkId forknum, BlockNumber blocknum, char *buffer);
extern void smgrwrite(SMgrRelation reln, ForkId forknum, BlockNumber blocknum, char *buffer, bool skipFsync);
extern BlockNumber smgrnblocks(SMgrRelation reln, ForkId forknum);

/*
 * The count of changes made to relation files by every process of the
 * cluster (creations, writes, extensions, truncations, removals), each
 * counted once the file has changed; 0 without shared memory.  The same
 * count before a size was read and now means that no file changed since.
 */
extern uint64 vq_relation_file_changes(void);
extern Size SmgrShmemSize(void);
extern void SmgrShmemInit(void);
extern void smgrtruncate(SMgrRelation reln, ForkId forknum, BlockNumber nblocks);
extern void smgrimmedsync(SMgrRelation reln, ForkId forknum);
extern void smgrpreckpt(void);
extern void smgrsync(void);
extern void smgrpostckpt(void);
extern void AtEOXact_SMgr(void);

/* The storage-manager type's SQL functions. */
extern Datum smgrin(FunctionCallFrame *fcinfo);
extern Datum smgrout(FunctionCallFrame *fcinfo);
extern Datum smgreq(FunctionCallFrame *fcinfo);
extern Datum smgrne(FunctionCallFrame *fcinfo);

#endif /* VQ_STORAGE_SMGR_H */
