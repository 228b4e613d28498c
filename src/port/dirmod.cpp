/*
 * dirmod.cpp
 *	  Removing files (port/vq_dirmod.h).
 */
#include "c.h"

#include "port/vq_dirmod.h"

#include <unistd.h>

int
vqunlink(const char *path)
{
	return unlink(path);
}
