/*
 * fd.h
 *	  Files opened by server code: standard streams and directory scans
 *	  that the process keeps track of.
 *
 * AllocateFile and AllocateDir return null with errno set when the file or
 * directory cannot be opened; ReadDir returns the next entry's name, or
 * null at the end, and raises ERROR naming path when the read fails.
 */
#ifndef VQ_STORAGE_FD_H
#define VQ_STORAGE_FD_H

#include "c.h"

#include <dirent.h>

extern FILE *AllocateFile(const char *name, const char *mode);
extern int	FreeFile(FILE *file);
extern DIR *AllocateDir(const char *dirname);
extern const char *ReadDir(DIR *dir, const char *dirname);
extern int	FreeDir(DIR *dir);

#endif /* VQ_STORAGE_FD_H */
