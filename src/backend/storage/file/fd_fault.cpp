/*
 * fd_fault.cpp
 *	  The fault seam under the file layer (see storage/fd_fault.h).  One
 *	  armed fault per operation; a process-local counter decides which call
 *	  fails.  Costs one branch per call when nothing is armed.
 */
#include "vortaq.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>
#include <unistd.h>

#include "port/vq_strings.h"
#include "storage/fd_fault.h"

namespace
{

// Sizes the table by the last enumerator, so Link must stay last in FdFaultOp: an operation added
// after it would index past the end of faults.
constexpr int kOps = static_cast<int>(FdFaultOp::Link) + 1;

struct Fault
{
	int			remaining = 0;	/* 0 = not armed */
	int			err = 0;
	// Substring a call's path must contain; empty matches every call.
	char		path[256] = {0};
	// Counts every call while nothing is armed, but only calls that match the path while a fault
	// is.
	int			calls = 0;
};

Fault		faults[kOps];

/* Counts the call; true (errno set) when it is the one to fail. */
bool
hit(FdFaultOp op, const char *path)
{
	Fault	   &f = faults[static_cast<int>(op)];

	if (f.remaining == 0)
	{
		f.calls++;
		return false;
	}
	// A call without a path cannot match a filter. A call that does not match is not counted and
	// leaves the countdown alone.
	if (f.path[0] != '\0' && (path == nullptr || strstr(path, f.path) == nullptr))
		return false;
	f.calls++;
	// Armed with nth 3, remaining goes 3, 2, 1, 0: the third matching call fails, and the 0 left
	// behind disarms the fault, so the fourth goes through.
	if (--f.remaining > 0)
		return false;
	errno = f.err;
	return true;
}

}							/* namespace */

// Replaces any fault still armed for the operation; nth 0 disarms it. The call count is kept, and
// a filter longer than 255 characters is cut.
void
fd_fault_arm(FdFaultOp op, int nth, int err, const char *path_contains)
{
	Fault	   &f = faults[static_cast<int>(op)];

	f.remaining = nth;
	f.err = err;
	f.path[0] = '\0';
	if (path_contains != nullptr)
		strlcpy(f.path, path_contains, sizeof f.path);
}

// Zeroes the call counts along with the faults.
void
fd_fault_clear(void)
{
	for (Fault &f : faults)
		f = Fault();
}

int
fd_fault_calls(FdFaultOp op)
{
	return faults[static_cast<int>(op)].calls;
}

bool
fd_fault_open_hit(const char *path)
{
	return hit(FdFaultOp::Open, path);
}

// Only reports the hit, with errno set; the stream operation itself is left to the caller.
bool
fd_fault_stream_hit(FdFaultOp op, const char *path)
{
	return hit(op, path);
}

int
fd_sys_open(const char *path, int flags, mode_t mode)
{
	if (hit(FdFaultOp::Open, path))
		return -1;
	return open(path, flags | O_CLOEXEC, mode);
}

ssize_t
fd_sys_read(int fd, void *buf, size_t n, const char *path)
{
	if (hit(FdFaultOp::Read, path))
		return -1;
	return read(fd, buf, n);
}

ssize_t
fd_sys_write(int fd, const void *buf, size_t n, const char *path)
{
	if (hit(FdFaultOp::Write, path))
		return -1;
	return write(fd, buf, n);
}

int
fd_sys_fsync(int fd, const char *path)
{
	if (hit(FdFaultOp::Fsync, path))
		return -1;
	return fsync(fd);
}

int
fd_sys_ftruncate(int fd, off_t size, const char *path)
{
	if (hit(FdFaultOp::Truncate, path))
		return -1;
	return ftruncate(fd, size);
}

int
fd_sys_unlink(const char *path)
{
	if (hit(FdFaultOp::Unlink, path))
		return -1;
	return unlink(path);
}

// Shares the countdown of unlink and rmdir, and the filter sees the new name, not the old one.
int
fd_sys_rename(const char *from, const char *to)
{
	if (hit(FdFaultOp::Unlink, to))
		return -1;
	return rename(from, to);
}

// Draws on the same countdown as fd_sys_read.
ssize_t
fd_sys_pread(int fd, void *buf, size_t n, off_t offset, const char *path)
{
	if (hit(FdFaultOp::Read, path))
		return -1;
	return pread(fd, buf, n, offset);
}

ssize_t
fd_sys_pwrite(int fd, const void *buf, size_t n, off_t offset, const char *path)
{
	if (hit(FdFaultOp::Write, path))
		return -1;
	return pwrite(fd, buf, n, offset);
}

off_t
fd_sys_lseek(int fd, off_t offset, int whence, const char *path)
{
	if (hit(FdFaultOp::Seek, path))
		return -1;
	return lseek(fd, offset, whence);
}

int
fd_sys_mkdir(const char *path, mode_t mode)
{
	if (hit(FdFaultOp::Mkdir, path))
		return -1;
	return mkdir(path, mode);
}

int
fd_sys_rmdir(const char *path)
{
	if (hit(FdFaultOp::Unlink, path))
		return -1;
	return rmdir(path);
}

// The filter is matched against the link's own path, not its target.
int
fd_sys_symlink(const char *target, const char *linkpath)
{
	if (hit(FdFaultOp::Link, linkpath))
		return -1;
	return symlink(target, linkpath);
}

// On a hit fd stays open and still belongs to the caller.
FILE *
fd_sys_fdopen(int fd, const char *mode, const char *path)
{
	if (hit(FdFaultOp::Open, path))
		return nullptr;
	return fdopen(fd, mode);
}

int
fd_sys_close(int fd, const char *path)
{
	if (hit(FdFaultOp::Close, path))
	{
		// The real close may overwrite errno, so the injected value is saved and put back.
		int			err = errno;

		/* As on Linux: the number is released even though close fails. */
		(void) close(fd);
		errno = err;
		return -1;
	}
	return close(fd);
}

int
fd_sys_chmod(const char *path, mode_t mode)
{
	if (hit(FdFaultOp::Attr, path))
		return -1;
	return chmod(path, mode);
}

int
fd_sys_fchmod(int fd, mode_t mode, const char *path)
{
	if (hit(FdFaultOp::Attr, path))
		return -1;
	return fchmod(fd, mode);
}

int
fd_sys_utime(const char *path)
{
	if (hit(FdFaultOp::Attr, path))
		return -1;
	return utime(path, nullptr);
}

// Counted as an open; on a hit target is left as it was.
int
fd_sys_dup2(int fd, int target, const char *path)
{
	if (hit(FdFaultOp::Open, path))
		return -1;
	return dup2(fd, target);
}

// On a hit the stream is still flushed and freed, so fp must not be used again whatever the
// result.
int
fd_sys_fclose(FILE *fp, const char *path)
{
	if (hit(FdFaultOp::Close, path))
	{
		int			err = errno;

		(void) fclose(fp);
		errno = err;
		return -1;
	}
	return fclose(fp);
}
