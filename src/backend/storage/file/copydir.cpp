/*
 * copydir.cpp
 *	  Copying a directory (a template database's) durably: every file is
 *	  copied, then every copy and finally the directory itself is flushed.
 *	  A half-copied destination stays for the caller to remove.
 */
#include "vortaq.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "miscadmin.h"
#include "port/vq_snprintf.h"
#include "storage/copydir.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "utils/guc.h"

namespace
{

// 65536 bytes: the size of the copy buffer and so the largest piece copy_file moves in one read
// and write.
constexpr Size kCopyBufSize = 8 * 8192;

}							/* namespace */

// todir must not exist yet, since mkdir fails on an existing directory and nothing is merged into
// one. Entries that are neither regular files nor directories, symbolic links among them, are
// passed over, and so are subdirectories unless recurse is set.
void
copydir(const char *fromdir, const char *todir, bool recurse)
{
	if (fd_sys_mkdir(todir, S_IRWXU) != 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not create directory \"%s\": %m", todir)));

	DIR		   *xldir = AllocateDir(fromdir);

	if (xldir == nullptr)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not open directory \"%s\": %m", fromdir)));

	struct dirent *xlde;

	while ((xlde = ReadDir(xldir, fromdir)) != nullptr)
	{
		char		fromfile[MAXVQPATH * 2];
		char		tofile[MAXVQPATH * 2];
		struct stat fst;

		InterruptCheck();
		// With recurse set, following ".." would climb out of fromdir, and "." would never end.
		if (strcmp(xlde->d_name, ".") == 0 || strcmp(xlde->d_name, "..") == 0)
			continue;
		vq_snprintf(fromfile, sizeof fromfile, "%s/%s", fromdir, xlde->d_name);
		vq_snprintf(tofile, sizeof tofile, "%s/%s", todir, xlde->d_name);
		// lstat looks at the entry itself, so a symbolic link fails both tests below and is never
		// followed.
		if (lstat(fromfile, &fst) < 0)
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not stat file \"%s\": %m", fromfile)));
		if (S_ISDIR(fst.st_mode))
		{
			// The nested call creates tofile and flushes everything it put there, which is why the
			// second pass below only handles regular files.
			if (recurse)
				copydir(fromfile, tofile, true);
		}
		else if (S_ISREG(fst.st_mode))
			copy_file(fromfile, tofile);
	}
	FreeDir(xldir);

	if (!enableFsync)
		return;

	// Flushing waits until every file is written, so the kernel can already be writing them out
	// while later ones are still being copied.
	xldir = AllocateDir(todir);
	if (xldir == nullptr)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not open directory \"%s\": %m", todir)));
	while ((xlde = ReadDir(xldir, todir)) != nullptr)
	{
		char		tofile[MAXVQPATH * 2];
		struct stat fst;

		if (strcmp(xlde->d_name, ".") == 0 || strcmp(xlde->d_name, "..") == 0)
			continue;
		vq_snprintf(tofile, sizeof tofile, "%s/%s", todir, xlde->d_name);
		if (lstat(tofile, &fst) < 0)
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not stat file \"%s\": %m", tofile)));
		if (S_ISREG(fst.st_mode))
			fsync_fname(tofile, false);
	}
	FreeDir(xldir);
	// Flushing the directory makes the new names durable, those of subdirectories included.
	fsync_fname(todir, true);
}

// Creates tofile, readable and writable by its owner only, and fills it from fromfile. It does not
// fsync: copydir does that in its second pass.
void
copy_file(const char *fromfile, const char *tofile)
{
	char	   *buffer = static_cast<char *>(palloc(kCopyBufSize));
	int			srcfd = OpenTransientFile(fromfile, O_RDONLY, 0);

	if (srcfd < 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not open file \"%s\": %m", fromfile)));

	// O_EXCL turns an existing tofile into an error instead of overwriting it.
	int			dstfd = OpenTransientFile(tofile, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);

	if (dstfd < 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not create file \"%s\": %m", tofile)));

	for (off_t offset = 0;; offset += kCopyBufSize)
	{
		InterruptCheck();

		ssize_t		nbytes = fd_sys_read(srcfd, buffer, kCopyBufSize, fromfile);

		if (nbytes < 0)
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not read file \"%s\": %m", fromfile)));
		if (nbytes == 0)
			break;
		// Cleared so that the test below can tell a short write, which leaves errno at 0, from a
		// failed one.
		errno = 0;
		if (fd_sys_write(dstfd, buffer, static_cast<size_t>(nbytes), tofile) != nbytes)
		{
			/* A short write that sets no errno means the disk is full. */
			if (errno == 0)
				errno = ENOSPC;
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not write to file \"%s\": %m", tofile)));
		}
		(void) vq_flush_data(dstfd, offset, nbytes);
	}
	// The close of the written file is checked because some file systems report a delayed write
	// error only then.
	if (CloseTransientFile(dstfd))
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not close file \"%s\": %m", tofile)));
	CloseTransientFile(srcfd);
	pfree(buffer);
}
