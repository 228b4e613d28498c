/*
 * shmem_segment.cpp
 *	  The shared-memory segment (storage/vq_shmem.h).
 *
 * The segment is an anonymous memory file: no name outlives the processes
 * that hold it, whether they exit or are killed.  Whether an old server's
 * processes are still there is asked of flock on the data directory: every
 * attached process holds the open directory that carries a shared lock, so
 * an exclusive non-blocking lock on a fresh open of the directory succeeds
 * only when no such process is left.  A segment that an earlier server left
 * under the name "/vortaq.<dev>.<inode>" of the directory counts as in use
 * while held and is removed at the next start once nobody holds it.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_signal.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/vq_shmem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

void	   *UsedShmemSegAddr = nullptr;
int			UsedShmemSegID = -1;
int			UsedShmemLockID = -1;

namespace
{

Size		segment_size = 0;
/* True while this process has the segment mapped (a forked child inherits it). */
bool		segment_mapped = false;

/* Closes a descriptor of the segment's and forgets it; a failure is logged with `what`. */
void
close_descriptor(int *fd, const char *what)
{
	if (*fd < 0)
		return;
	if (close(*fd) != 0)
		elog(LOG, "%s: error code %lu", what, static_cast<unsigned long>(errno));
	*fd = -1;
}

void
form_segment_name(char *name, size_t size)
{
	struct stat st;

	if (DataDir == nullptr || stat(DataDir, &st) != 0)
		ereport(FATAL,
				(errmsg("could not generate full pathname for datadir %s: error code %lu",
						DataDir ? DataDir : "", static_cast<unsigned long>(errno))));
	vq_snprintf(name, size, "/vortaq.%lx.%lx", static_cast<unsigned long>(st.st_dev),
				static_cast<unsigned long>(st.st_ino));
}

/*
 * Whether a segment that an earlier server of this data directory left
 * under its name is still held: 1 in use, 0 not in use or gone, -1 error
 * (errno set).  With `remove`, one nobody holds is removed while the test's
 * exclusive lock keeps other creators off it.
 */
int
named_segment_in_use(bool remove)
{
	char		name[64];

	form_segment_name(name, sizeof name);

	int			fd = shm_open(name, O_RDONLY, 0);

	/*
	 * A name we may not open belongs to a server of another account, which
	 * cannot be running on this data directory: whether a server here is
	 * still running is the directory lock's question.
	 */
	if (fd < 0)
		return errno == ENOENT || errno == EACCES ? 0 : -1;

	int			rc = flock(fd, LOCK_EX | LOCK_NB);
	int			save_errno = errno;

	if (rc == 0 && remove && shm_unlink(name) != 0 && errno != ENOENT)
	{
		save_errno = errno;
		rc = -2;
	}
	close(fd);
	if (rc == 0)
		return 0;
	if (rc == -1 && save_errno == EWOULDBLOCK)
		return 1;
	errno = save_errno;
	return -1;
}

/*
 * Tries to take the data directory's lock exclusively: the descriptor
 * that holds it, -2 while some process of a server still holds it shared,
 * -1 on an error (errno set).
 */
int
lock_data_directory(void)
{
	int			fd = open(DataDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);

	if (fd < 0)
		return -1;
	if (flock(fd, LOCK_EX | LOCK_NB) == 0)
		return fd;

	const int	save_errno = errno;

	close(fd);
	errno = save_errno;
	return save_errno == EWOULDBLOCK ? -2 : -1;
}

[[noreturn]] void
creation_failed(const char *detail_fmt, const char *name, Size size)
{
	int			save_errno = errno;

	ereport(FATAL,
			(errmsg("could not create shared memory segment: error code %lu",
					static_cast<unsigned long>(save_errno)),
			 errdetail(detail_fmt, size, name)));
}

void
detach_callback(int code, Datum arg)
{
	VQSharedMemoryDetach();
}

}								/* namespace */

SharedMemoryHeader *
VQSharedMemoryCreate(Size size, bool make_private, int port)
{
	char		name[64];
	int			lockfd = -1;
	int			tries = 0;

	form_segment_name(name, sizeof name);
	UsedShmemSegAddr = nullptr;

	/*
	 * The data directory's lock, held shared by every process of a server
	 * that has the segment, says whether an old server's process is still
	 * there; so does a segment an earlier server left under the name, which
	 * is removed once nobody holds it.
	 */
	for (;;)
	{
		int			in_use = named_segment_in_use(true);

		if (in_use < 0)
			creation_failed("Failed system call was flock(size=%lu, name=%s).", name, size);
		if (in_use == 0)
		{
			lockfd = lock_data_directory();
			if (lockfd >= 0)
				break;
			if (lockfd == -1)
				creation_failed("Failed system call was flock(size=%lu, name=%s).", name, size);
		}
		if (++tries >= 10)
			ereport(FATAL,
					(errmsg("pre-existing shared memory block is still in use"),
					 errhint("Check if there are any old server processes still running, and terminate them.")));
		/* A segment being released by a previous server can linger briefly. */
		vq_usleep(1000000L);
	}

	/*
	 * The segment has no name: it lives exactly as long as a process holds
	 * its descriptor, however the processes end.  Every child inherits the
	 * descriptor and the directory's lock.
	 */
	int			fd = memfd_create("vortaq shared memory", MFD_CLOEXEC);

	if (fd < 0)
	{
		close(lockfd);
		creation_failed("Failed system call was memfd_create(size=%lu, name=%s).", name, size);
	}
	if (fcntl(fd, F_SETFD, 0) != 0 || fcntl(lockfd, F_SETFD, 0) != 0 || flock(lockfd, LOCK_SH) != 0)
	{
		int			save_errno = errno;

		close(fd);
		close(lockfd);
		errno = save_errno;
		creation_failed("Failed system call was flock(size=%lu, name=%s).", name, size);
	}
	int			rc = ftruncate(fd, static_cast<off_t>(size));

	if (rc == 0)
		rc = posix_fallocate(fd, 0, static_cast<off_t>(size));
	if (rc != 0)
	{
		/* posix_fallocate returns its error instead of setting errno. */
		int			save_errno = rc > 0 ? rc : errno;

		close(fd);
		close(lockfd);
		errno = save_errno;
		creation_failed("Failed system call was ftruncate(size=%lu, name=%s).", name, size);
	}

	void	   *addr = mmap(VQ_SHMEM_BASE_ADDRESS, size, PROT_READ | PROT_WRITE,
							MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);

	if (addr != MAP_FAILED && addr != VQ_SHMEM_BASE_ADDRESS)
	{
		/* An old kernel took the address as a hint only. */
		munmap(addr, size);
		addr = MAP_FAILED;
	}
	if (addr == MAP_FAILED)
		addr = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (addr == MAP_FAILED)
	{
		int			save_errno = errno;

		close(fd);
		close(lockfd);
		errno = save_errno;
		creation_failed("Failed system call was mmap(size=%lu, name=%s).", name, size);
	}

	SharedMemoryHeader *hdr = static_cast<SharedMemoryHeader *>(addr);

	hdr->magic = VQShmemMagic;
	hdr->creatorPID = getpid();
	hdr->totalsize = size;
	hdr->freeoffset = MAXALIGN(sizeof(SharedMemoryHeader));
	hdr->index = nullptr;

	UsedShmemSegAddr = addr;
	UsedShmemSegID = fd;
	UsedShmemLockID = lockfd;
	segment_size = size;
	segment_mapped = true;
	on_shmem_exit(detach_callback, 0);
	return hdr;
}

bool
VQSharedMemoryIsInUse(unsigned long id1, unsigned long id2)
{
	/* An error counts as in use: the caller then refuses to go on. */
	if (named_segment_in_use(false) != 0)
		return true;

	const int	lockfd = lock_data_directory();

	if (lockfd < 0)
		return true;
	close(lockfd);
	return false;
}

void
VQSharedMemoryReAttach(void)
{
	struct stat st;
	void	   *want = UsedShmemSegAddr;

	Assert(want != nullptr && !segment_mapped);
	if (fstat(UsedShmemSegID, &st) != 0)
		ereport(FATAL,
				(errmsg("could not reattach to shared memory (key=%p, addr=%p): error code %lu",
						reinterpret_cast<void *>(static_cast<intptr_t>(UsedShmemSegID)), want,
						static_cast<unsigned long>(errno))));

	Size		size = static_cast<Size>(st.st_size);
	void	   *addr = mmap(want, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE,
							UsedShmemSegID, 0);

	if (addr == MAP_FAILED)
		ereport(FATAL,
				(errmsg("could not reattach to shared memory (key=%p, addr=%p): error code %lu",
						reinterpret_cast<void *>(static_cast<intptr_t>(UsedShmemSegID)), want,
						static_cast<unsigned long>(errno))));
	if (addr != want)
	{
		munmap(addr, size);
		ereport(FATAL,
				(errmsg("reattaching to shared memory returned unexpected address (got %p, expected %p)",
						addr, want)));
	}
	segment_mapped = true;
	segment_size = size;

	const SharedMemoryHeader *hdr = static_cast<const SharedMemoryHeader *>(addr);

	if (size < sizeof(SharedMemoryHeader) || hdr->magic != VQShmemMagic)
		ereport(FATAL,
				(errmsg("reattaching to shared memory returned non-Vortaq memory")));
	on_shmem_exit(detach_callback, 0);
}

void
VQSharedMemoryNoReAttach(void)
{
	/* A forked child has the creator's mapping; a new instance has none. */
	if (segment_mapped)
		munmap(UsedShmemSegAddr, segment_size);
	segment_mapped = false;
	UsedShmemSegAddr = nullptr;
	/* Neither the segment nor the directory's lock is held by this process any longer. */
	if (UsedShmemSegID >= 0)
		close(UsedShmemSegID);
	UsedShmemSegID = -1;
	if (UsedShmemLockID >= 0)
		close(UsedShmemLockID);
	UsedShmemLockID = -1;
}

void
VQSharedMemoryDetach(void)
{
	if (segment_mapped)
	{
		if (munmap(UsedShmemSegAddr, segment_size) != 0)
			elog(LOG, "could not unmap view of shared memory: error code %lu",
				 static_cast<unsigned long>(errno));
		segment_mapped = false;
	}
	UsedShmemSegAddr = nullptr;
	/* The wake-ups of the latches that lived in it go with the segment. */
	latch_close_shared_events();
	close_descriptor(&UsedShmemSegID, "could not close handle to shared memory");
	/* The last holder of the directory's lock lets a new server start at once. */
	close_descriptor(&UsedShmemLockID, "could not close the data directory's lock");
}
