/*
 * storage.cpp
 *	  Transactional creation and removal of relation files.
 *
 * The file system knows no transactions, so this process keeps a list of
 * the files to remove when the current (sub)transaction ends: a file it
 * created goes when the transaction aborts, a file it dropped when it
 * commits.  Entries are moved to the parent level when a subtransaction
 * commits and acted on or discarded at every other end.  Creation and
 * truncation of permanent relations write WAL records of their own
 * (resource manager "Storage"), which smgr_redo replays.
 */
#include "vortaq.h"

#include "catalog/storage.h"

#include <cstring>

#include "access/rmgr.h"
#include "access/visibilitymap.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogrecord.h"
#include "access/xlogutils.h"
#include "miscadmin.h"
#include "storage/backendid.h"
#include "storage/freespace.h"
#include "storage/smgr.h"
#include "utils/elog.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/rel.h"

namespace
{

/* One file to remove at the end of a (sub)transaction. */
struct PendingRelDelete
{
	RelFileNode relnode;
	BackendId	backend;		/* InvalidBackendId unless a temporary relation */
	bool		atCommit;		/* remove at commit (else at abort) */
	int32		nestLevel;		/* the (sub)transaction level that made the entry */
	PendingRelDelete *next;
};

/* Newest first. */
PendingRelDelete *pendingDeletes = nullptr;

/* Data of the create record. */
struct SmgrCreateRecord
{
	uint32		spcNode;
	uint32		dbNode;
	uint32		relNode;
	int32		forkNum;
};
static_assert(sizeof(SmgrCreateRecord) == 16, "the record's layout is a file format");

/* Data of the truncate record. */
struct SmgrTruncateRecord
{
	uint32		blkno;
	uint32		spcNode;
	uint32		dbNode;
	uint32		relNode;
};
static_assert(sizeof(SmgrTruncateRecord) == 16, "the record's layout is a file format");

void
push_pending_delete(RelFileNode rnode, BackendId backend, bool atCommit)
{
	PendingRelDelete *pending =
		static_cast<PendingRelDelete *>(MemoryContextAlloc(TopMemoryContext, sizeof(PendingRelDelete)));

	pending->relnode = rnode;
	pending->backend = backend;
	pending->atCommit = atCommit;
	pending->nestLevel = GetCurrentTransactionNestLevel();
	pending->next = pendingDeletes;
	pendingDeletes = pending;
}

}								/* namespace */

void
RelationCreateStorage(RelFileNode rnode, char relpersistence)
{
	BackendId	backend;
	bool		needs_wal;

	switch (relpersistence)
	{
		case RELPERSISTENCE_TEMP:
			backend = MyBackendId;
			needs_wal = false;
			break;
		case RELPERSISTENCE_UNLOGGED:
			backend = InvalidBackendId;
			needs_wal = false;
			break;
		case RELPERSISTENCE_PERMANENT:
			backend = InvalidBackendId;
			needs_wal = true;
			break;
		default:
			elog(ERROR, "invalid relpersistence: %c", relpersistence);
			__builtin_unreachable();
	}

	SMgrRelation srel = smgropen(rnode, backend);

	smgrcreate(srel, MAIN_FORKNUM, false);
	if (needs_wal)
		log_smgrcreate(&rnode, MAIN_FORKNUM);

	push_pending_delete(rnode, backend, false);
}

void
log_smgrcreate(RelFileNode *rnode, ForkId forkNum)
{
	SmgrCreateRecord xlrec = {rnode->spcNode, rnode->dbNode, rnode->relNode, forkNum};
	WalRecordPiece rdata = {reinterpret_cast<char *>(&xlrec), sizeof(xlrec), 0, false, nullptr};

	(void) XLogInsert(RM_SMGR_ID, XLOG_SMGR_CREATE, &rdata);
}

void
RelationDropStorage(Relation rel)
{
	push_pending_delete(rel->fileLocator, rel->tempBackend, true);
	/* The files stay until commit; only this entry's handle goes now. */
	RelationCloseSmgr(rel);
}

void
RelationPreserveStorage(RelFileNode rnode, bool atCommit)
{
	PendingRelDelete *prev = nullptr;
	PendingRelDelete *pending = pendingDeletes;

	while (pending != nullptr)
	{
		PendingRelDelete *next = pending->next;

		if (rel_file_nodes_equal(pending->relnode, rnode) && pending->atCommit == atCommit)
		{
			if (prev != nullptr)
				prev->next = next;
			else
				pendingDeletes = next;
			pfree(pending);
		}
		else
			prev = pending;
		pending = next;
	}
}

void
RelationTruncate(Relation rel, BlockNumber nblocks)
{
	RelationOpenSmgr(rel);
	rel->storage->smgr_targblock = InvalidBlockNumber;
	rel->storage->smgr_fsm_nblocks = InvalidBlockNumber;
	rel->storage->smgr_vm_nblocks = InvalidBlockNumber;

	const bool	fsm = smgrexists(rel->storage, FSM_FORKNUM);

	if (fsm)
		FreeSpaceMapTruncateRel(rel, nblocks);

	/* The map truncations may have closed the handle; open it again. */
	RelationOpenSmgr(rel);
	const bool	vm = smgrexists(rel->storage, VISIBILITYMAP_FORKNUM);

	if (vm)
		visibilitymap_truncate(rel, nblocks);

	if (RelationNeedsWAL(rel))
	{
		SmgrTruncateRecord xlrec = {nblocks, rel->fileLocator.spcNode, rel->fileLocator.dbNode,
									rel->fileLocator.relNode};
		WalRecordPiece rdata = {reinterpret_cast<char *>(&xlrec), sizeof(xlrec), 0, false, nullptr};
		const WalPosition lsn = XLogInsert(RM_SMGR_ID, XLOG_SMGR_TRUNCATE, &rdata);

		/*
		 * The maps were truncated in buffers that may reach disk before the
		 * record; with the record flushed first, a crash can never leave a
		 * shorter main fork whose maps describe pages no record removed.
		 */
		if (fsm || vm)
			XLogFlush(lsn);
	}

	RelationOpenSmgr(rel);
	smgrtruncate(rel->storage, MAIN_FORKNUM, nblocks);
}

void
smgrDoPendingDeletes(bool isCommit)
{
	const int	nestLevel = GetCurrentTransactionNestLevel();
	PendingRelDelete *prev = nullptr;
	PendingRelDelete *pending = pendingDeletes;
	SMgrRelation *srels = nullptr;
	int			nrels = 0;
	int			maxrels = 0;

	while (pending != nullptr)
	{
		PendingRelDelete *next = pending->next;

		if (pending->nestLevel < nestLevel)
		{
			/* An outer level's entry. */
			prev = pending;
			pending = next;
			continue;
		}

		/* Unlinked first, so that a failure below never repeats it. */
		if (prev != nullptr)
			prev->next = next;
		else
			pendingDeletes = next;

		if (pending->atCommit == isCommit)
		{
			if (nrels >= maxrels)
			{
				maxrels = maxrels == 0 ? 8 : maxrels * 2;
				srels = srels == nullptr
					? palloc_array<SMgrRelation>(static_cast<Size>(maxrels))
					: static_cast<SMgrRelation *>(repalloc(srels, sizeof(SMgrRelation) * static_cast<Size>(maxrels)));
			}
			srels[nrels++] = smgropen(pending->relnode, pending->backend);
		}
		pfree(pending);
		pending = next;
	}

	if (nrels > 0)
	{
		smgrdounlinkall(srels, nrels, false);
		for (int i = 0; i < nrels; i++)
			smgrclose(srels[i]);
		pfree(srels);
	}
}

int
smgrGetPendingDeletes(bool forCommit, RelFileNode **ptr)
{
	const int	nestLevel = GetCurrentTransactionNestLevel();
	int			nrels = 0;

	/* Temporary files are never WAL-logged, so no record names them. */
	for (PendingRelDelete *pending = pendingDeletes; pending != nullptr; pending = pending->next)
		if (pending->nestLevel >= nestLevel && pending->atCommit == forCommit &&
			pending->backend == InvalidBackendId)
			nrels++;
	if (nrels == 0)
	{
		*ptr = nullptr;
		return 0;
	}

	RelFileNode *rptr = palloc_array<RelFileNode>(static_cast<Size>(nrels));

	*ptr = rptr;
	for (PendingRelDelete *pending = pendingDeletes; pending != nullptr; pending = pending->next)
		if (pending->nestLevel >= nestLevel && pending->atCommit == forCommit &&
			pending->backend == InvalidBackendId)
			*rptr++ = pending->relnode;
	return nrels;
}

void
PostPrepare_smgr(void)
{
	/* The prepared transaction's state file carries the lists from here on. */
	while (pendingDeletes != nullptr)
	{
		PendingRelDelete *next = pendingDeletes->next;

		pfree(pendingDeletes);
		pendingDeletes = next;
	}
}

void
AtSubCommit_smgr(void)
{
	const int	nestLevel = GetCurrentTransactionNestLevel();

	for (PendingRelDelete *pending = pendingDeletes; pending != nullptr; pending = pending->next)
		if (pending->nestLevel >= nestLevel)
			pending->nestLevel = nestLevel - 1;
}

void
AtSubAbort_smgr(void)
{
	smgrDoPendingDeletes(false);
}

void
smgr_redo(WalPosition lsn, WalRecordHeader *record)
{
	const uint8 info = record->xl_info & ~XLR_INFO_MASK;

	if (info == XLOG_SMGR_CREATE)
	{
		SmgrCreateRecord xlrec;

		memcpy(&xlrec, XLogRecGetData(record), sizeof(xlrec));
		const RelFileNode rnode = {xlrec.spcNode, xlrec.dbNode, xlrec.relNode};
		SMgrRelation reln = smgropen(rnode, InvalidBackendId);

		smgrcreate(reln, static_cast<ForkId>(xlrec.forkNum), true);
	}
	else if (info == XLOG_SMGR_TRUNCATE)
	{
		SmgrTruncateRecord xlrec;

		memcpy(&xlrec, XLogRecGetData(record), sizeof(xlrec));
		const RelFileNode rnode = {xlrec.spcNode, xlrec.dbNode, xlrec.relNode};
		SMgrRelation reln = smgropen(rnode, InvalidBackendId);

		/*
		 * The relation may be dropped later in the log; until that record
		 * replay goes on as well as it can, on an empty file.
		 */
		smgrcreate(reln, MAIN_FORKNUM, true);

		/* The truncation cannot be undone: the minimum recovery point moves past it first. */
		XLogFlush(lsn);
		smgrtruncate(reln, MAIN_FORKNUM, xlrec.blkno);
		XLogTruncateRelation(rnode, MAIN_FORKNUM, xlrec.blkno);

		const bool	fsm = smgrexists(reln, FSM_FORKNUM);
		const bool	vm = smgrexists(reln, VISIBILITYMAP_FORKNUM);

		if (fsm || vm)
		{
			Relation	rel = CreateFakeRelcacheEntry(rnode);

			if (fsm)
				FreeSpaceMapTruncateRel(rel, xlrec.blkno);
			if (vm)
				visibilitymap_truncate(rel, xlrec.blkno);
			FreeFakeRelcacheEntry(rel);
		}
	}
	else
		elog(PANIC, "smgr_redo: unknown op code %u", info);
}
