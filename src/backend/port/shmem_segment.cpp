/*
 * shmem_segment.cpp
 *	  The shared-memory segment (storage/vq_shmem.h).
 *
 * The segment's name comes from the device and inode of the data
 * directory.  Whether it is in use is asked of flock: every attached
 * process holds the open file that carries a shared lock, so an exclusive
 * non-blocking lock on a fresh open of the name succeeds only when no such
 * process is left.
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

namespace
{

Size		segment_size = 0;
/* True while this process has the segment mapped (a forked child inherits it). */
bool		segment_mapped = false;
/* The segment's name, known to its creator and the creator's forked children. */
char		segment_name[64];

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
 * 1 in use, 0 not in use or gone, -1 error (errno set).  With `remove`, a
 * segment nobody holds is removed while the test's exclusive lock keeps
 * other creators off it.
 */
int
segment_in_use(const char *name, bool remove)
{
	int			fd = shm_open(name, O_RDONLY, 0);

	if (fd < 0)
		return errno == ENOENT ? 0 : -1;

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
	int			fd = -1;
	int			tries = 0;

	form_segment_name(name, sizeof name);
	UsedShmemSegAddr = nullptr;

	for (;;)
	{
		fd = shm_open(name, O_CREAT | O_EXCL | O_RDWR, 0600);
		if (fd >= 0)
			break;
		if (errno != EEXIST)
			creation_failed("Failed system call was shm_open(size=%lu, name=%s).", name, size);

		/* One left behind by a server that is gone is removed: create anew. */
		int			in_use = segment_in_use(name, true);

		if (in_use < 0)
			creation_failed("Failed system call was flock(size=%lu, name=%s).", name, size);
		if (in_use == 0)
			continue;
		if (++tries >= 10)
			ereport(FATAL,
					(errmsg("pre-existing shared memory block is still in use"),
					 errhint("Check if there are any old server processes still running, and terminate them.")));
		/* A segment being released by a previous server can linger briefly. */
		vq_usleep(1000000L);
	}

	/* Every child inherits the segment, and with it the shared lock. */
	if (fcntl(fd, F_SETFD, 0) != 0 || flock(fd, LOCK_SH) != 0)
	{
		int			save_errno = errno;

		shm_unlink(name);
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
		shm_unlink(name);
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
		shm_unlink(name);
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
	segment_size = size;
	segment_mapped = true;
	strlcpy(segment_name, name, sizeof segment_name);
	on_shmem_exit(detach_callback, 0);
	return hdr;
}

bool
VQSharedMemoryIsInUse(unsigned long id1, unsigned long id2)
{
	char		name[64];

	form_segment_name(name, sizeof name);
	/* An error counts as in use: the caller then refuses to go on. */
	return segment_in_use(name, false) != 0;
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
	segment_name[0] = '\0';
	if (UsedShmemSegID >= 0)
		close(UsedShmemSegID);
	UsedShmemSegID = -1;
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
	if (UsedShmemSegID >= 0)
	{
		if (close(UsedShmemSegID) != 0)
			elog(LOG, "could not close handle to shared memory: error code %lu",
				 static_cast<unsigned long>(errno));
		UsedShmemSegID = -1;
	}
	/* The last one out removes the name; later creators then start afresh. */
	if (segment_name[0] != '\0')
	{
		(void) segment_in_use(segment_name, true);
		segment_name[0] = '\0';
	}
}
