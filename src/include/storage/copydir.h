/*
 * copydir.h
 *	  Copying a directory file by file, with the copies flushed to disk.
 */
#ifndef VQ_STORAGE_COPYDIR_H
#define VQ_STORAGE_COPYDIR_H

#include "c.h"

/* Copies fromdir to a new directory todir (and subdirectories when recurse). */
extern void copydir(const char *fromdir, const char *todir, bool recurse);
/* Copies one file to a new file; the destination must not exist. */
extern void copy_file(const char *fromfile, const char *tofile);

#endif /* VQ_STORAGE_COPYDIR_H */
