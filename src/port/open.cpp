/*
 * open.cpp
 *	  File status (port/vq_file.h).
 */
#include "c.h"

#include "port/vq_file.h"

int
vqwin32_safestat(const char *path, struct stat *buf)
{
	return stat(path, buf);
}
