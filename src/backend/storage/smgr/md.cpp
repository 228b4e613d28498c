/*
 * md.cpp
 *	  The segment-file storage manager, and the fsync requests and deferred
 *	  unlinks that go with it.
 *
 * Each fork is a chain of files of RELSEG_SIZE blocks: "path", "path.1",
 * "path.2", ...  Every segment but the last is full; mdnblocks trusts that
 * and looks only at the last one.  Truncation leaves empty files behind
 * the last segment in use; they are harmless (mdnblocks stops at the first
 * short segment) and mdunlinkfork removes them.
 *
 * Writes are not synced at once.  Each written segment of a permanent
 * relation is queued for an fsync at the next checkpoint: in the
 * checkpointer (and in the start-up process and a process on its own) in
 * the local pending-operations table, elsewhere through the checkpointer's
 * shared queue.  A failed fsync of a relation segment is a PANIC: the
 * kernel may already have dropped the dirty pages it could not write, and
 * a later fsync that succeeds would report them as durable.  Crash
 * recovery replays the WAL instead.  Any other ERROR of a checkpoint's
 * sync (a segment that cannot be opened) leaves every request not yet
 * synced in the table, so the retried checkpoint syncs it.
 */
#include "vortaq.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "access/xlog.h"
#include "bootstrap/bootstrap.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "port/vq_signal.h"
#include "port/vq_snprintf.h"
#include "storage/bufpage.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/md.h"
#include "storage/vqmaster_deathwatch.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"
#include "vqmaster/checkpointer.h"

namespace
{

constexpr int kFsyncsPerAbsorb = 10;
constexpr int kUnlinksPerAbsorb = 10;
/* Retries of a refused forward request before the wait is logged (10 s). */
constexpr int kRetriesBeforeLog = 1000;

MemoryContext MdCxt = nullptr;

struct PendingSyncEntry
{
	RelFileNode rnode;			/* hash key */
	uint16		cycle_ctr;		/* mdsync_cycle_ctr when the entry was made */
	Bitmapset  *requests[MAX_FORKNUM + 1];	/* segment numbers to fsync */
	bool		canceled[MAX_FORKNUM + 1];
};

struct DeferredUnlink
{
	RelFileNode rnode;
	uint16		cycle_ctr;		/* mdckpt_cycle_ctr at the request */
	DeferredUnlink *next;
};

DynaHashTable *pendingOpsTable = nullptr;
DeferredUnlink *pendingUnlinksHead = nullptr;
DeferredUnlink *pendingUnlinksTail = nullptr;
uint16		mdsync_cycle_ctr = 0;
uint16		mdckpt_cycle_ctr = 0;
bool		mdsync_in_progress = false;

/* "path.segno", newly allocated. */
char *
numbered_path(const char *path, BlockNumber segno)
{
	Size		len = strlen(path) + 12;
	char	   *result = static_cast<char *>(palloc(len));

	vq_snprintf(result, len, "%s.%u", path, segno);
	return result;
}

char *
relpath_of(SMgrRelation reln, ForkId forknum)
{
	return relpathbackend(reln->smgr_rnode.node, reln->smgr_rnode.backend, forknum);
}

char *
SegmentPath(SMgrRelation reln, ForkId forknum, BlockNumber segno)
{
	char	   *path = relpath_of(reln, forknum);

	if (segno == 0)
		return path;

	char	   *fullpath = numbered_path(path, segno);

	pfree(path);
	return fullpath;
}

SegmentFile *
new_segment(File fd, BlockNumber segno)
{
	SegmentFile *v = static_cast<SegmentFile *>(MemoryContextAlloc(MdCxt, sizeof(SegmentFile)));

	v->mdfd_vfd = fd;
	v->mdfd_segno = segno;
	v->mdfd_chain = nullptr;
	return v;
}

/*
 * A new name in a directory is durable only once the directory is flushed;
 * temporary relations do not survive a crash anyway.
 */
void
flush_directory_of(SMgrRelation reln, const char *path, int elevel)
{
	if (!SmgrIsTemp(reln))
		(void) FsyncParentDirectory(path, elevel);
}

SegmentFile *
OpenSegment(SMgrRelation reln, ForkId forknum, BlockNumber segno, int oflags)
{
	char	   *fullpath = SegmentPath(reln, forknum, segno);
	File		fd = PathNameOpenFile(fullpath, O_RDWR | oflags, 0600);

	if (fd < 0)
	{
		int			save_errno = errno;

		pfree(fullpath);
		errno = save_errno;
		return nullptr;
	}
	if (oflags & O_CREAT)
		flush_directory_of(reln, fullpath, ERROR);
	pfree(fullpath);
	return new_segment(fd, segno);
}

BlockNumber
segment_nblocks(SMgrRelation reln, ForkId forknum, SegmentFile *seg)
{
	off_t		len = FileSeek(seg->mdfd_vfd, 0, SEEK_END);

	if (len < 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not seek to end of file \"%s\": %m", FilePathName(seg->mdfd_vfd))));
	(void) reln;
	(void) forknum;
	return static_cast<BlockNumber>(len / BLCKSZ);
}

SegmentFile *
mdopen(SMgrRelation reln, ForkId forknum, SegmentOpenMode behavior)
{
	if (reln->md_fd[forknum])
		return reln->md_fd[forknum];

	char	   *path = relpath_of(reln, forknum);
	File		fd = PathNameOpenFile(path, O_RDWR, 0600);

	if (fd < 0)
	{
		/* Bootstrap creates the catalogs' files as it first touches them. */
		if (Mode == PROCESSING_BOOTSTRAP)
			fd = PathNameOpenFile(path, O_RDWR | O_CREAT | O_EXCL, 0600);
		if (fd < 0)
		{
			if (behavior == EXTENSION_RETURN_NULL && (errno == ENOENT || errno == EACCES))
			{
				pfree(path);
				return nullptr;
			}
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not open file \"%s\": %m", path)));
		}
	}
	pfree(path);
	reln->md_fd[forknum] = new_segment(fd, 0);
	return reln->md_fd[forknum];
}

void
register_dirty_segment(SMgrRelation reln, ForkId forknum, SegmentFile *seg);

SegmentFile *
mdfd_getseg(SMgrRelation reln, ForkId forknum, BlockNumber blkno, bool skipFsync,
			SegmentOpenMode behavior)
{
	SegmentFile *v = mdopen(reln, forknum, behavior);

	if (!v)
		return nullptr;

	BlockNumber targetseg = blkno / RELSEG_SIZE;

	for (BlockNumber nextsegno = 1; nextsegno <= targetseg; nextsegno++)
	{
		Assert(nextsegno == v->mdfd_segno + 1);
		if (v->mdfd_chain == nullptr)
		{
			if (behavior == EXTENSION_CREATE || InRecovery)
			{
				/* Every earlier segment must be full: pad with a zero page. */
				if (segment_nblocks(reln, forknum, v) < RELSEG_SIZE)
				{
					char	   *zerobuf = static_cast<char *>(palloc0(BLCKSZ));

					mdextend(reln, forknum, nextsegno * static_cast<BlockNumber>(RELSEG_SIZE) - 1,
							 zerobuf, skipFsync);
					pfree(zerobuf);
				}
				v->mdfd_chain = OpenSegment(reln, forknum, nextsegno, O_CREAT);
			}
			else
				v->mdfd_chain = OpenSegment(reln, forknum, nextsegno, 0);
			if (v->mdfd_chain == nullptr)
			{
				if (behavior == EXTENSION_RETURN_NULL && (errno == ENOENT || errno == EACCES))
					return nullptr;
				char	   *path = SegmentPath(reln, forknum, nextsegno);

				ereport(ERROR,
						(errcode_for_file_access(),
						 errmsg("could not open file \"%s\" (target block %u): %m", path, blkno)));
			}
		}
		v = v->mdfd_chain;
	}
	return v;
}

/* Fsyncs a segment now; a failure is a PANIC (see the head of the file). */
void
fsync_segment_now(SegmentFile *seg)
{
	if (FileSync(seg->mdfd_vfd) < 0)
		ereport(PANIC,
				(errcode_for_file_access(),
				 errmsg("could not fsync file \"%s\": %m", FilePathName(seg->mdfd_vfd))));
}

void
register_dirty_segment(SMgrRelation reln, ForkId forknum, SegmentFile *seg)
{
	if (pendingOpsTable)
		RememberFsyncRequest(reln->smgr_rnode.node, forknum, seg->mdfd_segno);
	else
	{
		if (ForwardFsyncRequest(reln->smgr_rnode.node, forknum, seg->mdfd_segno))
			return;
		ereport(DEBUG1,
				(errmsg("could not forward fsync request because request queue is full")));
		fsync_segment_now(seg);
	}
}

/*
 * Forward requests that must not be lost are retried until the queue
 * takes them.  If the supervisor died there is no checkpointer to wait
 * for; a long wait is logged once.  False when no checkpointer runs to
 * take the request at all: nothing was forwarded before either (each
 * process synced its own writes), so the caller acts on its own.
 */
bool
forward_until_accepted(RelFileNode rnode, ForkId forknum, BlockNumber segno)
{
	int			retries = 0;

	while (!ForwardFsyncRequest(rnode, forknum, segno))
	{
		if (!VqmasterIsAlive())
			ereport(FATAL,
					(errcode(ERRCODE_ADMIN_SHUTDOWN),
					 errmsg("terminating because the supervisor died while a request for the checkpointer was waiting")));
		if (!vq_checkpointer_running())
			return false;
		if (++retries == kRetriesBeforeLog)
			ereport(LOG,
					(errmsg("still waiting to forward a request to the checkpointer after %d seconds",
							kRetriesBeforeLog / 100)));
		vq_usleep(10000);
	}
	return true;
}

/* Removes the main fork's first segment, which a drop left empty for the next checkpoint. */
void
unlink_deferred_segment(RelFileNode rnode)
{
	char	   *path = relpathbackend(rnode, InvalidBackendId, MAIN_FORKNUM);

	if (fd_sys_unlink(path) < 0)
	{
		if (errno != ENOENT)
			ereport(WARNING,
					(errcode_for_file_access(),
					 errmsg("could not remove file \"%s\": %m", path)));
	}
	else
		(void) FsyncParentDirectory(path, WARNING);
	pfree(path);
}

void
QueueUnlinkRequest(RelFileNode rnode)
{
	if (pendingOpsTable)
		RememberFsyncRequest(rnode, MAIN_FORKNUM, UNLINK_RELATION_REQUEST);
	else
	{
		/* Without a checkpointer no checkpoint would ever remove it. */
		if (!forward_until_accepted(rnode, MAIN_FORKNUM, UNLINK_RELATION_REQUEST))
			unlink_deferred_segment(rnode);
	}
}

void
mdunlinkfork(RelFileNodeWithBackend rnode, ForkId forknum, bool isRedo)
{
	char	   *path = relpathbackend(rnode.node, rnode.backend, forknum);
	int			ret;

	if (isRedo || forknum != MAIN_FORKNUM || rnode.backend != InvalidBackendId)
	{
		ret = fd_sys_unlink(path);
		if (ret < 0 && errno != ENOENT)
			ereport(WARNING,
					(errcode_for_file_access(),
					 errmsg("could not remove file \"%s\": %m", path)));
	}
	else
	{
		/*
		 * The first segment stays, empty, until the next checkpoint: its
		 * relation file number must not be reused before then.
		 */
		int			fd = OpenTransientFile(path, O_RDWR, 0);

		if (fd >= 0)
		{
			ret = fd_sys_ftruncate(fd, 0, path);

			int			save_errno = errno;

			CloseTransientFile(fd);
			errno = save_errno;
		}
		else
			ret = -1;
		if (ret < 0 && errno != ENOENT)
			ereport(WARNING,
					(errcode_for_file_access(),
					 errmsg("could not truncate file \"%s\": %m", path)));
		QueueUnlinkRequest(rnode.node);
	}

	if (ret >= 0)
	{
		bool		removed = false;

		for (BlockNumber segno = 1;; segno++)
		{
			char	   *segpath = numbered_path(path, segno);

			if (fd_sys_unlink(segpath) < 0)
			{
				if (errno != ENOENT)
					ereport(WARNING,
							(errcode_for_file_access(),
							 errmsg("could not remove file \"%s\": %m", segpath)));
				pfree(segpath);
				break;
			}
			removed = true;
			pfree(segpath);
		}
		if ((removed || isRedo || forknum != MAIN_FORKNUM) && rnode.backend == InvalidBackendId)
			(void) FsyncParentDirectory(path, WARNING);
	}
	pfree(path);
}

void
free_request_sets(PendingSyncEntry *entry, int forknum)
{
	bms_free(entry->requests[forknum]);
	entry->requests[forknum] = nullptr;
	entry->canceled[forknum] = true;
}

/* What one sync has done so far, and when it absorbs requests next. */
struct SyncTally
{
	int			processed = 0;
	uint64		longest = 0;
	uint64		total_elapsed = 0;
	int			absorb_counter = kFsyncsPerAbsorb;
};

/* Fsyncs one pending segment of a fork; a segment that is gone is tolerated once. */
void
sync_pending_segment(PendingSyncEntry *entry, int forknum, int segno, SyncTally *tally)
{
	if (--tally->absorb_counter <= 0)
	{
		AbsorbFsyncRequests();
		tally->absorb_counter = kFsyncsPerAbsorb;
	}

	for (int failures = 0;; failures++)
	{
		SMgrRelation reln = smgropen(entry->rnode, InvalidBackendId);
		SegmentFile *seg = mdfd_getseg(reln, static_cast<ForkId>(forknum),
									   static_cast<BlockNumber>(segno) * RELSEG_SIZE,
									   false, EXTENSION_RETURN_NULL);
		TimestampTz start = GetCurrentTimestamp();

		if (seg != nullptr && FileSync(seg->mdfd_vfd) >= 0)
		{
			long		secs;
			int			usecs;

			TimestampDifference(start, GetCurrentTimestamp(), &secs, &usecs);
			uint64		elapsed = static_cast<uint64>(secs) * 1000000 + static_cast<uint64>(usecs);

			if (elapsed > tally->longest)
				tally->longest = elapsed;
			tally->total_elapsed += elapsed;
			tally->processed++;
			if (log_checkpoints)
				elog(DEBUG1, "checkpoint sync: number=%d file=%s time=%.3f msec",
					 tally->processed, FilePathName(seg->mdfd_vfd), static_cast<double>(elapsed) / 1000);
			return;
		}

		/*
		 * A segment that is gone may belong to a relation dropped since the
		 * request: once, absorb and look for its cancel.  Any other failure
		 * may have lost written pages.
		 */
		int			save_errno = errno;

		if (seg != nullptr && !(errno == ENOENT || errno == EACCES))
		{
			errno = save_errno;
			ereport(PANIC,
					(errcode_for_file_access(),
					 errmsg("could not fsync file \"%s\": %m", FilePathName(seg->mdfd_vfd))));
		}
		char	   *path = SegmentPath(reln, static_cast<ForkId>(forknum), static_cast<BlockNumber>(segno));

		errno = save_errno;
		if ((errno != ENOENT && errno != EACCES) || failures > 0)
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not fsync file \"%s\": %m", path)));
		ereport(DEBUG1,
				(errcode_for_file_access(),
				 errmsg("could not fsync file \"%s\" but retrying: %m", path)));
		pfree(path);
		AbsorbFsyncRequests();
		tally->absorb_counter = kFsyncsPerAbsorb;
		if (entry->canceled[forknum])
			return;
	}
}

/*
 * A sync that fails part-way keeps what it did not sync of a fork (the
 * segment that failed and those after it) for the retried sync, unless the
 * fork was dropped meanwhile: a later checkpoint must not succeed without
 * them.
 */
void
keep_unsynced_requests(PendingSyncEntry *entry, int forknum, Bitmapset *unsynced, int segno)
{
	if (entry->canceled[forknum])
	{
		bms_free(unsynced);
		return;
	}

	MemoryContext oldcxt = SwitchToMemoryContext(MdCxt);

	unsynced = bms_add_member(unsynced, segno);
	entry->requests[forknum] = bms_join(entry->requests[forknum], unsynced);
	SwitchToMemoryContext(oldcxt);
}

}							/* namespace */

void
mdinit(void)
{
	MdCxt = AllocSetContextCreate(TopMemoryContext, "MdSmgr", 0, 8 * 1024, 8 * 1024 * 1024);

	/* Processes without a checkpointer to forward to keep the requests themselves. */
	if (!IsUnderVqmaster || AmStartupProcess() || AmCheckpointerProcess())
	{
		DynaHashControl ctl;

		memset(&ctl, 0, sizeof ctl);
		ctl.key_size = sizeof(RelFileNode);
		ctl.entry_size = sizeof(PendingSyncEntry);
		ctl.hash = tag_hash;
		ctl.context = MdCxt;
		pendingOpsTable = hash_create("Pending Ops Table", 100, &ctl,
									  DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
		pendingUnlinksHead = pendingUnlinksTail = nullptr;
	}
}

bool
md_has_pending_ops(void)
{
	return pendingOpsTable != nullptr;
}

void
mdclose(SMgrRelation reln, ForkId forknum)
{
	SegmentFile *v = reln->md_fd[forknum];

	if (v == nullptr)
		return;
	/* Detach first, so that an error while closing leaves no dangling chain. */
	reln->md_fd[forknum] = nullptr;
	while (v != nullptr)
	{
		SegmentFile *ov = v;

		if (v->mdfd_vfd >= 0)
			FileClose(v->mdfd_vfd);
		v = v->mdfd_chain;
		pfree(ov);
	}
}

void
mdcreate(SMgrRelation reln, ForkId forknum, bool isRedo)
{
	if (isRedo && reln->md_fd[forknum] != nullptr)
		return;

	char	   *path = relpath_of(reln, forknum);
	File		fd = PathNameOpenFile(path, O_RDWR | O_CREAT | O_EXCL, 0600);

	if (fd < 0)
	{
		int			save_errno = errno;

		if (isRedo || Mode == PROCESSING_BOOTSTRAP)
			fd = PathNameOpenFile(path, O_RDWR, 0600);
		if (fd < 0)
		{
			errno = save_errno;
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not create file \"%s\": %m", path)));
		}
	}
	else
		flush_directory_of(reln, path, ERROR);
	pfree(path);
	reln->md_fd[forknum] = new_segment(fd, 0);
}

bool
mdexists(SMgrRelation reln, ForkId forknum)
{
	/* Close first, so that a file removed meanwhile is noticed. */
	mdclose(reln, forknum);
	return mdopen(reln, forknum, EXTENSION_RETURN_NULL) != nullptr;
}

void
mdunlink(RelFileNodeWithBackend rnode, ForkId forknum, bool isRedo)
{
	/* The forget request goes first, before any file is touched. */
	if (rnode.backend == InvalidBackendId)
		ForgetRelationFsyncRequests(rnode.node, forknum);
	if (forknum == InvalidForkNumber)
	{
		for (int fork = 0; fork <= MAX_FORKNUM; fork++)
			mdunlinkfork(rnode, static_cast<ForkId>(fork), isRedo);
	}
	else
		mdunlinkfork(rnode, forknum, isRedo);
}

/* Positions the segment's file at the block; a failure is an ERROR. */
static void
seek_to_block(SegmentFile *v, BlockNumber blocknum)
{
	off_t		seekpos = static_cast<off_t>(BLCKSZ) * (blocknum % RELSEG_SIZE);

	if (FileSeek(v->mdfd_vfd, seekpos, SEEK_SET) != seekpos)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not seek to block %u in file \"%s\": %m",
						blocknum, FilePathName(v->mdfd_vfd))));
}

void
mdextend(SMgrRelation reln, ForkId forknum, BlockNumber blocknum, char *buffer, bool skipFsync)
{
	if (blocknum == InvalidBlockNumber)
	{
		char	   *path = relpath_of(reln, forknum);

		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("cannot extend file \"%s\" beyond %u blocks", path, InvalidBlockNumber)));
	}

	SegmentFile *v = mdfd_getseg(reln, forknum, blocknum, skipFsync, EXTENSION_CREATE);

	seek_to_block(v, blocknum);

	int			nbytes = FileWrite(v->mdfd_vfd, buffer, BLCKSZ);

	if (nbytes != BLCKSZ)
	{
		if (nbytes < 0)
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not extend file \"%s\": %m", FilePathName(v->mdfd_vfd)),
					 errhint("Check free disk space.")));
		ereport(ERROR,
				(errcode(ERRCODE_DISK_FULL),
				 errmsg("could not extend file \"%s\": wrote only %d of %d bytes at block %u",
						FilePathName(v->mdfd_vfd), nbytes, BLCKSZ, blocknum),
				 errhint("Check free disk space.")));
	}
	if (!skipFsync && !SmgrIsTemp(reln))
		register_dirty_segment(reln, forknum, v);
}

void
mdprefetch(SMgrRelation, ForkId, BlockNumber)
{
}

void
mdread(SMgrRelation reln, ForkId forknum, BlockNumber blocknum, char *buffer)
{
	SegmentFile *v = mdfd_getseg(reln, forknum, blocknum, false, EXTENSION_FAIL);

	seek_to_block(v, blocknum);

	int			nbytes = FileRead(v->mdfd_vfd, buffer, BLCKSZ);

	if (nbytes != BLCKSZ)
	{
		if (nbytes < 0)
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not read block %u in file \"%s\": %m",
							blocknum, FilePathName(v->mdfd_vfd))));
		if (zero_damaged_pages || InRecovery)
			memset(buffer, 0, BLCKSZ);
		else
			ereport(ERROR,
					(errcode(ERRCODE_DATA_CORRUPTED),
					 errmsg("could not read block %u in file \"%s\": read only %d of %d bytes",
							blocknum, FilePathName(v->mdfd_vfd), nbytes, BLCKSZ)));
	}
}

void
mdwrite(SMgrRelation reln, ForkId forknum, BlockNumber blocknum, char *buffer, bool skipFsync)
{
	SegmentFile *v = mdfd_getseg(reln, forknum, blocknum, skipFsync, EXTENSION_FAIL);

	seek_to_block(v, blocknum);

	int			nbytes = FileWrite(v->mdfd_vfd, buffer, BLCKSZ);

	if (nbytes != BLCKSZ)
	{
		if (nbytes < 0)
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not write block %u in file \"%s\": %m",
							blocknum, FilePathName(v->mdfd_vfd))));
		ereport(ERROR,
				(errcode(ERRCODE_DISK_FULL),
				 errmsg("could not write block %u in file \"%s\": wrote only %d of %d bytes",
						blocknum, FilePathName(v->mdfd_vfd), nbytes, BLCKSZ),
				 errhint("Check free disk space.")));
	}
	if (!skipFsync && !SmgrIsTemp(reln))
		register_dirty_segment(reln, forknum, v);
}

BlockNumber
mdnblocks(SMgrRelation reln, ForkId forknum)
{
	SegmentFile *v = mdopen(reln, forknum, EXTENSION_FAIL);
	BlockNumber segno = 0;

	/* Earlier segments are known to be full. */
	while (v->mdfd_chain != nullptr)
	{
		segno++;
		v = v->mdfd_chain;
	}

	for (;;)
	{
		BlockNumber nblocks = segment_nblocks(reln, forknum, v);

		if (nblocks > static_cast<BlockNumber>(RELSEG_SIZE))
			elog(FATAL, "segment too big");
		if (nblocks < static_cast<BlockNumber>(RELSEG_SIZE))
			return segno * static_cast<BlockNumber>(RELSEG_SIZE) + nblocks;

		/* Exactly full: the next segment exists, empty if need be. */
		segno++;
		if (v->mdfd_chain == nullptr)
		{
			v->mdfd_chain = OpenSegment(reln, forknum, segno, O_CREAT);
			if (v->mdfd_chain == nullptr)
			{
				char	   *path = SegmentPath(reln, forknum, segno);

				ereport(ERROR,
						(errcode_for_file_access(),
						 errmsg("could not open file \"%s\": %m", path)));
			}
		}
		v = v->mdfd_chain;
	}
}

void
mdtruncate(SMgrRelation reln, ForkId forknum, BlockNumber nblocks)
{
	BlockNumber curnblk = mdnblocks(reln, forknum);

	if (nblocks > curnblk)
	{
		if (InRecovery)
			return;
		char	   *path = relpath_of(reln, forknum);

		ereport(ERROR,
				(errmsg("could not truncate file \"%s\" to %u blocks: it's only %u blocks now",
						path, nblocks, curnblk)));
	}
	if (nblocks == curnblk)
		return;

	SegmentFile *v = mdopen(reln, forknum, EXTENSION_FAIL);
	SegmentFile *ov = nullptr;
	BlockNumber priorblocks = 0;

	while (v != nullptr)
	{
		ov = v;
		if (priorblocks > nblocks)
		{
			/* Not needed any more: truncate to nothing, keep the file. */
			if (FileTruncate(v->mdfd_vfd, 0) < 0)
				ereport(ERROR,
						(errcode_for_file_access(),
						 errmsg("could not truncate file \"%s\": %m", FilePathName(v->mdfd_vfd))));
			if (!SmgrIsTemp(reln))
				register_dirty_segment(reln, forknum, v);
			v = v->mdfd_chain;
			Assert(ov != reln->md_fd[forknum]);
			FileClose(ov->mdfd_vfd);
			pfree(ov);
		}
		else if (priorblocks + static_cast<BlockNumber>(RELSEG_SIZE) > nblocks)
		{
			/* The last segment kept. */
			BlockNumber lastsegblocks = nblocks - priorblocks;

			if (FileTruncate(v->mdfd_vfd, static_cast<off_t>(lastsegblocks) * BLCKSZ) < 0)
				ereport(ERROR,
						(errcode_for_file_access(),
						 errmsg("could not truncate file \"%s\" to %u blocks: %m",
								FilePathName(v->mdfd_vfd), nblocks)));
			if (!SmgrIsTemp(reln))
				register_dirty_segment(reln, forknum, v);
			v = v->mdfd_chain;
			ov->mdfd_chain = nullptr;
		}
		else
			v = v->mdfd_chain;
		priorblocks += RELSEG_SIZE;
	}
}

void
mdimmedsync(SMgrRelation reln, ForkId forknum)
{
	(void) mdnblocks(reln, forknum);
	for (SegmentFile *v = mdopen(reln, forknum, EXTENSION_FAIL); v != nullptr; v = v->mdfd_chain)
		fsync_segment_now(v);
}

void
mdpreckpt(void)
{
	mdckpt_cycle_ctr++;
}

void
mdsync(void)
{
	if (!pendingOpsTable)
	{
		/* No checkpointer took requests: each writer synced its own segments already. */
		if (IsUnderVqmaster && !vq_checkpointer_running())
			return;
		elog(ERROR, "cannot sync without a pendingOpsTable");
	}

	/* Everything queued so far, including the checkpoint's own writes. */
	AbsorbFsyncRequests();

	DynaHashScan hstat;
	PendingSyncEntry *entry;

	/* A sync that failed part-way left entries to retry now. */
	if (mdsync_in_progress)
	{
		hash_seq_init(&hstat, pendingOpsTable);
		while ((entry = static_cast<PendingSyncEntry *>(hash_seq_search(&hstat))) != nullptr)
			entry->cycle_ctr = mdsync_cycle_ctr;
	}
	mdsync_cycle_ctr++;
	mdsync_in_progress = true;

	SyncTally	tally;

	hash_seq_init(&hstat, pendingOpsTable);
	while ((entry = static_cast<PendingSyncEntry *>(hash_seq_search(&hstat))) != nullptr)
	{
		/* Entries made during this sync wait for the next one. */
		if (entry->cycle_ctr == mdsync_cycle_ctr)
			continue;

		for (int forknum = 0; forknum <= MAX_FORKNUM; forknum++)
		{
			Bitmapset  *requests = entry->requests[forknum];
			int			segno = -1;

			entry->requests[forknum] = nullptr;
			entry->canceled[forknum] = false;
			VQ_TRY();
			{
				while ((segno = bms_first_member(requests)) >= 0)
					if (enableFsync)
						sync_pending_segment(entry, forknum, segno, &tally);
			}
			VQ_CATCH();
			{
				keep_unsynced_requests(entry, forknum, requests, segno);
				vq_re_throw();
			}
			VQ_END_TRY();
			bms_free(requests);
		}

		/* Requests absorbed meanwhile keep the entry for the next sync. */
		bool		again = false;

		for (int forknum = 0; forknum <= MAX_FORKNUM; forknum++)
			if (entry->requests[forknum] != nullptr)
				again = true;
		if (again)
			entry->cycle_ctr = mdsync_cycle_ctr;
		else if (hash_search(pendingOpsTable, &entry->rnode, HASH_ACTION_REMOVE, nullptr) == nullptr)
			elog(ERROR, "pendingOpsTable corrupted");
	}

	CheckpointStats.ckpt_sync_rels = tally.processed;
	CheckpointStats.ckpt_longest_sync = tally.longest;
	CheckpointStats.ckpt_agg_sync_time = tally.total_elapsed;
	mdsync_in_progress = false;
}

void
md_list_deferred_unlinks(void (*fn) (RelFileNode rnode, void *arg), void *arg)
{
	for (DeferredUnlink *entry = pendingUnlinksHead; entry != nullptr; entry = entry->next)
		fn(entry->rnode, arg);
}

void
mdpostckpt(void)
{
	int			absorb_counter = kUnlinksPerAbsorb;

	while (pendingUnlinksHead != nullptr)
	{
		DeferredUnlink *entry = pendingUnlinksHead;

		/* Requested after this checkpoint began: the next one removes it. */
		if (entry->cycle_ctr == mdckpt_cycle_ctr)
			break;

		unlink_deferred_segment(entry->rnode);

		pendingUnlinksHead = entry->next;
		if (pendingUnlinksHead == nullptr)
			pendingUnlinksTail = nullptr;
		pfree(entry);

		if (--absorb_counter <= 0)
		{
			AbsorbFsyncRequests();
			absorb_counter = kUnlinksPerAbsorb;
		}
	}
}

void
SetForwardFsyncRequests(void)
{
	if (pendingOpsTable)
	{
		mdsync();
		hash_destroy(pendingOpsTable);
	}
	pendingOpsTable = nullptr;
	Assert(pendingUnlinksHead == nullptr);
}

/* Whether a file belongs to the database of a forget request (in its tablespace, unless that is 0). */
static bool
in_forgotten_database(const RelFileNode &file, const RelFileNode &request)
{
	return file.dbNode == request.dbNode && (request.spcNode == InvalidOid || file.spcNode == request.spcNode);
}

void
RememberFsyncRequest(RelFileNode rnode, ForkId forknum, BlockNumber segno)
{
	Assert(pendingOpsTable);

	if (segno == FORGET_RELATION_FSYNC)
	{
		PendingSyncEntry *entry = static_cast<PendingSyncEntry *>(
			hash_search(pendingOpsTable, &rnode, HASH_ACTION_FIND, nullptr));

		if (entry)
		{
			if (forknum == InvalidForkNumber)
			{
				for (int fork = 0; fork <= MAX_FORKNUM; fork++)
					free_request_sets(entry, fork);
			}
			else
				free_request_sets(entry, forknum);
		}
	}
	else if (segno == FORGET_DATABASE_FSYNC)
	{
		DynaHashScan hstat;
		PendingSyncEntry *entry;

		hash_seq_init(&hstat, pendingOpsTable);
		while ((entry = static_cast<PendingSyncEntry *>(hash_seq_search(&hstat))) != nullptr)
			if (in_forgotten_database(entry->rnode, rnode))
				for (int fork = 0; fork <= MAX_FORKNUM; fork++)
					free_request_sets(entry, fork);

		DeferredUnlink **link = &pendingUnlinksHead;

		pendingUnlinksTail = nullptr;
		while (*link != nullptr)
		{
			DeferredUnlink *dentry = *link;

			if (in_forgotten_database(dentry->rnode, rnode))
			{
				*link = dentry->next;
				pfree(dentry);
			}
			else
			{
				pendingUnlinksTail = dentry;
				link = &dentry->next;
			}
		}
	}
	else if (segno == UNLINK_RELATION_REQUEST)
	{
		DeferredUnlink *entry = static_cast<DeferredUnlink *>(MemoryContextAlloc(MdCxt, sizeof(DeferredUnlink)));

		entry->rnode = rnode;
		entry->cycle_ctr = mdckpt_cycle_ctr;
		entry->next = nullptr;
		if (pendingUnlinksTail)
			pendingUnlinksTail->next = entry;
		else
			pendingUnlinksHead = entry;
		pendingUnlinksTail = entry;
	}
	else
	{
		bool		found;
		PendingSyncEntry *entry = static_cast<PendingSyncEntry *>(
			hash_search(pendingOpsTable, &rnode, HASH_ACTION_ENTER, &found));

		if (!found)
		{
			entry->cycle_ctr = mdsync_cycle_ctr;
			memset(entry->requests, 0, sizeof entry->requests);
			memset(entry->canceled, 0, sizeof entry->canceled);
		}
		MemoryContext oldcxt = SwitchToMemoryContext(MdCxt);

		entry->requests[forknum] = bms_add_member(entry->requests[forknum], static_cast<int>(segno));
		SwitchToMemoryContext(oldcxt);
	}
}

void
ForgetRelationFsyncRequests(RelFileNode rnode, ForkId forknum)
{
	if (pendingOpsTable)
		RememberFsyncRequest(rnode, forknum, FORGET_RELATION_FSYNC);
	else if (IsUnderVqmaster)
		(void) forward_until_accepted(rnode, forknum, FORGET_RELATION_FSYNC);
}

void
ForgetDatabaseFsyncRequests(Oid dbid)
{
	ForgetDatabaseFsyncRequestsInTablespace(dbid, InvalidOid);
}

void
ForgetDatabaseFsyncRequestsInTablespace(Oid dbid, Oid spcid)
{
	RelFileNode rnode;

	/* Tablespace 0: every tablespace. */
	rnode.spcNode = spcid;
	rnode.dbNode = dbid;
	rnode.relNode = 0;
	if (pendingOpsTable)
		RememberFsyncRequest(rnode, InvalidForkNumber, FORGET_DATABASE_FSYNC);
	else if (IsUnderVqmaster)
		(void) forward_until_accepted(rnode, InvalidForkNumber, FORGET_DATABASE_FSYNC);
}
