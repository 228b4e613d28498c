/*
 * fd_fault.h
 *	  A test seam under the file layer: make the Nth open, read, write,
 *	  fsync, truncate, unlink, close, seek, mkdir, rmdir, symbolic link or
 *	  change of a file's mode or times from now on fail
 *	  with a chosen errno, so that every error path above it can be
 *	  exercised without a broken disk.
 *
 * Every system call of the file layer (virtual files, allocated
 * descriptors and streams, durable operations, the storage manager, buffered temporary
 * files, directory copies, the status logs) goes through these wrappers, and
 * so do the server's directory-tree removals (common/rmtree.h, whose server
 * build calls them) and its links, renames and removals that client
 * programs make through port/vq_dirmod.h.
 * With nothing armed they are the plain calls.  A fault may be limited to
 * paths containing a given text; calls on other paths (or without a path)
 * do not count, so a test can fail the sync of one file alone.
 */
#ifndef VQ_STORAGE_FD_FAULT_H
#define VQ_STORAGE_FD_FAULT_H

#include "c.h"

#include <cstdio>
#include <sys/types.h>

enum class FdFaultOp
{
	Open,						/* open, fopen, fdopen, opendir, dup2 onto a file */
	Read,						/* read and pread */
	Write,						/* write and pwrite */
	Fsync,						/* fsync and fdatasync */
	Truncate,
	Unlink,						/* unlink, rename and rmdir */
	Close,						/* close of a descriptor or a stream */
	Seek,						/* lseek */
	Mkdir,
	Attr,						/* chmod, fchmod and utime: a file's mode or times */
	Link,						/* symlink */
};

/* Arms a fault: call number nth (1 = the next matching one) fails with err. */
extern void fd_fault_arm(FdFaultOp op, int nth, int err, const char *path_contains = nullptr);
/* Disarms every fault. */
extern void fd_fault_clear(void);
/* Number of calls of op made since the last clear (whether or not they failed). */
extern int	fd_fault_calls(FdFaultOp op);

/* The wrappers; path is the file's path where the caller knows it. */
extern int	fd_sys_open(const char *path, int flags, mode_t mode);
extern ssize_t fd_sys_read(int fd, void *buf, size_t n, const char *path);
extern ssize_t fd_sys_write(int fd, const void *buf, size_t n, const char *path);
extern ssize_t fd_sys_pread(int fd, void *buf, size_t n, off_t offset, const char *path);
extern ssize_t fd_sys_pwrite(int fd, const void *buf, size_t n, off_t offset, const char *path);
extern int	fd_sys_fsync(int fd, const char *path);
extern int	fd_sys_ftruncate(int fd, off_t size, const char *path);
extern int	fd_sys_unlink(const char *path);
extern int	fd_sys_rename(const char *from, const char *to);
extern off_t fd_sys_lseek(int fd, off_t offset, int whence, const char *path);
extern int	fd_sys_mkdir(const char *path, mode_t mode);
extern int	fd_sys_rmdir(const char *path);
/* symlink(2): the link linkpath to target (the path the fault is matched on is linkpath). */
extern int	fd_sys_symlink(const char *target, const char *linkpath);
/* fdopen(3): a stream over a descriptor already open on the file at path. */
extern FILE *fd_sys_fdopen(int fd, const char *mode, const char *path);
extern int	fd_sys_chmod(const char *path, mode_t mode);
extern int	fd_sys_fchmod(int fd, mode_t mode, const char *path);
/* utime(2) with no times: the file's access and change times become now. */
extern int	fd_sys_utime(const char *path);
/* dup2(2): descriptor target (a standard stream) now writes to the file at path. */
extern int	fd_sys_dup2(int fd, int target, const char *path);
/*
 * fclose(3) of a stream that is not AllocateFile's.  As with close, the
 * stream is gone whatever this returns; an armed fault closes it first.
 */
extern int	fd_sys_fclose(FILE *fp, const char *path);

/*
 * close(2).  A failed close has still released the descriptor on Linux, so
 * an armed fault closes it too before it fails: the caller must forget the
 * number whatever this returns.
 */
extern int	fd_sys_close(int fd, const char *path);

/* True (errno set) when an armed open fault hits path: for fopen and opendir. */
extern bool fd_fault_open_hit(const char *path);

/*
 * True (errno set) when an armed fault of op hits path: for the writes
 * (at a flush) and the close of a stream of AllocateFile, which the C
 * library makes itself.
 */
extern bool fd_fault_stream_hit(FdFaultOp op, const char *path);

#endif /* VQ_STORAGE_FD_FAULT_H */
