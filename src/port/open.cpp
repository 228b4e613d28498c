/*
 * open.cpp
 *	  Opening files and streams, file status, and making and testing
 *	  directories (port/vq_file.h).
 *
 * Part of the portability library, shared with the client programs.
 */
#include "c.h"

#include "port/vq_file.h"

#include <dirent.h>
#include <unistd.h>

namespace
{

constexpr int hint_flags = VQ_O_RANDOM | VQ_O_SEQUENTIAL | VQ_O_SHORT_LIVED;
constexpr int known_flags = O_ACCMODE | O_APPEND | O_CREAT | O_TRUNC | O_EXCL | O_DSYNC |
	O_SYNC | O_DIRECT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_DIRECTORY | hint_flags;

}								/* namespace */

int
vqwin32_open(const char *path, int flags, mode_t mode)
{
	Assert((flags & ~known_flags) == 0);

	int			fd;

	do
		fd = open(path, (flags & ~hint_flags) | O_CLOEXEC, mode);
	while (fd < 0 && errno == EINTR);
	if (fd < 0)
		return -1;

	/* Hints: failures change nothing that matters. */
	if (flags & VQ_O_RANDOM)
		(void) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
	if (flags & VQ_O_SEQUENTIAL)
		(void) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
	return fd;
}

FILE *
vqwin32_fopen(const char *path, const char *mode)
{
	/*
	 * The first letter says what to do with the file, a '+' anywhere after
	 * it ("r+", "rb+", "a+") that it is read as well as written, as the C
	 * library's fopen takes the mode.
	 */
	bool		update = strchr(mode, '+') != nullptr;
	int			openmode;

	switch (mode[0])
	{
		case 'r':
			openmode = update ? O_RDWR : O_RDONLY;
			break;
		case 'w':
			openmode = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
			break;
		case 'a':
			openmode = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
			break;
		default:
			errno = EINVAL;
			return nullptr;
	}

	int			fd = vqwin32_open(path, openmode, 0666);

	if (fd < 0)
		return nullptr;

	FILE	   *fp = fdopen(fd, mode);

	if (fp == nullptr)
	{
		int			save_errno = errno;

		close(fd);
		errno = save_errno;
	}
	return fp;
}

int
vqwin32_safestat(const char *path, struct stat *buf)
{
	return stat(path, buf);
}

int
vq_check_dir(const char *dir)
{
	int			result = 1;
	DIR		   *chkdir = opendir(dir);

	if (chkdir == nullptr)
		return errno == ENOENT ? 0 : -1;

	struct dirent *file;

	errno = 0;
	while ((file = readdir(chkdir)) != nullptr)
	{
		if (strcmp(".", file->d_name) != 0 && strcmp("..", file->d_name) != 0)
		{
			result = 4;
			break;
		}
		errno = 0;
	}

	int			save_errno = errno;

	if (closedir(chkdir) != 0)
		return -1;
	errno = save_errno;
	return errno != 0 ? -1 : result;
}

int
vq_mkdir_p(char *path, int omode)
{
	char	   *p = path;
	int			retval = 0;

	/* Leading slash: the root always exists. */
	if (*p == '/')
		++p;

	/*
	 * Parents are made with at least owner write and execute, so that the
	 * next level can be made in them; the last one gets the caller's mode.
	 */
	mode_t		oumask = umask(0);
	mode_t		numask = oumask & ~(S_IWUSR | S_IXUSR);

	(void) umask(numask);

	bool		last = false;

	for (; !last; ++p)
	{
		if (p[0] == '\0')
			last = true;
		else if (p[0] != '/')
			continue;
		*p = '\0';
		if (!last && p[1] == '\0')
			last = true;

		if (last)
			(void) umask(oumask);

		struct stat sb;

		if (stat(path, &sb) == 0)
		{
			if (!S_ISDIR(sb.st_mode))
			{
				errno = last ? EEXIST : ENOTDIR;
				retval = -1;
				break;
			}
		}
		else if (mkdir(path, last ? omode : (S_IRWXU | S_IRWXG | S_IRWXO)) < 0)
		{
			retval = -1;
			break;
		}
		if (!last)
			*p = '/';
	}

	/* The mask comes back on every exit. */
	int			save_errno = errno;

	(void) umask(oumask);
	errno = save_errno;
	return retval;
}
