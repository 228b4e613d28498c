/*
 * fd.cpp
 *	  Virtual file descriptors, temporary files and the allocated
 *	  descriptors (streams, pipes, directories, transient descriptors).
 *
 * A process holds at most max_safe_fds descriptors through this layer.
 * Virtual files beyond that are closed least-recently-used first and
 * reopened, at their remembered position, on their next use.  When an open
 * still fails with EMFILE or ENFILE (descriptors used outside this layer),
 * one more virtual file is closed and the open retried.
 *
 * The Vfd array lives in the process heap: it must survive every memory
 * context reset.  Entry 0 is the head of the free list and of the LRU ring.
 */
#include "vortaq.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <type_traits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "catalog/catversion.h"
#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "miscadmin.h"
#include "port/vq_child.h"
#include "port/vq_random.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "storage/fd.h"
#include "utils/resowner.h"
#include "storage/fd_fault.h"
#include "common/relpath.h"
#include "storage/ipc.h"
#include "utils/guc.h"
#include "vqmaster/vqstat.h"

// The budget shared by open virtual files and allocated descriptors. 32 holds until
// set_max_safe_fds measures the real limit.
int			max_safe_fds = 32;

/* Descriptors kept free for the C library and the system below this layer. */
constexpr int kNumReservedFds = 10;
// Fewest descriptors that must remain for this layer once the reserve is taken off, so startup
// needs at least 10 + 10 = 20 usable ones.
constexpr int kFdMinFree = 10;

namespace
{

// The file is unlinked by FileClose, and its size counts towards tempFilesTotalBytes.
constexpr uint16 VFD_DELETE_ON_CLOSE = 0x1;
// The end of the transaction closes the file. Without this bit a temporary file lives until
// FileClose or process exit.
constexpr uint16 VFD_CLOSE_AT_TRANSACTION_END = 0x2;
constexpr int kVfdClosed = -1;

// One virtual file. A slot is either free (fileName null, chained through nextFree) or in use. One
// in use is on the LRU ring exactly while its descriptor is open. Entries are moved by realloc, so
// the struct must stay plain data, and links are indexes rather than pointers.
struct Vfd
{
	int			fd;				/* OS descriptor, kVfdClosed when closed */
	uint16		fdstate;		/* kVfd* bits */
	void	   *resowner;		/* owner of a transaction-temporary file */
	// Next free slot; 0 ends the list, as entry 0 is never handed out.
	File		nextFree;
	// Neighbours on the ring, where 0 is the head. In the head itself this field names the least
	// recently used file and lruLessRecently the most recently used one.
	File		lruMoreRecently;
	File		lruLessRecently;
	off_t		seekPos;		/* remembered position; -1 = unknown */
	// Highest position written, less what FileTruncate cut off. Stays 0 for files without
	// VFD_DELETE_ON_CLOSE.
	off_t		fileSize;		/* size of a temporary file */
	char	   *fileName;		/* heap copy; null marks a free slot */
	// O_CREAT, O_TRUNC and O_EXCL are taken out, see PathNameOpenFile.
	int			fileFlags;		/* flags for reopening */
	int			fileMode;
};

Vfd		   *VfdCache = nullptr;
// Number of slots including the head, so valid File numbers run from 1 to SizeVfdCache - 1.
Size		SizeVfdCache = 0;
int			openVfdCount = 0;
// Set when a transaction-temporary file is opened; lets CleanupTempFiles skip the scan of the
// whole array in transactions that opened none.
bool		transactionTempFilesOpen = false;
// Sum of fileSize over the open temporary files, checked against temp_file_limit. Each change of a
// fileSize must be mirrored here.
uint64		tempFilesTotalBytes = 0;
// Makes temporary file names unique within the process; it never goes back.
long		tempFileSequence = 0;

enum class DescKind
{
	File = 0,
	Pipe = 1,
	Dir = 2,
	RawFd = 3,
};

// One descriptor that, unlike a Vfd, cannot be closed and reopened behind its user's back. kind
// tells which union member is valid.
struct AllocateDesc
{
	DescKind	kind;
	// Subtransaction that answers for the entry; AtEOSubXact_Files hands it to the parent or
	// closes it.
	SubTransactionId create_subid;
	union
	{
		FILE	   *file;
		DIR		   *dir;
		int			fd;
	}			desc;
	pid_t		pipe_pid;		/* child of a pipe stream */
	char	   *name;			/* heap copy of a transient descriptor's path, or null */
};

int			allocatedDescCount = 0;
int			maxAllocatedDescs = 0;
// Dense array: entries 0 to allocatedDescCount - 1 are in use. FreeDesc moves entries and
// reserveAllocatedDesc may move the whole array, so pointers into it must not be kept.
AllocateDesc *allocatedDescs = nullptr;

Oid		   *tempTableSpaces = nullptr;
// -1 means not set in this transaction, 0 means set to an empty list.
int			numTempTableSpaces = -1;
int			nextTempTableSpace = 0;

// Used only in assertions, hence maybe_unused. Slot 0 is refused because it is the list head, not
// a file.
[[maybe_unused]] bool
file_is_valid(File file)
{
	return file > 0 && static_cast<Size>(file) < SizeVfdCache && VfdCache[file].fileName != nullptr;
}

bool
file_is_not_open(File file)
{
	return VfdCache[file].fd == kVfdClosed;
}

// The file must be on the ring. Its own links keep their old values, so it has to be linked again
// before they are used.
void
UnlinkVfdFromRing(File file)
{
	Vfd		   *vfdP = &VfdCache[file];

	VfdCache[vfdP->lruLessRecently].lruMoreRecently = vfdP->lruMoreRecently;
	VfdCache[vfdP->lruMoreRecently].lruLessRecently = vfdP->lruLessRecently;
}

// Makes the file the most recently used. Linking 5 and then 7 into an empty ring gives
// head.lruLessRecently = 7, 7 pointing on to 5, and head.lruMoreRecently = 5, the next one to be
// closed.
void
LinkVfdAtFront(File file)
{
	Vfd		   *vfdP = &VfdCache[file];

	vfdP->lruMoreRecently = 0;
	vfdP->lruLessRecently = VfdCache[0].lruLessRecently;
	VfdCache[0].lruLessRecently = file;
	// On an empty ring lruLessRecently is 0, so this sets the head's own link and needs no special
	// case.
	VfdCache[vfdP->lruLessRecently].lruMoreRecently = file;
}

/*
 * Closes a virtual file's descriptor (already off the ring) and answers 0
 * or close's errno.  Linux has released the number even when close fails,
 * and a later open may get it for another file: the number is forgotten
 * whatever close answers, and the caller reports a failure afterwards.
 */
int
forget_descriptor(Vfd *vfdP)
{
	int			err = fd_sys_close(vfdP->fd, vfdP->fileName) == 0 ? 0 : errno;

	--openVfdCount;
	vfdP->fd = kVfdClosed;
	return err;
}

// Takes the errno saved at the close, since cleanup done in between may have changed it and %m
// reads errno.
void
report_close_failure(const char *fileName, int err)
{
	errno = err;
	ereport(ERROR,
			(errcode_for_file_access(),
			 errmsg("could not close file \"%s\": %m", fileName)));
}

// Closes the descriptor but keeps the slot, so that AccessVfd can reopen the file later. A close
// error is raised only after the ring, the count and the slot agree again.
void
LruDelete(File file)
{
	Vfd		   *vfdP = &VfdCache[file];

	UnlinkVfdFromRing(file);
	/* Remember where we were (-1, unknown, when even that fails). */
	vfdP->seekPos = fd_sys_lseek(vfdP->fd, 0, SEEK_CUR, vfdP->fileName);

	int			err = forget_descriptor(vfdP);

	if (err != 0)
		report_close_failure(vfdP->fileName, err);
}

// Frees one descriptor by closing the least recently used virtual file; false when no virtual file
// is open.
bool
CloseLruVfd(void)
{
	if (openVfdCount > 0)
	{
		LruDelete(VfdCache[0].lruMoreRecently);
		return true;
	}
	return false;
}

// Makes room for one more descriptor, so it is called before the open. With max_safe_fds 32, 20
// open virtual files and 12 allocated descriptors, it closes one virtual file and leaves 31.
// Allocated descriptors cannot be given up; when only those remain, the loop stops.
void
CloseExcessVfds(void)
{
	while (openVfdCount + allocatedDescCount >= max_safe_fds)
	{
		if (!CloseLruVfd())
			break;
	}
}

/* Runs an open with the release-and-retry rule for descriptor exhaustion. */
template <typename F>
auto
open_with_retry(F &&open_fn) -> decltype(open_fn())
{
	for (;;)
	{
		auto		result = open_fn();
		bool		failed;

		// Streams and directories fail with null, descriptors with a negative number.
		if constexpr (std::is_pointer_v<decltype(result)>)
			failed = result == nullptr;
		else
			failed = result < 0;
		if (!failed)
			return result;
		if (errno == EMFILE || errno == ENFILE)
		{
			// Logging and closing may change errno; the caller must see the original error if
			// there is nothing left to close.
			int			save_errno = errno;

			ereport(LOG,
					(errcode(ERRCODE_INSUFFICIENT_RESOURCES),
					 errmsg("out of file descriptors: %m; release and retry")));
			errno = 0;
			if (CloseLruVfd())
				continue;
			errno = save_errno;
		}
		return result;
	}
}

// Opens the file again if it is closed, restores its position and puts it at the front of the
// ring. On failure it returns -1 with the file closed and off the ring, so a later access can try
// again.
int
ReopenVfd(File file)
{
	Vfd		   *vfdP = &VfdCache[file];

	if (file_is_not_open(file))
	{
		CloseExcessVfds();
		vfdP->fd = BasicOpenFile(vfdP->fileName, vfdP->fileFlags, vfdP->fileMode);
		if (vfdP->fd < 0)
			return -1;
		++openVfdCount;
		// A fresh descriptor starts at offset 0, so the seek is needed only for another known
		// position.
		if (vfdP->seekPos != 0 && vfdP->seekPos != -1 &&
			fd_sys_lseek(vfdP->fd, vfdP->seekPos, SEEK_SET, vfdP->fileName) < 0)
		{
			/* Not on the ring yet: closed again, so the file stays consistently closed. */
			int			save_errno = errno;

			(void) forget_descriptor(vfdP);
			errno = save_errno;
			return -1;
		}
	}
	LinkVfdAtFront(file);
	return 0;
}

// Must come before any use of a file's descriptor, since any open in between may have closed it.
// Also marks the file as just used, without touching the ring when it is already in front.
int
AccessVfd(File file)
{
	if (file_is_not_open(file))
		return ReopenVfd(file);
	if (VfdCache[0].lruLessRecently != file)
	{
		UnlinkVfdFromRing(file);
		LinkVfdAtFront(file);
	}
	return 0;
}

// Takes a slot off the free list, growing the array when the list is empty. realloc may move the
// array, so a Vfd pointer obtained before this call is no longer valid.
File
AllocateVfd(void)
{
	if (VfdCache[0].nextFree == 0)
	{
		// Doubles, but goes to at least 32: from the initial single head entry to 32, then 64. The
		// first growth chains slots 1 to 31.
		Size		newCacheSize = SizeVfdCache * 2;

		if (newCacheSize < 32)
			newCacheSize = 32;
		Vfd		   *newVfdCache = static_cast<Vfd *>(realloc(VfdCache, sizeof(Vfd) * newCacheSize));

		if (newVfdCache == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_OUT_OF_MEMORY),
					 errmsg("out of memory")));
		VfdCache = newVfdCache;
		for (Size i = SizeVfdCache; i < newCacheSize; i++)
		{
			memset(&VfdCache[i], 0, sizeof(Vfd));
			VfdCache[i].nextFree = static_cast<File>(i + 1);
			VfdCache[i].fd = kVfdClosed;
		}
		// The loop linked the last slot to one past the end; 0 ends the list.
		VfdCache[newCacheSize - 1].nextFree = 0;
		VfdCache[0].nextFree = static_cast<File>(SizeVfdCache);
		SizeVfdCache = newCacheSize;
	}
	File		file = VfdCache[0].nextFree;

	VfdCache[0].nextFree = VfdCache[file].nextFree;
	return file;
}

// The file must be closed and off the ring. The slot goes to the head of the free list and is the
// next to be handed out.
void
ReleaseVfdSlot(File file)
{
	Vfd		   *vfdP = &VfdCache[file];

	free(vfdP->fileName);
	vfdP->fileName = nullptr;
	vfdP->fdstate = 0;
	vfdP->nextFree = VfdCache[0].nextFree;
	VfdCache[0].nextFree = file;
}

/* The descriptor budget: a slot in the table, else ERROR naming the object. */
bool
reserveAllocatedDesc(void)
{
	if (allocatedDescCount < maxAllocatedDescs)
		return true;
	if (allocatedDescs == nullptr)
	{
		allocatedDescs = static_cast<AllocateDesc *>(malloc(5 * sizeof(AllocateDesc)));
		if (allocatedDescs == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_OUT_OF_MEMORY),
					 errmsg("out of memory")));
		maxAllocatedDescs = 5;
		if (allocatedDescCount < maxAllocatedDescs)
			return true;
	}
	// Allocated descriptors may take at most half the budget, leaving the rest to virtual files.
	// With max_safe_fds 200 the table grows from 5 to 100 entries; with 10 or less it stays at 5.
	int			newMax = max_safe_fds / 2;

	if (newMax > maxAllocatedDescs)
	{
		AllocateDesc *newDescs = static_cast<AllocateDesc *>(realloc(allocatedDescs, newMax * sizeof(AllocateDesc)));

		if (newDescs == nullptr)
			return false;
		allocatedDescs = newDescs;
		maxAllocatedDescs = newMax;
		return true;
	}
	return false;
}

// what is the message format and must take an int and then a string, in that order.
void
report_desc_limit(const char *what, const char *name)
{
	ereport(ERROR,
			(errcode(ERRCODE_INSUFFICIENT_RESOURCES),
			 errmsg(what, maxAllocatedDescs, name)));
}

// Closes one entry by its kind and removes it from the table. The result is that of the close,
// except for a pipe, where it is the child's wait status, or -1 if waiting failed. desc afterwards
// holds a different entry or an unused slot.
int
FreeDesc(AllocateDesc *desc)
{
	int			result;

	switch (desc->kind)
	{
		case DescKind::File:
			result = fclose(desc->desc.file);
			/* The close writes out what the stream still buffers: the seam may fail it. */
			if (result == 0 && fd_fault_stream_hit(FdFaultOp::Close, desc->name))
				result = EOF;
			break;
		case DescKind::Pipe:
			{
				// Closed before waiting: a command that reads from the pipe ends only when it sees
				// end of file, and waiting first could block forever.
				fclose(desc->desc.file);
				int			status;

				while ((result = waitpid(desc->pipe_pid, &status, 0)) < 0 && errno == EINTR)
					;
				result = result < 0 ? -1 : status;
			}
			break;
		case DescKind::Dir:
			result = closedir(desc->desc.dir);
			break;
		case DescKind::RawFd:
			result = fd_sys_close(desc->desc.fd, desc->name);
			break;
		default:
			elog(ERROR, "AllocateDesc kind not recognized");
			result = 0;
	}
	if (desc->name != nullptr)
	{
		// free may change errno, which the caller needs if the close failed.
		int			save_errno = errno;

		free(desc->name);
		errno = save_errno;
	}
	/* Keep the table dense: the last entry moves into the freed slot. */
	allocatedDescCount--;
	*desc = allocatedDescs[allocatedDescCount];
	return result;
}

// Records a descriptor just opened. It does not check for space, so reserveAllocatedDesc must have
// succeeded first; reserving before the open means a full table cannot leave an untracked
// descriptor behind.
void
store_desc(DescKind kind, void *handle, int fd, pid_t pid, const char *name = nullptr)
{
	AllocateDesc *desc = &allocatedDescs[allocatedDescCount];

	desc->kind = kind;
	desc->create_subid = GetCurrentSubTransactionId();
	desc->pipe_pid = pid;
	/* Only for the fault seam's path filter: without the copy the close just has no path. */
	desc->name = name != nullptr ? strdup(name) : nullptr;
	if (kind == DescKind::Dir)
		desc->desc.dir = static_cast<DIR *>(handle);
	else if (kind == DescKind::RawFd)
		desc->desc.fd = fd;
	else
		desc->desc.file = static_cast<FILE *>(handle);
	allocatedDescCount++;
}

/* Closes (and deletes) temporary files; at process exit all, else the transaction's. */
void
CleanupTempFiles(bool isProcExit)
{
	if (isProcExit || transactionTempFilesOpen)
	{
		// From 1, as slot 0 is the head. Slots without VFD_DELETE_ON_CLOSE, ordinary files, stay
		// open even at process exit.
		for (Size i = 1; i < SizeVfdCache; i++)
		{
			uint16		fdstate = VfdCache[i].fdstate;

			if ((fdstate & VFD_DELETE_ON_CLOSE) && VfdCache[i].fileName != nullptr)
			{
				if (isProcExit)
					FileClose(static_cast<File>(i));
				else if (fdstate & VFD_CLOSE_AT_TRANSACTION_END)
				{
					elog(WARNING, "temporary file %s not closed at end-of-transaction",
						 VfdCache[i].fileName);
					FileClose(static_cast<File>(i));
				}
			}
		}
		transactionTempFilesOpen = false;
	}
	// FreeDesc refills slot 0 from the end, so taking slot 0 each time empties the table.
	while (allocatedDescCount > 0)
		(void) FreeDesc(&allocatedDescs[0]);
}

void
FilesProcessExit(int, Datum)
{
	CleanupTempFiles(true);
}

/*
 * Descriptors 0-2 must be open before anything else is: a file opened onto
 * a free number 2 would receive the process's error output.
 */
void
ensure_standard_fds(void)
{
	for (int fd = 0; fd <= 2; fd++)
	{
		if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
		{
			// open returns the lowest free number. As the loop goes upwards, that is normally fd
			// itself and the dup2 is not needed.
			int			nullfd = open("/dev/null", O_RDWR);

			if (nullfd >= 0 && nullfd != fd)
			{
				dup2(nullfd, fd);
				close(nullfd);
			}
		}
	}
}

// Names the file by process and sequence number: process 4711 with sequence 3 gives the prefix
// followed by "4711.3". Returns a value <= 0 on failure, unless rejectError asks for an ERROR.
File
OpenTemporaryFileInTablespace(Oid tblspcOid, bool rejectError)
{
	char		tempdirpath[MAXVQPATH];
	char		tempfilepath[MAXVQPATH];

	if (tblspcOid == tablespace_oid::vq_default || tblspcOid == tablespace_oid::vq_global)
		vq_snprintf(tempdirpath, sizeof tempdirpath, "base/%s", VQ_TEMP_FILES_DIR);
	else
		vq_snprintf(tempdirpath, sizeof tempdirpath, "vq_tblspc/%u/%s/%s",
					tblspcOid, TABLESPACE_VERSION_DIRECTORY, VQ_TEMP_FILES_DIR);
	vq_snprintf(tempfilepath, sizeof tempfilepath, "%s/%s%d.%ld",
				tempdirpath, VQ_TEMP_FILE_PREFIX, MyProcPid, tempFileSequence++);

	// O_TRUNC without O_EXCL: a file of the same name left by an earlier process with this number
	// is emptied and reused.
	File		file = PathNameOpenFile(tempfilepath, O_RDWR | O_CREAT | O_TRUNC, 0600);

	if (file <= 0)
	{
		/* The directory may not exist yet: create it and try once more. */
		(void) fd_sys_mkdir(tempdirpath, S_IRWXU);
		file = PathNameOpenFile(tempfilepath, O_RDWR | O_CREAT | O_TRUNC, 0600);
		if (file <= 0 && rejectError)
			elog(ERROR, "could not create temporary file \"%s\": %m", tempfilepath);
	}
	return file;
}

}							/* namespace */

/* ---------- virtual files ---------- */

void
InitFileAccess(void)
{
	// Runs once per process, before any other virtual file call: AllocateVfd reads entry 0 without
	// checking that it exists.
	Assert(SizeVfdCache == 0);
	ensure_standard_fds();
	VfdCache = static_cast<Vfd *>(malloc(sizeof(Vfd)));
	if (VfdCache == nullptr)
		ereport(FATAL,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("out of memory")));
	// All links zero means that the head points to itself: an empty ring and an empty free list.
	memset(VfdCache, 0, sizeof(Vfd));
	VfdCache->fd = kVfdClosed;
	SizeVfdCache = 1;
	on_proc_exit(FilesProcessExit, 0);
}

// Finds out by trial how many descriptors the process can open, duplicating descriptor 0 until
// that fails or max_files_per_process is reached, and sets max_safe_fds from the result.
void
set_max_safe_fds(void)
{
	ensure_standard_fds();

	std::vector<int> fds;
	int			highestfd = 0;

	fds.reserve(1024);
	for (int used = 0; used < max_files_per_process; used++)
	{
		int			thisfd = fcntl(0, F_DUPFD_CLOEXEC, 0);

		if (thisfd < 0)
		{
			if (errno != EMFILE && errno != ENFILE)
				elog(WARNING, "dup(0) failed after %d successes: %m", used);
			break;
		}
		fds.push_back(thisfd);
		if (thisfd > highestfd)
			highestfd = thisfd;
	}
	for (int fd : fds)
		close(fd);

	int			usable_fds = static_cast<int>(fds.size());
	// Numbers up to the highest one that the loop did not get were in use before. With 0 to 6 open
	// and max_files_per_process 1000, the copies are 7 to 1006, so 1007 - 1000 = 7.
	int			already_open = highestfd + 1 - usable_fds;

	// In that example min(1000, 1000 - 7) = 993, less the 10 reserved gives 983. If the system
	// stops at 256 descriptors, 249 copies succeed and 239 remain.
	max_safe_fds = std::min(usable_fds, max_files_per_process - already_open);
	max_safe_fds -= kNumReservedFds;
	if (max_safe_fds < kFdMinFree)
		ereport(FATAL,
				(errcode(ERRCODE_INSUFFICIENT_RESOURCES),
				 errmsg("insufficient file descriptors available to start server process"),
				 errdetail("System allows %d, we need at least %d.",
						   max_safe_fds + kNumReservedFds, kFdMinFree + kNumReservedFds)));
	elog(DEBUG2, "max_safe_fds = %d, usable_fds = %d, already_open = %d",
		 max_safe_fds, usable_fds, already_open);
}

// Opens without recording the descriptor anywhere: the caller has to close it, also after an
// error.
int
BasicOpenFile(const char *fileName, int fileFlags, int fileMode)
{
	return open_with_retry([&] { return fd_sys_open(fileName, fileFlags, static_cast<mode_t>(fileMode)); });
}

// Opens a virtual file and returns its slot number, or -1 with errno set. The file stays open
// across transactions until FileClose, unless the caller adds flags as OpenTemporaryFile does.
File
PathNameOpenFile(const char *fileName, int fileFlags, int fileMode)
{
	char	   *fnamecopy = strdup(fileName);

	if (fnamecopy == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("out of memory")));

	File		file = AllocateVfd();
	Vfd		   *vfdP = &VfdCache[file];

	CloseExcessVfds();
	vfdP->fd = BasicOpenFile(fileName, fileFlags, fileMode);
	if (vfdP->fd < 0)
	{
		int			save_errno = errno;

		// fileName is not set yet, so the slot does not own the copy and it is freed separately.
		ReleaseVfdSlot(file);
		free(fnamecopy);
		errno = save_errno;
		return -1;
	}
	++openVfdCount;
	LinkVfdAtFront(file);
	vfdP->fileName = fnamecopy;
	// The file may be closed and reopened at any time: O_TRUNC would then wipe its contents and
	// O_CREAT | O_EXCL would fail because it exists.
	vfdP->fileFlags = fileFlags & ~(O_CREAT | O_TRUNC | O_EXCL);
	vfdP->fileMode = fileMode;
	vfdP->seekPos = 0;
	vfdP->fileSize = 0;
	vfdP->fdstate = 0;
	vfdP->resowner = nullptr;
	return file;
}

// Tries the next temporary tablespace first, then the database's own tablespace, where failure is
// an ERROR. Files that outlive the transaction go straight to the latter, as the tablespace list
// is only valid within the transaction.
File
OpenTemporaryFile(bool interXact)
{
	File		file = 0;

	if (numTempTableSpaces > 0 && !interXact)
	{
		Oid			tblspcOid = GetNextTempTableSpace();

		if (tblspcOid != InvalidOid)
			file = OpenTemporaryFileInTablespace(tblspcOid, false);
	}
	if (file <= 0)
		file = OpenTemporaryFileInTablespace(
			OidIsValid(MyDatabaseTableSpace) ? MyDatabaseTableSpace : tablespace_oid::vq_default, true);

	VfdCache[file].fdstate |= VFD_DELETE_ON_CLOSE;
	if (!interXact)
	{
		// The flags are set before the resource owner is involved, so that if enlarging it raises
		// an error, the end of the transaction still finds and deletes the file.
		VfdCache[file].fdstate |= VFD_CLOSE_AT_TRANSACTION_END;
		transactionTempFilesOpen = true;
		/* The current resource owner closes it if the (sub)transaction ends first. */
		ResourceOwnerEnlargeFiles(CurrentResourceOwner);
		ResourceOwnerRememberFile(CurrentResourceOwner, file);
		VfdCache[file].resowner = CurrentResourceOwner;
	}
	return file;
}

// Closes the file, deletes it if it is temporary and frees its slot. The number may be handed out
// again right away and must not be used after this call.
void
FileClose(File file)
{
	Assert(file_is_valid(file));
	Vfd		   *vfdP = &VfdCache[file];

	/* A failed close is reported once the file is entirely gone. */
	int			close_errno = 0;

	if (!file_is_not_open(file))
	{
		UnlinkVfdFromRing(file);
		close_errno = forget_descriptor(vfdP);
	}

	if (vfdP->fdstate & VFD_DELETE_ON_CLOSE)
	{
		struct stat filestats;
		int			stat_errno;

		// Cleared first, so that an error raised further down cannot make CleanupTempFiles delete
		// the file a second time.
		vfdP->fdstate &= ~VFD_DELETE_ON_CLOSE;
		tempFilesTotalBytes -= static_cast<uint64>(vfdP->fileSize);
		vfdP->fileSize = 0;

		// The size has to be read before the unlink, while the path still leads to the file.
		int			stat_result = stat(vfdP->fileName, &filestats);

		stat_errno = errno;
		if (fd_sys_unlink(vfdP->fileName) != 0)
			elog(LOG, "could not unlink file \"%s\": %m", vfdP->fileName);
		if (stat_result == 0)
		{
			vqstat_report_tempfile(static_cast<uint64>(filestats.st_size));
			// log_temp_files is in kilobytes, with 0 logging every file and a negative value none.
			// Set to 10, a file of 10240 bytes is logged, while one of 10239 counts as 9 and is
			// not.
			if (log_temp_files >= 0 &&
				static_cast<uint64>(filestats.st_size) / 1024 >= static_cast<uint64>(log_temp_files))
				ereport(LOG,
						(errmsg("temporary file: path \"%s\", size %lu",
								vfdP->fileName, static_cast<unsigned long>(filestats.st_size))));
		}
		else
		{
			errno = stat_errno;
			elog(LOG, "could not stat file \"%s\": %m", vfdP->fileName);
		}
	}
	/* A transaction-temporary file leaves the resource owner that holds it. */
	if (vfdP->resowner != nullptr)
		ResourceOwnerForgetFile(static_cast<ResourceOwner>(vfdP->resowner), file);
	if (close_errno == 0)
	{
		ReleaseVfdSlot(file);
		return;
	}

	// ReleaseVfdSlot frees fileName, but the error message still needs it.
	char	   *name = pstrdup(vfdP->fileName);

	ReleaseVfdSlot(file);
	report_close_failure(name, close_errno);
}

int
FilePrefetch(File, off_t, int)
{
	return 0;
}

// Reads at the file's current position and returns the bytes read, 0 at end of file, or -1 with
// errno set. An interrupted read is repeated.
int
FileRead(File file, char *buffer, int amount)
{
	Assert(file_is_valid(file));
	if (AccessVfd(file) < 0)
		return -1;
	Vfd		   *vfdP = &VfdCache[file];

	for (;;)
	{
		ssize_t		returnCode = fd_sys_read(vfdP->fd, buffer, static_cast<size_t>(amount), vfdP->fileName);

		if (returnCode >= 0)
		{
			vfdP->seekPos += returnCode;
			return static_cast<int>(returnCode);
		}
		if (errno == EINTR)
			continue;
		vfdP->seekPos = -1;
		return -1;
	}
}

// Writes at the current position and returns the bytes written, which may be fewer than amount;
// errno is then set, so callers should compare the result with amount. Only writes past the
// recorded end of a temporary file count against temp_file_limit.
int
FileWrite(File file, const char *buffer, int amount)
{
	Assert(file_is_valid(file));
	if (AccessVfd(file) < 0)
		return -1;
	Vfd		   *vfdP = &VfdCache[file];

	if (temp_file_limit >= 0 && (vfdP->fdstate & VFD_DELETE_ON_CLOSE) && vfdP->seekPos >= 0)
	{
		off_t		newPos = vfdP->seekPos + amount;

		if (newPos > vfdP->fileSize)
		{
			// With a limit of 100 kB (102400 bytes), 98304 bytes in use and 8192 bytes written at
			// the end of a file, newTotal is 106496 and the write is refused before it touches the
			// disk.
			uint64		newTotal = tempFilesTotalBytes + static_cast<uint64>(newPos - vfdP->fileSize);

			if (newTotal > static_cast<uint64>(temp_file_limit) * 1024)
				ereport(ERROR,
						(errcode(ERRCODE_CONFIGURATION_LIMIT_EXCEEDED),
						 errmsg("temporary file size exceeds temp_file_limit (%dkB)",
								temp_file_limit)));
		}
	}

	for (;;)
	{
		errno = 0;
		ssize_t		returnCode = fd_sys_write(vfdP->fd, buffer, static_cast<size_t>(amount), vfdP->fileName);

		/* A short write that sets no errno means the disk is full. */
		if (returnCode != amount && errno == 0)
			errno = ENOSPC;
		if (returnCode >= 0)
		{
			vfdP->seekPos += returnCode;
			// Overwriting existing data leaves the totals alone; only the growth is added.
			if ((vfdP->fdstate & VFD_DELETE_ON_CLOSE) && vfdP->seekPos > vfdP->fileSize)
			{
				tempFilesTotalBytes += static_cast<uint64>(vfdP->seekPos - vfdP->fileSize);
				vfdP->fileSize = vfdP->seekPos;
			}
			return static_cast<int>(returnCode);
		}
		if (errno == EINTR)
			continue;
		vfdP->seekPos = -1;
		return -1;
	}
}

int
FileSync(File file)
{
	Assert(file_is_valid(file));
	if (AccessVfd(file) < 0)
		return -1;
	// Tested after AccessVfd, so a file that cannot be reopened is an error even with fsync turned
	// off.
	if (!enableFsync)
		return 0;
	return fd_sys_fsync(VfdCache[file].fd, VfdCache[file].fileName);
}

// Moves the position and returns the new one, or -1 if it is unknown. For a closed file, SEEK_SET
// and SEEK_CUR only change the remembered position, and ReopenVfd applies it.
off_t
FileSeek(File file, off_t offset, int whence)
{
	Assert(file_is_valid(file));
	Vfd		   *vfdP = &VfdCache[file];

	if (file_is_not_open(file))
	{
		switch (whence)
		{
			case SEEK_SET:
				if (offset < 0)
					elog(ERROR, "invalid seek offset: %lld", static_cast<long long>(offset));
				vfdP->seekPos = offset;
				break;
			case SEEK_CUR:
				if (vfdP->seekPos != -1)
					vfdP->seekPos += offset;
				break;
			case SEEK_END:
				// The end of the file is known only to the system, so this case has to open it.
				if (AccessVfd(file) < 0)
					return -1;
				vfdP->seekPos = fd_sys_lseek(vfdP->fd, offset, whence, vfdP->fileName);
				break;
			default:
				elog(ERROR, "invalid whence: %d", whence);
		}
	}
	else
	{
		switch (whence)
		{
			case SEEK_SET:
				if (offset < 0)
					elog(ERROR, "invalid seek offset: %lld", static_cast<long long>(offset));
				// Seeking to where the file already stands costs no system call, which helps
				// sequential access.
				if (vfdP->seekPos != offset)
					vfdP->seekPos = fd_sys_lseek(vfdP->fd, offset, whence, vfdP->fileName);
				break;
			case SEEK_CUR:
				// Offset 0 just asks for the position, answered from seekPos unless that is
				// unknown.
				if (offset != 0 || vfdP->seekPos == -1)
					vfdP->seekPos = fd_sys_lseek(vfdP->fd, offset, whence, vfdP->fileName);
				break;
			case SEEK_END:
				vfdP->seekPos = fd_sys_lseek(vfdP->fd, offset, whence, vfdP->fileName);
				break;
			default:
				elog(ERROR, "invalid whence: %d", whence);
		}
	}
	return vfdP->seekPos;
}

int
FileTruncate(File file, off_t offset)
{
	Assert(file_is_valid(file));
	if (AccessVfd(file) < 0)
		return -1;
	Vfd		   *vfdP = &VfdCache[file];
	int			returnCode = fd_sys_ftruncate(vfdP->fd, offset, vfdP->fileName);

	// Only temporary files have a nonzero fileSize, so others skip this. Cutting 24576 bytes to
	// 8192 gives 16384 back to the total.
	if (returnCode == 0 && vfdP->fileSize > offset)
	{
		tempFilesTotalBytes -= static_cast<uint64>(vfdP->fileSize - offset);
		vfdP->fileSize = offset;
	}
	return returnCode;
}

// Returns the slot's own string: it must not be changed or freed, and it is gone after FileClose.
char *
FilePathName(File file)
{
	Assert(file_is_valid(file));
	return VfdCache[file].fileName;
}

// Gives up the descriptors of all virtual files while keeping the files themselves valid: the next
// access reopens each at its remembered position.
void
closeAllVfds(void)
{
	for (Size i = 1; i < SizeVfdCache; i++)
		if (!file_is_not_open(static_cast<File>(i)))
			LruDelete(static_cast<File>(i));
}

/* ---------- temporary tablespaces ---------- */

void
SetTempTablespaces(Oid *tableSpaces, int numSpaces)
{
	// The array is kept, not copied: it must stay valid until AtEOXact_Files forgets it.
	tempTableSpaces = tableSpaces;
	numTempTableSpaces = numSpaces;
	/* Start at a random one, so that sessions spread over the list. */
	nextTempTableSpace = numSpaces > 1 ? static_cast<int>(vq_random() % numSpaces) : 0;
}

bool
TempTablespacesAreSet(void)
{
	return numTempTableSpaces >= 0;
}

// Walks the list round robin. With three entries and a start at 2 it returns entries 0, 1, 2, 0
// and so on; without a list it returns InvalidOid.
Oid
GetNextTempTableSpace(void)
{
	if (numTempTableSpaces > 0)
	{
		if (++nextTempTableSpace >= numTempTableSpaces)
			nextTempTableSpace = 0;
		return tempTableSpaces[nextTempTableSpace];
	}
	return InvalidOid;
}

/* ---------- allocated descriptors ---------- */

FILE *
AllocateFile(const char *name, const char *mode)
{
	if (!reserveAllocatedDesc())
		report_desc_limit("exceeded maxAllocatedDescs (%d) while trying to open file \"%s\"", name);
	CloseExcessVfds();

	// Room for a mode of up to six characters, the added "e" and the terminator: "rb+" becomes
	// "rb+e". A longer mode is refused with EINVAL.
	char		cmode[8];

	/* "e": close on exec, so that no child program inherits the stream. */
	if (vq_snprintf(cmode, sizeof cmode, "%se", mode) >= static_cast<int>(sizeof cmode))
	{
		errno = EINVAL;
		return nullptr;
	}
	FILE	   *file = open_with_retry([&]() -> FILE * {
		if (fd_fault_open_hit(name))
			return nullptr;
		return fopen(name, cmode);
	});

	if (file != nullptr)
		store_desc(DescKind::File, file, -1, 0, name);
	return file;
}

// Like fflush, but for a stream from AllocateFile it first lets the fault seam simulate a failed
// write.
int
FlushFile(FILE *file)
{
	for (int i = allocatedDescCount; --i >= 0;)
	{
		const AllocateDesc *desc = &allocatedDescs[i];

		if (desc->kind == DescKind::File && desc->desc.file == file &&
			fd_fault_stream_hit(FdFaultOp::Write, desc->name))
			return EOF;
	}
	return fflush(file);
}

// The result must be checked after writing, since fclose writes out the last buffered data. A
// stream not in the table is closed too, with a warning.
int
FreeFile(FILE *file)
{
	for (int i = allocatedDescCount; --i >= 0;)
	{
		AllocateDesc *desc = &allocatedDescs[i];

		if (desc->kind == DescKind::File && desc->desc.file == file)
			return FreeDesc(desc);
	}
	elog(WARNING, "file passed to FreeFile was not obtained from AllocateFile");
	return fclose(file);
}

/*
 * The command runs under /bin/sh with only descriptors 0-2 open (the pipe
 * end is one of them), every signal at its default action and none blocked:
 * it must not keep the shared-memory segment or a latch in use.
 */
FILE *
OpenPipeStream(const char *command, const char *mode)
{
	if (!reserveAllocatedDesc())
		report_desc_limit("exceeded maxAllocatedDescs (%d) while trying to execute command \"%s\"", command);
	CloseExcessVfds();

	bool		reading = mode[0] == 'r';

	if (mode[0] != 'r' && mode[0] != 'w')
	{
		errno = EINVAL;
		return nullptr;
	}
	// Text buffered so far should come out before anything the command prints.
	fflush(stdout);
	fflush(stderr);

	int			pipefd[2];

	// pipe2 needs two descriptors at once; mapping its result to 1 or -1 fits the rule that
	// negative means failure.
	if (open_with_retry([&] { return pipe2(pipefd, O_CLOEXEC) == 0 ? 1 : -1; }) < 0)
		return nullptr;

	pid_t		pid = vq_spawn_shell(command, reading ? pipefd[1] : pipefd[0], reading ? 1 : 0);
	int			rc = pid < 0 ? errno : 0;

	// The parent must drop the child's end: as long as it held the write end itself, reading would
	// never reach end of file.
	close(reading ? pipefd[1] : pipefd[0]);
	if (rc != 0)
	{
		close(reading ? pipefd[0] : pipefd[1]);
		errno = rc;
		return nullptr;
	}

	FILE	   *file = fdopen(reading ? pipefd[0] : pipefd[1], reading ? "r" : "w");

	if (file == nullptr)
	{
		int			save_errno = errno;

		close(reading ? pipefd[0] : pipefd[1]);
		// The command is already running; it is waited for so that it does not remain as a zombie.
		while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
			;
		errno = save_errno;
		return nullptr;
	}
	store_desc(DescKind::Pipe, file, -1, pid);
	return file;
}

// Returns the command's wait status, not its exit code, so it has to be decoded with WIFEXITED and
// the like; -1 means that waiting failed.
int
ClosePipeStream(FILE *file)
{
	for (int i = allocatedDescCount; --i >= 0;)
	{
		AllocateDesc *desc = &allocatedDescs[i];

		if (desc->kind == DescKind::Pipe && desc->desc.file == file)
			return FreeDesc(desc);
	}
	elog(WARNING, "file passed to ClosePipeStream was not obtained from OpenPipeStream");
	return fclose(file);
}

// Null with errno set on failure. The caller may pass that null straight to ReadDir, which reports
// it, provided errno has not changed in between.
DIR *
AllocateDir(const char *dirname)
{
	if (!reserveAllocatedDesc())
		report_desc_limit("exceeded maxAllocatedDescs (%d) while trying to open directory \"%s\"", dirname);
	CloseExcessVfds();

	DIR		   *dir = open_with_retry([&]() -> DIR * {
		if (fd_fault_open_hit(dirname))
			return nullptr;
		/* opendir opens with O_CLOEXEC itself. */
		return opendir(dirname);
	});

	if (dir != nullptr)
		store_desc(DescKind::Dir, dir, -1, 0);
	return dir;
}

struct dirent *
ReadDir(DIR *dir, const char *dirname)
{
	return ReadDirExtended(dir, dirname, ERROR);
}

// Returns the next entry, or null at the end. With an elevel below ERROR a failure is logged and
// also gives null, so the caller sees it as the end of the directory.
struct dirent *
ReadDirExtended(DIR *dir, const char *dirname, int elevel)
{
	if (dir == nullptr)
	{
		ereport(elevel,
				(errcode_for_file_access(),
				 errmsg("could not open directory \"%s\": %m", dirname)));
		return nullptr;
	}
	// readdir returns null both at the end and on an error; only errno tells them apart, and
	// readdir leaves it alone at the end.
	errno = 0;

	struct dirent *dent = readdir(dir);

	if (dent != nullptr)
		return dent;
	if (errno != 0)
		ereport(elevel,
				(errcode_for_file_access(),
				 errmsg("could not read directory \"%s\": %m", dirname)));
	return nullptr;
}

int
FreeDir(DIR *dir)
{
	// Accepts the null of a failed AllocateDir, so loops that rely on ReadDirExtended to report it
	// need no extra check.
	if (dir == nullptr)
		return 0;
	for (int i = allocatedDescCount; --i >= 0;)
	{
		AllocateDesc *desc = &allocatedDescs[i];

		if (desc->kind == DescKind::Dir && desc->desc.dir == dir)
			return FreeDesc(desc);
	}
	elog(WARNING, "dir passed to FreeDir was not obtained from AllocateDir");
	return closedir(dir);
}

// For a plain descriptor used briefly, as in copy_file: if an error skips the close, the end of
// the (sub)transaction does it. Returns -1 with errno set on failure.
int
OpenTransientFile(const char *fileName, int fileFlags, int fileMode)
{
	if (!reserveAllocatedDesc())
		report_desc_limit("exceeded maxAllocatedDescs (%d) while trying to open file \"%s\"", fileName);
	CloseExcessVfds();

	int			fd = BasicOpenFile(fileName, fileFlags, fileMode);

	if (fd >= 0)
		store_desc(DescKind::RawFd, nullptr, fd, 0, fileName);
	return fd;
}

int
CloseTransientFile(int fd)
{
	for (int i = allocatedDescCount; --i >= 0;)
	{
		AllocateDesc *desc = &allocatedDescs[i];

		if (desc->kind == DescKind::RawFd && desc->desc.fd == fd)
			return FreeDesc(desc);
	}
	elog(WARNING, "fd passed to CloseTransientFile was not obtained from OpenTransientFile");
	return fd_sys_close(fd, nullptr);
}

// On commit the subtransaction's descriptors pass to the parent, which then answers for them; on
// abort they are closed. Virtual files are not touched here.
void
AtEOSubXact_Files(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid)
{
	for (int i = 0; i < allocatedDescCount; i++)
	{
		if (allocatedDescs[i].create_subid != mySubid)
			continue;
		if (isCommit)
			allocatedDescs[i].create_subid = parentSubid;
		else
		{
			/* FreeDesc moved the last entry here: look at this slot again. */
			(void) FreeDesc(&allocatedDescs[i--]);
		}
	}
}

// Closes whatever the transaction left open and forgets the tablespace list, so that
// TempTablespacesAreSet is false until the next transaction sets one.
void
AtEOXact_Files(void)
{
	CleanupTempFiles(false);
	tempTableSpaces = nullptr;
	numTempTableSpaces = -1;
}

uint64
fd_temp_files_total_bytes(void)
{
	return tempFilesTotalBytes;
}

int
fd_open_vfd_count(void)
{
	return openVfdCount;
}

int
fd_allocated_desc_count(void)
{
	return allocatedDescCount;
}

int
fd_max_allocated_descs(void)
{
	return maxAllocatedDescs;
}
