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

#include <sys/stat.h>

#include "access/rmgr.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/visibilitymap.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogrecord.h"
#include "access/xlogutils.h"
#include "miscadmin.h"
#include "storage/backendid.h"
#include "storage/freespace.h"
#include "storage/ipc.h"
#include "storage/md.h"
#include "storage/shmem.h"
#include "storage/smgr.h"
#include "storage/spin.h"
#include "utils/elog.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "vqmaster/checkpointer.h"
#include "access/rmgrdesc.h"
#include "commands/dbcommands.h"
#include "commands/tablespace.h"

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

/*
 * At wal_level minimal: the permanent files this transaction created, each
 * with whether a record whose replay changes it has been written since.
 * A file no such record names may be filled without WAL and synced before
 * commit; once one exists, replay would put that record's page (an image,
 * an initialised page, a truncation) back over the synced contents, so
 * every later change is logged too.  A record written in a subtransaction
 * that rolled back still counts: replay repeats it all the same.
 */
struct NewFileEntry
{
	RelFileNode rnode;			/* the key */
	bool		logged;
};

DynaHashTable *new_files = nullptr;

void
remember_new_file(RelFileNode rnode)
{
	if (new_files == nullptr)
	{
		DynaHashControl ctl;

		memset(&ctl, 0, sizeof(ctl));
		ctl.key_size = sizeof(RelFileNode);
		ctl.entry_size = sizeof(NewFileEntry);
		ctl.hash = tag_hash;
		ctl.context = TopMemoryContext;
		new_files = hash_create("files new in this transaction", 16, &ctl,
								DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
	}

	bool		found;
	NewFileEntry *entry = static_cast<NewFileEntry *>(hash_search(new_files, &rnode, HASH_ACTION_ENTER, &found));

	/* A number used again after its first file went with a rolled-back subtransaction keeps its mark. */
	if (!found)
		entry->logged = false;
	vq_new_file_count = hash_get_num_entries(new_files);
}

void
forget_new_files()
{
	if (new_files != nullptr)
		hash_destroy(new_files);
	new_files = nullptr;
	vq_new_file_count = 0;
}

/*
 * The files that running transactions created, and the files that
 * committing transactions dropped, in shared memory.  Replay learns of a
 * creation from its record and of a drop from the commit record, but a
 * checkpoint moves the start of replay past records whose files are not
 * settled yet: each online checkpoint therefore writes the list into the
 * WAL after its redo position (records XLOG_SMGR_NEW_FILES and
 * XLOG_SMGR_DROPPED_FILES), and replay takes it up as if it had met the
 * creations and the commits themselves.  A creation is listed before its
 * create record is written, a drop before the commit record (a DROP
 * DATABASE before its own record of the drop), and the entry goes when the
 * files are settled: kept by the commit record, removed after an abort or
 * a committed drop, or carried by a prepared transaction's state file.  A
 * checkpoint that fixed its redo position after such a record was written
 * thus sees the entry.  A relation number of 0 stands for the directory of
 * database dbNode in tablespace spcNode.
 *
 * While a checkpoint copies the list and writes its records, an entry
 * whose files get settled is only marked (kSettledSlot) and the checkpoint
 * frees it after its records: until then the number stays taken
 * (smgr_file_listed), so no later creation of the same number can come
 * before those records in the WAL, where replay of the list would remove
 * the new file.
 */
enum class SlotKind : uint8
{
	created,					/* a file or database directory its transaction made */
	dropped,					/* a file or directory to remove once the transaction committed */
};

struct NewFileSlot
{
	RelFileNode rnode;
	TransactionId xid;
	int32		owner;			/* the listing process's pid; 0: a free slot */
	SlotKind	kind;
};

/* The owner of a slot settled while a checkpoint was listing: freed by that checkpoint. */
constexpr int32 kSettledSlot = -1;

struct NewFileList
{
	slock_t		mutex;
	int			capacity;
	int			high;			/* no slot at or past this index is in use */
	bool		listing;		/* a checkpoint is copying the list and writing it */
};

/* The header, then the slots right after it. */
NewFileList *new_file_list = nullptr;
NewFileSlot *new_file_slots = nullptr;

/* Whether this process has entries in the list; whether it said that one did not fit. */
bool		listed_here = false;
bool		overflow_reported = false;

int
new_file_list_capacity()
{
	return Max(1024, 64 * MaxBackends);
}

/* With the mutex held: the high-water mark after slots were freed. */
void
recompute_high_locked()
{
	int			high = 0;

	for (int i = 0; i < new_file_list->high; i++)
		if (new_file_slots[i].owner != 0)
			high = i + 1;
	new_file_list->high = high;
}

void
unlist_own_files()
{
	if (!listed_here || new_file_list == nullptr)
		return;

	const int32 me = MyProcPid;

	SpinLockAcquire(&new_file_list->mutex);
	const int32 freed = new_file_list->listing ? kSettledSlot : 0;

	for (int i = 0; i < new_file_list->high; i++)
		if (new_file_slots[i].owner == me)
			new_file_slots[i].owner = freed;
	recompute_high_locked();
	SpinLockRelease(&new_file_list->mutex);
	listed_here = false;
	overflow_reported = false;
}

void
unlist_at_exit(int, Datum)
{
	unlist_own_files();
}

void
list_file(RelFileNode rnode, TransactionId xid, SlotKind kind)
{
	if (new_file_list == nullptr)
		return;

	static bool exit_registered = false;

	if (!exit_registered)
	{
		on_shmem_exit(unlist_at_exit, 0);
		exit_registered = true;
	}

	bool		listed = false;

	SpinLockAcquire(&new_file_list->mutex);
	for (int i = 0; i < new_file_list->capacity; i++)
	{
		NewFileSlot &slot = new_file_slots[i];

		if (slot.owner == 0)
		{
			slot = {rnode, xid, MyProcPid, kind};
			new_file_list->high = Max(new_file_list->high, i + 1);
			listed = true;
			break;
		}
	}
	SpinLockRelease(&new_file_list->mutex);
	listed_here = true;

	if (!listed && !overflow_reported)
	{
		overflow_reported = true;
		if (kind == SlotKind::created)
			ereport(LOG, (errmsg("too many files created by running transactions to list them at checkpoints"),
						  errdetail("Should the server crash after the next checkpoint, the file of relation %u/%u/%u and later ones of this transaction stay behind.",
									rnode.spcNode, rnode.dbNode, rnode.relNode)));
		else
			ereport(LOG, (errmsg("too many files dropped by committing transactions to list them at checkpoints"),
						  errdetail("Should the server crash after the next checkpoint, the file of relation %u/%u/%u and later ones of this transaction stay behind.",
									rnode.spcNode, rnode.dbNode, rnode.relNode)));
	}
}

void
list_new_file(RelFileNode rnode, TransactionId xid)
{
	list_file(rnode, xid, SlotKind::created);
}

/* The checkpoint's listing is over: the slots settled meanwhile are free. */
void
end_listing()
{
	SpinLockAcquire(&new_file_list->mutex);
	for (int i = 0; i < new_file_list->high; i++)
		if (new_file_slots[i].owner == kSettledSlot)
			new_file_slots[i].owner = 0;
	new_file_list->listing = false;
	recompute_high_locked();
	SpinLockRelease(&new_file_list->mutex);
}

}								/* namespace */

int			vq_new_file_count = 0;

Size
NewFileListShmemSize(void)
{
	return add_size(MAXALIGN(sizeof(NewFileList)),
					mul_size(static_cast<Size>(new_file_list_capacity()), sizeof(NewFileSlot)));
}

void
NewFileListShmemInit(void)
{
	bool		found;

	new_file_list = static_cast<NewFileList *>(ShmemInitStruct("Files Of Running Transactions",
															   NewFileListShmemSize(), &found));
	new_file_slots = reinterpret_cast<NewFileSlot *>(reinterpret_cast<char *>(new_file_list) +
													 MAXALIGN(sizeof(NewFileList)));
	if (!found)
	{
		SpinLockInit(&new_file_list->mutex);
		new_file_list->capacity = new_file_list_capacity();
		new_file_list->high = 0;
		new_file_list->listing = false;
		for (int i = 0; i < new_file_list->capacity; i++)
			new_file_slots[i].owner = 0;
	}
}

void
smgr_list_dropped_files(TransactionId xid, int nrels, const RelFileNode *rels)
{
	for (int i = 0; i < nrels; i++)
		list_file(rels[i], xid, SlotKind::dropped);
}

void
smgr_list_created_files(TransactionId xid, int nrels, const RelFileNode *rels)
{
	for (int i = 0; i < nrels; i++)
		list_file(rels[i], xid, SlotKind::created);
}

void
smgr_unlist_files(void)
{
	unlist_own_files();
}

bool
smgr_file_listed(RelFileNode rnode)
{
	if (new_file_list == nullptr)
		return false;

	bool		found = false;

	SpinLockAcquire(&new_file_list->mutex);
	for (int i = 0; i < new_file_list->high && !found; i++)
		found = new_file_slots[i].owner != 0 && rel_file_nodes_equal(new_file_slots[i].rnode, rnode);
	SpinLockRelease(&new_file_list->mutex);
	return found;
}

/* The body of the list records: a count, then the files with their transactions. */
struct NewFilesItem
{
	uint32		spcNode;
	uint32		dbNode;
	uint32		relNode;
	uint32		xid;
};
static_assert(sizeof(NewFilesItem) == 16, "the record's layout is a file format");

namespace
{

void
append_new_files_item(RelFileNode rnode, TransactionId xid, StringInfo body)
{
	const NewFilesItem item = {rnode.spcNode, rnode.dbNode, rnode.relNode, xid};

	appendBinaryStringInfo(body, reinterpret_cast<const char *>(&item), sizeof(item));
}

void
append_dropped_file(RelFileNode rnode, void *arg)
{
	append_new_files_item(rnode, InvalidTransactionId, static_cast<StringInfo>(arg));
}

/* A body with room for the count. */
void
start_list_body(StringInfo body)
{
	const uint32 count = 0;

	initStringInfo(body);
	appendBinaryStringInfo(body, reinterpret_cast<const char *>(&count), sizeof(count));
}

/* Writes the body as a Storage record of that kind unless it lists nothing; its end, or 0. */
WalPosition
insert_list_record(uint8 info, StringInfo body)
{
	const uint32 count =
		static_cast<uint32>((static_cast<size_t>(body->content_length) - sizeof(uint32)) / sizeof(NewFilesItem));
	WalPosition lsn = 0;

	if (count > 0)
	{
		memcpy(body->data, &count, sizeof(count));

		WalRecordPiece rdata = {body->data, static_cast<uint32>(body->content_length), 0, false, nullptr};

		lsn = XLogInsert(RM_SMGR_ID, info, &rdata);
	}
	pfree(body->data);
	return lsn;
}

/* Lists one entry of this transaction and writes a record naming it alone. */
WalPosition
list_and_log_one(RelFileNode rnode, SlotKind kind, uint8 info)
{
	const TransactionId xid = GetTopTransactionId();
	StringInfoData body;

	list_file(rnode, xid, kind);
	start_list_body(&body);
	append_new_files_item(rnode, xid, &body);
	return insert_list_record(info, &body);
}

}								/* namespace */

void
smgr_log_database_created(Oid spcNode, Oid dbNode)
{
	/* On disk before the copy starts: a crash during it leaves no directory. */
	XLogFlush(list_and_log_one({spcNode, dbNode, InvalidOid}, SlotKind::created, XLOG_SMGR_NEW_FILES));
}

void
smgr_log_tablespace_created(Oid spcNode)
{
	/* On disk before the link and directories are made. */
	XLogFlush(list_and_log_one({spcNode, InvalidOid, InvalidOid}, SlotKind::created, XLOG_SMGR_NEW_FILES));
}

void
smgr_log_database_dropped(Oid spcNode, Oid dbNode)
{
	/* The commit record follows and is flushed with it. */
	(void) list_and_log_one({spcNode, dbNode, InvalidOid}, SlotKind::dropped, XLOG_SMGR_DROPPED_FILES);
}

void
log_running_new_files(void)
{
	if (new_file_list == nullptr)
		return;

	/*
	 * The first body: a count, then the files of running transactions and
	 * the emptied files of committed drops and aborted creations that wait
	 * for the next checkpoint to go (transaction 0).  Their commit and abort
	 * records may be before the redo position, so replay would not remove
	 * them either.  Requests still queued are taken in first.  The second
	 * body: the files of committed drops not removed yet.
	 */
	StringInfoData created;
	StringInfoData dropped;

	start_list_body(&created);
	start_list_body(&dropped);

	AbsorbFsyncRequests();
	md_list_deferred_unlinks(append_dropped_file, &created);

	SpinLockAcquire(&new_file_list->mutex);
	new_file_list->listing = true;
	const int	high = new_file_list->high;
	SpinLockRelease(&new_file_list->mutex);

	VQ_TRY();
	{
		/* Copied out first: the spin lock is not held while memory is allocated. */
		NewFileSlot *slots = high > 0 ? palloc_array<NewFileSlot>(static_cast<Size>(high)) : nullptr;
		int			nslots = 0;

		SpinLockAcquire(&new_file_list->mutex);
		for (int i = 0; i < Min(high, new_file_list->high); i++)
			if (new_file_slots[i].owner != 0)
				slots[nslots++] = new_file_slots[i];
		SpinLockRelease(&new_file_list->mutex);
		for (int i = 0; i < nslots; i++)
			append_new_files_item(slots[i].rnode, slots[i].xid,
								  slots[i].kind == SlotKind::created ? &created : &dropped);
		if (slots != nullptr)
			pfree(slots);

		(void) insert_list_record(XLOG_SMGR_NEW_FILES, &created);
		(void) insert_list_record(XLOG_SMGR_DROPPED_FILES, &dropped);
	}
	VQ_CATCH();
	{
		end_listing();
		vq_re_throw();
	}
	VQ_END_TRY();
	end_listing();
}

void
vq_note_file_logged(const RelFileNode &rnode)
{
	if (new_files == nullptr)
		return;

	/* Only looks up: records are written inside critical sections. */
	NewFileEntry *entry = static_cast<NewFileEntry *>(hash_search(new_files, &rnode, HASH_ACTION_FIND, nullptr));

	if (entry != nullptr)
		entry->logged = true;
}

bool
vq_file_logged_in_xact(Relation rel)
{
	if (new_files == nullptr)
		return false;

	const NewFileEntry *entry =
		static_cast<const NewFileEntry *>(hash_search(new_files, &rel->fileLocator, HASH_ACTION_FIND, nullptr));

	return entry != nullptr && entry->logged;
}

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

	/*
	 * Until the transaction ends, checkpoints list the file (with an
	 * unlogged relation's, whose initialisation fork has a create record).
	 */
	if (backend == InvalidBackendId && !IsBootstrapProcessingMode())
		list_new_file(rnode, GetCurrentTransactionId());

	if (needs_wal)
	{
		/*
		 * The record names its transaction and is on disk before the file
		 * exists: after a crash, replay finds every file whose creator never
		 * committed and removes it.  A new cluster being made is not
		 * recovered, so its files need no such record on disk yet.
		 */
		(void) GetCurrentTransactionId();

		const WalPosition lsn = log_smgrcreate(&rnode, MAIN_FORKNUM);

		if (!IsBootstrapProcessingMode())
			XLogFlush(lsn);
	}
	smgrcreate(srel, MAIN_FORKNUM, false);

	push_pending_delete(rnode, backend, false);
	if (needs_wal && !XLogIsNeeded() && !IsBootstrapProcessingMode())
		remember_new_file(rnode);
}

WalPosition
log_smgrcreate(RelFileNode *rnode, ForkId forkNum)
{
	SmgrCreateRecord xlrec = {rnode->spcNode, rnode->dbNode, rnode->relNode, forkNum};
	WalRecordPiece rdata = {reinterpret_cast<char *>(&xlrec), sizeof(xlrec), 0, false, nullptr};

	return XLogInsert(RM_SMGR_ID, XLOG_SMGR_CREATE, &rdata);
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
	RelationForgetCachedPages(rel);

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
	if (nestLevel <= 1)
	{
		forget_new_files();
		unlist_own_files();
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
	forget_new_files();
	unlist_own_files();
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

namespace
{

/*
 * During replay: the files (and database directories, relation number 0)
 * created by transactions whose commit or abort has not been replayed yet.
 * What is left when replay ends belongs to transactions that the crash
 * ended, or to prepared ones.
 */
struct ReplayedCreation
{
	RelFileNode rnode;
	TransactionId xid;
};

struct ReplayedList
{
	ReplayedCreation *items = nullptr;
	int			count = 0;
	int			capacity = 0;

	void
	add(RelFileNode rnode, TransactionId xid)
	{
		for (int i = 0; i < count; i++)
			if (rel_file_nodes_equal(items[i].rnode, rnode))
			{
				items[i].xid = xid;
				return;
			}
		if (count == capacity)
		{
			capacity = Max(capacity * 2, 16);
			const Size	size = capacity * sizeof(ReplayedCreation);

			items = static_cast<ReplayedCreation *>(
				items == nullptr ? MemoryContextAlloc(TopMemoryContext, size) : repalloc(items, size));
		}
		items[count++] = {rnode, xid};
	}

	void
	forget(RelFileNode rnode)
	{
		int			kept = 0;

		for (int i = 0; i < count; i++)
			if (!rel_file_nodes_equal(items[i].rnode, rnode))
				items[kept++] = items[i];
		count = kept;
	}

	void
	clear()
	{
		if (items != nullptr)
			pfree(items);
		items = nullptr;
		count = 0;
		capacity = 0;
	}
};

ReplayedList replayed_creations;

/* The files and directories that a transaction not yet committed in replay dropped: they go at its commit. */
ReplayedList pending_drops;

void
remember_creation(RelFileNode rnode, TransactionId xid)
{
	replayed_creations.add(rnode, xid);
}

bool
xid_in(TransactionId xid, TransactionId top, int nsubxacts, const TransactionId *subxacts)
{
	if (xid == top)
		return true;
	for (int i = 0; i < nsubxacts; i++)
		if (subxacts[i] == xid)
			return true;
	return false;
}

/* Whether anything of the file (any fork) or of the directory is on disk. */
bool
node_exists(RelFileNode rnode)
{
	if (rnode.relNode == InvalidOid && rnode.dbNode == InvalidOid)
	{
		char		link[MAXVQPATH];
		struct stat st;

		snprintf(link, sizeof(link), "vq_tblspc/%u", rnode.spcNode);
		return lstat(link, &st) == 0;
	}
	if (rnode.relNode == InvalidOid)
	{
		char	   *path = GetDatabasePath(rnode.dbNode, rnode.spcNode);
		struct stat st;
		const bool	found = stat(path, &st) == 0;

		pfree(path);
		return found;
	}

	SMgrRelation srel = smgropen(rnode, InvalidBackendId);
	bool		found = false;

	for (int fork = 0; fork <= MAX_FORKNUM && !found; fork++)
		found = smgrexists(srel, static_cast<ForkId>(fork));
	smgrclose(srel);
	return found;
}

/*
 * In replay: removes every fork of the file, the database directory, or the
 * tablespace's directories.  A dropped one may be in use by sessions of a
 * hot standby; a creation that did not commit is not.
 */
void
remove_node_in_redo(RelFileNode rnode, bool dropped)
{
	if (rnode.relNode == InvalidOid && rnode.dbNode == InvalidOid)
	{
		if (!destroy_tablespace_directories(rnode.spcNode, true))
			ereport(LOG, (errmsg("directories for tablespace %u could not be removed", rnode.spcNode),
						  errhint("You can remove the directories manually if necessary.")));
		return;
	}
	if (rnode.relNode == InvalidOid)
	{
		dbase_redo_remove_directory(rnode.dbNode, rnode.spcNode, dropped);
		return;
	}

	SMgrRelation srel = smgropen(rnode, InvalidBackendId);

	for (int fork = 0; fork <= MAX_FORKNUM; fork++)
		XLogDropRelation(rnode, static_cast<ForkId>(fork));
	smgrdounlink(srel, true);
	smgrclose(srel);
}

void
log_removal(const NewFilesItem &item, const char *why)
{
	if (item.relNode == InvalidOid && item.dbNode == InvalidOid)
		ereport(LOG, (errmsg("removing the directories of tablespace %u, %s", item.spcNode, why)));
	else if (item.relNode == InvalidOid)
		ereport(LOG, (errmsg("removing the directory of database %u in tablespace %u, %s",
							 item.dbNode, item.spcNode, why)));
	else
		ereport(LOG, (errmsg("removing the files of relation %u/%u/%u, %s",
							 item.spcNode, item.dbNode, item.relNode, why)));
}

/* The ids, with their subtransactions, of the prepared transactions. */
struct PreparedSet
{
	TransactionId *xids = nullptr;
	int			count = 0;

	bool
	contains(TransactionId xid) const
	{
		for (int i = 0; i < count; i++)
			if (xids[i] == xid)
				return true;
		return false;
	}
};

/* Calls fn(item) for each file of a list record's body. */
template <typename Fn>
void
for_each_list_item(const char *body, Fn fn)
{
	uint32		count;

	memcpy(&count, body, sizeof(count));
	for (uint32 i = 0; i < count; i++)
	{
		NewFilesItem item;

		memcpy(&item, body + sizeof(uint32) + i * sizeof(NewFilesItem), sizeof(item));
		fn(item);
	}
}

}								/* namespace */

void
smgr_redo_transaction_ended(TransactionId xid, int nsubxacts, const TransactionId *subxacts, WalPosition commit_lsn)
{
	int			kept = 0;

	for (int i = 0; i < replayed_creations.count; i++)
		if (!xid_in(replayed_creations.items[i].xid, xid, nsubxacts, subxacts))
			replayed_creations.items[kept++] = replayed_creations.items[i];
	replayed_creations.count = kept;

	/*
	 * The database directories the transaction dropped go with its commit,
	 * once the commit is durable (the minimum recovery point covers it); the
	 * commit record names the relation files itself.
	 */
	kept = 0;
	for (int i = 0; i < pending_drops.count; i++)
	{
		const ReplayedCreation d = pending_drops.items[i];

		if (!xid_in(d.xid, xid, nsubxacts, subxacts))
			pending_drops.items[kept++] = d;
		else if (commit_lsn != 0 && d.rnode.relNode == InvalidOid)
		{
			XLogFlush(commit_lsn);
			remove_node_in_redo(d.rnode, true);
		}
	}
	pending_drops.count = kept;
}

void
smgr_redo_cleanup(void)
{
	PreparedSet prepared;

	prepared.count = PreparedTransactionTrees(&prepared.xids);

	/* The files and directories to remove, with their creators. */
	StringInfoData body;

	start_list_body(&body);
	for (int i = 0; i < replayed_creations.count; i++)
	{
		const ReplayedCreation &c = replayed_creations.items[i];

		if (!TransactionIdIsValid(c.xid))
		{
			/*
			 * Emptied by a drop or an abort before the crash, waiting for a
			 * checkpoint whose end the crash prevented.  Its number may have
			 * been taken again only by a relation whose creation writes no
			 * record, an unlogged one, which has an initialisation fork.
			 */
			SMgrRelation srel = smgropen(c.rnode, InvalidBackendId);
			const bool	leftover = c.rnode.relNode != InvalidOid && smgrexists(srel, MAIN_FORKNUM) &&
				smgrnblocks(srel, MAIN_FORKNUM) == 0 && !smgrexists(srel, INIT_FORKNUM);

			smgrclose(srel);
			if (!leftover)
				continue;
		}
		else if (prepared.contains(c.xid) || TransactionIdDidCommit(c.xid))
		{
			/* A prepared transaction's files (its subtransactions' too) wait for its outcome. */
			continue;
		}
		else if (!node_exists(c.rnode))
			continue;
		append_new_files_item(c.rnode, c.xid, &body);
	}
	if (prepared.xids != nullptr)
		pfree(prepared.xids);
	replayed_creations.clear();
	/* Drops of transactions that never committed: their files stay. */
	pending_drops.clear();

	/*
	 * The record goes first, so that standbys (and a replay of this one
	 * after another crash) remove the same files; nothing else names them.
	 */
	const size_t len = static_cast<size_t>(body.content_length);
	NewFilesItem *items = static_cast<NewFilesItem *>(palloc(len));

	memcpy(items, body.data, len);

	const WalPosition lsn = insert_list_record(XLOG_SMGR_REMOVED_FILES, &body);

	if (lsn == 0)
	{
		pfree(items);
		return;
	}
	XLogFlush(lsn);

	const size_t count = (len - sizeof(uint32)) / sizeof(NewFilesItem);

	for (size_t i = 0; i < count; i++)
	{
		NewFilesItem item;
		char		why[128];

		memcpy(&item, reinterpret_cast<char *>(items) + sizeof(uint32) + i * sizeof(NewFilesItem), sizeof(item));
		if (TransactionIdIsValid(item.xid))
		{
			snprintf(why, sizeof(why), "created by transaction %u, which did not commit", item.xid);
			log_removal(item, why);
		}
		else
			ereport(LOG, (errmsg("removing the emptied file of relation %u/%u/%u, dropped before the crash",
								 item.spcNode, item.dbNode, item.relNode)));
		remove_node_in_redo({item.spcNode, item.dbNode, item.relNode}, false);
	}
	pfree(items);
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
		if (TransactionIdIsValid(record->xl_xid))
			remember_creation(rnode, record->xl_xid);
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
	else if (info == XLOG_SMGR_NEW_FILES)
	{
		for_each_list_item(XLogRecGetData(record), [&](const NewFilesItem &item) {
			/*
			 * A committed transaction keeps its files.  One that aborted may
			 * have ended before the redo position with its files still there:
			 * they go at the end of recovery with those of transactions the
			 * crash ended (removing them again is harmless, and the number
			 * cannot have been taken again before this record).
			 */
			if (!TransactionIdIsValid(item.xid) || !TransactionIdDidCommit(item.xid))
				remember_creation({item.spcNode, item.dbNode, item.relNode}, item.xid);
		});
	}
	else if (info == XLOG_SMGR_DROPPED_FILES)
	{
		for_each_list_item(XLogRecGetData(record), [&](const NewFilesItem &item) {
			const RelFileNode rnode = {item.spcNode, item.dbNode, item.relNode};

			if (TransactionIdDidCommit(item.xid))
			{
				/*
				 * The commit may be before the start of this replay, with the
				 * files still there: they go now, as at the commit's replay.
				 * The number stays taken until the files are gone, so no new
				 * file of it comes before this record.
				 */
				if (!node_exists(rnode))
					return;

				char		why[128];

				snprintf(why, sizeof(why), "dropped by transaction %u, which committed", item.xid);
				log_removal(item, why);
				XLogFlush(lsn);
				remove_node_in_redo(rnode, true);
			}
			else if (!TransactionIdDidAbort(item.xid))
				pending_drops.add(rnode, item.xid);
		});
	}
	else if (info == XLOG_SMGR_REMOVED_FILES)
	{
		/* The end of a recovery of the primary (or of an upstream standby) removed these. */
		XLogFlush(lsn);
		for_each_list_item(XLogRecGetData(record), [&](const NewFilesItem &item) {
			const RelFileNode rnode = {item.spcNode, item.dbNode, item.relNode};

			replayed_creations.forget(rnode);
			pending_drops.forget(rnode);
			if (node_exists(rnode))
				remove_node_in_redo(rnode, false);
		});
	}
	else
		RedoUnknownOpCode("smgr_redo", info);
}

void
smgr_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	const uint8 info = xl_info & ~XLR_INFO_MASK;

	if (info == XLOG_SMGR_CREATE)
	{
		SmgrCreateRecord xlrec;

		memcpy(&xlrec, rec, sizeof xlrec);

		char	   *path = relpathbackend({xlrec.spcNode, xlrec.dbNode, xlrec.relNode}, InvalidBackendId,
										  static_cast<ForkId>(xlrec.forkNum));

		appendStringInfo(buf, "file create: %s", path);
		pfree(path);
	}
	else if (info == XLOG_SMGR_TRUNCATE)
	{
		SmgrTruncateRecord xlrec;

		memcpy(&xlrec, rec, sizeof xlrec);

		char	   *path = relpathbackend({xlrec.spcNode, xlrec.dbNode, xlrec.relNode}, InvalidBackendId,
										  MAIN_FORKNUM);

		appendStringInfo(buf, "file truncate: %s to %u blocks", path, xlrec.blkno);
		pfree(path);
	}
	else if (info == XLOG_SMGR_NEW_FILES || info == XLOG_SMGR_DROPPED_FILES || info == XLOG_SMGR_REMOVED_FILES)
	{
		uint32		count;

		memcpy(&count, rec, sizeof(count));
		appendStringInfo(buf, "%s: %u",
						 info == XLOG_SMGR_NEW_FILES ? "files of running transactions"
						 : info == XLOG_SMGR_DROPPED_FILES ? "files of committing drops"
						 : "files removed at the end of recovery",
						 count);
		for_each_list_item(rec, [&](const NewFilesItem &item) {
			appendStringInfo(buf, " %u/%u/%u (transaction %u)", item.spcNode, item.dbNode, item.relNode, item.xid);
		});
	}
	else
		appendStringInfoString(buf, "UNKNOWN");
}
