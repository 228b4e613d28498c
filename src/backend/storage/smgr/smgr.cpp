/*
 * smgr.cpp
 *	  The storage manager switch: the per-process cache of relation file
 *	  handles and the dispatch of block operations.
 *
 * Truncation and deletion run in one order: the buffers of the blocks
 * concerned are dropped, every process is told to close its handles, and
 * only then are the files changed.  If the file change fails half-way, no
 * process holds buffers or open segments of the blocks it removed.
 */
#include "vortaq.h"

#include <cstring>

#include "access/xlog.h"
#include "commands/tablespace.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/itemptr.h"
#include "storage/md.h"
#include "storage/shmem.h"
#include "storage/smgr.h"
#include "utils/hsearch.h"
#include "utils/inval.h"

#include <atomic>

namespace
{

/*
 * The count of the changes any process of the cluster made to relation
 * files: every creation, write, extension, truncation and removal of a
 * fork adds one once the file has changed.  A reader that took the count
 * before it read a file's size, and finds the same count later, knows the
 * size is still the one it read.
 */
struct SizeChangeCount
{
	std::atomic<uint64> count;
};

SizeChangeCount *size_changes = nullptr;

void
note_size_change(void)
{
	if (size_changes != nullptr)
		size_changes->count.fetch_add(1);
}

/* The count goes with the segment it lives in. */
void
forget_size_changes(int, Datum)
{
	size_changes = nullptr;
}

struct StorageManagerOps
{
	void		(*smgr_init) (void);
	void		(*smgr_shutdown) (void);
	void		(*smgr_close) (SMgrRelation reln, ForkId forknum);
	void		(*smgr_create) (SMgrRelation reln, ForkId forknum, bool isRedo);
	bool		(*smgr_exists) (SMgrRelation reln, ForkId forknum);
	void		(*smgr_unlink) (RelFileNodeWithBackend rnode, ForkId forknum, bool isRedo);
	void		(*smgr_extend) (SMgrRelation reln, ForkId forknum, BlockNumber blocknum, char *buffer, bool skipFsync);
	void		(*smgr_prefetch) (SMgrRelation reln, ForkId forknum, BlockNumber blocknum);
	void		(*smgr_read) (SMgrRelation reln, ForkId forknum, BlockNumber blocknum, char *buffer);
	void		(*smgr_write) (SMgrRelation reln, ForkId forknum, BlockNumber blocknum, char *buffer, bool skipFsync);
	BlockNumber (*smgr_nblocks) (SMgrRelation reln, ForkId forknum);
	void		(*smgr_truncate) (SMgrRelation reln, ForkId forknum, BlockNumber nblocks);
	void		(*smgr_immedsync) (SMgrRelation reln, ForkId forknum);
	void		(*smgr_pre_ckpt) (void);
	void		(*smgr_sync) (void);
	void		(*smgr_post_ckpt) (void);
};

const StorageManagerOps smgrsw[] = {
	{mdinit, nullptr, mdclose, mdcreate, mdexists, mdunlink, mdextend, mdprefetch, mdread, mdwrite,
	 mdnblocks, mdtruncate, mdimmedsync, mdpreckpt, mdsync, mdpostckpt},
};

constexpr int NSmgr = static_cast<int>(lengthof(smgrsw));

const char *const StorageManagerName[] = {"magnetic disk"};

DynaHashTable *SMgrRelationHash = nullptr;
SMgrRelation first_unowned_reln = nullptr;

/*
 * The handle smgropen found or made last, until it is closed: replay and
 * scans ask for the same relation many times in a row, and a comparison
 * of the key is much cheaper than hashing it.
 */
SMgrRelation last_opened_reln = nullptr;

void
smgrshutdown(int, Datum)
{
	for (int i = 0; i < NSmgr; i++)
		if (smgrsw[i].smgr_shutdown)
			smgrsw[i].smgr_shutdown();
}

void
remove_from_unowned_list(SMgrRelation reln)
{
	SMgrRelation *link = &first_unowned_reln;

	for (SMgrRelation cur = *link; cur != nullptr; cur = *link)
	{
		if (cur == reln)
		{
			*link = cur->next_unowned_reln;
			cur->next_unowned_reln = nullptr;
			return;
		}
		link = &cur->next_unowned_reln;
	}
}

void
push_unowned(SMgrRelation reln)
{
	reln->next_unowned_reln = first_unowned_reln;
	first_unowned_reln = reln;
}

/* The fork's size is no longer known (see smgr.h). */
void
forget_nblocks(SMgrRelation reln, ForkId forknum)
{
	reln->redo_nblocks[forknum] = InvalidBlockNumber;
}

void
forget_all_nblocks(SMgrRelation reln)
{
	for (int forknum = 0; forknum <= MAX_FORKNUM; forknum++)
		forget_nblocks(reln, static_cast<ForkId>(forknum));
}

/*
 * Block blocknum of the fork has just been written: in recovery a known
 * size grows to hold it (a write past the end extends the file).
 */
void
note_block_written(SMgrRelation reln, ForkId forknum, BlockNumber blocknum)
{
	BlockNumber &known = reln->redo_nblocks[forknum];

	if (!InRecovery)
		known = InvalidBlockNumber;
	else if (known != InvalidBlockNumber && blocknum >= known)
		known = blocknum + 1;
}

void
close_all_forks(SMgrRelation reln)
{
	for (int forknum = 0; forknum <= MAX_FORKNUM; forknum++)
		smgrsw[reln->smgr_which].smgr_close(reln, static_cast<ForkId>(forknum));
}

}							/* namespace */

void
smgrinit(void)
{
	for (int i = 0; i < NSmgr; i++)
		if (smgrsw[i].smgr_init)
			smgrsw[i].smgr_init();
	on_proc_exit(smgrshutdown, 0);
}

SMgrRelation
smgropen(RelFileNode rnode, BackendId backend)
{
	if (SMgrRelationHash == nullptr)
	{
		DynaHashControl ctl;

		memset(&ctl, 0, sizeof ctl);
		ctl.key_size = sizeof(RelFileNodeWithBackend);
		ctl.entry_size = sizeof(SMgrRelationData);
		ctl.hash = tag_hash;
		SMgrRelationHash = hash_create("smgr relation table", 400, &ctl,
									   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION);
		first_unowned_reln = nullptr;
	}

	/* Field by field: the key is only built (in pieces) for the hash table. */
	if (last_opened_reln != nullptr)
	{
		const RelFileNodeWithBackend &last = last_opened_reln->smgr_rnode;

		if (rel_file_nodes_equal(last.node, rnode) && last.backend == backend)
			return last_opened_reln;
	}

	RelFileNodeWithBackend brnode;

	memset(&brnode, 0, sizeof brnode);
	brnode.node = rnode;
	brnode.backend = backend;

	bool		found;
	SMgrRelation reln = static_cast<SMgrRelation>(hash_search(SMgrRelationHash, &brnode,
															  HASH_ACTION_ENTER, &found));

	if (!found)
	{
		reln->smgr_owner = nullptr;
		reln->smgr_targblock = InvalidBlockNumber;
		reln->smgr_fsm_nblocks = InvalidBlockNumber;
		reln->smgr_vm_nblocks = InvalidBlockNumber;
		reln->smgr_which = 0;
		for (int forknum = 0; forknum <= MAX_FORKNUM; forknum++)
			reln->md_fd[forknum] = nullptr;
		forget_all_nblocks(reln);
		push_unowned(reln);
	}
	last_opened_reln = reln;
	return reln;
}

void
smgrsetowner(SMgrRelation *owner, SMgrRelation reln)
{
	Assert(owner != nullptr);
	if (reln->smgr_owner)
		*(reln->smgr_owner) = nullptr;
	else
		remove_from_unowned_list(reln);
	reln->smgr_owner = owner;
	*owner = reln;
}

void
smgrclearowner(SMgrRelation *owner, SMgrRelation reln)
{
	if (reln->smgr_owner != owner)
		return;
	*owner = nullptr;
	reln->smgr_owner = nullptr;
	push_unowned(reln);
}

bool
smgrexists(SMgrRelation reln, ForkId forknum)
{
	return smgrsw[reln->smgr_which].smgr_exists(reln, forknum);
}

void
smgrclose(SMgrRelation reln)
{
	close_all_forks(reln);

	SMgrRelation *owner = reln->smgr_owner;

	if (!owner)
		remove_from_unowned_list(reln);
	if (reln == last_opened_reln)
		last_opened_reln = nullptr;
	if (hash_search(SMgrRelationHash, &reln->smgr_rnode, HASH_ACTION_REMOVE, nullptr) == nullptr)
		elog(ERROR, "SMgrRelation hashtable corrupted");
	if (owner)
		*owner = nullptr;
}

void
smgrcloseall(void)
{
	if (SMgrRelationHash == nullptr)
		return;

	DynaHashScan status;
	SMgrRelation reln;

	hash_seq_init(&status, SMgrRelationHash);
	while ((reln = static_cast<SMgrRelation>(hash_seq_search(&status))) != nullptr)
		smgrclose(reln);
}

void
smgrclosenode(RelFileNodeWithBackend rnode)
{
	if (SMgrRelationHash == nullptr)
		return;

	SMgrRelation reln = static_cast<SMgrRelation>(hash_search(SMgrRelationHash, &rnode,
															  HASH_ACTION_FIND, nullptr));

	if (reln != nullptr)
		smgrclose(reln);
}

void
smgrcreate(SMgrRelation reln, ForkId forknum, bool isRedo)
{
	/* In redo an open fork exists already. */
	if (isRedo && reln->md_fd[forknum] != nullptr)
		return;
	TablespaceCreateDbspace(reln->smgr_rnode.node.spcNode, reln->smgr_rnode.node.dbNode, isRedo);
	/* In redo the file may have been there already, with any size. */
	forget_nblocks(reln, forknum);
	smgrsw[reln->smgr_which].smgr_create(reln, forknum, isRedo);
	note_size_change();
}

void
smgrdounlink(SMgrRelation reln, bool isRedo)
{
	RelFileNodeWithBackend rnode = reln->smgr_rnode;
	int			which = reln->smgr_which;

	close_all_forks(reln);
	forget_all_nblocks(reln);
	DropRelFileNodesAllBuffers(&rnode, 1);
	CacheInvalidateSmgr(rnode);
	smgrsw[which].smgr_unlink(rnode, InvalidForkNumber, isRedo);
	note_size_change();
}

void
smgrdounlinkall(SMgrRelation *rels, int nrels, bool isRedo)
{
	if (nrels == 0)
		return;

	RelFileNodeWithBackend *rnodes = palloc_array<RelFileNodeWithBackend>(nrels);
	int		   *which = palloc_array<int>(nrels);

	for (int i = 0; i < nrels; i++)
	{
		rnodes[i] = rels[i]->smgr_rnode;
		which[i] = rels[i]->smgr_which;
		close_all_forks(rels[i]);
		forget_all_nblocks(rels[i]);
	}
	DropRelFileNodesAllBuffers(rnodes, nrels);
	for (int i = 0; i < nrels; i++)
		CacheInvalidateSmgr(rnodes[i]);
	for (int i = 0; i < nrels; i++)
		for (int forknum = 0; forknum <= MAX_FORKNUM; forknum++)
			smgrsw[which[i]].smgr_unlink(rnodes[i], static_cast<ForkId>(forknum), isRedo);
	note_size_change();
	pfree(rnodes);
	pfree(which);
}

void
smgrdounlinkfork(SMgrRelation reln, ForkId forknum, bool isRedo)
{
	RelFileNodeWithBackend rnode = reln->smgr_rnode;
	int			which = reln->smgr_which;

	smgrsw[which].smgr_close(reln, forknum);
	forget_nblocks(reln, forknum);
	DropRelFileNodeBuffers(rnode, forknum, 0);
	CacheInvalidateSmgr(rnode);
	smgrsw[which].smgr_unlink(rnode, forknum, isRedo);
	note_size_change();
}

void
smgrextend(SMgrRelation reln, ForkId forknum, BlockNumber blocknum, char *buffer, bool skipFsync)
{
	smgrsw[reln->smgr_which].smgr_extend(reln, forknum, blocknum, buffer, skipFsync);
	note_block_written(reln, forknum, blocknum);
	note_size_change();
}

void
smgrprefetch(SMgrRelation reln, ForkId forknum, BlockNumber blocknum)
{
	smgrsw[reln->smgr_which].smgr_prefetch(reln, forknum, blocknum);
}

void
smgrread(SMgrRelation reln, ForkId forknum, BlockNumber blocknum, char *buffer)
{
	smgrsw[reln->smgr_which].smgr_read(reln, forknum, blocknum, buffer);
}

void
smgrwrite(SMgrRelation reln, ForkId forknum, BlockNumber blocknum, char *buffer, bool skipFsync)
{
	smgrsw[reln->smgr_which].smgr_write(reln, forknum, blocknum, buffer, skipFsync);
	note_block_written(reln, forknum, blocknum);
	/* a write past the end makes the file longer */
	note_size_change();
}

Size
SmgrShmemSize(void)
{
	return sizeof(SizeChangeCount);
}

void
SmgrShmemInit(void)
{
	bool		found;

	size_changes = static_cast<SizeChangeCount *>(ShmemInitStruct("Relation File Changes", SmgrShmemSize(), &found));
	if (!IsUnderVqmaster && !found)
		new (size_changes) SizeChangeCount{1};
	on_shmem_exit(forget_size_changes, 0);
}

uint64
vq_relation_file_changes(void)
{
	return size_changes != nullptr ? size_changes->count.load() : 0;
}

BlockNumber
smgrnblocks(SMgrRelation reln, ForkId forknum)
{
	BlockNumber &known = reln->redo_nblocks[forknum];

	if (InRecovery && known != InvalidBlockNumber)
		return known;

	BlockNumber nblocks = smgrsw[reln->smgr_which].smgr_nblocks(reln, forknum);

	known = InRecovery ? nblocks : InvalidBlockNumber;
	return nblocks;
}

void
smgrtruncate(SMgrRelation reln, ForkId forknum, BlockNumber nblocks)
{
	DropRelFileNodeBuffers(reln->smgr_rnode, forknum, nblocks);
	CacheInvalidateSmgr(reln->smgr_rnode);

	/* Unknown while the files change, so that a failure leaves nothing stale. */
	BlockNumber known = reln->redo_nblocks[forknum];

	forget_nblocks(reln, forknum);
	smgrsw[reln->smgr_which].smgr_truncate(reln, forknum, nblocks);
	note_size_change();
	/* Replay leaves a fork already shorter than the record's size as it is. */
	if (InRecovery && known != InvalidBlockNumber)
		reln->redo_nblocks[forknum] = Min(known, nblocks);
}

void
smgrimmedsync(SMgrRelation reln, ForkId forknum)
{
	smgrsw[reln->smgr_which].smgr_immedsync(reln, forknum);
}

void
smgrpreckpt(void)
{
	for (int i = 0; i < NSmgr; i++)
		if (smgrsw[i].smgr_pre_ckpt)
			smgrsw[i].smgr_pre_ckpt();
}

void
smgrsync(void)
{
	for (int i = 0; i < NSmgr; i++)
		if (smgrsw[i].smgr_sync)
			smgrsw[i].smgr_sync();
}

void
smgrpostckpt(void)
{
	for (int i = 0; i < NSmgr; i++)
		if (smgrsw[i].smgr_post_ckpt)
			smgrsw[i].smgr_post_ckpt();
}

void
AtEOXact_SMgr(void)
{
	while (first_unowned_reln != nullptr)
		smgrclose(first_unowned_reln);
}

Datum
smgrin(FunctionCallFrame *fcinfo)
{
	const char *s = VQ_GETARG_CSTRING(0);

	for (int16 i = 0; i < NSmgr; i++)
		if (strcmp(s, StorageManagerName[i]) == 0)
			VQ_RETURN_INT16(i);
	elog(ERROR, "unrecognized storage manager name \"%s\"", s);
	VQ_RETURN_INT16(0);
}

Datum
smgrout(FunctionCallFrame *fcinfo)
{
	int16		i = VQ_GETARG_INT16(0);

	if (i < 0 || i >= NSmgr)
		elog(ERROR, "invalid storage manager ID: %d", i);
	VQ_RETURN_CSTRING(pstrdup(StorageManagerName[i]));
}

Datum
smgreq(FunctionCallFrame *fcinfo)
{
	VQ_RETURN_BOOL(VQ_GETARG_INT16(0) == VQ_GETARG_INT16(1));
}

Datum
smgrne(FunctionCallFrame *fcinfo)
{
	VQ_RETURN_BOOL(VQ_GETARG_INT16(0) != VQ_GETARG_INT16(1));
}
