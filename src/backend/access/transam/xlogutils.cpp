/*
 * xlogutils.cpp
 *	  Buffers, relation-cache entries and invalid pages for the redo
 *	  routines of every resource manager.
 *
 * Redo runs without a relation cache, so pages are read by relation file
 * identity, and the fork is created when missing: a relation that a later
 * record drops must still take the records written before the drop.  A
 * record may name a page that no longer exists (the relation was truncated
 * or dropped later in the WAL) or that was never initialised.  Such pages
 * are remembered in a process-local table; a later drop or truncation
 * forgets them.  Before the consistent point that is normal; once replay
 * is consistent, every page must be there, so a remaining or new
 * reference is a PANIC.
 */
#include "vortaq.h"

#include <cstring>

#include "access/rmgr.h"
#include "access/xlog.h"
#include "access/xlogutils.h"
#include "catalog/vq_class.h"
#include "port/vq_snprintf.h"
#include "storage/bufpage.h"
#include "storage/smgr.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

namespace
{

struct InvalidPageKey
{
	RelFileNode node;
	ForkId		forkno;
	BlockNumber blkno;
};

struct InvalidPageEntry
{
	InvalidPageKey key;			/* first: the hash key */
	bool		present;		/* the page existed but was not initialised */
};

}								/* namespace */

static DynaHashTable *invalid_page_tab = nullptr;

static bool
debug_level_enabled(int level)
{
	return log_min_messages <= level || client_min_messages <= level;
}

static void
report_invalid_page(int elevel, RelFileNode node, ForkId forkno, BlockNumber blkno, bool present)
{
	char	   *path = relpathbackend(node, InvalidBackendId, forkno);

	if (present)
		elog(elevel, "page %u of relation %s is uninitialized", blkno, path);
	else
		elog(elevel, "page %u of relation %s does not exist", blkno, path);
	pfree(path);
}

static void
log_invalid_page(RelFileNode node, ForkId forkno, BlockNumber blkno, bool present)
{
	/*
	 * Once consistent, every page a record touches must exist: a missing one
	 * means the WAL and the data files disagree.
	 */
	if (reachedConsistency)
	{
		report_invalid_page(WARNING, node, forkno, blkno, present);
		elog(PANIC, "WAL contains references to invalid pages");
	}
	if (debug_level_enabled(DEBUG1))
		report_invalid_page(DEBUG1, node, forkno, blkno, present);

	if (invalid_page_tab == nullptr)
	{
		DynaHashControl ctl;

		memset(&ctl, 0, sizeof ctl);
		ctl.key_size = sizeof(InvalidPageKey);
		ctl.entry_size = sizeof(InvalidPageEntry);
		ctl.hash = tag_hash;
		invalid_page_tab = hash_create("XLOG invalid-page table", 100, &ctl,
									   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION);
	}

	InvalidPageKey key;

	memset(&key, 0, sizeof key);	/* the whole key is hashed, padding included */
	key.node = node;
	key.forkno = forkno;
	key.blkno = blkno;

	bool		found;
	InvalidPageEntry *entry = static_cast<InvalidPageEntry *>(
		hash_search(invalid_page_tab, &key, HASH_ACTION_ENTER, &found));

	if (!found)
		entry->present = present;
}

/* Forgets the entries for which matches(key) holds. */
template <typename Match>
static void
forget_invalid_pages_where(Match &&matches)
{
	if (invalid_page_tab == nullptr)
		return;

	DynaHashScan scan;
	InvalidPageEntry *entry;

	hash_seq_init(&scan, invalid_page_tab);
	while ((entry = static_cast<InvalidPageEntry *>(hash_seq_search(&scan))) != nullptr)
	{
		if (!matches(entry->key))
			continue;
		if (debug_level_enabled(DEBUG2))
		{
			char	   *path = relpathbackend(entry->key.node, InvalidBackendId, entry->key.forkno);

			elog(DEBUG2, "page %u of relation %s has been dropped", entry->key.blkno, path);
			pfree(path);
		}
		if (hash_search(invalid_page_tab, &entry->key, HASH_ACTION_REMOVE, nullptr) == nullptr)
			elog(ERROR, "hash table corrupted");
	}
}

static bool
same_node(const RelFileNode &a, const RelFileNode &b)
{
	return a.spcNode == b.spcNode && a.dbNode == b.dbNode && a.relNode == b.relNode;
}

void
XLogDropRelation(RelFileNode rnode, ForkId forknum)
{
	XLogTruncateRelation(rnode, forknum, 0);
}

/* The resource managers forget their unfinished work in the pages going away. */
static void
forget_unfinished_work(RelFileNode rnode, BlockNumber nblocks)
{
	for (int rmid = 0; rmid <= RM_MAX_ID; rmid++)
		if (RmgrTable[rmid].rm_forget != nullptr)
			RmgrTable[rmid].rm_forget(rnode, nblocks);
}

void
XLogTruncateRelation(RelFileNode rnode, ForkId forkNum, BlockNumber nblocks)
{
	forget_invalid_pages_where([&](const InvalidPageKey &key) {
		return same_node(key.node, rnode) && key.forkno == forkNum && key.blkno >= nblocks;
	});
	if (forkNum == MAIN_FORKNUM)
		forget_unfinished_work(rnode, nblocks);
}

void
XLogDropDatabase(Oid dbid)
{
	XLogDropDatabaseInTablespace(dbid, InvalidOid);
}

void
XLogDropDatabaseInTablespace(Oid dbid, Oid spcid)
{
	/*
	 * The database's files are going away; handles to them would keep
	 * descriptors of removed files open.
	 */
	smgrcloseall();
	forget_invalid_pages_where([&](const InvalidPageKey &key) {
		return key.node.dbNode == dbid && (spcid == InvalidOid || key.node.spcNode == spcid);
	});

	/* Relation number 0: the database's files (in every tablespace when that is 0 too). */
	RelFileNode whole_database = {spcid, dbid, InvalidOid};

	forget_unfinished_work(whole_database, 0);
}

bool
XLogHaveInvalidPages(void)
{
	return invalid_page_tab != nullptr && hash_get_num_entries(invalid_page_tab) > 0;
}

void
XLogCheckInvalidPages(void)
{
	if (invalid_page_tab == nullptr)
		return;

	bool		foundone = false;
	DynaHashScan scan;
	InvalidPageEntry *entry;

	hash_seq_init(&scan, invalid_page_tab);
	while ((entry = static_cast<InvalidPageEntry *>(hash_seq_search(&scan))) != nullptr)
	{
		report_invalid_page(WARNING, entry->key.node, entry->key.forkno, entry->key.blkno,
							entry->present);
		foundone = true;
	}
	if (foundone)
		elog(PANIC, "WAL contains references to invalid pages");

	hash_destroy(invalid_page_tab);
	invalid_page_tab = nullptr;
}

namespace
{

/*
 * The buffer that redo found last for each fork.  Consecutive records
 * mostly change the same page (a heap page takes dozens of inserts, its
 * free-space map page as many updates), so the buffer is tried first;
 * vq_pin_remembered_buffer checks under the header lock that it still
 * holds the page, so a dropped, truncated or reused buffer only costs the
 * lookup.
 */
struct RecentRedoBuffer
{
	RelFileNode node;
	BlockNumber blkno = InvalidBlockNumber;
	Buffer		buffer = InvalidBuffer;
};

RecentRedoBuffer recent_redo_buffer[MAX_FORKNUM + 1];

/* Block blkno, which the fork has, pinned (and locked as a hit in the mode is). */
Buffer
read_existing_block(RelFileNode rnode, ForkId forknum, BlockNumber blkno, BufferReadMode mode)
{
	RecentRedoBuffer &recent = recent_redo_buffer[forknum];

	if (recent.blkno == blkno && same_node(recent.node, rnode) &&
		vq_pin_remembered_buffer(rnode, forknum, blkno, recent.buffer))
	{
		if (mode == RBM_ZERO_AND_LOCK)
			LockBuffer(recent.buffer, BUFFER_LOCK_EXCLUSIVE);
		else if (mode == RBM_ZERO_AND_CLEANUP_LOCK)
			LockBufferForCleanup(recent.buffer);
		return recent.buffer;
	}

	return ReadBufferWithoutRelcache(rnode, forknum, blkno, mode, nullptr);
}

void
remember_redo_buffer(RelFileNode rnode, ForkId forknum, BlockNumber blkno, Buffer buffer)
{
	recent_redo_buffer[forknum] = RecentRedoBuffer{rnode, blkno, buffer};
}

}								/* namespace */

Buffer
XLogReadBufferExtended(RelFileNode rnode, ForkId forknum, BlockNumber blkno, BufferReadMode mode)
{
	SMgrRelation smgr = smgropen(rnode, InvalidBackendId);

	/* A later record may drop the relation: its file may be gone now. */
	smgrcreate(smgr, forknum, true);

	BlockNumber lastblock = smgrnblocks(smgr, forknum);
	Buffer		buffer;

	if (blkno < lastblock)
		buffer = read_existing_block(rnode, forknum, blkno, mode);
	else
	{
		if (mode == RBM_NORMAL)
		{
			log_invalid_page(rnode, forknum, blkno, false);
			return InvalidBuffer;
		}
		if (mode == RBM_NORMAL_NO_LOG)
			return InvalidBuffer;

		/* Extend one block at a time until the wanted one exists. */
		buffer = InvalidBuffer;
		do
		{
			if (buffer != InvalidBuffer)
			{
				if (mode == RBM_ZERO_AND_LOCK || mode == RBM_ZERO_AND_CLEANUP_LOCK)
					LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
				ReleaseBuffer(buffer);
			}
			buffer = ReadBufferWithoutRelcache(rnode, forknum, InvalidBlockNumber, mode, nullptr);
		} while (BufferGetBlockNumber(buffer) < blkno);

		/* Extension may have skipped past it (another extender); read it directly. */
		if (BufferGetBlockNumber(buffer) != blkno)
		{
			if (mode == RBM_ZERO_AND_LOCK || mode == RBM_ZERO_AND_CLEANUP_LOCK)
				LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
			ReleaseBuffer(buffer);
			buffer = ReadBufferWithoutRelcache(rnode, forknum, blkno, mode, nullptr);
		}
	}

	if (mode == RBM_NORMAL)
	{
		/* No other process changes pages during replay: no lock needed to look. */
		if (PageIsNew(BufferGetPage(buffer)))
		{
			ReleaseBuffer(buffer);
			log_invalid_page(rnode, forknum, blkno, true);
			return InvalidBuffer;
		}
	}
	remember_redo_buffer(rnode, forknum, blkno, buffer);
	return buffer;
}

Buffer
XLogReadBuffer(RelFileNode rnode, BlockNumber blkno, bool init)
{
	Buffer		buf = XLogReadBufferExtended(rnode, MAIN_FORKNUM, blkno,
											 init ? RBM_ZERO_AND_LOCK : RBM_NORMAL);

	if (buf != InvalidBuffer && !init)
		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
	return buf;
}

namespace
{

/* The entry with its class row in one allocation. */
struct FakeRelCacheEntryData
{
	RelationData reldata;
	FormData_vq_class vqc;
};

}								/* namespace */

Relation
CreateFakeRelcacheEntry(RelFileNode rnode)
{
	FakeRelCacheEntryData *fakeentry = palloc0_object<FakeRelCacheEntryData>();
	Relation	rel = &fakeentry->reldata;

	rel->fileLocator = rnode;
	rel->tempBackend = InvalidBackendId;
	fakeentry->vqc.relpersistence = RELPERSISTENCE_PERMANENT;
	rel->classRow = &fakeentry->vqc;
	/* No catalog to name it: the file number stands for the name. */
	vq_snprintf(fakeentry->vqc.relname.data, NAMEDATALEN, "%u", rnode.relNode);
	rel->lockInfo.lockRelId.dbId = rnode.dbNode;
	rel->lockInfo.lockRelId.relId = rnode.relNode;
	rel->storage = nullptr;
	return rel;
}

void
FreeFakeRelcacheEntry(Relation fakerel)
{
	if (fakerel->storage != nullptr)
		smgrclearowner(&fakerel->storage, fakerel->storage);
	pfree(fakerel);
}
