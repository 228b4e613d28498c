/*
 * dirmod.cpp
 *	  Renaming, removing and linking files (port/vq_dirmod.h).
 *
 * Part of the portability library.  The system calls already have the
 * semantics the server relies on: rename replaces its target atomically,
 * and neither rename nor unlink is held up by another process that has the
 * file open, so nothing is retried.  In particular EACCES is a permission
 * error here, not a passing share lock.
 */
#include "c.h"

#include "port/vq_dirmod.h"

#include <sys/stat.h>
#include <unistd.h>

int
vqrename(const char *from, const char *to)
{
	return rename(from, to);
}

int
vqunlink(const char *path)
{
	return unlink(path);
}

int
vqsymlink(const char *oldpath, const char *newpath)
{
	return symlink(oldpath, newpath);
}

int
vqreadlink(const char *path, char *buf, size_t size)
{
	ssize_t		len = readlink(path, buf, size);

	if (len < 0)
		return -1;
	if (static_cast<size_t>(len) < size)
		buf[len] = '\0';
	return static_cast<int>(len);
}

bool
vqwin32_is_junction(const char *path)
{
	struct stat st;

	if (lstat(path, &st) != 0)
		return false;
	return S_ISLNK(st.st_mode);
}
