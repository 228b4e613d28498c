/*
 * fd_durable.cpp
 *	  Making file changes survive an operating-system crash: flushing files
 *	  and directories, durable renames, the flush of the whole data
 *	  directory before crash recovery, and the start-up sweep of leftover
 *	  temporary files.
 *
 * On Linux a directory is opened read-only and fsynced like a file; a new,
 * renamed or removed name is durable only once its directory is.  Only
 * EBADF and EINVAL from fsync on a directory (file systems that do not
 * support it) are ignored.
 */
#include "vortaq.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalog/catversion.h"
#include "common/relpath.h"
#include "miscadmin.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "utils/guc.h"

namespace
{

int
fsync_if_enabled(int fd, const char *path)
{
	if (!enableFsync)
		return 0;
	return fd_sys_fsync(fd, path);
}

/* fsync_fname_ext with a level of its own for the open and for the fsync. */
int
fsync_fname_levels(const char *fname, bool isdir, bool ignore_perm, int open_level, int sync_level)
{
	int			flags = isdir ? (O_RDONLY | O_DIRECTORY) : O_RDWR;
	int			fd = OpenTransientFile(fname, flags, 0);

	if (fd < 0)
	{
		if (ignore_perm && errno == EACCES)
			return 0;
		ereport(open_level,
				(errcode_for_file_access(),
				 errmsg("could not open file \"%s\": %m", fname)));
		return -1;
	}

	int			returncode = fsync_if_enabled(fd, fname);

	/* Some file systems cannot fsync a directory; that is not a failure. */
	if (returncode != 0 && !(isdir && (errno == EBADF || errno == EINVAL)))
	{
		int			save_errno = errno;

		(void) CloseTransientFile(fd);
		errno = save_errno;
		ereport(sync_level,
				(errcode_for_file_access(),
				 errmsg("could not fsync file \"%s\": %m", fname)));
		return -1;
	}
	(void) CloseTransientFile(fd);
	return 0;
}

using WalkAction = void (*)(const char *path, bool isdir, int elevel);

void
walkdir(const char *path, WalkAction action, bool process_symlinks, int elevel)
{
	DIR		   *dir = AllocateDir(path);

	if (dir == nullptr)
	{
		ereport(elevel,
				(errcode_for_file_access(),
				 errmsg("could not open directory \"%s\": %m", path)));
		return;
	}

	struct dirent *de;

	while ((de = ReadDirExtended(dir, path, elevel)) != nullptr)
	{
		char		subpath[MAXVQPATH * 2];
		struct stat fst;
		int			sret;

		InterruptCheck();
		if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
			continue;
		vq_snprintf(subpath, sizeof subpath, "%s/%s", path, de->d_name);
		sret = process_symlinks ? stat(subpath, &fst) : lstat(subpath, &fst);
		if (sret < 0)
		{
			ereport(elevel,
					(errcode_for_file_access(),
					 errmsg("could not stat file \"%s\": %m", subpath)));
			continue;
		}
		if (S_ISREG(fst.st_mode))
			action(subpath, false, elevel);
		else if (S_ISDIR(fst.st_mode))
			walkdir(subpath, action, false, elevel);
	}
	FreeDir(dir);
	action(path, true, elevel);
}

/*
 * A file that cannot be opened is only logged, but a failed fsync of a
 * regular file is a PANIC: the kernel may have dropped the dirty pages it
 * could not write, and recovery's checkpoint would then take them for
 * durable and move past the WAL that could bring them back.
 */
void
SyncDataDirectoryEntry(const char *path, bool isdir, int elevel)
{
	(void) fsync_fname_levels(path, isdir, true, elevel, isdir ? elevel : PANIC);
}

void
RemoveVqTempFilesInDir(const char *tmpdirname)
{
	DIR		   *temp_dir = AllocateDir(tmpdirname);

	if (temp_dir == nullptr)
	{
		if (errno != ENOENT)
			elog(LOG, "could not open temporary-files directory \"%s\": %m", tmpdirname);
		return;
	}

	struct dirent *temp_de;

	while ((temp_de = ReadDirExtended(temp_dir, tmpdirname, LOG)) != nullptr)
	{
		char		rm_path[MAXVQPATH * 2];

		if (strcmp(temp_de->d_name, ".") == 0 || strcmp(temp_de->d_name, "..") == 0)
			continue;
		vq_snprintf(rm_path, sizeof rm_path, "%s/%s", tmpdirname, temp_de->d_name);
		if (strncmp(temp_de->d_name, VQ_TEMP_FILE_PREFIX, strlen(VQ_TEMP_FILE_PREFIX)) == 0)
			(void) fd_sys_unlink(rm_path);
		else
			elog(LOG, "unexpected file found in temporary-files directory: \"%s\"", rm_path);
	}
	FreeDir(temp_dir);
}

bool
all_digits(const char *name)
{
	if (name[0] == '\0')
		return false;
	return strspn(name, "0123456789") == strlen(name);
}

void
RemoveVqTempRelationFilesInDbspace(const char *dbspacedirname)
{
	DIR		   *dbspace_dir = AllocateDir(dbspacedirname);

	if (dbspace_dir == nullptr)
	{
		elog(LOG, "could not open dbspace directory \"%s\": %m", dbspacedirname);
		return;
	}

	struct dirent *de;

	while ((de = ReadDirExtended(dbspace_dir, dbspacedirname, LOG)) != nullptr)
	{
		char		rm_path[MAXVQPATH * 2];

		if (!IsTempRelationFileName(de->d_name))
			continue;
		vq_snprintf(rm_path, sizeof rm_path, "%s/%s", dbspacedirname, de->d_name);
		(void) fd_sys_unlink(rm_path);
	}
	FreeDir(dbspace_dir);
}

void
RemoveVqTempRelationFiles(const char *tsdirname)
{
	DIR		   *ts_dir = AllocateDir(tsdirname);

	if (ts_dir == nullptr)
	{
		if (errno != ENOENT)
			elog(LOG, "could not open tablespace directory \"%s\": %m", tsdirname);
		return;
	}

	struct dirent *de;

	while ((de = ReadDirExtended(ts_dir, tsdirname, LOG)) != nullptr)
	{
		char		dbspace_path[MAXVQPATH * 2];

		if (!all_digits(de->d_name))
			continue;
		vq_snprintf(dbspace_path, sizeof dbspace_path, "%s/%s", tsdirname, de->d_name);
		RemoveVqTempRelationFilesInDbspace(dbspace_path);
	}
	FreeDir(ts_dir);
}

}							/* namespace */

int
vq_fsync(int fd, const char *path)
{
	return fsync_if_enabled(fd, path);
}

int
vq_fsync_no_writethrough(int fd, const char *path)
{
	return fsync_if_enabled(fd, path);
}

int
vq_fsync_writethrough(int fd, const char *path)
{
	return fsync_if_enabled(fd, path);
}

int
vq_fdatasync(int fd, const char *path)
{
	return fsync_if_enabled(fd, path);
}

int
vq_flush_data(int, off_t, off_t)
{
	return 0;
}

void
fsync_fname(const char *fname, bool isdir)
{
	(void) fsync_fname_ext(fname, isdir, false, ERROR);
}

int
fsync_fname_ext(const char *fname, bool isdir, bool ignore_perm, int elevel)
{
	return fsync_fname_levels(fname, isdir, ignore_perm, elevel, elevel);
}

int
FsyncParentDirectory(const char *path, int elevel)
{
	char		parentpath[MAXVQPATH];

	strlcpy(parentpath, path, sizeof parentpath);

	char	   *sep = strrchr(parentpath, '/');

	if (sep == nullptr)
		strlcpy(parentpath, ".", sizeof parentpath);
	else if (sep == parentpath)
		sep[1] = '\0';
	else
		*sep = '\0';
	return fsync_fname_ext(parentpath, true, false, elevel);
}

/*
 * Renames and then makes the new name durable: the file under its new name
 * and the directory entry that holds it.
 */
static int
rename_and_sync(const char *oldfile, const char *newfile, int elevel)
{
	if (fd_sys_rename(oldfile, newfile) < 0)
	{
		ereport(elevel,
				(errcode_for_file_access(),
				 errmsg("could not rename file \"%s\" to \"%s\": %m", oldfile, newfile)));
		return -1;
	}
	if (fsync_fname_ext(newfile, false, false, elevel) != 0)
		return -1;
	if (FsyncParentDirectory(newfile, elevel) != 0)
		return -1;
	return 0;
}

int
durable_rename(const char *oldfile, const char *newfile, int elevel)
{
	/* The old file's contents must be on disk before its new name is. */
	if (fsync_fname_ext(oldfile, false, false, elevel) != 0)
		return -1;

	int			fd = OpenTransientFile(newfile, O_RDWR, 0);

	if (fd < 0)
	{
		if (errno != ENOENT)
		{
			ereport(elevel,
					(errcode_for_file_access(),
					 errmsg("could not open file \"%s\": %m", newfile)));
			return -1;
		}
	}
	else
	{
		if (fsync_if_enabled(fd, newfile) != 0)
		{
			int			save_errno = errno;

			CloseTransientFile(fd);
			errno = save_errno;
			ereport(elevel,
					(errcode_for_file_access(),
					 errmsg("could not fsync file \"%s\": %m", newfile)));
			return -1;
		}
		CloseTransientFile(fd);
	}

	return rename_and_sync(oldfile, newfile, elevel);
}

int
durable_link_or_rename(const char *oldfile, const char *newfile, int elevel)
{
	if (fsync_fname_ext(oldfile, false, false, elevel) != 0)
		return -1;
	return rename_and_sync(oldfile, newfile, elevel);
}

void
SyncDataDirectory(void)
{
	if (!enableFsync)
		return;

	struct stat st;
	bool		xlog_is_symlink = lstat("vq_xlog", &st) == 0 && S_ISLNK(st.st_mode);

	walkdir(".", SyncDataDirectoryEntry, false, LOG);
	if (xlog_is_symlink)
		walkdir("vq_xlog", SyncDataDirectoryEntry, false, LOG);
	walkdir("vq_tblspc", SyncDataDirectoryEntry, true, LOG);
}

void
RemoveVqTempFiles(void)
{
	char		temp_path[MAXVQPATH * 2];

	vq_snprintf(temp_path, sizeof temp_path, "base/%s", VQ_TEMP_FILES_DIR);
	RemoveVqTempFilesInDir(temp_path);
	RemoveVqTempRelationFiles("base");

	DIR		   *spc_dir = AllocateDir("vq_tblspc");

	if (spc_dir != nullptr)
	{
		struct dirent *spc_de;

		while ((spc_de = ReadDirExtended(spc_dir, "vq_tblspc", LOG)) != nullptr)
		{
			if (strcmp(spc_de->d_name, ".") == 0 || strcmp(spc_de->d_name, "..") == 0)
				continue;
			vq_snprintf(temp_path, sizeof temp_path, "vq_tblspc/%s/%s/%s",
						spc_de->d_name, TABLESPACE_VERSION_DIRECTORY, VQ_TEMP_FILES_DIR);
			RemoveVqTempFilesInDir(temp_path);
			vq_snprintf(temp_path, sizeof temp_path, "vq_tblspc/%s/%s",
						spc_de->d_name, TABLESPACE_VERSION_DIRECTORY);
			RemoveVqTempRelationFiles(temp_path);
		}
		FreeDir(spc_dir);
	}
	RemoveVqTempFilesInDir(VQ_TEMP_FILES_DIR);
}

bool
IsTempRelationFileName(const char *name)
{
	if (name[0] != 't')
		return false;
	int			pos = 1;

	if (!isdigit(static_cast<unsigned char>(name[pos])))
		return false;
	while (isdigit(static_cast<unsigned char>(name[pos])))
		++pos;
	if (name[pos] != '_')
		return false;
	++pos;
	if (!isdigit(static_cast<unsigned char>(name[pos])))
		return false;
	while (isdigit(static_cast<unsigned char>(name[pos])))
		++pos;
	if (name[pos] == '_')
	{
		int			forkchar = forkname_chars(&name[pos + 1], nullptr);

		if (forkchar <= 0)
			return false;
		pos += forkchar + 1;
	}
	if (name[pos] == '.')
	{
		if (!isdigit(static_cast<unsigned char>(name[pos + 1])))
			return false;
		++pos;
		while (isdigit(static_cast<unsigned char>(name[pos])))
			++pos;
	}
	return name[pos] == '\0';
}
