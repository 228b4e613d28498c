/*
 * rmtree.cpp
 *	  Listing a directory and removing a directory tree (common/rmtree.h).
 *
 * Built into the server and, through a front-end palloc, into the client
 * programs.  The walk uses lstat, so a symbolic link (a tablespace link, for
 * one) is an entry like a file: it is unlinked, never descended into.
 *
 * In the server every directory is opened and every entry removed through
 * the file layer (allocated directories, storage/fd_fault.h), so that a
 * test can fail any step of a removal; the client programs make the plain
 * calls.
 */
#include "c.h"

#include "common/rmtree.h"
#include "port/vq_report.h"
#include "port/vq_snprintf.h"
#ifdef FRONTEND
#include "common/fe_memutils.h"
#else
#include "utils/palloc.h"
#endif

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef FRONTEND
#include "storage/fd.h"
#include "storage/fd_fault.h"
#endif

namespace
{

#ifdef FRONTEND
DIR *
open_dir(const char *path)
{
	return opendir(path);
}

int
close_dir(DIR *dir)
{
	return closedir(dir);
}

int
remove_file(const char *path)
{
	return unlink(path);
}

int
remove_dir(const char *path)
{
	return rmdir(path);
}
#else
DIR *
open_dir(const char *path)
{
	return AllocateDir(path);
}

int
close_dir(DIR *dir)
{
	return FreeDir(dir);
}

int
remove_file(const char *path)
{
	return fd_sys_unlink(path);
}

int
remove_dir(const char *path)
{
	return fd_sys_rmdir(path);
}
#endif

}								/* namespace */

char	  **
vqfnames(const char *path)
{
	DIR		   *dir = open_dir(path);

	if (dir == nullptr)
	{
		vq_port_report(VQ_REPORT_WARNING, "could not open directory \"%s\": %m", path);
		return nullptr;
	}

	int			fnsize = 200;
	int			numnames = 0;
	char	  **filenames = static_cast<char **>(palloc(fnsize * sizeof(char *)));
	struct dirent *file;

	errno = 0;
	while ((file = readdir(dir)) != nullptr)
	{
		if (strcmp(file->d_name, ".") != 0 && strcmp(file->d_name, "..") != 0)
		{
			/* One slot stays free for the terminating none. */
			if (numnames + 1 >= fnsize)
			{
				fnsize *= 2;
				filenames = static_cast<char **>(repalloc(filenames, fnsize * sizeof(char *)));
			}
			filenames[numnames++] = pstrdup(file->d_name);
		}
		errno = 0;
	}
	if (errno != 0)
		vq_port_report(VQ_REPORT_WARNING, "could not read directory \"%s\": %m", path);
	filenames[numnames] = nullptr;

	if (close_dir(dir) != 0)
		vq_port_report(VQ_REPORT_WARNING, "could not close directory \"%s\": %m", path);
	return filenames;
}

void
vqfnames_cleanup(char **filenames)
{
	for (char **fn = filenames; *fn != nullptr; fn++)
		pfree(*fn);
	pfree(filenames);
}

bool
rmtree(const char *path, bool rmtopdir)
{
	char	  **filenames = vqfnames(path);

	if (filenames == nullptr)
		return false;

	bool		result = true;
	char		pathbuf[MAXVQPATH];

	for (char **filename = filenames; *filename != nullptr; filename++)
	{
		struct stat statbuf;

		vq_snprintf(pathbuf, sizeof pathbuf, "%s/%s", path, *filename);

		/* lstat: a link is removed as itself, never followed. */
		if (lstat(pathbuf, &statbuf) != 0)
		{
			if (errno != ENOENT)
			{
				vq_port_report(VQ_REPORT_WARNING, "could not stat file or directory \"%s\": %m", pathbuf);
				result = false;
			}
			continue;
		}

		if (S_ISDIR(statbuf.st_mode))
		{
			if (!rmtree(pathbuf, true))
				result = false;
		}
		else if (remove_file(pathbuf) != 0 && errno != ENOENT)
		{
			vq_port_report(VQ_REPORT_WARNING, "could not remove file or directory \"%s\": %m", pathbuf);
			result = false;
		}
	}

	if (rmtopdir && remove_dir(path) != 0)
	{
		vq_port_report(VQ_REPORT_WARNING, "could not remove file or directory \"%s\": %m", path);
		result = false;
	}

	vqfnames_cleanup(filenames);
	return result;
}
