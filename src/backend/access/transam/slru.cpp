/*
 * slru.cpp
 *	  The simple-LRU page cache (access/slru.h): a few shared page buffers
 *	  over a directory of 32-page segment files, with least-recently-used
 *	  replacement.
 *
 * The control lock guards every slot's state; the physical I/O of a slot
 * runs with only that slot's buffer lock held, so other pages of the same
 * cache stay usable meanwhile.  A process waiting for a slot's I/O waits on
 * the buffer lock.  A process that failed in the middle of an I/O leaves
 * the slot marked "in progress" with its buffer lock free (error recovery
 * released it); the next waiter notices and repairs the state.
 *
 * A failed fsync of a segment, or of the directory after a segment was
 * created, is a PANIC.  The pages were marked clean when they were written,
 * and after a failed fsync the kernel may have dropped them: no later flush
 * would write them again, and the next checkpoint would move the redo
 * position past commit records whose status pages never reached the disk.
 * Crash recovery rebuilds the pages from the WAL instead.
 */
#include "vortaq.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "access/slru.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "port/vq_file.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/shmem.h"

namespace
{

/* Files a flush keeps open, so that each segment is synced once. */
constexpr int kMaxFlushBuffers = 16;

struct SlruFlushData
{
	int			num_files;
	int			fd[kMaxFlushBuffers];
	int			segno[kMaxFlushBuffers];
	bool		created;		/* some segment was created by this flush */
};

/* The last physical I/O failure of this process, kept until reported. */
SlruIoFailure slru_errcause;
int			slru_errno;

/*
 * Where the parts of the shared part lie, as offsets from its start: the
 * header, the per-slot arrays in the order of their fields (each padded to
 * the alignment of the next), the group positions, then the pages at a
 * 32-byte boundary.
 */
struct SlruLayout
{
	Size		page_buffer;
	Size		page_status;
	Size		page_dirty;
	Size		page_number;
	Size		page_lru_count;
	Size		buffer_locks;
	Size		group_lsn;
	Size		pages;
	Size		total;
};

SlruLayout
slru_layout(int nslots, int nlsns)
{
	SlruLayout	layout;
	Size		offset = MAXALIGN(sizeof(SlruSharedData));
	auto		place = [&offset, nslots](Size per_slot) {
		Size		at = offset;

		offset += MAXALIGN(static_cast<Size>(nslots) * per_slot);
		return at;
	};

	layout.page_buffer = place(sizeof(char *));
	layout.page_status = place(sizeof(SlruSlotState));
	layout.page_dirty = place(sizeof(bool));
	layout.page_number = place(sizeof(int32));
	layout.page_lru_count = place(sizeof(int32));
	layout.buffer_locks = place(sizeof(LWLockId));
	layout.group_lsn = place(static_cast<Size>(nlsns) * sizeof(WalPosition));
	layout.pages = TYPEALIGN(32, offset);
	layout.total = layout.pages + static_cast<Size>(SLRU_PAGE_SIZE) * nslots;
	return layout;
}

/* The segment holding a page, and the page's byte offset in it. */
int
segment_of(int pageno)
{
	return pageno / SLRU_PAGES_PER_SEGMENT;
}

off_t
offset_in_segment(int pageno)
{
	return static_cast<off_t>(pageno % SLRU_PAGES_PER_SEGMENT) * SLRU_PAGE_SIZE;
}

void
slru_file_name(SlruCtl ctl, char *path, int segno)
{
	vq_snprintf(path, MAXVQPATH, "%s/%04X", ctl->Dir, segno);
}

/*
 * Marks a slot used.  With the control lock held only shared, readers race
 * on the counters; that makes them approximate, which replacement accepts,
 * but each access is still a single atomic load or store.
 */
void
slru_recently_used(SlruShared shared, int slotno)
{
	std::atomic_ref<int32> global(shared->cur_lru_count);
	std::atomic_ref<int32> mine(shared->page_lru_count[slotno]);
	int32		count = global.load(std::memory_order_relaxed);

	if (count != mine.load(std::memory_order_relaxed))
	{
		count = static_cast<int32>(static_cast<uint32>(count) + 1);
		global.store(count, std::memory_order_relaxed);
		mine.store(count, std::memory_order_relaxed);
	}
}

void
zero_group_positions(SlruShared shared, int slotno)
{
	if (shared->lsn_groups_per_page > 0)
		memset(&shared->group_lsn[slotno * shared->lsn_groups_per_page], 0,
			   shared->lsn_groups_per_page * sizeof(WalPosition));
}

void
remember_failure(SlruIoFailure cause)
{
	slru_errcause = cause;
	slru_errno = errno;
}

/* Closes a descriptor after a failure without losing the failure's errno. */
void
close_after_failure(int fd)
{
	int			save_errno = errno;

	(void) CloseTransientFile(fd);
	errno = save_errno;
}

/* Records the failure, closes the descriptor and answers false. */
bool
fail_and_close(SlruIoFailure cause, int fd)
{
	remember_failure(cause);
	close_after_failure(fd);
	return false;
}

[[noreturn]] void
slru_report_io_error(SlruCtl ctl, int pageno, TransactionId xid)
{
	int			segno = segment_of(pageno);
	uint32		offset = static_cast<uint32>(offset_in_segment(pageno));
	char		path[MAXVQPATH];

	slru_file_name(ctl, path, segno);

	/* See the head of the file. */
	int			elevel = slru_errcause == SLRU_FSYNC_FAILED ? PANIC : ERROR;

	errno = slru_errno;
	switch (slru_errcause)
	{
		case SLRU_OPEN_FAILED:
			ereport(elevel,
					(errcode_for_file_access(),
					 errmsg("could not access status of transaction %u", xid),
					 errdetail("Could not open file \"%s\": %m.", path)));
			break;
		case SLRU_SEEK_FAILED:
			ereport(elevel,
					(errcode_for_file_access(),
					 errmsg("could not access status of transaction %u", xid),
					 errdetail("Could not seek in file \"%s\" to offset %u: %m.", path, offset)));
			break;
		case SLRU_READ_FAILED:
			ereport(elevel,
					(errcode_for_file_access(),
					 errmsg("could not access status of transaction %u", xid),
					 errdetail("Could not read from file \"%s\" at offset %u: %m.", path, offset)));
			break;
		case SLRU_WRITE_FAILED:
			ereport(elevel,
					(errcode_for_file_access(),
					 errmsg("could not access status of transaction %u", xid),
					 errdetail("Could not write to file \"%s\" at offset %u: %m.", path, offset)));
			break;
		case SLRU_FSYNC_FAILED:
			ereport(elevel,
					(errcode_for_file_access(),
					 errmsg("could not access status of transaction %u", xid),
					 errdetail("Could not fsync file \"%s\": %m.", path)));
			break;
		case SLRU_CLOSE_FAILED:
			ereport(elevel,
					(errcode_for_file_access(),
					 errmsg("could not access status of transaction %u", xid),
					 errdetail("Could not close file \"%s\": %m.", path)));
			break;
	}
	elog(ERROR, "unrecognized SimpleLru error cause: %d", static_cast<int>(slru_errcause));
	__builtin_unreachable();
}

/*
 * Waits for the I/O of a slot: the control lock is given up while waiting
 * on the slot's buffer lock, and held exclusively again on return.
 */
void
slru_wait_io(SlruCtl ctl, int slotno)
{
	SlruShared	shared = ctl->shared;
	LWLockId	buffer_lock = shared->buffer_locks[slotno];

	LWLockRelease(shared->ControlLock);
	LWLockAcquire(buffer_lock, LW_SHARED);
	LWLockRelease(buffer_lock);
	LWLockAcquire(shared->ControlLock, LW_EXCLUSIVE);

	/*
	 * Still in progress with nobody holding the buffer lock: the process
	 * doing the I/O failed before it could set the state back.
	 */
	SlruSlotState state = shared->page_status[slotno];

	if ((state == SLRU_PAGE_READ_IN_PROGRESS || state == SLRU_PAGE_WRITE_IN_PROGRESS) &&
		LWLockConditionalAcquire(buffer_lock, LW_SHARED))
	{
		if (state == SLRU_PAGE_READ_IN_PROGRESS)
			shared->page_status[slotno] = SLRU_PAGE_EMPTY;
		else
		{
			shared->page_status[slotno] = SLRU_PAGE_VALID;
			shared->page_dirty[slotno] = true;
		}
		LWLockRelease(buffer_lock);
	}
}

/*
 * Opens a segment for writing, creating it when it is missing; *created
 * tells whether this call made it.
 */
int
open_segment_for_write(const char *path, bool *created)
{
	int			fd = OpenTransientFile(path, O_RDWR | VQ_BINARY, S_IRUSR | S_IWUSR);

	*created = false;
	if (fd < 0 && errno == ENOENT)
	{
		fd = OpenTransientFile(path, O_RDWR | O_CREAT | VQ_BINARY, S_IRUSR | S_IWUSR);
		*created = (fd >= 0);
	}
	return fd;
}

bool
slru_physical_read_page(SlruCtl ctl, int pageno, int slotno)
{
	SlruShared	shared = ctl->shared;
	int			segno = segment_of(pageno);
	off_t		offset = offset_in_segment(pageno);
	char		path[MAXVQPATH];

	slru_file_name(ctl, path, segno);

	int			fd = OpenTransientFile(path, O_RDWR | VQ_BINARY, S_IRUSR | S_IWUSR);

	if (fd < 0)
	{
		if (errno != ENOENT || !InRecovery)
		{
			remember_failure(SLRU_OPEN_FAILED);
			return false;
		}
		ereport(LOG,
				(errmsg("file \"%s\" doesn't exist, reading as zeroes", path)));
		memset(shared->page_buffer[slotno], 0, SLRU_PAGE_SIZE);
		return true;
	}
	if (fd_sys_lseek(fd, offset, SEEK_SET, path) < 0)
		return fail_and_close(SLRU_SEEK_FAILED, fd);
	errno = 0;
	if (fd_sys_read(fd, shared->page_buffer[slotno], SLRU_PAGE_SIZE, path) != SLRU_PAGE_SIZE)
		return fail_and_close(SLRU_READ_FAILED, fd);
	if (CloseTransientFile(fd) != 0)
	{
		remember_failure(SLRU_CLOSE_FAILED);
		return false;
	}
	return true;
}

/*
 * Writes a slot's page.  During a flush (fdata not null) the segment's file
 * stays open for the flush to sync once; otherwise it is synced and closed
 * here.  *created tells whether the segment was created by this write
 * outside a flush (a flush records it in fdata).
 */
bool
slru_physical_write_page(SlruCtl ctl, int pageno, int slotno, SlruFlushData *fdata,
						 bool *created)
{
	SlruShared	shared = ctl->shared;
	int			segno = segment_of(pageno);
	off_t		offset = offset_in_segment(pageno);
	char		path[MAXVQPATH];

	*created = false;

	/* WAL before data: the WAL this page's groups depend on is flushed first. */
	if (shared->group_lsn != nullptr)
	{
		WalPosition max_lsn = 0;
		const WalPosition *lsns = &shared->group_lsn[slotno * shared->lsn_groups_per_page];

		for (int i = 0; i < shared->lsn_groups_per_page; i++)
			max_lsn = Max(max_lsn, lsns[i]);
		if (max_lsn != 0)
		{
			START_CRIT_SECTION();
			XLogFlush(max_lsn);
			END_CRIT_SECTION();
		}
	}

	int			fd = -1;

	if (fdata != nullptr)
	{
		for (int i = 0; i < fdata->num_files; i++)
		{
			if (fdata->segno[i] == segno)
			{
				fd = fdata->fd[i];
				break;
			}
		}
	}

	slru_file_name(ctl, path, segno);
	if (fd < 0)
	{
		bool		made;

		fd = open_segment_for_write(path, &made);
		if (fd < 0)
		{
			remember_failure(SLRU_OPEN_FAILED);
			return false;
		}
		if (fdata != nullptr && fdata->num_files < kMaxFlushBuffers)
		{
			fdata->fd[fdata->num_files] = fd;
			fdata->segno[fdata->num_files] = segno;
			fdata->num_files++;
			fdata->created |= made;
		}
		else
		{
			/* More segments than a flush keeps open: this write completes by itself. */
			fdata = nullptr;
			*created = made;
		}
	}

	if (fd_sys_lseek(fd, offset, SEEK_SET, path) < 0)
	{
		remember_failure(SLRU_SEEK_FAILED);
		if (fdata == nullptr)
			close_after_failure(fd);
		return false;
	}
	errno = 0;
	if (fd_sys_write(fd, shared->page_buffer[slotno], SLRU_PAGE_SIZE, path) != SLRU_PAGE_SIZE)
	{
		/* A short write that sets no error number means the disk is full. */
		if (errno == 0)
			errno = ENOSPC;
		remember_failure(SLRU_WRITE_FAILED);
		if (fdata == nullptr)
			close_after_failure(fd);
		return false;
	}

	if (fdata == nullptr)
	{
		if (ctl->do_fsync && vq_fsync(fd, path) != 0)
			return fail_and_close(SLRU_FSYNC_FAILED, fd);
		if (CloseTransientFile(fd) != 0)
		{
			remember_failure(SLRU_CLOSE_FAILED);
			return false;
		}
	}
	return true;
}

/*
 * A new segment's directory entry is made durable like that of every new
 * file; failing that is a PANIC (see the head of the file).
 */
void
sync_directory_of_new_segment(SlruCtl ctl)
{
	if (ctl->do_fsync)
		(void) fsync_fname_ext(ctl->Dir, true, false, PANIC);
}

/*
 * Syncs and closes every file a flush opened, then the directory when the
 * flush created a segment.  Runs at the end of the flush and also when one
 * of its writes fails: the pages written before were marked clean, so they
 * are made durable now or never.  A failed sync is a PANIC; answers the
 * segment of the last failed close (its cause remembered), or -1.
 */
int
finish_flush_files(SlruCtl ctl, SlruFlushData *fdata)
{
	int			failed_segno = -1;

	for (int i = 0; i < fdata->num_files; i++)
	{
		char		path[MAXVQPATH];

		slru_file_name(ctl, path, fdata->segno[i]);
		if (ctl->do_fsync && vq_fsync(fdata->fd[i], path) != 0)
		{
			remember_failure(SLRU_FSYNC_FAILED);
			slru_report_io_error(ctl, fdata->segno[i] * SLRU_PAGES_PER_SEGMENT, InvalidTransactionId);
		}
		if (CloseTransientFile(fdata->fd[i]) != 0)
		{
			remember_failure(SLRU_CLOSE_FAILED);
			failed_segno = fdata->segno[i];
		}
	}
	fdata->num_files = 0;
	if (fdata->created)
		sync_directory_of_new_segment(ctl);
	fdata->created = false;
	return failed_segno;
}

void
slru_internal_write_page(SlruCtl ctl, int slotno, SlruFlushData *fdata)
{
	SlruShared	shared = ctl->shared;
	int			pageno = shared->page_number[slotno];

	while (shared->page_status[slotno] == SLRU_PAGE_WRITE_IN_PROGRESS &&
		   shared->page_number[slotno] == pageno)
		slru_wait_io(ctl, slotno);

	if (!shared->page_dirty[slotno] || shared->page_status[slotno] != SLRU_PAGE_VALID ||
		shared->page_number[slotno] != pageno)
		return;

	/* A change made while the write runs sets the dirty flag again. */
	shared->page_status[slotno] = SLRU_PAGE_WRITE_IN_PROGRESS;
	shared->page_dirty[slotno] = false;
	LWLockAcquire(shared->buffer_locks[slotno], LW_EXCLUSIVE);
	LWLockRelease(shared->ControlLock);

	bool		created;
	bool		ok = slru_physical_write_page(ctl, pageno, slotno, fdata, &created);

	if (!ok && fdata != nullptr)
	{
		/* The write's failure is the one reported, not a close's. */
		SlruIoFailure cause = slru_errcause;
		int			err = slru_errno;

		(void) finish_flush_files(ctl, fdata);
		slru_errcause = cause;
		slru_errno = err;
	}

	LWLockAcquire(shared->ControlLock, LW_EXCLUSIVE);
	Assert(shared->page_number[slotno] == pageno &&
		   shared->page_status[slotno] == SLRU_PAGE_WRITE_IN_PROGRESS);
	if (!ok)
		shared->page_dirty[slotno] = true;
	shared->page_status[slotno] = SLRU_PAGE_VALID;
	LWLockRelease(shared->buffer_locks[slotno]);

	if (!ok)
		slru_report_io_error(ctl, pageno, InvalidTransactionId);
	if (created)
		sync_directory_of_new_segment(ctl);
}

/*
 * Chooses the slot for a page: the slot already holding it, an empty one,
 * or the least recently used one (never the latest page's), written out
 * first when dirty.  Ties in age go to the page that precedes.
 */
int
slru_select_lru_page(SlruCtl ctl, int pageno)
{
	SlruShared	shared = ctl->shared;

	for (;;)
	{
		for (int slotno = 0; slotno < shared->num_slots; slotno++)
		{
			if (shared->page_number[slotno] == pageno &&
				shared->page_status[slotno] != SLRU_PAGE_EMPTY)
				return slotno;
		}

		int32		cur_count = shared->cur_lru_count;

		shared->cur_lru_count = static_cast<int32>(static_cast<uint32>(cur_count) + 1);

		int			best_valid_slot = -1;
		int32		best_valid_delta = -1;
		int			best_valid_page = 0;
		int			best_busy_slot = -1;
		int32		best_busy_delta = -1;
		int			best_busy_page = 0;

		for (int slotno = 0; slotno < shared->num_slots; slotno++)
		{
			if (shared->page_status[slotno] == SLRU_PAGE_EMPTY)
				return slotno;

			int32		delta = static_cast<int32>(static_cast<uint32>(cur_count) -
											   static_cast<uint32>(shared->page_lru_count[slotno]));

			if (delta < 0)
			{
				/* A reader under the shared lock moved the count ahead: treat as just used. */
				shared->page_lru_count[slotno] = cur_count;
				delta = 0;
			}

			int			this_page = shared->page_number[slotno];

			if (this_page == shared->latest_page_number)
				continue;

			bool		valid = shared->page_status[slotno] == SLRU_PAGE_VALID;
			int		   *best_slot = valid ? &best_valid_slot : &best_busy_slot;
			int32	   *best_delta = valid ? &best_valid_delta : &best_busy_delta;
			int		   *best_page = valid ? &best_valid_page : &best_busy_page;

			if (delta > *best_delta ||
				(delta == *best_delta && ctl->PagePrecedes(this_page, *best_page)))
			{
				*best_slot = slotno;
				*best_delta = delta;
				*best_page = this_page;
			}
		}

		if (best_valid_slot < 0)
		{
			Assert(best_busy_slot >= 0);
			slru_wait_io(ctl, best_busy_slot);
			continue;
		}
		if (!shared->page_dirty[best_valid_slot])
			return best_valid_slot;
		slru_internal_write_page(ctl, best_valid_slot, nullptr);
	}
}

bool
slru_delete_before_cutoff(SlruCtl ctl, char *filename, int segpage, void *data)
{
	int			cutoffPage = *static_cast<int *>(data);

	if (ctl->PagePrecedes(segpage, cutoffPage))
		SlruDeleteSegment(ctl, filename);
	return false;
}

}								/* namespace */

Size
SimpleLruShmemSize(int nslots, int nlsns)
{
	return slru_layout(nslots, nlsns).total;
}

void
SimpleLruInit(SlruCtl ctl, const char *name, int nslots, int nlsns, LWLockId ctllock,
			  const char *subdir)
{
	bool		found;
	SlruLayout	layout = slru_layout(nslots, nlsns);
	SlruShared	shared = static_cast<SlruShared>(ShmemInitStruct(name, layout.total, &found));

	if (!IsUnderVqmaster && !found)
	{
		char	   *base = reinterpret_cast<char *>(shared);

		memset(shared, 0, sizeof(SlruSharedData));
		shared->ControlLock = ctllock;
		shared->num_slots = nslots;
		shared->lsn_groups_per_page = nlsns;
		shared->cur_lru_count = 0;

		shared->page_buffer = reinterpret_cast<char **>(base + layout.page_buffer);
		shared->page_status = reinterpret_cast<SlruSlotState *>(base + layout.page_status);
		shared->page_dirty = reinterpret_cast<bool *>(base + layout.page_dirty);
		shared->page_number = reinterpret_cast<int32 *>(base + layout.page_number);
		shared->page_lru_count = reinterpret_cast<int32 *>(base + layout.page_lru_count);
		shared->buffer_locks = reinterpret_cast<LWLockId *>(base + layout.buffer_locks);
		if (nlsns > 0)
		{
			shared->group_lsn = reinterpret_cast<WalPosition *>(base + layout.group_lsn);
			memset(shared->group_lsn, 0, static_cast<Size>(nslots) * nlsns * sizeof(WalPosition));
		}

		char	   *pages = base + layout.pages;

		for (int slotno = 0; slotno < nslots; slotno++)
		{
			shared->page_buffer[slotno] = pages + static_cast<Size>(slotno) * SLRU_PAGE_SIZE;
			shared->page_status[slotno] = SLRU_PAGE_EMPTY;
			shared->page_dirty[slotno] = false;
			shared->page_number[slotno] = 0;
			shared->page_lru_count[slotno] = 0;
			shared->buffer_locks[slotno] = LWLockAssign();
		}
	}

	ctl->shared = shared;
	ctl->do_fsync = true;
	strlcpy(ctl->Dir, subdir, sizeof(ctl->Dir));
}

int
SimpleLruZeroPage(SlruCtl ctl, int pageno)
{
	SlruShared	shared = ctl->shared;
	int			slotno;

	/*
	 * The slot already holding the page may be in the middle of another
	 * process's read or write: zeroing it then would be overwritten by the
	 * read, or torn by the write.  Wait for that I/O and choose again.
	 */
	for (;;)
	{
		slotno = slru_select_lru_page(ctl, pageno);
		if (shared->page_status[slotno] != SLRU_PAGE_READ_IN_PROGRESS &&
			shared->page_status[slotno] != SLRU_PAGE_WRITE_IN_PROGRESS)
			break;
		slru_wait_io(ctl, slotno);
	}

	Assert(shared->page_status[slotno] == SLRU_PAGE_EMPTY ||
		   (shared->page_status[slotno] == SLRU_PAGE_VALID && !shared->page_dirty[slotno]) ||
		   shared->page_number[slotno] == pageno);

	shared->page_number[slotno] = pageno;
	shared->page_status[slotno] = SLRU_PAGE_VALID;
	shared->page_dirty[slotno] = true;
	slru_recently_used(shared, slotno);
	memset(shared->page_buffer[slotno], 0, SLRU_PAGE_SIZE);
	zero_group_positions(shared, slotno);
	shared->latest_page_number = pageno;
	return slotno;
}

int
SimpleLruReadPage(SlruCtl ctl, int pageno, bool write_ok, TransactionId xid)
{
	SlruShared	shared = ctl->shared;

	for (;;)
	{
		int			slotno = slru_select_lru_page(ctl, pageno);

		if (shared->page_number[slotno] == pageno &&
			shared->page_status[slotno] != SLRU_PAGE_EMPTY)
		{
			if (shared->page_status[slotno] == SLRU_PAGE_READ_IN_PROGRESS ||
				(shared->page_status[slotno] == SLRU_PAGE_WRITE_IN_PROGRESS && !write_ok))
			{
				slru_wait_io(ctl, slotno);
				continue;
			}
			slru_recently_used(shared, slotno);
			return slotno;
		}

		Assert(shared->page_status[slotno] == SLRU_PAGE_EMPTY ||
			   (shared->page_status[slotno] == SLRU_PAGE_VALID && !shared->page_dirty[slotno]));

		shared->page_number[slotno] = pageno;
		shared->page_status[slotno] = SLRU_PAGE_READ_IN_PROGRESS;
		shared->page_dirty[slotno] = false;
		LWLockAcquire(shared->buffer_locks[slotno], LW_EXCLUSIVE);
		LWLockRelease(shared->ControlLock);

		bool		ok = slru_physical_read_page(ctl, pageno, slotno);

		zero_group_positions(shared, slotno);

		LWLockAcquire(shared->ControlLock, LW_EXCLUSIVE);
		Assert(shared->page_number[slotno] == pageno &&
			   shared->page_status[slotno] == SLRU_PAGE_READ_IN_PROGRESS &&
			   !shared->page_dirty[slotno]);
		shared->page_status[slotno] = ok ? SLRU_PAGE_VALID : SLRU_PAGE_EMPTY;
		LWLockRelease(shared->buffer_locks[slotno]);

		if (!ok)
			slru_report_io_error(ctl, pageno, xid);
		slru_recently_used(shared, slotno);
		return slotno;
	}
}

int
SimpleLruReadPage_ReadOnly(SlruCtl ctl, int pageno, TransactionId xid)
{
	SlruShared	shared = ctl->shared;

	LWLockAcquire(shared->ControlLock, LW_SHARED);
	for (int slotno = 0; slotno < shared->num_slots; slotno++)
	{
		if (shared->page_number[slotno] == pageno &&
			shared->page_status[slotno] != SLRU_PAGE_EMPTY &&
			shared->page_status[slotno] != SLRU_PAGE_READ_IN_PROGRESS)
		{
			slru_recently_used(shared, slotno);
			return slotno;
		}
	}
	LWLockRelease(shared->ControlLock);
	LWLockAcquire(shared->ControlLock, LW_EXCLUSIVE);
	return SimpleLruReadPage(ctl, pageno, true, xid);
}

void
SimpleLruWritePage(SlruCtl ctl, int slotno)
{
	slru_internal_write_page(ctl, slotno, nullptr);
}

bool
SimpleLruDoesPhysicalPageExist(SlruCtl ctl, int pageno)
{
	int			segno = segment_of(pageno);
	off_t		offset = offset_in_segment(pageno);
	char		path[MAXVQPATH];

	slru_file_name(ctl, path, segno);

	int			fd = OpenTransientFile(path, O_RDWR | VQ_BINARY, S_IRUSR | S_IWUSR);

	if (fd < 0)
	{
		if (errno == ENOENT)
			return false;
		remember_failure(SLRU_OPEN_FAILED);
		slru_report_io_error(ctl, pageno, InvalidTransactionId);
	}

	off_t		endpos = fd_sys_lseek(fd, 0, SEEK_END, path);

	if (endpos < 0)
	{
		remember_failure(SLRU_SEEK_FAILED);
		close_after_failure(fd);
		slru_report_io_error(ctl, pageno, InvalidTransactionId);
	}
	(void) CloseTransientFile(fd);
	return endpos >= offset + SLRU_PAGE_SIZE;
}

void
SimpleLruFlush(SlruCtl ctl, bool checkpoint)
{
	SlruShared	shared = ctl->shared;
	SlruFlushData fdata;

	fdata.num_files = 0;
	fdata.created = false;

	LWLockAcquire(shared->ControlLock, LW_EXCLUSIVE);
	for (int slotno = 0; slotno < shared->num_slots; slotno++)
		slru_internal_write_page(ctl, slotno, &fdata);
	LWLockRelease(shared->ControlLock);

	/* Every file is closed; the last failed close is the one reported. */
	int			failed_segno = finish_flush_files(ctl, &fdata);

	if (failed_segno >= 0)
		slru_report_io_error(ctl, failed_segno * SLRU_PAGES_PER_SEGMENT, InvalidTransactionId);
}

void
SimpleLruTruncate(SlruCtl ctl, int cutoffPage)
{
	SlruShared	shared = ctl->shared;

	cutoffPage -= cutoffPage % SLRU_PAGES_PER_SEGMENT;

	LWLockAcquire(shared->ControlLock, LW_EXCLUSIVE);

restart:
	if (ctl->PagePrecedes(shared->latest_page_number, cutoffPage))
	{
		LWLockRelease(shared->ControlLock);
		ereport(LOG,
				(errmsg("could not truncate directory \"%s\": apparent wraparound", ctl->Dir)));
		return;
	}

	for (int slotno = 0; slotno < shared->num_slots; slotno++)
	{
		if (shared->page_status[slotno] == SLRU_PAGE_EMPTY ||
			!ctl->PagePrecedes(shared->page_number[slotno], cutoffPage))
			continue;
		if (shared->page_status[slotno] == SLRU_PAGE_VALID && !shared->page_dirty[slotno])
		{
			shared->page_status[slotno] = SLRU_PAGE_EMPTY;
			continue;
		}
		if (shared->page_status[slotno] == SLRU_PAGE_VALID)
			slru_internal_write_page(ctl, slotno, nullptr);
		else
			slru_wait_io(ctl, slotno);
		goto restart;
	}

	LWLockRelease(shared->ControlLock);

	(void) SlruScanDirectory(ctl, slru_delete_before_cutoff, &cutoffPage);
}

bool
SlruIdPagePrecedes(int page1, int page2, TransactionId ids_per_page)
{
	TransactionId xid1 = static_cast<TransactionId>(page1) * ids_per_page + FirstNormalTransactionId;
	TransactionId xid2 = static_cast<TransactionId>(page2) * ids_per_page + FirstNormalTransactionId;

	return TransactionIdPrecedes(xid1, xid2);
}

bool
SlruScanDirCbReportPresence(SlruCtl ctl, char *filename, int segpage, void *data)
{
	int			cutoffPage = *static_cast<int *>(data);

	cutoffPage -= cutoffPage % SLRU_PAGES_PER_SEGMENT;
	return ctl->PagePrecedes(segpage, cutoffPage);
}

bool
SlruScanDirCbDeleteAll(SlruCtl ctl, char *filename, int segpage, void *data)
{
	SlruDeleteSegment(ctl, filename);
	return false;
}

void
SlruDeleteSegment(SlruCtl ctl, char *filename)
{
	char		path[MAXVQPATH];

	vq_snprintf(path, sizeof(path), "%s/%s", ctl->Dir, filename);
	ereport(DEBUG2,
			(errmsg("removing file \"%s\"", path)));
	(void) fd_sys_unlink(path);
}

bool
SlruScanDirectory(SlruCtl ctl, SlruScanCallback callback, void *data)
{
	bool		retval = false;
	DIR		   *cldir = AllocateDir(ctl->Dir);
	struct dirent *clde;

	while ((clde = ReadDir(cldir, ctl->Dir)) != nullptr)
	{
		size_t		len = strlen(clde->d_name);

		if ((len == 4 || len == 5) && strspn(clde->d_name, "0123456789ABCDEF") == len)
		{
			int			segno = static_cast<int>(strtol(clde->d_name, nullptr, 16));
			int			segpage = segno * SLRU_PAGES_PER_SEGMENT;

			elog(DEBUG2, "SlruScanDirectory invoking callback on %s/%s", ctl->Dir, clde->d_name);
			retval = callback(ctl, clde->d_name, segpage, data);
			if (retval)
				break;
		}
	}
	FreeDir(cldir);
	return retval;
}
