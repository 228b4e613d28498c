/*
 * fd.cpp
 *	  Files opened by server code.
 *
 * The table of allocated descriptors (closed at the end of a transaction,
 * with a retry after releasing cached files when descriptors run out)
 * comes with the virtual file layer; for now these are the plain system
 * calls, with every descriptor closed on exec.
 */
#include "vortaq.h"

#include "port/vq_snprintf.h"
#include "storage/fd.h"

FILE *
AllocateFile(const char *name, const char *mode)
{
	char		cmode[8];

	/* "e": close on exec, so that no child program inherits the stream. */
	if (vq_snprintf(cmode, sizeof cmode, "%se", mode) >= static_cast<int>(sizeof cmode))
	{
		errno = EINVAL;
		return nullptr;
	}
	return fopen(name, cmode);
}

int
FreeFile(FILE *file)
{
	return fclose(file);
}

DIR *
AllocateDir(const char *dirname)
{
	return opendir(dirname);
}

const char *
ReadDir(DIR *dir, const char *dirname)
{
	errno = 0;
	struct dirent *dent = readdir(dir);

	if (dent != nullptr)
		return dent->d_name;
	if (errno != 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not read directory \"%s\": %m", dirname)));
	return nullptr;
}

int
FreeDir(DIR *dir)
{
	return closedir(dir);
}
